#include "tls.hpp"

#include <openssl/crypto.h>

#include "lib.hpp"

namespace tls {

namespace {
// Content and dictionary loaders are detached threads that may be mid-handshake when the
// process ends; OpenSSL's own exit cleanup would free the providers under them. This runs
// before main, ahead of any other OpenSSL call, so the cleanup is never registered.
const bool sem_limpeza_na_saida = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}  // namespace

std::optional<Destino> parse_destino(std::string_view text) {
    std::string_view host, port;
    if (text.starts_with("[")) {
        auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    auto p = lib::parse_u32(port);
    if (host.empty() || !p || *p == 0 || *p > 65535) return std::nullopt;
    return Destino{std::string(host), static_cast<std::uint16_t>(*p)};
}

std::optional<Destino> destino() {
    auto v = lib::env::get("KV_DESTINO");
    return v ? parse_destino(*v) : std::nullopt;
}

std::optional<std::filesystem::path> extra_ca() {
    auto v = lib::env::get("KV_CA");
    if (!v || v->empty()) return std::nullopt;
    return std::filesystem::path(*v);
}

}  // namespace tls
