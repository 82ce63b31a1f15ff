// The renderer: pure culling, sorting and layout helpers, then the real thing on Mesa under
// Xvfb in both an OpenGL ES 2.0 and an OpenGL 2.1 context, read back pixel by pixel.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <set>

#include <glm/common.hpp>
#include <glm/exponential.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "gl_teste.hpp"
#include "grafico/gfx.hpp"
#include "modelos/chara.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "rede/content.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;
using plat::TipoContexto;
using teste::Cor;
using teste::perto;
using teste::pixel;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- Camera and the shading formulas, as a player's eye sees the arena ----------------------

struct Camera {
    glm::vec3 eye;
    glm::mat4 view, projection;
};

// Yaw 0 faces -z; 60 degrees of vertical field of view.
Camera camera(glm::vec3 eye, float yaw, float pitch, float aspect) {
    const glm::vec3 forward(-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
    return {eye, glm::lookAt(eye, eye + forward, glm::vec3(0, 1, 0)),
            glm::perspective(glm::radians(60.0f), aspect, 0.1f, 1000.0f)};
}

glm::vec3 hemisphere_light(glm::vec3 n) {
    const float h = 0.5f * n.y + 0.5f;
    const glm::vec3 l = glm::mix(glm::vec3(0.080f, 0.080f, 0.102f), glm::vec3(1.0f), h) +
                        0.6f * std::max(glm::dot(n, glm::vec3(0.43f, 0.86f, 0.29f)), 0.0f);
    return glm::pow(l, glm::vec3(0.4545f));
}

glm::vec3 grade(glm::vec3 c) {
    const float g = glm::dot(c, glm::vec3(0.299f, 0.587f, 0.114f));
    const glm::vec3 s = glm::vec3(g) + 1.35f * (c - glm::vec3(g));
    return glm::clamp((s - 0.5f) * 1.08f + 0.5f, 0.0f, 1.0f);
}

Cor bytes(glm::vec3 c) {
    return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
            static_cast<int>(std::lround(c.b * 255))};
}

// A vertex-lit surface of one texture colour facing `normal`.
Cor vertex_lit(Cor tex, glm::vec3 normal) {
    return bytes(grade(glm::vec3(tex.r, tex.g, tex.b) / 255.0f * hemisphere_light(normal)));
}

imagem::RgbaImage solid(Cor c, std::uint32_t w = 4, std::uint32_t h = 4) {
    imagem::RgbaImage img;
    img.width = w;
    img.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i)
        img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                             static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.a)});
    return img;
}

const Cor kClear{115, 140, 166};   // (0.45, 0.55, 0.65)

// ---- Pure helpers ---------------------------------------------------------------------------

TEST(Cabecalhos, VersionHeaderByContextAndStage) {
    using gfx::Estagio;
    EXPECT_EQ(gfx::shader_header(false, Estagio::Vertice), "#version 120\n");
    EXPECT_EQ(gfx::shader_header(false, Estagio::Fragmento), "#version 120\n");
    EXPECT_EQ(gfx::shader_header(true, Estagio::Vertice), "#version 100\nprecision highp float;\n");
    EXPECT_EQ(gfx::shader_header(true, Estagio::Fragmento), "#version 100\nprecision mediump float;\n");
}

TEST(Texturas, PowerOfTwoSizes) {
    for (auto [v, pot] : {std::pair{0u, false}, {1u, true}, {2u, true}, {3u, false}, {64u, true}, {100u, false},
                          {128u, true}, {0x80000000u, true}, {0xFFFFFFFFu, false}})
        EXPECT_EQ(gfx::power_of_two(v), pot) << v;
}

TEST(Escala, KvDprIsReadAndClamped) {
    const std::optional<std::string> unset;
    struct Case {
        std::optional<std::string> kv;
        float window, want;
    };
    for (const auto& c : std::vector<Case>{
             {"1.5", 2, 1.5f},
             {"+2", 1, 2},
             {"abc", 1.25f, 1.25f},
             {unset, 2, 2},
             {"", 2, 2},
             {"1.5x", 1, 1},
             {"0", 1, gfx::kMinDpr},
             {"-2", 1, gfx::kMinDpr},
             {"inf", 1, gfx::kMaxDpr},
             {"-inf", 1, gfx::kMinDpr},
             {"nan", 1.5f, 1.5f},
             {"1e40", 1, gfx::kMaxDpr},
             {"1e-50", 1, gfx::kMinDpr},
             {"100", 1, gfx::kMaxDpr},
             {unset, kNan, 1},
             {unset, 0, gfx::kMinDpr},
             {unset, kInf, gfx::kMaxDpr},
         })
        EXPECT_EQ(gfx::dpr_from(c.kv, c.window), c.want) << c.kv.value_or("(sem)") << " " << c.window;
}

