// Shots: the ray against capsules and bodies, the damage numbers, the messages a shot
// builds, bullets at the arena's bots (standing, crouching, turned away, dead; through glass,
// against a wall), impacts and tracers, other shooters' shots, and breakables with their
// stages and blasts. The arena, its characters and weapons come from the in-process local
// service; the App runs without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <variant>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "fx_teste.hpp"
#include "mundo_teste.hpp"
#include "pasta_teste.hpp"
#include "pose_teste.hpp"
#include "rede/net.hpp"
#include "sessao/online.hpp"
#include "treino_teste.hpp"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kPassoDoTiro = 1.0f / 60;

const world::World& arena_do_tiro() {
    static const teste::ArenaTeste a("tiro", 64);
    return *a.world;
}

glm::vec3 unit(glm::vec3 v) { return glm::normalize(v); }

// ---- The ray against one capsule and one body -----------------------------------------------

TEST(RaioCapsula, SphereAroundTheNearestSegmentPoint) {
    const glm::vec3 a(0, 0, -5), b(0, 2, -5);   // upright, 5 m ahead
    struct Case {
        const char* what;
        glm::vec3 o, d, a, b;
        float r;
        bool hit;
        float t;
    };
    const glm::vec3 fwd(0, 0, -1);
    for (const Case& c : std::initializer_list<Case>{
             {"through the middle", {0, 1, 0}, fwd, a, b, 0.1f, true, 4.9f},
             {"grazing at the radius", {0.1f, 1, 0}, fwd, a, b, 0.1f, true, 5.0f},
             {"just outside", {0.1001f, 1, 0}, fwd, a, b, 0.1f, false, 0},
             {"past the top end: the end cap", {0, 2.05f, 0}, fwd, a, b, 0.1f, true, 5.0f - std::sqrt(0.01f - 0.0025f)},
             {"past the top end by more than r", {0, 2.2f, 0}, fwd, a, b, 0.1f, false, 0},
             {"behind the shooter", {0, 1, -10}, fwd, a, b, 0.1f, false, 0},
             {"origin inside, point ahead", {0, 1, -5.05f}, fwd, a, b, 0.1f, false, 0},
             {"origin inside, on the axis", {0, 1, -5}, fwd, a, b, 0.1f, true, 0},
             {"a point (A = B) is a sphere", {0, 0, 0}, fwd, a, a, 0.3f, true, 4.7f},
             {"along its own axis", {0, -3, -5}, {0, 1, 0}, a, b, 0.1f, true, 2.9f},
         }) {
        const auto [hit, t] = online::ray_capsule(c.o, c.d, c.a, c.b, c.r);
        EXPECT_EQ(hit, c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-4f) << c.what;
        }
    }
}

TEST(RaioCorpo, CylinderFirstThenTheNearestCapsule) {
    const glm::vec3 feet(0, 0, -5);
    // A head over a body, and two arms side by side at the same depth (a tie).
    const std::vector<online::Hitbox> boxes = {
        {1, {0, 0.9f, -5}, {0, 1.4f, -5}, 0.17f},
        {0, {0, 1.55f, -5}, {0, 1.75f, -5}, 0.11f},
        {2, {-0.3f, 1.2f, -5}, {-0.3f, 1.2f, -5}, 0.06f},
        {3, {-0.3f, 1.2f, -5}, {-0.3f, 1.2f, -5}, 0.06f},
    };
    struct Case {
        const char* what;
        glm::vec3 o, d;
        float max;
        bool hit;
        std::uint64_t part;
    };
    const glm::vec3 fwd(0, 0, -1);
    for (const Case& c : std::initializer_list<Case>{
             {"chest", {0, 1.2f, 0}, fwd, 100, true, 1},
             {"head", {0, 1.65f, 0}, fwd, 100, true, 0},
             {"tie: the earlier row", {-0.3f, 1.2f, 0}, fwd, 100, true, 2},
             {"between the capsules", {0.5f, 0.5f, 0}, fwd, 100, false, 0},
             {"0.95 m beside the axis", {0.95f, 1.2f, 0}, fwd, 100, false, 0},
             {"straight down", {0, 5, -5}, {0, -1, 0}, 100, false, 0},
             {"shorter than the body", {0, 1.2f, 0}, fwd, 4.5f, false, 0},
             {"from below the feet, out at the chest", {0, -2.9f, 0}, unit({0, 4.1f, -5}), 100, true, 1},
             {"over the top of the cylinder", {0, 2.2f, 0}, fwd, 100, false, 0},
         }) {
        const online::HitResult h = online::ray_hit_player(boxes, feet, c.o, c.d, c.max);
        EXPECT_EQ(h.hit, c.hit) << c.what;
        if (c.hit) {
            EXPECT_EQ(h.part, c.part) << c.what;
        }
    }
    // No capsules: the cylinder alone hits nothing.
    EXPECT_FALSE(online::ray_hit_player({}, feet, {0, 1.2f, 0}, fwd, 100).hit);
}

