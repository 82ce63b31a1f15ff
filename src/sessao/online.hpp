// The online session's module: the account file, the session record with its link, its
// lifecycle (account login, hand-off, server switch, reconnects), the pump and the router of
// server messages, the periodic reports, and the hit capsules of a posed character.
//   online_conta.cpp     the account file
//   online_sessao.cpp    construction, opening, switching, pump, closes, reports, room creation
//   online_mensagens.cpp the general handler: lobby, account and room messages
//   online_partida.cpp   the match messages: roster, spawns, rounds, combat, effects, chat, end
//   online_atraso.cpp    the per-sender delay estimator and the delay of timed remote events
//   online_remotos.cpp   the remote players' samples, interpolation, timed events and cap
//   online_limites.cpp   the bounds a server message keeps before any handler sees it
//   online_modos.hpp     the mode-state records the session owns and the hooks of their handlers
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "modelos/anim.hpp"
#include "nucleo/lib.hpp"
#include "rede/net.hpp"
#include "sessao/online_modos.hpp"
#include "sessao/partida.hpp"

namespace online {

// Damage multipliers by hit part: head, body, arm, hand, leg, foot.
using HitParts = std::array<float, 6>;
// Those of a character without a "dmgRate" object.
inline constexpr HitParts kDefaultHitParts{6.0f, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f};

// A JSON value as text: a string's content, "" for null, otherwise its JSON text (7 -> "7").
std::string value_text(const lib::Json& v);
// A character's "dmgRate": anything but an object gives the defaults; an object gives each
// part's number when it is a non-zero number, else 1.
HitParts hit_part_multiplier(const lib::Json& rates);

// ---- Hit capsules -------------------------------------------------------------------------

// The room's "bighead" rule: heads are hit 2.2 times as wide. Set at match start.
extern std::atomic<bool> BIGHEAD_MODE;

struct Hitbox {                 // one capsule between two posed bones
    std::uint64_t part = 0;     // 0 head, 1 body, 2 arm, 3 hand, 4 leg, 5 foot
    glm::vec3 a{0}, b{0};       // world positions of the two bones
    float radius = 0;
};

// The character's capsules of the 17-row template placed by its posed bone matrices, in
// template order; rows whose bones the skeleton lacks (or the pose does not reach) are
// left out. Clears `out` first; allocates only while `out` grows.
void build_hitboxes(const anim::Skeleton& skeleton, std::span<const glm::mat4> posed, std::vector<Hitbox>& out);

struct HitResult {              // what one ray test against a character found
    bool hit = false;
    float distance = 0;         // along the ray; only with `hit`
    std::uint64_t part = 0;     // hit-part code; only with `hit`
};

// A unit ray against one capsule, tested as the sphere of `radius` around the segment point
// nearest the ray's line: (hit, distance, 0 from inside). A point behind the origin misses.
std::pair<bool, float> ray_capsule(glm::vec3 origin, glm::vec3 dir, glm::vec3 a, glm::vec3 b, float radius);
// A unit ray against an upright cylinder standing on `feet`: the entry distance when it lies
// within 0..`max_distance` and within the height, else the exit distance by the same tests;
// none for a vertical ray or a miss. The height of the accepted point comes with it.
std::optional<std::pair<float, float>> ray_upright_cylinder(glm::vec3 feet, float radius, float height,
                                                            glm::vec3 origin, glm::vec3 dir, float max_distance);
// A character: the 0.9 m x 2.1 m cylinder around its feet first, then the nearest capsule
// within `max_distance` (the earlier row on a tie); no capsule hit is no hit.
HitResult ray_hit_player(std::span<const Hitbox> boxes, glm::vec3 feet, glm::vec3 origin, glm::vec3 dir,
                         float max_distance);
// The weapon class's damage factor (name compared in lower case, `x` the weapon's damage).
float weapon_class_factor(std::string_view class_name, float x);

// ---- Account ------------------------------------------------------------------------------

// The player's account on this computer, "conta.json" in the cache folder.
struct Account {
    std::string nick, tok, dev;