TEST(Recorte, ScissorBoxFlipsAndRoundsUp) {
    struct Case {
        gfx::ClipRect clip;
        std::uint32_t height;
        std::array<std::int32_t, 4> box;
    };
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    for (const auto& c : std::vector<Case>{
             {{0, 0, 100.5f, 50}, 720, {0, 670, 101, 50}},
             {{10.9f, 20.2f, 30, 40}, 100, {10, 39, 30, 40}},   // truncation towards zero
             {{kNan, kNan, kNan, 10}, 100, {0, 0, 0, 10}},
             {{0, 0, -5, -1}, 100, {0, 101, 0, 0}},            // negative sizes clip everything
             {{0, 0, 1e20f, 10}, 100, {0, 90, big, 10}},
         }) {
        EXPECT_EQ(gfx::scissor_box(c.clip, c.height), c.box) << c.clip.x << "," << c.clip.y << "," << c.clip.w;
    }
}

// ---- Frustum and the world plan ------------------------------------------------------------

TEST(Frustum, BoxesAgainstAPerspectiveFrustum) {
    // At the origin looking down -z, 60 degrees, square, near 0.1, far 100.
    const glm::mat4 vp = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f) *
                         glm::lookAt(glm::vec3(0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    const auto planes = gfx::frustum_planes(vp);
    struct Case {
        std::array<float, 3> min, max;
        bool inside;
        const char* what;
    };
    for (const auto& c : std::vector<Case>{
             {{-1, -1, -11}, {1, 1, -9}, true, "in front"},
             {{-1, -1, 9}, {1, 1, 11}, false, "behind the camera"},
             {{-1, -1, -0.5f}, {1, 1, 5}, true, "around the camera"},
             {{-1, -1, -0.05f}, {1, 1, 5}, false, "closer than the near plane"},
             {{50, -1, -11}, {52, 1, -9}, false, "far to the right"},
             {{5, -1, -11}, {8, 1, -9}, true, "across the right plane"},
             {{-1, -1, -200}, {1, 1, -150}, false, "beyond the far plane"},
             {{-1, 30, -11}, {1, 32, -9}, false, "above"},
             {{kNan, -1, -11}, {1, 1, -9}, false, "NaN corner"},
         })
        EXPECT_EQ(gfx::box_in_frustum(planes, c.min, c.max), c.inside) << c.what;
    // A NaN coefficient picks the minimum corner; a NaN distance is outside.
    gfx::Frustum open{};
    for (auto& p : open) p = {0, 0, 0, 1};
    EXPECT_TRUE(gfx::box_in_frustum(open, {0, 0, 0}, {1, 1, 1}));
    open[2] = {kNan, 0, 0, 1};
    EXPECT_FALSE(gfx::box_in_frustum(open, {0, 0, 0}, {1, 1, 1}));
}

struct PlanFixture {
    std::vector<gfx::GpuItem> items;
    std::vector<gfx::GpuMaterial> materials;
    std::vector<std::uint8_t> visibility;
    gfx::Frustum everything{};
    gfx::WorldPlan plan;

    PlanFixture() {
        // A plane with a non-zero x coefficient keeps every box, endless ones included.
        for (auto& p : everything) p = {1, 0, 0, 1e30f};
        materials.resize(8);
        materials[5].blend = true;
    }
    // A unit box centred on (x, y, z).
    gfx::GpuItem& add(glm::vec3 c, std::uint32_t material = 0, std::uint32_t visibility_code = 0, float dd = 0) {
        gfx::GpuItem it;
        it.material = material;
        it.box_min = {c.x - 0.5f, c.y - 0.5f, c.z - 0.5f};
        it.box_max = {c.x + 0.5f, c.y + 0.5f, c.z + 0.5f};
        it.visibility = visibility_code;
        it.draw_distance = dd;
        items.push_back(it);
        return items.back();
    }
    void run(glm::vec3 camera = glm::vec3(0)) { gfx::plan_world(items, materials, visibility, camera, everything, plan); }
};

TEST(Plano, VisibilityGroupsAndStates) {
    PlanFixture f;
    f.add({0, 0, 0}, 0, 515);   // group 2, state 2
    f.add({0, 0, 0}, 0, 1);     // group 0, state 0
    f.add({0, 0, 0}, 0, 2);     // group 0, state 1
    f.add({0, 0, 0}, 0, 0);     // always
    f.add({0, 0, 0}, 0, 256 * 9 + 1);   // a group beyond the list counts as state 0
    f.visibility = {0, 0, 2};
    f.run();
    EXPECT_EQ(f.plan.opaque, (std::vector<std::uint32_t>{0, 1, 3, 4}));
    f.visibility = {1, 0, 1};
    f.run();
    EXPECT_EQ(f.plan.opaque, (std::vector<std::uint32_t>{2, 3, 4}));
}

TEST(Plano, DrawDistanceMeasuresFromTheBoundingSphere) {
    PlanFixture f;
    // A unit box has radius sqrt(3)/2: its sphere surface is 51 m away at centre 51 + r.
    const float r = std::sqrt(3.0f) / 2;
    f.add({51 + r, 0, 0}, 0, 0, 50);
    f.add({49 + r, 0, 0}, 0, 0, 50);
    f.add({5000, 0, 0}, 0, 0, 0);      // 0: only the frustum limits it
    f.add({5000, 0, 0}, 0, 0, -3);
    f.add({1, 0, 0}, 0, 0, kNan);
    f.run();
    EXPECT_EQ(f.plan.opaque, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(Plano, OpaqueByMaterialStablyAndBlendedFarToNear) {
    PlanFixture f;
    f.add({0, 0, -1}, 7);
    f.add({0, 0, -2}, 4);
    f.add({0, 0, -3}, 4);
    f.add({0, 0, -10}, 5);
    f.add({0, 0, -30}, 5);
    f.add({0, 0, -20}, 5);
    f.add({0, 0, -4}, 9);   // no such material
    f.run();
    EXPECT_EQ(f.plan.opaque, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(f.plan.blended, (std::vector<std::uint32_t>{4, 5, 3}));
}

// Boxes without a readable centre must not break the sort: they go first, in item order,
// and the others still come far to near.
TEST(Plano, NanDistancesKeepTheBlendedSortAStrictOrder) {
    PlanFixture f;
    std::vector<std::uint32_t> endless;
    for (int i = 0; i < 64; ++i) {
        if (i % 7 == 3) {
            auto& it = f.add({0, 0, 0}, 5);
            it.box_min[0] = -kInf;
            it.box_max[0] = kInf;
            endless.push_back(static_cast<std::uint32_t>(f.items.size() - 1));
        } else {
            f.add({static_cast<float>((i * 37) % 23), 0, static_cast<float>(i % 5)}, 5);
        }
    }
    f.run();
    ASSERT_EQ(f.plan.blended.size(), f.items.size());
    EXPECT_EQ(std::set<std::uint32_t>(f.plan.blended.begin(), f.plan.blended.end()).size(), f.items.size());
    EXPECT_EQ(std::vector<std::uint32_t>(f.plan.blended.begin(), f.plan.blended.begin() + endless.size()), endless);
    auto dist = [&](std::uint32_t i) {
        const auto& it = f.items[i];
        const glm::vec3 c((it.box_min[0] + it.box_max[0]) / 2, (it.box_min[1] + it.box_max[1]) / 2,
                          (it.box_min[2] + it.box_max[2]) / 2);
        return glm::dot(c, c);
    };
    for (std::size_t k = endless.size() + 1; k < f.plan.blended.size(); ++k)
        EXPECT_GE(dist(f.plan.blended[k - 1]), dist(f.plan.blended[k])) << k;
}

// ---- On Mesa, in both kinds of context -----------------------------------------------------

class Gfx : public ::testing::TestWithParam<TipoContexto> {
protected:
    static constexpr std::uint32_t W = 160, H = 120;
    void SetUp() override { open(W, H); }
    void open(std::uint32_t w, std::uint32_t h) {
        auto c = teste::ContextoGl::criar(GetParam(), w, h);
        ASSERT_TRUE(c) << c.error();
        ctx = std::move(*c);
    }
    gfx::Renderer& r() { return *ctx->r; }
    // The world pass with nothing uploaded: the clear, and the state the 2D lists rely on.
    void clear() { r().draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {}); }
    // A 64 x 64 texture of one colour (mipmapped, keeping its own filter) drawn into 4 x 4
    // pixels: the colour that shows.
    Cor minified(Cor c) {
        const auto img = solid(c, 64, 64);
        r().ui_textures.push_back(r().create_texture(64, 64, img.pixels));
        clear();
        const gfx::GlyphQuad q{0, 0, 1, 1, 1, 1, 1, 1, 20, 20, 4, 4};
        const auto handle = static_cast<std::uint32_t>(r().ui_textures.size() - 1);
        r().draw_textured_quads(W, H, handle, std::span(&q, 1));
        return pixel(ctx->ler(), 22, 22);
    }
    // A skinned model of one triangle around the centre at depth z, its vertices naming
    // palette slot `slot`; its index.
    std::uint32_t triangle(std::vector<std::uint16_t> palette, float slot, float z, gfx::GpuMaterial material) {
        chara::SkinnedSubMesh mesh;
        for (auto [x, y] : {std::pair{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.0f, 0.1f}})
            mesh.vertices.insert(mesh.vertices.end(), {x, y, z, 0, 0, 1, 0, 0, slot, 0, 0, 0, 1, 0, 0, 0});
        mesh.indices = {0, 1, 2};
        mesh.palette = std::move(palette);
        auto sub = r().create_mesh_buffers(mesh);
        EXPECT_TRUE(sub);
        if (material.texture == 0) material.texture = r().white_texture;
        r().skinned_models.push_back({{*sub}, {material}, {}});
        return static_cast<std::uint32_t>(r().skinned_models.size() - 1);
    }
    // Reads an enable flag of the current context.
    bool enabled(std::uint32_t cap) {
        auto is_enabled = reinterpret_cast<unsigned char (*)(std::uint32_t)>(plat::proc_address("glIsEnabled"));
        EXPECT_TRUE(is_enabled);
        return is_enabled && is_enabled(cap);
    }

    std::unique_ptr<teste::ContextoGl> ctx;
};

TEST_P(Gfx, ProgramsLinkOnTheAskedContextAndTheWorldPassClears) {
    EXPECT_EQ(r().es(), GetParam() == TipoContexto::Es20) << r().version();
    for (std::uint32_t p : {r().lightmapped.program, r().vertex_lit.program, r().unlit.program, r().skinned.program,
                            r().particle.program, r().shape_program, r().glyph_program, r().textured_program})
        EXPECT_NE(p, 0u);
    EXPECT_TRUE(r().lightmapped.mvp && r().lightmapped.color && r().lightmapped.alpha_test);
    EXPECT_TRUE(r().bones_uniform);
    EXPECT_NE(r().white_texture, 0u);
    EXPECT_NE(r().stream_buffer, 0u);
    EXPECT_EQ(r().font_atlas, 0u);
    clear();
    EXPECT_EQ(r().draw_calls, 0u);
    const auto img = ctx->ler();
    for (auto [x, y] : {std::pair{0u, 0u}, {W - 1, H - 1}, {W / 2, H / 2}}) EXPECT_TRUE(perto(pixel(img, x, y), kClear, 1));
}

TEST_P(Gfx, ABrokenShaderGivesItsInfoLog) {
    const char* attributes[] = {"aPos"};
    auto p = gfx::compile_scene_program(r().gl, r().es(), "void main() { gl_Position = nao_existe; }",
                                        "void main() { gl_FragColor = vec4(1.0); }", attributes);
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().find("nao_existe"), std::string::npos) << p.error();
}

// A power-of-two texture drawn sixteen times smaller reads its mipmaps: without them it
// would be incomplete and sample black.
TEST_P(Gfx, MipmapsAreMadeForPowerOfTwoTextures) {
    EXPECT_TRUE(r().gl.GenerateMipmap);   // core on ES; on GL 2.1 Mesa offers the extension
    const Cor c{200, 60, 30};
    EXPECT_TRUE(perto(minified(c), c, 2));
    if (r().es()) return;
    // Without glGenerateMipmap the desktop levels come from the texture parameter.
    r().gl.GenerateMipmap = nullptr;
    const Cor d{20, 160, 230};
    EXPECT_TRUE(perto(minified(d), d, 2));
}

// A one-triangle sub-mesh whose palette is (5, 9): its vertices name slot 1, so they follow
// bone 9; with a single matrix the whole model follows that one.
TEST_P(Gfx, SkinnedSubMeshFollowsItsPaletteBones) {
    ASSERT_EQ(triangle({5, 9}, 1, 0, {}), 0u);

    std::vector<glm::mat4> bones(20, glm::mat4(1));
    bones[5] = glm::translate(glm::mat4(1), glm::vec3(-0.5f, 0, 0));
    bones[9] = glm::translate(glm::mat4(1), glm::vec3(0.5f, 0, 0));
    const Cor lit = vertex_lit({255, 255, 255}, {0, 0, 1});
    struct Case {
        gfx::SkinnedInstance instance;
        std::uint32_t calls;
        std::uint32_t lit_x;   // where the triangle shows
    };
    for (const auto& c : std::vector<Case>{{{0, bones, 20}, 1, W * 3 / 4},
                                           {{0, {bones[9]}, 1}, 1, W * 3 / 4},
                                           {{0, bones, 0}, 1, W / 2},   // no matrix counts: the bind pose
                                           {{3, bones, 20}, 0, 0}}) {
        r().draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), std::span(&c.instance, 1));
        EXPECT_EQ(r().draw_calls, c.calls);
        const auto img = ctx->ler();
        for (std::uint32_t x : {W / 4, W / 2, W * 3 / 4})
            EXPECT_TRUE(perto(pixel(img, x, H / 2), c.calls && x == c.lit_x ? lit : kClear, 3)) << x;
    }
}

