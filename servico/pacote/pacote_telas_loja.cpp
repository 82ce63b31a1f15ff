// The shop's layout and the popup windows', placed widget by widget in the 1024 x 768
// reference space: the shop window under the menu bar's band, its three panels (weapons;
// characters and accessories; items and sets), each a filter row, a grid of six cells with
// its scroll bar on the left, and the selected goods' details, purchase options and balance
// on the right; the popups centred.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pacote_telas.hpp"
#include "pacote_telas_pecas.hpp"

namespace pacote {

namespace {

using lib::Json;

// Four purchase-option rows and the balance under them, the buy and gift buttons beside it.
void compra(LayoutPosto& l, std::string_view prefixo, std::string_view simbolos, std::string_view pai) {
    // Fixed for the three panels that call this: the right-hand column starts at x = 556, and
    // whatever a panel puts above the options has to end before y = 496.
    constexpr float x = 556, y0 = 496;
    for (int k = 0; k < 4; ++k) {
        // Rows of 30 at a pitch of 32: the fourth starts at 592 and ends at 622, eight above the
        // balance lines.
        const float y = y0 + 32.0f * static_cast<float>(k);
        // The names count from 01 to 04. The zero is a literal, so this form holds up to nine
        // rows.
        const std::string suf = fmt::format("0{}", k + 1);
        // The option's radio spans the full 448 of the row, with two faces side by side in the
        // atlas. The texts that follow lie on top of it but are its siblings, children of the
        // panel.
        l.w(fmt::format("{}GoodsRadio{}", prefixo, suf), 'R', pai, x, y, 448, 30,
            Json::array({loja(0, 0, 0, 168, 128, 30, 448, 30), loja(0, 0, 128, 168, 128, 30, 448, 30)}));
        // Both texts take the same place, and the day value below starts there too, so they are
        // alternatives or parts of one caption for the screen to fill.
        for (std::string_view campo : {"GoodsSaleText", "GoodsDayStatic"})
            l.t(fmt::format("{}{}{}", prefixo, campo, suf), pai, x + 12, y, 140, 30);
        l.t(fmt::format("{}GoodsDayValue{}", prefixo, suf), pai, x + 12, y, 60, 30);
        // The symbol has a prefix parameter of its own because its names do not always match the
        // rest: the character panel's are shopCharaGoodsCashSymbol01 and so on, beside
        // shopCharacterGoodsRadio01.
        l.w(fmt::format("{}GoodsCashSymbol{}", simbolos, suf), 'S', pai, x + 150, y + 5, 20, 20,
            Json::array({loja(0, 0, 192, 64, 24, 24, 20, 20)}));
        l.t(fmt::format("{}GoodsPointValue{}", prefixo, suf), pai, x + 176, y, 150, 30);
        l.t(fmt::format("{}GoodsPointStatic{}", prefixo, suf), pai, x + 336, y, 100, 30);
    }
    l.t(fmt::format("{}GoodsHavePointStatic", prefixo), pai, x, 630, 150, 22);
    l.t(fmt::format("{}GoodsHavePointValue", prefixo), pai, x + 150, 630, 160, 22);
    l.t(fmt::format("{}GoodsRemainPointStatic", prefixo), pai, x, 656, 150, 22);
    l.t(fmt::format("{}GoodsRemainPointValue", prefixo), pai, x + 150, 656, 160, 22);
    // The buttons end at x = 1004, the right edge of the option rows (556 + 448).
    l.w(fmt::format("{}GoodsBuy", prefixo), 'B', pai, 876, 628, 128, 34);
    l.w(fmt::format("{}GoodsGift", prefixo), 'B', pai, 876, 668, 128, 26);
}

// The grid's frame, its scroll bar and the six cells' buttons (with what `dentro` adds to
// each, given the cell number and its corner).
template <class F>
void grade(LayoutPosto& l, std::string_view pai, std::string_view moldura, std::string_view lista, std::string_view celula,
           int colunas, F dentro) {
    // Here moldura, lista and celula are widget names given by the caller, not piece builders.
    l.w(moldura, 'W', pai, 124, 148, 404, 582, Json::array({loja(0, 0, 192, 200, 64, 56, 404, 582)}));
    l.w(lista, 'L', pai, 532, 156, 16, 568, rolagem(568));
    // Both cell sizes fill the same frame: two columns give three rows of 184, ending at y = 720,
    // and three columns give two rows of 278, ending at 718. A column count other than 2 takes the
    // three-column size, so a new arrangement needs its own numbers.
    const float cw = colunas == 2 ? 190 : 124, ch = colunas == 2 ? 184 : 278;
    for (int i = 1; i <= 6; ++i) {
        // Cells count from 1 and run left to right, with 6 between them. With two columns cell 4
        // is at x = 328, y = 346; with three it opens the second row at x = 132, y = 440. The
        // column count must not be zero.
        const float x = 132 + static_cast<float>((i - 1) % colunas) * (cw + 6);
        const float y = 156 + static_cast<float>((i - 1) / colunas) * (ch + 6);
        l.w(fmt::format("{}{}", celula, i), 'B', pai, x, y, cw, ch, faces(0, 200, 64, 200, 64, 48, cw, ch));
        // Called after the cell's button is added, with absolute coordinates, so the callback only
        // adds its offsets to the corner.
        dentro(i, x, y);
    }
}

}  // namespace

// Builds the shop window with four tabs but three panels: items and sets share one, and
// accessories use the characters'. The panels cover the same rectangle and none is hidden here.
// grade() fills the left side of each and compra() the lower right, leaving the selected goods'
// details to be placed in between.
std::string layout_da_loja() {
    LayoutPosto l;
    // The window leaves the side buttons' column (a sixth of the height) free on the left.
    l.w("shopWin", 'W', "", 112, 70, 900, 692, janela(900, 692));
    l.t("shopWinCaption", "shopWin", 124, 74, 300, 28);
    const char* abas[] = {"shopWeaponTab", "shopCharaTab", "shopItemTab", "shopSetTab"};
    for (int i = 0; i < 4; ++i) {
        // The inventory's atlas arithmetic, carried to a fourth tab: i = 3 gives u = 96, v = 56.
        const float u = static_cast<float>(i % 2) * 96, v = static_cast<float>(i / 2) * 56;
        l.w(abas[i], 'R', "shopWin", 478 + 102.0f * static_cast<float>(i), 76, 99, 28,
            Json::array({loja(0, 0, u, v, 96, 28, 99, 28), loja(0, 0, u, v + 28, 96, 28, 99, 28)}));
    }
    l.w("shopLeave", 'B', "shopWin", 904, 728, 96, 28, faces(0, 112, 96, 112, 96, 28, 96, 28));

    // Weapons.
    l.w("shopWeapon", 'S', "shopWin", 112, 104, 900, 656, Json::array());
    const char* armas[] = {"shopAllWeapon",      "shopPrimaryWeapon",  "shopSecondaryWeapon",
                           "shopMeleeWeapon",    "shopThrowingWeapon", "shopItemWeapon"};
    // Six filters at a pitch of 146 end at x = 994, within the window's right edge at 1012.
    for (int i = 0; i < 6; ++i) l.w(armas[i], 'R', "shopWeapon", 124 + 146.0f * static_cast<float>(i), 108, 140, 34);
    // The callback captures by reference, which holds because grade() calls it before returning
    // and does not keep it.
    grade(l, "shopWeapon", "shopWeaponFrame", "shopWeaponScrollList", "shopWeaponSlot", 2, [&](int i, float x, float y) {
        const auto n = [&](std::string_view b) { return fmt::format("{}{}", b, i); };
        // In the shop the cell texts are children of the panel, not of the cell's button as in the
        // inventory. Hiding or moving a cell's button is therefore no statement about its texts.
        l.t(n("shopWeaponSlotValue"), "shopWeapon", x + 8, y + 6, 130, 22);
        l.t(n("shopWeaponSlotSaleMark"), "shopWeapon", x + 140, y + 6, 44, 20);
        l.t(n("shopWeaponSlotDummy"), "shopWeapon", x + 5, y + 32, 180, 64);
        l.t(n("shopWeaponSlotKey"), "shopWeapon", x + 8, y + 104, 174, 34);
        l.t(n("shopWeaponSlotTerm"), "shopWeapon", x + 8, y + 152, 84, 24);
        l.t(n("shopWeaponFirstSaleText"), "shopWeapon", x + 92, y + 152, 92, 24);
    });
    l.t("shopWeaponDummy", "shopWeapon", 556, 150, 220, 80);
    l.t("shopWeaponValue", "shopWeapon", 786, 150, 218, 24);
    l.t("shopWeaponKey", "shopWeapon", 786, 176, 218, 22);
    l.t("shopWeaponInfoTerm", "shopWeapon", 786, 200, 218, 22);
    l.t("shopWeaponInfoPurchase", "shopWeapon", 786, 222, 218, 22);
    l.w("shopWeaponInfoDetail", 'B', "shopWeapon", 786, 250, 106, 28);
    l.w("shopWeaponInfoPreview", 'B', "shopWeapon", 898, 250, 106, 28);
    // The statistics end at y = 487, nine above the first purchase option; there is no room for
    // another row.
    estatisticas(l, "shop", "shopWeapon", 556, 290, 448);
    compra(l, "shopWeapon", "shopWeapon", "shopWeapon");

    // Characters (and the accessories, which reuse this panel).
    l.w("shopCharacter", 'S', "shopWin", 112, 104, 900, 656, Json::array());
    const char* personagens[] = {"shopAllCharacter", "shopTypeCharacter", "shopHairCharacter"};
    for (int i = 0; i < 3; ++i) l.w(personagens[i], 'R', "shopCharacter", 124 + 146.0f * static_cast<float>(i), 108, 140, 34);
    // The combo and its button sit on the filter row, after the third filter's end at x = 556.
    l.w("shopCharacterTypeCombo", 'E', "shopCharacter", 562, 111, 100, 28);
    l.w("shopCharacterTypeButton", 'B', "shopCharacter", 668, 109, 110, 32, faces(0, 140, 96, 140, 96, 28, 110, 32));
    // Three columns select the tall 124 x 278 cells, which leave space for a standing figure 160
    // high between the name and the term.
    grade(l, "shopCharacter", "shopCharacterFrame1", "shopCharacterScrollList", "shopCharacterSlot", 3,
          [&](int i, float x, float y) {
              const auto n = [&](std::string_view b) { return fmt::format("{}{}", b, i); };
              l.t(n("shopCharacterValue"), "shopCharacter", x + 4, y + 6, 116, 22);
              l.t(n("shopCharacterSaleMark"), "shopCharacter", x + 76, y + 30, 44, 20);
              l.t(n("shopCharacterDummy"), "shopCharacter", x + 8, y + 54, 108, 160);
              l.t(n("shopCharacterTerm"), "shopCharacter", x + 4, y + 246, 116, 24);
          });
    l.t("shopCharacterInfoDummy", "shopCharacter", 556, 150, 180, 260);
    l.t("shopCharacterInfoValue", "shopCharacter", 746, 150, 258, 26);
    l.t("shopCharacterTermKey", "shopCharacter", 746, 184, 96, 22);
    l.t("shopCharacterTermValue", "shopCharacter", 842, 184, 162, 22);
    l.t("shopCharacterPointInfoStatic", "shopCharacter", 746, 210, 258, 22);
    // The bullet is the purchase rows' symbol piece drawn at 8 x 8, so a change to that part of
    // the atlas shows in both.
    l.w("shopCharacterBullet1", 'S', "shopCharacter", 746, 246, 8, 8, Json::array({loja(0, 0, 192, 64, 24, 24, 8, 8)}));
    l.t("shopCharacterDescription", "shopCharacter", 760, 238, 244, 60);
    // The symbol prefix differs from the panel's name here; the screen has to look the symbols up
    // under shopChara.
    compra(l, "shopCharacter", "shopChara", "shopCharacter");

    // Items and sets.
    l.w("shopItem", 'S', "shopWin", 112, 104, 900, 656, Json::array());
    const char* grupos[] = {"shopItemAllGroup", "shopItemExpendableGroup", "shopItemMaintenanceGroup"};
    for (int i = 0; i < 3; ++i) l.w(grupos[i], 'R', "shopItem", 124 + 146.0f * static_cast<float>(i), 108, 140, 34);
    grade(l, "shopItem", "shopItemFrame1", "shopItemScrollList", "shopItemSlot", 3, [&](int i, float x, float y) {
        const auto n = [&](std::string_view b) { return fmt::format("{}{}", b, i); };
        l.t(n("shopItemValue"), "shopItem", x + 4, y + 6, 116, 22);
        l.t(n("shopItemSaleMark"), "shopItem", x + 76, y + 30, 44, 20);
        l.t(n("shopItemDummy"), "shopItem", x + 6, y + 60, 112, 150);
        l.t(n("shopItemTerm"), "shopItem", x + 4, y + 246, 116, 24);
    });
    l.t("shopItemInfoDummy", "shopItem", 556, 150, 180, 200);
    l.t("shopItemInfoValue", "shopItem", 746, 150, 258, 26);
    // Ends at y = 444, clear of the purchase options at 496.
    l.t("shopItemDescription", "shopItem", 746, 184, 258, 260);
    compra(l, "shopItem", "shopItem", "shopItem");
    return l.texto("ready_stepshop");
}

// Puts three independent top-level windows in one list; none has a parent and none is marked
// hidden. They are centred across the 1024 width and sit 4 above the vertical centre: the 500 x
// 300 dialog is at x = 262, y = 230, where exact centring would give 234.
std::string layout_dos_popups() {
    LayoutPosto l;
    // The plain dialog: caption, message, an input line, confirm and cancel.
    l.w("lbJoinWin", 'W', "", 262, 230, 500, 300, janela(500, 300));
    l.t("lbJoinCaption", "lbJoinWin", 262, 234, 500, 28);
    l.t("lbJoinMessage", "lbJoinWin", 286, 274, 452, 150);
    l.w("lbJoinInput", 'E', "lbJoinWin", 302, 436, 420, 28);
    // The pair is centred on the window's middle at x = 512: 372 to 502 and 522 to 652, with 20
    // between.
    l.w("lbJoinConfirm", 'B', "lbJoinWin", 372, 480, 130, 32);
    l.w("lbJoinCancel", 'B', "lbJoinWin", 522, 480, 130, 32);

    // The shop's purchase confirmation.
    l.w("shopBuyPopup", 'W', "", 287, 180, 450, 400, janela(450, 400));
    l.t("shopBuyCaption", "shopBuyPopup", 287, 184, 450, 28);
    // The weapon, character and item blocks take the same rectangle, one for each kind of goods.
    // The weapon's and character's details are children of their block, so they belong to it and
    // not to the popup directly.
    l.t("shopBuyWeaponInfo", "shopBuyPopup", 307, 224, 410, 130);
    l.t("shopBuyWeaponDummy", "shopBuyWeaponInfo", 317, 236, 200, 72);
    l.t("shopBuyWeaponValue", "shopBuyWeaponInfo", 527, 244, 190, 24);
    l.t("shopBuyWeaponKey", "shopBuyWeaponInfo", 527, 272, 190, 40);
    l.t("shopBuyCharacterInfo", "shopBuyPopup", 307, 224, 410, 130);
    l.t("shopBuyCharacterDummy", "shopBuyCharacterInfo", 317, 224, 110, 130);
    l.t("shopBuyCharacterValue", "shopBuyCharacterInfo", 437, 270, 280, 26);
    // The item block has no children; it is a single holder for whatever the screen puts there.
    l.t("shopBuyItemInfo", "shopBuyPopup", 307, 224, 410, 130);
    l.t("shopBuyUseSaleText", "shopBuyPopup", 307, 380, 80, 24);
    l.t("shopBuyPointValue", "shopBuyPopup", 387, 380, 330, 24);
    l.t("shopBuyPointStatic1", "shopBuyPopup", 667, 380, 50, 24);
    // The two balance rows share their columns: label from 307, value from 467 and unit from 647,
    // meeting edge to edge and ending at 717.
    l.t("shopBuyHavePointStatic", "shopBuyPopup", 307, 410, 160, 24);
    l.t("shopBuyHavePointValue", "shopBuyPopup", 467, 410, 180, 24);
    l.t("shopBuyPointStatic2", "shopBuyPopup", 647, 410, 70, 24);
    l.t("shopBuyRemainPointStatic", "shopBuyPopup", 307, 438, 160, 24);
    l.t("shopBuyRemainPointValue", "shopBuyPopup", 467, 438, 180, 24);
    l.t("shopBuyPointStatic3", "shopBuyPopup", 647, 438, 70, 24);
    l.w("shopBuyOk", 'B', "shopBuyPopup", 347, 520, 150, 34);
    l.w("shopBuyCancel", 'B', "shopBuyPopup", 527, 520, 150, 34);

    // A weapon's details.
    l.w("weExtensionWin", 'W', "", 212, 140, 600, 480, janela(600, 480));
    l.t("weExtensionCaption", "weExtensionWin", 212, 144, 600, 28);
    l.t("weImageDummy", "weExtensionWin", 232, 184, 260, 94);
    l.t("weName", "weExtensionWin", 502, 192, 290, 26);
    l.t("weCategory", "weExtensionWin", 502, 222, 290, 22);
    // The same eight rows as in the shop, but with a width of 560 the gauges grow to 310 (560 -
    // 250), while labels and values keep their size. They end at y = 497, above the button at 560.
    estatisticas(l, "we", "weExtensionWin", 232, 300, 560);
    l.w("weLeave", 'B', "weExtensionWin", 442, 560, 140, 34);
    return l.texto("ready_popup");
}

}  // namespace pacote
