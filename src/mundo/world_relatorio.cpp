// The third-person class and torso packs of a weapon, the pack prefetch of the tool modes
// and their weapon animation report.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "mundo/world.hpp"
#include "mundo/world_interno.hpp"
#include "rede/content.hpp"

namespace world {
namespace {

using lib::Json;
using namespace interno;

// Matches weapon codes against the weapons and animation catalogues and works out the third-person
// packs and clips a weapon needs. weapon_3pv_info is the core: it finds the weapon, follows its
// "anims" name to an animation set and reads folders, names and per-body pack requests from it.
// load_weapon_tables asks the client for those packs, while setup_character_weapon_anims also
// builds the male and female sets and lists their clips in a JSON report. Catalogue members that
// are missing or mistyped lead to a fallback or an empty result.
const Json* first_with_code(const Json& weapons, std::string_view lower_code) {
    const Json* list = weapons_array(&weapons);
    if (!list) return nullptr;
    auto lower_is = [&](const Json& w, std::string_view key) {
        const Json* t = text_member(w, key);
        return t && lib::to_lower(t->get_ref<const std::string&>()) == lower_code;
    };
    for (const auto& w : *list) {
        const Json* id = text_member(w, "id");
        // "id" is compared as written, while "key" and "res" are lower-cased first; the first
        // element in catalogue order that matches any of them wins.
        if ((id && id->get_ref<const std::string&>() == lower_code) || lower_is(w, "key") || lower_is(w, "res")) return &w;
    }
    return nullptr;
}

std::string anim_class_of(const Json& entry) {
    // A missing or non-integral "type" counts as 1 and so ends as "assultrifle".
    const std::int64_t type = integer(lib::member(entry, "type")).value_or(1);
    const Json* cls = text_member(entry, "className");
    // Tested before the other types, so a "Throwing" entry is "throw" even when its type is 2 or
    // 3.
    if (type > 3 || (cls && cls->get_ref<const std::string&>() == "Throwing")) return "throw";
    if (type == 2) return "handgun";
    if (type == 3) return "knife";
    return "assultrifle";
}

// Both catalogues, each absent when it cannot be fetched or is no JSON.
std::pair<std::optional<Json>, std::optional<Json>> fetch_catalogues(content::ContentClient& client) {
    // The braces evaluate left to right: the weapons catalogue is fetched first, and the animation
    // one is fetched even if the first is absent.
    return {weapon::fetch_catalog(client), fetch_weapon_anims(client)};
}

}  // namespace

std::optional<std::string> entry_path_part(const lib::Json& object, std::string_view name, std::size_t n) {
    const Json* pair = lib::member(object, name);
    // A table entry is an array whose second element is the clip path; a shorter array or a
    // non-text path gives nothing.
    if (!pair || !pair->is_array() || pair->size() < 2 || !(*pair)[1].is_string()) return std::nullopt;
    return path_part((*pair)[1].get_ref<const std::string&>(), n);
}

// Turns a character's third-person table into one request per pack, with that pack's clip names
// joined by commas. Entries ["p","A"], ["q","C"], ["p","a"], ["p","B"] give ("p","a,b") and
// ("q","c"). No usable table gives an empty list.
PackRequests pack_requests_3pv(const lib::Json& set, std::string_view folder) {
    PackRequests out;
    const Json* character = character_entry(set, folder);
    const Json* third = character ? lib::member(*character, "3pv") : nullptr;
    const Json* table = third ? lib::member(*third, "AttackIdle") : nullptr;
    if (!table || !table->is_object()) table = third ? lib::member(*third, "AttackIdle_Left") : nullptr;
    if (!table || !table->is_object()) return out;

    // A vector rather than a map, so packs and clips keep the order in which the table first names
    // them.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& [key, value] : table->items()) {
        if (!value.is_array()) continue;
        const std::string pack = !value.empty() && value[0].is_string() ? value[0].get<std::string>() : std::string();
        if (pack.empty()) continue;
        std::string anim = value.size() > 1 && value[1].is_string() ? lib::to_lower(value[1].get_ref<const std::string&>())
                                                                   : std::string();
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == pack; });
        if (g == groups.end()) g = groups.insert(groups.end(), {pack, {}});
        // Names are already lower-cased here, so spellings that differ only in case count as one.
        if (std::find(g->second.begin(), g->second.end(), anim) == g->second.end()) g->second.push_back(std::move(anim));
    }
    for (auto& [pack, anims] : groups) {
        std::string match;
        for (std::size_t i = 0; i < anims.size(); ++i) match += (i ? "," : "") + anims[i];
        out.emplace_back(std::move(pack), std::move(match));
    }
    return out;
}

