// Launcher: page scripts and page messages, the forced-update dialog, navigation and
// external links.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "lancador/hibrido.hpp"
#include "nucleo/config.hpp"
#include "rede/dominios.hpp"
#include "sessao/partida.hpp"
#include "lancador/hibrido_interno.hpp"

namespace hibrido {
namespace {

// The length test must come first, since std::equal reads prefix.size() characters from s.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_web_address(std::string_view url) { return starts_with_ci(url, "http://") || starts_with_ci(url, "https://"); }

// A scheme as address syntax has it: a letter, then letters, digits, "+", "-" or ".".
bool has_scheme(std::string_view url) {
    // An empty text has no colon and returns here, before url[0] is read. "/a:b" fails the next
    // test, because its first character is no letter.
    const auto colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(url[0])) return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon),
                       [&](char c) { return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

// Schemes the system never gets: pages of the web view itself, script, inline data, files.
bool is_local_scheme(std::string_view url) {
    for (std::string_view s : {"about:", "data:", "blob:", "javascript:", "file:"})
        if (starts_with_ci(url, s)) return true;
    return false;
}

using hibrido::interno::trim_trailing_slashes;

// The order is fixed by the indices in update_texts: Portuguese, Indonesian, Thai, Vietnamese, and
// English as the fallback.
const std::array<UpdateTexts, 5> kUpdateTexts = {{
    {"Atualize o Tarvix", "Esta versão do Tarvix não é mais compatível. Clique em OK para baixar a versão nova."},
    {"Perbarui Tarvix", "Versi Tarvix ini tidak lagi didukung. Klik OK untuk mengunduh versi terbaru."},
    {"อัปเดต Tarvix", "Tarvix เวอร์ชันนี้ใช้งานไม่ได้แล้ว คลิก OK เพื่อดาวน์โหลดเวอร์ชันใหม่"},
    {"Cập nhật Tarvix", "Phiên bản Tarvix này không còn được hỗ trợ. Nhấn OK để tải phiên bản mới."},
    {"Update Tarvix", "This version of Tarvix is no longer supported. Click OK to download the new version."},
}};

}  // namespace

// The proxy is captured by value, so the function can outlive its caller and move to the
// watch_child thread. The event travels as one byte, which handle_event casts back to
// LauncherEvent.
Post post_through(plat::lancador::Proxy proxy) {
    return [proxy](LauncherEvent e, std::string text) {
        return proxy.postar({static_cast<std::uint8_t>(e), std::move(text)});
    };
}

// ---- Page scripts and page messages ---------------------------------------------------

const std::string_view fullscreen_key_script =
    R"(window.addEventListener("keydown",function(e){if(e.key==="F11"||(e.key==="Enter"&&e.altKey)){)"
    R"(e.preventDefault();e.stopPropagation();window.ipc.postMessage("tela")}},true);)";

// Polls every 50 ms until the "loading" element is hidden, or gives up after 20 seconds, then
// posts "t " with four numbers, -1 standing for a missing one. Their order must match the label in
// page_message_line. Inner frames return at once, so a page reports a single time.
const std::string_view page_timing_script =
    R"((function(){if(window.top!==window)return;var i=setInterval(function(){var t=performance.now(),)"
    R"(l=document.getElementById("loading"),p=!!(l&&l.style.display==="none");if(!p&&t<20000)return;)"
    R"(clearInterval(i);var n=performance.getEntriesByType("navigation")[0],)"
    R"(f=performance.getEntriesByName("first-contentful-paint")[0],r=function(v){return v?Math.round(v):-1};)"
    R"(window.ipc.postMessage("t "+[n?r(n.domContentLoadedEventEnd):-1,n?r(n.loadEventEnd):-1,)"
    R"(f?Math.round(f.startTime):-1,p?Math.round(t):-1].join(" "))},50)})();)";

// Counts frames over stretches of at least 10 seconds: 600 frames in 10000 ms are sent as "60.0",
// followed by the frames above 33 ms, the worst frame and the long-task time. Gaps of 500 ms or
// more are left out as pauses. A hidden page sends nothing, but its counters still start over.
const std::string_view frame_stats_script =
    R"((function(){if(window.top!==window)return;var n=0,s=0,w=0,l=0,a=performance.now(),b=a;)"
    R"(try{new PerformanceObserver(function(x){x.getEntries().forEach(function(e){l+=e.duration})}))"
    R"(.observe({entryTypes:["longtask"]})}catch(e){})"
    R"(function q(t){var d=t-b;b=t;if(d<500){n++;if(d>33)s++;if(d>w)w=d}if(t-a>=10000){)"
    R"(if(!document.hidden)window.ipc.postMessage("f "+(n*1000/(t-a)).toFixed(1)+" "+s+" "+Math.round(w)+" "+)"
    R"(Math.round(l));n=0;s=0;w=0;l=0;a=t}requestAnimationFrame(q)}requestAnimationFrame(q)})();)";

std::string clean_page_text(std::string_view text) {
    std::string out;
    for (char32_t c : lib::utf8_to_u32(text)) {
        // Control characters go, line breaks among them, so page text stays on one log line.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
        std::string one;
        lib::append_utf8(one, c);
        // The limit is in bytes but tested per whole character, so the cut does not split a UTF-8
        // sequence.
        if (out.size() + one.size() > PAGE_TEXT_MAX) break;
        out += one;
    }
    return out;
}

// The two-character prefix includes its space, and unknown prefixes give no line. For example, "v
// 85" becomes "lobby de volta sem recarregar: 85 ms". The time since start is used by the "t "
// line alone.
std::optional<std::string> page_message_line(std::string_view message, std::chrono::milliseconds since_start) {
    if (message.size() < 2) return std::nullopt;
    const std::string_view prefix = message.substr(0, 2);
    const std::string value = clean_page_text(message.substr(2));
    if (prefix == "v ") return fmt::format("lobby de volta sem recarregar: {} ms", value);
    if (prefix == "f ") return fmt::format("lobby fps/quadros>33ms/pior ms/js longo ms: {}", value);
    if (prefix == "t ")
        return fmt::format("tempos pagina dcl/load/fcp/pronto ms: {} (processo +{} ms)", value, since_start.count());
    return std::nullopt;
}

void log_page_timings(std::string_view message, lib::Instante start, const Post& post) {
    // The fullscreen key shares the page's message channel; it is posted as an event, so the
    // window is changed in handle_event rather than here.
    if (message == "tela") {
        post(LauncherEvent::ToggleFullscreen, {});
        return;
    }
    const auto elapsed = lib::relogio()->agora() - start;
    // A clock reading earlier than the start counts as zero.
    const auto ms = elapsed.count() < 0 ? std::chrono::milliseconds(0)
                                        : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
    if (auto line = page_message_line(message, ms)) lib::log(std::move(*line));
}

// ---- Forced-update dialog -------------------------------------------------------------

std::string ui_language() {
    std::string value;
    // LANGUAGE may hold a list, of which the first entry counts: "vi:en" gives "vi". If that entry
    // is empty, the loop below goes on to the other variables.
    if (auto l = lib::env::get("LANGUAGE"); l && !l->empty()) value = l->substr(0, l->find(':'));
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!value.empty()) break;
        if (auto v = lib::env::get(name); v && !v->empty()) value = *v;
    }
    // Keeps the bare language: "pt_BR.UTF-8" becomes "pt", and "C.UTF-8" becomes "c", which the
    // next line turns into English.
    value = ascii_lower(value.substr(0, value.find_first_of("_.@-")));
    if (value.empty() || value == "c" || value == "posix") return "en";
    return value;
}

