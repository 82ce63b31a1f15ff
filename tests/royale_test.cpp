// The battle royale's record and messages: the setup from "game" and "round" (loot, armour,
// plane, the zone's circles from the shared seed, the drop), the zone and the plane at a
// given time, the server's messages (kills and placements, the bombardment and its bound,
// jumps, pick-ups and their grants, supply boxes), the self-damage report and the router.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "modos/modes.hpp"
#include "modos/royale.hpp"
#include "sessao/online.hpp"

namespace {

using online::RoyalePhase;
using online::RoyaleState;

lib::Json j(const std::string& texto) { return *lib::parse_json(texto); }

// The own player "eu" in a royale match on a map without a built-in table.
struct Partida {
    online::OnlineSession s;
    RoyaleState r;
    Partida() {
        s.mode = "royale";
        s.my_id = "eu";
        s.map = "arena";
    }
    void msg(const std::string& texto, float now) { royale::handle_message(r, s, j(texto), now); }
    void add_remote(const std::string& id) {
        online::RemotePlayer p;
        p.id = id;
        s.players[id] = p;
    }
};

}  // namespace

TEST(Royale, NumbersFromTheServer) {
    struct Case { const char* text; std::int64_t n; };
    for (const Case& c : std::initializer_list<Case>{{"123", 123}, {"+7", 7}, {"-42", -42}, {"", 0}, {"+", 0},
                                                     {"-", 0}, {"+-5", 0}, {"1a", 0}, {" 1", 0},
                                                     {"9223372036854775807", 9223372036854775807},
                                                     {"9223372036854775808", 0}, {"1.5", 0}})
        EXPECT_EQ(royale::parse_int(c.text), c.n) << c.text;
    EXPECT_EQ(royale::vec3_from_json(j(R"([1, "x", 2.5])")), (royale::Vec3{1, 0, 2.5f}));
    EXPECT_EQ(royale::vec3_from_json(j(R"({"a":1})")), (royale::Vec3{0, 0, 0}));
    EXPECT_EQ(royale::vec3_from_json(j(R"([4])")), (royale::Vec3{4, 0, 0}));
}

TEST(Royale, SharedGeneratorDraws) {
    royale::Mulberry32 g{1};
    for (float want : {0.6270739f, 0.0027357f, 0.5274470f, 0.9810510f}) EXPECT_NEAR(g.draw(), want, 5e-7);
}

TEST(Royale, SetupFillsTheRecord) {
    Partida t;
    t.r.pick_next["x"] = 9;
    royale::setup_match(t.r, j(R"({
        "loot":[{"id":1,"k":"h","v":2,"p":[1,2,3],"g":1},{"id":"1","k":"a","v":"ar"},{"id":null,"k":"","p":[0,"y",4]},
                {"id":"f","k":"m","g":1.0}],
        "arm":{"eu":[2, 1.5]}, "plane":{"a":[0,100,0],"b":[100,100,0]},
        "zd":12, "drop":{"eu":"plane"}})"),
                        "arena", "eu");
    EXPECT_TRUE(t.r.active);
    EXPECT_EQ(t.r.own_id, "eu");
    ASSERT_EQ(t.r.loot.size(), 3u);
    // The id 1 is compared as text: the second entry "1" is ignored.
    EXPECT_EQ(t.r.loot.at("1").k, 'h');
    EXPECT_EQ(t.r.loot.at("1").v, "2");
    EXPECT_TRUE(t.r.loot.at("1").g);
    EXPECT_EQ(t.r.loot.at("").k, 'w');
    EXPECT_EQ(t.r.loot.at("").p, (royale::Vec3{0, 0, 4}));
    EXPECT_FALSE(t.r.loot.at("f").g);
    EXPECT_EQ(t.r.helmet, 2);
    EXPECT_EQ(t.r.vest, 0);
    ASSERT_TRUE(t.r.plane);
    EXPECT_FLOAT_EQ(t.r.plane->dur, 30);
    EXPECT_FLOAT_EQ(t.r.zone_delay, 12);
    EXPECT_EQ(t.r.zone_seed, 1u);
    EXPECT_EQ(t.r.phase, RoyalePhase::Aviao);
    EXPECT_EQ(t.r.pick_next.size(), 1u);   // the setup alone keeps the requests' times

    // A setup without a zone circle on a derived map: radius 100, phase 0 radius 125, the
    // first move 75 s after zone time 0, its speed 5.75.
    ASSERT_EQ(t.r.phases.size(), 7u);
    EXPECT_FLOAT_EQ(t.r.phases[0].radius, 125);
    EXPECT_FLOAT_EQ(t.r.phases[1].move_start, 75);
    const float r1 = 230 * (250.0f / 340) / 2;
    EXPECT_FLOAT_EQ(t.r.phases[1].radius, r1);
    EXPECT_NEAR(t.r.phases[1].move_end - t.r.phases[1].move_start, (125 - r1) / 5.75f, 1e-3);
    // The same seed and circle give the same circles; the drop reads as on foot otherwise.
    for (const char* drop : {R"({"eu":"air"})", R"({"eu":"boat"})", R"({})", R"("air")"}) {
        RoyaleState o;
        royale::setup_match(o, j(std::string(R"({"zs":-3,"drop":)") + drop + "}"), "arena", "eu");
        EXPECT_EQ(o.zone_seed, 1u);
        EXPECT_FLOAT_EQ(o.phases[6].x, t.r.phases[6].x);
        EXPECT_EQ(o.phase, std::string(drop) == R"({"eu":"air"})" ? RoyalePhase::Queda : RoyalePhase::Fora) << drop;
    }
}

