// The match hand-off generator ("--gera-partida") and the hybrid run ("--e2e-hibrido") that
// plays such a hand-off without the launcher.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <variant>

#include <fmt/format.h>

#include "app/app.hpp"
#include "inicio/main.hpp"
#include "inicio/main_e2e_interno.hpp"
#include "modos/modes.hpp"
#include "mundo/weapon.hpp"
#include "nucleo/config.hpp"

namespace main {

using namespace interno;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSoTeste = "so' servidor de teste";
// Counted from the generator's start, so it also caps B's stay: a hand-off at 40 s leaves B at
// most about 110 s, less than kPrazoB allows.
constexpr auto kPrazoGerador = 150s;          // the whole generator run
constexpr std::int64_t kPrazoB = 130;         // whole seconds B stays after the hand-off
constexpr auto kEstadoB = 66ms;               // B's state, at most this often
constexpr std::int64_t kPrazoHibrido = 100;   // whole seconds of the hybrid run
// At 0.4 s apart, starting after 3.5 s, shot 150 comes at about 63 s at the earliest, inside the
// 100 s of the run.
constexpr std::uint32_t kMaxTiros = 150;
// Measured from the start of the whole run, not from the start of the match.
constexpr double kPrimeiroTiro = 3.5;         // seconds before the first shot
constexpr double kEntreTiros = 0.4;
// The main loop keeps pumping the session during this wait instead of sleeping through it.
constexpr auto kEsperaSaida = 501ms;          // after "leavegame", before the link closes

// The first entry of the comma-separated domain list, trimmed. With no comma, find gives npos and
// substr takes the whole text.
std::string dominio_principal() {
    const std::string_view todos = config::dominios;
    return std::string(lib::trim(todos.substr(0, todos.find(','))));
}

// Refused before anything is connected: only this machine's test server.
void exigir_teste(std::string_view endereco) {
    if (!batalha_local(endereco)) lib::fatal(kSoTeste);
}

// The string member under that key, or null when it is missing or of another type. The pointer
// goes into the object itself, so it holds only while that object lives and is not changed.
const std::string* texto_membro(const lib::Json& o, std::string_view chave) {
    const lib::Json* v = lib::member(o, chave);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Encodes each piece and joins them with an already encoded comma: "p" and "k" give "p%2Ck". An
// empty list gives an empty text.
std::string juntar_codificado(const std::vector<std::string>& pedacos) {
    std::string out;
    for (std::size_t i = 0; i < pedacos.size(); ++i) out += (i ? "%2C" : "") + percent_encode(pedacos[i]);
    return out;
}

// Fractional seconds, which the 0.4 s spacing of the shots needs.
double segundos(lib::Instante t0) { return std::chrono::duration<double>(lib::relogio()->agora() - t0).count(); }

void linha(std::string_view texto) { print_line(stdout, texto); }

// ---- Debug forms of the hybrid run's lines ----

std::string lista_debug(const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + lib::debug_str(v[i]);
    return out + "]";
}

// An empty text stands for a rule that is not set and prints as None.
std::string texto_opcional(const std::string& s) { return s.empty() ? "None" : fmt::format("Some({})", lib::debug_str(s)); }

std::string regras_debug(const tagrules::Regras& r) {
    std::string lock = "[";
    for (std::size_t i = 0; i < r.lock.size(); ++i) lock += fmt::format("{}'{}'", i ? ", " : "", r.lock[i]);
    lock += "]";
    return fmt::format("Regras {{ lock: {}, sp: {}, ban: {}, tag: {}, mode: {}, fun: {}, obs: [{}, {}, {}, {}] }}", lock,
                       texto_opcional(r.sp), lista_debug(r.ban), texto_opcional(r.tag), texto_opcional(r.mode),
                       texto_opcional(r.fun), r.obs.tp, r.obs.fc, r.obs.en, r.obs.hp);
}

std::string feed_debug(const online::OnlineSession& s) {
    std::vector<std::string> linhas;
    // Just the text of each message is kept; its time is dropped.
    for (const auto& [texto, quando] : s.messages) linhas.push_back(texto);
    return lista_debug(linhas);
}

// One entry of the room's inventory: slot number, its lock letter (none for the special
// slot) and the weapon code.
struct Entrada {
    std::uint8_t slot;
    // '\0' marks the special slot, which makes the letter test in inventario() false and keeps
    // that entry out of the lock check.
    char letra;
    std::string item;
};

std::string inventario_debug(const std::vector<Entrada>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i)
        out += fmt::format("{}({}, {})", i ? ", " : "", v[i].slot, lib::debug_str(v[i].item));
    return out + "]";
}

// ---- The generator's state ----

struct Gerador {
    // A creates the room and is handed off to the file; B stays connected here and plays as the
    // opponent.
    std::unique_ptr<online::OnlineSession> a, b;
    std::string saida, mapa;
    // 0 waits for both lobbies, 1 for A's room, 2 for B to be in it, 3 for a ready member. 4 means
    // nothing is left to ask for, and the run just waits for the battle server.
    int passo = 0;
    // Empty until A's seat is written. Once set, it stops A's pump and starts the count of B's
    // stay.
    std::optional<lib::Instante> entregou;
    lib::Instante inicio, estado_b;

