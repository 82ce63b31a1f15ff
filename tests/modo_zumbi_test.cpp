// The local game server's infection rounds, on a clock the test moves: everyone human until
// the countdown ends, the alpha, claws that turn a human at once, the last survivor named
// once, the round's end either way with the score of rounds won, the next round with
// everyone human again; sides that follow the infection; a joiner's round state; the
// scripted players clawing on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jogo_teste.hpp"

namespace {

using teste::Partida;
using teste::do_tipo;
using jogo::LinkId;
using namespace std::chrono_literals;

Partida infeccao(std::int64_t roteiro = 0, std::int64_t minutos = 3) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    cfg.ocioso = std::chrono::hours(1);   // rounds outlast the idle close of links that only listen
    return Partida({{"mode", "zombie"}, {"roteiro", roteiro}, {"kills", 5}, {"time", minutos}}, false, cfg);
}

lib::Json garra(const std::string& de, const std::string& em, double dano = 40) {
    return {{"t", "hit"}, {"target", em}, {"from", de}, {"dmg", dano}, {"head", false}, {"helm", 0}, {"w", 323010}};
}

// The team of `id` in the roster a fresh "game" gives `link`, and that message's round.
std::pair<std::int64_t, lib::Json> no_game(Partida& p, LinkId link, const std::string& id) {
    p.caixa.de(link);
    p.enviar(link, {{"t", "ingame"}});
    const lib::Json g = p.caixa.um(link, "game")["game"];
    for (const auto& e : g["ents"])
        if (lib::json_str(e, "id") == id) return {lib::json_i64(e, "team"), g["rnd"]};
    return {-1, g["rnd"]};
}

}  // namespace

// Two players: no infection during the countdown; at 15 s one alpha ("alpha" true, 2000
// health, team 0) and the other named last survivor; the claw takes 40 whatever the client
// says; the human killed stands up infected a second later (no replay), which ends the round for
// the infected; six seconds later round 2 makes both human again.
TEST(ModoZumbi, AlphaClawsTheLastHumanThenTheNextRound) {
    Partida p = infeccao();
    // Side by side in the open: the referee judges every hit by where the two stand.
    p.em(p.ana, p.id_ana, {0, 0, 5});
    p.em(p.bia, p.id_bia, {1, 0, 5});
    EXPECT_EQ(no_game(p, p.ana, p.id_bia).first, 1);
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 30));   // both human: no friendly fire
    EXPECT_TRUE(p.caixa.tipo(p.bia, "hp").empty());

    p.passo(14s);
    EXPECT_TRUE(p.caixa.tipo(p.bia, "zinf").empty());
    p.passo(1500ms);
    auto visto = p.caixa.de(p.bia);
    const auto alfa = do_tipo(visto, "zinf");
    ASSERT_EQ(alfa.size(), 1u);
    EXPECT_EQ(alfa[0]["alpha"], true);
    ASSERT_EQ(alfa[0]["ids"].size(), 1u);
    const std::string a = alfa[0]["ids"][0];
    const bool ana_alfa = a == p.id_ana;
    ASSERT_TRUE(ana_alfa || a == p.id_bia);
    const std::string h = ana_alfa ? p.id_bia : p.id_ana;
    const LinkId la = ana_alfa ? p.ana : p.bia, lh = ana_alfa ? p.bia : p.ana;
    const auto ultimo = do_tipo(visto, "zlast");
    ASSERT_EQ(ultimo.size(), 1u);
    EXPECT_EQ(lib::json_str(ultimo[0], "id"), h);

    auto [time_alfa, rnd] = no_game(p, lh, a);
    EXPECT_EQ(time_alfa, 0);
    EXPECT_EQ(rnd["zom"], true);
    EXPECT_GT(rnd["el"].get<double>(), 15.0);
    EXPECT_EQ(no_game(p, la, h).first, 1);

    // The human shoots the alpha (2000 health); the alpha claws for 300 and takes 40.
    p.enviar(lh, p.acerto(h, a, 30));
    EXPECT_EQ(lib::json_i64(p.caixa.um(la, "hp"), "hp"), 1970);
    p.caixa.de(lh);
    p.enviar(la, garra(a, h, 300));
    EXPECT_EQ(lib::json_i64(p.caixa.um(lh, "hp"), "hp"), 60);
    p.enviar(la, garra(a, h));
    p.caixa.de(lh);
    p.enviar(la, garra(a, h));
    visto = p.caixa.de(lh);
    const auto morte = do_tipo(visto, "kill");
    ASSERT_EQ(morte.size(), 1u);
    EXPECT_EQ(lib::json_i64(morte[0], "kc"), 0);
    EXPECT_EQ(morte[0]["w"], 323010);
    // The body lies for a moment (the client shows the death), then stands up infected.
    EXPECT_TRUE(do_tipo(visto, "zinf").empty());
    p.passo(500ms);
    EXPECT_TRUE(p.caixa.tipo(lh, "zinf").empty());
    p.passo(600ms);
    visto = p.caixa.de(lh);
    const auto virou = do_tipo(visto, "zinf");
    ASSERT_EQ(virou.size(), 1u);
    EXPECT_EQ(virou[0]["ids"], lib::Json::array({h}));
    EXPECT_FALSE(virou[0].contains("alpha"));
    const auto fim = do_tipo(visto, "rend");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(lib::json_i64(fim[0], "win"), 0);
    EXPECT_EQ(fim[0]["score"], lib::Json::array({1, 0}));
    EXPECT_TRUE(do_tipo(visto, "zlast").empty());   // named once a round

    // Infected now: a claw of one infected on another changes nothing.
    p.caixa.de(la);
    p.enviar(lh, garra(h, a));
    EXPECT_TRUE(p.caixa.tipo(la, "hp").empty());
    EXPECT_EQ(no_game(p, la, h).first, 0);

    p.passo(6500ms);
    visto = p.caixa.de(lh);
    const auto rodada = do_tipo(visto, "round");
    ASSERT_EQ(rodada.size(), 1u);
    EXPECT_EQ(lib::json_i64(rodada[0], "n"), 2);
    EXPECT_EQ(rodada[0]["score"], lib::Json::array({1, 0}));
    EXPECT_EQ(do_tipo(visto, "spawn").size(), 2u);
    EXPECT_EQ(no_game(p, la, h).first, 1);
    EXPECT_EQ(no_game(p, lh, a).first, 1);
    // Human again, at human health: a claw is friendly fire, a shot from the other side none.
    p.enviar(la, garra(a, h));
    EXPECT_TRUE(p.caixa.tipo(lh, "hp").empty());
    p.passo(15500ms);
    EXPECT_EQ(p.caixa.tipo(lh, "zinf").size(), 1u);   // round 2's alpha
}

