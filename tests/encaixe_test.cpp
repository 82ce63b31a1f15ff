// Texts that fit their boxes: the painter's cut with "…", the results header (scores of any
// width beside titles of any length, the title shrunk and cut in the middle, nothing over
// anything, read back from the renderer), the results tables' long names, and the native
// room list's cells, each kept to its column.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "fonte_teste.hpp"
#include "gl_teste.hpp"
#include "lobby/lobby.hpp"
#include "lobby/results.hpp"
#include "pasta_teste.hpp"

using partida::MatchResult;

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

TEST(Encaixe, ResultsHeaderNeverOverlapsWhateverTheWidths) {
    const pintor::UiPainter p(teste::fonte(), 1280, 720);
    const results::Transform tr = results::transform_for(1280, 720);
    struct Caso {
        std::array<std::int64_t, 2> placar;
        std::string titulo;
    };
    for (const Caso& c : std::initializer_list<Caso>{{{7, 3}, "Fuga"},
                                                     {{10, 12}, "Kill Confirmed"},
                                                     {{10, 12}, "Rankeada · Celular"},
                                                     {{999, 100}, "Dominação"},
                                                     {{LLONG_MAX, LLONG_MIN}, std::string(80, 'M')},
                                                     {{0, 0}, ""}}) {
        SCOPED_TRACE(fmt::format("{} x {} / {}", c.placar[0], c.placar[1], c.titulo));
        MatchResult r;
        r.score = c.placar;
        r.map = "Um mapa de nome bem mais comprido do que o cabeçalho deixa";
        const results::Header h = results::header_layout(p, tr, r, c.titulo);
        const float meio_esq = std::min(h.title.text.empty() ? 640 : h.title.left, h.map.left);
        const float meio_dir = std::max(h.title.text.empty() ? 640 : h.title.right, h.map.right);
        // The middle stays between 552 and 728; each score beside it, from its anchor.
        EXPECT_GE(meio_esq, 552 - 0.5f);
        EXPECT_LE(meio_dir, 728 + 0.5f);
        EXPECT_FLOAT_EQ(h.scores[0].left, 500);
        EXPECT_FLOAT_EQ(h.scores[1].right, 780);
        EXPECT_LE(h.scores[0].right, meio_esq);
        EXPECT_GE(h.scores[1].left, meio_dir);
        EXPECT_LE(h.scores[0].size, 64);
        EXPECT_GE(h.title.size, 16);
    }
    // Room to spare: a two-digit score keeps its full size beside a short title.
    MatchResult r;
    r.score = {10, 12};
    EXPECT_FLOAT_EQ(results::header_layout(p, tr, r, "Fuga").scores[0].size, 64);
}

