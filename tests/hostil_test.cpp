// The client against a hostile game server: the game itself in a match, flooded with every
// reproduced abuse, keeping its memory within a bound, drawing on and ending when told; what
// the link takes (a message too large is read
// through and dropped whole, a batch too long dropped whole, a flood left in the sockets
// while the game has not caught up), what the session keeps (rosters within the room, room
// lists within a screen, short ids, names and map codes, a refused message logged once and
// never half applied), the match clock from numbers near a float's end, and the pump's share
// of a flood in one frame.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <ranges>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ambiente_teste.hpp"
#include "lancador_teste.hpp"
#include "modos/infection.hpp"
#include "modos/modes.hpp"
#include "modos/royale.hpp"
#include "mundo/physics.hpp"
#include "nucleo/aviso.hpp"
#include "pasta_teste.hpp"
#include "plat/processo.hpp"
#include "rede/net.hpp"
#include "rede/net_tipo.hpp"
#include "servico_teste.hpp"
#include "sessao/online.hpp"
#include "support/net_apoio.hpp"
#include "ws.hpp"

namespace {

using namespace std::chrono_literals;
using apoio::LogTemp;
using online::ClientState;
using online::OnlineSession;

std::unique_ptr<ws::Servidor> servidor_hostil() {
    auto s = ws::Servidor::iniciar({});
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::move(*s) : nullptr;
}

lib::Json json_de(std::string_view texto) { return lib::parse_json(texto).value(); }

// A link to the test server, past the client's first message.
struct LigadoHostil {
    net::Connection c;
    ws::ParPtr par;
    explicit LigadoHostil(ws::Servidor& s) : c(net::connect(s.url_ws(), net::hello_message("ana", "pw", "d"))) {
        par = s.proximo(5s);
        if (!par || !par->receber_json(5s)) ADD_FAILURE() << "sem ligacao";
    }
    // The messages before the marker {"t":"fim"} the server sends now.
    std::vector<lib::Json> ate_marca() {
        par->enviar_json(json_de(R"({"t":"fim"})"));
        std::vector<lib::Json> out;
        for (;;) {
            auto m = apoio::mensagem(c, 20s);
            if (!m) {
                ADD_FAILURE() << "sem marca";
                return out;
            }
            if (lib::json_str(*m, "t") == "fim") return out;
            out.push_back(std::move(*m));
        }
    }
};

TEST(HostilRede, AMessageTooLargeIsReadThroughAndDroppedWholeTheLinkKept) {
    LogTemp log;
    auto s = servidor_hostil();
    ASSERT_TRUE(s);
    LigadoHostil l(*s);
    const std::string grande = lib::json_dump({{"t", "chat"}, {"text", std::string(16u << 20, 'x')}});
    l.par->enviar_texto(grande);
    l.par->enviar_texto(grande);
    l.par->enviar_binario(std::string(net::kMaxServerMessage + 1, '\x01'));
    // Just within the bound: taken.
    const std::string cabe = lib::json_dump({{"t", "chat"}, {"text", std::string(net::kMaxServerMessage - 100, 'y')}});
    l.par->enviar_texto(cabe);
    const auto msgs = l.ate_marca();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(lib::json_str(msgs[0], "text").size(), net::kMaxServerMessage - 100);
    // Logged once, however often it comes.
    EXPECT_EQ(log.linhas("net: recusada").size(), 1u);
    EXPECT_EQ(log.linhas("net: recusada mensagem de").size(), 1u);
}

TEST(HostilRede, ABatchTooLongIsDroppedWhole) {
    auto s = servidor_hostil();
    ASSERT_TRUE(s);
    LigadoHostil l(*s);
    for (std::size_t n : {net::kMaxBatch + 1, net::kMaxBatch}) {
        lib::Json lista = lib::Json::array();
        for (std::size_t i = 0; i < n; ++i) lista.push_back({{"t", "x"}, {"i", i}});
        l.par->enviar_json({{"t", "sts"}, {"l", lista}});
        EXPECT_EQ(l.ate_marca().size(), n == net::kMaxBatch ? n : 0u) << n;
    }
}

// A server flooding the link fills the sockets' buffers, not the game: the network thread
// stops reading once the game has not taken its share, and nothing is lost.
TEST(HostilRede, AFloodWaitsInTheSocketsUntilTheGameTakesIt) {
    auto s = servidor_hostil();
    ASSERT_TRUE(s);
    LigadoHostil l(*s);
    constexpr int kMensagens = 20000;
    for (int i = 0; i < kMensagens; ++i) l.par->enviar_json({{"t", "error"}, {"text", fmt::format("e{:06}", i)}});
    std::this_thread::sleep_for(1s);
    const net::Backlog& b = *l.c.backlog;
    EXPECT_LE(b.events.load(), static_cast<std::int64_t>(net::kMaxPendingEvents + net::kMaxBatch));
    EXPECT_LE(b.bytes.load(), static_cast<std::int64_t>(net::kMaxPendingBytes + net::kMaxServerMessage));
    int recebidas = 0;
    while (recebidas < kMensagens) {
        auto m = apoio::mensagem(l.c, 10s);
        ASSERT_TRUE(m) << recebidas;
        ASSERT_EQ(lib::json_str(*m, "text"), fmt::format("e{:06}", recebidas));
        ++recebidas;
    }
    EXPECT_EQ(b.events.load(), 0);
}

// One pump takes its frame's share of a flood and leaves the rest for the next frames.
TEST(HostilRede, ThePumpTakesAFramesShareOfAFlood) {
    auto s = servidor_hostil();
    ASSERT_TRUE(s);
    LigadoHostil l(*s);
    OnlineSession sessao = OnlineSession::create({}, online::Account{"ana", "t", "d"}, std::move(l.c));
    for (std::size_t i = 0; i < 3 * online::kMaxPumpEvents; ++i)
        l.par->enviar_json({{"t", "error"}, {"text", fmt::format("e{}", i)}});
    // Everything arrived and waits for the game.
    const auto fim = std::chrono::steady_clock::now() + 20s;
    while (sessao.conn.backlog->events.load() < static_cast<std::int64_t>(3 * online::kMaxPumpEvents) &&
           std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(5ms);
    (void)sessao.pump();
    EXPECT_EQ(sessao.error, fmt::format("e{}", online::kMaxPumpEvents - 1));
    (void)sessao.pump();
    EXPECT_EQ(sessao.error, fmt::format("e{}", 2 * online::kMaxPumpEvents - 1));
}

// Sixty-four senders of state frames in one match, then a second match: its player's frames
// are taken and he is seen (the senders' records of a match start empty with its "game"; they
// are empty again on the way back to the lobby).
TEST(HostilRede, ALaterMatchsPlayersAreSeenAfterSixtyFourSenders) {
    auto s = servidor_hostil();
    ASSERT_TRUE(s);
    teste::Ambiente amb;
    amb.set("KV_SERVER", s->url_ws());
    amb.set("KV_TESTE_WS", "1");
    LigadoHostil l(*s);
    OnlineSession sessao = OnlineSession::create({}, online::Account{"ana", "t", "d"}, std::move(l.c));
    const auto ate = [&](auto pronto) {
        for (auto fim = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < fim;) {
            (void)sessao.pump();
            if (pronto()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    };
    const auto partida = [&](const char* outro) {
        l.par->enviar_json({{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", {{"map", "arena"}, {"time", 10},
                            {"ents", {{{"id", "p1"}, {"team", 0}}, {{"id", outro}, {"name", "R"}, {"team", 1}}}}}}});
    };
    partida("p2");
    for (std::size_t i = 0; i < online::kMaxSenders; ++i) {
        const std::string quem = fmt::format("s{}", i);
        l.par->enviar_binario(apoio::bytes_texto(apoio::frame_simples(quem, 1000.0 + static_cast<double>(i), quem, "m4a1")));
    }
    ASSERT_TRUE(ate([&] { return sessao.last_sent.size() == online::kMaxSenders; }));
    partida("q1");
    l.par->enviar_binario(apoio::bytes_texto(apoio::frame_simples("q1", 5000, "q1", "m4a1")));
    ASSERT_TRUE(ate([&] { return sessao.players.contains("q1") && sessao.last_sent.contains("q1"); }));
    ASSERT_TRUE(ate([&] { return !sessao.players.at("q1").samples.empty(); }));
    EXPECT_TRUE(sessao.players.at("q1").visible);
    EXPECT_EQ(sessao.last_sent.size(), 1u);
    EXPECT_EQ(sessao.delays.size(), 1u);

    sessao.back_to_lobby();
    EXPECT_TRUE(sessao.last_sent.empty());
    EXPECT_TRUE(sessao.delays.empty());
    EXPECT_TRUE(sessao.netstat.empty());
}

// ---- What the session keeps ------------------------------------------------------------------

struct SessaoHostil {
    lib::Canal<net::NetCommand> saida;
    OnlineSession s;
    SessaoHostil() {
        s.conn.out = saida.sender();
        s.my_id = "p1";
        s.room = json_de(R"({"id":1,"players":"2/16","mode":"dm","map":"arena"})");
    }
    online::SessionAction msg(const lib::Json& m) { return s.route_message(m); }
};

lib::Json entrada(const std::string& id, bool bot) {
    return {{"id", id}, {"name", "N" + id}, {"team", 1}, {"bot", bot}, {"weapon", "ak47"}};
}

lib::Json jogo(int humanos, int bots, lib::Json extra = lib::Json::object()) {
    lib::Json ents = lib::Json::array();
    ents.push_back(entrada("p1", false));
    for (int i = 2; i <= humanos; ++i) ents.push_back(entrada("p" + std::to_string(i), false));
    for (int i = 1; i <= bots; ++i) ents.push_back(entrada("b" + std::to_string(i), true));
    lib::Json g{{"map", "arena"}, {"time", 10}, {"ents", ents}};
    for (const auto& [k, v] : extra.items()) g[k] = v;
    return {{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", g}};
}

// Each message beyond a bound is refused whole: the session is as it was, no action comes of
// it; within the bounds the same kind of message is taken.
TEST(HostilSessao, MessagesBeyondTheBoundsAreRefusedWhole) {
    const std::string longo(2000, 'n');
    const struct {
        const char* nome;
        lib::Json m;
    } recusadas[] = {
        {"33 jogadores numa sala de 16", jogo(33, 0)},
        {"17 jogadores e 16 bots numa sala de 16", jogo(17, 16)},
        {"10 mil bots", jogo(1, 10000)},
        {"mapa longo", jogo(2, 0, {{"map", std::string(33, 'm')}})},
        {"mapa com barra", jogo(2, 0, {{"map", "../x"}})},
        {"mapa com espaco", jogo(2, 0, {{"map", "a b"}})},
        {"id longo", jogo(2, 0, {{"ents", {entrada(std::string(65, 'i'), false)}}})},
        {"you objeto", {{"t", "game"}, {"you", {{"a", 1}}}, {"game", {{"map", "arena"}}}}},
        {"nome longo", jogo(2, 0, {{"ents", {{{"id", "p2"}, {"name", longo}}}}})},
        {"itens demais", jogo(2, 0, {{"ents", {{{"id", "p2"}, {"items", std::vector<int>(65, 1)}}}}})},
        {"partes enormes", jogo(2, 0, {{"ents", {{{"id", "p2"}, {"parts", {{"Head", std::string(5000, 'x')}}}}}}})},
        {"texto enorme em qualquer lugar", jogo(2, 0, {{"br", {{"x", std::string(20000, 'x')}}}})},
        {"lista enorme em qualquer lugar", jogo(2, 0, {{"dom", std::vector<int>(5000, 1)}})},
        {"welcome com apelido longo", {{"t", "welcome"}, {"sid", "s9"}, {"nick", longo}}},
        {"welcome com sala de 65", {{"t", "welcome"}, {"sid", "s9"}, {"room", {{"members", std::vector<int>(65, 1)}}}}},
        {"sala com mapa invalido", {{"t", "room"}, {"room", {{"id", 2}, {"map", "x/y"}}}}},
        {"chat longo", {{"t", "chat"}, {"nick", "a"}, {"text", longo}}},
        {"erro longo", {{"t", "error"}, {"text", longo}}},
        {"pings demais", {{"t", "pings"}, {"l", [] {
                              lib::Json l = lib::Json::object();
                              for (int i = 0; i < 200; ++i) l["p" + std::to_string(i)] = i;
                              return l;
                          }()}}},
        {"linhas demais no fim", {{"t", "end"}, {"ents", std::vector<lib::Json>(33, {{"id", "x"}})}}},
        {"bilhete longo", {{"t", "start"}, {"battle", {{"u", "ws://x/b1"}, {"k", std::string(300, 'k')}}}}},
    };
    LogTemp log;
    for (const auto& c : recusadas) {
        SCOPED_TRACE(c.nome);
        SessaoHostil t;
        const auto a = t.msg(c.m);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(a));
        EXPECT_TRUE(t.s.players.empty());
        EXPECT_EQ(t.s.map, "");
        EXPECT_EQ(t.s.sid, "");
        EXPECT_EQ(t.s.last_chat, "");
        EXPECT_EQ(t.s.error, "");
        EXPECT_TRUE(t.s.pings.empty());
        EXPECT_FALSE(t.s.result);
        EXPECT_TRUE(t.s.ui_queue.empty());
        EXPECT_EQ(t.s.room->at("id"), 1);
        // The same refusal again is not logged again.
        (void)t.msg(c.m);
    }
    // One line per type refused and session.
    EXPECT_EQ(log.linhas("online: mensagem \"game\" recusada").size(), 13u);

    // At the bounds: taken (the room's 16 players, and 16 bots or players the server adds).
    SessaoHostil t;
    EXPECT_TRUE(std::holds_alternative<online::action::Start>(t.msg(jogo(16, 16))));
    EXPECT_EQ(t.s.players.size(), 31u);
    SessaoHostil outra;
    EXPECT_TRUE(std::holds_alternative<online::action::Start>(outra.msg(jogo(24, 8))));
    EXPECT_EQ(outra.s.map, "arena");
    (void)t.msg(jogo(2, 0, {{"map", std::string(32, 'm')}}));
    EXPECT_EQ(t.s.map, std::string(32, 'm'));
}

// A server that sends "game" again and again, each naming players never seen before: one
// bound holds for the whole match (a "game" only adds and replaces players), the "game" that
// would pass it is refused whole and logged once, and the same roster again (as after a
// reconnect), or one that fits once the others are gone, is taken.
TEST(HostilSessao, TheRosterHasOneBoundForTheWholeMatch) {
    LogTemp log;
    SessaoHostil t;
    ASSERT_TRUE(std::holds_alternative<online::action::Start>(t.msg(jogo(16, 16))));
    const auto ids = [&] {
        std::set<std::string> out;
        for (const auto& [id, p] : t.s.players) out.insert(id);
        return out;
    };
    const std::set<std::string> antes = ids();
    for (int k = 0; k < 100; ++k) {
        lib::Json ents = lib::Json::array();
        ents.push_back(entrada("p1", false));
        for (int i = 0; i < 31; ++i) ents.push_back(entrada(fmt::format("n{}_{}", k, i), i % 2 == 0));
        const auto a = t.msg({{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", {{"map", "arena"}, {"ents", ents}}}});
        EXPECT_TRUE(std::holds_alternative<std::monostate>(a)) << k;
    }
    EXPECT_EQ(ids(), antes);
    // 24 players and 8 bots beside the 8 bots of before that they do not name.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.msg(jogo(24, 8))));
    EXPECT_EQ(log.linhas("online: mensagem \"game\" recusada").size(), 1u);

    EXPECT_TRUE(std::holds_alternative<online::action::Start>(t.msg(jogo(16, 16))));
    for (int i = 9; i <= 16; ++i) (void)t.msg({{"t", "gone"}, {"id", "b" + std::to_string(i)}});
    EXPECT_TRUE(std::holds_alternative<online::action::Start>(t.msg(jogo(24, 8))));
    EXPECT_EQ(t.s.players.size(), 31u);
}

// A "game" keeps its breakables' states with its reset mark, however many (a map may have
// hundreds) and however many damage events follow before the frame takes them; the queue
// keeps the newest of those events, and a round's reset mark starts the next group.
TEST(HostilSessao, AGamesBreakablesStayWithTheirResetMark) {
    SessaoHostil t;
    lib::Json brk = lib::Json::object();
    for (int i = 0; i < 300; ++i) brk[fmt::format("q{:03}", i)] = i % 7;
    ASSERT_TRUE(std::holds_alternative<online::action::Start>(t.msg(jogo(2, 0, {{"brk", brk}}))));
    const auto grupo_inteiro = [&] {
        const auto& b = t.s.breaks;
        if (b.size() < 301 || !b[0].id.empty()) return false;
        for (int i = 0; i < 300; ++i)
            if (b[i + 1].id != fmt::format("q{:03}", i) || b[i + 1].damage != static_cast<float>(i % 7) || b[i + 1].by)
                return false;
        return true;
    };
    EXPECT_TRUE(grupo_inteiro());
    EXPECT_EQ(t.s.breaks.size(), 301u);
    for (int i = 0; i < 1000; ++i) (void)t.msg({{"t", "brk"}, {"id", fmt::format("c{}", i)}, {"d", 1}, {"by", "p2"}});
    EXPECT_TRUE(grupo_inteiro());
    ASSERT_EQ(t.s.breaks.size(), 300 + online::kMaxQueued);
    EXPECT_EQ(t.s.breaks[301].id, fmt::format("c{}", 1000 - (online::kMaxQueued - 1)));
    EXPECT_EQ(t.s.breaks.back().id, "c999");

    // A round's reset: the events before it go first once the queue is full, never it.
    (void)t.msg(json_de(R"({"t":"round","n":2})"));
    for (int i = 0; i < 1000; ++i) (void)t.msg({{"t", "brk"}, {"id", fmt::format("r{}", i)}, {"d", 1}, {"by", "p2"}});
    ASSERT_EQ(t.s.breaks.size(), online::kMaxQueued);
    EXPECT_TRUE(t.s.breaks.front().id.empty());
    EXPECT_EQ(t.s.breaks.back().id, "r999");
}

// Reals beyond what their place holds are refused (an infinity read from a number beyond a
// float's range was taken for a speed, a position, a health): a throw from beyond every map or
// faster than any arm, a shot from beyond the maps or along a direction beyond a float, a
// state entry that is not a number or lies beyond the maps; a tuning value beyond a float is
// left out, a health or a clock beyond it changes nothing. In range, each is taken. A shot's
// stamp is read to the millisecond, and a round number at the 64-bit end stays there.
TEST(HostilSessao, RealsBeyondTheirRangeAreRefused) {
    // Throws and shots: each case counts the queue its message fills.
    const struct {
        const char* nome;
        lib::Json m;
        bool aceita;
    } casos[] = {
        {"no alcance", json_de(R"({"t":"fx","k":"nade","id":"p2","p":[1,2,3],"v":[0,140,140],"wi":"407001"})"), true},
        {"posicao nao numero", json_de(R"({"t":"fx","k":"nade","id":"p2","p":["x",2,3],"v":[0,5,1]})"), true},
        {"velocidade alem do float", json_de(R"({"t":"fx","k":"nade","id":"p2","p":[1,2,3],"v":[1e39,0,0]})"), false},
        {"velocidade infinita",
         {{"t", "fx"}, {"k", "nade"}, {"id", "p2"}, {"p", {1, 2, 3}}, {"v", {0, std::numeric_limits<double>::infinity(), 0}}},
         false},
        {"mais rapida que um braco", json_de(R"({"t":"fx","k":"nade","id":"p2","p":[1,2,3],"v":[150,150,0]})"), false},
        {"de fora dos mapas", json_de(R"({"t":"fx","k":"nade","id":"p2","p":[1,20001,3],"v":[0,5,1]})"), false},
        {"posicao alem do float", json_de(R"({"t":"fx","k":"nade","id":"p2","p":[-1e39,2,3],"v":[0,5,1]})"), false},
        {"tiro no alcance", json_de(R"({"t":"fx","k":"shot","id":"p2","o":[1,2,3],"d":[3e38,3e38,0]})"), true},
        {"tiro de origem alem dos mapas", json_de(R"({"t":"fx","k":"shot","id":"p2","o":[1e5,2,3],"d":[0,0,1]})"), false},
        {"tiro de direcao alem do float", json_de(R"({"t":"fx","k":"shot","id":"p2","o":[1,2,3],"d":[1e39,0,0]})"), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        SessaoHostil t;
        (void)t.msg(jogo(2, 0));
        (void)t.msg(c.m);
        const bool tiro = c.m["k"] == "shot";
        EXPECT_EQ(tiro ? t.s.events.size() : t.s.grenades.size(), c.aceita ? 1u : 0u);
        if (tiro && c.aceita && !t.s.events.empty()) {
            // The direction is the unit vector along the one given, however long that was.
            const auto d = std::get<online::RemoteEvent::Shot>(t.s.events.front().body).dir;
            EXPECT_NEAR(d[0], std::sqrt(0.5f), 1e-5f);
            EXPECT_NEAR(d[1], std::sqrt(0.5f), 1e-5f);
            EXPECT_EQ(d[2], 0.0f);
        }
    }

    const struct {
        const char* nome;
        float x, yaw;
        bool aceita;
    } estados[] = {{"no alcance", 9999, 1, true},
                   {"nao numero", std::numeric_limits<float>::quiet_NaN(), 1, false},
                   {"infinito", std::numeric_limits<float>::infinity(), 1, false},
                   {"alem dos mapas", 10001, 1, false},
                   {"giro infinito", 1, -std::numeric_limits<float>::infinity(), false}};
    for (const auto& c : estados) {
        SCOPED_TRACE(c.nome);
        SessaoHostil t;
        (void)t.msg(jogo(2, 0));
        net::StateEntry e;
        e.id = "p2";
        e.x = c.x;
        e.yaw = c.yaw;
        t.s.on_frame(net::StateFrame{"p2", 5, {e}, 1000});
        EXPECT_EQ(t.s.players.at("p2").samples.size(), c.aceita ? 1u : 0u);
    }

    SessaoHostil t;
    lib::Json ents = lib::Json::array();
    ents.push_back({{"id", "p1"}, {"tfx", {{"ThrowSpeed", 1e39}, {"BombTime", 2}}}});
    ents.push_back(entrada("p2", false));
    (void)t.msg({{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", {{"map", "arena"}, {"time", 10}, {"ents", ents}}}});
    EXPECT_EQ(t.s.tuning, (std::map<std::string, float, std::less<>>{{"BombTime", 2}}));
    (void)t.msg(json_de(R"({"t":"hp","id":"p2","hp":1e39})"));
    EXPECT_EQ(t.s.players.at("p2").hp, 100);
    const float fim = t.s.end_at;
    (void)t.msg({{"t", "go"}, {"left", std::numeric_limits<double>::infinity()}});
    EXPECT_EQ(t.s.end_at, fim);

    // A shot stamped on the sender's clock plays the sender's delay after now: its stamp read
    // as a float lost a minute and the delay with it.
    t.s.t0_ms = 1765432109876.25;   // the session's start on the wall clock
    const double agora_ms = t.s.t0_ms + static_cast<double>(t.s.elapsed()) * 1000;
    const double carimbo = std::floor(agora_ms) - 40.5;
    t.s.on_frame(net::StateFrame{"p2", carimbo, {}, agora_ms});
    t.s.events.clear();
    (void)t.msg({{"t", "fx"}, {"from", "p2"}, {"k", "shot"}, {"id", "p2"}, {"ts", carimbo}, {"o", {1, 2, 3}}, {"d", {0, 0, 1}}});
    ASSERT_EQ(t.s.events.size(), 1u);
    EXPECT_NEAR(t.s.events.front().due - t.s.elapsed(), t.s.delays.at("p2").smoothed, 0.01);

    (void)t.msg({{"t", "round"}, {"n", std::numeric_limits<std::int64_t>::max()}});
    (void)t.msg(json_de(R"({"t":"round"})"));
    EXPECT_EQ(t.s.round, std::numeric_limits<std::int64_t>::max());
}

TEST(HostilSessao, RosterListsAndCountsStayWithinTheRoom) {
    SessaoHostil t;
    (void)t.msg(jogo(4, 2));
    // Late joiners only while the roster has a place: 32 with the own player.
    for (int i = 0; i < 100; ++i) (void)t.msg({{"t", "joined"}, {"ent", {{"id", "j" + std::to_string(i)}, {"nick", "x"}}}});
    EXPECT_EQ(t.s.players.size(), 31u);
    // An existing player may come again.
    (void)t.msg({{"t", "joined"}, {"ent", {{"id", "p2"}, {"nick", "de volta"}}}});
    EXPECT_EQ(t.s.players.at("p2").name, "de volta");

    // Kills naming strangers count up to a bound.
    for (int i = 0; i < 500; ++i)
        (void)t.msg({{"t", "kill"}, {"victim", "v" + std::to_string(i)}, {"killer", "k" + std::to_string(i)}});
    EXPECT_EQ(t.s.stats.size(), online::kMaxStats);
    (void)t.msg({{"t", "kill"}, {"victim", "p2"}, {"killer", "p1"}});
    EXPECT_EQ(t.s.stats.at("p1").first, 1);

    // Results wait for the end, the newest few.
    for (int i = 0; i < 50; ++i) (void)t.msg({{"t", "rkres"}, {"delta", i}});
    EXPECT_EQ(t.s.extras.size(), online::kMaxResults);

    // A room list keeps its first rooms within the bounds; the screens get the same.
    lib::Json salas = lib::Json::array();
    salas.push_back({{"id", 0}, {"title", std::string(500, 't')}, {"map", "arena"}});
    salas.push_back({{"id", 1}, {"title", "mapa ruim"}, {"map", "../x"}});
    for (int i = 2; i < 1000; ++i) salas.push_back({{"id", i}, {"title", "sala"}, {"map", "arena"}, {"mode", "dm"}});
    lib::Json online = lib::Json::array();
    for (int i = 0; i < 1000; ++i) online.push_back({{"nick", "n"}, {"rank", 1}});
    (void)t.msg({{"t", "rooms"}, {"list", salas}, {"online", online}});
    ASSERT_EQ(t.s.rooms.size(), online::kMaxRoomList);
    EXPECT_EQ(t.s.rooms.front()["id"], 2);
    ASSERT_FALSE(t.s.ui_queue.empty());
    EXPECT_EQ(t.s.ui_queue.back()["list"].size(), online::kMaxRoomList);
    EXPECT_EQ(t.s.ui_queue.back()["online"].size(), online::kMaxRoomList);
}

// "time", "rnd.el", "ends", round and "go" numbers near or beyond a float's end give a match
// clock that is a number: saturated, an endless end shown as the longest time left.
TEST(HostilSessao, ClocksFromHugeNumbersSaturate) {
    const lib::Json mensagens[] = {
        jogo(2, 0, {{"time", 3.4e38}}),
        jogo(2, 0, {{"time", 1e308}, {"rnd", {{"n", 1}, {"el", -1e308}}}}),
        jogo(2, 0, {{"time", 1e308}, {"rnd", {{"n", 1}, {"el", 1e308}}}}),
        jogo(2, 0, {{"time", -1e308}}),
        json_de(R"({"t":"round","n":2,"el":3.4e38})"),
        json_de(R"({"t":"round","n":3,"el":-1e308})"),
        json_de(R"({"t":"go","left":1e308})"),
        json_de(R"({"t":"go","left":-1e308})"),
    };
    for (const lib::Json& m : mensagens) {
        SCOPED_TRACE(lib::json_dump(m));
        SessaoHostil t;
        (void)t.msg(jogo(2, 0, {{"time", 1e308}}));
        (void)t.msg(m);
        EXPECT_FALSE(std::isnan(t.s.end_at));
        EXPECT_FALSE(std::isnan(t.s.round_start));
        t.s.state = ClientState::Playing;
        (void)t.s.pump();
        EXPECT_GE(t.s.time_left, 0.0f);
        EXPECT_LE(t.s.time_left, 86400.0f);
    }
}

// ---- The modes' records ------------------------------------------------------------------

// A session in a match of `modo` (its handlers installed) with four players besides the own.
struct Partida : SessaoHostil {
    explicit Partida(std::string_view modo, lib::Json extra = lib::Json::object()) {
        modes::install_hooks(s);
        s.take_room({{"id", 1}, {"players", "5/16"}, {"mode", modo}, {"map", "arena"}});
        (void)msg(jogo(5, 0, std::move(extra)));
        s.state = ClientState::Playing;
    }
};

std::string id64(int i) { return fmt::format("{:064}", i); }

template <class Ids>
std::size_t bytes_de(const Ids& ids) {
    std::size_t n = 0;
    for (const auto& id : ids) n += id.size();
    return n;
}

// Two minutes of infections naming 64,000 new ids keep the known players and a roster of the
// others; a message with an id longer than any, or more ids than a roster, is refused whole,
// and the handler alone skips such ids.
TEST(HostilModos, AFloodOfInfectionsKeepsTheKnownPlayersAndARosterOfOthers) {
    Partida t("zombie");
    for (int i = 0; i < 2000; ++i) {
        lib::Json ids = lib::Json::array();
        for (int k = 0; k < 32; ++k) ids.push_back(id64(i * 32 + k));
        (void)t.msg({{"t", "zinf"}, {"ids", ids}, {"alpha", i % 2 == 0}});
    }
    (void)t.msg({{"t", "zinf"}, {"ids", {"p2", "p3"}}});
    const online::InfectionState& z = t.s.zumbi;
    const std::size_t limite = t.s.players.size() + 1 + online::kMaxRoster;
    EXPECT_TRUE(z.infected.contains("p2") && z.infected.contains("p3"));
    EXPECT_LE(z.infected.size(), limite);
    EXPECT_LE(bytes_de(z.infected), limite * online::kMaxIdBytes);
    EXPECT_LE(z.sounds.size(), online::kMaxModeSounds);
    ASSERT_TRUE(z.banner);
    EXPECT_LE(lib::utf8_to_u32(z.banner->text).size(), 120u);

    const std::size_t antes = z.infected.size();
    (void)t.msg({{"t", "zinf"}, {"ids", {std::string(16u << 10, 'x')}}});
    (void)t.msg({{"t", "zinf"}, {"ids", std::vector<std::string>(online::kMaxRoster + 1, "p4")}});
    EXPECT_EQ(z.infected.size(), antes);
    EXPECT_FALSE(z.infected.contains("p4"));

    online::InfectionState direto;
    infection::handle_message(direto, t.s, {{"t", "zinf"}, {"ids", {std::string(16u << 10, 'x'), "p4"}}}, 0);
    EXPECT_EQ(direto.infected, (std::set<std::string>{"p4"}));
}

// The bomb's sounds wait only in a bomb match (its messages come in every mode), a few at most;
// infection and escape queue nothing for a round dated far ahead, and a few sounds of rounds
// within reach, taken when due.
TEST(HostilModos, SoundsWaitOnlyInTheirModeAFewAtMostAndNeverFarAhead) {
    for (const std::string modo : {"dm", "zombie", "royale", "bomb"}) {
        SCOPED_TRACE(modo);
        Partida t(modo);
        for (int i = 0; i < 5000; ++i) {
            (void)t.msg({{"t", "arm"}, {"id", fmt::format("a{}", i)}, {"on", true}});
            (void)t.msg(json_de(R"({"t":"planted","pos":[0,0,0],"left":42.5})"));
            (void)t.msg(json_de(R"({"t":"rend","type":"bombfire","win":0})"));
            (void)t.msg(json_de(R"({"t":"round","n":2,"el":0})"));
        }
        EXPECT_EQ(t.s.bomb.sounds.size(), modo == "bomb" ? online::kMaxModeSounds : 0u);
    }
    for (const std::string modo : {"zombie", "escape"}) {
        SCOPED_TRACE(modo);
        Partida t(modo);
        std::vector<online::QueuedSound>& q = modo == "zombie" ? t.s.zumbi.sounds : t.s.dino.sounds;
        q.clear();
        for (int i = 0; i < 1000; ++i) (void)t.msg(json_de(R"({"t":"round","n":2,"el":-1e30})"));
        EXPECT_TRUE(q.empty());
        for (int i = 0; i < 1000; ++i) (void)t.msg(json_de(R"({"t":"round","n":2,"el":-20})"));
        EXPECT_EQ(q.size(), online::kMaxModeSounds);
        const float now = t.s.elapsed();
        EXPECT_TRUE(online::take_due_sounds(q, now).empty());
        EXPECT_EQ(online::take_due_sounds(q, now + 21).size(), online::kMaxModeSounds);
        EXPECT_TRUE(q.empty());
    }
}

// Defusers are other players of the room, however many ids the server names; a fuse of any
// size is read within what the HUD's clock shows before anything casts it.
TEST(HostilModos, BombDefusersStayWithinTheRosterAndTheFuseWithinAClock) {
    Partida t("bomb");
    for (int i = 0; i < 10000; ++i) (void)t.msg({{"t", "disarm"}, {"id", id64(i)}, {"on", true}});
    EXPECT_EQ(t.s.bomb.defusing.size(), online::kMaxRoster);
    EXPECT_EQ(bytes_de(t.s.bomb.defusing), online::kMaxRoster * online::kMaxIdBytes);

    const struct {
        lib::Json left;
        float fuse;
    } casos[] = {{1e300, 600}, {3.4e38, 600}, {-1e300, 0}, {42.5, 42.5}, {7, 7}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.left.dump());
        (void)t.msg({{"t", "planted"}, {"pos", {0, 0, 0}}, {"left", c.left}});
        EXPECT_NEAR(t.s.bomb.explode_at - t.s.elapsed(), c.fuse, 0.5f);
        (void)t.msg(jogo(5, 0, {{"rnd", {{"el", 1}, {"bomb", {{"pos", {1, 2, 3}}, {"left", c.left}}}}}}));
        ASSERT_TRUE(t.s.bomb.planted);
        EXPECT_NEAR(t.s.bomb.explode_at - t.s.elapsed(), c.fuse, 0.5f);
    }
}

// One "dom" of 4,000 captures is refused whole, and the handler alone reads a message's first
// captures and gives a few feed lines; dog tags stay a few dozen, and a frame sets down a few
// new ones (the rest wait) while a tag dropped again where one was probed needs no new probe.
TEST(HostilModos, DominationAndKillConfirmedDoLittleWorkPerMessage) {
    const lib::Json zonas = json_de(R"([{"n":"A","p":[-10,0,0]},{"n":"B","p":[0,0,0]},{"n":"C","p":[10,0,0]}])");
    Partida t("dom", {{"dom", zonas}});
    ASSERT_EQ(t.s.modos.zones.size(), 3u);
    lib::Json caps = lib::Json::array();
    for (int i = 0; i < 4000; ++i) caps.push_back({i % 3, i % 2});
    t.s.messages.clear();
    (void)t.msg({{"t", "dom"}, {"cap", caps}});
    EXPECT_TRUE(t.s.messages.empty());
    const auto ninguem = [](const std::string&) { return std::string(); };
    EXPECT_EQ(t.s.modos.handle_message({{"t", "dom"}, {"cap", caps}}, 0, "p1", 0, ninguem).size(), online::kMaxFeedLines);

    for (int i = 0; i < 10000; ++i)
        (void)t.msg({{"t", "ktag"}, {"id", fmt::format("t{}", i)}, {"p", {i % 100 - 50, 1, i % 7}}, {"team", 1}});
    online::ModesState& m = t.s.modos;
    ASSERT_EQ(m.tags.size(), online::kMaxTags);
    EXPECT_LE(bytes_de(std::views::keys(m.tags)), online::kMaxTags * online::kMaxIdBytes);
    (void)t.msg({{"t", "ktag"}, {"id", std::string(online::kMaxIdBytes + 1, 't')}, {"p", {0, 1, 0}}});
    EXPECT_EQ(m.tags.size(), online::kMaxTags);

    physics::CollisionGrid chao(4.0f, 4096);
    chao.add_triangle({-60, 0, -60}, {-60, 0, 60}, {60, 0, 60});
    chao.add_triangle({-60, 0, -60}, {60, 0, 60}, {60, 0, -60});
    const auto no_chao = [&] {
        std::size_t n = 0;
        for (const auto& [id, tag] : m.tags) n += tag.grounded && std::abs(tag.y) < 0.01f ? 1 : 0;
        return n;
    };
    std::size_t quadros = 0;
    for (std::size_t antes = 0; no_chao() < m.tags.size() && quadros < 2 * online::kMaxTags; antes = no_chao(), ++quadros) {
        modes::ground_tags(m, chao);
        EXPECT_LE(no_chao() - antes, online::kProbesPerFrame);
    }
    EXPECT_EQ(quadros, (online::kMaxTags + online::kProbesPerFrame - 1) / online::kProbesPerFrame);
    // Every tag dropped again at its own spot: set down at once, all in one frame.
    const std::size_t lembrados = m.ground_at.size();
    for (int i = 0; i < 10000; ++i)
        if (m.tags.contains(fmt::format("t{}", i)))
            (void)t.msg({{"t", "ktag"}, {"id", fmt::format("t{}", i)}, {"p", {i % 100 - 50, 1, i % 7}}, {"team", 1}});
    EXPECT_EQ(no_chao(), 0u);
    modes::ground_tags(m, chao);
    EXPECT_EQ(no_chao(), m.tags.size());
    EXPECT_EQ(m.ground_at.size(), lembrados);
}

// The link refuses the small mode messages beyond their type's bound before it parses them (a
// "dom" of 4,000 captures, the same with its type escaped, a batch holding one), a line a
// second at most in the log; the largest message of each such type a full room has comes
// through, alone and in a batch, and the match is left as those alone leave it.
TEST(HostilModos, TheLinkRefusesLargeModeMessagesBeforeParsingThem) {
    LogTemp log;
    auto relogio = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(relogio);
    auto s = servidor_hostil();
    ASSERT_TRUE(s);
    LigadoHostil l(*s);

    // Each type at its largest: ids of 64 bytes, numbers written at full length, 16 zones and
    // captures, a roster of 32 ids, scores at 64 bits.
    const std::string id = id64(7);
    const double x = -12345.678901234567, pr = -0.12345678901234568;
    const std::int64_t muito = std::numeric_limits<std::int64_t>::max();
    lib::Json estados = lib::Json::array(), capturas = lib::Json::array(), zonas = lib::Json::array(), ids = lib::Json::array();
    for (std::size_t i = 0; i < online::kMaxZones; ++i) {
        estados.push_back({1, pr, 1});
        capturas.push_back({15, 1});
        zonas.push_back({{"n", "ABCDEFGH"}, {"p", {x, x, x}}, {"r", 50.5}, {"h", 20.5}, {"o", 1}, {"pr", pr}});
    }
    for (std::size_t i = 0; i < online::kMaxRoster; ++i) ids.push_back(id64(static_cast<int>(i)));
    const std::vector<lib::Json> legitimas = {
        {{"t", "dom"}, {"z", estados}, {"cap", capturas}, {"score", {muito, muito}}},
        {{"t", "domz"}, {"dom", zonas}},
        {{"t", "zinf"}, {"ids", ids}, {"alpha", true}},
        {{"t", "ktag"}, {"id", id}, {"p", {x, x, x}}, {"team", 1}},
        {{"t", "kgone"}, {"id", id}},
        {{"t", "ktake"}, {"id", id}, {"by", id}, {"conf", true}, {"score", {muito, muito}}},
        {{"t", "gg"}, {"id", id}, {"lvl", online::kMaxLevels - 1}, {"w", std::string(64, 'w')}, {"down", false}},
        {{"t", "zlast"}, {"id", id}},
        {{"t", "arm"}, {"id", id}, {"on", true}},
        {{"t", "disarm"}, {"id", id}, {"on", true}},
        {{"t", "planted"}, {"id", id}, {"pos", {x, x, x}}, {"left", 40.0}},
    };
    for (const auto& m : legitimas) {
        const std::string t = lib::json_str(m, "t");
        EXPECT_LE(lib::json_dump(m).size(), t == "domz" || t == "zinf" ? net::kMaxListaDeModo : net::kMaxMensagemDeModo) << t;
    }

    lib::Json muitas = lib::Json::array();
    for (int i = 0; i < 4000; ++i) muitas.push_back({i % 3, i % 2});
    const lib::Json dom = {{"t", "dom"}, {"cap", muitas}};
    const std::string texto = lib::json_dump(dom);
    std::string escapado = texto;
    escapado.replace(escapado.find(R"("t":"dom")"), 9, R"("t":"d\u006fm")");
    constexpr int kInundacao = 200;
    for (int i = 0; i < kInundacao; ++i) l.par->enviar_texto(texto);
    l.par->enviar_texto(escapado);
    l.par->enviar_json({{"t", "sts"}, {"l", {legitimas[0], dom}}});
    for (const auto& m : legitimas) l.par->enviar_json(m);
    l.par->enviar_json({{"t", "sts"}, {"l", legitimas}});
    const auto chegaram = l.ate_marca();
    ASSERT_EQ(chegaram.size(), 2 * legitimas.size());
    for (std::size_t i = 0; i < chegaram.size(); ++i) EXPECT_EQ(chegaram[i], legitimas[i % legitimas.size()]) << i;
    // One line for the whole flood while the clock stands; the next, a second later, counts
    // what was left out.
    EXPECT_EQ(log.linhas("net: recusada antes de ler").size(), 1u);
    relogio->avancar(1s);
    l.par->enviar_texto(texto);
    EXPECT_TRUE(l.ate_marca().empty());
    const auto linhas = log.linhas("net: recusada antes de ler");
    lib::set_relogio(nullptr);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], fmt::format("net: recusada antes de ler: mensagem \"dom\" de {} bytes (maximo {})", texto.size(),
                                     net::kMaxMensagemDeModo));
    EXPECT_TRUE(linhas[1].ends_with(fmt::format("(+{} omitidas)", kInundacao + 1))) << linhas[1];

    // The match takes every one of them, and ends as the same messages alone leave it.
    const lib::Json tres = json_de(R"([{"n":"A","p":[-10,0,0]},{"n":"B","p":[0,0,0]},{"n":"C","p":[10,0,0]}])");
    Partida pelo_link("dom", {{"dom", tres}}), so_legitimas("dom", {{"dom", tres}});
    for (const auto& m : chegaram) (void)pelo_link.msg(m);
    for (int vez = 0; vez < 2; ++vez)
        for (const auto& m : legitimas) (void)so_legitimas.msg(m);
    EXPECT_TRUE(log.linhas("online: mensagem").empty());
    const online::ModesState &a = pelo_link.s.modos, &b = so_legitimas.s.modos;
    ASSERT_EQ(a.zones.size(), online::kMaxZones);
    ASSERT_EQ(a.zones.size(), b.zones.size());
    for (std::size_t i = 0; i < a.zones.size(); ++i) {
        EXPECT_EQ(a.zones[i].name, b.zones[i].name);
        EXPECT_EQ(a.zones[i].owner, b.zones[i].owner);
        EXPECT_EQ(a.zones[i].progress, b.zones[i].progress);
    }
    EXPECT_EQ(a.tags.size(), b.tags.size());
    EXPECT_EQ(a.own_level, b.own_level);
    const auto textos = [](const OnlineSession& t) {
        std::vector<std::string> out;
        for (const auto& [texto, quando] : t.messages) out.push_back(texto);
        return out;
    };
    EXPECT_EQ(textos(pelo_link.s), textos(so_legitimas.s));
    EXPECT_EQ(pelo_link.s.bomb.defusing, so_legitimas.s.bomb.defusing);
}

// Loot of long ids or values is refused whole (the handler alone skips such entries); a flood
// of short entries keeps `kMaxLoot` of them, grants wait a few at a time, and the HUD's cut of
// a 16 KiB name to a row's width measures a handful of prefixes.
TEST(HostilModos, RoyaleLootKeepsShortEntriesAndTheNameCutMeasuresFewTimes) {
    Partida t("royale", {{"br", {{"drop", {{"p1", "air"}}}}}});
    online::RoyaleState& r = t.s.royale;
    ASSERT_TRUE(r.active);
    const std::string longo(16u << 10, 'x');
    (void)t.msg({{"t", "brloot"}, {"add", {{{"id", longo}, {"k", "w"}, {"v", "1"}}, {{"id", "a"}}}}});
    (void)t.msg({{"t", "brloot"}, {"add", {{{"id", "b"}, {"k", "w"}, {"v", longo}}}}});
    EXPECT_TRUE(r.loot.empty());
    royale::handle_message(r, t.s,
                           {{"t", "brloot"}, {"add", {{{"id", longo}}, {{"id", "c"}, {"v", longo}}, {{"id", "d"}, {"v", "103059"}}}}},
                           0);
    ASSERT_EQ(r.loot.size(), 1u);
    EXPECT_TRUE(r.loot.contains("d"));

    for (int i = 0; i < 5000; ++i)
        (void)t.msg({{"t", "brloot"}, {"add", {{{"id", id64(i)}, {"k", "w"}, {"v", std::string(online::kMaxCodeBytes, '7')}}}}});
    EXPECT_EQ(r.loot.size(), royale::kMaxLoot);
    std::size_t bytes = 0;
    for (const auto& [id, e] : r.loot) bytes += id.size() + e.id.size() + e.v.size();
    EXPECT_LE(bytes, royale::kMaxLoot * 3 * online::kMaxIdBytes);
    for (int i = 0; i < 1000; ++i) (void)t.msg({{"t", "brpick"}, {"id", id64(i)}, {"by", "p1"}, {"k", "w"}, {"v", "999999"}});
    EXPECT_EQ(r.pickups.size(), royale::kMaxGrants);

    // One unit of width a byte: the cut is the one a character at a time gives.
    std::size_t medidas = 0;
    const auto largura = [&](std::string_view s) {
        ++medidas;
        return static_cast<float>(s.size());
    };
    const struct {
        std::string texto;
        float max;
        std::string corte;
    } casos[] = {{longo, 116, std::string(116, 'x')}, {"abc", 1, "abc"}, {"abcd", 1, "abc"}, {"abcdef", 5, "abcde"},
                 {"abcdef", 6, "abcdef"}, {"ação", 5, "açã"}, {"çççççç", 7, "ççç"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.substr(0, 16));
        medidas = 0;
        EXPECT_EQ(royale::cut_to_width(c.texto, largura, c.max), c.corte);
        EXPECT_LE(medidas, 18u);
    }
}

// The room's size as this client came in bounds the roster and the bots it hosts: a server
// that claims a larger room later widens nothing, a smaller claim narrows, and no room counts
// more than `kMaxRoomSeats` seats; out of the room, the next one sets them again.
TEST(HostilModos, RosterAndHostedBotsFollowTheRoomAsJoined) {
    const auto sala = [](const char* lugares) {
        return lib::Json{{"t", "room"}, {"room", {{"id", 1}, {"players", lugares}, {"mode", "dm"}, {"map", "arena"}}}};
    };
    const struct {
        const char *entrou, *depois;
        std::size_t lugares;
    } casos[] = {{"2/8", "2/64", 8}, {"2/64", "2/64", online::kMaxRoomSeats}, {"2/16", "2/4", 4}, {"2/4", "2/16", 4},
                 {"x", "2/64", online::kMaxRoomSeats}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrou);
        SessaoHostil t;
        t.s.room.reset();
        (void)t.msg(sala(c.entrou));
        (void)t.msg(sala(c.depois));
        EXPECT_EQ(t.s.room_size(), c.lugares);
        lib::Json ents = lib::Json::array();
        ents.push_back({{"id", "p1"}, {"team", 0}});
        for (std::size_t i = 0; i + 1 < 2 * c.lugares; ++i)
            ents.push_back({{"id", fmt::format("b{}", i)}, {"team", 1}, {"bot", true}, {"owner", "p1"}});
        (void)t.msg({{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", {{"map", "arena"}, {"time", 10}, {"ents", ents}}}});
        EXPECT_EQ(t.s.players.size(), 2 * c.lugares - 1);
        EXPECT_EQ(t.s.own_bots.size(), c.lugares);
        (void)t.msg({{"t", "host"}, {"id", "p1"}});
        EXPECT_EQ(t.s.own_bots.size(), c.lugares);
    }
    SessaoHostil t;
    t.s.room.reset();
    (void)t.msg(sala("2/4"));
    (void)t.msg({{"t", "left"}});
    (void)t.msg(sala("2/12"));
    EXPECT_EQ(t.s.room_size(), 12u);
}

// A fault that comes again every frame is logged once a second, the next line saying how many
// were left out, and a line is never longer than its bound.
TEST(HostilModos, ARepeatedFaultIsLoggedOnceASecond) {
    LogTemp log;
    auto relogio = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(relogio);
    aviso::Repetido falta;
    for (int i = 0; i < 1000; ++i) falta.registrar(fmt::format("gungame: arma {} nao carregou", std::string(5000, 'w')));
    relogio->avancar(std::chrono::milliseconds(999));
    falta.registrar("gungame: arma x nao carregou");
    relogio->avancar(std::chrono::milliseconds(1));
    falta.registrar("gungame: arma x nao carregou");
    lib::set_relogio(nullptr);
    const auto linhas = log.linhas("gungame:");
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_LE(linhas[0].size(), aviso::kMaxLinha);
    EXPECT_EQ(linhas[1], "gungame: arma x nao carregou (+1000 omitidas)");
    EXPECT_EQ(falta.omitidas(), 0u);
}

// ---- The game itself ------------------------------------------------------------------------

// Kilobytes of a /proc/<pid>/status line ("VmRSS", "VmHWM"); 0 when unreadable.
std::int64_t memoria_kb(int pid, std::string_view campo) {
    std::ifstream f(fmt::format("/proc/{}/status", pid));
    for (std::string l; std::getline(f, l);)
        if (l.starts_with(campo) && l.size() > campo.size() && l[campo.size()] == ':')
            return std::atoll(l.c_str() + campo.size() + 1);
    return 0;
}

// The next message of type `t` the game sends, skipping the others (binary state included).
std::optional<lib::Json> do_jogo(ws::Par& p, std::string_view t, std::chrono::seconds d) {
    const auto fim = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < fim) {
        auto r = p.receber(200ms);
        if (!r) continue;
        if (r->tipo == ws::Recebido::Tipo::fechou || r->tipo == ws::Recebido::Tipo::caiu) return std::nullopt;
        if (r->tipo != ws::Recebido::Tipo::texto) continue;
        auto m = lib::parse_json(r->dados);
        if (m && lib::json_str(*m, "t") == t) return std::move(*m);
    }
    return std::nullopt;
}

lib::Json jogo_com(lib::Json g) {
    g["map"] = g.value("map", "arena");
    return lib::Json{{"t", "game"}, {"you", "p1"}, {"now", 1000}, {"game", std::move(g)}};
}

// The game started from a hand-off against a test server (this process) that plays its
// game server, in a match of two on the arena. The game is killed when the test ends; only
// its own id is ever signalled (once reaped, the child's id reads as none).
struct JogoHostil {
    teste::ServicoTeste local{"hostil"};
    std::unique_ptr<ws::Servidor> s = servidor_hostil();
    teste::Pasta pasta{"hostil"};
    std::filesystem::path dados = pasta.p / "dados" / "Tarvix";
    std::filesystem::path log = dados / "jogo.log";
    std::optional<plat::Filho> filho;
    int pid = 0;
    ws::ParPtr par;
    int sinal = 0;

    ~JogoHostil() {
        if (filho && pid > 0 && filho->pid() == pid && !filho->terminou()) {
            ::kill(pid, SIGKILL);
            (void)filho->esperar();
        }
    }
    std::string log_texto() const { return lib::read_file(log).value_or("sem jogo.log"); }

    // Started, past the resume and "ingame", its first match loaded ("loaded").
    void iniciar() {
        ASSERT_TRUE(s);
        std::filesystem::create_directories(dados);
        const lib::Json partida{{"url", "https://kv1.tarvix.test/jogo?mode=dm&map=arena&net=1"},
                                {"sid", "s1"}, {"tok", "t1"}, {"dev", "d1"},
                                {"bat", {{"u", s->url_ws("/b1")}, {"k", "bk1"}}}};
        ASSERT_TRUE(lib::write_file_atomic(dados / "partida.json", lib::json_dump(partida)));
        plat::Comando c;
        c.programa = TARVIX_EXE;
        c.argumentos = {"--partida", (dados / "partida.json").string()};
        c.ambiente = {{"LOCALAPPDATA", (pasta.p / "dados").string()}, {"KV_TESTE_WS", "1"}, {"KV_WH", "480x270"},
                      {"XDG_CACHE_HOME", (pasta.p / "cache").string()}, {"NO_AT_BRIDGE", "1"}};
        auto f = plat::iniciar(c);
        ASSERT_TRUE(f) << f.error();
        filho = std::move(*f);
        pid = filho->pid();
        ASSERT_GT(pid, 0);
        par = s->proximo(60s);
        ASSERT_TRUE(par) << log_texto();
        ASSERT_TRUE(par->receber_json(30s));   // the resume with the ticket
        par->enviar_json({{"t", "welcome"}, {"sid", "s1"}, {"tok", "t1"}, {"nick", "ana"},
                          {"room", {{"id", 1}, {"players", "2/16"}, {"mode", "dm"}, {"map", "arena"}}}});
        ASSERT_TRUE(do_jogo(*par, "ingame", 60s));
        par->enviar_json(jogo_com({{"time", 10}, {"ents", {{{"id", "p1"}, {"team", 0}}, {{"id", "p2"}, {"name", "Rui"}, {"team", 1}}}}}));
        ASSERT_TRUE(do_jogo(*par, "loaded", 240s)) << log_texto();
    }

    // The game's resident memory once the match's loading is over: what the world's arrival
    // set going (characters, weapons, effects, sounds) still loads for a while after "loaded",
    // and longer on a loaded machine; a base taken meanwhile counts that load as the flood's.
    // Then the peak is counted from here on (a kernel that cannot reset it leaves the load's,
    // which is higher).
    std::int64_t base_assentada() {
        std::int64_t anterior = memoria_kb(pid, "VmRSS");
        int parada = 0;
        for (auto fim = std::chrono::steady_clock::now() + 180s; parada < 8 && std::chrono::steady_clock::now() < fim;) {
            std::this_thread::sleep_for(500ms);
            const std::int64_t agora = memoria_kb(pid, "VmRSS");
            parada = agora - anterior < 1024 ? parada + 1 : 0;
            anterior = std::max(anterior, agora);
        }
        EXPECT_EQ(parada, 8) << "a memoria do jogo nao assentou: " << anterior << " kB";
        { std::ofstream(fmt::format("/proc/{}/clear_refs", pid)) << "5"; }
        return memoria_kb(pid, "VmRSS");
    }

    // A keep-alive after a flood: its answer means the game's link read through it.
    bool esperar_leitura() {
        par->enviar_json({{"t", "pg"}, {"s", ++sinal}});
        return do_jogo(*par, "po", 120s).has_value();
    }

    // The frame-rate values the game logged since line `desde` of its "fps" lines.
    std::vector<std::string> quadros_desde(std::size_t desde) const {
        const auto linhas = teste::linhas_de(log, "fps ");
        return {linhas.begin() + static_cast<std::ptrdiff_t>(std::min(desde, linhas.size())), linhas.end()};
    }
    // Frames go on being drawn: two more frame-rate lines.
    bool desenha() const {
        const std::size_t quadros = teste::linhas_de(log, "fps ").size();
        return teste::esperar([&] { return teste::linhas_de(log, "fps ").size() >= quadros + 2; }, 60s);
    }

    void terminar() {
        ASSERT_EQ(filho->pid(), pid);   // still running, never reaped
        ::kill(pid, SIGTERM);
        EXPECT_TRUE(teste::esperar([&] { return filho->terminou().has_value(); }, 30s));
    }
};

// The game in a match against a server that floods it with every abuse reproduced against it:
// a 60 MB text, a room list of 300,000 rooms, a batch of a million messages, rosters of a
// hundred thousand players and ten thousand bots, a map name of megabytes, a flood of effects
// and joiners, objects of tens of thousands of keys, battle servers elsewhere, thousands of
// relay offers, a match clock beyond a float's range. Its resident memory grows by less than
// 64 MB over the loaded match's, its frames go on, and SIGTERM ends it.
TEST(HostilJogo, TheGameKeepsItsMemoryDrawsOnAndEndsWhenTold) {
    constexpr std::int64_t kLimiteKb = 64 * 1024;
    JogoHostil g;
    g.iniciar();
    if (HasFatalFailure()) return;
    ws::Par* par = g.par.get();
    const int pid = g.pid;
    const auto& log = g.log;
    const std::int64_t base = g.base_assentada();
    ASSERT_GT(base, 0);

    const auto jogadores = [](int n, bool bots) {
        lib::Json ents = lib::Json::array();
        ents.push_back({{"id", "p1"}, {"team", 0}});
        for (int i = 0; i < n; ++i)
            ents.push_back({{"id", fmt::format("{}{}", bots ? "b" : "q", i)}, {"team", 1}, {"bot", bots}, {"owner", "p1"}});
        return ents;
    };
    const std::string sessenta(60u << 20, 'x');
    par->enviar_json({{"t", "chat"}, {"nick", "Rui"}, {"text", sessenta}});
    ASSERT_TRUE(g.esperar_leitura());
    // The large lists written as text: the test's own memory stays small.
    const auto lista = [](std::string_view cabeca, std::string_view item, int n) {
        std::string t(cabeca);
        for (int i = 0; i < n; ++i) t.append(i ? "," : "").append(item);
        return t + "]}";
    };
    par->enviar_texto(lista(R"({"t":"rooms","list":[)", R"({"id":1,"title":"sala","map":"arena"})", 300000));
    ASSERT_TRUE(g.esperar_leitura());
    par->enviar_texto(lista(R"({"t":"sts","l":[)", R"({"t":"x"})", 1000000));
    ASSERT_TRUE(g.esperar_leitura());
    par->enviar_json(jogo_com({{"time", 10}, {"ents", jogadores(100000, false)}}));
    par->enviar_json(jogo_com({{"time", 10}, {"ents", jogadores(10000, true)}}));
    par->enviar_json(jogo_com({{"map", std::string(4u << 20, 'm')}, {"ents", jogadores(1, false)}}));
    ASSERT_TRUE(g.esperar_leitura());
    for (int i = 0; i < 20000; ++i)
        par->enviar_json({{"t", "fx"}, {"from", "p2"}, {"k", "shot"}, {"id", "p2"}, {"o", {0, 1, 0}}, {"d", {0, 0, 1}}});
    for (int i = 0; i < 2000; ++i) par->enviar_json({{"t", "joined"}, {"ent", {{"id", fmt::format("j{}", i)}}}});
    ASSERT_TRUE(g.esperar_leitura());
    // Objects of tens of thousands of keys, texts forging log lines, battle servers elsewhere,
    // and thousands of relay offers: the keep-alive is still answered at once, no line is
    // forged, nothing but this server is dialled, and one relay thread runs at a time.
    const auto objeto = [](std::string_view cabeca, int n) {
        std::string t(cabeca);
        for (int i = 0; i < n; ++i) t += fmt::format("{}\"{:x}\":{}", i ? "," : "", i, i % 10);
        return t + "}}";
    };
    par->enviar_texto(objeto(R"({"t":"x","o":{)", 50000));
    par->enviar_texto(objeto(R"({"t":"pings","l":{)", 40000));
    ASSERT_TRUE(g.esperar_leitura());
    par->enviar_json({{"t", "error"}, {"text", "x\nPANIC forjado\x1b[2J"}});
    for (const char* u : {"wss://evil.example/b1", "ws://127.0.0.2/b1", "ws://10.1.2.3/b1", "ws://2130706434/b1"})
        par->enviar_json({{"t", "start"}, {"battle", {{"u", u}, {"k", "k"}}}});
    const std::int64_t threads_antes = memoria_kb(pid, "Threads");
    std::int64_t threads_pico = threads_antes;
    for (int i = 0; i < 3000; ++i) {
        par->enviar_json({{"t", "srly"}, {"u", fmt::format("/r{}/rly", i)}, {"k", "errada"}});
        if (i % 100 == 0) threads_pico = std::max(threads_pico, memoria_kb(pid, "Threads"));
    }
    ASSERT_TRUE(g.esperar_leitura());
    for (int i = 0; i < 20; ++i) {
        threads_pico = std::max(threads_pico, memoria_kb(pid, "Threads"));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(threads_pico - threads_antes, 8) << threads_antes << " threads antes, pico " << threads_pico;
    EXPECT_EQ(teste::linhas_de(log, "PANIC").size(), 0u);
    EXPECT_EQ(teste::linhas_de(log, "net: endereco de servidor recusado").size(), 1u);
    for (const std::string& linha : teste::linhas_de(log, "net: conectando "))
        EXPECT_TRUE(linha.starts_with("net: conectando ws://127.0.0.1:")) << linha;
    // The match clock beyond a float's range: the match goes on (its world loaded again).
    par->enviar_json(jogo_com({{"time", 3.4e38}, {"rnd", {{"n", 1}, {"el", 3.4e38}}},
                               {"ents", {{{"id", "p1"}, {"team", 0}}, {{"id", "p2"}, {"name", "Rui"}, {"team", 1}}}}}));
    ASSERT_TRUE(do_jogo(*par, "loaded", 240s)) << g.log_texto();

    // Frames go on being drawn.
    EXPECT_TRUE(g.desenha());
    const std::int64_t pico = memoria_kb(pid, "VmHWM");
    std::fprintf(stderr, "memoria do jogo: %lld kB na partida, pico de %lld kB sob a enxurrada\n",
                 static_cast<long long>(base), static_cast<long long>(pico));
    EXPECT_LT(pico - base, kLimiteKb) << "base " << base << " kB, pico " << pico << " kB";
    // Each refusal was logged once.
    EXPECT_EQ(teste::linhas_de(log, "net: recusada").size(), 1u) << g.log_texto();
    EXPECT_EQ(teste::linhas_de(log, "online: mensagem \"game\" recusada").size(), 1u);
    g.terminar();
}

// Two floods a hostile server made against the game, through the real link: other players'
// grenades thrown at speeds beyond a float's range (they never landed nor ended, and nothing
// capped their list: the game fell from 25 frames a second to 2 and grew by 475 MB in 40 s),
// and "game" after "game" each naming 31 players never seen in a room of 16 (the roster grew
// without end: 60 frames a second to 3, 200 MB more). The grenades beyond range are refused,
// those in range fly within the list's bound and end, the rosters beyond the match's bound are
// refused and logged once; the keep-alive is answered after each flood, the frames go on and
// the memory stays within the same 64 MB over the loaded match. The frame rate under the
// floods is printed (its goal is measured in bench/hostil_bench).
TEST(HostilJogo, FloodsOfGrenadesAndRostersLeaveTheGameDrawing) {
    constexpr std::int64_t kLimiteKb = 64 * 1024;
    JogoHostil g;
    g.iniciar();
    if (HasFatalFailure()) return;
    const std::int64_t base = g.base_assentada();
    ASSERT_GT(base, 0);
    const std::size_t antes = teste::linhas_de(g.log, "fps ").size();
    const std::size_t cargas = teste::linhas_de(g.log, "carga de ").size();

    // Four rounds, each of grenades beyond range, grenades at the fastest a throw may be (thrown
    // up: each flies half a minute) and rosters of 31 new players.
    for (int vez = 0; vez < 4; ++vez) {
        for (int i = 0; i < 5000; ++i) {
            const double v = i % 2 ? 1e39 : -3.5e38;
            g.par->enviar_json({{"t", "fx"}, {"from", "p2"}, {"k", "nade"}, {"id", "p2"}, {"p", {0, 1, 0}},
                                {"v", {v, i % 3 ? v : 0.0, v}}, {"wi", "407001"}, {"sl", 4}});
        }
        for (int i = 0; i < 1000; ++i)
            g.par->enviar_json({{"t", "fx"}, {"from", "p2"}, {"k", "nade"}, {"id", "p2"}, {"p", {i % 20 - 10, 1, 0}},
                                {"v", {0, 199, 0}}, {"wi", "407001"}, {"sl", 4}});
        for (int k = 0; k < 250; ++k) {
            lib::Json ents = lib::Json::array();
            ents.push_back({{"id", "p1"}, {"team", 0}});
            for (int i = 0; i < 31; ++i)
                ents.push_back({{"id", fmt::format("n{}_{}_{}", vez, k, i)}, {"name", "N"}, {"team", i % 2}, {"chara", "602001"}});
            g.par->enviar_json(jogo_com({{"time", 10}, {"ents", std::move(ents)}}));
        }
        ASSERT_TRUE(g.esperar_leitura()) << vez;
    }
    EXPECT_TRUE(g.desenha());
    const std::int64_t pico = memoria_kb(g.pid, "VmHWM");
    std::fprintf(stderr, "memoria do jogo: %lld kB na partida, pico de %lld kB sob as enxurradas\n",
                 static_cast<long long>(base), static_cast<long long>(pico));
    for (const std::string& l : g.quadros_desde(antes)) std::fprintf(stderr, "  %s\n", l.c_str());
    EXPECT_LT(pico - base, kLimiteKb) << "base " << base << " kB, pico " << pico << " kB";
    EXPECT_EQ(teste::linhas_de(g.log, "online: mensagem \"game\" recusada").size(), 1u);
    const auto cheia = teste::linhas_de(g.log, "granadas: ");
    ASSERT_EQ(cheia.size(), 1u) << g.log_texto();
    // Not one "game" of the flood was taken: no world was loaded again.
    EXPECT_EQ(teste::linhas_de(g.log, "carga de ").size(), cargas);
    g.terminar();
}

}  // namespace
