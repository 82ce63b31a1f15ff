// The lobby's skinned widgets: nine-slice pieces from the built-in skin sizes, label sizes
// and the click regions the buttons record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "fonte_teste.hpp"
#include "grafico/pintor.hpp"
#include "lobby/lobby.hpp"

namespace {

using lobby::SkinQuads;

struct Peca {
    float x, y, w, h;
};

void mesma_peca(const gfx::GlyphQuad& q, Peca p) {
    EXPECT_FLOAT_EQ(q.x, p.x);
    EXPECT_FLOAT_EQ(q.y, p.y);
    EXPECT_FLOAT_EQ(q.w, p.w);
    EXPECT_FLOAT_EQ(q.h, p.h);
}

TEST(NineSlice, PiecesOfEachShape) {
    struct Caso {
        const char* nome;
        std::size_t skin;
        std::array<float, 4> tex;
        float x, y, w, h;
        std::array<float, 4> tela;
        std::size_t pecas;
        Peca primeira, ultima;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"janela inteira", lobby::kWin, {10, 32, 10, 50}, 100, 100, 400, 300, {10, 32, 10, 50}, 9,
              {100, 100, 10, 32}, {490, 350, 10, 50}},
             // Only the four corners, each 5 x 5, overlapping by 2 pixels.
             {"moldura 8x8", lobby::kFrame, {5, 5, 5, 5}, 0, 0, 8, 8, {5, 5, 5, 5}, 4, {0, 0, 5, 5}, {3, 3, 5, 5}},
             // 70 high with insets 32 and 50: no middle row, top and bottom overlap by 12.
             {"janela sem meio", lobby::kWin, {10, 32, 10, 50}, 0, 0, 200, 70, {10, 32, 10, 50}, 6,
              {0, 0, 10, 32}, {190, 20, 10, 50}},
             {"botao estreito", lobby::kBtn, {9, 7, 9, 7}, 0, 0, 15, 24, {8, 6, 8, 6}, 6, {0, 0, 8, 6},
              {7, 18, 8, 6}},
             {"tamanho zero", lobby::kBtn, {9, 7, 9, 7}, 5, 5, 0, 0, {8, 6, 8, 6}, 0, {}, {}},
         }) {
        SCOPED_TRACE(c.nome);
        SkinQuads q;
        lobby::push_nine_slice(q, c.skin, c.tex, c.x, c.y, c.w, c.h, c.tela);
        for (std::size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i].size(), i == c.skin ? c.pecas : 0u);
        if (c.pecas == 0) continue;
        mesma_peca(q[c.skin].front(), c.primeira);
        mesma_peca(q[c.skin].back(), c.ultima);
        for (const auto& p : q[c.skin]) EXPECT_TRUE(p.r == 1 && p.g == 1 && p.b == 1 && p.a == 1);
    }
}

// The UVs come from the built-in sizes (a served image of another size changes nothing).
TEST(NineSlice, UvsFromBuiltInSizes) {
    SkinQuads q;
    lobby::push_nine_slice(q, lobby::kWin, {10, 32, 10, 50}, 0, 0, 400, 300, {10, 32, 10, 50});
    ASSERT_EQ(q[lobby::kWin].size(), 9u);
    const auto& a = q[lobby::kWin].front();
    EXPECT_FLOAT_EQ(a.u_min, 0);
    EXPECT_FLOAT_EQ(a.u_max, 10.0f / 67);
    EXPECT_FLOAT_EQ(a.v_max, 32.0f / 152);
    const auto& m = q[lobby::kWin][4];
    EXPECT_FLOAT_EQ(m.u_min, 10.0f / 67);
    EXPECT_FLOAT_EQ(m.u_max, 57.0f / 67);
    EXPECT_FLOAT_EQ(m.v_min, 32.0f / 152);
    EXPECT_FLOAT_EQ(m.v_max, 102.0f / 152);
    const auto& z = q[lobby::kWin].back();
    EXPECT_FLOAT_EQ(z.u_max, 1);
    EXPECT_FLOAT_EQ(z.v_max, 1);

    SkinQuads nada;
    lobby::push_nine_slice(nada, 4, {1, 1, 1, 1}, 0, 0, 10, 10, {1, 1, 1, 1});
    for (const auto& l : nada) EXPECT_TRUE(l.empty());
}

