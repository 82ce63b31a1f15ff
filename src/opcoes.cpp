/*
 * Builds the effective game options by laying JSON objects over the defaults, and edits and
 * compares them. Each source first passes through `options_object`, so a text form and an object
 * end up alike and anything else adds nothing. Numbers are clamped only after the merge, in
 * `effective_options`, and again after each edit in `set_option`. `options_diff` then reduces an
 * edited copy to the entries worth keeping as overrides. No state is held between calls.
 */
#include "opcoes.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "partida.hpp"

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
    // Always stores a double, so a whole 70 is kept as 70.0; `options_diff` still treats it as
    // equal to an integer 70.
    o[key] = std::isfinite(v) ? lib::Json(v) : lib::Json(nullptr);
}

// The argument order matters for NaN: `std::max` keeps its first argument when the comparison is
// false, so NaN ends as `lo`.
double clamp_to(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

void normalise(lib::Json& o, const char* key, double fallback, double lo, double hi) {
    double v = fallback;
    // The finite test comes before the clamp, so an infinite value takes the fallback and not a
    // limit. For "fov", 90 gives 80, 20 gives 35 and 0 gives 70.
    if (auto n = number_or_text(lib::member(o, key)); n && std::isfinite(*n) && *n != 0) v = *n;
    put_float(o, key, clamp_to(v, lo, hi));
}

// A float rounded half away from zero; an integer as it is.
double whole(const lib::Json* v, double fallback) {
    if (!v || !v->is_number()) return fallback;
    // 59.5 becomes 60 and -0.5 becomes -1; clamping is left to the caller.
    return v->is_number_float() ? std::round(v->get<double>()) : v->get<double>();
}

void overlay(lib::Json& out, const lib::Json& source) {
    if (!source.is_object()) return;
    // A null in the source is a value like others and replaces what was there.
    for (const auto& [k, v] : source.items()) out[k] = v;
}

// Deep equality where the kind counts: 1 and 1.0 differ, key order does not.
bool same_value(const lib::Json& a, const lib::Json& b) {
    // `is_number_integer` is true for signed and unsigned alike, so this branch takes every pair
    // of integers.
    if (a.is_number_integer() && b.is_number_integer()) {
        // Unsigned and signed are one kind: compare values without wrapping.
        if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
        const lib::Json& s = a.is_number_unsigned() ? b : a;
        const lib::Json& u = a.is_number_unsigned() ? a : b;
        // The sign is tested before the cast, since -1 would wrap to the largest unsigned value;
        // signed 5 and unsigned 5 are equal.
        return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
    }
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        // With equal sizes, finding each key of `a` in `b` proves that the key sets are the same.
        if (a.size() != b.size()) return false;
        for (const auto& [k, v] : a.items()) {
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

GameOptions default_options() {
    // The list becomes an object only while each entry is a pair that starts with a string; one
    // entry of another shape would turn the whole into an array.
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
        const lib::Json parsed = options->is_object() ? lib::Json() : options_object(*options);
        // `v` may point into `parsed`, so it is read before this round of the loop ends.
        const lib::Json* v = lib::member(options->is_object() ? *options : parsed, "showFps");
        if (v && v->is_boolean()) return v->get<bool>();
    }
    return false;
}

GameOptions effective_options(const lib::Json& launch, const lib::Json& overrides) {
    GameOptions out = default_options();
    overlay(out, options_object(launch));
    overlay(out, options_object(overrides));
    // Runs on the merged value: a hand-off "fov" of 75 under a stored 0 gives the fallback 70, not
    // 75.
    normalise(out, "fov", 70, 35, 80);
    normalise(out, "sens", 0.5, 0.1, 3);
    return out;
}

lib::Json options_diff(const lib::Json& current, const lib::Json& edited) {
    lib::Json out = lib::Json::object();
    if (!edited.is_object()) return out;
    if (!current.is_object()) return edited;
    // Walks `edited` only, so a key that was removed from it is not reported.
    for (const auto& [k, v] : edited.items()) {
        const lib::Json* old = lib::member(current, k);
        bool same;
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
    // Rounds to the nearest hundredth: 0.237 is 23.7 steps, becomes 24 and gives 0.24. A missing
    // or non-number value starts at 0.1.
    const double sens = std::round(as_number(lib::member(options, "sens")).value_or(0.1) / 0.01) * 0.01;
    put_float(options, "sens", clamp_to(sens, 0.1, 3));
    // Unlike `normalise`, a value that is no number falls to the lower limit here, not to the
    // default.
    put_float(options, "fov", clamp_to(whole(lib::member(options, "fov"), 35), 35, 80));
    put_float(options, "bgm", clamp_to(whole(lib::member(options, "bgm"), 0), 0, 100));
    put_float(options, "sfx", clamp_to(whole(lib::member(options, "sfx"), 0), 0, 100));
}

void toggle_left_hand(GameOptions& options) {
    const lib::Json* v = lib::member(options, "leftHand");
    set_option(options, "leftHand", v && v->is_boolean() ? !v->get<bool>() : true);
}

}  // namespace opcoes
