// The battle royale's server messages.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "modos/royale.hpp"
#include "modos/royale_interno.hpp"

namespace royale {
namespace {

using online::OnlineSession;
using online::RoyalePhase;

// An absent member is turned into a JSON null first, so absent and null give the same text.
std::string text_of(const lib::Json& m, std::string_view key) {
    const lib::Json* v = lib::member(m, key);
    return online::value_text(v ? *v : lib::Json());
}

using royale::interno::number_or;

// A non-negative JSON integer; none otherwise.
std::optional<std::uint64_t> count_of(const lib::Json* v) {
    // The library's `is_number_integer` is true for unsigned values too, so those are taken out
    // first and only signed ones need the check below zero.
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    const std::int64_t n = v->get<std::int64_t>();
    return n < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
}

using royale::interno::integer_or_zero;

// Only the first byte of the text counts; an absent, empty or non-text "k" is taken as a weapon.
char kind_of(const lib::Json& m) {
    const lib::Json* k = lib::member(m, "k");
    return k && k->is_string() && !k->get_ref<const std::string&>().empty() ? k->get_ref<const std::string&>()[0] : 'w';
}

// At the cap a new id is dropped without notice, which bounds the set whatever the server sends. A
// repeated id changes nothing.
void add_alive(RoyaleState& st, std::string id) {
    if (st.alive.size() < kMaxAlive) st.alive.insert(std::move(id));
}

// The state is rebuilt before the message is looked at, so a game without a "br" part still leaves
// the previous match behind. `setup_match` has to come before the start time and the living
// players are filled in.
void on_game(RoyaleState& st, const OnlineSession& s, const lib::Json& m, float now) {
    st = online::rebuilt_royale(std::move(st));
    const lib::Json* g = lib::member(m, "game");
    if (!g) return;
    const lib::Json* br = lib::member(*g, "br");
    if (!br || br->is_null()) return;
    setup_match(st, *br, s.map, s.my_id);
    st.reset_loadout = true;
    const lib::Json* waiting = lib::member(*g, "waiting");
    if (waiting && waiting->is_number_integer() && integer_or_zero(*waiting) >= 1) {
        // An infinite start means the match has not begun: elapsed time comes out as minus
        // infinity, which the plane's code reads as 0, and the zone is not drawn.
        st.start = std::numeric_limits<float>::infinity();
    } else {
        const lib::Json* rnd = lib::member(*g, "rnd");
        // "el" is the time already played: at now = 100 with el = 12 the start is 88. Without it
        // the match starts now.
        st.start = now - (rnd ? number_or(lib::member(*rnd, "el"), 0) : 0.0f);
    }
    if (const lib::Json* ents = lib::member(*g, "ents"); ents && ents->is_array())
        for (const lib::Json& e : *ents) {
            // Only a literal true marks an entity as dead; any other value, or none, counts it as
            // alive.
            const lib::Json* dead = lib::member(e, "dead");
            if (!(dead && dead->is_boolean() && dead->get<bool>())) add_alive(st, text_of(e, "id"));
        }
    st.entrants = st.alive.size();
}

// Starts a round for everyone at once: unlike `on_game`, the living come from the session's player
// list and the phase goes straight to the plane.
void on_round(RoyaleState& st, const OnlineSession& s, const lib::Json& m, float now) {
    const lib::Json* br = lib::member(m, "br");
    if (!br || br->is_null()) return;
    setup_match(st, *br, s.map, s.my_id);
    st.start = now - number_or(lib::member(m, "el"), 0);
    st.phase = RoyalePhase::Aviao;
    st.alive.clear();
    for (const auto& [id, p] : s.players) add_alive(st, id);
    // Inserted directly, past the cap in `add_alive`, so the player's own id is in the set even
    // when the others have filled it.
    st.alive.insert(s.my_id);
    st.entrants = st.alive.size();
    st.note = "Mate todos os inimigos!";
    st.note_until = now + 3;
}

// Fixes the player's final result. Callers check `ended` first, so the first result stays.
void settle(RoyaleState& st, float now, std::uint64_t rank) {
    st.survived = std::max(now - st.start, 0.0f);
    // `std::max` hands back its first argument when that is NaN, so the clamp above does not
    // remove it.
    if (std::isnan(st.survived)) st.survived = 0;
    st.rank = rank;
    // Keeps the total from being below the rank, so a line such as "#5 / 4" cannot appear.
    st.players = std::max(st.entrants, rank);
    st.ended = true;
}

// A player whose death was already settled just gets the line for that rank. Otherwise the round's
// end counts as a win only if the player is the sole one left alive; in any other case nothing is
// shown.
void on_result_line(RoyaleState& st, float now) {
    if (!st.ended) {
        if (st.alive.size() != 1 || *st.alive.begin() != st.own_id) return;
        settle(st, now, 1);
    }
    st.note = fmt::format("{}#{} / {}", st.rank == 1 ? "VENCEDOR!  " : "", st.rank, st.players);
    st.note_until = now + 6;
}

// Builds the whole list of explosions at once from the message's seed, so equal messages give
// equal places and equal delays after `now`. Missing fields fall back to radius 50, delay 7 and 25
// explosions.
void on_bombardment(RoyaleState& st, const lib::Json& m, float now) {
    float cx = 0, cz = 0;
    if (const lib::Json* c = lib::member(m, "c"); c && c->is_array()) {
        if (c->size() > 0) cx = number_or(&(*c)[0], 0);
        if (c->size() > 1) cz = number_or(&(*c)[1], 0);
    }
    const float r = number_or(lib::member(m, "r"), 50);
    const lib::Json* seedv = lib::member(m, "seed");
    const auto seed = count_of(seedv);
    const float delay = number_or(lib::member(m, "in"), 7);
    // The count is capped before `reserve`, so a huge "n" cannot ask for a huge allocation.
    const std::uint64_t n = std::min(count_of(lib::member(m, "n")).value_or(25), kMaxExplosions);
    // Only the low 32 bits of the seed are used; an absent, negative or fractional one becomes 1.
    Mulberry32 rng{seed ? static_cast<std::uint32_t>(*seed) : 1u};
    std::vector<online::Explosion> list;
    list.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Each explosion takes exactly three draws, in the order angle, distance, time. Changing
        // their number or order would alter every place after the first for a given seed.
        const float u1 = rng.draw(), u2 = rng.draw(), u3 = rng.draw();
        const float angle = u1 * 6.2831855f;
        // The square root spreads the points evenly by area: u2 = 0.25 gives half the radius, the
        // circle that holds a quarter of the area.
        const float d = r * std::sqrt(u2);
        // Times fall within the 8 seconds after the delay and are not sorted.
        list.push_back({now + delay + 8 * u3, cx + d * std::cos(angle), cz + d * std::sin(angle)});
    }
    st.explosions = std::move(list);
    st.next_explosion = 0;
    st.red_zone = {true, cx, cz, r};
    st.note = "O bombardeio será iniciado na RED ZONE após 7 segundos.";
    st.note_until = now + 5;
}

void on_jump(RoyaleState& st, const lib::Json& m) {
    // Other players' jumps are ignored, and so is a repeated one, since the phase has already left
    // the plane.
    if (text_of(m, "id") != st.own_id || st.phase != RoyalePhase::Aviao) return;
    st.phase = RoyalePhase::Queda;
    st.ground.reset();
    st.next_probe = 0;
    if (const lib::Json* p = lib::member(m, "p")) st.jump_pos = vec3_from_json(*p);
}

void add_loot(RoyaleState& st, const lib::Json& m) {
    if (const lib::Json* add = lib::member(m, "add"); add && add->is_array())
        for (const lib::Json& e : *add) parse_loot(st, e);
}

// Any player's pick-up removes the piece and adds what was dropped in exchange; only the player's
// own goes on to armour, banner and grants.
void on_pick(RoyaleState& st, const lib::Json& m, float now) {
    std::optional<online::LootEntry> removed;
    // Taken out before "add" is read, so a new piece under the same id is not the one removed. The
    // old entry is kept for the label.
    if (auto node = st.loot.extract(text_of(m, "id"))) removed = std::move(node.mapped());
    add_loot(st, m);
    if (text_of(m, "by") != st.own_id) return;
    const char kind = kind_of(m);
    std::string value = text_of(m, "v");
    if (value.size() > online::kMaxCodeBytes) value.clear();   // no item has such a value
    // "arm" holds helmet, then vest. A short array sets the missing one to 0, while no array
    // leaves both as they were.
    if (const lib::Json* arm = lib::member(m, "arm"); arm && arm->is_array()) {
        st.helmet = arm->size() > 0 ? integer_or_zero((*arm)[0]) : 0;
        st.vest = arm->size() > 1 ? integer_or_zero((*arm)[1]) : 0;
    }
    const std::string label = removed ? loot_label(st, *removed) : pickup_label(st, kind, value);
    st.banner = fmt::format("Pegou {}", label);
    st.banner_until = now + 1.8f;
    st.banner_red = false;
    // The server grants every pick-up once; a flood of them waits a few at a time.
    if ((kind == 'a' || kind == 'g' || kind == 's' || kind == 'w') && st.pickups.size() < kMaxGrants)
        st.pickups.push_back({parse_int(value), kind, value});
}

}  // namespace

