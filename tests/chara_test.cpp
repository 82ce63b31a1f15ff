// Skeletons, the skinned-mesh builder, team textures, character plans and armour from small
// fixtures; then the pack's characters assembled through the in-process local service and
// drawn on Mesa in both kinds of context.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <set>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>

#include "formatos/imagem.hpp"
#include "gl_teste.hpp"
#include "grafico/gfx.hpp"
#include "modelos/anim.hpp"
#include "modelos/chara.hpp"
#include "personagens.hpp"
#include "pose_teste.hpp"
#include "rede/content.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;
using chara::SkinnedModel;
using chara::SkinnedSubMesh;

// Sixteen floats in glm's column order, so element 5 is the y axis's own y; the collapsed-axis
// case below zeroes that one.
constexpr tvx::Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Parses a fixture. A syntax error is recorded with EXPECT, because ASSERT cannot be used in a
// function that returns a value; the caller then goes on with a null value and its own checks fail
// too.
lib::Json json(std::string_view text) {
    auto j = lib::parse_json(text);
    EXPECT_TRUE(j) << j.error();
    return j ? *j : lib::Json();
}

// ---- Skeleton -------------------------------------------------------------------------------

TEST(Ossos, SanitisedNames) {
    struct Case {
        std::string in, out;
    };
    // Each whitespace character, the Unicode ones included, turns into one underscore of its own:
    // runs are neither merged nor trimmed, so two spaces on each side of "two" give two
    // underscores on each side. Dots, brackets, slashes and colons vanish without leaving a gap.
    for (const auto& c : std::vector<Case>{
             {"L Thigh", "L_Thigh"},
             {"Arm.R[2]", "ArmR2"},
             {"a/b:c", "abc"},
             {"tab\there", "tab_here"},
             {"nbsp\u00a0x\u3000y\u2009z", "nbsp_x_y_z"},
             {"  two  ", "__two__"},
             {"pelvis", "pelvis"},   // no case folding
             {"Bip01 Pelvis", "Bip01_Pelvis"},
             {"", ""},
         })
        EXPECT_EQ(anim::sanitize_bone_name(c.in), c.out) << c.in;
}

TEST(Ossos, LowerBodyFlagsAndLookupBySanitisedName) {
    anim::Skeleton s;
    const char* names[] = {"Root", "Pelvis", "pelvis", "Bip01 Pelvis", "L Thigh", "R Toe", "Spine1", "a b", "a_b"};
    // Each call appends one bone and returns its index. The parent passed is i - 1, which makes a
    // simple chain and gives the first bone -1, meaning no parent.
    for (std::int32_t i = 0; i < 9; ++i) EXPECT_EQ(anim::decompose_matrix(s, names[i], i - 1, kIdentity, kIdentity), std::uint32_t(i));
    // The lower-body test is case-sensitive and does not look inside a longer name: "Pelvis"
    // counts, while "pelvis" and "Bip01 Pelvis" do not.
    EXPECT_EQ(s.lower_body, (std::vector<bool>{true, true, false, false, true, true, false, false, false}));
    EXPECT_EQ(s.names[3], "Bip01 Pelvis");   // kept as written
    EXPECT_EQ(s.parents[8], 7);
    // Lookup sanitises the name it is given as well, so the raw and the cleaned spelling reach the
    // same bone; case still has to match.
    EXPECT_EQ(s.find("L Thigh"), 4u);
    EXPECT_EQ(s.find("L_Thigh"), 4u);
    EXPECT_EQ(s.find("l thigh"), std::nullopt);
    EXPECT_EQ(s.find("a b"), 8u);   // both sanitise to a_b: the later bone wins
    EXPECT_EQ(s.bone_count(), 9u);
}

TEST(Ossos, BindPoseFromTheLocalMatrix) {
    const glm::quat turn = glm::angleAxis(std::numbers::pi_v<float> / 2, glm::vec3(0, 1, 0));
    struct Case {
        glm::mat4 local;
        glm::vec3 translation, scale;
        glm::quat rotation;
    };
    const glm::mat4 t = glm::translate(glm::mat4(1), glm::vec3(1, 2, 3));
    for (const auto& c : std::vector<Case>{
             {glm::mat4(1), {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}},
             {t * glm::mat4_cast(turn) * glm::scale(glm::mat4(1), {2, 3, 4}), {1, 2, 3}, {2, 3, 4}, turn},
             // A mirrored basis shows as a negative x scale.
             {glm::scale(glm::mat4(1), {-2, 1, 1}), {0, 0, 0}, {-2, 1, 1}, {1, 0, 0, 0}},
         }) {
        tvx::Mat4 m;
        // glm stores its columns one after the other and they are copied as they are, so the
        // translation lands in elements 12 to 14: for the second case these hold 1, 2, 3.
        std::copy_n(glm::value_ptr(c.local), 16, m.begin());
        const anim::BoneTransform b = anim::split_matrix(m);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.translation[k], c.translation[k], 1e-5f);
            EXPECT_NEAR(b.scale[k], c.scale[k], 1e-5f);
        }
        // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1;
        // comparing its absolute value accepts both signs.
        EXPECT_NEAR(std::abs(glm::dot(b.rotation, c.rotation)), 1.0f, 1e-5f);
    }
    // A collapsed axis gives a zero scale, never NaN.
    tvx::Mat4 flat = kIdentity;
    // The y column becomes all zeros. Dividing it by its length to get a rotation would be 0 / 0,
    // which is where a NaN would come from.
    flat[5] = 0;
    const auto b = anim::split_matrix(flat);
    EXPECT_EQ(b.scale.y, 0.0f);
    EXPECT_FALSE(std::isnan(b.rotation.w) || std::isnan(b.rotation.x));
}

// ---- Skinned-mesh builder -------------------------------------------------------------------

// A part of separate triangles, vertex v at (v, 0, 0).
tvx::ModelPart triangles(std::size_t count) {
    tvx::ModelPart p;
    // No vertex is shared between triangles, and x carries the source index. Tests use it to trace
    // an emitted vertex back to the one it came from, even after the builder has cut the part up.
    for (std::uint32_t v = 0; v < count * 3; ++v) {
        p.positions.push_back({float(v), 0, 0});
        p.indices.push_back(v);
    }
    return p;
}

// Gives the part one set of four bones and four weights per position, taken from f by vertex
// index. Call it after the positions are filled: it walks them, so a later position would have no
// skin entry. Earlier skin data is replaced.
void skin(tvx::ModelPart& p, std::function<std::pair<std::array<std::uint16_t, 4>, std::array<float, 4>>(std::size_t)> f) {
    p.skin_indices.emplace();
    p.skin_weights.emplace();
    for (std::size_t v = 0; v < p.positions.size(); ++v) {
        auto [b, w] = f(v);
        p.skin_indices->push_back(b);
        p.skin_weights->push_back(w);
    }
}

// The vertex buffer is one flat run of floats, so its size has to be divided by the floats per
// vertex.
std::size_t vertex_count(const SkinnedSubMesh& s) { return s.vertices.size() / chara::kSkinnedFloats; }

