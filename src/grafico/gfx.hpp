// The OpenGL renderer: one `Renderer` per GL context owns every GL object the game makes
// (eight shader programs, the white texture, the stream buffer, the current world, skinned
// models, UI and particle textures, the glyph atlas) and issues every GL call that draws.
// The same code runs on OpenGL 2.1 and OpenGL ES 2.0: each shader body is written once and
// gets a version header chosen by the kind of context.
// Drawing order of a frame: `draw_world` (it clears, resets the draw-call counter and enables
// vertex attribute arrays 0-3, on which the later passes rely), the world's particles, the
// first-person pass, the first-person particles, then the 2D lists.
// Main thread only, with the renderer's context current.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formatos/imagem.hpp"

namespace plat {
class Janela;
}
namespace scene {
struct Scene;
}
namespace malha {
struct RenderMesh;
}
namespace chara {
struct SkinnedModel;
struct SkinnedSubMesh;
}  // namespace chara

namespace gfx {

// ---- GL function table ------------------------------------------------------------------

// Gives a GL function's address in the current context, or nullptr.
using GlLoader = void* (*)(const char* name);

// The GL functions the renderer calls, loaded from the current context.
struct Gl {
    void (*ClearColor)(float, float, float, float) = nullptr;
    void (*Clear)(std::uint32_t) = nullptr;
    void (*Viewport)(std::int32_t, std::int32_t, std::int32_t, std::int32_t) = nullptr;
    const unsigned char* (*GetString)(std::uint32_t) = nullptr;
    void (*GetIntegerv)(std::uint32_t, std::int32_t*) = nullptr;
    void (*Enable)(std::uint32_t) = nullptr;
    void (*Disable)(std::uint32_t) = nullptr;
    void (*BlendFunc)(std::uint32_t, std::uint32_t) = nullptr;
    void (*DepthFunc)(std::uint32_t) = nullptr;
    void (*DepthMask)(unsigned char) = nullptr;
    void (*CullFace)(std::uint32_t) = nullptr;
    void (*FrontFace)(std::uint32_t) = nullptr;
    void (*Scissor)(std::int32_t, std::int32_t, std::int32_t, std::int32_t) = nullptr;
    void (*PolygonOffset)(float, float) = nullptr;
    void (*PixelStorei)(std::uint32_t, std::int32_t) = nullptr;
    void (*ReadPixels)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t,
                       void*) = nullptr;
    void (*Finish)() = nullptr;
    void (*GenTextures)(std::int32_t, std::uint32_t*) = nullptr;
    void (*DeleteTextures)(std::int32_t, const std::uint32_t*) = nullptr;
    void (*BindTexture)(std::uint32_t, std::uint32_t) = nullptr;
    void (*TexImage2D)(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::uint32_t, std::uint32_t, const void*) = nullptr;
    void (*TexParameteri)(std::uint32_t, std::uint32_t, std::int32_t) = nullptr;
    void (*ActiveTexture)(std::uint32_t) = nullptr;
    void (*GenBuffers)(std::int32_t, std::uint32_t*) = nullptr;
    void (*DeleteBuffers)(std::int32_t, const std::uint32_t*) = nullptr;
    void (*BindBuffer)(std::uint32_t, std::uint32_t) = nullptr;
    void (*BufferData)(std::uint32_t, std::ptrdiff_t, const void*, std::uint32_t) = nullptr;
    std::uint32_t (*CreateProgram)() = nullptr;
    std::uint32_t (*CreateShader)(std::uint32_t) = nullptr;
    void (*ShaderSource)(std::uint32_t, std::int32_t, const char* const*, const std::int32_t*) = nullptr;
    void (*CompileShader)(std::uint32_t) = nullptr;
    void (*GetShaderiv)(std::uint32_t, std::uint32_t, std::int32_t*) = nullptr;
    void (*GetShaderInfoLog)(std::uint32_t, std::int32_t, std::int32_t*, char*) = nullptr;
    void (*AttachShader)(std::uint32_t, std::uint32_t) = nullptr;
    void (*BindAttribLocation)(std::uint32_t, std::uint32_t, const char*) = nullptr;
    void (*LinkProgram)(std::uint32_t) = nullptr;
    void (*GetProgramiv)(std::uint32_t, std::uint32_t, std::int32_t*) = nullptr;
    void (*GetProgramInfoLog)(std::uint32_t, std::int32_t, std::int32_t*, char*) = nullptr;
    void (*UseProgram)(std::uint32_t) = nullptr;
    std::int32_t (*GetUniformLocation)(std::uint32_t, const char*) = nullptr;
    void (*Uniform1i)(std::int32_t, std::int32_t) = nullptr;
    void (*Uniform1f)(std::int32_t, float) = nullptr;
    void (*Uniform2f)(std::int32_t, float, float) = nullptr;
    void (*Uniform3f)(std::int32_t, float, float, float) = nullptr;
    void (*Uniform4fv)(std::int32_t, std::int32_t, const float*) = nullptr;
    void (*UniformMatrix4fv)(std::int32_t, std::int32_t, unsigned char, const float*) = nullptr;
    void (*EnableVertexAttribArray)(std::uint32_t) = nullptr;
    void (*DisableVertexAttribArray)(std::uint32_t) = nullptr;
    void (*VertexAttribPointer)(std::uint32_t, std::int32_t, std::uint32_t, unsigned char, std::int32_t,
                                const void*) = nullptr;
    void (*DrawArrays)(std::uint32_t, std::int32_t, std::int32_t) = nullptr;
    void (*DrawElements)(std::uint32_t, std::int32_t, std::uint32_t, const void*) = nullptr;
    // Core on ES 2.0 and GL 3.0; on GL 2.1 it comes from a framebuffer-object extension.
    // Absent there, mipmaps are made by the GL_GENERATE_MIPMAP texture parameter.
    void (*GenerateMipmap)(std::uint32_t) = nullptr;

