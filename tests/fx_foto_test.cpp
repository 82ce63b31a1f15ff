// Photos of the pack's effects over the arena under Xvfb: a muzzle flash in the view, an
// impact on the north wall and a grenade explosion, each compared with the same frame
// drawn without it. The catalogue and its textures come from the in-process local service
// through the effects' own loader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "espera_teste.hpp"
#include "gl_teste.hpp"
#include "hud/fx.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t W = 320, H = 240;

struct Quadro {
    glm::vec3 eye;
    glm::mat4 view, proj;
};

struct FxFoto : ::testing::Test {
    static void SetUpTestSuite() {
        local_ = std::make_unique<teste::ServicoTeste>("fx_foto");
        auto client = local_->cliente("cena");
        auto s = scene::load_stage(client, "arena", 512, [](std::string) {});
        ASSERT_TRUE(s) << s.error();
        scene_ = std::move(*s);
    }
    static void TearDownTestSuite() {
        scene_.reset();
        local_.reset();
    }

    std::unique_ptr<teste::ContextoGl> ctx;
    std::optional<fx::Effects> fx;
    Quadro q;

    void SetUp() override {
        auto c = teste::ContextoGl::criar_qualquer(W, H);
        ASSERT_TRUE(c) << c.error();
        ctx = std::move(*c);
        ctx->r->upload_world(*scene_);
        fx.emplace(fx::Effects::create(local_->cache / "fx"));
        fx->start_loader();
        ASSERT_TRUE(teste::esperar_ate([&] {
            fx->poll_loader();
            return fx->catalogue_loaded();
        }));
        // From the first spawn, facing the north wall.
        const auto& spawn = scene_->spawns.front();
        q.eye = {spawn.x, spawn.y + 1.6f, spawn.z};
        q.view = glm::lookAt(q.eye, q.eye + glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
        q.proj = glm::perspective(glm::radians(60.0f), float(W) / H, 0.1f, 1000.0f);
    }

    // Requests the effect's textures and waits until every one has arrived.
    void ready(const std::string& name) {
        fx->prepare(name);
        const auto& layers = fx->catalogue()->effects.at(name)->layers;
        ASSERT_TRUE(teste::esperar_ate([&] {
            fx->poll_loader();
            for (const fx::EffectLayer& l : layers)
                if (!fx->textures()[l.tex_index]) return false;
            return true;
        })) << name;
    }
    // The world, then the given particles (world list with the camera, view list alone).
    imagem::RgbaImage draw(const fx::ParticleDrawLists* lists) {
        ctx->r->draw_world(W, H, q.eye, q.view, q.proj, {});
        if (lists) {
            ctx->r->draw_particles(q.proj * q.view, lists->world, fx->textures());
            ctx->r->draw_particles(q.proj, lists->view, fx->textures());
        }
        return ctx->ler();
    }
    fx::ParticleDrawLists frames(int n) {
        fx::ParticleDrawLists d;
        for (int i = 0; i < n; ++i) d = fx->update(0.05f, q.eye);
        return d;
    }
    // Where a point of the given space shows on screen, pixels from the top left.
    glm::vec2 screen(const glm::mat4& m, glm::vec3 p) const {
        const glm::vec4 c = m * glm::vec4(p, 1);
        return {(c.x / c.w * 0.5f + 0.5f) * W, (0.5f - c.y / c.w * 0.5f) * H};
    }
    static void save(const imagem::RgbaImage& img, const std::string& name) {
        const fs::path file = fs::path(TARVIX_BUILD_DIR) / "fotos" / ("fx_" + name + ".png");
        fs::create_directories(file.parent_path());
        if (auto png = imagem::encode_png(img)) (void)lib::write_file_atomic(file, *png);
    }

    inline static std::unique_ptr<teste::ServicoTeste> local_;
    inline static std::optional<scene::Scene> scene_;
};

struct Diferenca {
    std::size_t inside = 0, outside = 0;
};

// Pixels that changed by more than a little, inside the box around `centre` and outside it.
Diferenca compare(const imagem::RgbaImage& a, const imagem::RgbaImage& b, glm::vec2 centre, float half) {
    Diferenca d;
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            const teste::Cor p = teste::pixel(a, x, y), r = teste::pixel(b, x, y);
            const int delta = std::abs(p.r - r.r) + std::abs(p.g - r.g) + std::abs(p.b - r.b);
            if (delta <= 24) continue;
            const bool in = std::abs(static_cast<float>(x) - centre.x) <= half && std::abs(static_cast<float>(y) - centre.y) <= half;
            ++(in ? d.inside : d.outside);
        }
    return d;
}