// Floats of vertex i: 0-2 position, 3-5 normal, 6-7 uv, 8-11 slots, 12-15 weights.
std::array<float, 16> vertex(const SkinnedSubMesh& s, std::size_t i) {
    std::array<float, 16> v{};
    // The stride of 16 is written out here and must stay equal to chara::kSkinnedFloats. The copy
    // does no bounds check, so i has to be below vertex_count(s).
    std::copy_n(s.vertices.begin() + static_cast<std::ptrdiff_t>(i * 16), 16, v.begin());
    return v;
}

// The bone and weight of each of a vertex's four slots.
std::vector<std::pair<std::uint16_t, float>> slots_of(const SkinnedSubMesh& s, std::size_t i) {
    const auto v = vertex(s, i);
    std::vector<std::pair<std::uint16_t, float>> out;
    // Slots are palette positions stored as floats, not skeleton bones; the sub-mesh's palette
    // turns them back into bones. at() throws if a slot points beyond the palette, so a bad remap
    // cannot pass unnoticed.
    for (int k = 0; k < 4; ++k) out.emplace_back(s.palette.at(static_cast<std::size_t>(v[8 + k])), v[12 + k]);
    return out;
}

// 14 triangles whose 42 vertices each follow a bone of their own: 10 triangles fill 30
// palette entries and the 11th would make 33.
TEST(Malha, ThirtyTwoBonePalettesCutThePart) {
    auto part = triangles(14);
    // Vertex v follows bone v with its whole weight. The other three slots name bone 0 with no
    // weight, and must not take up palette room: otherwise the second palette would hold 13 bones
    // instead of 12.
    skin(part, [](std::size_t v) {
        return std::pair{std::array<std::uint16_t, 4>{std::uint16_t(v), 0, 0, 0}, std::array<float, 4>{1, 0, 0, 0}};
    });
    SkinnedModel m;
    chara::build_skinned_mesh(m, part, {}, std::nullopt);
    ASSERT_EQ(m.sub_meshes.size(), 2u);
    EXPECT_EQ(m.sub_meshes[0].palette.size(), 30u);
    EXPECT_EQ(m.sub_meshes[1].palette.size(), 12u);
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& s = m.sub_meshes[k];
        EXPECT_EQ(vertex_count(s), s.palette.size());
        EXPECT_EQ(s.indices.size(), s.palette.size());
        EXPECT_EQ(s.material, 0u);
        for (std::size_t i = 0; i < vertex_count(s); ++i) {
            const auto v = vertex(s, i);
            // Since x, the source index and the bone are the same number here, looking the first
            // slot up in the palette must give x back.
            EXPECT_EQ(s.palette[static_cast<std::size_t>(v[8])], static_cast<std::uint16_t>(v[0])) << i;
        }
    }
    // The triangle that did not fit moves over whole: it is triangle 10, counted from 0, whose
    // first vertex is 30. The new palette starts empty, so bone 30 becomes its first entry.
    EXPECT_EQ(m.sub_meshes[1].palette.front(), 30u);
    // A second call never continues the first one's sub-mesh.
    chara::build_skinned_mesh(m, triangles(1), {}, std::nullopt);
    EXPECT_EQ(m.sub_meshes.size(), 3u);
    // Both parts have equal materials, so the second call adds a sub-mesh but reuses the material.
    EXPECT_EQ(m.materials.size(), 1u);
}

TEST(Malha, SixtyFiveThousandVerticesCutTheSubMesh) {
    SkinnedModel m;
    // 21846 triangles make 65538 vertices. Indices are 16 bits wide, so the first sub-mesh stops
    // after 21845 whole triangles, at 65535 vertices, and the last triangle opens a second one
    // whose indices start again from 0.
    chara::build_skinned_mesh(m, triangles(21846), {}, std::nullopt);
    ASSERT_EQ(m.sub_meshes.size(), 2u);
    EXPECT_EQ(vertex_count(m.sub_meshes[0]), 65535u);
    EXPECT_EQ(vertex_count(m.sub_meshes[1]), 3u);
    EXPECT_EQ(m.sub_meshes[1].indices, (std::vector<std::uint16_t>{0, 1, 2}));
}

TEST(Malha, PartWithoutSkinNormalsOrUvFollowsBoneZeroFacingUp) {
    SkinnedModel m;
    chara::build_skinned_mesh(m, triangles(2), {}, std::nullopt);
    ASSERT_EQ(m.sub_meshes.size(), 1u);
    const auto& s = m.sub_meshes[0];
    EXPECT_EQ(s.palette, (std::vector<std::uint16_t>{0}));
    for (std::size_t i = 0; i < vertex_count(s); ++i) {
        const auto v = vertex(s, i);
        // A missing normal becomes straight up (0, 1, 0) and a missing uv becomes (0, 0), so the
        // vertex layout stays the same for every part.
        EXPECT_EQ((std::array<float, 5>{v[3], v[4], v[5], v[6], v[7]}), (std::array<float, 5>{0, 1, 0, 0, 0}));
        EXPECT_EQ((std::array<float, 8>{v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]}),
                  (std::array<float, 8>{0, 0, 0, 0, 1, 0, 0, 0}));
    }
}

// An influence counts when its weight is above zero. Its bone goes through the part's table, if
// there is one, then through the palette, and the weights left are scaled to add up to 1.
TEST(Malha, InfluencesAreFilteredRemappedAndNormalised) {
    struct Case {
        std::array<std::uint16_t, 4> bones;
        std::array<float, 4> weights;
        // Null means the part's bone numbers are already skeleton bones.
        const std::vector<std::uint16_t>* table;
        std::vector<std::pair<std::uint16_t, float>> want;   // bone and weight per slot
    };
    const std::vector<std::uint16_t> table{5, 6, 7};
    // First row: 0.5 and 0.25 add up to 0.75, giving 2/3 and 1/3; the unused slots stay at palette
    // position 0, which is bone 3. Last row: bones 1 and 2 map to 6 and 7, bone 4 has no table
    // entry and becomes bone 0, and the weights are divided by 4. The weightless fourth slot reads
    // 6, the first palette entry, and not 5, the mapping of its bone 0.
    for (const auto& c : std::vector<Case>{
             {{3, 7, 9, 11}, {0.5f, 0, 0.25f, 0}, nullptr, {{3, 2 / 3.f}, {9, 1 / 3.f}, {3, 0}, {3, 0}}},
             {{3, 7, 9, 11}, {0, -1, 0, 0}, nullptr, {{0, 1}, {0, 0}, {0, 0}, {0, 0}}},   // no weight: bone 0
             {{1, 4, 2, 0}, {1, 1, 2, 0}, &table, {{6, 0.25f}, {0, 0.25f}, {7, 0.5f}, {6, 0}}},   // 4 is beyond
         }) {
        auto part = triangles(1);
        skin(part, [&](std::size_t) { return std::pair{c.bones, c.weights}; });
        SkinnedModel m;
        chara::build_skinned_mesh(m, part, {c.table}, std::nullopt);
        ASSERT_EQ(m.sub_meshes.size(), 1u);
        const auto got = slots_of(m.sub_meshes[0], 0);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(got[k].first, c.want[k].first) << k;
            EXPECT_NEAR(got[k].second, c.want[k].second, 1e-6f) << k;
        }
    }
}

