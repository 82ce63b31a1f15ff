// The training fight and what is thrown, on the arena without a window and on a fake clock:
// the bots' fire (range, line, rhythm, damage), the player's death and respawn, the bots'
// respawns, the same fight from the same seed, melee reach, grenade damage by distance and
// cover, projectiles at rest, medical kits, zoom levels and the glass check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include <glm/geometric.hpp>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "fx_teste.hpp"
#include "luta_teste.hpp"
#include "mundo_teste.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "treino_teste.hpp"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDt = 1.0f / 64;   // exact in binary: timings count whole frames

const world::World& arena() {
    static const teste::ArenaTeste a("luta", 64);
    return *a.world;
}

struct Luta : ::testing::Test {
    teste::Pasta pasta{"luta"};
    teste::Ambiente env;
    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
    app::App a = app::App::create(pasta.p, 512, 0, "arena");

    void SetUp() override {
        (void)arena();
        lib::set_relogio(relogio);
        for (const char* k : {"KV_FP", "KV_SEMENTE", "KV_ACERTO", "KV_VIDRO"}) env.set(k, std::nullopt);
        a.account.nick.clear();
        a.combat_log.emplace();
    }
    void TearDown() override {
        lib::set_relogio(nullptr);
        tagrules::set_items({});
    }

    // The arena's match without bots of its own; `bot` places them.
    void partida() {
        teste::luta_no_mundo(a, arena(), 0);
        a.combat_log->clear();
        m().bots.reserve(8);   // the tests hold references to the bots they place
        a.frame_state.frame_launch.fov = 70;
    }
    app::Match& m() { return *a.match; }
    // A frozen bot standing at `p`: it neither walks nor turns on its own.
    bots::Bot& bot(glm::vec3 p) {
        bots::Bot b = bots::new_bot(m().bots.size(), {p.x, p.y, p.z, 0, 1}, *m().world);
        b.mover = physics::Mover(p);
        b.frozen = true;
        m().bots.push_back(std::move(b));
        return m().bots.back();
    }
    void player_at(glm::vec3 p, float yaw = 0, float pitch = 0) {
        m().player->mover = physics::Mover(p);
        m().player->yaw = yaw;
        m().player->pitch = pitch;
    }
    // Frames with no input at all.
    void frames(int n, float dt = kDt) {
        for (int i = 0; i < n; ++i) {
            a.frame_state.snap = {};
            a.gameplay_stages(dt);
            relogio->avancar(std::chrono::nanoseconds(static_cast<std::int64_t>(dt * 1e9)));
        }
    }
    std::size_t lines(std::string_view prefix) const {
        std::size_t n = 0;
        for (const std::string& l : *a.combat_log) n += l.starts_with(prefix);
        return n;
    }
};

// ---- The bots' fire ---------------------------------------------------------------------

TEST_F(Luta, BotsFireOnlyWithinRangeAndWithAClearLine) {
    env.set("KV_FP", "1");
    struct Case {
        const char* what;
        glm::vec3 player, bot;
        bool fires;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"10 m in the open", {0, 0, 10}, {0, 0, 0}, true},
             {"41 m across the arena", {-15, 0, 15}, {14, 0, -14}, false},
             {"0.3 m away", {0, 0, 0.3f}, {0, 0, 0}, false},
             {"behind the ramp", {-14, 0, -10}, {-9, 0, -10}, false},
         }) {
        SCOPED_TRACE(c.what);
        partida();
        a.combat_log->clear();
        player_at(c.player);
        bot(c.bot);
        frames(3 * 64);
        EXPECT_EQ(lines("tiro bot") > 0, c.fires);
        EXPECT_EQ(m().health, 100);
    }
}

// Between two shots of one bot lie 0.35 to 0.85 s; the shooter turns to the player.
TEST_F(Luta, ABotsShotsComeEvery035To085Seconds) {
    env.set("KV_FP", "1");
    partida();
    player_at({0, 0, 10});
    bots::Bot& b = bot({0, 0, 0});
    b.heading = kPi / 2;
    std::vector<int> at;
    for (int f = 0; f < 20 * 64; ++f) {
        const std::size_t before = lines("tiro bot 1");
        frames(1);
        if (lines("tiro bot 1") > before) at.push_back(f);
    }
    ASSERT_GT(at.size(), 20u);
    for (std::size_t i = 1; i < at.size(); ++i) {
        const float gap = static_cast<float>(at[i] - at[i - 1]) * kDt;
        EXPECT_GE(gap, 0.35f);
        EXPECT_LE(gap, 0.85f + kDt);
    }
    EXPECT_NEAR(std::abs(b.heading), kPi, 1e-3f);   // facing +z, where the player stands
}

