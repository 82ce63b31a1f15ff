// The lobby's template screens on contexts of their own: the display tables, the room list,
// the server and channel lists, the home and hub pages, the inventory with its item lists and
// requests, and the screen preview through a manager with every screen registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "espera_teste.hpp"
#include "lobby/carga.hpp"
#include "nucleo/lib.hpp"
#include "sessao/partida.hpp"
#include "telas/home.hpp"
#include "telas/inventario.hpp"
#include "telas/loja.hpp"
#include "telas/registro.hpp"
#include "telas/salas.hpp"
#include "telas/servidores.hpp"
#include "telas/shop_catalog.hpp"
#include "telas/telas.hpp"

namespace {

using telas::UiFrame;
using lib::Json;

// Each entry of overrides.texts is a pair of text and style, and this gives the text. A widget the
// frame never wrote gives "<nada>", which keeps it apart from one written blank: an unused room
// row reads "", while the weapon panel before the catalogue reads "<nada>".
std::string texto(const UiFrame& f, std::string_view w) {
    auto it = f.overrides.texts.find(w);
    return it == f.overrides.texts.end() ? "<nada>" : it->second.first;
}
// The style half of the same pair that texto reads, with the same "<nada>" for a widget the frame
// did not write.
std::string estilo(const UiFrame& f, std::string_view w) {
    auto it = f.overrides.texts.find(w);
    return it == f.overrides.texts.end() ? "<nada>" : it->second.second;
}
// The tests compare flags with 0 and 1, so a missing flag gives -1. An expected 0 therefore means
// the screen turned the widget off itself, not that it forgot the widget.
int bandeira(const UiFrame& f, std::string_view w) {
    auto it = f.overrides.flags.find(w);
    return it == f.overrides.flags.end() ? -1 : it->second;
}
// The texts of the frame's own items, in order.
std::vector<std::string> itens(const UiFrame& f) {
    std::vector<std::string> out;
    // Items of other kinds (clicks, fills) are skipped, so a position in the result is not a
    // position in f.items.
    for (const telas::UiItem& i : f.items)
        if (const auto* t = std::get_if<telas::ItemText>(&i)) out.push_back(t->text);
    return out;
}
// Compares whole strings, not parts: looking for "9" does not match an item that reads "90". A
// test that needs part of a text searches the strings of itens itself.
bool tem_item(const UiFrame& f, std::string_view s) {
    for (const std::string& t : itens(f))
        if (t == s) return true;
    return false;
}
// Two different failures give two different strings: "<sem popup>" when no popup is open, and ""
// when one is open without the lbJoinMessage text.
std::string popup_msg(const telas::ScreenContext& ctx) {
    if (!ctx.popup) return "<sem popup>";
    auto it = ctx.popup->overrides.texts.find(std::string_view("lbJoinMessage"));
    return it == ctx.popup->overrides.texts.end() ? "" : it->second.first;
}

// ---- Display tables --------------------------------------------------------------------------

TEST(TabelasDoLobby, RegiaoModoEMapa) {
    // The rooms cover each form of "reg": the text "asia" (1 and 5), another text (2), no member
    // (3) and a number (4). Whatever is not the text "asia" must land in region 0, so a malformed
    // room stays visible there.
    const std::vector<Json> salas{Json{{"id", 1}, {"reg", "asia"}}, Json{{"id", 2}, {"reg", "am"}}, Json{{"id", 3}},
                                  Json{{"id", 4}, {"reg", 7}}, Json{{"id", 5}, {"reg", "asia"}}};
    // Reduces the filtered rooms to their ids in list order, so the comparisons below also check
    // that filtering keeps the order in which the rooms came.
    const auto ids = [&](std::uint64_t r) {
        std::vector<int> out;
        for (const Json& s : telas::filter_rooms_by_region(salas, r)) out.push_back(s["id"].get<int>());
        return out;
    };
    EXPECT_EQ(ids(1), (std::vector<int>{1, 5}));
    EXPECT_EQ(ids(0), (std::vector<int>{2, 3, 4}));
    // Compares two region numbers above 1 with each other, so what they list is not pinned here,
    // just that they agree.
    EXPECT_EQ(ids(5), ids(2));
    EXPECT_TRUE(telas::filter_rooms_by_region({}, 0).empty());
    EXPECT_EQ(telas::mode_display_name("dm"), "Deathmatch");
    EXPECT_EQ(telas::mode_display_name("zombie"), "Infectado");
    EXPECT_EQ(telas::mode_display_name("elim"), "Eliminate");
    EXPECT_EQ(telas::mode_display_name("kconf"), "Kill Confirmed");
    // The lookup is case-sensitive and a code outside the table comes back unchanged: "dm" becomes
    // "Deathmatch" but "DM" stays "DM". The map names follow the same rule, with "Library" as the
    // known spelling.
    EXPECT_EQ(telas::mode_display_name("DM"), "DM");
    EXPECT_EQ(telas::mode_display_name("watch"), "watch");
    EXPECT_EQ(telas::mode_display_name(""), "");
    EXPECT_EQ(telas::map_display_name("Library"), "Biblioteca");
    EXPECT_EQ(telas::map_display_name("library"), "library");
    EXPECT_EQ(telas::map_display_name(""), "");
    // A null cell is blank and a string is shown without its quotes; the other values here appear
    // as compact JSON, so the array gives "[1,true]".
    EXPECT_EQ(telas::json_cell_text(Json()), "");
    EXPECT_EQ(telas::json_cell_text(Json(3)), "3");
    EXPECT_EQ(telas::json_cell_text(Json("x")), "x");
    EXPECT_EQ(telas::json_cell_text(Json::array({1, true})), "[1,true]");
}

// The demo lobby names every map as the game does, every mode as the game's loading screen
// does (or, where it draws no mode line, as the game's rooms do), and the two sides as the
// game's rooms do (RED and BLUE).
TEST(TabelasDoLobby, TheLobbyAndTheGameNameModesAndMapsAlike) {
    const auto doc = lib::parse_json(lib::read_file(std::filesystem::path(TARVIX_LOBBY_DIR) / "modos.json").value_or(""));
    // An ASSERT, because the next lines dereference doc and would be undefined on a failed parse.
    ASSERT_TRUE(doc);
    const Json& mapas = (*doc)["nomes_dos_mapas"];
    std::size_t modos = 0;
    for (const Json& m : (*doc)["modos"]) {
        // The loading screen's name; for a mode it has no line for, the native rooms' name.
        const std::string codigo = m["mode"];
        const std::string_view carga = carga::loading_mode_name(codigo);
        EXPECT_EQ(m["nome"], carga.empty() ? partida::mode_display_name(codigo) : std::string(carga)) << codigo;
        for (const Json& mapa : m["mapas"]) {
            // Checked with contains first because mapas is a const Json: its operator[] on a
            // missing key is undefined behaviour and does not give a null value.
            ASSERT_TRUE(mapas.contains(mapa.get<std::string>())) << mapa;
            EXPECT_EQ(mapas[mapa.get<std::string>()], telas::map_display_name(mapa.get<std::string>())) << mapa;
        }
        ++modos;
    }
    // Counting the passes keeps the loop honest: an empty "modos" list would otherwise run no
    // comparison and still pass.
    EXPECT_EQ(modos, 8u);
    for (const auto& [codigo, nome] : (*doc)["outros_modos"].items()) EXPECT_EQ(nome, partida::mode_display_name(codigo));
    // Walks the table itself after the walk over the modes, so a map that no mode lists has its
    // name checked too.
    for (const auto& [codigo, nome] : mapas.items()) EXPECT_EQ(nome, telas::map_display_name(codigo)) << codigo;
    EXPECT_EQ((*doc)["lados"], (Json::array({"RED", "BLUE"})));
    // The names the game shows for the codes of its nine modes are its own words, not the codes.
    for (std::string_view codigo : {"dm", "elim", "bomb", "dom", "kconf", "gungame", "zombie", "escape", "royale"})
        EXPECT_NE(partida::mode_display_name(codigo), codigo);
}

// ---- Room list ---------------------------------------------------------------------------------

Json sala(Json id, std::string_view estado = "Esperando", std::string_view reg = "am") {
    // The id is a Json rather than an int so that a test can make a room with a number, a text or
    // a null id. The defaults describe a waiting room that region 0 lists.
    return Json{{"id", std::move(id)}, {"reg", reg}, {"mode", "dm"}, {"map", "Library"}, {"title", "t"},
                {"state", estado}, {"players", "3/16"}};
}

// Runs the room list screen without a manager. Nothing consumes the context, so requests stay in
// ctx.outgoing, commands in ctx.outbox and screen changes in ctx.navigation until the test reads
// or clears them.
struct Salas {
    telas::ScreenContext ctx;
    telas::RoomListScreen s;
    // Delivers a "rooms" message as the server would. With nullopt the "online" member is left out
    // altogether, which the screen treats differently from an empty array.
    void chegar(Json lista, std::optional<Json> online = std::nullopt) {
        Json m{{"t", "rooms"}, {"list", std::move(lista)}};
        if (online) m["online"] = *online;
        s.on_server_message(ctx, m);
    }
    // Draws into a new frame, so no override from an earlier draw can satisfy a check. Drawing
    // also changes the screen: it brings room_scroll back into range, so a test must draw before
    // it reads the corrected value.
    UiFrame desenhar() {
        UiFrame f;
        s.draw(ctx, f);
        return f;
    }
};

TEST(ListaDeSalas, ListaVaziaEntrarEInicioRapido) {
    Salas t;
    t.s.on_enter(t.ctx);
    ASSERT_EQ(t.ctx.outgoing.size(), 1u);
    // Entering the screen asks for the list at once; this one request is the baseline for the
    // count at the end of the test.
    EXPECT_EQ(t.ctx.outgoing[0], (Json{{"t", "rooms"}}));
    const UiFrame f = t.desenhar();
    EXPECT_EQ(f.layouts, (std::vector<std::string>{"ready_root", "ready_phaselobby"}));
    // A row without a room has its text written blank, its ping turned off and no click area, so
    // nothing of an earlier list can remain on it.
    EXPECT_EQ(texto(f, "lbSlotIdx1"), "");
    EXPECT_EQ(bandeira(f, "lbInfoWin"), 0);
    EXPECT_EQ(bandeira(f, "lbPing1"), 0);
    EXPECT_FALSE(f.overrides.clickable.contains("lbSlot1"));
    EXPECT_TRUE(tem_item(f, "MONTAR PERSONAGEM"));
    // The captions as the lobby has always spelled them, English words included.
    for (const auto& [chave, esperado] : std::vector<std::pair<std::string, std::string>>{
             {"lbRoomServerInfo", "001 Open Server"},
             {"lbIdxCaption", "No."},
             {"lbRefreshCaption", "Refresh"},
             {"lbPersonCaption", "Player"},
             {"lbStateCaption", "Status"},
             {"lbChatTab3\x01lbl", "Whisper"}})
        EXPECT_EQ(texto(f, chave), esperado) << chave;
    // Entering with no row selected gives a toast and sends no join.
    t.s.on_action(t.ctx, "lbEnter");
    ASSERT_TRUE(t.ctx.toast);
    EXPECT_EQ(t.ctx.toast->first, "Escolha uma sala");
    // With no room to join, quick start turns into a request to create one. That goes through the
    // outbox, since opening the form is not a message to the server.
    t.s.on_action(t.ctx, "lbQuickStart");
    EXPECT_EQ(t.ctx.outbox, (std::vector<telas::Outbox>{telas::Outbox::Criar}));
    // Row 1 of an empty list, and the row before the first (a row 0 at the top), change nothing.
    t.s.on_action(t.ctx, "lbSlot1");
    t.s.on_action(t.ctx, "lbSlot0");
    EXPECT_EQ(t.s.selected, -1);
    // Still the single request made on entering: neither the refused entry, the quick start nor
    // the clicks on empty rows sent anything.
    EXPECT_EQ(t.ctx.outgoing.size(), 1u);
}

TEST(ListaDeSalas, SelecionarEntrarComOIdRecebido) {
    Salas t;
    // The four ids are a number, a text, a null and a missing one; the joins below must send back
    // what was received without converting it.
    t.chegar(Json::array({sala(1), sala("x-7"), sala(Json()), Json{{"title", "sem id"}}}));
    // The row number accepts a leading plus, so this is row 2, index 1. The first click on a row
    // selects it and sends nothing; a second click on the selected row joins.
    t.s.on_action(t.ctx, "lbSlot+2");
    EXPECT_EQ(t.s.selected, 1);
    UiFrame f = t.desenhar();
    EXPECT_TRUE(f.overrides.highlighted.contains("lbSlot2"));
    EXPECT_EQ(bandeira(f, "lbInfoWin"), 1);
    EXPECT_TRUE(t.ctx.outgoing.empty());
    t.s.on_action(t.ctx, "lbSlot2");
    ASSERT_EQ(t.ctx.outgoing.size(), 1u);
    // Compared as dumped text rather than as values, which also fixes the order of the members and
    // shows that the id stays a JSON string.
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing[0]), R"({"t":"join","id":"x-7"})");
    // Row 4 has no "id" member. It can still be selected, and the join carries an explicit null
    // instead of leaving the member out.
    t.s.on_action(t.ctx, "lbSlot4");
    t.s.on_action(t.ctx, "lbEnter");
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing.back()), R"({"t":"join","id":null})");
    // The number cell: zeros for no id, padded to three, longer ids whole.
    t.chegar(Json::array({sala(12), sala(1234), Json::object()}));
    // The third room of this list is an empty object, so row 3 shows the default of each cell:
    // "000", "Deathmatch", "Espera" and a player count with nothing before "/16".
    f = t.desenhar();
    EXPECT_EQ(texto(f, "lbSlotIdx1"), "012");
    EXPECT_EQ(texto(f, "lbSlotIdx2"), "1234");
    EXPECT_EQ(texto(f, "lbSlotIdx3"), "000");
    EXPECT_EQ(texto(f, "lbSlotMode3"), "Deathmatch");
    EXPECT_EQ(texto(f, "lbSlotState3"), "Espera");
    EXPECT_EQ(texto(f, "lbSlotPerson3"), "/16");
    // The selection (row 4) left the shorter list.
    EXPECT_EQ(t.s.selected, -1);
}