// Uses the session's own clock; the other overload lets the caller supply the time.
void handle_message(RoyaleState& st, OnlineSession& s, const lib::Json& m) { handle_message(st, s, m, s.elapsed()); }

void handle_message(RoyaleState& st, OnlineSession& s, const lib::Json& m, float now) {
    const lib::Json* t = lib::member(m, "t");
    if (!t || !t->is_string()) return;
    const std::string& type = t->get_ref<const std::string&>();
    if (type == "game") on_game(st, s, m, now);
    else if (type == "round") on_round(st, s, m, now);
    else if (type == "kill") {
        const std::string victim = text_of(m, "victim");
        st.alive.erase(victim);
        // The victim is already out of the set, so with 3 others alive the rank is 4. A second
        // kill message for the same player does not change a settled result.
        if (victim == st.own_id && !st.ended) settle(st, now, st.alive.size() + 1);
    } else if (type == "gone") st.alive.erase(text_of(m, "id"));
    else if (type == "rend" || type == "end") on_result_line(st, now);
    else if (type == "brred") on_bombardment(st, m, now);
    else if (type == "brjump") on_jump(st, m);
    else if (type == "brpick") on_pick(st, m, now);
    else if (type == "brloot") {
        add_loot(st, m);
        if (const lib::Json* box = lib::member(m, "box"); box && box->is_array())
            st.set_note("A Caixa de Suprimentos apareceu!", now);
    } else if (type == "brnote") {
        const lib::Json* k = lib::member(m, "k");
        if (k && k->is_string() && k->get_ref<const std::string&>() == "box_pre")
            st.set_note("Caixa de Suprimentos aparecerá após 15 segundos.", now);
    }
}

// The player is both target and source, so this reports damage with no other player behind it.
lib::Json hit_message(const std::string& own_id, float damage, std::string_view weapon) {
    lib::Json m = lib::Json::object();
    m["t"] = "hit";
    m["targ"] = own_id;
    m["from"] = own_id;
    m["dmg"] = std::isfinite(damage) ? lib::Json(damage) : lib::Json(nullptr);
    m["head"] = false;
    m["helm"] = 0;
    m["w"] = parse_int(weapon);
    return m;
}

}  // namespace royale
