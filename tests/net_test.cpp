// The game-server link against the in-process local service: every way a link ends, the
// first message and headers, keep-alive, batches, the log rule, binary frames, TLS, the
// address order; and the lobby addresses with the hello and resume messages.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "certificados.hpp"
#include "rede/dominios.hpp"
#include "rede/net.hpp"
#include "rede/net_interno.hpp"
#include "rede/net_tipo.hpp"
#include "support/net_apoio.hpp"
#include "ws.hpp"

using namespace std::chrono_literals;
using apoio::LogTemp;
using ws::Recebido;

namespace {

// A failed start is recorded here and gives a null pointer. ADD_FAILURE is used because the ASSERT
// macros cannot stand in a function that returns a value.
std::unique_ptr<ws::Servidor> servidor(ws::Opcoes op = {}) {
    auto s = ws::Servidor::iniciar(std::move(op));
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::move(*s) : nullptr;
}

// `value()` throws on text that does not parse, so a typing mistake in a test's literal fails that
// test at once.
lib::Json msg(std::string_view text) { return lib::parse_json(text).value(); }

// Connects and waits for the service's side of the link.
struct Ligado {
    // The client's end has to stay alive as long as the link is needed, because dropping it closes
    // the link.
    net::Connection c;
    ws::ParPtr par;
};
Ligado ligar(ws::Servidor& s, lib::Json first = net::hello_message("ana", "pw", "dev1")) {
    Ligado l{net::connect(s.url_ws(), std::move(first)), nullptr};
    l.par = s.proximo(5s);
    EXPECT_TRUE(l.par);
    if (l.par) {
        // Taking the first message off here means that later reads on the service's side see just
        // what the test itself caused.
        EXPECT_TRUE(l.par->receber_json(5s));   // the first message
    }
    return l;
}

// A plain message that marks the end of what a test sent before it.
void marca(ws::Par& p) { p.enviar_json(msg(R"({"t":"fim"})")); }

// Collects the messages up to the marker, which is left out. Messages arrive in order, so an empty
// list proves that nothing sent earlier was forwarded, without waiting for a timeout to show it.
std::vector<lib::Json> ate_marca(net::Connection& c) {
    std::vector<lib::Json> out;
    for (;;) {
        auto m = apoio::mensagem(c);
        if (!m) {
            // Without a marker the failure is recorded and the messages gathered so far are
            // returned, so the loop cannot run on forever.
            ADD_FAILURE() << "sem marca";
            return out;
        }
        if (lib::json_str(*m, "t") == "fim") return out;
        out.push_back(std::move(*m));
    }
}

}  // namespace

// ---- how a link ends ------------------------------------------------------------------

TEST(Link, ServerEndingsGiveOneClosedWithItsReason) {
    struct Case {
        const char* nome;
        std::function<void(ws::Par&)> fim;
        std::string motivo;
        std::string log;
    };
    // A close without a code and a 1000 without a reason both give the game an empty reason. They
    // differ only in the log, which writes None for the first and the code with empty quotes for
    // the second.
    std::vector<Case> cases = {
        {"sem quadro", [](ws::Par& p) { p.fechar(std::nullopt); }, "", "net: fechou None"},
        {"4001 com razao", [](ws::Par& p) { p.fechar(4001, "outro login"); }, "outro login",
         "net: fechou 4001 \"outro login\""},
        {"4003", [](ws::Par& p) { p.fechar(4003, "banido"); }, "banido", "net: fechou 4003 \"banido\""},
        {"1000 sem razao", [](ws::Par& p) { p.fechar(1000); }, "", "net: fechou 1000 \"\""},
    };
    auto s = servidor();
    for (const auto& c : cases) {
        // A new log for each case, opened before the link, keeps the lines of the previous close
        // out of the comparison.
        LogTemp log;
        auto l = ligar(*s);
        c.fim(*l.par);
        // The service's reason reaches the game word for word, without the code. The code is found
        // only in the log line.
        EXPECT_EQ(apoio::motivo_fechou(l.c), c.motivo) << c.nome;
        // Closed is the last event: the queue ends once the thread is gone.
        EXPECT_FALSE(l.c.recv_for(100ms)) << c.nome;
        EXPECT_TRUE(l.c.disconnected()) << c.nome;
        EXPECT_EQ(log.linhas("net: fechou"), std::vector<std::string>{c.log}) << c.nome;
        // After Closed, sending is silently dropped.
        l.c.send_json(msg(R"({"t":"x"})"));
        // Closing a link that has already ended must not produce a second Closed event either.
        l.c.close();
        EXPECT_FALSE(l.c.recv_for(20ms));
    }
}

