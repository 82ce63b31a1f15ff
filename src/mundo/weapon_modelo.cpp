// Weapon models: containers baked into single-bone skinned sub-meshes under a root bone,
// texture swaps, shared materials, textures and the muzzle point; and the loadout summary.
#include <algorithm>
#include <cmath>
#include <set>

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "mundo/scene.hpp"
#include "mundo/weapon.hpp"
#include "nucleo/config.hpp"
#include "rede/content.hpp"

namespace weapon {
namespace {

// Parts this large cannot be indexed with 16 bits.
constexpr std::size_t kMaxPartVertices = 65536;

// Keeps glm's column-major order, the same order `glm::make_mat4` reads, so a matrix survives the
// trip both ways.
tvx::Mat4 to_mat4(const glm::mat4& m) {
    tvx::Mat4 out;
    std::copy_n(glm::value_ptr(m), 16, out.begin());
    return out;
}

// Anything but an array of exactly 16 elements gives the identity. Inside such an array an element
// that is no number reads as 0, and the other elements are kept.
glm::mat4 body_matrix(const lib::Json& header) {
    auto m = lib::member(header, "bodyMtx");
    if (!m || !m->is_array() || m->size() != 16) return glm::mat4(1);
    std::array<float, 16> v{};
    for (std::size_t i = 0; i < 16; ++i) v[i] = (*m)[i].is_number() ? static_cast<float>((*m)[i].get<double>()) : 0.0f;
    return glm::make_mat4(v.data());
}

// "Weapon\K2\Body.DDS" becomes "weapon/k2/body.dds". Only the part's name passes through here, so
// the first text of each swap pair must already have this form to match.
std::string swap_key(const std::string& tex) {
    std::string key = tex;
    std::replace(key.begin(), key.end(), '\\', '/');
    return lib::to_lower(key);
}

// The part's texture after the swaps: the replacement of the first pair naming it.
std::optional<std::string> swapped_texture(const std::optional<std::string>& tex, const TexSwap& swaps) {
    if (!tex || swaps.empty()) return tex;
    const std::string key = swap_key(*tex);
    for (const auto& [from, to] : swaps)
        if (from == key) return to;
    // Without a match the name goes back in its original spelling, not as the normalised key.
    return tex;
}

// Red, green or blue as thousandths, 0..4000 (NaN reads as 0).
std::uint16_t thousandths(float c) {
    // NaN fails `c > 0` and so takes the 0 branch. The limits also keep the cast within 16 bits:
    // 0.5 gives 500, 7 gives 4000. The fraction is cut, so 0.5001 and 0.5002 both give 500 and can
    // share a material.
    const float clamped = c > 0 ? std::min(c, 4.0f) : 0.0f;
    return static_cast<std::uint16_t>(clamped * 1000.0f);
}

// Swaps are applied before the search, so parts that end up with the same texture and settings
// share one entry. Materials are only appended, which keeps the indices already stored in
// sub-meshes valid.
std::uint32_t material_index(chara::SkinnedModel& model, const tvx::ModelPart& part, const TexSwap& swaps) {
    malha::MeshMaterial m;
    m.tex = swapped_texture(part.tex, swaps);
    m.lux = part.lux;
    m.cull = part.cull;
    m.color = {thousandths(part.color[0]), thousandths(part.color[1]), thousandths(part.color[2])};
    m.alpha = part.alpha;
    // Blending needs alpha as well; a part flagged for blending without it stays unblended.
    m.blend = part.blend && part.alpha;
    auto it = std::find(model.materials.begin(), model.materials.end(), m);
    if (it != model.materials.end()) return static_cast<std::uint32_t>(it - model.materials.begin());
    model.materials.push_back(std::move(m));
    return static_cast<std::uint32_t>(model.materials.size() - 1);
}

// One part as one sub-mesh following `bone` rigidly, placed by `transform`.
void bake_part(chara::SkinnedModel& model, const tvx::ModelPart& part, const glm::mat4& transform, std::uint16_t bone,
               const TexSwap& swaps) {
    // Leaving before `material_index` means a skipped part adds no material, and so no texture is
    // fetched for it.
    if (part.collision || part.positions.size() >= kMaxPartVertices) return;
    chara::SkinnedSubMesh mesh;
    mesh.palette = {bone};
    mesh.material = material_index(model, part, swaps);
    // The 3x3 part drops the translation, which must not move a direction; the division by the
    // length below takes out uniform scale.
    const glm::mat3 normal_matrix(transform);
    mesh.vertices.reserve(part.positions.size() * chara::kSkinnedFloats);
    for (std::size_t v = 0; v < part.positions.size(); ++v) {
        const auto& p = part.positions[v];
        const glm::vec3 pos = glm::vec3(transform * glm::vec4(p[0], p[1], p[2], 1));
        glm::vec3 n(0, 1, 0);
        if (part.normals) {
            // A part without normals points every vertex up. A part that has them gives a zero
            // normal where the list is too short or the length is zero or not finite, so no
            // division spreads NaN.
            n = glm::vec3(0);
            if (v < part.normals->size()) {
                const auto& src = (*part.normals)[v];
                const glm::vec3 t = normal_matrix * glm::vec3(src[0], src[1], src[2]);
                const float len = glm::length(t);
                if (len > 0 && std::isfinite(len)) n = t / len;
            }
        }
        std::array<float, 2> uv{0, 0};
        if (part.uv && v < part.uv->size()) uv = (*part.uv)[v];
        // Sixteen floats per vertex: position, normal, texture coordinates, four joint slots and
        // four weights. Slot 0 is the single bone of `palette`, with the full weight 1.
        mesh.vertices.insert(mesh.vertices.end(),
                             {pos.x, pos.y, pos.z, n.x, n.y, n.z, uv[0], uv[1], 0, 0, 0, 0, 1, 0, 0, 0});
    }
    // A whole triangle goes when one of its corners is out of range: dropping single
    // indices would shift every later triangle.
    const std::size_t count = part.positions.size();
    // Written as `t + 3 <= size` because `size - 3` would wrap for a list shorter than 3. Leftover
    // indices are ignored: 7 indices give two triangles.
    for (std::size_t t = 0; t + 3 <= part.indices.size(); t += 3) {
        const std::uint32_t a = part.indices[t], b = part.indices[t + 1], c = part.indices[t + 2];
        if (a >= count || b >= count || c >= count) continue;
        mesh.indices.insert(mesh.indices.end(), {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b),
                                                 static_cast<std::uint16_t>(c)});
    }
    model.sub_meshes.push_back(std::move(mesh));
}

// Every material's texture and light map, sized then plain, each name fetched once.
void fetch_textures(chara::SkinnedModel& model, content::ContentClient& client, std::uint32_t max_texture) {
    // Remembers failures for this call only, so a missing texture shared by several materials is
    // requested once here and again when the next model is built. A failure is no error: the name
    // is just absent from `model.textures`.
    std::set<std::string> failed;
    auto fetch = [&](const std::optional<std::string>& name) {
        if (!name || model.textures.contains(*name) || failed.contains(*name)) return;
        auto image = malha::fetch_texture(client, *name, max_texture);
        if (image)
            model.textures.emplace(*name, std::move(*image));
        else
            failed.insert(*name);
    };
    for (const auto& m : model.materials) {
        fetch(m.tex);
        fetch(m.lux);
    }
}

std::expected<tvx::Model, std::string> fetch_weapon(content::ContentClient& client, const std::string& path) {
    content::Pairs pairs{{"path", path}};
    // Only this one configured path carries the extra pair; the comparison is exact, including
    // case and separators.
    if (path == config::arma_cv) pairs.emplace_back("cv", "2");
    auto bytes = client.get_asset("weapon", pairs);
    if (!bytes) return std::unexpected(bytes.error());
    return tvx::parse_model(*bytes);
}

}  // namespace

