// The escape mode's three dinosaur maps and their escape points. Each is a walled place of
// about 96 m x 96 m, y up, floor at y = 0, one world model without collision models (every
// solid triangle walks and stops shots, as in the city):
// - "DinoValley": a forest clearing of grass, trees (bark trunks, leaf crowns) and boulders
//   inside a ring of cliffs;
// - "DinoCanyon": a sand canyon running north-south between rock walls with alcoves, boulders
//   and a mesa in the middle;
// - "DinoTemple": a paved court of jungle ruins, a stepped pyramid in the middle, rows of
//   pillars and broken walls, trees between them.
// Six escape points each ("static/game/mission_objs.json": {map: [{"type": "escape", "pos"}]}),
// every one a lit gate of four posts and a lintel over a glowing pad, on open floor. Spawns:
// eight a team across the middle. Nothing here is copied from anywhere.
#pragma once
#include <array>
#include <expected>
#include <filesystem>
#include <vector>

namespace pacote {

// The six escape points of a dinosaur map (empty for any other code).
std::vector<std::array<float, 3>> saidas_dino(std::string_view mapa);
// The three maps' world models and stage documents, and the mission objects document.
std::expected<void, std::string> gerar_mapas_dino(const std::filesystem::path& dir);

}  // namespace pacote