TEST(FatorClasse, ByClassNameInAnyCase) {
    struct Case {
        std::string_view name;
        float x, want;
    };
    for (const Case& c : std::initializer_list<Case>{{"MG", 30, 0.7f},          {"SMG", 20, 0.8f},
                                                     {"dualsmg", 20, 0.8f},     {"assultrifle", 26, 0.75f},
                                                     {"AssaultRifle", 26, 0.75f}, {"cic", 1, 0.75f},
                                                     {"shotgun", 18, 0.6f},     {"Sniper", 100, 110.0f / 120},
                                                     {"sniper", 0, 1},          {"sniperrifle", 50, 1},
                                                     {"knife", 60, 1}})
        EXPECT_FLOAT_EQ(online::weapon_class_factor(c.name, c.x), c.want) << c.name;
}

TEST(Queda, RangeFalloffOfTheWeapon) {
    weapon::WeaponDef w;
    struct Case {
        float range, dpd, d, want;
    };
    for (const Case& c : std::initializer_list<Case>{{100, 0.35f, 0, 1},      {100, 0.35f, 50, 0.825f},
                                                     {100, 0.35f, 300, 0.65f}, {100, 2, 50, 0.5f},
                                                     {0, 0.35f, 50, 1},        {100, 0, 50, 1},
                                                     {100, 0.35f, NAN, 0.65f}}) {
        w.range = c.range;
        w.dpd = c.dpd;
        EXPECT_FLOAT_EQ(app::range_falloff(w, c.d), c.want) << c.range << " " << c.dpd << " " << c.d;
    }
}

TEST(Mensagens, KeysInOrderRoundedAndNullWhenNotFinite) {
    EXPECT_EQ(app::shot_message("a7", 1700000000123, {1.234f, -0.006f, 9.999f}, {0.70711f, NAN, -0.70711f}, "m4a1").dump(),
              R"({"t":"fx","k":"shot","id":"a7","ts":1700000000123,"o":[1.23,-0.01,10.0],"d":[0.707,null,-0.707],"w":"m4a1"})");
    EXPECT_EQ(app::hit_message("b2", "a7", 31.2f, false, true, 103060).dump(),
              R"({"t":"hit","target":"b2","from":"a7","dmg":31.200000762939453,"head":false,"helm":1,"w":103060})");
    EXPECT_EQ(app::hit_message("a7", "a7", INFINITY, true, false, std::nullopt).dump(),
              R"({"t":"hit","target":"a7","from":"a7","dmg":null,"head":true,"helm":0})");
    EXPECT_EQ(app::break_message("vidro", 25.456f, "a7").dump(), R"({"t":"brk","id":"vidro","dmg":25.46,"from":"a7"})");
    EXPECT_EQ(app::break_message("vidro", NAN, "a7").dump(), R"({"t":"brk","id":"vidro","dmg":null,"from":"a7"})");
}

