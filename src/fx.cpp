/*
 * Collects requests for impacts, bullet smoke and named effects in lists that update empties,
 * returning no particles. weapon_effects looks up the effect set of a weapon, the type that the
 * impact and smoke requests carry. clear_match drops pending requests and resets the state tied to
 * one match.
 */
#include "fx.hpp"

#include <glm/geometric.hpp>

namespace fx {

Effects Effects::create(std::filesystem::path cache_dir) {
    Effects e;
    e.cache_dir = std::move(cache_dir);
    return e;
}

namespace {
constexpr float kShortestSmoke = 0.5f;
}

// Until emitters exist nothing turns the requests into particles: they are dropped each
// frame rather than kept growing.
ParticleLists Effects::update(float /*dt*/, glm::vec3 /*eye*/) {
    impacts.clear();
    smoke.clear();
    spawned.clear();
    return {};
}

// Tries the decimal item number first, then the code with A to Z lower-cased: item 12 with code
// "AB" looks for "12", then "ab". Item 0 and an empty code match nothing.
std::optional<WeaponFx> Effects::weapon_effects(std::uint64_t item, std::string_view code) const {
    if (auto it = weapon_fx.find(std::to_string(item)); item != 0 && it != weapon_fx.end()) return it->second;
    std::string key(code);
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (auto it = weapon_fx.find(key); !key.empty() && it != weapon_fx.end()) return it->second;
    return std::nullopt;
}

void Effects::spawn_impact(glm::vec3 point, glm::vec3 normal, const std::optional<WeaponFx>& set, bool melee,
                           std::uint8_t slot_kind, std::uint32_t surface) {
    if (terrain_effects_off) return;
    impacts.push_back({point, normal, set, melee, slot_kind, surface});
}

void Effects::spawn_bullet_smoke(const WeaponFx& set, glm::vec3 start, glm::vec3 end) {
    // The negated >= also rejects a NaN distance, which a plain < would let through.
    if (bullet_effects_off || !(glm::distance(start, end) >= kShortestSmoke)) return;
    smoke.push_back({set, start, end});
}

void Effects::spawn(std::string name, glm::vec3 pos, glm::vec3 dir, float scale, float duration, bool priority) {
    spawned.push_back({std::move(name), pos, dir, scale, duration, priority});
}

void Effects::prepare(std::string_view /*name*/) {}

// The weapon_fx table, cache_dir and the two off switches are left as they are.
void Effects::clear_match() {
    laser_hit = false;
    laser_point = glm::vec3(0);
    muzzle.reset();
    flash_times.clear();
    sounds.clear();
    shake = {};
    impact_distance.reset();
    impacts.clear();
    smoke.clear();
    spawned.clear();
    last_own_health = 100;
}

}  // namespace fx
