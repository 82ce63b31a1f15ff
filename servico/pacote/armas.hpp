// The pack's weapons: the catalogue "static/game/weapons.json", the recoil extras
// "static/game/recoil_extra.json", the tag rules "static/game/tagrules.json", the
// animation catalogue "static/game/weapon_anims.json" (`armas_animacoes.hpp`), the weapon
// models (served by the "weapon" endpoint for the path alone; the gold AUG skin only with
// "cv" 2) with their textures, and one loot model through the "mesh" endpoint.
//
// Catalogue entries carry the item id as "id" (the training codes, the side-slot code
// "508001" and the room replacement codes are item ids) and mostly a short "key"; the
// built-in codes m4a1, ak47, aug, k400, k5, m7 and c4 are no "key" or "res" there, so the
// built-ins stand in for them (the K-2 is both: a built-in "k2" and the entry "103004").
// Among them: the eight training weapons, a burst rifle, a bolt sniper with a two-level
// scope, a pump shotgun loaded shell by shell, a handgun ("202003") whose dual-wield variant
// ("Dual" extension) is a dual handgun (its left hand another entry, with a texture swap), a
// rifle with a bayonet, one with a grenade launcher, a knuckle, a grenade, smoke, flash and
// a medical kit.
//
// The models themselves, one shape a weapon, are `armas_modelos.hpp`'s. Textures are PNG
// under ".q8i" names, sized 512 and plain.
#pragma once
#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "nucleo/config.hpp"

namespace pacote {

inline constexpr const char* ARMA_K2 = "Weapon/K-2/K-2.q8s";
inline constexpr const char* ARMA_AWP = "Weapon/AWP/AWP.q8s";
inline constexpr const char* ARMA_M870 = "Weapon/M870/M870.q8s";
inline constexpr const char* ARMA_BERETTA_R = "Weapon/Beretta/Beretta_R.q8s";
inline constexpr const char* ARMA_BERETTA_L = "Weapon/Beretta/Beretta_L.q8s";
inline constexpr const char* ARMA_K2_BAIONETA = "Weapon/K-2_Bayonet/K-2_Bayonet.q8s";
inline constexpr const char* ARMA_FACA = "Weapon/M-7Knife/M-7.q8s";
inline constexpr const char* ARMA_FACA_ROYALE = "Weapon/Faca_Combate/Faca_Combate.q8s";   // the royale's knife
inline constexpr const char* ARMA_GARRA = "Weapon/Zombie/Claw.q8s";
inline constexpr const char* ARMA_M203 = "Weapon/M4A1_M203/M4A1_M203.q8s";
inline constexpr const char* ARMA_AUG_OURO = config::arma_cv;   // the build's skin fetched with "cv" 2
inline constexpr const char* LOOT_MUNICAO = "Item/Caixa_Municao.q8s";
// Length of a rifle from grip to muzzle ("FXDummy" of the K-2), metres.
inline constexpr float COMPRIMENTO_FUZIL = 0.72f;
// Where the left hand holds a long gun: along the barrel from the grip, at the grip's
// height (under the handguard). Its "LHandGunDummy" stands there, and the rest of the gun
// hangs from it, so that a gun handed to the left hand stays in place.
inline constexpr float GUARDA_MAO = 0.22f, GUARDA_MAO_ALTURA = 0.0f;

// The gun game's levels, first to last: sub-machine guns, rifles, a machine gun, the
// shotgun, the sniper, handguns, the knuckle, the bayonet and the knife last. The catalogue
// lists them under "gungame"; the game server hands them out in this order.
inline constexpr std::array<const char*, 16> ARMAS_GUN_GAME{
    "104006", "104008", "103004", "103003", "103037", "103015", "m4a1",   "103020",
    "110001", "106001", "105003", "202003", "202010", "323001", "301005", "301001"};

// A bone of a pack weapon model: its name and bind position relative to its parent.
struct OssoArma {
    std::string nome;
    std::array<float, 3> pos;
};
// Every pack weapon model's path with its bones in index order (the clip packs beside the
// models animate them).
std::vector<std::pair<std::string, std::vector<OssoArma>>> ossos_das_armas();

// Writes the four documents (with "weapon_anims.json"), the models and their textures into `dir`.
std::expected<void, std::string> gerar_armas(const std::filesystem::path& dir);

}  // namespace pacote
