// The first-person view: the fixed name tables that connect the view's state names ("idle",
// "fire", "reload" ...) to the file-like clip names of the content (pure, any thread), and
// `FirstPersonView`, the weapon in hand with its arms: the animation state machine, the
// weapon-handling rules (fire rate, single, burst and automatic fire, magazine and
// shell-by-shell reloads, bolt and pump cycles, draw, knife, grenade pin and throw, bomb
// planting, the extension's launcher or blade), the sound cues, and the pose and skinning
// matrices the first-person pass draws. The view lives in the App on the main thread; the
// sets, clips and skeletons it reads are shared read-only.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "modelos/anim.hpp"
#include "modelos/chara.hpp"
#include "mundo/tagrules.hpp"
#include "mundo/weapon.hpp"
#include "nucleo/lib.hpp"

namespace fp {

// A first-person state and its candidate clip names, in priority order.
using StateVariants = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The arm clips of a weapon without a first-person set of its own, by action ("idle",
// "move", "fire", "stab", "fireB", "reload", "change", "jump", and "pin" for class "throw"):
// each action's candidates are tried in order against the clip names' endings under the
// weapon's class folder, ignoring case, then anywhere after a "/". Reads the class name,
// the animation folder (`anim_set`) and the melee flag.
anim::ClipMap class_clip_table(const weapon::WeaponDef& weapon, std::span<const anim::SharedClip> clips);
// The 13 first-person states with their candidate clip names; for a female character
// "Male" and "Female" are swapped in every name.
StateVariants gender_variants(bool female);
// "idle", "fire", "secondary" and "reload" picked from a model's clip list by file name
// (the part after the last "/", lower-cased); states without a match are left out.
anim::ClipMap pick_state_clips(std::span<const anim::SharedClip> clips, bool female);
// The canonical name under which a state's weapon clips and sound cues are kept ("stab" is
// "secondary", "fireB" is "fire", anything unknown "idle").
std::string_view state_event_name(std::string_view state);
// Whether an animation-pack entry can be loaded: an object with non-empty "anim" and
// "pack" texts.
bool usable_pack_entry(const lib::Json& entry);
// A copy of an animation-pack object (entry name -> {"anim", "pack", ...}) with first-person
// alias entries derived from tagged names: "LoadMag(1PV, Male)" adds "LoadMag1PVMale" and
// "LoadMagMale", "Fire_1PV" adds "Fire1PV". Existing usable entries are never replaced.
lib::Json convert_packs_to_1pv(const lib::Json& packs);

// ---- Weapon animation sets ----------------------------------------------------------------

// Built by the match's loader (`world::build_weapon_anim_set`) and read here by the view.

struct SoundCue {
    float time = 0;             // seconds into the state
    std::string sound;          // sound name in lower case
};

struct StateSounds {            // the cues of one weapon state
    float len = 0;              // seconds; 0 when the entry has no length
    std::vector<SoundCue> cues; // in the order of the entry's "snd"
};

using StateLengths = std::map<std::string, float, std::less<>>;
using StateSoundMap = std::map<std::string, StateSounds, std::less<>>;

// The first-person animation set of one weapon: built once, then shared read-only.
struct WeaponAnimSet {
    std::string class_folder;           // third-person class folder (component 3 of an arm clip path)
    std::string anim_folder;            // third-person weapon folder (component 4), default "Common"
    anim::ClipMap arm_clips;            // what the arms play, by action
    anim::ClipMap ext_arm_clips;        // the arms with the extension (launcher, blade)
    anim::ClipMap weapon_clips;         // what the weapon model plays, by state
    StateSoundMap state_sounds;
    anim::ClipMap left_arm_clips;       // dual weapon: "idle", "move", "fire", "jump"
    anim::ClipMap left_weapon_clips;    // dual weapon: the left model's clips
    StateLengths state_lengths;         // seconds
    StateLengths left_state_lengths;
    std::shared_ptr<const anim::Skeleton> skeleton;        // of the first-person weapon model
    std::shared_ptr<const anim::Skeleton> left_skeleton;   // of a dual weapon's left model
    float knife_attack_length = 0;      // third-person knife attack of a melee weapon, seconds
    bool in_catalogue = false;          // built from the animation catalogue
    bool no_bolt_cycle = false;         // a pump weapon without "FireBullet" states
    bool female = false;                // arms folder "SWAT_Female"
};
using SharedWeaponAnimSet = std::shared_ptr<const WeaponAnimSet>;

// ---- Animation-set lookups ----------------------------------------------------------------

// The arms clip of a state: with the extension on the extension's clips first, then the
// set's own; null without a set or clip.
const anim::SharedClip* set_clip(const WeaponAnimSet* set, bool extension_on, std::string_view state);
// The length of the set's "reload" arms clip (0 when absent), and whether it has one.
float set_reload_length(const WeaponAnimSet* set);
bool set_has_reload(const WeaponAnimSet* set);

// ---- Pose constants -----------------------------------------------------------------------

// The arms' root: -90 degrees about x, so the z-up arms face -z of the view.
glm::mat4 arms_root();
// Where the neck stands when the arms have no "Neck" bone.
inline constexpr glm::vec3 kNeckFallback{0, 1.5f, 0};
// The fixed grip of the bone "LHandGunDummy" while the left hand holds the weapon.
struct Grip {
    glm::quat rotation;
    glm::vec3 translation;
};
Grip left_hand_grip(bool female);

// ---- The view -----------------------------------------------------------------------------

// Input bits of `FirstPersonView::update`.
inline constexpr std::uint64_t kInputMoving = 1ull << 0, kInputOnGround = 1ull << 8, kInputFire = 1ull << 16,
                               kInputSecondary = 1ull << 24, kInputReload = 1ull << 32;
// The frame passes these too; the view's own handling reads none of them.
inline constexpr std::uint64_t kInputSwap = 1ull << 40, kInputScoreboard = 1ull << 48, kInputAimToggle = 1ull << 56;

struct ScheduledSound {
    float time = 0;                     // on the view's clock
    std::string sound;
};

// The weapon in hand as seen in first person. Built per weapon switch (`create`, then
// `set_anim_set`); the frame calls `update` once, plays `due_sounds`, reads and clears the
// event flags and `pending_action_clip`, and draws the palettes. Every timer is a value on
// the view's own clock `now` (seconds since creation). Matrices are column-major.
struct FirstPersonView {
    glm::mat4 weapon_attach{1}, left_weapon_attach{1};   // weapon models into the hands
    std::optional<std::string> debug_state;             // KV_FP "<state>:<seconds>"
    float debug_time = 0;
    std::string state = "idle";                         // what the arms play
    std::string bolt_state = "bolt";                    // what the next bolt cycle plays: "bolt" or "fireBolt"
    bool neck_found = false;
    glm::vec3 neck_position{0};                         // caller's offset + the posed neck
    SharedWeaponAnimSet anim_set;
    bool launcher_loaded = false;
    std::uint32_t launcher_count = 0;                   // grenades in the extension launcher
    anim::ClipPlayer arms_player, weapon_player, left_arms_player, left_weapon_player;
    std::optional<std::string> pending_action_clip;     // third-person torso clip others should see
    weapon::WeaponDef weapon;
    std::vector<glm::mat4> arms_palette, weapon_palette, arms_pose, weapon_pose, left_weapon_palette, left_weapon_pose;
    std::vector<ScheduledSound> scheduled_sounds;
    std::vector<std::string> preload_sounds;            // every cue of the set, taken once by the frame
    std::vector<std::string> due_sounds;                // to play now as 2D sounds, emptied by the frame
    float now = 0, busy_until = 0, ready_at = 0;
    std::uint32_t mag_count = 0, reserve_count = 0;
    float reload_timer = 0;                             // above 0 while reloading
    std::uint32_t mag_size = 1;
    float fire_delay = 0.1f;
    float bolt_timer = -1;                              // -1: off
    std::uint32_t launcher_spare = 0, burst_left = 0;
    float next_burst_shot = 0, next_dry_click = 0, bolt_end = 0;
    float empty_timer = -1;
    tagrules::ItemEffects effects;                      // taken at creation
    float bolt_event_timer = -1;
    bool melee_hit = false;                             // an extension blade attack this frame
    float melee_damage = 0, melee_range = 0;
    bool one_shot = false, automatic = false, trigger_held = false, reload_started = false, draw_pending = true;
    bool weapon_in_left_hand = false, pin_pulled = false, shell_reload = false, shell_loaded = false;
    bool reload_from_empty = false, pump_pending = false, debug_started = false, extension_on = false;
    bool launcher_fired = false;
    bool plant_allowed = false;                         // written by the frame every frame
    bool secondary_attack = false, dry_click = false, leave_scope = false, dual_alternate = false, bolt_event = false;

    // A view of `weapon` with a full magazine and the draw pending; reads KV_FP and the
    // store's item effects.
    static FirstPersonView create(const weapon::WeaponDef& weapon);
    // Installs the set (none: update builds one from the third-person clips) and lists
    // every cue sound of it in `preload_sounds`.
    void set_anim_set(SharedWeaponAnimSet set);
    // One frame: clock, sound cues, draw, trigger, reloads, timers, looping state, players,
    // then the poses and palettes. `offset` is the caller's view offset; `input` holds the
    // kInput* bits. True when a shot, a thrown grenade, a knife or a blade attack happened
    // (a launcher grenade sets `launcher_fired` instead).
    bool update(std::span<const anim::SharedClip> third_person, const chara::SkinnedModel& arms, glm::vec3 offset,
                std::uint64_t input, float dt);
    // Starts a state's arms clip (with its cues, the weapon model's clip and, for a dual
    // weapon, the left model's); a looping state already playing is left alone. The clip's
    // length in seconds, 0 when the set has none (then nothing changes).
    float play_state(std::string_view state, bool one_shot, const anim::Skeleton& arms, float speed);
    // Dual weapons: the left arm's clip (then the left model's), and the left model alone.
    void play_left(std::string_view name, bool one_shot, const anim::Skeleton& arms);
    void play_left_weapon(std::string_view name, bool one_shot);

    // ---- Weapon actions ----
    // One shot by rate and ammunition (dry click and reload when empty, bolt scheduling).
    bool try_fire(const anim::Skeleton& arms);
    // Knife attack, primary or secondary; whether one started.
    bool melee(const anim::Skeleton& arms, bool secondary);
    // A magazine reload, or the first step of a shell-by-shell one, when one can start.
    void start_reload(const anim::Skeleton& arms);
    // The next step of a shell-by-shell reload: ready, one shell, or the end with a pump.
    void shell_step(const anim::Skeleton& arms, bool first);
    // Switches the extension on or off; whether it changed.
    bool toggle_extension(const anim::Skeleton& arms);

private:
    void apply_debug(const anim::Skeleton& arms, bool& fire, bool& secondary, bool& reload, float& dt);
    void draw_weapon(const anim::Skeleton& arms);
    bool trigger(const anim::Skeleton& arms, bool fire, bool secondary, bool reload);
    bool burst_shot(const anim::Skeleton& arms);
    void launcher_attack(const anim::Skeleton& arms);
    bool blade_attack(const anim::Skeleton& arms);
    void finish_reload(const anim::Skeleton& arms, float dt);
    void run_timers(const anim::Skeleton& arms, float dt);
    void settle(const chara::SkinnedModel& arms, bool moving, bool on_ground, float dt);
    void play_weapon_model(std::string_view state, bool one_shot);
    void pose(const chara::SkinnedModel& arms, glm::vec3 offset);
    bool dual() const { return weapon.dual_model.has_value(); }
    bool has_clip(std::string_view state) const { return set_clip(anim_set.get(), extension_on, state) != nullptr; }
};

}  // namespace fp
