/*
 * Reads the command line and carries the process through to its end. The arguments are checked as
 * text, sorted by choose into a launcher, option or game request, and then handed to the matching
 * run. A hand-off, when named, is dealt with before the rest, because it supplies the data folder
 * that the log file, the domain list and the cache folder depend on. Option runs give back an exit
 * status, except the photo, which shares the game's path and like it ends the process without
 * returning.
 */
#include "inicio/main.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include "audio/audio.hpp"
#include "inicio/laco.hpp"
#include "lancador/hibrido.hpp"
#include "nucleo/config.hpp"
#include "nucleo/lib.hpp"
#include "plat/janela.hpp"
#include "rede/content.hpp"
#include "rede/dominios.hpp"

namespace main {
namespace {

// Takes the lookup as a function so that both getters below share one failure rule: an error code
// becomes an empty optional, never an exception, since the result is only meant for a log line.
std::optional<std::string> path_text(std::filesystem::path (*get)(std::error_code&)) {
    std::error_code ec;
    auto p = get(ec);
    if (ec) return std::nullopt;
    return lib::utf8_lossy(p.native());
}

// Linux keeps this link pointing at the running binary, so the path does not depend on how the
// program was called or on the working folder.
std::filesystem::path exe_path(std::error_code& ec) { return std::filesystem::read_symlink("/proc/self/exe", ec); }
std::filesystem::path cwd_path(std::error_code& ec) { return std::filesystem::current_path(ec); }

// KV_TEMPOS: a "tempos: <mark> <ns>" line on the steady clock, which the start bench
// (bench/start_bench.cpp) shares with this process.
void mark_time(std::string_view mark) {
    if (!lib::env::is_set("KV_TEMPOS")) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(lib::relogio()->agora().time_since_epoch());
    lib::log(fmt::format("tempos: {} {}", mark, ns.count()));
}

// "--sons": six game sounds through the "sound" endpoint, each with its size, its magic and
// its decoded length.
int run_sons() {
    static constexpr std::string_view kSons[] = {
        "sound/weapon/assaultrifle/m4a1/wm_m4a1_fire.wav",     "sound/weapon/assaultrifle/m4a1/wm_m4a1_reload.wav",
        "sound/weapon/common/hit/wm_hit_human_1.wav",          "sound/character/action/ch_head_hit_1.wav",
        "sound/character/footstep/move/ch_concrete_right_1.wav", "sound/voice/man/death/mv_hit_death.wav"};
    // Its own cache folder in the working folder, whatever KV_CACHE says.
    auto client = content::ContentClient::new_client("cache");
    for (auto path : kSons) {
        auto bytes = client.get_asset("sound", {{"path", std::string(path)}});
        // A sound that fails to arrive is reported and skipped, so the remaining ones are still
        // tested; the exit status stays 0.
        if (!bytes) {
            std::puts(fmt::format("{}: {}", path, bytes.error()).c_str());
            continue;
        }
        // The min keeps the view inside an answer shorter than four bytes.
        const std::string_view inicio(reinterpret_cast<const char*>(bytes->data()), std::min<std::size_t>(4, bytes->size()));
        auto amostras = audio::decode_sound(*bytes);
        // The length is the sample count divided by audio::TAXA, so twice TAXA samples print as
        // "2.00 s".
        const std::string resultado =
            amostras ? fmt::format("{:.2f} s", static_cast<double>(amostras->size()) / audio::TAXA) : "NAO DECODIFICOU";
        std::puts(fmt::format("{}: {} bytes ({}) -> {}", path, bytes->size(), lib::utf8_lossy(inicio), resultado).c_str());
    }
    // The output may still sit in the buffer until here, so this flush is where a closed or full
    // output shows up.
    if (std::fflush(stdout) != 0) lib::fatal("--sons: nao foi possivel escrever na saida padrao");
    return 0;
}

// The process ends as soon as the loop is done: a match loader or a dictionary thread may
// still be fetching (the window closed during a load), and must not meet the program's
// statics being destroyed.
[[noreturn]] void run_game(laco::RunConfig cfg) {
    auto loop = plat::Laco::criar();
    if (!loop) lib::fatal(fmt::format("laco de eventos: {}", loop.error()));
    mark_time("video");
    const int status = laco::run(std::move(*loop), std::move(cfg));
    // _Exit runs no static destructors and flushes no streams, so the pending output has to be
    // flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(status);
}

int run_option(const Escolha& e, const std::filesystem::path& cache) {
    // The runs receive the arguments with the program path at 0 and the option at 1, so their own
    // parameters start at index 2.
    if (e.opcao == "--e2e") return run_e2e(e.args);
    if (e.opcao == "--e2e-bomba") return run_e2e_bomba(e.args);
    if (e.opcao == "--e2e-zumbi") return run_e2e_zumbi(e.args);
    if (e.opcao == "--e2e-modos") return run_e2e_modos(e.args);
    if (e.opcao == "--jogador-b") return run_jogador_b(e.args);
    if (e.opcao == "--e2e-dino") return run_e2e_dino(e.args);
    if (e.opcao == "--e2e-royale") return run_e2e_royale(e.args);
    if (e.opcao == "--e2e-roteiros") return run_e2e_roteiros(e.args);
    if (e.opcao == "--gera-partida") return run_gera_partida(e.args);
    if (e.opcao == "--e2e-hibrido") return run_e2e_hibrido(e.args);
    if (e.opcao == "--sons") return run_sons();
    // The only branch that uses `cache`, and so the only one here that follows KV_CACHE or the
    // hand-off's folder through it. run_game does not return, hence no status.
    if (e.opcao == "--foto") run_game(photo_config(e, cache, lib::env::get("KV_BOTS"), config::mapa_padrao));
    if (e.opcao == "--rede") return run_rede(stdout);
    if (e.opcao == "--armas") return run_armas(e.args, stdout);
    // Both load through their own cache folder in the working folder, whatever KV_CACHE says.
    if (e.opcao == "--teste") {
        auto client = content::ContentClient::new_client("cache");
        return run_teste(client, e.args.size() > 2 ? e.args[2] : std::string(config::mapa_padrao), stdout);
    }
    if (e.opcao == "--elenco-dino") {
        auto client = content::ContentClient::new_client("cache");
        return run_elenco_dino(client, stdout);
    }
    if (e.opcao == "--manifest") return run_manifest(stdout);
    if (e.opcao == "--elenco") {
        auto client = content::ContentClient::new_client("cache");
        // The presence of KV_ZUMBI selects the zombie cast; its value is not looked at.
        return run_elenco(client, lib::env::get("KV_ZUMBI").has_value(), stdout);
    }
    // Every entry of the option table has its run above; a new entry without one ends here.
    std::fputs(fmt::format("tarvix: a opcao {} nao tem execucao\n", e.opcao).c_str(), stderr);
    return 2;
}

}  // namespace

Escolha choose(std::vector<std::string> args, std::string_view default_map) {
    Escolha e;
    if (args.size() <= 1) {
        e.forma = Forma::Lancador;
        e.args = std::move(args);
        return e;
    }
    // The pair is cut out wherever it stands, so the positions read below do not shift: "tarvix
    // mapa --partida f.json 256" is read as "tarvix mapa 256", a texture size of 256. A last
    // "--partida" with nothing after it is dropped and gives no hand-off. With only the pair
    // given, the shape is the game on the default map, because the launcher test above has already
    // passed.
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
        // Only an exact name counts as an option; any other first argument, even one starting with
        // "--", is taken as a map code.
        if (std::find(kOptions.begin(), kOptions.end(), first) != kOptions.end()) {
            e.forma = Forma::Opcao;
            e.opcao = first;
            return e;
        }
    }
    e.forma = Forma::Jogo;
    e.map_code = e.args.size() > 1 ? e.args[1] : std::string(default_map);
    // Text that is no number falls back to the same values the struct starts with, 512 here and 15
    // bots below.
    if (e.args.size() > 2) e.max_texture = lib::parse_u32(e.args[2]).value_or(512);
    if (e.args.size() > 3) e.bots = lib::parse_u64(e.args[3]).value_or(15);
    return e;
}

