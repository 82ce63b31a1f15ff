// The scripted players' fight: whom they see (the map's line of sight, a field of view,
// anyone close), their reaction, and their shots: bursts whose cone tightens shot by shot,
// each a ray drawn in the cone against the target's body and the map, told to everyone as
// the shot it was; a knife strikes within reach.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <glm/geometric.hpp>

#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"

namespace jogo {
namespace {

using Estado = Servidor::Estado;

constexpr float kCampoDeVisao = 0.26f;       // cos of the half-angle it notices ahead (about 75 degrees)
constexpr float kSente = 8.0f;               // m: closer than this it notices anyone, behind it too
constexpr auto kOlharEmVolta = std::chrono::milliseconds(2500);   // after being hurt
// Back in sight this soon after losing him, a target is shot at after half the reaction.
constexpr auto kMemoriaCurta = std::chrono::milliseconds(1500);
constexpr float kAlvoCorrendo = 2.0f;        // m/s: a target this fast widens the cone
constexpr float kConeCorrendo = 1.35f, kConeAndando = 1.25f;
constexpr float kAlturaTronco = 1.1f;

glm::vec3 pe_de(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

double em_segundos(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

lib::Instante somar_segundos(lib::Instante t, double s) {
    return t + std::chrono::duration_cast<lib::Instante::duration>(std::chrono::duration<double>(std::max(0.0, s)));
}

}  // namespace

bool linha_de_visada(const Mapa* mapa, glm::vec3 olho, glm::vec3 pe) {
    if (!mapa) return true;
    for (const float altura : {kAlturaCabeca, kAlturaTronco}) {
        const glm::vec3 alvo = pe + glm::vec3(0, altura, 0);
        if (!(glm::length(alvo - olho) > kPerto)) return true;
        // The referee's own line: what a player's bullet passes (glass), their sight does too.
        if (mapa->linha_livre(olho, alvo)) return true;
    }
    return false;
}

std::vector<Estado::Adversario> Estado::adversarios(Sala& r, const Falso& f) {
    Partida& p = *r.partida;
    std::vector<Adversario> out;
    const bool todos = modo_sem_times(r.mode);
    const auto por = [&](Jogador& j, const std::string& id, std::int64_t time) {
        if (j.morto || !j.pos || id == f.id || (!todos && time == f.team)) return;
        if (p.royale && !royale_em_pe(r, id)) return;
        out.push_back({id, &j, pe_de(*j.pos)});
    };
    for (auto& [sid, j] : p.jogadores)
        if (const Sessao* o = sessao(sid); o && j.carregou) por(j, o->jogador, time_de(r, sid));
    for (Falso& o : p.falsos) por(o.j, o.id, o.team);
    return out;
}

void Estado::perceber(Sala& r, Falso& f, lib::Instante agora, const Habilidade& h) {
    Mente& m = f.mente;
    const Mapa* mapa = r.partida->mapa.get();
    const glm::vec3 eu = pe_de(*f.j.pos);
    const glm::vec3 olho = eu + glm::vec3(0, kOlhos, 0);
    // Hurt: it looks all around for a while.
    if (f.j.hp < m.vida_antes) m.olha_em_volta_ate = agora + kOlharEmVolta;
    m.vida_antes = f.j.hp;
    const bool em_volta = m.olha_em_volta_ate && agora < *m.olha_em_volta_ate;
    const glm::vec2 frente(-std::sin(f.yaw), -std::cos(f.yaw));

    const Adversario* atual = nullptr;
    const Adversario* melhor = nullptr;
    float perto = h.alcance;
    const auto lista = adversarios(r, f);
    for (const Adversario& a : lista) {
        // A new life under its spawn protection is no target yet.
        if (a.j->protegido_ate && agora < *a.j->protegido_ate) continue;
        const glm::vec3 d = a.pe - eu;
        const float l = glm::length(d);
        if (!(l <= h.alcance)) continue;
        const bool e_o_alvo = a.id == m.alvo;
        if (!e_o_alvo && !em_volta && l > kSente) {
            const glm::vec2 dh(d.x, d.z);
            const float lh = glm::length(dh);
            if (lh > 0.001f && glm::dot(dh / lh, frente) < kCampoDeVisao) continue;
        }
        if (!linha_de_visada(mapa, olho, a.pe)) continue;
        if (e_o_alvo) atual = &a;
        if (l < perto) perto = l, melhor = &a;
    }
    // Its enemy down, it falls back to a spawn point of its own side instead of waiting
    // where he fell for his next life.
    if (!m.alvo.empty() && !atual)
        if (const Jogador* a = jogador_por_id(r, m.alvo); !a || a->morto) {
            m.alvo.clear();
            m.viu_desde.reset();
            std::vector<const Mapa::Ponto*> pontos;
            if (mapa)
                for (const Mapa::Ponto& s : mapa->spawns)
                    if (s.team == f.team || modo_sem_times(r.mode)) pontos.push_back(&s);
            if (!pontos.empty()) {
                const auto i = static_cast<std::size_t>(sortear(m.sorteio) * static_cast<float>(pontos.size()));
                const Mapa::Ponto& s = *pontos[std::min(i, pontos.size() - 1)];
                m.passeio = glm::vec3(s.x, s.y, s.z);
                m.passeio_ate = somar_segundos(agora, 8.0 + 4.0 * sortear(m.sorteio));
            }
        }
    // It keeps to the one it fights while it sees him.
    const Adversario* escolhido = atual ? atual : melhor;
    if (!escolhido) {
        if (m.ve_alvo) m.viu_desde.reset();
        m.ve_alvo = false;
        m.na_rajada = 0;
        return;
    }
    if (escolhido->id != m.alvo || !m.viu_desde) {
        const bool volta = escolhido->id == m.alvo && m.viu_em && agora - *m.viu_em < kMemoriaCurta;
        m.alvo = escolhido->id;
        m.viu_desde = agora;
        m.na_rajada = 0;
        const double reacao = h.reacao * (0.8 + 0.45 * sortear(m.sorteio)) * (volta ? 0.5 : 1.0);
        m.proximo_disparo = somar_segundos(agora, reacao);
    }
    // How fast he moves across the ground, from where it saw him a step ago.
    if (m.ve_alvo && m.viu_em && agora > *m.viu_em) {
        const glm::vec2 d(escolhido->pe.x - m.onde_viu.x, escolhido->pe.z - m.onde_viu.z);
        m.rapidez_alvo = glm::length(d) / static_cast<float>(em_segundos(agora - *m.viu_em));
    } else {
        m.rapidez_alvo = 0;
    }
    m.ve_alvo = true;
    m.viu_em = agora;
    m.onde_viu = escolhido->pe;
}

std::string Estado::arma_do_roteiro(Sala& r, const Falso& f) {
    Partida& p = *r.partida;
    if (infectado(r, f.id)) return std::to_string(kItemGarra);
    if (p.gungame) return gungame_arma(r, f.id);
    if (p.royale) {
        const auto q = p.royale->quem.find(f.id);
        if (q != p.royale->quem.end()) {
            if (!q->second.primaria.empty()) return q->second.primaria;
            if (!q->second.secundaria.empty()) return q->second.secundaria;
        }
        return "301080";   // the knife every player lands with
    }
    return "m4a1";
}

void Estado::disparar_roteiro(Sala& r, Falso& f, lib::Instante agora, const Habilidade& h, const std::string& arma) {
    Mente& m = f.mente;
    if (!m.ve_alvo || (m.proximo_disparo && agora < *m.proximo_disparo)) return;
    Jogador* alvo = jogador_por_id(r, m.alvo);
    if (!alvo || alvo->morto || !alvo->pos) return;
    const PerfilArma perfil = perfil_da_arma(arma);
    const glm::vec3 eu = pe_de(*f.j.pos);
    const glm::vec3 pe = pe_de(*alvo->pos);
    const glm::vec3 olho = eu + glm::vec3(0, kOlhos, 0);
    const float longe = glm::length(pe - eu);
    const std::string alvo_id = m.alvo;
    if (perfil.corpo_a_corpo) {
        if (longe > perfil.alcance + kFolgaAlcance) return;
        m.proximo_disparo = somar_segundos(agora, perfil.intervalo);
        f.mira = alvo_id;
        f.mirou = agora;
        return ferir(r, f.j, f.id, *alvo, alvo_id, perfil.dano * h.dano, false, false, item_da_arma(arma));
    }
    if (longe > std::min(h.alcance, perfil.alcance)) return;
    if (m.na_rajada <= 0) {
        m.na_rajada = perfil.rajada_min +
                      static_cast<int>(sortear(m.sorteio) * static_cast<float>(perfil.rajada_max - perfil.rajada_min + 1));
        m.na_rajada = std::min(m.na_rajada, perfil.rajada_max);
        m.dispersao = h.dispersao_inicial * perfil.fator_dispersao;
    }
    // A target running across, or its own walk, spoils the aim.
    float cone = m.dispersao;
    if (f.corpo && glm::length(f.corpo->vel) > 0.5f) cone *= kConeAndando;
    if (m.rapidez_alvo > kAlvoCorrendo) cone *= kConeCorrendo;

    const glm::vec3 peito = pe + glm::vec3(0, kPeito, 0);
    const glm::vec3 mira = glm::normalize(peito - olho);
    const glm::vec3 dir = desvio(mira, cone, sortear(m.sorteio), sortear(m.sorteio));
    auto [parte, t] = tiro_no_corpo(olho, dir, pe);
    // The map stops a bullet before the body.
    if (parte != Parte::Nada && r.partida->mapa && !r.partida->mapa->linha_livre(olho, olho + dir * t))
        parte = Parte::Nada;

    f.yaw = std::atan2(-mira.x, -mira.z);
    f.pitch = std::asin(std::clamp(mira.y, -1.0f, 1.0f));
    f.mira = alvo_id;
    f.mirou = agora;
    const double ms = std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count();
    para_partida(r, lib::Json{{"t", "fx"}, {"k", "shot"}, {"id", f.id}, {"ts", std::floor(ms)},
                              {"o", {olho.x, olho.y, olho.z}}, {"d", {dir.x, dir.y, dir.z}}, {"w", arma}, {"from", f.id}});
    m.dispersao = std::max(h.dispersao_minima * perfil.fator_dispersao, m.dispersao * h.aperto);
    --m.na_rajada;
    const double pausa = m.na_rajada > 0 ? perfil.intervalo : perfil.intervalo + h.pausa * (0.7 + 0.6 * sortear(m.sorteio));
    m.proximo_disparo = somar_segundos(agora, pausa);
    if (parte == Parte::Nada) return;
    const bool cabeca = parte == Parte::Cabeca;
    ferir(r, f.j, f.id, *alvo, alvo_id, perfil.dano * h.dano * (cabeca ? kCabeca : 1.0), cabeca, false, item_da_arma(arma));
}

}  // namespace jogo
