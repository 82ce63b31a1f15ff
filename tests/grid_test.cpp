#include "physics.hpp"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <limits>

using physics::CollisionGrid;
using glm::vec3;

namespace {

// A horizontal square at height y from (x0, z0) to (x1, z1), as two triangles whose
// normals point up.
void floor_quad(CollisionGrid& g, float x0, float z0, float x1, float z1, float y) {
    g.add_triangle({x0, y, z0}, {x0, y, z1}, {x1, y, z1});
    g.add_triangle({x0, y, z0}, {x1, y, z1}, {x1, y, z0});
}

const vec3 kDown(0, -1, 0);

}  // namespace

TEST(Raycast, NearestHitTable) {
    CollisionGrid g(4.0f, 400);
    floor_quad(g, -10, -10, 10, 10, 0);   // triangles 0, 9
    floor_quad(g, -10, -10, 10, 10, 1);   // triangles 18, 27: the higher floor
    struct Case { vec3 o, d; float m; bool hit; float t; float normal_y; std::uint64_t first_tri = 18; };
    for (const auto& c : std::initializer_list<Case>{
             {{1, 5, 1}, kDown, 100, true, 4, 1},        // highest floor below
             {{1, -5, 1}, {0, 1, 0}, 100, true, 5, 1, 0}, // from below: same normal
             {{1, 1, 1}, kDown, 100, true, 0, 1},         // starting on a triangle: t = 0
             {{1, 3, 1}, kDown, 2, true, 2, 1},           // exactly at the maximum
             {{1, 3, 1}, kDown, 1.999f, false, 0, 0},     // just short of it
             {{1, 3, 1}, kDown, -1, false, 0, 0},         // negative maximum
             {{1, 3, 1}, {0, 0, 0}, 100, false, 0, 0},    // zero direction
             {{1, 0.5f, 1}, {1, 0, 0}, 100, false, 0, 0}, // parallel to the floors
             {{-25, 3, 1}, glm::normalize(vec3(1, -0.1f, 0)), 100, true, 0, 1},
         }) {
        auto h = g.raycast(c.o, c.d, c.m);
        ASSERT_EQ(h.has_value(), c.hit) << c.o.y << " " << c.m;
        if (!h) continue;
        EXPECT_GE(h->triangle, c.first_tri);
        EXPECT_LT(h->triangle, c.first_tri + 18);
        EXPECT_EQ(h->triangle % 9, 0u);
        if (c.d.x == 0) {
            EXPECT_FLOAT_EQ(h->distance, c.t);
        }
        EXPECT_FLOAT_EQ(h->normal.y, c.normal_y);
        EXPECT_NEAR(h->point.y, c.o.y + h->distance * c.d.y, 1e-5);
    }
}

TEST(Raycast, TiesGoToTheLastTested) {
    CollisionGrid g(4.0f, 400);
    g.add_triangle({0, 0, 0}, {2, 0, 0}, {0, 0, 2});
    g.add_triangle({0, 0, 0}, {2, 0, 0}, {0, 0, 2});
    auto h = g.raycast({0.5f, 1, 0.5f}, kDown, 10);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->triangle, 9u);
    // The normal follows the stored order, not the ray: this one points down.
    EXPECT_FLOAT_EQ(h->normal.y, -1);
}

TEST(Raycast, CellLimitsAndHugeCoordinates) {
    struct Case { std::int32_t limit; float x1, z1; bool stored; };
    for (const auto& c : std::initializer_list<Case>{
             {400, 79.5f, 79.5f, true},         // 20 x 20 cells
             {400, 83.5f, 79.5f, false},        // 21 x 20
             {400, 1599.5f, 1.0f, true},        // 400 x 1
             {400, 1603.5f, 1.0f, false},       // 401 x 1
             {1000000000, 83.5f, 79.5f, true},
             {1000000000, 3e30f, 3e30f, false},   // saturated spans: no wrap, no allocation storm
             {1000000000, -3e30f, 1.0f, false},
         }) {
        CollisionGrid g(4.0f, c.limit);
        g.add_triangle({0.5f, 0, 0.5f}, {c.x1, 0, 0.5f}, {0.5f, 0, c.z1});
        EXPECT_EQ(g.triangles.size(), c.stored ? 9u : 0u) << c.limit << " " << c.x1 << " " << c.z1;
        EXPECT_EQ(g.boxes.size(), c.stored ? 6u : 0u);
        EXPECT_EQ(g.cells.empty(), !c.stored);
    }
    CollisionGrid g(4.0f, 400);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g.add_triangle({nan, 0, 1}, {1, 0, 1}, {1, 0, 2});  // NaN is ignored by the bounds
    EXPECT_EQ(g.triangles.size(), 9u);
    EXPECT_EQ(g.cell(nan), 0);
    EXPECT_EQ(g.cell(1e30f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(g.cell(-1e30f), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(g.cell(-0.5f), -1);
}

TEST(Raycast, WalkStopsAfter4096Cells) {
    for (auto [far, hit] : {std::pair{4000.0f * 4, true}, std::pair{4100.0f * 4, false}}) {
        CollisionGrid g(4.0f, 400);
        g.add_triangle({far, -5, -5}, {far, 5, 0}, {far, -5, 5});  // a wall facing the ray
        auto h = g.raycast({2, 0, 0.5f}, {1, 0, 0}, 1e9f);
        EXPECT_EQ(h.has_value(), hit) << far;
    }
    CollisionGrid empty(4.0f, 400);
    EXPECT_FALSE(empty.raycast({0, 1, 0}, kDown, 10));
}

TEST(Raycast, LargeTriangleTestedOncePerCast) {
    CollisionGrid g(4.0f, 1000000000);
    g.add_triangle({-100, 0, -1}, {100, 0, -1}, {0, 0, 3});
    ASSERT_GT(g.cells.size(), 40u);
    std::vector<std::uint64_t> seen;
    g.gather(-100, -1, 100, 3, seen);
    EXPECT_EQ(seen, std::vector<std::uint64_t>{0});
    auto h = g.raycast({-90, 0.5f, 0}, glm::normalize(vec3(1, -0.005f, 0)), 200);
    ASSERT_TRUE(h);
    EXPECT_EQ(g.stamps[0], g.stamp);
}

TEST(Raycast, StampWrapsToOneAndForgetsOldVisits) {
    CollisionGrid g(4.0f, 400);
    floor_quad(g, 0, 0, 4, 4, 0);
    ASSERT_TRUE(g.raycast({1, 1, 1}, kDown, 5));  // leaves stamp 1 on the triangles it tested
    g.stamp = std::numeric_limits<std::uint32_t>::max();
    auto h = g.raycast({1, 1, 1}, kDown, 5);
    EXPECT_EQ(g.stamp, 1u);
    EXPECT_TRUE(h.has_value());
}
