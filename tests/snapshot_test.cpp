// Keyboard, mouse and stick input reduced to one snapshot per frame: key bindings, repeat
// rules, the look factors and deltas, the stick and run lock, and the keys, wheel and right
// button the App takes for itself. Key events are fed straight to the input state and the
// App, as the window loop does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>

#include "app/app.hpp"
#include "entrada/input.hpp"
#include "pasta_teste.hpp"
#include "plat/janela.hpp"
#include "relogio_teste.hpp"
#include "treino_teste.hpp"

using input::InputState;
using plat::Codigo;
using namespace std::chrono_literals;

namespace {

// The half turn that a press of KeyF takes off the yaw delta, in radians.
constexpr float kPi = 3.1415927f;

// Builds a key event as the window would deliver it. The defaults describe a fresh press that
// types nothing, so a test names only what differs; text matters just for the chat line.
plat::Tecla tecla(Codigo c, bool pressed = true, bool repeat = false, std::string text = {}) {
    plat::Tecla t;
    t.fisica = c;
    t.pressionada = pressed;
    t.repeticao = repeat;
    t.texto = std::move(text);
    return t;
}

// Each row presses its keys on a fresh InputState and takes one snapshot. Opposite keys cancel:
// KeyW and KeyS held together give 1 - 1 = 0. The last row holds two keys that must leave every
// field at rest, ArrowUp because it is no movement key and KeyZ because the input state has no use
// for it.
TEST(SnapshotKeys, HeldKeysGiveAxesAndFlags) {
    struct Case {
        std::vector<Codigo> held;
        float forward, strafe;
        bool walk, crouch, use, reload, scoreboard;
    };
    for (const auto& c : std::vector<Case>{
             {{}, 0, 0, false, false, false, false, false},
             {{Codigo::KeyW}, 1, 0, false, false, false, false, false},
             {{Codigo::KeyW, Codigo::KeyS}, 0, 0, false, false, false, false, false},
             {{Codigo::KeyS, Codigo::KeyA}, -1, -1, false, false, false, false, false},
             {{Codigo::KeyD, Codigo::ShiftRight}, 0, 1, true, false, false, false, false},
             {{Codigo::ControlLeft, Codigo::KeyE}, 0, 0, false, true, true, false, false},
             {{Codigo::ControlRight, Codigo::KeyR, Codigo::Tab}, 0, 0, false, true, false, true, true},
             {{Codigo::ArrowUp, Codigo::KeyZ}, 0, 0, false, false, false, false, false},
         }) {
        // A new state per row, because keys stay held until a release arrives and would leak into
        // the next row.
        InputState s;
        for (Codigo k : c.held) s.key_event(k, true);
        const auto o = s.snapshot();
        EXPECT_EQ(o.forward, c.forward);
        EXPECT_EQ(o.strafe, c.strafe);
        EXPECT_EQ(o.walk, c.walk);
        EXPECT_EQ(o.crouch, c.crouch);
        EXPECT_EQ(o.use, c.use);
        EXPECT_EQ(o.reload, c.reload);
        EXPECT_EQ(o.scoreboard, c.scoreboard);
    }
}

// One-shot fields are set by key events and cleared by the snapshot that reports them. Every
// snapshot() inside an EXPECT therefore consumes what it reads, and moving or adding one changes
// the results after it.
TEST(SnapshotKeys, OneShotsAndRepeatRules) {
    InputState s;
    // Holding Space gives one jump, not one per auto-repeat.
    s.key_event(Codigo::Space, true);
    // key_event takes no repeat flag, so a second press without a release between stands for
    // auto-repeat. The state has to notice that the key is already held.
    s.key_event(Codigo::Space, true);
    EXPECT_TRUE(s.snapshot().jump);
    s.key_event(Codigo::Space, true);
    EXPECT_FALSE(s.snapshot().jump);
    // The release is what arms the next jump; without it the following press would count as one
    // more repeat.
    s.key_event(Codigo::Space, false);
    s.key_event(Codigo::Space, true);
    EXPECT_TRUE(s.snapshot().jump);

    // E pressed and let go between two frames still uses, once.
    s.key_event(Codigo::KeyE, true);
    s.key_event(Codigo::KeyE, false);
    EXPECT_TRUE(s.snapshot().use);
    EXPECT_FALSE(s.snapshot().use);

    // Holding Digit2 keeps asking for slot 2.
    s.key_event(Codigo::Digit2, true);
    EXPECT_EQ(s.snapshot().slot_pick, 2);
    // The snapshot above cleared the request and this repeat sets it again. With no further event
    // the last read gives 0, so a held digit lasts only as long as its repeats keep coming.
    s.key_event(Codigo::Digit2, true);
    EXPECT_EQ(s.snapshot().slot_pick, 2);
    EXPECT_EQ(s.snapshot().slot_pick, 0);

    // What a single key should ask for. Digits 1 and 4 pick a weapon slot, 5 and 6 pick equipment
    // under their own number, while Digit7 and Numpad1 ask for nothing.
    struct Case {
        Codigo key;
        std::uint8_t slot, equipment;
        bool extension, back;
    };
    for (auto c : std::initializer_list<Case>{{Codigo::Digit1, 1, 0, false, false},
                                              {Codigo::Digit4, 4, 0, false, false},
                                              {Codigo::Digit5, 0, 5, false, false},
                                              {Codigo::Digit6, 0, 6, false, false},
                                              {Codigo::Digit7, 0, 0, false, false},
                                              {Codigo::Numpad1, 0, 0, false, false},
                                              {Codigo::KeyB, 0, 0, true, false},
                                              {Codigo::KeyQ, 0, 0, false, true}}) {
        InputState k;
        k.key_event(c.key, true);
        k.key_event(c.key, true);   // repeats of these set the one-shot again
        const auto o = k.snapshot();
        EXPECT_EQ(o.slot_pick, c.slot);
        EXPECT_EQ(o.equipment_pick, c.equipment);
        EXPECT_EQ(o.extension, c.extension);
        EXPECT_EQ(o.switch_back, c.back);
        // No event came since the last snapshot, so all four requests must be back at rest.
        const auto again = k.snapshot();
        EXPECT_FALSE(again.extension || again.switch_back || again.slot_pick || again.equipment_pick);
    }
}

// The raw deltas gathered since the last frame are multiplied by the factor of their source, added
// up, and cleared by the snapshot. The two factors differ so that swapping mouse and touch would
// change the result.
TEST(SnapshotLook, FactorsScaleTurnAroundAndInvert) {
    InputState s;
    s.mouse_factor = 0.01f;
    s.touch_factor = 0.02f;
    s.mouse_delta = {10, -4};
    s.key_event(Codigo::KeyF, true);
    auto o = s.snapshot();
    // 10 * 0.01 is 0.1 of mouse turn, and the turn-around takes pi off it, about -3.04 in all.
    EXPECT_FLOAT_EQ(o.yaw_delta, 10 * 0.01f - kPi);
    EXPECT_FLOAT_EQ(o.pitch_delta, -0.04f);
    EXPECT_TRUE(o.look_active);
    // A held F turns once; the deltas were consumed.
    s.key_event(Codigo::KeyF, true);
    o = s.snapshot();
    EXPECT_EQ(o.yaw_delta, 0);
    EXPECT_FALSE(o.look_active);

    s.scale = 0.25f;   // divided by 0.5, not 0.25
    s.invert_y = true;
    s.mouse_delta = {0, 5};
    s.touch_delta = {3, 1};
    o = s.snapshot();
    // Mouse and touch add up before the division: yaw is 3 * 0.02 / 0.5 = 0.12 and pitch is -(0.05
    // + 0.02) / 0.5 = -0.14. invert_y flips the sign of pitch alone.
    EXPECT_FLOAT_EQ(o.yaw_delta, 3 * 0.02f / 0.5f);
    EXPECT_FLOAT_EQ(o.pitch_delta, -(5 * 0.01f + 1 * 0.02f) / 0.5f);
    EXPECT_TRUE(o.look_active);
}

// The stick's y axis grows downwards, so y = -1 means full forward and gives forward = 1. One
// state runs through the whole test, which makes the order of the steps part of it.
TEST(SnapshotStick, DeadZoneWalkZoneAndRunLock) {
    InputState s;
    s.stick = {0, -1};
    auto o = s.snapshot();
    EXPECT_FLOAT_EQ(o.forward, 1);
    EXPECT_FALSE(o.walk);
    s.stick = {0.21f, 0};   // inside the dead zone
    o = s.snapshot();
    EXPECT_EQ(o.strafe, 0);
    s.stick = {0.4f, 0};    // below the walk zone
    // Outside the dead zone the value goes through as it is, not stretched to fill the range: 0.4
    // stays 0.4.
    o = s.snapshot();
    EXPECT_FLOAT_EQ(o.strafe, 0.4f);
    EXPECT_TRUE(o.walk);

    // With the lock on, a centred stick still runs forward at 1.
    s.run_lock = true;
    s.stick = {0, 0};
    EXPECT_FLOAT_EQ(s.snapshot().forward, 1);
    s.stick = {0, 0.36f};   // pulled back: the run lock ends
    // Taking the snapshot is what clears run_lock, and the same frame already reports the pull,
    // -0.36, instead of one last frame of running.
    o = s.snapshot();
    EXPECT_FALSE(s.run_lock);
    EXPECT_FLOAT_EQ(o.forward, -0.36f);

    // Moving the stick out of the dead zone stands a touch crouch up.
    s.stick = {0, 0};
    // A frame with the stick at rest comes first, so that the next one is a real move out of the
    // dead zone and not a stick that was already out.
    s.snapshot();
    s.crouch_toggle = true;
    s.stick = {0.5f, 0};
    EXPECT_FALSE(s.snapshot().crouch);
    EXPECT_FALSE(s.crouch_toggle);
}

// Fire comes from the mouse button, from a held on-screen control, or from a timed pulse after a
// sniper tap. The pulse runs on the shared clock, so a fake one is installed before any snapshot
// and moved by hand.
TEST(SnapshotFire, MouseAndHeldControlsAndPulse) {
    auto clock = std::make_shared<lib::RelogioFalso>();
    lib::set_relogio(clock);
    InputState s;
    s.fire_held = true;
    EXPECT_TRUE(s.snapshot().fire);
    s.fire_held = false;
    s.fingers[1] = input::Finger{.id = 1, .kind = input::Finger::Kind::Control, .control = "fireL"};
    EXPECT_TRUE(s.snapshot().fire);
    s.sniper_tap_pending = true;   // a pending tap shot holds the button back
    s.aiming = true;
    EXPECT_FALSE(s.snapshot().fire);
    // With the finger gone and fire_held already false, the shots that follow can come only from
    // the delayed tap.
    s.fingers.clear();
    clock->avancar(200ms);
    EXPECT_TRUE(s.snapshot().fire);   // the delayed shot fires as a pulse
    clock->avancar(70ms);
    EXPECT_TRUE(s.snapshot().fire);   // the frame that sees the expiry still fires
    EXPECT_FALSE(s.snapshot().fire);
    // The clock is global to the process and must be put back for the tests that run later. The
    // checks above are all EXPECT, so a failed one does not return before this line.
    lib::set_relogio(nullptr);
}

// A scancode names a physical key, so the digit row and the keypad need different codes: Numpad1
// must not pick weapon slot 1. Keys with no code give an empty optional.
TEST(SnapshotKeys, ScancodesMapToCodeNames) {
    struct Case {
        SDL_Scancode sc;
        std::optional<Codigo> code;
    };
    for (auto c : std::initializer_list<Case>{{SDL_SCANCODE_W, Codigo::KeyW},
                                              {SDL_SCANCODE_1, Codigo::Digit1},
                                              {SDL_SCANCODE_0, Codigo::Digit0},
                                              {SDL_SCANCODE_KP_0, Codigo::Numpad0},
                                              {SDL_SCANCODE_KP_ENTER, Codigo::NumpadEnter},
                                              {SDL_SCANCODE_RETURN, Codigo::Enter},
                                              {SDL_SCANCODE_LSHIFT, Codigo::ShiftLeft},
                                              {SDL_SCANCODE_RCTRL, Codigo::ControlRight},
                                              {SDL_SCANCODE_SPACE, Codigo::Space},
                                              {SDL_SCANCODE_TAB, Codigo::Tab},
                                              {SDL_SCANCODE_ESCAPE, Codigo::Escape},
                                              {SDL_SCANCODE_F11, Codigo::F11},
                                              {SDL_SCANCODE_AC_BACK, Codigo::BrowserBack},
                                              {SDL_SCANCODE_UNKNOWN, std::nullopt},
                                              {SDL_SCANCODE_MODE, std::nullopt}})
        EXPECT_EQ(plat::codigo_de_scancode(c.sc), c.code) << c.sc;
}

// ---- Keys, wheel and right button taken by the App ----

class AppInput : public ::testing::Test {
protected:
    // The members, the App among them, are built before SetUp runs, so the test clock is in place
    // for the test body but not yet during App::create.
    void SetUp() override { lib::set_relogio(clock); }
    // Runs even when an ASSERT ended the test early, so the next test does not inherit this clock.
    void TearDown() override { lib::set_relogio(nullptr); }
    // Feeds a key as the window loop does: the App first, then the input state.
    bool key(Codigo c, bool pressed = true, bool repeat = false, std::string text = {}) {
        const plat::Tecla t = tecla(c, pressed, repeat, std::move(text));
        // True means the App took the key, and the input state then hears nothing of it. That is
        // why a taken digit leaves slot_pick at 0.
        if (a.on_key(t)) return true;
        a.input.key_event(c, pressed);
        return false;
    }
    // Puts the App in an online match in play without any connection. A match that exists already
    // is kept with its state, while the world and the session are made anew on each call.
    void online_match() {
        a.mode = app::AppMode::Online;
        if (!a.match) a.match.emplace();
        a.match->world.emplace();
        a.session.emplace();
        a.session->state = online::ClientState::Playing;
    }