// A palette longer than the shader's 32 bones uploads 32; a slot past them reads the last;
// a palette bone past the matrices actually passed takes matrix 0, whatever the count says.
TEST_P(Gfx, PaletteBonesAreBoundedByTheMatricesPassedAndThirtyTwoSlots) {
    std::vector<std::uint16_t> palette(40);
    std::iota(palette.begin(), palette.end(), std::uint16_t{0});
    const std::uint32_t past = triangle(palette, 35, 0, {}), inside = triangle(palette, 3, 0, {});
    std::vector<glm::mat4> bones(10, glm::mat4(1));
    bones[0] = glm::translate(glm::mat4(1), glm::vec3(0.5f, 0, 0));
    bones[3] = glm::translate(glm::mat4(1), glm::vec3(-0.5f, 0, 0));
    const Cor lit = vertex_lit({255, 255, 255}, {0, 0, 1});
    for (auto [model, lit_x] : {std::pair{past, W * 3 / 4}, {inside, W / 4}}) {
        const gfx::SkinnedInstance instance{model, bones, 40};
        r().draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), std::span(&instance, 1));
        const auto img = ctx->ler();
        for (std::uint32_t x : {W / 4, W / 2, W * 3 / 4})
            EXPECT_TRUE(perto(pixel(img, x, H / 2), x == lit_x ? lit : kClear, 3)) << model << " " << x;
    }
}

