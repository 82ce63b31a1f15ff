// The own player's movement: octant classes, the speed table with the weapon's percentages,
// the jump charge, moon jumps, crouch jumps, pitch limits and the eye-height easing, on a
// real mover over a flat floor.
#include <gtest/gtest.h>

#include <cmath>

#include "entrada/input.hpp"
#include "mundo/physics.hpp"
#include "mundo/tagrules.hpp"

using physics::DirClass;
using physics::LocalPlayer;

namespace {

// Sixty of these steps make one second of play, the unit the loops below count in.
constexpr float kTick = 1.0f / 60;

// Two triangles share one diagonal of a 200 m square and are wound so that both normals point up.
// At about 7 m/s for a second or two, no body gets near the edge.
physics::CollisionGrid floor_grid() {
    physics::CollisionGrid g(4.0f, 1000000000);
    g.add_triangle({-100, 0, -100}, {-100, 0, 100}, {100, 0, 100});
    g.add_triangle({-100, 0, -100}, {100, 0, 100}, {100, 0, -100});
    return g;
}

// A player standing on the floor for `ground` seconds.
LocalPlayer standing(const physics::CollisionGrid& g, float ground = 1.0f) {
    LocalPlayer p;
    p.mover = physics::Mover(glm::vec3(0, 0, 0));
    input::InputSnapshot idle;
    // The idle ticks let the mover find the floor and build up time on the ground. The jump tests
    // choose `ground` for that reason: the height of the next jump depends on it.
    for (float t = 0; t < ground; t += kTick) physics::move_player(p, idle, g, kTick, {});
    return p;
}

// Vertical speed is left out, so a small fall or a step cannot disturb the comparison with the
// speed table.
float horizontal_speed(const LocalPlayer& p) { return std::hypot(p.mover.vel.x, p.mover.vel.z); }

// The top speed reached with this input held for a second.
float top_speed(LocalPlayer p, const physics::CollisionGrid& g, input::InputSnapshot in,
                const physics::MoveTuning& tuning = {}) {
    // The player is taken by value, so one standing player can serve several measurements, each
    // starting from rest. A second is enough for the speed to finish climbing.
    for (int i = 0; i < 60; ++i) physics::move_player(p, in, g, kTick, tuning);
    return horizontal_speed(p);
}

// The highest feet height of a jump started now.
float jump_peak(LocalPlayer& p, const physics::CollisionGrid& g, input::InputSnapshot in,
                const physics::MoveTuning& tuning = {}) {
    // The key is down for a single tick and then released, so one jump is measured and not a
    // series. Other input, such as crouch, stays as the caller set it.
    in.jump = true;
    physics::move_player(p, in, g, kTick, tuning);
    in.jump = false;
    float peak = p.mover.pos.y;
    // Two seconds cover the longest rise used here, 0.44 s in moon mode. The floor is at y = 0, so
    // the highest feet position is the jump height itself.
    for (int i = 0; i < 120; ++i) {
        physics::move_player(p, in, g, kTick, tuning);
        peak = std::max(peak, p.mover.pos.y);
    }
    return peak;
}

// The tag-rule store and the moon switch are global and outlive a test, so both are cleared before
// each one. The switch is also cleared afterwards, because a test may end with it still on.
class MovePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        tagrules::set_tuning({});
        tagrules::set_items({});
        physics::MOON_MODE = false;
    }
    void TearDown() override { physics::MOON_MODE = false; }
    physics::CollisionGrid g = floor_grid();
};

