// One bullet of the own weapon in a training match on the arena with 15 posed bots: the
// world ray cast, the bodies' cylinders and capsules, the damage and hit feedback, then what
// the bullet leaves (tracer, impacts and their terrain kinds). Three rays: through the glass
// pane into a bot, into a bot in the open, and past every bot into a wall. Between shots,
// outside the timing, the bots are healed and the pane made whole, so every iteration does
// the same work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <numbers>

#include "app/app.hpp"
#include "fx_teste.hpp"
#include "mundo_teste.hpp"
#include "treino_teste.hpp"

namespace {

constexpr float kDt = 1.0f / 60;

const world::World& arena() {
    static const teste::ArenaTeste a("shots_bench", 64);
    return *a.world;
}

// The App's cache folder, removed at the end.
struct Pasta {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("tarvix_shots_bench_" + std::to_string(::getpid()));
    Pasta() { std::filesystem::create_directories(p); }
    ~Pasta() {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
    }
};

struct Treino {
    Pasta pasta;
    app::App a = app::App::create(pasta.p, 512, 0, "arena");

    Treino() {
        teste::treino_vazio(a);
        a.match->world = arena();
        const world::World& w = *a.match->world;
        // 15 bots standing in three rows of five across the arena's middle, facing the player.
        for (std::size_t i = 0; i < 15; ++i) {
            const glm::vec3 p(-8.0f + 4.0f * static_cast<float>(i % 5), 0, -18.0f + 6.0f * static_cast<float>(i / 5));
            bots::Bot b = bots::new_bot(i, {p.x, p.y, p.z, std::numbers::pi_v<float>, 1}, w);
            b.mover.pos = p;
            b.holding = true;
            b.staged_pose = bots::StagedPose{};
            for (int k = 0; k < 10; ++k)
                bots::update_bot(b, w.scene.walk_grid, w.male_anims, bots::character_of(b, w), kDt, true, 5);
            a.match->bots.push_back(std::move(b));
        }
        a.effects.install(teste::catalogo_fx());
    }
    void shot(glm::vec3 o, glm::vec3 d) {
        a.fire_shot(o, d);
        a.spawn_bullet_impact(o, d);
    }
    // Outside the timing: the bots healed, the pane whole again, the queues emptied.
    void reset() {
        for (bots::Bot& b : a.match->bots) b.health = 100;
        a.match->world->scene.reset_breakables();
        a.effects.clear_match();
        a.match->kill_feed.clear();
    }
};

void run(benchmark::State& st, glm::vec3 o, glm::vec3 target) {
    Treino t;
    const glm::vec3 d = glm::normalize(target - o);
    for (auto _ : st) {
        t.shot(o, d);
        benchmark::ClobberMemory();
        st.PauseTiming();
        t.reset();
        st.ResumeTiming();
    }
}

// Through the pane at z -15 into the bot behind it at (0, 0, -18).
void BM_ShotThroughGlass(benchmark::State& st) { run(st, {0, 1.3f, -13.5f}, {0, 1.2f, -18}); }
void BM_ShotIntoABot(benchmark::State& st) { run(st, {4, 1.6f, 8}, {4, 1.2f, -6}); }
void BM_ShotPastEveryBot(benchmark::State& st) { run(st, {-18, 1.6f, 10}, {19.5f, 1.6f, -3}); }

}  // namespace

BENCHMARK(BM_ShotThroughGlass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShotIntoABot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShotPastEveryBot)->Unit(benchmark::kMicrosecond);