    bool es = false;   // the context is OpenGL ES (its version string says so)

    // Every required function of the current context, or an error naming the first one
    // missing; reads the version and extension strings, so the context must be current.
    static std::expected<Gl, std::string> load(GlLoader loader);
};

// ---- Shader programs --------------------------------------------------------------------

enum class Estagio { Vertice, Fragmento };

// The version header of a shader stage: "#version 120\n" on desktop; on ES "#version 100\n"
// and a default float precision (highp for vertices, mediump for fragments).
std::string_view shader_header(bool es, Estagio estagio);

// A program that takes a model-view-projection matrix, with its uniform locations
// (absent when the linker kept no such active uniform; setters then skip it).
struct SceneProgram {
    std::optional<std::int32_t> mvp, color, alpha_test;   // uMvp, uColor, uAtest
    std::uint32_t program = 0;
};

// The compile-and-link procedure of the scene programs: headers by `es`, attributes bound
// to their positions in `attributes`, samplers uTex/uLux/uMask on units 0/1/1. The error is
// the failing shader's or program's info log. Leaves the program current.
std::expected<SceneProgram, std::string> compile_scene_program(const Gl& gl, bool es, std::string_view vertex_body,
                                                               std::string_view fragment_body,
                                                               std::span<const char* const> attributes);

// ---- Records of the renderer --------------------------------------------------------------

struct GpuMaterial {
    std::uint32_t texture = 0;          // never 0: the white texture stands in
    std::uint32_t second = 0;           // lightmap (world) or reflection mask (skinned); 0 none
    std::int64_t cull = 1;              // 2 back faces, 3 front faces, else none
    std::array<std::uint16_t, 3> color{1000, 1000, 1000};   // thousandths
    bool alpha_test = false;
    bool blend = false;                 // drawn in the blended list
};

struct GpuItem {                        // one drawable piece of the world or sky
    std::uint32_t material = 0;         // into `Renderer::materials`
    std::uint32_t index_count = 0;
    std::array<float, 3> box_min{}, box_max{};
    float draw_distance = 0;            // 0 or less: unlimited
    std::uint32_t visibility = 0;       // 0 always; else 256 x group + state + 1
    std::uint32_t vertex_buffer = 0, index_buffer = 0;
};

struct GpuSubMesh {                     // one sub-mesh of a skinned model
    std::vector<std::uint16_t> palette; // skeleton bone per vertex bone slot, at most 32
    std::uint32_t material = 0;         // into the model's materials
    std::uint32_t vertex_buffer = 0, index_buffer = 0;
    std::uint32_t index_count = 0;
};

