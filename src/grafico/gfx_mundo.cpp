// World uploads, culling and the world pass with the skinned draw it calls; the first-person
// and particle passes that follow it.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <span>
#include <tuple>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "grafico/gfx.hpp"
#include "grafico/gfx_interno.hpp"
#include "modelos/chara.hpp"
#include "mundo/scene.hpp"

namespace gfx {
namespace {

// Uploads worlds and skinned models into GL objects, picks what a frame shows and draws the 3D
// passes. `upload_world` turns scene meshes into items whose material numbers index `materials`;
// each frame `draw_world` has `plan_world` sort the visible ones into lists of positions, which
// `draw_scene_items` draws. `draw_skinned` serves both the world and the first-person pass, and
// particles and markers stream their vertices through one shared buffer. The passes hand GL state
// on to each other: attribute arrays 0-3 enabled, array 4 and blending off, depth writes on, so a
// change to what one leaves behind affects the next.
constexpr float kAlphaTest = 0.4f;
constexpr float kNoAlphaTest = -1.0f;
constexpr std::int32_t kWorldStride = 40;     // position, normal, uv, uv2
// Sixteen floats a vertex. The upload counts vertices with `chara::kSkinnedFloats`, which has to
// agree with this stride.
constexpr std::int32_t kSkinnedStride = 64;   // position, normal, uv, bone slots, weights
constexpr std::size_t kWorldFloats = 10;
// Sizes the matrix array in `draw_skinned`, at three rows of four floats a bone; longer palettes
// are cut to it there.
constexpr std::size_t kMaxPalette = 32;

using TextureTable = std::map<std::string, std::uint32_t, std::less<>>;

// GL counts are signed, so a value above 2147483647 is capped instead of turning negative.
std::int32_t gl_size(std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
}

using interno::byte_offset;

struct Attribute {
    std::uint32_t index;
    std::int32_t components;
    std::size_t offset;   // bytes into the vertex
};
// Each offset is the sum of the fields before it, at 4 bytes a float: 12 for the position, 24
// after the normal, 32 after the uv, and 40, the stride, after uv2. Array 3 has two components
// here and four in the skinned layout.
constexpr Attribute kWorldLayout[] = {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}, {3, 2, 32}};
constexpr Attribute kSkinnedLayout[] = {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}, {3, 4, 32}, {4, 4, 48}};
constexpr std::int32_t kParticleStride = 36;   // position, uv, colour
constexpr std::size_t kParticleFloats = 9;
constexpr Attribute kParticleLayout[] = {{0, 3, 0}, {1, 2, 12}, {2, 4, 20}};

// Binds the two buffers and points the float attributes into the vertex buffer.
void bind_mesh(const Gl& gl, std::uint32_t vertices, std::uint32_t indices, std::int32_t stride,
               std::span<const Attribute> layout) {
    // `VertexAttribPointer` records the buffer bound to GL_ARRAY_BUFFER at the time of the call,
    // so this bind must come before the loop.
    gl.BindBuffer(GL_ARRAY_BUFFER, vertices);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    for (const Attribute& a : layout)
        gl.VertexAttribPointer(a.index, a.components, GL_FLOAT, GL_FALSE, stride, byte_offset(a.offset));
}

void set_cull(const Gl& gl, std::int64_t cull) {
    if (cull == 2 || cull == 3) {
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(cull == 2 ? GL_BACK : GL_FRONT);
    } else {
        gl.Disable(GL_CULL_FACE);
    }
}

// Uniforms keep their value in the program from draw to draw, so the alpha threshold is also sent
// for materials without the test; otherwise they would inherit the previous material's. A colour
// of 450 thousandths is sent as 0.45.
void set_color(const Gl& gl, const SceneProgram& p, const GpuMaterial& m) {
    if (p.color) gl.Uniform3f(*p.color, m.color[0] / 1000.0f, m.color[1] / 1000.0f, m.color[2] / 1000.0f);
    if (p.alpha_test) gl.Uniform1f(*p.alpha_test, m.alpha_test ? kAlphaTest : kNoAlphaTest);
}

