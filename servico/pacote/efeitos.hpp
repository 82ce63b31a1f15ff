// The pack's particle effects: "static/game/fx/effects.json" and its textures under
// "static/game/fx/tex/", all drawn here (soft puffs, sparks, a two-frame muzzle flash,
// blood, a bullet hole, a 4 x 4 fireball sheet, a laser dot). The effects are the names the
// catalogue's weapons ("Fir_Rifle", "Fir_Pistol", "Fir_Sniper", "Fir_Shotgun",
// "Explosion_Grenade", "Smoke_Grenade", "Exp_Flash_01"), the stages' breakables ("faisca",
// "vidro_quebra", "explosao") and the laser sight ("Env_TargetLaser_01") use, and the hit
// and hole tables give an impact for every terrain number 0 to 20 (the arena's 1, 2, 5,
// 11 and 17 among them) in each of the six weapon columns.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "nucleo/lib.hpp"

namespace pacote {

inline constexpr int TERRENOS_DE_IMPACTO = 21;

// The effects document.
lib::Json documento_de_efeitos();
// Writes the document and its textures into `dir`.
std::expected<void, std::string> gerar_efeitos(const std::filesystem::path& dir);

}  // namespace pacote