TEST(Link, DroppedTcpIsAReadError) {
    LogTemp log;
    auto s = servidor();
    auto l = ligar(*s);
    // The connection goes away without a close frame. The reason is then the read error's own
    // text, which varies with the system, so the test asks only that it is not empty and that the
    // log repeats it.
    l.par->derrubar();
    auto motivo = apoio::motivo_fechou(l.c);
    ASSERT_TRUE(motivo);
    EXPECT_FALSE(motivo->empty());
    EXPECT_EQ(log.linhas("net: erro"), std::vector<std::string>{"net: erro " + *motivo});
}

TEST(Link, ConnectFailuresAreReportedAsConexao) {
    auto s = servidor();
    // A port that was free a moment ago refuses.
    std::uint16_t fechada;
    {
        auto tmp = servidor();
        // The port number is read while the service still holds it. Leaving the block destroys the
        // service and frees the port, so the connection below is refused.
        fechada = tmp->porta_ws();
    }
    struct Case {
        std::string url;
        std::string prefixo;
        bool loga;
    };
    // The first two addresses get far enough to log an attempt and its failure. The last two are
    // turned down while the URL is being read, before there is anything to log. Only the start of
    // the reason is compared, since what follows may be system text.
    for (const auto& c : std::vector<Case>{
             {fmt::format("ws://127.0.0.1:{}/ws", fechada), fmt::format("conexao: 127.0.0.1:{}: ", fechada), true},
             {"http://127.0.0.1:1/ws", "conexao: esquema", true},
             {"semesquema", "URL invalida", false},
             {"ws:///ws", "URL sem host", false},
         }) {
        LogTemp log;
        auto c2 = net::connect(c.url, net::hello_message("a", "b", "c"));
        auto motivo = apoio::motivo_fechou(c2);
        ASSERT_TRUE(motivo) << c.url;
        EXPECT_TRUE(motivo->starts_with(c.prefixo)) << *motivo;
        EXPECT_EQ(log.linhas("net: falhou").size(), c.loga ? 1u : 0u) << c.url;
        EXPECT_EQ(log.linhas("net: conectando").size(), c.loga ? 1u : 0u) << c.url;
    }
}

TEST(Link, UpgradeNeverAnsweredTimesOutOnTheClock) {
    LogTemp log;
    auto s = servidor();
    // The service takes the connection but leaves the upgrade request unanswered, so only the
    // client's own time limit can end the wait.
    s->definir_aceite(ws::Aceite::nunca_responder);
    // Eight seconds of a clock running 200 times faster.
    lib::set_relogio(std::make_shared<lib::RelogioEscalado>(200));
    // On the fast clock the eight seconds pass in about 40 ms of real time.
    auto c = net::connect(s->url_ws(), msg(R"({"x":1})"));
    auto motivo = apoio::motivo_fechou(c);
    // The clock is shared by the whole process, so the fast one is removed before anything else
    // runs.
    lib::set_relogio(nullptr);
    EXPECT_EQ(motivo, "conexao: tempo esgotado no aperto de mao");
    // A single connection shows that the client did not try again by itself after the timeout.
    EXPECT_EQ(s->conexoes(), 1u);
    // A first message without a string "t" shows "?".
    EXPECT_EQ(log.linhas("net: conectando"),
              std::vector<std::string>{fmt::format("net: conectando {} (?)", s->url_ws())});
}

TEST(Link, RefusedUpgradeGivesTheLayerTextNotTheTimeout) {
    auto s = servidor();
    s->definir_aceite(ws::Aceite::recusar, 403);
    auto c = net::connect(s->url_ws(), net::hello_message("a", "b", "c"));
    auto motivo = apoio::motivo_fechou(c);
    ASSERT_TRUE(motivo);
    // The wording after the prefix belongs to the layer below and is not fixed here. What matters
    // is that a refusal is reported as such and not mistaken for a silent server.
    EXPECT_TRUE(motivo->starts_with("conexao: ")) << *motivo;
    EXPECT_EQ(motivo->find("tempo esgotado"), std::string::npos) << *motivo;
}

// ---- what the client sends ------------------------------------------------------------

