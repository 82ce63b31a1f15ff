/*
 * Checks how model parts become drawable meshes, using small hand-made parts whose results can be
 * worked out on paper. Each call to `add_part` takes a part, a transform, a cell size and a
 * visibility number, and adds to the builder's `materials`, `meshes` and `mesh_index`. The builder
 * accumulates, so within a test the later counts depend on the earlier calls. Triangles end up in
 * the same mesh when their material, cell, distance class and visibility agree and the mesh still
 * has room. The last test covers the choice of the cell size, which an environment variable can
 * override.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"

using scene::ChunkBuilder;

namespace {

// The identity, so positions come out unchanged. Translation sits in elements 12 to 14, as the
// mirrored matrix further down shows.
const tvx::Mat4 kId{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A strip of `n` separate triangles along x starting at x0, each 0.5 m wide.
tvx::ModelPart strip(float x0, int n) {
    tvx::ModelPart p;
    for (int i = 0; i < n; ++i) {
        const float x = x0 + 0.5f * static_cast<float>(i);
        // Taken before the three pushes, so each triangle refers to its own new vertices and none
        // are shared.
        const auto base = static_cast<std::uint32_t>(p.positions.size());
        p.positions.push_back({x, 0, 0});
        p.positions.push_back({x, 0, 0.4f});
        p.positions.push_back({x + 0.4f, 0, 0});
        p.indices.insert(p.indices.end(), {base, base + 1, base + 2});
    }
    return p;
}

}  // namespace

TEST(Chunk, MaterialsAreSharedByValue) {
    struct Case { tvx::Vec3 color; std::optional<std::string> lux; bool uv2, alpha, blend; malha::MeshMaterial want; };
    // Builds the expected material. Fields not set here keep their defaults, so the comparison
    // also catches an unexpected change in them.
    auto mat = [](std::array<std::uint16_t, 3> c, std::optional<std::string> lux, bool alpha, bool blend) {
        malha::MeshMaterial m;
        m.tex = "t.png";
        m.color = c;
        m.lux = lux;
        m.alpha = alpha;
        m.blend = blend;
        return m;
    };
    // Colours are stored in thousandths and limited to 0 to 4000: 5 becomes 4000, -1 becomes 0 and
    // 0.25 becomes 250.
    for (const auto& c : std::vector<Case>{
             {{1, 1, 1}, {}, false, false, true, mat({1000, 1000, 1000}, {}, false, false)},
             {{5, -1, 0.25f}, {}, false, false, true, mat({4000, 0, 250}, {}, false, false)},
             {{1, 1, 1}, "lm.png", false, false, true, mat({1000, 1000, 1000}, {}, false, false)},  // no uv2: no lightmap
             {{1, 1, 1}, "lm.png", true, false, true, mat({1000, 1000, 1000}, "lm.png", false, false)},
             {{1, 1, 1}, {}, false, false, true, mat({1000, 1000, 1000}, {}, false, false)},   // blend without alpha
             {{1, 1, 1}, {}, false, true, true, mat({1000, 1000, 1000}, {}, true, true)},
             {{1, 1, 1}, {}, false, true, false, mat({1000, 1000, 1000}, {}, true, false)},
         }) {
        tvx::ModelPart p = strip(0, 1);
        p.tex = "t.png";
        p.color = c.color;
        p.lux = c.lux;
        if (c.uv2) p.uv2 = std::vector<tvx::Vec2>(3, tvx::Vec2{0, 0});
        p.alpha = c.alpha;
        p.blend = c.blend;
        ChunkBuilder b;
        b.add_part(p, kId, 64, 0);
        ASSERT_EQ(b.materials.size(), 1u);
        EXPECT_TRUE(b.materials[0] == c.want) << c.color[0] << " " << c.alpha << c.blend;
    }
    // Colours a fraction of a thousandth apart share one material.
    ChunkBuilder b;
    auto p = strip(0, 1);
    p.color = {0.5f, 0.5f, 0.5f};
    b.add_part(p, kId, 64, 0);
    // 0.5004 is 500.4 thousandths and is stored as 500, the same as 0.5. The different `cull`
    // below is what makes the second material, and with it a second mesh.
    p.color = {0.5004f, 0.5f, 0.5f};
    b.add_part(p, kId, 64, 0);
    p.cull = 2;
    b.add_part(p, kId, 64, 0);
    EXPECT_EQ(b.materials.size(), 2u);
    EXPECT_EQ(b.meshes.size(), 2u);
}

TEST(Chunk, ShortPartsAndBadIndices) {
    ChunkBuilder b;
    auto p = strip(0, 2);
    // Too short for a triangle: the material is still registered, but no mesh is created.
    p.indices = {0, 1};
    b.add_part(p, kId, 64, 0);
    EXPECT_EQ(b.materials.size(), 1u);
    EXPECT_TRUE(b.meshes.empty());
    p.indices = {0, 1, 2, 3};
    b.add_part(p, kId, 64, 0);
    ASSERT_EQ(b.meshes.size(), 1u);
    EXPECT_EQ(b.meshes[0].indices.size(), 3u);
    // The part has six vertices, so 5 is the last valid index. The triangle holding 6 is dropped
    // whole and the next one is kept, which takes the mesh from 3 to 6 indices.
    p.indices = {0, 1, 6, 3, 4, 5};  // 6 equals the vertex count
    b.add_part(p, kId, 64, 0);
    EXPECT_EQ(b.meshes[0].indices.size(), 6u);
}

TEST(Chunk, CellsSplitByCentroidAndVerticesAreNotShared) {
    // Two triangles sharing an edge; their centroids fall on both sides of x = 4.
    tvx::ModelPart p;
    p.positions = {{3.5f, 0, 0}, {4.5f, 0, 0}, {3.5f, 0, 1}, {4.5f, 0, 1}, {3.0f, 0, 0.5f}, {5.0f, 0, 0.5f}};
    // The centroids lie at x = 3.33, 3.83 and 4.67. With cells 4 wide, the first two triangles
    // share a mesh and the third gets its own.
    p.indices = {4, 0, 2, 0, 2, 1, 1, 3, 5};
    ChunkBuilder b;
    b.add_part(p, kId, 4, 0);
    ASSERT_EQ(b.meshes.size(), 2u);
    // Ten floats a vertex, so 40 floats are four vertices. The two triangles of this cell reuse
    // their common ones.
    EXPECT_EQ(b.meshes[0].vertices.size(), 40u);  // 4, 0, 2 and then 1 of the middle triangle
    EXPECT_EQ(b.meshes[1].vertices.size(), 30u);  // 1, 3, 5: vertex 1 written again
    EXPECT_EQ(b.meshes[0].indices, (std::vector<std::uint16_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(b.meshes[0].box_min, (std::array<float, 3>{3.0f, 0, 0}));
    // The box reaches 4.5, past the cell's edge at 4. It encloses the vertices, so culling must
    // use the box and not the cell.
    EXPECT_EQ(b.meshes[0].box_max, (std::array<float, 3>{4.5f, 0, 1}));
    // The sky's huge cell cuts only at the axes: one mesh a quadrant.
    ChunkBuilder sky;
    tvx::ModelPart q;
    q.positions = {{-5, 0, -5}, {-4, 0, -5}, {-5, 0, -4}, {5, 0, 5}, {4, 0, 5}, {5, 0, 4},
                   {5, 0, -5}, {4, 0, -5}, {5, 0, -4}, {-5, 0, 5}, {-4, 0, 5}, {-5, 0, 4}};
    q.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    sky.add_part(q, kId, 1e9f, 0);
    EXPECT_EQ(sky.meshes.size(), 4u);
}

TEST(Chunk, SplitsBefore65535Vertices) {
    ChunkBuilder b;
    auto p = strip(0, 23334);  // 70,002 distinct vertices, all in one 64 km cell
    b.add_part(p, kId, 64000, 7);
    ASSERT_EQ(b.meshes.size(), 2u);
    const auto first = b.meshes[0].vertices.size() / 10;
    // The limit is a range because a mesh closes between whole triangles, never inside one.
    EXPECT_GE(first, 65533u);
    EXPECT_LE(first, 65535u);
    EXPECT_EQ(first + b.meshes[1].vertices.size() / 10, 70002u);
    EXPECT_EQ(b.mesh_index.size(), 1u);
    // The index keeps one entry for this key and now points to the second mesh, the one that takes
    // further triangles.
    EXPECT_EQ(b.mesh_index.begin()->second, 1u);
    for (const auto& m : b.meshes) {
        EXPECT_EQ(m.visibility, 7u);
        EXPECT_EQ(m.indices.size() % 3, 0u);
        for (auto i : m.indices) EXPECT_LT(i, m.vertices.size() / 10);
    }
}

TEST(Chunk, VertexLayoutAndNormals) {
    tvx::ModelPart p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    p.indices = {0, 1, 2};
    p.uv = std::vector<tvx::Vec2>{{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    ChunkBuilder plain;
    plain.add_part(p, kId, 64, 0);
    const auto& v = plain.meshes[0].vertices;
    ASSERT_EQ(v.size(), 30u);
    // The layout is position, normal, uv, then two floats that are zero here. Without normals the
    // builder writes (0, 1, 0), although this triangle lies in the xy plane: the default is not
    // computed from its shape.
    EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 10), (std::vector<float>{0, 0, 0, 0, 1, 0, 0.1f, 0.2f, 0, 0}));
    // Mirror x and stretch y: normals follow the inverse transpose and stay unit length.
    p.normals = std::vector<tvx::Vec3>{{1, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    const tvx::Mat4 m{-1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    ChunkBuilder b;
    b.add_part(p, m, 64, 0);
    const auto& w = b.meshes[0].vertices;
    EXPECT_FLOAT_EQ(w[10], 9.0f);  // second vertex x after the transform
    // The inverse transpose turns (1, 1, 0) into (-1, 0.5, 0), whose length is the root of 1 +
    // 0.25.
    const float s = std::sqrt(1.25f);
    EXPECT_NEAR(w[3], -1 / s, 1e-6);
    EXPECT_NEAR(w[4], 0.5f / s, 1e-6);
    EXPECT_FLOAT_EQ(w[15], 1.0f);       // (0, 0, 1) unchanged
    // Dividing by a zero length would give NaN, so a zero normal must pass through untouched.
    EXPECT_EQ(w[23], 0.0f);             // a zero normal stays zero
    EXPECT_EQ(w[24], 0.0f);
}

TEST(Chunk, DrawDistanceClassesAndVisibility) {
    ChunkBuilder b;
    auto p = strip(0, 1);
    p.cd = 90.5f;
    b.add_part(p, kId, 64, 0);
    p.cd = 90.0f;
    b.add_part(p, kId, 64, 0);
    ASSERT_EQ(b.meshes.size(), 1u);
    // Both distances fall in one class and share a mesh, which keeps the larger value so that
    // neither part vanishes early.
    EXPECT_FLOAT_EQ(b.meshes[0].draw_distance, 90.5f);
    p.cd = -3;
    b.add_part(p, kId, 64, 0);
    // The same part with another visibility number needs a mesh of its own, which makes the third.
    b.add_part(p, kId, 64, 256 * 2 + 1);
    p.cd = std::nanf("");
    b.add_part(p, kId, 64, 0);
    EXPECT_EQ(b.meshes.size(), 3u);  // NaN and -3 share class 0
    auto q = strip(std::nanf(""), 1);
    b.add_part(q, kId, 64, 0);       // non-finite positions land in cell 0
    EXPECT_EQ(b.meshes.size(), 3u);
}

TEST(Chunk, RenderCellSize) {
    // The collision part is 10,000 m wide on purpose: if it counted, every expected size below
    // would be wrong.
    auto world = [](float dx, float dz) {
        tvx::Model m;
        tvx::ModelPart p;
        p.positions = {{0, 0, 0}, {dx, 5, dz}};
        m.parts.push_back(p);
        tvx::ModelPart col;
        col.collision = true;
        col.positions = {{-5000, 0, 0}, {5000, 0, 0}};
        m.parts.push_back(col);
        return m;
    };
    lib::env::unset("KV_CELL");
    // The larger horizontal extent divided by eight: 1000 / 8 = 125. For 200 that gives 25, which
    // is raised to the minimum of 64.
    EXPECT_FLOAT_EQ(scene::render_cell_size(world(1000, 300)), 125);
    EXPECT_FLOAT_EQ(scene::render_cell_size(world(200, 10)), 64);
    EXPECT_FLOAT_EQ(scene::render_cell_size(tvx::Model{}), 64);
    // A value from the environment is used as given, even below the minimum of 64. Text that is
    // not a number falls back to the computed size.
    lib::env::set("KV_CELL", "10");
    EXPECT_FLOAT_EQ(scene::render_cell_size(world(1000, 300)), 10);
    lib::env::set("KV_CELL", "+2.5e1");
    EXPECT_FLOAT_EQ(scene::render_cell_size(world(1000, 300)), 25);
    lib::env::set("KV_CELL", "dez");
    EXPECT_FLOAT_EQ(scene::render_cell_size(world(1000, 300)), 125);
    // The environment belongs to the whole process, so a value left here would reach tests that
    // run later.
    lib::env::unset("KV_CELL");
}
