// Recoil and spread: shot sequences over a burst and their recovery frame by frame, the
// room tuning and item modifiers, the sideways kick with its mirroring and return, and the
// stance spread.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mundo/aim.hpp"
#include "mundo/tagrules.hpp"

namespace {

using aim::RecoilState;
using aim::Stance;

constexpr float kDeg = 0.017453292f;

weapon::WeaponDef rifle() {
    weapon::WeaponDef w;
    w.spread_min = 1;
    w.spread_max = 10;
    w.size_stand = 0.5f;
    w.size_move = 1;
    w.size_move_sit = 0.5f;
    w.size_jump = 4;
    w.size_damage = 1;
    w.size_zoom = -0.5f;
    w.contract_time = 0.4f;
    w.spread_speed_factor = 1;
    w.dev = 2;
    w.v_a = 2;
    w.v_max = 7;
    w.h_a = 2;
    w.h_max = 3.8f;
    w.delay = 0.1f;
    return w;
}

class Mira : public ::testing::Test {
protected:
    // The store is process-wide: every test starts from no tuning and no items.
    void SetUp() override {
        tagrules::set_tuning({});
        tagrules::set_items({});
    }
    void TearDown() override { SetUp(); }
    // Frames of `dt` until `seconds` have passed; the yaw follows the returned changes.
    void frames(float seconds, float dt, bool trigger = false, Stance stance = {}) {
        for (float t = 0; t < seconds - 1e-4f; t += dt) yaw += aim::update_spread(s, w, stance, trigger, yaw, dt);
    }
    RecoilState s;
    weapon::WeaponDef w = rifle();
    float yaw = 0;
};

TEST_F(Mira, BurstGrowsSpreadAndKickThenBothRecover) {
    frames(0.1f, 0.1f);
    EXPECT_FLOAT_EQ(s.spread, 1.5f);   // standing still: base + stand term, at once (no expand time)

    // Five shots in one frame: +2 spread and +2 kick per shot, each held at its limit.
    const std::vector<float> spreads = {3.5f, 5.5f, 7.5f, 9.5f, 10}, kicks = {2, 4, 6, 7, 7};
    float before = s.spread;
    for (std::size_t i = 0; i < spreads.size(); ++i) {
        const auto [dy, dp] = aim::recoil_shot(s, w, yaw);
        const float cone = before * 0.25f * kDeg;   // a quarter of the spread before this shot
        EXPECT_LE(std::abs(dy), cone + 1e-7f);
        EXPECT_LE(std::abs(dp), cone + 1e-7f);
        EXPECT_FLOAT_EQ(s.spread, spreads[i]);
        EXPECT_FLOAT_EQ(s.v_kick, kicks[i]);
        EXPECT_EQ(s.shot_count, i + 1);
        before = s.spread;
    }
    EXPECT_NEAR(s.v_duration, std::log10(7.0f), 1e-6f);

    // Released: the spread eases back along a quarter sine over the contract time.
    frames(0.2f, 0.1f);
    EXPECT_EQ(s.shot_count, 0u);
    EXPECT_NEAR(s.spread, 10 - 8.5f * std::sin(std::numbers::pi_v<float> / 4), 1e-4f);
    frames(0.2f, 0.1f);
    EXPECT_FLOAT_EQ(s.spread, 1.5f);
    // The kick of 7 degrees recovers in log10(7) = 0.845 s: falling every frame until then.
    EXPECT_GT(s.v_kick, 0);
    float last = s.v_kick;
    for (int f = 0; f < 8; ++f) {
        frames(0.05f, 0.05f);
        EXPECT_LT(s.v_kick, last);
        last = s.v_kick;
    }
    frames(0.1f, 0.05f);
    EXPECT_EQ(s.v_kick, 0);
}

TEST_F(Mira, TenDegreesOfKickRecoverInOneSecond) {
    w.v_a = w.v_max = 10;
    aim::recoil_shot(s, w, yaw);
    EXPECT_FLOAT_EQ(s.v_duration, 1.0f);
    frames(0.5f, 0.1f);
    EXPECT_NEAR(s.v_kick, 10 + 10 * std::cos(1.5f * std::numbers::pi_v<float> / 2), 1e-4f);
    frames(0.4f, 0.1f);
    EXPECT_GT(s.v_kick, 0);
    frames(0.2f, 0.1f);
    EXPECT_EQ(s.v_kick, 0);
    EXPECT_EQ(s.v_elapsed, 0);
}

// A recovery base that is zero or negative must not leave the kick stuck at its peak.
TEST_F(Mira, BadRecoveryBaseStillRecovers) {
    for (float base : {-1.0f, 0.0f, NAN, INFINITY}) {
        SCOPED_TRACE(base);
        s = RecoilState{};
        w.v_rt = base;
        aim::recoil_shot(s, w, yaw);
        aim::recoil_shot(s, w, yaw);
        EXPECT_TRUE(std::isfinite(s.v_duration));
        frames(1.0f, 0.05f);
        EXPECT_EQ(s.v_kick, 0);
    }
    // A kick not above the base recovers in the next frame.
    s = RecoilState{};
    w.v_rt = 5;
    aim::recoil_shot(s, w, yaw);
    EXPECT_LE(s.v_duration, 0);
    frames(0.016f, 0.016f);
    EXPECT_EQ(s.v_kick, 0);
}

TEST_F(Mira, FirstShotBonusComesBackAfterARelease) {
    tagrules::set_tuning({{"FirstShot", 3}});
    w.spread_max = 30;
    aim::recoil_shot(s, w, yaw);
    EXPECT_FLOAT_EQ(s.spread, 5);   // 0 + 2 + 3
    frames(0.016f, 0.016f, true);
    const float held = s.spread;
    aim::recoil_shot(s, w, yaw);
    EXPECT_FLOAT_EQ(s.spread, held + 2);
    frames(0.016f, 0.016f, false);   // one frame released
    const float released = s.spread;
    aim::recoil_shot(s, w, yaw);
    EXPECT_FLOAT_EQ(s.spread, released + 5);
}

TEST_F(Mira, TuningCanSwitchGrowthAndKickOff) {
    tagrules::set_tuning({{"Declination", -100}, {"WeaponReact", -100}});
    for (int i = 0; i < 6; ++i) aim::recoil_shot(s, w, yaw);
    EXPECT_EQ(s.spread, 0);
    EXPECT_EQ(s.v_kick, 0);
    EXPECT_EQ(s.h_pending, 0);
    // A percentage below -100 counts as no growth at all, not negative growth.
    tagrules::set_tuning({{"Declination", -300}, {"WeaponReact", 50}});
    aim::recoil_shot(s, w, yaw);
    EXPECT_EQ(s.spread, 0);
    EXPECT_FLOAT_EQ(s.v_kick, 3);
}

TEST_F(Mira, ZoomedFactorsApply) {
    w.v_f = 0.5f;
    w.dev_f = 0.25f;
    s.zoom_level = 1;
    aim::recoil_shot(s, w, yaw);
    EXPECT_FLOAT_EQ(s.spread, 0.5f);
    EXPECT_FLOAT_EQ(s.v_kick, 1);
}

TEST_F(Mira, ItemModifierScalesTheCone) {
    auto offsets = [&](tagrules::Codes items) {
        tagrules::set_items(items);
        RecoilState state;
        state.spread = 4;
        return aim::recoil_shot(state, w, 0);
    };
    const auto plain = offsets({});
    const auto wider = offsets({31, 31});   // +0.2
    const auto none = offsets({32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32});   // below -1: no cone
    ASSERT_NE(plain.first, 0);
    EXPECT_NEAR(wider.first, plain.first * 1.2f, 1e-6f);
    EXPECT_NEAR(wider.second, plain.second * 1.2f, 1e-6f);
    EXPECT_EQ(none.first, 0);
    EXPECT_EQ(none.second, 0);
    // At a stance spread of 0 the first shot flies along the view.
    tagrules::set_items({});
    RecoilState fresh;
    EXPECT_EQ(aim::recoil_shot(fresh, w, 0), (std::pair<float, float>{0, 0}));
}

TEST_F(Mira, SidewaysKickStartsAfterTheThreshold) {
    struct Case {
        std::uint32_t h_count;
        bool one_h, zoomed;
        std::uint32_t first_kicked;   // shot number of the first sideways kick
    };
    for (const auto& c : std::vector<Case>{{2, false, false, 3}, {2, true, false, 2}, {0, false, false, 1},
                                           {0, true, false, 1}, {5, false, true, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.h_count << c.one_h << c.zoomed);
        s = RecoilState{};
        w.h_count = c.h_count;
        w.ext_h_count = 1;   // used when zoomed
        w.one_h = c.one_h;
        s.zoom_level = c.zoomed ? 1 : 0;
        std::uint32_t first = 0;
        for (std::uint32_t n = 1; n <= 4 && !first; ++n) {
            aim::recoil_shot(s, w, yaw);
            if (s.h_pending != 0) first = n;
        }
        EXPECT_EQ(first, c.first_kicked);
        EXPECT_EQ(s.return_phase, 1);
    }
}

TEST_F(Mira, SidewaysKickPastTheLimitIsMirrored) {
    RecoilState start;
    start.return_phase = 1;
    start.reference_yaw = 0;
    RecoilState free = start;
    aim::recoil_shot(free, w, 0);
    const float h = free.h_pending;
    ASSERT_NE(h, 0);
    // The view 2 degrees off the reference on the side the kick goes: 2 + |h| passes the limit.
    w.h_max = 2 + std::abs(h) - 0.01f;
    RecoilState off = start;
    aim::recoil_shot(off, w, -std::copysign(2.0f, h) * kDeg);
    EXPECT_FLOAT_EQ(off.h_pending, -h);
    // On the other side it stays as it is.
    RecoilState other = start;
    aim::recoil_shot(other, w, std::copysign(2.0f, h) * kDeg);
    EXPECT_FLOAT_EQ(other.h_pending, h);
}

TEST_F(Mira, SidewaysKickIsAppliedThenReturnsAfterTheBurst) {
    yaw = 0.3f;
    aim::recoil_shot(s, w, yaw);
    const float h = s.h_pending;
    ASSERT_NE(h, 0);
    EXPECT_FLOAT_EQ(s.reference_yaw, 0.3f);
    EXPECT_FLOAT_EQ(s.h_speed, std::abs(h) / 0.1f);
    // Applied over the fire delay while the trigger is held; a positive kick lowers the yaw.
    frames(0.05f, 0.05f, true);
    EXPECT_NEAR(yaw, 0.3f - h / 2 * kDeg, 1e-6f);
    frames(0.05f, 0.05f, true);
    EXPECT_NEAR(yaw, 0.3f - h * kDeg, 1e-6f);
    EXPECT_EQ(s.h_pending, 0);
    EXPECT_EQ(s.return_phase, 1);   // the burst goes on
    // Released: back toward the reference, a share of the difference each frame.
    frames(1.0f / 60, 1.0f / 60);
    EXPECT_EQ(s.return_phase, 2);
    float distance = std::abs(yaw - 0.3f);
    frames(0.5f, 1.0f / 60);
    EXPECT_LT(std::abs(yaw - 0.3f), distance * 0.5f);
    frames(2.0f, 1.0f / 60);
    EXPECT_EQ(s.return_phase, 0);
    EXPECT_NEAR(yaw, 0.3f, 1e-3f);
}

TEST_F(Mira, StanceTargets) {
    w.size_no_zoom = 2;
    w.zoom_fov = 40;
    struct Case {
        Stance stance;
        std::uint32_t zoom;
        float spread;
    };
    for (const auto& c : std::vector<Case>{
             {{}, 0, 1 + 0.5f + 2},                                  // unzoomed term of a zooming weapon
             {{}, 1, 1 + 0.5f - 0.5f},
             {{.crouching = true}, 1, 1 - 0.5f},
             {{.moving = true}, 0, 1 + 0.5f + 2 + 1},
             {{.crouching = true, .moving = true}, 0, 1 + 2 + 0.5f},
             {{.moving = true, .grounded = false}, 0, 1 + 0.5f + 2 + 4},
             {{.grounded = false, .hurt = true}, 0, 1 + 0.5f + 2 + 4 + 1},
             {{.hurt = true}, 0, 1 + 0.5f + 2 + 1},
         }) {
        s = RecoilState{};
        s.zoom_level = c.zoom;
        frames(0.016f, 0.016f, false, c.stance);
        EXPECT_FLOAT_EQ(s.spread, c.spread);   // widening is immediate without an expand time
    }
    // Held at the maximum.
    s = RecoilState{};
    w.size_damage = 20;
    frames(0.016f, 0.016f, false, {.hurt = true});
    EXPECT_FLOAT_EQ(s.spread, 10);
    w.size_damage = 1;
    // Narrowing eases over the contract time; an expand time eases widening too.
    s = RecoilState{};
    w.size_no_zoom = 0;
    frames(0.1f, 0.1f, false, {.grounded = false});
    EXPECT_FLOAT_EQ(s.spread, 5.5f);
    frames(0.1f, 0.1f);
    EXPECT_GT(s.spread, 1.5f);
    frames(0.4f, 0.1f);
    EXPECT_FLOAT_EQ(s.spread, 1.5f);
    w.expand_time = 0.2f;
    frames(0.1f, 0.1f, false, {.grounded = false});
    EXPECT_NEAR(s.spread, 1.5f + 4 * std::sin(0.5f * std::numbers::pi_v<float> / 2), 1e-5f);
    frames(0.2f, 0.1f, false, {.grounded = false});
    EXPECT_FLOAT_EQ(s.spread, 5.5f);
}

TEST_F(Mira, BrokenMaximumSpreadAllowsNone) {
    for (float max : {-3.0f, NAN}) {
        s = RecoilState{};
        w.spread_max = max;
        aim::recoil_shot(s, w, yaw);
        frames(0.1f, 0.1f);
        EXPECT_EQ(s.spread, 0) << max;
    }
}

TEST_F(Mira, WeaponSwitchRestartsTheState) {
    s.zoom_level = 2;
    s.fov_current = 40;
    s.fov_ease = 0.3f;
    for (int i = 0; i < 3; ++i) aim::recoil_shot(s, w, yaw);
    s.switch_weapon();
    EXPECT_EQ(s.spread, 0);
    EXPECT_EQ(s.v_kick, 0);
    EXPECT_EQ(s.shot_count, 0u);
    EXPECT_EQ(s.zoom_level, 0u);
    EXPECT_EQ(s.fov_ease, 1.0f);
    EXPECT_EQ(s.rng, aim::kSeed);
    EXPECT_EQ(s.fov_current, 40);
}

}  // namespace
