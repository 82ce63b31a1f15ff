// Remote players between their state frames: the play-out (blend between the bracketing
// samples with the yaw the short way round, no blend across a teleport, walking on past the
// newest sample up to a wall, easing towards it later), samples from out-of-order and
// jittered frames, the room-size bound on new records, the body posed with the bots'
// animator where the hit tests find it, its footsteps, and the weapons' animation folders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "mundo/bots.hpp"
#include "mundo/world.hpp"
#include "mundo_teste.hpp"
#include "sessao/online.hpp"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

const world::World& arena() {
    static const teste::ArenaTeste a("remotos", 64);
    return *a.world;
}

net::StateEntry entrada(float x, float z, float yaw, bool crouch = false, std::string weapon = "103004") {
    net::StateEntry e;
    e.id = "p";
    e.text = std::move(weapon);
    e.x = x;
    e.z = z;
    e.yaw = yaw;
    e.flag0 = crouch;
    e.flag1 = true;
    e.flag2 = true;
    return e;
}

// A player with the given samples whose smoothed pose already stands at `start`.
online::RemotePlayer jogador(std::vector<online::RemoteSample> samples, glm::vec3 start = {0, 0, 0}) {
    online::RemotePlayer p;
    p.id = "p";
    p.delay = 0.1f;
    for (auto& s : samples) p.samples.push_back(std::move(s));
    p.pose_ready = true;
    p.pos = {start.x, start.y, start.z};
    p.visible = true;
    return p;
}

// ---- Play-out -----------------------------------------------------------------------------

TEST(Interpolacao, PositionsAnglesTeleportsWalkOnAndCatchUp) {
    const float catch_up = 1 - std::exp(-15.0f / 60);
    struct Caso {
        const char* nome;
        float second_x;               // the newer sample's x (the older one stands at 0)
        float now;                    // play time is now - 0.1
        std::optional<float> wall;    // what the ray cast finds ahead
        float x, yaw;                 // expected smoothed x and yaw
        bool crouched;                // the discrete state's crouch (only the older sample crouches)
    };
    const float mid_yaw = 3.1f + online::wrap_angle(-6.2f) * 0.6f;
    const Caso casos[] = {
        {"between", 1, 1.16f, {}, 0.6f, mid_yaw, false},
        {"nearer the older", 1, 1.12f, {}, 0.2f, 3.1f + online::wrap_angle(-6.2f) * 0.2f, true},
        {"at the newer", 1, 1.2f, {}, 1, -3.1f, false},
        {"teleport snaps", 5, 1.17f, {}, 5, 3.1f + online::wrap_angle(-6.2f - 3.1f + 3.1f) * catch_up, false},
        {"walks on", 1, 1.3f, {}, 2, -3.1f, false},
        {"stops short of a wall", 1, 1.3f, 1.0f, 1.525f, -3.1f, false},
        {"eases later", 1, 1.5f, {}, catch_up, 0 + online::wrap_angle(-3.1f) * catch_up, false},
    };
    for (const Caso& c : casos) {
        online::RemotePlayer p = jogador({{1.0f, entrada(0, 0, 3.1f, true)}, {1.1f, entrada(c.second_x, 0, -3.1f)}});
        if (std::string_view(c.nome) == "teleport snaps") p.yaw = 3.1f;
        int rays = 0;
        const online::RayCast ray = [&](glm::vec3 o, glm::vec3 d, float reach) -> std::optional<float> {
            ++rays;
            EXPECT_FLOAT_EQ(o.y, 0.9f);
            EXPECT_NEAR(d.x, 1, 1e-6);
            EXPECT_NEAR(reach, 1.475f, 1e-5);
            return c.wall;
        };
        const net::StateEntry s = p.interpolate(c.now, 1.0f / 60, ray);
        EXPECT_NEAR(p.pos[0], c.x, 1e-4) << c.nome;
        EXPECT_NEAR(online::wrap_angle(p.yaw - c.yaw), 0, 1e-4) << c.nome << " yaw " << p.yaw;
        EXPECT_EQ(s.flag0, c.crouched) << c.nome;
        EXPECT_EQ(p.crouched, c.crouched) << c.nome;
        EXPECT_EQ(rays, std::string_view(c.nome).starts_with("walks") || std::string_view(c.nome).starts_with("stops")
                            ? 1 : 0) << c.nome;
    }
}

