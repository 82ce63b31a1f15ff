// Replays what the fuzz targets have kept, under the sanitizers the build compiled it with:
//   reproduz_fuzz [--segundos=N] <alvo> <pasta ou arquivo>...
// runs the target once over every file of each folder (not its subfolders) or over the file,
// in name order, and prints "fuzz: <alvo> ok (N entradas)". Status 1 for a folder or file
// that does not exist, a folder without a file, an input still running after N seconds (60,
// as the fuzzers' own timeout); a sanitizer's finding, an allocation or a process beyond
// 2,560 MB (the fuzzers' memory limit) or a crash ends the process as any failing test. The
// input's name is the last line printed before it.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "reproduz.hpp"

// The fuzzers' memory limit, for one allocation and for the whole process: a kept input that
// asks for more has found a resource fault. (Options given in the environment still win.)
extern "C" const char* __asan_default_options() {
    return "hard_rss_limit_mb=2560:max_allocation_size_mb=2560:allocator_may_return_null=0";
}
extern "C" const char* __tsan_default_options() { return "hard_rss_limit_mb=2560:max_allocation_size_mb=2560"; }

namespace {

namespace fs = std::filesystem;

// Nothing the fuzzers keep comes near this; a larger file is a mistake, not an input.
constexpr std::uintmax_t kMaiorEntrada = 64u << 20;
constexpr unsigned kSegundosPadrao = 60;

// Targets of the replay program itself, which show that its limits hold: one that never
// returns, and one that allocates as many MB as its input says.
int espera_sem_fim(const std::uint8_t*, std::size_t) {
    for (;;) ::pause();
}
int aloca_megas(const std::uint8_t* dados, std::size_t n) {
    std::size_t megas = 0;
    std::from_chars(reinterpret_cast<const char*>(dados), reinterpret_cast<const char*>(dados) + n, megas);
    const auto bloco = std::make_unique<volatile std::uint8_t[]>(megas << 20);
    if (megas > 0) bloco[(megas << 20) - 1] = 1;
    return 0;
}
constexpr fuzz::Alvo kProprios[]{{"_espera", &espera_sem_fim}, {"_memoria", &aloca_megas}};

// What the alarm prints, written before each input (a signal handler may only write).
char g_aviso_tempo[4096];
std::size_t g_aviso_tamanho = 0;

void tempo_esgotado(int) {
    [[maybe_unused]] const auto n = ::write(2, g_aviso_tempo, g_aviso_tamanho);
    ::_exit(1);
}

std::vector<fs::path> entradas(const fs::path& caminho) {
    std::error_code ec;
    if (!fs::is_directory(caminho, ec)) return {caminho};
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(caminho, ec))
        if (e.is_regular_file(ec)) out.push_back(e.path());
    std::ranges::sort(out);
    return out;
}

const fuzz::Alvo* achar(std::string_view nome) {
    for (const auto& tabela : {fuzz::kAlvos, std::span<const fuzz::Alvo>(kProprios)})
        if (const auto a = std::ranges::find(tabela, nome, &fuzz::Alvo::nome); a != tabela.end()) return &*a;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned segundos = kSegundosPadrao;
    int i = 1;
    if (i < argc && std::string_view(argv[i]).starts_with("--segundos=")) {
        const std::string_view v = std::string_view(argv[i]).substr(11);
        if (std::from_chars(v.data(), v.data() + v.size(), segundos).ec != std::errc{} || segundos == 0) {
            std::fprintf(stderr, "reproduz_fuzz: limite de tempo inválido: %s\n", argv[i]);
            return 2;
        }
        ++i;
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "uso: reproduz_fuzz [--segundos=N] <alvo> <pasta ou arquivo>...\n");
        return 2;
    }
    const std::string_view nome = argv[i];
    const fuzz::Alvo* alvo = achar(nome);
    if (!alvo) {
        std::fprintf(stderr, "reproduz_fuzz: alvo desconhecido: %s\n", argv[i]);
        return 2;
    }
    ::signal(SIGALRM, tempo_esgotado);
    std::size_t n = 0;
    for (++i; i < argc; ++i) {
        std::error_code ec;
        if (!fs::exists(argv[i], ec)) {
            std::fprintf(stderr, "reproduz_fuzz: não existe: %s\n", argv[i]);
            return 1;
        }
        const std::vector<fs::path> lista = entradas(argv[i]);
        if (lista.empty()) {
            std::fprintf(stderr, "reproduz_fuzz: pasta sem entradas: %s\n", argv[i]);
            return 1;
        }
        for (const fs::path& p : lista) {
            const std::uintmax_t tamanho = fs::file_size(p, ec);
            if (ec || tamanho > kMaiorEntrada) {
                std::fprintf(stderr, "reproduz_fuzz: entrada ilegível ou grande demais: %s\n", p.c_str());
                return 1;
            }
            std::ifstream f(p, std::ios::binary);
            const std::vector<std::uint8_t> dados{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
            std::printf("entrada: %s\n", p.c_str());
            std::fflush(stdout);
            const int escrito = std::snprintf(g_aviso_tempo, sizeof g_aviso_tempo,
                                              "reproduz_fuzz: a entrada passou de %u s: %s\n", segundos, p.c_str());
            g_aviso_tamanho = std::min(sizeof g_aviso_tempo - 1, static_cast<std::size_t>(std::max(escrito, 0)));
            ::alarm(segundos);
            alvo->rodar(dados.data(), dados.size());
            ::alarm(0);
            ++n;
        }
    }
    std::printf("fuzz: %s ok (%zu entradas)\n", alvo->nome.data(), n);
    return 0;
}
