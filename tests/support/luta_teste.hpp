// A training fight on the arena without a window, for the fight's tests and its benchmark:
// the world enters the match as its arrival makes it (loadout, view, player and bots), and a
// scripted player turns to the nearest bot in sight and holds fire. Header-only.
#pragma once
#include <chrono>
#include <cmath>
#include <optional>

#include <glm/geometric.hpp>

#include "app/app.hpp"

namespace teste {

// A training match of `bots` bots on `world`, entered as the arrival enters it.
inline void luta_no_mundo(app::App& a, const world::World& world, std::uint64_t bots) {
    a.mode = app::AppMode::Treino;
    a.bot_count = bots;
    a.match.emplace();
    a.match->world = world;
    a.enter_world();
}

// The scripted player's input of one frame: turn to the chest of the nearest living bot with
// a clear line from the eye and fire; without one, stand and look on.
inline input::InputSnapshot mira_no_bot(app::App& a) {
    input::InputSnapshot snap;
    app::Match& m = *a.match;
    if (!m.player || !(m.health > 0)) return snap;
    const glm::vec3 eye = app::eye_point(*m.player);
    std::optional<glm::vec3> best;
    for (const bots::Bot& b : m.bots) {
        if (!(b.health > 0)) continue;
        const glm::vec3 chest = b.mover.pos + glm::vec3(0, 1.2f, 0);
        const float d = glm::distance(chest, eye);
        if (d < 0.5f || m.world->scene.shot_grid.raycast(eye, (chest - eye) / d, d)) continue;
        if (!best || d < glm::distance(*best, eye)) best = chest;
    }
    if (!best) return snap;
    const glm::vec3 to = *best - eye;
    m.player->yaw = std::atan2(-to.x, -to.z);
    m.player->pitch = std::atan2(to.y, std::hypot(to.x, to.z));
    snap.fire = true;
    return snap;
}

// One simulated frame of the fight: the scripted input, the gameplay stages, the clock.
inline void passo_da_luta(app::App& a, lib::RelogioFalso& relogio, float dt) {
    a.frame_state.snap = mira_no_bot(a);
    a.gameplay_stages(dt);
    relogio.avancar(std::chrono::nanoseconds(static_cast<std::int64_t>(dt * 1e9)));
}

}  // namespace teste
