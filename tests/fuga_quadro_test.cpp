// The escape mode in the App's frame, on the arena with the pack's content: the own form put
// on (the kind's jaws as the whole loadout, the human loadout kept once, the form's body) and
// taken off at a human spawn, an attack started from fire with its "fx" "up", and each hit
// kind's victims when the hit is due.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <thread>
#include <tuple>
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <glm/vec3.hpp>

#include "app/app.hpp"
#include "gl_teste.hpp"
#include "modos/dino.hpp"
#include "modos/modes.hpp"
#include "partida_gl_teste.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"

namespace {

class FugaQuadro : public teste::PartidaGl {
protected:
    FugaQuadro() : PartidaGl("fuga_quadro") {}
    void rota(app::App& a, const std::string& m) { a.session->route_message(*lib::parse_json(m)); }
    // An online App (own id "p1", team 0) in an escape match on the arena with "p2" and "p3"
    // of team 1; the dinosaur side is team `dino`.
    std::unique_ptr<app::App> chegada(int dino, const char* trex) {
        auto a = std::make_unique<app::App>(app::App::create(servico.cache / "app", 256, 0, "arena"));
        a->mode = app::AppMode::Online;
        a->session.emplace();
        a->session->conn.out = canal.sender();
        modes::install_hooks(*a->session);
        a->session->state = online::ClientState::Loading;
        a->session->room = lib::Json{{"id", 1}, {"mode", "escape"}, {"map", "arena"}};
        rota(*a, fmt::format(R"({{"t":"game","you":"p1","game":{{"map":"arena","mode":"escape","time":3,
                    "rnd":{{"el":30,"esc":{{"dino":{},"trex":"{}"}}}},
                    "ents":[{{"id":"p1","name":"ana","team":0}},{{"id":"p2","name":"rui","team":1}},
                            {{"id":"p3","name":"eva","team":1}}]}}}})",
                             dino, trex));
        chegar(*a, {"p2", "p3"});
        return a;
    }
    static std::vector<std::int64_t> itens(const app::App& a) {
        std::vector<std::int64_t> out;
        for (const auto& w : a.match->loadout) out.push_back(static_cast<std::int64_t>(w.item));
        return out;
    }
    // The messages sent since the last call, of type `t`.
    std::vector<lib::Json> enviadas(const std::string& t) {
        std::vector<lib::Json> out;
        while (auto c = canal.try_recv())
            if (auto* x = std::get_if<net::NetCommand::Text>(&c->v))
                if (auto m = lib::parse_json(x->text); m && lib::json_str(*m, "t") == t) out.push_back(*m);
        return out;
    }
    // Remote player `id` alive, seen and posed at `pos`.
    static void diante(app::App& a, const std::string& id, glm::vec3 pos) {
        online::RemotePlayer& p = a.session->players[id];
        p.team = 1;
        p.dead = false;
        p.visible = true;
        p.pos = {pos.x, pos.y, pos.z};
        if (p.posed_bones.empty()) p.posed_bones.assign(1, glm::mat4(1));
    }

    lib::Canal<net::NetCommand> canal;
};