TEST(ListaDeSalas, RolagemCelulasEJanelaDeInformacoes) {
    Salas t;
    // Rooms 1 to 25 belong to region 0 and the 26th to the other region, so the scroll range must
    // come from the 25 filtered rooms and not from the 26 received.
    Json lista = Json::array();
    for (int i = 0; i < 25; ++i) lista.push_back(sala(i + 1, i % 2 ? "Jogando" : "Esperando"));
    lista.push_back(sala(99, "Esperando", "asia"));
    t.chegar(lista);
    t.s.room_scroll = 30;
    UiFrame f = t.desenhar();
    // Ten rows are shown, so the last start is 25 - 10 = 15 and the requested 30 is cut to it. Row
    // 1 is then index 15, room 16, and row 10 is room 25.
    EXPECT_EQ(t.s.room_scroll, 15u);
    EXPECT_FLOAT_EQ(f.overrides.scroll_fractions.find(std::string_view("lbList"))->second, 1.0f);
    EXPECT_EQ(texto(f, "lbSlotIdx1"), "016");
    EXPECT_EQ(texto(f, "lbSlotState1"), "Jogando");
    // The last word of the style is the colour: "r" for a room being played, "g" for one waiting.
    // Row 1 is index 15, an odd one and so "Jogando"; row 2 is index 16 and waits.
    EXPECT_EQ(estilo(f, "lbSlotState1"), "c sm r");
    EXPECT_EQ(estilo(f, "lbSlotState2"), "c sm g");
    EXPECT_EQ(texto(f, "lbSlotIdx10"), "025");
    EXPECT_EQ(texto(f, "lbSlotMap1"), "Biblioteca");
    // Scroll-bar parts and the wheel.
    t.s.room_scroll = 0;
    // This part of the scroll bar moves four rows at once, from 0 to 4.
    t.s.on_action(t.ctx, "lbList#1");
    EXPECT_EQ(t.s.room_scroll, 4u);
    t.s.on_action(t.ctx, "lbList#3");
    t.s.on_action(t.ctx, "lbList#2");
    t.s.on_action(t.ctx, "lbList#33");
    // The three clicks together move one row back, from 4 to 3. Since "#33" is among them, the
    // part number must be compared whole and not by its first digit.
    EXPECT_EQ(t.s.room_scroll, 3u);
    t.s.on_action(t.ctx, "lbUserListScroll#3");
    // The player list keeps its own offset: its scroll bar leaves room_scroll alone, and a step
    // back at the top stays at 0 instead of wrapping the unsigned value.
    EXPECT_EQ(t.s.user_scroll, 0u);
    t.s.user_scroll = 2;
    // The wheel action carries the frame's name and a signed number of rows. 2 - 3 stops at 0.
    t.s.on_action(t.ctx, "scroll:lbUserListFrame:-3");
    EXPECT_EQ(t.s.user_scroll, 0u);
    // An amount that is not a number is ignored, and the offset stays at 3.
    t.s.on_action(t.ctx, "scroll:lbListFrame:x");
    EXPECT_EQ(t.s.room_scroll, 3u);
    t.s.on_action(t.ctx, "scroll:lbListFrame:+2");
    EXPECT_EQ(t.s.room_scroll, 5u);
    // The information window of row 1 (index 5): victory texts per mode and kills.
    t.s.on_action(t.ctx, "lbSlot1");
    struct Caso {
        Json sala;
        std::string vitoria;
    };
    // The text depends on the mode and on the value of "kills". Deathmatch has a special form for
    // 60 but not for 59; a "kills" of 1.5 is not usable and falls back to 100 with no mode given;
    // "gungame" and "escape" show a fixed text and need no number.
    const std::vector<Caso> casos{{Json{{"mode", "dm"}, {"kills", 60}}, "60kills"},
                                  {Json{{"mode", "dm"}, {"kills", 59}}, "59 Kills"},
                                  {Json{{"kills", 1.5}}, "100 Kills"},
                                  {Json{{"mode", "dom"}, {"kills", 200}}, "200 Pontos"},
                                  {Json{{"mode", "bomb"}, {"kills", 5}}, "5 Round"},
                                  {Json{{"mode", "gungame"}}, "Faca no nível 16"},
                                  {Json{{"mode", "escape"}}, "Troca de Posição"},
                                  {Json{{"mode", "kconf"}, {"kills", 50}}, "50 Confirmadas"}};
    for (const Caso& c : casos) {
        Json l = Json::array();
        // Five filler rooms put the case at index 5. Its own fields replace the whole entry, so
        // members such as "state" and "id" are really absent from it.
        for (int i = 0; i < 6; ++i) l.push_back(sala(i));
        Json s = c.sala;
        s["time"] = 10;
        s["hostNick"] = "Dono";
        s["players"] = 5;
        s["map"] = "Lighthouse";
        l[5] = s;
        t.chegar(l);
        // Six rooms fit in the ten rows, so drawing brings this offset back to 0 and the room at
        // index 5 appears in row 6. That is why the cells checked after the loop end in 6.
        t.s.room_scroll = 5;
        t.s.selected = 5;
        f = t.desenhar();
        EXPECT_EQ(texto(f, "lbTypeValue"), c.vitoria) << lib::json_dump(c.sala);
        EXPECT_EQ(texto(f, "lbJoinLimitValue"), "10 min");
        EXPECT_EQ(texto(f, "lbHostValue"), "Dono");
        // With no "state" the information window stays blank, unlike the row's own cell, which
        // falls back to "Espera".
        EXPECT_EQ(texto(f, "lbStateValue"), "");
    }
    // "players" came as the number 5 and not as a text such as "3/16", so the cell adds the limit
    // itself.
    EXPECT_EQ(texto(f, "lbSlotPerson6"), "5/16");
    EXPECT_EQ(estilo(f, "lbSlotMap6"), "c y");   // an event map
}

