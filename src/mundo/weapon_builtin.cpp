// The eight weapons the game has without a catalogue, and the recoil extras laid over any
// definition.
#include <fmt/format.h>

#include "mundo/weapon.hpp"

namespace weapon {
namespace {

// Turns fixed rows and a few hand-written functions into complete `WeaponDef` values, without any
// request to the content service. A rifle code is looked up in `kRifles` and expanded by `rifle`;
// an equipment code picks a function that starts from `equipment` and then sets its own numbers.
// Both lookups return a fresh value, or nothing for an unknown code. `apply_recoil_extra` is a
// separate, later step that overwrites recoil fields of a finished definition, found by its item
// id.
struct Rifle {
    const char* code;
    std::uint64_t item;
    const char* name;
    const char* model;
    const char* sound_folder;
    const char* sound_file;
    const char* anim_set;
    float damage, delay, range, dpd;
    std::uint32_t reserve;
    float spread_min, spread_max, size_stand, size_move, size_move_sit, size_jump, size_damage, dev;
    float speed_factor, expand;
    float v_a, v_max, h_a, h_max;
    float cam_sync;
    std::array<float, 4> move;
    float zoom_fov;
    const char* scope_image;   // nullptr: none
    bool laser;
    bool left_hand;            // magLeft and bulletLeft
};

// Values go to the fields of `Rifle` by position, so two swapped floats still compile. The K-2 row
// reads damage 27, delay 0.075, range 140, dpd 0.25, reserve 90, then a spread from 0.7 to 25.
constexpr Rifle kRifles[] = {
    {"m4a1", 103060, "M4A1", "Weapon/M4A1_Non_Ex/M4_Non_Ext.Q8S", "m4a1", "m4a1", "M4A1", 26, 0.072f, 100, 0.35f, 90,
     0.5f, 18, 0.6f, 1.1f, 0.55f, 6.0f, 1.2f, 1.6f, 1.0f, 6.0f, 1.9f, 7, 1.9f, 3.8f, 0.8f, {83, 34, 81, 76}, 45,
     nullptr, false, true},
    {"k2", 103004, "K-2", "Weapon/K-2/K-2.q8s", "k2", "k2", "K2", 27, 0.075f, 140, 0.25f, 90, 0.7f, 25, 1.0f, 3.5f,
     0.9f, 7.0f, 1.5f, 1.2f, 1.6f, 6.0f, 1.95f, 11, 1.95f, 4.2f, 0.85f, {80, 33, 78, 100}, 0, nullptr, false, true},
    {"ak47", 103119, "AK-47 Elite", "Weapon/AK-47_Elite/AK-47_Elite.q8s", "ak-47", "ak47", "AK47", 33, 0.09f, 160,
     0.25f, 90, 0.4f, 20, 1.0f, 3.5f, 0.7f, 7.0f, 1.5f, 1.25f, 0.85f, 6.0f, 2.15f, 11, 2.0f, 4.0f, 1.0f,
     {74, 30, 72, 70}, 30, nullptr, true, true},
    {"aug", 103036, "AUG A3", "Weapon/AUG-A3/AUG-A3.Q8S", "aug-a3", "aug", "AUG-A3", 28, 0.07f, 100, 0.35f, 120, 0.6f,
     21, 0.45f, 0.8f, 0.4f, 1.6f, 1.2f, 1.3f, 1.3f, 5.0f, 1.9f, 7, 1.6f, 2.95f, 0.825f, {84, 35, 82, 77}, 30,
     "Dotsight_SG550", true, false},
};

// What the four rifles have in common, such as the magazine of 30, is written here and not in the
// rows; to make it differ per rifle it has to become a field of `Rifle`.
WeaponDef rifle(const Rifle& r) {
    WeaponDef w;
    w.code = r.code;
    w.item = r.item;
    w.name = r.name;
    w.model = r.model;
    // Folder and file stem are separate fields because they can differ: the AK-47 row gives
    // "sound/weapon/assaultrifle/ak-47/wm_ak47_fire.wav".
    w.fire_sound = fmt::format("sound/weapon/assaultrifle/{}/wm_{}_fire.wav", r.sound_folder, r.sound_file);
    w.reload_sound = fmt::format("sound/weapon/assaultrifle/{}/wm_{}_reload.wav", r.sound_folder, r.sound_file);
    // The `string_view` makes this a comparison of text; two `const char*` would compare
    // addresses. The class is spelled "assultrifle", unlike the sound folder, and the two strings
    // are not interchangeable.
    w.class_name = std::string_view(r.code) == "aug" ? "assultrifle3" : "assultrifle";
    w.anim_set = r.anim_set;
    w.kind = kPrimary;
    w.automatic = true;
    w.helmet = 0.85f;
    w.mag = 30;
    w.reserve = r.reserve;
    w.damage = r.damage;
    w.delay = r.delay;
    w.range = r.range;
    w.dpd = r.dpd;
    w.spread_min = r.spread_min;
    w.spread_max = r.spread_max;
    w.size_stand = r.size_stand;
    w.size_move = r.size_move;
    w.size_move_sit = r.size_move_sit;
    w.size_jump = r.size_jump;
    w.size_damage = r.size_damage;
    w.dev = r.dev;
    w.spread_speed_factor = r.speed_factor;
    w.expand = r.expand;
    w.expand_time = 0;
    w.contract_time = 0.4f;
    w.size_zoom = -1.5f;
    w.size_no_zoom = 0;
    w.v_a = r.v_a;
    w.v_max = r.v_max;
    w.h_a = r.h_a;
    w.h_max = r.h_max;
    w.h_count = 0;
    w.camSync = r.cam_sync;
    w.move_pct = r.move;
    w.zoom_fov = r.zoom_fov;
    w.fov_on_scope2 = 0;
    w.max_scope_level = 1;
    w.scope_sub_type = -1;
    // Without an image the field keeps its `WeaponDef` default. `has_scope` follows from the same
    // pointer, so the two cannot disagree.
    if (r.scope_image) w.scope_image = r.scope_image;
    w.has_scope = r.scope_image != nullptr;
    w.laser = r.laser;
    w.magLeft = w.bulletLeft = r.left_hand;
    return w;
}

// What the four pieces of equipment share; the rest is set per piece.
WeaponDef equipment(const char* code, std::uint64_t item, const char* name, const char* model) {
    // Callers run this first and then override: the K-5 replaces `anim_set`, `spread_speed_factor`
    // and `camSync`. A field set neither here nor by the piece keeps its `WeaponDef` default.
    WeaponDef w;
    w.code = code;
    w.item = item;
    w.name = name;
    w.model = model;
    w.automatic = false;
    w.helmet = 0.85f;
    w.expand_time = 0;
    w.contract_time = 0.4f;
    w.size_no_zoom = 0;
    w.spread_speed_factor = 1.0f;
    w.camSync = 1.0f;
    w.anim_set = "Common";
    return w;
}

WeaponDef grenade() {
    WeaponDef w = equipment("k400", 407001, "K-400", "Weapon/K-400/K-400.q8s");
    w.fire_sound = "sound/weapon/throw/k-400/wm_k400_explosion.wav";
    w.class_name = "throw";
    w.kind = kThrowable;
    w.damage = 90;
    w.delay = 1.2f;
    w.range = 7;
    w.dpd = 0.9f;
    w.mag = 1;
    w.move_pct = {98, 35, 90, 100};
    // The explosion fields repeat the 90, 7 and 0.9 of damage, range and dpd above. They are
    // independent copies, so a new value has to be written in both places to keep them equal.
    w.explosion_kind = "frag";
    w.explosion_damage = 90;
    w.explosion_range = 7.0f;
    w.explosion_slope = 0.9f;
    w.explosion_time = 0.9f;
    w.throw_speed = 18.5f;
    w.effective_time = 0;
    w.indicator_distance = 8.0f;
    return w;
}

WeaponDef handgun() {
    WeaponDef w = equipment("k5", 202003, "K-5", "Weapon/K5/K5.q8s");
    w.fire_sound = "sound/weapon/handgun/k5/wm_k5_fire.wav";
    w.reload_sound = "sound/weapon/handgun/k5/wm_k5_reload.wav";
    w.class_name = "handgun";
    w.anim_set = "K5";
    w.kind = kSecondary;
    w.damage = 17;
    w.delay = 0.22f;
    w.range = 45;
    w.dpd = 0.75f;
    w.mag = 15;
    w.reserve = 45;
    w.spread_min = 0.3f;
    w.spread_max = 12;
    w.size_stand = 0.3f;
    w.size_move = 0.5f;
    w.size_move_sit = 0.25f;
    w.size_jump = 5.4f;
    w.size_damage = 0.9f;
    w.dev = 1.9f;
    w.spread_speed_factor = 0.4f;
    w.expand = 5.0f;
    w.size_zoom = -0.2f;
    w.v_a = 2.2f;
    w.v_max = 8.5f;
    w.h_a = 2.2f;
    w.h_max = 4.4f;
    w.camSync = 1.1f;
    w.move_pct = {91, 35, 89, 84};
    w.zoom_fov = 50;
    w.max_scope_level = 1;
    w.scope_sub_type = -1;
    return w;
}

WeaponDef knife() {
    WeaponDef w = equipment("m7", 301001, "M-7", "Weapon/M-7Knife/M-7.q8s");
    w.fire_sound = "sound/weapon/melee/m-7/wm_m7_fire.wav";
    w.class_name = "knife";
    w.kind = kMelee;
    // The flag is set besides the kind because `loadout_classes` reads `melee`, not `kind`, for
    // `first_melee`.
    w.melee = true;
    w.damage = 60;
    w.delay = 0.4f;
    w.range = 1.5f;
    w.delay2 = 1.0f;
    w.move_pct = {98, 35, 98, 100};
    return w;
}

WeaponDef bomb() {
    // Item 0 falls in no ammunition class, and `apply_recoil_extra` would look it up under the key
    // "0".
    WeaponDef w = equipment("c4", 0, "C4", "Weapon/C4/C4.q8s");
    w.class_name = "c4";
    w.kind = kBomb;
    w.delay = 1.0f;
    w.mag = 1;
    w.move_pct = {100, 35, 100, 100};
    return w;
}

}  // namespace

// The match is exact and case-sensitive: "m4a1" is found, "M4A1" is not, so callers pass the code
// in lower case.
std::optional<WeaponDef> builtin_rifle(std::string_view code) {
    for (const auto& r : kRifles)
        if (code == r.code) return rifle(r);
    return std::nullopt;
}

std::optional<WeaponDef> builtin_equipment(std::string_view code) {
    if (code == "k400") return grenade();
    if (code == "k5") return handgun();
    if (code == "m7") return knife();
    if (code == "c4") return bomb();
    return std::nullopt;
}

// The key is the item id in decimal, "103060" for the M4A1. Without an entry the weapon stays
// untouched; with one, every field below is written, so a member the entry lacks resets its field
// instead of keeping the old value.
void apply_recoil_extra(WeaponDef& weapon, const lib::Json& extras) {
    auto entry = lib::member(extras, std::to_string(weapon.item));
    if (!entry) return;
    static const lib::Json none;
    auto ext_member = lib::member(*entry, "ext");
    // A missing `ext`, or one that is no object, is replaced by a null value, leaving the reads
    // below with their fallbacks: 1 for the factors, 0 for the count. `oneH`, `vRt` and `hRt` sit
    // beside `ext`, not inside it.
    const lib::Json& ext = ext_member && ext_member->is_object() ? *ext_member : none;
    weapon.v_f = lib::json_f32(ext, "vF", 1.0f);
    weapon.h_f = lib::json_f32(ext, "hF", 1.0f);
    weapon.dev_f = lib::json_f32(ext, "devF", 1.0f);
    // Clamped in 64 bits before narrowing: 4294967296 becomes 4294967295, where a bare cast would
    // wrap it to 0.
    weapon.ext_h_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(lib::json_u64(ext, "hCount", 0), UINT32_MAX));
    auto one = lib::member(*entry, "oneH");
    // Accepts `true` or a non-zero integer. Text, a fraction such as 1.0 or a missing member
    // counts as false.
    weapon.one_h = one && ((one->is_boolean() && one->get<bool>()) ||
                           (one->is_number_integer() && one->get<std::int64_t>() != 0));
    // A zero rate is no rate: it reads as the neutral 1.
    const float v_rt = lib::json_f32(*entry, "vRt", 0), h_rt = lib::json_f32(*entry, "hRt", 0);
    weapon.v_rt = v_rt != 0 ? v_rt : 1.0f;
    weapon.h_rt = h_rt != 0 ? h_rt : 1.0f;
}

}  // namespace weapon
