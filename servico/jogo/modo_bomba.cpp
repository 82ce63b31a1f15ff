// The bomb mode's rules on the battle server: rounds with a freeze, RED planting at a site and
// BLUE defusing, judged here from the held "arm" / "disarm" messages and the holder's place
// (its latest state frame); the fuse; the round's end ("bombfire", "uninstall", "timeout",
// "alldeath") with the score of rounds won; the next round; and the scripted players' holds
// (where they go is roteiro_objetivo.cpp's).
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "pacote_servico.hpp"

namespace jogo {
namespace {

using Vec3 = std::array<float, 3>;
using Estado = Servidor::Estado;

constexpr float kAlcanceBomba = 2.0f;

float distancia(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }


lib::Json segurar_msg(std::string_view t, const std::string& id, bool on) {
    lib::Json m = msg(t);
    m["id"] = id;
    m["on"] = on;
    return m;
}

}  // namespace

std::optional<std::size_t> sitio_de(const std::vector<Vec3>& sitios, const Vec3& p, float folga) {
    for (std::size_t i = 0; i < sitios.size(); ++i) {
        const Vec3& c = sitios[i];
        if (std::abs(p[1] - c[1]) < 1.0f + folga && std::hypot(p[0] - c[0], p[2] - c[2]) < 2.0f + folga &&
            distancia(p, c) < 3.0f + folga)
            return i;
    }
    return std::nullopt;
}

std::vector<Vec3> sitios_do_pacote(const std::filesystem::path& pacote, std::string_view mapa) {
    std::vector<Vec3> out;
    const lib::Json v = configuracao_do_mapa(pacote, mapa);
    for (const char* nome : {"bombA", "bombB"}) {
        const lib::Json& s = em(v, nome);
        if (!s.is_array() || s.size() != 3) continue;
        Vec3 p{};
        for (std::size_t i = 0; i < 3; ++i) p[i] = s[i].is_number() ? s[i].get<float>() : 0.0f;
        if (std::all_of(p.begin(), p.end(), [](float x) { return std::isfinite(x); })) out.push_back(p);
    }
    return out;
}

void Estado::bomba_comecar(Sala& r) {
    Bomba b;
    b.sitios = sitios_do_pacote(cfg.pacote, r.map);
    if (b.sitios.empty()) lib::log(fmt::format("servidor: mapa {} sem sitios de bomba", r.map));
    r.partida->bomba = std::move(b);
}

lib::Json Estado::bomba_rodada(const Sala& r) const {
    const Partida& p = *r.partida;
    const Bomba& b = *p.bomba;
    const lib::Instante agora = lib::relogio()->agora();
    lib::Json rnd{{"n", p.rodada}, {"el", p.inicio ? segundos_ate(*p.inicio, agora) : 0.0}, {"over", b.acabou}};
    if (b.plantada)
        rnd["bomb"] = {{"pos", {(*b.plantada)[0], (*b.plantada)[1], (*b.plantada)[2]}},
                       {"left", std::max(0.0, segundos_ate(agora, b.explode))}};
    return rnd;
}

namespace {

// The round ends: the score, "rend" to everyone, the match's end or the next round's time.
void fim_da_rodada_bomba(Estado& e, Estado::Sala& r, std::string_view tipo, std::int64_t vence) {
    Estado::Bomba& b = *r.partida->bomba;
    if (b.acabou) return;
    b.acabou = true;
    b.plantada.reset();
    b.armando.reset();
    b.desarmando.reset();
    b.ultimo_tipo = std::string(tipo);
    ++b.vitorias[vence == 1 ? 1 : 0];
    e.para_partida(r, lib::Json{{"t", "rend"}, {"type", tipo}, {"win", vence}, {"score", e.placar(r)}});
    if (b.vitorias[vence == 1 ? 1 : 0] >= r.kills) return e.terminar(r);
    b.proxima = lib::relogio()->agora() + kEntreRodadas;
}

}  // namespace

void Estado::bomba_morte(Sala& r, Jogador& j) {
    j.renasce.reset();   // the dead wait for the next round
    Partida& p = *r.partida;
    Bomba& b = *p.bomba;
    if (b.acabou || !p.inicio) return;
    std::array<std::int64_t, 2> vivos{};
    for (const auto& [sid, x] : p.jogadores)
        if (x.carregou && !x.morto) ++vivos[time_de(r, sid) == 1 ? 1 : 0];
    for (const Falso& f : p.falsos)
        if (!f.j.morto) ++vivos[f.team == 1 ? 1 : 0];
    // A planted bomb still has to be defused when the last RED falls.
    if (vivos[1] == 0) fim_da_rodada_bomba(*this, r, "alldeath", 0);
    else if (vivos[0] == 0 && !b.plantada) fim_da_rodada_bomba(*this, r, "alldeath", 1);
}

void Estado::bomba_mensagem(Sala& r, Sessao& s, const std::string& t, const lib::Json& m) {
    Partida& p = *r.partida;
    Bomba& b = *p.bomba;
    const std::string id = texto_de(m, "id");
    const Falso* f = falso(r, id);
    if (id != s.jogador && !(f && !f->dono.empty() && f->dono == s.jogador)) return;
    const bool on = em(m, "on").is_boolean() && em(m, "on").get<bool>();
    const bool armar = t == "arm";
    std::optional<Segurar>& hold = armar ? b.armando : b.desarmando;
    if (!on) {
        if (hold && hold->id == id) {
            hold.reset();
            para_partida(r, segurar_msg(t, id, false), s.sid);
        }
        return;
    }
    const lib::Instante agora = lib::relogio()->agora();
    const Jogador* j = jogador_por_id(r, id);
    const std::optional<std::int64_t> time = time_do_id(r, id);
    const bool pode = rodada_aberta(r) && j && !j->morto && j->pos && time &&
                      (armar ? *time == 0 && !b.plantada && sitio_de(b.sitios, *j->pos, kFolgaAlcance)
                             : *time == 1 && b.plantada && distancia(*j->pos, *b.plantada) < kAlcanceBomba + kFolgaAlcance);
    // Refused (someone else holds it, or he may not): everyone is told he does not, so that
    // no game goes on playing his plant or defuse, his own included.
    if (!pode || (hold && hold->id != id)) {
        if (hold && hold->id == id) hold.reset();
        return para_partida(r, segurar_msg(t, id, false));
    }
    if (hold) {
        hold->ultimo = agora;
        return;
    }
    hold = Segurar{id, agora, agora};
    para_partida(r, segurar_msg(t, id, true), s.sid);
}

void Estado::bomba_roteiro(Sala& r, lib::Instante agora) {
    Partida& p = *r.partida;
    Bomba& b = *p.bomba;
    if (!em_jogo_agora(p) || b.acabou) return;
    for (const Falso& f : p.falsos) {
        if (!f.dono.empty() || !f.j.pos) continue;
        const bool armar = f.team == 0;
        // It holds when its plan says so, where a client's hold counts.
        const bool no_lugar = !f.j.morto && f.mente.segurando &&
                              (armar ? !b.plantada && sitio_de(b.sitios, *f.j.pos, 0)
                                     : b.plantada && distancia(*f.j.pos, *b.plantada) < kAlcanceBomba);
        std::optional<Segurar>& hold = armar ? b.armando : b.desarmando;
        if (hold && hold->id == f.id) {
            // A plant let go (a hit, an enemy close by) starts over, as a player's does; a
            // dead one's hold ends at once.
            if (no_lugar) hold->ultimo = agora;
            else if (armar || f.j.morto) {
                hold.reset();
                para_partida(r, segurar_msg(armar ? "arm" : "disarm", f.id, false));
            }
            continue;
        }
        if (!no_lugar || hold) continue;
        hold = Segurar{f.id, agora, agora};
        para_partida(r, segurar_msg(armar ? "arm" : "disarm", f.id, true));
    }
}

void Estado::bomba_passo(Sala& r, lib::Instante agora) {
    Partida& p = *r.partida;
    Bomba& b = *p.bomba;
    if (b.acabou) {
        if (!b.proxima || agora < *b.proxima) return;
        // The next round: everyone back at full health, the freeze, the round's time.
        Bomba nova;
        nova.sitios = std::move(b.sitios);
        nova.vitorias = b.vitorias;
        b = std::move(nova);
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
    bomba_roteiro(r, agora);
    // Holds whose repeated message stopped coming are let go.
    for (auto* hold : {&b.armando, &b.desarmando})
        if (*hold && agora - (*hold)->ultimo > kValidadeSegurar) {
            para_partida(r, segurar_msg(hold == &b.armando ? "arm" : "disarm", (*hold)->id, false));
            hold->reset();
        }
    if (b.armando && agora - b.armando->desde >= kPlantar) {
        const Segurar h = *std::exchange(b.armando, std::nullopt);
        const Jogador* j = jogador_por_id(r, h.id);
        if (j && !j->morto && j->pos && !b.plantada && sitio_de(b.sitios, *j->pos, kFolgaAlcance)) {
            b.plantada = *j->pos;
            b.explode = agora + std::chrono::duration_cast<lib::Instante::duration>(std::chrono::duration<double>(kPavio));
            if (b.desarmando) para_partida(r, segurar_msg("disarm", std::exchange(b.desarmando, std::nullopt)->id, false));
            missao(r, h.id);
            const Vec3& q = *b.plantada;
            para_partida(r, lib::Json{{"t", "planted"}, {"id", h.id}, {"pos", {q[0], q[1], q[2]}}, {"left", kPavio}});
        } else {
            para_partida(r, segurar_msg("arm", h.id, false));
        }
    }
    if (b.desarmando && b.plantada && agora - b.desarmando->desde >= kDesarmar) {
        const Segurar h = *std::exchange(b.desarmando, std::nullopt);
        const Jogador* j = jogador_por_id(r, h.id);
        if (j && !j->morto && j->pos && distancia(*j->pos, *b.plantada) < kAlcanceBomba + kFolgaAlcance) {
            missao(r, h.id);
            return fim_da_rodada_bomba(*this, r, "uninstall", 1);
        }
        // The defuse the server refuses: nobody goes on hearing it.
        para_partida(r, segurar_msg("disarm", h.id, false));
    }
    if (b.plantada && agora >= b.explode) return fim_da_rodada_bomba(*this, r, "bombfire", 0);
    // The round's time ran out with no bomb down: the defenders held.
    if (!b.plantada && p.fim && agora >= *p.fim) fim_da_rodada_bomba(*this, r, "timeout", 1);
}

}  // namespace jogo
