// The killcam and the spectator on the App: the killer's recorded eyes after the own death,
// its skip and end each telling the server once; a dead player in a round mode watching a
// living team mate through his eyes with his weapon and his character's arms (loaded one at
// a time); the character loader against the local service; and, against the in-process game
// server, a player killed by a scripted player seeing that player's last seconds before the
// spawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "espera_teste.hpp"
#include "gl_teste.hpp"
#include "modos/modes.hpp"
#include "partida_gl_teste.hpp"
#include "pasta_teste.hpp"
#include "rede/net.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"

using namespace std::chrono_literals;

namespace {

struct Saida {
    lib::Canal<net::NetCommand> canal;
    std::vector<lib::Json> textos;
    void ler() {
        while (auto c = canal.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) textos.push_back(*lib::parse_json(t->text));
    }
    std::size_t contar(std::string_view tipo) {
        ler();
        return static_cast<std::size_t>(
            std::ranges::count_if(textos, [&](const lib::Json& m) { return lib::json_str(m, "t") == tipo; }));
    }
};

lib::Json msg(std::string_view texto) { return *lib::parse_json(texto); }

bool tem_caixa(const app::App& a, std::string_view acao) {
    return std::ranges::any_of(a.hit_boxes, [&](const pintor::HitBox& b) { return b.action == acao; });
}

class Killcam : public teste::PartidaGl {
protected:
    Killcam() : PartidaGl("killcam") {}
    void TearDown() override { lib::set_relogio(nullptr); }
    // One frame after the session clock moved `dt`.
    void quadro(app::App& a, float dt = 0.05f) {
        relogio->avancar(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float>(dt)));
        a.frame(*gl->r, 64, 48, dt);
    }
    // An online App (own id "p1", team 1) in `modo` whose arena arrived, on a clock the test
    // moves; with `ganchos`, the modes' handlers take their messages (the infection's claw loads).
    app::App chegada(Saida& saida, std::string_view modo, std::string_view ents, bool ganchos = false) {
        app::App a = app::App::create(servico.cache / "app", 256, 0, "arena");
        a.mode = app::AppMode::Online;
        a.session.emplace();
        a.session->conn.out = saida.canal.sender();
        if (ganchos) modes::install_hooks(*a.session);
        a.session->state = online::ClientState::Loading;
        a.session->room = lib::Json{{"mode", modo}};
        a.session->route_message(msg(
            fmt::format(R"({{"t":"game","you":"p1","game":{{"map":"arena","time":5,"ents":{}}}}})", ents)));
        chegar(a, {});
        lib::set_relogio(relogio);
        a.session->clock = relogio->agora();
        return a;
    }
    // The remote player `id` stands at `p` looking along `yaw`, seen since his spawn.
    static void por(app::App& a, const std::string& id, glm::vec3 p, float yaw = 0) {
        online::RemotePlayer& r = a.session->players.at(id);
        r.visible = true;
        r.pos = {p.x, p.y, p.z};
        r.yaw = yaw;
        r.weapon_text = "m4a1";
    }

    std::shared_ptr<lib::RelogioFalso> relogio = std::make_shared<lib::RelogioFalso>();
};

