// Everything a match loads from the content service: the clip loaders every animation
// user shares (named clip requests grouped by pack), the weapon state tables of the
// animation catalogue "/static/game/weapon_anims.json", the building of a weapon's
// first-person animation set (`fp::WeaponAnimSet`), the third-person class and torso packs
// of a weapon, the weapon animation report of the tool modes, and the match's `World` with
// its loader, the swapped weapon's loader and the lookups the frame makes in it.
// Loaders block on the content service and run on loader threads (the report on the main
// thread); they keep no state. Finished sets are immutable and shared between threads.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "modelos/anim.hpp"
#include "modelos/chara.hpp"
#include "mundo/fp.hpp"
#include "mundo/scene.hpp"
#include "mundo/tagrules.hpp"
#include "mundo/weapon.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

namespace content {
class ContentClient;
}

namespace world {

// ---- Clip requests and pack loading -------------------------------------------------------

struct ClipRequest {            // one clip wanted from the content service
    std::string name;           // the name the loaded clip is stored under
    std::string pack;           // file of the animation pack
    std::string anim;           // clip path inside the pack
};

// One request per key of a clip table of the animation catalogue ({key: [pack, anim]}), in
// the table's order; elements that are not text (or a value that is no array) give empty
// texts. Anything but an object gives none.
std::vector<ClipRequest> clip_table_requests(const lib::Json& table);
// One "anims" request ("file" = pack, "match" = the comma-separated clip paths, empty for
// the whole pack): the pack's clips in document order, or none when the fetch fails or the
// answer is no JSON. Logs nothing. Blocks.
std::vector<anim::SharedClip> load_clip_pack(content::ContentClient& client, const std::string& pack,
                                             const std::string& match);
// The requests' clips under the requests' names: one `load_clip_pack` per distinct pack
// (only the wanted clips in its match text), each request taking the first clip whose name,
// lower-cased with "\" read as "/", equals its lower-cased anim. Requests without a pack and
// clips not found are left out; a later request of the same name wins. Blocks.
anim::ClipMap load_named_clips(content::ContentClient& client, std::span<const ClipRequest> requests);

// ---- Weapon state tables ------------------------------------------------------------------

// Selected states: (first-person state, copy of the chosen catalogue state entry).
using StateEntries = std::vector<std::pair<std::string, lib::Json>>;

// A weapons-catalogue entry's state table ("chr".<entry's "chr">."states" of the animation
// catalogue), with the "Fire", "LoadMag" (and for a bolt weapon "LoadBullet") states it
// lacks borrowed from its "linked" weapon when it is a gun (type 1 or 2). `weapons` may be
// null.
lib::Json weapon_states(const lib::Json* weapons, const lib::Json& anims, const lib::Json& entry);
// The state table of the left-hand weapon of a dual weapon (the "ITEMID" of its first
// "Dual_Left" extension; the entry itself when there is none).
lib::Json left_hand_states(const lib::Json* weapons, const lib::Json& anims, const lib::Json& entry);
// One catalogue state per first-person state (in the order of `fp::gender_variants`, with
// the dual-gun reload and change of `hand` ("Right", "Left", or empty for none) first),
// then a plain "LoadMag..." state as "reload" (without its length) when none was found.
StateEntries select_state_entries(const lib::Json& table, std::string_view hand, bool female);

struct StateClips {
    anim::ClipMap clips;        // selected states whose clip was found
    fp::StateLengths lengths;   // selected states with a numeric "len"
};
// The selected states' clips (one `load_named_clips`) and lengths. Blocks.
StateClips load_state_clips(content::ContentClient& client, const lib::Json& table, std::string_view hand, bool female);
// The selected states that carry at least one well-formed sound cue ([seconds, name]).
fp::StateSoundMap state_sounds(const lib::Json& table, std::string_view hand, bool female);

// ---- Weapon animation sets ----------------------------------------------------------------

// The animation catalogue "/static/game/weapon_anims.json", or nothing when it cannot be
// fetched or is no JSON. Blocks.
std::optional<lib::Json> fetch_weapon_anims(content::ContentClient& client);
// Component n (from 0; empty components count) of the anim path of the first request
// named `name`; nothing when there is no such request or the path is shorter.
std::optional<std::string> request_path_part(std::span<const ClipRequest> requests, std::string_view name,
                                             std::size_t n);
// The weapon's set: from the animation catalogue when the weapons catalogue has the
// weapon's entry and "charaAnims" has its "anims" set (arm clip tables of `arms_folder`,
// else of "SWAT_Male", else "SWAT_Female"; state tables with clips, lengths and sound
// cues), otherwise from the weapon's class (`fp::class_clip_table` over `arms_clips`) and
// the clip pack beside its model (only when `skeleton` is given). A melee weapon also gets
// the length of the knife attack of `torso_clips`. Never fails: what cannot be loaded stays
// empty. Blocks on every pack.
fp::SharedWeaponAnimSet build_weapon_anim_set(content::ContentClient& client, const lib::Json* weapons,
                                              const lib::Json* anims, const weapon::WeaponDef& weapon,
                                              const anim::Skeleton* skeleton, const anim::Skeleton* left_skeleton,
                                              std::span<const anim::SharedClip> arms_clips,
                                              std::span<const anim::SharedClip> torso_clips,
                                              std::string_view arms_folder);

// ---- Third-person class, pack prefetch and report -----------------------------------------

struct WeaponClassInfo {                // third-person class of a weapon
    std::string class_folder;
    std::string anim_folder = "Common";
    std::string anim_class;             // "throw", "handgun", "knife" or "assultrifle"
};

using PackRequests = std::vector<std::pair<std::string, std::string>>;   // (pack file, match text)

struct WeaponPackInfo {
    std::vector<std::string> names;     // the code in lower case, then "id", "key" and "res" (lower case) when new
    WeaponClassInfo cls;
    PackRequests male_requests, female_requests;   // third-person torso packs of each body
};

// Component n of the clip path (second element) of the object's [pack, path] pair under
// `name`; nothing when it is no such pair or the path is shorter.
std::optional<std::string> entry_path_part(const lib::Json& object, std::string_view name, std::size_t n);
// The third-person torso packs of a character folder of a "charaAnims" set (else of
// "SWAT_Male", else "SWAT_Female"): one pair per pack, its distinct lower-case clip paths
// joined with ",".
PackRequests pack_requests_3pv(const lib::Json& set, std::string_view folder);
// The names, class and torso packs of a weapon code (found by "id", or "key" or "res" in
// lower case); nothing when the catalogue lacks it or "charaAnims" has no set for it.
std::optional<WeaponPackInfo> weapon_3pv_info(const lib::Json& weapons, const lib::Json& anims, std::string_view code);
// {name: clip name in lower case with "/" separators} for every entry of the map.
lib::Json clip_names_json(const anim::ClipMap& clips);
// Requests the torso packs of both bodies for each code so that the content cache holds
// them; the answers are dropped. Blocks.
void load_weapon_tables(content::ContentClient& client, std::span<const std::string> codes);
// Per code, how its animation sets resolve (classes, folders, model, slot and, for a
// catalogue build, the clip names of arms and weapon of both bodies); {"erro": "fora do
// catalogo"} for a code the weapons catalogue lacks. Blocks.
lib::Json setup_character_weapon_anims(content::ContentClient& client, std::span<const std::string> codes);

// ---- Match world ----------------------------------------------------------------------------

struct CharacterChoice {            // one participant's character as the caller knows it
    std::string code;               // catalogue character code (`character_id`)
    std::int32_t team = 0;          // 0 RED, 1 BLUE
    lib::Json parts;                // part choices; only an object counts
};

using HitMultipliers = online::HitParts;   // head, body, arm, hand, leg, foot

struct ThirdPersonAnims {
    std::vector<anim::SharedClip> lower;   // legs
    std::vector<anim::SharedClip> upper;   // torso, every weapon class
    std::vector<anim::SharedClip> death;   // whole body
};

using WeaponModel = chara::SkinnedModel;
using SharedWeaponModel = std::shared_ptr<const WeaponModel>;

struct WeaponEntry {
    weapon::WeaponDef def;
    std::optional<WeaponModel> model;      // first-person model
};

struct WeaponAlias {                       // another weapon drawn with an `others` model
    std::string code;                      // the definition's code in lower case
    std::string item;                      // its item id in decimal
    std::size_t index = 0;                 // into `World::others`
};

// One loaded dinosaur kind of the escape mode: its third-person clips sorted by use, its
// first-person clips, where its model sits among `World::character_models`, and its eye
// height (the "Pivot_Camera" bone in the bind pose, else the kind's own).
struct DinoModel {
    std::vector<anim::SharedClip> low_clips, body_clips, death_clips, fp_clips;
    std::size_t model_index = 0;
    float eye = 0;
    // Where a name tag goes: the "Head" bone and how far the model's top stands above it in
    // the bind pose (the tag floats over the head, whatever the kind's size).
    std::optional<std::uint32_t> head_bone;
    float above_head = 0;
};

// (character id, team, parts text) -> position in `World::character_models`.
using CharacterKey = std::tuple<std::int64_t, std::int32_t, std::string>;

// Everything a match uses from the content service. Built by `load_match_world` on a
// loader thread, then owned by the main thread for the length of the match. Weapon maps are
// keyed by codes in lower case.
struct World {
    scene::Scene scene;
    lib::Json character_catalogue;                       // "/static/game/charas.json"
    std::vector<chara::CharacterModel> character_models; // team characters in build order
    std::map<CharacterKey, std::size_t> character_index;
    std::vector<bool> female_flags;                      // one per character model
    std::vector<HitMultipliers> hit_multipliers;         // one per character model
    HitMultipliers red_multipliers = online::kDefaultHitParts;    // default character 601001
    HitMultipliers blue_multipliers = online::kDefaultHitParts;   // default character 602002
    ThirdPersonAnims male_anims;
    std::optional<ThirdPersonAnims> female_anims;        // only with a female character
    std::map<std::string, WeaponClassInfo, std::less<>> weapon_classes;   // by weapon name
    weapon::WeaponDef primary;
    std::optional<WeaponModel> primary_model;
    std::vector<WeaponEntry> kit;                        // slots 2 to 5, at most 4
    std::vector<WeaponEntry> others;                     // other participants' weapons, one per model
    std::vector<WeaponAlias> other_aliases;
    std::map<std::string, std::string> replacements;     // other weapons replaced under the room rules
    std::map<std::string, std::string, std::less<>> fire_sounds;   // code, own code or item text -> sound
    std::map<std::string, WeaponEntry, std::less<>> duals;         // base weapon code -> dual variant
    std::map<std::string, fp::SharedWeaponAnimSet, std::less<>> anim_sets;
    std::map<std::string, SharedWeaponModel, std::less<>> left_models;   // by code and by item text
    std::optional<chara::CharacterModel> arms_model;     // first-person arms
    std::string arms_folder = "SWAT_Male";               // or "SWAT_Female"
    std::vector<anim::SharedClip> arms_clips;            // every first-person clip of that folder
    std::array<float, 3> camera_offset{0, 0, 0};         // first-person camera, from "fpsCam"
    std::shared_ptr<const weapon::WeaponCatalog> weapons_catalogue;   // absent when unreachable
    std::vector<DinoModel> dino_models;                  // escape mode: all four kinds in kind order, or none

