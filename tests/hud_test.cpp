// The canvas: where its primitives put their quads, how requests go through the bounded
// image pool (once per name, a refused one asked again), the loaders against the local
// service on the pack's own files, and the flush on Mesa under Xvfb: uploads before
// drawing, one draw call per run of equal image and clip, replacement and release of
// textures, read back pixel by pixel.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "espera_teste.hpp"
#include "gl_teste.hpp"
#include "hud/hud.hpp"
#include "pasta_teste.hpp"
#include "rede/content.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"

namespace {

using teste::Cor;
using teste::perto;
using teste::pixel;

// NaN compares unequal to everything, itself included, so it shows which way the ring steps, the
// fading and the clip comparison fall when an ordinary test fails.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr hud::Rgba kBranco{1, 1, 1, 1};


// A one-thread pool whose worker is held at a gate, so every job asked for stays queued,
// `capacidade` of them at most. Canvases using it must go first: their queued jobs then find
// the canvas gone when the gate opens and fetch nothing.
struct PoolPreso {
    std::shared_ptr<lib::Oficina> pool;
    std::shared_ptr<teste::Portao> portao = std::make_shared<teste::Portao>();
    // The queue needs at least one place even for `capacidade` 0, or the gate job itself could not
    // be handed over. With 0 the pool is left full from the start, with 1 or more it is left empty
    // with that many places.
    explicit PoolPreso(std::size_t capacidade)
        : pool(std::make_shared<lib::Oficina>(1, std::max<std::size_t>(capacidade, 1))) {
        // The job holds its own reference to the gate, so the worker can still be leaving the wait
        // after this object has gone.
        pool->enviar([p = portao] { p->esperar(); });
        // Once the worker has taken the gate job nothing is queued, so later counts of `em_espera`
        // cover only the jobs sent by the test.
        EXPECT_TRUE(teste::esperar_ate([&] { return pool->em_espera() == 0; }));
        // The filler takes the single place behind the gate job. Every later send is then refused
        // until the gate opens.
        if (capacidade == 0) pool->enviar([] {});
    }
    // The body runs before the members are destroyed, so the worker is let go before the pool's
    // reference is dropped.
    ~PoolPreso() { portao->abrir(); }
};

std::vector<std::string> nomes(const std::vector<hud::CanvasQuad>& qs) {
    std::vector<std::string> v;
    for (const auto& q : qs) v.push_back(q.name);
    return v;
}

using Canto = std::array<float, 2>;
std::array<Canto, 4> cantos(const hud::CanvasQuad& q) { return q.quad.corners; }
// The order is left, top, right, bottom, as the expected arrays below are written.
std::array<float, 4> uv(const hud::CanvasQuad& q) { return {q.quad.u_min, q.quad.v_min, q.quad.u_max, q.quad.v_max}; }
// Corners go clockwise on screen from the top left, the order the canvas uses for an unturned
// quad. They are compared exactly, so the tests use sizes that floats hold without rounding.
std::array<Canto, 4> retangulo(float x, float y, float w, float h) {
    return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
}

// Every image the channel holds now, by name, in arrival order.
std::vector<hud::CanvasImage> drenar(hud::Canvas& c) {
    // Draining empties the channel, so a second call gives only what arrived in between.
    std::vector<hud::CanvasImage> v;
    while (auto img = c.image_rx.try_recv()) v.push_back(std::move(*img));
    return v;
}

class Primitivas : public ::testing::Test {
protected:
    teste::Pasta pasta{"hud"};
    // Declared before the canvas, and so destroyed after it: the canvas is already gone when the
    // gate opens and its queued jobs run.
    PoolPreso preso{16};
    hud::Canvas c = hud::Canvas::create(pasta.p, preso.pool);
    // Puts the entry straight into the canvas's map, so the primitives take the image as loaded
    // without any upload. The handle of 0 does no harm because these tests never draw the quads;
    // only the size matters, for texture coordinates.
    void carregar(const std::string& nome, std::uint32_t w = 64, std::uint32_t h = 32) {
        c.images[nome] = {0, w, h};
    }
};

// ---- Primitives -----------------------------------------------------------------------------

TEST_F(Primitivas, DigitsAreClampedRightAlignedAndCutToTheirLastPlaces) {
    // All ten digits must count as loaded, since a digit whose image is missing would give no quad
    // and spoil the counts below.
    for (int d = 0; d <= 9; ++d) carregar(fmt::format("oficial/Num_W36/ss_{}.png", d));
    const std::vector<float> xs{100, 120, 140};
    struct Caso {
        std::int64_t valor;
        std::vector<std::pair<char, int>> digitos;   // digit, place
    };
    // With three places, -5 is raised to 0 and takes the last place, 12345 keeps its last three
    // digits 345, and 7 leaves the first two places empty instead of padding with zeros.
    for (const auto& caso : std::vector<Caso>{{-5, {{'0', 2}}},
                                             {12345, {{'3', 0}, {'4', 1}, {'5', 2}}},
                                             {7, {{'7', 2}}},
                                             {40, {{'4', 1}, {'0', 2}}}}) {
        c.quads.clear();
        c.draw_digit_images("Num_W36", 10, 2, xs, 5, 8, 9, caso.valor, kBranco);
        ASSERT_EQ(c.quads.size(), caso.digitos.size()) << caso.valor;
        for (std::size_t i = 0; i < caso.digitos.size(); ++i) {
            const auto [d, lugar] = caso.digitos[i];
            EXPECT_EQ(c.quads[i].name, fmt::format("oficial/Num_W36/ss_{}.png", d));
            // The origin 10 shifts x only and the scale 2 applies to both axes. For the last place
            // x is 10 + 140 * 2 = 290, while y is 5 * 2 = 10 and the size 8 by 9 becomes 16 by 18.
            EXPECT_EQ(cantos(c.quads[i]), retangulo(10 + xs[lugar] * 2, 10, 16, 18)) << caso.valor;
        }
    }
}

TEST_F(Primitivas, ImagesArePlacedOnlyOnceLoadedAndOnlyDrawImageAsksForThem) {
    const hud::Rgba tinta{0.5f, 0.25f, 1, 0.75f};
    // Nothing is loaded yet, so these four calls must leave no quad and also no request. Widgets
    // that use them have to get the image asked for by some other call.
    c.push_image("a", 1, 2, 3, 4, tinta);
    c.draw_image_scaled("a", 0, 1, 1, 2, 3, 4, tinta);
    c.draw_image_part("a", {0, 0, 1, 1}, 1, 2, 3, 4, tinta);
    c.draw_atlas_rotated({0, 0, 1, 1}, 5, 5, 2, 2, 0, tinta);
    EXPECT_TRUE(c.quads.empty());
    EXPECT_TRUE(c.requested.empty());
    // The first draw of a missing image only records and queues the request. The quad is lost for
    // that frame, so the caller has to draw again in later frames.
    c.draw_image("/rml/items/1.png", std::nullopt, 1, 2, 3, 4, tinta);
    EXPECT_TRUE(c.quads.empty());
    EXPECT_TRUE(c.requested.contains("/rml/items/1.png"));

    carregar("a", 64, 32);
    c.push_image("a", 1, 2, 3, 4, tinta);
    // The offset 100 is added to x after scaling: 100 + 10 * 0.5 = 105. The others are only
    // scaled, giving y 10, width 15 and height 20.
    c.draw_image_scaled("a", 100, 0.5f, 10, 20, 30, 40, tinta);
    // The part is in pixels of the 64 by 32 image: u runs from 16 / 64 = 0.25 to 48 / 64 = 0.75
    // and v from 8 / 32 = 0.25 to 24 / 32 = 0.75.
    c.draw_image_part("a", {16, 8, 32, 16}, 1, 2, 3, 4, tinta);
    // The lower half of the picture: v from 16 / 32 = 0.5 to 32 / 32 = 1. With no rectangle, as in
    // the next call, the whole image is used.
    c.draw_image("a", hud::Rect{0, 16, 64, 16}, 5, 6, 7, 8, tinta);
    c.draw_image("a", std::nullopt, 5, 6, 7, 8, tinta);
    ASSERT_EQ(c.quads.size(), 5u);
    EXPECT_EQ(cantos(c.quads[0]), retangulo(1, 2, 3, 4));
    EXPECT_EQ(cantos(c.quads[1]), retangulo(105, 10, 15, 20));
    EXPECT_EQ(uv(c.quads[2]), (std::array<float, 4>{0.25f, 0.25f, 0.75f, 0.75f}));
    EXPECT_EQ(uv(c.quads[3]), (std::array<float, 4>{0, 0.5f, 1, 1}));
    EXPECT_EQ(uv(c.quads[4]), (std::array<float, 4>{0, 0, 1, 1}));
    for (const auto& q : c.quads) {
        EXPECT_FALSE(q.clip);
        EXPECT_EQ((std::array<float, 4>{q.quad.r, q.quad.g, q.quad.b, q.quad.a}), tinta);
    }
    // Still only the request for the item picture: drawing an image that is already loaded asks
    // for nothing.
    EXPECT_EQ(c.requested.size(), 1u);
}

TEST_F(Primitivas, AtlasPiecesTurnClockwiseAroundTheirCentre) {
    carregar(std::string(hud::HUD_ATLAS), 512, 512);
    // The position is the centre of the piece, not its corner. The top-left corner lies at (-10,
    // -5) from it, and a quarter turn with y pointing down takes that to (5, -10), so to (105,
    // 40). The cosine of a float half pi is not exactly zero, hence the tolerance below.
    c.draw_atlas_rotated({0, 64, 32, 32}, 100, 50, 20, 10, std::numbers::pi_v<float> / 2, kBranco);
    ASSERT_EQ(c.quads.size(), 1u);
    EXPECT_EQ(c.quads[0].name, hud::HUD_ATLAS);
    EXPECT_EQ(uv(c.quads[0]), (std::array<float, 4>{0, 0.125f, 0.0625f, 0.1875f}));
    // The top-left corner of the unturned quad goes to the top right of the turned one.
    const std::array<Canto, 4> esperados{{{105, 40}, {105, 60}, {95, 60}, {95, 40}}};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(cantos(c.quads[0])[i][k], esperados[i][k], 1e-4) << i;
}

TEST_F(Primitivas, TrianglesGradientsAndOutlinesAreWhiteQuadsAppendedBeforeWhiteArrives) {
    // A triangle is a quad whose last corner is repeated, so it can share a run with the
    // rectangles. The offset again goes to x alone: the first corner is (10 + 1 * 2, 2 * 2) = (12,
    // 4).
    c.fill_triangle_scaled(10, 2, {1, 2}, {3, 4}, {5, 6}, kBranco);
    ASSERT_EQ(c.quads.size(), 1u);
    EXPECT_EQ(cantos(c.quads[0]), (std::array<Canto, 4>{{{12, 4}, {16, 8}, {20, 12}, {20, 12}}}));

    c.quads.clear();
    // A gradient is eight flat strips, each taking the colour at its own middle. The first is at
    // 0.5 / 8 = 0.0625 and the last at 0.9375, so neither end colour is reached exactly.
    c.fill_gradient(0, 10, 8, 4, {0, 0, 0, 1}, {1, 0.5f, 0, 1}, true);
    ASSERT_EQ(c.quads.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const float u = (static_cast<float>(i) + 0.5f) / 8;
        // Each strip is half a unit wider than its step of 1, so it runs under the next one and
        // rounding can leave no gap between them.
        EXPECT_EQ(cantos(c.quads[i]), retangulo(static_cast<float>(i), 10, 1.5f, 4)) << i;
        EXPECT_FLOAT_EQ(c.quads[i].quad.r, u);
        EXPECT_FLOAT_EQ(c.quads[i].quad.g, 0.5f * u);
    }
    c.quads.clear();
    // The last argument turns the strips to run down the height. Here the step is 16 / 8 = 2 and
    // the strip 2.5 high, which shows that the overlap is a fixed half unit and not a share of the
    // step.
    c.fill_gradient(0, 0, 4, 16, {0.2f, 0.2f, 0.2f, 1}, {0.2f, 0.2f, 0.2f, 1}, false);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(cantos(c.quads[i]), retangulo(0, 2 * static_cast<float>(i), 4, 2.5f));
        EXPECT_FLOAT_EQ(c.quads[i].quad.r, 0.2f);
    }