    // A room: the create message with the environment's members laid over it.
    void criar_sala() {
        if (auto equip = lib::env::get("KV_EQUIP")) {
            lib::Json m = msg("equip");
            m["item"] = *equip;
            a->conn.send_json(std::move(m));
        }
        // B waits as the other player's opponent: no scripted players unless KV_SALA asks.
        lib::Json m = sala_sem_roteiros(*a, mapa);
        // A reference into m, so the members must all be laid in before m is moved into the send
        // below.
        lib::Json& sala = m["room"];
        // A value that does not parse as a number is ignored and the room keeps the count it had.
        if (auto kills = lib::env::get("KV_KILLS"))
            if (auto n = lib::parse_i64(*kills)) sala["kills"] = *n;
        // Applied last, so it wins over the members set before: KV_KILLS=10 with
        // KV_SALA={"kills":5} creates a room with 5. Text that is no JSON object is ignored.
        if (auto extra = lib::env::get("KV_SALA"))
            if (auto j = lib::parse_json(*extra); j && j->is_object())
                for (const auto& [chave, valor] : j->items()) sala[chave] = valor;
        a->conn.send_json(std::move(m));
    }

    // Makes at most one move per call and returns. The next step needs an answer from the server,
    // which arrives through the pumps that rodar() runs before this.
    void passo_de_sala() {
        switch (passo) {
            case 0:
                // Both must be in the lobby first, since the queue branch below sends for A and B
                // at once.
                if (a->state != online::ClientState::Lobby || b->state != online::ClientState::Lobby) return;
                // The battle royale has a queue and no room, so it skips the create, join and
                // ready steps and goes straight to the last one.
                if (lib::env::get("KV_BR")) {
                    a->conn.send_json(lib::Json{{"t", "brq"}, {"op", "join"}, {"ev", 1}, {"roteiro", 0}});
                    b->conn.send_json(lib::Json{{"t", "brq"}, {"op", "join"}, {"roteiro", 0}});
                    passo = 4;
                    return;
                }
                criar_sala();
                passo = 1;
                return;
            case 1:
                if (!a->room) return;
                {
                    const lib::Json* id = lib::member(*a->room, "id");
                    lib::Json m = msg("join");
                    // An id that is missing or no integer is sent as 0.
                    m["id"] = id && id->is_number_integer() ? lib::json_i64(*a->room, "id") : 0;
                    b->conn.send_json(std::move(m));
                }
                passo = 2;
                return;
            case 2:
                if (!b->room || !a->room) return;
                // B takes the team opposite A's, worked out from A's copy of the room, and marks
                // himself ready; the next step looks for that mark in the same copy.
                time_e_pronto(*b, time_oposto(*a->room));
                passo = 3;
                return;
            case 3:
                // A starts the match once his own view of the room shows a ready member, so the
                // start does not go out before the server has passed on B's mark.
                if (a->room && any_member_ready(*a->room)) {
                    a->conn.send_json(msg("start"));
                    passo = 4;
                }
                return;
            default:
                return;
        }
    }

