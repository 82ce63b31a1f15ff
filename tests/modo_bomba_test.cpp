// The local game server's bomb rounds, on a clock the test moves: a plant judged from the
// held "arm" messages and the holder's place, then the explosion or the defuse, the round's
// end with the score of rounds won and the next round; holds that cannot count; the last
// of a side falling; the round's time running out; a late joiner's round state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jogo_teste.hpp"

namespace {

using teste::Partida;
using teste::do_tipo;
using jogo::LinkId;
using namespace std::chrono_literals;

constexpr glm::vec3 kSitioA{0, 0, -6};   // the arena's first bomb site in the pack

lib::Json segurar(std::string_view t, const std::string& id, bool on) { return {{"t", t}, {"id", id}, {"on", on}}; }

// A bomb room of `kills` rounds to win; ana RED, bia BLUE.
Partida bomba(std::int64_t kills = 5, std::int64_t minutos = 3) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    cfg.ocioso = std::chrono::hours(1);   // rounds outlast the idle close of links that only listen
    return Partida({{"mode", "bomb"}, {"roteiro", 0}, {"kills", kills}, {"time", minutos}}, false, cfg);
}

// `id` holds its button for `segundos` whole seconds, its message each second as a client sends it.
void segura(Partida& p, LinkId link, std::string_view t, const std::string& id, int segundos) {
    for (int i = 0; i < segundos; ++i) {
        p.enviar(link, segurar(t, id, true));
        p.passo(1000ms);
    }
}

}  // namespace

// RED holds at the site for 5.5 s: "planted" with its place and the fuse; the fuse ends the
// round for RED; six seconds later the next round begins with everyone spawned.
TEST(ModoBomba, PlantAndExplosionThenTheNextRound) {
    Partida p = bomba();
    p.em(p.ana, p.id_ana, kSitioA + glm::vec3(0.3f, 0, 0));
    p.caixa.de(p.bia);
    segura(p, p.ana, "arm", p.id_ana, 5);
    auto visto = p.caixa.de(p.bia);
    ASSERT_EQ(do_tipo(visto, "arm").size(), 1u);   // the start only, not every repeat
    EXPECT_TRUE(do_tipo(visto, "planted").empty());
    segura(p, p.ana, "arm", p.id_ana, 1);
    auto plantada = p.caixa.tipo(p.bia, "planted");
    ASSERT_EQ(plantada.size(), 1u);
    EXPECT_FLOAT_EQ(plantada[0]["pos"][0].get<float>(), 0.3f);
    EXPECT_DOUBLE_EQ(plantada[0]["left"].get<double>(), 42.5);

    p.passo(41s);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "rend").empty());
    p.passo(2s);
    auto fim = p.caixa.tipo(p.ana, "rend");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(lib::json_str(fim[0], "type"), "bombfire");
    EXPECT_EQ(lib::json_i64(fim[0], "win"), 0);
    EXPECT_EQ(fim[0]["score"], lib::Json::array({1, 0}));

    p.passo(6500ms);
    auto depois = p.caixa.de(p.bia);
    const auto rodada = do_tipo(depois, "round");
    ASSERT_EQ(rodada.size(), 1u);
    EXPECT_EQ(lib::json_i64(rodada[0], "n"), 2);
    EXPECT_EQ(do_tipo(depois, "spawn").size(), 2u);
}

// BLUE within reach of the planted bomb holds for 7 s: the round is BLUE's ("uninstall").
TEST(ModoBomba, DefuseWinsTheRoundForBlue) {
    Partida p = bomba();
    p.em(p.ana, p.id_ana, kSitioA);
    segura(p, p.ana, "arm", p.id_ana, 6);
    ASSERT_EQ(p.caixa.tipo(p.bia, "planted").size(), 1u);
    p.em(p.bia, p.id_bia, kSitioA + glm::vec3(1, 0, 0));
    p.caixa.de(p.ana);
    segura(p, p.bia, "disarm", p.id_bia, 6);
    const auto antes = p.caixa.de(p.ana);
    EXPECT_TRUE(do_tipo(antes, "rend").empty());
    EXPECT_EQ(do_tipo(antes, "disarm").size(), 1u);
    segura(p, p.bia, "disarm", p.id_bia, 1);
    auto fim = p.caixa.tipo(p.ana, "rend");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(lib::json_str(fim[0], "type"), "uninstall");
    EXPECT_EQ(lib::json_i64(fim[0], "win"), 1);
    EXPECT_EQ(fim[0]["score"], lib::Json::array({0, 1}));
}

