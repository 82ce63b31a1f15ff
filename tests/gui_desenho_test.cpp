// Template drawing, text boxes, nine-slice skins and the frame's extra items: what one draw
// puts into the quad batch, the painter's glyphs and its click regions, at two window sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "fonte_teste.hpp"
#include "grafico/i18n.hpp"
#include "nucleo/lib.hpp"
#include "pacote_telas.hpp"
#include "telas/gui.hpp"
#include "telas/telas.hpp"

namespace {

using telas::gui::GuiTemplate;
using telas::gui::Quad;
using telas::gui::QuadBatch;
using telas::gui::TextureStore;
using telas::gui::UiOverrides;

// The ids differ so a draw can be read back by texture: white quads (marks, highlights, fills),
// atlas pieces and widget images share one batch and are told apart only by number. The skins in
// `loja` take 20 to 24 for the same reason.
constexpr std::uint32_t kBranco = 1, kAtlas = 7, kImagem = 9;
// The atlas is not square, so a u divided by the height or a v divided by the width gives a wrong
// number in the mirror test.
constexpr float kAtlasL = 256, kAtlasA = 128;

struct Janela {
    float w, h;
};
// The first window has scale 1 on both axes, the second scale 2 on both. Unequal scales are
// covered by the text tests, which use their own 2048x768 window.
constexpr Janela kJanelas[] = {{1024, 768}, {2048, 1536}};

// Builds a fresh store for each call. With `com_branco` false the white texture keeps its default
// value, which is how the tests reach the case where marks and fills have nothing to draw with.
TextureStore loja(bool com_branco = true) {
    TextureStore s;
    if (com_branco) s.white_texture = kBranco;
    s.textures["A"] = {kAtlas, kAtlasL, kAtlasA};
    s.textures["skin/win"] = {20, 64, 128};
    s.textures["skin/frame"] = {21, 32, 32};
    s.textures["skin/btn"] = {22, 32, 32};
    s.textures["skin/wide_b"] = {23, 32, 32};
    s.textures["skin/btn_p"] = {24, 32, 32};
    s.image_store["/img/largo.png"] = telas::gui::Textura{kImagem, 200, 100};
    // A path that is present but holds no texture stands for an image still on its way. A path
    // with no entry at all, such as "/img/nunca.png", is a separate case, and the image test
    // expects the same result from both.
    s.image_store["/img/esperando.png"] = std::nullopt;
    return s;
}

// One draw's output.
struct Saida {
    pintor::UiPainter painter;
    QuadBatch batch;
    Saida(float w, float h) : painter(teste::fonte(), w, h) {}