    c.quads.clear();
    // The top and bottom bars take the full width and the side bars fit between them, 50 - 2 * 3 =
    // 44 high. No pixel is covered twice, so a translucent outline has even corners.
    c.stroke_rect(10, 20, 100, 50, 3, kBranco);
    ASSERT_EQ(c.quads.size(), 4u);
    EXPECT_EQ(cantos(c.quads[0]), retangulo(10, 20, 100, 3));
    EXPECT_EQ(cantos(c.quads[1]), retangulo(10, 67, 100, 3));
    EXPECT_EQ(cantos(c.quads[2]), retangulo(10, 23, 3, 44));
    EXPECT_EQ(cantos(c.quads[3]), retangulo(107, 23, 3, 44));
    // The fixture never loads this image, yet the quads are kept: these primitives do not check
    // for it as the image ones do.
    for (const auto& n : nomes(c.quads)) EXPECT_EQ(n, hud::GEN_WHITE);
}

TEST_F(Primitivas, RingsAreNamedByTheirStepAndMadeOncePerStep) {
    struct Caso {
        float t;
        const char* nome;
    };
    // The names fit 200 steps per unit, held between 1 and 100: 0.0123 gives 2.46 and so step 2,
    // 0.25 gives 50, and 1 would give 200 but stops at 100. NaN passes through the limits and ends
    // as step 0.
    for (const auto& caso : std::vector<Caso>{{0, "gen:ring1"},
                                             {1, "gen:ring100"},
                                             {0.0123f, "gen:ring2"},
                                             {-3, "gen:ring1"},
                                             {0.25f, "gen:ring50"},
                                             {kNan, "gen:ring0"}})
        EXPECT_EQ(c.ensure_ring(caso.t), caso.nome) << caso.t;
    // 0.012 gives 2.4, the same step as 0.0123, so the ring already made is named again and no
    // second image is sent.
    EXPECT_EQ(c.ensure_ring(0.012f), "gen:ring2");
    const auto chegadas = drenar(c);
    std::vector<std::string> vistos;
    for (const auto& img : chegadas) {
        vistos.push_back(img.name);
        EXPECT_EQ(img.width, 128u);
        EXPECT_EQ(img.pixels.size(), 128u * 128 * 4);
    }
    // In order of first use and without repeats: 0 and -3 shared step 1, and the two values near
    // 0.012 shared step 2.
    EXPECT_EQ(vistos, (std::vector<std::string>{"gen:ring1", "gen:ring100", "gen:ring2", "gen:ring50", "gen:ring0"}));
    // A ring a tenth of the radius wide: clear inside and at the corners, solid on the band.
    const auto& anel = chegadas[3];   // 50 steps: a quarter of the radius
    // Pixels are RGBA bytes row by row, 128 to a row, so the alpha is the fourth byte of each
    // group.
    const auto alfa = [&](std::uint32_t x, std::uint32_t y) { return anel.pixels[(y * 128 + x) * 4 + 3]; };
    EXPECT_EQ(alfa(64, 64), 0);
    EXPECT_EQ(alfa(0, 0), 0);
    EXPECT_EQ(alfa(64, 3), 255);   // r = 0.95
    EXPECT_EQ(alfa(64, 32), 0);    // r = 0.5
}