// The killer's view for the last seconds, the victim in it, one "kcskip" when it is skipped,
// one when it ends, none while it runs; a spawn ends it silently.
TEST_F(Killcam, TheKillersEyesThenOneKcskipOnSkipAndOneAtTheEnd) {
    Saida saida;
    app::App a = chegada(saida, "dm", R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
    ASSERT_TRUE(a.match && a.match->world && a.match->player) << a.load_error;
    app::Match& m = *a.match;
    auto gravar = [&](int quadros) {
        for (int i = 0; i < quadros; ++i) {
            por(a, "p2", {0.1f * static_cast<float>(i), 0, -6}, 0.3f);
            quadro(a);
        }
    };
    gravar(60);
    ASSERT_GE(m.spectator.tracks["p2"].size(), 10u);
    ASSERT_GE(m.spectator.tracks["p1"].size(), 10u);

    for (const bool pular : {true, false}) {
        saida.textos.clear();
        saida.ler();
        saida.textos.clear();
        a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004,"kc":1})"));
        quadro(a);
        EXPECT_TRUE(m.spectator.pending);
        EXPECT_EQ(m.spectator.killer, "p2");
        EXPECT_EQ(saida.contar("kcskip"), 0u);
        for (int i = 0; i < 17 && !m.spectator.replaying; ++i) quadro(a);
        ASSERT_TRUE(m.spectator.replaying) << pular;
        // The window opens before the recording of the first second: nothing shown there yet.
        for (int i = 0; i < 40 && !m.spectator.pose_at("p2", m.spectator.replay_now); ++i) quadro(a);
        quadro(a);
        // The camera stands in the killer's recorded eyes; his body is not drawn.
        const auto k = m.spectator.pose_at("p2", m.spectator.replay_now);
        ASSERT_TRUE(k);
        EXPECT_LT(glm::distance(a.frame_state.camera.eye, glm::vec3(k->x, k->y + k->eye, k->z)), 1e-3f);
        EXPECT_TRUE(a.frame_state.hidden_players.contains("p2"));
        EXPECT_TRUE(tem_caixa(a, "kc_skip"));
        // His weapon in first person, not the own.
        ASSERT_TRUE(m.fp_view_second);
        EXPECT_TRUE(m.fp_view_second->key.starts_with("p2|m4a1|"));
        EXPECT_TRUE(a.first_person_layer(64, 48).has_value());
        EXPECT_EQ(saida.contar("kcskip"), 0u);
        if (pular) {
            a.dispatch_command("kc_skip");
            EXPECT_FALSE(m.spectator.replaying);
        }
        for (int i = 0; i < 100; ++i) quadro(a);
        EXPECT_FALSE(m.spectator.replaying || m.spectator.pending);
        EXPECT_EQ(saida.contar("kcskip"), 1u) << pular;
        EXPECT_FALSE(m.fp_view_second);
        a.session->route_message(msg(R"({"t":"spawn","id":"p1"})"));
        quadro(a);
        ASSERT_FALSE(a.session->dead);
        gravar(60);
    }

    // A spawn during the replay ends it without a word.
    saida.textos.clear();
    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004,"kc":1})"));
    for (int i = 0; i < 20; ++i) quadro(a);
    ASSERT_TRUE(m.spectator.replaying);
    a.session->route_message(msg(R"({"t":"spawn","id":"p1"})"));
    quadro(a);
    EXPECT_FALSE(m.spectator.replaying);
    EXPECT_EQ(saida.contar("kcskip"), 0u);
    // A jump before the replay starts cancels it and says so once.
    gravar(60);
    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004,"kc":1})"));
    quadro(a);
    ASSERT_TRUE(m.spectator.pending);
    a.input.key_event(plat::Codigo::Space, true);
    quadro(a);
    a.input.key_event(plat::Codigo::Space, false);
    for (int i = 0; i < 30; ++i) quadro(a);
    EXPECT_FALSE(m.spectator.pending || m.spectator.replaying);
    EXPECT_EQ(saida.contar("kcskip"), 1u);
}

// Whether a bone's skinning matrix is its parent's: the bone keeps its bind pose against it.
bool na_ligacao(const anim::Skeleton& k, const std::vector<glm::mat4>& palette, std::string_view osso) {
    const auto i = k.find(osso);
    if (!i || *i >= palette.size()) return false;
    const std::int32_t pai = k.parents[*i];
    if (pai < 0 || static_cast<std::size_t>(pai) >= palette.size()) return false;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(palette[*i][c][r] - palette[static_cast<std::size_t>(pai)][c][r]) > 1e-4f) return false;
    return true;
}