// A hit takes round(fall-off x damage) x 1.2 and shows where it came from; with KV_FP the
// player takes nothing.
TEST_F(Luta, HitsHurtThePlayerUnlessKvFp) {
    for (const bool fp : {false, true}) {
        SCOPED_TRACE(fp);
        env.set("KV_FP", fp ? std::optional<std::string>("1") : std::nullopt);
        partida();
        a.canvas.damage_dirs.clear();
        player_at({0, 0, 10});
        bot({0, 0, 0});
        int f = 0;
        while (lines("acerto bot") == 0 && f++ < 60 * 64) frames(1);
        ASSERT_EQ(lines("acerto bot"), 1u);
        const weapon::WeaponDef& gun = m().world->primary;
        const float d = glm::distance(glm::vec3(0, 1.5f, 0), m().player->mover.pos + glm::vec3(0, 1.4f, 0));
        const float want = std::round(app::range_falloff(gun, d) * gun.damage) * 1.2f;
        if (fp) {
            EXPECT_EQ(m().health, 100);
        } else {
            EXPECT_NEAR(m().health, 100 - want, 0.05f);
            EXPECT_GT(m().damage_flash_t, 0);
        }
        ASSERT_EQ(a.canvas.damage_dirs.size(), 1u);
        EXPECT_NEAR(a.canvas.damage_dirs[0].angle, kPi, 0.05f);   // from -z
    }
}

// The player killed by a bot: one death, "Bot  >  Você", and the respawn after 3 s (2.1 s
// with item code 7) at a team-0 spawn with full health and the first weapon.
TEST_F(Luta, DeathAndRespawnTiming) {
    partida();
    player_at({0, 0, 10});
    bots::Bot& b = bot({0, 0, 0});
    m().health = 1;
    int f = 0;
    while (m().health > 0 && f++ < 60 * 64) frames(1);
    ASSERT_LE(m().health, 0);
    EXPECT_EQ(m().deaths, 1u);
    ASSERT_FALSE(m().kill_feed.empty());
    EXPECT_EQ(m().kill_feed.back().text, "Bot  >  Você");
    EXPECT_EQ(lines("morte voce"), 1u);
    b.health = 0;   // no more shots

    struct Case {
        std::vector<std::int64_t> items;
        int frames;   // the respawn's frame at 64 frames a second
    };
    for (const Case& c : std::initializer_list<Case>{{{}, 193}, {{7}, 135}}) {
        SCOPED_TRACE(c.frames);
        tagrules::set_items(c.items);
        m().health = 0;
        m().dead_time = 0;
        frames(c.frames - 1);
        EXPECT_LE(m().health, 0);
        frames(1);
        EXPECT_EQ(m().health, 100);
        EXPECT_NEAR(m().player->mover.pos.z, 17, 0.5f);
        EXPECT_EQ(m().weapon_index, 0u);
    }
    EXPECT_EQ(lines("renasce voce"), 2u);
}

// A dead bot is back after more than 3 s at a team-1 spawn, whole.
TEST_F(Luta, ADeadBotRespawnsAfterThreeSeconds) {
    partida();
    player_at({0, 0, 10});
    bots::Bot& b = bot({0, 0, 0});
    b.health = 0;
    frames(193);
    EXPECT_LE(b.health, 0);
    frames(1);
    EXPECT_EQ(b.health, 100);
    EXPECT_NEAR(b.mover.pos.z, -18, 0.5f);
    EXPECT_EQ(lines("renasce bot 1"), 1u);
}

