// What the bomb mode's files share; not part of the module's face.
#pragma once
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "modos/bomb.hpp"

namespace bomb::interno {

inline constexpr float kSiteReach = 3.0f;   // a bomb this near a site lies at it

inline float distance(Vec3 a, Vec3 b) {
    return glm::distance(glm::vec3(a[0], a[1], a[2]), glm::vec3(b[0], b[1], b[2]));
}

}  // namespace bomb::interno
