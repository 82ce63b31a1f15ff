// The account economy of the local game server: purchases of items and sets priced from the
// goods document, refusals with their reasons, days stored while bought time runs and their
// activation, equipment per category and what a match player then holds and wears, and
// requests repeated with the same "req" applied once. Then two guests of the in-process
// service, each with the real session and shop screen: a purchase, a refused one and a set,
// balances and items changing exactly once per "req".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ambiente_teste.hpp"
#include "espera_teste.hpp"
#include "jogo/jogo.hpp"
#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"
#include "telas/inventario.hpp"
#include "telas/loja.hpp"
#include "telas/salas.hpp"
#include "telas/registro.hpp"
#include "telas/telas.hpp"

namespace {

using jogo::LinkId;
using namespace std::chrono_literals;

constexpr std::string_view kBens = R"({
 "goods":{"103004":[[1,7,1000,0,0],[2,0,5000,0,0],[3,30,0,200,0]],
          "601005":[[4,30,3000,0,0]],
          "602009":[[9,30,3000,0,0]],
          "20001":[[5,7,500,0,0]],
          "103060":[[6,0,100,0,0]],
          "110001":[[7,0,99999,0,0],[8,0,0,9999,0]],
          "-5":[[-3,7,10,0,0]],"40002":[[0,7,10,0,0]]},
  "slot":{"601001":"red","601005":"red","602009":"blue","20001":"Head"},
 "sets":{"90":{"name":"S","items":[[103004,30],["20001",7]],"gold":2000,"cash":0},
         "91":{"name":"Todos","items":[[103060,0],[202003,0]],"gold":10,"cash":0},
         "92":{"name":"Cash","items":[[20001,1]],"gold":0,"cash":50}}})";

// The messages each link got (batches opened).
struct Caixa {
    std::map<LinkId, std::vector<lib::Json>> msgs;
    void por(const std::vector<jogo::Envio>& envios) {
        for (const jogo::Envio& e : envios) {
            if (e.fechar || e.binario) continue;
            auto j = lib::parse_json(e.texto);
            ASSERT_TRUE(j);
            if (lib::json_str(*j, "t") == "sts")
                for (const auto& x : (*j)["l"]) msgs[e.para].push_back(x);
            else
                msgs[e.para].push_back(*j);
        }
    }
    std::vector<lib::Json> de(LinkId id) { return std::exchange(msgs[id], {}); }
};

class Economia : public ::testing::Test {
protected:
    void SetUp() override { lib::set_relogio(relogio); }
    void TearDown() override { lib::set_relogio(nullptr); }

    jogo::Config config() {
        jogo::Config c;
        c.bens = kBens;
        return c;
    }
    // A guest's lobby link, its welcome and first account read.
    std::pair<LinkId, lib::Json> convidado(const std::string& nick) {
        const LinkId id = proximo++;
        caixa.por(srv.abrir(id, "/ws"));
        caixa.por(srv.texto(id, lib::json_dump(lib::Json{{"t", "hello"}, {"nick", nick}})));
        lib::Json welcome;
        for (const lib::Json& m : caixa.de(id))
            if (lib::json_str(m, "t") == "welcome") welcome = m;
        return {id, welcome};
    }
    // The one "acct" answer of a request.
    lib::Json pedir(LinkId id, lib::Json m) {
        caixa.por(srv.texto(id, lib::json_dump(m)));
        std::vector<lib::Json> r = caixa.de(id);
        EXPECT_EQ(r.size(), 1u) << lib::json_dump(m);
        if (r.empty()) return {};
        EXPECT_EQ(lib::json_str(r[0], "t"), "acct");
        return r[0];
    }
    std::int64_t agora() const {
        return std::chrono::duration_cast<std::chrono::seconds>(relogio->parede().time_since_epoch()).count();
    }

    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
    jogo::Servidor srv{config()};
    Caixa caixa;
    LinkId proximo = 1;
};

