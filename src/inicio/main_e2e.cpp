// The end-to-end runs: the harness every runner shares (test server and its guard, run
// folder, test clients, step lines) and the basic run "--e2e".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "inicio/main.hpp"
#include "inicio/main_e2e_interno.hpp"
#include "modos/bomb.hpp"
#include "modos/dino.hpp"
#include "modos/modes.hpp"
#include "mundo/weapon.hpp"
#include "nucleo/config.hpp"

namespace main {

using namespace interno;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kRecusa = "o teste de ponta a ponta nao roda na producao";
// The accented letter takes two bytes in UTF-8, so app_code skips this marker by its byte size,
// not by its visible length.
constexpr std::string_view kMarcaCodigo = "Código do app: ";
// Counted in characters after decoding, not in bytes.
constexpr std::size_t kTamanhoCodigo = 8;
// Counted in bytes of UTF-8; folder_name may cut a little shorter so as not to split a character.
constexpr std::size_t kMaxNomePasta = 64;
constexpr std::int64_t kPrazoE2e = 45;          // whole seconds of the basic run
constexpr std::int64_t kPrazoPareamento = 8;
constexpr std::int64_t kPrazoBomba = 80;         // whole seconds of the bomb run    // whole seconds a pairing client is waited for
constexpr auto kPausaPareamento = 20ms;

// The production service's main domain: the first built-in service domain.
std::string dominio_de_producao() {
    // With no comma in the list, find gives npos and substr keeps the whole text, so a single
    // domain works too.
    const std::string_view todos = config::dominios;
    return std::string(lib::trim(todos.substr(0, todos.find(','))));
}

// Decimal port from 1 to 65535: "8766" passes, while "0", "65536" and an empty text do not. The
// '+' test turns away a signed number even if the parser takes one.
bool porta_valida(std::string_view p) {
    const auto n = lib::parse_u32(p);
    return n && !p.starts_with('+') && *n >= 1 && *n <= 65535;
}

// "host[:port]" with a loopback host.
bool autoridade_local(std::string_view a) {
    // A prefix match alone is not enough, since "localhost.example" also starts with "localhost".
    // What follows the host must be nothing or a colon and a valid port, so ".example" falls
    // through to false.
    for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
        if (!a.starts_with(host)) continue;
        const std::string_view resto = a.substr(host.size());
        if (resto.empty()) return true;
        if (resto.starts_with(':') && porta_valida(resto.substr(1))) return true;
    }
    return false;
}

// Every TLS link goes to this machine whatever its host name (KV_DESTINO on loopback).
bool destino_local() {
    // A loopback host alone does not count: the value must hold a colon as well, so "localhost"
    // gives false and "localhost:8766" gives true.
    const auto d = lib::env::get("KV_DESTINO");
    return d && autoridade_local(*d) && d->find(':') != std::string::npos;
}

// A session with no loadout yet is printed as a default Json value, so the step line can be
// written at any moment.
std::string valor_da_arma(const online::OnlineSession& s) { return lib::json_dump(s.loadout.value_or(lib::Json())); }

// Writes the side slots as a bracketed list, each in debug form with ", " between them; no slots
// gives "[]".
std::string kit_texto(const online::OnlineSession& s) {
    std::string out = "[";
    for (std::size_t i = 0; i < s.side_slots.size(); ++i)
        out += (i ? ", " : "") + lib::debug_str(s.side_slots[i]);
    return out + "]";
}

// A login-less client for the pairing check: its own fresh folder, the code as its hello.
std::unique_ptr<online::OnlineSession> cliente_com_codigo(const std::string& sub, const std::string& codigo) {
    // The folder is emptied first, so Account::load finds no account kept by an earlier run and
    // the code is the only identity this client has. File errors go into ec and are not acted on.
    const fs::path pasta = kPastaRun / sub;
    std::error_code ec;
    fs::remove_all(pasta, ec);
    fs::create_directories(pasta, ec);
    online::Account conta = online::Account::load(pasta);
    // The code goes in the third argument, where the password and token logins of this file pass
    // nullopt.
    auto c = std::make_unique<online::OnlineSession>(online::connect_account(pasta, std::move(conta), codigo));
    modes::install_hooks(*c);
    const lib::Instante criado = lib::relogio()->agora();
    // Waits for a final state, Lobby or Fail, pumping the session itself because the main loop is
    // held up meanwhile. After 8 s the session is returned in whatever state it has, so the caller
    // must check the state.
    while (segundos_desde(criado) < kPrazoPareamento) {
        if (c->state == online::ClientState::Fail || c->state == online::ClientState::Lobby) break;
        (void)c->pump();
        // Without this pause the wait would spin at full speed between pumps.
        lib::relogio()->dormir(kPausaPareamento);
    }
    return c;
}

// The basic run's state between rounds.
struct Basica {
    // Start of the run, taken once both clients exist; the step lines and the deadline count from
    // it.
    lib::Instante t0;
    // Held by pointer because parear replaces A's session with a new one in the middle of the run.
    std::unique_ptr<online::OnlineSession> a, b;
    // Current step of avanca. It only moves forward, from 0 to 5.
    int passo = 0;
    // One-way flags of step 5: the shot was sent, B lost health, B got the breakable's damage. The
    // last two together end the run.
    bool atirou = false, dano = false, quebravel = false;

    void relata(std::string texto) const { e2e_report(t0, std::move(texto)); }

    // One pump of a client and its reaction; false when the client failed.
    bool rodada_do_cliente(std::string_view nome, online::OnlineSession& s) const {
        // The callback runs when the match starts and only logs what the client was given. Weapons
        // are filled in later, by passo_5.
        return bombear_cliente(s, nome, [this](std::string t) { relata(std::move(t)); },
                               [&](const online::action::Start& inicio) {
                                   relata(fmt::format("{} game: mapa {} time {} arma {} kit {} remotos {}", nome,
                                                      inicio.map, s.team, valor_da_arma(s), kit_texto(s),
                                                      s.players.size()));
                               });
    }

    bool no_lobby() const { return a->state == online::ClientState::Lobby && b->state == online::ClientState::Lobby; }

    // The link code through chat, a third client paired with it, a fourth refused with the
    // same code, and A logged in again by its token.
    void parear() {
        // passo_0 calls this only once A's last chat line holds the code's marker.
        const std::string codigo = app_code(a->last_chat);
        relata(fmt::format("codigo recebido: {}", codigo));
        // e2e_client left B's login in the process environment. It is cleared before the next
        // connections, so they have to get in by code or by token.
        for (auto v : {"KV_LOGIN", "KV_PW", "KV_REG"}) lib::env::unset(v);

        // First use of the code: this client must reach the lobby under A's nick and have a token
        // stored in its account.
        auto c = cliente_com_codigo("parear", codigo);
        relata(fmt::format("cliente pareado: {} conta '{}' token {}", estado_texto(*c), c->account.nick,
                           c->account.tok.empty() ? "NAO" : "salvo"));
        if (c->state != online::ClientState::Lobby || c->account.nick != a->account.nick || c->account.tok.empty())
            lib::fatal("pareamento falhou");

        // The same code a second time, from another empty folder. Only the Fail state is accepted,
        // so a client still waiting after 8 s ends the run too.
        auto d = cliente_com_codigo("parear2", codigo);
        relata(fmt::format("codigo reusado: {}", estado_texto(*d)));
        if (d->state != online::ClientState::Fail) lib::fatal("codigo reusado deveria falhar");
        // Both helper clients are closed before the scenario goes on with A and B alone.
        c->conn.close();
        d->conn.close();

        // The nick comes from the server: it names a folder only once made safe.
        online::Account conta{a->account.nick, a->account.tok, a->account.dev};
        const fs::path pasta = kPastaRun / folder_name(conta.nick);
        std::error_code ec;
        fs::create_directories(pasta, ec);
        // The assignment destroys A's old session. The new one gets neither a code nor the login
        // variables cleared above, which leaves the token in conta to log in with.
        a = std::make_unique<online::OnlineSession>(online::connect_account(pasta, std::move(conta), std::nullopt));
        // Hooks belong to a session, so the replacement needs them installed again.
        modes::install_hooks(*a);
        // Marks the pairing as done for passo_0. An empty last_chat would make it ask for a code
        // again once A is back in the lobby.
        a->last_chat = "ok";
    }