TEST(Link, FirstMessageHeadersAndEarlyCommandsInOrder) {
    LogTemp log;
    auto s = servidor();
    auto first = net::resume_message("s1", "tk", "ana", "d", std::string("bk1"));
    auto c = net::connect(s->url_ws("/b1?x=1"), first);
    // Queued before the link is up: written after the first message, in order.
    c.send_json(msg(R"({"t":"a","n":1})"));
    c.send_json(msg(R"({"t":"b","n":2})"));
    auto p = s->proximo(5s);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->receber_json(5s), first);
    EXPECT_EQ(p->receber_json(5s), msg(R"({"t":"a","n":1})"));
    auto b = p->receber(5s);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->dados, R"({"t":"b","n":2})");   // compact, keys in insertion order
    // The request carries the path with its query, which is how a particular address on the host
    // is chosen.
    EXPECT_EQ(p->alvo, "/b1?x=1");
    EXPECT_EQ(p->cabecalhos["user-agent"], net::user_agent());
    EXPECT_TRUE(net::user_agent().ends_with(" TarvixApp/20261047"));
    EXPECT_EQ(p->cabecalhos["origin"], net::origin());
    // The port appears in the Host header because it is not the default one for the scheme.
    EXPECT_EQ(p->cabecalhos["host"], fmt::format("127.0.0.1:{}", s->porta_ws()));
    EXPECT_EQ(p->cabecalhos["sec-websocket-version"], "13");
    // No subprotocol is offered, so the header must be missing altogether, not merely empty.
    EXPECT_FALSE(p->cabecalhos.contains("sec-websocket-protocol"));
    EXPECT_EQ(log.linhas("net: conectando"),
              std::vector<std::string>{fmt::format("net: conectando {} (resume)", s->url_ws("/b1?x=1"))});
    EXPECT_EQ(log.linhas("net: conectado").size(), 1u);
}

TEST(Link, CloseAndDroppingTheConnectionSendACloseFrameWithoutCode) {
    auto s = servidor();
    {
        // The explicit close. The connection object is still alive afterwards, which allows the
        // check that its queue stays without a Closed event.
        auto l = ligar(*s);
        l.c.close();
        auto r = l.par->receber(5s);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->tipo, Recebido::Tipo::fechou);
        EXPECT_FALSE(r->codigo);
        // The game's own close produces no Closed event.
        EXPECT_FALSE(apoio::motivo_fechou(l.c, 300ms));
    }
    // The service's end is kept outside the block so that it outlives the client's object and can
    // still read what the drop sends.
    ws::ParPtr par;
    {
        auto l = ligar(*s);
        par = l.par;
    }   // the Connection is dropped here
    auto r = par->receber(5s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tipo, Recebido::Tipo::fechou);
    EXPECT_FALSE(r->codigo);
}

// ---- what the network thread handles itself -------------------------------------------

TEST(Link, KeepAliveIsAnsweredAndNeitherForwardedNorLogged) {
    LogTemp log;
    auto s = servidor();
    auto l = ligar(*s);
    l.par->enviar_json(msg(R"({"t":"pg","s":5})"));
    // The answer copies `s` from the question. When it is missing, the answer still has the key,
    // with null, as the next pair shows.
    EXPECT_EQ(l.par->receber(5s)->dados, R"({"t":"po","s":5})");
    l.par->enviar_json(msg(R"({"t":"pg"})"));
    EXPECT_EQ(l.par->receber(5s)->dados, R"({"t":"po","s":null})");
    EXPECT_TRUE(l.par->manter_vivo(msg(R"({"a":[1,"x"]})"), 5s));
    marca(*l.par);
    // The marker is the first thing to come out of the queue, so none of the keep-alive traffic
    // reached the game.
    EXPECT_TRUE(ate_marca(l.c).empty());
    // The marker's own line ends in a space, since the log puts one after the type even when there
    // is no text to show.
    EXPECT_EQ(log.linhas("net: <-"), std::vector<std::string>{"net: <- fim "});
}

TEST(Link, BatchesAreSplitInOrderAndNonJsonDropped) {
    auto s = servidor();
    auto l = ligar(*s);
    // The elements come out one by one, including the bare number 3. A "pg" inside a batch is
    // handed on like any other message and gets no answer.
    l.par->enviar_json(msg(R"({"t":"sts","l":[{"t":"a"},{"t":"pg"},{"t":"srly","u":"/x","k":"y"},3]})"));
    // A list that is an object, is missing or is empty yields nothing, and the wrapper itself is
    // not forwarded in its place.
    l.par->enviar_json(msg(R"({"t":"sts","l":{"t":"obj"}})"));
    l.par->enviar_json(msg(R"({"t":"sts"})"));
    l.par->enviar_json(msg(R"({"t":"sts","l":[]})"));
    // Text that is not JSON is dropped without ending the link. So is the next one, which holds
    // two documents where one is expected.
    l.par->enviar_texto("isto nao e json");
    l.par->enviar_texto(R"({"t":"a"} {"t":"b"})");
    // A message without a type is still valid JSON and goes through, which makes it the fifth
    // after the four batch elements.
    l.par->enviar_json(msg(R"({"semt":true})"));
    marca(*l.par);
    auto got = ate_marca(l.c);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], msg(R"({"t":"a"})"));
    EXPECT_EQ(got[1], msg(R"({"t":"pg"})"));
    EXPECT_EQ(got[2], msg(R"({"t":"srly","u":"/x","k":"y"})"));
    EXPECT_EQ(got[3], lib::Json(3));
    EXPECT_EQ(got[4], msg(R"({"semt":true})"));
    // Batch elements are not pings: nothing was answered.
    EXPECT_FALSE(l.par->receber(50ms));
}

