// The infection mode's rules on the battle server: every round starts with everyone human
// (team 1); after the countdown the server names the alphas ("zinf" with "alpha"), an
// infected player's claw that kills a human brings him back infected at once, the last human
// is named ("zlast"), the round ends with everyone infected (win 0) or with humans left at
// its time (win 1), and the next round makes everyone human again. The score is rounds won.
// The scripted players play both sides: the infected chase and claw the nearest human.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"

namespace jogo {
namespace {

using Vec3 = std::array<float, 3>;
using Estado = Servidor::Estado;


// Every player of the match by id with its record: the sessions that loaded, then the
// players the server added.
template <typename F>
void cada_jogador(Estado& e, Estado::Sala& r, F&& f) {
    for (auto& [sid, j] : r.partida->jogadores)
        if (const Estado::Sessao* o = e.achar(sid); o && j.carregou) f(o->jogador, j, nullptr);
    for (Estado::Falso& x : r.partida->falsos) f(x.id, x.j, &x);
}

// The round ends: the score, "rend" to everyone, the match's end or the next round's time.
void fim_da_rodada_zumbi(Estado& e, Estado::Sala& r, std::int64_t vence) {
    Estado::Zumbi& z = *r.partida->zumbi;
    if (z.acabou) return;
    z.acabou = true;
    ++z.vitorias[vence == 1 ? 1 : 0];
    e.para_partida(r, lib::Json{{"t", "rend"}, {"win", vence}, {"score", e.placar(r)}});
    lib::log(fmt::format("servidor: infeccao rodada {} vence {}", r.partida->rodada, vence));
    if (z.vitorias[vence == 1 ? 1 : 0] >= r.kills) return e.terminar(r);
    z.proxima = lib::relogio()->agora() + kEntreRodadas;
}

// After an infection: no human left ends the round; one left is named once. The killed who
// are about to stand up infected count as neither.
void contar_humanos(Estado& e, Estado::Sala& r) {
    Estado::Zumbi& z = *r.partida->zumbi;
    if (z.acabou || !z.comecou) return;
    std::vector<std::string> humanos;
    cada_jogador(e, r, [&](const std::string& id, Estado::Jogador&, Estado::Falso*) {
        if (!z.infectados.contains(id) && !z.virando.contains(id)) humanos.push_back(id);
    });
    if (humanos.empty()) return z.virando.empty() ? fim_da_rodada_zumbi(e, r, 0) : void();
    if (humanos.size() == 1 && !z.ultimo) {
        z.ultimo = humanos.front();
        e.para_partida(r, lib::Json{{"t", "zlast"}, {"id", humanos.front()}});
    }
}

// One player turned: infected and standing, at the infected's health.
void infectar(Estado& e, Estado::Sala& r, const std::string& id, Estado::Jogador& j, Estado::Falso* f, bool alfa) {
    Estado::Zumbi& z = *r.partida->zumbi;
    z.infectados.insert(id);
    if (alfa) z.alfas.insert(id);
    j.morto = false;
    j.renasce.reset();
    j.espera_killcam = false;
    j.hp = e.vida_de(r, id);
    if (f) f->team = 0;
}

}  // namespace

bool Estado::infectado(const Sala& r, std::string_view id) const {
    return r.partida && r.partida->zumbi && r.partida->zumbi->infectados.contains(std::string(id));
}

std::int64_t Estado::vida_de(const Sala& r, std::string_view id) const {
    if (r.partida && r.partida->fuga) return fuga_vida(r, id);
    if (!infectado(r, id)) return kVidaCheia;
    return r.partida->zumbi->alfas.contains(std::string(id)) ? kVidaAlfa : kVidaInfectado;
}

void Estado::zumbi_comecar(Sala& r) {
    Partida& p = *r.partida;
    Zumbi z;
    z.infeccao = (p.inicio ? *p.inicio : lib::relogio()->agora()) + kContagemInfeccao;
    for (Falso& f : p.falsos) f.team = 1;
    p.zumbi = std::move(z);
}

lib::Json Estado::zumbi_rodada(const Sala& r) const {
    const Partida& p = *r.partida;
    const lib::Instante agora = lib::relogio()->agora();
    return lib::Json{{"n", p.rodada},
                     {"el", p.inicio ? segundos_ate(*p.inicio, agora) : 0.0},
                     {"zom", p.zumbi->comecou && !p.zumbi->acabou}};
}

void Estado::zumbi_morte(Sala& r, Jogador& j, const std::string& id) {
    Zumbi& z = *r.partida->zumbi;
    // Before the countdown ends (a fall, a grenade of one's own) a human respawns as usual;
    // an infected player respawns infected.
    if (z.acabou || !z.comecou || z.infectados.contains(id)) return;
    j.renasce.reset();
    j.espera_killcam = false;
    z.virando[id] = lib::relogio()->agora() + kVirarInfectado;
}

void Estado::zumbi_passo(Sala& r, lib::Instante agora) {
    Partida& p = *r.partida;
    Zumbi& z = *p.zumbi;
    if (z.acabou) {
        if (!z.proxima || agora < *z.proxima) return;
        // The next round: everyone human at full health, the freeze, the countdown.
        Zumbi nova;
        nova.vitorias = z.vitorias;
        z = std::move(nova);
        ++p.rodada;
        p.inicio = agora + cfg.congelamento;
        p.fim = *p.inicio + duracao_da_rodada(r);
        z.infeccao = *p.inicio + kContagemInfeccao;
        quebraveis_da_rodada(r);
        for (Falso& f : p.falsos) f.team = 1;
        for (auto& [sid, j] : p.jogadores)
            if (const Sessao* o = achar(sid); o && j.carregou) nascer(r, *o, j);
        for (Falso& f : p.falsos) nascer_falso(r, f);
        const double congela = std::chrono::duration<double>(cfg.congelamento).count();
        para_partida(r, lib::Json{{"t", "round"}, {"n", p.rodada}, {"score", placar(r)}, {"el", -congela}});
        para_partida(r, lib::Json{{"t", "go"}, {"left", segundos_ate(agora, *p.fim)}});
        return;
    }
    // The killed stand up infected.
    for (auto it = z.virando.begin(); it != z.virando.end();) {
        if (agora < it->second) {
            ++it;
            continue;
        }
        const std::string id = it->first;
        it = z.virando.erase(it);
        Jogador* j = jogador_por_id(r, id);
        if (!j) continue;   // gone meanwhile
        infectar(*this, r, id, *j, falso(r, id), false);
        para_partida(r, lib::Json{{"t", "zinf"}, {"ids", lib::Json::array({id})}});
    }
    contar_humanos(*this, r);
    if (z.acabou) return;
    if (!z.comecou && agora >= z.infeccao) {
        // The alphas: one for every eight players, drawn among those standing; alone, a
        // player waits for company.
        std::vector<std::string> vivos;
        cada_jogador(*this, r, [&](const std::string& id, Jogador& j, Falso*) {
            if (!j.morto) vivos.push_back(id);
        });
        if (vivos.size() >= 2) {
            const std::string semente = aleatorio_hex(8);
            std::seed_seq seq(semente.begin(), semente.end());
            std::mt19937 gerador(seq);
            std::shuffle(vivos.begin(), vivos.end(), gerador);
            vivos.resize(std::max<std::size_t>(1, vivos.size() / kJogadoresPorAlfa));
            z.comecou = true;
            for (const std::string& id : vivos)
                if (Jogador* j = jogador_por_id(r, id)) infectar(*this, r, id, *j, falso(r, id), true);
            lib::Json ids = lib::Json::array();
            for (const std::string& id : vivos) ids.push_back(id);
            para_partida(r, lib::Json{{"t", "zinf"}, {"ids", std::move(ids)}, {"alpha", true}});
            contar_humanos(*this, r);
            if (z.acabou) return;
        }
    }
    // The round's time ran out with humans standing: they held.
    if (p.fim && agora >= *p.fim) fim_da_rodada_zumbi(*this, r, 1);
}

std::optional<Vec3> Estado::zumbi_destino(Sala& r, const Falso& f) {
    const Zumbi& z = *r.partida->zumbi;
    if (z.acabou || f.j.morto || !f.j.pos || !z.infectados.contains(f.id)) return std::nullopt;
    std::optional<Vec3> melhor;
    float perto = 0;
    cada_jogador(*this, r, [&](const std::string& id, Jogador& j, Falso*) {
        if (j.morto || !j.pos || z.infectados.contains(id)) return;
        const float d = std::hypot((*j.pos)[0] - (*f.j.pos)[0], (*j.pos)[2] - (*f.j.pos)[2]);
        if (!melhor || d < perto) melhor = *j.pos, perto = d;
    });
    return melhor;
}

void Estado::zumbi_garra(Sala& r, Falso& f, lib::Instante agora) {
    Zumbi& z = *r.partida->zumbi;
    if (z.acabou || f.j.morto || !f.j.pos || (f.proxima_garra && agora < *f.proxima_garra)) return;
    Jogador* alvo = nullptr;
    std::string alvo_id;
    float perto = kAlcanceGarra;
    cada_jogador(*this, r, [&](const std::string& id, Jogador& j, Falso*) {
        if (j.morto || !j.pos || z.infectados.contains(id)) return;
        const float d = std::hypot((*j.pos)[0] - (*f.j.pos)[0], (*j.pos)[2] - (*f.j.pos)[2]);
        if (d < perto && std::abs((*j.pos)[1] - (*f.j.pos)[1]) < kAlturaGarra) alvo = &j, alvo_id = id, perto = d;
    });
    if (!alvo) return;
    f.proxima_garra = agora + kRitmoGarra;
    f.mira = alvo_id;
    f.mirou = agora;
    ferir(r, f.j, f.id, *alvo, alvo_id, kDanoGarra, false, false, lib::Json(kItemGarra));
}

}  // namespace jogo