lib::Json compra(std::int64_t goods, bool cash, std::int64_t req) {
    return {{"t", "buy"}, {"goods", goods}, {"cash", cash}, {"req", req}};
}

TEST_F(Economia, PurchasesStoredDaysAndRefusals) {
    auto [ana, w] = convidado("ana");
    const std::int64_t t0 = agora();
    constexpr std::int64_t D = 86400;
    struct Passo {
        const char* nome;
        lib::Json pedido;
        std::string erro;
        std::int64_t gold, cash;
        std::optional<std::int64_t> expira;   // of k2, relative to t0 (none: not owned)
        std::optional<std::int64_t> guardados;
        std::chrono::hours depois{0};        // the clock moves after the step
    };
    const Passo passos[] = {
        {"7 dias", compra(1, false, 1), "", 29000, 1500, 7 * D, {}},
        {"7 dias de novo: guardados", compra(1, false, 2), "", 28000, 1500, 7 * D, 7},
        {"30 dias em cash: guardados", compra(3, true, 3), "", 28000, 1300, 7 * D, 37},
        {"ativados: somam", {{"t", "activate"}, {"item", "k2"}, {"req", 4}}, "", 28000, 1300, 44 * D, {}},
        {"nada a ativar", {{"t", "activate"}, {"item", "103004"}, {"req", 5}}, "Não há dias guardados deste item.",
         28000, 1300, 44 * D, {}},
        {"item invalido", {{"t", "activate"}, {"item", 103004}, {"req", 6}}, "Item inválido.", 28000, 1300, 44 * D, {}},
        {"desconhecido", compra(99, false, 7), "Item desconhecido.", 28000, 1300, 44 * D, {}},
        // Ids that are not positive name nothing a player may hold, even listed in the goods.
        {"goods negativo", compra(-3, false, 71), "Item desconhecido.", 28000, 1300, 44 * D, {}},
        {"goods zero", compra(0, false, 72), "Item desconhecido.", 28000, 1300, 44 * D, {}},
        {"equipar negativo", {{"t", "equip"}, {"item", "-5"}, {"req", 73}}, "Item inválido.", 28000, 1300, 44 * D, {}},
        {"ativar negativo", {{"t", "activate"}, {"item", "-5"}, {"req", 74}}, "Item inválido.", 28000, 1300, 44 * D, {}},
        {"moeda errada", compra(3, false, 8), "Esta opção não é vendida por GOLD.", 28000, 1300, 44 * D, {}},
        {"gold curto", compra(7, false, 9), "Gold insuficiente.", 28000, 1300, 44 * D, {}},
        {"cash curto", compra(8, true, 10), "Cash insuficiente.", 28000, 1300, 44 * D, {}},
        {"ja possui para sempre", compra(6, false, 11), "Você já possui este item para sempre.", 28000, 1300, 44 * D, {},
         std::chrono::hours(24 * 50)},
        // Run out: bought days start again from now.
        {"vencido: de agora", compra(1, false, 12), "", 27000, 1300, 57 * D, {}},
        // While they run, the permanent option is not sold over them; once they ran out it is.
        {"permanente sobre tempo", compra(2, false, 13),
         "Você possui este item por tempo: a opção permanente não é vendida por cima dele.", 27000, 1300, 57 * D, {},
         std::chrono::hours(24 * 8)},
        {"para sempre", compra(2, false, 14), "", 22000, 1300, 0, {}},
        {"depois de permanente", compra(1, false, 15), "Você já possui este item para sempre.", 22000, 1300, 0, {}},
    };
    for (const Passo& p : passos) {
        SCOPED_TRACE(p.nome);
        const lib::Json r = pedir(ana, p.pedido);
        EXPECT_EQ(r["req"], p.pedido["req"]);
        EXPECT_EQ(lib::json_str(r, "err"), p.erro);
        EXPECT_EQ(r.contains("err"), !p.erro.empty());
        const lib::Json& acct = r["acct"];
        EXPECT_EQ(acct["gold"], p.gold);
        EXPECT_EQ(acct["cash"], p.cash);
        if (p.expira) {
            ASSERT_TRUE(acct["owned"].contains("k2"));
            EXPECT_EQ(acct["owned"]["k2"].get<std::int64_t>(), *p.expira == 0 ? 0 : t0 + *p.expira);
        } else {
            EXPECT_FALSE(acct["owned"].contains("k2"));
        }
        EXPECT_EQ(acct["pending"].contains("k2") ? std::optional(acct["pending"]["k2"].get<std::int64_t>()) : std::nullopt,
                  p.guardados);
        relogio->avancar(p.depois);
    }
}

