// The relay link: its address, the start rules on "srly", state messages over the relay
// and back on the main link, stop codes and the retry schedule on a scaled clock.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "certificados.hpp"
#include "rede/net.hpp"
#include "rede/net_interno.hpp"
#include "support/net_apoio.hpp"
#include "ws.hpp"

using namespace std::chrono_literals;
using apoio::LogTemp;
using ws::Recebido;

namespace {

lib::Json msg(std::string_view text) { return lib::parse_json(text).value(); }

lib::Json oferta(std::string u, std::string k = "chave-relay") { return lib::Json{{"t", "srly"}, {"u", u}, {"k", k}}; }

struct Ligado {
    std::unique_ptr<ws::Servidor> s;
    net::Connection c;
    ws::ParPtr main;
};

Ligado ligar(ws::Opcoes op = {}) {
    Ligado l;
    l.s = std::move(ws::Servidor::iniciar(std::move(op)).value());
    l.c = net::connect(l.s->url_ws(), net::hello_message("a", "b", "c"));
    l.main = l.s->proximo(5s);
    EXPECT_TRUE(l.main);
    if (l.main) {
        EXPECT_TRUE(l.main->receber_json(5s));
    }
    return l;
}

// Waits until the connection's relay slot is filled (or emptied).
bool esperar_slot(net::Connection& c, bool cheio, std::chrono::milliseconds d = 5s) {
    auto fim = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < fim) {
        {
            std::lock_guard g(c.relay->m);
            if (c.relay->sender.has_value() == cheio) return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

std::optional<Recebido> proximo_binario(ws::Par& p, std::chrono::milliseconds d) {
    auto fim = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < fim) {
        auto r = p.receber(5ms);
        if (r && r->tipo == Recebido::Tipo::binario) return r;
    }
    return std::nullopt;
}

net::StateEntry eu() {
    net::StateEntry e;
    e.id = "p1";
    e.text = "k5";
    e.x = 1;
    e.a = 0.5f;
    return e;
}

// Installed once the main link is up: scaled, its handshake limit would shrink to a few real
// milliseconds and fail on a busy machine.
struct RelogioNoTeste {
    explicit RelogioNoTeste(double fator) { lib::set_relogio(std::make_shared<lib::RelogioEscalado>(fator)); }
    ~RelogioNoTeste() { lib::set_relogio(nullptr); }
};

}  // namespace

TEST(RelayUrl, PathFormCompleteFormAndKeyEncoding) {
    net::direct_mode = false;
    struct Case {
        const char *main, *u, *k, *want;
    };
    for (auto c : std::initializer_list<Case>{
             {"wss://a.test/ws?x=1", "/rly", "a b/c~", "wss://a.test/ws/rly?k=a%20b%2Fc~"},
             {"wss://a.test/ws//", "/rly", "k", "wss://a.test/ws/rly?k=k"},
             {"wss://a.test/", "rly", "-._", "wss://a.testrly?k=-._"},
             {"wss://a.test/ws", "wss://r.test/rly?q=1", "\xc3\xa9", "wss://r.test/rly?q=1?k=%C3%A9"},
             {"wss://a.test/ws", "wss://br.kv2.tarvix.test/r", "k", "wss://br.kv2.tarvix.test/r?k=k"},
             {"ws://a.test/ws", "ws://r.test/r", "k", "ws://r.test/r?k=k"},
         })
        EXPECT_EQ(net::relay_url(c.main, c.u, c.k), c.want) << c.u;
    net::direct_mode = true;
    EXPECT_EQ(net::relay_url("wss://a.test/ws", "wss://br.kv2.tarvix.test/r", "k"), "wss://bra.kv1.tarvix.test/r?k=k");
    EXPECT_EQ(net::relay_url("wss://a.test/ws", "wss://xx.kv2.tarvix.test/r", "k"), "wss://xx.kv2.tarvix.test/r?k=k");
    net::direct_mode = false;
}

// A relay goes only to the main link's own host and port, over the same scheme, with a path
// of plain segments: an offer names nothing else to dial and bends no request line.
TEST(RelayUrl, OnlyTheMainLinksHostWithAPlainPath) {
    net::direct_mode = false;
    const struct {
        const char *main, *u;
        bool ok;
    } casos[] = {
        {"wss://a.test/ws", "/rly", true},
        {"wss://a.test/b1?cc=7", "/rly", true},
        {"wss://a.test/ws", "wss://a.test/r?q=1", true},
        {"wss://a.test/ws", "wss://A.TEST/r", true},
        {"ws://127.0.0.1:9/ws", "/rly", true},
        {"ws://127.0.0.1:9/ws", "ws://127.0.0.1:9/r", true},
        {"wss://a.test/ws", "wss://b.test/r", false},            // another host
        {"wss://a.test/ws", "wss://a.test:444/r", false},        // another port
        {"wss://a.test/ws", "ws://a.test/r", false},             // no TLS beside TLS
        {"ws://127.0.0.1:9/ws", "ws://127.0.0.2:9/r", false},
        {"ws://127.0.0.1:9/ws", "ws://10.1.2.3:9/r", false},
        {"wss://a.test/ws", "wss://x@a.test/r", false},
        {"wss://a.test/ws", "/../../etc/passwd", false},
        {"wss://a.test/ws", "/a/./b", false},
        {"wss://a.test/ws", "javascript:alert(1)", false},
        {"wss://a.test/ws", "/r\r\nX-Injetado: 1", false},
        {"wss://a.test/ws", "/r x", false},
        {"wss://a.test/ws", "/r\x7f", false},
        {"wss://a.test/ws", "/r\xc3\xa9", false},
        {"wss://a.test/ws", "/r#f", false},
        {"wss://a.test/ws", "wss://a.test/r?x=<b>", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(net::relay_allowed(c.main, net::relay_url(c.main, c.u, "k e y")), c.ok) << c.main << " " << c.u;
    // The same rule after the regional rewrite of direct mode: the rewritten host must be the link's.
    net::direct_mode = true;
    EXPECT_TRUE(net::relay_allowed("wss://bra.kv1.tarvix.test/b3?cc=ID",
                                   net::relay_url("wss://bra.kv1.tarvix.test/b3?cc=ID", "wss://br.kv2.tarvix.test/r", "k")));
    net::direct_mode = false;
    // Under test the same holds: KV_TESTE_WS opens nothing here.
    lib::env::set("KV_TESTE_WS", "1");
    EXPECT_FALSE(net::relay_allowed("wss://a.test/ws", "ws://a.test/r?k=k"));
    lib::env::unset("KV_TESTE_WS");
}

TEST(RelayUrl, AControlByteNeverReachesARequest) {
    for (const char* u : {"ws://127.0.0.1:9/r\r\nX: 1", "ws://127.0.0.1:9/r x", "ws://127.0.0.1:9/\x7f", "ws://a\tb/ws"})
        EXPECT_FALSE(net::handshake_request(u)) << u;
    EXPECT_TRUE(net::handshake_request("ws://127.0.0.1:9/r?k=%0D%0A"));
}

TEST(Relay, StateTravelsOnTheRelayBothWaysAndFallsBackAfterIt) {
    LogTemp log;
    auto l = ligar();
    RelogioNoTeste relogio(20);   // a retry would come after 75 ms
    l.main->enviar_json(oferta("/rly"));
    auto r = l.s->proximo(5s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->relay);
    EXPECT_EQ(r->alvo, "/ws/rly?k=chave-relay");
    EXPECT_EQ(r->cabecalhos["user-agent"], net::user_agent());
    ASSERT_TRUE(esperar_slot(l.c, true));
    EXPECT_TRUE(log.esperar("srly: conectado", 1));

    // Client to service: only on the relay.
    l.c.send_state(5, {eu()});
    auto got = proximo_binario(*r, 5s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->dados, apoio::bytes_texto(net::encode_state_message(5, {eu()})));
    EXPECT_FALSE(proximo_binario(*l.main, 50ms));

    // Service to client: relay frames reach the same event queue.
    r->enviar_binario(apoio::bytes_texto(apoio::frame_simples("rs", 3, "p9", "x")));
    auto e = l.c.recv_for(5s);
    ASSERT_TRUE(e);
    auto* f = std::get_if<net::NetEvent::Frame>(&e->v);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->frame.sender, "rs");

    // 4003 stops the relay for good; state goes back to the main link.
    r->fechar(4003, "fim");
    ASSERT_TRUE(esperar_slot(l.c, false));
    l.c.send_state(6, {eu()});
    got = proximo_binario(*l.main, 5s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->dados, apoio::bytes_texto(net::encode_state_message(6, {eu()})));
    EXPECT_EQ(l.s->proximo(300ms), nullptr);
    EXPECT_EQ(log.linhas("srly: fechou"), std::vector<std::string>{"srly: fechou 4003 \"fim\""});
    EXPECT_EQ(log.linhas("srly: conectado").size(), 1u);
}

TEST(Relay, SameOfferIsIgnoredAnotherReplacesTheRelay) {
    LogTemp log;
    auto l = ligar();
    l.main->enviar_json(oferta("/rly"));
    auto r1 = l.s->proximo(5s);
    ASSERT_TRUE(r1);
    // The same "u" with another key changes nothing; unusable offers are dropped.
    l.main->enviar_json(oferta("/rly", "outra"));
    l.main->enviar_json(oferta("", "k"));
    l.main->enviar_json(msg(R"({"t":"srly","u":"/a/rly"})"));
    l.main->enviar_json(msg(R"({"t":"srly","u":"/a/rly","k":5})"));
    l.main->enviar_json(oferta("/a/rly", ""));
    l.main->enviar_json(msg(R"({"t":"fim"})"));
    EXPECT_EQ(lib::json_str(apoio::mensagem(l.c).value_or(lib::Json()), "t"), "fim");
    EXPECT_EQ(l.s->proximo(200ms), nullptr);

    // A different "u": the first relay closes without a code and a second one starts.
    l.main->enviar_json(oferta("/b/rly"));
    auto r2 = l.s->proximo(5s);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->alvo, "/ws/b/rly?k=chave-relay");
    auto fim = std::chrono::steady_clock::now() + 5s;
    std::optional<Recebido> fechou;
    while (!fechou && std::chrono::steady_clock::now() < fim) {
        auto x = r1->receber(10ms);
        if (x && x->tipo == Recebido::Tipo::fechou) fechou = x;
    }
    ASSERT_TRUE(fechou);
    EXPECT_FALSE(fechou->codigo);
    // The new relay keeps the slot once it is up: state goes to it, not to the old one.
    ASSERT_TRUE(log.esperar("srly: conectado", 2));
    l.c.send_state(1, {eu()});
    EXPECT_TRUE(proximo_binario(*r2, 5s));
}

TEST(Relay, Close1000RetriesAfterAttemptTimesOneAndAHalfSeconds) {
    LogTemp log;
    auto l = ligar();
    RelogioNoTeste relogio(50);
    l.main->enviar_json(oferta("/rly"));
    auto r = l.s->proximo(5s);
    ASSERT_TRUE(r);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(esperar_slot(l.c, true));
        auto antes = lib::relogio()->agora();
        r->fechar(1000);
        r = l.s->proximo(5s);
        ASSERT_TRUE(r) << attempt;
        EXPECT_GE(lib::relogio()->agora() - antes, attempt * 1500ms) << attempt;
    }
    EXPECT_EQ(log.linhas("srly: fechou"), (std::vector<std::string>(2, "srly: fechou 1000 \"\"")));
}

