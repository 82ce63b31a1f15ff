// The shop screen on a context of its own (a catalogue from small fixture documents, an
// account object): the goods list of each tab and filter with its merging and orders, the grid
// and its paging, the action ids, the purchase flow with its messages and popups, the reply
// matching, and what the draw writes into the frame.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"
#include "telas/inventario.hpp"
#include "telas/loja.hpp"
#include "telas/shop_catalog.hpp"

namespace {

using telas::ShopEntry;
using telas::ShopScreen;
using telas::UiFrame;
namespace loja = telas::loja;

constexpr std::string_view kArmas = R"({"weapons":[
  {"item":103004,"name":"K-2","type":1,"className":"AssaultRifle","damage":40,"delay":0.1,"mag":30,"max":120,
   "rec":{"vMax":11,"hMax":4.2},"mv":[95]},
  {"item":103005,"name":"K-2","type":1,"className":"AssaultRifle"},
  {"item":202003,"name":"K-5","type":2,"className":"HandGun"},
  {"item":301001,"name":"M-7","type":3,"className":"Knife"},
  {"item":104009,"name":"Fora","type":1,"ok":false}
]})";

constexpr std::string_view kPersonagens = R"({"charas":[
  {"id":601001,"team":0,"name":"Alfa"},{"id":602002,"team":1,"name":"Bravo"}],
 "parts":{"20001":{"name":"Capacete","cat":"Head"},"20002":{"name":"","cat":"Beret"},
          "30001":{"name":"Ghillie","cat":"Skin"},"40001":{"name":"Antena","cat":"AccT"}}})";

constexpr std::string_view kBens = R"({
 "goods":{
  "103004":[[11,30,300,0,0],[12,0,900,0,0],[13,7,100,0,0]],
  "103005":[[21,1,50,0,0],[22,3,70,0,0]],
  "202003":[[31,0,0,500,1]],
  "301001":[[41,7,200,0,3]],
  "104009":[[42,7,1,0,0]],
  "601001":[[51,30,1000,0,0]],
  "602002":[[52,0,0,300,2]],
  "20001":[[61,7,100,0,0]],
  "20002":[[62,7,1,0,0]],
  "30001":[[63,30,2000,0,0]],
  "40001":[[64,30,1200,0,0]],
  "1600006":[[71,7,10,0,0]],
  "1600011":[[72,7,10,0,0]],
  "-1600011":[[73,1,1,0,0]],
  "1600201":[[74,1,5,0,0]],
  "3400001":[[75,0,800,0,0]],
  "3400002":[[76,0,0,90,0]]
 },
 "slot":{"103004":"1","103005":"1","202003":"2","301001":"3","104009":"1","3400002":"namecard","1600006":"item","1600011":"item","-1600011":"item","1600201":"item","3400001":"namecard","40001":"AccT",
         "20001":"Head","20002":"Beret","30001":"Skin","601001":"red","602002":"blue"},
 "name":{"1600006":"Bonus","1600011":"Raro","-1600011":"Negativo","1600201":"Evento","3400001":"Cartao","3400002":"Cartao 2"},
 "sets":{
  "900001":{"name":"900001 Set","items":[[103004,30],[20001,7]],"gold":0,"cash":300,"mark":0},
  "900002":{"name":"Pack Set","items":[[202003,0]],"gold":100,"cash":0,"mark":0},
  "x9":{"name":" Set","items":[[601001,0]],"gold":1,"cash":0,"mark":0},
  "900004":{"name":"Vazio","items":[]}
 }})";

struct Loja {
    telas::ScreenContext ctx;
    ShopScreen s;
    explicit Loja(std::string_view bens = kBens, std::string_view armas = kArmas) {
        ctx.catalogue = telas::shop_catalog::build_from_documents(bens, armas, kPersonagens);
        ctx.account = lib::Json{{"gold", 1000}, {"cash", 400}, {"owned", lib::Json::object()}};
        ctx.now = 1'800'000'000;
        s.on_enter(ctx);
    }
    std::vector<ShopEntry> lista() const { return loja::goods_list(s, ctx); }
    std::vector<std::string> nomes() const {
        std::vector<std::string> out;
        for (const ShopEntry& e : lista()) out.push_back(e.name);
        return out;
    }
    UiFrame desenhar() {
        UiFrame f;
        s.draw(ctx, f);
        return f;
    }
    void acao(std::string_view id) { s.on_action(ctx, id); }
    // The popup's message (the plain dialog's) and tag.
    std::string mensagem() const {
        if (!ctx.popup) return {};
        auto it = ctx.popup->overrides.texts.find(std::string_view("lbJoinMessage"));
        return it == ctx.popup->overrides.texts.end() ? std::string() : it->second.first;
    }
    std::string legenda() const {
        if (!ctx.popup) return {};
        auto it = ctx.popup->overrides.texts.find(std::string_view("lbJoinCaption"));
        return it == ctx.popup->overrides.texts.end() ? std::string() : it->second.first;
    }
    lib::Json ultima() const { return ctx.outgoing.empty() ? lib::Json() : ctx.outgoing.back(); }
};

