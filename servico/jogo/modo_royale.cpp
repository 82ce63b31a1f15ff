// Battle royale: the lobby's queue ("brq") that fills a match on the royale's own battle path,
// the plane's flight across the map, jumps ("brjump") and landings ("brland"), loot on the
// ground and its pickups ("brpick", reach and once-only judged here), supply boxes ("brnote",
// "brloot"), the shrinking zone the clients compute from "br" and the server too (for its
// scripted players), bombardments ("brred"), deaths without respawn, places and the end.
// Clients report the zone's and the bombardment's damage to themselves as a hit of their own.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "rede/net.hpp"

namespace jogo {
namespace {

using namespace std::chrono_literals;

// Loot: the weapons a royale match lays out (the clients know these ids), the ammunition
// classes, the grenade and the smoke, the armour levels.
constexpr std::array<std::string_view, 29> kArmas{
    "103059", "103015", "103060", "103094", "103236", "104004", "104010", "104011", "104043", "105068",
    "105072", "105002", "106003", "106005", "202002", "202007", "202011", "103036", "103249", "104134",
    "105030", "104075", "104026", "105144", "103037", "104136", "105132", "104794", "104792"};
constexpr std::array<std::string_view, 5> kClasses{"ar", "smg", "sr", "sg", "hg"};
constexpr std::string_view kGranada = "407001", kFumaca = "508001";
constexpr std::size_t kSaqueInicial = 60;
// On a map with its own loot spots (floors of its buildings, hangars, streets, the open),
// this many of them, drawn anew each match.
constexpr std::size_t kSaqueDoMapa = 170;
constexpr std::size_t kMaxLugaresDoMapa = 4096;   // read from the pack, at most
constexpr std::size_t kMaxSaque = 256;                 // on the ground at once
constexpr std::int64_t kNivelMax = 4;
// What a map's loot is made of, one letter a piece in every twenty: weapons, ammunition,
// grenades, a smoke, helmets, vests and medical kits.
constexpr std::string_view kMistura = "wawhwagvwamwhawvwgsm";
// The plane flies this high. Its flight starts over loot between these shares of the first
// circle's radius from its centre (inside the zone and whatever its first shrink takes) and
// ends as far out on the other side; the scripted players come down at least this far (m)
// from the rifles laid under its first seconds.
constexpr float kAlturaVoo = 150, kInicioPerto = 0.2f, kInicioLonge = 0.5f, kLongeDoInicio = 25;
constexpr double kDuracaoVoo = 30;
// The rifles under the flight's first seconds: this long of it, at most this far apart along
// the line (less than twice the pickup's reach), each with its rounds this far to its side.
constexpr float kSaltoTardio = 5, kEntreFuzis = 5, kAoLadoDoFuzil = 0.6f;
// Zone time 0 comes this long after the flight's end.
constexpr double kAtrasoZona = 20;
constexpr float kRaioZona0 = 100;
// A pickup is judged by the server's copy of the player's place (his state frames): the
// client's reach, with the frames' lag as margin; and at most one every so often.
constexpr float kAlcancePegar = 3.0f + kFolgaAlcance, kAlturaPegar = 2.5f + kFolgaAlcance;
constexpr auto kRitmoPegar = std::chrono::milliseconds(100);
// A player still in the plane this long after the flight's end is dropped from it.
constexpr auto kFolgaSalto = std::chrono::seconds(1);
// Supply boxes: the notice 15 s before (the clients say so), at these zone times.
constexpr std::array<double, 2> kCaixas{45, 150};
constexpr double kAvisoCaixa = 15;
// Bombardments: one every so often from this zone time while three are standing.
constexpr double kPrimeiroBombardeio = 30, kEntreBombardeios = 90;
constexpr float kRaioBombardeio = 50;
constexpr std::int64_t kExplosoes = 25;
constexpr double kAntesDaBomba = 7, kDuracaoBomba = 8;
constexpr float kRaioExplosao = 10, kDanoExplosao = 80;
// The derived zone table: diameters as shares of the first, waits, damage per second.
constexpr std::array<float, 7> kFatores{1, 0.7352941f, 0.5f, 0.29411766f, 0.16176471f, 0.05882353f, 0};
constexpr std::array<float, 7> kEsperas{0, 75, 30, 22, 20, 20, 15};
constexpr std::array<float, 7> kDanos{1, 3, 5, 7, 10, 14, 18};
// Scripted players: falling and parachute speeds as a client's, the parachute's height.
constexpr float kQuedaHorizontal = 16, kQueda = 22, kParaHorizontal = 6, kPara = 6.5f, kAbre = 40;
constexpr float kBuscaSaque = 40;
// The farthest a faller drifts from where he left the plane when he steers one way all the
// way down: free fall to the parachute's height, then the parachute, to ground at y 0.
constexpr float kDeriva = (kAlturaVoo - kAbre) / kQueda * kQuedaHorizontal + kAbre / kPara * kParaHorizontal;
constexpr float kPassoDoVoo = 5;   // the flight's ends are drawn in by this much a try

// The 32-bit generator the clients draw the zones and the bombardments with.
float mulberry32(std::uint32_t& s) {
    s += 0x6D2B79F5u;
    std::uint32_t t = s;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return static_cast<float>(static_cast<double>(t ^ (t >> 14)) / 4294967296.0);
}

std::uint32_t semente_nova() {
    std::uint32_t s = 0;
    for (char c : aleatorio_hex(4)) s = s * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    return s;
}

lib::Json saque_json(const std::string& id, const Servidor::Estado::Saque& s) {
    lib::Json j{{"id", id}, {"k", std::string(1, s.k)}};
    // A weapon's, a grenade's and an armour level's value is a number; a class is a text.
    if (s.k == 'a') j["v"] = s.v;
    else j["v"] = lib::parse_i64(s.v).value_or(0);
    j["p"] = {s.p[0], s.p[1], s.p[2]};
    j["g"] = 0;
    return j;
}

// Three finite numbers, or nothing.
std::optional<std::array<float, 3>> tres_numeros(const lib::Json& j) {
    if (!j.is_array() || j.size() != 3) return std::nullopt;
    std::array<float, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!j[i].is_number()) return std::nullopt;
        v[i] = j[i].get<float>();
        if (!std::isfinite(v[i])) return std::nullopt;
    }
    return v;
}

