// Offline bots and the third-person animation of every character seen from outside.
// A `Bot` wanders the map on its own xorshift generator, walks at its target, jumps, and is
// animated like a remote player; a `BodyAnimator` holds the leg and torso players of one
// body and chooses their clips by name ending (death by the hit's direction, torso with a
// chain of fallback names, legs by stance, gait, direction and jump state), then poses the
// body with its aim pitch spread over the spine. Also the developer pose list (KV_POSE) of
// the staged bots of a photo run, which the training match start reads for its weapons.
// Main thread only. Clip lookups scan and lower-case names, so they run only when the
// wanted clip differs from the one playing; posing allocates only while its lists grow.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "modelos/anim.hpp"
#include "modelos/chara.hpp"
#include "mundo/physics.hpp"
#include "mundo/scene.hpp"
#include "mundo/world.hpp"
#include "sessao/online.hpp"

namespace bots {

// The clip lookup by name ending lives with the clips, below the world loader that uses it
// too; the bots and the tool modes know it by this name.
using anim::find_clip_by_suffix;

// ---- Third-person body animation ------------------------------------------------------------

// The animation state of one body (a bot or a remote player).
using anim::BodyAnimator;

// "Front", "Back", "Left" or "Right": where a hit from `source` came from, for a body at
// `pos` facing `heading` (forward (-sin, -cos) in x/z). No source is "Front"; within 45
// degrees of forward or back those words, otherwise "Left" for a source on the body's right
// side and "Right" on its left (the side it falls away to).
std::string_view death_direction(glm::vec3 pos, float heading, const std::optional<glm::vec3>& source);
// Starts the death: a "stand_death" + direction + letter + one optional digit clip of
// `anims.death` (candidate random mod count), else "Stand_DeathFrontA1.q8a", else the first
// death clip. Both players stop and the whole-body flag is set even without any clip; the
// clip plays once on `lower` under "morte", holding its last frame.
void death_clip(BodyAnimator& animator, const world::ThirdPersonAnims& anims, const anim::Skeleton& skeleton,
                glm::vec3 pos, float heading, const std::optional<glm::vec3>& source, char letter,
                std::uint32_t random);
// The names tried, in order, when the torso clip `name` is missing: same-folder
// alternatives by base name, then the weapon folder's common reload, then the rifle's idle.
std::vector<std::string> torso_fallbacks(std::string_view name);
// Plays the torso clip `name` (or its first fallback found) on `upper` under `name`: once
// when `restart` (a shot, a reload), looping otherwise; fade 0.1 s. Nothing happens when
// that name plays already and `restart` is false, or when no clip is found.
void attack_clip(BodyAnimator& animator, const world::ThirdPersonAnims& anims, std::string_view name, bool restart,
                 const anim::Skeleton& skeleton);
// The leg clip of a moving body: "Low_" + "Stand"/"Sit" + "_" + "Move"/"Walk" + direction
// ("Front" for forward < -0.3, "Back" above 0.3, then "Right"/"Left" for strafe beyond 0.3;
// "Front" when neither) + ".q8a". A view of a fixed table.
std::string_view move_clip_name(float strafe, float forward, bool running, bool crouched);
// One frame of legs and idle torso: the leg clip by stance, movement and jump state (jump
// start in the air, jump end for 0.22 s after landing while standing still), the weapon
// class's standing or moving idle on the torso once any one-shot has finished, then both
// players advance by dt. With the whole-body flag only the death clip advances.
void locomotion_clip(BodyAnimator& animator, const world::ThirdPersonAnims& anims, const anim::Skeleton& skeleton,
                     float strafe, float forward, bool running, bool crouched, bool on_ground,
                     std::string_view weapon_class, float dt);
// The pitch spread over the spine: one override of pitch / n about the body's right axis
// (cos heading, 0, -sin heading) for each of the n bones "Spine1", "Spine2", "Spine3" the
// skeleton has, appended to `out`. Nothing for pitch 0.
void spine_overrides(const anim::Skeleton& skeleton, float heading, float pitch, std::vector<anim::BoneOverride>& out);
// The root of a body standing at `pos`: turned `heading` about +y, model +z up.
glm::mat4 body_root(glm::vec3 pos, float heading);
// The body's world bone matrices into `out`: legs from `lower`, the rest from `upper` with
// the caller's overrides and the spine pitch; a whole-body death from `lower` alone, without
// overrides or pitch.
void split_body_pose(const BodyAnimator& animator, const anim::Skeleton& skeleton, glm::vec3 pos, float heading,
                     float pitch, std::span<const anim::BoneOverride> overrides, std::vector<glm::mat4>& out);

// ---- Offline bots -------------------------------------------------------------------------

// The match code's test pose of a bot (photo and pose developer modes): it neither thinks
// nor moves while it has one.
struct StagedPose {
    std::optional<std::string> torso_clip;
    float strafe = 0, forward = 0;
    bool running = false, crouched = false, airborne = false;
};

// One offline bot. The match code creates it (`new_bot`), writes its target, hit source,
// health, fire request and flags, and respawns it; `update_bot` does the rest.
struct Bot {
    physics::Mover mover;
    std::optional<glm::vec3> target;        // where to walk
    std::optional<glm::vec3> hit_source;    // where the last hit came from
    glm::mat4 right_hand{1}, left_hand{1};  // weapon attach points of the current pose
    std::vector<glm::mat4> skinning;        // of the last pose, one per bone
    std::vector<glm::mat4> world_matrices;
    std::vector<online::Hitbox> hit_spheres;
    std::string weapon_name;                // an item id as text
    std::string weapon_class;               // third-person class folder, e.g. "assultrifle"
    BodyAnimator animator;
    std::optional<StagedPose> staged_pose;
    std::uint64_t model_index = 0;          // into `World::character_models`
    char death_letter = 'A';
    float heading = 0;                      // radians; forward is (-sin, 0, -cos)
    float wander_timer = 0;                 // seconds left of the wander leg
    std::uint32_t random_state = 1;         // xorshift; never 0
    std::uint32_t frame_counter = 0;        // its parity spreads far bots over two frames
    float anim_time = 0;                    // gathered since the last animation update
    float health = 100;                     // 0 or below: dead
    float time_dead = 0;
    float action_countdown = 1;             // paces the match code's actions
    float target_timer = 0;                 // while above 0 the target is ignored
    bool frozen = false, holding = false, fire_request = false;
    // The match code's own.
    std::uint8_t state = 0;                 // 1: in play
    std::int32_t team = 1;                  // 1: the training player's enemy
    float muzzle_flash_t = 0;               // countdown set at each shot
    float next_shot = 0;                    // seconds until it may fire again
    float protect_t = 0;                    // spawn protection left, s: it neither fires nor is hit, and blinks
    bool in_sight = false;                  // the last sight check's answer
    bool sees_player = false;               // fights the player: in sight, and near or one of the few far ones

