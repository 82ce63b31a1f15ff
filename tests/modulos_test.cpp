// The sources' own rules: JSON from outside is parsed only by the one bounded reader
// (lib::parse_json), and the program's modules form no cycle. A file's module is its name up to the first "_" or
// "." (app_frame.cpp is app), and each folder under src/ (telas, plat) is one module; the
// quoted includes of every source file, merged by module, must make a graph without a
// cycle, so that a lower module never comes to depend on a higher one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pasta_teste.hpp"

#ifndef TARVIX_SRC_DIR
#error "TARVIX_SRC_DIR: the program's source folder"
#endif

namespace {

namespace fs = std::filesystem;

using Grafo = std::map<std::string, std::set<std::string>>;

// Module -> module, with the first include that made each edge, for the failure message.
struct Modulos {
    Grafo grafo;
    std::map<std::pair<std::string, std::string>, std::string> origem;
};

// The module of a file given by its path inside src/.
std::string modulo_de(const fs::path& relativo) {
    auto parte = relativo.begin();
    if (std::next(parte) != relativo.end()) return parte->string();   // a folder is one module
    const std::string nome = relativo.filename().string();
    return nome.substr(0, nome.find_first_of("_."));
}

// The quoted include of one line ("#include \"x\"", spaces allowed around the "#"); none for
// system includes, comments and anything else.
std::optional<std::string> inclusao(std::string_view linha) {
    const auto pula = [&] {
        while (!linha.empty() && (linha.front() == ' ' || linha.front() == '\t')) linha.remove_prefix(1);
    };
    pula();
    if (!linha.starts_with('#')) return std::nullopt;
    linha.remove_prefix(1);
    pula();
    if (!linha.starts_with("include")) return std::nullopt;
    linha.remove_prefix(7);
    pula();
    if (!linha.starts_with('"')) return std::nullopt;
    linha.remove_prefix(1);
    const auto fim = linha.find('"');
    if (fim == std::string_view::npos || fim == 0) return std::nullopt;
    return std::string(linha.substr(0, fim));
}

bool fonte(const fs::path& p) {
    const auto ext = p.extension();
    return ext == ".cpp" || ext == ".hpp" || ext == ".inc";
}

// The graph of the sources under `src`. An include is looked for beside the including file,
// then from `src`; one found in neither (generated or outside headers) adds no edge.
Modulos ler_modulos(const fs::path& src) {
    Modulos m;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file() || !fonte(e.path())) continue;
        const fs::path rel = e.path().lexically_relative(src);
        const std::string de = modulo_de(rel);
        m.grafo[de];
        std::ifstream in(e.path());
        for (std::string linha; std::getline(in, linha);) {
            const auto inc = inclusao(linha);
            if (!inc) continue;
            fs::path alvo = (e.path().parent_path() / *inc).lexically_normal();
            if (!fs::is_regular_file(alvo)) alvo = (src / *inc).lexically_normal();
            if (!fs::is_regular_file(alvo)) continue;
            const std::string para = modulo_de(alvo.lexically_relative(src));
            if (para == de) continue;
            m.grafo[de].insert(para);
            m.origem.try_emplace({de, para}, fmt::format("{} inclui \"{}\"", rel.string(), *inc));
        }
    }
    return m;
}

// One cycle of the graph as its modules in order, the first repeated at the end; empty
// when there is none. Depth-first in name order, so the answer does not depend on the
// order the folder was read in.
std::vector<std::string> achar_ciclo(const Grafo& g) {
    enum class Cor { Branco, Cinza, Preto };
    std::map<std::string, Cor> cor;
    std::vector<std::string> pilha;
    std::vector<std::string> ciclo;
    const auto visita = [&](const auto& self, const std::string& v) -> bool {
        cor[v] = Cor::Cinza;
        pilha.push_back(v);
        if (auto it = g.find(v); it != g.end())
            for (const std::string& w : it->second) {
                const Cor c = cor[w];
                if (c == Cor::Cinza) {
                    ciclo.assign(std::find(pilha.begin(), pilha.end(), w), pilha.end());
                    ciclo.push_back(w);
                    return true;
                }
                if (c == Cor::Branco && self(self, w)) return true;
            }
        pilha.pop_back();
        cor[v] = Cor::Preto;
        return false;
    };
    for (const auto& [v, _] : g)
        if (cor[v] == Cor::Branco && visita(visita, v)) break;
    return ciclo;
}

std::string texto_do_ciclo(const Modulos& m, const std::vector<std::string>& ciclo) {
    std::string s = fmt::format("ciclo de modulos: {}", fmt::join(ciclo, " -> "));
    for (std::size_t i = 0; i + 1 < ciclo.size(); ++i) {
        const auto it = m.origem.find({ciclo[i], ciclo[i + 1]});
        if (it != m.origem.end()) s += fmt::format("\n  {}", it->second);
    }
    return s;
}

TEST(Modulos, ModuleOfAPath) {
    struct Caso {
        const char* caminho;
        const char* modulo;
    };
    for (const auto& c : std::initializer_list<Caso>{{"app.hpp", "app"},
                                                     {"app_frame.cpp", "app"},
                                                     {"audio_interno.hpp", "audio"},
                                                     {"icone_png.inc", "icone"},
                                                     {"config.hpp.in", "config"},
                                                     {"telas/gui.cpp", "telas"},
                                                     {"telas/gui_desenho.cpp", "telas"},
                                                     {"plat/janela.hpp", "plat"}})
        EXPECT_EQ(modulo_de(c.caminho), c.modulo) << c.caminho;
}