void set_mvp(const Gl& gl, const SceneProgram& p, const glm::mat4& mvp) {
    if (p.mvp) gl.UniformMatrix4fv(*p.mvp, 1, GL_FALSE, glm::value_ptr(mvp));
}

// An absent name and a name missing from the table both give 0, the value that `convert` and the
// draw methods read as no texture.
std::uint32_t mapped(const TextureTable& table, const std::optional<std::string>& name) {
    if (!name) return 0;
    auto it = table.find(*name);
    return it == table.end() ? 0 : it->second;
}

// The second texture: a world material's lightmap, a skinned material's reflection mask.
GpuMaterial convert(const malha::MeshMaterial& m, const TextureTable& table, std::uint32_t white) {
    GpuMaterial g;
    // The first texture falls back to white, while the second stays 0: the draw methods test it to
    // choose the program or to switch the mask off.
    g.texture = mapped(table, m.tex);
    if (g.texture == 0) g.texture = white;
    g.second = mapped(table, m.lux);
    g.cull = m.cull;
    g.color = m.color;
    g.alpha_test = m.alpha;
    g.blend = m.blend;
    return g;
}

// Squared distance from the camera to the box centre; NaN counts as the farthest.
float blend_key(const GpuItem& item, const glm::vec3& camera) {
    const glm::vec3 lo(item.box_min[0], item.box_min[1], item.box_min[2]);
    const glm::vec3 hi(item.box_max[0], item.box_max[1], item.box_max[2]);
    const glm::vec3 d = (lo + hi) * 0.5f - camera;
    const float k = glm::dot(d, d);
    return std::isnan(k) ? std::numeric_limits<float>::infinity() : k;
}

// The range is measured to the box's bounding sphere, so a large item does not vanish while its
// near side is still in range. A 6 x 8 x 0 box has a diagonal of 10 and a radius of 5: with a draw
// distance of 50 it is kept until its centre is more than 55 away. A NaN distance fails the
// comparison and hides the item.
bool within_distance(const GpuItem& item, const glm::vec3& camera) {
    if (item.draw_distance <= 0) return true;
    const glm::vec3 lo(item.box_min[0], item.box_min[1], item.box_min[2]);
    const glm::vec3 hi(item.box_max[0], item.box_max[1], item.box_max[2]);
    // The bounding sphere of the box must start within the draw distance.
    return glm::length((lo + hi) * 0.5f - camera) <= 0.5f * glm::length(hi - lo) + item.draw_distance;
}

// A vertex and an index buffer filled once; both stay bound.
std::pair<std::uint32_t, std::uint32_t> static_buffers(const Gl& gl, std::span<const float> vertices,
                                                       std::span<const std::uint16_t> indices) {
    // The caller takes over both names; `delete_world` or `release_skinned_model` deletes them
    // once they are stored in an item or a sub-mesh.
    std::uint32_t vbo = 0, ibo = 0;
    gl.GenBuffers(1, &vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<std::ptrdiff_t>(vertices.size_bytes()), vertices.data(), GL_STATIC_DRAW);
    gl.GenBuffers(1, &ibo);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<std::ptrdiff_t>(indices.size_bytes()), indices.data(),
                  GL_STATIC_DRAW);
    return {vbo, ibo};
}

// Uploads every image and maps its name to the new texture; `made` keeps the new textures.
TextureTable texture_table(Renderer& r, const std::map<std::string, imagem::RgbaImage>& images,
                           std::vector<std::uint32_t>& made) {
    TextureTable table;
    for (const auto& [name, img] : images) {
        const std::uint32_t tex = r.create_texture(img.width, img.height, img.pixels);
        table.emplace(name, tex);
        made.push_back(tex);
    }
    return table;
}

