// The developer check of breakable glass (KV_VIDRO): the first pane that can be seen from
// one of four sides, then either the player placed before it or eight shots into it, with
// what it took written to standard error.
#include <array>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"

namespace app {
namespace {

// Searches the map's breakables for one that a short horizontal ray can reach, then uses that
// ray's side or the pane's centre for the chosen test. The search yields an index and a direction.
// Placing the player turns them into feet position, yaw and pitch, while shooting aims from
// wherever the player already stands.
constexpr float kBack = 2.5f;       // the probe starts this far before the centre
constexpr float kProbe = 5;         // the stage probe's length
constexpr float kBelow = 1.4f;      // the feet below the probe's start
constexpr int kShots = 8;
// Directions of travel, not positions: (1, 0, 0) starts at centre.x - 2.5 and looks towards +x.
// Their unit length lets hit distances be compared with kBack directly.
constexpr std::array<glm::vec3, 4> kSides{glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(-1, 0, 0),
                                         glm::vec3(0, 0, -1)};

std::string vec3_text(glm::vec3 v) {
    return fmt::format("Vec3({}, {}, {})", lib::float_debug(v.x), lib::float_debug(v.y), lib::float_debug(v.z));
}

}  // namespace

void App::glass_diagnostic(bool shoot) {
    if (!match || !match->world) return;
    Match& m = *match;
    const scene::Scene& s = m.world->scene;
    const bool stage_probe = lib::env::get("KV_VIDRO") == "3";

    std::optional<std::pair<std::size_t, glm::vec3>> found;
    // The inner break leaves only the sides loop, so the !found test is what stops at the first
    // match.
    for (std::size_t i = 0; i < s.breakables.size() && !found; ++i) {
        const scene::Breakable& b = s.breakables[i];
        if (!stage_probe && !b.glass) continue;
        for (const glm::vec3& d : kSides) {
            const glm::vec3 start = b.centre - kBack * d;
            bool hit = false;
            if (stage_probe) {
                // Here any breakable counts, glass or not, but it must be the ray's first hit; a
                // length of 5 reaches 2.5 past the centre.
                const auto h = s.shot_grid.raycast(start, d, kProbe);
                hit = h && s.breakable_at(h->triangle) == i;
            } else {
                const scene::SceneRayHit r = s.raycast(start, d);
                bool crossed = false;
                for (const scene::PassHit& p : r.passed) crossed = crossed || s.breakable_at(p.triangle) == i;
                // A solid hit at 2.0 lies before the centre and rejects this side; one at 3.0 is
                // behind it and does not.
                hit = crossed && (!r.hit || r.hit->distance > kBack);
            }
            if (hit) {
                found = {i, d};
                break;
            }
        }
    }
    if (!found) {
        lib::log("vidro: nenhum no mapa");
        return;
    }

    const auto [index, d] = *found;
    const glm::vec3 centre = s.breakables[index].centre;
    if (!shoot) {
        if (!m.player) return;
        physics::LocalPlayer& p = *m.player;
        const glm::vec3 start = centre - kBack * d;
        p.mover.pos = start - glm::vec3(0, kBelow, 0);
        const glm::vec3 to = centre - p.mover.pos;
        // Inverts view_forward, whose horizontal part is (-sin yaw, -cos yaw): facing +x gives a
        // yaw of -pi/2.
        p.yaw = std::atan2(-to.x, -to.z);
        const glm::vec3 eye = p.mover.pos + glm::vec3(0, p.eye_height, 0);
        const float dist = glm::distance(centre, eye);
        // The clamp keeps rounding from pushing the ratio outside asin's domain.
        p.pitch = dist > 0 ? std::asin(std::clamp((centre.y - eye.y) / dist, -1.0f, 1.0f)) : 0.0f;
        std::fprintf(stderr, "%s\n", fmt::format("vidro: {} em {}", s.breakables[index].id, vec3_text(start)).c_str());
        return;
    }

    // The match, world and player are tested again before each shot; without a player none is
    // fired.
    for (int k = 0; k < kShots && match && match->world && match->player; ++k) {
        const glm::vec3 eye = match->player->mover.pos + glm::vec3(0, match->player->eye_height, 0);
        const glm::vec3 to = centre - eye;
        const float l = glm::length(to);
        // Written negated so that a NaN length stops the loop as well as zero, before the
        // division.
        if (!(l > 0)) break;
        fire_shot(eye, to / l);
        spawn_bullet_impact(eye, to / l);
    }
    const scene::Breakable& b = match->world->scene.breakables[index];
    std::fprintf(stderr, "%s\n",
                 fmt::format("vidro {}: dano {} de {}, estado {}", b.id, lib::float_text(b.health - b.damage),
                             lib::float_text(b.health), b.stage)
                     .c_str());
}

}  // namespace app