TEST_F(Primitivas, AttackersMoveToTheEndAndFadeOut) {
    c.mark_attacker("a");
    c.mark_attacker("b");
    // Marking an id that is already listed moves its entry to the end instead of adding a second
    // one, so each id is held once and the latest hit is last.
    c.mark_attacker("a");
    ASSERT_EQ(c.attackers.size(), 2u);
    EXPECT_EQ(c.attackers[0].id, "b");
    EXPECT_EQ(c.attackers[1].id, "a");
    EXPECT_EQ(c.attackers[1].alpha, 255);

    // One unit of time takes 100 off the alpha: 255 becomes 155, while 100 reaches 0 and is
    // dropped along with 50. The NaN entry has to go as well, or it would never fade out.
    c.attackers = {{"x", 255}, {"y", 100}, {"z", 50}, {"w", kNan}};
    c.fade_attackers(false, 1);
    ASSERT_EQ(c.attackers.size(), 1u);
    EXPECT_EQ(c.attackers[0].id, "x");
    EXPECT_FLOAT_EQ(c.attackers[0].alpha, 155);
    // With the first argument true the whole list is emptied at once, even though no time has
    // passed and "x" still has alpha left.
    c.fade_attackers(true, 0);
    EXPECT_TRUE(c.attackers.empty());
}

// ---- Requests and the bounded pool ----------------------------------------------------------

TEST_F(Primitivas, ImageSizeAsksOnceAndGivesTheSizeOnceLoaded) {
    for (int quadro = 0; quadro < 5; ++quadro) EXPECT_EQ(c.image_size("/rml/items/9.png"), std::nullopt);
    // Five frames asked for the size, but the name was recorded the first time, so a single job
    // waits.
    EXPECT_EQ(preso.pool->em_espera(), 1u);
    carregar("/rml/items/9.png", 100, 36);
    EXPECT_EQ(c.image_size("/rml/items/9.png"), (std::pair<float, float>{100, 36}));
    // Each kind of request is remembered under its own name, so the second call of each pair
    // queues nothing. The total is the item picture, the crosshair and the minimap: 3.
    c.request_hud_image("mira.png");
    c.request_hud_image("mira.png");
    c.request_minimap("arena");
    c.request_minimap("arena");
    EXPECT_EQ(preso.pool->em_espera(), 3u);
    // Minimap requests are recorded with the prefix "mm:", the name their picture also arrives
    // under, so a map cannot clash with an ordinary image of the same name.
    EXPECT_TRUE(c.requested.contains("mm:arena"));
}

TEST_F(Primitivas, TheAssetLoaderWaitsForTheFirstFlushAndANameTheFullPoolRefusesIsAskedAgain) {
    EXPECT_EQ(preso.pool->em_espera(), 0u);   // created: nothing fetched yet
    // Sixteen names fill the queue exactly, because the gate job is already with the worker and
    // takes no place.
    for (int i = 0; i < 16; ++i) c.request_image(fmt::format("/n{}.png", i), fmt::format("/n{}.png", i));
    EXPECT_EQ(preso.pool->em_espera(), 16u);
    c.request_image("/cheio.png", "/cheio.png");
    EXPECT_FALSE(c.requested.contains("/cheio.png"));   // refused, so not recorded
    EXPECT_EQ(c.requested.size(), 16u);
}

TEST(Pool, ManyRequestsOnFewThreadsDeliverEveryImageOnceAndARefusedOneLater) {
    teste::ServicoTeste servico("hud_pool");
    // Two workers and four waiting places take at most six jobs at a time, so most of the 40 names
    // are refused in the first pass.
    auto pool = std::make_shared<lib::Oficina>(2, 4);
    // This canvas is never flushed, so the asset loader is never handed to the pool and the
    // channel carries only what the loop asks for.
    hud::Canvas c = hud::Canvas::create(servico.cache, pool);
    auto todos = hud::hud_image_set();
    todos.resize(40);
    std::map<std::string, int> chegadas;
    std::size_t recusas = 0;
    // Frames: each asks for what has not arrived, as a widget drawing the images would.
    ASSERT_TRUE(teste::esperar_ate([&] {
        for (const auto& n : todos) {
            if (chegadas.contains(n)) continue;
            const std::size_t antes = c.requested.size();
            c.request_image(n, hud::hud_path(n));
            // A name counts as refused only if the call recorded nothing and the name is not
            // recorded from before. One that is still being fetched is recorded, so it is not
            // mistaken for a refusal.
            if (c.requested.size() == antes && !c.requested.contains(n)) ++recusas;
        }
        for (auto& img : drenar(c)) ++chegadas[img.name];
        return chegadas.size() == todos.size();
    }));
    for (const auto& [n, vezes] : chegadas) EXPECT_EQ(vezes, 1) << n;
    EXPECT_GT(recusas, 0u);   // a queue of 4 could not take 40 names at once
    EXPECT_EQ(c.requested.size(), todos.size());
    // The loop asks for a pending name in every pass, so a count of one shows that repeated
    // requests are stopped before they reach the service.
    for (const auto& n : todos) EXPECT_EQ(servico.servico->contar(hud::hud_path(n)), 1u) << n;
}

