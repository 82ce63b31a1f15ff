// The match hand-off "partida.json" (`tarvix --partida <file>`) as the match child reads it:
// the file, its page parameters, options and touch layout, the server it would connect to
// and the notice it would show.
#include "apoio.hpp"
#include "lobby/opcoes.hpp"
#include "sessao/partida.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::string_view texto = fuzz::texto(d, n);
    auto p = partida::LaunchParams::parse(texto);
    if (!p) return 0;
    (void)p->battle_target();
    (void)p->server_target();
    (void)p->direct_url();
    (void)p->page_param("mode");
    (void)partida::launch_notice(*p);
    (void)partida::is_supported_mode(p->page_param("mode"));
    (void)p->layout.to_json();
    (void)opcoes::effective_options(p->opts, lib::Json::object());
    return 0;
}
