// The in-match widgets read back from a real GL context (Mesa under Xvfb): every picture they
// use is handed to the canvas as a solid colour of its own, so a pixel tells which picture,
// digit or arm landed there. The countdown runs on a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

#include <fmt/format.h>

#include "espera_teste.hpp"
#include "fonte_teste.hpp"
#include "gl_teste.hpp"
#include "grafico/gfx.hpp"
#include "grafico/pintor.hpp"
#include "hud/hud.hpp"
#include "pasta_teste.hpp"
#include "pool_parado.hpp"
#include "relogio_teste.hpp"
#include "texto_teste.hpp"

namespace {

using teste::Cor;
using teste::perto;
using teste::pixel;

using teste::PoolParado;

hud::CanvasImage solida(std::string nome, Cor c, std::uint32_t w = 2, std::uint32_t h = 2) {
    hud::CanvasImage img{std::move(nome), w, h, {}};
    img.pixels.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t i = 0; i < w * h; ++i)
        img.pixels.insert(img.pixels.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255});
    return img;
}

// Paints the rectangle (x, y, w, h) of an image in `c`.
void pintar(hud::CanvasImage& img, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, Cor c) {
    for (std::uint32_t j = y; j < y + h; ++j)
        for (std::uint32_t i = x; i < x + w; ++i) {
            std::uint8_t* p = &img.pixels[(std::size_t{j} * img.width + i) * 4];
            p[0] = std::uint8_t(c.r), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.b);
        }
}

Cor grande(int d) { return {10 + 22 * d, 220, 40}; }     // "Num_W36" digit d
Cor pequeno(int d) { return {220, 10 + 22 * d, 140}; }   // "Num_G18" digit d
constexpr Cor kMira{30, 60, 200}, kReticulo{250, 250, 0}, kSeta{255, 0, 255}, kBarra{0, 200, 200};

class Widgets : public ::testing::Test {
protected:
    static constexpr std::uint32_t W = 640, H = 384;   // the HUD's scale 0.5, wider than 4:3
    teste::Pasta pasta{"hud_widgets"};
    PoolParado parado;
    std::unique_ptr<teste::ContextoGl> ctx;
    hud::Canvas c = hud::Canvas::create(pasta.p, parado.pool);
    Cor fundo;

    void SetUp() override {
        auto made = teste::ContextoGl::criar_qualquer(W, H);
        ASSERT_TRUE(made) << made.error();
        ctx = std::move(*made);
        gfx::set_display_scale(1);
        for (int d = 0; d < 10; ++d) {
            c.image_tx.send(solida(fmt::format("oficial/Num_W36/ss_{}.png", d), grande(d)));
            c.image_tx.send(solida(fmt::format("oficial/Num_G18/ss_{}.png", d), pequeno(d)));
        }
        hud::CanvasImage atlas = solida(std::string(hud::HUD_ATLAS), {0, 0, 0}, 512, 512);
        pintar(atlas, 1, 203, 160, 202, kSeta);
        c.image_tx.send(std::move(atlas));
        c.image_tx.send(solida("/rml/gen/gen_assets/4T_Progress01/ss_1.png", kBarra));
        fundo = quadro(nullptr);
    }
    // One frame: the world pass clears, then the painter's rectangles, the canvas and the
    // texts in the overlay's order; the pixel at the top left.
    Cor quadro(pintor::UiPainter* p) {
        gfx::Renderer& r = *ctx->r;
        r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        if (p) r.draw_shapes(W, H, p->rects);
        c.flush(r, W, H);
        if (p) r.draw_glyphs(W, H, p->glyphs);
        return pixel(ctx->ler(), 0, 0);
    }
    pintor::UiPainter pintor() { return pintor::UiPainter(teste::fonte(), W, H); }
};

TEST_F(Widgets, HealthAndAmmunitionDigitsSitOnTheirPlaces) {
    auto p = pintor();
    hud::HudInfo in;
    in.health = 100, in.max_health = 100;
    in.show_ammo = true, in.magazine = 30, in.reserve = 90;
    hud::draw_hud(c, p, in);
    quadro(&p);
    const auto img = ctx->ler();
    const float s = H / 768.0f, x0 = W - 1024 * s;
    const auto em = [&](float x0_, float x, float y, float w, float h) {
        return pixel(img, static_cast<std::uint32_t>(x0_ + (x + w / 2) * s), static_cast<std::uint32_t>((y + h / 2) * s));
    };
    // Health 100 over 100, left.
    EXPECT_TRUE(perto(em(0, 63, 702, 33, 29), grande(1), 2));
    EXPECT_TRUE(perto(em(0, 92, 702, 33, 29), grande(0), 2));
    EXPECT_TRUE(perto(em(0, 121, 702, 33, 29), grande(0), 2));
    EXPECT_TRUE(perto(em(0, 171, 713, 17, 17), pequeno(1), 2));
    // 30 in the magazine, right-aligned on three places; 90 spare.
    EXPECT_TRUE(perto(em(x0, 853, 705, 33, 29), fundo, 2));
    EXPECT_TRUE(perto(em(x0, 883, 705, 33, 29), grande(3), 2));
    EXPECT_TRUE(perto(em(x0, 913, 705, 33, 29), grande(0), 2));
    EXPECT_TRUE(perto(em(x0, 960, 718, 17, 17), fundo, 2));
    EXPECT_TRUE(perto(em(x0, 975, 718, 17, 17), pequeno(9), 2));
    EXPECT_TRUE(perto(em(x0, 990, 718, 17, 17), pequeno(0), 2));
}

