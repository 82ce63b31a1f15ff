// The battle royale in the App's frame, on the arena with the pack's content: the own player
// placed in the plane at the match's start, no shot from the air, the view widened in the
// fall and a little less under the parachute, the server's jump point taken, the landing on
// the arena's floor reported with the body at rest; the zone's damage reported as a hit on
// oneself; and KV_BR's offline royale around a training player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "modos/modes.hpp"
#include "modos/royale.hpp"
#include "mundo/weapon.hpp"
#include "partida_gl_teste.hpp"
#include "relogio_teste.hpp"
#include "sessao/online.hpp"

namespace {

using online::RoyalePhase;

class RoyaleQuadro : public teste::PartidaGl {
protected:
    RoyaleQuadro() : PartidaGl("royale_quadro") {}
    void rota(app::App& a, const std::string& m) { a.session->route_message(*lib::parse_json(m)); }
    // An online App (own id "p1") in a royale match on the arena with "p2": the plane flies
    // 40 above the floor from one side to the other in 20 s, the own player rides it.
    std::unique_ptr<app::App> chegada() {
        auto a = std::make_unique<app::App>(app::App::create(servico.cache / "app", 256, 0, "arena"));
        a->mode = app::AppMode::Online;
        a->session.emplace();
        a->session->conn.out = canal.sender();
        modes::install_hooks(*a->session);
        a->session->state = online::ClientState::Loading;
        a->session->room = lib::Json{{"id", 1}, {"mode", "royale"}, {"map", "arena"}};
        rota(*a, R"({"t":"game","you":"p1","game":{"map":"arena","mode":"royale","time":10,"rnd":{"el":0},
                    "br":{"plane":{"a":[-10,40,0],"b":[10,40,0],"dur":20},"zc":[0,0,30],"zd":0,
                          "loot":[{"id":"l1","k":"a","v":"ar","p":[0,0,0]}],"drop":{"p1":"plane"}},
                    "ents":[{"id":"p1","name":"ana"},{"id":"p2","name":"rui"}]}})");
        chegar(*a, {"p2"});
        return a;
    }
    // The types of the messages sent since the last call.
    std::vector<lib::Json> enviados() {
        std::vector<lib::Json> out;
        while (auto c = canal.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v))
                if (auto m = lib::parse_json(t->text)) out.push_back(*m);
        return out;
    }
    static bool tem(const std::vector<lib::Json>& l, const char* t) {
        for (const lib::Json& m : l)
            if (lib::json_str(m, "t") == t) return true;
        return false;
    }

    lib::Canal<net::NetCommand> canal;
};

TEST_F(RoyaleQuadro, PlaneFallParachuteAndLanding) {
    // The plane flies on the session's clock: on the real one, the world's load on a loaded
    // machine could take it past the middle before the first frame.
    const auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    struct Volta {
        ~Volta() { lib::set_relogio(nullptr); }
    } volta;
    auto ap = chegada();
    // A frame moves the clock with it.
    const auto quadro = [&](app::App& app) {
        relogio->avancar(std::chrono::nanoseconds(16666667));
        RoyaleQuadro::quadro(app);
    };
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    online::RoyaleState& r = a.session->royale;
    ASSERT_TRUE(r.active);
    ASSERT_EQ(r.phase, RoyalePhase::Aviao);
    // In the plane: 3 below its line, facing along it; the walk does not run.
    for (int i = 0; i < 6; ++i) quadro(a);
    const glm::vec3 p = a.match->player->mover.pos;
    EXPECT_NEAR(p.y, 37, 0.01f);
    // Where the plane is now, on the session's clock.
    const auto aviao = r.plane_pose(a.session->elapsed());
    ASSERT_TRUE(aviao);
    EXPECT_NEAR(p.x, aviao->pos[0], 1.0f);
    EXPECT_LT(p.x, 0);
    EXPECT_NEAR(std::fabs(p.z), 0, 0.01f);
    const float fov = a.match->recoil.fov_target;

    // The server confirms the jump at a point of its own: the body goes there and falls.
    rota(a, R"({"t":"brjump","id":"p1","p":[2,60,3]})");
    quadro(a);
    EXPECT_EQ(r.phase, RoyalePhase::Queda);
    EXPECT_NEAR(a.match->player->mover.pos.x, 2, 0.01f);
    EXPECT_LT(a.match->player->mover.pos.y, 60);
    EXPECT_NEAR(a.match->recoil.fov_target, fov + 8, 1e-3);
    // The parachute opens by itself near the ground; the view narrows to +4.
    int n = 0;
    while (r.phase == RoyalePhase::Queda && n++ < 600) quadro(a);
    ASSERT_EQ(r.phase, RoyalePhase::Para);
    quadro(a);
    EXPECT_NEAR(a.match->recoil.fov_target, fov + 4, 1e-3);
    while (r.phase == RoyalePhase::Para && n++ < 2000) quadro(a);
    ASSERT_EQ(r.phase, RoyalePhase::Fora);
    EXPECT_TRUE(tem(enviados(), "brland"));
    // On the arena's floor, at rest, walking again.
    const glm::vec3 chao = a.match->player->mover.pos;
    EXPECT_NEAR(chao.y, 0.05f, 0.2f);
    EXPECT_FLOAT_EQ(glm::length(a.match->player->mover.vel), 0);
    quadro(a);
    EXPECT_NEAR(a.match->recoil.fov_target, fov, 1e-3);
}