TEST(Link, OnlyTheFirstTwelveMessagesAreLoggedAndChatTextNever) {
    LogTemp log;
    auto s = servidor();
    auto l = ligar(*s);
    // What the log shows depends on the type: nothing of a chat, the text of an error, and for the
    // welcome the name of the key but not its value. A type that is not a string is written as
    // "?".
    l.par->enviar_json(msg(R"({"t":"chat","text":"codigo 123456","nick":"x"})"));
    l.par->enviar_json(msg(R"({"t":"err","text":"sala cheia"})"));
    l.par->enviar_json(msg(R"({"t":"welcome","sid":"segredo"})"));
    l.par->enviar_json(msg(R"({"t":"room"})"));
    l.par->enviar_json(msg(R"({"t":7,"text":"num"})"));
    for (int i = 0; i < 15; ++i) {
        // The pings between the messages must not use up the twelve logged lines: the five above
        // and "m" 0 to 6 fill them exactly.
        l.par->enviar_json(msg(R"({"t":"pg","s":1})"));
        l.par->enviar_json(lib::Json{{"t", "m"}, {"text", std::to_string(i)}});
    }
    marca(*l.par);
    // The limit concerns the log alone: all 5 + 15 messages still reach the game.
    EXPECT_EQ(ate_marca(l.c).size(), 20u);
    auto lines = log.linhas("net: <-");
    std::vector<std::string> want = {"net: <- chat ", "net: <- err sala cheia", "net: <- welcome sid",
                                     "net: <- room ", "net: <- ? num"};
    for (int i = 0; i < 7; ++i) want.push_back("net: <- m " + std::to_string(i));
    EXPECT_EQ(lines, want);
    // The whole log is searched, not just the lines for received messages, so the chat code and
    // the session value must not turn up anywhere else either.
    for (const auto& x : log.linhas()) {
        EXPECT_EQ(x.find("123456"), std::string::npos) << x;
        EXPECT_EQ(x.find("segredo"), std::string::npos) << x;
    }
}

TEST(Link, BinaryMessagesBecomeFramesInOrder) {
    auto s = servidor();
    auto l = ligar(*s);
    auto one = apoio::frame_simples("srv", 11, "p1", "ak");
    apoio::Escritor batch;
    auto r2 = apoio::frame_simples("b2", 12, "p2", "x");
    auto r3 = apoio::frame_simples("b3", 13, "p3", "y");
    // Layout of a batch: the kind byte 2, a 16-bit count, here two, then each frame preceded by
    // its length in 16 bits.
    batch.u8(2).u16(2).u16(static_cast<std::uint16_t>(r2.size())).bytes(r2).u16(static_cast<std::uint16_t>(r3.size())).bytes(r3);
    l.par->enviar_binario(apoio::bytes_texto(one));
    l.par->enviar_binario(apoio::bytes_texto(batch.b));
    // The length is given explicitly so that the string is exactly these two bytes.
    l.par->enviar_binario(std::string("\x09\x01", 2));   // unknown kind: no frame
    marca(*l.par);
    std::vector<std::string> senders;
    // Frames are gathered until the first event of another sort, which is the marker. The batch
    // has been taken apart by then, so its two frames follow the single one in the order sent.
    for (;;) {
        auto e = l.c.recv_for(5s);
        ASSERT_TRUE(e);
        if (auto* f = std::get_if<net::NetEvent::Frame>(&e->v)) {
            senders.push_back(f->frame.sender);
            continue;
        }
        break;
    }
    EXPECT_EQ(senders, (std::vector<std::string>{"srv", "b2", "b3"}));
}

// ---- TLS and addresses ----------------------------------------------------------------

