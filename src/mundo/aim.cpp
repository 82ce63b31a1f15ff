/*
 * Computes where each bullet strays and how the view kicks, from a RecoilState shared by two entry
 * points. recoil_shot raises spread and kicks and stores their start values and durations;
 * update_spread plays them out frame by frame. The shot count links the two: one raises it, the
 * other clears it once the trigger is up, which lets the sideways return begin. Randomness comes
 * only from the state's own generator, so equal states and inputs give equal bullets.
 */
#include "mundo/aim.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mundo/tagrules.hpp"

namespace aim {
namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// Zero would map to itself forever, but a non-zero value never leads to it, so the seed must not
// be 0.
std::uint32_t step(std::uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A generator value as a uniform number in [-1, 1].
float uniform(std::uint32_t x) { return static_cast<float>(x % 20001) / 10000.0f - 1.0f; }

// A tuning of 20 gives 1.2; anything below -100 gives 0 rather than a negative factor.
float percent_factor(std::string_view tuning) { return std::max(0.0f, 1 + tagrules::tuning_value(tuning) / 100); }

// A maximum spread below 0 or not a number is broken data: it allows no spread at all.
float max_spread(const weapon::WeaponDef& w) { return w.spread_max > 0 ? w.spread_max : 0.0f; }

// Seconds the vertical kick takes to recover from `kick`. A recovery base that is not above
// 0 counts as 1 (as an absent one does), and a result that is no finite number as 0, so the
// kick never freezes at its peak.
float recovery_time(float kick, float base) {
    if (!(base > 0) || !std::isfinite(base)) base = 1.0f;
    // A kick of 10 over a base of 1 takes 1 second. A kick below the base gives a negative time,
    // which update_spread treats as already over.
    const float t = std::log10(kick / base);
    return std::isfinite(t) ? t : 0.0f;
}

}  // namespace

void RecoilState::switch_weapon() {
    spread = 0;
    v_kick = 0;
    shot_count = 0;
    zoom_level = 0;
    fov_ease = 1.0f;
    rng = kSeed;
}

std::pair<float, float> recoil_shot(RecoilState& s, const weapon::WeaponDef& w, float yaw) {
    const float s0 = s.spread;
    const float m = tagrules::item_effects().spread_change;
    const std::uint32_t r1 = step(s.rng), r2 = step(r1);
    s.rng = r2;
    const bool zoomed = s.zoom_level != 0;
    const float growth = zoomed ? w.dev_f : 1.0f;
    const float first = s.shot_count == 0 ? tagrules::tuning_value("FirstShot") : 0.0f;

    const float grown = s0 + percent_factor("Declination") * (growth * w.dev + first);
    s.spread = std::min(std::max(grown, 0.0f), max_spread(w));
    // update_spread restarts its easing only when the target changes, so the shot has to restart
    // it here from the grown spread.
    s.spread_start = s.spread;
    s.spread_elapsed = 0;
    s.spread_duration = w.contract_time * w.spread_speed_factor;
    const std::uint32_t n = ++s.shot_count;

    const float k = percent_factor("WeaponReact");
    float kick = std::min(w.v_max, s.v_kick + (zoomed ? w.v_f : 1.0f) * w.v_a * k);
    if (std::isnan(kick)) kick = w.v_max;
    s.v_kick = s.v_peak = kick;
    s.v_elapsed = 0;
    s.v_duration = recovery_time(kick, w.v_rt);

    const std::uint32_t threshold = zoomed ? w.ext_h_count : w.h_count;
    // With a threshold of 3, sideways kicks start at the third shot if one_h is set, otherwise at
    // the fourth.
    if (w.one_h ? n >= threshold : n > threshold) {
        if (s.return_phase != 1) {
            s.reference_yaw = yaw;
            s.return_phase = 1;
        }
        const std::uint32_t r3 = step(s.rng);
        s.rng = r3;
        float h = k * uniform(r3) * w.h_a * (zoomed ? w.h_f : 1.0f);
        // Turns the kick around if it would pass h_max: 2 degrees off the reference plus 1.5
        // exceeds 3, so -1.5 is used.
        if (std::abs((s.reference_yaw - yaw) * kRadToDeg + h) > w.h_max) h = -h;
        s.h_pending += h;
        s.h_speed = std::abs(h) / std::max(std::min(w.delay, 0.5f), 0.01f);
        s.return_rate = w.h_rt;
    }

    const float cone = std::max(0.0f, m + 1) * s0 * 0.25f * kDegToRad;
    return {uniform(r1) * cone, uniform(r2) * cone};
}

float update_spread(RecoilState& s, const weapon::WeaponDef& w, const Stance& stance, bool trigger_held, float yaw,
                    float dt) {
    const float b = w.spread_min;
    float t = stance.crouching ? b : b + w.size_stand * b;
    if (s.zoom_level != 0)
        t += w.size_zoom * b;
    else if (w.size_no_zoom != 0 && w.zoom_fov > 0)
        t += w.size_no_zoom * b;
    if (!stance.grounded)
        t += w.size_jump * b;
    else if (stance.moving)
        t += (stance.crouching ? w.size_move_sit : w.size_move) * b;
    if (stance.hurt) t += w.size_damage * b;
    const float target = std::min(max_spread(w), std::max(0.0f, t));

    if (std::abs(target - s.spread_target) > 0.0001f) {
        s.spread_start = s.spread;
        s.spread_target = target;
        s.spread_duration = s.spread < target ? w.expand_time : w.contract_time * w.spread_speed_factor;
        s.spread_elapsed = dt;
    } else {
        s.spread_elapsed += dt;
    }
    // A quarter sine, quick at first and then slowing: halfway through the time, 71% of the
    // distance is covered.
    if (s.spread_elapsed < s.spread_duration)
        s.spread = s.spread_start +
                   (target - s.spread_start) * std::sin(s.spread_elapsed / s.spread_duration * kHalfPi);
    else
        s.spread = target;

    if (s.v_kick > 0) {
        s.v_elapsed += dt;
        // Falls from the peak at the start to 0 at the full duration; halfway, 29% of the peak is
        // left.
        if (s.v_duration > 0)
            s.v_kick = std::max(0.0f, s.v_peak + s.v_peak * std::cos((s.v_elapsed / s.v_duration + 1) * kHalfPi));
        // Written so that a duration that is no number ends the recovery too.
        if (!(s.v_elapsed <= s.v_duration)) {
            s.v_kick = 0;
            s.v_elapsed = 0;
        }
    }

    // Must precede the sideways part, which starts the return only at a count of 0.
    if (!trigger_held) s.shot_count = 0;

    float change = 0;
    if (s.h_pending != 0) {
        const float applied = std::copysign(std::min(std::abs(s.h_pending), s.h_speed * dt), s.h_pending);
        s.h_pending -= applied;
        change = -applied * kDegToRad;
        if (s.return_phase != 2) return change;
    } else if (s.return_phase == 1 && s.shot_count == 0) {
        s.return_phase = 2;
        s.return_elapsed = 0;
    } else if (s.return_phase != 2) {
        return 0;
    }

    const float difference = s.reference_yaw - yaw;
    s.return_elapsed += dt;
    // At 60 frames a second and a rate of 1, each frame closes 7% of the gap; the cap at 1
    // prevents overshooting.
    change += std::min(1.0f, s.return_rate * 0.07f * dt * 60) * difference;
    if (std::abs(difference) < 0.0001f || s.return_elapsed > 2) s.return_phase = 0;
    return change;
}

}  // namespace aim
