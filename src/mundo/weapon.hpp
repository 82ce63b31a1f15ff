// Weapon definitions: one `WeaponDef` per weapon, read from the weapons catalogue
// "/static/game/weapons.json" or taken from the eight built-in definitions the game has even
// without a catalogue; the per-item recoil overrides of "recoil_extra.json"; weapon models
// (a skinned model with a root bone carrying the weapon's body matrix, texture swaps and the
// muzzle point "FXDummy"); and the loadout summary the battle-royale pick-ups read.
// Parsers are pure and lenient (a missing or mistyped key gives the field's default); the
// model builders run on loader threads and touch only the shared content client.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "modelos/chara.hpp"
#include "nucleo/lib.hpp"

namespace content {
class ContentClient;
}

namespace weapon {

using TexSwap = std::vector<std::pair<std::string, std::string>>;   // (lower-case part texture, replacement)

// Slot kinds of `WeaponDef::kind` (also the slot categories of item ids, 1..5).
inline constexpr std::uint8_t kPrimary = 1, kSecondary = 2, kMelee = 3, kThrowable = 4, kSpecial = 5, kBomb = 6;

// Everything the game knows of one weapon. Angles in degrees, times in seconds. Zero-valued
// as constructed but for the neutral recoil extras: the catalogue parser and the built-in
// tables fill in their own defaults.
// Readers elsewhere use other words for a few fields: the "slot" is `kind`, the
// "animation folder" `anim_set`, the "arm animation set" `anims`, the melee-attack block of
// an extension `ext_mode` with the `bayonet_*` values, and the launcher's loaded and spare
// grenades `ext_mag` and `ext_reserve`.
struct WeaponDef {
    // Identity, files and class.
    std::string code;                       // "id" of the entry, else the code asked for
    std::string name;
    std::string model;                      // model path, engine ending kept (".q8s"/".Q8S")
    TexSwap tex_swap;
    std::string fire_sound;                 // lower case
    std::string reload_sound;               // built-ins only
    std::string class_name;                 // "throw", "handgun", "knife", "assultrifle" (built-ins: "assultrifle3", "c4")
    std::string anim_set;                   // "Common", "K5", "M4A1" (built-ins: "K2", "AK47", "AUG-A3")
    std::string anims, chr, linked;         // animation names of the first-person tables
    std::optional<std::string> dual_model;  // left-hand model of a dual weapon
    TexSwap dual_tex_swap;
    std::string dual_chr;
    std::int64_t weapon_type = 0;           // the catalogue's "type"
    std::uint64_t item = 0;
    std::uint8_t kind = 0;                  // kPrimary .. kBomb
    bool automatic = false;
    bool melee = false;

    // Firing, reloading and ammunition.
    float damage = 0, delay = 0, range = 0;
    float dpd = 0;                          // largest fraction of damage lost at full range
    float helmet = 0;                       // penetration of head protection
    std::uint32_t mag = 0, reserve = 0;
    std::uint32_t pellets = 0;
    std::uint32_t burst = 0;                // shots per pull of a burst weapon; 0 for none
    float autoDelay = 0, delay2 = 0, reloadTime = 0, loadBulletTime = 0;
    bool bolt = false, pump = false, single_reload = false;
    bool magReady = false, magLeft = false, bulletLeft = false;
    float camSync = 0;                      // share of the vertical kick the camera follows
    float attack_damage_a = 0, attack_damage_b = 0, attack_time_a = 0, attack_time_b = 0;

    // Spread ("ch") and recoil ("rec").
    float spread_min = 0, spread_max = 0;
    float size_stand = 0, size_move = 0, size_move_sit = 0, size_jump = 0, size_damage = 0;
    float dev = 0;                          // spread added per shot
    float spread_speed_factor = 0, expand_time = 0, contract_time = 0, expand = 0;
    float size_zoom = 0, size_no_zoom = 0;
    float v_a = 0, v_max = 0, h_a = 0, h_max = 0;
    std::uint32_t h_count = 0;              // shots before the sideways kick starts

    // Recoil extras ("recoil_extra.json"): zoomed factors, recovery and return factors.
    float v_f = 1, h_f = 1, dev_f = 1;
    std::uint32_t ext_h_count = 0;
    float v_rt = 1, h_rt = 1;
    bool one_h = false;

    // Move-speed percentages: normal, crouched, firing, zoomed.
    std::array<float, 4> move_pct{0, 0, 0, 0};

    // Scope.
    std::optional<std::string> scope_image;
    float zoom_fov = 0;                     // 0: no zoom
    float fov_on_scope2 = 0;
    std::uint32_t max_scope_level = 0;
    std::int32_t scope_sub_type = 0;
    bool has_scope = false;
    bool class_id_flag = false;
    bool laser = false;                     // a dot sight: meta "WeaponDotLaser" or "WeaponP90Ext"