TEST(Link, WssIsVerifiedAgainstTheExtraRoots) {
    auto certs = certificados::gerar();
    ASSERT_TRUE(certs) << certs.error();
    ws::Opcoes op;
    op.certs = *certs;
    auto s = servidor(op);
    // The connection goes to the local port while the URL keeps the game's host name. That way the
    // name can be checked against the certificate without being resolved.
    lib::env::set("KV_DESTINO", fmt::format("127.0.0.1:{}", s->porta_wss()));
    std::string url = std::string("wss://") + std::string(certificados::HOST_JOGO) + "/ws";
    {
        // Without the extra root, the issuer of the test certificate is unknown, so the handshake
        // must fail at verification.
        lib::env::unset("KV_CA");
        auto c = net::connect(url, net::hello_message("a", "b", "c"));
        auto motivo = apoio::motivo_fechou(c);
        ASSERT_TRUE(motivo);
        EXPECT_NE(motivo->find("certificate verify failed"), std::string::npos) << *motivo;
    }
    {
        // The variable takes effect on the next connection of the same process, so the same
        // service is now accepted.
        lib::env::set("KV_CA", certs->ca_pem.string());
        auto c = net::connect(url, net::hello_message("a", "b", "c"));
        auto p = s->proximo(5s);
        ASSERT_TRUE(p);
        EXPECT_EQ(lib::json_str(p->receber_json(5s).value_or(lib::Json()), "t"), "hello");
        // Host as written in the URL, not the address connected to.
        EXPECT_EQ(p->cabecalhos["host"], certificados::HOST_JOGO);
        p->enviar_json(msg(R"({"t":"ok"})"));
        EXPECT_EQ(apoio::mensagem(c), msg(R"({"t":"ok"})"));
        p->fechar(4001, "tchau");
        EXPECT_EQ(apoio::motivo_fechou(c), "tchau");
    }
    {
        // A name the certificate does not carry fails the host check.
        auto c = net::connect(fmt::format("wss://outro.example:{}/ws", 1), net::hello_message("a", "b", "c"));
        auto motivo = apoio::motivo_fechou(c);
        ASSERT_TRUE(motivo);
        EXPECT_TRUE(motivo->starts_with("conexao: ")) << *motivo;
        // The handshake broke off before the upgrade, so the service has no link to hand out.
        EXPECT_EQ(s->proximo(100ms), nullptr);
    }
    // Environment variables belong to the process, and the generated files stay on disk. Both are
    // removed so that later tests start as this one did.
    lib::env::unset("KV_DESTINO");
    lib::env::unset("KV_CA");
    certificados::remover(*certs);
}

TEST(Link, Ipv4AddressesComeFirstInResolverOrder) {
    using boost::asio::ip::make_address;
    using boost::asio::ip::tcp;
    // The ports serve as labels here: after sorting, 2 and 4 mark the IPv4 addresses and 1 and 3
    // the others, each group in the order it came in.
    std::vector<tcp::endpoint> eps = {{make_address("::1"), 1}, {make_address("10.0.0.1"), 2},
                                      {make_address("fe80::2"), 3}, {make_address("10.0.0.2"), 4}};
    net::order_addresses(eps);
    std::vector<unsigned> ports;
    for (auto& e : eps) ports.push_back(e.port());
    EXPECT_EQ(ports, (std::vector<unsigned>{2, 4, 1, 3}));
}

TEST(Link, Ipv6LiteralReachesAServerBoundToIpv6Only) {
    ws::Opcoes op;
    op.host = "::1";
    auto s = ws::Servidor::iniciar(op);
    // A machine without IPv6 loopback cannot run this test, which says nothing about the client,
    // so it is skipped and not failed.
    if (!s) GTEST_SKIP() << "sem IPv6 de loopback: " << s.error();
    auto c = net::connect((*s)->url_ws(), net::hello_message("a", "b", "c"));
    auto p = (*s)->proximo(5s);
    ASSERT_TRUE(p);
    // The brackets of the literal are kept in the header, where they separate the address from the
    // port.
    EXPECT_EQ(p->cabecalhos["host"], fmt::format("[::1]:{}", (*s)->porta_ws()));
    // The same port on IPv4 has no listener: the error names the address tried.
    auto c4 = net::connect(fmt::format("ws://127.0.0.1:{}/ws", (*s)->porta_ws()), net::hello_message("a", "b", "c"));
    auto motivo = apoio::motivo_fechou(c4);
    ASSERT_TRUE(motivo);
    EXPECT_TRUE(motivo->starts_with(fmt::format("conexao: 127.0.0.1:{}: ", (*s)->porta_ws()))) << *motivo;
}

