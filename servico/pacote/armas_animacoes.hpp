// The pack's animation catalogue "static/game/weapon_anims.json" (written with the weapons
// catalogue by `gerar_armas`).
//
// "chr": the weapon state tables named by the catalogue's "chr": "K2" (gendered magazine
// states "LoadMag(1PV, Male)" / "(1PV, Female)", "Fire_1PV" and a third-person "Fire_3PV"),
// "K2_Baioneta" (no fire states: the bayonet rifle borrows the K-2's through "linked"),
// "AWP" (bolt "LoadBullet1PV"), "M870" (pump "FireBullet1PV", shell "LoadBullet1PV",
// "LoadMag_Ready_1PV"), the royale's bolt actions by their folder (M24, Kar98k, AWM: as the
// AWP's, on their own models), "M4A1_M203" (launcher "Fire_Ext", "LoadMag_Ext", "ExtensionActivate",
// "ExtensionDeactivate"), and the dual pistol's "BerettaRight" and "BerettaLeft" (their
// "LoadMag1PV_DualGun_<hand>" and "Change1PV_DualGun_<hand>"). States point into the clip
// packs beside the weapon models (`pacote_arma`, `clipe_arma`) and carry lengths and sound
// cues (`SONS_CUES`, written with capitals).
//
// "charaAnims": the arm sets named by the catalogue's "anims": "K2" (with the bayonet's
// "Knife" table), "AWP", "M870", "M4A1" (with the launcher's "Grenade" table) and
// "DualBeretta" ("Right…"/"Left…" keys), and each royale weapon of its own by its folder
// (its class's hold, its folder's reload and draw, a bolt action's bolt), for "SWAT_Male"
// and "SWAT_Female": first-person
// "1pv"."AttackIdle" and third-person "3pv"."AttackIdle" tables of [pack, clip path] pairs
// into the characters' packs (`animacoes.hpp`), whose class folder is path component 3 and
// weapon folder component 4. Every other weapon has no set and falls back to its class.
#pragma once
#include <array>

#include "nucleo/lib.hpp"

namespace pacote {

// The sounds the state cues name, as the catalogue writes them (the pack serves them in
// lower case).
inline constexpr std::array<const char*, 6> SONS_CUES = {
    "Sound/Weapon/Common/wm_MagOut.wav",          "Sound/Weapon/Common/wm_MagIn.wav",
    "Sound/Weapon/Common/wm_Draw.wav",            "Sound/Weapon/SniperRifle/AWP/wm_awp_Bolt.wav",
    "Sound/Weapon/ShotGun/M870/wm_m870_Pump.wav", "Sound/Weapon/ShotGun/M870/wm_m870_Insert.wav"};

// The whole "weapon_anims.json" document.
lib::Json animacoes_das_armas();

}  // namespace pacote
