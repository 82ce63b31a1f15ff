// The loading screen: the progress rule against "carga_n.txt" and the fetch counter, the
// fade, the cards' order and geometry, the panel's layout and the map picture's loader
// against the local service.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "fonte_teste.hpp"
#include "gl_teste.hpp"
#include "grafico/gfx.hpp"
#include "lobby/carga.hpp"
#include "pasta_teste.hpp"
#include "texto_teste.hpp"
#include "pool_parado.hpp"
#include "rede/content.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"

namespace {

using namespace std::chrono_literals;

struct Relogio {
    std::shared_ptr<teste::RelogioDoTeste> r = std::make_shared<teste::RelogioDoTeste>();
    Relogio() { lib::set_relogio(r); }
    ~Relogio() { lib::set_relogio(nullptr); }
};

TEST(LoadingProgress, ExpectedCountFromTheFile) {
    struct Caso {
        std::optional<std::string> texto;
        float esperado;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Caso& c : std::initializer_list<Caso>{
             {std::nullopt, 300}, {"  450\n", 450}, {"abc", 300}, {"", 300}, {"5", 20}, {"0", 20}, {"-3", 20},
             {"1e3", 1000}, {"inf", inf}, {"nan", 20}, {"+312", 312}, {"12.5", 20}, {"312.5", 312.5f},
             {"3 1", 300}, {"++3", 300}, {std::string("\xff\xfe"), 300}, {"1e99", inf}}) {
        SCOPED_TRACE(c.texto.value_or("(sem arquivo)"));
        EXPECT_EQ(carga::expected_from_text(c.texto), c.esperado);
    }
}

TEST(LoadingProgress, StartFinishAndTheFile) {
    Relogio rel;
    teste::Pasta pasta("carga");
    carga::LoadingProgress p = carga::LoadingProgress::create(pasta.p);
    EXPECT_EQ(p.path, pasta.p / "carga_n.txt");
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.expected, 1);

    // Finish while inactive: nothing.
    p.finish();
    EXPECT_FALSE(p.finished);

    content::fetch_count = 55;
    p.start();
    EXPECT_EQ(content::fetch_count.load(), 0u);
    EXPECT_EQ(p.expected, 300);
    EXPECT_TRUE(p.active);
    EXPECT_LT(p.tip, carga::kTips);

    // 19 fetches: the file is left alone, the finish noted.
    content::fetch_count = 19;
    p.finish();
    ASSERT_TRUE(p.finished);
    EXPECT_FALSE(std::filesystem::exists(p.path));

    p.start();
    content::fetch_count = 20;
    p.finish();
    EXPECT_EQ(lib::read_file(p.path).value_or(""), "20");
    const lib::Instante primeiro = *p.finished;
    // A second finish does nothing: no rewrite, the moment unchanged.
    rel.r->avancar(1s);
    content::fetch_count = 400;
    p.finish();
    EXPECT_EQ(*p.finished, primeiro);
    EXPECT_EQ(lib::read_file(p.path).value_or(""), "20");

    p.start();
    EXPECT_EQ(p.expected, 20);
    content::fetch_count = 312;
    p.finish();
    EXPECT_EQ(lib::read_file(p.path).value_or(""), "312");
    p.start();
    EXPECT_EQ(p.expected, 312);
    EXPECT_FALSE(p.finished);
    EXPECT_EQ(p.shown, 0);
}

TEST(LoadingProgress, PercentageRule) {
    Relogio rel;
    teste::Pasta pasta("carga");
    carga::LoadingProgress p = carga::LoadingProgress::create(pasta.p);
    p.start();
    struct Passo {
        std::uint32_t buscas;
        float pct;
    };
    // expected 300: 150 -> 50; then a load larger than the last one creeps to 97 and waits.
    for (const Passo& s : std::initializer_list<Passo>{{0, 0}, {150, 50}, {100, 50}, {299, 97}, {400, 97}}) {
        content::fetch_count = s.buscas;
        EXPECT_FLOAT_EQ(p.percentage(), s.pct) << s.buscas;
    }
    p.expected = 20;
    p.shown = 0;
    content::fetch_count = 25;
    EXPECT_NEAR(p.percentage(), 25.0f / 26 * 100, 1e-3);
    p.expected = std::numeric_limits<float>::infinity();
    p.shown = 0;
    EXPECT_FLOAT_EQ(p.percentage(), 0);
    p.expected = std::numeric_limits<float>::quiet_NaN();
    content::fetch_count = 1;
    EXPECT_FLOAT_EQ(p.percentage(), 50);

    content::fetch_count = 30;
    p.finish();
    EXPECT_FLOAT_EQ(p.percentage(), 100);

    carga::LoadingProgress demo = carga::LoadingProgress::create(pasta.p);
    demo.start();
    demo.preview = true;
    content::fetch_count = 200;
    EXPECT_FLOAT_EQ(demo.percentage(), 63);
    EXPECT_EQ(demo.shown, 0);
}