// ---- Readers ---------------------------------------------------------------------------------

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PaletaNicks, ColoursFromHexTextsAndWhiteForInvalidOnes) {
    // An unreadable text keeps its place as white, so the colours after it do not shift to other
    // positions. Any number of leading "#" signs is skipped.
    auto p = hud::parse_nick_palette(bytes(R"(["#FF8000", "zz", "##00ff00"])"));
    ASSERT_TRUE(p) << p.error();
    ASSERT_EQ(p->size(), 3u);
    EXPECT_EQ((*p)[0], (hud::Rgba{1, 128.0f / 255, 0, 1}));
    EXPECT_EQ((*p)[1], (hud::Rgba{1, 1, 1, 1}));
    EXPECT_EQ((*p)[2], (hud::Rgba{0, 1, 0, 1}));

    struct Caso {
        const char* texto;
        std::optional<hud::Rgba> cor;
    };
    // After the "#" signs one "+" is allowed, then hex digits up to the end of the text, with a
    // value that fits 32 bits. The limit is on the value and not the length: "0000000ff" has nine
    // digits and is accepted. Only the low 24 bits make the colour, so "ffffffff" is white.
    for (const auto& caso : std::vector<Caso>{{"+0000ff", hud::Rgba{0, 0, 1, 1}},
                                             {"#+ff0000", hud::Rgba{1, 0, 0, 1}},
                                             {"0000000ff", hud::Rgba{0, 0, 1, 1}},   // 32 bits with leading zeros
                                             {"ffffffff", hud::Rgba{1, 1, 1, 1}},
                                             {"1ffffffff", std::nullopt},            // 33 bits
                                             {"", std::nullopt},
                                             {"###", std::nullopt},
                                             {"+", std::nullopt},
                                             {"-12", std::nullopt},
                                             {"++12", std::nullopt},
                                             {"0x12", std::nullopt},
                                             {"12 ", std::nullopt}})
        EXPECT_EQ(hud::parse_palette_colour(caso.texto), caso.cor) << caso.texto;

    // A wrong shape refuses the whole palette: a root that is not a list, or an entry that is not
    // a text. Only a text that cannot be read as a colour is replaced by white.
    for (const char* ruim : {R"({"a": "#fff"})", "not json", R"(["#fff", 3])", "[[]]"})
        EXPECT_FALSE(hud::parse_nick_palette(bytes(ruim))) << ruim;
    std::string enorme = "[";
    // Each entry is 10 bytes and there is one for every 8 bytes of the limit, so the text is about
    // a quarter over it. Too many bytes are refused outright, whatever they hold.
    for (std::size_t i = 0; i < hud::PALETTE_MAX_BYTES / 8; ++i) enorme += "\"#00ff00\",";
    enorme += "\"#000000\"]";
    EXPECT_FALSE(hud::parse_nick_palette(bytes(enorme)));
    std::string longa = "[";
    // Too many colours, unlike too many bytes, are not an error: the list is cut to the limit. The
    // entries are kept to 4 bytes so that the byte limit is not what acts here.
    for (std::size_t i = 0; i < hud::PALETTE_MAX_COLOURS + 10; ++i) longa += "\"1\",";
    longa += "\"2\"]";
    ASSERT_TRUE(hud::parse_nick_palette(bytes(longa)));
    EXPECT_EQ(hud::parse_nick_palette(bytes(longa))->size(), hud::PALETTE_MAX_COLOURS);
}

TEST(PaletaNicks, TheFirstPaletteStoredIsKeptForTheRun) {
    // The result is ignored because another test in the same process may have stored a palette
    // already. The checks below hold whichever palette came first.
    hud::set_nick_palette({{1, 0, 0, 1}});
    const auto* primeira = hud::nick_palette();
    ASSERT_NE(primeira, nullptr);
    const auto copia = *primeira;
    EXPECT_FALSE(hud::set_nick_palette({{0, 1, 0, 1}, {0, 0, 1, 1}}));
    // The address must stay the same too, since callers keep the pointer and read through it
    // without asking again.
    EXPECT_EQ(hud::nick_palette(), primeira);
    EXPECT_EQ(*hud::nick_palette(), copia);
}

TEST(MinimapaManifesto, EntriesAreReadLenientlyAndPictureNamesStayInTheirFolder) {
    // The entries cover a full record, a zero scale, missing numbers, numbers given as text, lists
    // without a usable first name, an entry that is not an object, and names with a slash.
    const std::string_view doc = R"({
        "arena": {"imgs": ["arena"], "baked": 600, "scale": 100, "cx": 12.5, "cy": 40},
        "zero": {"imgs": ["z", 3], "baked": 2, "scale": 0},
        "nada": {"imgs": ["n"]},
        "vazio": {"imgs": []},
        "numero": {"imgs": [7]},
        "lista": ["arena"],
        "fora": {"imgs": ["../../segredo"]},
        "barra": {"imgs": ["a/b"]},
        "texto": {"imgs": ["x"], "baked": "600", "scale": -4}
    })";
    struct Caso {
        const char* mapa;
        std::optional<hud::MinimapEntry> entrada;
    };
    const auto e = [](const char* nome, float r, float cx, float cy) {
        return std::optional(hud::MinimapEntry{nome, {r, cx, cy}});
    };
    // The ratio is baked / scale: 600 / 100 = 6. A zero scale is raised to 0.001, so 2 gives 2000
    // instead of a division by zero. A missing number or one given as text reads as 0, and only
    // the first picture name has to be valid.
    for (const auto& caso : std::vector<Caso>{{"arena", e("arena", 6, 12.5f, 40)},
                                             {"zero", e("z", 2.0f / 0.001f, 0, 0)},
                                             {"nada", e("n", 0, 0, 0)},
                                             {"texto", e("x", 0, 0, 0)},
                                             {"vazio", std::nullopt},
                                             {"numero", std::nullopt},
                                             {"lista", std::nullopt},
                                             {"fora", std::nullopt},
                                             {"barra", std::nullopt},
                                             {"ausente", std::nullopt}}) {
        auto got = hud::parse_minimap_entry(bytes(doc), caso.mapa);
        ASSERT_EQ(got.has_value(), caso.entrada.has_value()) << caso.mapa;
        if (!got) continue;
        EXPECT_EQ(got->picture, caso.entrada->picture);
        EXPECT_EQ(got->record, caso.entrada->record) << caso.mapa;
    }
    // A root that is not an object and a text that breaks off both give no entry, just like a map
    // that is not listed.
    EXPECT_FALSE(hud::parse_minimap_entry(bytes("[1]"), "arena"));
    EXPECT_FALSE(hud::parse_minimap_entry(bytes("{"), "arena"));
}

TEST(TexturasGeradas, WhiteThenFourDiscsByTheirFormulas) {
    const auto g = hud::generated_textures();
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[0].name, "gen:white");
    EXPECT_EQ(g[0].width, 1u);
    EXPECT_EQ(g[0].pixels, (std::vector<std::uint8_t>{255, 255, 255, 255}));
    struct Caso {
        const char* nome;
        int centro, canto, borda;   // alpha at (64, 64), (0, 0) and (64, 0)
    };
    // At (64, 64) d = 0.011; at (64, 0) d = 0.992 and the rim leaves about 1.
    const std::vector<Caso> casos{{"gen:bg", 135, 0, 68}, {"gen:glow", 134, 0, 50}, {"gen:disc", 255, 0, 255},
                                  {"gen:soft", 252, 0, 2}};
    for (std::size_t i = 0; i < casos.size(); ++i) {
        // The white pixel comes first, so the discs start at index 1.
        const auto& t = g[i + 1];
        ASSERT_EQ(t.name, casos[i].nome);
        ASSERT_EQ(t.width, 128u);
        ASSERT_EQ(t.pixels.size(), 128u * 128 * 4);
        const auto alfa = [&](std::uint32_t x, std::uint32_t y) { return int(t.pixels[(y * 128 + x) * 4 + 3]); };
        EXPECT_EQ(alfa(64, 64), casos[i].centro) << t.name;
        EXPECT_EQ(alfa(0, 0), casos[i].canto) << t.name;
        EXPECT_NEAR(alfa(64, 0), casos[i].borda, 1) << t.name;
        // The discs are white with their shape in the alpha, so the colour of a quad can tint
        // them.
        EXPECT_EQ(t.pixels[(64 * 128 + 64) * 4], 255);
    }
}

// ---- Loaders against the local service --------------------------------------------------------

class Carregadores : public teste::ServicoDaSuite {
protected:
    teste::Pasta pasta{"hud_carga"};
    lib::Canal<hud::CanvasImage> imagens;
    lib::Canal<hud::MinimapInfo> minimapas;
    // The tests call the loaders directly on their own thread, so everything a loader sent is
    // already in the channel when it returns.
    std::vector<hud::CanvasImage> recebidas() {
        std::vector<hud::CanvasImage> v;
        while (auto i = imagens.try_recv()) v.push_back(std::move(*i));
        return v;
    }
};

TEST_F(Carregadores, TheAssetLoaderSendsTheMadeTexturesThenTheWholeSetInOrder) {
    auto cliente = content::ContentClient::new_client(pasta.p);
    hud::load_hud_assets(imagens.sender(), cliente);
    const auto v = recebidas();
    // The made textures need no fetch and go first, so fills and outlines can be drawn while the
    // pictures are still loading.
    std::vector<std::string> esperados = {"gen:white", "gen:bg", "gen:glow", "gen:disc", "gen:soft"};
    // The touch controls' icons, drawn in code ("fireL" shows the icon of "fire").
    for (const char* c : {"fire", "aim", "jump", "crouch", "reload", "nade", "kit", "stk", "knife", "swap", "c4", "ext",
                          "use", "board", "menu", "run", "chat", "radio", "hand", "arms"})
        esperados.push_back(std::string("ico:") + c);
    for (const auto& n : hud::hud_image_set()) {
        // The red marker has no file of its own in the set. It is made from the ally marker and
        // sent just before it.
        if (n == "oficial/mm_ally.png") esperados.push_back("oficial/mm_red.png");
        esperados.push_back(n);
    }
    std::vector<std::string> vistos;
    const hud::CanvasImage* aliado = nullptr;
    const hud::CanvasImage* vermelho = nullptr;
    for (const auto& img : v) {
        vistos.push_back(img.name);
        EXPECT_EQ(img.pixels.size(), std::size_t{img.width} * img.height * 4) << img.name;
        // This picture is sent with every pixel's colour turned to white, so its shape is left to
        // the alpha and the quad's colour decides how it looks.
        if (img.name == "oficial/infinite.png") {
            for (std::size_t i = 0; i < img.pixels.size(); i += 4)
                ASSERT_EQ((std::array{img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]}),
                          (std::array<std::uint8_t, 3>{255, 255, 255}));
        }
        if (img.name == "oficial/mm_ally.png") aliado = &img;
        if (img.name == "oficial/mm_red.png") vermelho = &img;
    }
    EXPECT_EQ(vistos, esperados);
    ASSERT_TRUE(aliado && vermelho);
    ASSERT_EQ(aliado->pixels.size(), vermelho->pixels.size());
    for (std::size_t i = 0; i < aliado->pixels.size(); i += 4) {
        // The tint keeps 15% of each channel and adds a fixed amount, then cuts off the fraction.
        // A source value of 100 gives 15 + 216.75 = 231 in red and 15 + 34 = 49 in green. A full
        // 255 gives exactly 255 in red, so the limit is never passed. The alpha is copied as it
        // is.
        const auto c = [&](std::size_t k, float add) {
            return static_cast<std::uint8_t>(std::min(aliado->pixels[i + k] * 0.15f + add, 255.0f));
        };
        ASSERT_EQ(vermelho->pixels[i], c(0, 216.75f));
        ASSERT_EQ(vermelho->pixels[i + 1], c(1, 34));
        ASSERT_EQ(vermelho->pixels[i + 3], aliado->pixels[i + 3]);
    }
    ASSERT_NE(hud::nick_palette(), nullptr);   // the pack's, or one a test stored first
}