TEST(MovePlayerTables, OctantClasses) {
    struct Case {
        float strafe, forward;
        DirClass cls;
        float factor;
    };
    // Straight ahead is the one class with factor 1. No input at all counts as Side, and 0.3
    // sideways with 1 forward is about 17 degrees off the axis, which still falls in the forward
    // octant.
    for (auto c : std::initializer_list<Case>{{1, 0, DirClass::Side, 0.855f},
                                              {1, 1, DirClass::Diagonal, 0.855f},
                                              {0, 1, DirClass::Forward, 1.0f},
                                              {-1, 1, DirClass::Diagonal, 0.855f},
                                              {-1, 0, DirClass::Side, 0.855f},
                                              {-1, -1, DirClass::Diagonal, 0.855f},
                                              {0, -1, DirClass::Back, 0.855f},
                                              {1, -1, DirClass::Diagonal, 0.855f},
                                              {0, 0, DirClass::Side, 0.855f},
                                              {0.3f, 1, DirClass::Forward, 1.0f}}) {
        auto [cls, factor] = physics::direction_class(c.strafe, c.forward);
        EXPECT_EQ(cls, c.cls) << c.strafe << "," << c.forward;
        EXPECT_FLOAT_EQ(factor, c.factor);
    }
}

// The factor climbs with the seconds spent on the ground, is full from 0.3 to 0.5 s, and drops to
// 0.85 for a body that has stood longer.
TEST(MovePlayerTables, JumpCharge) {
    for (auto [ground, factor] : std::initializer_list<std::pair<float, float>>{
             {0.1f, 0.55f}, {0.2f, 0.7f}, {0.3f, 1.0f}, {0.4f, 1.0f}, {0.5f, 1.0f}, {0.6f, 0.85f}, {3, 0.85f}})
        EXPECT_FLOAT_EQ(physics::jump_charge(ground), factor) << ground;
}

TEST_F(MovePlayer, SpeedTable) {
    struct Case {
        float strafe, forward;
        bool walk, crouch;
        float speed;
    };
    // Back and side run at their own table value of 6.0. The octant factor is not applied to them,
    // as 6.695 * 0.855 would give 5.72. Crouching takes 35 % of the forward speed.
    for (auto c : std::initializer_list<Case>{{0, 1, false, false, 6.695f},
                                              {0, -1, false, false, 6.0f},
                                              {1, 0, false, false, 6.0f},
                                              {0, 1, true, false, 4.2f},
                                              {0, -1, true, false, 4.0f},
                                              {0, 1, false, true, 6.695f * 0.35f}}) {
        input::InputSnapshot in;
        in.strafe = c.strafe;
        in.forward = c.forward;
        in.walk = c.walk;
        in.crouch = c.crouch;
        EXPECT_NEAR(top_speed(standing(g), g, in), c.speed, 1e-3f) << c.strafe << "," << c.forward;
    }
}

TEST_F(MovePlayer, WeaponPercentagesTuningAndEffects) {
    input::InputSnapshot in;
    in.forward = 1;
    LocalPlayer p = standing(g);
    // The first percentage applies in both measurements, the third while firing and the fourth
    // while scoped; the second, 35, enters neither result. Scoped gives 6.695 * 0.9 * 0.8 = 4.82.
    p.move_pct = {90, 35, 50, 80};
    p.scoped = true;
    EXPECT_NEAR(top_speed(p, g, in), 6.695f * 0.9f * 0.8f, 1e-3f);
    // The scope is dropped before firing starts, otherwise the 80 % would multiply into the next
    // figure as well.
    p.scoped = false;
    p.firing = true;
    p.speed_factor = 1.15f;
    EXPECT_NEAR(top_speed(p, g, in), 6.695f * 0.9f * 1.15f * 0.5f, 1e-3f);

    // The tuning is added to the base speed before the item scales the sum: 6.695 + 0.305 = 7.0,
    // and 10 % less is 6.3.
    tagrules::set_tuning({{"CharaMoveSpeed", 0.305f}});
    tagrules::set_items(std::vector<std::int64_t>{36});   // moves 10 % slower
    EXPECT_NEAR(top_speed(standing(g), g, in, tagrules::move_tuning()), 7.0f * 0.9f, 1e-3f);
}