// Humans standing when the round's time runs out win it: "rend" win 1 and the score.
TEST(ModoZumbi, HumansHoldUntilTheTime) {
    Partida p = infeccao(0, 1);
    p.passo(16s);
    EXPECT_EQ(p.caixa.tipo(p.ana, "zinf").size(), 1u);
    p.passo(40s);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "rend").empty());
    p.passo(5s);
    auto fim = p.caixa.tipo(p.ana, "rend");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(lib::json_i64(fim[0], "win"), 1);
    EXPECT_EQ(fim[0]["score"], lib::Json::array({0, 1}));
}

// With scripted players the infection spreads on its own: infected scripted players walk to
// the nearest human and claw him ("w" the claw); everyone they kill comes back infected, and
// a round with no human left ends for the infected.
TEST(ModoZumbi, ScriptedInfectedChaseAndClaw) {
    Partida p = infeccao(3);
    p.em(p.ana, p.id_ana, {0, 0, 0});
    p.em(p.bia, p.id_bia, {0, 0, 2});
    std::set<std::string> infectados;
    bool garra_roteiro = false, fim_zero = false;
    for (int i = 0; i < 90 * 20 && !fim_zero; ++i) {
        p.passo(50ms);
        for (const auto& m : p.caixa.de(p.ana)) {
            const std::string t = lib::json_str(m, "t");
            if (t == "zinf")
                for (const auto& id : m["ids"]) infectados.insert(id.get<std::string>());
            if (t == "kill" && lib::json_str(m, "killer").starts_with("r") && m["w"] == 323010) garra_roteiro = true;
            if (t == "rend") fim_zero = lib::json_i64(m, "win") == 0;
        }
        // A guest alpha turns the first scripted player, so the chase is theirs: he steps
        // up to him first, since the server judges a claw by the reach.
        if (i % 10 == 0)
            for (const auto& [link, id] : {std::pair{p.ana, p.id_ana}, std::pair{p.bia, p.id_bia}})
                if (infectados.contains(id) && !infectados.contains("r1"))
                    if (const auto r1 = p.srv->posicao("r1")) {
                        p.em(link, id, {(*r1)[0] + 0.8f, (*r1)[1], (*r1)[2]});
                        p.enviar(link, garra(id, "r1"));
                    }
        p.caixa.de(p.bia);
    }
    EXPECT_TRUE(garra_roteiro);
    EXPECT_TRUE(fim_zero) << "infectados " << infectados.size();
}
