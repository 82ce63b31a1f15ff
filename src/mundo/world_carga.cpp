// The match world: the order of the whole load, both teams' characters with their
// third-person clips, and the lookups the frame makes in the finished World.
#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mundo/world.hpp"
#include "mundo/world_interno.hpp"
#include "rede/content.hpp"

namespace world {

namespace interno {

// A failed download and an unparsable body both give nullopt, so callers treat the document as
// absent in either case.
std::optional<lib::Json> fetch_json(content::ContentClient& client, const std::string& path) {
    auto bytes = client.get(path);
    if (!bytes) return std::nullopt;
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

// An entry whose "id" is missing or not an integer yields an empty optional, which equals no id.
// The result points into `catalogue`.
const lib::Json* character_entry_by_id(const lib::Json& catalogue, std::int64_t id) {
    const lib::Json* charas = lib::member(catalogue, "charas");
    if (!charas || !charas->is_array()) return nullptr;
    for (const auto& c : *charas)
        if (integer(lib::member(c, "id")) == id) return &c;
    return nullptr;
}

// Only a boolean true counts; a null character, a missing flag or another type reads as not
// female.
bool is_female(const lib::Json* character) {
    const lib::Json* f = character ? lib::member(*character, "female") : nullptr;
    return f && f->is_boolean() && f->get<bool>();
}

// Joins the clips of six class packs in table order, without removing repeated names. Folder
// "SWAT_Male" and kind "Knife" give "SWAT_Male/Chara_SWAT_Male_Knife.q8AnimPack".
std::vector<anim::SharedClip> class_pack_clips(content::ContentClient& client, std::string_view folder,
                                               std::string_view view, std::string_view rifle_prefixes) {
    // The second value is a comma-separated list of path prefixes. The rifle's list comes from the
    // caller, while the others are built from `view`: "3pv" gives "3pv/knife/common/".
    const std::pair<const char*, std::string> packs[] = {
        {"Assault", std::string(rifle_prefixes)},
        {"Assault3", fmt::format("{0}/assultrifle3/common/,{0}/assultrifle3/aug-a3/", view)},
        {"HandGun", fmt::format("{0}/handgun/common/,{0}/handgun/k5/", view)},
        {"Knife", fmt::format("{}/knife/common/", view)},
        {"Throw", fmt::format("{}/throw/common/", view)},
        {"C4", fmt::format("{}/c4/common/", view)},
    };
    std::vector<anim::SharedClip> out;
    for (const auto& [kind, match] : packs) {
        auto clips = load_clip_pack(client, fmt::format("{0}/Chara_{0}_{1}.q8AnimPack", folder, kind), match);
        out.insert(out.end(), std::make_move_iterator(clips.begin()), std::make_move_iterator(clips.end()));
    }
    return out;
}

std::string debug_list(std::span<const std::string> items) {
    std::string out = "[";
    // The separator goes in front of items after the first, so an empty list prints as "[]".
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + lib::debug_str(items[i]);
    return out + "]";
}

}  // namespace interno

namespace {

using lib::Json;
using namespace interno;

// Numeric ids of the character codes the game names characters by.
constexpr std::pair<std::string_view, std::int64_t> kCharacterCodes[] = {
    {"swat_alfa", 601001},    {"swat_bravo", 602002},  {"swat_charlie", 601005},
    {"swat_delta", 602006},   {"swat_eco", 601007},    {"swat_foxtrot", 602008},
    {"swat_golf", 601009},    {"swat_hotel", 602010},  {"swat_india", 601011},
};

constexpr const char* kMaleFolder = "SWAT_Male";
constexpr const char* kFemaleFolder = "SWAT_Female";
constexpr const char* kRiflePrefixes3pv =
    "3pv/assultrifle/common/,3pv/assultrifle/m4a1/,3pv/assultrifle/k2/,3pv/assultrifle/ak47/";
constexpr std::size_t kTorsoBatch = 6;

// One character model to build. The id, team and text together become its CharacterKey, while
// `parts` goes to the model builder.
struct TeamEntry {
    std::int64_t id = 0;
    std::int32_t team = 0;
    Json parts;             // an object, or null
    std::string text;       // `parts_text` of the parts
};

struct AnimRequest {
    std::string file;
    bool female = false;
    std::string match;
    // Comparison covers all three fields, so one file requested with two different matches stays
    // as two requests.
    bool operator==(const AnimRequest&) const = default;
};

// Agrees with parts_text, which gives an empty text for whatever is not an object: null and, say,
// a number then describe the same character.
Json object_or_null(const Json& parts) { return parts.is_object() ? parts : Json(); }

// A catalogue character's "dmgRate" multipliers; the defaults without an entry.
HitMultipliers multipliers_of(const Json* character) {
    // Without an entry the defaults are returned directly. An entry lacking "dmgRate" takes the
    // other path and passes a null value to the converter.
    if (!character) return online::kDefaultHitParts;
    const Json* rates = lib::member(*character, "dmgRate");
    return online::hit_part_multiplier(rates ? *rates : Json());
}

std::string common_pack(std::string_view folder) {
    return fmt::format("{0}/Chara_{0}_Common.q8AnimPack", folder);
}

// Steps 1 to 3 of the team characters: the list with its two defaults, the models, the
// index, the female flags and the multipliers.
void load_team_characters(World& w, content::ContentClient& client, std::span<const CharacterChoice> participants,
                          std::uint32_t max_texture) {
    // The red and blue defaults come first, so when both build they hold model indexes 0 and 1,
    // matching the team-number fallback in World::character_model_index.
    std::vector<TeamEntry> entries = {{601001, 0, Json(), ""}, {602002, 1, Json(), ""}};
    for (const CharacterChoice& p : participants) {
        const auto id = character_id(p.code);
        if (!id) continue;
        std::string text = parts_text(p.parts);
        // Participants with the same id, team and parts share one model. The same character on the
        // other team needs another, because the side is passed to the builder.
        const bool known = std::any_of(entries.begin(), entries.end(), [&](const TeamEntry& e) {
            return e.id == *id && e.team == p.team && e.text == text;
        });
        if (known || !character_entry_by_id(w.character_catalogue, *id)) continue;
        entries.push_back({*id, p.team, object_or_null(p.parts), std::move(text)});
    }

    // Character textures are capped at 512 whatever the caller allows: 2048 becomes 512, while 256
    // stays 256.
    const std::uint32_t limit = std::min<std::uint32_t>(max_texture, 512);
    for (const TeamEntry& e : entries) {
        // Ids are positive in any catalogue; a negative one simply names no character.
        auto model = chara::build_character(client, w.character_catalogue, static_cast<std::uint64_t>(e.id), e.team != 0,
                                            limit, "1", e.parts);
        // A failed model is logged and skipped rather than ending the load. Its key never enters
        // the index, so lookups for it go to the fallback model.
        if (!model) {
            lib::log(fmt::format("personagem {}: {}", e.id, model.error()));
            continue;
        }
        lib::log(fmt::format("personagem {} ({}) pecas {}: {} ossos, {} pedacos", e.id, e.team == 0 ? "RED" : "BLUE",
                             lib::json_dump(e.parts), model->skeleton.bone_count(), model->sub_meshes.size()));
        const Json* entry = character_entry_by_id(w.character_catalogue, e.id);
        // The index must be taken before the model is appended, when the current size is the
        // position it will get. Flags, multipliers and models are pushed together so that one
        // index serves all three lists.
        w.character_index.insert_or_assign(CharacterKey{e.id, e.team, e.text}, w.character_models.size());
        w.female_flags.push_back(is_female(entry));
        w.hit_multipliers.push_back(multipliers_of(entry));
        w.character_models.push_back(std::move(*model));
    }
    // Read from the catalogue rather than the built models, so the team multipliers are set even
    // if a default model failed.
    w.red_multipliers = multipliers_of(character_entry_by_id(w.character_catalogue, 601001));
    w.blue_multipliers = multipliers_of(character_entry_by_id(w.character_catalogue, 602002));
}

// Legs and deaths come from the folder's common pack, filtered by path prefix; the upper body
// comes from the class packs.
ThirdPersonAnims body_anims(content::ContentClient& client, std::string_view folder) {
    const std::string pack = common_pack(folder);
    ThirdPersonAnims a;
    a.lower = load_clip_pack(client, pack, "3pv/common/low_");
    a.upper = load_upper_body_clips(client, kRiflePrefixes3pv, folder);
    a.death = load_clip_pack(client, pack, "3pv/common/death/stand_");
    return a;
}

// The torso packs of the other participants' weapons, with the class of each weapon name.
std::vector<AnimRequest> torso_requests(World& w, content::ContentClient& client,
                                        std::span<const std::string> other_weapons) {
    // Needs both the weapon catalogue and the animation catalogue. If either is missing, the
    // result is empty and the bodies keep just the torso clips they already have.
    std::vector<AnimRequest> requests;
    const auto weapons = weapon::fetch_catalog(client);
    const auto anims = fetch_weapon_anims(client);
    if (weapons && anims) {
        auto add = [&](const PackRequests& list, bool female) {
            for (const auto& [file, match] : list) {
                AnimRequest r{file, female, match};
                // Weapons that need the same pack and match lead to a single download.
                if (std::find(requests.begin(), requests.end(), r) == requests.end()) requests.push_back(std::move(r));
            }
        };
        for (const std::string& code : other_weapons) {
            const auto info = weapon_3pv_info(*weapons, *anims, code);
            if (!info) {
                // A weapon the catalogues do not describe may still be a built-in rifle. It then
                // gets a class under its lowercased code but adds no request.
                if (const auto rifle = weapon::builtin_rifle(code))
                    w.weapon_classes.insert_or_assign(lib::to_lower(code),
                                                      WeaponClassInfo{rifle->class_name, rifle->anim_set, "assultrifle"});
                continue;
            }
            for (const std::string& name : info->names) w.weapon_classes.insert_or_assign(name, info->cls);
            add(info->male_requests, false);
            // Depends on `female_anims` being loaded already, so load_third_person must fill the
            // bodies before calling this.
            if (w.female_anims) add(info->female_requests, true);
        }
    }
    lib::log(fmt::format("tronco 3pv: {} armas, {} pedidos", w.weapon_classes.size(), requests.size()));
    return requests;
}

// Every request's clips, fetched by scoped workers at most kTorsoBatch at a time; results
// in request order, whatever order the workers finish in.
std::vector<std::vector<anim::Clip>> fetch_in_batches(content::ContentClient& client,
                                                     std::span<const AnimRequest> requests) {
    // Sized before any thread starts and not resized afterwards, so the references held by the
    // workers stay valid. Each worker writes to its own slot, which needs no lock and keeps
    // request order.
    std::vector<std::vector<anim::Clip>> results(requests.size());
    // Thirteen requests run as batches of 6, 6 and 1. A batch must finish before the next starts,
    // so its slowest download sets the pace.
    for (std::size_t start = 0; start < requests.size(); start += kTorsoBatch) {
        const std::size_t end = std::min(start + kTorsoBatch, requests.size());
        std::vector<std::thread> batch;
        try {
            // The lambda binds the elements at creation. Capturing `i` by reference instead would
            // let a worker read it after the loop had moved on.
            for (std::size_t i = start; i < end; ++i)
                batch.emplace_back([&client, &r = requests[i], &out = results[i]] { out = fetch_anim_file(client, r.file, r.match); });
        } catch (const std::system_error& e) {
            lib::fatal(fmt::format("animacoes: thread nao criada: {}", e.what()));
        }
        // Joining is required before `batch` goes out of scope, because destroying a joinable
        // std::thread ends the program. It also ensures the results are complete when read.
        for (auto& t : batch) t.join();
    }
    return results;
}

// Steps 4 to 9: both bodies' clips and the other weapons' torso clips merged in.
void load_third_person(World& w, content::ContentClient& client, std::span<const std::string> other_weapons) {
    // Fills the male body first, the female one if needed, and then merges the other weapons'
    // clips into the upper-body lists.
    w.male_anims = body_anims(client, kMaleFolder);
    // The female packs are loaded only if a built model is female, so load_team_characters must
    // have filled the flags by now.
    if (std::find(w.female_flags.begin(), w.female_flags.end(), true) != w.female_flags.end()) {
        w.female_anims = body_anims(client, kFemaleFolder);
        // A female body without death clips of its own shares the male ones.
        if (w.female_anims->death.empty()) w.female_anims->death = w.male_anims.death;
    }

    const auto requests = torso_requests(w, client, other_weapons);
    auto results = fetch_in_batches(client, requests);

    auto names_of = [](const std::vector<anim::SharedClip>& clips) {
        std::unordered_set<std::string> names;
        for (const auto& c : clips) names.insert(c->name);
        return names;
    };
    // The name sets start with the body's own clips, kept apart by gender so that a male clip does
    // not block a female one of the same name.
    auto male_names = names_of(w.male_anims.upper);
    std::unordered_set<std::string> female_names;
    if (w.female_anims) female_names = names_of(w.female_anims->upper);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].female && !w.female_anims) continue;
        auto& target = requests[i].female ? w.female_anims->upper : w.male_anims.upper;
        auto& names = requests[i].female ? female_names : male_names;
        // A clip is added only when its name is new. The body's own clips therefore win over
        // merged ones, and earlier requests win over later ones, which is why the results must
        // stay in request order.
        for (auto& clip : results[i])
            if (names.insert(clip.name).second) target.push_back(std::make_shared<const anim::Clip>(std::move(clip)));
    }
    lib::log(fmt::format("animacoes: {} de pernas, {} de tronco", w.male_anims.lower.size(), w.male_anims.upper.size()));
}

}  // namespace

