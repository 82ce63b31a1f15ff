// The killcam banner and the spectator panel, drawn over the 3D view.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "grafico/gfx.hpp"
#include "grafico/pintor.hpp"
#include "hud/hud.hpp"
#include "modos/espectador.hpp"
#include "nucleo/lib.hpp"

namespace espectador {
namespace {

using pintor::Rgba;

// Height of one text line as a multiple of its size, used to centre text in a box: 18-unit text in
// the 46-unit killcam bar starts (46 - 1.15 * 18) / 2 = 12.65 units below the bar's top.
constexpr float kLine = 1.15f;
const Rgba kWhite{1, 1, 1, 1};
const Rgba kGold{1.0f, 0.82353f, 0.47843f, 1.0f};
const Rgba kRed{1.0f, 0.35294f, 0.35294f, 1.0f};
const Rgba kBlue{0.43137f, 0.65882f, 1.0f, 1.0f};

// Only the presence of the variable is tested here; its value is not looked at.
bool touch() { return lib::env::get("KV_TOQUE").has_value(); }

// A shadow one pixel right and down at 0.8 of the text's alpha, then the text.
void shadowed(pintor::UiPainter& p, std::string_view text, float x, float y, float size, const Rgba& c) {
    p.text(text, x + 1, y + 1, size, {0, 0, 0, 0.8f * c[3]});
    p.text(text, x, y, size, c);
}

Rgba with_alpha(Rgba c, float a) {
    c[3] = a;
    return c;
}

// A nickname with its style, shadowed like the other texts; its drawn width.
float nick(pintor::UiPainter& p, std::string_view name, float x, float y, float size, const Rgba& c,
           std::array<std::int64_t, 2> style) {
    hud::NickOutline outline;
    p.text(name, x + 1, y + 1, size, {0, 0, 0, 0.8f * c[3]});
    const auto [w, h] = hud::draw_nick(p, name, x, y, size, style[0], static_cast<std::uint64_t>(style[1]), 0, c, outline);
    (void)h;
    // The drawn width is handed back so that draw_spectator_overlay can place the health text
    // right after the nickname.
    return w;
}

}  // namespace

float layout_unit(float height) {
    float s = gfx::display_scale();
    // Touch mode can only enlarge the unit: at a height of 1080 the floor is 1080 / 411, about
    // 2.63, so a display scale of 2 is raised to 2.63 while a scale of 3 stays.
    if (touch()) s = std::max(s, height / 411.0f);
    return s;
}

void sort_rows(std::vector<SpectatorRow>& rows) {
    std::ranges::stable_sort(rows, [](const SpectatorRow& a, const SpectatorRow& b) {
        if (a.dead != b.dead) return !a.dead;
        // Strictly greater, as a sort predicate must be: rows with equal kills compare as
        // equivalent, and the stable sort then keeps their incoming order, so ties do not swap
        // places.
        return a.kills > b.kills;
    });
}

void draw_killcam_overlay(pintor::UiPainter& p, std::string_view killer_name, float progress) {
    const float s = layout_unit(p.height);
    const float W = p.width, H = p.height;
    const bool on_touch = touch();
    shadowed(p, "● REPLAY", 16 * s, 16 * s, 14 * s, {1.0f, 0.25098f, 0.25098f, 1.0f});

    const std::string_view title = "KILL CAM — ", skip = "PULAR ▶", key = "[Espaço]";
    // All the texts are measured before anything is drawn, because the banner is centred on its
    // total width.
    const float K = p.measure(title, 18 * s), N = p.measure(killer_name, 18 * s);
    // 14 units of padding on each side of the label; the key hint and its 6-unit gap are added
    // only where there is a keyboard.
    float B = p.measure(skip, 13 * s) + 28 * s;
    if (!on_touch) B += p.measure(key, 11 * s) + 6 * s;
    // The sum has to match the positions used below: a 22-unit margin, the title, the name, a
    // 14-unit gap, the button and another 22-unit margin.
    const float L = 44 * s + K + N + 14 * s + B;
    const float x0 = (W - L) / 2, y0 = 0.14f * H, bh = 46 * s;

    p.rect(x0 + 0.2f * L, y0, 0.6f * L, bh, {0, 0, 0, 0.8f});
    // Each strip is half a pixel wider than its step, so that rounding leaves no seam between
    // neighbours.
    const float strip = 0.02f * L + 0.5f;
    for (int k = 0; k < 10; ++k) {
        // The solid middle covers 60% of the width, and ten strips of 2% fade out each side, with
        // the alpha at strip centres running from 0.04 at the outer edge to 0.76 next to the
        // middle.
        const float a = 0.8f * (static_cast<float>(k) + 0.5f) / 10;
        const float off = 0.02f * L * static_cast<float>(k);
        p.rect(x0 + off, y0, strip, bh, {0, 0, 0, a});
        p.rect(x0 + L - off - strip, y0, strip, bh, {0, 0, 0, a});
    }
    const float ty = y0 + (bh - kLine * 18 * s) / 2;
    shadowed(p, title, x0 + 22 * s, ty, 18 * s, kWhite);
    shadowed(p, killer_name, x0 + 22 * s + K, ty, 18 * s, kRed);

    const float bx = x0 + 22 * s + K + N + 14 * s, by = y0 + 6 * s, bhh = 34 * s;
    p.rect(bx, by, B, bhh, kGold);
    // The dark fill is inset by one pixel, which leaves the gold rectangle beneath visible as a
    // border.
    p.rect(bx + 1, by + 1, B - 2, bhh - 2, {0, 0, 0, 0.73f});
    // The clickable area is the button's own rectangle, so a change to its size or position has to
    // go through bx, by, B and bhh.
    p.hit_boxes.push_back({bx, by, B, bhh, "kc_skip"});
    const float sy = by + (bhh - kLine * 13 * s) / 2;
    shadowed(p, skip, bx + 14 * s, sy, 13 * s, kGold);
    if (!on_touch)
        shadowed(p, key, bx + 14 * s + p.measure(skip, 13 * s) + 6 * s, sy + 2 * s, 11 * s,
                 {1.0f, 0.90196f, 0.6902f, 1.0f});

    const float b = std::min(0.7f * W, 260 * s);
    const float pb = std::clamp(progress, 0.0f, 1.0f);
    const float bx0 = (W - b) / 2, byy = y0 + 54 * s;
    p.rect(bx0, byy, b, 4 * s, {0, 0, 0, 0.53f});
    // A NaN progress passes through the clamp but fails this comparison, so only the empty track
    // is drawn.
    if (pb > 0) p.rect(bx0, byy, pb * b, 4 * s, kGold);
}

void draw_spectator_overlay(pintor::UiPainter& p, std::string_view name, std::uint32_t team, bool show_hp, float hp,
                            std::array<std::int64_t, 2> style, const std::vector<SpectatorRow>& rows) {
    const float s = layout_unit(p.height);
    const float W = p.width, H = p.height;
    const bool t = touch();

    // The bottom band, darker towards the bottom.
    const float L = (t ? 56 : 78) * s;
    const float top = H - L;
    // The band is two stacked gradients: eight steps of 4% take the top 32% of its height up to an
    // alpha near 0.68, then eight steps of 8.5% fill the other 68%, from about 0.74 to 0.86.
    for (int k = 0; k < 8; ++k) {
        const float a = 0.73f * (static_cast<float>(k) + 0.5f) / 8;
        p.rect(0, top + 0.04f * L * static_cast<float>(k), W, 0.04f * L + 0.5f, {0, 0, 0, a});
    }
    for (int k = 0; k < 8; ++k) {
        const float a = 0.73f + 0.14f * (static_cast<float>(k) + 0.5f) / 8;
        p.rect(0, top + 0.32f * L + 0.085f * L * static_cast<float>(k), W, 0.085f * L + 0.5f, {0, 0, 0, a});
    }
    // c is the band's vertical middle; the two left hints sit in 19-unit rows just above and just
    // below it.
    const float h = (t ? 11 : 13) * s, m = (t ? 12 : 22) * s, c = H - L / 2;
    const Rgba hint{0.93333f, 0.94902f, 0.96471f, 1.0f};
    auto right_aligned = [&](std::string_view text) { shadowed(p, text, W - m - p.measure(text, h), c - 0.6f * h, h, hint); };
    if (t) {
        right_aligned("Toque em ATIRAR: próximo jogador");
    } else {
        shadowed(p, "Próximo jogador: botão esquerdo do mouse", m, c - 19 * s + (19 * s - kLine * h) / 2, h, hint);
        shadowed(p, "Jogador anterior: botão direito do mouse", m, c + (19 * s - kLine * h) / 2, h, hint);
        right_aligned("Mudar visão (1ª / 3ª pessoa): V");
    }

    // The watched player's name, with its health on the own side.
    const float n = (t ? 13 : 16) * s;
    // Team 1 is blue and every other number is red.
    const Rgba colour = team == 1 ? kBlue : kRed;
    std::string health;
    // The server's number, within what a health text shows, before the cast.
    const float shown = std::isnan(hp) ? 0.0f : std::clamp(hp, 0.0f, 1e9f);
    // The NaN test has to precede the cast, since clamp lets NaN through and converting it to an
    // integer is undefined. Rounding is to the nearest, so 99.6 reads as 100.
    if (show_hp) health = fmt::format(" (HP {})", static_cast<std::int64_t>(std::round(shown)));
    // Name and health are centred as one text, so the name moves left when the health is shown.
    const float total = p.measure(name, n) + (health.empty() ? 0 : p.measure(health, n));
    const float nx = (W - total) / 2, ny = c - 0.6f * n;
    const float drawn = nick(p, name, nx, ny, n, colour, style);
    if (!health.empty()) shadowed(p, health, nx + drawn, ny, n, colour);

    // The team panel above the band.
    const float px = (t ? 8 : 34) * s, P = (t ? 180 : 270) * s, R = (t ? 22 : 31) * s, gap = 3 * s;
    const float th = (t ? 12 : 15) * s, E = 11 * s + kLine * th;
    // The panel grows upwards with the rows while its lower edge stays fixed: without touch the
    // last row ends 86 units above the screen's bottom, 8 units clear of the 78-unit band.
    const float py = H - (t ? 60 : 86) * s - ((gap + R) * static_cast<float>(rows.size()) + E);
    for (int k = 0; k < 10; ++k) {
        const float x = static_cast<float>(k) / 10;
        // Full strength up to 60% of the width, then a linear fade: the strips at 0.7, 0.8 and 0.9
        // get alphas of 0.6, 0.4 and 0.2.
        const float a = x < 0.6f ? 0.8f : 0.8f * (1 - (x - 0.6f) / 0.4f);
        p.rect(px + P * x, py, P / 10 + 0.5f, E, {0, 0, 0, a});
    }
    for (int k = 0; k < 10; ++k)
        p.rect(px + P * static_cast<float>(k) / 10, py + E - 2 * s, P / 10 + 0.5f, 2 * s,
               {0.82745f, 0.20392f, 0.22745f, 1.0f - 0.1f * static_cast<float>(k)});
    // Dead players keep their row in the panel but are left out of this count.
    const auto living = std::ranges::count_if(rows, [](const SpectatorRow& r) { return !r.dead; });
    shadowed(p, fmt::format("Sobreviventes: {}", living), px + 8 * s, py + 4 * s, th, kWhite);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SpectatorRow& r = rows[i];
        const float a = r.dead ? 0.4f : 1.0f;
        const float ry = py + E + gap + static_cast<float>(i) * (R + gap);
        p.rect(px, ry, 28 * s, R, {0, 0, 0, a});
        p.rect(px + 1, ry + 1, 28 * s - 2, R - 2, {0.01961f, 0.03922f, 0.07843f, 0.8f * a});
        const std::string kills = std::to_string(r.kills);
        shadowed(p, kills, px + (28 * s - p.measure(kills, 13 * s)) / 2, ry + (R - kLine * 13 * s) / 2, 13 * s,
                 with_alpha(kWhite, a));
        const float nbx = px + 30 * s, nbw = P - 30 * s;
        p.rect(nbx, ry, nbw, R, {0, 0, 0, a});
        p.rect(nbx + 1, ry + 1, nbw - 2, R - 2, {0, 0, 0, 0.6f * a});
        if (!r.dead && r.show_hp) {
            // The bar is a share of 100 health: 45 fills 45% of the inner width, and an infected
            // player's 1000 is clamped to a full bar.
            const float inner = nbw - 2, fill = std::clamp(r.hp / 100, 0.0f, 1.0f) * inner, sh = (R - 2) / 6;
            const Rgba base = r.team == 1 ? Rgba{0.18431f, 0.38431f, 0.76078f, 1} : Rgba{0.76078f, 0.18824f, 0.22745f, 1};
            for (int k = 0; k < 6; ++k) {
                // Six stacked strips darken the team colour downwards, from its full value to one
                // sixth of it.
                const float f = static_cast<float>(6 - k) / 6;
                p.rect(nbx + 1, ry + 1 + sh * static_cast<float>(k), fill, sh,
                       {base[0] * f, base[1] * f, base[2] * f, 0.7f - 0.0385f * static_cast<float>(k)});
            }
        }
        // Drawn after the health fill, which would otherwise cover the left, top and bottom edges
        // of the frame.
        if (r.is_target) {
            p.rect(nbx + 1, ry + 1, nbw - 2, 1, kGold);
            p.rect(nbx + 1, ry + R - 2, nbw - 2, 1, kGold);
            p.rect(nbx + 1, ry + 1, 1, R - 2, kGold);
            p.rect(nbx + nbw - 2, ry + 1, 1, R - 2, kGold);
        }
        // Touch rows are lower and show no weapon, so the name is centred; otherwise it moves to
        // the top to leave room for the weapon line.
        const float name_y = t ? ry + (R - kLine * 12 * s) / 2 : ry + 2 * s;
        nick(p, r.name, nbx + 6 * s, name_y, 12 * s, with_alpha(kWhite, a), r.nick_style);
        if (!t && !r.weapon.empty())
            shadowed(p, r.weapon, nbx + 6 * s, ry + 2 * s + kLine * 12 * s, 9 * s, {0.83922f, 0.86667f, 0.90196f, a});
    }
}

}  // namespace espectador
