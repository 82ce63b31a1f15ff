// Lobby addresses, the regional rewrite, the hello and resume messages and the relay
// address. Plain text work: no socket code here.
#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nucleo/config.hpp"
#include "rede/dominios.hpp"
#include "rede/net.hpp"

namespace net {
namespace {

// The items are views into `s`, so the text behind it must outlive the list. Empty items are
// skipped: "a,,b," gives "a" and "b", and an empty text gives an empty list.
std::vector<std::string_view> comma_list(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        auto c = s.find(',');
        if (auto item = s.substr(0, c); !item.empty()) out.push_back(item);
        if (c == std::string_view::npos) break;
        s.remove_prefix(c + 1);
    }
    return out;
}

// The three-letter partner of a regional label, from the build configuration.
std::optional<std::string_view> regional_partner(std::string_view label) {
    // Each item reads "label:partner" and the first matching label wins. An item without a colon
    // is passed over, and the label is compared case-sensitively.
    for (auto pair : comma_list(config::regioes)) {
        auto colon = pair.find(':');
        if (colon != std::string_view::npos && pair.substr(0, colon) == label) return pair.substr(colon + 1);
    }
    return std::nullopt;
}

std::string active_domain() { return dominios::active_domain(); }

// The characters a URL may carry without percent-encoding. Explicit ranges keep the answer
// independent of the C locale. `relay_url` uses it to decide what to escape, and the relay checks
// to decide what to accept.
bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string user_agent() {
    return fmt::format(
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) TarvixDesk/0.1 "
        "TarvixApp/{}",
        config::build);
}

std::string origin() { return "https://" + active_domain(); }

std::string default_server_url() { return "wss://" + active_domain() + "/ws"; }

std::string server_url() {
    // A value that is not valid Unicode counts as unset.
    if (auto v = lib::env::get("KV_SERVER"); v && lib::is_utf8(*v)) return *v;
    return default_server_url();
}

std::optional<std::string> regional_host_url(std::string_view url) {
    constexpr std::string_view scheme = "wss://";
    if (url.size() <= 5 || !url.starts_with(scheme)) return std::nullopt;
    auto after = url.substr(scheme.size());
    auto slash = after.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto host = after.substr(0, slash);
    auto rest = after.substr(slash + 1);
    auto dot = host.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    // The host is split at its first dot, so a deeper name such as "x.ab.main.example" leaves
    // "ab.main.example" as the domain and is not matched. An explicit port stays in `domain` and
    // prevents the match too.
    auto label = host.substr(0, dot);
    auto domain = host.substr(dot + 1);
    auto known = comma_list(config::dominios);
    bool listed = false;
    for (auto d : known) listed = listed || (d.size() == domain.size() && d == domain);
    // `listed` can only be true when `known` has an item, so `known.front()` below is valid.
    if (!listed || label.size() != 2 || known.empty()) return std::nullopt;
    auto partner = regional_partner(label);
    if (!partner) return std::nullopt;
    // The first built-in domain is the service's main domain.
    return fmt::format("wss://{}.{}/{}", *partner, known.front(), rest);
}

// The login doubles as the nick here, and "cross" is fixed to false; only the resume message reads
// the session's flag.
lib::Json hello_message(const std::string& login, const std::string& pw, const std::string& dev) {
    lib::Json m = lib::Json::object();
    m["t"] = "hello";
    m["nick"] = login;
    m["login"] = login;
    m["pw"] = pw;
    m["plat"] = "pc";
    m["cross"] = false;
    m["dev"] = dev;
    m["fp"] = "";
    m["sts"] = 1u;
    m["bin"] = 1u;
    return m;
}

lib::Json resume_message(const std::string& sid, const std::string& tok, const std::string& nick,
                         const std::string& dev, const std::optional<std::string>& ticket) {
    lib::Json m = lib::Json::object();
    m["t"] = "resume";
    m["sid"] = sid;
    m["tok"] = tok;
    m["nick"] = nick;
    m["plat"] = "pc";
    m["cross"] = net::cross_play.load();
    m["dev"] = dev;
    m["fp"] = "";
    m["sts"] = 1u;
    m["bin"] = 1u;
    // Without a ticket the key is absent, not null.
    if (ticket) m["bk"] = *ticket;
    return m;
}