    // Joins the batches of one texture in drawing order. The order among its own quads is kept,
    // but where other textures came between them is lost, so tests about that look at
    // `batch.batches` directly.
    std::vector<Quad> quads(std::uint32_t textura) const {
        std::vector<Quad> out;
        for (const auto& l : batch.batches)
            if (l.texture == textura) out.insert(out.end(), l.quads.begin(), l.quads.end());
        return out;
    }
    // The actions come out in the order the boxes were registered, so comparing this vector checks
    // the order as well as the names.
    std::vector<std::string> acoes() const {
        std::vector<std::string> out;
        for (const auto& b : painter.hit_boxes) out.push_back(b.action);
        return out;
    }
};

// Works for hit boxes, scroll regions and quads alike, since it needs just the four members. The
// vectors are then compared exactly, without a tolerance, so expected values must be ones that the
// float arithmetic hits exactly.
template <class R>
std::vector<float> retangulo(const R& r) {
    return {r.x, r.y, r.w, r.h};
}

// A parse error is reported with `ADD_FAILURE` because `ASSERT_*` needs a function that returns
// void. The test then goes on with an empty template, so later failures in the same test may be
// just a consequence of this one.
GuiTemplate modelo(const std::string& entradas) {
    auto t = GuiTemplate::parse("var L=[" + entradas + "];");
    if (!t) ADD_FAILURE() << t.error();
    return t ? std::move(*t) : GuiTemplate{};
}

// A piece whose atlas column `u` names it (u = 8 x its tag): the draws are read back by it.
std::string peca(int tag, float dw = 10, float dh = 10, float x = 0, float y = 0, int a = 255) {
    // The 8 pixel step leaves room for tags 0 to 31 in the 256 pixel atlas. `dw` and `dh` are the
    // size on screen, apart from the fixed 8x8 source, so a test can stretch a piece without
    // changing its tag.
    return "{\"atlas\":\"A\",\"u\":" + std::to_string(tag * 8) +
           ",\"v\":0,\"w\":8,\"h\":8,\"dw\":" + std::to_string(dw) + ",\"dh\":" + std::to_string(dh) +
           ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"a\":" + std::to_string(a) + "}";
}

// Turns the left texture edge back into the tag: u = 24/256 gives 24/8 = 3. Taking the smaller u
// keeps this right for a mirrored quad, and a piece cropped on its right side keeps its tag too.
// Rounding absorbs float error.
std::vector<int> tags(const std::vector<Quad>& qs) {
    std::vector<int> out;
    for (const auto& q : qs) out.push_back(static_cast<int>(std::lround(std::min(q.u_min, q.u_max) * kAtlasL / 8)));
    return out;
}

// The widgets drawn, by the tags of their pieces (tag i belongs to name i of the list).
std::set<std::string> desenhados(const Saida& s, const std::vector<std::string>& nomes) {
    // The set drops order and repeats, so this tells which widgets appeared and nothing more. `at`
    // throws if a tag has no name in the list, rather than reading past its end.
    std::set<std::string> out;
    for (int t : tags(s.quads(kAtlas))) out.insert(nomes.at(static_cast<std::size_t>(t)));
    return out;
}

// Ten widgets carry one piece each, tagged with the widget's index. The names form three groups: a
// tree under "raiz" for inheritance and solo, a hidden parent with a child, and "ab", "abc",
// "abcd" for prefixes.
TEST(GuiDesenho, Visibilidade) {
    const std::vector<std::string> nomes = {"raiz",        "raizFilho", "raizIrmao", "irmaoNeto", "oculto",
                                            "ocultoFilho", "ab",        "abc",       "abcd",      "lista"};
    // Runs parallel to `nomes`, index by index, so a name added or moved there needs the same
    // change here. An empty entry means a widget that does not depend on another: "ab" stays
    // visible when "raiz" is hidden.
    const std::string pais[] = {"", "raiz", "raiz", "raizIrmao", "", "oculto", "", "", "", ""};
    std::string e;
    for (std::size_t i = 0; i < nomes.size(); ++i) {
        if (i) e += ",";
        // "oculto" is hidden by its own field and "lista" by its class, so neither is in `base`.
        // Both need a flag of 1 to appear.
        e += "{\"name\":\"" + nomes[i] + "\",\"parent\":\"" + pais[i] + "\",\"w\":10,\"h\":10" +
             (nomes[i] == "oculto" ? ",\"hidden\":true" : "") + (nomes[i] == "lista" ? ",\"cls\":\"PopupList\"" : "") +
             ",\"shapes\":[" + peca(static_cast<int>(i)) + "]}";
    }
    const GuiTemplate t = modelo(e);
    const std::set<std::string> base = {"raiz", "raizFilho", "raizIrmao", "irmaoNeto", "ab", "abc", "abcd"};
    // Takes the set by value, so adding the extras leaves `base` untouched for the other cases.
    auto mais = [&](std::set<std::string> s, std::initializer_list<std::string> extra) {
        s.insert(extra);
        return s;
    };
    struct Caso {
        const char* nome;
        std::function<void(UiOverrides&)> ajuste;
        std::set<std::string> esperado;
    };
    // Together the cases fix the precedence. Flag 1 beats the hidden field, the PopupList default
    // and a prefix, but cannot show a child under a hidden parent. Flags 0 and 2 hide the widget
    // with its descendants. A solo name keeps its ancestors and descendants but not its siblings,
    // and an unknown solo name filters nothing.
    const Caso casos[] = {
        {"sem ajustes", [](UiOverrides&) {}, base},
        {"flag 1 mostra o oculto e o filho", [](UiOverrides& o) { o.flags["oculto"] = 1; },
         mais(base, {"oculto", "ocultoFilho"})},
        {"flag 0 esconde com os filhos", [](UiOverrides& o) { o.flags["raiz"] = 0; }, {"ab", "abc", "abcd"}},
        {"flag 2 esconde",
         [](UiOverrides& o) { o.flags["raizIrmao"] = 2; },
         {"raiz", "raizFilho", "ab", "abc", "abcd"}},
        {"filho com flag 1 sob pai oculto", [](UiOverrides& o) { o.flags["ocultoFilho"] = 1; }, base},
        {"prefixo esconde o nome exato e os mais longos",
         [](UiOverrides& o) { o.hidden_prefixes = {"abc"}; },
         {"raiz", "raizFilho", "raizIrmao", "irmaoNeto", "ab"}},
        {"flag 1 vence o prefixo",
         [](UiOverrides& o) {
             // The prefix "abc" takes out "abc" and "abcd" but not the shorter "ab". The flag
             // names "abc" alone, so "abcd" stays hidden. The empty prefix of the next case
             // matches the start of each name and so hides the whole template.
             o.hidden_prefixes = {"abc"};
             o.flags["abc"] = 1;
         },
         {"raiz", "raizFilho", "raizIrmao", "irmaoNeto", "ab", "abc"}},
        {"prefixo vazio esconde tudo", [](UiOverrides& o) { o.hidden_prefixes = {""}; }, {}},
        {"PopupList com flag 1", [](UiOverrides& o) { o.flags["lista"] = 1; }, mais(base, {"lista"})},
        {"solo: antepassados e descendentes",
         [](UiOverrides& o) { o.root_widget = "raizIrmao"; },
         {"raiz", "raizIrmao", "irmaoNeto"}},
        {"solo numa folha", [](UiOverrides& o) { o.root_widget = "raizFilho"; }, {"raiz", "raizFilho"}},
        {"solo de nome ausente nao filtra", [](UiOverrides& o) { o.root_widget = "nenhum"; }, base},
    };
    const TextureStore s = loja();
    for (const auto& j : kJanelas) {
        for (const auto& c : casos) {
            UiOverrides o;
            c.ajuste(o);
            // Overrides, painter and batch are new for each case, because a draw adds to what they
            // already hold.
            Saida out(j.w, j.h);
            t.draw(o, s, out.painter, out.batch, j.w, j.h, "t:");
            EXPECT_EQ(desenhados(out, nomes), c.esperado) << c.nome << " em " << j.w;
        }
    }
}

// Button, CheckBox and Radio draw piece 0 and, when checked, one more on top: piece 2, 4 and 1 in
// that order. A widget of another class draws its whole list. An index or a level replaces that
// choice with a single piece.
TEST(GuiDesenho, PecasPorClasseIndiceENivel) {
    const GuiTemplate t = modelo(
        "{\"name\":\"bt\",\"cls\":\"Button\",\"shapes\":[" + peca(0) + "," + peca(1) + "," + peca(2) + "," + peca(3) +
        "]},{\"name\":\"cb\",\"cls\":\"CheckBox\",\"shapes\":[" + peca(0) + "," + peca(1) + "," + peca(2) + "," +
        peca(3) + "," + peca(4) + "]},{\"name\":\"rd\",\"cls\":\"Radio\",\"shapes\":[" + peca(0) + "," + peca(1) + "," +
        peca(2) + "]},{\"name\":\"st\",\"cls\":\"Window\",\"shapes\":[" + peca(0) + "," + peca(1) + "," + peca(2) +
        "," + peca(3) + "," + peca(4) + "]},{\"name\":\"um\",\"shapes\":[" + peca(5) + "]}");
    struct Caso {
        const char* nome;
        const char* widget;
        std::function<void(UiOverrides&)> ajuste;
        std::vector<int> pecas;
    };
    // An explicit index is used as given: 3 draws only piece 3 of the Button, while -1 and 4 fall
    // outside its four pieces and draw nothing, without falling back to piece 0.
    const Caso casos[] = {
        {"Button solto", "bt", [](UiOverrides&) {}, {0}},
        {"Button marcado", "bt", [](UiOverrides& o) { o.checked.insert("bt"); }, {0, 2}},
        {"Button indice 3", "bt", [](UiOverrides& o) { o.shape_index["bt"] = 3; }, {3}},
        {"Button indice negativo", "bt", [](UiOverrides& o) { o.shape_index["bt"] = -1; }, {}},
        {"Button indice alem", "bt", [](UiOverrides& o) { o.shape_index["bt"] = 4; }, {}},
        {"CheckBox marcado", "cb", [](UiOverrides& o) { o.checked.insert("cb"); }, {0, 4}},
        {"CheckBox solto", "cb", [](UiOverrides&) {}, {0}},
        {"Radio marcado", "rd", [](UiOverrides& o) { o.checked.insert("rd"); }, {0, 1}},
        {"outra classe desenha todas", "st", [](UiOverrides&) {}, {0, 1, 2, 3, 4}},
        {"nivel (1, 0)",
         "st",
         [](UiOverrides& o) {
             // A level chooses among the pieces after piece 0. With five pieces, fraction 0 gives
             // piece 1 and fraction 1 gives piece 4.
             o.levels["st"] = {1, 0.0f};
         },
         {1}},
        {"nivel (1, 0.5)",
         "st",
         [](UiOverrides& o) {
             // Halfway between pieces 1 and 4 is 2.5, and the expected piece is 2, so the choice
             // goes down rather than up.
             o.levels["st"] = {1, 0.5f};
         },
         {2}},
        {"nivel (1, 1)",
         "st",
         [](UiOverrides& o) {
             o.levels["st"] = {1, 1.0f};
         },
         {4}},
        {"nivel (1, 9)",
         "st",
         [](UiOverrides& o) {
             // A fraction above 1 ends on the last piece, as 1 does, instead of running off the
             // list.
             o.levels["st"] = {1, 9.0f};
         },
         {4}},
        {"nivel (1, NaN)",
         "st",
         [](UiOverrides& o) {
             // NaN must behave as 0. It passes through careless range checks, since comparisons
             // such as less-than are false for it, and converting it to an integer is undefined in
             // C++.
             o.levels["st"] = {1, std::nanf("")};
         },
         {1}},
        {"nivel indisponivel",
         "st",
         [](UiOverrides& o) {
             // With 0 as the first member the fraction is ignored: 1.0 would otherwise give piece
             // 4, and the result is piece 1.
             o.levels["st"] = {0, 1.0f};
         },
         {1}},
        {"nivel vence o indice",
         "st",
         [](UiOverrides& o) {
             // Both overrides apply to the same widget here. The index asks for piece 4 and the
             // level for piece 2, and the level must win.
             o.shape_index["st"] = 4;
             o.levels["st"] = {1, 0.5f};
         },
         {2}},
        {"nivel numa peca so",
         "um",
         [](UiOverrides& o) {
             // With one piece there is no index 1 to start from, so the level has to settle on
             // index 0, the piece tagged 5.
             o.levels["um"] = {1, 1.0f};
         },
         {5}},
    };
    const TextureStore s = loja();
    for (const auto& c : casos) {
        UiOverrides o;
        // The widgets reuse the tags 0 to 4, so the tags mean something only when a single widget
        // is drawn.
        o.root_widget = c.widget;
        c.ajuste(o);
        Saida out(1024, 768);
        t.draw(o, s, out.painter, out.batch, 1024, 768, "t:");
        // This compares vectors, not sets: {0, 2} also requires the base piece to come before the
        // check mark, which has to lie on top of it.
        EXPECT_EQ(tags(out.quads(kAtlas)), c.pecas) << c.nome;
    }
}

// The thumb cases follow from the list's numbers. The track starts at y = 310 and is 200 tall, the
// thumb is 20 tall, so it can travel 180. Fraction 1 puts it at 310 + 180 = 490, 0.5 at 400, and
// -3 is held at 310. With no fraction it stays at its own place, 300.
TEST(GuiDesenho, GeometriaCorteERolagem) {
    // Widget at (100, 60) 200 x 40; pieces side by side; a List with its track and thumb.
    const GuiTemplate t = modelo(
        "{\"name\":\"g\",\"x\":100,\"y\":60,\"w\":200,\"h\":40,\"shapes\":[" + peca(0, 100, 40) + "," +
        peca(1, 100, 40, 100, 0) + "]},{\"name\":\"cheio\",\"x\":100,\"y\":200,\"w\":200,\"h\":40,\"shapes\":[" +
        peca(2, 200, 40) + "]},{\"name\":\"ls\",\"cls\":\"List\",\"x\":10,\"y\":300,\"w\":20,\"h\":220,\"shapes\":[" +
        peca(3, 20, 220) + "," + peca(4, 20, 200, 0, 10) + "," + peca(5, 20, 20, 0, 0) + "]}");
    struct Caso {
        const char* nome;
        const char* widget;
        std::function<void(UiOverrides&)> ajuste;
        // Reference-space rectangles and u1 (atlas pixels) of the pieces drawn.
        std::vector<std::array<float, 5>> esperado;
    };
    // A fill is a share of the widget's width, not of each piece. At 0.25 of 200 the limit is 50:
    // the first piece, 100 wide, is cut to 50 and its texture from 8 pixels to 4, while the second
    // starts at 100 and is dropped. At 0.5 the piece of "cheio" ends at 100, with u = 16 + 4 = 20.
    // A fill of 1.5 acts as 1.
    const Caso casos[] = {
        {"sem ajuste", "g", [](UiOverrides&) {}, {{100, 60, 100, 40, 8}, {200, 60, 100, 40, 16}}},
        {"deslocamento x",
         "g",
         [](UiOverrides& o) { o.x_offsets["g"] = 12; },
         {{112, 60, 100, 40, 8}, {212, 60, 100, 40, 16}}},
        {"enchimento 0.25 corta a primeira, omite a segunda",
         "g",
         [](UiOverrides& o) { o.fills["g"] = 0.25f; },
         {{100, 60, 50, 40, 4}}},
        {"enchimento 0.5 corta na borda",
         "cheio",
         [](UiOverrides& o) { o.fills["cheio"] = 0.5f; },
         {{100, 200, 100, 40, 20}}},
        {"enchimento 0", "cheio", [](UiOverrides& o) { o.fills["cheio"] = 0; }, {}},
        {"enchimento 1.5", "cheio", [](UiOverrides& o) { o.fills["cheio"] = 1.5f; }, {{100, 200, 200, 40, 24}}},
        {"polegar no fim",
         "ls",
         [](UiOverrides& o) { o.scroll_fractions["ls"] = 1; },
         {{10, 300, 20, 220, 32}, {10, 310, 20, 200, 40}, {10, 490, 20, 20, 48}}},
        {"polegar no meio",
         "ls",
         [](UiOverrides& o) { o.scroll_fractions["ls"] = 0.5f; },
         {{10, 300, 20, 220, 32}, {10, 310, 20, 200, 40}, {10, 400, 20, 20, 48}}},
        {"polegar abaixo de 0",
         "ls",
         [](UiOverrides& o) { o.scroll_fractions["ls"] = -3; },
         {{10, 300, 20, 220, 32}, {10, 310, 20, 200, 40}, {10, 310, 20, 20, 48}}},
        {"lista sem fracao",
         "ls",
         [](UiOverrides&) {},
         {{10, 300, 20, 220, 32}, {10, 310, 20, 200, 40}, {10, 300, 20, 20, 48}}},
    };
    const TextureStore s = loja();
    for (const auto& j : kJanelas) {
        // Expected rectangles are in 1024x768 reference pixels and are scaled to the window here.
        // Each axis has its own factor.
        const float sx = j.w / 1024, sy = j.h / 768;
        for (const auto& c : casos) {
            UiOverrides o;
            o.root_widget = c.widget;
            c.ajuste(o);
            Saida out(j.w, j.h);
            t.draw(o, s, out.painter, out.batch, j.w, j.h, "t:");
            const auto qs = out.quads(kAtlas);
            // The loop below indexes both lists with the same `i`, so a different count has to
            // stop the test here.
            ASSERT_EQ(qs.size(), c.esperado.size()) << c.nome;
            for (std::size_t i = 0; i < qs.size(); ++i) {
                const auto& e = c.esperado[i];
                EXPECT_NEAR(qs[i].x, e[0] * sx, 1e-3) << c.nome << " " << i;
                EXPECT_NEAR(qs[i].y, e[1] * sy, 1e-3) << c.nome << " " << i;
                EXPECT_NEAR(qs[i].w, e[2] * sx, 1e-3) << c.nome << " " << i;
                EXPECT_NEAR(qs[i].h, e[3] * sy, 1e-3) << c.nome << " " << i;
                // Texture coordinates do not grow with the window, hence no `sx`. Checking the
                // right edge shows that a fill crops the picture; squeezing it into less width
                // would leave u at its full value.
                EXPECT_NEAR(qs[i].u_max * kAtlasL, e[4], 1e-3) << c.nome << " " << i;
            }
        }
    }
}

// Three pieces go in and one quad must come out. The second names an atlas the store does not have
// and the third has a source width of 0; both are skipped without leaving a batch behind.
TEST(GuiDesenho, EspelhoEAtlasAusente) {
    const GuiTemplate t = modelo(
        R"({"name":"f","shapes":[{"atlas":"A","u":16,"v":32,"w":8,"h":16,"dw":5,"dh":5,"a":255,"fx":1,"fy":1},
            {"atlas":"falta","u":0,"w":8,"h":8,"dw":5,"dh":5,"a":255},
            {"atlas":"A","u":0,"w":0,"h":8,"dw":5,"dh":5,"a":255}]})");
    Saida out(1024, 768);
    t.draw({}, loja(), out.painter, out.batch, 1024, 768, "t:");
    ASSERT_EQ(out.batch.batches.size(), 1u);
    ASSERT_EQ(out.batch.batches[0].quads.size(), 1u);
    const Quad& q = out.batch.batches[0].quads[0];
    // Mirroring swaps the ends of the texture range and leaves the rectangle alone. The source
    // spans u from 16 to 16 + 8 = 24 and v from 32 to 32 + 16 = 48, so the larger value lands in
    // the `min` member on both axes.
    EXPECT_FLOAT_EQ(q.u_min, 24 / kAtlasL);
    EXPECT_FLOAT_EQ(q.u_max, 16 / kAtlasL);
    EXPECT_FLOAT_EQ(q.v_min, 48 / kAtlasA);
    EXPECT_FLOAT_EQ(q.v_max, 32 / kAtlasA);
}

