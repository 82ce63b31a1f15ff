// The weapons of the match world: the own loadout under the room rules with the
// first-person arms and models, the other participants' weapons, the camera offset, every
// first-person animation set (own, others', the C4 and the dual-wield variants) and the
// left-hand models; and the single weapon the swap screen loads during a match.
#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mundo/fp.hpp"
#include "mundo/world.hpp"
#include "mundo/world_interno.hpp"
#include "rede/content.hpp"

namespace world {
namespace {

using lib::Json;
using namespace interno;

constexpr const char* kRiflePrefixes1pv =
    "1pv/assultrifle/common/,1pv/assultrifle/m4a1/,1pv/assultrifle/k2/,1pv/assultrifle/ak47/";
// The rifle whose model stands in when the primary's own model cannot be had.
constexpr const char* kFallbackModel = "Weapon/M4A1_Non_Ex/M4_Non_Ext.Q8S";
constexpr const char* kC4Pack = "Weapon/C4/C4.q8AnimPack";
constexpr std::int64_t kDefaultArms = 601001;
constexpr std::size_t kMaxKit = 4;
// A royale preloads its 32 loot items besides the players' weapons; the bound holds a
// hostile roster to a few dozen models.
constexpr std::size_t kMaxOtherModels = 48;
constexpr std::uint32_t kC4Texture = 256;

// A ceiling, not a target: 1024 becomes 512 here and 256 for the others' weapons, while 128 stays
// 128 in both.
std::uint32_t own_limit(std::uint32_t max_texture) { return std::min<std::uint32_t>(max_texture, 512); }
std::uint32_t other_limit(std::uint32_t max_texture) { return std::min<std::uint32_t>(max_texture, 256); }

// The pointer looks into the optional itself, so the optional must outlive every use of it.
const Json* opt_ptr(const std::optional<Json>& j) { return j ? &*j : nullptr; }

// Built-in rifle, then any built-in equipment, then the catalogue entry.
std::optional<weapon::WeaponDef> lookup(const Json* weapons, std::string_view code) {
    // Without a catalogue only the built-in codes can resolve.
    if (auto d = weapon::builtin_rifle(code)) return d;
    if (auto d = weapon::builtin_equipment(code)) return d;
    if (weapons) return weapon::parse_weapon_def(*weapons, code);
    return std::nullopt;
}

// A kit that was asked for is taken as it is, even with fewer than four codes; the defaults
// replace only an empty one. KV_W5 overrides just the last default.
std::vector<std::string> equipment_request(std::span<const std::string> equipment) {
    if (!equipment.empty()) return {equipment.begin(), equipment.end()};
    return {"k5", "m7", "k400", lib::env::get("KV_W5").value_or("508001")};
}

std::vector<std::string> keys_of(const anim::ClipMap& clips) {
    std::vector<std::string> out;
    for (const auto& [name, clip] : clips) out.push_back(name);   // std::map: byte order already
    return out;
}

std::optional<WeaponModel> model_or_log(content::ContentClient& client, const weapon::WeaponDef& d, std::uint32_t limit,
                                        std::string_view what) {
    // A failed build is logged and becomes an empty optional, so callers keep the weapon's
    // definition and go on without a model.
    auto m = weapon::build_weapon_model(client, d.model, d.tex_swap, limit);
    if (m) return std::move(*m);
    lib::log(fmt::format("{} {}: {}", what, d.name, m.error()));
    return std::nullopt;
}

// What the later steps need to know of the arms.
struct Arms {
    std::int64_t id = kDefaultArms;
    float height = 0.139f;
};

// Carries the state of one load_weapons call. It holds references only, so the world, client,
// documents and request must outlive it. The steps run in order: own_loadout fills the arms and
// their clips, which anim_sets reads later.
struct Loader {
    Loader(World& world, content::ContentClient& c, const Documents& d, const LoadoutRequest& r)
        : w(world), client(c), docs(d), request(r) {}

