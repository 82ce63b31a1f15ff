// The weapons catalogue: finding a weapon's entry and reading it into a `WeaponDef`, with
// the scope, extension and dual-weapon rules of the entry's "ext" list.
#include "mundo/weapon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rede/content.hpp"

namespace weapon {
namespace {

using lib::Json;

// Changes only the bytes A to Z, so the bytes of multi-byte UTF-8 characters stay as they are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The member, or a null value standing for an absent object.
const Json& sub(const Json& j, std::string_view key) {
    // One shared null serves every absent member, so that reference stays valid after the call. A
    // found member is a reference into `j` and lives only as long as `j` does.
    static const Json none;
    auto m = lib::member(j, key);
    return m ? *m : none;
}

// Returns null for an absent member and for one that is not a string, so callers may call get_ref
// on a non-null result without a further test.
const Json* text_member(const Json& j, std::string_view key) {
    auto m = lib::member(j, key);
    return m && m->is_string() ? m : nullptr;
}

// "number": any JSON number as f32.
std::optional<float> number(const Json& j, std::string_view key) {
    auto m = lib::member(j, key);
    if (!m || !m->is_number()) return std::nullopt;
    return static_cast<float>(m->get<double>());
}
float number_or(const Json& j, std::string_view key, float def) { return number(j, key).value_or(def); }

// "count": a non-negative JSON integer.
std::optional<std::uint64_t> count(const Json& j, std::string_view key) {
    auto m = lib::member(j, key);
    if (!m || !m->is_number_integer()) return std::nullopt;
    // Unsigned values are read as such first, because those above INT64_MAX would not survive the
    // signed read below.
    if (m->is_number_unsigned()) return m->get<std::uint64_t>();
    const auto i = m->get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
}
// Saturates instead of wrapping: 5000000000 becomes 4294967295. Absent, negative and fractional
// values become 0.
std::uint32_t count32(const Json& j, std::string_view key) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count(j, key).value_or(0), UINT32_MAX));
}

