// Gun game on the battle server: everyone against everyone through the catalogue's sixteen
// levels, each with its weapon ("game" lists them, the roster carries each player's level).
// A kill takes the killer one level up ("gg" with the new weapon, which the client switches
// to); a knife kill takes the victim one level down ("down"); on the last level, the knife's,
// only a knife kill counts, and it wins the match. The scripted players carry their level's
// weapon, and on the knife's level go for the nearest player and strike within reach.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "armas.hpp"
#include "jogo/estado.hpp"

namespace jogo {
namespace {

using Vec3 = std::array<float, 3>;
using Estado = Servidor::Estado;

// The weapon of a hit as a code: a text as it is, a whole number as its digits.
std::string codigo_de(const lib::Json& arma) {
    if (arma.is_string()) return arma.get<std::string>();
    if (arma.is_number_integer()) return std::to_string(arma.get<std::int64_t>());
    if (arma.is_number_unsigned()) return std::to_string(arma.get<std::uint64_t>());
    return {};
}

}  // namespace

void Estado::gungame_comecar(Sala& r) {
    GunGame g;
    g.armas.assign(pacote::ARMAS_GUN_GAME.begin(), pacote::ARMAS_GUN_GAME.end());
    r.partida->gungame = std::move(g);
}

std::int64_t Estado::gungame_nivel(const Sala& r, const std::string& id) const {
    if (!r.partida || !r.partida->gungame) return 0;
    const auto& n = r.partida->gungame->niveis;
    const auto it = n.find(id);
    return it == n.end() ? 0 : it->second;
}

void Estado::gungame_linhas(const Sala& r, lib::Json& linhas) const {
    for (lib::Json& e : linhas) e["gg"] = gungame_nivel(r, lib::json_str(e, "id"));
}

std::string Estado::gungame_arma(const Sala& r, const std::string& id) const {
    if (!r.partida || !r.partida->gungame || r.partida->gungame->armas.empty()) return "m4a1";
    const auto& armas = r.partida->gungame->armas;
    const auto i = std::clamp<std::int64_t>(gungame_nivel(r, id), 0, static_cast<std::int64_t>(armas.size()) - 1);
    return armas[static_cast<std::size_t>(i)];
}

void Estado::gungame_morte(Sala& r, const std::string& killer, const std::string& vitima, const lib::Json& arma) {
    GunGame& g = *r.partida->gungame;
    if (g.armas.empty() || !jogador_por_id(r, killer)) return;
    const auto ultimo = static_cast<std::int64_t>(g.armas.size()) - 1;
    // A knife kill is one at the knife's reach (with the frames' lag as margin) where the
    // server saw both: a client cannot knife across the map by naming the knife.
    const Jogador* a = jogador_por_id(r, killer);
    const Jogador* v = jogador_por_id(r, vitima);
    const bool perto = a && v && a->pos && v->pos &&
                       std::hypot((*a->pos)[0] - (*v->pos)[0], (*a->pos)[1] - (*v->pos)[1],
                                  (*a->pos)[2] - (*v->pos)[2]) <= kAlcanceFacada + 2 * kFolgaAlcance + 1.0f;
    const bool faca = perto && codigo_de(arma) == g.armas.back();
    const std::int64_t nivel = gungame_nivel(r, killer);
    const auto avisar = [&](const std::string& id, std::int64_t lvl, bool down) {
        para_partida(r, lib::Json{{"t", "gg"}, {"id", id}, {"lvl", lvl}, {"w", gungame_arma(r, id)}, {"down", down}});
    };
    if (nivel >= ultimo) {
        // The knife's level: only the knife counts, and it ends the match.
        if (!faca) return;
        lib::log(fmt::format("servidor: gun game vencido por {}", killer));
        return terminar(r);
    }
    g.niveis[killer] = nivel + 1;
    avisar(killer, nivel + 1, false);
    // Knifed: one level down.
    if (faca && vitima != killer)
        if (const std::int64_t n = gungame_nivel(r, vitima); n > 0) {
            g.niveis[vitima] = n - 1;
            avisar(vitima, n - 1, true);
        }
}

std::optional<Vec3> Estado::gungame_destino(Sala& r, const Falso& f) {
    if (f.j.morto || !f.j.pos || gungame_arma(r, f.id) != r.partida->gungame->armas.back()) return std::nullopt;
    std::optional<Vec3> melhor;
    float perto = kAlcanceTiro;
    const auto considerar = [&](const Jogador& j) {
        if (&j == &f.j || j.morto || !j.pos) return;
        const float d = std::hypot((*j.pos)[0] - (*f.j.pos)[0], (*j.pos)[2] - (*f.j.pos)[2]);
        if (d < perto) melhor = *j.pos, perto = d;
    };
    for (const auto& [sid, j] : r.partida->jogadores)
        if (j.carregou) considerar(j);
    for (const Falso& o : r.partida->falsos) considerar(o.j);
    return melhor;
}

}  // namespace jogo