TEST_F(Economia, SetsGiveEveryItemOnceAndRefuseWhatIsOwnedForGood) {
    auto [ana, w] = convidado("ana");
    lib::Json r = pedir(ana, {{"t", "buyset"}, {"set", "90"}, {"cash", false}, {"req", 1}});
    EXPECT_FALSE(r.contains("err"));
    EXPECT_EQ(r["acct"]["gold"], 28000);
    EXPECT_EQ(r["acct"]["owned"]["k2"], agora() + 30 * 86400);
    EXPECT_EQ(r["acct"]["owned"]["20001"], agora() + 7 * 86400);
    struct Caso {
        lib::Json set;
        bool cash;
        std::string erro;
    };
    std::int64_t req = 10;
    for (const Caso& c : {Caso{"91", false, "Você já possui todos os itens deste pacote para sempre."},
                          Caso{"99", false, "Pacote desconhecido."}, Caso{90, false, "Pacote desconhecido."},
                          Caso{"92", false, "Este pacote não é vendido por GOLD."}}) {
        SCOPED_TRACE(lib::json_dump(c.set));
        r = pedir(ana, {{"t", "buyset"}, {"set", c.set}, {"cash", c.cash}, {"req", req++}});
        EXPECT_EQ(lib::json_str(r, "err"), c.erro);
        EXPECT_EQ(r["acct"]["gold"], 28000);
    }
    r = pedir(ana, {{"t", "buyset"}, {"set", "92"}, {"cash", true}, {"req", req++}});
    EXPECT_EQ(r["acct"]["cash"], 1450);
    EXPECT_EQ(r["acct"]["pending"]["20001"], 1);   // its 7 days still run
}

// The goods document as its writer may print it: 30.0 is 30 days; a row whose days are no
// count (below 0, a fraction, missing) is not sold at all, never "for good"; a set item of
// negative days is left out of the set.
TEST(EconomiaDoDocumento, DaysThatAreNoCountSellNothingForGood) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    jogo::Config c;
    c.bens = R"({"goods":{"103004":[[1,30.0,1000,0,0],[2,-7,500,0,0],[3,7.5,100,0,0],[4]],
                        "104006":[[5,7,1000.0,0,0]]},
              "sets":{"90":{"items":[[110001,30.0],[106001,-1]],"gold":2000,"cash":0}}})";
    jogo::Servidor srv{c};
    Caixa caixa;
    caixa.por(srv.abrir(1, "/ws"));
    caixa.por(srv.texto(1, lib::json_dump(lib::Json{{"t", "hello"}, {"nick", "ana"}})));
    caixa.de(1);
    const auto pedir = [&](lib::Json m) {
        caixa.por(srv.texto(1, lib::json_dump(m)));
        std::vector<lib::Json> r = caixa.de(1);
        return r.empty() ? lib::Json() : r.back();
    };
    const std::int64_t t0 =
        std::chrono::duration_cast<std::chrono::seconds>(relogio->parede().time_since_epoch()).count();
    struct Caso {
        std::int64_t goods;
        std::string erro;
        std::int64_t gold;
    };
    std::int64_t req = 1;
    for (const Caso& k : {Caso{2, "Item desconhecido.", 30000}, Caso{3, "Item desconhecido.", 30000},
                          Caso{4, "Item desconhecido.", 30000}, Caso{1, "", 29000}, Caso{5, "", 28000}}) {
        SCOPED_TRACE(k.goods);
        const lib::Json r = pedir(compra(k.goods, false, req++));
        EXPECT_EQ(lib::json_str(r, "err"), k.erro);
        EXPECT_EQ(r["acct"]["gold"], k.gold);
    }
    const lib::Json r = pedir({{"t", "buyset"}, {"set", "90"}, {"cash", false}, {"req", req++}});
    EXPECT_FALSE(r.contains("err"));
    const lib::Json& owned = r["acct"]["owned"];
    EXPECT_EQ(owned["k2"], t0 + 30 * 86400);
    EXPECT_EQ(owned["104006"], t0 + 7 * 86400);
    EXPECT_EQ(owned["110001"], t0 + 30 * 86400);
    EXPECT_FALSE(owned.contains("106001"));
    lib::set_relogio(nullptr);
}

