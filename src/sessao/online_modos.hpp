// The mode-state records the online session owns, one per mode whatever the session's mode,
// and the table through which the session's router reaches the modes' handlers: the modes
// sit above the session, so they install their handlers in it when a session is made.
// A fresh record is a valid idle state.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modelos/chara.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online_royale.hpp"
#include "sessao/partida.hpp"

namespace online {

struct OnlineSession;

struct SoundEvent {
    std::string path;
    std::optional<std::array<float, 3>> pos;
    float volume = 1;
};
struct Banner {
    std::string text;
    float start = 0, end = 0;
    std::uint8_t style = 0;
};

// An announcer or ambient sound a mode queues: played in 2D at volume 1 once `at` has come.
struct QueuedSound {
    std::string path;
    float at = 0;
};

// The sounds a mode record holds at most (the newest kept), and how far ahead of now one may
// be due (a later one is dropped: a round dated far ahead leaves nothing waiting for it). The
// frame plays them only in a match of that mode; the handlers run before any match.
inline constexpr std::size_t kMaxModeSounds = 16;
inline constexpr float kMaxSoundAhead = 30;
// Queues a sound due at `at` unless it lies more than `kMaxSoundAhead` after `now` (or is no
// number); beyond `kMaxModeSounds` the oldest goes.
void queue_sound(std::vector<QueuedSound>& queue, QueuedSound sound, float now);
// The sounds due by `now`, in queue order, taken out of the queue; the later ones stay.
std::vector<QueuedSound> take_due_sounds(std::vector<QueuedSound>& queue, float now);
// Drops the oldest entries beyond `max`.
template <class T>
void keep_newest(std::vector<T>& queue, std::size_t max) {
    if (queue.size() > max) queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - max));
}

// How a dinosaur attack finds its victims: the nearest enemy in front, the nearest on the
// view ray (walls stop it), every enemy in a wide front cone, every enemy around (and the
// attacker dies).
enum class AttackKind : std::uint8_t { Melee = 0, Ray = 1, Cone = 2, Burst = 3 };

struct DinoAttack {
    std::string_view label;       // on the HUD
    std::string_view up_clip;     // upper-body clip the other clients play ("fx" "up")
    std::string_view view_clip;   // first-person clip name
    float damage = 0, range = 0, cooldown = 0;
    AttackKind kind = AttackKind::Melee;
};

// One dinosaur of the escape mode. Kinds 0..2 are chosen on the HUD; 3 is the round's T-Rex.
struct DinoKind {
    std::string_view name;
    std::string_view model;       // "Chara/<folder>/<folder>.Q8S"
    std::string_view clip_pack;   // "<folder>/<folder>.q8AnimPack"
    std::array<DinoAttack, 2> attacks;   // A, B
    std::uint64_t hp = 0;
    float speed = 0;
    float body_factor = 0;        // explosion damage taken; scales the burst's self-hit
    float radius = 0, height = 0; // hit cylinder
    float eye = 0;                // eye height without a loaded model's camera bone
    std::array<float, 3> view_offset{};
    bool can_jump = false;
};

inline constexpr std::uint8_t kTrex = 3;
inline constexpr std::array<DinoKind, 4> kDinoKinds{{
    {"Raptor", "Chara/Raptor/Raptor.Q8S", "Raptor/Raptor.q8AnimPack",
     {{{"Arranhar", "/Up_Attack_A.q8a", "Attack_A", 30, 3.0f, 0.4f, AttackKind::Melee},
       {"Morder", "/Up_Attack_B.q8a", "Attack_B", 70, 2.0f, 0.4f, AttackKind::Melee}}},
     350, 8.446f, 0.9f, 0.7f, 1.7f, 1.4f, {0.014f, 0.128f, -0.026f}, true},
    {"Sting", "Chara/Sting/Sting.Q8S", "Sting/Sting.q8AnimPack",
     {{{"Espinho", "/Up_Escape_Attack_A.q8a", "Escape_Attack_A", 10, 100.0f, 0.4f, AttackKind::Ray},
       {"Gás", "/Up_Escape_Attack_B.q8a", "Escape_Attack_B", 25, 10.0f, 0.4f, AttackKind::Cone}}},
     250, 9.476f, 0.9f, 0.7f, 1.7f, 1.4f, {0.014f, 0.128f, -0.026f}, true},
    {"Acid", "Chara/Acid/Acid.Q8S", "Acid/Acid.q8AnimPack",
     {{{"Morder", "/Up_Attack_A.q8a", "Attack_A", 40, 2.0f, 0.4f, AttackKind::Melee},
       {"Explodir", "/Up_Attack_B.q8a", "Attack_B", 40, 8.0f, 0.8f, AttackKind::Burst}}},
     200, 10.3f, 0.9f, 0.7f, 1.7f, 1.4f, {0.014f, 0.128f, -0.026f}, true},
    {"T-Rex", "Chara/TRex/TRex.Q8S", "TRex/TRex.q8AnimPack",
     {{{"Morder", "/Up_Attack_1.q8a", "Attack1", 100, 3.5f, 0.4f, AttackKind::Melee},
       {"Morder", "/Up_Attack_2.q8a", "Attack2", 200, 3.5f, 0.4f, AttackKind::Melee}}},
     100, 10.3f, 0.0f, 1.6f, 4.5f, 3.8f, {0.0f, -0.3f, 0.7f}, false},
}};

