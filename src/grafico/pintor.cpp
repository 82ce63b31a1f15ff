/*
 * Turns drawing calls into entries of three lists: shapes, glyph quads and click boxes. Push order
 * is drawing order, so shadows and frames go in before what covers them, and the click search runs
 * backwards to find the topmost box. Text calls pass through the font cache, which does the
 * measuring and layout. Widths grow in proportion to the pixel size, and the fitting code rests on
 * that. UI units become pixels through one scale, set from the window size at construction.
 */
#include "grafico/pintor.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "grafico/i18n.hpp"

namespace pintor {
namespace {

// Shorter window side, in pixels, at which one UI unit is one pixel: 800 x 600 gives 600 / 400 =
// 1.5, while 320 x 240 is held at 1.
constexpr float kScaleBase = 400.0f;
// Button colours and label limits.
constexpr Rgba kFrame{0.45f, 0.5f, 0.58f, 0.9f};
constexpr Rgba kFill{0.18f, 0.22f, 0.29f, 0.95f};
constexpr Rgba kFillLit{0.75f, 0.52f, 0.12f, 0.95f};
constexpr Rgba kLabel{0.9f, 0.93f, 0.97f, 1.0f};
constexpr Rgba kLabelShadow{0, 0, 0, 0.8f};
constexpr float kLabelMax = 16.0f;    // UI units
constexpr float kLabelMin = 6.0f;     // UI units; a longer label overflows
constexpr float kLabelMargin = 8.0f;  // pixels left free across the button
constexpr float kLineHeight = 1.15f;  // of the pixel size, for vertical centring
// The keypad: 8 columns, rows 0.78 of a column wide, 2 pixels between keys.
constexpr std::size_t kKeypadColumns = 8;
constexpr float kKeyAspect = 0.78f;
// Taken off every side of a key's cell, so neighbouring buttons stand 4 pixels apart.
constexpr float kKeyGap = 2.0f;

constexpr Rgba black(float alpha) { return {0, 0, 0, alpha}; }

}  // namespace

bool contains(const HitBox& b, float px, float py) {
    return px >= b.x && px <= b.x + b.w && py >= b.y && py <= b.y + b.h;
}

// Boxes that touch share an edge which both contain; the later one wins. The pointer leads into
// the caller's storage and is valid only as long as that is unchanged.
const HitBox* box_at(std::span<const HitBox> boxes, float px, float py) {
    for (auto b = boxes.rbegin(); b != boxes.rend(); ++b)
        if (contains(*b, px, py)) return &*b;
    return nullptr;
}

float ui_scale(float width, float height) { return std::max(std::min(width, height) / kScaleBase, 1.0f); }

UiPainter::UiPainter(const text::FontCache& f, float w, float h)
    : font(&f), scale(ui_scale(w, h)), width(w), height(h) {}

// ---- Shapes --------------------------------------------------------------------------------

void UiPainter::rect(float x, float y, float w, float h, const Rgba& c) {
    rects.push_back({x, y, w, h, c[0], c[1], c[2], c[3], false});
}

void UiPainter::disc(float x, float y, float w, float h, const Rgba& c) {
    rects.push_back({x, y, w, h, c[0], c[1], c[2], c[3], true});
}

// ---- Texts ---------------------------------------------------------------------------------

float UiPainter::measure(std::string_view t, float pixels) const { return font->measure(t, pixels); }

void UiPainter::text(std::string_view t, float x, float y, float pixels, const Rgba& colour) {
    font->draw_text(t, x, y, pixels, colour, glyphs);
}

void UiPainter::text_shadowed(std::string_view t, float x, float y, float size, const Rgba& colour) {
    const float px = size * scale;
    text(t, x + 1, y + 1, px, black(colour[3] * 0.8f));
    text(t, x, y, px, colour);
}

void UiPainter::text_centered(std::string_view t, float cx, float y, float size, const Rgba& colour) {
    text_shadowed(t, cx - measure(t, size * scale) / 2, y, size, colour);
}

void UiPainter::text_outlined(std::string_view t, float x, float y, float size, const Rgba& colour) {
    const float px = size * scale;
    const Rgba outline = black(colour[3]);
    for (const auto& [dx, dy] : {std::pair{1.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}})
        text(t, x + dx, y + dy, px, outline);
    text(t, x, y, px, colour);
}

float UiPainter::fit_size(std::string_view t, float size, float max_width, float min_size) const {
    // One proportion is enough because width is linear in size. With scale 2, size 16 and a
    // measured 200 pixels, a limit of 100 gives 2 x 8 = 16 pixels; a limit of 50 would give 4
    // units, so a minimum of 6 holds it at 12 pixels. The test for `u <= 0` keeps an empty label
    // out of the division.
    const float u = measure(t, scale * size);
    if (u <= max_width || u <= 0) return scale * size;
    return scale * std::max(max_width * size / u, min_size);
}

std::string UiPainter::ellipsize(std::string_view t, float pixels, float max_width) const {
    if (measure(t, pixels) <= max_width) return std::string(t);
    static constexpr std::string_view kEllipsis = "\u2026";
    // The cut must fall in the translated text, since that is what was measured and would be
    // drawn.
    const i18n::Translated tr = i18n::translate(t);
    const std::string_view whole = tr.view();
    // Where each whole character ends, then the longest prefix that fits with the ellipsis.
    std::vector<std::size_t> ends;
    // A character ends where the next byte is not a UTF-8 continuation byte (10xxxxxx). "aé" is 61
    // C3 A9, so its ends are 1 and 3.
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (i + 1 == whole.size() || (static_cast<unsigned char>(whole[i + 1]) & 0xC0) != 0x80) ends.push_back(i + 1);
    std::string candidate;
    const auto fits = [&](std::size_t n) {
        candidate.assign(whole.substr(0, n));
        candidate += kEllipsis;
        return measure(candidate, pixels) <= max_width;
    };
    std::size_t lo = 0, hi = ends.size();   // ends[lo - 1] fits (none when lo is 0); ends[hi] does not
    while (lo < hi) {
        // Rounding up keeps `mid` at 1 or more, so `ends[mid - 1]` exists, and makes `lo = mid`
        // always advance. With 5 ends of which 3 fit, it probes 3, then 4, and stops at 3.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (fits(ends[mid - 1])) lo = mid;
        else hi = mid - 1;
    }
    std::string out(whole.substr(0, lo ? ends[lo - 1] : 0));
    out += kEllipsis;
    return out;
}

// ---- Widgets -------------------------------------------------------------------------------

void UiPainter::button(std::string_view label, std::string_view action, float x, float y, float w, float h,
                       bool highlight) {
    rect(x, y, w, h, kFrame);
    rect(x + 1.5f, y + 1.5f, w - 3, h - 3, highlight ? kFillLit : kFill);
    // Label height in UI units: 42% of the button's height, capped. At scale 2, a 60-pixel button
    // gives 30 x 0.42 = 12.6 units, or 25.2 pixels.
    const float m = std::min(h / scale * 0.42f, kLabelMax);
    const float s = fit_size(label, m, w - kLabelMargin, kLabelMin);
    const float left = x + w / 2 - measure(label, s) / 2;
    const float top = y + (h - kLineHeight * s) / 2;
    // `s` is already in pixels, so the shadow is drawn by hand: `text_shadowed` would multiply by
    // the scale again.
    text(label, left + 1, top + 1, s, kLabelShadow);
    text(label, left, top, s, kLabel);
    hit_boxes.push_back({x, y, w, h, std::string(action)});
}

void UiPainter::code_keypad(float x, float y, float w) {
    const float e = w / static_cast<float>(kKeypadColumns);
    const float row = kKeyAspect * e;
    for (std::size_t i = 0; i < kCodeChars.size(); ++i) {
        const std::string_view c = kCodeChars.substr(i, 1);
        const auto col = static_cast<float>(i % kKeypadColumns), line = static_cast<float>(i / kKeypadColumns);
        button(c, "k" + std::string(c), x + col * e + kKeyGap, y + line * row + kKeyGap, e - 2 * kKeyGap,
               row - 2 * kKeyGap, false);
    }
}

// `size` is in pixels here and is not multiplied by the painter's scale. The shadow's alpha is
// fixed, so it does not fade with the colour.
void draw_centred_text(UiPainter& painter, const std::string& text, float size, float y, const Rgba& colour) {
    const float x = painter.width / 2 - painter.measure(text, size) / 2;
    painter.text(text, x + 1, y + 1, size, {0, 0, 0, 0.8f});
    painter.text(text, x, y, size, colour);
}

}  // namespace pintor
