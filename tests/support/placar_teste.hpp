// A scoreboard row for the results tests: id, side, kills, and whether it is the player's own.
#pragma once
#include <cstdint>
#include <string>

#include "sessao/partida.hpp"

namespace teste {

inline partida::ScoreRow linha_placar(std::string id, std::int32_t team, std::int64_t kills, bool eu = false) {
    partida::ScoreRow r;
    r.id = id;
    r.name = "p" + id;
    r.team = team;
    r.kills = kills;
    r.is_me = eu;
    return r;
}

}  // namespace teste
