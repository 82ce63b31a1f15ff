// What the modes' HUD and marker files share; not part of the module's face.
#pragma once
#include "grafico/pintor.hpp"

namespace modes::interno {

// A colour from 0-255 channels.
inline constexpr pintor::Rgba rgb(float r, float g, float b, float a = 1) { return {r / 255, g / 255, b / 255, a}; }
inline constexpr pintor::Rgba kFriendly = rgb(58, 176, 255), kEnemy = rgb(255, 74, 58),
                              kNeutral = rgb(223, 230, 240);

}  // namespace modes::interno
