/*
 * Turns the command line into a process run. The entry point collects the arguments as UTF-8
 * strings, and choose() reduces them to an Escolha without starting anything. With no arguments
 * control goes to hibrido::run(); otherwise the cache folder is settled and either run_option() or
 * run_game() supplies the exit status, which for both is currently a notice and 2.
 */
#include "main.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fmt/format.h>

#include "config.hpp"
#include "dominios.hpp"
#include "hibrido.hpp"
#include "lib.hpp"

namespace main {
namespace {

std::optional<std::string> path_text(std::filesystem::path (*get)(std::error_code&)) {
    std::error_code ec;
    auto p = get(ec);
    // The error_code overloads report failure through ec rather than by throwing, so an unreadable
    // path becomes an empty optional and the caller can still log.
    if (ec) return std::nullopt;
    return lib::utf8_lossy(p.native());
}

std::filesystem::path exe_path(std::error_code& ec) { return std::filesystem::read_symlink("/proc/self/exe", ec); }
std::filesystem::path cwd_path(std::error_code& ec) { return std::filesystem::current_path(ec); }

// Runs whose code has not landed yet end with a one-line notice and status 2.
int not_yet(std::string_view what) {
    std::fputs(fmt::format("tarvix: {} ainda nao existe nesta versao\n", what).c_str(), stderr);
    return 2;
}

int run_option(const Escolha& e, const std::filesystem::path& /*cache*/) {
    return not_yet(fmt::format("a opcao {}", e.opcao));
}

int run_game(lib::RunConfig /*cfg*/) { return not_yet("o jogo nativo"); }

}  // namespace

Escolha choose(std::vector<std::string> args, std::string_view default_map) {
    Escolha e;
    // Tested before the hand-off pair is removed: "--partida x" alone leaves only the program path
    // in the list, yet still selects Forma::Jogo with the default map.
    if (args.size() <= 1) {
        e.forma = Forma::Lancador;
        e.args = std::move(args);
        return e;
    }
    // The pair must go before the positional reads below. For {tarvix, --partida, p, m} the list
    // becomes {tarvix, m}, so m is the map code. A trailing "--partida" without a value is dropped
    // and leaves handoff empty.
    auto it = std::find(args.begin() + 1, args.end(), "--partida");
    if (it != args.end()) {
        if (it + 1 != args.end()) {
            e.handoff = *(it + 1);
            args.erase(it, it + 2);
        } else {
            args.erase(it);
        }
    }
    e.args = std::move(args);
    if (e.args.size() > 1) {
        const std::string& first = e.args[1];
        if (std::find(kOptions.begin(), kOptions.end(), first) != kOptions.end()) {
            e.forma = Forma::Opcao;
            e.opcao = first;
            return e;
        }
    }
    e.forma = Forma::Jogo;
    e.map_code = e.args.size() > 1 ? e.args[1] : std::string(default_map);
    // Text that does not parse gives the same value as a missing argument, so a bad number is not
    // reported.
    if (e.args.size() > 2) e.max_texture = lib::parse_u32(e.args[2]).value_or(512);
    if (e.args.size() > 3) e.bots = lib::parse_u64(e.args[3]).value_or(15);
    return e;
}

std::filesystem::path cache_dir(const std::optional<std::string>& kv_cache,
                                const std::optional<std::filesystem::path>& data_dir) {
    if (kv_cache) return *kv_cache;
    if (data_dir) return *data_dir / "cache";
    return "cache";
}

int main(int argc, char** argv) {
    // A closed standard error or a dropped socket must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (!lib::is_utf8(a)) lib::fatal(fmt::format("argumento {} nao e texto Unicode valido", i));
        args.push_back(std::move(a));
    }

    Escolha e = choose(std::move(args), config::mapa_padrao);
    if (e.forma == Forma::Lancador) hibrido::run();

    const auto kv_cache = lib::env::get("KV_CACHE");
    std::optional<std::filesystem::path> data;
    if (e.handoff) {
        // The data folder is looked up only for a hand-off, so without one cache_dir() can return
        // just KV_CACHE or the relative "cache".
        data = hibrido::data_dir();
        lib::open_log_file(*data / "jogo.log");
        dominios::load(*data);
        lib::log(fmt::format("partida {} (exe {}, cwd {})", *e.handoff, lib::debug_opt(path_text(&exe_path)),
                             lib::debug_opt(path_text(&cwd_path))));
    }
    const auto cache = cache_dir(kv_cache, data);

    if (e.forma == Forma::Opcao) return run_option(e, cache);

    lib::RunConfig cfg;
    cfg.cache_dir = cache;
    cfg.map_code = e.map_code;
    if (e.handoff) cfg.handoff = std::filesystem::path(*e.handoff);
    cfg.bots = e.bots;
    cfg.max_texture = e.max_texture;
    return run_game(std::move(cfg));
}

}  // namespace main

int tarvix_main(int argc, char** argv) { return main::main(argc, argv); }
