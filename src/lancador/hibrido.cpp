// Launcher start-up, the data folder and the window geometry.
#include "lancador/hibrido.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include <fmt/format.h>

#include "grafico/icone.hpp"
#include "nucleo/config.hpp"
#include "rede/dominios.hpp"

namespace hibrido {
namespace {

constexpr std::string_view kLocalPrefix = "http://127.0.0.1";
constexpr std::uint32_t kDefaultWidth = 1280, kDefaultHeight = 720;
constexpr std::int64_t kMinWidth = 320, kMinHeight = 240;

// The saved placement, when "janela.txt" holds one that fits a monitor.
std::optional<lib::WindowGeometry> restored_geometry(const std::filesystem::path& file) {
    auto text = lib::read_file(file, 4096);
    if (!text) return std::nullopt;
    const auto n = parse_window_file(*text);
    const auto monitors = plat::lancador::monitores();
    return accept_saved_geometry(n, monitors);
}

// Without a saved placement the position and the physical-size flag keep their defaults. State 2,
// full screen, is not an attribute here: run() applies it once the window exists.
plat::lancador::Atributos window_attributes(const std::optional<lib::WindowGeometry>& g) {
    plat::lancador::Atributos a;
    a.titulo = "Tarvix";
    auto icon = icone::window_icon();
    if (icon.largura > 0 && icon.altura > 0) a.icone = std::move(icon);
    if (g) {
        a.largura = g->width;
        a.altura = g->height;
        a.tamanho_fisico = true;
        a.posicao = std::pair{g->x, g->y};
        a.maximizada = g->state == 1;
    } else {
        a.largura = kDefaultWidth;
        a.altura = kDefaultHeight;
    }
    return a;
}

}  // namespace

// A variable that is set but empty counts as unset, and with none usable the folder goes under the
// current directory.
std::filesystem::path data_dir() {
    std::filesystem::path base;
    if (auto v = lib::env::get("LOCALAPPDATA"); v && !v->empty())
        base = *v;
    else if (auto x = lib::env::get("XDG_DATA_HOME"); x && !x->empty())
        base = *x;
    else if (auto h = lib::env::get("HOME"); h && !h->empty())
        base = std::filesystem::path(*h) / ".local" / "share";
    else
        base = ".";
    // With an error code the calls report failure instead of throwing. The path is returned even
    // when the folder could not be made, so a caller must expect its own file operations to fail.
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    auto dir = base / "Tarvix";
    // The folder holds session tokens: only its owner may enter it. Nothing is written in it
    // before the mode is set; a folder that exists already keeps the mode it has.
    if (std::filesystem::create_directory(dir, ec))
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     ec);
    return dir;
}

void end_process(int code) {
    // _Exit runs no destructors or exit handlers and need not flush streams, so buffered C output
    // is written out first.
    std::fflush(nullptr);
    std::_Exit(code);
}

std::optional<std::string> dev_home_url(const std::optional<std::string>& kv_home) {
    // This test also keeps the substr below in range, since the text is then at least as long as
    // the prefix. An https address or a host name such as localhost gives none.
    if (!kv_home || !kv_home->starts_with(kLocalPrefix)) return std::nullopt;
    // Only the loopback address itself: "127.0.0.10" or "127.0.0.1@host" name other hosts.
    const std::string_view rest = std::string_view(*kv_home).substr(kLocalPrefix.size());
    if (!rest.empty() && std::string_view(":/?#").find(rest.front()) == std::string_view::npos) return std::nullopt;
    return *kv_home;
}

std::string user_agent(std::string_view runtime_version) {
    // Only the major number is kept: "131.0.2903.70" gives "131", shown as 131.0.0.0. Without a
    // dot, find returns npos and the whole text is used.
    const std::string_view v = runtime_version.substr(0, runtime_version.find('.'));
    return fmt::format(
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{}.0.0.0 "
        "Safari/537.36 Edg/{}.0.0.0 TarvixDesk/1.0 TarvixApp/{}",
        v, v, config::build);
}

std::string browser_args(const std::optional<std::string>& kv_wv_args) {
    return kv_wv_args ? *kv_wv_args : std::string(DEFAULT_BROWSER_ARGS);
}