TEST(Interpolacao, YawTurnsTheShortWayAndTheFirstSamplePlacesTheBody) {
    // 3.1 to -3.1 turns by 0.083 rad through pi.
    EXPECT_NEAR(online::wrap_angle(-3.1f - 3.1f), 2 * kPi - 6.2f, 1e-5);
    for (float a : {0.0f, 1.0f, -1.0f, 3.0f, -3.0f, 7.0f, -7.0f, 100.0f})
        EXPECT_LE(std::abs(online::wrap_angle(a)), kPi + 1e-5f) << a;
    EXPECT_EQ(online::wrap_angle(NAN), 0);

    online::RemotePlayer p = jogador({{1.0f, entrada(3, 4, 2)}});
    p.pose_ready = false;
    (void)p.interpolate(0.5f, 1.0f / 60, {});
    EXPECT_EQ(p.pos, (std::array<float, 3>{3, 0, 4}));
    EXPECT_FLOAT_EQ(p.yaw, 2);
    EXPECT_EQ(p.frames_drawn, 1u);
    EXPECT_EQ(p.frames_stale, 0u);
    (void)p.interpolate(2.0f, 1.0f / 60, {});
    EXPECT_EQ(p.frames_stale, 1u);
}

// ---- Samples from frames ------------------------------------------------------------------

net::StateFrame quadro(std::string sender, double stamp, double arrival, std::vector<net::StateEntry> entries) {
    return net::StateFrame{std::move(sender), stamp, std::move(entries), arrival};
}

TEST(Amostras, OutOfOrderAndRepeatedStampsAreDroppedJitterKeepsTheSpacing) {
    online::OnlineSession s;
    s.t0_ms = 0;
    s.on_frame(quadro("srv", 1000, 1100, {entrada(1, 0, 0)}));
    s.on_frame(quadro("srv", 990, 1120, {entrada(9, 0, 0)}));    // older stamp
    s.on_frame(quadro("srv", 1000, 1130, {entrada(9, 0, 0)}));   // same stamp
    s.on_frame(quadro("srv", 1050, 1190, {entrada(2, 0, 0)}));   // late (jitter)
    s.on_frame(quadro("srv", 1100, 1200, {entrada(3, 0, 0)}));
    s.on_frame(quadro("srv", 0, 1300, {entrada(9, 0, 0)}));      // no stamp: plays now, before the newest
    ASSERT_TRUE(s.players.contains("p"));
    const online::RemotePlayer& p = s.players.at("p");
    ASSERT_EQ(p.samples.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(p.samples[i].entry.x, static_cast<float>(i + 1));
        // Played by the sender's stamps plus its smallest delay, not by arrival.
        EXPECT_NEAR(p.samples[i].time, 1.1 + 0.05 * static_cast<double>(i), 1e-4);
    }
    // The late frame widened the delay against a sender without jitter.
    online::OnlineSession limpo;
    for (double t : {1000.0, 1050.0, 1100.0}) limpo.on_frame(quadro("srv", t, t + 100, {entrada(1, 0, 0)}));
    EXPECT_GT(p.delay, limpo.players.at("p").delay);
    // The same player relayed by another sender with an older moment is not taken.
    s.on_frame(quadro("outro", 900, 1150, {entrada(7, 0, 0)}));
    EXPECT_EQ(s.players.at("p").samples.size(), 3u);
}

