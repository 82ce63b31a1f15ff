// The App's input handlers: keys it consumes before the input state, the wheel, the right
// mouse button and the fingers.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/app.hpp"
#include "plat/janela.hpp"
#include "telas/telas.hpp"

namespace app {
namespace {

using Segundos = std::chrono::duration<float>;
using plat::Codigo;

constexpr float kTapDistance = 24.0f;
constexpr float kTapSeconds = 0.6f;
constexpr float kAimClickSeconds = 0.25f;

float segundos_desde(lib::Instante t) { return Segundos(lib::relogio()->agora() - t).count(); }

bool is_enter(Codigo c) { return c == Codigo::Enter || c == Codigo::NumpadEnter; }

// The digit 0..9 of a number-row or keypad key.
std::optional<std::uint8_t> digit_of(Codigo c) {
    // The range tests rely on the ten digit codes of each block being consecutive in Codigo.
    const auto v = static_cast<std::uint16_t>(c);
    const auto d0 = static_cast<std::uint16_t>(Codigo::Digit0), n0 = static_cast<std::uint16_t>(Codigo::Numpad0);
    if (v >= d0 && v <= d0 + 9) return static_cast<std::uint8_t>(v - d0);
    if (v >= n0 && v <= n0 + 9) return static_cast<std::uint8_t>(v - n0);
    return std::nullopt;
}

// The sum goes through unsigned arithmetic, so it wraps instead of overflowing: 127 plus 1 becomes
// -128.
std::int8_t wrap_add(std::int8_t v, int step) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint8_t>(v) + step));
}

}  // namespace

// True means the key is used up and must not reach the input state. An open chat line comes first,
// then the weapon swap window, then the match keys.
bool App::on_key(const plat::Tecla& k) {
    if (!k.fisica) return false;
    const Codigo code = *k.fisica;

    if (chat.draft) {
        if (k.pressionada)
            send_chat(chat.handle_key(is_enter(code), code == Codigo::Escape, code == Codigo::Tab,
                                      code == Codigo::Backspace, k.texto));
        // While a line is being typed, releases and unused keys are swallowed as well, so typing
        // does not steer the player.
        return true;
    }
    if (match && match->weapon_swap.is_open()) {
        if (k.pressionada && is_enter(code)) confirm_weapon_swap();
        else if (k.pressionada && code == Codigo::Escape) match->weapon_swap.close();
        return true;
    }
    // From here on only fresh presses count; releases and repeats are passed on.
    if (!k.pressionada || k.repeticao || !match || !match->world) return false;
    Match& m = *match;

    if (code == Codigo::KeyT) {
        // Once the match has its result there is no next respawn to swap weapons for.
        if (!live_match() || m.esc_menu || input.edit_mode) return false;
        open_weapon_swap();
        return true;
    }
    const bool playing = mode == AppMode::Treino ? !m.esc_menu : (in_match_state() && !m.esc_menu);
    // Everything below needs a session, while the weapon swap above also opens without one.
    if (!playing || input.edit_mode || !session) return false;

    switch (code) {
    case Codigo::KeyZ:
    case Codigo::KeyX:
    case Codigo::KeyC: {
        open_radio_menu(code == Codigo::KeyZ ? 0 : code == Codigo::KeyX ? 1 : 2);
        return true;
    }
    case Codigo::KeyV:
        if (!m.spectate.active) return false;
        m.spectate.third_person = !m.spectate.third_person;
        return true;
    default: break;
    }
    if (is_enter(code)) {
        open_chat_line();
        return true;
    }
    // Digits are taken only while a radio group is open and are otherwise left to the input state.
    if (auto d = digit_of(code); d && chat.radio_group) {
        select_radio_message(*d);
        return true;
    }
    return false;
}

// With a grabbed pointer aiming toggles on the press. With a free one the press only stores its
// time in last_press, and the release decides.
void App::on_right_button(bool pressed, bool grabbed, bool& held, lib::Instante& last_press) {
    held = pressed;
    const bool has_world = match && match->world;
    if (pressed) {
        input.mouse_look = true;
        if (grabbed && has_world && in_match_state()) input.aim_toggle = true;
        else last_press = lib::relogio()->agora();
        return;
    }
    input.mouse_look = grabbed;
    if (grabbed || !has_world || !in_match_state()) return;
    // With a free pointer a short right click toggles aiming; holding it drags the view.
    if (segundos_desde(last_press) < kAimClickSeconds) input.aim_toggle = true;
}

// Phase 0 is a finger going down and 1 a move; any other value ends the touch.
void App::on_touch(Dedos& fingers, std::uint8_t phase, std::uint64_t id, Ponto pos) {
    if (phase == 0) {
        fingers[id] = DedoInicio{pos, lib::relogio()->agora()};
        input.touch_down(id, pos.x, pos.y);
        return;
    }
    if (phase == 1) {
        input.touch_move(id, pos.x, pos.y);
        // An open weapon swap window keeps the drag from the screens behind it, though the input
        // state has already been told of the move.
        if (match && match->weapon_swap.is_open()) {
            troca::drag_scroll(match->weapon_swap, id, pos.x, pos.y);
            return;
        }
        const bool lobby = mode == AppMode::Online && session && session->state == online::ClientState::Lobby &&
                           !(match && match->world_loader) && !create_room;
        if (screens->forced_visible || lobby) screens->on_touch_drag(id, pos.x, pos.y);
        return;
    }
    if (auto it = fingers.find(id); it != fingers.end()) {
        const DedoInicio start = it->second;
        fingers.erase(it);
        // Only start and end are compared, not the path between. A shift of 10 and 20 is about
        // 22.4 and still a tap, 20 and 20 is about 28.3 and not.
        const float moved = std::hypot(pos.x - start.pos.x, pos.y - start.pos.y);
        if (moved < kTapDistance && segundos_desde(start.quando) < kTapSeconds) pending_clicks.push_back(pos);
    }
    // This runs for unknown fingers too, so no control or drag stays bound to an id that has gone.
    input.touch_up(id);
    forget_touch(id);
}

void App::forget_touch(std::uint64_t id) {
    if (match) match->weapon_swap.end_drag(id);
    screens->touch_drags.erase(id);
}

// The wheel goes to one receiver at most: the weapon swap window, the options window, the screens,
// then the weapon cycling in a running match.
void App::scroll_weapon_swap(Ponto pos, float delta) {
    if (match && match->weapon_swap.is_open()) {
        troca::wheel_scroll(match->weapon_swap, pos.x, pos.y, delta);
        return;
    }
    if (match && match->options_window) return;   // its list scrolls with the options window
    // The room-creation form, which would take the wheel here, arrives with the native lobby.
    const bool lobby = mode == AppMode::Online && session && session->state == online::ClientState::Lobby &&
                       !(match && match->world_loader);
    if (screens->forced_visible || lobby) {
        // Only the sign of delta counts here, and an open popup swallows the wheel without
        // scrolling what lies behind it.
        if (!screens->context.popup) screens->scroll_at(pos.x, pos.y, delta > 0 ? -1 : delta < 0 ? 1 : 0);
        return;
    }
    if (match && match->world && in_match_state() && delta != 0 && !match->esc_menu)
        input.cycle_steps = wrap_add(input.cycle_steps, delta < 0 ? 1 : -1);
}

}  // namespace app