// The counters stand at their own places, x 27, 82 and 154 of the reference, however long
// the one before runs.
TEST_F(Widgets, TheCountersStandAtTheirPlaces) {
    const float s = H / 768.0f;
    auto p = pintor();
    hud::HudInfo in;
    in.kills = 123456789, in.assists = 987654321, in.deaths = 7;
    hud::draw_hud(c, p, in);
    // The first glyph of each counter's own (white) text: its left edge near its place.
    for (const auto& [texto, x] : {std::pair{"123456789 Kill", 27.0f}, {"987654321 Assist", 82.0f}, {"7 Death", 154.0f}}) {
        SCOPED_TRACE(texto);
        std::vector<gfx::GlyphQuad> ref;
        teste::fonte().draw_text(texto, 0, 0, 12, {1, 1, 1, 1}, ref);
        ASSERT_FALSE(ref.empty());
        std::optional<float> esquerda;
        for (std::size_t i = 0; i + ref.size() <= p.glyphs.size() && !esquerda; ++i) {
            const gfx::GlyphQuad& g = p.glyphs[i];
            if (g.r < 0.5f || g.u_min != ref[0].u_min || g.v_min != ref[0].v_min) continue;
            bool todos = true;
            for (std::size_t k = 0; k < ref.size() && todos; ++k)
                todos = p.glyphs[i + k].u_min == ref[k].u_min && p.glyphs[i + k].v_min == ref[k].v_min;
            if (todos) esquerda = g.x;
        }
        ASSERT_TRUE(esquerda);
        EXPECT_NEAR(*esquerda, x * s, 3);
    }
}

// An infected player's health (1000 of 2000) keeps all four digits of both numbers.
TEST_F(Widgets, ThousandsOfHealthShowFourDigits) {
    auto p = pintor();
    hud::HudInfo in;
    in.health = 1000, in.max_health = 2000;
    hud::draw_hud(c, p, in);
    quadro(&p);
    const auto img = ctx->ler();
    const float s = H / 768.0f;
    const auto em = [&](float x, float y, float w, float h) {
        return pixel(img, static_cast<std::uint32_t>((x + w / 2) * s), static_cast<std::uint32_t>((y + h / 2) * s));
    };
    EXPECT_TRUE(perto(em(63, 702, 33, 29), grande(1), 2));
    for (float x : {92.0f, 121.0f, 150.0f}) EXPECT_TRUE(perto(em(x, 702, 33, 29), grande(0), 2)) << x;
    EXPECT_TRUE(perto(em(200, 713, 17, 17), pequeno(2), 2));
    for (float x : {216.0f, 232.0f, 248.0f}) EXPECT_TRUE(perto(em(x, 713, 17, 17), pequeno(0), 2)) << x;
}

// The status bar's scores sit on two places; a score past 99 (escape's goal is 150) takes
// three, centred in the same box, rather than losing its hundreds.
TEST_F(Widgets, ScoresPastNinetyNineKeepTheirHundreds) {
    struct Caso {
        std::int64_t placar;
        std::vector<std::pair<float, int>> lugares;   // (x of the place, digit)
    };
    const Caso casos[] = {{42, {{382, 4}, {408, 2}}}, {105, {{369, 1}, {395, 0}, {421, 5}}}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.placar);
        auto p = pintor();
        hud::HudInfo in;
        in.health = 100, in.max_health = 100;
        in.red_score = k.placar, in.blue_score = 7;
        hud::draw_hud(c, p, in);
        quadro(&p);
        const auto img = ctx->ler();
        const float s = H / 768.0f, x0 = (W - 1024 * s) / 2;
        for (const auto& [x, d] : k.lugares)
            EXPECT_TRUE(perto(pixel(img, static_cast<std::uint32_t>(x0 + (x + 13.5f) * s), static_cast<std::uint32_t>(36.5f * s)),
                              grande(d), 2))
                << x;
    }
}

