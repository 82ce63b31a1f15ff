// Loadout resolution: the requested weapons turned into what the room allows, by fixed
// replacement codes.
#include <algorithm>
#include <array>

#include "mundo/tagrules.hpp"

namespace tagrules {
namespace {

using lib::Json;

// These fixed codes are what a refused weapon turns into. apply_room_loadout resolves the
// requested codes, pick_primary settles the primary with the help of fallback_weapon, and
// check_slots settles the other slots. In the optional results an empty value means the requested
// weapon stays.
constexpr const char* kKnife = "301001";
constexpr const char* kRifle = "103004";
constexpr const char* kKnuckle = "323001";
// Order is priority: the first class that is not banned supplies the code. With "ar" and "smg"
// banned, the result is 105003. "mg" has no entry, so a banned "mg" weapon also moves to one of
// these four.
constexpr std::array<std::pair<const char*, const char*>, 4> kClassReplacements = {
    {{"ar", "103004"}, {"smg", "104006"}, {"sniper", "105003"}, {"shotgun", "106001"}}};
// Other slots refused under a rule without "allow_slots", by position (the last for the rest).
constexpr std::array<const char*, 4> kSlotReplacements = {"202003", "301001", "407001", "508001"};

// A rule whose "allow_slots" is not an array is treated as having none. The answer selects between
// knife or melee replacements and the rifle or per-position ones.
bool has_allow_slots(const Json* rule) {
    if (!rule) return false;
    auto slots = lib::member(*rule, "allow_slots");
    return slots && slots->is_array();
}

bool nothing_to_apply(const Regras& rules) { return rules.sp.empty() && rules.ban.empty() && rules.tag.empty(); }

bool banned(const Regras& rules, std::string_view cls) {
    return std::find(rules.ban.begin(), rules.ban.end(), cls) != rules.ban.end();
}

// The first other-slot weapon of the melee category that the rule accepts.
const RuleWeapon* allowed_melee(const Json* rule, std::span<const RuleWeapon> others) {
    // The result points into the caller's span, so it is valid only as long as those weapons are.
    // The order of the slots decides between several accepted ones.
    for (const auto& w : others)
        if (slot_category(w.item) == weapon::kMelee && weapon_allowed(rule, w)) return &w;
    return nullptr;
}

// Item stays 0, which the tag rule lets through, so an unresolved code normally survives
// check_slots. The "knuckle" mode replaces it all the same.
RuleWeapon unknown_weapon(std::string_view code) {
    RuleWeapon w;
    w.key = code;
    return w;
}

}  // namespace

std::optional<RuleWeapon> resolve_weapon_def(const weapon::WeaponCatalog* catalogue, std::string_view code) {
    // Built-ins are tried before the catalogue, so they resolve even when it is null and win over
    // an entry with the same code.
    auto builtin = weapon::builtin_rifle(code);
    if (!builtin) builtin = weapon::builtin_equipment(code);
    if (builtin) {
        RuleWeapon w;
        w.key = code;
        w.name = builtin->name;
        w.item = static_cast<std::int64_t>(builtin->item);
        w.damage = builtin->damage;
        w.builtin = true;
        return w;
    }
    if (!catalogue) return std::nullopt;
    auto weapons = lib::member(*catalogue, "weapons");
    if (!weapons || !weapons->is_array()) return std::nullopt;
    const std::string lc = lib::to_lower(code);
    for (const auto& entry : *weapons) {
        auto id = lib::member(entry, "id");
        auto key = lib::member(entry, "key");
        const bool by_id = id && id->is_string() && id->get_ref<const std::string&>() == lc;
        const bool by_key = key && key->is_string() && lib::to_lower(key->get_ref<const std::string&>()) == lc;
        if (!by_id && !by_key) continue;
        RuleWeapon w;
        // Prefers the entry's id to the code that was asked for, so a weapon found by its "key" is
        // passed on under its id. pick_primary and check_slots may return this value as a
        // replacement.
        w.key = id && id->is_string() ? id->get<std::string>() : std::string(code);
        w.name = lib::json_str(entry, "name");
        w.class_name = lib::json_str(entry, "className");
        if (auto ext = lib::member(entry, "ext"); ext && ext->is_array())
            for (const auto& e : *ext)
                if (auto type = lib::member(e, "Type"); type && type->is_string()) w.ext_types.push_back(type->get<std::string>());
        w.item = lib::json_i64(entry, "item", 0);
        w.damage = lib::json_f64(entry, "damage", 0);
        return w;
    }
    return std::nullopt;
}

std::optional<std::string> fallback_weapon(const Regras& rules, const lib::Json* rule, const RuleWeapon& weapon,
                                           const Resolver& resolve) {
    // The slot lock is tested before the tag rule: a locked primary becomes the knife even if the
    // rule would accept the weapon, unless the melee slot is locked too.
    if (slot_locked(rules, weapon::kPrimary) && !slot_locked(rules, weapon::kMelee)) return kKnife;
    if (has_allow_slots(rule)) return weapon_allowed(rule, weapon) ? std::nullopt : std::optional<std::string>(kKnife);

    std::optional<std::string> provisional;
    std::optional<RuleWeapon> replacement;
    // The class bans judge the weapon that would really be carried: the rifle if the tag rule
    // refused the request, otherwise the request itself. If the rifle's code does not resolve, the
    // request is still the one judged.
    const RuleWeapon* candidate = &weapon;
    if (!weapon_allowed(rule, weapon)) {
        provisional = kRifle;
        replacement = resolve(kRifle);
        if (replacement) candidate = &*replacement;
    }
    const auto cls = weapon_class_name(candidate->item);
    if (rules.ban.empty() || !cls || !banned(rules, *cls)) return provisional;
    // Reached only for a banned class. If all four listed classes are banned, the loop finds
    // nothing and the tag rule's result stands.
    for (const auto& [name, code] : kClassReplacements)
        if (!banned(rules, name)) return code;
    return provisional;
}

std::optional<std::string> pick_primary(const Regras& rules, const lib::Json* rule, const RuleWeapon& primary,
                                        std::span<const RuleWeapon> others, const Resolver& resolve) {
    if (nothing_to_apply(rules)) return std::nullopt;
    // A refused primary takes over an accepted melee weapon from the other slots. This returns
    // before the special mode is looked at.
    if (has_allow_slots(rule) && !weapon_allowed(rule, primary) && !others.empty())
        if (auto melee = allowed_melee(rule, others)) return melee->key;

    const auto fb = fallback_weapon(rules, rule, primary, resolve);
    std::int64_t item = primary.item;
    // The special mode must judge the replacement, not the weapon it replaces. If the
    // replacement's code does not resolve, the primary's own item is used.
    if (fb)
        if (auto judged = resolve(*fb)) item = judged->item;
    // Item 103004 gives 3004 / 1000 = 3, so "sniper" mode swaps it for 105003, whose class is 5. A
    // weapon already of the wanted class falls through to the fallback result.
    const std::int64_t cls = (item % 100000) / 1000;
    if (rules.sp == "sniper" && cls != 5) return "105003";
    if (rules.sp == "shotgun" && cls != 6) return "106001";
    if (rules.sp == "knuckle") return kKnuckle;
    return fb;
}

std::vector<std::optional<std::string>> check_slots(const Regras& rules, const lib::Json* rule,
                                                    std::span<const RuleWeapon> others) {
    // Starts with one empty entry per slot, so results keep the positions of the input and
    // untouched slots mean keep.
    std::vector<std::optional<std::string>> out(others.size());
    if (nothing_to_apply(rules)) return out;
    const bool knuckle = rules.sp == "knuckle";
    if (has_allow_slots(rule)) {
        const RuleWeapon* melee = allowed_melee(rule, others);
        // All refused slots share this one code: the player's own accepted melee weapon if there
        // is one, else the knife.
        const std::string melee_code = melee ? melee->key : kKnife;
        for (std::size_t i = 0; i < others.size(); ++i) {
            if (knuckle)
                out[i] = kKnuckle;
            else if (!weapon_allowed(rule, others[i]))
                out[i] = melee_code;
        }
        return out;
    }
    // Without "allow_slots" the position picks the code, and the index is clamped to the last
    // entry: slot 1 gets 301001, while slot 5 uses index 3 and gets 508001.
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (knuckle)
            out[i] = kKnuckle;
        else if (!weapon_allowed(rule, others[i]))
            out[i] = kSlotReplacements[std::min(i, kSlotReplacements.size() - 1)];
    }
    return out;
}

LoadoutChoice apply_room_loadout(const Regras& rules, const lib::Json* rule, const weapon::WeaponCatalog* catalogue,
                                 std::string_view primary, std::span<const std::string> others) {
    const Resolver resolve = [catalogue](std::string_view code) { return resolve_weapon_def(catalogue, code); };
    std::vector<RuleWeapon> resolved;
    resolved.reserve(others.size());
    // Unknown codes still take a place, so that resolved, slots and others line up by index below.
    for (const auto& code : others) resolved.push_back(resolve(code).value_or(unknown_weapon(code)));

    LoadoutChoice choice;
    choice.primary = primary;
    // A primary that does not resolve skips pick_primary altogether and keeps its requested code,
    // whatever the special mode.
    if (auto p = resolve(primary))
        if (auto replaced = pick_primary(rules, rule, *p, resolved, resolve)) choice.primary = *replaced;
    // Judges the other weapons as requested; a replaced primary does not change the result.
    const auto slots = check_slots(rules, rule, resolved);
    for (std::size_t i = 0; i < others.size(); ++i) choice.others.push_back(slots[i].value_or(others[i]));
    return choice;
}

}  // namespace tagrules
