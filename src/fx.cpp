#include "fx.hpp"

namespace fx {

Effects Effects::create(std::filesystem::path cache_dir) {
    Effects e;
    e.cache_dir = std::move(cache_dir);
    return e;
}

ParticleLists Effects::update(float /*dt*/, glm::vec3 /*eye*/) { return {}; }

void Effects::clear_match() {
    laser_hit = false;
    laser_point = glm::vec3(0);
    muzzle.reset();
    flash_times.clear();
    sounds.clear();
    shake = {};
    impact_distance.reset();
    last_own_health = 100;
}

}  // namespace fx
