// The native game's run loop, the top of the program: what main hands over, window
// placement, the game window and its GL context, the loop state, the window event handler
// with the frame pacing, and the photo run. It brings in the application, the renderer and
// the window layer, so nothing below it includes this header. Main thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "grafico/gfx.hpp"
#include "nucleo/lib.hpp"
#include "plat/janela.hpp"

namespace laco {

// What main hands to the game's run function; given away by value.
struct RunConfig {
    std::filesystem::path cache_dir;                   // option, layout, account and content-cache files
    std::string map_code;                              // map of the first match
    std::optional<std::filesystem::path> handoff;      // match hand-off file, in hand-off mode
    // The per-user data folder in hand-off mode: its own "partida.json", when that is the
    // hand-off file, is deleted at exit. No other file ever is.
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::string> photo;                  // photo file name of the photo diagnostic
    std::uint64_t bots = 15;                           // offline bots of a training match
    std::uint32_t max_texture = 512;                   // largest texture edge uploaded, pixels
};

// Where the game window goes; kept to build the window again at a later resume.
struct WindowPlacement {
    std::uint32_t width = 1280, height = 720;   // client area, physical pixels, at least 1
    std::optional<lib::WindowGeometry> geometry;
};

// The window with its current context, present from a resume to the next suspend.
struct GlState {
    std::unique_ptr<plat::Janela> window;
    plat::Contexto context;
    std::optional<gfx::Renderer> renderer;
};

// The one record the event loop owns.
struct LoopState {
    app::App app;
    plat::ConfigGl gl_config;
    std::optional<std::string> photo;
    WindowPlacement placement;
    lib::Instante last_right_press;
    lib::Instante last_frame;
    app::Dedos fingers;
    std::unique_ptr<plat::Janela> start_window;    // taken by the first resume
    std::optional<plat::Contexto> waiting_context;  // not current; taken by a resume
    std::optional<GlState> gl;
    std::optional<std::string> start_screen;        // KV_TELA
    float cursor_x = 0, cursor_y = 0;
    std::uint32_t modifiers = 0;                    // plat::modificador bits
    std::uint32_t photo_frames = 0;
    std::uint32_t fx_hold_frames = 0;               // frames the photo waited for the effects' catalogue
    std::uint32_t fx_texture_hold = 0;              // ... and for the impacts' textures
    bool fx_flash_again = false;                    // the lone flash went off again after that wait
    bool scene_held = false;                        // the photo waits: its next frame ages nothing
    float cpu_ms = 0;
    std::uint32_t timed_frames = 0;
    int exit_status = 0;                            // the process's, once the loop ends
    bool focused = true;
    bool cursor_grabbed = false;
    bool right_held = false;
    bool photo_mode = false;
    bool auto_play = false;
    bool first_show_done = false;
};

// One context request (the window layer's by default; tests put a failing one in front).
using ContextRequest = std::function<std::expected<plat::Contexto, std::string>(plat::Janela&, plat::TipoContexto)>;

// Client size from KV_WH, else KV_FOTO_WH, else 1280 x 720 ("<w>x<h>", unsigned decimals;
// a set but malformed KV_WH gives the default); each side at least 1.
std::pair<std::uint32_t, std::uint32_t> window_size(const std::optional<std::string>& kv_wh,
                                                    const std::optional<std::string>& kv_foto_wh);
// KV_JANELA: exactly five list integers with a width and height of at least 1; the
// low bits give the fields (a side whose low 32 bits are 0 becomes 1).
std::optional<lib::WindowGeometry> parse_geometry(std::string_view text);
// The placement from the environment (KV_WH, KV_FOTO_WH, KV_JANELA).
WindowPlacement window_placement();
// Index of the chosen configuration: fewer samples win, then the deeper depth buffer with
// depths above 24 counted as 24; ties keep the earlier. Nothing for an empty list.
std::optional<std::size_t> choose_gl_config(std::span<const plat::ConfigGl> configs);
// The game window's attributes ("Tarvix", hidden, resizable, decorated, icon).
plat::AtributosJanela window_attributes(const WindowPlacement& placement);
// A GL function's address from the current context.
void* gl_proc_address(const char* name);
// An ES 2.0 context, else a GL 2.1 one; the error is the second request's.
std::expected<plat::Contexto, std::string> create_gl_context(plat::Janela& window, const ContextRequest& request);

// Everything before the loop: the App and its hand-off, placement, hidden window, GL
// configuration and context (fatal when they cannot be made), the loop state.
LoopState prepare_run(RunConfig cfg, const ContextRequest& request = plat::criar_contexto);
// Runs the native game until its loop ends (window closed, back at the main menu, exit
// request); gives the process's exit status (not 0 when a photo could not be taken).
int run(plat::Laco loop, RunConfig cfg);
// The loop's handler: every event goes to handle_event.
void run_event_handler(LoopState& s, const plat::Evento& e, plat::Controle& c);
// One event of the game window: input routing, fullscreen, resume and suspend, the first
// show, cursor capture, and the frame with its cap, time step and swap.
void handle_event(LoopState& s, const plat::Evento& e, plat::Controle& c);

// ---- Photo run (laco_foto.cpp) ----
// KV_CLIQUE: the counted frame of a synthetic right press; none when unset or no number.
std::optional<std::uint32_t> click_frame();
// Writes the image as PNG, or as JPEG when the name ends in ".jpg" or ".jpeg" (any case).
std::expected<void, std::string> write_photo(const std::filesystem::path& path, const imagem::RgbaImage& image);
// "CPU por quadro (...): {:.2} ms em media ({} quadros)"; no frame divides by 1.
std::string cpu_line(float cpu_ms, std::uint32_t frames);
// The photo timeline after this idle pass's frame (`w` x `h`, its tick lasting `tick`):
// the timing, the gate, one counter step with its staged actions, and at 240 the capture,
// its log lines and the exit request. A match that failed to load ends the run at once with
// a line and exit status 1. Needs the renderer that drew the frame.
void photo_step(LoopState& s, gfx::Renderer& r, std::uint32_t w, std::uint32_t h, std::chrono::nanoseconds tick,
                plat::Controle& c);

}  // namespace laco
