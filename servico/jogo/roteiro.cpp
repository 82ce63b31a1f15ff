// The players the server puts in a match itself: scripted players it moves and shoots with,
// and the room's bots, which the host's client runs.
#include <algorithm>
#include <chrono>
#include <cmath>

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
    const std::int64_t contra = time_de(r, r.host) == 1 ? 0 : 1;
    const Sessao* host = achar(r.host);
    const std::string dono = host ? host->jogador : std::string();
    for (std::int64_t i = 0; i < r.roteiro; ++i) {
        Falso f;
        f.id = fmt::format("r{}", i + 1);
        f.nick = fmt::format("Roteiro {}", i + 1);
        f.team = contra;
        f.centro = {-6.0f + 6.0f * static_cast<float>(i % 3), i < 3 ? 0.0f : -8.0f};
        f.angulo = static_cast<float>(i);
        r.partida->falsos.push_back(std::move(f));
    }
    std::int64_t numero = 0;
    for (std::int64_t time = 0; time < 2; ++time)
        for (std::int64_t i = 0; i < r.bots[static_cast<std::size_t>(time)]; ++i) {
            Falso f;
            f.id = fmt::format("b{}", ++numero);
            f.nick = fmt::format("Bot {}", numero);
            f.team = time;
            f.dono = dono;
            r.partida->falsos.push_back(std::move(f));
        }
}

void Servidor::Estado::nascer_falso(Sala& r, Falso& f) {
    f.j.hp = kVidaCheia;
    f.j.morto = false;
    f.j.renasce.reset();
    para_partida(r, lib::Json{{"t", "spawn"}, {"id", f.id}});
}

void Servidor::Estado::roteiro(Sala& r, Falso& f, lib::Instante agora) {
    if (f.proximo_quadro && agora < *f.proximo_quadro) return;
    const float passo = std::chrono::duration<float>(kQuadroRoteiro).count();
    f.proximo_quadro = agora + kQuadroRoteiro;
    if (f.j.morto) return;
    f.angulo += kVelocidade / kRaioVolta * passo;
    const float x = f.centro[0] + kRaioVolta * std::cos(f.angulo);
    const float z = f.centro[1] + kRaioVolta * std::sin(f.angulo);
    // Walking along the loop: the velocity is (-sin, cos) of the angle; forward is (-sin yaw, -cos yaw).
    f.yaw = std::atan2(std::sin(f.angulo), -std::cos(f.angulo));
    f.j.pos = std::array<float, 3>{x, 0, z};

    Partida& p = *r.partida;
    if (!f.proximo_tiro) f.proximo_tiro = agora + kRitmoTiro;
    if (agora >= *f.proximo_tiro) {
        f.proximo_tiro = agora + kRitmoTiro;
        atirar_roteiro(r, f);
    }

    net::StateEntry e;
    e.id = f.id;
    e.text = "m4a1";
    e.b = -1;
    e.x = x;
    e.z = z;
    e.yaw = f.yaw;
    e.flag1 = true;
    e.flag2 = true;
    const double ms = std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count();
    f.j.carimbo = std::max(std::floor(ms), f.j.carimbo + 1);
    const net::Bytes corpo = net::encode_state_message(f.j.carimbo, {e});
    std::string reg;
    reg.push_back(1);
    reg.push_back(static_cast<char>(f.id.size()));
    reg += f.id;
    reg.append(reinterpret_cast<const char*>(corpo.data() + 1), corpo.size() - 1);
    for (const auto& [sid, o] : p.jogadores) {
        const Sessao* x2 = sessao(sid);
        if (!x2) continue;
        if (const std::optional<LinkId> para = x2->relay ? x2->relay : x2->batalha)
            saida.push_back({*para, reg, false, 1000, true});
    }
}

void Servidor::Estado::atirar_roteiro(Sala& r, Falso& f) {
    Partida& p = *r.partida;
    const std::array<float, 3> eu = *f.j.pos;
    Sessao* alvo = nullptr;
    float melhor = kAlcanceTiro;
    for (auto& [sid, j] : p.jogadores) {
        Sessao* o = sessao(sid);
        if (!o || j.morto || !j.pos || time_de(r, sid) == f.team) continue;
        const float d = std::hypot((*j.pos)[0] - eu[0], (*j.pos)[1] - eu[1], (*j.pos)[2] - eu[2]);
        if (d < melhor) {
            melhor = d;
            alvo = o;
        }
    }
    if (!alvo) return;
    Jogador& j = *jogador_de(r, alvo->sid);
    const std::array<float, 3> o{eu[0], eu[1] + kOlhos, eu[2]};
    std::array<float, 3> d{(*j.pos)[0] - o[0], (*j.pos)[1] + 1.2f - o[1], (*j.pos)[2] - o[2]};
    const float l = std::max(std::hypot(d[0], d[1], d[2]), 0.001f);
    for (float& c : d) c /= l;
    f.yaw = std::atan2(-d[0], -d[2]);
    const double ms = std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count();
    para_partida(r, lib::Json{{"t", "fx"}, {"k", "shot"}, {"id", f.id}, {"ts", std::floor(ms)},
                              {"o", {o[0], o[1], o[2]}}, {"d", {d[0], d[1], d[2]}}, {"w", "m4a1"}, {"from", f.id}});
    if (++f.tiros % 3 == 0) ferir(r, f.j, f.id, j, alvo->jogador, kDanoRoteiro, false, false, lib::Json("m4a1"));
}

}  // namespace jogo
