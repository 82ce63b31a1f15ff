// The escape mode's messages, banners and escape points.
#include "modos/dino.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nucleo/trabalhadores.hpp"
#include "rede/content.hpp"

namespace dino {
namespace {

using online::DinoState;
using online::OnlineSession;

// Applies the escape mode's server messages to the session's DinoState and watches for a player
// reaching an escape point. handle_message picks a handler by the message's "t"; the "game" and
// "round" handlers set the sides, the round's start time and its banner, and "rend" sets the
// result. The escape points come by another path: a worker thread fetches and parses them and
// sends the list through the channel whose receiving end is kept in the state. touch_escape_point
// then needs both the round's start time and the points.
std::string announcer(std::string_view name) { return fmt::format("/static/game/snd/mv_ann_{}.wav", name); }

// An integer member that fits 32 bits, else `def` (missing, fractional, text or too large).
std::int32_t int32_of(const lib::Json& j, std::string_view key, std::int32_t def) {
    const lib::Json* v = lib::member(j, key);
    const std::optional<std::int64_t> i = v ? lib::json_int(*v) : std::nullopt;
    if (!i || *i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max()) return def;
    return static_cast<std::int32_t>(*i);
}

std::string text_of(const lib::Json& j, std::string_view key) {
    const lib::Json* v = lib::member(j, key);
    return v ? online::value_text(*v) : std::string();
}

// The sides of a round: the dinosaur team and its T-Rex (none when missing or null).
void read_sides(DinoState& st, const lib::Json& esc) {
    st.dino_team = int32_of(esc, "dino", 0);
    const lib::Json* t = lib::member(esc, "trex");
    if (t && !t->is_null()) st.trex = online::value_text(*t);
    else st.trex.reset();
}

// "score" as an array: the two teams' counts (missing or non-integers 0).
void read_score(OnlineSession& s, const lib::Json& m) {
    const lib::Json* a = lib::member(m, "score");
    if (!a || !a->is_array()) return;
    // Both scores are written each time, so a shorter array sets the rest to 0; a message with no
    // array leaves the old score.
    for (std::size_t i = 0; i < 2; ++i) s.score[i] = i < a->size() ? lib::json_int((*a)[i]).value_or(0) : 0;
}

// The round's elapsed time: a missing one is 0.
float elapsed_of(const lib::Json* holder) {
    const lib::Json* v = holder ? lib::member(*holder, "el") : nullptr;
    return v ? online::float_in(*v).value_or(0.0f) : 0.0f;
}

void on_game(DinoState& st, OnlineSession& s, const lib::Json& m, float now) {
    // Starts from a fresh state so that no banner, result or touch cooldown of the previous game
    // survives. The swap, the chosen kind and the points with their channel are carried over;
    // dropping the channel would lose a load still under way.
    DinoState fresh;
    fresh.swap = st.swap;
    fresh.chosen = st.chosen;
    fresh.points_rx = std::move(st.points_rx);
    fresh.points = std::move(st.points);
    st = std::move(fresh);
    const lib::Json* game = lib::member(m, "game");
    const lib::Json* r = game ? lib::member(*game, "rnd") : nullptr;
    if (const lib::Json* esc = r ? lib::member(*r, "esc") : nullptr; esc && esc->is_object()) read_sides(st, *esc);
    const float el = elapsed_of(r);
    // On the session's clock: at now = 100 an elapsed 12 gives 88. A negative elapsed time puts
    // the start in the future, and touch_escape_point reports nothing until then.
    st.round_start = now - el;
    st.apply_form(s);
    // A client that joins five seconds or more into the round gets no start banner or announcement
    // from here.
    if (el < 5) start_round_banner(st, s.team, now, el);
}

void on_round(DinoState& st, OnlineSession& s, const lib::Json& m, float now) {
    if (const lib::Json* esc = lib::member(m, "esc"); esc && esc->is_object()) read_sides(st, *esc);
    // Unlike on_game this keeps the rest of the state, so what belongs to the past round is
    // cleared by hand. A cooldown left here would block a player's first touch of the new round.
    st.touch_next.clear();
    st.fim.reset();
    st.result_sound.reset();
    const float el = elapsed_of(&m);
    st.round_start = now - el;
    st.apply_form(s);
    start_round_banner(st, s.team, now, el);
}

void on_rend(DinoState& st, const OnlineSession& s, const lib::Json& m, float now) {
    const lib::Json* w = lib::member(m, "win");
    // A missing or non-integer winner becomes -1, which reads as a draw.
    const std::int64_t win = w ? lib::json_int(*w).value_or(-1) : -1;
    const bool won = win == s.team;
    // The draw is tested before `won`, so a negative winner shows "EMPATE" whatever the own team's
    // number is.
    st.fim = DinoState::Fim{win < 0 ? "EMPATE" : won ? "VITÓRIA" : "DERROTA", won, now + 5};
    // The sound is timed for the moment the result text expires, five seconds on.
    if (win >= 0) st.result_sound = std::pair{now + 5, won};
}

}  // namespace

std::vector<std::string> mission_sound_paths() {
    std::vector<std::string> out;
    for (std::string_view n : {"mission_success", "mission_fail", "start_mission_1", "start_mission_2", "start_mission_3"})
        out.push_back(announcer(n));
    return out;
}

void start_round_banner(DinoState& st, std::int32_t team, float now, float el) {
    st.round_started = true;
    st.round_started_at = now;
    // A round still to begin delays the banner to its start: now = 50 with el = -3 shows it from
    // 53 to 56. For a round already running it shows at once.
    float start = std::max(now, now - el);
    if (std::isnan(now - el)) start = now;
    st.banner = online::Banner{team == st.dino_team ? "Stop the human from escaping!" : "Escape from the dinosaurs!", start,
                               start + 3, 0};
    // Saturating: a negative time gives 0, a huge one the largest value.
    const double ms = std::clamp(static_cast<double>(now) * 1000.0, 0.0, 4294967295.0);
    // The clock picks one of three announcements: 12.5 s is 12500 ms, the remainder by 3 is 2, so
    // start_mission_3 plays. NaN passes through the clamp and needs its own test, since converting
    // it to an integer is undefined.
    const auto n = static_cast<std::uint32_t>(std::isnan(ms) ? 0.0 : ms) % 3 + 1;
    // Queued for the banner's start, so voice and text come together even when the round begins
    // later.
    online::queue_sound(st.sounds, {announcer(fmt::format("start_mission_{}", n)), start}, now);
}

void show_escape_banner(DinoState& st, float now) { st.banner = online::Banner{"Escape!", now, now + 2, 0}; }

void handle_message(DinoState& state, OnlineSession& session, const lib::Json& message) {
    handle_message(state, session, message, session.elapsed());
}

void handle_message(DinoState& st, OnlineSession& s, const lib::Json& m, float now) {
    const lib::Json* t = lib::member(m, "t");
    // A message without a textual type is ignored; so is an unknown type, which matches no branch
    // below.
    if (!t || !t->is_string()) return;
    const std::string& type = t->get_ref<const std::string&>();
    if (type == "end") {
        st.banner.reset();
        st.fim.reset();
        st.result_sound.reset();
        st.round_started = false;
    } else if (type == "rend") {
        on_rend(st, s, m, now);
    } else if (type == "game") {
        on_game(st, s, m, now);
    } else if (type == "round") {
        on_round(st, s, m, now);
    } else if (type == "spawn") {
        // Other players' spawns are skipped: the form applied here is the own player's.
        if (text_of(m, "id") == s.my_id) st.apply_form(s);
    } else if (type == "touch") {
        // The score is taken from anyone's touch, but the banner is shown only for the own one.
        read_score(s, m);
        if (text_of(m, "id") == s.my_id) show_escape_banner(st, now);
    } else if (type == "escscore") {
        read_score(s, m);
    }
}

// ---- Escape points ----------------------------------------------------------------------

std::optional<Vec3> next_escape_point(const lib::Json& objects, std::size_t& index) {
    if (!objects.is_array()) return std::nullopt;
    while (index < objects.size()) {
        // The index moves on before any check, so skipped entries are passed for good and a caller
        // can loop until nullopt without meeting the same object twice.
        const lib::Json& o = objects[index++];
        if (!o.is_object()) continue;
        const lib::Json* type = lib::member(o, "type");
        if (!type || !type->is_string() || type->get_ref<const std::string&>() != "escape") continue;
        const lib::Json* pos = lib::member(o, "pos");
        if (!pos || !pos->is_array() || pos->size() < 3) continue;
        // Checked before the conversions below because get<float> throws on text or null.
        if (!(*pos)[0].is_number() || !(*pos)[1].is_number() || !(*pos)[2].is_number()) continue;
        return Vec3{(*pos)[0].get<float>(), (*pos)[1].get<float>(), (*pos)[2].get<float>()};
    }
    return std::nullopt;
}

std::vector<Vec3> parse_escape_points(std::string_view document, std::string_view map) {
    std::vector<Vec3> out;
    const auto doc = lib::parse_json(document);
    if (!doc || !doc->is_object()) return out;
    const std::string wanted = lib::to_lower(map);
    for (const auto& [key, value] : doc->items()) {
        // Comparing the lengths first spares lowering keys that cannot match.
        if (key.size() != map.size() || lib::to_lower(key) != wanted) continue;
        std::size_t i = 0;
        while (auto p = next_escape_point(value, i)) out.push_back(*p);
        break;   // the first matching key only
    }
    return out;
}

void load_escape_points(lib::Canal<std::vector<Vec3>>::Sender tx, std::filesystem::path cache_dir, std::string map) {
    auto client = content::ContentClient::new_client(cache_dir);
    auto body = client.get(std::string(kMissionObjs));
    if (!body) {
        // An empty list is sent on failure too, so the receiver gets an answer either way.
        tx.send({});
        return;
    }
    tx.send(parse_escape_points(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()), map));
}

