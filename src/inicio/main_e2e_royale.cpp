// The battle royale's end-to-end run ("--e2e-royale"): two clients queue, ride the plane,
// jump and land, one picks up a weapon the other sees vanish, the other is hurt by the zone
// (a hit on himself) and then killed, and both see the right placements.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "inicio/main.hpp"
#include "inicio/main_e2e_interno.hpp"
#include "modos/royale.hpp"

namespace main {

using namespace interno;

namespace {

using namespace std::chrono_literals;
using online::RoyalePhase;

constexpr std::int64_t kPrazo = 150;            // whole seconds of the run
constexpr auto kIntervaloEstadoRoyale = 67ms;
constexpr float kIntervaloTiro = 0.5f;          // s of A's clock between two hits in step 7
constexpr std::int64_t kFaca = 301080;

std::string_view fase_nome(RoyalePhase f) {
    switch (f) {
    case RoyalePhase::Aviao: return "Aviao";
    case RoyalePhase::Queda: return "Queda";
    case RoyalePhase::Para: return "Para";
    default: return "Fora";
    }
}

std::string lista(std::span<const std::string> itens) {
    std::string out = "[";
    for (std::size_t i = 0; i < itens.size(); ++i) out += (i ? ", " : "") + itens[i];
    return out + "]";
}

std::string bandeiras_texto(const std::array<bool, 7>& b) {
    std::vector<std::string> t;
    for (bool v : b) t.emplace_back(v ? "true" : "false");
    return lista(t);
}

// The placement of a finished match: Some((rank, players)) or None.
std::optional<std::pair<std::uint64_t, std::uint64_t>> colocacao(const online::RoyaleState& r) {
    if (!r.ended) return std::nullopt;
    return std::pair(r.rank, r.players);
}

std::string colocacao_texto(const online::RoyaleState& r) {
    const auto c = colocacao(r);
    return c ? fmt::format("Some(({}, {}))", c->first, c->second) : "None";
}

// A loadout with nothing to compare against: knife in hand, full health.
weapon::LoadoutSummary mochila_vazia() {
    weapon::LoadoutSummary l;
    l.hp = 100;
    l.max_hp = 100;
    l.first_melee = true;
    return l;
}

struct Royale {
    lib::Instante t0, anterior, ultimo_estado;
    std::array<std::unique_ptr<online::OnlineSession>, 2> p;
    std::array<royale::Vec3, 2> pos{};
    std::uint32_t passo = 0;
    std::array<bool, 7> feito{};
    float ultimo_tiro = 0;
    bool passo5_feito = false;

    void relata(std::string texto) const { e2e_report(t0, std::move(texto)); }

    bool rodada_do_cliente(std::size_t i) {
        online::OnlineSession& s = *p[i];
        return bombear_cliente(s, std::to_string(i), [this](std::string t) { relata(std::move(t)); },
                               [&](const online::action::Start&) {
                                   s.weapon = std::to_string(kFaca);
                                   relata(fmt::format("{} na partida: modo {} mapa {} armas carregadas {}", i, s.mode,
                                                      s.map, s.preload.size()));
                               });
    }

    void enviar_saida(std::size_t i) {
        for (lib::Json& m : std::exchange(p[i]->royale.outbox, {})) p[i]->conn.send_json(std::move(m));
    }

    // The flight of both clients while steps 1 to 3 run; the mode's "brjump" and "brland" go out.
    void voo(float dt) {
        for (std::size_t i = 0; i < 2; ++i) {
            online::OnlineSession& s = *p[i];
            online::RoyaleState& r = s.royale;
            const float t = s.elapsed();
            if (r.phase != RoyalePhase::Fora) {
                // The server's jump point, as the game takes it.
                if (auto j = std::exchange(r.jump_pos, std::nullopt)) pos[i] = *j;
                const bool salta = r.phase == RoyalePhase::Aviao && t - r.start >= 0;
                royale::update_flight(r, pos[i], {0, 0}, dt, t, salta, false, [&](royale::Vec3 q) {
                    return loot_ground_probe(s, glm::vec3(q[0], q[1], q[2]));
                });
            }
            enviar_saida(i);
        }
    }

    void estados() {
        const lib::Instante agora = lib::relogio()->agora();
        if (passo == 0 || agora - ultimo_estado < kIntervaloEstadoRoyale) return;
        if (p[0]->state != online::ClientState::Playing || p[1]->state != online::ClientState::Playing) return;
        ultimo_estado = agora;
        for (std::size_t i = 0; i < 2; ++i) {
            online::OnlineSession& s = *p[i];
            if (s.dead || s.round < 1) continue;
            s.send_state(pos[i], 0, 0, false, s.royale.phase == RoyalePhase::Fora, 0, 0, false, {});
        }
    }