// The messages go out on the session's link as one compact text each; without a link they
// are dropped.
TEST(Mensagens, GoOutOnTheSessionsLink) {
    lib::Canal<net::NetCommand> saida;
    net::Connection conn;
    conn.out = saida.sender();
    auto s = online::OnlineSession::create({}, {}, std::move(conn));
    app::send_json(s, app::break_message("vidro", 10, "a7"));
    auto c = saida.try_recv();
    ASSERT_TRUE(c);
    auto* t = std::get_if<net::NetCommand::Text>(&c->v);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, R"({"t":"brk","id":"vidro","dmg":10.0,"from":"a7"})");

    auto sem_link = online::OnlineSession::create({}, {}, net::Connection{});
    app::send_json(sem_link, app::break_message("vidro", 10, "a7"));   // dropped, no crash
}

// ---- Bullets in the arena -------------------------------------------------------------------

// The training match of an App without a window on the arena: the player and bots placed by
// hand, bots standing still in their idle pose.
struct Cena : ::testing::Test {
    teste::Pasta pasta{"tiro"};
    teste::Ambiente env;
    app::App a = app::App::create(pasta.p, 512, 0, "arena");

    void SetUp() override {
        env.set("KV_ACERTO", std::nullopt);
        teste::treino_vazio(a);
        a.match->world = arena_do_tiro();
        a.match->bots.reserve(8);   // the tests hold references to the bots they place
        a.account.nick.clear();
        a.effects.install(teste::catalogo_fx());
    }
    std::vector<const fx::Emitter*> impacts() const { return teste::emissores(a.effects, "hit"); }
    const std::vector<fx::Streak>& smoke() const { return a.effects.live_streaks(); }
    app::Match& m() { return *a.match; }
    const scene::Scene& scene() { return m().world->scene; }

    // A bot of the arena's blue model standing at `p` facing `heading`, posed.
    bots::Bot& bot(glm::vec3 p, float heading, bool crouched = false) {
        bots::Bot b = bots::new_bot(m().bots.size(), {p.x, p.y, p.z, heading, 1}, *m().world);
        b.mover.pos = p;
        b.mover.prev_pos = p;
        b.holding = true;
        b.staged_pose = bots::StagedPose{};
        b.staged_pose->crouched = crouched;
        for (int i = 0; i < 30; ++i)
            bots::update_bot(b, m().world->scene.walk_grid, m().world->male_anims, bots::character_of(b, *m().world), kPassoDoTiro,
                             true, 5);
        m().bots.push_back(std::move(b));
        return m().bots.back();
    }
    void player_at(glm::vec3 p, float yaw = 0) {
        m().player->mover.pos = p;
        m().player->yaw = yaw;
    }
    float part(std::uint64_t p) { return m().world->blue_multipliers[p]; }
    // A horizontal shot at `height` above the floor from `from`, toward `to`'s x and z.
    void shoot_level(glm::vec3 from, glm::vec3 to, float height) {
        const glm::vec3 o(from.x, height, from.z);
        a.fire_shot(o, unit(glm::vec3(to.x, height, to.z) - o));
    }
    std::size_t breakable(std::string_view id) {
        const auto& list = scene().breakables;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id) return i;
        ADD_FAILURE() << "no breakable " << id;
        return 0;
    }
};

