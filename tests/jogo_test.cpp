// The local game server's rules without sockets: a link is an id, its texts go in and what
// the server answers comes out. Accounts and their refusals, the app link code once, one
// lobby link per account, rooms from creation to the battle hand-over with the host passed
// on, batches, keep-alive and the bounds on what a client can make the server keep; the
// match's state frames, re-wrapped for the others, and its relay links.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <tuple>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/jogo.hpp"
#include "nucleo/lib.hpp"
#include "jogo_teste.hpp"
#include "net_apoio.hpp"
#include "rede/net.hpp"

namespace {

using jogo::Envio;
using jogo::LinkId;

using teste::Caixa;

struct Mesa {
    jogo::Servidor srv;
    Caixa caixa;
    LinkId proximo = 1;
    explicit Mesa(jogo::Config c = {}) : srv(std::move(c)) {}

    LinkId abrir(std::string_view caminho = "/ws") {
        caixa.por(srv.abrir(proximo, caminho));
        return proximo++;
    }
    void enviar(LinkId id, const lib::Json& m) { caixa.por(srv.texto(id, lib::json_dump(m))); }
    // A guest of the demo page: its link and its welcome.
    std::pair<LinkId, lib::Json> convidado(std::string nick) {
        const LinkId id = abrir();
        enviar(id, {{"t", "hello"}, {"nick", nick}, {"login", ""}, {"pw", ""}});
        return {id, caixa.um(id, "welcome")};
    }
};

lib::Json hello_tok(std::string tok) { return {{"t", "hello"}, {"nick", "x"}, {"login", ""}, {"pw", ""}, {"tok", tok}}; }

TEST(Jogo, AccountsAndTheirRefusals) {
    jogo::Config cfg;
    cfg.contas_teste = jogo::ler_contas_teste("teste1:segredo, malformado ,:x,y:");
    EXPECT_EQ(cfg.contas_teste.size(), 1u);
    Mesa m(cfg);
    struct Caso {
        const char* nome;
        lib::Json hello;
        bool aceito;
        std::string nick;
    };
    const std::vector<Caso> casos{
        {"convidado", {{"t", "hello"}, {"nick", "  ana  "}, {"login", ""}, {"pw", ""}}, true, "ana"},
        {"convidado sem apelido", {{"t", "hello"}, {"login", ""}, {"pw", ""}}, true, "Jogador"},
        {"conta de teste, senha errada", {{"t", "hello"}, {"login", "teste1"}, {"pw", "errada"}}, false, ""},
        {"conta de teste", {{"t", "hello"}, {"login", "teste1"}, {"pw", "segredo"}}, true, "teste1"},
        {"login desconhecido sem registro", {{"t", "hello"}, {"login", "novo"}, {"pw", "p"}}, false, ""},
        {"registro", {{"t", "hello"}, {"login", "novo"}, {"pw", "p"}, {"register", 1}}, true, "novo"},
        {"registrado, senha errada", {{"t", "hello"}, {"login", "novo"}, {"pw", "q"}}, false, ""},
        {"token desconhecido", hello_tok("nao-existe"), false, ""},
        {"codigo desconhecido", {{"t", "hello"}, {"login", ""}, {"pw", ""}, {"pair", "ABCDEFGH"}}, false, ""},
    };
    for (const auto& c : casos) {
        const LinkId id = m.abrir();
        m.enviar(id, c.hello);
        const auto msgs = m.caixa.de(id);
        ASSERT_EQ(msgs.size(), 1u) << c.nome;
        EXPECT_EQ(lib::json_str(msgs[0], "t"), c.aceito ? "welcome" : "authfail") << c.nome;
        if (c.aceito) {
            EXPECT_EQ(lib::json_str(msgs[0], "nick"), c.nick) << c.nome;
            EXPECT_FALSE(lib::json_str(msgs[0], "sid").empty()) << c.nome;
            EXPECT_TRUE(msgs[0]["room"].is_null()) << c.nome;
            // The lobby's welcome carries the account, for the balances shown from the start.
            EXPECT_EQ(msgs[0]["acct"]["name"], c.nick) << c.nome;
            EXPECT_EQ(msgs[0]["acct"]["gold"], 30000) << c.nome;
        }
    }
    // A first message that is neither hello nor resume closes the link.
    const LinkId id = m.abrir();
    m.enviar(id, {{"t", "rooms"}});
    EXPECT_EQ(m.caixa.fechou[id], 4002);
    // A hello on a battle path is refused the same way.
    const LinkId b = m.abrir("/b3");
    m.enviar(b, {{"t", "hello"}, {"nick", "x"}});
    EXPECT_EQ(m.caixa.fechou[b], 4002);
}

TEST(Jogo, TheAppLinkCodePairsOnceAndTheOtherDeviceKeepsItsToken) {
    Mesa m;
    auto [web, boas] = m.convidado("ana");
    const std::string tok_web = lib::json_str(boas, "tok");
    m.enviar(web, {{"t", "chat"}, {"text", " /app "}});
    const lib::Json linha = m.caixa.um(web, "chat");
    const std::string texto = lib::json_str(linha, "text");
    ASSERT_TRUE(texto.starts_with("Código do app: ")) << texto;
    const std::string codigo = texto.substr(std::string("Código do app: ").size());
    ASSERT_EQ(codigo.size(), 8u);
    EXPECT_EQ(codigo.find_first_of("IO01"), std::string::npos);

    const lib::Json par{{"t", "hello"}, {"nick", ""}, {"login", ""}, {"pw", ""}, {"pair", codigo}};
    const LinkId app = m.abrir();
    m.enviar(app, par);
    const lib::Json w = m.caixa.um(app, "welcome");
    EXPECT_EQ(lib::json_str(w, "nick"), "ana");
    const std::string tok_app = lib::json_str(w, "tok");
    EXPECT_FALSE(tok_app.empty());
    EXPECT_NE(tok_app, tok_web);
    // One lobby link per account: the page is told and closed.
    EXPECT_EQ(lib::json_str(m.caixa.um(web, "dup"), "text"), "Conta conectada em outro lugar.");
    EXPECT_EQ(m.caixa.fechou[web], 4000);

    // The code is spent.
    const LinkId outro = m.abrir();
    m.enviar(outro, par);
    m.caixa.um(outro, "authfail");
    // Both devices' tokens still log in.
    for (const std::string& tok : {tok_web, tok_app}) {
        const LinkId id = m.abrir();
        m.enviar(id, hello_tok(tok));
        EXPECT_EQ(lib::json_str(m.caixa.um(id, "welcome"), "nick"), "ana");
    }
}

TEST(Jogo, RoomsFromCreationToTheBattleWithTheHostHandedOver) {
    Mesa m;
    auto [ana, wa] = m.convidado("ana");
    auto [bia, wb] = m.convidado("bia");

    m.enviar(ana, {{"t", "create"},
                   {"room", {{"title", "   "}, {"map", "arena"}, {"mode", "elim"}, {"kills", 5000}, {"time", -3}}}});
    lib::Json sala = m.caixa.um(ana, "room")["room"];
    EXPECT_EQ(lib::json_str(sala, "title"), "Sala de ana");
    EXPECT_EQ(lib::json_str(sala, "host"), "ana");
    EXPECT_EQ(lib::json_i64(sala, "kills"), 999);
    EXPECT_EQ(lib::json_i64(sala, "time"), 1);
    EXPECT_EQ(lib::json_str(sala, "state"), "Esperando");
    const std::int64_t id = lib::json_i64(sala, "id");

    m.enviar(bia, {{"t", "rooms"}});
    const lib::Json lista = m.caixa.um(bia, "rooms");
    ASSERT_EQ(lista["list"].size(), 1u);
    EXPECT_EQ(lista["list"][0]["hostNick"], "ana");
    EXPECT_EQ(lista["list"][0]["players"], "1/16");
    EXPECT_EQ(lista["online"].size(), 2u);

    // A missing room, then the id as text: both forms are taken.
    m.enviar(bia, {{"t", "join"}, {"id", 999}});
    EXPECT_EQ(lib::json_str(m.caixa.um(bia, "error"), "text"), "Sala não encontrada.");
    m.enviar(bia, {{"t", "join"}, {"id", std::to_string(id)}});
    for (LinkId l : {ana, bia}) EXPECT_EQ(m.caixa.um(l, "room")["room"]["members"].size(), 2u);

    m.enviar(bia, {{"t", "set"}, {"ready", true}});
    sala = m.caixa.um(ana, "room")["room"];
    EXPECT_EQ(sala["members"][1]["nick"], "bia");
    EXPECT_EQ(sala["members"][1]["ready"], true);
    EXPECT_EQ(sala["members"][1]["team"], 1);   // the smaller team
    m.caixa.de(bia);

    m.enviar(bia, {{"t", "start"}});
    EXPECT_EQ(lib::json_str(m.caixa.um(bia, "error"), "text"), "Só o dono da sala pode começar.");

    // The host leaves: the next member hosts.
    m.enviar(ana, {{"t", "leave"}});
    EXPECT_TRUE(m.caixa.de(ana).empty());
    sala = m.caixa.um(bia, "room")["room"];
    EXPECT_EQ(lib::json_str(sala, "host"), "bia");
    EXPECT_EQ(sala["members"].size(), 1u);

    // The start: the battle address and ticket, batched with the room in one text.
    const auto envios = m.srv.texto(bia, R"({"t":"start"})");
    ASSERT_EQ(envios.size(), 1u);
    EXPECT_TRUE(envios[0].texto.starts_with(R"({"t":"sts","l":[{"t":"start")")) << envios[0].texto;
    m.caixa.por(envios);
    const lib::Json start = m.caixa.um(bia, "start");
    EXPECT_EQ(start["battle"]["u"], "wss://jogo.kv2.tarvix.test/b1");
    const std::string bk = start["battle"]["k"];

    // The battle server: a wrong ticket is closed, the member's own is welcomed with the room.
    const lib::Json resume{{"t", "resume"}, {"sid", wb["sid"]}, {"tok", wb["tok"]}, {"nick", "bia"}, {"bk", bk}};
    for (const char* errado : {"", "bk000", "x"}) {
        lib::Json r = resume;
        r["bk"] = errado;
        const LinkId l = m.abrir("/b1");
        m.enviar(l, r);
        EXPECT_EQ(m.caixa.fechou[l], 4003) << errado;
    }
    lib::Json alheio = resume;
    alheio["sid"] = wa["sid"];
    alheio["tok"] = wa["tok"];
    const LinkId l0 = m.abrir("/b1");
    m.enviar(l0, alheio);
    EXPECT_EQ(m.caixa.fechou[l0], 4003);

    const LinkId batalha = m.abrir("/b1");
    m.enviar(batalha, resume);
    const lib::Json w = m.caixa.um(batalha, "welcome");
    EXPECT_EQ(w["sid"], wb["sid"]);
    EXPECT_EQ(w["room"]["state"], "Jogando");
    EXPECT_EQ(m.srv.links_de_batalha(), std::vector<LinkId>{batalha});
    m.enviar(batalha, {{"t", "ingame"}});
    EXPECT_EQ(m.srv.em_jogo(), 1u);

    // Back on the lobby after the match: the room is there and waits again.
    m.enviar(batalha, {{"t", "leavegame"}});
    const LinkId volta = m.abrir();
    m.enviar(volta, {{"t", "resume"}, {"sid", wb["sid"]}, {"tok", wb["tok"]}, {"nick", "bia"}});
    EXPECT_EQ(m.caixa.um(volta, "welcome")["room"]["state"], "Esperando");
    EXPECT_EQ(m.caixa.fechou[bia], 4000);   // the old lobby link of that session
}

// The room's bots per side: a number at creation alternates the sides; the host alone sets
// them with "cfg", whole and within the room's places, and not once the match started.
// "equip" keeps an owned item in its category on the account and answers with it.
TEST(Jogo, TheHostSetsTheBotsPerSideAndItemsAreEquipped) {
    Mesa m;
    auto [ana, wa] = m.convidado("ana");
    auto [bia, wb] = m.convidado("bia");
    m.enviar(ana, {{"t", "create"}, {"room", {{"map", "arena"}, {"bots", 3}}}});
    lib::Json sala = m.caixa.um(ana, "room")["room"];
    EXPECT_EQ(sala["bots"], lib::Json::array({2, 1}));
    // Every weapon slot open: the server's rooms lock none.
    EXPECT_EQ(sala["lock"], (lib::Json{{"p", true}, {"s", true}, {"k", true}, {"t", true}}));
    m.enviar(bia, {{"t", "join"}, {"id", sala["id"]}});
    m.caixa.de(ana);
    m.caixa.de(bia);

    m.enviar(ana, {{"t", "cfg"}, {"bots", {1, 2}}});
    for (LinkId l : {ana, bia}) EXPECT_EQ(m.caixa.um(l, "room")["room"]["bots"], lib::Json::array({1, 2}));
    const struct {
        LinkId quem;
        lib::Json bots;
        const char* erro;
    } recusas[] = {
        {bia, {0, 1}, "Só o dono da sala pode mudar a sala."},
        {ana, {1}, "Bots inválidos."},
        {ana, {1, "2"}, "Bots inválidos."},
        {ana, lib::Json(3), "Bots inválidos."},
        {ana, {1, 2, 3}, "Bots inválidos."},
        {ana, {5, 4}, "Bots demais para esta sala."},
    };
    for (const auto& r : recusas) {
        SCOPED_TRACE(lib::json_dump(r.bots));
        m.enviar(r.quem, {{"t", "cfg"}, {"bots", r.bots}});
        EXPECT_EQ(lib::json_str(m.caixa.um(r.quem, "error"), "text"), r.erro);
        EXPECT_TRUE(m.caixa.de(r.quem == ana ? bia : ana).empty());   // the room did not change
    }
    // Out of range values are held to the room's places.
    m.enviar(ana, {{"t", "cfg"}, {"bots", {-4, 0}}});
    EXPECT_EQ(m.caixa.um(ana, "room")["room"]["bots"], lib::Json::array({0, 0}));
    m.caixa.de(bia);

    // An item the account owns, by id or by code, in its category; the answer is the account.
    m.enviar(ana, {{"t", "equip"}, {"item", "103060"}, {"req", 7}});
    const lib::Json acct = m.caixa.um(ana, "acct");
    EXPECT_EQ(acct["req"], 7);
    EXPECT_EQ(acct["acct"]["equip"], (lib::Json{{"1", "m4a1"}, {"2", "k5"}, {"3", "m7"}, {"4", "k400"}, {"5", "508001"}}));
    for (const lib::Json& item : {lib::Json(103004), lib::Json("  "), lib::Json()}) {
        m.enviar(ana, {{"t", "equip"}, {"item", item}});
        EXPECT_EQ(lib::json_str(m.caixa.um(ana, "acct"), "err"), "Item inválido.");
    }
    // However many items are sent, one a category: what an account keeps equipped is bounded.
    for (int i = 0; i < 20; ++i) m.enviar(bia, {{"t", "equip"}, {"item", i % 2 ? "k5" : "m7"}});
    const std::vector<lib::Json> respostas = m.caixa.de(bia);
    ASSERT_EQ(respostas.size(), 20u);
    EXPECT_EQ(respostas[19]["acct"]["equip"],
              (lib::Json{{"1", "m4a1"}, {"2", "k5"}, {"3", "m7"}, {"4", "k400"}, {"5", "508001"}}));

    m.enviar(ana, {{"t", "start"}});
    m.caixa.de(ana);
    m.enviar(ana, {{"t", "cfg"}, {"bots", {1, 1}}});
    EXPECT_EQ(lib::json_str(m.caixa.um(ana, "error"), "text"), "A partida desta sala já começou.");
}

// A lobby link that drops keeps its member's seat in a waiting room for the wait of a dropped
// link: another link of his session within it (a page that reconnects, its old link's close
// seen before the new one opens, or a slow return from a match) finds the room as it was.
// After the wait he leaves, the next member hosts, and a room left empty goes, the log saying
// why.
TEST(Jogo, ALobbyLinkThatDropsLeavesAWaitingRoom) {
    const auto relogio = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(relogio);
    {
        const apoio::LogTemp log;
        Mesa m;
        const auto espera = jogo::Config{}.espera_volta;
        const auto passar = [&](std::chrono::seconds d) {
            relogio->avancar(d);
            m.caixa.por(m.srv.passo());
        };
        auto [ana, wa] = m.convidado("ana");
        auto [bia, wb] = m.convidado("bia");
        m.enviar(ana, {{"t", "create"}, {"room", {{"map", "arena"}}}});
        const std::int64_t id = lib::json_i64(m.caixa.um(ana, "room")["room"], "id");
        m.enviar(bia, {{"t", "join"}, {"id", id}});
        m.caixa.de(ana);
        m.caixa.de(bia);

        m.caixa.por(m.srv.fechou(ana));
        passar(espera - 1s);
        EXPECT_TRUE(m.caixa.de(bia).empty());
        const LinkId volta = m.abrir();
        m.enviar(volta, {{"t", "resume"}, {"sid", wa["sid"]}, {"tok", wa["tok"]}, {"nick", "ana"}});
        const lib::Json sala = m.caixa.um(volta, "welcome")["room"];
        EXPECT_EQ(sala["host"], "ana");
        EXPECT_EQ(sala["members"].size(), 2u);
        passar(espera + 1s);
        EXPECT_TRUE(m.caixa.de(bia).empty());

        m.caixa.por(m.srv.fechou(volta));
        passar(espera - 1s);
        EXPECT_TRUE(m.caixa.de(bia).empty());
        passar(1s);
        EXPECT_EQ(m.caixa.um(bia, "room")["room"]["host"], "bia");
        m.caixa.por(m.srv.fechou(bia));
        passar(espera);
        EXPECT_EQ(m.srv.salas(), 0u);
        EXPECT_EQ(log.linhas("jogo: sala "),
                  std::vector<std::string>{fmt::format(
                      "jogo: sala {} fechada: bia saiu (o link do lobby caiu e não voltou em {} s) e era o último", id,
                      espera.count())});
    }
    lib::set_relogio(nullptr);
}

// The status document's counts: players with a link open, rooms, and the players of a
// started room, as links come and go.
TEST(Jogo, ContagensDoStatusSeguemJogadoresESalas) {
    Mesa m;
    using C = jogo::Servidor::Contagens;
    auto contagem = [&] {
        const C c = m.srv.contagens();
        return std::tuple{c.online, c.salas, c.jogando};
    };
    EXPECT_EQ(contagem(), std::tuple(0, 0, 0));
    auto [ana, wa] = m.convidado("ana");
    auto [bia, wb] = m.convidado("bia");
    EXPECT_EQ(contagem(), std::tuple(2, 0, 0));
    m.enviar(ana, {{"t", "create"}, {"room", {{"title", "x"}, {"map", "arena"}, {"mode", "elim"}}}});
    EXPECT_EQ(contagem(), std::tuple(2, 1, 0));
    m.enviar(bia, {{"t", "join"}, {"id", lib::json_i64(m.caixa.um(ana, "room")["room"], "id")}});
    m.enviar(bia, {{"t", "set"}, {"ready", true}});
    m.enviar(ana, {{"t", "start"}});
    EXPECT_EQ(contagem(), std::tuple(2, 1, 2));
    // A player whose every link is gone is no longer online, nor playing.
    m.caixa.por(m.srv.fechou(bia));
    EXPECT_EQ(contagem(), std::tuple(1, 1, 1));
    const LinkId carla = m.abrir();
    EXPECT_EQ(contagem(), std::tuple(1, 1, 1));   // a link before its "hello" is nobody yet
    m.enviar(carla, {{"t", "hello"}, {"nick", "carla"}, {"login", ""}, {"pw", ""}});
    EXPECT_EQ(contagem(), std::tuple(2, 1, 1));
}

// The rules a room is created with (the hand-off generator's KV_SALA) are what the room
// shows its members, bounded; anything else keeps the defaults.
TEST(Jogo, TheRoomKeepsTheRulesItWasCreatedWithBounded) {
    Mesa m;
    auto [ana, wa] = m.convidado("ana");
    lib::Json ban = lib::Json::array();
    for (int i = 0; i < 50; ++i) ban.push_back(i % 2 ? lib::Json(std::string(100, 'b')) : lib::Json(i));
    m.enviar(ana, {{"t", "create"},
                   {"room",
                    {{"map", "arena"},
                     {"lock", {{"p", false}, {"s", "nao"}, {"k", false}, {"x", false}}},
                     {"sp", "sniper"},
                     {"tag", ""},
                     {"fun", " moon\x01 "},
                     {"ban", ban},
                     {"obs", {{"tp", true}, {"fc", 1}, {"hp", true}}},
                     {"pw", true}}}});
    const lib::Json sala = m.caixa.um(ana, "room")["room"];
    EXPECT_EQ(lib::json_dump(sala["lock"]), R"({"p":false,"s":true,"k":false,"t":true})");
    EXPECT_EQ(sala["sp"], "sniper");
    EXPECT_EQ(sala["tag"], false);
    EXPECT_EQ(sala["fun"], "moon");
    ASSERT_TRUE(sala["ban"].is_array());
    EXPECT_EQ(sala["ban"].size(), 8u);
    EXPECT_EQ(sala["ban"][0], std::string(32, 'b'));
    EXPECT_EQ(lib::json_dump(sala["obs"]), R"({"tp":true,"fc":false,"en":false,"hp":true})");
    EXPECT_EQ(sala["pw"], false);

    auto [bia, wb] = m.convidado("bia");
    m.enviar(bia, {{"t", "create"}, {"room", {{"map", "arena"}, {"lock", "tudo"}, {"ban", "mg"}, {"sp", 3}}}});
    const lib::Json padrao = m.caixa.um(bia, "room")["room"];
    EXPECT_EQ(lib::json_dump(padrao["lock"]), R"({"p":true,"s":true,"k":true,"t":true})");
    EXPECT_EQ(padrao["sp"], false);
    EXPECT_EQ(padrao["fun"], "");
    EXPECT_EQ(padrao["ban"], lib::Json::array());
    EXPECT_EQ(lib::json_dump(padrao["obs"]), R"({"tp":false,"fc":false,"en":false,"hp":false})");
}

TEST(Jogo, KeepAliveGoesToLinksPastTheirFirstMessage) {
    Mesa m;
    auto [ana, wa] = m.convidado("ana");
    const LinkId mudo = m.abrir();
    m.caixa.por(m.srv.tique());
    m.caixa.por(m.srv.tique());
    const auto pgs = m.caixa.de(ana);
    ASSERT_EQ(pgs.size(), 2u);
    EXPECT_EQ(pgs[0], (lib::Json{{"t", "pg"}, {"s", 1}}));
    EXPECT_EQ(pgs[1], (lib::Json{{"t", "pg"}, {"s", 2}}));
    EXPECT_TRUE(m.caixa.de(mudo).empty());
}

TEST(Jogo, WhatAClientCanMakeTheServerKeepIsBounded) {
    jogo::Config cfg;
    cfg.max_contas = 3;
    cfg.max_salas = 2;
    Mesa m(cfg);
    auto [a, wa] = m.convidado("a");
    auto [b, wb] = m.convidado("b");
    auto [c, wc] = m.convidado("c");
    // A full table is no bad login: the client is told the server is full.
    const LinkId d = m.abrir();
    m.enviar(d, {{"t", "hello"}, {"nick", "d"}});
    EXPECT_EQ(lib::json_str(m.caixa.um(d, "error"), "text"), "Servidor cheio. Tente de novo em instantes.");
    EXPECT_EQ(m.caixa.fechou[d], 4001);
    EXPECT_EQ(m.srv.contas(), 3u);

    for (LinkId l : {a, b}) {
        m.enviar(l, {{"t", "create"}, {"room", {{"title", std::string(500, 'x')}}}});
        EXPECT_EQ(lib::json_str(m.caixa.um(l, "room")["room"], "title").size(), jogo::kMaxTitulo);
    }
    m.enviar(c, {{"t", "create"}, {"room", lib::Json::object()}});
    EXPECT_EQ(lib::json_str(m.caixa.um(c, "error"), "text"), "Limite de salas atingido.");
    // A second room of the same client replaces its first.
    m.enviar(a, {{"t", "create"}, {"room", lib::Json::object()}});
    m.caixa.um(a, "room");
    EXPECT_EQ(m.srv.salas(), 2u);
}

TEST(Jogo, BattlePaths) {
    for (auto [c, b] : std::initializer_list<std::pair<const char*, bool>>{
             {"/b", true}, {"/b0", true}, {"/b9", true}, {"/b10", false}, {"/ws", false}, {"/bx", false}, {"/", false}})
        EXPECT_EQ(jogo::caminho_de_batalha(c), b) << c;
}

// Two members of a started room, both on the battle server with the match loaded (or
// the second one not).
struct Dupla {
    LinkId lobby_a = 0, lobby_b = 0;      // lobby links
    LinkId a = 0, b = 0;                  // battle links
    lib::Json wa, wb;                     // welcomes
    std::string id_a, id_b, chave_b, bilhete_a;
    std::int64_t sala = 0;
};

Dupla comecar_dupla(Mesa& m, const std::string& na, const std::string& nb, bool b_carrega = true) {
    Dupla d;
    std::tie(d.lobby_a, d.wa) = m.convidado(na);
    std::tie(d.lobby_b, d.wb) = m.convidado(nb);
    m.enviar(d.lobby_a, {{"t", "create"}, {"room", {{"map", "arena"}}}});
    d.sala = lib::json_i64(m.caixa.um(d.lobby_a, "room")["room"], "id");
    m.enviar(d.lobby_b, {{"t", "join"}, {"id", d.sala}});
    m.enviar(d.lobby_a, {{"t", "start"}});
    for (auto [lobby, w, link, id] : {std::tuple{d.lobby_a, d.wa, &d.a, &d.id_a}, std::tuple{d.lobby_b, d.wb, &d.b, &d.id_b}}) {
        const std::string bk = m.caixa.um(lobby, "start")["battle"]["k"];
        if (link == &d.a) d.bilhete_a = bk;
        *link = m.abrir("/b1");
        m.enviar(*link, {{"t", "resume"}, {"sid", w["sid"]}, {"tok", w["tok"]}, {"bk", bk}});
        m.enviar(*link, {{"t", "ingame"}});
        const auto msgs = m.caixa.de(*link);
        for (const auto& x : msgs) {
            if (lib::json_str(x, "t") == "game") *id = lib::json_str(x, "you");
            if (lib::json_str(x, "t") == "srly" && link == &d.b) d.chave_b = lib::json_str(x, "k");
        }
    }
    m.enviar(d.a, {{"t", "loaded"}});
    if (b_carrega) m.enviar(d.b, {{"t", "loaded"}});
    return d;
}

struct Batalha {
    Mesa m;
    LinkId ana = 0, bia = 0;              // battle links
    std::string id_ana, id_bia, chave_bia;
    explicit Batalha(bool bia_carrega = true) {
        const Dupla d = comecar_dupla(m, "ana", "bia", bia_carrega);
        std::tie(ana, bia, id_ana, id_bia, chave_bia) = std::tie(d.a, d.b, d.id_a, d.id_b, d.chave_b);
    }
    void estado(LinkId de, double t, std::string_view id) {
        net::StateEntry e;
        e.id = id;
        e.text = "m4a1";
        const net::Bytes b = net::encode_state_message(t, {e});
        m.caixa.por(m.srv.binario(de, std::string(b.begin(), b.end())));
    }
    std::vector<net::StateFrame> quadros(LinkId para) {
        std::vector<net::StateFrame> out;
        for (const std::string& b : std::exchange(m.caixa.binarios[para], {})) {
            auto f = net::decode_frames(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
            out.insert(out.end(), f.begin(), f.end());
        }
        return out;
    }
};

// A client's state message reaches the others as a record of its player id, with stamps
// that always rise (a repeated or older stamp is moved past the last); a truncated one goes
// nowhere. Once the relay link of a session is open, its frames go there.
TEST(Jogo, StateFramesAreRewrappedWithRisingStampsAndGoOverTheRelay) {
    Batalha b;
    ASSERT_FALSE(b.id_ana.empty());
    ASSERT_FALSE(b.chave_bia.empty());
    b.estado(b.ana, 5000, b.id_ana);
    b.estado(b.ana, 5000, b.id_ana);
    b.estado(b.ana, 10, b.id_ana);
    const auto f = b.quadros(b.bia);
    ASSERT_EQ(f.size(), 3u);
    for (const auto& q : f) {
        EXPECT_EQ(q.sender, b.id_ana);
        ASSERT_EQ(q.entries.size(), 1u);
        EXPECT_EQ(q.entries[0].text, "m4a1");
    }
    EXPECT_EQ(f[0].time, 5000);
    EXPECT_GT(f[1].time, f[0].time);
    EXPECT_GT(f[2].time, f[1].time);
    EXPECT_TRUE(b.quadros(b.ana).empty());   // never back to the sender

    net::StateEntry e;
    e.id = b.id_ana;
    const net::Bytes inteiro = net::encode_state_message(6000, {e});
    b.m.caixa.por(b.m.srv.binario(b.ana, std::string(inteiro.begin(), inteiro.end() - 3)));
    b.m.caixa.por(b.m.srv.binario(b.ana, "\x02\x00"));
    EXPECT_TRUE(b.quadros(b.bia).empty());

    // The relay: a wrong key is closed; the right one takes the frames from then on.
    const LinkId errada = 900, relay = 901;
    b.m.caixa.por(b.m.srv.abrir(errada, "/b1/rly", "k=nao"));
    EXPECT_EQ(b.m.caixa.fechou[errada], 4003);
    b.m.caixa.por(b.m.srv.abrir(relay, "/b1/rly", "x=1&k=" + b.chave_bia));
    EXPECT_FALSE(b.m.caixa.fechou.contains(relay));
    b.estado(b.ana, 7000, b.id_ana);
    EXPECT_TRUE(b.quadros(b.bia).empty());
    EXPECT_EQ(b.quadros(relay).size(), 1u);
    // Frames sent over the relay count as the session's own.
    b.estado(relay, 8000, b.id_bia);
    const auto de_bia = b.quadros(b.ana);
    ASSERT_EQ(de_bia.size(), 1u);
    EXPECT_EQ(de_bia[0].sender, b.id_bia);
    // Closed, the relay leaves the battle link to carry them again.
    b.m.caixa.por(b.m.srv.fechou(relay));
    b.estado(b.ana, 9000, b.id_ana);
    EXPECT_EQ(b.quadros(b.bia).size(), 1u);
}

}  // namespace

// A member whose game never says "loaded" holds the match back only for the load wait:
// then the loaded ones spawn and the round starts; the late one spawns when he comes.
TEST(Jogo, AMemberWhoNeverLoadsHoldsTheMatchBackOnlyForTheWait) {
    auto relogio = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(relogio);
    {
        Batalha b(false);
        const auto tipos = [&](LinkId l) {
            std::vector<std::string> v;
            for (const auto& x : b.m.caixa.de(l)) v.push_back(lib::json_str(x, "t") + ":" + lib::json_str(x, "id"));
            return v;
        };
        const std::string spawn_ana = "spawn:" + b.id_ana, spawn_bia = "spawn:" + b.id_bia;
        b.m.caixa.por(b.m.srv.passo());
        EXPECT_TRUE(tipos(b.ana).empty());
        relogio->avancar(std::chrono::seconds(19));
        b.m.caixa.por(b.m.srv.passo());
        EXPECT_TRUE(tipos(b.ana).empty());
        relogio->avancar(std::chrono::seconds(1));
        b.m.caixa.por(b.m.srv.passo());
        auto ana = tipos(b.ana);
        EXPECT_NE(std::find(ana.begin(), ana.end(), spawn_ana), ana.end());
        EXPECT_EQ(std::find(ana.begin(), ana.end(), spawn_bia), ana.end());
        EXPECT_NE(std::find(ana.begin(), ana.end(), "go:"), ana.end());
        b.m.caixa.de(b.bia);
        b.m.enviar(b.bia, {{"t", "loaded"}});
        auto bia = tipos(b.bia);
        EXPECT_NE(std::find(bia.begin(), bia.end(), spawn_bia), bia.end());
        EXPECT_NE(std::find(bia.begin(), bia.end(), "go:"), bia.end());
    }
    lib::set_relogio(nullptr);
}

namespace {

using namespace std::chrono_literals;

// A test on the fake clock, restored to the real one when it ends.
struct ComRelogio {
    std::shared_ptr<lib::RelogioFalso> r = std::make_shared<lib::RelogioFalso>();
    ComRelogio() { lib::set_relogio(r); }
    ~ComRelogio() { lib::set_relogio(nullptr); }
    void avancar(std::chrono::nanoseconds d) const { r->avancar(d); }
};

std::vector<std::string> tipos(const std::vector<lib::Json>& msgs) {
    std::vector<std::string> v;
    for (const auto& x : msgs) v.push_back(lib::json_str(x, "t"));
    return v;
}

bool tem(const std::vector<lib::Json>& msgs, std::string_view t, std::string_view id = {}) {
    return std::any_of(msgs.begin(), msgs.end(), [&](const lib::Json& x) {
        return lib::json_str(x, "t") == t && (id.empty() || lib::json_str(x, "id") == id);
    });
}

}  // namespace

// A member who leaves the room during its match is out of the match too ("gone"); then a
// flood of resumes with made-up session ids prunes his session, and no clock stops: respawns
// and the ends of both rooms' matches still come.
TEST(Jogo, ALeaverIsOutOfTheMatchAndAPrunedSessionStopsNoClock) {
    ComRelogio relogio;
    jogo::Config cfg;
    cfg.max_sessoes = 12;
    Mesa m(cfg);
    const Dupla um = comecar_dupla(m, "ana", "bia");
    const Dupla dois = comecar_dupla(m, "caio", "dora");
    relogio.avancar(4s);   // past the freeze
    m.caixa.por(m.srv.passo());
    for (LinkId l : {um.a, um.b, dois.a, dois.b}) m.caixa.de(l);

    m.enviar(um.lobby_b, {{"t", "leave"}});
    EXPECT_TRUE(tem(m.caixa.de(um.a), "gone", um.id_b));
    EXPECT_FALSE(m.srv.vida(um.id_b));
    m.caixa.por(m.srv.fechou(um.b));
    for (int i = 0; i < 40; ++i) {
        const LinkId l = m.abrir();
        m.enviar(l, {{"t", "resume"}, {"sid", "s-inventada-" + std::to_string(i)}, {"tok", um.wb["tok"]}, {"nick", "bia"}});
        ASSERT_EQ(tipos(m.caixa.de(l)), std::vector<std::string>{"welcome"}) << i;
        m.caixa.por(m.srv.fechou(l));
    }
    EXPECT_LE(m.srv.sessoes(), 12u);

    m.enviar(dois.a, {{"t", "hit"}, {"target", dois.id_b}, {"from", dois.id_a}, {"dmg", 150}});
    EXPECT_TRUE(tem(m.caixa.de(dois.b), "kill"));
    m.enviar(dois.b, {{"t", "kcskip"}});   // its game declines the killcam: the spawn need not wait
    relogio.avancar(3s);
    m.caixa.por(m.srv.passo());
    EXPECT_TRUE(tem(m.caixa.de(dois.b), "spawn", dois.id_b));
    relogio.avancar(10min);
    m.caixa.por(m.srv.passo());
    for (LinkId l : {um.a, dois.a, dois.b}) EXPECT_TRUE(tem(m.caixa.de(l), "end")) << l;
}

// The pages close their lobby links as they hand a match to the game; a match longer than the
// wait of a dropped link counts none of it: back from the match, the room waits for the pages
// as long as the wait, then the members who did not come back leave it.
TEST(Jogo, ALongMatchSpendsNoneOfTheWaitForThePagesToComeBack) {
    ComRelogio relogio;
    Mesa m;
    const auto espera = jogo::Config{}.espera_volta;
    const Dupla d = comecar_dupla(m, "ana", "bia");
    m.caixa.por(m.srv.fechou(d.lobby_a));
    m.caixa.por(m.srv.fechou(d.lobby_b));
    for (const std::chrono::seconds passo : {4s, 600s}) {   // past the freeze, then the match's time
        relogio.avancar(passo);
        m.caixa.por(m.srv.passo());
    }
    ASSERT_TRUE(tem(m.caixa.de(d.a), "end"));
    m.caixa.por(m.srv.fechou(d.a));
    m.caixa.por(m.srv.fechou(d.b));
    relogio.avancar(espera - 1s);
    m.caixa.por(m.srv.passo());
    ASSERT_EQ(m.srv.salas(), 1u);

    const LinkId volta = m.abrir();
    m.enviar(volta, {{"t", "resume"}, {"sid", d.wa["sid"]}, {"tok", d.wa["tok"]}, {"nick", "ana"}});
    const lib::Json sala = m.caixa.um(volta, "welcome")["room"];
    EXPECT_EQ(sala["state"], "Esperando");
    EXPECT_EQ(sala["members"].size(), 2u);
    relogio.avancar(1s);
    m.caixa.por(m.srv.passo());
    EXPECT_EQ(m.caixa.um(volta, "room")["room"]["members"].size(), 1u);   // bia never came back
}

// A room whose clock step fails is logged and closed alone: its members are sent back to
// the lobby and their battle links closed; the other room's match goes on.
TEST(Jogo, ARoomWhoseStepFailsIsDroppedAlone) {
    ComRelogio relogio;
    jogo::Config cfg;
    std::int64_t falha = -1;
    cfg.ao_passar_sala = [&](std::int64_t sala) {
        if (sala == falha) throw std::runtime_error("falha de teste");
    };
    Mesa m(cfg);
    const Dupla um = comecar_dupla(m, "ana", "bia");
    const Dupla dois = comecar_dupla(m, "caio", "dora");
    falha = um.sala;
    relogio.avancar(4s);
    m.caixa.por(m.srv.passo());
    EXPECT_EQ(m.srv.salas(), 1u);
    for (LinkId l : {um.lobby_a, um.lobby_b}) EXPECT_TRUE(tem(m.caixa.de(l), "left"));
    for (LinkId l : {um.a, um.b}) EXPECT_EQ(m.caixa.fechou[l], 1011);
    // The tickets of the closed room's match are void.
    const LinkId volta = m.abrir("/b1");
    m.enviar(volta, {{"t", "resume"}, {"sid", um.wa["sid"]}, {"tok", um.wa["tok"]}, {"bk", um.bilhete_a}});
    EXPECT_EQ(m.caixa.fechou[volta], 4003);

    m.enviar(dois.a, {{"t", "hit"}, {"target", dois.id_b}, {"from", dois.id_a}, {"dmg", 150}});
    relogio.avancar(3s);
    m.caixa.por(m.srv.passo());
    EXPECT_TRUE(tem(m.caixa.de(dois.b), "spawn", dois.id_b));
}

// A full account table says so; a guest's account goes once its links have all been closed
// for the wait (a link back within it keeps it); accounts with a login stay.
TEST(Jogo, AFullTableSaysSoAndGuestsExpireAfterTheirLastLink) {
    ComRelogio relogio;
    jogo::Config cfg;
    cfg.max_contas = 3;
    cfg.contas_teste = {{"teste1", "segredo"}};
    Mesa m(cfg);
    auto [ana, wa] = m.convidado("ana");
    auto [bia, wb] = m.convidado("bia");
    const LinkId t = m.abrir();
    m.enviar(t, {{"t", "hello"}, {"login", "teste1"}, {"pw", "segredo"}});
    m.caixa.um(t, "welcome");
    const LinkId cheio = m.abrir();
    m.enviar(cheio, {{"t", "hello"}, {"nick", "caio"}});
    EXPECT_EQ(lib::json_str(m.caixa.um(cheio, "error"), "text"), "Servidor cheio. Tente de novo em instantes.");
    EXPECT_EQ(m.caixa.fechou[cheio], 4001);

    for (LinkId l : {ana, bia, t}) m.caixa.por(m.srv.fechou(l));
    m.caixa.por(m.srv.passo());
    relogio.avancar(cfg.espera_convidado - 10s);
    m.caixa.por(m.srv.passo());
    // Ana comes back within the wait: her account stays.
    const LinkId volta = m.abrir();
    m.enviar(volta, {{"t", "resume"}, {"sid", wa["sid"]}, {"tok", wa["tok"]}, {"nick", "ana"}});
    EXPECT_EQ(m.caixa.um(volta, "welcome")["sid"], wa["sid"]);
    relogio.avancar(11s);
    m.caixa.por(m.srv.passo());
    EXPECT_EQ(m.srv.contas(), 2u);
    // Bia's token is gone with her account; the freed place takes a new guest.
    const LinkId velho = m.abrir();
    m.enviar(velho, {{"t", "resume"}, {"sid", wb["sid"]}, {"tok", wb["tok"]}, {"nick", "bia"}});
    m.caixa.um(velho, "authfail");
    const LinkId novo = m.abrir();
    m.enviar(novo, {{"t", "hello"}, {"nick", "caio"}});
    EXPECT_EQ(lib::json_str(m.caixa.um(novo, "welcome"), "nick"), "caio");
    EXPECT_EQ(m.srv.contas(), 3u);
    // The test account, its link long closed, still logs in.
    relogio.avancar(5min);
    m.caixa.por(m.srv.passo());
    const LinkId t2 = m.abrir();
    m.enviar(t2, {{"t", "hello"}, {"login", "teste1"}, {"pw", "segredo"}});
    m.caixa.um(t2, "welcome");
}

// The demo page closes its link when it hands its guest to the game's menus, and the game
// logs in with the page's token only when the player asks to play online, after reading the
// title screen, the options or the shop's prices: the guest is still there minutes later.
TEST(Jogo, APageGuestHandedToTheGamesMenusLogsInMinutesLater) {
    ComRelogio relogio;
    jogo::Config cfg;
    Mesa m(cfg);
    auto [pagina, w] = m.convidado("ana");
    m.caixa.por(m.srv.fechou(pagina));
    m.caixa.por(m.srv.passo());
    for (int i = 0; i < 5; ++i) {
        relogio.avancar(1min);
        m.caixa.por(m.srv.passo());
    }
    const LinkId jogo = m.abrir();
    m.enviar(jogo, {{"t", "hello"}, {"tok", w["tok"]}, {"login", ""}, {"pw", ""}});
    EXPECT_EQ(lib::json_str(m.caixa.um(jogo, "welcome"), "nick"), "ana");
}

// Beyond its allowance a link's messages are dropped unread, and a link that goes on is
// closed; a link that says nothing for the idle time is closed; one that answers the
// keep-alive stays.
TEST(Jogo, ALinkHasARateAndAnIdleTime) {
    ComRelogio relogio;
    jogo::Config cfg;
    cfg.textos_por_segundo = 10;
    cfg.rajada = 20;
    Mesa m(cfg);
    auto [ana, wa] = m.convidado("ana");   // one message of the burst spent
    for (int i = 0; i < 19; ++i) m.enviar(ana, {{"t", "rooms"}});
    EXPECT_EQ(m.caixa.de(ana).size(), 19u);
    m.enviar(ana, {{"t", "rooms"}});
    EXPECT_TRUE(m.caixa.de(ana).empty());
    relogio.avancar(1s);   // ten more
    for (int i = 0; i < 12; ++i) m.enviar(ana, {{"t", "rooms"}});
    EXPECT_EQ(m.caixa.de(ana).size(), 10u);
    EXPECT_FALSE(m.caixa.fechou.contains(ana));
    for (int i = 0; i < 20; ++i) m.enviar(ana, {{"t", "rooms"}});
    EXPECT_EQ(m.caixa.fechou[ana], 1008);
    m.enviar(ana, {{"t", "rooms"}});
    EXPECT_TRUE(m.caixa.de(ana).empty());

    auto [bia, wb] = m.convidado("bia");
    const LinkId mudo = m.abrir();
    for (int i = 0; i < 4; ++i) {
        relogio.avancar(15s);
        m.enviar(bia, {{"t", "po"}, {"s", i}});
        m.caixa.por(m.srv.passo());
    }
    relogio.avancar(1s);
    m.caixa.por(m.srv.passo());
    EXPECT_EQ(m.caixa.fechou[mudo], 1008);
    EXPECT_FALSE(m.caixa.fechou.contains(bia));
}

// What a client names is cleaned or refused: nicks and titles lose control and
// bidirectional characters, a room's mode is one of the game's and its map a plain code,
// a login and a password are short; two members of a room never share a nick; the host's
// second "start" does not rebuild a running match.
TEST(Jogo, NamesModesMapsAndStartsAreChecked) {
    Mesa m;
    const struct {
        std::string enviado, guardado;
    } nicks[] = {
        {std::string("a\0na", 4), "ana"},
        {"\u202Eana\u202C", "ana"},
        {"ana\nbia\r", "anabia"},
        {"  \u2066x\u2069  ", "x"},
        {"\u200F", "Jogador"},
        {"Zoë 😀", "Zoë 😀"},
    };
    for (const auto& n : nicks) {
        const LinkId l = m.abrir();
        m.enviar(l, {{"t", "hello"}, {"nick", n.enviado}, {"login", ""}, {"pw", ""}});
        EXPECT_EQ(lib::json_str(m.caixa.um(l, "welcome"), "nick"), n.guardado) << n.enviado;
    }

    auto [ana, wa] = m.convidado("ana");
    const struct {
        lib::Json sala;
        const char* erro;   // nullptr: created
    } salas[] = {
        {{{"map", "arena"}, {"mode", "elim"}, {"title", "a\u202Eb\tc"}}, nullptr},
        {{{"map", "Downtown"}, {"mode", "bomb"}}, nullptr},
        {{{"mode", "royale"}}, nullptr},
        {{{"map", "arena"}, {"mode", "xadrez"}}, "Modo de jogo desconhecido."},
        {{{"map", "../../etc/passwd"}}, "Mapa inválido."},
        {{{"map", "arena\n"}, {"mode", "dm"}}, nullptr},
        {{{"map", "mapa com espaço"}}, "Mapa inválido."},
    };
    for (const auto& c : salas) {
        SCOPED_TRACE(lib::json_dump(c.sala));
        m.enviar(ana, {{"t", "create"}, {"room", c.sala}});
        if (c.erro) EXPECT_EQ(lib::json_str(m.caixa.um(ana, "error"), "text"), c.erro);
        else m.caixa.um(ana, "room");
    }
    m.enviar(ana, {{"t", "create"}, {"room", {{"title", "a\u202Eb\tc"}}}});
    const lib::Json sala = m.caixa.um(ana, "room")["room"];
    EXPECT_EQ(lib::json_str(sala, "title"), "abc");

    // Another "ana" cannot join her room; a "bia" can.
    auto [ana2, wa2] = m.convidado("ana");
    m.enviar(ana2, {{"t", "join"}, {"id", sala["id"]}});
    EXPECT_EQ(lib::json_str(m.caixa.um(ana2, "error"), "text"), "Já há um jogador com este apelido na sala.");
    auto [bia, wb] = m.convidado("bia");
    m.enviar(bia, {{"t", "join"}, {"id", sala["id"]}});
    m.caixa.um(bia, "room");
    m.caixa.de(ana);

    m.enviar(ana, {{"t", "start"}});
    const std::string bk = m.caixa.um(ana, "start")["battle"]["k"];
    m.caixa.de(bia);
    m.enviar(ana, {{"t", "start"}});
    EXPECT_EQ(lib::json_str(m.caixa.um(ana, "error"), "text"), "A partida desta sala já começou.");
    EXPECT_TRUE(m.caixa.de(bia).empty());
    // The first ticket still holds: the match was not rebuilt.
    const LinkId b = m.abrir("/b1");
    m.enviar(b, {{"t", "resume"}, {"sid", wa["sid"]}, {"tok", wa["tok"]}, {"bk", bk}});
    m.caixa.um(b, "welcome");

    const std::size_t contas = m.srv.contas();
    for (const auto& [login, pw] : std::vector<std::pair<std::string, std::string>>{
             {std::string(500, 'l'), "p"}, {"novo", std::string(1000, 'p')}, {"no\nvo", "p"}, {"\u202Enovo", "p"}}) {
        const LinkId l = m.abrir();
        m.enviar(l, {{"t", "hello"}, {"login", login}, {"pw", pw}, {"register", 1}});
        m.caixa.um(l, "authfail");
    }
    EXPECT_EQ(m.srv.contas(), contas);
}

// An effect goes to the others rebuilt from its kind's keys, bounded, whatever else the
// client put in it; one that names another player, or that is not the protocol's, goes
// nowhere.
TEST(Jogo, RelayedEffectsAreRebuiltFromTheirKeys) {
    Batalha b;
    for (LinkId l : {b.ana, b.bia}) b.m.caixa.de(l);
    const std::string lixo(1 << 20, 'x');
    const struct {
        lib::Json fx;
        lib::Json esperado;   // null: not relayed
    } casos[] = {
        {{{"t", "fx"}, {"k", "shot"}, {"id", b.id_ana}, {"ts", 5}, {"o", {1, 2, 3}}, {"d", {0, 0, -1}}, {"w", "m4a1"},
          {"lixo", lixo}, {"from", "outro"}},
         {{"t", "fx"}, {"k", "shot"}, {"id", b.id_ana}, {"ts", 5}, {"o", {1, 2, 3}}, {"d", {0, 0, -1}},
          {"w", "m4a1"}, {"from", b.id_ana}}},
        {{{"t", "fx"}, {"k", "radio"}, {"id", b.id_ana}, {"r", 12}},
         {{"t", "fx"}, {"k", "radio"}, {"id", b.id_ana}, {"r", 12}, {"from", b.id_ana}}},
        {{{"t", "fx"}, {"k", "up"}, {"id", b.id_ana}, {"a", lixo}},
         {{"t", "fx"}, {"k", "up"}, {"id", b.id_ana}, {"a", std::string(80, 'x')}, {"from", b.id_ana}}},
        {{{"t", "fx"}, {"k", "nade"}, {"id", b.id_ana}, {"p", {1, 2, 3}}, {"v", {0, "x", 0}}, {"wi", 407001}, {"sl", 4},
          {"med", true}},
         {{"t", "fx"}, {"k", "nade"}, {"id", b.id_ana}, {"p", {1, 2, 3}}, {"v", {0, 0, 0}}, {"wi", 407001},
          {"sl", 4}, {"med", true}, {"from", b.id_ana}}},
        {{{"t", "fx"}, {"k", "shot"}, {"id", b.id_bia}, {"o", {1, 2, 3}}, {"d", {0, 0, -1}}}, nullptr},
        {{{"t", "fx"}, {"k", "shot"}, {"id", b.id_ana}, {"o", {1, 2}}, {"d", {0, 0, -1}}}, nullptr},
        {{{"t", "fx"}, {"k", "nuvem"}, {"id", b.id_ana}}, nullptr},
        {{{"t", "fx"}, {"k", "radio"}}, nullptr},
    };
    for (const auto& c : casos) {
        b.m.enviar(b.ana, c.fx);
        const auto recebidos = b.m.caixa.de(b.bia);
        if (c.esperado.is_null()) {
            EXPECT_TRUE(recebidos.empty()) << lib::json_dump(recebidos);
        } else {
            ASSERT_EQ(recebidos.size(), 1u);
            EXPECT_EQ(recebidos[0], c.esperado);
        }
        EXPECT_TRUE(b.m.caixa.de(b.ana).empty());
    }
}
