// The match messages of the game server: the roster, spawns, rounds and timers, the end of
// the match with its result, and what happens during play (health, kills, breakables, other
// players' effects, chat). They change the session and fill its queues; the frame consumes
// those. Every read is lenient and nothing here logs.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sessao/online.hpp"
#include "sessao/online_interno.hpp"

namespace online {
using leitura::score_rule;

namespace {

using leitura::at;
using leitura::flag;
using leitura::integer;
using leitura::integer_of;
using leitura::number;
using leitura::string_of;
using leitura::cut_chars;
using leitura::kChatChars;
using leitura::kNameChars;

constexpr float kProtection = 3;       // spawn protection, s
constexpr float kFireLock = 0.5f;      // no firing right after a spawn
constexpr float kDefaultRound = 180;   // a round's length when the match names none
constexpr double kMaxServerClock = 2e9;
constexpr double kMaxEndsAhead = 86'400;
constexpr std::size_t kMinClip = 4, kMaxClip = 79;
const std::string kDefaultWeapon = "m4a1";

// A session time computed from the server's numbers: beyond a float's range it saturates,
// and a sum that has no value (an endless match less an endless elapsed time) is no end.
float end_time(double t) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(t)) return std::numeric_limits<float>::infinity();
    if (t > kMax) return std::numeric_limits<float>::infinity();
    if (t < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(t);
}

// Any finite JSON number: the server's clock and stamps, read as 64-bit values.
std::optional<double> real(const lib::Json& v) {
    return real_in(v, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
}

// The own tuning values: each member a number a float holds (others left out, reading 0).
std::map<std::string, float, std::less<>> tuning_of(const lib::Json& tfx) {
    std::map<std::string, float, std::less<>> out;
    if (!tfx.is_object()) return out;
    for (const auto& [name, v] : tfx.items())
        if (auto f = float_in(v)) out[name] = *f;
    return out;
}

// The round after `r`; a server's largest round number stays the largest.
std::int64_t next_round(std::int64_t r) { return r < std::numeric_limits<std::int64_t>::max() ? r + 1 : r; }

// Kills and deaths are kept for the roster's players and, up to a bound, the others a
// "kill" names.
void count_stat(OnlineSession& s, const std::string& id, bool kill) {
    auto it = s.stats.find(id);
    if (it == s.stats.end()) {
        if (s.stats.size() >= kMaxStats) return;
        it = s.stats.emplace(id, std::pair<std::int32_t, std::int32_t>{}).first;
    }
    std::int32_t& n = kill ? it->second.first : it->second.second;
    if (n < std::numeric_limits<std::int32_t>::max()) ++n;
}

// The items that add a second of spawn protection.
float spawn_bonus(const OnlineSession& s) {
    return std::any_of(s.items.begin(), s.items.end(), [](std::int64_t c) { return c == 29 || c == 167; }) ? 1.0f
                                                                                                            : 0.0f;
}

void to_front(std::vector<std::string>& list, const std::string& w) {
    std::erase(list, w);
    list.insert(list.begin(), w);
}
void append_unique(std::vector<std::string>& list, std::string w) {
    if (w.empty() || w == "null") return;
    if (std::find(list.begin(), list.end(), w) == list.end()) list.push_back(std::move(w));
}

// A remote player's roster part from a "game" or "joined" entry.
RemotePlayer roster_entry(const std::string& id, const lib::Json& e) {
    RemotePlayer p;
    p.id = id;
    if (auto n = string_of(at(e, "name"))) p.name = cut_chars(std::move(*n), kNameChars);
    else if (auto k = string_of(at(e, "nick"))) p.name = cut_chars(std::move(*k), kNameChars);
    p.team = static_cast<std::int32_t>(integer(at(e, "team")));
    p.chara = value_text(at(e, "chara"));
    p.rank = integer(at(e, "rank"));
    p.nc = integer(at(e, "nc"));
    p.fx = integer(at(e, "fx"));
    p.vip = integer(at(e, "vip"));
    p.card = value_text(at(e, "card"));
    p.parts = at(e, "parts");
    return p;
}

SessionAction game(OnlineSession& s, const lib::Json& m, float now) {
    const lib::Json g = at(m, "game");
    const lib::Json& ents = at(g, "ents");
    static const lib::Json kNoEnts = lib::Json::array();
    const lib::Json& list = ents.is_array() ? ents : kNoEnts;

    // The reset mark and the match's states stay together: the queue's bound leaves them whole.
    s.breaks.clear();
    s.breaks.push_back(BreakEvent{});
    // A match follows its own senders of state frames.
    s.forget_senders();
    if (const lib::Json& brk = at(g, "brk"); brk.is_object())
        for (const auto& [id, v] : brk.items()) queue_break(s.breaks, BreakEvent{id, number(v), std::nullopt});

    s.stats.clear();
    for (const lib::Json& e : list)
        s.stats[value_text(at(e, "id"))] = {static_cast<std::int32_t>(integer(at(e, "kills"))),
                                            static_cast<std::int32_t>(integer(at(e, "deaths")))};

    const lib::Json& you = at(m, "you");
    s.my_id = you.is_string() ? you.get<std::string>() : lib::json_dump(you);
    // The own player is never one of the others, even when an earlier "game" named him so:
    // the roster's bound counts him apart.
    s.players.erase(s.my_id);
    s.map = string_of(at(g, "map")).value_or("Downtown");
    s.result.reset();
    s.round = 0;
    // Right after a reconnect the stable-link wait decides (a server that closes after each
    // "game" must not reconnect the client for ever).
    if (!s.link_up_at) s.reconnects = 0;
    s.reconnect_at.reset();
    s.reconnecting = false;
    s.kill_target = integer(at(g, "kills"));

    if (auto rm = s.room ? string_of(at(*s.room, "mode")) : std::nullopt) s.mode = std::move(*rm);
    else if (!s.page_mode.empty()) s.mode = s.page_mode;
    else s.mode = "dm";

    s.time_left = number(at(g, "time")) * 60;
    s.end_at = end_time(static_cast<double>(now) + s.time_left);
    const auto ends = real(at(g, "ends")), server_now = real(at(m, "now"));
    if (ends && server_now) {
        const double e = *ends, n = *server_now;
        if (e < kMaxServerClock && e - n < kMaxEndsAhead) s.end_at = end_time(now + (e - n));
    }
    const lib::Json& rnd = at(g, "rnd");
    if (auto n = integer_of(at(rnd, "n"))) {
        s.round = std::max<std::int64_t>(*n, 1);
        s.end_at = end_time(static_cast<double>(now) + s.time_left - number(at(rnd, "el")));
    }

    for (const lib::Json& e : list) {
        if (value_text(at(e, "id")) != s.my_id) continue;
        s.team = static_cast<std::int32_t>(integer(at(e, "team")));
        s.rank = integer(at(e, "rank"));
        s.nc = integer(at(e, "nc"));
        s.fx = integer(at(e, "fx"));
        s.vip = integer(at(e, "vip"));
        s.card = value_text(at(e, "card"));
        s.loadout = at(e, "weapon");
        s.items = lib::json_integers(at(e, "items"));
        s.tuning = tuning_of(at(e, "tfx"));
        if (std::string c = value_text(at(e, "chara")); !c.empty()) s.chara = std::move(c);
        if (const lib::Json& p = at(e, "parts"); p.is_object()) s.parts = p;
        s.side_slots = parse_side_slots(at(e, "kit"));
        break;
    }

    s.own_bots.clear();
    s.bot_weapons.clear();
    s.preload.clear();
    for (const lib::Json& e : list) {
        const std::string id = value_text(at(e, "id"));
        if (id == s.my_id) continue;
        if (flag(at(e, "bot"))) {
            std::string w = value_text(at(e, "weapon"));
            if (w.empty() || w == "null") w = kDefaultWeapon;
            to_front(s.preload, w);
            s.bot_weapons[id] = w;
            // This client moves and reports its own bots every frame: no more than the room holds.
            if (value_text(at(e, "owner")) == s.my_id && s.own_bots.size() < s.room_size()) s.own_bots.insert(id);
        }
        RemotePlayer p = roster_entry(id, e);
        p.weapon_text = value_text(at(e, "weapon"));
        p.items = lib::json_integers(at(e, "items"));
        s.players.insert_or_assign(id, std::move(p));
        append_unique(s.preload, value_text(at(e, "weapon")));
    }
    for (const lib::Json& e : list) {
        if (value_text(at(e, "id")) == s.my_id) continue;
        if (const lib::Json& kit = at(e, "kit"); kit.is_array())
            for (const lib::Json& k : kit) append_unique(s.preload, value_text(k));
    }
    to_front(s.preload, kDefaultWeapon);
    // A royale match loads every item its loot may hold.
    if (s.mode == "royale")
        for (const std::string& id : RoyaleState::loot_item_ids()) append_unique(s.preload, id);
    for (auto it = s.modos.gg.rbegin(); it != s.modos.gg.rend(); ++it) to_front(s.preload, *it);
    score_rule(s, g);
    s.game = g;
    return action::Start{s.map};
}

void joined(OnlineSession& s, const lib::Json& m) {
    const lib::Json& e = at(m, "ent");
    const std::string id = value_text(at(e, "id"));
    if (id.empty() || id == s.my_id) return;
    s.players.insert_or_assign(id, roster_entry(id, e));
}

void spawn(OnlineSession& s, const lib::Json& m, float now) {
    const std::string id = value_text(at(m, "id"));
    if (id == s.my_id) {
        // A spawn after a death puts the own body back on a spawn point (the frame does it).
        if (s.dead) s.respawn_pending = true;
        s.dead = false;
        s.spawned = true;
        s.hp = 100;
        s.protect_until = now + kProtection + spawn_bonus(s);
        s.fire_lock = now + kFireLock;
    } else if (s.own_bots.contains(id)) {
        queue(s.bot_respawns, id);
        if (auto it = s.players.find(id); it != s.players.end()) it->second.dead = false;
    } else if (auto it = s.players.find(id); it != s.players.end()) {
        it->second.dead = false;
        it->second.hp = 100;
        it->second.forget_samples();
    }
    if (auto it = s.players.find(id); it != s.players.end()) {
        it->second.hp = 100;
        it->second.helmet_lost = false;
        it->second.protected_until = now + kProtection;
    }
}

void round(OnlineSession& s, const lib::Json& m, float now) {
    queue_break(s.breaks, BreakEvent{});
    const std::optional<std::int64_t> n = integer_of(at(m, "n"));
    s.round = n && *n >= 1 ? *n : next_round(s.round);
    score_rule(s, m);
    s.dead = false;
    s.spawned = true;
    s.hp = 100;
    s.protect_until = now + kProtection + spawn_bonus(s);
    s.fire_lock = now + kFireLock;
    for (auto& [id, p] : s.players) {
        p.dead = false;
        p.hp = 100;
        p.forget_samples();
        p.protected_until = now + kProtection;
        if (s.own_bots.contains(id)) queue(s.bot_respawns, id);
    }
    const float el = number(at(m, "el"));
    s.round_start = now - std::min(el, 0.0f);
    float length = kDefaultRound;
    if (s.game)
        if (const lib::Json& t = at(*s.game, "time"); t.is_number()) length = number(t) * 60;
    s.end_at = end_time(static_cast<double>(now) + length - el);
}

// ---- Combat ----

std::int64_t own_health(const lib::Json& v, std::int64_t current) {
    if (!v.is_number()) return current;
    if (v.is_number_unsigned()) return integer_of(v).value_or(std::numeric_limits<std::int64_t>::max());
    if (v.is_number_integer()) return v.get<std::int64_t>();
    const double d = std::ceil(v.get<double>());
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::array<float, 3> raised(std::array<float, 3> p, float h) { return {p[0], p[1] + h, p[2]}; }

void hp(OnlineSession& s, const lib::Json& m) {
    const std::string id = value_text(at(m, "id"));
    const std::string from = value_text(at(m, "from"));
    const lib::Json& v = at(m, "hp");
    if (auto it = s.players.find(id); it != s.players.end()) {
        RemotePlayer& p = it->second;
        const float old = p.hp;
        const float n = number(v, old);
        if (from == s.my_id && !p.damage_window.empty()) p.damage_window.erase(p.damage_window.begin());
        if (p.predicted_death != 0 && n > 0 && p.damage_window.empty()) p.cancel_predicted_death();
        if (n > 0 && n < old && from != s.my_id) queue(s.blood, raised(p.pos, 1.2f));
        if (flag(at(m, "helm"))) p.helmet_lost = true;
        p.hp = n;
    }
    if (flag(at(m, "heal"))) queue(s.heals, id);
    if (id == s.my_id) {
        const std::int64_t n = own_health(v, s.hp);
        if (n < s.hp) {
            queue(s.damage_taken, DamageTaken{s.hp, n, from});
            if (auto a = s.players.find(from); a != s.players.end()) queue(s.hurt_from, a->second.pos);
        }
        s.hp = n;
    }
}

// A thrown weapon's item number: slot category 4.
bool thrown_weapon(std::optional<std::int64_t> w) {
    if (!w) return false;
    const std::int64_t r = *w % 10'000'000 - 400'000;
    return r >= 0 && r < 100'000;
}

std::uint32_t death_kind(std::optional<std::int64_t> w, bool head, bool has_killer) {
    if (thrown_weapon(w)) return 'B';
    if (head) return 'H';
    return has_killer ? 'A' : 'H';
}

std::optional<std::int64_t> weapon_number(const OnlineSession& s, const lib::Json& w, const std::string& killer) {
    std::optional<std::int64_t> n = lib::parse_i64(value_text(w));
    if (!n) {
        if (killer == s.my_id) n = lib::parse_i64(s.weapon);
        else if (auto it = s.players.find(killer); it != s.players.end()) n = lib::parse_i64(it->second.weapon_text);
    }
    if (n && *n < 1) n.reset();
    return n;
}

void kill(OnlineSession& s, const lib::Json& m, float now) {
    const std::string victim = value_text(at(m, "victim"));
    const std::string killer = value_text(at(m, "killer"));
    const bool head = flag(at(m, "head"));
    const std::optional<std::int64_t> w = weapon_number(s, at(m, "w"), killer);

    std::string line = fmt::format("{}  >  {}", s.player_name(killer), s.player_name(victim));
    if (head) line += "  (HS)";
    if (w) line += fmt::format("  @{}", *w);
    s.push_message(std::move(line));

    if (victim != s.my_id) {
        if (auto it = s.players.find(victim); it != s.players.end()) {
            RemotePlayer& p = it->second;
            p.predicted_death = 0;
            p.damage_window.clear();
            p.dead = true;
            p.killer = killer.empty() || killer == victim ? std::nullopt : std::optional<std::string>(killer);
            p.death_kind = death_kind(w, head, p.killer.has_value());
            queue(s.deaths, DeathEvent{1, raised(p.pos, 1.4f), head, p.model_index});
        }
    }
    if (victim == s.my_id) {
        s.dead = true;
        s.hp = 0;
        s.died_at = now;
        s.killed_by = killer;
        queue(s.deaths, DeathEvent{0, std::nullopt, head, std::nullopt});
        if (number(at(m, "kc")) > 0)
            s.killcam = KillcamRequest{killer, death_kind(w, head, !killer.empty()), w ? fmt::format("{}", *w) : ""};
    }
    if (!killer.empty() && killer != victim) count_stat(s, killer, true);
    count_stat(s, victim, false);
    score_rule(s, m);
}

// ---- Effects and chat ----

void fx(OnlineSession& s, const lib::Json& m, float now) {
    const std::string from = value_text(at(m, "from"));
    if (!s.my_id.empty() && from == s.my_id) return;
    const std::string id = value_text(at(m, "id"));
    if (id == s.my_id) return;
    const std::string k = value_text(at(m, "k"));
    if (k == "radio") {
        const std::int64_t r = integer(at(m, "r"));
        if (r >= 1 && r <= 39) queue(s.radio, RadioCall{id, r});
    } else if (k == "nade") {
        // A throw from beyond every map or faster than any arm: refused.
        const auto p = vec3_from_json(at(m, "p"));
        const auto v = vec3_from_json(at(m, "v"), kMaxThrowSpeed);
        if (!p || !v || std::hypot((*v)[0], (*v)[1], (*v)[2]) > kMaxThrowSpeed) return;
        queue(s.grenades, GrenadeThrow{id, lib::parse_i64(value_text(at(m, "wi"))).value_or(0), *p, *v,
                                       static_cast<std::uint8_t>(integer(at(m, "sl")) == 5 ? 5 : 4),
                                       integer(at(m, "med")) == 1});
    } else if (k == "shot") {
        const auto o = vec3_from_json(at(m, "o"));
        auto d = vec3_from_json(at(m, "d"), std::numeric_limits<float>::max());
        if (!o || !d) return;
        // Measured in double: a direction near a float's end has a length a float cannot hold.
        const double len = std::hypot(double{(*d)[0]}, double{(*d)[1]}, double{(*d)[2]});
        for (float& c : *d) c = len > 0 ? static_cast<float>(c / len) : 0.0f;
        const float due = now + s.event_delay(from, real(at(m, "ts")).value_or(0));
        queue(s.events, RemoteEvent{due, RemoteEvent::Shot{id, value_text(at(m, "w")), *o, *d}});
    } else if (k == "up") {
        const std::string a = string_of(at(m, "a")).value_or("");
        if (a.size() < kMinClip || a.size() > kMaxClip || !a.ends_with(".q8a")) return;
        const float due = now + s.event_delay(from, real(at(m, "ts")).value_or(0));
        queue(s.events, RemoteEvent{due, RemoteEvent::Action{id, a}});
    }
}

void chat(OnlineSession& s, const lib::Json& m) {
    // Cut to what the chat line shows: a line of any length costs no more to draw.
    const std::string nick = cut_chars(string_of(at(m, "nick")).value_or(""), kNameChars);
    const std::string said = cut_chars(string_of(at(m, "text")).value_or(""), kChatChars);
    s.last_chat = fmt::format("{}: {}", nick, said);
    if (s.state != ClientState::Playing || flag(at(m, "whisper"))) return;
    std::string text = flag(at(m, "audio")) ? "mensagem de áudio (ouça no lobby)" : said;
    if (s.chat_lines.size() >= kChatLines) s.chat_lines.pop_front();
    s.chat_lines.push_back(ChatLine{nick, std::move(text), lib::relogio()->agora(),
                                    static_cast<std::int32_t>(integer(at(m, "tm"))), flag(at(m, "team"))});
}

void end(OnlineSession& s, const lib::Json& m) {
    s.push_message("Fim da partida");
    MatchResult r = partida::parse_score_rows(m, s.my_id, s.team);
    s.result = partida::build_match_result(std::move(r), std::exchange(s.extras, {}), s.mode, s.map);
    s.dead = false;
}

}  // namespace

std::array<std::string, 4> parse_side_slots(const lib::Json& kit) {
    std::array<std::string, 4> out{"k5", "m7", "k400", "508001"};
    if (!kit.is_array()) return out;
    for (std::size_t i = 0; i < out.size() && i < kit.size(); ++i)
        if (std::string t = value_text(kit[i]); !t.empty() && t != "null") out[i] = std::move(t);
    return out;
}

void queue_break(std::deque<BreakEvent>& q, BreakEvent e) {
    q.push_back(std::move(e));
    if (q.size() <= kMaxQueued) return;
    // The newest reset mark (an event without an id, as the frame reads it) and the states
    // that follow it (a "game"'s have no attacker; a "brk" always names one) are one group.
    std::optional<std::size_t> mark;
    for (std::size_t i = q.size(); i-- > 0;)
        if (q[i].id.empty()) {
            mark = i;
            break;
        }
    if (!mark) {
        while (q.size() > kMaxQueued) q.pop_front();
        return;
    }
    std::size_t m = *mark, after = m + 1;
    while (after < q.size() && !q[after].by) ++after;
    const std::size_t states = after - m - 1;
    while (q.size() - states > kMaxQueued) {
        if (m > 0) {
            q.pop_front();
            --m;
            --after;
        } else {
            q.erase(q.begin() + static_cast<std::ptrdiff_t>(after));   // the oldest past the group
        }
    }
}

void RemotePlayer::cancel_predicted_death() {
    predicted_death = 0;
    damage_window.clear();
    if (dead) {
        dead = false;
        killer.reset();
    }
}

std::string OnlineSession::player_name(const std::string& id) const {
    if (id == my_id) return account.nick;
    if (auto it = players.find(id); it != players.end()) return it->second.name;
    return {};
}

bool handle_match_message(OnlineSession& s, const std::string& type, const lib::Json& m, SessionAction& out) {
    const float now = s.elapsed();
    // The bomb, the modes (domination, kill confirmed, gun game) and the router's infection,
    // royale and escape handlers take their share of these with their modes' rules.
    if (type == "game") {
        out = game(s, m, now);
    } else if (type == "joined") {
        joined(s, m);
    } else if (type == "gone") {
        const std::string id = value_text(at(m, "id"));
        s.players.erase(id);
        s.own_bots.erase(id);
    } else if (type == "host") {
        s.own_bots.clear();
        if (value_text(at(m, "id")) == s.my_id)
            for (const auto& [id, w] : s.bot_weapons)
                if (s.own_bots.size() < s.room_size()) s.own_bots.insert(id);
    } else if (type == "hide") {
        if (auto it = s.players.find(value_text(at(m, "id"))); it != s.players.end()) it->second.forget_samples();
    } else if (type == "spawn") {
        spawn(s, m, now);
    } else if (type == "round") {
        round(s, m, now);
    } else if (type == "go") {
        if (const auto left = real(at(m, "left"))) s.end_at = end_time(now + *left);
    } else if (type == "rend") {
        score_rule(s, m);
    } else if (type == "end") {
        end(s, m);
    } else if (type == "rkres" || type == "evres") {
        // Between matches they wait for the next "end"; a server cannot grow the list forever.
        if (s.extras.size() >= kMaxResults) s.extras.erase(s.extras.begin());
        s.extras.push_back(m);
    } else if (type == "hp") {
        hp(s, m);
    } else if (type == "kill") {
        kill(s, m, now);
    } else if (type == "brk") {
        queue_break(s.breaks, BreakEvent{value_text(at(m, "id")), number(at(m, "d")), value_text(at(m, "by"))});
    } else if (type == "fx") {
        fx(s, m, now);
    } else if (type == "chat") {
        chat(s, m);
    } else {
        return false;
    }
    return true;
}

}  // namespace online
