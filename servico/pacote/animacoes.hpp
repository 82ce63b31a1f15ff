// The characters' clip lists, served by the "anims" endpoint. Each pack file has one
// whole-pack document, stored under the query ("file" = pack, "match" = ""); the service
// answers every other "match" by filtering that document with `filtrar_clipes`.
//
// Packs, for each body folder B ("SWAT_Male", "SWAT_Female"; the female clips move the
// pelvis 6% less, as her skeleton is smaller): "B/Chara_B_<kind>.q8AnimPack" with the kinds
// "Common" (legs, jump and death), "Assault", "Assault3", "HandGun", "Knife", "Throw", "C4"
// (the torso clips of the third-person body and the arm clips of the first-person view of
// that weapon class).
//
// Clip names are "Chara/B/<view>/<path>": view "3pv" or "1pv", so that component 3 is the
// class folder and component 4 the weapon folder of a clip path. Paths:
// - Common: "common/Low_<Stand|Sit>_Idle.q8a", "common/Low_<Stand|Sit>_<Move|Walk><dir>.q8a"
//   (dir: Front, Back, Left, Right, FrontLeft, FrontRight, BackLeft, BackRight),
//   "common/Low_JumpStart.q8a", "common/Low_JumpEnd.q8a",
//   "common/death/Stand_Death<Front|Back|Left|Right><A1|A2|B1>.q8a" (whole body, one shot);
// - third person, per class C: "C/Common/Up_AttackIdle.q8a", "C/Common/Up_Move_AttackIdle.q8a"
//   and the class's actions: rifles and handgun "Up_Attack.q8a", "Up_Reload.q8a" (also in
//   each weapon folder), knife "Up_Attack.q8a", "Up_Attack_Stab.q8a", throw "Up_AttackA.q8a"
//   (pin), "Up_AttackC.q8a" (throw), c4 "Up_Install.q8a";
// - first person, per class C: "C/Common/AttackIdle.q8a", "Move_AttackIdle.q8a",
//   "Attack.q8a", "Change.q8a", "JumpStart_AttackIdle.q8a", "Reload.q8a" (rifles and handgun,
//   with "Reload.q8a" and "Change.q8a" again in each weapon folder); knife "Attack_A.q8a",
//   "Attack_Stab.q8a", "Attack_B.q8a"; throw "AttackA.q8a", "AttackC.q8a"; c4 "Idle.q8a",
//   "Move.q8a", "Install.q8a", "Change.q8a", "JumpStart.q8a".
// Class folders and weapon folders: assultrifle (M4A1, K2, AK47, AWP, M870, then every long gun
// of the royale's own by its folder, `armas_royale.hpp`), assultrifle3 (AUG-A3), handgun (K5,
// then the royale's own handguns), knife, throw, c4. Beyond its class's clips a weapon's
// first-person arms have: "assultrifle/K2/Attack_Bayonet.q8a" (the bayonet),
// "assultrifle/AWP/LoadBullet.q8a" and the same for each royale bolt action (the bolt), "assultrifle/M870/" "LoadBullet.q8a", "Reload_Ready.q8a" and "Pump.q8a", the
// grenade launcher's "assultrifle/M203/" "Attack.q8a", "Reload.q8a", "Activate.q8a" and
// "Deactivate.q8a", and the dual pistols' "handgun/DualBeretta/" "Idle", "Move", "Attack" and
// "JumpStart" each with "_Right" and "_Left", "Reload.q8a" and "Change.q8a".
// Only rotations of the body's joints and the pelvis's position are animated ("Root" never
// is), on the humanoid skeleton of `personagens.hpp`: relative to their parents, in the y-up
// frame that its turned "Root" stands up, so they hold for the z-up models. Every hold ends
// with the hands at that file's weapon grip.
//
// Beside every pack weapon model "<path>.q8s" lies the weapon's own clip pack
// (`pacote_arma`), clips named `clipe_arma`(model, file): "Idle.q8a", "Attack.q8a" (the body
// kicks; knives and throwables swing, the grenade's pin comes out), "Change.q8a"; with a
// "Mag" bone "Reload.q8a", "Reload_Closed_Male_1PV.q8a" and "Reload_Closed_Female_1PV.q8a"
// (the magazine drops and comes back); with "Bolt" "LoadBullet.q8a"; with "Pump"
// "Pump.q8a", "LoadBullet.q8a" and "Ready.q8a"; held things without muzzle or pin
// "Attack_Chop.q8a"; the launcher rifle
// "Attack_Ext.q8a" and "Reload_Ext.q8a". They animate the model's own bones (translations
// from their bind positions).
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "nucleo/lib.hpp"

namespace pacote {

// "SWAT_Male/Chara_SWAT_Male_Assault.q8AnimPack" for ("SWAT_Male", "Assault").
std::string pacote_animacoes(std::string_view corpo, std::string_view tipo);
// "Weapon/K-2/K-2.q8AnimPack" for the model "Weapon/K-2/K-2.q8s" (any letter case of the ending).
std::string pacote_arma(std::string_view modelo);
// "Weapon/K-2/K-2/Idle.q8a" for ("Weapon/K-2/K-2.q8s", "Idle.q8a").
std::string clipe_arma(std::string_view modelo, std::string_view arquivo);
// Whether a clip path is chosen by a "match" text: its comma-separated pieces, compared in
// lower case with "\" read as "/", each a prefix of the path or of a part of it that starts
// after a "/". An empty text (or one of empty pieces) chooses every clip.
bool clipe_casa(std::string_view nome, std::string_view match);
// The clips of a whole-pack list that `match` chooses, in order.
lib::Json filtrar_clipes(const lib::Json& lista, std::string_view match);
// Writes every pack's whole-pack document (the characters' and the weapons') into `dir`.
std::expected<void, std::string> gerar_animacoes(const std::filesystem::path& dir);

}  // namespace pacote