    // A's last_chat serves as the state of this step: empty, then "..." while the reply is
    // awaited, then the line with the code, then "ok" after parear. The room is created only from
    // "ok" with both clients in the lobby, so A's token login has been proven by then.
    void passo_0() {
        if (no_lobby() && a->last_chat.empty()) {
            relata("A digita /app no chat");
            lib::Json m = msg("chat");
            m["text"] = "/app";
            a->conn.send_json(std::move(m));
            // Makes last_chat non-empty, so the next rounds do not send "/app" again before the
            // answer arrives.
            a->last_chat = "...";
        } else if (a->last_chat.find("Código do app:") != std::string::npos) {
            // Blocks the run for as long as the two pairing clients take, up to 8 s each, and B is
            // not pumped during that time. This time counts towards the 45 s.
            parear();
        } else if (no_lobby() && a->last_chat == "ok") {
            relata("os dois no lobby; A cria a sala");
            // The mode can be chosen through KV_MODE and is "dm" without it; the map is the
            // configured default.
            lib::Json sala{{"title", "e2e nativo"},
                           {"map", config::mapa_padrao},
                           {"mode", lib::env::get("KV_MODE").value_or("dm")},
                           {"kills", 60},
                           {"time", 10}};
            pedir_roteiros(sala, 0);
            lib::Json m = msg("create");
            m["room"] = std::move(sala);
            a->conn.send_json(std::move(m));
            // Advancing at once keeps the next round from sending a second "create".
            passo = 1;
        }
    }

    // Both report their places; A shoots B once B's state reached A; B's health and the
    // relayed breakable damage are checked.
    bool passo_5() {
        // Taken from the loadout while the weapon is still empty, so a weapon already set is kept.
        // The shot and the hit below both need A's.
        if (a->weapon.empty()) a->weapon = online::value_text(a->loadout.value_or(lib::Json()));
        if (b->weapon.empty()) b->weapon = online::value_text(b->loadout.value_or(lib::Json()));
        // Sent in each round, because A can fire only after B's position has come back to it
        // through the server. A stands at the origin and B five units along -z, which is where the
        // shot is aimed.
        a->send_state({0, 0, 0}, 0, 0, false, true, 0, 0, false, {});
        b->send_state({0, 0, -5}, 0, 0, false, true, 0, 0, false, {});

        if (!atirou) {
            const auto segundos = std::chrono::duration<double>(lib::relogio()->agora() - t0).count();
            // B's entry as A knows it. It may be absent at first, so it is compared with end()
            // before use.
            const auto visto = a->players.find(b->my_id);
            // As the game, A holds its fire through the round's freeze, where the server
            // would not count the hit.
            const bool congelado = a->elapsed() < a->round_start;
            // All of these must hold: more than 4.5 s of run, the freeze over, B known to A, and
            // at least one state sample of B, without which back() would have nothing to return.
            if (segundos > 4.5 && !congelado && visto != a->players.end() && !visto->second.samples.empty()) {
                const net::StateEntry& e = visto->second.samples.back().entry;
                relata(fmt::format("A ve B pelo estado (pos Some(Vec3({}, {}, {}))); atira", lib::float_debug(e.x),
                                   lib::float_debug(e.y), lib::float_debug(e.z)));
                // The shot as others see it: it starts 1.6 above A's place and flies along -z
                // towards B. The damage is claimed by the separate "hit" message.
                a->conn.send_json(lib::Json{{"t", "fx"},
                                            {"k", "shot"},
                                            {"id", a->my_id},
                                            {"ts", 0},
                                            {"o", {0.0, 1.6, 0.0}},
                                            {"d", {0.0, 0.0, -1.0}},
                                            {"w", a->weapon}});
                // The hit names the weapon by item number; a weapon that is not among the built-in
                // rifles goes as item 0.
                const auto rifle = weapon::builtin_rifle(a->weapon);
                const std::uint64_t item = rifle ? rifle->item : 0;
                relata(fmt::format("hit com a arma {} (item {})", valor_da_arma(*a), item));
                a->conn.send_json(lib::Json{{"t", "hit"},
                                            {"target", b->my_id},
                                            {"from", a->my_id},
                                            {"dmg", 32},
                                            {"head", false},
                                            {"helm", 0},
                                            {"w", item}});
                // A separate message for the breakable. B must get it back with the same id,
                // damage and author.
                a->conn.send_json(lib::Json{{"t", "brk"}, {"id", "i18"}, {"dmg", 30.5}, {"from", a->my_id}});
                // The shot, the hit and the break are sent once; later rounds only report places
                // and wait for their effects on B.
                atirou = true;
            }
        }
        // Any loss from 100 counts; the amount goes into the step line but is not compared with
        // the 32 sent.
        if (atirou && b->hp < 100 && !dano) {
            relata(fmt::format("B recebeu o dano: hp {}", b->hp));
            dano = true;
        }
        // The search runs again each round until the event shows up among B's breaks, since it may
        // arrive before or after the damage.
        const auto q = std::find_if(b->breaks.begin(), b->breaks.end(),
                                    [](const online::BreakEvent& e) { return e.id == "i18"; });
        if (q != b->breaks.end() && !quebravel) {
            const std::string visto = fmt::format("Some(({}, {}, {}))", lib::debug_str(q->id), lib::float_debug(q->damage),
                                                  lib::debug_opt(q->by));
            relata(fmt::format("B recebeu o quebravel: {}", visto));
            const std::string esperado = fmt::format("Some(({}, {}, {}))", lib::debug_str("i18"), lib::float_debug(30.5f),
                                                     lib::debug_opt(a->my_id));
            // The exact comparison of floats works here because 30.5 is 61/2, which a float holds
            // without rounding. The author must be A, as B sees it.
            if (q->id != "i18" || q->damage != 30.5f || q->by != a->my_id)
                lib::fatal(fmt::format("afirmacao de igualdade falhou\n  recebido: {}\n  esperado: {}", visto, esperado));
            quebravel = true;
        }
        // The two effects may come in either order, each in its own round, so success waits for
        // both flags.
        return dano && quebravel;
    }

    // The step of this round; true once the scenario passed.
    bool avanca() {
        // One step at most per round. A step waits for something the pumps put in the sessions,
        // sends its message and moves on in the same round, so that each message goes out once.
        switch (passo) {
            case 0:
                passo_0();
                break;
            case 1:
                // The room appears in A's session after the server answered "create"; its id is
                // what B needs to join.
                if (a->room) {
                    const std::int64_t id = lib::json_i64(*a->room, "id");
                    relata(fmt::format("sala #{} criada; B entra", id));
                    lib::Json m = msg("join");
                    m["id"] = id;
                    b->conn.send_json(std::move(m));
                    passo = 2;
                }
                break;
            case 2:
                // Both must have the room: B to be allowed to change its place in it, A because
                // the member list is read from A's copy.
                if (b->room && a->room) {
                    relata("B na sala; vai para o outro time e PRONTO");
                    // The first member's team decides B's side: 0 gives 1 - 0 = 1, and 1 gives 0.
                    // An empty or missing list counts as team 0 and sends B to team 1.
                    const lib::Json* membros = lib::member(*a->room, "members");
                    const std::int64_t primeiro =
                        membros && membros->is_array() && !membros->empty() ? lib::json_i64(membros->front(), "team") : 0;
                    lib::Json time = msg("set");
                    // The team goes out before "ready", in two messages, so B is already on the
                    // other side when it is announced as ready.
                    time["team"] = 1 - primeiro;
                    b->conn.send_json(std::move(time));
                    lib::Json pronto = msg("set");
                    pronto["ready"] = true;
                    b->conn.send_json(std::move(pronto));
                    passo = 3;
                }
                break;
            case 3:
                // A waits until its own copy of the room shows the ready flag, which proves that
                // the server has handled B's message before "start" is sent.
                if (a->room && any_member_ready(*a->room)) {
                    relata("B de PRONTO; A inicia");
                    a->conn.send_json(msg("start"));
                    passo = 4;
                }
                break;
            case 4:
                // Both must be playing, as passo_5 sends states and reads health from the two
                // sessions.
                if (a->state == online::ClientState::Playing && b->state == online::ClientState::Playing) {
                    relata(fmt::format("os dois na partida (A={}, B={})", a->my_id, b->my_id));
                    passo = 5;
                }
                break;
            default:
                // Step 5 has no successor: it repeats until both effects were seen or the deadline
                // passes.
                return passo_5();
        }
        return false;
    }
};

}  // namespace

// ---- Shared by the runs ----

// A battle server the local server hands out: on this machine, or a TLS address that
// KV_DESTINO sends to this machine.
bool interno::batalha_local(std::string_view u) {
    // The plain loopback address is settled here. Only other names go on to the KV_DESTINO rule.
    if (local_test_address(u)) return true;
    // A wss address may carry any host name except one containing the production domain, and only
    // while KV_DESTINO sends the links to this machine. Both texts are lowercased, so the case of
    // the letters does not matter.
    return u.starts_with("wss://") && destino_local() &&
           lib::to_lower(u).find(lib::to_lower(dominio_de_producao())) == std::string::npos;
}

