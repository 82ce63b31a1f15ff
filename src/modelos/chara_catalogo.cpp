// The character catalogue: choosing a character's part files, merging the part models onto
// one skeleton with gear on its attach bones, and the armour values of an outfit.
#include <array>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <nlohmann/json.hpp>

#include "modelos/chara.hpp"
#include "rede/content.hpp"
#include "modelos/chara_interno.hpp"

namespace chara {
namespace {

// Two slots share one bone; plan_character hides "Head" when "Beret" is visible, so they do not
// both hang there.
constexpr std::array<std::pair<const char*, const char*>, 3> kGear = {
    {{"Head", "Bone_HeadGearAttach"}, {"Beret", "Bone_HeadGearAttach"}, {"Facegear", "Bone_FaceGearAttach"}}};

using Forced = std::map<std::string, std::string, std::less<>>;   // part id -> "red" or "blue"

// A null passes straight through, so nested lookups can be chained and tested once at the end.
const lib::Json* at(const lib::Json* j, std::string_view key) { return j ? lib::member(*j, key) : nullptr; }

// An id or override value as text: a string as it is, a number in decimal.
std::optional<std::string> id_text(const lib::Json& v) {
    if (v.is_string()) return v.get<std::string>();
    // The unsigned test comes first because is_number_integer also accepts unsigned values, and
    // reading a large one as signed would turn it negative.
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_number()) return lib::json_dump(v);
    return std::nullopt;
}

// Fractional number types are refused even when whole, such as 2.0. Negative values are refused
// before the cast, which would make -1 a huge number.
std::optional<std::uint64_t> non_negative_integer(const lib::Json* v) {
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    const auto i = v->get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
}

// Only an explicit false counts; a missing value or one of another kind leaves the piece shown.
bool is_false(const lib::Json* v) { return v && v->is_boolean() && !v->get<bool>(); }

float number_or_zero(const lib::Json& entry, std::string_view key) {
    auto v = lib::member(entry, key);
    return v && v->is_number() ? static_cast<float>(v->get<double>()) : 0.0f;
}

// The first match wins, and an entry without a usable id compares as empty, so it matches nothing.
// The pointer leads into the catalogue, which must outlive it.
const lib::Json* find_character(const lib::Json& catalogue, std::uint64_t id) {
    auto charas = lib::member(catalogue, "charas");
    if (!charas || !charas->is_array()) return nullptr;
    for (const auto& c : *charas)
        if (non_negative_integer(lib::member(c, "id")) == id) return &c;
    return nullptr;
}

// The character's parts with the overrides put over them (slot -> part id). Texts after a
// ":" are cut off; "red" and "blue" there force that part's variant when `forced` is given.
lib::Json effective_parts(const lib::Json* character, const lib::Json& overrides, Forced* forced) {
    lib::Json parts = lib::Json::object();
    // A null character is allowed and gives an empty set, so the overrides alone then make up the
    // outfit.
    if (auto p = at(character, "parts"); p && p->is_object()) parts = *p;
    if (!overrides.is_object()) return parts;
    for (const auto& [slot, value] : overrides.items()) {
        auto text = id_text(value);
        // A value with no text form, such as null, leaves the character's own part in that slot.
        if (!text) continue;
        std::string id = *text;
        if (const auto colon = text->find(':'); colon != std::string::npos) {
            // "12:red" becomes part "12" with forced["12"] = "red". The cut is at the first colon,
            // so "12:red:x" still selects part 12 but forces nothing.
            id = text->substr(0, colon);
            const std::string team = text->substr(colon + 1);
            // The key is the part id rather than the slot, so the forced team applies wherever
            // that part is worn.
            if (forced && (team == "red" || team == "blue")) (*forced)[id] = team;
        }
        parts[slot] = id;
    }
    return parts;
}

const lib::Json* slot_entry(const lib::Json& catalogue, const lib::Json& parts, std::string_view slot) {
    auto id = lib::member(parts, slot);
    return id ? part_entry(catalogue, *id) : nullptr;
}

// What one character's choices resolve against.
struct Context {
    // A reference, so the catalogue must outlive the context and the entries taken from it.
    const lib::Json& catalogue;
    lib::Json parts;
    Forced forced;
    std::string team;
    bool female = false;