// The spawn protection the respawn screen announces: for its four seconds a bot's shots are
// seen and heard and do nothing (the same volley hurts a player without it); then they hurt;
// a respawn brings it back.
TEST_F(Luta, TheAnnouncedSpawnProtectionHolds) {
    for (const bool protegido : {true, false}) {
        SCOPED_TRACE(protegido);
        partida();
        EXPECT_FLOAT_EQ(m().protect_t, app::kTrainingProtection);
        if (!protegido) m().protect_t = 0;
        player_at({0, 0, 10});
        for (float x : {-3.0f, -2.0f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) bot({x, 0, 0});
        frames(4 * 64 - 2);
        EXPECT_GT(lines("tiro bot"), 20u);
        EXPECT_EQ(m().health < 100 || m().deaths > 0, !protegido);
        EXPECT_EQ(lines("acerto bot") == 0, protegido);
        if (!protegido) continue;
        frames(2 * 64);
        EXPECT_LT(m().health, 100);
    }

    // Dead, then back: protected again, the bots' shots doing nothing.
    m().health = 0;
    m().dead_time = 0;
    const std::size_t antes = lines("renasce voce");
    frames(194);
    ASSERT_EQ(lines("renasce voce"), antes + 1);
    EXPECT_GT(m().protect_t, 3.9f);
    player_at({0, 0, 10});
    frames(3 * 64);
    EXPECT_EQ(m().health, 100);
}

// A bot back from the dead is protected for three seconds: it holds its fire at a player in
// sight and the knife does it no harm; then it fights again.
TEST_F(Luta, ARespawnedBotIsProtectedForThreeSeconds) {
    partida();
    m().protect_t = 0;
    env.set("KV_FP", "1");
    player_at({0, 0, 5});
    bots::Bot& b = bot({0, 0, 4});
    b.health = 0;
    frames(194);
    ASSERT_EQ(b.health, 100);
    EXPECT_FLOAT_EQ(b.protect_t, app::kBotProtection);
    b.mover = physics::Mover({0, 0, 4});
    a.combat_log->clear();
    const auto strike = [&] {
        m().strike_t = 0.01f;
        m().strike_kind = 1;
        m().strike_damage = 40;
        m().strike_range = 1.5f;
        b.hit_spheres.clear();
        frames(1);
    };
    strike();
    EXPECT_EQ(b.health, 100);
    frames(2 * 64);
    EXPECT_EQ(lines("tiro bot"), 0u);
    frames(64);
    EXPECT_EQ(b.protect_t, 0);
    strike();
    EXPECT_EQ(b.health, 60);
    frames(2 * 64);
    EXPECT_GT(lines("tiro bot"), 0u);
}

// The regression net of the fight: 60 s of the arena with 8 bots hunting a scripted player
// who shoots back give the same log of shots, hits, deaths and respawns from the same seed,
// and another from another seed.
TEST_F(Luta, TheSameSeedFightsTheSameFight) {
    const auto fight = [&](const char* seed) {
        env.set("KV_SEMENTE", seed);
        a.combat_log.emplace();
        teste::luta_no_mundo(a, arena(), 8);
        EXPECT_EQ(m().bots.size(), 8u);
        for (int f = 0; f < 60 * 60; ++f) teste::passo_da_luta(a, *relogio, 1.0f / 60);
        return *a.combat_log;
    };
    const std::vector<std::string> first = fight("1234");
    const std::vector<std::string> again = fight("1234");
    for (const char* what : {"tiro bot", "acerto bot", "morte voce", "renasce voce", "tiro voce", "acerto voce",
                             "morte bot", "renasce bot"})
        EXPECT_GT(std::count_if(first.begin(), first.end(), [&](const std::string& l) { return l.starts_with(what); }), 0)
            << what;
    ASSERT_EQ(first.size(), again.size());
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], again[i]) << "line " << i;
    EXPECT_NE(fight("99"), first);
}

// ---- Melee --------------------------------------------------------------------------------

TEST(Faca, ReachOfTheStrikeOnABodyWithoutCapsules) {
    const physics::CollisionGrid& grid = arena().scene.shot_grid;
    const glm::vec3 eye(0, 1.648f, 0), fwd(0, 0, -1);
    const auto at = [](float d, float degrees) {
        const float r = degrees * kPi / 180;
        return glm::vec3(d * std::sin(r), 0, -d * std::cos(r));
    };
    struct Case {
        const char* what;
        glm::vec3 feet;
        std::optional<float> distance;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"1.0 m straight ahead", at(1.0f, 0), 0.62f},
             {"1.0 m at 30 degrees", at(1.0f, 30), 0.62f},
             {"1.0 m at 40 degrees", at(1.0f, 40), std::nullopt},
             {"0.7 m at 80 degrees", at(0.7f, 80), 0.32f},
             {"0.7 m behind", at(0.7f, 180), std::nullopt},
             {"1.85 m ahead", at(1.85f, 0), 1.47f},
             {"1.9 m ahead", at(1.9f, 0), std::nullopt},
             {"on the eye's own axis", glm::vec3(0), std::nullopt},
         }) {
        const auto got = app::melee_cylinder(eye, fwd, 1.5f, c.feet, grid);
        EXPECT_EQ(got.has_value(), c.distance.has_value()) << c.what;
        if (got && c.distance) {
            EXPECT_NEAR(*got, *c.distance, 1e-3f) << c.what;
        }
    }
    // Behind the ramp's wall, within reach: missed.
    EXPECT_FALSE(app::melee_cylinder({-9.7f, 1.648f, -10}, {-1, 0, 0}, 1.5f, {-10.8f, 0, -10}, grid));
}