struct GpuSkinnedModel {
    std::vector<GpuSubMesh> sub_meshes;
    std::vector<GpuMaterial> materials;
    std::vector<std::uint32_t> textures;   // its own, deleted with it
};

struct SkinnedInstance {                // one posed model of a frame
    std::uint32_t model = 0;            // into `Renderer::skinned_models`
    std::vector<glm::mat4> bones;       // bind-pose vertex to the space the matrix expects
    std::uint32_t bone_count = 0;       // how many of `bones` count
};

struct ParticleBatch {                  // particle or decal triangles of one texture and blend
    std::vector<float> vertices;        // 9 a vertex: x, y, z, u, v, r, g, b, a; 3 a triangle
    std::uint32_t texture = 0;          // slot in the effects' texture list and `particle_textures`
    bool additive = false;              // adds light (GL_ONE) instead of blending over
};
// The effects' particle images by slot; an absent one has not arrived yet.
using ParticleImages = std::span<const std::optional<imagem::RgbaImage>>;

// ---- 2D records (pixels of the target, origin top-left, y down; colours 0..1) ----------

struct UiVertex {                       // 32 bytes as uploaded
    float x, y, u, v, r, g, b, a;
};
struct UiShape {
    float x = 0, y = 0, w = 0, h = 0;
    float r = 1, g = 1, b = 1, a = 1;
    bool disc = false;                  // a filled disc inscribed in the rectangle
};
struct GlyphQuad {                      // a glyph, or a quad of a UI texture
    float u_min = 0, v_min = 0, u_max = 1, v_max = 1;
    float r = 1, g = 1, b = 1, a = 1;
    float x = 0, y = 0, w = 0, h = 0;
};
struct ImageQuad {                      // any four corners: top-left, top-right, bottom-right, bottom-left
    std::array<std::array<float, 2>, 4> corners{};
    float u_min = 0, v_min = 0, u_max = 1, v_max = 1;
    float r = 1, g = 1, b = 1, a = 1;
};
struct ClipRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// ---- Culling ------------------------------------------------------------------------------

// Planes (a, b, c, d), not normalised: p is inside when a*x + b*y + c*z + d >= 0.
using Plane = std::array<float, 4>;
using Frustum = std::array<Plane, 6>;   // left, right, bottom, top, near, far

// The planes of a column-major view-projection matrix.
Frustum frustum_planes(const glm::mat4& vp);
// Positive-vertex test: false as soon as the box's most inward corner lies outside a plane
// (a NaN coefficient picks the minimum, a NaN distance counts as outside). May keep boxes
// near frustum corners; never rejects one that intersects the frustum.
bool box_in_frustum(const Frustum& planes, const std::array<float, 3>& min, const std::array<float, 3>& max);

// The item positions one frame draws, rebuilt every frame (capacity kept).
struct WorldPlan {
    std::vector<std::uint32_t> opaque;    // stably sorted by material index
    std::vector<std::uint32_t> blended;   // far to near by box centre
    std::vector<std::uint32_t> sky;       // every sky item, in order
    std::vector<std::pair<float, std::uint32_t>> keys;   // scratch of the blended sort
};
// Keeps the items inside the frustum, shown by their visibility group (a group beyond the
// list counts as state 0) and within their draw distance, then sorts them. A NaN distance
// counts as the farthest so the order stays a strict weak one. Items naming a material
// that does not exist are dropped. Pure.
void plan_world(std::span<const GpuItem> items, std::span<const GpuMaterial> materials,
                std::span<const std::uint8_t> visibility, const glm::vec3& camera, const Frustum& planes,
                WorldPlan& out);

// The scissor box (x, y, width, height) of a clip rectangle on a target `height` pixels
// high: y flipped to GL's bottom-left origin, sizes rounded up, each truncated towards zero
// with saturation (NaN gives 0); negative sizes give 0.
std::array<std::int32_t, 4> scissor_box(const ClipRect& clip, std::uint32_t height);

// ---- Textures -------------------------------------------------------------------------------

// 1, 2, 4, 8 ...; 0 is not.
bool power_of_two(std::uint32_t v);
// Side of the square one-channel glyph atlas.
inline constexpr std::uint32_t kAtlasSide = 1024;

// ---- The renderer -------------------------------------------------------------------------

