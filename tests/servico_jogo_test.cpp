// The game server behind the local service's sockets, against clients that abuse it: one
// that never reads is dropped (its queue full, or its writes stalled) and what was queued
// for it is freed; an oversized message closes its link; links flooding past their rate are
// closed while another client is served.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "espera_teste.hpp"
#include "nucleo/lib.hpp"
#include "servico.hpp"
#include "ws_cru.hpp"

namespace {

using namespace std::chrono_literals;
using teste::WsCru;

std::unique_ptr<servico::Servico> iniciar(servico::Opcoes op) {
    auto s = servico::Servico::iniciar(std::move(op));
    if (!s) {
        ADD_FAILURE() << s.error();
        return nullptr;
    }
    return std::move(*s);
}

// A guest on the lobby: its link, past its welcome.
std::optional<WsCru> convidado(const servico::Servico& s, std::string_view nick, int rcvbuf = 0) {
    auto c = WsCru::abrir(s.porta_http(), "/ws", rcvbuf);
    if (!c || !c->enviar(lib::json_dump({{"t", "hello"}, {"nick", nick}, {"login", ""}, {"pw", ""}}))) return std::nullopt;
    auto w = c->ler(10s);
    if (!w || !w->contains(R"("t":"welcome")")) return std::nullopt;
    return c;
}

// The next message of type `t` a client gets (batches opened), skipping others.
std::optional<lib::Json> proxima(WsCru& c, std::string_view t) {
    for (int i = 0; i < 100; ++i) {
        auto texto = c.ler(10s);
        if (!texto) return std::nullopt;
        auto j = lib::parse_json(*texto);
        if (!j) continue;
        if (lib::json_str(*j, "t") == t) return *j;
        if (lib::json_str(*j, "t") == "sts")
            for (const auto& x : (*j)["l"])
                if (lib::json_str(x, "t") == t) return x;
    }
    return std::nullopt;
}

TEST(ServicoJogo, AClientThatDoesNotReadIsDroppedAndWhatWasQueuedForItFreed) {
    const struct {
        const char* nome;
        std::size_t fila;
        std::chrono::milliseconds escrita;
    } casos[] = {
        {"fila cheia", 256u << 10, 60s},
        {"escrita parada", 32u << 20, 500ms},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        servico::Opcoes op;
        op.fila_max = c.fila;
        op.escrita_max = c.escrita;
        op.jogo.textos_por_segundo = 1e6;
        op.jogo.rajada = 1e6;
        auto s = iniciar(op);
        ASSERT_TRUE(s);
        auto mudo = convidado(*s, "mudo", 4096);
        ASSERT_TRUE(mudo);
        // A room in the list makes each answer a few hundred bytes.
        ASSERT_TRUE(mudo->enviar(R"({"t":"create","room":{"title":"sala do mudo","map":"arena"}})"));
        std::size_t enviados = 0;
        while (enviados < 60000 && mudo->enviar(R"({"t":"rooms"})")) ++enviados;
        EXPECT_TRUE(teste::esperar_ate([&] { return s->jogo().links() == 0; })) << enviados << " enviados";
        EXPECT_TRUE(teste::esperar_ate([&] { return s->bytes_na_fila_do_jogo() == 0; }))
            << s->bytes_na_fila_do_jogo() << " bytes na fila";
        EXPECT_TRUE(mudo->fechado(10s));

        auto outro = convidado(*s, "outro");
        ASSERT_TRUE(outro);
        ASSERT_TRUE(outro->enviar(R"({"t":"rooms"})"));
        EXPECT_TRUE(proxima(*outro, "rooms"));
    }
}

TEST(ServicoJogo, AnOversizedMessageClosesItsLink) {
    auto s = iniciar({});
    ASSERT_TRUE(s);
    auto grande = convidado(*s, "grande");
    ASSERT_TRUE(grande);
    ASSERT_TRUE(grande->enviar(lib::json_dump({{"t", "chat"}, {"text", std::string(100'000, 'x')}})));
    EXPECT_TRUE(grande->fechado(10s));
    EXPECT_TRUE(teste::esperar_ate([&] { return s->jogo().links() == 0; }));
}

// Links sending every kind of message far beyond their rate are closed; meanwhile another
// client logs in, lists, creates and chats as usual.
TEST(ServicoJogo, FloodingLinksAreClosedWhileAnotherClientIsServed) {
    servico::Opcoes op;
    op.jogo.textos_por_segundo = 50;
    op.jogo.rajada = 100;
    auto s = iniciar(op);
    ASSERT_TRUE(s);
    const std::vector<std::string> tipos{
        R"({"t":"rooms"})",
        R"({"t":"create","room":{"title":"x","map":"arena"}})",
        R"({"t":"join","id":1})",
        R"({"t":"set","ready":true})",
        R"({"t":"start"})",
        R"({"t":"leave"})",
        R"({"t":"chat","text":"oi"})",
        R"({"t":"acct"})",
        R"({"t":"equip","item":"103004","req":1})",
        R"({"t":"cfg","bots":[1,1]})",
        R"({"t":"leavegame"})",
        R"({"t":"po","s":1})",
        R"({"t":"hello","nick":"de novo"})",
        R"({"t":"resume","sid":"s-x","tok":"y"})",
        R"({"t":"fx","k":"shot","id":"p1"})",
        R"({"t":"hit","target":"p1","dmg":100})",
        R"(nao e json)",
    };
    std::vector<WsCru> inundam;
    for (int i = 0; i < 3; ++i) {
        auto c = convidado(*s, "inunda" + std::to_string(i));
        ASSERT_TRUE(c);
        inundam.push_back(std::move(*c));
    }
    for (int volta = 0; volta < 200; ++volta)
        for (WsCru& c : inundam)
            for (const std::string& t : tipos) (void)c.enviar(t);

    auto normal = convidado(*s, "normal");
    ASSERT_TRUE(normal);
    ASSERT_TRUE(normal->enviar(R"({"t":"create","room":{"title":"minha","map":"arena"}})"));
    const auto sala = proxima(*normal, "room");
    ASSERT_TRUE(sala);
    EXPECT_EQ(lib::json_str((*sala)["room"], "title"), "minha");
    ASSERT_TRUE(normal->enviar(R"({"t":"chat","text":"ola"})"));
    const auto linha = proxima(*normal, "chat");
    ASSERT_TRUE(linha);
    EXPECT_EQ(lib::json_str(*linha, "text"), "ola");
    for (WsCru& c : inundam) EXPECT_TRUE(c.fechado(20s));
    EXPECT_TRUE(teste::esperar_ate([&] { return s->jogo().links() == 1; }));
}

}  // namespace
