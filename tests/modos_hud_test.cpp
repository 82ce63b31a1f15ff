// The HUD of gun game, domination and kill confirmed, drawn with GL and read back: the zone
// boxes in their owners' colours with the contested one blinking, the capture bars, the own
// zone's bar; the level panel's names, the zone labels that leave the screen, the status
// lines and the other texts at their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

#include "fonte_teste.hpp"
#include "gl_teste.hpp"
#include "hud/hud.hpp"
#include "modos/espectador.hpp"
#include "modos/modes.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"

namespace {

constexpr std::uint32_t W = 1024, H = 768;

teste::Cor rgb(int r, int g, int b) { return {r, g, b, 255}; }
const teste::Cor kAmiga = rgb(58, 176, 255), kInimiga = rgb(255, 74, 58), kNeutra = rgb(223, 230, 240),
                 kPisca = rgb(255, 211, 74);

online::DomZone zona(std::string nome, std::int64_t dono, float pr, bool disputa = false, float x = 0) {
    online::DomZone z;
    z.name = std::move(nome);
    z.owner = dono;
    z.progress = pr;
    z.contested = disputa;
    z.x = x;
    z.y = -3.9f;   // with the identity matrix its label points lie at y 0.3 and -0.7
    return z;
}

// How many glyph quads one plain drawing of `t` lays out.
std::size_t glifos_de(std::string_view t) {
    std::vector<gfx::GlyphQuad> ref;
    teste::fonte().draw_text(t, 0, 0, 12, {1, 1, 1, 1}, ref);
    return ref.size();
}

class ModosHud : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = teste::ContextoGl::criar_qualquer(W, H);
        ASSERT_TRUE(made) << made.error();
        ctx = std::move(*made);
    }
    pintor::UiPainter desenhar(const online::ModesState& s, float now, std::int32_t team) {
        pintor::UiPainter p(teste::fonte(), W, H);
        modes::draw_hud(s, p, now, glm::mat4(1), team, {0, 0, 0});
        return p;
    }
    imagem::RgbaImage quadro(const pintor::UiPainter& p) {
        gfx::Renderer& r = *ctx->r;
        r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        r.draw_shapes(W, H, p.rects);
        r.draw_glyphs(W, H, p.glyphs);
        return ctx->ler();
    }
    std::unique_ptr<teste::ContextoGl> ctx;
};

