// The general handler of the game server's JSON messages: the type, the queue for the menu
// screens, and the lobby, account and room messages. Every read is lenient: a missing or
// mistyped key gives its default and no message is ever answered with an error.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sessao/online.hpp"
#include "sessao/online_interno.hpp"

namespace online {
namespace {

// The menu screens drain their queue every frame; a server flooding lobby messages between
// two frames loses the oldest rather than growing the queue without end.
constexpr std::size_t kMaxUiQueue = 256;

using leitura::at;
using leitura::cut_chars;
using leitura::kNoticeChars;
using leitura::score_rule;
using leitura::integer_of;
using leitura::string_of;

// The types each mode's handler takes.
constexpr std::array<std::string_view, 7> kBombTypes{"arm", "disarm", "planted", "game", "round", "rend", "end"};
constexpr std::array<std::string_view, 7> kModesTypes{"gg", "dom", "game", "ktag", "domz", "kgone", "ktake"};
constexpr std::array<std::string_view, 7> kZombieTypes{"end", "round", "zlast", "spawn", "game", "zinf", "rend"};
constexpr std::array<std::string_view, 11> kRoyaleTypes{"end",   "game",   "kill",   "gone",   "rend",  "round",
                                                        "brred", "brjump", "brpick", "brloot", "brnote"};
constexpr std::array<std::string_view, 7> kEscapeTypes{"end", "game", "rend", "round", "spawn", "touch", "escscore"};

template <std::size_t N>
bool in_set(const std::array<std::string_view, N>& set, std::string_view type) {
    return std::find(set.begin(), set.end(), type) != set.end();
}

// "t" of an object when it is a string, else "".
std::string message_type(const lib::Json& m) {
    const lib::Json* t = lib::member(m, "t");
    return t && t->is_string() ? t->get<std::string>() : std::string();
}

lib::Json typed(std::string_view t) {
    lib::Json m = lib::Json::object();
    m["t"] = t;
    return m;
}

void save_account(const OnlineSession& s) {
    // A session without a folder (built in a test) keeps its account in memory only.
    if (!s.dir.empty()) s.account.save(s.dir);
}

void fail(OnlineSession& s, std::string text) {
    s.state = ClientState::Fail;
    s.fail_text = cut_chars(std::move(text), kNoticeChars);
}

SessionAction welcome(OnlineSession& s, const lib::Json& m) {
    s.fallback.reset();
    const std::optional<std::string> sid = string_of(at(m, "sid"));
    if (s.reconnecting) {
        s.reconnecting = false;
        s.link_up_at = s.elapsed();
        if (sid && *sid == s.sid) {
            s.push_message("Conexão restabelecida");
            return {};
        }
        s.sid = sid.value_or("");
        return action::Leave{};
    }
    s.sid = sid.value_or("");
    if (auto tok = string_of(at(m, "tok"))) s.account.tok = std::move(*tok);
    if (auto nick = string_of(at(m, "nick"))) s.account.nick = std::move(*nick);
    save_account(s);
    const lib::Json& room = at(m, "room");
    if (s.state == ClientState::Starting) {
        if (!room.is_null()) s.take_room(room);
        s.conn.send_json(typed("ingame"));
        s.state = ClientState::Loading;
    } else if (room.is_null()) {
        s.state = ClientState::Lobby;
        s.conn.send_json(typed("rooms"));
    } else {
        s.take_room(room);
        s.state = ClientState::Room;
    }
    return {};
}

// A battle server address from a message: used only when it passes the hand-off's address
// rule (a battle path on one of the service's hosts). The first refusal is logged.
std::optional<std::string> checked_address(OnlineSession& s, std::string u) {
    if (partida::check_server_url(u, true)) return u;
    if (!s.address_refused_logged) lib::log("net: endereco de servidor recusado (so o primeiro e registrado)");
    s.address_refused_logged = true;
    return std::nullopt;
}

SessionAction start(OnlineSession& s, const lib::Json& m) {
    const lib::Json& battle = at(m, "battle");
    // Without an address the match goes on at the lobby this client chose itself.
    std::optional<std::string> u = string_of(at(battle, "u"));
    if (u) u = checked_address(s, std::move(*u));
    else u = net::server_url();
    if (!u) return {};
    return action::Battle{BattleTarget{std::move(*u), string_of(at(battle, "k"))}};
}

SessionAction battle(OnlineSession& s, const lib::Json& m) {
    const lib::Json& b = at(m, "battle");
    auto u = string_of(at(b, "u"));
    auto k = string_of(at(b, "k"));
    constexpr std::uint32_t kMaxSwitches = 2;
    if (!u || !k || s.switches >= kMaxSwitches ||
        (s.state != ClientState::Starting && s.state != ClientState::Loading))
        return {};
    auto checked = checked_address(s, std::move(*u));
    if (!checked) return {};
    ++s.switches;
    lib::log(fmt::format("net: partida no servidor de batalha {} (ida {})", *checked, s.switches));
    return action::Battle{BattleTarget{std::move(*checked), std::move(*k)}};
}

void pings(OnlineSession& s, const lib::Json& m) {
    s.pings.clear();
    const lib::Json& l = at(m, "l");
    if (!l.is_object()) return;
    for (const auto& [k, v] : l.items())
        if (auto n = integer_of(v)) s.pings[k] = *n;
}

}  // namespace

std::string you_text(const lib::Json& m) { return lib::json_dump(at(m, "you")); }

std::optional<double> real_in(const lib::Json& v, double lo, double hi) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    // NaN fails both tests.
    if (!(d >= lo && d <= hi) || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<float> float_in(const lib::Json& v, float max) {
    const float m = std::min(std::abs(max), std::numeric_limits<float>::max());
    if (auto d = real_in(v, -m, m)) return static_cast<float>(*d);
    return std::nullopt;
}

std::optional<std::array<float, 3>> vec3_from_json(const lib::Json& v, float max) {
    if (!v.is_array() || v.size() != 3) return std::nullopt;
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!v[i].is_number()) continue;
        const auto f = float_in(v[i], max);
        if (!f) return std::nullopt;
        out[i] = *f;
    }
    return out;
}