// Takes the member pointer itself and accepts null, so a lookup can be passed straight in.
// Unsigned values above INT64_MAX give nothing instead of turning negative.
std::optional<std::int64_t> integer(const Json* m) {
    if (!m || !m->is_number_integer()) return std::nullopt;
    if (m->is_number_unsigned()) {
        const auto u = m->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return m->get<std::int64_t>();
}

// "flag": a non-zero integer or the boolean true.
bool flag(const Json& j, std::string_view key) {
    // Strings and floating-point numbers count as false, even 1.0.
    auto m = lib::member(j, key);
    if (!m) return false;
    if (m->is_boolean()) return m->get<bool>();
    if (m->is_number_integer()) return m->is_number_unsigned() ? m->get<std::uint64_t>() != 0 : m->get<std::int64_t>() != 0;
    return false;
}

bool text_is(const Json& j, std::string_view key, std::string_view value) {
    auto m = text_member(j, key);
    return m && m->get_ref<const std::string&>() == value;
}

// Truncates toward zero, so 2.9 gives 2. NaN is handled first because it fails both range tests,
// and casting it or an out-of-range value to an integer is undefined.
std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= INT32_MIN) return INT32_MIN;
    if (v >= INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

// Only the part texture's name is lower-cased; the replacement keeps its case. Pairs whose value
// is not a string are skipped.
TexSwap tex_swap_of(const Json& entry) {
    TexSwap out;
    auto swap = lib::member(entry, "texSwap");
    if (!swap || !swap->is_object()) return out;
    for (const auto& [name, value] : swap->items())
        if (value.is_string()) out.emplace_back(lib::to_lower(name), value.get<std::string>());
    return out;
}

const Json* weapons_of(const WeaponCatalog& catalogue) {
    auto w = lib::member(catalogue, "weapons");
    return w && w->is_array() ? w : nullptr;
}

// The first element of "weapons" whose "item" is this integer.
const Json* entry_by_item(const WeaponCatalog& catalogue, std::int64_t item) {
    auto weapons = weapons_of(catalogue);
    if (!weapons) return nullptr;
    // An element without a usable integer "item" yields an empty optional, which never equals
    // `item`, so it is passed over.
    for (const auto& w : *weapons)
        if (integer(lib::member(w, "item")) == item) return &w;
    return nullptr;
}

// The pointers refer into `entry` and own nothing, so the catalogue must stay alive and unchanged
// while they are used. Document order is kept because the readers below act on the first element
// that fits.
std::vector<const Json*> ext_entries(const Json& entry) {
    std::vector<const Json*> out;
    if (auto ext = lib::member(entry, "ext"); ext && ext->is_array())
        for (const auto& e : *ext) out.push_back(&e);
    return out;
}

// Compares the type exactly, case included, whereas read_extension and read_dual lower-case it
// first.
bool some_type_is(std::span<const Json* const> ext, std::string_view type) {
    return std::any_of(ext.begin(), ext.end(), [&](const Json* e) { return text_is(*e, "Type", type); });
}

// Runs two separate searches: one for the element with the zoom numbers, one for the element with
// the image. They may settle on different elements, and a "3DScope" element supplies defaults for
// whichever search finds nothing.
void read_scope(WeaponDef& w, std::span<const Json* const> ext) {
    const bool scope3d = some_type_is(ext, "3DScope");
    const Json* scope = nullptr;
    for (const Json* e : ext) {
        if (number_or(*e, "FovOnZoom", 0) != 0 || number_or(*e, "FovOnScope", 0) != 0) {
            scope = e;
            break;
        }
    }
    w.zoom_fov = scope3d ? 28.0f : 0.0f;
    w.fov_on_scope2 = 0;
    w.max_scope_level = 1;
    if (scope) {
        const float on_scope = number_or(*scope, "FovOnScope", 0), on_zoom = number_or(*scope, "FovOnZoom", 0);
        // "FovOnScope" goes before "FovOnZoom": 0 and 40 give 40, while 30 and 40 give 30.
        // Negative values pass the search above but not these tests, so the default set earlier
        // remains.
        if (on_scope > 0)
            w.zoom_fov = on_scope;
        else if (on_zoom > 0)
            w.zoom_fov = on_zoom;
        w.fov_on_scope2 = number_or(*scope, "FovOnScope2", 0);
        if (auto m = lib::member(*scope, "MaxScopeLevel"); m && m->is_number()) {
            // Clamping comes before the cast because an out-of-range double has no defined integer
            // value. A level of 2.7 becomes 2, and 0 is raised to 1 by the last step.
            const double level = std::clamp(m->get<double>(), 0.0, double(UINT32_MAX));
            w.max_scope_level = std::isnan(level) ? 0 : static_cast<std::uint32_t>(level);
        }
        w.max_scope_level = std::max<std::uint32_t>(w.max_scope_level, 1);
    }

    const Json* image = nullptr;
    for (const Json* e : ext) {
        if (auto t = text_member(*e, "ScopeType"); t && !t->get_ref<const std::string&>().empty()) {
            image = e;
            break;
        }
    }
    if (image) {
        w.has_scope = true;
        auto sub = lib::member(*image, "SubScopeType");
        w.scope_sub_type = sub && sub->is_number() ? saturate_i32(sub->get<double>()) : -1;
        auto missing = lib::member(*image, "ScopeMissing");
        // Either true or a non-zero number marks the image as missing. The weapon then still
        // counts as having a scope, only without an image name.
        const bool is_missing = missing && ((missing->is_boolean() && missing->get<bool>()) ||
                                            (missing->is_number() && missing->get<double>() != 0));
        if (is_missing) {
            w.scope_image.reset();
        } else {
            // The lookup needs no null test here: `image` was chosen because its "ScopeType" is a
            // non-empty string.
            std::string name = lib::member(*image, "ScopeType")->get<std::string>();
            // Cuts from the first occurrence of the ending, along with whatever follows it:
            // "Scope_A.q8i" becomes "Scope_A". Only these two spellings are recognised.
            for (const char* ending : {".q8i", ".Q8I"})
                if (auto at = name.find(ending); at != std::string::npos) name.resize(at);
            w.scope_image = std::move(name);
        }
    } else if (scope3d) {
        w.scope_image = "Scope_G36C";
        w.scope_sub_type = 2;
        w.has_scope = true;
    } else {
        w.scope_image.reset();
        w.scope_sub_type = -1;
        w.has_scope = false;
    }
}

// The first element of a known kind decides and later ones are ignored; unknown types are skipped.
// A silencer sets the type but leaves `ext_class` empty.
void read_extension(WeaponDef& w, const WeaponCatalog& catalogue, const Json& entry, std::span<const Json* const> ext) {
    static constexpr std::array<std::pair<const char*, const char*>, 4> kKinds = {
        {{"bayonet", "Knife"}, {"grenadelauncher", "Grenade"}, {"shotgunlauncher", "ShotGun"}, {"silencer", nullptr}}};
    for (const Json* e : ext) {
        auto type = text_member(*e, "Type");
        if (!type) continue;
        const std::string lower = lib::to_lower(type->get_ref<const std::string&>());
        auto kind = std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& k) { return lower == k.first; });
        if (kind == kKinds.end()) continue;
        w.ext_type = lower;
        if (kind->second) w.ext_class = kind->second;
        w.ext_fire_sound = lib::to_lower(lib::json_str(entry, "FireSoundExt"));
        // Set before the lookup so that the early return for an item not found leaves 2 behind,
        // with the numeric extension fields still zero. A found item changes it to 0, or to 1 for
        // a bayonet.
        w.ext_mode = 2;
        const auto id = count(*e, "ITEMID");
        const Json* found = nullptr;
        // The bound keeps the cast to a signed item number from turning a huge id negative.
        if (id && *id <= static_cast<std::uint64_t>(INT64_MAX)) found = entry_by_item(catalogue, static_cast<std::int64_t>(*id));
        if (!found) return;
        const auto mag = count(*found, "mag").value_or(0), max = count(*found, "max").value_or(0);
        // The loaded count is raised to at least 1, but the reserve below uses the raw "mag": mag
        // 0 and max 3 give 1 loaded and 3 spare.
        w.ext_mag = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(mag, 1, UINT32_MAX));
        w.ext_reserve = static_cast<std::uint32_t>(std::min<std::uint64_t>(max > mag ? max - mag : 0, UINT32_MAX));
        w.ext_throw_speed = number_or(*found, "throwSpeed", 40);
        const Json& explosion = sub(*found, "explosion");
        w.ext_explosion_range = number_or(explosion, "Explosion_Range", 5);
        w.ext_explosion_slope = number_or(explosion, "Explosion_EffectiveSlope", 1);
        w.ext_mode = 0;
        if (lower == "bayonet") {
            w.ext_mode = 1;
            const Json& attack = sub(*found, "attack");
            const bool knife = integer(lib::member(*found, "type")) == 3;
            // The attack block's damage comes first. The item's plain "damage" is used only if the
            // item is of type 3, and 50 covers the rest.
            if (auto a = number(attack, "AttackDamageA1"))
                w.bayonet_damage = *a;
            else if (auto d = number(*found, "damage"); knife && d)
                w.bayonet_damage = *d;
            else
                w.bayonet_damage = 50;
            w.bayonet_time = number_or(attack, "AttackTimeA1", 0.5f);
            const auto range = number(*found, "range");
            // Only a type 3 item supplies its own reach, capped at 2.5: a range of 4 gives 2.5,
            // and a range of 2 stays 2. Other items get 1.5.
            w.bayonet_range = knife && range ? std::min(*range, 2.5f) : 1.5f;
        }
        return;
    }
}