// The own body in the killer's replay: a soldier with the weapon he held, or an infected one
// in his zombie body with the claw, posed by its clips (its arms off the bind pose), drawn
// with that weapon's match model at its hand as another player's body is; culled by its box
// and blinking under spawn protection as theirs do.
TEST_F(Killcam, TheOwnBodyInTheReplayHasTheFormAndWeaponItHad) {
    struct Caso {
        const char* modo;
        bool zumbi;
    };
    for (const Caso c : {Caso{"dm", false}, Caso{"zombie", true}}) {
        SCOPED_TRACE(c.modo);
        Saida saida;
        app::App a = chegada(saida, c.modo, R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])", true);
        ASSERT_TRUE(a.match && a.match->world && a.match->player) << a.load_error;
        app::Match& m = *a.match;
        if (c.zumbi) {
            a.session->zumbi.me_infected = true;
            a.session->zumbi.swap = online::InfectionSwap::Zombie;
            a.session->team = 0;
        }
        quadro(a);
        if (c.zumbi) {
            ASSERT_EQ(a.current_weapon_def()->item, 323010u);
        }
        const std::string arma = a.session->weapon;
        ASSERT_FALSE(arma.empty());
        // The killer stands 6 m ahead of the player and faces him.
        const glm::vec3 pe = m.player->mover.pos;
        for (int i = 0; i < 60; ++i) {
            por(a, "p2", pe + glm::vec3(0, 0, -6), std::numbers::pi_v<float>);
            quadro(a);
        }
        a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004,"kc":1})"));
        const auto ator_posto = [&] {
            return m.spectator.replaying && m.spectator.own_actor && !m.spectator.own_actor->palette.empty() &&
                   !a.frame_state.hidden_players.contains("p1");
        };
        for (int i = 0; i < 80 && !ator_posto(); ++i) quadro(a);
        for (int i = 0; i < 6; ++i) quadro(a);
        ASSERT_TRUE(ator_posto());
        const online::RemotePlayer& ator = *m.spectator.own_actor;
        const world::World& w = *m.world;
        const std::string chara = c.zumbi ? online::zombie_chara("p1") : a.session->chara;
        const std::int32_t time = c.zumbi ? 0 : 1;
        const lib::Json partes = c.zumbi ? lib::Json() : a.session->parts.value_or(lib::Json());
        EXPECT_EQ(ator.model_index, w.character_model_index(chara, time, partes).value_or(0));
        EXPECT_EQ(ator.infected, c.zumbi);
        EXPECT_EQ(ator.weapon_text, arma);
        const anim::Skeleton& k = w.character_models.at(ator.model_index).skeleton;
        EXPECT_FALSE(na_ligacao(k, ator.palette, "R UpperArm") && na_ligacao(k, ator.palette, "L UpperArm"))
            << "the arms keep the bind pose";

        // Among the instances: the body with its pose, the weapon's match model at its hand.
        const app::WeaponModelEntry* modelo = app::find_weapon_model(m, arma);
        ASSERT_TRUE(modelo && std::get<2>(*modelo));
        const auto tem = [&](const std::vector<gfx::SkinnedInstance>& lista) {
            bool corpo = false, arma_na_mao = false;
            for (const gfx::SkinnedInstance& i : lista) {
                corpo = corpo || (i.model == m.world_model_ids.at(ator.model_index) && i.bones == ator.palette);
                arma_na_mao = arma_na_mao || (i.model == *std::get<2>(*modelo) &&
                                              i.bones == std::vector<glm::mat4>{ator.right_hand});
            }
            return std::pair{corpo, arma_na_mao};
        };
        EXPECT_EQ(tem(a.instance_list()), std::pair(true, true));
        // Out of the camera's view it is culled.
        const gfx::Frustum visto = a.frame_state.frustum;
        const auto& at = ator.pose_override.pos;
        const glm::vec3 pes(at[0], at[1], at[2]);
        a.frame_state.frustum = gfx::frustum_planes(app::world_projection(70, 64, 48) *
                                                    app::look_at_view(pes + glm::vec3(0, 1, -3), {0, 0, -1}));
        EXPECT_EQ(tem(a.instance_list()), std::pair(false, false));
        a.frame_state.frustum = visto;
        // Under spawn protection it blinks at 4 Hz on the session clock.
        m.spectator.own_actor->protected_until = a.session->elapsed() + 10;
        std::vector<bool> vistos;
        for (int oitavo = 0; oitavo < 4; ++oitavo) {
            vistos.push_back(tem(a.instance_list()).first);
            relogio->avancar(std::chrono::milliseconds(125));
        }
        EXPECT_EQ(std::ranges::count(vistos, true), 2);
        EXPECT_NE(vistos[0], vistos[1]);
    }
}

// A session clock that starts again within the match (a new session) starts the recording
// again: nothing of the old clock's seconds, which lie ahead of the new ones, is kept, so
// the replay shows the killer's eyes and the victim from the new clock's first samples on.
TEST_F(Killcam, ANewSessionClockStartsTheRecordingAgain) {
    Saida saida;
    app::App a = chegada(saida, "dm", R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
    ASSERT_TRUE(a.match && a.match->world && a.match->player) << a.load_error;
    app::Match& m = *a.match;
    auto gravar = [&](int quadros) {
        for (int i = 0; i < quadros; ++i) {
            por(a, "p2", {0.1f * static_cast<float>(i), 0, -6}, 0.3f);
            // A reload late in the first clock's seconds.
            if (i == 90) a.session->players.at("p2").action_tag = "Reload";
            quadro(a);
        }
    };
    gravar(100);   // 5 s on the first clock
    ASSERT_GT(m.spectator.tracks["p2"].back().t, 4.5f);
    ASSERT_FALSE(m.spectator.tagged_events.empty());
    a.session->clock = relogio->agora();
    gravar(60);    // 3 s on the new one
    const float agora = a.session->elapsed();
    for (const char* id : {"p1", "p2"}) {
        const auto& trilha = m.spectator.tracks[id];
        ASSERT_GE(trilha.size(), espectador::kMinSamples) << id;
        EXPECT_LT(trilha.front().t, 0.1f) << id;
        EXPECT_TRUE(std::ranges::is_sorted(trilha, {}, &espectador::PoseSample::t)) << id;
    }
    EXPECT_TRUE(std::ranges::none_of(m.spectator.tagged_events, [&](const auto& e) { return e.t > agora; }));

    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004,"kc":1})"));
    for (int i = 0; i < 30 && !m.spectator.replaying; ++i) quadro(a);
    ASSERT_TRUE(m.spectator.replaying);
    // Every replayed moment the new clock recorded shows the killer's eyes and the victim.
    std::size_t vistos = 0;
    for (int i = 0; i < 120 && m.spectator.replaying; ++i) {
        quadro(a);
        const float t = m.spectator.replay_now;
        if (!m.spectator.replaying || t < 0.1f || t > agora - 0.1f) continue;
        const auto k = m.spectator.pose_at("p2", t);
        ASSERT_TRUE(k) << t;
        EXPECT_LT(glm::distance(a.frame_state.camera.eye, glm::vec3(k->x, k->y + k->eye, k->z)), 1e-3f) << t;
        EXPECT_FALSE(a.frame_state.hidden_players.contains("p1")) << t;
        ++vistos;
    }
    EXPECT_GT(vistos, 40u);
}

