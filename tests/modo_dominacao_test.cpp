// The local game server's domination, on a clock the test moves: the three zones in "game",
// a zone taken by the only side standing in it ("dom" progress towards its end, then the
// capture), contested while both sides stand there, an enemy zone swung all the way back, a
// point per zone held, kills that score nothing, the match won on points, zones redefined by
// a game master ("domz"), and the scripted players capturing on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jogo_teste.hpp"

namespace {

using teste::Partida;
using namespace std::chrono_literals;

Partida dominacao(std::int64_t kills = 100, std::int64_t roteiro = 0, lib::Json mapa = nullptr) {
    jogo::Config cfg;
    cfg.ocioso = std::chrono::hours(1);
    // The scripted players all on BLUE, whose captures the tests look for.
    lib::Json sala{{"mode", "dom"}, {"roteiro", roteiro}, {"roteiro_time", 1}, {"kills", kills}, {"time", 10}};
    if (!mapa.is_null()) {
        sala["map"] = mapa;
        cfg.pacote = TARVIX_PACOTE_DIR;
    }
    return Partida(sala, false, cfg);
}

lib::Json zonas_do_game(Partida& p, jogo::LinkId link) {
    p.caixa.de(link);
    p.enviar(link, {{"t", "ingame"}});
    return p.caixa.um(link, "game")["game"]["dom"];
}

// The last "dom" a link got since the last look, with every capture among them.
struct Visto {
    lib::Json ultimo;
    std::vector<lib::Json> capturas;
};
Visto dom_de(Partida& p, jogo::LinkId link) {
    Visto v;
    for (const auto& m : p.caixa.tipo(link, "dom")) {
        v.ultimo = m;
        for (const auto& c : m["cap"]) v.capturas.push_back(c);
    }
    return v;
}

void andar(Partida& p, std::chrono::milliseconds tempo, const std::vector<std::pair<bool, glm::vec3>>& onde) {
    for (auto t = 0ms; t < tempo; t += 250ms) {
        for (const auto& [ana, pos] : onde) p.em(ana ? p.ana : p.bia, ana ? p.id_ana : p.id_bia, pos);
        p.passo(250ms);
    }
}

}  // namespace

// "game" holds exactly three zones A, B, C with their reach and a neutral start.
TEST(ModoDominacao, GameListsThreeNeutralZones) {
    Partida p = dominacao();
    const lib::Json zonas = zonas_do_game(p, p.ana);
    ASSERT_EQ(zonas.size(), 3u);
    const char* nomes[] = {"A", "B", "C"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lib::json_str(zonas[i], "n"), nomes[i]);
        EXPECT_EQ(zonas[i]["p"].size(), 3u);
        EXPECT_FLOAT_EQ(zonas[i]["r"].get<float>(), 4.0f);
        EXPECT_FLOAT_EQ(zonas[i]["h"].get<float>(), 1.8f);
        EXPECT_EQ(lib::json_i64(zonas[i], "o"), -1);
        EXPECT_EQ(zonas[i]["pr"].get<double>(), 0.0);
    }
}