// A map's royale settings in the pack's stage configuration ("royale": {"zc": [x, z, r],
// "loot": [[x, y, z], ...]}): its first circle and where its loot lies.
struct RoyaleDoMapa {
    std::optional<std::array<float, 3>> zc;
    std::vector<std::array<float, 3>> lugares;
};
RoyaleDoMapa royale_do_mapa(const std::filesystem::path& pacote, std::string_view mapa) {
    RoyaleDoMapa out;
    const lib::Json conf = configuracao_do_mapa(pacote, mapa);
    const lib::Json* br = conf.is_object() ? lib::member(conf, "royale") : nullptr;
    if (!br || !br->is_object()) return out;
    if (const lib::Json* zc = lib::member(*br, "zc"))
        if (auto v = tres_numeros(*zc); v && (*v)[2] > 0) out.zc = v;
    if (const lib::Json* loot = lib::member(*br, "loot"); loot && loot->is_array())
        for (const lib::Json& l : *loot) {
            if (out.lugares.size() >= kMaxLugaresDoMapa) break;
            if (auto v = tres_numeros(l)) out.lugares.push_back(*v);
        }
    return out;
}

// Whether there is ground under every place a faller who jumps over (x, z) can reach: the map
// has no wall at its edge, and one who lands past it falls for ever.
bool chao_ao_alcance(const Mapa& m, float x, float z) {
    for (int i = 0; i < 8; ++i) {
        const float ang = static_cast<float>(i) * 0.7853982f;
        const glm::vec3 de(x + kDeriva * std::cos(ang), kAlturaVoo + 100, z + kDeriva * std::sin(ang));
        if (!m.chao.raycast(de, glm::vec3(0, -1, 0), 1000)) return false;
    }
    return true;
}

// An item id's slot category: 1 primary, 2 secondary, ...
std::int64_t categoria(std::string_view item) {
    const auto n = lib::parse_i64(item).value_or(0);
    return (n % 10'000'000) / 100'000;
}

// The flight over the first circle: from over one of `lugares` (loot under the open sky)
// between kInicioPerto and kInicioLonge of the radius from the centre, through the centre, to
// kInicioLonge out on the other side; on a map of its own the far end is drawn in until
// whoever jumps there lands on it. The place it starts over; none when no place would do
// (the flight then starts kInicioLonge out at a drawn angle).
std::optional<std::array<float, 3>> tracar_voo(Servidor::Estado::Royale& b, const std::vector<std::array<float, 3>>& lugares,
                                               const Mapa* mapa) {
    const glm::vec2 centro(b.zc[0], b.zc[1]);
    const float raio = b.zc[2];
    std::vector<const std::array<float, 3>*> bons;
    for (const auto& l : lugares) {
        const float d = glm::distance(glm::vec2(l[0], l[2]), centro);
        if (d >= kInicioPerto * raio && d <= kInicioLonge * raio && (!mapa || chao_ao_alcance(*mapa, l[0], l[2])))
            bons.push_back(&l);
    }
    std::optional<std::array<float, 3>> inicio;
    glm::vec2 dir;
    if (!bons.empty()) {
        inicio = *bons[static_cast<std::size_t>(mulberry32(b.sorteio) * static_cast<float>(bons.size())) % bons.size()];
        dir = glm::normalize(centro - glm::vec2((*inicio)[0], (*inicio)[2]));
    } else {
        const float ang = mulberry32(b.sorteio) * 6.2831855f;
        dir = glm::vec2(std::cos(ang), std::sin(ang));
    }
    const glm::vec2 de = inicio ? glm::vec2((*inicio)[0], (*inicio)[2]) : centro - dir * (kInicioLonge * raio);
    float l = kInicioLonge * raio;
    if (mapa && chao_ao_alcance(*mapa, centro.x, centro.y))
        while (l > kPassoDoVoo && !chao_ao_alcance(*mapa, centro.x + dir.x * l, centro.y + dir.y * l)) l -= kPassoDoVoo;
    b.a = {de.x, kAlturaVoo, de.y};
    b.b = {centro.x + dir.x * l, kAlturaVoo, centro.y + dir.y * l};
    return inicio;
}

}  // namespace

// ---- The zone, as every client computes it ----

