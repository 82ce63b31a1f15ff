// The in-match HUD as the application holds it: the 2D canvas with the per-frame flags the
// frame writes into it. Main thread only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>


namespace hud {

class Canvas {
public:
    // Keeps the cache folder for the HUD images (their loader arrives with the HUD).
    static Canvas create(std::filesystem::path cache_dir);

    bool hit_effect = false;                          // copied from the options each frame
    float hit_pulse = 0;                              // 26 on a landed hit, lowered by the HUD
    std::int64_t crosshair = 0;
    bool minimap = false;                             // fixed minimap
    std::vector<std::pair<float, float>> damage_indicators;   // (angle, alpha), at most 5
    std::filesystem::path cache_dir;

private:
    Canvas() = default;
};

}  // namespace hud
