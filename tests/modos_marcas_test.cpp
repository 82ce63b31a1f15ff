// The world markers of domination and kill confirmed: the geometry operations (arc segments,
// ring band, point convention) and what each zone and tag adds, with the capture arc's
// length and colour by owner, progress and the viewer's side.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "modos/modes.hpp"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr modes::Rgba kCor{1, 0, 0, 1};

std::size_t triangulos(const std::vector<float>& v) { return v.size() / 27; }

// Vertex i: position and colour.
modes::Vec3 pos(const std::vector<float>& v, std::size_t i) { return {v[i * 9], v[i * 9 + 1], v[i * 9 + 2]}; }
modes::Rgba cor(const std::vector<float>& v, std::size_t i) {
    return {v[i * 9 + 5], v[i * 9 + 6], v[i * 9 + 7], v[i * 9 + 8]};
}

online::DomZone zona_marcada(std::int64_t dono, float pr) {
    online::DomZone z;
    z.name = "A";
    z.owner = dono;
    z.progress = pr;
    return z;
}

// The zone markers alone: disc 48, wall 96, rim 96 triangles, then the capture arc's.
std::vector<float> marcas(const online::ModesState& s, std::int32_t team) {
    const auto m = modes::build_world_markers(s, 0, team);
    if (m.empty()) return {};
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].kind, 2u);
    EXPECT_FALSE(m[0].flag);
    return m[0].vertices;
}

}  // namespace

TEST(ModosMarcas, GeometryOperations) {
    std::vector<float> v;
    modes::push_triangle(v, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, kCor);
    ASSERT_EQ(v.size(), 27u);
    EXPECT_EQ(v[3], 0.5f);
    EXPECT_EQ(v[4], 0.5f);
    EXPECT_EQ(pos(v, 1), (modes::Vec3{1, 0, 0}));

    // A full arc: 48 segments, two triangles each; a point at angle a is (cx + R cos a, cy, cz - R sin a).
    v.clear();
    modes::push_arc(v, {10, 2, 20}, 1, 2, 0, 2 * kPi, kCor);
    EXPECT_EQ(triangulos(v), 96u);
    EXPECT_NEAR(pos(v, 0)[0], 12, 1e-5);   // O(0)
    EXPECT_NEAR(pos(v, 1)[2], 20 - 2 * std::sin(2 * kPi / 48), 1e-4);   // O(a1): z decreases
    for (std::size_t i = 0; i < v.size() / 9; ++i) EXPECT_FLOAT_EQ(pos(v, i)[1], 2);
    // A quarter: 12 segments; a sweep of 0 still one degenerate segment.
    v.clear();
    modes::push_arc(v, {0, 0, 0}, 1, 2, kPi / 2, kPi / 2, kCor);
    EXPECT_EQ(triangulos(v), 24u);
    EXPECT_NEAR(pos(v, 0)[2], -2, 1e-5);   // starts at +pi/2: (0, 0, -2)
    v.clear();
    modes::push_arc(v, {0, 0, 0}, 1, 2, 1, 0, kCor);
    EXPECT_EQ(triangulos(v), 2u);

    // The ring: 48 segments from the base up by the height.
    v.clear();
    modes::push_ring(v, {0, 1, 0}, 3, 2.6f, kCor);
    EXPECT_EQ(triangulos(v), 96u);
    EXPECT_FLOAT_EQ(pos(v, 0)[1], 3.6f);   // T(a0)
    EXPECT_FLOAT_EQ(pos(v, 2)[1], 1);      // B(a1)
    EXPECT_NEAR(std::hypot(pos(v, 0)[0], pos(v, 0)[2]), 3, 1e-5);
}

TEST(ModosMarcas, ZonesAndTags) {
    online::ModesState s;
    EXPECT_TRUE(modes::build_world_markers(s, 0, 0).empty());

    struct Caso {
        std::int64_t dono;
        float pr;
        std::int32_t team;
        std::size_t arco;      // triangles of the capture arc
        bool amiga;            // its colour
    };
    const std::vector<Caso> casos = {
        {0, -1, 1, 0, false},     // RED's, fully: no arc
        {0, 0, 1, 48, true},      // half the circle, friendly to BLUE
        {0, 0, 0, 48, false},     // and enemy to RED
        {-1, 0.5f, 1, 48, true},  // neutral, half way to BLUE
        {-1, 0.5f, 0, 48, false},
        {-1, -1, 0, 96, true},    // neutral, all RED: the whole circle, RED's colour
        {1, 1, 1, 0, false},
        {-1, 0.005f, 1, 0, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.dono << " " << c.pr << " " << c.team);
        s.zones = {zona_marcada(c.dono, c.pr)};
        const std::vector<float> v = marcas(s, c.team);
        ASSERT_EQ(triangulos(v), 48 + 96 + 96 + c.arco);
        if (c.arco == 0) continue;
        const modes::Rgba arco = cor(v, (48 + 96 + 96) * 3);
        EXPECT_FLOAT_EQ(arco[0], c.amiga ? 58.0f / 255 : 1.0f);
        EXPECT_FLOAT_EQ(arco[3], 0.9f);
        // The arc starts at +pi/2: (x, y + 0.07, z - (r - 0.3)).
        EXPECT_NEAR(pos(v, (48 + 96 + 96) * 3)[2], -3.7f, 1e-5);
    }
    // The disc and rim take the owner's colour from the viewer's side.
    s.zones = {zona_marcada(1, 1)};
    EXPECT_FLOAT_EQ(cor(marcas(s, 1), 0)[0], 58.0f / 255);
    EXPECT_FLOAT_EQ(cor(marcas(s, 1), 0)[3], 0.198f);
    EXPECT_FLOAT_EQ(cor(marcas(s, 0), 0)[0], 1.0f);
    s.zones = {zona_marcada(-1, 0)};
    EXPECT_FLOAT_EQ(cor(marcas(s, 0), 0)[0], 223.0f / 255);

    // A tag: the card (2 triangles) then its ring (96), coloured by the dead player's team.
    s.zones.clear();
    s.tags["t"] = online::DogTag{1, 2, 3, 1};
    std::vector<float> v = marcas(s, 0);
    ASSERT_EQ(triangulos(v), 2u + 96u);
    EXPECT_FLOAT_EQ(cor(v, 0)[2], 1.0f);   // blue (58, 139, 255)
    EXPECT_FLOAT_EQ(cor(v, 6)[3], 0.55f);
    EXPECT_NEAR(pos(v, 0)[1], 2 + 0.75f + 0.21f, 1e-5);   // top at now 0
    EXPECT_NEAR(pos(v, 0)[0], 1 - 0.15f, 1e-5);           // left half at angle 0
    EXPECT_NEAR(pos(v, 6)[1], 2.05f, 1e-5);
    s.tags["t"].team = -3;
    EXPECT_FLOAT_EQ(cor(marcas(s, 0), 0)[0], 223.0f / 255);
}
