// The remote players between their state frames: the smoothed pose played out a little
// behind the samples, the states this client makes for its hosted bots, the timed events
// (replayed shots, upper-body clips) and the room-size bound on the records.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "sessao/online.hpp"

namespace online {
namespace {

constexpr float kAtrasoInicialRemoto = 0.12f;
constexpr float kTeleport = 4.0f;          // samples this far apart are not blended
constexpr float kWalkOn = 0.2f;            // s past the newest sample the body walks on
constexpr float kWallGap = 0.475f;         // walking on stops this short of a wall
constexpr float kChest = 0.9f;
constexpr float kCatchUp = 15.0f;
constexpr float kShotFlash = 0.06f;
// Serves twice: a hit counts towards a predicted death for this long, and a predicted death that
// nothing has confirmed is undone after it.
constexpr float kPredictionLife = 1.5f;
constexpr float kMaxPredicted = 400;   // one hit's share of a predicted death
constexpr float kNetstatEvery = 5;
constexpr std::size_t kDefaultRoom = 16;

// The room's size as a "players" text "n/size" states it; none without a readable one.
std::optional<std::size_t> stated_size(const std::optional<lib::Json>& room) {
    // Reads the digits right after the first slash, so "3/12" gives 12; whatever follows the
    // digits is ignored. No text, no slash, no digits, a number too large for size_t or a size
    // below 2 gives none, and the callers then fall back to kDefaultRoom.
    if (!room) return std::nullopt;
    const lib::Json* players_text = lib::member(*room, "players");
    if (!players_text || !players_text->is_string()) return std::nullopt;
    const std::string& t = players_text->get_ref<const std::string&>();
    const auto slash = t.find('/');
    if (slash == std::string::npos) return std::nullopt;
    std::size_t size = 0;
    const auto r = std::from_chars(t.data() + slash + 1, t.data() + t.size(), size);
    if (r.ec != std::errc{} || size < 2) return std::nullopt;
    return size;
}

glm::vec3 v3(const net::StateEntry& e) { return {e.x, e.y, e.z}; }
glm::vec3 v3(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }
std::array<float, 3> arr(glm::vec3 v) { return {v.x, v.y, v.z}; }

}  // namespace

// Brings an angle into -pi..pi. After fmod it lies within one turn of zero, so a single correction
// is enough: 3.5 becomes about -2.78. A value that is not finite reads 0, which keeps it out of
// the yaw sums built on this.
float wrap_angle(float a) {
    constexpr float pi = std::numbers::pi_v<float>;
    if (!std::isfinite(a)) return 0;
    a = std::fmod(a, 2 * pi);
    if (a > pi) a -= 2 * pi;
    if (a < -pi) a += 2 * pi;
    return a;
}

std::string_view weapon_anim_folder(std::string_view w) {
    if (w.empty() || w == "+" || w == "-") return "assultrifle";
    if (w == "k5") return "handgun";
    if (w == "m7") return "knife";
    if (w == "k400") return "throw";
    std::string_view digits = w;
    // The sign is dropped for the digit check alone; the number parsed below keeps a minus.
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "assultrifle";
    std::int64_t id = 0;
    // from_chars takes a leading minus only.
    const std::string_view parse = w.front() == '+' ? w.substr(1) : w;
    const auto r = std::from_chars(parse.data(), parse.data() + parse.size(), id);
    // A number beyond 64 bits lands here and gets the default folder like any other unreadable id.
    if (r.ec != std::errc{} || r.ptr != parse.data() + parse.size()) return "assultrifle";
    // The folder follows the hundred-thousands place of the last seven digits: 508001 / 100000 is
    // 5, so "throw". A negative id gives zero or a negative quotient and falls to the default.
    switch ((id % 10'000'000) / 100'000) {
    case 2: return "handgun";
    case 3: return "knife";
    case 4:
    case 5: return "throw";
    default: return "assultrifle";
    }
}

std::vector<anim::BoneOverride> arm_raise_overrides(const anim::Skeleton& skeleton, float yaw) {
    static constexpr std::array<std::pair<std::string_view, float>, 4> kRaise{
        {{"L_UpperArm", 0.9f}, {"R_UpperArm", 0.9f}, {"L_Forearm", -1.0f}, {"R_Forearm", -1.0f}}};
    // The horizontal axis the four bones turn about, rotated with the body: yaw 0 gives +x.
    const glm::vec3 right(std::cos(yaw), 0, -std::sin(yaw));
    std::vector<anim::BoneOverride> out;
    // A bone the skeleton lacks is skipped, so the result may hold fewer than four overrides.
    for (const auto& [name, angle] : kRaise)
        if (const auto bone = skeleton.find(name)) out.push_back({*bone, glm::angleAxis(angle, right)});
    return out;
}

// The next state starts afresh: with pose_ready off, interpolate puts the body straight on the
// newest sample instead of sliding it from its old place.
void RemotePlayer::forget_samples() {
    samples.clear();
    visible = false;
    pose_ready = false;
}

// Poses the body for playback time rt, which lies `delay` behind now, and returns the entry whose
// flags apply. At least one sample is required, since back() and front() are read unchecked.
net::StateEntry RemotePlayer::interpolate(float now, float dt, const RayCast& ray) {
    const float rt = now - delay;
    const std::size_t n = samples.size();
    const RemoteSample& newest = samples.back();

    const RemoteSample* older = nullptr;
    const RemoteSample* newer = nullptr;
    // Searches from the newest pair backwards and stops at the first whose older sample is not
    // after rt. When rt is past the newest sample or before the oldest, both pointers stay null.
    for (std::size_t k = n - 1; k >= 1 && n >= 2; --k) {
        if (samples[k - 1].time <= rt) {
            if (rt <= samples[k].time) {
                older = &samples[k - 1];
                newer = &samples[k];
            }
            break;
        }
    }

    net::StateEntry state;
    // Flags cannot be blended, so the entry nearer in time is taken whole, a tie going to the
    // newer. With samples at 1.00 and 1.10 and rt 1.03, 0.07 > 0.03 picks the older.
    if (older) state = (newer->time - rt) > (rt - older->time) ? older->entry : newer->entry;
    else state = samples.front().time > rt ? samples.front().entry : newest.entry;

    ++frames_drawn;
    if (rt > newest.time) ++frames_stale;

    if (!pose_ready) {
        pose_ready = true;
        pos = arr(v3(newest.entry));
        yaw = newest.entry.yaw;
        pitch = newest.entry.pitch;
    } else if (older && glm::distance(v3(older->entry), v3(newer->entry)) < kTeleport) {
        // The 1 ms floor avoids a division by zero when two samples share a time.
        const float j = (rt - older->time) / std::max(newer->time - older->time, 0.001f);
        pos = arr(v3(older->entry) + (v3(newer->entry) - v3(older->entry)) * j);
        // Turns the short way round: from 3.0 to -3.0 the difference of -6 wraps to about 0.28.
        yaw = older->entry.yaw + wrap_angle(newer->entry.yaw - older->entry.yaw) * j;
        pitch = older->entry.pitch + (newer->entry.pitch - older->entry.pitch) * j;
    } else if (rt > newest.time && n > 1 && rt - newest.time < kWalkOn &&
               glm::distance(v3(samples[n - 2].entry), v3(newest.entry)) < kTeleport) {
        const RemoteSample& prev = samples[n - 2];
        // Here k exceeds 1, carrying the last step onwards: samples at 1.0 and 1.1 with rt 1.15
        // give 1.5, half a step past the newest.
        const float k = (rt - prev.time) / std::max(newest.time - prev.time, 0.001f);
        const glm::vec3 p0 = v3(prev.entry), p1 = v3(newest.entry);
        // Height is carried on only when flag1 is set; otherwise it stays at the newest sample's.
        const float y = newest.entry.flag1 ? p0.y + (p1.y - p0.y) * k : p1.y;
        glm::vec2 off = glm::vec2(p0.x, p0.z) + (glm::vec2(p1.x, p1.z) - glm::vec2(p0.x, p0.z)) * k - glm::vec2(p1.x, p1.z);
        const float l = glm::length(off);
        // The length check guards the divisions by l, and an empty ray function leaves the walk
        // unchecked.
        if (l > 0.001f && ray) {
            // The ray reaches kWallGap beyond the step, so a wall just past its end still shortens
            // it. A step of 0.5 with a hit at 0.675 leaves 0.2, a factor of 0.4.
            if (const auto d = ray({p1.x, p1.y + kChest, p1.z}, {off.x / l, 0, off.y / l}, l + kWallGap))
                off *= std::min(std::max(*d - kWallGap, 0.0f) / l, 1.0f);
        }
        pos = {p1.x + off.x, y, p1.z + off.y};
        yaw = newest.entry.yaw;
        pitch = newest.entry.pitch;
    } else {
        // An exponential share of the remaining distance, so the catch-up speed does not depend on
        // the frame rate: at 60 frames a second each frame closes about 22%. Pairs too far apart
        // to blend, and playback times outside the samples or past the walk-on, end up here.
        const float w = 1 - std::exp(-kCatchUp * dt);
        const glm::vec3 target = v3(newest.entry), here = v3(pos);
        pos = glm::distance(target, here) > kTeleport ? arr(target) : arr(here + (target - here) * w);
        yaw += wrap_angle(newest.entry.yaw - yaw) * w;
        pitch += (newest.entry.pitch - pitch) * w;
    }
    crouched = state.flag0;
    return state;
}

// The smallest of the room's current text, the seats fixed on entry and kMaxRoomSeats. After
// entering an "1/8" room, a later "1/16" still gives 8, while "1/4" gives 4.
std::size_t OnlineSession::room_size() const {
    std::size_t size = stated_size(room).value_or(kDefaultRoom);
    if (seats) size = std::min(size, *seats);
    return std::min(size, kMaxRoomSeats);
}

void OnlineSession::take_room(lib::Json r) {
    room = std::move(r);
    // What the server says of the room later may shrink the bounds, never widen them.
    if (!seats) seats = std::min(stated_size(room).value_or(kDefaultRoom), kMaxRoomSeats);
}

// Seats must go with the room, or the next room would stay bound by this one's size.
void OnlineSession::drop_room() {
    room.reset();
    seats.reset();
}

// States for ids outside the roster are dropped, so they cannot add players, and a dead player's
// are ignored until something clears `dead`.
void OnlineSession::apply_remote_state(net::StateEntry entry) {
    const float now = elapsed();
    auto it = players.find(entry.id);
    if (it == players.end() || it->second.dead) return;
    RemotePlayer& p = it->second;
    if (!p.visible) p.pose_ready = false;
    p.samples.push_back({now - kAtrasoInicialRemoto, std::move(entry)});
    while (p.samples.size() > kMaxSamples) p.samples.pop_front();
    p.visible = true;
}

// Due at once, so the next update_remote_players replays it along with the shots received from
// other players.
void OnlineSession::queue_remote_event(const std::string& shooter, std::array<float, 3> origin,
                                       std::array<float, 3> dir, std::string weapon) {
    queue(events, RemoteEvent{elapsed(), RemoteEvent::Shot{shooter, std::move(weapon), origin, dir}});
}

void OnlineSession::update_remote_players(float dt) {
    const float now = elapsed();
    // Flashes fade before the events run, so a shot replayed in this frame keeps its full
    // kShotFlash.
    for (auto& [id, p] : players) p.shot_flash = std::max(p.shot_flash - dt, 0.0f);

    // Read once, on the first call; a later change to the environment has no effect.
    static const bool netstat_on = lib::env::get("KV_NETSTAT").has_value();
    if (netstat_on && now >= netstat_at) {
        netstat_at = now + kNetstatEvery;
        for (auto& [sender, st] : netstat) {
            if (st.count == 0) continue;
            const double c = st.count, mean = st.sum / c;
            // Rounding can push the variance slightly below zero, which sqrt would turn into NaN.
            const double dev = std::sqrt(std::max(st.sum_sq / c - mean * mean, 0.0));
            lib::log(fmt::format("netstat {}: {} chegadas, intervalo medio {:.1f} ms, desvio {:.1f} ms, max {:.0f}",
                                 sender, st.count, mean, dev, st.largest));
            st.count = 0;
            st.sum = st.sum_sq = st.largest = 0;
        }
        std::uint64_t stale = 0, drawn = 0;
        std::vector<std::int32_t> atrasos;
        for (auto& [id, p] : players) {
            stale += p.frames_stale;
            drawn += p.frames_drawn;
            // Clamped before the cast, because converting a float outside the integer's range is
            // undefined.
            if (p.visible) atrasos.push_back(static_cast<std::int32_t>(std::clamp(p.delay * 1000.0f, -2e9f, 2e9f)));
            p.frames_stale = p.frames_drawn = 0;
        }
        lib::log(fmt::format("netstat desenho: {} de {} quadros sem estado novo (extrapolando/alcancando); atrasos [{}]",
                             stale, drawn, fmt::join(atrasos, ", ")));
    }

    // The whole queue is scanned: due times carry a delay per sender, so an event behind a waiting
    // one may already be due.
    for (auto it = events.begin(); it != events.end();) {
        if (it->due > now) {
            ++it;
            continue;
        }
        if (const auto* a = std::get_if<RemoteEvent::Action>(&it->body)) {
            if (auto p = players.find(a->player); p != players.end() && !p->second.dead) {
                p->second.pending_action = a->clip;
                p->second.action_tag = a->clip;
            }
        } else if (const auto* s = std::get_if<RemoteEvent::Shot>(&it->body)) {
            if (auto p = players.find(s->shooter); p != players.end()) {
                p->second.shot_flash = kShotFlash;
                p->second.fire_pending = true;
            }
            // A shot is passed on even when its shooter has left the roster; once the list is
            // full, further shots are dropped.
            if (shots.size() < kMaxQueued) shots.push_back({s->weapon, s->origin, s->dir, s->shooter});
        }
        it = events.erase(it);
    }

    for (auto& [id, p] : players) {
        // A server "kill" sets predicted_death to 0, so a confirmed death is never revived here.
        if (p.predicted_death != 0 && now - p.death_time > kPredictionLife) p.cancel_predicted_death();
    }
}

// Shows a kill before the server reports it, and only with KV_PREDICT set. The window holds this
// client's recent hits; each "hp" message naming this client as the source removes the oldest, so
// the sum is damage not yet reflected in p.hp.
void OnlineSession::predict_kill(const std::string& target, float damage, bool head) {
    if (!lib::env::get("KV_PREDICT")) return;
    const auto it = players.find(target);
    if (it == players.end()) return;
    RemotePlayer& p = it->second;
    const float now = elapsed();
    std::erase_if(p.damage_window, [&](const auto& e) { return !(now - e.first < kPredictionLife); });
    // The victim's own damage protection, as the server applies it.
    float protection = 0;
    for (const std::int64_t item : p.items) {
        const float v = item == 30 ? 0.05f : item == 44 ? 0.10f : item == 207 ? 0.15f : item == 79 ? 0.20f : 0.0f;
        // The largest value counts, not the sum: items 30 and 79 together give 0.20.
        protection = std::max(protection, v);
    }
    if (p.damage_window.size() >= kMaxSamples) p.damage_window.erase(p.damage_window.begin());
    // The cap comes before the protection: 1000 damage at 0.20 counts as 320.
    p.damage_window.emplace_back(now, std::min(damage, kMaxPredicted) * (1 - protection));
    float sum = 0;
    for (const auto& [t, amount] : p.damage_window) sum += amount;
    // Pending hits of 60 and 60 against 100 health predict a death. The negated comparison also
    // stops on a NaN sum.
    if (p.dead || p.form || !(sum >= p.hp)) return;
    p.dead = true;
    p.predicted_death = 1;
    p.death_time = now;
    p.killer = my_id;
    p.death_kind = head ? 'H' : 'A';
}

std::vector<Participant> OnlineSession::remote_player_ids() const {
    std::vector<Participant> out;
    // In this mode four fixed entries precede the roster, whoever is in it; duplicates are not
    // removed.
    if (mode == "zombie")
        for (const char* c : {"602058", "602059", "602060", "602061"}) out.push_back({c, 0, lib::Json()});
    for (const auto& [id, p] : players) out.push_back({p.chara, p.team, p.parts});
    return out;
}

}  // namespace online