TEST(Link, HandshakeRequestPortsAndTargets) {
    struct Case {
        const char* url;
        const char* host;
        std::uint16_t port;
        const char* target;
        const char* host_header;
    };
    // A default port, 443 or 80, is filled in for connecting but left out of the Host header,
    // while a written one stays. A missing path becomes "/", also in front of a bare query, and
    // the fragment is not sent. An IPv6 host loses its brackets for connecting and keeps them in
    // the header.
    for (auto c : std::initializer_list<Case>{{"wss://a.test/ws", "a.test", 443, "/ws", "a.test"},
                                              {"ws://a.test/ws?x=1", "a.test", 80, "/ws?x=1", "a.test"},
                                              {"wss://a.test:9000", "a.test", 9000, "/", "a.test:9000"},
                                              {"ws://[::1]:81/p#f", "::1", 81, "/p", "[::1]:81"},
                                              {"ws://a.test?k=1", "a.test", 80, "/?k=1", "a.test"}}) {
        auto r = net::handshake_request(c.url);
        ASSERT_TRUE(r) << c.url;
        EXPECT_EQ(r->host, c.host);
        EXPECT_EQ(r->port, c.port) << c.url;
        EXPECT_EQ(r->target, c.target) << c.url;
        EXPECT_EQ(r->host_header, c.host_header) << c.url;
    }
    // 99999 does not fit in 16 bits. It has to be rejected, not wrapped round to some other port.
    EXPECT_FALSE(net::handshake_request("ws://a.test:99999/"));
}

// ---- lobby addresses, hello and resume ------------------------------------------------

TEST(Addresses, LobbyAddressAndOriginFollowTheActiveDomain) {
    // The active domain is shared by the whole process, so the old one is kept and put back at the
    // end.
    auto antes = dominios::active_domain();
    dominios::set_active("kv2.tarvix.test");
    EXPECT_EQ(net::default_server_url(), "wss://kv2.tarvix.test/ws");
    auto s = servidor();
    auto c = net::connect(s->url_ws(), net::hello_message("a", "b", "c"));
    auto p = s->proximo(5s);
    ASSERT_TRUE(p);
    // The link goes to the local service, yet the origin names the active domain: it does not come
    // from the URL connected to.
    EXPECT_EQ(p->cabecalhos["origin"], "https://kv2.tarvix.test");
    // A second change shows that the address is worked out on each call and not remembered from
    // the first.
    dominios::set_active("kv3.tarvix.test");
    EXPECT_EQ(net::default_server_url(), "wss://kv3.tarvix.test/ws");
    dominios::set_active(antes);
}

TEST(Addresses, ServerUrlFollowsKvServer) {
    lib::env::unset("KV_SERVER");
    EXPECT_EQ(net::server_url(), net::default_server_url());
    EXPECT_TRUE(net::default_server_url().starts_with("wss://"));
    EXPECT_TRUE(net::default_server_url().ends_with("/ws"));
    lib::env::set("KV_SERVER", "ws://127.0.0.1:9/ws");
    EXPECT_EQ(net::server_url(), "ws://127.0.0.1:9/ws");
    // A variable that is set but empty is taken as it is. Only a missing one falls back to the
    // default.
    lib::env::set("KV_SERVER", "");
    EXPECT_EQ(net::server_url(), "");
    // A lone 0xff byte is not valid UTF-8, and such a value counts as not set.
    lib::env::set("KV_SERVER", "\xff");
    EXPECT_EQ(net::server_url(), net::default_server_url());
    lib::env::unset("KV_SERVER");
}

TEST(Addresses, RegionalRewriteKeepsPathAndQuery) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    // "br" becomes "bra" and "us" becomes "usa", both on the kv1 domain, and the rest is copied as
    // written, so "%20" stays encoded. Everything else gives no address: another scheme, an
    // unlisted region, a prefix already in the long form, a foreign domain, or a URL without a
    // slash after the host.
    for (const auto& c : std::vector<Case>{
             {"wss://br.kv2.tarvix.test/b1?t=%20x", "wss://bra.kv1.tarvix.test/b1?t=%20x"},
             {"wss://us.kv4.tarvix.test/", "wss://usa.kv1.tarvix.test/"},
             {"ws://br.kv2.tarvix.test/b1", std::nullopt},
             {"wss://eu.kv2.tarvix.test/b1", std::nullopt},
             {"wss://bra.kv2.tarvix.test/b1", std::nullopt},
             {"wss://br.kv2.tarvix.test", std::nullopt},
             {"wss://br.outro.test/b1", std::nullopt},
             {"wss://br/b1", std::nullopt},
             {"wss:/", std::nullopt},
         })
        EXPECT_EQ(net::regional_host_url(c.in), c.out) << c.in;
}

