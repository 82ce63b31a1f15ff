// The local service as a program: serves until killed, printing what a client needs.
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "nucleo/lib.hpp"
#include "servico.hpp"

int main(int argc, char** argv) {
    servico::Opcoes op;
    const auto porta = [](const char* texto, std::uint16_t& destino) {
        auto p = lib::parse_u32(texto);
        if (!p || *p > 65535) return false;
        destino = static_cast<std::uint16_t>(*p);
        return true;
    };
    if ((argc > 1 && !porta(argv[1], op.porta)) || (argc > 3 && !porta(argv[3], op.porta_http))) {
        std::fprintf(stderr, "uso: servico_local [porta] [pasta do pacote] [porta http]\n");
        return 2;
    }
    if (argc > 2) op.pacote = argv[2];
    // Test accounts are a setting ("login:senha,..."): no password is built in.
    op.jogo.contas_teste = jogo::ler_contas_teste(lib::env::get("KV_CONTAS_TESTE").value_or(""));
    // The demo's rooms have scripted players unless KV_ROTEIROS says how many (0 for none).
    op.jogo.roteirizados = 3;
    if (const auto n = lib::env::get("KV_ROTEIROS"))
        if (const auto v = lib::parse_i64(lib::trim(*n))) op.jogo.roteirizados = *v;
    // And how well they play (1 to 5) unless a room says.
    if (const auto n = lib::env::get("KV_HABILIDADE"))
        if (const auto v = lib::parse_i64(lib::trim(*n))) op.jogo.habilidade = *v;
    // Blocked before any thread starts, so the signal ends the wait below and the
    // certificate folder is removed on the way out.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    auto s = servico::Servico::iniciar(op);
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    std::printf("KV_DESTINO=127.0.0.1:%u\nKV_CA=%s\nKV_CHAVE_LISTA=%s\nKV_HOME=%s\n",
                static_cast<unsigned>((*s)->porta()), (*s)->certs().ca_pem.c_str(), (*s)->chave_publica_hex().c_str(),
                (*s)->endereco_lobby().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&sinais, &sig);
    return 0;
}