namespace {

std::vector<Servidor::Estado::FaseZona> fases_da_zona(const std::array<float, 3>& zc, std::uint32_t semente) {
    const float s = 2.3f * zc[2], d = std::max(s, 30.0f), e = 2 * std::max(s / 80, 2.0f);
    std::vector<Servidor::Estado::FaseZona> fases;
    fases.push_back({zc[0], zc[1], std::max(zc[2] + 25, d * kFatores[0] / 2), kDanos[0], 0, 0});
    for (std::size_t k = 1; k < kFatores.size(); ++k) {
        const auto& ant = fases.back();
        const float r = std::max(d * kFatores[k] / 2, 0.5f);
        const float u1 = mulberry32(semente), u2 = mulberry32(semente);
        const float ang = u1 * 6.2831855f;
        const float folga = std::max(ant.r - r, 0.0f);
        const float off = folga * std::sqrt(u2);
        const float de = ant.ate + kEsperas[k];
        fases.push_back({ant.x + off * std::cos(ang), ant.z + off * std::sin(ang), r, kDanos[k], de, de + folga / e});
    }
    return fases;
}

// The circle and its damage at zone time t.
Servidor::Estado::FaseZona zona_em(const std::vector<Servidor::Estado::FaseZona>& f, double t) {
    for (std::size_t i = 1; i < f.size(); ++i) {
        if (f[i].de > t) return {f[i - 1].x, f[i - 1].z, f[i - 1].r, f[i - 1].dano, 0, 0};
        if (t < f[i].ate) {
            const float u = static_cast<float>((t - f[i].de) / (f[i].ate - f[i].de));
            return {f[i - 1].x + (f[i].x - f[i - 1].x) * u, f[i - 1].z + (f[i].z - f[i - 1].z) * u,
                    f[i - 1].r + (f[i].r - f[i - 1].r) * u, f[i].dano, 0, 0};
        }
    }
    const auto& u = f.back();
    return {u.x, u.z, u.r, std::min(25.0f, u.dano + static_cast<float>(std::floor((t - u.ate) / 10))), 0, 0};
}

double segundos_entre(lib::Instante de, lib::Instante ate) { return std::chrono::duration<double>(ate - de).count(); }

// Zone time now; negative before zone time 0, none before the flight.
std::optional<double> tempo_de_zona(const Servidor::Estado::Royale& b, lib::Instante agora) {
    if (!b.voo) return std::nullopt;
    return segundos_entre(*b.voo, agora) - b.dur - b.atraso;
}

std::array<float, 3> no_aviao(const Servidor::Estado::Royale& b, lib::Instante agora) {
    const float u = b.voo ? static_cast<float>(std::clamp(segundos_entre(*b.voo, agora) / b.dur, 0.0, 1.0)) : 0.0f;
    return {b.a[0] + (b.b[0] - b.a[0]) * u, b.a[1] + (b.b[1] - b.a[1]) * u - 3, b.a[2] + (b.b[2] - b.a[2]) * u};
}

}  // namespace

// ---- The queue ----

void Servidor::Estado::royale_fila(LinkId id, Sessao& s, const lib::Json& m) {
    if (s.em_batalha) return erro(id, "Você já está numa partida.");
    // "roteiro": how many of the places left go to scripted players (0 for none); without it
    // the service's setting decides.
    const std::int64_t chave = inteiro_em(em(m, "roteiro"), kFilaPadrao, 0, kMaxFalsos);
    auto aberta = [&](std::int64_t k) -> Sala* {
        auto f = filas_royale.find(k);
        if (f == filas_royale.end()) return nullptr;
        auto it = salas.find(f->second.sala);
        return it == salas.end() || it->second.jogando ? nullptr : &it->second;
    };
    Sala* r = aberta(chave);
    if (r && sala_de(s) == r) return;   // already queued
    if (!r) {
        const Sala* propria = sala_de(s);
        const std::size_t contadas = salas.size() - (propria && propria->membros.size() == 1 ? 1 : 0);
        if (contadas >= cfg.max_salas) return erro(id, "Limite de salas atingido.");
        Sala nova;
        nova.id = proxima_sala++;
        nova.title = "Battle Royale";
        nova.map = cfg.royale_mapa;
        nova.mode = "royale";
        nova.kills = 1;
        nova.time = 20;
        nova.fila = true;
        sair_da_sala(s, "entrou na fila do Battle Royale");
        nova.host = s.sid;
        r = &salas.emplace(nova.id, std::move(nova)).first->second;
        filas_royale[chave] = {r->id, lib::relogio()->agora()};
    } else {
        sair_da_sala(s, "entrou na fila do Battle Royale");
    }
    entrar(s, *r);
    const auto lugares = std::clamp<std::int64_t>(cfg.royale_lugares, 2, kMaxMembros);
    // The lobby page shows the queue; the game drops this message.
    for (const Membro& mb : r->membros)
        if (const Sessao* o = achar(mb.sid))
            para_sessao(*o, lib::Json{{"t", "brq"},
                                      {"n", r->membros.size()},
                                      {"de", lugares},
                                      {"wait", std::chrono::duration<double>(cfg.royale_espera).count()}});
    // Full: it starts now, and the next one queues for another match.
    if (static_cast<std::int64_t>(r->membros.size()) >= lugares) royale_fila_passo(lib::relogio()->agora());
}

void Servidor::Estado::royale_fila_passo(lib::Instante agora) {
    const auto lugares = std::clamp<std::int64_t>(cfg.royale_lugares, 2, kMaxMembros);
    for (auto f = filas_royale.begin(); f != filas_royale.end();) {
        auto it = salas.find(f->second.sala);
        if (it == salas.end() || it->second.jogando) {
            f = filas_royale.erase(f);
            continue;
        }
        Sala& r = it->second;
        const auto pessoas = static_cast<std::int64_t>(r.membros.size());
        if (pessoas < lugares && agora - f->second.desde < cfg.royale_espera) {
            ++f;
            continue;
        }
        // The places left go to scripted players: as many as the queue asked for, else all of
        // them when the service has any.
        const std::int64_t livres = std::clamp<std::int64_t>(lugares - pessoas, 0, kMaxFalsos);
        r.roteiro = f->first == kFilaPadrao ? (cfg.roteirizados > 0 ? livres : 0) : std::min(f->first, livres);
        r.habilidade = std::clamp(cfg.habilidade, kHabilidadeMin, kHabilidadeMax);
        if (pessoas + r.roteiro < 2) {
            ++f;
            continue;
        }
        f = filas_royale.erase(f);
        iniciar_partida(r);
    }
}

// ---- The match ----