// The T-Rex's jaws replace the loadout (human one kept once, not overwritten by a second
// form), the body takes the form's speed and cannot jump; a human spawn gives it all back.
TEST_F(FugaQuadro, FormOnAndOff) {
    auto ap = chegada(0, "p1");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    ASSERT_EQ(a.session->dino.form, dino::TREX);
    EXPECT_EQ(a.session->hp, 100);
    ASSERT_EQ(a.match->loadout.size(), 1u);
    EXPECT_EQ(a.match->loadout[0].name, "T-Rex");
    EXPECT_EQ(a.match->loadout[0].code, "m7");
    ASSERT_TRUE(a.match->human_loadout);
    const std::vector<weapon::WeaponDef> humano = a.match->human_loadout->loadout;
    ASSERT_FALSE(humano.empty());
    EXPECT_EQ(a.match->player->body_kind, 0);
    EXPECT_FLOAT_EQ(a.match->player->body_speed, 10.3f);
    // The pack's T-Rex: the eye of its camera bone; without the models the table's.
    const auto& modelos = a.match->world->dino_models;
    EXPECT_EQ(modelos.size(), 4u);
    EXPECT_FLOAT_EQ(a.match->player->body_eye, modelos.size() == 4 ? modelos[dino::TREX].eye : 3.8f);
    // Its own body in first person, through the world's lens cut at 0.1 and 100 m.
    const auto corpo = a.first_person_layer(kLargura, kAltura);
    ASSERT_TRUE(corpo);
    ASSERT_EQ(corpo->instances.size(), 1u);
    EXPECT_EQ(corpo->instances[0].model, a.match->world_model_ids.at(modelos.at(dino::TREX).model_index));
    EXPECT_FALSE(corpo->mirror);
    EXPECT_EQ(corpo->proj, app::dinosaur_projection(a.frame_state.camera.fov, kLargura, kAltura));
    // A dinosaur's jump: 2.1 m more, over 0.35 s.
    EXPECT_FLOAT_EQ(a.match->player->mover.jump_bonus, 2.1f);
    EXPECT_FLOAT_EQ(a.match->player->mover.jump_time_override, 0.35f);

    // A second form keeps the human loadout saved the first time.
    a.session->dino.chosen = 1;
    rota(a, R"({"t":"round","n":2,"el":0,"esc":{"dino":0,"trex":"p2"}})");
    quadro(a);
    EXPECT_EQ(a.session->dino.form, 1);
    EXPECT_EQ(a.match->loadout[0].name, "Sting");
    EXPECT_EQ(a.match->player->body_kind, 1);
    EXPECT_EQ(a.match->human_loadout->loadout.size(), humano.size());

    rota(a, R"({"t":"round","n":3,"el":0,"esc":{"dino":1,"trex":"p2"}})");
    quadro(a);
    EXPECT_FALSE(a.session->dino.form);
    EXPECT_FALSE(a.match->human_loadout);
    ASSERT_EQ(a.match->loadout.size(), humano.size());
    EXPECT_EQ(a.match->loadout[0].item, humano[0].item);
    EXPECT_EQ(a.match->weapon_index, 0u);
    ASSERT_GT(humano.size(), 1u);
    EXPECT_EQ(a.match->previous_weapon, 1u);   // the last-weapon key takes the second slot
    EXPECT_EQ(a.match->player->body_kind, 2);
    EXPECT_FLOAT_EQ(a.match->player->mover.jump_bonus, 0);
    EXPECT_FLOAT_EQ(a.match->player->mover.jump_time_override, 0);
}

// Under a dinosaur the knife standing in for its jaws is no weapon in hand: its view does not
// run (its clock stands, so none of its cues comes due), and the own attacks are recorded for
// no killcam as a rifle's shot; only the dinosaur's own "fx" "up" goes out.
TEST_F(FugaQuadro, TheWeaponViewRestsUnderTheDinosaur) {
    auto ap = chegada(0, "p1");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    ASSERT_EQ(a.session->dino.form, dino::TREX);
    ASSERT_TRUE(a.match->fp_view);
    const float relogio = a.match->fp_view->now;
    (void)enviadas("fx");
    a.input.fire_held = true;
    for (int i = 0; i < 90; ++i) quadro(a);
    a.input.fire_held = false;
    EXPECT_EQ(a.match->fp_view->now, relogio);
    for (const auto& e : a.match->spectator.tagged_events)
        EXPECT_FALSE(e.name == "p1" && e.tag.ends_with("Up_Attack.q8a")) << e.tag;
    const std::vector<lib::Json> fx = enviadas("fx");
    ASSERT_FALSE(fx.empty());
    for (const lib::Json& m : fx) EXPECT_EQ(lib::json_str(m, "a"), dino::KINDS[dino::TREX].attacks[0].up_clip);
}