// The escape mode (humans against dinosaurs): which team is the dinosaur side and who is the
// T-Rex come with every round; the own form, its attacks' timing and the escape points live
// here. Times are session seconds. The frame takes `swap` and `sounds`.
struct DinoState {
    struct Fim {
        std::string text;                             // "VITÓRIA", "DERROTA", "EMPATE"
        bool won = false;
        float until = 0;
    };
    using Points = std::vector<std::array<float, 3>>;
    std::optional<std::uint8_t> form;                 // own kind; none = human
    std::optional<std::pair<std::uint8_t, float>> swing;        // attack, until
    std::optional<std::pair<float, std::uint8_t>> pending_hit;  // due, attack
    // The form change the frame applies: none, human (an empty inner value) or a kind.
    std::optional<std::optional<std::uint8_t>> swap;
    std::optional<lib::Canal<Points>> points_rx;
    Points points;
    std::vector<QueuedSound> sounds;
    std::optional<std::string> trex;
    std::optional<Banner> banner;
    std::optional<Fim> fim;
    bool round_started = false;
    float round_started_at = 0;
    std::optional<std::pair<float, bool>> result_sound;   // due, won
    std::map<std::string, float> touch_next;
    std::uint8_t chosen = 0;
    std::int32_t dino_team = 0;
    float round_start = 0;
    float next_attack = 0;

    // The own form for this spawn: on the dinosaur side the T-Rex or the chosen kind (its
    // health given), else human.
    void apply_form(OnlineSession& session);
    // Escape points delivered, the result's announcement when due, the start panel's end.
    void tick(float now);
    // Starts attack `which` (0 A, 1 B) of the own form when the cooldown and the round allow.
    bool start_attack(float now, std::uint8_t which);
};

// The zombie body a player of this id wears once infected: one of the four, by its id's bytes.
std::string zombie_chara(const std::string& id);

// The loadout change the infection asks of the frame.
enum class InfectionSwap : std::uint8_t { None, Human, Zombie };

// The infection mode (teams: 0 infected, 1 human): every round starts human, the server
// infects the alphas after a 15 s countdown and names every later infection. Times are
// session seconds. The frame takes `swap` and `refill`.
struct InfectionState {
    struct Fim {
        std::string text;                             // "VITÓRIA", "DERROTA", "EMPATE"
        bool won = false;
        float until = 0;
    };
    std::vector<QueuedSound> sounds;                  // through `queue_sound`
    std::optional<std::string> last_survivor;         // set once per round
    std::optional<Banner> banner;
    std::optional<Fim> fim;
    std::optional<std::pair<float, bool>> result_sound;   // due time, won
    std::set<std::string> infected;                   // this round: known players, a roster of others
    std::map<std::string, std::string> human_chara;   // a remote player's character before its infection
    float infection_at = 0;                           // +inf once the infection began
    std::int32_t countdown_shown = 0;
    bool infection_started = false;
    bool me_infected = false;
    bool me_alpha = false;
    bool refill = false;
    InfectionSwap swap = InfectionSwap::None;

    // Infects one player: the own one (team 0, claw, respawn, 1000 or 2000 health) or a
    // remote one (team 0, a zombie body); any other id only enters `infected`.
    void infect(OnlineSession& session, const std::string& id, bool alpha);
    // The countdown's numbers on the banner and the result's announcement when due.
    void tick(float now);
};

enum class BombAction : std::uint8_t { Arm, Disarm, None };
// The round result's announcement, due at `result_sound_at`.
enum class ResultSound : std::uint8_t { None, Lost, Won };

// A sound the bomb rules queue for the frame to play: 2D without a position.
struct BombSound {
    std::string path;
    std::optional<std::array<float, 3>> pos;
    float volume = 1;
};

// The bomb mode (RED plants at a site, BLUE defuses): kept up to date by its handler in every
// mode; only the bomb mode's frame and HUD read it. Times are session seconds; teams 0 RED,
// 1 BLUE. The two receivers are the loaders' (sites, C4 model), dropped once taken.
struct BombState {
    std::optional<lib::Canal<std::vector<std::array<float, 3>>>> sites_rx;
    std::optional<lib::Canal<chara::SkinnedModel>> model_rx;
    std::vector<std::array<float, 3>> sites;          // site A first, then B
    std::vector<BombSound> sounds;
    std::optional<std::string> round_text;            // centre message: mission, reason, warnings
    float round_text_until = 0;
    std::optional<std::string> result;                // "VITÓRIA", "DERROTA", "EMPATE"
    bool result_won = false;
    float result_until = 0;
    std::optional<chara::SkinnedModel> c4_model;      // delivered, until the frame uploads it
    float result_sound_at = 0;
    ResultSound result_sound = ResultSound::None;
    std::set<std::string> defusing;                   // other players defusing now, `kMaxRoster` at most
    std::int64_t last_health = 0;
    std::uint64_t next_beep = 0;                      // index + 1 of the next beep; 0: not aligned
    std::optional<std::array<float, 3>> planted;
    float explode_at = 0;
    float progress = 0;                               // seconds the own action has been held
    float action_since = 0;                           // when it began, on the session clock
    float round_start = 0;
    float next_take_sound = 0;
    bool over = false;                                // the round ended: nobody acts
    bool interrupted = false;                         // damage broke the hold; cleared on release
    bool site_warned = false;                         // the wrong-place warning shown for this press
    bool c4_selected = false;                         // the own player holds the C4 (the frame writes it)
    BombAction action = BombAction::None;