std::pair<std::string, std::string> texto(const UiFrame& f, std::string_view w) {
    auto it = f.overrides.texts.find(w);
    return it == f.overrides.texts.end() ? std::pair<std::string, std::string>{"<nada>", ""} : it->second;
}
std::optional<int> bandeira(const UiFrame& f, std::string_view w) {
    auto it = f.overrides.flags.find(w);
    return it == f.overrides.flags.end() ? std::nullopt : std::optional<int>(it->second);
}

// ---- The goods list -----------------------------------------------------------------------

TEST(ShopGoodsList, TabsAndFilters) {
    Loja l;
    struct Caso {
        std::uint64_t tab, weapon_filter, character_filter, item_group;
        std::int32_t team;
        std::vector<std::string> nomes;
    };
    const Caso casos[] = {
        // Two weapons of one name are one entry; "ok" false never shows; NEW (mark 1) first,
        // then the mark-3 entry with the unmarked.
        {0, 0, 0, 0, -1, {"K-5", "K-2", "M-7"}},
        {0, 1, 0, 0, -1, {"K-2"}},
        {0, 3, 0, 0, -1, {"M-7"}},
        {0, 5, 0, 0, -1, {}},
        // Characters (HOT Bravo after... none marked 1: Bravo's mark 2 comes first), then parts
        // of the six head and outfit categories; a part without a name is left out.
        {1, 0, 0, 0, -1, {"Bravo", "Alfa", "Capacete", "Ghillie"}},
        {1, 0, 1, 0, -1, {"Bravo", "Alfa"}},
        {1, 0, 2, 0, -1, {"Capacete", "Ghillie"}},
        {1, 0, 1, 0, 0, {"Alfa"}},
        {1, 0, 1, 0, 1, {"Bravo"}},
        // Items: the remainders 11, 12 and 34 are left out, a negative id's -11 is not.
        {2, 0, 0, 0, -1, {"Negativo", "Bonus", "Evento", "Cartao", "Cartao 2"}},
        {2, 0, 0, 1, -1, {"Negativo", "Bonus", "Evento"}},
        {2, 0, 0, 2, -1, {"Cartao", "Cartao 2"}},
        // Sets with items, named by their first item when their name is digits and " Set".
        {3, 0, 0, 0, -1, {"K-2 Set", "Pack Set", "Alfa Set"}},
        {4, 0, 0, 0, -1, {"Antena"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(fmt::format("aba {} filtros {} {} {} time {}", c.tab, c.weapon_filter, c.character_filter,
                                 c.item_group, c.team));
        l.s.tab = c.tab;
        l.s.weapon_filter = c.weapon_filter;
        l.s.character_filter = c.character_filter;
        l.s.item_group = c.item_group;
        l.s.team_filter = c.team;
        EXPECT_EQ(l.nomes(), c.nomes);
    }
}

TEST(ShopGoodsList, MergedRowsOrderedByDaysAndCutToFour) {
    Loja l;
    const auto k2 = [&] {
        for (const ShopEntry& e : l.lista())
            if (e.name == "K-2") return e;
        return ShopEntry{};
    };
    ShopEntry e = k2();
    std::vector<std::int64_t> dias;
    for (const auto& r : e.rows) dias.push_back(r.days);
    EXPECT_EQ(dias, (std::vector<std::int64_t>{1, 3, 7, 30}));   // permanent last, then cut
    EXPECT_EQ(e.item_id, 103004);
    EXPECT_EQ(e.category, "Primária (Assault Rifle)");
    EXPECT_FALSE(e.owned);
    // Only the second is owned: the entry names it.
    l.ctx.account["owned"] = lib::Json{{"103005", 0}};
    e = k2();
    EXPECT_EQ(e.item_id, 103005);
    EXPECT_TRUE(e.owned);

    // A set entry: its key as the purchase option, its contents as the description.
    l.s.tab = 3;
    const ShopEntry set = l.lista().front();
    EXPECT_EQ(set.kind, 's');
    EXPECT_EQ(set.rows, (std::vector<telas::shop_catalog::PriceRow>{{900001, 0, 0, 300, 0}}));
    EXPECT_EQ(set.description, "• K-2 (30 Dias)\n• Capacete (7 Dias)");
    EXPECT_EQ(set.item_id, 103004);
    EXPECT_EQ(l.lista()[2].rows.front().goods_id, 0);   // a key that is no number
}

TEST(ShopGoodsList, MarkedEntriesFirst) {
    std::string bens = R"({"goods":{)";
    const int marcas[] = {0, 2, 1, 2};
    for (int i = 0; i < 4; ++i)
        bens += fmt::format(R"({}"10500{}":[[{},7,1,0,{}]])", i ? "," : "", i, i + 1, marcas[i]);
    bens += "}}";
    Loja l(bens, R"({"weapons":[{"item":105000,"name":"M0","type":1},{"item":105001,"name":"M2a","type":1},
                    {"item":105002,"name":"M1","type":1},{"item":105003,"name":"M2b","type":1}]})");
    EXPECT_EQ(l.nomes(), (std::vector<std::string>{"M1", "M2a", "M2b", "M0"}));
}

