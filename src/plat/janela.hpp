// The game window layer over SDL2: the event loop, the game window, its OpenGL contexts
// and the translation of SDL events into the program's own. Nothing of SDL leaks out of
// this header. Main thread only.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace plat {

// Physical key codes, named and ordered as the W3C UI Events "code" list; the layer maps
// its own key identifiers to these.
enum class Codigo : std::uint16_t {
    Backquote, Backslash, BracketLeft, BracketRight, Comma,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Equal, IntlBackslash, IntlRo, IntlYen,
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Minus, Period, Quote, Semicolon, Slash,
    AltLeft, AltRight, Backspace, CapsLock, ContextMenu, ControlLeft, ControlRight, Enter,
    SuperLeft, SuperRight, ShiftLeft, ShiftRight, Space, Tab,
    Convert, KanaMode, Lang1, Lang2, Lang3, Lang4, Lang5, NonConvert,
    Delete, End, Help, Home, Insert, PageDown, PageUp,
    ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
    NumLock, Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
    NumpadAdd, NumpadBackspace, NumpadClear, NumpadClearEntry, NumpadComma, NumpadDecimal, NumpadDivide,
    NumpadEnter, NumpadEqual, NumpadHash, NumpadMemoryAdd, NumpadMemoryClear, NumpadMemoryRecall,
    NumpadMemoryStore, NumpadMemorySubtract, NumpadMultiply, NumpadParenLeft, NumpadParenRight, NumpadStar,
    NumpadSubtract,
    Escape, Fn, FnLock, PrintScreen, ScrollLock, Pause,
    BrowserBack, BrowserFavorites, BrowserForward, BrowserHome, BrowserRefresh, BrowserSearch, BrowserStop,
    Eject, LaunchApp1, LaunchApp2, LaunchMail, MediaPlayPause, MediaSelect, MediaStop, MediaTrackNext,
    MediaTrackPrevious, Power, Sleep, AudioVolumeDown, AudioVolumeMute, AudioVolumeUp, WakeUp,
    Meta, Hyper, Turbo, Abort, Resume, Suspend, Again, Copy, Cut, Find, Open, Paste, Props, Select, Undo,
    Hiragana, Katakana,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23,
    F24,
};
// Logical keys are SDL key codes; the one the loop reads.
namespace logica {
inline constexpr std::uint32_t BrowserBack = 0x4000010Eu;
}  // namespace logica
// Keyboard modifier bits.
namespace modificador {
inline constexpr std::uint32_t Shift = 1, Control = 2, Alt = 4, Super = 8;
}  // namespace modificador

// ---- Events ---------------------------------------------------------------------------

struct Redimensionada { std::int32_t w = 0, h = 0; };       // client area, pixels
struct FecharPedido {};
struct Foco { bool focada = false; };
struct Modificadores { std::uint32_t bits = 0; };
struct CursorMovido { float x = 0, y = 0; };                  // window pixels
struct Roda { std::optional<float> linhas; float pixels = 0; };  // vertical, positive upwards
enum class Botao { Esquerdo, Direito, Outro };
struct BotaoMouse { Botao botao = Botao::Outro; bool pressionado = false; };
struct Toque { std::uint8_t fase = 0; std::uint64_t id = 0; float x = 0, y = 0; };  // 0 down, 1 move, 2 up/cancel
struct MovimentoBruto { float dx = 0, dy = 0; };
struct Tecla {
    std::uint32_t logica = 0;
    std::optional<Codigo> fisica;          // absent when the layer cannot identify the key
    bool pressionada = false;
    bool repeticao = false;
    std::string texto;
};
struct PedidoRedesenho {};
struct Suspenso {};
struct Retomado {};
struct Ocioso {};   // the loop has handled every waiting event
using Evento = std::variant<Redimensionada, FecharPedido, Foco, Modificadores, CursorMovido, Roda, BotaoMouse,
                            Toque, MovimentoBruto, Tecla, PedidoRedesenho, Suspenso, Retomado, Ocioso>;

// What the handler asks of the loop during a pass.
struct Controle {
    bool polling = false;   // never sleep waiting for events
    bool sair = false;      // end the loop after this pass
};

