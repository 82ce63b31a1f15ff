// Ray casts on the shooting grids of the arena and of the large map ("cidade"), each by the
// hierarchy, by the cell walk alone and by a scan of every triangle; body steps on both
// walking grids beside the same steps answered by the cells alone (the code before the
// hierarchies).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <glm/geometric.hpp>

#include "grades_teste.hpp"
#include "mundo/physics.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"

namespace {

const scene::StageGrids& arena() { return teste::grades_arena(); }
const scene::StageGrids& cidade() { return teste::grades_cidade(); }

struct Ray {
    glm::vec3 o, d;
};

// Shots from standing height over the playing area (x, z within `half`), any direction.
std::vector<Ray> rays(float half, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-half, half), height(0.2f, 3.5f), dir(-1, 1);
    std::vector<Ray> out;
    while (out.size() < 4096) {
        glm::vec3 d(dir(rng), dir(rng), dir(rng));
        if (glm::length(d) < 0.1f) continue;
        out.push_back({{pos(rng), height(rng), pos(rng)}, glm::normalize(d)});
    }
    return out;
}

// Aimed shots: from eye height (1.648 m) over the arena's floor, any heading, pitch within
// +-0.5 rad; they end on walls, props, the floor or, over the walls, nowhere.
const std::vector<Ray>& arena_shots() {
    static const auto r = [] {
        std::mt19937 rng(777);
        std::uniform_real_distribution<float> pos(-19, 19), yaw(-3.14159265f, 3.14159265f), pitch(-0.5f, 0.5f);
        std::vector<Ray> out;
        while (out.size() < 4096) {
            const float h = yaw(rng), p = pitch(rng);
            out.push_back({{pos(rng), 1.648f, pos(rng)}, {std::sin(h) * std::cos(p), std::sin(p), std::cos(h) * std::cos(p)}});
        }
        return out;
    }();
    return r;
}

const std::vector<Ray>& arena_rays() {
    static const auto r = rays(19, 12345);
    return r;
}
const std::vector<Ray>& cidade_rays() {
    static const auto r = rays(150, 54321);
    return r;
}