// The status bar in every mode: the red box on the left and the blue one on the right (their
// solid ends), the two triangles between them, then the round ("R" and its digits) or the
// infinity sign when there is none.
TEST_F(Widgets, TheBarHasBothBoxesBothTrianglesAndTheRound) {
    constexpr Cor kInfinito{30, 60, 200}, kR{200, 60, 30}, kTres{60, 200, 30};
    c.image_tx.send(solida("oficial/infinite.png", kInfinito));
    c.image_tx.send(solida("oficial/Ingame10_num02/ss_010.png", kR));
    c.image_tx.send(solida("oficial/Ingame10_num02/ss_003.png", kTres));
    quadro(nullptr);
    const float s = H / 768.0f, x0 = (W - 1024 * s) / 2;
    for (const std::int64_t ronda : {0, 3}) {
        SCOPED_TRACE(ronda);
        auto p = pintor();
        hud::HudInfo in;
        in.red_score = 42, in.blue_score = 7;
        in.round = ronda, in.round_prefix = ronda > 0;
        hud::draw_hud(c, p, in);
        const std::size_t triangulos = static_cast<std::size_t>(std::ranges::count_if(
            c.quads, [](const hud::CanvasQuad& q) { return q.name == hud::GEN_WHITE; }));
        quadro(&p);
        const auto img = ctx->ler();
        const auto em = [&](float x, float y) {
            return pixel(img, static_cast<std::uint32_t>(x0 + x * s), static_cast<std::uint32_t>(y * s));
        };
        // Inside each box's solid end, clear of its digits and its slanted edge.
        const Cor vermelho = em(445, 45), azul = em(560, 45);
        EXPECT_GT(vermelho.r, vermelho.b + 80);
        EXPECT_GT(azul.b, azul.r + 80);
        EXPECT_GE(triangulos, 2u);
        if (ronda == 0) {
            EXPECT_TRUE(perto(em(511, 35.5f), kInfinito, 2));
        } else {
            // "R3": two characters from x 486 + 7.5 * 2 = 501, 15 apart.
            EXPECT_TRUE(perto(em(508.5f, 33.5f), kR, 2));
            EXPECT_TRUE(perto(em(523.5f, 33.5f), kTres, 2));
        }
    }
}

TEST_F(Widgets, TheCrosshairOpensWhenFiring) {
    const std::uint32_t X = W / 2, Y = H / 2;
    const Cor verde{0, 255, 0};
    // At rest the arms meet at the centre; 5 degrees of spread open a gap of 16.8 pixels.
    auto repouso = pintor();
    hud::draw_crosshair(c, repouso, 0, 6, false, false);
    quadro(&repouso);
    auto img = ctx->ler();
    EXPECT_TRUE(perto(pixel(img, X, Y - 3), verde, 16));
    EXPECT_TRUE(perto(pixel(img, X, Y - 20), fundo, 2));

    auto atirando = pintor();
    hud::draw_crosshair(c, atirando, 5, 6, false, false);
    quadro(&atirando);
    img = ctx->ler();
    EXPECT_TRUE(perto(pixel(img, X, Y - 3), fundo, 2));
    EXPECT_TRUE(perto(pixel(img, X, Y - 20), verde, 16));
    EXPECT_TRUE(perto(pixel(img, X + 20, Y), verde, 16));
    EXPECT_TRUE(perto(pixel(img, X - 20, Y), verde, 16));

    // Over an enemy it turns red.
    auto inimigo = pintor();
    hud::draw_crosshair(c, inimigo, 5, 6, true, false);
    quadro(&inimigo);
    EXPECT_TRUE(perto(pixel(ctx->ler(), X, Y - 20), {255, 0, 0}, 16));
}

TEST_F(Widgets, TheScopeCoversTheWholeWindowWithItsReticleInTheMiddle) {
    hud::draw_scope_overlay(c, W, H, "sniper_teste", 2);
    EXPECT_TRUE(c.quads.empty());   // asked for, not arrived
    EXPECT_TRUE(c.requested.contains("sniper_teste.png"));
    hud::CanvasImage img = solida("sniper_teste.png", kMira, 1024, 1024);
    pintar(img, 0, 768, 32, 32, kReticulo);
    c.image_tx.send(std::move(img));
    quadro(nullptr);
    hud::draw_scope_overlay(c, W, H, "sniper_teste", 2);
    quadro(nullptr);
    const auto lido = ctx->ler();
    for (const auto& [x, y] : {std::pair{2u, 2u}, {W - 3, H - 3}, {W / 4, H / 4}, {3 * W / 4, 3 * H / 4}, {2u, H - 3}})
        EXPECT_TRUE(perto(pixel(lido, x, y), kMira, 2)) << x << "," << y;
    EXPECT_TRUE(perto(pixel(lido, W / 2, H / 2), kReticulo, 2));
}