TEST(ListaDeSalas, JogadoresInicioRapidoERegiao) {
    Salas t;
    t.ctx.nickname = "ana";
    // The entries are a player with a rank, the user with none, a bare string in place of an
    // object, and a player with a negative rank.
    Json online = Json::array({Json{{"nick", "bia"}, {"rank", 3}}, Json{{"nick", "ana"}}, "solto", Json{{"nick", "c"}, {"rank", -2}}});
    t.chegar(Json::array({sala(1, "Jogando"), sala(2), sala(3), sala(4, "Esperando", "asia")}), online);
    UiFrame f = t.desenhar();
    EXPECT_EQ(texto(f, "lbUserListSlotNick1"), "bia");
    // The second entry matches ctx.nickname, and the user's own name is drawn in a colour of its
    // own.
    EXPECT_EQ(estilo(f, "lbUserListSlotNick2"), "y");
    EXPECT_EQ(texto(f, "lbUserListSlotNick3"), "solto");
    EXPECT_EQ(f.overrides.images.find(std::string_view("lbUserListSlotRank1"))->second, "/rml/patentes_nativas/3.png");
    // A bare string becomes a player with that nick, and having no rank it gets the image of rank
    // 0.
    EXPECT_EQ(f.overrides.images.find(std::string_view("lbUserListSlotRank3"))->second, "/rml/patentes_nativas/0.png");
    EXPECT_FALSE(f.overrides.images.contains(std::string_view("lbUserListSlotRank4")));
    // A negative rank names no image, but the widget stays on because the row has a player. Row 5
    // has none, so there the flag is 0.
    EXPECT_EQ(bandeira(f, "lbUserListSlotRank4"), 1);
    EXPECT_EQ(bandeira(f, "lbUserListSlotRank5"), 0);
    // A list without "online" keeps the players; an empty one empties them.
    t.chegar(Json::array({sala(1, "Jogando"), sala(2), sala(3)}));
    EXPECT_EQ(t.s.player_list.size(), 4u);
    t.s.on_action(t.ctx, "lbQuickStart");
    // Room 1 is being played, so quick start takes the first waiting one, room 2.
    EXPECT_EQ(t.ctx.outgoing.back()["id"], 2);
    t.chegar(Json::array({sala(1, "Jogando"), sala(7, "Jogando")}), Json::array());
    EXPECT_TRUE(t.s.player_list.empty());
    t.s.on_action(t.ctx, "lbQuickStart");
    // When every room is being played, quick start falls back to the first of the list instead of
    // offering to create one.
    EXPECT_EQ(t.ctx.outgoing.back()["id"], 1);
    // The second server shows its own rooms only.
    t.chegar(Json::array({sala(1), sala(4, "Esperando", "asia")}));
    // The region is applied when drawing, not when the list arrives: the same list now shows room
    // 4 in row 1 and leaves row 2 blank.
    t.ctx.region = 1;
    f = t.desenhar();
    EXPECT_EQ(texto(f, "lbSlotIdx1"), "004");
    EXPECT_EQ(texto(f, "lbSlotIdx2"), "");
    // The other buttons.
    t.s.on_action(t.ctx, "lbRefresh");
    EXPECT_EQ(t.ctx.outgoing.back(), (Json{{"t", "rooms"}}));
    EXPECT_EQ(t.ctx.toast->first, "Lista atualizada");
    t.s.on_action(t.ctx, "lbServer");
    // Going back is a flag in the context and not an entry in navigation, so the screen does not
    // name where it leads.
    EXPECT_TRUE(t.ctx.back);
    t.s.on_action(t.ctx, "montar");
    EXPECT_EQ(t.ctx.navigation, (std::vector<telas::ScreenId>{5}));
    t.s.on_action(t.ctx, "lbCreate");
    EXPECT_EQ(t.ctx.outbox.back(), telas::Outbox::Criar);
}

// ---- Server and channel lists -------------------------------------------------------------------

TEST(Servidores, ContagensRotulosEMedidores) {
    // The first server's count is worked out: the total minus "asia", 120 - 30 = 90. The 5 of "cf"
    // are not subtracted. The other two servers read their own member.
    const Json st{{"online", 120}, {"asia", 30}, {"cf", 5}};
    EXPECT_EQ(telas::servidores::server_count(st, 0), 90);
    EXPECT_EQ(telas::servidores::server_count(st, 1), 30);
    EXPECT_EQ(telas::servidores::server_count(st, 2), 5);
    // The two numbers need not agree with each other: 150 - 200 gives 0 and not a negative count.
    EXPECT_EQ(telas::servidores::server_count(Json{{"online", 150}, {"asia", 200}}, 0), 0);
    EXPECT_EQ(telas::servidores::server_count(Json{{"online", INT64_MIN}, {"asia", -5}}, 0), 0);
    // Subtracting -5 from the largest 64-bit value would overflow, which is undefined for signed
    // integers; the result must stop at INT64_MAX.
    EXPECT_EQ(telas::servidores::server_count(Json{{"online", INT64_MAX}, {"asia", -5}}, 0), INT64_MAX);
    // A null status means that the count is not known and gives no value, so the label shows the
    // name alone. A status of another type without the member counts as 0.
    EXPECT_EQ(telas::servidores::server_count(Json(), 0), std::nullopt);
    EXPECT_EQ(telas::servidores::server_count(Json::array(), 1), 0);
    EXPECT_EQ(telas::servidores::server_label(st, 0), "Brasil  \u00b7  90 online");
    EXPECT_EQ(telas::servidores::server_label(Json(), 1), "Indonésia");

    telas::ScreenContext ctx;
    ctx.status = st;
    telas::ServerListScreen lista;
    UiFrame f;
    lista.draw(ctx, f);
    EXPECT_EQ(f.menu_bar_mode, 1);
    const auto medida = f.overrides.levels.find(std::string_view("ssServerSlotUserGage1"))->second;
    // The first number of the level is 1 when the count is known and 0 when it is not, as the draw
    // with a null status shows below.
    EXPECT_EQ(medida.first, 1);
    EXPECT_FLOAT_EQ(medida.second, 0.3f);
    // Row 4 has no server: its gauge gets the shape index -1 and the row is not clickable.
    EXPECT_EQ(f.overrides.shape_index.find(std::string_view("ssServerSlotUserGage4"))->second, -1);
    EXPECT_TRUE(f.overrides.clickable.contains("ssServerSlot3"));
    EXPECT_FALSE(f.overrides.clickable.contains("ssServerSlot4"));
    ctx.status = Json();
    f = {};
    lista.draw(ctx, f);
    EXPECT_EQ(texto(f, "ssServerSlotText1"), "Brasil");
    EXPECT_EQ(f.overrides.levels.find(std::string_view("ssServerSlotUserGage1"))->second.first, 0);
}

