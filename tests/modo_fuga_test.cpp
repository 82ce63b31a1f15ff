// The local game server's escape rounds, on a clock the test moves: the dinosaur side and its
// T-Rex named with every round, the forms' health, the T-Rex's bite bounded by its reach and
// damage, escapes judged by the server's copy of the player's place (once per pause, never
// twice through one exit), the dinosaurs' points for holding the exits, the round's end and
// the next round with the sides swapped; a dinosaur's kind learnt from its attacks; the
// create-room map rule; the scripted players on both sides.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo_teste.hpp"

namespace {

namespace fs = std::filesystem;
using teste::Partida;
using teste::do_tipo;
using jogo::LinkId;
using namespace std::chrono_literals;

// A pack holding only the mission objects: two exits on "DinoValley" (and one object that is
// no exit), none elsewhere.
struct PacoteFuga {
    fs::path dir;
    PacoteFuga() {
        static int n = 0;
        dir = fs::temp_directory_path() / fmt::format("tarvix_fuga_{}_{}", ::getpid(), n++);
        fs::create_directories(dir / "static/game");
        std::ofstream(dir / "static/game/mission_objs.json")
            << R"({"arena":[],"dinovalley":[{"type":"escape","pos":[20,0,0]},{"type":"box","pos":[0,0,0]},)"
               R"({"type":"escape","pos":[-20,0,0]},{"type":"escape","pos":[1,2]}]})";
    }
    ~PacoteFuga() { fs::remove_all(dir); }
};

Partida fuga(const PacoteFuga& pac, bool mesmo_time, std::int64_t roteiro = 0, std::int64_t minutos = 3) {
    jogo::Config cfg;
    cfg.pacote = pac.dir;
    cfg.ocioso = std::chrono::hours(1);
    return Partida({{"mode", "escape"}, {"map", "arena"}, {"roteiro", roteiro}, {"kills", 100}, {"time", minutos}},
                   mesmo_time, cfg);
}

lib::Json mordida(const std::string& de, const std::string& em, double dano) {
    return {{"t", "hit"}, {"target", em}, {"from", de}, {"dmg", dano}, {"head", false}, {"helm", 0}};
}
lib::Json toque(const std::string& id) { return {{"t", "touch"}, {"id", id}, {"p", {0, 0, 0}}}; }

// Steps the match 50 ms at a time with ana and bia standing apart (the scripted players do the
// playing), handing each of ana's messages to `ver`, for at most `passos` steps or until
// `ver` says it has seen enough.
void jogar_com_roteiros(Partida& p, int passos, const std::function<bool(const lib::Json&)>& ver) {
    for (int i = 0; i < passos; ++i) {
        p.passo(50ms);
        if (i % 4 == 0) {
            p.em(p.ana, p.id_ana, {0, 0, 3});
            p.em(p.bia, p.id_bia, {0, 0, -3});
        }
        bool basta = false;
        for (const auto& m : p.caixa.de(p.ana)) basta = ver(m) || basta;
        p.caixa.de(p.bia);
        if (basta) return;
    }
}

}  // namespace

