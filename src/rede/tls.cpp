#include "rede/tls.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>

#include <algorithm>

#include <fmt/format.h>

#include "nucleo/lib.hpp"

namespace tls {

namespace {
// Content and dictionary loaders are detached threads that may be mid-handshake when the
// process ends; OpenSSL's own exit cleanup would free the providers under them. This runs
// before main, ahead of any other OpenSSL call, so the cleanup is never registered.
const bool sem_limpeza_na_saida = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}  // namespace

std::optional<Destino> parse_destino(std::string_view text) {
    std::string_view host, port;
    const bool v6 = text.starts_with("[");
    if (v6) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto p = lib::parse_u32(port);
    if (!p || *p == 0 || *p > 65535) return std::nullopt;
    const std::string h(host);
    unsigned char addr[sizeof(in6_addr)];
    if (::inet_pton(v6 ? AF_INET6 : AF_INET, h.c_str(), addr) != 1) return std::nullopt;
    return Destino{h, static_cast<std::uint16_t>(*p)};
}

std::expected<std::optional<Destino>, std::string> destino() {
    if (!lib::env::is_set("KV_DESTINO")) return std::nullopt;
    const auto v = lib::env::get("KV_DESTINO");
    if (auto d = v ? parse_destino(*v) : std::nullopt) return d;
    return std::unexpected(fmt::format(
        "KV_DESTINO invalido ({}): esperado endereco IPv4 ou [IPv6] e porta de 1 a 65535; nenhuma conexao foi feita",
        v ? lib::debug_str(*v) : std::string("nao e texto UTF-8")));
}

std::optional<std::filesystem::path> extra_ca() {
    auto v = lib::env::get("KV_CA");
    if (!v || v->empty()) return std::nullopt;
    return std::filesystem::path(*v);
}

}  // namespace tls
