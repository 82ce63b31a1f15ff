// The launcher as a program under test: started with no argument (its data, cache and
// configuration folders inside a test folder), its log lines, its match child found in
// /proc, and waits on it. Header-only: TARVIX_EXE comes from the test program.
#pragma once
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "nucleo/lib.hpp"
#include "plat/processo.hpp"

namespace teste {

// Waits (real time, bounded) until `pronto` holds; WebKit's start on a loaded machine is slow.
template <class F>
bool esperar(F pronto, std::chrono::seconds limite = std::chrono::seconds(90)) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fim) {
        if (pronto()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pronto();
}

// Whether the child `pid` of this process has ended, leaving it to be reaped.
inline bool terminou(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Waits until `pronto` holds, or until the child `pid` of this process has ended (then
// `pronto` says): no time limit of its own, since a loaded machine may take minutes to start
// WebKit, the page or a match; a launcher that hangs ends with the test at its timeout.
template <class F>
bool esperar_enquanto_vivo(int pid, F pronto) {
    while (!pronto()) {
        if (terminou(pid)) return pronto();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The lines of a log file that start with `prefixo`, in order.
inline std::vector<std::string> linhas_de(const std::filesystem::path& arquivo, std::string_view prefixo) {
    std::vector<std::string> out;
    std::ifstream f(arquivo);
    for (std::string l; std::getline(f, l);)
        if (l.starts_with(prefixo)) out.push_back(l);
    return out;
}

// The child process named `nome` of `pid` (a launcher's match child, not its web view's
// processes), found in /proc.
inline std::optional<int> filho_de(int pid, std::string_view nome = "tarvix") {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        auto stat = lib::read_file(e.path() / "stat", 4096);
        if (!stat) continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so read after the last ")".
        const auto abre = stat->find('('), fecha = stat->rfind(')');
        if (abre == std::string::npos || fecha == std::string::npos || fecha < abre) continue;
        if (std::string_view(*stat).substr(abre + 1, fecha - abre - 1) != nome) continue;
        std::istringstream in(stat->substr(fecha + 1));
        std::string estado;
        int ppid = 0;
        if (in >> estado >> ppid && ppid == pid) return std::stoi(e.path().filename().string());
    }
    return std::nullopt;
}

// The launcher program with `env` added: its per-user folders under `pasta` ("dados",
// "cache", "config"), no accessibility bus, UTC.
inline std::expected<plat::Filho, std::string> iniciar_lancador(const std::filesystem::path& pasta,
                                                              std::vector<std::pair<std::string, std::string>> env) {
    plat::Comando c;
    c.programa = TARVIX_EXE;
    env.insert(env.end(), {{"LOCALAPPDATA", (pasta / "dados").string()},
                           {"XDG_CACHE_HOME", (pasta / "cache").string()},
                           {"XDG_CONFIG_HOME", (pasta / "config").string()},
                           {"NO_AT_BRIDGE", "1"},
                           {"TZ", "UTC"}});
    c.ambiente = std::move(env);
    return plat::iniciar(c);
}

// The launcher's data folder ("Tarvix") for a launcher started in `pasta`.
inline std::filesystem::path dados_lancador(const std::filesystem::path& pasta) { return pasta / "dados" / "Tarvix"; }

}  // namespace teste
