// One frame of the training bots on the arena: every bot's update (wander, mover step on the
// walking grid, animation and pose with hit capsules) for 15 bots, the training default, and
// for 64 to show how it grows. Near: all seen within 30 m, so every bot is animated every
// frame; spread: distances from 5 to 60 m, so the far half animates every other frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "bots.hpp"
#include "content.hpp"
#include "lib.hpp"
#include "servico.hpp"
#include "world.hpp"

namespace {

namespace fs = std::filesystem;

constexpr float kDt = 1.0f / 60;

// The arena's world with the training weapons, loaded once from the local service.
struct Arena {
    std::unique_ptr<servico::Servico> service;
    fs::path cache = fs::temp_directory_path() / ("tarvix_bots_bench_" + std::to_string(::getpid()));
    std::optional<world::World> world;

    Arena() {
        auto s = servico::Servico::iniciar();
        if (!s) lib::fatal("servico local: " + s.error());
        service = std::move(*s);
        service->apontar_cliente();
        fs::remove_all(cache);
        fs::create_directories(cache);
        lib::open_log_file(cache / "jogo.log");
        auto client = content::ContentClient::new_client(cache / "conteudo");
        const std::vector<std::string> weapons(bots::kTrainingWeapons.begin(), bots::kTrainingWeapons.end());
        auto w = world::load_match_world(client, "arena", 512, std::nullopt, {}, {}, weapons,
                                         {"601001", 0, lib::Json()}, std::nullopt);
        if (!w) lib::fatal("arena: " + w.error());
        world = std::move(*w);
    }
    ~Arena() { fs::remove_all(cache); }
};

Arena& arena() {
    static Arena a;
    return a;
}

// N bots on the arena's spawns, run for a second so that they are walking and animated.
std::vector<bots::Bot> spawn(std::size_t n, const world::World& w) {
    std::vector<bots::Bot> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(bots::new_bot(i, w.scene.spawns[i % w.scene.spawns.size()], w));
    return out;
}

void frame(std::vector<bots::Bot>& list, const world::World& w, bool spread) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const float distance = spread ? 5.0f + 55.0f * static_cast<float>(i) / static_cast<float>(list.size()) : 10.0f;
        bots::update_bot(list[i], w.scene.walk_grid, w.male_anims, bots::character_of(list[i], w), kDt, true,
                         distance);
    }
}

void run(benchmark::State& st, bool spread) {
    const world::World& w = *arena().world;
    auto list = spawn(static_cast<std::size_t>(st.range(0)), w);
    for (int i = 0; i < 60; ++i) frame(list, w, spread);
    for (auto _ : st) {
        frame(list, w, spread);
        benchmark::ClobberMemory();
    }
}

void BM_BotsFrameNear(benchmark::State& st) { run(st, false); }
void BM_BotsFrameSpread(benchmark::State& st) { run(st, true); }

}  // namespace

BENCHMARK(BM_BotsFrameNear)->Arg(15)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BotsFrameSpread)->Arg(15)->Arg(64)->Unit(benchmark::kMicrosecond);
