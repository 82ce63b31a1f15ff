// The screen manager: switches and history, the back step, the popup's routing, the
// manager's own ids, the lobby's "welcome" after a reset, wheel and finger scrolling, and
// the context's operations the screens use.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"
#include "telas/telas.hpp"

namespace {

using telas::ScreenId;
using telas::ScreenManager;

// What the screens heard, in order: "<id> enter", "<id> acao <x>", "<id> msg <t>".
struct Escuta {
    // Shared by the seven screens of one manager, so the calls of different screens land in one
    // list in the order they happened.
    std::vector<std::string> linhas;
};

// Stands in for a real screen and writes down each call it gets except draw. Its id is the first
// word of a line, so a test can tell which screen the manager chose.
class TelaEscuta final : public telas::Screen {
public:
    TelaEscuta(ScreenId id, std::shared_ptr<Escuta> e) : id_(id), e_(std::move(e)) {}
    void draw(telas::ScreenContext&, telas::UiFrame&) override {}
    void on_action(telas::ScreenContext& ctx, std::string_view id) override {
        e_->linhas.push_back(fmt::format("{} acao {}", id_, id));
        // Only raises the flag. The manager takes the step back itself once the action returns,
        // which is how the "voltar" cases below shorten the history without calling anything else.
        if (id == "voltar") ctx.back = true;
    }
    void on_server_message(telas::ScreenContext&, const lib::Json& m) override {
        e_->linhas.push_back(fmt::format("{} msg {}", id_, lib::json_str(m, "t")));
    }
    void on_enter(telas::ScreenContext&) override { e_->linhas.push_back(fmt::format("{} enter", id_)); }

private:
    ScreenId id_;
    std::shared_ptr<Escuta> e_;
};

// A manager whose seven screens report to `escuta`; nothing is fetched.
struct Gerente {
    // Declared before m and handed to every screen as a shared_ptr, so the list outlives whichever
    // side is destroyed first.
    std::shared_ptr<Escuta> escuta = std::make_shared<Escuta>();
    // Each fetch fails with an error, so these tests run without a network and without the
    // screens' resources.
    ScreenManager m =
        ScreenManager::create([](const std::string&, bool) -> std::expected<std::vector<std::uint8_t>, std::string> {
            return std::unexpected(std::string("sem rede"));
        });
    Gerente() {
        // Replaces the screens that create() made. The index is also the id a screen reports, so
        // "4 enter" means that m.screens[4] was entered.
        for (ScreenId i = 0; i < telas::kScreens; ++i) m.screens[i] = std::make_unique<TelaEscuta>(i, escuta);
    }
    // Returns the lines heard so far and leaves the list empty, so two calls in a row never report
    // the same line twice.
    std::vector<std::string> ouvido() { return std::exchange(escuta->linhas, {}); }
};

using Linhas = std::vector<std::string>;
using Historia = std::vector<ScreenId>;

TEST(ScreenManager, TrocasHistoricoEVolta) {
    struct Caso {
        const char* nome;
        std::vector<std::string> acoes;
        Historia historia;
        Linhas ouvido;
    };
    // History starts as {4}. A switch to the current screen is ignored, but an older screen may
    // appear again: 5, 6, 5 gives {4, 5, 6, 5}. Going back drops the last entry and does not call
    // on_enter on the screen uncovered, so no second "6 enter" is heard. The last entry left is
    // never dropped.
    const Caso casos[] = {
        {"nada", {}, {4}, {}},
        {"loja", {"mbShop"}, {4, 6}, {"6 enter"}},
        {"loja de novo nao muda", {"mbShop", "ir_shop"}, {4, 6}, {"6 enter"}},
        {"4 5 6 5", {"mbInventory", "mbShop", "ir_inv"}, {4, 5, 6, 5}, {"5 enter", "6 enter", "5 enter"}},
        {"volta sem enter",
         {"mbInventory", "mbShop", "ir_inv", "voltar"},
         {4, 5, 6},
         {"5 enter", "6 enter", "5 enter", "5 acao voltar"}},
        {"volta com um so", {"voltar", "voltar"}, {4}, {"4 acao voltar", "4 acao voltar"}},
        {"home pelo menu", {"tt:home", "tt:home"}, {4, 0}, {"0 enter"}},
        {"eventos", {"tt:eventos"}, {4, 1}, {"1 enter"}},
        {"id desconhecido vai a tela", {"lbRefresh"}, {4}, {"4 acao lbRefresh"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Gerente g;
        for (const auto& a : c.acoes) g.m.on_action(a);
        EXPECT_EQ(g.m.history, c.historia);
        // current must match the end of the history after switches and steps back alike.
        EXPECT_EQ(g.m.current, c.historia.back());
        EXPECT_EQ(g.ouvido(), c.ouvido);
    }
}

// These ids are consumed by the manager: each changes the drawer, the outbox or the toast, and the
// current screen hears nothing.
TEST(ScreenManager, IdsDoProprioGerente) {
    struct Caso {
        const char* id;
        bool gaveta_aberta;  // before the id
        bool gaveta_depois;
        std::vector<telas::Outbox> outbox;
        const char* toast;  // nullptr: none
    };
    using O = telas::Outbox;
    // Entries that begin with "tt:" close the drawer whatever they lead to, while "tt_panel"
    // leaves it open. A name with no destination, even the empty one in "tt:", ends in the same
    // notice.
    const Caso casos[] = {
        {"tt_tab", false, true, {}, nullptr},
        {"tt_tab", true, false, {}, nullptr},
        {"tt_x", true, false, {}, nullptr},
        {"tt_back", true, false, {}, nullptr},
        {"tt_panel", true, true, {}, nullptr},
        {"mbOption", false, false, {O::Opcoes}, nullptr},
        {"mbExit", false, false, {O::Menu}, nullptr},
        {"tt:treino", true, false, {O::Treino}, nullptr},
        {"mbClan", false, false, {}, "Em breve no Tarvix nativo"},
        {"ir_rk", false, false, {}, "Em breve no Tarvix nativo"},
        {"tt:ranking", true, false, {}, "Em breve no Tarvix nativo"},
        {"tt:", true, false, {}, "Em breve no Tarvix nativo"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        Gerente g;
        g.m.drawer_open = c.gaveta_aberta;
        g.m.on_action(c.id);
        EXPECT_EQ(g.m.drawer_open, c.gaveta_depois);
        EXPECT_EQ(g.m.context.outbox, c.outbox);
        if (c.toast) {
            // Stops the case here when there is no toast, since the next line dereferences it.
            ASSERT_TRUE(g.m.context.toast);
            EXPECT_EQ(g.m.context.toast->first, c.toast);
        } else {
            EXPECT_FALSE(g.m.context.toast);
        }
        EXPECT_EQ(g.ouvido(), Linhas{});
    }
}

// While a popup is open it comes before the manager's own ids: "tt_tab" does not open the drawer
// and "mbShop" does not switch screens.
TEST(ScreenManager, PopupRecebeTodosOsIds) {
    struct Caso {
        const char* tag;
        const char* id;
        Linhas ouvido;
        bool aberto_depois;
    };
    // The two buttons close the popup and report "popup:<tag>:ok" or "popup:<tag>:no"; with an
    // empty tag they close it silently. "modal" is swallowed. Any other id here goes to the screen
    // as "popup:ctl:<id>" and the popup stays open.
    const Caso casos[] = {
        {"sair", "lbJoinConfirm", {"4 acao popup:sair:ok"}, false},
        {"sair", "lbJoinCancel", {"4 acao popup:sair:no"}, false},
        {"", "lbJoinConfirm", {}, false},
        {"", "lbJoinCancel", {}, false},
        {"sair", "modal", {}, true},
        {"sair", "tt_tab", {"4 acao popup:ctl:tt_tab"}, true},
        {"sair", "mbShop", {"4 acao popup:ctl:mbShop"}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(fmt::format("{} {}", c.tag, c.id));
        Gerente g;
        g.m.context.open_popup("m", "c", true, c.tag);
        g.m.on_action(c.id);
        EXPECT_EQ(g.ouvido(), c.ouvido);
        EXPECT_EQ(g.m.context.popup.has_value(), c.aberto_depois);
        EXPECT_FALSE(g.m.drawer_open);
        EXPECT_EQ(g.m.history, Historia{4});
    }
}

TEST(ScreenManager, PopupFechaAoTrocarVoltarOuReiniciar) {
    Gerente g;
    g.m.context.open_popup("m", "c", false, "t");
    g.m.switch_to(5);
    EXPECT_FALSE(g.m.context.popup);
    g.m.context.open_popup("m", "c", false, "t");
    // Sets the flag by hand and applies it directly, the same step a screen's "voltar" leads to.
    g.m.context.back = true;
    g.m.apply_navigation();
    EXPECT_FALSE(g.m.context.popup);
    g.m.context.open_popup("m", "c", false, "t");
    g.m.reset();
    EXPECT_FALSE(g.m.context.popup);
    // Only the switch enters a screen. The step back to 4 and the reset call no on_enter.
    EXPECT_EQ(g.ouvido(), Linhas{"5 enter"});
}

TEST(ScreenManager, OpenPopupMontaODialogo) {
    for (bool dois : {false, true}) {
        SCOPED_TRACE(dois);
        telas::ScreenContext ctx;
        // Opened first so that the second call has something to replace; no text or tag of it may
        // remain.
        ctx.open_popup("primeiro", "x", true, "velho");
        ctx.open_popup("Sair da sala?", "Aviso", dois, "sair");
        ASSERT_TRUE(ctx.popup);
        const telas::Popup& p = *ctx.popup;
        EXPECT_EQ(p.window, "lbJoinWin");
        EXPECT_EQ(p.tag, "sair");
        EXPECT_EQ(p.confirm, "lbJoinConfirm");
        EXPECT_EQ(p.cancel, "lbJoinCancel");
        const auto& o = p.overrides;
        using Par = std::pair<std::string, std::string>;
        EXPECT_EQ(o.texts.at("lbJoinCaption"), (Par{"Aviso", "c"}));
        EXPECT_EQ(o.texts.at("lbJoinMessage"), (Par{"Sair da sala?", "msg"}));
        // The key is the button's id, a byte of value 1 and the part's name. A hex escape in C++
        // takes as many hex digits as follow, so this literal works because "l" is not one; a part
        // name starting with a to f or a digit would need the literal split.
        EXPECT_EQ(o.texts.at(std::string("lbJoinConfirm\x01lbl")), (Par{"Confirmar", "c lbl"}));
        EXPECT_EQ(o.texts.at(std::string("lbJoinCancel\x01lbl")), (Par{"Cancelar", "c lbl"}));
        EXPECT_EQ(o.line_heights.at("lbJoinMessage"), 15);
        EXPECT_EQ(o.flags.at("lbJoinInput"), 0);
        // The third argument decides whether the cancel button is on. The text field is off in
        // both forms.
        EXPECT_EQ(o.flags.at("lbJoinCancel"), dois ? 1 : 0);
        // Both buttons are listed as clickable even when the cancel button's flag is 0.
        EXPECT_EQ(o.clickable.size(), 2u);
        EXPECT_TRUE(o.clickable.contains("lbJoinConfirm") && o.clickable.contains("lbJoinCancel"));
    }
}

TEST(ScreenManager, CrossplayAlternaENotifica) {
    Gerente g;
    g.m.on_action("tt:cross");
    // The account had no "cross" yet, which counts as off, so the first toggle writes true.
    EXPECT_EQ(lib::json_dump(g.m.context.account), R"({"cross":true})");
    ASSERT_TRUE(g.m.context.toast);
    EXPECT_EQ(g.m.context.toast->first, "Crossplay ligado: você vê as salas de PC.");
    g.m.on_action("tt:cross");
    EXPECT_EQ(g.m.context.toast->first, "Crossplay desligado: só salas de celular.");
    // Messages pile up in order, while the toast holds just the latest text.
    ASSERT_EQ(g.m.context.outgoing.size(), 2u);
    EXPECT_EQ(lib::json_dump(g.m.context.outgoing[0]), R"({"t":"cross","on":true})");
    EXPECT_EQ(lib::json_dump(g.m.context.outgoing[1]), R"({"t":"cross","on":false})");
    // Another type counts as absent.
    g.m.context.account = lib::Json{{"cross", "sim"}, {"name", "a"}};
    // "sim" is not a boolean, so it reads as off and the toggle gives true. The other keys of the
    // account survive.
    g.m.on_action("tt:cross");
    EXPECT_EQ(lib::json_dump(g.m.context.account), R"({"cross":true,"name":"a"})");
}

TEST(ScreenManager, WelcomeDepoisDoReset) {
    struct Caso {
        const char* nome;
        std::vector<std::string> mensagens;
        Historia historia;
        bool just_reset;
    };
    // The first welcome without a room after a reset opens the home, {4, 0}, and clears
    // just_reset. The next one finds the flag clear and returns to {4}. A welcome with room 7
    // stays on 4 and leaves the flag set.
    const Caso casos[] = {
        {"sem sala abre a home", {R"({"t":"welcome","room":null,"nick":"ana"})"}, {4, 0}, false},
        {"sem a chave room", {R"({"t":"welcome"})"}, {4, 0}, false},
        {"o segundo volta as salas", {R"({"t":"welcome","room":null})", R"({"t":"welcome","room":null})"}, {4}, false},
        {"com sala fica nas salas", {R"({"t":"welcome","room":7})"}, {4}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Gerente g;
        g.m.switch_to(6);
        g.m.reset();
        // Throws away the "6 enter" of the setup.
        g.ouvido();
        for (const auto& t : c.mensagens) g.m.on_server_message(*lib::parse_json(t));
        EXPECT_EQ(g.m.history, c.historia);
        EXPECT_EQ(g.m.current, c.historia.back());
        EXPECT_EQ(g.m.just_reset, c.just_reset);
    }
    Gerente g;
    g.m.reset();
    g.m.on_server_message(*lib::parse_json(R"({"t":"welcome","nick":"ana","acct":{"cash":3}})"));
    EXPECT_EQ(g.m.context.nickname, "ana");
    EXPECT_EQ(g.m.context.cash_balance(), 3);
    // The switch to the home happens before the message is handed on, so the home screen, not
    // screen 4, receives the welcome.
    EXPECT_EQ(g.ouvido(), (Linhas{"0 enter", "0 msg welcome"}));
    // A message that is no object changes nothing and still reaches the screen.
    g.m.on_server_message(lib::Json::array());
    // An array has no "t", so the type reads as empty and the line ends in a space.
    EXPECT_EQ(g.ouvido(), (Linhas{"0 msg "}));
}

TEST(ScreenManager, ResetEsvaziaAFilaDeSaida) {
    Gerente g;
    // One numbered request and one plain message are queued, so the reset has to drop both kinds.
    g.m.context.send_request(lib::Json{{"t", "buy"}});
    g.m.context.outgoing.push_back(lib::Json{{"t", "rooms"}});
    g.m.switch_to(5);
    g.m.drawer_open = true;
    g.m.reset();
    EXPECT_TRUE(g.m.context.outgoing.empty());
    EXPECT_EQ(g.m.history, Historia{4});
    EXPECT_TRUE(g.m.just_reset);
    EXPECT_TRUE(g.m.drawer_open);  // the reset leaves the drawer alone
}

TEST(ScreenManager, RodaERolagemPorArrasto) {
    Gerente g;
    g.m.batch.regions.push_back({0, 0, 1000, 1000, "fundo"});
    // A region is x, y, width, height and id: this one reaches x 300 and y 400, so the point (300,
    // 400) below still belongs to it, and (500, 500) falls to "fundo".
    g.m.batch.regions.push_back({100, 100, 200, 300, "lista"});
    struct Caso {
        float x, y;
        int passos;
        Linhas ouvido;
    };
    const Caso roda[] = {
        {150, 150, -1, {"4 acao scroll:lista:-1"}},  // the last region recorded wins
        {300, 400, 1, {"4 acao scroll:lista:1"}},    // edges count
        {500, 500, 2, {"4 acao scroll:fundo:2"}},   {150, 150, 0, {}}, {2000, 10, 1, {}},
    };
    for (std::size_t i = 0; i < std::size(roda); ++i) {
        const auto& c = roda[i];
        SCOPED_TRACE(i);
        // Zero steps, or a point outside both regions, as (2000, 10), tells the screen nothing.
        g.m.scroll_at(c.x, c.y, c.passos);
        EXPECT_EQ(g.ouvido(), c.ouvido);
    }

    // A finger 100 pixels up over the list in moves of 10: two steps, 20 pixels carried.
    for (int i = 0; i <= 10; ++i) g.m.on_touch_drag(9, 150, 350 - 10.0f * static_cast<float>(i));
    // The first call only records the position; the other ten move y from 350 to 250. At 40 pixels
    // a step, 100 gives two steps and leaves 20. Moving up scrolls by +1, while the remainder
    // keeps the finger's negative sign.
    EXPECT_EQ(g.ouvido(), (Linhas{"4 acao scroll:lista:1", "4 acao scroll:lista:1"}));
    EXPECT_FLOAT_EQ(g.m.touch_drags.at(9).remainder, -20);
    // Another finger keeps its own record; a position that is not a number carries nothing.
    g.m.on_touch_drag(3, 150, 200);
    g.m.on_touch_drag(3, 150, std::nanf(""));
    g.m.on_touch_drag(3, 150, 150);
    // Straight from 200 to 150 would be 50 pixels, more than one step. With the NaN reading in
    // between, neither a step nor a remainder may come of it.
    EXPECT_FLOAT_EQ(g.m.touch_drags.at(3).remainder, 0);
    EXPECT_EQ(g.ouvido(), Linhas{});
    // Ignored while a popup is open.
    g.m.context.open_popup("m", "c", false, "");
    g.m.on_touch_drag(9, 150, 100);
    EXPECT_EQ(g.ouvido(), Linhas{});
    // The finger went from 250 to 100, yet the remainder is what it was before the popup.
    EXPECT_FLOAT_EQ(g.m.touch_drags.at(9).remainder, -20);
}

TEST(ScreenContext, PedidosNumeradosESaldos) {
    telas::ScreenContext ctx;
    // The number returned is the one written into the message as "req". It starts at 1 and rises
    // by one with each request of the context.
    EXPECT_EQ(ctx.send_request(lib::Json{{"t", "buy"}}), 1u);
    EXPECT_EQ(ctx.send_request(lib::Json{{"t", "equip"}}), 2u);
    ASSERT_EQ(ctx.outgoing.size(), 2u);
    EXPECT_EQ(lib::json_dump(ctx.outgoing[0]), R"({"t":"buy","req":1})");
    EXPECT_EQ(lib::json_dump(ctx.outgoing[1]), R"({"t":"equip","req":2})");

    struct Caso {
        const char* conta;
        std::int64_t cash, gold;
    };
    // Only integers that fit in 64 signed bits count. 2.5, the text "9" and 9223372036854775808,
    // one above the maximum, read as 0 instead of being rounded, converted or wrapped. An account
    // that is null or an array has both balances at 0.
    const Caso casos[] = {
        {"null", 0, 0},
        {R"({"cash":-5,"gold":7})", -5, 7},
        {R"({"cash":2.5,"gold":"9"})", 0, 0},
        {R"({"cash":9223372036854775807})", 9223372036854775807, 0},
        {R"({"cash":9223372036854775808})", 0, 0},
        {R"({"cash":-9223372036854775808})", INT64_MIN, 0},
        {"[1,2]", 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.conta);
        // The same context is reused, so the balances must be read from the account at each call,
        // with nothing kept from the case before.
        ctx.account = *lib::parse_json(c.conta);
        EXPECT_EQ(ctx.cash_balance(), c.cash);
        EXPECT_EQ(ctx.gold_balance(), c.gold);
    }
}

TEST(ScreenManager, TelasAindaVaziasAvisamUmaVez) {
    teste::Pasta pasta("telas");
    lib::open_log_file(pasta.p / "log.txt");
    // Keeps the screens that create() makes, since their own draw is under test; here each fetch
    // succeeds with no bytes.
    ScreenManager m = ScreenManager::create(
        [](const std::string&, bool) -> std::expected<std::vector<std::uint8_t>, std::string> { return {}; });
    // Screen 4 is drawn twice and screen 6 once, so three draws must leave two lines.
    for (ScreenId id : {ScreenId{4}, ScreenId{4}, ScreenId{6}}) {
        telas::UiFrame f;
        m.screens[id]->draw(m.context, f);
        EXPECT_TRUE(f.layouts.empty() && f.items.empty());
    }
    // Moves the log to another file before log.txt is read back.
    lib::open_log_file(pasta.p / "outro.txt");
    // The screens' lines (the catalogue's loader may log its own beside them).
    std::string log;
    std::istringstream linhas(pasta.read("log.txt"));
    for (std::string l; std::getline(linhas, l);)
        if (l.starts_with("telas: ")) log += l + "\n";
    EXPECT_EQ(log,
              "telas: a tela salas ainda nao existe nesta versao\n"
              "telas: a tela loja ainda nao existe nesta versao\n");
}

}  // namespace
