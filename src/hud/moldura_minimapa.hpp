// The minimap's frame in the top left corner of a match, for the HUD that draws it and the
// texts that must keep out of it.
#pragma once
#include <array>

namespace hud {

// (x, y, w, h) in the 1024 x 768 reference: a window `height` pixels high scales it by
// height / 768, from its left edge.
inline constexpr std::array<float, 4> kMinimapFrame{5, 5, 164, 181};

}  // namespace hud