TEST_F(FxFoto, ImpactOnTheWall) {
    const auto& cat = *fx->catalogue();
    const std::string hit = cat.hit.at(2).at(0), hole = cat.hole.at(2).at(0);   // the walls' terrain
    ready(hit);
    ready(hole);
    const glm::vec3 aim = glm::normalize(glm::vec3(0.1f, 0.05f, -1));
    const auto wall = scene_->shot_grid.raycast(q.eye, aim, 200);
    ASSERT_TRUE(wall);
    const glm::vec3 normal = glm::dot(wall->normal, aim) > 0 ? -wall->normal : wall->normal;
    // Three metres from the wall, looking at the struck point.
    q.eye = wall->point + normal * 3.0f;
    q.view = glm::lookAt(q.eye, wall->point, glm::vec3(0, 1, 0));

    const imagem::RgbaImage before = draw(nullptr);
    fx->spawn_impact(wall->point, normal, 1, false, 1, 2);
    ASSERT_EQ(fx->emitter_count(), 2u);
    const fx::ParticleDrawLists lists = frames(3);
    const imagem::RgbaImage after = draw(&lists);
    save(after, "impacto");
    const Diferenca d = compare(before, after, screen(q.proj * q.view, wall->point), 110);
    EXPECT_GT(d.inside, 40u);
    EXPECT_EQ(d.outside, 0u);
}

TEST_F(FxFoto, GrenadeExplosion) {
    const std::string name = fx->weapon_effects(407001, "k400").value().fireEffect;
    ready(name);
    const glm::vec3 at = q.eye + glm::vec3(0, -1.2f, -6);
    const imagem::RgbaImage before = draw(nullptr);
    fx->spawn(name, at, glm::vec3(0, 1, 0), 1, 6, true, false, false);
    const fx::ParticleDrawLists lists = frames(4);
    const imagem::RgbaImage after = draw(&lists);
    save(after, "granada");
    const Diferenca d = compare(before, after, screen(q.proj * q.view, at), 120);
    EXPECT_GT(d.inside, 2000u);
    EXPECT_EQ(d.outside, 0u);
}

TEST_F(FxFoto, MuzzleFlashInTheView) {
    const std::string name = fx->weapon_effects(103004, "K2").value().fireEffect;
    ready(name);
    // The weapon's muzzle frame in view space: right of and below the eye, barrel ahead.
    const glm::vec3 muzzle(0.12f, -0.1f, -0.75f);
    fx->muzzle = fx::MuzzleFrame{{glm::vec3(1, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0)}, muzzle};
    const imagem::RgbaImage before = draw(nullptr);
    fx->spawn(name, muzzle, std::nullopt, 0.5f, 1.5f, true, true, true);
    const fx::ParticleDrawLists lists = frames(1);
    EXPECT_TRUE(lists.world.empty());
    ASSERT_FALSE(lists.view.empty());
    const imagem::RgbaImage after = draw(&lists);
    save(after, "clarao");
    const Diferenca d = compare(before, after, screen(q.proj, muzzle), 80);
    EXPECT_GT(d.inside, 100u);
    EXPECT_EQ(d.outside, 0u);
}

}  // namespace