// The weapon draws over nearer world geometry (only depth is cleared); a mirrored
// projection culls its front faces unless the pass is told, and the front face is
// counter-clockwise again afterwards.
TEST_P(Gfx, FirstPersonPassClearsDepthAndKeepsCullingRightWhenMirrored) {
    gfx::GpuMaterial red, green;
    red.color = {1000, 0, 0};
    green.color = {0, 1000, 0};
    green.cull = 2;   // back faces culled
    const gfx::SkinnedInstance world{triangle({0}, 0, -0.5f, red), {}, 0};
    const gfx::SkinnedInstance weapon{triangle({0}, 0, 0.5f, green), {}, 0};
    const glm::mat4 mirrored = glm::scale(glm::mat4(1), glm::vec3(-1, 1, 1));
    struct Case {
        glm::mat4 mvp;
        bool mirror;
        bool weapon_shows;
    };
    for (const auto& c : std::vector<Case>{{glm::mat4(1), false, true}, {mirrored, false, false}, {mirrored, true, true}}) {
        r().draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), std::span(&world, 1));
        ASSERT_EQ(r().draw_calls, 1u);
        const Cor before = pixel(ctx->ler(), W / 2, H / 2);
        EXPECT_GT(before.r, before.g + 100);
        r().draw_first_person(c.mvp, std::span(&weapon, 1), c.mirror);
        EXPECT_EQ(r().draw_calls, 2u);   // a culled triangle is still a draw call
        const Cor after = pixel(ctx->ler(), W / 2, H / 2);
        if (c.weapon_shows)
            EXPECT_GT(after.g, after.r + 100) << c.mirror;
        else
            EXPECT_TRUE(perto(after, before, 1)) << c.mirror;
        std::int32_t front = 0;
        r().gl.GetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_EQ(front, GL_CCW);
    }
}