std::expected<chara::SkinnedModel, std::string> build_weapon_model(content::ContentClient& client,
                                                                   const std::string& path, const TexSwap& swaps,
                                                                   std::uint32_t max_texture) {
    auto source = fetch_weapon(client, path);
    if (!source) return std::unexpected(source.error());
    chara::SkinnedModel model;
    const glm::mat4 body = body_matrix(source->header);
    // The root must be added first: it takes index 0 and shifts source bone `i` to skeleton index
    // `i + 1`. That shift returns below in the parents, the part bones and the attach point.
    anim::decompose_matrix(model.skeleton, "arma", -1, to_mat4(body), to_mat4(glm::inverse(body)));
    std::vector<glm::mat4> world;
    world.reserve(source->bones.size());
    for (std::size_t i = 0; i < source->bones.size(); ++i) {
        const auto& b = source->bones[i];
        // A parent counts only when it comes earlier in the list, since its world matrix must
        // already be computed. Bone 2 naming parent 5 hangs from the root instead, as does a bone
        // with a negative parent.
        const bool has_parent = b.parent >= 0 && static_cast<std::size_t>(b.parent) < i;
        const glm::mat4 local = glm::make_mat4(b.local.data());
        world.push_back((has_parent ? world[static_cast<std::size_t>(b.parent)] : body) * local);
        // The skeleton keeps the local matrix, while the inverse bind comes from the accumulated
        // world matrix. `bake_part` places vertices with that same world matrix, so in the bind
        // pose the two cancel and the part stays where it was baked.
        anim::decompose_matrix(model.skeleton, b.name, has_parent ? b.parent + 1 : 0, b.local,
                               to_mat4(glm::inverse(world.back())));
    }
    for (const auto& part : source->parts) {
        // A part with no bone, or with one past the list, follows the root and is placed by the
        // body matrix.
        if (part.bone && *part.bone < world.size())
            bake_part(model, part, world[*part.bone], static_cast<std::uint16_t>(*part.bone + 1), swaps);
        else
            bake_part(model, part, body, 0, swaps);
    }
    // Has to follow the loop over the parts, which fills the material list it walks.
    fetch_textures(model, client, max_texture);
    // If several bones bear this name the last one wins. The identity offset puts the point
    // exactly at the bone.
    for (std::size_t i = 0; i < source->bones.size(); ++i)
        if (source->bones[i].name == "FXDummy")
            model.attach_points.insert_or_assign("FXDummy", chara::AttachPoint{static_cast<std::uint32_t>(i + 1), glm::mat4(1)});
    return model;
}

