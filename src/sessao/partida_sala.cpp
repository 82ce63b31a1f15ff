// The defaults of a new room by mode, the modes' display names and the map a room of a mode
// is created on.
#include <algorithm>
#include <array>

#include "sessao/partida.hpp"

namespace partida {
namespace {

// Content names of the deployment: the two domination maps, the maps with bomb sites and the
// three dinosaur maps of the escape mode (the first is its default). The bomb maps are those
// of the pack whose stage configuration places two bomb sites; the first is the default.
constexpr std::array<std::string_view, 2> kDomMaps{"Library", "Warehouse"};
constexpr std::array<std::string_view, 3> kBombMaps{"Downtown", "arena", "cidade"};
constexpr std::array<std::string_view, 3> kDinoMaps{"DinoValley", "DinoCanyon", "DinoTemple"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view map) {
    return std::find(list.begin(), list.end(), map) != list.end();
}

}  // namespace

bool free_for_all(std::string_view mode) { return mode == "gungame" || mode == "royale" || mode == "ffa"; }

std::pair<std::uint32_t, std::uint32_t> mode_defaults(std::string_view mode) {
    if (mode == "dom") return {100, 10};
    if (mode == "elim" || mode == "bomb" || mode == "zombie") return {5, 3};
    if (mode == "kconf") return {50, 10};
    if (mode == "royale") return {1, 20};
    if (mode == "escape") return {100, 3};
    if (mode == "gungame") return {16, 10};
    return {60, 10};
}

std::string mode_display_name(std::string_view mode) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kNames{{
        {"dm", "Deathmatch"},
        {"dom", "Dominação"},
        {"elim", "Eliminar"},
        {"bomb", "Bomba"},
        {"kconf", "Kill Confirmed"},
        {"royale", "Battle Royale"},
        {"zombie", "Infectado"},
        {"escape", "Escape (Dinossauro)"},
        {"gungame", "Gun Game"},
    }};
    for (const auto& [code, name] : kNames)
        if (code == mode) return std::string(name);
    return std::string(mode);
}

bool bomb_map(std::string_view map) {
    return std::any_of(kBombMaps.begin(), kBombMaps.end(),
                       [&](std::string_view b) { return lib::to_lower(b) == lib::to_lower(map); });
}

std::string room_map(std::string_view mode, std::string map) {
    if (mode == "dom" && !listed(kDomMaps, map)) return std::string(kDomMaps[0]);
    if (mode == "bomb" && !bomb_map(map)) return std::string(kBombMaps[0]);
    if (mode == "escape" && !listed(kDinoMaps, map)) return std::string(kDinoMaps[0]);
    return map;
}

}  // namespace partida
