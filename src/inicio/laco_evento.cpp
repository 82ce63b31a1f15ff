// The game window's event handler: input routing, resume and suspend, the first show,
// cursor capture and the frame with its cap.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "inicio/devmodes.hpp"
#include "inicio/laco.hpp"
#include "telas/telas.hpp"

namespace laco {
namespace {

using Segundos = std::chrono::duration<float>;

constexpr float kMaxStep = 0.1f;
// The photo's timeline is counted in frames: a slow machine must not age what a frame
// stages (a flash of a few hundredths of a second) more than a frame at 30 a second would.
constexpr float kPhotoMaxStep = 1.0f / 30;
// A capped redraw waits for the period less this margin; the swap interval paces the rest.
constexpr float kCapMargin = 0.002f;
// Before the window shows: at most this many hidden frames, ending at the first this quick
// (the second is often the heavy one: it uploads what came while the first was drawn).
constexpr int kQuadrosOcultos = 2;
constexpr auto kQuadroLeve = std::chrono::milliseconds(40);

template <class... F>
struct Visitor : F... {
    using F::operator()...;
};
// Compilers without aggregate deduction (clang before 17) need it spelled out.
template <class... F>
Visitor(F...) -> Visitor<F...>;

void toggle_fullscreen(LoopState& s) {
    if (!s.gl) return;
    plat::Janela& w = *s.gl->window;
    w.set_tela_cheia(!w.tela_cheia());
}

void back(LoopState& s, plat::Controle& c) {
    if (s.app.on_back()) c.sair = true;
}

void on_key(LoopState& s, const plat::Tecla& k, plat::Controle& c) {
    const bool fresh = k.pressionada && !k.repeticao;
    if (fresh) {
        const bool alt = s.modifiers & plat::modificador::Alt;
        if (k.fisica == plat::Codigo::F11 || (alt && k.fisica == plat::Codigo::Enter)) {
            toggle_fullscreen(s);
            return;
        }
        if (k.logica == plat::logica::BrowserBack) {
            back(s, c);
            return;
        }
    } else if (k.logica == plat::logica::BrowserBack) {
        if (k.pressionada) back(s, c);
        return;
    }
    if (s.app.on_key(k)) return;
    if (!k.fisica) return;
    if (*k.fisica == plat::Codigo::Escape && fresh && s.app.live_match())
        s.app.match->esc_menu = !s.app.match->esc_menu;
    s.app.input.key_event(*k.fisica, k.pressionada);
}

void on_button(LoopState& s, const plat::BotaoMouse& b) {
    app::App& a = s.app;
    const app::Ponto pos{s.cursor_x, s.cursor_y};
    switch (b.botao) {
    case plat::Botao::Direito:
        a.on_right_button(b.pressionado, s.cursor_grabbed, s.right_held, s.last_right_press);
        break;
    case plat::Botao::Esquerdo:
        if (!b.pressionado) {
            a.input.fire_held = false;
        } else if (!a.live_match()) {
            a.pending_clicks.push_back(pos);
            a.input.fire_held = false;
        } else if (s.cursor_grabbed) {
            a.input.fire_held = true;
        } else {
            if (a.hit_box_contains(pos)) a.pending_clicks.push_back(pos);
            a.input.fire_held = false;
        }
        break;
    case plat::Botao::Outro:
        break;
    }
}

void on_suspended(LoopState& s) {
    if (!s.gl) return;
    if (auto r = plat::soltar_atual(); !r) lib::fatal(fmt::format("suspensao: {}", r.error()));
    s.waiting_context = std::move(s.gl->context);
    s.gl.reset();
}

void on_resumed(LoopState& s) {
    std::unique_ptr<plat::Janela> window = std::move(s.start_window);
    if (!window) {
        auto w = plat::criar_janela(window_attributes(s.placement), s.gl_config);
        if (!w) lib::fatal(fmt::format("janela: {}", w.error()));
        window = std::move(*w);
    }
    if (auto [w, h] = window->tamanho_cliente(); w == 0 || h == 0) lib::fatal("janela sem area de cliente");
    if (!s.waiting_context) lib::fatal("retomada sem contexto GL");
    plat::Contexto context = std::move(*s.waiting_context);
    s.waiting_context.reset();
    if (auto r = plat::tornar_atual(*window, context); !r) lib::fatal(fmt::format("contexto GL: {}", r.error()));
    (void)plat::intervalo_troca(1);

    std::optional<gfx::Renderer> renderer;
    auto gl = gfx::Gl::load(&gl_proc_address);
    auto made = gl ? gfx::Renderer::create(*gl) : std::unexpected(gl.error());
    if (!made) {
        lib::log(fmt::format("shader: {}", made.error()));
    } else {
        lib::log(fmt::format("GPU: {}", made->gpu()));
        s.app.screens->forget_textures();
        s.app.recreate_gpu_resources(*made);
        renderer = std::move(*made);
    }
    s.gl = GlState{std::move(window), std::move(context), std::move(renderer)};
}

// Size and display scale for this frame, then the frame itself when there is a renderer;
// the size the frame was drawn at.
std::pair<std::uint32_t, std::uint32_t> draw(LoopState& s, float step) {
    plat::Janela& w = *s.gl->window;
    const auto [width, height] = w.tamanho_cliente();
    const float scale = gfx::device_pixel_ratio(w);
    s.app.input.scale = scale;
    gfx::set_display_scale(std::max(scale, 0.5f));
    if (s.gl->renderer) s.app.frame(*s.gl->renderer, width, height, step);
    return {width, height};
}

void swap(LoopState& s) {
    if (auto r = s.gl->window->trocar_buffers(); !r) lib::log(fmt::format("swap: {}", r.error()));
}

float since_last_frame(LoopState& s) {
    const lib::Instante now = lib::relogio()->agora();
    const float elapsed = Segundos(now - s.last_frame).count();
    s.last_frame = now;
    return elapsed;
}

// Every idle pass draws; the photo timeline reads this frame back before the swap.
void on_idle_photo(LoopState& s, plat::Controle& c) {
    if (!s.gl) return;
    const float elapsed = since_last_frame(s);
    const lib::Instante tick_start = lib::relogio()->agora();
    const auto [width, height] = draw(s, s.scene_held ? 0.0f : std::min(elapsed, kPhotoMaxStep));
    const auto tick = lib::relogio()->agora() - tick_start;
    if (s.gl->renderer) photo_step(s, *s.gl->renderer, width, height, tick, c);
    swap(s);
}

void on_idle(LoopState& s, plat::Controle& c) {
    app::App& a = s.app;
    if (a.exit_requested) c.sair = true;
    if (s.gl && !s.first_show_done) {
        // Shown first, drawn then: a frame swapped into a window not yet mapped is lost, and
        // the window would open on whatever the display had there until the next swap.
        s.first_show_done = true;
        plat::Janela& w = *s.gl->window;
        // Frames drawn while still hidden pay the first ones' costs (glyphs, textures, the
        // driver's first draws) while the launcher's page is still up; the window then shows
        // black only for the one frame drawn after it is mapped.
        const lib::Instante inicio = lib::relogio()->agora();
        int ocultos = 0;
        while (s.gl->renderer && ocultos < kQuadrosOcultos) {
            const lib::Instante t = lib::relogio()->agora();
            draw(s, 0);
            s.gl->renderer->finish();
            ++ocultos;
            if (lib::relogio()->agora() - t < kQuadroLeve) break;
        }
        const lib::Instante preparado = lib::relogio()->agora();
        w.mostrar();
        if (!w.minimizada() && w.visivel() && !w.focada()) w.trazer_para_frente();
        if (s.gl->renderer) {
            draw(s, 0);
            (void)w.trocar_buffers();
        }
        const auto ms = [](lib::Instante::duration d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        lib::log(fmt::format("primeiro quadro: {} oculto(s) em {} ms, {} ms a vista", ocultos,
                             ms(preparado - inicio), ms(lib::relogio()->agora() - preparado)));
        // The launcher waits for this line before it hides its own window.
        std::fputs("KV_VISIVEL\n", stdout);
        std::fflush(stdout);
    }
    if (!s.gl) return;
    const bool want = s.focused && a.live_match() && !a.match->esc_menu && !a.match->weapon_swap.is_open();
    if (want != s.cursor_grabbed) {
        s.gl->window->capturar_cursor(want);
        s.cursor_grabbed = want;
    }
    a.input.mouse_look = s.cursor_grabbed || s.right_held;
    s.gl->window->pedir_redesenho();
}

void on_redraw(LoopState& s) {
    if (s.photo_mode || !s.gl) return;
    if (auto [on, rate] = s.app.fps_cap(); on) {
        const float since = Segundos(lib::relogio()->agora() - s.last_frame).count();
        if (1.0f / rate - kCapMargin > since) return;
    }
    const float elapsed = since_last_frame(s);
    draw(s, std::min(elapsed, kMaxStep));
    if (s.gl->renderer && s.auto_play) devmodes::auto_play_step(s.app);
    swap(s);
}

}  // namespace

void handle_event(LoopState& s, const plat::Evento& e, plat::Controle& c) {
    c.polling = true;
    std::visit(Visitor{
                   [&](const plat::Redimensionada&) {
                       // The window is its own GL surface: it follows the window's size.
                   },
                   [&](const plat::FecharPedido&) { c.sair = true; },
                   [&](const plat::Foco& f) {
                       s.focused = f.focada;
                       if (!f.focada) s.app.input.fire_held = false;
                   },
                   [&](const plat::Modificadores& m) { s.modifiers = m.bits; },
                   [&](const plat::CursorMovido& m) {
                       s.cursor_x = m.x;
                       s.cursor_y = m.y;
                   },
                   [&](const plat::Roda& r) {
                       const float step = r.linhas ? *r.linhas : r.pixels / 40.0f;
                       s.app.scroll_weapon_swap({s.cursor_x, s.cursor_y}, step);
                   },
                   [&](const plat::BotaoMouse& b) { on_button(s, b); },
                   [&](const plat::Toque& t) { s.app.on_touch(s.fingers, t.fase, t.id, {t.x, t.y}); },
                   [&](const plat::MovimentoBruto& m) {
                       if (!s.app.input.mouse_look) return;
                       s.app.input.mouse_delta += glm::vec2(m.dx, m.dy);
                   },
                   [&](const plat::Tecla& k) { on_key(s, k, c); },
                   [&](const plat::PedidoRedesenho&) { on_redraw(s); },
                   [&](const plat::Suspenso&) { on_suspended(s); },
                   [&](const plat::Retomado&) { on_resumed(s); },
                   [&](const plat::Ocioso&) {
                       if (s.photo_mode) on_idle_photo(s, c);
                       else on_idle(s, c);
                   },
               },
               e);
}

}  // namespace laco