std::string relay_url(std::string_view main_url, std::string_view u, std::string_view k) {
    std::string addr;
    if (u.starts_with("wss://") || u.starts_with("ws://")) {
        addr = std::string(u);
        if (net::direct_mode.load()) {
            // An address that is not regional yields nothing and stays as received.
            if (auto r = regional_host_url(addr)) addr = std::move(*r);
        }
    } else {
        // The main link's query must go first, or the relay path would land inside it. Trailing
        // slashes then go, so that "/ws/" and "/r/1" do not join with a double slash.
        auto base = main_url.substr(0, main_url.find('?'));
        while (base.ends_with('/')) base.remove_suffix(1);
        addr = std::string(base) + std::string(u);
    }
    addr += "?k=";
    // Taken as unsigned so that a byte above 0x7F becomes exactly two hex digits: 0xC3 gives
    // "%C3".
    for (unsigned char c : k) {
        if (unreserved(c))
            addr.push_back(static_cast<char>(c));
        else
            addr += fmt::format("%{:02X}", c);
    }
    return addr;
}

bool address_bytes_ok(std::string_view url) {
    return std::all_of(url.begin(), url.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c > 0x20 && c < 0x7F;
    });
}

namespace {

// `scheme` and `authority` are lower-cased copies, but `path` and `query` are views into the
// parsed address and must not outlive it.
struct Partes {
    std::string scheme, authority;
    std::string_view path, query;
    bool has_query = false;
};

std::optional<Partes> partes(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    Partes p;
    p.scheme = lib::to_lower(url.substr(0, sep));
    auto rest = url.substr(sep + 3);
    const auto end = rest.find_first_of("/?#");
    p.authority = lib::to_lower(rest.substr(0, end));
    // User information before an "@" is refused, so the authority is just host and port when two
    // addresses are compared.
    if (p.authority.empty() || p.authority.find('@') != std::string::npos) return std::nullopt;
    // `substr` throws when started at `npos`, so an address that ends with its authority needs its
    // own case.
    const auto tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (tail.find('#') != std::string_view::npos) return std::nullopt;
    const auto q = tail.find('?');
    p.path = tail.substr(0, q);
    if (q != std::string_view::npos) {
        p.has_query = true;
        p.query = tail.substr(q + 1);
    }
    return p;
}

// An empty path fails, since it lacks the leading slash. Empty segments pass: "/ws/r1/" is checked
// as "ws", "r1" and "", and the last one ends the loop.
bool plain_path(std::string_view path) {
    if (!path.starts_with('/')) return false;
    for (std::string_view rest = path.substr(1);;) {
        const auto slash = rest.find('/');
        const auto seg = rest.substr(0, slash);
        if (seg == "." || seg == "..") return false;
        if (!std::all_of(seg.begin(), seg.end(), [](char c) { return unreserved(static_cast<unsigned char>(c)) || c == '%'; }))
            return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

// "?" is accepted because `relay_url` appends "?k=" even when the offered address already has a
// query; `partes` splits at the first one and leaves the second in here. An empty query passes.
bool plain_query(std::string_view q) {
    return std::all_of(q.begin(), q.end(), [](char c) {
        return unreserved(static_cast<unsigned char>(c)) || c == '%' || c == '=' || c == '&' || c == '?' || c == '+';
    });
}

}  // namespace

bool relay_allowed(std::string_view main_url, std::string_view relay) {
    if (!address_bytes_ok(relay) || !address_bytes_ok(main_url)) return false;
    const auto m = partes(main_url), r = partes(relay);
    if (!m || !r) return false;
    if (r->scheme != m->scheme || (r->scheme != "wss" && r->scheme != "ws")) return false;
    // The port is compared as text with the host: "h" and "h:443" count as different even under
    // wss, where 443 is the default.
    if (r->authority != m->authority) return false;
    return plain_path(r->path) && plain_query(r->query);
}

}  // namespace net