void Servidor::Estado::royale_comecar(Sala& r) {
    Partida& p = *r.partida;
    Royale b;
    b.sorteio = semente_nova();
    b.semente = semente_nova();
    RoyaleDoMapa do_mapa = royale_do_mapa(cfg.pacote, r.map);
    b.zc = do_mapa.zc.value_or(std::array<float, 3>{0, 0, kRaioZona0});
    b.fases = fases_da_zona(b.zc, b.semente);
    b.dur = kDuracaoVoo;
    b.atraso = kAtrasoZona;
    if (!p.mapa) p.mapa = mapa_de(r.map);
    p.royale = std::move(b);
    Royale& rb = *p.royale;
    // A map with loot spots: a share of them, shuffled, each given the next kind of the mix.
    auto& spots = do_mapa.lugares;
    for (std::size_t i = 0; i + 1 < spots.size(); ++i)
        std::swap(spots[i], spots[i + static_cast<std::size_t>(mulberry32(rb.sorteio) * static_cast<float>(spots.size() - i)) %
                                        (spots.size() - i)]);
    spots.resize(std::min(spots.size(), kSaqueDoMapa));
    const auto nivel = [&] {
        const float u = mulberry32(rb.sorteio);
        return fmt::format("{}", u < 0.4f ? 1 : u < 0.7f ? 2 : u < 0.9f ? 3 : 4);
    };
    for (std::size_t i = 0; i < spots.size(); ++i) {
        Saque s;
        s.k = kMistura[i % kMistura.size()];
        s.p = spots[i];
        const auto um_de = [&](const auto& lista) {
            return std::string(lista[static_cast<std::size_t>(mulberry32(rb.sorteio) * lista.size()) % lista.size()]);
        };
        if (s.k == 'w') s.v = um_de(kArmas);
        else if (s.k == 'a') s.v = um_de(kClasses);
        else if (s.k == 'g') s.v = std::string(kGranada);
        else if (s.k == 's') s.v = std::string(kFumaca);
        else if (s.k == 'h' || s.k == 'v') s.v = nivel();
        else s.v = "0";
        rb.saque[fmt::format("l{}", rb.proximo_saque++)] = std::move(s);
    }
    // Else loot over the first circle, on the street (a roof or a slab is tried again elsewhere).
    for (std::size_t i = 0; spots.empty() && i < kSaqueInicial; ++i) {
        Saque s;
        const float u = mulberry32(rb.sorteio);
        if (u < 0.35f) {
            s.k = 'w';
            s.v = std::string(kArmas[static_cast<std::size_t>(mulberry32(rb.sorteio) * kArmas.size()) % kArmas.size()]);
        } else if (u < 0.55f) {
            s.k = 'a';
            s.v = std::string(kClasses[static_cast<std::size_t>(mulberry32(rb.sorteio) * kClasses.size()) % kClasses.size()]);
        } else if (u < 0.63f) {
            s.k = 'g';
            s.v = std::string(kGranada);
        } else if (u < 0.68f) {
            s.k = 's';
            s.v = std::string(kFumaca);
        } else if (u < 0.78f) {
            s.k = 'h';
            s.v = fmt::format("{}", 1 + static_cast<int>(mulberry32(rb.sorteio) * 3) % 3);
        } else if (u < 0.88f) {
            s.k = 'v';
            s.v = fmt::format("{}", 1 + static_cast<int>(mulberry32(rb.sorteio) * 3) % 3);
        } else {
            s.k = 'm';
            s.v = "0";
        }
        for (int tentativa = 0; tentativa < 8; ++tentativa) {
            const float a = mulberry32(rb.sorteio) * 6.2831855f, d = 0.9f * rb.zc[2] * std::sqrt(mulberry32(rb.sorteio));
            s.p = {rb.zc[0] + d * std::cos(a), 0, rb.zc[1] + d * std::sin(a)};
            if (!p.mapa) break;
            const auto chao = p.mapa->chao.raycast(glm::vec3(s.p[0], 300, s.p[2]), glm::vec3(0, -1, 0), 600);
            if (chao && chao->point.y < 1.5f) {
                s.p[1] = chao->point.y;
                break;
            }
        }
        rb.saque[fmt::format("l{}", rb.proximo_saque++)] = std::move(s);
    }
    // The loot in the first circle under the open sky (on the street, not on a roof or a floor
    // under one): where the flight starts and where the scripted players come down.
    std::vector<std::array<float, 3>> lugares;
    for (const auto& [id, s] : rb.saque) {
        if (std::hypot(s.p[0] - rb.zc[0], s.p[2] - rb.zc[1]) > 0.9f * rb.zc[2]) continue;
        if (!p.mapa && s.p[1] > 1.5f) continue;
        if (p.mapa)
            if (const auto h = p.mapa->chao.raycast(glm::vec3(s.p[0], 300, s.p[2]), glm::vec3(0, -1, 0), 600);
                h && h->point.y > s.p[1] + 0.5f)
                continue;
        lugares.push_back(s.p);
    }
    const std::optional<std::array<float, 3>> inicio = tracar_voo(rb, lugares, p.mapa.get());
    // Rifles and their rounds lie along the ground under the flight's first seconds, closer
    // than two reaches apart: one who jumps as soon as the plane flies, or a few seconds late
    // as a newcomer does, and steers nowhere comes down within reach of one.
    const glm::vec2 linha_a(rb.a[0], rb.a[2]), linha_ab = glm::vec2(rb.b[0], rb.b[2]) - linha_a;
    const float comprimento = glm::length(linha_ab);
    const glm::vec2 ao_longo = comprimento > 1e-3f ? linha_ab / comprimento : glm::vec2(1, 0);
    const float trecho = inicio ? std::min(comprimento, comprimento / static_cast<float>(kDuracaoVoo) * kSaltoTardio) : 0;
    if (inicio) {
        std::vector<std::string_view> fuzis;
        for (std::string_view a : kArmas)
            if (categoria(a) == 1 && a.starts_with("103")) fuzis.push_back(a);
        const glm::vec2 lado(-ao_longo.y, ao_longo.x);
        // Evenly from the line's start to the stretch's end, both ends included.
        const int vaos = static_cast<int>(std::ceil(trecho / kEntreFuzis));
        for (int i = 0; i <= vaos && rb.saque.size() + 2 <= kMaxSaque; ++i) {
            const float d = vaos > 0 ? trecho * static_cast<float>(i) / static_cast<float>(vaos) : 0.0f;
            const glm::vec2 q = linha_a + ao_longo * d;
            std::array<float, 3> em{q.x, (*inicio)[1], q.y};
            if (d > 0 && p.mapa)
                if (const auto h = p.mapa->chao.raycast(glm::vec3(q.x, 300, q.y), glm::vec3(0, -1, 0), 600))
                    em[1] = h->point.y;
            const auto fuzil = fuzis[static_cast<std::size_t>(mulberry32(rb.sorteio) * static_cast<float>(fuzis.size())) % fuzis.size()];
            rb.saque[fmt::format("l{}", rb.proximo_saque++)] = Saque{'w', std::string(fuzil), em};
            const glm::vec2 m = q + lado * kAoLadoDoFuzil;
            rb.saque[fmt::format("l{}", rb.proximo_saque++)] = Saque{'a', "ar", {m.x, em[1], m.y}};
        }
    }
    for (const auto& [sid, j] : p.jogadores)
        if (const Sessao* o = achar(sid)) rb.quem[o->jogador] = NoRoyale{};
    for (const Falso& f : p.falsos) {
        NoRoyale n;
        n.salto = 0.15f + 0.7f * mulberry32(rb.sorteio);
        rb.quem[f.id] = n;
    }
    rb.entrantes = static_cast<std::int64_t>(rb.quem.size());
    // Each scripted player comes down by one of those places, the one nearest to where it
    // leaves the plane, each its own while there are enough; none by the rifles under the
    // flight's first seconds, which are the early jumpers'.
    if (inicio && lugares.size() > 1) {
        std::vector<std::array<float, 3>> longe;
        for (const auto& l : lugares) {
            const glm::vec2 q(l[0], l[2]);
            const glm::vec2 perto = linha_a + ao_longo * std::clamp(glm::dot(q - linha_a, ao_longo), 0.0f, trecho);
            if (glm::distance(q, perto) > kLongeDoInicio) longe.push_back(l);
        }
        if (!longe.empty()) lugares = std::move(longe);
    }
    // A place near the plane's line is reached from the plane: it jumps where the line passes
    // closest to it (a random one of those within 80 m of the line, else the closest).
    const glm::vec2 a(rb.a[0], rb.a[2]), ab = glm::vec2(rb.b[0], rb.b[2]) - a;
    const auto na_linha = [&](const std::array<float, 3>& l) {
        const float u = std::clamp(glm::dot(glm::vec2(l[0], l[2]) - a, ab) / std::max(glm::dot(ab, ab), 1.0f), 0.1f, 0.9f);
        return std::pair{u, glm::distance(a + ab * u, glm::vec2(l[0], l[2]))};
    };
    for (auto& [id, n] : rb.quem) {
        if (!falso(r, id) || lugares.empty()) continue;
        std::vector<std::size_t> perto;
        for (std::size_t i = 0; i < lugares.size(); ++i)
            if (na_linha(lugares[i]).second < 80) perto.push_back(i);
        std::size_t escolha = 0;
        if (!perto.empty()) {
            escolha = perto[static_cast<std::size_t>(mulberry32(rb.sorteio) * static_cast<float>(perto.size())) % perto.size()];
        } else {
            for (std::size_t i = 1; i < lugares.size(); ++i)
                if (na_linha(lugares[i]).second < na_linha(lugares[escolha]).second) escolha = i;
        }
        n.pouso = {lugares[escolha][0], lugares[escolha][2]};
        n.salto = na_linha(lugares[escolha]).first;
        if (lugares.size() > 1) lugares.erase(lugares.begin() + static_cast<std::ptrdiff_t>(escolha));
    }
}