TEST_F(Widgets, DamageFromBehindLeftPointsDownAndLeft) {
    // The player looks along -z (yaw 0); the shot came from (-1, 0, +1) of him.
    c.damage_dirs.push_back({std::atan2(-1.0f, 1.0f), 255});
    c.draw_damage_indicators(W, H, 0, false, 0);
    quadro(nullptr);
    const auto img = ctx->ler();
    const float l = std::clamp(H / 768.0f, 0.6f, 1.2f), d = 140 * l * std::numbers::sqrt2_v<float> / 2;
    const auto em = [&](float sx, float sy) {
        return pixel(img, static_cast<std::uint32_t>(W / 2.0f + sx * d), static_cast<std::uint32_t>(H / 2.0f + sy * d));
    };
    EXPECT_TRUE(perto(em(-1, 1), kSeta, 2));
    EXPECT_TRUE(perto(em(1, 1), fundo, 2));
    EXPECT_TRUE(perto(em(1, -1), fundo, 2));
    EXPECT_TRUE(perto(em(-1, -1), fundo, 2));
    // Dead: the list empties.
    c.draw_damage_indicators(W, H, 0, true, 0);
    EXPECT_TRUE(c.damage_dirs.empty());
}

TEST_F(Widgets, TheRespawnBarFillsWithProgress) {
    const float k = H / 768.0f, x0 = (W - 1024 * k) / 2;
    const auto y = static_cast<std::uint32_t>(733 * k);
    const auto x_em = [&](float f) { return static_cast<std::uint32_t>(x0 + (309 + 405 * f) * k); };
    for (const float progresso : {-0.5f, 0.25f, 0.75f, 2.0f}) {
        auto p = pintor();
        hud::draw_respawn_screen(c, p, progresso, 4, "Q");
        quadro(&p);
        const auto img = ctx->ler();
        const float cheio = std::clamp(progresso, 0.0f, 1.0f);
        for (const float f : {0.1f, 0.5f, 0.9f})
            EXPECT_EQ(perto(pixel(img, x_em(f), y), kBarra, 2), f < cheio) << progresso << " em " << f;
    }
}

// ---- The mission countdown on the clock seam ---------------------------------------------------

struct RelogioDoHud : ::testing::Test {
    std::shared_ptr<teste::RelogioDoTeste> clock = std::make_shared<teste::RelogioDoTeste>();
    void SetUp() override { lib::set_relogio(clock); }
    void TearDown() override { lib::set_relogio(nullptr); }
};

TEST_F(RelogioDoHud, CountdownSoundsOncePerNumberThenTheAnnouncerOnce) {
    teste::Pasta pasta{"hud_contagem"};
    PoolParado parado;
    hud::Canvas c = hud::Canvas::create(pasta.p, parado.pool);
    pintor::UiPainter p(teste::fonte(), 800, 600);
    const std::string snd = "/static/game/hud/snd/";
    struct Passo {
        std::uint32_t n;
        std::optional<std::string> som;
    };
    const std::vector<Passo> passos{{5, {}},
                                    {3, snd + "ui_mission_countdown_3.wav"},
                                    {3, {}},
                                    {3, {}},
                                    {2, snd + "ui_mission_countdown_2.wav"},
                                    {1, snd + "ui_mission_countdown.wav"},
                                    {1, {}}};
    for (const Passo& passo : passos) {
        EXPECT_EQ(hud::draw_mission_countdown(c, p, passo.n), passo.som) << passo.n;
        clock->avancar(std::chrono::milliseconds(40));
    }
    const auto anuncio = hud::draw_mission_countdown(c, p, 0);
    ASSERT_TRUE(anuncio);
    EXPECT_TRUE(anuncio->starts_with(snd + "mv_ann_start_mission_")) << *anuncio;
    EXPECT_EQ(hud::draw_mission_countdown(c, p, 0), std::nullopt);
    // Jumping from 2 to 5 ends it too.
    EXPECT_TRUE(hud::draw_mission_countdown(c, p, 2));
    EXPECT_TRUE(hud::draw_mission_countdown(c, p, 5));
}

