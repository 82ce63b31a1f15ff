// Room rules and the player's item codes. Three parts:
// - the process-wide `TagRuleStore` (one mutex): the local player's tuning map from the
//   server and the `ItemEffects` derived from the player's item codes, written at match
//   start and read every frame by movement, aim, the first-person view and shots;
// - a room's `Regras` and the tag rules of "/static/game/tagrules.json" (one level of
//   "base" inheritance, a small case-insensitive pattern language for weapon names), with
//   the tests that decide whether a weapon or slot is allowed;
// - loadout resolution: the weapons the player asked for brought in line with the room, by
//   fixed replacement codes.
// Everything but the store is pure and safe on any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mundo/weapon.hpp"
#include "nucleo/lib.hpp"

namespace physics {
struct MoveTuning;
}

namespace tagrules {

using Codes = std::vector<std::int64_t>;
using Tuning = std::map<std::string, float, std::less<>>;
using PageParams = std::vector<std::pair<std::string, std::string>>;   // the hand-off page's (name, value) pairs

// ---- Store and item effects ---------------------------------------------------------------

struct ItemEffects {
    float change_speed = 0;        // 0.5 with code 26: weapon changes play faster
    float reload_speed = 0;        // 0.25 with code 27
    float respawn_cut = 0;         // 0.3 with code 7, else 0.2 with 77
    std::uint32_t extra_ammo = 0;  // 1 with code 35: added to magazines
    float spread_change = 0;       // sum over the codes; the shot cone scales by max(0, 1 + it)
    float damage_change = 0;       // sum over the codes; gun damage scales by 1 + it
    float move_speed_change = 0;   // -0.1 with code 36
};

// The effects of a list of codes (every repeat of a summed code adds again). Pure.
ItemEffects compute_item_effects(std::span<const std::int64_t> codes);
// Replaces the store's effects with those of `codes`.
void set_items(std::span<const std::int64_t> codes);
// A copy of the store's effects (all zero before any match).
ItemEffects item_effects();
// Replaces the store's whole tuning map.
void set_tuning(Tuning map);
// The store's tuning value of `name` (case-sensitive), 0 when absent.
float tuning_value(std::string_view name);
// The tuning values and item effect the own body's movement reads, from the store.
physics::MoveTuning move_tuning();
// Damage factor against a victim: (1 + damage_change) for gun classes (compared in lower
// case), times 1 minus the largest protection among the victim's codes. Pure.
float damage_factor(const ItemEffects& effects, std::string_view class_name, std::span<const std::int64_t> victim);

// The numeric members of a JSON object, as f32; anything else gives an empty map.
Tuning tuning_from_json(const lib::Json& value);
// The integers (or texts of an optional sign and digits) of a JSON array that fit 64 bits.
Codes parse_code_list(const lib::Json& value);
// A comma-separated list of integers; empty and unparsable items are passed over.
Codes parse_item_list(std::string_view text);
// The codes not in the rule's "items_off", order and repeats kept; unchanged without a rule.
Codes remove_items_off(std::span<const std::int64_t> codes, const lib::Json* rule);

// ---- Room rules ---------------------------------------------------------------------------

struct Observe {                   // the room's "obs" flags
    bool tp = false, fc = false, en = false, hp = false;
};

struct Regras {
    std::vector<char> lock;        // locked slots: 'p', 's', 'k', 't'
    std::string sp;                // special weapon mode: "sniper", "shotgun", "knuckle"
    std::vector<std::string> ban;  // banned classes: "ar", "smg", "sniper", "shotgun", "mg"
    std::string tag;               // id of the room's tag rule; empty for none
    std::string mode;
    std::string fun;               // "bighead", "moon", ...
    Observe obs;
};

struct RuleWeapon {                // what the rule tests know of a weapon
    std::string key;
    std::string name;
    std::string class_name;        // the catalogue's "className"; empty for built-ins
    std::vector<std::string> ext_types;
    std::int64_t item = 0;
    double damage = 0;
    bool builtin = false;
};

// The room object's rules; a value that is no object gives the defaults.
Regras parse_room_rules(const lib::Json& room);
// The value of the first page parameter named `key` split at every ",", empty pieces
// dropped, pieces not trimmed.
std::vector<std::string> list_property(std::span<const std::pair<std::string, std::string>> params,
                                       std::string_view key);
// Slot kind 1 primary, 2 secondary, 3 knife, 4 throwable: whether its letter is locked.
bool slot_locked(const Regras& rules, std::uint8_t kind);
// The rule of this id from the document's "rules" with its "base" rule's members under it
// (one level); nothing for an empty or unknown id.
std::optional<lib::Json> resolve_rule(const lib::Json& document, std::string_view id);
// The texts of the array member `name`; anything else gives an empty list.
std::vector<std::string> string_list(const lib::Json& value, std::string_view name);

// Longest pattern read, in characters: optional tokens make naive backtracking exponential,
// and a longer pattern matches nothing.
inline constexpr std::size_t kMaxPattern = 256;
// Case-insensitive match of the rule pattern language: a leading "^" anchors, "?" makes the
// previous token optional, "\b" a word boundary, "\s" a space, "\x" the character x; every
// other character is literal. Matches anywhere unless anchored; no end anchor. Runs in
// pattern x text steps.
bool regex_match(std::string_view pattern, std::string_view text);
// Slot category of an item id: (id mod 10,000,000) / 100,000.
std::int64_t slot_category(std::int64_t item);
// "ar" (3, 39), "smg" (4, 18, 36), "sniper" (5), "shotgun" (6, 35), "mg" (10) by the class
// number (id mod 100,000) / 1,000; nothing for other classes and negative ids.
std::optional<std::string> weapon_class_name(std::int64_t item);
// Whether a tag rule lets the weapon through (no rule, or item 0: yes).
bool weapon_allowed(const lib::Json* rule, const RuleWeapon& weapon);
// The room's class bans and special mode (when `check_classes`), then the tag rule.
bool class_allowed(const Regras& rules, const lib::Json* rule, const RuleWeapon& weapon, bool check_classes);

// ---- Loadout resolution -------------------------------------------------------------------

using Resolver = std::function<std::optional<RuleWeapon>(std::string_view code)>;

struct LoadoutChoice {
    std::string primary;
    std::vector<std::string> others;   // one per requested other slot, same order
};

// A code as the rule tests see it: a built-in rifle or piece of equipment, else the
// catalogue entry whose "id" or lower-cased "key" equals the code in lower case.
std::optional<RuleWeapon> resolve_weapon_def(const weapon::WeaponCatalog* catalogue, std::string_view code);
// The replacement of one weapon under the room (nothing: keep it).
std::optional<std::string> fallback_weapon(const Regras& rules, const lib::Json* rule, const RuleWeapon& weapon,
                                           const Resolver& resolve);
// The replacement of the primary (nothing: keep it).
std::optional<std::string> pick_primary(const Regras& rules, const lib::Json* rule, const RuleWeapon& primary,
                                        std::span<const RuleWeapon> others, const Resolver& resolve);
// One optional replacement per other slot, in order.
std::vector<std::optional<std::string>> check_slots(const Regras& rules, const lib::Json* rule,
                                                    std::span<const RuleWeapon> others);
// The whole loadout under the room, with codes the resolver does not know kept as asked.
LoadoutChoice apply_room_loadout(const Regras& rules, const lib::Json* rule, const weapon::WeaponCatalog* catalogue,
                                 std::string_view primary, std::span<const std::string> others);

}  // namespace tagrules
