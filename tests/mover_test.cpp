/*
 * Drives a bare body over small hand-built triangle grids and checks where it ends up and what
 * state it is left in. A test builds its grid, usually settles the body with one step without
 * input, then calls `step` with a direction, a top speed, a frame time and a ramp time. The mover
 * carries its ramp, fall and jump state from one step to the next, so the order of the steps
 * matters, while the grid is passed in on each call. Jumps are begun by writing the jump fields
 * directly.
 */
#include "mundo/physics.hpp"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>

using physics::CollisionGrid;
using physics::Mover;
using glm::vec3;

namespace {

constexpr float kTickMover = 1.0f / 60;

// The square is split along a-c. Corner order decides which side the normals point to, so callers
// must keep it consistent.
void quad(CollisionGrid& g, vec3 a, vec3 b, vec3 c, vec3 d) {
    g.add_triangle(a, b, c);
    g.add_triangle(a, c, d);
}

// A floor at y = 0 over -20..20, normals up.
CollisionGrid grade_do_chao() {
    CollisionGrid g(4.0f, 1000000000);
    quad(g, {-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20});
    return g;
}

// A block from x = 1 to 10 (z -5..5) whose top is at `h`, with its face towards -x.
void block(CollisionGrid& g, float h) {
    quad(g, {1, h, -5}, {1, h, 5}, {10, h, 5}, {10, h, -5});
    quad(g, {1, 0, -5}, {1, h, -5}, {1, h, 5}, {1, 0, 5});
}

// A body standing on the grid at (x, y, z) after one settling step.
Mover parado_em(const CollisionGrid& g, vec3 at) {
    // One step without direction puts the body in touch with the floor, so that it starts out
    // grounded and at rest.
    Mover m(at);
    m.step(g, vec3(0), 6.695f, kTickMover, 0.2f);
    return m;
}

void walk(Mover& m, const CollisionGrid& g, vec3 dir, float seconds) {
    for (float t = 0; t < seconds; t += kTickMover) m.step(g, dir, 6.695f, kTickMover, 0.2f);
}

// `jump_t` counts the seconds of the rise and is -1 when no jump runs. The start height is copied
// from the current position, so the body must be settled first.
void start_jump(Mover& m) {
    m.jump_h = 1.05f;
    m.jump_dur = 0.275f;
    m.jump_y0 = m.pos.y;
    m.jump_t = 0;
    m.grounded = false;
    m.vy = 0;
}

}  // namespace

TEST(Mover, SpeedRampFromRest) {
    auto g = grade_do_chao();
    auto m = parado_em(g, {0, 0, 0});
    ASSERT_TRUE(m.grounded);
    for (int k = 1; k <= 14; ++k) {
        m.step(g, {1, 0, 0}, 6.695f, kTickMover, 0.2f);
        // The speed follows a quarter sine over the ramp time. At tick 6, half of 0.2 s has
        // passed: sin(45°) * 6.695 = 4.73. From tick 12 on it stays at the maximum.
        const float want = std::sin(std::min(k / 60.0f, 0.2f) / 0.2f * std::numbers::pi_v<float> / 2) * 6.695f;
        EXPECT_NEAR(glm::length(m.vel), want, 1e-3) << k;
    }
    // A long frame runs only 15 ticks (0.25 s).
    auto n = parado_em(g, {0, 0, 0});
    n.step(g, {0, 0, -1}, 4.0f, 0.5f, 1.0f);
    EXPECT_NEAR(glm::length(n.vel), std::sin(0.25f * std::numbers::pi_v<float> / 2) * 4.0f, 1e-3);
    // The ramp advances by 0.25 s at most, yet the position moves for the whole half second at the
    // speed reached: 1.53 * 0.5 = 0.77 m.
    EXPECT_NEAR(n.pos.z, -glm::length(n.vel) * 0.5f, 1e-3);
}