// ana (team 0) is the round's only dinosaur, so its T-Rex (100 health); bia runs. The bite
// counts within the T-Rex's reach and at most its damage; a kill scores 1 for the dinosaurs;
// an escape 5 for the humans only at an exit and once per pause, never twice through one exit;
// a minute with no escape gives the dinosaurs 5 ("escscore"); at the time the side that
// scored more wins the round, and the next one makes bia the T-Rex.
TEST(ModoFuga, RoundsNameTheTrexScoreEscapesAndSwapSides) {
    PacoteFuga pac;
    Partida p = fuga(pac, false);
    const auto inicio = p.caixa.tipo(p.bia, "round");
    ASSERT_EQ(inicio.size(), 1u);
    EXPECT_EQ(inicio[0]["esc"], (lib::Json{{"dino", 0}, {"trex", p.id_ana}}));
    p.caixa.de(p.ana);
    p.enviar(p.bia, {{"t", "ingame"}});
    const lib::Json g = p.caixa.um(p.bia, "game")["game"];
    EXPECT_EQ(g["map"], "DinoValley");   // an escape room plays on a dinosaur map
    EXPECT_EQ(g["rnd"]["esc"]["trex"], p.id_ana);
    EXPECT_EQ(lib::json_i64(g["rnd"], "n"), 1);

    // The human shoots the T-Rex: 100 health.
    p.enviar(p.bia, p.acerto(p.id_bia, p.id_ana, 30));
    EXPECT_EQ(lib::json_i64(p.caixa.um(p.ana, "hp"), "hp"), 70);
    p.caixa.de(p.bia);
    // Out of the T-Rex's reach nothing; within it at most 200.
    p.em(p.ana, p.id_ana, {0, 0, 0});
    p.em(p.bia, p.id_bia, {10, 0, 0});
    p.enviar(p.ana, mordida(p.id_ana, p.id_bia, 200));
    EXPECT_TRUE(p.caixa.tipo(p.bia, "hp").empty());
    p.em(p.bia, p.id_bia, {2, 0, 0});
    p.enviar(p.ana, mordida(p.id_ana, p.id_bia, 5000));
    auto visto = p.caixa.de(p.bia);
    const auto morte = do_tipo(visto, "kill");
    ASSERT_EQ(morte.size(), 1u);
    EXPECT_EQ(morte[0]["score"], lib::Json::array({1, 0}));
    // A dinosaur at an exit scores nothing.
    p.em(p.ana, p.id_ana, {20, 0, 0});
    p.enviar(p.ana, toque(p.id_ana));
    EXPECT_TRUE(p.caixa.tipo(p.ana, "touch").empty());

    p.enviar(p.bia, {{"t", "kcskip"}});
    p.passo(3500ms);   // bia stands again
    p.em(p.bia, p.id_bia, {0, 0, 5});
    p.enviar(p.bia, toque(p.id_bia));   // far from both exits, whatever "p" says
    EXPECT_TRUE(p.caixa.tipo(p.ana, "touch").empty());
    p.em(p.bia, p.id_bia, {22.5f, 1.5f, 1.5f});
    p.enviar(p.bia, toque(p.id_bia));
    const auto fora = p.caixa.tipo(p.ana, "touch");
    ASSERT_EQ(fora.size(), 1u);
    EXPECT_EQ(lib::json_str(fora[0], "id"), p.id_bia);
    EXPECT_EQ(fora[0]["score"], lib::Json::array({1, 5}));
    p.enviar(p.bia, toque(p.id_bia));   // again at once
    p.passo(10s);
    p.enviar(p.bia, toque(p.id_bia));   // the same exit after the pause
    EXPECT_TRUE(p.caixa.tipo(p.ana, "touch").empty());
    p.em(p.bia, p.id_bia, {-20, 0, 0});
    p.enviar(p.bia, toque(p.id_bia));
    EXPECT_EQ(p.caixa.um(p.ana, "touch")["score"], lib::Json::array({1, 10}));

    // A minute since that escape: the dinosaurs held the exits.
    p.passo(59s);
    EXPECT_TRUE(p.caixa.tipo(p.bia, "escscore").empty());
    p.passo(2s);
    EXPECT_EQ(p.caixa.um(p.bia, "escscore")["score"], lib::Json::array({6, 10}));
    // The round's 3 minutes: one more minute held, 11 to 10 for the dinosaurs this round.
    p.passo(100s);
    EXPECT_TRUE(p.caixa.tipo(p.bia, "rend").empty());
    p.passo(12s);
    visto = p.caixa.de(p.bia);
    const auto fim = do_tipo(visto, "rend");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(lib::json_i64(fim[0], "win"), 0);
    EXPECT_EQ(fim[0]["score"], lib::Json::array({11, 10}));
    // No bite, no escape between rounds.
    p.enviar(p.bia, toque(p.id_bia));
    EXPECT_TRUE(p.caixa.tipo(p.bia, "touch").empty());

    p.passo(6500ms);
    visto = p.caixa.de(p.ana);
    const auto rodada = do_tipo(visto, "round");
    ASSERT_EQ(rodada.size(), 1u);
    EXPECT_EQ(lib::json_i64(rodada[0], "n"), 2);
    EXPECT_EQ(rodada[0]["esc"], (lib::Json{{"dino", 1}, {"trex", p.id_bia}}));
    EXPECT_EQ(do_tipo(visto, "spawn").size(), 2u);
    // ana is human now (100 health); her exits count afresh.
    p.em(p.ana, p.id_ana, {0, 0, 0});
    p.em(p.bia, p.id_bia, {1, 0, 0});
    p.enviar(p.bia, mordida(p.id_bia, p.id_ana, 30));
    EXPECT_EQ(lib::json_i64(p.caixa.um(p.ana, "hp"), "hp"), 70);
    p.em(p.ana, p.id_ana, {20, 0, 0});
    p.enviar(p.ana, toque(p.id_ana));
    EXPECT_EQ(p.caixa.um(p.bia, "touch")["score"], lib::Json::array({16, 10}));
}