// The pack's characters are z-up under a root that stands them up: every capsule must lie
// inside the body's upright cylinder around its feet, whatever the heading and stance, and
// the head on top. Capsules left in bone space would lie flat or about the origin.
TEST_F(Cena, CapsulesStandOnTheBodyInWorldSpace) {
    for (const float heading : {0.0f, 1.3f, kPi, -2.2f})
        for (const bool crouched : {false, true}) {
            m().bots.clear();
            const glm::vec3 feet(-10, 0, -3);
            const bots::Bot& b = bot(feet, heading, crouched);
            ASSERT_EQ(b.hit_spheres.size(), 17u);
            float top = 0;
            for (const online::Hitbox& h : b.hit_spheres)
                for (const glm::vec3 p : {h.a, h.b}) {
                    EXPECT_LT(glm::distance(glm::vec2(p.x, p.z), glm::vec2(feet.x, feet.z)), 0.9f) << heading;
                    EXPECT_GE(p.y, feet.y - 0.05f) << heading;
                    EXPECT_LE(p.y, feet.y + 2.1f) << heading;
                    top = std::max(top, p.y);
                }
            const online::Hitbox& head = b.hit_spheres[0];
            EXPECT_GT(head.a.y, top - 0.35f) << heading << crouched;
            EXPECT_GT(head.a.y, crouched ? 0.8f : 1.3f) << heading << crouched;
        }
}

// Level shots from 8 m at a bot standing, crouching, turned away, and dead, aimed at a
// fixed height or at the middle of one capsule of the posed body (row of the template):
// the part and the damage are that capsule's; over a crouching head nothing is hit; a dead
// bot is no target.
TEST_F(Cena, StandingCrouchingTurnedAwayAndDeadBots) {
    const glm::vec3 feet(-15, 0, -2), from(-15, 0, 6);
    constexpr int kHead = 0, kChest = 1, kShin = 13;
    struct Case {
        const char* what;
        float heading;
        bool crouched, dead;
        float height;   // negative: aim at capsule row -height - 1
        bool hit;
        std::uint64_t part;
    };
    const auto row = [](int r) { return static_cast<float>(-r - 1); };
    for (const Case& c : std::initializer_list<Case>{
             {"standing, chest at 1.15 m", kPi, false, false, 1.15f, true, 1},
             {"standing, chest", kPi, false, false, row(kChest), true, 1},
             {"standing, head", kPi, false, false, row(kHead), true, 0},
             {"standing, shin", kPi, false, false, row(kShin), true, 4},
             {"standing, between the shins", kPi, false, false, 0.3f, false, 0},
             {"turned away, chest", 0, false, false, row(kChest), true, 1},
             {"turned away, head", 0, false, false, row(kHead), true, 0},
             {"turned sideways, head", kPi / 2, false, false, row(kHead), true, 0},
             {"crouching, at a standing head's height", kPi, true, false, 1.66f, false, 0},
             {"crouching, head", kPi, true, false, row(kHead), true, 0},
             {"crouching, chest", kPi, true, false, row(kChest), true, 1},
             {"dead, chest", kPi, false, true, 1.15f, false, 0},
         }) {
        m().bots.clear();
        bots::Bot& b = bot(feet, c.heading, c.crouched);
        if (c.dead) b.health = 0;
        glm::vec3 aim(feet.x, c.height, feet.z);
        if (c.height < 0) {
            const online::Hitbox& h = b.hit_spheres.at(static_cast<std::size_t>(-c.height - 1));
            aim = (h.a + h.b) / 2.0f;
        }
        const glm::vec3 o(from.x + aim.x - feet.x, aim.y, from.z);
        const float before = b.health;
        a.fire_shot(o, unit(aim - o));
        EXPECT_EQ(b.health < before, c.hit) << c.what;
        EXPECT_EQ(a.effects.impact_distance.has_value(), c.hit) << c.what;
        if (!c.hit) continue;
        // 25 = round(26 x the m4a1's share at about 8 m), times the part's factor of the
        // arena's blue character.
        EXPECT_NEAR(before - b.health, 25 * part(c.part), 1e-3f) << c.what;
        EXPECT_EQ(b.death_letter, c.part == 0 ? 'H' : 'A') << c.what;
        EXPECT_NEAR(*a.effects.impact_distance, 8, 0.6f) << c.what;
        EXPECT_FLOAT_EQ(m().hit_marker_t, 0.12f);
        a.effects.impact_distance.reset();
    }
}

