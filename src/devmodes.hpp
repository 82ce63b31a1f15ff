// Developer automation of the native game: the staged scene of a photo run (pose list, bot
// staging, poses, weapon slot, shots) and the named start screens. Every step acts on the
// App only through its own members, as a player or the match code would. Main thread only;
// the environment is read at the moment each step runs.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {
class App;
}

namespace devmodes {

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

// Counter 5: turns the camera onto the first bot from KV_DIST metres (else 2.5 + 0.6 n for
// n >= 2 pose entries, else 4), then stands one bot per pose entry in a row across it with
// its weapon and pose, logs one "pose ..." line each, and drops the other bots 500 m down.
// Nothing without bots; no camera move without a player; no staging without a world.
void stage_photo_bots(app::App& app);
// Counter 150: with KV_POSE the bots marked to die ('X') start their death; without it
// the first bot does.
void apply_photo_poses(app::App& app);
// The slot step: a slot inside the loadout is switched to; a thrown weapon is thrown
// shortly after (the pending-throw timer at 0.1 s). A slot beyond the loadout is ignored.
void select_photo_slot(app::App& app, std::uint64_t slot);
// Counter 238: the muzzle flash of the frame to come (with a player only).
void fire_photo_impacts(app::App& app);
// KV_TELA: opens a named start screen with demo data.
void open_start_screen(app::App& app, std::string_view name);

}  // namespace devmodes
