// Build step: writes the content pack into the folder given as the only argument.
#include <cstdio>

#include "pacote.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("uso: gera_pacote <pasta>\n", stderr);
        return 2;
    }
    if (auto r = pacote::gerar(argv[1]); !r) {
        std::fprintf(stderr, "gera_pacote: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
