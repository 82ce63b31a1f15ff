// Room rules, tag rules with their one-level inheritance, the weapon-name pattern language
// and the weapon permission tests.
#include <algorithm>
#include <array>

#include "mundo/tagrules.hpp"

namespace tagrules {
namespace {

using lib::Json;

// One step of a compiled name pattern: tokens_of emits these in pattern order and regex_match
// consumes them left to right. A Literal eats one text character, while a Boundary only tests a
// position and leaves `lower` empty.
struct Token {
    enum Kind { Literal, Boundary } kind = Literal;
    std::string lower;      // a literal's lower-case mapping (possibly several characters)
    bool optional = false;
};

// Pattern and text both pass through this mapping, which is what makes name matching ignore case.
// Comparing strings instead of single code points keeps mappings that yield several characters
// whole.
std::string lower_char(char32_t c) {
    std::string utf8;
    lib::append_utf8(utf8, c);
    return lib::to_lower(utf8);
}

bool word_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Only '?', "\b" and "\s" are special here; after a backslash another character stands for itself,
// and signs such as '.', '*' or '[' are plain literals. For example `m4\s?a1` becomes m, 4, an
// optional space, a, 1. regex_match strips a leading '^' beforehand, so one met here is a literal.
std::vector<Token> tokens_of(std::u32string_view p) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (c == U'?') {
            // The mark applies to the token already emitted, including a boundary. A '?' at the
            // very start has no token to modify and is dropped.
            if (!out.empty()) out.back().optional = true;
        } else if (c == U'\\') {
            if (++i == p.size()) break;   // a trailing backslash is dropped
            if (p[i] == U'b')
                out.push_back({Token::Boundary, {}, false});
            else
                out.push_back({Token::Literal, lower_char(p[i] == U's' ? U' ' : p[i]), false});
        } else {
            out.push_back({Token::Literal, lower_char(c), false});
        }
    }
    return out;
}

// Accepts `i` from 0 to text.size(), and both ends count as non-word. "m4" therefore has
// boundaries at 0 and 2 but not at 1, and an empty text has none.
bool boundary_at(std::u32string_view text, std::size_t i) {
    const bool before = i > 0 && word_char(text[i - 1]);
    const bool at = i < text.size() && word_char(text[i]);
    return before != at;
}

bool array_holds_integer(const Json* array, std::int64_t value) {
    if (!array || !array->is_array()) return false;
    for (const auto& v : *array) {
        if (!v.is_number_integer()) continue;
        // Signed and unsigned numbers are stored differently, so each is compared in its own type.
        // Without the sign test, a stored 18446744073709551615 would equal -1 after the cast.
        if (v.is_number_unsigned() ? v.get<std::uint64_t>() == static_cast<std::uint64_t>(value) && value >= 0
                                   : v.get<std::int64_t>() == value)
            return true;
    }
    return false;
}

bool contains(std::span<const std::string> list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// One "allow" element: its class list, name pattern and damage cap.
bool allow_entry_qualifies(const Json& entry, const RuleWeapon& weapon) {
    auto cls = lib::member(entry, "cls");
    // The class list is mandatory: an element without a "cls" array never qualifies, whereas an
    // absent or mistyped "re" or "max" sets no condition.
    if (!cls || !cls->is_array()) return false;
    const auto names = string_list(entry, "cls");
    if (!contains(names, weapon.class_name)) return false;
    if (auto re = lib::member(entry, "re"); re && re->is_string() && !regex_match(re->get_ref<const std::string&>(), weapon.name))
        return false;
    // Damage equal to the cap passes. The negated comparison also turns a NaN damage away, which a
    // plain `>` test would let through.
    if (auto max = lib::member(entry, "max"); max && max->is_number() && !(weapon.damage <= max->get<double>())) return false;
    return true;
}

}  // namespace

