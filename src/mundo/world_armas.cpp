// Weapon state tables and the first-person animation sets of weapons, from the animation
// catalogue or, for a weapon it does not describe, from the weapon's class and the clip
// pack beside its model.
#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "mundo/fp.hpp"
#include "mundo/world.hpp"
#include "mundo/world_interno.hpp"
#include "rede/content.hpp"

namespace world {

// ---- Shared readers ----------------------------------------------------------------------

namespace interno {

// An absent member and one that is not a string both give null, so callers need a single test. The
// result points into `j`, which must outlive it.
const lib::Json* text_member(const lib::Json& j, std::string_view key) {
    const lib::Json* m = lib::member(j, key);
    return m && m->is_string() ? m : nullptr;
}

// Takes the pointer straight from `lib::member`, null included. A number stored as floating point,
// such as 3.0, is refused rather than truncated.
std::optional<std::int64_t> integer(const lib::Json* j) {
    if (!j || !j->is_number_integer()) return std::nullopt;
    if (j->is_number_unsigned()) {
        const auto u = j->get<std::uint64_t>();
        // Unsigned values above the signed maximum are refused, since the cast would turn them
        // negative: 9223372036854775808 gives nullopt, 9223372036854775807 passes.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return j->get<std::int64_t>();
}

// Accepts integer and floating JSON numbers. The range tests come before the cast because
// converting a double outside float's range is undefined behaviour; 1e39 becomes +infinity and
// -1e39 becomes -infinity.
std::optional<float> number(const lib::Json* j) {
    if (!j || !j->is_number()) return std::nullopt;
    const double v = j->get<double>();
    constexpr double kMax = std::numeric_limits<float>::max();
    if (v > kMax) return std::numeric_limits<float>::infinity();
    if (v < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// A null document is accepted, so callers can pass on a catalogue they failed to get. Null comes
// back for that case and for a "weapons" member that is not an array.
const lib::Json* weapons_array(const lib::Json* weapons) {
    const lib::Json* a = weapons ? lib::member(*weapons, "weapons") : nullptr;
    return a && a->is_array() ? a : nullptr;
}

// The comparison is exact, including letter case, so build_weapon_anim_set lowercases the weapon
// code first. Entries without a text "id" are passed over, and the first match wins.
const lib::Json* entry_by_id(const lib::Json* weapons, std::string_view id) {
    if (const lib::Json* list = weapons_array(weapons))
        for (const auto& w : *list)
            if (const lib::Json* t = text_member(w, "id"); t && t->get_ref<const std::string&>() == id) return &w;
    return nullptr;
}

// The order is the preference: the requested folder, then the male set, then the female one. A
// female body without its own entry therefore borrows the male animations when they exist.
const lib::Json* character_entry(const lib::Json& set, std::string_view folder) {
    for (std::string_view f : {folder, std::string_view("SWAT_Male"), std::string_view("SWAT_Female")})
        if (const lib::Json* c = lib::member(set, f)) return c;
    return nullptr;
}

// Parts count from zero and empty ones count too. For "a/b/c", n = 1 drops "a/" and returns "b"; n
// = 3 runs out of slashes at "c" and gives nullopt.
std::optional<std::string> path_part(std::string_view path, std::size_t n) {
    for (std::size_t i = 0;; ++i) {
        const std::size_t slash = path.find('/');
        // When no slash is left, `slash` is npos and substr takes the whole rest, which is how the
        // last part is returned. This test must precede the npos exit below.
        if (i == n) return std::string(path.substr(0, slash));
        if (slash == std::string_view::npos) return std::nullopt;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace interno

namespace {

using lib::Json;
using namespace interno;

// anims."chr".<name>."states" when it is an object.
const Json* state_table(const Json& anims, std::string_view name) {
    // Each step checks the one before it, so a missing level at whatever depth ends in null
    // instead of a dereference.
    const Json* chr = lib::member(anims, "chr");
    const Json* table = chr ? lib::member(*chr, name) : nullptr;
    const Json* states = table ? lib::member(*table, "states") : nullptr;
    return states && states->is_object() ? states : nullptr;
}

bool any_name_begins(const Json& table, std::string_view prefix) {
    for (const auto& [name, value] : table.items())
        if (std::string_view(name).starts_with(prefix)) return true;
    return false;
}

// The first of the candidate keys that `clips` holds.
anim::SharedClip first_of(const anim::ClipMap& clips, std::initializer_list<std::string_view> keys) {
    // Candidate order is priority. The shared pointer is copied, so one clip can serve several
    // actions.
    for (std::string_view k : keys)
        if (auto it = clips.find(k); it != clips.end()) return it->second;
    return nullptr;
}

// The arm action table: each action takes the first candidate clip key the clips hold.
anim::ClipMap arm_actions(const anim::ClipMap& clips) {
    struct Row {
        const char* action;
        std::initializer_list<std::string_view> keys;
    };
    // Where a row has two keys, the second is used only if the first is absent. With "LoadBullet"
    // loaded but not "LoadMagazine", "reload" and "bolt" share one clip. An action with no
    // candidate loaded gets no entry, so readers must expect gaps.
    static const Row kRows[] = {
        {"idle", {"Idle", "RightIdle"}},     {"move", {"Move", "RightMove"}},
        {"fire", {"Attack", "RightAttack"}}, {"fireB", {"Attack2", "LeftAttack"}},
        {"stab", {"SecondaryAttack"}},       {"reload", {"LoadMagazine", "LoadBullet"}},
        {"bolt", {"LoadBullet"}},            {"fireBolt", {"FireBullet"}},
        {"change", {"Change"}},              {"jump", {"JumpStart", "RightJumpStart"}},
        {"ready", {"LoadMagazineReady"}},    {"master", {"LoadMagMaster"}},
        {"pin", {"AttackReady"}},            {"extOn", {"ExtensionActivate"}},
        {"extOff", {"ExtensionDeactivate"}},
    };
    anim::ClipMap out;
    for (const Row& r : kRows)
        if (auto c = first_of(clips, r.keys)) out.emplace(r.action, std::move(c));
    return out;
}

// The pack beside a model: "X.q8s" (any letter case) is "X.q8AnimPack"; other paths are the
// pack themselves.
std::string pack_beside_model(const std::string& model) {
    constexpr std::string_view kEnding = ".q8s";
    // Keeps the size subtraction below from wrapping around on a path shorter than the ending.
    if (model.size() < kEnding.size()) return model;
    const std::string_view tail = std::string_view(model).substr(model.size() - kEnding.size());
    // Only the path's characters are lowered, because kEnding is already lower case: "gun.Q8S"
    // matches and becomes "gun.q8AnimPack".
    const bool q8s = std::equal(tail.begin(), tail.end(), kEnding.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
    return q8s ? model.substr(0, model.size() - kEnding.size()) + ".q8AnimPack" : model;
}

// Fills the set in three stages: arm clips from the character's first-person tables, folder names
// from the paths those tables request, then weapon clips, lengths and sounds from the weapon's
// state table. `set.female` must be set beforehand, since the last stage picks state variants by
// it.
void catalogue_build(fp::WeaponAnimSet& set, content::ContentClient& client, const Json* weapons, const Json& anims,
                     const Json& entry, const Json& chara_set, const weapon::WeaponDef& weapon,
                     const anim::Skeleton* left_skeleton, std::string_view arms_folder) {
    set.in_catalogue = true;
    const Json* character = character_entry(chara_set, arms_folder);
    const Json* first = character ? lib::member(*character, "1pv") : nullptr;
    const Json* table = first ? lib::member(*first, "AttackIdle") : nullptr;
    // "AttackIdle_Left" is tried when "AttackIdle" is absent or not an object. If neither exists,
    // a null table is passed on below.
    if (!table || !table->is_object()) table = first ? lib::member(*first, "AttackIdle_Left") : nullptr;
    const std::vector<ClipRequest> requests = clip_table_requests(table ? *table : Json());
    const anim::ClipMap clips = load_named_clips(client, requests);
    set.arm_clips = arm_actions(clips);

    // With two guns the left arm has its own clip table. arm_actions may already have put
    // "LeftAttack" under "fireB", so that entry is removed to keep the left hand's shot out of the
    // main table.
    const bool dual = weapon.dual_model.has_value();
    if (dual) {
        for (auto [action, key] : {std::pair{"idle", "LeftIdle"}, {"move", "LeftMove"}, {"fire", "LeftAttack"},
                                   {"jump", "LeftJumpStart"}})
            if (auto it = clips.find(std::string_view(key)); it != clips.end()) set.left_arm_clips.emplace(action, it->second);
        set.arm_clips.erase("fireB");
    }
    if (weapon.ext_class) {
        // The extension's clips sit in a table next to "AttackIdle", named by `ext_class`, and go
        // through the same action mapping into a separate map.
        const Json* ext = first ? lib::member(*first, *weapon.ext_class) : nullptr;
        set.ext_arm_clips = arm_actions(load_named_clips(client, clip_table_requests(ext ? *ext : Json())));
    }

    // The class folder is the fourth part of the idle clip's path. It is read from the requests,
    // not the loaded clips, so it is known even if the clip itself did not load.
    auto cls = request_path_part(requests, "Idle", 3);
    if (!cls) cls = request_path_part(requests, "RightIdle", 3);
    set.class_folder = cls ? *cls : lib::to_lower(lib::json_str(entry, "className"));
    set.anim_folder = "Common";
    // The first of these names that was requested decides, and the loop then stops. If its path
    // has no fifth part, "Common" stays and the later names are not tried.
    for (std::string_view name : {"LoadMagazine", "Attack", "RightAttack"}) {
        if (std::none_of(requests.begin(), requests.end(), [&](const ClipRequest& r) { return r.name == name; })) continue;
        if (auto folder = request_path_part(requests, name, 4)) set.anim_folder = *folder;
        break;
    }

    const Json states = weapon_states(weapons, anims, entry);
    // Checked on the merged table from weapon_states, so "FireBullet" states borrowed from a
    // linked weapon also count.
    set.no_bolt_cycle = weapon.pump && !any_name_begins(states, "FireBullet");
    // An empty hand turns off the dual-gun candidates in select_state_entries; "Right" puts them
    // first.
    const std::string_view hand = dual ? "Right" : "";
    auto loaded = load_state_clips(client, states, hand, set.female);
    set.weapon_clips = std::move(loaded.clips);
    set.state_lengths = std::move(loaded.lengths);
    set.state_sounds = world::state_sounds(states, hand, set.female);
    // Without a left skeleton the left weapon's clips and lengths are left unfilled, though the
    // left arm's clips above are still set.
    if (dual && left_skeleton) {
        auto left = load_state_clips(client, left_hand_states(weapons, anims, entry), "Left", set.female);
        set.left_weapon_clips = std::move(left.clips);
        set.left_state_lengths = std::move(left.lengths);
    }
}

// Arm clips are picked from the already loaded `arms_clips` by weapon class, so no catalogue table
// is needed. The weapon's own pack is fetched only if there is a skeleton to play it on.
// `in_catalogue` is not touched here.
void fallback_build(fp::WeaponAnimSet& set, content::ContentClient& client, const weapon::WeaponDef& weapon,
                    const anim::Skeleton* skeleton, std::span<const anim::SharedClip> arms_clips) {
    set.arm_clips = fp::class_clip_table(weapon, arms_clips);
    if (skeleton) set.weapon_clips = fp::pick_state_clips(load_clip_pack(client, pack_beside_model(weapon.model), ""), set.female);
}

}  // namespace

// ---- Weapon state tables -----------------------------------------------------------------

lib::Json weapon_states(const lib::Json* weapons, const lib::Json& anims, const lib::Json& entry) {
    // Works on a copy of the weapon's own table, so borrowing from a linked weapon leaves the
    // catalogue unchanged.
    const Json* own_chr = text_member(entry, "chr");
    const Json* own = state_table(anims, own_chr ? own_chr->get_ref<const std::string&>() : std::string());
    Json states = own ? *own : Json::object();

    const auto type = integer(lib::member(entry, "type"));
    const std::string linked = lib::json_str(entry, "linked");
    // An empty optional compares unequal to both numbers, so an entry without an integer "type"
    // also returns its own states here.
    if ((type != 1 && type != 2) || linked.empty()) return states;

    std::vector<std::string_view> missing;
    // Borrowing is decided per group of names. One own state beginning with "Fire" is enough to
    // keep that whole group. "LoadBullet" is looked for only if "bolt" is a nonzero integer.
    for (std::string_view prefix : {"Fire", "LoadMag", "LoadBullet"}) {
        if (prefix == "LoadBullet" && integer(lib::member(entry, "bolt")).value_or(0) == 0) continue;
        if (!any_name_begins(states, prefix)) missing.push_back(prefix);
    }
    if (missing.empty()) return states;

    const Json* partner = nullptr;
    if (const Json* list = weapons_array(weapons))
        for (const auto& w : *list) {
            const Json* key = text_member(w, "key");
            const Json* chr = text_member(w, "chr");
            if (!key || key->get_ref<const std::string&>() != linked) continue;
            if (!chr || chr->get_ref<const std::string&>().empty()) continue;
            // A partner with the same "chr" would lead to the same table and add nothing, so the
            // search goes on to the next weapon with the linked key.
            if (own_chr && *chr == *own_chr) continue;
            partner = &w;
            break;
        }
    if (!partner) return states;
    // The loop accepted only partners with a non-empty text "chr", so the member can be
    // dereferenced without another test.
    const Json* borrowed = state_table(anims, lib::member(*partner, "chr")->get_ref<const std::string&>());
    if (!borrowed) return states;
    for (const auto& [name, value] : borrowed->items()) {
        const bool wanted = std::any_of(missing.begin(), missing.end(),
                                        [&](std::string_view p) { return std::string_view(name).starts_with(p); });
        // Only names from missing groups are copied. A weapon with "Fire" states but no "LoadMag"
        // ones keeps its own firing and gains the partner's reloads.
        if (wanted && !states.contains(name)) states[name] = value;
    }
    return states;
}

// Finds the weapon that supplies the left gun through the first "ext" element whose "Type" begins
// with "dual_left" or "dualleft" in any letter case. `entry` itself serves when nothing is found.
// The choice then goes through weapon_states, so borrowing applies to the left gun too.
lib::Json left_hand_states(const lib::Json* weapons, const lib::Json& anims, const lib::Json& entry) {
    const Json* chosen = &entry;
    if (const Json* ext = lib::member(entry, "ext"); ext && ext->is_array()) {
        for (const auto& e : *ext) {
            const Json* type = text_member(e, "Type");
            if (!type) continue;
            const std::string lower = lib::to_lower(type->get_ref<const std::string&>());
            if (!lower.starts_with("dual_left") && !lower.starts_with("dualleft")) continue;
            const auto item = integer(lib::member(e, "ITEMID"));
            // No search is needed when the extension names the item `entry` already is. `item`
            // holds a value here, so weapons without an integer "item" cannot match it.
            if (item && integer(lib::member(entry, "item")) != item)
                if (const Json* list = weapons_array(weapons))
                    for (const auto& w : *list)
                        if (integer(lib::member(w, "item")) == item) {
                            chosen = &w;
                            break;
                        }
            // Ends the search at the first left-hand extension, even if no weapon carried its item
            // id.
            break;
        }
    }
    return weapon_states(weapons, anims, *chosen);
}

// Returns at most one entry per state, chosen by candidate order from the gender's variants. A
// state without a usable candidate is left out. Entries are copied because `converted` lives only
// during this call.
StateEntries select_state_entries(const lib::Json& table, std::string_view hand, bool female) {
    const fp::StateVariants variants = fp::gender_variants(female);
    const Json converted = fp::convert_packs_to_1pv(table);
    auto usable = [&](std::string_view name) -> const Json* {
        const Json* e = lib::member(converted, name);
        return e && fp::usable_pack_entry(*e) ? e : nullptr;
    };
    StateEntries out;
    for (const auto& [state, names] : variants) {
        // Dual-gun names go ahead of the ordinary ones, first person before third. For hand
        // "Right", "reload" tries "LoadMag1PV_DualGun_Right", then "LoadMag3PV_DualGun_Right",
        // then the normal list.
        std::vector<std::string> candidates;
        if (!hand.empty() && state == "reload") {
            candidates.push_back("LoadMag1PV_DualGun_" + std::string(hand));
            candidates.push_back("LoadMag3PV_DualGun_" + std::string(hand));
        }
        if (!hand.empty() && state == "change") candidates.push_back("Change1PV_DualGun_" + std::string(hand));
        candidates.insert(candidates.end(), names.begin(), names.end());
        for (const std::string& c : candidates)
            if (const Json* e = usable(c)) {
                out.emplace_back(state, *e);
                break;
            }
    }
    // Last resort for a weapon with no reload under the known names: take the first usable
    // "LoadMag" entry whose name contains none of the excluded words.
    if (std::none_of(out.begin(), out.end(), [](const auto& s) { return s.first == "reload"; }) && converted.is_object()) {
        for (const auto& [name, value] : converted.items()) {
            const std::string_view n = name;
            if (!n.starts_with("LoadMag") || !fp::usable_pack_entry(value)) continue;
            constexpr std::string_view kNot[] = {"3PV", "Master", "Ready", "Left"};
            if (std::any_of(std::begin(kNot), std::end(kNot), [&](std::string_view bad) { return n.find(bad) != n.npos; }))
                continue;
            Json copy = value;
            // Without "len", load_state_clips records no length for this reload and state_sounds
            // gives it a length of 0.
            copy.erase("len");
            out.emplace_back("reload", std::move(copy));
            break;
        }
    }
    return out;
}

// The state name becomes the request name, so the loaded clips are keyed by state. A length is
// stored whenever the entry has a numeric "len", whether or not its clip loads.
StateClips load_state_clips(content::ContentClient& client, const lib::Json& table, std::string_view hand, bool female) {
    StateClips out;
    std::vector<ClipRequest> requests;
    for (const auto& [state, entry] : select_state_entries(table, hand, female)) {
        requests.push_back({state, lib::json_str(entry, "pack"), lib::json_str(entry, "anim")});
        if (auto len = number(lib::member(entry, "len"))) out.lengths.insert_or_assign(state, *len);
    }
    out.clips = load_named_clips(client, requests);
    return out;
}

// Uses the same selection as load_state_clips, so sounds and clips come from the same entry for
// each state. States without a valid cue are omitted.
fp::StateSoundMap state_sounds(const lib::Json& table, std::string_view hand, bool female) {
    fp::StateSoundMap out;
    for (const auto& [state, entry] : select_state_entries(table, hand, female)) {
        const Json* snd = lib::member(entry, "snd");
        if (!snd || !snd->is_array()) continue;
        fp::StateSounds sounds;
        for (const auto& cue : *snd) {
            // A cue must be an array of at least a number and a text. A malformed one is dropped
            // without losing the others; the test also guarantees that `number` has a value below.
            if (!cue.is_array() || cue.size() < 2 || !cue[0].is_number() || !cue[1].is_string()) continue;
            sounds.cues.push_back({*number(&cue[0]), lib::to_lower(cue[1].get_ref<const std::string&>())});
        }
        if (sounds.cues.empty()) continue;
        sounds.len = number(lib::member(entry, "len")).value_or(0);
        out.insert_or_assign(state, std::move(sounds));
    }
    return out;
}

// ---- Weapon animation sets ---------------------------------------------------------------

std::optional<lib::Json> fetch_weapon_anims(content::ContentClient& client) {
    return fetch_json(client, "/static/game/weapon_anims.json");
}

// Uses the first request with that name. Nullopt means either that there was no such request or
// that its path has too few parts.
std::optional<std::string> request_path_part(std::span<const ClipRequest> requests, std::string_view name,
                                             std::size_t n) {
    auto it = std::find_if(requests.begin(), requests.end(), [&](const ClipRequest& r) { return r.name == name; });
    if (it == requests.end()) return std::nullopt;
    return path_part(it->anim, n);
}

// Chooses between the catalogue and the fallback, then adds the knife timing. `female` is set
// before either builder runs, because both read it.
fp::SharedWeaponAnimSet build_weapon_anim_set(content::ContentClient& client, const lib::Json* weapons,
                                              const lib::Json* anims, const weapon::WeaponDef& weapon,
                                              const anim::Skeleton* skeleton, const anim::Skeleton* left_skeleton,
                                              std::span<const anim::SharedClip> arms_clips,
                                              std::span<const anim::SharedClip> torso_clips,
                                              std::string_view arms_folder) {
    auto set = std::make_shared<fp::WeaponAnimSet>();
    set->female = arms_folder == "SWAT_Female";
    // The skeletons are copied, so the finished set does not depend on how long the caller's
    // objects live.
    if (skeleton) set->skeleton = std::make_shared<const anim::Skeleton>(*skeleton);
    if (left_skeleton) set->left_skeleton = std::make_shared<const anim::Skeleton>(*left_skeleton);

    const Json* entry = entry_by_id(weapons, lib::to_lower(weapon.code));
    const Json* chara_anims = anims ? lib::member(*anims, "charaAnims") : nullptr;
    // The entry's "anims" text names its set inside "charaAnims". A non-null `chara_set` implies
    // that `entry` and `anims` are non-null, which the dereferences below rely on.
    const Json* chara_set = entry && chara_anims ? lib::member(*chara_anims, lib::json_str(*entry, "anims")) : nullptr;
    if (chara_set && chara_set->is_object() && !weapon.anims.empty())
        catalogue_build(*set, client, weapons, *anims, *entry, *chara_set, weapon, left_skeleton, arms_folder);
    else
        fallback_build(*set, client, weapon, skeleton, arms_clips);

    // A melee weapon takes its attack length from the third-person torso clip's duration. If no
    // clip has that suffix, the field keeps its initial value.
    if (weapon.melee)
        if (auto knife = anim::find_clip_by_suffix(torso_clips, "knife/Common/Up_Attack.q8a"))
            set->knife_attack_length = knife->duration;
    return set;
}

}  // namespace world