TEST(Servidores, EscolhaCanalECla) {
    telas::ScreenContext ctx;
    telas::ServerListScreen lista;
    telas::ChannelListScreen canais;
    // The clan server without a clan: a popup, nothing else.
    for (telas::Screen* s : std::initializer_list<telas::Screen*>{&lista, &canais}) {
        // Both screens apply the clan rule on their own, each under its own slot prefix, so the
        // loop puts the same click to each.
        s->on_action(ctx, s == &lista ? "ssServerSlot3" : "ssSlot3");
        EXPECT_NE(popup_msg(ctx).find("só membros de clã"), std::string::npos);
        // An empty tag and a hidden cancel button make this a plain notice: there is no answer for
        // the screen to act on.
        EXPECT_TRUE(ctx.popup->tag.empty());
        EXPECT_EQ(ctx.popup->overrides.flags.find(std::string_view("lbJoinCancel"))->second, 0);
        EXPECT_EQ(ctx.region, 0u);
        EXPECT_TRUE(ctx.navigation.empty());
        EXPECT_TRUE(ctx.outgoing.empty());
        // Without this the second screen's checks could pass on the popup left by the first.
        ctx.popup.reset();
    }
    lista.on_action(ctx, "ssServerSlot7");
    canais.on_action(ctx, "ssSlot0");
    // The text after the prefix must be a whole number in the table's range. A 7, a 0 and "2x" are
    // ignored, with no popup and no screen change.
    canais.on_action(ctx, "ssSlot2x");
    EXPECT_TRUE(ctx.navigation.empty());
    lista.on_action(ctx, "ssServerSlot+2");
    // Slot numbers start at 1 and regions at 0, so slot 2 is region 1. Channels keep the slot
    // number as it is: further down, slot 2 gives channel 2.
    EXPECT_EQ(ctx.region, 1u);
    EXPECT_EQ(ctx.navigation, (std::vector<telas::ScreenId>{3}));
    ctx.navigation.clear();
    canais.on_enter(ctx);
    canais.on_action(ctx, "ssEnter");
    EXPECT_EQ(ctx.toast->first, "Escolha um canal");
    canais.on_action(ctx, "ssSlot2");
    EXPECT_EQ(ctx.channel, 2u);
    // An ordinary channel leaves the region chosen on the server list as it was; the clan slot is
    // the one that changes it here.
    EXPECT_EQ(ctx.region, 1u);
    EXPECT_EQ(ctx.navigation, (std::vector<telas::ScreenId>{4}));
    // Choosing a channel asks for the rooms along with the screen change. The single entry also
    // shows that neither the server choice nor the refused clicks sent a message.
    EXPECT_EQ(ctx.outgoing, (std::vector<Json>{Json{{"t", "rooms"}}}));
    ctx.navigation.clear();
    // Once a channel is chosen, the enter button repeats that choice instead of giving the toast
    // seen above.
    canais.on_action(ctx, "ssEnter");
    EXPECT_EQ(ctx.navigation, (std::vector<telas::ScreenId>{4}));
    canais.on_action(ctx, "ssGotoServerList");
    EXPECT_TRUE(ctx.back);
    // A clan member passes, even with an empty clan.
    ctx.account = Json{{"clan", ""}};
    ctx.navigation.clear();
    canais.on_action(ctx, "ssSlot3");
    EXPECT_EQ(ctx.region, 2u);
    UiFrame f;
    canais.draw(ctx, f);
    EXPECT_EQ(texto(f, "ssSlotNumber3"), "003");
    EXPECT_EQ(bandeira(f, "ServerLabel2"), 0);
    for (const auto& [chave, esperado] : std::vector<std::pair<std::string, std::string>>{
             {"ServerLabelKey1", "Open Server"},
             {"ssGotoServerList/ssPrevCaption", "Server List"},
             {"ssPrev/ssPrevCaption", ""},
             {"ssRefreshCaption", "Refresh"},
             {"ssEnterCaption", "Conectar"},
             {"ssNextCaption", "próxima página"}})
        EXPECT_EQ(texto(f, chave), esperado) << chave;
}

// ---- Home and hub -----------------------------------------------------------------------------------

TEST(Home, StatusRankingEventoEAbas) {
    telas::ScreenContext ctx;
    ctx.nickname = "ana";
    telas::HomeScreen home;
    UiFrame f;
    home.draw(ctx, f);
    EXPECT_EQ(f.menu_bar_mode, 2);
    EXPECT_TRUE(tem_item(f, "Logado como ana"));
    const auto antes = itens(f);
    // With no status yet, each of the five counts is drawn as a dash.
    EXPECT_EQ(std::count(antes.begin(), antes.end(), std::string("\u2014")), 5);
    EXPECT_TRUE(tem_item(f, "JOGAR"));
    home.on_action(ctx, "tab1");
    f = {};
    home.draw(ctx, f);
    EXPECT_TRUE(tem_item(f, "Ninguém pontuou ainda. Seja o primeiro!"));

    // Twenty entries, more than the page shows. The first three are then damaged: no "exp", a text
    // in "exp" and a number in "nick".
    Json top = Json::array();
    for (int i = 0; i < 20; ++i) top.push_back(Json{{"nick", fmt::format("p{}", i)}, {"exp", 100 - i}, {"kills", i}});
    top[0].erase("exp");
    top[1]["exp"] = "muito";
    top[2]["nick"] = 7;
    // The counts mix forms on purpose: a fraction, a negative number, a text, a whole float and an
    // integer. "event" is an object without a title.
    ctx.status = Json{{"online", 3.5}, {"pc", -4}, {"mobile", "9"}, {"rooms", 142.0}, {"playing", 9}, {"top", top},
                      {"event", Json::object()}};
    ctx.account = Json{{"name", "Ana B"}};
    f = {};
    home.draw(ctx, f);
    const auto t = itens(f);
    EXPECT_TRUE(tem_item(f, "12"));
    // The list stops after twelve places. The number 13 could come from a thirteenth place or from
    // the kills of entry p13, and neither may be drawn.
    EXPECT_FALSE(tem_item(f, "13"));
    // A damaged score is shown as JSON text and the row is kept: a missing one reads null and a
    // text keeps its quotes.
    EXPECT_TRUE(tem_item(f, "null"));
    EXPECT_TRUE(tem_item(f, "\"muito\""));
    EXPECT_TRUE(tem_item(f, "-4"));
    // The account's name takes precedence over ctx.nickname, which was enough while there was no
    // account.
    EXPECT_TRUE(tem_item(f, "Logado como Ana B"));
    EXPECT_EQ(std::count(t.begin(), t.end(), std::string("\u2014")), 3);
    home.on_action(ctx, "tab0");
    f = {};
    home.draw(ctx, f);
    // An event object without a title still raises the banner, with a default title. An event that
    // is not an object, as below, raises none.
    EXPECT_TRUE(tem_item(f, "\u2605 EVENTO ATIVO \u2014 Evento ativo \u2605"));
    ctx.status["event"] = "texto";
    f = {};
    home.draw(ctx, f);
    for (const std::string& s : itens(f)) EXPECT_EQ(s.find("EVENTO ATIVO"), std::string::npos);
    // Tab numbers.
    for (const auto& [id, aba] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"tab", 0}, {"tab-1", 0}, {"tabx", 0}, {"tab+1", 1}, {"tab7", 7}, {"tab99999999999999999999", 0}}) {
        home.on_action(ctx, id);
        // Text that is no number, a negative one or one too large for 64 bits gives tab 0. A 7 is
        // kept although no such tab is drawn, so drawing has to cope with a tab outside its table.
        EXPECT_EQ(home.tab, aba) << id;
    }
    home.on_action(ctx, "sair");
    home.on_action(ctx, "jogar");
    home.on_action(ctx, "eventos");
    EXPECT_EQ(ctx.outbox, (std::vector<telas::Outbox>{telas::Outbox::Menu}));
    // Leaving goes to the outbox while the other two buttons change screen: 2 is the server list
    // and 1 the hub.
    EXPECT_EQ(ctx.navigation, (std::vector<telas::ScreenId>{2, 1}));
}

