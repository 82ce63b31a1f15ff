// Kill confirmed on the battle server: every death drops a dog tag where the dead stood
// ("ktag" with the dead player's team); a kill scores nothing until a player of the other
// side takes that tag (a point for the taker's side); a player of the dead one's side who
// takes it denies the point. Clients report a take ("ktake" {id, by}) for themselves or a bot
// they run; the server judges it from the taker's latest state frame and answers everyone
// ("ktake" with "conf" and the score). A tag nobody takes goes after a while ("kgone").
// The scripted players walk to the nearest tag, their own side's counted farther, and take it.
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

constexpr float kVistaPlaqueta = 30.0f;   // a scripted player goes for tags this near

bool ao_alcance(const Vec3& quem, const Vec3& tag) {
    const float dx = quem[0] - tag[0], dz = quem[2] - tag[2];
    return dx * dx + dz * dz < kAlcancePlaqueta * kAlcancePlaqueta && std::abs(quem[1] - tag[1]) < kAlturaPlaqueta;
}

}  // namespace

void Estado::kconf_comecar(Sala& r) { r.partida->kconf = Confirmado{}; }

lib::Json Estado::kconf_plaquetas(const Sala& r) const {
    lib::Json out = lib::Json::array();
    for (const auto& [id, t] : r.partida->kconf->plaquetas)
        out.push_back(lib::Json{{"id", id}, {"p", {t.p[0], t.p[1], t.p[2]}}, {"team", t.team}});
    return out;
}

void Estado::kconf_morte(Sala& r, const std::string& id) {
    Confirmado& k = *r.partida->kconf;
    const auto time = time_do_id(r, id);
    const Jogador* j = jogador_por_id(r, id);
    if (!time || !j) return;
    // The oldest tag makes room: a long fight cannot grow the list without end.
    while (k.plaquetas.size() >= kMaxPlaquetas) {
        auto velha = std::min_element(k.plaquetas.begin(), k.plaquetas.end(),
                                      [](const auto& a, const auto& b) { return a.second.expira < b.second.expira; });
        para_partida(r, lib::Json{{"t", "kgone"}, {"id", velha->first}});
        k.plaquetas.erase(velha);
    }
    Plaqueta t;
    t.p = j->pos.value_or(Vec3{});
    t.team = *time;
    t.expira = lib::relogio()->agora() + kVidaPlaqueta;
    const std::string tag = fmt::format("k{}", k.proxima++);
    k.plaquetas[tag] = t;
    para_partida(r, lib::Json{{"t", "ktag"}, {"id", tag}, {"p", {t.p[0], t.p[1], t.p[2]}}, {"team", t.team}});
}

void Estado::kconf_passo(Sala& r, lib::Instante agora) {
    Confirmado& k = *r.partida->kconf;
    for (auto it = k.plaquetas.begin(); it != k.plaquetas.end();) {
        if (agora < it->second.expira) {
            ++it;
            continue;
        }
        para_partida(r, lib::Json{{"t", "kgone"}, {"id", it->first}});
        it = k.plaquetas.erase(it);
    }
}

void Estado::kconf_mensagem(Sala& r, Sessao& s, const lib::Json& m) {
    if (!em_jogo_agora(*r.partida)) return;
    const lib::Json& id_v = em(m, "id");
    const lib::Json& por_v = em(m, "by");
    if (!id_v.is_string() || !por_v.is_string()) return;
    const std::string& tag = id_v.get_ref<const std::string&>();
    const std::string& por = por_v.get_ref<const std::string&>();
    if (tag.empty() || tag.size() > kMaxCampo) return;
    // The sender takes for itself or for a bot it runs, never in another player's name.
    Jogador* quem = nullptr;
    if (por == s.jogador) quem = jogador_de(r, s.sid);
    else if (Falso* f = falso(r, por); f && !f->dono.empty() && f->dono == s.jogador) quem = &f->j;
    if (!quem) return;
    auto& plaquetas = r.partida->kconf->plaquetas;
    const auto it = plaquetas.find(tag);
    if (it == plaquetas.end()) {
        // Already taken or gone: the sender drops the tag it still shows.
        if (s.batalha) enviar(*s.batalha, lib::Json{{"t", "kgone"}, {"id", tag}});
        return;
    }
    // Judged from where the server last saw the taker; too far is no answer (the client
    // asks again a moment later, once its frames caught up).
    if (quem->morto || !quem->pos || !ao_alcance(*quem->pos, it->second.p)) return;
    kconf_pegar(r, tag, por);
}

void Estado::kconf_pegar(Sala& r, const std::string& tag, const std::string& por) {
    Confirmado& k = *r.partida->kconf;
    const auto it = k.plaquetas.find(tag);
    const auto time = time_do_id(r, por);
    if (it == k.plaquetas.end() || !time) return;
    const bool conf = *time != it->second.team;
    if (conf) ++k.pontos[*time == 1 ? 1 : 0];
    k.plaquetas.erase(it);
    missao(r, por);
    para_partida(r, lib::Json{{"t", "ktake"}, {"id", tag}, {"by", por}, {"conf", conf}, {"score", placar(r)}});
    if (conf && k.pontos[*time == 1 ? 1 : 0] >= r.kills) terminar(r);
}

std::optional<std::string> Estado::kconf_escolha(const std::map<std::string, Plaqueta>& plaquetas, const Vec3& eu,
                                                 std::int64_t time) {
    std::optional<std::string> escolhida;
    float melhor = kVistaPlaqueta;
    for (const auto& [id, t] : plaquetas) {
        // A team mate left alone at the spawn drops tag after tag there: counted at their
        // distance, they would keep the scripted mate denying and never scoring.
        const float peso = t.team == time ? 2.0f : 1.0f;
        const float d = peso * std::hypot(t.p[0] - eu[0], t.p[1] - eu[1], t.p[2] - eu[2]);
        if (d < melhor) melhor = d, escolhida = id;
    }
    return escolhida;
}

std::optional<Vec3> Estado::kconf_destino(Sala& r, Falso& f) {
    const Confirmado& k = *r.partida->kconf;
    const auto time = time_do_id(r, f.id);
    if (f.j.morto || !f.j.pos || !time) return std::nullopt;
    const Vec3& eu = *f.j.pos;
    // A tag within reach is taken whichever side it is: the player stands on it.
    for (const auto& [id, t] : k.plaquetas)
        if (ao_alcance(eu, t.p)) {
            kconf_pegar(r, std::string(id), f.id);
            return std::nullopt;
        }
    const auto escolhida = kconf_escolha(k.plaquetas, eu, *time);
    if (!escolhida) return std::nullopt;
    return k.plaquetas.at(*escolhida).p;
}

}  // namespace jogo
