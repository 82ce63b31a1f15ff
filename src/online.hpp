// The online session's module: the account file, the session record as far as the
// application and its frame reach it so far (its state, the match result, the pump), what
// the map and match-world loaders need of it, and the hit capsules of a posed character.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "lib.hpp"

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

// The end of a match as the results screen keeps it.
struct MatchResult {
    std::uint32_t tab = 0;   // selected tab of the results screen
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

// The client side of the game-server protocol while online. Main thread only.
struct OnlineSession {
    ClientState state = ClientState::Connecting;
    std::string fail_text;                 // with `Fail`
    std::optional<MatchResult> result;
    std::int32_t team = 0;
    std::string my_id;
    std::string mode;                      // mode code of the room or match
    Account account;                       // nick, token and device id of the session
    std::string sid;                       // session id: the hand-off's, then the server's "welcome"
    std::string url;                       // the server the session talks to
    std::optional<std::string> ticket;     // battle ticket for that server
    std::optional<lib::Json> room;         // the current room object
    bool ready = false;                    // own ready mark in the room

    // Drains the link's events through the router; at most one action for the frame.
    // No link exists yet: nothing arrives.
    SessionAction pump();
    // Closes the link (nothing to close yet).
    void close();
    // Moves the session to another server (a battle server with its ticket, or a lobby
    // without one): the old link closed, the state back to `Connecting`, the failure text
    // dropped. The link itself is opened by the pump once it exists.
    void switch_server(std::string url, std::optional<std::string> ticket);
};

}  // namespace online