    const lib::Json* entry(std::string_view slot) const { return slot_entry(catalogue, parts, slot); }
    // The forced team is found through the entry's own "id" field, which must therefore read the
    // same as the id used in the override. Entries without one take the character's team.
    std::string variant(const lib::Json* e) const {
        if (auto id = at(e, "id"))
            if (auto text = id_text(*id))
                if (auto it = forced.find(*text); it != forced.end()) return it->second;
        return team;
    }
    std::optional<std::string> file(const lib::Json* e, std::string_view view) const {
        return part_file(e, view, variant(e), female);
    }
    // The entry's value under `key` for its own variant ("headType", "facegearShow", ...).
    const lib::Json* by_variant(const lib::Json* e, std::string_view key) const { return at(at(e, key), variant(e)); }
};

// Translation (x, y, z) times the uniform scale s of an [x, y, z, s] array; anything else
// places the gear as it is.
glm::mat4 placement(const lib::Json* v) {
    if (!v || !v->is_array() || v->size() < 4) return glm::mat4(1);
    std::array<float, 4> e{};
    for (std::size_t k = 0; k < 4; ++k) e[k] = (*v)[k].is_number() ? (*v)[k].get<float>() : 0.0f;
    // The scale acts first and does not stretch the offset: [1, 2, 3, 0.5] takes the point (2, 0,
    // 0) to (2, 2, 3).
    return glm::scale(glm::translate(glm::mat4(1), glm::vec3(e[0], e[1], e[2])), glm::vec3(e[3]));
}

bool is_team_band(const tvx::ModelPart& part) {
    return lib::to_lower(part.name).find("teamband") != std::string::npos ||
           (part.tex && lib::to_lower(*part.tex).find("teamband") != std::string::npos);
}

// Puts the model's bones into the skeleton (new names appended with their parent found by
// name) and gives, for each of its bones, the skeleton bone.
std::expected<std::vector<std::uint16_t>, std::string> bone_table(anim::Skeleton& skeleton, const tvx::Model& model) {
    std::vector<std::uint16_t> table;
    table.reserve(model.bones.size());
    for (const auto& bone : model.bones) {
        // A bone whose name is already present reuses that skeleton bone, and this model's own
        // matrices for it are ignored.
        auto index = skeleton.find(bone.name);
        if (!index) {
            // The parent index counts within this model, so it is translated through the parent's
            // name. A parent not yet in the skeleton leaves the bone at -1; one that is found has
            // a lower index than the new bone, as posing in index order requires.
            std::int32_t parent = -1;
            if (bone.parent >= 0 && static_cast<std::size_t>(bone.parent) < model.bones.size())
                if (auto p = skeleton.find(model.bones[static_cast<std::size_t>(bone.parent)].name))
                    parent = static_cast<std::int32_t>(*p);
            index = anim::decompose_matrix(skeleton, bone.name, parent, bone.local, bone.inv.value_or(interno::kIdentidade));
        }
        // Palettes and skin streams name bones with 16 bits.
        if (*index > 0xFFFF) return std::unexpected(std::string("personagem com ossos demais"));
        table.push_back(static_cast<std::uint16_t>(*index));
    }
    return table;
}

}  // namespace

// ---- Catalogue ----------------------------------------------------------------------------

