/*
 * Converts touch control settings between JSON and `TouchLayout`, and draws a ring as RGBA pixels.
 * `from_json` keeps the whole document in `source` and reads the known keys out of it, with values
 * clamped and wrongly typed ones treated as absent. `to_json` starts from that document and writes
 * the known keys over it, so keys this code does not know survive a load and save. The ring
 * drawing stands apart and uses none of these settings.
 */
#include "toque.hpp"

#include <algorithm>
#include <cmath>

namespace toque {
namespace {

// Only JSON numbers count; a number written as text is treated as missing.
std::optional<float> number(const lib::Json& o, std::string_view key) {
    const lib::Json* v = lib::member(o, key);
    if (!v || !v->is_number()) return std::nullopt;
    return static_cast<float>(v->get<double>());
}

bool boolean_or(const lib::Json& o, std::string_view key, bool def) {
    const lib::Json* v = lib::member(o, key);
    return v && v->is_boolean() ? v->get<bool>() : def;
}

// Missing and non-text values both give an empty string, which falls to the last choice in the
// mode selections below.
std::string text_of(const lib::Json& o, std::string_view key) {
    const lib::Json* v = lib::member(o, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// NaN gives 0.
float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Single-precision values go out widened; a value JSON cannot hold becomes null.
lib::Json wide(float v) { return std::isfinite(v) ? lib::Json(static_cast<double>(v)) : lib::Json(nullptr); }

}  // namespace

// Accepts an object or a string holding one as JSON text. Null, other types and text that does not
// parse give the defaults.
TouchLayout TouchLayout::from_json(const lib::Json* value) {
    TouchLayout l;
    if (value && value->is_object()) {
        l.source = *value;
    } else if (value && value->is_string()) {
        if (auto parsed = lib::parse_json(value->get_ref<const std::string&>()); parsed && parsed->is_object())
            l.source = std::move(*parsed);
    }
    const lib::Json& o = l.source;
    if (!o.is_object()) return l;

    if (const lib::Json* btn = lib::member(o, "btn"); btn && btn->is_object()) {
        for (const auto& [name, r] : btn->items()) {
            // A button needs all three numbers. An incomplete one is left out of `btn` but remains
            // in `source`, so `to_json` still writes it.
            auto x = number(r, "x"), y = number(r, "y"), s = number(r, "s");
            if (!x || !y || !s) continue;
            l.btn[name] = {std::clamp(*x, 0.0f, 1.0f), std::clamp(*y, 0.0f, 1.0f), std::clamp(*s, 0.04f, 0.5f)};
        }
    }
    if (const lib::Json* hide = lib::member(o, "hide"); hide && hide->is_object())
        for (const auto& [name, v] : hide->items())
            if (v.is_boolean() && v.get<bool>()) l.hide.insert(name);
    if (auto a = number(o, "alpha")) l.alpha = std::clamp(*a, 0.2f, 1.0f);
    l.leftFire = boolean_or(o, "leftFire", true);
    const std::string gyro = text_of(o, "gyro");
    l.gyro = gyro == "ads" ? Gyro::Ads : gyro == "on" ? Gyro::On : Gyro::Off;
    // Zero and negative values keep the default instead of being raised to the minimum: 0.1
    // becomes 0.3, but 0 is ignored.
    if (auto g = number(o, "gyroSens"); g && *g > 0) l.gyroSens = std::clamp(*g, 0.3f, 10.0f);
    l.gyroInvX = boolean_or(o, "gyroInvX", false);
    l.gyroInvY = boolean_or(o, "gyroInvY", false);
    l.stickMode = text_of(o, "stickMode") == "fixed" ? StickMode::Fixed : StickMode::Float;
    if (auto w = number(o, "walkZone")) l.walkZone = std::clamp(*w, 0.3f, 0.9f);
    l.crouchStand = boolean_or(o, "crouchStand", true);
    l.aimDrag = boolean_or(o, "aimDrag", true);
    // Text other than "none" and "right" means both; a value that is neither text nor boolean
    // leaves the default.
    if (const lib::Json* fa = lib::member(o, "fireAim"); fa && fa->is_string()) {
        const auto& t = fa->get_ref<const std::string&>();
        l.fireAim = t == "none" ? FireAim::None : t == "right" ? FireAim::Right : FireAim::Both;
    } else if (fa && fa->is_boolean()) {
        l.fireAim = fa->get<bool>() ? FireAim::Both : FireAim::None;   // older files
    }
    // "adsFire" is read only when "fireMode" is not text. After a save "fireMode" is always text,
    // so an "adsFire" kept in the document no longer matters.
    if (const lib::Json* fm = lib::member(o, "fireMode"); fm && fm->is_string())
        l.fireMode = fm->get_ref<const std::string&>() == "ads" ? FireMode::Ads : FireMode::Hip;
    else
        l.fireMode = boolean_or(o, "adsFire", false) ? FireMode::Ads : FireMode::Hip;
    const std::string sniper = text_of(o, "sniperMode");
    l.sniperMode = sniper == "tap" ? SniperMode::Tap : sniper == "hip" ? SniperMode::Hip : SniperMode::Release;
    l.auto_fire = boolean_or(o, "auto", false);
    return l;
}

lib::Json TouchLayout::to_json() const {
    lib::Json out = source.is_object() ? source : lib::Json::object();
    lib::Json btns = lib::Json::object();
    // Starts from the buttons of the document to keep those `from_json` skipped. The entries of
    // known buttons are replaced whole, so extra members inside them are lost.
    if (const lib::Json* old = lib::member(source, "btn"); old && old->is_object()) btns = *old;
    for (const auto& [name, r] : btn) {
        lib::Json e = lib::Json::object();
        e["x"] = wide(r.x);
        e["y"] = wide(r.y);
        e["s"] = wide(r.s);
        btns[name] = std::move(e);
    }
    out["btn"] = std::move(btns);
    // Built anew, unlike the buttons: a name taken out of `hide` must vanish from the document, or
    // it would be hidden again on the next load.
    lib::Json hidden = lib::Json::object();
    for (const auto& name : hide) hidden[name] = true;
    out["hide"] = std::move(hidden);
    out["alpha"] = wide(alpha);
    out["leftFire"] = leftFire;
    out["gyro"] = gyro == Gyro::Ads ? "ads" : gyro == Gyro::On ? "on" : "off";
    out["gyroSens"] = wide(gyroSens);
    out["gyroInvX"] = gyroInvX;
    out["gyroInvY"] = gyroInvY;
    out["stickMode"] = stickMode == StickMode::Fixed ? "fixed" : "float";
    out["walkZone"] = wide(walkZone);
    out["crouchStand"] = crouchStand;
    out["fireAim"] = fireAim == FireAim::None ? "none" : fireAim == FireAim::Right ? "right" : "both";
    out["aimDrag"] = aimDrag;
    out["fireMode"] = fireMode == FireMode::Ads ? "ads" : "hip";
    out["sniperMode"] = sniperMode == SniperMode::Tap ? "tap" : sniperMode == SniperMode::Hip ? "hip" : "release";
    out["auto"] = auto_fire;
    return out;
}

std::optional<std::vector<std::uint8_t>> button_outline(std::string_view, std::uint32_t) { return std::nullopt; }

// White everywhere, with the ring only in the alpha channel. `thickness` is a fraction of the
// radius; a size of 0 gives an empty image.
std::vector<std::uint8_t> ring_image(std::uint32_t size, float thickness) {
    std::vector<std::uint8_t> px(std::size_t{size} * size * 4, 255);
    const float h = static_cast<float>(size) / 2;
    for (std::uint32_t j = 0; j < size; ++j)
        for (std::uint32_t i = 0; i < size; ++i) {
            // Measured from the pixel's centre: with size 4, column 0 lies 1.5 to the left of the
            // middle.
            const float dx = static_cast<float>(i) + 0.5f - h, dy = static_cast<float>(j) + 0.5f - h;
            const float r = std::sqrt(dx * dx + dy * dy) / h;   // 1 on the inscribed circle
            // Distance to the outer edge in pixels, shifted by a half, which gives a ramp one
            // pixel wide: 0.5 on the edge, 1 half a pixel inside, 0 half a pixel outside.
            const float outer = clamp01((1 - r) * h + 0.5f);
            // The same ramp at the inner edge, r = 1 - thickness. With size 64 and thickness 0.25
            // that is 24 pixels from the centre.
            const float inner = clamp01((r + thickness - 1) * h + 0.5f);
            px[(std::size_t{j} * size + i) * 4 + 3] = static_cast<std::uint8_t>(inner * outer * 255.0f);
        }
    return px;
}

}  // namespace toque