// The strike lands when its delay runs out: on the bot in reach (a kill names the knife),
// or, with nobody there, on the wall; a dead player's strike is dropped for good.
TEST_F(Luta, TheStrikeHurtsTheBotInReachOrMarksTheWall) {
    partida();
    player_at({0, 0, 5});
    bots::Bot& b = bot({0, 0, 4});
    const auto strike = [&] {
        m().strike_t = 0.01f;
        m().strike_kind = 1;
        m().strike_damage = 40;
        m().strike_range = 1.5f;
        b.hit_spheres.clear();   // the body without its capsules: the cylinder decides
        frames(1);
    };
    strike();
    EXPECT_EQ(b.health, 60);
    EXPECT_EQ(m().strike_t, -1);
    EXPECT_EQ(m().strike_kind, 0u);
    EXPECT_FLOAT_EQ(m().hit_marker_t, 0.12f);

    m().health = 0;
    strike();
    EXPECT_EQ(b.health, 60);
    m().health = 100;
    frames(1);
    EXPECT_EQ(b.health, 60);

    strike();
    strike();
    EXPECT_LE(b.health, 0);
    EXPECT_EQ(m().kills, 1u);
    EXPECT_EQ(m().kill_feed.back().text, "Você  >  Bot 1  (faca)");

    // Nobody in reach: the wall 0.7 m ahead takes a melee impact.
    b.health = 0;
    b.mover.pos = {10, 0, 10};
    player_at({0, 0, -18.8f});
    a.effects.install(teste::catalogo_fx());
    a.effects.clear_match();
    strike();
    const auto hits = teste::emissores(a.effects, "hit");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->name, "hit1_0");   // a melee strike takes the first column
    EXPECT_NEAR(hits[0]->tr.position.z, -19.5f, 1e-3f);
}

// On a posed bot the capsules decide: a strike aimed at the head is a head strike, 1.5 times
// the (heavy) strike's damage.
TEST_F(Luta, AStrikeAtTheHeadOfAPosedBot) {
    partida();
    player_at({0, 0, 5});
    bots::Bot& b = bot({0, 0, 4});
    b.heading = kPi;
    b.staged_pose = bots::StagedPose{};
    frames(30);
    const online::Hitbox* head = nullptr;
    for (const online::Hitbox& h : b.hit_spheres)
        if (h.part == 0) head = &h;
    ASSERT_TRUE(head);
    const glm::vec3 to = (head->a + head->b) / 2.0f - app::eye_point(*m().player);
    m().player->pitch = std::atan2(to.y, std::hypot(to.x, to.z));
    m().player->yaw = std::atan2(-to.x, -to.z);
    m().strike_t = 0.01f;
    m().strike_kind = 1;
    m().strike_damage = 20;
    m().strike_range = 1.5f;
    frames(1);
    EXPECT_EQ(b.death_letter, 'H');
    EXPECT_FLOAT_EQ(b.health, 70);
}

// ---- Grenades -----------------------------------------------------------------------------

// A low wall 2 m from the blast at x = 2, `height` high.
physics::CollisionGrid wall(float height) {
    physics::CollisionGrid g(4.0f, 400);
    if (height > 0) {
        g.add_triangle({2, 0, -5}, {2, 0, 5}, {2, height, 5});
        g.add_triangle({2, 0, -5}, {2, height, 5}, {2, height, -5});
    }
    return g;
}

TEST(Granada, DamageByDistanceAndCover) {
    struct Case {
        const char* what;
        glm::vec3 centre, feet;
        float wall, slope, factor, want;
    };
    const glm::vec3 o(0);
    for (const Case& c : std::initializer_list<Case>{
             // head 4.238 m from the lifted centre: 58; body 4.079 m: 59.
             {"in the open", o, {4, 0, 0}, 0, 1, 1, 117},
             {"part factor 1.2", o, {4, 0, 0}, 0, 1, 1.2f, 140.4f},
             {"a wall hides the body only", o, {4, 0, 0}, 0.7f, 1, 1, 58},
             {"a wall hides head and body", o, {4, 0, 0}, 2.0f, 1, 1, 0},
             {"body point beyond the radius", o, {10, 0, 0}, 0, 1, 1, 0},
             {"at the radius, slope 1", {0, 0.9f, 0}, {10, 0, 0}, 0, 1, 1, 0},
             {"at the radius, slope 0.5", {0, 0.9f, 0}, {10, 0, 0}, 0, 0.5f, 1, 100},
             {"at the centre", o, {0, 0, 0}, 0, 1, 1, 100 - 14 + 100 - 8},
         }) {
        const physics::CollisionGrid g = wall(c.wall);
        EXPECT_NEAR(app::grenade_damage_at(c.centre, 10, c.slope, 100, g, c.feet, c.factor), c.want, 1e-3f) << c.what;
    }
}

