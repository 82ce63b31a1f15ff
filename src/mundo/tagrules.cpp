// The process-wide tag-rule store, item effects, the damage factor and the parsers that
// turn messages and hand-off parameters into the store's input.
#include "mundo/tagrules.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "mundo/physics.hpp"

namespace tagrules {
namespace {

// One mutex guards both the tuning map and the item effects. Setters replace a whole member under
// the lock and getters hand out copies, so no reference into this state leaves the file. The
// parsers and damage_factor take everything as arguments and never touch it.
struct TagRuleStore {
    std::mutex m;
    Tuning tuning;
    ItemEffects effects;
};

// The function-local static is built on first use, and the language makes that initialisation
// thread-safe. Callers must still lock m before reading or writing the members.
TagRuleStore& store() {
    static TagRuleStore s;
    return s;
}

// Takes no lock, so callers holding the mutex can use it. A missing name and a stored 0 look the
// same to them.
float value_of(const Tuning& tuning, std::string_view name) {
    auto it = tuning.find(name);
    return it == tuning.end() ? 0.0f : it->second;
}

bool holds(std::span<const std::int64_t> codes, std::int64_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

struct CodeEffect {
    std::int64_t code;
    float spread, damage;
};
constexpr std::array<CodeEffect, 6> kSummed = {{{31, 0.1f, 0.1f},
                                                {170, 0.1f, 0.1f},
                                                {32, -0.1f, -0.1f},
                                                {169, -0.1f, -0.1f},
                                                {78, -0.1f, 0.1f},
                                                {36, -0.05f, 0.05f}}};

struct Protection {
    std::int64_t code;
    float fraction;
};
// damage_factor takes the largest matching fraction, not the sum.
constexpr std::array<Protection, 4> kProtection = {{{30, 0.05f}, {44, 0.10f}, {207, 0.15f}, {79, 0.20f}}};

// Entries must be lower case, since the class name is lowered before the comparison. Both
// spellings of the assault rifle class count as guns.
constexpr std::array<std::string_view, 11> kGunClasses = {"mg",          "smg",         "cic",         "dualsmg",
                                                          "shotgun",     "handgun",     "assultrifle", "sniperrifle",
                                                          "dualshotgun", "dualhandgun", "assaultrifle"};

}  // namespace

ItemEffects compute_item_effects(std::span<const std::int64_t> codes) {
    ItemEffects e;
    e.change_speed = holds(codes, 26) ? 0.5f : 0.0f;
    e.reload_speed = holds(codes, 27) ? 0.25f : 0.0f;
    e.respawn_cut = holds(codes, 7) ? 0.3f : holds(codes, 77) ? 0.2f : 0.0f;
    e.extra_ammo = holds(codes, 35) ? 1 : 0;
    // Repeats add up here, while the holds() tests count a code once: {36, 36} gives spread -0.1
    // and damage +0.1, but move speed stays at -0.1.
    for (auto code : codes)
        for (const auto& s : kSummed)
            if (s.code == code) {
                e.spread_change += s.spread;
                e.damage_change += s.damage;
            }
    e.move_speed_change = holds(codes, 36) ? -0.1f : 0.0f;
    return e;
}

void set_items(std::span<const std::int64_t> codes) {
    // Computed before locking, so the mutex is held only for the assignment.
    const ItemEffects e = compute_item_effects(codes);
    auto& s = store();
    std::lock_guard g(s.m);
    s.effects = e;
}

ItemEffects item_effects() {
    auto& s = store();
    std::lock_guard g(s.m);
    return s.effects;
}

void set_tuning(Tuning map) {
    auto& s = store();
    std::lock_guard g(s.m);
    s.tuning = std::move(map);
}

float tuning_value(std::string_view name) {
    auto& s = store();
    std::lock_guard g(s.m);
    return value_of(s.tuning, name);
}

physics::MoveTuning move_tuning() {
    auto& s = store();
    std::lock_guard g(s.m);
    // Reads through value_of, because tuning_value would lock the same non-recursive mutex again.
    // One lock over all four values keeps them from the same moment.
    return {value_of(s.tuning, "CharaMoveSpeed"), value_of(s.tuning, "CharaJump"), value_of(s.tuning, "CharaAddSpeed"),
            s.effects.move_speed_change};
}

float damage_factor(const ItemEffects& effects, std::string_view class_name, std::span<const std::int64_t> victim) {
    const std::string lower = lib::to_lower(class_name);
    const bool gun = std::find(kGunClasses.begin(), kGunClasses.end(), lower) != kGunClasses.end();
    const float base = gun ? 1 + effects.damage_change : 1.0f;
    float protection = 0;
    for (auto code : victim)
        for (const auto& p : kProtection)
            if (p.code == code) protection = std::max(protection, p.fraction);
    // With damage_change 0.1, a gun class and victim codes 30 and 207, this is 1.1 * (1 - 0.15) =
    // 0.935.
    return base * (1 - protection);
}

Tuning tuning_from_json(const lib::Json& value) { return lib::json_numbers(value); }

Codes parse_code_list(const lib::Json& value) { return lib::json_integers(value); }

Codes parse_item_list(std::string_view text) {
    Codes out;
    while (auto code = lib::next_list_integer(text)) out.push_back(*code);
    return out;
}

Codes remove_items_off(std::span<const std::int64_t> codes, const lib::Json* rule) {
    // Stays empty without a rule object or an "items_off" member, and then every code is kept.
    Codes off;
    if (rule && rule->is_object())
        if (auto m = lib::member(*rule, "items_off")) off = parse_code_list(*m);
    Codes out;
    for (auto code : codes)
        if (!holds(off, code)) out.push_back(code);
    return out;
}

}  // namespace tagrules