// The start of a frame's 3D pass: the whole window cleared to `colour`, depth writes on, the
// four vertex attributes enabled, depth test and blending off.
void start_pass(const Gl& gl, std::uint32_t width, std::uint32_t height, glm::vec3 colour) {
    gl.Viewport(0, 0, gl_size(width), gl_size(height));
    gl.ClearColor(colour.r, colour.g, colour.b, 1.0f);
    // The depth clear obeys the depth mask, so writes must be on before `Clear` or old depths
    // would survive.
    gl.DepthMask(GL_TRUE);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The 2D lists leave array 3 disabled, so every frame has to enable it again.
    for (std::uint32_t a = 0; a < 4; ++a) gl.EnableVertexAttribArray(a);
    // Off for the sky, which is drawn first; `draw_world` turns the test on after it.
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_BLEND);
}

}  // namespace

// ---- Culling ----

Frustum frustum_planes(const glm::mat4& vp) {
    // glm indexes by column first, so row i takes element i of each of the four columns.
    const auto row = [&](int i) { return glm::vec4(vp[0][i], vp[1][i], vp[2][i], vp[3][i]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    Frustum f;
    std::size_t k = 0;
    // GL keeps a clip-space point when -w <= x <= w, and likewise for y and z, so each plane is
    // the w row plus or minus one other row. With the identity matrix the left plane is (1, 0, 0,
    // 1), meaning x >= -1, and the right one (-1, 0, 0, 1), meaning x <= 1.
    for (const glm::vec4& p : {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2}) f[k++] = {p.x, p.y, p.z, p.w};
    return f;
}

bool box_in_frustum(const Frustum& planes, const std::array<float, 3>& min, const std::array<float, 3>& max) {
    for (const Plane& p : planes) {
        // For the plane (1, 0, 0, 1), a box from x = -3 to -2 is tested at -2, which gives -1 and
        // rejects it; one from -3 to 0 is tested at 0, gives 1 and stays.
        const float x = p[0] >= 0 ? max[0] : min[0];
        const float y = p[1] >= 0 ? max[1] : min[1];
        const float z = p[2] >= 0 ? max[2] : min[2];
        // Keep the negated `>=`: written as `< 0`, a NaN sum would let the box through.
        if (!(p[0] * x + p[1] * y + p[2] * z + p[3] >= 0)) return false;
    }
    return true;
}

// `out.sky` is not touched here; `draw_world` fills it, since the sky is not culled.
void plan_world(std::span<const GpuItem> items, std::span<const GpuMaterial> materials,
                std::span<const std::uint8_t> visibility, const glm::vec3& camera, const Frustum& planes,
                WorldPlan& out) {
    out.opaque.clear();
    out.blended.clear();
    out.keys.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const GpuItem& item = items[i];
        if (!box_in_frustum(planes, item.box_min, item.box_max)) continue;
        if (item.visibility != 0) {
            // Undoes 256 x group + state + 1. A value of 259 gives 258, so group 1 and state 2:
            // the item shows only while `visibility[1]` is 2.
            const std::uint32_t group = (item.visibility - 1) / 256, state = (item.visibility - 1) % 256;
            const std::uint32_t now = group < visibility.size() ? visibility[group] : 0;
            if (now != state) continue;
        }
        if (!within_distance(item, camera)) continue;
        // Must come before the lookup below; the sort by material then handles valid numbers only.
        if (item.material >= materials.size()) continue;
        const auto pos = static_cast<std::uint32_t>(i);
        if (materials[item.material].blend)
            out.keys.emplace_back(blend_key(item, camera), pos);
        else
            out.opaque.push_back(pos);
    }
    // Neighbours with the same material let `draw_scene_items` skip the texture and colour set-up.
    // Equal materials keep their item order.
    std::stable_sort(out.opaque.begin(), out.opaque.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return items[a].material < items[b].material; });
    // Items at equal distance keep their list order, so their blending order does not depend on
    // how the sort happens to place ties.
    std::stable_sort(out.keys.begin(), out.keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& k : out.keys) out.blended.push_back(k.second);
}