// ---- Lookups -------------------------------------------------------------------------------

std::optional<std::int64_t> character_id(std::string_view code) {
    // The named codes match exactly, including letter case. Other text is read as a number, so
    // "swat_alfa" and "601001" both give 601001.
    for (const auto& [name, id] : kCharacterCodes)
        if (name == code) return id;
    return lib::parse_i64(code);
}

// This text is part of CharacterKey. Loading and lookup both have to build it here, or a character
// with parts would not be found under its own key.
std::string parts_text(const lib::Json& parts) { return parts.is_object() ? lib::json_dump(parts) : std::string(); }

// Gives nullopt only when no model was loaded at all. An unreadable code or a key that is not in
// the index leads to the team's fallback model.
std::optional<std::size_t> World::character_model_index(std::string_view code, std::int32_t team,
                                                        const lib::Json& parts) const {
    if (character_models.empty()) return std::nullopt;
    // The team number serves as an index, clamped to the list: with three models, team -1 gives 0,
    // team 1 gives 1 and team 5 gives 2.
    const std::size_t fallback = std::min<std::size_t>(character_models.size() - 1, static_cast<std::size_t>(std::max(team, 0)));
    const auto id = character_id(code);
    if (!id) return fallback;
    const auto it = character_index.find(CharacterKey{*id, team, parts_text(parts)});
    return it != character_index.end() && it->second < character_models.size() ? it->second : fallback;
}

