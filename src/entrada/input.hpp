// The game's input state: keys, mouse, fingers, stick, look and fire, collected as events
// arrive from the window loop and reduced once per frame to one `InputSnapshot`, which the
// frame tick and the local player's movement consume. Keys are physical key codes
// (`plat::Codigo`). Main thread only; never shared with another thread.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "entrada/toque.hpp"
#include "nucleo/lib.hpp"
#include "plat/janela.hpp"

namespace input {

using plat::Codigo;

// One frame's input. Axes: strafe right +1, forward +1; look deltas in the angle units of the
// look factors.
struct InputSnapshot {
    float strafe = 0;
    float forward = 0;
    float yaw_delta = 0;
    float pitch_delta = 0;
    std::uint8_t slot_pick = 0;        // 1..4, or 0
    std::uint8_t equipment_pick = 0;   // 3..6, or 0
    std::int8_t cycle_steps = 0;
    bool jump = false;
    bool crouch = false;
    bool walk = false;
    bool fire = false;
    bool reload = false;
    bool swap = false;
    bool scoreboard = false;
    bool aim_toggle = false;
    bool use = false;
    bool menu = false, chat = false, radio = false, hand = false;
    bool extension = false;
    bool switch_back = false;
    bool look_active = false;
};

// A finger on the screen and what it holds.
struct Finger {
    enum class Kind : std::uint8_t { Stick, Look, Control };
    std::uint64_t id = 0;
    Kind kind = Kind::Look;
    std::string control;   // the control's name for Kind::Control
    glm::vec2 origin{0};   // the stick's centre (it may move)
    glm::vec2 start{0};    // where the finger came down
    glm::vec2 last{0};
    float radius = 0;      // the stick's fixed radius, 0 for a floating stick
    bool moved = false;    // a control finger passed the drag threshold
};

// Automatic fire at a target under the crosshair.
struct AutoFire {
    float release_t = 0;   // match seconds
    bool last_target = false;
    bool result = false;
    bool phase = false;    // semi-automatic weapons fire every other frame
    bool scoped = false;
};

// One on-screen control as drawn and hit-tested this frame: pixel centre and diameter.
struct ControlView {
    std::string_view name;   // static text
    float x = 0, y = 0, size = 0;
    bool held = false;       // a finger holds it
    bool lit = false;        // its own state is on (aiming, crouching, running, radio open)
    bool hidden = false;     // hidden by the layout; listed only in the editor
    bool selected = false;   // the editor's selection
};

// The controls in drawing order ("fire" first, "arms" last).
inline constexpr std::array<std::string_view, 21> kControls = {
    "fire", "fireL", "aim",   "jump", "crouch", "reload", "nade", "kit",  "knife", "swap", "c4",
    "use",  "board", "stk",   "hand", "menu",   "chat",   "run",  "radio", "ext",  "arms"};

struct InputState {
    // Layout.
    std::vector<std::array<float, 4>> exclusion_rects;   // (x, y, w, h): touch-downs ignored inside
    toque::TouchLayout layout;
    // Keyboard.
    std::set<Codigo> held_keys;
    std::uint8_t slot_pick = 0;
    std::uint8_t equipment_pick = 0;
    std::int8_t cycle_steps = 0;       // wrapping byte arithmetic
    // One-shots, consumed by the next snapshot.
    bool jump_pressed = false, turn_pressed = false, previous_pressed = false, extension_pressed = false;
    // E went down since the last snapshot: a tap shorter than a frame still uses once.
    bool use_pressed = false;
    bool aim_toggle = false, reload_tap = false, swap_tap = false, menu_tap = false, chat_tap = false,
         radio_tap = false, hand_tap = false, arms_tap = false;
    // Toggles.
    bool crouch_toggle = false;
    bool run_lock = false;
    bool scoreboard_toggle = false;
    // Mouse.
    bool mouse_look = false;
    bool fire_held = false;
    glm::vec2 mouse_delta{0};
    // Touch.
    std::map<std::uint64_t, Finger> fingers;
    glm::vec2 touch_delta{0};
    glm::vec2 stick{0};                // x right, y down; length at most 1
    bool stick_was_active = false;
    glm::vec2 gyro_delta{0};           // nothing feeds it on this platform
    // Layout editor.
    std::optional<std::string> selected_control;
    std::uint64_t drag_finger = 0;
    std::optional<std::string> drag_control;
    bool edit_mode = false;
    std::uint8_t editor_tab = 0;       // the editor panel's tab, 0..3
    bool editor_panel_top = false;     // the panel sits at the top of the screen
    // View, written by the frame tick (the scale by the window loop).
    float screen_w = 0, screen_h = 0;
    float scale = 1;
    float mouse_factor = 0, touch_factor = 0;
    float fov_ratio = 1;               // current field of view / the "fov" option
    bool invert_y = false;
    // Match, written by the frame tick and the overlay.
    std::array<bool, 8> slot_available{};
    bool use_available = false, extension_available = false, aim_available = false;
    bool aiming = false;
    bool scoped_weapon = false;
    bool magazine_loaded = true;
    bool input_blocked = false;
    bool radio_open = false;
    bool chat_available = false;
    bool target_under_crosshair = false;
    // Fire timing of the touch rules.
    std::optional<lib::Instante> fire_deadline;
    std::optional<lib::Instante> fire_pulse_start;
    bool sniper_release_pending = false, sniper_tap_pending = false, aim_fire_pending = false;
    AutoFire auto_fire;

