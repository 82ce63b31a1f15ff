#include "main.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lib.hpp"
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