// The 200x100 image has to fit a 100x100 widget with its proportions kept, so it shrinks by half
// to 100x50. The 50 pixels left over in height are split evenly, which puts its top at 100 + 25 =
// 125.
TEST(GuiDesenho, ImagemCentradaNoWidget) {
    const GuiTemplate t =
        modelo(R"({"name":"im","x":100,"y":100,"w":100,"h":100,"shapes":[)" + peca(0, 100, 100) + "]}");
    struct Caso {
        const char* caminho;
        bool disabled;
        // `pecas` is 0 in each case: once a widget has an image override its own pieces are not
        // drawn, even while there is no image to show.
        std::size_t imagens, pecas;
    };
    const Caso casos[] = {
        {"/img/largo.png", false, 1, 0},
        {"/img/largo.png", true, 1, 0},
        {"/img/esperando.png", false, 0, 0},  // not arrived: neither image nor pieces
        {"/img/nunca.png", false, 0, 0},
    };
    for (const auto& j : kJanelas) {
        const float sx = j.w / 1024, sy = j.h / 768;
        for (const auto& c : casos) {
            UiOverrides o;
            o.images["im"] = c.caminho;
            if (c.disabled) o.disabled.insert("im");
            Saida out(j.w, j.h);
            t.draw(o, loja(), out.painter, out.batch, j.w, j.h, "t:");
            const auto im = out.quads(kImagem);
            ASSERT_EQ(im.size(), c.imagens) << c.caminho;
            EXPECT_EQ(out.quads(kAtlas).size(), c.pecas) << c.caminho;
            // The cases without an image have no rectangle to check, and `im[0]` would read past
            // the end of an empty vector.
            if (im.empty()) continue;
            EXPECT_NEAR(im[0].x, 100 * sx, 1e-3);
            EXPECT_NEAR(im[0].w, 100 * sx, 1e-3);
            EXPECT_NEAR(im[0].h, 50 * sy, 1e-3);
            EXPECT_NEAR(im[0].y, 125 * sy, 1e-3);
            // This also holds for the disabled case: disabling fades a widget's pieces but leaves
            // its image opaque.
            EXPECT_FLOAT_EQ(im[0].a, 1);
        }
    }
}

// Clickable names take two forms: a widget's name, or the name with "#" and a piece index. Within
// a widget the piece boxes are registered first, by ascending index, and its own box last.
TEST(GuiDesenho, RegioesDeCliqueEmOrdem) {
    const GuiTemplate t =
        modelo(R"({"name":"pai","w":300,"h":300,"shapes":[)" + peca(0, 10, 10) + "," + peca(1, 10, 10, 20) +
               R"(]},{"name":"bt","parent":"pai","x":10,"y":10,"w":50,"h":20,"shapes":[)" + peca(2, 20, 20) + "," +
               peca(3, 20, 20, 30) + "]}");
    struct Caso {
        const char* nome;
        std::set<std::string> clicaveis, desativados;
        const char* prefixo;
        std::vector<std::string> acoes;
    };
    // The order of the results comes from drawing, not from the set: "pai" is registered before
    // its child "bt" although it sorts after it. "bt" has two pieces, so "bt#7" matches nothing.
    // Disabling a widget drops its own box, its pieces' boxes and those of its children. The
    // prefix is put in front of each action as it stands.
    const Caso casos[] = {
        {"pecas antes do proprio", {"bt", "bt#1", "bt#0"}, {}, "t:", {"t:bt#0", "t:bt#1", "t:bt"}},
        {"prefixo das opcoes", {"bt#1", "pai", "bt"}, {}, "op:", {"op:pai", "op:bt#1", "op:bt"}},
        {"peca inexistente", {"bt#7"}, {}, "t:", {}},
        {"desativado nao registra", {"bt", "bt#0"}, {"bt"}, "t:", {}},
        {"pai desativado apaga os cliques do filho", {"bt", "pai"}, {"pai"}, "t:", {}},
    };
    for (const auto& j : kJanelas) {
        for (const auto& c : casos) {
            UiOverrides o;
            o.clickable.insert(c.clicaveis.begin(), c.clicaveis.end());
            o.disabled.insert(c.desativados.begin(), c.desativados.end());
            Saida out(j.w, j.h);
            t.draw(o, loja(), out.painter, out.batch, j.w, j.h, c.prefixo);
            EXPECT_EQ(out.acoes(), c.acoes) << c.nome;
        }
    }
    // The piece's box is its own rectangle; the widget's box is the widget's.
    UiOverrides o;
    o.clickable = {"bt", "bt#1"};
    Saida out(2048, 1536);
    t.draw(o, loja(), out.painter, out.batch, 2048, 1536, "t:");
    ASSERT_EQ(out.painter.hit_boxes.size(), 2u);
    // Piece 1 sits 30 pixels into a widget that starts at x = 10, so its box starts at 40, or 80
    // at scale 2. Its 20x20 size becomes 40x40. The widget's own box goes from 10, 10, 50, 20 to
    // 20, 20, 100, 40.
    EXPECT_EQ(retangulo(out.painter.hit_boxes[0]), std::vector<float>({80, 20, 40, 40}));
    EXPECT_EQ(retangulo(out.painter.hit_boxes[1]), std::vector<float>({20, 20, 100, 40}));
}