// Dead in "elim", after 3.5 s the player watches the living team mate (the dead one skipped)
// through his eyes with his rifle; each character's arms load once, one load at a time, and
// one that failed is asked again only after a wait.
TEST_F(Killcam, ADeadPlayerWatchesTheLivingMateInFirstPerson) {
    Saida saida;
    app::App a = chegada(saida, "elim",
                         R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"},)"
                         R"({"id":"p3","team":1,"name":"Bia","chara":"601005"},)"
                         R"({"id":"p4","team":1,"name":"Caio","chara":"601001"}])");
    ASSERT_TRUE(a.match && a.match->world) << a.load_error;
    app::Match& m = *a.match;
    por(a, "p2", {0, 0, -8});
    por(a, "p3", {2, 0, -2}, 1.0f);
    por(a, "p4", {-2, 0, -2});
    a.session->players.at("p4").dead = true;
    quadro(a);
    const std::size_t bia = a.session->players.at("p3").model_index, caio = a.session->players.at("p4").model_index;
    ASSERT_NE(bia, caio);
    // Caio's arms are on their way (held here until the test lets the load end, as a slow
    // fetch would), so Bia's wait their turn.
    app::ArmsLoad lenta;
    lenta.model_index = caio;
    auto entrega = lenta.channel.sender();
    m.model_loader = std::move(lenta);

    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004})"));
    for (int i = 0; i < 60; ++i) quadro(a);   // 3 s: not yet
    EXPECT_FALSE(m.spectate.active);
    for (int i = 0; i < 12; ++i) quadro(a);
    ASSERT_TRUE(m.spectate.active);
    EXPECT_EQ(m.spectate.target, "p3");
    EXPECT_LT(glm::distance(a.frame_state.camera.eye, glm::vec3(2, 1.648f, -2)), 1e-3f);
    EXPECT_TRUE(a.frame_state.hidden_players.contains("p3"));
    ASSERT_TRUE(m.fp_view_second);
    EXPECT_EQ(m.fp_view_second->key, "p3|m4a1|false");
    EXPECT_TRUE(a.first_person_layer(64, 48).has_value());
    EXPECT_FALSE(tem_caixa(a, "kc_skip"));
    ASSERT_TRUE(m.model_loader);
    EXPECT_EQ(m.model_loader->model_index, caio);

    // Caio up and watched: his load still runs. It fails: his arms are not asked again at
    // once, but after a wait, and then they come.
    a.session->players.at("p4").dead = false;
    m.spectate.target = "p4";
    quadro(a);
    ASSERT_TRUE(m.model_loader);
    EXPECT_EQ(m.model_loader->model_index, caio);
    entrega.send(std::nullopt);
    quadro(a, 0.01f);
    for (int i = 0; i < 20; ++i) {
        quadro(a, 0.01f);
        EXPECT_FALSE(m.model_loader) << i;
    }
    // Frames until the character's arms are in, then the watched view wears them.
    const auto bracos_chegam = [&](auto personagem, std::string_view chave) {
        ASSERT_TRUE(teste::esperar_ate([&] {
            quadro(a, 0.01f);
            return m.arms_models_by_character.contains(personagem);
        }, 60s));
        quadro(a, 0.01f);
        ASSERT_TRUE(m.fp_view_second);
        EXPECT_EQ(m.fp_view_second->key, chave);
    };
    bracos_chegam(caio, "p4|m4a1|true");
    if (HasFatalFailure()) return;

    // Back to Bia: her arms load now, once.
    m.spectate.target = "p3";
    bracos_chegam(bia, "p3|m4a1|true");
    if (HasFatalFailure()) return;
    EXPECT_EQ(m.fp_view_second->tag, 1u);
    for (int i = 0; i < 5; ++i) {
        quadro(a, 0.01f);
        EXPECT_FALSE(m.model_loader) << i;
    }
    EXPECT_EQ(m.arms_models_by_character.size(), 2u);
    // A female character's eye offset from the pack's catalogue, not the men's.
    EXPECT_LT(m.arms_models_by_character.at(bia).offset[1], 0.139f);

    // The third person: the body shows, no first-person layer.
    m.spectate.third_person = true;
    quadro(a);
    EXPECT_FALSE(a.frame_state.hidden_players.contains("p3"));
    EXPECT_FALSE(m.fp_view_second);
    // Respawned: spectating stops and forgets.
    a.session->route_message(msg(R"({"t":"spawn","id":"p1"})"));
    quadro(a);
    EXPECT_FALSE(m.spectate.active);
    EXPECT_FALSE(m.spectate.target);
}