// Two dinosaurs on team 0: ana the T-Rex, bia a chosen kind. bia's health follows what its
// attacks give away (350 until then, the spitter's clip 250, the blast 200, the 70 bite 350),
// the damage taken staying taken; its bites are bounded by the farthest any kind reaches.
TEST(ModoFuga, DinosaurKindFromItsAttacksAndBoundedBites) {
    PacoteFuga pac;
    Partida p = fuga(pac, true, 1);   // r1 runs for team 1
    const auto inicio = p.caixa.tipo(p.ana, "round");
    ASSERT_EQ(inicio.size(), 1u);
    EXPECT_EQ(inicio[0]["esc"], (lib::Json{{"dino", 0}, {"trex", p.id_ana}}));
    p.caixa.de(p.bia);
    // No friendly fire among dinosaurs.
    p.enviar(p.ana, mordida(p.id_ana, p.id_bia, 100));
    EXPECT_TRUE(p.caixa.tipo(p.bia, "hp").empty());

    p.enviar(p.bia, {{"t", "fx"}, {"k", "up"}, {"id", p.id_bia}, {"a", "/Up_Escape_Attack_A.q8a"}, {"ts", 0}});
    EXPECT_EQ(lib::json_str(p.caixa.um(p.ana, "fx"), "a"), "/Up_Escape_Attack_A.q8a");
    p.enviar(p.bia, mordida(p.id_bia, p.id_bia, 1));   // the blast's kind: 200 health
    EXPECT_EQ(lib::json_i64(p.caixa.um(p.ana, "hp"), "hp"), 199);
    p.enviar(p.bia, mordida(p.id_bia, "r1", 70));      // the first kind's bite: 350
    auto hp = p.caixa.tipo(p.ana, "hp");
    ASSERT_EQ(hp.size(), 1u);
    EXPECT_EQ(lib::json_str(hp[0], "id"), "r1");
    EXPECT_EQ(lib::json_i64(hp[0], "hp"), 30);
    p.enviar(p.bia, mordida(p.id_bia, p.id_bia, 1));
    EXPECT_EQ(lib::json_i64(p.caixa.um(p.ana, "hp"), "hp"), 198);

    // Far away only the spitter's ray reaches (10); beyond it nothing.
    p.em(p.bia, p.id_bia, {60, 0, 60});
    p.passo(100ms);
    p.caixa.de(p.ana);
    p.enviar(p.bia, mordida(p.id_bia, "r1", 70));
    EXPECT_EQ(lib::json_i64(p.caixa.um(p.ana, "hp"), "hp"), 20);
    p.em(p.bia, p.id_bia, {300, 0, 0});
    p.enviar(p.bia, mordida(p.id_bia, "r1", 10));
    EXPECT_TRUE(p.caixa.tipo(p.ana, "hp").empty());
}

// An escape room keeps a dinosaur map it names and takes the first for any other.
TEST(ModoFuga, RoomMapIsADinosaurMap) {
    PacoteFuga pac;
    for (const auto& [pedido, fica] : std::vector<std::pair<std::string, std::string>>{
             {"DinoCanyon", "DinoCanyon"}, {"DinoTemple", "DinoTemple"}, {"Library", "DinoValley"}, {"dinocanyon", "DinoValley"}}) {
        jogo::Config cfg;
        cfg.pacote = pac.dir;
        Partida p({{"mode", "escape"}, {"map", pedido}}, false, cfg);
        p.enviar(p.ana, {{"t", "ingame"}});
        EXPECT_EQ(p.caixa.um(p.ana, "game")["game"]["map"], fica) << pedido;
    }
}