TEST(LoadingScreen, FadeAfterTheFinish) {
    struct Caso {
        std::optional<float> t;
        float a;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {std::nullopt, 1}, {0.0f, 1}, {0.2f, 1}, {0.475f, 0.5f}, {0.7f, 0}, {3.0f, 0}, {-1.0f, 1}})
        EXPECT_NEAR(carga::fade_alpha(c.t), c.a, 1e-5) << c.t.value_or(-99);
}

lib::Json jogador(lib::Json id, lib::Json team, bool bot = false) {
    lib::Json e = lib::Json::object();
    e["id"] = std::move(id);
    e["team"] = std::move(team);
    e["bot"] = bot;
    return e;
}

TEST(LoadingScreen, CardsOrderAndNameCards) {
    std::vector<lib::Json> v{jogador("a", 1, true), jogador("b", 0, true), jogador("c", 1), jogador("d", 2),
                             jogador("e", 1.0), jogador("f", "1"), lib::Json(7), jogador("g", 0)};
    const auto cartas = carga::card_players(v);
    std::vector<std::string> ids;
    for (const lib::Json* e : cartas) ids.push_back(lib::json_str(*e, "id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"g", "b", "c", "a"}));

    std::vector<lib::Json> muitos;
    for (int i = 0; i < 25; ++i) muitos.push_back(jogador(std::to_string(i), i < 17 ? 0 : 1));
    const auto dezesseis = carga::card_players(muitos);
    ASSERT_EQ(dezesseis.size(), 16u);
    for (const lib::Json* e : dezesseis) EXPECT_EQ(lib::json_i64(*e, "team"), 0);

    struct Caso {
        lib::Json card;
        std::optional<std::int64_t> n;
    };
    for (const Caso& c : std::initializer_list<Caso>{{3512345, 3412345},
                                                    {"77", 77},
                                                    {0, std::nullopt},
                                                    {-4, std::nullopt},
                                                    {"12x", std::nullopt},
                                                    {1.0, std::nullopt},
                                                    {3400001, 3400001}})
        EXPECT_EQ(carga::name_card_number(c.card), c.n) << c.card.dump();

    EXPECT_EQ(carga::loading_mode_name("bomb"), "Destruição");
    EXPECT_EQ(carga::loading_mode_name("kconf"), "Kill Confirmed");
    // Codes outside the table, elimination and the royale among them, have no mode line.
    EXPECT_EQ(carga::loading_mode_name("elim"), "");
    EXPECT_EQ(carga::loading_mode_name("royale"), "");
    EXPECT_EQ(carga::loading_mode_name("ffa"), "");
    EXPECT_EQ(carga::demo_roster().size(), 12u);
    EXPECT_EQ(carga::demo_roster()[3]["card"], 3400004);
    EXPECT_EQ(carga::picture_name("X", 1), "carga:X:1");
    EXPECT_EQ(carga::tinted_picture_path("X", 1), "World/X/Images_NoText/Load_X_Blue.q8i");
    for (int t : {0, 2, -1}) EXPECT_EQ(carga::tinted_picture_path("X", t), "World/X/Images_NoText/Load_X_Red.q8i");
}

struct Tela {
    Relogio rel;
    teste::Pasta pasta{"carga_tela"};
    hud::Canvas canvas = hud::Canvas::create(pasta.p);
    carga::LoadingProgress prog = carga::LoadingProgress::create(pasta.p);
    pintor::UiPainter painter{teste::fonte(), 1280, 720};
    teste::Ambiente amb;

    Tela() {
        amb.set("KV_TOQUE", std::nullopt);
        gfx::set_display_scale(1);
        prog.start();
    }
    void desenhar(const carga::LoadingInfo& in) {
        // The picture counts as requested: no loader thread in these cases.
        canvas.requested.insert(carga::picture_name(in.map, in.own_team));
        carga::draw_loading_screen(prog, painter, canvas, 1280, 720, in);
    }
    float topo_do_painel() const {
        // The panel's solid quad follows its eight gradient bands.
        for (const hud::CanvasQuad& q : canvas.quads)
            if (q.quad.corners[0][0] == 0 && q.quad.corners[1][0] == 1280 && std::abs(q.quad.a - 0.867f) < 1e-4)
                return q.quad.corners[0][1];
        return -1;
    }
};

// The map's picture shows the frame after it arrives, even behind a queue of images that came
// first: a second match's HUD pictures come from the file cache all at once, ahead of it, and
// taking its turn behind them it showed black for the whole of a short load.
TEST(LoadingScreen, ThePictureShowsTheFrameAfterItArrivesBehindOtherImages) {
    constexpr std::uint32_t W = 320, H = 180;
    auto made = teste::ContextoGl::criar_qualquer(W, H);
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<teste::ContextoGl> ctx = std::move(*made);
    gfx::Renderer& r = *ctx->r;
    Relogio rel;
    teste::Pasta pasta{"carga_fila"};
    teste::PoolParado parado;
    hud::Canvas canvas = hud::Canvas::create(pasta.p, parado.pool);
    carga::LoadingProgress prog = carga::LoadingProgress::create(pasta.p);
    prog.start();
    gfx::set_display_scale(1);
    carga::LoadingInfo in;
    in.map = "X";
    in.mode = "dm";
    in.caption = "Carregando X...";
    canvas.requested.insert(carga::picture_name(in.map, in.own_team));   // handed over below
    const auto solida = [](std::string nome, std::uint32_t lado, std::array<std::uint8_t, 3> cor) {
        hud::CanvasImage img{std::move(nome), lado, lado, {}};
        for (std::uint32_t i = 0; i < lado * lado; ++i) img.pixels.insert(img.pixels.end(), {cor[0], cor[1], cor[2], 255});
        return img;
    };
    // Ten frames' worth of uploads that came first, then the picture.
    for (int i = 0; i < 40; ++i) canvas.image_tx.send(solida(fmt::format("fila{}", i), 512, {200, 0, 0}));
    canvas.image_tx.send(solida(carga::picture_name(in.map, in.own_team), 64, {0, 200, 0}));
    for (int quadro = 0; quadro < 2; ++quadro) {
        pintor::UiPainter p(teste::fonte(), W, H);
        carga::draw_loading_screen(prog, p, canvas, W, H, in);
        r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        canvas.flush(r, W, H);
    }
    // Above the panel: the picture's green (under the screen's light shading), not the black behind it
    // nor the queued red.
    const auto px = teste::pixel(ctx->ler(), W / 2, H / 5);
    EXPECT_TRUE(px.g > 150 && px.r < 20) << px.r << "," << px.g << "," << px.b;
}

TEST(LoadingScreen, LayoutAt1280x720) {
    Tela t;
    carga::LoadingInfo in;
    in.map = "arena";
    in.mode = "dm";
    in.own_id = "c";
    in.players = {jogador("a", 0), jogador("b", 0), jogador("c", 1)};
    t.desenhar(in);
    // P = 182.8: the gradient covers 0.35 P from y 537.2, then the solid part.
    EXPECT_NEAR(t.topo_do_painel(), 537.2f + 0.35f * 182.8f, 0.01f);
    // Background, then per card a frame and a fill: two red cards at 0.3975 W and 0.2925 W.
    ASSERT_GE(t.canvas.quads.size(), 7u);
    const auto& fundo = t.canvas.quads[0].quad;
    EXPECT_FLOAT_EQ(fundo.corners[2][0], 1280);
    const float C = 115.2f;
    EXPECT_NEAR(t.canvas.quads[1].quad.corners[0][0], 1280 * 0.3975f - C / 2, 0.01f);
    EXPECT_NEAR(t.canvas.quads[1].quad.corners[0][1], 437.472f, 0.01f);
    EXPECT_NEAR(t.canvas.quads[3].quad.corners[0][0], 1280 * 0.2925f - C / 2, 0.01f);
    // The own player's frame is gold.
    const auto& propria = t.canvas.quads[5].quad;
    EXPECT_NEAR(propria.corners[0][0], 1280 * (0.55f + 0.5f / 4 * 0.42f) - C / 2, 0.01f);
    EXPECT_NEAR(propria.g, 210.0f / 255, 1e-5);
    EXPECT_FALSE(t.painter.glyphs.empty());
    EXPECT_TRUE(t.prog.active);

    // Royale: no cards, so the panel follows the background at once; and no mode line, nor
    // for elimination, whose cards are drawn.
    Tela r;
    in.mode = "royale";
    r.desenhar(in);
    EXPECT_EQ(r.canvas.quads[1].quad.corners[0][1], 537.2f);
    for (const char* modo : {"royale", "elim"}) {
        SCOPED_TRACE(modo);
        Tela e;
        in.mode = modo;
        e.desenhar(in);
        for (const char* nome : {"Battle Royale", "Eliminação", "royale", "elim"}) EXPECT_FALSE(teste::desenhou(e.painter.glyphs, nome)) << nome;
        EXPECT_TRUE(teste::desenhou(e.painter.glyphs, "Arena de Treino"));
    }
}

TEST(LoadingScreen, FinishFillsTheBarThenTheScreenEnds) {
    Tela t;
    carga::LoadingInfo in;
    in.map = "arena";
    content::fetch_count = 30;
    t.prog.finish();
    t.rel.r->avancar(200ms);
    t.desenhar(in);
    // The bar's two gradients span the whole trough: (B - 2s) x 100%.
    const float B = 1280 - 2 * 51.2f;
    float maior = 0;
    for (const auto& q : t.canvas.quads) maior = std::max(maior, q.quad.corners[1][0] - q.quad.corners[0][0]);
    EXPECT_NEAR(maior, 1280, 0.01f);
    bool cheia = false;
    for (const auto& q : t.canvas.quads)
        cheia |= std::abs(q.quad.corners[1][0] - q.quad.corners[0][0] - (B - 2)) < 0.01f &&
                 std::abs(q.quad.r - 127.0f / 255) < 0.02f;
    EXPECT_TRUE(cheia);
    t.rel.r->avancar(600ms);
    t.canvas.quads.clear();
    t.desenhar(in);
    EXPECT_FALSE(t.prog.active);
    EXPECT_TRUE(t.canvas.quads.empty());
}

}  // namespace

namespace {

// The picture loader against the local service: the tinted picture by side, the map-number
// fallback, and nothing at all for a map without either.
TEST(LoadingPicture, TintedFallbackOrNothing) {
    teste::ServicoTeste srv("carga_imagem");
    struct Caso {
        const char* mapa;
        std::int32_t time;
        std::uint32_t buscas;   // asset fetches counted
        bool imagem;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"arena", 1, 1, true}, {"arena", 0, 1, true}, {"cidade", 1, 2, true}, {"nao_existe", 0, 1, false}}) {
        SCOPED_TRACE(std::string(c.mapa) + ":" + std::to_string(c.time));
        lib::Canal<hud::CanvasImage> canal;
        content::fetch_count = 0;
        const std::string nome = carga::picture_name(c.mapa, c.time);
        carga::load_map_image(canal.sender(), srv.cache / c.mapa, c.mapa, c.time, nome);
        EXPECT_EQ(content::fetch_count.load(), c.buscas);
        auto img = canal.try_recv();
        EXPECT_EQ(img.has_value(), c.imagem);
        if (!img) continue;
        EXPECT_EQ(img->name, nome);
        EXPECT_GT(img->width, 0u);
        EXPECT_EQ(img->pixels.size(), std::size_t{img->width} * img->height * 4);
        EXPECT_FALSE(canal.try_recv());
    }
    // The sides differ.
    lib::Canal<hud::CanvasImage> v, a;
    carga::load_map_image(v.sender(), srv.cache, "arena", 0, "v");
    carga::load_map_image(a.sender(), srv.cache, "arena", 1, "a");
    auto iv = v.try_recv(), ia = a.try_recv();
    ASSERT_TRUE(iv && ia);
    EXPECT_NE(iv->pixels, ia->pixels);
    EXPECT_EQ(carga::picture_fallback("cidade")->kind, carga::PictureFallback::Kind::MapNumber);
    EXPECT_FALSE(carga::picture_fallback("arena"));
}

}  // namespace
