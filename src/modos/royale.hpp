// The battle royale on the client: the match setup the server sends (loot, armour, the plane's
// line, the zone's seven circles drawn from a shared seed), the server's messages, the flight
// from the plane through free fall and parachute to the ground, and the per-frame rules
// (loot in reach and its pick-up requests, zone and bombardment damage to the own player,
// reported to the server as hits on oneself). The server decides every pick-up, kill and
// placement. Nothing here sends or plays: messages wait in the record's `outbox`, sound names
// in its `sounds`. Main thread only.
//   royale.cpp           setup, loot entries, numbers, the zone's circles
//   royale_mensagens.cpp the server's messages
//   royale_voo.cpp       plane, free fall, parachute, ground probe
//   royale_regras.cpp    the frame's rules, the pick-up rule and loot texts
//   royale_local.cpp     the offline scenario around the player
//   royale_hud.cpp       the mode's layer of the HUD
//   royale_modelos.cpp   drop models, plane and parachute: paths, loaders, the canopy
//   royale_mundo.cpp     what the 3D scene shows: models placed, loot markers, zone rings
// The models' record lives in the session's state (`online::RoyaleModels`); its loaders are
// here, since they fetch through the weapon loader, which sits above the session.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "grafico/pintor.hpp"
#include "modos/marcador.hpp"
#include "mundo/physics.hpp"
#include "mundo/weapon.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