    // Never fails: an unreadable, damaged or non-object file counts as empty; a missing
    // device id is made ("nat-<ns since 1970, hex>-<pid, hex>") and saved at once.
    static Account load(const std::filesystem::path& dir);
    // {"nick","tok","dev"} written whole over the file; a failed write is ignored.
    void save(const std::filesystem::path& dir) const;
};
// A new device id for this process at this moment.
std::string new_device_id();

// ---- Session ------------------------------------------------------------------------------

enum class ClientState : std::uint8_t { Connecting, Lobby, Room, Starting, Loading, Playing, Fail };
// "Connecting", "Lobby", ... "Fail".
std::string_view state_name(ClientState s);

// The end of a match as the results screen keeps it.
using MatchResult = partida::MatchResult;

// ---- Match records ------------------------------------------------------------------------

// One state-frame sender's play-out delay, from its stamps and their arrival times.
struct DelayEstimator {
    std::deque<double> offsets;   // arrival - stamp, ms; the newest 90
    std::deque<double> gaps;      // between successive stamps, ms; the newest 90
    double min_offset = 0;
    double smoothed = 0;          // s; 0 = not yet observed
    double last_stamp = 0;

    // Takes one frame (arrival and stamp in ms, nominal frames a second): (play time in ms,
    // delay in s).
    std::pair<double, double> observe(double arrival, double stamp, double rate);
    // The value at floor(q * n) of the ring sorted ascending; 0 past the end.
    static double percentile(const std::deque<double>& ring, double q);
};

// One received state of a remote player, due at its play time (session seconds).
struct RemoteSample {
    float time = 0;
    net::StateEntry entry;
};

// A ray against the map: (origin, unit direction, reach) to the distance of the first hit.
using RayCast = std::function<std::optional<float>(glm::vec3, glm::vec3, float)>;

// At most this many samples are kept per player, the oldest dropped first.
inline constexpr std::size_t kMaxSamples = 32;

// A pose given directly instead of the samples: the killcam's replay of a player.
inline constexpr std::uint8_t kDriveNetwork = 2;
struct PoseOverride {
    float a = 0, b = 0;                         // move axes (right, backward)
    std::array<float, 3> pos{};
    float yaw = 0, pitch = 0;
    bool crouched = false, dead = false;
};

// Another player of the match (or a bot another client runs): the roster's members, the
// samples its state frames gave, the smoothed pose played out `delay` behind them, and the
// animated body the pose step builds (bones, skinning, hand attach points, hit capsules).
struct RemotePlayer {
    std::string id, name, chara, card, weapon_text;
    std::int32_t team = 0;
    std::int64_t rank = 0, nc = 0, fx = 0, vip = 0;
    std::vector<std::int64_t> items;
    lib::Json parts;
    // ---- Network ----
    std::deque<RemoteSample> samples;           // oldest first, at most `kMaxSamples`
    float delay = 0.12f;                        // play-out delay, s
    bool visible = false;                       // a state arrived since the last spawn, round or hide
    bool pose_ready = false;                    // the smoothed pose was initialised
    // ---- Smoothed pose ----
    std::array<float, 3> pos{};
    float yaw = 0, pitch = 0;
    bool crouched = false;
    // ---- Life ----
    float hp = 100;
    bool dead = false;
    std::optional<std::string> killer;
    std::uint32_t death_kind = 'A';
    std::uint32_t predicted_death = 0;
    float death_time = 0;                       // of a predicted death
    std::vector<std::pair<float, float>> damage_window;   // own hits (time, amount) awaiting the server
    bool helmet_lost = false;
    float protected_until = 0;
    // ---- Mode ----
    std::optional<std::uint8_t> form;           // escape: the dinosaur form it plays (0..3); none: human
    bool infected = false;                      // infection: one of the infected
    // ---- Body ----
    std::size_t model_index = 0;
    anim::BodyAnimator animator;
    std::string weapon_class = "assultrifle", anim_folder;
    std::optional<std::string> pending_action, current_action;
    bool fire_pending = false;                  // a replayed shot waits for its fire clip
    std::optional<std::string> action_tag;      // the upper-body clip just started; the frame takes it
    // ---- Replay drive (the killcam) ----
    std::uint8_t drive = kDriveNetwork;         // 0 or 1: posed from `pose_override` (walking, running)
    PoseOverride pose_override;
    std::vector<std::string> queued_clips;      // one-shot clips the override starts
    float shot_flash = 0;                       // muzzle-flash seconds left
    float step_phase = 0;
    bool was_grounded = true;
    std::vector<std::uint8_t> sound_events;     // 0..3 footsteps, 4 left the ground, 5 landed
    std::vector<glm::mat4> posed_bones, palette;
    glm::mat4 right_hand{1}, left_hand{1};
    std::vector<Hitbox> hitboxes;               // of the latest pose; what shots are tested against
    std::uint32_t frames_drawn = 0, frames_stale = 0;

