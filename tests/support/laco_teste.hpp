// A game window under test: the real window layer (Xvfb) with the loop state built by
// the run set-up, driven event by event instead of by the loop.
#pragma once
#include <SDL.h>

#include <string>

#include "inicio/laco.hpp"

namespace teste {

struct LacoTeste {
    plat::Laco laco;
    laco::LoopState s;
    plat::Controle c;
    std::string saida_primeira_exibicao;   // standard output of the first show

    explicit LacoTeste(laco::RunConfig cfg = config(), const laco::ContextRequest& pedido = plat::criar_contexto);
    // A cache folder of this test process only, removed when the process ends.
    static laco::RunConfig config();

    void evento(const plat::Evento& e);
    // A synthetic SDL event, translated as the loop translates it.
    void sdl(const SDL_Event& e);
    // The first resume and the first idle pass (which shows the window).
    void abrir();
    void tecla(SDL_Scancode sc, SDL_Keycode sym, bool pressionada, bool repeticao = false, Uint16 mod = 0);
    void clique(bool pressionado, Uint8 botao = SDL_BUTTON_LEFT);
    plat::Janela& janela() { return *s.gl->window; }
    // Frames drawn so far (the App's stage trace is on from the start).
    std::size_t quadros() const;
    // Waits for the loading match's world, however slow the machine: blocks on the loader
    // itself rather than drawing frames against a budget, then lets one frame (an idle pass
    // in a photo run, a redraw otherwise) install the result, two when no frame was drawn
    // since the load began (the first is its loading screen). True when the world is in.
    bool esperar_mundo();
};

}  // namespace teste