// ---- Uploads ----

void Renderer::delete_world() {
    std::vector<std::uint32_t> buffers;
    for (const auto* list : {&items, &sky_items})
        for (const GpuItem& it : *list) buffers.insert(buffers.end(), {it.vertex_buffer, it.index_buffer});
    if (!buffers.empty()) gl.DeleteBuffers(static_cast<std::int32_t>(buffers.size()), buffers.data());
    if (!world_textures.empty())
        gl.DeleteTextures(static_cast<std::int32_t>(world_textures.size()), world_textures.data());
    items.clear();
    sky_items.clear();
    world_textures.clear();
    materials.clear();
}

void Renderer::upload_world(const scene::Scene& scene) {
    // Has to run first: the steps below append to `world_textures` and `materials`, and clearing
    // afterwards would delete the new world.
    delete_world();
    const TextureTable table = texture_table(*this, scene.textures, world_textures);
    // One entry per scene material in the same order, so the material numbers in the meshes stay
    // valid as indexes.
    for (const auto& m : scene.materials) materials.push_back(convert(m, table, white_texture));
    items = collect_items(scene.meshes);
    sky_items = collect_items(scene.sky_meshes);
    // All groups start in state 0, so items tied to another state stay hidden until their group's
    // entry changes.
    visibility.assign(scene.breakables.size(), 0);
}

// Skipped meshes leave no gap, so an item's position can differ from its mesh's position in the
// scene.
std::vector<GpuItem> Renderer::collect_items(std::span<const malha::RenderMesh> meshes) {
    std::vector<GpuItem> out;
    out.reserve(meshes.size());
    for (const auto& m : meshes)
        if (auto item = create_mesh_buffers(m)) out.push_back(*item);
    return out;
}

std::optional<GpuItem> Renderer::create_mesh_buffers(const malha::RenderMesh& mesh) {
    // Also guards `max_element` below, which would return the end iterator for an empty list and
    // must not be dereferenced then.
    if (mesh.indices.empty()) return std::nullopt;
    // An index past the vertices would make the GL read outside the buffer.
    const std::size_t vertices = mesh.vertices.size() / kWorldFloats;
    // Only whole vertices count: 25 floats make 2 vertices, 20 floats are uploaded, and an index
    // of 2 rejects the whole mesh.
    if (*std::max_element(mesh.indices.begin(), mesh.indices.end()) >= vertices) return std::nullopt;
    GpuItem item;
    std::tie(item.vertex_buffer, item.index_buffer) =
        static_buffers(gl, std::span(mesh.vertices).first(vertices * kWorldFloats), mesh.indices);
    item.material = mesh.material;
    item.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    item.box_min = mesh.box_min;
    item.box_max = mesh.box_max;
    item.draw_distance = mesh.draw_distance;
    item.visibility = mesh.visibility;
    return item;
}

std::optional<GpuSubMesh> Renderer::create_mesh_buffers(const chara::SkinnedSubMesh& mesh) {
    if (mesh.indices.empty()) return std::nullopt;
    const std::size_t vertices = mesh.vertices.size() / chara::kSkinnedFloats;
    if (*std::max_element(mesh.indices.begin(), mesh.indices.end()) >= vertices) return std::nullopt;
    GpuSubMesh sub;
    std::tie(sub.vertex_buffer, sub.index_buffer) =
        static_buffers(gl, std::span(mesh.vertices).first(vertices * chara::kSkinnedFloats), mesh.indices);
    // Kept at full length here; `draw_skinned` limits how much of it is used.
    sub.palette = mesh.palette;
    sub.material = mesh.material;
    sub.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    return sub;
}