    World& w;
    content::ContentClient& client;
    const Documents& docs;
    const LoadoutRequest& request;
    // Members initialise in declaration order, so this one and those below, which read docs and
    // request, must stay after them.
    const Json* weapons = opt_ptr(docs.weapons);
    const Json* rule = opt_ptr(docs.tag_rule);
    std::uint32_t own = own_limit(request.max_texture);      // own weapons, arms, duals
    std::uint32_t other = other_limit(request.max_texture);  // the others' weapons
    Arms arms;

    // ---- Own loadout ----

    weapon::WeaponDef primary_def(const std::string& code, bool replaced) const {
        std::optional<weapon::WeaponDef> d;
        if (!code.empty()) {
            d = weapon::builtin_rifle(code);
            // An equipment code asked as primary is not taken, but one the room rules chose
            // (a room's knife) is: otherwise the room would hand back the rifle it refused.
            if (!d)
                if (auto e = weapon::builtin_equipment(code); e && (e->class_name == "c4" || replaced)) d = std::move(e);
            // Reached only by a code that neither built-in table supplied. It fetches the
            // catalogue again instead of using docs.weapons, so even a load without that document
            // can find the weapon.
            if (!d)
                if (const auto fresh = weapon::fetch_catalog(client)) d = weapon::parse_weapon_def(*fresh, code);
        }
        // The last resort for an empty, refused or unknown code. The dereferences below rely on
        // "m4a1" being a built-in rifle.
        if (!d) d = weapon::builtin_rifle("m4a1");
        weapon::apply_recoil_extra(*d, docs.recoil_extra);
        // Whatever the room chose is carried as the primary, even a knife whose own kind says
        // otherwise.
        if (replaced) d->kind = weapon::kPrimary;
        return std::move(*d);
    }

    void load_arms() {
        const Json& catalogue = w.character_catalogue;
        const auto own_id = character_id(request.own.code);
        const Json* entry = own_id ? character_entry_by_id(catalogue, *own_id) : nullptr;
        // Settled before the entry falls back on the next line; afterwards a non-null entry would
        // no longer prove that own_id has a value.
        arms.id = entry ? *own_id : kDefaultArms;
        if (!entry) entry = character_entry_by_id(catalogue, kDefaultArms);
        const bool female = is_female(entry);
        // The folder decides more than the arms: class_pack_clips, build_set and c4_set all read
        // it, so it must be set before any of them runs.
        w.arms_folder = female ? "SWAT_Female" : "SWAT_Male";
        arms.height = female ? 0.088f : 0.139f;

        const std::int32_t team = request.own.team;
        const Json parts = request.own.parts.is_object() ? request.own.parts : Json();
        std::string error;
        // Stores the arms only on success, so a refused try leaves w.arms_model alone. A skin
        // refused for its hand points sets no error, but the last try does not ask for them, so
        // its failure always has a message to log.
        auto attempt = [&](std::int64_t id, std::int32_t t, const Json& p, bool need_point) {
            auto m = chara::build_character(client, catalogue, static_cast<std::uint64_t>(id), t != 0, own, "0", p);
            if (!m) {
                error = m.error();
                return false;
            }
            // A skin without hand points cannot hold the weapon in first person.
            if (need_point && !m->attach_points.contains("WeaponPointDummyRight")) return false;
            w.arms_model = std::move(*m);
            return true;
        };
        // When parts is not an object this stays null, and the second try differs from the first
        // only in no longer demanding hand points.
        Json skinless = parts;
        if (skinless.is_object()) skinless["Skin"] = 0;
        // Short-circuiting makes this a ladder: the full look, then the same character with Skin
        // 0, then the default character for team 0 without parts. The first that succeeds ends it.
        if (!attempt(arms.id, team, parts, true) && !attempt(arms.id, team, skinless, false) &&
            !attempt(kDefaultArms, 0, Json(), false))
            lib::log(fmt::format("bracos: {}", error));
        lib::log(fmt::format("bracos: personagem {} time {} {} pecas {}", arms.id, team, w.arms_folder, lib::json_dump(parts)));
    }

