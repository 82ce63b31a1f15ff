// The local service's game server under a bounded flood: `servico_local` runs as its own
// process while 24 flooders send every kind of client message as fast as their sockets take
// them for 10 s, each on a new link as soon as the server closes its last (half of them never
// read what comes back; one match has a member that never reads while the other floods its
// effects; guests log in and drop; links open and stay silent), and a second client asks for
// the room list every 50 ms. Reported: the service's resident peak (`pico_MB`), the second
// client's slowest and 99th-percentile answer (`espera_max_ms`, `espera_p99_ms`), the
// messages and links of the flood. Goals: under 64 MB and 100 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"
#include "plat/processo.hpp"
#include "ws_cru.hpp"

namespace {

using namespace std::chrono_literals;
using teste::WsCru;
using Relogio = std::chrono::steady_clock;

constexpr auto kDuracao = 10s;

std::int64_t memoria_kb(int pid, std::string_view campo) {
    std::ifstream f(fmt::format("/proc/{}/status", pid));
    for (std::string l; std::getline(f, l);)
        if (l.starts_with(campo) && l.size() > campo.size() && l[campo.size()] == ':')
            return std::atoll(l.c_str() + campo.size() + 1);
    return 0;
}

// servico_local on ephemeral ports; its plain HTTP port read from the "KV_HOME" line.
struct Servico {
    std::optional<plat::Filho> p;
    std::uint16_t porta = 0;
    Servico() {
        plat::Comando c;
        c.programa = SERVICO_LOCAL;
        c.argumentos = {"0", TARVIX_PACOTE_DIR, "0"};
        c.ambiente = {{"KV_ROTEIROS", "0"}};
        c.saida_em_tubo = true;
        auto f = plat::iniciar(c);
        if (!f) return;
        p.emplace(std::move(*f));
        std::string saida;
        char buf[512];
        while (saida.find("KV_HOME=") == std::string::npos || !saida.ends_with("\n")) {
            auto n = p->ler(buf);
            if (!n || *n == 0) return;
            saida.append(buf, *n);
        }
        const auto i = saida.find("KV_HOME=http://127.0.0.1:");
        if (i != std::string::npos) porta = static_cast<std::uint16_t>(std::atoi(saida.c_str() + i + 25));
    }
    ~Servico() {
        // Only the service's own id, never a reaped child's (which reads as none).
        if (!p || p->pid() <= 0) return;
        ::kill(p->pid(), SIGTERM);
        (void)p->esperar();
    }
};

std::optional<WsCru> convidado(std::uint16_t porta, const std::string& nick, int rcvbuf = 0,
                               std::optional<lib::Json>* welcome = nullptr) {
    auto c = WsCru::abrir(porta, "/ws", rcvbuf);
    if (!c || !c->enviar(lib::json_dump({{"t", "hello"}, {"nick", nick}, {"login", ""}, {"pw", ""}}))) return std::nullopt;
    auto w = c->ler(10s);
    if (!w) return std::nullopt;
    if (welcome) *welcome = lib::parse_json(*w).value_or(lib::Json());
    return c;
}

// Every kind of message a client sends, some beyond their fields' bounds.
std::vector<std::string> todas_as_mensagens() {
    const std::string kb15(15000, 'x');
    return {
        R"({"t":"rooms"})",
        R"({"t":"create","room":{"title":"x","map":"arena","mode":"dm","bots":2}})",
        R"({"t":"join","id":1})",
        R"({"t":"set","ready":true,"team":1})",
        R"({"t":"start"})",
        R"({"t":"cfg","bots":[1,1]})",
        R"({"t":"leave"})",
        R"({"t":"leavegame"})",
        R"({"t":"acct"})",
        R"({"t":"equip","item":"103004","req":1})",
        lib::json_dump({{"t", "chat"}, {"text", kb15}}),
        lib::json_dump({{"t", "fx"}, {"k", "up"}, {"id", "p1"}, {"a", kb15}}),
        R"({"t":"hit","target":"p1","from":"p2","dmg":100})",
        R"({"t":"brk","id":"caixa","dmg":10})",
        R"({"t":"heal","target":"p1"})",
        R"({"t":"ingame"})",
        R"({"t":"loaded"})",
        R"({"t":"kcskip"})",
        R"({"t":"inp","tc":1,"kb":0,"ms":0})",
        R"({"t":"po","s":1})",
        lib::json_dump({{"t", "hello"}, {"login", kb15}, {"pw", kb15}, {"register", 1}}),
        R"({"t":"resume","sid":"s-inventada","tok":"t"})",
        std::string(20000, '{'),
    };
}

void BM_ServicoSobInundacao(benchmark::State& state) {
    for (auto _ : state) {
        Servico srv;
        if (!srv.p || srv.porta == 0) {
            state.SkipWithError("servico_local nao iniciou");
            return;
        }
        std::atomic<bool> parar{false};
        std::vector<std::thread> fios;
        const auto mensagens = todas_as_mensagens();
        // 24 flooders, each on a new link as soon as the server closes its last (a guest while
        // the table has room, else a link refused at its hello): the even ones never read.
        std::atomic<std::uint64_t> enviadas{0}, ligacoes{0};
        for (int i = 0; i < 24; ++i)
            fios.emplace_back([&, i] {
                for (int volta = 0; !parar; ++volta) {
                    auto c = WsCru::abrir(srv.porta, "/ws", i % 2 == 0 ? 4096 : 0);
                    if (!c) continue;
                    ++ligacoes;
                    (void)c->enviar(lib::json_dump({{"t", "hello"}, {"nick", fmt::format("i{}v{}", i, volta)}}));
                    for (std::size_t k = volta; !parar; ++k) {
                        if (!c->enviar(mensagens[k % mensagens.size()])) break;
                        ++enviadas;
                        if (i % 2 == 1 && k % 64 == 0)
                            while (c->ler(0ms)) {
                            }
                    }
                }
            });
        // A match whose second member never reads while the first floods its effects.
        fios.emplace_back([&] {
            std::optional<lib::Json> wa, wb;
            auto a = convidado(srv.porta, "ana", 0, &wa);
            auto b = convidado(srv.porta, "bia", 4096, &wb);
            if (!a || !b) return;
            (void)a->enviar(R"({"t":"create","room":{"title":"m","map":"arena"}})");
            (void)a->ler(5s);
            (void)b->enviar(R"({"t":"join","id":1})");
            std::this_thread::sleep_for(200ms);
            (void)a->enviar(R"({"t":"start"})");
            std::string bk;
            for (int i = 0; i < 20 && bk.empty(); ++i) {
                auto t = a->ler(2s);
                if (!t) break;
                if (auto k = t->find(R"("k":")"); k != std::string::npos) bk = t->substr(k + 5, t->find('"', k + 5) - k - 5);
            }
            auto ba = WsCru::abrir(srv.porta, "/b1");
            if (!ba || bk.empty()) return;
            (void)ba->enviar(lib::json_dump({{"t", "resume"}, {"sid", (*wa)["sid"]}, {"tok", (*wa)["tok"]}, {"bk", bk}}));
            (void)ba->enviar(R"({"t":"ingame"})");
            (void)ba->enviar(R"({"t":"loaded"})");
            const std::string fx = R"({"t":"fx","k":"shot","id":"p1","o":[0,1,0],"d":[0,0,1],"w":"m4a1"})";
            while (!parar && ba->enviar(fx)) (void)ba->ler(0ms);
        });
        // Guests that log in and drop, and links that never speak.
        fios.emplace_back([&] {
            std::vector<WsCru> mudos;
            for (int i = 0; !parar; ++i) {
                (void)convidado(srv.porta, fmt::format("passa{}", i));
                if (i % 10 == 0 && mudos.size() < 200)
                    if (auto m = WsCru::abrir(srv.porta)) mudos.push_back(std::move(*m));
            }
        });
        // The second client: the room list every 50 ms, each answer timed.
        std::vector<double> esperas;
        auto outro = convidado(srv.porta, "outro");
        const auto fim = Relogio::now() + kDuracao;
        while (outro && Relogio::now() < fim) {
            const auto t0 = Relogio::now();
            if (!outro->enviar(R"({"t":"rooms"})")) break;
            for (;;) {
                auto r = outro->ler(5s);
                if (!r) break;
                if (r->find(R"("t":"rooms")") != std::string::npos) break;
            }
            esperas.push_back(std::chrono::duration<double, std::milli>(Relogio::now() - t0).count());
            std::this_thread::sleep_for(50ms);
            // The keep-alive of a real client.
            if (esperas.size() % 200 == 0) (void)outro->enviar(R"({"t":"po","s":0})");
        }
        parar = true;
        for (auto& f : fios) f.join();
        const double pico = static_cast<double>(memoria_kb(srv.p->pid(), "VmHWM")) / 1024;
        std::sort(esperas.begin(), esperas.end());
        state.counters["pico_MB"] = pico;
        state.counters["mensagens"] = static_cast<double>(enviadas.load());
        state.counters["ligacoes"] = static_cast<double>(ligacoes.load());
        state.counters["respostas"] = static_cast<double>(esperas.size());
        if (!esperas.empty()) {
            state.counters["espera_max_ms"] = esperas.back();
            state.counters["espera_p99_ms"] = esperas[esperas.size() * 99 / 100];
        }
    }
}
BENCHMARK(BM_ServicoSobInundacao)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
