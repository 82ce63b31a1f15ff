// An online match App drawn into a small GL context (Xvfb, Mesa): the log goes to the test
// service's cache, and the match's world is handed over before the first frame, so a test
// starts from a player standing on the arena.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "gl_teste.hpp"
#include "modos/modes.hpp"
#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"
#include "servico_teste.hpp"

namespace teste {

class PartidaGl : public ::testing::Test {
protected:
    static constexpr std::uint32_t kLargura = 64, kAltura = 48;

    explicit PartidaGl(std::string_view nome) : servico(nome) {}
    void SetUp() override {
        std::filesystem::create_directories(servico.cache);
        lib::open_log_file(servico.cache / "jogo.log");
        auto c = ContextoGl::criar(plat::TipoContexto::Gl21, kLargura, kAltura);
        ASSERT_TRUE(c) << c.error();
        gl = std::move(*c);
    }
    void quadro(app::App& a, float dt = 1.0f / 60) { a.frame(*gl->r, kLargura, kAltura, dt); }
    // The match on the arena starts with `membros`; its world loads here, and the first
    // frame, its loading screen, leaves it waiting; it arrives in the second, both drawn with
    // no time passing.
    void chegar(app::App& a, std::vector<std::string> membros) {
        a.start_match("arena", std::nullopt, std::move(membros));
        auto got = a.match->world_loader->recv();
        EXPECT_TRUE(got);
        lib::Canal<app::WorldLoad> canal;
        canal.sender().send(std::move(*got));
        a.match->world_loader = std::move(canal);
        a.frame(*gl->r, kLargura, kAltura, 0);
        EXPECT_FALSE(a.match->world);
        a.frame(*gl->r, kLargura, kAltura, 0);
    }

    // An online App (own id "p1") whose session sends into `saidas`, with the modes' handlers,
    // in a room of `modo` on the arena: the "game" message `jogo` routed, then the match with
    // `membros` arrived as `chegar` does.
    std::unique_ptr<app::App> online_na_arena(std::string_view modo, const std::string& jogo,
                                              std::vector<std::string> membros) {
        auto a = std::make_unique<app::App>(app::App::create(servico.cache / "app", 256, 0, "arena"));
        a->mode = app::AppMode::Online;
        a->session.emplace();
        a->session->conn.out = saidas.sender();
        modes::install_hooks(*a->session);
        a->session->state = online::ClientState::Loading;
        a->session->room = lib::Json{{"id", 1}, {"mode", modo}, {"map", "arena"}};
        a->session->route_message(*lib::parse_json(jogo));
        chegar(*a, std::move(membros));
        return a;
    }

    ServicoTeste servico;
    std::unique_ptr<ContextoGl> gl;
    Ambiente amb;
    lib::Canal<net::NetCommand> saidas;
};

// The real local service (no round freeze) that the game's clients are pointed at, a clean
// environment for their logins, the log in a folder of the test's own and a small GL context.
class ServidorLocalGl : public ::testing::Test {
protected:
    static constexpr std::uint32_t kLargura = 64, kAltura = 48;

    explicit ServidorLocalGl(std::string_view nome) : pasta(nome) {}
    void SetUp() override {
        servico::Opcoes op;
        op.jogo.congelamento = std::chrono::milliseconds(0);
        auto s = servico::Servico::iniciar(op);
        ASSERT_TRUE(s) << s.error();
        srv = std::move(*s);
        srv->apontar_cliente();
        for (const char* k : {"KV_SERVER", "KV_LOGIN", "KV_PW", "KV_REG", "KV_MODE", "KV_TESTE_WS", "KV_PREDICT"})
            amb.set(k, std::nullopt);
        lib::open_log_file(pasta.p / "jogo.log");
        auto c = ContextoGl::criar(plat::TipoContexto::Gl21, kLargura, kAltura);
        ASSERT_TRUE(c) << c.error();
        gl = std::move(*c);
    }

    std::unique_ptr<servico::Servico> srv;
    Ambiente amb;
    Pasta pasta;
    std::unique_ptr<ContextoGl> gl;
};

}  // namespace teste