// The result's arrival instant each session was last told "fim" for. A stalled run keeps a
// session's result for minutes, and its pump leaves on every one of those frames.
bool interno::primeiro_fim(const online::OnlineSession& s) {
    // Nothing has arrived, so there is nothing to remember, and the map stays as it is.
    if (!s.result) return true;
    // The map lives across calls and sessions; the lock keeps callers on different threads from
    // changing it at the same time.
    static std::mutex guarda;
    static std::map<const online::OnlineSession*, lib::Instante> ditos;
    std::lock_guard g(guarda);
    // A result with arrival T1 is stored and gives true; T1 again gives false; a later result with
    // arrival T2 replaces it and gives true once more. The session's address is the key.
    const auto [it, novo] = ditos.try_emplace(&s, s.result->arrived);
    if (novo) return true;
    if (it->second == s.result->arrived) return false;
    it->second = s.result->arrived;
    return true;
}

// Debug form of a client state: the variant name, a failure with its text.
std::string interno::estado_texto(const online::OnlineSession& s) {
    // Only a failure carries text; the other states are their bare name.
    if (s.state == online::ClientState::Fail) return fmt::format("Fail({})", lib::debug_str(s.fail_text));
    return std::string(online::state_name(s.state));
}

// Cuts down to whole seconds: 44.9 s counts as 44, so a limit of 45 is reached only after 45 full
// seconds.
std::int64_t interno::segundos_desde(lib::Instante t0) {
    return std::chrono::duration_cast<std::chrono::seconds>(lib::relogio()->agora() - t0).count();
}

// Seconds since 1970 modulo 100000, for logins no earlier run used.
std::uint64_t interno::numero_de_login() {
    // Wall clock, not the run's own clock: a time of 1700000123 s gives 123, and the runners
    // append it without leading zeros, as in "nata123".
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(lib::relogio()->parede().time_since_epoch()).count();
    // A negative count turned into an unsigned one would become a huge number, so it ends the run
    // instead.
    if (s < 0) lib::fatal("relogio do sistema antes de 1970");
    return static_cast<std::uint64_t>(s) % 100000;
}

// Base of the client messages built here: an object whose "t" names the kind; the caller adds the
// other fields.
lib::Json interno::msg(std::string_view t) {
    lib::Json m = lib::Json::object();
    m["t"] = t;
    return m;
}

// The side opposite the room's first member, with teams numbered 0 and 1. A missing list, an empty
// one or a team that is not an integer gives 1, as if the first member were on team 0.
std::int64_t interno::time_oposto(const lib::Json& room) {
    const lib::Json* membros = lib::member(room, "members");
    if (!membros || !membros->is_array() || membros->empty()) return 1;
    const lib::Json* t = lib::member(membros->front(), "team");
    return t && t->is_number_integer() ? 1 - t->get<std::int64_t>() : 1;
}

// Two "set" messages, team first, so the player is already on its final side when the room shows
// it as ready.
void interno::time_e_pronto(online::OnlineSession& s, std::int64_t team) {
    lib::Json m = msg("set");
    m["team"] = team;
    s.conn.send_json(std::move(m));
    lib::Json p = msg("set");
    p["ready"] = true;
    s.conn.send_json(std::move(p));
}

// Gives back the whole "create" message for the caller to send; the room inside it can still be
// adjusted before that, as the escape run does with the round's length.
lib::Json interno::sala_sem_roteiros(const online::OnlineSession& s, const std::string& mapa) {
    lib::Json m = s.create_room(mapa);
    pedir_roteiros(m["room"], 0);
    return m;
}

std::string default_test_server() { return "ws://127.0.0.1:8766"; }

bool local_test_address(std::string_view address) {
    // The production domain is looked for in the whole address before anything else, in lowercase,
    // so naming it in a path or query is enough to be refused.
    const std::string producao = lib::to_lower(dominio_de_producao());
    // Searching for an empty text always succeeds at position 0, so without the first test an
    // empty domain would refuse every address.
    if (!producao.empty() && lib::to_lower(address).find(producao) != std::string::npos) return false;
    // Only the two WebSocket schemes are taken, in lowercase; the rest of the address starts after
    // 5 or 6 characters.
    std::string_view resto;
    if (address.starts_with("ws://")) resto = address.substr(5);
    else if (address.starts_with("wss://")) resto = address.substr(6);
    else return false;
    return autoridade_local(resto.substr(0, resto.find_first_of("/?#")));
}

std::string e2e_setup(const std::vector<std::string>& args, std::string_view fallback) {
    // The third argument is the server's address; without it the fallback is used, and it goes
    // through the same check.
    const std::string endereco = args.size() > 2 ? args[2] : std::string(fallback);
    // Nothing is connected or written before this.
    if (!local_test_address(endereco)) lib::fatal(kRecusa);
    // connect_account is given no address, so the environment carries it to the sessions. This
    // must therefore run before the first client is made.
    lib::env::set("KV_SERVER", endereco);
    std::error_code ec;
    fs::create_directories(kPastaRun, ec);
    return endereco;
}

// Turns a login or a nick into one folder name: separators, control characters and risky dots
// become '_', and the length is limited. Different names can end up in the same folder, as "a/b"
// and "a_b" do.
std::string folder_name(std::string_view name) {
    const std::string texto = lib::utf8_lossy(name);
    std::string out;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // Unsigned on purpose: where char is signed, the bytes of accented letters would be
        // negative, test as below 0x20 and all become '_'.
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        // A leading dot and every dot of a run: no ".", "..", or hidden folder.
        const bool ponto_perigoso = c == '.' && (i == 0 || texto[i - 1] == '.' || (i + 1 < texto.size() && texto[i + 1] == '.'));
        const bool proibido = c == '/' || c == '\\' || c < 0x20 || c == 0x7f || ponto_perigoso;
        out.push_back(proibido ? '_' : static_cast<char>(c));
    }
    if (out.size() > kMaxNomePasta) {
        std::size_t corte = kMaxNomePasta;
        // Back to the start of the character that the limit splits.
        while (corte > 0 && (static_cast<unsigned char>(out[corte]) & 0xC0) == 0x80) --corte;
        out.resize(corte);
    }
    // An empty name would make the path the run folder itself, shared by the clients.
    return out.empty() ? "_" : out;
}

std::string test_password() { return lib::env::get("KV_PW_TESTE").value_or(config::senha_teste); }

// Logs in through environment variables, which belong to the whole process: each call overwrites
// the login of the one before, so clients have to be made one after another. The values stay set
// afterwards, and parear clears them for that reason.
online::OnlineSession e2e_client(const fs::path& run_dir, const std::string& login) {
    lib::env::set("KV_LOGIN", login);
    lib::env::set("KV_PW", test_password());
    lib::env::set("KV_REG", "1");
    // Unlike the pairing clients' folders, this one is not emptied; the number in the login is
    // what sets runs apart.
    const fs::path pasta = run_dir / folder_name(login);
    std::error_code ec;
    fs::create_directories(pasta, ec);
    online::Account conta = online::Account::load(pasta);
    online::OnlineSession s = online::connect_account(pasta, std::move(conta), std::nullopt);
    modes::install_hooks(s);
    return s;
}

// The time takes at least five places with one decimal, so the texts line up: 3.14 gives "[  3.1s]
// text".
std::string step_line(float seconds, std::string_view text) { return fmt::format("[{:5.1f}s] {}", seconds, text); }

void e2e_report(lib::Instante start, std::string text) {
    // A clock that gives an instant before the start would print a negative time; it is shown as
    // 0.0 instead.
    const auto passado = lib::relogio()->agora() - start;
    const float s = passado.count() < 0 ? 0.0f : std::chrono::duration<float>(passado).count();
    print_line(stdout, step_line(s, text));
}

bool any_member_ready(const lib::Json& room) {
    // A room without a member list, or a member whose "ready" is missing or not a boolean, counts
    // as not ready.
    const lib::Json* membros = lib::member(room, "members");
    if (!membros || !membros->is_array()) return false;
    return std::any_of(membros->begin(), membros->end(), [](const lib::Json& m) {
        const lib::Json* pronto = lib::member(m, "ready");
        return pronto && pronto->is_boolean() && pronto->get<bool>();
    });
}

