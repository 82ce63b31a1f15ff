// Constants the application's files share; not part of the module's face.
#pragma once
#include <cstddef>
#include <cstdint>

namespace app::interno {

inline constexpr std::size_t kSmallFileLimit = 1u << 20;   // a settings or hand-off file read whole
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr std::int64_t kGrenadeItem = 407001;

// Feedback of a hit, a shot and a wound.
inline constexpr float kHitMarker = 0.12f, kHitPulse = 26;
inline constexpr float kMuzzleFlash = 0.06f;
inline constexpr float kDamageFlash = 0.3f;
inline constexpr float kShakeReach = 30;
inline constexpr const char* kZoomOut = "sound/weapon/common/zoom/wm_zoom_out.wav";
inline constexpr const char* kWallHit[2] = {"sound/weapon/common/hit/wm_hit_concrete_1.wav",
                                            "sound/weapon/common/hit/wm_hit_concrete_2.wav"};

// The hosted bots' eyes: their height and how often a bot looks again.
inline constexpr float kBotEye = 1.5f, kSightRecheck = 0.15f;

}  // namespace app::interno