// A frame without a stamp (0, negative, not a number) or without a sender has no clock to
// be played by: its entries play now, a tenth of a second behind.
TEST(Amostras, UnstampedFramesPlayNow) {
    for (const double carimbo : {0.0, -5.0, std::nan("")}) {
        online::OnlineSession s;
        const float antes = s.elapsed();
        s.on_frame(quadro("srv", carimbo, 1000, {entrada(1, 0, 0)}));
        ASSERT_TRUE(s.players.contains("p")) << carimbo;
        const online::RemotePlayer& p = s.players.at("p");
        ASSERT_EQ(p.samples.size(), 1u);
        EXPECT_GE(p.samples[0].time, antes);
        EXPECT_LE(p.samples[0].time, s.elapsed());
        EXPECT_FLOAT_EQ(p.delay, 0.1f);
        EXPECT_TRUE(s.last_sent.empty());
        EXPECT_TRUE(s.netstat.empty());
    }
    online::OnlineSession s;
    s.on_frame(quadro("", 1000, 1000, {entrada(1, 0, 0)}));
    ASSERT_EQ(s.players.at("p").samples.size(), 1u);
    EXPECT_FLOAT_EQ(s.players.at("p").delay, 0.1f);
    // An endless stamp gives no time that is not a number.
    net::StateEntry q = entrada(2, 0, 0);
    q.id = "q";
    s.on_frame(quadro("srv", std::numeric_limits<double>::infinity(), 1000, {q}));
    for (const auto& a : s.players.at("q").samples) EXPECT_TRUE(std::isfinite(a.time));
}

TEST(Amostras, RecordsAreBoundedByTheRoomAndDeadOrOwnEntriesSkipped) {
    online::OnlineSession s;
    s.my_id = "eu";
    s.own_bots = {"b1"};
    s.room = lib::Json{{"players", "2/4"}};
    EXPECT_EQ(s.room_size(), 4u);
    std::vector<net::StateEntry> entries;
    for (const char* id : {"eu", "b1", "a", "b", "c", "d", "e"}) {
        entries.push_back(entrada(1, 1, 0));
        entries.back().id = id;
    }
    s.on_frame(quadro("srv", 1000, 1000, entries));
    EXPECT_EQ(s.players.size(), 3u);
    EXPECT_TRUE(s.players_full_logged);
    EXPECT_FALSE(s.players.contains("eu"));
    EXPECT_FALSE(s.players.contains("b1"));
    s.players.at("a").dead = true;
    s.on_frame(quadro("srv", 1050, 1050, entries));
    EXPECT_EQ(s.players.at("a").samples.size(), 1u);
    EXPECT_EQ(s.players.at("b").samples.size(), 2u);

    for (const auto& [texto, tamanho] : std::vector<std::pair<lib::Json, std::size_t>>{
             {lib::Json{{"players", "1/8"}}, 8}, {lib::Json{{"players", "x"}}, 16}, {lib::Json{{"players", 3}}, 16},
             {lib::Json{{"players", "1/999"}}, online::kMaxRoomSeats}, {lib::Json{{"players", "1/1"}}, 16}}) {
        s.room = texto;
        EXPECT_EQ(s.room_size(), tamanho) << texto.dump();
    }
}

// Hosted bots' states are due at once in their own records; a shot due later stays queued.
TEST(Amostras, OwnStatesAndTimedShots) {
    online::OnlineSession s;
    s.players["b1"].id = "b1";
    s.apply_remote_state(entrada(4, 4, 0));   // id "p": no such record, dropped
    net::StateEntry e = entrada(4, 4, 0);
    e.id = "b1";
    s.apply_remote_state(e);
    ASSERT_EQ(s.players.at("b1").samples.size(), 1u);
    EXPECT_NEAR(s.players.at("b1").samples.back().time, s.elapsed() - 0.12f, 1e-3);

    const float now = s.elapsed();
    s.events.push_back({now + 100, online::RemoteEvent::Shot{"b1", "m4a1", {0, 1, 0}, {0, 0, 1}}});
    s.events.push_back({now - 1, online::RemoteEvent::Shot{"b1", "k5", {0, 1, 0}, {1, 0, 0}}});
    s.update_remote_players(1.0f / 60);
    ASSERT_EQ(s.shots.size(), 1u);
    EXPECT_EQ(s.shots[0].weapon, "k5");
    EXPECT_EQ(s.events.size(), 1u);
    EXPECT_TRUE(s.players.at("b1").fire_pending);
    EXPECT_FLOAT_EQ(s.players.at("b1").shot_flash, 0.06f);
}

// ---- The body ---------------------------------------------------------------------------------