// A request repeated with its "req" (an answer lost on the way) is answered again without
// being applied again; another session's same number is its own request; without "req"
// every message counts.
TEST_F(Economia, ARequestIsAppliedOncePerReq) {
    auto [ana, wa] = convidado("ana");
    auto [bia, wb] = convidado("bia");
    for (int i = 0; i < 3; ++i) {
        const lib::Json r = pedir(ana, compra(1, false, 7));
        EXPECT_EQ(r["req"], 7);
        EXPECT_EQ(r["acct"]["gold"], 29000);
        EXPECT_FALSE(r["acct"]["pending"].contains("k2"));
    }
    const lib::Json recusa = pedir(ana, compra(99, false, 8));
    EXPECT_EQ(lib::json_dump(pedir(ana, compra(1, false, 8))), lib::json_dump(recusa));
    EXPECT_EQ(pedir(bia, compra(1, false, 7))["acct"]["gold"], 29000);
    lib::Json sem = compra(1, false, 0);
    sem.erase("req");
    pedir(ana, sem);
    const lib::Json r = pedir(ana, sem);
    EXPECT_FALSE(r.contains("req"));
    EXPECT_EQ(r["acct"]["gold"], 27000);
    EXPECT_EQ(r["acct"]["pending"]["k2"], 14);
    // A negative or fractional "req" is none.
    for (const lib::Json& req : {lib::Json(-1), lib::Json(2.5), lib::Json("3")}) {
        lib::Json m = compra(99, false, 0);
        m["req"] = req;
        EXPECT_FALSE(pedir(ana, m).contains("req"));
    }
}

