// "cidade": the pack's large map, for ray and body queries at scale. A 400 m x 400 m
// terrain field (hills outside a flat centre of 180 m x 180 m) and a 4 x 4 block of
// buildings, each 16 m square with four floors of 3 m: slabs, walls of window panels, a
// door, and a flight of ten 0.3 m steps from each floor to the next through an opening in
// the slab above, on alternate sides. Over 100,000 triangles in one world model without
// collision models, so every solid triangle walks and every one stops shots. Synthetic,
// nothing copied.
#pragma once
#include <array>
#include <expected>
#include <filesystem>
#include <string>

#include "tvx_escrita.hpp"

namespace pacote {

inline constexpr const char* CIDADE_CODIGO = "cidade";             // the stage's name
inline constexpr const char* CIDADE_MUNDO = "mapas/cidade/mundo";  // its world model
inline constexpr const char* CIDADE_BOMBA = "Downtown";            // the city with two sides, for the bomb
inline constexpr const char* DOWNTOWN_MUNDO = "mapas/downtown/mundo";   // its world model
// The bomb sites A and B of the city and of Downtown: street crossings each side's way meets.
inline constexpr std::array<std::array<float, 3>, 2> SITIOS_DA_CIDADE{{{0, 0, -40}, {-40, 0, 0}}};

// One building of the city, 16 m square centred on (bx, bz), floors of 3 m up from y 0, its
// door on the +z side and its flights through the slabs, as one part named "predio_<n>".
ParteTvx predio_da_cidade(float bx, float bz, int n, int andares, const std::string& textura);

// Writes the world model (served for the loader's first query only, to keep the pack
// small) and the "stage" document with 16 spawns in front of the buildings; then
// "Downtown": the city's street plan played for the bomb, built light (a few thousand
// triangles: asphalt, kerbs, closed blocks with window facades of three paints, a brick
// wall round the edge, crates, barriers and cars for cover, the two sites painted on the
// street with their letters), each side at its end of the main street.
std::expected<void, std::string> gerar_cidade(const std::filesystem::path& dir);

}  // namespace pacote