// ---- Window ---------------------------------------------------------------------------

struct Icone {
    std::uint32_t largura = 0, altura = 0;
    std::vector<std::uint8_t> rgba;   // 8-bit RGBA, rows top to bottom
};

struct AtributosJanela {
    std::string titulo;
    std::uint32_t largura = 1, altura = 1;                        // client area, pixels
    std::optional<std::pair<std::int32_t, std::int32_t>> posicao;  // outer position
    bool oculta = true;
    bool redimensionavel = true;
    bool decorada = true;
    bool maximizada = false;
    bool tela_cheia = false;   // borderless, on the current monitor
    std::optional<Icone> icone;
};

// A GL framebuffer configuration: what the choice rule compares.
struct ConfigGl {
    std::uint32_t amostras = 0;
    std::uint32_t profundidade = 0;   // depth-buffer bits
};

enum class TipoContexto { Es20, Gl21 };

// The game window; on SDL its GL surface is the window itself.
class Janela {
public:
    explicit Janela(SDL_Window* w) : w_(w) {}
    Janela(const Janela&) = delete;
    Janela& operator=(const Janela&) = delete;
    ~Janela();

    // Drawable size in physical pixels.
    std::pair<std::uint32_t, std::uint32_t> tamanho_cliente() const;
    // Physical pixels per window unit.
    float escala() const;
    void mostrar();
    bool visivel() const;
    bool minimizada() const;
    bool focada() const;
    void trazer_para_frente();
    bool tela_cheia() const;
    void set_tela_cheia(bool ligada);
    // Confines and hides the cursor (relative mouse mode) or releases it.
    void capturar_cursor(bool ligado);
    // Asks the loop for a redraw event in its next pass.
    void pedir_redesenho();
    std::expected<void, std::string> trocar_buffers();
    SDL_Window* sdl() const { return w_; }

private:
    SDL_Window* w_;
};

// A GL context; it is never current on its own (see tornar_atual).
class Contexto {
public:
    explicit Contexto(void* c = nullptr) : c_(c) {}
    Contexto(Contexto&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
    Contexto& operator=(Contexto&& o) noexcept;
    ~Contexto();
    void* sdl() const { return c_; }

private:
    void* c_;
};

// Creates the window (hidden when asked) on the video layer, with a GL framebuffer asked
// for `config`.
std::expected<std::unique_ptr<Janela>, std::string> criar_janela(const AtributosJanela& a, ConfigGl config);
// The framebuffer configurations the program asks the display for, in order of request.
std::vector<ConfigGl> configuracoes();
// The configuration the current context actually has.
ConfigGl config_atual();
// One context request on the window; the context is left not current.
std::expected<Contexto, std::string> criar_contexto(Janela& j, TipoContexto tipo);
std::expected<void, std::string> tornar_atual(Janela& j, const Contexto& c);
std::expected<void, std::string> soltar_atual();
bool intervalo_troca(int intervalo);
// Address of a GL function of the current context; nullptr when unknown.
void* proc_address(const char* nome);

// ---- Event loop -----------------------------------------------------------------------

// The video layer and its event loop; one per process.
class Laco {
public:
    static std::expected<Laco, std::string> criar();
    Laco(Laco&& o) noexcept : vivo_(std::exchange(o.vivo_, false)) {}
    Laco& operator=(Laco&&) = delete;
    ~Laco();
    using Handler = std::function<void(const Evento&, Controle&)>;
    // A first resume, then passes of (waiting events, a redraw when one was asked for, the
    // idle event) until a pass in which the handler asked to exit.
    std::expected<void, std::string> executar(const Handler& handler);

private:
    Laco() = default;
    bool vivo_ = true;
};

// The physical key code of an SDL scancode; nothing for keys the code list does not name.
std::optional<Codigo> codigo_de_scancode(std::uint32_t scancode);
// The program's events for one SDL event (several for some: a key brings its modifiers,
// a mouse motion its raw delta); touch positions come out in the window's pixels.
std::vector<Evento> traduzir(const SDL_Event& e);

}  // namespace plat