    // Extension (bayonet, grenade or shotgun launcher, silencer).
    std::optional<std::string> ext_type;    // lower case; none: no extension
    std::string ext_fire_sound;
    std::optional<std::string> ext_class;   // "Knife", "Grenade" or "ShotGun"
    std::uint32_t ext_mode = 0;             // 2 its item not found, 0 found, 1 found and a bayonet
    float bayonet_damage = 0, bayonet_time = 0, bayonet_range = 0;
    float ext_throw_speed = 0, ext_explosion_range = 0, ext_explosion_slope = 0;
    std::uint32_t ext_mag = 0, ext_reserve = 0;

    // Thrown weapons.
    std::optional<std::string> explosion_kind;   // "frag", "smoke", "flash", "wp", "touch", "medkit"
    std::string fire_effect;
    float explosion_damage = 0, explosion_range = 0, explosion_slope = 0, explosion_time = 0;
    float throw_speed = 0, effective_time = 0, indicator_distance = 0;
};

// Whether a dot-sight weapon shows its dot (and so hides the crosshair): zoomed through a
// scope kind that keeps the dot (3, 5, 7, or none), or at the hip with the special aim off.
// Always false for other weapons.
bool dot_sight_up(const WeaponDef& weapon, bool zoomed, bool special_aim);

// ---- Catalogue ----------------------------------------------------------------------------

// The parsed "/static/game/weapons.json": an object whose "weapons" array holds one object
// per weapon. Only read.
using WeaponCatalog = lib::Json;

// The catalogue, or nothing when it cannot be fetched or is not JSON.
std::optional<WeaponCatalog> fetch_catalog(content::ContentClient& client);
// "/static/game/recoil_extra.json", or JSON null when it cannot be had.
lib::Json fetch_recoil_extra(content::ContentClient& client);
// The entry of a code: the first element of "weapons" whose "id" equals the code in ASCII
// lower case, else whose "key", else whose "res" lower-cased equals it, else whose "item"
// written in decimal equals the code. nullptr when none.
const lib::Json* find_entry(const WeaponCatalog& catalogue, std::string_view code);
// The definition of a code built from its catalogue entry; nothing when the code is not in
// the catalogue. Reads the whole catalogue again for the extension's and the dual
// weapon's item.
std::optional<WeaponDef> parse_weapon_def(const WeaponCatalog& catalogue, std::string_view code);

// ---- Built-ins and recoil extras ----------------------------------------------------------

// "m4a1", "k2", "ak47" or "aug" (exactly, lower case); nothing for any other code.
std::optional<WeaponDef> builtin_rifle(std::string_view code);
// "k400" (grenade), "k5" (handgun), "m7" (knife) or "c4" (bomb); nothing otherwise.
std::optional<WeaponDef> builtin_equipment(std::string_view code);
// Lays the entry named by the weapon's item in decimal over its seven recoil-extra fields
// (defaults included); changes nothing without such an entry (or with a null document).
void apply_recoil_extra(WeaponDef& weapon, const lib::Json& extras);

// ---- Models -------------------------------------------------------------------------------

// The model at `path` ("weapon" endpoint; the configured skin variant also with "cv" 2):
// a root bone "arma" carrying the header's "bodyMtx", the container's bones under it, one
// single-bone sub-mesh per drawn part baked into model space, `swaps` applied to the
// part textures, equal materials shared, textures fetched (at most `max_texture` pixels,
// then plain) and the muzzle bone "FXDummy" as an attachment point. A failed fetch or parse
// is the error; missing textures are left out.
std::expected<chara::SkinnedModel, std::string> build_weapon_model(content::ContentClient& client,
                                                                   const std::string& path, const TexSwap& swaps,
                                                                   std::uint32_t max_texture);
// A plain model (loot, props) through the "mesh" endpoint: one root bone "obj", every part
// as it is, no swaps and no attachment points.
std::expected<chara::SkinnedModel, std::string> load_weapon_model(content::ContentClient& client,
                                                                  const std::string& path, std::uint32_t max_texture);
// The model-space matrix of an attachment point in the bind pose (the bone's bind-pose world
// matrix times the point's offset); nothing when the model lacks it.
std::optional<glm::mat4> attachment_matrix(const chara::SkinnedModel& model, std::string_view name);

// ---- Loadout summary ----------------------------------------------------------------------

struct LoadoutSummary {
    std::vector<std::string> ammo_classes;   // "ar", "smg", "sr", "sg", "hg" of the first one or two weapons
    std::vector<std::uint64_t> throwables;   // items of kind 4 and above, in loadout order
    std::uint64_t first_item = 0;
    std::uint64_t handgun_item = 0;          // first weapon of class "handgun"
    float hp = 0;
    float max_hp = 100;
    bool first_melee = true;
};

// The ammunition class code of an item (item / 1000: 103 and 110 "ar", 104 "smg", 105
// "sr", 106 "sg", 202 "hg"); nothing for other classes.
std::optional<std::string> ammo_class(std::uint64_t item);
LoadoutSummary loadout_classes(std::span<const WeaponDef> loadout, float hp);

}  // namespace weapon
