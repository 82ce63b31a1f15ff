#include "mundo/physics.hpp"

#include <gtest/gtest.h>

#include "arena.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"

#include <glm/geometric.hpp>

#include <cmath>
#include <filesystem>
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
             {1000000000, 4100.5f, 4100.5f, false},   // 1026 x 1026 cells: past the hard bound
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

TEST(Raycast, EntryBoundOfTheWholeGrid) {
    // 1,000 x 1,000 cells each: within one triangle's bound, but two fill the grid's.
    CollisionGrid g(4.0f, 1000000000);
    std::vector<bool> stored;
    for (float y : {0.0f, 1.0f, 2.0f}) stored.push_back(g.add_triangle({0.5f, y, 0.5f}, {3999, y, 0.5f}, {0.5f, y, 3999}));
    EXPECT_EQ(stored, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(g.add_triangle({1, 0, 1}, {2, 0, 1}, {1, 0, 2}));   // a small one still fits
    std::uint64_t filed = 0;
    for (const auto& [cell, offsets] : g.cells) filed += offsets.size();
    EXPECT_EQ(filed, g.entries);
    EXPECT_EQ(filed, 2000001u);
    EXPECT_LE(filed, CollisionGrid::kEntryHardLimit);
    EXPECT_EQ(g.triangle_count(), 3u);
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

// ---- The stage grids of the generated arena ----------------------------------------------

namespace {

tvx::Model arena_model(const char* name) {
    // A path rather than string additions: g++ 12 warns falsely on those once inlined.
    auto bytes = lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / "arena" / (std::string(name) + ".tvx"));
    EXPECT_TRUE(bytes.has_value()) << name;
    auto m = tvx::parse_model({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    EXPECT_TRUE(m.has_value()) << name;
    return m ? std::move(*m) : tvx::Model{};
}

tvx::Mat4 placement(const pacote::PropArena& p) {
    const float c = std::cos(p.yaw), s = std::sin(p.yaw);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, p.x, p.y, p.z, 1};
}

struct ArenaLoad {
    scene::StageGrids grids;
    std::vector<scene::PropRanges> props;
    std::vector<scene::GridRange> walk_instances, hit_instances;
};

ArenaLoad load_arena(bool cv3, bool hero, bool hit) {
    static const tvx::Model world = arena_model("mundo"), hero_m = arena_model("heroi"), hit_m = arena_model("acerto"),
                            vidro = arena_model("vidro"), caixa = arena_model("caixa");
    ArenaLoad a{scene::StageGrids(cv3), {}, {}, {}};
    a.grids.add_world(world, "arena/mundo", hero ? &hero_m : nullptr);
    std::size_t b = 0;
    for (const auto& p : pacote::props_arena())
        a.props.push_back(a.grids.add_prop(p.res == "arena/vidro" ? vidro : caixa, placement(p), p.res,
                                           p.breakable ? std::optional(b++) : std::nullopt));
    a.walk_instances = a.grids.add_collision();
    a.hit_instances = a.grids.add_hit_model(hit ? &hit_m : nullptr);
    a.grids.finish();
    return a;
}

// Height of the first surface straight below (x, 10, z), or nothing.
std::optional<float> floor_at(const CollisionGrid& g, float x, float z) {
    auto h = g.raycast({x, 10, z}, kDown, 100);
    return h ? std::optional(h->point.y) : std::nullopt;
}

// Both absent, or both present and within a hundredth of a millimetre.
testing::AssertionResult same_height(std::optional<float> got, std::optional<float> want) {
    if (got.has_value() == want.has_value() && (!got || std::fabs(*got - *want) < 1e-5f))
        return testing::AssertionSuccess();
    auto text = [](std::optional<float> v) { return v ? std::to_string(*v) : std::string("nada"); };
    return testing::AssertionFailure() << text(got) << " em vez de " << text(want);
}

}  // namespace

TEST(Arena, WithoutCollisionModelsEverySolidPartWalks) {
    auto a = load_arena(false, false, false);
    auto& g = a.grids;
    EXPECT_FALSE(g.hit_grid.has_value());
    EXPECT_TRUE(g.terrain_grids.empty());
    struct Case { float x, z; std::optional<float> walk, shot; };
    for (const auto& c : std::initializer_list<Case>{
             {6, -10, 0.3f, 0.3f}, {6, -4, 0.5f, 0.5f},
             {0.5f, 14.5f, 3.0f, 0.0f},        // light volume: walks, never stops a shot
             {10.25f, 10.25f, 2.5f, 2.5f},     // "cd" 90 counts on an ordinary map
             {15.5f, 15.5f, 0.0f, 0.0f},       // the world's collision part is used nowhere
             {-4, 10, 2.4f, 2.4f},
             {0, 100, {}, {}},                 // the oversized triangle fits neither 400-cell grid
         }) {
        EXPECT_TRUE(same_height(floor_at(g.walk_grid, c.x, c.z), c.walk)) << c.x << "," << c.z;
        EXPECT_TRUE(same_height(floor_at(g.shot_grid, c.x, c.z), c.shot)) << c.x << "," << c.z;
    }
    // Props: solid triangles walk, shot triangles form one block each, collision parts wait.
    ASSERT_EQ(a.props.size(), 3u);
    for (const auto& p : a.props) {
        EXPECT_GT(p.shot.end, p.shot.start);
        EXPECT_GT(p.walk.end, p.walk.start);
        EXPECT_EQ(p.instances.size(), 1u);
    }
    EXPECT_EQ(a.props[1].shot.start, a.props[0].shot.end);
    EXPECT_EQ(a.props[0].shot_triangles.size() * 9, a.props[0].shot.end - a.props[0].shot.start);
    EXPECT_EQ(a.props[0].collision_triangles.size(), g.instances[0].triangles.size());
    EXPECT_EQ(a.props[0].shot_triangles[0].a.x, g.shot_grid.triangles[a.props[0].shot.start]);
    EXPECT_EQ(g.instances.size(), 3u);
    for (const auto& r : a.walk_instances) EXPECT_EQ(r.end, r.start);
    EXPECT_NEAR(*floor_at(g.shot_grid, 8, 14), 1.0f, 1e-5);  // crate top
}

TEST(Arena, HeroModelReplacesTheWalkingGeometry) {
    auto a = load_arena(false, true, false);
    auto& g = a.grids;
    EXPECT_EQ(g.walk_grid.max_cells, 1000000000);
    EXPECT_TRUE(same_height(floor_at(g.walk_grid, 0, 100), -20.0f));     // oversized triangle kept without limit
    EXPECT_TRUE(same_height(floor_at(g.walk_grid, 0.5f, 14.5f), 0.0f));  // no world part walks
    EXPECT_TRUE(same_height(floor_at(g.walk_grid, 0, 0), 0.0f));         // death object and solid hero part left out
    EXPECT_TRUE(same_height(floor_at(g.walk_grid, 6, -4), 0.5f));
    for (const auto& p : a.props) EXPECT_EQ(p.walk.end, p.walk.start);
    // Collision instances follow the hero parts, one block each, in prop order.
    ASSERT_EQ(a.walk_instances.size(), 3u);
    EXPECT_GT(a.walk_instances[0].end, a.walk_instances[0].start);
    EXPECT_EQ(a.walk_instances[1].start, a.walk_instances[0].end);
    EXPECT_EQ(a.walk_instances[2].end, g.walk_grid.triangles.size());
    EXPECT_NEAR(*floor_at(g.walk_grid, 8, 14), 1.0f, 1e-5);
    EXPECT_EQ(g.instances[2].breakable, 2u);
}

TEST(Arena, HitModelTerrainsAndCv3Rules) {
    struct Case { bool cv3, hero; std::optional<float> bush, leaves, rock, lamp; };
    for (const auto& c : std::initializer_list<Case>{
             {false, true, 0.0f, 0.0f, 0.0f, 2.5f},   // no hit part ever walks off cv3 maps
             {true, true, 0.0f, 0.0f, 1.0f, 0.0f},    // cv3: rock walks; bush (11) and leaves do not
             {true, false, 2.5f, 0, 1.0f, 0.0f},      // cv3 without hero: the walking grid is the world's
         }) {
        auto a = load_arena(c.cv3, c.hero, true);
        auto& g = a.grids;
        ASSERT_TRUE(g.hit_grid.has_value());
        std::vector<std::int32_t> terrains;
        for (const auto& t : g.terrain_grids) terrains.push_back(t.terrain);
        EXPECT_EQ(terrains, (std::vector<std::int32_t>{1, 2, 11, 17}));
        EXPECT_TRUE(same_height(floor_at(*g.hit_grid, 13, -13), 1.5f));
        EXPECT_TRUE(same_height(floor_at(*g.hit_grid, 0, 0), 0.0f));  // "x__deathobject terrain:5" left out
        EXPECT_TRUE(same_height(floor_at(g.terrain_grids[2].grid, 13, -13), 1.5f));
        EXPECT_FALSE(floor_at(g.terrain_grids[2].grid, 0, 0));
        if (c.hero) {
            EXPECT_TRUE(same_height(floor_at(g.walk_grid, 13, -13), c.bush)) << c.cv3;
            EXPECT_TRUE(same_height(floor_at(g.walk_grid, 13, 13), c.leaves)) << c.cv3;
            EXPECT_TRUE(same_height(floor_at(g.walk_grid, -13, 13), c.rock)) << c.cv3;
        }
        EXPECT_TRUE(same_height(floor_at(g.shot_grid, 10.25f, 10.25f), c.lamp)) << c.cv3;
        // The props' collision parts close the hit grid, one block each.
        ASSERT_EQ(a.hit_instances.size(), 3u);
        EXPECT_EQ(a.hit_instances[2].end, g.hit_grid->triangles.size());
        EXPECT_NEAR(*floor_at(*g.hit_grid, 8, 14), 1.0f, 1e-5);
    }
}

TEST(Arena, HugeHitModelStaysWithinTheEntryBound) {
    // Forty terrain parts, each one triangle of 1,000 x 1,000 cells: the terrain grids take
    // only what the hit grid took, instead of a million entries each.
    tvx::Model hit;
    for (int i = 0; i < 40; ++i) {
        tvx::ModelPart p;
        p.name = "rocha terrain:" + std::to_string(i);
        p.collision = true;
        p.positions = {{0.5f, 0, 0.5f}, {3999, 0, 0.5f}, {0.5f, 0, 3999}};
        p.indices = {0, 1, 2};
        hit.parts.push_back(std::move(p));
    }
    scene::StageGrids g(false);
    (void)g.add_hit_model(&hit);
    ASSERT_TRUE(g.hit_grid.has_value());
    EXPECT_EQ(g.hit_grid->triangle_count(), 2u);
    std::uint64_t terrain = 0;
    for (const auto& t : g.terrain_grids) terrain += t.grid.entries;
    EXPECT_EQ(g.terrain_grids.size(), 40u);
    EXPECT_EQ(terrain, g.hit_grid->entries);
}

TEST(Arena, NameRules) {
    struct Light { const char* name; const char* path; bool light; };
    for (auto c : {Light{"VolumeLight_01", "arena/mundo", true}, Light{"x", "props/light_cone_2", true},
                   Light{"Volume Light", "arena/mundo", false}, Light{"LIGHTCONE", "", true}}) {
        tvx::ModelPart p;
        p.name = c.name;
        EXPECT_EQ(scene::is_light_volume(p, c.path), c.light) << c.name;
    }
    struct Terrain { const char* name; std::optional<std::int32_t> id; };
    for (auto c : {Terrain{"rock terrain:17", 17}, Terrain{"terrain:x", {}}, Terrain{"terrain:99999999999", {}},
                   Terrain{"a terrain:3 terrain:4", 3}, Terrain{"Terrain:5", {}}, Terrain{"terrain:2147483647", 2147483647}}) {
        EXPECT_EQ(scene::terrain_id(c.name), c.id) << c.name;
    }
}

TEST(Arena, BodiesStandOnEverySpawnAndClimbTheLowStep) {
    auto a = load_arena(false, true, true);
    for (const auto& s : pacote::spawns_arena()) {
        physics::Mover m({s.x, s.y, s.z});
        for (int i = 0; i < 30; ++i) m.step(a.grids.walk_grid, glm::vec3(0), 6.695f, 1.0f / 60, 0.2f);
        EXPECT_TRUE(m.grounded);
        EXPECT_NEAR(m.pos.y, 0, 1e-4);
    }
    EXPECT_EQ(pacote::spawns_arena().size(), 16u);
    physics::Mover m({2, 0, -10});
    for (int i = 0; i < 90 && m.pos.x < 6; ++i) m.step(a.grids.walk_grid, {1, 0, 0}, 6.695f, 1.0f / 60, 0.2f);
    EXPECT_GE(m.pos.x, 6.0f);
    EXPECT_NEAR(m.pos.y, 0.3f, 1e-4);
}