    // Settles the codes first, since the room rules may change both primary and kit, then loads
    // the primary, the arms and the kit. Later steps read their results from the world.
    void own_loadout() {
        const std::string primary_request =
            request.primary && !request.primary->empty() ? *request.primary : std::string("m4a1");
        const std::vector<std::string> equipment_req = equipment_request(request.equipment);
        std::string primary_code = primary_request;
        std::vector<std::string> equipment = equipment_req;
        bool replaced = false;
        if (request.rules) {
            auto choice = tagrules::apply_room_loadout(*request.rules, rule, weapons, primary_request, equipment_req);
            primary_code = std::move(choice.primary);
            equipment = std::move(choice.others);
            // A plain comparison of codes. The flag lets primary_def accept equipment as a primary
            // and forces its kind.
            replaced = primary_code != primary_request;
            if (replaced || equipment != equipment_req)
                lib::log(fmt::format("regras da sala: primaria {} -> {}, kit {} -> {}", primary_request, primary_code,
                                     debug_list(equipment_req), debug_list(equipment)));
        }

        w.primary = primary_def(primary_code, replaced);
        lib::log(fmt::format("arma: {} (item {}, dano {}, {} s, pente {})", w.primary.name, w.primary.item,
                             lib::float_text(w.primary.damage), lib::float_text(w.primary.delay), w.primary.mag));

        load_arms();

        auto model = weapon::build_weapon_model(client, w.primary.model, w.primary.tex_swap, own);
        if (!model) {
            // Said once a load: the rifle drawn in the hands is not the weapon that fires.
            lib::log(fmt::format("arma: modelo {} ausente ({}); na mao, o da M4A1", w.primary.model, model.error()));
            model = weapon::build_weapon_model(client, kFallbackModel, {}, own);
        }
        // If the fallback rifle fails too, the load goes on without a new primary model; the
        // definition in w.primary stays the chosen weapon's.
        if (model)
            w.primary_model = std::move(*model);
        else
            lib::log(fmt::format("arma: {}", model.error()));

        // Must follow load_arms, which picks the folder, and come before anim_sets, which hands
        // these clips to each set.
        w.arms_clips = class_pack_clips(client, w.arms_folder, "1pv", kRiflePrefixes1pv);

        for (std::size_t p = 0; p < std::min(kMaxKit, equipment.size()); ++p) {
            const std::string& code = equipment[p];
            auto d = weapon::builtin_equipment(code);
            if (!d && weapons) d = weapon::parse_weapon_def(*weapons, code);
            // An unknown code is dropped but still uses up its position, so the slots of the codes
            // after it do not shift.
            if (!d) continue;
            weapon::apply_recoil_extra(*d, docs.recoil_extra);
            // Compared position by position. If k5, m7 was asked and the room gives k5, x, then k5
            // keeps its own kind while x, at p = 1, is put in slot 3.
            const bool as_requested = p < equipment_req.size() && equipment_req[p] == code;
            // Only a room replacement may put a non-thrown special item into a side slot.
            if (!as_requested)
                d->kind = static_cast<std::uint8_t>(p + 2);
            else if (d->kind > weapon::kMelee && d->class_name != "throw")
                continue;
            auto m = model_or_log(client, *d, own, "arma");
            lib::log(fmt::format("kit: {} (slot {}, {})", d->name, d->kind, d->melee ? "faca" : "tiro"));
            // Comes last because it moves the definition away, and both the model build and the
            // log read it. The entry is kept even without a model.
            w.kit.push_back({std::move(*d), std::move(m)});
        }
    }

    // ---- Other participants' weapons ----

