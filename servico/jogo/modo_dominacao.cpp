// Domination on the battle server: the room map's three zones A, B and C (the pack's stage
// configuration names them; a map without them gets three across its middle), who stands in
// each from the players' latest state frames, the capture progress that only one side
// present moves (both sides: contested, nobody: it settles back to its owner's), captures
// when the progress reaches a side's end, a point per zone held every few seconds, and "dom"
// to everyone while anything moves. Kills score nothing here. The scripted players head for
// a zone their side does not hold safely, the one a player of their side is taking first;
// behind on zones, they go into it under fire.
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

// A zone as "game", "domz" or the stage configuration give it: "n", "p" [x, y, z], "r", "h";
// none when its place is no three finite numbers or its reach is not sane.
std::optional<Estado::Zona> zona_de(const lib::Json& z, std::size_t i) {
    if (!z.is_object()) return std::nullopt;
    Estado::Zona out;
    const std::string n = limpo(texto_de(z, "n"), 8);
    out.n = n.empty() ? std::string(1, static_cast<char>('A' + i % 26)) : n;
    const lib::Json& p = em(z, "p");
    if (!p.is_array() || p.size() != 3) return std::nullopt;
    for (std::size_t k = 0; k < 3; ++k) {
        if (!p[k].is_number()) return std::nullopt;
        out.p[k] = p[k].get<float>();
        if (!std::isfinite(out.p[k]) || std::abs(out.p[k]) > 1e5f) return std::nullopt;
    }
    const lib::Json& r = em(z, "r");
    const lib::Json& h = em(z, "h");
    if (r.is_number()) out.r = std::clamp(r.get<float>(), 0.5f, 50.0f);
    if (h.is_number()) out.h = std::clamp(h.get<float>(), 0.5f, 20.0f);
    if (!std::isfinite(out.r) || !std::isfinite(out.h)) return std::nullopt;
    return out;
}

// The zones of `mapa` in the pack's stage configuration (`chave`: "dom" the match's three,
// "dom2" those of its second half).
std::vector<Estado::Zona> zonas_do_pacote(const std::filesystem::path& pacote, std::string_view mapa,
                                          std::string_view chave = "dom") {
    std::vector<Estado::Zona> out;
    const lib::Json cfg = configuracao_do_mapa(pacote, mapa);
    const lib::Json& dom = em(cfg, chave);
    if (!dom.is_array()) return out;
    for (std::size_t i = 0; i < dom.size() && out.size() < 3; ++i)
        if (auto z = zona_de(dom[i], out.size())) out.push_back(std::move(*z));
    return out;
}

// Three zones across the middle of a map the pack names none for.
std::vector<Estado::Zona> zonas_padrao() {
    std::vector<Estado::Zona> out(3);
    for (std::size_t i = 0; i < 3; ++i) {
        out[i].n = std::string(1, static_cast<char>('A' + i));
        out[i].p = {-12.0f + 12.0f * static_cast<float>(i), 0.0f, 0.0f};
    }
    return out;
}

// A scripted player this near its point in a zone stands in it and fights from there.
constexpr float kNoPontoDaZona = 2.0f;

bool dentro(const Estado::Zona& z, const Vec3& p) {
    const float dx = p[0] - z.p[0], dz = p[2] - z.p[2];
    return dx * dx + dz * dz <= z.r * z.r && std::abs(p[1] - z.p[1]) <= z.h;
}

double rumo(double de, double para, double passo) {
    return de < para ? std::min(para, de + passo) : std::max(para, de - passo);
}

}  // namespace

void Estado::dom_comecar(Sala& r) {
    Dominacao d;
    d.zonas = zonas_do_pacote(cfg.pacote, r.map);
    if (d.zonas.size() != 3) {
        if (!cfg.pacote.empty()) lib::log(fmt::format("servidor: mapa {} sem as tres zonas; zonas no meio", r.map));
        d.zonas = zonas_padrao();
    }
    d.segundas = zonas_do_pacote(cfg.pacote, r.map, "dom2");
    if (d.segundas.size() != 3) d.segundas.clear();
    r.partida->dom = std::move(d);
}

lib::Json Estado::dom_zonas(const Sala& r) const {
    lib::Json out = lib::Json::array();
    for (const Zona& z : r.partida->dom->zonas)
        out.push_back(lib::Json{{"n", z.n},
                                {"p", {z.p[0], z.p[1], z.p[2]}},
                                {"r", z.r},
                                {"h", z.h},
                                {"o", z.dono},
                                {"pr", z.progresso}});
    return out;
}