class Renderer {
public:
    // Builds the eight programs, the white texture and the stream buffer in the current
    // context; the error is a GL info log. Objects made before a failing step stay in the
    // context, which is dropped with the renderer anyway.
    static std::expected<Renderer, std::string> create(Gl gl);

    std::string gpu() const;       // GL_RENDERER
    std::string version() const;   // GL_VERSION
    bool es() const { return gl.es; }

    // An RGBA8 texture, first row first, left bound to the current unit. Power-of-two sizes
    // get mipmaps and repeat; others are clamped without mipmaps. Pixels shorter than
    // width x height x 4 (or a zero side) upload one white pixel instead.
    std::uint32_t create_texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
    // Registers an image for 2D drawing (linear, clamped whatever its size); the handle is
    // its position in `ui_textures`, valid for the life of this renderer.
    std::uint32_t register_ui_texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
    // Deletes the texture behind a 2D handle; the handle then draws nothing (it is not
    // given out again). Unknown or released handles are ignored.
    void release_ui_texture(std::uint32_t handle);

    // ---- Uploads ----
    // Replaces the world: materials, items, sky items and visibility (one zero per
    // breakable). The GL textures and buffers of the world it replaces are deleted.
    void upload_world(const scene::Scene& scene);
    // `create_mesh_buffers` of each mesh in order; meshes without indices are skipped.
    std::vector<GpuItem> collect_items(std::span<const malha::RenderMesh> meshes);
    // The vertex and index buffers of one mesh; nothing for a mesh without indices (or with
    // an index past its vertices).
    std::optional<GpuItem> create_mesh_buffers(const malha::RenderMesh& mesh);
    std::optional<GpuSubMesh> create_mesh_buffers(const chara::SkinnedSubMesh& mesh);
    // Appends a skinned model (its textures, materials and sub-meshes) to `skinned_models`;
    // its index there, valid for the life of this renderer.
    std::uint32_t upload_skinned_model(const chara::SkinnedModel& model);
    // Deletes the buffers and textures of an uploaded skinned model; its handle then draws
    // nothing (it is not given out again). Unknown or released handles are ignored.
    void release_skinned_model(std::uint32_t handle);
    // (Re)creates `font_atlas` from a kAtlasSide x kAtlasSide coverage bitmap (one byte a
    // pixel, as alpha); a bitmap of another size is refused and changes nothing.
    bool upload_font_atlas(std::span<const std::uint8_t> coverage);

    // ---- World pass ----
    // Clear, sky around the camera, culled opaque items by material, the skinned instances,
    // blended items far to near. Resets `draw_calls` first and counts every draw call.
    void draw_world(std::uint32_t width, std::uint32_t height, const glm::vec3& camera, const glm::mat4& view,
                    const glm::mat4& projection, std::span<const SkinnedInstance> skinned);
    // Draws the listed positions of `sky_items` (sky) or `items` in order, one draw call
    // each, setting program and material only when they change; the number drawn.
    std::uint32_t draw_scene_items(std::span<const std::uint32_t> positions, bool sky, const glm::mat4& mvp);
    // One uploaded skinned model posed by `bones` (a palette bone beyond `bone_count` or
    // beyond the matrices given uses matrix 0; with no matrix, the identity). At most 32
    // palette entries are uploaded, and vertex slots past them read the last. The sub-meshes
    // drawn, 0 for an unknown model. Leaves `draw_calls` to the caller.
    std::uint32_t draw_skinned(std::uint32_t model, const glm::mat4& mvp, std::span<const glm::mat4> bones,
                               std::uint32_t bone_count);

    // ---- First-person and particle passes (after the world pass) ----
    // The weapon and arms over the finished world: clears only the depth buffer, then draws
    // each instance; with `mirror` (a projection with x negated) front faces are clockwise
    // during the pass and counter-clockwise again after it. Counts its draw calls.
    void draw_first_person(const glm::mat4& mvp, std::span<const SkinnedInstance> instances, bool mirror);
    // One draw call per batch, pulled towards the viewer (polygon offset) without writing
    // depth. A slot's texture is made the first time a batch uses it after its image arrived;
    // until then (or for a slot beyond `images`) its batches are skipped. Leaves the depth
    // test on, culling off, blending off, depth writes on and attribute array 3 enabled.
    void draw_particles(const glm::mat4& mvp, std::span<const ParticleBatch> batches, ParticleImages images);
    // Plain coloured triangles in the particles' vertex form (the texture coordinates are not
    // read): blended over the world, depth-tested, not written to depth. The game modes'
    // markers.
    void draw_marker_triangles(const glm::mat4& mvp, std::span<const float> vertices);