// Gives nothing when the code is in no catalogue entry, or when the entry's animation set is
// missing or empty.
std::optional<WeaponPackInfo> weapon_3pv_info(const lib::Json& weapons, const lib::Json& anims, std::string_view code) {
    const std::string lower_code = lib::to_lower(code);
    const Json* entry = first_with_code(weapons, lower_code);
    if (!entry) return std::nullopt;
    const Json* set_name = text_member(*entry, "anims");
    const Json* chara_anims = lib::member(anims, "charaAnims");
    const Json* set = set_name && chara_anims ? lib::member(*chara_anims, set_name->get_ref<const std::string&>()) : nullptr;
    if (!set || !set->is_object() || set->empty()) return std::nullopt;

    // Class and animation folder are read from the set's first character in document order,
    // whichever body that is; only the pack requests below are made per body.
    const Json& character = set->begin().value();
    const Json* first = lib::member(character, "1pv");
    const Json* arms = first ? lib::member(*first, "AttackIdle") : nullptr;
    if (!arms || !arms->is_object()) arms = first ? lib::member(*first, "AttackIdle_Left") : nullptr;
    // The conditional yields a temporary, a copy of the arms table or a null value, which this
    // reference keeps alive to the end of the function. Lookups in the null value find nothing, so
    // the fallbacks below apply.
    const Json& table = arms ? *arms : Json();

    WeaponPackInfo info;
    auto cls = entry_path_part(table, "Idle", 3);
    if (!cls) cls = entry_path_part(table, "RightIdle", 3);
    // Without a path that names the class folder, the lower-cased "className" stands in for it.
    info.cls.class_folder = cls ? *cls : lib::to_lower(lib::json_str(*entry, "className"));
    // The first of these names with a well-formed entry decides: if its path has no such component
    // the folder is "Common", and later names are not tried.
    for (std::string_view name : {"LoadMagazine", "Attack", "RightAttack"}) {
        const Json* pair = lib::member(table, name);
        if (!pair || !pair->is_array() || pair->size() < 2 || !(*pair)[1].is_string()) continue;
        info.cls.anim_folder = entry_path_part(table, name, 4).value_or("Common");
        break;
    }
    info.cls.anim_class = anim_class_of(*entry);

    // Keeps the names unique in order of arrival: code "AK" with id "ak", key "AK" and res "Ak47"
    // gives "ak", "ak47".
    auto add_name = [&](std::string name) {
        if (std::find(info.names.begin(), info.names.end(), name) == info.names.end()) info.names.push_back(std::move(name));
    };
    add_name(lower_code);
    if (const Json* id = text_member(*entry, "id")) add_name(id->get<std::string>());
    for (std::string_view key : {"key", "res"})
        if (const Json* t = text_member(*entry, key)) add_name(lib::to_lower(t->get_ref<const std::string&>()));
    // character_entry falls back to the other body, so a set with only one of the two yields the
    // same requests in both lists.
    info.male_requests = pack_requests_3pv(*set, "SWAT_Male");
    info.female_requests = pack_requests_3pv(*set, "SWAT_Female");
    return info;
}

lib::Json clip_names_json(const anim::ClipMap& clips) {
    Json out = Json::object();
    // A state without a clip keeps its key with an empty text, so the report still shows that the
    // state exists.
    for (const auto& [name, clip] : clips) out[name] = clip ? clip_key(clip->name) : std::string();
    return out;
}

void load_weapon_tables(content::ContentClient& client, std::span<const std::string> codes) {
    const auto [weapons, anims] = fetch_catalogues(client);
    // Both catalogues are needed to resolve a code, so without either one no pack is requested.
    if (!weapons || !anims) return;
    for (const std::string& code : codes) {
        const auto info = weapon_3pv_info(*weapons, *anims, code);
        if (!info) continue;
        // The returned assets are dropped. The two lists are walked in full, so a pack named in
        // both is requested for each.
        for (const PackRequests* requests : {&info->male_requests, &info->female_requests})
            for (const auto& [pack, match] : *requests) (void)client.get_asset("anims", {{"file", pack}, {"match", match}});
    }
}

lib::Json setup_character_weapon_anims(content::ContentClient& client, std::span<const std::string> codes) {
    const auto [weapons, anims] = fetch_catalogues(client);
    const Json* weapons_doc = weapons ? &*weapons : nullptr;
    const Json* anims_doc = anims ? &*anims : nullptr;
    Json report = Json::object();
    for (const std::string& code : codes) {
        const auto def = weapons ? weapon::parse_weapon_def(*weapons, code) : std::nullopt;
        if (!def) {
            // An unknown code still gets an entry, holding only the error, and the loop goes on
            // with the next code.
            report[code] = {{"erro", "fora do catalogo"}};
            continue;
        }
        const auto male = build_weapon_anim_set(client, weapons_doc, anims_doc, *def, nullptr, nullptr, {}, {}, "SWAT_Male");
        const auto female = build_weapon_anim_set(client, weapons_doc, anims_doc, *def, nullptr, nullptr, {}, {}, "SWAT_Female");
        // The weapons catalogue is present here: without it def would be empty and the loop would
        // have moved on.
        const auto info = anims ? weapon_3pv_info(*weapons, *anims, code) : std::nullopt;

        Json w = Json::object();
        w["name"] = def->name;
        w["cls"] = male->class_folder;
        w["anim"] = male->anim_folder;
        w["ucls3"] = info ? info->cls.class_folder : std::string();
        w["uanim3"] = info ? info->cls.anim_folder : std::string();
        w["wcls"] = def->class_name;
        w["model"] = def->model;
        w["slot"] = def->kind;
        w["cat"] = male->in_catalogue;
        // Clip lists are written only for a weapon in the catalogue; otherwise the entry ends with
        // "cat" false.
        if (male->in_catalogue) {
            w["a1m"] = clip_names_json(male->arm_clips);
            w["a1f"] = clip_names_json(female->arm_clips);
            w["wm"] = clip_names_json(male->weapon_clips);
            w["wf"] = clip_names_json(female->weapon_clips);
            if (def->ext_class) w["x1m"] = clip_names_json(male->ext_arm_clips);
            if (def->dual_model) {
                w["la"] = clip_names_json(male->left_arm_clips);
                w["lmodel"] = *def->dual_model;
                const Json* entry = entry_by_id(weapons_doc, lib::to_lower(code));
                // Without the weapon's entry or the animation catalogue "lw" is an empty object,
                // so the key is present whenever "lmodel" is.
                w["lw"] = entry && anims
                              ? clip_names_json(load_state_clips(client, left_hand_states(weapons_doc, *anims, *entry), "Left", false).clips)
                              : Json::object();
            }
        }
        report[code] = std::move(w);
    }
    return report;
}

}  // namespace world
