// Cutting drawable parts into render meshes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"

namespace scene {
namespace {

// Cuts model parts into render meshes that fit 16-bit indices, each holding one material, one
// square of the x-z plane, one draw-distance class and one visibility number. add_part registers
// the part's material, transforms its triangles one by one and appends each to the open mesh for
// its key, starting another when that one is full. The builder's materials, meshes and lookup
// tables persist between calls, so a later part can extend a mesh begun by an earlier one.
// render_cell_size chooses the size of the squares beforehand.
std::uint16_t thousandths(float c) {
    // NaN is replaced first because clamp would let it through and its conversion to an integer is
    // undefined. 0.5 gives 500, and 7 is held at 4000.
    const float v = std::clamp(std::isnan(c) ? 0.0f : c, 0.0f, 4.0f) * 1000.0f;
    return static_cast<std::uint16_t>(v);
}

// floor(v / size) as i32 with saturation; NaN gives 0.
std::int32_t render_cell(float v, float size) {
    // Rounding down keeps the two sides of an axis apart: with size 64, -10 falls in cell -1 and
    // 10 in cell 0. A size of 0 gives infinity or NaN, which the lines below absorb.
    const float c = std::floor(v / size);
    if (std::isnan(c)) return 0;
    // 2147483520 is the largest float below 2^31, so anything above it would overflow the cast.
    if (c > 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    if (c < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(c);
}

std::uint32_t distance_class(float cd) {
    // Written as a negation so that NaN also lands in class 0. Fractions are dropped: 90 and 90.5
    // share a class, and their mesh keeps the distance of the part that opened it.
    if (!(cd > 0)) return 0;
    if (cd >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(cd);
}

malha::RenderMesh empty_mesh(std::uint32_t material, float cd, std::uint32_t visibility) {
    malha::RenderMesh m;
    m.material = material;
    m.draw_distance = cd;
    m.visibility = visibility;
    const float big = std::numeric_limits<float>::max();
    // Inside out, so that the first vertex sets both corners.
    m.box_min = {big, big, big};
    m.box_max = {-big, -big, -big};
    return m;
}

// 65,533 vertices or more: the next triangle (up to 3 new vertices) opens a new mesh.
constexpr std::size_t kFullMeshFloats = 655329;

}  // namespace

void ChunkBuilder::add_part(const tvx::ModelPart& part, const tvx::Mat4& transform, float cell_size,
                            std::uint32_t visibility) {
    malha::MeshMaterial mat;
    mat.tex = part.tex;
    // A lightmap needs the second texture coordinates; without them it is dropped, and the part
    // can share a material with unlit ones.
    if (part.uv2) mat.lux = part.lux;
    mat.cull = part.cull;
    mat.color = {thousandths(part.color[0]), thousandths(part.color[1]), thousandths(part.color[2])};
    mat.alpha = part.alpha;
    mat.blend = part.alpha && part.blend;
    auto [mit, added] = material_index.try_emplace(mat, static_cast<std::uint32_t>(materials.size()));
    if (added) materials.push_back(mat);
    const std::uint32_t material = mit->second;
    // Tested after the material is registered, so even a part without triangles adds its material
    // to the list.
    if (part.indices.size() < 3) return;

    const glm::mat4 m = [&] {
        glm::mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) r[c][k] = transform[c * 4 + k];
        return r;
    }();
    // Inverse transpose keeps normals perpendicular under uneven scale: with x scaled by 2, (1, 1,
    // 0) becomes (0.5, 1, 0) before normalising.
    const glm::mat3 normal_m = glm::transpose(glm::inverse(glm::mat3(m)));
    const std::uint32_t dclass = distance_class(part.cd);
    // Vertices are shared only among this part's triangles that land in the same mesh.
    std::unordered_map<std::uint64_t, std::uint16_t> vertex_map;
    const auto& idx = part.indices;
    const std::size_t n = part.positions.size();
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
        const std::uint32_t corner[3] = {idx[t], idx[t + 1], idx[t + 2]};
        if (corner[0] >= n || corner[1] >= n || corner[2] >= n) continue;
        glm::vec3 p[3];
        for (int k = 0; k < 3; ++k) {
            const auto& s = part.positions[corner[k]];
            p[k] = glm::vec3(m * glm::vec4(s[0], s[1], s[2], 1.0f));
        }
        // The centroid places the whole triangle in one cell, so a mesh can reach past its square.
        // Height plays no part.
        const glm::vec3 centroid = (p[0] + p[1] + p[2]) / 3.0f;
        const MeshKey key{material, render_cell(centroid.x, cell_size), render_cell(centroid.z, cell_size), dclass,
                          visibility};
        auto [kit, fresh] = mesh_index.try_emplace(key, meshes.size());
        if (fresh) meshes.push_back(empty_mesh(material, part.cd, visibility));
        // The size counts floats, ten to a vertex. At 65,532 vertices a triangle still fits: it
        // brings 65,535, and the last index is 65,534.
        if (meshes[kit->second].vertices.size() > kFullMeshFloats) {
            kit->second = meshes.size();
            meshes.push_back(empty_mesh(material, part.cd, visibility));
        }
        const std::size_t mesh_pos = kit->second;
        malha::RenderMesh& mesh = meshes[mesh_pos];
        for (int k = 0; k < 3; ++k) {
            // The mesh position is part of the key because a vertex number is valid only within
            // its own mesh; a corner used in two cells is stored twice.
            const std::uint64_t vkey = (static_cast<std::uint64_t>(mesh_pos) << 32) | corner[k];
            auto vit = vertex_map.find(vkey);
            if (vit != vertex_map.end()) {
                mesh.indices.push_back(vit->second);
                continue;
            }
            glm::vec3 nrm(0, 1, 0);
            if (part.normals && corner[k] < part.normals->size()) {
                const auto& s = (*part.normals)[corner[k]];
                const glm::vec3 w = normal_m * glm::vec3(s[0], s[1], s[2]);
                const float len = glm::length(w);
                const glm::vec3 u = w / len;
                // A zero-length or non-finite result, as from a transform with a zero scale, is
                // stored as a zero normal; a missing normal points up.
                nrm = len > 0 && std::isfinite(u.x) && std::isfinite(u.y) && std::isfinite(u.z) ? u : glm::vec3(0);
            }
            tvx::Vec2 uv{0, 0}, uv2{0, 0};
            if (part.uv && corner[k] < part.uv->size()) uv = (*part.uv)[corner[k]];
            if (part.uv2 && corner[k] < part.uv2->size()) uv2 = (*part.uv2)[corner[k]];
            mesh.vertices.insert(mesh.vertices.end(),
                                 {p[k].x, p[k].y, p[k].z, nrm.x, nrm.y, nrm.z, uv[0], uv[1], uv2[0], uv2[1]});
            for (int a = 0; a < 3; ++a) {
                mesh.box_min[a] = std::min(mesh.box_min[a], p[k][a]);
                mesh.box_max[a] = std::max(mesh.box_max[a], p[k][a]);
            }
            const auto vi = static_cast<std::uint16_t>(mesh.vertices.size() / 10 - 1);
            vertex_map.emplace(vkey, vi);
            mesh.indices.push_back(vi);
        }
    }
}

float render_cell_size(const tvx::Model& world) {
    if (auto v = lib::env::get("KV_CELL")) {
        std::string_view text = *v;
        // from_chars does not accept a leading plus. The whole text must be a finite number, and
        // it is then used as it is, without the minimum of 64.
        if (text.starts_with('+')) text.remove_prefix(1);
        float cell;
        auto r = std::from_chars(text.data(), text.data() + text.size(), cell);
        if (!text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(cell))
            return cell;
    }
    const float big = std::numeric_limits<float>::max();
    float x0 = big, x1 = -big, z0 = big, z1 = -big;
    for (const auto& part : world.parts) {
        if (part.collision) continue;
        for (const auto& p : part.positions) {
            x0 = std::min(x0, p[0]);
            x1 = std::max(x1, p[0]);
            z0 = std::min(z0, p[2]);
            z1 = std::max(z1, p[2]);
        }
    }
    // No drawn vertices gives 0 and so the minimum. A world of 1600 by 800 gets cells of 200; one
    // of 300 would get 37.5 and is raised to 64.
    const float extent = x1 >= x0 ? std::max(std::max(x1 - x0, z1 - z0), 0.0f) : 0.0f;
    return std::max(extent * 0.125f, 64.0f);
}

}  // namespace scene