// Each texture is recorded twice, in the model, so that it can be released alone, and in
// `skinned_textures`. Materials keep their order because sub-meshes refer to them by number, while
// skipped sub-meshes simply close up.
std::uint32_t Renderer::upload_skinned_model(const chara::SkinnedModel& model) {
    const TextureTable table = texture_table(*this, model.textures, skinned_textures);
    GpuSkinnedModel gpu;
    for (const auto& [name, tex] : table) gpu.textures.push_back(tex);
    for (const auto& m : model.materials) gpu.materials.push_back(convert(m, table, white_texture));
    for (const auto& sub : model.sub_meshes)
        if (auto s = create_mesh_buffers(sub)) gpu.sub_meshes.push_back(std::move(*s));
    skinned_models.push_back(std::move(gpu));
    // Released entries are emptied rather than erased, so this index never shifts.
    return static_cast<std::uint32_t>(skinned_models.size() - 1);
}

void Renderer::release_skinned_model(std::uint32_t handle) {
    if (handle >= skinned_models.size()) return;
    GpuSkinnedModel& m = skinned_models[handle];
    for (const GpuSubMesh& sub : m.sub_meshes) {
        gl.DeleteBuffers(1, &sub.vertex_buffer);
        gl.DeleteBuffers(1, &sub.index_buffer);
    }
    for (const std::uint32_t tex : m.textures) {
        gl.DeleteTextures(1, &tex);
        // Removes the name from the shared list too, since GL may give a deleted name to a new
        // texture.
        std::erase(skinned_textures, tex);
    }
    // The emptied entry has no sub-meshes, so `draw_skinned` returns 0 for it and a second release
    // finds nothing to delete.
    m = GpuSkinnedModel{};
}

bool Renderer::upload_font_atlas(std::span<const std::uint8_t> coverage) {
    // Checked before the old atlas is deleted, so a refused bitmap leaves the current one in use.
    // The size needed is 1024 x 1024 = 1048576 bytes.
    if (coverage.size() != std::size_t{kAtlasSide} * kAtlasSide) return false;
    if (font_atlas != 0) gl.DeleteTextures(1, &font_atlas);
    font_atlas = 0;
    std::uint32_t tex = 0;
    gl.GenTextures(1, &tex);
    gl.BindTexture(GL_TEXTURE_2D, tex);
    // Declares the rows tightly packed. Rows of 1024 bytes would also fit GL's default alignment
    // of 4, but another atlas side might not. The default is put back after the upload.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kAtlasSide, kAtlasSide, 0, GL_ALPHA, GL_UNSIGNED_BYTE, coverage.data());
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL's default minifying filter expects mipmaps; with only level 0 uploaded the texture would
    // be incomplete and not sample properly.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    font_atlas = tex;
    return true;
}

// ---- World pass ----

void Renderer::draw_world(std::uint32_t width, std::uint32_t height, const glm::vec3& camera, const glm::mat4& view,
                          const glm::mat4& projection, std::span<const SkinnedInstance> skinned) {
    draw_calls = 0;
    start_pass(gl, width, height, {0.45f, 0.55f, 0.65f});

    const glm::mat4 vp = projection * view;
    // The sky is modelled around the origin and always stays centred on the viewer; with the
    // depth test off it writes no depth, so all geometry covers it.
    const glm::mat4 sky = vp * glm::translate(glm::mat4(1.0f), camera);
    // Rebuilt as 0, 1, 2 ... so the sky can go through the same drawing method as the culled
    // lists.
    plan.sky.resize(sky_items.size());
    std::iota(plan.sky.begin(), plan.sky.end(), 0u);
    draw_calls += draw_scene_items(plan.sky, true, sky);

    gl.Enable(GL_DEPTH_TEST);
    // Later passes do not set the depth function, so they run with this one too. Equal depths
    // pass, so a piece drawn later on the same surface shows.
    gl.DepthFunc(GL_LEQUAL);
    plan_world(items, materials, visibility, camera, frustum_planes(vp), plan);
    draw_calls += draw_scene_items(plan.opaque, false, vp);
    // Models come after the opaque items and before the blended ones, so blended surfaces in front
    // of a model mix with it.
    for (const SkinnedInstance& s : skinned) draw_calls += draw_skinned(s.model, vp, s.bones, s.bone_count);

    gl.EnableVertexAttribArray(3);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Blended items are still tested against the opaque depths but write none, so one does not
    // hide another; the far-to-near order does that work.
    gl.DepthMask(GL_FALSE);
    draw_calls += draw_scene_items(plan.blended, false, vp);
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_BLEND);
}