lib::Json Servidor::Estado::royale_br(const Sala& r) const {
    const Royale& b = *r.partida->royale;
    lib::Json loot = lib::Json::array();
    for (const auto& [id, s] : b.saque) loot.push_back(saque_json(id, s));
    lib::Json arm = lib::Json::object(), drop = lib::Json::object();
    for (const auto& [id, n] : b.quem) {
        arm[id] = {n.capacete, n.colete};
        // A player who reloads mid-fall falls on; one on foot stays there.
        if (!n.lugar && n.fase == 1) drop[id] = "plane";
        if (!n.lugar && n.fase == 2) drop[id] = "air";
    }
    return lib::Json{{"loot", std::move(loot)},
                     {"arm", std::move(arm)},
                     {"plane", {{"a", b.a}, {"b", b.b}, {"dur", b.dur}}},
                     {"zc", b.zc},
                     {"zd", b.atraso},
                     {"zs", b.semente},
                     {"drop", std::move(drop)}};
}

void Servidor::Estado::royale_game(const Sala& r, lib::Json& g) const {
    const Partida& p = *r.partida;
    const Royale& b = *p.royale;
    g["br"] = royale_br(r);
    // Until the plane takes off the clients show no clock.
    const auto faltam = std::count_if(p.jogadores.begin(), p.jogadores.end(), [](const auto& j) { return !j.second.carregou; });
    g["waiting"] = b.voo ? 0 : std::max<std::int64_t>(1, faltam);
    const double el = b.voo ? segundos_entre(*b.voo, lib::relogio()->agora()) : 0;
    g["rnd"] = lib::Json{{"n", p.rodada}, {"el", el}};
    if (g.contains("ents") && g["ents"].is_array())
        for (lib::Json& e : g["ents"]) {
            const std::string id = lib::json_str(e, "id");
            const auto n = b.quem.find(id);
            e["dead"] = n == b.quem.end() || n->second.lugar.has_value();
        }
}

