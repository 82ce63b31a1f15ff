// The application state of the native game: one object that owns every long-lived part of
// the game client between the window loop and the frame tick, built once by `App::create`
// before the window exists. Its state is grouped by how long it lives: the App's own members
// last the whole run, a `Match` is made fresh at each match start and dropped whole when the
// match ends, and a `FrameState` holds what one frame builds for its later stages. Its
// operations run on the main thread only; worker threads get copies of what they need and
// answer through channels that members hold.
//   app.cpp          construction, the settings file, owned items, queries
//   app_comandos.cpp the command dispatcher, the back action, leaving a match, the room view
//   app_passagem.cpp the match hand-off: domain, language, touch layout, training or notice
//   app_input.cpp    keys, wheel, right button, touch taps
//   app_frame.cpp    the frame tick: its stages in order behind the live-match gate
//   app_overlay.cpp  the 2D layer: its layers in order with their gates, the flush, the hit boxes
//   app_paginas.cpp  the plain out-of-match pages: title menu, account link, options, rooms
//   app_janelas.cpp  the in-match windows: the scoreboard and its rows, the Esc menu
//   app_movimento.cpp, app_camera.cpp, app_consultas.cpp  movement and view, camera and 3D pass, queries
//   app_partida.cpp  match start, the loader thread, spawn choice, world arrival, GPU uploads
//   app_arma.cpp     the weapon in hand: switching, ammunition, dual toggle, sounds, muzzle
//   app_tiro.cpp     one bullet: hit tests, damage, hit feedback, impacts and tracers, others'
//                    shots, breakables and their blasts, the messages a shot builds
//   app_disparo.cpp  the frame's weapon selection, loadout changes and firing stages
//   app_combate.cpp  the training fight (bots' sight and fire, death, respawns), aim and
//                    zoom, the melee strike
//   app_granada.cpp  throwing, projectiles in flight, medical kits, explosions
//   app_vidro.cpp    the glass check (KV_VIDRO)
//   app_toque.cpp    the on-screen touch controls drawn, the HUD editor's commands and panel
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "audio/audio.hpp"
#include "entrada/input.hpp"
#include "grafico/gfx.hpp"
#include "grafico/pintor.hpp"
#include "grafico/text.hpp"
#include "hud/chat.hpp"
#include "hud/fx.hpp"
#include "hud/hud.hpp"
#include "lobby/carga.hpp"
#include "lobby/lobby.hpp"
#include "lobby/opcoes.hpp"
#include "modos/bomb.hpp"
#include "modos/dino.hpp"
#include "modos/espectador.hpp"
#include "modos/modes.hpp"
#include "modos/troca.hpp"
#include "mundo/aim.hpp"
#include "mundo/bots.hpp"
#include "mundo/fp.hpp"
#include "mundo/physics.hpp"
#include "mundo/tagrules.hpp"
#include "mundo/weapon.hpp"
#include "mundo/world.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"
#include "sessao/partida.hpp"

namespace gfx {
class Renderer;
}
namespace telas {
class ScreenManager;
struct UiFrame;
namespace gui {
struct WidgetRect;
}
}  // namespace telas
namespace plat {
struct Tecla;
}

namespace app {

// The out-of-match flow.
enum class AppMode : std::uint8_t { Menu = 0, Online = 1, Treino = 2, OpcoesRapidas = 3 };

struct Ponto {
    float x = 0, y = 0;   // window pixels
};
// A drawn button: its rectangle and the action its click runs.
using HitBox = pintor::HitBox;
// One button of the HUD editor's panel; its width is its weight's share of the row.
struct EditorItem {
    std::string label;
    std::string action;
    bool highlight = false;
    float weight = 1.0f;
};

// Where and when a finger went down (the window loop's record).
struct DedoInicio {
    Ponto pos;
    lib::Instante quando;
};
using Dedos = std::map<std::uint64_t, DedoInicio>;

// ---- Settings ("opcoes.json") ---------------------------------------------------------

// The persisted options of the native menus and the stored option overrides.
struct Settings {
    float sens = 1.0f;             // look sensitivity of the native menus (the commands keep 0.2..4)
    bool leve = false;             // light quality: textures at most 256 pixels
    std::uint32_t mapa = 0;        // training map index, always below 16
    bool fps30 = false;            // 30 fps cap when no "fpsCap" option is set
    std::optional<bool> mao;       // left-handed weapon; absent: the in-game option decides
    lib::Json web;                 // overrides of the in-game option object (an object when used)
    lib::Json toque;               // overrides of the touch settings object

    // Lenient: anything missing or of the wrong kind keeps its default; a file that is not
    // a JSON object gives all defaults.
    static Settings from_json(const lib::Json& j);
    // "opcoes.json" of `dir`; missing or unreadable: defaults.
    static Settings load(const std::filesystem::path& dir);
    // The seven keys in the file's order; "sens" widened, null when not finite.
    lib::Json to_json() const;
};

// ---- Hand-off ---------------------------------------------------------------------------

// The match hand-off in force.
struct HandoffLink {
    partida::LaunchParams params;
    std::filesystem::path path;
    std::optional<std::string> notice;
    lib::Instante started{};
    std::optional<lib::Instante> exit_at;
    // The file the exit deletes: only ever the data folder's own "partida.json" (see
    // `own_handoff_file`); none keeps every file.
    std::optional<std::filesystem::path> delete_file;
    bool lobby_fallback_tried = false;
};

// The data folder's own hand-off file, when `given` names that very file (a link to it
// counts); none for any other path, so that a path taken from the command line is never
// deleted.
std::optional<std::filesystem::path> own_handoff_file(const std::filesystem::path& given,
                                                      const std::filesystem::path& data_dir);

// The bots of a hand-off's training match: the page's "blue", else its "bots", as an unsigned
// decimal; 0 gives 1 and more than 15 gives 15; no value or no number keeps `current`.
std::uint64_t handoff_bot_count(const tagrules::PageParams& params, std::uint64_t current);
// A hand-off match that cannot be played: logs "hibrido: " and the text, shows the text and
// ends the program 4 s after `now`.
void log_hybrid_status(lib::Instante now, HandoffLink& link, std::string_view text);
// Starts the dictionary thread for a language other than the built-in Portuguese.
void start_dictionary(const std::filesystem::path& cache_dir, std::string_view lang);

// ---- Commands -----------------------------------------------------------------------------

// The 16 training maps are the native lobby's list.
using lobby::training_map;

// The ready room's page of the session's room (borrowed for the frame): the session's notice,
// the room, whether the player hosts it (its "host" is a text equal to the session's nick:
// the service names the host by nick) and the session's ready flag.
lobby::ReadyRoom room_view(const online::OnlineSession& session, const lib::Json& room);

// The value a click gives on a gauge of the options window: the click in the 1024 x 768
// reference space of the layouts (window size of the previous frame, each at least 1) against
// the widget's rectangle, vertical for "opControlScrollFrame" and horizontal inside a margin
// of 23 on each side for the sliders; unclamped. None for a rectangle that leaves no room
// (inner width or height of 0 or less) and for a value that is not finite.
std::optional<float> gauge_fraction(std::string_view option, Ponto click, float width, float height,
                                    const telas::gui::WidgetRect& rect);
// Whether the option id is one of the gauges that take a click position.
bool is_gauge(std::string_view option);
// Fills one frame of the options window (layout "popup_option") from its state.
void build_options_window(const opcoes::OptionsWindowState& state, telas::UiFrame& frame);
// The respawn screen's progress: `timer` over the respawn time, 3 s shortened by the
// `reduction` share, within 0..1; a respawn time of 0 or less (or not finite) is complete.
float respawn_progress(float timer, float reduction);

// ---- The overlay --------------------------------------------------------------------------

// The lobby skin textures (win, frame, btn, wide_b) once loaded.
struct LobbySkins {
    bool loaded = false;
    std::array<std::uint32_t, 4> textures{};
    bool operator==(const LobbySkins&) const = default;
};

// A textured batch of the template GUI: one texture, its quads in drawing order.
struct LoteGui {
    std::uint32_t texture = 0;
    std::vector<gfx::GlyphQuad> quads;
};

// What one overlay frame draws into; made at the start of the call and dropped at its end,
// except the main painter's hit boxes, which become the App's.
struct Quadro2d {
    pintor::UiPainter painter;
    std::optional<pintor::UiPainter> top_painter;           // flushed over everything else
    std::array<std::vector<gfx::GlyphQuad>, 4> skin_quads;  // win, frame, btn, wide_b
    std::vector<LoteGui> gui_batches;                       // template GUI, in order
    // The in-match frame inputs: seconds since the last in-match overlay frame, and death.
    float interval = 0;
    bool dead = false;