void posar(online::RemotePlayer& p, float now, float dt = 1.0f / 60) {
    const world::World& w = arena();
    bots::pose_remote_player(p, now, w.male_anims, w.character_models, dt, w.weapon_classes, std::nullopt, {});
}

// The capsules come from the pose that is drawn: a ray at the drawn body hits it, a ray at
// where the newest sample already is (ahead of the play-out) does not.
TEST(Corpo, HitTestsFindTheBodyWhereItIsDrawn) {
    online::RemotePlayer p = jogador({{1.0f, entrada(0, 0, 0)}, {1.5f, entrada(3, 0, 0)}});
    posar(p, 1.35f);   // play time 1.25: halfway
    ASSERT_NEAR(p.pos[0], 1.5f, 1e-4);
    const std::size_t bones = arena().character_models.at(0).skeleton.bone_count();
    EXPECT_EQ(p.posed_bones.size(), bones);
    EXPECT_EQ(p.palette.size(), bones);
    ASSERT_FALSE(p.hitboxes.empty());
    for (const online::Hitbox& h : p.hitboxes) EXPECT_LT(std::abs(h.a.x - 1.5f), 1.2f);
    EXPECT_LT(glm::distance(glm::vec3(p.right_hand[3]), glm::vec3(1.5f, 1.2f, 0)), 1.2f);

    const glm::vec3 feet(p.pos[0], p.pos[1], p.pos[2]);
    struct Raio {
        float x;
        bool hit;
    };
    for (const Raio r : {Raio{1.5f, true}, Raio{3, false}, Raio{0, false}}) {
        const online::HitResult h = online::ray_hit_player(p.hitboxes, feet, {r.x, 1.2f, 10}, {0, 0, -1}, 100);
        EXPECT_EQ(h.hit, r.hit) << r.x;
        if (h.hit) {
            EXPECT_NEAR(h.distance, 10, 0.6f);
        }
    }
    EXPECT_EQ(p.weapon_text, "103004");
    EXPECT_FALSE(p.anim_folder.empty());
    ASSERT_TRUE(p.animator.upper.current.has_value());

    // Dead: not interpolated any more, the death plays where it fell.
    p.dead = true;
    posar(p, 1.45f);
    EXPECT_NEAR(p.pos[0], 1.5f, 1e-4);
    EXPECT_TRUE(p.animator.whole_body);
    // Revived: the death is dropped and the play-out goes on.
    p.dead = false;
    posar(p, 1.45f);
    EXPECT_FALSE(p.animator.whole_body);
    EXPECT_NEAR(p.pos[0], 2.1f, 1e-3);
}