// In the plane the trigger and the reload do nothing. Landed, what the server grants reaches
// the loadout: the knife alone at a reset, a gun in its slot (empty reserve when picked from
// the ground) and in hand when it took the slot in hand, its ammunition box on the reserve,
// a grenade once however often it is granted.
TEST_F(RoyaleQuadro, TheAirHoldsFireAndReloadAndTheGrantsReachTheLoadout) {
    auto ap = chegada();
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    app::Match& m = *a.match;
    online::RoyaleState& r = a.session->royale;
    ASSERT_EQ(r.phase, RoyalePhase::Aviao);
    for (int i = 0; i < 6; ++i) quadro(a);
    ASSERT_TRUE(m.fp_view);
    m.fp_view->mag_count = 3;
    enviados();
    a.input.fire_held = true;
    a.input.key_event(plat::Codigo::KeyR, true);
    for (int i = 0; i < 30; ++i) quadro(a);
    a.input.fire_held = false;
    a.input.key_event(plat::Codigo::KeyR, false);
    EXPECT_FALSE(tem(enviados(), "fx"));
    ASSERT_TRUE(m.fp_view);
    EXPECT_EQ(m.fp_view->mag_count, 3u);
    EXPECT_LE(m.fp_view->reload_timer, 0);

    // On the ground.
    r.phase = RoyalePhase::Fora;
    const auto item = [&](auto pred) -> const weapon::WeaponDef* {
        for (const world::WeaponEntry& e : m.world->others)
            if (pred(e.def)) return &e.def;
        return nullptr;
    };
    const weapon::WeaponDef* faca = item([](const weapon::WeaponDef& d) { return d.item == royale::kStartWeapon; });
    const weapon::WeaponDef* fuzil = item([](const weapon::WeaponDef& d) {
        return d.item / 1000 == 103 && weapon::ammo_class(d.item).has_value();
    });
    const weapon::WeaponDef* granada = item([](const weapon::WeaponDef& d) { return d.explosion_kind.has_value(); });
    ASSERT_TRUE(faca && fuzil && granada);
    r.reset_loadout = true;
    quadro(a);
    ASSERT_FALSE(m.loadout.empty());
    EXPECT_EQ(m.loadout[0].item, royale::kStartWeapon);
    EXPECT_EQ(m.weapon_index, 0u);

    r.pickups = {{static_cast<std::int64_t>(fuzil->item), 'w', ""}};
    quadro(a);
    ASSERT_EQ(m.loadout[0].item, fuzil->item);
    EXPECT_EQ(m.loadout[0].reserve, 0u);
    EXPECT_EQ(m.weapon_index, 0u);
    ASSERT_TRUE(m.fp_view);
    EXPECT_EQ(m.fp_view->weapon.item, fuzil->item);
    EXPECT_EQ(m.fp_view->mag_count, std::max<std::uint32_t>(fuzil->mag, 1));
    const std::uint32_t reserva = m.fp_view->reserve_count;
    r.pickups = {{0, 'a', *weapon::ammo_class(fuzil->item)}};
    quadro(a);
    EXPECT_EQ(m.fp_view->reserve_count, reserva + 2 * std::max<std::uint32_t>(fuzil->mag, 10));

    const std::size_t antes = m.loadout.size();
    for (int vez = 0; vez < 2; ++vez) {
        r.pickups = {{static_cast<std::int64_t>(granada->item), 'g', ""}};
        quadro(a);
        EXPECT_EQ(m.loadout.size(), antes + 1) << vez;
        EXPECT_EQ(m.loadout.back().item, granada->item) << vez;
    }
    // An item the match did not load is left out.
    r.pickups = {{999999, 'w', ""}};
    quadro(a);
    EXPECT_EQ(m.loadout[0].item, fuzil->item);
}

