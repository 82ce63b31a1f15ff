// The players the server puts in a match itself: scripted players it moves and fights with,
// and the room's bots, which the host's client runs. Here: who they are (a character of the
// catalogue each), where they come in, and their step; what they see and shoot is in
// roteiro_luta.cpp, how they walk in roteiro_andar.cpp, what each mode asks of them in
// roteiro_objetivo.cpp.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <glm/geometric.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "rede/net.hpp"

namespace jogo {
namespace {

using Estado = Servidor::Estado;

// The part categories whose variants change a character's head or whole body on screen.
constexpr std::array<std::string_view, 3> kCategoriasVisiveis{"Beret", "Head", "Skin"};
constexpr std::size_t kMaxVisuais = 64;

// The looks of a character catalogue ("charas" and "parts"): every character a player may
// wear ("ok"), alone and then with each head or body part it does not already wear, the
// characters taking turns so that the first few all differ in body.
std::vector<std::pair<std::string, lib::Json>> visuais_do_catalogo(const lib::Json& doc) {
    std::vector<std::pair<std::string, const lib::Json*>> personagens;
    if (const lib::Json* charas = lib::member(doc, "charas"); charas && charas->is_array())
        for (const lib::Json& c : *charas) {
            const lib::Json* id = lib::member(c, "id");
            const lib::Json* ok = lib::member(c, "ok");
            if (!id || !id->is_number_integer() || !ok || !ok->is_boolean() || !ok->get<bool>()) continue;
            personagens.emplace_back(std::to_string(id->get<std::int64_t>()), lib::member(c, "parts"));
        }
    std::vector<std::pair<std::string, std::int64_t>> pecas{{"", 0}};
    if (const lib::Json* parts = lib::member(doc, "parts"); parts && parts->is_object())
        for (std::string_view categoria : kCategoriasVisiveis)
            for (const auto& [k, v] : parts->items()) {
                const lib::Json* id = lib::member(v, "id");
                if (lib::json_str(v, "cat") == categoria && id && id->is_number_integer())
                    pecas.emplace_back(std::string(categoria), id->get<std::int64_t>());
            }
    std::vector<std::pair<std::string, lib::Json>> out;
    for (const auto& [categoria, peca] : pecas)
        for (const auto& [id, proprias] : personagens) {
            if (out.size() >= kMaxVisuais) return out;
            if (categoria.empty()) {
                out.emplace_back(id, nullptr);
                continue;
            }
            const lib::Json* ja = proprias ? lib::member(*proprias, categoria) : nullptr;
            if (ja && ja->is_number_integer() && ja->get<std::int64_t>() == peca) continue;
            out.emplace_back(id, lib::Json{{categoria, peca}});
        }
    return out;
}

std::uint32_t semente(std::string_view texto, std::uint64_t mais) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : texto) h = (h ^ c) * 16777619u;
    h ^= static_cast<std::uint32_t>(mais) ^ static_cast<std::uint32_t>(mais >> 32);
    return h == 0 ? 1 : h;
}

}  // namespace

Estado::Falso* Estado::falso(Sala& r, std::string_view id) {
    if (!r.partida) return nullptr;
    for (Falso& f : r.partida->falsos)
        if (f.id == id) return &f;
    return nullptr;
}

Estado::Jogador* Estado::jogador_por_id(Sala& r, std::string_view id) {
    if (Sessao* o = sessao_do_jogador(r, id)) return jogador_de(r, o->sid);
    if (Falso* f = falso(r, id)) return &f->j;
    return nullptr;
}