    // The model to draw for a participant: the exact (id, team, parts) entry, else
    // min(count - 1, max(team, 0)). Nothing when no character model exists, so callers
    // never index an empty list. One map lookup; builds the parts text of an object.
    std::optional<std::size_t> character_model_index(std::string_view code, std::int32_t team,
                                                     const lib::Json& parts) const;
    // The catalogue character (id, team, parts text) a model was built from: what its
    // first-person arms are built from too. Nothing for a model of no catalogue character (a
    // dinosaur) or an index past the list. A walk over `character_index`.
    std::optional<CharacterKey> character_of_model(std::size_t index) const;
    // Whether the model is one of the special ones, no soldier (the escape mode's dinosaurs):
    // they have no voice of their own.
    bool special_model(std::size_t index) const;
    // The shared first-person set of the weapon (by its code in lower case), or none.
    fp::SharedWeaponAnimSet weapon_assets(const weapon::WeaponDef& weapon) const;
};

// The numeric id of a character code: the fixed table's (exact match), else the text read
// as a signed decimal number (optional sign, digits, nothing else). Pure.
std::optional<std::int64_t> character_id(std::string_view code);
// The compact JSON text of part choices that are an object; the empty text otherwise.
std::string parts_text(const lib::Json& parts);
// A World with nothing loaded: the built-in "m4a1" primary, "SWAT_Male" arms, the default
// multipliers and a zero camera offset (the tool modes without a map).
World default_weapon();

// The match's world, in this order: the map (its status lines go to the log), the
// character catalogue, both teams' characters with their third-person clips (the other
// weapons' torso packs fetched six at a time on worker threads), the own loadout under the
// room rules with arms and models, the other participants' weapons (models for the first
// 24 codes and the replacements), the camera offset and every first-person set. Only the
// map and the character catalogue can fail it (their error text is returned); every other
// missing document or asset falls back or is left out. Blocks; loader threads.
std::expected<World, std::string> load_match_world(content::ContentClient& client, std::string_view map_code,
                                                   std::uint32_t max_texture, const std::optional<std::string>& primary,
                                                   std::span<const CharacterChoice> participants,
                                                   std::span<const std::string> equipment,
                                                   std::span<const std::string> other_weapons,
                                                   const CharacterChoice& own,
                                                   const std::optional<tagrules::Regras>& rules);

// The third-person torso clips of a body folder: its six class packs (rifle packs chosen
// by `rifle_prefixes`), concatenated. Blocks.
std::vector<anim::SharedClip> load_upper_body_clips(content::ContentClient& client, std::string_view rifle_prefixes,
                                                    std::string_view folder);
// One worker's fetch: the clips of an "anims" request, unshared; empty on any failure.
std::vector<anim::Clip> fetch_anim_file(content::ContentClient& client, const std::string& file,
                                        const std::string& match);
// The shared left-hand model of a dual weapon: from `left_models` by the code in lower
// case, else built (at most `max_texture` pixels) and stored under the item text and the
// code. None without a left-hand model, or when it fails (logged; a later call retries).
SharedWeaponModel left_hand_model(std::map<std::string, SharedWeaponModel, std::less<>>& left_models,
                                  content::ContentClient& client, const weapon::WeaponDef& weapon,
                                  std::uint32_t max_texture);
// The first-person camera offset of a catalogue character entry ("fpsCam": three elements,
// each a number or its default), with `height` as the default y. nullptr: the defaults.
std::array<float, 3> camera_offset(const lib::Json* character, float height);

struct SwapWeapon {                        // one weapon chosen on the swap screen
    weapon::WeaponDef def;
    std::optional<WeaponModel> model;
    fp::SharedWeaponAnimSet set;
};
// One weapon for the swap screen: built-in rifle, built-in equipment or catalogue entry,
// with its recoil extras, model and first-person set (the arms' and torso clips and folder
// come from the current World). Nothing when the code resolves to no definition. Blocks.
std::optional<SwapWeapon> load_swap_weapon(content::ContentClient& client, std::string_view code,
                                           std::uint32_t max_texture, std::span<const anim::SharedClip> arms_clips,
                                           std::span<const anim::SharedClip> torso_clips,
                                           std::string_view arms_folder);

}  // namespace world