// RED alone in A moves its progress towards -1 and takes it after five seconds; BLUE
// stepping in makes it contested (no progress); BLUE alone then swings it all the way to +1
// before it changes hands; a point per zone held every five seconds.
TEST(ModoDominacao, CaptureContestAndRetake) {
    Partida p = dominacao();
    const lib::Json zonas = zonas_do_game(p, p.ana);
    const glm::vec3 a(zonas[0]["p"][0].get<float>(), zonas[0]["p"][1].get<float>(), zonas[0]["p"][2].get<float>());
    const glm::vec3 longe(200, 0, 200);

    andar(p, 2500ms, {{true, a}, {false, longe}});
    Visto v = dom_de(p, p.bia);
    ASSERT_FALSE(v.ultimo.is_null());
    const double metade = v.ultimo["z"][0][1].get<double>();
    EXPECT_LT(metade, -0.3);
    EXPECT_GT(metade, -0.7);
    EXPECT_EQ(v.ultimo["z"][0][0].get<std::int64_t>(), -1);   // nobody's until taken
    EXPECT_TRUE(v.capturas.empty());

    andar(p, 3000ms, {{true, a}, {false, longe}});
    v = dom_de(p, p.ana);
    ASSERT_EQ(v.capturas.size(), 1u);
    EXPECT_EQ(v.capturas[0], lib::Json::array({0, 0}));
    EXPECT_EQ(v.ultimo["z"][0], lib::Json::array({0, -1.0, 0}));
    EXPECT_EQ(v.ultimo["z"][1], lib::Json::array({-1, 0.0, 0}));

    // Both sides in A: contested, the progress holds.
    andar(p, 2000ms, {{true, a}, {false, a + glm::vec3(1, 0, 0)}});
    v = dom_de(p, p.ana);
    EXPECT_EQ(v.ultimo["z"][0], lib::Json::array({0, -1.0, 1}));

    // BLUE alone: ten seconds from one end to the other, RED's until then.
    andar(p, 5000ms, {{true, longe}, {false, a}});
    v = dom_de(p, p.ana);
    EXPECT_EQ(v.ultimo["z"][0][0].get<std::int64_t>(), 0);
    EXPECT_NEAR(v.ultimo["z"][0][1].get<double>(), 0.0, 0.06);
    andar(p, 5500ms, {{true, longe}, {false, a}});
    v = dom_de(p, p.ana);
    ASSERT_EQ(v.capturas.size(), 1u);
    EXPECT_EQ(v.capturas[0], lib::Json::array({0, 1}));
    EXPECT_EQ(v.ultimo["z"][0][0].get<std::int64_t>(), 1);
    // RED held A for about ten seconds: a point at each five-second tick it held it through
    // (two or three, by where the capture fell against the ticks); the score rides on "dom".
    EXPECT_GE(v.ultimo["score"][0].get<int>(), 2);
    EXPECT_LE(v.ultimo["score"][0].get<int>(), 3);
    EXPECT_EQ(v.ultimo["score"][1], 0);
}

// Kills score nothing; the match ends when a side's zone points reach the room's target.
TEST(ModoDominacao, KillsScoreNothingPointsWin) {
    Partida p = dominacao(3);
    const lib::Json zonas = zonas_do_game(p, p.ana);
    const glm::vec3 c(zonas[2]["p"][0].get<float>(), zonas[2]["p"][1].get<float>(), zonas[2]["p"][2].get<float>());
    p.enviar(p.bia, p.acerto(p.id_bia, p.id_ana, 300));
    EXPECT_EQ(p.caixa.um(p.bia, "kill")["score"], lib::Json::array({0, 0}));
    andar(p, 5500ms, {{false, c}});
    EXPECT_TRUE(p.caixa.tipo(p.ana, "end").empty());
    andar(p, 15000ms, {{false, c}});
    const auto fim = p.caixa.tipo(p.ana, "end");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(fim[0]["score"][1], 3);
    EXPECT_EQ(fim[0]["score"][0], 0);
}

// A side holding all three zones ends on the room's target, never over it, whatever the
// target's remainder by three.
TEST(ModoDominacao, ThreeZonesHeldEndOnTheTarget) {
    for (const std::int64_t alvo : {10, 11, 12}) {
        SCOPED_TRACE(alvo);
        Partida p = dominacao(alvo);
        const lib::Json zonas = zonas_do_game(p, p.ana);
        ASSERT_EQ(zonas.size(), 3u);
        for (const lib::Json& z : zonas)
            andar(p, 6000ms, {{false, glm::vec3(z["p"][0].get<float>(), z["p"][1].get<float>(), z["p"][2].get<float>())}});
        std::vector<lib::Json> fim;
        for (int i = 0; i < 40 && fim.empty(); ++i) {
            andar(p, 1000ms, {});
            fim = p.caixa.tipo(p.ana, "end");
        }
        ASSERT_EQ(fim.size(), 1u);
        EXPECT_EQ(std::max(fim[0]["score"][0].get<std::int64_t>(), fim[0]["score"][1].get<std::int64_t>()), alvo);
    }
}