// Falls back on the model, texture swaps and `chr` already in `w`, so read_entry must fill those
// before this call. The first left-hand element decides, and without one the dual fields stay
// empty.
void read_dual(WeaponDef& w, const WeaponCatalog& catalogue, const Json& entry, std::span<const Json* const> ext) {
    for (const Json* e : ext) {
        auto type = text_member(*e, "Type");
        if (!type) continue;
        const std::string lower = lib::to_lower(type->get_ref<const std::string&>());
        if (!lower.starts_with("dual_left") && !lower.starts_with("dualleft")) continue;
        const auto id = integer(lib::member(*e, "ITEMID"));
        const Json* left = nullptr;
        // An "ITEMID" that is absent, names the weapon itself or is not in the catalogue leaves
        // `left` null, and the left hand then copies the right.
        if (id && integer(lib::member(entry, "item")) != id) left = entry_by_item(catalogue, *id);
        if (left) {
            w.dual_model = lib::json_str(*left, "model");
            auto swap = lib::member(*left, "texSwap");
            // The left item's own swaps win, even an empty object. Without them the right hand's
            // swaps are reused only when both entries name the same model, since swaps are keyed
            // by that model's part textures.
            if (swap && swap->is_object())
                w.dual_tex_swap = tex_swap_of(*left);
            else if (lib::member(*left, "model") && lib::member(entry, "model") &&
                     *lib::member(*left, "model") == *lib::member(entry, "model"))
                w.dual_tex_swap = w.tex_swap;
            w.dual_chr = lib::json_str(*left, "chr");
        } else {
            w.dual_model = w.model;
            w.dual_tex_swap = w.tex_swap;
            w.dual_chr = w.chr;
        }
        return;
    }
}