    bool pronto_no_aviao(const online::OnlineSession& s) const {
        const online::RoyaleState& r = s.royale;
        return s.state == online::ClientState::Playing && s.round >= 1 && r.active && r.phase == RoyalePhase::Aviao &&
               r.zone_now(s.elapsed()).has_value();
    }

    static bool no_ar(const online::OnlineSession& s) {
        return s.royale.phase == RoyalePhase::Queda || s.royale.phase == RoyalePhase::Para;
    }

    // The action of the current step; true once the run passed.
    bool avanca() {
        online::OnlineSession& a = *p[0];
        online::OnlineSession& b = *p[1];
        switch (passo) {
        case 0:
            if (a.state == online::ClientState::Lobby && b.state == online::ClientState::Lobby) {
                relata("os dois entram na fila do Battle Royale");
                // Only the two of them in the match: no scripted players in the places left.
                for (online::OnlineSession* c : {&a, &b}) {
                    lib::Json m = msg("brq");
                    pedir_roteiros(m, 0);
                    c->conn.send_json(std::move(m));
                }
                passo = 1;
            }
            break;
        case 1:
            if (pronto_no_aviao(a) && pronto_no_aviao(b)) aviao();
            break;
        case 2:
            if (no_ar(a) && no_ar(b)) {
                relata("os dois saltaram");
                feito[1] = true;
                passo = 3;
            }
            break;
        case 3:
            if (a.royale.phase == RoyalePhase::Fora && b.royale.phase == RoyalePhase::Fora) pouso();
            break;
        case 4: coleta(); break;
        case 5: zona(); break;
        case 6:
            if (b.hp < 100) {
                relata(fmt::format("servidor aplicou o dano da zona: vida do jogador 1 = {}", b.hp));
                feito[4] = true;
                passo = 7;
            }
            break;
        case 7: abate(); break;
        case 8:
            if (a.result && b.result) return fim();
            break;
        default: break;
        }
        return false;
    }

    // Step 1: both in the plane, the checks, and each placed at his plane's pose.
    void aviao() {
        for (const auto& c : p) {
            const online::RoyaleState& r = c->royale;
            const auto z = r.zone_now(c->elapsed());
            if (c->mode != "royale" || r.loot.empty() || r.alive.size() != 2 || !z)
                lib::fatal(fmt::format("modo {} itens {} vivos {} zona {}", c->mode, r.loot.size(), r.alive.size(),
                                       z ? fmt::format("Some(Z {{ r: {}, dmg: {}, left: {} }})", lib::float_debug(z->r),
                                                       lib::float_debug(z->dmg), lib::float_debug(z->left))
                                         : "None"));
        }
        const online::RoyaleState& r = p[0]->royale;
        const auto z = *r.zone_now(p[0]->elapsed());
        relata(fmt::format("aviao: {} itens, vivos {}, zona raio {:.0f} dano {} em {:.0f} s, banner {}", r.loot.size(),
                           r.alive.size(), z.r, lib::float_text(z.dmg), z.left, lib::debug_opt(r.banner)));
        for (std::size_t i = 0; i < 2; ++i)
            if (const auto pose = p[i]->royale.plane_pose(p[i]->elapsed())) pos[i] = pose->pos;
        feito[0] = true;
        passo = 2;
    }

    // Step 3: landed; A goes to the first weapon on the ground that is no pistol, B beside him.
    void pouso() {
        relata(fmt::format("os dois pousaram (y {:.1f} / {:.1f})", pos[0][1], pos[1][1]));
        const online::LootEntry* arma = nullptr;
        for (const auto& [id, e] : p[0]->royale.loot) {
            // A value that is no number reads 0: not a pistol.
            const std::int64_t v = royale::parse_int(e.v);
            const bool pistola = v >= 202000 && v <= 202999;
            if (e.k == 'w' && !pistola) {
                arma = &e;
                break;
            }
        }
        if (!arma) lib::fatal("arma no chao");
        pos[0] = arma->p;
        pos[1] = {arma->p[0] + 0.8f, arma->p[1], arma->p[2]};
        relata(fmt::format("jogador 0 vai ate' o item {} (arma {})", arma->id, arma->v));
        feito[2] = true;
        passo = 4;
    }

    // Step 4: A asks for the item in reach until the server grants one; B sees it go.
    void coleta() {
        online::OnlineSession& a = *p[0];
        online::OnlineSession& b = *p[1];
        royale::update(a.royale, a.elapsed(), pos[0], false, false, mochila_vazia(), std::to_string(kFaca), true);
        enviar_saida(0);
        if (a.royale.pickups.empty()) return;
        const online::PickupGrant& g = a.royale.pickups.front();
        relata(fmt::format("peguei ('{}', {}, {}); itens restantes {}", g.kind, lib::debug_str(g.value), g.amount,
                           a.royale.loot.size()));
        if (std::string_view("wgsa").find(g.kind) == std::string_view::npos)
            lib::fatal("assertion failed: \"wgsa\".contains(k.0)");
        lib::relogio()->dormir(300ms);
        (void)a.pump();
        (void)b.pump();
        const std::size_t na = a.royale.loot.size(), nb = b.royale.loot.size();
        if (nb != na && nb != na + 1) lib::fatal("o outro nao viu o item sumir");
        feito[3] = true;
        passo = 5;
    }

