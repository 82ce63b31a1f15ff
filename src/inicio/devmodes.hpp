// Developer automation of the native game: the staged scene of a photo run (bot staging
// from the pose list, poses, weapon slot, shots), the named start screens and auto-play. Every step
// acts on the App only through its own members, as a player or the match code would. Main
// thread only; the environment is read at the moment each step runs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mundo/bots.hpp"

namespace app {
class App;
}

namespace devmodes {

// The pose list (KV_POSE) is read with the bots it stages, below the App, whose training
// match start prepares the listed weapons.
using bots::kPoseClasses;
using bots::parse_pose_list;
using bots::pose_list_from;
using bots::PoseEntry;

// Counter 5: turns the camera onto the first bot from KV_DIST metres (else 2.5 + 0.6 n for
// n >= 2 pose entries, else 4), then stands one bot per pose entry in a row across it with
// its weapon and pose, logs one "pose ..." line each, and drops the other bots 500 m down.
// Nothing without bots; no camera move without a player; no staging without a world.
// Online, without bots of its own, the camera turns onto the first remote player drawn (a
// bot this client runs first, held there) and nothing else moves.
void stage_photo_bots(app::App& app);
// Counter 150: with KV_POSE the bots marked to die ('X') start their death; without it
// the first bot does.
void apply_photo_poses(app::App& app);
// The slot step: a slot inside the loadout is switched to; a thrown weapon is thrown
// shortly after (the pending-throw timer at 0.1 s). A slot beyond the loadout is ignored.
void select_photo_slot(app::App& app, std::uint64_t slot);
// Counter 238: the muzzle flash of the frame to come (with a player only).
void fire_photo_impacts(app::App& app);
// KV_TELA: opens a named start screen with demo data: a template screen's preview command,
// else "salas", "sala", "criar", "opcoes" (the quick options), "codigo" (logged out for the
// run, with a sample code typed), "carga" or "resultado".
void open_start_screen(app::App& app, std::string_view name);

// KV_AUTO, after every drawn frame: takes the game from the title menu into an online match
// as a player would (the buttons' ids, the screens' messages). Stateless: the session's
// state says what to do, the App's frame counter when (a room and the bots every 60 frames,
// the start every 30). KV_EQUIP is equipped before each room request; with KV_AUTO_BOTS the
// room is asked for bots [1, 2] and starts only once it has them. The room is of the mode
// KV_MODE names: through the create-room form's mode stepper when the form offers it, else
// asked for with that mode's defaults; KV_AUTO_TIME "1" puts the player on BLUE
// (anything else RED) while it is alone in the room.
void auto_play_step(app::App& app);

// ---- Self-test scenarios (KV_TESTE, devmodes_teste.cpp) ----
// "zoom", "scope" and "kill", or "hud:" and a comma-separated list of options, each acting at
// fixed match frames: the step n counts the frames of every match of the process.

// KV_TESTE as read once in this process; empty switches the runner off.
const std::string& self_test_name();
void init_self_test_name();
// What the scenario does at step n (nothing without a match).
void self_test_step(app::App& app, std::string_view scenario, std::uint32_t n);
// Once per match frame: the step of this frame under KV_TESTE.
void run_self_test(app::App& app);
// With "nicks" anywhere in KV_TESTE (read afresh): the name tag's (palette colour, effect
// code) by its index, one of four styles in turn (0 for none); else nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> test_nick_style(std::uint32_t index);
// Puts the runner and the nickname style into the frame.
void install_self_test();

}  // namespace devmodes