// Equipment per category, only of items owned and not run out, and what the match then
// gives the player: its primary, its kit, its team's character, its parts.
TEST_F(Economia, EquipmentReachesTheMatch) {
    auto [ana, wa] = convidado("ana");
    auto [bia, wb] = convidado("bia");
    for (std::int64_t g : {1, 4, 9, 5}) EXPECT_FALSE(pedir(ana, compra(g, false, g)).contains("err"));
    struct Caso {
        lib::Json pedido;
        std::string erro;
    };
    const Caso casos[] = {
        {{{"t", "equip"}, {"item", "k2"}, {"req", 20}}, ""},
        {{{"t", "equip"}, {"item", "601005"}, {"req", 21}}, ""},
        {{{"t", "equip"}, {"item", "602009"}, {"req", 22}}, ""},
        {{{"t", "equip"}, {"item", "20001"}, {"req", 23}}, ""},
        {{{"t", "equip"}, {"item", "202010"}, {"req", 24}}, "Você não possui este item."},
        {{{"t", "equip"}, {"item", "abc"}, {"req", 25}}, "Item inválido."},
        {{{"t", "equip"}, {"item", "k5"}, {"req", 26}}, ""},
        {{{"t", "unequip"}, {"slot", "Head"}, {"req", 27}}, ""},
        {{{"t", "unequip"}, {"slot", "1"}, {"req", 28}}, "Categoria inválida."},
        {{{"t", "equip"}, {"item", "20001"}, {"req", 29}}, ""},
    };
    lib::Json r;
    for (const Caso& c : casos) {
        SCOPED_TRACE(lib::json_dump(c.pedido));
        r = pedir(ana, c.pedido);
        EXPECT_EQ(lib::json_str(r, "err"), c.erro);
    }
    EXPECT_EQ(r["acct"]["equip"], (lib::Json{{"1", "k2"}, {"2", "k5"}, {"3", "m7"}, {"4", "k400"}, {"5", "508001"},
                                             {"Head", "20001"}, {"blue", "602009"}, {"red", "601005"}}));

    // bia equips only the red side's default character: she wears it on either side.
    EXPECT_FALSE(pedir(bia, {{"t", "equip"}, {"item", "601001"}, {"req", 1}}).contains("err"));

    // A started room: each member's entry in "game".
    caixa.por(srv.texto(ana, lib::json_dump(lib::Json{{"t", "create"}, {"room", {{"map", "arena"}}}})));
    std::int64_t sala = 0;
    for (const lib::Json& m : caixa.de(ana))
        if (lib::json_str(m, "t") == "room") sala = m["room"]["id"].get<std::int64_t>();
    caixa.por(srv.texto(bia, lib::json_dump(lib::Json{{"t", "join"}, {"id", sala}})));
    caixa.por(srv.texto(ana, lib::json_dump(lib::Json{{"t", "start"}})));
    std::string bk;
    for (const lib::Json& m : caixa.de(ana))
        if (lib::json_str(m, "t") == "start") bk = m["battle"]["k"];
    const LinkId b = proximo++;
    caixa.por(srv.abrir(b, "/b1"));
    caixa.por(srv.texto(b, lib::json_dump(lib::Json{{"t", "resume"}, {"sid", wa["sid"]}, {"tok", wa["tok"]}, {"bk", bk}})));
    caixa.por(srv.texto(b, lib::json_dump(lib::Json{{"t", "ingame"}})));
    lib::Json game;
    for (const lib::Json& m : caixa.de(b))
        if (lib::json_str(m, "t") == "game") game = m;
    ASSERT_TRUE(game.is_object());
    lib::Json eu, outra;
    for (const lib::Json& e : game["game"]["ents"]) (lib::json_str(e, "id") == lib::json_str(game, "you") ? eu : outra) = e;
    EXPECT_EQ(eu["weapon"], "k2");
    EXPECT_EQ(eu["kit"], (lib::Json::array({"k5", "m7", "k400", "508001"})));
    EXPECT_EQ(eu["chara"], eu["team"] == 1 ? "602009" : "601005");
    EXPECT_EQ(eu["parts"], (lib::Json{{"Head", 20001}}));
    EXPECT_EQ(outra["weapon"], "m4a1");
    EXPECT_EQ(outra["chara"], "601001");
    // A new account plays with the default kit it owns, equipped from the start.
    EXPECT_EQ(outra["kit"], (lib::Json::array({"k5", "m7", "k400", "508001"})));
    EXPECT_FALSE(outra.contains("parts"));

    // Once its time runs out an item is worn no longer, and cannot be equipped again.
    relogio->avancar(std::chrono::hours(24 * 8));
    r = pedir(ana, {{"t", "equip"}, {"item", "k2"}, {"req", 40}});
    EXPECT_EQ(lib::json_str(r, "err"), "O tempo deste item acabou.");
}

// ---- Two players of the in-process service, each with the real session and shop ------------

// A guest of the local service: the client's own session, and a screen manager fetching from
// the service, driven as the App's frame drives them.
struct Jogador {
    online::OnlineSession sessao;
    std::unique_ptr<telas::ScreenManager> telas;