// A watched team mate without a character of his own wears his team's default one: its arms
// load for his body (not the viewer's arms).
TEST_F(Killcam, TheTeamsDefaultArmsForAPlayerWithoutACharacter) {
    Saida saida;
    app::App a = chegada(saida, "elim",
                         R"([{"id":"p1","team":0,"chara":"601005"},{"id":"p2","team":1,"name":"Rui"},)"
                         R"({"id":"p3","team":0,"name":"Bia"}])");
    ASSERT_TRUE(a.match && a.match->world) << a.load_error;
    app::Match& m = *a.match;
    por(a, "p2", {0, 0, -8});
    por(a, "p3", {2, 0, -2}, 1.0f);
    quadro(a);
    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004})"));
    for (int i = 0; i < 80 && !m.spectate.active; ++i) quadro(a);
    ASSERT_TRUE(m.spectate.active);
    ASSERT_EQ(m.spectate.target, "p3");
    const std::size_t modelo = a.session->players.at("p3").model_index;
    ASSERT_EQ(a.match->world->character_of_model(modelo), (world::CharacterKey{601001, 0, ""}));
    ASSERT_TRUE(teste::esperar_ate([&] {
        quadro(a, 0.01f);
        return !m.model_loader && !m.arms_models_by_character.empty();
    }, 60s));
    // The one load was his body's.
    EXPECT_EQ(m.arms_models_by_character.size(), 1u);
    EXPECT_TRUE(m.arms_models_by_character.contains(modelo));
    quadro(a, 0.01f);
    ASSERT_TRUE(m.fp_view_second);
    EXPECT_EQ(m.fp_view_second->key, "p3|m4a1|true");
}

// A watched team mate with no weapon to hold (in a dinosaur form) shows his body in first
// person and no gun arms; the same player as a human shows his rifle.
TEST_F(Killcam, AWatchedDinosaurShowsItsBodyAndNoGunArms) {
    Saida saida;
    app::App a = chegada(saida, "escape",
                         R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"},)"
                         R"({"id":"p3","team":1,"name":"Bia"}])");
    ASSERT_TRUE(a.match && a.match->world) << a.load_error;
    ASSERT_EQ(a.match->world->dino_models.size(), online::kDinoKinds.size());
    app::Match& m = *a.match;
    a.session->dino.dino_team = 0;
    por(a, "p2", {0, 0, -8});
    por(a, "p3", {2, 0, -2}, 1.0f);
    quadro(a);
    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004})"));
    for (int i = 0; i < 80 && !m.spectate.active; ++i) quadro(a);
    ASSERT_TRUE(m.spectate.active);
    ASSERT_EQ(m.spectate.target, "p3");
    struct Caso {
        const char* nome;
        std::int32_t lado_dos_dinossauros;
        bool arma;
    };
    for (const Caso& c : {Caso{"humano", 0, true}, Caso{"dinossauro", 1, false}, Caso{"humano outra vez", 0, true}}) {
        a.session->dino.dino_team = c.lado_dos_dinossauros;
        quadro(a);
        ASSERT_EQ(a.session->players.at("p3").form.has_value(), !c.arma) << c.nome;
        ASSERT_EQ(m.fp_view_second.has_value(), c.arma) << c.nome;
        if (c.arma) {
            EXPECT_TRUE(m.fp_view_second->key.starts_with("p3|m4a1|")) << c.nome;
        }
        EXPECT_EQ(m.watched_dino.has_value(), !c.arma) << c.nome;
    }
}

// The watched player's body is not drawn, so his shots flash at no muzzle; another's do.
TEST_F(Killcam, NoMuzzleFlashForTheWatchedPlayer) {
    Saida saida;
    app::App a = chegada(saida, "elim",
                         R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"},)"
                         R"({"id":"p3","team":1,"name":"Bia"}])");
    ASSERT_TRUE(a.match && a.match->world) << a.load_error;
    app::Match& m = *a.match;
    // Both keep sending their state, so that their bodies are posed and drawn.
    const auto estados = [&] {
        for (const auto& [id, x, z] : {std::tuple{"p2", 0.0f, -8.0f}, std::tuple{"p3", 2.0f, -2.0f}}) {
            net::StateEntry e;
            e.id = id;
            e.text = "m4a1";
            e.x = x;
            e.z = z;
            e.flag1 = true;
            a.session->apply_remote_state(e);
        }
    };
    ASSERT_TRUE(teste::esperar_ate([&] {
        estados();
        quadro(a, 0.01f);
        return a.effects.catalogue_loaded();
    }, 60s));
    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004})"));
    for (int i = 0; i < 80 && !m.spectate.active; ++i) {
        estados();
        quadro(a);
    }
    ASSERT_TRUE(m.spectate.active);
    ASSERT_EQ(m.spectate.target, "p3");
    // The flashes a shot of `id` leaves near his hands.
    const auto clarao = [&](const std::string& id) {
        online::RemotePlayer& r = a.session->players.at(id);
        const glm::vec3 maos(r.pos[0], r.pos[1] + 1.3f, r.pos[2]);
        r.shot_flash = 0.06f;
        estados();
        quadro(a, 0.01f);
        return std::ranges::count_if(a.effects.live_emitters(), [&](const fx::Emitter& e) {
            return glm::distance(e.tr.position, maos) < 1.5f;
        });
    };
    ASSERT_TRUE(a.frame_state.hidden_players.contains("p3"));
    EXPECT_EQ(clarao("p3"), 0);
    EXPECT_GT(clarao("p2"), 0);
}