// The own grenade hurts the bots and breakables in reach and the player by half; a kill
// names the grenade. Somebody else's only shakes; smoke not even that.
TEST_F(Luta, ExplosionsInTraining) {
    partida();
    const glm::vec3 point(0, 0.05f, 0);
    player_at({0, 0, 4});
    bots::Bot& near = bot({3, 0, 0});
    bots::Bot& far = bot({0, 0, -15});
    const app::ExplosionParams k400 = app::grenade_defaults();
    const physics::CollisionGrid& grid = *m().world->scene.hit_grid;

    a.explode_grenade(point, false, k400, 0);
    EXPECT_EQ(near.health, 100);
    EXPECT_EQ(m().health, 100);
    EXPECT_TRUE(a.effects.shake.active);

    a.effects.shake = {};
    app::ExplosionParams smoke = k400;
    smoke.kind = "smoke";
    a.explode_grenade(point, true, smoke, 0);
    EXPECT_FALSE(a.effects.shake.active);
    EXPECT_EQ(near.health, 100);

    const float range = k400.range > 0 ? k400.range : weapon::builtin_equipment("k400")->range;
    const float damage = k400.damage > 0 ? k400.damage : weapon::builtin_equipment("k400")->damage;
    const float to_bot = app::grenade_damage_at(point, range, k400.slope, damage, grid, near.mover.pos,
                                                m().world->blue_multipliers[1]);
    const float to_me = app::grenade_damage_at(point, range, k400.slope, damage, grid, m().player->mover.pos, 1.2f) * 0.5f;
    ASSERT_GT(to_bot, 0);
    near.health = to_bot + 1;
    a.explode_grenade(point, true, k400, 0);
    EXPECT_NEAR(near.health, 1, 1e-3f);
    EXPECT_EQ(near.death_letter, 'B');
    EXPECT_EQ(far.health, 100);
    EXPECT_NEAR(m().health, 100 - to_me, 1e-3f);
    EXPECT_FLOAT_EQ(m().damage_flash_t, 0.3f);

    a.explode_grenade(point, true, k400, 0);
    EXPECT_LE(near.health, 0);
    EXPECT_EQ(m().kills, 1u);
    EXPECT_EQ(m().kill_feed.back().text, "Você  >  Bot 1  (granada)");
}

// A flash blinds by distance, more when faced: behind the player 0.4 of the base.
TEST_F(Luta, AFlashBlindsByDistanceAndFacing) {
    partida();
    app::ExplosionParams flash = app::grenade_defaults();
    flash.kind = "flash";
    flash.range = 10;
    flash.effective_time = 0;
    struct Case {
        float yaw, ahead, want;
    };
    for (const Case& c : std::initializer_list<Case>{{0, 5, 2.5f}, {kPi, 5, 1.0f}, {0, 11, 0}}) {
        player_at({0, 0, 10}, c.yaw);
        m().blast_shake = {0, 0};
        const glm::vec3 eye = app::eye_point(*m().player);
        a.explode_grenade(eye + glm::vec3(0, 0, -c.ahead), false, flash, 0);
        EXPECT_NEAR(m().blast_shake[0], c.want, 1e-3f) << c.yaw << " " << c.ahead;
    }
}

// ---- Projectiles --------------------------------------------------------------------------

app::Projectile thrown(std::string kind, glm::vec3 from, glm::vec3 dir, float speed, float fuse) {
    app::Projectile p;
    p.params = app::grenade_defaults();
    p.params.kind = std::move(kind);
    p.pos = p.start = from;
    p.dir = dir;
    p.speed = speed;
    p.fuse = fuse;
    return p;
}

// Dropped onto the arena's 60-degree ramp, a grenade bounces, comes to rest on its surface
// and stays there while its fuse runs.
TEST(Projetil, ComesToRestOnTheRamp) {
    const physics::CollisionGrid& grid = *arena().scene.hit_grid;
    app::Projectile p = thrown("frag", {-11, 5, -10}, {0, -1, 0}, 1, 3);
    int f = 0;
    while (!p.landed && f++ < 10 * 64) app::step_projectile(p, grid, kDt);
    ASSERT_TRUE(p.landed);
    // 5 cm off the 60-degree surface, along its normal.
    const float surface = (p.pos.x + 12) * std::sqrt(3.0f);
    EXPECT_NEAR((p.pos.y - surface) / 2, 0.05f, 0.01f);
    EXPECT_GT(p.pos.x, -12);
    EXPECT_LT(p.pos.x, -10);
    const glm::vec3 rest = p.pos;
    const float fuse = p.fuse;
    app::step_projectile(p, grid, kDt);
    EXPECT_EQ(p.pos, rest);
    EXPECT_FLOAT_EQ(p.fuse, fuse - kDt);
}

