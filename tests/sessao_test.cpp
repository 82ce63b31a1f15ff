// The online session against the in-process local game server on 127.0.0.1 (every service
// host reaches it through KV_DESTINO): the lifecycle from hello to failure, the drop of a
// playing link with its reconnects, the account link code once, two clients through a room to
// the battle server; and the general handler's message table on a link the test reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ambiente_teste.hpp"
#include "espera_teste.hpp"
#include "net_apoio.hpp"
#include "online.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"

namespace {

using namespace std::chrono_literals;
using online::ClientState;
using online::OnlineSession;

// A session pumped as the frame would, keeping the actions it returns.
struct Cliente {
    OnlineSession s;
    std::vector<online::SessionAction> acoes;
    bool ate(const std::function<bool()>& pronto) {
        return teste::esperar_ate([&] {
            online::SessionAction a = s.pump();
            if (!std::holds_alternative<std::monostate>(a)) acoes.push_back(std::move(a));
            return pronto();
        });
    }
    bool estado(ClientState e) {
        return ate([&] { return s.state == e; });
    }
    // Takes the battle switch the pump asked for and makes it, as the frame does.
    bool trocar() {
        if (!ate([&] { return !acoes.empty(); })) return false;
        auto* b = std::get_if<online::action::Battle>(&acoes.back());
        if (!b) return false;
        s.switch_server(b->target.address, b->target.ticket);
        acoes.clear();
        return true;
    }
    void enviar(lib::Json m) { s.conn.send_json(std::move(m)); }
};

class Sessao : public teste::ServicoDaSuite {
protected:
    void SetUp() override {
        ServicoDaSuite::SetUp();
        for (const char* k : {"KV_SERVER", "KV_LOGIN", "KV_PW", "KV_REG", "KV_MODE", "KV_TESTE_WS"})
            amb.set(k, std::nullopt);
    }
    std::filesystem::path dir(const std::string& nome) {
        std::filesystem::create_directories(pasta.p / nome);
        return pasta.p / nome;
    }
    // A guest logged into the lobby.
    std::unique_ptr<Cliente> convidado(const std::string& nick) {
        auto c = std::make_unique<Cliente>();
        c->s = online::connect_account(dir(nick), online::Account{nick, "", "dev-" + nick}, std::nullopt);
        EXPECT_TRUE(c->estado(ClientState::Lobby)) << nick << " " << c->s.fail_text;
        return c;
    }
    // A guest that created a room and started it: switched to the battle server and loading.
    std::unique_ptr<Cliente> na_batalha(const std::string& nick) {
        auto c = convidado(nick);
        c->enviar(c->s.create_room("arena"));
        EXPECT_TRUE(c->estado(ClientState::Room));
        c->enviar(lib::Json{{"t", "start"}});
        EXPECT_TRUE(c->trocar());
        EXPECT_EQ(c->s.state, ClientState::Starting);
        EXPECT_TRUE(c->estado(ClientState::Loading)) << c->s.fail_text;
        return c;
    }