TEST(Malha, MaterialsAreBuiltFromThePartAndShared) {
    struct Case {
        tvx::Vec3 color;
        bool alpha, blend;
        std::array<std::uint16_t, 3> want_color;
        bool want_blend;
    };
    // Colours are kept as thousandths in 16-bit integers, limited to 0..4: 5 becomes 4000, -1
    // becomes 0 and 0.25 becomes 250. Blend needs alpha as well, so the first row, with blend
    // alone, ends up without it.
    for (const auto& c : std::vector<Case>{{{5, -1, 0.25f}, false, true, {4000, 0, 250}, false},
                                           {{1, 1, 1}, true, true, {1000, 1000, 1000}, true},
                                           {{1, 1, 1}, true, false, {1000, 1000, 1000}, false}}) {
        tvx::ModelPart p = triangles(1);
        p.color = c.color;
        p.alpha = c.alpha;
        p.blend = c.blend;
        p.tex = "t.q8i";
        p.cull = 2;
        SkinnedModel m;
        chara::build_skinned_mesh(m, p, {}, std::nullopt);
        chara::build_skinned_mesh(m, p, {}, std::nullopt);   // an equal material is shared
        p.indices.clear();
        p.cull = 3;
        chara::build_skinned_mesh(m, p, {}, std::nullopt);   // no triangle, still a material
        // Three calls leave two materials: the first two parts match in all fields, the third
        // differs in cull.
        ASSERT_EQ(m.materials.size(), 2u);
        EXPECT_EQ(m.materials[0].color, c.want_color);
        EXPECT_EQ(m.materials[0].blend, c.want_blend);
        EXPECT_EQ(m.materials[0].alpha, c.alpha);
        EXPECT_EQ(m.materials[0].tex, "t.q8i");
        EXPECT_FALSE(m.materials[0].lux);
        EXPECT_EQ(m.materials[1].cull, 3);
        // The part without triangles adds no sub-mesh. Sharing a material does not join the
        // sub-meshes of two calls, so there are two and both point at material 0.
        ASSERT_EQ(m.sub_meshes.size(), 2u);
        EXPECT_EQ(m.sub_meshes[1].material, 0u);
    }
}

TEST(Malha, BadIndicesAreDroppedAndSharedVerticesEmittedOnce) {
    tvx::ModelPart p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    p.indices = {0, 1, 2, 2, 1, 3, 0, 1, 4, 3, 2};   // a quad, a triangle past the end, a stray pair
    SkinnedModel m;
    chara::build_skinned_mesh(m, p, {}, std::nullopt);
    ASSERT_EQ(m.sub_meshes.size(), 1u);
    // The third triangle names vertex 4, which does not exist, and is dropped whole although 0 and
    // 1 are valid; the last two indices form no triangle. Vertices 1 and 2, used by both triangles
    // that remain, appear once each.
    EXPECT_EQ(vertex_count(m.sub_meshes[0]), 4u);
    EXPECT_EQ(m.sub_meshes[0].indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3}));
}

// Gear follows its bone rigidly: positions and normals go through the placement.
TEST(Malha, RigidAttachmentPlacesPositionsAndNormals) {
    tvx::ModelPart p = triangles(1);
    skin(p, [](std::size_t) { return std::pair{std::array<std::uint16_t, 4>{9, 9, 9, 9}, std::array<float, 4>{1, 1, 1, 1}}; });
    // One unit normal, one of zero length and one of length 2. The placement also scales by 2, so
    // normals have to be normalised after it, and the zero one must be left alone because it has
    // no direction to normalise.
    p.normals = std::vector<tvx::Vec3>{{0, 0, 1}, {0, 0, 0}, {0, 0, 2}};
    const glm::mat4 place = glm::translate(glm::mat4(1), glm::vec3(0, 1.75f, 0)) *
                            glm::rotate(glm::mat4(1), std::numbers::pi_v<float> / 2, glm::vec3(0, 1, 0)) *
                            glm::scale(glm::mat4(1), glm::vec3(2));
    SkinnedModel m;
    chara::build_skinned_mesh(m, p, {}, chara::RigidAttach{4, place});
    ASSERT_EQ(m.sub_meshes.size(), 1u);
    const auto& s = m.sub_meshes[0];
    EXPECT_EQ(s.palette, (std::vector<std::uint16_t>{4}));   // the part's own skin is ignored
    const auto v1 = vertex(s, 1);   // source (1, 0, 0): doubled and turned to -z, raised
    EXPECT_NEAR(v1[0], 0, 1e-5f);
    EXPECT_NEAR(v1[1], 1.75f, 1e-5f);
    EXPECT_NEAR(v1[2], -2, 1e-5f);
    EXPECT_EQ((std::array<float, 3>{v1[3], v1[4], v1[5]}), (std::array<float, 3>{0, 0, 0}));   // zero stays zero
    for (std::size_t i : {0u, 2u}) {
        const auto v = vertex(s, i);
        EXPECT_NEAR(v[3], 1, 1e-5f);   // +z turned to +x, unit length again
        EXPECT_NEAR(v[5], 0, 1e-5f);
        EXPECT_EQ(v[12], 1.0f);
    }
}

// ---- Team textures --------------------------------------------------------------------------

TEST(Texturas, TeamSuffixRewritesTheName) {
    using V = std::vector<std::string>;
    struct Case {
        std::string name, suffix;
        V want;
    };
    // The text between the last underscore and ".q8i" is replaced, whatever it says: a_b_c gives
    // a_b_blue. The rewritten name comes first and the original stays last as the fallback. There
    // is a single candidate when nothing can be rewritten (another extension, no underscore in the
    // file name, an empty suffix) or when the result would be the same name.
    for (const auto& c : std::vector<Case>{
             {"Tex/A_blue.Q8I", "red", {"Tex/A_red.q8i", "Tex/A_blue.Q8I"}},
             {"Tex/A_red.q8i", "red", {"Tex/A_red.q8i"}},
             {"Tex/A_RED.q8i", "red", {"Tex/A_RED.q8i"}},   // the same name but for ASCII case
             {"A_b/c.q8i", "red", {"A_b/c.q8i"}},           // a slash after the last underscore
             {"chr/body_red.q8i", "blue", {"chr/body_blue.q8i", "chr/body_red.q8i"}},
             {"chr/a_b_c.q8i", "blue", {"chr/a_b_blue.q8i", "chr/a_b_c.q8i"}},
             {"chr/body_red.png", "blue", {"chr/body_red.png"}},
             {"chr/body.q8i", "blue", {"chr/body.q8i"}},
             {"chr/body_red.q8i", "", {"chr/body_red.q8i"}},
         })
        EXPECT_EQ(chara::texture_candidates(c.name, c.suffix), c.want) << c.name << " " << c.suffix;
}

// ---- Catalogue: file choice, plans, armour --------------------------------------------------