// Holds that cannot count: outside a site, from the wrong side, for another player, one whose
// repeats stop (let go, with "on": false to the others), and a defuse out of reach.
TEST(ModoBomba, HoldsThatDoNotCount) {
    Partida p = bomba();
    p.em(p.ana, p.id_ana, {5, 0, 5});
    segura(p, p.ana, "arm", p.id_ana, 7);
    p.em(p.bia, p.id_bia, kSitioA);
    segura(p, p.bia, "arm", p.id_bia, 7);
    p.em(p.ana, p.id_ana, kSitioA);
    segura(p, p.bia, "arm", p.id_ana, 7);   // bia speaking for ana
    EXPECT_TRUE(p.caixa.tipo(p.ana, "planted").empty());

    p.caixa.de(p.bia);
    segura(p, p.ana, "arm", p.id_ana, 2);
    p.passo(2s);
    auto soltou = p.caixa.tipo(p.bia, "arm");
    ASSERT_EQ(soltou.size(), 2u);
    EXPECT_FALSE(lib::json_bool(soltou[1], "on", true));
    p.passo(3s);
    EXPECT_TRUE(p.caixa.tipo(p.bia, "planted").empty());

    segura(p, p.ana, "arm", p.id_ana, 6);
    ASSERT_EQ(p.caixa.tipo(p.bia, "planted").size(), 1u);
    p.em(p.bia, p.id_bia, kSitioA + glm::vec3(3, 0, 0));
    segura(p, p.bia, "disarm", p.id_bia, 8);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "rend").empty());
}

// A game speaks for the bots it runs: ana's RED bot, placed at the site by ana's state frames,
// plants through the holds ana sends in its name; bia cannot hold for it.
TEST(ModoBomba, AHoldForTheSendersOwnBotCounts) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    cfg.ocioso = std::chrono::hours(1);
    Partida p({{"mode", "bomb"}, {"roteiro", 0}, {"kills", 5}, {"time", 3}, {"bots", {1, 0}}}, false, cfg);
    const std::string bot = "b1";
    p.em(p.ana, bot, kSitioA);
    ASSERT_EQ(p.srv->posicao(bot), (std::array<float, 3>{kSitioA.x, kSitioA.y, kSitioA.z}));
    segura(p, p.bia, "arm", bot, 7);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "planted").empty());
    p.caixa.de(p.bia);
    segura(p, p.ana, "arm", bot, 5);
    const auto visto = p.caixa.de(p.bia);
    const auto seguras = do_tipo(visto, "arm");
    ASSERT_EQ(seguras.size(), 1u);
    EXPECT_EQ(lib::json_str(seguras[0], "id"), bot);
    EXPECT_TRUE(lib::json_bool(seguras[0], "on", false));
    segura(p, p.ana, "arm", bot, 1);
    const auto plantada = p.caixa.tipo(p.bia, "planted");
    ASSERT_EQ(plantada.size(), 1u);
    EXPECT_EQ(lib::json_str(plantada[0], "id"), bot);
}

