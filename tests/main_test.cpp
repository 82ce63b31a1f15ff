#include "inicio/main.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>

#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"

namespace fs = std::filesystem;
using main::Forma;

TEST(Escolha, CommandLineTable) {
    struct Case {
        std::vector<std::string> args;
        Forma forma;
        std::string first;  // map code or option
        std::optional<std::string> handoff;
        std::uint32_t tex;
        std::uint64_t bots;
    };
    const std::optional<std::string> no;
    for (const auto& c : std::vector<Case>{
             {{"t"}, Forma::Lancador, "", no, 512, 15},
             {{"t", "--partida", "/p.json"}, Forma::Jogo, "arena", "/p.json", 512, 15},
             {{"t", "--partida"}, Forma::Jogo, "arena", no, 512, 15},
             {{"t", "mapa", "--partida", "/p"}, Forma::Jogo, "mapa", "/p", 512, 15},
             {{"t", "--partida", "/p", "mapa", "256"}, Forma::Jogo, "mapa", "/p", 256, 15},
             {{"t", "--partida", "", "mapa"}, Forma::Jogo, "mapa", "", 512, 15},
             {{"t", "--partida", "--e2e"}, Forma::Jogo, "arena", "--e2e", 512, 15},
             {{"t", "mapa", "--partida", "a", "--partida", "b"}, Forma::Jogo, "mapa", "a", 512, 15},
             {{"t", "mapa", "abc", "7"}, Forma::Jogo, "mapa", no, 512, 7},
             {{"t", "mapa", "+1024", "+3"}, Forma::Jogo, "mapa", no, 1024, 3},
             {{"t", "mapa", "-1", "-1"}, Forma::Jogo, "mapa", no, 512, 15},
             {{"t", "mapa", "4294967296", "18446744073709551615"}, Forma::Jogo, "mapa", no, 512, UINT64_MAX},
             {{"t", "mapa", "+", "18446744073709551616"}, Forma::Jogo, "mapa", no, 512, 15},
             {{"t", "--E2E"}, Forma::Jogo, "--E2E", no, 512, 15},
             {{"t", "--e2e "}, Forma::Jogo, "--e2e ", no, 512, 15},
             {{"t", ""}, Forma::Jogo, "", no, 512, 15},
             {{"t", "--e2e"}, Forma::Opcao, "--e2e", no, 512, 15},
             {{"t", "--partida", "/p", "--gera-partida", "x"}, Forma::Opcao, "--gera-partida", "/p", 512, 15},
             {{"t", "mapa", "--foto"}, Forma::Jogo, "mapa", no, 512, 15},
         }) {
        auto e = main::choose(c.args, "arena");
        std::string where = ::testing::PrintToString(c.args);
        EXPECT_EQ(e.forma, c.forma) << where;
        EXPECT_EQ(e.handoff, c.handoff) << where;
        if (c.forma == Forma::Opcao) {
            EXPECT_EQ(e.opcao, c.first) << where;
        }
        if (c.forma == Forma::Jogo) {
            EXPECT_EQ(e.map_code, c.first) << where;
            EXPECT_EQ(e.max_texture, c.tex) << where;
            EXPECT_EQ(e.bots, c.bots) << where;
        }
    }
    auto e = main::choose({"t", "--partida", "/p", "--teste", "m"}, "arena");
    EXPECT_EQ(e.args, (std::vector<std::string>{"t", "--teste", "m"}));
    for (auto opt : main::kOptions) EXPECT_EQ(main::choose({"t", std::string(opt)}, "a").forma, Forma::Opcao) << opt;
}

TEST(Escolha, CacheDirectory) {
    EXPECT_EQ(main::cache_dir("/c", fs::path("/d")), fs::path("/c"));
    EXPECT_EQ(main::cache_dir(std::nullopt, fs::path("/d")), fs::path("/d/cache"));
    EXPECT_EQ(main::cache_dir(std::nullopt, std::nullopt), fs::path("cache"));
}

// The real executable in hand-off mode writes its log in the data folder (the game it then
// starts finds no GL window under SDL's dummy video driver and stops at once; the timeout
// is only a guard: the first line is all that matters here).
TEST(Arranque, HandOffRunLogsThePartidaLineInTheDataFolder) {
    const teste::Pasta pasta("main");
    const fs::path& dir = pasta.p;
    auto cmd = "cd '" + dir.string() + "' && env -u KV_CACHE SDL_VIDEODRIVER=dummy LOCALAPPDATA='" + dir.string() + "' timeout -s KILL 20 " + TARVIX_EXE +
               " --partida '" + (dir / "x.json").string() + "' >/dev/null 2>&1";
    std::system(cmd.c_str());
    auto log = lib::read_file(dir / "Tarvix" / "jogo.log");
    ASSERT_TRUE(log.has_value());
    std::string expected = "partida " + (dir / "x.json").string() + " (exe Some(\"" +
                           fs::canonical(TARVIX_EXE).string() + "\"), cwd Some(\"" + dir.string() + "\"))\n";
    EXPECT_EQ(log->substr(0, expected.size()), expected);
    EXPECT_EQ(fs::status(dir / "Tarvix").permissions() & fs::perms::all, fs::perms::owner_all);
}

// An argument that is not UTF-8 text is a usage error: a message and status 2, no fault
// report and nothing run.
TEST(Arranque, ArgumentThatIsNotUtf8EndsWithStatus2) {
    const teste::Pasta pasta("main_utf8");
    const fs::path err = pasta.p / "err.txt";
    const auto cmd = "cd '" + pasta.p.string() + "' && env -u KV_CACHE SDL_VIDEODRIVER=dummy LOCALAPPDATA='" +
                     pasta.p.string() + "' timeout -s KILL 20 " + TARVIX_EXE + " arena \"$(printf '\\377')\" 2>'" +
                     err.string() + "' >/dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(lib::read_file(err), "argumento 2 nao e texto Unicode valido (UTF-8): nada foi executado\n");
    EXPECT_FALSE(fs::exists(pasta.p / "Tarvix"));
}

// A hand-off nested far past the JSON depth limit (it once overflowed the stack while being
// copied) is refused as any unreadable hand-off, and the run goes on to its window set-up
// (which SDL's dummy video driver ends with its own fixed report).
TEST(Arranque, DeepHandOffIsRefusedAndTheRunGoesOn) {
    const teste::Pasta pasta("main_fundo");
    const fs::path fundo = pasta.p / "fundo.json";
    std::string toque;
    for (int i = 0; i < 100000; ++i) toque += R"({"a":)";
    ASSERT_TRUE(lib::write_file_atomic(fundo, R"({"url":"u","touch":)" + toque + "1" + std::string(100001, '}')));
    const auto cmd = "cd '" + pasta.p.string() + "' && env -u KV_CACHE SDL_VIDEODRIVER=dummy LOCALAPPDATA='" +
                     pasta.p.string() + "' timeout -s KILL 20 " + TARVIX_EXE + " --partida '" + fundo.string() +
                     "' >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 128 + SIGSEGV);
    const auto log = lib::read_file(pasta.p / "Tarvix" / "jogo.log");
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("\npartida.json invalido: " + fundo.string() + "\n"), std::string::npos) << *log;
    EXPECT_NE(log->find("\nPANIC sem configuracao de OpenGL"), std::string::npos) << *log;
}