// Thrown straight up at 18.5 m/s it is back on the floor after about 3.7 s, its fuse untouched
// in flight; a contact grenade goes off at its first touch; one that falls off the map stops
// at -60 and goes off 1.5 s later.
TEST(Projetil, FlightBouncesContactAndTheFall) {
    const physics::CollisionGrid& grid = *arena().scene.hit_grid;
    app::Projectile up = thrown("frag", {0, 0.5f, 0}, {0, 1, 0}, 18.5f, 3);
    int f = 0;
    // The first bounce starts a new arc.
    do app::step_projectile(up, grid, kDt);
    while (up.age > 0 && ++f < 10 * 64);
    ++f;
    EXPECT_NEAR(static_cast<float>(f) * kDt, 3.73f, 2 * kDt);
    EXPECT_FLOAT_EQ(up.fuse, 3);
    EXPECT_NEAR(up.pos.y, 0.05f, 1e-3f);
    EXPECT_NEAR(up.speed, 0.165f * 18.5f + 18.5f * 2 * 0.1f, 1e-3f);

    app::Projectile touch = thrown("touch", {0, 3, 0}, {0, 0, -1}, 40, 1.5f);
    f = 0;
    bool due = false;
    while (!due && f++ < 64) due = app::step_projectile(touch, grid, kDt);
    EXPECT_TRUE(due);
    EXPECT_NEAR(touch.pos.z, -19.5f, 1e-3f);

    app::Projectile off = thrown("touch", {30, 1, 0}, {1, 0, 0}, 1, 1.5f);
    f = 0;
    while (!off.landed && f++ < 20 * 64) app::step_projectile(off, grid, kDt);
    ASSERT_TRUE(off.landed);
    EXPECT_LT(off.pos.y, -60);
    int after = 0;
    while (!app::step_projectile(off, grid, kDt)) ++after;
    EXPECT_NEAR(static_cast<float>(after + 2) * kDt, 1.5f, kDt);
}

// A flight whose next point has no value or lies beyond every map comes to rest where it is,
// and its fuse ends it: thrown at an infinite speed, at a speed that leaves the maps in a
// frame, from beyond them, or with no speed at all.
TEST(Projetil, AFlightThatCannotMoveStillEndsOnItsFuse) {
    const physics::CollisionGrid& grid = *arena().scene.hit_grid;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* nome;
        glm::vec3 de, dir;
        float speed;
    } casos[] = {{"infinita", {0, 1, 0}, {1, 0, 0}, inf},
                 {"para o alto alem dos mapas", {0, 1, 0}, {0, 1, 0}, 3e38f},
                 {"um milhao por segundo", {0, 1, 0}, {0.6f, 0.8f, 0}, 1e6f},
                 {"de fora dos mapas", {0, 20000, 0}, {0, 1, 0}, 10},
                 {"sem valor", {0, 1, 0}, {0, 1, 0}, nan}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        app::Projectile p = thrown("frag", c.de, c.dir, c.speed, 2);
        int f = 0;
        while (!app::step_projectile(p, grid, kDt) && f < 10 * 64) ++f;
        EXPECT_LE(f, 2 * 64 + 1);
        EXPECT_TRUE(p.landed);
        EXPECT_LE(p.fuse, 0);
    }
}

// The own throw lets go when its delay runs out and the grenade goes off where it rests.
TEST_F(Luta, AThrownGrenadeExplodesWhereItLies) {
    partida();
    player_at({0, 0, 10}, 0, -0.6f);
    frames(1);
    m().throw_t = 0.01f;
    frames(1);
    ASSERT_EQ(m().projectiles.size(), 1u);
    EXPECT_EQ(lines("granada lancada"), 1u);
    EXPECT_FLOAT_EQ(m().throw_cooldown, 0.8f - kDt);
    int f = 0;
    while (!m().projectiles.empty() && f++ < 10 * 64) frames(1);
    EXPECT_TRUE(m().projectiles.empty());
    ASSERT_EQ(lines("explosao frag"), 1u);
}

// Other players' throws, hundreds a frame and each flying half a minute, fill the list only to
// its bound for them: the own throw still finds its room.
TEST_F(Luta, OtherPlayersThrowsStayWithinTheListsBound) {
    partida();
    player_at({0, 0, 10}, 0, -0.6f);
    a.session.emplace();
    a.session->my_id = "p1";
    for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < 300; ++i)
            (void)a.session->route_message({{"t", "fx"}, {"from", "p2"}, {"k", "nade"}, {"id", "p2"},
                                            {"p", {i % 20 - 10, 1, 0}}, {"v", {0, 150, 0}}});
        frames(1);
        EXPECT_EQ(m().projectiles.size(), app::kMaxProjectiles - app::kOwnProjectiles) << k;
    }
    m().throw_t = 0.01f;
    frames(1);
    EXPECT_EQ(lines("granada lancada"), 1u);
    EXPECT_EQ(m().projectiles.size(), app::kMaxProjectiles - app::kOwnProjectiles + 1);
    EXPECT_TRUE(m().projectiles.back().own);
}

