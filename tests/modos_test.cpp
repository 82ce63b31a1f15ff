// Domination, kill confirmed and gun game on the client: the server's messages applied to the
// shared record with the lines they give the feed, and the session's router reaching the
// handler through the table the modes install, whatever the session's mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modos/modes.hpp"
#include "sessao/online.hpp"

namespace {

using online::ModesState;

const std::string kEu = "p1";

lib::Json j(const std::string& texto) { return *lib::parse_json(texto); }

std::string nome(const std::string& id) {
    if (id == kEu) return "Eu";
    if (id == "p2") return "Rival";
    return "";
}

std::vector<std::string> msg(ModesState& s, const std::string& texto, float now = 10, std::int32_t team = 0,
                             const std::string& eu = kEu) {
    return s.handle_message(j(texto), now, eu, team, nome);
}

// Three zones A, B, C as a "game" defines them.
ModesState dominacao() {
    ModesState s;
    msg(s, R"({"t":"game","game":{"dom":[{"n":"A","p":[0,0,0]},{"n":"B","p":[10,0,0],"r":5,"h":2,"o":1,"pr":0.5},
             {"n":"C","p":[20,1,0]}]}})");
    return s;
}

}  // namespace

// Zone state and captures: each row a "dom" message, the side that sees it, and what follows.
TEST(Modos, DomZonesAndCaptures) {
    struct Caso {
        const char* texto;
        std::int32_t team;
        std::vector<std::string> linhas;
        std::optional<std::string> status;
    };
    const std::vector<Caso> casos = {
        {R"({"t":"dom","cap":[[1,0]]})", 0, {"RED capturou B"}, "ZONA B CAPTURADA"},
        {R"({"t":"dom","cap":[[1,0]]})", 1, {"RED capturou B"}, "PERDEMOS A ZONA B"},
        {R"({"t":"dom","cap":[[2,1],[0]]})", 1, {"BLUE capturou C", "RED capturou A"}, "PERDEMOS A ZONA A"},
        // Out of range, negative, float or missing indexes are skipped.
        {R"({"t":"dom","cap":[[3,1],[-1,1],[1.0,1],[],"x"]})", 0, {}, std::nullopt},
        {R"({"t":"dom","cap":{}})", 0, {}, std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        ModesState s = dominacao();
        EXPECT_EQ(msg(s, c.texto, 10, c.team), c.linhas);
        EXPECT_EQ(s.status_text, c.status);
        if (c.status) {
            EXPECT_FLOAT_EQ(s.status_until, 11.5f);
        }
    }

    ModesState s = dominacao();
    EXPECT_TRUE(msg(s, R"({"t":"dom","z":[[0,-0.25,1],[null,0.75],[1.5,"x",0],[1,1,1]]})").empty());
    ASSERT_EQ(s.zones.size(), 3u);
    EXPECT_EQ(s.zones[0].owner, 0);
    EXPECT_FLOAT_EQ(s.zones[0].progress, -0.25f);
    EXPECT_TRUE(s.zones[0].contested);
    EXPECT_EQ(s.zones[1].owner, -1);   // null is no owner
    EXPECT_FLOAT_EQ(s.zones[1].progress, 0.75f);
    EXPECT_FALSE(s.zones[1].contested);
    EXPECT_EQ(s.zones[2].owner, -1);   // a float owner counts as missing
    EXPECT_FLOAT_EQ(s.zones[2].progress, 0);
    // A non-array entry leaves its zone alone.
    msg(s, R"({"t":"dom","z":[5]})");
    EXPECT_EQ(s.zones[0].owner, 0);
}

// Zone definitions: defaults, names, the GM's redefinition, and a non-array.
TEST(Modos, ZoneDefinitions) {
    ModesState s = dominacao();
    ASSERT_EQ(s.zones.size(), 3u);
    EXPECT_EQ(s.zones[0].name, "A");
    EXPECT_FLOAT_EQ(s.zones[0].r, 4.0f);
    EXPECT_FLOAT_EQ(s.zones[0].h, 1.8f);
    EXPECT_EQ(s.zones[0].owner, -1);
    EXPECT_EQ(s.zones[1].owner, 1);
    EXPECT_FLOAT_EQ(s.zones[1].progress, 0.5f);
    EXPECT_FLOAT_EQ(s.zones[1].r, 5);
    EXPECT_FLOAT_EQ(s.zones[2].y, 1);

    EXPECT_EQ(msg(s, R"({"t":"domz","dom":[{"n":7,"p":[1]},{}]})"),
              std::vector<std::string>{"Zonas da Dominação atualizadas pelo GM"});
    ASSERT_EQ(s.zones.size(), 2u);
    EXPECT_EQ(s.zones[0].name, "?");
    EXPECT_FLOAT_EQ(s.zones[0].x, 1);
    EXPECT_FLOAT_EQ(s.zones[0].z, 0);
    msg(s, R"({"t":"domz","dom":"A"})");
    EXPECT_TRUE(s.zones.empty());

    // A hostile list is cut, not grown without end.
    std::string muitas = R"({"t":"domz","dom":[)";
    for (int i = 0; i < 1000; ++i) muitas += std::string(i ? "," : "") + R"({"n":"Z"})";
    msg(s, muitas + "]}");
    EXPECT_LE(s.zones.size(), 16u);
}

// Dog tags: dropped, replaced, gone, taken by the own player or another, confirmed or denied.
TEST(Modos, DogTags) {
    ModesState s;
    EXPECT_TRUE(msg(s, R"({"t":"ktag","id":5,"p":[1,2],"team":1})").empty());
    ASSERT_TRUE(s.tags.contains("5"));   // ids are compared as text
    EXPECT_FLOAT_EQ(s.tags["5"].y, 2);
    EXPECT_FLOAT_EQ(s.tags["5"].z, 0);
    EXPECT_EQ(s.tags["5"].team, 1);
    s.tags["5"].retry_at = 9;
    msg(s, R"({"t":"ktag","id":"5","p":[3,3,3]})");
    EXPECT_FLOAT_EQ(s.tags["5"].x, 3);
    EXPECT_EQ(s.tags["5"].team, 0);
    EXPECT_FLOAT_EQ(s.tags["5"].retry_at, 0);
    msg(s, R"({"t":"ktag","id":"6"})");
    msg(s, R"({"t":"kgone","id":"6"})");
    EXPECT_FALSE(s.tags.contains("6"));

    struct Caso {
        const char* texto;
        std::optional<std::string> status;
        std::string linha;
    };
    const std::vector<Caso> casos = {
        {R"({"t":"ktake","id":"5","by":"p1","conf":true})", "+1 KILL CONFIRMADA", "Eu confirmou uma kill"},
        {R"({"t":"ktake","id":"5","by":"p1"})", "KILL NEGADA", "Eu negou uma kill"},
        {R"({"t":"ktake","id":"5","by":"p2","conf":true})", std::nullopt, "Rival confirmou uma kill"},
        {R"({"t":"ktake","id":"5","by":"zz","conf":1})", std::nullopt, " negou uma kill"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        ModesState t;
        msg(t, R"({"t":"ktag","id":"5"})");
        EXPECT_EQ(msg(t, c.texto, 20), std::vector<std::string>{c.linha});
        EXPECT_TRUE(t.tags.empty());
        EXPECT_EQ(t.status_text, c.status);
        if (c.status) {
            EXPECT_FLOAT_EQ(t.status_until, 21.5f);
        }
    }

    // A hostile server cannot grow the tag map without end; known tags still move.
    ModesState h;
    for (int i = 0; i < 2000; ++i) msg(h, R"({"t":"ktag","id":)" + std::to_string(i) + "}");
    EXPECT_LE(h.tags.size(), 512u);
    msg(h, R"({"t":"ktag","id":0,"p":[7,7,7]})");
    EXPECT_FLOAT_EQ(h.tags["0"].x, 7);
}

// Gun-game levels: the own change, another player on the knife, the set-up of a "game".
TEST(Modos, GunGameLevels) {
    std::string lista = "[";
    for (int i = 0; i < 16; ++i) lista += std::string(i ? "," : "") + "\"w" + std::to_string(i) + "\"";
    lista += "]";
    ModesState s;
    msg(s, R"({"t":"game","you":"p1","game":{"gg":)" + lista +
               R"(,"ents":[{"id":"p2","gg":3},{"id":"p1","gg":20},{"id":"p1","gg":1}]}})");
    EXPECT_TRUE(s.active);
    ASSERT_EQ(s.gg.size(), 16u);
    EXPECT_EQ(s.own_level, 20u);   // the first own entry; the weapon is the last level's
    EXPECT_EQ(s.level_weapon, "w15");
    EXPECT_TRUE(s.from_game);
    EXPECT_EQ(s.rules_banner, "GUN GAME: cada abate troca sua arma. Abate de FACA no nível 16 vence!");

    EXPECT_EQ(msg(s, R"({"t":"gg","id":"p2","lvl":15,"w":"w15"})"), std::vector<std::string>{"! Rival está na faca!"});
    EXPECT_TRUE(msg(s, R"({"t":"gg","id":"p2","lvl":14,"w":"w14"})").empty());
    EXPECT_TRUE(msg(s, R"({"t":"gg","id":"p2","lvl":-1})").empty());   // a negative level reads 0

    s.level_weapon.reset();
    EXPECT_TRUE(msg(s, R"({"t":"gg","id":"p1","lvl":2,"w":"w2","down":true})").empty());
    EXPECT_EQ(s.own_level, 2u);
    EXPECT_EQ(s.level_weapon, "w2");
    EXPECT_FALSE(s.from_game);
    EXPECT_TRUE(s.down);
    msg(s, R"({"t":"gg","id":"p1","lvl":3.0,"w":"w3"})");
    EXPECT_EQ(s.own_level, 0u);   // a float level counts as missing
    EXPECT_FALSE(s.down);

    // Without a level list nobody is "on the knife".
    ModesState vazio;
    EXPECT_TRUE(msg(vazio, R"({"t":"gg","id":"p2","lvl":99})").empty());
    // Without an own entry the first level is taken.
    ModesState sem;
    msg(sem, R"({"t":"game","game":{"gg":["a","b"],"ents":[]}})");
    EXPECT_EQ(sem.level_weapon, "a");
    EXPECT_EQ(sem.own_level, 0u);
}

// A "game" resets the record; the banner is the last mode's; without mode data nothing is
// active and no banner waits. Other types change nothing.
TEST(Modos, GameResetsAndSetsUp) {
    ModesState s = dominacao();
    s.status_text = "x";
    s.zone_status = "y";
    s.weapon_names["1"] = "AK";
    s.own_level = 4;
    s.level_weapon = "ak";
    msg(s, R"({"t":"ktag","id":"1"})");
    EXPECT_TRUE(msg(s, R"({"t":"game","game":{"map":"Library"}})").empty());
    EXPECT_FALSE(s.active);
    EXPECT_FALSE(s.rules_banner);
    EXPECT_TRUE(s.zones.empty() && s.tags.empty() && s.gg.empty() && s.weapon_names.empty());
    EXPECT_FALSE(s.status_text || s.zone_status || s.level_weapon);
    EXPECT_EQ(s.own_level, 0u);

    msg(s, R"({"t":"game","game":{"tags":[{"id":"t1","p":[1,2,3],"team":1},{"id":"t2"}]}})");
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.tags.size(), 2u);
    EXPECT_EQ(s.rules_banner,
              "KILL CONFIRMED: pegue as plaquetas dos inimigos para pontuar;\nas do seu time negam o ponto deles");
    msg(s, R"({"t":"game","game":{"gg":[],"tags":[],"dom":[{"n":"A"}]}})");
    EXPECT_TRUE(s.active);
    EXPECT_TRUE(s.tags.empty());
    EXPECT_FALSE(s.level_weapon);   // an empty level list has no weapon
    EXPECT_EQ(s.rules_banner,
              "DOMINAÇÃO: capture e segure as zonas A, B e C. Pontos vêm das zonas, não dos abates");

    ModesState antes = s;
    EXPECT_TRUE(msg(s, R"({"t":"kill","id":"p1"})").empty());
    EXPECT_TRUE(msg(s, R"({"t":7})").empty());
    EXPECT_EQ(s.zones.size(), antes.zones.size());
    EXPECT_EQ(s.rules_banner, antes.rules_banner);
}

// The router calls the handler for its types in every mode, gives a "game" its own "you" as the
// own id, names players by nickname, puts the lines in the feed, follows the own bots' weapons
// and applies the score.
TEST(Modos, RouterReachesTheHandlerInEveryMode) {
    online::OnlineSession s;
    s.mode = "dm";
    s.my_id = "old";
    s.account.nick = "Eu";
    modes::install_hooks(s);
    (void)s.route_message(j(R"({"t":"game","you":"p1","game":{"gg":["a","b","c"],"ents":[{"id":"p1","gg":1}]}})"));
    EXPECT_EQ(s.modos.level_weapon, "b");
    s.my_id = "p1";
    s.own_bots.insert("b7");
    s.players["b7"].name = "Bot7";
    (void)s.route_message(j(R"({"t":"gg","id":"b7","lvl":2,"w":"c"})"));
    EXPECT_EQ(s.bot_weapons["b7"], "c");
    s.modos.zones.push_back({.name = "A"});
    (void)s.route_message(j(R"({"t":"dom","z":[[1,1,0]],"cap":[[0,1]],"score":[3,4]})"));
    EXPECT_EQ(s.score[1], 4);
    (void)s.route_message(j(R"({"t":"ktake","id":"x","by":"p1","conf":true,"score":[5,4]})"));
    EXPECT_EQ(s.score[0], 5);
    std::vector<std::string> feed;
    for (const auto& m : s.messages) feed.push_back(m.first);
    EXPECT_EQ(feed, (std::vector<std::string>{"! Bot7 está na faca!", "BLUE capturou A", "Eu confirmou uma kill"}));
}
