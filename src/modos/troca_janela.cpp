// The weapon-swap window: a panel of five rows of weapon cards over the dimmed match.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "grafico/gfx.hpp"
#include "grafico/pintor.hpp"
#include "hud/hud.hpp"
#include "modos/troca.hpp"

namespace troca {

namespace {

using Rgba = std::array<float, 4>;

// Colour channels come in as 0..255 and leave as 0..1, while alpha is already a fraction: cor(255,
// 210, 122, 0.33f) gives about {1, 0.82, 0.48, 0.33}.
constexpr Rgba cor(float r, float g, float b, float a = 1) { return {r / 255, g / 255, b / 255, a}; }

constexpr Rgba kBackdrop = cor(0, 0, 0, 0.667f);
constexpr Rgba kPanelTop = cor(29, 33, 41, 0.96f), kPanelBottom = cor(21, 24, 30, 0.96f);
constexpr Rgba kPanelLine = cor(58, 65, 77);
constexpr Rgba kHeaderTop = cor(46, 55, 71), kHeaderBottom = cor(34, 41, 54), kHeaderLine = cor(13, 16, 21);
constexpr Rgba kWhite = cor(255, 255, 255), kHint = cor(154, 165, 181), kCross = cor(170, 180, 196);
constexpr Rgba kSeparator = cor(38, 43, 51), kLabel = cor(255, 210, 122), kHighlight = cor(255, 210, 122, 0.33f);
constexpr Rgba kChosenTop = cor(58, 52, 36), kChosenBottom = cor(35, 31, 22), kChosenLine = cor(255, 210, 122);
constexpr Rgba kCardTop = cor(38, 44, 54), kCardBottom = cor(27, 32, 40), kCardLine = cor(52, 59, 71);
constexpr Rgba kBadge = cor(143, 209, 143), kBadgeText = cor(17, 17, 17);
constexpr Rgba kLeftShade = cor(0, 0, 0, 0.5f), kRightShade = cor(0, 0, 0, 0.6f);
constexpr Rgba kEmpty = cor(107, 117, 133);
constexpr Rgba kOkTop = cor(75, 116, 179), kOkBottom = cor(34, 64, 111);
constexpr Rgba kCancelTop = cor(74, 79, 87), kCancelBottom = cor(42, 45, 51);
constexpr Rgba kButtonLine = cor(11, 12, 14), kButtonText = cor(233, 237, 243);

// Measurements of one frame in layout units, except v, the pixels per unit, and n, the cards
// visible in a row. The fields without a default hold nothing usable until layout() has filled
// them.
struct Layout {
    float v = 1, W = 0, H = 0;
    bool compact = false;
    float cw, ch, hh, lw, fs, sp, hf, fh, fp, cp, tg, ci;
    float rh, pw, ph, px, py, xr, yb, sx, sl;
    std::size_t n = 1;
};

Layout layout(float width, float height) {
    Layout l;
    // The lower bound keeps the divisions by v finite when the scale is 0.
    l.v = std::max(hud::hud_scale(height), 1e-3f);
    l.W = width / l.v;
    l.H = height / l.v;
    l.compact = l.H <= 460;
    if (l.compact) {
        l.cw = 100, l.ch = 48, l.hh = 28, l.lw = 64, l.fs = 10, l.sp = 8, l.hf = 1.0f, l.fh = 28.4f, l.fp = 4,
        l.cp = 2, l.tg = 2, l.ci = 2;
    } else {
        l.cw = std::clamp(0.13f * l.W, 104.0f, 140.0f), l.ch = std::clamp(0.13f * l.H, 56.0f, 92.0f), l.hh = 34,
        l.lw = 92, l.fs = 11, l.sp = 10, l.hf = 0.96f, l.fh = 30.4f, l.fp = 6, l.cp = 4, l.tg = 6, l.ci = 3;
    }
    // Cards start cp + 2 below the row's top, which leaves cp + 3 under them, the last unit being
    // the separator. A compact row is 2 * 2 + 48 + 5 = 57 units high.
    l.rh = 2 * l.cp + l.ch + 5;
    l.pw = std::min(980.0f, 0.96f * l.W);
    // The height that shows all five rows, 354.4 units when compact. On a lower window the panel
    // is cut to the limit and rows() leaves out the rows that no longer fit above the footer.
    const float full = 5 * l.rh + 2 * l.tg + l.hh + 2 * l.fp + l.fh + 1;
    const float limit = l.hf * l.H;
    l.ph = std::isnan(limit) ? full : std::min(full, limit);
    l.px = (l.W - l.pw) / 2;
    l.py = (l.H - l.ph) / 2;
    l.xr = l.px + l.pw;
    l.yb = l.py + l.ph;
    l.sx = l.px + l.sp + l.lw + 8;
    l.sl = l.pw - 2 * l.sp - l.lw - 8;
    // n cards have only n - 1 gaps of 6, so one gap is added to the strip before dividing. With a
    // strip of 680 and cards of 100, 686 / 106 = 6.47 gives 6 cards. A strip too narrow for one
    // card still shows one.
    const float fit = std::floor((l.sl + 6) / (l.cw + 6));
    l.n = fit >= 1 ? static_cast<std::size_t>(fit) : 1;
    return l;
}

// The card icon's id: the item, with the few items that share another's picture.
std::int64_t icon_id(std::int64_t item) {
    if (item == 1600201) return 1600006;
    // Example: 1703301 leaves 3301 = 1000 * 3 + 301 and so uses the picture of 1703037.
    const std::int64_t rest = item - 1700000;
    for (std::int64_t q : {1, 3, 7, 30})
        for (std::int64_t m : {300, 301})
            if (rest == 1000 * q + m) return 1700000 + 1000 * q + 37;
    return item;
}

// Shapes go to the canvas, texts and hit boxes to the painter. Both are held by reference, so an
// instance must not outlive them; draw_screen makes a new one for each frame.
class Pincel {   // window pixels from layout units
public:
    Pincel(pintor::UiPainter& p, hud::Canvas& c, float v) : p_(p), c_(c), v_(v) {}
    void solid(float x, float y, float w, float h, const Rgba& colour) {
        c_.draw_image(hud::GEN_WHITE, std::nullopt, x * v_, y * v_, w * v_, h * v_, colour);
    }
    void gradient(float x, float y, float w, float h, const Rgba& top, const Rgba& bottom) {
        c_.fill_gradient(x * v_, y * v_, w * v_, h * v_, top, bottom, false);
    }
    void outline(float x, float y, float w, float h, const Rgba& colour) {
        // The line never gets thinner than one pixel, so borders stay visible at scales below 1.
        c_.stroke_rect(x * v_, y * v_, w * v_, h * v_, std::max(v_, 1.0f), colour);
    }
    void text(std::string_view t, float x, float y, float size, const Rgba& colour) {
        p_.text(t, x * v_, y * v_, size * v_, colour);
    }
    // Measured at the pixel size and divided back, so the result can be compared with layout
    // lengths.
    float width(std::string_view t, float size) const { return p_.measure(t, size * v_) / v_; }
    void hit(std::string action, float x, float y, float w, float h) {
        p_.hit_boxes.push_back({x * v_, y * v_, w * v_, h * v_, std::move(action)});
    }

private:
    pintor::UiPainter& p_;
    hud::Canvas& c_;
    float v_;
};

void backdrop_and_panel(pintor::UiPainter& painter, Pincel& d, const Layout& l) {
    const float x0 = l.px * l.v, y0 = l.py * l.v, x1 = l.xr * l.v, y1 = l.yb * l.v;
    // Glyph boxes are in pixels, hence the converted panel corners. Text already queued under the
    // panel is removed, so this has to run before the window adds its own text, which would be
    // erased as well.
    std::erase_if(painter.glyphs, [&](const gfx::GlyphQuad& g) {
        return g.x <= x1 && g.x + g.w >= x0 && g.y <= y1 && g.y + g.h >= y0;
    });
    // The backdrop goes through the canvas while queued text sits in the painter's list, so the
    // text left around the panel is darkened here by the matching factor, 1 - 0.667.
    for (auto& g : painter.glyphs) {
        g.r *= 0.333f;
        g.g *= 0.333f;
        g.b *= 0.333f;
    }
    d.solid(0, 0, l.W, l.H, kBackdrop);
    // Hit boxes are added from the widest to the narrowest: the whole window, the panel, then the
    // controls on it. Keep this order, since the boxes overlap.
    d.hit("sw:fora", 0, 0, l.W, l.H);
    d.hit("sw:pn", l.px, l.py, l.pw, l.ph);
    d.gradient(l.px, l.py, l.pw, l.ph, kPanelTop, kPanelBottom);
    d.outline(l.px, l.py, l.pw, l.ph, kPanelLine);
    d.gradient(l.px + 1, l.py + 1, l.pw - 2, l.hh - 1, kHeaderTop, kHeaderBottom);
    d.solid(l.px + 1, l.py + l.hh - 1, l.pw - 2, 1, kHeaderLine);
}

void header(const pintor::UiPainter& painter, Pincel& d, const Layout& l) {
    constexpr std::string_view kTitle = "TROCAR ARMAS";
    // Text is centred vertically by lifting it 0.62 of its size above the middle line: 0.62 * 13 =
    // 8.06 here, and 6.82, 7.44 and 12.4 for sizes 11, 12 and 20.
    d.text(kTitle, l.px + 12, l.py + l.hh / 2 - 8.06f, 13, kWhite);
    const float hint_x = l.px + 12 + d.width(kTitle, 13) + 10;
    // The hint stops 40 units before the panel's right edge to leave room for the cross, and is
    // given at least 10 units on a narrow panel.
    const std::string hint = ellipsize(painter, "A arma escolhida entra no próximo respawn", 11,
                                       std::max(l.xr - 40 - hint_x, 10.0f), l.v);
    d.text(hint, hint_x, l.py + l.hh / 2 - 6.82f, 11, kHint);
    constexpr std::string_view kCrossGlyph = "×";
    d.text(kCrossGlyph, l.xr - 20 - d.width(kCrossGlyph, 20) / 2, l.py + l.hh / 2 - 12.4f, 20, kCross);
    d.hit("sw:no", l.xr - 34, l.py, 34, l.hh);
}

void card(WeaponSwap& swap, const pintor::UiPainter& painter, hud::Canvas& canvas, Pincel& d, const Layout& l,
          std::size_t r, std::size_t k, float x, float cy) {
    // Unchecked access: draw_screen has already returned if there is no catalogue, and rows()
    // passes only indexes inside the list.
    const SwapEntry& e = (*swap.categories)[r][k];
    if (k == swap.chosen[r]) {
        d.solid(x - 1, cy - 1, l.cw + 2, l.ch + 2, kHighlight);
        d.gradient(x, cy, l.cw, l.ch, kChosenTop, kChosenBottom);
        d.outline(x, cy, l.cw, l.ch, kChosenLine);
    } else {
        d.gradient(x, cy, l.cw, l.ch, kCardTop, kCardBottom);
        d.outline(x, cy, l.cw, l.ch, kCardLine);
    }
    if (e.item > 0) {
        const std::string name = fmt::format("/rml/items/{}.png", icon_id(e.item));
        // Both sides must be above 0 because the scale below divides by them. Without a usable
        // size the card simply has no picture.
        if (auto size = canvas.image_size(name); size && size->first > 0 && size->second > 0) {
            const float bw = l.cw - 12, bh = l.ch - (1.2f * l.fs + l.ci) - l.ci;
            // The smaller ratio wins, so the whole picture fits undistorted. A compact card leaves
            // 88 x 32 units: a 128 x 64 picture has ratios 0.6875 and 0.5, is drawn 64 x 32 and is
            // centred with 12 units free on each side.
            float s = bw / size->first;
            if (std::isnan(s) || bh / size->second < s) s = bh / size->second;
            const float w = size->first * s, h = size->second * s;
            const float top = cy + (l.compact ? 2 : 3);
            canvas.draw_image(name, std::nullopt, (x + 6 + (bw - w) / 2) * l.v, (top + (bh - h) / 2) * l.v, w * l.v,
                              h * l.v, kWhite);
        }
    }
    if (!l.compact) d.text(e.label, x + 4, cy + 3, 9, kHint);
    // Marks the weapon in use when the window opened, which need not be the chosen card. Letter
    // case is ignored in the comparison.
    if (swap.current[r] && same_code(*swap.current[r], e.id)) {
        const float ew = d.width("EM USO", 8) + 6;
        d.solid(x + l.cw - 3 - ew, cy + 3, ew, 10, kBadge);
        d.text("EM USO", x + l.cw - ew, cy + 4, 8, kBadgeText);
    }
    d.text(ellipsize(painter, e.name, l.fs, l.cw - 10, l.v), x + 5, cy + l.ch - (1.2f * l.fs + l.ci), l.fs, kWhite);
    // k is the index in the full list, not the position on screen, so the action still names the
    // right card after scrolling: "sw:c:2:7" is the eighth weapon of the third row.
    d.hit(fmt::format("sw:c:{}:{}", r, k), x, cy, l.cw, l.ch);
}

void rows(WeaponSwap& swap, const pintor::UiPainter& painter, hud::Canvas& canvas, Pincel& d, const Layout& l) {
    // Kept in pixels, gap included, because drag_scroll divides pointer distances by it.
    swap.card_step = (l.cw + 6) * l.v;
    for (std::size_t r = 0; r < kCategories; ++r) {
        const float ry = l.py + l.hh + l.tg + static_cast<float>(r) * l.rh;
        // Stops at the first row that would reach into the footer, with half a unit of tolerance
        // for rounding. In a compact panel cut to 320 units, four rows end at 258 of the 283.6
        // available and a fifth would end at 315.
        if (!(ry + l.rh <= l.yb - (l.fh + 2 * l.fp) + 0.5f)) break;
        const float cy = ry + l.cp + 2;
        if (r < 4) d.solid(l.px + l.sp, ry + l.rh - 1, l.pw - 2 * l.sp, 1, kSeparator);
        d.text(kCategoryTitles[r], l.px + l.sp, ry + l.rh / 2 - 0.62f * l.fs, l.fs, kLabel);
        // Stored in pixels for row_at, and before the empty check, so a row without weapons has a
        // strip too.
        swap.strips[r] = {l.sx * l.v, cy * l.v, l.sl * l.v, l.ch * l.v};
        const auto& list = (*swap.categories)[r];
        if (list.empty()) {
            d.text("Nenhuma arma desta categoria", l.sx, ry + l.rh / 2 - 6.82f, 11, kEmpty);
            continue;
        }
        // With 10 weapons and 6 visible cards the last start is 4. Clamping first to it each frame
        // keeps the row filled when a resized window shows more cards.
        const std::size_t largest = list.size() > l.n ? list.size() - l.n : 0;
        swap.largest[r] = static_cast<std::int32_t>(std::min<std::size_t>(largest, INT32_MAX));
        swap.first[r] = static_cast<std::uint32_t>(std::min<std::size_t>(swap.first[r], largest));
        const std::size_t f = swap.first[r];
        for (std::size_t k = f; k < list.size() && k < f + l.n; ++k)
            card(swap, painter, canvas, d, l, r, k, l.sx + static_cast<float>(k - f) * (l.cw + 6), cy);
        // The arrows come after the cards because their shade and hit box overlap the outermost
        // ones.
        if (f > 0) {
            d.solid(l.sx - 8, cy, 8, l.ch, kLeftShade);
            d.text("‹", l.sx - 7, cy + l.ch / 2 - 8, 14, kWhite);
            d.hit(fmt::format("sw:l:{}", r), l.sx - 10, cy, 14, l.ch);
        }
        if (f + l.n < list.size()) {
            d.solid(l.sx + l.sl - 10, cy, 10, l.ch, kRightShade);
            d.text("›", l.sx + l.sl - 8, cy + l.ch / 2 - 8, 14, kWhite);
            d.hit(fmt::format("sw:r:{}", r), l.sx + l.sl - 14, cy, 14, l.ch);
        }
    }
}

void footer(Pincel& d, const Layout& l) {
    const float fy = l.yb - 2 * l.fp - l.fh;
    d.solid(l.px + 1, fy, l.pw - 2, 1, kSeparator);
    // Both buttons take the width of the longer label, so they match.
    const float bw = std::max(d.width("CANCELAR", 12) + 32, 110.0f);
    const float by = fy + l.fp;
    const auto button = [&](std::string_view label, const char* action, float x, const Rgba& top, const Rgba& bottom) {
        d.gradient(x, by, bw, l.fh, top, bottom);
        d.outline(x, by, bw, l.fh, kButtonLine);
        d.text(label, x + (bw - d.width(label, 12)) / 2, by + l.fh / 2 - 7.44f, 12, kButtonText);
        d.hit(action, x, by, bw, l.fh);
    };
    button("OK", "sw:ok", l.xr - 10 - bw, kOkTop, kOkBottom);
    // Sends the same action as the cross in the header.
    button("CANCELAR", "sw:no", l.xr - 10 - 2 * bw - 8, kCancelTop, kCancelBottom);
}

}  // namespace

std::string ellipsize(const pintor::UiPainter& painter, std::string_view text, float size, float max_width, float v) {
    const auto width = [&](std::string_view t) { return painter.measure(t, size * v) / v; };
    if (width(text) <= max_width) return std::string(text);
    // Character boundaries: the byte after each UTF-8 sequence.
    std::vector<std::size_t> ends;
    // Bytes of the form 10xxxxxx continue a character, so no cut is made before them. "Aço" takes
    // four bytes and gives the ends 1, 3 and 4.
    for (std::size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    // The first character is kept even if it is already too wide; ends is empty only for an empty
    // text.
    std::string best = ends.empty() ? std::string("…") : std::string(text.substr(0, ends.front())) + "…";
    for (std::size_t i = 1; i < ends.size(); ++i) {
        std::string candidate = std::string(text.substr(0, ends[i])) + "…";
        if (width(candidate) > max_width) break;
        best = std::move(candidate);
    }
    return best;
}

void draw_screen(WeaponSwap& swap, pintor::UiPainter& painter, hud::Canvas& canvas) {
    swap.take_catalogue();
    if (!swap.categories) return;
    const Layout l = layout(painter.width, painter.height);
    Pincel d(painter, canvas, l.v);
    backdrop_and_panel(painter, d, l);
    header(painter, d, l);
    rows(swap, painter, canvas, d, l);
    footer(d, l);
}

std::optional<std::size_t> row_at(const WeaponSwap& swap, float x, float y) {
    for (std::size_t r = 0; r < kCategories; ++r) {
        const Rect& s = swap.strips[r];
        // A strip of width 0 has not been drawn yet and matches no point.
        if (s.w > 0 && x >= s.x && x <= s.x + s.w && y >= s.y && y <= s.y + s.h) return r;
    }
    return std::nullopt;
}

void drag_scroll(WeaponSwap& swap, std::uint64_t finger, float x, float y) {
    if (!swap.is_open()) return;
    // The first move over a row only records where the drag starts. A different finger moving over
    // a row takes the drag over from the current one.
    if (!swap.dragging || finger != swap.drag_finger) {
        if (auto r = row_at(swap, x, y)) {
            swap.dragging = true;
            swap.drag_finger = finger;
            swap.drag_row = static_cast<std::uint8_t>(*r);
            swap.drag_last_x = x;
            swap.drag_rest = 0;
        }
        return;
    }
    // Dragging left shows later cards. With a step of 106 pixels, a move of -250 gives q = 2.36:
    // the row advances 2 cards and -250 + 212 = -38 stays as the rest.
    const float d = x - swap.drag_last_x + swap.drag_rest;
    // card_step is 0 until the rows have been drawn, so the minimum also prevents a division by
    // zero.
    const float step = std::max(swap.card_step, 8.0f);
    const float q = -d / step;
    // Converting a float outside the integer's range is undefined, hence the clamp and the finite
    // check before the cast.
    const std::int64_t k = std::isfinite(q) ? static_cast<std::int64_t>(std::clamp(q, -1e9f, 1e9f)) : 0;
    if (k != 0) {
        const std::int64_t largest = std::max<std::int32_t>(swap.largest[swap.drag_row], 0);
        swap.first[swap.drag_row] =
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(swap.first[swap.drag_row] + k, 0, largest));
    }
    swap.drag_last_x = x;
    // All k cards are deducted even when the clamp stopped the row at its end, so reversing the
    // finger does not first have to undo the excess distance.
    swap.drag_rest = d + step * static_cast<float>(k);
}

void wheel_scroll(WeaponSwap& swap, float x, float y, float delta) {
    const auto r = row_at(swap, x, y);
    if (!r) return;
    const std::int64_t largest = std::max<std::int32_t>(swap.largest[*r], 0);
    // Computed in signed 64 bits so that stepping back from card 0 gives -1, which clamps to 0
    // instead of wrapping around.
    const std::int64_t f = static_cast<std::int64_t>(swap.first[*r]) + (delta < 0 ? 1 : -1);
    swap.first[*r] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(f, 0, largest));
}

}  // namespace troca