TEST(Mover, StepsUpThreeTenthsButNotHalfAMetre) {
    struct Case { float h; bool climbs; };
    for (auto c : {Case{0.3f, true}, Case{0.5f, false}}) {
        auto g = grade_do_chao();
        block(g, c.h);
        auto m = parado_em(g, {-1, 0, 0});
        // Walking freely for this long ends near x = 8.5, still short of the block's far edge at x
        // = 10.
        walk(m, g, {1, 0, 0}, 1.5f);
        if (c.climbs) {
            EXPECT_NEAR(m.pos.y, c.h, 1e-4) << c.h;
            EXPECT_GT(m.pos.x, 2.0f);
        } else {
            EXPECT_NEAR(m.pos.y, 0, 1e-4) << c.h;
            EXPECT_LT(m.pos.x, 1.0f);
        }
        EXPECT_TRUE(m.grounded);
    }
}

TEST(Mover, SteepSlopeSlidesDown) {
    auto g = grade_do_chao();
    // Rises along +x with normal y 0.3 (about 73 degrees), up to 10 m.
    const float k = std::sqrt(1 - 0.09f) / 0.3f;
    quad(g, {0, 0, -5}, {0, 0, 5}, {10 / k, 10, 5}, {10 / k, 10, -5});
    auto m = parado_em(g, {1.0f, k * 1.0f, 0});
    bool slid = false;
    for (int i = 0; i < 240; ++i) {
        m.step(g, vec3(0), 6.695f, kTickMover, 0.2f);
        // Sliding ends once the body is on the flat floor, so the flag is gathered during the run
        // and not read at the end.
        slid |= m.sliding;
    }
    EXPECT_TRUE(slid);
    EXPECT_LT(m.pos.x, 0.5f);
    EXPECT_NEAR(m.pos.y, 0, 0.05f);
    EXPECT_TRUE(m.grounded);
    EXPECT_FALSE(m.sliding);
}

TEST(Mover, JumpArcAndFall) {
    auto g = grade_do_chao();
    auto m = parado_em(g, {0, 0, 0});
    start_jump(m);
    // One frame as long as the whole rise ends exactly at the top, with the jump over but the body
    // still in the air.
    m.step(g, vec3(0), 6.695f, 0.275f, 0.2f);
    EXPECT_FLOAT_EQ(m.pos.y, 1.05f);
    EXPECT_EQ(m.jump_t, -1);
    EXPECT_FALSE(m.grounded);
    m.step(g, vec3(0), 6.695f, 0.1f, 0.2f);
    // The fall covers 13.884 * t² metres: 0.139 m after 0.1 s, with speed 2 * 13.884 * 0.1 = 2.78.
    // A fall from 1.05 m takes 0.275 s, as long as the rise.
    EXPECT_NEAR(m.pos.y, 1.05f - 13.884f * 0.01f, 1e-4);
    EXPECT_NEAR(m.vy, -2 * 13.884f * 0.1f, 1e-3);
    walk(m, g, vec3(0), 1.0f);
    EXPECT_TRUE(m.grounded);
    EXPECT_NEAR(m.pos.y, 0, 1e-5);
    EXPECT_GT(m.ground_time, 0.5f);
}

TEST(Mover, CeilingEndsTheJump) {
    auto g = grade_do_chao();
    quad(g, {-5, 2.0f, -5}, {5, 2.0f, -5}, {5, 2.0f, 5}, {-5, 2.0f, 5});  // ceiling at 2 m
    auto m = parado_em(g, {0, 0, 0});
    start_jump(m);
    float top = 0;
    int steps = 0;
    while (m.jump_t >= 0 && steps++ < 60) {
        m.step(g, vec3(0), 6.695f, 0.01f, 0.2f);
        top = std::max(top, m.pos.y);
    }
    EXPECT_EQ(m.jump_t, -1);
    EXPECT_LT(steps, 27);                 // before the 0.275 s rise is over
    EXPECT_GT(top, 2.0f - 1.515f - 0.05f);  // the upper sphere reached the ceiling
    EXPECT_LT(top, 1.0f);
}

