// The UI painter on the DejaVu fonts of fonts-dejavu-core: the UI scale, the point test and
// the last-drawn box winning, the shadowed, centred and outlined texts, the button's label
// fitting, and the boxes of the code keypad.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "fonte_teste.hpp"
#include "grafico/pintor.hpp"
#include "grafico/text.hpp"

namespace {

using pintor::HitBox;
using pintor::UiPainter;

// Half transparent with three different channels, so the tests below can tell a copied alpha, a
// scaled alpha and a blackened colour apart.
constexpr text::Rgba kCor{0.2f, 0.4f, 0.6f, 0.5f};

using teste::fonte;

// Left and right edges of a run of glyph quads.
std::pair<float, float> extent(std::span<const gfx::GlyphQuad> q) {
    // Both edges start from the first quad, so the span must not be empty: front() on an empty one
    // is undefined.
    float lo = q.front().x, hi = q.front().x + q.front().w;
    for (const auto& g : q) {
        lo = std::min(lo, g.x);
        hi = std::max(hi, g.x + g.w);
    }
    return {lo, hi};
}

// The scale is the smaller side over 400, held at 1 from below: 1920x1080 gives 1080 / 400 = 2.7,
// while 400x3000 gives 1 however tall it is. The painter must arrive at the same value from its
// window size, down to a 0x0 window.
TEST(UiScale, SmallerSideOver400NeverBelowOne) {
    struct Case { float w, h, scale; };
    for (auto c : std::initializer_list<Case>{{300, 200, 1}, {1920, 1080, 2.7f}, {800, 800, 2}, {400, 3000, 1},
                                               {0, 0, 1}}) {
        EXPECT_FLOAT_EQ(pintor::ui_scale(c.w, c.h), c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(UiPainter(fonte(), c.w, c.h).scale, c.scale);
    }
}

TEST(HitBoxes, EdgesAreInsideAndTheLastDrawnWins) {
    // Spans x 10 to 40 and y 20 to 60. All four borders count as inside, so the cases pair each
    // exact edge with a point 0.01 beyond it.
    const HitBox b{10, 20, 30, 40, "a"};
    struct Case { float x, y; bool inside; };
    for (auto c : std::initializer_list<Case>{{10, 20, true}, {40, 60, true}, {40, 20, true}, {10, 60, true},
                                               {25, 40, true}, {9.99f, 40, false}, {40.01f, 40, false},
                                               {25, 19.99f, false}, {25, 60.01f, false}})
        EXPECT_EQ(pintor::contains(b, c.x, c.y), c.inside) << c.x << "," << c.y;

    // The vector's order is the drawing order. The first two boxes share the square from 40 to 50
    // on both axes, so a point there has two candidates and the later one must win.
    const std::vector<HitBox> boxes{{0, 0, 50, 50, "baixo"}, {40, 40, 50, 50, "cima"}, {200, 200, 0, 0, "ponto"}};
    EXPECT_EQ(pintor::box_at(boxes, 45, 45)->action, "cima");   // the overlap
    EXPECT_EQ(pintor::box_at(boxes, 10, 10)->action, "baixo");
    EXPECT_EQ(pintor::box_at(boxes, 200, 200)->action, "ponto");   // an empty box is its own point
    EXPECT_EQ(pintor::box_at(boxes, 100, 10), nullptr);
    EXPECT_EQ(pintor::box_at({}, 0, 0), nullptr);
}

TEST(Textos, ShadowAndOutlineCopiesSitAroundTheText) {
    UiPainter p(fonte(), 800, 800);   // scale 2
    p.text("Ab", 100, 50, 10, kCor);
    // One quad per letter. The checks below use n as the stride between copies of the text, so
    // glyph i * n is the "A" of copy i.
    const std::size_t n = p.glyphs.size();
    ASSERT_EQ(n, 2u);
    // Taken by value, because clear() below empties the vector it comes from.
    const gfx::GlyphQuad plain = p.glyphs[0];
    EXPECT_NEAR(plain.h, fonte().glyph(U'A')->height * 10 / text::kPixels, 1e-4f);   // pixels, not scaled

    p.glyphs.clear();
    p.text_shadowed("Ab", 100, 50, 5, kCor);   // 5 UI units x scale 2 = 10 pixels
    ASSERT_EQ(p.glyphs.size(), 2 * n);
    const gfx::GlyphQuad& shadow = p.glyphs[0];
    const gfx::GlyphQuad& text = p.glyphs[n];
    EXPECT_FLOAT_EQ(shadow.x, plain.x + 1);
    EXPECT_FLOAT_EQ(shadow.y, plain.y + 1);
    EXPECT_FLOAT_EQ(shadow.r + shadow.g + shadow.b, 0);
    // The shadow's alpha follows the text's own, 0.5 x 0.8 = 0.4, so a fading text fades its
    // shadow with it.
    EXPECT_FLOAT_EQ(shadow.a, 0.5f * 0.8f);
    EXPECT_FLOAT_EQ(text.x, plain.x);
    EXPECT_FLOAT_EQ(text.w, plain.w);
    EXPECT_FLOAT_EQ(text.a, 0.5f);

    p.glyphs.clear();
    p.text_outlined("Ab", 100, 50, 5, kCor);
    ASSERT_EQ(p.glyphs.size(), 6 * n);
    // Five shifted copies come first and the unshifted text last, so the text is drawn over its
    // outline.
    const std::pair<float, float> offsets[] = {{1, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}, {0, 0}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(p.glyphs[i * n].x, plain.x + offsets[i].first) << i;
        EXPECT_FLOAT_EQ(p.glyphs[i * n].y, plain.y + offsets[i].second) << i;
        EXPECT_FLOAT_EQ(p.glyphs[i * n].a, 0.5f) << i;
    }
    EXPECT_FLOAT_EQ(p.glyphs[5 * n].r, kCor[0]);

    p.glyphs.clear();
    p.text_centered("Centro", 300, 50, 8, kCor);
    // 8 UI units at scale 2 are 16 pixels, the size at which the width has to be measured.
    const float width = fonte().measure("Centro", 16);
    // The second half of the quads is the text itself, after its shadow. Its pen starts half a
    // width left of 300, and the first quad is shifted from the pen by the glyph's xmin, scaled
    // from the font's pixel size to 16.
    EXPECT_NEAR(p.glyphs[p.glyphs.size() / 2].x, 300 - width / 2 + fonte().glyph(U'C')->xmin * 16 / text::kPixels,
                1e-3f);
}

TEST(Botao, LabelShrinksToFitButNeverBelowSix) {
    struct Case {
        const char* label;
        float w, h, win;       // button size, window side (scale = win / 400)
        float size;            // the label's pixel size
    };
    // Width at 16 pixels of the label that has to shrink, from which its expected size is derived
    // in proportion.
    const float longa = fonte().measure("UMA LEGENDA BEM COMPRIDA", 16);
    for (auto c : std::initializer_list<Case>{
             {"OK", 200, 100, 400, 16},                                    // min(42, 16)
             {"OK", 200, 20, 400, 20 * 0.42f},                             // small height decides
             {"OK", 400, 100, 800, 32},                                    // scale 2: 16 UI units
             {"UMA LEGENDA BEM COMPRIDA", 120, 30, 400, 112 * 16 / longa},   // (w - 8) x m / width at m
             {"UMA LEGENDA ENORME DEMAIS PARA QUALQUER BOTAO PEQUENO", 20, 30, 400, 6},   // floor: overflows
         }) {
        UiPainter p(fonte(), c.win, c.win);
        // The starting size is in UI units: 0.42 of the button's unscaled height, at most 16. At
        // scale 2 a height of 100 gives min(21, 16) = 16, which fit_size returns as 32 pixels; the
        // width it is given is already in pixels.
        const float m = std::min(c.h / p.scale * 0.42f, 16.0f);
        const float s = p.fit_size(c.label, m, c.w - 8, 6);
        EXPECT_NEAR(s, c.size, 1e-3f) << c.label << " " << c.w;
        // At the floor of 6 UI units the label may be wider than the button, so the width is
        // checked only above it.
        if (s > 6 * p.scale) {
            EXPECT_LE(p.measure(c.label, s), c.w - 8 + 1e-3f) << c.label;
        }

        p.button(c.label, "acao", 10, 20, c.w, c.h, false);
        ASSERT_EQ(p.rects.size(), 2u);
        // The second rectangle is inset 1.5 pixels on each side, hence 3 less in width. The inset
        // is the same in the scale 2 case.
        EXPECT_EQ(p.rects[1].x, 11.5f);
        EXPECT_EQ(p.rects[1].w, c.w - 3);
        ASSERT_EQ(p.hit_boxes.size(), 1u);
        EXPECT_EQ(p.hit_boxes[0].action, "acao");
        EXPECT_EQ(p.hit_boxes[0].w, c.w);
        // Shadow then label, the label centred on the button.
        ASSERT_EQ(p.glyphs.size() % 2, 0u);
        const std::span<const gfx::GlyphQuad> label(p.glyphs.data() + p.glyphs.size() / 2, p.glyphs.size() / 2);
        const float left = 10 + c.w / 2 - p.measure(c.label, s) / 2;
        const float first_xmin = fonte().glyph(static_cast<char32_t>(c.label[0]))->xmin * s / text::kPixels;
        EXPECT_NEAR(label.front().x, left + first_xmin, 1e-3f);
        if (s > 6 * p.scale) {
            const auto [lo, hi] = extent(label);
            EXPECT_GE(lo, 10.0f) << c.label;
            EXPECT_LE(hi, 10 + c.w) << c.label;
        }
    }
}

TEST(Botao, HighlightChangesOnlyTheFill) {
    UiPainter p(fonte(), 400, 400);
    p.button("A", "a", 0, 0, 50, 20, false);
    p.button("A", "a", 0, 0, 50, 20, true);
    // Each button adds two rectangles, so 0 and 1 belong to the plain one, 2 and 3 to the
    // highlighted one.
    EXPECT_EQ(p.rects[0].r, p.rects[2].r);
    EXPECT_NE(p.rects[1].r, p.rects[3].r);
    EXPECT_FLOAT_EQ(p.rects[3].r, 0.75f);
}

TEST(Teclado, ThirtyTwoKeysInRowsOfEight) {
    UiPainter p(fonte(), 800, 600);
    // The keypad's width alone sets its grid: columns are 400 / 8 = 50 wide and rows 39 high. Each
    // key's box is inset 2 on every side, leaving 46 by 35.
    const float x = 40, y = 100, w = 400, e = w / 8, row = 0.78f * e;
    p.code_keypad(x, y, w);
    ASSERT_EQ(p.hit_boxes.size(), 32u);
    std::string chars;
    for (std::size_t i = 0; i < 32; ++i) {
        const HitBox& b = p.hit_boxes[i];
        ASSERT_EQ(b.action.size(), 2u);
        EXPECT_EQ(b.action[0], 'k');
        chars += b.action[1];
        EXPECT_FLOAT_EQ(b.x, x + static_cast<float>(i % 8) * e + 2) << i;
        EXPECT_FLOAT_EQ(b.y, y + static_cast<float>(i / 8) * row + 2) << i;
        EXPECT_FLOAT_EQ(b.w, e - 4);
        EXPECT_FLOAT_EQ(b.h, row - 4);
    }
    EXPECT_EQ(chars, pintor::kCodeChars);
    for (char c : {'I', 'O', '0', '1'}) EXPECT_EQ(chars.find(c), std::string::npos) << c;
    // The last key is 9, column 7, row 3.
    EXPECT_EQ(p.hit_boxes.back().action, "k9");
    EXPECT_FLOAT_EQ(p.hit_boxes.back().x, x + 7 * e + 2);
    EXPECT_FLOAT_EQ(p.hit_boxes.back().y, y + 3 * row + 2);
    // A click at a key's centre reaches that key; one in the gap between keys reaches none.
    EXPECT_EQ(pintor::box_at(p.hit_boxes, x + 2.5f * e, y + 1.5f * row)->action, "kL");
    // x + e is 90, between the first key's right edge at 88 and the second key's left edge at 92.
    EXPECT_EQ(pintor::box_at(p.hit_boxes, x + e, y + 10), nullptr);
}

}  // namespace