TEST(Modulos, QuotedIncludesOnly) {
    struct Caso {
        const char* linha;
        std::optional<std::string> inclui;
    };
    for (const auto& c : std::initializer_list<Caso>{{"#include \"lib.hpp\"", "lib.hpp"},
                                                     {"  #  include \"plat/janela.hpp\"", "plat/janela.hpp"},
                                                     {"\t#include \"icone_png.inc\"", "icone_png.inc"},
                                                     {"#include <vector>", std::nullopt},
                                                     {"// #include \"app.hpp\"", std::nullopt},
                                                     {"#include \"\"", std::nullopt},
                                                     {"#include \"sem_fim.hpp", std::nullopt},
                                                     {"#pragma once", std::nullopt},
                                                     {"", std::nullopt}})
        EXPECT_EQ(inclusao(c.linha), c.inclui) << c.linha;
}

TEST(Modulos, CycleFinderOnSmallGraphs) {
    struct Caso {
        const char* nome;
        Grafo grafo;
        std::vector<std::string> ciclo;
    };
    const std::vector<Caso> casos{
        {"vazio", {}, {}},
        {"folhas", {{"a", {}}, {"b", {}}}, {}},
        {"cadeia", {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, {}},
        {"losango", {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {}}}, {}},
        {"alvo sem linha propria", {{"a", {"b"}}}, {}},
        {"par", {{"a", {"b"}}, {"b", {"a"}}}, {"a", "b", "a"}},
        {"tres mais abaixo", {{"a", {"b"}}, {"b", {"c"}}, {"c", {"d"}}, {"d", {"b"}}}, {"b", "c", "d", "b"}},
        {"ciclo longe da raiz", {{"a", {"z"}}, {"m", {"n"}}, {"n", {"m"}}, {"z", {}}}, {"m", "n", "m"}},
        {"losango que volta", {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {"c"}}}, {"d", "c", "d"}},
    };
    for (const auto& c : casos) EXPECT_EQ(achar_ciclo(c.grafo), c.ciclo) << c.nome;
}

// A small source tree on disk: includes beside the file and from the root, a folder module,
// and an edge only through a second file of a module.
TEST(Modulos, ReadsATreeAndNamesTheFilesOfTheCycle) {
    teste::Pasta pasta("modulos");
    const fs::path src = pasta.p / "src";
    fs::create_directories(src / "telas");
    const auto escreve = [&](const std::string& nome, const std::string& texto) {
        ASSERT_TRUE(lib::write_file_atomic(src / nome, texto));
    };
    escreve("lib.hpp", "#pragma once\n#include <vector>\n#include \"gerado.hpp\"\n");
    escreve("app.hpp", "#pragma once\n#include \"lib.hpp\"\n#include \"telas/telas.hpp\"\n");
    escreve("telas/telas.hpp", "#pragma once\n#include \"../lib.hpp\"\n");
    escreve("telas/home.cpp", "#include \"telas.hpp\"\n");
    escreve("laco.cpp", "#include \"app.hpp\"\n");
    Modulos sem = ler_modulos(src);
    EXPECT_EQ(sem.grafo, (Grafo{{"app", {"lib", "telas"}}, {"laco", {"app"}}, {"lib", {}}, {"telas", {"lib"}}}));
    EXPECT_TRUE(achar_ciclo(sem.grafo).empty());

    escreve("lib_volta.cpp", "#include \"lib.hpp\"\n#include \"laco.cpp\"\n");
    const Modulos com = ler_modulos(src);
    const auto ciclo = achar_ciclo(com.grafo);
    ASSERT_EQ(ciclo, (std::vector<std::string>{"app", "lib", "laco", "app"}));
    EXPECT_EQ(texto_do_ciclo(com, ciclo),
              "ciclo de modulos: app -> lib -> laco -> app\n"
              "  app.hpp inclui \"lib.hpp\"\n"
              "  lib_volta.cpp inclui \"laco.cpp\"\n"
              "  laco.cpp inclui \"app.hpp\"");
}

TEST(Modulos, ProgramHasNoModuleCycle) {
    const fs::path src = TARVIX_SRC_DIR;
    ASSERT_TRUE(fs::is_directory(src)) << src;
    const Modulos m = ler_modulos(src);
    // A wrong folder or a reader that finds nothing would pass vacuously.
    ASSERT_GT(m.grafo.size(), 20u);
    ASSERT_TRUE(m.grafo.contains("laco") && m.grafo.at("laco").contains("app"));
    const auto ciclo = achar_ciclo(m.grafo);
    EXPECT_TRUE(ciclo.empty()) << texto_do_ciclo(m, ciclo);
}

// Nesting depth is bounded in lib::parse_json alone: any other call into the JSON library's
// readers, in the program or in the local service, would parse without that bound.
TEST(Fontes, JsonIsParsedOnlyByTheBoundedReader) {
    const std::regex leitor(R"((json|Json)\s*::\s*(parse|accept|sax_parse|from_(cbor|msgpack|ubjson|bson|bjdata))\b|"_json\b|>>\s*j\b)");
    const fs::path src = TARVIX_SRC_DIR;
    std::size_t lidos = 0;
    for (const fs::path& raiz : {src, src.parent_path() / "servico"})
        for (const auto& e : fs::recursive_directory_iterator(raiz)) {
            if (!e.is_regular_file() || !fonte(e.path())) continue;
            ++lidos;
            if (e.path() == src / "lib_texto.cpp") continue;
            std::ifstream in(e.path());
            int n = 0;
            for (std::string linha; std::getline(in, linha);)
                if (++n, std::regex_search(linha, leitor)) ADD_FAILURE() << e.path().string() << ":" << n << ": " << linha;
        }
    EXPECT_GT(lidos, 100u);
}

}  // namespace