// The glyph height of a text is proportional to its pixel size: compare the tallest glyph
// with the same text drawn at a known size.
float tamanho_do_rotulo(const pintor::UiPainter& p, std::size_t de) {
    float alto = 0;
    for (std::size_t i = de; i < p.glyphs.size(); ++i) alto = std::max(alto, p.glyphs[i].h);
    return alto;
}

TEST(SkinButton, LabelSizeSkinAndRegion) {
    struct Caso {
        float h, escala;
        std::uint8_t estilo;
        float px;   // the label's pixel size
        std::size_t skin;
        float r;    // label colour, red channel
    };
    for (const Caso& c : std::initializer_list<Caso>{{20, 1, 0, 9, lobby::kBtn, 0.91f},
                                                    {40, 1, 0, 13, lobby::kBtn, 0.91f},
                                                    {40, 2, 1, 18, lobby::kWideB, 0.91f},
                                                    {24, 1, 2, 10.8f, lobby::kBtn, 1.0f},
                                                    {24, 1, 3, 10.8f, lobby::kBtn, 0.91f}}) {
        SCOPED_TRACE(testing::Message() << "h " << c.h << " estilo " << int(c.estilo));
        pintor::UiPainter p(teste::fonte(), 800, 600);
        p.scale = c.escala;
        SkinQuads q;
        lobby::skin_button(q, p, "lb:go", "OK", 10, 20, 120, c.h, c.estilo);
        EXPECT_EQ(q[c.skin].size(), 9u);
        ASSERT_EQ(p.hit_boxes.size(), 1u);
        EXPECT_EQ(p.hit_boxes[0].action, "lb:go");
        EXPECT_FLOAT_EQ(p.hit_boxes[0].h, c.h);

        pintor::UiPainter ref(teste::fonte(), 800, 600);
        ref.text("OK", 0, 0, c.px, {1, 1, 1, 1});
        ASSERT_EQ(p.glyphs.size(), 2 * ref.glyphs.size());   // shadow, then the label
        EXPECT_NEAR(tamanho_do_rotulo(p, ref.glyphs.size()), tamanho_do_rotulo(ref, 0), 0.01f);
        EXPECT_FLOAT_EQ(p.glyphs.back().r, c.r);
        EXPECT_FLOAT_EQ(p.glyphs.front().a, 0.8f);
        EXPECT_FLOAT_EQ(p.glyphs.front().x, p.glyphs[ref.glyphs.size()].x + 1);
    }
}

TEST(SkinWidgets, WindowAndStepperRow) {
    pintor::UiPainter p(teste::fonte(), 800, 600);
    p.scale = 2;
    SkinQuads q;
    lobby::skin_window(q, p, 0, 0, 400, 300, "");
    EXPECT_EQ(q[lobby::kWin].size(), 9u);
    EXPECT_FLOAT_EQ(q[lobby::kWin].front().h, 64);   // the title band: 32·s
    EXPECT_TRUE(p.glyphs.empty());                   // an empty title draws nothing

    lobby::stepper_row(q, p, "op:-", "op:+", "Volume", "50", 0, 600, 100);
    ASSERT_EQ(p.hit_boxes.size(), 2u);
    EXPECT_EQ(p.hit_boxes[0].action, "op:-");
    EXPECT_FLOAT_EQ(p.hit_boxes[0].x, 600 - 246 * 2);
    EXPECT_EQ(p.hit_boxes[1].action, "op:+");
    EXPECT_FLOAT_EQ(p.hit_boxes[1].x, 600 - 42 * 2);
    EXPECT_FLOAT_EQ(p.hit_boxes[1].w, 52);
    EXPECT_FLOAT_EQ(p.hit_boxes[1].h, 48);
    ASSERT_EQ(q[lobby::kFrame].size(), 9u);
    EXPECT_FLOAT_EQ(q[lobby::kFrame].front().x, 600 - 216 * 2);
    EXPECT_EQ(q[lobby::kBtn].size(), 18u);
}

}  // namespace

