// The bomb mode's state as the application holds its own copy (a training self-test).
#pragma once
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

namespace bomb {

struct BombState {
    std::vector<glm::vec3> sites;             // the first is "A"
    std::optional<glm::vec3> planted;
    bool round_ended = false;
};

}  // namespace bomb
