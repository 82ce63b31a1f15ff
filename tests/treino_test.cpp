// A newcomer's training match on the arena: every bot, wherever it starts, wears the other
// side's uniform, read back from a real GL context (Xvfb, Mesa) against the player's own.
#include <gtest/gtest.h>

#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.hpp"
#include "gl_teste.hpp"
#include "luta_teste.hpp"
#include "mundo_teste.hpp"
#include "pasta_teste.hpp"

namespace {

const world::World& arena() {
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
    const world::World& w = arena();
    ASSERT_GE(w.character_models.size(), 2u);
    const std::size_t vermelho = *w.character_model_index("", 0, lib::Json());
    const std::size_t azul = *w.character_model_index("", 1, lib::Json());
    ASSERT_NE(vermelho, azul);

    // Fifteen bots on every spawn point after the player's, team 0's among them.
    teste::luta_no_mundo(a, w, 15);
    ASSERT_EQ(a.match->bots.size(), std::min<std::size_t>(15, w.scene.spawns.size() - 1));
    bool em_ponto_vermelho = false;
    for (std::size_t i = 0; i < a.match->bots.size(); ++i) {
        em_ponto_vermelho |= w.scene.spawns[i + 1].team == 0;
        EXPECT_EQ(a.match->bots[i].model_index, azul) << "bot " << i + 1;
    }
    EXPECT_TRUE(em_ponto_vermelho);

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
