// The launcher's window layer over GTK 3 and WebKitGTK 4.1: the event loop with a proxy
// that posts events from any thread, the window, the web view (profile folder, user agent,
// start-up scripts, the "ipc" message channel with its `window.ipc.postMessage` shim,
// navigation, new-window and download handlers, page scripts), the monitors and the
// blocking error dialog. GTK and WebKit live in a module of the program of their own
// ("tarvix_lancador.so" beside the executable), opened at the first call here, so that
// the game never maps them; nothing of them leaks out of this header. Main thread only,
// except `Proxy::postar`.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "plat/janela.hpp"

namespace plat::lancador {

// ---- Events ---------------------------------------------------------------------------

struct Usuario {  // posted through a `Proxy`
    std::uint8_t tipo = 0;
    std::string texto;
};
struct Mudou {};   // the window was moved or resized
struct Fechar {};  // the user asked to close the window
using Evento = std::variant<Mudou, Fechar, Usuario>;

// What the handler asks of the loop after an event.
struct Controle {
    bool sair = false;
    int codigo = 0;  // the loop's exit code when `sair`
};

// Posts events into the loop from any thread, in order; false once the loop has ended.
class Proxy {
public:
    struct Fila {  // the loop's queue, kept by the window layer
        virtual ~Fila() = default;
        virtual bool postar(Usuario e) = 0;
    };
    Proxy() = default;
    explicit Proxy(std::shared_ptr<Fila> f) : f_(std::move(f)) {}
    bool postar(Usuario e) const { return f_ && f_->postar(std::move(e)); }

private:
    std::shared_ptr<Fila> f_;
};

// ---- Window ---------------------------------------------------------------------------

struct Retangulo {  // physical pixels
    std::int32_t x = 0, y = 0;
    std::int32_t w = 0, h = 0;
};

// The window's placement as the window layer sees it now.
struct Estado {
    std::int32_t x = 0, y = 0;   // outer frame, physical pixels
    std::uint32_t w = 0, h = 0;  // client area, physical pixels
    bool tela_cheia = false;     // the fullscreen setting
    bool maximizada = false;
    bool minimizada = false;
};

struct Atributos {
    std::string titulo;
    std::optional<Icone> icone;
    std::uint32_t largura = 1280, altura = 720;                    // client area
    bool tamanho_fisico = false;                                   // else logical pixels
    std::optional<std::pair<std::int32_t, std::int32_t>> posicao;  // outer, physical pixels
    bool maximizada = false;
};

struct OpcoesWeb {
    std::filesystem::path perfil;  // cookies, storage and cache of the pages
    std::string argumentos;        // browser arguments (WebKitGTK takes none)
    std::string url;               // first page
    std::string user_agent;
    std::vector<std::string> scripts;  // at document start in the top frame, in order
    // Called for every download a page starts (address, destination); false cancels it.
    std::function<bool(const std::string&, const std::string&)> download;
    // Every text a page posts with `window.ipc.postMessage`.
    std::function<void(std::string)> mensagem;
    // Every navigation WebKit asks about, by a user or by a script (top frame and sub-frames
    // alike: WebKitGTK does not say which). True loads it.
    std::function<bool(const std::string&)> navegacao;
    // Every request for a new window; no window is ever opened.
    std::function<void(const std::string&)> janela_nova;
};

// Opens the module (once); the error, in words for the user, says which file and why.
// Every other call here fails quietly without it (false, nothing, an error).
std::expected<void, std::string> carregar();
// Starts GTK on the main thread (once); false without a display.
bool iniciar();
// The monitors' full rectangles.
std::vector<Retangulo> monitores();
// A blocking error message box with one OK button; false when it cannot be shown.
bool mostrar_erro(const std::string& titulo, const std::string& texto);
// The installed browser runtime's version; WebKitGTK has no Chromium version to give.
std::optional<std::string> versao_runtime();

class Janela {
public:
    // The window, hidden. `iniciar` first.
    static std::expected<std::unique_ptr<Janela>, std::string> criar(const Atributos& a);
    virtual ~Janela() = default;
    Janela(const Janela&) = delete;
    Janela& operator=(const Janela&) = delete;

    virtual Proxy proxy() = 0;
    virtual Estado estado() const = 0;
    virtual bool tela_cheia() const = 0;
    virtual void set_tela_cheia(bool ligada) = 0;  // borderless, on the window's monitor
    virtual void mostrar() = 0;
    virtual void ocultar() = 0;
    // Raises and focuses the window when it is visible, not minimised and not active.
    virtual void trazer_para_frente() = 0;

    // Builds the web view in the window and starts loading `url`.
    virtual std::expected<void, std::string> criar_web(OpcoesWeb op) = 0;
    virtual void web_visivel(bool sim) = 0;
    virtual void focar_web() = 0;
    virtual std::string url_atual() const = 0;
    // Runs the script in the page's top frame; `fim` later gets the JSON text of its
    // result ("" when it failed) on the main thread. False when refused.
    virtual bool executar_script(const std::string& js, std::function<void(std::string)> fim) = 0;
    // Runs the script without waiting for its result.
    virtual bool avaliar(const std::string& js) = 0;
    virtual void carregar(const std::string& url) = 0;

    // Runs the loop, one handler call per event, until a call asks to leave; gives the
    // exit code it asked for.
    virtual int executar(const std::function<void(const Evento&, Controle&)>& handler) = 0;

protected:
    Janela() = default;
};

}  // namespace plat::lancador
