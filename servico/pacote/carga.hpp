// The loading screen's and the results screen's pictures: a loading picture for every map of
// the pack (team-tinted red and blue pictures where the game asks for those first, the
// map-number pictures of the maps the game looks up by number), a minimap thumbnail of every
// map, and the two team emblems of the results header.
#pragma once
#include <array>
#include <expected>
#include <filesystem>
#include <string>

namespace pacote {

// Every map of the pack a match is played on.
inline constexpr std::array<const char*, 11> MAPAS_DO_PACOTE{"arena",      "porto_cv3",  "patio",      "cidade",
                                                             "Downtown",   "Library",    "Warehouse",  "DinoValley",
                                                             "DinoCanyon", "DinoTemple", "Airbase"};

std::expected<void, std::string> gerar_cargas(const std::filesystem::path& dir);

}  // namespace pacote