    // A is sent to the battle server: its seat goes into the hand-off file instead.
    void entregar(const online::BattleTarget& alvo) {
        // Stays empty when the battle server gave no ticket, and the record then holds null under
        // "bat".
        std::optional<std::string> bat;
        if (alvo.ticket) bat = battle_target_text(a->room, alvo.address, *alvo.ticket);
        // The map and the create mode are fallbacks here: the room's own values win when it has
        // them.
        const std::string url = handoff_page_address(a->room, mapa, a->create_mode, a->account.nick, lib::env::get("KV_ITENS"));
        const lib::Json registro = handoff_record(url, a->sid, a->account.tok, bat, a->account.dev);
        // It carries the account's token: readable by its owner only.
        if (auto ok = lib::write_file_atomic(saida, lib::json_dump(registro), 0600); !ok)
            lib::fatal(fmt::format("{}: {}", saida, ok.error()));
        linha(fmt::format("A saiu do lobby: {} escrito (sid {}, bilhete {})", saida, a->sid, alvo.ticket.has_value()));
        // Closed after the file is in place, because a failed write ends the run above. Setting
        // entregou then keeps rodar() from pumping this closed session again.
        a->conn.close();
        entregou = lib::relogio()->agora();
    }

    // B's pump: the battle server and the match as a player's client takes them.
    void rodada_b() {
        online::SessionAction acao = b->pump();
        if (auto* batalha = std::get_if<online::action::Battle>(&acao)) {
            // An address off this machine is not followed. B is put in Fail with a reason, which
            // rodar() prints in the same round before ending.
            if (batalha_local(batalha->target.address)) {
                b->switch_server(batalha->target.address, batalha->target.ticket);
            } else {
                b->fail_text = fmt::format("servidor de batalha fora desta maquina: {}", batalha->target.address);
                b->state = online::ClientState::Fail;
            }
        } else if (std::holds_alternative<online::action::Start>(acao)) {
            // The pump reports the start but leaves the rest to its caller: state, the "loaded"
            // answer and the held weapon are all set here. rodar() sends B's states only in
            // Playing.
            b->state = online::ClientState::Playing;
            b->conn.send_json(msg("loaded"));
            b->weapon = online::value_text(b->loadout.value_or(lib::Json()));
            linha("B na partida");
        }
    }

    void fechar_b() {
        b->conn.close();
        lib::relogio()->dormir(300ms);
    }

    // One round pumps A until the hand-off, then B, then tries the next lobby step with what both
    // just received. The exit code is 0 on failure and on timeout too, so the printed lines are
    // what tell the outcome.
    int rodar() {
        while (lib::relogio()->agora() - inicio < kPrazoGerador) {
            if (!entregou) {
                online::SessionAction acao = a->pump();
                if (auto* batalha = std::get_if<online::action::Battle>(&acao)) entregar(batalha->target);
            }
            rodada_b();
            if (b->state == online::ClientState::Fail) {
                linha(fmt::format("B falhou: {}", b->fail_text));
                return 0;
            }
            passo_de_sala();
            // B stands still and keeps reporting the same place, which gives the other player a
            // target with position samples.
            if (b->state == online::ClientState::Playing && lib::relogio()->agora() - estado_b > kEstadoB) {
                estado_b = lib::relogio()->agora();
                b->send_state({0, 0, -5}, 0, 0, false, true, 0, 0, false, {});
            }
            if (entregou && segundos_desde(*entregou) > kPrazoB) break;
            lib::relogio()->dormir(kPausaRodada);
        }
        fechar_b();
        return 0;
    }
};

// ---- The hybrid run's state ----

struct Hibrido {
    lib::Instante t0;
    std::unique_ptr<online::OnlineSession> s;
    tagrules::Regras regras;
    std::optional<lib::Json> armas, regra;
    std::uint32_t tiros = 0;
    // Zero until the first shot, so kPrimeiroTiro alone decides when that one may go.
    double proximo_tiro = 0;
    std::string arma;
    // 0 means no definition was found for the weapon; atirar() then tries the built-in rifles.
    std::int64_t item = 0;
    std::optional<lib::Instante> saiu;

    void relata(std::string t) const { e2e_report(t0, std::move(t)); }

