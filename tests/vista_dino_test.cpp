// What a player sees of the escape mode's dinosaurs, drawn from the pack's own models and
// clips through the game's loader, pose and renderer (Xvfb, Mesa) and read back: each kind in
// first person shows its claws or jaws in the bottom third of the view, idle and through both
// attacks, and never covers the middle, where what lies ahead must show; and a dinosaur seen
// from outside bites with its body while its legs walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "app/app.hpp"
#include "gl_teste.hpp"
#include "modos/dino.hpp"
#include "mundo/bots.hpp"
#include "servico_teste.hpp"

namespace {

constexpr std::uint32_t kL = 160, kA = 120;

// The share of the pixels of a region (fractions of the picture) that the model covered,
// against a clear colour nothing in the pack has.
struct Regiao {
    float x0, y0, x1, y1;
};
float cobertura(const imagem::RgbaImage& img, Regiao r) {
    std::size_t n = 0, cobertos = 0;
    const auto x0 = static_cast<std::uint32_t>(r.x0 * kL), x1 = static_cast<std::uint32_t>(r.x1 * kL);
    const auto y0 = static_cast<std::uint32_t>(r.y0 * kA), y1 = static_cast<std::uint32_t>(r.y1 * kA);
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const teste::Cor c = teste::pixel(img, x, y);
            ++n;
            cobertos += !(c.r > 240 && c.g < 20 && c.b > 240);
        }
    return n ? static_cast<float>(cobertos) / static_cast<float>(n) : 0;
}

// Where on the picture (70 degrees high, level view) a body `dist` metres ahead shows between
// `de` and `ate` metres above the ground, `meia` metres to each side, seen from `olho` metres
// up; cut to the picture.
Regiao regiao_a_frente(float olho, float dist, float de, float ate, float meia) {
    const float t = std::tan(glm::radians(35.0f)), aspecto = static_cast<float>(kL) / kA;
    const auto linha = [&](float y) { return std::clamp(0.5f - (y - olho) / dist / t / 2, 0.0f, 1.0f); };
    const float lado = meia / dist / (t * aspecto) / 2;
    return {0.5f - lado, linha(ate), 0.5f + lado, linha(de)};
}

class VistaDino : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = teste::ContextoGl::criar(plat::TipoContexto::Gl21, kL, kA);
        ASSERT_TRUE(c) << c.error();
        gl = std::move(*c);
        auto cliente = servico.cliente();
        dino::load_dinosaur_models(mundo, cliente, 128);
        ASSERT_EQ(mundo.dino_models.size(), 4u);
        for (const auto& m : mundo.character_models) modelos.push_back(gl->r->upload_skinned_model(m));
    }
    // The frame as the game draws a first-person layer: the world pass first (an empty world:
    // it sets the lights and state the skinned shader draws with), the picture cleared to the
    // test's colour, then the posed model alone.
    imagem::RgbaImage desenhar(std::uint32_t modelo, const std::vector<glm::mat4>& ossos, const glm::mat4& mvp) {
        gfx::Renderer& r = *gl->r;
        r.draw_world(kL, kA, glm::vec3(0), glm::mat4(1), mvp, {});
        r.gl.Viewport(0, 0, kL, kA);
        r.gl.ClearColor(1, 0, 1, 1);
        r.gl.Clear(0x00004000 | 0x00000100);
        const gfx::SkinnedInstance i{modelo, ossos, static_cast<std::uint32_t>(ossos.size())};
        r.draw_first_person(mvp, std::span(&i, 1), false);
        return gl->ler();
    }
    imagem::RgbaImage primeira_pessoa(std::size_t k, dino::DinoViewPose& pose) {
        return desenhar(modelos[mundo.dino_models[k].model_index], pose.palette,
                        app::first_person_projection(70, kL, kA, false, 0, 1));
    }

    teste::ServicoTeste servico{"vista_dino"};
    std::unique_ptr<teste::ContextoGl> gl;
    world::World mundo;
    std::vector<std::uint32_t> modelos;
};