// A game master's new zones reach everyone as "domz" and count from then on; malformed
// zone objects are skipped, and a list with none changes nothing.
TEST(ModoDominacao, RedefinedZones) {
    Partida p = dominacao();
    const lib::Json novas = lib::Json::array(
        {{{"n", "A"}, {"p", {30, 0, 30}}, {"r", 6}},
         {{"n", "B"}, {"p", {"x", 0, 0}}},
         {{"n", "B"}, {"p", {140, 0, 30}}, {"r", 1e9}, {"h", -5}},
         {{"n", "C"}, {"p", {50, 0, 30}}}});
    p.caixa.por(p.srv->redefinir_zonas(1, novas));
    const lib::Json domz = p.caixa.um(p.bia, "domz")["dom"];
    ASSERT_EQ(domz.size(), 3u);
    EXPECT_EQ(domz[0]["p"], lib::Json::array({30.0, 0.0, 30.0}));
    EXPECT_FLOAT_EQ(domz[0]["r"].get<float>(), 6.0f);
    EXPECT_EQ(domz[1]["p"], lib::Json::array({140.0, 0.0, 30.0}));
    EXPECT_FLOAT_EQ(domz[1]["r"].get<float>(), 50.0f);   // bounded
    EXPECT_FLOAT_EQ(domz[1]["h"].get<float>(), 0.5f);
    EXPECT_EQ(zonas_do_game(p, p.ana), domz);
    andar(p, 5500ms, {{true, {31, 0, 31}}});
    EXPECT_EQ(dom_de(p, p.ana).capturas, (std::vector<lib::Json>{lib::Json::array({0, 0})}));

    p.caixa.por(p.srv->redefinir_zonas(1, lib::Json::array({{{"p", "nada"}}})));
    EXPECT_TRUE(p.caixa.tipo(p.ana, "domz").empty());
}

// The pack's domination maps carry their own three zones; the scripted players walk to the
// zones and take them for their side.
TEST(ModoDominacao, PackZonesAndScriptedCapture) {
    Partida p = dominacao(100, 2, "Library");
    const lib::Json zonas = zonas_do_game(p, p.ana);
    ASSERT_EQ(zonas.size(), 3u);
    EXPECT_NE(zonas[0]["p"], lib::Json::array({-12.0, 0.0, 0.0}));   // not the fallback
    bool tomou = false;
    for (int i = 0; i < 60 * 4 && !tomou; ++i) {
        p.passo(250ms);
        for (const auto& c : dom_de(p, p.ana).capturas) tomou = tomou || c[1] == 1;
        p.caixa.de(p.bia);
    }
    EXPECT_TRUE(tomou);
}

// In a running match on a pack map with a second layout the zones move halfway through its
// time: "domz" to everyone once, with the map's second zones, owners and progress reset, and
// captures count there from then on (the capturer's objective in the end rows). A map without
// one keeps its zones.
TEST(ModoDominacao, ZonesMoveHalfwayThroughTheMatch) {
    Partida p = dominacao(1000, 0, "Library");
    const lib::Json primeiras = zonas_do_game(p, p.ana);
    p.passo(4min);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "domz").empty());
    p.passo(61s);
    const auto domz = p.caixa.tipo(p.bia, "domz");
    ASSERT_EQ(domz.size(), 1u);
    const lib::Json segundas = domz[0]["dom"];
    ASSERT_EQ(segundas.size(), 3u);
    EXPECT_NE(segundas, primeiras);
    for (const lib::Json& z : segundas) EXPECT_EQ(lib::json_i64(z, "o"), -1);
    EXPECT_EQ(zonas_do_game(p, p.bia), segundas);
    const glm::vec3 c(segundas[0]["p"][0].get<float>(), segundas[0]["p"][1].get<float>(), segundas[0]["p"][2].get<float>());
    andar(p, 5500ms, {{true, c}});
    EXPECT_EQ(dom_de(p, p.ana).capturas, (std::vector<lib::Json>{lib::Json::array({0, 0})}));
    p.passo(5min);
    const auto depois = p.caixa.de(p.ana);
    const auto tipo = [&](std::string_view t) {
        return std::count_if(depois.begin(), depois.end(), [&](const lib::Json& m) { return lib::json_str(m, "t") == t; });
    };
    EXPECT_EQ(tipo("domz"), 0);
    ASSERT_EQ(tipo("end"), 1);
    const auto fim = std::vector<lib::Json>{*std::find_if(depois.begin(), depois.end(), [](const lib::Json& m) {
        return lib::json_str(m, "t") == "end";
    })};
    ASSERT_EQ(fim.size(), 1u);
    for (const lib::Json& e : fim[0]["ents"])
        EXPECT_EQ(lib::json_i64(e, "missions"), lib::json_str(e, "id") == p.id_ana ? 1 : 0) << e;

    Partida sem = dominacao();
    sem.passo(6min);
    EXPECT_TRUE(sem.caixa.tipo(sem.ana, "domz").empty());
}
