// The replay of the fuzz targets' kept inputs (reproduz_fuzz): a missing or empty input
// folder, an input past its time or one asking for more memory than the fuzzers allow fail
// the run, and a good folder passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comando_teste.hpp"
#include "pasta_teste.hpp"

namespace {

// Each table row's arguments are appended to the quoted program path and run as a real command,
// which is then judged by its exit status and a fragment of its output.
teste::SaidaDoComando reproduzir(const std::string& argumentos) {
    // The macro must expand to a string literal, since it joins its neighbours at compile time.
    return teste::rodar_comando("'" TARVIX_REPRODUZ_FUZZ "' " + argumentos);
}

TEST(Reproducao, FoldersInputsAndLimits) {
    teste::Pasta pasta("reproduz");
    const auto q = [&](const char* nome) { return "'" + (pasta.p / nome).string() + "'"; };
    std::filesystem::create_directories(pasta.p / "vazia");
    std::filesystem::create_directories(pasta.p / "boa");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // any command runs.
    std::ofstream(pasta.p / "boa" / "a") << "Ação";
    // Not valid UTF-8. The space ends the hex escape, which would otherwise take in the digits.
    std::ofstream(pasta.p / "boa" / "b") << "\xff\xfe 12";
    std::ofstream(pasta.p / "um_mega") << "1";
    std::ofstream(pasta.p / "demais") << "3000";
    struct Caso {
        std::string argumentos;
        int status;
        std::string texto;
    };
    // Status 1 is a failed replay, 2 a rejected command line. A file named again counts again: two
    // in the folder plus "boa/a" make 3.
    for (const auto& c : std::vector<Caso>{
             {"lib " + q("boa"), 0, "fuzz: lib ok (2 entradas)"},
             {"lib " + q("boa") + " " + q("boa/a"), 0, "fuzz: lib ok (3 entradas)"},
             {"lib " + q("boa") + " " + q("nao_existe"), 1, "reproduz_fuzz: não existe: "},
             {"lib " + q("vazia") + " " + q("boa"), 1, "reproduz_fuzz: pasta sem entradas: "},
             {"nenhum " + q("boa"), 2, "reproduz_fuzz: alvo desconhecido: nenhum"},
             {"lib", 2, "uso: reproduz_fuzz"},
             {"--segundos=0 lib " + q("boa"), 2, "limite de tempo inválido"},
             {"--segundos=1 _espera " + q("boa/a"), 1, "reproduz_fuzz: a entrada passou de 1 s: "},
             {"_memoria " + q("um_mega"), 0, "fuzz: _memoria ok (1 entradas)"},
             {"_memoria " + q("demais"), 1, "requested allocation size"},
         }) {
        const teste::SaidaDoComando r = reproduzir(c.argumentos);
        EXPECT_EQ(r.status, c.status) << c.argumentos << "\n" << r.texto;
        // Only a fragment is matched, as some messages go on after it.
        EXPECT_NE(r.texto.find(c.texto), std::string::npos) << c.argumentos << "\n" << r.texto;
    }
}

}  // namespace