TEST(Royale, ZoneThroughTime) {
    RoyaleState r;
    EXPECT_FALSE(r.zone_at(0));
    royale::setup_match(r, j(R"({"zc":[10,20,120],"zs":5})"), royale::kMapTableA, "eu");
    EXPECT_FLOAT_EQ(r.phases[0].radius, 550);
    const online::ZonePhase p1 = r.phases[1];
    EXPECT_FLOAT_EQ(p1.move_start, 180);

    auto z = r.zone_at(10);
    ASSERT_TRUE(z);
    EXPECT_FALSE(z->mov);
    EXPECT_EQ(z->fase, 1u);
    EXPECT_FLOAT_EQ(z->r, 550);
    EXPECT_FLOAT_EQ(z->left, 170);
    EXPECT_FLOAT_EQ(z->dmg, 1);
    ASSERT_TRUE(z->nx);
    EXPECT_FLOAT_EQ((*z->nx)[2], 325);

    z = r.zone_at(p1.move_start);   // at the move's start: moving with u = 0
    EXPECT_TRUE(z->mov);
    EXPECT_FLOAT_EQ(z->r, 550);
    EXPECT_FLOAT_EQ(z->dmg, 3);
    z = r.zone_at((p1.move_start + p1.move_end) / 2);
    EXPECT_NEAR(z->r, (550 + 325) / 2.0f, 1e-3);

    const float last = r.phases[6].move_end;
    z = r.zone_at(last);
    EXPECT_EQ(z->fase, 7u);
    EXPECT_FALSE(z->nx);
    EXPECT_FLOAT_EQ(z->dmg, 15);
    EXPECT_FLOAT_EQ(r.zone_at(last + 10)->dmg, 16);
    EXPECT_FLOAT_EQ(r.zone_at(last + 101)->dmg, 25);
    EXPECT_FLOAT_EQ(r.zone_at(last + 1e6f)->dmg, 25);

    // On the session clock: 4 s before zone time 0 the first wait still counts those 4 s.
    r.start = 100;
    r.plane = online::Plane{{0, 0, 0}, {1, 0, 0}, 30};
    r.zone_delay = 5;
    z = r.zone_now(100 + 30 + 5 - 4);
    EXPECT_FLOAT_EQ(z->left, 4 + 180);
    r.start = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(r.zone_now(1000));
}

TEST(Royale, PlanePose) {
    RoyaleState r;
    r.plane = online::Plane{{0, 100, 0}, {0, 100, 60}, 30};
    r.start = 10;
    EXPECT_FALSE(r.plane_pose(20));   // on foot: no plane shown
    r.phase = RoyalePhase::Aviao;
    EXPECT_EQ(r.plane_pose(0)->pos, (royale::Vec3{0, 97, 0}));
    EXPECT_EQ(r.plane_pose(25)->pos, (royale::Vec3{0, 97, 30}));
    EXPECT_EQ(r.plane_pose(500)->pos, (royale::Vec3{0, 97, 60}));
    // Flying along +z faces +z: yaw pi (yaw 0 faces -z).
    EXPECT_NEAR(r.plane_pose(25)->yaw, 3.14159265f, 1e-5);
}

