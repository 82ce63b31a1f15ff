// The infection mode's messages and the banners they set.
#include "modos/infection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace infection {
namespace {

using online::InfectionState;
using online::OnlineSession;

// Ids read of one "zinf": the largest roster.
constexpr std::size_t kMaxIds = online::kMaxRoster;
// A banner is one line across the screen: a long list of alpha names is cut.
constexpr std::size_t kMaxBannerChars = 120;

// The first `n` characters of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
    std::size_t i = 0, chars = 0;
    while (i < s.size() && chars < n) {
        // Steps over the lead byte, then over the continuation bytes (10xxxxxx), so the cut never
        // splits a character: a two-byte "é" counts as one. A text shorter than the limit is
        // returned whole.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return s.substr(0, i);
}

std::string nick_of(const OnlineSession& s, const std::string& id) {
    const auto it = s.players.find(id);
    // An id that is not in the session's player list gives an empty name, and the banner is still
    // shown.
    return it == s.players.end() ? std::string() : it->second.name;
}

// The round's elapsed time "el" of a message through the session's one reader; 0 without one.
float elapsed_of(const lib::Json& m) {
    const lib::Json* v = lib::member(m, "el");
    return v ? online::float_in(*v).value_or(0.0f) : 0.0f;
}

// A banner starts at the message's moment, never before now.
float start_of(float now, float el) {
    // A positive elapsed time would put the start in the past, so now is used; a negative one
    // delays it: -2 at time 100 starts the banner at 102.
    const float start = std::max(now, now - el);
    return std::isnan(start) ? now : start;
}

bool is_true_or_one(const lib::Json* v) {
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    // Numbers must be stored as integers: 1 counts, while 1.0 and the text "1" do not.
    return v->is_number_integer() && v->get<std::int64_t>() == 1;
}

std::int64_t win_of(const lib::Json& m) {
    const lib::Json* w = lib::member(m, "win");
    if (!w || !w->is_number_integer()) return -1;
    // An unsigned value beyond the signed range is caught before the conversion; -1 stands for no
    // winner, and on_rend shows any negative value as a draw.
    return w->is_number_unsigned() && w->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()
               ? -1
               : w->get<std::int64_t>();
}

void on_round(InfectionState& st, OnlineSession& s, const lib::Json& m, float now) {
    const float el = elapsed_of(m);
    st.infection_started = false;
    st.last_survivor.reset();
    st.countdown_shown = 0;
    // Counted from the round's own beginning: a message that arrives 4 s into the round leaves 4 s
    // less of the countdown.
    st.infection_at = now - el + kCountdown;
    st.infected.clear();
    for (auto& [id, p] : s.players) {
        // Players already on the human side are left untouched; those infected or on team 0 are
        // turned back into humans.
        if (!p.infected && p.team != 0) continue;
        if (const auto it = st.human_chara.find(id); it != st.human_chara.end()) p.chara = it->second;
        p.infected = false;
        p.team = 1;
        p.dead = false;
        p.forget_samples();
    }
    // Cleared only after the loop, which reads the saved characters to give each player its human
    // look back.
    st.human_chara.clear();
    // The swap to the human body is requested only if the own player was infected, so a player who
    // stayed human gets no needless swap.
    if (st.me_infected) {
        st.me_infected = false;
        st.me_alpha = false;
        st.swap = online::InfectionSwap::Human;
    }
    s.team = 1;
    st.fim.reset();
    st.result_sound.reset();
    const float start = start_of(now, el);
    set_banner(st, fmt::format("Sobreviva! Infecção em {} s", 15), start, 3, 0);
    // Saturating: a negative time gives 0, a huge one the largest value.
    const double ms = std::clamp(static_cast<double>(now) * 1000.0, 0.0, 4294967295.0);
    const auto n = static_cast<std::uint32_t>(std::isnan(ms) ? 0.0 : ms) % 3 + 1;
    online::queue_sound(st.sounds, {announcer_sound(fmt::format("start_mission_{}", n)), start}, now);
}

void on_zlast(InfectionState& st, OnlineSession& s, const lib::Json& m, float now) {
    // The first announcement of a round counts and repeats are ignored, until on_round or on_game
    // clears the field.
    if (st.last_survivor) return;
    const std::string id = online::value_text(lib::member(m, "id") ? *lib::member(m, "id") : lib::Json());
    if (id == s.my_id) {
        // Raised only when the own player is the survivor; for anybody else the message just sets
        // a banner.
        st.refill = true;
        set_banner(st, "ÚLTIMO SOBREVIVENTE! +50% de dano", now, 3, 1);
    } else {
        set_banner(st, fmt::format("Último sobrevivente: {}", nick_of(s, id)), now, 3, 1);
    }
    st.last_survivor = id;
}

void on_game(InfectionState& st, OnlineSession& s, const lib::Json& m, float now) {
    // The body swap is carried over the reset, so that a request made before this message is not
    // lost with the old state.
    const online::InfectionSwap swap = st.swap;
    st = InfectionState{};
    st.swap = swap;
    const lib::Json* game = lib::member(m, "game");
    const lib::Json* r = game ? lib::member(*game, "rnd") : nullptr;
    st.infection_at = now - (r ? elapsed_of(*r) : 0.0f) + kCountdown;
    const lib::Json* zom = r ? lib::member(*r, "zom") : nullptr;
    // Without a running infection the fresh state stands as it is, with only the countdown set.
    if (!zom || !zom->is_boolean() || !zom->get<bool>()) return;
    st.infection_started = true;
    // An infinite time can never be reached, so the countdown cannot start the infection a second
    // time.
    st.infection_at = std::numeric_limits<float>::infinity();
    if (const lib::Json* ents = lib::member(*game, "ents"); ents && ents->is_array()) {
        for (const lib::Json& e : *ents) {
            const lib::Json* team = lib::member(e, "team");
            // Entities without an integer team are skipped; those on team 0 are infected as
            // ordinary ones, not as alphas.
            if (!team || !team->is_number_integer() || team->get<std::int64_t>() != 0) continue;
            const lib::Json* id = lib::member(e, "id");
            st.infect(s, online::value_text(id ? *id : lib::Json()), false);
        }
    }
    s.respawn_pending = false;   // joining a running infection: the own body stays where it is
}

void on_zinf(InfectionState& st, OnlineSession& s, const lib::Json& m, float now) {
    std::vector<std::string> ids;
    if (const lib::Json* a = lib::member(m, "ids"); a && a->is_array()) {
        for (const lib::Json& v : *a) {
            // The type is tested first because get_ref throws on a value that is not a string.
            // Rejected entries do not count towards kMaxIds.
            if (!v.is_string() || v.get_ref<const std::string&>().size() > online::kMaxIdBytes) continue;
            if (ids.size() >= kMaxIds) break;
            ids.push_back(v.get<std::string>());
        }
    }
    const bool alpha = is_true_or_one(lib::member(m, "alpha"));
    for (const std::string& id : ids) st.infect(s, id, alpha);
    // Later infections end here; only the alpha message starts the infection, sets a banner and
    // queues the scream.
    if (!alpha) return;
    st.infection_started = true;
    st.infection_at = std::numeric_limits<float>::infinity();
    if (std::ranges::find(ids, s.my_id) != ids.end()) {
        set_banner(st, "VOCÊ É O INFECTADO ALFA!", now, 3, 1);
    } else {
        std::string nicks;
        for (std::size_t i = 0; i < ids.size(); ++i) nicks += (i ? ", " : "") + nick_of(s, ids[i]);
        set_banner(st, first_chars(fmt::format("Infectado alfa: {}", nicks), kMaxBannerChars), now, 3, 1);
    }
    online::queue_sound(st.sounds, {std::string(kScream), now}, now);
}

void on_rend(InfectionState& st, OnlineSession& s, const lib::Json& m, float now) {
    const std::int64_t win = win_of(m);
    set_banner(st, win == 0 ? "Todos foram infectados!" : "Os humanos sobreviveram!", now, 5, 0);
    // The winner is a team number compared with the own team at this moment, so an infected player
    // wins with team 0 and a human with team 1.
    const bool won = win == s.team;
    st.fim = InfectionState::Fim{win < 0 ? "EMPATE" : won ? "VITÓRIA" : "DERROTA", won, now + 5};
    // The sound is due when the five-second banner ends, and a draw queues none.
    if (win >= 0) st.result_sound = std::pair{now + 5, won};
}

}  // namespace

