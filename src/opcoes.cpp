#include "opcoes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "partida.hpp"

namespace opcoes {
namespace {

std::optional<double> as_number(const lib::Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// A number, or a text that is exactly a decimal number (no surrounding spaces).
std::optional<double> number_or_text(const lib::Json* v) {
    if (auto n = as_number(v)) return n;
    if (!v || !v->is_string()) return std::nullopt;
    const auto& t = v->get_ref<const std::string&>();
    double d = 0;
    const char* b = t.data();
    const char* e = b + t.size();
    if (b != e && *b == '+') return std::nullopt;
    auto [ptr, ec] = std::from_chars(b, e, d);
    if (ec != std::errc() || ptr != e) return std::nullopt;
    return d;
}

void normalise(lib::Json& o, const char* key, double fallback, double lo, double hi) {
    double v = fallback;
    if (auto n = number_or_text(lib::member(o, key)); n && std::isfinite(*n) && *n != 0) v = *n;
    o[key] = std::min(hi, std::max(lo, v));
}

void overlay(lib::Json& out, const lib::Json& source) {
    if (!source.is_object()) return;
    for (const auto& [k, v] : source.items()) out[k] = v;
}

}  // namespace

GameOptions default_options() {
    return lib::Json{{"crosshair", 0u},    {"hitEffect", false},  {"fov", 70u},          {"sens", 0.5},
                     {"invert", false},    {"blood", true},       {"bgmOn", true},       {"bgm", 60u},
                     {"sfxOn", true},      {"sfx", 100u},         {"allyName", true},    {"minimap", 0u},
                     {"bulletSmoke", true}, {"bulletTrace", true}, {"terrainFx", true},  {"quality", "auto"},
                     {"fpsCap", 0u},       {"voiceOn", true},     {"volVoice", 100u},    {"voiceKey", "KeyN"},
                     {"binds", nullptr},   {"leftHand", false},   {"showFps", false}};
}

lib::Json options_object(const lib::Json& source) { return partida::json_object(source); }

GameOptions effective_options(const lib::Json& launch, const lib::Json& overrides) {
    GameOptions out = default_options();
    overlay(out, options_object(launch));
    overlay(out, options_object(overrides));
    normalise(out, "fov", 70, 35, 80);
    normalise(out, "sens", 0.5, 0.1, 3);
    return out;
}

lib::Json options_diff(const lib::Json& current, const lib::Json& edited) {
    lib::Json out = lib::Json::object();
    if (!edited.is_object()) return out;
    if (!current.is_object()) return edited;
    for (const auto& [k, v] : edited.items()) {
        const lib::Json* old = lib::member(current, k);
        bool same;
        if (auto a = as_number(old), b = as_number(&v); a && b) same = std::fabs(*a - *b) < 1e-9;
        else same = old && *old == v;
        if (!same) out[k] = v;
    }
    return out;
}

}  // namespace opcoes