TEST(Hub, CartoesBotoesEAbaForaDaTabela) {
    telas::ScreenContext ctx;
    telas::HubScreen hub;
    hub.on_action(ctx, "tab1");
    UiFrame f;
    hub.draw(ctx, f);
    std::vector<std::string> cliques;
    for (const telas::UiItem& i : f.items)
        if (const auto* c = std::get_if<telas::ItemClick>(&i)) cliques.push_back(c->id);
    // The order is the drawing order: the tabs, the cards of the open tab, then the close button.
    // A card's id joins the tab and the card's index, so "abrir12" is card 2 of tab 1.
    EXPECT_EQ(cliques, (std::vector<std::string>{"tab0", "tab1", "abrir10", "abrir11", "abrir12", "fechar"}));
    EXPECT_TRUE(tem_item(f, "\u2605 SEJA VIP"));
    // Cards are matched by prefix, so even a bare "abrir" gives the toast. Closing is matched by
    // the whole id, so "fecharx" does nothing.
    hub.on_action(ctx, "abrir");
    EXPECT_EQ(ctx.toast->first, "Em breve no Tarvix nativo");
    hub.on_action(ctx, "fecharx");
    EXPECT_FALSE(ctx.back);
    hub.on_action(ctx, "fechar");
    EXPECT_TRUE(ctx.back);
    // A tab past the table draws the last record, and no tab lit.
    hub.on_action(ctx, "tab9");
    f = {};
    hub.draw(ctx, f);
    EXPECT_TRUE(tem_item(f, "LOJA PREMIUM"));
    // A lit tab is recognised by the red and green of its fill; no fill may have that colour when
    // the open tab is not in the table.
    int acesas = 0;
    for (const telas::UiItem& i : f.items)
        if (const auto* r = std::get_if<telas::ItemFill>(&i); r && r->colour[0] == 0.29f && r->colour[1] == 0.43f) ++acesas;
    EXPECT_EQ(acesas, 0);
}

// ---- Inventory -------------------------------------------------------------------------------------

constexpr std::string_view kArmas = R"({"weapons":[
  {"item":103004,"name":"K-2","type":1,"className":"AssaultRifle","damage":40,"delay":0.1,"mag":30,"max":120},
  {"item":103010,"name":"SMG","type":1,"className":"smg"},
  {"item":202003,"name":"K-5","type":2,"className":"HandGun"},
  {"item":301001,"name":"M-7","type":3,"className":"Knife"},
  {"item":407001,"name":"K-400","type":4,"className":"Throw"}
]})";
// Characters carry a team, 0 or 1, while parts are keyed by id and carry a category. Their ids
// follow no category order, so the list test can tell sorting by id from sorting by category.
constexpr std::string_view kPersonagens = R"({"charas":[
  {"id":601001,"team":0,"name":"Alfa"},{"id":602002,"team":1,"name":"Bravo"}],
 "parts":{"5":{"name":"Capuz","cat":"Head"},"9":{"name":"Cinto","cat":"Belt"},"20002":{"name":"Boina","cat":"Beret"},
          "30001":{"name":"Ghillie","cat":"Skin"}}})";
// "777" has the slot "Tail", which belongs to no list of the inventory, and "103004" has neither
// slot nor name here, so its details must come from the weapons document.
constexpr std::string_view kBens = R"({"goods":{"103004":[[11,7,100,0,0]],"1600006":[[12,7,10,0,0]],"3400001":[[13,0,80,0,0]],
  "1600011":[[14,7,10,0,0]],"777":[[15,7,10,0,0]]},
 "slot":{"1600006":"item","3400001":"namecard","1600011":"item","777":"Tail"},
 "name":{"1600006":"Bonus","3400001":"Cartao","1600011":"Raro","777":"Cauda"}})";