bool refuse_download(const std::string& /*url*/, const std::string& /*path*/) { return false; }

void run() {
    // The web view's module first: without it there is nothing to show, and the user learns
    // why at once rather than after the domain phase.
    if (auto m = plat::lancador::carregar(); !m) {
        lib::log(fmt::format("tarvix: {}", m.error()));
        end_process(1);
    }

    // Domain phase: no window and no log file yet.
    const auto home_override = dev_home_url(lib::env::get("KV_HOME"));
    // A local home skips the domain refresh and the update check below; only the stored domain
    // data is loaded.
    const bool dev_home = home_override.has_value();
    const auto dir = data_dir();
    dominios::load(dir);
    std::string home;
    if (dev_home) {
        home = *home_override;
    } else {
        const std::string domain = dominios::refresh();
        // The dialog ends the process, so the lines after it run only when no update is demanded.
        if (dominios::update_url()) show_update_dialog(dominios::site_url() + "/baixar/Korvel-Setup.exe");
        home = fmt::format("https://{}/", domain);
    }

    // Set-up phase.
    const lib::Instante start = lib::relogio()->agora();
    lib::open_log_file(dir / "hibrido.log");
    std::optional<std::string> exe;
    if (auto p = plat::executavel_proprio()) exe = lib::utf8_lossy(p->native());
    lib::log(fmt::format("hibrido: {} (exe {})", home, lib::debug_opt(exe)));
    if (!plat::lancador::iniciar()) lib::fatal("hibrido: sem tela para a janela do lancador");

    const auto window_file = dir / "janela.txt";
    const auto saved = restored_geometry(window_file);
    auto window = plat::lancador::Janela::criar(window_attributes(saved));
    if (!window) lib::fatal(fmt::format("hibrido: janela: {}", window.error()));
    auto& w = **window;
    // All zeros means no normal placement is known yet; such a size is below the minimum and would
    // be refused if read back.
    lib::WindowGeometry geometry{0, 0, 0, 0, 0};
    if (saved) {
        if (saved->state == 2) w.set_tela_cheia(true);
        geometry = *saved;
    }

    LauncherState s;
    s.proxy = w.proxy();
    s.window_file = window_file;
    s.lobby_url = home;
    s.home_url = home;
    s.data_dir = dir;
    // The lock lives in s, which is never destroyed because end_process does not unwind this
    // function, so the hand-off file stays claimed until the process ends.
    std::tie(s.launch_file, s.launch_file_lock) = claim_launch_file(dir);
    if (s.launch_file.filename() != "partida.json")
        lib::log(fmt::format("hibrido: outro lancador usa esta pasta; a partida vai por {}", s.launch_file.filename().string()));
    s.geometry = geometry;
    s.dev_home = dev_home;

    const std::string version(plat::lancador::versao_runtime().value_or(std::string(FALLBACK_RUNTIME_VERSION)));
    Navigator nav;
    nav.post = post_through(w.proxy());
    nav.home_url = home;
    // The pointer is shared, not the value: the navigation handler and the loop's state see the
    // same flag.
    nav.match_pending = s.match_pending;
    nav.dev_home = dev_home;
    const Post page_post = post_through(w.proxy());

    plat::lancador::OpcoesWeb web;
    web.perfil = dir / "webview";
    web.argumentos = browser_args(lib::env::get("KV_WV_ARGS"));
    web.url = home;
    web.user_agent = user_agent(version);
    web.scripts = {std::string(fullscreen_key_script), std::string(page_timing_script),
                   std::string(frame_stats_script)};
    web.download = refuse_download;
    web.mensagem = [page_post, start](std::string m) { log_page_timings(m, start, page_post); };
    // The handler takes its own copy of nav, so every field must be set before this line.
    web.navegacao = [nav](const std::string& url) { return on_navigation(nav, url); };
    web.janela_nova = [dev_home](const std::string& url) { on_new_window(dev_home, open_url_in_browser, url); };
    if (auto r = w.criar_web(std::move(web)); !r) lib::fatal(fmt::format("hibrido: vista web: {}", r.error()));

    // Running: shown before the page has loaded, over a black background.
    w.mostrar();
    w.focar_web();
    // Ownership moves into the state so that the loop's handler can reach the window. The object
    // itself stays where it is.
    s.window = std::move(*window);
    const int code = s.window->executar(
        [&s](const plat::lancador::Evento& e, plat::lancador::Controle& c) { handle_event(s, e, c); });
    // end_process runs no destructors, so the window and the web view in it are torn down
    // explicitly first.
    s.window.reset();
    end_process(code);
}

