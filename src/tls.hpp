// Where service connections go and which roots they trust: the two settings that point
// the client at the local service. Read at each connection, so runs may change them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tls {

struct Destino {
    std::string host;   // literal address, IPv6 without brackets
    std::uint16_t port = 0;
};

// KV_DESTINO ("address:port", "[v6]:port"): every HTTPS and WSS connection to any service
// host is made to this address instead of resolving the host; the host name, SNI and
// certificate checks stay unchanged. Nothing when unset or malformed.
std::optional<Destino> destino();
std::optional<Destino> parse_destino(std::string_view text);

// KV_CA: a PEM file of extra trusted roots, added to the system's.
std::optional<std::filesystem::path> extra_ca();

}  // namespace tls
