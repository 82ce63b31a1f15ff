// The score modes' end-to-end run ("--e2e-modos": kill confirmed, domination or gun game
// between two clients) and the scripted second player for manual tests ("--jogador-b").
#include <chrono>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "inicio/main.hpp"
#include "inicio/main_e2e_interno.hpp"
#include "modos/modes.hpp"

namespace main {

using namespace interno;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counted with segundos_desde from t0, which is set after both clients are built, so building them
// does not use up the limit.
constexpr std::int64_t kPrazoModos = 90;        // whole seconds of the mode run
constexpr std::int64_t kPrazoJogadorB = 90;     // whole seconds the second player plays
// A loadout that yields no numeric text would otherwise leave the hit message without a usable
// "w".
constexpr std::int64_t kArmaReserva = 103060;   // "w" when the weapon in hand is no number

// The test maps: domination needs one of its own maps, kill confirmed plays the arena, and
// every other mode a third map.
std::string mapa_do_teste(std::string_view modo) {
    // Modes are matched by exact text, so an unknown name falls through to the last map rather
    // than being refused.
    if (modo == "dom") return "Library";
    if (modo == "kconf") return "arena";
    return "patio";
}

// Label for the final OK line. Unlike the map choice, anything that is neither "dom" nor "gungame"
// gets the kill confirmed label.
std::string rotulo(std::string_view modo) {
    if (modo == "dom") return "DOM";
    if (modo == "gungame") return "GUNGAME";
    return "KCONF";
}

std::string placar(const online::OnlineSession& s) { return fmt::format("[{}, {}]", s.score[0], s.score[1]); }

// Index into the two-element score. Any value other than 1, a negative one included, maps to 0, so
// the index cannot leave the array.
std::size_t indice_do_time(std::int32_t t) { return t == 1 ? 1 : 0; }

// The mode run: A creates the room on the mode's test map, B joins the other team, and the
// mode's rule is checked from both sides.
struct Modos {
    // ultimo_estado is shared by both clients, because their states go out together.
    lib::Instante t0, ultimo_estado;
    std::string modo;
    // p[0] is A, who creates the room, shoots and collects; p[1] is B, who joins and stands. Both
    // must be filled before the first pump, since the methods below dereference them unchecked.
    std::array<std::unique_ptr<online::OnlineSession>, 2> p;
    // Steps 0 to 4 are the lobby and room handshake; 5 is play. It only moves forward.
    int passo = 0;
    // Progress inside the mode's rule: in kill confirmed 1 means both clients have seen the tag,
    // in domination that the moving capture has been reported. Gun game leaves it at 0.
    int estado = 0;
    // In seconds of A's elapsed(), not of the clock behind t0. Starting at 0 means the first hit
    // waits until the match is more than 1 s old.
    float ultimo_tiro = 0;

    void relata(std::string texto) const { e2e_report(t0, std::move(texto)); }

    bool rodada_do_cliente(std::size_t i) {
        online::OnlineSession& s = *p[i];
        return bombear_cliente(s, std::to_string(i), [this](std::string t) { relata(std::move(t)); },
                               [&](const online::action::Start&) {
                                   // This callback runs inside the pump, after the state became
                                   // Playing and "loaded" was sent. A session without a loadout
                                   // passes an empty Json here, and jogo() later falls back to
                                   // kArmaReserva if the text is no number.
                                   s.weapon = online::value_text(s.loadout.value_or(lib::Json()));
                                   relata(fmt::format("{} na partida: modo {} time {} arma {}", i, s.mode, s.team,
                                                      s.weapon));
                               });
    }

    bool os_dois(online::ClientState e) const { return p[0]->state == e && p[1]->state == e; }

    std::string troca_texto() const {
        const auto& t = p[0]->modos.level_weapon;
        return t ? fmt::format("Some({})", lib::debug_str(*t)) : "None";
    }

