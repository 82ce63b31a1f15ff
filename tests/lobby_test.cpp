// The lobby's skinned widgets: nine-slice pieces from the built-in skin sizes, label sizes
// and the click regions the buttons record; the native pages' ids; the create-room form's
// rules; the room list and ready room drawn from server rooms of every shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fonte_teste.hpp"
#include "grafico/pintor.hpp"
#include "lobby/lobby.hpp"
#include "telas_janela_teste.hpp"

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
        // The keypad, then its four buttons and nothing else: an account comes by its code.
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

// ---- The create-room form and the room pages ------------------------------------------------

TEST(CreateRoomForm, StepsAreCyclicAndAModeChangeTakesItsDefaults) {
    using F = lobby::CreateRoomForm;
    struct Caso {
        F antes;
        std::string_view id;
        std::uint32_t mapas;
        bool tratado;
        F depois;
    };
    const auto igual = [](const F& a, const F& b) {
        return std::tie(a.title_choice, a.map_index, a.victory_index, a.time_index, a.mode) ==
               std::tie(b.title_choice, b.map_index, b.victory_index, b.time_index, b.mode);
    };
    const std::vector<Caso> casos{
        {{0, 0, 0, 2, false}, "cr_ti-", 16, true, {4, 0, 0, 2, false}},
        {{4, 0, 0, 2, false}, "cr_ti+", 16, true, {0, 0, 0, 2, false}},
        {{0, 0, 0, 2, false}, "cr_ma-", 16, true, {0, 15, 0, 2, false}},
        {{0, 15, 0, 2, false}, "cr_ma+", 16, true, {0, 0, 0, 2, false}},
        {{0, 0, 0, 2, false}, "cr_ma+", 0, true, {0, 0, 0, 2, false}},       // no maps: stays, no fault
        // Deathmatch at 160 kills and 30 minutes; either mode id switches, with defaults.
        {{0, 3, 5, 6, false}, "cr_mo+", 16, true, {0, 3, 1, 0, true}},
        {{0, 3, 1, 0, true}, "cr_mo-", 16, true, {0, 3, 0, 2, false}},
        {{0, 3, 5, 6, false}, "cr_mo-", 16, true, {0, 3, 1, 0, true}},
        {{0, 0, 3, 0, true}, "cr_vi+", 16, true, {0, 0, 0, 0, true}},        // 9 rounds → 3
        {{0, 0, 0, 0, true}, "cr_te-", 16, true, {0, 0, 0, 2, true}},        // 3 minutes → 7
        {{0, 0, 5, 6, false}, "cr_vi+", 16, true, {0, 0, 0, 6, false}},
        {{0, 0, 5, 6, false}, "cr_te+", 16, true, {0, 0, 5, 0, false}},
        {{1, 2, 3, 4, false}, "cr_ok", 16, false, {1, 2, 3, 4, false}},
        {{1, 2, 3, 4, false}, "cr_x", 16, false, {1, 2, 3, 4, false}},
        {{1, 2, 3, 4, false}, "cr_zz+", 16, false, {1, 2, 3, 4, false}},
        {{1, 2, 3, 4, false}, "cr_ti*", 16, false, {1, 2, 3, 4, false}},
        {{1, 2, 3, 4, false}, "cr_ti++", 16, false, {1, 2, 3, 4, false}},
        {{1, 2, 3, 4, false}, "xx_ti+", 16, false, {1, 2, 3, 4, false}},
    };
    for (const Caso& c : casos) {
        F f = c.antes;
        EXPECT_EQ(f.apply_action(c.id, c.mapas), c.tratado) << c.id;
        EXPECT_TRUE(igual(f, c.depois)) << c.id << " " << f.title_choice << f.map_index << f.victory_index
                                        << f.time_index << f.mode;
    }
    // The values the message carries, and the titles.
    EXPECT_EQ(std::pair(F{0, 0, 5, 6, false}.victory_value(), F{0, 0, 5, 6, false}.time_value()), std::pair(160u, 30u));
    EXPECT_EQ(std::pair(F{0, 0, 1, 0, true}.victory_value(), F{0, 0, 1, 0, true}.time_value()), std::pair(5u, 3u));
    EXPECT_EQ((F{0, 0, 0, 0, true}.mode_code()), "elim");
    const std::array<std::string, 6> titulos{"Sala de ana", "Lista de frag inside", "Pipoco em Dó Maior",
                                             "Entra aqui Noob!", "Land of Dead!!", "Sala de ana"};
    for (std::uint32_t i = 0; i < titulos.size(); ++i) EXPECT_EQ(lobby::room_title(F{i == 5 ? 9 : i}, "ana"), titulos[i]);
}

