// The per-frame rules of domination and kill confirmed: dog tags reported when stepped on and
// set on the floor, the own zone's status, the bots' goal points, and respawns near own zones
// on a real collision grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modos/modes.hpp"

namespace {

using online::DomZone;
using online::DogTag;
using online::ModesState;

// A flat floor at y = 0 from -50 to 50, in tiles a grid files whole.
physics::CollisionGrid chao() {
    physics::CollisionGrid g(4.0f, 400);
    for (float x = -50; x < 50; x += 10)
        for (float z = -50; z < 50; z += 10) {
            g.add_triangle({x, 0, z}, {x, 0, z + 10}, {x + 10, 0, z + 10});
            g.add_triangle({x, 0, z}, {x + 10, 0, z + 10}, {x + 10, 0, z});
        }
    return g;
}

DomZone zona_regras(std::string nome, float x, float z, std::int64_t dono = -1, float pr = 0, bool disputa = false) {
    DomZone d;
    d.name = std::move(nome);
    d.x = x, d.z = z;
    d.owner = dono;
    d.progress = pr;
    d.contested = disputa;
    return d;
}

}  // namespace

// Dog tags: reach 1.6 m across and 2 m up or down, the first living player of the list only,
// no second report for 1.5 s; the rules text shown for 6 s.
TEST(ModosRegras, TagsReportedWhenSteppedOn) {
    ModesState s;
    s.tags["t"] = DogTag{0, 0, 0, 1, 0, true};
    s.rules_banner = "regras";
    const auto ktake = [](const char* by) { return lib::Json{{"t", "ktake"}, {"id", "t"}, {"by", by}}; };

    // 1.5 m across and 1.9 m lower: taken; the own player first even when the bot is nearer.
    auto out = modes::update(s, 10, 0, {{"me", {1.5f, 1.9f, 0}}, {"bot", {0, 0, 0}}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], ktake("me"));
    EXPECT_EQ(s.status_text, "regras");
    EXPECT_FLOAT_EQ(s.status_until, 16);
    EXPECT_FALSE(s.rules_banner);
    EXPECT_TRUE(modes::update(s, 11.4f, 0, {{"me", {0, 0, 0}}}).empty());
    EXPECT_EQ(modes::update(s, 11.5f, 0, {{"me", {0, 0, 0}}}).size(), 1u);

    struct Caso {
        modes::Vec3 pos;
        bool dead;
        bool taken;
    };
    for (const Caso& c : std::vector<Caso>{{{1.6f, 0, 0}, false, false},
                                           {{0, 2.0f, 0}, false, false},
                                           {{0, -1.99f, 0}, false, true},
                                           {{1.1f, 0, 1.1f}, false, true},
                                           {{0, 0, 0}, true, false}}) {
        ModesState t;
        t.tags["t"] = DogTag{};
        EXPECT_EQ(modes::update(t, 1, 0, {{"x", c.pos, c.dead}}).size(), c.taken ? 1u : 0u)
            << c.pos[0] << " " << c.pos[1] << " " << c.pos[2];
    }
    // A dead own player does not hide a living bot.
    ModesState t;
    t.tags["t"] = DogTag{};
    out = modes::update(t, 1, 0, {{"me", {0, 0, 0}, true}, {"bot", {0.5f, 0, 0}}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], ktake("bot"));
}

