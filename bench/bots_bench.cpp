// One frame of the training bots on the arena: every bot's update (wander, mover step on the
// walking grid, animation and pose with hit capsules) for 15 bots, the training default, and
// for 64 to show how it grows. Near: all seen within 30 m, so every bot is animated every
// frame; spread: distances from 5 to 60 m, so the far half animates every other frame.
#include <benchmark/benchmark.h>

#include "mundo/bots.hpp"
#include "mundo/world.hpp"
#include "mundo_teste.hpp"

namespace {

constexpr float kDt = 1.0f / 60;

const world::World& arena() {
    static const teste::ArenaTeste a("bots_bench", 512);
    return *a.world;
}

// N bots on the arena's spawns, in turn.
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
    const world::World& w = arena();
    auto list = spawn(static_cast<std::size_t>(st.range(0)), w);
    // A second of play first: the bots have landed, walk and are animated.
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
