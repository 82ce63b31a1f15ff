/*
 * Turns key and finger events into the frame's movement, look and fire. Events arriving between
 * frames change InputState: key_event and the touch methods set held state and one-shot flags and
 * add up look travel, and snapshot() then folds these into one InputSnapshot, clearing the look
 * deltas it read. Fire on a scoped weapon can span several calls: control_action asks for the aim,
 * then either touch_up or a deadline in snapshot() starts a short pulse. touch_controls yields the
 * list that hit-testing walks, so a control that is not shown cannot be pressed. Automatic fire is
 * decided separately in fire_button_state.
 */
#include "entrada/input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace input {
namespace {

// Stick lengths are fractions of the stick's radius, so the inner 22 percent of the travel counts
// as no movement.
constexpr float kStickDeadZone = 0.22f;
constexpr float kStickBack = 0.35f;        // pulling the stick back this far ends the run lock
constexpr float kPulse = 0.07f;            // a forced fire pulse, seconds
constexpr auto kTapShotDelay = std::chrono::milliseconds(200);
constexpr float kPi = 3.1415927f;
constexpr float kScopedRelease = 0.45f;    // automatic fire waits this long on a new target...
constexpr float kAutoRelease = 0.22f;      // ... or this plus up to 0.09 s of jitter
constexpr float kStickRadius = 0.13f;      // of the height, for a floating stick
constexpr float kStickHalf = 0.45f;        // of the width: a free finger left of it steers
// Fingers held at once; beyond it a new finger is ignored (a lost lift must not pile up).
constexpr std::size_t kDedosMax = 10;
constexpr float kRunSwipe = 1.7f, kRunSwipeSide = 0.9f;   // stick radii of the upward run swipe
constexpr float kDragStart = 10.0f;        // pixels (times the scale) before a held control turns the view
constexpr float kEdgeMin = 0.02f, kEdgeMax = 0.98f;
constexpr float kSizeMin = 0.06f, kSizeMax = 0.34f;

struct Builtin {
    std::string_view name;
    toque::ControlRect rect;
};
// x is a fraction of the width, y and size are fractions of the height. On a 1920 by 1080 screen
// "fire" is centred near (1651, 670) and is 259 pixels across. Entries are found by name; a
// control missing here would land mid-screen through the fallback in control_rect.
constexpr std::array<Builtin, kControls.size()> kBuiltin = {{
    {"fire", {0.86f, 0.62f, 0.24f}},  {"fireL", {0.1f, 0.34f, 0.15f}},  {"aim", {0.95f, 0.4f, 0.13f}},
    {"jump", {0.95f, 0.72f, 0.14f}},  {"crouch", {0.84f, 0.9f, 0.13f}}, {"reload", {0.72f, 0.8f, 0.12f}},
    {"nade", {0.7f, 0.55f, 0.11f}},   {"kit", {0.62f, 0.55f, 0.1f}},    {"knife", {0.62f, 0.72f, 0.1f}},
    {"swap", {0.77f, 0.38f, 0.11f}},  {"c4", {0.56f, 0.42f, 0.11f}},    {"use", {0.56f, 0.6f, 0.12f}},
    {"board", {0.3f, 0.07f, 0.09f}},  {"stk", {0.15f, 0.72f, 0.3f}},    {"hand", {0.7f, 0.07f, 0.09f}},
    {"menu", {0.035f, 0.3f, 0.09f}},  {"chat", {0.4f, 0.07f, 0.09f}},   {"run", {0.3f, 0.32f, 0.11f}},
    {"radio", {0.2f, 0.07f, 0.09f}},  {"ext", {0.64f, 0.42f, 0.1f}},    {"arms", {0.6f, 0.07f, 0.09f}},
}};

bool is_fire_name(std::string_view n) { return n == "fire" || n == "fireL"; }
bool is_fire(const Finger& f) { return f.kind == Finger::Kind::Control && is_fire_name(f.control); }

// Whether the match offers the control now (outside the editor).
bool offered(const InputState& s, std::string_view n) {
    if (n == "fireL") return s.layout.leftFire;
    if (n == "aim") return s.aim_available;
    // The slot indices here must agree with the equipment_pick values control_action sets for the
    // same names: 4, 5, 3 and 6.
    if (n == "nade") return s.slot_available[4];
    if (n == "kit") return s.slot_available[5];
    if (n == "knife") return s.slot_available[3];
    if (n == "c4") return s.slot_available[6];
    if (n == "use") return s.use_available;
    if (n == "chat" || n == "radio") return s.chat_available;
    if (n == "ext") return s.extension_available;
    // Names not listed above are offered at all times; "stk" is decided in touch_controls by the
    // stick mode instead.
    return n != "stk";
}

bool lit(const InputState& s, std::string_view n) {
    if (n == "aim") return s.aiming;
    if (n == "crouch") return s.crouch_toggle;
    if (n == "run") return s.run_lock;
    if (n == "radio") return s.radio_open;
    return false;
}

// The visible control under (x, y), the last drawn winning.
std::optional<ControlView> control_at(const InputState& s, float x, float y) {
    // Built afresh from the current state, then walked backwards so that of two overlapping
    // controls the upper one is hit. The hit area is a circle of half the control's size.
    const std::vector<ControlView> views = touch_controls(s);
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (std::hypot(x - it->x, y - it->y) <= it->size / 2) return *it;
    return std::nullopt;
}

bool inside(const std::array<float, 4>& r, float x, float y) {
    return x >= r[0] && y >= r[1] && x <= r[0] + r[2] && y <= r[1] + r[3];
}

bool held(const InputState& s, Codigo c) { return s.held_keys.contains(c); }
// Opposite keys held together cancel to 0.
float axis(const InputState& s, Codigo plus, Codigo minus) {
    return (held(s, plus) ? 1.0f : 0.0f) - (held(s, minus) ? 1.0f : 0.0f);
}

}  // namespace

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
        if (!held(*this, code)) turn_pressed = true;
        break;
    case Codigo::Space:
        if (!held(*this, code)) jump_pressed = true;
        break;
    case Codigo::KeyE: use_pressed = true; break;
    default: break;
    }
    // Must come after the switch: the Space and F cases test whether the key was already held
    // before this press.
    held_keys.insert(code);
}