std::uint32_t Renderer::draw_scene_items(std::span<const std::uint32_t> positions, bool sky, const glm::mat4& mvp) {
    const std::vector<GpuItem>& list = sky ? sky_items : items;
    const SceneProgram* last_program = nullptr;
    std::uint32_t last_material = 0;
    std::uint32_t drawn = 0;
    for (const std::uint32_t pos : positions) {
        if (pos >= list.size()) continue;
        const GpuItem& item = list[pos];
        if (item.material >= materials.size()) continue;
        const GpuMaterial& mat = materials[item.material];
        // The sky is unlit even when its material has a second texture. Other items use the
        // lightmapped program only when they have one.
        const SceneProgram& program = sky ? unlit : mat.second != 0 ? lightmapped : vertex_lit;
        bool set_up = false;
        // With no last program the first item always lands here, so the initial `last_material` of
        // 0 is never mistaken for a match. The matrix and the colour belong to the program, so a
        // switch sends both again, even for the same material.
        if (last_program != &program) {
            gl.UseProgram(program.program);
            set_mvp(gl, program, mvp);
            set_up = true;
        } else if (last_material != item.material) {
            set_up = true;
        }
        if (set_up) {
            gl.ActiveTexture(GL_TEXTURE0);
            gl.BindTexture(GL_TEXTURE_2D, mat.texture);
            if (mat.second != 0) {
                // Unit 1 may stay active after this, so code that binds a main texture selects
                // unit 0 first, as the set-up above does.
                gl.ActiveTexture(GL_TEXTURE1);
                gl.BindTexture(GL_TEXTURE_2D, mat.second);
            }
            set_color(gl, program, mat);
            set_cull(gl, mat.cull);
            last_program = &program;
            last_material = item.material;
        }
        bind_mesh(gl, item.vertex_buffer, item.index_buffer, kWorldStride, kWorldLayout);
        gl.DrawElements(GL_TRIANGLES, gl_size(item.index_count), GL_UNSIGNED_SHORT, byte_offset(0));
        ++drawn;
    }
    return drawn;
}