TEST(Catalogo, PartFileByVariantGenderAndView) {
    struct Case {
        const char* entry;
        const char* view;
        const char* variant;
        bool female;
        std::optional<std::string> want;
    };
    // "redF" has no view "1", so a female character asking for it gets that object's "0" and never
    // reaches "red".
    const char* both = R"({"files":{"redF":{"0":"f0"},"red":{"1":"r1","0":"r0"}}})";
    // Choosing the variant and choosing the view are separate steps. A variant that is not an
    // object, like the 5, is passed over for the next one. Once an object is chosen the search
    // stays inside it: in the row with 7 and "x", neither "1" nor "0" gives a string, so there is
    // no file, even though blue has one.
    for (const auto& c : std::vector<Case>{
             {both, "1", "red", true, "f0"},   // only the first object found is searched
             {both, "1", "red", false, "r1"},
             {both, "0", "red", false, "r0"},
             {both, "0", "blue", false, "r0"},   // no blue: red
             {R"({"files":{"blue":{"1":"b1"}}})", "1", "red", false, "b1"},
             {R"({"files":{"red":5,"blue":{"0":"b0"}}})", "1", "red", false, "b0"},
             {R"({"files":{"red":{"1":7,"2":"x"}},"blue":{"1":"b1"}})", "1", "red", false, std::nullopt},
             {R"({"files":[]})", "1", "red", false, std::nullopt},
             {R"({"id":1})", "1", "red", false, std::nullopt},
         }) {
        const lib::Json e = json(c.entry);
        EXPECT_EQ(chara::part_file(&e, c.view, c.variant, c.female), c.want) << c.entry << " " << c.view;
    }
    // The entry is a pointer so that a part the catalogue lacks can be passed straight in.
    EXPECT_EQ(chara::part_file(nullptr, "1", "red", false), std::nullopt);
}

// A small catalogue with deliberate irregularities: a part id written as a string, a head that is
// a number, a list where the parts object belongs, a negative character id, a null part, a
// "protect" in words and a transform that is one number short. The tests below lean on these, so
// changing a value here changes several expected results.
constexpr std::string_view kCatalogue = R"({
 "charas": [
  {"id": 1, "mask": "m", "parts": {"Upper": 11, "Lower": 12, "Glove": 13, "Head": 21, "Facegear": 23},
   "heads": {"0": "h0", "1": "h1", "2": 5}},
  {"id": 2, "female": true, "parts": {"Upper": "11", "Lower": 12}, "heads": {"0": "hf"}},
  {"id": 3, "parts": [11, 12]},
  {"id": 4, "parts": {"Skin": 31, "Upper": 11, "Lower": 12}, "heads": {"0": "h0"}},
  {"id": -5, "parts": {"Upper": 11}}
 ],
 "parts": {
  "11": {"id": 11, "files": {"red": {"0": "u_arms", "1": "u_red"}, "blue": {"1": "u_blue"}, "redF": {"1": "u_redF"}},
         "headgearShow": {"blue": false}, "headType": {"blue": 4}, "pen": 2},
  "12": {"id": 12, "files": {"red": {"1": "l_red"}}, "pen": 1.5},
  "13": {"id": 13, "files": {"blue": {"1": "g_blue"}}},
  "21": {"id": 21, "files": {"red": {"1": "helm"}}, "headType": {"red": 1, "blue": 2}, "facegearShow": {"blue": false},
         "transform": {"red": {"m": [0.5, 0.25, 2, 2]}, "blue": {"m": [1, 1, 1]}}, "protect": 20, "protTime": 1.5, "pen": 0.25},
  "22": {"id": 22, "files": {"red": {"1": "beret"}}, "headType": {"red": 2}, "protect": 5, "protTime": 0.5},
  "23": {"id": 23, "files": {"red": {"1": "goggles"}}, "headType": {"red": 0}, "protect": 4, "protTime": 0.25, "pen": 1},
  "24": {"id": 24, "files": {"red": {"1": "fullface"}}, "headType": {"red": 3}, "protect": "muito", "facegearShow": {"red": false}},
  "31": {"id": 31, "files": {"red": {"1": "skin"}}, "skinHead": 2, "pen": 3},
  "40": null
 }
})";

TEST(Catalogo, PlansChooseFilesHeadsAndGear) {
    const lib::Json cat = json(kCatalogue);
    using V = std::vector<std::string>;
    // Overrides are JSON text keyed by slot. A value is a part id, as a number or a string, with
    // an optional ":red" or ":blue" that forces the team for that part alone; 0 empties the slot.
    struct Case {
        const char* what;
        std::uint64_t id;
        bool blue;
        const char* view;
        const char* overrides;
        V files, gear;
        std::uint64_t head_type;
    };
    // Head types pick the head model. Helmet 21 is type 1 for red, so h1. The beret is type 2, but
    // "2" holds a number, so the choice falls back to h0. Types 3 and 4 give no head model. A skin
    // stands in for the vest and trousers and brings its own head type through skinHead; removing
    // it with 0 brings both back.
    for (const auto& c : std::vector<Case>{
             {"red default", 1, false, "1", "null", {"u_red", "l_red", "g_blue", "h1"}, {"Head", "Facegear"}, 1},
             {"first person", 1, false, "0", "null", {"u_arms", "g_blue"}, {}, 1},
             // Blue: the helmet hides the face gear, then the blue vest hides the helmet and
             // shows the face gear again with its own head type 4: no head model.
             {"blue", 1, true, "1", "null", {"u_blue", "l_red", "g_blue"}, {"Facegear"}, 4},
             {"vest forced blue", 1, false, "1", R"({"Upper":"11:blue"})", {"u_blue", "l_red", "g_blue"}, {"Facegear"}, 4},
             {"unknown team", 1, false, "1", R"({"Upper":"11:green"})", {"u_red", "l_red", "g_blue", "h1"}, {"Head", "Facegear"}, 1},
             {"beret over helmet", 1, false, "1", R"({"Beret":22})", {"u_red", "l_red", "g_blue", "h0"}, {"Beret", "Facegear"}, 2},
             {"full-face helmet", 1, false, "1", R"({"Head":"24"})", {"u_red", "l_red", "g_blue"}, {"Head"}, 3},
             // A null entry is no part; a null override value is passed over.
             {"null part", 1, false, "1", R"({"Head":40,"Facegear":null})", {"u_red", "l_red", "g_blue", "h0"}, {"Facegear"}, 0},
             {"skin", 4, false, "1", "null", {"skin", "h0"}, {}, 2},
             {"skin first person", 4, false, "0", "null", {"skin"}, {}, 2},
             {"skin removed", 4, false, "1", R"({"Skin":0})", {"u_red", "l_red", "h0"}, {}, 0},
             {"female", 2, false, "1", "null", {"u_redF", "l_red", "hf"}, {}, 0},
             {"female blue", 2, true, "1", "[1]", {"u_blue", "l_red"}, {}, 4},
         }) {
        // The view "0" plans keep the vest or skin and the gloves, and drop trousers, head model
        // and gear. The gloves have no "0" file, so their "1" is used, and as they exist in blue
        // alone a red character wears that too.
        auto plan = chara::plan_character(cat, c.id, c.blue, c.view, json(c.overrides));
        ASSERT_TRUE(plan) << c.what << ": " << plan.error();
        EXPECT_EQ(plan->files, c.files) << c.what;
        V gear;
        for (const auto& g : plan->gear) gear.push_back(g.slot);
        EXPECT_EQ(gear, c.gear) << c.what;
        EXPECT_EQ(plan->head_type, c.head_type) << c.what;
        // The plan's team follows the blue flag, not a team forced on a part: with the vest forced
        // to blue it still reads "red".
        EXPECT_EQ(plan->team, c.blue ? "blue" : "red") << c.what;
    }
}