TEST_F(Carregadores, A404OnOneImageLeavesEveryOtherLoaded) {
    // The rule is set before the client's first request, so the loader meets the failure in the
    // middle of its set and has to go on to the names after it.
    srv_->regra({.caminho = "/static/game/hud/km/marks.png", .status = 404});
    auto cliente = content::ContentClient::new_client(pasta.p);
    hud::load_hud_assets(imagens.sender(), cliente);
    std::set<std::string> vistos;
    for (const auto& img : recebidas()) vistos.insert(img.name);
    EXPECT_FALSE(vistos.contains("km/marks.png"));
    for (const auto& n : hud::hud_image_set())
        if (n != "km/marks.png") {
            EXPECT_TRUE(vistos.contains(n)) << n;
        }
}

TEST_F(Carregadores, TheLoaderStopsOnceItsCanvasIsGone) {
    auto cliente = content::ContentClient::new_client(pasta.p);
    auto tx = imagens.sender();
    // Assigning a new channel drops the old one, leaving `tx` with no receiver, which is what a
    // loader sees when its canvas has been destroyed.
    imagens = lib::Canal<hud::CanvasImage>{};
    hud::load_hud_assets(tx, cliente);
    // The loader finds out while sending the made textures, before its first fetch, so the service
    // gets no request for a picture.
    EXPECT_EQ(srv_->contar("/static/game/hud/"), 0u);
}

TEST_F(Carregadores, MinimapSendsItsRecordThenItsPictureOrNothing) {
    auto cliente = content::ContentClient::new_client(pasta.p);
    hud::load_minimap(minimapas.sender(), imagens.sender(), cliente, "arena");
    auto info = minimapas.try_recv();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->map, "arena");
    EXPECT_FLOAT_EQ(info->record.ratio, 6);   // the pack's 600 / 100
    auto v = recebidas();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].name, "mm:arena");
    EXPECT_GT(v[0].width, 16u);

    // Clears the count of the first load, so the check on the minimap folder covers only the
    // unknown map.
    srv_->limpar_pedidos();
    hud::load_minimap(minimapas.sender(), imagens.sender(), cliente, "mapa_que_nao_existe");
    EXPECT_FALSE(minimapas.try_recv());
    EXPECT_TRUE(recebidas().empty());
    EXPECT_EQ(srv_->contar("/static/game/hud/minimap/"), 0u);   // the manifest came from the cache

    // When the picture fails the record is held back too. The loader must therefore have the
    // picture before it sends the record, or a canvas would hold a map scale with nothing to draw.
    srv_->regra({.caminho = "/static/game/hud/minimap/arena.png", .status = 404});
    // A client with a cache folder of its own is needed: the first one already has this picture
    // and would never ask the service, so the 404 would go unseen.
    auto outro = content::ContentClient::new_client(pasta.p / "outro");
    hud::load_minimap(minimapas.sender(), imagens.sender(), outro, "arena");
    EXPECT_FALSE(minimapas.try_recv());
    EXPECT_TRUE(recebidas().empty());
}

