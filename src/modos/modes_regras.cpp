// The per-frame rules of domination and kill confirmed: rules text, dog-tag reports, the own
// zone's status; where bots head; respawns near own zones; tags set on the floor.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "modos/modes.hpp"

namespace modes {
namespace {

constexpr float kRulesShown = 6.0f;
constexpr float kTagSearch = 30.0f;           // a bot goes for a tag nearer than this
constexpr int kSpawnTries = 24;
constexpr float kOwnZoneShare = 0.7f;         // draws above it leave the ordinary spawn
constexpr float kSpawnMargin = 6.0f;          // metres beyond the zone's radius
// The probe starts 1.2 above the reference height and reaches 2.8 below it, yet only ground within
// kGroundStep of that height is accepted.
constexpr float kProbeRise = 1.2f, kProbeDepth = 4.0f, kGroundStep = 1.2f;
constexpr float kClearance = 0.7f, kChest = 1.0f;
constexpr float kEnemyGap = 14.0f;
constexpr float kTagRaise = 1.2f, kTagProbe = 4.0f;

float dist3(Vec3 a, Vec3 b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

std::vector<lib::Json> update(online::ModesState& s, float now, std::int32_t own_team,
                              const std::vector<PlayerEntry>& players) {
    std::vector<lib::Json> out;
    // The exchange empties the banner as it reads it, so a text starts its six seconds once
    // instead of on each frame.
    if (auto text = std::exchange(s.rules_banner, std::nullopt)) {
        s.status_text = std::move(*text);
        s.status_until = now + kRulesShown;
    }

    for (auto& [id, tag] : s.tags) {
        // A tag reported recently waits here. It isn't removed by the report, so if it is still
        // listed after the wait it can be reported again.
        if (tag.retry_at > now) continue;
        for (const PlayerEntry& p : players) {
            if (p.dead) continue;
            const float dx = p.pos[0] - tag.x, dz = p.pos[2] - tag.z;
            // Horizontal reach is compared squared, which saves the root; height has its own
            // limit, so a player on the floor above doesn't take the tag.
            if (!(dx * dx + dz * dz < kTagReach2) || !(std::abs(p.pos[1] - tag.y) < kTagRise)) continue;
            out.push_back(lib::Json{{"t", "ktake"}, {"id", id}, {"by", p.id}});
            tag.retry_at = now + kTagRetry;
            // The first living player in list order who is in reach gets the report, so a tag
            // yields at most one message per call.
            break;
        }
    }

    // Cleared before the early returns below, so the status disappears as soon as the player dies
    // or leaves the zone.
    s.zone_status.reset();
    if (players.empty() || players.front().dead || s.zones.empty()) return out;
    const Vec3 me = players.front().pos;
    // Zones are upright cylinders with the border included; where two overlap, the first in the
    // list counts.
    const auto inside = std::ranges::find_if(s.zones, [&](const online::DomZone& z) {
        const float dx = me[0] - z.x, dz = me[2] - z.z;
        return dx * dx + dz * dz <= z.r * z.r && std::abs(me[1] - z.y) <= z.h;
    });
    if (inside == s.zones.end()) return out;
    const online::DomZone& z = *inside;
    // The own team's end of the progress scale: -1 for team 0, otherwise 1.
    const float t = own_team == 0 ? -1.0f : 1.0f;
    const std::int64_t enemy = 1 - static_cast<std::int64_t>(own_team);
    std::string text;
    float fraction = 0;
    bool contested = false, capturing = false;
    // A dispute is tested before ownership, so it hides the capture bar whoever holds the zone.
    if (z.contested) {
        text = fmt::format("ZONA {} EM DISPUTA", z.name);
        contested = true;
    } else if (z.owner == enemy) {
        text = fmt::format("CAPTURANDO {}", z.name);
        // Maps the way from the enemy's end to the own end onto 0 to 1: for team 0 at progress
        // 0.5, (0.5 - 1) / -2 = 0.25.
        fraction = (z.progress + t) / (2 * t);
        capturing = true;
    } else if (z.owner == own_team) {
        text = fmt::format("ZONA {} É SUA", z.name);
    } else {
        text = fmt::format("CAPTURANDO {}", z.name);
        // A free zone starts at 0, so team 0 at -0.4 has 0.4. Progress on the enemy's side comes
        // out negative and is clamped to an empty bar below.
        fraction = z.progress / t;
        capturing = true;
    }
    s.zone_status = std::move(text);
    s.zone_contested = contested;
    s.zone_fraction = capturing ? std::clamp(fraction, 0.0f, 1.0f) : -1.0f;
    return out;
}

std::optional<Vec3> bot_goal_point(const online::ModesState& s, std::int32_t team, Vec3 point,
                                   const std::string& name) {
    if (!s.zones.empty()) {
        const online::DomZone* goal = nullptr;
        float best = 0;
        for (const online::DomZone& z : s.zones) {
            // An own zone under dispute remains a candidate, so bots also come to defend it.
            if (z.owner == team && !z.contested) continue;
            const float d = dist3({z.x, z.y, z.z}, point);
            if (!goal || d < best) {
                goal = &z;
                best = d;
            }
        }
        if (!goal) {
            // With everything held, the last byte of the name spreads bots over the zones: "bot7"
            // ends in 55, which with three zones picks index 1. The unsigned cast keeps bytes
            // above 127 from becoming huge indexes.
            std::size_t index = name.empty() ? 0 : static_cast<unsigned char>(name.back());
            if (index >= s.zones.size()) index %= s.zones.size();
            goal = &s.zones[index];
        }
        // The hash depends only on the name, so a bot keeps the same offset from call to call
        // instead of changing course. Unsigned overflow simply wraps.
        std::uint32_t h = 7;
        for (const char c : name) h = h * 31 + static_cast<unsigned char>(c);
        // Each offset lies between -0.5 and 0.499 of the radius, so even the corner, about 0.71 of
        // it, stays inside the zone. A remainder of 250 with radius 4 shifts the goal by -1.
        const float jx = static_cast<float>(h % 1000) / 1000 - 0.5f;
        const float jz = static_cast<float>((h >> 10) % 1000) / 1000 - 0.5f;
        return Vec3{goal->x + jx * goal->r, goal->y, goal->z + jz * goal->r};
    }
    std::optional<Vec3> near;
    // Starting at the search limit makes the comparison reject tags at 30 or farther, leaving the
    // result empty.
    float best = kTagSearch;
    for (const auto& [id, tag] : s.tags) {
        const Vec3 at{tag.x, tag.y, tag.z};
        const float d = dist3(at, point);
        if (d < best) {
            best = d;
            near = at;
        }
    }
    return near;
}

// The state must not be zero, since xorshift would then return zero forever. From 1 the next state
// is 270369, which gives 0.0369; the result never reaches 1.
float SpawnRandom::draw() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x % 10000) / 10000.0f;
}

std::optional<std::array<float, 4>> zone_spawn_point(const online::ModesState& s, std::int32_t team,
                                                     float reference_height, const std::vector<Vec3>& enemies,
                                                     const physics::CollisionGrid& grid, SpawnRandom& random) {
    std::vector<const online::DomZone*> owned;
    for (const online::DomZone& z : s.zones)
        if (z.owner == team) owned.push_back(&z);
    // Returns before drawing, so a team without zones leaves the random sequence untouched.
    if (owned.empty()) return std::nullopt;
    if (random.draw() > kOwnZoneShare) return std::nullopt;
    const float y0 = std::isfinite(reference_height) ? reference_height : owned.front()->y;
    const std::size_t n = owned.size();
    const glm::vec3 down(0, -1, 0);
    for (int attempt = 0; attempt < kSpawnTries; ++attempt) {
        // The remainder keeps the index valid even if the product were rounded up to n.
        const online::DomZone& z = *owned[static_cast<std::size_t>(std::floor(random.draw() * static_cast<float>(n))) % n];
        const float angle = random.draw() * 2 * std::numbers::pi_v<float>;
        // The spot lies from 6 to just under 8 beyond the zone's edge.
        const float distance = 2 * random.draw() + z.r + kSpawnMargin;
        const float cx = z.x + distance * std::cos(angle), cz = z.z + distance * std::sin(angle);

        const auto floor = grid.raycast({cx, y0 + kProbeRise, cz}, down, kProbeDepth);
        if (!floor) continue;
        // The hit distance counts from the raised start: a hit at 1.5 puts the ground 0.3 below
        // y0, within the allowed step.
        const float ground = y0 + kProbeRise - floor->distance;
        if (std::abs(ground - y0) > kGroundStep) continue;
        const glm::vec3 chest(cx, ground + kChest, cz);
        bool walled = false;
        // Eight level rays, 45 degrees apart, reject a spot with a wall within 0.7 at chest
        // height.
        for (int k = 0; k < 8 && !walled; ++k) {
            const float a = static_cast<float>(k) * std::numbers::pi_v<float> / 4;
            walled = grid.raycast(chest, {std::cos(a), 0, std::sin(a)}, kClearance).has_value();
        }
        if (walled) continue;
        const glm::vec3 centre(z.x, ground + kChest, z.z);
        const float across = std::hypot(cx - z.x, cz - z.z);
        // Both ends are at the same height, so `across` is the full length of the difference and
        // dividing by it gives a unit direction. A hit means a wall stands between zone and spot;
        // the minimum avoids dividing by nearly zero.
        if (across > 0.1f && grid.raycast(centre, (chest - centre) / across, across)) continue;
        const Vec3 spot{cx, ground, cz};
        if (std::ranges::any_of(enemies, [&](const Vec3& e) { return dist3(e, spot) < kEnemyGap; })) continue;
        // The yaw is taken from the vector from zone to spot, x before z: a spot straight along +x
        // gives half of pi.
        return std::array<float, 4>{cx, ground, cz, std::atan2(cx - z.x, cz - z.z)};
    }
    return std::nullopt;
}

void ground_tags(online::ModesState& s, const physics::CollisionGrid& grid) {
    std::size_t probes = 0;
    for (auto& [id, tag] : s.tags) {
        if (tag.grounded) continue;
        // Copied before the height changes, because the cache is keyed by the exact position where
        // the tag was dropped.
        const std::array<float, 3> dropped{tag.x, tag.y, tag.z};
        if (const auto known = s.ground_at.find(dropped); known != s.ground_at.end()) {
            tag.y = known->second;
            tag.grounded = true;
            continue;
        }
        // A flood of tags is set down a few a frame; the others wait where they were dropped.
        if (probes >= online::kProbesPerFrame) continue;
        ++probes;
        // Set before the ray is cast, so a miss also counts as the tag's one try.
        tag.grounded = true;
        if (const auto hit = grid.raycast({tag.x, tag.y + kTagRaise, tag.z}, {0, -1, 0}, kTagProbe))
            tag.y = tag.y + kTagRaise - hit->distance;
        // A full cache is emptied as a whole. Tags already set down keep their height; only later
        // drops at those spots need a new ray.
        if (s.ground_at.size() >= online::kMaxGroundCache) s.ground_at.clear();
        // A miss is stored too, with the unchanged height, so that spot costs no second ray while
        // the entry lasts.
        s.ground_at.emplace(dropped, tag.y);
    }
}

}  // namespace modes