TEST_F(RelogioDoHud, TheCountingUpClockReadsTheHudStart) {
    teste::Pasta pasta{"hud_relogio"};
    PoolParado parado;
    hud::Canvas c = hud::Canvas::create(pasta.p, parado.pool);
    for (const char d : std::string("0123456789etc"))
        c.images.emplace(d == 'e' ? "oficial/Num_W24/ss_etc.png" : fmt::format("oficial/Num_W24/ss_{}.png", d),
                         hud::LoadedImage{1, 1, 1});
    pintor::UiPainter p(teste::fonte(), 1024, 768);
    const auto relogio = [&](std::optional<std::int64_t> resta) {
        c.quads.clear();
        hud::HudInfo in;
        in.time_left = resta;
        hud::draw_hud(c, p, in);
        std::string t;
        for (const hud::CanvasQuad& q : c.quads)
            if (q.name.starts_with("oficial/Num_W24/ss_") && q.name != "oficial/Num_W24/ss_etc.png")
                t += q.name[std::string_view("oficial/Num_W24/ss_").size()];
        return t;
    };
    EXPECT_EQ(relogio({}), "0000");
    clock->avancar(std::chrono::seconds(65));
    EXPECT_EQ(relogio({}), "0105");
    EXPECT_EQ(relogio(3725), "6205");
    EXPECT_EQ(relogio(6005), "0005");
    EXPECT_EQ(relogio(-3), "0000");
}

TEST(CorDeNick, TheRainbowStepsEveryTenthOfASecondWithoutAPalette) {
    struct Caso {
        double t;
        int r, g, b;
    };
    for (const Caso& k : {Caso{0, 255, 0, 0}, {150, 255, 51, 0}, {1500, 0, 255, 255}, {2999, 255, 0, 50}}) {
        const auto c = hud::nick_color(0x05, k.t);
        ASSERT_TRUE(c) << k.t;
        EXPECT_EQ(std::lround((*c)[0] * 255), k.r) << k.t;
        EXPECT_EQ(std::lround((*c)[1] * 255), k.g) << k.t;
        EXPECT_EQ(std::lround((*c)[2] * 255), k.b) << k.t;
        EXPECT_EQ((*c)[3], 1.0f);
    }
    EXPECT_FALSE(hud::nick_color(0x09, 0));   // unknown mode
    EXPECT_FALSE(hud::nick_color(0, 0));
}