// The goal reached in round 1 ends neither the round nor the match: the other side runs
// once too (round 2, sides swapped), and the match ends at the end of that round.
TEST(ModoFuga, TheGoalWaitsForBothSidesToRun) {
    PacoteFuga pac;
    jogo::Config cfg;
    cfg.pacote = pac.dir;
    cfg.ocioso = std::chrono::hours(1);
    Partida p({{"mode", "escape"}, {"map", "arena"}, {"roteiro", 0}, {"kills", 10}, {"time", 1}}, false, cfg);
    // bia runs in round 1: two escapes, the room's goal.
    p.em(p.bia, p.id_bia, {20, 0, 0});
    p.enviar(p.bia, toque(p.id_bia));
    p.passo(10s);
    p.caixa.de(p.ana);
    p.em(p.bia, p.id_bia, {-20, 0, 0});
    p.enviar(p.bia, toque(p.id_bia));
    EXPECT_EQ(p.caixa.um(p.ana, "touch")["score"], lib::Json::array({0, 10}));
    p.passo(5s);
    auto visto = p.caixa.de(p.ana);
    EXPECT_TRUE(do_tipo(visto, "rend").empty());
    EXPECT_TRUE(do_tipo(visto, "end").empty());
    // The round's minute: bia's side takes it, and the sides swap.
    p.passo(50s);
    visto = p.caixa.de(p.ana);
    ASSERT_EQ(do_tipo(visto, "rend").size(), 1u);
    EXPECT_TRUE(do_tipo(visto, "end").empty());
    p.passo(6500ms);
    visto = p.caixa.de(p.ana);
    const auto rodada = do_tipo(visto, "round");
    ASSERT_EQ(rodada.size(), 1u);
    EXPECT_EQ(rodada[0]["esc"]["dino"], 1);
    // ana runs once in round 2; at its end the match is over, bia's side ahead.
    p.passo(10s);
    p.caixa.de(p.bia);
    p.em(p.ana, p.id_ana, {20, 0, 0});
    p.enviar(p.ana, toque(p.id_ana));
    EXPECT_EQ(p.caixa.um(p.bia, "touch")["score"], lib::Json::array({5, 10}));
    p.passo(40s);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "end").empty());
    p.passo(15s);
    const auto fim = p.caixa.tipo(p.ana, "end");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(fim[0]["score"], lib::Json::array({5, 10}));
    for (const lib::Json& l : fim[0]["ents"])
        EXPECT_EQ(lib::json_i64(l, "missions"), lib::json_str(l, "id") == p.id_bia ? 2 : 1) << l;
}

// Once both sides ran (round 3 on), the match ends the moment a side reaches the goal the
// players are shown, not at the end of a later round: 5 (round 1), 5 (round 2), then the
// third escape makes 15 of 15 and "end" follows with that score.
TEST(ModoFuga, FromTheThirdRoundTheGoalEndsTheMatchAtOnce) {
    PacoteFuga pac;
    jogo::Config cfg;
    cfg.pacote = pac.dir;
    cfg.ocioso = std::chrono::hours(1);
    Partida p({{"mode", "escape"}, {"map", "arena"}, {"roteiro", 0}, {"kills", 15}, {"time", 1}}, false, cfg);
    // Each round: the human side's player escapes once, then the round runs out.
    const auto rodada = [&](LinkId link, const std::string& id, std::int64_t n) {
        p.passo(1s);
        p.em(link, id, {20, 0, 0});
        p.enviar(link, toque(id));
        // Past the round's minute, before the dinosaurs' hold of the exits scores.
        p.passo(59500ms);
        auto visto = p.caixa.de(p.ana);
        EXPECT_EQ(do_tipo(visto, "rend").size(), 1u) << n;
        EXPECT_TRUE(do_tipo(visto, "end").empty()) << n;
        p.passo(6500ms);
        visto = p.caixa.de(p.ana);
        const auto r = do_tipo(visto, "round");
        ASSERT_EQ(r.size(), 1u) << n;
        EXPECT_EQ(lib::json_i64(r[0], "n"), n + 1);
        p.caixa.de(p.bia);
    };
    rodada(p.bia, p.id_bia, 1);   // 0 - 5
    rodada(p.ana, p.id_ana, 2);   // 5 - 5
    // Round 3: bia runs again, twice through two exits: 5 - 15 ends it there.
    p.passo(1s);
    p.em(p.bia, p.id_bia, {20, 0, 0});
    p.enviar(p.bia, toque(p.id_bia));
    EXPECT_TRUE(p.caixa.tipo(p.ana, "end").empty());
    p.passo(10s);
    p.caixa.de(p.ana);
    p.em(p.bia, p.id_bia, {-20, 0, 0});
    p.enviar(p.bia, toque(p.id_bia));
    const auto visto = p.caixa.de(p.ana);
    ASSERT_EQ(do_tipo(visto, "touch").size(), 1u);
    EXPECT_EQ(do_tipo(visto, "touch")[0]["score"], lib::Json::array({5, 15}));
    ASSERT_EQ(do_tipo(visto, "rend").size(), 1u);
    EXPECT_EQ(lib::json_i64(do_tipo(visto, "rend")[0], "win"), 1);
    const auto fim = do_tipo(visto, "end");
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(fim[0]["score"], lib::Json::array({5, 15}));
    // Nothing more is scored: no round 4, no holding points.
    p.passo(70s);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "round").empty());
    EXPECT_TRUE(p.caixa.tipo(p.ana, "escscore").empty());
}

