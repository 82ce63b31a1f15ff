// Vector helpers the effects' files share; not part of the module's face.
#pragma once
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace fx::interno {

inline constexpr float kPi = 3.14159265358979f;

// A unit vector along v; zero for a zero or non-finite v.
inline glm::vec3 normalised(glm::vec3 v) {
    const float l = glm::length(v);
    if (!(l > 0) || !std::isfinite(l)) return glm::vec3(0);
    return v / l;
}

}  // namespace fx::interno
