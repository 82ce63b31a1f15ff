#include "fx.hpp"

namespace fx {

Effects Effects::create(std::filesystem::path cache_dir) {
    Effects e;
    e.cache_dir = std::move(cache_dir);
    return e;
}

ParticleLists Effects::update(float /*dt*/, glm::vec3 /*eye*/) { return {}; }

}  // namespace fx