    // Empty lists, no top painter.
    Quadro2d(const text::FontCache& font, float width, float height) : painter(font, width, height) {}
    // The top painter, made like the main one when absent.
    pintor::UiPainter& top();
};

// ---- The frame ----------------------------------------------------------------------------

// The frame's stages in their order; a test trace records the ones that ran.
enum class Stage : std::uint8_t {
    HandoffWatchdog = 1,
    Clicks,
    SessionPump,
    ScreenOutbox,
    SessionAction,
    WorldArrival,
    InputSnapshot,
    FrameOptions,
    MatchControls,
    Timers,
    TrainingCombat,     // 11a
    OnlineStep,         // 11b
    WeaponSelection,
    EscapeForms,
    AimZoom,
    LoadoutChanges,
    Movement,
    Firing,
    Melee,
    Throwing,
    Killcam,
    BotsAndRemotes,
    ModeTicks,
    SpectatorRecording,
    SpectatedView,
    Camera,
    Effects,
    ModelIntake,
    RenderPass,
    Overlay,
};

// The camera of a frame.
struct Camera {
    glm::vec3 eye{0, 1.648f, 0};
    glm::vec3 dir{0, 0, -1};
    float fov = 70;   // degrees, vertical
    glm::mat4 view{1}, proj{1};
};

// What the movement stage leaves for the firing stages and the camera of the same frame.
struct FrameView {
    glm::vec3 eye{0, 1.648f, 0};
    glm::vec3 forward{0, 0, -1};            // unit
    bool moving = false;                    // horizontal speed squared above 0.05 (not the fall)
    bool attack_due = false;                // the first-person view attacks this frame
    bool c4_in_hand = false;                // the weapon in hand is the bomb
    std::string fire_sound;
};

// The first-person pass of one frame.
struct FirstPersonLayer {
    glm::mat4 proj{1};
    bool mirror = false;
    std::vector<gfx::SkinnedInstance> instances;
};

// Effects volume from the effective options: 0 with "sfxOn" false, else "sfx" (100 when not
// a number) / 100 x 0.55.
float effects_volume(const lib::Json& options);
// The frame-statistics log line: "fps 59.8 | desenhos 412 | 1280x720".
std::string stats_line(float fps, std::uint32_t draw_calls, std::uint32_t width, std::uint32_t height);
// The class name used where a weapon has none.
std::string_view default_weapon_class();
// The third-person class folder of a weapon by its name (any case) in the world's class map;
// `default_weapon_class` where it has none.
std::string weapon_class_folder(const world::World& w, std::string_view weapon);

// ---- Match start and weapon in hand -------------------------------------------------------

using WorldLoad = std::expected<world::World, std::string>;

// Everything the match loader thread needs; the thread owns it.
struct MatchLoadRequest {
    lib::Canal<WorldLoad>::Sender tx;
    std::filesystem::path cache_dir;
    tagrules::Regras rules;
    tagrules::Codes items;                    // requested item codes
    std::string map_name;
    std::vector<std::string> player_ids;
    std::vector<world::CharacterChoice> participants;   // the other players' characters
    std::vector<std::string> side_slots;      // four codes, or empty
    std::vector<std::string> weapon_codes;    // weapons to prepare for the others
    std::string character;
    lib::Json parts;
    std::optional<std::string> weapon_override;
    std::uint32_t texture_limit = 512;
    std::int32_t team = 0;
    bool escape = false;
};

// Spawn protection in training: the player's is what the respawn screen announces; a bot's
// is the online spawn protection's.
inline constexpr float kTrainingProtection = 4, kBotProtection = 3;

// The weapons prepared in every training match, in this order.
inline constexpr std::array<std::string_view, 8> kTrainingCodes{"103004", "104006", "103003", "105003",
                                                                "106001", "104008", "103015", "110001"};

// The side-slot codes of the hand-off page ("w2".."w5"; a present but empty value stays empty).
std::vector<std::string> page_side_slots(const tagrules::PageParams& params);
// The room rules of the hand-off page ("lock", "obs", "sp", "ban", "tag", "mode", "fun").
tagrules::Regras page_rules(const tagrules::PageParams& params);
// The item codes of the page's "items" ("%2C" read as ","); empty without the key.
tagrules::Codes page_items(const tagrules::PageParams& params);
// The weapon ids of the developer pose list KV_POSE (`bots::parse_pose_list`), in order.
std::vector<std::string> pose_weapon_codes();
// A training match's weapons to prepare: the eight training codes, then the pose list's.
std::vector<std::string> training_weapon_codes();
// The loader thread's body: tag rule, item codes into the store, the world, one result on
// the channel (dropped when a newer start took the receiver). Blocks on the service.
void load_match(MatchLoadRequest req);

// The own body as a spawn leaves it: 0.3 m above the point, facing `yaw`, level, standing.
physics::LocalPlayer spawn_reset(glm::vec3 pos, float yaw);
// The match's seed: KV_SEMENTE as an unsigned decimal (folded to 32 bits, never 0); none
// when it is unset or no number.
std::optional<std::uint32_t> match_seed();

// The throw block of a thrown weapon, carried to its explosion.
struct ExplosionParams {
    std::string kind;                 // "frag", "smoke", ...; empty when unknown
    std::string fire_effect;
    float damage = 0, range = 0, slope = 0, time = 0;
    float throw_speed = 0, effective_time = 0, indicator_distance = 0;
};
// The throw parameters of the built-in grenade "k400".
ExplosionParams grenade_defaults();
// The model-space matrix of the model's "FXDummy" point, or none.
std::optional<glm::mat4> find_fx_dummy(const chara::SkinnedModel& model);
// Whether a lower-case name designates the weapon: its name in lower case or its item id.
bool weapon_name_matches(std::string_view name, const weapon::WeaponDef& def);

// Something thrown, in flight or at rest: a grenade, a medical kit or a launcher grenade.
// It flies in arcs (`start` + `dir` x `speed` x `age`, falling 5 x age²), each bounce
// starting a new arc; its fuse runs only while it rests.
struct Projectile {
    ExplosionParams params;
    float trail_time = 0;
    glm::vec3 trail_prev{std::numeric_limits<float>::quiet_NaN()};   // none yet
    std::uint64_t item = 0;                 // of the thrown weapon; 0 for a launcher grenade
    glm::vec3 pos{0}, start{0}, dir{0, 0, -1};
    float speed = 0;                        // below 0.15 m/s: resting
    float age = 0;                          // seconds of the current arc
    float fuse = 0;
    float life = 0;                         // seconds since the throw
    bool landed = false, own = false, hostile = false;
    std::uint8_t kind = 0;                  // 4 grenade, 5 special throwable, 0 launcher
};
// One step of a projectile's flight on `grid` (the second walking grid, else the shooting
// grid): the arc, a bounce or a contact, the fall limit; then life and fuse. A flight whose
// next point has no value or lies beyond every map (`online::kMaxCoord`) comes to rest where
// it is, so that its fuse still ends it. True when it is due (its fuse is spent).
bool step_projectile(Projectile& p, const physics::CollisionGrid& grid, float dt);
// The projectiles of a match at most: other players' throws are taken while the list holds
// fewer than `kMaxProjectiles` less the room kept for the own throws and launcher grenades.
inline constexpr std::size_t kMaxProjectiles = 128;
inline constexpr std::size_t kOwnProjectiles = 16;
// Other players' throws as projectiles appended to `list`: thrown from the announced point
// at the announced speed, with the explosion data of the own loadout's weapon of that item,
// else of that slot kind, else the built-in grenade (an item's effect set may name another
// explosion; an announced medical kit is one whatever the data says); hostile in the royale,
// from a stranger or from the other team. Those beyond the bound are dropped; their count.
std::size_t take_remote_throws(std::vector<Projectile>& list, const std::deque<online::GrenadeThrow>& throws,
                               const online::OnlineSession& session, const std::vector<weapon::WeaponDef>& loadout,
                               const fx::Effects& effects);
// The damage a grenade at `centre` does to a body standing at `feet` with hit-part factor
// `factor`: the head share (1.5 m up) and the body share (0.9 m up), each
// round(max(0, 1 - distance / range x slope) x damage) x factor, a share hidden behind
// `grid` left out; 0 when the body point lies beyond the range.
float grenade_damage_at(glm::vec3 centre, float range, float slope, float damage, const physics::CollisionGrid& grid,
                        glm::vec3 feet, float factor);
// The reach of a melee strike on a body without hit capsules (an upright cylinder of
// radius 0.38 m, 0.2 .. 1.8 m above the feet): the distance to its skin, or none when it
// is out of reach, outside the cone (35 degrees from 0.8 m on, only behind nearer) or behind
// the shooting grid.
std::optional<float> melee_cylinder(glm::vec3 eye, glm::vec3 forward, float reach, glm::vec3 feet,
                                    const physics::CollisionGrid& grid);

// The weapon a dual version took the slot of, waiting to go back there.
struct PendingWeapon {
    weapon::WeaponDef def;
    std::size_t index = 0;                           // its loadout slot
    std::optional<std::uint32_t> model;              // its model-handle entry
    std::pair<std::uint32_t, std::uint32_t> ammo{};  // (magazine, reserve) it had
};

// ---- Shots --------------------------------------------------------------------------------

// One kill-feed line and when it came; the feed keeps the newest `kKillFeedLines`, newest last.
struct FeedLine {
    std::string text;
    lib::Instante when{};
};
inline constexpr std::size_t kKillFeedLines = 6;

// The share of a weapon's damage left at distance `d`: 1 - min(1, dpd) x min(1, d / range)
// when both are above 0 (a quotient or dpd that is not a number counts as 1), else 1.
float range_falloff(const weapon::WeaponDef& weapon, float d);
// What a hosted bot's bullet does to a player hit at distance `d` in a part worth
// `part_factor`, through `panes` panes of glass (none count for a head hit): a bot's share
// (0.35) of the weapon's rounded damage at that distance, at least that share itself, 0.9 of
// it a pane; 0 when the weapon does none.
float hosted_bot_damage(const weapon::WeaponDef& weapon, float d, float part_factor, std::uint32_t panes, bool head);
// The terrain kind where a unit ray first meets a terrain grid within `limit` (a later grid
// only when strictly nearer); 1 when none does.
std::uint32_t surface_kind(const scene::Scene& scene, glm::vec3 origin, glm::vec3 dir, float limit);
// Whether a blast at `centre` reaches a body standing at `point`: within 5 m, and a clear
// line on the shooting grid to 1.5 m or else 1.0 m above it (0.2 m short of it; nearer than
// 0.3 m needs no line).
bool blast_reaches(glm::vec3 centre, const world::World& world, glm::vec3 point);
// The messages a shot builds, keys in order, numbers that are not finite written as null:
// {"t":"fx","k":"shot","id","ts","o" (1/100),"d" (1/1000),"w"};
lib::Json shot_message(std::string_view id, std::int64_t ts_ms, glm::vec3 origin, glm::vec3 dir,
                       std::string_view weapon_code);
// {"t":"hit","target","from","dmg","head","helm" (1 or 0)[,"w"]};
lib::Json hit_message(std::string_view target, std::string_view from, float damage, bool head, bool helm,
                      std::optional<std::uint64_t> weapon_item);
// {"t":"brk","id","dmg" (1/100),"from"}.
lib::Json break_message(std::string_view id, float damage, std::string_view from);
// Queues a message on the session's link; a session without a link drops it.
void send_json(online::OnlineSession& session, lib::Json message);
// Milliseconds since 1970 on the process clock: the stamp of the own effect messages.
std::int64_t wall_ms();

// What the victim's head protection made of a hit: cancelled (the hit does nothing), and
// whether this hit used the protection up (sent as "helm").
struct AvoidRoll {
    bool cancelled = false;
    bool helmet = false;
};
// The head protection of the victim `target` against the own weapon, when `enabled` (a head
// hit): inside its immune window the hit is cancelled; a protection not yet used is used up
// now (a blast or a thrown weapon never cancels), and one draw from `seed` and the wall clock
// against (own penetration + weapon penetration) / protect may cancel the hit and start the
// immune window. Changes the victim's record only.
AvoidRoll hit_avoid_roll(const world::World& world, online::OnlineSession& session, const std::string& target,
                         const weapon::WeaponDef& weapon, bool enabled, std::uint32_t seed);
// The damage the own bullet sends for a remote player: `base` (the fall-off damage, rounded)
// by the part factor of the victim's table (a dinosaur form's head or body factor, the
// default table for the infected, its character's table, else its team's), raised to 1 when
// positive, then x `penetration` x `automatic`. None when a dinosaur form takes nothing.
std::optional<float> remote_shot_damage(const online::OnlineSession& session, const world::World& world,
                                        const online::RemotePlayer& victim, std::uint64_t part, float base,
                                        float penetration, float automatic);
// The head and body damage factors of the dinosaur forms (the T-Rex last).
inline constexpr std::array<std::pair<float, float>, 4> kDinoFactors{{{3.9f, 0.9f}, {3.2f, 0.9f}, {1.5f, 0.9f}, {0, 0}}};
// The fight of a bot this client runs for the server, beside its `bots::Bot`.
struct HostedFight {
    float cooldown = 1;         // seconds until it may attack again
    float aim = 0;              // seconds aimed at the current target
    float sight_timer = 0;      // until the line of sight is checked again
    float pitch = 0;
    bool sight = false;         // the last check's answer
    bool held = false;          // it stopped itself to fight (or to plant or defuse)
    bool acting = false;        // planting or defusing
    bool arm_sent = false;      // the "on" of its last "arm" / "disarm"
    float acting_for = 0;       // seconds the plant or defuse has been held
    float acting_since = 0;     // when it began, on the session clock
};
// A spawn point of `team` (in escape the humans' or the dinosaurs' side), point `index` mod
// their count; the scene's default point when the side has none.
scene::SpawnPoint pick_team_spawn(bool escape, std::int32_t dino_team, const scene::Scene& scene, std::int32_t team,
                                  std::uint64_t index);

// ---- State by lifetime --------------------------------------------------------------------

// A remote player a ray met: its id and where.
struct RemoteTarget {
    std::string id;
    online::HitResult hit;
};

// ---- The spectated first-person view and the characters' arms ----

// What the character loader sends back: the first-person model and its camera offset.
struct CharacterArms {
    chara::CharacterModel model;
    std::array<float, 3> offset{};
};
// One request of `character_loader_thread`: moved into the thread, nothing else shared.
struct CharacterRequest {
    lib::Canal<std::optional<CharacterArms>>::Sender reply;
    std::filesystem::path cache_dir;
    std::string parts;                     // JSON text
    std::int64_t character_id = 0;
    std::int32_t team = 0;
    std::uint32_t texture_limit = 256;
};
// Fetches the character catalogue and builds the character's first-person model (again
// with "Skin" 0 when the first lacks the right-hand weapon point), with the catalogue's
// camera offset; sends it, or nothing when it cannot be had. Blocks: run on its own thread.
void character_loader_thread(CharacterRequest request);
// The camera offset of the catalogue entry `id`: its "fpsCam" when that has three entries
// (each one that is not a number takes its default), else the default height of its body.
std::array<float, 3> catalogue_camera_offset(const lib::Json& catalogue, std::int64_t id);

// The watched player's weapon in first person, rebuilt when the player, the weapon or its
// arms change.
struct SpectatedView {
    fp::FirstPersonView view;
    std::string key;                       // id "|" weapon "|" arms loaded
    std::array<float, 3> last_pos{};
    std::uint8_t tag = 0;                  // 1: built with the character's own arms
    std::size_t model_index = 0;
};
struct ArmsEntry {
    chara::CharacterModel model;
    std::uint32_t handle = 0;
    std::array<float, 3> offset{};
};
struct ArmsLoad {
    lib::Canal<std::optional<CharacterArms>> channel;
    std::size_t model_index = 0;
};
// A character's arms that failed to load: tried again at `next`, each failure waiting twice
// as long as the one before (from 1 s, at most 30 s).
struct ArmsRetry {
    lib::Instante next{};
    std::chrono::milliseconds wait{0};
};
// The watched player's key of the spectated view.
std::string spectated_key(std::string_view id, std::string_view weapon, bool loaded);
// The weapon part of such a key (between its first and second "|"); empty without it.
std::string_view spectated_key_weapon(std::string_view key);
// Whether the spectated view opens on its weapon-change clip: only when the same player
// changed weapons.
bool spectated_weapon_change(std::string_view old_key, std::string_view new_key);

// One match: made fresh by `App::start_match` and dropped whole when the match is left or a
// newer start replaces it, so that no value of one match reaches the next. The world comes
// later from the loader; until it does the match is loading. The GPU handles name uploads
// of this match's world.
// A bomb record the App holds itself, seen by its own team (offline there is no session's).
struct OwnBomb {
    online::BombState state;
    std::int32_t team = 0;
};

// One weapon model of the match: (display name, alternate name: an item id or a code, handle).
using WeaponModelEntry = std::tuple<std::string, std::string, std::optional<std::uint32_t>>;

struct Match {
    // ---- Owning members ----
    std::optional<world::World> world;                 // from the loader's arrival on
    std::optional<lib::Canal<WorldLoad>> world_loader; // until the load's result arrives
    std::vector<std::uint32_t> world_model_ids;
    std::vector<WeaponModelEntry> weapon_models;
    std::optional<physics::LocalPlayer> player;
    std::optional<fp::FirstPersonView> fp_view;
    std::vector<bots::Bot> bots;
    std::vector<float> shell_timers;
    troca::WeaponSwap weapon_swap;
    std::optional<PendingWeapon> pending_weapon;
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> ammo_by_name;
    std::map<std::string, std::uint32_t> second_hand_models;
    std::map<std::string, std::uint32_t> named_models;
    std::vector<weapon::WeaponDef> loadout;
    std::vector<std::optional<std::uint32_t>> loadout_models;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> loadout_ammo;
    std::map<std::string, bots::Bot> hosted_bots;
    std::map<std::string, HostedFight> hosted_fight;
    // Weapons remote players hold that the match did not load: asked once each from the
    // loader pool, their models uploaded when they arrive.
    std::set<std::string> weapons_asked;
    std::optional<lib::Canal<std::pair<std::string, std::optional<world::SwapWeapon>>>> weapon_arrivals;
    tagrules::Regras rules;
    std::vector<Projectile> projectiles;               // `kMaxProjectiles` at most
    bool throws_refused_logged = false;                // other players' throws beyond it were logged
    std::vector<FeedLine> kill_feed;
    espectador::SpectateTarget spectate;
    espectador::Spectator spectator;                   // the killcam's recording of this match
    std::optional<SpectatedView> fp_view_second;
    std::map<std::size_t, ArmsEntry> arms_models_by_character;
    std::optional<ArmsLoad> model_loader;              // at most one load runs
    std::map<std::size_t, ArmsRetry> arms_retry;       // by character model index
    bool spectated_shot = false;                       // the watched player fired this frame
    std::optional<opcoes::OptionsWindowState> options_window;   // open exactly while present

