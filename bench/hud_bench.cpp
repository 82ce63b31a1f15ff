// The in-match HUD's layers on the CPU: one frame lays out the main HUD (blood flash,
// health and ammunition digits, counters, status bar with clock, round and bomb timer, hit
// marker), the crosshair, a scope picture with its reticle, four damage indicators, four
// grenade markers, the respawn screen and the mission countdown, into a canvas whose every
// picture is present and a painter on DejaVu Sans. No GL: the flush is the canvas bench's.
// Goal: at most 0.15 ms a frame. Counters: quads, rectangles and glyphs per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fonte_teste.hpp"
#include "grafico/pintor.hpp"
#include "hud/hud.hpp"
#include "nucleo/lib.hpp"

namespace {

constexpr float W = 1280, H = 720;

std::unique_ptr<hud::Canvas> canvas_completo() {
    auto sem_trabalho = std::make_shared<lib::Oficina>(1, 0);
    auto c = std::make_unique<hud::Canvas>(
        hud::Canvas::create(std::filesystem::temp_directory_path() / "tarvix_hud_bench", sem_trabalho));
    std::vector<std::string> nomes{std::string(hud::HUD_ATLAS), "oficial/fx/blood.png", "oficial/T_HP.png",
                                   "oficial/Ico_Bullet.png", "oficial/headgear.png", "oficial/Num_G18/ss__.png",
                                   "oficial/Num_W24/ss_etc.png", "oficial/c4_installed.png", "oficial/infinite.png",
                                   "km/count_110.png", "mira_bancada.png", "/rml/gen/gen_assets/4T_Progress01/ss_1.png"};
    for (int d = 0; d < 10; ++d)
        for (const char* f : {"Num_W36", "Num_G18", "Num_W24"}) nomes.push_back(fmt::format("oficial/{}/ss_{}.png", f, d));
    for (const char* r : {"000", "001", "002", "003", "010"}) nomes.push_back(fmt::format("oficial/Ingame10_num02/ss_{}.png", r));
    for (int i = 0; i < 9; ++i) nomes.push_back(fmt::format("/rml/gen/gen_assets/Frame_33/ss_{}.png", i));
    std::uint32_t h = 1;
    for (auto& n : nomes) {
        c->requested.insert(n);
        c->images.emplace(std::move(n), hud::LoadedImage{h++, 1024, 1024});
    }
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "tarvix_hud_bench");
    return c;
}

void BM_camadas_hud(benchmark::State& state) {
    auto c = canvas_completo();
    hud::HudInfo in;
    in.time_left = 754, in.round = 12, in.round_prefix = true, in.red_score = 37, in.blue_score = 41;
    in.bomb_planted = true, in.bomb_seconds = 8.25f, in.weapon_name = "AK-47";
    in.show_ammo = true, in.magazine = 30, in.reserve = 90, in.kills = 12, in.deaths = 3;
    const std::vector<std::pair<float, float>> granadas{{0.3f, 2.5f}, {-1.2f, 4.0f}, {2.8f, 1.2f}, {1.9f, 3.3f}};
    std::size_t quads = 0, rects = 0, glyphs = 0;
    bool alterna = false;
    for (auto _ : state) {
        pintor::UiPainter p(teste::fonte(), W, H);
        // Health swings so the blood flash is always on, a hit every frame.
        in.health = (alterna = !alterna) ? 100.0f : 60.0f;
        c->hit_marker = 26;
        c->damage_dirs.assign({{0.5f, 255}, {2.0f, 200}, {-1.0f, 150}, {3.0f, 100}});
        hud::draw_scope_overlay(*c, W, H, "mira_bancada", 4);
        hud::draw_crosshair(*c, p, 2.5f, 6, false, false);
        hud::draw_hud(*c, p, in);
        hud::draw_grenade_markers(*c, p, granadas);
        c->draw_damage_indicators(W, H, 0.7f, false, 0.016f);
        hud::draw_respawn_screen(*c, p, 0.4f, 4, "Q");
        c->countdown_shown = 0;
        benchmark::DoNotOptimize(hud::draw_mission_countdown(*c, p, 2));
        quads = c->quads.size(), rects = p.rects.size(), glyphs = p.glyphs.size();
        c->quads.clear();
    }
    state.counters["quads"] = static_cast<double>(quads);
    state.counters["retangulos"] = static_cast<double>(rects);
    state.counters["glifos"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_camadas_hud)->Unit(benchmark::kMicrosecond);

}  // namespace
