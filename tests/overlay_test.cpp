// The 2D layer on the real game window (Xvfb, Mesa) driven through the event loop with
// synthetic SDL mouse and finger events and a fake clock: buttons drawn by one frame take the
// clicks of the next, the last-drawn box and the top painter win, queued clicks keep their
// order, option ids never reach the dispatcher, boxes survive a frame without fonts; the
// overlay clock; the gauge and respawn fractions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "gl_teste.hpp"
#include "laco_relogio.hpp"
#include "telas/telas.hpp"
#include "treino_teste.hpp"

namespace {

using namespace std::chrono_literals;
using app::AppMode;

class Overlay : public teste::LacoComRelogio {
protected:
    Overlay() : LacoComRelogio("200x100") {}
    // One redraw through the loop, a little later than the last.
    void redesenhar() {
        relogio->avancar(16ms);
        t->evento(plat::PedidoRedesenho{});
    }
    void clicar(float x, float y) {
        SDL_Event m{};
        m.type = SDL_MOUSEMOTION;
        m.motion.x = static_cast<Sint32>(x);
        m.motion.y = static_cast<Sint32>(y);
        t->sdl(m);
        t->clique(true);
        t->clique(false);
    }
    void tocar(float x, float y) {
        SDL_Event e{};
        e.tfinger.windowID = SDL_GetWindowID(t->janela().sdl());
        e.tfinger.fingerId = 3;
        e.tfinger.x = x / 200;
        e.tfinger.y = y / 100;
        e.type = SDL_FINGERDOWN;
        t->sdl(e);
        relogio->avancar(50ms);
        e.type = SDL_FINGERUP;
        t->sdl(e);
    }
    // Draws these buttons in every frame from now on, the last ones into the top painter. The
    // template screens (which draw nothing yet) take the page, so that no page's own buttons
    // mix with them.
    void botoes(std::vector<app::HitBox> main, std::vector<app::HitBox> top = {}) {
        a().screens->forced_visible = true;
        a().test_layer = [main, top](app::Quadro2d& q) {
            for (const auto& b : main) q.painter.button(b.action, b.action, b.x, b.y, b.w, b.h, false);
            for (const auto& b : top) q.top().button(b.action, b.action, b.x, b.y, b.w, b.h, false);
        };
        redesenhar();
    }
};

TEST_F(Overlay, AMouseClickOnAButtonActsInTheNextFrame) {
    botoes({{20, 20, 80, 30, "opcoes"}});
    ASSERT_EQ(a().hit_boxes.size(), 1u);
    clicar(10, 10);   // beside the button
    clicar(100, 50);  // its bottom-right corner
    EXPECT_EQ(a().pending_clicks.size(), 2u);
    EXPECT_EQ(a().mode, AppMode::Menu);   // nothing acts before the next frame
    redesenhar();
    EXPECT_TRUE(a().pending_clicks.empty());
    EXPECT_EQ(a().mode, AppMode::OpcoesRapidas);
}

TEST_F(Overlay, AFingerTapOnAButtonActs) {
    botoes({{100, 40, 60, 30, "placar"}});
    tocar(130, 55);
    ASSERT_EQ(a().pending_clicks.size(), 1u);
    redesenhar();
    EXPECT_TRUE(a().input.scoreboard_toggle);
    tocar(10, 90);   // no button there
    redesenhar();
    EXPECT_TRUE(a().input.scoreboard_toggle);
}

TEST_F(Overlay, TheLastDrawnBoxAndTheTopPainterWin) {
    // "opcoes" is drawn last in the main painter, "placar" into the top painter before it.
    botoes({{0, 0, 200, 100, "online"}, {20, 20, 100, 60, "opcoes"}}, {{60, 40, 30, 20, "placar"}});
    ASSERT_EQ(a().hit_boxes.size(), 3u);
    EXPECT_EQ(a().hit_boxes.back().action, "placar");   // the top painter's boxes come last
    clicar(70, 45);   // in all three
    redesenhar();
    EXPECT_TRUE(a().input.scoreboard_toggle);
    EXPECT_EQ(a().mode, AppMode::Menu);
    clicar(30, 30);   // in the two main ones
    redesenhar();
    EXPECT_EQ(a().mode, AppMode::OpcoesRapidas);
}

TEST_F(Overlay, ClicksOfOneFrameActInOrderAgainstTheSameBoxes) {
    a().screens->forced_visible = true;   // no page's own keypad under the test's
    a().test_layer = [](app::Quadro2d& q) { q.painter.code_keypad(0, 0, 200); };
    redesenhar();
    ASSERT_EQ(a().hit_boxes.size(), 32u);
    const float e = 25, row = 0.78f * 25;
    clicar(2 * e + 12, 2 * row + 9);   // row 2, column 2: "U"
    clicar(0 * e + 12, 0 * row + 9);   // "A"
    clicar(7 * e + 12, 3 * row + 9);   // "9"
    clicar(1 * e, 10);                 // between two keys: nothing
    redesenhar();
    EXPECT_EQ(a().link_code, "UA9");
}

TEST_F(Overlay, OptionIdsNeverReachTheDispatcher) {
    teste::treino_vazio(a());
    botoes({{0, 0, 100, 100, "op:placar"}, {100, 0, 100, 100, "t:op:placar"}});
    t->evento(plat::Foco{false});   // a free cursor: clicks on buttons queue in a match
    t->evento(plat::Ocioso{});
    ASSERT_FALSE(t->s.cursor_grabbed);
    clicar(50, 50);
    clicar(150, 50);
    ASSERT_EQ(a().pending_clicks.size(), 2u);   // both on buttons
    redesenhar();
    EXPECT_FALSE(a().input.scoreboard_toggle);
    // With the window open the click goes to it, and the window stays as it was.
    a().match->esc_menu = true;
    a().match->options_window = opcoes::OptionsWindowState{lib::Json{{"fov", 70}}};
    clicar(50, 50);
    clicar(150, 50);
    redesenhar();
    EXPECT_FALSE(a().input.scoreboard_toggle);
    ASSERT_TRUE(a().match->options_window);
    EXPECT_EQ(a().match->options_window->opts, (lib::Json{{"fov", 70}}));
}

TEST_F(Overlay, WithoutFontsNothingIsDrawnAndTheLastBoxesStay) {
    botoes({{20, 20, 80, 30, "opcoes"}});
    auto fonts = std::move(a().fonts);
    a().fonts.reset();
    botoes({{0, 0, 10, 10, "online"}});   // this frame draws nothing
    ASSERT_EQ(a().hit_boxes.size(), 1u);
    EXPECT_EQ(a().hit_boxes[0].action, "opcoes");
    clicar(50, 30);
    redesenhar();
    EXPECT_EQ(a().mode, AppMode::OpcoesRapidas);
    a().fonts = std::move(fonts);
    a().test_layer = nullptr;
    redesenhar();
    EXPECT_TRUE(a().hit_boxes.empty());   // a drawn frame replaces the boxes
}

TEST_F(Overlay, TheOverlayClockRunsOnlyInAMatch) {
    const lib::Instante before = a().overlay_clock;
    redesenhar();
    EXPECT_EQ(a().overlay_clock, before);
    teste::treino_vazio(a());
    float interval = -1;
    a().test_layer = [&](app::Quadro2d& q) { interval = q.interval; };
    redesenhar();
    EXPECT_EQ(a().overlay_clock, relogio->agora());
    relogio->avancar(34ms);
    a().frame(*t->s.gl->renderer, 200, 100, 0);
    EXPECT_NEAR(interval, 0.034f, 1e-6f);
}

// ---- Pixels -------------------------------------------------------------------------------

// A solid image, delivered to the canvas as a loader would.
void entregar(hud::Canvas& c, std::string nome, std::array<std::uint8_t, 4> cor) {
    hud::CanvasImage img{std::move(nome), 4, 4, {}};
    for (int i = 0; i < 16; ++i) img.pixels.insert(img.pixels.end(), cor.begin(), cor.end());
    c.image_tx.send(std::move(img));
}

constexpr teste::Cor kCeu{115, 140, 166}, kVermelho{255, 0, 0}, kVerde{0, 255, 0}, kAzul{0, 0, 255},
    kBranco{255, 255, 255}, kAmarelo{255, 255, 0};
// The button's fill (0.18, 0.22, 0.29) at 0.95 over its frame at 0.9 over the sky.
constexpr teste::Cor kFundoBotao{49, 60, 78};
// The plain pages' background (0.05, 0.06, 0.08).
constexpr teste::Cor kFundoPagina{13, 15, 20};

// Painter text, a button and canvas images through the overlay of a training frame, over its
// 3D pass: rectangles under images, texts over images, the top painter over everything.
TEST_F(Overlay, TextButtonAndImagesOverThe3dFrame) {
    teste::treino_vazio(a());
    entregar(a().canvas, "teste:verde", {0, 255, 0, 255});
    gfx::GlyphQuad bloco{};
    a().test_layer = [&](app::Quadro2d& q) {
        q.painter.rect(10, 10, 80, 80, {1, 0, 0, 1});
        a().canvas.push_image("teste:verde", 50, 10, 80, 80, {1, 1, 1, 1});
        q.painter.text("\u2588", 60, 20, 40, {1, 1, 1, 1});   // a full block: a solid glyph
        bloco = q.painter.glyphs.back();
        q.painter.button("OK", "opcoes", 140, 60, 50, 30, false);
        q.top().rect(0, 0, 20, 20, {0, 0, 1, 1});
    };
    gfx::Renderer& r = *t->s.gl->renderer;
    // The image arrives at the first flush and the block's new glyph is uploaded at the next
    // frame's start: the third frame shows everything.
    for (int i = 0; i < 3; ++i) a().frame(r, 200, 100, 1.0f / 60);
    const imagem::RgbaImage img = r.read_pixels(200, 100);
    using teste::perto;
    using teste::pixel;
    EXPECT_TRUE(perto(pixel(img, 195, 5), kCeu, 3)) << "the 3D pass under it all";
    EXPECT_TRUE(perto(pixel(img, 30, 50), kVermelho, 3)) << "a painter rectangle";
    EXPECT_TRUE(perto(pixel(img, 70, 80), kVerde, 3)) << "the image over the rectangle";
    EXPECT_TRUE(perto(pixel(img, 120, 50), kVerde, 3)) << "the image alone";
    const auto cx = static_cast<std::uint32_t>(bloco.x + bloco.w / 2), cy = static_cast<std::uint32_t>(bloco.y + bloco.h / 2);
    EXPECT_TRUE(perto(pixel(img, cx, cy), kBranco, 3)) << "the text over the image";
    EXPECT_TRUE(perto(pixel(img, 10, 10), kAzul, 3)) << "the top painter over the rectangle";
    EXPECT_TRUE(perto(pixel(img, 143, 87), kFundoBotao, 3)) << "the button's fill";
    int claros = 0;   // the label's light pixels on the dark fill
    for (std::uint32_t y = 62; y < 88; ++y)
        for (std::uint32_t x = 142; x < 188; ++x)
            if (pixel(img, x, y).r > 150) ++claros;
    EXPECT_GT(claros, 20);
    ASSERT_EQ(a().hit_boxes.size(), 1u);
    EXPECT_EQ(a().hit_boxes[0].action, "opcoes");
}

// The template GUI lies under the images out of a match and over them in a match while the
// options window is open; in a match without that window it is not drawn.
TEST_F(Overlay, TemplateGuiAgainstTheImages) {
    gfx::Renderer& r = *t->s.gl->renderer;
    const std::array<std::uint8_t, 4> amarelo{255, 255, 0, 255};
    const std::uint32_t textura = r.register_ui_texture(1, 1, amarelo);
    entregar(a().canvas, "teste:verde", {0, 255, 0, 255});
    a().test_layer = [&](app::Quadro2d& q) {
        gfx::GlyphQuad g{};
        g.x = 100, g.y = 10, g.w = 60, g.h = 40;
        q.gui_batches.push_back({textura, {g}});
        a().canvas.push_image("teste:verde", 130, 10, 60, 40, {1, 1, 1, 1});
    };
    const auto quadro = [&] {
        for (int i = 0; i < 2; ++i) a().frame(r, 200, 100, 1.0f / 60);
        return r.read_pixels(200, 100);
    };
    using teste::perto;
    using teste::pixel;
    a().screens->forced_visible = true;   // the template screens are up
    auto img = quadro();
    EXPECT_TRUE(perto(pixel(img, 110, 30), kAmarelo, 3));
    EXPECT_TRUE(perto(pixel(img, 145, 30), kVerde, 3)) << "out of a match the images cover the GUI";
    // No template screen: a plain page (here the frame of a session in play) and no GUI.
    a().screens->forced_visible = false;
    a().mode = AppMode::Online;
    a().session.emplace();
    a().session->state = online::ClientState::Playing;
    img = quadro();
    EXPECT_TRUE(perto(pixel(img, 110, 60), kFundoPagina, 3)) << "no template screen: no GUI";
    a().session.reset();
    a().mode = AppMode::Menu;

    teste::treino_vazio(a());
    img = quadro();
    EXPECT_TRUE(perto(pixel(img, 110, 30), kCeu, 3)) << "a match without the options window";
    EXPECT_TRUE(perto(pixel(img, 145, 30), kVerde, 3));
    a().match->esc_menu = true;
    a().match->options_window = opcoes::OptionsWindowState{};
    img = quadro();
    EXPECT_TRUE(perto(pixel(img, 145, 30), kAmarelo, 3)) << "the options window covers the HUD's images";
}

// Before a world is in, the 3D pass is still the world pass, from the menu camera: its clear
// colour shows wherever nothing else is drawn (here nothing is: without fonts the 2D layer
// draws nothing), on the title menu, while a match loads and once its world is in.
TEST_F(Overlay, TheWorldPassFromTheMenuCameraUntilAWorldIsIn) {
    gfx::Renderer& r = *t->s.gl->renderer;
    a().fonts.reset();
    const auto quadro = [&] {
        a().frame(r, 200, 100, 1.0f / 60);
        return r.read_pixels(200, 100);
    };
    using teste::perto;
    using teste::pixel;
    auto img = quadro();   // the title menu
    for (const auto& [x, y] : {std::pair{2u, 2u}, {100u, 50u}, {197u, 97u}})
        EXPECT_TRUE(perto(pixel(img, x, y), kCeu, 3)) << x << "," << y;
    a().mode = AppMode::Treino;   // a match still loading
    a().match.emplace();
    a().match->world_loader.emplace();
    img = quadro();
    EXPECT_TRUE(perto(pixel(img, 100, 50), kCeu, 3));
    teste::treino_vazio(a());
    img = quadro();
    EXPECT_TRUE(perto(pixel(img, 100, 50), kCeu, 3));
}

TEST(Gauge, FractionsOfTheOptionsWindowGauges) {
    const telas::WidgetRect slider{100, 200, 246, 30};   // a 200-pixel track inside 23 on each side
    const telas::WidgetRect frame{0, 100, 50, 200};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { std::string_view option; app::Ponto click; float w, h; telas::WidgetRect rect; std::optional<float> v; };
    for (const auto& c : std::initializer_list<Case>{
             {"opControlFovBg", {123, 0}, 1024, 768, slider, 0.0f},        // the left inner edge
             {"opControlFovBg", {323, 0}, 1024, 768, slider, 1.0f},        // the right inner edge
             {"opSoundBgmGageBg", {223, 0}, 1024, 768, slider, 0.5f},
             {"opControlMouseGageBg", {246, 0}, 2048, 768, slider, 0.0f},  // scaled to the reference width
             {"opSoundEffectGageBg", {0, 0}, 1024, 768, slider, -123.0f / 200},   // unclamped
             {"opControlScrollFrame", {0, 200}, 1024, 768, frame, 0.5f},
             {"opControlScrollFrame", {0, 100}, 1024, 384, frame, 0.5f},
             {"opControlFovBg", {123, 0}, 0, 0, slider, (123.0f * 1024 - 123) / 200},   // a zero window counts as 1
             // Rectangles without room for a track: no value instead of a division by zero.
             {"opControlFovBg", {123, 0}, 1024, 768, {100, 0, 46, 30}, std::nullopt},
             {"opControlFovBg", {123, 0}, 1024, 768, {100, 0, 20, 30}, std::nullopt},
             {"opControlScrollFrame", {0, 100}, 1024, 768, {0, 0, 50, 0}, std::nullopt},
             {"opControlFovBg", {123, 0}, 1024, 768, {nan, 0, 246, 30}, std::nullopt},
             {"opControlFovBg", {123, 0}, 1024, 768, {100, 0, nan, 30}, std::nullopt},
         }) {
        const auto v = app::gauge_fraction(c.option, c.click, c.w, c.h, c.rect);
        ASSERT_EQ(v.has_value(), c.v.has_value()) << c.option << " " << c.rect.w;
        if (v) {
            EXPECT_NEAR(*v, *c.v, 1e-5f * std::max(1.0f, std::abs(*c.v))) << c.option;
        }
    }
    for (std::string_view g : {"opControlFovBg", "opSoundBgmGageBg", "opSoundEffectGageBg", "opControlMouseGageBg",
                               "opControlScrollFrame"})
        EXPECT_TRUE(app::is_gauge(g)) << g;
    EXPECT_FALSE(app::is_gauge("opControlFov"));
}

TEST(Respawn, ProgressOverTheShortenedRespawnTime) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float timer, reduction, progress; };
    for (auto c : std::initializer_list<Case>{{1.5f, 0, 0.5f}, {2.1f, 0.3f, 1}, {0.7f, 0.3f, 1.0f / 3}, {9, 0, 1},
                                              {-1, 0, 0}, {0, 0, 0},
                                              // A respawn time of zero or less is over at once.
                                              {0, 1, 1}, {5, 1, 1}, {0, 2, 1}, {1, nan, 1}, {nan, 0, 0},
                                              {inf, 0, 1}, {1, -inf, 0}}) {
        const float p = app::respawn_progress(c.timer, c.reduction);
        EXPECT_TRUE(std::isfinite(p)) << c.timer << " " << c.reduction;
        EXPECT_NEAR(p, c.progress, 1e-6f) << c.timer << " " << c.reduction;
    }
}

}  // namespace