std::expected<lib::Json, std::string> fetch_catalogue(content::ContentClient& client) {
    auto bytes = client.get("/static/game/charas.json");
    if (!bytes) return std::unexpected(bytes.error());
    return lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

const lib::Json* part_entry(const lib::Json& catalogue, const lib::Json& id) {
    auto text = id_text(id);
    if (!text) return nullptr;
    auto e = at(lib::member(catalogue, "parts"), *text);
    return e && !e->is_null() ? e : nullptr;
}

std::optional<std::string> part_file(const lib::Json* entry, std::string_view view, std::string_view variant,
                                     bool female) {
    if (!entry) return std::nullopt;
    auto files = lib::member(*entry, "files");
    if (!files) return std::nullopt;
    // For a female character on the red team the order is "redF", "red", "blue", "red"; the repeat
    // is harmless. An empty first key stands for a character who is not female and is skipped.
    const std::string keys[] = {female ? std::string(variant) + "F" : std::string(), std::string(variant), "blue",
                                "red"};
    for (const auto& key : keys) {
        if (key.empty()) continue;
        auto views = lib::member(*files, key);
        if (!views || !views->is_object()) continue;
        for (std::string_view v : {view, std::string_view("1"), std::string_view("0")})
            if (auto path = lib::member(*views, v); path && path->is_string()) return path->get<std::string>();
        return std::nullopt;   // only the first object found is searched
    }
    return std::nullopt;
}

std::expected<tvx::Model, std::string> fetch_part_model(content::ContentClient& client, const std::string& path) {
    auto bytes = client.get_asset("skinned", {{"path", path}, {"lod", ""}});
    if (!bytes) return std::unexpected(bytes.error());
    return tvx::parse_model(*bytes);
}

// ---- Assembly -----------------------------------------------------------------------------

std::expected<CharacterPlan, std::string> plan_character(const lib::Json& catalogue, std::uint64_t id, bool blue,
                                                         std::string_view view, const lib::Json& overrides) {
    const lib::Json* character = find_character(catalogue, id);
    if (!character) return std::unexpected(fmt::format("personagem {} nao existe", id));
    Context ctx{catalogue, lib::Json::object(), {}, blue ? "blue" : "red", false};
    ctx.female = lib::json_bool(*character, "female");
    // This also fills ctx.forced, so it has to run before the first file or variant lookup, or
    // forced teams would be missed.
    ctx.parts = effective_parts(character, overrides, &ctx.forced);
    const bool first_person = view == "0";

    CharacterPlan plan;
    plan.team = ctx.team;
    const lib::Json* skin = ctx.entry("Skin");
    const bool with_skin = ctx.file(skin, "1").has_value();
    if (with_skin) {
        // Dereferencing is sound for any view: part_file tries "1" and "0" after the requested
        // view, so a skin that has a file for "1" has one here too.
        plan.files.push_back(*ctx.file(skin, view));
    } else {
        for (const char* slot : {"Upper", "Lower", "Glove"}) {
            // The first person view leaves out the lower body. Slots without a file are skipped
            // here as well, so the list may stay empty.
            if (first_person && std::string_view(slot) == "Lower") continue;
            if (auto f = ctx.file(ctx.entry(slot), view)) plan.files.push_back(std::move(*f));
        }
    }

    std::map<std::string, bool, std::less<>> visible;
    // Visibility is judged by the third person file in each view, because the head type below
    // depends on the gear worn and not on what the view draws.
    for (const auto& [slot, bone] : kGear) visible[slot] = ctx.file(ctx.entry(slot), "1").has_value();
    if (visible["Beret"]) visible["Head"] = false;

    std::uint64_t head_type = 0;
    // The head type comes from the beret or headgear if visible, else from the facegear. An upper
    // piece that hides headgear, or the skin's "skinHead", can then replace it, so this order
    // matters.
    const lib::Json* headgear = visible["Beret"] ? ctx.entry("Beret") : visible["Head"] ? ctx.entry("Head") : nullptr;
    if (headgear) {
        head_type = non_negative_integer(ctx.by_variant(headgear, "headType")).value_or(0);
        if (is_false(ctx.by_variant(headgear, "facegearShow"))) visible["Facegear"] = false;
    } else if (const lib::Json* face = ctx.entry("Facegear"); visible["Facegear"] && face) {
        head_type = non_negative_integer(ctx.by_variant(face, "headType")).value_or(0);
    }
    if (!with_skin) {
        const lib::Json* upper = ctx.entry("Upper");
        if (upper && is_false(ctx.by_variant(upper, "headgearShow"))) {
            visible["Head"] = visible["Beret"] = false;
            // Facegear is switched on even if the headgear had hidden it; the gear loop below
            // still drops it when it has no file.
            visible["Facegear"] = true;
            if (auto t = non_negative_integer(ctx.by_variant(upper, "headType"))) head_type = *t;
        }
    } else if (auto t = non_negative_integer(lib::member(*skin, "skinHead"))) {
        // Reached only with a skin file, so skin is not null here.
        head_type = *t;
    }
    plan.head_type = head_type;

    // Head types of 3 and above add no head model. For the others, a type missing from "heads"
    // falls back to the entry "0".
    if (!first_person && head_type < 3) {
        const lib::Json* heads = lib::member(*character, "heads");
        const lib::Json* head = at(heads, std::to_string(head_type));
        if (!head || !head->is_string()) head = at(heads, "0");
        if (head && head->is_string()) plan.files.push_back(head->get<std::string>());
    }
    // build_character takes the front of the model list without a check and relies on this test to
    // keep it from being empty.
    if (plan.files.empty()) return std::unexpected(std::string("personagem sem pecas"));

    if (!first_person) {
        const std::string mask = lib::json_str(*character, "mask");
        for (const auto& [slot, bone] : kGear) {
            const lib::Json* e = ctx.entry(slot);
            auto file = ctx.file(e, "1");
            if (!visible[slot] || !e || !file) continue;
            // The "transform" value for the variant is keyed by the character's mask; with no
            // array under that key the piece sits on the bone unshifted.
            plan.gear.push_back({slot, bone, std::move(*file), placement(at(ctx.by_variant(e, "transform"), mask))});
        }
    }
    return plan;
}

std::expected<CharacterModel, std::string> build_character(content::ContentClient& client, const lib::Json& catalogue,
                                                           std::uint64_t id, bool blue, std::uint32_t max_texture,
                                                           std::string_view view, const lib::Json& overrides) {
    auto plan = plan_character(catalogue, id, blue, view, overrides);
    if (!plan) return std::unexpected(plan.error());
    // The models are all fetched and parsed before any mesh is built, so a failure returns without
    // assembling anything.
    std::vector<tvx::Model> models;
    for (const auto& file : plan->files) {
        auto m = fetch_part_model(client, file);
        if (!m) return std::unexpected(m.error());
        models.push_back(std::move(*m));
    }

    CharacterModel out;
    // The first model's bones enter an empty skeleton, so their parent indices can be used as they
    // are; later models need the translation in bone_table.
    for (const auto& b : models.front().bones)
        anim::decompose_matrix(out.skeleton, b.name, b.parent, b.local, b.inv.value_or(interno::kIdentidade));
    for (std::size_t k = 0; k < models.size(); ++k) {
        auto table = bone_table(out.skeleton, models[k]);
        if (!table) return std::unexpected(table.error());
        // The remap points at the table, so the table has to live until this model's parts and
        // attachment points are done.
        const Remap remap{&*table};
        for (const auto& part : models[k].parts)
            if (!part.collision && !is_team_band(part)) build_skinned_mesh(out, part, remap, std::nullopt);
        if (k == 0) add_attach_points(out, models[k], remap);
    }

    // Gear comes after the merge because any of the models may have brought the attach bone. A
    // missing bone, fetch or parse skips just that piece.
    for (const auto& gear : plan->gear) {
        auto b = out.skeleton.find(gear.bone);
        if (!b) continue;
        auto bytes = client.get_asset("mesh", {{"path", gear.file}});
        if (!bytes) continue;
        auto model = tvx::parse_model(*bytes);
        if (!model) continue;
        // The bone's bind pose, then the placement on it.
        const RigidAttach rigid{static_cast<std::uint16_t>(*b),
                                glm::inverse(out.skeleton.inverse_bind[*b]) * gear.placement};
        // The vertices are baked into the bind pose, so skinning's inverse bind cancels the bone's
        // bind matrix and leaves world x placement x vertex. The bone comes from rigid, so the
        // identity remap has no effect.
        for (const auto& part : model->parts)
            if (!part.collision) build_skinned_mesh(out, part, Remap{}, rigid);
    }

    // Runs last because it walks the finished material list and rewrites names in place; doing it
    // earlier would leave gear materials without textures.
    fetch_textures(out.textures, client, out.materials, plan->team, max_texture);
    return out;
}

// ---- Armour -------------------------------------------------------------------------------

ArmourStats spawn_stats(const lib::Json& catalogue, std::uint64_t id, const lib::Json& overrides) {
    // No forced teams are collected, but the text after the colon is still cut, so "12:red" counts
    // as part 12.
    const lib::Json parts = effective_parts(find_character(catalogue, id), overrides, nullptr);
    ArmourStats s;
    // The pieces add up by slot, including those that plan_character would hide, such as a "Head"
    // under a "Beret".
    for (const char* slot : {"Head", "Facegear", "Beret"})
        if (const lib::Json* e = slot_entry(catalogue, parts, slot)) {
            s.protect += number_or_zero(*e, "protect");
            s.prot_time += number_or_zero(*e, "protTime");
        }
    s.helmet = slot_entry(catalogue, parts, "Beret") || slot_entry(catalogue, parts, "Head");
    // The sum runs over the slots, so a part named in two of them counts twice. Values that lead
    // to no catalogue entry add nothing.
    for (const auto& [slot, value] : parts.items())
        if (const lib::Json* e = part_entry(catalogue, value)) s.pen += number_or_zero(*e, "pen");
    return s;
}

}  // namespace chara
