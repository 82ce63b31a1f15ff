/*
 * Keeps the game options as one JSON object and turns the options window's widget ids into changes
 * to it. effective_options lays the launch options and then the overrides over the defaults, and
 * options_diff later picks out what an edit changed. handle_action matches an id against the tabs,
 * switches, crosshairs, sliders and single widgets; its option changes go through set_option,
 * which also brings the numeric options back into range. Touch settings live in a separate object
 * of the window state and are written directly. The returned outcome tells the caller whether to
 * keep the window, apply or close.
 */
#include "lobby/opcoes.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <charconv>
#include <string>

#include "sessao/partida.hpp"

namespace opcoes {
namespace {

// Any JSON number (unsigned, signed or float) as a double; every other kind is none.
std::optional<double> as_number(const lib::Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// A number, or a text that is exactly a decimal number (no surrounding spaces).
std::optional<double> number_or_text(const lib::Json* v) {
    if (auto n = as_number(v)) return n;
    if (!v || !v->is_string()) return std::nullopt;
    return partida::parse_decimal(v->get_ref<const std::string&>());
}

// The scale options are floats; a value JSON cannot hold goes out as null.
void put_float(lib::Json& o, const char* key, double v) {
    o[key] = std::isfinite(v) ? lib::Json(v) : lib::Json(nullptr);
}

// The order of the two calls matters for a not-a-number: max(lo, v) then yields lo, so the result
// is always inside the range.
double clamp_to(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

void normalise(lib::Json& o, const char* key, double fallback, double lo, double hi) {
    double v = fallback;
    // Zero counts as not set, so a fov of 0 becomes 70 and not the minimum 35. Other finite values
    // are clamped: the text "90" becomes 80.
    if (auto n = number_or_text(lib::member(o, key)); n && std::isfinite(*n) && *n != 0) v = *n;
    put_float(o, key, clamp_to(v, lo, hi));
}

// A float rounded half away from zero; an integer as it is.
double whole(const lib::Json* v, double fallback) {
    if (!v || !v->is_number()) return fallback;
    return v->is_number_float() ? std::round(v->get<double>()) : v->get<double>();
}

void overlay(lib::Json& out, const lib::Json& source) {
    if (!source.is_object()) return;
    // The copy is shallow: a nested value such as "binds" is replaced as a whole, and a null in
    // the source overwrites the default too.
    for (const auto& [k, v] : source.items()) out[k] = v;
}

// Deep equality where the kind counts: 1 and 1.0 differ, key order does not.
bool same_value(const lib::Json& a, const lib::Json& b) {
    if (a.is_number_integer() && b.is_number_integer()) {
        // Unsigned and signed are one kind: compare values without wrapping.
        if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
        const lib::Json& s = a.is_number_unsigned() ? b : a;
        const lib::Json& u = a.is_number_unsigned() ? a : b;
        // The sign is checked before the cast; otherwise -1 would turn into 18446744073709551615
        // and equal that unsigned number.
        return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
    }
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (const auto& [k, v] : a.items()) {
            // With equal sizes, finding each key of a in b is enough to prove that the key sets
            // match.
            const lib::Json* other = lib::member(b, k);
            if (!other || !same_value(v, *other)) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_value(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

}  // namespace

// The base layer for effective_options. The fov and sens given here are the same as the fallbacks
// used there, so a missing value and an unusable one end alike.
GameOptions default_options() {
    return lib::Json{{"crosshair", 0u},    {"hitEffect", false},  {"fov", 70u},          {"sens", 0.5},
                     {"invert", false},    {"blood", true},       {"bgmOn", true},       {"bgm", 60u},
                     {"sfxOn", true},      {"sfx", 100u},         {"allyName", true},    {"minimap", 0u},
                     {"bulletSmoke", true}, {"bulletTrace", true}, {"terrainFx", true},  {"quality", "auto"},
                     {"fpsCap", 0u},       {"voiceOn", true},     {"volVoice", 100u},    {"voiceKey", "KeyN"},
                     {"binds", nullptr},   {"leftHand", false},   {"showFps", false}};
}

lib::Json options_object(const lib::Json& source) { return partida::json_object(source); }

bool show_fps(const lib::Json& stored, const lib::Json& handed) {
    // Asked every frame: an object is read in place, only a text form is parsed.
    for (const lib::Json* options : {&stored, &handed}) {
        // The parsed copy has to outlive the lookup, because v points into it. The first source
        // with a boolean showFps decides, even when it is false; handed is asked only if stored
        // has none.
        const lib::Json parsed = options->is_object() ? lib::Json() : options_object(*options);
        const lib::Json* v = lib::member(options->is_object() ? *options : parsed, "showFps");
        if (v && v->is_boolean()) return v->get<bool>();
    }
    return false;
}

GameOptions effective_options(const lib::Json& launch, const lib::Json& overrides) {
    GameOptions out = default_options();
    overlay(out, options_object(launch));
    overlay(out, options_object(overrides));
    // Runs after both layers, so it corrects whichever source won: fov 60 at launch and "90" in
    // the overrides gives 80.
    normalise(out, "fov", 70, 35, 80);
    normalise(out, "sens", 0.5, 0.1, 3);
    return out;
}

lib::Json options_diff(const lib::Json& current, const lib::Json& edited) {
    lib::Json out = lib::Json::object();
    if (!edited.is_object()) return out;
    if (!current.is_object()) return edited;
    // Only keys of the edited object are looked at, so a key that was removed from it is not
    // reported.
    for (const auto& [k, v] : edited.items()) {
        const lib::Json* old = lib::member(current, k);
        bool same;
        // Top-level numbers compare by value, so 70 and 70.0 are no change. This matters because
        // set_option rewrites sens, fov, bgm and sfx as floats on each call. The tolerance also
        // absorbs the rounding left by steps of 0.01.
        if (auto a = as_number(old), b = as_number(&v); a && b)
            same = std::fabs(*a - *b) < 1e-9;   // false for a not-a-number operand
        else
            same = old && same_value(*old, v);
        if (!same) out[k] = v;
    }
    return out;
}

void set_option(GameOptions& options, std::string_view key, lib::Json value) {
    if (!options.is_object()) options = lib::Json::object();
    options[std::string(key)] = std::move(value);
    // Whichever key was set, the four numeric options are tidied again, so the object should
    // already be complete: a missing or text sens becomes 0.1 and a missing fov 35. Sens snaps to
    // hundredths, for example 0.537 to 0.54.
    const double sens = std::round(as_number(lib::member(options, "sens")).value_or(0.1) / 0.01) * 0.01;
    put_float(options, "sens", clamp_to(sens, 0.1, 3));
    put_float(options, "fov", clamp_to(whole(lib::member(options, "fov"), 35), 35, 80));
    put_float(options, "bgm", clamp_to(whole(lib::member(options, "bgm"), 0), 0, 100));
    put_float(options, "sfx", clamp_to(whole(lib::member(options, "sfx"), 0), 0, 100));
}

void toggle_left_hand(GameOptions& options) {
    const lib::Json* v = lib::member(options, "leftHand");
    // A missing or non-boolean value counts as off, so the first toggle switches it on.
    set_option(options, "leftHand", v && v->is_boolean() ? !v->get<bool>() : true);
}

namespace {

bool switch_on(const lib::Json& options, const Switch& s) {
    const lib::Json* v = lib::member(options, s.key);
    return v && v->is_boolean() ? v->get<bool>() : s.fallback;
}

// The rest of a crosshair id as a signed decimal: an optional sign, then digits only.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
    // from_chars accepts a minus but no plus, so the plus is removed by hand. A number too large
    // for 64 bits, or with anything after the digits, gives none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text == "-") return std::nullopt;
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::optional<std::int64_t> crosshair_number(std::string_view id) {
    // Both widget families lead to the same number, so tapping the button or its picture has the
    // same effect. A rest that is no number gives none, and handle_action goes on to its other
    // widgets.
    for (std::string_view prefix : {"opPlayCrosshairRadio", "opPlayCrosshairType"})
        if (id.starts_with(prefix)) return signed_decimal(id.substr(prefix.size()));
    return std::nullopt;
}

std::optional<std::int64_t> signed_integer(const lib::Json* v) {
    if (!v || !v->is_number_integer()) return std::nullopt;
    // An unsigned number above the signed range is refused, since the conversion would make it
    // negative.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return v->get<std::int64_t>();
}

void next_quality(GameOptions& options) {
    const lib::Json* q = lib::member(options, "quality");
    std::string_view now = q && q->is_string() ? std::string_view(q->get_ref<const std::string&>()) : "auto";
    // Used when the stored quality is not in the table. A missing one is taken as "auto" and moves
    // on from there, and the last entry wraps to the first.
    std::string_view next = "alto";
    for (std::size_t i = 0; i < kQualities.size(); ++i)
        if (kQualities[i].first == now) next = kQualities[(i + 1) % kQualities.size()].first;
    set_option(options, "quality", std::string(next));
}

void next_fps_cap(GameOptions& options) {
    static constexpr std::array<std::int64_t, 6> ciclo{0, 30, 60, 90, 120, 144};
    // A cap outside the cycle, or none at all, goes to 30. Otherwise 60 goes to 90, and 144 wraps
    // to 0.
    std::int64_t next = 30;
    if (auto n = signed_integer(lib::member(options, "fpsCap")))
        for (std::size_t i = 0; i < ciclo.size(); ++i)
            if (ciclo[i] == *n) next = ciclo[(i + 1) % ciclo.size()];
    set_option(options, "fpsCap", next);
}

void step_touch(lib::Json& touch, std::string_view rest) {
    if (rest.empty()) return;
    // The last character is the direction: a plus steps up, any other character steps down. What
    // stands before it must equal a row's code.
    const bool up = rest.back() == '+';
    const std::string_view code = rest.substr(0, rest.size() - 1);
    for (const TouchRow& row : kTouchRows) {
        if (row.code != code) continue;
        double v = touch_value(touch, row.key) + (up ? row.step : -row.step);
        // Snaps to a multiple of the step before clamping, so an uneven value falls back into
        // line: with a step of 0.1, 0.97 goes up to 1.07 and becomes 1.1 if the row's maximum
        // allows it.
        v = std::clamp(std::round(v / row.step) * row.step, row.min, row.max);
        if (!touch.is_object()) touch = lib::Json::object();
        touch[std::string(row.key)] = std::isfinite(v) ? lib::Json(v) : lib::Json(nullptr);
    }
}

// Folds A to Z only; bytes of accented letters must match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

}  // namespace

double touch_value(const lib::Json& touch, std::string_view key) {
    if (auto n = as_number(lib::member(touch, key))) return *n;
    return key == "alpha" ? 0.55 : 1.0;
}

std::uint32_t gyro_index(const lib::Json& touch) {
    const lib::Json* g = lib::member(touch, "gyro");
    // Any unsigned number is reduced to 0, 1 or 2, so 7 reads as 1. A signed, float or missing
    // value reads as 0.
    return g && g->is_number_unsigned() ? static_cast<std::uint32_t>(g->get<std::uint64_t>() % 3) : 0;
}

std::int64_t crosshair_value(const GameOptions& options) {
    return signed_integer(lib::member(options, "crosshair")).value_or(0);
}

OptionsOutcome handle_action(OptionsWindowState& state, std::string_view id, std::optional<float> fraction,
                             const ToastSink& toast) {
    GameOptions& o = state.opts;
    for (std::uint32_t i = 0; i < kSections.size(); ++i) {
        if (id != kSections[i].tab) continue;
        // These three tabs have no section to open here: the id is consumed, but the current
        // section stays.
        if (id == "opMacro") {
            if (toast) toast("Em breve");
        } else if (id != "opVideo" && id != "opCommunity") {
            state.section = i;
        }
        return OptionsOutcome::Keep;
    }
    for (const Switch& s : kSwitches)
        if (id == s.widget) {
            // Inverts the value in effect, so a key that is missing flips the switch's fallback.
            set_option(o, s.key, !switch_on(o, s));
            return OptionsOutcome::Keep;
        }
    // The formula swaps the numbers in pairs: 1 gives 1, 2 gives 0, 3 gives 3 and 4 gives 2.
    if (auto n = crosshair_number(id)) {
        // Unsigned arithmetic: any 64-bit number the id carries gives a value, never an overflow.
        set_option(o, "crosshair", static_cast<std::int64_t>((static_cast<std::uint64_t>(*n) - 1) ^ 1));
        return OptionsOutcome::Keep;
    }
    for (const Slider& s : kSliders) {
        if (id == s.track) {
            // The touch position maps linearly onto the slider's range, so 0.25 on 0 to 100 gives
            // 25. Without a usable position the tap is consumed and nothing changes.
            if (fraction && std::isfinite(*fraction))
                set_option(o, s.key, s.min + (s.max - s.min) * std::clamp(static_cast<double>(*fraction), 0.0, 1.0));
            return OptionsOutcome::Keep;
        }
        if (id == s.prev || id == s.next) {
            // A value that is no number starts from the slider's minimum before the step is taken.
            const double now = as_number(lib::member(o, s.key)).value_or(s.min);
            set_option(o, s.key, id == s.prev ? now - s.step : now + s.step);
            return OptionsOutcome::Keep;
        }
    }
    if (id == "opInterfaceRadarCombo" || id == "opInterfaceRadarButton") {
        set_option(o, "minimap", signed_integer(lib::member(o, "minimap")).value_or(0) == 0 ? 1 : 0);
    } else if (id == "opCapacityTextureCombo" || id == "opCapacityTextureButton") {
        next_quality(o);
        if (toast) toast("A qualidade gráfica muda na próxima partida");
    } else if (id == "opCapacityShadowCombo" || id == "opCapacityShadowButton") {
        next_fps_cap(o);
    } else if (id == "opPlayHandTypeCombo") {
        toggle_left_hand(o);
    } else if (id == "opControlScrollFrame") {
        // A touch in the lower half scrolls down; the upper half, or no position, scrolls up. The
        // clamp holds the scroll between 0 and kMaxScroll.
        const bool down = fraction && *fraction > 0.5f;
        state.scroll = std::clamp(state.scroll + (down ? kKeyRows : -kKeyRows), 0, kMaxScroll);
    } else if (id == "opConfirm") {
        return OptionsOutcome::Apply;
    } else if (id == "opCancel") {
        return OptionsOutcome::Close;
    } else if (id == "tq:gy") {
        const lib::Json* g = lib::member(state.touch, "gyro");
        // Agrees with gyro_index, which reads anything but an unsigned number as 0, so the next
        // one is 1. The result must be stored unsigned too, or gyro_index would read it as 0.
        const std::uint64_t next = g && g->is_number_unsigned() ? (g->get<std::uint64_t>() + 1) % 3 : 1;
        if (!state.touch.is_object()) state.touch = lib::Json::object();
        state.touch["gyro"] = next;
    } else if (id == "tq:hud") {
        // Tested before the general "tq:" prefix, which would otherwise hand "hud" to step_touch
        // as a step.
        return OptionsOutcome::ApplyAndEditHud;
    } else if (id.starts_with("tq:")) {
        step_touch(state.touch, id.substr(3));
    }
    return OptionsOutcome::Keep;
}

void select_section(OptionsWindowState& state, std::string_view name) {
    for (std::uint32_t i = 0; i < kSections.size(); ++i)
        if (same_folded(name, kSections[i].name) || name == kSections[i].tab) {
            state.section = i;
            return;
        }
}

}  // namespace opcoes