// Expects the lower-case code ui_language returns. "in" is the older code for Indonesian.
UpdateTexts update_texts(std::string_view language) {
    if (language == "pt") return kUpdateTexts[0];
    if (language == "id" || language == "in") return kUpdateTexts[1];
    if (language == "th") return kUpdateTexts[2];
    if (language == "vi") return kUpdateTexts[3];
    return kUpdateTexts[4];
}

void show_update_dialog(const std::string& url) {
    const UpdateTexts t = update_texts(ui_language());
    // A box that cannot be shown still leaves the download to the browser.
    (void)plat::lancador::mostrar_erro(std::string(t.caption), std::string(t.text));
    // The browser must be asked before end_process, as nothing after that call can be relied on to
    // run.
    open_url_in_browser(url);
    end_process(0);
}

void open_url_in_browser(const std::string& url) {
    // An address without a scheme, or with one that belongs to the web view, is dropped without a
    // message.
    if (!has_scheme(url) || is_local_scheme(url)) return;
    plat::abrir_endereco(url);
}

// ---- Navigation and external links ----------------------------------------------------

const std::vector<std::string>& external_link_hosts() {
    // Built on the first call and kept, so callers may hold the reference.
    static const std::vector<std::string> hosts = [] {
        std::vector<std::string> out;
        std::string_view list = config::links_externos;
        while (!list.empty()) {
            const auto comma = list.find(',');
            // Lower case here matches the lowered host in is_allowed_external_link. A list such as
            // "A.test, ,b.test" yields "a.test" and "b.test"; the blank entry is skipped.
            const std::string entry = ascii_lower(lib::trim(list.substr(0, comma)));
            if (!entry.empty()) out.push_back(entry);
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
        return out;
    }();
    return hosts;
}

bool is_allowed_external_link(std::string_view url) {
    if (is_web_address(url)) {
        const std::string_view after = url.substr(url.find("://") + 3);
        const std::string host = ascii_lower(after.substr(0, after.find_first_of("/?:#")));
        for (const auto& e : external_link_hosts())
            if (host == e || (host.size() > e.size() && host.ends_with(e) && host[host.size() - e.size() - 1] == '.'))
                return true;
        return false;
    }
    // Other schemes, such as "mailto:", pass without a list; a relative address does not.
    return has_scheme(url) && !is_local_scheme(url);
}

// The first matching key wins, and names are compared undecoded. A key without "=" gives empty
// text, not nullopt, so for "watch&mode=x" the name "watch" counts as present.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
    while (true) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const auto eq = piece.find('=');
        const std::string_view key = piece.substr(0, eq);
        if (key == name)
            return eq == std::string_view::npos ? std::string() : partida::percent_decode(piece.substr(eq + 1));
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

// True lets the web view load the address, false cancels it. External links are sorted out first;
// then a game address in a supported mode is held back and starts the hand-off through a MatchPage
// event.
bool on_navigation(const Navigator& n, const std::string& url) {
    if (lib::env::get("KV_HIB_LOG")) lib::log(fmt::format("nav {}", url));
    // Whoever asked for it, a user or a script: a listed site never loads in the launcher.
    if (is_allowed_external_link(url)) {
        if (n.dev_home)
            lib::log(fmt::format("link externo ignorado: {}", url));
        else
            n.open(url);
        return false;
    }

    std::string_view rest;
    const std::string home = trim_trailing_slashes(n.home_url);
    if (std::string_view(url).starts_with(home)) {
        rest = std::string_view(url).substr(home.size());
    } else if (auto host = dominios::url_host(url); host && dominios::is_known_host(*host)) {
        // Searching from index 8 passes the two slashes after the scheme. An address with no later
        // slash leaves rest empty and loads as an ordinary page.
        const auto slash = url.find('/', 8);
        rest = slash == std::string::npos ? std::string_view() : std::string_view(url).substr(slash);
    } else {
        return true;
    }
    // Cut before the query is sought, so a "?" inside the fragment is not taken for one.
    rest = rest.substr(0, rest.find('#'));
    const auto q = rest.find('?');
    const std::string_view path = rest.substr(0, q);
    const std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
    if (path != "/jogo") return true;
    // Watching stays in the web view, whatever value "watch" has, even an empty one.
    if (query_param(query, "watch")) return true;
    if (!partida::is_supported_mode(query_param(query, "mode"))) return true;

    std::string_view shown;
    if (const auto first = url.find('?'); first != std::string::npos) {
        shown = std::string_view(url).substr(first + 1);
        shown = shown.substr(0, shown.find('?'));
    }
    lib::log(fmt::format("partida: {}", shown));
    // exchange returns the old value: true means a hand-off is already under way, so this
    // navigation is cancelled without a second event. The flag stays set until end_match clears
    // it.
    if (n.match_pending->exchange(true)) return false;
    (void)n.post(LauncherEvent::MatchPage, url);
    return false;
}

// Returns false on every path, so no second window opens. An https address goes to the opener
// without the host list; others, plain http among them, must pass is_allowed_external_link. With a
// development home nothing is opened, just logged.
bool on_new_window(bool dev_home, const std::function<void(const std::string&)>& open, const std::string& url) {
    if (starts_with_ci(url, "https://")) {
        if (dev_home)
            lib::log(fmt::format("janela nova ignorada: {}", url));
        else
            open(url);
    } else if (is_allowed_external_link(url) && !dev_home) {
        open(url);
    } else {
        lib::log(fmt::format("janela nova ignorada: {}", url));
    }
    return false;
}

}  // namespace hibrido
