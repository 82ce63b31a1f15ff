// A newcomer's training match on the arena: every bot, wherever it starts, wears the other
// side's uniform, read back from a real GL context (Xvfb, Mesa) against the player's own;
// nobody enters inside another body or beside the player; bodies do not pass through each
// other; a player who stands still is not met at point-blank when his protection ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numbers>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "gl_teste.hpp"
#include "luta_teste.hpp"
#include "mundo_teste.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"

namespace {

const world::World& arena_treino() {
    static const teste::ArenaTeste a("treino", 64);
    return *a.world;
}

// The mean colour of a square of `lado` pixels around (x, y).
teste::Cor media(const imagem::RgbaImage& img, int x, int y, int lado) {
    int r = 0, g = 0, b = 0, n = 0;
    for (int j = y - lado / 2; j <= y + lado / 2; ++j)
        for (int i = x - lado / 2; i <= x + lado / 2; ++i) {
            const teste::Cor c = teste::pixel(img, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
            r += c.r, g += c.g, b += c.b, ++n;
        }
    return {r / n, g / n, b / n};
}

}  // namespace

TEST(TreinoUniforme, EveryBotWearsTheOtherSidesUniform) {
    constexpr std::uint32_t W = 160, H = 120;
    auto made = teste::ContextoGl::criar_qualquer(W, H);
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<teste::ContextoGl> ctx = std::move(*made);
    teste::Pasta pasta{"treino_uniforme"};
    app::App a = app::App::create(pasta.p, 64, 0, "arena");
    const world::World& w = arena_treino();
    ASSERT_GE(w.character_models.size(), 2u);
    const std::size_t vermelho = *w.character_model_index("", 0, lib::Json());
    const std::size_t azul = *w.character_model_index("", 1, lib::Json());
    ASSERT_NE(vermelho, azul);

    // Fifteen bots, one for each spawn point beside the player's: on the arena as it is, and
    // on one whose every point is team 0's, so that the bots enter on red points.
    world::World so_vermelho = w;
    for (scene::SpawnPoint& p : so_vermelho.scene.spawns) p.team = 0;
    for (const world::World* mundo : std::initializer_list<const world::World*>{&w, &so_vermelho}) {
        teste::luta_no_mundo(a, *mundo, 15);
        ASSERT_EQ(a.match->bots.size(), std::min<std::size_t>(15, mundo->scene.spawns.size() - 1));
        std::size_t em_ponto_vermelho = 0;
        for (std::size_t i = 0; i < a.match->bots.size(); ++i) {
            const glm::vec3 at = a.match->bots[i].mover.pos;
            em_ponto_vermelho += std::ranges::any_of(mundo->scene.spawns, [&](const scene::SpawnPoint& p) {
                return p.team == 0 && glm::distance(glm::vec3(p.x, p.y, p.z), at) < 0.5f;
            });
            EXPECT_EQ(a.match->bots[i].model_index, azul) << "bot " << i + 1;
        }
        if (mundo == &so_vermelho) {
            EXPECT_GT(em_ponto_vermelho, 0u);
        }
    }

    // One bot 2.5 m ahead of the eye, in its own uniform, then in the player's: the torso's
    // colour on screen tells them apart.
    gfx::Renderer& r = *ctx->r;
    a.recreate_gpu_resources(r);
    const glm::vec3 eye(0, 1.6f, 10), dir(0, 0, -1);
    a.frame_state.frustum = gfx::frustum_planes(app::world_projection(70, W, H) * app::look_at_view(eye, dir));
    bots::Bot b = a.match->bots.front();
    a.match->bots.assign(1, b);
    bots::Bot& alvo = a.match->bots.front();
    alvo.mover.pos = {0, 0, 7.5f};
    alvo.heading = 0;   // its back to the camera: the vest, not the weapon in front of it
    alvo.protect_t = 0;
    const auto torso = [&](std::size_t modelo) {
        alvo.model_index = modelo;
        bots::bot_pose(alvo, w.character_models.at(modelo));
        const glm::mat4 proj = app::world_projection(70, W, H), view = app::look_at_view(eye, dir);
        r.draw_world(W, H, eye, view, proj, a.instance_list());
        const glm::vec4 c = proj * view * glm::vec4(alvo.mover.pos + glm::vec3(0, 1.25f, 0), 1);
        const int x = static_cast<int>((c.x / c.w * 0.5f + 0.5f) * W), y = static_cast<int>((0.5f - c.y / c.w * 0.5f) * H);
        return media(ctx->ler(), x, y, 5);
    };
    const teste::Cor deles = torso(azul), meu = torso(vermelho);
    EXPECT_GT(deles.b, deles.r + 30) << deles.r << " " << deles.g << " " << deles.b;
    EXPECT_GT(meu.r, meu.b + 30) << meu.r << " " << meu.g << " " << meu.b;
}

namespace {

constexpr float kDtTreino = 1.0f / 60;

struct Treino : ::testing::Test {
    teste::Pasta pasta{"treino_lugares"};
    teste::Ambiente env;
    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
    app::App a = app::App::create(pasta.p, 64, 0, "arena");

    void SetUp() override {
        (void)arena_treino();
        lib::set_relogio(relogio);
        for (const char* k : {"KV_FP", "KV_SEMENTE", "KV_ACERTO", "KV_VIDRO"}) env.set(k, std::nullopt);
    }
    void TearDown() override { lib::set_relogio(nullptr); }

