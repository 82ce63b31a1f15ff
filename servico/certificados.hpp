// The local service's own certificate authority and server certificate, generated at
// start-up with OpenSSL into a fresh temporary folder. The client trusts the CA through
// KV_CA (`Certificados::ca_pem`); every server of the local service (HTTPS, WebSocket)
// presents the same server certificate, valid for 127.0.0.1 and the host names below.
#pragma once
#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace certificados {

// Host names the local service answers for (virtual hosts by SNI/Host). The four "kvN" are
// the built-in service domains of the test build; the others an extra probe address, a game
// server and a lobby page host.
inline constexpr std::string_view HOST_PRINCIPAL = "kv1.tarvix.test";
inline constexpr std::string_view HOST_SEGUNDO = "kv2.tarvix.test";
inline constexpr std::string_view HOST_TERCEIRO = "kv3.tarvix.test";
inline constexpr std::string_view HOST_QUARTO = "kv4.tarvix.test";
inline constexpr std::string_view HOST_ESPELHO = "espelho.tarvix.test";
inline constexpr std::string_view HOST_JOGO = "jogo.kv2.tarvix.test";
inline constexpr std::string_view HOST_LOBBY = "lobby.tarvix.test";
// Every name in the server certificate (besides IP 127.0.0.1). Subdomains of the service
// domains are covered by wildcard entries.
inline constexpr std::array<std::string_view, 9> NOMES = {
    HOST_PRINCIPAL, HOST_SEGUNDO, HOST_TERCEIRO, HOST_QUARTO, HOST_ESPELHO, HOST_JOGO, HOST_LOBBY,
    "*.kv1.tarvix.test", "*.kv2.tarvix.test"};

// Files of one generation; they live until the folder is removed (`remover`).
struct Certificados {
    std::filesystem::path pasta;       // the temporary folder holding the files below
    std::filesystem::path ca_pem;      // CA certificate (PEM): the value for KV_CA
    std::filesystem::path cert_pem;    // server certificate (PEM), signed by the CA
    std::filesystem::path chave_pem;   // server private key (PEM, unencrypted)
    std::string ca_texto;              // contents of ca_pem
    std::string cert_texto;            // contents of cert_pem
    std::string chave_texto;           // contents of chave_pem
};

// Generates a CA (EC P-256, 2 days) and a server certificate for 127.0.0.1 and `NOMES`,
// and writes them into a new unique folder under the system's temporary folder.
std::expected<Certificados, std::string> gerar();
// Removes the folder of a generation (errors ignored).
void remover(const Certificados& c);

}  // namespace certificados