TEST(Catalogo, GearPlacementAndBones) {
    const lib::Json cat = json(kCatalogue);
    auto red = chara::plan_character(cat, 1, false, "1", nullptr);
    ASSERT_TRUE(red && red->gear.size() == 2);
    EXPECT_EQ(red->gear[0].bone, "Bone_HeadGearAttach");
    EXPECT_EQ(red->gear[0].file, "helm");
    EXPECT_EQ(red->gear[1].bone, "Bone_FaceGearAttach");
    // The four numbers of "m" are an offset x, y, z and one scale for all axes. The offset is
    // applied after the scale, so it is not doubled.
    const glm::mat4 want = glm::scale(glm::translate(glm::mat4(1), glm::vec3(0.5f, 0.25f, 2)), glm::vec3(2));
    EXPECT_EQ(red->gear[0].placement, want);
    EXPECT_EQ(red->gear[1].placement, glm::mat4(1));   // no transform
    // Three numbers are no placement.
    auto blue_helmet = chara::plan_character(cat, 1, false, "1", json(R"({"Head":"21:blue","Upper":11})"));
    ASSERT_TRUE(blue_helmet);
    ASSERT_FALSE(blue_helmet->gear.empty());
    EXPECT_EQ(blue_helmet->gear[0].placement, glm::mat4(1));
}

TEST(Catalogo, CharactersThatCannotBePlanned) {
    const lib::Json cat = json(kCatalogue);
    struct Case {
        lib::Json catalogue;
        std::uint64_t id;
        std::string error;
    };
    // Character 3 does exist, but its parts are a list and it has no heads, so no file is left to
    // load and it gets an error of its own. A catalogue without a character list, or with
    // something else in its place, reads as one where nobody exists.
    for (const auto& c : std::vector<Case>{{cat, 99, "personagem 99 nao existe"},
                                           {cat, 3, "personagem sem pecas"},   // parts not an object, no heads
                                           {json("{}"), 1, "personagem 1 nao existe"},
                                           {json(R"({"charas":{"id":1}})"), 1, "personagem 1 nao existe"}}) {
        auto plan = chara::plan_character(c.catalogue, c.id, false, "1", nullptr);
        ASSERT_FALSE(plan) << c.id;
        EXPECT_EQ(plan.error(), c.error);
    }
    // A negative id matches no requested number.
    EXPECT_FALSE(chara::plan_character(cat, std::uint64_t(-5), false, "1", nullptr));
}

TEST(Armadura, SumsOverHeadPiecesAndTheWholeOutfit) {
    const lib::Json cat = json(kCatalogue);
    struct Case {
        const char* what;
        std::uint64_t id;
        const char* overrides;
        chara::ArmourStats want;
    };
    // First row: protect is 20 + 4 and its time 1.5 + 0.25, from helmet and goggles, while pen
    // also counts the clothes: 2 + 1.5 + 0.25 + 1 = 4.75. In the third row the skin does not push
    // out the clothes it covers: 3 + 2 + 1.5 = 6.5. A "protect" that is not a number adds 0, yet
    // its piece is still a helmet. A beret counts as a helmet, face gear does not, and an unknown
    // character is summed from the overrides alone.
    for (const auto& c : std::vector<Case>{
             {"helmet and goggles", 1, "null", {24, 1.75f, 4.75f, true}},
             {"forced team counts the same", 1, R"({"Head":"21:red"})", {24, 1.75f, 4.75f, true}},
             {"no head pieces", 4, "null", {0, 0, 6.5f, false}},
             {"unknown character, two pieces", 99, R"({"Head":24,"Upper":11})", {0, 0, 2, true}},
             {"face gear alone", 99, R"({"Facegear":"23"})", {4, 0.25f, 1, false}},
             {"beret", 99, R"({"Beret":22})", {5, 0.5f, 0, true}},
             {"null part is no helmet", 1, R"({"Head":40})", {4, 0.25f, 4.5f, false}},
             {"overrides not an object", 1, "[]", {24, 1.75f, 4.75f, true}},
         }) {
        const auto s = chara::spawn_stats(cat, c.id, json(c.overrides));
        EXPECT_FLOAT_EQ(s.protect, c.want.protect) << c.what;
        EXPECT_FLOAT_EQ(s.prot_time, c.want.prot_time) << c.what;
        EXPECT_FLOAT_EQ(s.pen, c.want.pen) << c.what;
        EXPECT_EQ(s.helmet, c.want.helmet) << c.what;
    }
}

// ---- Through the local service, with the pack's characters ----------------------------------

// The bones the hit capsules are placed on, as the skeletons spell them once sanitised.
const char* const kHitBones[] = {"Head",      "Bone_HeadGearAttach", "Pelvis",      "Spine3",     "Neck",
                                 "L_Clavicle", "L_UpperArm",         "L_Forearm",   "L_Hand",     "L_Middle1",
                                 "R_Clavicle", "R_UpperArm",         "R_Forearm",   "R_Hand",     "R_Middle1",
                                 "L_Thigh",    "L_Calf",             "L_Foot",      "L_Toe",      "R_Thigh",
                                 "R_Calf",     "R_Foot",             "R_Toe"};

// Gives each test its own local service, a client of it and the pack's catalogue. The service is
// declared before the client, so it is created first and destroyed last, and the client never
// outlives it.
class Servico : public ::testing::Test {
protected:
    void SetUp() override {
        client.emplace(local.cliente());
        auto cat = chara::fetch_catalogue(*client);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use client and
        // catalogue without checking them again.
        ASSERT_TRUE(cat) << cat.error();
        catalogue = std::move(*cat);
    }

    // Assembles a character from the fixture's catalogue. View "1" is the whole body and "0" the
    // first-person arms; the null default for overrides means none.
    std::expected<chara::CharacterModel, std::string> build(std::uint64_t id, bool blue, const char* view = "1",
                                                            const lib::Json& overrides = nullptr) {
        return chara::build_character(*client, catalogue, id, blue, 512, view, overrides);
    }
    // Requests whose target names this texture, with their status.
    std::vector<int> texture_requests(std::string_view name) const {
        std::vector<int> out;
        // The name is form-encoded to look the way it does in the request target. The "&" that
        // closes the search keeps a name from matching a longer one that begins with it, and
        // relies on another parameter following the path. An empty result means the texture was
        // never asked for.
        const std::string wanted = content::form_encode(name);
        for (const auto& p : local.servico->pedidos())
            if (p.alvo.starts_with("/a/tex/") && p.alvo.find("path=" + wanted + "&") != std::string::npos)
                out.push_back(p.status);
        return out;
    }

