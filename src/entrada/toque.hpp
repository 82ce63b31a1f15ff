// The on-screen touch controls' layout: where each control sits, which are hidden, and the
// touch options (opacity, stick, walk zone, fire and aim behaviour, automatic fire, gyro).
// Read leniently from "toque_lay.json" or a hand-off's "touch" value, and written back
// over the object it was read from so that keys this program does not know survive. Also
// the controls' images (icons and rings), drawn in code.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace toque {

struct ControlRect {          // fractions: x of the width, y and size of the height
    float x = 0, y = 0, s = 0;
    bool operator==(const ControlRect&) const = default;
};

enum class Gyro : std::uint8_t { Off, Ads, On };
enum class StickMode : std::uint8_t { Float, Fixed };
enum class FireAim : std::uint8_t { Both, Right, None };   // which fire buttons turn the view when dragged
enum class FireMode : std::uint8_t { Hip, Ads };
enum class SniperMode : std::uint8_t { Release, Tap, Hip };

struct TouchLayout {
    lib::Json source;                           // the object the layout was read from (or null)
    std::map<std::string, ControlRect> btn;     // moved controls; the others keep their built-in place
    std::set<std::string> hide;
    float alpha = 0.55f;                        // 0.2 .. 1
    bool leftFire = true;
    Gyro gyro = Gyro::Off;
    float gyroSens = 1.0f;                      // 0.3 .. 10
    bool gyroInvX = false, gyroInvY = false;
    StickMode stickMode = StickMode::Float;
    float walkZone = 0.6f;                      // 0.3 .. 0.9: stick length below which the player walks
    bool crouchStand = true;                    // moving the stick ends a touch crouch
    FireAim fireAim = FireAim::Both;
    bool aimDrag = true;
    FireMode fireMode = FireMode::Hip;
    SniperMode sniperMode = SniperMode::Release;
    bool auto_fire = false;                     // "auto"

    // Never fails: an object, or a text holding one, is read value by value (clamped, wrong
    // kinds ignored); anything else gives the defaults.
    static TouchLayout from_json(const lib::Json* value);
    // The object to write: `source` with this layout's keys set (new keys appended).
    lib::Json to_json() const;
};

// ---- Control images (RGBA8, rows from the top, white on clear) ----------------------------

using Point = std::array<float, 2>;
using Polyline = std::vector<Point>;

struct Circle {
    float x = 0, y = 0, r = 0;
    bool filled = false;
};
struct Box {
    float x = 0, y = 0, w = 0, h = 0;
};
// A control's icon on a 24 x 24 grid (y down): stroked paths, circles and rectangles.
struct IconShapes {
    std::vector<std::string_view> paths;
    std::vector<Circle> circles;
    std::vector<Box> boxes;
};

// The icon of a control ("fireL" shares "fire"'s); none for a name without one.
std::optional<IconShapes> icon_shapes(std::string_view name);
// The polylines of a path in the subset of SVG path data the icons use (M L H V C A Z, both
// cases). Curves are cut into straight pieces; a polyline of one point is dropped; numbers
// that do not parse and unknown commands are skipped.
std::vector<Polyline> parse_path(std::string_view path);
// The icon of a control at size x size pixels: strokes 2 grid units wide with a one-pixel
// soft edge; none for a name without an icon.
std::optional<std::vector<std::uint8_t>> button_outline(std::string_view name, std::uint32_t size);
// An anti-aliased ring filling the size x size square, `thickness` of its radius wide
// (1 or more gives a full disc).
std::vector<std::uint8_t> ring_image(std::uint32_t size, float thickness);

}  // namespace toque
