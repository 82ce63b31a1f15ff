// Where service connections go and which roots they trust: the two settings that point
// the client at the local service. Read at each connection, so runs may change them.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tls {

struct Destino {
    std::string host;   // literal address, IPv6 without brackets
    std::uint16_t port = 0;
};

// KV_DESTINO ("a.b.c.d:port", "[v6]:port"): every HTTPS and WSS connection to any service
// host is made to this address instead of resolving the host; the host name, SNI and
// certificate checks stay unchanged. Nothing when unset. A set value that does not parse is
// an error naming the setting, and the connection fails with it: quietly ignoring it would
// send a test or demo run to the real service's names.
std::expected<std::optional<Destino>, std::string> destino();
// An IPv4 literal, or an IPv6 literal in brackets, ":" and a decimal port of 1 to 65535;
// nothing for anything else (a host name would need the resolution this setting avoids).
std::optional<Destino> parse_destino(std::string_view text);

// KV_CA: a PEM file of extra trusted roots, added to the system's.
std::optional<std::filesystem::path> extra_ca();

}  // namespace tls