void Estado::dom_redefinir(Sala& r, std::vector<Zona> zonas) {
    if (!r.partida || !r.partida->dom || zonas.empty()) return;
    Dominacao& d = *r.partida->dom;
    d.zonas = std::move(zonas);
    d.capturas.clear();
    d.mudou = true;
    para_partida(r, lib::Json{{"t", "domz"}, {"dom", dom_zonas(r)}});
}

void Estado::dom_passo(Sala& r, lib::Instante agora) {
    Partida& p = *r.partida;
    Dominacao& d = *p.dom;
    if (!d.passo) d.passo = agora, d.ponto = agora;
    if (agora - *d.passo < kPassoZonas) return;
    const double dt = std::min(1.0, std::chrono::duration<double>(agora - *d.passo).count());
    d.passo = agora;
    // Halfway through the match the zones move where the map's second layout puts them.
    if (!d.trocou && !d.segundas.empty() && p.inicio && p.fim && agora - *p.inicio >= (*p.fim - *p.inicio) / 2) {
        d.trocou = true;
        lib::log(fmt::format("servidor: zonas da dominacao trocadas na sala {}", r.id));
        dom_redefinir(r, d.segundas);
    }

    // Who stands where: the living with a known place, players and the server's own alike.
    struct Vivo {
        std::int64_t time;
        Vec3 pos;
        std::string id;
    };
    std::vector<Vivo> vivos;
    for (const auto& [sid, j] : p.jogadores)
        if (const Sessao* o = achar(sid); o && j.carregou && !j.morto && j.pos)
            vivos.push_back({time_de(r, sid) == 1 ? 1 : 0, *j.pos, o->jogador});
    for (const Falso& f : p.falsos)
        if (!f.j.morto && f.j.pos) vivos.push_back({f.team == 1 ? 1 : 0, *f.j.pos, f.id});

    for (std::size_t i = 0; i < d.zonas.size(); ++i) {
        Zona& z = d.zonas[i];
        std::array<int, 2> n{};
        for (const Vivo& v : vivos)
            if (dentro(z, v.pos)) ++n[static_cast<std::size_t>(v.time)];
        const double antes = z.progresso;
        const bool disputa_antes = z.disputa;
        z.disputa = n[0] > 0 && n[1] > 0;
        if (!z.disputa && (n[0] > 0 || n[1] > 0)) {
            const std::int64_t time = n[0] > 0 ? 0 : 1;
            const int quantos = n[static_cast<std::size_t>(time)];
            const double ritmo = std::min(2.0, 1.0 + 0.25 * (quantos - 1)) / kCapturaSegundos;
            const double alvo = time == 0 ? -1.0 : 1.0;
            z.progresso = rumo(z.progresso, alvo, ritmo * dt);
            if (z.progresso == alvo && z.dono != time) {
                z.dono = time;
                d.capturas.push_back({static_cast<std::int64_t>(i), time});
                // A capture is the objective of everyone of that side standing in the zone.
                for (const Vivo& v : vivos)
                    if (v.time == time && dentro(z, v.pos)) missao(r, v.id);
                lib::log(fmt::format("servidor: zona {} capturada pelo time {}", z.n, time));
            }
        } else if (!z.disputa) {
            // Left alone, a half-taken zone settles back to its owner's end (or the middle).
            const double repouso = z.dono < 0 ? 0.0 : z.dono == 0 ? -1.0 : 1.0;
            z.progresso = rumo(z.progresso, repouso, 0.5 * dt / kCapturaSegundos);
        }
        if (z.progresso != antes || z.disputa != disputa_antes) d.mudou = true;
    }

    // A point per zone held, at the zones' rhythm, up to the room's target: a side holding
    // three zones one point short ends on the target, not two over it.
    while (agora - *d.ponto >= kPontoZona) {
        *d.ponto += kPontoZona;
        for (const Zona& z : d.zonas)
            if ((z.dono == 0 || z.dono == 1) && d.pontos[static_cast<std::size_t>(z.dono)] < r.kills)
                ++d.pontos[static_cast<std::size_t>(z.dono)], d.mudou = true;
    }

    if (d.mudou || !d.envio || agora - *d.envio >= kDomParado) {
        lib::Json zs = lib::Json::array();
        for (const Zona& z : d.zonas) zs.push_back(lib::Json::array({z.dono, z.progresso, z.disputa ? 1 : 0}));
        lib::Json cap = lib::Json::array();
        for (const auto& c : d.capturas) cap.push_back(lib::Json::array({c[0], c[1]}));
        para_partida(r, lib::Json{{"t", "dom"}, {"z", std::move(zs)}, {"cap", std::move(cap)}, {"score", placar(r)}});
        d.capturas.clear();
        d.mudou = false;
        d.envio = agora;
    }
    for (std::size_t t = 0; t < 2; ++t)
        if (d.pontos[t] >= r.kills) return terminar(r);
}