// An unlisted or empty meta counts as "frag", so the result always holds a value. read_entry calls
// this for thrown weapons only, which leaves the field empty on the others.
std::optional<std::string> explosion_kind_of(std::string_view meta) {
    if (meta == "WeaponSmoke") return "smoke";
    if (meta == "WeaponFlash") return "flash";
    if (meta == "WeaponWPSmoke") return "wp";
    if (meta == "WeaponTouchBomb") return "touch";
    if (meta == "WeaponMedicalKit") return "medkit";
    return "frag";
}

// Runs for every weapon, so a rifle also ends up with an explosion range of 7 and a throw speed of
// 18.5. Readers must tell thrown weapons by `kind` or `explosion_kind`, not by these numbers.
void read_thrown(WeaponDef& w, const Json& entry) {
    const Json& explosion = sub(entry, "explosion");
    w.fire_effect = lib::json_str(entry, "fireEffect");
    w.explosion_damage = number_or(entry, "damage", 0);
    const float range = number_or(explosion, "Explosion_Range", 0);
    w.explosion_range = range > 0 ? range : 7.0f;
    w.explosion_slope = number_or(explosion, "Explosion_EffectiveSlope", 1);
    w.explosion_time = number_or(explosion, "Explosion_Time", 2);
    const float speed = number_or(explosion, "Throw_Speed", 0);
    w.throw_speed = speed > 0 ? speed : 18.5f;
    w.effective_time = number_or(explosion, "EffectiveTime", 0);
    // The distance stays 0 without this indicator type; with it, an absent or non-positive
    // distance becomes 8.
    if (text_is(explosion, "IndicatorType", "DefaultGrenade")) {
        const float d = number_or(explosion, "IndicatorDistance", 0);
        w.indicator_distance = d > 0 ? d : 8.0f;
    }
}

void read_spread_and_recoil(WeaponDef& w, const Json& entry) {
    const Json& ch = sub(entry, "ch");
    const Json& rec = sub(entry, "rec");
    w.spread_min = number_or(ch, "Min", 0.5f);
    w.spread_max = number_or(ch, "Max", 18.0f);
    w.size_stand = number_or(ch, "Size_Stand", 0.6f);
    w.size_move = number_or(ch, "Size_Move", 1.1f);
    w.size_move_sit = number_or(ch, "Size_MoveSit", 0.55f);
    w.size_jump = number_or(ch, "Size_Jump", 6.0f);
    w.size_damage = number_or(ch, "Size_Damage", 1.2f);
    w.spread_speed_factor = number_or(ch, "SpeedFactor", 1.0f);
    w.expand_time = number_or(ch, "ExpandTime", 0);
    // The key is accepted in two spellings: "ContractTime" wins, then "Contracttime", then 0.4.
    w.contract_time = number(ch, "ContractTime").value_or(number_or(ch, "Contracttime", 0.4f));
    w.expand = number_or(ch, "Expand", 6.0f);
    w.size_zoom = number_or(ch, "Size_Zoom", 0);
    w.size_no_zoom = number_or(ch, "Size_NoZoom", 0);
    w.dev = number_or(rec, "dev", 1.6f);
    w.v_a = number_or(rec, "vA", 1.9f);
    w.v_max = number_or(rec, "vMax", 7.0f);
    w.h_a = number_or(rec, "hA", 1.9f);
    w.h_max = number_or(rec, "hMax", 3.8f);
    w.h_count = count32(rec, "hCount");
}

// An array of the wrong length is ignored as a whole, but in one of four a bad element only costs
// its own place: [90, "x", 80, 70] gives 90, 100, 80, 70. The crouched default of 35 therefore
// applies only without a usable array.
std::array<float, 4> move_percentages(const Json& entry) {
    std::array<float, 4> out{100, 35, 100, 100};
    auto mv = lib::member(entry, "mv");
    if (!mv || !mv->is_array() || mv->size() != 4) return out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = (*mv)[i].is_number() ? static_cast<float>((*mv)[i].get<double>()) : 100.0f;
    return out;
}