// ---- Window geometry ------------------------------------------------------------------

std::string format_window_geometry(const lib::WindowGeometry& g) {
    // The order is the one accept_saved_geometry reads back: "100,50,1280,720,1" is a maximised
    // window whose normal size is 1280 x 720.
    return fmt::format("{},{},{},{},{}", g.x, g.y, g.width, g.height, static_cast<unsigned>(g.state));
}

std::optional<lib::WindowGeometry> current_geometry(const plat::lancador::Estado& e) {
    if (e.minimizada || e.w == 0 || e.h == 0) return std::nullopt;
    // Full screen wins when the window reports both flags, so the result is 2 and not 1.
    const std::uint8_t state = e.tela_cheia ? 2 : e.maximizada ? 1 : 0;
    return lib::WindowGeometry{e.x, e.y, e.w, e.h, state};
}

std::vector<std::int64_t> parse_window_file(std::string_view text) {
    std::vector<std::int64_t> out;
    // A file is a handful of numbers; a long list is no geometry anyway.
    while (auto v = lib::next_list_integer(text)) {
        // The check comes before the push, so at most 65 numbers are kept, and a list cut there
        // still fails the five-number test of accept_saved_geometry.
        if (out.size() > 64) break;
        out.push_back(*v);
    }
    return out;
}

std::optional<lib::WindowGeometry> accept_saved_geometry(std::span<const std::int64_t> n,
                                                         std::span<const plat::lancador::Retangulo> monitors) {
    if (n.size() != 5 || n[2] < kMinWidth || n[3] < kMinHeight) return std::nullopt;
    // Going through unsigned keeps the sign of coordinates left of or above the main monitor: -8
    // becomes 0xFFFFFFF8 and converts back to -8.
    const auto low32 = [](std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); };
    lib::WindowGeometry g;
    g.x = static_cast<std::int32_t>(low32(n[0]));
    g.y = static_cast<std::int32_t>(low32(n[1]));
    g.width = low32(n[2]);
    g.height = low32(n[3]);
    g.state = static_cast<std::uint8_t>(std::clamp<std::int64_t>(n[4], 0, 2));
    // The sums are made in 64 bits so that a coordinate near the 32-bit limit cannot overflow. On
    // a 1920 x 1080 monitor at (0, 0), x = -30 tests 10 and passes, x = -50 tests -10 and fails,
    // and x = 1880 tests 1920, just past the exclusive right edge. An empty monitor list refuses
    // every placement.
    const std::int64_t px = std::int64_t{g.x} + 40, py = std::int64_t{g.y} + 10;
    const bool on_monitor = std::any_of(monitors.begin(), monitors.end(), [&](const plat::lancador::Retangulo& m) {
        return m.x <= px && px < std::int64_t{m.x} + m.w && m.y <= py && py < std::int64_t{m.y} + m.h;
    });
    if (!on_monitor) return std::nullopt;
    return g;
}

void capture_move(lib::WindowGeometry& g, const std::optional<lib::WindowGeometry>& now) {
    // A maximised or full-screen size would overwrite the rectangle the window should return to,
    // so only state 0 is copied.
    if (now && now->state == 0) g = *now;
}

void capture_close(lib::WindowGeometry& g, const std::optional<lib::WindowGeometry>& now) {
    if (!now) return;
    // The state is taken in each case but the rectangle only from a normal window. Closing
    // maximised after 100,50,1280,720,0 leaves 100,50,1280,720,1, so the next start can maximise
    // and still know the normal size.
    g.state = now->state;
    if (now->state == 0) {
        g.x = now->x;
        g.y = now->y;
        g.width = now->width;
        g.height = now->height;
    }
}

}  // namespace hibrido
