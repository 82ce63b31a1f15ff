// The menu screens' layout templates: the script files the content service publishes under
// "/static/v37/screens/" ("var X=[...];", an array of widget entries) parsed into widgets
// with their parent links, a name index and the drawing order. A template is static data:
// what changes per frame comes from the screen's overrides when it is drawn. Geometry is in
// the 1024 x 768 reference space, absolute (a parent does not offset its children).
// Drawing is immediate mode: a template, its overrides and the loaded textures go in; quads
// (grouped by texture), glyphs and click regions come out. Main thread only.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "grafico/gfx.hpp"
#include "grafico/i18n.hpp"
#include "grafico/pintor.hpp"

namespace telas::gui {

template <class V>
using Mapa = i18n::MapaTexto<V>;
using Conjunto = std::unordered_set<std::string, i18n::HashTexto, std::equal_to<>>;

// A widget's rectangle in the 1024 x 768 reference space of the layouts.
struct WidgetRect {
    float x = 0, y = 0, w = 0, h = 0;
};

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

struct UiOverrides;
struct TextureStore;
struct QuadBatch;

struct GuiTemplate {
    std::vector<Widget> widgets;                          // file order
    std::vector<std::size_t> order;                       // drawing order, each position once
    std::map<std::string, std::size_t, std::less<>> index;  // name -> first widget bearing it
    std::vector<std::string> atlas_names;                 // set by `parse`, read every frame

    // Parses a layout script. Fails on a text without "=[", invalid JSON, a value that is
    // not an array, trailing characters, an atlas name that is not a bare file name (a "/",
    // "\\", ".." or a control character), or a file beyond the bounds above; every other
    // irregularity takes the defaults.
    static std::expected<GuiTemplate, std::string> parse(std::string_view text);
    // The stored rectangle of the widget `index` gives for the name.
    std::optional<WidgetRect> widget_rect(std::string_view name) const;
    // Draws the template for a W x H window: quads into `batch`, texts and click regions
    // (`prefix` + name, "#piece" for single pieces) into the painter, scroll regions into
    // the batch. Missing textures leave out what needs them; nothing fails.
    void draw(const UiOverrides& overrides, const TextureStore& store, pintor::UiPainter& painter,
              QuadBatch& batch, float width, float height, std::string_view prefix) const;
    // The distinct non-empty atlas names of every piece, in first-use order.
    const std::vector<std::string>& atlases() const { return atlas_names; }
};

// The class of a "cls" text, compared exactly ("Radio" is a RadioButton too).
WidgetClass widget_class(std::string_view cls);


// ---- What a frame changes in a layout ----------------------------------------------------

// The per-widget differences from the layout file for one frame (or one popup). Keys are
// widget names; the text keys may also be "parent/child", and a label's key is the widget's
// name followed by U+0001 and "lbl" (`label_key`).
struct UiOverrides {
    std::vector<std::string> hidden_prefixes;   // hides names beginning so, unless flagged 1
    std::optional<std::string> root_widget;     // only it, its ancestors and descendants
    Mapa<std::pair<std::string, std::string>> texts;   // (text, style tokens)
    Mapa<std::uint8_t> flags;                   // 1 shows, anything else hides
    Conjunto checked;
    Mapa<std::int32_t> shape_index;             // draw only this piece
    Mapa<std::string> images;                   // image path drawn in place of the pieces
    Mapa<float> fills;                          // gauge: pieces up to this fraction of the width
    Conjunto clickable;                         // "name" or "name#piece"
    Conjunto highlighted;
    Mapa<float> line_heights;                   // reference pixels; also makes the text wrap
    Mapa<float> scroll_fractions;               // thumb position of a List, 0..1
    Conjunto scroll_regions;
    Mapa<std::pair<std::int32_t, float>> levels;   // (available, fraction): picks one piece
    Conjunto disabled;                          // 40 % opacity, no click regions, dim texts
    Mapa<float> x_offsets;                      // added to x, reference pixels
};

// The key of a widget's label text: the name, U+0001, "lbl".
std::string label_key(std::string_view widget);

// One loaded texture: its handle in the renderer's 2D texture table and its pixel size.
struct Textura {
    std::uint32_t handle = 0;
    float width = 0, height = 0;
};

// What the drawing may sample: the 1 x 1 white texture, the skins ("skin/" + name) and
// atlases (bare name), and the images by path (an entry without texture: requested, not
// arrived).
struct TextureStore {
    std::optional<std::uint32_t> white_texture;
    Mapa<Textura> textures;
    Mapa<std::optional<Textura>> image_store;

    const Textura* texture(std::string_view key) const;
    const Textura* image(std::string_view path) const;   // null until it has arrived
};

using Quad = gfx::GlyphQuad;   // u0 v0 u1 v1, r g b a, x y w h (window pixels)

// A region the wheel or a drag scrolls: window pixels and the bare widget name.
struct ScrollRegion {
    float x = 0, y = 0, w = 0, h = 0;
    std::string name;
};

// The textured quads of one GUI draw, grouped by texture in drawing order.
struct QuadBatch {
    struct Lote {
        std::uint32_t texture = 0;
        std::vector<Quad> quads;
    };
    std::vector<Lote> batches;
    std::vector<ScrollRegion> regions;
    bool modal = false;   // a popup or the drawer covers the screen

    // Joins the last batch when it has the same texture, else opens one.
    void push(std::uint32_t texture, const Quad& quad);
    // Empties batches and regions, clears `modal`.
    void reset();
    // Stretches the texture under `key` over the rectangle (window pixels): corners keep
    // their screen insets, edges stretch one way, the middle both. Insets are (left, top,
    // right, bottom), the texture's in its pixels. Nothing when the key is not loaded;
    // pieces of no width or height are left out.
    void push_nine_slice(const TextureStore& store, std::string_view key, const std::array<float, 4>& tex_insets,
                         const std::array<float, 4>& screen_insets, float x, float y, float w, float h);
};

// Lays a text out in a rectangle (window pixels) by its style tokens and widget name:
// size, colour, alignment, wrapping to the width (or a line too wide drawn smaller, down to
// 65 % of its size, and shortened only past that), translation; appends glyph quads to the
// painter. `sx`, `sy` are the window's scales of the reference space;
// `line_height` (reference pixels) also makes the text wrap.
void draw_text_box(pintor::UiPainter& painter, std::string_view text, std::string_view style,
                   std::string_view widget, float x, float y, float w, float h, float sx, float sy,
                   std::optional<float> line_height = std::nullopt);

}  // namespace telas::gui