// An inventory screen with a small catalogue and an account that mixes owned, expired, stored and
// equipped items. As in the room list tests, requests pile up in ctx.outgoing for the test to
// read.
struct Inventario {
    telas::ScreenContext ctx;
    telas::InventoryScreen s;
    Inventario() {
        ctx.catalogue = telas::shop_catalog::build_from_documents(kBens, kArmas, kPersonagens);
        // A fixed clock keeps the tests independent of the day they run. Item 103004 is owned
        // until 1'700'000'000, which is before it, so that rental has expired.
        ctx.now = 1'800'000'000;
        // Keys may be codes or digits: "k5" stands for 202003 and "m7" for 301001, as the lists
        // below show. The equipped members likewise mix texts, a number and a float to exercise
        // the reading of each.
        ctx.account = Json{{"owned", Json{{"m4a1", 0}, {"103004", 1'700'000'000}, {"103010", 0}, {"k5", 0}, {"m7", 0},
                                          {"601001", 0}, {"602002", 0}, {"5", 0}, {"9", 0}, {"20002", 0},
                                          {"30001", 0}, {"1600006", 0}, {"3400001", 0}, {"777", 0}}},
                           {"pending", Json{{"407001", 30}, {"1600011", 0}}},
                           {"equip", Json{{"1", "+103004"}, {"2", "k5"}, {"Head", 5}, {"Beret", "20002"},
                                          {"Skin", 30001.0}, {"red", "601001"}}}};
    }
    std::vector<std::int64_t> ids(const telas::inventario::ItemRefs& l) {
        std::vector<std::int64_t> out;
        for (const auto& i : l) out.push_back(i.get().id);
        return out;
    }
    UiFrame desenhar() {
        UiFrame f;
        s.draw(ctx, f);
        return f;
    }
};

TEST(Inventario, ListasFiltrosEOrdem) {
    Inventario t;
    namespace iv = telas::inventario;
    // Expired and stored items are listed; an unknown category is in no list.
    EXPECT_EQ(t.ids(iv::weapon_list(t.s, t.ctx)), (std::vector<std::int64_t>{103004, 103010, 202003, 301001, 407001}));
    // The filter is the weapon type, with 0 for all. Type 2 leaves the K-5 alone, and a type that
    // nothing has gives an empty list rather than the full one.
    t.s.weapon_filter = 2;
    EXPECT_EQ(t.ids(iv::weapon_list(t.s, t.ctx)), (std::vector<std::int64_t>{202003}));
    t.s.weapon_filter = 9;
    EXPECT_TRUE(iv::weapon_list(t.s, t.ctx).empty());
    // Characters come first and parts follow by category, not by id: Belt 9, Beret 20002, Head 5,
    // Skin 30001. The cell numbers used in the other tests depend on this order.
    EXPECT_EQ(t.ids(iv::character_list(t.s, t.ctx)), (std::vector<std::int64_t>{601001, 602002, 9, 20002, 5, 30001}));
    t.s.character_filter = 1;
    // Filter 1 takes whole suits, so the Skin part is listed with the characters. Filter 2 takes
    // the head and belt parts, and filter 3 the beret.
    EXPECT_EQ(t.ids(iv::character_list(t.s, t.ctx)), (std::vector<std::int64_t>{601001, 602002, 30001}));
    t.s.character_filter = 2;
    EXPECT_EQ(t.ids(iv::character_list(t.s, t.ctx)), (std::vector<std::int64_t>{9, 5}));
    t.s.character_filter = 3;
    EXPECT_EQ(t.ids(iv::character_list(t.s, t.ctx)), (std::vector<std::int64_t>{20002}));
    // 1600011 is stored with 0 days and not owned, so it is not listed, whereas weapon 407001 with
    // 30 stored days is. Group 2 then keeps the name card alone.
    EXPECT_EQ(t.ids(iv::item_list(t.s, t.ctx)), (std::vector<std::int64_t>{1600006, 3400001}));
    t.s.item_group = 2;
    EXPECT_EQ(t.ids(iv::item_list(t.s, t.ctx)), (std::vector<std::int64_t>{3400001}));
    // Equipped members: a code, "+" digits, a number; a fraction is none.
    EXPECT_EQ(iv::equipped_item(t.ctx.account, "1"), 103004);
    EXPECT_EQ(iv::equipped_item(t.ctx.account, "2"), 202003);
    EXPECT_EQ(iv::equipped_item(t.ctx.account, "Head"), 5);
    // "Skin" holds 30001.0, and a float counts as nothing equipped here even when it is whole.
    // Stored days follow another rule: pending_days reads 30.0 as 30.
    EXPECT_EQ(iv::equipped_item(t.ctx.account, "Skin"), 0);
    // Before the catalogue: empty grids and panels that keep their template look.
    Inventario vazio;
    vazio.ctx.catalogue = {};
    const UiFrame f = vazio.desenhar();
    // The grid cells are written blank, while the panel's text is not written at all and keeps
    // what the layout says.
    EXPECT_EQ(texto(f, "ivWeaponSlotValue1"), "");
    EXPECT_FALSE(f.overrides.clickable.contains("ivInvenWeaponInfoUse"));
    EXPECT_EQ(texto(f, "ivWeaponValue"), "<nada>");
}

TEST(Inventario, PedidosConfirmacoesERecusas) {
    Inventario t;
    t.s.on_enter(t.ctx);
    // The shown weapon: the primary equipped (an expired rental): "Equipar" sends its id.
    t.s.on_action(t.ctx, "ivInvenWeaponInfoUse");
    ASSERT_EQ(t.ctx.outgoing.size(), 1u);
    // Item ids are sent as text. "req" starts at 1 and grows by one with each request, so the
    // expected numbers below depend on every request sent before them.
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing[0]), R"({"t":"equip","item":"103004","req":1})");
    // A stored weapon not owned asks first; confirming activates, then equips.
    t.s.on_action(t.ctx, "ivWeaponSlot5");
    EXPECT_EQ(t.s.selected_weapon, 407001u);
    t.s.on_action(t.ctx, "ivInvenWeaponInfoUse");
    // Nothing may be sent before the answer, because activating starts the count of the stored
    // days.
    EXPECT_EQ(t.ctx.outgoing.size(), 1u);
    EXPECT_EQ(t.ctx.popup->tag, "act_eq");
    EXPECT_NE(popup_msg(t.ctx).find("os 30 dia(s) começam a contar agora"), std::string::npos);
    // The test closes the popup itself, since there is no manager here to do it before the answer
    // reaches the screen.
    t.ctx.popup.reset();
    t.s.on_action(t.ctx, "popup:act_eq:ok");
    ASSERT_EQ(t.ctx.outgoing.size(), 3u);
    // The activation must go out before the equip: the weapon is stored and not yet owned, so an
    // equip sent first would ask for something the player does not hold.
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing[1]), R"({"t":"activate","item":"407001","req":2})");
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing[2]), R"({"t":"equip","item":"407001","req":3})");
    // "Ativar" of the same: the popup says the days start now; without stored days nothing.
    t.s.on_action(t.ctx, "ivInvenWeaponInfoAuth");
    EXPECT_EQ(t.ctx.popup->tag, "act");
    EXPECT_EQ(popup_msg(t.ctx), "Ativar K-400?\nOs 30 dias começam a contar agora.");
    t.ctx.popup.reset();
    // Cell 1 is 103004, which has no stored days, so there is nothing to activate.
    t.s.on_action(t.ctx, "ivWeaponSlot1");
    t.s.on_action(t.ctx, "ivInvenWeaponInfoAuth");
    EXPECT_FALSE(t.ctx.popup);
    // Characters: an equipped head is removed, an equipped suit equipped again.
    t.s.on_action(t.ctx, "ivInvenCharaTab");
    UiFrame f = t.desenhar();
    EXPECT_EQ(texto(f, "ivCharacterValue1"), "Alfa (RED)");
    EXPECT_EQ(texto(f, "ivCharacterValue2"), "Bravo (BLUE)");
    EXPECT_EQ(texto(f, "ivCharacterValue5"), "Capuz (Cabeça)");
    // Cell 5 is part 5, the one equipped under "Head". Its used mark is on and its button reads
    // "Remover".
    EXPECT_EQ(bandeira(f, "ivCharacterUsed5"), 1);
    t.s.on_action(t.ctx, "ivCharacterSlot5");
    f = t.desenhar();
    EXPECT_EQ(texto(f, telas::gui::label_key("ivCharacterEquip")), "Remover");
    t.s.on_action(t.ctx, "ivCharacterEquip");
    // Removing names the slot and not the item, unlike the equip request.
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing.back()), R"({"t":"unequip","slot":"Head","req":4})");
    // Cell 6 is the Skin part 30001. Its button sends an equip, where the head's sent an unequip.
    t.s.on_action(t.ctx, "ivCharacterSlot6");
    t.s.on_action(t.ctx, "ivCharacterEquip");
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing.back()), R"({"t":"equip","item":"30001","req":5})");
    t.s.on_action(t.ctx, "ivCharacterDetail");
    EXPECT_EQ(popup_msg(t.ctx), "Ghillie");
    // The server's replies: an error shows, no error and no "req" show nothing.
    t.ctx.popup.reset();
    // Neither reply may open a popup: the first has a request number but an empty error, the
    // second an error but no request number.
    t.s.on_server_message(t.ctx, Json{{"t", "acct"}, {"req", 7}, {"err", ""}});
    t.s.on_server_message(t.ctx, Json{{"t", "acct"}, {"err", "Nao"}});
    EXPECT_FALSE(t.ctx.popup);
    t.s.on_server_message(t.ctx, Json{{"t", "acct"}, {"req", 7}, {"err", "Você não possui este item."}});
    EXPECT_EQ(popup_msg(t.ctx), "Você não possui este item.");
    // Weapon details, closed by its control.
    t.s.on_action(t.ctx, "ivInvenWeaponTab");
    t.s.on_action(t.ctx, "ivInvenWeaponInfoDetail");
    ASSERT_TRUE(t.ctx.popup);
    EXPECT_EQ(t.ctx.popup->window, "weExtensionWin");
    // A control inside a popup is sent to the screen as "popup:ctl:" and its name, and the screen
    // closes the popup itself. No reset by the test is needed here.
    t.s.on_action(t.ctx, "popup:ctl:weLeave");
    EXPECT_FALSE(t.ctx.popup);
}

// Before any slot is clicked the character panel shows the equipped suit and the item panel
// the first item: their buttons act on what is shown rather than on nothing.
TEST(Inventario, OsBotoesDosPaineisAgemNoQueMostram) {
    Inventario t;
    // Gives the first item of the list seven stored days. Without them its use button would have
    // nothing to activate and no popup would open.
    t.ctx.account["pending"]["1600006"] = 7;
    t.s.on_enter(t.ctx);
    t.s.on_action(t.ctx, "ivInvenCharaTab");
    // No cell has been clicked, so the name comes from the suit equipped for the red side, 601001.
    EXPECT_EQ(texto(t.desenhar(), "ivCharacterInfoValue"), "Alfa");
    t.s.on_action(t.ctx, "ivCharacterDetail");
    ASSERT_TRUE(t.ctx.popup);
    EXPECT_EQ(popup_msg(t.ctx), "Alfa");
    t.ctx.popup.reset();
    t.s.on_action(t.ctx, "ivCharacterEquip");
    ASSERT_EQ(t.ctx.outgoing.size(), 1u);
    // The suit is already equipped, yet the button asks to equip it again, because a suit is not
    // removed the way a head part is.
    EXPECT_EQ(lib::json_str(t.ctx.outgoing[0], "item"), "601001");
    t.s.on_action(t.ctx, "ivInvenItemTab");
    t.s.on_action(t.ctx, "ivItemDetailUse");
    ASSERT_TRUE(t.ctx.popup);
    EXPECT_EQ(t.ctx.popup->tag, "act");
    EXPECT_NE(popup_msg(t.ctx).find("Bonus"), std::string::npos) << popup_msg(t.ctx);
}

// An item listed under a negative id (a catalogue may hold one) is an item like any other:
// it is selected, and its "equip" and "activate" go out with its id as it is (the service
// refuses what it does not hold).
TEST(Inventario, IdsNegativosVaoAoServidorComoSao) {
    Inventario t;
    t.ctx.catalogue = telas::shop_catalog::build_from_documents(
        R"({"goods":{"-5":[[16,7,10,0,0]],"103004":[[11,7,100,0,0]]},"slot":{"-5":"1"},"name":{"-5":"Negativa"}})",
        kArmas, kPersonagens);
    // The id -5 is owned, stored with 3 days and equipped at once, so both buttons of the panel
    // have something to do.
    t.ctx.account = Json{{"owned", Json{{"-5", 0}, {"103004", 0}}}, {"pending", Json{{"-5", 3}}}, {"equip", Json{{"1", "-5"}}}};
    t.s.on_enter(t.ctx);
    namespace iv = telas::inventario;
    ASSERT_EQ(t.ids(iv::weapon_list(t.s, t.ctx)), (std::vector<std::int64_t>{-5, 103004}));
    // The primary equipped under -5 is the shown weapon: its buttons ask for it.
    t.s.on_action(t.ctx, "ivInvenWeaponInfoUse");
    t.s.on_action(t.ctx, "ivInvenWeaponInfoAuth");
    ASSERT_TRUE(t.ctx.popup);
    EXPECT_EQ(t.ctx.popup->tag, "act");
    t.s.on_action(t.ctx, "popup:act:ok");
    ASSERT_EQ(t.ctx.outgoing.size(), 2u);
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing[0]), R"({"t":"equip","item":"-5","req":1})");
    // The "act" answer sends the activation alone, while "act_eq" also sends an equip after it.
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing[1]), R"({"t":"activate","item":"-5","req":2})");
    // Its grid cell selects it; the next one the other.
    t.s.on_action(t.ctx, "ivWeaponSlot1");
    // selected_weapon is unsigned and holds the 64-bit pattern of the id: -5 is kept as
    // 18446744073709551611. It must be turned back to signed before the id is written to a
    // request, which the dumps above expect to read "-5".
    EXPECT_EQ(t.s.selected_weapon, static_cast<std::uint64_t>(std::int64_t{-5}));
    EXPECT_TRUE(t.desenhar().overrides.highlighted.contains("ivWeaponSlot1"));
    t.s.on_action(t.ctx, "ivWeaponSlot2");
    EXPECT_EQ(t.s.selected_weapon, 103004u);
    t.s.on_action(t.ctx, "ivInvenWeaponInfoUse");
    EXPECT_EQ(lib::json_dump(t.ctx.outgoing.back()), R"({"t":"equip","item":"103004","req":3})");
    // A whole number written as a float reads as that number: 30.0 days stored.
    t.ctx.account["pending"] = Json{{"103004", 30.0}};
    EXPECT_EQ(telas::shop_catalog::pending_days(t.ctx.account, 103004), 30);
    // 30.5 is not a whole number of days and gives 0; it is not rounded down to 30.
    EXPECT_EQ(telas::shop_catalog::pending_days(Json{{"pending", Json{{"103004", 30.5}}}}, 103004), 0);
}