    void other_weapons() {
        const auto codes = request.other_weapons;
        if (request.rules && !codes.empty()) {
            const tagrules::Regras& rules = *request.rules;
            const tagrules::Resolver resolve = [this](std::string_view c) { return tagrules::resolve_weapon_def(weapons, c); };
            // One filled list among these three is enough to choose by pick_primary; otherwise
            // fallback_weapon decides. When either returns nothing, no replacement is recorded for
            // the code.
            const bool special = !rules.sp.empty() || !rules.ban.empty() || !rules.tag.empty();
            for (const std::string& code : codes) {
                const auto d = resolve(code);
                if (!d) continue;
                auto r = special ? tagrules::pick_primary(rules, rule, *d, {}, resolve)
                                 : tagrules::fallback_weapon(rules, rule, *d, resolve);
                if (r) w.replacements.insert_or_assign(code, std::move(*r));
            }
        }

        auto add_sound = [&](const std::string& code) {
            const auto d = lookup(weapons, code);
            if (!d || d->fire_sound.empty()) return;
            // The sound is filed under the code as asked, the definition's own code and the item
            // number, so a lookup by any of them finds it. A weapon without a fire sound adds no
            // key.
            for (std::string key : {lib::to_lower(code), lib::to_lower(d->code), std::to_string(d->item)})
                w.fire_sounds.insert_or_assign(std::move(key), d->fire_sound);
        };
        for (const std::string& code : codes) add_sound(code);
        // Runs after the original codes, so on a shared key the replacement's sound is the one
        // that stays.
        for (const auto& [from, to] : w.replacements) add_sound(to);

        // The cut applies to the roster before the replacements join: of 60 codes 48 stay, and two
        // replacements not among them make 50. Replacements and sounds above were worked out for
        // the whole roster.
        std::vector<std::string> list(codes.begin(), codes.begin() + std::min(kMaxOtherModels, codes.size()));
        for (const auto& [from, to] : w.replacements)
            if (std::find(list.begin(), list.end(), to) == list.end()) list.push_back(to);
        for (const std::string& code : list) {
            auto d = lookup(weapons, code);
            if (!d) continue;
            // Weapons with equal model and texture swap share one loaded entry. The later one
            // leaves only an alias holding its code, item and the entry's index, so w.others must
            // not be reordered or have entries removed while aliases are in use.
            const auto same = std::find_if(w.others.begin(), w.others.end(), [&](const WeaponEntry& e) {
                return e.def.model == d->model && e.def.tex_swap == d->tex_swap;
            });
            if (same != w.others.end()) {
                w.other_aliases.push_back(
                    {lib::to_lower(d->code), std::to_string(d->item), static_cast<std::size_t>(same - w.others.begin())});
                continue;
            }
            auto m = weapon::build_weapon_model(client, d->model, d->tex_swap, other);
            // A weapon whose model fails is left out of w.others altogether, so it gets no set in
            // anim_sets either.
            if (m) w.others.push_back({std::move(*d), std::move(*m)});
        }
        lib::log(fmt::format("armas dos outros: {}", w.others.size()));
    }

    // ---- First-person sets ----

    fp::SharedWeaponAnimSet build_set(const weapon::WeaponDef& d, const std::optional<WeaponModel>& model,
                                      const Json* anims, std::uint32_t limit) {
        // The shared pointer is held in a local so that the left skeleton stays alive through the
        // call below. It is null for a weapon without a dual model.
        const auto left = left_hand_model(w.left_models, client, d, limit);
        return build_weapon_anim_set(client, weapons, anims, d, model ? &model->skeleton : nullptr,
                                     left ? &left->skeleton : nullptr, w.arms_clips, w.male_anims.upper, w.arms_folder);
    }

    void own_set(const weapon::WeaponDef& d, const std::optional<WeaponModel>& model, const Json* anims) {
        auto set = build_set(d, model, anims, own);
        lib::log(fmt::format("1pv {}: bracos {}, arma {}", d.name, debug_list(keys_of(set->arm_clips)),
                             debug_list(keys_of(set->weapon_clips))));
        // Assigns instead of inserting: when two own weapons share a code, the one built last
        // provides the set.
        w.anim_sets.insert_or_assign(lib::to_lower(d.code), std::move(set));
    }