// Height of the loot item nearest to the point, seen from above: only x and z enter the distance.
// With no loot the result is empty; of two items equally near, the one met first stays.
std::optional<float> loot_ground_probe(const online::OnlineSession& session, glm::vec3 point) {
    std::optional<float> altura;
    float melhor = 0;
    for (const auto& [id, item] : session.royale.loot) {
        const auto& p = item.p;
        const float dx = p[0] - point.x, dz = p[2] - point.z;
        // The square of the distance orders the items just as the distance does, so no root is
        // taken.
        const float d = dx * dx + dz * dz;
        // The first item is taken whatever its distance, which is why the starting value of melhor
        // does not matter.
        if (!altura || d < melhor) {
            altura = p[1];
            melhor = d;
        }
    }
    return altura;
}

// Takes up to 8 characters after the first marker; a line without the marker gives an empty text.
// A shorter rest is returned as it is, so the length is not checked here.
std::string app_code(std::string_view chat_line) {
    const auto inicio = chat_line.find(kMarcaCodigo);
    if (inicio == std::string_view::npos) return {};
    std::string_view resto = chat_line.substr(inicio + kMarcaCodigo.size());
    // Cuts at a second marker if the line holds one, so its text cannot become part of the code.
    resto = resto.substr(0, resto.find(kMarcaCodigo));
    // Decoded so that the limit counts characters: cutting the bytes at 8 could split an accented
    // letter.
    const std::u32string letras = lib::utf8_to_u32(resto);
    std::string codigo;
    for (std::size_t i = 0; i < letras.size() && i < kTamanhoCodigo; ++i) lib::append_utf8(codigo, letras[i]);
    return codigo;
}

int run_e2e(const std::vector<std::string>& args) {
    // Comes first because it checks the address and sets KV_SERVER, which the clients made below
    // depend on.
    e2e_setup(args, default_test_server());
    // One number for both clients, so the logins of a run can be recognised as a pair.
    const std::string numero = std::to_string(numero_de_login());
    Basica r;
    r.a = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nata" + numero));
    r.b = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "natb" + numero));
    // Taken after both logins were started, so the time spent creating the sessions does not count
    // towards the limit.
    r.t0 = lib::relogio()->agora();

    // Each turn pumps A, pumps B, lets avanca act on what arrived and then sleeps. The returns
    // below all give 0; the outcome is told by the printed line, or by lib::fatal when a check
    // does not hold.
    while (segundos_desde(r.t0) < kPrazoE2e) {
        // A failed client ends the run at once, and if it is A, B is not pumped any more.
        if (!r.rodada_do_cliente("A", *r.a) || !r.rodada_do_cliente("B", *r.b)) return 0;
        if (r.avanca()) {
            r.relata(fmt::format("modo {} alvo {} tempo {:.0f}s round {} placar [{}, {}]", r.a->mode, r.a->kill_target,
                                 r.a->time_left, r.a->round, r.a->score[0], r.a->score[1]));
            print_line(stdout, "E2E OK");
            r.a->conn.close();
            r.b->conn.close();
            // Leaves a moment between the closing of the links and the destruction of the
            // sessions, which happens on return.
            lib::relogio()->dormir(300ms);
            return 0;
        }
        lib::relogio()->dormir(kPausaRodada);
        // Tested here as well as in the loop's condition, because this is the place that prints
        // the step where the run stopped; otherwise it would end without a word.
        if (segundos_desde(r.t0) >= kPrazoE2e) {
            print_line(stdout, fmt::format("E2E PAROU no passo {} (A {}, B {})", r.passo, estado_texto(*r.a), estado_texto(*r.b)));
            return 0;
        }
    }
    return 0;
}

namespace {

// The bomb run: two clients on opposite sides; the one on RED plants at the first site, the
// other defuses, and round 2 must begin.
struct Bomba {
    lib::Instante t0;
    // Index 0 creates the room and starts the match, index 1 joins it. Who plants depends on the
    // teams, not on the index.
    std::array<std::unique_ptr<online::OnlineSession>, 2> p;
    // The map's bomb sites, read from the stage file; each session gets a copy when its match
    // starts.
    std::vector<std::array<float, 3>> sitios;
    // The single spot both clients claim to stand on, by the first site, so that planting and
    // defusing need no movement.
    std::array<float, 3> posto{};
    int passo = 0;
    // Both flags only go from false to true: the plant was seen by both clients, then the round's
    // end was seen by both. They also appear in the line printed at the deadline.
    bool plantada = false, fim = false;
    // Instants of the last state sent and of the last call of partida.
    lib::Instante ultimo_estado, anterior;

    void relata(std::string texto) const { e2e_report(t0, std::move(texto)); }

    // One pump of client `i`; false when the run must end.
    bool rodada_do_cliente(std::size_t i) {
        online::OnlineSession& s = *p[i];
        return bombear_cliente(s, std::to_string(i), [this](std::string t) { relata(std::move(t)); },
                               [&](const online::action::Start&) {
                                   // Runs when the match starts. The sites must be in the session
                                   // before partida, which hands s.bomb to bomb::update_player.
                                   s.weapon = online::value_text(s.loadout.value_or(lib::Json()));
                                   s.bomb.sites = sitios;
                                   relata(fmt::format("{} na partida: modo {} time {}", i, s.mode, s.team));
                               });
    }

    bool jogando(std::size_t i) const { return p[i]->state == online::ClientState::Playing; }

    // Step 5; true once round 2 began.
    bool partida() {
        const lib::Instante agora = lib::relogio()->agora();
        // The time since the last call goes to the bomb logic, so planting and defusing advance
        // with real time and not with the number of rounds.
        const float dt = std::chrono::duration<float>(agora - anterior).count();
        anterior = agora;
        // Limits the states to about 15 per second, although the loop turns faster.
        if (agora - ultimo_estado > 66ms) {
            ultimo_estado = agora;
            for (auto& c : p) c->send_state(posto, 0, 0, false, true, 0, 0, false, {});
        }
        for (std::size_t i = 0; i < 2; ++i) {
            online::OnlineSession& s = *p[i];
            // Tells whether client i holds the action. With the clients on opposite sides, the
            // first part is true for the one on team 0: if p[0] has team 1, i = 0 gives false and
            // i = 1 gives true. Once the bomb is planted both hold, which lets the other one
            // defuse.
            const bool segura = (i == 0 ? p[0]->team == 0 : p[0]->team != 0) || s.bomb.planted.has_value();
            // The bomb rules are not repeated here: update_player decides from place, team, health
            // and the held action which messages are due, and they are sent as they come.
            for (lib::Json& m : bomb::update_player(s.bomb, s.elapsed(), dt, s.my_id, s.team, s.dead, s.hp, posto,
                                                    true, segura)) {
                relata(fmt::format("{} manda {}", i, lib::json_dump(m)));
                s.conn.send_json(std::move(m));
            }
        }
        // Both sessions must show the plant, which proves that the server relayed it to the client
        // that did not plant.
        if (!plantada && p[0]->bomb.planted && p[1]->bomb.planted) {
            plantada = true;
            relata("C4 plantada vista pelos dois (planted)");
        }
        // Looks for the round's end only after the plant was seen, so a round that ended without a
        // bomb does not count.
        if (plantada && !fim && p[0]->bomb.over && p[1]->bomb.over) {
            fim = true;
            relata(fmt::format("rend: placar {} {}", placar(*p[0]), placar(*p[1])));
            // Each session keeps its own copy of the score. A defused round gives [0, 1] in both,
            // and 1 + 1 reaches 2; the second test accepts the result when only p[0]'s copy is up
            // to date.
            if (!(p[1]->score[1] + p[0]->score[1] >= 2 || p[0]->score == std::array<std::int64_t, 2>{0, 1}))
                lib::fatal("assertion failed: p[0].score[1] + p[1].score[1] >= 2 || p[0].score == [0, 1]");
        }
        // Round 2 counts as begun when the number has gone up and the mark of the finished round
        // is gone again.
        if (fim && p[0]->round > 1 && !p[0]->bomb.over) {
            relata(fmt::format("round 2 comecou, placar {}", placar(*p[0])));
            print_line(stdout, "E2E BOMBA OK");
            return true;
        }
        return false;
    }

    static std::string placar(const online::OnlineSession& s) { return fmt::format("[{}, {}]", s.score[0], s.score[1]); }