    teste::ServicoTeste local{"chara"};
    std::optional<content::ContentClient> client;
    lib::Json catalogue;
};

// Materials that share a texture count once and those without one are left out, so tests compare
// what is worn and not how the meshes were cut.
std::set<std::string> texture_names(const SkinnedModel& m) {
    std::set<std::string> out;
    for (const auto& mat : m.materials)
        if (mat.tex) out.insert(*mat.tex);
    return out;
}

// Checks that all the numbers linking the pieces stay in range: material and vertex indices within
// their lists, palette bones within the skeleton and the palette within the renderer-side limit
// kMaxPalette. Each material must also name a texture that was really loaded.
void expect_well_formed(const SkinnedModel& m) {
    for (const auto& s : m.sub_meshes) {
        EXPECT_LE(s.palette.size(), chara::kMaxPalette);
        EXPECT_LT(s.material, m.materials.size());
        for (auto b : s.palette) EXPECT_LT(b, m.skeleton.bone_count());
        for (auto i : s.indices) EXPECT_LT(i, vertex_count(s));
    }
    for (const auto& mat : m.materials) EXPECT_TRUE(mat.tex && m.textures.contains(*mat.tex)) << mat.tex.value_or("-");
}

TEST_F(Servico, DefaultRedCharacterEndToEnd) {
    auto m = build(601001, false);
    ASSERT_TRUE(m) << m.error();
    expect_well_formed(*m);
    for (const char* bone : kHitBones) EXPECT_TRUE(m->skeleton.find(bone)) << bone;
    // The head model's jaw is the one bone the body lacks, hung from the head by name.
    EXPECT_EQ(m->skeleton.bone_count(), 28u);
    ASSERT_TRUE(m->skeleton.find("Jaw"));
    EXPECT_EQ(m->skeleton.parents[*m->skeleton.find("Jaw")], static_cast<std::int32_t>(*m->skeleton.find("Head")));
    EXPECT_EQ(std::count(m->skeleton.lower_body.begin(), m->skeleton.lower_body.end(), true), 10);
    // Vest, trousers, boots, gloves, the short-haired head under the helmet, helmet, goggles;
    // the team band is left out and the vest keeps its red texture.
    EXPECT_EQ(texture_names(*m),
              (std::set<std::string>{"Chara/SWAT_Male/SWAT_Upper_red.q8i", "Chara/SWAT_Male/SWAT_Lower_red.q8i",
                                     "Chara/Common/Boots.q8i", "Chara/Common/Glove.q8i",
                                     "Chara/Heads/Head_M01_Short.q8i", "Chara/Gear/Helmet_01.q8i",
                                     "Chara/Gear/Goggles_01.q8i"}));
    const auto& right = m->attach_points.at("WeaponPointDummyRight");
    // The model spells the bone with a space; find accepts that as well as the underscored form
    // used in kHitBones.
    EXPECT_EQ(right.bone, *m->skeleton.find("R Hand"));
    // Column 3 of the offset is its translation, so the point lies 0.06 along the hand bone's x.
    EXPECT_NEAR(right.offset[3].x, 0.06f, 1e-6f);
    EXPECT_EQ(m->attach_points.at("WeaponPointDummyLeft").bone, *m->skeleton.find("L Hand"));
    // Textures come sized; the head's "_red" rewrite does not exist and falls back.
    EXPECT_EQ(m->textures.at("Chara/SWAT_Male/SWAT_Upper_red.q8i").width, 64u);
    // The head's texture is Head_M01_Short, and the rewrite replaces "Short" with "red". Both
    // requests for that name are refused, and the original name is then served at the first
    // request.
    EXPECT_EQ(texture_requests("Chara/Heads/Head_M01_red.q8i"), (std::vector<int>{404, 404}));
    EXPECT_EQ(texture_requests("Chara/Heads/Head_M01_Short.q8i"), (std::vector<int>{200}));
}

// The helmet sits on its attach bone in the bind pose: its vertices lie around the top of
// the head, 1.76 m up the model's z (bone 1.75 m, placement 0.01 m along the bone's up).
TEST_F(Servico, GearHangsOnItsAttachBone) {
    auto m = build(601001, false);
    ASSERT_TRUE(m) << m.error();
    const auto helmet = std::find_if(m->materials.begin(), m->materials.end(),
                                     [](const auto& mat) { return mat.tex == "Chara/Gear/Helmet_01.q8i"; });
    ASSERT_NE(helmet, m->materials.end());
    // Sub-meshes refer to materials by index, so the helmet's triangles are found through the
    // position of its material in the list.
    const auto material = static_cast<std::uint32_t>(helmet - m->materials.begin());
    const std::uint32_t bone = *m->skeleton.find("Bone_HeadGearAttach");
    // The starting bounds are crossed on purpose: if no helmet vertex were found, hi - lo would be
    // hugely negative and the checks below would fail.
    float lo = 1e9f, hi = -1e9f;
    for (const auto& s : m->sub_meshes) {
        if (s.material != material) continue;
        // A single palette entry shows the helmet is rigid: all of its vertices follow the attach
        // bone and none blends with the head.
        EXPECT_EQ(s.palette, (std::vector<std::uint16_t>{static_cast<std::uint16_t>(bone)}));
        for (std::size_t i = 0; i < vertex_count(s); ++i) {
            lo = std::min(lo, vertex(s, i)[2]);
            hi = std::max(hi, vertex(s, i)[2]);
        }
    }
    // Bone height plus placement gives 1.76; the remaining -0.03 belongs to the helmet's own
    // vertices, whose middle lies that far below its origin.
    EXPECT_NEAR((lo + hi) / 2, 1.75f + 0.01f - 0.03f, 1e-4f);
    EXPECT_NEAR(hi - lo, 0.16f, 1e-4f);
}

TEST_F(Servico, BlueCharacterGetsBlueTexturesAndItsBeret) {
    auto m = build(602002, true);
    ASSERT_TRUE(m) << m.error();
    expect_well_formed(*m);
    const auto names = texture_names(*m);
    EXPECT_TRUE(names.contains("Chara/SWAT_Male/SWAT_Upper_blue.q8i"));
    EXPECT_TRUE(names.contains("Chara/SWAT_Male/SWAT_Lower_blue.q8i"));
    EXPECT_TRUE(names.contains("Chara/Gear/Beret_01.q8i"));
    EXPECT_TRUE(names.contains("Chara/Heads/Head_M01.q8i"));   // the beret's head type 0
    EXPECT_FALSE(names.contains("Chara/Gear/Helmet_01.q8i"));
    // The red name the model gives is never asked for: the blue one exists.
    EXPECT_TRUE(texture_requests("Chara/SWAT_Male/SWAT_Upper_red.q8i").empty());
    // One answered request for the blue name is also proof that the texture was not fetched again
    // for another material.
    EXPECT_EQ(texture_requests("Chara/SWAT_Male/SWAT_Upper_blue.q8i"), (std::vector<int>{200}));
}