// Batches whose image has not arrived draw nothing; once it has, its texture is made once
// and every batch costs one draw call. Additive batches add light, the others blend over.
TEST_P(Gfx, ParticleBatchesDrawOncePerBatchOnceTheirTextureArrives) {
    auto quad = [](std::array<float, 4> rgba, std::uint32_t slot, bool additive) {
        gfx::ParticleBatch b{{}, slot, additive};
        for (auto [x, y] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}})
            b.vertices.insert(b.vertices.end(), {x, y, 0, 0, 0, rgba[0], rgba[1], rgba[2], rgba[3]});
        return b;
    };
    std::vector<std::optional<imagem::RgbaImage>> images(4);
    const std::vector<gfx::ParticleBatch> two = {quad({1, 0, 0, 0.5f}, 3, false), quad({1, 0, 0, 0.5f}, 3, true)};

    clear();
    r().draw_particles(glm::mat4(1), {}, images);
    r().draw_particles(glm::mat4(1), two, images);
    EXPECT_EQ(r().draw_calls, 0u);
    EXPECT_TRUE(perto(pixel(ctx->ler(), W / 2, H / 2), kClear, 1));
    ASSERT_EQ(r().particle_textures.size(), 4u);
    EXPECT_EQ(r().particle_textures[3], 0u);

    images[3] = solid({255, 255, 255});
    r().draw_particles(glm::mat4(1), two, images);
    EXPECT_EQ(r().draw_calls, 2u);
    const std::uint32_t made = r().particle_textures[3];
    EXPECT_NE(made, 0u);
    r().draw_particles(glm::mat4(1), std::vector{quad({1, 1, 1, 1}, 9, false)}, images);   // no such slot
    EXPECT_EQ(r().draw_calls, 2u);
    EXPECT_EQ(r().particle_textures.size(), 4u);
    EXPECT_FALSE(enabled(GL_BLEND));
    EXPECT_FALSE(enabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_TRUE(enabled(GL_DEPTH_TEST));

    struct Case {
        bool additive;
        Cor expected;   // half-transparent red over the clear colour
    };
    for (const auto& c : {Case{false, {185, 70, 83}}, Case{true, {243, 140, 166}}}) {
        clear();
        r().draw_particles(glm::mat4(1), std::vector{quad({1, 0, 0, 0.5f}, 3, c.additive)}, images);
        EXPECT_EQ(r().draw_calls, 1u);
        EXPECT_TRUE(perto(pixel(ctx->ler(), W / 2, H / 2), c.expected, 3)) << c.additive;
        EXPECT_EQ(r().particle_textures[3], made);
    }
}

