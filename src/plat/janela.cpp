/*
 * Wraps SDL's window, GL context and event queue for a loop that calls a single handler.
 * `Laco::criar` starts SDL first; `criar_janela` then sets the GL attributes and makes the window,
 * `criar_contexto` makes a context but leaves it released, and `tornar_atual` binds it before GL
 * is used. `Laco::executar` drains the queue through `traduzir`, which turns an SDL event into
 * zero or more events of the program, then serves a pending redraw and ends the round with
 * `Ocioso`. The redraw flag is process-wide and shared by `Janela` and the loop. Windows and
 * contexts must be gone before `Laco`, whose destructor shuts SDL down.
 */
#include "plat/janela.hpp"

#include <SDL.h>

#include <fmt/format.h>

namespace plat {
namespace {

// `traduzir` passes SDL's key symbol on unchanged as `logica`, so this constant has to stay equal
// to SDL's own value.
static_assert(logica::BrowserBack == static_cast<std::uint32_t>(SDLK_AC_BACK));

// One game window at a time: its redraw request is the loop's.
bool g_redesenho = false;

// Call it right after the failing SDL call: the error text is a single slot per thread that later
// SDL calls may overwrite.
std::string erro_sdl(std::string_view onde) { return fmt::format("{}: {}", onde, SDL_GetError()); }

// Each KMOD mask covers the left and the right key, so left Shift with right Ctrl gives Shift and
// Control. Lock states such as Caps Lock are dropped.
std::uint32_t bits_modificadores(std::uint16_t mod) {
    std::uint32_t b = 0;
    if (mod & KMOD_SHIFT) b |= modificador::Shift;
    if (mod & KMOD_CTRL) b |= modificador::Control;
    if (mod & KMOD_ALT) b |= modificador::Alt;
    if (mod & KMOD_GUI) b |= modificador::Super;
    return b;
}

// These attributes are SDL's global state and act only on windows and contexts made afterwards, so
// this has to run before each creation. All three are set in both branches because values from an
// earlier request would otherwise remain.
void pedir_contexto(TipoContexto tipo) {
    if (tipo == TipoContexto::Es20) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    } else {
        // No profile: a legacy context, as asked for 2.1.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    }
}

}  // namespace

// ---- Window ----

Janela::~Janela() {
    if (w_) SDL_DestroyWindow(w_);
}

// The drawable's size in pixels, which can exceed the window's own size on a high-density display.
// Negative values are raised to 0 before the cast, where they would wrap to huge sizes.
std::pair<std::uint32_t, std::uint32_t> Janela::tamanho_cliente() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(w_, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

float Janela::escala() const {
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(w_, &w, &h);
    SDL_GL_GetDrawableSize(w_, &dw, &dh);
    // Pixels per window unit, taken from the widths: 1600 over 800 gives 2.0. A zero width gives
    // 1.0, so there is no division by zero and no zero scale for callers.
    return w > 0 && dw > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f;
}

void Janela::mostrar() { SDL_ShowWindow(w_); }
bool Janela::visivel() const { return SDL_GetWindowFlags(w_) & SDL_WINDOW_SHOWN; }
bool Janela::minimizada() const { return SDL_GetWindowFlags(w_) & SDL_WINDOW_MINIMIZED; }
bool Janela::focada() const { return SDL_GetWindowFlags(w_) & SDL_WINDOW_INPUT_FOCUS; }
void Janela::trazer_para_frente() { SDL_RaiseWindow(w_); }
// The desktop fullscreen flag contains this bit, so the test also holds for the mode that
// `set_tela_cheia` chooses.
bool Janela::tela_cheia() const { return SDL_GetWindowFlags(w_) & SDL_WINDOW_FULLSCREEN; }
// Desktop fullscreen covers the screen at its present resolution and leaves the video mode alone;
// 0 returns to a window.
void Janela::set_tela_cheia(bool ligada) { SDL_SetWindowFullscreen(w_, ligada ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }
// Relative mode hides the cursor and keeps it from stopping at the screen's edge; movement is then
// read from the deltas that `traduzir` sends as `MovimentoBruto`.
void Janela::capturar_cursor(bool ligado) { SDL_SetRelativeMouseMode(ligado ? SDL_TRUE : SDL_FALSE); }
// Only raises a flag, so several requests within one round of the loop lead to a single
// `PedidoRedesenho`.
void Janela::pedir_redesenho() { g_redesenho = true; }

std::expected<void, std::string> Janela::trocar_buffers() {
    // Without this, an error left by an earlier call would be taken for a failure of this swap.
    SDL_ClearError();
    SDL_GL_SwapWindow(w_);
    // SDL reports no result for a swap; a fresh error text is the only sign of failure.
    if (const char* e = SDL_GetError(); e && *e) return std::unexpected(std::string(e));
    return {};
}

Contexto& Contexto::operator=(Contexto&& o) noexcept {
    // Assigning an object to itself must not delete the context that it is about to keep.
    if (this != &o) {
        if (c_) SDL_GL_DeleteContext(c_);
        // The source is left empty, so its destructor deletes nothing and each context has one
        // owner.
        c_ = std::exchange(o.c_, nullptr);
    }
    return *this;
}

Contexto::~Contexto() {
    if (c_) SDL_GL_DeleteContext(c_);
}

// Makes the window and, if given, its icon. The order is fixed: the GL attributes come first,
// because the pixel format is chosen when the window is made and cannot be changed later. A
// failure to make the window returns SDL's text; a failure to make the icon is ignored.
std::expected<std::unique_ptr<Janela>, std::string> criar_janela(const AtributosJanela& a, ConfigGl config) {
    // Colour and depth sizes are minimums to SDL, so the display may give more; `config_atual`
    // tells what was obtained.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, static_cast<int>(config.profundidade));
    // Both values are needed: 4 samples ask for one multisample buffer with 4 samples, and 0
    // samples turn both off, also after an earlier attempt that had them on.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, config.amostras > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, static_cast<int>(config.amostras));
    // SDL picks its GL library (GLX or EGL) for the profile asked when the first GL window
    // is made: ask for the first context kind tried.
    pedir_contexto(TipoContexto::Es20);

    Uint32 flags = SDL_WINDOW_OPENGL;
    if (a.oculta) flags |= SDL_WINDOW_HIDDEN;
    if (a.redimensionavel) flags |= SDL_WINDOW_RESIZABLE;
    if (!a.decorada) flags |= SDL_WINDOW_BORDERLESS;
    if (a.maximizada) flags |= SDL_WINDOW_MAXIMIZED;
    if (a.tela_cheia) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Without a position, the window system places the window.
    const int x = a.posicao ? a.posicao->first : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    const int y = a.posicao ? a.posicao->second : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    // SDL takes int sizes; larger than any screen is pointless anyway.
    const auto lado = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, 1u << 14)); };
    // `lado` caps each side at 16384, so a request for 20000 cannot reach SDL as such, and a value
    // above the int range cannot turn negative in the cast.
    SDL_Window* w = SDL_CreateWindow(a.titulo.c_str(), x, y, lado(a.largura), lado(a.altura), flags);
    if (!w) return std::unexpected(erro_sdl("janela"));
    // From here the `Janela` owns the handle, and `w` is only borrowed for the icon below.
    auto janela = std::make_unique<Janela>(w);
    if (a.icone && !a.icone->rgba.empty()) {
        // The surface uses the icon's pixels in place, so `rgba` must hold `altura` rows of
        // `largura` * 4 bytes; a 32-pixel row takes 128. The const_cast only satisfies SDL's
        // signature, as the pixels are just read. RGBA32 means the byte order R, G, B, A on any
        // machine.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(a.icone->rgba.data()), static_cast<int>(a.icone->largura),
            static_cast<int>(a.icone->altura), 32, static_cast<int>(a.icone->largura * 4), SDL_PIXELFORMAT_RGBA32);
        if (s) {
            // SDL keeps its own copy of the icon, so the surface can be freed at once and the
            // caller's pixels need not outlive this call.
            SDL_SetWindowIcon(w, s);
            SDL_FreeSurface(s);
        }
    }
    return janela;
}

