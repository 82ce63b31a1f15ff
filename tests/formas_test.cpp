// The program's two shapes under Xvfb: the game never maps the launcher's web stack; the
// launcher opens its module from the program's own folder, and without a usable module it
// ends at once with a line that says which file and why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lancador_teste.hpp"
#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"
#include "plat/processo.hpp"
#include "servico_teste.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The web view's libraries and the module that brings them.
constexpr std::string_view kPilhaWeb[] = {"libwebkit2gtk", "libgtk-3", "libjavascriptcoregtk", "tarvix_lancador.so"};

// The files a process has mapped, one entry per mapping line that names one.
std::vector<std::string> mapeados(int pid) {
    std::vector<std::string> out;
    const auto texto = lib::read_file(fmt::format("/proc/{}/maps", pid));
    if (!texto) return out;
    std::string_view resto = *texto;
    while (!resto.empty()) {
        const auto fim = resto.find('\n');
        const std::string_view linha = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
        if (const auto barra = linha.find('/'); barra != std::string_view::npos) out.emplace_back(linha.substr(barra));
    }
    return out;
}

bool mapeia(const std::vector<std::string>& mapas, std::string_view nome) {
    for (const auto& m : mapas)
        if (m.find(nome) != std::string::npos) return true;
    return false;
}

// A started program whose standard output a thread reads; stopped when dropped.
struct Programa {
    plat::Filho filho;
    std::thread leitor;
    std::mutex m;
    std::string saida;

    explicit Programa(plat::Filho f) : filho(std::move(f)) {
        leitor = std::thread([this] {
            std::array<char, 512> buf;
            while (auto n = filho.ler(buf)) {
                if (*n == 0) break;
                std::lock_guard g(m);
                saida.append(buf.data(), *n);
            }
        });
    }
    ~Programa() {
        if (filho.pid() > 0 && !filho.terminou()) {
            ::kill(filho.pid(), SIGKILL);
            (void)filho.esperar();
        }
        if (leitor.joinable()) leitor.join();
    }
    std::string lida() {
        std::lock_guard g(m);
        return saida;
    }
    // Everything it wrote, once it has ended.
    std::string toda() {
        if (leitor.joinable()) leitor.join();
        return saida;
    }
};

std::expected<plat::Filho, std::string> iniciar(const std::string& programa, std::vector<std::string> argumentos,
                                                std::vector<std::pair<std::string, std::string>> ambiente) {
    plat::Comando c;
    c.programa = programa;
    c.argumentos = std::move(argumentos);
    c.ambiente = std::move(ambiente);
    c.saida_em_tubo = true;
    return plat::iniciar(c);
}

TEST(FormaJogo, NeverMapsTheWebStack) {
    teste::ServicoTeste local("formas_jogo");
    auto f = iniciar(TARVIX_EXE, {"arena"}, {{"KV_WH", "64x48"}, {"KV_CACHE", local.cache.string()}});
    ASSERT_TRUE(f) << f.error();
    Programa jogo(std::move(*f));
    // Shown: its window, GL context, renderer and first frame are up.
    ASSERT_TRUE(teste::esperar([&] { return jogo.lida().find("KV_VISIVEL\n") != std::string::npos; }, 60s))
        << "o jogo nao mostrou a janela";
    const auto mapas = mapeados(jogo.filho.pid());
    ASSERT_TRUE(mapeia(mapas, "libSDL2")) << "mapas sem a biblioteca da janela";
    for (auto nome : kPilhaWeb) EXPECT_FALSE(mapeia(mapas, nome)) << nome;
}

TEST(FormaLancador, OpensItsModuleFromTheProgramsFolder) {
    teste::ServicoTeste local("formas_lancador");
    const teste::Pasta pasta("formas");
    auto p = teste::iniciar_lancador(pasta.p, {{"KV_HOME", local.servico->endereco_lobby()}});
    ASSERT_TRUE(p) << p.error();
    Programa lancador(std::move(*p));
    // The first line of its log comes after the module has been opened.
    const auto log = teste::dados_lancador(pasta.p) / "hibrido.log";
    ASSERT_TRUE(teste::esperar([&] { return !teste::linhas_de(log, "hibrido: ").empty(); }));
    const auto mapas = mapeados(lancador.filho.pid());
    for (auto nome : kPilhaWeb) EXPECT_TRUE(mapeia(mapas, nome)) << nome;
    EXPECT_TRUE(mapeia(mapas, (fs::canonical(TARVIX_EXE).parent_path() / "tarvix_lancador.so").string()));
}

// The program alone in a folder (a hard link, else a copy), with what stands beside it.
TEST(FormaLancador, WithoutAUsableModuleEndsWithAClearError) {
    const teste::Pasta pasta("formas");
    // A real library that is no launcher module: the one this test maps for its formatting.
    std::string outra;
    for (const auto& m : mapeados(::getpid()))
        if (m.find("libfmt.so") != std::string::npos) outra = m;
    ASSERT_FALSE(outra.empty());

    struct Caso {
        std::string nome;
        std::function<void(const fs::path&)> preparar;   // given the module's path
        std::string linha;                                 // "{}" is the module's path
    };
    const std::vector<Caso> casos{
        {"falta", [](const fs::path&) {}, "tarvix: falta o modulo do lancador {}; instale o Tarvix de novo\n"},
        {"lixo", [](const fs::path& m) { ASSERT_TRUE(lib::write_file_atomic(m, "nao sou ELF")); },
         "tarvix: o modulo do lancador {} nao carregou: "},
        {"outra", [&](const fs::path& m) { fs::create_symlink(outra, m); },
         "tarvix: {} nao e um modulo do lancador\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const fs::path dir = pasta.p / c.nome;
        fs::create_directories(dir);
        const fs::path exe = dir / "tarvix";
        std::error_code ec;
        fs::create_hard_link(TARVIX_EXE, exe, ec);
        if (ec) fs::copy_file(TARVIX_EXE, exe);
        const fs::path modulo = dir / "tarvix_lancador.so";
        c.preparar(modulo);

        // Standard error joins standard output through the shell; the process is the program.
        auto f = iniciar("/bin/sh", {"-c", "exec \"$0\" 2>&1", exe.string()},
                         {{"LOCALAPPDATA", (dir / "dados").string()}, {"KV_HOME", "http://127.0.0.1:9/"}});
        ASSERT_TRUE(f) << f.error();
        Programa p(std::move(*f));
        std::optional<plat::FimFilho> fim;
        ASSERT_TRUE(teste::esperar([&] { return (fim = p.filho.terminou()).has_value(); }, 30s)) << p.lida();
        EXPECT_FALSE(fim->por_sinal);
        EXPECT_EQ(fim->valor, 1);
        const std::string saida = p.toda();
        EXPECT_TRUE(saida.starts_with(fmt::format(fmt::runtime(c.linha), modulo.string()))) << saida;
        // Nothing of the launcher ran: no data folder, no log.
        EXPECT_FALSE(fs::exists(dir / "dados")) << saida;
    }
}

}  // namespace
