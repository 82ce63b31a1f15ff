// The application state of the native game. For now only the parts the window loop
// reaches (input routing, clicks, menus, the exit request, the frame cap) with a frame
// of the world pass alone; the full application replaces this.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib.hpp"

namespace gfx {
class Renderer;
}
namespace plat {
struct Tecla;
}

namespace app {

// The out-of-match flow.
enum class AppMode : std::uint8_t { Menu = 0, Online = 1, Treino = 2, OpcoesRapidas = 3 };
enum class ClientState { Connecting, Lobby, Room, Starting, Loading, Playing, Fail };

struct Ponto {
    float x = 0, y = 0;   // window pixels
};
// A drawn button: its rectangle and the action its click runs.
struct HitBox {
    float x = 0, y = 0, w = 0, h = 0;
    std::string action;
};
// Where and when a finger went down.
struct DedoInicio {
    Ponto pos;
    lib::Instante quando;
};
using Dedos = std::map<std::uint64_t, DedoInicio>;

struct MatchResult {};
struct World {};   // a loaded match (placeholder: present while a match runs)
struct OnlineSession {
    ClientState state = ClientState::Connecting;
    std::optional<MatchResult> result;
};

struct InputState {
    bool fire = false;
    bool look = false;            // look deltas are taken
    bool aim = false;
    float look_dx = 0, look_dy = 0;
    float display_scale = 1;
    std::set<std::uint32_t> held;          // physical key codes held down
    std::vector<std::uint32_t> pressed;    // one-shot presses since the last frame
    // A press adds the key to the held set and to this frame's presses; a release removes it.
    void key_event(std::uint32_t code, bool down);
};

class App {
public:
    // Reads "opcoes.json" from the cache folder (missing or unreadable: defaults).
    static App create(std::filesystem::path cache_dir, std::uint32_t max_texture, std::uint64_t bots,
                      std::string map_code);
    // Reads and applies the match hand-off file; an unreadable or unparsable file changes nothing.
    void apply_launch_params(std::filesystem::path path);
    // Runs one action id ("treino", "menu", "sair_jogo", "online"; others are ignored for now).
    void dispatch_command(std::string_view action);
    // True when the key was consumed (nothing consumes keys yet).
    bool on_key(const plat::Tecla& key);
    // True only when the back action happened at the main menu and the program should end.
    bool on_back();
    void on_right_button(bool pressed, bool grabbed, bool& held, lib::Instante& last_press);
    // Phase 0 down, 1 move, 2 up: a short, still tap queues a click.
    void on_touch(Dedos& fingers, std::uint8_t phase, std::uint64_t id, Ponto pos);
    void scroll_weapon_swap(Ponto pos, float step);
    bool hit_box_contains(Ponto pos) const;
    // (cap on, rate): a whole positive "fpsCap" option, else the "fps30" setting at 30.
    std::pair<bool, float> fps_cap() const;
    void recreate_gpu_resources(gfx::Renderer& r);
    // One frame: the hand-off exit timer, the clicks, then the world pass.
    void frame(gfx::Renderer& r, std::uint32_t w, std::uint32_t h, float dt);
    // A match world is loaded and it is training or a playing online session without a result.
    bool running_match() const;

    InputState input;
    std::vector<Ponto> pending_clicks;
    std::vector<HitBox> hit_boxes;     // recorded by the last drawn frame
    bool esc_menu = false;
    bool weapon_swap_open = false;
    bool exit_requested = false;
    AppMode mode = AppMode::Menu;
    std::optional<World> world;
    std::optional<OnlineSession> online;
    lib::Json options;                  // game options ("fpsCap" ...)
    bool fps30 = false;                 // setting of "opcoes.json"
    std::optional<lib::Json> handoff;   // the applied hand-off
    std::optional<lib::Instante> exit_at;
    std::uint32_t frame_counter = 0;
    float last_step = 0;                // time step of the last frame
    float last_scroll = 0;              // the last wheel step received

    std::filesystem::path cache_dir;
    std::string map_code;
    std::uint32_t max_texture = 512;
    std::uint64_t bots = 15;
};

}  // namespace app