TEST_F(Carregadores, RequestedPathsMustBeContentPaths) {
    auto cliente = content::ContentClient::new_client(pasta.p);
    // A path has to begin with a slash. Put after a base address, one that begins with "@" would
    // turn the text that follows into the host, so it must be refused before any request is made.
    hud::fetch_requested_image(imagens.sender(), cliente, "/static/game/hud/oficial/T_HP.png", "vida");
    hud::fetch_requested_image(imagens.sender(), cliente, "static/game/hud/oficial/T_HP.png", "sem_barra");
    hud::fetch_requested_image(imagens.sender(), cliente, "@127.0.0.1/x.png", "outro_host");
    hud::fetch_hud_image(imagens.sender(), cliente, "oficial/plus.png");
    std::vector<std::string> vistos;
    for (const auto& img : recebidas()) vistos.push_back(img.name);
    EXPECT_EQ(vistos, (std::vector<std::string>{"vida", "oficial/plus.png"}));
    // One request for each accepted path. The path without its slash names a file that does exist,
    // so a request for it would have raised this count.
    EXPECT_EQ(srv_->contar("/static/game/hud/"), 2u);
}

// ---- The flush on a GL context ---------------------------------------------------------------

using plat::TipoContexto;

// Fully opaque, so a pixel read back is the image's own colour with nothing of the background
// blended in.
hud::CanvasImage solida(std::string nome, Cor c, std::uint32_t w = 2, std::uint32_t h = 2) {
    hud::CanvasImage img{std::move(nome), w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i)
        img.pixels.insert(img.pixels.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255});
    return img;
}

// Colour and texture range stay at the defaults of the quad; a test that needs others changes them
// afterwards.
hud::CanvasQuad quad(std::string nome, float x, float y, float w, float h,
                     std::optional<gfx::ClipRect> clip = std::nullopt) {
    hud::CanvasQuad q;
    q.name = std::move(nome);
    q.quad.corners = retangulo(x, y, w, h);
    q.clip = clip;
    return q;
}

constexpr Cor kVermelho{255, 0, 0}, kVerde{0, 255, 0}, kAzul{0, 0, 255};

// The tests run once for each kind of GL context. The canvas is declared last and so destroyed
// first, while the context and the held pool still exist.
class Flush : public ::testing::TestWithParam<TipoContexto> {
protected:
    static constexpr std::uint32_t W = 64, H = 48;
    teste::Pasta pasta{"hud_gl"};
    PoolPreso preso{4};   // the asset loader waits in it: nothing is fetched
    std::unique_ptr<teste::ContextoGl> ctx;
    hud::Canvas c = hud::Canvas::create(pasta.p, preso.pool);
    Cor kFundo;   // what the world pass clears to
    void SetUp() override {
        auto made = teste::ContextoGl::criar(GetParam(), W, H);
        ASSERT_TRUE(made) << made.error();
        ctx = std::move(*made);
        // A world pass with nothing in it shows the clear colour, which later tests compare with
        // to tell that no quad covered a pixel.
        r().draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        kFundo = pixel(ctx->ler(), 0, 0);
    }
    gfx::Renderer& r() { return *ctx->r; }
    // A frame: the world pass clears (and sets the state the 2D lists rely on), then the flush.
    std::uint32_t quadro() {
        r().draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        // Read after the world pass, so the difference counts the draw calls of the flush alone.
        const std::uint32_t antes = r().draw_calls;
        c.flush(r(), W, H);
        // The list must be empty after each flush, or the quads of one frame would be drawn again
        // in the next.
        EXPECT_TRUE(c.quads.empty());
        return r().draw_calls - antes;
    }
    // A handle is an index into the renderer's table and not a GL name. The slot must exist and be
    // non-zero, and the driver must also still know the texture, so a texture deleted but left in
    // the table, or cleared from it, counts as gone.
    bool textura_viva(std::uint32_t handle) {
        auto is_texture = reinterpret_cast<unsigned char (*)(std::uint32_t)>(plat::proc_address("glIsTexture"));
        return handle < r().ui_textures.size() && r().ui_textures[handle] != 0 && is_texture &&
               is_texture(r().ui_textures[handle]);
    }
};

TEST_P(Flush, OneDrawCallPerRunOfEqualImageAndClip) {
    c.image_tx.send(solida("A", kVermelho));
    c.image_tx.send(solida("B", kVerde));
    // This frame has no quads and serves only to upload both images, so the counts below come from
    // drawing alone.
    EXPECT_EQ(quadro(), 0u);
    ASSERT_TRUE(c.loaded("A") && c.loaded("B"));
    const gfx::ClipRect k{0, 0, 10, 10}, nan{kNan, 0, 10, 10};
    struct Caso {
        const char* nome;
        std::vector<hud::CanvasQuad> quads;
        std::uint32_t chamadas;
    };
    // Only neighbours are joined. In "A A B A" the last quad cannot join the first two, since it
    // would then be drawn under B. A missing image draws nothing but still ends the run before it,
    // so the two A quads around X take two calls.
    const std::vector<Caso> casos{
        {"A A B A", {quad("A", 0, 0, 1, 1), quad("A", 1, 0, 1, 1), quad("B", 2, 0, 1, 1), quad("A", 3, 0, 1, 1)}, 3},
        {"clip splits", {quad("A", 0, 0, 1, 1), quad("A", 0, 0, 1, 1, k)}, 2},
        {"equal clips", {quad("A", 0, 0, 1, 1, k), quad("A", 0, 0, 1, 1, k)}, 1},
        {"other clip", {quad("A", 0, 0, 1, 1, k), quad("A", 0, 0, 1, 1, gfx::ClipRect{0, 0, 10, 11})}, 2},
        {"NaN clips never match", {quad("A", 0, 0, 1, 1, nan), quad("A", 0, 0, 1, 1, nan)}, 2},
        {"missing runs vanish", {quad("X", 0, 0, 1, 1), quad("X", 0, 0, 1, 1), quad("B", 0, 0, 1, 1)}, 1},
        {"missing between", {quad("A", 0, 0, 1, 1), quad("X", 0, 0, 1, 1), quad("A", 0, 0, 1, 1)}, 2},
        {"empty", {}, 0},
    };
    for (const auto& caso : casos) {
        c.quads = caso.quads;
        EXPECT_EQ(quadro(), caso.chamadas) << caso.nome;
    }
}

