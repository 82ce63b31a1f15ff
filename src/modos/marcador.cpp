// The marker geometry operations: triangles, flat ring sectors and vertical bands.
#include "modos/marcador.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace marcador {
namespace {

constexpr float kTau = 2 * std::numbers::pi_v<float>;
constexpr int kSegments = 48;

Vec3 around(Vec3 c, float radius, float angle) {
    return {c[0] + radius * std::cos(angle), c[1], c[2] - radius * std::sin(angle)};
}

void push_vertex(std::vector<float>& v, Vec3 p, const Rgba& c) {
    v.insert(v.end(), {p[0], p[1], p[2], 0.5f, 0.5f, c[0], c[1], c[2], c[3]});
}

}  // namespace

void push_triangle(std::vector<float>& v, Vec3 a, Vec3 b, Vec3 c, Rgba colour) {
    push_vertex(v, a, colour);
    push_vertex(v, b, colour);
    push_vertex(v, c, colour);
}

void push_arc(std::vector<float>& v, Vec3 centre, float inner, float outer, float start, float sweep, Rgba colour) {
    const int n = std::max(1, static_cast<int>(std::ceil(sweep * kSegments / kTau)));
    for (int i = 0; i < n; ++i) {
        const float a0 = start + static_cast<float>(i) * sweep / static_cast<float>(n);
        const float a1 = start + static_cast<float>(i + 1) * sweep / static_cast<float>(n);
        const Vec3 o0 = around(centre, outer, a0), o1 = around(centre, outer, a1);
        const Vec3 i0 = around(centre, inner, a0), i1 = around(centre, inner, a1);
        push_triangle(v, o0, o1, i1, colour);
        push_triangle(v, o0, i1, i0, colour);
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

}  // namespace marcador
