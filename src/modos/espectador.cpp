// The killcam recorder and its replay clock, the choice of the watched player and the
// spectator camera. The overlays are in espectador_overlay.cpp.
#include "modos/espectador.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/geometric.hpp>

namespace espectador {
namespace {

// Records players' poses, tagged events and effects, plays a stretch of them back as a killcam,
// and separately chooses and films a living player to watch. start_killcam marks a window of the
// recording; advance_killcam, called every frame, turns it into a running replay and moves
// replay_prev and replay_now. pose_at and the window queries then read the recording at that
// clock. For the live view, SpectateTarget::update settles the target before orbit_camera places
// the camera, and both share cam_valid and eye_height: a change of target resets them so that the
// camera jumps instead of gliding.
constexpr float kTrackTail = 0.2f;
constexpr float kGap = 0.3f;
constexpr float kSlow = 0.4f, kRunning = 2.8f;
constexpr float kTinyStep = 0.001f;
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;

// A state float as an integer: saturating, NaN as 0.
std::int64_t state_bits(float v) {
    if (std::isnan(v)) return 0;
    // The bounds lie just inside the 64-bit range, so the cast below cannot overflow, which would
    // be undefined.
    if (v >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Works from the front alone, which relies on entries being appended in time order.
template <typename Ring, typename Time>
void drop_old(Ring& ring, float now, Time time_of) {
    while (!ring.empty() && now - time_of(ring.front()) > kRingSeconds) ring.pop_front();
}

bool in_window(float t, float from, float to) { return t > from && t <= to; }

}  // namespace

// ---- Recorder ---------------------------------------------------------------------------

std::size_t Spectator::record_pose(float now, const std::string& name, std::array<float, 3> pos, float yaw,
                                   float pitch, std::uint8_t crouched, std::uint8_t dead) {
    auto& track = tracks[name];
    // Packs two flags into one float: 1 for crouched and 2 for dead, so a dead crouching player is
    // 3. This needs `crouched` to be 0 or 1; pose_at takes the bits apart again.
    const float state = static_cast<float>(crouched) + (dead != 0 ? 2.0f : 0.0f);
    track.push_back({now, pos[0], pos[1], pos[2], yaw, pitch, state});
    while (track.size() > kTrackSamples) track.pop_front();
    return track.size();
}

std::optional<ReplayPose> Spectator::pose_at(const std::string& name, float t) const {
    const auto it = tracks.find(name);
    if (it == tracks.end() || it->second.empty()) return std::nullopt;
    const auto& track = it->second;
    // Past the last sample the pose is held for another 0.2 s, then the player counts as absent.
    if (t < track.front().t || t > track.back().t + kTrackTail) return std::nullopt;
    std::size_t i = 0;
    // Searches from the newest sample back for the last one not after t. The test above ensures
    // that the first sample qualifies, so `i` is valid.
    for (std::size_t k = track.size(); k-- > 0;)
        if (track[k].t <= t) {
            i = k;
            break;
        }
    // At the newest sample both ends are the same one, which makes dt and u 0 and holds the pose
    // still.
    const std::size_t j = i + 1 < track.size() ? i + 1 : i;
    const PoseSample& a = track[i];
    const PoseSample& b = track[j];
    const float dt = b.t - a.t;
    // The share of the way from a to b: samples at 10.0 and 10.1 give 0.5 at 10.05. Nearly equal
    // times stay at a, avoiding a division by almost zero.
    const float u = dt > kTinyStep ? std::min((t - a.t) / dt, 1.0f) : 0.0f;
    const std::int64_t sa = state_bits(a.state), sb = state_bits(b.state);
    const float eye_a = (sa & 1) ? kEyeCrouched : kEyeStanding;
    const float eye_b = (sb & 1) ? kEyeCrouched : kEyeStanding;
    // Turns the short way round: from 3.0 to -3.0 the difference is -6, which becomes about 0.28,
    // so the player does not spin almost a full circle.
    float d = std::fmod(b.yaw - a.yaw, kTwoPi);
    if (d > kPi) d -= kTwoPi;
    if (d < -kPi) d += kTwoPi;

    ReplayPose p;
    p.x = a.x + u * (b.x - a.x);
    p.y = a.y + u * (b.y - a.y);
    p.z = a.z + u * (b.z - a.z);
    p.yaw = a.yaw + u * d;
    p.pitch = a.pitch + u * (b.pitch - a.pitch);
    p.eye = eye_a + u * (eye_b - eye_a);
    float vx = 0, vz = 0;
    if (dt > kTinyStep) {
        vx = (b.x - a.x) / dt;
        vz = (b.z - a.z) / dt;
    }
    const float speed = std::sqrt(vx * vx + vz * vz);
    if (speed > kSlow) {
        // Turns the velocity into the player's own frame using the yaw just interpolated: moving
        // straight ahead gives (0, -1) whatever the yaw. At 0.4 or slower the direction keeps its
        // default.
        const float c = std::cos(p.yaw), s = std::sin(p.yaw);
        p.move_dir = {(vx * c - vz * s) / speed, (vx * s + vz * c) / speed};
    }
    p.crouched = (sa & 1) != 0;
    // Hidden when dead at the earlier sample, or when the samples are over 0.3 s apart: across
    // such a gap the interpolation would slide the player through places never recorded.
    p.hidden = (sa & 2) != 0 || dt > kGap;
    p.running = speed > kRunning;
    return p;
}

void Spectator::record_tagged_event(float now, const std::string& name, const std::string& tag) {
    // During a replay nothing is added, so events raised by the playback do not enter the
    // recording or push older ones out.
    if (replaying) return;
    tagged_events.push_back({name, now, tag});
    drop_old(tagged_events, now, [](const TaggedEvent& e) { return e.t; });
}

void Spectator::record_effect(float now, const EffectEvent& e) {
    if (replaying) return;
    effects.emplace_back(now, e);
    // Two limits apply: age first, then the count, which bounds the memory in a burst of effects.
    drop_old(effects, now, [](const auto& p) { return p.first; });
    while (effects.size() > kMaxEffects) effects.pop_front();
}

std::vector<EffectEvent> Spectator::effects_in_window() const {
    std::vector<EffectEvent> out;
    for (const auto& [t, e] : effects)
        if (in_window(t, replay_prev, replay_now)) out.push_back(e);
    return out;
}

std::vector<std::string> Spectator::tagged_event_in_window(const std::string& name) const {
    std::vector<std::string> out;
    for (const TaggedEvent& e : tagged_events)
        if (e.name == name && in_window(e.t, replay_prev, replay_now)) out.push_back(e.tag);
    return out;
}

void Spectator::drop_recording() {
    tracks.clear();
    tagged_events.clear();
    effects.clear();
    last_pose_time = -1e9f;
}

bool Spectator::start_killcam(float now, float death_time, const std::string& who, std::uint32_t how,
                              const std::string& with, const std::string& victim) {
    // No replay without a named killer, for a player's own doing or with nothing recorded. Below,
    // killer and victim must each have kMinSamples poses as well. A refusal changes nothing, so a
    // replay already set up stays.
    if (who.empty() || who == victim || tracks.empty()) return false;
    const auto enough = [&](const std::string& name) {
        const auto it = tracks.find(name);
        return it != tracks.end() && it->second.size() >= kMinSamples;
    };
    if (!enough(who) || !enough(victim)) return false;
    // Only arms the replay: advance_killcam starts it once start_time is reached.
    pending = true;
    start_time = now + kReplayDelay;
    killer = who;
    kind = how;
    weapon = with;
    window_end = death_time + kAfterDeath;
    // Measured back from the end, so the window lasts kReplaySeconds and closes kAfterDeath after
    // the death.
    window_start = window_end - kReplaySeconds;
    victim_seen = false;
    own_actor.reset();
    return true;
}

bool Spectator::stop_replay() {
    // Read before the flags are cleared, to tell the caller whether there was anything to stop.
    const bool was = pending || replaying;
    pending = replaying = false;
    own_actor.reset();
    return was;
}

void Spectator::prune_tracks(const std::function<bool(const std::string&)>& keep) {
    // Nothing is removed up to the limit. Beyond it every track that `keep` rejects goes, so the
    // count may stay above the limit if it accepts many.
    if (tracks.size() <= kMaxTracks) return;
    std::erase_if(tracks, [&](const auto& e) { return !keep(e.first); });
}

KillcamStep advance_killcam(Spectator& s, float now, bool dead, bool jump) {
    KillcamStep out;
    // Living again ends the replay without asking for a skip message.
    if (!dead) {
        (void)s.stop_replay();
        return out;
    }
    if (s.pending && now >= s.start_time) {
        s.replaying = true;
        s.pending = false;
        s.replay_started_at = now;
        // Both ends start equal, so the first frame's event window is empty.
        s.replay_prev = s.window_start;
        s.replay_now = s.window_start;
    } else if (s.replaying) {
        s.replay_prev = s.replay_now;
        // Computed from the start time instead of adding up frame times, so no error accumulates:
        // a window from 50 started at 70 stands at 51.5 when now is 71.5.
        s.replay_now = s.window_start + (now - s.replay_started_at);
    }
    // Tested before the jump key and returning at once, so a jump on the last frame is not handled
    // a second time.
    if (s.replaying && s.replay_now >= s.window_end) {
        (void)s.stop_replay();
        out.send_skip = true;
        return out;
    }
    if ((s.pending || s.replaying) && jump) {
        (void)s.stop_replay();
        out.send_skip = true;
    }
    return out;
}

// ---- The watched player -----------------------------------------------------------------

std::vector<std::string> SpectateTarget::candidates(const std::vector<SpectateCandidate>& list, bool enemies) {
    std::vector<std::string> mates, foes;
    for (const SpectateCandidate& c : list) {
        if (c.dead) continue;
        (c.same_team ? mates : foes).push_back(c.name);
    }
    // With no living teammate the enemies are offered whatever `enemies` says; otherwise they
    // follow the teammates, and only when allowed.
    if (mates.empty()) return foes;
    if (enemies) mates.insert(mates.end(), foes.begin(), foes.end());
    return mates;
}

void SpectateTarget::step(const std::vector<SpectateCandidate>& list, int s) {
    const std::vector<std::string> names = candidates(list, enemies_allowed);
    if (names.empty()) return;
    const auto n = static_cast<std::int64_t>(names.size());
    // Without a current target a step forward starts from -1 and lands on the first name, while a
    // step back starts from 0 and lands on the last.
    std::int64_t k = s > 0 ? -1 : 0;
    if (target)
        if (const auto it = std::ranges::find(names, *target); it != names.end()) k = it - names.begin();
    // The second remainder handles negative steps, since % keeps the sign in C++: with four names,
    // from 0 by -1, it gives (4 - 1) % 4 = 3.
    const std::int64_t index = (n + (s + k) % n) % n;
    const std::string& chosen = names[static_cast<std::size_t>(index)];
    if (!target || *target != chosen) {
        cam_valid = 0;
        eye_height = 0;
    }
    target = chosen;
    dead_timer = 0;
}

bool SpectateTarget::update(bool allowed, const std::vector<SpectateCandidate>& list,
                            const std::optional<std::string>& preferred, bool next, bool previous, float dt) {
    // Remembered even while spectating is not allowed, so a key held since before does not count
    // as a new press once it is.
    const bool old_next = std::exchange(prev_next, next);
    if (!allowed) {
        if (active) {
            active = false;
            target.reset();
            cam_valid = 0;
        }
        return false;
    }
    active = true;

    const SpectateCandidate* current = nullptr;
    if (target)
        for (const SpectateCandidate& c : list)
            if (c.name == *target) current = &c;
    bool keep = false;
    if (current) {
        if (!current->dead) {
            keep = true;
        } else {
            // A target who dies stays in view for up to 3 s of added frame time. One who is gone
            // from the list is replaced at once.
            dead_timer += dt;
            keep = dead_timer <= 3;
        }
    }
    if (!keep) {
        const std::vector<std::string> names = candidates(list, enemies_allowed);
        const bool mate_alive = std::ranges::any_of(list, [](const auto& c) { return c.same_team && !c.dead; });
        std::optional<std::string> chosen;
        // The preferred player is taken only when no teammate lives and the name is among the
        // candidates.
        if (preferred && !mate_alive && std::ranges::find(names, *preferred) != names.end()) chosen = preferred;
        // A lost teammate is followed by the next living one in list order, wrapping round: after
        // B in A, B, C come C, then A. If none lives the target becomes empty, and the next
        // update, having no current player, takes the branch below.
        if (!chosen && current && current->same_team) {
            std::vector<const SpectateCandidate*> mates;
            for (const SpectateCandidate& c : list)
                if (c.same_team) mates.push_back(&c);
            const auto at = std::ranges::find(mates, current);
            const std::size_t start = static_cast<std::size_t>(at - mates.begin());
            for (std::size_t i = 1; i <= mates.size() && !chosen; ++i) {
                const SpectateCandidate* c = mates[(start + i) % mates.size()];
                if (c != current && !c->dead) chosen = c->name;
            }
            if (!chosen && !current->dead) chosen = current->name;
        } else if (!chosen) {
            // For a lost enemy or no previous target: the first living teammate, else the first
            // candidate.
            for (const SpectateCandidate& c : list)
                if (c.same_team && !c.dead) {
                    chosen = c.name;
                    break;
                }
            if (!chosen && !names.empty()) chosen = names.front();
        }
        if (chosen != target) {
            cam_valid = 0;
            eye_height = 0;
        }
        target = chosen;
        dead_timer = 0;
    }

    // Runs after the target is settled, so a step starts from a valid one. `next` acts on the
    // press alone; `previous` acts at each update that passes it.
    if (next && !old_next && target) step(list, +1);
    else if (previous && target) step(list, -1);
    return target.has_value();
}

CameraPlacement orbit_camera(SpectateTarget& t, const SpectatedPose& p, float dt, const RayCast& ray) {
    // A negative time would swap the clamp's bounds below, which is undefined.
    dt = std::max(dt, 0.0f);
    const float wanted = p.crouched ? kEyeCrouched : kEyeStanding;
    // Zero marks a new target: the height is set at once. Later changes are limited in speed, to
    // about 0.36 in a 0.1 s frame, so crouching moves the view smoothly.
    if (t.eye_height <= 0) {
        t.eye_height = wanted;
    } else {
        const float most = 3.6466668f * dt;
        t.eye_height += std::clamp(wanted - t.eye_height, -most, most);
    }
    const glm::vec3 eye(p.feet.x, p.feet.y + t.eye_height, p.feet.z);
    const float sy = std::sin(p.yaw), cy = std::cos(p.yaw);
    // In first person the camera sits at the eye; yaw and pitch 0 look along -z.
    if (!t.third_person)
        return {eye, {-sy * std::cos(p.pitch), std::sin(p.pitch), -cy * std::cos(p.pitch)}};

    // The third-person camera sits 1.5 behind the player and takes up little of the pitch: a pitch
    // of 0.5 gives q = 0.05, and the view tilts by 2q = 0.1.
    const float q = p.pitch / 10;
    const float lift = p.crouched ? 1.25f : 1.7f;
    glm::vec3 c(p.feet.x + 1.5f * std::cos(q) * sy, p.feet.y + lift - 1.5f * std::sin(q),
                p.feet.z + 1.5f * std::cos(q) * cy);
    const glm::vec3 span = c - eye;
    const float d = glm::length(span);
    // Too short a span has no usable direction, and dividing by it would give NaN. An unset ray
    // test leaves the camera where it is.
    if (d > 0.001f && ray) {
        const glm::vec3 dir = span / d;
        // Stops at nine tenths of the hit distance, so that the camera stays in front of the
        // obstacle: a hit at 1.0 puts it at 0.9.
        if (const auto hit = ray(eye, dir, d)) c = eye + dir * (*hit * 0.9f);
    }
    const glm::vec3 last(t.cam_pos[0], t.cam_pos[1], t.cam_pos[2]);
    // Follows the wanted place by a share of the remaining way, 0.3 in a 0.02 s frame, capped at 1
    // to avoid overshooting. A first frame, or a move of 3 or more, jumps there directly.
    if (t.cam_valid == 1 && glm::length(c - last) < 3) c = last + (c - last) * std::min(15 * dt, 1.0f);
    t.cam_valid = 1;
    t.cam_pos = {c.x, c.y, c.z};
    return {c, {-sy * std::cos(2 * q), std::sin(2 * q), -cy * std::cos(2 * q)}};
}

}  // namespace espectador