// ---- Grid and paging ----------------------------------------------------------------------

Loja sete_armas() {
    std::string bens = R"({"goods":{)", armas = R"({"weapons":[)";
    for (int i = 0; i < 7; ++i) {
        bens += fmt::format(R"({}"10400{}":[[{},7,10,0,0]])", i ? "," : "", i, i + 1);
        armas += fmt::format(R"({}{{"item":10400{},"name":"A{}","type":1}})", i ? "," : "", i, i);
    }
    return Loja(bens + "}}", armas + "]}");
}

TEST(ShopGrid, PagingHoldsTheScrollToTheLastPage) {
    Loja l = sete_armas();
    l.s.scroll = 5;
    const UiFrame f = l.desenhar();
    EXPECT_EQ(l.s.scroll, 1u);   // 4 rows of 2, 3 visible
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(texto(f, fmt::format("shopWeaponSlotValue{}", i)).first, fmt::format("A{}", i + 1));
        EXPECT_TRUE(f.overrides.clickable.contains(fmt::format("shopWeaponSlot{}", i)));
    }
    EXPECT_EQ(texto(f, "shopWeaponSlotValue6").first, "");
    EXPECT_FALSE(f.overrides.clickable.contains("shopWeaponSlot6"));
    EXPECT_FLOAT_EQ(f.overrides.scroll_fractions.find(std::string_view("shopWeaponScrollList"))->second, 1.0f);
    // The first entry counts as selected until another is picked.
    EXPECT_EQ(texto(f, "shopWeaponValue").first, "A0");
    EXPECT_FALSE(f.overrides.highlighted.contains("shopWeaponSlot1"));
    // The images of the page were asked for.
    EXPECT_NE(std::find(l.ctx.image_requests.begin(), l.ctx.image_requests.end(), "/rml/items/104006.png"),
              l.ctx.image_requests.end());
}