// The glyphs whose colour is `rgb` (component / 255).
std::size_t glifos_da_cor(const pintor::UiPainter& p, std::array<float, 3> rgb) {
    // The tolerance only has to absorb float error. Adjacent byte values are about 0.0039 apart,
    // far more than 1e-4, so two different colours cannot match the same `rgb`.
    return static_cast<std::size_t>(std::count_if(p.glyphs.begin(), p.glyphs.end(), [&](const gfx::GlyphQuad& g) {
        return std::abs(g.r - rgb[0] / 255) < 1e-4 && std::abs(g.g - rgb[1] / 255) < 1e-4 &&
               std::abs(g.b - rgb[2] / 255) < 1e-4;
    }));
}

// Only the parent is disabled, but the child has to inherit the state in its pieces, clicks and
// texts. The first piece has its own alpha of 200, which shows that the fade multiplies that alpha
// rather than replacing it.
TEST(GuiDesenho, DesativadoEsmaeceAteOsDescendentes) {
    const GuiTemplate t = modelo(R"({"name":"pai","w":300,"h":100,"shapes":[)" + peca(0, 10, 10, 0, 0, 200) +
                                 R"(]},{"name":"filho","parent":"pai","x":0,"y":50,"w":300,"h":40,"shapes":[)" +
                                 peca(1, 10, 10, 0, 0, 255) + "]}");
    UiOverrides o;
    o.disabled.insert("pai");
    o.clickable = {"pai", "filho", "filho#0"};
    o.highlighted.insert("filho");
    o.texts["pai"] = {"AAA", ""};
    o.texts["filho"] = {"BBB", "y"};
    // `label_key` gives a second text slot for the same widget. Its text is drawn in addition to
    // the one stored under the plain name.
    o.texts[telas::gui::label_key("filho")] = {"CCC", "w"};
    for (const auto& j : kJanelas) {
        Saida out(j.w, j.h);
        t.draw(o, loja(), out.painter, out.batch, j.w, j.h, "t:");
        const auto qs = out.quads(kAtlas);
        ASSERT_EQ(qs.size(), 2u);
        // 0.4 x 200 / 255 is about 0.314. The child's piece is opaque in the template and comes
        // out at 0.4, so the fade is applied once and not again for each level of the tree.
        EXPECT_NEAR(qs[0].a, 0.4f * 200 / 255, 1e-5);
        EXPECT_NEAR(qs[1].a, 0.4f, 1e-5);
        // Neither the disabled parent, nor its child, nor the child's piece may register a box,
        // though all three were asked for.
        EXPECT_TRUE(out.painter.hit_boxes.empty());
        const auto realce = out.quads(kBranco);
        ASSERT_EQ(realce.size(), 1u);
        // The highlight of "filho" is the only white quad, and it keeps its own alpha: the fade of
        // the disabled parent does not reach it.
        EXPECT_FLOAT_EQ(realce[0].a, 0.22f);
        // "dim" comes before "y" but after "w".
        EXPECT_EQ(glifos_da_cor(out.painter, {142, 142, 142}), 6u);
        // The label "CCC" with style "w" stays white, while "AAA" and "BBB" take the dim grey even
        // though "BBB" asks for yellow. That is 3 white and 6 grey, and the total of 9 leaves no
        // glyph of another colour.
        EXPECT_EQ(glifos_da_cor(out.painter, {255, 255, 255}), 3u);
        EXPECT_EQ(out.painter.glyphs.size(), 9u);
    }
}

TEST(GuiDesenho, TextosDoFilhoRotuloMarcasEModal) {
    const GuiTemplate t =
        modelo(R"({"name":"pai","w":300,"h":100},{"name":"f","parent":"pai","x":0,"y":0,"w":300,"h":40,"shapes":[)" +
               peca(0) + "]}");
    struct Caso {
        const char* nome;
        std::function<void(UiOverrides&)> ajuste;
        bool modal, branco;
        // The first two and the last count white-texture quads, by colour and in total. `amarelos`
        // and `azuis` count glyphs instead, so a two-letter text in yellow gives 2.
        std::size_t verdes, vermelhos, amarelos, azuis, brancos_quads;
    };
    // The marks are matched with `==`, so these literals must be the same floats that the drawing
    // code uses.
    const std::array<float, 4> verde{0.12f, 0.54f, 0.18f, 1}, vermelho{0.75f, 0.15f, 0.17f, 1};
    const Caso casos[] = {
        {"pai/filho vence o nome",
         [](UiOverrides& o) {
             // The "parent/child" key replaces the plain name instead of adding to it: the two
             // yellow glyphs are expected and the blue ones are not.
             o.texts["pai/f"] = {"YY", "y"};
             o.texts["f"] = {"BB", "b"};
         },
         false, true, 0, 0, 2, 0, 0},
        {"so o nome",
         [](UiOverrides& o) {
             o.texts["f"] = {"BB", "b"};
         },
         false, true, 0, 0, 0, 2, 0},
        {"rotulo em adicao",
         [](UiOverrides& o) {
             o.texts["f"] = {"BB", "b"};
             o.texts[telas::gui::label_key("f")] = {"YYY", "y"};
         },
         false, true, 0, 0, 3, 2, 0},
        {"marcas verde e vermelha",
         [](UiOverrides& o) {
             // The style lists the red mark first, yet the green quad has to be drawn first, so
             // the order of the tokens does not matter. No blue glyph is expected either, although
             // the style holds "b".
             o.texts["f"] = {"BB", "mark2 b mark1"};
         },
         false, true, 1, 1, 0, 0, 2},
        {"marcas sem textura branca",
         [](UiOverrides& o) {
             // Marks are plain coloured quads and need the white texture. Without it they are left
             // out, and no quad with an invalid texture takes their place.
             o.texts["f"] = {"BB", "mark1"};
         },
         false, false, 0, 0, 0, 0, 0},
        {"modal: sem textos nem marcas",
         [](UiOverrides& o) {
             o.texts["f"] = {"BB", "mark1 b"};
             // In a modal draw the template's texts and marks disappear, while its pieces and
             // click regions stay. The widget is made clickable so that the second half can be
             // checked below.
             o.clickable.insert("f");
         },
         true, true, 0, 0, 0, 0, 0},
    };
    for (const auto& c : casos) {
        UiOverrides o;
        c.ajuste(o);
        Saida out(1024, 768);
        // The flag is read during the draw, so it has to be set on the batch beforehand.
        out.batch.modal = c.modal;
        t.draw(o, loja(c.branco), out.painter, out.batch, 1024, 768, "t:");
        const auto qs = out.quads(kBranco);
        auto conta = [&](const std::array<float, 4>& cor) {
            return static_cast<std::size_t>(std::count_if(
                qs.begin(), qs.end(), [&](const Quad& q) { return q.r == cor[0] && q.g == cor[1] && q.b == cor[2]; }));
        };
        EXPECT_EQ(qs.size(), c.brancos_quads) << c.nome;
        EXPECT_EQ(conta(verde), c.verdes) << c.nome;
        EXPECT_EQ(conta(vermelho), c.vermelhos) << c.nome;
        if (c.verdes && c.vermelhos) {
            EXPECT_EQ(qs[0].r, verde[0]) << "verde primeiro";
        }
        EXPECT_EQ(glifos_da_cor(out.painter, {255, 211, 74}), c.amarelos) << c.nome;
        EXPECT_EQ(glifos_da_cor(out.painter, {111, 180, 255}), c.azuis) << c.nome;
        // The widget's piece is expected once in each case, modal or not, so none of the text
        // settings disturbs the pieces.
        EXPECT_EQ(out.quads(kAtlas).size(), 1u) << c.nome;
        if (c.modal) {
            EXPECT_EQ(out.acoes(), std::vector<std::string>{"t:f"});
        }
    }
}