// Those still riding the plane sit inside its hull at its seat, where a jumper's fall starts:
// their bodies are not drawn, nor any body around the eye; a player on the ground in front is.
TEST_F(RoyaleQuadro, RidersAndBodiesAroundTheEyeAreNotDrawn) {
    auto ap = chegada();
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    online::RoyaleState& r = a.session->royale;
    ASSERT_EQ(r.phase, RoyalePhase::Aviao);
    // p2's frames put him at `onde` (now) until his body stands there; how often he is drawn.
    const auto desenhado = [&](const std::function<glm::vec3()>& onde) {
        net::StateEntry e;
        e.id = "p2";
        e.text = "301080";
        e.flag1 = true;
        for (int i = 0; i < 20; ++i) {
            const glm::vec3 p = onde();
            e.x = p.x, e.y = p.y, e.z = p.z;
            a.session->apply_remote_state(e);
            quadro(a);
        }
        const online::RemotePlayer& p2 = a.session->players.at("p2");
        EXPECT_FALSE(p2.palette.empty());
        if (p2.model_index >= a.match->world_model_ids.size()) return std::ptrdiff_t{-1};
        const std::uint32_t corpo = a.match->world_model_ids[p2.model_index];
        const auto l = a.instance_list();
        return std::count_if(l.begin(), l.end(), [&](const gfx::SkinnedInstance& i) { return i.model == corpo; });
    };
    const auto assento = [&] {
        const auto aviao = r.plane_pose(a.session->elapsed());
        return aviao ? glm::vec3(aviao->pos[0], aviao->pos[1], aviao->pos[2]) : glm::vec3(0);
    };
    const auto etiqueta = [&] {
        const auto l = app::name_tag_candidates(a);
        return std::any_of(l.begin(), l.end(), [](const app::NameTag& t) { return t.text == "rui"; });
    };
    EXPECT_EQ(desenhado(assento), 0);
    EXPECT_FALSE(etiqueta());
    // On the ground: the own player 4 m behind p2, then p2 where the own player stands.
    r.phase = RoyalePhase::Fora;
    a.match->player->mover = physics::Mover(glm::vec3(0, 0, 4));
    a.match->player->yaw = 0;
    a.match->player->pitch = 0;
    EXPECT_EQ(desenhado([] { return glm::vec3(0, 0, 0); }), 1);
    EXPECT_TRUE(etiqueta());
    EXPECT_EQ(desenhado([&] { return a.match->player->mover.pos; }), 0);
}

// Looking up under the parachute: the canopy overhead is sunlit cloth, bright and coloured,
// not a black shape against the sky (seen in free fall at the same spot).
TEST_F(RoyaleQuadro, TheCanopyOverheadIsSunlitCloth) {
    // On the session's clock, so that a slow load does not carry the match on past the fall.
    const auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    struct Volta {
        ~Volta() { lib::set_relogio(nullptr); }
    } volta;
    auto ap = chegada();
    app::App& a = *ap;
    const auto quadro = [&](app::App& app) {
        relogio->avancar(std::chrono::nanoseconds(16666667));
        RoyaleQuadro::quadro(app);
    };
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    online::RoyaleState& r = a.session->royale;
    a.start_royale_models();   // as the match's start does online
    a.loading.active = false;   // the loading screen's fade after the arrival is over
    r.phase = RoyalePhase::Queda;
    a.match->player->mover = physics::Mover(glm::vec3(0, 100, 0));
    a.match->player->yaw = 0;
    a.match->player->pitch = 1.4f;
    quadro(a);
    quadro(a);
    ASSERT_TRUE(r.models.handles.contains(std::string(royale::kChuteModel)));
    ASSERT_EQ(r.phase, RoyalePhase::Queda);
    const teste::Cor ceu = teste::pixel(gl->ler(), kLargura / 2, kAltura / 3);
    r.phase = RoyalePhase::Para;
    quadro(a);
    ASSERT_EQ(r.phase, RoyalePhase::Para);
    const teste::Cor copa = teste::pixel(gl->ler(), kLargura / 2, kAltura / 3);
    SCOPED_TRACE(testing::Message() << "ceu " << ceu.r << "," << ceu.g << "," << ceu.b << " copa " << copa.r << ","
                                    << copa.g << "," << copa.b);
    EXPECT_FALSE(teste::perto(copa, ceu, 30));
    EXPECT_GT(copa.r + copa.g + copa.b, 3 * 90);
}

