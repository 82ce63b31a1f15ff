// The battle royale's flight: riding the plane, the free fall, the parachute and the landing.
#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "modos/royale.hpp"

namespace royale {
namespace {

using online::RoyalePhase;

constexpr float kSeatBelow = 3;
constexpr float kFallSpeed = 16, kFallSink = 22;
constexpr float kChuteSpeed = 6, kChuteSink = 6.5f;
constexpr float kAutoChute = 40;
constexpr float kLandMargin = 0.05f;
constexpr float kProbePeriod = 0.15f;
constexpr float kProbeAbove = 2, kProbeLength = 900;
constexpr float kCeilingAboveLoot = 45;
constexpr float kRecastBelow = 0.1f;
constexpr int kMaxCasts = 8;
constexpr float kRescueBelowLine = 40, kRescueAboveLoot = 60;
// The rider's view: this far behind the plane's centre and this far above it (the plane is
// drawn 34 across), never more than this far below it.
constexpr float kChaseBack = 42, kChaseUp = 6, kChaseBelowAtMost = 10;
// A rider's frames reach the others a little late, the plane moving on meanwhile (10 m/s or
// so): this near the seat counts as in it.
constexpr float kRiderReach = 6;

lib::Json typed(const char* t) {
    lib::Json m = lib::Json::object();
    m["t"] = t;
    return m;
}

// The loot item nearest on x and z; among equals the first found.
const online::LootEntry* nearest_loot(const RoyaleState& st, float x, float z) {
    const online::LootEntry* best = nullptr;
    float best_d = std::numeric_limits<float>::infinity();
    for (const auto& [id, e] : st.loot) {
        const float dx = e.p[0] - x, dz = e.p[2] - z;
        const float d = dx * dx + dz * dz;
        if (!best || d < best_d) {
            best = &e;
            best_d = d;
        }
    }
    return best;
}

}  // namespace

bool update_flight(RoyaleState& st, Vec3& pos, std::array<float, 2> dir, float dt, float now, bool jump, bool use,
                   const GroundProbe& probe) {
    if (st.phase == RoyalePhase::Fora) return false;
    if (st.phase == RoyalePhase::Aviao) {
        const float e = now - st.start;
        if (st.plane) {
            const online::Plane& p = *st.plane;
            float u = std::max(e, 0.0f) / p.dur;
            u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
            for (int i = 0; i < 3; ++i) pos[i] = p.a[i] + (p.b[i] - p.a[i]) * u;
            pos[1] -= kSeatBelow;
        }
        if (jump && e >= 0) {
            st.phase = RoyalePhase::Queda;
            st.ground.reset();
            st.next_probe = 0;
            st.outbox.push_back(typed("brjump"));
        }
        return true;
    }
    if (st.phase == RoyalePhase::Queda && (jump || use)) st.phase = RoyalePhase::Para;
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    if (len > 1) {
        dir[0] /= len;
        dir[1] /= len;
    }
    const bool chute = st.phase == RoyalePhase::Para;
    const float speed = chute ? kChuteSpeed : kFallSpeed, sink = chute ? kChuteSink : kFallSink;
    pos[0] += dt * speed * dir[0];
    pos[2] += dt * speed * dir[1];
    pos[1] -= dt * sink;
    if (now > st.next_probe) {
        st.next_probe = now + kProbePeriod;
        if (probe)
            if (auto h = probe(pos)) st.ground = *h;
    }
    if (st.ground) {
        const float h = *st.ground;
        if (st.phase != RoyalePhase::Para && pos[1] - h < kAutoChute) st.phase = RoyalePhase::Para;
        if (pos[1] <= h + kLandMargin) {
            pos[1] = h + kLandMargin;
            st.phase = RoyalePhase::Fora;
            st.outbox.push_back(typed("brland"));
        }
    } else if (st.plane && pos[1] < st.plane->a[1] - kRescueBelowLine && !st.loot.empty()) {
        // Nothing found under the player (a hole in the map): down again above the loot.
        const online::LootEntry* near = nearest_loot(st, pos[0], pos[2]);
        pos = {near->p[0], near->p[1] + kRescueAboveLoot, near->p[2]};
    }
    return true;
}

std::optional<Vec3> plane_view_eye(const RoyaleState& st, Vec3 own, Vec3 forward) {
    if (st.phase != RoyalePhase::Aviao || !st.plane) return std::nullopt;
    const glm::vec3 centre(own[0], own[1] + kSeatBelow, own[2]);
    glm::vec3 f(forward[0], forward[1], forward[2]);
    const float n = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    f = n > 1e-6f && std::isfinite(n) ? f / n : glm::vec3(0, 0, -1);
    glm::vec3 eye = centre - kChaseBack * f + glm::vec3(0, kChaseUp, 0);
    eye.y = std::max(eye.y, centre.y - kChaseBelowAtMost);
    return Vec3{eye.x, eye.y, eye.z};
}

bool riding_plane(const RoyaleState& st, float t, Vec3 feet) {
    if (!st.plane) return false;
    const online::Plane& p = *st.plane;
    // Before the flight (or while the match waits) the seat is over the line's start; after
    // it, over its end.
    float u = std::isfinite(st.start) && t > st.start ? (t - st.start) / p.dur : 0.0f;
    u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
    float d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const float seat = p.a[i] + (p.b[i] - p.a[i]) * u - (i == 1 ? kSeatBelow : 0.0f);
        d2 += (feet[i] - seat) * (feet[i] - seat);
    }
    return d2 < kRiderReach * kRiderReach;
}

std::optional<float> probe_ground(const RoyaleState& st, Vec3 point, const physics::CollisionGrid& grid) {
    const glm::vec3 down(0, -1, 0);
    glm::vec3 from(point[0], point[1] + kProbeAbove, point[2]);
    if (st.loot.empty()) {
        const auto hit = grid.raycast(from, down, kProbeLength);
        return hit ? std::optional<float>(hit->point.y) : std::nullopt;
    }
    // Roofs far above the loot (the plane's height, a tall hull) are passed through.
    const float ceiling = nearest_loot(st, point[0], point[2])->p[1] + kCeilingAboveLoot;
    for (int cast = 0; cast < kMaxCasts; ++cast) {
        const auto hit = grid.raycast(from, down, kProbeLength);
        if (!hit) return std::nullopt;
        if (hit->point.y <= ceiling) return hit->point.y;
        from = glm::vec3(point[0], hit->point.y - kRecastBelow, point[2]);
    }
    return std::nullopt;
}

}  // namespace royale
