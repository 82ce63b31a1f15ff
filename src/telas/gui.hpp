// The menu screens' layout templates: the script files the content service publishes under
// "/static/v37/screens/" ("var X=[...];", an array of widget entries) parsed into widgets
// with their parent links, a name index and the drawing order. A template is static data:
// what changes per frame comes from the screen's overrides when it is drawn. Geometry is in
// the 1024 x 768 reference space, absolute (a parent does not offset its children).
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telas/telas.hpp"

namespace telas::gui {

// Bounds on what one layout file may make the client build. The largest layout the
// service publishes has a few hundred widgets of a handful of pieces, nested a few levels.
inline constexpr std::size_t kWidgetsMax = 4096;
inline constexpr std::size_t kPecasPorWidgetMax = 64;
inline constexpr std::size_t kPecasMax = 16384;
inline constexpr std::size_t kProfundidadeMax = 64;   // levels below a root
inline constexpr std::size_t kNomeMax = 256;          // bytes of a widget or atlas name
// Coordinates beyond this are clamped: larger ones only overflow the drawing arithmetic.
inline constexpr float kCoordenadaMax = 1.0e6f;

enum class WidgetClass : std::uint8_t { Window, Static, EditBox, Button, CheckBox, RadioButton, List, PopupList, Other };

// One textured piece of a widget, cut from an atlas.
struct WidgetShape {
    std::string atlas;                   // texture key; empty when missing
    float x = 0, y = 0;                  // offset from the widget's corner, reference pixels
    float u = 0, v = 0, w = 0, h = 0;    // source rectangle, texture pixels
    float dw = 0, dh = 0;                // drawn size, reference pixels
    float alpha = 0;                     // 0..1; a piece without "a" is transparent
    bool flip_x = false, flip_y = false;
};

struct Widget {
    std::optional<std::size_t> parent;   // always an earlier position
    std::string name;
    WidgetClass cls = WidgetClass::Other;
    std::vector<WidgetShape> shapes;
    std::vector<std::size_t> children;   // in file order
    float x = 0, y = 0, w = 0, h = 0;
    bool hidden = false;
};

struct GuiTemplate {
    std::vector<Widget> widgets;                          // file order
    std::vector<std::size_t> order;                       // drawing order, each position once
    std::map<std::string, std::size_t, std::less<>> index;  // name -> first widget bearing it

    // Parses a layout script. Fails on a text without "=[", invalid JSON, a value that is
    // not an array, trailing characters, or a file beyond the bounds above; every other
    // irregularity takes the defaults.
    static std::expected<GuiTemplate, std::string> parse(std::string_view text);
    // The stored rectangle of the widget `index` gives for the name.
    std::optional<WidgetRect> widget_rect(std::string_view name) const;
};

// The class of a "cls" text, compared exactly ("Radio" is a RadioButton too).
WidgetClass widget_class(std::string_view cls);

}  // namespace telas::gui