    // The step of this iteration; true once the run passed.
    bool avanca() {
        // Same pattern as the basic run: wait for a change in the sessions, send once, move on.
        // Step 5 stays in partida until round 2.
        switch (passo) {
            case 0:
                if (p[0]->state == online::ClientState::Lobby && p[1]->state == online::ClientState::Lobby) {
                    relata("A cria a sala de bomba");
                    // No mode is given here; run_e2e_bomba put "bomb" in KV_MODE before the
                    // sessions were made.
                    p[0]->conn.send_json(sala_sem_roteiros(*p[0], config::mapa_padrao));
                    passo = 1;
                }
                break;
            case 1:
                if (p[0]->room) {
                    lib::Json m = msg("join");
                    m["id"] = lib::json_i64(*p[0]->room, "id");
                    p[1]->conn.send_json(std::move(m));
                    passo = 2;
                }
                break;
            case 2:
                if (p[1]->room) {
                    // Puts the second client on the side opposite the room's first member, as the
                    // scenario needs one to plant and one to defuse.
                    time_e_pronto(*p[1], time_oposto(*p[0]->room));
                    passo = 3;
                }
                break;
            case 3:
                // Waits for the ready flag to come back in p[0]'s own copy of the room before
                // starting.
                if (p[0]->room && any_member_ready(*p[0]->room)) {
                    p[0]->conn.send_json(msg("start"));
                    passo = 4;
                }
                break;
            case 4:
                // The bomb logic needs both sessions in the match with their sites filled in,
                // which the start callback did.
                if (jogando(0) && jogando(1)) {
                    relata(fmt::format("os dois na partida, round {}", p[0]->round));
                    passo = 5;
                }
                break;
            default:
                return partida();
        }
        return false;
    }
};

}  // namespace

int run_e2e_bomba(const std::vector<std::string>& args) {
    e2e_setup(args, default_test_server());
    // Set before the clients exist, so it is in place when the room is put together.
    lib::env::set("KV_MODE", "bomb");
    // The stage file can be pointed to with KV_STAGECFG; otherwise it is expected in the run
    // folder.
    const std::string arquivo = lib::env::get("KV_STAGECFG").value_or((kPastaRun / "stagecfg.json").string());
    const auto texto = lib::read_file(arquivo);
    if (!texto) lib::fatal("KV_STAGECFG");
    Bomba r;
    // Asks for the same map the room is created with; sites of another map would put the clients
    // in the wrong place.
    r.sitios = bomb::parse_bomb_sites(*texto, config::mapa_padrao);
    // posto is built from the first site, so an empty list has to stop the run before sitios[0] is
    // read.
    if (r.sitios.empty()) lib::fatal("sem sitios");
    // Slightly off the site's centre along x: a site at x = 10 gives 10.3, with the same height
    // and z.
    r.posto = {r.sitios[0][0] + 0.3f, r.sitios[0][1], r.sitios[0][2]};
    std::error_code ec;
    fs::create_directories(kPastaRun, ec);
    const std::string numero = std::to_string(numero_de_login());
    r.p[0] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nbma" + numero));
    r.p[1] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nbmb" + numero));
    // The three instants start equal, after the clients were made.
    r.t0 = r.ultimo_estado = r.anterior = lib::relogio()->agora();
    // The deadline is tested at the end of a turn, after avanca, so a run that passes in its last
    // turn still counts as passed.
    for (;;) {
        if (!r.rodada_do_cliente(0) || !r.rodada_do_cliente(1)) return 0;
        if (r.avanca()) {
            r.p[0]->conn.close();
            r.p[1]->conn.close();
            lib::relogio()->dormir(300ms);
            return 0;
        }
        lib::relogio()->dormir(kPausaRodada);
        if (segundos_desde(r.t0) >= kPrazoBomba) {
            // Says how far the run came: the step, the two flags and the state of each client.
            print_line(stdout, fmt::format("E2E BOMBA PAROU no passo {} (planted {}, rend {}) A {} B {}", r.passo,
                                           r.plantada, r.fim, estado_texto(*r.p[0]), estado_texto(*r.p[1])));
            return 0;
        }
    }
}

namespace {

constexpr std::int64_t kPrazoZumbi = 150;   // whole seconds of the infection run

// The infection run: three clients in one room, all human; the server's alpha claws the first
// human, who comes back infected, then the last survivor, and round 2 makes all three human.
struct Zumbi {
    // Start of the run and the instants of the last states and of the last claw, which limit how
    // often each is sent.
    lib::Instante t0, ultimo_estado, ultimo_tiro;
    std::array<std::unique_ptr<online::OnlineSession>, 3> p;
    int passo = 0;
    // One flag per stage of the scenario, set after that stage's checks passed. The list is
    // printed at the end, so a stopped run shows which stages it got through.
    std::array<bool, 7> fases{};
    // Indices into p. The starting values are placeholders: the server picks the alpha, and
    // alfa_confere fills in the real ones before step 6 uses them.
    std::size_t alfa = 0, h1 = 1, h2 = 2;

    void relata(std::string texto) const { e2e_report(t0, std::move(texto)); }

    bool rodada_do_cliente(std::size_t i) {
        online::OnlineSession& s = *p[i];
        return bombear_cliente(s, std::to_string(i), [this](std::string t) { relata(std::move(t)); },
                               [&](const online::action::Start&) {
                                   s.weapon = online::value_text(s.loadout.value_or(lib::Json()));
                                   // 323010 is the item that tiro sends as its weapon. Whether it
                                   // is in the preload list is only reported, not required.
                                   const bool garra = std::ranges::find(s.preload, "323010") != s.preload.end();
                                   relata(fmt::format("{} na partida: modo {} time {} garra no carregamento {}", i,
                                                      s.mode, s.team, garra));
                               });
    }

    bool todos(online::ClientState e) const {
        return std::ranges::all_of(p, [e](const auto& c) { return c->state == e; });
    }