// The shot against another player: nothing on a dead or unposed body; a dinosaur form by its
// cylinder with its head on top; a human by his capsules, a thin cylinder that is never the
// head when they miss, a wider one without capsules; crouched, a lower one; never past reach.
TEST(Corpo, RayHitRemoteByBodyKindAndPart) {
    const auto corpo = [](bool dead, bool posed, std::optional<std::uint8_t> form, bool capsules, bool crouched) {
        online::RemotePlayer p;
        p.dead = dead;
        if (posed) p.posed_bones.assign(1, glm::mat4(1));
        p.form = form;
        p.crouched = crouched;
        if (capsules) p.hitboxes = {{0, {0, 1.6f, 0}, {0, 1.75f, 0}, 0.12f}, {1, {0, 0.9f, 0}, {0, 1.4f, 0}, 0.2f}};
        return p;
    };
    struct Caso {
        const char* nome;
        online::RemotePlayer p;
        float x, y, alcance;
        bool hit;
        std::uint64_t parte;
        float distancia;
    };
    const Caso casos[] = {
        {"morto", corpo(true, true, {}, false, false), 0, 1.7f, 100, false, 0, 0},
        {"sem pose", corpo(false, false, {}, false, false), 0, 1.7f, 100, false, 0, 0},
        {"sem capsulas: cabeca", corpo(false, true, {}, false, false), 0, 1.7f, 100, true, 0, 5 - 0.38f},
        {"sem capsulas: corpo", corpo(false, true, {}, false, false), 0, 1.2f, 100, true, 1, 5 - 0.38f},
        {"sem capsulas: perna", corpo(false, true, {}, false, false), 0, 0.5f, 100, true, 4, 5 - 0.38f},
        {"agachado: acima dele", corpo(false, true, {}, false, true), 0, 1.5f, 100, false, 0, 0},
        {"agachado: cabeca", corpo(false, true, {}, false, true), 0, 1.1f, 100, true, 0, 5 - 0.38f},
        {"capsula da cabeca", corpo(false, true, {}, true, false), 0, 1.7f, 100, true, 0, 5 - 0.12f},
        {"fora das capsulas: o cilindro fino, nunca a cabeca", corpo(false, true, {}, true, false), 0.2f, 1.7f, 100,
         true, 1, 5 - std::sqrt(0.25f * 0.25f - 0.2f * 0.2f)},
        {"t-rex: cabeca", corpo(false, true, 3, false, false), 0, 4.4f, 100, true, 0, 5 - 1.6f},
        {"t-rex: corpo", corpo(false, true, 3, false, false), 0, 3.0f, 100, true, 1, 5 - 1.6f},
        {"fora do alcance", corpo(false, true, {}, false, false), 0, 1.2f, 4, false, 0, 0},
    };
    for (const Caso& c : casos) {
        const online::HitResult h = online::ray_hit_remote(c.p, {c.x, c.y, 5}, {0, 0, -1}, c.alcance);
        EXPECT_EQ(h.hit, c.hit) << c.nome;
        if (!h.hit || !c.hit) continue;
        EXPECT_EQ(h.part, c.parte) << c.nome;
        EXPECT_NEAR(h.distance, c.distancia, 1e-3) << c.nome;
    }
}

TEST(Corpo, FootstepsJumpsAndAReplayedShot) {
    online::RemotePlayer p = jogador({{0.0f, entrada(0, 0, 0)}});
    net::StateEntry& e = p.samples.back().entry;
    e.b = -1;
    for (int i = 0; i < 40; ++i) posar(p, 0.2f + static_cast<float>(i) / 60);
    int first = 0, second = 0;
    for (std::uint8_t c : p.sound_events) (c & 2 ? second : first) += 1;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    p.sound_events.clear();
    e.flag2 = false;   // walking: no steps
    for (int i = 0; i < 40; ++i) posar(p, 1.0f);
    EXPECT_TRUE(p.sound_events.empty());
    EXPECT_EQ(p.step_phase, 0);

    e.flag1 = false;
    posar(p, 1.0f);
    e.flag1 = true;
    posar(p, 1.0f);
    EXPECT_EQ(p.sound_events, (std::vector<std::uint8_t>{4, 5}));

    p.fire_pending = true;
    posar(p, 1.0f);
    EXPECT_FALSE(p.fire_pending);
    EXPECT_EQ(p.current_action, fmt::format("{}/Common/Up_Attack.q8a", p.anim_folder));
}

// The raised arms: both upper arms 0.9 rad and both forearms -1.0 rad about the body's right
// axis, found by their sanitised names; a skeleton without them raises nothing.
TEST(Corpo, ArmRaiseOverridesOfTheFourArmBones) {
    const anim::Skeleton& k = arena().character_models.at(0).skeleton;
    const float yaw = 0.3f;
    const glm::vec3 right(std::cos(yaw), 0, -std::sin(yaw));
    const auto got = online::arm_raise_overrides(k, yaw);
    const std::pair<const char*, float> bracos[] = {{"L UpperArm", 0.9f}, {"R UpperArm", 0.9f}, {"L Forearm", -1.0f},
                                                    {"R Forearm", -1.0f}};
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [nome, angulo] = bracos[i];
        EXPECT_EQ(got[i].bone, k.find(nome).value()) << nome;
        const glm::vec3 eixo = right * std::sin(angulo / 2);
        EXPECT_NEAR(got[i].rotation.x, eixo.x, 1e-6f) << nome;
        EXPECT_NEAR(got[i].rotation.y, eixo.y, 1e-6f) << nome;
        EXPECT_NEAR(got[i].rotation.z, eixo.z, 1e-6f) << nome;
        EXPECT_NEAR(got[i].rotation.w, std::cos(angulo / 2), 1e-6f) << nome;
    }
    EXPECT_TRUE(online::arm_raise_overrides(anim::Skeleton{}, yaw).empty());
}