    // The step of this iteration; true once the run passed.
    bool avanca() {
        // At most one step is taken per call. Each step sends its message and then waits for a
        // later pump to show the server's answer, so the order of the handshake follows what the
        // sessions have really received.
        switch (passo) {
            case 0:
                if (os_dois(online::ClientState::Lobby)) {
                    lib::Json m = sala_sem_roteiros(*p[0], mapa_do_teste(modo));
                    relata("A cria a sala " + lib::json_dump(m));
                    p[0]->conn.send_json(std::move(m));
                    passo = 1;
                }
                break;
            case 1:
                // B can only join once the server's answer has given A a room, because the id
                // comes from there. A missing or non-integer id is sent as 0.
                if (p[0]->room) {
                    lib::Json m = msg("join");
                    const lib::Json* id = lib::member(*p[0]->room, "id");
                    m["id"] = id && id->is_number_integer() ? id->get<std::int64_t>() : 0;
                    p[1]->conn.send_json(std::move(m));
                    passo = 2;
                }
                break;
            case 2:
                // Both copies of the room are needed: B must be inside before it sets its team,
                // and A's copy tells which team A has. With A on team 0, B asks for 1.
                if (p[1]->room && p[0]->room) {
                    time_e_pronto(*p[1], time_oposto(*p[0]->room));
                    passo = 3;
                }
                break;
            case 3:
                // Readiness is read from A's copy of the room, so "start" is not sent before B's
                // "ready" has come back through the server.
                if (p[0]->room && any_member_ready(*p[0]->room)) {
                    p[0]->conn.send_json(msg("start"));
                    passo = 4;
                }
                break;
            case 4:
                // Each session turns Playing in its own pump, possibly in different iterations,
                // and the mode's opening data is checked only once both have done so.
                if (os_dois(online::ClientState::Playing)) {
                    const online::ModesState& m = p[0]->modos;
                    relata(fmt::format("os dois na partida: gg {} zonas {} tags {}", m.gg.size(), m.zones.size(),
                                       m.tags.size()));
                    // Domination must open with exactly three zones, and gun game with 16 entries
                    // in gg plus a weapon for the level. A mismatch ends the run here instead of
                    // letting it wait for the time limit.
                    if (modo == "dom" && m.zones.size() != 3)
                        lib::fatal(fmt::format("assertion `left == right` failed\n  left: {}\n right: 3", m.zones.size()));
                    if (modo == "gungame" && !(m.gg.size() == 16 && m.level_weapon))
                        lib::fatal("assertion failed: p[0].modos.gg.len() == 16 && p[0].modos.troca.is_some()");
                    passo = 5;
                }
                break;
            default:
                return jogo();
        }
        return false;
    }