// A region needs just a widget with that name: "lista" has no pieces and no class. "nada" names no
// widget and is ignored, and "outra" was not asked for. The rectangle 10, 20, 30, 40 doubles with
// the window.
TEST(GuiDesenho, RegioesDeRolagem) {
    const GuiTemplate t = modelo(R"({"name":"lista","x":10,"y":20,"w":30,"h":40},{"name":"outra"})");
    UiOverrides o;
    o.scroll_regions = {"lista", "nada"};
    Saida out(2048, 1536);
    t.draw(o, loja(), out.painter, out.batch, 2048, 1536, "t:");
    ASSERT_EQ(out.batch.regions.size(), 1u);
    EXPECT_EQ(out.batch.regions[0].name, "lista");
    EXPECT_EQ(retangulo(out.batch.regions[0]), std::vector<float>({20, 40, 60, 80}));
}

// ---- Text boxes -------------------------------------------------------------------------------

// The quads the text renderer gives for `linha` with its left edge at `borda`, narrowed by k.
std::vector<gfx::GlyphQuad> linha_esperada(std::string_view linha, float borda, float topo, float s, float k) {
    // Rebuilds the expected line from the font's own layout, so the tests check where the text box
    // puts a line without depending on the glyph metrics of the font.
    std::vector<gfx::GlyphQuad> q;
    teste::fonte().draw_text(linha, borda, topo, s, {1, 1, 1, 1}, q);
    // The distance from the left edge and the glyph width are both multiplied by k. Scaling the
    // width alone would leave gaps between letters, and heights are not touched because the text
    // is narrowed in one direction only.
    for (auto& g : q) {
        g.x = borda + (g.x - borda) * k;
        g.w *= k;
    }
    return q;
}

// Returns void so that `ASSERT_EQ` can be used. A wrong count ends this helper only; the calling
// test goes on to its next case. Colours are not compared.
void mesmas_posicoes(const std::vector<gfx::GlyphQuad>& obtido, const std::vector<gfx::GlyphQuad>& esperado,
                     const std::string& nome) {
    ASSERT_EQ(obtido.size(), esperado.size()) << nome;
    for (std::size_t i = 0; i < obtido.size(); ++i) {
        EXPECT_NEAR(obtido[i].x, esperado[i].x, 1e-3) << nome << " " << i;
        EXPECT_NEAR(obtido[i].y, esperado[i].y, 1e-3) << nome << " " << i;
        EXPECT_NEAR(obtido[i].w, esperado[i].w, 1e-3) << nome << " " << i;
        EXPECT_NEAR(obtido[i].h, esperado[i].h, 1e-3) << nome << " " << i;
    }
}

TEST(TextoGui, TamanhoECorPorTokenENome) {
    struct Caso {
        const char* estilo;
        const char* widget;
        float base;
        std::array<float, 3> cor;
    };
    // The table fixes precedence as well as values. "xs" beats "sm" in either order and a mark
    // sets 10 whatever else is there. "dim" beats "y" in either order but loses to "w". Three "mb"
    // names are black without a colour token, "mbCash" with "g" is green, and "xmbGold", where
    // "mb" is not at the start, keeps the default.
    const Caso casos[] = {
        {"", "x", 12, {215, 215, 215}},
        {"xs sm", "x", 9.5f, {215, 215, 215}},
        {"sm xs", "x", 9.5f, {215, 215, 215}},
        {"mark1", "x", 10, {255, 255, 255}},
        {"sm  mark2", "x", 10, {255, 255, 255}},
        {"sm", "x", 11, {215, 215, 215}},
        {"wrap", "x", 11, {215, 215, 215}},
        {"dim y", "x", 12, {142, 142, 142}},
        {"y dim", "x", 12, {142, 142, 142}},
        {"w dim", "x", 12, {255, 255, 255}},
        {"r ra", "x", 12, {255, 107, 107}},
        {"b g", "x", 12, {111, 180, 255}},
        {"g", "mbCash", 12, {136, 255, 136}},
        {"C Y", "x", 12, {215, 215, 215}},  // tokens are case-sensitive
        {"", "mbNickname", 12, {0, 0, 0}},
        {"", "mbExp", 12, {0, 0, 0}},
        {"c", "mbGoldValue", 12, {0, 0, 0}},
        {"", "ivInvenCaption", 12, {230, 230, 230}},
        {"", "shopWinCaption", 12, {230, 230, 230}},
        {"", "xmbGold", 12, {215, 215, 215}},
    };
    const auto g = teste::fonte().glyph(U'H');
    ASSERT_TRUE(g);
    for (const auto& j : {Janela{1024, 768}, Janela{2048, 1536}}) {
        const float sx = j.w / 1024, sy = j.h / 768;
        for (const auto& c : casos) {
            pintor::UiPainter p(teste::fonte(), j.w, j.h);
            // One letter in a wide box gives exactly one glyph, with no shortening or wrapping, so
            // its height measures the text size directly.
            telas::gui::draw_text_box(p, "H", c.estilo, c.widget, 0, 0, 500 * sx, 40 * sy, sx, sy);
            ASSERT_EQ(p.glyphs.size(), 1u) << c.estilo;
            // Text size follows the window's height: 12 at sy = 2 is drawn at 24, and the glyph's
            // stored height is multiplied by 24/40 = 0.6.
            EXPECT_NEAR(p.glyphs[0].h, g->height * c.base * sy / 40, 1e-3) << c.estilo << " " << c.widget;
            EXPECT_EQ(glifos_da_cor(p, c.cor), 1u) << c.estilo << " " << c.widget;
            EXPECT_FLOAT_EQ(p.glyphs[0].a, 1);
        }
    }
}

TEST(TextoGui, AlinhamentoEAperto) {
    struct Caso {
        const char* estilo;
        const char* widget;
        char alinhamento;  // 'c' centre, 'd' right, 'e' left
    };
    // "r" is a colour and "ra" is the right alignment, which is why "r" alone stays on the left. A
    // caption name changes the padding but does not stop "ra" from working.
    const Caso casos[] = {
        {"c", "x", 'c'}, {"lbl", "x", 'c'},           {"r ra", "x", 'd'},
        {"r", "x", 'e'}, {"", "shopWinCaption", 'e'}, {"ra", "shopWinCaption", 'd'},
    };
    // The middle window stretches the width alone. It is the one that tells sx from sy, because
    // the other two scale both axes equally.
    const Janela janelas[] = {{1024, 768}, {2048, 768}, {2048, 1536}};
    const std::string texto = "Sala 12";
    for (const auto& j : janelas) {
        // Text is laid out at its height-based size and then multiplied in width by k: 0.86 when
        // the axes scale equally, 1.72 at 2048x768.
        const float sx = j.w / 1024, sy = j.h / 768, k = 0.86f * sx / sy;
        const float x = 100 * sx, y = 50 * sy, w = 300 * sx, h = 40 * sy;
        for (const auto& c : casos) {
            pintor::UiPainter p(teste::fonte(), j.w, j.h);
            telas::gui::draw_text_box(p, texto, c.estilo, c.widget, x, y, w, h, sx, sy);
            const float s = 12 * sy;
            // Padding is horizontal, so it scales with sx. Names ending in "WinCaption" get 10
            // reference pixels instead of 4.
            const float pad = (std::string_view(c.widget).ends_with("WinCaption") ? 10.0f : 4.0f) * sx;
            const float d = teste::fonte().measure(texto, s) * k;
            const float borda = c.alinhamento == 'c'   ? x + (w - d) / 2
                                : c.alinhamento == 'd' ? x + w - pad - d
                                                       : x + pad;
            const float l = std::string_view(c.estilo) == "lbl" ? 13 * sy : 1.2f * s;
            // The line is centred in the box, then lowered by half of what its height exceeds 1.15
            // times the text size. At sy = 1 a normal line is 14.4 high and gains (14.4 - 13.8) /
            // 2 = 0.3. A "lbl" line is 13 high, which would give a negative shift, so the maximum
            // holds it at 0.
            const float topo = y + (h - l) / 2 + std::max(0.0f, l - 1.15f * s) / 2;
            mesmas_posicoes(p.glyphs, linha_esperada(texto, borda, topo, s, std::abs(k - 1) > 0.01f ? k : 1),
                            std::string(c.estilo) + " " + std::to_string(j.w) + "x" + std::to_string(j.h));
        }
    }
    // Twice as wide a window, same height: the text is twice as wide and as tall as before.
    auto extensao = [&](float largura) {
        pintor::UiPainter p(teste::fonte(), largura, 768);
        const float sx = largura / 1024;
        // The box grows with sx as well, so the text has room in both windows and neither run is
        // shortened.
        telas::gui::draw_text_box(p, texto, "c", "x", 0, 0, 1000 * sx, 40, sx, 1);
        return std::pair{p.glyphs.back().x + p.glyphs.back().w - p.glyphs.front().x, p.glyphs.front().h};
    };
    const auto [l1, a1] = extensao(1024);
    const auto [l2, a2] = extensao(2048);
    EXPECT_NEAR(l2, 2 * l1, 1e-3);
    EXPECT_FLOAT_EQ(a2, a1);
}

