// Routing of the game window's events to the application: keys, buttons, wheel, touch,
// focus, fullscreen, cursor capture and the ways the loop ends. Synthetic SDL events on
// the real window (Xvfb) with a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "laco_relogio.hpp"
#include "modos/troca.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "treino_teste.hpp"

// Last: Xlib's macros (None, Bool...) would clash with the names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class Eventos : public teste::LacoComRelogio {
protected:
    Eventos() : LacoComRelogio("200x100") {}
    // A training match with the window focused; the idle pass then captures the cursor.
    void partida() {
        teste::treino_vazio(a());
        ASSERT_TRUE(a().live_match());
        t->evento(plat::Foco{true});
        t->evento(plat::Ocioso{});
    }
    void mover(float x, float y) { t->evento(plat::CursorMovido{x, y}); }
    void apertar(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0, bool repeticao = false) {
        t->tecla(sc, sym, true, repeticao, mod);
    }
};

TEST_F(Eventos, EveryEventKeepsTheLoopPolling) {
    t->c.polling = false;
    mover(1, 1);
    EXPECT_TRUE(t->c.polling);
    EXPECT_FALSE(t->c.sair);
}

TEST_F(Eventos, F11HeldDownTogglesOnce) {
    apertar(SDL_SCANCODE_F11, SDLK_F11);
    EXPECT_TRUE(t->janela().tela_cheia());
    EXPECT_FALSE(a().input.held_keys.contains(plat::Codigo::F11));
    apertar(SDL_SCANCODE_F11, SDLK_F11, 0, true);
    apertar(SDL_SCANCODE_F11, SDLK_F11, 0, true);
    EXPECT_TRUE(t->janela().tela_cheia());
    // Repeats take the general path; the fresh press did not.
    EXPECT_TRUE(a().input.held_keys.contains(plat::Codigo::F11));
    t->tecla(SDL_SCANCODE_F11, SDLK_F11, false);
    apertar(SDL_SCANCODE_F11, SDLK_F11);
    EXPECT_FALSE(t->janela().tela_cheia());
}

