/*
 * Finds a given process's window on the X display and can send it a close request. Each public
 * call opens its own connection through `Tela`, has `procurar` walk the root's children, and
 * disconnects on return. Nothing is kept between calls, so a caller waiting for a window simply
 * asks again.
 */
#include "janela_x.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <memory>
#include <optional>

namespace teste {
namespace {

// Windows of other tests come and go between two requests: their errors are expected.
int ignorar(Display*, XErrorEvent*) { return 0; }

struct Tela {
    // The comma installs the handler before connecting, since Xlib's default one ends the process
    // on a protocol error. The handler is process-wide and stays after the connection closes.
    Display* d = (XSetErrorHandler(&ignorar), XOpenDisplay(nullptr));
    ~Tela() {
        if (d) XCloseDisplay(d);
    }
};

std::optional<long> pid_de(Display* d, Window w) {
    const Atom prop = XInternAtom(d, "_NET_WM_PID", False);
    Atom tipo = 0;
    int formato = 0;
    unsigned long itens = 0, resto = 0;
    unsigned char* dados = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &tipo, &formato, &itens, &resto, &dados) == Success &&
        dados) {
        // Xlib returns format 32 items as an array of `long`, even where `long` has 64 bits. A
        // missing property or another type leaves the result empty.
        if (itens == 1 && formato == 32) pid = *reinterpret_cast<long*>(dados);
        XFree(dados);
    }
    return pid;
}

// The first mapped child of the root with this title and process; 0 when none.
Window procurar(Display* d, const std::string& titulo, int pid) {
    const Atom nome = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Window raiz = 0, pai = 0, *filhos = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &raiz, &pai, &filhos, &n)) return 0;
    Window achada = 0;
    for (unsigned i = 0; i < n && !achada; ++i) {
        XWindowAttributes at;
        if (!XGetWindowAttributes(d, filhos[i], &at) || at.map_state != IsViewable) continue;
        // A window without a readable process id gives an empty optional, which never equals
        // `pid`.
        if (pid_de(d, filhos[i]) != std::optional<long>(pid)) continue;
        Atom tipo = 0;
        int formato = 0;
        unsigned long itens = 0, resto = 0;
        unsigned char* dados = nullptr;
        // The length counts 32-bit units, so 1024 reads up to 4096 bytes; a longer title is cut
        // and cannot match.
        if (XGetWindowProperty(d, filhos[i], nome, 0, 1024, False, utf8, &tipo, &formato, &itens, &resto, &dados) ==
                Success &&
            dados) {
            if (std::string(reinterpret_cast<char*>(dados), itens) == titulo) achada = filhos[i];
            XFree(dados);
        }
    }
    if (filhos) XFree(filhos);
    return achada;
}

}  // namespace

bool janela_visivel(const std::string& titulo, int pid) {
    Tela t;
    return t.d && procurar(t.d, titulo, pid) != 0;
}

bool pedir_fechar(const std::string& titulo, int pid) {
    Tela t;
    if (!t.d) return false;
    const Window w = procurar(t.d, titulo, pid);
    if (!w) return false;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(t.d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(t.d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(t.d, w, False, NoEventMask, &e);
    // Waits until the server has handled the request. True means the request was sent, not that
    // the window has closed.
    XSync(t.d, False);
    return true;
}

}  // namespace teste