TEST(Royale, GameAndRound) {
    Partida t;
    t.r.outbox.push_back(j(R"({"t":"brpick","id":"old"})"));
    t.r.sounds.push_back("s");
    t.r.pick_next["x"] = 50;
    t.msg(R"({"t":"game","game":{"br":{"loot":[{"id":"a"}],"drop":{"eu":"plane"}},"waiting":1,
              "ents":[{"id":"eu"},{"id":"b","dead":false},{"id":"c","dead":true},{"id":"d","dead":1}]}})",
          40);
    EXPECT_TRUE(t.r.active);
    EXPECT_TRUE(t.r.reset_loadout);
    EXPECT_EQ(t.r.outbox.size(), 1u);
    EXPECT_EQ(t.r.sounds.size(), 1u);
    EXPECT_TRUE(t.r.pick_next.empty());   // a new game forgets the old requests
    EXPECT_TRUE(std::isinf(t.r.start));   // waiting for players: no clock, no zone
    EXPECT_FALSE(t.r.zone_now(1000));
    EXPECT_EQ(t.r.alive, (std::set<std::string>{"eu", "b", "d"}));
    EXPECT_EQ(t.r.entrants, 3u);

    t.msg(R"({"t":"game","game":{"br":{},"waiting":0,"rnd":{"el":12.5}}})", 40);
    EXPECT_FLOAT_EQ(t.r.start, 27.5f);
    t.msg(R"({"t":"game","game":{"br":null}})", 40);
    EXPECT_FALSE(t.r.active);

    t.add_remote("b");
    t.add_remote("c");
    t.msg(R"({"t":"round","el":2})", 50);   // no setup: nothing
    EXPECT_FALSE(t.r.active);
    t.msg(R"({"t":"round","br":{"plane":{"a":[0,0,0],"b":[1,0,0]}},"el":2})", 50);
    EXPECT_TRUE(t.r.active);
    EXPECT_EQ(t.r.phase, RoyalePhase::Aviao);
    EXPECT_FLOAT_EQ(t.r.start, 48);
    EXPECT_EQ(t.r.alive, (std::set<std::string>{"eu", "b", "c"}));
    EXPECT_EQ(t.r.entrants, 3u);
    EXPECT_EQ(t.r.note, "Mate todos os inimigos!");
    EXPECT_FLOAT_EQ(t.r.note_until, 53);
}

TEST(Royale, KillsAndPlacements) {
    Partida t;
    t.msg(R"({"t":"game","game":{"br":{},"rnd":{"el":0},"ents":[{"id":"eu"},{"id":"a"},{"id":"b"},{"id":"c"},
              {"id":"d"},{"id":"e"}]}})",
          10);
    t.r.entrants = 4;
    t.msg(R"({"t":"rend"})", 20);   // several alive: no result, nothing shown
    EXPECT_FALSE(t.r.ended);
    EXPECT_FALSE(t.r.note);
    t.msg(R"({"t":"kill","victim":"eu"})", 70);
    EXPECT_TRUE(t.r.ended);
    EXPECT_EQ(t.r.rank, 6u);
    EXPECT_EQ(t.r.players, 6u);
    EXPECT_FLOAT_EQ(t.r.survived, 60);
    t.msg(R"({"t":"kill","victim":"a"})", 80);
    t.msg(R"({"t":"kill","victim":"eu"})", 90);   // a second kill changes nothing
    EXPECT_EQ(t.r.rank, 6u);
    EXPECT_FLOAT_EQ(t.r.survived, 60);
    t.msg(R"({"t":"end"})", 100);
    EXPECT_EQ(t.r.note, "#6 / 6");
    EXPECT_FLOAT_EQ(t.r.note_until, 106);

    // The last one standing wins at the round's end.
    Partida w;
    w.msg(R"({"t":"game","game":{"br":{},"rnd":{"el":5},"ents":[{"id":"eu"},{"id":"a"},{"id":"b"}]}})", 10);
    w.msg(R"({"t":"kill","victim":"a"})", 20);
    w.msg(R"({"t":"gone","id":"b"})", 30);
    w.msg(R"({"t":"rend"})", 45);
    EXPECT_EQ(w.r.rank, 1u);
    EXPECT_EQ(w.r.players, 3u);
    EXPECT_FLOAT_EQ(w.r.survived, 40);
    EXPECT_EQ(w.r.note, "VENCEDOR!  #1 / 3");
}

