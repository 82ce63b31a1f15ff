// The game's start: from exec to "KV_VISIVEL" on standard output, warm (two starts first
// fill the content cache and Mesa's shader cache), against the in-process local service,
// beside an empty program linked like the game (`start_vazio`). Each is the median of 10
// starts. The split comes from the game's own log lines with KV_TEMPOS set: "tempos: main"
// (dynamic loading and static set-up), "tempos: video" (the video layer), "GL:" (the App,
// the hidden window and the GL context), "GPU:" (the renderer's shaders), "KV_VISIVEL"
// (the first frame, the window shown). Needs a display: xvfb-run -a build/start_bench
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nucleo/lib.hpp"
#include "servico.hpp"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

double ms(Relogio::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The service, the cache and the shader cache of this bench, removed when it ends.
struct Ambiente {
    std::unique_ptr<servico::Servico> srv;
    fs::path pasta;
    std::string erro;

    Ambiente() {
        std::string modelo = (fs::temp_directory_path() / "tarvix_start_XXXXXX").string();
        if (!::mkdtemp(modelo.data())) {
            erro = "sem pasta temporaria";
            return;
        }
        pasta = modelo;
        auto s = servico::Servico::iniciar();
        if (!s) {
            erro = s.error();
            return;
        }
        srv = std::move(*s);
        srv->apontar_cliente();
    }
    ~Ambiente() {
        srv.reset();
        std::error_code ec;
        if (!pasta.empty()) fs::remove_all(pasta, ec);
    }

    // The process's environment with the service's switches, and what a desktop has: a
    // session bus (none here, so SDL is told not to start one) and a sound device.
    std::vector<std::string> ambiente_filho() const {
        std::vector<std::string> env;
        for (auto& kv : lib::env::snapshot())
            if (!kv.starts_with("KV_") || kv.starts_with("KV_DESTINO=") || kv.starts_with("KV_CA=") ||
                kv.starts_with("KV_CHAVE_LISTA="))
                env.push_back(kv);
        env.push_back("KV_CACHE=" + (pasta / "cache").string());
        env.push_back("KV_TEMPOS=1");
        env.push_back("MESA_SHADER_CACHE_DIR=" + (pasta / "mesa").string());
        if (!lib::env::is_set("DBUS_SESSION_BUS_ADDRESS")) env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
        if (!lib::env::is_set("SDL_AUDIODRIVER")) env.push_back("SDL_AUDIODRIVER=dummy");
        return env;
    }
};

Ambiente& ambiente() {
    static Ambiente a;
    return a;
}

// One start of `programa`: the arrival time of each line it writes (standard output and
// error together) until `ate` arrives or it ends; then it is stopped.
struct Partida {
    Relogio::time_point exec;
    std::vector<std::pair<std::string, Relogio::time_point>> linhas;
    std::optional<Relogio::time_point> fim;   // when the awaited line came, or the program ended
};

Partida partir(const std::string& programa, std::vector<std::string> args, std::string_view ate) {
    Partida p;
    int tubo[2];
    if (::pipe(tubo) != 0) return p;
    args.insert(args.begin(), programa);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env = ambiente().ambiente_filho();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
    posix_spawn_file_actions_adddup2(&acoes, tubo[1], 2);
    posix_spawn_file_actions_addclose(&acoes, tubo[0]);
    pid_t pid = -1;
    p.exec = Relogio::now();
    const int r = ::posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    ::close(tubo[1]);
    if (r != 0) {
        ::close(tubo[0]);
        return p;
    }
    std::string resto;
    std::array<char, 4096> buf;
    for (;;) {
        const ssize_t n = ::read(tubo[0], buf.data(), buf.size());
        const auto agora = Relogio::now();
        if (n <= 0) {
            if (ate.empty()) p.fim = agora;
            break;
        }
        resto.append(buf.data(), static_cast<std::size_t>(n));
        bool achou = false;
        for (auto nl = resto.find('\n'); nl != std::string::npos; nl = resto.find('\n')) {
            p.linhas.emplace_back(resto.substr(0, nl), agora);
            achou = achou || (!ate.empty() && p.linhas.back().first == ate);
            resto.erase(0, nl + 1);
        }
        if (achou) {
            p.fim = agora;
            break;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(tubo[0]);
    return p;
}

// When the first line starting with `prefixo` arrived.
std::optional<Relogio::time_point> chegada(const Partida& p, std::string_view prefixo) {
    for (const auto& [l, t] : p.linhas)
        if (l.starts_with(prefixo)) return t;
    return std::nullopt;
}

// The time a "tempos: <nome> <ns>" line carries (the steady clock, shared by both processes).
std::optional<Relogio::time_point> marca(const Partida& p, std::string_view nome) {
    const std::string prefixo = fmt::format("tempos: {} ", nome);
    for (const auto& [l, t] : p.linhas)
        if (l.starts_with(prefixo))
            if (auto ns = lib::parse_u64(std::string_view(l).substr(prefixo.size())))
                return Relogio::time_point(std::chrono::nanoseconds(*ns));
    return std::nullopt;
}

bool pronto(benchmark::State& st) {
    if (!lib::env::is_set("DISPLAY")) {
        st.SkipWithError("sem tela: rode com xvfb-run -a");
        return false;
    }
    if (!ambiente().erro.empty()) {
        st.SkipWithError(ambiente().erro.c_str());
        return false;
    }
    return true;
}

}  // namespace

static void BM_PartidaDoJogo(benchmark::State& st) {
    if (!pronto(st)) return;
    static const bool aquecido = [] {
        for (int i = 0; i < 2; ++i) (void)partir(TARVIX_EXE, {"arena"}, "KV_VISIVEL");
        return true;
    }();
    (void)aquecido;
    for (auto _ : st) {
        const Partida p = partir(TARVIX_EXE, {"arena"}, "KV_VISIVEL");
        const auto main = marca(p, "main"), video = marca(p, "video");
        const auto gl = chegada(p, "GL: "), gpu = chegada(p, "GPU: ");
        if (!p.fim || !main || !video || !gl || !gpu) {
            st.SkipWithError("o jogo nao chegou a KV_VISIVEL com as suas linhas de tempo");
            return;
        }
        st.SetIterationTime(std::chrono::duration<double>(*p.fim - p.exec).count());
        st.counters["ate_main_ms"] = ms(*main - p.exec);
        st.counters["video_ms"] = ms(*video - *main);
        st.counters["app_janela_gl_ms"] = ms(*gl - *video);
        st.counters["shaders_ms"] = ms(*gpu - *gl);
        st.counters["primeiro_quadro_ms"] = ms(*p.fim - *gpu);
    }
}
BENCHMARK(BM_PartidaDoJogo)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_ProgramaVazio(benchmark::State& st) {
    if (!pronto(st)) return;
    static const bool aquecido = [] {
        for (int i = 0; i < 2; ++i) (void)partir(START_VAZIO, {}, "");
        return true;
    }();
    (void)aquecido;
    for (auto _ : st) {
        const Partida p = partir(START_VAZIO, {}, "");
        if (!p.fim) {
            st.SkipWithError("o programa vazio nao partiu");
            return;
        }
        st.SetIterationTime(std::chrono::duration<double>(*p.fim - p.exec).count());
    }
}
BENCHMARK(BM_ProgramaVazio)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