// The T-Rex takes nothing from a blade: the knife's strike on it goes on to the wall behind,
// which gets the impact's sound, and no hit is sent.
TEST_F(FugaQuadro, AKnifeOnTheTRexMarksTheWallBehind) {
    amb.set("KV_SNDLOG", "");   // every sound played goes to the log
    auto ap = chegada(1, "p2");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    ASSERT_FALSE(a.session->dino.form);
    app::Match& m = *a.match;
    std::optional<std::uint32_t> faca;
    for (std::uint32_t i = 0; i < m.loadout.size(); ++i)
        if (m.loadout[i].melee && !faca) faca = i;
    ASSERT_TRUE(faca);
    a.switch_weapon(*faca);
    // The arena's west wall has its face at x = -19.5: the own player 0.9 m from it, facing
    // it, the T-Rex between them.
    m.player->mover = physics::Mover(glm::vec3(-18.6f, 0, 5));
    m.player->yaw = std::numbers::pi_v<float> / 2;
    m.player->pitch = 0;
    diante(a, "p2", {-19.2f, 0, 5});
    a.session->players["p2"].form = dino::TREX;
    const auto paredes = [&] {
        std::istringstream log(lib::read_file(servico.cache / "jogo.log").value_or(""));
        std::size_t n = 0;
        for (std::string l; std::getline(log, l);)
            n += l.find("som-play ") != std::string::npos && l.find("wm_hit_concrete") != std::string::npos;
        return n;
    };
    const std::size_t antes = paredes();
    (void)enviadas("hit");
    m.strike_t = 0.001f;
    m.strike_kind = 0;
    quadro(a);
    EXPECT_LT(m.strike_t, 0);
    EXPECT_TRUE(enviadas("hit").empty());
    EXPECT_EQ(paredes(), antes + 1) << "the strike left no mark";

    // A raptor in the same place takes the strike, and the wall nothing.
    a.session->players["p2"].form = 0;
    diante(a, "p2", {-19.2f, 0, 5});
    m.strike_t = 0.001f;
    quadro(a);
    const std::vector<lib::Json> hits = enviadas("hit");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(lib::json_str(hits[0], "target"), "p2");
    EXPECT_EQ(paredes(), antes + 1);
}

// The T-Rex's eye stands high above what its body collides with: under a roof its body
// passes (a tree's crown, a ledge) the eye stays below it, clear of the near plane, rather
// than looking out from inside; in the open it is its model's. A soldier's eye is his own.
TEST_F(FugaQuadro, TheTRexEyeStaysUnderWhatIsAboveIt) {
    auto ap = chegada(0, "p1");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    ASSERT_EQ(a.session->dino.form, dino::TREX);
    const float olho = a.match->player->body_eye;
    ASSERT_GT(olho, 3.0f);
    const glm::vec3 pe = a.match->player->mover.pos;
    EXPECT_NEAR(a.frame_state.camera.eye.y - pe.y, olho, 0.05f);
    // A roof of 8 x 8 m, 2.6 m over the feet.
    physics::CollisionGrid& grade = a.match->world->scene.walk_grid;
    const float y = pe.y + 2.6f;
    const glm::vec3 c0(pe.x - 4, y, pe.z - 4), c1(pe.x + 4, y, pe.z - 4), c2(pe.x + 4, y, pe.z + 4), c3(pe.x - 4, y, pe.z + 4);
    ASSERT_TRUE(grade.add_triangle(c0, c1, c2));
    ASSERT_TRUE(grade.add_triangle(c0, c2, c3));
    quadro(a);
    const float sob = a.frame_state.camera.eye.y;
    EXPECT_LT(sob, y - 0.2f);
    EXPECT_GT(sob, pe.y + 1.5f);
    // A human spawn: the soldier's own eye, under the roof as before.
    rota(a, R"({"t":"round","n":2,"el":0,"esc":{"dino":1,"trex":"p2"}})");
    quadro(a);
    ASSERT_FALSE(a.session->dino.form);
    EXPECT_NEAR(a.frame_state.camera.eye.y - a.match->player->mover.pos.y, a.match->player->eye_height, 0.2f);
}

