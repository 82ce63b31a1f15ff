// Breakable props at run time and the world ray cast that passes glass and some surfaces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene.hpp"

namespace scene {
namespace {

constexpr float kShotRange = 200;
constexpr float kCollapsedY = -100000;
constexpr std::size_t kMaxPassed = 3;
constexpr int kMaxContinuations = 6;

enum Grade { kShot = 0, kWalk = 1, kHit = 2 };

// A triangle no ray reaches and no mover's box selects: it stays filed in its cells.
void collapse(CollisionGrid& g, const GridRange& r) {
    // Ranges count floats: 9 a triangle, 6 a box, so the triangle at 18 has its box at 18 / 9 * 6
    // = 12. The arrays keep their length, so other ranges stay valid.
    auto& tris = grid_triangles(g);
    auto& boxes = grid_boxes(g);
    const std::uint64_t end = std::min<std::uint64_t>(r.second, tris.size());
    for (std::uint64_t t = r.first; t + 9 <= end; t += 9) {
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
}

// Appends triangles and remembers where they landed and what they held.
Placed place(CollisionGrid& g, std::span<const float> triangles) {
    // Only the range is filled in; the saved corners and boxes stay empty until remember() copies
    // them at the first hide. A tail shorter than 9 floats is left out.
    Placed p;
    p.range.first = grid_triangles(g).size();
    for (std::size_t t = 0; t + 9 <= triangles.size(); t += 9)
        add_grid_triangle(g, {triangles[t], triangles[t + 1], triangles[t + 2]},
                          {triangles[t + 3], triangles[t + 4], triangles[t + 5]},
                          {triangles[t + 6], triangles[t + 7], triangles[t + 8]});
    p.range.second = grid_triangles(g).size();
    return p;
}

// The values currently at a range, taken before it is collapsed for the first time.
void remember(const CollisionGrid& g, Placed& p) {
    if (!p.triangles.empty() || p.range.first == p.range.second) return;
    const auto& tris = grid_triangles(g);
    const auto& boxes = grid_boxes(g);
    const std::uint64_t end = std::min<std::uint64_t>(p.range.second, tris.size());
    if (p.range.first >= end) return;
    p.triangles.assign(tris.begin() + static_cast<std::ptrdiff_t>(p.range.first),
                       tris.begin() + static_cast<std::ptrdiff_t>(end));
    const std::uint64_t b0 = p.range.first / 9 * 6, b1 = std::min<std::uint64_t>(end / 9 * 6, boxes.size());
    if (b0 < b1)
        p.boxes.assign(boxes.begin() + static_cast<std::ptrdiff_t>(b0), boxes.begin() + static_cast<std::ptrdiff_t>(b1));
}

void restore(CollisionGrid& g, const Placed& p) {
    auto& tris = grid_triangles(g);
    auto& boxes = grid_boxes(g);
    // Writing the corners back is enough because collapse() left the triangle filed in its cells.
    // A snapshot that does not fit whole is not copied.
    if (p.range.first + p.triangles.size() <= tris.size())
        std::copy(p.triangles.begin(), p.triangles.end(), tris.begin() + static_cast<std::ptrdiff_t>(p.range.first));
    const std::uint64_t b0 = p.range.first / 9 * 6;
    if (b0 + p.boxes.size() <= boxes.size())
        std::copy(p.boxes.begin(), p.boxes.end(), boxes.begin() + static_cast<std::ptrdiff_t>(b0));
}

bool contains(const std::optional<GridRange>& r, std::uint64_t t) { return r && t >= r->first && t < r->second; }

// The first breakable whose current shot triangles hold `t`.
std::optional<std::size_t> breakable_of(const std::vector<Breakable>& bs, std::uint64_t t) {
    for (std::size_t i = 0; i < bs.size(); ++i)
        if (contains(bs[i].shot_range, t)) return i;
    return std::nullopt;
}

// Terrain 34 stops the ray and 35 lets it on; 11 does so only on a cv3 map.
bool passes_surface(int terrain, bool cv3) { return terrain == 17 || terrain == 31 || terrain > 34 || (terrain == 11 && cv3); }

}  // namespace

// `total` is the damage so far, not an increment, and NaN counts as full damage. Stages are
// entered while their `r` is at least the health fraction left. With health 100, stage 0 and later
// `r` of 0.5 and 0.2, a total of 60 leaves 0.4 and returns {1}; 90 leaves 0.1 and returns {1, 2},
// but only stage 2 is placed. A smaller total never brings a stage back.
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

// Saves and collapses the old stage's triangles, then rewrites the new stage's if they were placed
// before, else appends them. Going 0, 1, 0 appends stage 1 once and restores stage 0 in its first
// place, so repeated changes do not grow the grids.
void Scene::set_breakable_stage(std::size_t i, std::uint32_t n) {
    if (i >= breakables.size() || n >= breakables[i].stages.size()) return;
    Breakable& b = breakables[i];
    if (b.placed.size() < b.stages.size()) b.placed.resize(b.stages.size());
    // Index 0 is shot, 1 walk, 2 hit, here, in `lists` and in each stage's `placed` slots.
    CollisionGrid* grids[3] = {&shot_grid, &walk_grid, hit_grid ? &*hit_grid : nullptr};
    std::optional<GridRange>* ranges[3] = {&b.shot_range, &b.walk_range, &b.hit_range};

    // Hide what is shown now. A range placed while loading is adopted as the current
    // stage's placement so that coming back to it rewrites it instead of appending.
    for (int g = 0; g < 3; ++g) {
        if (!*ranges[g] || !grids[g]) {
            ranges[g]->reset();
            continue;
        }
        auto& slot = b.placed[b.stage][static_cast<std::size_t>(g)];
        if (!slot || slot->range != **ranges[g]) slot = Placed{**ranges[g], {}, {}};
        // Must precede collapse(), which overwrites the values being saved.
        remember(*grids[g], *slot);
        collapse(*grids[g], **ranges[g]);
        ranges[g]->reset();
    }
    // Changed only now: the loop above files the hidden ranges under the old stage.
    b.stage = n;

    // Each grid gets the new stage's triangles on its own: a stage whose drawn part is
    // only light volumes still keeps its walking and hit triangles.
    const BreakStage& s = b.stages[n];
    const std::vector<float>* lists[3] = {&s.solid_triangles, &s.walk_triangles, &s.collision_triangles};
    for (int g = 0; g < 3; ++g) {
        if (!grids[g] || lists[g]->empty()) continue;
        auto& slot = b.placed[n][static_cast<std::size_t>(g)];
        if (slot)
            restore(*grids[g], *slot);
        else
            slot = place(*grids[g], *lists[g]);
        *ranges[g] = slot->range;
    }
}

void Scene::reset_breakables() {
    for (std::size_t i = 0; i < breakables.size(); ++i) {
        breakables[i].damage = 0;
        if (breakables[i].stage != 0) set_breakable_stage(i, 0);
    }
}

SceneRayHit Scene::raycast(Vec3 o, Vec3 v) {
    SceneRayHit out;
    RayHit h = grid_raycast(shot_grid, o, v, kShotRange);
    if (!h.hit) return out;
    float total = h.distance;
    int continuations = 0;
    while (true) {
        // With three surfaces recorded, the next hit is final whatever it is made of.
        if (out.passed.size() >= kMaxPassed) break;
        const auto owner = breakable_of(breakables, h.triangle);
        if (owner) {
            if (!breakables[*owner].glass) break;
        } else {
            if (terrain_grids.empty()) break;
            int terrain = 1;
            float nearest = 0;
            bool found = false;
            for (auto& tg : terrain_grids) {
                RayHit th = grid_raycast(tg.grid, o, v, total + 0.5f);
                if (th.hit && (!found || th.distance < nearest)) {
                    found = true;
                    nearest = th.distance;
                    terrain = tg.terrain;
                }
            }
            if (!passes_surface(terrain, cv3_map)) break;
        }
        bool record = true;
        if (!out.passed.empty()) {
            const PassHit& last = out.passed.back();
            const auto a = breakable_of(breakables, h.triangle), b = breakable_of(breakables, last.triangle);
            // Close faces count as one pass: with the last record at 10.0, a hit at 10.1 is under
            // 0.15 further on and is not recorded, though the ray still goes on.
            if ((a && b && *a == *b) || total - last.distance < 0.15f) record = false;
        }
        if (record) out.passed.push_back({h.triangle, total, h.point, h.normal});

        // Restarts just past the surface so the same triangle is not hit again: from 10 the next
        // cast begins at 10.02 with 189.98 left, and a hit 5 further on gives a total of 15.02.
        const float u = total + 0.02f;
        const Vec3 from{o[0] + v[0] * u, o[1] + v[1] * u, o[2] + v[2] * u};
        RayHit next = grid_raycast(shot_grid, from, v, kShotRange - u);
        if (!next.hit) return out;
        h = next;
        total = u + next.distance;
        // Unrecorded hits do not fill `passed`, so this count bounds the loop too; the hit found
        // by the sixth continuation is returned as the final one.
        if (++continuations >= kMaxContinuations) break;
    }
    // A continued cast measures from its own restart point; the caller gets the distance from `o`.
    h.distance = total;
    out.hit = h;
    return out;
}

}  // namespace scene
