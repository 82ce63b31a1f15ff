// What the scene's files share; not part of the module's face.
#pragma once
#include "formatos/tvx.hpp"

namespace scene::interno {

inline constexpr tvx::Mat4 kIdentidade{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace scene::interno