    // ---- Plain values ----
    std::optional<std::uint32_t> arms_model;
    std::optional<std::uint32_t> default_weapon_model;
    std::vector<std::optional<std::uint32_t>> kit_models;   // the uploads of the world's kit, in its order
    std::optional<std::uint32_t> c4_model;             // the bomb mode's C4, once uploaded
    std::int64_t bomb_round = 0;                       // the last bomb or elimination round the own body was placed for
    // The infection's human loadout, kept while the own player plays a zombie with the claw.
    struct SavedLoadout {
        std::vector<weapon::WeaponDef> loadout;
        std::vector<std::optional<std::uint32_t>> models;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ammo;
    };
    std::optional<SavedLoadout> human_loadout;
    dino::DinoViewPose dino_pose;                      // the own first-person dinosaur
    // The watched player's first-person dinosaur (the killer in a killcam, a team mate
    // followed in first person): who, which kind, where it was, its attack and until when.
    struct WatchedDino {
        std::string id;
        std::uint8_t kind = 0;
        glm::vec3 last_pos{0};
        std::optional<std::pair<std::uint8_t, float>> swing;
        dino::DinoViewPose pose;
    };
    std::optional<WatchedDino> watched_dino;
    lib::Instante match_started{};                     // the start, then the world's arrival
    // Frames drawn since the load began: the world is taken in from the second on, so that
    // the first frame of every load is its loading screen, however fast the load was.
    std::uint32_t load_frame = 0;
    aim::RecoilState recoil;
    std::uint32_t weapon_index = 0;
    std::uint32_t previous_weapon = UINT32_MAX;   // all bits: none
    float hit_marker_t = 0;
    float health = 100;
    float dead_time = 0;
    float protect_t = 0;                          // training: the own spawn protection left, s
    float muzzle_flash_t = 0, damage_flash_t = 0;
    float strike_t = -1, throw_t = -1, throw_cooldown = -1;
    std::uint32_t strike_kind = 0;                // 0 normal, 1 heavy
    float strike_damage = 0, strike_range = 0;    // of a heavy strike
    std::uint32_t kills = 0;
    std::uint32_t deaths = 0;
    std::array<float, 2> blast_shake{0, 0};       // a flash's blinding: amount, start value
    // The match's own random stream (spawn choice, the bots' seeds): from KV_SEMENTE when it
    // holds a number, so that a training fight can be played again; else from the clock.
    std::optional<std::uint32_t> seed;
    mutable std::uint32_t spawn_draws = 0;
    // Training: the spots around each spawn point where a bot may enter, by the point's index;
    // worked out at the first bot's spawn.
    mutable std::vector<std::vector<scene::SpawnPoint>> spawn_rings;
    bool esc_menu = false;
    bool own_dead = false;
    bool special_aim = false;                     // the laser weapon's other aim, by the extension key
    std::uint8_t was_grounded = 2;                // of the last frame's step sounds; 2: none yet
    float footstep_phase = 0;                     // 0 .. 0.666 of the own step cycle
    std::optional<float> bob_base;
};

// What one frame builds for its later stages, stage by stage. Nothing here is carried on
// purpose: a stage that reads a value before its own frame rebuilt it gets the last
// frame's (the bots are culled against the last frame's planes).
struct FrameState {
    input::InputSnapshot snap;             // the frame's input, from the snapshot stage on
    lib::Json frame_opts;                  // `effective_options()`, merged once, from the snapshot stage on
    partida::LaunchOptions frame_launch;   // `launch_options()` of the same frame
    FrameView view;                        // the frame's eye, direction and weapon values
    Camera camera;
    std::array<std::array<float, 4>, 6> frustum{};   // the culling planes (gfx::Frustum)
    glm::mat4 view_proj{1};
    glm::mat4 fp_proj{1};
    fx::ParticleDrawLists particles;
    std::vector<std::vector<float>> mode_markers;   // coloured triangles of the modes' markers
    bool scoreboard_held = false;
    bool footsteps_audible = false;
    std::set<std::string> hidden_players;  // not drawn this frame (the killcam, the watched player)
    std::vector<std::pair<std::string, std::string>> tags;   // action tags taken this frame
    std::optional<espectador::CameraPlacement> camera_override;
};

// Dropped right after the mixer: waits (at most 2 s, real time) for the audio threads to
// end, and (at most 5 s) for the background loaders, so that neither SDL's shutdown nor the
// process's exit runs under them. Only the instance that was not moved from waits.
class AudioEnd {
public:
    AudioEnd() = default;
    AudioEnd(AudioEnd&& o) noexcept : owner_(std::exchange(o.owner_, false)) {}
    AudioEnd& operator=(AudioEnd&&) = delete;
    ~AudioEnd();

private:
    bool owner_ = true;
};

class App {
public:
    // Reads the option, layout and account files of `cache_dir`, KV_LANG, KV_CHARA and
    // KV_PARTS, and starts the first worker threads (fonts, audio, dictionary). Never fails
    // on files or values (defaults); a thread that cannot be started ends the program.
    static App create(std::filesystem::path cache_dir, std::uint32_t max_texture, std::uint64_t bot_count,
                      std::string map_name);
    App(App&&) noexcept;
    ~App();