    static std::string banner(const online::OnlineSession& s) {
        // Same form as an optional in the other step lines: "None", or the text in debug form
        // inside "Some(...)".
        return s.zumbi.banner ? fmt::format("Some({})", lib::debug_str(s.zumbi.banner->text)) : "None";
    }
    static std::string swap(const online::OnlineSession& s) {
        // The three states are written as an optional boolean: true for a change to zombie, false
        // for a change back to human, "None" when no change is pending.
        switch (s.zumbi.swap) {
            case online::InfectionSwap::Zombie: return "Some(true)";
            case online::InfectionSwap::Human: return "Some(false)";
            case online::InfectionSwap::None: break;
        }
        return "None";
    }
    std::string lista_fases() const {
        std::string out = "[";
        for (std::size_t i = 0; i < fases.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", fases[i]);
        return out + "]";
    }
    std::string lista_estados() const {
        return fmt::format("[{}, {}, {}]", estado_texto(*p[0]), estado_texto(*p[1]), estado_texto(*p[2]));
    }

    // The alpha's claw on `alvo`, at most every 500 ms.
    void tiro(std::size_t alvo) {
        const lib::Instante agora = lib::relogio()->agora();
        // Called in each round while the victim lives, so the limit is needed to keep the hits 500
        // ms apart.
        if (agora - ultimo_tiro <= 500ms) return;
        ultimo_tiro = agora;
        lib::Json m = msg("hit");
        // The message goes over the alpha's own link, with the alpha as author and the claw's item
        // as weapon.
        m["target"] = p[alvo]->my_id;
        m["from"] = p[alfa]->my_id;
        m["dmg"] = 40;
        m["head"] = false;
        m["helm"] = 0;
        m["w"] = 323010;
        p[alfa]->conn.send_json(std::move(m));
    }

    void estados() {
        const lib::Instante agora = lib::relogio()->agora();
        // The time is stored only after all three are playing, so the first states go out as soon
        // as the last client enters.
        if (agora - ultimo_estado <= 66ms || !todos(online::ClientState::Playing)) return;
        ultimo_estado = agora;
        // The first client stands at the origin and the other two 0.8 away on different axes,
        // about 1.13 from each other. Whoever becomes the alpha is thus close to both humans.
        constexpr std::array<std::array<float, 3>, 3> postos{{{0, 0, 0}, {0.8f, 0, 0}, {0, 0, 0.8f}}};
        for (std::size_t i = 0; i < 3; ++i)
            if (!p[i]->dead) p[i]->send_state(postos[i], 0, 0, false, true, 0, 0, false, {});
    }

    void alfa_confere() {
        std::optional<std::size_t> a;
        // Takes the first client that sees itself as the alpha; if none does, the run ends before
        // the index is used.
        for (std::size_t i = 0; i < 3 && !a; ++i)
            if (p[i]->zumbi.me_alpha) a = i;
        if (!a) lib::fatal("alfa");
        // At this moment the alpha must be the only infected one. A second infected client would
        // break the scenario, which needs two humans left.
        if (std::ranges::count_if(p, [](const auto& c) { return c->zumbi.me_infected; }) != 1) lib::fatal("so' um alfa");
        alfa = *a;
        const online::OnlineSession& x = *p[alfa];
        // The alpha changes to team 0 with 2000 health and has the change of form pending. The one
        // infected later, in step 7, must have 1000.
        if (!(x.team == 0 && x.hp == 2000 && x.zumbi.swap == online::InfectionSwap::Zombie))
            lib::fatal("alfa nao ficou infectado");
        std::vector<std::size_t> humanos;
        for (std::size_t i = 0; i < 3; ++i)
            if (i != alfa) humanos.push_back(i);
        // In order of index: with the alpha at 1, h1 is 0 and h2 is 2. h1 is clawed first and h2
        // is left as the last survivor.
        h1 = humanos[0], h2 = humanos[1];
        for (std::size_t h : humanos) {
            // The humans must have stayed on team 1 and must see, in their own player lists,
            // someone infected on team 0. This checks what the server told the others, not only
            // the alpha.
            const auto& jogadores = p[h]->players;
            const bool ve = std::ranges::any_of(jogadores, [](const auto& par) { return par.second.team == 0 && par.second.infected; });
            if (p[h]->team != 1 || !ve) lib::fatal("humanos nao veem o alfa");
        }
        relata(fmt::format("alfa = {} (vida {}), banner {}", alfa, x.hp, banner(x)));
    }

    // The step of this iteration; true once the run passed.
    bool avanca() {
        // Steps 0 to 3 fill the room, 4 checks the start, 5 finds the alpha, 6 to 8 follow the
        // first human, 9 ends the round and 10 waits for the next one. Each moves on only after
        // its checks passed.
        switch (passo) {
            case 0:
                if (todos(online::ClientState::Lobby)) {
                    relata("A cria a sala de Infectado");
                    lib::Json m = sala_sem_roteiros(*p[0], config::mapa_padrao);
                    // The mode was taken from the environment, so the message is inspected before
                    // it is sent; a room of another mode would leave the later steps waiting in
                    // vain.
                    const std::string modo = lib::json_str(lib::member(m, "room") ? m["room"] : lib::Json(), "mode");
                    if (modo != "zombie") lib::fatal(fmt::format("assertion `left == right` failed\n  left: {}\n right: \"zombie\"", lib::debug_str(modo)));
                    p[0]->conn.send_json(std::move(m));
                    passo = 1;
                }
                break;
            case 1:
                if (p[0]->room) {
                    lib::Json m = msg("join");
                    const lib::Json* id = lib::member(*p[0]->room, "id");
                    m["id"] = id && id->is_number_integer() ? id->get<std::int64_t>() : 0;
                    // Passed by copy, as the same message goes to both joining clients.
                    p[1]->conn.send_json(m);
                    p[2]->conn.send_json(m);
                    passo = 2;
                }
                break;
            case 2:
                // Both joined clients must have the room before either declares itself ready.
                if (p[1]->room && p[2]->room) {
                    lib::Json pronto = msg("set");
                    pronto["ready"] = true;
                    p[1]->conn.send_json(pronto);
                    p[2]->conn.send_json(pronto);
                    passo = 3;
                }
                break;
            case 3:
                if (p[0]->room) {
                    const lib::Json* membros = lib::member(*p[0]->room, "members");
                    // Counts the ready members instead of using any_member_ready: a start after
                    // the first one could leave the third client behind.
                    std::size_t prontos = 0;
                    if (membros && membros->is_array())
                        for (const lib::Json& mb : *membros)
                            if (const lib::Json* r = lib::member(mb, "ready"); r && r->is_boolean() && r->get<bool>()) ++prontos;
                    if (prontos >= 2) {
                        p[0]->conn.send_json(msg("start"));
                        passo = 4;
                    }
                }
                break;
            case 4:
                if (todos(online::ClientState::Playing)) {
                    relata(fmt::format("os tres na partida, round {}", p[0]->round));
                    // All begin as humans on team 1; the alpha is chosen later, when the infection
                    // starts.
                    if (!std::ranges::all_of(p, [](const auto& o) { return o->team == 1 && o->mode == "zombie"; }))
                        lib::fatal("assertion failed: p.iter().all(|o| o.team == 1 && o.mode == \"zombie\")");
                    fases[0] = true;
                    passo = 5;
                }
                break;
            case 5:
                // Waits until all three sessions saw the start, since alfa_confere compares what
                // each of them knows.
                if (std::ranges::all_of(p, [](const auto& o) { return o->zumbi.infection_started; })) {
                    alfa_confere();
                    fases[1] = true;
                    passo = 6;
                }
                break;
            case 6:
                // The claw is repeated until h1's own session reports the death, whatever number
                // of hits that takes.
                if (p[h1]->dead) {
                    relata("humano 1 abatido");
                    fases[2] = true;
                    passo = 7;
                } else {
                    tiro(h1);
                }
                break;
            case 7:
                // The dead human comes back infected: on team 0, alive, with 1000 health and not
                // as an alpha.
                if (p[h1]->zumbi.me_infected) {
                    const online::OnlineSession& x = *p[h1];
                    if (!(x.team == 0 && !x.dead && x.hp == 1000 && x.zumbi.swap == online::InfectionSwap::Zombie &&
                          !x.zumbi.me_alpha))
                        lib::fatal("assertion failed: p[h1].team == 0 && !p[h1].dead && p[h1].hp == 1000 &&\n"
                                   "        p[h1].zumbi.swap == Some(true) && !p[h1].zumbi.me_alpha");
                    relata(fmt::format("humano 1 renasceu infectado (vida {})", x.hp));
                    fases[3] = true;
                    passo = 8;
                }
                break;
            case 8:
                // With h1 infected, h2 is the only human. Its session must say so and must also
                // have been given the refill.
                if (p[h2]->zumbi.last_survivor) {
                    relata(fmt::format("ultimo sobrevivente: banner {}", banner(*p[h2])));
                    if (!p[h2]->zumbi.refill) lib::fatal("assertion failed: p[h2].zumbi.refill");
                    fases[4] = true;
                    passo = 9;
                }
                break;
            case 9:
                // Waits until all three have an end text. Until then the alpha goes on clawing h2
                // while it lives.
                if (std::ranges::all_of(p, [](const auto& o) { return o->zumbi.fim.has_value(); })) {
                    relata(fmt::format("rend: placar [{}, {}], banner {}", p[0]->score[0], p[0]->score[1], banner(*p[0])));
                    // Normally the alpha reads the victory text and h2 the defeat text. If h2
                    // already came over to team 0, its text is not compared, as it may then be on
                    // the winning side.
                    if (!((p[alfa]->zumbi.fim->text == "VITÓRIA" && p[h2]->zumbi.fim->text == "DERROTA") || p[h2]->team == 0))
                        lib::fatal("assertion failed: p[alfa].zumbi.fim.as_ref().unwrap().0 == \"VITÓRIA\" &&\n"
                                   "        p[h2].zumbi.fim.as_ref().unwrap().0 == \"DERROTA\" || p[h2].team == 0");
                    fases[5] = true;
                    passo = 10;
                } else if (!p[h2]->dead) {
                    tiro(h2);
                }
                break;
            default:
                // Round 2 must undo everything: nobody infected, all on team 1 and the infection
                // not started. Only then is the alpha's change back to human checked.
                if (p[0]->round > 1 &&
                    std::ranges::all_of(p, [](const auto& o) {
                        return !o->zumbi.me_infected && o->team == 1 && !o->zumbi.infection_started;
                    })) {
                    relata(fmt::format("round 2: todos humanos de novo, swap {}/{}/{}", swap(*p[0]), swap(*p[1]), swap(*p[2])));
                    if (p[alfa]->zumbi.swap != online::InfectionSwap::Human)
                        lib::fatal(fmt::format("assertion `left == right` failed\n  left: {}\n right: Some(false)", swap(*p[alfa])));
                    fases[6] = true;
                    print_line(stdout, fmt::format("E2E ZUMBI OK {}", lista_fases()));
                    return true;
                }
                break;
        }
        return false;
    }
};

}  // namespace

int run_e2e_zumbi(const std::vector<std::string>& args) {
    e2e_setup(args, default_test_server());
    // The room's mode comes from here; step 0 of avanca stops the run if it did not get through.
    lib::env::set("KV_MODE", "zombie");
    std::error_code ec;
    fs::create_directories(kPastaRun, ec);
    const std::string numero = std::to_string(numero_de_login());
    Zumbi r;
    r.p[0] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nzma" + numero));
    r.p[1] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nzmb" + numero));
    r.p[2] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "nzmc" + numero));
    // All instants start here, after the three logins were begun.
    r.t0 = r.ultimo_estado = r.ultimo_tiro = lib::relogio()->agora();
    for (;;) {
        // All three are pumped before estados and avanca, so each turn acts on the news of every
        // client and not on a mix of old and new.
        for (std::size_t i = 0; i < 3; ++i)
            if (!r.rodada_do_cliente(i)) return 0;
        r.estados();
        if (r.avanca()) {
            for (auto& c : r.p) c->conn.close();
            lib::relogio()->dormir(300ms);
            return 0;
        }
        lib::relogio()->dormir(kPausaRodada);
        if (segundos_desde(r.t0) >= kPrazoZumbi) {
            print_line(stdout, fmt::format("E2E ZUMBI PAROU no passo {} {} fases {}", r.passo, r.lista_fases(),
                                           r.lista_estados()));
            return 0;
        }
    }
}

}  // namespace main