void Servidor::Estado::royale_decolar(Sala& r, lib::Instante quando) {
    Royale& b = *r.partida->royale;
    b.voo = quando;
    for (auto& [id, n] : b.quem)
        if (!n.lugar) n.fase = 1;
}

bool Servidor::Estado::royale_em_pe(const Sala& r, const std::string& id) const {
    const Royale& b = *r.partida->royale;
    const auto n = b.quem.find(id);
    return n != b.quem.end() && n->second.fase == 0 && !n->second.lugar;
}

bool Servidor::Estado::royale_acerto(Sala& r, const std::string& de, const std::string& alvo) {
    return royale_em_pe(r, de) && royale_em_pe(r, alvo);
}

void Servidor::Estado::royale_mensagem(Sala& r, Sessao& s, const std::string& t, const lib::Json& m) {
    Royale& b = *r.partida->royale;
    const auto it = b.quem.find(s.jogador);
    if (it == b.quem.end() || it->second.lugar) return;
    NoRoyale& n = it->second;
    const lib::Instante agora = lib::relogio()->agora();
    if (t == "brjump") {
        // Out of the plane once it flies; the place is the plane's, not what a client says.
        if (n.fase != 1 || !b.voo || agora < *b.voo) return;
        n.fase = 2;
        n.caiu = agora;
        const auto p = no_aviao(b, agora);
        if (Jogador* j = jogador_de(r, s.sid)) j->pos = p;
        return para_partida(r, lib::Json{{"t", "brjump"}, {"id", s.jogador}, {"p", p}});
    }
    if (t == "brland") {
        if (n.fase != 2) return;
        n.pousando = true;
        return royale_pousar(r, s.jogador);
    }
    if (t == "brpick") {
        const lib::Json& id = em(m, "id");
        if (!id.is_string() || id.get_ref<const std::string&>().size() > kMaxCampo) return;
        return royale_pegar(r, s.jogador, id.get<std::string>());
    }
}

void Servidor::Estado::royale_pousar(Sala& r, const std::string& id) {
    Royale& b = *r.partida->royale;
    const auto q = b.quem.find(id);
    const Jogador* j = jogador_por_id(r, id);
    if (q == b.quem.end() || q->second.fase != 2 || !q->second.pousando || !j || !j->pos) return;
    const glm::vec3 p((*j->pos)[0], (*j->pos)[1], (*j->pos)[2]);
    // The client lands 5 cm over the floor; its frames lag a little behind.
    constexpr float kAcima = 2.0f, kPouso = 1.5f;
    const std::optional<float> chao =
        r.partida->mapa ? r.partida->mapa->chao_sob(p, kAcima, kPouso) : std::optional<float>(0.0f);
    if (!chao || p.y - *chao > kPouso || p.y - *chao < -kAcima) return;
    q->second.fase = 0;
    q->second.pousando = false;
}

void Servidor::Estado::royale_pegar(Sala& r, const std::string& id, const std::string& saque) {
    Royale& b = *r.partida->royale;
    const auto q = b.quem.find(id);
    Jogador* j = jogador_por_id(r, id);
    if (q == b.quem.end() || !j || j->morto || !j->pos || q->second.fase != 0 || q->second.lugar) return;
    NoRoyale& n = q->second;
    const lib::Instante agora = lib::relogio()->agora();
    if (n.pegou && agora - *n.pegou < kRitmoPegar) return;
    const auto it = b.saque.find(saque);
    if (it == b.saque.end()) return;   // taken already: once only
    const Saque s = it->second;
    const float dx = s.p[0] - (*j->pos)[0], dz = s.p[2] - (*j->pos)[2];
    if (std::hypot(dx, dz) > kAlcancePegar || std::abs(s.p[1] - (*j->pos)[1]) > kAlturaPegar) return;
    n.pegou = agora;
    b.saque.erase(it);
    // What he drops in exchange lands at his feet as new loot.
    lib::Json add = lib::Json::array();
    const auto largar = [&](char k, std::string v) {
        if (b.saque.size() >= kMaxSaque) return;
        Saque novo{k, std::move(v), *j->pos};
        const std::string nid = fmt::format("l{}", b.proximo_saque++);
        add.push_back(saque_json(nid, novo));
        b.saque[nid] = std::move(novo);
    };
    const std::int64_t nivel = std::clamp<std::int64_t>(lib::parse_i64(s.v).value_or(1), 1, kNivelMax);
    if (s.k == 'h') {
        if (n.capacete > 0) largar('h', fmt::format("{}", n.capacete));
        n.capacete = nivel;
    } else if (s.k == 'v') {
        if (n.colete > 0) largar('v', fmt::format("{}", n.colete));
        n.colete = nivel;
    } else if (s.k == 'w') {
        std::string& vaga = categoria(s.v) == 2 ? n.secundaria : n.primaria;
        if (!vaga.empty()) largar('w', vaga);
        vaga = s.v;
    } else if (s.k == 'm' && j->hp < kVidaCheia) {
        j->hp = kVidaCheia;
        para_partida(r, lib::Json{{"t", "hp"}, {"id", id}, {"hp", j->hp}, {"heal", true}});
    }
    lib::Json m = msg("brpick");
    m["id"] = saque;
    m["add"] = std::move(add);
    m["by"] = id;
    m["k"] = std::string(1, s.k);
    m["v"] = s.k == 'a' ? lib::Json(s.v) : lib::Json(lib::parse_i64(s.v).value_or(0));
    m["arm"] = {n.capacete, n.colete};
    para_partida(r, m);
}

void Servidor::Estado::royale_morte(Sala& r, Jogador& j, const std::string& id) {
    // No respawn in a royale: the dead watch, and the killcam's end brings no spawn.
    j.renasce.reset();
    royale_saiu(r, id);
}

