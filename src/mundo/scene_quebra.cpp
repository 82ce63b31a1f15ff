// Breakable props at run time and the world ray cast that passes glass and some surfaces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

#include "mundo/scene.hpp"

namespace scene {
namespace {

constexpr float kShotRange = 200;
constexpr float kCollapsedY = -100000;
constexpr std::size_t kMaxPassed = 3;
constexpr int kMaxContinuations = 6;

// A triangle no ray reaches and no mover's box selects: it stays filed in its cells.
void collapse(physics::CollisionGrid& g, const GridRange& r) {
    auto& tris = g.triangles;
    auto& boxes = g.boxes;
    const std::uint64_t end = std::min<std::uint64_t>(r.end, tris.size());
    for (std::uint64_t t = r.start; t + 9 <= end; t += 9) {
        for (int c = 0; c < 3; ++c) {
            tris[t + 3 * c] = 0;
            tris[t + 3 * c + 1] = kCollapsedY;
            tris[t + 3 * c + 2] = 0;
        }
        const std::uint64_t b = t / 9 * 6;
        if (b + 6 <= boxes.size()) {
            const float collapsed[6] = {0, kCollapsedY, 0, 0, kCollapsedY, 0};
            std::memcpy(&boxes[b], collapsed, sizeof collapsed);
        }
    }
    g.rewrote(r.start, end);  // it stops blocking now, not at the next rebuild
}

// Appends triangles and remembers where they landed and what they held.
Placed place(physics::CollisionGrid& g, const std::vector<Triangle>& triangles) {
    Placed p;
    p.range.start = g.triangles.size();
    for (const auto& t : triangles) g.add_triangle(t.a, t.b, t.c);
    p.range.end = g.triangles.size();
    return p;
}

// The values currently at a range, taken before it is collapsed for the first time.
void remember(const physics::CollisionGrid& g, Placed& p) {
    if (!p.triangles.empty() || p.range.start == p.range.end) return;
    const auto& tris = g.triangles;
    const auto& boxes = g.boxes;
    const std::uint64_t end = std::min<std::uint64_t>(p.range.end, tris.size());
    if (p.range.start >= end) return;
    p.triangles.assign(tris.begin() + static_cast<std::ptrdiff_t>(p.range.start),
                       tris.begin() + static_cast<std::ptrdiff_t>(end));
    const std::uint64_t b0 = p.range.start / 9 * 6, b1 = std::min<std::uint64_t>(end / 9 * 6, boxes.size());
    if (b0 < b1)
        p.boxes.assign(boxes.begin() + static_cast<std::ptrdiff_t>(b0),
                       boxes.begin() + static_cast<std::ptrdiff_t>(b1));
}

void restore(physics::CollisionGrid& g, const Placed& p) {
    auto& tris = g.triangles;
    auto& boxes = g.boxes;
    if (p.range.start + p.triangles.size() <= tris.size())
        std::copy(p.triangles.begin(), p.triangles.end(), tris.begin() + static_cast<std::ptrdiff_t>(p.range.start));
    const std::uint64_t b0 = p.range.start / 9 * 6;
    if (b0 + p.boxes.size() <= boxes.size())
        std::copy(p.boxes.begin(), p.boxes.end(), boxes.begin() + static_cast<std::ptrdiff_t>(b0));
    g.rewrote(p.range.start, p.range.start + p.triangles.size());
}

bool contains(const std::optional<GridRange>& r, std::uint64_t t) { return r && t >= r->start && t < r->end; }

// The first breakable whose current shot triangles hold `t`.
std::optional<std::size_t> breakable_of(const std::vector<Breakable>& bs, std::uint64_t t) {
    for (std::size_t i = 0; i < bs.size(); ++i)
        if (contains(bs[i].shot_range, t)) return i;
    return std::nullopt;
}

bool passes_surface(int terrain, bool cv3) {
    return terrain == 17 || terrain == 31 || terrain > 34 || (terrain == 11 && cv3);
}

}  // namespace

std::vector<std::uint32_t> Scene::damage_breakable(std::size_t i, float total) {
    if (i >= breakables.size()) return {};
    Breakable& b = breakables[i];
    b.damage = std::isnan(total) ? b.health : std::min(total, b.health);
    const float ratio = (b.health - b.damage) / b.health;
    std::vector<std::uint32_t> entered;
    for (std::uint32_t k = b.stage + 1; k < b.stages.size() && b.stages[k].r >= ratio; ++k) entered.push_back(k);
    if (!entered.empty()) set_breakable_stage(i, entered.back());
    return entered;
}

void Scene::set_breakable_stage(std::size_t i, std::uint32_t n) {
    if (i >= breakables.size() || n >= breakables[i].stages.size()) return;
    Breakable& b = breakables[i];
    if (b.placed.size() < b.stages.size()) b.placed.resize(b.stages.size());
    physics::CollisionGrid* grids[3] = {&shot_grid, &walk_grid, hit_grid ? &*hit_grid : nullptr};
    std::optional<GridRange>* ranges[3] = {&b.shot_range, &b.walk_range, &b.hit_range};

    // Hide what is shown now. A range placed while loading is adopted as the current
    // stage's placement so that coming back to it rewrites it instead of appending.
    for (int g = 0; g < 3; ++g) {
        if (!*ranges[g] || !grids[g]) {
            ranges[g]->reset();
            continue;
        }
        auto& slot = b.placed[b.stage][static_cast<std::size_t>(g)];
        if (!slot || slot->range.start != (*ranges[g])->start || slot->range.end != (*ranges[g])->end)
            slot = Placed{**ranges[g], {}, {}};
        remember(*grids[g], *slot);
        collapse(*grids[g], **ranges[g]);
        ranges[g]->reset();
    }
    b.stage = n;

    // Each grid gets the new stage's triangles on its own: a stage whose drawn part is
    // only light volumes still keeps its walking and hit triangles.
    const BreakStage& s = b.stages[n];
    const std::vector<Triangle>* lists[3] = {&s.solid_triangles, &s.walk_triangles, &s.collision_triangles};
    for (int g = 0; g < 3; ++g) {
        if (!grids[g]) continue;
        auto& slot = b.placed[n][static_cast<std::size_t>(g)];
        if (slot)
            restore(*grids[g], *slot);
        else if (!lists[g]->empty())
            slot = place(*grids[g], *lists[g]);
        else
            continue;
        *ranges[g] = slot->range;
    }
}

void Scene::reset_breakables() {
    for (std::size_t i = 0; i < breakables.size(); ++i) {
        breakables[i].damage = 0;
        if (breakables[i].stage != 0) set_breakable_stage(i, 0);
    }
}

std::optional<std::size_t> Scene::breakable_at(std::uint64_t triangle) const {
    return breakable_of(breakables, triangle);
}

SceneRayHit Scene::raycast(glm::vec3 o, glm::vec3 v) const {
    SceneRayHit out;
    auto first = shot_grid.raycast(o, v, kShotRange);
    if (!first) return out;
    physics::RayHit h = *first;
    float total = h.distance;
    float start = 0;  // where the cast that found h began, along the ray
    int continuations = 0;
    while (true) {
        if (out.passed.size() >= kMaxPassed) break;
        if (const auto owner = breakable_of(breakables, h.triangle)) {
            if (!breakables[*owner].glass) break;
        } else {
            if (terrain_grids.empty()) break;
            int terrain = 1;
            std::optional<float> nearest;
            // From where the current cast began: from the origin, every later surface
            // would read as the first one passed, and a wall behind a bush would let shots by.
            const glm::vec3 from = o + v * start;
            for (const auto& tg : terrain_grids) {
                auto th = tg.grid.raycast(from, v, total - start + 0.5f);
                if (th && (!nearest || th->distance < *nearest)) {
                    nearest = th->distance;
                    terrain = tg.terrain;
                }
            }
            if (!passes_surface(terrain, cv3_map)) break;
        }
        bool record = true;
        if (!out.passed.empty()) {
            const PassHit& last = out.passed.back();
            const auto a = breakable_of(breakables, h.triangle), b = breakable_of(breakables, last.triangle);
            if ((a && b && *a == *b) || total - last.distance < 0.15f) record = false;
        }
        if (record) out.passed.push_back({h.triangle, total, h.point, h.normal});

        const float u = total + 0.02f;
        auto next = shot_grid.raycast(o + v * u, v, kShotRange - u);
        if (!next) return out;
        h = *next;
        total = u + next->distance;
        start = u;
        if (++continuations >= kMaxContinuations) break;
    }
    h.distance = total;
    out.hit = h;
    return out;
}

}  // namespace scene