    // ---- Settings and options ----
    // Rewrites "opcoes.json" whole (temporary file and rename); a failed write is ignored.
    static void save_options(const Settings& settings, const std::filesystem::path& cache_dir);
    // The hand-off's "touch" object overlaid by the stored touch overrides.
    lib::Json settings_json() const;
    // Opens the in-match options window afresh from the stored options (a match only).
    void open_options();
    // Stores what a confirmed window changed: option overrides, hand and quality flags, the
    // touch sensitivities that differ from those in use, and the touch layout when it moved.
    void apply_options_state(const opcoes::OptionsWindowState& state);
    // The effective in-game option object (defaults, hand-off "opts", stored overrides).
    lib::Json effective_options() const;
    // The view and look options of `effective_options()` and `settings_json()`.
    partida::LaunchOptions launch_options() const;
    // (cap on, rate): a positive integer "fpsCap" of the overrides, else of the hand-off's
    // options, else the "fps30" setting at 30.
    std::pair<bool, float> fps_cap() const;

    // ---- Hand-off and commands ----
    // Applies the hand-off file: domain, language, touch layout, then the training match of
    // the page or its notice. An unreadable or invalid file changes nothing. With the data
    // folder, the exit deletes the hand-off file when it is that folder's own "partida.json".
    void apply_launch_params(std::filesystem::path path, std::optional<std::filesystem::path> data_dir = {});
    // Runs one action id; an id no one handles does nothing (app_comandos.cpp has the table).
    void dispatch_command(std::string_view action);
    // The back action (Esc, browser back): true only when the program should end.
    bool on_back();
    // With a hand-off: the exit 0.3 s from now, unless an earlier one is armed. Else nothing.
    void schedule_exit();
    // Ends the match from the player's side: with a hand-off only the exit is armed;
    // otherwise the match is dropped and an online session resumes on the lobby server.
    void leave_match();
    // The item codes the player owns: the account's "owned" keys, then the hand-off's "own".
    std::vector<std::string> owned_items() const;