// The watched player's gun is looked up in the match's other weapons, then the primary, then
// the own loadout: the first that answers to his weapon's name gives the view.
TEST_F(Killcam, TheWatchedGunIsLookedUpInTheMatchsWeaponsThenThePrimaryThenTheLoadout) {
    Saida saida;
    app::App a = chegada(saida, "elim",
                         R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"},)"
                         R"({"id":"p3","team":1,"name":"Bia"}])");
    ASSERT_TRUE(a.match && a.match->world) << a.load_error;
    app::Match& m = *a.match;
    world::World& w = *m.world;
    por(a, "p2", {0, 0, -8});
    por(a, "p3", {2, 0, -2}, 1.0f);
    quadro(a);
    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004})"));
    for (int i = 0; i < 80 && !m.spectate.active; ++i) quadro(a);
    ASSERT_TRUE(m.spectate.active);
    ASSERT_EQ(m.spectate.target, "p3");

    // Definitions under one name, told apart by their item number.
    const auto outra = [&](std::string nome, std::uint64_t item) {
        weapon::WeaponDef d = w.primary;
        d.name = std::move(nome);
        d.code = "x" + std::to_string(item);
        d.item = item;
        return d;
    };
    const std::string primaria = lib::to_lower(w.primary.name);
    std::erase_if(w.others, [&](const world::WeaponEntry& e) { return app::weapon_name_matches(primaria, e.def); });
    w.others.push_back({outra("Dupla", 900001), std::nullopt});
    m.loadout.push_back(outra("Dupla", 900002));
    m.loadout.push_back(outra(w.primary.name, 900003));
    m.loadout.push_back(outra("So no kit", 900004));
    struct Caso {
        std::string arma;
        std::optional<std::uint64_t> item;
    };
    for (const Caso& c : {Caso{"dupla", 900001}, Caso{primaria, w.primary.item}, Caso{"so no kit", 900004},
                          Caso{"em lugar nenhum", std::nullopt}}) {
        a.session->players.at("p3").weapon_text = c.arma;
        quadro(a);
        ASSERT_EQ(m.fp_view_second.has_value(), c.item.has_value()) << c.arma;
        if (c.item) {
            EXPECT_EQ(m.fp_view_second->view.weapon.item, *c.item) << c.arma;
        }
    }
}

// Another player's bullet smoke starts at the muzzle of the weapon in his drawn hand, not at
// his eye nor at the match's primary weapon.
TEST_F(Killcam, OthersBulletSmokeStartsAtTheirWeaponsMuzzle) {
    Saida saida;
    app::App a = chegada(saida, "dm", R"([{"id":"p1","team":1},{"id":"p2","team":0,"name":"Rui"}])");
    ASSERT_TRUE(a.match && a.match->world) << a.load_error;
    const world::World& w = *a.match->world;
    // Two weapons whose models put the muzzle at different points.
    std::vector<std::string> armas;
    for (const auto* lista : {&w.kit, &w.others})
        for (const world::WeaponEntry& e : *lista)
            if (e.model && app::find_fx_dummy(*e.model)) armas.push_back(lib::to_lower(e.def.name));
    ASSERT_GE(armas.size(), 2u);
    const auto outro = std::ranges::find_if(armas, [&](const std::string& n) {
        return glm::distance(a.muzzle_attachment(n), a.muzzle_attachment(armas[0])) > 0.1f;
    });
    ASSERT_NE(outro, armas.end());
    for (const std::string& arma : {armas[0], *outro}) {
        online::RemotePlayer& r = a.session->players.at("p2");
        ASSERT_TRUE(teste::esperar_ate([&] {
            net::StateEntry e;
            e.id = "p2";
            e.text = arma;
            e.z = -6;
            e.flag1 = true;
            a.session->apply_remote_state(e);
            quadro(a, 0.01f);
            return a.effects.catalogue_loaded() && !r.palette.empty() && lib::to_lower(r.weapon_text) == arma;
        }, 60s)) << arma;
        const std::size_t antes = a.effects.live_streaks().size();
        online::RemoteShot tiro;
        tiro.shooter = "p2";
        tiro.weapon = arma;
        tiro.origin = {r.pos[0], r.pos[1] + 1.6f, r.pos[2]};
        tiro.dir = {0, 0, 1};
        a.session->shots.push_back(tiro);
        quadro(a, 0.01f);
        ASSERT_EQ(a.effects.live_streaks().size(), antes + 1) << arma;
        const glm::vec3 boca(r.right_hand * glm::vec4(a.muzzle_attachment(arma), 1));
        const glm::vec3 inicio = a.effects.live_streaks().back().origin;
        EXPECT_LT(glm::distance(inicio, boca), 0.02f) << arma;
        EXPECT_GT(glm::distance(inicio, glm::vec3(tiro.origin[0], tiro.origin[1], tiro.origin[2])), 0.1f) << arma;
    }
}