    app::Match& m() { return *a.match; }
    // Frames with no input: the player stands where he is.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            a.frame_state.snap = {};
            a.gameplay_stages(kDtTreino);
            relogio->avancar(std::chrono::nanoseconds(static_cast<std::int64_t>(kDtTreino * 1e9)));
        }
    }
    // Every two bodies in play at least `folga` apart, and every bot at least `longe` from
    // the player; the first pair that is not, as a text.
    std::string quem_esta_perto(float folga, float longe) {
        std::vector<std::pair<std::string, glm::vec3>> corpos{{"voce", m().player->mover.pos}};
        for (std::size_t i = 0; i < m().bots.size(); ++i)
            if (m().bots[i].health > 0) corpos.emplace_back(fmt::format("bot {}", i + 1), m().bots[i].mover.pos);
        for (std::size_t i = 0; i < corpos.size(); ++i)
            for (std::size_t j = i + 1; j < corpos.size(); ++j) {
                const float d = glm::distance(corpos[i].second, corpos[j].second);
                if (d < (i == 0 ? longe : folga)) return fmt::format("{} e {} a {:.2f} m", corpos[i].first, corpos[j].first, d);
            }
        return "";
    }
};

// The fifteen bots enter each clear of every other body and far from the player, at the
// match's start and when they come back from the dead all at once.
TEST_F(Treino, NobodyEntersInsideAnotherBodyOrBesideThePlayer) {
    for (const char* semente : {"1", "7", "1234"}) {
        SCOPED_TRACE(semente);
        env.set("KV_SEMENTE", semente);
        teste::luta_no_mundo(a, arena_treino(), 15);
        ASSERT_EQ(m().bots.size(), 15u);
        EXPECT_EQ(quem_esta_perto(bots::kSpawnClearance, bots::kSpawnAway), "");
        for (bots::Bot& b : m().bots) {
            b.health = 0;
            b.time_dead = 3.5f;
        }
        frames(1);
        for (const bots::Bot& b : m().bots) ASSERT_EQ(b.health, 100);
        EXPECT_EQ(quem_esta_perto(bots::kSpawnClearance, bots::kSpawnAway), "");
    }
}

// A bot walking into the player, and two bots walking into each other, stop at their bodies'
// edge: no frame ends with two bodies nearer than two of the body's spheres.
TEST_F(Treino, BodiesDoNotPassThroughEachOther) {
    env.set("KV_FP", "1");
    teste::luta_no_mundo(a, arena_treino(), 0);
    m().player->mover = physics::Mover({0, 0, 10});
    m().protect_t = 0;   // a protected player is walked away from, not into
    const auto andando = [&](glm::vec3 p, float heading) {
        bots::Bot b = bots::new_bot(m().bots.size(), {p.x, p.y, p.z, heading, 1}, *m().world);
        b.mover = physics::Mover(p);
        b.heading = heading;
        b.wander_timer = 3;   // one straight leg
        m().bots.push_back(std::move(b));
    };
    andando({0, 0, 7}, std::numbers::pi_v<float>);        // walks +z, at the player
    andando({-3, 0, 3}, -std::numbers::pi_v<float> / 2);  // walks +x
    andando({3, 0, 3}, std::numbers::pi_v<float> / 2);    // walks -x, at the other
    float mais_perto = 100;
    for (int f = 0; f < 120; ++f) {
        frames(1);
        std::vector<glm::vec3> corpos{m().player->mover.pos};
        for (const bots::Bot& b : m().bots) corpos.push_back(b.mover.pos);
        for (std::size_t i = 0; i < corpos.size(); ++i)
            for (std::size_t j = i + 1; j < corpos.size(); ++j)
                mais_perto = std::min(mais_perto, std::hypot(corpos[i].x - corpos[j].x, corpos[i].z - corpos[j].z));
    }
    EXPECT_GE(mais_perto, bots::kBodyGap - 1e-3f);
    // They did walk into each other: the walls of bodies stopped them, not their legs.
    EXPECT_LT(mais_perto, bots::kBodyGap + 0.2f);
}

// A player who stands still after each respawn, with fifteen bots on the arena: his
// protection never ends with a bot at point-blank, and he lives well past it.
TEST_F(Treino, AStandingPlayerOutlivesHisProtection) {
    for (const char* semente : {"1", "7", "1234"}) {
        SCOPED_TRACE(semente);
        env.set("KV_SEMENTE", semente);
        teste::luta_no_mundo(a, arena_treino(), 15);
        float vivo = 0, mais_curta = 1e9f, mais_perto = 1e9f;
        std::size_t vidas = 0;
        bool protegido = true;
        for (int f = 0; f < 120 * 60; ++f) {
            const bool estava_vivo = m().health > 0;
            frames(1);
            if (m().health > 0) vivo += kDtTreino;
            if (protegido && !(m().protect_t > 0) && m().health > 0) {
                for (const bots::Bot& b : m().bots)
                    if (b.health > 0) mais_perto = std::min(mais_perto, glm::distance(b.mover.pos, m().player->mover.pos));
            }
            protegido = m().protect_t > 0;
            if (estava_vivo && !(m().health > 0)) {
                mais_curta = std::min(mais_curta, vivo);
                ++vidas;
                vivo = 0;
            }
        }
        // He did die now and then: the bots still fight him once he is open to fire.
        EXPECT_GT(vidas, 0u);
        EXPECT_GT(mais_curta, app::kTrainingProtection + 1);
        EXPECT_GT(mais_perto, 5.0f);
    }
}

}  // namespace
