// One simulated frame of a training fight on the arena with 15 bots: every gameplay stage of
// the frame (the bots' sight and fire, the player's damage and respawn, weapons, movement,
// the own fire at the nearest bot, melee, throwing, the bots' movement and animation) and
// the effects' update, on a fake clock; nothing of GL. Every bot counts as seen (the frame
// has no camera), so all fifteen are animated and posed: the costly case. Goal: a median
// frame of 0.3 ms or less (the counter "mediana_ms").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/app.hpp"
#include "luta_teste.hpp"
#include "mundo_teste.hpp"

namespace {

constexpr float kDt = 1.0f / 60;

const world::World& arena() {
    static const teste::ArenaTeste a("fight_bench", 64);
    return *a.world;
}

// The App's cache folder, removed at the end.
struct Pasta {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("tarvix_fight_bench_" + std::to_string(::getpid()));
    Pasta() { std::filesystem::create_directories(p); }
    ~Pasta() {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
    }
};

void BM_QuadroDaLuta(benchmark::State& st) {
    (void)arena();
    auto relogio = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(relogio);
    lib::env::set("KV_SEMENTE", "7");
    {
        Pasta pasta;
        app::App a = app::App::create(pasta.p, 512, 0, "arena");
        teste::luta_no_mundo(a, arena(), 15);
        // Ten seconds first: the bots spread out, find the player and start shooting.
        for (int i = 0; i < 600; ++i) teste::passo_da_luta(a, *relogio, kDt);

        std::vector<double> ms;
        ms.reserve(1 << 16);
        for (auto _ : st) {
            const lib::Instante t0 = lib::relogio_real()->agora();
            teste::passo_da_luta(a, *relogio, kDt);
            benchmark::DoNotOptimize(a.effects.update(kDt, a.frame_state.view.eye));
            const lib::Instante t1 = lib::relogio_real()->agora();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2), ms.end());
        st.counters["mediana_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
        st.counters["bots"] = static_cast<double>(a.match->bots.size());
    }
    lib::env::unset("KV_SEMENTE");
    lib::set_relogio(nullptr);
}
BENCHMARK(BM_QuadroDaLuta)->Unit(benchmark::kMicrosecond)->Iterations(3600);

}  // namespace
