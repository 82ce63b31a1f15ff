// Domination, kill confirmed and gun game on the client, and the handlers every mode installs
// in a session. The server decides captures, confirmations and levels; the client reports the
// dog tags its players step on, shows the zone the own player stands in, gives bots a point
// to head for, places domination respawns near own zones, and draws markers and the HUD.
// Main thread only.
//   modes.cpp         the hook table
//   modes_regras.cpp  the per-frame update, bot goal points, zone spawns
//   modes_marcas.cpp  the world markers and their geometry
//   modes_hud.cpp     the HUD
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "grafico/pintor.hpp"
#include "modos/marcador.hpp"
#include "mundo/physics.hpp"
#include "sessao/online.hpp"

namespace modes {

using Vec3 = std::array<float, 3>;

// Fills the session's hook table with the handlers of the modes built so far.
void install_hooks(online::OnlineSession& session);

// ---- Per-frame rules ----

// One player as the update sees it: the own player first, then the others shown.
struct PlayerEntry {
    std::string id;
    Vec3 pos{};
    bool dead = false;
};
inline constexpr float kTagReach2 = 2.56f;     // 1.6 m, horizontal
inline constexpr float kTagRise = 2.0f;
inline constexpr float kTagRetry = 1.5f;       // s between two reports of one tag

// The rules text shown, the dog tags stepped on reported ("ktake", at most once per 1.5 s a
// tag), the own zone's status. The messages to send, in order.
std::vector<lib::Json> update(online::ModesState& state, float now, std::int32_t own_team,
                              const std::vector<PlayerEntry>& players);
// Where a bot heads: the nearest zone its team must take (or its own zone when all are held),
// at a point fixed by its id; without zones the nearest dog tag within 30 m.
std::optional<Vec3> bot_goal_point(const online::ModesState& state, std::int32_t team, Vec3 point,
                                   const std::string& name);

// The spawn draws: xorshift steps, u = (x mod 10000) / 10000.
struct SpawnRandom {
    std::uint32_t x = 1;
    float draw();
};
// A respawn near one of the team's zones, facing it, on the floor, free around and away from
// enemies, for about 70 % of the calls when the team holds a zone: (x, y, z, yaw).
std::optional<std::array<float, 4>> zone_spawn_point(const online::ModesState& state, std::int32_t team,
                                                     float reference_height, const std::vector<Vec3>& enemies,
                                                     const physics::CollisionGrid& grid, SpawnRandom& random);
// Sets every tag not yet grounded on the floor below it (one ray from 1.2 m above, 4 m long);
// a tag with nothing below in reach stays where it was dropped. Each tag is tried once; a spot
// probed before is not probed again, and at most `online::kProbesPerFrame` rays go a call.
void ground_tags(online::ModesState& state, const physics::CollisionGrid& grid);

// ---- World markers ----

// The marker form and its geometry operations (modos/marcador.hpp), under this module's name.
using marcador::MarkerMesh;
using marcador::push_arc;
using marcador::push_ring;
using marcador::push_triangle;
using marcador::Rgba;
// The zones (floor disc, wall, rim, capture arc) and the dog tags (a spinning card above a
// ring): no item when there is nothing to show, else one.
std::vector<MarkerMesh> build_world_markers(const online::ModesState& state, float now, std::int32_t own_team);

// ---- HUD ----

// The display name of a level's weapon; "" when it is unknown.
std::string level_weapon_name(const online::ModesState& state, std::uint64_t level);
// A text centred on x, top at y, at the painter's scale times `size`, with a black outline.
void draw_outlined_text(pintor::UiPainter& painter, const std::string& text, float x, float y, float size,
                        const pintor::Rgba& colour);
// The gun-game level panel, the zone row and objectives, the zone labels in the world, the own
// zone's status and the status texts.
void draw_hud(const online::ModesState& state, pintor::UiPainter& painter, float now, const glm::mat4& view_proj,
              std::int32_t own_team, Vec3 own_pos);

}  // namespace modes
