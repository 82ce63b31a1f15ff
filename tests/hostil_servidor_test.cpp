// The client against a game server that attacks it: the link keeps answering through an
// object of a hundred thousand keys, ends a message that never finishes, runs one relay
// attempt at a time however many offers come, and never lets a server's text forge a log
// line; the session follows server addresses only to the service's hosts, cuts texts to
// what their place shows, counts reconnects until a link stays up, and keeps the bots it
// hosts within the room. And the local game server against a hostile client: forged damage
// is judged by the weapon's table, its reach and the server's line of sight (no kill and no
// gold from it), while every kind of real hit still counts; one address cannot hold the
// guest table.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ambiente_teste.hpp"
#include "jogo_teste.hpp"
#include "mundo/weapon.hpp"
#include "rede/net.hpp"
#include "sessao/online.hpp"
#include "support/net_apoio.hpp"
#include "ws.hpp"

namespace {

using namespace std::chrono_literals;
using apoio::LogTemp;
using online::ClientState;

lib::Json j(std::string_view texto) { return lib::parse_json(texto).value(); }

std::unique_ptr<ws::Servidor> servidor() {
    auto s = ws::Servidor::iniciar({});
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::move(*s) : nullptr;
}

struct Ligado {
    net::Connection c;
    ws::ParPtr par;
    explicit Ligado(ws::Servidor& s) : c(net::connect(s.url_ws(), net::hello_message("ana", "pw", "d"))) {
        par = s.proximo(5s);
        if (!par || !par->receber_json(5s)) ADD_FAILURE() << "sem ligacao";
    }
};

// Time runs this many times faster while it lives.
struct RelogioRapido {
    explicit RelogioRapido(double fator) { lib::set_relogio(std::make_shared<lib::RelogioEscalado>(fator)); }
    ~RelogioRapido() { lib::set_relogio(nullptr); }
};

// A WebSocket server on 127.0.0.1 that upgrades one connection and then writes exactly the
// bytes it is given: frames no well-behaved server library would send.
class ServidorCru {
public:
    ServidorCru() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
    }
    ~ServidorCru() {
        if (cliente_ >= 0) ::close(cliente_);
        ::close(fd_);
    }
    std::string url() const { return fmt::format("ws://127.0.0.1:{}/ws", porta_); }