std::optional<std::string> message_mode(const lib::Json& m) { return string_of(at(m, "mode")); }

SessionAction OnlineSession::route_message(lib::Json message) {
    // Beyond the session's bounds a message reaches no handler; each type refused is logged
    // the first time only.
    if (const lib::Json* t = lib::member(message, "t"); t && t->is_string()) {
        const std::string type = t->get<std::string>();
        if (auto why = out_of_bounds(*this, type, message)) {
            if (refused_logged.size() < kMaxQueued && refused_logged.insert(type.substr(0, 32)).second)
                lib::log(fmt::format("online: mensagem {} recusada: {}", lib::debug_str(type.substr(0, 32)), *why));
            return {};
        }
    }
    // The three modes with a router's share take a copy of their types; after the general
    // handler, each whose mode the session now plays (a "game" may just have set it) gets
    // its record moved out for the call, a fresh one standing in meanwhile.
    const std::string type = message_type(message);
    std::optional<lib::Json> zombie, royale, escape;
    if (in_set(kZombieTypes, type)) zombie = message;
    if (in_set(kRoyaleTypes, type)) royale = message;
    if (in_set(kEscapeTypes, type)) escape = message;
    SessionAction out = handle_message(*this, std::move(message));
    if (zombie && mode == "zombie" && hooks.infection) {
        InfectionState record = std::exchange(zumbi, InfectionState{});
        hooks.infection(record, *this, *zombie);
        zumbi = std::move(record);
    }
    if (royale && mode == "royale" && hooks.royale) {
        RoyaleState record = std::exchange(this->royale, RoyaleState{});
        hooks.royale(record, *this, *royale);
        this->royale = std::move(record);
    }
    if (escape && mode == "escape" && hooks.escape) {
        DinoState record = std::exchange(dino, DinoState{});
        hooks.escape(record, *this, *escape);
        dino = std::move(record);
    }
    return out;
}

SessionAction handle_message(OnlineSession& s, lib::Json m) {
    if (!m.is_object()) return {};
    const lib::Json* t = lib::member(m, "t");
    if (!t || !t->is_string()) return {};
    const std::string type = t->get<std::string>();

    if (type == "acct" || type == "rooms" || type == "welcome") {
        if (s.ui_queue.size() >= kMaxUiQueue) s.ui_queue.erase(s.ui_queue.begin());
        s.ui_queue.push_back(m);
    }
    // The bomb handler and the domination / kill-confirmed / gun-game handler see their types
    // here, whatever the mode, before the message's own handler.
    if (in_set(kBombTypes, type) && s.hooks.bomb) {
        s.hooks.bomb(s.bomb, m, s.elapsed(), s.team, s.my_id);
        // Only a bomb match plays the bomb's sounds: in any other mode they go at once.
        if (s.mode != "bomb") s.bomb.sounds.clear();
    }
    if (in_set(kModesTypes, type) && s.hooks.modes) {
        const std::string own = type == "game" ? value_text(at(m, "you")) : s.my_id;
        const auto name_of = [&s](const std::string& id) { return s.player_name(id); };
        for (std::string& line : s.hooks.modes(s.modos, m, s.elapsed(), own, s.team, name_of))
            s.push_message(std::move(line));
        if (type == "gg")
            if (const std::string id = value_text(at(m, "id")); s.own_bots.contains(id))
                s.bot_weapons[id] = value_text(at(m, "w"));
        if (type == "dom" || type == "ktake") score_rule(s, m);
    }

    if (type == "welcome") return welcome(s, m);
    if (type == "dup") {
        fail(s, string_of(at(m, "text")).value_or("Conta conectada em outro lugar."));
    } else if (type == "authfail") {
        s.account.tok.clear();
        save_account(s);
        fail(s, string_of(at(m, "text")).value_or("Acesso recusado."));
    } else if (type == "error") {
        s.error = cut_chars(string_of(at(m, "text")).value_or(""), kNoticeChars);
    } else if (type == "rooms") {
        const lib::Json& list = at(m, "list");
        s.rooms = list.is_array() ? std::vector<lib::Json>(list.begin(), list.end()) : std::vector<lib::Json>{};
    } else if (type == "room") {
        s.take_room(at(m, "room"));
        if (s.state == ClientState::Lobby) s.state = ClientState::Room;
    } else if (type == "left" || type == "kicked") {
        s.drop_room();
        s.ready = false;
        s.state = ClientState::Lobby;
        s.fail_text.clear();
        s.conn.send_json(typed("rooms"));
    } else if (type == "pings") {
        pings(s, m);
    } else if (type == "start") {
        return start(s, m);
    } else if (type == "battle") {
        return battle(s, m);
    }
    SessionAction out;
    (void)handle_match_message(s, type, m, out);
    return out;
}

}  // namespace online