    // Step 5: places, the own update, shots and the mode's rule.
    bool jogo() {
        online::OnlineSession& a = *p[0];
        online::OnlineSession& b = *p[1];
        // Both pointers look into a.modos and are meant for this call only; nothing keeps them
        // across a pump, which may change those containers.
        const online::DomZone* zona = a.modos.zones.empty() ? nullptr : &a.modos.zones.front();
        const online::DogTag* tag = a.modos.tags.empty() ? nullptr : &a.modos.tags.begin()->second;
        // By default the two stand 3 units apart. In domination A stands on the first zone while B
        // is sent far off, so B does not stand in it too. In the other modes A steps onto the
        // first tag as soon as one exists.
        std::array<float, 3> posto_a{0, 0, 0}, posto_b{3, 0, 0};
        if (modo == "dom" && zona) posto_a = {zona->x, zona->y, zona->z}, posto_b = {500, 0, 500};
        else if (tag) posto_a = {tag->x, tag->y, tag->z};

        const lib::Instante agora = lib::relogio()->agora();
        // The comparison is strict and the loop sleeps 16 ms, so with exact sleeps the states go
        // out every fifth iteration: 64 ms is too early, 80 ms passes.
        if (agora - ultimo_estado > kIntervaloEstado) {
            ultimo_estado = agora;
            a.send_state(posto_a, 0, 0, false, true, 0, 0, false, {});
            b.send_state(posto_b, 0, 0, false, true, 0, 0, false, {});
        }

        // The place is copied out before modes::update is handed the same a.modos, so the pointers
        // need not survive that call. A tag wins over a zone, matching where A stands.
        std::array<float, 3> onde{0, 0, 0};
        if (tag) onde = {tag->x, tag->y, tag->z};
        else if (zona) onde = {zona->x, zona->y, zona->z};
        // The update returns the messages the mode wants sent for A, and nothing else sends them;
        // dropping this loop would lose them.
        for (lib::Json& m : modes::update(a.modos, a.elapsed(), a.team, {{a.my_id, onde, false}})) {
            relata("A manda " + lib::json_dump(m));
            a.conn.send_json(std::move(m));
        }

        const std::int64_t arma = lib::parse_i64(a.weapon).value_or(kArmaReserva);
        // In kill confirmed the hits stop once both clients have seen the tag (estado 1). Further
        // kills could leave new tags, and the rule waits for both tag lists to be empty. Gun game
        // keeps hitting, over a second apart, until A's level changes; domination sends none.
        if (((modo == "kconf" && estado == 0) || modo == "gungame") && a.elapsed() - ultimo_tiro > 1.0f) {
            ultimo_tiro = a.elapsed();
            lib::Json m = msg("hit");
            m["target"] = b.my_id;
            m["from"] = a.my_id;
            m["dmg"] = 500.0;
            m["head"] = true;
            m["helm"] = 0;
            m["w"] = arma;
            a.conn.send_json(std::move(m));
        }
        return regra();
    }

    bool regra() {
        online::OnlineSession& a = *p[0];
        online::OnlineSession& b = *p[1];
        if (modo == "kconf") {
            // Kill confirmed is checked in two stages. The kill must leave a tag on both sides
            // with the score still [0, 0]; once the tag is gone on both sides, A's team must have
            // exactly 1 and B must hold the same score. With A on team 0 that is [0, 0] and then
            // [1, 0].
            if (estado == 0 && !a.modos.tags.empty() && !b.modos.tags.empty()) {
                relata(fmt::format("plaqueta vista pelos dois: {} (placar {})", a.modos.tags.size(), placar(a)));
                if (a.score != std::array<std::int64_t, 2>{0, 0})
                    lib::fatal(fmt::format("assertion `left == right` failed\n  left: {}\n right: [0, 0]", placar(a)));
                estado = 1;
            } else if (estado == 1 && a.modos.tags.empty() && b.modos.tags.empty()) {
                relata(fmt::format("plaqueta pega, placar {} {}", placar(a), placar(b)));
                if (!(a.score[indice_do_time(a.team)] == 1 && b.score == a.score))
                    lib::fatal("assertion failed: p[0].score[p[0].team as usize] == 1 && p[1].score == p[0].score");
                return true;
            }
        } else if (modo == "dom") {
            if (a.modos.zones.empty()) return false;
            const online::DomZone& z = a.modos.zones.front();
            // Only a progress report, made once; the pass below does not depend on it, so a
            // capture that completes between two pumps still counts.
            if (estado == 0 && z.progress != 0) {
                relata(fmt::format("captura andando: pr {}", lib::float_debug(z.progress)));
                estado = 1;
            }
            // B's view must name the same owner, which proves the capture reached both clients and
            // not just the one standing in the zone.
            if (z.owner == a.team && !b.modos.zones.empty() && b.modos.zones.front().owner == z.owner) {
                relata(fmt::format("zona A capturada pelo time {}; placar {}", z.owner, placar(a)));
                return true;
            }
        } else if (modo == "gungame" && a.modos.own_level != 0) {
            // own_level counts from 0 and is printed from 1, so the first rise, to 1, shows as
            // level 2. The rise must come with a new weapon and exactly one point for A's team.
            relata(fmt::format("A subiu: nivel {} troca {} placar {}", a.modos.own_level + 1, troca_texto(), placar(a)));
            if (!(a.modos.level_weapon && a.score[indice_do_time(a.team)] == 1))
                lib::fatal("assertion failed: p[0].modos.troca.is_some() && p[0].score[p[0].team as usize] == 1");
            return true;
        }
        return false;
    }
};

}  // namespace

