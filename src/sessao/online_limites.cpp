// The bounds a game-server message keeps before any handler sees it. A server, hostile or
// broken, must not make the session hold more than a match needs: ids and names are short,
// a map code is a short name of safe characters, rosters fit the room, lists and texts fit
// what a screen shows, the modes' lists fit what a match has. A message beyond them is
// refused whole (never half applied), except the room list, which keeps its first rooms.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sessao/online.hpp"
#include "sessao/online_interno.hpp"

namespace online {
namespace {

using leitura::at;

constexpr std::size_t kMaxNameBytes = 128;      // nicks, names, titles
constexpr std::size_t kMaxTextBytes = 1024;     // chat lines and the server's notices
constexpr std::size_t kMaxTokenBytes = 256;     // account tokens and battle tickets
constexpr std::size_t kMaxAddressBytes = 512;
constexpr std::size_t kMaxMapCode = 32;
// Any text or list anywhere in a message (an account's items, a mode's zones).
constexpr std::size_t kMaxAnyText = 16u << 10;
constexpr std::size_t kMaxAnyList = 4096;
// A roster entry's lists and objects.
constexpr std::size_t kMaxEntryList = 64;
constexpr std::size_t kMaxPartsBytes = 4096;

// The keys that name a player, a bot or a session in any message.
constexpr std::string_view kIdKeys[] = {"id", "from", "by", "victim", "killer", "target", "targ", "you", "owner", "sid"};

using Why = std::optional<std::string>;

Why too_long(std::string_view what, std::size_t n, std::size_t max) {
    if (n <= max) return std::nullopt;
    return fmt::format("{} de {} bytes (maximo {})", what, n, max);
}

// A text member: absent or not a string passes (the handlers read it leniently); a string
// must keep the bound.
Why text_within(const lib::Json& m, std::string_view key, std::size_t max) {
    const lib::Json& v = at(m, key);
    return v.is_string() ? too_long(key, v.get_ref<const std::string&>().size(), max) : std::nullopt;
}

// A value read as an id or a code (a string's content, else its JSON text).
Why value_within(const lib::Json& m, std::string_view key, std::size_t max) {
    const lib::Json& v = at(m, key);
    if (v.is_structured()) return fmt::format("{} nao e texto nem numero", key);
    return v.is_string() ? too_long(key, v.get_ref<const std::string&>().size(), max) : std::nullopt;
}

Why list_within(const lib::Json& v, std::string_view what, std::size_t max) {
    if (!v.is_structured() || v.size() <= max) return std::nullopt;
    return fmt::format("{} com {} itens (maximo {})", what, v.size(), max);
}

// Every text and every list, however deep.
Why whole_within(const lib::Json& v) {
    if (v.is_string()) return too_long("texto", v.get_ref<const std::string&>().size(), kMaxAnyText);
    if (!v.is_structured()) return std::nullopt;
    if (v.size() > kMaxAnyList) return fmt::format("lista de {} itens (maximo {})", v.size(), kMaxAnyList);
    if (v.is_object()) {
        for (const auto& [k, x] : v.items()) {
            if (auto w = too_long("chave", k.size(), kMaxAnyText)) return w;
            if (auto w = whole_within(x)) return w;
        }
    } else {
        for (const lib::Json& x : v)
            if (auto w = whole_within(x)) return w;
    }
    return std::nullopt;
}

Why ids_within(const lib::Json& m) {
    for (std::string_view k : kIdKeys)
        if (auto w = value_within(m, k, kMaxIdBytes)) return w;
    return std::nullopt;
}

// A match holds the room's players and, besides, as many bots or players the server adds:
// a roster of at most twice the room's size, the own player included.
std::size_t roster_bound(const OnlineSession& s) { return 2 * s.room_size(); }

Why map_within(const lib::Json& v) {
    if (!v.is_string()) return std::nullopt;
    const std::string& m = v.get_ref<const std::string&>();
    if (m.empty()) return std::nullopt;
    if (!map_code_valid(m)) return fmt::format("codigo de mapa invalido ({} bytes)", m.size());
    return std::nullopt;
}

// One player of a roster ("game" ents, "joined" ent).
Why entry_within(const lib::Json& e) {
    if (auto w = ids_within(e)) return w;
    for (std::string_view k : {"name", "nick"})
        if (auto w = text_within(e, k, kMaxNameBytes)) return w;
    for (std::string_view k : {"chara", "card", "weapon"})
        if (auto w = value_within(e, k, kMaxCodeBytes)) return w;
    for (std::string_view k : {"items", "kit", "tfx"})
        if (auto w = list_within(at(e, k), k, kMaxEntryList)) return w;
    if (const lib::Json& p = at(e, "parts"); p.is_structured()) {
        if (auto w = too_long("parts", lib::json_dump(p).size(), kMaxPartsBytes)) return w;
    }
    return std::nullopt;
}

Why room_within(const lib::Json& r) {
    if (r.is_null()) return std::nullopt;
    if (auto w = ids_within(r)) return w;
    if (auto w = text_within(r, "title", kMaxNameBytes)) return w;
    if (auto w = value_within(r, "host", kMaxNameBytes)) return w;
    if (auto w = value_within(r, "mode", kMaxCodeBytes)) return w;
    if (auto w = map_within(at(r, "map"))) return w;
    const lib::Json& members = at(r, "members");
    if (auto w = list_within(members, "members", kMaxSenders)) return w;
    if (members.is_array())
        for (const lib::Json& mb : members) {
            if (auto w = ids_within(mb)) return w;
            if (auto w = text_within(mb, "nick", kMaxNameBytes)) return w;
        }
    return std::nullopt;
}

// One room of the list: its texts within the bounds (else it is left out of the list).
bool listed_room_ok(const lib::Json& r) {
    if (!r.is_object() || ids_within(r) || map_within(at(r, "map"))) return false;
    for (std::string_view k : {"title", "hostNick", "players", "state", "reg"})
        if (text_within(r, k, kMaxNameBytes)) return false;
    return !value_within(r, "mode", kMaxCodeBytes);
}

// The players a "game" leaves in the match: those it names and those it keeps (a "game" only
// adds and replaces), the own player apart. One bound holds for the whole match, however many
// "game" messages come.
std::size_t roster_after(const OnlineSession& s, const lib::Json& m, const lib::Json& ents) {
    const lib::Json& you = at(m, "you");
    const std::string own = you.is_string() ? you.get<std::string>() : lib::json_dump(you);
    std::set<std::string> named;
    for (const lib::Json& e : ents)
        if (std::string id = value_text(at(e, "id")); id != own) named.insert(std::move(id));
    std::size_t kept = 0;
    for (const auto& [id, p] : s.players) kept += id != own && !named.contains(id);
    return kept + named.size();
}

Why game_within(const OnlineSession& s, const lib::Json& m) {
    const lib::Json& g = at(m, "game");
    if (auto w = map_within(at(g, "map"))) return w;
    const lib::Json& ents = at(g, "ents");
    if (ents.is_array()) {
        for (const lib::Json& e : ents)
            if (auto w = entry_within(e)) return w;
        if (ents.size() > roster_bound(s))
            return fmt::format("{} jogadores e bots numa sala de {}", ents.size(), s.room_size());
        // The own player besides the others.
        if (const std::size_t n = roster_after(s, m, ents); n + 1 > roster_bound(s))
            return fmt::format("{} jogadores e bots na partida numa sala de {}", n + 1, s.room_size());
    }
    if (auto w = list_within(at(g, "brk"), "brk", kMaxBreakables)) return w;
    if (const lib::Json& brk = at(g, "brk"); brk.is_object())
        for (const auto& [k, v] : brk.items())
            if (auto w = too_long("id de quebravel", k.size(), kMaxIdBytes)) return w;
    if (auto w = list_within(at(g, "gg"), "gg", kMaxEntryList)) return w;
    if (const lib::Json& gg = at(g, "gg"); gg.is_array())
        for (const lib::Json& c : gg)
            if (c.is_structured() || (c.is_string() && c.get_ref<const std::string&>().size() > kMaxCodeBytes))
                return std::string("arma do gun game invalida");
    return std::nullopt;
}

Why rows_within(const OnlineSession& s, const lib::Json& m) {
    const lib::Json& ents = at(m, "ents");
    if (auto w = list_within(ents, "ents", 2 * s.room_size())) return w;
    if (ents.is_array())
        for (const lib::Json& e : ents) {
            if (auto w = ids_within(e)) return w;
            for (std::string_view k : {"name", "nick"})
                if (auto w = text_within(e, k, kMaxNameBytes)) return w;
            if (auto w = value_within(e, "card", kMaxCodeBytes)) return w;
        }
    return std::nullopt;
}

// A list of ids, each a text or a number within the id bound.
Why ids_in(const lib::Json& list, std::string_view what, std::size_t max) {
    if (auto w = list_within(list, what, max)) return w;
    if (!list.is_array()) return std::nullopt;
    for (const lib::Json& v : list) {
        if (v.is_structured()) return fmt::format("{} com id que nao e texto nem numero", what);
        if (v.is_string())
            if (auto w = too_long(what, v.get_ref<const std::string&>().size(), kMaxIdBytes)) return w;
    }
    return std::nullopt;
}

// The royale's loot entries a message adds: an id and a value each, both short.
Why loot_within(const lib::Json& list) {
    if (!list.is_array()) return std::nullopt;
    for (const lib::Json& e : list) {
        if (auto w = value_within(e, "id", kMaxIdBytes)) return w;
        if (auto w = value_within(e, "v", kMaxCodeBytes)) return w;
    }
    return std::nullopt;
}

// The modes' messages: the infected of one message within the roster, zones and captures
// within the zones a match has, weapon codes, loot ids and values short.
Why mode_within(const OnlineSession& s, std::string_view type, const lib::Json& m) {
    if (type == "gg") return value_within(m, "w", kMaxCodeBytes);
    if (type == "zinf") return ids_in(at(m, "ids"), "ids", roster_bound(s));
    if (type == "dom") {
        if (auto w = list_within(at(m, "z"), "z", kMaxZones)) return w;
        return list_within(at(m, "cap"), "cap", kMaxZones);
    }
    if (type == "domz") return list_within(at(m, "dom"), "dom", kMaxZones);
    if (type == "brloot") return loot_within(at(m, "add"));
    if (type == "brpick") {
        if (auto w = value_within(m, "v", kMaxCodeBytes)) return w;
        return loot_within(at(m, "add"));
    }
    return std::nullopt;
}

void cut_room_list(lib::Json& m) {
    if (!m.is_object()) return;
    if (auto list = m.find("list"); list != m.end() && list->is_array()) {
        lib::Json kept = lib::Json::array();
        for (lib::Json& r : *list) {
            if (kept.size() >= kMaxRoomList) break;
            if (listed_room_ok(r)) kept.push_back(std::move(r));
        }
        *list = std::move(kept);
    }
    if (auto online = m.find("online"); online != m.end() && online->is_array() && online->size() > kMaxRoomList)
        online->erase(online->begin() + static_cast<std::ptrdiff_t>(kMaxRoomList), online->end());
}

}  // namespace

bool map_code_valid(std::string_view m) {
    if (m.empty() || m.size() > kMaxMapCode) return false;
    return std::all_of(m.begin(), m.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::optional<std::string> out_of_bounds(const OnlineSession& s, std::string_view type, lib::Json& m) {
    if (type == "rooms") cut_room_list(m);
    if (auto w = whole_within(m)) return w;
    if (auto w = ids_within(m)) return w;
    if (type == "welcome") {
        if (auto w = text_within(m, "tok", kMaxTokenBytes)) return w;
        if (auto w = text_within(m, "nick", kMaxNameBytes)) return w;
        return room_within(at(m, "room"));
    }
    if (type == "room") return room_within(at(m, "room"));
    if (type == "start" || type == "battle") {
        const lib::Json& b = at(m, "battle");
        if (auto w = text_within(b, "u", kMaxAddressBytes)) return w;
        return text_within(b, "k", kMaxTokenBytes);
    }
    if (type == "error" || type == "dup" || type == "authfail") return text_within(m, "text", kMaxTextBytes);
    if (type == "chat") {
        if (auto w = text_within(m, "nick", kMaxNameBytes)) return w;
        return text_within(m, "text", kMaxTextBytes);
    }
    if (type == "pings") return list_within(at(m, "l"), "pings", 2 * kMaxSenders);
    if (type == "game") return game_within(s, m);
    if (type == "joined") {
        const lib::Json& e = at(m, "ent");
        if (auto w = entry_within(e)) return w;
        const std::string id = value_text(at(e, "id"));
        // The own player, the others and the newcomer within the roster's bound.
        if (!s.players.contains(id) && s.players.size() + 2 > roster_bound(s))
            return fmt::format("sala de {} cheia", s.room_size());
        return std::nullopt;
    }
    if (type == "end") return rows_within(s, m);
    if (type == "kill" || type == "fx") return value_within(m, "w", kMaxCodeBytes);
    return mode_within(s, type, m);
}

}  // namespace online
