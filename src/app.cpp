/*
 * Routes window input into game state and advances it frame by frame. Taps become queued points
 * that the next `frame` matches against `hit_boxes` and turns into actions for `dispatch_command`,
 * which switches `mode` and creates or drops `world`. Keys and the right button write to `input`,
 * whose one-shot parts `frame` clears after the clicks. With a hand-off, a back step outside a
 * match arms `exit_at`, and `frame` raises `exit_requested` when that time comes.
 */
#include "app.hpp"

#include <cmath>

#include "gfx.hpp"
#include "plat/janela.hpp"

namespace app {
namespace {

using Segundos = std::chrono::duration<float>;

constexpr float kTapDistance = 24.0f;
constexpr float kTapSeconds = 0.6f;
constexpr float kAimClickSeconds = 0.25f;
constexpr auto kBackExitDelay = std::chrono::milliseconds(300);

float seconds_since(lib::Instante t) { return Segundos(lib::relogio()->agora() - t).count(); }

}  // namespace

void InputState::key_event(std::uint32_t code, bool down) {
    if (!down) {
        held.erase(code);
        return;
    }
    // A repeated down event leaves `held` as it is but adds another entry to `pressed`. A release
    // leaves `pressed` alone, so a key tapped within one frame is still seen.
    held.insert(code);
    pressed.push_back(code);
}

App App::create(std::filesystem::path cache_dir, std::uint32_t max_texture, std::uint64_t bots,
                std::string map_code) {
    App a;
    a.options = lib::Json::object();
    // Must run before `cache_dir` is moved below, or the path would be built from a moved-from
    // value.
    if (auto text = lib::read_file(cache_dir / "opcoes.json", 1u << 20))
        if (auto j = lib::parse_json(*text)) a.fps30 = lib::json_bool(*j, "fps30");
    a.cache_dir = std::move(cache_dir);
    a.max_texture = max_texture;
    a.bots = bots;
    a.map_code = std::move(map_code);
    return a;
}

void App::apply_launch_params(std::filesystem::path path) {
    auto text = lib::read_file(path, 1u << 20);
    if (!text) return;
    auto j = lib::parse_json(*text);
    if (!j || !j->is_object()) return;
    handoff = std::move(*j);
}

void App::dispatch_command(std::string_view action) {
    if (action == "treino") {
        mode = AppMode::Treino;
        world = World{};
    } else if (action == "online") {
        mode = AppMode::Online;
    } else if (action == "menu" || action == "sair_jogo") {
        mode = AppMode::Menu;
        world.reset();
        esc_menu = false;
    }
}

bool App::on_key(const plat::Tecla& /*key*/) { return false; }

bool App::on_back() {
    // The match comes first: with a hand-off, one back step leaves the match and the next arms the
    // exit.
    if (running_match()) {
        dispatch_command("sair_jogo");
        return false;
    }
    if (handoff) {
        auto at = lib::relogio()->agora() + kBackExitDelay;
        // The earlier time is kept, so back at 0 ms and again at 100 ms still ends at 300 ms, not
        // 400.
        if (!exit_at || at < *exit_at) exit_at = at;
        return false;
    }
    if (mode == AppMode::Menu) return true;
    dispatch_command("menu");
    return false;
}

void App::on_right_button(bool pressed, bool grabbed, bool& held, lib::Instante& last_press) {
    const bool was_held = held;
    held = pressed;
    if (pressed) {
        input.look = true;
        if (grabbed && running_match()) input.aim = true;
        else last_press = lib::relogio()->agora();
        return;
    }
    input.look = grabbed;
    // Ungrabbed, aim waits for the release: 0.2 s after the press sets it, 0.25 s or more does
    // not. `was_held` keeps a release without a press from counting.
    if (!grabbed && was_held && running_match() && seconds_since(last_press) < kAimClickSeconds) input.aim = true;
}

void App::on_touch(Dedos& fingers, std::uint8_t phase, std::uint64_t id, Ponto pos) {
    if (phase == 0) {
        fingers[id] = DedoInicio{pos, lib::relogio()->agora()};
        return;
    }
    if (phase != 2) return;
    auto it = fingers.find(id);
    if (it == fingers.end()) return;
    // Copied because the erase below destroys the entry `it` points to.
    const DedoInicio start = it->second;
    fingers.erase(it);
    const float moved = std::hypot(pos.x - start.pos.x, pos.y - start.pos.y);
    // A shift of (12, 16) is 20 pixels and, lifted after 0.5 s, queues a click; (18, 24) is 30 and
    // does not.
    if (moved < kTapDistance && seconds_since(start.quando) < kTapSeconds) pending_clicks.push_back(pos);
}

void App::scroll_weapon_swap(Ponto /*pos*/, float step) { last_scroll = step; }

bool App::hit_box_contains(Ponto p) const {
    for (const auto& b : hit_boxes)
        if (p.x >= b.x && p.y >= b.y && p.x < b.x + b.w && p.y < b.y + b.h) return true;
    return false;
}

std::pair<bool, float> App::fps_cap() const {
    if (const lib::Json* v = lib::member(options, "fpsCap"); v && v->is_number()) {
        const double d = v->get<double>();
        // 60 and 60.0 pass; 59.5, 0 and negative values fall through to `fps30`.
        if (d > 0 && std::trunc(d) == d) return {true, static_cast<float>(d)};
    }
    return {fps30, 30.0f};
}

void App::recreate_gpu_resources(gfx::Renderer& /*r*/) {
    // Nothing is uploaded yet.
}

void App::frame(gfx::Renderer& r, std::uint32_t w, std::uint32_t h, float dt) {
    if (exit_at && lib::relogio()->agora() >= *exit_at) exit_requested = true;
    // Clicks are matched against the buttons of the frame drawn before; the last one drawn wins.
    for (const Ponto& p : std::exchange(pending_clicks, {}))
        for (auto b = hit_boxes.rbegin(); b != hit_boxes.rend(); ++b)
            if (p.x >= b->x && p.y >= b->y && p.x < b->x + b->w && p.y < b->y + b->h) {
                dispatch_command(b->action);
                break;
            }
    input.pressed.clear();
    input.look_dx = input.look_dy = 0;
    // No match world is drawn yet: the world pass alone clears the frame and sets the state
    // the 2D layer relies on.
    r.draw_world(w, h, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
    ++frame_counter;
    last_step = dt;
}

bool App::running_match() const {
    if (!world) return false;
    if (mode == AppMode::Treino) return true;
    // The test of `online` comes first because the session is absent until one is set.
    return online && online->state == ClientState::Playing && !online->result;
}

}  // namespace app