    Jogador(const std::filesystem::path& pasta, const std::string& nick)
        : sessao([&] {
              std::filesystem::create_directories(pasta / nick);
              return online::connect_account(pasta / nick, online::Account{nick, "", "dev-" + nick}, std::nullopt);
          }()),
          telas(std::make_unique<telas::ScreenManager>(telas::ScreenManager::create(pasta / nick / "cache"))) {
        telas::registro::register_screens(*telas);
    }
    // One frame: the session's messages to the screens, the screens' messages out.
    void quadro() {
        (void)sessao.pump();
        telas->take_catalogue();
        for (const lib::Json& m : std::exchange(sessao.ui_queue, {})) telas->on_server_message(m);
        for (lib::Json& m : std::exchange(telas->context.outgoing, {})) sessao.conn.send_json(std::move(m));
    }
    bool ate(const std::function<bool()>& pronto) {
        return teste::esperar_ate([&] {
            quadro();
            return pronto();
        });
    }
    telas::ShopScreen& loja() { return static_cast<telas::ShopScreen&>(*telas->screens[6]); }
    telas::ScreenContext& ctx() { return telas->context; }
    std::int64_t gold() { return ctx().gold_balance(); }
    std::int64_t cash() { return ctx().cash_balance(); }
    std::string mensagem() {
        if (!ctx().popup) return {};
        auto it = ctx().popup->overrides.texts.find(std::string_view("lbJoinMessage"));
        return it == ctx().popup->overrides.texts.end() ? std::string() : it->second.first;
    }
    // Selects the entry of that name on the current tab and the option of that many days.
    void escolher(std::string_view nome, std::int64_t dias) {
        const auto lista = telas::loja::goods_list(loja(), ctx());
        for (const telas::ShopEntry& e : lista)
            if (e.name == nome) {
                loja().selected_key = telas::loja::entry_key(e);
                for (std::size_t i = 0; i < e.rows.size(); ++i)
                    if (e.rows[i].days == dias) loja().row_choice = i;
                return;
            }
        ADD_FAILURE() << "sem " << nome;
    }
    // The reply to the shop's pending request arrived (the shop cleared it).
    bool respondido() {
        return ate([&] { return loja().pending_request == 0; });
    }
};

class LojaNoServico : public teste::ServicoDaSuite {
protected:
    void SetUp() override {
        ServicoDaSuite::SetUp();
        for (const char* k : {"KV_SERVER", "KV_LOGIN", "KV_PW", "KV_REG", "KV_MODE", "KV_TESTE_WS"}) amb.set(k, std::nullopt);
    }
    teste::Ambiente amb;
    teste::Pasta pasta{"loja_servico"};
};

