#include "laco_teste.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace teste {

namespace {
plat::Laco laco_ou_falha() {
    auto l = plat::Laco::criar();
    if (!l) {
        ADD_FAILURE() << l.error();
        std::abort();
    }
    return std::move(*l);
}

// Every drawn frame flushes the canvas, whose first flush sends for the HUD's images: without
// a local service those go to a closed port on this machine, never to a name lookup.
plat::Laco laco_sem_rede() {
    if (!lib::env::is_set("KV_DESTINO")) lib::env::set("KV_DESTINO", "127.0.0.1:1");
    return laco_ou_falha();
}
}  // namespace

LacoTeste::LacoTeste(laco::RunConfig cfg, const laco::ContextRequest& pedido)
    : laco(laco_sem_rede()), s(laco::prepare_run(std::move(cfg), pedido)) {
    s.app.stage_trace.emplace();
}

std::size_t LacoTeste::quadros() const {
    return static_cast<std::size_t>(std::count(s.app.stage_trace->begin(), s.app.stage_trace->end(), app::Stage::Overlay));
}

bool LacoTeste::esperar_mundo() {
    app::App& a = s.app;
    if (!a.match || !a.match->world_loader) return a.match && a.match->world;
    auto chegou = a.match->world_loader->recv();
    if (!chegou) return false;   // the loader ended without a result
    // Handed back on a channel of its own, as the loader would have left it.
    lib::Canal<app::WorldLoad> canal;
    canal.sender().send(std::move(*chegou));
    a.match->world_loader = std::move(canal);
    const plat::Evento quadro = s.photo_mode ? plat::Evento(plat::Ocioso{}) : plat::Evento(plat::PedidoRedesenho{});
    evento(quadro);
    // No frame was drawn since the load began: that one was its loading screen.
    if (a.match && !a.match->world && a.match->world_loader && a.match->load_frame == 1) evento(quadro);
    return a.match && a.match->world;
}

laco::RunConfig LacoTeste::config() {
    // One folder for the whole test process, removed when the process ends.
    struct Pasta {
        std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("tarvix_laco_" + std::to_string(::getpid()));
        ~Pasta() {
            std::error_code ec;
            std::filesystem::remove_all(p, ec);
        }
    };
    static const Pasta pasta;
    laco::RunConfig cfg;
    cfg.cache_dir = pasta.p;
    cfg.map_code = "arena";
    return cfg;
}

void LacoTeste::evento(const plat::Evento& e) { laco::handle_event(s, e, c); }

void LacoTeste::sdl(const SDL_Event& e) {
    for (const auto& ev : plat::traduzir(e)) evento(ev);
}

void LacoTeste::abrir() {
    evento(plat::Retomado{});
    ::testing::internal::CaptureStdout();
    evento(plat::Ocioso{});
    saida_primeira_exibicao = ::testing::internal::GetCapturedStdout();
}

void LacoTeste::tecla(SDL_Scancode sc, SDL_Keycode sym, bool pressionada, bool repeticao, Uint16 mod) {
    SDL_Event e{};
    e.type = pressionada ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = pressionada ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeticao ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    sdl(e);
}

void LacoTeste::clique(bool pressionado, Uint8 botao) {
    SDL_Event e{};
    e.type = pressionado ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = botao;
    e.button.state = pressionado ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<Sint32>(s.cursor_x);
    e.button.y = static_cast<Sint32>(s.cursor_y);
    sdl(e);
}

}  // namespace teste