void Estado::por_falsos(Sala& r) {
    // In the infection mode everyone starts human. Team modes share them between the sides:
    // each joins the side with fewer players (the members and the host's bots), a tie the side
    // the host is not on, so that one playing alone has mates against a side of his size.
    // Where everyone is everyone's enemy they stay together, as they do when the room names
    // their side.
    const std::int64_t contra = time_de(r, r.host) == 1 ? 0 : 1;
    std::array<std::int64_t, 2> lado{r.bots[0], r.bots[1]};
    for (const Membro& mb : r.membros) ++lado[mb.team == 1 ? 1 : 0];
    const auto lado_do_proximo = [&]() -> std::int64_t {
        if (r.mode == "zombie") return 1;
        if (r.lado_roteiro) return *r.lado_roteiro;
        if (modo_sem_times(r.mode)) return contra;
        return lado[static_cast<std::size_t>(contra)] <= lado[static_cast<std::size_t>(1 - contra)] ? contra : 1 - contra;
    };
    std::array<std::size_t, 2> numeros{};
    const Sessao* host = achar(r.host);
    const std::string dono = host ? host->jogador : std::string();
    if (r.roteiro > 0) r.partida->mapa = mapa_de(r.map);
    if (r.roteiro > 0 && !visuais) {
        visuais.emplace();
        if (!cfg.pacote.empty())
            if (const auto texto = lib::read_file(cfg.pacote / "static/game/charas.json", 1u << 20))
                if (const auto doc = lib::parse_json(*texto)) *visuais = visuais_do_catalogo(*doc);
    }
    const std::uint64_t base =
        cfg.semente_roteiros
            ? *cfg.semente_roteiros
            : static_cast<std::uint64_t>(
                  std::chrono::duration<double, std::milli>(lib::relogio()->parede().time_since_epoch()).count());
    for (std::int64_t i = 0; i < r.roteiro; ++i) {
        Falso f;
        f.id = fmt::format("r{}", i + 1);
        f.nick = fmt::format("Roteiro {}", i + 1);
        f.team = lado_do_proximo();
        ++lado[static_cast<std::size_t>(f.team)];
        f.centro = {-6.0f + 6.0f * static_cast<float>(i % 3), i < 3 ? 0.0f : -8.0f};
        f.angulo = static_cast<float>(i);
        // Its place among its side's: a spawn point, a site, a spot round a goal of its own.
        f.numero = numeros[static_cast<std::size_t>(f.team)]++;
        f.mente.sorteio = semente(f.id, static_cast<std::uint64_t>(r.id) * 1000003u + base);
        if (visuais && !visuais->empty()) {
            const auto& [chara, partes] = (*visuais)[static_cast<std::size_t>(i) % visuais->size()];
            f.chara = chara;
            f.partes = partes;
        }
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

void Estado::nascer_falso(Sala& r, Falso& f) {
    f.j.hp = vida_de(r, f.id);
    f.j.morto = false;
    f.j.renasce.reset();
    f.j.protegido_ate = lib::relogio()->agora() + kProtecao;
    // A new life forgets the last one's fight and walk, not who it is.
    const std::uint32_t sorteio = f.mente.sorteio;
    f.mente = Mente{};
    f.mente.sorteio = sorteio;
    f.mente.vida_antes = f.j.hp;
    // A scripted player stands on the map: at a spawn point of its side (one each, in turn;
    // in the escape mode the dinosaurs come in on team 0's points and the humans on team 1's).
    if (f.dono.empty() && r.partida->mapa) {
        const Mapa& m = *r.partida->mapa;
        const std::int64_t lado = r.partida->fuga ? (dinossauro(r, f.id) ? 0 : 1) : f.team;
        std::vector<const Mapa::Ponto*> pontos;
        for (const Mapa::Ponto& p : m.spawns)
            if (p.team == lado) pontos.push_back(&p);
        glm::vec3 pe(f.centro[0], 0.3f, f.centro[1]);
        if (!pontos.empty()) {
            const Mapa::Ponto& p = *pontos[f.numero % pontos.size()];
            pe = glm::vec3(p.x, p.y + 0.3f, p.z);
            // Facing the middle of the map, where the others are.
            f.yaw = std::atan2(p.x, p.z);
        }
        f.corpo.emplace(pe);
        f.j.pos = std::array<float, 3>{pe.x, pe.y, pe.z};
    }
    para_partida(r, lib::Json{{"t", "spawn"}, {"id", f.id}});
}

void Estado::roteiro(Sala& r, Falso& f, lib::Instante agora) {
    if (f.proximo_quadro && agora < *f.proximo_quadro) return;
    f.proximo_quadro = agora + kQuadroRoteiro;
    if (f.j.morto) return;
    Partida& p = *r.partida;
    // A royale's scripted player in the plane or in the air moves itself.
    if (p.royale && royale_no_ar(r, f, agora)) return;
    if (!f.j.pos) f.j.pos = std::array<float, 3>{f.centro[0], 0, f.centro[1]};
    const Habilidade h = habilidade(r.habilidade);
    const std::string arma = arma_do_roteiro(r, f);
    const PerfilArma perfil = perfil_da_arma(arma);

    perceber(r, f, agora, h);
    const Plano plano = plano_do_roteiro(r, f, agora);
    if (r.partida->acabou) return;
    f.mente.segurando = plano.segurar;
    bool andando = false;
    if (!andar_roteiro(r, f, plano, h, perfil, agora, andando)) return;
    const glm::vec3 eu((*f.j.pos)[0], (*f.j.pos)[1], (*f.j.pos)[2]);

    // It faces whom it fights, or the one it last struck for a while, else where it walks.
    f.pitch = 0;
    std::optional<glm::vec3> olhar;
    if (f.mente.ve_alvo) {
        if (const Jogador* a = jogador_por_id(r, f.mente.alvo); a && a->pos) olhar = glm::vec3((*a->pos)[0], (*a->pos)[1], (*a->pos)[2]);
    } else if (f.mirou && agora - *f.mirou < kMira) {
        if (const Jogador* a = jogador_por_id(r, f.mira); a && !a->morto && a->pos)
            olhar = glm::vec3((*a->pos)[0], (*a->pos)[1], (*a->pos)[2]);
    }
    if (olhar) {
        const glm::vec3 d(olhar->x - eu.x, olhar->y + kPeito - (eu.y + kOlhos), olhar->z - eu.z);
        const float l = glm::length(d);
        if (l > 0.001f) {
            f.yaw = std::atan2(-d.x, -d.z);
            f.pitch = std::asin(std::clamp(d.y / l, -1.0f, 1.0f));
        }
    }

    // An infected one claws, a dinosaur bites and a human touches the exits; the others shoot
    // or strike with what they hold.
    const bool garra = infectado(r, f.id);
    if (garra) zumbi_garra(r, f, agora);
    const bool dino = dinossauro(r, f.id);
    if (p.fuga) fuga_roteiro(r, f, agora);
    // Planting, it holds the C4, not a gun.
    const bool plantando = p.bomba && f.team == 0 && f.mente.segurando;
    if (!garra && !dino && !plantando && !p.acabou) disparar_roteiro(r, f, agora, h, arma);
    if (p.acabou || f.j.morto) return;

    net::StateEntry e;
    e.id = f.id;
    e.text = garra ? std::to_string(kItemGarra) : dino ? "m7" : arma;
    e.b = andando ? -1 : 0;
    e.x = eu.x;
    e.y = eu.y;
    e.z = eu.z;
    e.yaw = f.yaw;
    e.pitch = f.pitch;
    e.flag1 = true;
    e.flag2 = true;
    quadro_falso(r, f, e);
}

void Estado::quadro_falso(Sala& r, Falso& f, const net::StateEntry& e) {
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

}  // namespace jogo
