// The small queries the frame's stages share. They keep no state; the slot ordering is
// stable, so equal keys keep the order the caller gave.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "modos/royale.hpp"

namespace app {
namespace {

// Folds only the letters A to Z, so any other byte, such as those of an accented UTF-8 letter,
// must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
    auto low = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    // The sizes are compared first because std::equal reads as many characters from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return low(static_cast<unsigned char>(x)) == low(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The % operator keeps the sign of value, so a negative remainder is lifted by count: -1 with
// count 5 gives -1, then 4. The count must be above zero; stage_weapon_selection passes at least
// 1.
std::int32_t wrap_index(std::int32_t value, std::int32_t count) {
    const std::int32_t r = value % count;
    return r < 0 ? r + count : r;
}

std::vector<std::uint32_t> selectable_slots(std::span<const weapon::WeaponDef> loadout, std::uint32_t current,
                                            std::optional<std::uint32_t> current_mag,
                                            std::span<const std::pair<std::uint32_t, std::uint32_t>> loadout_ammo) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < loadout.size(); ++i) {
        if (loadout[i].class_name == "throw") {
            // The slot in hand takes its count from current_mag and never from loadout_ammo, which
            // is read by loadout position for the other slots.
            std::optional<std::uint32_t> mag = i == current ? current_mag : std::nullopt;
            if (i != current && i < loadout_ammo.size()) mag = loadout_ammo[i].first;
            // An empty optional does not equal 0, so a throwable whose count is unknown stays
            // selectable; only a known zero drops it.
            if (mag == 0u) continue;
        }
        out.push_back(i);
    }
    return out;
}

void order_slots_by_number(std::vector<std::uint32_t>& slots, std::span<const weapon::WeaponDef> loadout) {
    // An index past the loadout gets 255 and sorts to the end instead of reading out of bounds.
    // Slots 0, 1, 2 of kinds 3, 1, 2 come out as 1, 2, 0.
    auto kind = [&](std::uint32_t i) { return i < loadout.size() ? loadout[i].kind : std::uint8_t{255}; };
    std::ranges::stable_sort(slots, {}, kind);
}

bool is_bow_named(const weapon::WeaponDef& w, std::string_view name) {
    if (!w.model.starts_with("Bow/")) return false;
    // The code matches in any case, while the item number must be its plain decimal text: "07"
    // does not match item 7.
    return ascii_iequals(w.code, name) || name == std::to_string(w.item);
}

const WeaponModelEntry* find_weapon_model(const Match& m, std::string_view weapon) {
    // Without this an entry with an empty name or code would match an empty weapon.
    if (weapon.empty()) return nullptr;
    for (const WeaponModelEntry& e : m.weapon_models)
        if (ascii_iequals(std::get<0>(e), weapon) || ascii_iequals(std::get<1>(e), weapon)) return &e;
    return nullptr;
}

glm::mat4 mat4_mul(const glm::mat4& a, const glm::mat4& b) {
    glm::mat4 out(0);
    // Matrices are column-major: column c of the result is the columns of a weighted by b[c], so
    // the product applies b first, then a.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) out[c] += a[k] * b[c][k];
    return out;
}

std::vector<espectador::SpectatorRow> team_roster(const online::OnlineSession& session, std::int32_t team,
                                                  const world::World& world,
                                                  const espectador::SpectateTarget& spectate, bool obs_hp) {
    const bool royale = session.mode == "royale";
    const auto weapon_name = [&](const std::string& text) -> std::string {
        const std::string name = lib::to_lower(text);
        if (name.empty()) return {};
        if (weapon_name_matches(name, world.primary)) return world.primary.name;
        for (const auto* list : {&world.kit, &world.others})
            for (const world::WeaponEntry& e : *list)
                if (weapon_name_matches(name, e.def)) return e.def.name;
        return {};
    };
    std::vector<espectador::SpectatorRow> rows;
    for (const auto& [id, p] : session.players) {
        // A dead player stays listed even when not visible; a living one must be visible.
        if (p.team != team || !(p.visible || p.dead)) continue;
        espectador::SpectatorRow r;
        r.name = p.name;
        r.weapon = weapon_name(p.weapon_text);
        r.nick_style = {p.nc, p.fx};
        // Kills are clamped at 0 before the cast, since a negative count would wrap to a huge
        // unsigned one. Without a stats entry the row keeps its default.
        if (const auto it = session.stats.find(id); it != session.stats.end())
            r.kills = static_cast<std::uint32_t>(std::max(it->second.first, 0));
        r.hp = p.hp;
        r.team = static_cast<std::uint32_t>(std::max(p.team, 0));
        // Health shows for the session's own team outside royale; obs_hp shows it for whichever
        // team is listed.
        r.show_hp = (p.team == session.team && !royale) || obs_hp;
        r.dead = p.dead;
        r.is_target = spectate.target && *spectate.target == id;
        rows.push_back(std::move(r));
    }
    return rows;
}