// For a plain mesh without bones: all parts hang from one identity root and keep their own
// coordinates. No texture swaps apply and no attach point is added, so `attachment_matrix` finds
// nothing in such a model.
std::expected<chara::SkinnedModel, std::string> load_weapon_model(content::ContentClient& client,
                                                                  const std::string& path, std::uint32_t max_texture) {
    auto source = scene::fetch_mesh(client, path, {});
    if (!source) return std::unexpected(source.error());
    chara::SkinnedModel model;
    const tvx::Mat4 identity = to_mat4(glm::mat4(1));
    anim::decompose_matrix(model.skeleton, "obj", -1, identity, identity);
    for (const auto& part : source->parts) bake_part(model, part, glm::mat4(1), 0, {});
    fetch_textures(model, client, max_texture);
    return model;
}

// Inverting the inverse bind gives back the bone's matrix in the bind pose, so the result ignores
// any animation. An unknown name or a bone outside the skeleton gives nothing.
std::optional<glm::mat4> attachment_matrix(const chara::SkinnedModel& model, std::string_view name) {
    auto it = model.attach_points.find(name);
    if (it == model.attach_points.end() || it->second.bone >= model.skeleton.inverse_bind.size()) return std::nullopt;
    return glm::inverse(model.skeleton.inverse_bind[it->second.bone]) * it->second.offset;
}

// Special aim matters only while not zoomed. Zoomed, the scope type decides, and a weapon without
// a scope counts as -1: the built-in AK-47 and AUG both keep the dot, one for lack of a scope, the
// other because its type is -1.
bool dot_sight_up(const WeaponDef& weapon, bool zoomed, bool special_aim) {
    if (!weapon.laser) return false;
    if (!zoomed) return !special_aim;
    const std::int32_t kind = weapon.has_scope ? weapon.scope_sub_type : -1;
    return kind < 0 || kind == 3 || kind == 5 || kind == 7;
}

std::optional<std::string> ammo_class(std::uint64_t item) {
    // The thousands select the class: 103060 gives 103, "ar"; 202003 gives 202, "hg". The K-400's
    // 407001 gives 407 and has no class.
    switch (item / 1000) {
        case 103:
        case 110: return "ar";
        case 104: return "smg";
        case 105: return "sr";
        case 106: return "sg";
        case 202: return "hg";
        default: return std::nullopt;
    }
}

LoadoutSummary loadout_classes(std::span<const WeaponDef> loadout, float hp) {
    LoadoutSummary s;
    s.hp = hp;
    // Only the first two slots count, and one without a class leaves no gap: an M-7 followed by a
    // K-5 gives just "hg". Two rifles give "ar" twice.
    const auto first = loadout.empty() ? std::nullopt : ammo_class(loadout[0].item);
    const auto second = loadout.size() < 2 ? std::nullopt : ammo_class(loadout[1].item);
    if (first) s.ammo_classes.push_back(*first);
    if (second) s.ammo_classes.push_back(*second);
    for (const auto& w : loadout)
        if (w.kind >= kThrowable) s.throwables.push_back(w.item);
    if (!loadout.empty()) {
        s.first_item = loadout[0].item;
        s.first_melee = loadout[0].melee;
    }
    // Searches all slots by class name and takes the first handgun; without one `handgun_item`
    // keeps its default.
    for (const auto& w : loadout)
        if (w.class_name == "handgun") {
            s.handgun_item = w.item;
            break;
        }
    return s;
}

}  // namespace weapon