Regras parse_room_rules(const lib::Json& room) {
    Regras r;
    if (!room.is_object()) return r;
    // A letter is locked only by an explicit false, so {"p": false, "s": true} locks just p.
    // Absent letters and values that are not booleans leave the slot open.
    if (auto lock = lib::member(room, "lock"); lock && lock->is_object())
        for (char letter : {'p', 's', 'k', 't'})
            if (auto m = lib::member(*lock, std::string_view(&letter, 1)); m && m->is_boolean() && !m->get<bool>())
                r.lock.push_back(letter);
    r.sp = lib::json_str(room, "sp");
    r.ban = string_list(room, "ban");
    r.tag = lib::json_str(room, "tag");
    r.mode = lib::json_str(room, "mode");
    r.fun = lib::json_str(room, "fun");
    if (auto obs = lib::member(room, "obs"); obs && obs->is_object()) {
        r.obs.tp = lib::json_bool(*obs, "tp");
        r.obs.fc = lib::json_bool(*obs, "fc");
        r.obs.en = lib::json_bool(*obs, "en");
        r.obs.hp = lib::json_bool(*obs, "hp");
    }
    return r;
}

// The first pair with the key wins, and an absent key gives an empty list. Empty pieces are
// skipped and spaces are kept: "ar,,smg," gives "ar" and "smg".
std::vector<std::string> list_property(std::span<const std::pair<std::string, std::string>> params,
                                       std::string_view key) {
    std::string_view value;
    for (const auto& [name, v] : params)
        if (name == key) {
            value = v;
            break;
        }
    std::vector<std::string> out;
    while (!value.empty()) {
        const auto comma = value.find(',');
        if (auto piece = value.substr(0, comma); !piece.empty()) out.emplace_back(piece);
        // Must come before the next line: npos + 1 wraps to 0, so nothing would be removed and the
        // loop would not end.
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return out;
}

// Kinds 1 to 4 index the same letters, p, s, k and t, that parse_room_rules collects. Other kinds
// cannot be locked, and the range test also guards the array index.
bool slot_locked(const Regras& rules, std::uint8_t kind) {
    static constexpr std::array<char, 4> kLetters = {'p', 's', 'k', 't'};
    if (kind < 1 || kind > 4) return false;
    return std::find(rules.lock.begin(), rules.lock.end(), kLetters[kind - 1]) != rules.lock.end();
}

// The merge is shallow: a key of the rule replaces the base's whole value. A base with
// "allow_slots" [1, 2] and a "deny_ext" list, under a rule with "allow_slots" [3], gives [3] and
// keeps the "deny_ext" list.
std::optional<lib::Json> resolve_rule(const lib::Json& document, std::string_view id) {
    if (id.empty()) return std::nullopt;
    auto rules = lib::member(document, "rules");
    if (!rules || !rules->is_array()) return std::nullopt;
    // With duplicate ids the first element wins. The pointer refers into `document`, so the result
    // is copied into `merged` before returning.
    auto by_id = [&](std::string_view wanted) -> const Json* {
        for (const auto& r : *rules)
            if (auto i = lib::member(r, "id"); i && i->is_string() && i->get_ref<const std::string&>() == wanted) return &r;
        return nullptr;
    };
    const Json* rule = by_id(id);
    if (!rule) return std::nullopt;
    Json merged = Json::object();
    // The base's own "base" is not followed, so rules that name themselves or each other cannot
    // loop. An unknown base is ignored and the rule stands alone.
    if (auto base_id = lib::member(*rule, "base"); base_id && base_id->is_string())
        if (auto base = by_id(base_id->get_ref<const std::string&>()); base && base->is_object()) merged = *base;
    if (rule->is_object())
        for (const auto& [key, value] : rule->items()) merged[key] = value;   // an ordered object keeps the base's place
    return merged;
}

// Absent, mistyped and empty lists all come back empty, and elements that are not strings are
// skipped. Callers that must tell an absent list from an empty one have to look at the member
// themselves, as weapon_allowed does for "allow".
std::vector<std::string> string_list(const lib::Json& value, std::string_view name) {
    std::vector<std::string> out;
    auto m = lib::member(value, name);
    if (!m || !m->is_array()) return out;
    for (const auto& v : *m)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// Without '^' the match may start anywhere, and it need not reach the end of the text: "^m4"
// accepts "M4A1" but not "HK M4". An empty pattern matches every text. A pattern over kMaxPattern
// matches nothing, so it denies nothing in "deny_name" but fails an "allow" element.
bool regex_match(std::string_view pattern, std::string_view text) {
    std::u32string p = lib::utf8_to_u32(pattern);
    if (p.size() > kMaxPattern) return false;
    const bool anchored = !p.empty() && p.front() == U'^';
    const auto tokens = tokens_of(std::u32string_view(p).substr(anchored ? 1 : 0));
    const std::u32string t = lib::utf8_to_u32(text);
    std::vector<std::string> lowered;
    lowered.reserve(t.size());
    for (char32_t c : t) lowered.push_back(lower_char(c));

    // Which text positions each token can start at, over every way of skipping the optional
    // ones: the same answers as backtracking, in tokens x text steps.
    const std::size_t n = t.size();
    // There is one slot more than there are characters, because a match may finish after the last
    // one. For "^ab?c" on "ac" the reachable positions go 0, 1, 1, 2, and the match succeeds.
    std::vector<char> reach(n + 1, 0), next(n + 1, 0);
    if (anchored)
        reach[0] = 1;
    else
        std::fill(reach.begin(), reach.end(), 1);
    for (const auto& tok : tokens) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (std::size_t i = 0; i <= n; ++i) {
            if (!reach[i]) continue;
            // Skipping the token keeps the position; the tests below may add the position after
            // using it, so both choices stay alive.
            if (tok.optional) next[i] = 1;
            if (tok.kind == Token::Boundary) {
                if (boundary_at(t, i)) next[i] = 1;
            } else if (i < n && lowered[i] == tok.lower) {
                next[i + 1] = 1;
            }
        }
        reach.swap(next);
        for (char r : reach) any = any || r;
        if (!any) return false;
    }
    return true;
}

// Drops everything from the ten-millions digit up, then the last five digits: 10103005 leaves
// 103005, which gives category 1.
std::int64_t slot_category(std::int64_t item) { return (item % 10000000) / 100000; }

// Reads the two digits above the last three: 103005 leaves 3005 and then 3, so "ar". The slot
// category plays no part, so 203005 is "ar" too.
std::optional<std::string> weapon_class_name(std::int64_t item) {
    if (item < 0) return std::nullopt;
    switch ((item % 100000) / 1000) {
        case 3:
        case 39: return "ar";
        case 4:
        case 18:
        case 36: return "smg";
        case 5: return "sniper";
        case 6:
        case 35: return "shotgun";
        case 10: return "mg";
        default: return std::nullopt;
    }
}

// A null rule or item 0 passes at once. After that every test can only refuse, and a weapon must
// get through all those that apply to it.
bool weapon_allowed(const lib::Json* rule, const RuleWeapon& weapon) {
    if (!rule || weapon.item == 0) return true;
    const std::int64_t category = slot_category(weapon.item);
    auto slots = lib::member(*rule, "allow_slots");
    const bool has_slots = slots && slots->is_array();
    // A present but empty "allow_slots" array refuses each weapon that gets this far; an absent
    // one sets no limit.
    if (has_slots && !array_holds_integer(slots, category)) return false;
    // Built-in weapons answer to the slot test above but skip the name, "allow" and extension
    // tests, so this line has to stay between them.
    if (weapon.builtin) return true;
    for (const auto& pattern : string_list(*rule, "deny_name"))
        if (regex_match(pattern, weapon.name)) return false;
    // One qualifying element is enough. An empty "allow" array has none and so refuses the weapon,
    // unlike an absent one.
    if (auto allow = lib::member(*rule, "allow"); allow && allow->is_array()) {
        const bool qualified = std::any_of(allow->begin(), allow->end(),
                                           [&](const Json& e) { return allow_entry_qualifies(e, weapon); });
        if (!qualified) return false;
    }
    const auto deny_ext = string_list(*rule, "deny_ext");
    for (const auto& ext : weapon.ext_types)
        if (contains(deny_ext, ext)) return false;
    return true;
}

// Applies the room's class limits first, when `check_classes` is set, and then the tag rule, which
// is consulted in either case.
bool class_allowed(const Regras& rules, const lib::Json* rule, const RuleWeapon& weapon, bool check_classes) {
    if (check_classes) {
        const auto cls = weapon_class_name(weapon.item);
        if (cls && contains(rules.ban, *cls)) return false;
        // An item without a class name differs from either word and is refused as well, even item
        // 0, which weapon_allowed alone would pass. Other values of `sp` set no limit here.
        if ((rules.sp == "sniper" || rules.sp == "shotgun") && cls != rules.sp) return false;
    }
    return weapon_allowed(rule, weapon);
}

}  // namespace tagrules