TEST(Relay, RefusingAddressGivesNineAttemptsThenStops) {
    LogTemp log;
    auto l = ligar();
    l.s->definir_aceite(ws::Aceite::recusar, 503);
    RelogioNoTeste relogio(1000);
    auto antes = lib::relogio()->agora();
    l.main->enviar_json(oferta("/rly"));
    ASSERT_TRUE(log.esperar("srly: falhou", 9, 10s));
    // 1.5 + 3 + ... + 12 s of waiting between the first and the ninth attempt.
    EXPECT_GE(lib::relogio()->agora() - antes, 54s);
    std::this_thread::sleep_for(100ms);   // 100 s of the scaled clock
    EXPECT_EQ(log.linhas("srly: falhou").size(), 9u);
    // The same offer starts a new relay once the old one has ended.
    l.main->enviar_json(oferta("/rly"));
    EXPECT_TRUE(log.esperar("srly: falhou", 10, 10s));
}

TEST(Relay, WrongKeyIsRefusedByTheService) {
    LogTemp log;
    auto l = ligar();
    RelogioNoTeste relogio(1000);
    l.main->enviar_json(oferta("/rly", "errada"));
    ASSERT_TRUE(log.esperar("srly: falhou", 9, 10s));
    EXPECT_EQ(l.s->proximo(50ms), nullptr);
    EXPECT_EQ(log.linhas("srly: conectado").size(), 0u);
}