    // The room's inventory: the held weapon and the side slots under the room's rules, the
    // locked slots dropped (gun game hands weapons out itself).
    std::vector<Entrada> inventario() const {
        // An empty first side slot makes the whole set fall back to what parse_side_slots gives
        // for a null value.
        const std::array<std::string, 4> lados = s->side_slots[0].empty() ? online::parse_side_slots(lib::Json()) : s->side_slots;
        const std::vector<std::string> outros(lados.begin(), lados.end());
        const lib::Json* catalogo = armas ? &*armas : nullptr;
        const tagrules::LoadoutChoice escolha =
            tagrules::apply_room_loadout(regras, regra ? &*regra : nullptr, catalogo, s->weapon, outros);
        // Indexed by slot number minus one: others[0] becomes slot 2 with 's', others[3] slot 5
        // with no letter. The loop's bound on this table drops further entries.
        static constexpr std::array<char, 5> kLetras = {'p', 's', 'k', 't', '\0'};
        std::vector<Entrada> out;
        out.push_back({1, 'p', escolha.primary});
        for (std::size_t i = 0; i < escolha.others.size() && i + 1 < kLetras.size(); ++i)
            out.push_back({static_cast<std::uint8_t>(i + 2), kLetras[i + 1], escolha.others[i]});
        // Entries are erased by slot number and the rest keep theirs, so with slot 1 locked the
        // list may begin at slot 2.
        if (regras.mode != "gungame")
            std::erase_if(out, [&](const Entrada& e) { return e.letra && tagrules::slot_locked(regras, e.slot); });
        return out;
    }

    // Runs on the match start. The held weapon must be set before inventario() is called, because
    // the room's rules are applied to s->weapon.
    void ao_comecar(const std::string& mapa) {
        relata(fmt::format("game: mapa {} eu {} time {} arma {} remotos {}", mapa, s->my_id, s->team,
                           lib::json_dump(s->loadout.value_or(lib::Json())), s->players.size()));
        s->state = online::ClientState::Playing;
        s->conn.send_json(msg("loaded"));
        s->weapon = online::value_text(s->loadout.value_or(lib::Json()));
        relata("loaded enviado");
        const std::vector<Entrada> inv = inventario();
        // With this variable set, the shots use the weapon the server handed out, whatever the
        // room's locks left in the inventory.
        if (lib::env::get("KV_SALA_FURA")) {
            arma = s->weapon;
        } else {
            // The first of slots 1 to 3 that is left: the primary, or slot 2 when slot 1 is
            // locked. With none left the name is empty.
            const auto e = std::find_if(inv.begin(), inv.end(), [](const Entrada& x) { return x.slot < 4; });
            arma = e == inv.end() ? std::string() : e->item;
        }
        const auto def = tagrules::resolve_weapon_def(armas ? &*armas : nullptr, arma);
        item = def ? def->item : 0;
        relata(fmt::format("inventario pela sala: {} -> tiro com {} (item {})", inventario_debug(inv), arma, item));
    }

    // A shot is two messages: "fx" describes the shot itself and names the session's weapon, "hit"
    // reports the damage with a numeric weapon code.
    void atirar(const std::string& alvo) {
        s->conn.send_json(lib::Json{{"t", "fx"},
                                    {"k", "shot"},
                                    {"id", s->my_id},
                                    {"ts", 0},
                                    {"o", {0.0, 1.6, 0.0}},
                                    {"d", {0.0, 0.0, -1.0}},
                                    {"w", s->weapon}});
        std::int64_t w = item;
        // The code resolved at the start comes first, then the built-in rifle of that name, then
        // 0.
        if (w < 1) {
            const auto rifle = weapon::builtin_rifle(s->weapon);
            w = rifle ? static_cast<std::int64_t>(rifle->item) : 0;
        }
        s->conn.send_json(lib::Json{{"t", "hit"},
                                    {"target", alvo},
                                    {"from", s->my_id},
                                    {"dmg", 32},
                                    {"head", false},
                                    {"helm", 0},
                                    {"w", w}});
    }

