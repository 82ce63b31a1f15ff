// The game's own fixed texts where they are drawn, spelled as the game has always spelled them,
// English words included: the HUD's counters and respawn title, the Esc menu's title, the kill
// cam's banner, the escape mode's panel, the native rooms, the results, the loading screen's
// mode line, the lobby's mode names, and the texts the template screens give their widgets
// (the shop's team filter, the inventory's team characters, the home page). A table: where,
// what is drawn there, and the texts it must hold.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "desenho.hpp"
#include "formatos/imagem.hpp"
#include "espera_teste.hpp"
#include "fonte_teste.hpp"
#include "hud/hud.hpp"
#include "lobby/carga.hpp"
#include "lobby/lobby.hpp"
#include "lobby/results.hpp"
#include "modos/dino.hpp"
#include "modos/espectador.hpp"
#include "pasta_teste.hpp"
#include "placar_teste.hpp"
#include "pool_parado.hpp"
#include "previa_telas.hpp"
#include "relogio_teste.hpp"
#include "sessao/online_modos.hpp"
#include "sessao/partida.hpp"
#include "telas/registro.hpp"
#include "telas/telas.hpp"
#include "texto_teste.hpp"

namespace teste_textos_fixos {

using lib::Json;
using partida::MatchResult;
using partida::ScoreRow;

// What one drawing case needs: a test clock installed process-wide while the object lives, a
// folder, a pool, and a HUD canvas built from the last two. Members are initialised in declaration
// order, so `canvas` has to stay below `pasta` and `parado`, which its initialiser reads.
struct Ambiente {
    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
    teste::Pasta pasta{"textos_fixos"};
    teste::PoolParado parado;
    hud::Canvas canvas = hud::Canvas::create(pasta.p, parado.pool);
    // The body runs after the members are built, so the canvas is created before the test clock is
    // installed.
    Ambiente() { lib::set_relogio(relogio); }
    // Clears the global clock whoever set it, so two of these must not overlap: the first one
    // destroyed would take the clock from the other.
    ~Ambiente() { lib::set_relogio(nullptr); }
};

// Both results cases share this score, map and rows and differ only in mode and tab: tab 0 is
// expected to show the scoreboard's texts, tab 1 the details'. A change to the score or the rows
// can therefore move the expectations of both.
MatchResult resultado(std::string modo, std::uint64_t aba) {
    MatchResult r;
    r.mode = std::move(modo);
    r.map = "arena";
    r.score = {2, 5};
    r.tab = aba;
    r.rows = {teste::linha_placar("a", 0, 4), teste::linha_placar("me", 0, 2, true), teste::linha_placar("b", 1, 1)};
    return r;
}

// `onde` only labels a failure. `textos` is what must be found among the drawn glyphs; anything
// else the screen draws is ignored, so a new text on a screen does not break its case.
struct Caso {
    const char* onde;
    std::function<void(Ambiente&, pintor::UiPainter&)> desenhar;
    std::vector<std::string> textos;
};

TEST(TextosFixos, TheGamesOwnTextsWhereTheyAreDrawn) {
    // One member on each team, so both panel headings count 1. The room case captures this by
    // reference and hands its address to ReadyRoom, so it has to outlive the loop over the cases.
    const Json sala{{"id", 12},
                    {"title", "t"},
                    {"map", "arena"},
                    {"mode", "dm"},
                    {"members", Json::array({Json{{"nick", "ana"}, {"team", 0}}, Json{{"nick", "bia"}, {"team", 1}}})}};
    const std::vector<Caso> casos{
        {"contadores do HUD",
         [](Ambiente& a, pintor::UiPainter& p) {
             hud::HudInfo in;
             // Three different counts, so a counter shown under the wrong label fails: with kills
             // and deaths swapped, "2 Kill" would be drawn instead of "3 Kill".
             in.kills = 3, in.assists = 1, in.deaths = 2;
             hud::draw_hud(a.canvas, p, in);
         },
         {"3 Kill", "1 Assist", "2 Death"}},
        {"tela de renascer",
         [](Ambiente& a, pintor::UiPainter& p) { hud::draw_respawn_screen(a.canvas, p, 0.5f, 3, "Q"); },
         {"R E S P A W N"}},
        {"menu Esc", [](Ambiente& a, pintor::UiPainter& p) { app::draw_esc_menu(a.canvas, p); }, {"Configuração de texto"}},
        {"kill cam", [](Ambiente&, pintor::UiPainter& p) { espectador::draw_killcam_overlay(p, "Bia", 0.5f); },
         {"● REPLAY", "KILL CAM — ", "Bia"}},
        {"fuga, humano",
         [](Ambiente&, pintor::UiPainter& p) {
             online::DinoState d;
             d.dino_team = 0;
             d.round_started = true;
             // The fourth argument is what tells this case from the next: 1 differs from
             // `dino_team` (0) and gives the human panel, while 0 equals it and gives the dinosaur
             // one.
             dino::draw_hud(d, p, 1, 1, false, false);
         },
         {"HUMAN TEAM", "Escape from the dinosaurs!"}},
        {"fuga, dinossauro",
         [](Ambiente&, pintor::UiPainter& p) {
             online::DinoState d;
             d.dino_team = 0;
             d.round_started = true;
             dino::draw_hud(d, p, 1, 0, false, false);
         },
         {"DINO TEAM"}},
        {"sala nativa",
         [&sala](Ambiente&, pintor::UiPainter& p) {
             lobby::SkinQuads q;
             lobby::draw_ready_room(q, p, 1024, 768, lobby::ReadyRoom{"", &sala, false, false});
         },
         {"RED  (1)", "BLUE  (1)", "Mapa: arena    Modo: dm"}},
        {"criar sala, deathmatch",
         [](Ambiente&, pintor::UiPainter& p) {
             lobby::SkinQuads q;
             // The form is left as constructed, so this case also pins its defaults: Deathmatch
             // with a limit of 60 kills.
             lobby::draw_create_room(q, p, 1024, 768, lobby::CreateRoom{lobby::CreateRoomForm{}, "ana", "arena"});
         },
         {"Deathmatch", "60 Kills", "arena"}},
        {"criar sala, eliminar",
         [](Ambiente&, pintor::UiPainter& p) {
             lobby::CreateRoomForm f;
             // One step forward from the default mode must land on Eliminar, and the limit shown
             // goes from "60 Kills" to "5 Round". Reordering the form's modes breaks this case
             // even if no word changes.
             f.apply_action("cr_mo+", 16);
             lobby::SkinQuads q;
             lobby::draw_create_room(q, p, 1024, 768, lobby::CreateRoom{f, "ana", "arena"});
         },
         {"Eliminar", "5 Round"}},
        {"resultados, placar",
         [](Ambiente& a, pintor::UiPainter& p) {
             results::draw_results_screen(p, a.canvas, resultado("bomb", 0), 1280, 720, 60);
         },
         {"Destruição", "Headshot", "VITÓRIA", "AZUL"}},
        {"resultados, detalhes",
         [](Ambiente& a, pintor::UiPainter& p) {
             results::draw_results_screen(p, a.canvas, resultado("kconf", 1), 1280, 720, 60);
         },
         {"Kill Confirmed", "MVP VERMELHO", "MVP AZUL"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.onde);
        // A fresh environment and painter for each case: glyphs left from an earlier screen could
        // otherwise satisfy a later one's texts.
        Ambiente a;
        pintor::UiPainter p(teste::fonte(), 1024, 768);
        c.desenhar(a, p);
        // EXPECT rather than ASSERT, so one run reports every missing text of every case.
        for (const std::string& t : c.textos) EXPECT_TRUE(teste::desenhou(p.glyphs, t)) << t;
    }
}

TEST(TextosFixos, TheModesNamesOfEachScreen) {
    // The four screens may disagree on a mode's name, and each column pins one function's answer:
    // "bomb" is Bomb in the list, Bomba in the lobby and Destruição in the other two. Renaming a
    // mode on one screen means changing that column alone.
    struct Nome {
        const char* modo;
        std::string lista, lobby, carga, resultados;
    };
    // Only the mode is set, so the title is checked against an otherwise default result.
    const auto titulo = [](const char* modo) {
        MatchResult r;
        r.mode = modo;
        return results::title_text(r);
    };
    // The elim and royale rows pin what happens without a proper name: the loading screen gives an
    // empty text, and the results fall back to the mode's own code.
    for (const Nome& n : std::initializer_list<Nome>{{"dm", "Deathmatch", "Deathmatch", "Mata-Mata", "Mata-Mata"},
                                                     {"bomb", "Bomb", "Bomba", "Destruição", "Destruição"},
                                                     {"kconf", "Kill Confirmed", "Kill Confirmed", "Kill Confirmed", "Kill Confirmed"},
                                                     {"elim", "Eliminate", "Eliminar", "", "elim"},
                                                     {"royale", "Battle Royale", "Battle Royale", "", "royale"},
                                                     {"escape", "Escape", "Escape (Dinossauro)", "Fuga", "Fuga"},
                                                     {"zombie", "Infectado", "Infectado", "Infectado", "Infectado"}}) {
        SCOPED_TRACE(n.modo);
        EXPECT_EQ(telas::mode_display_name(n.modo), n.lista);
        EXPECT_EQ(partida::mode_display_name(n.modo), n.lobby);
        EXPECT_EQ(carga::loading_mode_name(n.modo), n.carga);
        EXPECT_EQ(titulo(n.modo), n.resultados);
    }
}

// The text a frame gives a widget, without the style stored beside it. A widget with no override
// yields a marker instead of an empty string, so a failure tells "never set" from "set to
// nothing".
std::string texto(const telas::UiFrame& f, std::string_view chave) {
    const auto it = f.overrides.texts.find(chave);
    return it == f.overrides.texts.end() ? "<nenhum>" : it->second.first;
}

// Looks at plain text items only and compares the whole string: a button's label or a window's
// title with the same words does not count.
bool tem_item(const telas::UiFrame& f, std::string_view t) {
    for (const telas::UiItem& i : f.items)
        if (const auto* x = std::get_if<telas::ItemText>(&i); x && x->text == t) return true;
    return false;
}

TEST(TextosFixos, TheTemplateScreensTexts) {
    // Hides the outer Caso inside this test. In `comando` the screen's name comes first, then,
    // after a colon, the comma-separated steps that bring it to the state wanted.
    struct Caso {
        const char* comando;
        std::vector<std::pair<std::string, std::string>> widgets;   // widget -> its text
        std::vector<std::string> itens;
    };
    const std::vector<Caso> casos{
        {"loja:shopCharaTab", {{"shopCharacterTypeCombo", "Todos"}}, {}},
        {"loja:shopCharaTab,shopCharacterTypeButton", {{"shopCharacterTypeCombo", "RED"}}, {}},
        {"loja:shopCharaTab,shopCharacterTypeButton,shopCharacterTypeButton", {{"shopCharacterTypeCombo", "BLUE"}}, {}},
        {"inventario", {{"ivRedTypeKey", "RED: SWAT Alfa"}, {"ivBlueTypeKey", "BLUE: SWAT Bravo"}}, {}},
        {"home", {}, {"TARVIX", "o KV clássico, direto no navegador"}},
        {"home:tab2",
         {},
         {"Mata-Mata", "RED contra BLUE: vence o time que chegar primeiro ao limite de abates. Morreu, renasce na hora.",
          "Destruição", "RED planta a C4 num dos dois pontos, BLUE defende e desarma. Quem morre espera o próximo round.",
          "Kill Confirmed"}},
        {"hub", {}, {"Gun Game, Kill Confirmed e Dominação"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.comando);
        teste::PreviaTelas p;   // the preview's demo data and the pack's catalogue
        const telas::UiFrame f = p.abrir(c.comando);
        for (const auto& [w, t] : c.widgets) EXPECT_EQ(texto(f, w), t) << w;
        for (const std::string& t : c.itens) EXPECT_TRUE(tem_item(f, t)) << t;
    }
}

// One name for each side everywhere but in the results' sentence: the native room's panels,
// the plain room's lines' source, the demo lobby's room, the shop's filter, the inventory and
// the scoreboard's picture all say RED and BLUE.
TEST(TextosFixos, TheSidesHaveOneNameFromTheRoomToTheBoard) {
    // Written out here, not taken from the game's own table: a table that changed its words
    // would otherwise pass along with them.
    constexpr std::array<std::string_view, 2> kLados{"RED", "BLUE"};
    // The demo lobby's room.
    const auto doc = lib::parse_json(lib::read_file(std::filesystem::path(TARVIX_LOBBY_DIR) / "modos.json").value_or(""));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["lados"], (Json::array({"RED", "BLUE"})));
    // The scoreboard's picture: each side's title is written in white where the name's ink
    // falls (the pack writes it centred over its side's band), and is no other name.
    const auto bytes = lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / "static/game/hud/oficial/fx/score.png");
    // ASSERT here and on the next two results, because the code below dereferences each of them.
    ASSERT_TRUE(bytes);
    const auto img = imagem::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(img) << img.error();
    auto fonte = pacote::desenho::Fonte::abrir();
    ASSERT_TRUE(fonte) << fonte.error();
    // Measures how much of a name's ink is white in the picture: the name is laid out where the
    // side's title should be, and the result is the share of its solid pixels that are light
    // there, from 0 to 1.
    const auto branco = [&](std::string_view nome, int lado) {
        // The centre is 66 for side 0 and 40 + 375 + 26 = 441 for side 1.
        const float cx = 40 + 375.0f * static_cast<float>(lado) + 26;
        const auto m = pacote::desenho::texto_centrado(*fonte, nome, 14, static_cast<int>(img->width),
                                                       static_cast<int>(img->height), cx, 101);
        std::size_t tinta = 0, claros = 0;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                // Thinly covered pixels are the letters' soft edges, blended with the band behind,
                // and would lower the share even for the right name.
                if (m.em(x, y) < 0.9f) continue;
                ++tinta;
                // Four bytes a pixel, rows one after another. The same x and y index the mask and
                // the picture, which is why the mask is made with the picture's width and height.
                const std::uint8_t* px = &img->pixels[(static_cast<std::size_t>(y) * img->width + static_cast<std::size_t>(x)) * 4];
                claros += px[0] > 200 && px[1] > 200 && px[2] > 200;
            }
        // A name that left no ink scores 0, which fails the check for the right name and avoids
        // dividing by zero.
        return tinta ? static_cast<float>(claros) / static_cast<float>(tinta) : 0.0f;
    };
    for (int lado = 0; lado < 2; ++lado) {
        SCOPED_TRACE(lado);
        EXPECT_GT(branco(kLados[static_cast<std::size_t>(lado)], lado), 0.9f);
        // Shows that the measure tells names apart: a picture simply white in that area would pass
        // the line above with any word. The limit is not near 0 because another name's letters
        // partly fall on the white ones.
        EXPECT_LT(branco(lado == 0 ? "VERMELHO" : "AZUL", lado), 0.7f);
    }
    // The native room.
    const Json sala{{"members", Json::array({Json{{"nick", "ana"}, {"team", 0}}, Json{{"nick", "bia"}, {"team", 1}}})}};
    pintor::UiPainter p(teste::fonte(), 1024, 768);
    lobby::SkinQuads q;
    lobby::draw_ready_room(q, p, 1024, 768, lobby::ReadyRoom{"", &sala, false, false});
    // The heading is looked for together with its count, 1 because the room above has one member
    // on each side.
    for (std::string_view nome : kLados) EXPECT_TRUE(teste::desenhou(p.glyphs, std::string(nome) + "  (1)")) << nome;
}

}  // namespace teste_textos_fixos