// The mover gets the store's values from its caller; each one reaches the body.
TEST_F(MovePlayer, StoreTuningHandedToTheMover) {
    tagrules::set_tuning({{"CharaMoveSpeed", 0.305f}, {"CharaJump", 0.5f}, {"CharaAddSpeed", 0.3f}, {"Outro", 9}});
    tagrules::set_items(std::vector<std::int64_t>{36});
    const physics::MoveTuning t = tagrules::move_tuning();
    EXPECT_FLOAT_EQ(t.move_speed, 0.305f);
    EXPECT_FLOAT_EQ(t.jump, 0.5f);
    EXPECT_FLOAT_EQ(t.add_speed, 0.3f);
    // The item's effect arrives as a fraction in a field of its own and is not folded into
    // `move_speed`, which still holds the plain 0.305.
    EXPECT_FLOAT_EQ(t.move_speed_change, -0.1f);

    // 0.4 s on the ground gives the full charge, so the tuned half metre is simply added: 1.05 +
    // 0.5 = 1.55.
    LocalPlayer p = standing(g, 0.4f);
    EXPECT_NEAR(jump_peak(p, g, {}, t), 1.05f + 0.5f, 0.02f);
    // A longer ramp: the body is slower after the same short time.
    input::InputSnapshot in;
    in.forward = 1;
    LocalPlayer quick = standing(g), slow = standing(g);
    // Six ticks are 0.1 s, while the speed is still climbing. Once both ramps were over, the two
    // bodies would run equally fast and the comparison would show nothing.
    for (int i = 0; i < 6; ++i) {
        physics::move_player(quick, in, g, kTick, {});
        physics::move_player(slow, in, g, kTick, {.add_speed = 0.3f});
    }
    EXPECT_LT(horizontal_speed(slow), horizontal_speed(quick));
    tagrules::set_tuning({});
    tagrules::set_items({});
    EXPECT_FLOAT_EQ(tagrules::move_tuning().jump, 0);
}

// This body kind takes its own `body_speed` in place of the table, and here the octant factor does
// count: 0.55 * 0.855 * 8 = 3.762 with walk held.
TEST_F(MovePlayer, SpecialBodySpeedUsesTheDirectionFactor) {
    LocalPlayer p = standing(g);
    p.body_kind = 5;
    p.body_speed = 8;
    input::InputSnapshot in;
    in.strafe = 1;
    in.walk = true;
    EXPECT_NEAR(top_speed(p, g, in), 0.55f * 0.855f * 8, 1e-3f);
}

TEST_F(MovePlayer, JumpHeightByChargeAndMode) {
    input::InputSnapshot none;
    {
        LocalPlayer p = standing(g, 0.05f);   // too soon after landing
        EXPECT_NEAR(jump_peak(p, g, none), 0.0f, 1e-3f);
    }
    struct Case {
        float ground;
        bool moon;
        float height;
    };
    // The height is 1.05 times the charge factor: 0.5775 after 0.1 s, 1.05 after 0.4 s and 0.8925
    // after a full second. Moon mode reaches 2.73 with the same 0.4 s.
    for (auto c : std::initializer_list<Case>{
             {0.1f, false, 1.05f * 0.55f}, {0.4f, false, 1.05f}, {1.0f, false, 1.05f * 0.85f}, {0.4f, true, 2.73f}}) {
        physics::MOON_MODE = c.moon;
        LocalPlayer p = standing(g, c.ground);
        // The peak is sampled once per tick and can miss the true top by a little, which the 0.02
        // tolerance absorbs.
        EXPECT_NEAR(jump_peak(p, g, none), c.height, 0.02f) << c.ground << " " << c.moon;
        physics::MOON_MODE = false;
    }
}

TEST_F(MovePlayer, FullJumpTimingAndCrouchJump) {
    LocalPlayer p = standing(g, 0.4f);
    ASSERT_TRUE(p.mover.grounded);
    input::InputSnapshot in;
    in.jump = true;
    physics::move_player(p, in, g, kTick, {});
    // Height and duration are fixed in the tick that starts the jump, so they can be read at once
    // without waiting for the body to rise.
    EXPECT_FLOAT_EQ(p.mover.jump_h, 1.05f);
    EXPECT_FLOAT_EQ(p.mover.jump_dur, 0.275f);

    LocalPlayer q = standing(g, 0.4f);
    // The jump flag is still set from the first part, so this is a jump with crouch held. It goes
    // 15 % higher: 1.05 * 1.15 = 1.2075.
    in.crouch = true;
    physics::move_player(q, in, g, kTick, {});
    EXPECT_FLOAT_EQ(q.mover.jump_h, 1.05f * 1.15f);

    physics::MOON_MODE = true;
    LocalPlayer m = standing(g, 0.4f);
    in.crouch = false;
    physics::move_player(m, in, g, kTick, {});
    EXPECT_FLOAT_EQ(m.mover.jump_dur, 0.44f);
}

