// The online session's module: the account file, the session record with its link, its
// lifecycle (account login, hand-off, server switch, reconnects), the pump and the router of
// server messages, the periodic reports, and the hit capsules of a posed character.
//   online_conta.cpp     the account file
//   online_sessao.cpp    construction, opening, switching, pump, closes, reports, room creation
//   online_mensagens.cpp the general handler: lobby, account and room messages
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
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

#include "lib.hpp"
#include "net.hpp"
#include "partida.hpp"

namespace anim {
struct Skeleton;
}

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
struct MatchResult {
    std::uint32_t tab = 0;     // selected tab of the results screen
    lib::Instante arrived = lib::relogio()->agora();   // the pump leaves the match 36 s after it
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
// Chat lines and event texts kept for the overlay.
inline constexpr std::size_t kMessageRing = 6;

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
    bool ready = false;                    // own ready mark in the room
    std::optional<MatchResult> result;
    lib::Instante clock = lib::relogio()->agora();   // start of session time
    double t0_ms = 0;                      // wall clock at `clock`, ms since the epoch
    std::optional<float> reconnect_at;     // session time of the next automatic reconnect
    std::uint32_t reconnects = 0;          // automatic reconnects in a row, at most 8
    bool reconnecting = false;             // a reconnect started and was not answered yet
    std::uint32_t switches = 0;            // "battle" switches, at most 2

    // ---- Own player ----
    std::int32_t team = 0;
    std::int64_t hp = 100;
    bool dead = false;
    std::array<std::int64_t, 2> score{};
    std::array<float, 3> pos{};            // last position given to `send_state`
    float time_left = 0;
    float end_at = std::numeric_limits<float>::infinity();

    // ---- From the server ----
    std::string map;
    std::vector<lib::Json> rooms;          // the last room list
    std::string error;                     // text of the last "error"
    std::string last_chat;
    std::map<std::string, std::int64_t> pings;
    std::optional<lib::Json> game;         // the last "game" object
    std::vector<std::string> own_bots;     // bots this client simulates

    // ---- Per sender of state frames (at most `kMaxSenders`) ----
    std::map<std::string, NetStat> netstat;
    std::map<std::string, double> last_sent;

    // ---- Reports ----
    float next_state = 0;
    float next_inp = 60;
    std::uint32_t inp_count = 0;

    // ---- Queues ----
    std::deque<std::pair<std::string, lib::Instante>> messages;   // newest 6 event texts
    std::vector<lib::Json> ui_queue;       // "acct", "rooms", "welcome" for the menu screens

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
    // One binary state frame: staleness, arrival statistics, the delay line of KV_E2E.
    void on_frame(const net::StateFrame& frame);
};

// The hello of an account: its token, or the link code typed on the keypad ("pair"); with
// KV_LOGIN and KV_PW set, the test login instead (with KV_REG: "register" and "email").
lib::Json account_hello(const Account& account, const std::optional<std::string>& link_code);
// Opens a lobby session for the account (state `Connecting`).
OnlineSession connect_account(std::filesystem::path dir, Account account, std::optional<std::string> link_code);
// Opens the session of a match hand-off: resume with the battle ticket (or the lobby), the
// direct regional server first unless "nodir" blocks it; state `Starting`.
OnlineSession start_from_launch(std::filesystem::path dir, const partida::LaunchParams& params, std::string nick);
// Readers every match handler uses: the JSON text of the message's "you" ("null" when
// missing); three numbers from an array of exactly three elements (a non-number counts 0),
// none for anything else; the message's "mode" when it is a string.
std::string you_text(const lib::Json& message);
std::optional<std::array<float, 3>> vec3_from_json(const lib::Json& v);
std::optional<std::string> message_mode(const lib::Json& message);
// The general handler: lobby, account and room messages; match messages are gated here.
SessionAction handle_message(OnlineSession& s, lib::Json message);

}  // namespace online