    // Holds no weapon: a dinosaur form bites, and its model has no hands to attach one to.
    bool no_weapon() const { return form.has_value(); }
    // Withdraws a predicted death the server did not confirm.
    void cancel_predicted_death();
    // Moves the smoothed pose to `now` - `delay` between the bracketing samples (yaw along
    // the short way round), walking on a little past the newest one, else easing towards
    // it; the discrete state of that moment. Needs at least one sample.
    net::StateEntry interpolate(float now, float dt, const RayCast& ray);
    // Samples dropped and the pose to be taken afresh from the next one.
    void forget_samples();
};

// The upright cylinder a dinosaur form is hit on, by form (the T-Rex last).
struct DinoShape {
    float radius = 0, height = 0;
};
inline constexpr std::array<DinoShape, 4> kDinoShapes{{{0.7f, 1.7f}, {0.7f, 1.7f}, {0.7f, 1.7f}, {1.6f, 4.5f}}};

// A ray against another player where the frame posed him: never a dead or unposed one; a
// dinosaur form by its cylinder; a human by its capsules, and a thin 0.25 m cylinder when
// they miss; a human without capsules by a 0.38 m cylinder. Heights from its feet; a
// crouched human is 1.25 m tall, a standing one 1.8 m.
HitResult ray_hit_remote(const RemotePlayer& p, glm::vec3 origin, glm::vec3 dir, float max_distance);

// A shot of another player, replayed now.
struct RemoteShot {
    std::string weapon;
    std::array<float, 3> origin{}, dir{};
    std::string shooter;
};

// The animation folder of a weapon the world has no entry for: "handgun", "knife", "throw"
// by code or by the item id's slot category, else "assultrifle".
std::string_view weapon_anim_folder(std::string_view weapon);
// An angle difference reduced into -pi..pi.
float wrap_angle(float a);
// An infected player's raised arms: both upper arms turned 0.9 rad and both forearms -1.0 rad
// about the body's right axis (cos yaw, 0, -sin yaw); a bone the skeleton lacks is left out.
std::vector<anim::BoneOverride> arm_raise_overrides(const anim::Skeleton& skeleton, float yaw);

// Damage to a breakable; the empty event (no id, no damage, no attacker) resets them all.
struct BreakEvent {
    std::string id;
    float damage = 0;
    std::optional<std::string> by;
};
struct DamageTaken {
    std::int64_t old_hp = 0, new_hp = 0;
    std::string from;
};
// kind 1: a remote player died (point, model); 0: the own player.
struct DeathEvent {
    std::uint32_t kind = 0;
    std::optional<std::array<float, 3>> point;
    bool head = false;
    std::optional<std::size_t> model;
};
struct KillcamRequest {
    std::string killer;
    std::uint32_t kind = 0;
    std::string weapon;
};
struct RadioCall {
    std::string from;
    std::int64_t call = 0;
};
struct GrenadeThrow {
    std::string from;
    std::int64_t item = 0;
    std::array<float, 3> p{}, v{};
    std::uint8_t slot = 4;
    bool medical = false;
};
// A shot or an upper-body clip of another player, played when due.
struct RemoteEvent {
    struct Shot {
        std::string shooter, weapon;
        std::array<float, 3> origin{}, dir{};
    };
    struct Action {
        std::string player, clip;
    };
    float due = 0;
    std::variant<Shot, Action> body;
};
struct ChatLine {
    std::string nick, text;
    lib::Instante arrived;
    std::int32_t tm = 0;
    bool team = false;
};

// Another participant's character as the match loader needs it.
struct Participant {
    std::string chara;
    std::int32_t team = 0;
    lib::Json parts;
};

// A battle server to switch to.
struct BattleTarget {
    std::string address;
    std::optional<std::string> ticket;
};
namespace action {
struct Battle {
    BattleTarget target;
};
struct Start {
    std::string map;
};
struct Leave {};
}  // namespace action
// What the pump hands back once per frame.
using SessionAction = std::variant<std::monostate, action::Battle, action::Start, action::Leave>;

// Arrival statistics of one state-frame sender.
struct NetStat {
    double last = 0;            // ms since the epoch; 0 before the first frame
    std::uint32_t count = 0;    // measured gaps
    double sum = 0, sum_sq = 0, largest = 0;
};

// At most this many state-frame senders are followed per link: a server cannot make the
// client grow its per-sender records without end.
inline constexpr std::size_t kMaxSenders = 64;
// The largest room this client plays in, whatever a server claims ("players" "n/16"): the
// hard ceiling of the bounds that follow the room's size.
inline constexpr std::size_t kMaxRoomSeats = 16;
// A match's roster at most: the room's players and as many bots (or players the server adds).
inline constexpr std::size_t kMaxRoster = 2 * kMaxRoomSeats;
// The breakables' states a "game" may give (more than any map has).
inline constexpr std::size_t kMaxBreakables = 1024;
// A place a server names, each axis within this (metres): beyond every map, and near enough
// that what is thrown from it comes down within a minute.
inline constexpr float kMaxCoord = 10'000;
// The fastest throw a server may announce (m/s): several times any weapon's.
inline constexpr float kMaxThrowSpeed = 200;
// Ids (player, bot, tag, loot, breakable, session) and codes (weapon, character, card, mode)
// a server may name, in bytes.
inline constexpr std::size_t kMaxIdBytes = 64;
inline constexpr std::size_t kMaxCodeBytes = 64;
// Chat lines and event texts kept for the overlay.
inline constexpr std::size_t kMessageRing = 6;
inline constexpr std::size_t kChatLines = 8;
// The frame drains the combat queues; while nothing does (spectating, a stalled frame) each
// keeps only its newest events instead of growing without end.
inline constexpr std::size_t kMaxQueued = 256;
// Rooms kept of a room list (and nicks of its players online): more than any screen shows.
inline constexpr std::size_t kMaxRoomList = 128;
// Result messages ("rkres", "evres") kept until the match's "end".
inline constexpr std::size_t kMaxResults = 8;
// Players whose kills and deaths are counted (the roster's, and those "kill" names).
inline constexpr std::size_t kMaxStats = 2 * kMaxSenders;
// The pump takes at most this much of the link in one frame (events, bytes of the messages
// they came from): a flood of messages cannot hold the frame back.
inline constexpr std::size_t kMaxPumpEvents = 512;
inline constexpr std::size_t kMaxPumpBytes = 1u << 20;

// How long a link must stay up after a reconnect's "welcome" before the reconnects in a row
// count from zero again (seconds).
inline constexpr float kStableLink = 30;

// The client side of the game-server protocol while online. Main thread only.
struct OnlineSession {
    // ---- Link and identity ----
    net::Connection conn;                  // default: no link (nothing arrives, sends are dropped)
    Account account;                       // nick, token and device id of the session
    std::string sid;                       // session id: the hand-off's, then the server's "welcome"
    std::string my_id;                     // own player id in the match ("you" of "game")
    std::string url;                       // the server the session talks to; reconnects go there
    std::optional<std::string> ticket;     // battle ticket for that server ("bk")
    std::optional<std::string> fallback;   // where a direct battle link that closes while starting goes
    std::filesystem::path dir;             // folder of "conta.json" and "nodir"
    std::string create_mode = "dm";        // mode of the rooms this client creates
    std::string page_mode;                 // hand-off page "mode"
    std::string chara;                     // own character code
    std::optional<lib::Json> parts;        // own character parts
    std::string weapon;                    // code of the own weapon in hand (state entries carry it)

