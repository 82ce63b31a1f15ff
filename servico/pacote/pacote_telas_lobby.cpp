// The lobby's layouts, placed widget by widget in the 1024 x 768 reference space: the room
// list (rooms on the left with their buttons and chat tabs, the waiting players and the
// selected room's window on the right), the server list and the channel list (a window of
// rows with their player gauges), and the inventory (a grid per tab on the left, the shown
// item's details and the equipment or character window on the right).
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pacote_telas.hpp"
#include "pacote_telas_pecas.hpp"

namespace pacote {

namespace {

// A gauge's fill in eleven pieces: a chosen fraction picks one (none and the smallest counts
// the empty second, then tenths); its track is a widget of its own behind it.
Json medidor(float lw, float lh) {
    // Index 0 is the full fill and index 1 a sliver half a unit wide, so an empty gauge still has
    // a piece to show. From index 2 on, the index is the number of tenths: with lw = 150, piece 2
    // is 30 wide and piece 10 is 150, the same as piece 0. The order is the contract with whoever
    // picks a piece; inserting one shifts the fractions.
    Json s = Json::array();
    s.push_back(loja(0, 0, 192, 112, 64, 12, lw, lh));
    s.push_back(loja(0, 0, 192, 112, 1, 12, 0.5f, lh));
    for (int k = 2; k <= 10; ++k) s.push_back(loja(0, 0, 192, 112, 64, 12, lw * static_cast<float>(k) / 10, lh));
    return s;
}

// A single piece from the atlas strip at v = 96, where the fill's strip is at v = 112. Give it the
// same size as its gauge, or the fill will not cover it exactly.
Json trilho(float lw, float lh) { return Json::array({loja(0, 0, 192, 96, 64, 12, lw, lh)}); }

// A button of the lobby atlas's captioned faces (row 0 "ATUALIZAR", 1 "ENTRAR").
Json legendado(int linha, float lw, float lh) {
    // Four faces in the order faces() uses, with the pressed one (index 2) taken from the column
    // at u = 96. faces() cannot serve here because it builds its pieces through loja(), which
    // fixes the shop atlas.
    Json s = Json::array();
    // Caption rows are 28 high in the atlas, so row 1 starts at v = 28.
    const float v = 28.0f * static_cast<float>(linha);
    for (int i = 0; i < 4; ++i) {
        Json p = peca_comum(0, 0, i == 2 ? 96 : 0, v, 96, 28, lw, lh);
        // Replaces the atlas on the finished piece, the same way loja() does for the shop's.
        p["atlas"] = ATLAS_LOBBY;
        s.push_back(std::move(p));
    }
    return s;
}

// Signal bars: piece k shows k + 1 bars.
Json sinal(float lw, float lh) {
    // The gauge's fill at fifths of the width: with lw = 32 the pieces are 6.4, 12.8, 19.2, 25.6
    // and 32 wide. There is no empty piece, so the weakest signal still shows one bar.
    Json s = Json::array();
    for (int k = 0; k < 5; ++k) s.push_back(loja(0, 0, 192, 112, 64, 12, lw * static_cast<float>(k + 1) / 5, lh));
    return s;
}

// The last `n` widgets start hidden: rows of a list past its page.
void escondidos(LayoutPosto& l, std::size_t n) {
    // Counts back from the end of the list, so it must run right after the widgets it is meant for
    // are added. n must not exceed the list's size: the subtraction is unsigned and would wrap,
    // leaving the loop with nothing to do.
    for (std::size_t i = l.lista.size() - n; i < l.lista.size(); ++i) l.lista[i]["hidden"] = true;
}

// A selectable row or cell.
Json celula(float lw, float lh) { return faces(0, 200, 64, 200, 64, 48, lw, lh); }

// One piece stretched over the whole rectangle, unlike janela(), whose nine pieces keep the
// borders at a fixed thickness. A frame's border therefore scales with the frame.
Json moldura(float lw, float lh) { return Json::array({loja(0, 0, 192, 200, 64, 56, lw, lh)}); }

// The "equipped" tick of a cell.
Json marca() { return Json::array({peca_comum(0, 0, 128, 64, 16, 16, 16, 16)}); }

// A button with a text child of the same rectangle (the caption the screen writes).
void botao(LayoutPosto& l, std::string_view nome, std::string_view legenda, std::string_view pai, float x, float y,
           float lw, float lh) {
    // The caption is a child of the button yet takes the same x and y, because positions are
    // absolute in the reference space and not offsets from the parent. Moving a parent's numbers
    // does not move its children's.
    l.w(nome, 'B', pai, x, y, lw, lh);
    l.t(legenda, nome, x, y, lw, lh);
}

}  // namespace

// The root layer: one window the size of the reference space and a caption strip along its top.
// Like the other builders, it fills a fresh LayoutPosto and returns it as a script assignment to
// the given variable name.
std::string layout_da_raiz() {
    LayoutPosto l;
    // A light veil over the menu background, so that the pages' texts read over it.
    Json veu = loja(0, 0, 200, 210, 40, 30, 1024, 768);
    // Set on the piece afterwards, since loja() takes only positions and sizes.
    veu["a"] = 70;
    // The empty parent makes w() leave out the "parent" key, which is how a top-level window is
    // written. The veil is a 40 x 30 patch stretched to 1024 x 768, the same 4:3 ratio.
    l.w("rootWin", 'S', "", 0, 0, 1024, 768, Json::array({veu}));
    l.t("rootCaption", "rootWin", 0, 0, 1024, 24);
    return l.texto("ready_root");
}

// Builds the room list from fixed columns and row pitches; the numbers are absolute, so the frame,
// rows, captions and scroll bar have to be moved together. The window spans x 112 to 1012 and y 70
// to 762, and the widgets below are laid out inside those edges.
std::string layout_da_lista_de_salas() {
    LayoutPosto l;
    l.w("lbWin", 'W', "", 112, 70, 900, 692, janela(900, 692));
    l.t("lbRoomWinCaption", "lbWin", 124, 74, 400, 28);
    l.t("lbRoomServerInfo", "lbWin", 600, 74, 200, 28);
    // One column of the room table: the header's widget name, the prefix of its cells' names (the
    // row number is appended), and the left edge and width that header and cells share. An empty
    // cell prefix means the column has no text.
    struct Coluna {
        std::string_view legenda, celula;
        float x, w;
    };
    // The ping column has no cell prefix because its rows show signal bars instead of text. Its x
    // and width still place the header.
    static constexpr std::array<Coluna, 7> kColunas{{{"lbIdxCaption", "lbSlotIdx", 124, 50},
                                                     {"lbModeCaption", "lbSlotMode", 176, 110},
                                                     {"lbMapCaption", "lbSlotMap", 288, 130},
                                                     {"lbTitleCaption", "lbSlotTitle", 424, 184},
                                                     {"lbStateCaption", "lbSlotState", 610, 72},
                                                     {"lbPersonCaption", "lbSlotPerson", 684, 62},
                                                     {"lbPingCaption", "", 748, 48}}};
    // Captions, players and the room's values sit on the common atlas's fields.
    for (const Coluna& c : kColunas) l.w(c.legenda, 'E', "lbWin", c.x, 106, c.w - 2, 24);
    // The frame ends at x = 802 and the scroll bar starts at 804 with the same top and height, so
    // a change to the frame's size has to be repeated in the bar.
    l.w("lbListFrame", 'W', "lbWin", 120, 132, 682, 400, moldura(682, 400));
    l.w("lbList", 'L', "lbWin", 804, 132, 16, 400, rolagem(400));
    for (int r = 1; r <= 10; ++r) {
        // Ten rows of 36 with 3.2 between them: row 10 starts at 488.8 and ends at 524.8, inside
        // the frame's bottom edge at 532. Another row would not fit at this pitch.
        const float y = 136 + 39.2f * static_cast<float>(r - 1);
        const std::string linha = fmt::format("lbSlot{}", r);
        l.w(linha, 'B', "lbListFrame", 124, y, 674, 36, celula(674, 36));
        // The test for x == 424 picks out the title column and insets its text by 6. It compares
        // with the number in kColunas, so moving that column without changing it here loses the
        // inset.
        for (const Coluna& c : kColunas)
            if (!c.celula.empty()) l.t(fmt::format("{}{}", c.celula, r), linha, c.x + (c.x == 424 ? 6 : 0), y, c.w, 36);
        // An offset of 12 centres the 12-high bars in the 36-high row. The bars are a child of the
        // row's button, like its texts.
        l.w(fmt::format("lbPing{}", r), 'E', linha, 756, y + 12, 32, 12, sinal(32, 12));
    }
    // The bottom row of buttons. Captions are separate widgets with names of their own, which need
    // not follow the button's: lbQuickStart's is lbTeamCaption.
    botao(l, "lbServer", "lbServerCaption", "lbWin", 124, 544, 120, 34);
    botao(l, "lbRefresh", "lbRefreshCaption", "lbWin", 250, 544, 120, 34);
    botao(l, "lbCreate", "lbCreateCaption", "lbWin", 376, 544, 120, 34);
    botao(l, "lbQuickStart", "lbTeamCaption", "lbWin", 502, 544, 150, 34);
    botao(l, "lbEnter", "lbEnterCaption", "lbWin", 680, 544, 122, 34);
    for (int t = 1; t <= 4; ++t)
        l.w(fmt::format("lbChatTab{}", t), 'R', "lbWin", 124 + 92.0f * static_cast<float>(t - 1), 592, 88, 26);
    l.w("lbChatCombo", 'E', "lbWin", 500, 592, 110, 26);
    // Frame and tabs stack below the buttons: tabs at 592 to 618, this frame from 620 to 756, six
    // above the window's bottom edge.
    l.w("lbChatFrame", 'W', "lbWin", 120, 620, 700, 136, moldura(700, 136));
    // The special matches' marks this lobby does not hold: there, hidden.
    for (std::string_view m : {"Challenge", "Shotgun", "Sniper", "HeadHunter", "Knuckle", "Tutorial"}) {
        // These marks share one spot over the start of the window's caption, so they depend on
        // being hidden to stay out of its way.
        l.t(fmt::format("SpecialWar{}", m), "lbWin", 124, 74, 24, 24);
        // One widget was just added, so the count is 1.
        escondidos(l, 1);
    }

    l.t("lbUserListWinCaption", "lbWin", 830, 106, 174, 24);
    l.w("lbUserListFrame", 'W', "lbWin", 828, 132, 158, 330, moldura(158, 330));
    l.w("lbUserListScroll", 'L', "lbWin", 988, 132, 16, 330, rolagem(330));
    for (int r = 1; r <= 8; ++r) {
        // Eight rows at a pitch of 40.5: the last starts at 419.5 and its nick field ends at
        // 453.5, above the frame's bottom at 462.
        const float y = 136 + 40.5f * static_cast<float>(r - 1);
        l.t(fmt::format("lbUserListSlotRank{}", r), "lbUserListFrame", 834, y + 4, 28, 28);
        l.w(fmt::format("lbUserListSlotNick{}", r), 'E', "lbUserListFrame", 866, y + 2, 116, 32);
    }

    l.w("lbInfoWin", 'W', "lbWin", 828, 470, 176, 286, janela(176, 286));
    l.t("lbInfoWinCaption", "lbInfoWin", 836, 470, 168, 28);
    static constexpr std::array<std::string_view, 9> kChaves{"lbMap",      "lbMode",          "lbType",
                                                             "lbHost",     "lbState",         "lbJoinLimit",
                                                             "lbWeaponLimit", "lbObserverLimit", "lbTeamBalance"};
    // The row's base name yields two widgets, such as lbMapKey and lbMapValue. Nine rows at 27.5
    // end at 748, within the window's bottom at 756, so a tenth would need a smaller pitch.
    for (std::size_t i = 0; i < kChaves.size(); ++i) {
        const float y = 504 + 27.5f * static_cast<float>(i);
        // From the window's edges: "Observador" and the longest nick a room's host has need
        // the room.
        l.w(fmt::format("{}Key", kChaves[i]), 'E', "lbInfoWin", 830, y, 70, 24);
        // Starts where the key ends (830 + 70) and runs to the window's right edge at 1004.
        l.w(fmt::format("{}Value", kChaves[i]), 'E', "lbInfoWin", 900, y, 104, 24);
    }
    return l.texto("ready_phaselobby");
}

// Builds the server list: tabs numbered from 0, then 28 rows that exist from the start, of which
// the first eight fit the frame and are visible. The window is centred horizontally, with 232 free
// on either side.
std::string layout_da_lista_de_servidores() {
    LayoutPosto l;
    l.w("ssServerListWin", 'W', "", 232, 110, 560, 600, janela(560, 600));
    for (int t = 0; t <= 5; ++t)
        l.w(fmt::format("ssServer_Tab{}", t), 'R', "ssServerListWin", 248 + 88.0f * static_cast<float>(t), 146, 84, 26);
    l.w("ssServerFrame", 'W', "ssServerListWin", 244, 176, 536, 470, moldura(536, 470));
    // A page of rows; the list's rows past it are there, hidden.
    for (int c = 1; c <= 28; ++c) {
        // Rows past the eighth are clamped onto the eighth's place at y = 584.5, so they stay
        // inside the frame but overlap one another. Hiding them below is what keeps that from
        // showing.
        const float y = 182 + 57.5f * static_cast<float>(std::min(c, 8) - 1);
        const std::string linha = fmt::format("ssServerSlot{}", c);
        l.w(linha, 'B', "ssServerFrame", 250, y, 524, 52, celula(524, 52));
        l.t(fmt::format("ssServerSlotText{}", c), linha, 258, y, 340, 52);
        // The track is added just before its gauge and on the same rectangle. The offset of 20
        // centres the 12-high strip in the 52-high row.
        l.w(fmt::format("ssServerSlotTrilho{}", c), 'E', linha, 610, y + 20, 150, 12, trilho(150, 12));
        l.w(fmt::format("ssServerSlotUserGage{}", c), 'E', linha, 610, y + 20, 150, 12, medidor(150, 12));
        // Four is the number of widgets a row adds: button, text, track and gauge. Adding one to
        // the row means raising this count, or the row's button would stay visible.
        if (c > 8) escondidos(l, 4);
    }
    // These two buttons have no text child, as their captions are part of the atlas faces.
    l.w("ssServer_ListRefresh", 'B', "ssServerListWin", 252, 658, 150, 36, legendado(0, 150, 36));
    l.w("ssServer_Enter", 'B', "ssServerListWin", 622, 658, 150, 36, legendado(1, 150, 36));
    return l.texto("ready_phaseserverlist");
}

// Builds the channel list with the server list's scheme: fifteen rows made up front, eight of them
// visible, and an announcement frame beside them. Paging and entry buttons sit below the frames.
std::string layout_da_lista_de_canais() {
    LayoutPosto l;
    l.w("ssChannelWin", 'W', "", 152, 96, 720, 630, janela(720, 630));
    l.t("ssServerCaption", "ssChannelWin", 152, 98, 720, 28);
    l.t("ServerLabelKey1", "ssChannelWin", 172, 134, 300, 24);
    for (int k = 2; k <= 5; ++k)
        l.t(fmt::format("ServerLabel{}", k), "ssChannelWin", 172 + 70.0f * static_cast<float>(k), 134, 66, 24);
    l.w("ssChannelFrame", 'W', "ssChannelWin", 164, 162, 490, 452, moldura(490, 452));
    for (int b = 1; b <= 15; ++b) {
        // Same clamp as in the server list: row 8 starts at 556.5 and ends at 606.5, above the
        // frame's bottom at 614, and rows 9 to 15 take the same place.
        const float y = 168 + 55.5f * static_cast<float>(std::min(b, 8) - 1);
        const std::string linha = fmt::format("ssSlot{}", b);
        l.w(linha, 'B', "ssChannelFrame", 170, y, 478, 50, celula(478, 50));
        l.t(fmt::format("ssSlotNumber{}", b), linha, 176, y, 54, 50);
        l.t(fmt::format("ssSlotServer{}", b), linha, 232, y, 250, 50);
        l.w(fmt::format("ssSlotTrilho{}", b), 'E', linha, 492, y + 19, 144, 12, trilho(144, 12));
        l.w(fmt::format("ssSlotUserGage{}", b), 'E', linha, 492, y + 19, 144, 12, medidor(144, 12));
        // Five here, since a channel row has two texts (number and server) besides its button,
        // track and gauge.
        if (b > 8) escondidos(l, 5);
    }
    l.t("ssAnnounceCaption", "ssChannelWin", 666, 134, 194, 24);
    l.w("ssAnnounceFrame", 'W', "ssChannelWin", 666, 162, 194, 452, moldura(194, 452));
    botao(l, "ssPrev", "ssPrevCaption", "ssChannelWin", 170, 624, 90, 30);
    botao(l, "ssNext", "ssNextCaption", "ssChannelWin", 518, 624, 130, 30);
    botao(l, "ssGotoServerList", "ssPrevCaption", "ssChannelWin", 170, 676, 150, 36);
    botao(l, "ssRefresh", "ssRefreshCaption", "ssChannelWin", 330, 676, 120, 36);
    botao(l, "ssEnter", "ssEnterCaption", "ssChannelWin", 710, 676, 150, 36);
    return l.texto("ready_phaseserver");
}

// Builds the window, its tabs and the tab panels. The weapon, character and item panels cover the
// same rectangle and none is marked hidden here, so choosing the visible one is left to the
// screen. The equipment and character windows hang from ivWin itself, not from a panel.
std::string layout_do_inventario() {
    LayoutPosto l;
    l.w("ivWin", 'W', "", 112, 70, 900, 692, janela(900, 692));
    l.t("ivInvenCaption", "ivWin", 124, 74, 300, 28);
    // The shop atlas's tab faces carry the captions of the first three tabs.
    const char* abas[] = {"ivInvenWeaponTab", "ivInvenCharaTab", "ivInvenItemTab"};
    for (int i = 0; i < 3; ++i) {
        // Tab faces lie two to a row in the atlas, each tab a pair of faces 28 apart, hence 56 per
        // row. Tab 2 gives u = 0 and v = 56. The division is on integers before the cast; in
        // floats it would yield half rows.
        const float u = static_cast<float>(i % 2) * 96, v = static_cast<float>(i / 2) * 56;
        l.w(abas[i], 'R', "ivWin", 580 + 102.0f * static_cast<float>(i), 76, 99, 28,
            Json::array({loja(0, 0, u, v, 96, 28, 99, 28), loja(0, 0, u, v + 28, 96, 28, 99, 28)}));
    }
    l.w("ivInvenLeave", 'B', "ivWin", 904, 728, 96, 28, faces(0, 112, 96, 112, 96, 28, 96, 28));

    // Weapons: filters in two rows, a grid of two columns, the shown weapon's details.
    l.w("ivWeapon", 'S', "ivWin", 112, 104, 900, 620, Json::array());
    const char* filtros[] = {"ivAllWeapon",   "ivPrimaryWeapon",  "ivSecondaryWeapon",
                             "ivMeleeWeapon", "ivThrowingWeapon", "ivItemWeapon"};
    // Three filters to a row, by integer division: i = 4 lands at x = 260, y = 136.
    for (int i = 0; i < 6; ++i)
        l.w(filtros[i], 'R', "ivWeapon", 124 + 136.0f * static_cast<float>(i % 3), 108 + 28.0f * static_cast<float>(i / 3),
            132, 26);
    l.w("ivWeaponFrame", 'W', "ivWeapon", 120, 164, 404, 592, moldura(404, 592));
    l.w("ivWeaponList", 'L', "ivWeapon", 526, 168, 16, 584, rolagem(584));
    for (int k = 1; k <= 8; ++k) {
        // k counts from 1, so it is lowered before splitting into column and row: k = 4 gives x =
        // 324, y = 316. The last row ends at 750, inside the frame's bottom at 756.
        const float x = 126 + 198.0f * static_cast<float>((k - 1) % 2), y = 170 + 146.0f * static_cast<float>((k - 1) / 2);
        // Appends the cell number to a base name, as in ivWeaponSlotKey3. The strings are
        // temporaries, which is fine because they last through the call and the JSON keeps its own
        // copy.
        const auto n = [k](std::string_view b) { return fmt::format("{}{}", b, k); };
        l.w(n("ivWeaponSlot"), 'B', "ivWeapon", x, y, 194, 142, celula(194, 142));
        // The cell's contents are children of its button, but their positions are still counted
        // from the cell's corner by hand.
        l.t(n("ivWeaponSlotValue"), n("ivWeaponSlot"), x + 6, y + 4, 160, 22);
        l.w(n("ivWeaponSlotUsed"), 'S', n("ivWeaponSlot"), x + 172, y + 6, 16, 16, marca());
        l.t(n("ivWeaponSlotDummy"), n("ivWeaponSlot"), x + 7, y + 28, 180, 64);
        l.t(n("ivWeaponSlotKey"), n("ivWeaponSlot"), x + 6, y + 94, 182, 26);
        l.t(n("ivWeaponSlotTerm"), n("ivWeaponSlot"), x + 6, y + 118, 182, 22);
    }
    l.t("ivWeaponDummy", "ivWeapon", 556, 110, 220, 80);
    l.t("ivWeaponValue", "ivWeapon", 786, 110, 218, 24);
    l.t("ivWeaponKey", "ivWeapon", 786, 136, 218, 22);
    l.t("ivTerm", "ivWeapon", 786, 160, 218, 22);
    l.w("ivInvenWeaponInfoUse", 'B', "ivWeapon", 556, 200, 140, 30);
    l.w("ivInvenWeaponInfoDetail", 'B', "ivWeapon", 706, 200, 140, 30);
    l.w("ivInvenWeaponInfoAuth", 'B', "ivWeapon", 856, 200, 140, 30);
    // Eight rows of 25 from y = 242 end at 439, just above the equipment window at 448. Starting
    // lower or adding a statistic would run into it.
    estatisticas(l, "iv", "ivWeapon", 556, 242, 448);

    // What is equipped, under the details (weapons and items tabs).
    l.w("ivEquipmentWin", 'W', "ivWin", 552, 448, 452, 274, janela(452, 274));
    l.t("ivEquipmentCaption", "ivEquipmentWin", 552, 448, 452, 28);
    const char* vagas[] = {"ivPrimary", "ivSecondary", "ivMelee", "ivThrowing", "ivItem"};
    for (int i = 0; i < 5; ++i) {
        // Five rows at 46: the last ends at 708, above the window's bottom at 722.
        const float y = 482 + 46.0f * static_cast<float>(i);
        l.t(fmt::format("{}Key", vagas[i]), "ivEquipmentWin", 562, y, 120, 42);
        l.t(fmt::format("{}Slot", vagas[i]), "ivEquipmentWin", 684, y + 2, 110, 38);
        l.t(fmt::format("{}Value", vagas[i]), "ivEquipmentWin", 800, y, 198, 42);
    }

    // Characters: filters, a grid of three columns, the character window.
    l.w("ivCharacter", 'S', "ivWin", 112, 104, 900, 620, Json::array());
    const char* personagens[] = {"ivAllCharacter", "ivTypeCharacter", "ivHeadCharacter", "ivBeretCharacter"};
    for (int i = 0; i < 4; ++i) l.w(personagens[i], 'R', "ivCharacter", 124 + 102.0f * static_cast<float>(i), 110, 98, 30);
    l.w("ivCharacterFrame1", 'W', "ivCharacter", 120, 148, 404, 608, moldura(404, 608));
    l.w("ivCharacterList", 'L', "ivCharacter", 526, 152, 16, 600, rolagem(600));
    for (int k = 1; k <= 9; ++k) {
        // Same split with three columns: k = 9 gives x = 390, y = 554, and the cell ends at 750.
        const float x = 126 + 132.0f * static_cast<float>((k - 1) % 3), y = 154 + 200.0f * static_cast<float>((k - 1) / 3);
        const auto n = [k](std::string_view b) { return fmt::format("{}{}", b, k); };
        l.w(n("ivCharacterSlot"), 'B', "ivCharacter", x, y, 128, 196, celula(128, 196));
        l.t(n("ivCharacterValue"), n("ivCharacterSlot"), x + 4, y + 4, 120, 34);
        l.w(n("ivCharacterUsed"), 'S', n("ivCharacterSlot"), x + 106, y + 42, 16, 16, marca());
        l.t(n("ivCharacterDummy"), n("ivCharacterSlot"), x + 14, y + 40, 100, 126);
        l.t(n("ivCharacterTerm"), n("ivCharacterSlot"), x + 4, y + 170, 120, 24);
    }
    // Covers the place of the equipment window too (both end at x = 1004, y = 722), so the two are
    // alternatives and not meant to be seen together.
    l.w("ivCharacterWin", 'W', "ivWin", 552, 108, 452, 614, janela(452, 614));
    l.t("ivCharacterCaption", "ivCharacterWin", 552, 108, 452, 28);
    l.t("ivCharacterInfoDummy", "ivCharacterWin", 566, 146, 160, 250);
    l.t("ivCharacterInfoValue", "ivCharacterWin", 736, 146, 260, 26);
    l.t("ivCharacterTermKey", "ivCharacterWin", 736, 178, 90, 22);
    l.t("ivCharacterTermValue", "ivCharacterWin", 826, 178, 170, 22);
    l.t("ivCharacterDescription", "ivCharacterWin", 736, 206, 260, 80);
    l.w("ivCharacterEquip", 'B', "ivCharacterWin", 736, 296, 126, 30);
    l.w("ivCharacterDetail", 'B', "ivCharacterWin", 870, 296, 126, 30);
    l.w("ivCharacterAuth", 'B', "ivCharacterWin", 736, 334, 126, 30);
    // From here the blue and beret widgets repeat the red and head ones 220 further right; keep
    // that offset when moving either half.
    l.t("ivRedTypeKey", "ivCharacterWin", 566, 410, 210, 24);
    l.t("ivRedTypeDummy", "ivCharacterWin", 606, 438, 120, 160);
    l.t("ivBlueTypeKey", "ivCharacterWin", 786, 410, 210, 24);
    l.t("ivBlueTypeDummy", "ivCharacterWin", 826, 438, 120, 160);
    l.t("ivHeadKey", "ivCharacterWin", 566, 610, 60, 40);
    l.t("ivHeadDummy", "ivCharacterWin", 626, 606, 100, 48);
    l.t("ivBeretKey", "ivCharacterWin", 786, 610, 60, 40);
    l.t("ivBeretDummy", "ivCharacterWin", 846, 606, 100, 48);

    // Items and name cards.
    l.w("ivItemSect", 'S', "ivWin", 112, 104, 900, 620, Json::array());
    const char* grupos[] = {"ivItemGroupAll", "ivItemGroupExpendable", "ivItemGroupMaintenance"};
    for (int i = 0; i < 3; ++i) l.w(grupos[i], 'R', "ivItemSect", 124 + 136.0f * static_cast<float>(i), 110, 132, 30);
    l.w("ivItemSlotFrame", 'W', "ivItemSect", 120, 148, 404, 608, moldura(404, 608));
    l.w("ivItemSlotList", 'L', "ivItemSect", 526, 152, 16, 600, rolagem(600));
    for (int k = 1; k <= 9; ++k) {
        // The character grid's geometry again, with the same frame and scroll bar sizes; a change
        // to one should be repeated in the other.
        const float x = 126 + 132.0f * static_cast<float>((k - 1) % 3), y = 154 + 200.0f * static_cast<float>((k - 1) / 3);
        const auto n = [k](std::string_view b) { return fmt::format("{}{}", b, k); };
        l.w(n("ivItemSlot"), 'B', "ivItemSect", x, y, 128, 196, celula(128, 196));
        l.t(n("ivItemSlotValue"), n("ivItemSlot"), x + 4, y + 4, 120, 34);
        l.t(n("ivItemSlotDummy"), n("ivItemSlot"), x + 8, y + 42, 112, 120);
        l.t(n("ivItemSlotTerm"), n("ivItemSlot"), x + 4, y + 170, 120, 24);
    }
    // The item details have to stay above y = 448, where the equipment window begins; this image
    // ends at 310.
    l.t("ivItemDetailInfoDummy", "ivItemSect", 556, 110, 200, 200);
    l.t("ivItemDetailInfoValue", "ivItemSect", 766, 110, 238, 26);
    l.t("ivItemDetailTermKey", "ivItemSect", 766, 144, 90, 22);
    l.t("ivItemDetailTermValue", "ivItemSect", 856, 144, 148, 22);
    l.w("ivItemDetailUse", 'B', "ivItemSect", 766, 180, 130, 30);
    return l.texto("ready_stepinventory");
}

}  // namespace pacote