std::uint32_t Renderer::draw_skinned(std::uint32_t model, const glm::mat4& mvp, std::span<const glm::mat4> bones,
                                     std::uint32_t bone_count) {
    if (model >= skinned_models.size()) return 0;
    const GpuSkinnedModel& m = skinned_models[model];
    gl.UseProgram(skinned.program);
    set_mvp(gl, skinned, mvp);
    // Array 4 carries the bone weights, which no other vertex layout here has, so it is enabled
    // just for this method. Arrays 0-3 are expected to be on already.
    gl.EnableVertexAttribArray(4);
    // Taking the smaller count keeps the lookups below inside `bones` even when `bone_count`
    // claims more.
    const std::uint32_t count = std::min<std::uint32_t>(bone_count, static_cast<std::uint32_t>(bones.size()));
    std::array<float, kMaxPalette * 3 * 4> rows{};
    std::uint32_t drawn = 0;
    for (const GpuSubMesh& sub : m.sub_meshes) {
        if (sub.material >= m.materials.size()) continue;
        const GpuMaterial& mat = m.materials[sub.material];
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, mat.texture);
        set_color(gl, skinned, mat);
        if (mat.second != 0) {
            gl.ActiveTexture(GL_TEXTURE1);
            gl.BindTexture(GL_TEXTURE_2D, mat.second);
            gl.ActiveTexture(GL_TEXTURE0);
        }
        // Without a mask, unit 1 still holds whatever was bound there last, so the switch is sent
        // for every sub-mesh.
        if (choose_uniform) gl.Uniform1f(*choose_uniform, mat.second != 0 ? 1.0f : 0.0f);
        set_cull(gl, mat.cull);
        const std::size_t palette = std::min(sub.palette.size(), kMaxPalette);
        // Slot k fills floats 12k to 12k + 11. For k = 2, row 1, column 3, the index is (2 x 3 +
        // 1) x 4 + 3 = 31, which holds that bone's y translation.
        for (std::size_t k = 0; k < palette; ++k) {
            const std::uint32_t b = sub.palette[k];
            // With 20 usable matrices, a palette entry of 25 takes matrix 0 instead of reading
            // past the end.
            const glm::mat4 bm = b < count ? bones[b] : count > 0 ? bones[0] : glm::mat4(1.0f);
            // Rows 0-2 of the matrix, so the translation lands in the fourth components.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) rows[(k * 3 + static_cast<std::size_t>(r)) * 4 + static_cast<std::size_t>(c)] = bm[c][r];
        }
        if (bones_uniform)
            gl.Uniform4fv(*bones_uniform, static_cast<std::int32_t>(3 * std::max<std::size_t>(palette, 1)), rows.data());
        bind_mesh(gl, sub.vertex_buffer, sub.index_buffer, kSkinnedStride, kSkinnedLayout);
        gl.DrawElements(GL_TRIANGLES, gl_size(sub.index_count), GL_UNSIGNED_SHORT, byte_offset(0));
        ++drawn;
    }
    gl.DisableVertexAttribArray(4);
    return drawn;
}

// ---- First-person and particle passes ----

void Renderer::draw_first_person(const glm::mat4& mvp, std::span<const SkinnedInstance> instances, bool mirror) {
    // Only depth is cleared: the weapon draws over every piece of the world.
    gl.DepthMask(GL_TRUE);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    // A mirrored projection reverses the winding; flipping the front face keeps culling right.
    if (mirror) gl.FrontFace(GL_CW);
    // `set_cull` picks the side to drop but leaves the winding alone, so the front face must be
    // set before this loop. Blending is expected to be off, as the world and particle passes leave
    // it.
    for (const SkinnedInstance& s : instances) draw_calls += draw_skinned(s.model, mvp, s.bones, s.bone_count);
    if (mirror) gl.FrontFace(GL_CCW);
}