// Scripted players play both sides: as humans they run for the exits and get out; as
// dinosaurs (round 2) they chase the players and bite with the clip before the hit.
TEST(ModoFuga, ScriptedPlayersRunAndBite) {
    PacoteFuga pac;
    jogo::Config cfg;
    cfg.pacote = pac.dir;
    cfg.ocioso = std::chrono::hours(1);
    // A goal one round's escapes do not reach: round 2 must come.
    Partida p({{"mode", "escape"}, {"map", "arena"}, {"roteiro", 3}, {"kills", 300}, {"time", 1}}, true, cfg);
    std::set<std::string> fugiram, morderam;
    bool clipe = false, rodada2 = false;
    jogar_com_roteiros(p, 110 * 20, [&](const lib::Json& m) {
        const std::string t = lib::json_str(m, "t");
        if (t == "touch") fugiram.insert(lib::json_str(m, "id"));
        if (t == "fx" && lib::json_str(m, "k") == "up" && lib::json_str(m, "id").starts_with("r")) clipe = true;
        if (t == "round") rodada2 = lib::json_i64(m, "n") == 2;
        // A bite carries no weapon; the scripted humans' shots do.
        if (t == "kill" && rodada2 && m["w"] == "") morderam.insert(lib::json_str(m, "killer"));
        return false;
    });
    EXPECT_FALSE(fugiram.empty());
    for (const auto& id : fugiram) EXPECT_TRUE(id.starts_with("r")) << id;
    EXPECT_TRUE(rodada2);
    EXPECT_TRUE(clipe);
    EXPECT_FALSE(morderam.empty());
    for (const auto& id : morderam) EXPECT_TRUE(id.starts_with("r")) << id;
}

// A scripted human's escape is an objective of his, as a client's is: the results count
// each one. The goal (one escape) comes in round 1; the match ends after round 2.
TEST(ModoFuga, ScriptedEscapesCountAsObjectives) {
    PacoteFuga pac;
    jogo::Config cfg;
    cfg.pacote = pac.dir;
    cfg.ocioso = std::chrono::hours(1);
    Partida p({{"mode", "escape"}, {"map", "arena"}, {"roteiro", 3}, {"kills", 5}, {"time", 1}}, true, cfg);
    std::map<std::string, std::int64_t> fugas;
    std::optional<lib::Json> fim;
    std::int64_t rodada = 1;
    jogar_com_roteiros(p, 160 * 20, [&](const lib::Json& m) {
        const std::string t = lib::json_str(m, "t");
        if (t == "touch") ++fugas[lib::json_str(m, "id")];
        if (t == "round") rodada = lib::json_i64(m, "n");
        if (t == "end") fim = m;
        return fim.has_value();
    });
    ASSERT_FALSE(fugas.empty());
    ASSERT_TRUE(fim);
    EXPECT_EQ(rodada, 2);
    std::int64_t contadas = 0;
    for (const lib::Json& l : (*fim)["ents"]) {
        const std::string id = lib::json_str(l, "id");
        EXPECT_EQ(lib::json_i64(l, "missions"), fugas.contains(id) ? fugas[id] : 0) << id;
        contadas += lib::json_i64(l, "missions");
    }
    EXPECT_GT(contadas, 0);
}
