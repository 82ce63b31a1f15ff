// The immediate-mode painter of the 2D interface: every frame the overlay builds a fresh
// `UiPainter`, every drawer pushes solid shapes and texts into it and every button records
// a `HitBox`, the rectangle a click must land in to run the button's action. The lists are
// drawn by the renderer at the end of the frame (shapes in one batch, glyphs in another) and
// the boxes are handed to the application for the next frame's clicks. Texts go through the
// `FontCache` (translated, measured and laid out on its glyph atlas). Main thread only.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grafico/gfx.hpp"
#include "grafico/text.hpp"

namespace pintor {

using Rgba = text::Rgba;

// A clickable region in window pixels (origin top left, y down) and the action its click runs.
struct HitBox {
    float x = 0, y = 0, w = 0, h = 0;
    std::string action;
};

// Whether (px, py) lies in the box; all four edges count as inside.
bool contains(const HitBox& box, float px, float py);
// The box that receives a click at (px, py): the last one containing it (drawn on top of the
// others), or nullptr.
const HitBox* box_at(std::span<const HitBox> boxes, float px, float py);

// The 32 characters of the account-link code, in keypad order (no I, O, 0 or 1).
inline constexpr std::string_view kCodeChars = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// The UI scale of a window: max(min(width, height) / 400, 1).
float ui_scale(float width, float height);

class UiPainter {
public:
    // Empty lists for a window of `width` x `height` pixels, scale `ui_scale` of that size.
    UiPainter(const text::FontCache& font, float width, float height);

    std::vector<gfx::UiShape> rects;      // solid rectangles and discs in drawing order
    std::vector<gfx::GlyphQuad> glyphs;   // every text of the frame
    std::vector<HitBox> hit_boxes;        // click regions in drawing order
    const text::FontCache* font;          // borrowed; outlives the frame
    float scale = 1;
    float width = 0, height = 0;

    // ---- Shapes ----
    void rect(float x, float y, float w, float h, const Rgba& colour);
    void disc(float x, float y, float w, float h, const Rgba& colour);

    // ---- Texts (sizes in UI units are multiplied by `scale`; positions are the text box's top left) ----
    // Width in pixels of the translated text at `pixels` pixels.
    float measure(std::string_view text, float pixels) const;
    // The text at `pixels` pixels, no shadow.
    void text(std::string_view text, float x, float y, float pixels, const Rgba& colour);
    // A black shadow at (+1, +1) with 0.8 of the colour's alpha, then the text.
    void text_shadowed(std::string_view text, float x, float y, float size, const Rgba& colour);
    // As `text_shadowed`, centred on `cx`.
    void text_centered(std::string_view text, float cx, float y, float size, const Rgba& colour);
    // Five black copies (the colour's alpha) around the text, then the text.
    void text_outlined(std::string_view text, float x, float y, float size, const Rgba& colour);
    // The pixel size at which a label of UI size `size` fits `max_width`: `size` x `scale` when
    // it fits, else shrunk in proportion, never below `min_size` x `scale` (it then overflows).
    float fit_size(std::string_view text, float size, float max_width, float min_size) const;
    // The text as it fits `max_width` pixels at `pixels` pixels: itself when it does, else
    // its translation cut after the last whole character that leaves room for "…", then
    // "…" (just "…" when no character fits). A cut text is no dictionary key, so it draws as
    // it stands. Costs a logarithmic number of measures of the text.
    std::string ellipsize(std::string_view text, float pixels, float max_width) const;

    // ---- Widgets ----
    // A framed button in window pixels with its label centred and shrunk to fit w - 8; records
    // a `HitBox` with a copy of `action`.
    void button(std::string_view label, std::string_view action, float x, float y, float w, float h, bool highlight);
    // The 8 x 4 keypad of the account-link code, `w` wide at (x, y): one button per character
    // of `kCodeChars`, its action "k" followed by the character.
    void code_keypad(float x, float y, float w);
};

// A text centred across the painter, top at y, over a shadow a pixel down and to the right.
void draw_centred_text(UiPainter& painter, const std::string& text, float size, float y, const Rgba& colour);

}  // namespace pintor
