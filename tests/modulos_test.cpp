// The sources' own rules: JSON from outside is parsed only by the one bounded reader
// (lib::parse_json); the folders of src/ stand in the order cmake/camadas.txt declares, and
// no file includes a file of a folder above its own; and the program's modules form no
// cycle. A file's module is its folder and its name up to the first "_" or "."
// (app/app_frame.cpp is app/app); the quoted includes of every source file, merged by
// module, must make a graph without a cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pasta_teste.hpp"

#if !defined(TARVIX_SRC_DIR) || !defined(TARVIX_CAMADAS)
#error "TARVIX_SRC_DIR: the program's source folder; TARVIX_CAMADAS: its declared layer order"
#endif

namespace {

namespace fs = std::filesystem;

using Grafo = std::map<std::string, std::set<std::string>>;

// Module -> module, with the first include that made each edge, for the failure message;
// and every include whose target lies in a folder above the including file's ("file:line
// inclui ..."), against the declared order.
struct Modulos {
    Grafo grafo;
    std::map<std::pair<std::string, std::string>, std::string> origem;
    std::vector<std::string> subidas;
};

// The declared order of the folders, bottom to top: one name a line, "#" starts a comment.
std::vector<std::string> ler_camadas(std::istream& in) {
    std::vector<std::string> camadas;
    for (std::string linha; std::getline(in, linha);) {
        linha = linha.substr(0, linha.find('#'));
        const auto ini = linha.find_first_not_of(" \t");
        if (ini == std::string::npos) continue;
        camadas.push_back(linha.substr(ini, linha.find_last_not_of(" \t") - ini + 1));
    }
    return camadas;
}

// The module of a file given by its path inside src/: its folder, then its name up to the
// first "_" or ".".
std::string modulo_de(const fs::path& relativo) {
    const std::string nome = relativo.filename().string();
    const std::string base = nome.substr(0, nome.find_first_of("_."));
    const fs::path pasta = relativo.parent_path();
    return pasta.empty() ? base : (pasta / base).generic_string();
}

// The layer of a file given by its path inside src/: its first folder; empty at the root.
std::string camada_de(const fs::path& relativo) {
    return std::next(relativo.begin()) == relativo.end() ? std::string() : relativo.begin()->string();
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

// The graph of the sources under `src`, and the includes that go up the declared `camadas`.
// An include is looked for beside the including file, then from `src`; one found in
// neither (generated or outside headers) adds no edge. A file at the root of `src` or in
// an undeclared folder counts as going up: every file must stand in a declared layer.
Modulos ler_modulos(const fs::path& src, const std::vector<std::string>& camadas) {
    const auto nivel = [&](const std::string& camada) -> std::ptrdiff_t {
        const auto it = std::find(camadas.begin(), camadas.end(), camada);
        return it == camadas.end() ? -1 : it - camadas.begin();
    };
    Modulos m;
    std::vector<fs::path> arquivos;
    for (const auto& e : fs::recursive_directory_iterator(src))
        if (e.is_regular_file() && fonte(e.path())) arquivos.push_back(e.path());
    std::sort(arquivos.begin(), arquivos.end());
    for (const fs::path& arquivo : arquivos) {
        const fs::path rel = arquivo.lexically_relative(src);
        const std::string de = modulo_de(rel);
        const auto nivel_de = nivel(camada_de(rel));
        if (nivel_de < 0) m.subidas.push_back(fmt::format("{}: fora das camadas declaradas", rel.generic_string()));
        m.grafo[de];
        std::ifstream in(arquivo);
        int n = 0;
        for (std::string linha; std::getline(in, linha);) {
            ++n;
            const auto inc = inclusao(linha);
            if (!inc) continue;
            fs::path alvo = (arquivo.parent_path() / *inc).lexically_normal();
            if (!fs::is_regular_file(alvo)) alvo = (src / *inc).lexically_normal();
            if (!fs::is_regular_file(alvo)) continue;
            const fs::path alvo_rel = alvo.lexically_relative(src);
            if (nivel_de >= 0 && nivel(camada_de(alvo_rel)) > nivel_de)
                m.subidas.push_back(fmt::format("{}:{}: inclui \"{}\", de {} acima de {}", rel.generic_string(), n,
                                                *inc, camada_de(alvo_rel), camada_de(rel)));
            const std::string para = modulo_de(alvo_rel);
            if (para == de) continue;
            m.grafo[de].insert(para);
            m.origem.try_emplace({de, para}, fmt::format("{} inclui \"{}\"", rel.generic_string(), *inc));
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
    for (const auto& c : std::initializer_list<Caso>{{"app/app.hpp", "app/app"},
                                                     {"app/app_frame.cpp", "app/app"},
                                                     {"audio/audio_interno.hpp", "audio/audio"},
                                                     {"grafico/icone_png.inc", "grafico/icone"},
                                                     {"nucleo/config.hpp.in", "nucleo/config"},
                                                     {"telas/gui.cpp", "telas/gui"},
                                                     {"telas/gui_desenho.cpp", "telas/gui"},
                                                     {"plat/janela.hpp", "plat/janela"},
                                                     {"solto.cpp", "solto"}})
        EXPECT_EQ(modulo_de(c.caminho), c.modulo) << c.caminho;
    EXPECT_EQ(camada_de("rede/net_conexao.cpp"), "rede");
    EXPECT_EQ(camada_de("solto.cpp"), "");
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

TEST(Modulos, DeclaredLayersSkipCommentsAndBlanks) {
    std::istringstream in("# topo do arquivo\nnucleo   # o nucleo\n\n  plat\t\n# so comentario\nrede\n");
    EXPECT_EQ(ler_camadas(in), (std::vector<std::string>{"nucleo", "plat", "rede"}));
}

// A small source tree on disk: includes beside the file and from the root, layers in a
// declared order, and an edge only through a second file of a module.
TEST(Modulos, ReadsATreeAndNamesTheFilesOfTheCycle) {
    teste::Pasta pasta("modulos");
    const fs::path src = pasta.p / "src";
    for (const char* p : {"base", "telas", "app"}) fs::create_directories(src / p);
    const auto escreve = [&](const std::string& nome, const std::string& texto) {
        ASSERT_TRUE(lib::write_file_atomic(src / nome, texto));
    };
    const std::vector<std::string> camadas{"base", "telas", "app"};
    escreve("base/lib.hpp", "#pragma once\n#include <vector>\n#include \"gerado.hpp\"\n");
    escreve("app/app.hpp", "#pragma once\n#include \"base/lib.hpp\"\n#include \"telas/telas.hpp\"\n");
    escreve("telas/telas.hpp", "#pragma once\n#include \"../base/lib.hpp\"\n");
    escreve("telas/home.cpp", "#include \"telas.hpp\"\n");
    escreve("app/laco.cpp", "#include \"app.hpp\"\n");
    Modulos sem = ler_modulos(src, camadas);
    EXPECT_EQ(sem.grafo, (Grafo{{"app/app", {"base/lib", "telas/telas"}},
                                {"app/laco", {"app/app"}},
                                {"base/lib", {}},
                                {"telas/home", {"telas/telas"}},
                                {"telas/telas", {"base/lib"}}}));
    EXPECT_TRUE(achar_ciclo(sem.grafo).empty());
    EXPECT_TRUE(sem.subidas.empty());

    // The cycle goes up a layer: both faults are reported, each with its file.
    escreve("base/lib_volta.cpp", "#include \"lib.hpp\"\n\n#include \"app/laco.cpp\"\n");
    const Modulos com = ler_modulos(src, camadas);
    const auto ciclo = achar_ciclo(com.grafo);
    ASSERT_EQ(ciclo, (std::vector<std::string>{"app/app", "base/lib", "app/laco", "app/app"}));
    EXPECT_EQ(texto_do_ciclo(com, ciclo),
              "ciclo de modulos: app/app -> base/lib -> app/laco -> app/app\n"
              "  app/app.hpp inclui \"base/lib.hpp\"\n"
              "  base/lib_volta.cpp inclui \"app/laco.cpp\"\n"
              "  app/laco.cpp inclui \"app.hpp\"");
    EXPECT_EQ(com.subidas, (std::vector<std::string>{"base/lib_volta.cpp:3: inclui \"app/laco.cpp\", de app acima de base"}));
}

// An upward include without a cycle, a file outside every folder and one in an undeclared
// folder: each named with its place.
TEST(Modulos, UpwardIncludesAndLooseFilesFail) {
    teste::Pasta pasta("camadas");
    const fs::path src = pasta.p / "src";
    for (const char* p : {"base", "topo", "outra"}) fs::create_directories(src / p);
    const auto escreve = [&](const std::string& nome, const std::string& texto) {
        ASSERT_TRUE(lib::write_file_atomic(src / nome, texto));
    };
    escreve("topo/topo.hpp", "#pragma once\n");
    escreve("base/base.cpp", "// nada\n#include <vector>\n  #  include \"topo/topo.hpp\"\n");
    escreve("solto.cpp", "\n");
    escreve("outra/x.cpp", "\n");
    const Modulos m = ler_modulos(src, {"base", "topo"});
    EXPECT_TRUE(achar_ciclo(m.grafo).empty());
    EXPECT_EQ(m.subidas, (std::vector<std::string>{"base/base.cpp:3: inclui \"topo/topo.hpp\", de topo acima de base",
                                                   "outra/x.cpp: fora das camadas declaradas",
                                                   "solto.cpp: fora das camadas declaradas"}));
}

TEST(Modulos, ProgramKeepsItsLayersAndHasNoModuleCycle) {
    const fs::path src = TARVIX_SRC_DIR;
    ASSERT_TRUE(fs::is_directory(src)) << src;
    std::ifstream arquivo(TARVIX_CAMADAS);
    const auto camadas = ler_camadas(arquivo);
    ASSERT_GT(camadas.size(), 10u) << TARVIX_CAMADAS;
    // Every declared folder exists, and every folder of src/ is declared.
    for (const auto& c : camadas) EXPECT_TRUE(fs::is_directory(src / c)) << c;
    for (const auto& e : fs::directory_iterator(src)) {
        if (!e.is_directory()) continue;
        EXPECT_NE(std::find(camadas.begin(), camadas.end(), e.path().filename().string()), camadas.end()) << e.path();
    }
    const Modulos m = ler_modulos(src, camadas);
    // A wrong folder or a reader that finds nothing would pass vacuously.
    ASSERT_GT(m.grafo.size(), 40u);
    ASSERT_TRUE(m.grafo.contains("inicio/laco") && m.grafo.at("inicio/laco").contains("app/app"));
    EXPECT_TRUE(m.subidas.empty()) << fmt::format("{}", fmt::join(m.subidas, "\n"));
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
            if (e.path() == src / "nucleo" / "lib_texto.cpp") continue;
            std::ifstream in(e.path());
            int n = 0;
            for (std::string linha; std::getline(in, linha);)
                if (++n, std::regex_search(linha, leitor)) ADD_FAILURE() << e.path().string() << ":" << n << ": " << linha;
        }
    EXPECT_GT(lidos, 100u);
}

}  // namespace