std::optional<fx::WeaponFx> keep_fire_effect(std::optional<fx::WeaponFx> entry, const weapon::WeaponDef& weapon) {
    if (!entry || entry->fireEffect.empty() || weapon.melee || weapon.class_name == "throw") return std::nullopt;
    return entry;
}

std::vector<std::string> missing_weapon_names(const std::map<std::string, online::RemotePlayer>& players,
                                              const std::map<std::string, std::string, std::less<>>& assets) {
    std::vector<std::string> out;
    // The lookup uses the lowercased text but the result keeps the player's own spelling, and two
    // players with the same missing weapon list it twice.
    for (const auto& [id, p] : players)
        if (!p.weapon_text.empty() && !assets.contains(lib::to_lower(p.weapon_text))) out.push_back(p.weapon_text);
    return out;
}

void play_due_sounds(std::vector<online::QueuedSound>& list, float now, audio::Mixer& mixer) {
    // The output check sits inside the loop, so take_due_sounds runs even when nothing can be
    // played.
    for (const online::QueuedSound& s : online::take_due_sounds(list, now))
        if (mixer.has_output()) mixer.play(s.path, audio::SoundPos::flat(), 1.0f);
}

std::optional<physics::RayHit> world_raycast(const world::World& world, glm::vec3 origin, glm::vec3 direction,
                                             float limit) {
    return world.scene.walk_grid.raycast(origin, direction, limit);
}

online::RayCast world_raycast(const world::World& world) {
    // The returned function holds a reference to world and must not outlive it.
    return [&world](glm::vec3 origin, glm::vec3 direction, float limit) -> std::optional<float> {
        if (const auto hit = world_raycast(world, origin, direction, limit)) return hit->distance;
        return std::nullopt;
    };
}

bool clear_line(const world::World& world, glm::vec3 origin, glm::vec3 target) {
    const glm::vec3 d = target - origin;
    const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negation so that a NaN distance also returns here; it also keeps the division
    // below from zero and the ray's limit positive.
    if (!(dist > 0.05f)) return true;
    // The ray stops 0.05 short so that a surface at the target itself does not block the line: a
    // target 2 away is tested up to 1.95.
    return !world_raycast(world, origin, d / dist, dist - 0.05f);
}

std::optional<float> ground_probe(const online::RoyaleState& royale, const world::World& world, glm::vec3 point) {
    return royale::probe_ground(royale, {point.x, point.y, point.z}, world.scene.walk_grid);
}

void collect_text(std::vector<std::string>& list, std::string_view text) { list.emplace_back(text); }

std::vector<const lib::Json*> all_rooms(std::span<const lib::Json> rooms) {
    std::vector<const lib::Json*> out;
    out.reserve(rooms.size());
    // Taken by reference, so the pointers lead into the caller's rooms and hold only while that
    // storage stays in place.
    for (const lib::Json& r : rooms) out.push_back(&r);
    return out;
}

std::vector<const lib::Json*> open_rooms(std::span<const lib::Json> rooms, std::size_t n) {
    std::vector<const lib::Json*> out;
    for (const lib::Json& r : rooms) {
        if (out.size() >= n) break;
        const lib::Json* pw = lib::member(r, "pw");
        // Only a boolean true hides a room; a missing pw or one of another type counts as open.
        // Skipped rooms do not use up n.
        if (pw && pw->is_boolean() && pw->get<bool>()) continue;
        out.push_back(&r);
    }
    return out;
}

}  // namespace app