Plano Estado::dom_plano(Sala& r, Falso& f) {
    const Dominacao& d = *r.partida->dom;
    Plano out;
    if (f.j.morto || !f.j.pos || d.zonas.empty()) return out;
    const Vec3& eu = *f.j.pos;
    const auto segura = [&](std::size_t i) { return d.zonas[i].dono == f.team && !d.zonas[i].disputa; };
    std::optional<std::size_t>& alvo = f.mente.objetivo;
    // A player of its side taking a zone (standing in it, his side not holding it safely):
    // it goes to back him up there before anything else.
    bool apoio = false;
    for (const auto& [sid, j] : r.partida->jogadores)
        if (achar(sid) && j.carregou && !j.morto && j.pos && time_de(r, sid) == f.team)
            for (std::size_t i = 0; i < d.zonas.size(); ++i)
                if (!segura(i) && dentro(d.zonas[i], *j.pos)) alvo = i, apoio = true;
    // Otherwise it keeps to its zone until its side holds it safely; then, or without one, it
    // takes the zone that is near and that fewer of its mates already go for.
    if (!alvo || *alvo >= d.zonas.size() || segura(*alvo)) {
        alvo.reset();
        float melhor = 0;
        for (std::size_t i = 0; i < d.zonas.size(); ++i) {
            if (segura(i)) continue;
            std::size_t colegas = 0;
            for (const Falso& o : r.partida->falsos)
                if (&o != &f && o.dono.empty() && o.team == f.team && !o.j.morto && o.mente.objetivo == i) ++colegas;
            const Zona& z = d.zonas[i];
            const float custo = std::hypot(z.p[0] - eu[0], z.p[1] - eu[1], z.p[2] - eu[2]) + 20.0f * static_cast<float>(colegas);
            if (!alvo || custo < melhor) alvo = i, melhor = custo;
        }
    }
    // Every zone safely held: one to guard, by its number.
    const Zona& z = d.zonas[alvo ? *alvo : f.numero % d.zonas.size()];
    // A fixed point of its own inside the zone, so that they do not stack up on the centre.
    std::uint32_t h = 7;
    for (unsigned char c : f.id) h = h * 31 + c;
    const float jx = (static_cast<float>(h % 1000) / 1000.0f - 0.5f) * z.r;
    const float jz = (static_cast<float>((h >> 10) % 1000) / 1000.0f - 0.5f) * z.r;
    out.ir = glm::vec3(z.p[0] + jx, z.p[1], z.p[2] + jz);
    // A fight outside the zones holds nothing: backing a mate up, or its side holding fewer
    // zones than the other, it goes on under fire to its point, well inside the zone (a step
    // aside in a fight leaves it in), and fights from there.
    std::array<std::size_t, 2> zonas{};
    for (const Zona& o : d.zonas)
        if (o.dono == 0 || o.dono == 1) ++zonas[static_cast<std::size_t>(o.dono)];
    const std::size_t meu = f.team == 1 ? 1 : 0;
    const bool no_ponto = std::hypot(out.ir->x - eu[0], out.ir->z - eu[2]) <= kNoPontoDaZona;
    out.urgente = !no_ponto && (apoio || zonas[meu] < zonas[1 - meu]);
    return out;
}

std::vector<Servidor::Estado::Zona> zonas_de_json(const lib::Json& dom) {
    std::vector<Servidor::Estado::Zona> out;
    if (!dom.is_array()) return out;
    for (std::size_t i = 0; i < dom.size() && out.size() < 3; ++i)
        if (auto z = zona_de(dom[i], out.size())) out.push_back(std::move(*z));
    return out;
}

}  // namespace jogo