    // Accepts, answers the upgrade and reads the client's first frame.
    bool aceitar() {
        cliente_ = ::accept(fd_, nullptr, nullptr);
        if (cliente_ < 0) return false;
        timeval tv{5, 0};
        ::setsockopt(cliente_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string pedido;
        char ch = 0;
        while (!pedido.ends_with("\r\n\r\n"))
            if (::recv(cliente_, &ch, 1, 0) != 1) return false;
            else pedido.push_back(ch);
        const std::string nome = "sec-websocket-key: ";
        std::string minusculo = pedido;
        for (char& c : minusculo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto k = minusculo.find(nome);
        if (k == std::string::npos) return false;
        const auto fim = pedido.find("\r\n", k);
        std::string chave = pedido.substr(k + nome.size(), fim - k - nome.size()) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char h[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(chave.data()), chave.size(), h);
        unsigned char b64[64] = {};
        EVP_EncodeBlock(b64, h, SHA_DIGEST_LENGTH);
        return escrever(fmt::format("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Accept: {}\r\n\r\n",
                                    reinterpret_cast<const char*>(b64)));
    }
    bool escrever(std::string_view b) {
        while (!b.empty()) {
            const auto n = ::send(cliente_, b.data(), b.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            b.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // The head of an unmasked text frame declaring `tamanho` bytes.
    static std::string cabeca_texto(std::uint64_t tamanho) {
        std::string f;
        f.push_back(static_cast<char>(0x81));
        f.push_back(static_cast<char>(127));
        for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((tamanho >> (8 * i)) & 0xFF));
        return f;
    }

private:
    int fd_ = -1, cliente_ = -1;
    std::uint16_t porta_ = 0;
};

}  // namespace

// ---- The link ---------------------------------------------------------------------------------

// Messages holding an object of 50,000 keys and a "pings" of 40,000 (about what a message
// within the link's bound holds): the link reads through each and answers the keep-alive
// after them at once (parsing one cost seconds when each key was inserted by a search through
// the keys before it).
TEST(HostilServidorRede, ObjectsOfTensOfThousandsOfKeysLeaveTheLinkAnswering) {
    auto s = servidor();
    ASSERT_TRUE(s);
    Ligado l(*s);
    const auto objeto = [](std::string_view cabeca, int n) {
        std::string t(cabeca);
        for (int i = 0; i < n; ++i) t += fmt::format("{}\"{:x}\":{}", i ? "," : "", i, i % 10);
        return t + "}}";
    };
    l.par->enviar_texto(objeto(R"({"t":"x","o":{)", 50000));
    l.par->enviar_texto(objeto(R"({"t":"pings","l":{)", 40000));
    // Generous for a loaded machine; the quadratic parse took over ten seconds on one message.
    ASSERT_TRUE(l.par->manter_vivo(1, 10s));
    auto m = apoio::mensagem(l.c, 5s);
    ASSERT_TRUE(m);
    ASSERT_EQ(lib::json_str(*m, "t"), "x");
    const lib::Json& o = (*m)["o"];
    ASSERT_EQ(o.size(), 50000u);
    EXPECT_EQ(o.begin().key(), "0");
    EXPECT_EQ(o[fmt::format("{:x}", 49999)], 9);
}

// A frame that declares 60 MB and stops after 1 MB does not hold the link: 15 s after its
// first bytes the link ends, reporting why.
TEST(HostilServidorRede, AMessageThatNeverEndsEndsTheLink) {
    LogTemp log;
    ServidorCru srv;
    auto c = net::connect(srv.url(), net::hello_message("ana", "pw", "d"));
    ASSERT_TRUE(srv.aceitar());
    RelogioRapido relogio(10);
    ASSERT_TRUE(srv.escrever(ServidorCru::cabeca_texto(60u << 20) + std::string(1u << 20, 'x')));
    auto motivo = apoio::motivo_fechou(c, 20s);
    ASSERT_TRUE(motivo);
    EXPECT_EQ(*motivo, "mensagem incompleta por mais de 15 s");
    EXPECT_EQ(log.linhas("net: erro mensagem incompleta").size(), 1u);
}

// Thousands of relay offers to a relay that never answers its upgrade: one relay thread at a
// time (the replaced one gives up its connect at once), and the newest offer is the one
// that connects once the service answers again.
TEST(HostilServidorRede, RelayOffersRunOneAttemptAtATime) {
    LogTemp log;
    auto s = servidor();
    ASSERT_TRUE(s);
    Ligado l(*s);
    s->definir_aceite(ws::Aceite::nunca_responder);
    std::atomic<bool> fim{false};
    std::atomic<int> pico{0};
    std::thread vigia([&] {
        while (!fim) {
            pico = std::max(pico.load(), net::live_threads());
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 3000; ++i)
        l.par->enviar_json({{"t", "srly"}, {"u", fmt::format("/r{}/rly", i)}, {"k", "chave-relay"}});
    l.par->enviar_json(j(R"({"t":"fim"})"));
    auto m = apoio::mensagem(l.c, 20s);
    s->definir_aceite(ws::Aceite::normal);
    l.par->enviar_json({{"t", "srly"}, {"u", "/ultima/rly"}, {"k", "chave-relay"}});
    ws::ParPtr relay;
    for (auto ate = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < ate;) {
        auto p = s->proximo(100ms);
        if (p && p->relay && p->alvo.starts_with("/ws/ultima/rly")) {
            relay = p;
            break;
        }
    }
    fim = true;
    vigia.join();
    ASSERT_TRUE(m);
    EXPECT_EQ(lib::json_str(*m, "t"), "fim");
    ASSERT_TRUE(relay);
    EXPECT_LE(pico.load(), 2);   // the link's thread and one relay
}

// Server texts with line breaks and terminal escapes reach the log as one escaped line each.
TEST(HostilServidorRede, AServerTextForgesNoLogLine) {
    LogTemp log;
    auto s = servidor();
    ASSERT_TRUE(s);
    Ligado l(*s);
    l.par->enviar_json({{"t", "error"}, {"text", "ok\nPANIC forjado\r\x1b[2J\x1b]0;t\x07\xc2\x9b"}});
    l.par->enviar_json({{"t", "dup"}, {"text", "\nPANIC outro"}});
    ASSERT_TRUE(apoio::mensagem(l.c));
    ASSERT_TRUE(apoio::mensagem(l.c));
    lib::log(std::string("online: ") + "a\nPANIC direto");
    EXPECT_TRUE(log.linhas("PANIC").empty());
    for (const std::string& linha : log.linhas())
        for (unsigned char c : linha) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << linha;
    const auto erro = log.linhas("net: <- error ");
    ASSERT_EQ(erro.size(), 1u);
    EXPECT_EQ(erro[0], "net: <- error ok\\u{a}PANIC forjado\\u{d}\\u{1b}[2J\\u{1b}]0;t\\u{7}\\u{9b}");
}

// ---- The session --------------------------------------------------------------------------------

namespace {

struct Sessao {
    lib::Canal<net::NetCommand> saida;
    online::OnlineSession s;
    Sessao() {
        s.conn.out = saida.sender();
        s.my_id = "p1";
        s.room = j(R"({"id":1,"players":"2/8","mode":"dm","map":"arena"})");
    }
    online::SessionAction msg(const lib::Json& m) { return s.route_message(m); }
};

std::optional<online::BattleTarget> alvo(const online::SessionAction& a) {
    if (auto* b = std::get_if<online::action::Battle>(&a)) return b->target;
    return std::nullopt;
}

}  // namespace

// "start" and "battle" lead only to battle servers on the service's own hosts (under test
// also 127.0.0.1): a foreign host, the lobby path, another loopback or private address, a
// port, a number for a host are never dialled nor looked up, and the refusal is logged once.
TEST(HostilServidorSessao, ServerAddressesOnlyWhereTheServiceLives) {
    LogTemp log;
    for (const char* teste_ws : {"", "1"}) {
        teste::Ambiente amb;
        amb.set("KV_SERVER", std::nullopt);
        amb.set("KV_TESTE_WS", *teste_ws ? std::optional<std::string>(teste_ws) : std::nullopt);
        Sessao x;
        x.s.state = ClientState::Starting;
        for (const char* u : {"wss://evil.example/b1", "wss://jogo.kv2.tarvix.test/ws", "wss://kv1.tarvix.test.evil.example/b1",
                              "ws://evil.example:80/b1", "ws://127.0.0.2/b1", "ws://2130706434/b1", "ws://10.1.2.3/b1",
                              "wss://jogo.kv2.tarvix.test/b1\r\nX: 1"}) {
            EXPECT_FALSE(alvo(x.msg({{"t", "start"}, {"battle", {{"u", u}, {"k", "k"}}}}))) << u;
            EXPECT_FALSE(alvo(x.msg({{"t", "battle"}, {"battle", {{"u", u}, {"k", "k"}}}}))) << u;
        }
        EXPECT_EQ(x.s.switches, 0u);
        auto t = alvo(x.msg({{"t", "start"}, {"battle", {{"u", "wss://br.kv2.tarvix.test/b1"}, {"k", "k"}}}}));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->address, "wss://br.kv2.tarvix.test/b1");
        EXPECT_EQ(alvo(x.msg({{"t", "start"}, {"battle", {{"u", "ws://127.0.0.1:9/b1"}, {"k", "k"}}}})).has_value(),
                  *teste_ws != 0);
    }
    EXPECT_EQ(log.linhas("net: endereco de servidor recusado").size(), 2u);   // once per session
}

// Texts are cut on receipt to what their place shows: the chat line, names, failure and error
// notices; a long text drawn whole froze the game.
TEST(HostilServidorSessao, TextsAreCutToWhatTheirPlaceShows) {
    Sessao x;
    x.s.state = ClientState::Playing;
    const std::string longo(1000, 'a');
    const std::string acentos = [] {
        std::string t;
        for (int i = 0; i < 200; ++i) t += "\xc3\xa9";   // é
        return t;
    }();
    x.msg({{"t", "chat"}, {"nick", std::string(100, 'a')}, {"text", acentos}});
    ASSERT_FALSE(x.s.chat_lines.empty());
    EXPECT_EQ(x.s.chat_lines.back().text, acentos.substr(0, 160));   // 80 characters, whole
    EXPECT_EQ(x.s.chat_lines.back().nick, std::string(32, 'a'));
    lib::Json ents = lib::Json::array();
    ents.push_back({{"id", "p1"}, {"team", 0}});
    ents.push_back({{"id", "p2"}, {"name", std::string(128, 'n')}, {"team", 1}});
    x.msg({{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", {{"map", "arena"}, {"time", 10}, {"ents", ents}}}});
    ASSERT_TRUE(x.s.players.contains("p2"));
    EXPECT_EQ(x.s.players.at("p2").name, std::string(32, 'n'));
    x.msg({{"t", "error"}, {"text", longo}});
    EXPECT_EQ(x.s.error, std::string(300, 'a'));
    x.msg({{"t", "dup"}, {"text", longo}});
    EXPECT_EQ(x.s.state, ClientState::Fail);
    EXPECT_EQ(x.s.fail_text, std::string(300, 'a'));
}

// Of the bots a "game" gives this client to host, no more than the room holds are taken.
TEST(HostilServidorSessao, OwnedBotsStayWithinTheRoom) {
    Sessao x;
    lib::Json ents = lib::Json::array();
    ents.push_back({{"id", "p1"}, {"team", 0}});
    for (int i = 0; i < 15; ++i)
        ents.push_back({{"id", fmt::format("b{}", i)}, {"team", 1}, {"bot", true}, {"owner", "p1"}});
    x.msg({{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", {{"map", "arena"}, {"time", 10}, {"ents", ents}}}});
    EXPECT_EQ(x.s.own_bots.size(), x.s.room_size());
    EXPECT_EQ(x.s.room_size(), 8u);
}

// A server that closes each link right after "welcome": the client reconnects at most eight
// times in a row and then gives up (the count went back to zero with every "welcome").
TEST(HostilServidorSessao, ReconnectsEndWhenNoLinkStaysUp) {
    auto s = servidor();
    ASSERT_TRUE(s);
    teste::Ambiente amb;
    amb.set("KV_SERVER", std::nullopt);
    RelogioRapido relogio(20);   // the 2 s between reconnects pass in 100 ms
    online::OnlineSession sessao;
    sessao.sid = "s1";
    sessao.url = s->url_ws("/b1");
    sessao.state = ClientState::Playing;
    sessao.reconnecting = true;   // the first link is a reconnect already
    sessao.conn = net::connect(sessao.url, net::resume_message("s1", "t", "ana", "d", std::nullopt));
    std::atomic<bool> fim{false};
    std::atomic<int> ligacoes{0};
    std::thread servico([&] {
        while (!fim) {
            auto p = s->proximo(50ms);
            if (!p) continue;
            ++ligacoes;
            if (!p->receber_json(5s)) continue;
            p->enviar_json({{"t", "welcome"}, {"sid", "s1"}});
            std::this_thread::sleep_for(20ms);
            p->fechar(1000);
        }
    });
    for (auto ate = std::chrono::steady_clock::now() + 60s;
         sessao.state != ClientState::Fail && std::chrono::steady_clock::now() < ate;) {
        (void)sessao.pump();
        std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(300ms);   // 6 s of session time: no further reconnect comes
    (void)sessao.pump();
    fim = true;
    servico.join();
    EXPECT_EQ(sessao.state, ClientState::Fail);
    EXPECT_EQ(ligacoes.load(), 9);   // the first link and eight reconnects
}

// ---- The game server -------------------------------------------------------------------------

namespace {

// A room on the pack's arena, judged by the pack's tables; links that only listen stay open.
teste::Partida na_arena(lib::Json sala, bool mesmo_time = false) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    cfg.ocioso = std::chrono::hours(1);
    if (!sala.contains("roteiro")) sala["roteiro"] = 0;
    return teste::Partida(std::move(sala), mesmo_time, cfg);
}

lib::Json golpe(const std::string& de, const std::string& em, double dano, lib::Json w, bool cabeca = false) {
    return {{"t", "hit"}, {"target", em}, {"from", de}, {"dmg", dano}, {"head", cabeca}, {"helm", 0}, {"w", std::move(w)}};
}

// Two places in the open on the arena 10 m apart, and two 5 m apart with the 2 m block of
// the arena's props at (14, 0, 0) between them.
const glm::vec3 kAbertoA{0, 0, 5}, kAbertoB{0, 0, -5}, kAtrasA{14, 0, -3}, kAtrasB{14, 0, 2};
constexpr std::int64_t kK2 = 103004, kFaca = 301080, kGranada = 407001, kFumaca = 508001;

}  // namespace

// A client's word is no longer the damage: each hit is judged by its weapon's table at the
// distance between the two on the server (the strongest part, armour never counted), within
// the weapon's reach and with the server's own line of sight on the map.
TEST(HostilServidorJogo, ForgedDamageIsJudgedByTheTableTheReachAndTheLine) {
    struct Caso {
        const char* nome;
        glm::vec3 ana, bia;
        std::int64_t w;
        bool cabeca;
        std::int64_t vida_min, vida_max;   // bia's health after one hit of 300
    };
    // The K-2: 27 a bullet, the head's factor 6 and the body's 1.2 of the pack's characters.
    for (const Caso& c : std::initializer_list<Caso>{
             {"fuzil no aberto", kAbertoA, kAbertoB, kK2, false, 60, 72},
             {"fuzil na cabeca", kAbertoA, kAbertoB, kK2, true, 0, 0},
             {"fuzil atras do bloco", kAtrasA, kAtrasB, kK2, true, 100, 100},
             {"arma desconhecida", kAbertoA, kAbertoB, 999999, false, 100, 100},
             {"faca de longe", kAbertoA, kAbertoB, kFaca, false, 100, 100},
             {"faca de perto", kAbertoA, kAbertoA + glm::vec3(0, 0, -1.5f), kFaca, false, 1, 15},
             {"granada atras do bloco", kAtrasA, kAtrasB, kGranada, false, 0, 0},
             {"fumaca", kAbertoA, kAbertoB, kFumaca, false, 100, 100}}) {
        SCOPED_TRACE(c.nome);
        teste::Partida p = na_arena({{"mode", "dm"}, {"kills", 50}});
        p.em(p.ana, p.id_ana, c.ana);
        p.em(p.bia, p.id_bia, c.bia);
        p.enviar(p.ana, golpe(p.id_ana, p.id_bia, 300, c.w, c.cabeca));
        const auto vida = p.srv->vida(p.id_bia);
        ASSERT_TRUE(vida);
        EXPECT_GE(*vida, c.vida_min);
        EXPECT_LE(*vida, c.vida_max);
    }
    // Without a position of the shooter the server has nothing to judge by.
    teste::Partida p = na_arena({{"mode", "dm"}});
    p.em(p.bia, p.id_bia, kAbertoB);
    p.enviar(p.ana, golpe(p.id_ana, p.id_bia, 300, kK2, true));
    EXPECT_EQ(p.srv->vida(p.id_bia), 100);
}

// A minute of forged hits from behind the block, as fast as the link's rate lets them go:
// nobody dies, and the match's end gives the forger no kill and no gold for any.
TEST(HostilServidorJogo, AMinuteOfForgedHitsKillsNobodyAndEarnsNoGold) {
    teste::Partida p = na_arena({{"mode", "dm"}, {"kills", 5}, {"time", 1}});
    p.em(p.ana, p.id_ana, kAtrasA);
    p.em(p.bia, p.id_bia, kAtrasB);
    for (int i = 0; i < 6000; ++i) {
        p.enviar(p.ana, golpe(p.id_ana, p.id_bia, 300, i % 2 ? kK2 : kFaca, true));
        if (i % 100 == 99) {
            p.em(p.ana, p.id_ana, kAtrasA);
            p.em(p.bia, p.id_bia, kAtrasB);
            p.passo(1000ms);
        }
    }
    p.passo(2s);
    EXPECT_TRUE(p.caixa.tipo(p.bia, "kill").empty());
    const auto fim = p.caixa.tipo(p.ana, "end");
    ASSERT_EQ(fim.size(), 1u);
    for (const lib::Json& e : fim[0]["ents"]) {
        EXPECT_EQ(lib::json_i64(e, "kills"), 0) << e;
        if (lib::json_str(e, "id") == p.id_ana) {
            EXPECT_EQ(lib::json_i64(e, "point"), 50) << e;   // the draw's share alone
        }
    }
}

// What real clients send still counts: a body and a head shot, a strike, a grenade thrown over
// the block, the blast of a crate the shooter broke at whoever stands near it, a shot of a
// bot the client hosts, and an infected player's claw.
TEST(HostilServidorJogo, EveryKindOfRealHitStillCounts) {
    const auto rifle = weapon::builtin_rifle("m4a1");
    ASSERT_TRUE(rifle);
    struct Caso {
        const char* nome;
        std::function<void(teste::Partida&)> fazer;
        std::int64_t vida_max;   // bia's health after it
    };
    const std::int64_t m4 = static_cast<std::int64_t>(rifle->item);
    for (const Caso& c : std::initializer_list<Caso>{
             {"tiro no corpo", [&](teste::Partida& p) { p.enviar(p.ana, golpe(p.id_ana, p.id_bia, 31.2, m4)); }, 69},
             {"tiro na cabeca", [&](teste::Partida& p) { p.enviar(p.ana, golpe(p.id_ana, p.id_bia, 156, m4, true)); }, 0},
             {"facada",
              [&](teste::Partida& p) {
                  p.em(p.ana, p.id_ana, kAbertoB + glm::vec3(0, 0, 1.2f));
                  p.enviar(p.ana, golpe(p.id_ana, p.id_bia, 90, kFaca));
              },
              10},
             {"granada por cima do bloco",
              [&](teste::Partida& p) {
                  p.em(p.ana, p.id_ana, kAtrasA);
                  p.em(p.bia, p.id_bia, kAtrasB);
                  p.enviar(p.ana, golpe(p.id_ana, p.id_bia, 60, kGranada));
              },
              40},
             {"explosao da caixa",
              [&](teste::Partida& p) {
                  // The explosive crate "caixa_a" at (-4, 0, -15), bia 3 m from it.
                  p.em(p.bia, p.id_bia, {-4, 0, -12});
                  p.enviar(p.ana, {{"t", "brk"}, {"id", "caixa_a"}, {"dmg", 100}, {"from", p.id_ana}});
                  p.enviar(p.ana, golpe(p.id_ana, p.id_bia, 255, m4));
              },
              0},
             {"tiro do bot",
              [&](teste::Partida& p) {
                  net::StateEntry e;
                  e.id = "b1";
                  e.text = "m4a1";
                  e.x = kAbertoA.x, e.y = kAbertoA.y, e.z = kAbertoA.z;
                  const net::Bytes b = net::encode_state_message(5000, {e});
                  p.caixa.por(p.srv->binario(p.ana, std::string(b.begin(), b.end())));
                  p.enviar(p.ana, golpe("b1", p.id_bia, 10.9, m4));
              },
              89}}) {
        SCOPED_TRACE(c.nome);
        teste::Partida p = na_arena({{"mode", "dm"}, {"kills", 50}, {"bots", {1, 0}}});
        p.em(p.ana, p.id_ana, kAbertoA);
        p.em(p.bia, p.id_bia, kAbertoB);
        c.fazer(p);
        EXPECT_LE(p.srv->vida(p.id_bia).value_or(100), c.vida_max);
    }

    // The infection's alpha claws the other one at arm's length.
    teste::Partida z = na_arena({{"mode", "zombie"}, {"kills", 5}});
    z.em(z.ana, z.id_ana, kAbertoA);
    z.em(z.bia, z.id_bia, kAbertoA + glm::vec3(1, 0, 0));
    z.passo(15500ms);
    std::string alfa;
    for (const auto& m : z.caixa.tipo(z.ana, "zinf")) alfa = m["ids"][0];
    ASSERT_FALSE(alfa.empty());
    const bool ana_alfa = alfa == z.id_ana;
    const std::string humano = ana_alfa ? z.id_bia : z.id_ana;
    z.enviar(ana_alfa ? z.ana : z.bia, golpe(alfa, humano, 40, 323010));
    EXPECT_EQ(z.srv->vida(humano), 60);
}

// One client that opens link after link as a new guest holds at most its address's share of
// the guest table: the rest are told and closed, another address's guest still comes in, and
// once the hoarder's links are gone and its guests' wait is over it may come back.
TEST(HostilServidorJogo, OneAddressCannotHoldTheGuestTable) {
    auto relogio = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(relogio);
    jogo::Config cfg;
    cfg.ocioso = std::chrono::hours(1);
    auto srv = std::make_unique<jogo::Servidor>(cfg);
    teste::Caixa caixa;
    jogo::LinkId proximo = 1;
    const auto convidado = [&](std::string_view endereco) {
        const jogo::LinkId id = proximo++;
        caixa.por(srv->abrir(id, "/ws", {}, endereco));
        caixa.por(srv->texto(id, R"({"t":"hello","nick":"x","login":"","pw":""})"));
        return id;
    };
    const auto entrou = [&](jogo::LinkId id) { return !caixa.tipo(id, "welcome").empty(); };
    std::vector<jogo::LinkId> acumulador;
    std::size_t dentro = 0, fechados = 0;
    for (std::size_t i = 0; i < cfg.max_contas; ++i) {
        const jogo::LinkId id = convidado("10.0.0.66");
        acumulador.push_back(id);
        dentro += entrou(id);
        fechados += caixa.fechou.contains(id) && caixa.fechou.at(id) == 4001;
    }
    EXPECT_EQ(dentro, cfg.convidados_por_endereco);
    EXPECT_EQ(fechados, cfg.max_contas - cfg.convidados_por_endereco);
    EXPECT_EQ(srv->contas(), cfg.convidados_por_endereco);
    EXPECT_TRUE(entrou(convidado("10.0.0.7")));

    for (const jogo::LinkId id : acumulador) caixa.por(srv->fechou(id));
    caixa.por(srv->passo());
    relogio->avancar(cfg.espera_convidado + 2s);
    caixa.por(srv->passo());
    EXPECT_TRUE(entrou(convidado("10.0.0.66")));
    srv.reset();
    lib::set_relogio(nullptr);
}