namespace royale {

using online::RoyaleState;
using Vec3 = std::array<float, 3>;

// The maps whose zones follow the two built-in tables; every other map derives its zone
// from the setup's circle, as the local server does for all of its maps.
inline constexpr std::string_view kMapTableA = "ilha";
inline constexpr std::string_view kMapTableB = "vila";

// Bombardments beyond this many explosions are cut: a schedule is three floats each and the
// count comes from the server.
inline constexpr std::uint64_t kMaxExplosions = 256;
// Loot entries kept at most, whatever the server adds; an entry whose id or value is longer
// than an id or a code is never taken in.
inline constexpr std::size_t kMaxLoot = 4096;
// Granted items waiting for the frame: the frame takes them all, so a few at most.
inline constexpr std::size_t kMaxGrants = 64;
// Players counted alive at most.
inline constexpr std::size_t kMaxAlive = 256;

inline constexpr std::string_view kExplosionSound = "sound/weapon/throw/k-400/wm_k400_explosion.wav";
inline constexpr std::uint64_t kStartWeapon = 301080;   // the knife every player lands with

// ---- Numbers and setup ----

// The shared generator: every client draws the same zones and explosions from one seed.
struct Mulberry32 {
    std::uint32_t state = 1;
    float draw();
};

// [x, y, z]; a missing or non-numeric place, or a value that is no array, gives 0 there.
Vec3 vec3_from_json(const lib::Json& value);
// Decimal with an optional sign; 0 for anything else or outside 64 bits.
std::int64_t parse_int(std::string_view text);
// Adds one loot entry; an id already present is never replaced.
void parse_loot(RoyaleState& state, const lib::Json& entry);
// Applies the match setup ("br" of "game" and "round") for `map` and the own id.
void setup_match(RoyaleState& state, const lib::Json& setup, std::string_view map, const std::string& own_id);

// ---- Server messages ----

// One message while the session plays "royale", at the session's time or at `now`.
void handle_message(RoyaleState& state, online::OnlineSession& session, const lib::Json& message);
void handle_message(RoyaleState& state, online::OnlineSession& session, const lib::Json& message, float now);
// The self-damage report: {"t":"hit","targ":id,"from":id,"dmg":…,"head":false,"helm":0,"w":…}.
lib::Json hit_message(const std::string& own_id, float damage, std::string_view weapon);

// ---- Pick-up rule and texts ----

std::pair<online::PickupState, std::int32_t> pickup_state(const RoyaleState& state, const online::LootEntry& entry,
                                                          const weapon::LoadoutSummary& loadout);
std::string loot_label(const RoyaleState& state, const online::LootEntry& entry);
std::string pickup_label(const RoyaleState& state, char kind, std::string_view value);
std::string pickup_detail(const RoyaleState& state, const online::LootEntry& entry, online::PickupState pickup,
                          std::int32_t cmp);

// ---- Flight ----

using GroundProbe = std::function<std::optional<float>(Vec3)>;
// One frame of the plane, the fall or the parachute: moves `pos`, queues "brjump" and
// "brland". False on foot (nothing done).
bool update_flight(RoyaleState& state, Vec3& pos, std::array<float, 2> dir, float dt, float now, bool jump, bool use,
                   const GroundProbe& probe);
// The ground under a falling player: the first surface below, skipping roofs more than 45
// above the nearest loot item.
std::optional<float> probe_ground(const RoyaleState& state, Vec3 point, const physics::CollisionGrid& grid);
// The eye of a player riding the plane: behind the plane along the view direction
// `forward` and a little above it, outside its hull, so that the plane and the island below
// show (the seat itself is inside the hull); none out of the plane.
std::optional<Vec3> plane_view_eye(const RoyaleState& state, Vec3 own, Vec3 forward);
// Whether a body at `feet` sits in the plane at session time `t` (within a few metres of its
// seat, where those still riding it are sent): inside the hull, not to be drawn.
bool riding_plane(const RoyaleState& state, float t, Vec3 feet);

// ---- Frame ----

// The frame's rules: notices expire, loot in reach (ammunition and grenades taken by
// themselves, prompts for the rest, the focus taken while `use` is held), zone damage once a
// second outside the ring, the bombardment played in its order.
void update(RoyaleState& state, float now, Vec3 pos, bool dead, bool ended, const weapon::LoadoutSummary& loadout,
            std::string_view held_weapon, bool use);

// ---- HUD ----

// One information chip: coloured spans, a bar `bar` units wide (0 = none) filled to
// `fraction`, drawn at half alpha when `dim`.
struct ChipSpan {
    std::string text;
    pintor::Rgba colour;
};
struct Chip {
    std::vector<ChipSpan> spans;
    float bar = 0;
    float fraction = 0;
    bool dim = false;
};

// "m:ss" of whole minutes and seconds, saturating.
std::string clock_text(float seconds);
// "VENCEDOR!  #1 / 4", or "#3 / 4"; the total is never below the rank.
std::string result_title(std::uint64_t rank, std::uint64_t players);
// The text with its last characters removed while it is wider than `max` and still has four
// characters or more. The cut is found by halving (a few measures, whatever the length).
std::string cut_to_width(std::string text, const std::function<float(std::string_view)>& width, float max);
// The zone's chip at session time `now` for a player at `own`; none before the match starts
// or without phases. Before zone time 0 the countdown includes the delay still to come.
std::optional<Chip> zone_chip(const RoyaleState& state, float now, Vec3 own);
// The two chip lines: zone, survivors, kills; helmet, vest, grenades, smokes.
std::array<std::vector<Chip>, 2> hud_chips(const RoyaleState& state, float now, Vec3 own, std::int32_t kills,
                                           const weapon::LoadoutSummary& loadout);
// The mode's layer of the HUD (nothing unless the match is active); records the "brfold"
// and "brpick:<id>" hit boxes.
void draw_hud(const RoyaleState& state, pintor::UiPainter& painter, float now, Vec3 own, std::int32_t kills,
              const weapon::LoadoutSummary& loadout);
// ---- Models ----

using online::RoyaleModels;

inline constexpr std::string_view kModelPrefix = "Object/cgame/BattleRoyal/";
inline constexpr std::string_view kPlaneModel = "Accessory/Top/Acc_T_D520/Acc_T_D520.q8s";
inline constexpr std::string_view kChuteModel = "chute";
inline constexpr std::string_view kWeaponsCatalogue = "/static/game/weapons.json";
inline constexpr std::uint32_t kModelTexture = 256;
// Loot nearer than this on both horizontal axes has its model asked for, and is drawn.
inline constexpr float kModelReach = 80.0f;
inline constexpr std::size_t kRequestsPerFrame = 3;

// A weapon's drop-model folder name by item id.
struct DropFolder {
    std::int64_t item;
    std::string_view name;
};
// Folders of the ".Q8S" files, then those of the ".q8s" files.
extern const std::array<DropFolder, 26> kDropFoldersUpper;
extern const std::array<DropFolder, 3> kDropFoldersLower;

// The drop model of one piece of loot; none for kinds and values without one.
std::optional<std::string> loot_model_path(const online::LootEntry& entry);
// The same without a copy: a path that lives as long as the program, or null.
const std::string* loot_model_ref(const online::LootEntry& entry);
// The parachute canopy, built here: eight panels over three materials, each an outer and an
// inner surface.
chara::SkinnedModel build_canopy();
// The canopy as the 3D pass is to light it: cloth so thin that daylight shines through, so
// the underside a jumper looks up at is lit as its top is (its normals turned up), in the
// colours of sunlit cloth (the materials' thousandths three times over).
chara::SkinnedModel lit_canopy(chara::SkinnedModel canopy);
// The box over every vertex of the model; an empty model keeps the inverted starting box.
online::ModelBounds model_bounds(const chara::SkinnedModel& model);
// The weapons catalogue's item -> name pairs; anything unreadable gives none.
online::ItemNames parse_item_names(std::string_view json);

// Starts the loading once per record: the weapon names, the canopy, the plane.
void update(RoyaleModels& models, const std::filesystem::path& config);
// One loader thread for the path, unless asked for before or not started.
void request(RoyaleModels& models, const std::string& path);
// Per frame: the weapon names and the delivered models taken in (measured, queued for the
// upload), then up to three new requests for loot near the player.
void receive(RoyaleModels& models, const std::map<std::string, online::LootEntry>& loot, Vec3 pos);
// Loader thread bodies.
void load_model(lib::Canal<online::RoyaleModelMsg>::Sender tx, std::filesystem::path config, std::string path);
void load_item_names(lib::Canal<online::ItemNames>::Sender tx, std::filesystem::path config);

// ---- World drawing ----

// One uploaded model placed in the world (column-major, column vectors).
struct RoyaleInstance {
    std::uint32_t model = 0;
    glm::mat4 world{1};
};
// The drop models of the loot around the camera (its nearest 256), the plane on its line
// (flying on past its end and out of the sky once the line is flown) and the canopy over the
// own player under the parachute.
std::vector<RoyaleInstance> build_world_draw_list(const RoyaleState& state, float t, Vec3 camera, Vec3 own);
// Spinning cards over loot without a model yet (its nearest 256 around the camera), the
// zone's wall and next ring, the bombarded area's ring: no mesh when there is nothing to
// show, else one.
std::vector<marcador::MarkerMesh> build_loot_markers(const RoyaleState& state, float t, Vec3 camera);

// ---- Offline ----

// A whole match set up around the player, with no server: loot at his feet, the plane over
// him, the zone centred on him (the built-in table A, seed 777).
void run_local_scenario(RoyaleState& state, Vec3 pos, Vec3 view, float now);
std::set<std::string> local_alive_set();

}  // namespace royale
