// The local service's HTTPS side: one TLS listener on 127.0.0.1 (ephemeral port unless
// given) serving every host name of `certificados::NOMES` (virtual hosts by the Host
// header), with switches for the faults tests need and a request log tests read.
//
// What it serves, by path:
// - "/static/dominios.json": the signed domain list of the answering host. The list data is
//   the pack file "static/dominios_dados.json" (or the host's `Regra::lista_dados`), with
//   "v" replaced by `Regra::versao_lista` when set, signed with the service's Ed25519 key.
// - "/a/<endpoint>/<hash>?<query>&f=2": a converted asset. The 16 hash digits must be the two
//   FNV-1a hashes of "<endpoint>?<query>" (else 400). The answer is the pack file
//   "a/<endpoint>/<query>" named by the canonical query itself (sorted, form-encoded, with
//   "v=1"; see `content::asset_query`), or, when that name would be too long for a file
//   name, "a/<endpoint>/<16 hash digits>". No such file: 404. Pack writers add assets by
//   writing files under those names.
//   "anims" without such a file is answered from the pack's whole list of that "file" (its
//   file with an empty "match"), keeping the clips the "match" chooses
//   (`pacote::filtrar_clipes`); no whole list: 404.
// - "/home.json": the status document, live from the game server (`jogo::Servidor::
//   documento_de_status`): "online" and "pc" (players with a link open), "mobile" 0, "rooms",
//   "playing", "top" (the accounts with most experience, then kills, from finished matches),
//   "asia" and "cf" 0 (every room is on the first server), "event" {"name"} when one runs.
// - "/": the demo web lobby page ("<lobby>/index.html"); "/lobby/<file>": its other files;
//   "/jogo": the web match page a mode the native game does not play stays on.
// - "/lobby/acao": the next queued lobby action (`acao_lobby`), or an empty text; the demo
//   page asks for it once it is ready. "/lobby/visivel?v=<state>": the page reports its
//   visibility, "/lobby/aviso?m=<text>" the warning a form showed (both answered 204; tests
//   read them from the request log).
// - any other path: the pack file of that path ("/static/x.json" -> "<pack>/static/x.json").
//   Paths with "..", "\" or empty segments are refused with 400.
// The same answers come over plain HTTP on a second listener on 127.0.0.1 (`porta_http`):
// the launcher's local lobby address (KV_HOME) is a plain http one.
// The game server's shop sells what the pack's "goods.json" offers (`jogo::Config::bens`, read
// at start when not given).
// A WebSocket upgrade on either listener (any known host, any path, after the switches'
// refusals) becomes a link of the game server (jogo.hpp): the lobby at "/ws", battle servers
// at "/b" and "/b0".."/b9", so that a client reaches every service host through KV_DESTINO.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certificados.hpp"
#include "jogo/jogo.hpp"

namespace servico {

// A switch: applies to requests whose host and path match (an empty text matches any).
// The path is compared without the query; a path ending in "*" matches by prefix.
struct Regra {
    std::string host{};
    std::string caminho{};
    int atraso_ms = 0;                         // answer this late (real time)
    bool recusar = false;                      // close the connection without any answer
    int status = 0;                            // answer this status (404, 500, ...) with a short body
    bool cortar = false;                       // announce the full length, send half the body, close
    std::size_t excesso = 0;                   // append this many blanks to the body
    bool assinatura_ruim = false;              // list signature with one bit flipped
    std::optional<std::uint64_t> versao_lista{}; // "v" of the list data
    std::optional<std::string> lista_dados{};  // the exact list data text to sign
};

// One line of the request log.
struct Pedido {
    std::string host;    // Host header without port
    std::string alvo;    // request target (path and query)
    int status = 0;      // status answered; 0 while pending or when closed without answer
};

struct Opcoes {
    std::filesystem::path pacote = TARVIX_PACOTE_DIR;  // content pack folder
    std::filesystem::path lobby = TARVIX_LOBBY_DIR;    // the demo lobby page's files
    std::uint16_t porta = 0;                           // HTTPS; 0: ephemeral
    std::uint16_t porta_http = 0;                      // plain HTTP; 0: ephemeral
    jogo::Config jogo{};                               // the game server's settings
    std::chrono::milliseconds intervalo_pg{15000};     // keep-alive ping of every game link
    // A game link's outgoing queue holds at most this many bytes, and a write of it waits
    // at most this long: a client that does not read is dropped, not waited for.
    std::size_t fila_max = 1u << 20;
    std::chrono::milliseconds escrita_max{10000};
};

class Servico {
public:
    // Generates certificates and the list key, binds 127.0.0.1 and starts serving on a
    // thread of its own.
    static std::expected<std::unique_ptr<Servico>, std::string> iniciar(Opcoes op = {});
    ~Servico();  // stops the listener and removes the certificate folder

    std::uint16_t porta() const;
    std::uint16_t porta_http() const;
    // "http://127.0.0.1:<porta_http>/": the lobby address for KV_HOME.
    std::string endereco_lobby() const;
    const certificados::Certificados& certs() const;
    // The list-verification public key as 64 lower-case hex digits (for KV_CHAVE_LISTA).
    std::string chave_publica_hex() const;
    // Signs `dados` with the service's key: the document {"data":dados,"sig":base64}.
    std::string assinar_lista(const std::string& dados, bool assinatura_ruim = false) const;
    // Points this process's clients here: KV_DESTINO, KV_CA and KV_CHAVE_LISTA.
    void apontar_cliente() const;

    // Queues an action for the demo lobby page ("treino", "online"); each is given once.
    void acao_lobby(std::string acao);
    // The game server (its inspection calls are thread-safe).
    const ::jogo::Servidor& jogo() const;
    // Bytes waiting in the outgoing queues of the game links.
    std::size_t bytes_na_fila_do_jogo() const;
    // Closes (close frame 1001) every game link whose path starts with `prefixo`.
    void derrubar_jogo(std::string prefixo);
    // Adds a switch; later switches win over earlier ones for the same request.
    void regra(Regra r);
    void limpar_regras();
    std::vector<Pedido> pedidos() const;
    void limpar_pedidos();
    // Requests whose target starts with `prefixo` (any host).
    std::size_t contar(const std::string& prefixo) const;

    struct Impl;

private:
    explicit Servico(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The two FNV-1a hashes of an asset's hash text ("<endpoint>?<query>") as 16 hex digits,
// computed over UTF-16 code units: the service's own recomputation.
std::string hash_asset(const std::string& texto);

// Undoes "%XX" escapes; a malformed escape stays as it is.
std::string decodifica_pct(std::string_view s);
// The still-escaped value of the first pair named `nome` in a query ("a=1&b=2").
std::optional<std::string_view> valor_cru(std::string_view consulta, std::string_view nome);

}  // namespace servico