// A defuse the server refuses is told to everyone ("on": false), the defuser's own game
// included, so that no game goes on playing it: a defuser who steps out of reach while he
// holds, one who is out of reach when the hold is judged complete, and one who starts while
// another holds it.
TEST(ModoBomba, ARefusedDefuseIsToldToEveryone) {
    Partida p = bomba();
    p.em(p.ana, p.id_ana, kSitioA);
    segura(p, p.ana, "arm", p.id_ana, 6);
    ASSERT_EQ(p.caixa.tipo(p.bia, "planted").size(), 1u);
    const auto soltos = [&](LinkId link) {
        std::size_t n = 0;
        for (const auto& m : p.caixa.tipo(link, "disarm")) n += lib::json_str(m, "id") == p.id_bia && !lib::json_bool(m, "on", true);
        return n;
    };

    // Out of reach mid-hold: at once, not when the hold runs out.
    p.em(p.bia, p.id_bia, kSitioA + glm::vec3(1, 0, 0));
    segura(p, p.bia, "disarm", p.id_bia, 2);
    p.caixa.de(p.ana);
    p.caixa.de(p.bia);
    p.em(p.bia, p.id_bia, kSitioA + glm::vec3(4, 0, 0));
    p.enviar(p.bia, segurar("disarm", p.id_bia, true));
    EXPECT_EQ(soltos(p.ana), 1u);
    EXPECT_EQ(soltos(p.bia), 1u);

    // Held for the whole 7 s, but out of reach when it completes: refused, and told.
    p.em(p.bia, p.id_bia, kSitioA + glm::vec3(1, 0, 0));
    segura(p, p.bia, "disarm", p.id_bia, 6);
    p.caixa.de(p.ana);
    p.em(p.bia, p.id_bia, kSitioA + glm::vec3(5, 0, 0));
    p.passo(1100ms);
    const auto visto = p.caixa.de(p.ana);
    EXPECT_TRUE(do_tipo(visto, "rend").empty());
    std::size_t off = 0;
    for (const auto& m : do_tipo(visto, "disarm")) off += !lib::json_bool(m, "on", true);
    EXPECT_EQ(off, 1u);
}

// The last of a side falls: the round goes to the other side and the dead wait for the next
// round; with the bomb down the last RED falling does not end it.
TEST(ModoBomba, ASideAllDeadEndsTheRound) {
    Partida p = bomba();
    // In the open, in each other's sight: a head shot kills.
    p.em(p.ana, p.id_ana, {0, 0, 5});
    p.em(p.bia, p.id_bia, {0, 0, -5});
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300, true));
    auto fim = p.caixa.tipo(p.ana, "rend");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(lib::json_str(fim[0], "type"), "alldeath");
    EXPECT_EQ(lib::json_i64(fim[0], "win"), 0);
    p.passo(3500ms);
    EXPECT_EQ(p.srv->vida(p.id_bia), 0);
    p.passo(3000ms);
    EXPECT_EQ(p.srv->vida(p.id_bia), 100);

    p.em(p.ana, p.id_ana, kSitioA);
    segura(p, p.ana, "arm", p.id_ana, 6);
    p.caixa.de(p.ana);
    p.em(p.bia, p.id_bia, {0, 0, -4});
    p.enviar(p.bia, p.acerto(p.id_bia, p.id_ana, 300, true));
    EXPECT_EQ(p.srv->vida(p.id_ana), 0);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "rend").empty());
}

// The round's minutes run out with no bomb down: BLUE held. With one round to win, the
// match ends there.
TEST(ModoBomba, TimeoutGoesToBlueAndTheLastRoundEndsTheMatch) {
    Partida p = bomba(1, 1);
    p.passo(61s);
    auto l = p.caixa.de(p.ana);
    auto fim = do_tipo(l, "rend");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(lib::json_str(fim[0], "type"), "timeout");
    EXPECT_EQ(lib::json_i64(fim[0], "win"), 1);
    ASSERT_EQ(do_tipo(l, "end").size(), 1u);
    EXPECT_EQ(do_tipo(l, "end")[0]["score"], lib::Json::array({0, 1}));
}

// A player who asks for the match again gets the round's state: its number, the time played,
// and the planted bomb with the fuse left.
TEST(ModoBomba, GameCarriesTheRoundAndTheBomb) {
    Partida p = bomba();
    p.em(p.ana, p.id_ana, kSitioA);
    segura(p, p.ana, "arm", p.id_ana, 6);
    p.passo(10s);
    p.enviar(p.bia, {{"t", "ingame"}});
    auto game = p.caixa.tipo(p.bia, "game");
    ASSERT_EQ(game.size(), 1u);
    const lib::Json& rnd = game[0]["game"]["rnd"];
    EXPECT_EQ(lib::json_i64(rnd, "n"), 1);
    EXPECT_FALSE(lib::json_bool(rnd, "over", true));
    EXPECT_NEAR(rnd["bomb"]["left"].get<double>(), 32.0, 0.6);
    EXPECT_EQ(rnd["bomb"]["pos"].size(), 3u);
}
