// The local player's weapon handling between trigger and bullet: the spread cone that grows
// with every shot and eases back to the stance's spread, the upward kick that climbs per shot
// and recovers, and the sideways kick that starts after a number of shots, is applied to the
// view over a short time and is steered back to where the burst began once it ends.
// Spread and kicks are held in degrees; results are radians (a positive sideways kick turns
// the view right, i.e. lowers the yaw). Room tuning ("FirstShot", "Declination",
// "WeaponReact") and the item cone modifier come from the tag-rule store.
// Main thread only (the frame tick); the store reads take its lock.
#pragma once
#include <cstdint>
#include <utility>

#include "mundo/weapon.hpp"

namespace aim {

inline constexpr std::uint32_t kSeed = 0x9E3779B9;

struct RecoilState {
    std::uint64_t weapon = 0;           // which weapon the state belongs to (the frame's)
    float spread = 0;                   // degrees
    float spread_start = 0, spread_target = 0;
    float spread_elapsed = 0, spread_duration = 0;
    float v_kick = 0;                   // degrees upward
    float v_peak = 0;
    float v_elapsed = 0, v_duration = 0;
    float h_pending = 0;                // degrees not yet applied to the view, signed
    float h_speed = 0;                  // degrees per second
    float return_rate = 1.0f;
    float reference_yaw = 0;            // radians, at the burst's first sideways kick
    float return_elapsed = 0;
    std::uint32_t shot_count = 0;       // shots of the current burst
    std::uint32_t rng = kSeed;          // xorshift32
    std::uint32_t zoom_level = 0;       // 0: not zoomed (the frame's)
    float fov_current = 70, fov_start = 70, fov_target = 70, fov_ease = 1.0f;   // the frame's
    std::uint32_t loadout_index = 0;    // the frame's
    std::uint8_t return_phase = 0;      // 0 idle, 1 burst (reference recorded), 2 returning

    // A weapon switch: spread, kick and burst restart, zoom off, the generator reseeded;
    // the field-of-view values stay.
    void switch_weapon();
};

struct Stance {
    bool crouching = false;
    bool moving = false;                // squared velocity above 0.05
    bool grounded = true;
    bool hurt = false;                  // hit in the last 0.3 s
};

// One shot fired with the view at `yaw`: grows spread and kicks for later shots. Returns the
// (yaw, pitch) offsets of this bullet in radians, drawn in a cone of a quarter of the spread
// before this shot.
std::pair<float, float> recoil_shot(RecoilState& state, const weapon::WeaponDef& weapon, float yaw);
// Once per frame: eases the spread toward the stance's, recovers the vertical kick, applies
// the pending sideways kick and the return after a burst. Returns the yaw change in radians.
float update_spread(RecoilState& state, const weapon::WeaponDef& weapon, const Stance& stance, bool trigger_held,
                    float yaw, float dt);

}  // namespace aim