// The texts a page drew, read back glyph by glyph (spaces draw nothing).
std::string textos(const pintor::UiPainter& p) {
    static const teste::Leitor leitor(teste::fonte());
    return leitor.tudo(p);
}

std::size_t vezes(std::string_view em, std::string_view o_que) {
    std::size_t n = 0;
    for (auto i = em.find(o_que); i != std::string_view::npos; i = em.find(o_que, i + 1)) ++n;
    return n;
}

TEST(NativeRooms, RoomListRowsHiddenRoomsGreyModesAndIds) {
    std::vector<lib::Json> salas;
    salas.push_back(lib::Json{{"id", 1}, {"title", "Fechada"}, {"mode", "dm"}, {"pw", true}});
    salas.push_back(lib::Json{{"id", 2}, {"title", "Aberta"}, {"mode", "dm"}, {"pw", false}, {"state", "Esperando"}});
    salas.push_back(lib::Json{{"id", "abc"}, {"title", 4.25}, {"state", "Jogando"}});   // no mode: played
    salas.push_back(lib::Json{{"id", 4}, {"title", "Sniper"}, {"mode", "sniper"}, {"players", "3/8"}});
    for (int i = 5; i <= 30; ++i) salas.push_back(lib::Json{{"id", i}, {"mode", "dm"}});
    lobby::RoomList pagina{{}, "ana", ""};
    for (const lib::Json& r : salas) pagina.rooms.push_back(&r);

    // 800 x 600: scale 1.5, ⌊(600 − 207) / 30⌋ = 13 rows of the 29 visible rooms.
    pintor::UiPainter p(teste::fonte(), 800, 600);
    SkinQuads q;
    lobby::draw_native_lobby(q, p, 800, 600, pagina, "nao aparece");
    auto ids = acoes_de(p);
    ASSERT_EQ(ids.size(), 13u + 3u);
    EXPECT_EQ((std::vector<std::string>(ids.begin(), ids.begin() + 4)),
              (std::vector<std::string>{"sala2", "salaabc", "x4", "sala5"}));
    EXPECT_EQ(ids[12], "sala14");
    EXPECT_EQ((std::vector<std::string>(ids.end() - 3, ids.end())), (std::vector<std::string>{"criar", "atualizar", "menu"}));
    // The panel is 800 − 16·s wide, the table 20·s inside it: x = 12 + 30.
    const pintor::HitBox& linha = p.hit_boxes[1];
    EXPECT_FLOAT_EQ(linha.x, 42);
    EXPECT_FLOAT_EQ(linha.y, 74 * 1.5f + 30);
    EXPECT_FLOAT_EQ(linha.w, 776 - 60);
    EXPECT_FLOAT_EQ(linha.h, 30);
    const std::string t = textos(p);
    EXPECT_EQ(vezes(t, "Fechada"), 0u) << t;
    EXPECT_EQ(vezes(t, "Aberta"), 2u) << t;            // text and shadow
    EXPECT_EQ(vezes(t, "4.25"), 2u) << t;              // a number's JSON text
    EXPECT_EQ(vezes(t, "Emcinza"), 2u) << t;           // the grey mode's hint
    EXPECT_EQ(vezes(t, ",ana"), 2u) << t;              // "Olá, ana"
    EXPECT_EQ(vezes(t, "naoaparece"), 0u) << t;        // no status on the room pages
    // Green only for "Esperando": its glyphs are drawn in (0.37, 0.88, 0.48).
    EXPECT_TRUE(std::any_of(p.glyphs.begin(), p.glyphs.end(), [](const gfx::GlyphQuad& g) { return g.r == 0.37f; }));

    // A notice takes the hint's place; without the grey room there is no hint either.
    pagina.notice = "Sala cheia";
    pintor::UiPainter com_aviso(teste::fonte(), 800, 600);
    lobby::draw_native_lobby(q, com_aviso, 800, 600, pagina, "");
    EXPECT_EQ(vezes(textos(com_aviso), "Emcinza"), 0u);
    EXPECT_EQ(vezes(textos(com_aviso), "Salacheia"), 2u);
    pagina.notice = "";
    pagina.rooms = {&salas[0], &salas[1]};
    pintor::UiPainter sem_cinza(teste::fonte(), 800, 600);
    lobby::draw_native_lobby(q, sem_cinza, 800, 600, pagina, "");
    EXPECT_EQ(vezes(textos(sem_cinza), "Emcinza"), 0u);
    EXPECT_EQ(acoes_de(sem_cinza).size(), 1u + 3u);

    // Only hidden rooms: the empty-list line, and still one row fits a tiny window.
    pagina.rooms = {&salas[0]};
    pintor::UiPainter vazia(teste::fonte(), 800, 600);
    lobby::draw_native_lobby(q, vazia, 800, 600, pagina, "");
    EXPECT_EQ(vezes(textos(vazia), "Nenhumasalaaberta"), 2u);
    pagina.rooms = {&salas[1], &salas[4]};
    pintor::UiPainter baixa(teste::fonte(), 300, 100);
    lobby::draw_native_lobby(q, baixa, 300, 100, pagina, "");
    EXPECT_EQ(acoes_de(baixa).size(), 1u + 3u);
}