    void jogar() {
        // Sent on each call, even with nobody to shoot at or after the last shot.
        s->send_state({0, 0, 0}, 0, 0, false, true, 0.0f, 0.3f, false, {});
        // A target needs at least one position sample, proof that his states are arriving, and
        // must not be dead.
        const auto alvo = std::find_if(s->players.begin(), s->players.end(),
                                       [](const auto& p) { return !p.second.samples.empty() && !p.second.dead; });
        if (alvo == s->players.end()) return;
        const double agora = segundos(t0);
        // The later of the two times counts. The first shot waits for 3.5 s; one fired at 3.6 s
        // puts the next after 4.0 s.
        if (agora > std::max(proximo_tiro, kPrimeiroTiro) && tiros < kMaxTiros) {
            if (tiros == 0) relata(fmt::format("ve o outro pelo 'st' ({}); atira", alvo->first));
            atirar(alvo->first);
            ++tiros;
            // Counted from the actual shot, so a slow round delays the next one and does not cause
            // a burst to catch up.
            proximo_tiro = agora + kEntreTiros;
        }
    }

    // The closing line for a run that did not finish: the time ran out, or the session went back
    // to the lobby.
    void parar() const {
        linha(fmt::format("E2E HIBRIDO PAROU ({}, tiros {}, placar [{}, {}], feed {})", estado_texto(*s), tiros, s->score[0],
                          s->score[1], feed_debug(*s)));
    }

    // Pumps, reacts to what the pump returned, then plays until a result arrives. Success needs
    // the result, "leavegame" sent and the wait over; a deadline that falls within that wait still
    // prints the stopped line.
    int rodar() {
        while (segundos_desde(t0) < kPrazoHibrido) {
            online::SessionAction acao = s->pump();
            if (auto* batalha = std::get_if<online::action::Battle>(&acao)) {
                relata(fmt::format("vai para {} (bilhete {})", batalha->target.address, batalha->target.ticket.has_value()));
                // Checked before the switch, so the ticket never goes to an address off this
                // machine.
                if (!batalha_local(batalha->target.address)) lib::fatal(kSoTeste);
                s->switch_server(batalha->target.address, batalha->target.ticket);
            } else if (auto* inicio = std::get_if<online::action::Start>(&acao)) {
                ao_comecar(inicio->map);
            } else if (std::holds_alternative<online::action::Leave>(acao)) {
                relata("volta ao lobby");
                parar();
                return 0;
            }
            if (s->state == online::ClientState::Fail) {
                relata(fmt::format("FALHOU: {}", s->fail_text));
                return 0;
            }
            if (s->state == online::ClientState::Playing && !s->result) jogar();
            // saiu makes this happen once: the result stays set in later rounds, and without the
            // test "leavegame" would go out again in each.
            if (s->result && !saiu) {
                const partida::MatchResult& r = *s->result;
                // A draw prints None. Otherwise team & 1 picks the own score and 1 minus it the
                // other: 10 to 7 seen from team 1 compares 7 > 10 and prints Some(false).
                const std::string venceu =
                    r.score[0] == r.score[1] ? "None" : fmt::format("Some({})", r.score[r.team & 1] > r.score[1 - (r.team & 1)]);
                std::string linhas = "[";
                for (std::size_t i = 0; i < r.rows.size(); ++i)
                    linhas += fmt::format("{}({}, {}, {})", i ? ", " : "", lib::debug_str(r.rows[i].name), r.rows[i].kills,
                                          r.rows[i].deaths);
                linhas += "]";
                relata(fmt::format("end: placar [{}, {}] venceu {} linhas {}", r.score[0], r.score[1], venceu, linhas));
                s->conn.send_json(msg("leavegame"));
                saiu = lib::relogio()->agora();
            }
            if (saiu && lib::relogio()->agora() - *saiu >= kEsperaSaida) {
                s->conn.close();
                lib::relogio()->dormir(300ms);
                relata(fmt::format("SAIR: conexao fechada; feed {}", feed_debug(*s)));
                linha("E2E HIBRIDO OK");
                return 0;
            }
            lib::relogio()->dormir(kPausaRodada);
        }
        parar();
        return 0;
    }
};

}  // namespace

std::string default_map() { return config::mapa_padrao; }

