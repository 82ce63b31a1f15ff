// Skinned models: the mesh builder with its bone palettes, attachment points, team
// textures and the loader by path.
#include "modelos/chara.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <unordered_map>

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "rede/content.hpp"
#include "modelos/chara_interno.hpp"

namespace chara {
namespace {

// Keep a sub-mesh only while three more vertices still fit.
constexpr std::size_t kKeepVertices = kMaxSubMeshVertices - 3;

struct Influence {
    std::uint16_t bone = 0;
    float weight = 0;
};

// add does not check the bound, so a vertex may get four influences at most; influences_of adds
// one, or up to four from the skin streams.
struct Influences {
    std::array<Influence, 4> list{};
    std::size_t count = 0;
    void add(std::uint16_t bone, float weight) { list[count++] = {bone, weight}; }
};

// A rigid attachment takes precedence over the part's own skin, and its bone is used without the
// remap. The count can come out 0 when a skinned vertex has no positive weight; emit_vertex deals
// with that case.
Influences influences_of(const tvx::ModelPart& part, std::size_t v, const Remap& remap,
                         const std::optional<RigidAttach>& rigid) {
    Influences out;
    if (rigid) {
        out.add(rigid->bone, 1);
    } else if (part.skin_indices && part.skin_weights && v < part.skin_indices->size() &&
               v < part.skin_weights->size()) {
        const auto& bones = (*part.skin_indices)[v];
        const auto& weights = (*part.skin_weights)[v];
        // Entries without a positive weight are left out, so they do not use up palette slots.
        for (std::size_t k = 0; k < 4; ++k)
            if (weights[k] > 0) out.add(remap(bones[k]), weights[k]);
    } else {
        out.add(0, 1);
    }
    return out;
}

// Red, green or blue as thousandths, 0..4000 (NaN reads as 0).
std::uint16_t thousandths(float c) {
    const float clamped = c > 0 ? std::min(c, 4.0f) : 0.0f;
    // The cast cuts rather than rounds: 0.0019 gives 1. The upper bound of 4000 fits 16 bits
    // easily.
    return static_cast<std::uint16_t>(clamped * 1000.0f);
}

malha::MeshMaterial material_of(const tvx::ModelPart& part) {
    malha::MeshMaterial m;
    m.tex = part.tex;
    m.cull = part.cull;
    m.color = {thousandths(part.color[0]), thousandths(part.color[1]), thousandths(part.color[2])};
    m.alpha = part.alpha;
    m.blend = part.blend && part.alpha;
    return m;
}

// Materials are only appended, so an index already stored in a sub-mesh stays valid. The search is
// linear over the materials of the whole model.
std::uint32_t material_index(SkinnedModel& model, const malha::MeshMaterial& m) {
    auto it = std::find(model.materials.begin(), model.materials.end(), m);
    if (it != model.materials.end()) return static_cast<std::uint32_t>(it - model.materials.begin());
    model.materials.push_back(m);
    return static_cast<std::uint32_t>(model.materials.size() - 1);
}

// The sub-mesh a part's triangles go into, with the lookups that belong to it alone.
struct Current {
    // Points into the model's sub_meshes vector, so it is stale after a push_back there until it
    // is set again.
    SkinnedSubMesh* mesh = nullptr;
    std::unordered_map<std::uint32_t, std::uint16_t> emitted;   // source vertex -> output index
    std::unordered_map<std::uint16_t, std::uint16_t> slot;      // skeleton bone -> palette slot