TEST(Inventario, RolagemDasGrades) {
    Inventario t;
    Json owned = Json::object();
    Json armas = Json::array();
    // Nine weapons are one more than the eight cells of the grid, the smallest list that scrolls.
    // Their ids run from 103100 to 103108.
    for (int i = 0; i < 9; ++i) {
        armas.push_back(Json{{"item", 103100 + i}, {"name", fmt::format("A{}", i)}, {"type", 1}});
        owned[std::to_string(103100 + i)] = 0;
    }
    t.ctx.catalogue = telas::shop_catalog::build_from_documents(kBens, lib::json_dump(Json{{"weapons", armas}}), kPersonagens);
    t.ctx.account = Json{{"owned", owned}};
    t.s.on_action(t.ctx, "ivWeaponList#1");
    // The action adds two rows without knowing the limit; the next draw corrects it.
    EXPECT_EQ(t.s.scroll, 2u);
    UiFrame f = t.desenhar();
    // The offset counts rows of two cells. Nine weapons take five rows and four are visible, so
    // the last start is row 1.
    EXPECT_EQ(t.s.scroll, 1u);
    EXPECT_FLOAT_EQ(f.overrides.scroll_fractions.find(std::string_view("ivWeaponList"))->second, 1.0f);
    t.s.on_action(t.ctx, "ivWeaponSlot3");
    // At row 1 the first cell is index 2, so cell 3 is index 4, weapon 103104.
    EXPECT_EQ(t.s.selected_weapon, 103104u);
    t.s.on_action(t.ctx, "ivWeaponSlotUsed1");
    t.s.on_action(t.ctx, "ivWeaponSlot0");
    // The used mark shares the cell's prefix but is not followed by a number, and cell 0 does not
    // exist; neither changes the selection.
    EXPECT_EQ(t.s.selected_weapon, 103104u);
    t.s.on_action(t.ctx, "scroll:ivWeaponFrame:-3");
    EXPECT_EQ(t.s.scroll, 0u);
    t.s.on_action(t.ctx, "ivWeaponList#3");
    t.s.on_action(t.ctx, "ivWeaponList#2");
    t.s.on_action(t.ctx, "ivWeaponList#11");
    // At the top these parts change nothing, and "#11" must not be taken for "#1", which would
    // have moved the grid.
    EXPECT_EQ(t.s.scroll, 0u);
    t.s.on_action(t.ctx, "ivCharacterList#1");
    // The character grid moves the same offset as the weapon grid, but its step is three rows.
    EXPECT_EQ(t.s.scroll, 3u);
    t.s.on_action(t.ctx, "scroll:x:y");
    // A wheel action for an unknown frame with an amount that is no number leaves the offset
    // alone.
    EXPECT_EQ(t.s.scroll, 3u);
    // Eight weapons: no scroll bar whatever the row.
    t.ctx.account["owned"].erase("103108");
    t.s.scroll = 5;
    f = t.desenhar();
    // Eight weapons fill the grid exactly, so any offset is cut to 0 and the fraction is 0 as
    // well.
    EXPECT_EQ(t.s.scroll, 0u);
    EXPECT_FLOAT_EQ(f.overrides.scroll_fractions.find(std::string_view("ivWeaponList"))->second, 0.0f);
}

// ---- Preview ----------------------------------------------------------------------------------------

struct Previa {
    // Each load fails here, so what these previews show must come from the demo data that
    // open_preview puts in place.
    telas::ScreenManager m = telas::ScreenManager::create(
        [](const std::string&, bool) -> std::expected<std::vector<std::uint8_t>, std::string> {
            return std::unexpected("sem rede");
        });
    Previa() { telas::registro::register_screens(m); }
};

TEST(Previa, ComandosTelasEArgumentos) {
    {
        Previa p;
        ASSERT_TRUE(p.m.open_preview("home"));
        // The room list, screen 4, lies at the bottom of the history and the home page is opened
        // over it.
        EXPECT_EQ(p.m.history, (std::vector<telas::ScreenId>{4, 0}));
        EXPECT_TRUE(p.m.forced_visible);
        UiFrame f;
        p.m.screens[0]->draw(p.m.context, f);
        for (std::string_view s : {"Logado como RO_Zodiv", "142", "60", "82", "14", "9"}) EXPECT_TRUE(tem_item(f, s)) << s;
    }
    {
        Previa p;
        ASSERT_TRUE(p.m.open_preview("salas"));
        EXPECT_EQ(p.m.history, (std::vector<telas::ScreenId>{4}));
        EXPECT_TRUE(p.m.context.outgoing.empty());   // no on_enter
        auto& salas = static_cast<telas::RoomListScreen&>(*p.m.screens[4]);
        ASSERT_EQ(salas.room_list.size(), 16u);
        // Ids have gaps, so they must not be taken for positions: index 3 is room 5 and index 15
        // is room 21.
        EXPECT_EQ(salas.room_list[3]["id"], 5);
        EXPECT_EQ(salas.room_list[15]["id"], 21);
        EXPECT_EQ(salas.player_list.size(), 9u);
    }
    {
        Previa p;
        // After the colon come actions separated by commas. Plain ones go to the screen that is
        // open; those beginning with "@" are commands of the preview, such as the notice popup
        // here.
        ASSERT_TRUE(p.m.open_preview("hub:tab1,@aviso"));
        EXPECT_EQ(static_cast<telas::HubScreen&>(*p.m.screens[1]).tab, 1u);
        EXPECT_EQ(popup_msg(p.m.context), "Falha na compra do item devido a problemas de rede.");
    }
    {
        Previa p;
        ASSERT_TRUE(p.m.open_preview("home:eventos,tab1"));
        // Each action goes to the screen current at that moment. "eventos" opens the hub, so the
        // "tab1" after it changes the hub's tab and leaves the home page on tab 0.
        EXPECT_EQ(p.m.history, (std::vector<telas::ScreenId>{4, 0, 1}));
        EXPECT_EQ(static_cast<telas::HubScreen&>(*p.m.screens[1]).tab, 1u);
        EXPECT_EQ(static_cast<telas::HomeScreen&>(*p.m.screens[0]).tab, 0u);
    }
    {
        Previa p;
        // Empty pieces between commas are skipped, and so is an empty list after the colon, as in
        // "home:" below.
        ASSERT_TRUE(p.m.open_preview("inv:,,@gaveta"));
        EXPECT_EQ(p.m.current, 5);
        EXPECT_TRUE(p.m.drawer_open);
        ASSERT_TRUE(p.m.open_preview("home:"));
        EXPECT_EQ(p.m.current, 0);
        EXPECT_TRUE(p.m.open_preview("inventario"));
        EXPECT_TRUE(p.m.open_preview("shop"));
        EXPECT_EQ(p.m.current, 6);
    }
    {
        Previa p;
        // An unknown name is refused before anything is changed: no demo account, no forced
        // visibility and the history as it was.
        EXPECT_FALSE(p.m.open_preview("treino:x"));
        EXPECT_FALSE(p.m.open_preview(""));
        EXPECT_FALSE(p.m.forced_visible);
        EXPECT_TRUE(p.m.context.account.is_null());
        EXPECT_EQ(p.m.history, (std::vector<telas::ScreenId>{4}));
    }
}

}  // namespace

