/*
 * Turns the touch layout's JSON into range-checked values and back, and computes the controls'
 * images as RGBA pixels on the CPU. Reading keeps the source object inside the layout and writing
 * starts from a copy of it, so foreign keys pass through. For an icon, a name selects shapes on
 * the grid, path text is flattened into polylines, and each pixel's alpha follows from its
 * distance to the nearest segment. Rings skip the shapes and use the radius alone. No state is
 * kept between calls.
 */
#include "entrada/toque.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace toque {
namespace {

// Empty for a missing key or another kind of value, which lets callers keep the field's default.
std::optional<float> number(const lib::Json& o, std::string_view key) {
    const lib::Json* v = lib::member(o, key);
    if (!v || !v->is_number()) return std::nullopt;
    return static_cast<float>(v->get<double>());
}

bool boolean_or(const lib::Json& o, std::string_view key, bool def) {
    const lib::Json* v = lib::member(o, key);
    return v && v->is_boolean() ? v->get<bool>() : def;
}

std::string text_of(const lib::Json& o, std::string_view key) {
    const lib::Json* v = lib::member(o, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// NaN gives 0.
float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Single-precision values go out widened; a value JSON cannot hold becomes null.
lib::Json wide(float v) { return std::isfinite(v) ? lib::Json(static_cast<double>(v)) : lib::Json(nullptr); }

}  // namespace

TouchLayout TouchLayout::from_json(const lib::Json* value) {
    TouchLayout l;
    if (value && value->is_object()) {
        l.source = *value;
    } else if (value && value->is_string()) {
        // Text that does not parse, or parses to something other than an object, leaves source
        // null, so the check below returns the defaults.
        if (auto parsed = lib::parse_json(value->get_ref<const std::string&>()); parsed && parsed->is_object())
            l.source = std::move(*parsed);
    }
    const lib::Json& o = l.source;
    if (!o.is_object()) return l;

    if (const lib::Json* btn = lib::member(o, "btn"); btn && btn->is_object()) {
        for (const auto& [name, r] : btn->items()) {
            auto x = number(r, "x"), y = number(r, "y"), s = number(r, "s");
            // All three numbers are required. An entry lacking one is not stored, so that control
            // keeps its built-in place.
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
    // Zero and negative values are ignored and leave 1.0, while a small positive one is raised:
    // 0.1 becomes 0.3.
    if (auto g = number(o, "gyroSens"); g && *g > 0) l.gyroSens = std::clamp(*g, 0.3f, 10.0f);
    l.gyroInvX = boolean_or(o, "gyroInvX", false);
    l.gyroInvY = boolean_or(o, "gyroInvY", false);
    l.stickMode = text_of(o, "stickMode") == "fixed" ? StickMode::Fixed : StickMode::Float;
    if (auto w = number(o, "walkZone")) l.walkZone = std::clamp(*w, 0.3f, 0.9f);
    l.crouchStand = boolean_or(o, "crouchStand", true);
    l.aimDrag = boolean_or(o, "aimDrag", true);
    // An unknown string means Both. A value that is neither string nor boolean leaves the default.
    if (const lib::Json* fa = lib::member(o, "fireAim"); fa && fa->is_string()) {
        const auto& t = fa->get_ref<const std::string&>();
        l.fireAim = t == "none" ? FireAim::None : t == "right" ? FireAim::Right : FireAim::Both;
    } else if (fa && fa->is_boolean()) {
        l.fireAim = fa->get<bool>() ? FireAim::Both : FireAim::None;   // older files
    }
    // A string here wins over adsFire even when it is unknown, which gives Hip; adsFire is
    // consulted only when fireMode is absent or of another kind.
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
    // Starts from the stored entries, so those skipped on reading are written back. Each entry of
    // btn then replaces its namesake whole.
    if (const lib::Json* old = lib::member(source, "btn"); old && old->is_object()) btns = *old;
    for (const auto& [name, r] : btn) {
        lib::Json e = lib::Json::object();
        e["x"] = wide(r.x);
        e["y"] = wide(r.y);
        e["s"] = wide(r.s);
        btns[name] = std::move(e);
    }
    out["btn"] = std::move(btns);
    // Built from empty, unlike btns: a name taken out of hide also leaves the written object.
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
    // Written as a string, so it takes precedence on the next read over an adsFire still present
    // in the copied object.
    out["fireMode"] = fireMode == FireMode::Ads ? "ads" : "hip";
    out["sniperMode"] = sniperMode == SniperMode::Tap ? "tap" : sniperMode == SniperMode::Hip ? "hip" : "release";
    out["auto"] = auto_fire;
    return out;
}

// ---- Icons --------------------------------------------------------------------------------

std::optional<IconShapes> icon_shapes(std::string_view name) {
    // Each entry lists paths, circles, then boxes. The path views point at string literals, so
    // they stay valid after the call.
    if (name == "fire" || name == "fireL")
        return IconShapes{{"M12 2.5c2.2 2 3.2 4.8 3.2 7.6V19H8.8v-8.9C8.8 7.3 9.8 4.5 12 2.5z", "M8.8 15.5h6.4", "M8 21.5h8"}, {}, {}};
    // The small circle is marked filled because its centre lies about 1 unit from its own outline,
    // where the stroke alone would be only half opaque.
    if (name == "aim") return IconShapes{{"M12 2v5M12 17v5M2 12h5M17 12h5"}, {{12, 12, 7, false}, {12, 12, 1, true}}, {}};
    if (name == "jump") return IconShapes{{"M5 13l7-7 7 7", "M5 19l7-7 7 7"}, {}, {}};
    if (name == "crouch") return IconShapes{{"M5 6l7 7 7-7", "M4 19h16"}, {}, {}};
    if (name == "reload") return IconShapes{{"M19 12a7 7 0 1 1-2.05-4.95", "M19.5 3.5v4.5H15"}, {}, {}};
    if (name == "nade")
        return IconShapes{{"M9 8.5V6.5h4v2", "M13 6.5l5-2.5 1.5 3"}, {{11, 14.5f, 6, false}, {18.5f, 9, 1.5f, false}}, {}};
    if (name == "kit") return IconShapes{{"M9 7V5h6v2", "M12 10v6M9 13h6"}, {}, {{4, 7, 16, 12}}};
    if (name == "knife")
        return IconShapes{{"M3.5 20.5l9.5-9.5", "M13 11l7.5-7.5c.6 3.6-.9 7.4-4.5 10.5z", "M10.5 8.5l5 5"}, {}, {}};
    if (name == "swap") return IconShapes{{"M4 8h14l-3.5-3.5", "M20 16H6l3.5 3.5"}, {}, {}};
    if (name == "c4") return IconShapes{{"M8 8V6h8v2", "M7 11h5M7 14h5"}, {{16.5f, 13, 1.4f, false}}, {{4, 8, 16, 10}}};
    if (name == "use")
        return IconShapes{{"M14.5 5.5a4 4 0 0 0-5.3 5.3L3.5 16.5l4 4 5.7-5.7a4 4 0 0 0 5.3-5.3l-2.6 2.6-2.4-.6-.6-2.4z"}, {}, {}};
    if (name == "board")
        return IconShapes{{"M5 6h14M5 12h14M5 18h14"}, {{3, 6, 0.6f, false}, {3, 12, 0.6f, false}, {3, 18, 0.6f, false}}, {}};
    if (name == "stk") return IconShapes{{}, {{12, 12, 4, false}}, {}};
    if (name == "hand") return IconShapes{{"M7 16l-4-4 4-4", "M17 8l4 4-4 4", "M3 12h18"}, {}, {}};
    if (name == "menu") return IconShapes{{"M5 7h14M5 12h14M5 17h14"}, {}, {}};
    if (name == "chat") return IconShapes{{"M4 5h16v10H9l-4 4v-4H4z", "M8 9.5h8M8 12h5"}, {}, {}};
    if (name == "run")
        return IconShapes{{"M9 21l2.5-5.5 3 2.5V22", "M11.5 15.5l1.5-6 4 3h3", "M13 9.5l-4.5 1-2 3.5"}, {{14, 4.5f, 1.8f, false}}, {}};
    if (name == "radio") return IconShapes{{"M14 13.5h4M14 16.5h4M6 9l11-5"}, {{8.5f, 15, 2.5f, false}}, {{3, 9, 18, 12}}};
    if (name == "ext") return IconShapes{{"M16 12h4M8 9V6.5h4V9"}, {}, {{4, 9, 12, 6}}};
    if (name == "arms") return IconShapes{{"M17.2 14v7M13.7 17.5h7"}, {}, {{3, 4, 7.5f, 7}, {13.5f, 4, 7.5f, 7}, {3, 14, 7.5f, 7}}};
    return std::nullopt;
}

namespace {

constexpr float kTau = 6.2831853f;

// Any letter ends the numbers before it, so exponents cannot be used in a path: the e of 1e3 would
// start an unknown command.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The numbers of one command's text: a number starts with a digit, "-" or "." and runs over
// digits and at most one "."; anything else separates.
std::vector<float> numbers_of(std::string_view t) {
    // A minus or a second point starts a new number: "1-2.05-4.95" gives 1, -2.05, -4.95, and
    // ".5.25" gives 0.5, 0.25. Arc flags need a separator, since "11" reads as eleven.
    std::vector<float> out;
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (!is_digit(c) && c != '-' && c != '.') {
            ++i;
            continue;
        }
        const std::size_t b = i;
        bool point = c == '.';
        ++i;
        while (i < t.size() && (is_digit(t[i]) || (t[i] == '.' && !point))) {
            point = point || t[i] == '.';
            ++i;
        }
        float v = 0;
        const char* first = t.data() + b;
        const char* last = t.data() + i;
        // A lone "-" or "." fails to parse and is dropped, so later numbers move up one place.
        if (auto [end, ec] = std::from_chars(first, last, v); ec == std::errc() && end == last) out.push_back(v);
    }
    return out;
}

// Collects drawing commands into polylines. p is the current point, start the beginning of the
// subpath, and cur the polyline being built. cur reaches out only through keep, so keep must also
// run after the last command.
struct PathBuilder {
    std::vector<Polyline> out;
    Polyline cur;
    Point p{0, 0}, start{0, 0};

    void keep() {
        if (cur.size() >= 2) out.push_back(std::move(cur));
        // Drops a polyline that was too short and brings a moved-from vector back to a known empty
        // state.
        cur.clear();
    }
    void move_to(Point q) {
        keep();
        cur.push_back(q);
        p = start = q;
    }
    void line_to(Point q) {
        // Happens only when drawing begins before any move; the line then starts at the origin.
        if (cur.empty()) cur.push_back(p);
        cur.push_back(q);
        p = q;
    }
    void cubic(Point c1, Point c2, Point e) {
        // Copied because line_to changes p on every step of the loop.
        const Point s = p;
        // The start point is already in cur, so k begins at 1. At k = 16, t is 1 and the point is
        // exactly e.
        for (int k = 1; k <= 16; ++k) {
            const float t = static_cast<float>(k) / 16, u = 1 - t;
            const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            line_to({a * s[0] + b * c1[0] + c * c2[0] + d * e[0], a * s[1] + b * c1[1] + c * c2[1] + d * e[1]});
        }
    }
    // The endpoint arc with no rotation.
    void arc(float rx, float ry, bool large, bool sweep, Point e) {
        const Point s = p;
        const float dx = (s[0] - e[0]) / 2, dy = (s[1] - e[1]) / 2;
        rx = std::abs(rx);
        ry = std::abs(ry);
        if (rx == 0 || ry == 0) {
            line_to(e);
            return;
        }
        // Above 1, the radii are too small to span the endpoints, so both grow until they just
        // fit. From (0,0) to (10,0) with radius 3, lambda is 25/9 and the radius becomes 5.
        const float lambda = (dx / rx) * (dx / rx) + (dy / ry) * (dy / ry);
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const float rx2 = rx * rx, ry2 = ry * ry;
        const float den = rx2 * dy * dy + ry2 * dx * dx;
        // After that scaling the numerator is zero in theory, and rounding can make it negative;
        // max keeps sqrt from returning NaN.
        float c = den > 0 ? std::sqrt(std::max(0.0f, (rx2 * ry2 - rx2 * dy * dy - ry2 * dx * dx) / den)) : 0;
        // Two centres fit, and the flags choose one. From (1,0) to (0,1) with radius 1, sweep
        // without large keeps c = 1 and gives centre (0,0); both flags set give (1,1).
        if (large == sweep) c = -c;
        const float cx = (s[0] + e[0]) / 2 + c * rx * dy / ry, cy = (s[1] + e[1]) / 2 - c * ry * dx / rx;
        const float a0 = std::atan2((s[1] - cy) / ry, (s[0] - cx) / rx);
        float da = std::atan2((e[1] - cy) / ry, (e[0] - cx) / rx) - a0;
        // With sweep the angle must grow, which is clockwise with y down; without it the angle
        // must shrink. Going from 3 to -3 radians, -6 becomes about 0.28.
        if (sweep && da < 0) da += kTau;
        if (!sweep && da > 0) da -= kTau;
        for (int k = 1; k <= 24; ++k) {
            const float a = a0 + da * static_cast<float>(k) / 24;
            line_to({cx + rx * std::cos(a), cy + ry * std::sin(a)});
        }
    }
};

// Numbers taken by one repetition of a command. Setting bit 0x20 lowercases an ASCII letter. Zero
// marks letters that take no numbers or are unknown, and the caller must skip those, as its loop
// advances by this count.
std::size_t group_size(char cmd) {
    switch (cmd | 0x20) {
    case 'm': case 'l': return 2;
    case 'h': case 'v': return 1;
    case 'c': return 6;
    case 'a': return 7;
    default: return 0;
    }
}

float segment_distance(Point q, Point a, Point b) {
    const float vx = b[0] - a[0], vy = b[1] - a[1];
    const float len2 = vx * vx + vy * vy;
    // Position of q's projection along the segment, clamped to its ends; a zero-length segment
    // acts as a point. For (0,0) to (10,0) and q (13,4), t goes from 1.3 to 1 and the distance is
    // 5.
    float t = len2 > 0 ? ((q[0] - a[0]) * vx + (q[1] - a[1]) * vy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(q[0] - (a[0] + t * vx), q[1] - (a[1] + t * vy));
}

}  // namespace

std::vector<Polyline> parse_path(std::string_view path) {
    PathBuilder b;
    std::size_t i = 0;
    while (i < path.size() && !is_letter(path[i])) ++i;
    while (i < path.size()) {
        const char cmd = path[i];
        std::size_t j = i + 1;
        while (j < path.size() && !is_letter(path[j])) ++j;
        const std::vector<float> n = numbers_of(path.substr(i + 1, j - i - 1));
        i = j;
        // Lower-case letters follow upper-case ones in ASCII and mean coordinates relative to the
        // current point.
        const bool rel = cmd >= 'a';
        const char k = static_cast<char>(cmd | 0x20);
        if (k == 'z') {
            b.line_to(b.start);
            continue;
        }
        const std::size_t g = group_size(cmd);
        if (g == 0) continue;
        // A command repeats while full groups remain, and an incomplete last group is ignored. "M5
        // 13l7-7 7 7" yields (5,13), (12,6), (19,13).
        for (std::size_t at = 0; at + g <= n.size(); at += g) {
            const float* v = &n[at];
            // Taken anew for each group because the previous one moved p; all points of one curve
            // share this origin.
            const Point o = rel ? b.p : Point{0, 0};
            switch (k) {
            case 'm':
                // Only the first pair moves. Further pairs draw lines, as in SVG.
                if (at == 0) b.move_to({o[0] + v[0], o[1] + v[1]});
                else b.line_to({o[0] + v[0], o[1] + v[1]});
                break;
            case 'l': b.line_to({o[0] + v[0], o[1] + v[1]}); break;
            case 'h': b.line_to({rel ? b.p[0] + v[0] : v[0], b.p[1]}); break;
            case 'v': b.line_to({b.p[0], rel ? b.p[1] + v[0] : v[0]}); break;
            case 'c': b.cubic({o[0] + v[0], o[1] + v[1]}, {o[0] + v[2], o[1] + v[3]}, {o[0] + v[4], o[1] + v[5]}); break;
            case 'a': b.arc(v[0], v[1], v[3] != 0, v[4] != 0, {o[0] + v[5], o[1] + v[6]}); break;
            default: break;
            }
        }
    }
    // The last polyline has no following move to store it.
    b.keep();
    return std::move(b.out);
}

std::optional<std::vector<std::uint8_t>> button_outline(std::string_view name, std::uint32_t size) {
    const std::optional<IconShapes> shapes = icon_shapes(name);
    if (!shapes) return std::nullopt;
    std::vector<Polyline> lines;
    for (std::string_view p : shapes->paths)
        for (Polyline& l : parse_path(p)) lines.push_back(std::move(l));
    for (const Circle& c : shapes->circles) {
        Polyline l;
        // 33 points: the last repeats the first, which closes the circle.
        for (int k = 0; k <= 32; ++k) {
            const float a = kTau * static_cast<float>(k) / 32;
            l.push_back({c.x + c.r * std::cos(a), c.y + c.r * std::sin(a)});
        }
        lines.push_back(std::move(l));
    }
    for (const Box& r : shapes->boxes)
        lines.push_back({{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}, {r.x, r.y}});

    // Every byte starts at 255, so the colour is white throughout and only alpha is written below.
    // Widening size first keeps the product out of 32-bit arithmetic.
    std::vector<std::uint8_t> px(std::size_t{size} * size * 4, 255);
    const float m = static_cast<float>(size) / 24;
    for (std::uint32_t j = 0; j < size; ++j)
        for (std::uint32_t i = 0; i < size; ++i) {
            // Samples the pixel's centre, converted to grid units by m, the pixels per unit.
            const Point q{(static_cast<float>(i) + 0.5f) / m, (static_cast<float>(j) + 0.5f) / m};
            float u = std::numeric_limits<float>::max();
            for (const Polyline& l : lines)
                for (std::size_t k = 0; k + 1 < l.size(); ++k) u = std::min(u, segment_distance(q, l[k], l[k + 1]));
            // Distance to the disc itself, zero anywhere inside, so the interior is opaque as well
            // as the rim.
            for (const Circle& c : shapes->circles)
                if (c.filled) u = std::min(u, std::max(0.0f, std::hypot(q[0] - c.x, q[1] - c.y) - c.r));
            // The stroke reaches 1 unit either side of the line. At size 48, m is 2: distance 0.5
            // gives 255, 1 gives 127, and 1.25 gives 0. Using the minimum distance keeps crossing
            // strokes from adding up.
            px[(std::size_t{j} * size + i) * 4 + 3] = static_cast<std::uint8_t>(255.0f * clamp01((1 - u) * m + 0.5f));
        }
    return px;
}


std::vector<std::uint8_t> ring_image(std::uint32_t size, float thickness) {
    std::vector<std::uint8_t> px(std::size_t{size} * size * 4, 255);
    const float h = static_cast<float>(size) / 2;
    for (std::uint32_t j = 0; j < size; ++j)
        for (std::uint32_t i = 0; i < size; ++i) {
            const float dx = static_cast<float>(i) + 0.5f - h, dy = static_cast<float>(j) + 0.5f - h;
            const float r = std::sqrt(dx * dx + dy * dy) / h;   // 1 on the inscribed circle
            const float outer = clamp01((1 - r) * h + 0.5f);
            // Coverage inside the inner edge, ramping over one pixel like the outer one. With size
            // 64 and thickness 0.25, it is half at r = 0.75; the product below is full only
            // between both edges.
            const float inner = clamp01((r + thickness - 1) * h + 0.5f);
            px[(std::size_t{j} * size + i) * 4 + 3] = static_cast<std::uint8_t>(inner * outer * 255.0f);
        }
    return px;
}

}  // namespace toque
