// One HTTPS agent over libcurl: an easy handle with its own connection pool, the service
// settings (KV_DESTINO as connect-to, KV_CA as extra roots beside the system's) and a bound
// on the body it reads. Used by one thread at a time.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace web {

struct Opcoes {
    std::chrono::milliseconds conectar{30000};   // connect timeout
    std::chrono::milliseconds total{0};          // whole-request limit (0: none)
    std::size_t limite_corpo = 64u << 20;        // bodies beyond this fail
};

// The outcome of one GET. `ok` is false for a transport failure, a status of 400 or more,
// a body over the limit, or a malformed KV_DESTINO (nothing is then sent: status 0);
// `erro` then holds the client's text.
struct Resposta {
    bool ok = false;
    long status = 0;
    std::string corpo;
    std::string erro;
    bool excedeu = false;   // the body passed the limit
    bool leitura = false;   // a success status came, but reading its body failed
};

class Agente {
public:
    explicit Agente(Opcoes op = {});
    ~Agente();
    Agente(const Agente&) = delete;
    Agente& operator=(const Agente&) = delete;
    Agente(Agente&&) noexcept;
    Agente& operator=(Agente&&) noexcept;

    Resposta get(const std::string& url);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace web