// The nearer of two bots in line takes the bullet; at the same distance the first in the list.
TEST_F(Cena, NearestBotWinsAndATieGoesToTheFirst) {
    bot({-15, 0, -6}, kPi);
    bot({-15, 0, -2}, kPi);
    shoot_level({-15, 0, 6}, {-15, 0, 0}, 1.15f);
    EXPECT_EQ(m().bots[0].health, 100);
    EXPECT_LT(m().bots[1].health, 100);

    m().bots.clear();
    bot({-15, 0, -2}, kPi);
    bot({-15, 0, -2}, kPi);
    shoot_level({-15, 0, 6}, {-15, 0, 0}, 1.15f);
    EXPECT_LT(m().bots[0].health, 100);
    EXPECT_EQ(m().bots[1].health, 100);
}

// Through the pane a body hit keeps 0.9 of its damage and the pane (10 hp) breaks; a head
// hit loses nothing; a wall stops the bullet before the bot.
TEST_F(Cena, GlassWeakensBodyShotsAndBreaksWallStops) {
    const std::size_t pane = breakable("vidro");
    ASSERT_TRUE(scene().breakables[pane].glass);
    bots::Bot& b = bot({0, 0, -18}, 0);
    shoot_level({0, 0, -8}, {0, 0, -18}, 1.15f);
    EXPECT_NEAR(100 - b.health, 25 * part(1) * 0.9f, 1e-3f);
    a.effects.impact_distance.reset();
    EXPECT_EQ(scene().breakables[pane].stage, 1u);
    const auto broke = teste::emissores(a.effects, "vidro_quebra");
    ASSERT_EQ(broke.size(), 1u);
    EXPECT_EQ(broke[0]->tr.position, scene().breakables[pane].centre);

    m().world = arena_do_tiro();   // the pane whole again
    m().bots.clear();
    bots::Bot& c = bot({0, 0, -18}, 0);
    const float head = (c.hit_spheres[0].a.y + c.hit_spheres[0].b.y) / 2;
    shoot_level({0, 0, -8}, {0, 0, -18}, head);
    EXPECT_NEAR(100 - c.health, 25 * part(0), 1e-3f);
    a.effects.impact_distance.reset();

    // The ramp stands between.
    m().bots.clear();
    bots::Bot& hidden = bot({-7, 0, -10}, kPi / 2);
    shoot_level({-16, 0, -10}, {-7, 0, -10}, 1.15f);
    EXPECT_EQ(hidden.health, 100);
    EXPECT_FALSE(a.effects.impact_distance);
}

// A kill: the feed names the player ("Você" without a nick), "(HS)" for a head shot, and
// keeps the newest six lines; the bot's death starts at 0 with the shooter as its source.
TEST_F(Cena, KillsFillTheFeedNewestLast) {
    a.account.nick = "Ana";
    for (int i = 0; i < 8; ++i) {
        m().bots.clear();
        bots::Bot& b = bot({-15, 0, -2}, kPi);
        b.health = 1;
        b.time_dead = 5;
        const float head = (b.hit_spheres[0].a.y + b.hit_spheres[0].b.y) / 2;
        shoot_level({-15, 0, 6}, {-15, 0, -2}, i % 2 ? head : 1.15f);
        EXPECT_LE(b.health, 0);
        EXPECT_EQ(b.time_dead, 0);
        ASSERT_TRUE(b.hit_source);
        EXPECT_EQ(*b.hit_source, m().player->mover.pos);
        if (i == 0) a.account.nick.clear();
    }
    EXPECT_EQ(m().kills, 8u);
    std::vector<std::string> lines;
    for (const auto& l : m().kill_feed) lines.push_back(l.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"Você  >  Bot 1", "Você  >  Bot 1  (HS)", "Você  >  Bot 1",
                                               "Você  >  Bot 1  (HS)", "Você  >  Bot 1", "Você  >  Bot 1  (HS)"}));
}