// "dm" has no spectating.
TEST_F(Killcam, NoSpectatingInDeathmatch) {
    Saida saida;
    app::App a = chegada(saida, "dm", R"([{"id":"p1","team":1},{"id":"p3","team":1,"name":"Bia"}])");
    ASSERT_TRUE(a.match && a.match->world) << a.load_error;
    por(a, "p3", {2, 0, -2});
    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p3","w":103004})"));
    for (int i = 0; i < 100; ++i) quadro(a);
    EXPECT_FALSE(a.match->spectate.active);
    // The death sounds and the others' steps are taken every frame, with a sound output or
    // without one: those queues never grow.
    a.session->deaths.push_back({1, std::array<float, 3>{1, 0, 1}, true, std::nullopt});
    a.session->players.at("p3").sound_events = {0, 1, 4, 5};
    quadro(a);
    EXPECT_TRUE(a.session->deaths.empty());
    EXPECT_TRUE(a.session->players.at("p3").sound_events.empty());
}

// A dead royale player watches the others with every one of them in the panel; holding the
// scoreboard changes nothing of the spectator's layer: drawn over everything, its team panel
// stands on the board as it stands on the view, and the bottom band with the watched name
// stays. Under it the own HUD keeps its panels: the counters are drawn while watching.
TEST_F(Killcam, TheHeldScoreboardKeepsTheSurvivorsPanel) {
    Saida saida;
    app::App a = chegada(saida, "royale",
                         R"([{"id":"p1"},{"id":"p2","name":"Rui"},{"id":"p3","name":"Bia"},{"id":"p4","name":"Caio"},)"
                         R"({"id":"p5","name":"Davi"},{"id":"p6","name":"Eva"},{"id":"p7","name":"Gil"}])");
    ASSERT_TRUE(a.match && a.match->world) << a.load_error;
    for (int i = 2; i <= 7; ++i) por(a, fmt::format("p{}", i), {static_cast<float>(i) - 4, 0, -4});
    quadro(a);
    a.session->route_message(msg(R"({"t":"kill","victim":"p1","killer":"p2","w":103004})"));
    for (int i = 0; i < 75; ++i) quadro(a);
    ASSERT_TRUE(a.match->spectate.active && a.match->spectate.target);

    constexpr float W = 1280, H = 800;
    // Where the board lies: 776 x 576 of the 1024 x 768 reference, centred.
    const hud::Rect board{(W - 776 * W / 1024) / 2, (H - 576 * H / 768) / 2, 776 * W / 1024, 576 * H / 768};
    const auto sobre = [&](float x, float y, float w, float h) {
        return x < board.x + board.w && x + w > board.x && y < board.y + board.h && y + h > board.y;
    };
    std::size_t sobre_o_quadro = 0, faixa = 0, camada = 0;
    bool contadores = false;
    a.test_layer = [&](app::Quadro2d& q) {
        sobre_o_quadro = faixa = 0;
        // The counters' white letters along the bottom left, under the band.
        contadores = std::ranges::count_if(q.painter.glyphs, [&](const gfx::GlyphQuad& g) {
                         return g.x < 240 * H / 768 && g.y > 735 * H / 768 && g.r == 1 && g.g == 1 && g.b == 1;
                     }) > 10;
        for (const gfx::UiShape& r : q.top().rects) {
            sobre_o_quadro += sobre(r.x, r.y, r.w, r.h);
            faixa += r.y >= H - 80 && r.w >= W;
        }
        for (const gfx::GlyphQuad& g : q.top().glyphs) sobre_o_quadro += sobre(g.x, g.y, g.w, g.h);
        camada = q.top().rects.size();
    };
    std::optional<std::size_t> sem_quadro;
    for (const bool quadro : {false, true, false}) {
        SCOPED_TRACE(testing::Message() << "placar " << quadro);
        a.input.scoreboard_toggle = quadro;
        relogio->avancar(50ms);
        a.frame(*gl->r, static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), 0.05f);
        ASSERT_EQ(a.frame_state.scoreboard_held, quadro);
        EXPECT_GT(sobre_o_quadro, 0u);
        EXPECT_GT(faixa, 0u);
        EXPECT_TRUE(contadores);
        if (!sem_quadro) sem_quadro = camada;
        EXPECT_EQ(camada, *sem_quadro);
    }
}

// ---- The character loader ----------------------------------------------------------------