TEST(Royale, BombardmentIsBounded) {
    Partida t;
    t.msg(R"({"t":"brred","c":[10,20],"r":30,"seed":9,"in":2,"n":3})", 100);
    ASSERT_TRUE(t.r.explosions);
    ASSERT_EQ(t.r.explosions->size(), 3u);
    const std::vector<online::Explosion> first = *t.r.explosions;
    for (const online::Explosion& x : first) {
        EXPECT_LE(std::hypot(x.x - 10, x.z - 20), 30.001f);
        EXPECT_GE(x.t, 102);
        EXPECT_LE(x.t, 110);
    }
    EXPECT_TRUE(t.r.red_zone.shown);
    EXPECT_EQ(t.r.note, "O bombardeio será iniciado na RED ZONE após 7 segundos.");
    // The same seed gives the same places; the times move with the clock.
    t.msg(R"({"t":"brred","c":[10,20],"r":30,"seed":9,"in":2,"n":3})", 200);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ((*t.r.explosions)[i].x, first[i].x);
        EXPECT_NEAR((*t.r.explosions)[i].t, first[i].t + 100, 1e-3);
    }
    // Counts a server can blow up are cut before anything is reserved; bad ones default.
    struct Case { const char* n; std::size_t size; };
    for (const Case& c : std::initializer_list<Case>{{"18446744073709551615", royale::kMaxExplosions},
                                                     {"4000000000", royale::kMaxExplosions},
                                                     {"0", 0}, {"-1", 25}, {"2.5", 25}, {"\"9\"", 25}}) {
        t.msg(std::string(R"({"t":"brred","n":)") + c.n + "}", 10);
        ASSERT_TRUE(t.r.explosions) << c.n;
        EXPECT_EQ(t.r.explosions->size(), c.size) << c.n;
        EXPECT_TRUE(t.r.red_zone.shown);
        EXPECT_FLOAT_EQ(t.r.red_zone.r, 50);
    }
}

TEST(Royale, JumpsPickupsAndBoxes) {
    Partida t;
    t.msg(R"({"t":"game","game":{"br":{"loot":[{"id":"h1","k":"h","v":2},{"id":"w1","k":"w","v":"103059"},
              {"id":"a1","k":"a","v":"ar"}],"drop":{"eu":"plane"}},"rnd":{"el":0}}})",
          0);
    t.msg(R"({"t":"brjump","id":"outro","p":[1,2,3]})", 1);
    EXPECT_EQ(t.r.phase, RoyalePhase::Aviao);
    t.msg(R"({"t":"brjump","id":"eu","p":[1,2,3]})", 1);
    EXPECT_EQ(t.r.phase, RoyalePhase::Queda);
    EXPECT_EQ(t.r.jump_pos, (royale::Vec3{1, 2, 3}));
    t.r.jump_pos.reset();
    t.msg(R"({"t":"brjump","id":"eu","p":[9,9,9]})", 2);   // already falling: nothing
    EXPECT_FALSE(t.r.jump_pos);

    // A helmet: armour from "arm", the banner with its label, no grant.
    t.msg(R"({"t":"brpick","id":"h1","by":"eu","k":"h","v":2,"arm":[2]})", 5);
    EXPECT_FALSE(t.r.loot.contains("h1"));
    EXPECT_EQ(t.r.helmet, 2);
    EXPECT_EQ(t.r.vest, 0);
    EXPECT_EQ(t.r.banner, "Pegou Capacete Militar Lv2");
    EXPECT_FLOAT_EQ(t.r.banner_until, 6.8f);
    EXPECT_TRUE(t.r.pickups.empty());
    // A weapon swapped: the old one lands as new loot; the grant queued.
    t.r.models.item_names[103059] = "Rifle X";
    t.msg(R"({"t":"brpick","id":"w1","by":"eu","k":"w","v":"103059","add":[{"id":"w2","k":"w","v":104004}]})", 6);
    EXPECT_EQ(t.r.banner, "Pegou Rifle X");
    ASSERT_EQ(t.r.pickups.size(), 1u);
    EXPECT_EQ(t.r.pickups[0].amount, 103059);
    EXPECT_EQ(t.r.pickups[0].kind, 'w');
    EXPECT_TRUE(t.r.loot.contains("w2"));
    // Someone else's pick-up only removes the item; an unknown id still adds and labels.
    t.msg(R"({"t":"brpick","id":"a1","by":"b","k":"a","v":"ar"})", 7);
    EXPECT_FALSE(t.r.loot.contains("a1"));
    EXPECT_EQ(t.r.pickups.size(), 1u);
    t.msg(R"({"t":"brpick","id":"zz","by":"eu","k":"a","v":"smg","add":[{"id":"n1"}]})", 8);
    EXPECT_EQ(t.r.banner, "Pegou Munição SMG");
    EXPECT_TRUE(t.r.loot.contains("n1"));
    ASSERT_EQ(t.r.pickups.size(), 2u);
    EXPECT_EQ(t.r.pickups[1].amount, 0);

    t.msg(R"({"t":"brloot","add":[{"id":"b1","k":"m"}],"box":{}})", 9);
    EXPECT_TRUE(t.r.loot.contains("b1"));
    EXPECT_NE(t.r.note, "A Caixa de Suprimentos apareceu!");
    t.msg(R"({"t":"brloot","add":[],"box":[1]})", 9);
    EXPECT_EQ(t.r.note, "A Caixa de Suprimentos apareceu!");
    EXPECT_FLOAT_EQ(t.r.note_until, 13);
    t.msg(R"({"t":"brnote","k":"box_pre"})", 10);
    EXPECT_EQ(t.r.note, "Caixa de Suprimentos aparecerá após 15 segundos.");
    t.msg(R"({"t":"brnote","k":"outra"})", 11);
    EXPECT_FLOAT_EQ(t.r.note_until, 14);
}

