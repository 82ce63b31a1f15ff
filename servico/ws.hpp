// The local service's WebSocket game-server side: ws and wss listeners on loopback with
// ephemeral ports, any path. Each accepted link is a `Par` that a test drives from its own
// thread: it records the upgrade request and the first message, and sends texts, binary
// frames, close frames of every kind or drops the TCP connection. Relay links (the relay
// path with "?k=" and the right key) forward binary frames to the other relay links of
// that key (a relay path ending with `caminho_relay`). Boost stays in ws.cpp.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "certificados.hpp"
#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace ws {

// One thing the service saw on a link, in arrival order.
struct Recebido {
    enum class Tipo { texto, binario, fechou, caiu };
    Tipo tipo = Tipo::texto;
    std::string dados;                       // text, binary bytes, or the error text of `caiu`
    std::optional<std::uint16_t> codigo;     // `fechou`: the close code; none without a close frame
    std::string razao;                       // `fechou`: the close reason
};

// How the listeners answer an upgrade request.
enum class Aceite {
    normal,          // 101 and a WebSocket
    nunca_responder, // read the request and stay silent
    recusar,         // answer with `status_recusa` and close
};

struct Opcoes {
    std::optional<certificados::Certificados> certs;   // the wss listener runs only with these
    std::string host = "127.0.0.1";                    // "::1" for an IPv6-only ws listener
    std::string caminho_relay = "/rly";                // a path ending so is a relay link
    std::string chave_relay = "chave-relay";
};

// One accepted link. Thread-safe: the calls post work to the service's thread.
class Par {
public:
    virtual ~Par() = default;
    std::string alvo;                                   // request target (path and query)
    std::map<std::string, std::string> cabecalhos;      // upgrade request headers, names in lower case
    bool relay = false;

    // The first text message, parsed, once it has arrived.
    std::optional<lib::Json> primeira() const;
    // The next thing received, waiting at most `d`.
    std::optional<Recebido> receber(std::chrono::milliseconds d);
    // The next text message parsed as JSON, skipping nothing; none on timeout or another kind.
    std::optional<lib::Json> receber_json(std::chrono::milliseconds d);

    virtual void enviar_texto(std::string texto) = 0;
    void enviar_json(const lib::Json& j);
    // Sends the keep-alive {"t":"pg","s":s} and expects {"t":"po","s":s} as the next text.
    bool manter_vivo(const lib::Json& s, std::chrono::milliseconds d);
    virtual void enviar_binario(std::string bytes) = 0;
    // Close frame: none = without payload; a code with an optional reason otherwise.
    virtual void fechar(std::optional<std::uint16_t> codigo, std::string razao = {}) = 0;
    // Drops the TCP connection without a close frame.
    virtual void derrubar() = 0;

protected:
    mutable std::mutex m_;
    std::optional<lib::Json> primeira_;
    lib::Canal<Recebido> fila_;
    lib::Canal<Recebido>::Sender entrada_ = fila_.sender();
};
using ParPtr = std::shared_ptr<Par>;

class Servidor {
public:
    struct Nucleo;
    // Starts the listeners and the service thread.
    static std::expected<std::unique_ptr<Servidor>, std::string> iniciar(Opcoes op);
    ~Servidor();
    std::uint16_t porta_ws() const;
    std::uint16_t porta_wss() const;   // 0 without certificates
    // "ws://127.0.0.1:P" + caminho; "wss://" + host + ":P" + caminho (host must be in the certificate).
    std::string url_ws(std::string_view caminho = "/ws") const;
    std::string url_wss(std::string_view host, std::string_view caminho = "/ws") const;
    void definir_aceite(Aceite a, unsigned status_recusa = 403);
    // The next accepted link (relay links too), waiting at most `d`.
    ParPtr proximo(std::chrono::milliseconds d);
    // Number of TCP connections accepted so far (also those never upgraded).
    std::size_t conexoes() const;

private:
    std::shared_ptr<Nucleo> n_;
};

}  // namespace ws
