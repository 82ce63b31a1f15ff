// The local game server's gun game, on a clock the test moves: the sixteen levels in "game"
// (the knife last, the pack catalogue's list) with each player's level and weapon, a level per
// kill ("gg" with the next weapon), a knife kill taking the victim a level down, the knife's
// level where only the knife counts and its kill wins, and the scripted players carrying
// their level's weapon.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "armas.hpp"
#include "jogo_teste.hpp"
#include "nucleo/lib.hpp"

namespace {

using teste::Partida;
using teste::do_tipo;
using namespace std::chrono_literals;

Partida gungame(std::int64_t roteiro = 0) {
    jogo::Config cfg;
    cfg.ocioso = std::chrono::hours(1);
    return Partida({{"mode", "gungame"}, {"roteiro", roteiro}, {"kills", 3}, {"time", 10}}, false, cfg);
}

lib::Json golpe(const std::string& de, const std::string& em, lib::Json w) {
    return {{"t", "hit"}, {"target", em}, {"from", de}, {"dmg", 300}, {"head", false}, {"helm", 0}, {"w", std::move(w)}};
}

// Kills `vitima` with `w` and brings it back up: what every player saw of it.
std::vector<lib::Json> abater(Partida& p, jogo::LinkId de, const std::string& id_de, jogo::LinkId em,
                              const std::string& id_em, lib::Json w) {
    p.enviar(de, golpe(id_de, id_em, std::move(w)));
    p.enviar(em, {{"t", "kcskip"}});
    auto visto = p.caixa.de(p.ana);
    p.passo(3100ms);
    p.caixa.de(p.bia);
    return visto;
}

}  // namespace

// "game" lists the catalogue's sixteen levels, the knife last, with every player at level 0
// holding the first weapon; the pack's catalogue carries the same list.
TEST(ModoGunGame, GameListsTheLevels) {
    Partida p = gungame();
    p.caixa.de(p.ana);
    p.enviar(p.ana, {{"t", "ingame"}});
    const lib::Json g = p.caixa.um(p.ana, "game")["game"];
    ASSERT_EQ(g["gg"].size(), 16u);
    EXPECT_EQ(g["gg"].back(), "301001");
    for (const auto& e : g["ents"]) {
        EXPECT_EQ(lib::json_i64(e, "gg"), 0);
        EXPECT_EQ(e["weapon"], g["gg"][0]);
    }
    const auto texto = lib::read_file(std::filesystem::path(TARVIX_PACOTE_DIR) / "static/game/weapons.json", 1u << 22);
    ASSERT_TRUE(texto);
    const auto catalogo = lib::parse_json(*texto);
    ASSERT_TRUE(catalogo);
    EXPECT_EQ((*catalogo)["gungame"], g["gg"]);
    // Every level's weapon is one the catalogue (or the built-in M4A1) has.
    for (const auto& c : g["gg"]) {
        bool tem = c == "m4a1";
        for (const auto& w : (*catalogo)["weapons"]) tem = tem || w.value("id", std::string()) == c;
        EXPECT_TRUE(tem) << c;
    }
}

// Each kill moves the killer up a level with the next weapon ("gg" to everyone after the
// "kill" that carries the score); a knife kill also takes the victim down; on the knife's
// level a gun kill changes nothing, nor a "knife" kill from afar, and the knife kill within
// reach ends the match.
TEST(ModoGunGame, LevelsKnifeDownAndKnifeWin) {
    Partida p = gungame();
    p.em(p.ana, p.id_ana, {0, 0, 0});
    p.em(p.bia, p.id_bia, {1.5f, 0, 0});
    const auto& armas = pacote::ARMAS_GUN_GAME;
    auto visto = abater(p, p.ana, p.id_ana, p.bia, p.id_bia, 103060);
    ASSERT_EQ(do_tipo(visto, "kill").size(), 1u);
    EXPECT_EQ(do_tipo(visto, "kill")[0]["score"], lib::Json::array({1, 0}));
    auto gg = do_tipo(visto, "gg");
    ASSERT_EQ(gg.size(), 1u);
    EXPECT_EQ(gg[0], (lib::Json{{"t", "gg"}, {"id", p.id_ana}, {"lvl", 1}, {"w", armas[1]}, {"down", false}}));
    // The kill comes first: a client sees the score before the level.
    EXPECT_LT(std::find(visto.begin(), visto.end(), do_tipo(visto, "kill")[0]),
              std::find(visto.begin(), visto.end(), gg[0]));

    // Bia knifes ana (level 1): bia up, ana down with "down".
    visto = abater(p, p.bia, p.id_bia, p.ana, p.id_ana, "301001");
    gg = do_tipo(visto, "gg");
    ASSERT_EQ(gg.size(), 2u);
    EXPECT_EQ(gg[0]["id"], p.id_bia);
    EXPECT_EQ(gg[1], (lib::Json{{"t", "gg"}, {"id", p.id_ana}, {"lvl", 0}, {"w", armas[0]}, {"down", true}}));

    // Up to the knife's level (the room's kill limit does not end a gun game).
    for (std::size_t n = 1; n < armas.size(); ++n) {
        visto = abater(p, p.ana, p.id_ana, p.bia, p.id_bia, "103004");
        ASSERT_TRUE(do_tipo(visto, "end").empty()) << n;
    }
    p.caixa.de(p.ana);
    p.enviar(p.ana, {{"t", "ingame"}});
    for (const auto& e : p.caixa.um(p.ana, "game")["game"]["ents"])
        if (e["id"] == p.id_ana) {
            EXPECT_EQ(e["weapon"], "301001");
            EXPECT_EQ(lib::json_i64(e, "gg"), 15);
        }
    visto = abater(p, p.ana, p.id_ana, p.bia, p.id_bia, 103004);
    EXPECT_TRUE(do_tipo(visto, "gg").empty());
    EXPECT_TRUE(do_tipo(visto, "end").empty());
    // A weapon of another type is no knife either, nor the knife from 20 m.
    visto = abater(p, p.ana, p.id_ana, p.bia, p.id_bia, {{"id", "301001"}});
    EXPECT_TRUE(do_tipo(visto, "end").empty());
    p.em(p.bia, p.id_bia, {20, 0, 0});
    visto = abater(p, p.ana, p.id_ana, p.bia, p.id_bia, "301001");
    EXPECT_TRUE(do_tipo(visto, "end").empty());
    p.em(p.bia, p.id_bia, {1.5f, 0, 0});
    visto = abater(p, p.ana, p.id_ana, p.bia, p.id_bia, 301001);
    ASSERT_EQ(do_tipo(visto, "end").size(), 1u);
}

// The scripted players carry their level's weapon in their state frames and shots.
TEST(ModoGunGame, ScriptedPlayersCarryTheirLevel) {
    Partida p = gungame(1);
    p.em(p.ana, p.id_ana, {-2, 0, 0});
    bool quadro = false, tiro = false;
    for (int i = 0; i < 200 && !(quadro && tiro); ++i) {
        p.passo(50ms);
        for (const auto& f : p.caixa.quadros(p.ana))
            for (const auto& e : f.entries) quadro = quadro || (e.id == "r1" && e.text == pacote::ARMAS_GUN_GAME[0]);
        for (const auto& m : p.caixa.tipo(p.ana, "fx")) tiro = tiro || m["w"] == pacote::ARMAS_GUN_GAME[0];
    }
    EXPECT_TRUE(quadro);
    EXPECT_TRUE(tiro);
}