// The order matters: class and kind come first because damage and delay depend on them, `mag`
// comes before the values derived from it, and the model fields come before read_dual.
WeaponDef read_entry(const WeaponCatalog& catalogue, const Json& entry, std::string_view code) {
    WeaponDef w;
    auto id = text_member(entry, "id");
    w.code = id ? id->get<std::string>() : std::string(code);
    w.name = lib::json_str(entry, "name");
    w.model = lib::json_str(entry, "model");
    w.tex_swap = tex_swap_of(entry);
    w.fire_sound = lib::to_lower(lib::json_str(entry, "FireSound"));
    w.anims = lib::json_str(entry, "anims");
    w.chr = lib::json_str(entry, "chr");
    w.linked = lib::json_str(entry, "linked");
    const auto type = integer(lib::member(entry, "type"));
    // `weapon_type` falls back to 1, but the optional `type` stays empty for the tests below, so a
    // missing type matches none of their numbers.
    w.weapon_type = type.value_or(1);
    w.item = count(entry, "item").value_or(0);

    const bool throwing_class = text_is(entry, "className", "Throwing");
    // The class name outranks the type: a type 3 entry of class "Throwing" is handled as thrown
    // and not as melee.
    w.melee = type == 3 && !throwing_class;
    const bool thrown = throwing_class || type == 4 || type == 5;
    const std::string meta = lib::json_str(entry, "meta");
    if (thrown) {
        w.class_name = "throw";
        w.anim_set = "Common";
        w.explosion_kind = explosion_kind_of(meta);
        // Type 5 or one of these metas makes the weapon special. "WeaponTouchBomb" is not among
        // them, so with type 4 it remains a throwable.
        const bool special = meta == "WeaponMedicalKit" || meta == "WeaponWPSmoke" || meta == "WeaponSmoke" ||
                             meta == "WeaponFlash" || type == 5;
        w.kind = special ? kSpecial : kThrowable;
    } else {
        if (type == 2) {
            w.class_name = "handgun";
            w.anim_set = "K5";
        } else if (type == 3) {
            w.class_name = "knife";
            w.anim_set = "Common";
        } else {
            w.class_name = "assultrifle";
            w.anim_set = "M4A1";
        }
        w.kind = static_cast<std::uint8_t>(type ? std::clamp<std::int64_t>(*type, 1, 4) : 1);
    }

    auto automatic = lib::member(entry, "auto");
    // An integer 0 means automatic, and any other non-null value means not automatic. Only an
    // absent or null "auto" leaves the choice to the class name.
    if (automatic && !automatic->is_null())
        w.automatic = automatic->is_number_integer() && integer(automatic) == 0;
    else
        w.automatic = text_is(entry, "className", "SMG") || text_is(entry, "className", "AssaultRifle") ||
                      text_is(entry, "className", "MG");
    // An "auto" of 3 gives a burst of 3 with `automatic` false; 0 and 1 leave `burst` at 0.
    if (auto a = count(entry, "auto"); a && *a > 1) w.burst = static_cast<std::uint32_t>(std::min<std::uint64_t>(*a, UINT32_MAX));
    w.autoDelay = number_or(entry, "autoDelay", 0);

    const Json& attack = sub(entry, "attack");
    if (w.melee) {
        const float a = number_or(attack, "AttackDamageA1", 0), d = number_or(entry, "damage", 0);
        // Zero and negative values count as absent: the attack block's damage is tried first, then
        // the entry's "damage", then 45.
        w.damage = a > 0 ? a : d > 0 ? d : 45.0f;
        const float delay = number_or(entry, "delay", 0);
        w.delay = delay > 0 ? delay : 0.4f;
    } else {
        w.damage = number_or(entry, "damage", 20);
        // Thrown weapons take a fixed delay of 1 second whatever "delay" says.
        w.delay = thrown ? 1.0f : number_or(entry, "delay", 0.1f);
    }
    w.range = number_or(entry, "range", 100);
    w.dpd = number_or(entry, "dpd", 0.3f);
    w.helmet = number_or(entry, "helmet", 0.85f);
    w.mag = count32(entry, "mag");
    const std::uint32_t max = count32(entry, "max");
    // "max" includes the loaded magazine: mag 30 and max 120 leave 90 in reserve. The comparison
    // stops the unsigned subtraction from wrapping when max is the smaller.
    w.reserve = max > w.mag ? max - w.mag : 0;
    w.pellets = std::max<std::uint32_t>(count32(entry, "pellets"), 1);
    const float delay2 = number_or(entry, "delay2", 0);
    w.delay2 = delay2 > 0 ? delay2 : 1.0f;
    w.reloadTime = number_or(entry, "reloadTime", 0);
    w.loadBulletTime = number_or(entry, "loadBulletTime", 0);
    w.pump = flag(entry, "pump");
    // A pump weapon counts as bolt-operated too, so `pump` has to be read on the line before.
    w.bolt = flag(entry, "bolt") || w.pump;
    // Needs a "reloadCount" of exactly 1 and room for more than one round; with a magazine of 1
    // there is nothing to load singly.
    w.single_reload = number(entry, "reloadCount") == 1.0f && w.mag > 1;
    w.magReady = flag(entry, "magReady");
    w.magLeft = flag(entry, "magLeft");
    w.bulletLeft = flag(entry, "bulletLeft");
    w.camSync = number_or(entry, "camSync", 1.0f);
    w.attack_damage_a = number_or(attack, "AttackDamageA1", 0);
    w.attack_damage_b = number_or(attack, "AttackDamageB1", 0);
    w.attack_time_a = number_or(attack, "AttackTimeA1", 0);
    w.attack_time_b = number_or(attack, "AttackTimeB1", 0);

    read_spread_and_recoil(w, entry);
    w.move_pct = move_percentages(entry);
    read_thrown(w, entry);

    const auto ext = ext_entries(entry);
    read_scope(w, ext);
    const auto class_id = integer(lib::member(entry, "classId"));
    w.class_id_flag = class_id == 5 || class_id == 31;
    w.laser = meta == "WeaponP90Ext" || meta == "WeaponDotLaser";
    read_extension(w, catalogue, entry, ext);
    read_dual(w, catalogue, entry, ext);
    return w;
}

}  // namespace