    void c4_set() {
        // Dereferenced without a test, so "c4" must stay among the built-in equipment.
        const weapon::WeaponDef c4 = *weapon::builtin_equipment("c4");
        auto set = std::make_shared<fp::WeaponAnimSet>();
        set->female = w.arms_folder == "SWAT_Female";
        // Without the model the set keeps a null skeleton and no weapon clips, but the arm clips
        // below are still filled in.
        if (auto m = weapon::build_weapon_model(client, c4.model, {}, kC4Texture)) {
            set->skeleton = std::make_shared<const anim::Skeleton>(std::move(m->skeleton));
            set->weapon_clips = fp::pick_state_clips(load_clip_pack(client, kC4Pack, ""), set->female);
        }
        // Pairs a clip file with the action that plays it: c4/Common/Install.q8a is stored as
        // "fire". A clip not found leaves its action out of the set.
        for (auto [clip, action] : {std::pair{"Idle", "idle"}, {"Move", "move"}, {"Install", "fire"}, {"Change", "change"},
                                    {"JumpStart", "jump"}})
            if (auto c = anim::find_clip_by_suffix(w.arms_clips, fmt::format("c4/Common/{}.q8a", clip)))
                set->arm_clips.emplace(action, std::move(c));
        lib::log(fmt::format("1pv C4: bracos {}", debug_list(keys_of(set->arm_clips))));
        w.anim_sets.insert_or_assign(c4.code, std::move(set));
    }

    // The catalogue's dual-wield item of a weapon: the first "ext" element of type "dual".
    std::optional<std::int64_t> dual_item(const weapon::WeaponDef& base) const {
        const Json* entry = entry_by_id(weapons, lib::to_lower(base.code));
        const Json* ext = entry ? lib::member(*entry, "ext") : nullptr;
        if (!ext || !ext->is_array()) return std::nullopt;
        for (const auto& e : *ext) {
            const Json* type = text_member(e, "Type");
            if (!type || lib::to_lower(type->get_ref<const std::string&>()) != "dual") continue;
            // A dual element without a usable ITEMID does not end the search; a later one may
            // still supply the item.
            if (auto item = integer(lib::member(e, "ITEMID"))) return item;
        }
        return std::nullopt;
    }

    void dual_variant(const weapon::WeaponDef& base, const Json* anims) {
        const auto item = dual_item(base);
        if (!item) return;
        // Needs a non-null catalogue, which anim_sets ensures by returning before it reaches the
        // dual variants.
        auto variant = weapon::parse_weapon_def(*weapons, std::to_string(*item));
        if (!variant) return;
        weapon::apply_recoil_extra(*variant, docs.recoil_extra);
        // The pair takes the slot of the weapon it doubles, not the one its own catalogue entry
        // gives.
        variant->kind = base.kind;
        auto model = model_or_log(client, *variant, own, "dupla");
        auto set = build_set(*variant, model, anims, own);
        lib::log(fmt::format("dupla de {}: {} (1pv {})", base.name, variant->name, debug_list(keys_of(set->arm_clips))));
        // The set is filed under the variant's code, the weapon entry below under the base's, so a
        // base code leads to the variant and the variant's code to its animations. This line must
        // come first, because the next one moves the variant away.
        w.anim_sets.insert_or_assign(lib::to_lower(variant->code), std::move(set));
        w.duals.insert_or_assign(lib::to_lower(base.code), WeaponEntry{std::move(*variant), std::move(model)});
    }

