// The mode-state records the online session owns, one per mode whatever the session's mode,
// and the table through which the session's router reaches the modes' handlers: the modes
// sit above the session, so they install their handlers in it when a session is made.
// A fresh record is a valid idle state.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modelos/chara.hpp"
#include "nucleo/lib.hpp"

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

struct DinoState {                                    // escape: humans against dinosaurs
    static constexpr std::uint8_t TREX = 3;
    std::optional<std::uint8_t> form;                 // own form; none = human
    std::optional<std::pair<std::uint8_t, float>> swing, hit;   // attack slot and its time
    std::optional<std::optional<std::uint8_t>> swap;  // form applied at the next own respawn
    std::vector<std::array<float, 3>> escape_points;
    std::vector<SoundEvent> sounds;
    std::optional<std::string> trex_id;
    std::optional<Banner> banner, result_banner;
    bool round_started = false;
    std::map<std::size_t, float> touch_times;
    std::uint8_t chosen_kind = 0;
    std::int32_t dino_team = 0;
    float round_start = 0, next_attack = 0;
};

// An announcer or ambient sound a mode queues: played in 2D at volume 1 once `at` has come.
struct QueuedSound {
    std::string path;
    float at = 0;
};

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
    std::vector<QueuedSound> sounds;
    std::optional<std::string> last_survivor;         // set once per round
    std::optional<Banner> banner;
    std::optional<Fim> fim;
    std::optional<std::pair<float, bool>> result_sound;   // due time, won
    std::set<std::string> infected;                   // this round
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
    std::set<std::string> defusing;                   // other players defusing now
    std::int64_t last_health = 0;
    std::uint64_t next_beep = 0;                      // index + 1 of the next beep; 0: not aligned
    std::optional<std::array<float, 3>> planted;
    float explode_at = 0;
    float progress = 0;                               // seconds the own action has been held
    float round_start = 0;
    float next_take_sound = 0;
    bool over = false;                                // the round ended: nobody acts
    bool interrupted = false;                         // damage broke the hold; cleared on release
    bool site_warned = false;                         // the wrong-place warning shown for this press
    bool c4_selected = false;                         // the own player holds the C4 (the frame writes it)
    BombAction action = BombAction::None;

    // Appends a sound at volume 1.
    void queue_sound(std::string path, std::optional<std::array<float, 3>> pos = std::nullopt) {
        sounds.push_back({std::move(path), pos, 1.0f});
    }
};

struct ModesState {                                   // domination, kill confirmed, gun game
    struct Zone {
        std::string name;
        std::array<float, 3> pos{};
        std::int32_t owner = -1;
        float capture = 0;
    };
    struct WeaponChange {
        std::string weapon;
        bool quiet = false, demoted = false;
    };
    std::vector<std::string> gg;                      // gun-game levels in order
    std::vector<Zone> zones;
    std::optional<WeaponChange> troca;
    std::optional<Banner> banner;
    std::optional<std::string> pending_notice;
    std::map<std::string, std::pair<std::array<float, 3>, float>> tags;
    bool active = false;
};

enum class RoyalePhase : std::uint8_t { Fora, Aviao, Queda, Para };
struct RoyaleState {                                  // battle royale
    struct ZonePhase {
        float x = 0, z = 0, radius = 0, damage = 0, move_start = 0, move_end = 0;
    };
    struct Plane {
        std::array<float, 3> a{}, b{};
        float duration = 30;
    };
    std::vector<ZonePhase> zone_phases;
    float match_start = 0, zone_delay = 0, zone_centre = 0, zone_size = 0;
    std::string map;
    bool set_up = false;
    std::optional<Plane> plane;
    RoyalePhase phase = RoyalePhase::Fora;
    bool ground = false;
    float ground_y = 0, next_probe = 0;
    std::vector<lib::Json> outgoing;
    std::map<std::string, std::pair<std::array<float, 3>, std::string>> loot;
    std::map<std::string, float> pickup_times;
    std::optional<Banner> banner;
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
