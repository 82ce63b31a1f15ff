// The root matrices under which the game poses its z-up skinned models, for tests that pose
// the pack's characters, arms and weapons the way the game will.
#pragma once
#include <cmath>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

namespace teste {

// A body standing at `p`, turned `heading` radians about +y (facing -z at 0): model +z
// becomes world +y.
inline glm::mat4 raiz_corpo(glm::vec3 p = glm::vec3(0), float heading = 0) {
    return glm::translate(glm::mat4(1), p) * glm::rotate(glm::mat4(1), heading, glm::vec3(0, 1, 0)) *
           glm::rotate(glm::mat4(1), -std::numbers::pi_v<float> / 2, glm::vec3(1, 0, 0));
}

// The first-person arms' root: -90 degrees about x, with the single-precision cosine.
inline glm::mat4 raiz_bracos() {
    constexpr float c = -4.371139e-8f;
    return glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, c, -1, 0), glm::vec4(0, 1, c, 0), glm::vec4(0, 0, 0, 1));
}

// The facing of a body turned `heading` about +y.
inline glm::vec3 frente(float heading) { return {-std::sin(heading), 0, -std::cos(heading)}; }

}  // namespace teste