TEST_F(Cena, HeadhunterTurnsBodyHitsIntoOnePoint) {
    m().rules.sp = "headhunter";
    bots::Bot& b = bot({-15, 0, -2}, kPi);
    for (const std::size_t row : {13u, 0u}) {   // a shin, then the head
        const glm::vec3 aim = (b.hit_spheres[row].a + b.hit_spheres[row].b) / 2.0f;
        const glm::vec3 o(aim.x, aim.y, 6);
        a.fire_shot(o, unit(aim - o));
    }
    EXPECT_FLOAT_EQ(b.health, 99 - 25 * part(0));
}

// The hit feedback's pulse only with the option or KV_ACERTO.
TEST_F(Cena, HitPulseWithTheOptionOrKvAcerto) {
    for (const auto& [option, acerto, want] : std::vector<std::tuple<bool, bool, float>>{
             {false, false, 0}, {true, false, 26}, {false, true, 26}}) {
        m().bots.clear();
        a.canvas.hit_marker = 0;
        a.canvas.hit_effect = option;
        env.set("KV_ACERTO", acerto ? std::optional<std::string>("1") : std::nullopt);
        bot({-15, 0, -2}, kPi);
        shoot_level({-15, 0, 6}, {-15, 0, -2}, 1.15f);
        EXPECT_EQ(a.canvas.hit_marker, want) << option << acerto;
    }
}

// What a bullet leaves: the tracer stops at the body it hit (no hole in the wall behind),
// else at the wall with its impact, else 60 m into the open; the handed-over distance
// counts once; without an effect set there is no tracer but the wall is still marked.
TEST_F(Cena, ImpactsAndTracers) {
    const glm::vec3 o(-15, 1.15f, 6), d(0, 0, -1);
    bot({-15, 0, -2}, kPi);
    a.fire_shot(o, d);
    a.spawn_bullet_impact(o, d);
    ASSERT_EQ(smoke().size(), 1u);
    EXPECT_LT(std::abs(teste::fim(smoke()[0]).z - (-2)), 0.5f);
    EXPECT_TRUE(impacts().empty());
    EXPECT_TRUE(teste::emissores(a.effects, "hole").empty());
    EXPECT_FALSE(a.effects.impact_distance);

    a.effects.clear_match();
    a.spawn_bullet_impact(o, d);   // the same ray again: now a miss, to the far wall
    ASSERT_EQ(impacts().size(), 1u);
    EXPECT_NEAR(impacts()[0]->tr.position.z, -19.5f, 1e-3f);
    EXPECT_LT(glm::distance(impacts()[0]->tr.basis[1], glm::vec3(0, 0, 1)), 1e-5f);   // toward the shooter
    EXPECT_EQ(impacts()[0]->name, "hit2_2");   // the walls' terrain; a rifle without a class id
    const auto holes = teste::emissores(a.effects, "hole");
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_NEAR(holes[0]->tr.position.z, -19.495f, 1e-4f);   // just off the wall
    EXPECT_FLOAT_EQ(holes[0]->duration, 12);
    EXPECT_FLOAT_EQ(impacts()[0]->duration, 3);
    ASSERT_EQ(smoke().size(), 1u);
    const glm::vec3 muzzle = o + 0.8f * d + glm::vec3(0.08f, -0.08f, 0);
    EXPECT_LT(glm::distance(smoke()[0].origin, muzzle), 1e-5f);

    a.effects.clear_match();
    a.spawn_bullet_impact({0, 2, 0}, unit({0, 1, -0.2f}));   // into the sky
    EXPECT_TRUE(impacts().empty());
    ASSERT_EQ(smoke().size(), 1u);
    EXPECT_NEAR(glm::distance(teste::fim(smoke()[0]), glm::vec3(0, 2, 0)), 60, 1e-3f);

    auto without = teste::catalogo_fx();
    without.weapons_by_item.clear();
    a.effects.install(without);
    a.effects.clear_match();
    a.spawn_bullet_impact(o, d);
    EXPECT_EQ(impacts().size(), 1u);
    EXPECT_TRUE(smoke().empty());
    a.effects.terrain_fx_off = true;
    a.spawn_bullet_impact(o, d);
    EXPECT_EQ(impacts().size(), 1u);
}

