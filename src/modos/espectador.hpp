// The killcam and the spectator: the recorder of every player's last seconds (pose tracks,
// one-shot action tags, the shots others fired), the replay of the killer's view after the
// own death online, the choice of the living player a dead one watches with its camera, and
// the two overlays drawn over those views. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "sessao/online.hpp"

namespace pintor {
class UiPainter;
}

namespace espectador {

// ---- The recorder -----------------------------------------------------------------------

// One recorded pose: the feet, the look and a state (crouch bit, + 2 while dead).
struct PoseSample {
    float t = 0;
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;
    float state = 0;
};

struct TaggedEvent {
    std::string name;
    float t = 0;
    std::string tag;
};

// What a player did at one replayed instant, blended between its two nearest samples.
struct ReplayPose {
    std::array<float, 2> move_dir{};   // unit velocity along (right, backward) of the player; 0 when slow
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;          // yaw not wrapped
    float eye = 0;                     // eye height above the feet
    bool crouched = false;
    bool hidden = false;               // dead, or a gap in the recording
    bool running = false;
};

// The shots others fired, as the session hands them to the frame.
using EffectEvent = online::RemoteShot;

inline constexpr std::size_t kTrackSamples = 100;
inline constexpr float kRingSeconds = 6;
inline constexpr float kSampleEvery = 0.05f;
inline constexpr float kReplayDelay = 0.8f;
inline constexpr float kReplaySeconds = 4;
inline constexpr float kAfterDeath = 0.5f;
inline constexpr std::size_t kMinSamples = 10;
inline constexpr float kEyeStanding = 1.648f, kEyeCrouched = 1.101f;
// At most this many players are tracked: a server cannot make the client grow tracks without
// end (players that left are pruned first).
inline constexpr std::size_t kMaxTracks = 128;
// At most this many recorded shots, whatever their age: a flood of shots within the ring's
// six seconds cannot grow it without end (the oldest go first).
inline constexpr std::size_t kMaxEffects = 1024;

struct Spectator {
    std::deque<std::pair<float, EffectEvent>> effects;
    std::deque<TaggedEvent> tagged_events;
    std::unordered_map<std::string, std::deque<PoseSample>> tracks;
    std::string killer;
    std::string weapon;                // the killing weapon's item id as text, or empty
    std::uint32_t kind = 'A';          // 'A', 'B' or 'H'
    float last_pose_time = -1e9f;
    float start_time = 0, window_start = 0, window_end = 0;
    float replay_started_at = 0, replay_now = 0, replay_prev = 0;
    bool pending = false;
    bool replaying = false;
    bool victim_seen = false;          // the victim's avatar was shown alive in this replay
    // The victim inside the replay, built in its first frame and kept for the rest of it.
    std::optional<online::RemotePlayer> own_actor;