// A medical kit heals the player up to 100 when near enough; the own kit waits 0.5 s.
TEST_F(Luta, MedicalKitsHealUpToAHundred) {
    partida();
    player_at({0, 0, 10});
    frames(1);
    app::Projectile kit = thrown("medkit", m().player->mover.pos + glm::vec3(0.5f, 0, 0), {0, -1, 0}, 0, 10);
    kit.params.damage = 40;
    kit.params.range = 0.85f;
    kit.landed = true;
    kit.own = true;
    m().health = 80;
    m().projectiles.push_back(kit);
    frames(1);
    EXPECT_EQ(m().health, 80);   // its own thrower, too soon
    m().projectiles.back().life = 1;
    frames(1);
    EXPECT_EQ(m().health, 100);
    EXPECT_TRUE(m().projectiles.empty());
}

// ---- Aim and zoom -------------------------------------------------------------------------

TEST_F(Luta, ZoomLevelsAndTheEasedFieldOfView) {
    struct Case {
        const char* what;
        float zoom, second;
        std::uint32_t levels;
        std::vector<float> fovs;   // after each press
    };
    for (const Case& c : std::initializer_list<Case>{{"sniper", 40, 20, 2, {40, 20, 70, 40}},
                                                     {"rifle", 55, 0, 1, {55, 70, 55}}}) {
        SCOPED_TRACE(c.what);
        partida();
        weapon::WeaponDef& w = m().loadout.at(0);
        w.zoom_fov = c.zoom;
        w.fov_on_scope2 = c.second;
        w.max_scope_level = c.levels;
        frames(128);   // the draw of the weapon
        EXPECT_FLOAT_EQ(m().recoil.fov_current, 70);
        for (const float want : c.fovs) {
            const float from = m().recoil.fov_current;
            a.frame_state.snap = {};
            a.frame_state.snap.aim_toggle = true;
            a.gameplay_stages(0.075f);
            EXPECT_NEAR(m().recoil.fov_current, from + (want - from) * std::sin(kPi / 4), 0.01f);
            frames(1, 0.075f);
            EXPECT_FLOAT_EQ(m().recoil.fov_current, want);
        }
    }
    // Death drops the zoom.
    a.frame_state.snap = {};
    m().health = 0;
    frames(1);
    EXPECT_EQ(m().recoil.zoom_level, 0u);
}

// ---- The glass check ----------------------------------------------------------------------

TEST_F(Luta, GlassCheckPlacesThePlayerThenShootsThePane) {
    env.set("KV_VIDRO", "2");
    teste::treino_vazio(a);
    ::testing::internal::CaptureStderr();
    a.glass_diagnostic(false);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("vidro: nenhum no mapa"), std::string::npos);

    partida();
    const auto& list = m().world->scene.breakables;
    std::size_t pane = list.size();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].glass && pane == list.size()) pane = i;
    ASSERT_LT(pane, list.size());
    ::testing::internal::CaptureStderr();
    a.glass_diagnostic(false);
    const std::string placed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(placed.find("vidro: " + list[pane].id + " em Vec3("), std::string::npos) << placed;
    EXPECT_NEAR(glm::distance(m().player->mover.pos + glm::vec3(0, 1.4f, 0), list[pane].centre), 2.5f, 1e-3f);

    ::testing::internal::CaptureStderr();
    a.glass_diagnostic(true);
    const std::string shot = ::testing::internal::GetCapturedStderr();
    EXPECT_GT(list[pane].damage, 0);
    EXPECT_NE(shot.find("vidro " + list[pane].id + ": dano "), std::string::npos) << shot;
}

// ---- What the HUD makes of the fight -------------------------------------------------------

// Two bots shot down in a row: two kill-feed rows, the first kill's plain mark then a double
// kill; the radar shows the player and the living bot.
TEST_F(Luta, KillsOfTheFightReachTheKillFeedMarksAndMinimap) {
    env.set("KV_FP", "1");
    partida();
    player_at({0, 0, 10});
    bot({-1, 0, 0}).health = 1;
    bot({1, 0, 0}).health = 1;
    bot({6, 0, -12});
    app::kill_marks_layer(a);   // the scan starts here: older lines never make marks
    const auto vivos = [&] {
        int n = 0;
        for (std::size_t i = 0; i < 2; ++i) n += m().bots[i].health > 0;
        return n;
    };
    for (int i = 0; i < 6 * 64 && vivos() > 0; ++i) {
        a.frame_state.snap = teste::mira_no_bot(a);
        a.gameplay_stages(kDt);
        relogio->avancar(std::chrono::nanoseconds(static_cast<std::int64_t>(kDt * 1e9)));
        app::kill_marks_layer(a);
    }
    ASSERT_EQ(vivos(), 0);
    const auto rows = app::recent_kill_lines(app::kill_feed_ring(a), a.account.nick, lib::relogio()->agora(),
                                             [&](std::string_view n) { return app::team_of_player(a, n); });
    ASSERT_GE(rows.size(), 2u);
    for (const auto& r : rows) {
        EXPECT_EQ(r.killer, "Você");
        EXPECT_EQ(r.victim_team, 1);
        EXPECT_TRUE(r.highlight);
    }
    std::vector<std::int32_t> kinds;
    for (const auto& k : a.canvas.pending_marks) kinds.push_back(k.kind);
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], -1);
    EXPECT_EQ(kinds[1], 2);   // the double kill's announcer
    const auto mapa = app::minimap_block(a);
    ASSERT_TRUE(mapa);
    EXPECT_EQ(mapa->map, "arena");
    EXPECT_FALSE(mapa->dead);
    ASSERT_EQ(mapa->enemies.size(), 1u);   // only the living bot
    EXPECT_EQ(mapa->enemies[0].name, "Bot 3");
    EXPECT_TRUE(mapa->enemies[0].revealed);
}