TEST_F(Servico, FemaleCharacterUsesHerOwnModels) {
    auto m = build(601005, false);
    ASSERT_TRUE(m) << m.error();
    expect_well_formed(*m);
    const auto names = texture_names(*m);
    EXPECT_TRUE(names.contains("Chara/SWAT_Female/SWAT_F_Upper_red.q8i"));
    EXPECT_TRUE(names.contains("Chara/Heads/Head_F01.q8i"));   // her only head, whatever the type
    EXPECT_FALSE(names.contains("Chara/SWAT_Male/SWAT_Upper_red.q8i"));
    // Her skeleton is 6% smaller: the head sits 1.58 x 0.94 m up (model z).
    const auto head = *m->skeleton.find("Head");
    // The skeleton stores inverse bind matrices. Inverting one gives the bone's place in the
    // model, with the position in column 3; here z is about 1.485.
    EXPECT_NEAR(glm::inverse(m->skeleton.inverse_bind[head])[3].z, 1.58f * 0.94f, 1e-4f);
}

TEST_F(Servico, FirstPersonArmsAndAnOverriddenSkin) {
    auto arms = build(601001, false, "0");
    ASSERT_TRUE(arms) << arms.error();
    expect_well_formed(*arms);
    // The arms model still carries bones that it does not show, the neck among them.
    EXPECT_TRUE(arms->skeleton.find("Neck"));
    EXPECT_TRUE(arms->attach_points.contains("WeaponPointDummyRight"));
    // Trousers, boots, head, helmet and goggles are all absent in first person.
    EXPECT_EQ(texture_names(*arms),
              (std::set<std::string>{"Chara/SWAT_Male/SWAT_Upper_red.q8i", "Chara/Common/Glove.q8i"}));
    // A ghillie skin replaces the body; as arms it has no weapon point, which is what makes
    // the arms loader try again without it.
    auto ghillie = build(601001, false, "0", json(R"({"Skin":30001})"));
    ASSERT_TRUE(ghillie) << ghillie.error();
    EXPECT_EQ(texture_names(*ghillie), (std::set<std::string>{"Chara/Skins/Ghillie.q8i"}));
    EXPECT_FALSE(ghillie->attach_points.contains("WeaponPointDummyRight"));
}

TEST_F(Servico, MissingModelsFailTheBodyButNotTheGear) {
    // Works on a copy, so the fixture's catalogue keeps its real paths. The edits below build on
    // each other: the second build lacks both the helmet and the trousers.
    lib::Json cat = catalogue;
    // On a non-const value these brackets create a missing key instead of failing. A wrong part id
    // would leave the real helmet in place, which the texture check after the build would show.
    cat["parts"]["20001"]["files"]["red"]["1"] = "Chara/Gear/nao_existe.q8s";
    auto no_helmet = chara::build_character(*client, cat, 601001, false, 512, "1", nullptr);
    ASSERT_TRUE(no_helmet) << no_helmet.error();
    EXPECT_FALSE(texture_names(*no_helmet).contains("Chara/Gear/Helmet_01.q8i"));
    EXPECT_TRUE(texture_names(*no_helmet).contains("Chara/Gear/Goggles_01.q8i"));

    cat["parts"]["10002"]["files"]["red"]["1"] = "Chara/nao_existe.q8s";
    auto no_legs = chara::build_character(*client, cat, 601001, false, 512, "1", nullptr);
    ASSERT_FALSE(no_legs);
    // The service's 404 has to survive into the message, so that a missing body file can be told
    // from other failures.
    EXPECT_NE(no_legs.error().find("404"), std::string::npos) << no_legs.error();
}

TEST_F(Servico, CatalogueThatCannotBeHadIsAnError) {
    servico::Regra missing;
    missing.caminho = "/static/game/charas.json";
    missing.status = 404;
    // The rule goes in after SetUp has fetched the catalogue normally, so it affects the requests
    // made from here on. The fixture's client already has its answer, hence a new client under
    // another name.
    local.servico->regra(missing);
    auto fresh = local.cliente("sem_catalogo");
    auto cat = chara::fetch_catalogue(fresh);
    ASSERT_FALSE(cat);
    EXPECT_NE(cat.error().find("404"), std::string::npos) << cat.error();
}

TEST_F(Servico, SkinnedModelByPathKeepsEveryDrawnPart) {
    // Loads one model file directly, without a plan or a team. The team band that build_character
    // leaves out therefore stays, and no texture name is rewritten.
    auto m = chara::load_skinned_model(*client, pacote::CORPO_TRONCO);
    ASSERT_TRUE(m) << m.error();
    expect_well_formed(*m);
    // One bone fewer than the assembled character, whose head model adds the jaw.
    EXPECT_EQ(m->skeleton.bone_count(), 27u);
    EXPECT_EQ(m->skeleton.names[9], "L Clavicle");
    // Vest and team band, no collision box; names as the model gives them.
    EXPECT_EQ(texture_names(*m),
              (std::set<std::string>{pacote::TEXTURA_TRONCO, "Chara/Common/TeamBand_red.q8i"}));
    EXPECT_EQ(m->attach_points.size(), 2u);
    auto missing = chara::load_skinned_model(*client, "Chara/nao_existe.q8s");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("404"), std::string::npos);
}

// ---- Upload and draw, on Mesa in both kinds of context ---------------------------------------

class DesenhoDePersonagem : public ::testing::TestWithParam<plat::TipoContexto> {
protected:
    static constexpr std::uint32_t W = 320, H = 240;
    // Each test gets a new context and renderer, so model indices start from 0 again. ctx owns the
    // renderer, and r() may be used only once this has succeeded.
    void SetUp() override {
        auto c = teste::ContextoGl::criar(GetParam(), W, H);
        ASSERT_TRUE(c) << c.error();
        ctx = std::move(*c);
    }
    gfx::Renderer& r() { return *ctx->r; }
    // Facing the character's front from 2.5 m at chest height; the bind pose under the
    // body's root matrix (or the model's own axes with `root` the identity).
    teste::Cor draw(std::uint32_t model, std::uint32_t x, std::uint32_t y, const glm::mat4& root = teste::raiz_corpo()) {
        const glm::vec3 eye(0, 1.25f, -2.5f);
        const glm::mat4 view = glm::lookAt(eye, glm::vec3(0, 1.25f, 0), glm::vec3(0, 1, 0));
        // The cast matters: in whole numbers 320 / 240 would be 1, and the picture would come out
        // stretched instead of 4:3.
        const glm::mat4 projection = glm::perspective(glm::radians(60.0f), float(W) / H, 0.1f, 100.0f);
        // All 28 bones get the same matrix, so the body moves as one piece and keeps its bind
        // pose. 28 is the bone count of an assembled character; a model with more bones would need
        // a longer list here.
        const gfx::SkinnedInstance instance{model, std::vector<glm::mat4>(28, root), 28};
        r().draw_world(W, H, eye, view, projection, std::span(&instance, 1));
        // The pixel is read after the draw, from this frame; draw_calls then also belongs to this
        // frame, and the tests read it right after.
        return teste::pixel(ctx->ler(), x, y);
    }
    std::unique_ptr<teste::ContextoGl> ctx;
};

