// The scripted players' walk: to what the mode asks, else to their fight (a step aside
// between bursts, after a lost target to where it was last seen, a knife straight at him),
// else on a wander of their own that goes looking for enemies; along a path of the map's
// cells, on the body the clients' mover gives them, finding another way when held back.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"

namespace jogo {
namespace {

using Estado = Servidor::Estado;
using namespace std::chrono_literals;

constexpr auto kRecalcular = 6s;             // a path older than this is found again
constexpr auto kRecalcularMinimo = 400ms;    // but not more often than this for a moving goal
constexpr float kDestinoMudou = 1.5f;        // m the goal moves before a new path
constexpr float kPontoAlcancado = 0.45f;     // m from a path point to go on to the next
constexpr std::size_t kOlharAdiante = 4;     // points of the path it may cut straight to
constexpr auto kSemAvanco = 1500ms;          // held back this long: another way
constexpr float kAvanco = 0.5f;
constexpr auto kMemoriaDoAlvo = 5s;          // it looks for a lost target this long
constexpr float kPassoDeLado = 2.0f;         // m of a step aside in a fight
// Its wander towards an enemy ends this far from him (m), on its own side of him within
// this angle (radians).
constexpr float kPasseioPerto = 12.0f, kPasseioLonge = 22.0f, kDesvioPasseio = 0.7f;
constexpr float kChegouPasseio = 1.5f;

float sorteio_entre(std::uint32_t& s, float a, float b) { return a + (b - a) * sortear(s); }

lib::Instante mais(lib::Instante t, float s) {
    return t + std::chrono::duration_cast<lib::Instante::duration>(std::chrono::duration<float>(std::max(0.0f, s)));
}

}  // namespace

Navegacao* Estado::navegacao_de(Sala& r) {
    const std::shared_ptr<const Mapa>& mapa = r.partida->mapa;
    if (!mapa) return nullptr;
    if (auto it = navegacoes.find(r.map); it != navegacoes.end()) return it->second.get();
    // As many as the maps kept; the oldest code makes room.
    if (navegacoes.size() >= kMaxMapas) navegacoes.erase(navegacoes.begin());
    auto nav = std::make_shared<Navegacao>(std::shared_ptr<const physics::CollisionGrid>(mapa, &mapa->chao));
    return navegacoes.emplace(r.map, std::move(nav)).first->second.get();
}

bool Estado::andar_roteiro(Sala& r, Falso& f, const Plano& plano, const Habilidade& h, const PerfilArma& perfil,
                           lib::Instante agora, bool& andando) {
    Partida& p = *r.partida;
    Mente& m = f.mente;
    const float passo = std::chrono::duration<float>(kQuadroRoteiro).count();
    glm::vec3 eu((*f.j.pos)[0], (*f.j.pos)[1], (*f.j.pos)[2]);

    std::optional<glm::vec3> ir = plano.ir;
    bool parar = plano.segurar;
    if (!parar) {
        if (m.ve_alvo && !perfil.corpo_a_corpo && !plano.urgente) {
            // In a fight it stands its ground: still while it fires, a step aside in between.
            ir.reset();
            if (m.na_rajada > 0) {
                parar = true;
            } else {
                if (!m.lado_ate || agora >= *m.lado_ate) {
                    m.lado = sortear(m.sorteio) < 0.5f ? -1.0f : 1.0f;
                    m.lado_ate = mais(agora, sorteio_entre(m.sorteio, 0.8f, 1.8f));
                }
                const glm::vec2 d(m.onde_viu.x - eu.x, m.onde_viu.z - eu.z);
                const float l = glm::length(d);
                if (l > 0.001f) ir = eu + glm::vec3(-d.y / l, 0, d.x / l) * (m.lado * kPassoDeLado);
            }
        } else if (!ir) {
            const bool lembra = !m.alvo.empty() && m.viu_em && agora - *m.viu_em < kMemoriaDoAlvo;
            if (m.ve_alvo || (lembra && (plano.cacar || perfil.corpo_a_corpo))) {
                ir = m.onde_viu;
            } else {
                // Its own wander: now and then somewhere near an enemy (it goes looking for
                // them), else a spawn point of the map.
                const bool gasto = !m.passeio || !m.passeio_ate || agora >= *m.passeio_ate ||
                                   glm::length(glm::vec2(m.passeio->x - eu.x, m.passeio->z - eu.z)) < kChegouPasseio;
                if (gasto) {
                    m.passeio.reset();
                    const auto outros = plano.cacar ? adversarios(r, f) : std::vector<Adversario>{};
                    if (!outros.empty() && sortear(m.sorteio) < 0.75f) {
                        // Somewhere in sight of the nearest enemy, not on top of him: on its
                        // own side of him, a fair distance off.
                        const Adversario* perto = &outros.front();
                        for (const Adversario& a : outros)
                            if (glm::length(a.pe - eu) < glm::length(perto->pe - eu)) perto = &a;
                        glm::vec2 de_la(eu.x - perto->pe.x, eu.z - perto->pe.z);
                        const float l = glm::length(de_la);
                        const float ang = (l > 0.01f ? std::atan2(de_la.y, de_la.x) : sorteio_entre(m.sorteio, 0, 6.2831855f)) +
                                          sorteio_entre(m.sorteio, -kDesvioPasseio, kDesvioPasseio);
                        const float raio = sorteio_entre(m.sorteio, kPasseioPerto, kPasseioLonge);
                        m.passeio = perto->pe + glm::vec3(std::cos(ang) * raio, 0, std::sin(ang) * raio);
                    } else if (p.mapa && !p.mapa->spawns.empty()) {
                        const auto i = static_cast<std::size_t>(sortear(m.sorteio) * static_cast<float>(p.mapa->spawns.size()));
                        const Mapa::Ponto& s = p.mapa->spawns[std::min(i, p.mapa->spawns.size() - 1)];
                        m.passeio = glm::vec3(s.x, s.y, s.z);
                    }
                    m.passeio_ate = mais(agora, sorteio_entre(m.sorteio, 6, 11));
                }
                ir = m.passeio;
            }
        }
    }

    // Towards the next point of its path (or straight on, without one).
    glm::vec3 desejo(0);
    if (!parar && ir) {
        glm::vec3 alvo = *ir;
        Navegacao* nav = f.corpo ? navegacao_de(r) : nullptr;
        if (nav) {
            const bool novo = !m.destino || glm::length(*m.destino - *ir) > kDestinoMudou;
            const bool velho = !m.caminho_em || agora - *m.caminho_em > kRecalcular || m.no >= m.caminho.size();
            if ((novo || velho) && (!m.caminho_em || agora - *m.caminho_em >= kRecalcularMinimo || m.caminho.empty())) {
                m.caminho = nav->caminho(eu, *ir);
                m.no = 0;
                m.destino = *ir;
                m.caminho_em = agora;
            }
            while (m.no < m.caminho.size() &&
                   glm::length(glm::vec2(m.caminho[m.no].x - eu.x, m.caminho[m.no].z - eu.z)) < kPontoAlcancado)
                ++m.no;
            // Straight to a later point when nothing is in the way: no zigzag over the cells.
            for (std::size_t k = std::min(m.caminho.size(), m.no + kOlharAdiante + 1); k > m.no + 1; --k)
                if (nav->reto(eu, m.caminho[k - 1])) {
                    m.no = k - 1;
                    break;
                }
            if (m.no < m.caminho.size()) alvo = m.caminho[m.no];
        }
        const glm::vec2 d(alvo.x - eu.x, alvo.z - eu.z);
        const float l = glm::length(d);
        if (l > kChegou || (alvo != *ir && l > 0.05f)) desejo = glm::vec3(d.x / l, 0, d.y / l);
    }

    const float velocidade = h.velocidade * plano.pressa;
    if (f.corpo && p.mapa) {
        physics::Mover& c = *f.corpo;
        c.step(p.mapa->chao, desejo, velocidade, passo, kRampa);
        if (c.pos.y < kQuedaMaxima) {
            // Fell off the map: back where it came in.
            nascer_falso(r, f);
            return false;
        }
        eu = c.pos;
        andando = glm::length(c.vel) > 0.1f;
    } else if (ir || parar) {
        const float l = ir ? glm::length(glm::vec2(ir->x - eu.x, ir->z - eu.z)) : 0.0f;
        const float anda = parar ? 0.0f : std::min(l, velocidade * passo);
        eu += desejo * anda;
        if (ir && !parar) eu.y = ir->y;
        andando = anda > 0.01f;
    } else {
        // No map and nothing to do: a loop around its own point.
        f.angulo += kVelocidade / kRaioVolta * passo;
        eu = glm::vec3(f.centro[0] + kRaioVolta * std::cos(f.angulo), eu.y, f.centro[1] + kRaioVolta * std::sin(f.angulo));
        desejo = glm::vec3(-std::sin(f.angulo), 0, std::cos(f.angulo));
        andando = true;
    }
    if (glm::length(desejo) > 0) f.yaw = std::atan2(-desejo.x, -desejo.z);
    f.j.pos = std::array<float, 3>{eu.x, eu.y, eu.z};

    // Held back (a wall the path did not know, another body): a new path, a new wander.
    if (glm::length(desejo) > 0 && !parar) {
        if (!m.sem_avanco || glm::length(eu - m.avanco) > kAvanco) {
            m.avanco = eu;
            m.sem_avanco = agora;
        } else if (agora - *m.sem_avanco > kSemAvanco) {
            m.caminho.clear();
            m.caminho_em.reset();
            m.passeio.reset();
            m.lado = -m.lado;
            m.sem_avanco = agora;
        }
    } else {
        m.avanco = eu;
        m.sem_avanco = agora;
    }
    return true;
}

}  // namespace jogo