TEST_P(Gfx, DiscCornersAreTransparentAndRectanglesFilled) {
    clear();
    const std::vector<gfx::UiShape> shapes = {{10, 10, 20, 20, 1, 0, 0, 1, true}, {40, 10, 20, 20, 0, 1, 0, 1, false}};
    r().draw_shapes(W, H, shapes);
    EXPECT_EQ(r().draw_calls, 1u);
    const auto img = ctx->ler();
    EXPECT_TRUE(perto(pixel(img, 20, 20), {255, 0, 0}, 1));      // centre
    EXPECT_TRUE(perto(pixel(img, 25, 20), {255, 0, 0}, 1));      // radius 0.5: full alpha
    EXPECT_TRUE(perto(pixel(img, 10, 10), kClear, 1));           // corners
    EXPECT_TRUE(perto(pixel(img, 29, 29), kClear, 1));
    EXPECT_TRUE(perto(pixel(img, 40, 10), {0, 255, 0}, 1));      // the square's corner
    EXPECT_TRUE(perto(pixel(img, 59, 29), {0, 255, 0}, 1));
}

TEST_P(Gfx, GlyphsWaitForTheAtlasAndCoverTheirRectangle) {
    clear();
    const gfx::GlyphQuad g{0, 0, 1, 1, 1, 1, 1, 1, 10, 20, 8, 12};
    r().draw_glyphs(W, H, std::span(&g, 1));
    EXPECT_EQ(r().draw_calls, 0u);
    EXPECT_TRUE(perto(pixel(ctx->ler(), 12, 24), kClear, 1));

    std::vector<std::uint8_t> coverage(gfx::kAtlasSide * gfx::kAtlasSide, 255);
    EXPECT_FALSE(r().upload_font_atlas(std::span(coverage).first(100)));
    EXPECT_EQ(r().font_atlas, 0u);
    ASSERT_TRUE(r().upload_font_atlas(coverage));
    const std::uint32_t first = r().font_atlas;
    ASSERT_TRUE(r().upload_font_atlas(coverage));
    auto is_texture = reinterpret_cast<unsigned char (*)(std::uint32_t)>(plat::proc_address("glIsTexture"));
    ASSERT_TRUE(is_texture);
    EXPECT_FALSE(is_texture(first) && first != r().font_atlas);   // the first atlas is gone

    r().draw_glyphs(W, H, std::span(&g, 1));
    EXPECT_EQ(r().draw_calls, 1u);
    const auto img = ctx->ler();
    EXPECT_TRUE(perto(pixel(img, 10, 20), {255, 255, 255}, 1));
    EXPECT_TRUE(perto(pixel(img, 17, 31), {255, 255, 255}, 1));
    EXPECT_TRUE(perto(pixel(img, 18, 20), kClear, 1));
    EXPECT_TRUE(perto(pixel(img, 10, 32), kClear, 1));
    EXPECT_TRUE(perto(pixel(img, 9, 25), kClear, 1));
}