std::vector<ConfigGl> configuracoes() {
    // SDL does not list the display's configurations; these are the ones the program can
    // ask for, in the order it would take them.
    return {{0, 24}, {0, 16}, {4, 24}};
}

// Asks the driver, so a context must be current. The result can differ from the configuration
// requested in `criar_janela`.
ConfigGl config_atual() {
    int prof = 0, amostras = 0, buffers = 0;
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &prof);
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers);
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &amostras);
    // The sample count is used only when a multisample buffer exists; otherwise the configuration
    // counts as having 0 samples.
    return {buffers > 0 ? static_cast<std::uint32_t>(std::max(amostras, 0)) : 0u,
            static_cast<std::uint32_t>(std::max(prof, 0))};
}

// Can be called again with the other kind after a failure, as it sets its own attributes each
// time. The error names the kind that was tried.
std::expected<Contexto, std::string> criar_contexto(Janela& j, TipoContexto tipo) {
    pedir_contexto(tipo);
    SDL_GLContext c = SDL_GL_CreateContext(j.sdl());
    if (!c) return std::unexpected(erro_sdl(tipo == TipoContexto::Es20 ? "ES 2.0" : "GL 2.1"));
    // Given an owner before anything else happens, so each later way out deletes or hands over the
    // context.
    Contexto ctx(c);
    // SDL makes a new context current on the calling thread. Releasing it leaves the choice of
    // thread and moment to the caller, who must call `tornar_atual` before using GL.
    SDL_GL_MakeCurrent(nullptr, nullptr);
    return ctx;
}

