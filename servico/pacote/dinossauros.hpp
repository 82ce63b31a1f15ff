// The escape mode's dinosaurs: four skinned models (three kinds a player chooses and the
// T-Rex) with their clip packs, served as "skinned" Chara/<folder>/<folder>.Q8S (lod "" and
// "1") and "anims" <folder>/<folder>.q8AnimPack. Low-poly box bodies on a skeleton of their
// own: a biped with a long tail, clawed arms, a jaw and a "Pivot_Camera" bone over the snout
// (the first-person camera, with the kind's view offset, sits just above and behind the
// snout); each kind its own shape and hide. Nothing here is copied from anywhere.
//
// Skeletons are built y-up facing -z under a "Root" whose bind pose stands them z-up, as the
// characters are (`personagens.hpp`); clips animate rotations of the other bones and the
// pelvis's position. The third-person clips of the upper body (idle, attacks) play over the
// legs' (the skeleton's lower body is the pelvis and the legs); the first-person clips drive
// every bone and hold the arms up before the chest, in the bottom corners of the view.
//
// Clips, named "Chara/<folder>/<view>/<file>":
// - "3pv": "Low_<Stand|Sit>_Idle.q8a", "Low_<Stand|Sit>_<Move|Walk><dir>.q8a" (the eight
//   directions; the run also as "Low_Stand_Move_Front.q8a"), "Low_JumpStart.q8a",
//   "Low_JumpEnd.q8a"; "knife/Common/Up_AttackIdle.q8a" and "knife/Common/Up_Move_AttackIdle.q8a"; the kind's two attacks ("Up_Attack_A.q8a" /
//   "Up_Attack_B.q8a", the spitter's "Up_Escape_Attack_A.q8a" / "Up_Escape_Attack_B.q8a", the
//   T-Rex's "Up_Attack_1.q8a" / "Up_Attack_2.q8a"); "Death/Stand_Death<Front|Back|Left|Right>A1.q8a".
// - "1pv": "AttackIdle.q8a", "Move_AttackIdle.q8a" and the two attacks of the first-person view
//   ("Attack_A" / "Attack_B", "Escape_Attack_A" / "Escape_Attack_B", "Attack1" / "Attack2").
#pragma once
#include <array>
#include <expected>
#include <filesystem>
#include <string>

namespace pacote {

struct Dinossauro {
    const char* pasta;        // content folder of the model and of its clips
    const char* nome;         // display name
};
// In kind order: the three a player chooses, then the T-Rex.
inline constexpr std::array<Dinossauro, 4> DINOSSAUROS{{
    {"Raptor", "Raptor"}, {"Sting", "Sting"}, {"Acid", "Acid"}, {"TRex", "T-Rex"}}};

// "Chara/Raptor/Raptor.Q8S" and "Raptor/Raptor.q8AnimPack" for the folder "Raptor".
std::string modelo_dinossauro(std::string_view pasta);
std::string clipes_dinossauro(std::string_view pasta);

// Writes the four models, their hides and their clip packs into `dir`.
std::expected<void, std::string> gerar_dinossauros(const std::filesystem::path& dir);

}  // namespace pacote
