// Elimination on the battle server: rounds with a freeze in which nobody comes back; the last
// side standing takes the round ("rend" "alldeath"); when the round's time runs out the side
// with more players standing takes it, then the one with more health left, else nobody
// ("timeout", "win" -1). Rounds won are the score, and the room's "kills" of them win the
// match. The next round puts everyone back on his side's spawns.
#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"

namespace jogo {
namespace {

using Estado = Servidor::Estado;


// Players standing and their health, by side.
struct Lados {
    std::array<std::int64_t, 2> vivos{}, vida{};
};

Lados contar(const Estado& e, const Estado::Sala& r) {
    Lados l;
    const auto somar = [&](std::int64_t time, const Estado::Jogador& j) {
        const std::size_t lado = time == 1 ? 1 : 0;
        ++l.vivos[lado];
        l.vida[lado] += std::max<std::int64_t>(j.hp, 0);
    };
    for (const auto& [sid, j] : r.partida->jogadores)
        if (j.carregou && !j.morto) somar(e.time_de(r, sid), j);
    for (const Estado::Falso& f : r.partida->falsos)
        if (!f.j.morto) somar(f.team, f.j);
    return l;
}

// The round ends: the score, "rend" to everyone, the match's end or the next round's time.
void fim_da_rodada_eliminacao(Estado& e, Estado::Sala& r, std::string_view tipo, std::int64_t vence) {
    Estado::Eliminacao& el = *r.partida->elim;
    if (el.acabou) return;
    el.acabou = true;
    if (vence == 0 || vence == 1) ++el.vitorias[static_cast<std::size_t>(vence)];
    e.para_partida(r, lib::Json{{"t", "rend"}, {"type", tipo}, {"win", vence}, {"score", e.placar(r)}});
    if ((vence == 0 || vence == 1) && el.vitorias[static_cast<std::size_t>(vence)] >= r.kills) return e.terminar(r);
    el.proxima = lib::relogio()->agora() + kEntreRodadas;
}

}  // namespace

void Estado::elim_comecar(Sala& r) { r.partida->elim = Eliminacao{}; }

lib::Json Estado::elim_rodada(const Sala& r) const {
    const Partida& p = *r.partida;
    const lib::Instante agora = lib::relogio()->agora();
    return lib::Json{{"n", p.rodada}, {"el", p.inicio ? segundos_ate(*p.inicio, agora) : 0.0}, {"over", p.elim->acabou}};
}

void Estado::elim_morte(Sala& r, Jogador& j) {
    j.renasce.reset();   // the dead watch until the next round
    const Partida& p = *r.partida;
    if (p.elim->acabou || !p.inicio) return;
    const Lados l = contar(*this, r);
    if (l.vivos[0] == 0 && l.vivos[1] == 0) return fim_da_rodada_eliminacao(*this, r, "alldeath", -1);
    if (l.vivos[1] == 0) return fim_da_rodada_eliminacao(*this, r, "alldeath", 0);
    if (l.vivos[0] == 0) return fim_da_rodada_eliminacao(*this, r, "alldeath", 1);
}

void Estado::elim_passo(Sala& r, lib::Instante agora) {
    Partida& p = *r.partida;
    Eliminacao& el = *p.elim;
    if (el.acabou) {
        if (!el.proxima || agora < *el.proxima) return;
        el.acabou = false;
        el.proxima.reset();
        ++p.rodada;
        p.inicio = agora + cfg.congelamento;
        p.fim = *p.inicio + duracao_da_rodada(r);
        quebraveis_da_rodada(r);
        for (auto& [sid, j] : p.jogadores)
            if (const Sessao* o = achar(sid); o && j.carregou) nascer(r, *o, j);
        for (Falso& f : p.falsos) nascer_falso(r, f);
        const double congela = std::chrono::duration<double>(cfg.congelamento).count();
        para_partida(r, lib::Json{{"t", "round"}, {"n", p.rodada}, {"score", placar(r)}, {"el", -congela}});
        para_partida(r, lib::Json{{"t", "go"}, {"left", segundos_ate(agora, *p.fim)}});
        return;
    }
    if (!p.fim || agora < *p.fim) return;
    // Time: the side with more standing, then with more health left; else nobody.
    const Lados l = contar(*this, r);
    std::int64_t vence = -1;
    if (l.vivos[0] != l.vivos[1]) vence = l.vivos[0] > l.vivos[1] ? 0 : 1;
    else if (l.vida[0] != l.vida[1]) vence = l.vida[0] > l.vida[1] ? 0 : 1;
    fim_da_rodada_eliminacao(*this, r, "timeout", vence);
}

}  // namespace jogo