TEST_F(LojaNoServico, APurchaseARefusalAndASetChangeEachAccountOncePerReq) {
    Jogador ana(pasta.p, "ana"), bia(pasta.p, "bia");
    for (Jogador* j : {&ana, &bia}) {
        ASSERT_TRUE(j->ate([&] {
            return j->sessao.state == online::ClientState::Lobby && j->ctx().account.is_object() &&
                   !j->ctx().catalogue.order.empty();
        }));
        j->telas->on_action("ir_shop");
        EXPECT_EQ(j->telas->current, 6);
    }
    const std::int64_t gold0 = ana.gold(), cash0 = ana.cash();
    EXPECT_EQ(gold0, 30000);

    // ana rents the K-2 for 7 days with gold: the price comes off once, the item is hers.
    ana.escolher("K-2", 7);
    ana.telas->on_action("shopWeaponGoodsBuy");
    ASSERT_TRUE(ana.ctx().popup);
    ana.telas->on_action("shopBuyOk");
    ASSERT_EQ(ana.ctx().outgoing.size(), 1u);
    const lib::Json pedido = ana.ctx().outgoing.front();
    ASSERT_TRUE(ana.respondido());
    EXPECT_EQ(ana.gold(), gold0 - 1200);
    EXPECT_EQ(ana.cash(), cash0);
    const auto expira = telas::shop_catalog::owned_expiry(ana.ctx().account, 103004);
    ASSERT_TRUE(expira);
    const std::int64_t agora =
        std::chrono::duration_cast<std::chrono::seconds>(lib::relogio()->parede().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(*expira - agora), 7 * 86400.0, 120.0);
    EXPECT_EQ(ana.mensagem(), "Deseja equipar agora?");
    // Equipped from the same dialog.
    ana.telas->on_action("lbJoinConfirm");
    ASSERT_TRUE(ana.ate([&] { return lib::json_str(ana.ctx().account["equip"], "1") == "k2"; }));

    // The same request sent again (an answer that never came): answered, not charged twice.
    ana.sessao.conn.send_json(lib::Json(pedido));
    lib::Json repetida;
    ASSERT_TRUE(teste::esperar_ate([&] {
        (void)ana.sessao.pump();
        for (const lib::Json& m : std::exchange(ana.sessao.ui_queue, {}))
            if (m["req"] == pedido["req"]) repetida = m;
        return repetida.is_object();
    }));
    EXPECT_EQ(repetida["acct"]["gold"], gold0 - 1200);
    EXPECT_FALSE(repetida["acct"]["pending"].contains("k2"));

    // What an account owns is not sold over: the shop refuses it and sends nothing; asked
    // anyway, the server refuses it in its own words and charges nothing. bia's account is her
    // own: untouched, with the M4A1 every account owns for good; ana's K-2 runs for 7 days.
    bia.quadro();
    EXPECT_EQ(bia.gold(), 30000);
    EXPECT_FALSE(telas::shop_catalog::owned_expiry(bia.ctx().account, 103004));
    const auto recusa = [](Jogador& j, std::string_view nome, const std::string& erro, std::int64_t req) {
        SCOPED_TRACE(nome);
        j.escolher(nome, 0);
        j.telas->on_action("shopWeaponGoodsBuy");
        ASSERT_TRUE(j.loja().candidate);
        const std::int64_t goods = j.loja().candidate->row.goods_id;
        j.telas->on_action("shopBuyOk");
        EXPECT_TRUE(j.ctx().outgoing.empty());
        EXPECT_EQ(j.loja().pending_request, 0u);
        EXPECT_EQ(j.mensagem(), "Falha na compra do item devido a problemas de rede.");
        EXPECT_EQ(j.ctx().popup->overrides.texts.find(std::string_view("lbJoinCaption"))->second.first, "Falha na compra");
        j.telas->on_action("lbJoinConfirm");   // dismissed
        EXPECT_FALSE(j.ctx().popup);
        const std::int64_t gold = j.gold();
        j.sessao.conn.send_json(lib::Json{{"t", "buy"}, {"goods", goods}, {"cash", false}, {"req", req}});
        lib::Json resposta;
        ASSERT_TRUE(teste::esperar_ate([&] {
            (void)j.sessao.pump();
            for (const lib::Json& m : std::exchange(j.sessao.ui_queue, {}))
                if (m["req"] == req) resposta = m;
            return resposta.is_object();
        }));
        EXPECT_EQ(lib::json_str(resposta, "err"), erro);
        EXPECT_EQ(resposta["acct"]["gold"], gold);
    };
    recusa(bia, "M4A1", "Você já possui este item para sempre.", 900);
    recusa(ana, "K-2", "Você possui este item por tempo: a opção permanente não é vendida por cima dele.", 901);
    EXPECT_EQ(bia.gold(), 30000);

    // ana's set: K-2 for 30 days (stored: her 7 still run), the Dual Beretta and a helmet.
    ana.telas->on_action("shopSetTab");
    ana.escolher("K-2 Set", 0);
    ana.telas->on_action("shopItemGoodsBuy");
    EXPECT_EQ(ana.mensagem(), "Comprar K-2 Set por 6000 GOLD?");
    ana.telas->on_action("lbJoinConfirm");
    ASSERT_TRUE(ana.respondido());
    EXPECT_EQ(ana.mensagem(), "Compra concluída.");
    EXPECT_EQ(ana.gold(), gold0 - 1200 - 6000);
    EXPECT_EQ(telas::shop_catalog::pending_days(ana.ctx().account, 103004), 30);
    EXPECT_TRUE(telas::shop_catalog::owned_expiry(ana.ctx().account, 202010));
    EXPECT_TRUE(telas::shop_catalog::owned_expiry(ana.ctx().account, 20001));
    bia.quadro();
    EXPECT_EQ(bia.gold(), 30000);
}

}  // namespace