// Fire starts attack A with its "fx" "up" (the kind's clip); the hit waits for its due time
// and then comes through the frame. Each hit kind's victims: the melee's nearest in front
// only, the cone's every one in front, the burst's every one around and then the attacker.
TEST_F(FugaQuadro, AttackAndHitKinds) {
    auto ap = chegada(0, "p9");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    ASSERT_EQ(a.session->dino.form, 0);
    physics::LocalPlayer& eu = *a.match->player;
    eu.yaw = 0;   // facing -z
    eu.pitch = 0;
    (void)enviadas("fx");

    a.input.fire_held = true;
    quadro(a);
    a.input.fire_held = false;
    // The frame read its own clock: the swing started now, its hit due 0.2 s later.
    ASSERT_TRUE(a.session->dino.pending_hit);
    EXPECT_EQ(a.session->dino.pending_hit->second, 0);
    const std::vector<lib::Json> up = enviadas("fx");
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(lib::json_str(up[0], "k"), "up");
    EXPECT_EQ(lib::json_str(up[0], "id"), "p1");
    EXPECT_EQ(lib::json_str(up[0], "a"), dino::KINDS[0].attacks[0].up_clip);

    struct Caso {
        std::uint8_t form;
        std::vector<std::string> alvos;
        bool proprio;
    };
    // Attack B of each: p2 1.5 m ahead, p3 2.4 m ahead (slightly to the side); "p4" behind at 1 m.
    const Caso casos[] = {
        {0, {"p2"}, false},                 // raptor's bite: reach 2.6, nearest only
        {1, {"p2", "p3"}, false},           // sting's gas: every one in front
        {2, {"p2", "p3", "p4"}, true},      // acid's burst: all within 8 m, then itself
    };
    for (const Caso& c : casos) {
        a.session->dino.form = c.form;
        a.session->dino.next_attack = 0;
        a.session->dino.pending_hit.reset();
        const glm::vec3 pe = eu.mover.pos;
        const auto em_volta = [&] {
            diante(a, "p2", pe + glm::vec3(0, 0, -1.5f));
            diante(a, "p3", pe + glm::vec3(0.3f, 0, -2.4f));
            diante(a, "p4", pe + glm::vec3(0, 0, 1.0f));
        };
        em_volta();
        (void)enviadas("hit");
        a.input.aim_toggle = true;
        quadro(a);
        ASSERT_TRUE(a.session->dino.pending_hit) << int(c.form);
        EXPECT_TRUE(enviadas("hit").empty()) << "the hit came before its time";
        // The hit comes due on the session's clock: frames until it is taken.
        const float devido = a.session->dino.pending_hit->first;
        while (a.session->elapsed() < devido) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        em_volta();
        quadro(a);
        EXPECT_FALSE(a.session->dino.pending_hit);
        std::vector<std::string> alvos;
        bool proprio = false;
        for (const lib::Json& m : enviadas("hit")) {
            EXPECT_FALSE(lib::member(m, "w")) << m.dump();
            const std::string alvo = lib::json_str(m, "target");
            if (alvo == "p1") {
                proprio = true;
                EXPECT_NEAR(lib::json_f32(m, "dmg"), 0.9f * 9999, 0.5f);
            } else {
                alvos.push_back(alvo);
                EXPECT_FLOAT_EQ(lib::json_f32(m, "dmg"), dino::KINDS[c.form].attacks[1].damage);
            }
        }
        std::ranges::sort(alvos);
        EXPECT_EQ(alvos, c.alvos) << int(c.form);
        EXPECT_EQ(proprio, c.proprio) << int(c.form);
    }
}

// The sting's spit is a ray from its eye along the view: the nearest enemy on the line is
// hit, in the head when the line meets him there; a wall on the line ends its reach, so an
// enemy behind it is safe.
TEST_F(FugaQuadro, TheRayHitsTheNearestOnItsLineUpToTheFirstWall) {
    auto ap = chegada(0, "p9");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    a.session->dino.form = 1;
    quadro(a);
    physics::LocalPlayer& eu = *a.match->player;
    eu.yaw = 0;   // facing -z
    const glm::vec3 pe = eu.mover.pos;
    const float olho = eu.body_eye;
    ASSERT_EQ(dino::KINDS[1].attacks[0].kind, dino::AttackKind::Ray);
    // One spit at the height `altura` `longe` m ahead: the targets it hit, with their head flags.
    const auto cuspe = [&](float altura, float longe, bool p2_vivo) {
        eu.pitch = std::atan2(altura - olho, longe);
        a.session->dino.next_attack = 0;
        a.session->dino.pending_hit.reset();
        const auto em_linha = [&] {
            diante(a, "p2", pe + glm::vec3(0, 0, -6));
            diante(a, "p3", pe + glm::vec3(0, 0, -12));
            a.session->players["p2"].dead = !p2_vivo;
        };
        em_linha();
        (void)enviadas("hit");
        a.input.fire_held = true;
        quadro(a);
        a.input.fire_held = false;
        EXPECT_TRUE(a.session->dino.pending_hit);
        const float devido = a.session->dino.pending_hit ? a.session->dino.pending_hit->first : 0;
        while (a.session->elapsed() < devido) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        em_linha();
        quadro(a);
        std::vector<std::pair<std::string, bool>> alvos;
        for (const lib::Json& m : enviadas("hit")) {
            EXPECT_FLOAT_EQ(lib::json_f32(m, "dmg"), dino::KINDS[1].attacks[0].damage);
            alvos.emplace_back(lib::json_str(m, "target"), lib::json_bool(m, "head", false));
        }
        return alvos;
    };
    using Alvos = std::vector<std::pair<std::string, bool>>;
    // At p2's head and body, with p3 behind him on the same line.
    EXPECT_EQ(cuspe(1.7f, 6, true), (Alvos{{"p2", true}}));
    EXPECT_EQ(cuspe(1.0f, 6, true), (Alvos{{"p2", false}}));
    // p2 down: the line reaches p3, 12 m off; a wall 9 m off stops it.
    ASSERT_EQ(cuspe(1.0f, 12, false), (Alvos{{"p3", false}}));
    physics::CollisionGrid& grade = a.match->world->scene.shot_grid;
    const float z = pe.z - 9;
    ASSERT_TRUE(grade.add_triangle({pe.x - 3, pe.y - 1, z}, {pe.x + 3, pe.y - 1, z}, {pe.x + 3, pe.y + 8, z}));
    ASSERT_TRUE(grade.add_triangle({pe.x - 3, pe.y - 1, z}, {pe.x + 3, pe.y + 8, z}, {pe.x - 3, pe.y + 8, z}));
    EXPECT_EQ(cuspe(1.0f, 12, false), Alvos{});
}