// The longest prefix (whole characters) whose width fits, walking forwards.
std::string prefixo_que_cabe(const std::u32string& t, float s, float k, float disponivel) {
    // Walking over code points and encoding each one keeps the result valid UTF-8: a cut can never
    // fall inside a multi-byte character. Each candidate is measured whole, from its first
    // character.
    std::string atual;
    for (char32_t c : t) {
        std::string proximo = atual;
        lib::append_utf8(proximo, c);
        // The test for an empty string keeps the first character even when it is too wide by
        // itself, so the result is empty only for an empty input.
        if (!atual.empty() && teste::fonte().measure(proximo, s) * k > disponivel) break;
        atual = std::move(proximo);
    }
    return atual;
}

TEST(TextoGui, EncurtaPorCaracteresInteiros) {
    struct Caso {
        const char* nome;
        std::u32string texto;
        const char* estilo;
        float largura;  // reference pixels
        bool encurta;
    };
    // "ç" takes two bytes in UTF-8 and "€" three, so cutting by bytes would break them; the mixed
    // text varies the step. "ov" turns shortening off. The single "W" has a box of 1 pixel, less
    // than the padding, and must still be drawn.
    const Caso casos[] = {
        {"ascii", U"Nome muito comprido de sala", "", 80, true},
        {"acentos", U"çççççççççççççççççççççççç", "c", 60, true},
        {"tres bytes", U"€€€€€€€€€€€€€€€€€€", "ra", 50, true},
        {"misturado", U"aç€aç€aç€aç€aç€aç€", "", 50, true},
        {"ov nao encurta", U"Nome muito comprido de sala", "ov", 80, false},
        {"cabe inteiro", U"Sala", "", 300, false},
        {"um caractere nunca", U"W", "", 1, false},
    };
    for (const auto& j : {Janela{1024, 768}, Janela{2048, 768}}) {
        const float sx = j.w / 1024, sy = j.h / 768, k = 0.86f * sx / sy;
        for (const auto& c : casos) {
            std::string texto;
            for (char32_t ch : c.texto) lib::append_utf8(texto, ch);
            pintor::UiPainter p(teste::fonte(), j.w, j.h);
            telas::gui::draw_text_box(p, texto, c.estilo, "x", 0, 0, c.largura * sx, 30, sx, sy);
            // The padding takes 4 reference pixels on each side: a box of 80 leaves 72 for the
            // text.
            const float s = 12 * sy, disponivel = (c.largura - 8) * sx;
            const std::string esperado = c.encurta ? prefixo_que_cabe(c.texto, s, k, disponivel) : texto;
            // Makes sure the reference itself was cut. If the whole text fitted, the comparison
            // below would pass without testing any shortening.
            if (c.encurta) {
                EXPECT_LT(esperado.size(), texto.size()) << c.nome;
            }
            // The reference is laid out at the origin, so positions are not comparable. The left
            // texture coordinate is compared instead, as it shows which glyph of the font was
            // drawn.
            std::vector<gfx::GlyphQuad> ref;
            teste::fonte().draw_text(esperado, 0, 0, s, {1, 1, 1, 1}, ref);
            ASSERT_EQ(p.glyphs.size(), ref.size()) << c.nome << " " << j.w;
            for (std::size_t i = 0; i < ref.size(); ++i)
                EXPECT_EQ(p.glyphs[i].u_min, ref[i].u_min) << c.nome << ": o glifo " << i << " e outro caractere";
        }
    }
}

// A line too wide for its box, by a little or by much, keeps its size and loses characters
// from its end; it is never drawn smaller to fit.
TEST(TextoGui, NuncaEncolheParaCaber) {
    const auto& f = teste::fonte();
    const float k = 0.86f, s = 12;
    const std::string texto = "Observador";
    // The width the whole text takes once narrowed. Box widths are built from it, so the cases do
    // not depend on the font's metrics.
    const float inteiro = f.measure(texto, s) * k;
    struct Caso {
        float sobra;    // box width beyond the padding, as a share of the text's width
        bool inteiro;   // drawn whole
    };
    // At 0.97 the text is only 3% too wide, the case where a slight shrink would go unnoticed. It
    // must lose characters just as it does at half the width.
    for (const Caso& c : {Caso{1.05f, true}, Caso{0.97f, false}, Caso{0.7f, false}, Caso{0.5f, false}}) {
        SCOPED_TRACE(c.sobra);
        pintor::UiPainter p(f, 1024, 768);
        // The 8 extra pixels cancel the padding at scale 1, so the space left for the text is
        // exactly `sobra` times its width.
        const float w = inteiro * c.sobra + 8, h = 30;
        telas::gui::draw_text_box(p, texto, "", "x", 0, 0, w, h, 1, 1);
        std::vector<gfx::GlyphQuad> cheio;
        f.draw_text(texto, 0, 0, s, {1, 1, 1, 1}, cheio);
        ASSERT_FALSE(p.glyphs.empty());
        EXPECT_EQ(p.glyphs.size() == cheio.size(), c.inteiro);
        // The drawn glyphs are a prefix of the full text, so the same index means the same letter
        // in both lists and the heights can be compared one by one.
        for (std::size_t i = 0; i < p.glyphs.size(); ++i) EXPECT_NEAR(p.glyphs[i].h, cheio[i].h, 0.01f) << i;
    }
}

// Widths are those of the translations: a source that does not fit may be kept whole when
// its translation does, and a shortened source may meet a translation on the way.
TEST(TextoGui, EncurtaPelaLarguraDaTraducao) {
    const std::pair<std::string, std::string> pares[] = {{"Configuracoes da sala", "Sala"}, {"ABCDEFG", "AB"}};
    i18n::Translator::install(i18n::Translator::from_pairs("en", pares));
    // The box fits "Sala" with its padding and one spare pixel. "Configuracoes da sala" is much
    // wider but is kept whole, since what is measured is its translation.
    const float k = 0.86f, caixa = teste::fonte().measure("Sala", 12) * k + 8 + 1;
    struct Caso {
        const char* texto;
        const char* desenhado;
    };
    // "ABCDEFGHIJ" has no translation and does not fit. Dropping letters from its end reaches
    // "ABCDEFG", whose translation "AB" does fit, so "AB" is what appears.
    for (const auto& c : {Caso{"Configuracoes da sala", "Sala"}, Caso{"ABCDEFGHIJ", "AB"}}) {
        pintor::UiPainter p(teste::fonte(), 1024, 768);
        telas::gui::draw_text_box(p, c.texto, "", "x", 0, 0, caixa, 30, 1, 1);
        std::vector<gfx::GlyphQuad> ref;
        teste::fonte().draw_text(c.desenhado, 0, 0, 12, {1, 1, 1, 1}, ref);
        ASSERT_EQ(p.glyphs.size(), ref.size()) << c.texto;
        for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(p.glyphs[i].u_min, ref[i].u_min) << c.texto;
    }
    // The installed translator is shared and outlives this test, so an empty one replaces it
    // before other tests draw their texts.
    i18n::Translator::install(i18n::Translator{});
}