// Read back from the renderer: the two-digit score's ink and the long title's ink, each
// drawn alone where the screen draws them, do not meet.
TEST(Encaixe, ResultsScoreAndTitleInkApart) {
    constexpr std::uint32_t L = 640, A = 360;
    auto gl = teste::ContextoGl::criar(plat::TipoContexto::Gl21, L, A);
    ASSERT_TRUE(gl) << gl.error();
    gfx::Renderer& r = *(*gl)->r;
    pintor::UiPainter medidor(teste::fonte(), L, A);
    const results::Transform tr = results::transform_for(L, A);
    MatchResult m;
    m.score = {10, 12};
    m.mode = "kconf";
    const results::Header h = results::header_layout(medidor, tr, m, results::title_text(m));
    ASSERT_FALSE(h.title.text.empty());
    // The ink of one text: its columns with any light pixel.
    const auto tinta = [&](const results::HeaderText& t, results::Align al, float x) {
        pintor::UiPainter p(teste::fonte(), L, A);
        results::text_item(p, tr, t.text, x, t.y, t.size, {1, 1, 1, 1}, al);
        r.upload_font_atlas(teste::fonte().atlas());
        // The world pass first, as in a frame: it clears colour and depth and sets the state
        // the overlay draws on. Ink is what stands out of its sky.
        r.draw_world(L, A, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        r.draw_glyphs(L, A, p.glyphs);
        const imagem::RgbaImage img = (*gl)->ler();
        const int fundo = teste::pixel(img, 0, 0).r;
        std::pair<int, int> cols{INT_MAX, INT_MIN};
        for (std::uint32_t y = 0; y < A; ++y)
            for (std::uint32_t x = 0; x < L; ++x)
                if (teste::pixel(img, x, y).r > fundo + 60) cols = {std::min(cols.first, static_cast<int>(x)), std::max(cols.second, static_cast<int>(x))};
        return cols;
    };
    const auto placar = tinta(h.scores[0], results::Align::Left, h.scores[0].left);
    const auto titulo = tinta(h.title, results::Align::Centre, 640);
    const auto outro = tinta(h.scores[1], results::Align::Left, h.scores[1].left);
    ASSERT_LT(placar.first, placar.second);
    ASSERT_LT(titulo.first, titulo.second);
    EXPECT_LT(placar.second, titulo.first) << "o placar da esquerda entra no título";
    EXPECT_GT(outro.first, titulo.second) << "o placar da direita entra no título";
}

// A long name in the results table ends with "…" inside its 222 units.
TEST(Encaixe, ResultsTableNamesStayInTheirColumn) {
    teste::Pasta pasta{"encaixe_tabela"};
    hud::Canvas canvas = hud::Canvas::create(pasta.p);
    MatchResult r;
    r.score = {1, 0};
    partida::ScoreRow longo;
    longo.name = std::string(60, 'W');
    longo.team = 0;
    r.rows = {longo};
    pintor::UiPainter p(teste::fonte(), 1280, 720);
    results::draw_results_screen(p, canvas, r, 1280, 720, 1);
    // The row's glyphs between the name's start and the K/A/D column: none past 68 + 222.
    float fim = 0;
    for (const gfx::GlyphQuad& g : p.glyphs)
        if (g.y > 294 && g.y < 330 && g.x >= 14 + 60 && g.x < 14 + 300) fim = std::max(fim, g.x + g.w);
    EXPECT_GT(fim, 14 + 68 + 100);
    EXPECT_LE(fim, 14 + 68 + 222 + 2);
}

TEST(Encaixe, RoomListCellsStayInTheirColumns) {
    teste::Ambiente amb;
    const lib::Json sala = {{"id", 12345678}, {"title", std::string(90, 'W')}, {"map", "Um mapa de nome muito comprido"},
                            {"mode", "um modo de nome comprido"}, {"players", "16/16 e mais"}, {"state", "Esperando muito"}};
    lobby::SkinQuads quads;
    pintor::UiPainter p(teste::fonte(), 800, 600);
    lobby::RoomList pagina;
    pagina.rooms = {&sala};
    pagina.nick = "ana";
    lobby::draw_room_list(quads, p, 800, 600, pagina);
    // The room's row: no glyph crosses the start of the next column.
    const float s = p.scale, pw = std::min(780 * s, 800 - 16 * s), px = (800 - pw) / 2;
    const float tx = px + 20 * s, R = pw - 40 * s, y = 74 * s;
    const std::array<float, 6> colunas{0, 0.08f, 0.46f, 0.66f, 0.8f, 0.9f};
    std::size_t na_linha = 0;
    for (const gfx::GlyphQuad& g : p.glyphs) {
        if (g.y < y || g.y > y + 20 * s) continue;
        ++na_linha;
        for (std::size_t c = 1; c < colunas.size(); ++c) {
            const float borda = tx + colunas[c] * R;
            EXPECT_FALSE(g.x < borda - 1 && g.x + g.w > borda + 1) << "a coluna " << c << " invadida em x " << g.x;
        }
        EXPECT_LE(g.x + g.w, tx + R + 14 * s);
    }
    EXPECT_GT(na_linha, 20u);
}