    // ---- 2D lists: one draw call per non-empty list, in call order ----
    void draw_shapes(std::uint32_t width, std::uint32_t height, std::span<const UiShape> shapes);
    // Skipped while no atlas is uploaded.
    void draw_glyphs(std::uint32_t width, std::uint32_t height, std::span<const GlyphQuad> glyphs);
    void draw_textured_quads(std::uint32_t width, std::uint32_t height, std::uint32_t handle,
                             std::span<const GlyphQuad> quads);
    // Clipped to `clip` with the scissor test when given.
    void draw_image_quads(std::uint32_t width, std::uint32_t height, std::uint32_t handle,
                          std::span<const ImageQuad> quads, const std::optional<ClipRect>& clip);
    // The common tail of the textured lists; nothing for an unknown or released handle.
    void flush_textured_batch(std::uint32_t width, std::uint32_t height, std::uint32_t handle,
                              std::span<const UiVertex> vertices);

    // ---- Read-back ----
    // The current read buffer's pixels, first row at the top.
    imagem::RgbaImage read_pixels(std::uint32_t width, std::uint32_t height) const;
    // Waits until the GL has finished every command.
    void finish() const;

    Gl gl;
    std::vector<GpuMaterial> materials;          // of the current world
    std::vector<GpuItem> items;                  // drawable pieces of the current world
    std::vector<GpuItem> sky_items;
    std::vector<std::uint32_t> world_textures;   // the current world's own textures
    std::vector<std::uint8_t> visibility;        // current state per visibility group
    std::vector<std::uint32_t> particle_textures;   // per particle slot, 0 until created
    std::vector<std::uint32_t> ui_textures;      // position = UI texture handle
    std::vector<GpuSkinnedModel> skinned_models; // position = model index; only grows (a released one stays empty)
    std::vector<std::uint32_t> skinned_textures; // textures of the skinned models
    std::optional<std::int32_t> bones_uniform;   // uB of the skinned program
    std::optional<std::int32_t> choose_uniform;  // uCh of the skinned program
    SceneProgram lightmapped, vertex_lit, unlit, skinned, particle;
    std::uint32_t shape_program = 0, glyph_program = 0, textured_program = 0;
    std::uint32_t white_texture = 0;
    std::uint32_t stream_buffer = 0;             // every per-draw vertex list goes through it
    std::uint32_t font_atlas = 0;                // 0 until first uploaded
    std::uint32_t draw_calls = 0;                // since the world pass last reset it
    // Distinct for every renderer of the process, so that an owner of handles can tell
    // whether they belong to this renderer's context.
    std::uint64_t serial = 0;
    WorldPlan plan;                              // what the last world pass drew

private:
    explicit Renderer(Gl g) : gl(g) {}
    // Locations of the 2D programs, looked up once.
    struct Ui2d {
        std::optional<std::int32_t> scr, font;
    };
    Ui2d shape_ui_, glyph_ui_, textured_ui_;
    std::vector<UiVertex> ui_vertices_;          // scratch of the 2D lists

    void draw_ui(std::uint32_t program, const Ui2d& ui, std::uint32_t texture, std::uint32_t width,
                 std::uint32_t height, std::span<const UiVertex> vertices);
    void delete_world();
};

// ---- Display scale ------------------------------------------------------------------------

// Smallest and largest display scale the 2D layout is given.
inline constexpr float kMinDpr = 0.25f, kMaxDpr = 8.0f;
// The scale from `KV_DPR` when it reads as a decimal number (a leading "+" allowed), else
// the window's own; NaN gives the window's, anything else is clamped to kMinDpr..kMaxDpr.
float dpr_from(const std::optional<std::string>& kv_dpr, float window_scale);
// The display scale of the window (KV_DPR read on every call).
float device_pixel_ratio(const plat::Janela& janela);
// The process-wide display scale read by 2D drawing (main thread).
void set_display_scale(float s);
float display_scale();

}  // namespace gfx