// Currency belongs to a thread: the binding holds for the calling thread only, and a context can
// be current on just one thread at a time.
std::expected<void, std::string> tornar_atual(Janela& j, const Contexto& c) {
    if (SDL_GL_MakeCurrent(j.sdl(), c.sdl()) != 0) return std::unexpected(erro_sdl("contexto"));
    return {};
}

// Only unbinds; the context stays alive and can be bound again, also on another thread after this
// call.
std::expected<void, std::string> soltar_atual() {
    if (SDL_GL_MakeCurrent(nullptr, nullptr) != 0) return std::unexpected(erro_sdl("contexto"));
    return {};
}

// Acts on the current context, so bind one first. 0 swaps at once, 1 waits for the vertical blank,
// and -1 asks for adaptive sync, which many drivers refuse; false means the interval was not
// accepted.
bool intervalo_troca(int intervalo) { return SDL_GL_SetSwapInterval(intervalo) == 0; }

// Look functions up with their context current: on some platforms the addresses depend on it.
void* proc_address(const char* nome) { return SDL_GL_GetProcAddress(nome); }

// ---- Event loop ----

std::expected<Laco, std::string> Laco::criar() {
    // Touch and mouse stay apart: a finger must not also click.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // X11 drops a press that it reads within 10 ms of the window's focus. A slow frame reads
    // the focus and a click that followed it together, and the click would be lost.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The hints above are set before this, so they already hold when the video driver starts.
    // Starting video also starts SDL's event queue.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::unexpected(erro_sdl("video"));
    return Laco();
}

Laco::~Laco() {
    // `vivo_` decides which object shuts SDL down. SDL_Quit ends the library for the whole
    // process, so a `Janela` or `Contexto` destroyed later would hand a dead handle to SDL.
    if (vivo_) SDL_Quit();
}

