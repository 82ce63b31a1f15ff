// The lobby's display tables: the region filter of the room list, the mode and map names the
// menus show for the lobby server's codes, and the running event's maps. Pure lookups.
#include <array>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "telas/telas.hpp"

namespace telas {

namespace {

constexpr std::array<std::string_view, 3> kRegioes{"am", "asia", "cf"};

// The lobby's own names of the modes, as its room list shows them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kModos{{
    {"dm", "Deathmatch"},
    {"dom", "Dominação"},
    {"bomb", "Bomb"},
    {"elim", "Eliminate"},
    {"cross", "Cross-Counter"},
    {"kconf", "Kill Confirmed"},
    {"royale", "Battle Royale"},
    {"escape", "Escape"},
    {"extort", "Extortion"},
    {"zombie", "Infectado"},
    {"destroy", "Destroy"},
    {"defense", "Defense"},
    {"gungame", "Gun Game"},
    {"tutorial", "Tutorial"},
}};

// Content of the deployment: the maps its service publishes, by the codes rooms name them
// with, and the two maps of the running event. Data, kept apart from the lookups.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kMapas{{
    {"arena", "Arena de Treino"},
    {"cidade", "Cidade Velha"},
    {"Downtown", "Centro Antigo"},
    {"Library", "Biblioteca"},
    {"Warehouse", "Armazém 9"},
    {"DinoValley", "Vale Jurássico"},
    {"DinoCanyon", "Cânion dos Ossos"},
    {"DinoTemple", "Templo Perdido"},
    {"Harbor_01", "Porto Cinzento"},
    {"Refinery", "Refinaria Norte"},
    {"Subway_B", "Metrô Linha B"},
    {"Outpost7", "Posto Avançado"},
    {"Snowfield", "Campo Nevado"},
    {"Canal_City", "Cidade dos Canais"},
    {"Foundry", "Fundição"},
    {"Airbase", "Base Aérea"},
    {"Quarry_2", "Pedreira Funda"},
    {"Lighthouse", "Farol da Ponta"},
    {"Desert_Camp", "Acampamento Seco"},
    {"Rooftops", "Telhados"},
    {"Sawmill", "Serraria Velha"},
    {"Market_St", "Rua do Mercado"},
    {"Bunker_K", "Bunker K"},
    {"Monastery", "Mosteiro Alto"},
    {"Shipyard", "Estaleiro Sul"},
    {"Plaza_Sol", "Praça do Sol"},
    {"Factory_X", "Fábrica Velha"},
}};
constexpr std::array<std::string_view, 2> kMapasDoEvento{"Lighthouse", "Canal_City"};

std::string_view regiao_da_sala(const lib::Json& sala) {
    const lib::Json* r = lib::member(sala, "reg");
    return r && r->is_string() ? std::string_view(r->get_ref<const std::string&>()) : std::string_view("am");
}

}  // namespace

std::vector<lib::Json> filter_rooms_by_region(const std::vector<lib::Json>& rooms, std::uint64_t region) {
    const std::string_view codigo = kRegioes[std::min<std::uint64_t>(region, kRegioes.size() - 1)];
    std::vector<lib::Json> out;
    for (const lib::Json& r : rooms)
        if (regiao_da_sala(r) == codigo) out.push_back(r);
    return out;
}

std::string mode_display_name(std::string_view mode) {
    for (const auto& [codigo, nome] : kModos)
        if (codigo == mode) return std::string(nome);
    return std::string(mode);
}

std::string map_display_name(std::string_view map) {
    for (const auto& [codigo, nome] : kMapas)
        if (codigo == map) return std::string(nome);
    return std::string(map);
}

bool is_event_map(std::string_view map) {
    for (std::string_view m : kMapasDoEvento)
        if (m == map) return true;
    return false;
}

std::optional<std::int64_t> json_integer(const lib::Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace telas