TEST(CarregadorDePersonagem, CameraOffsetFromTheCatalogue) {
    const lib::Json cat = msg(R"({"charas":[{"id":1,"female":true},{"id":2,"female":true,"fpsCam":[1,2]},)"
                              R"({"id":3,"fpsCam":[0.5,"x",0.25]},{"id":4,"fpsCam":[1,2,3]},{"id":"5","female":true}]})");
    struct Caso {
        std::int64_t id;
        std::array<float, 3> esperado;
    };
    for (const Caso c : std::initializer_list<Caso>{{1, {0.006f, 0.088f, -0.029f}},
                                                    {2, {0.006f, 0.088f, -0.029f}},
                                                    {3, {0.5f, 0.139f, 0.25f}},
                                                    {4, {1, 2, 3}},
                                                    {5, {0.006f, 0.139f, -0.029f}},
                                                    {9, {0.006f, 0.139f, -0.029f}}})
        EXPECT_EQ(app::catalogue_camera_offset(cat, c.id), c.esperado) << c.id;
}

TEST(CarregadorDePersonagem, TheModelWithItsWeaponPointThroughTheChannel) {
    teste::ServicoTeste servico{"carregador_personagem"};
    struct Caso {
        std::int64_t id;
        std::string partes;
        bool chega;
    };
    for (const Caso& c : std::initializer_list<Caso>{{601005, "", true},
                                                     {601001, "nao e json", true},
                                                     {602002, R"({"Skin":30001})", true},
                                                     {999, "", false}}) {
        lib::Canal<std::optional<app::CharacterArms>> canal;
        app::character_loader_thread({canal.sender(), servico.cache, c.partes, c.id, 0, 256});
        auto r = canal.recv();
        ASSERT_TRUE(r) << c.id;
        ASSERT_EQ(r->has_value(), c.chega) << c.id;
        if (!*r) continue;
        EXPECT_TRUE((*r)->model.attach_points.contains("WeaponPointDummyRight")) << c.id;
    }
}

// ---- Against the local game server ---------------------------------------------------------

class ContraRoteiro : public teste::ServidorLocalGl {
protected:
    ContraRoteiro() : ServidorLocalGl("contra_roteiro") {}
    void SetUp() override {
        ServidorLocalGl::SetUp();
        std::filesystem::create_directories(pasta.p / "ana");
    }
    bool ate(app::App& a, const std::function<bool()>& pronto, std::chrono::milliseconds d = 60s) {
        return teste::esperar_ate(
            [&] {
                a.frame(*gl->r, 64, 48, 1.0f / 60);
                return pronto();
            },
            d);
    }

};

TEST_F(ContraRoteiro, KilledByAScriptedPlayerTheKillcamShowsHisViewThenTheSpawn) {
    app::App a = app::App::create(pasta.p / "ana", 256, 0, "arena");
    a.mode = app::AppMode::Online;
    a.session = online::connect_account(pasta.p / "conta", online::Account{"ana", "", "dev-ana"}, std::nullopt);
    ASSERT_TRUE(ate(a, [&] { return a.session->state == online::ClientState::Lobby; }));
    lib::Json criar = a.session->create_room("arena");
    criar["room"]["roteiro"] = 3;
    criar["room"]["kills"] = 50;
    a.session->conn.send_json(criar);
    ASSERT_TRUE(ate(a, [&] { return a.session->state == online::ClientState::Room; }));
    a.session->conn.send_json(lib::Json{{"t", "start"}});
    ASSERT_TRUE(ate(a, [&] {
        return a.match && a.match->world && a.match->player && a.session->state == online::ClientState::Playing &&
               a.session->spawned;
    })) << a.load_error;
    // The scripted players hunt the one standing at his spawn.
    ASSERT_TRUE(ate(a, [&] { return a.session->dead; }, 120s));
    const std::string killer = a.session->killed_by;
    ASSERT_TRUE(a.session->players.contains(killer)) << killer;
    app::Match& m = *a.match;
    ASSERT_TRUE(m.spectator.pending) << "recording of " << killer << ": " << m.spectator.tracks[killer].size();
    const float died = a.session->died_at;
    ASSERT_TRUE(ate(a, [&] { return m.spectator.replaying; }, 5s));
    bool visto = false;
    ASSERT_TRUE(ate(a, [&] {
        if (m.spectator.replaying) {
            const auto k = m.spectator.pose_at(killer, m.spectator.replay_now);
            if (k && glm::distance(a.frame_state.camera.eye, glm::vec3(k->x, k->y + k->eye, k->z)) < 1e-3f &&
                a.first_person_layer(64, 48) && tem_caixa(a, "kc_skip"))
                visto = true;
        }
        return !m.spectator.replaying;
    }, 10s));
    EXPECT_TRUE(visto);
    // The server waited for the replay's end before the spawn.
    ASSERT_TRUE(ate(a, [&] { return !a.session->dead; }, 10s));
    EXPECT_GT(a.session->elapsed() - died, 4.5f);
}

}  // namespace