// Loot and the alive set stay bounded whatever a server sends.
TEST(Royale, HostileSizesBounded) {
    Partida t;
    std::string loot = "[";
    for (std::size_t i = 0; i < royale::kMaxLoot + 10; ++i) loot += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + "}";
    std::string ents = "[";
    for (std::size_t i = 0; i < royale::kMaxAlive + 10; ++i) ents += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + "}";
    t.msg(R"({"t":"game","game":{"br":{"loot":)" + loot + "]},\"ents\":" + ents + "]}}", 1);
    EXPECT_EQ(t.r.loot.size(), royale::kMaxLoot);
    EXPECT_EQ(t.r.alive.size(), royale::kMaxAlive);
}

TEST(Royale, SelfDamageReport) {
    EXPECT_EQ(lib::json_dump(royale::hit_message("eu", 7, "103059")),
              R"({"t":"hit","targ":"eu","from":"eu","dmg":7.0,"head":false,"helm":0,"w":103059})");
    EXPECT_EQ(lib::json_dump(royale::hit_message("eu", std::nanf(""), "faca")),
              R"({"t":"hit","targ":"eu","from":"eu","dmg":null,"head":false,"helm":0,"w":0})");
}

// The router hands the royale messages to the handler only in the royale mode, and a royale
// "game" preloads the loot's items.
TEST(Royale, RouterAndPreload) {
    online::OnlineSession s;
    modes::install_hooks(s);
    s.my_id = "eu";
    s.mode = "dm";
    (void)s.route_message(j(R"({"t":"brred","n":2})"));
    EXPECT_FALSE(s.royale.explosions);
    s.mode = "royale";
    (void)s.route_message(j(R"({"t":"brred","n":2})"));
    ASSERT_TRUE(s.royale.explosions);
    EXPECT_EQ(s.royale.explosions->size(), 2u);

    s.room = j(R"({"mode":"royale"})");
    (void)s.route_message(j(R"({"t":"game","you":"eu","game":{"map":"arena","br":{"loot":[{"id":"l"}]},"waiting":1,
                              "ents":[{"id":"eu"}]}})"));
    EXPECT_EQ(s.mode, "royale");
    EXPECT_TRUE(s.royale.active);
    EXPECT_TRUE(s.royale.loot.contains("l"));
    for (const std::string& id : RoyaleState::loot_item_ids())
        EXPECT_NE(std::find(s.preload.begin(), s.preload.end(), id), s.preload.end()) << id;
    EXPECT_EQ(RoyaleState::loot_item_ids().size(), 32u);
}