// A pane in front of the bot hit is marked and damaged; one behind it is neither. (A pane
// the bullet breaks is gone before its impact would be drawn: the breaking shows instead.)
TEST_F(Cena, OnlyPanesBeforeTheBodyAreMarked) {
    for (const auto& [z, panes] : std::vector<std::pair<float, std::size_t>>{{-18, 1}, {-12, 0}}) {
        m().world = arena_do_tiro();
        m().world->scene.breakables[breakable("vidro")].health = 1000;
        m().bots.clear();
        a.effects.clear_match();
        bots::Bot& b = bot({0, 0, z}, 0);
        const glm::vec3 o(0, 1.15f, -8), d(0, 0, -1);
        a.fire_shot(o, d);
        a.spawn_bullet_impact(o, d);
        EXPECT_LT(b.health, 100) << z;
        EXPECT_EQ(impacts().size(), panes) << z;
        EXPECT_EQ(scene().breakables[breakable("vidro")].damage > 0, panes == 1) << z;
    }
}

// Somebody else's shot: impacts on the pane and the wall, smoke from its muzzle; nothing for
// a null direction; no smoke from a muzzle beyond the wall; an item id finds its effect set.
TEST_F(Cena, OtherShootersShotsAreSeenNotFelt) {
    bots::Bot& b = bot({0, 0, -17}, 0);
    a.show_remote_shot({0, 1.15f, -8}, {0, 0, -1}, "103004", std::nullopt);
    EXPECT_EQ(b.health, 100);
    ASSERT_EQ(impacts().size(), 2u);   // the pane, then the wall
    EXPECT_NEAR(impacts()[0]->tr.position.z, -14.975f, 1e-3f);
    EXPECT_NEAR(impacts()[1]->tr.position.z, -19.5f, 1e-3f);
    ASSERT_EQ(smoke().size(), 1u);
    EXPECT_LT(glm::distance(smoke()[0].origin, glm::vec3(0, 1.15f, -8.8f)), 1e-5f);
    EXPECT_EQ(scene().breakables[breakable("vidro")].stage, 0u);

    a.effects.clear_match();
    a.show_remote_shot({0, 1.15f, -8}, {0, 0, 0}, "103004", std::nullopt);
    EXPECT_TRUE(impacts().empty() && smoke().empty());
    a.show_remote_shot({0, 1.15f, -8}, {0, 0, -1}, "103004", glm::vec3(0, 1.15f, -19.3f));
    EXPECT_TRUE(smoke().empty());
    a.show_remote_shot({0, 1.15f, -8}, {0, 0, -1}, "999", std::nullopt);   // no such weapon, no set
    EXPECT_TRUE(smoke().empty());
    a.show_remote_shot({0, 1.15f, -8}, {0, 0, -1}, "k2", std::nullopt);   // the built-in K-2, item 103004
    EXPECT_EQ(smoke().size(), 1u);
}

// ---- Breakables -----------------------------------------------------------------------------

