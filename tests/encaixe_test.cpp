// Texts at the size their boxes give them: the painter's cut with "…"; the results header's
// scores, title and map at their own sizes whatever their widths (they may meet; nothing
// shrinks), read back from the renderer too; the results tables' long names cut one
// character at a time with no "…"; the native room list's cells drawn whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "fonte_teste.hpp"
#include "gl_teste.hpp"
#include "lobby/lobby.hpp"
#include "lobby/results.hpp"
#include "pasta_teste.hpp"
#include "texto_teste.hpp"

using partida::MatchResult;

namespace {

// Whether `ref` (one text drawn alone) lies in `glifos` as it is: same cells, same places and
// sizes, one glyph after another.
bool no_lugar(std::span<const gfx::GlyphQuad> glifos, std::span<const gfx::GlyphQuad> ref) {
    if (ref.empty() || ref.size() > glifos.size()) return false;
    const auto igual = [](const gfx::GlyphQuad& a, const gfx::GlyphQuad& b) {
        return a.u_min == b.u_min && a.v_min == b.v_min && std::abs(a.x - b.x) < 0.01f && std::abs(a.y - b.y) < 0.01f &&
               std::abs(a.w - b.w) < 0.01f && std::abs(a.h - b.h) < 0.01f;
    };
    for (std::size_t i = 0; i + ref.size() <= glifos.size(); ++i)
        if (std::equal(ref.begin(), ref.end(), glifos.begin() + static_cast<std::ptrdiff_t>(i), igual)) return true;
    return false;
}

}  // namespace

TEST(Encaixe, EllipsizeKeepsWholeCharactersAndFits) {
    const pintor::UiPainter p(teste::fonte(), 800, 600);
    struct Caso {
        std::string texto;
        float largura;
    };
    for (const Caso& c : std::initializer_list<Caso>{{"Sala curta", 400},
                                                     {"Uma sala de nome comprido demais para a coluna", 120},
                                                     {"Ação à noite: ç ã é õ ú", 60},
                                                     {std::string(5000, 'W'), 90},
                                                     {"WWW", 1}}) {
        SCOPED_TRACE(c.texto.substr(0, 40));
        const std::string r = p.ellipsize(c.texto, 16, c.largura);
        if (p.measure(c.texto, 16) <= c.largura) {
            EXPECT_EQ(r, c.texto);
            continue;
        }
        ASSERT_TRUE(r.ends_with("\u2026"));
        const std::string corpo = r.substr(0, r.size() - std::string_view("\u2026").size());
        // Whole characters of the text's start.
        const std::u32string todo = lib::utf8_to_u32(c.texto), feito = lib::utf8_to_u32(corpo);
        ASSERT_LE(feito.size(), todo.size());
        EXPECT_EQ(todo.substr(0, feito.size()), feito);
        if (feito.empty()) continue;
        // It fits; one more character would not.
        EXPECT_LE(p.measure(r, 16), c.largura);
        std::string maior;
        for (std::size_t i = 0; i <= feito.size(); ++i) lib::append_utf8(maior, todo[i]);
        EXPECT_GT(p.measure(maior + "\u2026", 16), c.largura);
    }
}

// The header's texts where and as large as the screen places them, whatever their widths:
// the left score from x 500 and the right one ending at 780 at size 64, the title at 22 and
// the map's name at 13 centred on 640, all whole.
TEST(Encaixe, ResultsHeaderTextsKeepTheirSizesWhateverTheWidths) {
    const results::Transform tr = results::transform_for(1280, 720);
    struct Caso {
        std::array<std::int64_t, 2> placar;
        std::string modo;
    };
    for (const Caso& c : std::initializer_list<Caso>{{{7, 3}, "escape"},
                                                     {{10, 12}, "kconf"},
                                                     {{999, 100}, "dom"},
                                                     {{LLONG_MAX, LLONG_MIN}, std::string(80, 'M')}}) {
        SCOPED_TRACE(fmt::format("{} x {} / {}", c.placar[0], c.placar[1], c.modo.substr(0, 10)));
        teste::Pasta pasta{"encaixe_cabecalho"};
        hud::Canvas canvas = hud::Canvas::create(pasta.p);
        MatchResult r;
        r.score = c.placar;
        r.mode = c.modo;
        r.map = "Um mapa de nome bem mais comprido do que o cabeçalho deixa";
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        results::draw_results_screen(p, canvas, r, 1280, 720, 1);
        const struct {
            std::string texto;
            float x, y, tamanho;
            results::Align al;
        } itens[] = {{std::to_string(c.placar[0]), 500, 92, 64, results::Align::Left},
                     {std::to_string(c.placar[1]), 780, 92, 64, results::Align::Right},
                     {results::title_text(r), 640, 96, 22, results::Align::Centre},
                     {r.map, 640, 123, 13, results::Align::Centre}};
        for (const auto& i : itens) {
            SCOPED_TRACE(i.texto.substr(0, 12));
            pintor::UiPainter ref(teste::fonte(), 1280, 720);
            results::text_item(ref, tr, i.texto, i.x, i.y, i.tamanho, {1, 1, 1, 1}, i.al);
            EXPECT_TRUE(no_lugar(p.glyphs, ref.glyphs));
        }
    }
}