// A gun in reach lists itself with its buttons, the scoreboard held or not: the mode's layer
// is drawn in every frame of the royale.
TEST_F(RoyaleQuadro, TheHeldBoardKeepsTheModesLayer) {
    auto ap = chegada();
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    online::RoyaleState& r = a.session->royale;
    r.phase = RoyalePhase::Fora;
    royale::parse_loot(r, *lib::parse_json(R"({"id":"w1","k":"w","v":"103059","p":[0,0,0]})"));
    a.match->player->mover = physics::Mover(glm::vec3(0, 0, 0.5f));
    a.loading.active = false;   // the loading screen's fade after the arrival is over
    const auto botoes = [&] {
        return std::count_if(a.hit_boxes.begin(), a.hit_boxes.end(), [](const pintor::HitBox& b) {
            return b.action == "brfold" || b.action.starts_with("brpick:");
        });
    };
    for (const bool placar : {false, true, false}) {
        a.input.scoreboard_toggle = placar;
        quadro(a);
        quadro(a);
        EXPECT_EQ(botoes(), 2) << placar;
    }
}

// Outside the ring once the zone began: a hit on oneself with "targ" each second.
TEST_F(RoyaleQuadro, ZoneHurtsOutsideTheRing) {
    // The zone's second is on the session's clock: on the real one, a loaded machine could
    // let it run out between the two frames.
    const auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    struct Volta {
        ~Volta() { lib::set_relogio(nullptr); }
    } volta;
    auto ap = chegada();
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    online::RoyaleState& r = a.session->royale;
    r.phase = RoyalePhase::Fora;
    r.start = a.session->elapsed() - 25;   // the 20 s flight over: zone time 5
    r.zone_hit_at = 0;
    r.phases.assign(r.phases.size(), online::ZonePhase{500, 500, 1, 4, 0, 0});
    enviados();
    quadro(a);
    std::vector<lib::Json> hits;
    for (const lib::Json& m : enviados())
        if (lib::json_str(m, "t") == "hit") hits.push_back(m);
    ASSERT_EQ(hits.size(), 1u) << (hits.empty() ? std::string() : lib::json_dump(hits[0]) + lib::json_dump(hits.back()));
    EXPECT_EQ(lib::json_str(hits[0], "targ"), "p1");
    EXPECT_EQ(lib::json_str(hits[0], "from"), "p1");
    EXPECT_FLOAT_EQ(lib::json_f32(hits[0], "dmg"), 4);
    quadro(a);
    EXPECT_FALSE(tem(enviados(), "hit"));   // not again within the second
}

// KV_BR in a training match: a royale session of its own around the player, the loot at his
// feet offered, the ammunition of his rifle asked for by itself.
TEST_F(RoyaleQuadro, LocalScenarioInTraining) {
    amb.set("KV_BR", "1");
    amb.set("KV_SERVER", std::nullopt);
    auto a = std::make_unique<app::App>(app::App::create(servico.cache / "app", 256, 0, "arena"));
    a->mode = app::AppMode::Treino;
    a->start_match("arena", std::nullopt, {});
    auto got = a->match->world_loader->recv();
    ASSERT_TRUE(got);
    lib::Canal<app::WorldLoad> entrega;
    entrega.sender().send(std::move(*got));
    a->match->world_loader = std::move(entrega);
    quadro(*a, 0);   // the load's first frame: its loading screen
    quadro(*a, 0);
    quadro(*a);
    ASSERT_TRUE(a->session);
    EXPECT_EQ(a->session->mode, "royale");
    EXPECT_EQ(a->session->my_id, "a");
    EXPECT_EQ(lib::env::get("KV_SERVER"), "ws://127.0.0.1:1");
    const online::RoyaleState& r = a->session->royale;
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.loot.size(), 14u);
    EXPECT_EQ(r.banner, "Pegou Capacete Militar Lv2");
    for (int i = 0; i < 10; ++i) quadro(*a);
    EXPECT_FALSE(r.prompts.empty());
    EXPECT_TRUE(a->match->player);
    EXPECT_TRUE(a->live_match());
    // The royale HUD over the frame: the list's header folds it, its rows ask for their item.
    const auto acao = [&](std::string_view prefixo) {
        for (const auto& b : a->hit_boxes)
            if (b.action.starts_with(prefixo)) return true;
        return false;
    };
    EXPECT_TRUE(acao("brfold"));
    EXPECT_TRUE(acao("brpick:"));
    a->dispatch_command("brfold");
    EXPECT_TRUE(r.loot_folded);
    quadro(*a);
    EXPECT_TRUE(acao("brfold"));
    EXPECT_FALSE(acao("brpick:"));
    a->dispatch_command("brfold");
    EXPECT_FALSE(r.loot_folded);
    // The HUD shows the training player's health, not the local session's.
    a->match->health = 37;
    const weapon::WeaponDef arma;
    EXPECT_EQ(app::hud_info(*a, arma).health, 37.0f);
}

}  // namespace