TEST(TextoGui, QuebraDeLinhasEMensagem) {
    const float sx = 1, sy = 1;
    const auto& f = teste::fonte();
    const float s = 12, k = 0.86f;
    // A box where exactly two of the words fit a line.
    const float w = f.measure("AAAA BBBB", s) * k + 8 + 1;
    struct Caso {
        const char* nome;
        const char* texto;
        const char* estilo;
        // A given height sets the distance between lines and also makes line breaks count. Without
        // it the style decides both.
        std::optional<float> altura;
        std::vector<std::string> linhas;
        float l;    // line height
        bool topo;  // block at the top (else centred)
        char alinhamento;
    };
    // Breaks in the text are kept with a given height or with "lbl"; otherwise they turn into
    // spaces. A break at the end still adds an empty line, which moves a centred block up. With
    // "msg" and "wrap" words flow onto new lines, and a word wider than the box gets a line of its
    // own without being cut.
    const Caso casos[] = {
        {"msg com altura 15", "AAAA BBBB CCCC", "msg", 15, {"AAAA BBBB", "CCCC"}, 15, true, 'c'},
        {"wrap", "AAAA BBBB CCCC DDDD", "wrap", std::nullopt, {"AAAA", "BBBB", "CCCC", "DDDD"}, 1.2f * 11, true, 'e'},
        {"palavra larga sozinha",
         "AAAAAAAAAAAAAAAAAAAA BB",
         "msg",
         std::nullopt,
         {"AAAAAAAAAAAAAAAAAAAA", "BB"},
         1.2f * 12,
         true,
         'c'},
        {"altura sem msg centra o bloco", "AAAA BBBB\nCCCC", "", 20, {"AAAA BBBB", "CCCC"}, 20, false, 'e'},
        {"quebra no fim ocupa uma linha", "AAAA\n", "", 20, {"AAAA", ""}, 20, false, 'e'},
        {"lbl guarda as quebras", "AB\nCD", "lbl", std::nullopt, {"AB", "CD"}, 13, false, 'c'},
        {"lbl com quebra no fim", "AB\n", "lbl", std::nullopt, {"AB", ""}, 13, false, 'c'},
        {"sem lbl vira espaco", "AB\nCD", "c", std::nullopt, {"AB CD"}, 1.2f * 12, false, 'c'},
    };
    for (const auto& c : casos) {
        // "wrap" is drawn at 11 pixels: its box is measured at that size.
        const float sz = std::string_view(c.estilo) == "wrap" ? 11 : s;
        // For "wrap" the box holds a single "AAAA", so the four words must take four lines. The
        // other cases use the box that holds two.
        const float caixa = std::string_view(c.estilo) == "wrap" ? f.measure("AAAA", sz) * k + 8 + 1 : w;
        pintor::UiPainter p(f, 1024, 768);
        const float x = 10, y = 20, h = 100;
        telas::gui::draw_text_box(p, c.texto, c.estilo, "x", x, y, caixa, h, sx, sy, c.altura);
        // Empty lines count too. "AAAA" with a trailing break at height 20 is a block of 40, which
        // starts at 20 + (100 - 40) / 2 = 50; as one line it would start at 60.
        const float bloco = static_cast<float>(c.linhas.size()) * c.l;
        // A block at the top starts one scaled pixel below the box's edge, here at 21.
        const float y0 = c.topo ? y + sy : y + (h - bloco) / 2;
        const float g = std::max(0.0f, c.l - 1.15f * sz) / 2;
        std::vector<gfx::GlyphQuad> esperado;
        for (std::size_t i = 0; i < c.linhas.size(); ++i) {
            const float d = f.measure(c.linhas[i], sz) * k;
            const float borda = c.alinhamento == 'c' ? x + (caixa - d) / 2 : x + 4;
            // Each line is placed by its index, so an empty line adds no glyphs but still pushes
            // the following ones down.
            auto l = linha_esperada(c.linhas[i], borda, y0 + static_cast<float>(i) * c.l + g, sz, k);
            esperado.insert(esperado.end(), l.begin(), l.end());
        }
        mesmas_posicoes(p.glyphs, esperado, c.nome);
    }
}

TEST(TextoGui, TextoVazioNadaDesenha) {
    // One painter serves the four styles. Glyphs add up in it, so a single check at the end covers
    // them all.
    pintor::UiPainter p(teste::fonte(), 1024, 768);
    for (const char* estilo : {"", "msg", "lbl", "wrap"})
        telas::gui::draw_text_box(p, "", estilo, "x", 0, 0, 100, 30, 1, 1, 15.0f);
    EXPECT_TRUE(p.glyphs.empty());
}

// ---- Batches, nine-slice, items ---------------------------------------------------------------

TEST(QuadBatchGui, JuntaSoQuadsSeguidosDaMesmaTextura) {
    // The last 5 cannot join the first batch: the quad with texture 6 was pushed between them, and
    // merging would change what is drawn over what. Hence three batches, with 2, 1 and 1 quads.
    QuadBatch b;
    for (std::uint32_t t : {5u, 5u, 6u, 5u}) b.push(t, Quad{});
    ASSERT_EQ(b.batches.size(), 3u);
    EXPECT_EQ(b.batches[0].texture, 5u);
    EXPECT_EQ(b.batches[0].quads.size(), 2u);
    EXPECT_EQ(b.batches[1].texture, 6u);
    EXPECT_EQ(b.batches[2].quads.size(), 1u);
    // The region and the modal flag are set first so that `reset` has something to clear; with
    // default values the checks after it would prove nothing.
    b.regions.push_back({});
    b.modal = true;
    b.reset();
    EXPECT_TRUE(b.batches.empty());
    EXPECT_TRUE(b.regions.empty());
    EXPECT_FALSE(b.modal);
}

TEST(QuadBatchGui, NoveFatias) {
    const TextureStore s = loja();
    // The order is left, top, right, bottom, in texture pixels. On the 64x128 skin the last corner
    // therefore starts at 64 - 10 = 54 and 128 - 50 = 78.
    const std::array<float, 4> insets{10, 32, 10, 50};
    struct Caso {
        const char* nome;
        float x, y, w, h;
        // The border sizes on screen, separate from the insets in the texture: a corner cut 10
        // pixels wide from the skin may be drawn 8 wide.
        std::array<float, 4> tela;
        std::size_t quads;
    };
    // A row or column without size is left out. At width 15 the borders take 8 + 8 = 16, so the
    // middle column goes and 3 x 3 becomes 2 x 3 = 6. A left border of 0 removes the left column,
    // and a width of exactly 10 + 10 leaves no middle.
    const Caso casos[] = {
        {"retangulo medio", 100, 100, 400, 300, insets, 9},
        {"retangulo grande", 0, 0, 900, 700, insets, 9},
        {"estreito perde a coluna do meio", 0, 0, 15, 300, {8, 32, 8, 50}, 6},
        {"borda 0 perde a coluna", 0, 0, 400, 300, {0, 32, 10, 50}, 6},
        {"largura exata das bordas", 0, 0, 20, 300, insets, 6},
    };
    for (const auto& c : casos) {
        QuadBatch b;
        b.push_nine_slice(s, "skin/win", insets, c.tela, c.x, c.y, c.w, c.h);
        ASSERT_EQ(b.batches.size(), 1u) << c.nome;
        const auto& q = b.batches[0].quads;
        // The first quad is normally the top left corner. With a left border of 0 it is the top
        // middle slice instead, so its expected width is 400 - 10 = 390.
        ASSERT_EQ(q.size(), c.quads) << c.nome;
        // The corners keep their screen size whatever the rectangle.
        EXPECT_EQ(retangulo(q.front()),
                  std::vector<float>({c.x, c.y, c.tela[0] ? c.tela[0] : c.w - c.tela[2], c.tela[1]}))
            << c.nome;
        // The last quad is the bottom right corner, measured back from the far edges, so it stays
        // attached to them even when the borders are wider than the rectangle.
        EXPECT_EQ(retangulo(q.back()),
                  std::vector<float>({c.x + c.w - c.tela[2], c.y + c.h - c.tela[3], c.tela[2], c.tela[3]}))
            << c.nome;
        EXPECT_EQ(std::vector<float>({q.back().u_min, q.back().v_min, q.back().u_max, q.back().v_max}),
                  std::vector<float>({54.0f / 64, 78.0f / 128, 1, 1}))
            << c.nome;
        if (c.quads == 9) {
            EXPECT_EQ(std::vector<float>({q[0].u_min, q[0].v_min, q[0].u_max, q[0].v_max}),
                      std::vector<float>({0, 0, 10.0f / 64, 32.0f / 128}));
            EXPECT_FLOAT_EQ(q[4].w, c.w - 20);  // the middle stretches both ways
            EXPECT_FLOAT_EQ(q[4].h, c.h - 82);
        }
    }
    QuadBatch b;
    // An unknown skin and an empty store are both ignored, without so much as an empty batch being
    // opened.
    b.push_nine_slice(s, "skin/nenhuma", insets, insets, 0, 0, 100, 100);
    b.push_nine_slice(TextureStore{}, "skin/win", insets, insets, 0, 0, 100, 100);
    EXPECT_TRUE(b.batches.empty());
}

