// What each mode asks of a scripted player, from either side: the bomb's attackers carry it
// to a site and plant while their mates cover them, its defenders guard the sites (going to
// meet attackers who keep away) and defuse; the infected chase and claw, the humans back away
// from them; domination's players take and hold zones; kill confirmed's take the tags near
// them; the escape's humans run for the exits and its dinosaurs hunt; the royale's gather
// loot and keep to the zone. Deathmatch, gun game and elimination leave them to their fight
// and their hunt.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"

namespace jogo {
namespace {

using Estado = Servidor::Estado;

constexpr float kRecuo = 12.0f;           // m: a human backs away from the infected this near
constexpr float kDistanciaRecuo = 8.0f;   // m of each step back
constexpr float kGuarda = 4.5f;           // m around a site or a planted bomb its guards stand
constexpr float kPressaInfectado = 1.15f, kPressaAlfa = 1.25f;
// A bomb defender nobody attacks leaves its post this long into the round (a quarter of a
// shorter round), each a few seconds after the one before, to meet the attackers; hurt
// within the last `kAtacado` it holds its post. Scripted defenders who are two or more keep
// the sites longer (a third of the round, at most `kSaidaComColegas`): going out together so
// soon, they would fall two against one on a lone carrier still on his way from a far spawn.
constexpr auto kSaidaDaDefesa = std::chrono::seconds(30), kSaidaEscalonada = std::chrono::seconds(6);
constexpr auto kSaidaComColegas = std::chrono::seconds(60);
constexpr auto kAtacado = std::chrono::seconds(10);
// Alone on a site, the bomb's carrier fights before it plants while an enemy in sight is
// this near (m) or fights it.
constexpr float kPlantaPerto = 10.0f;
// m from its site whence the carrier runs for it.
constexpr float kArrancada = 16.0f;


// A spot of its own around `centro`, fixed for a player (by its number) so that guards
// spread round a place instead of standing on one another.
glm::vec3 em_volta(glm::vec3 centro, std::size_t numero, float raio) {
    const float a = 2.3999632f * static_cast<float>(numero);   // the golden angle
    return centro + glm::vec3(std::cos(a) * raio, 0, std::sin(a) * raio);
}

}  // namespace

Plano Estado::plano_do_roteiro(Sala& r, Falso& f, lib::Instante) {
    Partida& p = *r.partida;
    Plano out;
    const auto ir = [&](const std::optional<std::array<float, 3>>& v) {
        if (v) out.ir = v3(*v);
    };
    if (p.bomba) return bomba_plano(r, f);
    if (p.zumbi) return zumbi_plano(r, f);
    if (p.dom) return dom_plano(r, f);
    if (p.kconf) ir(kconf_destino(r, f));
    else if (p.gungame) ir(gungame_destino(r, f));
    else if (p.royale) {
        ir(royale_destino(r, f));
        // Outside the zone nothing waits.
        out.urgente = out.ir.has_value() && f.mente.ve_alvo == false;
    } else if (p.fuga) {
        ir(fuga_destino(r, f));
        // The humans run for it; a dinosaur never stops short of its prey.
        out.urgente = true;
        out.cacar = dinossauro(r, f.id);
        if (dinossauro(r, f.id)) out.pressa = 1.1f;
    }
    return out;
}

Plano Estado::bomba_plano(Sala& r, Falso& f) {
    Partida& p = *r.partida;
    Bomba& b = *p.bomba;
    Mente& m = f.mente;
    Plano out;
    if (b.acabou || b.sitios.empty()) return out;
    const glm::vec3 eu = v3(*f.j.pos);
    // Each round the attackers choose one site together; each defender guards the site of
    // its number.
    if (m.rodada != p.rodada || !m.objetivo) {
        m.rodada = p.rodada;
        const std::uint64_t sorte = static_cast<std::uint64_t>(r.id) * 7919u + static_cast<std::uint64_t>(p.rodada) * 104729u;
        m.objetivo = f.team == 0 ? static_cast<std::size_t>(sorte % b.sitios.size()) : f.numero % b.sitios.size();
    }
    const glm::vec3 sitio = v3(b.sitios[*m.objetivo % b.sitios.size()]);
    if (f.team == 0) {
        if (b.plantada) {
            out.ir = em_volta(v3(*b.plantada), f.numero, kGuarda);
            return out;
        }
        // One carrier: the first RED scripted player alive; the others go with it.
        const Falso* portador = nullptr;
        for (const Falso& o : p.falsos)
            if (o.dono.empty() && o.team == 0 && !o.j.morto) {
                portador = &o;
                break;
            }
        if (portador != &f) {
            out.ir = em_volta(sitio, f.numero + 1, kGuarda);
            return out;
        }
        // Alone (no scripted mate standing), it has nobody to fight for it.
        bool sozinho = true;
        for (const Falso& o : p.falsos)
            if (&o != &f && o.dono.empty() && o.team == 0 && !o.j.morto) sozinho = false;
        if (sitio_de(b.sitios, *f.j.pos, 0)) {
            // On the site it plants once no enemy is in sight (its mates fight first). Alone,
            // it plants with an enemy in sight too while he keeps a fair way off and is not
            // after it (a scripted one fighting someone else, or a player): with the C4 in
            // hand it cannot shoot back, and defenders watching the site from afar would
            // otherwise hold it off for good. One close by, one fighting it, or a hit a moment
            // ago, and it fights first (a hit ends the plant, as it ends a player's).
            if (!sozinho) {
                out.segurar = !m.ve_alvo;
                return out;
            }
            const lib::Instante agora = lib::relogio()->agora();
            // Hit, it looks all around for a while: it fights first meanwhile.
            const bool atingido = m.olha_em_volta_ate && agora < *m.olha_em_volta_ate;
            bool ameaca = false;
            if (m.ve_alvo)
                if (const Jogador* a = jogador_por_id(r, m.alvo); a && a->pos) {
                    const Falso* o = falso(r, m.alvo);
                    ameaca = glm::length(v3(*a->pos) - eu) < kPlantaPerto ||
                             (o && o->mente.ve_alvo && o->mente.alvo == f.id);
                }
            out.segurar = !atingido && !ameaca;
            return out;
        }
        out.ir = sitio;
        // Alone, the last stretch it runs for the site under fire: standing to trade shots in
        // the open, one against the site's guards, it would never get there.
        out.urgente = sozinho && glm::length(sitio - eu) < kArrancada;
        return out;
    }
    if (!b.plantada) {
        if (const auto atacante = ao_encontro(r, f)) {
            out.ir = *atacante;
            return out;
        }
        out.ir = em_volta(sitio, f.numero, kGuarda);
        return out;
    }
    const glm::vec3 bomba = v3(*b.plantada);
    // The nearest defender alive takes the defuse; the others cover him.
    const Falso* perto = nullptr;
    float menor = 0;
    for (const Falso& o : p.falsos) {
        if (!o.dono.empty() || o.team != 1 || o.j.morto || !o.j.pos) continue;
        const float d = glm::length(v3(*o.j.pos) - bomba);
        if (!perto || d < menor) perto = &o, menor = d;
    }
    const bool eu_desarmo = perto == &f || (b.desarmando && b.desarmando->id == f.id);
    if (!eu_desarmo) {
        out.ir = em_volta(bomba, f.numero, kGuarda);
        return out;
    }
    // At the bomb it defuses under fire too: the attackers guard it, and a defender who
    // waited for none in sight would never start while two of them stand round it.
    if (glm::length(eu - bomba) < 1.5f && std::abs(eu.y - bomba.y) < 1.0f) {
        out.segurar = !b.desarmando || b.desarmando->id == f.id;
        return out;
    }
    out.ir = bomba;
    // The fuse is running: it goes on under fire.
    out.urgente = true;
    return out;
}

std::optional<glm::vec3> Estado::ao_encontro(Sala& r, const Falso& f) {
    const Partida& p = *r.partida;
    const Mente& m = f.mente;
    const lib::Instante agora = lib::relogio()->agora();
    if (!p.inicio || m.ve_alvo || (m.ferido_em && agora - *m.ferido_em < kAtacado)) return std::nullopt;
    const auto rodada = p.fim ? *p.fim - *p.inicio : duracao_da_rodada(r);
    std::int64_t defensores = 0;
    for (const Falso& o : p.falsos)
        if (o.dono.empty() && o.team == 1) ++defensores;
    const auto saida = defensores > 1 ? std::min<lib::Instante::duration>(kSaidaComColegas, rodada / 3)
                                      : std::min<lib::Instante::duration>(kSaidaDaDefesa, rodada / 4);
    const auto espera = saida + kSaidaEscalonada * static_cast<std::int64_t>(f.numero);
    if (agora - *p.inicio < espera) return std::nullopt;
    const glm::vec3 eu = v3(*f.j.pos);
    std::optional<glm::vec3> perto;
    for (const Adversario& a : adversarios(r, f))
        if (!perto || glm::length(a.pe - eu) < glm::length(*perto - eu)) perto = a.pe;
    return perto;
}

Plano Estado::zumbi_plano(Sala& r, Falso& f) {
    Partida& p = *r.partida;
    Plano out;
    if (infectado(r, f.id)) {
        if (const auto alvo = zumbi_destino(r, f)) out.ir = v3(*alvo);
        out.urgente = true;
        out.pressa = p.zumbi->alfas.contains(f.id) ? kPressaAlfa : kPressaInfectado;
        return out;
    }
    // A human: away from the nearest infected one close by (it shoots while it backs off);
    // otherwise it keeps to itself, never walking up to them.
    out.cacar = false;
    const glm::vec3 eu = v3(*f.j.pos);
    std::optional<glm::vec3> perto;
    for (const Adversario& a : adversarios(r, f))
        if (infectado(r, a.id) && glm::length(a.pe - eu) < kRecuo && (!perto || glm::length(a.pe - eu) < glm::length(*perto - eu)))
            perto = a.pe;
    if (perto) {
        glm::vec3 longe(eu.x - perto->x, 0, eu.z - perto->z);
        const float l = glm::length(longe);
        longe = l > 0.01f ? longe / l : glm::vec3(std::cos(static_cast<float>(f.numero)), 0, std::sin(static_cast<float>(f.numero)));
        out.ir = eu + longe * kDistanciaRecuo;
        out.urgente = true;
    }
    return out;
}

}  // namespace jogo