// ---- "--e2e-dino" -----------------------------------------------------------------------------

namespace main {
namespace {

constexpr std::int64_t kPrazoDino = 400;   // whole seconds of the escape run
constexpr std::int64_t kRodadaDino = 90;   // seconds of a round of its room
// The map step 0 requires in the room and also the one whose escape points are read, so both must
// name the same place.
constexpr std::string_view kMapaFuga = "DinoValley";

// The escape run: two clients, one human and one T-Rex; the dinosaur's bite kills the human
// (+1), the human respawns and runs to the first escape point (+5 and "Escape!"), the human's
// exits held give the dinosaur side its blocking points, and round 2 swaps the sides.
struct Dino {
    // passo_desde is the instant step 5 began, renewed when step 9 begins; golpe counts its first
    // delay from it.
    lib::Instante t0, ultimo_movimento, ultimo_golpe, passo_desde;
    std::array<std::unique_ptr<online::OnlineSession>, 2> p;
    // The map's escape points, copied into each session at the start of its match, where
    // touch_escape_point finds them.
    std::vector<dino::Vec3> pontos;
    int passo = 0;
    std::array<bool, 8> fases{};
    // Indices of the dinosaur and the human of round 1, set by confere_papeis. They are not
    // swapped for round 2, whose checks rely on that.
    std::size_t d = 0, h = 1;
    // The human's reported place. It starts 1.2 from the origin, where the dinosaur stands during
    // the whole run.
    dino::Vec3 andador{0, 0, 1.2f};
    // Score of the human's side on respawn, the base against which the escape's five points are
    // measured.
    std::int64_t placar_guardado = 0;

    void relata(std::string texto) const { e2e_report(t0, std::move(texto)); }