// The kind buttons' commands pick the dinosaur for the next respawn: the digit, the last kind
// for any larger digit, nothing for anything else.
TEST_F(FugaQuadro, TheKindButtonsChooseTheNextDinosaur) {
    auto ap = chegada(0, "p9");
    app::App& a = *ap;
    struct Caso {
        const char* id;
        std::uint8_t escolhido;
    };
    a.session->dino.chosen = 0;
    for (const Caso c : {Caso{"dn1", 1}, Caso{"dn7", 2}, Caso{"dnx", 2}, Caso{"dn12", 2}, Caso{"dn0", 0}, Caso{"dn", 0}}) {
        a.dispatch_command(c.id);
        EXPECT_EQ(a.session->dino.chosen, c.escolhido) << c.id;
    }
}

// A fallen dinosaur gives no soldier's death cry; a fallen soldier gives his own.
TEST_F(FugaQuadro, NoDeathVoiceForADinosaur) {
    amb.set("KV_SNDLOG", "");   // every sound played goes to the log
    auto ap = chegada(1, "p2");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    const world::World& w = *a.match->world;
    ASSERT_FALSE(w.dino_models.empty());
    std::size_t soldado = 0;
    while (soldado < w.character_models.size() && w.special_model(soldado)) ++soldado;
    ASSERT_LT(soldado, w.character_models.size());
    const auto gritos = [&] {
        std::istringstream log(lib::read_file(servico.cache / "jogo.log").value_or(""));
        std::size_t n = 0;
        for (std::string l; std::getline(log, l);)
            n += l.find("som-play ") != std::string::npos && l.find("/death/") != std::string::npos;
        return n;
    };
    quadro(a);
    const std::size_t antes = gritos();
    const std::array<float, 3> onde{0, 0, -3};
    a.session->deaths.push_back({0, onde, false, w.dino_models.front().model_index});
    quadro(a);
    EXPECT_EQ(gritos(), antes) << "a dinosaur cried out";
    a.session->deaths.push_back({0, onde, false, soldado});
    quadro(a);
    EXPECT_EQ(gritos(), antes + 1) << "the soldier made no sound";
}

