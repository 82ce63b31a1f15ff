// The HUD of gun game, domination and kill confirmed, drawn with GL and read back: the zone
// boxes in their owners' colours with the contested one blinking, the capture bars, the own
// zone's bar; the level panel's names, the zone labels that leave the screen, the status
// lines.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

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

// Texts that must not run out of the window or over each other: the domination rules line
// broken to fit the window's width, the killcam banner under the zone row, the round
// countdown's digit under the mission line.
TEST_F(ModosHud, TextsFitTheWindowAndKeepOutOfEachOthersWay) {
    const auto extremos = [](const pintor::UiPainter& p) {
        std::array<float, 4> e{1e9f, 1e9f, -1e9f, -1e9f};   // left, top, right, bottom
        for (const auto& g : p.glyphs)
            e = {std::min(e[0], g.x), std::min(e[1], g.y), std::max(e[2], g.x + g.w), std::max(e[3], g.y + g.h)};
        for (const auto& r : p.rects)
            e = {std::min(e[0], r.x), std::min(e[1], r.y), std::max(e[2], r.x + r.w), std::max(e[3], r.y + r.h)};
        return e;
    };
    for (const auto& [w, h] : {std::pair{1024.0f, 768.0f}, {640.0f, 360.0f}, {1280.0f, 720.0f}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        online::ModesState r;
        r.rules_banner = "DOMINAÇÃO: capture e segure as zonas A, B e C. Pontos vêm das zonas, não dos abates";
        (void)modes::update(r, 0, 0, {});
        pintor::UiPainter p(teste::fonte(), w, h);
        modes::draw_hud(r, p, 1, glm::mat4(1), 0, {0, 0, 0});
        ASSERT_FALSE(p.glyphs.empty());
        const auto e = extremos(p);
        EXPECT_GE(e[0], 0);
        EXPECT_LE(e[2], w);

        // The killcam over a domination match: its banner starts below the zone row.
        online::ModesState z;
        z.zones = {zona("A", 1, 1, false, 5), zona("B", 0, 0, false, 5), zona("C", -1, 0, false, 5)};   // labels off screen
        pintor::UiPainter hud(teste::fonte(), w, h);
        modes::draw_hud(z, hud, 0, glm::mat4(1), 0, {0, 0, 0});
        const float faixa = modes::top_band_bottom(z, hud);
        EXPECT_GE(faixa, extremos(hud)[3] - 1);
        pintor::UiPainter kc(teste::fonte(), w, h);
        espectador::draw_killcam_overlay(kc, "Rui", 0.5f, faixa);
        // The "REPLAY" mark keeps its corner, beside the row: only the middle counts.
        std::erase_if(kc.glyphs, [&](const auto& g) { return g.x + g.w < 0.2f * w; });
        std::erase_if(kc.rects, [&](const auto& q) { return q.x + q.w < 0.2f * w; });
        ASSERT_FALSE(kc.glyphs.empty());
        EXPECT_GE(extremos(kc)[1], faixa);
        // A capture told while the killcam runs: its line comes under the banner.
        const float fim_kc = espectador::killcam_bottom(kc, faixa);
        EXPECT_GE(fim_kc, extremos(kc)[3] - 1);
        online::ModesState perdida = z;
        perdida.status_text = "PERDEMOS A ZONA C";
        perdida.status_until = 5;
        pintor::UiPainter com_kc(teste::fonte(), w, h);
        modes::draw_hud(perdida, com_kc, 1, glm::mat4(1), 0, {0, 0, 0}, fim_kc);
        ASSERT_GT(com_kc.glyphs.size(), hud.glyphs.size());
        for (std::size_t i = hud.glyphs.size(); i < com_kc.glyphs.size(); ++i) EXPECT_GE(com_kc.glyphs[i].y, fim_kc) << i;
        // Gun game's panel alone is a shorter band.
        online::ModesState g;
        g.gg = {"w0", "w1"};
        EXPECT_LT(modes::top_band_bottom(g, hud), faixa);
        EXPECT_EQ(modes::top_band_bottom(online::ModesState{}, hud), 0);

        // A match opens with its rules line: under the zone row's objectives when there is one,
        // out of the minimap's frame in the top left corner (5..169 x 5..186 of a 768-high
        // window) always, and the own zone's status comes under it.
        online::ModesState d = z;
        d.rules_banner = r.status_text;
        (void)modes::update(d, 0, 0, {});
        online::ModesState d_zona = d;
        d_zona.zone_status = "CAPTURANDO C";
        online::ModesState kconf = r;
        kconf.status_text = "KILL CONFIRMED: pegue as plaquetas dos inimigos para pontuar; as do seu time negam o ponto deles";
        const float canto_x = 169.0f * h / 768, canto_y = 186.0f * h / 768;
        const std::array<std::pair<const char*, const online::ModesState*>, 4> casos{
            {{"regras", &r}, {"kconf", &kconf}, {"dominacao", &d}, {"dominacao na zona", &d_zona}}};
        for (const auto& [nome, caso] : casos) {
            SCOPED_TRACE(nome);
            // The zone row first, then the own zone's status, then the rules line.
            const auto contar = [&](bool zona, bool regras) {
                online::ModesState c = *caso;
                if (!zona) c.zone_status.reset();
                if (!regras) c.status_text.reset();
                pintor::UiPainter q(teste::fonte(), w, h);
                modes::draw_hud(c, q, 1, glm::mat4(1), 0, {0, 0, 0});
                return q.glyphs.size();
            };
            const std::size_t a = contar(false, false), b = contar(true, false);
            pintor::UiPainter q(teste::fonte(), w, h);
            modes::draw_hud(*caso, q, 1, glm::mat4(1), 0, {0, 0, 0});
            ASSERT_GT(q.glyphs.size(), b);
            const float faixa_do_caso = modes::top_band_bottom(*caso, q);
            float fim_regras = 0;
            std::size_t na_faixa = 0, no_canto = 0, fora = 0, status_por_cima = 0;
            for (std::size_t i = b; i < q.glyphs.size(); ++i) {
                const auto& g = q.glyphs[i];
                na_faixa += g.y < faixa_do_caso;
                no_canto += g.x < canto_x && g.y < canto_y;
                fora += g.x + g.w > w;
                fim_regras = std::max(fim_regras, g.y + g.h);
            }
            for (std::size_t i = a; i < b; ++i) status_por_cima += q.glyphs[i].y < fim_regras;
            EXPECT_EQ(na_faixa, 0u);
            EXPECT_EQ(no_canto, 0u);
            EXPECT_EQ(fora, 0u);
            EXPECT_EQ(status_por_cima, 0u);
        }
    }
}

// The round countdown's digit, once settled, lies under a mission line at 0.22 of the height.
TEST_F(ModosHud, TheCountdownDigitSettlesUnderTheMissionLine) {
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
    const float topo_do_digito = c.quads[0].quad.corners[0][1];
    const float fim_da_missao = 0.22f * H + 18 * p.scale * 1.2f;
    EXPECT_GE(topo_do_digito, fim_da_missao);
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
