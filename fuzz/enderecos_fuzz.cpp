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
    (void)net::relay_allowed(a, b);

    // The address rule: a server address that passes names one of the service's hosts (under
    // test also 127.0.0.1) and carries nothing a request could be bent with.
    lib::env::set("KV_TESTE_WS", n % 2 ? "1" : "0");
    for (bool battle : {false, true}) {
        if (!partida::check_server_url(a, battle)) continue;
        const std::string autoridade = lib::to_lower(fuzz::endereco(a).autoridade);
        const std::string host = autoridade.substr(0, autoridade.find(':'));
        if (!net::address_bytes_ok(a)) __builtin_trap();
        if (host != "127.0.0.1" && !dominios::find_host(host, dominios::default_config().d) &&
            !dominios::is_known_host(host))
            __builtin_trap();
        if ((host == "127.0.0.1" || autoridade.find(':') != std::string::npos) && n % 2 == 0) __builtin_trap();
    }
    // The relay rule: a relay dialled beside a link goes to that link's host and port only.
    for (bool direct : {false, true}) {
        net::direct_mode = direct;
        const std::string url = net::relay_url(a, b, c);
        if (!net::relay_allowed(a, url)) continue;
        const auto r = fuzz::endereco(url), m = fuzz::endereco(a);
        if (lib::to_lower(r.esquema) != lib::to_lower(m.esquema) || lib::to_lower(r.autoridade) != lib::to_lower(m.autoridade) ||
            !net::address_bytes_ok(url) || r.alvo.find("/../") != std::string_view::npos ||
            r.alvo.find("/./") != std::string_view::npos)
            __builtin_trap();
    }
    net::direct_mode = false;

    (void)dominios::host_rule(a);
    if (auto host = dominios::url_host(a)) (void)dominios::find_host(*host, {std::string(b), std::string(c)});
    (void)dominios::resolve_link(a);
    return 0;
}