    // Appends a sample (t = now; state = crouch bit + 2 when dead, low bytes only) to the
    // name's track, created on first use; beyond 100 samples the oldest goes. The length.
    std::size_t record_pose(float now, const std::string& name, std::array<float, 3> pos, float yaw, float pitch,
                            std::uint8_t crouched, std::uint8_t dead);
    // The name's pose at t, blended between the samples around it; none before the first
    // sample, after the last + 0.2 s, or without a track.
    std::optional<ReplayPose> pose_at(const std::string& name, float t) const;
    // Kept 6 s; nothing while replaying (a replay never records its own output).
    void record_tagged_event(float now, const std::string& name, const std::string& tag);
    // Kept 6 s and at most kMaxEffects; nothing while replaying.
    void record_effect(float now, const EffectEvent& e);
    // What the replay clock passed over since the last frame, (replay_prev, replay_now].
    std::vector<EffectEvent> effects_in_window() const;
    std::vector<std::string> tagged_event_in_window(const std::string& name) const;
    // Arms a killcam of the killer's view ending 0.5 s after the death, starting 0.8 s from
    // now; declined (false) for a suicide, no killer, or fewer than 10 samples of either.
    bool start_killcam(float now, float death_time, const std::string& killer, std::uint32_t kind,
                       const std::string& weapon, const std::string& victim);
    // Whether a killcam was pending or running; it is not any more.
    bool stop_replay();
    // Forgets every recorded pose, tag and shot and restarts the sampling cadence: times of an
    // earlier session clock would sort ahead of the new ones and hide what follows them.
    void drop_recording();
    // Drops the tracks of names `keep` rejects, once more than `kMaxTracks` exist.
    void prune_tracks(const std::function<bool(const std::string&)>& keep);
};

// The killcam's step of one frame: what the frame must send and show.
struct KillcamStep {
    bool send_skip = false;            // {"t":"kcskip"}
};
// The killcam clock for one frame while a session exists: the pending replay starts at its
// time while `dead`, the replay clock advances, the end of the window or a jump press ends it
// (a skip is told to the server only while dead); a respawn ends it silently.
KillcamStep advance_killcam(Spectator& s, float now, bool dead, bool jump);

// ---- The spectated player ---------------------------------------------------------------

struct SpectateCandidate {
    std::string name;
    bool same_team = false;
    bool dead = false;
};

struct CameraPlacement {
    glm::vec3 eye{0};
    glm::vec3 dir{0, 0, -1};
};

struct SpectatedPose {                 // the watched player's feet and look
    glm::vec3 feet{0};
    float yaw = 0, pitch = 0;
    bool crouched = false;
};

// A ray cast: the distance to the first hit within `reach`, or none.
using RayCast = std::function<std::optional<float>(glm::vec3 origin, glm::vec3 dir, float reach)>;

// Whom a dead player is watching, and from where.
struct SpectateTarget {
    std::optional<std::string> target;  // player id
    std::uint32_t cam_valid = 0;
    std::array<float, 3> cam_pos{};
    float dead_timer = 0;
    float eye_height = 0;               // 0: not set yet
    bool active = false;
    bool third_person = false;          // KeyV flips it while active
    bool enemies_allowed = false;       // from the room rules (observer "en")
    bool prev_next = false;

    // The living team mates in list order, then (when allowed) the living enemies; only the
    // living enemies when no team mate lives.
    static std::vector<std::string> candidates(const std::vector<SpectateCandidate>& list, bool enemies_allowed);
    // The next (+1) or previous (-1) name, wrapping; a new target snaps the camera.
    void step(const std::vector<SpectateCandidate>& list, int s);
    // One frame: off while not allowed; else keeps the target while usable (a dead one for 3 s),
    // re-chooses otherwise, and steps on a fresh `next` or on `previous`. Whether a target is set.
    bool update(bool allowed, const std::vector<SpectateCandidate>& list, const std::optional<std::string>& preferred,
                bool next, bool previous, float dt);
};

// Through the watched player's eyes, or 1.5 m behind it kept out of walls and smoothed; the
// eye height eases to a crouch in 0.15 s.
CameraPlacement orbit_camera(SpectateTarget& t, const SpectatedPose& pose, float dt, const RayCast& ray);

// ---- The overlays -----------------------------------------------------------------------

struct SpectatorRow {
    std::string name;
    std::string weapon;
    std::array<std::int64_t, 2> nick_style{};   // palette, effect
    std::uint32_t kills = 0;
    float hp = 0;
    std::uint32_t team = 0;
    bool show_hp = false;
    bool dead = false;
    bool is_target = false;
};

// The layout unit: the display scale, at least height / 411 in touch mode (KV_TOQUE set).
float layout_unit(float height);
// Living rows first, then by kills, most first; stable.
void sort_rows(std::vector<SpectatorRow>& rows);
// The "KILL CAM — name" banner with its skip button ("kc_skip") and the progress bar.
void draw_killcam_overlay(pintor::UiPainter& p, std::string_view killer_name, float progress);
// The watched player's name at the bottom, the keys' hints and the team panel.
void draw_spectator_overlay(pintor::UiPainter& p, std::string_view name, std::uint32_t team, bool show_hp, float hp,
                            std::array<std::int64_t, 2> nick_style, const std::vector<SpectatorRow>& rows);

}  // namespace espectador