// The own zone's status for each owner, side and progress.
TEST(ModosRegras, ZoneStatus) {
    struct Caso {
        DomZone z;
        std::int32_t team;
        std::string texto;
        float fracao;
        bool disputa;
    };
    const std::vector<Caso> casos = {
        {zona_regras("A", 0, 0, 0, 0), 1, "CAPTURANDO A", 0.5f, false},      // BLUE in a RED zone
        {zona_regras("A", 0, 0, 0, -1), 1, "CAPTURANDO A", 0.0f, false},
        {zona_regras("A", 0, 0, -1, 0.25f), 1, "CAPTURANDO A", 0.25f, false},
        {zona_regras("A", 0, 0, -1, 0.25f), 0, "CAPTURANDO A", 0.0f, false},  // RED: clamped
        {zona_regras("A", 0, 0, -1, -0.5f), 0, "CAPTURANDO A", 0.5f, false},
        {zona_regras("B", 0, 0, 1, 1), 1, "ZONA B É SUA", -1, false},
        {zona_regras("B", 0, 0, 1, 1, true), 1, "ZONA B EM DISPUTA", -1, true},
        {zona_regras("B", 0, 0, 0, 1, true), 1, "ZONA B EM DISPUTA", -1, true},
        {zona_regras("B", 0, 0, -1, 0, true), 0, "ZONA B EM DISPUTA", -1, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        ModesState s;
        s.zones = {zona_regras("Z", 50, 50), c.z};
        modes::update(s, 1, c.team, {{"me", {1, 0.5f, 1}}});
        EXPECT_EQ(s.zone_status, c.texto);
        EXPECT_FLOAT_EQ(s.zone_fraction, c.fracao);
        EXPECT_EQ(s.zone_contested, c.disputa);
    }
    ModesState s;
    s.zones = {zona_regras("A", 0, 0)};
    modes::update(s, 1, 0, {{"me", {0, 0, 0}}});
    EXPECT_TRUE(s.zone_status);
    modes::update(s, 1, 0, {{"me", {0, 1.9f, 0}}});   // above the height tolerance
    EXPECT_FALSE(s.zone_status);
    modes::update(s, 1, 0, {{"me", {0, 0, 0}, true}});   // dead
    EXPECT_FALSE(s.zone_status);
    modes::update(s, 1, 0, {{"me", {4.01f, 0, 0}}});
    EXPECT_FALSE(s.zone_status);
}

// Goal points: the nearest zone to take, a fixed point per bot inside it; the own zone by the
// id's last letter when all are held; without zones the nearest tag within 30 m.
TEST(ModosRegras, BotGoalPoints) {
    ModesState s;
    s.zones = {zona_regras("A", 0, 0, 1), zona_regras("B", 20, 0, 0), zona_regras("C", 40, 0, -1)};
    auto g = modes::bot_goal_point(s, 1, {38, 0, 0}, "bot1");
    ASSERT_TRUE(g);
    EXPECT_NEAR((*g)[0], 40, 2.0f);
    EXPECT_NEAR((*g)[2], 0, 2.0f);
    g = modes::bot_goal_point(s, 1, {1, 0, 0}, "bot1");   // A is held: B is nearer than C
    EXPECT_NEAR((*g)[0], 20, 2.0f);
    s.zones[0].contested = true;
    g = modes::bot_goal_point(s, 1, {1, 0, 0}, "bot1");
    EXPECT_NEAR((*g)[0], 0, 2.0f);

    // Every zone held: "bot1" ends in '1' (49), 49 mod 3 = 1, zone B, the same point each call.
    for (auto& z : s.zones) z.owner = 1, z.contested = false;
    const auto a = modes::bot_goal_point(s, 1, {0, 0, 0}, "bot1");
    const auto b = modes::bot_goal_point(s, 1, {40, 0, 0}, "bot1");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_NEAR((*a)[0], 20, 2.0f);
    // The jitter from the id's bytes, inside the zone's square.
    std::uint32_t h = 7;
    for (char c : std::string("bot1")) h = h * 31 + static_cast<unsigned char>(c);
    EXPECT_FLOAT_EQ((*a)[0], 20 + (static_cast<float>(h % 1000) / 1000 - 0.5f) * 4);
    EXPECT_FLOAT_EQ((*a)[2], (static_cast<float>((h >> 10) % 1000) / 1000 - 0.5f) * 4);
    EXPECT_NEAR((*modes::bot_goal_point(s, 1, {0, 0, 0}, ""))[0], 0, 2.0f);   // empty id: zone 0

    ModesState k;
    EXPECT_FALSE(modes::bot_goal_point(k, 1, {0, 0, 0}, "b"));
    k.tags["far"] = DogTag{30, 0, 0};
    EXPECT_FALSE(modes::bot_goal_point(k, 1, {0, 0, 0}, "b"));
    k.tags["near"] = DogTag{0, 0, 29};
    k.tags["nearer"] = DogTag{0, 5, 0};
    EXPECT_EQ(modes::bot_goal_point(k, 1, {0, 0, 0}, "b"), (modes::Vec3{0, 5, 0}));
}

// Zone spawns on a floor: none without an own zone; otherwise about 70 % of the calls, each
// point on the floor, beyond the zone's radius, facing it, away from enemies and walls.
TEST(ModosRegras, ZoneSpawnPoints) {
    const physics::CollisionGrid g = chao();
    ModesState s;
    s.zones = {zona_regras("A", 0, 0, 1), zona_regras("B", 20, 20, 0)};
    modes::SpawnRandom r{12345};
    EXPECT_FALSE(modes::zone_spawn_point(s, 0, 0, {}, physics::CollisionGrid(4.0f, 400), r));   // no floor
    int feitos = 0;
    for (int i = 0; i < 400; ++i) {
        const auto p = modes::zone_spawn_point(s, 1, std::numeric_limits<float>::quiet_NaN(), {}, g, r);
        if (!p) continue;
        ++feitos;
        const auto [x, y, z, yaw] = *p;
        EXPECT_NEAR(y, 0, 1e-5);
        const float d = std::hypot(x, z);
        EXPECT_GE(d, 4 + 6 - 0.01f);
        EXPECT_LE(d, 4 + 6 + 2 + 0.01f);
        // Forward (-sin, -cos) points at the zone centre.
        EXPECT_NEAR(-std::sin(yaw), -x / d, 1e-4);
        EXPECT_NEAR(-std::cos(yaw), -z / d, 1e-4);
    }
    EXPECT_GT(feitos, 240);
    EXPECT_LT(feitos, 320);

    // Team 0 holds B only: its spawns lie around B.
    s.zones[0].owner = -1;
    for (int i = 0; i < 50; ++i) {
        if (const auto p = modes::zone_spawn_point(s, 0, 0, {}, g, r)) {
            EXPECT_LE(std::hypot((*p)[0] - 20, (*p)[2] - 20), 12.01f);
        }
    }
    s.zones[1].owner = -1;
    EXPECT_FALSE(modes::zone_spawn_point(s, 0, 0, {}, g, r));

    // Enemies all around the zone: no candidate passes.
    s.zones = {zona_regras("A", 0, 0, 1)};
    std::vector<modes::Vec3> inimigos;
    for (int i = 0; i < 16; ++i) {
        const float a = static_cast<float>(i) / 16 * 6.2832f;
        inimigos.push_back({11 * std::cos(a), 0, 11 * std::sin(a)});
    }
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(modes::zone_spawn_point(s, 1, 0, inimigos, g, r));
    // A reference height far from the floor: every probe misses or steps too far.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(modes::zone_spawn_point(s, 1, 2.0f, {}, g, r));
}

// Dropped tags go down to the floor below them once; one more than 2.8 m above it stays.
TEST(ModosRegras, TagsGrounded) {
    const physics::CollisionGrid g = chao();
    ModesState s;
    s.tags["baixo"] = DogTag{1, 2.5f, 1};
    s.tags["alto"] = DogTag{2, 2.9f, 2};
    s.tags["feito"] = DogTag{3, 1.0f, 3, 0, 0, true};
    modes::ground_tags(s, g);
    EXPECT_NEAR(s.tags["baixo"].y, 0, 1e-5);
    EXPECT_FLOAT_EQ(s.tags["alto"].y, 2.9f);
    EXPECT_FLOAT_EQ(s.tags["feito"].y, 1.0f);
    EXPECT_TRUE(s.tags["alto"].grounded);
    // No second try, even on a floor that now reaches.
    s.tags["alto"].y = 1;
    modes::ground_tags(s, g);
    EXPECT_FLOAT_EQ(s.tags["alto"].y, 1);
}