// Runs on the calling thread until the handler sets `c.sair`. The handler steers the loop through
// the same `Controle` on each call.
std::expected<void, std::string> Laco::executar(const Handler& handler) {
    Controle c;
    // Sent once before any event, so the program's start and a return from the background reach
    // the handler as the same event.
    handler(Retomado{}, c);
    SDL_Event e;
    // Tested once per round: after `sair` is set, the events still queued, a pending redraw and
    // one last `Ocioso` are delivered before the loop ends.
    while (!c.sair) {
        // Polling returns at once, for continuous frames; waiting sleeps until an event comes and
        // uses no processor time. `c.polling` is read anew each round, so a change takes effect in
        // the next one.
        bool veio = c.polling ? SDL_PollEvent(&e) : SDL_WaitEvent(&e);
        while (veio) {
            for (const auto& ev : traduzir(e)) handler(ev, c);
            // Drains the queue before any drawing, so a burst of input costs one redraw and not
            // one per event.
            veio = SDL_PollEvent(&e);
        }
        if (g_redesenho) {
            // Cleared before the call, so that a request made while drawing is kept for the next
            // round.
            g_redesenho = false;
            handler(PedidoRedesenho{}, c);
        }
        // Closes each round, even one without events, after all input and the redraw.
        handler(Ocioso{}, c);
    }
    return {};
}