TEST(ItensGui, CadaTipoDeItem) {
    using namespace telas;
    struct Caso {
        const char* nome;
        UiItem item;
        bool branco;
        std::uint32_t textura;  // 0: no quad
        std::size_t quads;
        std::vector<std::string> acoes;
        std::array<float, 3> cor_texto;  // of the label's glyphs, when any
    };
    // Style 1 has its own skin and style 2 a red label, while the unknown style 3 falls back to
    // style 0. Click items leave only a region, and a fill without the white texture leaves
    // nothing. Here `draw_item` itself puts "t:" in front of the id.
    const Caso casos[] = {
        {"botao 0", ItemButton{"sair", "Sair", 10, 10, 100, 30, 0}, true, 22, 9, {"t:sair"}, {215, 215, 215}},
        {"botao 1", ItemButton{"ok", "Ok", 10, 10, 100, 30, 1}, true, 23, 9, {"t:ok"}, {215, 215, 215}},
        {"botao 2", ItemButton{"ok", "Ok", 10, 10, 100, 30, 2}, true, 22, 9, {"t:ok"}, {255, 107, 107}},
        {"botao 3 como 0", ItemButton{"ok", "Ok", 10, 10, 100, 30, 3}, true, 22, 9, {"t:ok"}, {215, 215, 215}},
        {"regiao de clique", ItemClick{"sala:3", 0, 0, 50, 50}, true, 0, 0, {"t:sala:3"}, {}},
        {"janela", ItemWindow{"Titulo", 100, 100, 400, 300}, true, 20, 9, {}, {215, 215, 215}},
        {"moldura", ItemFrame{5, 5, 100, 100}, true, 21, 9, {}, {}},
        {"imagem", ItemImage{"A", {0, 0, 0.5f, 0.5f}, 0, 0, 10, 10}, true, kAtlas, 1, {}, {}},
        {"imagem ausente", ItemImage{"falta", {0, 0, 1, 1}, 0, 0, 10, 10}, true, 0, 0, {}, {}},
        {"texto", ItemText{"Ola", "g", 0, 0, 100, 20}, true, 0, 0, {}, {136, 255, 136}},
        {"preenchido", ItemFill{1, 2, 3, 4, {0.1f, 0.2f, 0.3f, 0.5f}}, true, kBranco, 1, {}, {}},
        {"preenchido sem branco", ItemFill{1, 2, 3, 4, {0.1f, 0.2f, 0.3f, 0.5f}}, false, 0, 0, {}, {}},
    };
    for (const auto& j : kJanelas) {
        const float sx = j.w / 1024, sy = j.h / 768;
        for (const auto& c : casos) {
            Saida out(j.w, j.h);
            draw_item(c.item, loja(c.branco), out.painter, out.batch, sx, sy);
            std::size_t quads = 0;
            for (const auto& l : out.batch.batches) {
                // Every batch of an item has to use the expected texture. Where 0 is expected,
                // even one batch fails, as no quad may be drawn.
                EXPECT_EQ(l.texture, c.textura) << c.nome;
                quads += l.quads.size();
            }
            EXPECT_EQ(quads, c.quads) << c.nome;
            EXPECT_EQ(out.acoes(), c.acoes) << c.nome;
            // The zero colour marks the cases without an expected label, whose glyphs are not
            // checked. In the others no glyph may have a different colour.
            if (c.cor_texto != std::array<float, 3>{}) {
                EXPECT_EQ(glifos_da_cor(out.painter, c.cor_texto), out.painter.glyphs.size()) << c.nome;
            }
            for (const auto& b : out.painter.hit_boxes)
                EXPECT_FLOAT_EQ(b.w, std::get_if<ItemClick>(&c.item) ? 50 * sx : 100 * sx);
        }
    }
}

TEST(ItensGui, JanelaTituloNaFaixaEBotaoComBordasDoItem) {
    using namespace telas;
    for (const auto& j : kJanelas) {
        const float sx = j.w / 1024, sy = j.h / 768;
        Saida out(j.w, j.h);
        draw_item(ItemWindow{"Titulo", 100, 100, 400, 300}, loja(), out.painter, out.batch, sx, sy);
        ASSERT_FALSE(out.painter.glyphs.empty());
        // The window starts at y = 100 and its skin has a top band of 32, so the title has to lie
        // between 100 and 132 reference pixels.
        for (const auto& g : out.painter.glyphs) {
            EXPECT_GE(g.y, 100 * sy);
            EXPECT_LE(g.y + g.h, 132 * sy);
        }
        const auto& q = out.batch.batches.at(0).quads;
        EXPECT_FLOAT_EQ(q.front().h, 32 * sy);
        EXPECT_FLOAT_EQ(q.back().h, 50 * sy);

        Saida bt(j.w, j.h);
        draw_item(ItemButton{"a", "B", 0, 0, 100, 30, 0}, loja(), bt.painter, bt.batch, sx, sy);
        const auto& qb = bt.batch.batches.at(0).quads;
        EXPECT_FLOAT_EQ(qb.front().w, 8 * sy);  // the insets scale with sy on both axes
        EXPECT_FLOAT_EQ(qb.front().h, 6 * sy);
    }
}

TEST(ItensGui, BotaoDeSkin) {
    struct Caso {
        bool largo, pressionado;
        std::uint32_t textura;
        std::array<float, 3> cor;
    };
    // The wide button keeps skin 23 and its yellow label whether pressed or not. The narrow one
    // changes both when pressed: skin 22 to 24, and grey to yellow.
    const Caso casos[] = {
        {false, false, 22, {215, 215, 215}},
        {false, true, 24, {255, 211, 74}},
        {true, false, 23, {255, 211, 74}},
        {true, true, 23, {255, 211, 74}},
    };
    // The unit is 768 / 384 = 2, so the borders below are 12 and 14 pixels and the label is drawn
    // at 9.5 x 2 = 19.
    const float u = 768.0f / 384;
    const auto g = teste::fonte().glyph(U'O');
    for (const auto& c : casos) {
        Saida out(1024, 768);
        // The action is passed complete, with its "t:" prefix, and must come out unchanged; a
        // second prefix would break the match.
        telas::draw_skin_button(loja(), u, out.batch, out.painter, "t:tt_shop", "OK", 10, 20, 120, 40, c.largo,
                                c.pressionado);
        ASSERT_EQ(out.batch.batches.size(), 1u);
        EXPECT_EQ(out.batch.batches[0].texture, c.textura);
        EXPECT_FLOAT_EQ(out.batch.batches[0].quads.front().w, 6 * u);
        EXPECT_FLOAT_EQ(out.batch.batches[0].quads.front().h, 7 * u);
        EXPECT_EQ(glifos_da_cor(out.painter, c.cor), 2u);
        EXPECT_NEAR(out.painter.glyphs[0].h, g->height * 9.5f * u / 40, 1e-3);
        EXPECT_EQ(out.acoes(), std::vector<std::string>{"t:tt_shop"});
    }
}

// For texts, flags, values and images the last write under a name wins, and the pair of text and
// style is replaced as one. Items are different: they are added to a list and keep their order.
TEST(UiFrameGui, EscritasSubstituem) {
    telas::UiFrame f;
    f.set_text("a", "um", "c");
    f.set_text("a", "dois", "r");
    f.set_text_owned("b", std::string("tres"), "y");
    f.set_flag("a", 1);
    f.set_flag("a", 0);
    f.set_value("a", 3);
    // The value goes into `shape_index` as it is, negative included. It is not clamped, because a
    // negative index is how a Button is made to draw no piece.
    f.set_value("a", -1);
    f.set_image("a", "/x.png");
    f.set_image("a", "/y.png");
    f.add_button("id", "Rotulo", 1, 2, 3, 4, 2);
    f.add_text("t", "sm", 5, 6, 7, 8);
    EXPECT_EQ(f.overrides.texts.at("a"), (std::pair<std::string, std::string>{"dois", "r"}));
    EXPECT_EQ(f.overrides.texts.at("b"), (std::pair<std::string, std::string>{"tres", "y"}));
    EXPECT_EQ(f.overrides.flags.at("a"), 0);
    EXPECT_EQ(f.overrides.shape_index.at("a"), -1);
    EXPECT_EQ(f.overrides.images.at("a"), "/y.png");
    ASSERT_EQ(f.items.size(), 2u);
    const auto* b = std::get_if<telas::ItemButton>(&f.items[0]);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, "id");
    EXPECT_EQ(b->label, "Rotulo");
    EXPECT_EQ(b->style, 2);
    EXPECT_EQ(std::get<telas::ItemText>(f.items[1]).style, "sm");
    // The label's key is the widget's name, a byte of value 1 and "lbl". The escape ends before
    // the "l", which is not a hexadecimal digit.
    EXPECT_EQ(telas::gui::label_key("bt"), std::string("bt\x01lbl"));
}

// Every layout the pack writes draws with its atlases present: pieces, texts and the names
// the atlases list.
TEST(GuiDesenho, LayoutsDoPacote) {
    for (const auto& nome : pacote::nomes_dos_layouts()) {
        auto t = GuiTemplate::parse(pacote::layout_texto(nome));
        ASSERT_TRUE(t) << nome;
        TextureStore s = loja();
        for (const auto& a : t->atlases()) s.textures[a] = {30, 512, 512};
        UiOverrides o;
        // Each widget is given its own name as text, so a layout with visible widgets must produce
        // glyphs. The checks ask only that something was drawn, not where.
        for (const auto& w : t->widgets) o.texts[w.name] = {w.name, "c"};
        // 1280x720 scales the axes differently, 1.25 and 0.9375, unlike the windows in `kJanelas`.
        Saida out(1280, 720);
        t->draw(o, s, out.painter, out.batch, 1280, 720, "t:");
        EXPECT_FALSE(out.batch.batches.empty()) << nome;
        EXPECT_FALSE(out.painter.glyphs.empty()) << nome;
    }
}

// Names come out in the order they first appear, across widgets. The repeated "b" and the empty
// name are dropped, and a widget without pieces adds nothing.
TEST(GuiDesenho, AtlasSemRepeticao) {
    const GuiTemplate t = modelo(
        R"({"shapes":[{"atlas":"b"},{"atlas":""},{"atlas":"a"}]},{"shapes":[{"atlas":"b"},{"atlas":"c"}]},{"name":"x"})");
    EXPECT_EQ(t.atlases(), (std::vector<std::string>{"b", "a", "c"}));
}

}  // namespace