namespace {

// A manager whose catalogue comes from the pack's own documents, "/goods.json" held until
// the test lets it go; every other path fails.
struct PreviaComCatalogo {
    // Declared before the manager because members are built in order and the loader below copies
    // this pointer. The copy keeps the gate alive for as long as the loader exists.
    std::shared_ptr<teste::Portao> portao = std::make_shared<teste::Portao>();
    telas::ScreenManager m = telas::ScreenManager::create(
        [p = portao](const std::string& path, bool) -> std::expected<std::vector<std::uint8_t>, std::string> {
            // Holding this one document keeps the catalogue incomplete, so a test can look at the
            // state in which actions wait.
            if (path == "/goods.json") p->esperar();
            if (path != "/goods.json" && path != "/static/game/weapons.json" && path != "/static/game/charas.json")
                return std::unexpected("sem rede");
            // The leading slash has to go: joining a directory with an absolute path drops the
            // directory, and the file would be looked for at the root.
            auto texto = lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / path.substr(1));
            if (!texto) return std::unexpected("sem arquivo");
            return std::vector<std::uint8_t>(texto->begin(), texto->end());
        });
    PreviaComCatalogo() { telas::registro::register_screens(m); }
    // Opens the gate before the members are destroyed. If an ASSERT ends the test early, a load
    // still waiting at the gate is released rather than left blocked while the manager goes away.
    ~PreviaComCatalogo() { portao->abrir(); }
    // Lets the goods go and polls until the catalogue is in. take_catalogue has to be called on
    // each try, as there is no frame loop here to pick up the result.
    bool catalogo() {
        portao->abrir();
        return teste::esperar_ate([&] {
            m.take_catalogue();
            return m.catalogue_arrived;
        });
    }
    UiFrame desenhar() {
        UiFrame f;
        m.screens[m.current]->draw(m.context, f);
        return f;
    }
};

// The shop's and the inventory's preview actions wait for the catalogue (before it there is
// nothing to buy or show) and then run in order; pieces before them apply at once.
TEST(Previa, ShopAndInventoryActionsWaitForTheCatalogue) {
    {
        PreviaComCatalogo p;
        ASSERT_TRUE(p.m.open_preview("loja:@gaveta,shopWeaponSlot2,shopWeaponGoodsBuy"));
        // "@gaveta" does not depend on the catalogue and runs at once, while the two shop actions
        // are queued in their order. The order matters: the purchase concerns the item selected
        // just before it.
        EXPECT_TRUE(p.m.drawer_open);
        EXPECT_FALSE(p.m.context.popup);
        EXPECT_EQ(p.m.preview_waiting, (std::vector<std::string>{"shopWeaponSlot2", "shopWeaponGoodsBuy"}));
        ASSERT_TRUE(p.catalogo());
        EXPECT_TRUE(p.m.preview_waiting.empty());
        ASSERT_TRUE(p.m.context.popup);
        EXPECT_EQ(p.m.context.popup->window, "shopBuyPopup");
        const auto& s = static_cast<telas::ShopScreen&>(*p.m.screens[telas::kShopScreen]);
        const auto lista = telas::loja::goods_list(s, p.m.context);
        // Guards the use of lista[1] below. Cell 2 is index 1, and the popup must name that item,
        // which shows that the selection ran before the purchase.
        ASSERT_GE(lista.size(), 2u);
        const auto nome = p.m.context.popup->overrides.texts.find(std::string_view("shopBuyWeaponValue"));
        ASSERT_NE(nome, p.m.context.popup->overrides.texts.end());
        EXPECT_EQ(nome->second.first, lista[1].name);
    }
    {
        PreviaComCatalogo p;
        ASSERT_TRUE(p.m.open_preview("inv:ivInvenWeaponInfoDetail"));
        EXPECT_FALSE(p.m.context.popup);
        ASSERT_TRUE(p.catalogo());
        ASSERT_TRUE(p.m.context.popup);
        EXPECT_EQ(p.m.context.popup->window, "weExtensionWin");
        EXPECT_EQ(p.m.context.popup->overrides.texts.find(std::string_view("weName"))->second.first, "AK-47");
    }
    {
        // Once the catalogue is there, nothing waits.
        PreviaComCatalogo p;
        ASSERT_TRUE(p.catalogo());
        ASSERT_TRUE(p.m.open_preview("inv:ivInvenWeaponInfoDetail"));
        // The popup is open as soon as open_preview returns, with no second call to collect
        // anything.
        ASSERT_TRUE(p.m.context.popup);
        EXPECT_TRUE(p.m.preview_waiting.empty());
    }
}

// The demo account owns, stores and wears the ids the preview gives it, and the pack has
// them all: every panel of the inventory preview names its item (never an id); the shown
// weapon is the built-in AK-47 it wears, and a rifle of the pack shows its eight figures.
TEST(Previa, TheDemoAccountsItemsAreThePacks) {
    PreviaComCatalogo p;
    ASSERT_TRUE(p.catalogo());
    ASSERT_TRUE(p.m.open_preview("inv"));
    const lib::Json& conta = p.m.context.account;
    EXPECT_EQ(conta["equip"]["1"], "ak47");
    EXPECT_EQ(conta["pending"], (Json{{"103409", 3}}));
    // The expected order is not alphabetical, so the test relies on lib::Json keeping members in
    // the order they were added. The dumped requests in the other tests rely on it too.
    std::vector<std::string> possuidos;
    for (const auto& [k, v] : conta["owned"].items()) possuidos.push_back(k);
    EXPECT_EQ(std::vector<std::string>(possuidos.begin(), possuidos.begin() + 8),
              (std::vector<std::string>{"m4a1", "k2", "ak47", "k5", "m7", "k400", "103342", "103064"}));
    EXPECT_EQ(conta["owned"]["103064"], 1'893'000'000);
    for (const std::string& k : possuidos) {
        SCOPED_TRACE(k);
        // Owned keys are codes such as "ak47" or plain digits; item_id_text turns either into the
        // digits of an id, which can then be looked up in the catalogue.
        const auto id = lib::parse_i64(telas::shop_catalog::item_id_text(k));
        ASSERT_TRUE(id);
        EXPECT_TRUE(p.m.context.catalogue.get(*id));
    }
    EXPECT_TRUE(p.m.context.catalogue.get(103409));
    // True for a text made of digits alone, which on a panel would be an id shown in place of a
    // name. An empty text is not a number, so the checks for empty texts are separate.
    const auto numero = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    UiFrame f = p.desenhar();
    for (const char* w : {"ivPrimaryValue", "ivSecondaryValue", "ivMeleeValue", "ivThrowingValue", "ivWeaponValue",
                          "ivRedTypeKey", "ivBlueTypeKey"}) {
        SCOPED_TRACE(w);
        const std::string t = texto(f, w);
        EXPECT_FALSE(t.empty() || t == "<nada>");
        EXPECT_FALSE(numero(t));
        EXPECT_EQ(t.find("60"), std::string::npos);   // "RED: 601001" would be an id
    }
    EXPECT_EQ(texto(f, "ivWeaponValue"), "AK-47");
    // Every weapon of the grid is the catalogue's, by name.
    for (int k = 1; k <= 8; ++k) EXPECT_FALSE(numero(texto(f, fmt::format("ivWeaponSlotValue{}", k)))) << k;
    const auto armas = telas::inventario::weapon_list(*static_cast<telas::InventoryScreen*>(p.m.screens[telas::kInventoryScreen].get()),
                                                      p.m.context);
    // The rifle is found by id and not by a fixed cell, so the test does not depend on how many
    // weapons come before it.
    const auto rifle = std::find_if(armas.begin(), armas.end(), [](const auto& e) { return e.get().id == 103342; });
    ASSERT_NE(rifle, armas.end());
    const auto n = rifle - armas.begin();
    // The click is made without scrolling, so the rifle must be in the first eight cells.
    // Positions start at 0 and cells at 1, hence the n + 1.
    ASSERT_LT(n, 8);
    p.m.screens[telas::kInventoryScreen]->on_action(p.m.context, fmt::format("ivWeaponSlot{}", n + 1));
    f = p.desenhar();
    EXPECT_EQ(texto(f, "ivWeaponValue"), "M16A2 Deserto");
    // texto gives "<nada>" for a label that was not written, so this checks that each of the eight
    // figures was drawn, whatever its value.
    for (const char* k : {"Damage", "Rapid", "HitRate", "Bullet", "VertRecoil", "HorzRecoil", "Speed", "Range"})
        EXPECT_NE(texto(f, fmt::format("iv{}Key", k)), "<nada>") << k;
    p.m.screens[telas::kInventoryScreen]->on_action(p.m.context, "ivInvenCharaTab");
    f = p.desenhar();
    EXPECT_EQ(texto(f, "ivCharacterInfoValue"), "SWAT Alfa");
    EXPECT_EQ(texto(f, "ivCharacterValue1"), "SWAT Alfa (RED)");
}

}  // namespace