// Maps a key's place on the keyboard, whatever the layout: on a French layout the key at the US Q
// position still gives KeyQ, while `logica` holds the letter a. Bindings made on these codes
// therefore keep their place when the layout changes.
std::optional<Codigo> codigo_de_scancode(std::uint32_t scancode) {
    switch (static_cast<SDL_Scancode>(scancode)) {
    case SDL_SCANCODE_A: return Codigo::KeyA;
    case SDL_SCANCODE_B: return Codigo::KeyB;
    case SDL_SCANCODE_C: return Codigo::KeyC;
    case SDL_SCANCODE_D: return Codigo::KeyD;
    case SDL_SCANCODE_E: return Codigo::KeyE;
    case SDL_SCANCODE_F: return Codigo::KeyF;
    case SDL_SCANCODE_G: return Codigo::KeyG;
    case SDL_SCANCODE_H: return Codigo::KeyH;
    case SDL_SCANCODE_I: return Codigo::KeyI;
    case SDL_SCANCODE_J: return Codigo::KeyJ;
    case SDL_SCANCODE_K: return Codigo::KeyK;
    case SDL_SCANCODE_L: return Codigo::KeyL;
    case SDL_SCANCODE_M: return Codigo::KeyM;
    case SDL_SCANCODE_N: return Codigo::KeyN;
    case SDL_SCANCODE_O: return Codigo::KeyO;
    case SDL_SCANCODE_P: return Codigo::KeyP;
    case SDL_SCANCODE_Q: return Codigo::KeyQ;
    case SDL_SCANCODE_R: return Codigo::KeyR;
    case SDL_SCANCODE_S: return Codigo::KeyS;
    case SDL_SCANCODE_T: return Codigo::KeyT;
    case SDL_SCANCODE_U: return Codigo::KeyU;
    case SDL_SCANCODE_V: return Codigo::KeyV;
    case SDL_SCANCODE_W: return Codigo::KeyW;
    case SDL_SCANCODE_X: return Codigo::KeyX;
    case SDL_SCANCODE_Y: return Codigo::KeyY;
    case SDL_SCANCODE_Z: return Codigo::KeyZ;
    case SDL_SCANCODE_0: return Codigo::Digit0;
    case SDL_SCANCODE_1: return Codigo::Digit1;
    case SDL_SCANCODE_2: return Codigo::Digit2;
    case SDL_SCANCODE_3: return Codigo::Digit3;
    case SDL_SCANCODE_4: return Codigo::Digit4;
    case SDL_SCANCODE_5: return Codigo::Digit5;
    case SDL_SCANCODE_6: return Codigo::Digit6;
    case SDL_SCANCODE_7: return Codigo::Digit7;
    case SDL_SCANCODE_8: return Codigo::Digit8;
    case SDL_SCANCODE_9: return Codigo::Digit9;
    case SDL_SCANCODE_F1: return Codigo::F1;
    case SDL_SCANCODE_F2: return Codigo::F2;
    case SDL_SCANCODE_F3: return Codigo::F3;
    case SDL_SCANCODE_F4: return Codigo::F4;
    case SDL_SCANCODE_F5: return Codigo::F5;
    case SDL_SCANCODE_F6: return Codigo::F6;
    case SDL_SCANCODE_F7: return Codigo::F7;
    case SDL_SCANCODE_F8: return Codigo::F8;
    case SDL_SCANCODE_F9: return Codigo::F9;
    case SDL_SCANCODE_F10: return Codigo::F10;
    case SDL_SCANCODE_F11: return Codigo::F11;
    case SDL_SCANCODE_F12: return Codigo::F12;
    case SDL_SCANCODE_F13: return Codigo::F13;
    case SDL_SCANCODE_F14: return Codigo::F14;
    case SDL_SCANCODE_F15: return Codigo::F15;
    case SDL_SCANCODE_F16: return Codigo::F16;
    case SDL_SCANCODE_F17: return Codigo::F17;
    case SDL_SCANCODE_F18: return Codigo::F18;
    case SDL_SCANCODE_F19: return Codigo::F19;
    case SDL_SCANCODE_F20: return Codigo::F20;
    case SDL_SCANCODE_F21: return Codigo::F21;
    case SDL_SCANCODE_F22: return Codigo::F22;
    case SDL_SCANCODE_F23: return Codigo::F23;
    case SDL_SCANCODE_F24: return Codigo::F24;
    // The keypad digits have codes of their own, apart from the top row, and keep them whether or
    // not Num Lock is on.
    case SDL_SCANCODE_KP_0: return Codigo::Numpad0;
    case SDL_SCANCODE_KP_1: return Codigo::Numpad1;
    case SDL_SCANCODE_KP_2: return Codigo::Numpad2;
    case SDL_SCANCODE_KP_3: return Codigo::Numpad3;
    case SDL_SCANCODE_KP_4: return Codigo::Numpad4;
    case SDL_SCANCODE_KP_5: return Codigo::Numpad5;
    case SDL_SCANCODE_KP_6: return Codigo::Numpad6;
    case SDL_SCANCODE_KP_7: return Codigo::Numpad7;
    case SDL_SCANCODE_KP_8: return Codigo::Numpad8;
    case SDL_SCANCODE_KP_9: return Codigo::Numpad9;
    case SDL_SCANCODE_GRAVE: return Codigo::Backquote;
    case SDL_SCANCODE_BACKSLASH: return Codigo::Backslash;
    // European ISO keyboards have this key in place of the US backslash key, so both share one
    // code.
    case SDL_SCANCODE_NONUSHASH: return Codigo::Backslash;
    case SDL_SCANCODE_LEFTBRACKET: return Codigo::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return Codigo::BracketRight;
    case SDL_SCANCODE_COMMA: return Codigo::Comma;
    case SDL_SCANCODE_EQUALS: return Codigo::Equal;
    // The extra ISO key next to the left Shift, distinct from the Backslash above.
    case SDL_SCANCODE_NONUSBACKSLASH: return Codigo::IntlBackslash;
    // SDL numbers the Japanese keys as international keys; they are spread over this switch by
    // their target codes: 1 and 3 here, 2, 4 and 5 further down.
    case SDL_SCANCODE_INTERNATIONAL1: return Codigo::IntlRo;
    case SDL_SCANCODE_INTERNATIONAL3: return Codigo::IntlYen;
    case SDL_SCANCODE_MINUS: return Codigo::Minus;
    case SDL_SCANCODE_PERIOD: return Codigo::Period;
    case SDL_SCANCODE_APOSTROPHE: return Codigo::Quote;
    case SDL_SCANCODE_SEMICOLON: return Codigo::Semicolon;
    case SDL_SCANCODE_SLASH: return Codigo::Slash;
    case SDL_SCANCODE_LALT: return Codigo::AltLeft;
    case SDL_SCANCODE_RALT: return Codigo::AltRight;
    case SDL_SCANCODE_BACKSPACE: return Codigo::Backspace;
    case SDL_SCANCODE_CAPSLOCK: return Codigo::CapsLock;
    case SDL_SCANCODE_APPLICATION: return Codigo::ContextMenu;
    case SDL_SCANCODE_LCTRL: return Codigo::ControlLeft;
    case SDL_SCANCODE_RCTRL: return Codigo::ControlRight;
    case SDL_SCANCODE_RETURN: return Codigo::Enter;
    // The GUI keys are the Windows or Command keys, the ones that `bits_modificadores` reports as
    // Super.
    case SDL_SCANCODE_LGUI: return Codigo::SuperLeft;
    case SDL_SCANCODE_RGUI: return Codigo::SuperRight;
    case SDL_SCANCODE_LSHIFT: return Codigo::ShiftLeft;
    case SDL_SCANCODE_RSHIFT: return Codigo::ShiftRight;
    case SDL_SCANCODE_SPACE: return Codigo::Space;
    case SDL_SCANCODE_TAB: return Codigo::Tab;
    case SDL_SCANCODE_INTERNATIONAL4: return Codigo::Convert;
    case SDL_SCANCODE_INTERNATIONAL2: return Codigo::KanaMode;
    case SDL_SCANCODE_LANG1: return Codigo::Lang1;
    case SDL_SCANCODE_LANG2: return Codigo::Lang2;
    case SDL_SCANCODE_LANG3: return Codigo::Lang3;
    case SDL_SCANCODE_LANG4: return Codigo::Lang4;
    case SDL_SCANCODE_LANG5: return Codigo::Lang5;
    case SDL_SCANCODE_INTERNATIONAL5: return Codigo::NonConvert;
    case SDL_SCANCODE_DELETE: return Codigo::Delete;
    case SDL_SCANCODE_END: return Codigo::End;
    case SDL_SCANCODE_HELP: return Codigo::Help;
    case SDL_SCANCODE_HOME: return Codigo::Home;
    case SDL_SCANCODE_INSERT: return Codigo::Insert;
    case SDL_SCANCODE_PAGEDOWN: return Codigo::PageDown;
    case SDL_SCANCODE_PAGEUP: return Codigo::PageUp;
    case SDL_SCANCODE_DOWN: return Codigo::ArrowDown;
    case SDL_SCANCODE_LEFT: return Codigo::ArrowLeft;
    case SDL_SCANCODE_RIGHT: return Codigo::ArrowRight;
    case SDL_SCANCODE_UP: return Codigo::ArrowUp;
    case SDL_SCANCODE_NUMLOCKCLEAR: return Codigo::NumLock;
    case SDL_SCANCODE_KP_PLUS: return Codigo::NumpadAdd;
    case SDL_SCANCODE_KP_BACKSPACE: return Codigo::NumpadBackspace;
    case SDL_SCANCODE_KP_CLEAR: return Codigo::NumpadClear;
    case SDL_SCANCODE_KP_CLEARENTRY: return Codigo::NumpadClearEntry;
    case SDL_SCANCODE_KP_COMMA: return Codigo::NumpadComma;
    case SDL_SCANCODE_KP_PERIOD: return Codigo::NumpadDecimal;
    case SDL_SCANCODE_KP_DIVIDE: return Codigo::NumpadDivide;
    case SDL_SCANCODE_KP_ENTER: return Codigo::NumpadEnter;
    case SDL_SCANCODE_KP_EQUALS: return Codigo::NumpadEqual;
    case SDL_SCANCODE_KP_HASH: return Codigo::NumpadHash;
    case SDL_SCANCODE_KP_MEMADD: return Codigo::NumpadMemoryAdd;
    case SDL_SCANCODE_KP_MEMCLEAR: return Codigo::NumpadMemoryClear;
    case SDL_SCANCODE_KP_MEMRECALL: return Codigo::NumpadMemoryRecall;
    case SDL_SCANCODE_KP_MEMSTORE: return Codigo::NumpadMemoryStore;
    case SDL_SCANCODE_KP_MEMSUBTRACT: return Codigo::NumpadMemorySubtract;
    case SDL_SCANCODE_KP_MULTIPLY: return Codigo::NumpadMultiply;
    case SDL_SCANCODE_KP_LEFTPAREN: return Codigo::NumpadParenLeft;
    case SDL_SCANCODE_KP_RIGHTPAREN: return Codigo::NumpadParenRight;
    case SDL_SCANCODE_KP_MINUS: return Codigo::NumpadSubtract;
    case SDL_SCANCODE_ESCAPE: return Codigo::Escape;
    case SDL_SCANCODE_PRINTSCREEN: return Codigo::PrintScreen;
    case SDL_SCANCODE_SCROLLLOCK: return Codigo::ScrollLock;
    case SDL_SCANCODE_PAUSE: return Codigo::Pause;
    case SDL_SCANCODE_AC_BACK: return Codigo::BrowserBack;
    case SDL_SCANCODE_AC_BOOKMARKS: return Codigo::BrowserFavorites;
    case SDL_SCANCODE_AC_FORWARD: return Codigo::BrowserForward;
    case SDL_SCANCODE_AC_HOME: return Codigo::BrowserHome;
    case SDL_SCANCODE_AC_REFRESH: return Codigo::BrowserRefresh;
    case SDL_SCANCODE_AC_SEARCH: return Codigo::BrowserSearch;
    case SDL_SCANCODE_AC_STOP: return Codigo::BrowserStop;
    case SDL_SCANCODE_EJECT: return Codigo::Eject;
    case SDL_SCANCODE_COMPUTER: return Codigo::LaunchApp1;
    case SDL_SCANCODE_CALCULATOR: return Codigo::LaunchApp2;
    case SDL_SCANCODE_MAIL: return Codigo::LaunchMail;
    case SDL_SCANCODE_AUDIOPLAY: return Codigo::MediaPlayPause;
    case SDL_SCANCODE_MEDIASELECT: return Codigo::MediaSelect;
    case SDL_SCANCODE_AUDIOSTOP: return Codigo::MediaStop;
    case SDL_SCANCODE_AUDIONEXT: return Codigo::MediaTrackNext;
    case SDL_SCANCODE_AUDIOPREV: return Codigo::MediaTrackPrevious;
    case SDL_SCANCODE_POWER: return Codigo::Power;
    case SDL_SCANCODE_SLEEP: return Codigo::Sleep;
    case SDL_SCANCODE_VOLUMEDOWN: return Codigo::AudioVolumeDown;
    case SDL_SCANCODE_MUTE: return Codigo::AudioVolumeMute;
    case SDL_SCANCODE_VOLUMEUP: return Codigo::AudioVolumeUp;
    case SDL_SCANCODE_CANCEL: return Codigo::Abort;
    case SDL_SCANCODE_AGAIN: return Codigo::Again;
    case SDL_SCANCODE_COPY: return Codigo::Copy;
    case SDL_SCANCODE_CUT: return Codigo::Cut;
    case SDL_SCANCODE_FIND: return Codigo::Find;
    case SDL_SCANCODE_PASTE: return Codigo::Paste;
    case SDL_SCANCODE_SELECT: return Codigo::Select;
    case SDL_SCANCODE_UNDO: return Codigo::Undo;
    // Unlisted keys and SDL's unknown scancode give none; the key event is still sent, with only
    // its logical symbol to go by.
    default: return std::nullopt;
    }
}

