// The entry of the test program, which holds every file under tests/. Each test is known by
// the file it comes from, "<file>.<Suite>.<Test>" ("sessao" for sessao_test.cpp), as when each
// file was a program of its own: the list of tests prints those names (ctest's discovery makes
// one test of each line), and a filter accepts them beside gtest's own "<Suite>.<Test>".
// A filter that selects no test fails the run: a misspelt or renamed name must not pass.
#include <fnmatch.h>

#include <algorithm>
#include <cstdio>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

// "sessao" for ".../tests/sessao_test.cpp".
std::string modulo_do_arquivo(std::string_view arquivo) {
    if (auto barra = arquivo.find_last_of('/'); barra != std::string_view::npos) arquivo.remove_prefix(barra + 1);
    constexpr std::string_view fim = "_test.cpp";
    if (arquivo.ends_with(fim)) arquivo.remove_suffix(fim.size());
    return std::string(arquivo);
}

struct TesteDoArquivo {
    std::string modulo;
    std::string nome;  // "<Suite>.<Test>", as gtest filters it
};

std::vector<TesteDoArquivo> todos_os_testes() {
    std::vector<TesteDoArquivo> r;
    const auto& unidade = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unidade.total_test_suite_count(); ++i) {
        const auto& suite = *unidade.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const auto& t = *suite.GetTestInfo(j);
            r.push_back({modulo_do_arquivo(t.file()), std::string(suite.name()) + "." + t.name()});
        }
    }
    return r;
}

std::vector<std::string> partes(const std::string& s, char sep) {
    std::vector<std::string> r;
    std::size_t de = 0;
    for (auto ate = s.find(sep); ate != std::string::npos; ate = s.find(sep, de)) {
        r.push_back(s.substr(de, ate - de));
        de = ate + 1;
    }
    r.push_back(s.substr(de));
    return r;
}

// A pattern that starts with a file's name stands for the names of that file's tests that match
// the rest of it; it is kept too, matching nothing of gtest's own, so that a section never turns
// empty (an empty positive section would run everything).
std::string traduz_secao(const std::string& secao, const std::vector<TesteDoArquivo>& testes,
                         const std::set<std::string>& modulos) {
    std::string r;
    for (const auto& padrao : partes(secao, ':')) {
        if (!r.empty()) r += ':';
        r += padrao;
        const auto ponto = padrao.find('.');
        if (ponto == std::string::npos || !modulos.contains(padrao.substr(0, ponto))) continue;
        const std::string modulo = padrao.substr(0, ponto), resto = padrao.substr(ponto + 1);
        for (const auto& t : testes)
            if (t.modulo == modulo && ::fnmatch(resto.c_str(), t.nome.c_str(), FNM_NOESCAPE) == 0) r += ':' + t.nome;
    }
    return r;
}

std::string traduz_filtro(const std::string& filtro, const std::vector<TesteDoArquivo>& testes) {
    std::set<std::string> modulos;
    for (const auto& t : testes) modulos.insert(t.modulo);
    const auto menos = filtro.find('-');
    if (menos == std::string::npos) return traduz_secao(filtro, testes, modulos);
    return traduz_secao(filtro.substr(0, menos), testes, modulos) + "-" +
           traduz_secao(filtro.substr(menos + 1), testes, modulos);
}

// gtest's own list format (a suite line, then its tests indented, with the parameters as
// one-line comments), with each suite line starting with the file's name: a suite whose tests come
// from several files gets a line for each.
void lista_testes() {
    const auto& unidade = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unidade.total_test_suite_count(); ++i) {
        const auto& suite = *unidade.GetTestSuite(i);
        std::string modulo_anterior;
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const auto& t = *suite.GetTestInfo(j);
            const auto modulo = modulo_do_arquivo(t.file());
            if (j == 0 || modulo != modulo_anterior) {
                std::printf("%s.%s.", modulo.c_str(), suite.name());
                if (suite.type_param() != nullptr) std::printf("  # TypeParam = %s", suite.type_param());
                std::printf("\n");
                modulo_anterior = modulo;
            }
            std::printf("  %s", t.name());
            // A printed parameter may span lines (a text with accents adds "As Text: ..."):
            // on one line, so that no line of it reads as a test of its own.
            if (t.value_param() != nullptr) {
                std::string valor = t.value_param();
                std::ranges::replace(valor, '\n', ' ');
                std::printf("  # GetParam() = %s", valor.c_str());
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        lista_testes();
        return 0;
    }
    const std::string filtro = GTEST_FLAG_GET(filter);
    GTEST_FLAG_SET(filter, traduz_filtro(filtro, todos_os_testes()));
    const int r = RUN_ALL_TESTS();
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "tarvix_testes: nenhum teste corresponde ao filtro \"%s\"\n", filtro.c_str());
        return 1;
    }
    return r;
}