namespace {

// The lobby's screens against the service: the room list lists another player's room and the
// waiting players with their ranks, and joins it; the inventory equips an owned character and
// shows the server's refusal of an item the account lacks.
TEST_F(LojaNoServico, RoomListJoinsAndTheInventoryEquips) {
    Jogador ana(pasta.p, "ana"), bia(pasta.p, "bia");
    for (Jogador* j : {&ana, &bia})
        ASSERT_TRUE(j->ate([&] {
            return j->sessao.state == online::ClientState::Lobby && j->ctx().account.is_object() &&
                   !j->ctx().catalogue.order.empty();
        }));

    // The inventory: the blue team character equipped, then an item she does not own refused.
    ana.telas->on_action("mbInventory");
    ASSERT_EQ(ana.telas->current, telas::kInventoryScreen);
    auto& inv = static_cast<telas::InventoryScreen&>(*ana.telas->screens[telas::kInventoryScreen]);
    ana.telas->on_action("ivInvenCharaTab");
    const auto lista = telas::inventario::character_list(inv, ana.ctx());
    std::size_t azul = lista.size();
    for (std::size_t i = 0; i < lista.size(); ++i)
        if (lista[i].get().slot == "blue") azul = i;
    ASSERT_LT(azul, 9u);
    ana.telas->on_action(fmt::format("ivCharacterSlot{}", azul + 1));
    ana.telas->on_action("ivCharacterEquip");
    const std::string id_azul = std::to_string(lista[azul].get().id);
    ASSERT_TRUE(ana.ate([&] { return lib::json_str(ana.ctx().account["equip"], "blue") == id_azul; }));
    EXPECT_FALSE(ana.ctx().popup);
    ana.ctx().send_request(lib::Json{{"t", "equip"}, {"item", "103004"}});
    ASSERT_TRUE(ana.ate([&] { return ana.mensagem() == "Você não possui este item."; }));
    ana.ctx().popup.reset();
    ana.telas->on_action("ivInvenLeave");
    ASSERT_EQ(ana.telas->current, telas::kRoomsScreen);

    // bia's room, on ana's list after a refresh, joined by two clicks on its row.
    bia.sessao.conn.send_json(lib::Json{{"t", "create"}, {"room", {{"title", "Sala da bia"}, {"map", "arena"}, {"mode", "dm"}}}});
    ASSERT_TRUE(bia.ate([&] { return bia.sessao.state == online::ClientState::Room; }));
    auto& salas = static_cast<telas::RoomListScreen&>(*ana.telas->screens[telas::kRoomsScreen]);
    ana.telas->on_action("lbRefresh");
    ASSERT_TRUE(ana.ate([&] { return salas.room_list.size() == 1; }));
    EXPECT_EQ(lib::json_str(salas.room_list[0], "title"), "Sala da bia");
    ASSERT_FALSE(salas.player_list.empty());
    for (const lib::Json& p : salas.player_list) EXPECT_GE(lib::json_i64(p, "rank"), 1);
    ana.telas->on_action("lbSlot1");
    ana.telas->on_action("lbSlot1");
    ASSERT_TRUE(ana.ate([&] { return ana.sessao.state == online::ClientState::Room; }));
}

}  // namespace