void rate(benchmark::State& st, std::size_t hits, const physics::CollisionGrid& g) {
    benchmark::DoNotOptimize(hits);
    st.counters["acertos"] = static_cast<double>(hits) / static_cast<double>(std::max<benchmark::IterationCount>(st.iterations(), 1));
    st.counters["raios/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["triangulos"] = static_cast<double>(g.triangle_count());
}

void hierarchy(benchmark::State& st, const physics::CollisionGrid& g, const std::vector<Ray>& rs) {
    std::size_t i = 0, hits = 0;
    for (auto _ : st) {
        const Ray& r = rs[i++ % rs.size()];
        hits += g.raycast(r.o, r.d, 200).has_value();
    }
    rate(st, hits, g);
}

void cells(benchmark::State& st, const physics::CollisionGrid& g, const std::vector<Ray>& rs) {
    std::size_t i = 0, hits = 0;
    for (auto _ : st) {
        const Ray& r = rs[i++ % rs.size()];
        hits += g.raycast_cells(r.o, r.d, 200).has_value();
    }
    rate(st, hits, g);
}

// Baseline: the same ray test against every triangle of the grid.
void linear_scan(benchmark::State& st, const physics::CollisionGrid& g, const std::vector<Ray>& rs) {
    const auto& t = g.triangles;
    std::size_t i = 0, hits = 0;
    for (auto _ : st) {
        const Ray& r = rs[i++ % rs.size()];
        float best = 200;
        bool found = false;
        for (std::size_t k = 0; k + 8 < t.size(); k += 9) {
            const glm::vec3 a(t[k], t[k + 1], t[k + 2]), b(t[k + 3], t[k + 4], t[k + 5]), c(t[k + 6], t[k + 7], t[k + 8]);
            const glm::vec3 e1 = b - a, e2 = c - a, p = glm::cross(r.d, e2);
            const float det = glm::dot(e1, p);
            if (std::fabs(det) < 1e-9f) continue;
            const float inv = 1 / det;
            const glm::vec3 tv = r.o - a;
            const float u = glm::dot(tv, p) * inv;
            if (u < 0 || u > 1) continue;
            const glm::vec3 q = glm::cross(tv, e1);
            const float v = glm::dot(r.d, q) * inv;
            if (v < 0 || u + v > 1) continue;
            const float tt = glm::dot(e2, q) * inv;
            if (tt >= 0 && tt <= best) {
                best = tt;
                found = true;
            }
        }
        hits += found;
    }
    rate(st, hits, g);
}

void BM_ArenaRaiosHierarquia(benchmark::State& st) { hierarchy(st, arena().shot_grid, arena_rays()); }
void BM_ArenaRaiosCelulas(benchmark::State& st) { cells(st, arena().shot_grid, arena_rays()); }
void BM_ArenaRaiosVarredura(benchmark::State& st) { linear_scan(st, arena().shot_grid, arena_rays()); }
void BM_CidadeRaiosHierarquia(benchmark::State& st) { hierarchy(st, cidade().shot_grid, cidade_rays()); }
void BM_CidadeRaiosCelulas(benchmark::State& st) { cells(st, cidade().shot_grid, cidade_rays()); }
void BM_CidadeRaiosVarredura(benchmark::State& st) { linear_scan(st, cidade().shot_grid, cidade_rays()); }
void BM_ArenaTirosHierarquia(benchmark::State& st) { hierarchy(st, arena().shot_grid, arena_shots()); }
void BM_ArenaTirosCelulas(benchmark::State& st) { cells(st, arena().shot_grid, arena_shots()); }
BENCHMARK(BM_ArenaRaiosHierarquia);
BENCHMARK(BM_ArenaRaiosCelulas);
BENCHMARK(BM_ArenaRaiosVarredura);
BENCHMARK(BM_ArenaTirosHierarquia);
BENCHMARK(BM_ArenaTirosCelulas);
BENCHMARK(BM_CidadeRaiosHierarquia);
BENCHMARK(BM_CidadeRaiosCelulas);
BENCHMARK(BM_CidadeRaiosVarredura);

// A body running in circles of about 5.6 m, one 60 Hz frame a step, put back at the start
// every 10 s so that every run measures the same path. "m/passo" is the mean distance it
// moved a step (6.695 m/s is 0.11 m): a body stuck against something would show it.
void step_bodies(benchmark::State& st, const physics::CollisionGrid& g, glm::vec3 start) {
    physics::Mover m(start);
    float angle = 0, moved = 0;
    int k = 0;
    for (auto _ : st) {
        if (k == 600) {
            m = physics::Mover(start);
            angle = 0;
            k = 0;
        }
        ++k;
        angle += 0.02f;
        const glm::vec3 before = m.pos;
        m.step(g, {std::cos(angle), 0, std::sin(angle)}, 6.695f, 1.0f / 60, 0.2f);
        moved += glm::length(glm::vec2(m.pos.x - before.x, m.pos.z - before.z));
    }
    benchmark::DoNotOptimize(m.pos);
    st.counters["m/passo"] = moved / static_cast<float>(std::max<benchmark::IterationCount>(st.iterations(), 1));
    st.counters["passos/s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

// Baseline: the same grid answering by its cells alone, as before the hierarchies.
const physics::CollisionGrid& cells_only(const physics::CollisionGrid& g) {
    static std::map<const physics::CollisionGrid*, physics::CollisionGrid> copies;
    auto [it, fresh] = copies.try_emplace(&g, g);
    it->second.cells_only = true;
    return it->second;
}

// Over the low step, past a pane and a crate, into the high step's edge and along it.
constexpr glm::vec3 kArenaStart{2, 0, -16};
// The large map's street between four buildings, over 100,000 triangles.
constexpr glm::vec3 kCidadeStart{0, 0.05f, 0};

void BM_MoverStepArenaHierarquia(benchmark::State& st) { step_bodies(st, arena().walk_grid, kArenaStart); }
void BM_MoverStepArenaCelulas(benchmark::State& st) { step_bodies(st, cells_only(arena().walk_grid), kArenaStart); }
void BM_MoverStepCidadeHierarquia(benchmark::State& st) { step_bodies(st, cidade().walk_grid, kCidadeStart); }
void BM_MoverStepCidadeCelulas(benchmark::State& st) { step_bodies(st, cells_only(cidade().walk_grid), kCidadeStart); }
BENCHMARK(BM_MoverStepArenaHierarquia);
BENCHMARK(BM_MoverStepArenaCelulas);
BENCHMARK(BM_MoverStepCidadeHierarquia);
BENCHMARK(BM_MoverStepCidadeCelulas);

}  // namespace
