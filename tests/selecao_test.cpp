// Selecting tests: a filter of the test program or a ctest selection that matches nothing
// fails instead of passing with no test run, and a parameterised test is found in ctest
// under its exact name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comando_teste.hpp"
#include "pasta_teste.hpp"

namespace {

// The entry whose exact name ctest must find: "selecao.Parametro/Nomes.Entrada/0".
struct Nomes : ::testing::TestWithParam<std::string> {};
TEST_P(Nomes, Entrada) { EXPECT_FALSE(GetParam().empty()); }
INSTANTIATE_TEST_SUITE_P(Parametro, Nomes, ::testing::Values(std::string("com espaço # e cerquilha")));

TEST(Selecao, AFilterThatMatchesNoTestFails) {
    struct Caso {
        const char* filtro;
        bool passa;
    };
    for (const Caso c :
         {Caso{"selecao.Selecao.NaoExiste", false}, Caso{"NaoExiste.*", false},
          Caso{"selecao.Parametro/Nomes.*-selecao.*", false}, Caso{"selecao.Parametro/Nomes.Entrada/0", true}}) {
        const teste::SaidaDoComando s = teste::rodar_comando(
            "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --gtest_filter='" + c.filtro + "'");
        EXPECT_EQ(s.status == 0, c.passa) << c.filtro << "\n" << s.texto;
        EXPECT_EQ(s.texto.find("nenhum teste corresponde ao filtro") != std::string::npos, !c.passa) << c.filtro << "\n"
                                                                                                     << s.texto;
    }
}

// scripts/suite, which ./test runs, on a folder of one test.
TEST(Selecao, ASuiteRunThatSelectsNoTestFails) {
    teste::Pasta pasta("selecao");
    std::ofstream(pasta.p / "CTestTestfile.cmake") << "add_test(um /bin/true)\n";
    struct Caso {
        const char* selecao;
        bool passa;
    };
    for (const Caso c : {Caso{"^nenhum$", false}, Caso{"^um$", true}}) {
        const teste::SaidaDoComando s = teste::rodar_comando(std::string("'" TARVIX_FONTE_DIR "/scripts/suite' '") +
                                                             pasta.p.string() + "' -R '" + c.selecao + "'");
        EXPECT_EQ(s.status == 0, c.passa) << c.selecao << "\n" << s.texto;
        EXPECT_EQ(s.texto.find("No tests were found") != std::string::npos, !c.passa) << c.selecao << "\n" << s.texto;
    }
}

TEST(Selecao, AParameterisedTestIsFoundByItsExactName) {
    const teste::SaidaDoComando s =
        teste::rodar_comando("ctest --test-dir '" TARVIX_BUILD_DIR "' -N -R '^selecao\\.Parametro/Nomes\\.Entrada/0$'");
    EXPECT_EQ(s.status, 0) << s.texto;
    EXPECT_NE(s.texto.find("Total Tests: 1\n"), std::string::npos) << s.texto;
}

}  // namespace