// Both pointers must be set. The result line is printed before the connections close, and the
// pause comes before the caller returns.
void modes_finish(std::array<std::unique_ptr<online::OnlineSession>, 2>& clients, std::string_view label) {
    print_line(stdout, fmt::format("E2E {} OK", label));
    clients[0]->conn.close();
    clients[1]->conn.close();
    lib::relogio()->dormir(300ms);
}

std::optional<lib::Json> first_waiting_room(const std::vector<lib::Json>& rooms, const std::optional<std::string>& id) {
    for (const lib::Json& sala : rooms) {
        // Without an id the first room whose state is "Esperando" is taken. With one, the id's
        // JSON text is compared and the state is not looked at: the number 12 matches "12", while
        // a string id would match only with its quotes.
        if (!id) {
            const lib::Json* estado = lib::member(sala, "state");
            if (estado && estado->is_string() && estado->get<std::string>() == "Esperando") return sala;
        } else if (const lib::Json* v = lib::member(sala, "id"); v && lib::json_dump(*v) == *id) {
            return sala;
        }
    }
    // An empty list or no match gives nullopt, and the caller simply tries again later.
    return std::nullopt;
}

int run_e2e_modos(const std::vector<std::string>& args) {
    e2e_setup(args, default_test_server());
    Modos r;
    // A mode other than the three meets no branch in regra(), so such a run lasts until the time
    // limit.
    r.modo = args.size() > 3 ? args[3] : "kconf";
    // Set before the clients are built, so that anything reading it from then on sees this run's
    // mode.
    lib::env::set("KV_MODE", r.modo);
    std::error_code ec;
    fs::create_directories(kPastaRun, ec);
    const std::string numero = std::to_string(numero_de_login());
    // The two logins share the number and differ in their prefix, which keeps them two separate
    // accounts.
    r.p[0] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nmma" + numero));
    r.p[1] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nmmb" + numero));
    r.t0 = r.ultimo_estado = lib::relogio()->agora();
    for (;;) {
        // A is pumped before B, and a failure of either ends the run at once; bombear_cliente has
        // already reported the reason. The printed line carries the outcome, as the return value
        // is 0 in each of these cases.
        if (!r.rodada_do_cliente(0) || !r.rodada_do_cliente(1)) return 0;
        if (r.avanca()) {
            modes_finish(r.p, rotulo(r.modo));
            return 0;
        }
        lib::relogio()->dormir(kPausaRodada);
        // Checked after the step, so a run that passes in its last iteration still counts as
        // passed. The line gives the step and the rule's stage where it stuck.
        if (segundos_desde(r.t0) >= kPrazoModos) {
            print_line(stdout, fmt::format("E2E {} PAROU no passo {} estado {}", r.modo, r.passo, r.estado));
            return 0;
        }
    }
}

