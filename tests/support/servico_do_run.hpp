// The local service as `./run` starts it, for the tests of the game's end-to-end runs:
// scripts/servico with the service program, its defaults and none of this process's KV_
// settings (the three scripted players of every room included), on a free lobby port, kept
// up by a waiting command until the object goes. A run that needs something else of the
// service must ask for it itself, as it must against any service. Header-only.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nucleo/lib.hpp"
#include "plat/processo.hpp"

namespace teste {

// A shell line that drops every KV_ variable of the environment it runs in.
inline constexpr std::string_view kSemKv = R"(for v in $(env | sed -n 's/^\(KV_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$v"; done; )";

class ServicoDoRun {
public:
    ServicoDoRun() {
        plat::Comando c;
        c.programa = "/bin/bash";
        // The waiting command tells its pid (to end it, and the service with it) and the
        // settings the script gave it.
        c.argumentos = {"-c", std::string(kSemKv) + "exec bash '" + TARVIX_FONTE_DIR + "/scripts/servico' '" +
                                  TARVIX_BUILD_DIR + "' 0 sh -c 'echo \"pid=$$\"; env | grep \"^KV_\"; echo fim; exec sleep 900'"};
        c.saida_em_tubo = true;
        auto f = plat::iniciar(c);
        if (!f) {
            ADD_FAILURE() << f.error();
            return;
        }
        filho_.emplace(std::move(*f));
        std::string texto;
        char buf[1024];
        while (texto.find("\nfim\n") == std::string::npos) {
            auto n = filho_->ler(buf);
            if (!n || *n == 0) break;
            texto.append(buf, *n);
        }
        for (std::size_t at = 0; at < texto.size();) {
            const std::size_t fim = std::min(texto.find('\n', at), texto.size());
            const std::string l = texto.substr(at, fim - at);
            at = fim + 1;
            const std::size_t igual = l.find('=');
            if (igual == std::string::npos) continue;
            const std::string nome = l.substr(0, igual), valor = l.substr(igual + 1);
            if (nome == "pid") espera_ = lib::parse_i64(valor).value_or(0);
            else if (nome.starts_with("KV_")) ambiente.emplace_back(nome, valor);
            if (nome == "KV_HOME" && valor.starts_with("http://"))
                lobby = "ws://" + valor.substr(7, valor.find('/', 7) - 7);
        }
        EXPECT_GT(espera_, 0) << texto;
        EXPECT_FALSE(lobby.empty()) << texto;
    }
    ~ServicoDoRun() {
        if (espera_ > 0) ::kill(static_cast<pid_t>(espera_), SIGTERM);
        if (filho_) (void)filho_->esperar();
    }
    ServicoDoRun(const ServicoDoRun&) = delete;
    ServicoDoRun& operator=(const ServicoDoRun&) = delete;

    // The settings a client needs to reach it (KV_DESTINO, KV_CA, KV_CHAVE_LISTA, KV_HOME).
    std::vector<std::pair<std::string, std::string>> ambiente;
    // Its game server on loopback, "ws://127.0.0.1:<port>" (the lobby is "/ws").
    std::string lobby;

    // A shell line for the game in `pasta`: none of the caller's KV_ settings, the service's
    // and `extra` instead, killed after `limite` seconds.
    std::string linha(const std::string& pasta, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& extra = {}, int limite = 150) const {
        std::string l = "cd '" + pasta + "' && " + std::string(kSemKv) + "exec env";
        for (const auto& lista : {ambiente, extra})
            for (const auto& [k, v] : lista) l += " '" + k + "=" + v + "'";
        l += " timeout -s KILL " + std::to_string(limite) + " '" + TARVIX_EXE + "'";
        for (const auto& a : args) l += " '" + a + "'";
        return l;
    }

private:
    std::optional<plat::Filho> filho_;
    std::int64_t espera_ = 0;
};

}  // namespace teste