namespace {

std::vector<std::string> acoes_de(const pintor::UiPainter& p) {
    std::vector<std::string> v;
    for (const auto& b : p.hit_boxes) v.push_back(b.action);
    return v;
}

// Every page's buttons in drawing order with the ids the dispatcher knows; the status line
// only under the two faces of the main menu.
TEST(NativeLobby, PagesRecordTheirActionIds) {
    {
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        SkinQuads q;
        lobby::draw_native_lobby(q, p, 1280, 720, lobby::TitleMenu{"ana"}, "Erro na carga: x");
        EXPECT_EQ(acoes_de(p), (std::vector<std::string>{"online", "treino", "opcoes", "sair_conta"}));
        EXPECT_FLOAT_EQ(p.scale, 1.8f);
        // The window centred: x0 = (1280 - 540) / 2.
        EXPECT_FLOAT_EQ(p.hit_boxes[0].x, 370 + 40 * 1.8f);
        EXPECT_EQ(q[lobby::kWideB].size(), 9u);   // "JOGAR ONLINE" is the wide button
        ASSERT_FALSE(p.rects.empty());
        EXPECT_FLOAT_EQ(p.rects[0].w, 1280);
        pintor::UiPainter sem(teste::fonte(), 1280, 720);
        SkinQuads q2;
        lobby::draw_native_lobby(q2, sem, 1280, 720, lobby::TitleMenu{"ana"}, "");
        EXPECT_LT(sem.glyphs.size(), p.glyphs.size());
    }
    for (const std::string_view codigo : {std::string_view("ABCDE"), std::string_view("ABCDEFGH")}) {
        pintor::UiPainter p(teste::fonte(), 800, 600);
        SkinQuads q;
        lobby::draw_native_lobby(q, p, 800, 600, lobby::LinkCode{codigo}, "");
        const auto a = acoes_de(p);
        ASSERT_EQ(a.size(), 36u);
        EXPECT_EQ(a[0], "kA");
        EXPECT_EQ(a[31], "k9");
        EXPECT_EQ((std::vector<std::string>(a.begin() + 32, a.end())),
                  (std::vector<std::string>{"apagar", "entrar", "treino", "opcoes"}));
        // "ENTRAR" is wide only with all eight characters.
        EXPECT_EQ(q[lobby::kWideB].size(), codigo.size() == 8 ? 9u : 0u);
        // Eight code boxes on the frame skin.
        EXPECT_EQ(q[lobby::kFrame].size(), 8u * 9u);
    }
    for (const bool fps30 : {false, true}) {
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        SkinQuads q;
        lobby::draw_native_lobby(q, p, 1280, 720, lobby::QuickOptions{"arena", 1.25f, true, fps30}, "nao aparece");
        EXPECT_EQ(acoes_de(p), (std::vector<std::string>{"sens-", "sens+", "leve", "leve", "fps30", "fps30", "mapa-",
                                                         "mapa+", "menu"}));
        pintor::UiPainter ref(teste::fonte(), 1280, 720);
        ref.text("30 FPS esquenta menos o aparelho.", 0, 0, 18, {1, 1, 1, 1});
        pintor::UiPainter sem(teste::fonte(), 1280, 720);
        SkinQuads q2;
        lobby::draw_native_lobby(q2, sem, 1280, 720, lobby::QuickOptions{"arena", 1.25f, true, false}, "");
        // The hint (shadow and text) only with fps30; the status never on this page.
        EXPECT_EQ(p.glyphs.size() - sem.glyphs.size(), fps30 ? 2 * ref.glyphs.size() : 0u);
    }
    // A window lower than the title panel: no clamp, it starts above the top edge.
    pintor::UiPainter p(teste::fonte(), 800, 200);
    SkinQuads q;
    lobby::draw_native_lobby(q, p, 800, 200, lobby::TitleMenu{"ana"}, "");
    EXPECT_LT(q[lobby::kWin].front().y, 0);
}

}  // namespace