    std::shared_ptr<teste::RelogioDoTeste> clock = std::make_shared<teste::RelogioDoTeste>();
    // Declared before the App because the App's initializer reads pasta.p, and members are built
    // in the order of their declaration.
    teste::Pasta pasta{"snapshot"};
    app::App a = app::App::create(pasta.p, 512, 0, "arena");
};

TEST_F(AppInput, RadioDigitsAreTakenOnlyWithARadioMenuOpen) {
    online_match();
    EXPECT_FALSE(key(Codigo::Digit3));                 // no radio menu: a weapon slot
    // Reading the slot also clears it, so the next slot check starts from 0.
    EXPECT_EQ(a.input.snapshot().slot_pick, 3);
    EXPECT_TRUE(key(Codigo::KeyX));
    EXPECT_EQ(a.chat.radio_group, 1);
    EXPECT_TRUE(key(Codigo::Digit3));                  // a radio phrase, no slot
    EXPECT_EQ(a.input.snapshot().slot_pick, 0);
    EXPECT_FALSE(a.chat.radio_group.has_value());
    EXPECT_TRUE(key(Codigo::KeyZ));                    // within 2 s of the choice: no menu
    EXPECT_FALSE(a.chat.radio_group.has_value());
    // The fake clock has stood still since the phrase was chosen, so this is exactly 2 s, and the
    // limit itself already lets a menu open.
    clock->avancar(std::chrono::seconds(2));
    EXPECT_TRUE(key(Codigo::KeyZ));
    EXPECT_EQ(a.chat.radio_group, 0);
    EXPECT_TRUE(key(Codigo::KeyZ));                    // the same group again closes it
    EXPECT_FALSE(a.chat.radio_group.has_value());
    EXPECT_FALSE(key(Codigo::KeyZ, true, true));       // repeats are not looked at
}

// Goes from training, where a match exists without a session, to an online match. The weapon-swap
// key works in both, while the radio and chat keys need the session.
TEST_F(AppInput, MatchKeysNeedASessionAndAClosedEscMenu) {
    teste::treino_vazio(a);
    EXPECT_FALSE(key(Codigo::KeyZ));                   // training without a session
    EXPECT_FALSE(key(Codigo::Enter));
    EXPECT_TRUE(key(Codigo::KeyT));                    // the weapon-swap window opens
    EXPECT_TRUE(a.match->weapon_swap.is_open());
    EXPECT_TRUE(key(Codigo::KeyW));                    // every key goes to the open window
    EXPECT_TRUE(key(Codigo::Escape));
    EXPECT_FALSE(a.match->weapon_swap.is_open());
    // The match left from training is reused here, and what changes is that it now has a session.
    online_match();
    a.match->esc_menu = true;
    EXPECT_FALSE(key(Codigo::KeyC));
    EXPECT_FALSE(key(Codigo::KeyT));
    a.match->esc_menu = false;
    EXPECT_FALSE(key(Codigo::KeyV));                   // not spectating
    a.match->spectate.active = true;
    EXPECT_TRUE(key(Codigo::KeyV));
    EXPECT_TRUE(a.match->spectate.third_person);
}

TEST_F(AppInput, ChatLineTakesEveryKey) {
    online_match();
    // Nobody takes this key, so it lands in held_keys and gives the opening of the chat line
    // something to clear.
    key(Codigo::KeyW);
    a.input.fire_held = true;
    EXPECT_TRUE(key(Codigo::NumpadEnter));
    ASSERT_TRUE(a.chat.draft.has_value());
    EXPECT_TRUE(a.input.held_keys.empty());            // keys held while typing do not stay pressed
    EXPECT_FALSE(a.input.fire_held);
    EXPECT_TRUE(key(Codigo::KeyO, true, false, "o"));
    EXPECT_TRUE(key(Codigo::KeyI, true, false, "í"));
    // The draft goes from "o" to "oí" and back to "o". The letter í takes two bytes in UTF-8, so
    // Backspace has to remove a whole character; cutting one byte would leave a broken draft.
    EXPECT_TRUE(key(Codigo::Backspace));
    // Releases are taken as well, and they add no text.
    EXPECT_TRUE(key(Codigo::KeyO, false));
    EXPECT_EQ(*a.chat.draft, "o");
    EXPECT_TRUE(key(Codigo::Tab));
    EXPECT_TRUE(a.chat.team_only);
    EXPECT_TRUE(a.input.held_keys.empty());
    EXPECT_TRUE(key(Codigo::Escape));
    EXPECT_FALSE(a.chat.draft.has_value());
}

// held lives in the caller and is updated by the App, so the same variables must go into the press
// and its release. A 200 ms click toggles the aim, while 300 ms counts as a look drag.
TEST_F(AppInput, RightClickTogglesAimOnlyWhenShort) {
    teste::treino_vazio(a);
    bool held = false;
    lib::Instante last = clock->agora();
    for (auto [duration, toggles] : std::initializer_list<std::pair<std::chrono::milliseconds, bool>>{{200ms, true},
                                                                                                     {300ms, false}}) {
        a.on_right_button(true, false, held, last);
        EXPECT_TRUE(held);
        EXPECT_TRUE(a.input.mouse_look);
        // Nothing is decided at the press, since only the release tells how long the button was
        // down.
        EXPECT_FALSE(a.input.aim_toggle);
        clock->avancar(duration);
        a.on_right_button(false, false, held, last);
        EXPECT_FALSE(a.input.mouse_look);
        EXPECT_EQ(a.input.snapshot().aim_toggle, toggles) << duration.count();
    }
    // With the pointer grabbed a press toggles at once.
    a.on_right_button(true, true, held, last);
    EXPECT_TRUE(a.input.snapshot().aim_toggle);
    a.on_right_button(false, true, held, last);
    // With the pointer grabbed, the mouse keeps turning the view after the release, unlike the
    // free pointer above.
    EXPECT_TRUE(a.input.mouse_look);
}

TEST_F(AppInput, WheelCyclesWeaponsOnlyInAMatchWithTheEscMenuClosed) {
    a.scroll_weapon_swap({0, 0}, -1);
    EXPECT_EQ(a.input.cycle_steps, 0);
    teste::treino_vazio(a);
    a.scroll_weapon_swap({0, 0}, -1);
    a.scroll_weapon_swap({0, 0}, -3);
    // Two turns of -1 and -3 give two steps, so the sign counts and not the size. The field is
    // read directly here, which leaves the count in place for the last check.
    EXPECT_EQ(a.input.cycle_steps, 2);
    a.scroll_weapon_swap({0, 0}, 0);
    a.match->esc_menu = true;
    a.scroll_weapon_swap({0, 0}, 1);
    EXPECT_EQ(a.input.snapshot().cycle_steps, 2);
}

}  // namespace
