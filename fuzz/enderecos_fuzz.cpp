// The service-connection settings and the addresses that arrive from outside: KV_DESTINO,
// KV_CHAVE_LISTA, server and battle addresses (hand-off, KV_SERVER), relay offers {"u","k"}
// of the game server, page queries and links of the web lobby. The input holds up to three
// texts separated by NUL bytes.
#include "apoio.hpp"
#include "rede/dominios.hpp"
#include "rede/net.hpp"
#include "rede/tls.hpp"
#include "sessao/partida.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const auto p = fuzz::partes(d, n, 3);
    const std::string_view a = p[0], b = p[1], c = p[2];

    (void)tls::parse_destino(a);
    (void)dominios::parse_public_key(a);

    for (bool battle : {false, true}) (void)partida::check_server_url(a, battle);
    (void)partida::page_params(a);
    (void)partida::parse_decimal(a);

    (void)net::regional_host_url(a);
    (void)net::relay_url(a, b, c);
    (void)net::relay_allowed(a, b);

    (void)dominios::host_rule(a);
    if (auto host = dominios::url_host(a)) (void)dominios::find_host(*host, {std::string(b), std::string(c)});
    (void)dominios::resolve_link(a);
    return 0;
}
