// Coloured marker triangles for the renderer's blended pass, the form the game modes' world
// markers share (domination's zones and kill confirmed's tags, the battle royale's loot and
// rings): nine floats a vertex (x, y, z, 0.5, 0.5, r, g, b, a), whole triangles, and three
// geometry operations that append them. Angles are radians; a point at angle a and radius R
// around a centre is (cx + R cos a, cy, cz - R sin a).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace marcador {

using Vec3 = std::array<float, 3>;
using Rgba = std::array<float, 4>;

void push_triangle(std::vector<float>& vertices, Vec3 a, Vec3 b, Vec3 c, Rgba colour);
// A flat ring sector at the centre's height, max(1, ceil(sweep x 48 / 2 pi)) segments.
void push_arc(std::vector<float>& vertices, Vec3 centre, float inner, float outer, float start, float sweep,
              Rgba colour);
// A vertical band of 48 segments from the centre's height up by `height`.
void push_ring(std::vector<float>& vertices, Vec3 centre, float radius, float height, Rgba colour);

// A draw item of blended extra geometry: the vertices, the kind (2) and the flag.
struct MarkerMesh {
    std::vector<float> vertices;
    std::uint32_t kind = 2;
    bool flag = false;
};

}  // namespace marcador