TEST_F(MovePlayer, BodyKindZeroNeverJumps) {
    // 0.4 s would give a full jump to the default body, so a peak of zero can only come from the
    // kind.
    LocalPlayer p = standing(g, 0.4f);
    p.body_kind = 0;
    input::InputSnapshot none;
    EXPECT_NEAR(jump_peak(p, g, none), 0.0f, 1e-3f);
}

TEST_F(MovePlayer, ViewAnglesAndPitchLimit) {
    LocalPlayer p = standing(g);
    input::InputSnapshot in;
    // Both deltas are subtracted. A yaw of 0.5 gives -0.5, and a pitch of -3 would give 3 but
    // stops at 1.4. The next delta of 5 leads from 1.4 to -3.6, which stops at -1.4.
    in.yaw_delta = 0.5f;
    in.pitch_delta = -3;
    physics::move_player(p, in, g, kTick, {});
    EXPECT_FLOAT_EQ(p.yaw, -0.5f);
    EXPECT_FLOAT_EQ(p.pitch, 1.4f);
    in.pitch_delta = 5;
    physics::move_player(p, in, g, kTick, {});
    EXPECT_FLOAT_EQ(p.pitch, -1.4f);
}

// Facing yaw 0 the view looks down -z: forward input moves the feet that way.
TEST_F(MovePlayer, ForwardFollowsTheYaw) {
    input::InputSnapshot in;
    in.forward = 1;
    LocalPlayer p = standing(g);
    for (int i = 0; i < 30; ++i) physics::move_player(p, in, g, kTick, {});
    EXPECT_LT(p.mover.pos.z, -1.0f);
    EXPECT_NEAR(p.mover.pos.x, 0.0f, 1e-3f);
    LocalPlayer q = standing(g);
    // A growing yaw turns the view to the left, so a quarter turn from -z ends at -x.
    q.yaw = 3.14159265f / 2;   // facing -x
    for (int i = 0; i < 30; ++i) physics::move_player(q, in, g, kTick, {});
    EXPECT_LT(q.mover.pos.x, -1.0f);
}

TEST_F(MovePlayer, EyeHeightEasing) {
    LocalPlayer p = standing(g);
    input::InputSnapshot in;
    in.crouch = true;
    // These steps are 0.01 s instead of a tick, which keeps the expected drop per call easy to
    // work out: 5.47 * 0.01 = 0.0547.
    physics::move_player(p, in, g, 0.01f, {});
    EXPECT_NEAR(p.eye_height, 1.648f - 5.47f * 0.01f, 1e-5f);   // still standing: fast
    // From the second call on the body counts as crouched and the eye sinks at a third of the
    // first rate, 5.47 / 3 = 1.8233.
    physics::move_player(p, in, g, 0.01f, {});
    EXPECT_NEAR(p.eye_height, 1.648f - 5.47f * 0.01f - 1.8233334f * 0.01f, 1e-5f);
    // The whole drop is 0.547 m, about 0.3 s at the slow rate. The remaining calls show that the
    // height stops on its target and does not overshoot.
    for (int i = 0; i < 100; ++i) physics::move_player(p, in, g, 0.01f, {});
    EXPECT_FLOAT_EQ(p.eye_height, 1.101f);
    in.forward = 1;   // crouch-walking raises the eye a little
    for (int i = 0; i < 100; ++i) physics::move_player(p, in, g, 0.01f, {});
    EXPECT_FLOAT_EQ(p.eye_height, 1.303f);
    in = {};
    for (int i = 0; i < 100; ++i) physics::move_player(p, in, g, 0.01f, {});
    EXPECT_FLOAT_EQ(p.eye_height, 1.648f);
}

}  // namespace
