// Replays what the fuzz targets have kept, with the normal build's compiler and libraries:
//   reproduz_fuzz <alvo> <pasta ou arquivo>...
// runs the target once over every file of each folder (not its subfolders) or over the file,
// in name order, and prints "fuzz: <alvo> ok (N entradas)". A crash ends the process like any
// failing test; the input's name is the last line printed before it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "reproduz.hpp"

namespace {

namespace fs = std::filesystem;

// Nothing the fuzzers keep comes near this; a larger file is a mistake, not an input.
constexpr std::uintmax_t kMaiorEntrada = 64u << 20;

std::vector<fs::path> entradas(const fs::path& caminho) {
    std::error_code ec;
    if (!fs::is_directory(caminho, ec)) return {caminho};
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(caminho, ec))
        if (e.is_regular_file(ec)) out.push_back(e.path());
    std::ranges::sort(out);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "uso: reproduz_fuzz <alvo> <pasta ou arquivo>...\n");
        return 2;
    }
    const std::string_view nome = argv[1];
    const auto alvo = std::ranges::find(fuzz::kAlvos, nome, &fuzz::Alvo::nome);
    if (alvo == fuzz::kAlvos.end()) {
        std::fprintf(stderr, "reproduz_fuzz: alvo desconhecido: %s\n", argv[1]);
        return 2;
    }
    std::size_t n = 0;
    for (int i = 2; i < argc; ++i) {
        for (const fs::path& p : entradas(argv[i])) {
            std::error_code ec;
            const std::uintmax_t tamanho = fs::file_size(p, ec);
            if (ec || tamanho > kMaiorEntrada) {
                std::fprintf(stderr, "reproduz_fuzz: entrada ilegivel ou grande demais: %s\n", p.c_str());
                return 1;
            }
            std::ifstream f(p, std::ios::binary);
            const std::vector<std::uint8_t> dados{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
            std::printf("entrada: %s\n", p.c_str());
            std::fflush(stdout);
            alvo->rodar(dados.data(), dados.size());
            ++n;
        }
    }
    std::printf("fuzz: %s ok (%zu entradas)\n", argv[1], n);
    return 0;
}