TEST_F(ModosHud, ZoneBoxesBarsAndOwnZone) {
    online::ModesState s;
    s.zones = {zona("A", 1, 1), zona("B", 0, 0), zona("C", -1, 0.5f, true)};
    s.zone_status = "CAPTURANDO C";
    s.zone_fraction = 0.5f;
    const float u = pintor::ui_scale(W, H), Y = 92;
    const float caixa = 38 * u, vao = 8 * u, x0 = (W - (2 * vao + 3 * caixa)) / 2;
    const auto em = [](const imagem::RgbaImage& img, float x, float y) {
        return teste::pixel(img, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    // floor(4 x 0.3) = 1, odd: the contested box is yellow; at 0.6 it shows its owner.
    auto img = quadro(desenhar(s, 0.3f, 1));
    EXPECT_TRUE(teste::perto(em(img, x0 + 1, Y + 1), kAmiga, 2));
    EXPECT_TRUE(teste::perto(em(img, x0 + caixa + vao + 1, Y + 1), kInimiga, 2));
    EXPECT_TRUE(teste::perto(em(img, x0 + 2 * (caixa + vao) + 1, Y + 1), kPisca, 2));
    // B (RED's, progress 0): half its bar, friendly for BLUE. C (neutral, 0.5): half, friendly.
    const float barra = Y + 22.5f * u;
    EXPECT_TRUE(teste::perto(em(img, x0 + caixa + vao + 2 * u + 8 * u, barra), kAmiga, 2));
    EXPECT_FALSE(teste::perto(em(img, x0 + caixa + vao + 2 * u + 26 * u, barra), kAmiga, 40));
    EXPECT_TRUE(teste::perto(em(img, x0 + 2 * (caixa + vao) + 2 * u + 8 * u, barra), kAmiga, 2));
    // The own zone's bar: half filled.
    const float by = 0.3f * H + 29 * u;
    EXPECT_TRUE(teste::perto(em(img, W / 2.0f - 50 * u, by), kAmiga, 2));
    EXPECT_FALSE(teste::perto(em(img, W / 2.0f + 50 * u, by), kAmiga, 40));

    img = quadro(desenhar(s, 0.6f, 1));
    EXPECT_TRUE(teste::perto(em(img, x0 + 2 * (caixa + vao) + 1, Y + 1), kNeutra, 2));
    // Seen by RED, A is the enemy's and B its own; B's bar is empty (fully RED's).
    img = quadro(desenhar(s, 0.6f, 0));
    EXPECT_TRUE(teste::perto(em(img, x0 + 1, Y + 1), kInimiga, 2));
    EXPECT_TRUE(teste::perto(em(img, x0 + caixa + vao + 1, Y + 1), kAmiga, 2));
    // A bar of a non-capturing status is not drawn.
    s.zone_fraction = -1;
    img = quadro(desenhar(s, 0.6f, 1));
    EXPECT_FALSE(teste::perto(em(img, W / 2.0f - 50 * u, by), kAmiga, 40));
}

TEST_F(ModosHud, PanelLabelsAndTexts) {
    online::ModesState s;
    for (int i = 0; i < 16; ++i) s.gg.push_back("w" + std::to_string(i));
    s.weapon_names = {{"w15", "Faca"}, {"w0", "AK"}};
    EXPECT_EQ(modes::level_weapon_name(s, 15), "Faca");
    EXPECT_EQ(modes::level_weapon_name(s, 3), "");
    EXPECT_EQ(modes::level_weapon_name(s, 16), "");
    // The panel's box takes the width of its texts: last level with the knife's name, and a
    // level without a name, whose " · " stands alone.
    const auto largura = [&](std::uint64_t nivel) {
        s.own_level = nivel;
        auto p = desenhar(s, 0, 1);
        return p.rects.empty() ? 0.0f : p.rects[0].w;
    };
    pintor::UiPainter m(teste::fonte(), W, H);
    const float u = m.scale;
    const auto w13 = [&](const std::string& t) { return m.measure(t, 13 * u); };
    const auto w11 = [&](const std::string& t) { return m.measure(t, 11 * u); };
    EXPECT_FLOAT_EQ(largura(15), w13("NÍVEL ") + w13("16/16") + w13(" · Faca") + w11("   kill de faca = vitória") + 24 * u);
    EXPECT_FLOAT_EQ(largura(3), w13("NÍVEL ") + w13("4/16") + w13(" · ") + w11("   próxima: ") + 24 * u);

    // A zone label shows only while both its points are on the screen.
    online::ModesState z;
    z.zones = {zona("A", -1, 0)};
    const std::size_t com = desenhar(z, 0, 1).glyphs.size();
    z.zones[0].x = 1.5f;   // off to the right
    const std::size_t sem = desenhar(z, 0, 1).glyphs.size();
    EXPECT_LT(sem, com);
    z.zones[0].x = 0;
    z.zones[0].y = -4.5f;   // the lower point below the window
    EXPECT_EQ(desenhar(z, 0, 1).glyphs.size(), sem);
    // Every zone its own: only the defend text, no separator; else both with it.
    const auto objetivo = [&](const online::ModesState& e) {
        for (const auto& r : desenhar(e, 0, 1).rects)
            if (std::abs(r.y - (92 + 30 * u)) < 0.01f) return r.w;
        return 0.0f;
    };
    z.zones[0].owner = 1;
    EXPECT_FLOAT_EQ(objetivo(z), m.measure("DEFENDA: A", 11 * u) + 16 * u);
    z.zones.push_back(zona("B", 0, 0));
    EXPECT_FLOAT_EQ(objetivo(z), m.measure("CAPTURE: B", 11 * u) + m.measure(" · ", 11 * u) +
                                     m.measure("DEFENDA: A", 11 * u) + 16 * u);

    // The rules text: two lines for its time, nothing after.
    online::ModesState r;
    r.rules_banner = "linha um\r\nlinha dois";
    (void)modes::update(r, 0, 0, {});
    auto p = desenhar(r, 5.9f, 0);
    ASSERT_FALSE(p.glyphs.empty());
    float topo = 1e9f, fundo = 0;
    for (const auto& g : p.glyphs) topo = std::min(topo, g.y), fundo = std::max(fundo, g.y);
    EXPECT_GT(fundo - topo, 15 * u);
    EXPECT_TRUE(desenhar(r, 6.0f, 0).glyphs.empty());
}

// The texts at their places, whatever else shows: status line i with its top at 0.22 H +
// 20 s i, a line broken only where the text has a line feed (a long one stays whole); the
// own zone's status at 0.3 H with its bar 26 s below; and a killcam banner over a domination
// match with its top at 0.14 H, under the zone row or not.
TEST_F(ModosHud, TextsStandAtTheirPlaces) {
    // The top of a text's ink drawn with its top at y, as the painter lays it.
    const auto topo = [](std::string_view t, float y, float px) {
        pintor::UiPainter ref(teste::fonte(), W, H);
        ref.text(t, 0, y, px, {1, 1, 1, 1});
        float m = 1e9f;
        for (const auto& g : ref.glyphs) m = std::min(m, g.y);
        return m;
    };
    const auto topo_em = [](const pintor::UiPainter& p, std::size_t de, std::size_t ate) {
        float m = 1e9f;
        for (std::size_t i = de; i < ate; ++i) m = std::min(m, p.glyphs[i].y);
        return m;
    };
    for (const auto& [w, h] : {std::pair{1024.0f, 768.0f}, {640.0f, 360.0f}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const std::string longa = "DOMINAÇÃO: capture e segure as zonas A, B e C. Pontos vêm das zonas, não dos abates";
        online::ModesState z;
        z.zones = {zona("A", 1, 1, false, 5), zona("B", 0, 0, false, 5), zona("C", -1, 0, false, 5)};   // labels off screen
        pintor::UiPainter sem(teste::fonte(), w, h);
        modes::draw_hud(z, sem, 1, glm::mat4(1), 0, {0, 0, 0});
        z.status_text = longa + "\nsegunda linha";
        z.status_until = 5;
        z.zone_status = "CAPTURANDO C";
        z.zone_fraction = 0.5f;
        pintor::UiPainter p(teste::fonte(), w, h);
        modes::draw_hud(z, p, 1, glm::mat4(1), 0, {0, 0, 0});
        const float u = p.scale;
        // After the zone row: the own zone's status (shadow and text), then the two lines.
        const std::size_t status = sem.glyphs.size();
        const std::size_t n_zona = 2 * glifos_de("CAPTURANDO C");
        const std::size_t n_longa = 2 * glifos_de(longa);
        ASSERT_EQ(p.glyphs.size(), status + n_zona + n_longa + 2 * glifos_de("segunda linha"));
        EXPECT_NEAR(topo_em(p, status, status + n_zona), topo("CAPTURANDO C", 0.3f * h, 16 * u), 1.5f);
        EXPECT_NEAR(topo_em(p, status + n_zona, status + n_zona + n_longa), topo(longa, 0.22f * h, 16 * u), 1.5f);
        EXPECT_NEAR(topo_em(p, status + n_zona + n_longa, p.glyphs.size()), topo("segunda linha", 0.22f * h + 20 * u, 16 * u),
                    1.5f);
        // The bar's frame one unit above 0.3 H + 26 s.
        EXPECT_TRUE(std::ranges::any_of(p.rects, [&](const gfx::UiShape& r) {
            return std::fabs(r.y - (0.3f * h + 26 * u - u)) < 0.01f && std::fabs(r.w - 202 * u) < 0.01f;
        }));

        pintor::UiPainter kc(teste::fonte(), w, h);
        espectador::draw_killcam_overlay(kc, "Rui", 0.5f);
        float banda = 1e9f;
        for (const auto& r : kc.rects) banda = std::min(banda, r.y);
        EXPECT_NEAR(banda, 0.14f * h, 0.01f);
    }
}

// The round countdown's digit settles centred on (W / 2, 0.3 H).
TEST_F(ModosHud, TheCountdownDigitSettlesCentredAtThreeTenthsOfTheHeight) {
    const auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    teste::Pasta pasta{"modos_hud_contagem"};
    hud::Canvas c = hud::Canvas::create(pasta.p);
    hud::CanvasImage digitos{"km/count_110.png", 330, 110, std::vector<std::uint8_t>(330 * 110 * 4, 255)};
    c.image_tx.send(std::move(digitos));
    c.flush(*ctx->r, W, H);
    pintor::UiPainter p(teste::fonte(), W, H);
    (void)hud::draw_mission_countdown(c, p, 3);
    relogio->avancar(std::chrono::milliseconds(200));
    c.quads.clear();
    (void)hud::draw_mission_countdown(c, p, 3);
    ASSERT_EQ(c.quads.size(), 1u);
    const auto& q = c.quads[0].quad.corners;
    EXPECT_NEAR((q[0][0] + q[2][0]) / 2, W / 2.0f, 0.01f);
    EXPECT_NEAR((q[0][1] + q[2][1]) / 2, 0.3f * H, 0.01f);
    lib::set_relogio(nullptr);
}

// The markers' triangles reach the window in their colours, blended by their alpha.
TEST_F(ModosHud, MarkerTrianglesDrawn) {
    std::vector<float> v;
    modes::push_triangle(v, {-1, -1, 0.5f}, {1, -1, 0.5f}, {0, 1, 0.5f}, {58.0f / 255, 176.0f / 255, 1, 1});
    gfx::Renderer& r = *ctx->r;
    r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
    const teste::Cor fundo = teste::pixel(ctx->ler(), W / 2, H / 2);
    r.draw_marker_triangles(glm::mat4(1), v);
    const auto img = ctx->ler();
    EXPECT_TRUE(teste::perto(teste::pixel(img, W / 2, H / 2), kAmiga, 3));
    EXPECT_TRUE(teste::perto(teste::pixel(img, 2, 2), fundo, 1));   // outside the triangle
    // Half transparent: half way between the clear colour and the marker's.
    r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
    v.clear();
    modes::push_triangle(v, {-1, -1, 0.5f}, {1, -1, 0.5f}, {0, 1, 0.5f}, {1, 1, 1, 0.5f});
    r.draw_marker_triangles(glm::mat4(1), v);
    const teste::Cor meio = teste::pixel(ctx->ler(), W / 2, H / 2);
    EXPECT_TRUE(teste::perto(meio, {(fundo.r + 255) / 2, (fundo.g + 255) / 2, (fundo.b + 255) / 2, 255}, 3));
}

}  // namespace
