// The modes against the service's scripted players ("--e2e-roteiros"): one client makes a
// room of a mode, takes a side, starts it and plays simply (it stands, away from the fight
// where the scripted players' objective needs no victim, in the open where it needs one;
// infected, it chases and claws; in the royale it lands and walks up to a scripted player),
// and reports what the scripted players did for the mode's objective, then the match's end.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "inicio/main.hpp"
#include "inicio/main_e2e_interno.hpp"
#include "modos/modes.hpp"
#include "modos/royale.hpp"

namespace main {

using namespace interno;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Least time between two claw attempts.
constexpr auto kIntervaloGarra = 500ms;
// Tested against the straight distance in three dimensions, so a height difference counts too.
constexpr float kAlcanceGarra = 1.4f;
constexpr float kCorrida = 6.5f;            // m/s of the client's own chase
const glm::vec3 kLonge(300, 0, 300);        // far beyond the scripted players' sight

// What a mode's run asks for: its room's map and goal, the client's side when none is given,
// whether the scripted players' objective needs the client in the open, the round's length
// in seconds where the match's end waits for the round's time (0: the room's), the time limit.
struct ModoDoRun {
    std::string_view modo, mapa;
    // Sent as the room's "kills". The high goal of gun game leaves the end to the round's time,
    // while a goal of 1 ends a match early.
    std::int64_t meta;
    // Used when the command line gives no side or one that is not a number; the scripted players
    // get the other one.
    std::int64_t time;
    bool exposto;
    std::int64_t rodada;
    // Whole seconds from the start of the run, lobby included, after which it stops and reports
    // where it stood.
    std::int64_t prazo;
};
constexpr std::array<ModoDoRun, 7> kModos{{
    {"bomb", "arena", 1, 1, false, 0, 150},
    {"zombie", "arena", 1, 0, true, 45, 150},
    {"dom", "Library", 2, 0, false, 0, 120},
    {"kconf", "arena", 1, 0, true, 0, 120},
    {"gungame", "arena", 99, 0, true, 30, 120},
    {"escape", "DinoValley", 25, 0, true, 15, 200},
    {"royale", "Airbase", 0, 0, true, 0, 180},
}};
// The scripted players the run plays against, whatever the server puts in a room by default.
constexpr std::int64_t kRoteiros = 3;

// Returns a pointer into the constant table, valid for the whole program, or null for an unknown
// mode, which the run must refuse before using it.
const ModoDoRun* modo_do_run(std::string_view modo) {
    for (const ModoDoRun& m : kModos)
        if (m.modo == modo) return &m;
    return nullptr;
}

std::string placar(const std::array<std::int64_t, 2>& s) { return fmt::format("[{}, {}]", s[0], s[1]); }

std::string maiusculo(std::string t) {
    // Only ASCII letters change, independent of the locale: "bomb" becomes "BOMB".
    for (char& c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return t;
}

// Scripted players are recognised by their id alone: an 'r' with at least one more character, so
// "r1" counts and "r" does not.
bool roteirizado(std::string_view id) { return id.size() > 1 && id[0] == 'r'; }

struct Roteiros {
    // Three separate clocks: the last state sent, the last claw, and the previous iteration, from
    // which dt is measured.
    lib::Instante t0, ultimo_estado, ultimo_golpe, anterior;
    // Must be set before the first pump, because the handlers in observar() read it unchecked.
    const ModoDoRun* m = nullptr;
    std::int64_t time = 0;
    std::unique_ptr<online::OnlineSession> s;
    int passo = 0;
    // objetivo: the scripted players achieved what the mode is about. troca: the dinosaur side
    // changed between rounds. fim: the match's end was seen. avanca() combines them into the
    // verdict.
    bool objetivo = false, troca = false, fim = false;
    // Empty until a first round has been seen, so that a later round is not compared with nothing.
    std::optional<std::int64_t> dinos_da_rodada_1;
    // The client's own idea of where it stands; it is moved here and sent to the server, and no
    // answer is read back into it.
    glm::vec3 posto{0};
    // Position during the royale's flight, copied into posto after each flight step.
    royale::Vec3 voo{};

    void relata(std::string texto) const { e2e_report(t0, std::move(texto)); }

    // What the scripted players did, from the messages the modes' handlers see.
    void observar(const lib::Json& msg) {
        // Messages are told apart by "t". Fields are tested for presence and type before use, so
        // an odd message is skipped or reported with a default instead of stopping the run.
        const std::string t = lib::json_str(msg, "t");
        const std::string id = lib::json_str(msg, "id");
        if (t == "planted" && roteirizado(id)) {
            relata(fmt::format("C4 plantada por {}", id));
            objetivo = true;
        } else if (t == "rend" && m->modo == "bomb") {
            // Report only: a round's end does not count as the objective. The presence test must
            // stay in front of msg["score"], since reading a missing key from a const Json is not
            // allowed.
            relata(fmt::format("rodada acabou: {} vence {} placar {}", lib::json_str(msg, "type"), lib::json_i64(msg, "win"),
                               lib::json_dump(lib::member(msg, "score") ? msg["score"] : lib::Json())));
        } else if (t == "ktake" && roteirizado(lib::json_str(msg, "by"))) {
            const lib::Json* conf = lib::member(msg, "conf");
            relata(fmt::format("plaqueta {} pega por {} ({})", id, lib::json_str(msg, "by"),
                               conf && conf->is_boolean() && conf->get<bool>() ? "confirmada" : "negada"));
            // A denied tag counts as much as a confirmed one; what matters is that a scripted
            // player picked it up.
            objetivo = true;
        } else if (t == "gg" && roteirizado(id)) {
            const lib::Json* down = lib::member(msg, "down");
            // Losing a level is no progress, so it is neither reported nor counted.
            if (down && down->is_boolean() && down->get<bool>()) return;
            relata(fmt::format("nivel {} para {} ({})", lib::json_i64(msg, "lvl") + 1, id, lib::json_str(msg, "w")));
            objetivo = true;
        } else if (t == "dom") {
            const lib::Json* cap = lib::member(msg, "cap");
            if (!cap || !cap->is_array()) return;
            for (const lib::Json& c : *cap) {
                // Each capture is a pair of zone and team; anything else in the list is passed
                // over without losing the rest.
                if (!c.is_array() || c.size() != 2 || !c[0].is_number_integer() || !c[1].is_number_integer()) continue;
                const auto zona = c[0].get<std::int64_t>();
                // Zone 0 is shown as A and 1 as B. The clamp keeps the character within A to Z
                // whatever number comes.
                relata(fmt::format("zona {} capturada pelo time {}", static_cast<char>('A' + std::clamp<std::int64_t>(zona, 0, 25)),
                                   c[1].get<std::int64_t>()));
                // A capture by the client's own team is reported, but does not prove that the
                // scripted players did anything.
                if (c[1].get<std::int64_t>() != s->team) objetivo = true;
            }
        } else if (t == "zinf") {
            const lib::Json* ids = lib::member(msg, "ids");
            const lib::Json* alfa = lib::member(msg, "alpha");
            // The flag is accepted as a boolean or as a number, so true and 1 both mean alpha.
            const bool e_alfa = alfa && ((alfa->is_boolean() && alfa->get<bool>()) || (alfa->is_number() && alfa->get<double>() != 0));
            if (!ids || !ids->is_array()) return;
            for (const lib::Json& i : *ids) {
                if (!i.is_string()) continue;
                relata(fmt::format("{} {}", e_alfa ? "alfa:" : "humano infectado:", i.get<std::string>()));
                // Players listed as alpha do not count; the objective needs a human infected
                // afterwards.
                if (!e_alfa) objetivo = true;
            }
        } else if (t == "touch" && roteirizado(id)) {
            relata(fmt::format("fuga de {}, placar {}", id, lib::json_dump(lib::member(msg, "score") ? msg["score"] : lib::Json())));
            objetivo = true;
        } else if (t == "round" && m->modo == "escape") {
            const lib::Json* esc = lib::member(msg, "esc");
            // -1 stands for a message without "esc"; the escape handler keeps such rounds away
            // from here.
            const std::int64_t dinos = esc ? lib::json_i64(*esc, "dino") : -1;
            const std::int64_t n = lib::json_i64(msg, "n");
            // The first round's side is the reference. If it was 0 and round 2 says 1, the change
            // is reported once and troca stays set.
            if (n <= 1) dinos_da_rodada_1 = dinos;
            else if (dinos_da_rodada_1 && dinos != *dinos_da_rodada_1 && !troca) {
                relata(fmt::format("rodada {}: dinos time {} (antes {})", n, dinos, *dinos_da_rodada_1));
                troca = true;
            }
        } else if (t == "kill" && m->modo == "royale") {
            relata(fmt::format("royale: {} abatido por {}", lib::json_str(msg, "victim"), lib::json_str(msg, "killer")));
        }
    }

    // The modes' handlers, each passing its messages on to `observar` once it has seen them.
    void espiar() {
        // Call this once the session exists and before its first pump, or early messages go
        // unobserved. The handlers capture this, so the object must stay where it is while the
        // session lives.
        online::ModeHooks& h = s->hooks;
        // The old handler is copied into the new one before the assignment replaces it. It may be
        // empty, hence the test before the call.
        h.bomb = [this, antes = h.bomb](online::BombState& b, const lib::Json& msg, float now, std::int32_t team,
                                         const std::string& own) {
            if (antes) antes(b, msg, now, team, own);
            observar(msg);
        };
        h.modes = [this, antes = h.modes](online::ModesState& st, const lib::Json& msg, float now, const std::string& own,
                                           std::int32_t team, const std::function<std::string(const std::string&)>& nome) {
            // This handler has a result: the lines of the earlier one must be handed back, or the
            // session would lose them.
            std::vector<std::string> linhas;
            if (antes) linhas = antes(st, msg, now, own, team, nome);
            observar(msg);
            return linhas;
        };
        h.infection = [this, antes = h.infection](online::InfectionState& z, online::OnlineSession& o, const lib::Json& msg) {
            if (antes) antes(z, o, msg);
            observar(msg);
        };
        h.escape = [this, antes = h.escape](online::DinoState& d, online::OnlineSession& o, const lib::Json& msg) {
            if (antes) antes(d, o, msg);
            // A round message without "esc" would be read as side -1 and could pass for a change
            // of sides, so it is held back. Other messages go through.
            if (lib::json_str(msg, "t") != "round" || lib::member(msg, "esc")) observar(msg);
        };
        h.royale = [this, antes = h.royale](online::RoyaleState& r, online::OnlineSession& o, const lib::Json& msg) {
            if (antes) antes(r, o, msg);
            observar(msg);
        };
    }

    bool rodada_do_cliente() {
        return bombear_cliente(*s, "0", [this](std::string t) { relata(std::move(t)); },
                               [&](const online::action::Start& inicio) {
                                   // Runs inside the pump when the match starts, after "loaded"
                                   // has been sent.
                                   s->weapon = online::value_text(s->loadout.value_or(lib::Json()));
                                   relata(fmt::format("na partida: modo {} mapa {} time {} roteiros {}", s->mode, inicio.map,
                                                      s->team, s->players.size()));
                               });
    }

    // The nearest scripted player whose state came, where it was last seen.
    std::optional<glm::vec3> roteiro_mais_perto(bool so_humanos) const {
        // Distances are taken from posto. Players without a sample have no known place and are
        // skipped; so_humanos also leaves out the infected. No candidate gives nullopt, and the
        // callers then stay put or keep no heading.
        std::optional<glm::vec3> out;
        for (const auto& [id, o] : s->players) {
            if (!roteirizado(id) || o.samples.empty() || (so_humanos && o.infected)) continue;
            const net::StateEntry& e = o.samples.back().entry;
            const glm::vec3 p(e.x, e.y, e.z);
            if (!out || glm::length(p - posto) < glm::length(*out - posto)) out = p;
        }
        return out;
    }

    // Towards `alvo` at the client's running speed, `dt` seconds.
    void correr(glm::vec3 alvo, float dt) {
        const glm::vec3 d = alvo - posto;
        const float l = glm::length(d);
        // The step is capped at the distance left, so the client cannot overshoot: at dt 0.016 it
        // moves 0.104 m. The 0.05 m threshold also avoids dividing by a length near zero.
        if (l > 0.05f) posto += d / l * std::min(l, kCorrida * dt);
    }

    // The client's play once in the match.
    void jogar(float dt) {
        const lib::Instante agora = lib::relogio()->agora();
        if (m->modo == "royale") return royale_jogar(dt);
        // Infected, it hunts the nearest scripted human and claws him.
        if (m->modo == "zombie" && s->zumbi.me_infected && !s->dead) {
            // The target is searched anew in each iteration, so the chase moves on to another
            // human when the current one is infected.
            if (const auto alvo = roteiro_mais_perto(true)) {
                correr(*alvo, dt);
                if (glm::length(*alvo - posto) < kAlcanceGarra && agora - ultimo_golpe > kIntervaloGarra) {
                    // Set on the attempt, before a victim is picked, so the interval holds even if
                    // the loop finds none.
                    ultimo_golpe = agora;
                    // The search above returns a place but no id, so the victim is looked up again
                    // by the same conditions. The first one within reach is hit, and the break
                    // limits a claw to one victim.
                    for (const auto& [id, o] : s->players)
                        if (!o.samples.empty() && roteirizado(id) && !o.infected) {
                            const net::StateEntry& e = o.samples.back().entry;
                            if (glm::length(glm::vec3(e.x, e.y, e.z) - posto) >= kAlcanceGarra) continue;
                            s->conn.send_json(lib::Json{{"t", "hit"}, {"target", id}, {"from", s->my_id}, {"dmg", 40},
                                                        {"head", false}, {"helm", 0}, {"w", 323010}});
                            break;
                        }
                }
            }
        }
        // States go out even while standing still; a dead client sends none.
        if (agora - ultimo_estado > kIntervaloEstado && !s->dead) {
            ultimo_estado = agora;
            s->send_state({posto.x, posto.y, posto.z}, 0, 0, false, true, 0, 0, false, {});
        }
    }

    // The royale: out of the plane at once, down through the mode's own flight, then on foot
    // to the nearest scripted player.
    void royale_jogar(float dt) {
        online::RoyaleState& r = s->royale;
        const float t = s->elapsed();
        if (r.phase != online::RoyalePhase::Fora) {
            // The exchange takes the jump position and clears it, so the flight is placed there
            // once and not pulled back in the next iteration.
            if (auto j = std::exchange(r.jump_pos, std::nullopt)) voo = *j;
            // True only in the plane and once the session's time has reached r.start; before that
            // the client stays aboard.
            const bool salta = r.phase == online::RoyalePhase::Aviao && t - r.start >= 0;
            // In the air it steers for the nearest scripted player.
            std::array<float, 2> rumo{0, 0};
            if (r.phase != online::RoyalePhase::Aviao)
                if (const auto alvo = roteiro_mais_perto(false)) {
                    const glm::vec2 d(alvo->x - posto.x, alvo->z - posto.z);
                    // Only the direction is passed on: an offset of (3, 4) becomes (0.6, 0.8).
                    // Within 1 unit the heading stays zero, so it does not jitter above the
                    // target.
                    if (glm::length(d) > 1) rumo = {d.x / glm::length(d), d.y / glm::length(d)};
                }
            // Remembered because the flight step may change the phase; comparing the two shows the
            // jump.
            const auto antes = r.phase;
            royale::update_flight(r, voo, rumo, dt, t, salta, false,
                                  [&](royale::Vec3 q) { return loot_ground_probe(*s, glm::vec3(q[0], q[1], q[2])); });
            // Keeps posto in step with the flight, so that the walk starts from the landing point.
            posto = glm::vec3(voo[0], voo[1], voo[2]);
            if (antes == online::RoyalePhase::Aviao && r.phase != antes) relata("saltou do aviao");
            // This branch is entered only while not yet on foot, so the landing is reported once.
            if (r.phase == online::RoyalePhase::Fora)
                relata(fmt::format("pousou em ({:.0f}, {:.0f}, {:.0f})", posto.x, posto.y, posto.z));
        } else if (!s->dead) {
            if (const auto alvo = roteiro_mais_perto(false)) correr(glm::vec3(alvo->x, alvo->y, alvo->z), dt);
        }
        // Done in flight and on foot alike. The exchange empties the outbox, so no message goes
        // out twice.
        for (lib::Json& m2 : std::exchange(r.outbox, {})) s->conn.send_json(std::move(m2));
        const lib::Instante agora = lib::relogio()->agora();
        // Besides the spacing, the royale waits for round 1 before it sends a position. The flag
        // that is true in the run's other states holds here only on foot.
        if (agora - ultimo_estado > kIntervaloEstado && !s->dead && s->round >= 1) {
            ultimo_estado = agora;
            s->send_state({posto.x, posto.y, posto.z}, 0, 0, false, r.phase == online::RoyalePhase::Fora, 0, 0, false, {});
        }
    }

    // The step of this iteration; true once the run passed.
    bool avanca(float dt) {
        switch (passo) {
            case 0:
                if (s->state != online::ClientState::Lobby) break;
                if (m->modo == "royale") {
                    relata("entra na fila do Battle Royale");
                    lib::Json q = msg("brq");
                    pedir_roteiros(q, kRoteiros);
                    s->conn.send_json(std::move(q));
                    // The queue needs no room, side or start message, so the run goes straight to
                    // waiting for the match.
                    passo = 3;
                    break;
                }
                {
                    // The braces limit the scope of c; without them the later case labels would
                    // jump over its initialisation, which C++ forbids.
                    lib::Json c = s->create_room(std::string(m->mapa));
                    c["room"]["kills"] = m->meta;
                    // Every scripted player against the client: their objective is what the
                    // run watches.
                    c["room"]["roteiro_time"] = 1 - time;
                    pedir_roteiros(c["room"], kRoteiros);
                    // Left out at 0, so the room keeps its own round length.
                    if (m->rodada > 0) pedir_rodada(c["room"], m->rodada);
                    relata("cria a sala " + lib::json_dump(c["room"]));
                    s->conn.send_json(std::move(c));
                }
                passo = 1;
                break;
            case 1:
                // The room holds the client as its first member, and a list that is missing or
                // empty reads as team 0. The side is requested only when it differs.
                if (s->room) {
                    const lib::Json* membros = lib::member(*s->room, "members");
                    const std::int64_t atual =
                        membros && membros->is_array() && !membros->empty() ? lib::json_i64(membros->front(), "team") : 0;
                    if (atual != time) {
                        lib::Json t = msg("set");
                        t["team"] = time;
                        s->conn.send_json(std::move(t));
                    }
                    passo = 2;
                }
                break;
            case 2:
                if (s->room) {
                    const lib::Json* membros = lib::member(*s->room, "members");
                    // Waits until the server's copy of the room shows the wanted side, so the
                    // match cannot start with the client still on the other one. The test for an
                    // empty list must come before front().
                    if (membros && membros->is_array() && !membros->empty() && lib::json_i64(membros->front(), "team") == time) {
                        relata(fmt::format("no time {}; inicia", time));
                        s->conn.send_json(msg("start"));
                        passo = 3;
                    }
                }
                break;
            case 3:
                if (s->state == online::ClientState::Playing) {
                    // Set once on entering the match. The modes that need a victim start at the
                    // origin, the others far away; the royale's flight soon replaces this place.
                    posto = m->exposto ? glm::vec3(0, 0, 0) : kLonge;
                    if (m->modo == "escape") posto = {0, 0, 1.2f};
                    passo = 4;
                }
                break;
            default:
                jogar(dt);
                if (m->modo == "royale") {
                    if (s->royale.ended) {
                        relata(fmt::format("colocacao: {} de {}; abatido por {}", s->royale.rank, s->royale.players,
                                           s->killed_by));
                        // In the royale, reaching the end is the whole test, so both flags are set
                        // without a separate objective.
                        return objetivo = fim = true;
                    }
                    break;
                }
                // result stays set across iterations, so fim keeps the report to a single line.
                if (s->result && !fim) {
                    fim = true;
                    std::size_t roteiros = 0;
                    for (const auto& row : s->result->rows) roteiros += roteirizado(row.id);
                    relata(fmt::format("fim: {} linhas ({} de roteiros), placar {}", s->result->rows.size(), roteiros,
                                       placar(s->result->score)));
                }
                // If the match ends without the objective, or in escape without a change of sides,
                // this stays false and the run goes on to its time limit, where the flags show
                // what was lacking.
                return fim && objetivo && (m->modo != "escape" || troca);
        }
        return false;
    }
};

}  // namespace

int run_e2e_roteiros(const std::vector<std::string>& args) {
    e2e_setup(args, default_test_server());
    Roteiros r;
    const std::string modo = args.size() > 3 ? args[3] : "bomb";
    r.m = modo_do_run(modo);
    // Stops before a client is built; from here on r.m is not null.
    if (!r.m) lib::fatal(fmt::format("modo desconhecido: {}", modo));
    r.time = args.size() > 4 ? lib::parse_i64(args[4]).value_or(r.m->time) : r.m->time;
    // The royale is asked for through its queue message, so the environment gets "dm" for it
    // instead of its own name.
    lib::env::set("KV_MODE", modo == "royale" ? "dm" : modo);
    std::error_code ec;
    fs::create_directories(kPastaRun, ec);
    const std::string numero = std::to_string(numero_de_login());
    r.s = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nrta" + numero));
    // Placed before the loop so that the first pump already goes through the observing handlers.
    r.espiar();
    // All clocks start together; anterior in particular must be set, or the first dt would be huge
    // and fling the client across the map.
    r.t0 = r.ultimo_estado = r.ultimo_golpe = r.anterior = lib::relogio()->agora();
    for (;;) {
        if (!r.rodada_do_cliente()) return 0;
        const lib::Instante agora = lib::relogio()->agora();
        // Measured rather than assumed, so the running speed does not depend on how long an
        // iteration takes.
        const float dt = std::chrono::duration<float>(agora - r.anterior).count();
        r.anterior = agora;
        if (r.avanca(dt)) {
            print_line(stdout, fmt::format("E2E ROTEIROS {} OK", maiusculo(modo)));
            r.s->conn.close();
            lib::relogio()->dormir(300ms);
            return 0;
        }
        lib::relogio()->dormir(kPausaRodada);
        if (segundos_desde(r.t0) >= r.m->prazo) {
            // The flags and the client's state tell a match that did not end from one that ended
            // without its objective.
            print_line(stdout, fmt::format("E2E ROTEIROS {} PAROU no passo {} (objetivo {}, troca {}, fim {}) {}",
                                           maiusculo(modo), r.passo, r.objetivo, r.troca, r.fim, estado_texto(*r.s)));
            return 0;
        }
    }
}

}  // namespace main