    // A key from the window loop that the App did not consume. A release only lifts the
    // key; a press sets its one-shot (Space and F only when not already held, so their
    // auto-repeat does nothing) and holds it.
    void key_event(Codigo code, bool pressed);
    // This frame's input; clears the one-shots and the look deltas.
    InputSnapshot snapshot();
    // Whether automatic fire shoots this frame (`t` match seconds, `r` a cheap random
    // fraction 0..0.9): a target under the crosshair, with the touch layout's "auto" on and
    // KV_TOQUE set; a held fire control has priority. Held fire itself goes through the snapshot.
    bool fire_button_state(float t, float r, bool staff, bool automatic, bool can_fire);

    // ---- Fingers (window pixels, y down) ----
    // A finger down: in the editor it selects and starts dragging a control; otherwise it
    // holds the control under it (reverse drawing order wins), or steers the stick (left of
    // 0.45 of the width, the first such finger), or turns the view.
    void touch_down(std::uint64_t id, float x, float y);
    void touch_move(std::uint64_t id, float x, float y);
    void touch_up(std::uint64_t id);
    // The stick step of the stick finger `id`: a floating stick's centre follows the finger.
    void update_stick(std::uint64_t id, float x, float y);
    // The layout's rectangle of a control, else its built-in one, else (0.5, 0.5, 0.1).
    toque::ControlRect control_rect(std::string_view name) const;

    // The touch-down action of a held control (the fire rules for "fire" and "fireL").
    void control_action(std::string_view name);

    // ---- Layout editor ----
    // The selected control's size plus `step`, within 0.06..0.34, at its current place.
    void resize_selected_control(float step);
    // The selected control back at its built-in place and shown; whether it was hidden.
    bool reset_selected_control();
    // While input is blocked: fingers forgotten, touch look, fire timers and pending fire
    // steps reset, the run lock and the automatic-fire release cleared.
    void forget_touch_and_fire();
};

// The snapshot with every input cleared but the aim toggle (blocked input, layout editor).
InputSnapshot blocked(const InputSnapshot& s);

// The visible controls in drawing order. In the editor every control shows (hidden ones
// marked), outside it the layout's hidden ones and those the match does not offer do not;
// "stk" shows only with the fixed stick.
std::vector<ControlView> touch_controls(const InputState& s);
// The built-in rectangle of a control; none for a name that is not one.
std::optional<toque::ControlRect> builtin_rect(std::string_view name);

}  // namespace input
