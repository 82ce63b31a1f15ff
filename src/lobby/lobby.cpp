/*
 * Turns windows, buttons and option rows into nine-slice quads sorted by skin, while their texts
 * and click regions go straight to the painter. An option row is put together from two buttons and
 * a frame, so its clicks are recorded the same way as a lone button's. Offsets are design units
 * multiplied by the painter's scale on each call, and the rectangles passed in are already scaled.
 */
#include "lobby/lobby.hpp"

#include <algorithm>
#include <string>

namespace lobby {

namespace {

using Rgba = pintor::Rgba;

constexpr Rgba kClaro{0.91f, 0.91f, 0.91f, 1};

// Shadow one pixel right and down (unscaled), then the text; `cx` is the text's centre.
void texto_centrado(pintor::UiPainter& p, std::string_view t, float cx, float y, float px, const Rgba& cor) {
    if (t.empty()) return;
    const float x = cx - p.measure(t, px) * 0.5f;
    p.text(t, x + 1, y + 1, px, {0, 0, 0, 0.8f});
    p.text(t, x, y, px, cor);
}

}  // namespace

void push_nine_slice(SkinQuads& quads, std::size_t skin, const std::array<float, 4>& tex_insets, float x, float y,
                     float w, float h, const std::array<float, 4>& screen_insets) {
    // The corners keep their insets even in a small rectangle, but an empty one shows nothing.
    if (skin >= kLobbySkins.size() || !(w > 0) || !(h > 0)) return;
    // Texture insets become UV cuts: on the 61 pixel button, insets of 9 cut at 9/61 and 52/61.
    const float tw = kLobbySkins[skin].width, th = kLobbySkins[skin].height;
    const auto [tl, tt, tr, tb] = tex_insets;
    const auto [sl, st, sr, sb] = screen_insets;
    const std::array<float, 4> us{0, tl / tw, (tw - tr) / tw, 1};
    const std::array<float, 4> vs{0, tt / th, (th - tb) / th, 1};
    const std::array<float, 4> xs{x, x + sl, x + w - sr, x + w};
    const std::array<float, 4> ys{y, y + st, y + h - sb, y + h};
    std::vector<gfx::GlyphQuad>& lista = quads[skin];
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            const float qw = xs[j + 1] - xs[j], qh = ys[i + 1] - ys[i];
            // Insets wider than the rectangle make the middle negative: w = 10 with insets of 8
            // gives cuts at 0, 8, 2 and 10, so the middle (-6) is skipped and the corners overlap.
            if (!(qw > 0) || !(qh > 0)) continue;
            lista.push_back(gfx::GlyphQuad{us[j], vs[i], us[j + 1], vs[i + 1], 1, 1, 1, 1, xs[j], ys[i], qw, qh});
        }
}

void skin_window(SkinQuads& quads, pintor::UiPainter& painter, float x, float y, float w, float h,
                 std::string_view title) {
    const float s = painter.scale;
    push_nine_slice(quads, kWin, {10, 32, 10, 50}, x, y, w, h, {10 * s, 32 * s, 10 * s, 50 * s});
    const float px = 12 * s;
    texto_centrado(painter, title, x + w / 2, y + (32 * s - 1.15f * px) / 2, px, {1, 1, 1, 1});
}

void skin_button(SkinQuads& quads, pintor::UiPainter& painter, std::string_view action, std::string_view label,
                 float x, float y, float w, float h, std::uint8_t style) {
    const float s = painter.scale;
    push_nine_slice(quads, style == 1 ? kWideB : kBtn, {9, 7, 9, 7}, x, y, w, h, {8 * s, 6 * s, 8 * s, 6 * s});
    // The label is 45% of the height, at most 13 units: a height of 24 units gives 10.8.
    const float px = std::min(0.45f * h / s, 13.0f) * s;
    const Rgba cor = style == 2 ? Rgba{1.0f, 0.6f, 0.56f, 1} : kClaro;
    texto_centrado(painter, label, x + w / 2, y + (h - 1.15f * px) / 2, px, cor);
    // The action is copied into a string, so callers may pass the view of a temporary. The region
    // is recorded whatever the style.
    painter.hit_boxes.push_back(pintor::HitBox{x, y, w, h, std::string(action)});
}

void stepper_row(SkinQuads& quads, pintor::UiPainter& painter, std::string_view decrement, std::string_view increment,
                 std::string_view label, std::string_view value, float x, float w, float y) {
    const float s = painter.scale;
    if (!label.empty()) {
        painter.text(label, x + 16 * s + 1, y + 7 * s + 1, 11 * s, {0, 0, 0, 0.8f});
        painter.text(label, x + 16 * s, y + 7 * s, 11 * s, {0.545f, 0.588f, 0.659f, 1});
    }
    // Measured from the right edge, the pieces span 246 to 220, 216 to 46 and 42 to 16, with gaps
    // of 4 units. The value's centre is therefore 216 - 85 = 131.
    skin_button(quads, painter, decrement, "<", x + w - 246 * s, y, 26 * s, 24 * s, 0);
    push_nine_slice(quads, kFrame, {5, 5, 5, 5}, x + w - 216 * s, y, 170 * s, 24 * s, {5 * s, 5 * s, 5 * s, 5 * s});
    texto_centrado(painter, value, x + w - 131 * s, y + 6 * s, 11 * s, kClaro);
    skin_button(quads, painter, increment, ">", x + w - 42 * s, y, 26 * s, 24 * s, 0);
}

}  // namespace lobby
