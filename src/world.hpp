// A loaded match: the map's scene and what the match adds to it. Built by the match loader
// thread and handed to the main thread whole.
#pragma once
#include <vector>

#include "scene.hpp"

namespace world {

struct World {
    scene::Scene scene;
    std::vector<bool> female;   // per character model
};

}  // namespace world
