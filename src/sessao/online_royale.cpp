// The battle royale's record: the zone at a given time, the plane's pose, the notices and the
// pick-up requests.
#include "sessao/online_royale.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

namespace online {

// The walk looks for the first circle whose slide has not finished; phases[0] serves as the ring
// the first slide leaves from. With radius 100 shrinking to 50 between 60 and 90, t=75 gives
// u=0.5, radius 75 and 15 s left.
std::optional<Z> RoyaleState::zone_at(float t) const {
    if (phases.empty()) return std::nullopt;
    for (std::size_t i = 1; i < phases.size(); ++i) {
        const ZonePhase& prev = phases[i - 1];
        const ZonePhase& ph = phases[i];
        Z z;
        z.nx = std::array<float, 3>{ph.x, ph.z, ph.radius};
        z.fase = static_cast<std::uint32_t>(i);
        if (ph.move_start > t) {
            z.c = {prev.x, prev.z};
            z.r = prev.radius;
            z.dmg = prev.damage;
            z.left = ph.move_start - t;
            return z;
        }
        if (t < ph.move_end) {
            // The two tests put t from move_start up to but not including move_end, so the divisor
            // is above zero and u stays under 1.
            const float u = (t - ph.move_start) / (ph.move_end - ph.move_start);
            z.c = {prev.x + (ph.x - prev.x) * u, prev.z + (ph.z - prev.z) * u};
            z.r = prev.radius + (ph.radius - prev.radius) * u;
            z.dmg = ph.damage;
            z.left = ph.move_end - t;
            z.mov = true;
            return z;
        }
    }
    const ZonePhase& last = phases.back();
    Z z;
    z.c = {last.x, last.z};
    z.r = last.radius;
    // The damage keeps growing past the last circle, a point every 10 s, up to 25.
    const float extra = std::floor((t - last.move_end) / 10.0f);
    // Two infinite times subtract to NaN, which would spoil the sum, so it counts as no growth.
    // From damage 10, 35 s past the end adds 3 and gives 13.
    z.dmg = std::min(25.0f, last.damage + (std::isnan(extra) ? 0.0f : extra));
    z.fase = static_cast<std::uint32_t>(phases.size());
    return z;
}

std::optional<Z> RoyaleState::zone_now(float t) const {
    if (!std::isfinite(start)) return std::nullopt;
    // Zone time begins once the flight and the delay are over. With start 10, a 30 s flight and a
    // delay of 60, t=70 is zone time -30: the zone is read at 0 and 30 s are added to its wait.
    const float zt = t - start - (plane ? plane->dur : 0.0f) - zone_delay;
    auto z = zone_at(std::max(zt, 0.0f));
    if (z && zt < 0) z->left += -zt;
    return z;
}

std::optional<PlanePose> RoyaleState::plane_pose(float t) const {
    if (phase == RoyalePhase::Fora || !plane) return std::nullopt;
    const Plane& p = *plane;
    float u = std::max(t - start, 0.0f) / p.dur;
    // A zero flight time makes 0/0 at the start, taken as 0, and infinity afterwards, clamped to
    // 1.
    u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
    PlanePose out;
    for (int i = 0; i < 3; ++i) out.pos[i] = p.a[i] + (p.b[i] - p.a[i]) * u;
    out.pos[1] -= 3;
    // The half turn matches yaw 0 facing -z: a flight towards +z has atan2 0 and comes out as pi.
    out.yaw = std::atan2(p.b[0] - p.a[0], p.b[2] - p.a[2]) + 3.14159265f;
    return out;
}

void RoyaleState::set_note(std::string text, float now) {
    note = std::move(text);
    note_until = now + 4;
}

void RoyaleState::request_pickup(const std::string& id, float now) {
    const auto it = pick_next.find(id);
    if (it != pick_next.end() && now < it->second) return;
    pick_next.insert_or_assign(id, now + kPickupRetry);
    lib::Json m = lib::Json::object();
    m["t"] = "brpick";
    m["id"] = id;
    outbox.push_back(std::move(m));
}

const std::vector<std::string>& RoyaleState::loot_item_ids() {
    static const std::vector<std::string> ids{
        "103059", "103015", "103060", "103094", "103236", "104004", "104010", "104011",
        "104043", "105068", "105072", "105002", "106003", "106005", "202002", "202007",
        "202011", "103036", "103249", "104134", "105030", "104075", "104026", "105144",
        "103037", "104136", "105132", "104794", "104792", "301080", "407001", "508001"};
    return ids;
}

RoyaleState rebuilt_royale(RoyaleState&& old) {
    RoyaleState fresh;
    fresh.outbox = std::move(old.outbox);
    fresh.sounds = std::move(old.sounds);
    // The models and weapon names load once a session, whatever the number of games.
    fresh.models = std::move(old.models);
    return fresh;
}

}  // namespace online