TEST(Addresses, HelloAndResumeKeyOrder) {
    // Joins the keys in the order the object yields them, so a key that moved shows up as well as
    // one that is missing.
    auto keys = [](const lib::Json& j) {
        std::string s;
        for (auto it = j.begin(); it != j.end(); ++it) s += it.key() + ",";
        return s;
    };
    auto h = net::hello_message("ana", "senha", "dev");
    EXPECT_EQ(keys(h), "t,nick,login,pw,plat,cross,dev,fp,sts,bin,");
    EXPECT_EQ(lib::json_dump(h),
              R"({"t":"hello","nick":"ana","login":"ana","pw":"senha","plat":"pc","cross":false,"dev":"dev","fp":"","sts":1,"bin":1})");
    // The switch is global and is read while the message is built. It has to be set before the
    // call and cleared again for the message after it.
    net::cross_play = true;
    auto r = net::resume_message("sid", "tok", "ana", "dev", std::nullopt);
    EXPECT_EQ(keys(r), "t,sid,tok,nick,plat,cross,dev,fp,sts,bin,");
    EXPECT_EQ(r["cross"], true);
    net::cross_play = false;
    // The last argument adds "bk" at the end. Without a value, as above, the key is left out and
    // not sent as null.
    auto rb = net::resume_message("sid", "tok", "ana", "dev", std::string("b7"));
    EXPECT_EQ(keys(rb), "t,sid,tok,nick,plat,cross,dev,fp,sts,bin,bk,");
    EXPECT_EQ(rb["cross"], false);
    EXPECT_TRUE(rb["sts"].is_number_unsigned());
}

// ---- a message's type before it is parsed ----------------------------------------------

// The type read off the text agrees with the parse wherever the text parses: escaped keys,
// whitespace, nested and repeated "t", other tops; a "t" written with escapes or a text cut
// short is unreadable, and a batch's list is found beside its type.
TEST(TipoLido, AgreesWithTheParseOnEveryCase) {
    using E = net::TipoLido::Estado;
    const struct {
        std::string_view texto;
        E estado;
        std::string_view tipo;
    } casos[] = {
        {R"({"t":"dom","z":[]})", E::Tipo, "dom"},
        {" \n\t\r{ \"t\" :\n\"ktag\" , \"p\" : [ 1 , 2 ] }\n", E::Tipo, "ktag"},
        {R"({"a":{"t":"game"},"b":[{"t":"x"}],"t":"gg"})", E::Tipo, "gg"},
        {R"({"a":{"t":"game"},"b":[{"t":"x"}]})", E::SemTipo, ""},
        {R"({"\u0074":"zinf"})", E::Tipo, "zinf"},
        {R"({"\u0074":"zinf","t":"dom"})", E::Tipo, "dom"},
        {R"({"t":"dom","\u0074":"game"})", E::Tipo, "game"},
        {R"({"t":"dom","t":null})", E::SemTipo, ""},
        {R"({"t":5,"t":"arm"})", E::Tipo, "arm"},
        {R"({"\u0054":"dom","tt":"dom","\u00741":"dom"})", E::SemTipo, ""},
        {R"({"x":"}\"{[","y":"\\","t":"planted"})", E::Tipo, "planted"},
        {R"({"n":-1.5e+3,"b":true,"c":null,"d":{},"e":[],"t":"disarm"})", E::Tipo, "disarm"},
        {"\xEF\xBB\xBF{\"t\":\"zlast\"}", E::Tipo, "zlast"},
        {R"({"t":"kgone","nome":"\u00e7\u00e3o"})", E::Tipo, "kgone"},
        {R"({"t":"ca\u00e7a"})", E::Ilegivel, ""},
        {R"({"t":"d\u006fm"})", E::Ilegivel, ""},
        {R"({"t":""})", E::Tipo, ""},
        {R"({})", E::SemTipo, ""},
        {R"([{"t":"dom"}])", E::SemTipo, ""},
        {R"("dom")", E::SemTipo, ""},
        {R"(17)", E::SemTipo, ""},
        {R"({"t":"dom","cap":[[1,2],[)", E::Ilegivel, ""},
        {R"({"t":"do)", E::Ilegivel, ""},
        {R"({"t")", E::Ilegivel, ""},
        {R"({"t":)", E::Ilegivel, ""},
        {R"({"t":"dom",})", E::Ilegivel, ""},
        {"", E::Ilegivel, ""},
        {"   ", E::Ilegivel, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        const net::TipoLido t = net::ler_tipo(c.texto);
        EXPECT_EQ(t.estado, c.estado);
        EXPECT_EQ(t.tipo, c.tipo);
        const auto m = lib::parse_json(c.texto);
        // Every readable case is a whole document: the agreement below is checked for each.
        if (t.estado != E::Ilegivel) {
            ASSERT_TRUE(m);
        }
        // Cut texts end here. An escaped type does parse, but it matches neither branch below,
        // since the reader makes no claim about it.
        if (!m) continue;
        const lib::Json* tipo = lib::member(*m, "t");
        if (t.estado == E::Tipo) {
            ASSERT_TRUE(tipo && tipo->is_string());
            EXPECT_EQ(tipo->get<std::string>(), t.tipo);
        }
        if (t.estado == E::SemTipo) {
            // A "t" may well be there, for example with the value 5 or null, as long as it is not
            // a string.
            EXPECT_FALSE(tipo && tipo->is_string());
        }
    }
    // An escaped type is a type all the same: unreadable here, never read as another one.
    EXPECT_EQ(lib::json_str(lib::parse_json(R"({"t":"d\u006fm"})").value(), "t"), "dom");
    // The list is returned as the raw text between its brackets, with spaces kept, so no element
    // has been parsed yet.
    EXPECT_EQ(net::ler_tipo(R"({"t":"sts","l":[{"t":"a"}, 3],"x":1})").lote, R"([{"t":"a"}, 3])");
    EXPECT_EQ(net::ler_tipo(R"({"t":"sts","l":[1],"\u006c":{}})").lote, "");
    EXPECT_EQ(net::ler_tipo(R"({"l":[1],"t":"sts"})").lote, "[1]");
}

