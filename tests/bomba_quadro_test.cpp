// The bomb mode in the App's frame, on the arena with the pack's content: the match start the
// pump hands over loads the sites and the C4 beside the world; RED carries the C4 in its
// loadout while the bomb is to be planted and plants it by holding fire on a site (the modes'
// stage sends the hold); the planted bomb leaves the loadout; BLUE defuses it with "use".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "app/app.hpp"
#include "espera_teste.hpp"
#include "gl_teste.hpp"
#include "modos/modes.hpp"
#include "partida_gl_teste.hpp"
#include "rede/net.hpp"
#include "sessao/online.hpp"
#include "texto_teste.hpp"

using namespace std::chrono_literals;

namespace {

constexpr glm::vec3 kSitioAQuadro{0, 0, -6};   // the arena's first bomb site in the pack

class BombaQuadro : public teste::PartidaGl {
protected:
    BombaQuadro() : PartidaGl("bomba_quadro") {}

    // An online App (own id "p1" on `time`) whose server starts a bomb match on the arena: the
    // "game" comes through the pump as from the link, and the frames run until the world, the
    // sites and the C4 have arrived.
    std::unique_ptr<app::App> partida(int time) {
        auto a = std::make_unique<app::App>(app::App::create(servico.cache / "app", 256, 0, "arena"));
        a->mode = app::AppMode::Online;
        a->session.emplace();
        a->session->conn.out = saidas.sender();
        modes::install_hooks(*a->session);
        a->session->state = online::ClientState::Loading;
        a->session->room = lib::Json{{"id", 1}, {"mode", "bomb"}, {"map", "arena"}};
        const auto jogo = lib::parse_json(fmt::format(
            R"({{"t":"game","you":"p1","game":{{"map":"arena","mode":"bomb","time":5,"rnd":{{"el":0}},
                 "ents":[{{"id":"p1","name":"ana","team":{}}},{{"id":"p2","name":"rui","team":{}}}]}}}})",
            time, 1 - time));
        a->session->conn.in.sender().send(net::NetEvent{net::NetEvent::Message{*jogo}});
        EXPECT_TRUE(teste::esperar_ate(
            [&] {
                quadro(*a);
                return a->match && a->match->world && a->match->c4_model && !a->session->bomb.sites.empty();
            },
            60s))
            << (a->match ? a->load_error : "no match");
        a->session->state = online::ClientState::Playing;
        // The C4 model is taken in after the frame's play; the next frame hands it over.
        quadro(*a);
        return a;
    }
    std::vector<lib::Json> enviadas(std::string_view tipo) {
        std::vector<lib::Json> out;
        while (auto c = saidas.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v))
                if (auto m = lib::parse_json(t->text); m && lib::json_str(*m, "t") == tipo) out.push_back(*m);
        return out;
    }
    static std::optional<std::uint32_t> c4(const app::App& a) {
        for (std::uint32_t i = 0; i < a.match->loadout.size(); ++i)
            if (a.match->loadout[i].code == "c4") return i;
        return std::nullopt;
    }
};

TEST_F(BombaQuadro, RedCarriesThePackC4PlantsItOnASiteAndLosesIt) {
    auto ap = partida(0);
    app::App& a = *ap;
    ASSERT_TRUE(a.match && a.match->world && a.match->player);
    app::Match& m = *a.match;
    ASSERT_FALSE(a.session->bomb.sites.empty());
    const auto& s0 = a.session->bomb.sites[0];
    EXPECT_EQ(glm::vec3(s0[0], s0[1], s0[2]), kSitioAQuadro);
    // The C4 is carried: the last slot, never the first; not in hand until picked.
    const auto slot = c4(a);
    ASSERT_TRUE(slot);
    EXPECT_GT(*slot, 0u);
    EXPECT_EQ(*slot + 1, m.loadout.size());
    EXPECT_EQ(m.loadout_models[*slot], m.c4_model);

    a.switch_weapon(*slot);
    m.player->mover.pos = kSitioAQuadro + glm::vec3(0.3f, 0, 0);
    (void)enviadas("arm");
    a.input.fire_held = true;
    for (int i = 0; i < 30; ++i) quadro(a);
    const std::vector<lib::Json> arm = enviadas("arm");
    ASSERT_FALSE(arm.empty());
    EXPECT_EQ(lib::json_str(arm[0], "id"), "p1");
    EXPECT_TRUE(lib::json_bool(arm[0], "on", false));
    EXPECT_EQ(a.session->bomb.action, online::BombAction::Arm);

    // The server judges it planted: the C4 leaves the loadout and the first weapon is taken.
    a.session->route_message(*lib::parse_json(R"({"t":"planted","id":"p1","pos":[0.3,0,-6],"left":40})"));
    quadro(a);
    a.input.fire_held = false;
    EXPECT_FALSE(c4(a));
    EXPECT_EQ(m.weapon_index, 0u);
    EXPECT_TRUE(a.session->bomb.planted);
}

