// Where bodies stand in a training match: the spots around a spawn point, the spot a bot or
// the player enters at, and bodies kept from passing through each other.
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/geometric.hpp>

#include "mundo/bots.hpp"

namespace bots {
namespace {

constexpr std::array<float, 2> kRings{1.5f, 3.0f};
constexpr int kRingSpots = 8;
constexpr float kFloorStep = 0.5f;      // a spot's floor lies within this of the point's height
constexpr float kProbeTop = 1.2f;       // the floor probe starts this far above the point
constexpr float kReach = 0.5f;          // no wall within this of a spot, at knee and chest
constexpr float kKnee = 0.5f, kChest = 1.2f;
constexpr float kBodyHeight = 1.8f;     // feet further apart than this do not meet

float flat_distance(glm::vec3 a, glm::vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The distance from `p` to the nearest of `others` (infinity without any).
float nearest(glm::vec3 p, std::span<const glm::vec3> others) {
    float d = std::numeric_limits<float>::infinity();
    for (const glm::vec3& o : others) d = std::min(d, glm::distance(p, o));
    return d;
}

glm::vec3 at(const scene::SpawnPoint& s) { return {s.x, s.y, s.z}; }

bool spot_fits(const physics::CollisionGrid& walk, glm::vec3 from, glm::vec3 spot) {
    for (const float h : {kKnee, kChest}) {
        const glm::vec3 a = from + glm::vec3(0, h, 0), b = spot + glm::vec3(0, h, 0);
        const float d = glm::distance(a, b);
        if (d > 0 && walk.blocked(a, (b - a) / d, d + kReach)) return false;
        for (const glm::vec3 dir : {glm::vec3(1, 0, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(0, 0, -1)})
            if (walk.blocked(b, dir, kReach)) return false;
    }
    return true;
}

}  // namespace

std::vector<scene::SpawnPoint> ring_spots(const scene::SpawnPoint& point, const physics::CollisionGrid& walk) {
    std::vector<scene::SpawnPoint> out;
    const glm::vec3 base = at(point);
    for (const float r : kRings)
        for (int i = 0; i < kRingSpots; ++i) {
            const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / kRingSpots;
            glm::vec3 spot(base.x + r * std::sin(a), base.y, base.z + r * std::cos(a));
            const auto floor = walk.raycast(spot + glm::vec3(0, kProbeTop, 0), {0, -1, 0}, kProbeTop + kFloorStep);
            if (!floor || std::abs(floor->point.y - base.y) > kFloorStep) continue;
            spot.y = floor->point.y;
            if (!spot_fits(walk, base, spot)) continue;
            scene::SpawnPoint s = point;
            s.x = spot.x, s.y = spot.y, s.z = spot.z;
            out.push_back(s);
        }
    return out;
}

std::optional<scene::SpawnPoint> spot_away(std::span<const scene::SpawnPoint> spots, std::span<const glm::vec3> bodies,
                                           std::optional<glm::vec3> player, std::uint32_t draw) {
    std::vector<const scene::SpawnPoint*> away;
    for (const scene::SpawnPoint& s : spots)
        if (nearest(at(s), bodies) >= kSpawnClearance && (!player || glm::distance(at(s), *player) >= kSpawnAway))
            away.push_back(&s);
    if (away.empty()) return std::nullopt;
    return *away[draw % away.size()];
}

scene::SpawnPoint spot_crowded(std::span<const scene::SpawnPoint> spots, std::span<const glm::vec3> bodies,
                               std::optional<glm::vec3> player) {
    const scene::SpawnPoint* best = nullptr;
    float best_score = -1;
    bool best_clear = false;
    for (const scene::SpawnPoint& s : spots) {
        const float room = nearest(at(s), bodies);
        const bool clear = room >= kSpawnClearance;
        const float score = clear && player ? glm::distance(at(s), *player) : room;
        if (!best || (clear && !best_clear) || (clear == best_clear && score > best_score))
            best = &s, best_score = score, best_clear = clear;
    }
    return *best;
}

scene::SpawnPoint spot_for_player(std::span<const scene::SpawnPoint> spots, std::span<const glm::vec3> enemies,
                                  std::uint32_t draw) {
    const scene::SpawnPoint* best = nullptr;
    float best_distance = -1;
    bool best_clear = false;
    // Starting the scan at a drawn spot settles ties (no enemy at all) at random.
    for (std::size_t k = 0; k < spots.size(); ++k) {
        const scene::SpawnPoint& s = spots[(k + draw) % spots.size()];
        const float d = nearest(at(s), enemies);
        const bool clear = d >= kSpawnClearance;
        if (!best || (clear && !best_clear) || (clear == best_clear && d > best_distance))
            best = &s, best_distance = d, best_clear = clear;
    }
    return *best;
}

void keep_apart(std::span<physics::Mover* const> bodies, const physics::CollisionGrid& walk) {
    // Can this body move by `step` (ground plane) without the grid stopping it?
    const auto free_to = [&](const physics::Mover& m, glm::vec2 step) {
        const float d = glm::length(step);
        if (!(d > 0)) return true;
        const glm::vec3 dir(step.x / d, 0, step.y / d);
        return !walk.blocked_either(m.pos + glm::vec3(0, kKnee, 0), m.pos + glm::vec3(0, kChest, 0), dir,
                                    d + kBodyGap / 2);
    };
    for (std::size_t i = 0; i < bodies.size(); ++i)
        for (std::size_t j = i + 1; j < bodies.size(); ++j) {
            physics::Mover& a = *bodies[i];
            physics::Mover& b = *bodies[j];
            if (std::abs(a.pos.y - b.pos.y) >= kBodyHeight) continue;
            const float d = flat_distance(a.pos, b.pos);
            if (!(d < kBodyGap)) continue;
            // Two bodies on the same spot part along a fixed line rather than not at all.
            const glm::vec2 n = d > 1e-4f ? glm::vec2(a.pos.x - b.pos.x, a.pos.z - b.pos.z) / d : glm::vec2(1, 0);
            const float overlap = kBodyGap - d;
            const bool a_free = free_to(a, n * overlap), b_free = free_to(b, -n * overlap);
            const float share_a = a_free && b_free ? 0.5f : a_free ? 1.0f : b_free ? 0.0f : 0.5f;
            const glm::vec2 pa = n * overlap * share_a, pb = -n * overlap * (1 - share_a);
            a.pos += glm::vec3(pa.x, 0, pa.y);
            b.pos += glm::vec3(pb.x, 0, pb.y);
        }
}

}  // namespace bots