    // Stores the weapon and stops the torso, so that the next update starts its idle.
    void set_weapon(std::string name, std::string animation_class);
};

// The weapons of the training bots, bot i carrying number i mod 8.
inline constexpr std::array<std::string_view, 8> kTrainingWeapons{"103004", "104006", "103003", "105003",
                                                                  "106001", "104008", "103015", "110001"};
inline constexpr float kBotSpeed = 6.695f;  // m/s
inline constexpr float kFarDistance = 30;   // beyond it bots animate every other frame

// One xorshift step of the state; the new state.
std::uint32_t next_random(std::uint32_t& state);
// Bot number i at a spawn point, in play: 0.3 m above it, facing its yaw, the character model of its
// team (0 when the world has none), random state and frame counter 7919 x (i + 1), the
// training weapon with its class from `world.weapon_classes` ("assultrifle" without one).
Bot new_bot(std::uint64_t number, const scene::SpawnPoint& spawn, const world::World& world);
// Back in play at a spawn point: placed as `new_bot` places it, full health, a fresh mover
// and animator, no hit source, letter 'A'.
void respawn(Bot& bot, const scene::SpawnPoint& spawn);
// The bot's character model, or nullptr when the world has no such model.
const chara::CharacterModel* character_of(const Bot& bot, const world::World& world);

// One frame of one bot: dead, it plays its death and counts time dead; with a staged pose
// it holds that pose; otherwise it wanders or walks to its target, jumps, detects being
// stuck, fires when asked, and is animated and posed when `visible` (beyond kFarDistance
// on every other frame, with the time gathered). Without a model it moves but is neither
// animated nor posed.
void update_bot(Bot& bot, const physics::CollisionGrid& grid, const world::ThirdPersonAnims& anims,
                const chara::CharacterModel* model, float dt, bool visible, float camera_distance);
// The bot's pose: world matrices, skinning matrices, hit capsules and the weapon attach
// points ("WeaponPointDummyRight"; the left one, else the right one, for the left hand).
void bot_pose(Bot& bot, const chara::CharacterModel& model);
// The weapon attach points of a posed body: "WeaponPointDummyRight", and the left one, else
// the right one, for the left hand; a point the model lacks leaves its matrix as it was.
void hand_points(const chara::CharacterModel& model, std::span<const glm::mat4> bones, glm::mat4& right_hand,
                 glm::mat4& left_hand);

// ---- Where bodies stand in a training match -------------------------------------------------

inline constexpr float kBodyGap = 0.95f;          // centre to centre: two of the mover's spheres
inline constexpr float kSpawnClearance = 1.4f;    // a body enters at least this far from any other
inline constexpr float kSpawnAway = 15;           // a bot enters at least this far from the player when it can

// The spots around a spawn point where a body may enter besides the point itself: rings of
// eight at 1.5 and 3 m that stand on the walking grid within 0.5 m of the point's height,
// with nothing of the grid between them and the point nor within a body's reach; each keeps
// the point's yaw and team.
std::vector<scene::SpawnPoint> ring_spots(const scene::SpawnPoint& point, const physics::CollisionGrid& walk);
// A spot for a bot: one of `spots` at least kSpawnClearance from every body and at least
// kSpawnAway from the player (when there is one), drawn by `draw`; none when no spot is both.
std::optional<scene::SpawnPoint> spot_away(std::span<const scene::SpawnPoint> spots, std::span<const glm::vec3> bodies,
                                           std::optional<glm::vec3> player, std::uint32_t draw);
// A spot for a bot where no spot is clear and away: the clear one farthest from the player,
// else the one farthest from the nearest body. `spots` must not be empty.
scene::SpawnPoint spot_crowded(std::span<const scene::SpawnPoint> spots, std::span<const glm::vec3> bodies,
                               std::optional<glm::vec3> player);
// The spot where the player enters: the clear spot farthest from the nearest enemy (among
// equals the first from `draw` on), else the one farthest from the nearest enemy. Not empty.
scene::SpawnPoint spot_for_player(std::span<const scene::SpawnPoint> spots, std::span<const glm::vec3> enemies,
                                  std::uint32_t draw);
// Standing bodies do not pass through each other: every pair nearer than kBodyGap on the
// ground plane, whose feet lie within a body's height, is pushed apart along the line between
// them, half each; a body that the walking grid stops in that direction stays and the other
// takes the whole push. Pairs are settled in order, once per call (one frame).
void keep_apart(std::span<physics::Mover* const> bodies, const physics::CollisionGrid& walk);

// ---- Remote players' bodies -----------------------------------------------------------------

using WeaponClasses = std::map<std::string, world::WeaponClassInfo, std::less<>>;

// One remote player's frame: interpolated (not while dead: it lies where it fell), its
// weapon's idle, a replayed shot's fire clip or a timed action, legs by its state, footstep
// and jump sounds, then the pose with its skinning, hit capsules and hand attach points.
// Nothing before its first sample; without any model only the interpolation runs.
void pose_remote_player(online::RemotePlayer& player, float now, const world::ThirdPersonAnims& anims,
                        std::span<const chara::CharacterModel> models, float dt, const WeaponClasses& classes,
                        const std::optional<glm::vec3>& killer, const online::RayCast& ray);
// Every remote player of the session posed with the world's models and animation sets;
// `ray` is the walk-on step's ray cast into the world.
void pose_remote_players(online::OnlineSession& session, const world::World& world, float dt,
                         const online::RayCast& ray);

// ---- The developer pose list ----------------------------------------------------------------

// One entry of the pose list: which weapon a staged bot holds and what it does.
struct PoseEntry {
    std::string weapon_id;   // an item id as text (or a class name the table lacks, as written)
    std::string animation;   // "idle", "walk_front", "fire", "death", ...
    bool operator==(const PoseEntry&) const = default;
};

// The pose list's class names and the item ids they stand for, in lookup order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kPoseClasses{{
    {"rifle", "103004"},  {"ak", "103015"},   {"smg", "104006"},     {"sniper", "105003"},
    {"shotgun", "106001"}, {"mg", "110001"},  {"pistol", "202003"},  {"deagle", "202001"},
    {"knife", "301001"},  {"fist", "323001"}, {"grenade", "407001"}, {"c4", "5009001"},
    {"dual", "214002"},   {"dualsmg", "118001"}, {"dualknife", "315001"},
}};

// "class[:animation]" pieces separated by ","; empty pieces dropped, nothing trimmed; no ":"
// gives "idle"; a class of the table becomes its item id, any other stays as written.
std::vector<PoseEntry> pose_list_from(std::string_view text);
// The pose list of KV_POSE; empty when it is unset or not valid text.
std::vector<PoseEntry> parse_pose_list();

}  // namespace bots