    // ---- Match start and weapon in hand (the weapon operations do nothing without a match) ----
    // Ends the match's state: the match dropped whole, the effects' share of it cleared.
    void drop_match();
    // The one way into a match: a fresh `match` (the old one dropped whole) with the rules of
    // the new match, the fun flags, items and tuning, and a loader thread whose result the
    // frame installs.
    void start_match(std::string map, std::optional<std::string> weapon_override, std::vector<std::string> player_ids);
    // The arrived world becomes the match (after its GPU uploads): loadout, first-person
    // view, sound preloads, the player and the training bots at the spawn points. No GL.
    void enter_world();
    // Where a player of `team` enters the loaded world: position and yaw. Needs a match world.
    std::pair<glm::vec3, float> choose_spawn_point(std::int32_t team) const;
    // A number for the spawn choice: the seeded match's own stream, else the clock's jitter.
    std::uint64_t spawn_draw() const;
    // A training match's spawn: the player (team 0) away from the bots, a bot clear of every
    // body and away from the player.
    std::pair<glm::vec3, float> training_spawn_point(std::int32_t team) const;
    // Saves the ammunition in hand, rebuilds the first-person view for the slot, resets the
    // recoil and plays the change sound.
    void switch_weapon(std::uint32_t index);
    // A new loadout in hand: its first weapon, with the second one as the previous weapon
    // (when there is one).
    void reequip();
    // The own dinosaur's due attack `which` (0 A, 1 B): its victims by the attack's kind hit.
    void resolve_dino_hit(std::uint8_t which);
    // Puts a weapon a dual version replaced back into its slot.
    void apply_pending_weapon();
    // Toggles the weapon in hand and its dual version.
    void update_dual_weapon();
    // Full magazines for the loadout, the dual version undone, the view dropped.
    void reset_round_state();
    void open_weapon_swap();
    void confirm_weapon_swap();
    // Drops the slots the room rules lock (none in "gungame"), then slot 0 in hand.
    void filter_loadout();
    // The fire sound of a weapon by name, cached and preloaded in the match.
    std::string load_weapon_assets(std::string_view name);
    // The muzzle point in the weapon model's space; (0, 0, 0.6) without a model or point.
    glm::vec3 muzzle_attachment(std::string_view name) const;

    // ---- Shots (app_tiro.cpp; nothing without a match world) ----
    // One bullet of the own weapon along a unit direction: the shot's announcement online,
    // the nearest body hit before the wall (bots in training), its damage and the hit
    // feedback, then the breakables it passed or stopped on. Spread and rate are the caller's.
    void fire_shot(glm::vec3 origin, glm::vec3 dir);
    // What that bullet leaves: the tracer to the body it hit (handed over by `fire_shot`,
    // used once), else to the wall or 60 m; the wall's impact and sound; the panes passed.
    void spawn_bullet_impact(glm::vec3 origin, glm::vec3 dir);
    // One explosion of a thrown weapon at `point`: its effect or sound, the camera shake, a
    // flash's blinding, and for the own grenade the damage it does (app_granada.cpp).
    void explode_grenade(glm::vec3 point, bool own, const ExplosionParams& params, std::uint64_t item);
    // The developer check of breakable glass (KV_VIDRO): places the player before the first
    // reachable pane, or shoots it eight times and prints what it took.
    void glass_diagnostic(bool shoot);
    // Somebody else's shot, seen and heard: fire sound, tracer from `muzzle` (else 0.8 m along
    // the ray), impacts on every pane and on the wall. Damages nothing.
    void show_remote_shot(glm::vec3 origin, glm::vec3 dir, std::string_view weapon, std::optional<glm::vec3> muzzle);
    // Whether the ray hits a player that can be hit within `max_distance` (the first found).
    bool ray_hit_players(glm::vec3 origin, glm::vec3 dir, float max_distance) const;
    // A remote player on the other side (or any remote player, with `enemies` false).
    bool is_enemy(const online::RemotePlayer& player) const;
    // The nearest living remote player seen since his spawn whose body the ray meets within
    // `max_distance` (`online::ray_hit_remote`); one under spawn protection only when
    // `protected_too` (a shot cannot hurt him, the crosshair still sees him).
    std::optional<RemoteTarget> remote_target(glm::vec3 origin, glm::vec3 dir, float max_distance, bool enemies,
                                              bool protected_too = false) const;
    // The bots this client runs for the server, one frame: they walk, hunt the nearest enemy
    // they see (the own player among them) and shoot or stab it, the hits told to the server;
    // their states appended to `out`.
    void step_hosted_bots(float dt, std::vector<net::StateEntry>& out);
    // The remote players' frame: timed events, poses and their replayed shots.
    void step_remote_players(float dt);
    // The remote players drawn now: present (a state since their last spawn) and posed.
    // 0 without a session.
    std::size_t count_flagged_remote_players() const;
    // A remote player's weapon without a model: asked once from the loader pool.
    void ask_remote_weapon(const std::string& weapon);
    // The weapons that arrived, uploaded (main thread, with GL).
    void take_remote_weapons(gfx::Renderer& r);
    // The bomb mode (app_modos.cpp): the C4 model uploaded once its loader delivered it; the
    // C4 in the loadout exactly while the own player must carry it.
    void take_c4_model(gfx::Renderer& r);
    void carry_bomb();
    // Gun game (app_modos.cpp): the level's weapon the session hands over becomes the whole
    // loadout, with the level's banner.
    void take_gungame_weapon();
    // Battle royale (app_royale.cpp). The flight instead of the walk while the own player is
    // off his feet online: false when he walks.
    bool royale_flight(physics::LocalPlayer& player, const input::InputSnapshot& snap, float dt);
    // The eye of the own player riding the royale's plane (outside its hull), else none.
    std::optional<glm::vec3> plane_eye(glm::vec3 forward) const;
    // The own player rides the royale's plane: no first-person layer then.
    bool in_plane() const;
    // The mode's rules of the frame, their messages sent and their sounds played.
    void royale_turn();
    // The loadout stripped to the knife at a new game and the granted items put into it.
    void take_royale_pickups();
    // The infection's weapons (app_modos.cpp): the claw for the infected, the human loadout
    // back at the cure, the last survivor's refill and the alpha's speed and jump.
    void take_infection_weapons();
    // KV_BR in a training match: a local session playing a royale set up around the player.
    void start_local_royale();
    // The royale's models: their loader started (once a session), what arrived uploaded, the
    // loot, plane and canopy placed among the frame's instances, the loot markers and zone
    // rings among its mode markers.
    void start_royale_models();
    void take_royale_models(gfx::Renderer& r);
    void royale_instances(std::vector<gfx::SkinnedInstance>& out) const;
    void royale_markers();
    // Damage to breakable `index`: reported online, applied at once in training.
    void hit_breakable(std::size_t index, float damage);
    // A breakable's new damage total: the stages it reaches show their effects, and an
    // explosive one shakes the camera and, when `by_me`, hurts what its blast reaches.
    void break_breakable(std::size_t index, float total, bool by_me);
    // The session's breakable events taken whole and applied in order (a reset, damage, breaks).
    void apply_break_events();

    // ---- Input ----
    // True when the key was consumed (chat line, weapon-swap window, match keys).
    bool on_key(const plat::Tecla& key);
    void on_right_button(bool pressed, bool grabbed, bool& held, lib::Instante& last_press);
    // Phase 0 down, 1 move, 2 up or cancelled: the fingers drive the input state's touch
    // controls, moves drag the lobby's lists, and a short, still tap queues a click.
    void on_touch(Dedos& fingers, std::uint8_t phase, std::uint64_t id, Ponto pos);
    // ---- HUD editor (app_toque.cpp) ----
    // One editor command (an "ed:" action without its prefix): open, cancel, save, presets,
    // the selected control's size, place and visibility, and the touch options. Others do nothing.
    void hud_editor_command(std::string_view command);
    // The panel's rows of option buttons for the selected tab, built anew.
    std::vector<std::vector<EditorItem>> hud_editor_rows() const;
    // The panel (x, y, w, h) in a width x height window: at the bottom, or at the top.
    std::array<float, 4> hud_editor_rect(float width, float height) const;
    // A lifted finger ends its weapon-swap drag and its screen drag.
    void forget_touch(std::uint64_t id);
    // The wheel at a window point; `delta` in lines, positive upward.
    void scroll_weapon_swap(Ponto pos, float delta);
    // Whether the point lies in one of the last overlay frame's boxes (edges inside).
    bool hit_box_contains(Ponto pos) const;

