// A training match without loading anything: a fresh match with the empty world and the player
// at its default spawn, for tests of the frame and the input that only need the match to be live.
#pragma once
#include "app/app.hpp"

namespace teste {

inline void treino_vazio(app::App& a) {
    a.mode = app::AppMode::Treino;
    a.match.emplace();
    a.match->world = world::World{};
    physics::LocalPlayer p;
    const auto& s = a.match->world->scene.default_spawn;
    p.mover = physics::Mover(glm::vec3(s[0], s[1], s[2]));
    p.yaw = s[3];
    a.match->player = std::move(p);
    a.match->health = 100;
}

}  // namespace teste