// The session's damage queues are taken whole: the newest four directions, the damage timer,
// and attackers only for remote players other than the own id.
TEST_F(Luta, DamageEventsOfTheSessionAreTakenWhole) {
    partida();
    player_at({0, 0, 0});
    a.session.emplace();
    online::OnlineSession& s = *a.session;
    s.my_id = "eu";
    s.players["p1"].name = "Um";
    s.players["p2"].name = "Dois";
    // Five sources, east, north, west, south, then east again (atan2 of x, z).
    const std::array<std::array<float, 3>, 5> fontes{{{1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 0, 1}, {2, 0, 0}}};
    for (const auto& f : fontes) online::queue(s.hurt_from, f);
    online::queue(s.blood, std::array<float, 3>{1, 1, 1});
    for (const auto& d : {online::DamageTaken{25, 15, "p1"}, online::DamageTaken{15, 10, "eu"},
                          online::DamageTaken{10, 0, "ninguem"}, online::DamageTaken{100, 90, "p2"}})
        online::queue(s.damage_taken, d);
    app::take_damage_events(a);
    EXPECT_TRUE(s.hurt_from.empty() && s.blood.empty() && s.damage_taken.empty());
    ASSERT_EQ(a.canvas.damage_dirs.size(), 4u);
    const std::array<float, 4> angulos{kPi, -kPi / 2, 0, kPi / 2};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(a.canvas.damage_dirs[i].angle, angulos[i], 1e-5f) << i;
    EXPECT_FLOAT_EQ(m().damage_flash_t, 0.3f);
    std::vector<std::string> ids;
    for (const auto& at : a.canvas.attackers) ids.push_back(at.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2"}));
}

// Online, the minimap and the name tags read the remote players' motion: facing, a shot that
// gives an opponent away, crouching; only a posed body gets a tag, and the hidden and the
// dead none.
TEST_F(Luta, RemotePlayersFacingShotsAndCrouchReachTheMinimapAndTags) {
    partida();
    player_at({0, 0, 0});
    a.session.emplace();
    online::OnlineSession& s = *a.session;
    s.team = 0;
    struct Remoto {
        const char* id;
        std::int32_t team;
        float yaw, flash;
        bool crouched, posed, visible, dead;
    };
    const Remoto remotos[] = {
        {"aliado", 0, 1.0f, 0, false, true, true, false},
        {"atirador", 1, 2.0f, 0.05f, true, true, true, false},
        {"quieto", 1, -1.0f, 0, false, false, true, false},
        {"morto", 1, 0, 0, false, true, true, true},
        {"oculto", 1, 0, 0, false, true, false, false},
    };
    for (const Remoto& r : remotos) {
        online::RemotePlayer& p = s.players[r.id];
        p.id = p.name = r.id;
        p.team = r.team, p.yaw = r.yaw, p.shot_flash = r.flash, p.crouched = r.crouched;
        p.visible = r.visible, p.dead = r.dead;
        if (r.posed) p.posed_bones.assign(1, glm::mat4(1));
    }
    const auto mapa = app::minimap_block(a);
    ASSERT_TRUE(mapa);
    ASSERT_EQ(mapa->allies.size(), 1u);
    EXPECT_FLOAT_EQ(mapa->allies[0].heading, 1.0f);
    ASSERT_EQ(mapa->enemies.size(), 2u);   // the map's order: "atirador", "quieto"
    EXPECT_EQ(mapa->enemies[0].name, "atirador");
    EXPECT_FLOAT_EQ(mapa->enemies[0].heading, 2.0f);
    EXPECT_TRUE(mapa->enemies[0].revealed);
    EXPECT_FALSE(mapa->enemies[1].revealed);
    std::map<std::string, app::NameTag> tags;
    for (auto& t : app::name_tag_candidates(a)) tags.emplace(t.text, t);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_FALSE(tags.at("aliado").enemy);
    EXPECT_FALSE(tags.at("aliado").crouch);
    EXPECT_TRUE(tags.at("atirador").enemy);
    EXPECT_TRUE(tags.at("atirador").crouch);
}

}  // namespace
