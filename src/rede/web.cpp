/*
 * Runs HTTPS GETs on a libcurl easy handle that is set up once and reused, so later requests can
 * take connections from its pool. Each request rereads the destination setting, performs the
 * transfer and folds curl's code, the HTTP status and the size flag into one Resposta. Meanwhile
 * libcurl calls back to add the extra roots to a new TLS context and to collect the body in the
 * agent's Impl. The parsed roots are shared across the process under a mutex.
 */
#include "rede/web.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include <mutex>
#include <vector>

#include "nucleo/lib.hpp"
#include "rede/tls.hpp"

namespace web {
namespace {

// The process's TLS addition to the system roots: the certificates of KV_CA, parsed once
// per path and shared by every agent.
struct RaizesExtras {
    std::string caminho;
    std::vector<X509*> certs;
    ~RaizesExtras() {
        for (X509* c : certs) X509_free(c);
    }
};

std::shared_ptr<const RaizesExtras> raizes_extras() {
    // Never destroyed: detached probe threads may still connect while the process exits.
    static auto* m = new std::mutex;
    static auto* atual_p = new std::shared_ptr<const RaizesExtras>;
    auto& atual = *atual_p;
    auto p = tls::extra_ca();
    std::lock_guard g(*m);
    if (!p) return nullptr;
    // Keyed by path alone: the file is not read again while the path stays the same. The lock is
    // held through the parse, so threads connecting together parse it once.
    if (atual && atual->caminho == p->string()) return atual;
    auto r = std::make_shared<RaizesExtras>();
    r->caminho = p->string();
    if (auto texto = lib::read_file(*p, 4u << 20)) {
        BIO* b = BIO_new_mem_buf(texto->data(), static_cast<int>(texto->size()));
        while (X509* c = PEM_read_bio_X509(b, nullptr, nullptr, nullptr)) r->certs.push_back(c);
        BIO_free(b);
    }
    atual = r;
    return atual;
}

// libcurl calls this while preparing a new TLS connection, not when it reuses a pooled one, so a
// changed KV_CA acts from the next handshake.
CURLcode adiciona_raizes(CURL*, void* ssl_ctx, void*) {
    auto r = raizes_extras();
    if (!r) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    for (X509* c : r->certs) X509_STORE_add_cert(store, c);  // a duplicate is harmless
    return CURLE_OK;
}

void iniciar_curl() {
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct Agente::Impl {
    Opcoes op;
    CURL* h = nullptr;
    curl_slist* destino = nullptr;
    std::string corpo;
    bool excedeu = false;
    char erro[CURL_ERROR_SIZE] = {};

    ~Impl() {
        // The handle goes first because it still points at the list.
        if (h) curl_easy_cleanup(h);
        if (destino) curl_slist_free_all(destino);
    }

    static size_t escrever(char* p, size_t, size_t n, void* u) {
        auto* self = static_cast<Impl*>(u);
        // libcurl passes the element size as 1, so `n` is the byte count. A body of exactly the
        // limit is kept; the chunk that would pass it is dropped whole.
        if (self->corpo.size() + n > self->op.limite_corpo) {
            self->excedeu = true;
            return 0;  // aborts the transfer
        }
        self->corpo.append(p, n);
        return n;
    }
};

Agente::Agente(Opcoes op) : impl_(std::make_unique<Impl>()) {
    iniciar_curl();
    impl_->op = op;
    CURL* h = curl_easy_init();
    if (!h) lib::fatal("web: curl_easy_init falhou");
    impl_->h = h;
    curl_easy_setopt(h, CURLOPT_USERAGENT, "TarvixDesk/0.1");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(op.conectar.count()));
    if (op.total.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(op.total.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 100L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &adiciona_raizes);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::escrever);
    // curl keeps raw addresses into Impl, which sits on the heap, so moving the Agente leaves them
    // valid.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->erro);
}

Agente::~Agente() = default;
Agente::Agente(Agente&&) noexcept = default;
Agente& Agente::operator=(Agente&&) noexcept = default;

Resposta Agente::get(const std::string& url) {
    Impl& i = *impl_;
    // KV_DESTINO is read at each request: runs may change it while the program runs.
    if (i.destino) curl_slist_free_all(i.destino);
    i.destino = nullptr;
    const auto destino = tls::destino();
    if (!destino) {
        Resposta r;
        r.erro = destino.error();
        return r;
    }
    if (const auto& d = *destino) {
        // An IPv6 literal gets its brackets back so its colons are not read as the port's
        // separator. The leading "::" is an empty host and port, which matches every connection.
        std::string host = d->host.find(':') != std::string::npos ? "[" + d->host + "]" : d->host;
        i.destino = curl_slist_append(nullptr, fmt::format("::{}:{}", host, d->port).c_str());
    }
    // Set on every request, null included, so the handle drops the list freed above before it
    // transfers again.
    curl_easy_setopt(i.h, CURLOPT_CONNECT_TO, i.destino);
    curl_easy_setopt(i.h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(i.h, CURLOPT_HTTPGET, 1L);
    i.corpo.clear();
    i.excedeu = false;
    i.erro[0] = 0;
    CURLcode rc = curl_easy_perform(i.h);
    Resposta r;
    curl_easy_getinfo(i.h, CURLINFO_RESPONSE_CODE, &r.status);
    r.excedeu = i.excedeu;
    r.leitura = r.status >= 200 && r.status < 300 && (rc != CURLE_OK || i.excedeu);
    // Checked before `rc`, since stopping the write also makes curl report an error.
    if (i.excedeu) {
        r.erro = fmt::format("corpo maior que {} bytes", i.op.limite_corpo);
    } else if (rc != CURLE_OK) {
        r.erro = i.erro[0] ? fmt::format("{}: {}", curl_easy_strerror(rc), i.erro) : curl_easy_strerror(rc);
    } else if (r.status >= 400) {
        r.erro = fmt::format("HTTP status {}", r.status);
    } else {
        r.ok = true;
        r.corpo = std::move(i.corpo);
    }
    i.corpo.clear();
    return r;
}

}  // namespace web