    // ---- Link and match state ----
    ClientState state = ClientState::Connecting;
    std::string fail_text;                 // with `Fail`
    std::string mode;                      // mode code of the room or match
    std::optional<lib::Json> room;         // the current room object
    // The room's size when this client came into it: later words of the server may lower
    // the bounds that follow it, never raise them. None outside a room.
    std::optional<std::size_t> seats;
    bool ready = false;                    // own ready mark in the room
    std::optional<MatchResult> result;
    lib::Instante clock = lib::relogio()->agora();   // start of session time
    double t0_ms = 0;                      // wall clock at `clock`, ms since the epoch
    std::optional<float> reconnect_at;     // session time of the next automatic reconnect
    std::uint32_t reconnects = 0;          // automatic reconnects in a row, at most 8
    bool reconnecting = false;             // a reconnect started and was not answered yet
    // When a reconnect's "welcome" came: `reconnects` goes back to 0 only once the link has
    // stayed up `kStableLink` since (a server closing right after "welcome" meets the limit).
    std::optional<float> link_up_at;
    std::uint32_t switches = 0;            // "battle" switches, at most 2
    bool address_refused_logged = false;   // a server address was refused (logged once)

    // ---- Own player ----
    std::int32_t team = 0;
    std::int64_t hp = 100;
    bool dead = false;
    bool spawned = false;                  // set with every own spawn
    bool respawn_pending = false;          // the frame places the own body anew
    float protect_until = 0;               // spawn protection ends (session time)
    float fire_lock = 0;                   // firing stays locked until then
    float died_at = 0;
    std::string killed_by;
    std::array<std::int64_t, 2> score{};
    std::array<float, 3> pos{};            // last position given to `send_state`
    float time_left = 0;
    float end_at = std::numeric_limits<float>::infinity();
    float round_start = 0;                 // play of the round starts (before it: the freeze)
    std::int64_t round = 0;
    std::int64_t kill_target = 0;
    std::int64_t rank = 0, nc = 0, fx = 0, vip = 0;
    std::string card;
    std::optional<lib::Json> loadout;      // own "weapon" as the server sent it
    std::vector<std::int64_t> items;
    std::map<std::string, float, std::less<>> tuning;   // own tuning values ("tfx")
    std::array<std::string, 4> side_slots{"k5", "m7", "k400", "508001"};