TEST(CorDeNick, PaletteEffectsBlinkPulseAndNeedBothEntries) {
    // The palette is the process's: this binary sets it once, here.
    hud::set_nick_palette({{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}});
    // Blink between entries 2 and 1 at speed byte 16 (twice as fast): every 300 ms.
    const std::uint64_t pisca = 0x10'01'02'03;
    EXPECT_EQ(hud::nick_color(pisca, 0), (hud::Rgba{0, 1, 0, 1}));
    EXPECT_EQ(hud::nick_color(pisca, 299), (hud::Rgba{0, 1, 0, 1}));
    EXPECT_EQ(hud::nick_color(pisca, 300), (hud::Rgba{0, 0, 1, 1}));
    EXPECT_EQ(hud::nick_color(pisca, 600), (hud::Rgba{0, 1, 0, 1}));
    // Pulse from entry 0 to 1 over 2 s: halfway at 500 ms, the second colour at 1 s.
    const auto meio = hud::nick_color(0x00'01'00'02, 500);
    ASSERT_TRUE(meio);
    EXPECT_NEAR((*meio)[0], 0.5f, 1e-4);
    EXPECT_NEAR((*meio)[2], 0.5f, 1e-4);
    EXPECT_EQ(hud::nick_color(0x00'01'00'02, 1000), (hud::Rgba{0, 0, 1, 1}));
    // A second entry beyond the palette: no colour; static needs only the first.
    EXPECT_FALSE(hud::nick_color(0x00'09'00'02, 0));
    EXPECT_EQ(hud::nick_color(0x00'09'02'01, 0), (hud::Rgba{0, 1, 0, 1}));
}

// Glyphs one plain drawing of `t` lays out.
std::size_t glifos(std::string_view t) {
    pintor::UiPainter p(teste::fonte(), 400, 300);
    p.text(t, 0, 0, 16, {1, 1, 1, 1});
    return p.glyphs.size();
}

TEST(Nick, StarGlowAndOutlineCopiesAndTheWidthWithTheStar) {
    const std::string_view nome = "Jogador";
    const std::size_t n = glifos(nome), estrela = glifos("\u2605 ");
    ASSERT_GT(n, 0u);
    struct Caso {
        const char* o_que;
        std::uint64_t efeito, star;
        bool contorno;
        std::size_t copias;       // copies of the name under it
        std::size_t estrelas;     // star drawings
    };
    const std::vector<Caso> casos{
        {"plain", 0, 0, false, 0, 0},
        {"outline", 0, 0, true, 8, 0},
        {"gold star glows without outline", 0, 2, false, 4, 2},
        {"blue star, no glow", 0, 1, false, 0, 2},
        {"rainbow effect", 0x05, 0, false, 4, 0},
        {"unknown effect falls back to the outline", 0x09, 0, true, 8, 0},
    };
    for (const Caso& k : casos) {
        pintor::UiPainter p(teste::fonte(), 400, 300);
        hud::NickOutline contorno{k.contorno, {0, 0, 0, 1}};
        const auto [w, h] = hud::draw_nick(p, nome, 10, 10, 16, 0, k.efeito, k.star, {1, 1, 1, 1}, contorno);
        EXPECT_EQ(p.glyphs.size(), n * (k.copias + 1) + estrela * k.estrelas) << k.o_que;
        const float largura = p.measure(nome, 16) + (k.estrelas ? p.measure("\u2605 ", 16) : 0);
        EXPECT_FLOAT_EQ(w, largura) << k.o_que;
        EXPECT_GT(h, 0) << k.o_que;
        if (k.star == 2) {
            EXPECT_FLOAT_EQ(contorno.colour[3], 0.55f);
        }
        if (k.efeito == 0x05) {
            EXPECT_EQ(contorno.colour, (hud::Rgba{1, 0, 0, 1}));   // the first 100 ms: red
        }
    }
}

// ---- Minimap, kill feed and kill marks -------------------------------------------------------

constexpr Cor kMapa{40, 120, 40}, kEu{250, 220, 0}, kInimigo{230, 20, 20}, kFundoFeed{200, 120, 20},
    kItem{20, 40, 220};

// The minimap of the arena with the player at the origin: a 64 x 64 picture, one pixel a
// metre, the origin at its centre.
hud::MinimapBlock bloco(float yaw, std::vector<hud::MinimapEnemy> inimigos) {
    hud::MinimapBlock b;
    b.map = "arena";
    b.yaw = yaw;
    b.enemies = std::move(inimigos);
    return b;
}

TEST_F(Widgets, TheMinimapTurnsWithThePlayerOrStaysFixed) {
    c.image_tx.send(solida("oficial/mm_me.png", kEu));
    c.image_tx.send(solida("oficial/mm_red.png", kInimigo));
    quadro(nullptr);
    const float s = H / 768.0f, k = 0.8f * s, C = 85.5f * s;
    const auto olhar = [&](bool fixo, float yaw) {
        c.minimap = fixo;
        auto p = pintor();
        hud::HudInfo in;
        // 25 m straight ahead at yaw 0 (forward is -z).
        in.minimap = bloco(yaw, {{"Bot 1", 0, -25, 0, true}});
        hud::draw_hud(c, p, in);
        quadro(&p);
        return ctx->ler();
    };
    // The picture alone, before its record: nothing of the map is drawn.
    c.image_tx.send(solida("mm:arena", kMapa, 64, 64));
    auto img = olhar(false, 0);
    EXPECT_TRUE(perto(pixel(img, std::uint32_t(C), std::uint32_t(C)), fundo, 2));
    c.minimap_tx.send({"arena", {1, 32, 32}});
    quadro(nullptr);
    struct Caso {
        const char* nome;
        bool fixo;
        float yaw;
        float dy;   // where the enemy lands below the centre, in metres on the picture
    };
    for (const Caso& caso : {Caso{"girando, olhando para -z", false, 0, -25}, Caso{"fixo", true, 1.5707963f, 25}}) {
        img = olhar(caso.fixo, caso.yaw);
        const auto em = [&](float x, float y) { return pixel(img, std::uint32_t(x), std::uint32_t(y)); };
        EXPECT_TRUE(perto(em(C, C), kEu, 2)) << caso.nome;                        // own arrow at the centre
        EXPECT_TRUE(perto(em(C + 9, C), kMapa, 2)) << caso.nome;                  // the picture around it
        EXPECT_TRUE(perto(em(C + 20, C), fundo, 2)) << caso.nome;                 // beyond its 32 m
        EXPECT_TRUE(perto(em(C, C + caso.dy * k), kInimigo, 2)) << caso.nome;     // the revealed enemy
        EXPECT_TRUE(perto(em(C, C - caso.dy * k), kMapa, 2)) << caso.nome;
    }
}

// The minimap draws what its list names, in its order: the frame, the map, the allies (dead
// ones marked), the revealed enemies, the labels (a bomb map's "A" and "B"), the own arrow
// and the two zoom buttons; nothing else stands on it.
TEST_F(Widgets, TheMinimapDrawsItsItemsInTheirOrderAndNothingElse) {
    c.image_tx.send(solida("mm:arena", kMapa, 256, 256));
    c.minimap_tx.send({"arena", {3, 128, 128}});
    for (const char* n : {"oficial/mm_bg.png", "oficial/mm_ally.png", "oficial/mm_dead.png", "oficial/mm_red.png",
                          "oficial/mm_me.png", "oficial/plus.png", "oficial/minus.png"})
        c.image_tx.send(solida(n, kEu));
    quadro(nullptr);
    auto p = pintor();
    hud::HudInfo in;
    in.minimap = bloco(0, {{"Bot 1", 0, -10, 0, true}});
    in.minimap->allies = {{-10, 0, 0, false}, {10, 0, 0, true}};
    in.minimap->labels = {{"A", 0, -6, false}, {"B", 10, -8, true}};
    hud::draw_hud(c, p, in);
    std::vector<std::string> nomes;
    for (const hud::CanvasQuad& q : c.quads)
        if (q.name.starts_with("oficial/m") || q.name.starts_with("mm:") || q.name.starts_with("oficial/plus") || q.clip)
            nomes.push_back(q.name);
    EXPECT_EQ(nomes, (std::vector<std::string>{"oficial/mm_bg.png", "mm:arena", "oficial/mm_ally.png", "oficial/mm_dead.png",
                                               "oficial/mm_red.png", "oficial/mm_me.png", "oficial/plus.png",
                                               "oficial/minus.png"}));
    // The labels in their colours: gold, and red where the bomb lies.
    const auto letra = [&](std::string_view t, float r, float g) {
        return std::ranges::any_of(p.glyphs, [&](const gfx::GlyphQuad& q) {
            return std::fabs(q.r - r) < 0.01f && std::fabs(q.g - g) < 0.01f;
        }) && teste::desenhou(p.glyphs, t);
    };
    EXPECT_TRUE(letra("A", 1, 0.827f));
    EXPECT_TRUE(letra("B", 1, 0.188f));
}

// The planted bomb's fuse reads as the clock does: seconds and hundredths below a minute,
// minutes before them from one on; red and pulsing through the last ten seconds.
TEST_F(Widgets, TheFuseReadsAsTheClockAndTurnsRedForTheLastTenSeconds) {
    struct Caso {
        float segundos;
        const char* texto;
    };
    for (const Caso& k : {Caso{9.5f, "09:50"}, Caso{10, "10:00"}, Caso{75.5f, "01:15:50"}, Caso{42.25f, "42:25"},
                          Caso{0.04f, "00:04"}, Caso{-3, "00:00"}, Caso{std::nanf(""), "00:00"},
                          Caso{1e9f, "99:59:00"}})
        EXPECT_EQ(hud::fuse_text(k.segundos), k.texto) << k.segundos;
    for (const float segundos : {9.5f, 10.0f}) {
        auto p = pintor();
        hud::HudInfo in;
        in.bomb_planted = true, in.bomb_seconds = segundos;
        hud::draw_hud(c, p, in);
        ASSERT_TRUE(teste::desenhou(p.glyphs, hud::fuse_text(segundos)));
        const bool vermelho = std::ranges::any_of(p.glyphs, [](const gfx::GlyphQuad& g) {
            return g.r == 1 && std::fabs(g.g - 0.2f) < 0.01f && std::fabs(g.b - 0.2f) < 0.01f;
        });
        EXPECT_EQ(vermelho, segundos < 10) << segundos;
        quadro(&p);
    }
}

TEST_F(Widgets, KillFeedHighlightsOwnLinesAndShowsWeaponIcons) {
    c.image_tx.send(solida("km/feed_bg.png", kFundoFeed));
    c.image_tx.send(solida("/rml/items/103004.png", kItem));
    quadro(nullptr);
    hud::HudInfo in;
    in.kill_feed = {{"Você", "Bot 1", "", 0, 0, 1, false, true}, {"Bot 2", "Bot 3", "", 103004, 1, 1, false, false}};
    auto p = pintor();
    hud::draw_hud(c, p, in);
    quadro(&p);
    const auto img = ctx->ler();
    const float s = H / 768.0f, f = 1.3f * s;
    const float y0 = s * (64 + 1.3f * 29), y1 = y0 + 39 * s;
    // The own line over the highlight, the other without.
    EXPECT_TRUE(perto(pixel(img, std::uint32_t(W - 300 * f), std::uint32_t(y0 - 6 * f)), kFundoFeed, 2));
    EXPECT_TRUE(perto(pixel(img, std::uint32_t(W - 300 * f), std::uint32_t(y1 - 6 * f)), fundo, 2));
    // The weapon icon right of the killer, 100 f wide, ending at the victim's name.
    const float xv = W - 15 * f - p.measure("Bot 3", 11 * f);
    EXPECT_TRUE(perto(pixel(img, std::uint32_t(xv - 50 * f), std::uint32_t(y1 + 8 * f)), kItem, 2));
}

// A line without a weapon icon ends the killer's name 34 f left of the victim's, with a head
// shot or without one; the head-shot mark lies beside the ">" as the feed places it.
TEST_F(Widgets, WithoutAWeaponIconTheKillersNameEnds34fLeftOfTheVictims) {
    constexpr Cor kHs{240, 30, 160};
    c.image_tx.send(solida("km/feed_hs.png", kHs));
    quadro(nullptr);
    const float s = H / 768.0f, f = 1.3f * s, y = s * (64 + 1.3f * 29);
    for (const bool cabeca : {false, true}) {
        SCOPED_TRACE(cabeca ? "com HS" : "sem HS");
        hud::HudInfo in;
        in.kill_feed = {{"Roteiro 22", "Novato", cabeca ? "HS" : "", 0, 1, 0, cabeca, false}};
        auto p = pintor();
        hud::draw_hud(c, p, in);
        const bool marca = std::ranges::any_of(c.quads, [](const hud::CanvasQuad& q) { return q.name == "km/feed_hs.png"; });
        EXPECT_EQ(marca, cabeca);
        const float xv = W - 15 * f - p.measure("Novato", 11 * f);
        // The name's own letters (the blue side's colour, not the outline's black).
        float fim = 0;
        std::size_t letras = 0;
        for (const gfx::GlyphQuad& g : p.glyphs) {
            if (std::fabs(g.g - 182 / 255.0f) > 0.01f || std::fabs(g.b - 243 / 255.0f) > 0.01f) continue;
            if (g.y + g.h < y - 12 * f || g.y > y + 11 * f) continue;
            ++letras;
            fim = std::max(fim, g.x + g.w);
        }
        EXPECT_EQ(letras, glifos("Roteiro 22"));
        EXPECT_NEAR(fim, xv - 34 * f, 2 * f);
        quadro(&p);
    }
}

TEST_F(RelogioDoHud, KillMarksPlayOneAfterAnotherAndTheRowKeepsNine) {
    teste::Pasta pasta{"hud_marcas"};
    PoolParado parado;
    gfx::set_display_scale(1);
    hud::Canvas c = hud::Canvas::create(pasta.p, parado.pool);
    pintor::UiPainter p(teste::fonte(), 1024, 768);
    const auto quadro = [&] {
        clock->avancar(std::chrono::milliseconds(50));
        hud::draw_hud(c, p, {});
    };
    c.pending_marks.push_back({{20, 40, 60}, 2, 0, 1});
    c.pending_marks.push_back({{}, -1, 3, 1});
    quadro();
    ASSERT_TRUE(c.current_mark);
    EXPECT_EQ(c.pending_marks.size(), 1u);
    // The second mark waits for the banner to fade and the badge to settle in the row.
    int n = 0;
    bool livres_antes = false;
    while (!c.pending_marks.empty() && n++ < 400) {
        livres_antes = c.mark_slot_free && c.icon_slot_free && !c.current_mark && c.kill_icons[0].state == 5;
        quadro();
    }
    EXPECT_TRUE(livres_antes);
    ASSERT_EQ(c.kill_icons.size(), 2u);
    EXPECT_EQ(c.kill_icons[0].state, 5);
    EXPECT_FALSE(c.current_mark);
    EXPECT_EQ(c.steps_shown, 2u);   // all three steps came out
    // Ten badges: the oldest leaves the row.
    for (std::int32_t i = 0; i < 10; ++i) c.pending_marks.push_back({{}, -1, i, 2});
    for (n = 0; n < 4000 && !(c.pending_marks.empty() && c.icon_slot_free); ++n) quadro();
    ASSERT_EQ(c.kill_icons.size(), 9u);
    EXPECT_EQ(c.kill_icons.front().icon, 1);
    EXPECT_EQ(c.kill_icons.back().icon, 9);
    EXPECT_EQ(c.settled_count, 9u);
    // A death of the player clears the row (as a fresh canvas has it).
    hud::KillTracker t;
    std::vector<hud::FeedEntry> anel;
    hud::update_kill_marks(t, c, anel, std::vector<std::string>{"Você"}, 1, false, false, nullptr);
    clock->avancar(std::chrono::milliseconds(10));
    anel.push_back({"Bot 1  >  Você", clock->agora()});
    hud::update_kill_marks(t, c, anel, std::vector<std::string>{"Você"}, 1, false, false, nullptr);
    EXPECT_TRUE(c.kill_icons.empty());
    EXPECT_TRUE(c.icon_slot_free && c.mark_slot_free);
}

}  // namespace