laco::RunConfig photo_config(const Escolha& e, std::filesystem::path cache, const std::optional<std::string>& kv_bots,
                            std::string_view default_map) {
    constexpr std::uint64_t kPhotoBots = 8;
    laco::RunConfig cfg;
    cfg.cache_dir = std::move(cache);
    // Each position is one later than in the game shape, because args[1] holds "--foto".
    cfg.map_code = e.args.size() > 2 ? e.args[2] : std::string(default_map);
    if (e.handoff) cfg.handoff = std::filesystem::path(*e.handoff);
    cfg.photo = e.args.size() > 3 ? e.args[3] : std::string("foto.png");
    cfg.bots = kv_bots ? lib::parse_u64(*kv_bots).value_or(kPhotoBots) : kPhotoBots;
    cfg.max_texture = 512;
    return cfg;
}

std::filesystem::path cache_dir(const std::optional<std::string>& kv_cache,
                                const std::optional<std::filesystem::path>& data_dir) {
    if (kv_cache) return *kv_cache;
    if (data_dir) return *data_dir / "cache";
    return "cache";
}

int main(int argc, char** argv) {
    mark_time("main");
    // A closed standard error or a dropped socket must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        // A null entry becomes an empty string, since building a std::string from a null pointer
        // is undefined.
        std::string a = argv[i] ? argv[i] : "";
        // A usage error, not a fault of the program: a message and the usual status for it.
        if (!lib::is_utf8(a)) {
            lib::log(fmt::format("argumento {} nao e texto Unicode valido (UTF-8): nada foi executado", i));
            return 2;
        }
        args.push_back(std::move(a));
    }

    Escolha e = choose(std::move(args), config::mapa_padrao);
    if (e.forma == Forma::Lancador) hibrido::run();

    const auto kv_cache = lib::env::get("KV_CACHE");
    std::optional<std::filesystem::path> data;
    // This comes before the option check, so an option run started with "--partida" also gets the
    // log file and the domains. The log is opened first, so that what follows can be written to
    // it. Without a hand-off `data` stays empty and the cache falls back to a relative folder.
    if (e.handoff) {
        data = hibrido::data_dir();
        lib::open_log_file(*data / "jogo.log");
        dominios::load(*data);
        lib::log(fmt::format("partida {} (exe {}, cwd {})", *e.handoff, lib::debug_opt(path_text(&exe_path)),
                             lib::debug_opt(path_text(&cwd_path))));
    }
    const auto cache = cache_dir(kv_cache, data);

    if (e.forma == Forma::Opcao) return run_option(e, cache);

    laco::RunConfig cfg;
    cfg.cache_dir = cache;
    cfg.map_code = e.map_code;
    if (e.handoff) cfg.handoff = std::filesystem::path(*e.handoff);
    cfg.data_dir = data;
    cfg.bots = e.bots;
    cfg.max_texture = e.max_texture;
    // Does not return, so no status follows it.
    run_game(std::move(cfg));
}

}  // namespace main

int tarvix_main(int argc, char** argv) { return main::main(argc, argv); }