    // ---- From the server ----
    std::string map;
    std::vector<lib::Json> rooms;          // the last room list
    std::string error;                     // text of the last "error"
    std::string last_chat;
    std::map<std::string, std::int64_t> pings;
    std::optional<lib::Json> game;         // the last "game" object
    std::set<std::string> own_bots;        // bots this client simulates
    std::map<std::string, std::string> bot_weapons;
    std::map<std::string, RemotePlayer> players;
    bool players_full_logged = false;      // the cap on unknown senders was logged once
    std::set<std::string> refused_logged;  // message types already logged as refused
    std::vector<RemoteShot> shots;         // replayed shots; the frame takes them all
    float netstat_at = 0;
    std::vector<std::string> preload;      // weapon codes the match loads, in order
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> stats;   // id -> kills, deaths
    std::vector<lib::Json> extras;         // "rkres" and "evres" of the match

    // ---- Mode states ----
    RoyaleState royale;
    DinoState dino;
    BombState bomb;
    ModesState modos;
    InfectionState zumbi;
    ModeHooks hooks;                       // the modes' handlers, installed by the modes

    // ---- Per sender of state frames: at most `kMaxSenders` a match, for the records start
    // empty at each "game" and on the way back to the lobby (`forget_senders`) ----
    std::map<std::string, NetStat> netstat;
    std::map<std::string, double> last_sent;
    std::map<std::string, DelayEstimator> delays;

    // ---- Reports ----
    float next_state = 0;
    float next_inp = 60;
    std::uint32_t inp_count = 0;