    teste::Ambiente amb;
    teste::Pasta pasta{"sessao"};
};

// From hello to the lobby or to a failure, by what the account carries.
TEST_F(Sessao, LifecycleFromHelloToLobbyOrFailure) {
    auto ana = convidado("ana");
    EXPECT_FALSE(ana->s.sid.empty());
    // The welcome's token is kept in the account file, owner-only.
    const auto conta = online::Account::load(dir("ana"));
    EXPECT_EQ(conta.tok, ana->s.account.tok);
    EXPECT_FALSE(conta.tok.empty());
    EXPECT_EQ(std::filesystem::status(dir("ana") / "conta.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The lobby was asked for its rooms after the welcome.
    EXPECT_TRUE(ana->ate([&] { return !ana->s.ui_queue.empty() && lib::json_str(ana->s.ui_queue.back(), "t") == "rooms"; }));

    struct Caso {
        const char* nome;
        std::string tok;
        std::string falha;
    };
    const Caso casos[] = {
        {"token recusado", "nao-existe", "Acesso recusado."},
        {"mesma conta em outro lugar", ana->s.account.tok, ""},
    };
    for (const auto& c : casos) {
        Cliente outro;
        outro.s = online::connect_account(dir(c.nome), online::Account{"x", c.tok, "dev-x"}, std::nullopt);
        if (c.falha.empty()) {
            // The newer login wins: the first link is told and fails.
            ASSERT_TRUE(outro.estado(ClientState::Lobby)) << c.nome;
            ASSERT_TRUE(ana->estado(ClientState::Fail)) << c.nome;
            EXPECT_EQ(ana->s.fail_text, "Conta conectada em outro lugar.");
        } else {
            ASSERT_TRUE(outro.estado(ClientState::Fail)) << c.nome;
            EXPECT_EQ(outro.s.fail_text, c.falha);
            // The refused token is cleared in the account file.
            EXPECT_EQ(online::Account::load(dir(c.nome)).tok, "");
        }
    }
    // A later close keeps the first failure text.
    ana->s.on_closed("outra coisa");
    EXPECT_EQ(ana->s.fail_text, "Conta conectada em outro lugar.");
}

// A playing link the server closes is resumed 2 s later with the battle ticket and the same
// session id; a server that keeps refusing ends the session after 8 tries.
TEST_F(Sessao, APlayingLinkTheServerClosesIsResumedAndEightFailuresEndIt) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    auto c = na_batalha("rui");
    const std::string sid = c->s.sid;
    const auto bk = c->s.ticket;
    ASSERT_TRUE(bk);
    c->s.state = ClientState::Playing;   // the world arrived

    srv_->derrubar_jogo("/b");
    ASSERT_TRUE(c->ate([&] { return c->s.reconnect_at.has_value(); }));
    EXPECT_TRUE(c->s.link_lost());
    EXPECT_EQ(c->s.reconnects, 1u);
    EXPECT_EQ(c->s.state, ClientState::Playing);
    c->s.pump();
    EXPECT_TRUE(c->s.reconnect_at) << "not before 2 s";
    relogio->avancar(2s + 1ms);
    ASSERT_TRUE(c->ate([&] { return !c->s.link_lost(); }));
    ASSERT_FALSE(c->s.messages.empty());
    EXPECT_EQ(c->s.messages.back().first, "Conexão restabelecida");
    EXPECT_EQ(c->s.sid, sid);
    EXPECT_EQ(c->s.reconnects, 0u);
    EXPECT_EQ(c->s.state, ClientState::Playing);
    EXPECT_EQ(c->s.ticket, bk);

    // Now the battle server refuses every link.
    srv_->limpar_pedidos();
    servico::Regra r;
    r.caminho = "/b1";
    r.recusar = true;
    srv_->regra(r);
    srv_->derrubar_jogo("/b");
    for (std::uint32_t n = 1; n <= 8; ++n) {
        ASSERT_TRUE(c->ate([&] { return c->s.reconnect_at.has_value(); })) << n;
        EXPECT_EQ(c->s.reconnects, n);
        relogio->avancar(2s + 1ms);   // past the float session time's rounding
        c->s.pump();
    }
    ASSERT_TRUE(c->estado(ClientState::Fail))
        << online::state_name(c->s.state) << " " << c->s.reconnects << " " << c->s.reconnecting << " "
        << c->s.reconnect_at.has_value() << " " << srv_->contar("/b1");
    EXPECT_FALSE(c->s.link_lost());
    EXPECT_EQ(srv_->contar("/b1"), 8u);
    lib::set_relogio(nullptr);
}

// The code asked with "/app" logs the app into that account once; chat texts stay out of the log.
TEST_F(Sessao, TheLinkCodePairsOnceAndNeverReachesTheLog) {
    apoio::LogTemp log;
    // The web page's link, a guest, asks for a code in chat.
    auto pagina = net::connect(net::server_url(), lib::Json{{"t", "hello"}, {"nick", "bia"}, {"login", ""}, {"pw", ""}});
    std::string codigo;
    for (int i = 0; i < 400 && codigo.empty(); ++i) {
        auto m = apoio::mensagem(pagina, 50ms);
        if (!m) continue;
        if (lib::json_str(*m, "t") == "welcome") pagina.send_json(lib::Json{{"t", "chat"}, {"text", "/app"}});
        const std::string texto = lib::json_str(*m, "text");
        const std::string prefixo = "Código do app: ";
        if (lib::json_str(*m, "t") == "chat" && texto.starts_with(prefixo)) codigo = texto.substr(prefixo.size());
    }
    ASSERT_EQ(codigo.size(), 8u);

    Cliente app;
    app.s = online::connect_account(dir("app"), online::Account{"", "", "dev-app"}, codigo);
    ASSERT_TRUE(app.estado(ClientState::Lobby)) << app.s.fail_text;
    EXPECT_EQ(app.s.account.nick, "bia");
    EXPECT_EQ(online::Account::load(dir("app")).nick, "bia");
    EXPECT_FALSE(online::Account::load(dir("app")).tok.empty());

    Cliente de_novo;
    de_novo.s = online::connect_account(dir("de_novo"), online::Account{"", "", "dev-2"}, codigo);
    ASSERT_TRUE(de_novo.estado(ClientState::Fail));
    EXPECT_EQ(de_novo.s.fail_text, "Acesso recusado.");

    EXPECT_TRUE(log.esperar("net: <- welcome", 1));
    for (const auto& l : log.linhas()) EXPECT_EQ(l.find(codigo), std::string::npos) << l;
}

// Two clients: one creates, the other joins and marks ready, the host leaves and hands the
// room over, the new host starts and reaches the battle server's welcome.
TEST_F(Sessao, TwoClientsThroughARoomToTheBattleServer) {
    auto ana = convidado("ana");
    auto rui = convidado("rui");
    ana->enviar(ana->s.create_room("arena"));
    ASSERT_TRUE(ana->estado(ClientState::Room));
    const lib::Json id = (*ana->s.room)["id"];
    EXPECT_EQ(lib::json_str(*ana->s.room, "host"), "ana");

    rui->enviar(lib::Json{{"t", "rooms"}});
    ASSERT_TRUE(rui->ate([&] {
        return std::any_of(rui->s.rooms.begin(), rui->s.rooms.end(), [&](const lib::Json& r) { return r["id"] == id; });
    }));
    rui->enviar(lib::Json{{"t", "join"}, {"id", id}});
    ASSERT_TRUE(rui->estado(ClientState::Room));
    rui->enviar(lib::Json{{"t", "set"}, {"ready", true}});
    ASSERT_TRUE(ana->ate([&] {
        const lib::Json& m = (*ana->s.room)["members"];
        return m.size() == 2 && m[1]["ready"] == true;
    }));

    ana->enviar(lib::Json{{"t", "leave"}});
    ASSERT_TRUE(rui->ate([&] { return lib::json_str(*rui->s.room, "host") == "rui"; }));
    const std::size_t em_jogo = srv_->jogo().em_jogo();
    rui->enviar(lib::Json{{"t", "start"}});
    ASSERT_TRUE(rui->trocar());
    ASSERT_TRUE(rui->estado(ClientState::Loading)) << rui->s.fail_text;
    EXPECT_EQ(lib::json_str(*rui->s.room, "state"), "Jogando");
    EXPECT_TRUE(rui->s.url.ends_with("/b1"));
    // The client said "ingame" on the battle server's welcome.
    EXPECT_TRUE(teste::esperar_ate([&] { return srv_->jogo().em_jogo() == em_jogo + 1; }));
}

// ---- The general handler, message by message, on a link the test reads -----------------

struct Ligacao {
    lib::Canal<net::NetCommand> saida;
    OnlineSession s;
    Ligacao() { s.conn.out = saida.sender(); }
    // The JSON texts sent since the last call.
    std::vector<std::string> enviados() {
        std::vector<std::string> out;
        while (auto c = saida.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) out.push_back(t->text);
        return out;
    }
};

online::SessionAction msg(Ligacao& l, std::string_view texto) { return l.s.route_message(*lib::parse_json(texto)); }

TEST(Mensagens, WelcomeByStateAndReconnection) {
    struct Caso {
        const char* nome;
        ClientState antes;
        bool reconectando;
        std::string texto;
        ClientState depois;
        std::vector<std::string> enviados;
        bool sai;
        std::string linha;
    };
    const Caso casos[] = {
        {"lobby sem sala", ClientState::Connecting, false, R"({"t":"welcome","sid":"s2","tok":"k","nick":"n"})",
         ClientState::Lobby, {R"({"t":"rooms"})"}, false, ""},
        {"sala", ClientState::Connecting, false, R"({"t":"welcome","sid":"s2","room":{"id":3}})", ClientState::Room, {},
         false, ""},
        {"na sala, sem sala", ClientState::Room, false, R"({"t":"welcome","sid":"s2"})", ClientState::Lobby,
         {R"({"t":"rooms"})"}, false, ""},
        {"batalha", ClientState::Starting, false, R"({"t":"welcome","sid":"s2","room":null})", ClientState::Loading,
         {R"({"t":"ingame"})"}, false, ""},
        {"reconexao, mesma sessao", ClientState::Playing, true, R"({"t":"welcome","sid":"s1","room":null})",
         ClientState::Playing, {}, false, "Conexão restabelecida"},
        {"reconexao, outra sessao", ClientState::Playing, true, R"({"t":"welcome","sid":"s9"})", ClientState::Playing, {},
         true, ""},
    };
    for (const auto& c : casos) {
        Ligacao l;
        l.s.state = c.antes;
        l.s.sid = "s1";
        l.s.reconnecting = c.reconectando;
        l.s.reconnects = 3;
        l.s.room = lib::Json{{"id", 1}};
        l.s.fallback = "wss://x/b1";
        const auto a = msg(l, c.texto);
        EXPECT_EQ(l.s.state, c.depois) << c.nome;
        EXPECT_EQ(l.enviados(), c.enviados) << c.nome;
        EXPECT_EQ(std::holds_alternative<online::action::Leave>(a), c.sai) << c.nome;
        EXPECT_FALSE(l.s.fallback) << c.nome;
        EXPECT_EQ(l.s.messages.empty() ? "" : l.s.messages.back().first, c.linha) << c.nome;
        if (c.reconectando) {
            EXPECT_FALSE(l.s.reconnecting) << c.nome;
            EXPECT_EQ(l.s.reconnects, 0u) << c.nome;
            EXPECT_EQ(l.s.sid, c.sai ? "s9" : "s1") << c.nome;
        } else {
            EXPECT_EQ(l.s.sid, "s2") << c.nome;
        }
    }
    // The battle server's welcome without a room keeps the room the lobby gave.
    Ligacao l;
    l.s.state = ClientState::Starting;
    l.s.room = lib::Json{{"id", 1}};
    msg(l, R"({"t":"welcome","sid":"s","room":null})");
    EXPECT_EQ(*l.s.room, (lib::Json{{"id", 1}}));
}

TEST(Mensagens, FailuresErrorsAndLists) {
    Ligacao l;
    l.s.account.tok = "tk";
    msg(l, R"({"t":"authfail"})");
    EXPECT_EQ(l.s.state, ClientState::Fail);
    EXPECT_EQ(l.s.fail_text, "Acesso recusado.");
    EXPECT_EQ(l.s.account.tok, "");

    Ligacao d;
    msg(d, R"({"t":"dup","text":""})");
    EXPECT_EQ(d.s.state, ClientState::Fail);
    EXPECT_EQ(d.s.fail_text, "");

    Ligacao e;
    e.s.state = ClientState::Room;
    msg(e, R"({"t":"error","text":"Sala cheia."})");
    EXPECT_EQ(e.s.error, "Sala cheia.");
    EXPECT_EQ(e.s.state, ClientState::Room);

    Ligacao r;
    r.s.state = ClientState::Lobby;
    msg(r, R"({"t":"rooms","list":[{"id":1},{"id":2}]})");
    msg(r, R"({"t":"acct","acct":{}})");
    EXPECT_EQ(r.s.rooms.size(), 2u);
    ASSERT_EQ(r.s.ui_queue.size(), 2u);
    msg(r, R"({"t":"rooms","list":"x"})");
    EXPECT_TRUE(r.s.rooms.empty());
    msg(r, R"({"t":"room","room":{"id":1}})");
    EXPECT_EQ(r.s.state, ClientState::Room);
    r.s.ready = true;
    msg(r, R"({"t":"kicked"})");
    EXPECT_EQ(r.s.state, ClientState::Lobby);
    EXPECT_FALSE(r.s.room);
    EXPECT_FALSE(r.s.ready);
    EXPECT_EQ(r.enviados(), std::vector<std::string>{R"({"t":"rooms"})"});

    msg(r, R"({"t":"pings","l":{"a":5,"b":2.5,"c":"x"}})");
    EXPECT_EQ(r.s.pings, (std::map<std::string, std::int64_t>{{"a", 5}}));

    const std::size_t fila = r.s.ui_queue.size();
    for (const char* nada : {R"({"t":7})", R"([1])", R"({"x":1})", R"({"t":"desconhecido"})"})
        EXPECT_TRUE(std::holds_alternative<std::monostate>(msg(r, nada))) << nada;
    EXPECT_EQ(r.s.ui_queue.size(), fila);
}

TEST(Mensagens, ServerSwitchesAndTheAddressRule) {
    teste::Ambiente amb;
    amb.set("KV_SERVER", std::nullopt);
    amb.set("KV_TESTE_WS", std::nullopt);
    const auto alvo = [](const online::SessionAction& a) -> std::optional<online::BattleTarget> {
        if (auto* b = std::get_if<online::action::Battle>(&a)) return b->target;
        return std::nullopt;
    };
    Ligacao l;
    l.s.state = ClientState::Room;
    // "start" without "u" goes to the lobby address with the ticket; state is not checked.
    auto t = alvo(msg(l, R"({"t":"start","battle":{"k":"bk1"}})"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->address, net::server_url());
    EXPECT_EQ(t->ticket, "bk1");
    t = alvo(msg(l, R"({"t":"start","battle":{"u":"wss://jogo.tarvix.test/b2"}})"));
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->ticket);
    // An address outside the rule is not followed.
    for (const char* ruim : {R"({"t":"start","battle":{"u":"ws://jogo.tarvix.test/b1","k":"k"}})",
                             R"({"t":"start","battle":{"u":"wss://evil.example/x?y","k":"k"}})",
                             R"({"t":"start","battle":{"u":"wss://a b/b1","k":"k"}})"})
        EXPECT_FALSE(alvo(msg(l, ruim))) << ruim;

    // "battle": only while starting or loading, both strings, twice per session.
    const char* battle = R"({"t":"battle","battle":{"u":"wss://jogo.tarvix.test/b3","k":"k3"}})";
    EXPECT_FALSE(alvo(msg(l, battle)));
    l.s.state = ClientState::Starting;
    EXPECT_FALSE(alvo(msg(l, R"({"t":"battle","battle":{"u":"wss://jogo.tarvix.test/b3"}})")));
    EXPECT_TRUE(alvo(msg(l, battle)));
    l.s.state = ClientState::Loading;
    EXPECT_TRUE(alvo(msg(l, battle)));
    EXPECT_FALSE(alvo(msg(l, battle)));
    EXPECT_EQ(l.s.switches, 2u);
}

// ---- Reports and small operations ---------------------------------------------------------

TEST(Relatorios, StateMessagesTwentyASecondAndTheInputReport) {
    auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    Ligacao l;
    l.s.clock = relogio->agora();
    ASSERT_EQ(l.s.next_inp, 60);
    l.s.my_id = "p1";
    l.s.weapon = "m4a1";
    const auto contar = [&] {
        std::size_t bin = 0;
        std::vector<std::string> textos;
        while (auto c = l.saida.try_recv()) {
            if (std::holds_alternative<net::NetCommand::Binary>(c->v)) ++bin;
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v)) textos.push_back(t->text);
        }
        return std::pair{bin, textos};
    };
    const auto quadro = [&] { l.s.send_state({1.234f, 0.005f, -2.5f}, 0.123456f, 0, false, true, 0, 0, false, {}); };

    quadro();   // not playing: only the position is kept
    EXPECT_EQ(contar().first, 0u);
    EXPECT_FLOAT_EQ(l.s.pos[0], 1.234f);

    l.s.state = ClientState::Playing;
    std::size_t enviados = 0;
    for (int i = 0; i < 100; ++i) {   // 3 s at 0.03 s a frame
        quadro();
        enviados += contar().first;
        relogio->avancar(30ms);
    }
    EXPECT_GE(enviados, 59u);
    EXPECT_LE(enviados, 61u);

    // The first state message carries the own entry rounded to centimetres.
    Ligacao p;
    p.s.state = ClientState::Playing;
    p.s.my_id = "p1";
    p.s.weapon = "m4a1";
    p.s.send_state({1.234f, 0.005f, -2.5f}, 0.123456f, 0, false, true, 0, 0, false, {});
    auto c = p.saida.try_recv();
    ASSERT_TRUE(c);
    auto* bin = std::get_if<net::NetCommand::Binary>(&c->v);
    ASSERT_TRUE(bin);
    const net::Bytes& b = bin->bytes;
    ASSERT_GT(b.size(), 12u + 2 + 12);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[9], 1);   // one entry
    ASSERT_EQ(b[10], 2);  // "p1"
    float xyz[3];
    std::memcpy(xyz, b.data() + 13, sizeof xyz);
    EXPECT_FLOAT_EQ(xyz[0], 1.23f);
    EXPECT_FLOAT_EQ(xyz[1], 0.01f);
    EXPECT_FLOAT_EQ(xyz[2], -2.5f);

    // A dead player without bots sends nothing; the input report goes out once fire was held.
    l.s.dead = true;
    relogio->avancar(60s);
    quadro();
    auto [sem, textos] = contar();
    EXPECT_EQ(sem, 0u);
    EXPECT_TRUE(textos.empty());   // no fire held: no report, the timer moves on
    l.s.inp_count = 7;
    relogio->avancar(61s);
    quadro();
    textos = contar().second;
    EXPECT_EQ(textos, std::vector<std::string>{R"({"t":"inp","tc":7,"kb":0,"ms":0})"});
    EXPECT_EQ(l.s.inp_count, 0u);

    // After the result nothing more goes out.
    l.s.dead = false;
    l.s.result = online::MatchResult{};
    l.s.inp_count = 3;
    relogio->avancar(60s);
    quadro();
    EXPECT_EQ(contar().first, 0u);
    lib::set_relogio(nullptr);
}

TEST(Relatorios, RoomCreationModeDefaultsAndNames) {
    struct Caso {
        std::string modo, mapa, mapa_enviado;
        std::int64_t kills, tempo;
    };
    const Caso casos[] = {
        {"dm", "arena", "arena", 60, 10},        {"bomb", "arena", "Downtown", 5, 3},
        {"dom", "arena", "Library", 100, 10},    {"dom", "Warehouse", "Warehouse", 100, 10},
        {"escape", "arena", "DinoValley", 100, 3}, {"royale", "arena", "arena", 1, 20},
    };
    for (const auto& c : casos) {
        teste::Ambiente amb;
        amb.set("KV_MODE", c.modo);
        OnlineSession s = OnlineSession::create({}, online::Account{"ana", "", ""}, net::Connection{});
        const lib::Json m = s.create_room(c.mapa);
        EXPECT_EQ(lib::json_dump(m), lib::json_dump(lib::Json{{"t", "create"},
                                                              {"room",
                                                               {{"title", "Sala de ana"},
                                                                {"map", c.mapa_enviado},
                                                                {"mode", c.modo},
                                                                {"kills", c.kills},
                                                                {"time", c.tempo}}}}))
            << c.modo;
    }
    teste::Ambiente amb;
    amb.set("KV_MODE", "ctf");
    EXPECT_EQ(OnlineSession::create({}, {}, net::Connection{}).create_mode, "dm");
    EXPECT_EQ(partida::mode_defaults("Dom"), std::make_pair(60u, 10u));
    EXPECT_EQ(partida::mode_display_name("zombie"), "Infectado");
    EXPECT_EQ(partida::mode_display_name("ctf"), "ctf");
}

TEST(Relatorios, HelloOfAnAccountACodeOrATestLogin) {
    teste::Ambiente amb;
    for (const char* k : {"KV_LOGIN", "KV_PW", "KV_REG"}) amb.set(k, std::nullopt);
    const online::Account a{"ana", "tk", "d1"};
    lib::Json h = online::account_hello(a, std::nullopt);
    EXPECT_EQ(lib::json_str(h, "nick"), "ana");
    EXPECT_EQ(lib::json_str(h, "login"), "");
    EXPECT_EQ(lib::json_str(h, "tok"), "tk");
    EXPECT_FALSE(lib::member(h, "pair"));
    h = online::account_hello(a, std::string("ABCDEFGH"));
    EXPECT_EQ(lib::json_str(h, "pair"), "ABCDEFGH");
    EXPECT_FALSE(lib::member(h, "tok"));
    amb.set("KV_LOGIN", "teste1");
    EXPECT_EQ(lib::json_str(online::account_hello(a, std::nullopt), "tok"), "tk") << "login without password";
    amb.set("KV_PW", "segredo");
    amb.set("KV_REG", "1");
    h = online::account_hello(a, std::nullopt);
    EXPECT_EQ(lib::json_str(h, "login"), "teste1");
    EXPECT_EQ(lib::json_str(h, "pw"), "segredo");
    EXPECT_EQ(lib::json_i64(h, "register"), 1);
    EXPECT_EQ(lib::json_str(h, "email"), "teste1@teste.tarvix.test");
    EXPECT_FALSE(lib::member(h, "tok"));
}

TEST(Mensagens, ReadersOfTheMatchHandlers) {
    const auto j = [](std::string_view t) { return *lib::parse_json(t); };
    EXPECT_EQ(online::you_text(j(R"({"you":"p1"})")), R"("p1")");
    EXPECT_EQ(online::you_text(j(R"({"you":7})")), "7");
    EXPECT_EQ(online::you_text(j(R"({})")), "null");
    struct Caso {
        const char* v;
        std::optional<std::array<float, 3>> esperado;
    };
    for (const auto& c : std::initializer_list<Caso>{{"[1,2.5,-3]", std::array<float, 3>{1, 2.5f, -3}},
                                                     {R"([1,"x",null])", std::array<float, 3>{1, 0, 0}},
                                                     {"[1,2]", std::nullopt},
                                                     {"[1,2,3,4]", std::nullopt},
                                                     {R"({"x":1})", std::nullopt}})
        EXPECT_EQ(online::vec3_from_json(j(c.v)), c.esperado) << c.v;
    EXPECT_EQ(online::message_mode(j(R"({"mode":"dm"})")), "dm");
    EXPECT_FALSE(online::message_mode(j(R"({"mode":1})")));
}

// A server cannot make the client follow more than a bounded number of frame senders.
TEST(Relatorios, FrameSendersAreBoundedAndStaleFramesDropped) {
    OnlineSession s;
    for (std::size_t i = 0; i < online::kMaxSenders + 10; ++i)
        s.on_frame(net::StateFrame{fmt::format("p{}", i), 5, {}, 1000});
    EXPECT_EQ(s.last_sent.size(), online::kMaxSenders);
    EXPECT_EQ(s.netstat.size(), online::kMaxSenders);
    s.on_frame(net::StateFrame{"p0", 5, {}, 1100});   // same time stamp: dropped whole
    EXPECT_EQ(s.netstat["p0"].count, 0u);
    s.on_frame(net::StateFrame{"p0", 6, {}, 1150});
    EXPECT_EQ(s.netstat["p0"].count, 1u);
    EXPECT_DOUBLE_EQ(s.netstat["p0"].largest, 150);
}

}  // namespace