// Seen from outside: the dinosaur side's players take their kind's models, their tags float
// over their own heads (the T-Rex's far above a soldier's and ahead of its feet).
// Disabled: the dinosaur side's remote players keep no form through these frames (the
// pose stage runs, in escape, with the dinosaur models loaded); not yet understood.
TEST_F(FugaQuadro, DinosaursSeenFromOutside) {
    auto ap = chegada(1, "p2");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    const auto& modelos = a.match->world->dino_models;
    ASSERT_EQ(modelos.size(), 4u);
    quadro(a);
    // p2 (the T-Rex) and p3 (a raptor) stand 6 m and 9 m ahead, facing the own player; their
    // states name the form's jaws, the own knife's code among them.
    const glm::vec3 pe = a.match->player->mover.pos;
    a.match->player->yaw = 0;
    a.match->player->pitch = 0;
    for (const auto& [id, z, jaws] : {std::tuple{"p2", -6.0f, "T-Rex"}, {"p3", -9.0f, "m7"}}) {
        online::RemotePlayer& p = a.session->players[id];
        p.team = 1;
        p.visible = true;
        p.delay = 0.05f;
        for (int i = 0; i < 3; ++i) {
            net::StateEntry e;
            e.id = id;
            e.text = jaws;
            e.x = pe.x;
            e.y = pe.y;
            e.z = pe.z + z;
            e.yaw = 3.14159265f;   // facing +z
            e.flag1 = true;
            p.samples.push_back({a.session->elapsed() - 0.2f + 0.05f * static_cast<float>(i), e});
        }
    }
    for (int i = 0; i < 5; ++i) quadro(a);
    const online::RemotePlayer& trex = a.session->players["p2"];
    const online::RemotePlayer& raptor = a.session->players["p3"];
    ASSERT_EQ(trex.form, dino::TREX);
    ASSERT_EQ(raptor.form, 0);
    EXPECT_EQ(trex.model_index, modelos[dino::TREX].model_index);
    std::map<std::string, app::NameTag> tags;
    for (auto& t : app::name_tag_candidates(a)) tags.emplace(t.text, t);
    ASSERT_TRUE(tags.contains("rui") && tags.contains("eva"));
    const app::NameTag& tt = tags.at("rui");
    const app::NameTag& tr = tags.at("eva");
    ASSERT_TRUE(tt.body && tr.body);
    const glm::vec3 cabeca_trex(trex.posed_bones[*modelos[dino::TREX].head_bone][3]);
    EXPECT_GT(tt.body->over.y - tt.feet.y, 3.0f);
    EXPECT_GT(tt.body->over.y, cabeca_trex.y);
    EXPECT_GT(tt.body->over.z - tt.feet.z, 1.0f);   // over the head, ahead of the feet
    EXPECT_FLOAT_EQ(tt.body->top, dino::KINDS[dino::TREX].height);
    EXPECT_GT(tr.body->over.y - tr.feet.y, 1.3f);
    EXPECT_LT(tr.body->over.y - tr.feet.y, 1.95f);

    // In the scene their bodies alone: a dinosaur holds no weapon, nor anything asked for.
    std::vector<std::uint32_t> cena;
    for (const gfx::SkinnedInstance& i : a.instance_list()) cena.push_back(i.model);
    EXPECT_EQ(cena, (std::vector<std::uint32_t>{a.match->world_model_ids.at(trex.model_index),
                                                a.match->world_model_ids.at(raptor.model_index)}));
    EXPECT_TRUE(a.match->weapons_asked.empty());
}

