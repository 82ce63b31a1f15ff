// The battle royale's record, owned by the online session: the match setup (loot, armour,
// plane, zone), the own player's phase (plane, free fall, parachute, on foot), the queues the
// frame empties (messages, sounds, granted pick-ups) and the placement. The rules that fill it
// live in the `royale` module above; here only what reads the record alone.
// Times are f32 seconds on the session clock. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "modelos/chara.hpp"
#include "nucleo/lib.hpp"

namespace online {

enum class RoyalePhase : std::uint8_t { Fora = 0, Aviao = 1, Queda = 2, Para = 3 };

// One circle of the shrinking zone: the ring slides from the previous one to this one
// between `move_start` and `move_end` (zone-time seconds).
struct ZonePhase {
    float x = 0, z = 0, radius = 0, damage = 0, move_start = 0, move_end = 0;
};

// The zone at one instant.
struct Z {
    std::array<float, 2> c{};
    float r = 0;
    float dmg = 0;                                   // per second outside the ring
    std::optional<std::array<float, 3>> nx;          // next circle: x, z, radius
    float left = 0;                                  // seconds left in this wait or move
    bool mov = false;
    std::uint32_t fase = 0;
};

// One loot item lying in the world. Kinds: 'w' weapon (v = item id), 'a' ammunition (v = a
// class code), 'g' grenade, 's' smoke (v = item id), 'h' helmet, 'v' vest (v = level),
// 'm' medical kit.
struct LootEntry {
    std::string id, v;
    char k = 'w';
    std::array<float, 3> p{};
    bool g = false;
};

struct Explosion {
    float t = 0, x = 0, z = 0;
};

// An item the server granted to this player; the frame applies it to the loadout.
struct PickupGrant {
    std::int64_t amount = 0;
    char kind = 'w';
    std::string value;
};

// 0 take ("PEGAR"), 1 swap ("TROCAR"), 2 nothing to gain ("CHEIO").
enum class PickupState : std::uint8_t { Take = 0, Swap = 1, Full = 2 };
struct PickupPrompt {
    std::string id;
    std::int32_t cmp = 0;                            // armour: 1 better, 0 same, -1 worse
    PickupState state = PickupState::Take;
};

struct Plane {
    std::array<float, 3> a{}, b{};
    float dur = 30;
};

struct RedZone {
    bool shown = false;
    float x = 0, z = 0, r = 0;
};

// The plane's pose at one instant: position and yaw (yaw 0 faces -z).
struct PlanePose {
    std::array<float, 3> pos{};
    float yaw = 0;
};

inline constexpr float kPickupRetry = 1.5f;         // s between two requests for one id

// A model's box: min x, y, z, then max x, y, z.
using ModelBounds = std::array<float, 6>;
// One loader's delivery: the path and its model, none when it failed.
using RoyaleModelMsg = std::pair<std::string, std::optional<chara::SkinnedModel>>;
// Weapon item id -> weapon name, from the weapons catalogue.
using ItemNames = std::map<std::int64_t, std::string>;

// The royale's own 3D models: the drop models of the loot, the plane and the parachute,
// loaded on loader threads as loot comes near, measured on arrival and waiting in `uploads`
// until the frame hands them to the renderer; and the weapon names of the loot labels. The
// loaders' functions live in the `royale` module above (they fetch through the weapon loader).
struct RoyaleModels {
    std::optional<lib::Canal<RoyaleModelMsg>::Sender> model_tx;   // cloned for each loader
    std::optional<lib::Canal<RoyaleModelMsg>> model_rx;
    std::optional<lib::Canal<ItemNames>> names_rx;                // dropped after its one delivery
    std::vector<std::pair<std::string, chara::SkinnedModel>> uploads;
    std::optional<std::filesystem::path> config;                  // the content cache; set once started
    std::set<std::string> requested;                              // asked for once, loaded or not
    ItemNames item_names;
    std::unordered_map<std::string, std::uint32_t> handles;       // the renderer's, by name or path
    std::unordered_map<std::string, ModelBounds> bounds;
};

struct RoyaleState {
    // ---- Result ----
    bool ended = false;
    std::uint64_t rank = 0, players = 0;
    float survived = 0;

    // ---- Setup ----
    bool active = false;
    std::string own_id;
    std::vector<ZonePhase> phases;
    std::optional<Plane> plane;
    float start = 0;                                 // +inf while waiting for players
    float zone_delay = 0;
    std::array<float, 3> zone_circle{0, 0, 100};     // "zc": x, z, radius
    std::uint32_t zone_seed = 1;
    std::map<std::string, LootEntry> loot;
    std::int64_t helmet = 0, vest = 0;
    std::set<std::string> alive;
    std::uint64_t entrants = 0;

    // ---- Own phase and flight ----
    RoyalePhase phase = RoyalePhase::Fora;
    std::optional<std::array<float, 3>> jump_pos;    // the server's jump point; the frame takes it
    std::optional<float> ground;                     // last ground height found while falling
    float next_probe = 0;

    // ---- Timed notices ----
    std::optional<std::string> note;
    float note_until = 0;
    std::optional<std::string> banner;
    float banner_until = 0;
    bool banner_red = false;

    // ---- Bombardment ----
    std::optional<std::vector<Explosion>> explosions;
    std::size_t next_explosion = 0;
    RedZone red_zone;

    // ---- Per frame ----
    std::vector<PickupPrompt> prompts;
    std::optional<std::string> focus;
    std::map<std::string, float> pick_next;
    float zone_hit_at = 0;
    bool loot_folded = false;

    // ---- Models (kept whole across the games of one session) ----
    RoyaleModels models;

    // ---- Queues the frame empties ----
    std::vector<lib::Json> outbox;
    std::vector<std::string> sounds;
    std::vector<PickupGrant> pickups;
    bool reset_loadout = false;

    // The zone at zone time t; none without phases.
    std::optional<Z> zone_at(float t) const;
    // The zone at session time t; none while the match waits. Before zone time 0 the wait
    // still to come counts into `left`.
    std::optional<Z> zone_now(float t) const;
    // Where the plane flies at session time t; none on foot or without a plane.
    std::optional<PlanePose> plane_pose(float t) const;
    // `note` = text until now + 4.
    void set_note(std::string text, float now);
    // Queues {"t":"brpick","id":…} unless the same id was asked for less than 1.5 s ago.
    void request_pickup(const std::string& id, float now);
    // The loot item ids a royale match preloads, in order.
    static const std::vector<std::string>& loot_item_ids();
};

// A fresh record, keeping only the queues of the old one (what was queued is never lost) and
// its models (loaded once a session).
RoyaleState rebuilt_royale(RoyaleState&& old);

}  // namespace online