    // Own weapons go first, at the larger texture limit. The others then fill only codes still
    // free, which spares a second build and keeps the own set.
    void anim_sets() {
        const auto anims = fetch_weapon_anims(client);
        // Points into anims, which therefore has to live until the last set is built.
        const Json* doc = opt_ptr(anims);
        own_set(w.primary, w.primary_model, doc);
        for (const WeaponEntry& e : w.kit) own_set(e.def, e.model, doc);
        for (const WeaponEntry& e : w.others) {
            std::string key = lib::to_lower(e.def.code);
            if (!w.anim_sets.contains(key)) w.anim_sets.emplace(std::move(key), build_set(e.def, e.model, doc, other));
        }
        // Comes after the others so that this set replaces any already stored under the C4's code.
        c4_set();
        if (!weapons) return;
        if (w.primary.kind <= weapon::kSecondary) dual_variant(w.primary, doc);
        for (const WeaponEntry& e : w.kit)
            if (e.def.kind <= weapon::kSecondary) dual_variant(e.def, doc);
    }
};

}  // namespace

namespace interno {

// Expects the character catalogue and the male upper-body animations to be in the world already.
// The camera offset needs the arms chosen by own_loadout, and anim_sets needs the models, kit and
// clips of both earlier steps.
void load_weapons(World& w, content::ContentClient& client, const Documents& docs, const LoadoutRequest& request) {
    Loader l(w, client, docs, request);
    l.own_loadout();
    l.other_weapons();
    w.camera_offset = camera_offset(character_entry_by_id(w.character_catalogue, l.arms.id), l.arms.height);
    l.anim_sets();
    // Others whose code already had a set still need their left hand.
    for (const WeaponEntry& e : w.others) (void)left_hand_model(w.left_models, client, e.def, l.other);
}

}  // namespace interno

// Returns the cached model when there is one, so the first caller fixes the texture size; in
// load_weapons the own sets come first. A failure is not cached: the next call for that weapon
// builds and logs again.
SharedWeaponModel left_hand_model(std::map<std::string, SharedWeaponModel, std::less<>>& left_models,
                                  content::ContentClient& client, const weapon::WeaponDef& weapon,
                                  std::uint32_t max_texture) {
    if (!weapon.dual_model) return nullptr;
    const std::string code = lib::to_lower(weapon.code);
    if (auto it = left_models.find(code); it != left_models.end()) return it->second;
    auto m = weapon::build_weapon_model(client, *weapon.dual_model, weapon.dual_tex_swap, max_texture);
    if (!m) {
        lib::log(fmt::format("dupla esquerda {}: {}", weapon.name, m.error()));
        return nullptr;
    }
    auto shared = std::make_shared<const WeaponModel>(std::move(*m));
    // Filed under the item number as well as the code, with both keys sharing one model.
    left_models.insert_or_assign(std::to_string(weapon.item), shared);
    left_models.insert_or_assign(code, shared);
    return shared;
}

// Starts from the defaults and overrides axis by axis. With height 0.139, an fpsCam of two
// elements is ignored and gives {0.006, 0.139, -0.029}; in one of three, an element that yields no
// number keeps its default.
std::array<float, 3> camera_offset(const lib::Json* character, float height) {
    std::array<float, 3> out{0.006f, height, -0.029f};
    const Json* cam = character ? lib::member(*character, "fpsCam") : nullptr;
    if (!cam || !cam->is_array() || cam->size() != 3) return out;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (auto n = number(&(*cam)[i])) out[i] = *n;
    return out;
}

// Fetches its own documents and returns the result without touching a World, so the caller
// supplies the clips and arms folder. Only an unknown code gives nullopt; a failed model still
// returns the weapon, with an empty model.
std::optional<SwapWeapon> load_swap_weapon(content::ContentClient& client, std::string_view code,
                                           std::uint32_t max_texture, std::span<const anim::SharedClip> arms_clips,
                                           std::span<const anim::SharedClip> torso_clips, std::string_view arms_folder) {
    const auto weapons = weapon::fetch_catalog(client);
    const auto anims = fetch_weapon_anims(client);
    const Json recoil = weapon::fetch_recoil_extra(client);
    auto def = lookup(opt_ptr(weapons), code);
    if (!def) return std::nullopt;
    weapon::apply_recoil_extra(*def, recoil);
    // From here on the definition lives in out.def; def has been moved from and must not be read
    // again.
    SwapWeapon out{std::move(*def), std::nullopt, nullptr};
    out.model = model_or_log(client, out.def, own_limit(max_texture), "troca");
    // The null after the weapon's skeleton is the left hand's: this path loads no left-hand model.
    out.set = build_weapon_anim_set(client, opt_ptr(weapons), opt_ptr(anims), out.def,
                                    out.model ? &out.model->skeleton : nullptr, nullptr, arms_clips, torso_clips, arms_folder);
    return out;
}

}  // namespace world