// The explosive box (100 hp): 40 damage reaches its cracked stage (with its effect), the
// rest its explosive stage, whose blast kills a bot within 5 m and hurts the player, and
// logs the breaking; a broken box takes nothing more; damage of 0 or less is ignored.
TEST_F(Cena, BreakableStagesAfterDamageAndTheBlast) {
    const std::size_t box = breakable("caixa_a");
    const glm::vec3 centre = scene().breakables[box].centre;
    bots::Bot& near = bot(centre + glm::vec3(2, 0, 2), 0);
    bots::Bot& far = bot(centre + glm::vec3(0, 0, 7), 0);
    player_at(centre + glm::vec3(-3, 0, 1));

    a.hit_breakable(box, 0);
    a.hit_breakable(box, -5);
    EXPECT_EQ(scene().breakables[box].damage, 0);
    a.hit_breakable(box, 40);
    EXPECT_EQ(scene().breakables[box].stage, 1u);
    const auto sparks = teste::emissores(a.effects, "faisca");
    ASSERT_EQ(sparks.size(), 1u);
    EXPECT_FLOAT_EQ(sparks[0]->duration, 6);

    ::testing::internal::CaptureStderr();
    a.hit_breakable(box, 70);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene().breakables[box].stage, 2u);
    EXPECT_FLOAT_EQ(scene().breakables[box].damage, 100);
    EXPECT_NE(log.find(fmt::format("quebravel {} explodiu (meu: true)", box)), std::string::npos) << log;
    EXPECT_LE(near.health, 0);
    EXPECT_EQ(near.death_letter, 'B');
    EXPECT_EQ(far.health, 100);
    EXPECT_FLOAT_EQ(m().health, 100 - 255);
    EXPECT_FLOAT_EQ(m().damage_flash_t, 0.3f);
    EXPECT_TRUE(a.effects.shake.active);
    EXPECT_EQ(m().kills, 1u);
    ASSERT_EQ(m().kill_feed.size(), 1u);
    EXPECT_EQ(m().kill_feed[0].text, "Você  >  Bot 1");

    a.hit_breakable(box, 50);
    EXPECT_FLOAT_EQ(scene().breakables[box].damage, 100);
}

// Somebody else's blast shakes the camera and hurts nobody here.
TEST_F(Cena, AStrangersBlastOnlyShakes) {
    const std::size_t box = breakable("caixa_a");
    const glm::vec3 centre = scene().breakables[box].centre;
    bots::Bot& near = bot(centre + glm::vec3(2, 0, 2), 0);
    player_at(centre + glm::vec3(-3, 0, 1));
    a.break_breakable(box, 100, false);
    EXPECT_EQ(scene().breakables[box].stage, 2u);
    EXPECT_EQ(near.health, 100);
    EXPECT_EQ(m().health, 100);
    EXPECT_TRUE(a.effects.shake.active);
}

// The blast's reach: 5 m and a clear line to the head or the chest point.
TEST_F(Cena, BlastReachesWithinFiveMetresWithALine) {
    const glm::vec3 c(-14, 1, 0);
    EXPECT_TRUE(app::blast_reaches(c, *m().world, {-9, 1, 0}));      // exactly 5.0
    EXPECT_FALSE(app::blast_reaches(c, *m().world, {-8.99f, 1, 0}));  // 5.01
    // Behind the ramp (x -12..-10 at z -12..-8, 3.5 m high) from the other side.
    EXPECT_FALSE(app::blast_reaches({-13, 0.5f, -10}, *m().world, {-9, 0, -10}));
}

// A missed shot that ends on a breakable queues it at the wall's distance; online without
// the link nothing changes locally.
TEST_F(Cena, MissedShotDamagesTheBreakableItStopsOn) {
    const std::size_t box = breakable("caixa_a");
    const glm::vec3 centre = scene().breakables[box].centre;
    const glm::vec3 o = centre + glm::vec3(0, 0, 6);
    const auto wall = scene().raycast(o, {0, 0, -1}).hit;
    ASSERT_TRUE(wall);
    EXPECT_EQ(scene().breakable_at(wall->triangle), box);
    a.fire_shot(o, {0, 0, -1});
    const float want = 26 * app::range_falloff(m().world->primary, wall->distance);
    EXPECT_NEAR(scene().breakables[box].damage, want, 1e-3f);

    a.mode = app::AppMode::Online;
    a.session.emplace();
    a.fire_shot(o, {0, 0, -1});
    EXPECT_NEAR(scene().breakables[box].damage, want, 1e-3f);
    a.session.reset();
}

}  // namespace
