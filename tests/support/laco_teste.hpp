// A game window under test: the real window layer (Xvfb) with the loop state built by
// the run set-up, driven event by event instead of by the loop.
#pragma once
#include <SDL.h>

#include <string>

#include "lib_run.hpp"

namespace teste {

struct LacoTeste {
    plat::Laco laco;
    lib::LoopState s;
    plat::Controle c;
    std::string saida_primeira_exibicao;   // standard output of the first show

    explicit LacoTeste(lib::RunConfig cfg = config(), const lib::ContextRequest& pedido = plat::criar_contexto);
    // A cache folder of this test process only, removed when the process ends.
    static lib::RunConfig config();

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
};

}  // namespace teste