// An infected player aims 0.5 rad lower than his state says and holds both arms up, except
// while his strike plays; a dinosaur looks straight ahead whatever its state's pitch.
TEST(Corpo, TheInfectedRaiseTheirArmsAndDinosaursLookAhead) {
    const anim::Skeleton& k = arena().character_models.at(0).skeleton;
    const std::uint32_t cabeca = k.find("Head").value();
    const auto posto = [](float pitch, bool infected, std::optional<std::uint8_t> form, bool golpe) {
        net::StateEntry e = entrada(0, 0, 0.4f, false, "323010");
        e.pitch = pitch;
        online::RemotePlayer p = jogador({{0.0f, e}});
        p.pose_ready = false;   // the first pose takes the state's pitch as it is
        p.infected = infected;
        p.form = form;
        posar(p, 0.5f);
        p.fire_pending = golpe;
        posar(p, 0.5f, 0.05f);
        return p;
    };
    const auto perto = [](const glm::mat4& a, const glm::mat4& b) {
        for (int c = 0; c < 4; ++c)
            if (glm::distance(a[c], b[c]) > 1e-4f) return false;
        return true;
    };
    const online::RemotePlayer zumbi = posto(0.3f, true, std::nullopt, false);
    const online::RemotePlayer baixo = posto(0.3f - 0.5f, false, std::nullopt, false);
    EXPECT_TRUE(perto(zumbi.posed_bones.at(cabeca), baixo.posed_bones.at(cabeca)));
    EXPECT_GT(zumbi.right_hand[3].y, baixo.right_hand[3].y + 0.05f);
    EXPECT_GT(zumbi.left_hand[3].y, baixo.left_hand[3].y + 0.05f);

    // Striking, his arms do what the clip says.
    const online::RemotePlayer golpe = posto(0.3f, true, std::nullopt, true);
    ASSERT_TRUE(golpe.animator.upper.current && golpe.animator.upper.current->clamp);
    const online::RemotePlayer golpe_baixo = posto(0.3f - 0.5f, false, std::nullopt, true);
    EXPECT_TRUE(perto(golpe.right_hand, golpe_baixo.right_hand));
    EXPECT_TRUE(perto(golpe.left_hand, golpe_baixo.left_hand));

    const online::RemotePlayer dino = posto(0.8f, false, 0, false), nivelado = posto(0, false, 0, false);
    EXPECT_TRUE(perto(dino.posed_bones.at(cabeca), nivelado.posed_bones.at(cabeca)));
    EXPECT_FALSE(perto(posto(0.8f, false, std::nullopt, false).posed_bones.at(cabeca),
                       posto(0, false, std::nullopt, false).posed_bones.at(cabeca)));
}

TEST(Corpo, NothingBeforeTheFirstSample) {
    online::RemotePlayer p;
    posar(p, 1);
    EXPECT_TRUE(p.posed_bones.empty());
    EXPECT_TRUE(p.hitboxes.empty());
    EXPECT_EQ(p.frames_drawn, 0u);
}

TEST(Corpo, WeaponAnimationFolders) {
    const std::pair<const char*, const char*> casos[] = {
        {"", "assultrifle"},       {"+", "assultrifle"},       {"-", "assultrifle"},    {"k5", "handgun"},
        {"m7", "knife"},           {"k400", "throw"},          {"301001", "knife"},     {"508001", "throw"},
        {"407001", "throw"},       {"202003", "handgun"},      {"103004", "assultrifle"}, {"-202003", "assultrifle"},
        {"+301001", "knife"},      {"12x", "assultrifle"},     {"99999999999999999999", "assultrifle"},
        {"5009001", "assultrifle"},
    };
    for (const auto& [w, folder] : casos) EXPECT_EQ(online::weapon_anim_folder(w), folder) << w;
}

}  // namespace