    // ---- Queues ----
    std::deque<std::pair<std::string, lib::Instante>> messages;   // newest 6 event texts
    std::vector<lib::Json> ui_queue;       // "acct", "rooms", "welcome" for the menu screens
    std::deque<ChatLine> chat_lines;       // newest 8, while playing
    // Taken by the frame; each keeps its newest `kMaxQueued` (`queue`).
    std::deque<BreakEvent> breaks;
    std::deque<DamageTaken> damage_taken;
    std::deque<std::array<float, 3>> hurt_from, blood;
    std::deque<std::string> heals, bot_respawns;
    std::deque<DeathEvent> deaths;
    std::deque<RadioCall> radio;
    std::deque<GrenadeThrow> grenades;
    std::deque<RemoteEvent> events;
    std::optional<KillcamRequest> killcam;

    // Builds the record around its link; `create_mode` from KV_MODE when that is a mode the
    // game plays, else "dm".
    static OnlineSession create(std::filesystem::path dir, Account account, net::Connection conn);

    // Session time: seconds since `clock`.
    float elapsed() const;
    // Appends a text to `messages`, dropping the oldest beyond 6.
    void push_message(std::string text);
    // Drains the link's events through the router, runs a due reconnect and the match clock;
    // the last action of the frame (or leaving, 36 s after a result).
    SessionAction pump();
    // One server message through the general handler (then the mode handlers).
    SessionAction route_message(lib::Json message);
    // Queues a close on the link (nothing to close without one).
    void close();
    // Leaves the match server for the lobby: room and result dropped, the link closed and a
    // resume without a ticket on a new one, state `Connecting`.
    void back_to_lobby();
    // Seconds until an event the sender stamped `stamp_ms` on its clock is due: 0 without an
    // estimator for the sender, for a stamp not above 0 or a result outside 0.004..0.4.
    float event_delay(const std::string& sender, double stamp_ms) const;
    // The display name of a player: the own nick, a remote player's name, else "".
    std::string player_name(const std::string& id) const;
    // Moves the session to another server: the old link closed, a resume (with the ticket as
    // "bk") on a new one, state `Starting`.
    void switch_server(std::string url, std::optional<std::string> ticket);
    // The periodic reports while playing: a binary state message 20 times a second (own
    // entry unless dead, then the bots'), and {"t":"inp"} every 60 s when fire was held.
    void send_state(std::array<float, 3> p, float yaw, float pitch, bool crouch, bool grounded, float a, float b,
                    bool run, const std::vector<net::StateEntry>& bots);
    // The message that creates a room on `map` with this client's mode and its defaults.
    lib::Json create_room(std::string map) const;
    // A scheduled reconnect is pending or under way (the overlay's banner).
    bool link_lost() const { return reconnect_at.has_value() || reconnecting; }