TEST(NativeRooms, ReadyRoomTeamsTitleAndButtons) {
    const lib::Json sala{{"id", 7},
                         {"title", 3.5},
                         {"map", "arena"},
                         {"mode", "dm"},
                         {"kills", 60},
                         {"time", nullptr},
                         {"members",
                          {{{"nick", "Ana"}, {"team", 0}, {"ready", true}},
                           {{"nick", "Bia"}, {"team", 1}, {"ready", "true"}},
                           {{"nick", "Caio"}},
                           {{"nick", "Duda"}, {"team", "1"}},
                           "solto",
                           {{"nick", "Eva"}, {"team", 5}},
                           {{"nick", "Fabi"}, {"team", 1}, {"ready", true}}}}};
    struct Caso {
        bool dono, pronto;
        std::string_view rotulo, id;
    };
    for (const Caso& c : {Caso{true, true, "INICIAR", "iniciar"}, Caso{false, true, "CANCELAR", "pronto"},
                          Caso{false, false, "PRONTO", "pronto"}}) {
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        SkinQuads q;
        lobby::draw_native_lobby(q, p, 1280, 720, lobby::ReadyRoom{"", &sala, c.dono, c.pronto}, "");
        EXPECT_EQ(acoes_de(p), (std::vector<std::string>{std::string(c.id), "sair_sala"})) << c.rotulo;
        const std::string t = textos(p);
        // The label (text and shadow), and for "PRONTO" the two marks of Ana and Fabi.
        EXPECT_EQ(vezes(t, c.rotulo), 2u + (c.rotulo == "PRONTO" ? 4u : 0u)) << t;
        // The window's title: the id and the number's JSON text; the info line without a null time.
        EXPECT_NE(t.find("SALA#73.5"), std::string::npos) << t;
        EXPECT_EQ(vezes(t, "Mapa:arenaModo:dmAbates:60"), 2u) << t;
        EXPECT_EQ(vezes(t, "Tempo"), 0u) << t;
        // Everybody whose team is not the integer 1 (or 5) under RED: Ana, Caio, Duda, the loose
        // entry; BLUE: Bia, Fabi; Eva in neither.
        EXPECT_EQ(vezes(t, "RED(4)"), 2u) << t;
        EXPECT_EQ(vezes(t, "BLUE(2)"), 2u) << t;
        EXPECT_EQ(vezes(t, "Eva"), 0u) << t;
        EXPECT_EQ(q[lobby::kFrame].size(), 2u * 9u);
    }
    // Rows that fit: at 400 pixels high, ⌊(400 − 160) / 20⌋ = 12; at 150, still one; the header
    // counts them all.
    lib::Json cheia = sala;
    cheia["members"] = lib::Json::array();
    for (int i = 0; i < 20; ++i) cheia["members"].push_back(lib::Json{{"nick", fmt::format("J{}", i)}});
    for (const auto& [alto, linhas] : {std::pair{400.0f, 12u}, std::pair{150.0f, 1u}}) {
        pintor::UiPainter p(teste::fonte(), 800, alto);
        SkinQuads q;
        lobby::draw_native_lobby(q, p, 800, alto, lobby::ReadyRoom{"Aviso", &cheia, false, false}, "");
        const std::string t = textos(p);
        EXPECT_EQ(vezes(t, "RED(20)"), 2u) << t;
        EXPECT_EQ(vezes(t, "J0"), 2u) << t;
        EXPECT_EQ(vezes(t, "J11"), linhas == 12 ? 2u : 0u) << t;
        EXPECT_EQ(vezes(t, "J12"), 0u) << t;
        EXPECT_EQ(vezes(t, "J1"), linhas == 12 ? 2u * 3u : 0u) << t;   // J1, J10, J11
        EXPECT_EQ(vezes(t, "Aviso"), 2u) << t;
    }
    // No room object: an empty page that still leaves.
    pintor::UiPainter p(teste::fonte(), 800, 600);
    SkinQuads q;
    lobby::draw_native_lobby(q, p, 800, 600, lobby::ReadyRoom{}, "");
    EXPECT_EQ(acoes_de(p), (std::vector<std::string>{"pronto", "sair_sala"}));
}