    bool rodada_do_cliente(std::size_t i) {
        online::OnlineSession& s = *p[i];
        return bombear_cliente(s, std::to_string(i), [this](std::string t) { relata(std::move(t)); },
                               [&](const online::action::Start& inicio) {
                                   s.weapon = online::value_text(s.loadout.value_or(lib::Json()));
                                   s.dino.points = pontos;
                                   relata(fmt::format("{} na partida: modo {} mapa {} time {}", i, s.mode, inicio.map, s.team));
                               });
    }
    bool ambos(online::ClientState e) const {
        return std::ranges::all_of(p, [e](const auto& c) { return c->state == e; });
    }
    static std::string opcional(const std::optional<std::string>& t) {
        return t ? fmt::format("Some({})", lib::debug_str(*t)) : "None";
    }
    static std::string banner(const online::OnlineSession& s) {
        return s.dino.banner ? fmt::format("Some({})", lib::debug_str(s.dino.banner->text)) : "None";
    }
    static std::string placar(const online::OnlineSession& s) { return fmt::format("[{}, {}]", s.score[0], s.score[1]); }
    std::string lista_fases() const {
        std::string out = "[";
        for (std::size_t i = 0; i < fases.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", fases[i]);
        return out + "]";
    }

    void movimento() {
        const lib::Instante agora = lib::relogio()->agora();
        // Time since the last states were sent. It limits the rate to about 15 per second and also
        // gives the length of the human's step.
        const float t = std::chrono::duration<float>(agora - ultimo_movimento).count();
        if (t <= 0.066f || !ambos(online::ClientState::Playing)) return;
        ultimo_movimento = agora;
        // The human walks only between its respawn and the escape. Before that it has to stay near
        // the dinosaur, and afterwards it must keep away from the exit.
        if (passo >= 8 && fases[3] && !fases[4] && !pontos.empty()) {
            const glm::vec3 v = glm::vec3(pontos[0][0], pontos[0][1], pontos[0][2]) - glm::vec3(andador[0], andador[1], andador[2]);
            const float len = glm::length(v);
            // Stops within 0.2 of the point, which also keeps the division by len below away from
            // zero.
            if (len > 0.2f) {
                // Moves at 7 units per second but not past the point: with 10 left and t = 0.07
                // the step is 0.49, with 0.3 left it is 0.3.
                const glm::vec3 passo_v = v / len * std::min(len, 7 * t);
                for (int k = 0; k < 3; ++k) andador[k] += passo_v[k];
            }
        }
        for (std::size_t i = 0; i < 2; ++i)
            if (!p[i]->dead) p[i]->send_state(i == h ? andador : dino::Vec3{0, 0, 0}, 0, 0, false, true, 0, 0, false, {});
        online::OnlineSession& humano = *p[h];
        // Only a living player in human form can use an exit. The function returns a message only
        // when one is due, and it goes to the server, which gives the points.
        if (!humano.dead && !humano.dino.form)
            if (auto toque = dino::touch_escape_point(humano.dino, humano.elapsed(), humano.my_id, andador)) {
                humano.conn.send_json(std::move(*toque));
                relata("humano encostou no portal");
            }
    }

    bool avanca() {
        switch (passo) {
            case 0:
                if (ambos(online::ClientState::Lobby)) {
                    // The message is kept in hand and not sent at once, because the round's length
                    // still has to be set in it.
                    lib::Json m = sala_sem_roteiros(*p[0], config::mapa_padrao);
                    // Round 2 comes once round 1's time is over, past the minute the
                    // dinosaurs hold the exits for their points.
                    pedir_rodada(m["room"], kRodadaDino);
                    const lib::Json sala = lib::member(m, "room") ? m["room"] : lib::Json();
                    const std::string modo = lib::json_str(sala, "mode"), mapa = lib::json_str(sala, "map");
                    // Both the mode and the map are compared before the room exists; on another
                    // map the points read from the file would not fit.
                    if (modo != "escape" || mapa != kMapaFuga)
                        lib::fatal(fmt::format("assertion `left == right` failed\n  left: ({}, {})\n right: (\"escape\", \"{}\")",
                                               lib::debug_str(modo), lib::debug_str(mapa), kMapaFuga));
                    p[0]->conn.send_json(std::move(m));
                    relata("A cria a sala de Escape");
                    passo = 1;
                }
                break;
            case 1:
                if (p[0]->room) {
                    lib::Json m = msg("join");
                    const lib::Json* id = lib::member(*p[0]->room, "id");
                    m["id"] = id ? lib::json_int(*id).value_or(0) : 0;
                    p[1]->conn.send_json(std::move(m));
                    passo = 2;
                }
                break;
            case 2:
                if (p[1]->room) {
                    lib::Json pronto = msg("set");
                    pronto["ready"] = true;
                    p[1]->conn.send_json(std::move(pronto));
                    passo = 3;
                }
                break;
            case 3:
                if (p[0]->room && any_member_ready(*p[0]->room)) {
                    p[0]->conn.send_json(msg("start"));
                    passo = 4;
                }
                break;
            case 4:
                // Entering the match is not enough: roles, forms and banners are checked next, so
                // both sessions must have seen the round start.
                if (ambos(online::ClientState::Playing) && p[0]->dino.round_started && p[1]->dino.round_started) {
                    confere_papeis();
                    fases[0] = fases[1] = true;
                    // Starts the 5 s during which golpe holds back.
                    passo_desde = lib::relogio()->agora();
                    passo = 5;
                }
                break;
            case 5:
                if (p[h]->dead) {
                    relata(fmt::format("humano abatido; placar {}", placar(*p[d])));
                    // The team is limited to 0 or 1 before it is used as an index, so another
                    // value cannot read outside the two scores.
                    const std::int64_t pontos_dino = p[d]->score[static_cast<std::size_t>(std::clamp(p[d]->team, 0, 1))];
                    // Exactly 1, not at least 1: a kill counted twice or an early blocking point
                    // would show up here.
                    if (pontos_dino != 1)
                        lib::fatal(fmt::format("assertion `left == right` failed: dino +1 pelo abate\n  left: {}\n right: 1",
                                               pontos_dino));
                    fases[2] = true;
                    passo = 6;
                } else {
                    golpe();
                }
                break;
            case 6:
                // Waits for a real respawn; it must be in human form and with 100 health, as the
                // bite does not change sides.
                if (!p[h]->dead && p[h]->spawned) {
                    if (!(!p[h]->dino.form && p[h]->hp == 100))
                        lib::fatal("assertion failed: p[h].dino.form.is_none() && p[h].hp == 100");
                    placar_guardado = p[h]->score[static_cast<std::size_t>(std::clamp(p[h]->team, 0, 1))];
                    fases[3] = true;
                    relata("humano renasceu; corre ate' o portal");
                    // Step 7 does not exist; movimento tests for 8 or more before it lets the
                    // human walk.
                    passo = 8;
                }
                break;
            case 8:
                // Measured against the score kept on respawn: from 0 it must reach 5. The walk
                // itself goes on in movimento, so this step only watches the score.
                if (p[h]->score[static_cast<std::size_t>(std::clamp(p[h]->team, 0, 1))] >= placar_guardado + 5) {
                    relata(fmt::format("fuga: placar {}, banner {}", placar(*p[h]), banner(*p[h])));
                    if (!p[h]->dino.banner || p[h]->dino.banner->text != "Escape!") lib::fatal("banner Escape!");
                    fases[4] = true;
                    passo_desde = lib::relogio()->agora();
                    // Back to the starting place, away from the exit, so that no new touch is
                    // reported while the dinosaur's side collects its blocking points.
                    andador = {0, 0, 1.2f};
                    passo = 9;
                }
                break;
            case 9:
                // 6 is the 1 point of the kill, checked in step 5, plus five more for the blocked
                // exits.
                if (p[d]->score[static_cast<std::size_t>(std::clamp(p[d]->team, 0, 1))] >= 6) {
                    relata(fmt::format("bloqueio: placar {}", placar(*p[d])));
                    fases[5] = true;
                    passo = 10;
                }
                break;
            default:
                // d still means round 1's dinosaur. Once neither session names its team as the
                // dinosaurs' team, the sides have changed for both clients.
                if (p[0]->round >= 2 && std::ranges::none_of(p, [&](const auto& c) { return c->dino.dino_team == p[d]->team; })) {
                    relata(fmt::format("rodada 2: dino time {}, trex {}", p[0]->dino.dino_team, opcional(p[0]->dino.trex)));
                    // A present outer optional with an empty inner one means a pending change to
                    // human form; an empty outer one would mean no change at all.
                    const std::optional<std::optional<std::uint8_t>> humano{std::optional<std::uint8_t>{}};
                    // The roles must be mirrored: the former human is now the T-Rex, and the
                    // former dinosaur has no form and a pending change to human.
                    if (!(p[h]->dino.form == dino::TREX && !p[d]->dino.form && p[d]->dino.swap == humano))
                        lib::fatal("assertion failed: p[h].dino.form == Some(tarvix::dino::TREX) && p[d].dino.form.is_none() &&\n"
                                   "    p[d].dino.swap == Some(None)");
                    fases[6] = true;
                    print_line(stdout, fmt::format("E2E DINO OK {}", lista_fases()));
                    return true;
                }
                break;
        }
        return false;
    }

    // Step 4's checks: both in escape mode, one dinosaur (the T-Rex), one human, the banners.
    void confere_papeis() {
        if (!std::ranges::all_of(p, [](const auto& o) { return o->mode == "escape"; }))
            lib::fatal("assertion failed: p.iter().all(|o| o.mode == \"escape\")");
        // The dinosaurs' team as the first session knows it; the second one must name the same
        // number.
        const std::int32_t dt = p[0]->dino.dino_team;
        const auto dinos = std::ranges::count_if(p, [dt](const auto& o) { return o->team == dt; });
        // With two clients, exactly one on that team leaves exactly one human, which the choice of
        // d and h below depends on.
        if (dinos != 1 || p[1]->dino.dino_team != dt)
            lib::fatal(fmt::format("um dino so': times [{}, {}] dino {}", p[0]->team, p[1]->team, dt));
        // If p[0] is on the dinosaurs' team, d is 0 and h is 1; otherwise it is the reverse.
        d = p[0]->team == dt ? 0 : 1;
        h = 1 - d;
        relata(fmt::format("dino = {} (time {}), humano = {}; trex {}", d, dt, h, opcional(p[d]->dino.trex)));
        // `swap` is a pending change: none, to a dinosaur kind, or to the human form.
        using Troca = std::optional<std::optional<std::uint8_t>>;
        // Outer and inner value both present: a change to this kind of dinosaur is pending.
        const Troca trex{std::optional<std::uint8_t>{dino::TREX}};
        if (!(p[d]->dino.form == dino::TREX && p[d]->hp == 100 && p[d]->dino.swap == trex))
            lib::fatal("o unico dino deve ser o T-Rex");
        const Troca humano{std::optional<std::uint8_t>{}};
        if (!(!p[h]->dino.form && p[h]->dino.swap == humano))
            lib::fatal("assertion failed: p[h].dino.form.is_none() && p[h].dino.swap == Some(None)");
        // Checked before the texts are read, as the comparison below goes straight to the banner's
        // content.
        if (!p[d]->dino.banner || !p[h]->dino.banner) lib::fatal("banner");
        // Each side gets its own task, so the two texts must differ and match the role. Only their
        // beginnings are compared.
        if (!(p[d]->dino.banner->text.starts_with("Stop the human") && p[h]->dino.banner->text.starts_with("Escape from")))
            lib::fatal("assertion failed: p[d].dino.banner.as_ref().unwrap().0.starts_with(\"Stop the human\") &&\n"
                       "    p[h].dino.banner.as_ref().unwrap().0.starts_with(\"Escape from\")");
    }

    // The dinosaur's bite on the human, at most every 500 ms and never in step 4's first 5 s.
    void golpe() {
        const lib::Instante agora = lib::relogio()->agora();
        // The delay counts from passo_desde, which is set at the moment step 4 hands over to step
        // 5. Until it is over, the calls from step 5 do nothing.
        if (agora - ultimo_golpe <= 500ms || agora - passo_desde < 5s) return;
        ultimo_golpe = agora;
        lib::Json m = msg("hit");
        m["target"] = p[h]->my_id;
        m["from"] = p[d]->my_id;
        // As much as the full health of a human, which step 6 checks as 100.
        m["dmg"] = 100.0;
        m["head"] = false;
        m["helm"] = 0;
        p[d]->conn.send_json(std::move(m));
    }
};

}  // namespace

int run_e2e_dino(const std::vector<std::string>& args) {
    e2e_setup(args, default_test_server());
    lib::env::set("KV_MODE", "escape");
    std::error_code ec;
    fs::create_directories(kPastaRun, ec);
    const std::string numero = std::to_string(numero_de_login());
    Dino r;
    // The points come from the tool's own data folder unless KV_MISSION_OBJS names another file.
    const std::string arquivo = lib::env::get("KV_MISSION_OBJS")
                                    .value_or((fs::path(config::pasta_ferramenta) / "static/game/mission_objs.json").string());
    const auto texto = lib::read_file(arquivo);
    if (!texto) lib::fatal("mission_objs.json");
    r.pontos = dino::parse_escape_points(*texto, kMapaFuga);
    // The map has to yield six points. This is checked before the clients are made, so a wrong
    // file ends the run before any login.
    if (r.pontos.size() != 6) lib::fatal(fmt::format("pontos de fuga do {}", kMapaFuga));
    r.p[0] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "ndna" + numero));
    r.p[1] = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, "ndnb" + numero));
    r.t0 = r.ultimo_movimento = r.ultimo_golpe = r.passo_desde = lib::relogio()->agora();
    for (;;) {
        for (std::size_t i = 0; i < 2; ++i)
            if (!r.rodada_do_cliente(i)) return 0;
        // Between the pumps and avanca: the human's new place and a possible touch go out first,
        // then the step is judged.
        r.movimento();
        if (r.avanca()) {
            for (auto& c : r.p) c->conn.close();
            lib::relogio()->dormir(300ms);
            return 0;
        }
        lib::relogio()->dormir(kPausaRodada);
        // The limit covers two rounds' worth of waiting: 400 s against rounds of 90 s, with the
        // lobby and the respawn on top.
        if (segundos_desde(r.t0) >= kPrazoDino) {
            print_line(stdout, fmt::format("E2E DINO PAROU no passo {} {} fases [{}, {}] placar {}", r.passo, r.lista_fases(),
                                           estado_texto(*r.p[0]), estado_texto(*r.p[1]), Dino::placar(*r.p[0])));
            return 0;
        }
    }
}

}  // namespace main
