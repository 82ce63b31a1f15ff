// The own player's movement: view, speed, jump and eye height around `Mover::step`.
#include <algorithm>
#include <cmath>
#include <limits>

#include "entrada/input.hpp"
#include "mundo/physics.hpp"

namespace physics {
namespace {

// Turns one input snapshot into a view, a wish direction and a speed, then passes them with the
// collision grid to the player's `Mover`. Order matters in `move_player`: yaw changes before the
// wish direction is built from it, and the mover's crouch flag is set before `start_jump` reads
// it.
constexpr float kPitchLimit = 1.4f;
constexpr float kPi = 3.14159265358979f;
constexpr float kSideFactor = 0.855f;
constexpr float kWalkBodyFactor = 0.55f;
constexpr float kMinGroundTime = 0.06f;   // a jump pressed sooner after landing does nothing
constexpr float kCrouchJump = 1.15f;
constexpr float kUncrouchGrace = 0.5f;
constexpr float kEyeFastRate = 5.47f;      // while still standing
constexpr float kEyeRate = 1.8233334f;

// Casting NaN or an out-of-range float to an integer is undefined, so those cases are settled
// before the cast.
std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::pair<DirClass, float> direction_class(float strafe, float forward) {
    // Counts eighths of a turn from pure right strafe; `& 7` wraps negatives. Straight back gives
    // -2, which becomes 6. No input gives 0, so an idle player counts as Side.
    const std::int32_t k = saturate_i32(std::round(std::atan2(forward, strafe) / (kPi / 4))) & 7;
    switch (k) {
    case 2: return {DirClass::Forward, 1.0f};
    case 6: return {DirClass::Back, kSideFactor};
    case 0:
    case 4: return {DirClass::Side, kSideFactor};
    default: return {DirClass::Diagonal, kSideFactor};
    }
}

// Full charge needs 0.3 to 0.5 s on the ground; waiting longer drops it to 0.85.
float jump_charge(float ground_time) {
    const float g = 2 * ground_time;
    if (g < 0.3f) return 0.55f;
    if (g < 0.6f) return 0.7f;
    if (g <= 1.0f) return 1.0f;
    return 0.85f;
}

bool Mover::start_jump(float extra_height) {
    // A `jump_t` of zero or more marks a jump under way.
    if (!grounded || jump_t >= 0 || ground_time < kMinGroundTime) return false;
    const bool moon = MOON_MODE.load();
    const float a = jump_charge(ground_time);
    float h = extra_height + jump_bonus + (moon ? 2.73f : 1.05f);
    if (crouching || uncrouch_t < kUncrouchGrace) h *= kCrouchJump;
    // Charge scales height and duration alike: after 0.1 s on the ground, a plain 1.05 jump
    // becomes 0.5775 high and lasts 0.15125.
    jump_h = h * a;
    jump_dur = a * (jump_time_override > 0 ? jump_time_override : moon ? 0.44f : 0.275f);
    jump_y0 = pos.y;
    jump_t = 0;
    grounded = false;
    vy = 0;
    return true;
}

void move_player(LocalPlayer& p, const input::InputSnapshot& in, const CollisionGrid& grid, float dt,
                 const MoveTuning& tuning) {
    // View.
    p.yaw -= in.yaw_delta;
    p.pitch = std::clamp(p.pitch - in.pitch_delta, -kPitchLimit, kPitchLimit);
    const float s = std::sin(p.yaw), c = std::cos(p.yaw);
    const float strafe = std::clamp(in.strafe, -1.0f, 1.0f);
    const float forward = std::clamp(in.forward, -1.0f, 1.0f);

    const auto [dir, factor] = direction_class(strafe, forward);
    const bool human = p.body_kind == 2;
    const bool crouching = human && in.crouch;
    Mover& m = p.mover;
    m.crouching = crouching;

    // Speed.
    const auto cls = static_cast<std::size_t>(dir);
    float v;
    if (human) {
        const float table = in.walk ? kWalkSpeed[cls] : kRunSpeed[cls];
        v = (tuning.move_speed + table) * p.move_pct[crouching ? 1 : 0] / 100;
        if (p.scoped) v *= p.move_pct[3] / 100;
    } else {
        v = (in.walk ? kWalkBodyFactor : 1.0f) * factor * p.body_speed;
    }
    v *= p.speed_factor;
    v *= 1 + tuning.move_speed_change;
    if (p.firing) v *= p.move_pct[2] / 100;

    // Jump start.
    if (in.jump && p.body_kind != 0) m.start_jump(tuning.jump);

    // Movement.
    const bool moving = strafe != 0 || forward != 0;
    // At yaw 0, forward points to -z and right strafe to +x.
    const glm::vec3 wish = moving ? glm::vec3(c * strafe - s * forward, 0, -s * strafe - c * forward) : glm::vec3(0);
    // The floor keeps the ramp positive when `add_speed` is -0.2 or lower.
    const float ramp = std::max(tuning.add_speed + 0.2f, 0.001f);
    m.step(grid, wish, v, dt, ramp);

    // Eye height of the human body.
    const float target = crouching ? (moving ? kEyeCrouchMoving : kEyeCrouch) : kEyeStand;
    // The current height picks the rate, so crouching starts fast and slows below 1.647.
    const float rate = p.eye_height >= 1.647f ? kEyeFastRate : kEyeRate;
    // Clamping the step prevents overshoot; `dt` must not be negative.
    p.eye_height += std::clamp(target - p.eye_height, -rate * dt, rate * dt);
}

}  // namespace physics
