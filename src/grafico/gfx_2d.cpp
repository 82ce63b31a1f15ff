// The 2D lists: shapes and discs, glyphs, textured quads and clipped image quads, each
// uploaded into the stream buffer and drawn with one draw call.
#include <epoxy/gl.h>

#include <cmath>
#include <limits>

#include "grafico/gfx.hpp"
#include "grafico/gfx_interno.hpp"

namespace gfx {
namespace {

// Turns lists of rectangles, glyphs and image quads into triangles in target pixels and draws each
// list with one call. The list methods rebuild the shared scratch `ui_vertices_`, six vertices a
// quad, and hand it to `draw_ui`, the textured ones through `flush_textured_batch`, which resolves
// the handle first. `draw_ui` sets its own state, replaces the stream buffer's contents and leaves
// the depth test, culling, blending and attribute array 3 off, so a 3D pass that follows has to
// switch on what it needs.
constexpr std::int32_t kUiStride = sizeof(UiVertex);
static_assert(sizeof(UiVertex) == 32);

// Disc corners run from -1 to 1 across the rectangle; -9 marks a plain rectangle.
constexpr float kRectUv = -9.0f;

using interno::byte_offset;

// Two triangles: top-left, top-right, bottom-right, top-left, bottom-right, bottom-left.
void push_quad(std::vector<UiVertex>& out, const std::array<std::array<float, 2>, 4>& pos,
               const std::array<std::array<float, 2>, 4>& uv, float r, float g, float b, float a) {
    for (int k : {0, 1, 2, 0, 2, 3})
        out.push_back({pos[k][0], pos[k][1], uv[k][0], uv[k][1], r, g, b, a});
}

void push_glyph(std::vector<UiVertex>& out, const GlyphQuad& q) {
    push_quad(out, {{{q.x, q.y}, {q.x + q.w, q.y}, {q.x + q.w, q.y + q.h}, {q.x, q.y + q.h}}},
              {{{q.u_min, q.v_min}, {q.u_max, q.v_min}, {q.u_max, q.v_max}, {q.u_min, q.v_max}}}, q.r, q.g, q.b, q.a);
}

// Truncation towards zero, saturating at the integer range; NaN gives 0.
std::int32_t to_int(float v) {
    // Tested first because a NaN fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    // The literal rounds to 2147483648 as a float, the first value too large for the integer, so
    // whatever passes both bounds can be cast.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

// On a target 720 high, a clip with y 100 and h 50 covers rows 100 to 150 from the top, so its box
// starts at 720 - 100 - 50 = 570 from the bottom.
std::array<std::int32_t, 4> scissor_box(const ClipRect& clip, std::uint32_t height) {
    // GL's scissor origin is the bottom-left corner.
    const float y = static_cast<float>(height) - clip.y - clip.h;
    // A negative size is refused by the GL, which would keep a stale box: clip it all away.
    return {to_int(clip.x), to_int(y), std::max(to_int(std::ceil(clip.w)), 0), std::max(to_int(std::ceil(clip.h)), 0)};
}

void Renderer::draw_ui(std::uint32_t program, const Ui2d& ui, std::uint32_t texture, std::uint32_t width,
                       std::uint32_t height, std::span<const UiVertex> vertices) {
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.UseProgram(program);
    if (ui.scr) gl.Uniform2f(*ui.scr, static_cast<float>(width), static_cast<float>(height));
    if (ui.font) gl.Uniform1i(*ui.font, 0);
    // Shapes pass 0 and leave the current texture binding alone.
    if (texture != 0) {
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, texture);
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, stream_buffer);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<std::ptrdiff_t>(vertices.size_bytes()), vertices.data(),
                  GL_STREAM_DRAW);
    // `UiVertex` feeds arrays 0 to 2 only. Array 3, left enabled by the 3D passes, would still
    // point into one of their buffers; `start_pass` enables it again for the next frame.
    gl.DisableVertexAttribArray(3);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kUiStride, byte_offset(0));
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kUiStride, byte_offset(8));
    gl.VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, kUiStride, byte_offset(16));
    gl.DrawArrays(GL_TRIANGLES, 0, static_cast<std::int32_t>(vertices.size()));
    gl.Disable(GL_BLEND);
    ++draw_calls;
}

void Renderer::draw_shapes(std::uint32_t width, std::uint32_t height, std::span<const UiShape> shapes) {
    if (shapes.empty()) return;
    ui_vertices_.clear();
    for (const UiShape& s : shapes) {
        // A plain rectangle gets -9 at all four corners, so interpolation keeps it at -9 across
        // the whole quad and no pixel falls in the disc range of -1 to 1.
        const float lo = s.disc ? -1.0f : kRectUv, hi = s.disc ? 1.0f : kRectUv;
        push_quad(ui_vertices_, {{{s.x, s.y}, {s.x + s.w, s.y}, {s.x + s.w, s.y + s.h}, {s.x, s.y + s.h}}},
                  {{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}}, s.r, s.g, s.b, s.a);
    }
    draw_ui(shape_program, shape_ui_, 0, width, height, ui_vertices_);
}

void Renderer::draw_glyphs(std::uint32_t width, std::uint32_t height, std::span<const GlyphQuad> glyphs) {
    if (glyphs.empty() || font_atlas == 0) return;
    ui_vertices_.clear();
    for (const GlyphQuad& q : glyphs) push_glyph(ui_vertices_, q);
    draw_ui(glyph_program, glyph_ui_, font_atlas, width, height, ui_vertices_);
}

void Renderer::draw_textured_quads(std::uint32_t width, std::uint32_t height, std::uint32_t handle,
                                   std::span<const GlyphQuad> quads) {
    if (quads.empty()) return;
    ui_vertices_.clear();
    for (const GlyphQuad& q : quads) push_glyph(ui_vertices_, q);
    flush_textured_batch(width, height, handle, ui_vertices_);
}

void Renderer::draw_image_quads(std::uint32_t width, std::uint32_t height, std::uint32_t handle,
                                std::span<const ImageQuad> quads, const std::optional<ClipRect>& clip) {
    if (quads.empty()) return;
    ui_vertices_.clear();
    for (const ImageQuad& q : quads)
        push_quad(ui_vertices_, q.corners,
                  {{{q.u_min, q.v_min}, {q.u_max, q.v_min}, {q.u_max, q.v_max}, {q.u_min, q.v_max}}}, q.r, q.g, q.b,
                  q.a);
    if (!clip) {
        flush_textured_batch(width, height, handle, ui_vertices_);
        return;
    }
    const auto box = scissor_box(*clip, height);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(box[0], box[1], box[2], box[3]);
    flush_textured_batch(width, height, handle, ui_vertices_);
    // The scissor test also limits `glClear`, so leaving it on would cut later lists and the next
    // frame's clear down to this box.
    gl.Disable(GL_SCISSOR_TEST);
}

void Renderer::flush_textured_batch(std::uint32_t width, std::uint32_t height, std::uint32_t handle,
                                    std::span<const UiVertex> vertices) {
    // The range test has to come before the lookup; a zero entry is a released handle.
    if (handle >= ui_textures.size() || ui_textures[handle] == 0 || vertices.empty()) return;
    draw_ui(textured_program, textured_ui_, ui_textures[handle], width, height, vertices);
}

}  // namespace gfx