TEST_P(Gfx, ImageQuadsAreScissoredToTheirClip) {
    const auto img = solid({30, 220, 90}, 3, 3);   // not a power of two
    const std::uint32_t handle = r().register_ui_texture(3, 3, img.pixels);
    EXPECT_EQ(handle, 0u);
    clear();
    gfx::ImageQuad q;
    q.corners = {{{0, 0}, {float(W), 0}, {float(W), float(H)}, {0, float(H)}}};
    r().draw_image_quads(W, H, handle, std::span(&q, 1), gfx::ClipRect{0, 0, 100.5f, 50});
    EXPECT_EQ(r().draw_calls, 1u);
    const auto out = ctx->ler();
    EXPECT_TRUE(perto(pixel(out, 0, 0), {30, 220, 90}, 1));
    EXPECT_TRUE(perto(pixel(out, 100, 49), {30, 220, 90}, 1));
    EXPECT_TRUE(perto(pixel(out, 101, 10), kClear, 1));
    EXPECT_TRUE(perto(pixel(out, 10, 50), kClear, 1));
    // The scissor test is off again for the next list.
    r().draw_image_quads(W, H, handle, std::span(&q, 1), std::nullopt);
    EXPECT_TRUE(perto(pixel(ctx->ler(), W - 1, H - 1), {30, 220, 90}, 1));
}

TEST_P(Gfx, EveryNonEmptyListCostsOneDrawCall) {
    const auto img = solid({255, 255, 255});
    const std::uint32_t handle = r().register_ui_texture(4, 4, img.pixels);
    std::vector<std::uint8_t> coverage(gfx::kAtlasSide * gfx::kAtlasSide, 255);
    r().upload_font_atlas(coverage);
    clear();
    const std::vector<gfx::UiShape> shapes(3, gfx::UiShape{1, 1, 5, 5});
    const std::vector<gfx::GlyphQuad> quads(5, gfx::GlyphQuad{0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 4, 4});
    const std::vector<gfx::ImageQuad> images(2);
    struct Step {
        std::function<void()> draw;
        std::uint32_t calls;
    };
    for (const auto& s : std::vector<Step>{
             {[&] { r().draw_shapes(W, H, shapes); }, 1},
             {[&] { r().draw_shapes(W, H, {}); }, 0},
             {[&] { r().draw_glyphs(W, H, quads); }, 1},
             {[&] { r().draw_textured_quads(W, H, handle, quads); }, 1},
             {[&] { r().draw_textured_quads(W, H, 7, quads); }, 0},   // no such handle
             {[&] { r().draw_image_quads(W, H, handle, images, gfx::ClipRect{0, 0, 10, 10}); }, 1},
             {[&] { r().draw_image_quads(W, H, handle, {}, std::nullopt); }, 0},
         }) {
        const std::uint32_t before = r().draw_calls;
        s.draw();
        EXPECT_EQ(r().draw_calls - before, s.calls);
    }
}

INSTANTIATE_TEST_SUITE_P(Contextos, Gfx, ::testing::Values(TipoContexto::Es20, TipoContexto::Gl21),
                         [](const auto& info) { return teste::nome_contexto(info.param); });

// ---- The generated arena ----------------------------------------------------------------------

// The arena from the in-process local service, loaded once per process with the default
// render cells.
const scene::Scene& arena() {
    static std::optional<scene::Scene> loaded;
    if (loaded) return *loaded;
    lib::env::unset("KV_CELL");
    auto s = [] {
        const teste::ServicoTeste local("gfx");
        auto client = local.cliente();
        return scene::load_stage(client, "arena", 512, [](std::string) {});
    }();
    if (!s) {
        ADD_FAILURE() << s.error();
        std::abort();
    }
    loaded = std::move(*s);
    return *loaded;
}

const Cor kWall{200, 120, 60};
const Cor kSky{40, 90, 200};

// The arena with one-colour wall and sky textures, so that their pixels can be predicted.
scene::Scene painted_arena() {
    scene::Scene s = arena();
    s.textures.insert_or_assign("arena/parede.png", solid(kWall));
    s.textures.insert_or_assign("arena/ceu.png", solid(kSky));
    return s;
}

class Arena : public Gfx {
protected:
    static constexpr std::uint32_t AW = 320, AH = 240;
    void SetUp() override { open(AW, AH); }
    void draw(const Camera& c) { r().draw_world(AW, AH, c.eye, c.view, c.projection, {}); }
    Camera at_spawn(float yaw) const {
        const auto& s = arena().spawns.front();
        return camera({s.x, s.y + 1.6f, s.z}, yaw, 0, float(AW) / AH);
    }
    bool planned(std::uint32_t item) const {
        const auto& p = ctx->r->plan;
        return std::find(p.opaque.begin(), p.opaque.end(), item) != p.opaque.end() ||
               std::find(p.blended.begin(), p.blended.end(), item) != p.blended.end();
    }
};

