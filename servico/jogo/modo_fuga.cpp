// The escape mode's rules on the battle server: every round one team plays dinosaurs (one of
// them the round's T-Rex, named in "round" with "esc") and the other runs for the map's escape
// points. A human at an escape point ("touch", judged by the server's copy of his place) scores
// 5 for his side, a dinosaur's kill 1 for its side, and the dinosaurs score 5 for every minute
// no human got out ("escscore"). The round ends at its time ("rend" to the side that scored
// more in it); the next one swaps the sides. The match ends when a side's points reach the
// room's "kills", the goal the players are shown, but not before both sides have run as
// humans once: the side that runs first must not win before the other one had its run, so a
// goal reached in the first two rounds ends the match at the end of the second. Scripted
// players play both sides.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"

namespace jogo {
namespace {

using Vec3 = std::array<float, 3>;
using Estado = Servidor::Estado;


// What the server knows of the dinosaur kinds: each attack's damage, range and the clip the
// attacker's client sends with it; the health of the form. Kind 3 is the T-Rex.
struct Ataque {
    double dano;
    float alcance;
    std::string_view clipe;
};
struct Especie {
    std::int64_t vida;
    std::array<Ataque, 2> ataques;
};
constexpr std::size_t kTrex = 3;
constexpr std::array<Especie, 4> kEspecies{{
    {350, {{{30, 3.0f, "/Up_Attack_A.q8a"}, {70, 2.0f, "/Up_Attack_B.q8a"}}}},
    {250, {{{10, 100.0f, "/Up_Escape_Attack_A.q8a"}, {25, 10.0f, "/Up_Escape_Attack_B.q8a"}}}},
    {200, {{{40, 2.0f, "/Up_Attack_A.q8a"}, {40, 8.0f, "/Up_Attack_B.q8a"}}}},
    {100, {{{100, 3.5f, "/Up_Attack_1.q8a"}, {200, 3.5f, "/Up_Attack_2.q8a"}}}},
}};

// Every player of the match by id with its record and team: the sessions that loaded, then
// the players the server added.
template <typename F>
void cada_jogador_com_time(Estado& e, Estado::Sala& r, F&& f) {
    for (auto& [sid, j] : r.partida->jogadores)
        if (const Estado::Sessao* o = e.achar(sid); o && j.carregou) f(o->jogador, j, e.time_de(r, sid), nullptr);
    for (Estado::Falso& x : r.partida->falsos) f(x.id, x.j, x.team, &x);
}

// The round's T-Rex: the dinosaur side's players by id, one after the other every two rounds
// (each side's turn as dinosaurs); none on an empty side.
// Chosen when the match is made, before anyone loaded: every member of the match counts.
std::string escolher_trex(Estado& e, Estado::Sala& r) {
    std::vector<std::string> ids;
    for (auto& [sid, j] : r.partida->jogadores)
        if (const Estado::Sessao* o = e.achar(sid); o && e.time_de(r, sid) == r.partida->fuga->dino)
            ids.push_back(o->jogador);
    for (const Estado::Falso& x : r.partida->falsos)
        if (x.team == r.partida->fuga->dino) ids.push_back(x.id);
    if (ids.empty()) return {};
    std::sort(ids.begin(), ids.end());
    return ids[static_cast<std::size_t>((r.partida->rodada - 1) / 2) % ids.size()];
}

// A new round's sides: the dinosaurs are team 0 in odd rounds, team 1 in even ones.
void lados(Estado& e, Estado::Sala& r) {
    Estado::Fuga& f = *r.partida->fuga;
    f.dino = (std::max<std::int64_t>(r.partida->rodada, 1) % 2 == 1) ? 0 : 1;
    f.formas.clear();
    f.trex = escolher_trex(e, r);
    lib::log(fmt::format("servidor: fuga rodada {} dinos time {} trex {}", r.partida->rodada, f.dino, f.trex));
}

void fim_da_rodada_fuga(Estado& e, Estado::Sala& r) {
    Estado::Fuga& f = *r.partida->fuga;
    if (f.acabou) return;
    f.acabou = true;
    const std::int64_t humanos = f.dino == 0 ? 1 : 0;
    const auto d = f.da_rodada[static_cast<std::size_t>(f.dino)], h = f.da_rodada[static_cast<std::size_t>(humanos)];
    const std::int64_t vence = d > h ? f.dino : h > d ? humanos : -1;
    e.para_partida(r, lib::Json{{"t", "rend"}, {"win", vence}, {"score", e.placar(r)}});
    lib::log(fmt::format("servidor: fuga rodada {} vence {}", r.partida->rodada, vence));
    if (r.partida->rodada >= 2 && std::max(f.pontos[0], f.pontos[1]) >= r.kills) return e.terminar(r);
    f.proxima = lib::relogio()->agora() + kEntreRodadas;
}

// Once both sides have had their run (from the third round on), the goal ends the round and
// the match the moment a side reaches it.
void fim_na_meta(Estado& e, Estado::Sala& r) {
    const Estado::Fuga& f = *r.partida->fuga;
    if (f.acabou || r.partida->acabou || r.partida->rodada < 3 || std::max(f.pontos[0], f.pontos[1]) < r.kills) return;
    fim_da_rodada_fuga(e, r);
}

// Points for a side: this round's and the match's.
void pontuar(Estado::Fuga& f, std::int64_t time, std::int64_t pontos) {
    const std::size_t i = time == 1 ? 1 : 0;
    f.pontos[i] += pontos;
    f.da_rodada[i] += pontos;
}

// A human out through exit `saida`: the pause before his next escape, the exit he may not
// use next, the dinosaurs' hold broken, 5 for his side and an objective for him; the same
// for a client's touch and a scripted player's.
void escapar(Estado& e, Estado::Sala& r, const std::string& id, std::size_t saida, std::int64_t time, lib::Instante agora) {
    Estado::Fuga& f = *r.partida->fuga;
    f.toque[id] = agora + kPausaToque;
    f.ultima[id] = saida;
    f.bloqueio = agora + kBloqueio;
    pontuar(f, time, kPontosFuga);
    e.missao(r, id);
    lib::log(fmt::format("servidor: fuga {} escapou pela saida {}", id, saida));
    e.para_partida(r, lib::Json{{"t", "touch"}, {"id", id}, {"score", e.placar(r)}});
    fim_na_meta(e, r);
}

}  // namespace

bool Estado::dinossauro(const Sala& r, std::string_view id) const {
    if (!r.partida || !r.partida->fuga) return false;
    for (const auto& [sid, j] : r.partida->jogadores)
        if (const Sessao* o = achar(sid); o && o->jogador == id) return time_de(r, sid) == r.partida->fuga->dino;
    for (const Falso& f : r.partida->falsos)
        if (f.id == id) return f.team == r.partida->fuga->dino;
    return false;
}

std::int64_t Estado::fuga_vida(const Sala& r, std::string_view id) const {
    if (!dinossauro(r, id)) return kVidaCheia;
    const Fuga& f = *r.partida->fuga;
    if (id == f.trex) return kEspecies[kTrex].vida;
    const auto it = f.formas.find(std::string(id));
    return kEspecies[it == f.formas.end() ? 0 : it->second].vida;
}

void Estado::fuga_comecar(Sala& r) {
    // Made with the match, so that the first "game" already names the sides and the T-Rex;
    // the exits are held from the first round's start.
    const lib::Instante agora = lib::relogio()->agora();
    if (r.partida->fuga) {
        r.partida->fuga->bloqueio = (r.partida->inicio ? *r.partida->inicio : agora) + kBloqueio;
        return;
    }
    Fuga f;
    // The escape points of the map, from the pack's mission objects.
    if (!cfg.pacote.empty())
        if (const auto texto = lib::read_file(cfg.pacote / "static/game/mission_objs.json", 1u << 20))
            if (const auto doc = lib::parse_json(*texto); doc && doc->is_object())
                for (const auto& [chave, v] : doc->items()) {
                    if (lib::to_lower(chave) != lib::to_lower(r.map)) continue;
                    if (v.is_array())
                        for (const lib::Json& o : v) {
                            const lib::Json& pos = em(o, "pos");
                            if (texto_de(o, "type") != "escape" || !pos.is_array() || pos.size() < 3) continue;
                            Vec3 p{};
                            bool ok = true;
                            for (std::size_t i = 0; i < 3; ++i) {
                                ok = ok && pos[i].is_number() && std::isfinite(pos[i].get<double>());
                                if (ok) p[i] = pos[i].get<float>();
                            }
                            if (ok && f.saidas.size() < 64) f.saidas.push_back(p);
                        }
                    break;
                }
    if (f.saidas.empty()) lib::log(fmt::format("servidor: mapa {} sem pontos de fuga", r.map));
    f.bloqueio = (r.partida->inicio ? *r.partida->inicio : agora) + kBloqueio;
    r.partida->fuga = std::move(f);
    lados(*this, r);
}

lib::Json Estado::fuga_esc(const Sala& r) const {
    const Fuga& f = *r.partida->fuga;
    return lib::Json{{"dino", f.dino}, {"trex", f.trex.empty() ? lib::Json() : lib::Json(f.trex)}};
}

lib::Json Estado::fuga_rodada(const Sala& r) const {
    const Partida& p = *r.partida;
    const lib::Instante agora = lib::relogio()->agora();
    return lib::Json{{"n", p.rodada}, {"el", p.inicio ? segundos_ate(*p.inicio, agora) : 0.0}, {"esc", fuga_esc(r)}};
}

void Estado::fuga_passo(Sala& r, lib::Instante agora) {
    Partida& p = *r.partida;
    Fuga& f = *p.fuga;
    if (f.acabou) {
        if (!f.proxima || agora < *f.proxima) return;
        // The next round: the sides swap, a new T-Rex, everyone back at a spawn point with the
        // health of his side.
        ++p.rodada;
        f.acabou = false;
        f.proxima.reset();
        f.da_rodada = {};
        f.toque.clear();
        f.ultima.clear();
        p.inicio = agora + cfg.congelamento;
        p.fim = *p.inicio + duracao_da_rodada(r);
        f.bloqueio = *p.inicio + kBloqueio;
        quebraveis_da_rodada(r);
        lados(*this, r);
        for (auto& [sid, j] : p.jogadores)
            if (const Sessao* o = achar(sid); o && j.carregou) nascer(r, *o, j);
        for (Falso& x : p.falsos) nascer_falso(r, x);
        const double congela = std::chrono::duration<double>(cfg.congelamento).count();
        para_partida(r, lib::Json{{"t", "round"}, {"n", p.rodada}, {"score", placar(r)}, {"el", -congela},
                                  {"esc", fuga_esc(r)}});
        para_partida(r, lib::Json{{"t", "go"}, {"left", segundos_ate(agora, *p.fim)}});
        return;
    }
    if (!p.inicio || agora < *p.inicio) return;
    // The dinosaurs held every exit for a while.
    if (agora >= f.bloqueio) {
        f.bloqueio = agora + kBloqueio;
        pontuar(f, f.dino, kPontosBloqueio);
        para_partida(r, lib::Json{{"t", "escscore"}, {"score", placar(r)}});
        fim_na_meta(*this, r);
    }
    if (p.fim && agora >= *p.fim) fim_da_rodada_fuga(*this, r);
}

void Estado::fuga_toque(Sala& r, Sessao& s, const lib::Json& m) {
    Partida& p = *r.partida;
    Fuga& f = *p.fuga;
    const lib::Instante agora = lib::relogio()->agora();
    if (!rodada_aberta(r)) return;
    // The sender itself, or a bot it runs; a living human.
    const std::string id = texto_de(m, "id");
    Jogador* j = nullptr;
    if (id == s.jogador) j = jogador_de(r, s.sid);
    else if (Falso* x = falso(r, id); x && !x->dono.empty() && x->dono == s.jogador) j = &x->j;
    if (!j || j->morto || !j->pos || dinossauro(r, id)) return;
    if (const auto t = f.toque.find(id); t != f.toque.end() && agora < t->second) return;
    // Where the server last saw him, not where he says he is.
    const Vec3& eu = *j->pos;
    std::optional<std::size_t> saida;
    for (std::size_t i = 0; i < f.saidas.size() && !saida; ++i) {
        const Vec3& q = f.saidas[i];
        if (std::hypot(q[0] - eu[0], q[2] - eu[2]) <= kAlcanceFuga && std::abs(q[1] - eu[1]) <= kAlturaFuga) saida = i;
    }
    if (!saida) return;
    // Out once through an exit: the next escape is through another one (no camping at a door).
    if (const auto u = f.ultima.find(id); u != f.ultima.end() && u->second == *saida) return;
    escapar(*this, r, id, *saida, time_do_id(r, id).value_or(0), agora);
}

void Estado::fuga_efeito(Sala& r, const std::string& id, const lib::Json& fx) {
    Fuga& f = *r.partida->fuga;
    if (texto_de(fx, "k") != "up" || id == f.trex || !dinossauro(r, id)) return;
    // Only the spitter's clips are its own (the others' are shared by two kinds): its health.
    if (texto_de(fx, "a").find("Escape_Attack") == std::string::npos || (f.formas.contains(id) && f.formas[id] == 1))
        return;
    const std::int64_t antes = fuga_vida(r, id);
    f.formas[id] = 1;
    if (Jogador* j = jogador_por_id(r, id); j && !j->morto) j->hp = std::max<std::int64_t>(1, j->hp + fuga_vida(r, id) - antes);
}

std::optional<double> Estado::fuga_dano(Sala& r, const std::string& de, const std::string& alvo, double dano) {
    if (!std::isfinite(dano)) dano = 0;
    dano = std::max(dano, 0.0);
    if (!dinossauro(r, de)) return std::min(dano, kMaxDanoPorAcerto);
    Fuga& f = *r.partida->fuga;
    const bool trex = de == f.trex;
    // The kind an attack gives away: the server learns the form's health from it; the damage
    // taken so far stays taken.
    const auto aprender = [&](std::size_t especie) {
        if (trex || (f.formas.contains(de) ? f.formas[de] : 0) == especie) return;
        Jogador* j = jogador_por_id(r, de);
        const std::int64_t antes = fuga_vida(r, de);
        f.formas[de] = especie;
        if (j && !j->morto) j->hp = std::max<std::int64_t>(1, j->hp + fuga_vida(r, de) - antes);
    };
    // The blast that kills its own dinosaur.
    if (alvo == de) {
        if (dano > 0) aprender(2);
        return std::min(dano, 9999.0);
    }
    // Damage that only one kind deals.
    std::optional<std::size_t> so;
    int quantas = 0;
    for (std::size_t k = 0; k < kTrex; ++k)
        for (const Ataque& a : kEspecies[k].ataques)
            if (a.dano == dano && (!so || *so != k)) so = k, ++quantas;
    if (quantas == 1) aprender(*so);
    // At most what an attack of the form deals that far (the T-Rex's, else any kind's).
    const Jogador* a = jogador_por_id(r, de);
    const Jogador* b = jogador_por_id(r, alvo);
    const float longe = a && b && a->pos && b->pos ? std::hypot((*a->pos)[0] - (*b->pos)[0], (*a->pos)[1] - (*b->pos)[1],
                                                                (*a->pos)[2] - (*b->pos)[2])
                                                   : 0.0f;
    std::optional<double> teto;
    for (std::size_t k = trex ? kTrex : 0; k < (trex ? kTrex + 1 : kTrex); ++k)
        for (const Ataque& at : kEspecies[k].ataques)
            if (longe <= at.alcance + kFolgaMordida) teto = std::max(teto.value_or(0.0), at.dano);
    if (!teto) return std::nullopt;
    return std::min(dano, *teto);
}

void Estado::fuga_abate(Sala& r, const std::string& de, const std::string& alvo) {
    Fuga& f = *r.partida->fuga;
    if (f.acabou || de == alvo || !dinossauro(r, de) || dinossauro(r, alvo)) return;
    pontuar(f, f.dino, kPontosAbateDino);
}

void Estado::fuga_meta(Sala& r) { fim_na_meta(*this, r); }

std::optional<Vec3> Estado::fuga_destino(Sala& r, const Falso& f) {
    const Fuga& fu = *r.partida->fuga;
    if (fu.acabou || f.j.morto || !f.j.pos) return std::nullopt;
    const Vec3& eu = *f.j.pos;
    std::optional<Vec3> melhor;
    float perto = 0;
    const auto considerar = [&](const Vec3& q) {
        const float d = std::hypot(q[0] - eu[0], q[2] - eu[2]);
        if (!melhor || d < perto) melhor = q, perto = d;
    };
    if (f.team == fu.dino) {
        // A dinosaur hunts the nearest living human.
        cada_jogador_com_time(*this, r, [&](const std::string&, Jogador& j, std::int64_t time, Falso*) {
            if (!j.morto && j.pos && time != fu.dino) considerar(*j.pos);
        });
        return melhor;
    }
    // A human runs for the nearest exit; once out through one, for the exit farthest from
    // it, across the map and past the dinosaurs.
    const auto u = fu.ultima.find(f.id);
    if (u == fu.ultima.end() || u->second >= fu.saidas.size()) {
        for (const Vec3& q : fu.saidas) considerar(q);
        return melhor;
    }
    const Vec3& usada = fu.saidas[u->second];
    float longe = -1;
    for (std::size_t i = 0; i < fu.saidas.size(); ++i) {
        const Vec3& q = fu.saidas[i];
        const float d = std::hypot(q[0] - usada[0], q[2] - usada[2]);
        if (i != u->second && d > longe) melhor = q, longe = d;
    }
    return melhor;
}

void Estado::fuga_roteiro(Sala& r, Falso& f, lib::Instante agora) {
    Partida& p = *r.partida;
    Fuga& fu = *p.fuga;
    if (fu.acabou || f.j.morto || !f.j.pos || !em_jogo_agora(p)) return;
    const Vec3 eu = *f.j.pos;
    if (f.team != fu.dino) {
        // At an exit: the touch its client would send.
        for (std::size_t i = 0; i < fu.saidas.size(); ++i) {
            const Vec3& q = fu.saidas[i];
            if (std::hypot(q[0] - eu[0], q[2] - eu[2]) > 3.0f || std::abs(q[1] - eu[1]) > 2.5f) continue;
            if (const auto t = fu.toque.find(f.id); t != fu.toque.end() && agora < t->second) return;
            if (const auto u = fu.ultima.find(f.id); u != fu.ultima.end() && u->second == i) continue;
            return escapar(*this, r, f.id, i, f.team, agora);
        }
        return;
    }
    // A dinosaur bites the nearest human within its bite (the T-Rex's, else the first kind's):
    // the clip for the others' clients, then the hit.
    if (f.proxima_garra && agora < *f.proxima_garra) return;
    const Ataque& a = kEspecies[f.id == fu.trex ? kTrex : 0].ataques[1];
    Jogador* alvo = nullptr;
    std::string alvo_id;
    float perto = a.alcance + 0.6f;
    cada_jogador_com_time(*this, r, [&](const std::string& id, Jogador& j, std::int64_t time, Falso*) {
        if (j.morto || !j.pos || time == fu.dino) return;
        const float d = std::hypot((*j.pos)[0] - eu[0], (*j.pos)[2] - eu[2]);
        if (d < perto && std::abs((*j.pos)[1] - eu[1]) < 1.5f) alvo = &j, alvo_id = id, perto = d;
    });
    if (!alvo) return;
    f.proxima_garra = agora + std::chrono::milliseconds(800);
    f.mira = alvo_id;
    f.mirou = agora;
    const double ms = std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count();
    para_partida(r, lib::Json{{"t", "fx"}, {"k", "up"}, {"id", f.id}, {"a", a.clipe}, {"ts", std::floor(ms)}, {"from", f.id}});
    ferir(r, f.j, f.id, *alvo, alvo_id, a.dano, false, false, lib::Json(""));
}

}  // namespace jogo