// A failed fetch and bad JSON give the same empty result. The document's shape is not tested here:
// without a "weapons" array the lookups simply find nothing.
std::optional<WeaponCatalog> fetch_catalog(content::ContentClient& client) {
    auto bytes = client.get("/static/game/weapons.json");
    if (!bytes) return std::nullopt;
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

// Both failures give JSON null instead of an empty optional, so the result can be passed on
// without a test.
lib::Json fetch_recoil_extra(content::ContentClient& client) {
    auto bytes = client.get("/static/game/recoil_extra.json");
    if (!bytes) return nullptr;
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return doc ? std::move(*doc) : lib::Json();
}

// Names are tried over the whole array before the decimal item number, so a weapon whose name is
// made of digits wins over an item id. The result points into `catalogue` and must not outlive it.
const lib::Json* find_entry(const WeaponCatalog& catalogue, std::string_view code) {
    auto weapons = weapons_of(catalogue);
    if (!weapons) return nullptr;
    const std::string lc = ascii_lower(code);
    for (const auto& w : *weapons) {
        // All three names are tried on one element before moving to the next, so an earlier
        // element's "res" wins over a later one's "id". The "id" is compared as stored, so one
        // containing capitals never matches, while "key" and "res" are lower-cased first.
        if (auto id = text_member(w, "id"); id && id->get_ref<const std::string&>() == lc) return &w;
        if (auto key = text_member(w, "key"); key && ascii_lower(key->get_ref<const std::string&>()) == lc) return &w;
        if (auto res = text_member(w, "res"); res && ascii_lower(res->get_ref<const std::string&>()) == lc) return &w;
    }
    // Loadouts and replacements name weapons by item id written in decimal.
    if (auto item = lib::parse_u64(code); item && code.find('+') == std::string_view::npos)
        for (const auto& w : *weapons)
            if (count(w, "item") == *item) return &w;
    return nullptr;
}

// The definition holds copies of its strings and numbers, so it may outlive the catalogue. `code`
// becomes its code only when the entry has no text "id".
std::optional<WeaponDef> parse_weapon_def(const WeaponCatalog& catalogue, std::string_view code) {
    auto entry = find_entry(catalogue, code);
    if (!entry) return std::nullopt;
    return read_entry(catalogue, *entry, code);
}

}  // namespace weapon
