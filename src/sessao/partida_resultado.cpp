// The score rows of a finished match and its result record. Every read is lenient: a
// missing or mistyped key takes its default and nothing fails.
#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "sessao/partida.hpp"

namespace partida {
namespace {

// Lives at namespace scope because `em` returns it by reference for a missing key, so it has to
// outlast each call.
const lib::Json kNulo;

// The result refers into `j` or to the shared null, so it must not be kept beyond the life of `j`.
// A missing key then reads as null, fails the readers' type tests and ends in their defaults.
const lib::Json& em(const lib::Json& j, std::string_view k) {
    const lib::Json* v = lib::member(j, k);
    return v ? *v : kNulo;
}

// A JSON integer within the signed range (an unsigned one below 2^63); nothing else.
std::optional<std::int64_t> inteiro_exato(const lib::Json& v) {
    // The unsigned case has to come first: nlohmann's `is_number_integer` is true for unsigned
    // values too, and reading one above 2^63 - 1 as signed would turn it negative.
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// A counter: integers as they are (large unsigned ones saturate), floats rounded half away
// from zero and saturated, NaN and anything that is no number 0.
std::int64_t contador(const lib::Json& v) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // For an unsigned value the only way to get nothing from `inteiro_exato` is to be too large,
    // so the fallback is the maximum rather than 0.
    if (v.is_number_unsigned()) return inteiro_exato(v).value_or(kMax);
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (!v.is_number_float()) return 0;
    const double d = std::round(v.get<double>());
    if (std::isnan(d)) return 0;
    // The limit is 2^63, since the signed maximum itself has no exact double. The cast below is
    // undefined from there on, so both range tests, which also catch the infinities, must come
    // before it.
    if (d >= 9.2233720368547758e18) return kMax;
    if (d <= -9.2233720368547758e18) return kMin;
    return static_cast<std::int64_t>(d);
}

// Lets an id or card sent as a number match one held as text: 3400001 becomes "3400001". Null
// gives an empty text instead of the word "null".
std::string texto(const lib::Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return lib::json_dump(v);
}

ScoreRow linha(const lib::Json& e, std::string_view own_id) {
    ScoreRow r;
    // These two stay optional so that an absent value can be told from a real 0; the counters
    // below fold both into 0.
    r.exp = inteiro_exato(em(e, "exp"));
    r.point = inteiro_exato(em(e, "point"));
    r.id = texto(em(e, "id"));
    // "nick" is consulted only when "name" is no string; an empty "name" still wins.
    if (const lib::Json& n = em(e, "name"); n.is_string()) r.name = n.get<std::string>();
    else if (const lib::Json& k = em(e, "nick"); k.is_string()) r.name = k.get<std::string>();
    r.card = texto(em(e, "card"));
    r.kills = contador(em(e, "kills"));
    r.deaths = contador(em(e, "deaths"));
    r.heads = contador(em(e, "heads"));
    r.assists = contador(em(e, "assists"));
    r.rank = contador(em(e, "rank"));
    r.nc = contador(em(e, "nc"));
    r.fx = contador(em(e, "fx"));
    r.vip = contador(em(e, "vip"));
    r.missions = contador(em(e, "missions"));
    r.dmg = contador(em(e, "dmg"));
    // Read as an exact integer, not as a counter, so 1.0 or "1" gives team 0.
    r.team = static_cast<std::int32_t>(inteiro_exato(em(e, "team")).value_or(0));
    r.is_me = r.id == own_id;
    return r;
}

}  // namespace

// Rows, rank-up and score are read independently: without an "ents" array the rows stay empty but
// the score is still taken.
MatchResult parse_score_rows(const lib::Json& end, std::string_view own_id, std::int32_t own_team) {
    MatchResult r;
    const lib::Json& ents = em(end, "ents");
    if (ents.is_array()) {
        r.rows.reserve(ents.size());
        for (const lib::Json& e : ents) r.rows.push_back(linha(e, own_id));
        // Walks the message again because `ScoreRow` does not keep "up". The first own row with a
        // true "up" ends the search, even if its "rank" is no integer and the rank-up stays empty.
        for (const lib::Json& e : ents) {
            if (texto(em(e, "id")) != own_id) continue;
            const lib::Json& up = em(e, "up");
            if (up.is_boolean() && up.get<bool>()) {
                r.rank_up = inteiro_exato(em(e, "rank"));
                break;
            }
        }
    }
    // Stable, so rows equal in both kills and deaths keep the order of the message.
    std::stable_sort(r.rows.begin(), r.rows.end(), [](const ScoreRow& a, const ScoreRow& b) {
        if (a.kills != b.kills) return a.kills > b.kills;
        return a.deaths < b.deaths;
    });
    // At most two entries are used, and a shorter array leaves the rest at 0: [42] gives 42 and 0.
    const lib::Json& score = em(end, "score");
    if (score.is_array())
        for (std::size_t i = 0; i < std::min<std::size_t>(2, score.size()); ++i)
            r.score[i] = inteiro_exato(score[i]).value_or(0);
    r.arrived = lib::relogio()->agora();
    r.team = own_team;
    return r;
}

// Takes its inputs by value and moves the messages out of them. Within each of the two kinds a
// later message replaces an earlier one, so the order of `extras` matters.
MatchResult build_match_result(MatchResult r, std::vector<lib::Json> extras, std::string mode, std::string map) {
    for (lib::Json& m : extras) {
        if (lib::json_str(m, "t") == "rkres") r.rank_result = std::move(m);
        else r.event_result = std::move(m);
    }
    r.mode = std::move(mode);
    r.map = std::move(map);
    return r;
}

// Builds a message and sends it through the same two functions as a real one, so the preview
// shares their reading and sorting. The sides end up mixed by kills: me 18, r1 16, b1 15, r2 12,
// b2 11, r3 9, b3 6, r4 4. No row has "up", so there is no rank-up.
MatchResult demo_end_message() {
    struct Amostra {
        const char* id;
        const char* nome;
        int team, kills, deaths, assists, heads, dmg, rank;
    };
    static constexpr Amostra kAmostras[] = {
        {"me", "Você", 1, 18, 7, 4, 6, 2140, 12},     {"b1", "Corvo", 1, 15, 9, 3, 5, 1820, 9},
        {"b2", "Lince", 1, 11, 10, 6, 2, 1430, 7},    {"b3", "Tatu", 1, 6, 12, 2, 1, 880, 3},
        {"r1", "Jaguar", 0, 16, 8, 5, 7, 1990, 14},   {"r2", "Gavião", 0, 12, 11, 1, 3, 1510, 8},
        {"r3", "Onça", 0, 9, 13, 4, 2, 1170, 5},      {"r4", "Quati", 0, 4, 15, 0, 0, 620, 2},
    };
    lib::Json ents = lib::Json::array();
    for (const Amostra& a : kAmostras) {
        lib::Json e = lib::Json::object();
        e["id"] = a.id;
        e["name"] = a.nome;
        e["team"] = a.team;
        e["kills"] = a.kills;
        e["deaths"] = a.deaths;
        e["assists"] = a.assists;
        e["heads"] = a.heads;
        e["dmg"] = a.dmg;
        e["rank"] = a.rank;
        e["missions"] = 0;
        // Only the own row carries these, so `exp` and `point` stay empty in the other seven.
        if (std::string_view(a.id) == "me") {
            e["exp"] = 1250;
            e["point"] = 320;
            e["nc"] = 3400001;
            e["card"] = "3400001";
        }
        ents.push_back(std::move(e));
    }
    lib::Json m = lib::Json::object();
    m["t"] = "end";
    m["score"] = lib::Json::array({42, 60});
    m["ents"] = std::move(ents);
    return build_match_result(parse_score_rows(m, "me", 1), {}, "dm", "arena");
}

}  // namespace partida