TEST(NativeRooms, CreateRoomFormShowsItsChoices) {
    pintor::UiPainter p(teste::fonte(), 800, 600);
    SkinQuads q;
    lobby::draw_native_lobby(q, p, 800, 600, lobby::CreateRoom{{2, 1, 3, 0, true}, "ana", "cidade"}, "x");
    EXPECT_EQ(acoes_de(p), (std::vector<std::string>{"cr_ti-", "cr_ti+", "cr_ma-", "cr_ma+", "cr_mo-", "cr_mo+",
                                                     "cr_vi-", "cr_vi+", "cr_te-", "cr_te+", "cr_ok", "cr_x"}));
    const std::string t = textos(p);
    for (const char* v : {"PipocoemDóMaior", "cidade", "Eliminar", "9Round", "3min", "CONFIRMAR", "CANCELAR"})
        EXPECT_NE(t.find(v), std::string::npos) << v << " in " << t;
    EXPECT_EQ(vezes(t, "x"), 0u);   // no status line on the form
    // Panel 440·s = 660 wide, y0 = (600 − 438) / 2 = 81: CONFIRMAR at y0 + 230·s.
    EXPECT_FLOAT_EQ(p.hit_boxes[10].y, 81 + 230 * 1.5f);
    EXPECT_FLOAT_EQ(p.hit_boxes[10].w, (660 - 44 * 1.5f) / 2);
    EXPECT_EQ(q[lobby::kWideB].size(), 9u);
}

TEST(NativeRooms, PreviewDataHasTheShapeThePagesShow) {
    const lobby::PreviewLobby d = lobby::preview_state();
    ASSERT_EQ(d.rooms.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const lib::Json& r = d.rooms[i];
        std::vector<std::string> chaves;
        for (auto it = r.begin(); it != r.end(); ++it) chaves.push_back(it.key());
        EXPECT_EQ(chaves, (std::vector<std::string>{"id", "title", "map", "mode", "players", "state"}));
        EXPECT_EQ(lib::json_i64(r, "id"), static_cast<std::int64_t>(12 + i));
        EXPECT_EQ(lib::json_str(r, "mode") == "dm", i != 2);
        EXPECT_EQ(lib::json_str(r, "state"), i == 0 || i == 3 ? "Esperando" : "Jogando");
        EXPECT_EQ(lib::json_str(r, "map"), lobby::training_map(static_cast<std::uint32_t>(i)));
    }
    const lib::Json& sala = d.room;
    EXPECT_EQ(lib::json_i64(sala, "id"), 12);
    EXPECT_EQ(lib::json_i64(sala, "kills"), 60);
    EXPECT_EQ(lib::json_i64(sala, "time"), 10);
    EXPECT_EQ(lib::json_str(sala, "host").size(), 1u);
    const lib::Json* m = lib::member(sala, "members");
    ASSERT_TRUE(m && m->is_array() && m->size() == 5u);
    std::vector<std::int64_t> times;
    std::size_t prontos = 0;
    for (const lib::Json& e : *m) {
        times.push_back(lib::json_i64(e, "team", -1));
        prontos += lib::json_bool(e, "ready");
        EXPECT_NE(lib::json_str(e, "nick"), lib::json_str(sala, "host"));
    }
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 1, 0, 1, 0}));
    EXPECT_GT(prontos, 0u);
    EXPECT_LT(prontos, 5u);
}

}  // namespace