TEST(ShopGrid, ActionIds) {
    struct Caso {
        std::string_view nome;
        std::uint64_t tab, scroll_antes;
        std::string_view id;
        std::uint64_t scroll;
        std::string selecionado;   // empty: unchanged from "x"
    };
    const Caso casos[] = {
        {"parte 3 no topo", 0, 0, "shopWeaponScrollList#3", 0, ""},
        {"parte 1", 0, 0, "shopWeaponScrollList#1", 2, ""},
        {"parte 4", 0, 0, "shopWeaponScrollList#4", 1, ""},
        {"parte 2", 0, 3, "shopWeaponScrollList#2", 3, ""},
        {"dois depois do #", 0, 3, "shopWeaponScrollList#14", 3, ""},
        {"tres depois do primeiro #", 0, 3, "a#4#1", 3, ""},
        {"roda -3", 0, 5, "scroll:shopWeaponFrame:-3", 2, ""},
        {"roda abaixo de 0", 0, 1, "scroll:x:-3", 0, ""},
        {"roda sinal so", 0, 5, "scroll:x:+", 5, ""},
        {"roda texto", 0, 5, "scroll:x:dois", 5, ""},
        {"celula de arma 2, rolagem 1", 0, 1, "shopWeaponSlot2", 1, "w|A3"},
        {"celula com +", 0, 0, "shopWeaponSlot+1", 0, "w|A0"},
        {"celula alem da lista", 0, 3, "shopWeaponSlot2", 3, ""},
        {"celula com letras", 0, 0, "shopWeaponSlot1a", 0, ""},
        // No cell 0: it would reach back to the last entry of the page before.
        {"celula 0", 0, 1, "shopWeaponSlot0", 1, ""},
        {"celula 7", 0, 0, "shopWeaponSlot7", 0, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Loja l = sete_armas();
        l.s.tab = c.tab;
        l.s.scroll = c.scroll_antes;
        l.s.selected_key = "x";
        l.s.row_choice = 2;
        l.acao(c.id);
        EXPECT_EQ(l.s.scroll, c.scroll);
        EXPECT_EQ(l.s.selected_key, c.selecionado.empty() ? "x" : c.selecionado);
        EXPECT_EQ(l.s.row_choice, c.selecionado.empty() ? 2u : 0u);
    }
    // On the items tab, 3 columns: the second cell with scroll 1 is index 4.
    Loja l;
    l.acao("shopItemTab");
    l.s.scroll = 1;
    l.acao("shopItemSlot2");
    EXPECT_EQ(l.s.selected_key, "n|Cartao 2");
}

TEST(ShopGrid, TabsFiltersAndTheTeamButton) {
    Loja l;
    EXPECT_EQ(l.s.team_filter, -1);
    for (std::int32_t esperado : {0, 1, -1}) {
        l.s.scroll = 4;
        l.s.selected_key = "x";
        l.acao("shopCharacterTypeButton");
        EXPECT_EQ(l.s.team_filter, esperado);
        EXPECT_EQ(l.s.scroll, 0u);
        EXPECT_TRUE(l.s.selected_key.empty());
    }
    // The option chosen survives a tab change and is held to the entry's last option.
    l.acao("shopWeaponGoodsRadio03");
    EXPECT_EQ(l.s.row_choice, 2u);
    l.acao("shopCharaTab");
    l.acao("shopTypeCharacter");
    EXPECT_EQ(l.s.tab, 1u);
    EXPECT_EQ(l.s.character_filter, 1u);
    EXPECT_EQ(l.s.row_choice, 2u);
    l.acao("shopCharacterGoodsBuy");   // Bravo: one option
    ASSERT_TRUE(l.s.candidate);
    EXPECT_EQ(l.s.candidate->row.goods_id, 52);
    l.acao("shopItemGoodsRadio0");     // 0 - 1 wraps: the last option wherever used
    EXPECT_EQ(l.s.row_choice, UINT64_MAX);
    l.acao("shopAccTab");
    EXPECT_EQ(l.s.tab, 4u);
}

// ---- The purchase flow ----------------------------------------------------------------------

TEST(ShopPurchase, DialogConfirmationAndRefusals) {
    Loja l;
    // Not logged in.
    l.ctx.account = nullptr;
    l.acao("shopWeaponGoodsBuy");
    EXPECT_EQ(l.mensagem(), "Entre com uma conta para comprar.");
    EXPECT_FALSE(l.s.candidate);

    // The dialog of a 7-day row of 300 gold against 100 gold: the first weapon is K-5 (NEW),
    // pick K-2, its 7-day option is the third.
    l.ctx.account = lib::Json{{"gold", 100}, {"cash", 0}};
    l.acao("shopWeaponSlot2");
    l.acao("shopWeaponGoodsRadio03");
    l.acao("shopWeaponGoodsBuy");
    ASSERT_TRUE(l.ctx.popup);
    EXPECT_EQ(l.ctx.popup->window, "shopBuyPopup");
    EXPECT_EQ(l.ctx.popup->tag, "buy");
    const auto& ov = l.ctx.popup->overrides;
    const auto t = [&](std::string_view w) { return ov.texts.find(w)->second; };
    EXPECT_EQ(t("shopBuyPointValue").first, "7 Dias   100 GOLD");
    EXPECT_EQ(t("shopBuyRemainPointValue"), (std::pair<std::string, std::string>{"0", "ra"}));
    EXPECT_EQ(t("shopBuyHavePointStatic").first, "Gold atual :");
    EXPECT_EQ(t("shopBuyWeaponValue").first, "K-2");
    EXPECT_EQ(ov.images.find(std::string_view("shopBuyWeaponDummy"))->second, "/rml/items/103004.png");
    EXPECT_EQ(ov.flags.find(std::string_view("shopBuyCharacterInfo"))->second, 0);
    // Confirmed with the balance exactly the price: sent.
    l.ctx.popup.reset();
    l.acao("popup:buy:ok");
    EXPECT_EQ(lib::json_dump(l.ultima()), R"({"t":"buy","goods":13,"cash":false,"req":1})");
    EXPECT_EQ(l.s.pending_request, 1u);

    // The 30-day option of 300 gold against 100: refused here, nothing sent.
    l.acao("shopWeaponGoodsRadio04");
    l.acao("shopWeaponGoodsBuy");
    EXPECT_EQ(l.ctx.popup->overrides.texts.find(std::string_view("shopBuyRemainPointValue"))->second,
              (std::pair<std::string, std::string>{"-200", "ra r"}));
    l.acao("popup:buy:ok");
    EXPECT_EQ(l.mensagem(), "Gold ou Cash insuficiente.");
    EXPECT_EQ(l.legenda(), "Falha na compra");
    EXPECT_EQ(l.ctx.outgoing.size(), 1u);

    // An item owned for good is not sold again (the next test holds the ownership cases).
    l.ctx.account = lib::Json{{"gold", 5000}, {"owned", {{"k2", 0}}}};
    l.acao("shopWeaponGoodsBuy");
    l.acao("popup:buy:ok");
    EXPECT_EQ(l.legenda(), "Falha na compra");
    EXPECT_EQ(l.ctx.outgoing.size(), 1u);

    // A cash-only row: priced in cash, sent with "cash" true.
    l.ctx.account = lib::Json{{"gold", 0}, {"cash", 500}};
    l.acao("shopWeaponSlot1");
    l.acao("shopWeaponGoodsBuy");
    l.acao("popup:buy:ok");
    EXPECT_EQ(lib::json_dump(l.ultima()), R"({"t":"buy","goods":31,"cash":true,"req":2})");

    // Gifts are off; the preview is a toast.
    l.acao("shopItemGoodsGift");
    EXPECT_EQ(l.mensagem(), "Opção desabilitada.");
    l.acao("shopWeaponInfoPreview");
    ASSERT_TRUE(l.ctx.toast);
    EXPECT_EQ(l.ctx.toast->first, "Visualizar: em breve no Tarvix nativo");
}

// What the account owns decides what is sold again: more time over a time; never a permanent
// option over an item owned at all (for a time, even one run out), nor anything over an item
// owned for good. A refusal says so and sends nothing.
TEST(ShopPurchase, OwnershipDecidesWhatIsSoldAgain) {
    const std::int64_t agora = 1'800'000'000;
    struct Caso {
        const char* nome;
        const char* slot;      // the K-5 (one permanent option) or the K-2 (its 30 days)
        const char* opcao;
        lib::Json possuidos;
        bool vendido;
    };
    const Caso casos[] = {
        {"permanente, nao possui", "shopWeaponSlot1", "shopWeaponGoodsRadio01", lib::Json::object(), true},
        {"permanente sobre tempo", "shopWeaponSlot1", "shopWeaponGoodsRadio01", {{"202003", agora + 86400}}, false},
        {"permanente sobre tempo vencido", "shopWeaponSlot1", "shopWeaponGoodsRadio01", {{"202003", agora - 86400}}, false},
        {"tempo sobre tempo", "shopWeaponSlot2", "shopWeaponGoodsRadio04", {{"k2", agora + 86400}}, true},
        {"tempo sobre permanente", "shopWeaponSlot2", "shopWeaponGoodsRadio04", {{"k2", 0}}, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Loja l;
        l.ctx.account = lib::Json{{"gold", 5000}, {"cash", 5000}, {"owned", c.possuidos}};
        l.acao(c.slot);
        l.acao(c.opcao);
        l.acao("shopWeaponGoodsBuy");
        ASSERT_TRUE(l.s.candidate);
        l.ctx.popup.reset();
        l.acao("popup:buy:ok");
        if (c.vendido) {
            ASSERT_EQ(l.ctx.outgoing.size(), 1u);
            EXPECT_EQ(lib::json_str(l.ultima(), "t"), "buy");
            EXPECT_FALSE(l.ctx.popup);
        } else {
            EXPECT_TRUE(l.ctx.outgoing.empty());
            EXPECT_EQ(l.mensagem(), "Falha na compra do item devido a problemas de rede.");
            EXPECT_EQ(l.legenda(), "Falha na compra");
            EXPECT_FALSE(l.s.purchased);
        }
    }
}

// Every purchase option is asked for by its own goods id, whatever it is (the service refuses
// one it does not sell). A row's days written as 30.0 are 30 days.
TEST(ShopPurchase, EveryOptionIsAskedForByItsGoodsId) {
    Loja l(R"({"goods":{"103004":[[-3,7,100,0,0],[0,30,100,0,0],[5,30.0,200.0,0,0]]}})");
    const std::vector<ShopEntry> lista = l.lista();
    ASSERT_EQ(lista.size(), 1u);
    using telas::shop_catalog::PriceRow;
    const std::vector<PriceRow>& rows = lista[0].rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (PriceRow{5, 30, 200, 0, 0}));
    const std::pair<const char*, const char*> casos[] = {
        {"shopWeaponGoodsRadio01", R"({"t":"buy","goods":-3,"cash":false,"req":1})"},
        {"shopWeaponGoodsRadio02", R"({"t":"buy","goods":0,"cash":false,"req":2})"},
        {"shopWeaponGoodsRadio03", R"({"t":"buy","goods":5,"cash":false,"req":3})"}};
    for (const auto& [radio, pedido] : casos) {
        SCOPED_TRACE(radio);
        l.ctx.popup.reset();
        l.acao(radio);
        l.acao("shopWeaponGoodsBuy");
        ASSERT_TRUE(l.ctx.popup);
        EXPECT_EQ(l.ctx.popup->window, "shopBuyPopup");
        l.acao("popup:buy:ok");
        EXPECT_EQ(lib::json_dump(l.ultima()), pedido);
    }
    // Balances written as floats are the same sums; a fraction or a sum past 64 bits is none.
    const std::pair<lib::Json, std::int64_t> saldos[] = {
        {1000.0, 1000}, {1000.5, 0}, {1e30, 0}, {-5.0, -5}, {"1000", 0}};
    for (const auto& [valor, esperado] : saldos) {
        l.ctx.account["gold"] = valor;
        EXPECT_EQ(l.ctx.gold_balance(), esperado) << valor;
    }
}

TEST(ShopPurchase, SetsAndDetails) {
    Loja l;
    l.acao("shopSetTab");
    l.acao("shopItemGoodsBuy");
    EXPECT_EQ(l.mensagem(), "Comprar K-2 Set por 300 CASH?");
    EXPECT_EQ(l.ctx.popup->tag, "buyset");
    // No balance test for sets: the server decides.
    l.ctx.account["cash"] = 0;
    l.acao("popup:buyset:ok");
    EXPECT_EQ(lib::json_dump(l.ultima()), R"({"t":"buyset","set":"900001","cash":true,"req":1})");

    // Details: a weapon's window, anything else its name.
    l.acao("shopWeaponTab");
    l.acao("shopWeaponSlot2");
    l.acao("shopWeaponInfoDetail");
    ASSERT_TRUE(l.ctx.popup);
    EXPECT_EQ(l.ctx.popup->window, "weExtensionWin");
    EXPECT_TRUE(l.ctx.popup->tag.empty());
    EXPECT_EQ(l.ctx.popup->overrides.texts.find(std::string_view("weDamageValue"))->second.first, "40");
    EXPECT_FLOAT_EQ(l.ctx.popup->overrides.fills.find(std::string_view("weDamageGage"))->second, 0.88f);
    EXPECT_EQ(l.ctx.popup->overrides.texts.find(std::string_view("weRapidValue"))->second.first, "600");
    EXPECT_EQ(l.ctx.popup->overrides.texts.find(std::string_view("weBulletValue"))->second.first, "30/90");
    EXPECT_EQ(l.ctx.popup->overrides.texts.find(std::string_view("weRangeValue"))->second.first, "140 m");
    l.acao("shopCharaTab");
    l.acao("shopWeaponInfoDetail");
    EXPECT_EQ(l.mensagem(), "Bravo");
    EXPECT_EQ(l.legenda(), "Informações");
}

TEST(ShopPurchase, RepliesMatchTheirRequest) {
    Loja l;
    l.acao("shopWeaponSlot2");
    l.acao("shopWeaponGoodsRadio04");   // 30 days
    l.acao("shopWeaponGoodsBuy");
    l.acao("popup:buy:ok");
    ASSERT_EQ(l.s.pending_request, 1u);
    l.ctx.popup.reset();
    const auto resposta = [&](lib::Json req, std::string err = {}) {
        lib::Json m{{"t", "acct"}, {"req", std::move(req)}};
        if (!err.empty()) m["err"] = err;
        l.s.on_server_message(l.ctx, m);
    };
    for (const lib::Json& outro : {lib::Json("1"), lib::Json(-1), lib::Json(2), lib::Json(1.0), lib::Json()}) {
        resposta(outro);
        EXPECT_EQ(l.s.pending_request, 1u) << lib::json_dump(outro);
        EXPECT_FALSE(l.ctx.popup);
    }
    // The server's refusal, in its own words.
    resposta(1, "Você já possui este item para sempre.");
    EXPECT_EQ(l.s.pending_request, 0u);
    EXPECT_EQ(l.mensagem(), "Você já possui este item para sempre.");
    EXPECT_EQ(l.legenda(), "Falha na compra");
    l.ctx.popup.reset();
    resposta(1);   // nothing pending any more
    EXPECT_FALSE(l.ctx.popup);

    // Bought days stored: the offer to activate them, then "activate" with the id as text.
    l.acao("popup:buy:ok");
    l.ctx.account["pending"] = lib::Json{{"k2", 30}};
    resposta(2);
    EXPECT_EQ(l.mensagem(), "Comprado! K-2 (30 Dias) foi GUARDADO no inventário.\nVocê tem 30 dia(s) guardados.\n\n"
                            "Ativar agora?");
    EXPECT_EQ(l.ctx.popup->tag, "stash");
    l.acao("popup:stash:ok");
    EXPECT_EQ(lib::json_dump(l.ultima()), R"({"t":"activate","item":"103004","req":3})");
    EXPECT_EQ(l.s.pending_request, 3u);

    // Started at once: the offer to equip; a primary weapon not equipped has its own note.
    l.ctx.account["pending"] = lib::Json::object();
    resposta(3);
    EXPECT_EQ(l.mensagem(), "Deseja equipar agora?");
    EXPECT_EQ(l.ctx.popup->tag, "eq");
    l.acao("popup:eq:ok");
    EXPECT_EQ(lib::json_dump(l.ultima()), R"({"t":"equip","item":"103004","req":4})");
    EXPECT_EQ(l.s.pending_request, 0u);   // "equip" is not awaited
    l.acao("popup:eq:no");
    EXPECT_EQ(l.mensagem(), "Confira os itens adquiridos no inventário \nNão é possível substituir a arma\n"
                            "pois ainda não foi equipada.");

    // A character asks to change now; a set only says it is done.
    struct Caso {
        std::string_view aba, compra, confirma, mensagem;
    };
    for (const Caso& c : {Caso{"shopCharaTab", "shopCharacterGoodsBuy", "popup:buy:ok", "Deseja trocar agora?"},
                          Caso{"shopSetTab", "shopItemGoodsBuy", "popup:buyset:ok", "Compra concluída."}}) {
        l.ctx.account["gold"] = 5000;
        l.ctx.account["cash"] = 5000;
        l.acao(c.aba);
        l.acao(c.compra);
        l.acao(c.confirma);
        resposta(l.s.pending_request);
        EXPECT_EQ(l.mensagem(), c.mensagem);
    }
    // Entering the shop again forgets the purchase: a late reply is ignored.
    l.acao("shopWeaponTab");
    l.acao("shopWeaponGoodsBuy");
    l.acao("popup:buy:ok");
    ASSERT_NE(l.s.pending_request, 0u);
    l.s.on_enter(l.ctx);
    l.ctx.popup.reset();
    resposta(l.ctx.request_counter);
    EXPECT_FALSE(l.ctx.popup);
}

// ---- The item panels' pieces the shop uses ------------------------------------------------

TEST(ItemPanels, ImagesKindsCategoriesAndEquipment) {
    for (auto [id, caminho] : {std::pair<std::int64_t, const char*>{1600201, "/rml/items/1600006.png"},
                               {1701300, "/rml/items/1701037.png"},
                               {1730301, "/rml/items/1730037.png"},
                               {1701302, "/rml/items/1701302.png"},
                               {1702300, "/rml/items/1702300.png"},
                               {-5, "/rml/items/-5.png"}})
        EXPECT_EQ(telas::item_image_path(id), caminho);

    const auto item = [](std::int64_t id, std::string slot, std::string classe) {
        telas::shop_catalog::GoodsItem g;
        g.id = id;
        g.slot = std::move(slot);
        g.class_name = std::move(classe);
        return g;
    };
    struct Tipo {
        telas::shop_catalog::GoodsItem g;
        std::string texto;
    };
    for (const Tipo& t : {Tipo{item(103060, "1", ""), "Primária (Assault Rifle)"},
                          Tipo{item(104006, "1", "handgun"), "Secundária (Pistola)"},
                          Tipo{item(104007, "1", "smg"), "Primária (smg)"},
                          Tipo{item(204007, "2", ""), "Secundária (-)"},
                          Tipo{item(904007, "9", "x"), " (x)"}})
        EXPECT_EQ(telas::inventario::weapon_kind_text(t.g), t.texto);
    EXPECT_EQ(telas::inventario::part_category_name("Facegear"), "Rosto");
    EXPECT_EQ(telas::inventario::part_category_name("head"), "");

    telas::ScreenContext ctx;
    ctx.account = *lib::parse_json(
        R"({"equip":{"1":"m4a1","2":"+1003","3":"abc","4":"","5":2.5,"red":601001,"Head":"20001","Beret":20002,"Skin":20003.0}})");
    struct Equipado {
        std::string_view slot;
        std::int64_t id;
    };
    for (const Equipado& e : {Equipado{"1", 103060}, {"2", 1003}, {"3", 0}, {"4", 0}, {"5", 0}, {"red", 601001}, {"x", 0}})
        EXPECT_EQ(telas::inventario::equipped_item(ctx.account, e.slot), e.id) << e.slot;
    EXPECT_TRUE(telas::inventario::is_equipped(ctx, item(103060, "1", "")));
    EXPECT_TRUE(telas::inventario::is_equipped(ctx, item(20001, "Head", "")));
    EXPECT_TRUE(telas::inventario::is_equipped(ctx, item(20002, "Beret", "")));
    EXPECT_FALSE(telas::inventario::is_equipped(ctx, item(20003, "Skin", "")));
    EXPECT_FALSE(telas::inventario::is_equipped(ctx, item(601005, "red", "")));
}

// ---- Drawing ----------------------------------------------------------------------------------

TEST(ShopDraw, PanelsRowsAndBadges) {
    Loja l;
    l.s.row_choice = 9;
    l.acao("shopWeaponSlot2");
    l.s.row_choice = 9;
    UiFrame f = l.desenhar();
    EXPECT_EQ(f.layouts, (std::vector<std::string>{"ready_root", "ready_stepshop"}));
    EXPECT_EQ(bandeira(f, "shopWeapon"), 1);
    EXPECT_EQ(bandeira(f, "shopCharacter"), 0);
    EXPECT_EQ(texto(f, telas::gui::label_key("shopSecondaryWeapon")).first, "Arma \nSecundária");
    EXPECT_TRUE(f.overrides.checked.contains("shopWeaponTab"));
    // Four options, the last checked for a choice beyond them; the balance on its price.
    EXPECT_TRUE(f.overrides.checked.contains("shopWeaponGoodsRadio04"));
    EXPECT_FALSE(f.overrides.checked.contains("shopWeaponGoodsRadio01"));
    EXPECT_EQ(texto(f, "shopWeaponGoodsSaleText01").first, "1 Dia");
    EXPECT_EQ(texto(f, "shopWeaponGoodsPointValue04"), (std::pair<std::string, std::string>{"300", "ra"}));
    EXPECT_EQ(texto(f, "shopWeaponGoodsRemainPointValue"), (std::pair<std::string, std::string>{"700", "ra"}));
    EXPECT_EQ(texto(f, "shopWeaponGoodsHavePointStatic").first, "GOLD:");
    EXPECT_TRUE(f.overrides.highlighted.contains("shopWeaponSlot2"));
    EXPECT_EQ(texto(f, "shopDamageValue").first, "40");
    EXPECT_EQ(texto(f, "shopWeaponInfoTerm"), (std::pair<std::string, std::string>{"Não possui", "g"}));
    // Badges: mark 1 NEW, mark 3 NEW with its own style, mark 0 hidden.
    EXPECT_EQ(texto(f, "shopWeaponSlotSaleMark1"), (std::pair<std::string, std::string>{"NEW", "c mark1"}));
    EXPECT_EQ(bandeira(f, "shopWeaponSlotSaleMark2"), 0);
    EXPECT_EQ(texto(f, "shopWeaponSlotSaleMark3"), (std::pair<std::string, std::string>{"NEW", "c mark3"}));
    EXPECT_EQ(texto(f, "shopWeaponFirstSaleText1").first, "Cash item");
    // The accessories tab is drawn by items: a picture, its label and a click region.
    ASSERT_GE(f.items.size(), 3u);
    EXPECT_EQ(std::get<telas::ItemImage>(f.items[0]).texture, "skin/shop_tab_blank");
    EXPECT_EQ(std::get<telas::ItemText>(f.items[1]).style, "c dim");

    // A character: HOT, its cash option, owned for good.
    l.ctx.account["owned"] = lib::Json{{"602002", 0}};
    l.acao("shopCharaTab");
    f = l.desenhar();
    EXPECT_EQ(texto(f, "shopCharacterSaleMark1"), (std::pair<std::string, std::string>{"HOT", "c mark2"}));
    EXPECT_EQ(texto(f, "shopCharacterTerm1"), (std::pair<std::string, std::string>{"Perm.", ""}));
    EXPECT_EQ(texto(f, "shopCharacterPointInfoStatic").first, "Item CASH");
    EXPECT_EQ(texto(f, "shopCharacterTypeCombo").first, "Todos");
    EXPECT_EQ(texto(f, "shopCharacterDescription").first, "Personagem (BLUE)");
    EXPECT_EQ(bandeira(f, "shopAllCharacter"), 1);

    // Items: a namecard's own picture, an item sharing another's, a set's term.
    l.acao("shopItemTab");
    f = l.desenhar();
    EXPECT_EQ(f.overrides.images.find(std::string_view("shopItemDummy4"))->second, "/rml/namecards/3400001.png");
    EXPECT_EQ(f.overrides.images.find(std::string_view("shopItemDummy3"))->second, "/rml/items/1600006.png");
    EXPECT_EQ(texto(f, "shopItemGoodsDayValue01"), (std::pair<std::string, std::string>{"1", "ra"}));
    l.acao("shopSetTab");
    f = l.desenhar();
    EXPECT_EQ(texto(f, "shopItemTerm1").first, "Pacote");
    EXPECT_EQ(bandeira(f, "shopItemSaleMark1"), 0);
    EXPECT_EQ(bandeira(f, "shopItemAllGroup"), 0);
    EXPECT_EQ(texto(f, "shopItemDescription").first, "• K-2 (30 Dias)\n• Capacete (7 Dias)");
    EXPECT_EQ(texto(f, "shopItemGoodsDayValue01"), (std::pair<std::string, std::string>{"Perm", "ra"}));
    EXPECT_EQ(bandeira(f, "shopItemGoodsCashSymbol01"), 1);
    l.acao("shopAccTab");
    f = l.desenhar();
    EXPECT_EQ(bandeira(f, "shopAllCharacter"), 0);
    EXPECT_EQ(std::get<telas::ItemText>(f.items[1]).style, "c w");
}

// A catalogue that could not be loaded is the empty catalogue: an empty shop, with no word
// of its own about it (its only text of its own is the fifth tab's label).
TEST(ShopDraw, AnEmptyCatalogueIsAnEmptyShopSaidNothingOf) {
    Loja l;
    l.ctx.catalogue = telas::shop_catalog::build_from_documents(std::nullopt, std::nullopt, std::nullopt);
    const UiFrame f = l.desenhar();
    EXPECT_TRUE(l.lista().empty());
    std::vector<std::string> textos;
    for (const telas::UiItem& i : f.items)
        if (const auto* t = std::get_if<telas::ItemText>(&i)) textos.push_back(t->text);
    EXPECT_EQ(textos, std::vector<std::string>{"Acessórios"});
    EXPECT_FALSE(f.overrides.clickable.contains("shopWeaponGoodsBuy"));
    // Buttons do nothing on an empty list.
    l.acao("shopWeaponGoodsBuy");
    EXPECT_FALSE(l.ctx.popup);
}

}  // namespace
