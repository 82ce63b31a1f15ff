// A flat 40 m floor for the fuzz targets whose rules cast rays at the ground.
#pragma once
#include "mundo/physics.hpp"

namespace fuzz {

inline const physics::CollisionGrid& chao_plano() {
    static const physics::CollisionGrid g = [] {
        physics::CollisionGrid c(4.0f, 400);
        c.add_triangle({-20, 0, -20}, {-20, 0, 20}, {20, 0, 20});
        c.add_triangle({-20, 0, -20}, {20, 0, 20}, {20, 0, -20});
        return c;
    }();
    return g;
}

}  // namespace fuzz