// Red when last run (against a pack build not yet regenerated from the new models).
TEST_F(VistaDino, EachKindShowsItsBodyLowInTheViewAndLeavesTheMiddleClear) {
    for (std::size_t k = 0; k < dino::KINDS.size(); ++k) {
        const dino::DinoKind& kind = dino::KINDS[k];
        const world::DinoModel& dm = mundo.dino_models[k];
        const chara::SkinnedModel& sk = mundo.character_models[dm.model_index];
        // Idle, moving, and the middle of each attack.
        struct Pose {
            const char* nome;
            bool anda, ataca;
            std::uint8_t qual;
        };
        for (const Pose& p : {Pose{"parado", false, false, 0}, Pose{"andando", true, false, 0},
                              Pose{"ataque A", false, true, 0}, Pose{"ataque B", false, true, 1}}) {
            SCOPED_TRACE(fmt::format("{}, {}", kind.name, p.nome));
            dino::DinoViewPose pose;
            dino::pose_dinosaur(pose, kind, dm, sk, p.anda, p.ataca, p.qual, 0);
            // Into the clip: a third of an attack (the jaw open, the claws raised), half a
            // step, a moment of the idle.
            const float meio = pose.bound ? pose.bound->duration * (p.ataca ? 0.35f : 0.5f) : 0;
            dino::pose_dinosaur(pose, kind, dm, sk, p.anda, p.ataca, p.qual, meio);
            const imagem::RgbaImage img = primeira_pessoa(k, pose);
            EXPECT_GT(cobertura(img, {0, 2.0f / 3, 1, 1}), 0.04f) << "nada do corpo no terço de baixo";
            // The crosshair's neighbourhood is always clear; the whole middle band while idle.
            EXPECT_LT(cobertura(img, {0.4f, 0.4f, 0.6f, 0.6f}), 0.01f) << "a mira coberta";
            if (!p.ataca) {
                EXPECT_LT(cobertura(img, {1.0f / 3, 1.0f / 3, 2.0f / 3, 2.0f / 3}), 0.01f) << "o meio coberto";
            }
            // A man 4 m ahead, seen from this kind's eye: his head and shoulders are not
            // under the own body, and the lower middle is not one slab of it.
            if (!p.ataca) {
                const Regiao homem = regiao_a_frente(dm.eye, 4, 1.3f, 1.8f, 0.25f);
                EXPECT_LT(cobertura(img, homem), 0.05f) << "o homem 4 m à frente escondido";
                EXPECT_LT(cobertura(img, {1.0f / 3, 2.0f / 3, 2.0f / 3, 1}), 0.5f) << "o meio de baixo coberto";
            }
            // The three that choose their kind hold their claws in both bottom corners.
            if (k != dino::TREX && !p.ataca) {
                EXPECT_GT(cobertura(img, {0, 0.55f, 0.4f, 1}), 0.02f) << "a garra esquerda";
                EXPECT_GT(cobertura(img, {0.6f, 0.55f, 1, 1}), 0.02f) << "a garra direita";
            }
        }
    }
}

// Red when last run, as above.
TEST_F(VistaDino, ARemoteDinosaurBitesWhileItsLegsWalk) {
    const world::DinoModel& dm = mundo.dino_models[0];
    const chara::SkinnedModel& sk = mundo.character_models[dm.model_index];
    const world::ThirdPersonAnims anims{dm.low_clips, dm.body_clips, dm.death_clips};
    // Two bodies running forward, as their state frames say; one of them bites ("fx" "up").
    const auto corpo = [&](bool morde) {
        online::RemotePlayer p;
        p.id = "d";
        p.model_index = 0;
        p.form = 0;
        p.weapon_class = p.anim_folder = "knife";
        p.weapon_text = "Raptor";
        p.delay = 0.1f;
        p.visible = true;
        for (int i = 0; i < 12; ++i) {
            net::StateEntry e;
            e.id = "d";
            e.text = "Raptor";
            e.b = -1;
            e.flag1 = e.flag2 = true;
            e.z = -0.5f * static_cast<float>(i);
            p.samples.push_back({0.05f * static_cast<float>(i), e});
        }
        if (morde) p.pending_action = std::string(dino::KINDS[0].attacks[1].up_clip);
        const online::RayCast nada = [](glm::vec3, glm::vec3, float) -> std::optional<float> { return std::nullopt; };
        for (int f = 0; f < 20; ++f)
            bots::pose_remote_player(p, 0.15f + 0.015f * static_cast<float>(f), anims, std::span(&sk, 1), 0.015f, {},
                                     std::nullopt, nada);
        return p;
    };
    const online::RemotePlayer calmo = corpo(false), mordendo = corpo(true);
    const anim::Skeleton& e = sk.skeleton;
    const auto onde = [&](const online::RemotePlayer& p, const char* osso) { return glm::vec3(p.posed_bones[*e.find(osso)][3]); };
    // The jaw and the head move with the bite; the feet keep the same stride.
    EXPECT_GT(glm::distance(onde(calmo, "Head"), onde(mordendo, "Head")), 0.05f);
    EXPECT_GT(glm::distance(onde(calmo, "Jaw"), onde(mordendo, "Jaw")), 0.05f);
    EXPECT_LT(glm::distance(onde(calmo, "R Foot"), onde(mordendo, "R Foot")), 1e-4f);

    // And so does the picture: the body seen from its side, 4 m off.
    const glm::vec3 pe(calmo.pos[0], calmo.pos[1], calmo.pos[2]);
    const glm::mat4 vista = glm::lookAt(pe + glm::vec3(4, 1, -0.5f), pe + glm::vec3(0, 0.9f, -0.5f), glm::vec3(0, 1, 0));
    const glm::mat4 mvp = glm::perspective(glm::radians(60.0f), static_cast<float>(kL) / kA, 0.1f, 50.0f) * vista;
    const auto imagem_de = [&](const online::RemotePlayer& p) { return desenhar(modelos[dm.model_index], p.palette, mvp); };
    const imagem::RgbaImage a = imagem_de(calmo), b = imagem_de(mordendo);
    std::size_t diferentes = 0;
    for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4)
        diferentes += a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] || a.pixels[i + 2] != b.pixels[i + 2];
    EXPECT_GT(diferentes, std::size_t{kL * kA / 200}) << "a mordida não aparece";
}

}  // namespace
