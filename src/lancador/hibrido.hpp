// The launcher with the web lobby: start-up and the web-view window, the page scripts and
// page messages, the forced-update dialog, the window geometry ("janela.txt", KV_JANELA),
// navigation and external links, the match hand-off ("partida.json") with its child
// process, and the per-user data folder it shares with the game. The loop's handler and
// the web view's handlers run on the main thread; `watch_child` runs on a thread per match.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/lib.hpp"
#include "plat/lancador.hpp"
#include "plat/processo.hpp"

namespace hibrido {

// ---- Events and state of the launcher loop --------------------------------------------

// The launcher loop's own events, posted from handlers and threads.
enum class LauncherEvent : std::uint8_t {
    MatchPage = 0,    // text: the match page address
    SessionRead = 1,  // text: the JSON result of the session script
    ChildShown = 2,
    MatchEnded = 3,
    ToggleFullscreen = 4,
};
// Posts an event through the loop's proxy; false once the loop has ended.
using Post = std::function<bool(LauncherEvent, std::string)>;
Post post_through(plat::lancador::Proxy proxy);

// What the loop's handler owns for the whole life of the loop.
struct LauncherState {
    plat::lancador::Proxy proxy;
    std::filesystem::path window_file;               // "janela.txt"
    std::unique_ptr<plat::lancador::Janela> window;  // with the web view inside
    std::string lobby_url;                           // brought back when a match ends
    std::string home_url;
    std::string match_url;  // the last match page handed over
    std::filesystem::path data_dir;
    std::filesystem::path launch_file;               // this launcher's hand-off file
    std::optional<plat::Trava> launch_file_lock;     // held while the launcher lives
    std::shared_ptr<std::atomic<bool>> match_pending = std::make_shared<std::atomic<bool>>(false);
    lib::WindowGeometry geometry{0, 0, 0, 0, 0};  // the remembered placement
    bool dev_home = false;                        // KV_HOME was honoured
};

// ---- Start-up -------------------------------------------------------------------------

inline constexpr std::string_view DEFAULT_BROWSER_ARGS =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --enable-gpu-rasterization --enable-zero-copy";
inline constexpr std::string_view FALLBACK_RUNTIME_VERSION = "131.0.0.0";

// The per-user data folder "Tarvix": under $LOCALAPPDATA when set, else $XDG_DATA_HOME,
// else ~/.local/share. Created with its parents (the folder itself 0700); errors ignored.
std::filesystem::path data_dir();
// The launcher. Never returns: it ends the process itself (0 after the forced-update
// dialog, 1 with a line on standard error when the web view's module cannot be opened,
// else the loop's exit code).
[[noreturn]] void run();
// Ends the process with this code at once: threads that outlive the launcher (domain
// probes, the web view's) never meet the program's statics being destroyed.
[[noreturn]] void end_process(int code);
// KV_HOME when it is a plain http address on exactly 127.0.0.1 (any port and path).
std::optional<std::string> dev_home_url(const std::optional<std::string>& kv_home);
// The web view's user agent for a runtime version such as "131.0.2903.70".
std::string user_agent(std::string_view runtime_version);
// KV_WV_ARGS unchanged when set (empty: no arguments), else the default arguments.
std::string browser_args(const std::optional<std::string>& kv_wv_args);
// The download handler: every download a page starts is cancelled.
bool refuse_download(const std::string& url, const std::string& path);

// ---- Page scripts and page messages ---------------------------------------------------

// The three scripts run at document start in the top frame, in this order.
extern const std::string_view fullscreen_key_script;
extern const std::string_view page_timing_script;
extern const std::string_view frame_stats_script;
// A page text fit for the log: no control characters, at most `PAGE_TEXT_MAX` bytes.
inline constexpr std::size_t PAGE_TEXT_MAX = 200;
std::string clean_page_text(std::string_view text);
// The log line of a "t ", "f " or "v " message; none for any other.
std::optional<std::string> page_message_line(std::string_view message, std::chrono::milliseconds since_start);
// The page-message handler: "tela" posts ToggleFullscreen, reports go to the log.
void log_page_timings(std::string_view message, lib::Instante start, const Post& post);

// ---- Forced-update dialog -------------------------------------------------------------

struct UpdateTexts {
    std::string_view caption;
    std::string_view text;
};
// The user's interface language code ("pt", "en" ...) from LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
std::string ui_language();
// Portuguese, Indonesian, Thai, Vietnamese, else English.
UpdateTexts update_texts(std::string_view language);
// Tells the user in a message box, opens the download address, ends the process with 0.
[[noreturn]] void show_update_dialog(const std::string& url);
// Starts the system's handler for the address and returns at once.
void open_url_in_browser(const std::string& url);

// ---- Window geometry ------------------------------------------------------------------

std::string format_window_geometry(const lib::WindowGeometry& g);
// None while minimised (or with an empty client area).
std::optional<lib::WindowGeometry> current_geometry(const plat::lancador::Estado& e);
// The text's integers in order: pieces split at ",", trimmed, unparsable ones skipped.
std::vector<std::int64_t> parse_window_file(std::string_view text);
// The saved placement when it has five integers, at least 320 x 240 and a monitor holding
// the point (x + 40, y + 10); the state clamped to 0..2.
std::optional<lib::WindowGeometry> accept_saved_geometry(std::span<const std::int64_t> n,
                                                         std::span<const plat::lancador::Retangulo> monitors);
// Moves and resizes remember only a normal window's placement.
void capture_move(lib::WindowGeometry& g, const std::optional<lib::WindowGeometry>& now);
// At close the state is taken too; a minimised window changes nothing.
void capture_close(lib::WindowGeometry& g, const std::optional<lib::WindowGeometry>& now);

// ---- Navigation and external links ----------------------------------------------------

// Messaging, social and video sites whose links leave for the system (build configuration).
const std::vector<std::string>& external_link_hosts();
bool is_allowed_external_link(std::string_view url);
// The first pair with exactly this name, percent-decoded.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// What the navigation handler holds.
struct Navigator {
    Post post;
    std::function<void(const std::string&)> open = open_url_in_browser;
    std::string home_url;
    std::shared_ptr<std::atomic<bool>> match_pending;
    bool dev_home = false;
};
// True lets the web view load the address. Allowed external links are always cancelled and
// left to the system (only logged in local-home mode), with or without a user gesture.
bool on_navigation(const Navigator& n, const std::string& url);
// Always false: no second window; https and allowed links may leave for the system.
bool on_new_window(bool dev_home, const std::function<void(const std::string&)>& open, const std::string& url);

// ---- Match hand-off and child process -------------------------------------------------

// Reads the page's storage; returns the JSON text of the session object.
extern const std::string_view session_script;
// An async function of the lobby address that brings the page back without a reload.
extern const std::string_view lobby_restore_script;
// Where the lobby goes back to after the match of this page address.
std::string lobby_address(std::string_view match_url, std::string_view home_url, bool dev_home);
// The session script may read only pages of the lobby: the home address or a service host.
bool session_page_allowed(std::string_view page_url, std::string_view home_url);
// The web view's result (a JSON string literal holding JSON) decoded twice; the error
// names the position only, never the text.
std::expected<lib::Json, std::string> read_session(std::string_view result);
// The hand-off file of a launcher in `data_dir`: "partida.json", or while other launchers of
// the folder hold theirs, "partida-2.json", "partida-3.json" ... Each is held through a lock
// file beside it (its name and ".trava") for as long as the lock lives, so that two launchers
// of one user never hand their matches over through one file.
std::pair<std::filesystem::path, std::optional<plat::Trava>> claim_launch_file(const std::filesystem::path& data_dir);
// The eleven keys of "partida.json", in order.
lib::Json launch_params(const std::string& match_url, const lib::Json& session);
// Compact, 0600, through a temporary file; the error is the system's text.
std::expected<void, std::string> write_launch_file(const std::filesystem::path& path, const lib::Json& params);
plat::Comando child_command(std::string program);
void set_child_window_env(plat::Comando& c, std::string text);
// Reads the child's output for "KV_VISIVEL" lines (ChildShown each), waits for its exit,
// logs "filho saiu: {}" and posts MatchEnded.
void watch_child(plat::Filho child, Post post);
// The loop's handler: window events and launcher events.
void handle_event(LauncherState& s, const plat::lancador::Evento& e, plat::lancador::Controle& c);

}  // namespace hibrido