    // Step 5: B's rules far out of the ring, long after the start: one hit on himself.
    void zona() {
        online::OnlineSession& b = *p[1];
        royale::update(b.royale, b.elapsed() + 1500, {9000, 0, 9000}, false, false, mochila_vazia(),
                       std::to_string(kFaca), false);
        std::vector<lib::Json> hits;
        for (lib::Json& m : std::exchange(b.royale.outbox, {}))
            if (lib::json_str(m, "t") == "hit") hits.push_back(std::move(m));
        const auto chave = [](const lib::Json& m, const char* k) {
            const lib::Json* v = lib::member(m, k);
            return v ? *v : lib::Json();
        };
        // The self-damage names its target "targ", as the mode sends it.
        if (hits.size() != 1 || chave(hits[0], "targ") != chave(hits[0], "from")) lib::fatal("dano da zona");
        relata(fmt::format("jogador 1 fora da zona: hit proprio {}", lib::json_dump(chave(hits[0], "dmg"))));
        b.conn.send_json(std::move(hits[0]));
        passo = 6;
    }

    // B's death: the session's flag, or his placement. The match's "end" clears the flag, and
    // on a server on this machine it comes in the same pump as the "kill".
    static bool morto(const online::OnlineSession& s) { return s.dead || s.royale.ended; }

    // Step 7: A hits B until he dies; done once A counts one alive and B is placed (2, 2).
    void abate() {
        online::OnlineSession& a = *p[0];
        online::OnlineSession& b = *p[1];
        if (!morto(b) && a.elapsed() - ultimo_tiro > kIntervaloTiro) {
            lib::Json m = msg("hit");
            m["target"] = b.my_id;
            m["from"] = a.my_id;
            m["dmg"] = 400;
            m["head"] = false;
            m["helm"] = 0;
            m["w"] = kFaca;
            a.conn.send_json(std::move(m));
            ultimo_tiro = a.elapsed();
        }
        if (morto(b) && a.royale.alive.size() == 1 && colocacao(b.royale) == std::pair<std::uint64_t, std::uint64_t>(2, 2)) {
            relata(fmt::format("jogador 1 abatido: colocacao {}, vivos {}", colocacao_texto(b.royale), a.royale.alive.size()));
            feito[5] = true;
            passo = 8;
        }
    }

    bool fim() {
        const online::RoyaleState& r = p[0]->royale;
        relata(fmt::format("fim: colocacao do 0 = {}, banner {}", colocacao_texto(r), lib::debug_opt(r.banner)));
        if (colocacao(r) != std::pair<std::uint64_t, std::uint64_t>(1, 2))
            lib::fatal(fmt::format("assertion `left == right` failed\n  left: {}\n right: Some((1, 2))", colocacao_texto(r)));
        feito[6] = true;
        print_line(stdout, fmt::format("E2E ROYALE OK {}", bandeiras_texto(feito)));
        p[0]->conn.close();
        p[1]->conn.close();
        lib::relogio()->dormir(300ms);
        return true;
    }

    void parou() const {
        const std::array<std::string, 2> fases{std::string(fase_nome(p[0]->royale.phase)),
                                               std::string(fase_nome(p[1]->royale.phase))};
        const std::array<std::string, 2> st{estado_texto(*p[0]), estado_texto(*p[1])};
        print_line(stdout, fmt::format("E2E ROYALE PAROU no passo {} {} fases {} st {}", passo, bandeiras_texto(feito),
                                       lista(fases), lista(st)));
    }
};

}  // namespace

std::string royale_test_server() { return "ws://127.0.0.1:8767"; }

int run_e2e_royale(const std::vector<std::string>& args) {
    e2e_setup(args, royale_test_server());
    Royale r;
    const std::string numero = std::to_string(numero_de_login());
    r.p[0] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nbra" + numero));
    r.p[1] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nbrb" + numero));
    r.t0 = r.anterior = r.ultimo_estado = lib::relogio()->agora();
    for (;;) {
        if (!r.rodada_do_cliente(0) || !r.rodada_do_cliente(1)) return 0;
        const lib::Instante agora = lib::relogio()->agora();
        const float dt = std::chrono::duration<float>(agora - r.anterior).count();
        r.anterior = agora;
        if (r.passo >= 1 && r.passo <= 3) r.voo(dt);
        r.estados();
        if (r.avanca()) return 0;
        lib::relogio()->dormir(kPausaRodada);
        if (segundos_desde(r.t0) >= kPrazo) {
            r.parou();
            return 0;
        }
    }
}

}  // namespace main