// Reverse of character_index by linear search. A model that was never entered there has no key and
// gives nullopt.
std::optional<CharacterKey> World::character_of_model(std::size_t index) const {
    for (const auto& [key, at] : character_index)
        if (at == index) return key;
    return std::nullopt;
}

bool World::special_model(std::size_t index) const {
    return std::ranges::any_of(dino_models, [&](const DinoModel& d) { return d.model_index == index; });
}

// The code is lowercased to fit the keys of `anim_sets`. Null means no set is stored for this
// weapon, so callers must test the result.
fp::SharedWeaponAnimSet World::weapon_assets(const weapon::WeaponDef& weapon) const {
    const auto it = anim_sets.find(lib::to_lower(weapon.code));
    return it != anim_sets.end() ? it->second : nullptr;
}

World default_weapon() {
    World w;
    // Dereferenced without a test, so "m4a1" must remain among the built-in rifles.
    w.primary = *weapon::builtin_rifle("m4a1");
    return w;
}

// ---- Loading -------------------------------------------------------------------------------

std::vector<anim::SharedClip> load_upper_body_clips(content::ContentClient& client, std::string_view rifle_prefixes,
                                                    std::string_view folder) {
    return class_pack_clips(client, folder, "3pv", rifle_prefixes);
}

// Runs on several threads at once in fetch_in_batches, sharing one client, so it must keep no
// state of its own. A failed download or parse returns an empty list, which the caller cannot tell
// from a file with no matching clips.
std::vector<anim::Clip> fetch_anim_file(content::ContentClient& client, const std::string& file, const std::string& match) {
    auto bytes = client.get_asset("anims", {{"file", file}, {"match", match}});
    if (!bytes) return {};
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!doc) return {};
    return anim::parse_clips(*doc);
}

