// The escape mode on the client: the server's escape messages applied to the session's
// `DinoState`, the banners, the escape points (loaded from the mission-objects document) and
// the rule that reports the own human reaching one, the dinosaur models with the
// first-person pose, and the mode's HUD. The server keeps the score and the sides; the
// client applies the forms it is told. Main thread only, except the loaders' threads.
//   dino.cpp          messages, banners, escape points
//   dino_modelos.cpp  the dinosaur models and the first-person pose
//   dino_hud.cpp      the HUD
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

#include "grafico/pintor.hpp"
#include "modelos/anim.hpp"
#include "modelos/chara.hpp"
#include "mundo/world.hpp"
#include "nucleo/lib.hpp"
#include "rede/content.hpp"
#include "sessao/online.hpp"

namespace dino {

using Vec3 = std::array<float, 3>;
using online::AttackKind;
using online::DinoAttack;
using online::DinoKind;
inline constexpr std::uint8_t TREX = online::kTrex;
inline constexpr const auto& KINDS = online::kDinoKinds;
inline constexpr std::string_view kMissionObjs = "/static/game/mission_objs.json";
// Reach of an escape point: horizontal, vertical; seconds before the same player counts again.
inline constexpr float kTouchReach = 3.0f, kTouchHeight = 2.5f, kTouchCooldown = 10.0f;

// One message while the session plays the escape mode, at the session's time or at `now`.
void handle_message(online::DinoState& state, online::OnlineSession& session, const lib::Json& message);
void handle_message(online::DinoState& state, online::OnlineSession& session, const lib::Json& message, float now);
// The round-start banner, panel and announcement; `el` is the server's elapsed round time.
void start_round_banner(online::DinoState& state, std::int32_t team, float now, float el);
// "Escape!" for 2 s.
void show_escape_banner(online::DinoState& state, float now);
// The five announcer paths: mission_success, mission_fail, start_mission_1..3.
std::vector<std::string> mission_sound_paths();

// The escape points of `map` (its key matched ignoring ASCII case) in a mission-objects
// document; anything malformed gives fewer or none.
std::vector<Vec3> parse_escape_points(std::string_view document, std::string_view map);
// The next escape point of one map's mission objects from `index` on (advanced past it).
std::optional<Vec3> next_escape_point(const lib::Json& objects, std::size_t& index);
// The loader's body: the document fetched and parsed, the list sent (empty on any failure).
void load_escape_points(lib::Canal<std::vector<Vec3>>::Sender tx, std::filesystem::path cache_dir, std::string map);
// Starts the loader; its receiving end replaces `points_rx`.
void spawn_escape_points_loader(online::DinoState& state, const std::filesystem::path& cache_dir, std::string map);
// The message reporting that player `id` at `pos` reached an escape point, at most once per
// 10 s a player and only once the round has begun.
std::optional<lib::Json> touch_escape_point(online::DinoState& state, float now, const std::string& id, Vec3 pos);

// ---- Dinosaur models and the first-person pose (dino_modelos.cpp) ----

// The first-person dinosaur's pose, kept from frame to frame: the skinning palette, the posed
// bones, the clip playing (its requested file name) and its time.
struct DinoViewPose {
    std::vector<glm::mat4> palette, posed;
    std::optional<std::string> current;
    std::optional<anim::BoundClip> bound;
    float time = 0;
};
// One kind loaded: its model and its third- and first-person clips.
struct LoadedDino {
    chara::SkinnedModel model;
    std::vector<anim::SharedClip> third, first;
};
// The model's z-up axes turned into the game's y-up ones.
glm::mat4 root_transform();
// The body of one loading thread: the kind's model (textures at most min(limit, 512)) and
// its clips; a failed model is logged "dino {name}: {error}".
std::expected<LoadedDino, std::string> load_dinosaur(content::ContentClient& client, const DinoKind& kind,
                                                     std::uint32_t texture_limit);
// The four kinds loaded in parallel and appended to `world` in kind order: all four or none.
void load_dinosaur_models(world::World& world, content::ContentClient& client, std::uint32_t texture_limit);
// One frame of the first-person dinosaur of kind `kind`: the clip by state (the attack's
// while swinging, else moving or idle), looped, posed with the camera at the model's
// "Pivot_Camera" bone (plus the kind's view offset).
void pose_dinosaur(DinoViewPose& pose, const DinoKind& kind, const world::DinoModel& model,
                   const chara::SkinnedModel& skinned, bool moving, bool swinging, std::uint8_t which, float dt);

// The round-start panel, banners, result and the kind choice of a dinosaur between lives.
void draw_hud(const online::DinoState& state, pintor::UiPainter& painter, float now, std::int32_t team, bool dead,
              bool is_trex);

}  // namespace dino
