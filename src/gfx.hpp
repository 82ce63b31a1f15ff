// The OpenGL renderer. For now only what the window loop needs of it: a renderer built
// on a fresh context that can clear the frame, the display scale, and the GL function
// table it is built from. The full renderer replaces this.
#pragma once
#include <cstdint>
#include <expected>
#include <string>

namespace plat {
class Janela;
}

namespace gfx {

// Gives a GL function's address in the current context, or nullptr.
using GlLoader = void* (*)(const char* name);

// The GL functions the renderer calls, loaded from the current context.
struct Gl {
    void (*ClearColor)(float, float, float, float) = nullptr;
    void (*Clear)(std::uint32_t) = nullptr;
    void (*Viewport)(std::int32_t, std::int32_t, std::int32_t, std::int32_t) = nullptr;
    const unsigned char* (*GetString)(std::uint32_t) = nullptr;
    // Every function or an error naming the first one missing.
    static std::expected<Gl, std::string> load(GlLoader loader);
};

class Renderer {
public:
    // Takes the loaded function table; main thread, context current.
    static std::expected<Renderer, std::string> create(Gl gl);
    // The driver's renderer string (GL_RENDERER).
    std::string gpu() const;
    // The driver's version string (GL_VERSION).
    std::string version() const;
    // Sets the viewport to the frame and clears it to one colour.
    void clear(std::uint32_t w, std::uint32_t h, float r, float g, float b);

    std::uint32_t draw_calls = 0;   // draw calls issued while drawing the last frame

private:
    explicit Renderer(Gl gl) : gl_(gl) {}
    Gl gl_;
};

// The display scale of the window: KV_DPR when set and readable, else the window's own.
float device_pixel_ratio(const plat::Janela& janela);
// The process-wide display scale read by 2D drawing (main thread).
void set_display_scale(float s);
float display_scale();

}  // namespace gfx
