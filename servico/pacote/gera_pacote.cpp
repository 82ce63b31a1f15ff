// Build step: writes the content pack into the folder given as the only argument.
#include <cstdio>
#include <filesystem>

#include "pacote.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("uso: gera_pacote <pasta>\n", stderr);
        return 2;
    }
    // A pack left by an earlier build goes first: the stage writer makes textures for every
    // model it finds in the folder, so leftovers would change the pack.
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    if (std::filesystem::exists(dir / "pacote.txt", ec)) std::filesystem::remove_all(dir, ec);
    if (ec) {
        std::fprintf(stderr, "gera_pacote: nao foi possivel limpar %s\n", dir.c_str());
        return 1;
    }
    if (auto r = pacote::gerar(dir); !r) {
        std::fprintf(stderr, "gera_pacote: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
