// Launcher: the match hand-off, the child process and the loop's handler.
#include <array>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "lancador/hibrido.hpp"
#include "rede/dominios.hpp"
#include "lancador/hibrido_interno.hpp"

namespace hibrido {
namespace {

// These names match the members session_script builds. launch_params looks each one up, so a key
// renamed on one side alone reaches the child as null, with no error.
constexpr std::array<std::string_view, 10> kSessionKeys = {"sid",   "tok",  "bat",   "dev", "edge",
                                                           "cross", "opts", "touch", "dir", "lang"};
constexpr std::size_t kReadBuffer = 8192;
// A marker line is short; longer lines are skipped without being kept whole.
constexpr std::size_t kMaxLine = 64 * 1024;

using hibrido::interno::trim_trailing_slashes;

// Handles one line of the child's output; false stops the reading.
bool child_line(std::string_view line, const Post& post) {
    // A child that ends its lines with "\r\n" leaves the "\r" here, since watch_child splits at
    // "\n" alone.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!lib::is_utf8(line)) return false;
    if (lib::trim(line) == "KV_VISIVEL") post(LauncherEvent::ChildShown, {});
    return true;
}

// First step of the hand-off: the lobby and match addresses are stored before anything can fail,
// because end_match needs lobby_url even when the session is never read. The script's answer comes
// back later as a SessionRead event, which carries on in start_match.
void start_session_read(LauncherState& s, const std::string& address) {
    s.lobby_url = lobby_address(address, s.home_url, s.dev_home);
    s.match_url = address;
    const Post post = post_through(s.proxy);
    // Another site's page must not hand its own storage to the match.
    if (!session_page_allowed(s.window->url_atual(), s.home_url) ||
        !s.window->executar_script(std::string(session_script),
                                   [post](std::string result) { post(LauncherEvent::SessionRead, std::move(result)); }))
        post(LauncherEvent::MatchEnded, {});
}

// With a development home the child comes from KV_FILHO, and an unset variable gives no program,
// which start_match treats as a child that did not open. Otherwise the launcher runs its own
// executable again, with "--partida" choosing the match.
std::optional<std::string> child_program(const LauncherState& s) {
    if (s.dev_home) return lib::env::get("KV_FILHO");
    auto exe = plat::executavel_proprio();
    if (!exe) lib::fatal("hibrido: caminho do proprio executavel desconhecido");
    return exe->string();
}

// Second step: session text to launch file, then child, then watcher thread. Each early return
// posts MatchEnded, because end_match is what brings the lobby back and clears match_pending; a
// return without it would leave later match links ignored.
void start_match(LauncherState& s, std::string_view result) {
    const Post post = post_through(s.proxy);
    auto session = read_session(result);
    if (!session) {
        lib::log(fmt::format("sessao ilegivel: {}", session.error()));
        post(LauncherEvent::MatchEnded, {});
        return;
    }
    const auto file = s.launch_file;
    if (auto w = write_launch_file(file, launch_params(s.match_url, *session)); !w) {
        lib::log(fmt::format("{}: {}", file.filename().string(), w.error()));
        post(LauncherEvent::MatchEnded, {});
        return;
    }
    const auto geometry = current_geometry(s.window->estado());
    const std::string window_text = geometry ? format_window_geometry(*geometry) : std::string();
    const auto program = child_program(s);
    std::optional<plat::Filho> child;
    if (program) {
        plat::Comando c = child_command(*program);
        std::error_code ec;
        // The path is made absolute so that it does not depend on the child's working directory;
        // if that fails, the path goes over as it stands.
        const auto full = std::filesystem::absolute(file, ec);
        c.argumentos = {"--partida", (ec ? file : full).string()};
        set_child_window_env(c, window_text);
        // watch_child reads the child's output through this pipe, and the marker that hides the
        // launcher arrives there.
        c.saida_em_tubo = true;
        if (auto f = plat::iniciar(c)) child.emplace(std::move(*f));
    }
    if (!child) {
        lib::log("filho nao abriu");
        post(LauncherEvent::MatchEnded, {});
        return;
    }
    try {
        // The thread owns the child handle and its own copy of post, so it needs nothing from this
        // stack frame. Nobody joins it; its result is the MatchEnded event.
        std::thread(watch_child, std::move(*child), post).detach();
    } catch (const std::system_error& e) {
        // Without a watcher no event would tell of the child's end, so the launcher could not
        // return to the lobby.
        lib::fatal(fmt::format("hibrido: thread do filho: {}", e.what()));
    }
}

// Last step, reached after a finished match and after every failed hand-off, so it must work when
// no launch file was written and the window was never hidden. That is why the removal ignores its
// error.
void end_match(LauncherState& s) {
    std::error_code ec;
    std::filesystem::remove(s.launch_file, ec);
    auto& w = *s.window;
    w.mostrar();
    w.web_visivel(true);
    // Dumping the address as JSON yields a quoted and escaped string literal, so quotes or
    // backslashes in it cannot break the script call.
    const std::string call = fmt::format("{}({})", lobby_restore_script, lib::json_dump(lib::Json(s.lobby_url)));
    // When the script cannot be run at all, the lobby is loaded afresh; failures inside the script
    // are handled there by its own location.replace.
    if (!w.avaliar(call)) w.carregar(s.lobby_url);
    w.trazer_para_frente();
    w.focar_web();
    // Cleared last, once the lobby is on its way back; from here on_navigation accepts a new
    // match.
    s.match_pending->exchange(false);
}

}  // namespace

// ---- Page scripts of the hand-off ---------------------------------------------------------

const std::string_view session_script =
    R"((function(){var g=function(s,k){try{return s.getItem(k)}catch(e){return null}},)"
    R"(ss=window.sessionStorage,ls=window.localStorage,)"
    R"(o={sid:g(ss,"kvweb_sid"),tok:g(ss,"kvweb_tok"),bat:g(ss,"kvweb_battle"),dev:g(ls,"kvweb_dev"),)"
    R"(edge:g(ls,"kvweb_edge"),cross:g(ls,"kvweb_cross"),opts:g(ls,"kvweb_opts"),touch:g(ls,"kvweb_touch_v1"),)"
    R"(lang:window.LANG?String(window.LANG):"",dir:""};)"
    R"(try{var z=Intl.DateTimeFormat().resolvedOptions().timeZone,b=Number(ls.getItem("kvweb_nodir")||0);)"
    R"(if(["Asia/Jakarta","Asia/Pontianak","Asia/Makassar","Asia/Jayapura"].indexOf(z)>=0&&!(Date.now()<b)))"
    R"(o.dir="1"}catch(e){o.dir=""}var j=JSON.stringify(o);try{NETC.close()}catch(e){}return j})())";

// A function expression that end_match calls with the lobby address. It revives the page without a
// reload when origin and path are unchanged and the page's functions exist; a mismatch or a failed
// reconnect throws into the catch, which loads the address normally. On success it posts "v " and
// the milliseconds taken, which page_message_line turns into a log line.
const std::string_view lobby_restore_script =
    R"((async function(B){var t0=performance.now();try{var u=new URL(B,location.href);)"
    R"(if(u.origin!==location.origin||u.pathname!==location.pathname||typeof connect!=="function"||)"
    R"(typeof showRoom!=="function"||typeof NETC==="undefined"||typeof S==="undefined")throw 0;)"
    R"(history.replaceState(history.state,"",u.pathname+u.search+u.hash);try{NETC.close()}catch(e){})"
    R"(ONLINE=false;var f=document.getElementById("fadeBlack");if(f)f.remove();)"
    R"(if(typeof PHASE!=="undefined")PHASE=null;if(S.nick){await connect();if(S.nick&&!ONLINE)throw 0})"
    R"(if(typeof NEED_LOGIN!=="undefined"&&NEED_LOGIN)await showHome({login:true});)"
    R"(else if(u.hash==="#room"&&S.room&&S.nick)await showRoom();)"
    R"(else if(S.nick){if(ONLINE&&S.room){NETC.send({t:"leave"});S.room=null;save()}await showLobby()})"
    R"(else await showHome();)"
    R"(if(window.ipc)window.ipc.postMessage("v "+Math.round(performance.now()-t0))})"
    R"(catch(e){location.replace(B)}}))";

// ---- Hand-off -----------------------------------------------------------------------------

std::pair<std::filesystem::path, std::optional<plat::Trava>> claim_launch_file(const std::filesystem::path& data_dir) {
    constexpr int kLaunchers = 16;
    for (int n = 1; n <= kLaunchers; ++n) {
        const std::string name = n == 1 ? std::string("partida.json") : fmt::format("partida-{}.json", n);
        if (auto lock = plat::travar(data_dir / (name + ".trava"))) return {data_dir / name, std::move(lock)};
    }
    // More launchers than that (or no lock to be had): a name of this process's own.
    return {data_dir / fmt::format("partida-p{}.json", plat::id_processo()), std::nullopt};
}

std::string lobby_address(std::string_view match_url, std::string_view home_url, bool dev_home) {
    match_url = match_url.substr(0, match_url.find('#'));
    std::string back;
    if (const auto q = match_url.find('?'); q != std::string_view::npos)
        back = query_param(match_url.substr(q + 1), "back").value_or("");
    if (!dev_home) return dominios::resolve_link(back);
    std::string_view b = back;
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    return fmt::format("{}/{}", trim_trailing_slashes(home_url), b);
}

bool session_page_allowed(std::string_view page_url, std::string_view home_url) {
    const std::string home = trim_trailing_slashes(home_url);
    if (!home.empty() && page_url.starts_with(home)) {
        // The prefix must end the origin: "http://127.0.0.1:80" is not "...:8080".
        const std::string_view rest = page_url.substr(home.size());
        if (rest.empty() || std::string_view("/?#").find(rest.front()) != std::string_view::npos) return true;
    }
    auto host = dominios::url_host(page_url);
    return host && dominios::is_known_host(*host);
}

// Two parses, because the script returns JSON.stringify text and the web view hands that result
// over as a JSON literal: the outer parse gives a string, the inner one the object. A script that
// yielded null fails the string test.
std::expected<lib::Json, std::string> read_session(std::string_view result) {
    auto literal = lib::parse_json(result);
    if (!literal) return std::unexpected(literal.error());
    if (!literal->is_string()) return std::unexpected("o resultado nao e um texto JSON");
    return lib::parse_json(literal->get<std::string>());
}

// Every session key is written, with null for a missing one; members outside the list are dropped.
lib::Json launch_params(const std::string& match_url, const lib::Json& session) {
    lib::Json j = lib::Json::object();
    j["url"] = match_url;
    for (std::string_view k : kSessionKeys) {
        const lib::Json* v = lib::member(session, k);
        j[std::string(k)] = v ? *v : lib::Json(nullptr);
    }
    return j;
}

// The write is atomic, so a reader does not meet half a file, and mode 0600 limits it to the
// owner.
std::expected<void, std::string> write_launch_file(const std::filesystem::path& path, const lib::Json& params) {
    // The file holds the session token.
    return lib::write_file_atomic(path, lib::json_dump(params), 0600);
}

plat::Comando child_command(std::string program) {
    plat::Comando c;
    c.programa = std::move(program);
    return c;
}

void set_child_window_env(plat::Comando& c, std::string text) { c.ambiente.emplace_back("KV_JANELA", std::move(text)); }

// Runs on its own thread and touches no launcher state; everything it learns goes out through
// post. It splits the output into lines across read boundaries, then waits for the exit and posts
// MatchEnded once.
void watch_child(plat::Filho child, Post post) {
    std::array<char, kReadBuffer> buf;
    std::string line;
    bool too_long = false, reading = true;
    while (reading) {
        auto n = child.ler(buf);
        if (!n || *n == 0) break;
        for (std::size_t i = 0; i < *n && reading; ++i) {
            if (buf[i] != '\n') {
                // At most 65536 bytes of a line are kept. The next byte sets too_long, and the
                // rest is dropped until "\n" clears both.
                if (line.size() < kMaxLine)
                    line.push_back(buf[i]);
                else
                    too_long = true;
                continue;
            }
            if (!too_long) reading = child_line(line, post);
            line.clear();
            too_long = false;
        }
    }
    // A last line without "\n" still counts, unless child_line had already stopped the reading.
    if (reading && !line.empty() && !too_long) child_line(line, post);
    // Closed before the wait: after an early stop nobody drains the pipe, and a child blocked on a
    // full one would never exit.
    child.fechar_saida();
    auto end = child.esperar();
    std::string outcome;
    if (!end)
        outcome = end.error();
    else if (end->por_sinal)
        outcome = fmt::format("sinal {}", end->valor);
    else
        outcome = std::to_string(end->valor);
    lib::log(fmt::format("filho saiu: {}", outcome));
    post(LauncherEvent::MatchEnded, {});
}

void handle_event(LauncherState& s, const plat::lancador::Evento& e, plat::lancador::Controle& c) {
    namespace pl = plat::lancador;
    if (std::holds_alternative<pl::Mudou>(e)) {
        capture_move(s.geometry, current_geometry(s.window->estado()));
        return;
    }
    if (std::holds_alternative<pl::Fechar>(e)) {
        // The geometry is captured and saved before the loop is told to leave; a failed write does
        // not hold up the closing.
        capture_close(s.geometry, current_geometry(s.window->estado()));
        (void)lib::write_file_atomic(s.window_file, format_window_geometry(s.geometry));
        c.sair = true;
        c.codigo = 0;
        return;
    }
    // Only the user event is expected here; std::get throws on another alternative, so a new event
    // kind needs its own branch above.
    const auto& u = std::get<pl::Usuario>(e);
    switch (static_cast<LauncherEvent>(u.tipo)) {
        case LauncherEvent::MatchPage:
            start_session_read(s, u.texto);
            break;
        case LauncherEvent::SessionRead:
            start_match(s, u.texto);
            break;
        case LauncherEvent::ChildShown:
            // The launcher steps aside once the child reports its window, not when the process
            // starts, so the screen is not left empty in between.
            s.window->web_visivel(false);
            s.window->ocultar();
            break;
        case LauncherEvent::MatchEnded:
            end_match(s);
            break;
        case LauncherEvent::ToggleFullscreen:
            s.window->set_tela_cheia(!s.window->tela_cheia());
            break;
        default:
            break;
    }
}

}  // namespace hibrido