void Renderer::draw_particles(const glm::mat4& mvp, std::span<const ParticleBatch> batches, ParticleImages images) {
    if (batches.empty()) return;
    gl.UseProgram(particle.program);
    set_mvp(gl, particle, mvp);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthMask(GL_FALSE);
    gl.Disable(GL_CULL_FACE);
    gl.Enable(GL_BLEND);
    // Pulled towards the viewer, so decals lying on a surface win the depth test against it.
    gl.Enable(GL_POLYGON_OFFSET_FILL);
    gl.PolygonOffset(-4.0f, -4.0f);
    // Particle vertices feed arrays 0-2 only. An enabled array 3 would go on reading a mesh's
    // buffer, which may hold fewer vertices than the batch.
    gl.DisableVertexAttribArray(3);
    gl.DisableVertexAttribArray(4);
    gl.ActiveTexture(GL_TEXTURE0);
    for (const ParticleBatch& b : batches) {
        const std::uint32_t slot = b.texture;
        // A slot the effects have no entry for can never load: no table growth for it.
        if (slot >= images.size()) continue;
        // The table grows with zeros up to the slot: using slot 5 first makes six entries, five of
        // them still to be created.
        if (particle_textures.size() <= slot) particle_textures.resize(std::size_t{slot} + 1, 0);
        if (particle_textures[slot] == 0) {
            if (!images[slot]) continue;   // not arrived yet: tried again next frame
            const imagem::RgbaImage& img = *images[slot];
            const std::uint32_t tex = create_texture(img.width, img.height, img.pixels);
            // `create_texture` leaves the new texture bound, so these calls apply to it and
            // replace the filter and wrap modes it chose. Slot 0 is the one that repeats, and only
            // horizontally.
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, slot == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            particle_textures[slot] = tex;
        }
        // A source of 0.8 with alpha 0.5 over 0.4 gives 0.4 + 0.4 = 0.8 when additive and 0.4 +
        // 0.2 = 0.6 otherwise.
        gl.BlendFunc(GL_SRC_ALPHA, b.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        gl.BindTexture(GL_TEXTURE_2D, particle_textures[slot]);
        const std::size_t vertices = b.vertices.size() / kParticleFloats;
        gl.BindBuffer(GL_ARRAY_BUFFER, stream_buffer);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<std::ptrdiff_t>(vertices * kParticleFloats * sizeof(float)),
                      b.vertices.data(), GL_STREAM_DRAW);
        for (const Attribute& a : kParticleLayout)
            gl.VertexAttribPointer(a.index, a.components, GL_FLOAT, GL_FALSE, kParticleStride, byte_offset(a.offset));
        // Capped before narrowing to 32 bits, where a count of 2^32 + 3 would wrap round to 3.
        gl.DrawArrays(GL_TRIANGLES, 0, gl_size(static_cast<std::uint32_t>(std::min<std::size_t>(vertices, 0xFFFFFFFFu))));
        ++draw_calls;
    }
    // Left on, the offset would also shift the depths of filled triangles in later passes.
    gl.Disable(GL_POLYGON_OFFSET_FILL);
    gl.Disable(GL_BLEND);
    gl.DepthMask(GL_TRUE);
    gl.EnableVertexAttribArray(3);
}

void Renderer::draw_marker_triangles(const glm::mat4& mvp, std::span<const float> vertices) {
    const std::size_t count = vertices.size() / kParticleFloats;
    // Fewer than three vertices make no triangle, so the method returns before touching any GL
    // state.
    if (count < 3) return;
    gl.UseProgram(particle.program);
    set_mvp(gl, particle, mvp);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthMask(GL_FALSE);
    gl.Disable(GL_CULL_FACE);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.DisableVertexAttribArray(3);
    gl.DisableVertexAttribArray(4);
    gl.ActiveTexture(GL_TEXTURE0);
    // White reads the same at every coordinate, so the vertices' uv fields may hold anything.
    gl.BindTexture(GL_TEXTURE_2D, white_texture);
    // Drops the vertices of an unfinished triangle: 7 vertices draw as 6.
    const std::size_t whole = count - count % 3;
    gl.BindBuffer(GL_ARRAY_BUFFER, stream_buffer);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<std::ptrdiff_t>(whole * kParticleFloats * sizeof(float)),
                  vertices.data(), GL_STREAM_DRAW);
    for (const Attribute& a : kParticleLayout)
        gl.VertexAttribPointer(a.index, a.components, GL_FLOAT, GL_FALSE, kParticleStride, byte_offset(a.offset));
    gl.DrawArrays(GL_TRIANGLES, 0, gl_size(static_cast<std::uint32_t>(std::min<std::size_t>(whole, 0xFFFFFFFFu))));
    ++draw_calls;
    // Leaves the same state as `draw_particles`, so either can run before a skinned pass that
    // needs array 3 and depth writes.
    gl.Disable(GL_BLEND);
    gl.DepthMask(GL_TRUE);
    gl.EnableVertexAttribArray(3);
}

}  // namespace gfx