void Servidor::Estado::royale_saiu(Sala& r, const std::string& id) {
    if (!r.partida || !r.partida->royale) return;
    Royale& b = *r.partida->royale;
    const auto it = b.quem.find(id);
    if (it == b.quem.end() || it->second.lugar) return;
    const auto vivos = std::count_if(b.quem.begin(), b.quem.end(), [](const auto& q) { return !q.second.lugar; });
    it->second.lugar = vivos;
    b.fora.push_back(id);
    if (vivos - 1 > 1 || r.partida->acabou) return;
    // One standing: the winner.
    std::string vencedor;
    for (auto& [qid, n] : b.quem)
        if (!n.lugar) {
            n.lugar = 1;
            vencedor = qid;
        }
    para_partida(r, lib::Json{{"t", "rend"}, {"winner", vencedor}, {"score", placar(r)}});
    terminar(r);
}

void Servidor::Estado::royale_linhas(const Sala& r, lib::Json& linhas) const {
    const Royale& b = *r.partida->royale;
    const auto lugar = [&](const lib::Json& e) {
        const auto n = b.quem.find(lib::json_str(e, "id"));
        return n != b.quem.end() && n->second.lugar ? *n->second.lugar : std::int64_t{1};
    };
    for (lib::Json& e : linhas) e["place"] = lugar(e);
    std::stable_sort(linhas.begin(), linhas.end(), [&](const lib::Json& x, const lib::Json& y) { return lugar(x) < lugar(y); });
}

void Servidor::Estado::royale_passo(Sala& r, lib::Instante agora) {
    Partida& p = *r.partida;
    Royale& b = *p.royale;
    if (!b.voo || agora < *b.voo || p.acabou) return;
    // Still in the plane past its end: dropped at its last point.
    if (agora >= *b.voo + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(b.dur)) + kFolgaSalto)
        for (auto& [id, n] : b.quem) {
            if (n.fase != 1 || n.lugar || falso(r, id)) continue;
            n.fase = 2;
            n.caiu = agora;
            const auto pos = no_aviao(b, agora);
            if (Jogador* j = jogador_por_id(r, id)) j->pos = pos;
            para_partida(r, lib::Json{{"t", "brjump"}, {"id", id}, {"p", pos}});
        }
    const double zt = *tempo_de_zona(b, agora);
    const auto zona = zona_em(b.fases, std::max(zt, 0.0));
    const auto vivos = std::count_if(b.quem.begin(), b.quem.end(), [](const auto& q) { return !q.second.lugar; });
    // A point inside the zone as it stands, for a box or a bombardment.
    const auto dentro = [&](float folga) {
        const float a = mulberry32(b.sorteio) * 6.2831855f;
        const float d = std::max(zona.r - folga, 0.0f) * std::sqrt(mulberry32(b.sorteio));
        return std::array<float, 2>{zona.x + d * std::cos(a), zona.z + d * std::sin(a)};
    };
    if (b.caixas < kCaixas.size()) {
        if (!b.avisou_caixa && zt >= kCaixas[b.caixas] - kAvisoCaixa) {
            b.avisou_caixa = true;
            para_partida(r, lib::Json{{"t", "brnote"}, {"k", "box_pre"}});
        }
        if (zt >= kCaixas[b.caixas]) {
            ++b.caixas;
            b.avisou_caixa = false;
            const auto c = dentro(10);
            float y = 0;
            if (p.mapa)
                if (const auto chao = p.mapa->chao.raycast(glm::vec3(c[0], 300, c[1]), glm::vec3(0, -1, 0), 600)) y = chao->point.y;
            // A box of the best: a rifle, armour of the top level, a medical kit.
            const std::array<Saque, 4> dentro_da_caixa{
                Saque{'w', std::string(kArmas[static_cast<std::size_t>(mulberry32(b.sorteio) * 14) % 14]), {c[0], y, c[1]}},
                Saque{'h', "4", {c[0] + 0.6f, y, c[1]}},
                Saque{'v', "4", {c[0], y, c[1] + 0.6f}},
                Saque{'m', "0", {c[0] - 0.6f, y, c[1]}}};
            lib::Json add = lib::Json::array();
            for (const Saque& s : dentro_da_caixa) {
                if (b.saque.size() >= kMaxSaque) break;
                const std::string id = fmt::format("l{}", b.proximo_saque++);
                add.push_back(saque_json(id, s));
                b.saque[id] = s;
            }
            para_partida(r, lib::Json{{"t", "brloot"}, {"add", std::move(add)}, {"box", {c[0], y, c[1]}}});
        }
    }
    if (vivos >= 3 && zt >= kPrimeiroBombardeio + kEntreBombardeios * static_cast<double>(b.bombardeios)) {
        ++b.bombardeios;
        const auto c = dentro(kRaioBombardeio);
        const std::uint32_t semente = semente_nova() & 0x7FFFFFFFu;
        // The clients draw the same explosions from the seed; the server keeps them for its own.
        std::uint32_t g = semente;
        b.explosoes.clear();
        for (std::int64_t i = 0; i < kExplosoes; ++i) {
            const float u1 = mulberry32(g), u2 = mulberry32(g), u3 = mulberry32(g);
            const float d = kRaioBombardeio * std::sqrt(u2);
            b.explosoes.push_back({agora + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::duration<double>(kAntesDaBomba + kDuracaoBomba * u3)),
                                   c[0] + d * std::cos(u1 * 6.2831855f), c[1] + d * std::sin(u1 * 6.2831855f)});
        }
        para_partida(r, lib::Json{{"t", "brred"}, {"c", c}, {"r", kRaioBombardeio}, {"seed", semente},
                                  {"in", kAntesDaBomba}, {"n", kExplosoes}});
    }
    // The scripted players: the zone's damage once a second outside it, the explosions near.
    for (Falso& f : p.falsos) {
        auto q = b.quem.find(f.id);
        if (q == b.quem.end() || q->second.lugar || f.j.morto || !f.j.pos || q->second.fase != 0) continue;
        if (zt >= 0 && zt - q->second.tocou >= 1.0 &&
            std::hypot((*f.j.pos)[0] - zona.x, (*f.j.pos)[2] - zona.z) > zona.r) {
            q->second.tocou = zt;
            ferir(r, f.j, f.id, f.j, f.id, zona.dano, false, false, lib::Json(0));
            if (p.acabou) return;
        }
    }
    std::erase_if(b.explosoes, [&](const Explosao& e) {
        if (e.t > agora) return false;
        for (Falso& f : p.falsos) {
            if (p.acabou || f.j.morto || !f.j.pos || !royale_em_pe(r, f.id)) continue;
            const float d = std::hypot((*f.j.pos)[0] - e.x, (*f.j.pos)[2] - e.z);
            if (d < kRaioExplosao)
                ferir(r, f.j, f.id, f.j, f.id, std::round((1 - d / kRaioExplosao) * kDanoExplosao), false, false, lib::Json(0));
        }
        return true;
    });
}