// Returns the events in the order in which the handler must see them; an SDL event of no interest
// gives an empty list. Keeps no state of its own.
std::vector<Evento> traduzir(const SDL_Event& e) {
    std::vector<Evento> out;
    switch (e.type) {
    // SDL also posts this after the last window was asked to close, so closing the only window can
    // deliver `FecharPedido` twice; the handler has to accept a repeat.
    case SDL_QUIT:
        out.emplace_back(FecharPedido{});
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        // SDL sends this for each change of size, whether by the user or by the program. The
        // RESIZED event that may follow it is ignored, so one change is not handled twice.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.emplace_back(Redimensionada{e.window.data1, e.window.data2});
            break;
        case SDL_WINDOWEVENT_CLOSE:
            out.emplace_back(FecharPedido{});
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.emplace_back(Foco{true});
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.emplace_back(Foco{false});
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // Sent before the key itself, so the handler already has the current modifiers when it
        // looks at the key: Ctrl with C arrives as Control, then C.
        out.emplace_back(Modificadores{bits_modificadores(e.key.keysym.mod)});
        Tecla t;
        // The symbol depends on the layout and the scancode on the position; both are passed on,
        // so text-like shortcuts and place-based bindings can each use their own.
        t.logica = static_cast<std::uint32_t>(e.key.keysym.sym);
        t.fisica = codigo_de_scancode(static_cast<std::uint32_t>(e.key.keysym.scancode));
        t.pressionada = e.type == SDL_KEYDOWN;
        // Set for the presses that the system generates while a key is held, so that an action
        // meant for one press can skip them.
        t.repeticao = e.key.repeat != 0;
        out.emplace_back(std::move(t));
        break;
    }
    case SDL_MOUSEMOTION:
        // The hint set in `Laco::criar` already turns off mouse events made from touches; this
        // drops one that comes all the same, so a finger gives only `Toque`.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        out.emplace_back(CursorMovido{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
        // The delta is sent besides the position because, with the cursor captured, the delta is
        // what carries the movement.
        out.emplace_back(MovimentoBruto{static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel)});
        break;
    case SDL_MOUSEWHEEL: {
        // The precise value keeps fractions of a notch from smooth wheels and touchpads, which the
        // integer field would round away. Horizontal scrolling is not read.
        float y = e.wheel.preciseY;
        // With natural scrolling the system reports the opposite sign; undoing it makes the value
        // follow the wheel's own direction, so -1 becomes 1.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        out.emplace_back(Roda{y, 0});
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        // The middle and side buttons all become `Outro`, so the handler cannot tell them apart.
        Botao b = e.button.button == SDL_BUTTON_LEFT    ? Botao::Esquerdo
                  : e.button.button == SDL_BUTTON_RIGHT ? Botao::Direito
                                                        : Botao::Outro;
        // The position goes first, so that the click is judged where it happened even if no motion
        // event came before it.
        out.emplace_back(CursorMovido{static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
        out.emplace_back(BotaoMouse{b, e.type == SDL_MOUSEBUTTONDOWN});
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // Finger positions come normalised to the window.
        int w = 1, h = 1;
        // Scales to drawable pixels: x 0.5 in a 1280-pixel drawable gives 640. If the window is
        // not found, w and h stay 1 and the position remains normalised.
        if (SDL_Window* win = SDL_GetWindowFromID(e.tfinger.windowID)) SDL_GL_GetDrawableSize(win, &w, &h);
        // 0 is down, 1 is motion and 2 is up.
        std::uint8_t fase = e.type == SDL_FINGERDOWN ? 0 : e.type == SDL_FINGERMOTION ? 1 : 2;
        // The finger's id stays the same from down to up, which lets the handler follow several
        // fingers at once.
        out.emplace_back(Toque{fase, static_cast<std::uint64_t>(e.tfinger.fingerId), e.tfinger.x * static_cast<float>(w),
                               e.tfinger.y * static_cast<float>(h)});
        break;
    }
    // Sent on mobile systems when the program has left the screen; the matching return below gives
    // the same `Retomado` as the loop's start.
    case SDL_APP_DIDENTERBACKGROUND:
        out.emplace_back(Suspenso{});
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        out.emplace_back(Retomado{});
        break;
    default:
        break;
    }
    return out;
}

}  // namespace plat