// Read back from the renderer: a two-digit score beside a long title is inked 64 units high
// (its digits' height at that size), however near the title comes.
TEST(Encaixe, ResultsScoreInkIsAsTallAsItsSize) {
    constexpr std::uint32_t L = 640, A = 360;
    auto gl = teste::ContextoGl::criar(plat::TipoContexto::Gl21, L, A);
    ASSERT_TRUE(gl) << gl.error();
    gfx::Renderer& r = *(*gl)->r;
    const results::Transform tr = results::transform_for(L, A);
    // Rows with ink between x0 and x1 (window pixels) of what the painter drew.
    const auto altura_da_tinta = [&](const pintor::UiPainter& p, float x0, float x1) {
        r.upload_font_atlas(teste::fonte().atlas());
        // The world pass first, as in a frame: it clears colour and depth and sets the state
        // the overlay draws on. Ink is what stands out of its sky.
        r.draw_world(L, A, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        r.draw_glyphs(L, A, p.glyphs);
        const imagem::RgbaImage img = (*gl)->ler();
        const int fundo = teste::pixel(img, 0, 0).r;
        int topo = INT_MAX, base = INT_MIN;
        for (std::uint32_t y = 0; y < A / 2; ++y)
            for (auto x = static_cast<std::uint32_t>(x0); x < static_cast<std::uint32_t>(x1); ++x)
                if (teste::pixel(img, x, y).r > fundo + 60) topo = std::min(topo, static_cast<int>(y)), base = std::max(base, static_cast<int>(y));
        return base >= topo ? base - topo + 1 : 0;
    };
    // The digit "1" alone at 64, drawn where the left score starts.
    pintor::UiPainter um(teste::fonte(), L, A);
    results::text_item(um, tr, "1", 500, 92, 64, {1, 1, 1, 1}, results::Align::Left);
    const int esperada = altura_da_tinta(um, tr.x(500), tr.x(530));
    ASSERT_GT(esperada, 0);
    // The screen's header, texts only: "10" to "12" under "Kill Confirmed".
    teste::Pasta pasta{"encaixe_tinta"};
    hud::Canvas canvas = hud::Canvas::create(pasta.p);
    MatchResult m;
    m.score = {10, 12};
    m.mode = "kconf";
    pintor::UiPainter tela(teste::fonte(), L, A);
    results::draw_results_screen(tela, canvas, m, L, A, 1);
    std::vector<gfx::GlyphQuad> cabecalho;   // the glyphs above the tabs' bodies
    for (const gfx::GlyphQuad& g : tela.glyphs)
        if (g.y > tr.y(60) && g.y < tr.y(170)) cabecalho.push_back(g);
    tela.glyphs = std::move(cabecalho);
    EXPECT_NEAR(altura_da_tinta(tela, tr.x(500), tr.x(530)), esperada, 1);
}

// A long name in the results table is cut one character at a time to its 222 units at size
// 12, with no "…"; a one-character name stays whole.
TEST(Encaixe, ResultsTableNamesAreCutWithoutAnEllipsis) {
    teste::Pasta pasta{"encaixe_tabela"};
    hud::Canvas canvas = hud::Canvas::create(pasta.p);
    const pintor::UiPainter medidor(teste::fonte(), 1280, 720);
    // Names that no two drawn copies of a cut one could spell together (the nick is drawn
    // with its outline, copy after copy).
    for (const std::string& nome : {"Q" + std::string(59, 'W'), std::string("QMMMMMMMMMMMMMM_WWWWWWWWWWWWWWW")}) {
        SCOPED_TRACE(nome);
        // The longest start that fits.
        std::string cabe = nome;
        while (cabe.size() > 1 && medidor.measure(cabe, 12) > 222) cabe.pop_back();
        ASSERT_LT(cabe.size(), nome.size());
        MatchResult r;
        r.score = {1, 0};
        partida::ScoreRow longo;
        longo.name = nome;
        longo.team = 0;
        r.rows = {longo};
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        results::draw_results_screen(p, canvas, r, 1280, 720, 1);
        EXPECT_TRUE(teste::desenhou(p.glyphs, cabe));
        EXPECT_FALSE(teste::desenhou(p.glyphs, nome.substr(0, cabe.size() + 1)));
        EXPECT_FALSE(teste::desenhou(p.glyphs, "\u2026"));
    }
}

// The native room list draws each cell whole, however long: a cell may run into the next.
TEST(Encaixe, RoomListCellsAreDrawnWhole) {
    teste::Ambiente amb;
    const lib::Json sala = {{"id", 12345678}, {"title", std::string(90, 'W')}, {"map", "Um mapa de nome muito comprido"},
                            {"mode", "um modo de nome comprido"}, {"players", "16/16 e mais"}, {"state", "Esperando muito"}};
    lobby::SkinQuads quads;
    pintor::UiPainter p(teste::fonte(), 800, 600);
    const std::string nick(40, 'M');
    lobby::RoomList pagina;
    pagina.rooms = {&sala};
    pagina.nick = nick;
    lobby::draw_room_list(quads, p, 800, 600, pagina);
    for (const std::string& t : {std::string("12345678"), std::string(90, 'W'), std::string("Um mapa de nome muito comprido"),
                                 std::string("um modo de nome comprido"), std::string("16/16 e mais"),
                                 std::string("Esperando muito"), "Olá, " + std::string(40, 'M')})
        EXPECT_TRUE(teste::desenhou(p.glyphs, t)) << t.substr(0, 20);
    EXPECT_FALSE(teste::desenhou(p.glyphs, "\u2026"));
}