TEST_F(Eventos, AltEnterTogglesAndEnterAloneDoesNot) {
    apertar(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_FALSE(t->janela().tela_cheia());
    EXPECT_TRUE(a().input.held_keys.contains(plat::Codigo::Enter));
    t->tecla(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
    apertar(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    EXPECT_TRUE(t->janela().tela_cheia());
    EXPECT_EQ(t->s.modifiers, plat::modificador::Alt);
    EXPECT_FALSE(a().input.held_keys.contains(plat::Codigo::Enter));
    apertar(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT);
    EXPECT_FALSE(t->janela().tela_cheia());
}

TEST_F(Eventos, BrowserBackAtTheMainMenuEndsTheLoop) {
    t->tecla(SDL_SCANCODE_AC_BACK, SDLK_AC_BACK, false);   // a release is dropped
    EXPECT_FALSE(t->c.sair);
    apertar(SDL_SCANCODE_AC_BACK, SDLK_AC_BACK);
    EXPECT_TRUE(t->c.sair);
    EXPECT_TRUE(a().input.held_keys.empty());
}

TEST_F(Eventos, BrowserBackInAMatchLeavesItAndTheLoopGoesOn) {
    partida();
    apertar(SDL_SCANCODE_AC_BACK, SDLK_AC_BACK);
    EXPECT_FALSE(t->c.sair);
    EXPECT_FALSE(a().live_match());
    EXPECT_EQ(a().mode, app::AppMode::Menu);
    // A repeat counts as a press: now at the main menu.
    apertar(SDL_SCANCODE_AC_BACK, SDLK_AC_BACK, 0, true);
    EXPECT_TRUE(t->c.sair);
}

TEST_F(Eventos, BrowserBackInHandOffModeArmsTheExit) {
    a().launch = app::HandoffLink{};
    apertar(SDL_SCANCODE_AC_BACK, SDLK_AC_BACK);
    EXPECT_FALSE(t->c.sair);
    relogio->avancar(299ms);
    t->evento(plat::PedidoRedesenho{});
    t->evento(plat::Ocioso{});
    EXPECT_FALSE(t->c.sair);
    relogio->avancar(1ms);
    t->evento(plat::PedidoRedesenho{});
    t->evento(plat::Ocioso{});
    EXPECT_TRUE(t->c.sair);
}

TEST_F(Eventos, EscapeTogglesTheEscMenuInAMatch) {
    partida();
    apertar(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_TRUE(a().match->esc_menu);
    apertar(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, true);   // a repeat does not toggle
    EXPECT_TRUE(a().match->esc_menu);
    t->tecla(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
    apertar(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(a().match->esc_menu);
    EXPECT_TRUE(a().input.held_keys.contains(plat::Codigo::Escape));
}

// Tab held in a match shows the scoreboard on the frames drawn while it is down.
TEST_F(Eventos, TabHeldShowsTheScoreboardOnTheFrames) {
    partida();
    const auto quadro = [&] {
        relogio->avancar(20ms);
        t->evento(plat::PedidoRedesenho{});
        t->evento(plat::Ocioso{});
    };
    quadro();
    EXPECT_FALSE(a().frame_state.scoreboard_held);
    apertar(SDL_SCANCODE_TAB, SDLK_TAB);
    quadro();
    EXPECT_TRUE(a().frame_state.scoreboard_held);
    t->tecla(SDL_SCANCODE_TAB, SDLK_TAB, false);
    quadro();
    EXPECT_FALSE(a().frame_state.scoreboard_held);
}

TEST_F(Eventos, EscapeOutsideAMatchOnlyReachesTheInput) {
    apertar(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(a().match && a().match->esc_menu);
    EXPECT_TRUE(a().input.held_keys.contains(plat::Codigo::Escape));
    t->tecla(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
    EXPECT_FALSE(a().input.held_keys.contains(plat::Codigo::Escape));
}

TEST_F(Eventos, KeysWithoutAPhysicalCodeStopAtTheApp) {
    apertar(SDL_SCANCODE_UNKNOWN, SDLK_a);
    EXPECT_TRUE(a().input.held_keys.empty());
    EXPECT_FALSE(a().input.jump_pressed);
}

TEST_F(Eventos, LeftClickFiresWhenTheCursorIsCaptured) {
    partida();
    ASSERT_TRUE(t->s.cursor_grabbed);
    EXPECT_TRUE(a().input.mouse_look);
    mover(50, 50);
    t->clique(true);
    EXPECT_TRUE(a().input.fire_held);
    EXPECT_TRUE(a().pending_clicks.empty());
    t->clique(false);
    EXPECT_FALSE(a().input.fire_held);
    t->clique(true);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    t->sdl(e);
    EXPECT_FALSE(a().input.fire_held);
    // Losing focus releases the cursor at the next idle pass.
    t->evento(plat::Ocioso{});
    EXPECT_FALSE(t->s.cursor_grabbed);
}

TEST_F(Eventos, LeftClickWithAFreeCursorInAMatchQueuesOnlyOnButtons) {
    partida();
    apertar(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);   // the Esc menu frees the cursor
    t->evento(plat::Ocioso{});
    ASSERT_FALSE(t->s.cursor_grabbed);
    a().hit_boxes.push_back({10, 10, 40, 20, "menu"});
    mover(20, 15);
    t->clique(true);
    EXPECT_FALSE(a().input.fire_held);
    mover(120, 80);
    t->clique(true);
    ASSERT_EQ(a().pending_clicks.size(), 1u);
    EXPECT_EQ(a().pending_clicks[0].x, 20);
    EXPECT_EQ(a().pending_clicks[0].y, 15);
    // The next frame runs the button's action.
    relogio->avancar(10ms);
    t->evento(plat::PedidoRedesenho{});
    EXPECT_TRUE(a().pending_clicks.empty());
    EXPECT_FALSE(a().live_match());
}

// What the X server hands the window when it is brought to the front and clicked at once:
// its focus, then a press and a release of the left button at (x, y), sent from a
// connection of their own and waited for; `juntos` keeps them for one pump, as one slow
// frame (five a second) gathers them, else the focus is taken in before the click.
void focar_e_clicar(teste::LacoTeste& t, int x, int y, bool juntos) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(t.janela().sdl(), &info)) << SDL_GetError();
    const Window w = info.info.x11.window;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const auto pump = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));   // a frame at 5 a second
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) t.sdl(e);
    };
    XEvent foco{};
    foco.xfocus.type = FocusIn;
    foco.xfocus.window = w;
    foco.xfocus.mode = NotifyNormal;
    foco.xfocus.detail = NotifyNonlinear;
    XSendEvent(d, w, False, FocusChangeMask, &foco);
    if (!juntos) {
        XSync(d, False);
        pump();
    }
    XEvent botao{};
    botao.xbutton.type = ButtonPress;
    botao.xbutton.window = w;
    botao.xbutton.root = DefaultRootWindow(d);
    botao.xbutton.x = x, botao.xbutton.y = y;
    botao.xbutton.button = Button1;
    botao.xbutton.same_screen = True;
    XSendEvent(d, w, False, ButtonPressMask, &botao);
    botao.xbutton.type = ButtonRelease;
    XSendEvent(d, w, False, ButtonReleaseMask, &botao);
    XSync(d, False);
    XCloseDisplay(d);
    pump();
}

// A click is a click at any frame rate: the window brought to the front and clicked within
// one frame of five a second queues the click as one spread over two frames does.
TEST_F(Eventos, AClickThatComesWithTheFocusInOneSlowFrameIsTaken) {
    for (const bool juntos : {true, false}) {
        SCOPED_TRACE(juntos ? "one frame" : "two frames");
        a().pending_clicks.clear();
        focar_e_clicar(*t, 30, 20, juntos);
        // One click, not none: where it lands is not checked, the pointer these events claim
        // is not the one the server keeps.
        EXPECT_EQ(a().pending_clicks.size(), 1u);
        EXPECT_FALSE(a().input.fire_held);
    }
}

TEST_F(Eventos, LeftClickOutsideAMatchAlwaysQueues) {
    mover(7, 9);
    t->clique(true);
    t->clique(true, SDL_BUTTON_MIDDLE);
    ASSERT_EQ(a().pending_clicks.size(), 1u);
    EXPECT_EQ(a().pending_clicks[0].x, 7);
    EXPECT_FALSE(a().input.fire_held);
}

TEST_F(Eventos, RightButtonHoldsLookAndRawMotionAddsToIt) {
    t->evento(plat::MovimentoBruto{5, 5});
    EXPECT_EQ(a().input.mouse_delta.x, 0);
    t->clique(true, SDL_BUTTON_RIGHT);
    EXPECT_TRUE(t->s.right_held);
    EXPECT_TRUE(a().input.mouse_look);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 30;
    e.motion.y = 40;
    e.motion.xrel = 3;
    e.motion.yrel = -2;
    t->sdl(e);
    t->sdl(e);
    EXPECT_EQ(a().input.mouse_delta.x, 6);
    EXPECT_EQ(a().input.mouse_delta.y, -4);
    EXPECT_EQ(t->s.cursor_x, 30);
    t->evento(plat::Ocioso{});
    EXPECT_TRUE(a().input.mouse_look);   // the right button keeps looking on
    t->clique(false, SDL_BUTTON_RIGHT);
    t->evento(plat::Ocioso{});
    EXPECT_FALSE(a().input.mouse_look);
}

// In a match each wheel event is one weapon-cycle step: up goes back, down goes forward.
TEST_F(Eventos, WheelStepsCycleWeaponsInAMatch) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    e.wheel.preciseY = 2;
    t->sdl(e);
    EXPECT_EQ(a().input.cycle_steps, 0);   // no match: nothing to cycle
    partida();
    t->sdl(e);
    EXPECT_EQ(a().input.cycle_steps, -1);
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    t->sdl(e);
    t->sdl(e);
    EXPECT_EQ(a().input.cycle_steps, 1);
    t->evento(plat::Roda{std::nullopt, 120});
    EXPECT_EQ(a().input.cycle_steps, 0);
    t->evento(plat::Roda{std::nullopt, 0});
    EXPECT_EQ(a().input.cycle_steps, 0);
}

TEST_F(Eventos, ShortStillTapQueuesAClickInWindowPixels) {
    SDL_Event e{};
    e.tfinger.windowID = SDL_GetWindowID(t->janela().sdl());
    e.tfinger.fingerId = 7;
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.5f;
    e.type = SDL_FINGERDOWN;
    t->sdl(e);
    EXPECT_TRUE(t->s.fingers.contains(7));
    relogio->avancar(100ms);
    e.type = SDL_FINGERUP;
    t->sdl(e);
    EXPECT_FALSE(t->s.fingers.contains(7));
    ASSERT_EQ(a().pending_clicks.size(), 1u);
    EXPECT_EQ(a().pending_clicks[0].x, 100);
    EXPECT_EQ(a().pending_clicks[0].y, 50);
    // Held too long: no click.
    e.type = SDL_FINGERDOWN;
    t->sdl(e);
    relogio->avancar(600ms);
    e.type = SDL_FINGERUP;
    t->sdl(e);
    EXPECT_EQ(a().pending_clicks.size(), 1u);
}

// A finger's drag over the weapon-swap window's row ends when it lifts: the next finger with
// the same id, put down outside every row, scrolls nothing.
TEST_F(Eventos, ALiftedFingerEndsItsWeaponSwapDrag) {
    partida();
    troca::WeaponSwap& swap = a().match->weapon_swap;
    swap.open_flag = true;
    swap.strips[0] = {0, 40, 200, 20};
    swap.largest[0] = 10;
    swap.card_step = 20;
    SDL_Event e{};
    e.tfinger.windowID = SDL_GetWindowID(t->janela().sdl());
    e.tfinger.fingerId = 7;
    const auto dedo = [&](Uint32 tipo, float x, float y) {
        e.type = tipo;
        e.tfinger.x = x / 200;
        e.tfinger.y = y / 100;
        t->sdl(e);
    };
    dedo(SDL_FINGERDOWN, 150, 50);
    dedo(SDL_FINGERMOTION, 150, 50);
    ASSERT_TRUE(swap.dragging);
    dedo(SDL_FINGERMOTION, 105, 50);   // 45 px left: two cards on
    EXPECT_EQ(swap.first[0], 2u);
    dedo(SDL_FINGERUP, 105, 50);
    EXPECT_FALSE(swap.dragging);
    // Another finger's lift leaves a drag alone.
    dedo(SDL_FINGERDOWN, 150, 50);
    dedo(SDL_FINGERMOTION, 150, 50);
    e.tfinger.fingerId = 8;
    dedo(SDL_FINGERUP, 10, 90);
    EXPECT_TRUE(swap.dragging);
    e.tfinger.fingerId = 7;
    dedo(SDL_FINGERUP, 150, 50);
    // The same id again, below the rows: nothing to drag.
    dedo(SDL_FINGERDOWN, 150, 90);
    dedo(SDL_FINGERMOTION, 60, 90);
    EXPECT_FALSE(swap.dragging);
    EXPECT_EQ(swap.first[0], 2u);
}

TEST_F(Eventos, CaptureFollowsTheRunningMatch) {
    t->evento(plat::Ocioso{});
    EXPECT_FALSE(t->s.cursor_grabbed);
    partida();
    EXPECT_TRUE(t->s.cursor_grabbed);
    a().match->weapon_swap.open_flag = true;
    t->evento(plat::Ocioso{});
    EXPECT_FALSE(t->s.cursor_grabbed);
    a().match->weapon_swap.open_flag = false;
    t->evento(plat::Ocioso{});
    EXPECT_TRUE(t->s.cursor_grabbed);
    a().dispatch_command("menu");
    t->evento(plat::Ocioso{});
    EXPECT_FALSE(t->s.cursor_grabbed);
}

TEST_F(Eventos, OnlineMatchRunsOnlyWhilePlayingWithoutResult) {
    a().mode = app::AppMode::Online;
    a().match.emplace();
    a().match->world.emplace();
    a().session.emplace();
    a().session->state = online::ClientState::Room;
    EXPECT_FALSE(a().live_match());
    a().session->state = online::ClientState::Playing;
    EXPECT_TRUE(a().live_match());
    a().session->result = online::MatchResult{};
    EXPECT_FALSE(a().live_match());
}

TEST_F(Eventos, CloseRequestAndExitRequestEndTheLoop) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    t->sdl(e);
    EXPECT_TRUE(t->c.sair);
    t->c.sair = false;
    a().exit_requested = true;
    t->evento(plat::Ocioso{});
    EXPECT_TRUE(t->c.sair);
}

TEST(Opcoes, Fps30SettingIsReadFromTheCacheFolder) {
    const teste::Pasta pasta("opcoes");
    const auto& dir = pasta.p;
    ASSERT_TRUE(lib::write_file_atomic(dir / "opcoes.json", R"({"fps30":true})"));
    EXPECT_TRUE(app::App::create(dir, 512, 0, "arena").settings.fps30);
    ASSERT_TRUE(lib::write_file_atomic(dir / "opcoes.json", "{fps30"));
    EXPECT_FALSE(app::App::create(dir, 512, 0, "arena").settings.fps30);
}

}  // namespace
