// The pack's characters: the catalogue "static/game/charas.json" with the two default team
// characters (601001 red, 602002 blue) and a female one (601005), their part models on a
// humanoid skeleton, head gear and team textures. Nothing here is copied from anywhere.
//
// Skinned models are made z-up, as the game's root matrices expect (they turn model +z into
// world +y): the bind pose stands on z = 0 and faces +y. The bones' offsets are laid out
// y-up (facing -z) under a "Root" whose bind pose turns them +90 degrees about x; the clips
// never move "Root", so their joint rotations and pelvis offsets stay in that y-up frame.
// Gear and weapon points are placed in their bone's frame.
//
// Skeleton of every body model (T pose, feet on the ground, 1.8 m tall; the female models
// are 6% smaller), 27 bones named as the models spell them: "Root",
// "Pelvis", "Spine1", "Spine2", "Spine3", "Neck", "Head", "Bone_HeadGearAttach",
// "Bone_FaceGearAttach", "L Clavicle", "L UpperArm", "L Forearm", "L Hand", "L Middle1",
// the same five "R ...", "L Thigh", "L Calf", "L Foot", "L Toe" and the same four "R ...".
// Vertices carry two weights: near a joint they lean on the next bone.
//
// Part models (served by the "skinned" endpoint for "lod" empty and "1"):
// - body pieces "Upper" (vest and sleeves, a "TeamBand_Red" band on the left arm, a
//   collision box; attachment points "WeaponPointDummyRight" and "WeaponPointDummyLeft" on
//   the hands), "Lower" (trousers, boots), gloves, and first-person arms (sleeves only, with
//   "Neck" and both attachment points), male and female;
// - heads: male (a "Jaw" bone the bodies lack), male with short hair (worn under helmets),
//   female;
// - a full-body ghillie skin without attachment points.
// Gear (served by the "mesh" endpoint for the path alone), placed on its attach bone:
// helmet, full-face helmet, beret, goggles.
// Textures (the "tex" endpoint, sized 512 and plain), PNG bytes under ".q8i" names; every
// team texture exists as "..._red.q8i" and "..._blue.q8i", reddish and bluish.
#pragma once
#include <array>
#include <expected>
#include <filesystem>
#include <string>

namespace pacote {

inline constexpr const char* CORPO_TRONCO = "Chara/SWAT_Male/SWAT_Upper.q8s";
inline constexpr const char* CORPO_PERNAS = "Chara/SWAT_Male/SWAT_Lower.q8s";
inline constexpr const char* CORPO_BRACOS = "Chara/SWAT_Male/SWAT_Arms.q8s";
inline constexpr const char* CORPO_LUVAS = "Chara/Common/Glove.q8s";
inline constexpr const char* CORPO_CABECA = "Chara/Heads/Head_M01.q8s";
inline constexpr const char* CORPO_CABECA_CURTA = "Chara/Heads/Head_M01_Short.q8s";
inline constexpr const char* CORPO_GHILLIE = "Chara/Skins/Ghillie.q8s";
inline constexpr const char* EQUIP_CAPACETE = "Chara/Gear/Helmet_01.q8s";
inline constexpr const char* EQUIP_BOINA = "Chara/Gear/Beret_01.q8s";
inline constexpr const char* EQUIP_OCULOS = "Chara/Gear/Goggles_01.q8s";
// The female models' size against the male ones.
inline constexpr float ESCALA_FEMININA = 0.94f;
// The texture of the male vest as the model names it (the red one).
inline constexpr const char* TEXTURA_TRONCO = "Chara/SWAT_Male/SWAT_Upper_red.q8i";

// How a hand grips a weapon. Every hold clip turns each hand's bone by this many degrees
// about y from its bind orientation (right +, left -), fingers forward; the weapon points
// ("WeaponPointDummyRight"/"Left") then lie in the model's axes: +y forward, +z up, +x
// right. Weapon models are made in those axes (barrel along +y, grip at the origin), so
// the root matrix (-90 degrees about x) points a held barrel along the facing, and in
// first person along -z of the view.
inline constexpr float EMPUNHADURA_GRAUS = 90.0f;

// The first-person arms before any clip, in the y-up frame of their clips (x right, y up,
// facing -z, see above; the arms' root matrix stands them that way in the view): the eye
// (the "Neck" bone moved by the catalogue's "fpsCam"), the right clavicle and shoulder
// ("R UpperArm") joints, the lengths of upper arm and forearm, and the translation of the
// right weapon point in its hand's frame. The left side mirrors the right across x = 0.
struct Bracos1pv {
    std::array<float, 3> olho, clavicula, ombro;
    float braco = 0, antebraco = 0;
    std::array<float, 3> ponto;
};
Bracos1pv bracos_primeira_pessoa(bool feminino);

// Writes the catalogue, the models and their textures into `dir`.
std::expected<void, std::string> gerar_personagens(const std::filesystem::path& dir);

}  // namespace pacote
