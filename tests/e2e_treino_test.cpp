// From the lobby into a training match and back, with every part real: the launcher program
// on the local service's demo lobby, its training link, the game itself as the match child
// loading the arena from the in-process service, the game window closed, the lobby back;
// then a game window closed in the middle of its load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <fmt/format.h>

#include "janela_x.hpp"
#include "lancador_teste.hpp"
#include "pasta_teste.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using teste::linhas_de;

// A launcher still running when the test ends is stopped, with its match child.
struct Processo {
    std::optional<plat::Filho> p;
    ~Processo() {
        if (!p || p->pid() <= 0 || p->terminou()) return;
        if (auto jogo = teste::filho_de(p->pid())) ::kill(*jogo, SIGKILL);
        ::kill(p->pid(), SIGKILL);
        (void)p->esperar();
    }
};

TEST(E2eTreino, LobbyTrainingLinkToTheArenaAndBack) {
    // The service's address reaches the launcher, and through it the game, by the environment.
    teste::ServicoTeste local("e2e_treino");
    teste::Pasta pasta("e2e_treino");
    const fs::path dados = teste::dados_lancador(pasta.p);
    const fs::path hib = dados / "hibrido.log", jogo = dados / "jogo.log";
    const auto pediu = [&](std::string_view alvo) {
        for (const auto& p : local.servico->pedidos())
            if (p.alvo == alvo) return true;
        return false;
    };

    // The demo lobby follows its training link as soon as it is up.
    local.servico->acao_lobby("treino");
    Processo lancador;
    {
        auto p = teste::iniciar_lancador(
            pasta.p, {{"KV_HOME", local.servico->endereco_lobby()}, {"KV_FILHO", TARVIX_EXE}});
        ASSERT_TRUE(p) << p.error();
        lancador.p.emplace(std::move(*p));
    }
    // Each wait ends on what it waits for or on the launcher's end, however slow the machine.
    const auto esperar = [&](auto pronto) { return teste::esperar_enquanto_vivo(lancador.p->pid(), pronto); };
    ASSERT_TRUE(esperar([&] { return !linhas_de(hib, "partida: ").empty(); }))
        << lib::read_file(hib).value_or("sem hibrido.log");
    EXPECT_EQ(linhas_de(hib, "partida: "), std::vector<std::string>{"partida: map=arena&mode=dm&back=%2F"});

    // The game reads the hand-off, loads the page's map and enters it with the bots and the
    // weapon in hand; its window's marker hides the lobby.
    ASSERT_TRUE(esperar([&] { return !linhas_de(jogo, "partida no mundo: ").empty(); }))
        << lib::read_file(jogo).value_or("sem jogo.log");
    EXPECT_EQ(linhas_de(jogo, "partida ").front().rfind("partida " + (dados / "partida.json").string(), 0), 0u);
    ASSERT_EQ(linhas_de(jogo, "carga de arena: ").size(), 1u) << lib::read_file(jogo).value_or("");
    const std::string chegada = linhas_de(jogo, "partida no mundo: ").front();
    EXPECT_TRUE(chegada.starts_with("partida no mundo: 15 bots, na mao ")) << chegada;
    EXPECT_GT(chegada.size(), std::string_view("partida no mundo: 15 bots, na mao ").size());
    EXPECT_TRUE(esperar([&] { return pediu("/lobby/visivel?v=hidden"); })) << "o lobby nao se escondeu";
    // Frames of the live match are drawn.
    ASSERT_TRUE(esperar([&] { return !linhas_de(jogo, "fps ").empty(); })) << lib::read_file(jogo).value_or("");
    EXPECT_TRUE(linhas_de(jogo, "Erro na carga").empty());
    EXPECT_TRUE(linhas_de(jogo, "hibrido: ").empty());
    EXPECT_TRUE(linhas_de(hib, "filho saiu: ").empty());

    // Closing the game window ends the match child; the lobby comes back without a reload.
    const auto filho = teste::filho_de(lancador.p->pid());
    ASSERT_TRUE(filho);
    ASSERT_TRUE(esperar([&] { return teste::pedir_fechar("Tarvix", *filho); }));
    ASSERT_TRUE(esperar([&] { return !linhas_de(hib, "lobby de volta sem recarregar: ").empty(); }))
        << lib::read_file(hib).value_or("");
    EXPECT_EQ(linhas_de(hib, "filho saiu: "), std::vector<std::string>{"filho saiu: 0"});
    EXPECT_TRUE(esperar([&] { return pediu("/lobby/visivel?v=visible"); }));
    EXPECT_FALSE(fs::exists(dados / "partida.json"));

    // More matches from the same lobby, each game window closed as soon as it shows, while
    // the arena is still loading: first with the content cache emptied and every asset
    // answered late, then from the warm cache. The child always ends cleanly.
    fs::remove_all(dados / "cache");
    local.servico->regra({.caminho = "/a/*", .atraso_ms = 100});
    for (std::size_t n = 2; n <= 4; ++n) {
        local.servico->acao_lobby("treino");
        ASSERT_TRUE(esperar([&] { return linhas_de(hib, "partida: ").size() == n; })) << n;
        std::optional<int> outro;
        ASSERT_TRUE(esperar([&] { return (outro = teste::filho_de(lancador.p->pid())).has_value(); })) << n;
        ASSERT_TRUE(esperar([&] { return teste::pedir_fechar("Tarvix", *outro); })) << n;
        ASSERT_TRUE(esperar([&] { return linhas_de(hib, "lobby de volta sem recarregar: ").size() == n; })) << n;
        if (n == 2) {
            EXPECT_TRUE(linhas_de(jogo, "partida no mundo: ").empty()) << "o mundo chegou antes do fechamento";
            local.servico->limpar_regras();
        }
    }
    EXPECT_EQ(linhas_de(hib, "filho saiu: "), std::vector<std::string>(4, "filho saiu: 0"));

    // And the launcher itself closes as usual.
    ASSERT_TRUE(esperar([&] { return teste::pedir_fechar("Tarvix", lancador.p->pid()); }));
    std::optional<plat::FimFilho> fim;
    ASSERT_TRUE(esperar([&] { return (fim = lancador.p->terminou()).has_value(); }));
    EXPECT_FALSE(fim->por_sinal);
    EXPECT_EQ(fim->valor, 0);
}

}  // namespace