InputSnapshot InputState::snapshot() {
    const lib::Instante now = lib::relogio()->agora();
    InputSnapshot o;
    // Keyboard.
    o.forward = axis(*this, Codigo::KeyW, Codigo::KeyS);
    o.strafe = axis(*this, Codigo::KeyD, Codigo::KeyA);
    o.walk = held(*this, Codigo::ShiftLeft) || held(*this, Codigo::ShiftRight);
    o.use = held(*this, Codigo::KeyE) || std::exchange(use_pressed, false);
    o.scoreboard = held(*this, Codigo::Tab) || scoreboard_toggle;
    o.fire = fire_held;

    // Stick.
    const float m = std::hypot(stick.x, stick.y);
    // The stick adds to the keyboard axes without a clamp here, so the sums may pass 1: W together
    // with the run lock gives a forward of 2.
    if (m >= kStickDeadZone) {
        // Only the step from rest to movement stands the player up; crouching while the stick is
        // already pushed stays on.
        if (!stick_was_active && crouch_toggle && layout.crouchStand) crouch_toggle = false;
        stick_was_active = true;
        // Stick y grows downwards, so a positive value means pulling back.
        if (stick.y > kStickBack && run_lock) run_lock = false;
        // Dividing by at least 1 shortens an overlong stick but keeps a partial push partial:
        // (0.3, -0.4) adds 0.4 forward and 0.3 strafe.
        const float d = std::max(m, 1.0f);
        o.forward -= stick.y / d;
        o.strafe += stick.x / d;
        // An active stick replaces the walk state set by Shift, in both directions.
        o.walk = m < layout.walkZone;
    } else {
        stick_was_active = false;
        if (run_lock) o.forward += 1;
    }

    // Held controls.
    for (const auto& [id, f] : fingers) {
        if (f.kind != Finger::Kind::Control) continue;
        // A held fire control does not fire by itself while a scoped shot is pending, since that
        // shot has to come from the pulse below.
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
    // Fire is set before the pulse's age is checked, so a frame longer than 0.07 s still produces
    // one frame of fire.
    if (fire_pulse_start) {
        o.fire = true;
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
    // Half a turn, added on top of this frame's look movement.
    if (turn_pressed) o.yaw_delta -= kPi;
    if (invert_y) o.pitch_delta = -o.pitch_delta;
    // Counts horizontal mouse or touch movement only, and has to be read before the deltas are
    // zeroed on the next line.
    o.look_active = mouse_delta.x != 0 || touch_delta.x != 0;
    mouse_delta = touch_delta = gyro_delta = glm::vec2(0);

    // One-shots.
    o.jump = std::exchange(jump_pressed, false);
    // Each exchange hands its value to this snapshot and resets it, so one press is reported in a
    // single frame. The aim toggle has to be taken after the tap and release steps above, which
    // read or set it.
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
    reload_tap = false;
    turn_pressed = false;
    return o;
}

bool InputState::fire_button_state(float t, float r, bool staff, bool automatic, bool can_fire) {
    AutoFire& a = auto_fire;
    if (!can_fire || !lib::env::get("KV_TOQUE") || !layout.auto_fire || input_blocked || edit_mode) {
        // Forgetting the target makes it count as new once firing is allowed again, so the release
        // delay starts over.
        a.last_target = a.result = a.scoped = false;
        return false;
    }
    const bool target = target_under_crosshair;
    const bool fire_held_by_finger = std::ranges::any_of(fingers, [](const auto& e) { return is_fire(e.second); });
    if (target != a.last_target) {
        a.last_target = target;
        // The delay runs from the moment the target changes. At t = 10 and r = 0.5 an unscoped
        // weapon waits until 10.27, a scoped one until 10.45, and staff do not wait.
        a.release_t = staff ? t : scoped_weapon ? t + kScopedRelease : t + kAutoRelease + 0.1f * r;
    }
    // The target was tracked above even so, which means the delay keeps running while a finger
    // fires by hand.
    if (fire_held_by_finger) return false;   // manual fire has priority
    a.result = target && (staff || t >= a.release_t);
    a.scoped = a.result && !staff && scoped_weapon;
    // Flipping the phase gives true, false, true on successive frames, so a semi-automatic weapon
    // sees separate presses. A frame that reaches the reset below makes the next shot start at
    // once.
    if (!automatic && a.result) {
        a.phase = !a.phase;
        return a.phase;
    }
    a.phase = false;
    return a.result;
}

void InputState::forget_touch_and_fire() {
    // Fingers still on the screen lose their entries, so their later moves and lifts find nothing;
    // each must come down again to count.
    fingers.clear();
    touch_delta = glm::vec2(0);
    stick = glm::vec2(0);
    fire_deadline.reset();
    fire_pulse_start.reset();
    sniper_release_pending = sniper_tap_pending = aim_fire_pending = false;
    run_lock = false;
    auto_fire.release_t = 0;
}

// ---- Touch --------------------------------------------------------------------------------

std::optional<toque::ControlRect> builtin_rect(std::string_view name) {
    for (const Builtin& b : kBuiltin)
        if (b.name == name) return b.rect;
    return std::nullopt;
}

toque::ControlRect InputState::control_rect(std::string_view name) const {
    // A place stored by the layout editor wins over the built-in one.
    if (auto it = layout.btn.find(std::string(name)); it != layout.btn.end()) return it->second;
    return builtin_rect(name).value_or(toque::ControlRect{0.5f, 0.5f, 0.1f});
}

std::vector<ControlView> touch_controls(const InputState& s) {
    std::vector<ControlView> out;
    for (std::string_view n : kControls) {
        const bool hidden = s.layout.hide.contains(std::string(n));
        // The fixed-stick test applies in the editor as well, so a floating stick is never listed
        // there.
        const bool visible = n == "stk" ? s.layout.stickMode == toque::StickMode::Fixed
                                        : s.edit_mode || (!hidden && offered(s, n));
        if (!visible) continue;
        const toque::ControlRect r = s.control_rect(n);
        // The name refers to the static text of kControls, so a view's name outlives the vector.
        // Size uses the height alone, which keeps controls round on any aspect ratio.
        ControlView v{.name = n,
                      .x = r.x * s.screen_w,
                      .y = r.y * s.screen_h,
                      .size = std::round(r.s * s.screen_h),
                      .lit = lit(s, n),
                      .hidden = hidden,
                      .selected = s.selected_control == n};
        v.held = std::ranges::any_of(s.fingers, [&](const auto& e) {
            return e.second.kind == Finger::Kind::Control && e.second.control == n;
        });
        out.push_back(v);
    }
    return out;
}

void InputState::touch_down(std::uint64_t id, float x, float y) {
    if (input_blocked || std::ranges::any_of(exclusion_rects, [&](const auto& r) { return inside(r, x, y); })) return;
    const std::optional<ControlView> hit = control_at(*this, x, y);
    if (edit_mode) {
        if (hit) {
            selected_control = std::string(hit->name);
            drag_control = std::string(hit->name);
            drag_finger = id;
        }
        return;
    }
    // An id already in the map passes even at the limit, because it replaces its own entry instead
    // of adding one.
    if (fingers.size() >= kDedosMax && !fingers.contains(id)) return;
    const bool has_stick = std::ranges::any_of(fingers, [](const auto& e) { return e.second.kind == Finger::Kind::Stick; });
    Finger f;
    f.id = id;
    f.origin = f.start = f.last = glm::vec2(x, y);
    if (!hit) {
        // With a width of 1920 a free finger left of x = 864 steers, provided no other finger
        // does; otherwise it turns the view.
        f.kind = layout.stickMode != toque::StickMode::Fixed && !has_stick && x < kStickHalf * screen_w
                     ? Finger::Kind::Stick
                     : Finger::Kind::Look;
    } else if (hit->name == "stk") {
        f.kind = has_stick ? Finger::Kind::Look : Finger::Kind::Stick;
        if (!has_stick) {
            // The fixed stick is measured from the control's centre, not from the touch point, so
            // coming down off-centre already steers. A nonzero radius is what marks the stick as
            // fixed in update_stick.
            f.origin = {hit->x, hit->y};
            f.radius = hit->size / 2;
        }
    } else {
        f.kind = Finger::Kind::Control;
        f.control = std::string(hit->name);
        control_action(hit->name);
    }
    fingers[id] = std::move(f);
    // Runs after the finger is stored because update_stick looks it up by id.
    if (fingers[id].kind == Finger::Kind::Stick) update_stick(id, x, y);
}

void InputState::control_action(std::string_view n) {
    if (is_fire_name(n)) {
        const bool ads_fire = layout.fireMode == toque::FireMode::Ads;
        if (scoped_weapon && layout.sniperMode == toque::SniperMode::Release) {
            // Release mode: the press only raises the scope, and lifting the last fire finger
            // starts the shot in touch_up.
            sniper_release_pending = true;
            if (!aiming && magazine_loaded) aim_toggle = true;
        } else if (scoped_weapon && layout.sniperMode == toque::SniperMode::Tap && !aiming && magazine_loaded) {
            // When already aiming this branch is skipped, and the held control fires directly
            // through the snapshot.
            aim_toggle = sniper_tap_pending = true;
        } else if (!scoped_weapon && aim_available && ads_fire && !aiming) {
            // The weapon aims while the control is held and fires meanwhile; the pending flag
            // makes touch_up toggle the aim off again.
            aim_toggle = aim_fire_pending = true;
        }
        return;
    }
    // "crouch" and "run" flip lasting state here, while the other controls leave a request to be
    // picked up later.
    if (n == "aim") aim_toggle = true;
    else if (n == "jump") jump_pressed = true;
    else if (n == "crouch") crouch_toggle = !crouch_toggle;
    else if (n == "reload") reload_tap = true;
    else if (n == "nade") equipment_pick = 4;
    else if (n == "kit") equipment_pick = 5;
    else if (n == "knife") equipment_pick = 3;
    else if (n == "c4") equipment_pick = 6;
    else if (n == "swap") swap_tap = true;
    else if (n == "hand") hand_tap = true;
    else if (n == "menu") menu_tap = true;
    else if (n == "chat") chat_tap = true;
    else if (n == "run") run_lock = !run_lock;
    else if (n == "radio") radio_tap = true;
    else if (n == "ext") extension_pressed = true;
    else if (n == "arms") arms_tap = true;
}

void InputState::update_stick(std::uint64_t id, float x, float y) {
    auto it = fingers.find(id);
    if (it == fingers.end() || it->second.kind != Finger::Kind::Stick) return;
    Finger& f = it->second;
    const float R = f.radius > 0 ? f.radius : kStickRadius * screen_h;
    // Written as a negation so that a NaN radius is refused along with zero, which occurs before
    // the screen height is known; the division below needs R above 0.
    if (!(R > 0)) return;
    glm::vec2 d = glm::vec2(x, y) - f.origin;
    const float L = std::hypot(d.x, d.y);
    // Past the rim a fixed stick shortens the offset, while a floating one moves its centre by the
    // excess. With R = 100 and the finger 150 to the right, the centre shifts by 50 and the stick
    // reads 1.
    if (L > R) {
        if (f.radius > 0) {
            d *= R / L;
        } else {
            f.origin += d * ((L - R) / L);   // the floating stick follows the finger
            d = glm::vec2(x, y) - f.origin;
        }
    }
    stick = d / R;
    // The swipe is measured from where the finger came down, since the floating centre moves along
    // with it. With R = 100 it takes more than 170 pixels upwards and less than 90 sideways.
    if (!run_lock && f.start.y - y > kRunSwipe * R && std::abs(x - f.start.x) < kRunSwipeSide * R) run_lock = true;
}

void InputState::touch_move(std::uint64_t id, float x, float y) {
    if (drag_control && id == drag_finger) {
        toque::ControlRect r = control_rect(*drag_control);
        if (screen_w > 0 && screen_h > 0) {
            // Stored as fractions of the screen, with the centre kept 2 percent inside each edge,
            // so the layout does not depend on the resolution.
            r.x = std::clamp(x / screen_w, kEdgeMin, kEdgeMax);
            r.y = std::clamp(y / screen_h, kEdgeMin, kEdgeMax);
        }
        layout.btn[*drag_control] = r;
        return;
    }
    auto it = fingers.find(id);
    if (it == fingers.end()) return;
    Finger& f = it->second;
    const glm::vec2 p(x, y);
    switch (f.kind) {
    case Finger::Kind::Stick: update_stick(id, x, y); return;
    case Finger::Kind::Look:
        // Adds up, because several moves may arrive before the next snapshot takes the total.
        touch_delta += p - f.last;
        f.last = p;
        return;
    case Finger::Kind::Control: break;
    }
    const bool turns = (f.control == "aim" && layout.aimDrag) ||
                       (f.control == "fire" && layout.fireAim != toque::FireAim::None) ||
                       (f.control == "fireL" && layout.fireAim == toque::FireAim::Both);
    // Small finger jitter on a held control must not turn the view: at scale 1 the finger has to
    // get 10 pixels away from its start.
    if (!f.moved) {
        if (std::hypot(x - f.start.x, y - f.start.y) < std::max(scale, 0.5f) * kDragStart) {
            f.last = p;
            return;
        }
        f.moved = true;
        // Going back to the start counts the travel spent on the threshold: moves to 6 and then 12
        // pixels add nothing at first, then all 12.
        f.last = f.start;
    }
    if (turns) touch_delta += p - f.last;
    f.last = p;
}

void InputState::touch_up(std::uint64_t id) {
    if (drag_control && id == drag_finger) drag_control.reset();
    auto it = fingers.find(id);
    if (it == fingers.end()) return;
    // Taken out before the erase, which destroys the entry. The erase in turn has to precede the
    // search below, or this finger would count as one still holding fire.
    const Finger f = std::move(it->second);
    fingers.erase(it);
    if (f.kind == Finger::Kind::Stick) stick = glm::vec2(0);
    // With two fire controls held, the pending steps wait until the last one is lifted.
    if (!is_fire(f) || std::ranges::any_of(fingers, [](const auto& e) { return is_fire(e.second); })) return;
    if (std::exchange(sniper_release_pending, false)) fire_pulse_start = lib::relogio()->agora();
    // The exchange comes first so the flag is cleared even if aiming has already ended; toggling
    // then would raise the aim again.
    if (std::exchange(aim_fire_pending, false) && aiming) aim_toggle = true;
}

void InputState::resize_selected_control(float step) {
    if (!selected_control) return;
    toque::ControlRect r = control_rect(*selected_control);
    r.s = std::clamp(r.s + step, kSizeMin, kSizeMax);
    // Stores the whole rectangle, so resizing a control also pins its current place in the layout.
    layout.btn[*selected_control] = r;
}

bool InputState::reset_selected_control() {
    if (!selected_control) return false;
    // With no layout entry left, control_rect falls back to the built-in rectangle.
    layout.btn.erase(*selected_control);
    return layout.hide.erase(*selected_control) > 0;
}

InputSnapshot blocked(const InputSnapshot& s) {
    // Starts from the defaults, so presses already taken into the given snapshot are dropped, not
    // delayed.
    InputSnapshot o;
    o.aim_toggle = s.aim_toggle;
    return o;
}

}  // namespace input
