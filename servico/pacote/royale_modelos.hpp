// The battle royale's world models, served by the "mesh" endpoint for the loader's first
// query (path and "rs" 1): the drop model of every kind of loot on the ground (weapons,
// magazines by ammunition class, the grenade, the smoke, the medical kit, helmets and vests
// of levels 1 to 4, tinted by level) and the plane.
//
// Drop models are y-up as the stage, in metres and real sizes, lying on the ground: their
// lowest point at y 0, centred on x and z. They are coloured, untextured materials.
// The plane is built z-up with its nose along +y (the frame the game turns upright and
// along the flight line), about 30 m long and 38 m across the wings.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pacote {

// Every royale model's path with its bytes (the drop models, then the plane).
std::vector<std::pair<std::string, std::string>> modelos_royale();

// Writes them into the pack.
std::expected<void, std::string> gerar_modelos_royale(const std::filesystem::path& dir);

}  // namespace pacote