TEST(Mover, FallBelowKillHeightReturnsToFive) {
    CollisionGrid g(4.0f, 400);
    // The floor lies out of reach, but it has to exist: over an empty grid the body would hang
    // still instead of falling.
    quad(g, {100, 0, 100}, {100, 0, 104}, {104, 0, 104}, {104, 0, 100});  // far away
    Mover m({0, 0, 0});
    float lowest = 0;
    // The loop follows the body down and stops at the first step that leaves it higher than
    // before, which is the return to y = 5.
    for (int i = 0; i < 200 && m.pos.y <= lowest + 1e-3f; ++i) {
        lowest = std::min(lowest, m.pos.y);
        m.step(g, vec3(0), 6.695f, 0.05f, 0.2f);
    }
    EXPECT_LT(lowest, -50.0f);
    EXPECT_FLOAT_EQ(m.pos.y, 5);
    EXPECT_EQ(m.vy, 0);
    EXPECT_EQ(m.fall_y0, 5);
    EXPECT_EQ(m.pos.x, 0);
}

TEST(Mover, TeleportCancelsJumpAndEmptyGridFreezes) {
    auto g = grade_do_chao();
    auto m = parado_em(g, {0, 0, 0});
    start_jump(m);
    m.step(g, vec3(0), 6.695f, 0.05f, 0.2f);
    ASSERT_GE(m.jump_t, 0);
    // Writing the position between two steps is how a teleport looks to the mover. The next step
    // notices the change and gives up the running jump.
    m.pos = {2, 0, 0};
    m.step(g, vec3(0), 6.695f, 0.05f, 0.2f);
    EXPECT_EQ(m.jump_t, -1);
    EXPECT_TRUE(m.grounded);

    CollisionGrid empty(4.0f, 400);
    Mover e({3, 7, 3});
    for (int i = 0; i < 30; ++i) e.step(empty, {1, 0, 0}, 6.695f, 0.05f, 0.2f);
    EXPECT_EQ(e.pos, vec3(3, 7, 3));
}

TEST(Mover, WallStopsTheBody) {
    auto g = grade_do_chao();
    quad(g, {2, 0, -5}, {2, 3, -5}, {2, 3, 5}, {2, 0, 5});
    auto m = parado_em(g, {0, 0, 0});
    walk(m, g, {1, 0, 0}, 2.0f);
    // The body's centre stays at least 0.47 m short of the wall.
    EXPECT_LT(m.pos.x, 2.0f - 0.47f);
    EXPECT_GT(m.pos.x, 1.0f);
    EXPECT_NEAR(m.pos.y, 0, 1e-5);
}

TEST(Mover, ReversingLowersTheRampTwiceAndKeepsTheOldCap) {
    auto g = grade_do_chao();
    auto m = parado_em(g, {0, 0, 0});
    for (int i = 0; i < 20; ++i) m.step(g, {1, 0, 0}, 4.0f, kTickMover, 0.2f);
    ASSERT_NEAR(glm::length(m.vel), 4.0f, 1e-4);
    m.step(g, {-1, 0, 0}, 6.695f, kTickMover, 0.2f);
    // Turning against the motion takes two ticks off the ramp in one step, 0.2 to 0.167. The speed
    // is then 4 * sin(75°) = 3.86, still along +x.
    EXPECT_NEAR(m.ramp, 0.2f - 2 * kTickMover, 1e-5);
    EXPECT_EQ(m.prev_max_speed, 4.0f);
    EXPECT_EQ(m.speed_cap, 4.0f);  // min(previous maximum, maximum) while turning against the motion
    EXPECT_NEAR(m.vel.x, 4.0f * std::sin((0.2f - 2 * kTickMover) / 0.2f * std::numbers::pi_v<float> / 2), 1e-4);
    // Letting go slows the body down to a stop.
    for (int i = 0; i < 30; ++i) m.step(g, vec3(0), 6.695f, kTickMover, 0.2f);
    EXPECT_EQ(m.vel, vec3(0));
    EXPECT_EQ(m.ramp, 0);
}