// The killcam replays a fallen dinosaur as its kind, and the dinosaur mate watched afterwards
// stays one: both move by their kind's own clips (the tail sways in the pelvis's frame; a
// soldier's clips have no tail to move), and the mate seen through its eyes shows its own
// body in the first-person layer.
TEST_F(FugaQuadro, TheReplayedAndTheWatchedDinosaurMoveAsDinosaurs) {
    auto ap = chegada(0, "p9");
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    const auto& modelos = a.match->world->dino_models;
    ASSERT_EQ(modelos.size(), 4u);
    const auto relogio = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(relogio);
    struct Volta {
        ~Volta() { lib::set_relogio(nullptr); }
    } volta;
    a.session->clock = relogio->agora();
    const auto passo = [&] {
        relogio->avancar(std::chrono::milliseconds(50));
        quadro(a, 0.05f);
    };
    passo();
    ASSERT_EQ(a.session->dino.form, 0);
    const std::size_t raptor = modelos[0].model_index;
    const anim::Skeleton& esq = a.match->world->character_models[raptor].skeleton;
    ASSERT_TRUE(esq.find("Pelvis") && esq.find("Tail3"));
    const std::size_t pelve = *esq.find("Pelvis"), cauda = *esq.find("Tail3");
    // How far the tail's tip moves in the pelvis's frame over `n` frames of `ossos`.
    const auto balanco = [&](const std::function<const std::vector<glm::mat4>*()>& ossos, int n) {
        std::vector<glm::vec3> pontas;
        for (int i = 0; i < n; ++i) {
            passo();
            const std::vector<glm::mat4>* o = ossos();
            if (o && o->size() > std::max(pelve, cauda)) pontas.emplace_back(glm::inverse((*o)[pelve]) * (*o)[cauda][3]);
        }
        float maior = 0;
        for (const glm::vec3& p : pontas)
            for (const glm::vec3& q : pontas) maior = std::max(maior, glm::distance(p, q));
        return std::pair{pontas.size(), maior};
    };

    // p2, a soldier, stands ahead; p3, a raptor of the own side, off to one side. Both keep
    // sending their state, as players in a match do, so that their bodies are posed.
    const glm::vec3 pe = a.match->player->mover.pos;
    const auto posicionar = [&] {
        for (const auto& [id, onde, arma] : {std::tuple{"p2", pe + glm::vec3(0, 0, -6), "m4a1"},
                                              std::tuple{"p3", pe + glm::vec3(3, 0, -3), "Raptor"}}) {
            diante(a, id, onde);
            net::StateEntry e;
            e.id = id;
            e.text = arma;
            e.x = onde.x;
            e.y = onde.y;
            e.z = onde.z;
            e.flag1 = true;
            a.session->apply_remote_state(e);
        }
        a.session->players["p3"].team = 0;
    };
    for (int i = 0; i < 60; ++i) {
        posicionar();
        passo();
    }
    rota(a, R"({"t":"kill","victim":"p1","killer":"p2","w":103004,"kc":1})");
    for (int i = 0; i < 70 && !(a.match->spectator.replaying && a.match->spectator.own_actor &&
                                !a.match->spectator.own_actor->posed_bones.empty()); ++i) {
        posicionar();
        passo();
    }
    ASSERT_TRUE(a.match->spectator.replaying);
    ASSERT_TRUE(a.match->spectator.own_actor);
    EXPECT_EQ(a.match->spectator.own_actor->model_index, raptor);
    // Among the frame's instances as its kind, posed, and with nothing in a hand, seen from
    // the killer's place; from an eye inside it (a killer with no track leaves the eye where
    // the player stood) the body would fill the view and is left out.
    {
        const online::RemotePlayer& ator = *a.match->spectator.own_actor;
        const auto contar = [&](glm::vec3 olho) {
            a.frame_state.camera.eye = olho;
            std::size_t corpos = 0, na_mao = 0;
            for (const gfx::SkinnedInstance& i : a.instance_list()) {
                corpos += i.model == a.match->world_model_ids.at(raptor) && i.bones == ator.palette ? 1 : 0;
                na_mao += i.bones == std::vector<glm::mat4>{ator.right_hand} ? 1 : 0;
            }
            return std::pair{corpos, na_mao};
        };
        EXPECT_EQ(contar(pe + glm::vec3(0, 1.4f, -6)), std::pair(std::size_t{1}, std::size_t{0}));
        EXPECT_EQ(contar(pe + glm::vec3(0, 1.4f, 0)).first, 0u);
    }
    const auto [replayed, replay_sway] = balanco(
        [&]() -> const std::vector<glm::mat4>* {
            const auto& ator = a.match->spectator.own_actor;
            return a.match->spectator.replaying && ator ? &ator->posed_bones : nullptr;
        },
        15);
    EXPECT_GE(replayed, 5u);
    EXPECT_GT(replay_sway, 0.005f) << "the replayed raptor's tail never moved";

    // After the replay, the living mate: watched in first person, then its body from outside.
    for (int i = 0; i < 200 && !(a.match->spectate.target && *a.match->spectate.target == "p3"); ++i) {
        posicionar();
        passo();
    }
    ASSERT_TRUE(a.match->spectate.target && *a.match->spectate.target == "p3");
    ASSERT_FALSE(a.match->spectate.third_person);
    posicionar();
    passo();
    ASSERT_TRUE(a.match->watched_dino) << "the watched raptor has no first-person body";
    EXPECT_EQ(a.match->watched_dino->kind, 0);
    EXPECT_TRUE(a.first_person_layer(kLargura, kAltura).has_value());
    EXPECT_EQ(a.session->players["p3"].model_index, raptor);
    const auto [watched, watched_sway] = balanco([&] { return &a.session->players["p3"].posed_bones; }, 15);
    EXPECT_EQ(watched, 15u);
    EXPECT_GT(watched_sway, 0.005f) << "the watched raptor's tail never moved";
}

}  // namespace