    // ---- Chat and radio (app_chat.cpp) ----
    // Opens the chat line (when closed) and forgets the held keys and fire.
    void open_chat_line();
    // Sends a finished chat line on the session's link; nothing without one.
    void send_chat(chat::Outcome result);
    // Opens radio group 0..2, or closes it when already open; online and alive only, and not
    // within 2 s of the last radio choice. Preloads the group's voices.
    void open_radio_menu(std::uint8_t group);
    // Item `item` of the open radio menu: 0 closes, one past the group's phrases is ignored;
    // online the choice is sent, played and logged.
    void select_radio_message(std::uint64_t item);
    // Plays a radio code's voice line and logs its phrase in the session's chat log.
    void play_radio_message(std::string_view name, std::int32_t team, bool female, std::int64_t code);
    // The session's received radio calls: teammates' are played, the rest dropped.
    void take_radio_calls();

    // ---- Frame ----
    void recreate_gpu_resources(gfx::Renderer& r);
    // One frame: every stage in order (the gameplay block only in a live match).
    void frame(gfx::Renderer& r, std::uint32_t w, std::uint32_t h, float dt);
    // The whole 2D layer over the 3D frame: every layer in its order, then the flush; this
    // frame's hit boxes replace the App's. Without fonts nothing is drawn and the boxes stay.
    void draw_overlay(gfx::Renderer& r, std::uint32_t w, std::uint32_t h, bool in_match);
    // The gameplay block of a live match (stages 11 to 24): combat, weapons, movement,
    // firing, melee, throwing, bots; the frame runs it after the input snapshot. Its only GL
    // is the upload of the swap window's weapon models, through `gpu`; without one (a fight
    // simulated without a context) those weapons come without a model.
    void gameplay_stages(float dt, gfx::Renderer* gpu = nullptr);
    // A world is loaded and it is training, or a playing online session without a result.
    bool live_match() const;
    // Training, or an online session playing (the in-match state), whatever the world.
    bool in_match_state() const;
    // The template screens own the page and the back step: a preview, or the online lobby
    // with no room form open and no map loading.
    bool template_screens_up() const;
    // The weapon in hand: the slot, else the world's primary, else the built-in "m4a1".
    // Never null.
    const weapon::WeaponDef* current_weapon_def() const;

    // ---- Camera and queries ----
    // This frame's skinned instances of the world pass (empty outside a live match).
    std::vector<gfx::SkinnedInstance> instance_list() const;
    // The first-person layer of this frame; none when nothing is drawn in first person.
    std::optional<FirstPersonLayer> first_person_layer(std::uint32_t w, std::uint32_t h) const;
    // The watched player's weapon and arms while the own player is dead.
    std::optional<FirstPersonLayer> spectated_layer(std::uint32_t w, std::uint32_t h) const;
    // A posed first-person dinosaur of `kind` alone, in camera space.
    std::optional<FirstPersonLayer> dinosaur_layer(std::uint8_t kind, const dino::DinoViewPose& pose, std::uint32_t w,
                                                   std::uint32_t h) const;
    // The own player counts as alive: training by `health`, online by the session's word.
    bool own_alive() const;
    // The own player plays one of the escape mode's dinosaurs.
    bool own_dinosaur() const { return session && session->mode == "escape" && session->dino.form; }

    // ---- The whole run: owning members (C++ releases them in reverse order) ----
    std::optional<HandoffLink> launch;
    carga::LoadingProgress loading;
    std::filesystem::path cache_dir;
    std::string map_name;
    std::string chara_env;                 // KV_CHARA
    lib::Json parts_env;                   // KV_PARTS as JSON, else null
    input::InputState input;
    std::optional<text::FontCache> fonts;  // none only when no font file can be read
    online::Account account;
    std::optional<online::OnlineSession> session;
    std::optional<Match> match;            // from a match start until the match is left
    // The results screen's demo (preview runs): shown instead of a session's result, never
    // left by its button.
    std::optional<partida::MatchResult> preview_result;
    // The App's own bomb record (the self-test's preview), shown outside a bomb-mode session;
    // its times on the match clock.
    std::optional<OwnBomb> own_bomb;
    std::string status_text;
    std::vector<HitBox> hit_boxes;         // recorded by the last overlay
    std::vector<Ponto> pending_clicks;     // taken whole by the next frame
    std::optional<toque::TouchLayout> editor_layout;   // the layout as the HUD editor found it
    std::string link_code;                 // the account-link code typed so far
    std::string load_error;
    AudioEnd audio_end;   // declared before the mixer: released after it
    audio::Mixer mixer;
    // Held apart so that the stages that never touch the template screens do not depend on
    // their header; never null.
    std::unique_ptr<telas::ScreenManager> screens;
    Settings settings;
    fx::Effects effects;
    hud::Canvas canvas;
    hud::KillTracker kill_tracker;         // kill streaks for the kill marks, for the whole run
    chat::ChatState chat;

    // ---- The whole run: plain values ----
    lib::Instante fps_window_start{};
    lib::Instante overlay_clock{};         // the last in-match overlay frame
    LobbySkins lobby_skins;
    std::optional<lobby::CreateRoomForm> create_room;   // the create-room form, while open
    // The preview runs' room pages: 0 none, 1 the room list, 2 the ready room, over the demo
    // rooms below.
    std::uint8_t preview_page = 0;
    std::vector<lib::Json> preview_rooms;
    lib::Json preview_room;
    std::uint64_t bot_count = 15;
    std::uint32_t max_texture = 512;
    float fps = 0;
    std::uint32_t frame_count = 0;                // frames of the current statistics window
    std::uint32_t frame_counter = 0;              // every frame since start (wraps); paces auto-play
    bool exit_requested = false;
    bool lobby_skins_requested = false;
    AppMode mode = AppMode::Menu;
    std::uint8_t fps_windows = 0;

    // ---- One frame ----
    FrameState frame_state;
    // Test seam: when present, every stage that runs appends itself.
    std::optional<std::vector<Stage>> stage_trace;
    // Test seam: when present, every shot, hit, death and respawn of the fight appends a line.
    std::optional<std::vector<std::string>> combat_log;
    // Test seam: when present, draws into the overlay frame after its layers.
    std::function<void(Quadro2d&)> test_layer;

private:
    App(audio::Mixer mixer, std::unique_ptr<telas::ScreenManager> screens, fx::Effects effects, hud::Canvas canvas,
        carga::LoadingProgress loading);

