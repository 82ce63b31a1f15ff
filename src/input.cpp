/*
 * Merges held keys, touch controls, the stick and look movement into one InputSnapshot per call.
 * Key events fill a held set and latch one-shot presses; the snapshot reads both, runs the timers
 * of the sniper shot, then clears the latches and deltas, so a second call in the same frame would
 * find them empty. Losing touch input drops the fingers and any timed shot, and a finished
 * snapshot can be blocked down to its aim toggle.
 */
#include "input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace input {
namespace {

constexpr float kStickDeadZone = 0.22f;
constexpr float kStickBack = 0.35f;        // pulling the stick back this far ends the run lock
constexpr float kPulse = 0.07f;            // a forced fire pulse, seconds
constexpr auto kTapShotDelay = std::chrono::milliseconds(200);
constexpr float kPi = 3.1415927f;

bool held(const InputState& s, Codigo c) { return s.held_keys.contains(c); }
float axis(const InputState& s, Codigo plus, Codigo minus) {
    return (held(s, plus) ? 1.0f : 0.0f) - (held(s, minus) ? 1.0f : 0.0f);
}

}  // namespace

// A release only takes the key out of the held set. A press latched earlier stays for the next
// snapshot, so a tap shorter than a frame still counts.
void InputState::key_event(Codigo code, bool pressed) {
    if (!pressed) {
        held_keys.erase(code);
        return;
    }
    switch (code) {
    case Codigo::Digit1: slot_pick = 1; break;
    case Codigo::Digit2: slot_pick = 2; break;
    case Codigo::Digit3: slot_pick = 3; break;
    case Codigo::Digit4: slot_pick = 4; break;
    case Codigo::Digit5: equipment_pick = 5; break;
    case Codigo::Digit6: equipment_pick = 6; break;
    case Codigo::KeyB: extension_pressed = true; break;
    case Codigo::KeyQ: previous_pressed = true; break;
    case Codigo::KeyF:
        // Repeated press events of a held key must not turn again, so this looks at the held set
        // before the insert below adds the key.
        if (!held(*this, code)) turn_pressed = true;
        break;
    case Codigo::Space:
        if (!held(*this, code)) jump_pressed = true;
        break;
    default: break;
    }
    held_keys.insert(code);
}

InputSnapshot InputState::snapshot() {
    const lib::Instante now = lib::relogio()->agora();
    InputSnapshot o;
    // Keyboard.
    o.forward = axis(*this, Codigo::KeyW, Codigo::KeyS);
    o.strafe = axis(*this, Codigo::KeyD, Codigo::KeyA);
    o.walk = held(*this, Codigo::ShiftLeft) || held(*this, Codigo::ShiftRight);
    o.use = held(*this, Codigo::KeyE);
    o.scoreboard = held(*this, Codigo::Tab) || scoreboard_toggle;
    o.fire = fire_held;

    // Stick.
    const float m = std::hypot(stick.x, stick.y);
    if (m >= kStickDeadZone) {
        // Only the step from rest to movement stands the player up; crouching again while the
        // stick is already out is kept.
        if (!stick_was_active && crouch_toggle && layout.crouchStand) crouch_toggle = false;
        stick_was_active = true;
        if (stick.y > kStickBack && run_lock) run_lock = false;
        // Only deflections longer than 1 are scaled down: (1, -1) has length 1.41 and gives 0.71
        // forward and 0.71 strafe, while (0, -0.5) stays 0.5 forward.
        const float d = std::max(m, 1.0f);
        o.forward -= stick.y / d;
        o.strafe += stick.x / d;
        o.walk = m < layout.walkZone;
    } else {
        stick_was_active = false;
        if (run_lock) o.forward += 1;
    }

    // Held controls.
    for (const auto& [id, f] : fingers) {
        if (f.kind != Finger::Kind::Control) continue;
        if (f.control == "use") o.use = true;
        else if (f.control == "board") o.scoreboard = true;
        else if ((f.control == "fire" || f.control == "fireL") && !fire_deadline && !sniper_release_pending &&
                 !sniper_tap_pending)
            o.fire = true;
    }

    // Tap-mode shot, its deadline and the pulse it starts.
    if (sniper_tap_pending && !aim_toggle) {
        sniper_tap_pending = false;
        if (aiming) fire_deadline = now + kTapShotDelay;
    }
    if (fire_deadline && now >= *fire_deadline) {
        fire_deadline.reset();
        fire_pulse_start = now;
    }
    if (fire_pulse_start) {
        o.fire = true;
        // The test follows the shot, so even a slow frame fires once. With snapshots 16 ms apart
        // the pulse covers 0 to 80 ms, six snapshots.
        if (std::chrono::duration<float>(now - *fire_pulse_start).count() >= kPulse) fire_pulse_start.reset();
    }
    // Release-mode zoom is asked for every frame until aiming starts.
    if (sniper_release_pending && !aiming && scoped_weapon && layout.sniperMode == toque::SniperMode::Release &&
        magazine_loaded)
        aim_toggle = true;

    o.crouch = crouch_toggle || held(*this, Codigo::ControlLeft) || held(*this, Codigo::ControlRight);
    o.reload = held(*this, Codigo::KeyR) || reload_tap;

    // Look.
    const float s = std::max(scale, 0.5f);
    o.yaw_delta = gyro_delta.x + (mouse_delta.x * mouse_factor + touch_delta.x * touch_factor) / s;
    o.pitch_delta = gyro_delta.y + (mouse_delta.y * mouse_factor + touch_delta.y * touch_factor) / s;
    if (turn_pressed) o.yaw_delta -= kPi;
    if (invert_y) o.pitch_delta = -o.pitch_delta;
    o.look_active = mouse_delta.x != 0 || touch_delta.x != 0;
    mouse_delta = touch_delta = gyro_delta = glm::vec2(0);

    // One-shots.
    o.jump = std::exchange(jump_pressed, false);
    o.slot_pick = std::exchange(slot_pick, 0);
    o.equipment_pick = std::exchange(equipment_pick, 0);
    o.cycle_steps = std::exchange(cycle_steps, 0);
    o.swap = std::exchange(swap_tap, false);
    o.aim_toggle = std::exchange(aim_toggle, false);
    o.menu = std::exchange(menu_tap, false);
    o.chat = std::exchange(chat_tap, false);
    o.radio = std::exchange(radio_tap, false);
    o.hand = std::exchange(hand_tap, false);
    o.extension = std::exchange(extension_pressed, false);
    o.switch_back = std::exchange(previous_pressed, false);
    // These two were read above without being cleared, so they are reset here.
    reload_tap = false;
    turn_pressed = false;
    return o;
}

bool InputState::fire_button_state(float /*t*/, float /*r*/, bool /*staff*/, bool /*automatic*/, bool /*can_fire*/) {
    return false;
}

void InputState::forget_touch_and_fire() {
    fingers.clear();
    touch_delta = glm::vec2(0);
    stick = glm::vec2(0);
    fire_deadline.reset();
    fire_pulse_start.reset();
    sniper_release_pending = sniper_tap_pending = aim_fire_pending = false;
    run_lock = false;
    auto_fire.release_t = 0;
}

// The snapshot has already consumed the other one-shots, so what is blocked here is lost, not
// delayed.
InputSnapshot blocked(const InputSnapshot& s) {
    InputSnapshot o;
    o.aim_toggle = s.aim_toggle;
    return o;
}

}  // namespace input
