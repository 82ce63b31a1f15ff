// A stand-in match child for the launcher's tests. It checks its command line (exactly
// "--partida" and an absolute path to "partida.json", or to a second launcher's numbered
// "partida-2.json"), records what it was given in the file
// named by FILHO_REGISTRO (its arguments, KV_JANELA, whether SIGPIPE is ignored, the hand-off
// file's text), prints the marker line (once the file named by FILHO_MOSTRA exists, when that
// is set: a game slow to show its window), waits until the file named by FILHO_ESPERA exists
// (at most two minutes each) and exits with FILHO_SAIDA (97 when its command line was wrong).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    nlohmann::ordered_json r;
    r["argv"] = nlohmann::ordered_json::array();
    for (int i = 0; i < argc; ++i) r["argv"].push_back(argv[i]);
    // "partida.json", or the numbered file of a second launcher of the same folder.
    const auto nome_ok = [](const std::string& n) {
        if (n == "partida.json") return true;
        if (n.rfind("partida-", 0) != 0 || n.size() <= 13 || n.substr(n.size() - 5) != ".json") return false;
        const std::string meio = n.substr(8, n.size() - 13);
        return meio.find_first_not_of("0123456789") == std::string::npos;
    };
    const bool args_ok = argc == 3 && std::string(argv[1]) == "--partida" && fs::path(argv[2]).is_absolute() &&
                         nome_ok(fs::path(argv[2]).filename().string());
    r["args_ok"] = args_ok;
    const char* janela = std::getenv("KV_JANELA");
    r["kv_janela"] = janela ? nlohmann::ordered_json(janela) : nlohmann::ordered_json(nullptr);
    struct sigaction sa {};
    sigaction(SIGPIPE, nullptr, &sa);
    r["sigpipe_ignorado"] = sa.sa_handler == SIG_IGN;
    r["partida"] = nullptr;
    if (argc == 3) {
        std::ifstream f(argv[2], std::ios::binary);
        if (f) r["partida"] = std::string(std::istreambuf_iterator<char>(f), {});
        std::error_code ec;
        r["modo"] = static_cast<unsigned>(fs::status(argv[2], ec).permissions() & fs::perms::mask);
    }
    if (const char* reg = std::getenv("FILHO_REGISTRO")) {
        const std::string tmp = std::string(reg) + ".tmp" + std::to_string(::getpid());
        {
            std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
            o << r.dump();
        }
        fs::rename(tmp, reg);
    }
    // Waits (at most two minutes) until the file named by the variable exists.
    const auto esperar_arquivo = [](const char* variavel) {
        const char* arquivo = std::getenv(variavel);
        if (!arquivo) return;
        const auto fim = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!fs::exists(arquivo) && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    std::fputs("iniciando\n", stdout);
    std::fflush(stdout);
    esperar_arquivo("FILHO_MOSTRA");
    std::fputs("  KV_VISIVEL \r\n", stdout);
    std::fflush(stdout);
    esperar_arquivo("FILHO_ESPERA");
    if (!args_ok) return 97;
    const char* saida = std::getenv("FILHO_SAIDA");
    return saida ? std::atoi(saida) : 0;
}
