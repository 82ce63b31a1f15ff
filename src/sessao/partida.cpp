/*
 * Reads the launch JSON into typed parameters and decides from them which server a session dials
 * and which options it starts with. LaunchParams::parse splits the page address into decoded pairs
 * and limits the view options; the address getters are called afterwards on that result and check
 * the addresses they take from it. A battle address with a ticket wins over the lobby, and a
 * direct address exists only on top of a battle one. Optional values of the wrong type fall back
 * to empty text or a default, while a missing url makes the parse fail.
 */
#include "sessao/partida.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nucleo/config.hpp"
#include "rede/dominios.hpp"
#include "rede/net.hpp"

namespace partida {
namespace {

constexpr std::array<std::string_view, 9> kModes = {"dm",     "dom",    "elim",   "bomb",   "kconf",
                                                    "zombie", "royale", "escape", "gungame"};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string string_or_empty(const lib::Json& j, std::string_view key) {
    const lib::Json* v = lib::member(j, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A colon passes only under test, where the address may carry a port.
bool host_char(char c, bool test) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    return plain || (test && c == ':');
}

// A host of the service itself: a domain of the current list (the signed one once it came)
// or of the build's own list, or a host under one of them (the regional servers).
bool service_host(std::string_view host) {
    // The current list is asked first; the built-in one is then split at its commas, with empty
    // pieces skipped, so "a.b,,c.d" gives two names.
    if (dominios::is_known_host(host)) return true;
    std::vector<std::string> built_in;
    for (std::string_view rest = config::dominios; !rest.empty();) {
        const auto comma = rest.find(',');
        if (auto d = rest.substr(0, comma); !d.empty()) built_in.emplace_back(d);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return dominios::find_host(host, built_in).has_value();
}

}  // namespace

std::optional<LaunchParams> LaunchParams::parse(std::string_view text) {
    auto j = lib::parse_json(text);
    if (!j || !j->is_object()) return std::nullopt;
    const lib::Json* url = lib::member(*j, "url");
    if (!url || !url->is_string()) return std::nullopt;
    LaunchParams p;
    p.url = url->get<std::string>();
    std::string_view page = p.url;
    // The fragment goes first, so a "?" after the "#" is not read as the start of the query.
    page = page.substr(0, page.find('#'));
    if (auto q = page.find('?'); q != std::string_view::npos) p.params = page_params(page.substr(q + 1));
    p.sid = string_or_empty(*j, "sid");
    p.tok = string_or_empty(*j, "tok");
    p.dev = string_or_empty(*j, "dev");
    p.edge = string_or_empty(*j, "edge");
    p.lang = string_or_empty(*j, "lang");
    if (const lib::Json* b = lib::member(*j, "bat")) {
        // An object or a text holding one is taken; other values leave bat unset, and
        // battle_target then answers none.
        lib::Json o = json_object(*b);
        if (o.is_object()) p.bat = std::move(o);
    }
    // Three spellings of yes count here: true, the text "1" and the integer 1; dir below takes the
    // text alone.
    if (const lib::Json* c = lib::member(*j, "cross"))
        p.cross = (c->is_boolean() && c->get<bool>()) || (c->is_string() && c->get<std::string>() == "1") ||
                  (c->is_number_integer() && c->get<std::int64_t>() == 1);
    if (const lib::Json* d = lib::member(*j, "dir")) p.dir = d->is_string() && d->get<std::string>() == "1";
    if (const lib::Json* o = lib::member(*j, "opts")) p.opts = *o;
    if (const lib::Json* t = lib::member(*j, "touch")) p.touch = *t;
    // This call and the next read opts and touch, so they have to follow the two lines that fill
    // them.
    p.options = options_from_launch(p.opts, p.touch);
    p.layout = toque::TouchLayout::from_json(&p.touch);
    return p;
}

// With a name given twice, the first pair wins.
std::optional<std::string> LaunchParams::page_param(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return std::nullopt;
}

std::optional<BattleTarget> LaunchParams::battle_target() const {
    if (!bat) return std::nullopt;
    const lib::Json* u = lib::member(*bat, "u");
    const lib::Json* k = lib::member(*bat, "k");
    if (!u || !k || !u->is_string() || !k->is_string()) return std::nullopt;
    BattleTarget t{u->get<std::string>(), k->get<std::string>()};
    // An empty ticket or a refused address counts as no battle at all, so server_target goes on to
    // the lobby.
    if (t.k.empty() || !check_server_url(t.u, true)) return std::nullopt;
    return t;
}

std::string LaunchParams::lobby_url() const {
    // With KV_SERVER set, edge is ignored, so the launch data cannot override the server chosen in
    // the environment.
    if (!lib::env::get("KV_SERVER") && check_server_url(edge, false)) return edge;
    return net::server_url();
}

ServerTarget LaunchParams::server_target() const {
    if (auto t = battle_target()) return {std::move(t->u), std::move(t->k)};
    return {lobby_url(), std::nullopt};
}

std::optional<std::string> LaunchParams::direct_url() const {
    // A direct link needs the dir flag, a valid battle target and a regional form of its address;
    // with one of them missing, start_from_launch dials the ordinary address.
    if (!dir || lib::env::get("KV_SERVER")) return std::nullopt;
    auto target = battle_target();
    if (!target) return std::nullopt;
    auto regional = net::regional_host_url(target->u);
    if (!regional) return std::nullopt;
    return *regional + "?cc=ID";
}

bool is_supported_mode(std::optional<std::string_view> mode) {
    return !mode || std::find(kModes.begin(), kModes.end(), *mode) != kModes.end();
}

std::optional<std::string> launch_notice(const LaunchParams& params) {
    if (params.page_param("watch")) return "Assistir partida ainda não está no app nativo.";
    if (!params.page_param("net")) return std::nullopt;
    const std::string mode = params.page_param("mode").value_or("dm");
    // An unplayed mode has no display name of its own: the code stands for it.
    if (!is_supported_mode(mode)) return fmt::format("O modo {} ainda não está no app nativo.", mode);
    return std::nullopt;
}

// "a%20b+c" gives "a b c", and a "%" without two hex digits after it stays as written. Escapes
// such as %FF can form invalid UTF-8, which is why the bytes go through utf8_lossy at the end.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return lib::utf8_lossy(bytes);
}

// Splitting comes before decoding, so an escaped "&" or "=" stays inside its value. "a=1&&b" gives
// (a, 1) and (b, empty); order and repeats are kept.
std::vector<std::pair<std::string, std::string>> page_params(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    while (true) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(percent_decode(piece), std::string());
            else
                out.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

// The path after the host must be exactly "ws" for a lobby, and "b" or "b" with one digit for a
// battle: b7 passes and b12 does not.
bool check_server_url(std::string_view url, bool battle) {
    const bool test = lib::env::get("KV_TESTE_WS") == std::optional<std::string>("1");
    const bool tls = url.starts_with("wss://");
    if (tls)
        url.remove_prefix(6);
    else if (test && url.starts_with("ws://"))
        url.remove_prefix(5);
    else
        return false;
    const auto slash = url.find('/');
    if (slash == std::string_view::npos || slash == 0) return false;
    const std::string_view host = url.substr(0, slash), path = url.substr(slash + 1);
    // A character such as "@" could make the dialled host differ from the name compared below.
    if (!std::all_of(host.begin(), host.end(), [&](char c) { return host_char(c, test); })) return false;
    // Only where the service lives: its own hosts, and under test the loopback address
    // (plain ws only there). Anything else would be dialled, and named, at a server's word.
    const std::string_view name = host.substr(0, host.find(':'));
    const bool loopback = test && name == "127.0.0.1";
    if (!loopback && !(tls && service_host(name))) return false;
    if (!battle) return path == "ws";
    return path == "b" || (path.size() == 2 && path[0] == 'b' && path[1] >= '0' && path[1] <= '9');
}

// The whole text must be one number that fits a double: "+2" and ".5" pass, while "+-2", "1.5x"
// and "1e999" give none.
std::optional<double> parse_decimal(std::string_view text) {
    // from_chars takes a leading "-" but no "+"; a sign after the "+" is a second sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    // from_chars also reads "inf", "infinity" and "nan": a decimal number starts with a digit
    // or the point.
    const std::string_view body = text.starts_with('-') ? text.substr(1) : text;
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.'))
        return std::nullopt;
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return d;
}

// What is neither an object nor a text holding one comes back as JSON null, which parse tells
// apart with is_object.
lib::Json json_object(const lib::Json& v) {
    if (v.is_object()) return v;
    if (v.is_string()) {
        auto j = lib::parse_json(v.get<std::string>());
        if (j && j->is_object()) return std::move(*j);
    }
    return nullptr;
}

LaunchOptions options_from_launch(const lib::Json& options, const lib::Json& touch) {
    const lib::Json o = json_object(options);
    const lib::Json t = json_object(touch);
    // A JSON number, or a text holding a decimal number once trimmed.
    const auto number = [](const lib::Json& obj, std::string_view key) -> std::optional<double> {
        const lib::Json* v = lib::member(obj, key);
        if (!v) return std::nullopt;
        if (v->is_number()) return v->get<double>();
        if (!v->is_string()) return std::nullopt;
        return parse_decimal(lib::trim(v->get_ref<const std::string&>()));
    };
    // Zero counts as not set, like a missing or non-finite value, and gives the default; the rest
    // is clamped. For fov, 0 gives 70, 20 gives 35 and the text "90" gives 80.
    const auto view = [&](std::string_view key, double def, double lo, double hi) {
        auto v = number(o, key);
        if (!v || !std::isfinite(*v) || *v == 0) return static_cast<float>(def);
        return static_cast<float>(std::clamp(*v, lo, hi));
    };
    // A positive finite number is taken as it is, with no upper bound; otherwise the factor is 1.
    const auto touch_value = [&](std::string_view key) {
        auto v = number(t, key);
        return v && std::isfinite(*v) && *v > 0 ? static_cast<float>(*v) : 1.0f;
    };
    // Only a JSON true counts; 1 or "1" reads as false here, unlike in cross.
    const auto is_true = [&](std::string_view key) {
        const lib::Json* v = lib::member(o, key);
        return v && v->is_boolean() && v->get<bool>();
    };
    LaunchOptions r;
    r.fov = view("fov", 70, 35, 80);
    r.sens = view("sens", 0.5, 0.1, 3);
    r.touch_sens = touch_value("sens");
    r.touch_ads_sens = touch_value("adsSens");
    r.touch_scope_sens = touch_value("scopeSens");
    r.invert = is_true("invert");
    r.leftHand = is_true("leftHand");
    return r;
}

}  // namespace partida