// The pack's red and blue defaults, assembled once per process through the local service.
const std::pair<SkinnedModel, SkinnedModel>& defaults() {
    // Kept for the life of the process, so both kinds of context draw the same two models and the
    // service runs once. It ends with this function, which is fine because the models hold their
    // vertices and textures themselves.
    static std::optional<std::pair<SkinnedModel, SkinnedModel>> built;
    if (built) return *built;
    const teste::ServicoTeste local("chara_gl");
    auto client = local.cliente();
    auto cat = chara::fetch_catalogue(client);
    // When the catalogue failed, its error is carried into both results, so the single check below
    // covers fetching and building alike.
    auto red = cat ? chara::build_character(client, *cat, 601001, false, 512, "1", nullptr)
                   : std::unexpected(cat.error());
    auto blue = cat ? chara::build_character(client, *cat, 602002, true, 512, "1", nullptr)
                    : std::unexpected(cat.error());
    if (!red || !blue) {
        ADD_FAILURE() << (red ? blue.error() : red.error());
        // The function returns a reference and there is no model to refer to, so the whole test
        // program stops here, after the reason has been recorded.
        std::abort();
    }
    built.emplace(std::move(*red), std::move(*blue));
    return *built;
}

TEST_P(DesenhoDePersonagem, TeamsShowInTheirColours) {
    const auto& [red, blue] = defaults();
    EXPECT_EQ(r().upload_skinned_model(red), 0u);
    EXPECT_EQ(r().upload_skinned_model(blue), 1u);
    EXPECT_EQ(r().skinned_models[0].sub_meshes.size(), red.sub_meshes.size());
    // The two counts simply add up: textures are uploaded per model, and a name worn by both
    // characters is not shared between them.
    EXPECT_EQ(r().skinned_textures.size(), red.textures.size() + blue.textures.size());

    const teste::Cor chest_red = draw(0, W / 2, H / 2);
    // One draw call for each sub-mesh, so the way the builder cuts a character directly sets its
    // cost.
    EXPECT_EQ(r().draw_calls, red.sub_meshes.size());
    // The colours are compared channel against channel with a margin of 60, not with exact values,
    // since lighting and cloth detail change the brightness.
    EXPECT_GT(chest_red.r, chest_red.b + 60) << chest_red.r << "," << chest_red.g << "," << chest_red.b;
    const teste::Cor chest_blue = draw(1, W / 2, H / 2);
    EXPECT_GT(chest_blue.b, chest_blue.r + 60) << chest_blue.r << "," << chest_blue.g << "," << chest_blue.b;
    // Beside the body only the clear colour shows.
    EXPECT_TRUE(teste::perto(draw(0, 8, H / 2), {115, 140, 166}, 1));
}

// Both defaults side by side, seen from the front and a little above, written as a photo
// for the eye; each follows its bone matrices to its place.
TEST_P(DesenhoDePersonagem, PhotoOfBothTeams) {
    const auto& [red, blue] = defaults();
    const std::uint32_t a = r().upload_skinned_model(red), b = r().upload_skinned_model(blue);
    const glm::vec3 eye(0.6f, 1.7f, -2.8f);
    const glm::mat4 view = glm::lookAt(eye, glm::vec3(0, 1.0f, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), float(W) / H, 0.1f, 100.0f);
    // Places a model by moving the root along x and repeating it for all 28 bones.
    auto placed = [](std::uint32_t model, float x) {
        return gfx::SkinnedInstance{model, std::vector<glm::mat4>(28, teste::raiz_corpo({x, 0, 0})), 28};
    };
    // The camera stands at negative z and looks towards positive z with y up, which puts +x on its
    // left. Hence 0.9 for red and -0.9 for blue.
    const std::vector<gfx::SkinnedInstance> both = {placed(a, 0.9f), placed(b, -0.9f)};
    r().draw_world(W, H, eye, view, projection, both);
    EXPECT_EQ(r().draw_calls, red.sub_meshes.size() + blue.sub_meshes.size());
    const auto img = ctx->ler();
    auto png = imagem::encode_png(img);
    ASSERT_TRUE(png) << png.error();
    // The context's name is part of the file name, so the two runs of this test do not overwrite
    // each other's photo.
    const fs::path file =
        fs::path(TARVIX_BUILD_DIR) / "fotos" / ("personagens_" + teste::nome_contexto(GetParam()) + ".png");
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(lib::write_file_atomic(file, *png));
    // Red stands on the viewer's left (+x), blue on the right.
    std::uint32_t reddish = 0, bluish = 0;
    for (std::uint32_t x = 0; x < W; ++x) {
        const teste::Cor c = teste::pixel(img, x, H / 2);
        // The comparison adds 0 or 1, so a red pixel counts only in the left half and, below, a
        // blue one only in the right. Swapped characters would leave both counters near zero.
        if (c.r > c.b + 60) reddish += x < W / 2;
        if (c.b > c.r + 60) bluish += x >= W / 2;
    }
    EXPECT_GT(reddish, 3u);
    EXPECT_GT(bluish, 3u);
}

// A sub-mesh without indices uploads nothing; a material without texture draws white.
TEST_P(DesenhoDePersonagem, EmptySubMeshesAreSkippedAndUntexturedMaterialsWhite) {
    SkinnedModel m;
    tvx::ModelPart quad;
    // A wall 2 wide and 3 high, its normals turned towards the camera at z = -2.5. With the
    // identity as root it is upright, and the camera's aim at height 1.25 hits it in the middle of
    // the picture.
    quad.positions = {{-1, 0, 0}, {1, 0, 0}, {1, 3, 0}, {-1, 3, 0}};
    quad.indices = {0, 2, 1, 0, 3, 2};
    quad.normals = std::vector<tvx::Vec3>(4, {0, 0, -1});
    // The name has no entry in m.textures, so the upload finds no picture for it and has to fall
    // back to the white texture.
    quad.tex = "sem/textura.q8i";
    // The empty sub-mesh goes in first, so the upload has to step over it and still pair the real
    // one with its material.
    m.sub_meshes.push_back({});
    chara::build_skinned_mesh(m, quad, {}, std::nullopt);
    const std::uint32_t index = r().upload_skinned_model(m);
    ASSERT_EQ(r().skinned_models[index].sub_meshes.size(), 1u);
    EXPECT_EQ(r().skinned_models[index].materials[0].texture, r().white_texture);
    const teste::Cor c = draw(index, W / 2, H / 2, glm::mat4(1));
    EXPECT_EQ(r().draw_calls, 1u);
    // Guards the grey test that follows: a black pixel would also have equal channels.
    EXPECT_GT(c.r, 150);
    EXPECT_TRUE(teste::perto(c, {c.r, c.r, c.r}, 6));   // grey: white lit, no colour
}

// Runs each drawing test twice, once per kind of context, and puts the context's name in the
// test's name so a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(Contextos, DesenhoDePersonagem, ::testing::Values(plat::TipoContexto::Es20, plat::TipoContexto::Gl21),
                         [](const auto& info) { return teste::nome_contexto(info.param); });

}  // namespace
