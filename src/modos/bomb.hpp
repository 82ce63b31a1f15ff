// The bomb mode's rules on the client: the server's bomb messages applied to the session's
// `BombState`, the own player's plant and defuse holds reported as "arm" / "disarm", the beeps
// of a planted bomb, the loaders of the bomb sites and of the C4 model, and the mode's HUD.
// The server decides every plant, defuse and round end; the client only reports holds and
// shows what it was told. Main thread only, except the loaders' own threads.
//   bomb.cpp      messages, holds, beeps, sites and their markers, loaders
//   bomb_hud.cpp  the HUD
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "grafico/pintor.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online_modos.hpp"

namespace bomb {

using Vec3 = std::array<float, 3>;

inline constexpr float kFuse = 42.5f;            // seconds from plant to explosion, unless the server says
inline constexpr float kPlantSeconds = 5.5f;     // what the progress bar assumes; the server decides
inline constexpr float kDefuseSeconds = 7.0f;
inline constexpr std::size_t kBeeps = 49;

// One server message (any type; only the bomb's change anything).
void handle_message(online::BombState& state, const lib::Json& message, float now, std::int32_t own_team,
                    const std::string& own_id);
// "A bomba foi desarmada" for 3 s.
void show_defused_banner(online::BombState& state, float now);
// The C4 sound "wm_c4_{name}" and the announcer's "mv_ann_{name}".
std::string c4_sound(std::string_view name);
std::string announcer_sound(std::string_view name);

// The own player's turn of this frame: loader results, the result announcement, beeps and the
// defuse sound, then the held button as plant or defuse. The messages to send, in order.
std::vector<lib::Json> update_player(online::BombState& state, float now, float dt, const std::string& own_id,
                                     std::int32_t own_team, bool dead, std::int64_t own_health, Vec3 own_pos,
                                     bool on_ground, bool holding);
// Ends the own action ("on": false when one was running); leaves no action and no progress.
void stop_action(const std::string& own_id, online::BombState& state, std::vector<lib::Json>& messages);
// A plant or defuse held since `since` (session seconds): `held` becomes the time it has
// lasted at `now`; true when that passed another whole second, when the server hears "on"
// again. The clock paces it, not the frame steps, which are capped: at a few frames a second
// their sum falls behind, and the server lets go of a hold it stops hearing.
bool hold_repeat_due(float& held, float since, float now);
// The 49 beep times after planting, for a 42.5 s fuse.
const std::array<float, kBeeps>& beep_schedule();
// The first site whose plant zone holds `pos`: |dy| < 1, horizontal distance < 2, 3D < 3.
std::optional<std::size_t> plant_site(const std::vector<Vec3>& sites, Vec3 pos);

// ---- Sites, C4 model, bomb maps ----

// "bombA" then "bombB" of the map's entry (its key matched without regard to ASCII case);
// anything unreadable gives no site.
std::vector<Vec3> parse_bomb_sites(std::string_view bytes, std::string_view map);
// Whether a room of the bomb mode may be played on the map.
bool map_allows_bomb(std::string_view map);
// The 15 sounds of the mode, C4 first, then the announcer.
std::vector<std::string> sound_paths();
// Starts the C4-model and stage-configuration loaders, each on a thread of its own whose one
// result the state's receivers take (earlier receivers are dropped).
void spawn_loaders(online::BombState& state, const std::filesystem::path& cache_dir, std::string map);

// ---- HUD ----

struct SiteMarker {
    std::string label;        // "A" for the first site, "B" for every later one
    float x = 0, z = 0;
    bool planted = false;     // the bomb lies at this site
};
std::vector<SiteMarker> site_markers(const online::BombState& state);

// Whether a world point can be seen from the own eye.
using LineOfSight = std::function<bool(glm::vec3)>;
// The blinking bomb, the own progress bar, the hint, the round text and the result banner.
void draw_hud(const online::BombState& state, pintor::UiPainter& painter, float now, const glm::mat4& view_proj,
              std::int32_t own_team, bool dead, Vec3 own_pos, const LineOfSight& line_of_sight);

}  // namespace bomb