std::string announcer_sound(std::string_view name) { return fmt::format("/static/game/snd/mv_ann_{}.wav", name); }

void set_banner(InfectionState& state, std::string text, float from, float duration, std::uint8_t style) {
    // There is a single banner, so a new one replaces the old at once, even if that one had time
    // left. Set from 20 with a duration of 3, it ends at 23.
    state.banner = online::Banner{std::move(text), from, from + duration, style};
}

void handle_message(InfectionState& state, OnlineSession& session, const lib::Json& message) {
    // The clock is read once, so every time derived from one message shares the same instant.
    handle_message(state, session, message, session.elapsed());
}

void handle_message(InfectionState& state, OnlineSession& session, const lib::Json& message, float now) {
    // The claw's model is loaded with the match's weapons.
    if (std::ranges::find(session.preload, kClaw) == session.preload.end()) session.preload.emplace_back(kClaw);
    const std::string type = lib::json_str(message, "t");
    if (type == "end") {
        // The match is over: a result, banner or result sound still waiting from the last round
        // must not appear after it.
        state.fim.reset();
        state.banner.reset();
        state.result_sound.reset();
    } else if (type == "round") {
        on_round(state, session, message, now);
    } else if (type == "zlast") {
        on_zlast(state, session, message, now);
    } else if (type == "spawn") {
        const lib::Json* id = lib::member(message, "id");
        // Only the own spawn while infected changes the health here, to 2000 for an alpha and 1000
        // for any other infected.
        if (id && online::value_text(*id) == session.my_id && state.me_infected) session.hp = state.me_alpha ? 2000 : 1000;
    } else if (type == "game") {
        on_game(state, session, message, now);
    } else if (type == "zinf") {
        on_zinf(state, session, message, now);
    } else if (type == "rend") {
        on_rend(state, session, message, now);
    }
}

}  // namespace infection
