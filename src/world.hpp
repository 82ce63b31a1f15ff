// Everything a match loads from the content service. For now: the clip loaders every
// animation user shares (named clip requests grouped by pack), the weapon state tables of
// the animation catalogue "/static/game/weapon_anims.json", the first-person animation set
// of a weapon (`WeaponAnimSet`), the third-person class and torso packs of a weapon, and the
// weapon animation report of the tool modes.
// Loaders block on the content service and run on loader threads (the report on the main
// thread); they keep no state. Finished sets are immutable and shared between threads.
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

#include "anim.hpp"
#include "lib.hpp"
#include "scene.hpp"
#include "weapon.hpp"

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
    StateLengths lengths;       // selected states with a numeric "len"
};
// The selected states' clips (one `load_named_clips`) and lengths. Blocks.
StateClips load_state_clips(content::ContentClient& client, const lib::Json& table, std::string_view hand, bool female);
// The selected states that carry at least one well-formed sound cue ([seconds, name]).
StateSoundMap state_sounds(const lib::Json& table, std::string_view hand, bool female);

// ---- Weapon animation sets ----------------------------------------------------------------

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
SharedWeaponAnimSet build_weapon_anim_set(content::ContentClient& client, const lib::Json* weapons,
                                          const lib::Json* anims, const weapon::WeaponDef& weapon,
                                          const anim::Skeleton* skeleton, const anim::Skeleton* left_skeleton,
                                          std::span<const anim::SharedClip> arms_clips,
                                          std::span<const anim::SharedClip> torso_clips, std::string_view arms_folder);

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

// ---- The match world ----------------------------------------------------------------------

// A loaded match: the map's scene and what the match adds to it. Built by the match loader
// thread and handed to the main thread whole.
struct World {
    scene::Scene scene;
    std::vector<bool> female;   // per character model
};

}  // namespace world
