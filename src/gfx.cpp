/*
 * Loads the four GL functions needed to clear a window, builds a renderer on them, and keeps the
 * display scale. A loader fills a Gl table in Gl::load, Renderer::create accepts only a full
 * table, and the renderer then calls GL through its own copy. The context must be current during
 * each of these calls. The scale is one process-wide float that starts at 1.
 */
#include "gfx.hpp"

#include <charconv>
#include <cmath>

#include "lib.hpp"
#include "plat/janela.hpp"

namespace gfx {
namespace {

constexpr std::uint32_t kColorBufferBit = 0x4000;
constexpr std::uint32_t kRenderer = 0x1F01;
constexpr std::uint32_t kVersion = 0x1F02;

float g_display_scale = 1.0f;

template <class F>
bool load_one(GlLoader loader, const char* name, F& f) {
    f = reinterpret_cast<F>(loader(name));
    return f != nullptr;
}

std::string gl_string(const Gl& gl, std::uint32_t what) {
    const unsigned char* s = gl.GetString(what);
    return s ? lib::utf8_lossy(reinterpret_cast<const char*>(s)) : std::string();
}

}  // namespace

std::expected<Gl, std::string> Gl::load(GlLoader loader) {
    Gl gl;
    // The braced list runs all four loads before the loop starts, so the error names the first
    // missing function in this order.
    for (auto [ok, name] : {std::pair{load_one(loader, "glClearColor", gl.ClearColor), "glClearColor"},
                            std::pair{load_one(loader, "glClear", gl.Clear), "glClear"},
                            std::pair{load_one(loader, "glViewport", gl.Viewport), "glViewport"},
                            std::pair{load_one(loader, "glGetString", gl.GetString), "glGetString"}})
        if (!ok) return std::unexpected(std::string("funcao GL ausente: ") + name);
    return gl;
}

std::expected<Renderer, std::string> Renderer::create(Gl gl) {
    // A default-built Gl holds null pointers, so a table that did not come from load is refused
    // here.
    if (!gl.Clear || !gl.ClearColor || !gl.Viewport || !gl.GetString)
        return std::unexpected(std::string("tabela de funcoes GL incompleta"));
    return Renderer(gl);
}

std::string Renderer::gpu() const { return gl_string(gl_, kRenderer); }
std::string Renderer::version() const { return gl_string(gl_, kVersion); }

void Renderer::clear(std::uint32_t w, std::uint32_t h, float r, float g, float b) {
    gl_.Viewport(0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    gl_.ClearColor(r, g, b, 1.0f);
    gl_.Clear(kColorBufferBit);
    draw_calls = 0;
}

float device_pixel_ratio(const plat::Janela& janela) {
    if (auto v = lib::env::get("KV_DPR")) {
        float f = 0;
        auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), f);
        // The whole text must be a finite number: "1.5x" stops at the x and falls through to the
        // window's scale.
        if (ec == std::errc() && p == v->data() + v->size() && std::isfinite(f)) return f;
    }
    return janela.escala();
}

void set_display_scale(float s) { g_display_scale = s; }
float display_scale() { return g_display_scale; }

}  // namespace gfx