int run_jogador_b(const std::vector<std::string>& args) {
    const std::string endereco = args.size() > 2 ? args[2] : default_test_server();
    // Checked before anything is put in the environment or any connection is made, so a refused
    // address gets no login.
    if (!local_test_address(endereco)) lib::fatal("so' servidor de teste");
    lib::env::set("KV_SERVER", endereco);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        lib::relogio()->parede().time_since_epoch()).count();
    // The last five digits of the wall clock in milliseconds: 1700000123456 gives natB23456. A
    // clock before 1970 counts as 0, which avoids a minus sign in the login.
    const std::string login = fmt::format("natB{}", (ms < 0 ? 0 : ms) % 100000);
    lib::env::set("KV_LOGIN", login);
    lib::env::set("KV_PW", test_password());
    lib::env::set("KV_REG", "1");
    // Each login gets its own folder, created before the account is loaded from it, so second
    // players from different runs do not share account files.
    const fs::path pasta = kPastaRun / login;
    std::error_code ec;
    fs::create_directories(pasta, ec);
    auto s = std::make_unique<online::OnlineSession>(
        online::connect_account(pasta, online::Account::load(pasta), std::nullopt));
    // Installed before the first pump, so the mode messages find their handlers from the start.
    modes::install_hooks(*s);
    // When KV_SALA is set, B joins only the room with that id; otherwise it takes the first one
    // waiting.
    const std::optional<std::string> sala = lib::env::get("KV_SALA");

    const lib::Instante t0 = lib::relogio()->agora();
    bool entrou = false;
    while (segundos_desde(t0) < kPrazoJogadorB) {
        // The actions are handled here rather than by bombear_cliente, so that the lines begin
        // with B. The same rule holds for a hand-over: it is followed only to this machine. A
        // Leave needs no action here.
        online::SessionAction acao = s->pump();
        if (auto* batalha = std::get_if<online::action::Battle>(&acao)) {
            if (!batalha_local(batalha->target.address)) {
                print_line(stdout, fmt::format("B falhou: servidor de batalha fora desta maquina: {}", batalha->target.address));
                return 0;
            }
            s->switch_server(batalha->target.address, batalha->target.ticket);
        } else if (std::holds_alternative<online::action::Start>(acao)) {
            s->state = online::ClientState::Playing;
            s->conn.send_json(msg("loaded"));
            s->weapon = online::value_text(s->loadout.value_or(lib::Json()));
            print_line(stdout, "B na partida");
            print_line(stdout, "e2e eu " + s->my_id);
        }
        if (s->state == online::ClientState::Fail) {
            print_line(stdout, "B falhou: " + s->fail_text);
            return 0;
        }
        const auto passado = std::chrono::duration_cast<std::chrono::milliseconds>(lib::relogio()->agora() - t0).count();
        // A stateless way to act about twice a second. With 16 ms steps, 496 fails, 512 passes
        // (remainder 12) and 528 fails (28). A slow iteration may skip a window, which only delays
        // the next try.
        if (s->state == online::ClientState::Lobby && !entrou && passado % 500 < 20) {
            s->conn.send_json(msg("rooms"));
            // The answer to "rooms" arrives in a later pump, so this searches the list already
            // held. Once a join is sent, entrou stops further ones.
            if (auto alvo = first_waiting_room(s->rooms, sala)) {
                lib::Json m = msg("join");
                m["id"] = (*alvo)["id"];
                s->conn.send_json(std::move(m));
                entrou = true;
            }
        } else if (s->state == online::ClientState::Room && !s->ready && s->room) {
            time_e_pronto(*s, time_oposto(*s->room));
            // Marked locally at once, or the team and ready messages would be repeated in each
            // iteration until the server's answer came.
            s->ready = true;
        } else if (s->state == online::ClientState::Playing) {
            // The step matches the loop's 16 ms pause rather than the measured time.
            s->update_remote_players(0.016f);
            // The latest state of the first player seen: 4 m in front of him, facing him.
            for (const auto& [id, o] : s->players) {
                if (o.samples.empty()) continue;
                const net::StateEntry& e = o.samples.back().entry;
                // At yaw 0 he looks towards negative z: with him at (10, 0, 10), B goes to (10, 0,
                // 6) and turns by half a circle to look back. This is sent in each iteration,
                // without the 66 ms spacing of the other runs.
                s->send_state({e.x - 4 * std::sin(e.yaw), e.y, e.z - 4 * std::cos(e.yaw)}, e.yaw + 3.1415927f, 0,
                              false, true, 0, 0, false, {});
                break;
            }
        }
        lib::relogio()->dormir(kPausaRodada);
    }
    return 0;
}

}  // namespace main