    // The closed-link rule: direct-battle fallback, scheduled reconnect, or `Fail`.
    void on_closed(std::string reason);
    // One binary state frame: staleness, arrival statistics, the delay line of KV_E2E, and
    // each entry as a timed sample of its player (created, within the room's size, on its
    // first state); an entry whose numbers are not finite or place it beyond `kMaxCoord` is
    // dropped.
    void on_frame(const net::StateFrame& frame);
    // The records of the state-frame senders emptied: a new match follows its own senders.
    void forget_senders();
    // One entry as its player's sample at `play` with the sender's `delay`.
    void take_sample(const net::StateEntry& entry, float play, float delay);
    // A state made inside this client (its hosted bots) as a sample due at once.
    void apply_remote_state(net::StateEntry entry);
    // A shot made inside this client (its hosted bots), due at once: the next update lights
    // the shooter's muzzle, starts his fire clip and replays it with the others' shots.
    void queue_remote_event(const std::string& shooter, std::array<float, 3> origin, std::array<float, 3> dir,
                            std::string weapon);
    // Once a frame: the network statistics of KV_NETSTAT, the timed events that fell due
    // (shots to `shots`, upper-body clips), and predicted deaths the server left unconfirmed.
    void update_remote_players(float dt);
    // With KV_PREDICT: an own hit of `damage` on `target` joins its window of the last 1.5 s;
    // a human whose window reaches his health is shown dead until the server confirms it (or
    // not, 1.5 s later).
    void predict_kill(const std::string& target, float damage, bool head);
    // One entry per remote player (character code, team, parts) for the match loader, so
    // that everyone wears his own body; in "zombie" the four infected characters first.
    std::vector<Participant> remote_player_ids() const;
    // How many players the room holds: its "players" text "n/size" (16 without one), never
    // above the size it had when this client came in (`seats`) nor `kMaxRoomSeats`.
    std::size_t room_size() const;
    // The room as the server states it; the first statement after coming in sets `seats`.
    void take_room(lib::Json room);
    // Out of the room: `room` and `seats` cleared.
    void drop_room();
};

// The hello of an account: its token, or the link code typed on the keypad ("pair"); with
// KV_LOGIN and KV_PW set, the test login instead (with KV_REG: "register" and "email").
lib::Json account_hello(const Account& account, const std::optional<std::string>& link_code);
// Opens a lobby session for the account (state `Connecting`).
OnlineSession connect_account(std::filesystem::path dir, Account account, std::optional<std::string> link_code);
// Opens the session of a match hand-off: resume with the battle ticket (or the lobby), the
// direct regional server first unless "nodir" blocks it; state `Starting`.
OnlineSession start_from_launch(std::filesystem::path dir, const partida::LaunchParams& params, std::string nick);
// The one reader of a real number from the server: a JSON number that is finite and lies
// within `lo`..`hi`; none for anything else (no number, an infinity, a value beyond the
// range). Every real a message carries comes through it, so that no infinity, and no value
// beyond what its float holds, reaches a clock, a position or a speed. (The session's
// integers saturate instead.)
std::optional<double> real_in(const lib::Json& v, double lo, double hi);
// The same for a float: within ±`max`, a float's whole finite range by default.
std::optional<float> float_in(const lib::Json& v, float max = std::numeric_limits<float>::max());
// Readers every match handler uses: the JSON text of the message's "you" ("null" when
// missing); three numbers from an array of exactly three elements (a non-number counts 0),
// none for anything else or when a number lies beyond ±`max` (a place in a map by default);
// the message's "mode" when it is a string.
std::string you_text(const lib::Json& message);
std::optional<std::array<float, 3>> vec3_from_json(const lib::Json& v, float max = kMaxCoord);
std::optional<std::string> message_mode(const lib::Json& message);
// Four texts of a "kit" array; missing, empty or "null" slots take "k5", "m7", "k400", "508001".
std::array<std::string, 4> parse_side_slots(const lib::Json& kit);
// Appends to a bounded queue, dropping the oldest beyond `kMaxQueued`.
template <class T>
void queue(std::deque<T>& q, T v) {
    q.push_back(std::move(v));
    while (q.size() > kMaxQueued) q.pop_front();
}
// Appends to `breaks`: beyond `kMaxQueued` the oldest events go first, but never the newest
// reset mark nor the states a "game" gave with it (which the bound does not count): a reset
// is never applied in part.
void queue_break(std::deque<BreakEvent>& q, BreakEvent e);
// The general handler: lobby, account and room messages, then the match's.
SessionAction handle_message(OnlineSession& s, lib::Json message);
// A map code a server may name: 1 to 32 ASCII letters, digits, "_" or "-".
bool map_code_valid(std::string_view map);
// The bounds a server message keeps before any handler sees it: ids, names, codes and texts
// short, a map code valid, a roster within the room ("game": its players and as many bots,
// twice the room's size, counted with the players earlier "game"s left, one bound for the
// whole match; "joined": a new player only while that has a place), every text and
// list of any message bounded, the modes' lists within what a match has (a roster of infected,
// `kMaxZones` zones and captures, loot ids and values short). A room list is cut to its first
// `kMaxRoomList` rooms within the bounds. Anything else beyond them: the reason, and the
// message is refused whole.
std::optional<std::string> out_of_bounds(const OnlineSession& s, std::string_view type, lib::Json& message);
// The match messages: roster, spawns and rounds ("game" ... "rend"), the end ("end", "rkres",
// "evres"), combat, effects and chat ("hp", "kill", "brk", "fx", "chat"). Not a match
// message: nothing and false.
bool handle_match_message(OnlineSession& s, const std::string& type, const lib::Json& m, SessionAction& out);

}  // namespace online