// Only a missing stage or character catalogue makes the load fail here. Characters come before
// third-person clips, which depend on the female flags, and weapons follow both.
std::expected<World, std::string> load_match_world(content::ContentClient& client, std::string_view map_code,
                                                   std::uint32_t max_texture, const std::optional<std::string>& primary,
                                                   std::span<const CharacterChoice> participants,
                                                   std::span<const std::string> equipment,
                                                   std::span<const std::string> other_weapons,
                                                   const CharacterChoice& own,
                                                   const std::optional<tagrules::Regras>& rules) {
    World w;
    auto scene = scene::load_stage(client, map_code, max_texture, [](std::string line) { lib::log(std::move(line)); });
    if (!scene) return std::unexpected(scene.error());
    w.scene = std::move(*scene);
    auto catalogue = chara::fetch_catalogue(client);
    if (!catalogue) return std::unexpected(catalogue.error());
    w.character_catalogue = std::move(*catalogue);

    load_team_characters(w, client, participants, max_texture);
    load_third_person(w, client, other_weapons);

    Documents docs;
    docs.recoil_extra = weapon::fetch_recoil_extra(client);
    docs.weapons = weapon::fetch_catalog(client);
    // A rule is looked up only for a non-empty tag. If the rules document cannot be fetched,
    // `docs.tag_rule` keeps its initial value and loading goes on.
    if (rules && !rules->tag.empty())
        if (const auto tags = fetch_json(client, "/static/game/tagrules.json"))
            docs.tag_rule = tagrules::resolve_rule(*tags, rules->tag);

    load_weapons(w, client, docs, LoadoutRequest{max_texture, primary, equipment, other_weapons, own, rules});

    // The catalogue is moved into the World only after load_weapons has been given `docs`; moving
    // it earlier would leave that call with an emptied catalogue.
    if (docs.weapons) w.weapons_catalogue = std::make_shared<const weapon::WeaponCatalog>(std::move(*docs.weapons));
    return w;
}

}  // namespace world
