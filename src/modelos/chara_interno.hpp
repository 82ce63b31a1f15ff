// What the character files share; not part of the module's face.
#pragma once
#include "formatos/tvx.hpp"

namespace chara::interno {

inline constexpr tvx::Mat4 kIdentidade{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace chara::interno