    void trace(Stage s);
    // A killed bot's kill-feed line (the oldest goes beyond `kKillFeedLines`).
    void add_kill_line(std::string text);
    // A line of the combat log, when a test asked for one.
    void log_combat(std::string_view what);
    // The own player back at a spawn point of `team`: body, health, round state, first weapon.
    void respawn_player(std::int32_t team);
    // The training bots' sight of the player and their shots (the offline combat step).
    void bots_hunt(float dt);
    // Training: the player's and the bots' bodies kept from passing through each other.
    void keep_bodies_apart();
    // The gun shot and the melee start of the firing stage.
    void fire_gun(const weapon::WeaponDef& weapon);
    void start_melee(const weapon::WeaponDef& weapon, std::int32_t stab);
    // The frame's stages, in order.
    void stage_handoff_watchdog();
    void stage_clicks();
    // One click on an options-window id: only while the window is open.
    void click_option(std::string_view option, Ponto click);
    std::optional<online::SessionAction> stage_session_pump();
    void stage_screen_outbox();
    void stage_session_action(online::SessionAction action);
    void stage_world_arrival(gfx::Renderer& r);
    void stage_input_snapshot(std::uint32_t w, std::uint32_t h);
    void stage_frame_options();
    void stage_match_controls();
    void stage_timers(float dt);
    void stage_training_combat(float dt);
    void stage_online_step(float dt);
    void stage_weapon_selection();
    void stage_escape_forms(float dt);
    void pose_own_dinosaur(float now, float dt);
    // Poses the watched player as its dinosaur when it is one (true), else forgets it.
    bool watch_dinosaur(const std::string& id, glm::vec3 at, std::optional<bool> moving, float dt);
    void stage_aim_zoom(float dt);
    void stage_loadout_changes(gfx::Renderer* gpu);
    void stage_movement(float dt);
    void stage_firing(float dt);
    void stage_melee(float dt);
    void stage_throwing(float dt);
    void stage_killcam(float dt);
    void play_match_sounds(float dt);
    void stage_bots_and_remotes(float dt);
    void stage_mode_ticks(float dt);
    void stage_spectator_recording(float dt);
    void stage_spectated_view(float dt);
    // The killcam's replay poses of the other players and the spectated player's eye.
    void replay_remote_players();
    void spectate_step(float dt);
    // The loaded arms models uploaded (after the effects update).
    void take_arms_models(gfx::Renderer& r);
    // The swap window's loaded weapons replace their slots once the respawn asked for them
    // and their loader is done; the loadout is rebuilt, each slot with the model of the last
    // weapon of its code (any letter case), and the uploads no slot uses any more are freed.
    void install_swap_weapons(gfx::Renderer* gpu);
    // The own avatar inside a killcam replay: built once, posed at the replayed instant.
    void pose_own_actor(float dt);
    // The muzzle effect of the watched player's shot, in the view's space.
    void spectated_muzzle(SpectatedView& view, const std::string& weapon);
    // The shots others fired: recorded, then shown live, or from the recording in a replay.
    void show_others_shots(std::vector<online::RemoteShot> live);
    void stage_camera(std::uint32_t w, std::uint32_t h, bool live, float dt);
    void stage_effects(float dt);
    void aim_laser();
    void spawn_muzzle_effects();
    void stage_model_intake(gfx::Renderer& r);
    void stage_render_pass(gfx::Renderer& r, std::uint32_t w, std::uint32_t h);
    void stage_overlay_and_stats(gfx::Renderer& r, std::uint32_t w, std::uint32_t h, bool live);
};

// ---- Camera math of the camera and movement stages ------------------------------------

// The world projection: near 0.1, far 2000, `fov` vertical degrees; a zero size counts as 1.
glm::mat4 world_projection(float fov, std::uint32_t w, std::uint32_t h);
// The first-person projection (near 0.01, far 10), x negated when mirrored, turned about x by
// the share of the vertical kick (degrees) the camera does not follow.
glm::mat4 first_person_projection(float fov, std::uint32_t w, std::uint32_t h, bool mirror, float kick,
                                  float cam_sync);
// The own dinosaur's body in camera space: the world's lens with near 0.1 and far 100 (a
// body metres long needs more depth than the weapon layer's 10 m).
glm::mat4 dinosaur_projection(float fov, std::uint32_t w, std::uint32_t h);
// The look-at view from `eye` along `dir` (any length).
glm::mat4 look_at_view(glm::vec3 eye, glm::vec3 dir);
// A running shake turns the view by its angles at the elapsed time, then advances and ends.
glm::mat4 shake_view(fx::CameraShake& shake, const glm::mat4& view, float dt);
// A drop of more than 0.5 from a living last-seen health starts a short shake; the last
// seen health becomes `current`. True when a shake started.
bool health_drop_shake(fx::CameraShake& shake, float& last_seen, float current);
// The eye of the own body: its feet plus the eye height of its kind.
glm::vec3 eye_point(const physics::LocalPlayer& p);
// The first-person view's input bits of one frame: fire and the secondary attack only for a
// living player.
std::uint64_t view_input_flags(const input::InputSnapshot& snap, bool grounded, bool alive);
// The view direction with the camera's share of the vertical kick (degrees) on the pitch.
glm::vec3 view_forward(float yaw, float pitch, float kick, float cam_sync);
// Head bob from the view's camera bone (view space): the first height seen is the base.
void head_bob(std::optional<float>& base, glm::vec3& eye, glm::vec3 bone, float yaw);

// ---- Queries of the frame's stages ------------------------------------------------------

// A weapon that aims through a scope: not melee, thrown or "throw", a zoom, and bolt or pump
// action or a class 5 item.
bool scope_weapon(const weapon::WeaponDef& w);
// One press of the aim key on a weapon that zooms: the next of its levels (none again after
// the last) with two levels or more and a second zoom, else on and off; `slot` is remembered
// as the slot zoomed. Whether the weapon may zoom is the caller's test.
void step_zoom(aim::RecoilState& r, const weapon::WeaponDef& w, std::uint32_t slot);
// Whether the overlay draws the crosshair for weapon `w` in the match this frame.
bool crosshair_shown(const App& a, const weapon::WeaponDef& w, bool scope_drawn, bool dead);
// Value mod count in 0 .. count - 1 (count above 0).
std::int32_t wrap_index(std::int32_t value, std::int32_t count);
// Loadout positions that can be switched to: thrown weapons with an empty magazine are
// skipped (the slot in hand reads `current_mag`; a magazine that cannot be read counts full).
std::vector<std::uint32_t> selectable_slots(std::span<const weapon::WeaponDef> loadout, std::uint32_t current,
                                            std::optional<std::uint32_t> current_mag,
                                            std::span<const std::pair<std::uint32_t, std::uint32_t>> loadout_ammo);
// Stable: by the weapon's slot kind, ascending.
void order_slots_by_number(std::vector<std::uint32_t>& slots, std::span<const weapon::WeaponDef> loadout);
// A weapon of the "Bow/" models named by its code (ASCII case ignored) or its item number.
bool is_bow_named(const weapon::WeaponDef& w, std::string_view name);
// The entry of `weapon_models` for a weapon as a player's state or a bot names it: by name or
// alternate name, ASCII case ignored, so a code ("m4a1", "M4A1") and an item id ("103060")
// both find it. nullptr when none; an entry found may have no model.
const WeaponModelEntry* find_weapon_model(const Match& m, std::string_view weapon);
// A x B, column-major.
glm::mat4 mat4_mul(const glm::mat4& a, const glm::mat4& b);
// The team list's rows of the remote players of `team` who are spawned or dead, in the
// session's order: the name, the display name of the world's weapon that answers to the
// player's (`weapon_name_matches` on its primary, kit and other weapons; empty when none), the
// kills the session counts for his id, his health, team and death, whether `spectate` watches
// him, and whether his health shows: always for the own side outside the royale, else only
// when the room's observer rules show it (`obs_hp`).
std::vector<espectador::SpectatorRow> team_roster(const online::OnlineSession& session, std::int32_t team,
                                                  const world::World& world,
                                                  const espectador::SpectateTarget& spectate, bool obs_hp);
// The weapon's fire-effect entry when a muzzle flash is drawn from it: an effect name, and a
// weapon neither melee nor of class "throw"; none otherwise.
std::optional<fx::WeaponFx> keep_fire_effect(std::optional<fx::WeaponFx> entry, const weapon::WeaponDef& weapon);
// The weapon names of the remote players whose lower-cased name has no entry in the world's
// weapon-asset map (its fire sounds, which `App::load_weapon_assets` fills), as each record
// spells it, in the players' order; empty names are left out, a name held by two players
// comes twice.
std::vector<std::string> missing_weapon_names(const std::map<std::string, online::RemotePlayer>& players,
                                              const std::map<std::string, std::string, std::less<>>& assets);
// A mode's queued sounds due by `now` (session seconds) played in 2D at volume 1.0 and
// removed; the later ones stay in order.
void play_due_sounds(std::vector<online::QueuedSound>& list, float now, audio::Mixer& mixer);
// The nearest hit of the walking grid within `limit` along a unit `direction`.
std::optional<physics::RayHit> world_raycast(const world::World& world, glm::vec3 origin, glm::vec3 direction,
                                             float limit);
// The same ray cast as the callback the posing of remote players, of the killcam's own body
// and of the spectator's orbit takes: the distance of the nearest hit, or none. It keeps a
// reference to `world`, which must outlive it.
online::RayCast world_raycast(const world::World& world);
// Nothing of the walking grid between the two points (true within 0.05 of each other).
bool clear_line(const world::World& world, glm::vec3 origin, glm::vec3 target);
// The ground height below a point on the walking grid as the royale's flight sees it (roofs
// far above the loot passed through); none over the void.
std::optional<float> ground_probe(const online::RoyaleState& royale, const world::World& world, glm::vec3 point);
void collect_text(std::vector<std::string>& list, std::string_view text);
// The rooms of a room list in order; the first `n` that are not password-protected.
std::vector<const lib::Json*> all_rooms(std::span<const lib::Json> rooms);
std::vector<const lib::Json*> open_rooms(std::span<const lib::Json> rooms, std::size_t n);

// ---- The overlay's combat pieces of a match (app_marcas.cpp) ------------------------------

// A name-tag candidate of one frame: its text, the feet, and whose side it is on.
struct NameTag {
    std::string text;
    glm::vec3 feet{0};
    bool crouch = false;
    bool enemy = false;
    std::optional<std::pair<std::int64_t, std::uint64_t>> style;   // nick palette and effect
    // A body of another size than a soldier's (a dinosaur): its upright cylinder, and the
    // point over its head where the tag goes.
    struct Corpo {
        float radius = 0, top = 0;
        glm::vec3 over{0};
    };
    std::optional<Corpo> body;
};

// The team of a name of the kill feed: the own names the own team; online the remote
// player of that name, else the other side (1 - own team); training the bot "Bot {n}", else
// the bots' side (1).
std::int32_t team_of_player(const App& a, std::string_view name);
// The kill feed this frame reads: the session's message ring online, the match's own offline.
std::vector<hud::FeedEntry> kill_feed_ring(const App& a);
// The lines of `kill_feed` younger than 5 s at `now` that parse, oldest first, each with the
// teams `team` gives its killer and its victim; "Você" or `nick` marks the own lines.
std::vector<hud::KillFeedRow> recent_kill_lines(std::span<const hud::FeedEntry> kill_feed, std::string_view nick,
                                                lib::Instante now,
                                                const std::function<std::int32_t(std::string_view)>& team);
// The main HUD's values of this frame (a match only): the session's online, the match's in
// training.
hud::HudInfo hud_info(const App& a, const weapon::WeaponDef& weapon);
// The weapon the touch "swap" control switches to: from a primary the first secondary (else
// the first primary), from anything else the first primary; empty without one.
std::string swap_label(std::span<const weapon::WeaponDef> loadout, std::uint32_t in_hand);
// The landed frag grenades, own or hostile, within their indicator distance of the player:
// each as (angle from the view's forward axis towards its right one, distance from the eye).
std::vector<std::pair<float, float>> grenade_warnings(std::span<const Projectile> projectiles, glm::vec3 player,
                                                     glm::vec3 eye, glm::vec3 right, glm::vec3 forward);
// New kill marks from the feed, their announcer played in 2D at 0.9.
void kill_marks_layer(App& a);
// The minimap block while the own player record exists: remote players online, the bots in
// training (the enemy bots always shown: the training radar gives them away).
std::optional<hud::MinimapBlock> minimap_block(const App& a);
// The bomb record the overlay draws, with the clock its times run on and the team and death
// it is seen with: the session's in bomb mode, else the App's own, else none.
struct ShownBomb {
    const online::BombState* state = nullptr;
    float now = 0;
    std::int32_t team = 0;
    bool dead = false;
};
std::optional<ShownBomb> shown_bomb(const App& a);
// Seconds on the match clock (since the match started); 0 without a match.
float match_clock(const App& a);
// Overlay step 15's infection share: its banners, in an infection match.
void draw_infection_widgets(App& a, pintor::UiPainter& painter);
// The escape mode (app_fuga.cpp): its turn of the frame and its HUD.
void escape_turn(App& a, online::OnlineSession& s);
void draw_escape_widgets(App& a, pintor::UiPainter& painter);
// The battle royale's HUD layer while the own player is in a royale match (app_royale.cpp).
void draw_royale_widgets(App& a, pintor::UiPainter& painter);
// The bomb mode's HUD over the frame (app_modos.cpp).
void draw_bomb_widgets(App& a, pintor::UiPainter& painter);
// Domination, kill confirmed and gun game: their HUD while their record is active.
void draw_modes_widgets(App& a, pintor::UiPainter& painter);
// Takes the session's three damage queues whole: directions (the newest 4 kept), hit
// sounds, the damage timer with the heartbeat below 20, and the attackers.
void take_damage_events(App& a);
// A world point on the window: none behind the eye or beyond 1.1 of the view's edges.
std::optional<glm::vec2> screen_point(const glm::mat4& view_proj, glm::vec3 point, float width, float height);
// Red triangles over the remote players who hurt the own player.
void draw_attacker_markers(App& a, pintor::UiPainter& painter);
// Where the view ray enters an upright body (radius 0.38, up to 1.25 crouched, 1.8 standing)
// within 200 m: the nearer crossing inside its height, else the farther; none for a ray
// nearly straight up or down.
std::optional<float> tag_ray_distance(glm::vec3 eye, glm::vec3 dir, glm::vec3 feet, bool crouch);
// The same for a body `radius` wide and `top` tall.
std::optional<float> tag_ray_distance(glm::vec3 eye, glm::vec3 dir, glm::vec3 feet, float radius, float top);
// An enemy's tag shows while the view ray reaches its body with no wall in between.
bool enemy_tag_visible(const physics::CollisionGrid& grid, glm::vec3 eye, glm::vec3 dir, glm::vec3 feet,
                       bool crouch);
bool enemy_tag_visible(const physics::CollisionGrid& grid, glm::vec3 eye, glm::vec3 dir, const NameTag& tag);
// Living, posed bots in training; remote players present and alive online.
std::vector<NameTag> name_tag_candidates(const App& a);
// The tags of this frame: enemies under the view ray, allies when "allyName" is not false.
void draw_name_tags(App& a, pintor::UiPainter& painter);
// ceil(round_start - clock), saturating; 0 when not a number.
std::int32_t round_countdown(float round_start, float clock);
// What the overlay shows after the name tags: the respawn screen's progress, the countdown.
struct RespawnOrCountdown {
    std::optional<float> progress;
    std::int32_t countdown = 0;
};
// Online: the round modes count down to the round's start; the others show the respawn
// screen while dead, unless a killcam or the match result is up (3 s to respawn).
RespawnOrCountdown online_respawn_or_countdown(std::string_view mode, bool dead, bool killcam, bool result,
                                               float clock, float died_at, float round_start);
// The respawn screen while dead (online in the modes without rounds, after the killcam),
// else the round countdown of the round modes; the countdown's call is played at 0.9.
void respawn_or_countdown(App& a, Quadro2d& q);

// The overlay's plain out-of-match pages (app_paginas.cpp): the frame with its status texts,
// the title menu, the account link, the quick options, the room list and the room.
void draw_plain_pages(App& a, pintor::UiPainter& painter);
// "Conexão perdida. Reconectando..." across the window while the session's link is being
// re-established (`OnlineSession::link_lost`); nothing otherwise.
void draw_reconnect_banner(pintor::UiPainter& painter, const online::OnlineSession& session, float width,
                           float height);

// ---- In-match windows (app_janelas.cpp) ----------------------------------------------------

// One scoreboard line, built anew every frame while the board is up.
struct ScoreboardRow {
    std::string nick;              // the own row: the nick, or "Você" when it is empty
    std::string card;              // name-card code as decimal text; empty when unknown
    std::int64_t kills = 0, deaths = 0;
    std::int64_t rank = 0, nc = 0, fx = 0, vip = 0;
    bool dead = false;             // drawn faded
    bool is_me = false;
    std::uint8_t ping_bars = 1;    // 1..3
};
// The left list is RED (team 0), the right BLUE; in battle royale places 1-8 and 9-16.
struct ScoreboardData {
    std::vector<ScoreboardRow> left, right;
    std::vector<std::string> header;   // map code, score line, own latency (when known)
    std::int64_t red_total = 0, blue_total = 0;   // training: the own kills and deaths
};
// Signal bars of a latency: up to 100 ms 3, up to 200 ms 2, else (or unknown) 1.
std::uint8_t ping_bars(std::optional<std::int64_t> ms);
// Stable: kills descending, then deaths ascending.
void sort_scoreboard(std::vector<ScoreboardRow>& rows);
// The board of this frame: the session's players online, the bots and the player in training.
ScoreboardData scoreboard_data(const App& a);
// The board picture, both teams' first eight rows, the totals and the header lines.
void draw_scoreboard(hud::Canvas& canvas, pintor::UiPainter& painter, const ScoreboardData& d);
// The dimmed screen with the menu panel; its buttons record "esc_opcoes", "sair_jogo" and
// "esc_cancel" (and "ed:open" in touch mode); the report picture takes no clicks.
void draw_esc_menu(hud::Canvas& canvas, pintor::UiPainter& painter);

// The on-screen touch controls of this frame and the stick (app_toque.cpp); `swap_label`
// names the weapon the "swap" control switches to, or is empty.
void draw_touch_controls(hud::Canvas& canvas, pintor::UiPainter& painter, const input::InputState& in,
                         std::string_view swap_label);
// The HUD editor's panel: selection line, title row, tabs and the selected tab's rows.
void draw_hud_editor_panel(const App& a, pintor::UiPainter& painter);
// The translated text followed by a blank and a minus sign (U+2212).
std::string label_minus(std::string_view text);

// The in-match chat pieces (app_chat.cpp): the chat log in the lower left, the chat line (with
// the on-screen keyboard in touch mode), the radio menu and the toast.
void draw_chat_log(pintor::UiPainter& painter, const std::deque<online::ChatLine>& lines);
void draw_chat_box(const chat::ChatState& c, pintor::UiPainter& painter, bool touch);
void draw_radio_menu(const chat::ChatState& c, pintor::UiPainter& painter, bool touch);
void draw_toast(const chat::ChatState& c, pintor::UiPainter& painter);

}  // namespace app