// ---- Scripted players ----

bool Servidor::Estado::royale_no_ar(Sala& r, Falso& f, lib::Instante agora) {
    Partida& p = *r.partida;
    Royale& b = *p.royale;
    const auto q = b.quem.find(f.id);
    if (q == b.quem.end() || q->second.fase == 0) return false;
    NoRoyale& n = q->second;
    const float passo = std::chrono::duration<float>(kQuadroRoteiro).count();
    std::array<float, 3> pos = no_aviao(b, agora);
    if (n.fase == 1) {
        const double u = b.voo ? segundos_entre(*b.voo, agora) / b.dur : 0;
        if (b.voo && agora >= *b.voo && u >= n.salto) {
            n.fase = 2;
            n.caiu = agora;
            para_partida(r, lib::Json{{"t", "brjump"}, {"id", f.id}, {"p", pos}});
        }
        f.j.pos = pos;
    } else {
        pos = f.j.pos.value_or(pos);
        float chao = 0;
        if (p.mapa)
            if (const auto h = p.mapa->chao.raycast(glm::vec3(pos[0], pos[1] + 2, pos[2]), glm::vec3(0, -1, 0), 900))
                chao = h->point.y;
        const bool aberto = pos[1] - chao < kAbre;
        glm::vec2 para(n.pouso[0] - pos[0], n.pouso[1] - pos[2]);
        const float l = glm::length(para);
        const float anda = std::min(l, (aberto ? kParaHorizontal : kQuedaHorizontal) * passo);
        if (l > 0.001f) {
            pos[0] += para.x / l * anda;
            pos[2] += para.y / l * anda;
            f.yaw = std::atan2(-para.x, -para.y);
        }
        pos[1] -= (aberto ? kPara : kQueda) * passo;
        if (pos[1] <= chao + 0.05f) {
            pos[1] = chao + 0.05f;
            n.fase = 0;
            // Its walks go round where it came down.
            f.centro = {pos[0], pos[2]};
            if (p.mapa) f.corpo.emplace(glm::vec3(pos[0], pos[1], pos[2]));
        }
        f.j.pos = pos;
    }
    net::StateEntry e;
    e.id = f.id;
    e.text = "301080";
    e.x = pos[0];
    e.y = pos[1];
    e.z = pos[2];
    e.yaw = f.yaw;
    quadro_falso(r, f, e);
    return true;
}

std::optional<std::array<float, 3>> Servidor::Estado::royale_destino(Sala& r, Falso& f) {
    Royale& b = *r.partida->royale;
    const auto q = b.quem.find(f.id);
    if (q == b.quem.end() || !f.j.pos) return std::nullopt;
    NoRoyale& n = q->second;
    const std::array<float, 3> eu = *f.j.pos;
    // Outside the zone (or its next circle when it waits): towards its centre first.
    const auto zt = tempo_de_zona(b, lib::relogio()->agora());
    if (zt && *zt >= -10) {
        const auto z = zona_em(b.fases, std::max(*zt, 0.0) + 10);
        if (std::hypot(eu[0] - z.x, eu[2] - z.z) > z.r * 0.8f) return std::array<float, 3>{z.x, eu[1], z.z};
    }
    // What it has no use for stays on the ground: a weapon for a slot it holds (taking it
    // would drop the held one at its feet, to be taken again), armour no better than its own.
    const auto serve = [&](const Saque& s) {
        const std::int64_t nivel = lib::parse_i64(s.v).value_or(0);
        if (s.k == 'w') return (categoria(s.v) == 2 ? n.secundaria : n.primaria).empty();
        if (s.k == 'h') return nivel > n.capacete;
        if (s.k == 'v') return nivel > n.colete;
        return true;
    };
    // Else the loot it went for, or the nearest within its sight; taken within reach.
    auto alvo = b.saque.find(n.buscando);
    if (alvo != b.saque.end() && !serve(alvo->second)) alvo = b.saque.end();
    if (alvo == b.saque.end()) {
        float melhor = kBuscaSaque;
        for (auto it = b.saque.begin(); it != b.saque.end(); ++it) {
            const float d = std::hypot(it->second.p[0] - eu[0], it->second.p[2] - eu[2]);
            if (d < melhor && std::abs(it->second.p[1] - eu[1]) < kAlturaPegar && serve(it->second)) {
                melhor = d;
                alvo = it;
            }
        }
        if (alvo == b.saque.end()) return std::nullopt;
        n.buscando = alvo->first;
    }
    if (std::hypot(alvo->second.p[0] - eu[0], alvo->second.p[2] - eu[2]) <= kAlcancePegar - kFolgaAlcance) {
        const std::string id = alvo->first;
        royale_pegar(r, f.id, id);
        if (b.saque.contains(id)) n.buscando.clear();   // refused: another one next
        return std::nullopt;
    }
    return alvo->second.p;
}

}  // namespace jogo