void spawn_escape_points_loader(DinoState& state, const std::filesystem::path& cache_dir, std::string map) {
    lib::Canal<std::vector<Vec3>> canal;
    try {
        // The thread owns its sender and its copies of the path and map, so it does not depend on
        // this call's arguments staying alive. The sender is taken before the channel itself is
        // moved into the state.
        trabalhadores::iniciar([tx = canal.sender(), cache_dir, map = std::move(map)]() mutable {
            load_escape_points(std::move(tx), std::move(cache_dir), std::move(map));
        });
    } catch (const std::system_error& e) {
        lib::fatal(fmt::format("fuga: nao foi possivel criar a thread da carga: {}", e.what()));
    }
    // Replacing the old receiving end drops the result of an earlier load that was not yet
    // collected.
    state.points_rx = std::move(canal);
}

std::optional<lib::Json> touch_escape_point(DinoState& st, float now, const std::string& id, Vec3 pos) {
    if (now < st.round_start) return std::nullopt;
    // The cooldown is kept by player id, so one player's touch does not hold back another's.
    if (const auto it = st.touch_next.find(id); it != st.touch_next.end() && now < it->second) return std::nullopt;
    const auto [x, y, z] = pos;
    for (const Vec3& p : st.points) {
        // The reach is an upright cylinder, not a sphere: offsets of 2 and 2 give 2.83 and are
        // within 3, yet a height difference of 2.6 still fails. The negated test also turns down
        // NaN positions.
        const float dx = p[0] - x, dz = p[2] - z;
        if (!(std::sqrt(dx * dx + dz * dz) <= kTouchReach && std::fabs(p[1] - y) <= kTouchHeight)) continue;
        // Set only on a hit, so a miss costs nothing; a touch at 42 blocks this id until 52.
        // Returning here reports one point even where two overlap.
        st.touch_next[id] = now + kTouchCooldown;
        const auto num = [](float v) { return std::isfinite(v) ? lib::Json(v) : lib::Json(nullptr); };
        return lib::Json{{"t", "touch"}, {"id", id}, {"p", lib::Json::array({num(x), num(y), num(z)})}};
    }
    return std::nullopt;
}

}  // namespace dino
