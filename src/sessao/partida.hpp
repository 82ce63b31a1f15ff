// The match hand-off as the game reads it ("partida.json", `LaunchParams`), the page
// parameters of the match page address, the game-server address rule and the choice of
// server (battle ticket, direct regional battle server, lobby), the list of modes the
// native game plays and the notice for pages it cannot play, and the defaults of a new room
// by mode (partida_sala.cpp), and the score rows and result of a finished match
// (partida_resultado.cpp). Pure functions; the environment (KV_SERVER, KV_TESTE_WS) is read
// at each call.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "entrada/toque.hpp"
#include "nucleo/lib.hpp"

namespace partida {

// The gun game's levels: the session's bound on the levels the server sends.
inline constexpr std::size_t kMaxLevels = 64;

// A battle server address with its ticket.
struct BattleTarget {
    std::string u;  // wss address of the battle server
    std::string k;  // ticket, never empty
};

// Where the session connects: a battle server with its ticket, or the lobby without one.
struct ServerTarget {
    std::string address;
    std::optional<std::string> ticket;
    bool operator==(const ServerTarget&) const = default;
};

// The view and aiming settings of a match, from an option object and a touch object.
struct LaunchOptions {
    float fov = 70;                 // 35 .. 80
    float sens = 0.5f;              // 0.1 .. 3
    float touch_sens = 1, touch_ads_sens = 1, touch_scope_sens = 1;   // finite, above 0, no upper limit
    bool invert = false;
    bool leftHand = false;
};

// One match hand-off, read once by the match child.
struct LaunchParams {
    std::string url;                                          // the intercepted match page
    std::vector<std::pair<std::string, std::string>> params;  // its query, percent-decoded, in order
    std::string sid, tok, dev, edge, lang;                    // "" when missing or not strings
    std::optional<lib::Json> bat;                             // an object (or a string holding one)
    bool cross = false;                                       // true, "1" or the integer 1
    bool dir = false;                                         // only the string "1"
    lib::Json opts;                                           // copies; null when absent
    lib::Json touch;
    LaunchOptions options;                                    // `options_from_launch(opts, touch)`
    toque::TouchLayout layout;                                // `TouchLayout::from_json(touch)`

    // Any JSON layout; none when the text is no JSON, the root no object or "url" no string.
    static std::optional<LaunchParams> parse(std::string_view text);
    // The value of the first page parameter with exactly this name.
    std::optional<std::string> page_param(std::string_view name) const;
    // `bat` with string "u" and "k": u a battle address, k not empty.
    std::optional<BattleTarget> battle_target() const;
    // KV_SERVER when set, else `edge` when it passes as a lobby address, else the active
    // domain's lobby.
    std::string lobby_url() const;
    // The battle target's address and ticket when there is one, else the lobby without one.
    ServerTarget server_target() const;
    // With `dir` "1", no KV_SERVER and a battle target on a regional host: that server on
    // the main domain, followed by "?cc=ID". The session decides whether to use it.
    std::optional<std::string> direct_url() const;
};

// "dm", "dom", "elim", "bomb", "kconf", "zombie", "royale", "escape", "gungame"; an absent
// mode counts as played.
bool is_supported_mode(std::optional<std::string_view> mode);
// The text shown instead of starting the match: spectating pages ("watch"), and online
// pages ("net") of a mode the native game does not play; none otherwise.
std::optional<std::string> launch_notice(const LaunchParams& params);
// "%XX" becomes the byte, "+" a space, anything else stays; invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view text);
// The query's "&"-separated pairs (empty pieces skipped, no "=" gives an empty value),
// both sides percent-decoded.
std::vector<std::pair<std::string, std::string>> page_params(std::string_view query);
// "wss://host/ws" for a lobby, "wss://host/b" or "/b0".."/b9" for a battle; "ws://" and a
// port only when KV_TESTE_WS is "1".
bool check_server_url(std::string_view url, bool battle);
// A decimal number: optional sign, digits, optional fraction and exponent, nothing around;
// never infinite or NaN (no "inf", "nan", and an out-of-range exponent fails).
std::optional<double> parse_decimal(std::string_view text);
// The value when it is an object, the parsed text when it is a string holding one, else null.
lib::Json json_object(const lib::Json& v);
// Both values through `json_object`. "fov" and "sens" (a number or a numeric text, counted
// when finite and not zero) clamped, "invert" and "leftHand" only for true; the touch
// "sens", "adsSens" and "scopeSens" when finite and above 0, else 1.
LaunchOptions options_from_launch(const lib::Json& options, const lib::Json& touch);

// The two sides by the names a room, the scoreboard, the shop and the inventory give them:
// team 0, team 1. (The results' banner names the winner by its colour in a sentence of its
// own, "VITÓRIA" and "VERMELHA" or "AZUL".)
inline constexpr std::array<std::string_view, 2> NOMES_DOS_LADOS{"RED", "BLUE"};
// Modes without sides, every one for himself: gun game, the royale, free-for-all.
bool free_for_all(std::string_view mode);
// (kills, minutes) of a new room of the mode; "dm" and unknown modes (60, 10). Case matters.
std::pair<std::uint32_t, std::uint32_t> mode_defaults(std::string_view mode);
// The mode's display name ("dm" "Deathmatch", ...); an unknown code stands for itself.
std::string mode_display_name(std::string_view mode);
// The map a new room of the mode is created on: "dom" keeps its two maps (else "Library"),
// "bomb" keeps maps with bomb sites (else "Downtown"), "escape" keeps its three dinosaur
// maps (else the first); every other mode keeps `map`.
std::string room_map(std::string_view mode, std::string map);
// Whether the map has bomb sites (its code compared without regard to ASCII case).
bool bomb_map(std::string_view map);

// ---- End of match (partida_resultado.cpp) --------------------------------------------------

// One player's row of "end".
struct ScoreRow {
    std::optional<std::int64_t> exp, point;   // only when the value is an integer
    std::string id, name, card;
    std::int64_t kills = 0, deaths = 0, heads = 0, assists = 0, rank = 0, nc = 0, fx = 0, vip = 0, missions = 0,
                 dmg = 0;
    std::int32_t team = 0;
    bool is_me = false;
};

// A finished match as the results screen shows it.
struct MatchResult {
    std::optional<std::int64_t> rank_up;      // the own new rank when the own row went up
    std::vector<ScoreRow> rows;               // most kills first, then fewest deaths
    std::string mode, map;
    std::optional<lib::Json> rank_result;     // the last "rkres"
    std::optional<lib::Json> event_result;    // the last other result message
    lib::Instante arrived = lib::relogio()->agora();   // the session leaves the match 36 s later
    std::array<std::int64_t, 2> score{};      // RED, BLUE
    std::uint64_t tab = 0;                    // page shown by the results screen
    std::int32_t team = 0;                    // own team
};

// The rows, scores and own rank-up of an "end" message; mode, map and result messages empty.
MatchResult parse_score_rows(const lib::Json& end, std::string_view own_id, std::int32_t own_team);
// Completes a result with the collected result messages ("rkres" and the others), mode and map.
MatchResult build_match_result(MatchResult r, std::vector<lib::Json> extras, std::string mode, std::string map);
// A sample result of eight players for previewing the results screen without a server.
MatchResult demo_end_message();

}  // namespace partida
