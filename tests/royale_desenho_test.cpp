// The battle royale's models on the screen: an online royale App on the arena loads a model
// from the pack through its loader, the frame uploads it, and a drop model on the floor
// ahead and the plane over the player show in the pixels read back; a loot marker shows
// where no model is.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include <glm/vec3.hpp>

#include "app/app.hpp"
#include "modos/royale.hpp"
#include "partida_gl_teste.hpp"

namespace {

constexpr const char* kCaixa = "Item/Caixa_Municao.q8s";

class RoyaleDesenho : public teste::PartidaGl {
protected:
    RoyaleDesenho() : PartidaGl("royale_desenho") {}

    // Pixels of `b` unlike `a` within 5 pixels of the world point as this frame shows it.
    int diferentes(const app::App& ap, const imagem::RgbaImage& a, const imagem::RgbaImage& b, glm::vec3 ponto) {
        const auto s = app::screen_point(ap.frame_state.view_proj, ponto, kLargura, kAltura);
        if (!s) {
            ADD_FAILURE() << "fora da vista";
            return 0;
        }
        int n = 0;
        for (int y = static_cast<int>(s->y) - 5; y <= static_cast<int>(s->y) + 5; ++y)
            for (int x = static_cast<int>(s->x) - 5; x <= static_cast<int>(s->x) + 5; ++x) {
                if (x < 0 || y < 0 || x >= static_cast<int>(kLargura) || y >= static_cast<int>(kAltura)) continue;
                const auto p = teste::pixel(a, x, y), q = teste::pixel(b, x, y);
                if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 30) ++n;
            }
        return n;
    }
};

TEST_F(RoyaleDesenho, DropModelAndPlaneReachTheScreen) {
    auto ap = online_na_arena(
        "royale",
        R"({"t":"game","you":"p1","game":{"map":"arena","mode":"royale","time":10,"rnd":{"el":0},
            "br":{"zc":[0,0,30],"zd":0,"loot":[]},"ents":[{"id":"p1","name":"ana"}]}})",
        {});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    online::RoyaleState& r = a.session->royale;
    ASSERT_TRUE(r.active);
    r.phase = online::RoyalePhase::Fora;
    r.start = std::numeric_limits<float>::infinity();   // no zone wall: the frames compare alike

    // The loader starts as at a match start; the pack's ammunition box is asked for and the
    // frame takes it in and uploads it.
    a.start_royale_models();
    royale::request(r.models, kCaixa);
    for (int i = 0; i < 600 && !r.models.handles.contains(kCaixa); ++i) {
        quadro(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(r.models.handles.contains(kCaixa));
    // The loading screen fades out over the first frames of the world: wait it out.
    for (int i = 0; i < 600 && a.loading.active; ++i) {
        quadro(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(a.loading.active);
    EXPECT_TRUE(r.models.handles.contains("chute"));
    EXPECT_TRUE(r.models.uploads.empty());
    const std::uint32_t caixa = r.models.handles.at(kCaixa);

    // Looking down at the floor 3.5 ahead (out of reach: no prompt).
    physics::LocalPlayer& pl = *a.match->player;
    pl.yaw = 0;
    pl.pitch = -0.45f;
    const glm::vec3 pe = pl.mover.pos;
    const glm::vec3 chao(pe.x, pe.y, pe.z - 3.5f);
    quadro(a);
    const imagem::RgbaImage vazio = gl->ler();

    // The loot lies there with no model yet: its marker floats over it.
    online::LootEntry e;
    e.id = "l1";
    e.k = 'a';
    e.v = "ar";
    e.p = {chao.x, chao.y, chao.z};
    // Marked as asked for: the pack's own model, loaded beside the box, would take its place.
    const std::string modelo = *royale::loot_model_path(e);
    r.models.requested.insert(modelo);
    r.loot[e.id] = e;
    quadro(a);
    // Its ground ring (the card above it spins with the clock and may stand edge-on).
    EXPECT_GE(diferentes(a, vazio, gl->ler(), chao + glm::vec3(0.36f, 0.05f, 0)), 4);
    // Its drop model arrives (the box stands in for it): drawn on the floor.
    r.models.handles[modelo] = caixa;
    // Within a few frames: the read-back can lag the frame just drawn.
    imagem::RgbaImage com_caixa;
    for (int i = 0; i < 60; ++i) {
        quadro(a);
        com_caixa = gl->ler();
        if (diferentes(a, vazio, com_caixa, chao + glm::vec3(0, 0.1f, 0)) >= 6) break;
    }
    EXPECT_GE(diferentes(a, vazio, com_caixa, chao + glm::vec3(0, 0.1f, 0)), 6);
    ASSERT_EQ(royale::build_loot_markers(r, a.session->elapsed(), {chao.x, chao.y, chao.z}).size(), 0u);

    // The plane: the same box scaled to 34 across, 30 above and 25 ahead of the player.
    r.loot.clear();
    pl.pitch = 0.7f;
    quadro(a);
    const imagem::RgbaImage ceu = gl->ler();
    const glm::vec3 alto(pe.x, pe.y + 30, pe.z - 25);
    r.plane = online::Plane{{alto.x, alto.y, alto.z}, {alto.x + 1, alto.y, alto.z}, 30};
    r.models.handles[std::string(royale::kPlaneModel)] = caixa;
    r.models.bounds[std::string(royale::kPlaneModel)] = r.models.bounds.at(kCaixa);
    quadro(a);
    EXPECT_GE(diferentes(a, ceu, gl->ler(), alto), 60);
}

}  // namespace