TEST_P(Flush, ImagesArrivingThisFrameAreUploadedBeforeItsQuadsAreDrawnInPushOrder) {
    // The quads are queued before their images are even sent. They survive only because images are
    // looked up when the flush draws, after it has taken the arrivals.
    c.quads = {quad("A", 0, 0, W, H), quad("B", 10, 10, 30, 20), quad("A", 20, 15, 10, 10)};
    c.image_tx.send(solida("A", kVermelho));
    c.image_tx.send(solida("B", kVerde));
    EXPECT_EQ(quadro(), 3u);
    const auto img = ctx->ler();
    // Each pixel lies under a different number of quads: (2, 2) only under the first A, (12, 12)
    // also under B, and (25, 20) under all three. The last is red only if the quads are drawn in
    // the order they were pushed.
    EXPECT_TRUE(perto(pixel(img, 2, 2), kVermelho, 1));
    EXPECT_TRUE(perto(pixel(img, 12, 12), kVerde, 1));
    EXPECT_TRUE(perto(pixel(img, 25, 20), kVermelho, 1));
    // One quad clipped to the left half.
    c.quads = {quad("B", 0, 0, W, H, gfx::ClipRect{0, 0, W / 2, H})};
    quadro();
    const auto clipado = ctx->ler();
    EXPECT_TRUE(perto(pixel(clipado, 5, 5), kVerde, 1));
    EXPECT_TRUE(perto(pixel(clipado, W - 5, 5), kFundo, 1));
}

// A burst of large pictures (a loading picture, the HUD's sheets) all go up in the frame they
// arrive in, however many pixels they hold, drawn or not.
TEST_P(Flush, EveryImageThatArrivesGoesUpInThatFrameHoweverMany) {
    constexpr int kImagens = 6;   // 3 million pixels in all
    for (int i = 0; i < kImagens; ++i) c.image_tx.send(solida(fmt::format("grande{}", i), kVerde, 1024, 512));
    c.quads = {quad("grande5", 0, 0, W, H)};
    EXPECT_EQ(quadro(), 1u);
    for (int i = 0; i < kImagens; ++i) EXPECT_TRUE(c.loaded(fmt::format("grande{}", i))) << i;
    EXPECT_TRUE(perto(pixel(ctx->ler(), W / 2, H / 2), kVerde, 1));
}

TEST_P(Flush, ASecondDeliveryReplacesTheImageAndDeletesTheOldTexture) {
    c.image_tx.send(solida("A", kVermelho));
    quadro();
    const std::uint32_t velho = c.images.at("A").handle;
    ASSERT_TRUE(textura_viva(velho));
    c.image_tx.send(solida("A", kAzul, 4, 2));
    c.quads = {quad("A", 0, 0, W, H)};
    EXPECT_EQ(quadro(), 1u);
    // Quads name their image and not its handle, so the replacement can get a new handle and the
    // quad queued in this same frame already uses it.
    EXPECT_NE(c.images.at("A").handle, velho);
    EXPECT_EQ(c.images.at("A").width, 4u);
    EXPECT_FALSE(textura_viva(velho));
    EXPECT_TRUE(perto(pixel(ctx->ler(), W / 2, H / 2), kAzul, 1));
}

// Taken ahead of the flush: the named image goes up at once, on its latest delivery, and
// the others wait for the flush in the order they came.
TEST_P(Flush, AnImageTakenAheadGoesUpAloneOnItsLatestDelivery) {
    c.image_tx.send(solida("A", kVermelho));
    c.image_tx.send(solida("P", kVermelho));
    c.image_tx.send(solida("B", kVerde));
    c.image_tx.send(solida("P", kAzul, 4, 2));
    // Both deliveries of "P" have to leave the channel here. If the first one stayed behind, the
    // flush would later upload it over the newer picture.
    c.take_arrived(r(), "P");
    ASSERT_TRUE(c.loaded("P"));
    EXPECT_EQ(c.images.at("P").width, 4u);
    EXPECT_FALSE(c.loaded("A") || c.loaded("B"));
    c.take_arrived(r(), "Z");   // nothing of that name: nothing changes
    EXPECT_FALSE(c.loaded("Z"));
    c.quads = {quad("P", 0, 0, W / 2, H), quad("B", W / 2, 0, W / 2, H)};
    EXPECT_EQ(quadro(), 2u);
    EXPECT_TRUE(c.loaded("A"));
    EXPECT_EQ(c.images.at("P").width, 4u);   // not replaced by the earlier delivery
    const auto img = ctx->ler();
    EXPECT_TRUE(perto(pixel(img, 5, 5), kAzul, 1));
    EXPECT_TRUE(perto(pixel(img, W - 5, 5), kVerde, 1));
}

TEST_P(Flush, EveryUploadIsClampedEvenAtPowerOfTwoSizes) {
    // 4 x 4, left half red, right half green: drawn with u from 0 to 2, clamping repeats
    // the green edge over the right half where repeating would start red again.
    hud::CanvasImage img = solida("P", kVermelho, 4, 4);
    // In the two right-hand columns red is cleared and green set; the alpha stays as `solida` made
    // it.
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 2; x < 4; ++x) img.pixels[(y * 4 + x) * 4] = 0, img.pixels[(y * 4 + x) * 4 + 1] = 255;
    c.image_tx.send(std::move(img));
    quadro();
    auto q = quad("P", 0, 0, W, H);
    // The quad shows u from 0 to 2 over 64 pixels. Pixel 40 is at about u = 1.27: clamped it takes
    // the green edge, repeated it would be at 0.27, in the red half. Power-of-two sizes matter
    // because OpenGL ES 2.0 can repeat only those, so at other sizes a wrong wrap mode could not
    // show as a repeat.
    q.quad.u_max = 2;
    c.quads = {q};
    quadro();
    const auto out = ctx->ler();
    EXPECT_TRUE(perto(pixel(out, 2, H / 2), kVermelho, 1));
    EXPECT_TRUE(perto(pixel(out, W * 5 / 8, H / 2), kVerde, 1));
    EXPECT_TRUE(perto(pixel(out, W - 2, H / 2), kVerde, 1));
}

TEST_P(Flush, MadeTexturesFillWithWhite) {
    for (auto& g : hud::generated_textures()) c.image_tx.send(std::move(g));
    // The triangle covers the half towards the top left. Pixel (58, 42) is outside it, as 58 / 64
    // + 42 / 48 is more than 1, and is also inside the 2-wide outline, so it must keep the
    // background.
    c.fill_triangle_scaled(0, 1, {0, 0}, {float(W), 0}, {0, float(H)}, {0, 0, 1, 1});
    c.stroke_rect(0, 0, W, H, 2, {0, 1, 0, 1});
    EXPECT_EQ(quadro(), 1u);   // triangle and outline: one run of "gen:white"
    const auto out = ctx->ler();
    EXPECT_TRUE(perto(pixel(out, 5, 5), kAzul, 1));
    EXPECT_TRUE(perto(pixel(out, W - 6, H - 6), kFundo, 1));
    // The outline was pushed after the triangle, so its green is on top where both cover a pixel,
    // as at the middle of the top edge.
    EXPECT_TRUE(perto(pixel(out, W - 1, H / 2), kVerde, 1));
    EXPECT_TRUE(perto(pixel(out, W / 2, 0), kVerde, 1));
}

TEST_P(Flush, MinimapRecordsArriveWithTheFlush) {
    // Two records for the same map arrive before one flush. They are taken in order, so the later
    // one with ratio 7 stays.
    c.minimap_tx.send({"arena", {6, 10, 20}});
    c.minimap_tx.send({"arena", {7, 10, 20}});
    quadro();
    ASSERT_TRUE(c.minimap_info.contains("arena"));
    EXPECT_EQ(c.minimap_info.at("arena"), (hud::MinimapRecord{7, 10, 20}));
}