TEST(Relay, EndOfTheMainLinkStopsAWaitingRelay) {
    LogTemp log;
    auto l = ligar();
    l.s->definir_aceite(ws::Aceite::recusar, 503);
    // The first wait lasts 750 ms: long enough for the link's end to arrive first on a
    // loaded machine, where 150 ms let the second try win.
    RelogioNoTeste relogio(2);
    l.main->enviar_json(oferta("/rly"));
    ASSERT_TRUE(log.esperar("srly: falhou", 1));
    l.main->fechar(1000);
    EXPECT_EQ(apoio::motivo_fechou(l.c), "");
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(log.linhas("srly: falhou").size(), 1u);
}

TEST(Relay, WssLinkTakesARelayOnlyOnItsOwnHost) {
    LogTemp log;
    auto certs = certificados::gerar();
    ASSERT_TRUE(certs) << certs.error();
    ws::Opcoes op;
    op.certs = *certs;
    auto s = std::move(ws::Servidor::iniciar(op).value());
    lib::env::set("KV_DESTINO", fmt::format("127.0.0.1:{}", s->porta_wss()));
    lib::env::set("KV_CA", certs->ca_pem.string());
    lib::env::set("KV_TESTE_WS", "1");
    auto c = net::connect(s->url_wss(certificados::HOST_JOGO), net::hello_message("a", "b", "c"));
    auto main = s->proximo(5s);
    ASSERT_TRUE(main);
    // Plain ws beside it, another host of the same service, a path climbing out: refused,
    // logged once, nothing dialled.
    main->enviar_json(oferta(s->url_ws("/rly")));
    main->enviar_json(oferta(s->url_wss(certificados::HOST_PRINCIPAL, "/rly")));
    main->enviar_json(oferta("/../rly"));
    main->enviar_json(oferta("/rly\r\nX-Injetado: 1"));
    main->enviar_json(msg(R"({"t":"fim"})"));
    EXPECT_EQ(lib::json_str(apoio::mensagem(c).value_or(lib::Json()), "t"), "fim");
    EXPECT_EQ(s->proximo(100ms), nullptr);
    EXPECT_EQ(log.linhas("srly: recusado").size(), 1u);
    // A wss relay in path form, and in complete form on the link's own host, are taken.
    main->enviar_json(oferta("/rly"));
    auto r = s->proximo(5s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->relay);
    EXPECT_EQ(r->cabecalhos["host"], fmt::format("{}:{}", certificados::HOST_JOGO, s->porta_wss()));
    main->enviar_json(oferta(s->url_wss(certificados::HOST_JOGO, "/b/rly")));
    auto r2 = s->proximo(5s);
    ASSERT_TRUE(r2);
    EXPECT_TRUE(r2->relay);
    EXPECT_EQ(r2->alvo, "/b/rly?k=chave-relay");
    lib::env::unset("KV_TESTE_WS");
    lib::env::unset("KV_DESTINO");
    lib::env::unset("KV_CA");
    certificados::remover(*certs);
}

TEST(Relay, SendStateUsesALiveRelaySenderElseTheMainLink) {
    auto l = ligar();
    std::optional<lib::Canal<net::Bytes>> fila(std::in_place);
    {
        std::lock_guard g(l.c.relay->m);
        l.c.relay->sender = fila->sender();
    }
    l.c.send_state(1, {eu()});
    auto got = fila->recv_for(1s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, net::encode_state_message(1, {eu()}));
    EXPECT_FALSE(proximo_binario(*l.main, 50ms));
    // The relay's receiving end is gone but its sender is still in the slot: the same
    // bytes go out on the main link in the same call.
    fila.reset();
    l.c.send_state(2, {eu()});
    auto main = proximo_binario(*l.main, 5s);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->dados, apoio::bytes_texto(net::encode_state_message(2, {eu()})));
}
