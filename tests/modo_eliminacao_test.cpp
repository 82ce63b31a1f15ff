// The local game server's elimination rounds, on a clock the test moves: nobody comes back
// within a round, the last side standing takes it (a hosted bot counts as standing), the next
// round puts everyone back, the room's goal ends the match, and the round's time decides by
// players standing, then by health, else for nobody.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jogo_teste.hpp"

namespace {

using teste::Partida;
using teste::do_tipo;
using namespace std::chrono_literals;

// An elimination room of `rodadas` rounds to win; ana RED, bia BLUE; `bots` hosted bots per side.
Partida eliminacao(std::int64_t rodadas = 5, lib::Json bots = lib::Json::array({0, 0})) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    cfg.ocioso = std::chrono::hours(1);
    cfg.rodada = std::chrono::seconds(60);
    return Partida({{"mode", "elim"}, {"roteiro", 0}, {"kills", rodadas}, {"time", 3}, {"bots", bots}}, false, cfg);
}

// ana and bia face each other 10 m apart in the open, where the server lets their shots land.
void frente_a_frente(Partida& p) {
    p.em(p.ana, p.id_ana, {0, 0, 5});
    p.em(p.bia, p.id_bia, {0, 0, -5});
}

}  // namespace

// bia falls: the round is RED's, she stays down past the deathmatch's respawn time, and six
// seconds after the round's end the next one spawns everyone with the score of rounds won.
TEST(ModoEliminacao, TheLastSideStandingTakesTheRoundAndNobodyComesBack) {
    Partida p = eliminacao();
    frente_a_frente(p);
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 30));
    EXPECT_TRUE(p.caixa.tipo(p.ana, "rend").empty());
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300, true));
    const auto l = p.caixa.de(p.ana);
    ASSERT_EQ(do_tipo(l, "kill").size(), 1u);
    const auto fim = do_tipo(l, "rend");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(lib::json_str(fim[0], "type"), "alldeath");
    EXPECT_EQ(lib::json_i64(fim[0], "win"), 0);
    EXPECT_EQ(fim[0]["score"], lib::Json::array({1, 0}));

    p.caixa.de(p.bia);   // the match's first spawns
    p.passo(5s);
    EXPECT_EQ(p.srv->vida(p.id_bia), 0);
    EXPECT_TRUE(p.caixa.tipo(p.bia, "spawn").empty());
    p.passo(1500ms);
    const auto depois = p.caixa.de(p.bia);
    const auto rodada = do_tipo(depois, "round");
    ASSERT_EQ(rodada.size(), 1u);
    EXPECT_EQ(lib::json_i64(rodada[0], "n"), 2);
    EXPECT_EQ(rodada[0]["score"], lib::Json::array({1, 0}));
    EXPECT_EQ(do_tipo(depois, "spawn").size(), 2u);
    EXPECT_EQ(do_tipo(depois, "go").size(), 1u);
    EXPECT_EQ(p.srv->vida(p.id_bia), 100);

    // A player who asks for the match again gets the round's state.
    p.enviar(p.bia, {{"t", "ingame"}});
    const auto game = p.caixa.tipo(p.bia, "game");
    ASSERT_EQ(game.size(), 1u);
    EXPECT_EQ(lib::json_i64(game[0]["game"]["rnd"], "n"), 2);
    EXPECT_EQ(game[0]["game"]["score"], lib::Json::array({1, 0}));
}

// A BLUE bot the host runs keeps its side in the round after bia falls; its fall ends it.
// Hits after the end change nothing until the next round.
TEST(ModoEliminacao, AHostedBotKeepsItsSideStanding) {
    Partida p = eliminacao(5, lib::Json::array({0, 1}));
    p.enviar(p.ana, {{"t", "ingame"}});
    std::string bot;
    const auto g = p.caixa.tipo(p.ana, "game").at(0);
    for (const auto& e : g["game"]["ents"])
        if (lib::json_bool(e, "bot", false)) bot = lib::json_str(e, "id");
    ASSERT_FALSE(bot.empty()) << g.dump();
    frente_a_frente(p);
    p.em(p.ana, bot, {2, 0, -5});   // the host sends its bot's frames
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300, true));
    EXPECT_TRUE(p.caixa.tipo(p.ana, "rend").empty());
    p.enviar(p.ana, p.acerto(p.id_ana, bot, 300, true));
    const auto fim = p.caixa.tipo(p.ana, "rend");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(lib::json_i64(fim[0], "win"), 0);
    p.enviar(p.bia, p.acerto(p.id_bia, p.id_ana, 300, true));
    EXPECT_TRUE(p.caixa.tipo(p.ana, "rend").empty());
}

// The room's goal of two rounds: RED's second round ends the match with its rows.
TEST(ModoEliminacao, TheRoomsGoalEndsTheMatch) {
    Partida p = eliminacao(2);
    frente_a_frente(p);
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300, true));
    EXPECT_TRUE(p.caixa.tipo(p.ana, "end").empty());
    p.passo(6500ms);
    frente_a_frente(p);
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300, true));
    const auto l = p.caixa.de(p.ana);
    ASSERT_EQ(do_tipo(l, "rend").size(), 1u);
    const auto fim = do_tipo(l, "end");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(fim[0]["score"], lib::Json::array({2, 0}));
    EXPECT_EQ(fim[0]["ents"].size(), 2u);
}

// The round's time runs out with both sides standing: the side with more players standing
// takes it (BLUE's bot), else the one with more health; with both even nobody does ("win"
// -1) and the score stays.
TEST(ModoEliminacao, TimeGoesToTheLargerThenHealthierSideOrToNobody) {
    struct Caso {
        lib::Json bots;
        double dano;
        std::int64_t vence;
        lib::Json placar;
    };
    for (const Caso& c : {Caso{lib::Json::array({0, 1}), 30, 1, lib::Json::array({0, 1})},
                          Caso{lib::Json::array({0, 0}), 30, 0, lib::Json::array({1, 0})},
                          Caso{lib::Json::array({0, 0}), 0, -1, lib::Json::array({0, 0})}}) {
        Partida p = eliminacao(5, c.bots);
        frente_a_frente(p);
        if (c.dano > 0) p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, c.dano));
        p.passo(59s);
        EXPECT_TRUE(p.caixa.tipo(p.ana, "rend").empty());
        p.passo(1500ms);
        const auto fim = p.caixa.tipo(p.ana, "rend");
        ASSERT_EQ(fim.size(), 1u) << c.dano;
        EXPECT_EQ(lib::json_str(fim[0], "type"), "timeout");
        EXPECT_EQ(lib::json_i64(fim[0], "win"), c.vence) << c.dano;
        EXPECT_EQ(fim[0]["score"], c.placar) << c.dano;
        p.passo(6500ms);
        EXPECT_EQ(p.caixa.tipo(p.ana, "round").size(), 1u) << c.dano;
    }
}