TEST_P(Flush, TheAssetLoaderIsHandedToThePoolByTheFirstFlushOnly) {
    EXPECT_EQ(preso.pool->em_espera(), 0u);
    quadro();
    EXPECT_EQ(preso.pool->em_espera(), 1u);
    quadro();
    // The second flush must not queue the loader again, or the whole set would be fetched twice.
    EXPECT_EQ(preso.pool->em_espera(), 1u);
    // A full pool refuses it; a flush after the queue drained offers it again.
    PoolPreso cheio{0};
    // Shared with the job: the pool's thread may still be leaving its wait when the test ends.
    auto segundo = std::make_shared<teste::Portao>();
    hud::Canvas outra = hud::Canvas::create(pasta.p, cheio.pool);
    // The only place is taken by the filler, so the pool refuses the loader and the canvas has to
    // remember that it is still to be handed over.
    outra.flush(r(), W, H);
    EXPECT_EQ(cheio.pool->em_espera(), 1u);   // only the filler waits
    cheio.portao->abrir();
    // An empty queue means the worker is past the gate job and has taken the filler too, so there
    // is room again.
    ASSERT_TRUE(teste::esperar_ate([&] { return cheio.pool->em_espera() == 0; }));
    // Holds the worker a second time. Without it the loader could leave the queue before its
    // presence is counted.
    ASSERT_TRUE(cheio.pool->enviar([segundo] { segundo->esperar(); }));
    ASSERT_TRUE(teste::esperar_ate([&] { return cheio.pool->em_espera() == 0; }));
    outra.flush(r(), W, H);
    EXPECT_EQ(cheio.pool->em_espera(), 1u);
    // Replacing the canvas destroys the one the queued loader belongs to. This must come before
    // the gate opens, so that the loader finds nobody to send to and stops.
    outra = hud::Canvas::create(pasta.p, cheio.pool);   // gone before its loader can run
    segundo->abrir();
}

TEST_P(Flush, ReleasedTexturesGoOnlyFromTheirOwnRenderer) {
    c.image_tx.send(solida("A", kVermelho));
    c.image_tx.send(solida("B", kVerde));
    quadro();
    const auto a = c.images.at("A").handle, b = c.images.at("B").handle;
    // A canvas whose textures came from another renderer leaves this one's alone.
    r().serial += 1000;
    hud::Canvas copia = hud::Canvas::create(pasta.p, preso.pool);
    copia.image_tx.send(solida("C", kAzul));
    copia.flush(r(), W, H);
    const auto cc = copia.images.at("C").handle;
    r().serial -= 1000;
    // Gives `copia` the handles of the other canvas as well, all of them live in this renderer, so
    // a release that ignored the serial would delete textures still in use.
    copia.images.insert(c.images.begin(), c.images.end());
    copia.release_textures(r());
    // The map is emptied even though the textures are left alone: handles from another renderer
    // are of no use to this canvas.
    EXPECT_TRUE(copia.images.empty());
    EXPECT_TRUE(textura_viva(a) && textura_viva(b) && textura_viva(cc));

    c.release_textures(r());
    EXPECT_TRUE(c.images.empty());
    EXPECT_FALSE(textura_viva(a));
    EXPECT_FALSE(textura_viva(b));
    c.quads = {quad("A", 0, 0, W, H)};
    EXPECT_EQ(quadro(), 0u);
    const std::uint32_t antes = r().draw_calls;
    // The slot of a released handle no longer holds a texture, so the renderer must skip the draw
    // instead of using whatever was bound before.
    r().draw_image_quads(W, H, a, std::vector{quad("", 0, 0, W, H).quad}, std::nullopt);   // a released handle
    EXPECT_EQ(r().draw_calls, antes);
    EXPECT_TRUE(perto(pixel(ctx->ler(), W / 2, H / 2), kFundo, 1));
}

// A world arriving on the same renderer keeps the canvas's pictures (the loading picture
// must not blink off) and its loaders' link.
TEST_P(Flush, RecreatingTheGpuResourcesOnTheSameRendererKeepsThePictures) {
    teste::ServicoTeste servico("hud_app");   // the app's canvas fetches through the shared pool
    app::App a = app::App::create(servico.cache / "app", 512, 0, "arena");
    a.canvas.image_tx.send(solida("A", kVermelho));
    a.canvas.flush(r(), W, H);
    a.canvas.request_image("/x.png", "/x.png");
    const auto handle = a.canvas.images.at("A").handle;
    // A copy of the sender, as a running loader would hold. If the canvas were rebuilt with a new
    // channel, the last send of this test would fail.
    auto velho = a.canvas.image_tx;
    a.recreate_gpu_resources(r());
    ASSERT_TRUE(a.canvas.images.contains("A"));
    EXPECT_EQ(a.canvas.images.at("A").handle, handle);
    // The record of what was asked for is kept too, so pictures still on their way are not
    // requested a second time.
    EXPECT_FALSE(a.canvas.requested.empty());
    EXPECT_TRUE(textura_viva(handle));
    EXPECT_TRUE(velho.send(solida("B", kVerde)));   // a loader still running delivers to it
}

INSTANTIATE_TEST_SUITE_P(Contextos, Flush, ::testing::Values(TipoContexto::Es20, TipoContexto::Gl21),
                         [](const auto& info) { return teste::nome_contexto(info.param); });

// ---- The whole path: the service, the pool, the flush ------------------------------------------

TEST(CanvasComServico, HudImagesArriveThroughThePoolAndDraw) {
    teste::ServicoTeste servico("hud_tudo");
    auto ctx = teste::ContextoGl::criar(TipoContexto::Gl21, 64, 48);
    ASSERT_TRUE(ctx) << ctx.error();
    gfx::Renderer& r = *(*ctx)->r;
    // No pool is given, so this canvas uses the default one with workers that really run, and the
    // jobs go all the way to the service.
    hud::Canvas c = hud::Canvas::create(servico.cache);
    const std::string digito = "oficial/Num_W36/ss_8.png";
    ASSERT_TRUE(teste::esperar_ate([&] {
        // Each try has to flush, since the first flush hands over the asset loader and only a
        // flush uploads what has arrived.
        c.flush(r, 64, 48);
        return c.loaded(digito) && c.loaded("gen:white") && c.loaded("oficial/mm_red.png");
    }));
    // Clears what the waiting frames left, so the bright pixels counted below can come only from
    // the digit.
    r.draw_world(64, 48, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
    // One digit with scale 1 and no offset, stretched over the whole 64 by 48 surface.
    c.draw_digit_images("Num_W36", 0, 1, std::vector<float>{0}, 0, 64, 48, 8, kBranco);
    c.flush(r, 64, 48);
    const auto img = (*ctx)->ler();
    int claros = 0;
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) claros += pixel(img, x, y).r > 200;
    // Of 3072 pixels, more than 153 must be bright, so the digit was drawn, and fewer than 2764,
    // so its clear parts stayed clear and it is not a solid block.
    EXPECT_GT(claros, 64 * 48 / 20);   // the digit's strokes
    EXPECT_LT(claros, 64 * 48 * 9 / 10);
}

}  // namespace
