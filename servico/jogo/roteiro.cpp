// The players the server puts in a match itself: scripted players it moves and shoots with,
// and the room's bots, which the host's client runs.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <glm/geometric.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "rede/net.hpp"

namespace jogo {

Servidor::Estado::Falso* Servidor::Estado::falso(Sala& r, std::string_view id) {
    if (!r.partida) return nullptr;
    for (Falso& f : r.partida->falsos)
        if (f.id == id) return &f;
    return nullptr;
}

Servidor::Estado::Jogador* Servidor::Estado::jogador_por_id(Sala& r, std::string_view id) {
    if (Sessao* o = sessao_do_jogador(r, id)) return jogador_de(r, o->sid);
    if (Falso* f = falso(r, id)) return &f->j;
    return nullptr;
}

void Servidor::Estado::por_falsos(Sala& r) {
    // In the infection mode everyone starts human.
    const std::int64_t contra = r.mode == "zombie" ? 1 : time_de(r, r.host) == 1 ? 0 : 1;
    const Sessao* host = achar(r.host);
    const std::string dono = host ? host->jogador : std::string();
    if (r.roteiro > 0) r.partida->mapa = mapa_de(r.map);
    for (std::int64_t i = 0; i < r.roteiro; ++i) {
        Falso f;
        f.id = fmt::format("r{}", i + 1);
        f.nick = fmt::format("Roteiro {}", i + 1);
        f.team = contra;
        f.centro = {-6.0f + 6.0f * static_cast<float>(i % 3), i < 3 ? 0.0f : -8.0f};
        f.angulo = static_cast<float>(i);
        f.numero = static_cast<std::size_t>(i);
        r.partida->falsos.push_back(std::move(f));
    }
    std::int64_t numero = 0;
    for (std::int64_t time = 0; time < 2; ++time)
        for (std::int64_t i = 0; i < r.bots[static_cast<std::size_t>(time)]; ++i) {
            Falso f;
            f.id = fmt::format("b{}", ++numero);
            f.nick = fmt::format("Bot {}", numero);
            f.team = r.mode == "zombie" ? 1 : time;
            f.dono = dono;
            r.partida->falsos.push_back(std::move(f));
        }
}

void Servidor::Estado::nascer_falso(Sala& r, Falso& f) {
    f.j.hp = vida_de(r, f.id);
    f.j.morto = false;
    f.j.renasce.reset();
    // A scripted player stands on the map: at a spawn point of its side (one each, in
    // turn), its loop around the point where it came in.
    if (f.dono.empty() && r.partida->mapa) {
        const Mapa& m = *r.partida->mapa;
        std::vector<const Mapa::Ponto*> pontos;
        for (const Mapa::Ponto& p : m.spawns)
            if (p.team == f.team) pontos.push_back(&p);
        glm::vec3 pe(f.centro[0], 0.3f, f.centro[1]);
        if (!pontos.empty()) {
            const Mapa::Ponto& p = *pontos[f.numero % pontos.size()];
            pe = glm::vec3(p.x, p.y + 0.3f, p.z);
            // The loop lies ahead of the spawn, towards the middle of the map.
            const float l = std::max(std::hypot(p.x, p.z), 0.001f);
            const float ate = std::min(l, kRaioVolta + 1);
            f.centro = {p.x - p.x / l * ate, p.z - p.z / l * ate};
        }
        f.corpo.emplace(pe);
        f.j.pos = std::array<float, 3>{pe.x, pe.y, pe.z};
    }
    para_partida(r, lib::Json{{"t", "spawn"}, {"id", f.id}});
}

namespace {

// The next point of a scripted player's loop.
glm::vec3 ponto_da_volta(const std::array<float, 2>& centro, float angulo) {
    return {centro[0] + kRaioVolta * std::cos(angulo), 0, centro[1] + kRaioVolta * std::sin(angulo)};
}

}  // namespace

void Servidor::Estado::roteiro(Sala& r, Falso& f, lib::Instante agora) {
    if (f.proximo_quadro && agora < *f.proximo_quadro) return;
    const float passo = std::chrono::duration<float>(kQuadroRoteiro).count();
    f.proximo_quadro = agora + kQuadroRoteiro;
    if (f.j.morto) return;
    Partida& p = *r.partida;
    // A royale's scripted player in the plane or in the air moves itself.
    if (p.royale && royale_no_ar(r, f, agora)) return;
    float x = 0, y = 0, z = 0;
    bool andando = true;
    // The bomb mode's objective, when it has one for this player, takes the place of its loop.
    const std::optional<std::array<float, 3>> destino =
        p.bomba     ? bomba_destino(r, f)
        : p.zumbi   ? zumbi_destino(r, f)
        : p.dom     ? dom_destino(r, f)
        : p.kconf   ? kconf_destino(r, f)
        : p.gungame ? gungame_destino(r, f)
        : p.royale  ? royale_destino(r, f)
        : p.fuga    ? fuga_destino(r, f)
                    : std::nullopt;
    if (destino && f.corpo && p.mapa) {
        physics::Mover& c = *f.corpo;
        glm::vec3 para((*destino)[0] - c.pos.x, 0, (*destino)[2] - c.pos.z);
        const float l = glm::length(para);
        const glm::vec3 desejo = l > kChegou ? para / l : glm::vec3(0);
        c.step(p.mapa->chao, desejo, kVelocidade, passo, kRampa);
        if (c.pos.y < kQuedaMaxima) {
            nascer_falso(r, f);
            return;
        }
        if (l > kChegou) f.yaw = std::atan2(-desejo.x, -desejo.z);
        x = c.pos.x, y = c.pos.y, z = c.pos.z;
        andando = glm::length(c.vel) > 0.1f;
    } else if (destino) {
        const glm::vec3 eu = f.j.pos ? glm::vec3((*f.j.pos)[0], (*f.j.pos)[1], (*f.j.pos)[2])
                                     : glm::vec3(f.centro[0], 0, f.centro[1]);
        glm::vec3 para((*destino)[0] - eu.x, 0, (*destino)[2] - eu.z);
        const float l = glm::length(para);
        const float anda = std::min(l, kVelocidade * passo);
        const glm::vec3 aqui = l > 0 ? eu + para / l * anda : eu;
        if (l > 0) f.yaw = std::atan2(-para.x, -para.z);
        x = aqui.x, y = (*destino)[1], z = aqui.z;
        andando = anda > 0.01f;
    } else if (f.corpo && p.mapa) {
        // It walks towards its loop's next point on the map's floor (up the steps, never
        // through a wall); a point reached, or one it cannot get nearer to, gives the next.
        physics::Mover& c = *f.corpo;
        glm::vec3 alvo = ponto_da_volta(f.centro, f.angulo);
        glm::vec3 para(alvo.x - c.pos.x, 0, alvo.z - c.pos.z);
        float l = glm::length(para);
        if (l < kChegou) {
            f.angulo += kPassoDaVolta;
            alvo = ponto_da_volta(f.centro, f.angulo);
            para = glm::vec3(alvo.x - c.pos.x, 0, alvo.z - c.pos.z);
            l = glm::length(para);
        }
        const glm::vec3 antes = c.pos;
        const glm::vec3 desejo = l > 0 ? para / l : glm::vec3(0);
        c.step(p.mapa->chao, desejo, kVelocidade, passo, kRampa);
        // Held back for a while (a wall, a step too high): on to the next point.
        const bool parado = glm::length(glm::vec2(c.pos.x - antes.x, c.pos.z - antes.z)) < kVelocidade * passo * 0.2f;
        f.preso = parado ? f.preso + 1 : 0;
        if (f.preso >= kPassosPreso) {
            f.preso = 0;
            f.angulo += kPassoDaVolta;
        }
        // Fell off the map: back where it came in.
        if (c.pos.y < kQuedaMaxima) {
            nascer_falso(r, f);
            return;
        }
        if (l > 0) f.yaw = std::atan2(-desejo.x, -desejo.z);
        x = c.pos.x, y = c.pos.y, z = c.pos.z;
        andando = glm::length(c.vel) > 0.1f;
    } else {
        f.angulo += kVelocidade / kRaioVolta * passo;
        x = f.centro[0] + kRaioVolta * std::cos(f.angulo);
        z = f.centro[1] + kRaioVolta * std::sin(f.angulo);
        // Walking along the loop: the velocity is (-sin, cos) of the angle; forward is (-sin yaw, -cos yaw).
        f.yaw = std::atan2(std::sin(f.angulo), -std::cos(f.angulo));
    }
    f.j.pos = std::array<float, 3>{x, y, z};
    // In a fight it faces its target, wherever it walks.
    f.pitch = 0;
    if (f.mirou && agora - *f.mirou < kMira) {
        if (const Jogador* alvo = jogador_por_id(r, f.mira); alvo && !alvo->morto && alvo->pos) {
            const glm::vec3 d((*alvo->pos)[0] - x, (*alvo->pos)[1] + kPeito - (y + kOlhos), (*alvo->pos)[2] - z);
            const float l = glm::length(d);
            if (l > 0.001f) {
                f.yaw = std::atan2(-d.x, -d.z);
                f.pitch = std::asin(std::clamp(d.y / l, -1.0f, 1.0f));
            }
        }
    }

    // An infected one claws instead of shooting.
    const bool garra = infectado(r, f.id);
    if (garra) zumbi_garra(r, f, agora);
    // The escape mode: a dinosaur bites instead of shooting, a human touches the exits.
    const bool dino = dinossauro(r, f.id);
    if (p.fuga) fuga_roteiro(r, f, agora);
    if (!f.proximo_tiro) f.proximo_tiro = agora + kRitmoTiro;
    if (!garra && !dino && agora >= *f.proximo_tiro && (!p.royale || royale_em_pe(r, f.id))) {
        f.proximo_tiro = agora + kRitmoTiro;
        atirar_roteiro(r, f);
    }

    net::StateEntry e;
    e.id = f.id;
    e.text = garra ? "323010" : dino ? "m7" : gungame_arma(r, f.id);
    e.b = andando ? -1 : 0;
    e.x = x;
    e.y = y;
    e.z = z;
    e.yaw = f.yaw;
    e.pitch = f.pitch;
    e.flag1 = true;
    e.flag2 = true;
    quadro_falso(r, f, e);
}

void Servidor::Estado::quadro_falso(Sala& r, Falso& f, const net::StateEntry& e) {
    const double ms = std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count();
    f.j.carimbo = std::max(std::floor(ms), f.j.carimbo + 1);
    const net::Bytes corpo = net::encode_state_message(f.j.carimbo, {e});
    std::string reg;
    reg.push_back(1);
    reg.push_back(static_cast<char>(f.id.size()));
    reg += f.id;
    reg.append(reinterpret_cast<const char*>(corpo.data() + 1), corpo.size() - 1);
    for (const auto& [sid, o] : r.partida->jogadores) {
        const Sessao* x2 = sessao(sid);
        if (!x2) continue;
        if (const std::optional<LinkId> para = x2->relay ? x2->relay : x2->batalha)
            saida.push_back({*para, reg, false, 1000, true});
    }
}

void Servidor::Estado::atirar_roteiro(Sala& r, Falso& f) {
    Partida& p = *r.partida;
    const std::array<float, 3> eu = *f.j.pos;
    const glm::vec3 olho(eu[0], eu[1] + kOlhos, eu[2]);
    // The nearest enemy it can see: a player, or a bot a client runs; on a known map only
    // with a clear line on its shooting grid from the eye to the chest.
    Jogador* alvo = nullptr;
    std::string alvo_id;
    float melhor = kAlcanceTiro;
    const auto considerar = [&](Jogador& j, const std::string& id, std::int64_t time) {
        if (j.morto || !j.pos || (time == f.team && !modo_sem_times(r.mode))) return;
        if (p.royale && !royale_em_pe(r, id)) return;
        const glm::vec3 peito((*j.pos)[0], (*j.pos)[1] + kPeito, (*j.pos)[2]);
        const float d = glm::distance(peito, olho);
        if (!(d < melhor)) return;
        if (p.mapa && d > kPerto && p.mapa->tiro.raycast(olho, (peito - olho) / d, d - kFolga)) return;
        melhor = d;
        alvo = &j;
        alvo_id = id;
    };
    for (auto& [sid, j] : p.jogadores)
        if (const Sessao* o = sessao(sid)) considerar(j, o->jogador, time_de(r, sid));
    // The infected scripted players are the human ones' enemies too.
    for (Falso& o : p.falsos)
        if (!o.dono.empty() || ((p.zumbi || p.fuga || p.royale) && &o != &f)) considerar(o.j, o.id, o.team);
    if (!alvo) return;
    // The gun game's weapon of its level; on the knife's level a strike within reach only.
    const std::string arma = gungame_arma(r, f.id);
    if (p.gungame && arma == p.gungame->armas.back()) {
        if (melhor > kAlcanceFacada) return;
        f.mira = alvo_id;
        f.mirou = lib::relogio()->agora();
        return ferir(r, f.j, f.id, *alvo, alvo_id, kDanoFacada, false, false, lib::Json(arma));
    }
    const glm::vec3 peito((*alvo->pos)[0], (*alvo->pos)[1] + kPeito, (*alvo->pos)[2]);
    glm::vec3 d = peito - olho;
    d /= std::max(glm::length(d), 0.001f);
    f.yaw = std::atan2(-d.x, -d.z);
    f.pitch = std::asin(std::clamp(d.y, -1.0f, 1.0f));
    f.mira = alvo_id;
    f.mirou = lib::relogio()->agora();
    const double ms = std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count();
    para_partida(r, lib::Json{{"t", "fx"}, {"k", "shot"}, {"id", f.id}, {"ts", std::floor(ms)},
                              {"o", {olho.x, olho.y, olho.z}}, {"d", {d.x, d.y, d.z}}, {"w", arma}, {"from", f.id}});
    if (++f.tiros % 3 == 0) ferir(r, f.j, f.id, *alvo, alvo_id, kDanoRoteiro, false, false, lib::Json(arma));
}

}  // namespace jogo
