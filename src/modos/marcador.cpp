// The marker geometry operations: triangles, flat ring sectors and vertical bands; the labels
// over the places they mark.
#include "modos/marcador.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

namespace marcador {
namespace {

// A full turn in radians; each shape below takes its segment angles as fractions of this or of a
// sweep.
constexpr float kTau = 2 * std::numbers::pi_v<float>;
constexpr int kSegments = 48;

// The y of the centre is kept, so the result lies flat at its height. Angles grow from +x towards
// -z: radius 2 at a quarter turn gives (cx, cy, cz - 2).
Vec3 around(Vec3 c, float radius, float angle) {
    return {c[0] + radius * std::cos(angle), c[1], c[2] - radius * std::sin(angle)};
}

// This order of nine floats is the layout that every shape here ends up in. Changing it also
// changes the float count that build_world_markers reserves for.
void push_vertex(std::vector<float>& v, Vec3 p, const Rgba& c) {
    v.insert(v.end(), {p[0], p[1], p[2], 0.5f, 0.5f, c[0], c[1], c[2], c[3]});
}

// A black copy at 0.8 one pixel right and down, then the text; `px` in pixels.
void shadowed(pintor::UiPainter& p, std::string_view t, float x, float y, float px, const pintor::Rgba& c) {
    p.text(t, x + 1, y + 1, px, {0, 0, 0, 0.8f});
    p.text(t, x, y, px, c);
}

}  // namespace

void push_triangle(std::vector<float>& v, Vec3 a, Vec3 b, Vec3 c, Rgba colour) {
    push_vertex(v, a, colour);
    push_vertex(v, b, colour);
    push_vertex(v, c, colour);
}

void push_arc(std::vector<float>& v, Vec3 centre, float inner, float outer, float start, float sweep, Rgba colour) {
    // Rounding up keeps each segment at 7.5 degrees or less: a quarter turn gives 12, a sweep of
    // 0.1 gives 0.76 and so 1. The floor of 1 also keeps the divisions by n valid for a zero
    // sweep.
    const int n = std::max(1, static_cast<int>(std::ceil(sweep * kSegments / kTau)));
    for (int i = 0; i < n; ++i) {
        // Both angles come from the index rather than from a running sum, so neighbouring segments
        // meet without accumulated drift.
        const float a0 = start + static_cast<float>(i) * sweep / static_cast<float>(n);
        const float a1 = start + static_cast<float>(i + 1) * sweep / static_cast<float>(n);
        const Vec3 o0 = around(centre, outer, a0), o1 = around(centre, outer, a1);
        const Vec3 i0 = around(centre, inner, a0), i1 = around(centre, inner, a1);
        // Each segment is a quad split along the diagonal from o0 to i1.
        push_triangle(v, o0, o1, i1, colour);
        push_triangle(v, o0, i1, i0, colour);
    }
}

void push_disc(std::vector<float>& v, Vec3 centre, float radius, Rgba colour) {
    for (int i = 0; i < kSegments; ++i) {
        const float a0 = static_cast<float>(i) / kSegments * kTau, a1 = static_cast<float>(i + 1) / kSegments * kTau;
        push_triangle(v, centre, around(centre, radius, a0), around(centre, radius, a1), colour);
    }
}

void push_ring(std::vector<float>& v, Vec3 centre, float radius, float height, Rgba colour) {
    for (int i = 0; i < kSegments; ++i) {
        const float a0 = static_cast<float>(i) / kSegments * kTau, a1 = static_cast<float>(i + 1) / kSegments * kTau;
        const Vec3 b0 = around(centre, radius, a0), b1 = around(centre, radius, a1);
        const Vec3 t0{b0[0], b0[1] + height, b0[2]}, t1{b1[0], b1[1] + height, b1[2]};
        push_triangle(v, t0, t1, b1, colour);
        push_triangle(v, t0, b1, b0, colour);
    }
}

std::optional<glm::vec2> on_screen(const glm::mat4& vp, glm::vec3 point, float W, float H) {
    const glm::vec4 c = vp * glm::vec4(point, 1);
    // The test comes before the division by w, and its negated form also turns away a NaN.
    if (!(c.w > 0.1f)) return std::nullopt;
    // Clip x from -1 to 1 becomes 0 to W; y is flipped, so clip y of 1 lands on row 0.
    const float sx = (c.x / c.w * 0.5f + 0.5f) * W, sy = (0.5f - c.y / c.w * 0.5f) * H;
    if (!(sx > 0 && sx < W && sy > 0 && sy < H)) return std::nullopt;
    return glm::vec2(sx, sy);
}

void outlined_text(pintor::UiPainter& p, std::string_view text, float x, float y, float px, const pintor::Rgba& colour) {
    const float left = x - p.measure(text, px) / 2;
    const pintor::Rgba black{0, 0, 0, colour[3]};
    for (const auto& [dx, dy] : {std::pair{-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}})
        shadowed(p, text, left + dx, y + dy, px, black);
    // The real text goes last so that the outline copies don't cover it.
    p.text(text, left + 1, y + 1, px, {0, 0, 0, 0.8f * colour[3]});
    p.text(text, left, y, px, colour);
}

void place_label(pintor::UiPainter& p, const glm::mat4& vp, Vec3 base, std::string_view name, const pintor::Rgba& colour,
                 Vec3 own) {
    const auto top = on_screen(vp, {base[0], base[1] + 4.2f, base[2]}, p.width, p.height);
    const auto low = on_screen(vp, {base[0], base[1] + 3.2f, base[2]}, p.width, p.height);
    if (!top || !low) return;
    // The on-screen height of that one-metre span sets the size: 20 pixels give 32, while spans
    // under 8.75 or over 43.75 pixels meet the limits.
    const float size = std::clamp(std::abs(top->y - low->y) * 1.6f, 14.0f, 70.0f);
    outlined_text(p, name, top->x, top->y - size / 2, size, colour);
    // Measured in three dimensions to the base itself, not to the raised point where the name is
    // drawn.
    const float metres = glm::distance(glm::vec3(own[0], own[1], own[2]), glm::vec3(base[0], base[1], base[2]));
    const std::string d = fmt::format("{} m", static_cast<std::int64_t>(std::lround(metres)));
    // The distance is 0.31 of the name's size but at least 9 scaled pixels: at scale 1, a name of
    // 14 would give 4.34 and gets 9. The name ends 0.5 of its size below `top`, so starting at 0.6
    // leaves a small gap.
    const float px = std::max(0.31f * size, 9 * p.scale);
    shadowed(p, d, top->x - p.measure(d, px) / 2, top->y + 0.6f * size, px, {0.9f, 0.93f, 0.97f, 1.0f});
}

}  // namespace marcador