    std::uint16_t slot_of(std::uint16_t bone) {
        // A new bone takes the palette's size before the push as its slot: with 5 bones present it
        // gets slot 5. The map and the palette have to grow together for slots to name the right
        // bones.
        auto [it, added] = slot.try_emplace(bone, static_cast<std::uint16_t>(mesh->palette.size()));
        if (added) mesh->palette.push_back(bone);
        return it->second;
    }
};

// Uses the upper 3x3 of the matrix, so translation plays no part. The direction is right for
// rotation and positive uniform scale, and the division restores unit length.
glm::vec3 transformed_normal(const glm::mat4& m, glm::vec3 n) {
    n = glm::mat3(m) * n;
    const float len = glm::length(n);
    // A zero, NaN or infinite length gives a zero normal, so no NaN reaches the vertex data.
    if (!(len > 0) || !std::isfinite(len)) return glm::vec3(0);
    return n / len;
}

// Appends 3 + 3 + 2 + 4 + 4 = 16 floats, which must stay equal to kSkinnedFloats:
// build_skinned_mesh divides by it to get vertex indices.
void emit_vertex(Current& cur, const tvx::ModelPart& part, std::uint32_t v, const Influences& inf,
                 const std::optional<RigidAttach>& rigid) {
    glm::vec3 pos(part.positions[v][0], part.positions[v][1], part.positions[v][2]);
    glm::vec3 nrm(0, 1, 0);
    if (part.normals && v < part.normals->size()) nrm = {(*part.normals)[v][0], (*part.normals)[v][1], (*part.normals)[v][2]};
    if (rigid) {
        pos = glm::vec3(rigid->transform * glm::vec4(pos, 1));
        nrm = transformed_normal(rigid->transform, nrm);
    }
    std::array<float, 2> uv{0, 0};
    if (part.uv && v < part.uv->size()) uv = (*part.uv)[v];

    std::array<float, 4> slots{0, 0, 0, 0}, weights{0, 0, 0, 0};
    float sum = 0;
    for (std::size_t k = 0; k < inf.count; ++k) {
        // slot_of may extend the palette here, so the caller must already have checked that the
        // triangle's bones fit.
        slots[k] = cur.slot_of(inf.list[k].bone);
        weights[k] = inf.list[k].weight;
        sum += weights[k];
    }
    // This bone was not counted by the caller's limit check, but it is added only to an empty
    // palette, so the limit still holds. When the palette has entries, the vertex follows
    // whichever bone holds slot 0.
    if (inf.count == 0) {
        weights = {1, 0, 0, 0};
        // Slot 0 must name a bone: a sub-mesh of weightless vertices alone would otherwise
        // have an empty palette and draw them collapsed.
        if (cur.mesh->palette.empty()) cur.slot_of(0);
    } else if (sum > 0) {
        // Weights of 2, 1 and 1 become 0.5, 0.25 and 0.25, so the skinned position is a true
        // average.
        for (auto& w : weights) w /= sum;
    }
    auto& out = cur.mesh->vertices;
    out.insert(out.end(), {pos.x, pos.y, pos.z, nrm.x, nrm.y, nrm.z, uv[0], uv[1]});
    out.insert(out.end(), slots.begin(), slots.end());
    out.insert(out.end(), weights.begin(), weights.end());
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::uint16_t Remap::operator()(std::uint16_t bone) const {
    if (!table) return bone;
    return bone < table->size() ? (*table)[bone] : 0;
}

// Fills greedily: a triangle goes into the sub-mesh this call opened last if its bones and
// vertices fit, else into a new one. The lookups start empty on each call, so two parts do not
// share a sub-mesh even with equal materials.
void build_skinned_mesh(SkinnedModel& model, const tvx::ModelPart& part, const Remap& remap,
                        const std::optional<RigidAttach>& rigid) {
    const std::uint32_t material = material_index(model, material_of(part));
    const std::size_t positions = part.positions.size();
    Current cur;
    std::size_t current_index = 0;
    // Adding 3 on the left avoids the unsigned wrap that subtracting from a short list would
    // cause, and it ignores one or two leftover indices.
    for (std::size_t t = 0; t + 3 <= part.indices.size(); t += 3) {
        const std::array<std::uint32_t, 3> tri{part.indices[t], part.indices[t + 1], part.indices[t + 2]};
        if (tri[0] >= positions || tri[1] >= positions || tri[2] >= positions) continue;
        std::array<Influences, 3> inf;
        // Three vertices with up to four influences each name at most 12 bones, so fresh cannot
        // overflow, and a new sub-mesh has room for any single triangle.
        std::array<std::uint16_t, 12> fresh{};
        std::size_t new_bones = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            inf[k] = influences_of(part, tri[k], remap, rigid);
            for (std::size_t i = 0; i < inf[k].count; ++i) {
                const std::uint16_t b = inf[k].list[i].bone;
                if (cur.mesh && cur.slot.contains(b)) continue;
                // A bone shared by several corners of the triangle is counted once, as it will
                // take one palette slot.
                if (std::find(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(new_bones), b) !=
                    fresh.begin() + static_cast<std::ptrdiff_t>(new_bones))
                    continue;
                fresh[new_bones++] = b;
            }
        }
        // With 30 palette bones, two new ones fit exactly and a third opens a new sub-mesh. The
        // vertex test assumes three new vertices: from 65,532 they reach 65,535, whose last index
        // 65,534 still fits 16 bits.
        const bool keep = cur.mesh && cur.mesh->palette.size() + new_bones <= kMaxPalette &&
                          cur.mesh->vertices.size() / kSkinnedFloats <= kKeepVertices;
        if (!keep) {
            model.sub_meshes.push_back({});
            current_index = model.sub_meshes.size() - 1;
            // Vertex indices and palette slots have meaning within one sub-mesh only, so both
            // lookups start afresh and vertices shared across the cut are emitted again.
            cur = Current{};
            model.sub_meshes[current_index].material = material;
        }
        // Re-taken every triangle: the list may have grown and moved.
        cur.mesh = &model.sub_meshes[current_index];
        // The index is computed before the vertex is appended, so it names the vertex about to be
        // written. A corner met earlier in this sub-mesh reuses its index.
        for (std::size_t k = 0; k < 3; ++k) {
            auto [it, added] =
                cur.emitted.try_emplace(tri[k], static_cast<std::uint16_t>(cur.mesh->vertices.size() / kSkinnedFloats));
            if (added) emit_vertex(cur, part, tri[k], inf[k], rigid);
            cur.mesh->indices.push_back(it->second);
        }
    }
}

void add_attach_points(SkinnedModel& model, const tvx::Model& source, const Remap& remap) {
    const std::size_t bones = model.skeleton.bone_count();
    for (const auto& ref : source.bone_refs) {
        std::optional<std::uint32_t> bone;
        if (ref.bone_name) bone = model.skeleton.find(*ref.bone_name);
        if (!bone && ref.bone) {
            // Held in 64 bits so that a large index is compared whole, before it is narrowed to
            // 32.
            const std::uint64_t b = *ref.bone;
            if (remap.table)
                bone = b < remap.table->size() ? (*remap.table)[b] : 0;
            else if (b < bones)
                bone = static_cast<std::uint32_t>(b);
        }
        // Posing reads the bone's matrix: an index outside the skeleton is no usable bone.
        if (!bone || *bone >= bones) continue;
        // glm::make_mat4 reads sixteen values column by column, so the translation is expected in
        // the last four.
        model.attach_points.insert_or_assign(
            ref.name, AttachPoint{*bone, glm::make_mat4(ref.offset.value_or(interno::kIdentidade).data())});
    }
}

std::vector<std::string> texture_candidates(std::string_view name, std::string_view suffix) {
    std::vector<std::string> out;
    const std::string lowered = ascii_lower(name);
    const auto under = name.rfind('_');
    // The underscore must belong to the file name: in "my_dir/helm.q8i" the last one is in the
    // directory, so no rewritten name is made.
    if (!suffix.empty() && lowered.ends_with(".q8i") && under != std::string_view::npos &&
        name.find('/', under) == std::string_view::npos) {
        std::string rewritten = std::string(name.substr(0, under)) + "_" + std::string(suffix) + ".q8i";
        // A name that already carries the suffix in any case is listed once: "helm_RED.q8i" with
        // "red" yields just itself.
        if (ascii_lower(rewritten) != lowered) out.push_back(std::move(rewritten));
    }
    out.emplace_back(name);
    return out;
}

void fetch_textures(std::map<std::string, imagem::RgbaImage>& textures, content::ContentClient& client,
                    std::vector<malha::MeshMaterial>& materials, std::string_view suffix, std::uint32_t max_texture) {
    // Materials differing only in colour or flags share a texture: one fetch per name.
    std::set<std::string> failed;
    for (auto& m : materials) {
        if (!m.tex) continue;
        for (auto& candidate : texture_candidates(*m.tex, suffix)) {
            if (failed.contains(candidate)) continue;
            // An image already in the map, from another material or an earlier call, is used
            // without a fetch.
            if (!textures.contains(candidate)) {
                auto image = malha::fetch_texture(client, candidate, max_texture);
                if (!image) {
                    failed.insert(std::move(candidate));
                    continue;
                }
                textures.emplace(candidate, std::move(*image));
            }
            // The emplace above copied the key, so the name can be moved now. When no candidate
            // decodes, the material keeps its original name with no image behind it.
            m.tex = std::move(candidate);
            break;
        }
    }
}

std::expected<SkinnedModel, std::string> load_skinned_model(content::ContentClient& client, const std::string& path,
                                                            std::uint32_t max_texture) {
    auto bytes = client.get_asset("skinned", {{"path", path}, {"lod", "1"}});
    if (!bytes) return std::unexpected(bytes.error());
    auto source = tvx::parse_model(*bytes);
    if (!source) return std::unexpected(source.error());
    SkinnedModel model;
    // The bones go in before the attachment points, which are looked up by name and checked
    // against the bone count.
    for (const auto& b : source->bones)
        anim::decompose_matrix(model.skeleton, b.name, b.parent, b.local, b.inv.value_or(interno::kIdentidade));
    for (const auto& part : source->parts)
        if (!part.collision) build_skinned_mesh(model, part, Remap{}, std::nullopt);
    add_attach_points(model, *source, Remap{});
    fetch_textures(model.textures, client, model.materials, "", max_texture);
    return model;
}

}  // namespace chara