// The photo of the arena from the first spawn, written as a PNG and judged from the file.
TEST_P(Arena, PhotoFromTheFirstSpawn) {
    const scene::Scene s = painted_arena();
    r().upload_world(s);
    ASSERT_FALSE(r().sky_items.empty());
    const auto& spawn = s.spawns.front();
    ASSERT_EQ(spawn.yaw, 0.0f);   // facing the north wall down -z
    draw(at_spawn(spawn.yaw));
    EXPECT_EQ(r().draw_calls, r().sky_items.size() + r().plan.opaque.size() + r().plan.blended.size());
    EXPECT_LT(r().plan.opaque.size() + r().plan.blended.size(), r().items.size());   // some were culled

    auto png = imagem::encode_png(ctx->ler());
    ASSERT_TRUE(png) << png.error();
    const fs::path file =
        fs::path(TARVIX_BUILD_DIR) / "fotos" / ("arena_spawn_" + teste::nome_contexto(GetParam()) + ".png");
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(lib::write_file_atomic(file, *png));
    auto bytes = lib::read_file(file);
    ASSERT_TRUE(bytes);
    auto img = imagem::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img->width, AW);

    // Straight ahead, the inner face of the north wall (normal +z), 36.5 m away.
    EXPECT_TRUE(perto(pixel(*img, AW / 2, AH / 2), vertex_lit(kWall, {0, 0, 1}), 4));
    // Thirty degrees up the ray passes over the 4 m wall: the unlit sky, never graded.
    EXPECT_TRUE(perto(pixel(*img, AW / 2, 2), kSky, 2));
    // Nowhere does the clear colour show through.
    for (std::uint32_t y = 0; y < AH; y += 16)
        for (std::uint32_t x = 0; x < AW; x += 16)
            EXPECT_FALSE(perto(pixel(*img, x, y), kClear, 1)) << x << "," << y;
}

// Turned round at the south wall, everything in the northern half lies behind the camera.
TEST_P(Arena, ChunksBehindTheCameraAreCulled) {
    r().upload_world(arena());
    const Camera c = at_spawn(std::numbers::pi_v<float>);
    draw(c);
    std::size_t behind = 0;
    for (std::uint32_t i = 0; i < r().items.size(); ++i) {
        if (r().items[i].box_max[2] >= c.eye.z) continue;
        ++behind;
        EXPECT_FALSE(planned(i)) << i;
    }
    EXPECT_GT(behind, 0u);
    EXPECT_GT(r().plan.opaque.size(), 0u);
    EXPECT_EQ(r().draw_calls, r().sky_items.size() + r().plan.opaque.size() + r().plan.blended.size());
}

// The lamp (draw distance 90 m) goes when the camera backs away beyond its reach.
TEST_P(Arena, DrawDistanceDropsTheLampFromAfar) {
    r().upload_world(arena());
    std::optional<std::uint32_t> lamp;
    for (std::uint32_t i = 0; i < r().items.size(); ++i)
        if (r().items[i].draw_distance == 90.0f) lamp = i;
    ASSERT_TRUE(lamp);
    draw(camera({10, 1.6f, 14}, 0, 0, float(AW) / AH));
    EXPECT_TRUE(planned(*lamp));
    draw(camera({10, 1.6f, 140}, 0, 0, float(AW) / AH));
    EXPECT_FALSE(planned(*lamp));
    EXPECT_GT(r().plan.opaque.size(), 0u);   // the walls are still there
}

// Uploading the next match's world deletes the last one's textures and buffers.
TEST_P(Arena, AReplacedWorldLeavesNoGlObjectsBehind) {
    auto is_texture = reinterpret_cast<unsigned char (*)(std::uint32_t)>(plat::proc_address("glIsTexture"));
    auto is_buffer = reinterpret_cast<unsigned char (*)(std::uint32_t)>(plat::proc_address("glIsBuffer"));
    ASSERT_TRUE(is_texture && is_buffer);
    const scene::Scene& s = arena();
    r().upload_world(s);
    EXPECT_EQ(r().visibility, std::vector<std::uint8_t>(s.breakables.size(), 0));
    EXPECT_EQ(r().world_textures.size(), s.textures.size());
    std::vector<std::uint32_t> textures = r().world_textures, buffers;
    for (const auto* list : {&r().items, &r().sky_items})
        for (const auto& it : *list) buffers.insert(buffers.end(), {it.vertex_buffer, it.index_buffer});
    scene::Scene empty;
    r().upload_world(empty);
    for (auto t : textures) EXPECT_FALSE(is_texture(t)) << t;
    for (auto b : buffers) EXPECT_FALSE(is_buffer(b)) << b;
    EXPECT_TRUE(is_texture(r().white_texture));
    EXPECT_TRUE(r().items.empty() && r().sky_items.empty() && r().materials.empty() && r().visibility.empty());
}

INSTANTIATE_TEST_SUITE_P(Contextos, Arena, ::testing::Values(TipoContexto::Es20, TipoContexto::Gl21),
                         [](const auto& info) { return teste::nome_contexto(info.param); });

}  // namespace
