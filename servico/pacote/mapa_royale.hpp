// "Airbase": the battle royale's map. A 1,000 m x 1,000 m field (-500..500 on x and z) of
// rolling hills rising to a ridge at its edges, with flat ground, y 0, under five places to
// loot: the airbase in the north-west (a runway, three open hangars and a four-storey control
// tower), a town of nine two-storey houses in the middle, a village in the east, a farm in
// the south and an outpost in the north-east, all built from the city's buildings (16 m
// square, floors of 3 m, a door on the +z side, flights through the slabs), and crates on
// the open ground. One world model without collision models (every solid triangle walks and
// stops shots), about 100,000 triangles, served for the loader's first query. Synthetic,
// nothing copied.
#pragma once
#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace pacote {

inline constexpr const char* ROYALE_MAPA = "Airbase";             // the stage's name
inline constexpr const char* ROYALE_MUNDO = "mapas/airbase/mundo";  // its world model
inline constexpr float ROYALE_MEIO = 500;                         // the field's half size

// The ground's height at (x, z) (the terrain only; the buildings stand on y 0).
float altura_royale(float x, float z);

// Where loot lies on this map: on every floor of every building, in the hangars, in the
// streets and in the open; y is the floor's. Empty for any other map.
std::vector<std::array<float, 3>> saque_royale(std::string_view mapa);

// The first zone's circle (x, z, radius) of this map; none for any other.
std::optional<std::array<float, 3>> zona_royale(std::string_view mapa);

// The world model, the stage document (16 spawns in the town) and the map's royale entry in
// the stage configuration ("royale": {"zc", "loot"}, which the game server reads; written
// after the service's own configuration).
std::expected<void, std::string> gerar_mapa_royale(const std::filesystem::path& dir);
// Its minimap (after the stage minimaps, whose manifest it adds to).
std::expected<void, std::string> gerar_minimapa_royale(const std::filesystem::path& dir);

}  // namespace pacote
