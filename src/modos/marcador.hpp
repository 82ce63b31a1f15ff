// Coloured marker triangles for the renderer's blended pass, the form the game modes' world
// markers share (domination's zones and kill confirmed's tags, the bomb's sites, the battle
// royale's loot and rings): nine floats a vertex (x, y, z, 0.5, 0.5, r, g, b, a), whole
// triangles, and three geometry operations that append them. Angles are radians; a point at
// angle a and radius R around a centre is (cx + R cos a, cy, cz - R sin a). And the labels
// that float over such places on the HUD.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "grafico/pintor.hpp"

namespace marcador {

using Vec3 = std::array<float, 3>;
using Rgba = std::array<float, 4>;

void push_triangle(std::vector<float>& vertices, Vec3 a, Vec3 b, Vec3 c, Rgba colour);
// A flat ring sector at the centre's height, max(1, ceil(sweep x 48 / 2 pi)) segments.
void push_arc(std::vector<float>& vertices, Vec3 centre, float inner, float outer, float start, float sweep,
              Rgba colour);
// A flat disc at the centre's height: 48 triangles (centre, P(a0), P(a1)) around it.
void push_disc(std::vector<float>& vertices, Vec3 centre, float radius, Rgba colour);
// A vertical band of 48 segments from the centre's height up by `height`.
void push_ring(std::vector<float>& vertices, Vec3 centre, float radius, float height, Rgba colour);

// A draw item of blended extra geometry: the vertices, the kind (2) and the flag.
struct MarkerMesh {
    std::vector<float> vertices;
    std::uint32_t kind = 2;
    bool flag = false;
};

// ---- Labels over the world ----

// The window point (y down) of a world point; none behind the camera (w at most 0.1) or
// outside the window.
std::optional<glm::vec2> on_screen(const glm::mat4& view_proj, glm::vec3 point, float width, float height);
// A text centred on x, top at y, `pixels` high: four black copies (each over its shadow)
// one pixel around it, its shadow, then the text.
void outlined_text(pintor::UiPainter& painter, std::string_view text, float x, float y, float pixels,
                   const pintor::Rgba& colour);
// A place's name over its base (x, y, z), between 3.2 and 4.2 m up and as large as that span
// on the screen (14 to 70 pixels), with its distance from `own` in whole metres under it;
// nothing when either point is off the screen or behind the camera.
void place_label(pintor::UiPainter& painter, const glm::mat4& view_proj, Vec3 base, std::string_view name,
                 const pintor::Rgba& colour, Vec3 own);

}  // namespace marcador