// Works byte by byte and keeps only ASCII letters, digits and "-._~". A space becomes %20, and a
// UTF-8 "ã" becomes %C3%A3.
std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte above 127 would be negative, and its shift would index
        // before the start of kHex.
        const auto b = static_cast<unsigned char>(c);
        const bool livre = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '.' || b == '_' || b == '~';
        if (livre) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

// Builds the page address that the hybrid run later reads its rules back from. Values are
// percent-encoded one by one, so an "&" or "=" in a nick or title cannot split the query.
std::string handoff_page_address(const std::optional<lib::Json>& room, std::string_view map, std::string_view mode,
                                 std::string_view nick, const std::optional<std::string>& items) {
    std::string mapa(map), modo(mode);
    if (room) {
        if (const std::string* m = texto_membro(*room, "map")) mapa = *m;
        if (const std::string* m = texto_membro(*room, "mode")) modo = *m;
    }
    std::string url = fmt::format("https://{}/jogo?map={}&mode={}&net=1&nick={}&back=%2Fsala", dominio_principal(),
                                  percent_encode(mapa), percent_encode(modo), percent_encode(nick));
    if (items) url += "&items=" + percent_encode(*items);
    // Without a room, as the queue can leave it, there are no rules to add.
    if (!room) return url;
    const lib::Json& r = *room;
    if (const lib::Json* lock = lib::member(r, "lock"); lock && lock->is_object()) {
        std::vector<std::string> letras;
        // A slot is listed when its member is exactly false: {"p":true,"s":false,"k":false} gives
        // "s%2Ck". A missing or non-boolean member is not listed.
        for (const char* l : {"p", "s", "k", "t"})
            if (const lib::Json* v = lib::member(*lock, l); v && v->is_boolean() && !v->get<bool>()) letras.emplace_back(l);
        if (!letras.empty()) url += "&lock=" + juntar_codificado(letras);
    }
    // Missing, empty or non-text members are left out of the address altogether.
    for (const char* chave : {"sp", "tag", "fun"})
        if (const std::string* v = texto_membro(r, chave); v && !v->empty())
            url += fmt::format("&{}={}", chave, percent_encode(*v));
    if (const lib::Json* ban = lib::member(r, "ban"); ban && ban->is_array() && !ban->empty()) {
        std::vector<std::string> textos;
        for (const lib::Json& b : *ban)
            if (b.is_string()) textos.push_back(b.get<std::string>());
        url += "&ban=" + juntar_codificado(textos);
    }
    const lib::Json* obs = lib::member(r, "obs");
    std::string flags;
    // Four digits in this fixed order, written even when the room has no "obs": just "fc" true
    // gives 0100. The position is the only thing that tells the flags apart.
    for (const char* chave : {"tp", "fc", "en", "hp"}) {
        const lib::Json* v = obs ? lib::member(*obs, chave) : nullptr;
        flags.push_back(v && v->is_boolean() && v->get<bool>() ? '1' : '0');
    }
    url += "&obs=" + flags;
    if (const std::string* t = texto_membro(r, "title"); t && !t->empty()) url += "&title=" + percent_encode(*t);
    return url;
}

// The result is JSON as text, which handoff_record stores as a plain string inside its own JSON.
// The room id keeps its type, and is null without a room or an id.
std::string battle_target_text(const std::optional<lib::Json>& room, std::string_view address, std::string_view ticket) {
    lib::Json sala(nullptr);
    if (room)
        if (const lib::Json* id = lib::member(*room, "id")) sala = *id;
    lib::Json alvo = lib::Json::object();
    alvo["room"] = std::move(sala);
    alvo["u"] = address;
    alvo["k"] = ticket;
    return lib::json_dump(alvo);
}

lib::Json handoff_record(std::string url, std::string sid, std::string tok, std::optional<std::string> bat,
                         std::string dev) {
    // Members in the launcher's order (the object keeps insertion order).
    lib::Json r = lib::Json::object();
    r["url"] = std::move(url);
    r["sid"] = std::move(sid);
    r["tok"] = std::move(tok);
    // A missing target is written as an explicit null, so the member is present either way.
    r["bat"] = bat ? lib::Json(std::move(*bat)) : lib::Json(nullptr);
    r["dev"] = std::move(dev);
    r["edge"] = "";
    r["cross"] = "0";
    return r;
}