// What either side sees of the sites: their letters on the minimap, and nothing else. The
// world ahead of site A is the same with and without the sites (no marker on the floor, no
// letter over it), no mode marker joins the 3D pass, and no bomb panel or icon is drawn.
TEST_F(BombaQuadro, TheSitesAreLettersOnTheMinimapOnly) {
    for (const int time : {0, 1}) {
        SCOPED_TRACE(time);
        auto ap = partida(time);
        app::App& a = *ap;
        ASSERT_TRUE(a.match && a.match->world && a.match->player);
        for (int i = 0; i < 600 && a.loading.active; ++i) {
            quadro(a);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(a.loading.active);
        const weapon::WeaponDef* w = a.current_weapon_def();
        ASSERT_TRUE(w);
        const hud::HudInfo in = app::hud_info(a, *w);
        ASSERT_TRUE(in.minimap);
        std::vector<std::string> letras;
        for (const hud::MinimapLabel& l : in.minimap->labels) letras.push_back(l.text);
        EXPECT_EQ(letras, (std::vector<std::string>{"A", "B"}));

        bool bomba = false;
        std::size_t icones = 0;
        a.test_layer = [&](app::Quadro2d& q) {
            bomba = teste::desenhou(q.painter.glyphs, "BOMBA");
            icones = static_cast<std::size_t>(std::ranges::count_if(
                a.canvas.quads, [](const hud::CanvasQuad& k) { return k.name == "ico:c4"; }));
        };
        // Six metres short of site A, facing it (yaw 0 looks along -z).
        a.match->player->mover.pos = kSitioAQuadro + glm::vec3(0, 0, 6);
        a.match->player->yaw = 0;
        quadro(a);
        EXPECT_TRUE(a.frame_state.mode_markers.empty());
        EXPECT_FALSE(bomba);
        EXPECT_EQ(icones, 0u);
        const auto com = gl->ler();
        const auto ponto = app::screen_point(a.frame_state.view_proj, kSitioAQuadro + glm::vec3(0, 0.05f, 0), kLargura, kAltura);
        ASSERT_TRUE(ponto);
        const auto sitios = std::exchange(a.session->bomb.sites, {});
        quadro(a);
        const auto sem = gl->ler();
        a.session->bomb.sites = sitios;
        a.test_layer = nullptr;
        int diferentes = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const auto x = static_cast<std::uint32_t>(std::clamp(static_cast<int>(ponto->x) + dx, 0, static_cast<int>(kLargura) - 1));
                const auto y = static_cast<std::uint32_t>(std::clamp(static_cast<int>(ponto->y) + dy, 0, static_cast<int>(kAltura) - 1));
                const teste::Cor p = teste::pixel(com, x, y), q = teste::pixel(sem, x, y);
                if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 20) ++diferentes;
            }
        EXPECT_EQ(diferentes, 0);
    }
}

TEST_F(BombaQuadro, BlueCarriesNothingAndDefusesWithUse) {
    auto ap = partida(1);
    app::App& a = *ap;
    ASSERT_TRUE(a.match && a.match->world && a.match->player);
    for (int i = 0; i < 5; ++i) quadro(a);
    EXPECT_FALSE(c4(a));
    a.session->route_message(*lib::parse_json(R"({"t":"planted","id":"p2","pos":[0,0,-6],"left":40})"));
    a.match->player->mover.pos = kSitioAQuadro + glm::vec3(1, 0, 0);
    (void)enviadas("disarm");
    a.input.key_event(plat::Codigo::KeyE, true);
    for (int i = 0; i < 10; ++i) quadro(a);
    a.input.key_event(plat::Codigo::KeyE, false);
    const std::vector<lib::Json> d = enviadas("disarm");
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(lib::json_str(d[0], "id"), "p1");
    EXPECT_TRUE(lib::json_bool(d[0], "on", false));
    EXPECT_FALSE(c4(a));
}

}  // namespace