// What is refused before the parse: the small mode messages beyond their bound, a text whose
// type cannot be read beyond the small bound, a batch holding either; never a message of a
// type allowed to be large, wherever its "t" stands.
TEST(TipoLido, RefusesOnlyWhatCanNeverBeThatLarge) {
    // 4000 pairs of five characters with their commas and brackets come to 24001 bytes, a valid
    // list that is far too long for a small mode message.
    const std::string capturas = [] {
        std::string s = "[";
        for (int i = 0; i < 4000; ++i) s += fmt::format("{}[{},{}]", i ? "," : "", i % 3, i % 2);
        return s + "]";
    }();
    const std::string dom = R"({"t":"dom","cap":)" + capturas + "}";
    const std::string enchimento(100000, 'x');
    // 32 ids of 64 digits take 2145 bytes. One such list is a size "zinf" may have, while four of
    // them together are not.
    const std::string ids = [] {
        std::string s = "[";
        for (int i = 0; i < 32; ++i) s += fmt::format("{}\"{:064}\"", i ? "," : "", i);
        return s + "]";
    }();
    // The cases close in on the limit from both sides: an unreadable text of about 4000 bytes
    // passes and a "ktag" of a little over 5000 does not. Batch elements are judged one by one, so
    // a large "a" beside a small "dom" is fine, and a large "dom" is refused wherever it stands.
    const struct {
        std::string texto;
        bool recusada;
    } casos[] = {
        {dom, true},
        {R"({"t":"d\u006fm","cap":)" + capturas + "}", true},
        {R"({"cap":)" + capturas + "}", true},
        {R"({"t":"dom","cap":)" + capturas, true},
        {R"({"t":"ktag","id":")" + std::string(5000, 'i') + R"(","p":[0,0,0]})", true},
        {R"({"t":"domz","dom":")" + std::string(9000, 'z') + R"("})", true},
        {R"({"t":"zinf","ids":)" + ids + R"(,"alpha":true})", false},
        {R"({"t":"zinf","ids":[)" + ids + "," + ids + "," + ids + "," + ids + R"(]})", true},
        {R"({"t":"chat","text":")" + enchimento + R"("})", false},
        {R"({"game":{"x":")" + enchimento + R"("},"you":"p1","t":"game"})", false},
        {R"({"t":"sts","l":[{"t":"a","x":")" + enchimento + R"("},{"t":"dom"}]})", false},
        {R"({"t":"sts","l":[{"t":"a"},)" + dom + "]}", true},
        {R"({"l":[)" + dom + R"(],"t":"sts"})", true},
        {R"({"t":"sts","l":[{"t":"\u0064om","cap":)" + capturas + "}]}", true},
        {R"({"t":"dom","cap":[[0,1]],"z":[[0,-0.5,1],[1,0.5,0],[-1,0,0]],"score":[100,99]})", false},
        {"{\"t\":\"d\\u006fm\"," + std::string(4000, ' ') + "\"cap\":[]}", false},
    };
    for (const auto& c : casos) {
        // Some of these texts have 100000 characters, so a failure shows just the beginning.
        SCOPED_TRACE(c.texto.substr(0, 80));
        const auto why = net::recusa_previa(c.texto);
        // A refusal is returned as its reason, and no value means that the text may go on to the
        // parser.
        EXPECT_EQ(why.has_value(), c.recusada) << why.value_or("");
    }
    // The reason names the type, the real size and the limit, so a refusal can be understood from
    // this text alone.
    EXPECT_EQ(*net::recusa_previa(dom), fmt::format("mensagem \"dom\" de {} bytes (maximo {})", dom.size(), net::kMaxMensagemDeModo));
}