tagrules::Regras regras_from_page(const partida::LaunchParams& params) { return app::page_rules(params.params); }

std::vector<std::string> page_list_param(const partida::LaunchParams& params, std::string_view name) {
    return tagrules::list_property(params.params, name);
}

// A file that cannot be read and one that does not parse both give nothing, and the hybrid run
// carries on without it.
std::optional<lib::Json> map_tool_json(std::string_view file) {
    const auto texto = lib::read_file(fs::path(config::pasta_ferramenta) / "static/game" / file);
    if (!texto) return std::nullopt;
    auto j = lib::parse_json(*texto);
    if (!j) return std::nullopt;
    return std::move(*j);
}

// The label as it stands in the rule, whatever its type; null when the rule is no object or has no
// label.
lib::Json rule_label(const lib::Json& rule) {
    const lib::Json* l = rule.is_object() ? lib::member(rule, "label") : nullptr;
    return l ? *l : lib::Json(nullptr);
}

int run_gera_partida(const std::vector<std::string>& args) {
    const std::string servidor = args.size() > 2 ? args[2] : default_test_server();
    // Refused before the variable is set and before either client is made.
    if (!local_test_address(servidor)) lib::fatal(kSoTeste);
    lib::env::set("KV_SERVER", servidor);
    Gerador g;
    g.saida = args.size() > 3 ? args[3] : std::string(hibrido_test_file);
    g.mapa = args.size() > 4 ? args[4] : default_map();
    std::error_code ec;
    // The error code overload does not throw, and its result is not looked at here.
    fs::create_directories(kPastaRun, ec);
    // Both accounts share one number, as in npa12 and npb12, which ties the pair of a run
    // together.
    const std::uint64_t n = numero_de_login();
    g.a = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, fmt::format("npa{}", n)));
    g.b = std::make_unique<online::OnlineSession>(e2e_client(kPastaRun, fmt::format("npb{}", n)));
    g.inicio = g.estado_b = lib::relogio()->agora();
    return g.rodar();
}

int run_e2e_hibrido(const std::vector<std::string>& args) {
    const std::string caminho = args.size() > 2 ? args[2] : std::string(hibrido_test_file);
    const auto texto = lib::read_file(caminho);
    if (!texto) lib::fatal(fmt::format("partida.json: {} ilegivel", caminho));
    auto params = partida::LaunchParams::parse(*texto);
    if (!params) lib::fatal("contrato");
    const partida::ServerTarget alvo = params->server_target();
    // The address comes from a file, so it is checked here, before start_from_launch makes the
    // session.
    exigir_teste(alvo.address);

    Hibrido h;
    // The 100 s limit and the 3.5 s before the first shot both count from here, so connecting uses
    // up part of them.
    h.t0 = lib::relogio()->agora();
    h.relata(fmt::format("contrato: destino {} bilhete {}", alvo.address, alvo.ticket.has_value()));
    const std::string nick = params->page_param("nick").value_or("Jogador");
    std::error_code ec;
    fs::create_directories(kPastaRun, ec);
    h.s = std::make_unique<online::OnlineSession>(online::start_from_launch(kPastaRun, *params, nick));
    // Installed before rodar() pumps the session for the first time.
    modes::install_hooks(*h.s);

    h.regras = regras_from_page(*params);
    h.armas = map_tool_json("weapons.json");
    lib::Json titulo(nullptr);
    // Tells apart two cases in the line below: no rules file prints None, while a file with no
    // matching rule prints Some(null).
    bool com_regras = false;
    if (auto doc = map_tool_json("tagrules.json")) {
        com_regras = true;
        h.regra = tagrules::resolve_rule(*doc, h.regras.tag);
        if (h.regra) titulo = rule_label(*h.regra);
    }
    h.relata(fmt::format("regras da URL: {} (titulo {})", regras_debug(h.regras),
                         com_regras ? fmt::format("Some({})", lib::json_dump(titulo)) : std::string("None")));
    return h.rodar();
}

}  // namespace main