    // Appends a sound at volume 1; beyond `kMaxModeSounds` the oldest goes.
    void queue_sound(std::string path, std::optional<std::array<float, 3>> pos = std::nullopt) {
        sounds.push_back({std::move(path), pos, 1.0f});
        keep_newest(sounds, kMaxModeSounds);
    }
};

// A domination zone: y is its floor; a player counts as inside within `r` horizontally and
// `h` vertically. `progress` runs from -1 (fully RED) to +1 (fully BLUE); owner -1 is nobody.
struct DomZone {
    std::string name;
    std::int64_t owner = -1;
    float x = 0, y = 0, z = 0;
    float r = 4, h = 1.8f;
    float progress = 0;
    bool contested = false;
};

// A dog tag of kill confirmed on the ground: the team of the dead player, the time before
// which no pick-up is reported again, and whether the frame already set it on the floor.
struct DogTag {
    float x = 0, y = 0, z = 0;
    std::int32_t team = 0;
    float retry_at = 0;
    bool grounded = false;
};

// What the record of domination, kill confirmed and gun game holds at most, whatever the
// server sends: zones, dog tags (two for each player of the largest roster; the server makes
// room before that), gun-game levels, captures read of one message, feed lines one message
// gives, ground probes of one frame (the rest wait for the next frames) and remembered
// ground heights.
inline constexpr std::size_t kMaxZones = 16;
inline constexpr std::size_t kMaxTags = 64;
inline constexpr std::size_t kMaxLevels = partida::kMaxLevels;
inline constexpr std::size_t kMaxCaptures = kMaxZones;
inline constexpr std::size_t kMaxFeedLines = 6;
inline constexpr std::size_t kProbesPerFrame = 16;
inline constexpr std::size_t kMaxGroundCache = 256;

// Domination, kill confirmed and gun game share one record, kept by its handler in every
// mode. Times are session seconds; teams 0 RED, 1 BLUE.
struct ModesState {
    std::vector<std::string> gg;                      // gun-game weapon codes, level 0 first
    std::vector<DomZone> zones;                       // in the server's order
    std::optional<std::string> level_weapon;          // the own player's next weapon; the frame takes it
    bool from_game = false;                           // that weapon came with a "game" (no banner)
    bool down = false;                                // the own level went down
    std::optional<std::string> status_text;           // short centre message
    float status_until = 0;
    std::optional<std::string> zone_status;           // the zone the own player stands in
    bool zone_contested = false;
    float zone_fraction = 0;                          // 0..1; -1 when not capturing
    std::map<std::string, std::string> weapon_names;  // code -> display name, refilled by the frame
    std::map<std::string, DogTag> tags;               // by id
    // The floor found under a dropped tag, by where it was dropped: a tag dropped again at the
    // same spot is set down without a new probe.
    std::map<std::array<float, 3>, float> ground_at;
    std::uint64_t own_level = 0;                      // 0-based
    std::optional<std::string> rules_banner;          // shown by the next update for 6 s
    bool active = false;                              // the last "game" carried data of these modes

    // One server message ("gg", "dom", "game", "ktag", "domz", "kgone", "ktake"; any other
    // changes nothing); the lines for the session's feed, in order. `name_of` gives a
    // player's display name ("" for nobody).
    std::vector<std::string> handle_message(const lib::Json& message, float now, const std::string& own_id,
                                            std::int32_t own_team,
                                            const std::function<std::string(const std::string&)>& name_of);
    // Replaces `zones` by those an array defines; anything but an array gives none.
    void zones_from_json(const lib::Json& array);
};

// The handlers of the modes, installed by the modes when a session is made; an empty slot is
// a mode whose handler is not there (its messages change nothing of its record). `bomb` sees
// its types in every mode; `modes` too, and returns the lines to show; the three others are
// called only in their own mode, with their record moved out of the session for the call.
struct ModeHooks {
    std::function<void(BombState&, const lib::Json& message, float now, std::int32_t team, const std::string& own_id)>
        bomb;
    std::function<std::vector<std::string>(ModesState&, const lib::Json& message, float now, const std::string& own_id,
                                           std::int32_t team,
                                           const std::function<std::string(const std::string&)>& name_of)>
        modes;
    std::function<void(InfectionState&, OnlineSession&, const lib::Json& message)> infection;
    std::function<void(RoyaleState&, OnlineSession&, const lib::Json& message)> royale;
    std::function<void(DinoState&, OnlineSession&, const lib::Json& message)> escape;
};

}  // namespace online
