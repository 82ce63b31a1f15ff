// The WebSocket listeners of the local service. One thread runs one io_context for every
// link; a test's calls on a `Par` are posted to it.
#include "ws.hpp"

#include "servico.hpp"

#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <deque>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace ws {

// Type-erased side of a link: it lets the core keep plain and TLS links in one list, start them,
// close them and hand them relayed bytes without knowing the stream type underneath.
class ParBase : public Par {
public:
    std::string chave;   // relay key of a relay link
    virtual void iniciar() = 0;
    virtual void encerrar() = 0;          // service thread only (or after it ended)
    virtual void repassar(std::string bytes) = 0;   // relayed binary from another link
};

struct Servidor::Nucleo : std::enable_shared_from_this<Servidor::Nucleo> {
    asio::io_context ioc;
    std::optional<ssl::context> tls;
    tcp::acceptor ac_ws{ioc};
    tcp::acceptor ac_wss{ioc};
    Opcoes op;
    // Atomic because a test's thread sets these while the service thread reads them for each
    // request.
    std::atomic<Aceite> aceite{Aceite::normal};
    std::atomic<unsigned> status_recusa{403};
    lib::Canal<ParPtr> novos;
    lib::Canal<ParPtr>::Sender novos_tx = novos.sender();
    std::mutex m;
    std::vector<std::shared_ptr<ParBase>> todos;
    std::atomic<std::size_t> conexoes{0};
    std::thread th;

    void aceitar(tcp::acceptor& ac, bool com_tls);
    // Compares keys as well as the relay flag and skips the sender, so a frame is not echoed. Each
    // target only queues its own copy, which keeps the time under the lock short.
    void repassar(const ParBase& de, const std::string& bytes) {
        std::lock_guard g(m);
        for (auto& p : todos)
            if (p.get() != &de && p->relay && p->chave == de.chave) p->repassar(bytes);
    }
};

namespace {

// One queued outgoing action. For `fechar`, `dados` is the close reason; `derrubar` uses neither
// field.
struct Saida {
    enum class Tipo { texto, binario, fechar, derrubar } tipo;
    std::string dados;
    std::optional<std::uint16_t> codigo;
};

// One link over a plain or TLS stream. The request is read, decided on and upgraded; after that a
// read loop feeds `entrada_` while a separate queue drives the writes. Each pending handler
// captures `self`, so the link outlives its operations.
template <class Next>
class ParDe final : public ParBase, public std::enable_shared_from_this<ParDe<Next>> {
public:
    template <class... A>
    ParDe(std::shared_ptr<Servidor::Nucleo> n, A&&... a) : n_(std::move(n)), ws_(std::forward<A>(a)...) {}

    void iniciar() override {
        auto self = this->shared_from_this();
        if constexpr (std::is_same_v<Next, beast::tcp_stream>) {
            ler_pedido();
        } else {
            // TLS has to be up before the HTTP request can be read. If the handshake fails,
            // nothing further is started and `proximo` does not return this link.
            ws_.next_layer().async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
                if (!ec) self->ler_pedido();
            });
        }
    }

    void encerrar() override {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

    void repassar(std::string bytes) override { enviar_binario(std::move(bytes)); }

    void enviar_texto(std::string texto) override { por_na_fila(Saida{Saida::Tipo::texto, std::move(texto), {}}); }
    void enviar_binario(std::string bytes) override { por_na_fila(Saida{Saida::Tipo::binario, std::move(bytes), {}}); }
    void fechar(std::optional<std::uint16_t> codigo, std::string razao) override {
        por_na_fila(Saida{Saida::Tipo::fechar, std::move(razao), codigo});
    }
    void derrubar() override { por_na_fila(Saida{Saida::Tipo::derrubar, {}, {}}); }

private:
    void ler_pedido() {
        auto self = this->shared_from_this();
        http::async_read(ws_.next_layer(), buf_, pedido_, [self](beast::error_code ec, std::size_t) {
            if (!ec) self->decidir();
        });
    }

    // Fills `alvo`, `cabecalhos`, `relay` and `chave` before the link is announced through
    // `novos_tx`, so a test that gets it from `proximo` finds them complete.
    void decidir() {
        alvo = std::string(pedido_.target());
        for (const auto& f : pedido_) cabecalhos[lib::to_lower(std::string(f.name_string()))] = std::string(f.value());
        auto aceite = n_->aceite.load();
        if (aceite == Aceite::nunca_responder) return;   // the socket stays open and silent
        // Without a '?' `find` gives npos and the whole target is the path. For "/x/rly?k=abc" the
        // path is "/x/rly", which ends in the default "/rly", and the key becomes "abc".
        auto caminho = std::string_view(alvo).substr(0, alvo.find('?'));
        if (caminho.ends_with(n_->op.caminho_relay)) {
            relay = true;
            const auto q = alvo.find('?');
            const auto consulta = q == std::string::npos ? std::string_view() : std::string_view(alvo).substr(q + 1);
            chave = servico::decodifica_pct(servico::valor_cru(consulta, "k").value_or(""));
        }
        // The switch is tested first, so `recusar` gives its own status even to a request that is
        // no upgrade (otherwise 400) or has a wrong relay key (otherwise 403).
        if (aceite == Aceite::recusar) return recusar(n_->status_recusa.load());
        if (!websocket::is_upgrade(pedido_)) return recusar(400);
        if (relay && chave != n_->op.chave_relay) return recusar(403);
        // With no timeouts and no automatic pings, a quiet link stays open and the only keep-alive
        // traffic is what the test sends itself.
        websocket::stream_base::timeout t{};
        t.handshake_timeout = websocket::stream_base::none();
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_.set_option(t);
        // 64 << 20 is 67,108,864 bytes; a larger message fails the read and reaches the test as
        // `caiu`.
        ws_.read_message_max(64u << 20);
        auto self = this->shared_from_this();
        ws_.async_accept(pedido_, [self](beast::error_code ec) {
            if (ec) return;
            self->n_->novos_tx.send(self);
            self->ler();
        });
    }

    // The handler also holds `res`, because the write refers to the response until it completes;
    // only then is the socket closed.
    void recusar(unsigned status) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), pedido_.version());
        res->set(http::field::content_type, "text/plain");
        res->body() = "recusado";
        res->keep_alive(false);
        res->prepare_payload();
        auto self = this->shared_from_this();
        http::async_write(ws_.next_layer(), *res, [self, res](beast::error_code, std::size_t) { self->encerrar(); });
    }

    // Keeps one read outstanding and starts the next after delivering a message. A close or an
    // error delivers a last `fechou` or `caiu` and ends the loop.
    void ler() {
        auto self = this->shared_from_this();
        ws_.async_read(entrada_buf_, [self](beast::error_code ec, std::size_t) {
            auto& me = *self;
            if (ec == websocket::error::closed) {
                Recebido r{Recebido::Tipo::fechou, {}, {}, {}};
                auto cr = me.ws_.reason();
                // A close frame without payload has the code `none`, which leaves `codigo` empty.
                if (cr.code != websocket::close_code::none) r.codigo = static_cast<std::uint16_t>(cr.code);
                r.razao = std::string(cr.reason.data(), cr.reason.size());
                me.entrada_.send(std::move(r));
                return;
            }
            if (ec) {
                me.entrada_.send(Recebido{Recebido::Tipo::caiu, ec.message(), {}, {}});
                return;
            }
            auto dados = beast::buffers_to_string(me.entrada_buf_.data());
            // The buffer accumulates, so without this the next message would be appended to the
            // current one.
            me.entrada_buf_.consume(me.entrada_buf_.size());
            bool binario = me.ws_.got_binary();
            if (!binario) {
                // Under the lock because `primeira()` reads from the test's thread. Text that does
                // not parse leaves the place free, so a later message can still become the first.
                std::lock_guard g(me.m_);
                if (!me.primeira_) {
                    if (auto j = lib::parse_json(dados)) me.primeira_ = std::move(*j);
                }
            }
            // Has to come before the send below, which moves `dados` away.
            if (binario && me.relay) me.n_->repassar(me, dados);
            me.entrada_.send(Recebido{binario ? Recebido::Tipo::binario : Recebido::Tipo::texto, std::move(dados), {}, {}});
            me.ler();
        });
    }

    // Moves the item to the service thread, where `fila_saida_` and `escrevendo_` are used without
    // a lock. Calls made from one thread keep their order.
    void por_na_fila(Saida s) {
        auto self = this->shared_from_this();
        asio::post(n_->ioc, [self, s = std::move(s)]() mutable {
            self->fila_saida_.push_back(std::move(s));
            self->bombear();
        });
    }

    // Starts the next item only when none is in progress, since the stream allows one write at a
    // time.
    void bombear() {
        if (escrevendo_ || fila_saida_.empty()) return;
        escrevendo_ = true;
        auto item = std::make_shared<Saida>(std::move(fila_saida_.front()));
        fila_saida_.pop_front();
        auto self = this->shared_from_this();
        // Holding `item` keeps the written bytes alive until completion. An error is not reported
        // here; the next item is simply tried.
        auto depois = [self, item](beast::error_code, std::size_t = 0) {
            self->escrevendo_ = false;
            self->bombear();
        };
        switch (item->tipo) {
        case Saida::Tipo::texto:
        case Saida::Tipo::binario:
            // Set before each write because the queue mixes texts and binary frames and the stream
            // remembers the last setting.
            ws_.binary(item->tipo == Saida::Tipo::binario);
            ws_.async_write(asio::buffer(item->dados), depois);
            break;
        case Saida::Tipo::fechar: {
            websocket::close_reason cr;
            // Without a code the frame goes out empty and a given reason is dropped.
            if (item->codigo) cr = websocket::close_reason(static_cast<websocket::close_code>(*item->codigo), item->dados);
            ws_.async_close(cr, [depois](beast::error_code ec) { depois(ec); });
            break;
        }
        // Takes its turn in the queue, so earlier items finish first. Nothing asynchronous starts
        // here and `depois` does not run, hence the flag is cleared by hand. The pending read
        // fails and the test sees `caiu`.
        case Saida::Tipo::derrubar: {
            beast::error_code ec;
            auto& s = beast::get_lowest_layer(ws_).socket();
            s.shutdown(tcp::socket::shutdown_both, ec);
            s.close(ec);
            escrevendo_ = false;
            break;
        }
        }
    }

    std::shared_ptr<Servidor::Nucleo> n_;
    websocket::stream<Next> ws_;
    beast::flat_buffer buf_;
    beast::flat_buffer entrada_buf_;
    http::request<http::string_body> pedido_;
    std::deque<Saida> fila_saida_;
    bool escrevendo_ = false;
};

}  // namespace

void Servidor::Nucleo::aceitar(tcp::acceptor& ac, bool com_tls) {
    // The raw `this` holds because ~Servidor closes the acceptors and runs their aborted handlers
    // before it lets go of the core.
    ac.async_accept([this, &ac, com_tls](beast::error_code ec, tcp::socket s) {
        if (ec) return;
        ++conexoes;
        beast::error_code ignorado;
        s.set_option(tcp::no_delay(true), ignorado);
        // The link holds the core so that the io_context outlives every socket.
        std::shared_ptr<ParBase> p;
        if (com_tls)
            p = std::make_shared<ParDe<beast::ssl_stream<beast::tcp_stream>>>(shared_from_this(), std::move(s), *tls);
        else
            p = std::make_shared<ParDe<beast::tcp_stream>>(shared_from_this(), std::move(s));
        {
            std::lock_guard g(m);
            todos.push_back(p);
        }
        p->iniciar();
        aceitar(ac, com_tls);
    });
}

// ---- Par -------------------------------------------------------------------------------

std::optional<lib::Json> Par::primeira() const {
    std::lock_guard g(m_);
    return primeira_;
}

std::optional<Recebido> Par::receber(std::chrono::milliseconds d) { return fila_.recv_for(d); }

// Whatever arrives is taken from the queue, even when its kind or content makes the result empty.
std::optional<lib::Json> Par::receber_json(std::chrono::milliseconds d) {
    auto r = receber(d);
    if (!r || r->tipo != Recebido::Tipo::texto) return std::nullopt;
    auto j = lib::parse_json(r->dados);
    if (!j) return std::nullopt;
    return std::move(*j);
}

void Par::enviar_json(const lib::Json& j) { enviar_texto(lib::json_dump(j)); }

// Only the next thing received counts: with `s` 7, {"t":"po","s":7} gives true, while "s" 8 or an
// unrelated message queued earlier gives false and is consumed.
bool Par::manter_vivo(const lib::Json& s, std::chrono::milliseconds d) {
    enviar_json(lib::Json{{"t", "pg"}, {"s", s}});
    auto r = receber_json(d);
    return r && lib::json_str(*r, "t") == "po" && lib::member(*r, "s") && *lib::member(*r, "s") == s;
}

// ---- Servidor --------------------------------------------------------------------------

std::expected<std::unique_ptr<Servidor>, std::string> Servidor::iniciar(Opcoes op) {
    auto s = std::unique_ptr<Servidor>(new Servidor());
    s->n_ = std::make_shared<Nucleo>();
    auto& n = *s->n_;
    n.op = std::move(op);
    // Address, bind and certificate errors are thrown by Asio and become the returned text.
    try {
        auto endereco = asio::ip::make_address(n.op.host);
        n.ac_ws.open(endereco.is_v6() ? tcp::v6() : tcp::v4());
        if (endereco.is_v6()) n.ac_ws.set_option(asio::ip::v6_only(true));
        // Port 0 lets the system choose; `porta_ws` reads the choice back.
        n.ac_ws.bind(tcp::endpoint(endereco, 0));
        n.ac_ws.listen();
        if (n.op.certs) {
            n.tls.emplace(ssl::context::tls_server);
            SSL_CTX_set_min_proto_version(n.tls->native_handle(), TLS1_2_VERSION);
            n.tls->use_certificate_chain(asio::buffer(n.op.certs->cert_texto));
            n.tls->use_private_key(asio::buffer(n.op.certs->chave_texto), ssl::context::pem);
            // This listener stays on IPv4 loopback whatever `op.host` says.
            n.ac_wss.open(tcp::v4());
            n.ac_wss.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
            n.ac_wss.listen();
        }
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("ws: servidor nao iniciou: {}", e.what()));
    }
    // The accepts are queued before the thread starts, because `run()` returns at once when it has
    // no work.
    n.aceitar(n.ac_ws, false);
    if (n.op.certs) n.aceitar(n.ac_wss, true);
    n.th = std::thread([core = s->n_.get()] { core->ioc.run(); });
    return s;
}

Servidor::~Servidor() {
    n_->ioc.stop();
    // Not joinable when `iniciar` failed before starting the thread.
    if (n_->th.joinable()) n_->th.join();
    beast::error_code ec;
    n_->ac_ws.close(ec);
    n_->ac_wss.close(ec);
    std::vector<std::shared_ptr<ParBase>> todos;
    {
        std::lock_guard g(n_->m);
        todos.swap(n_->todos);
    }
    for (auto& p : todos) p->encerrar();
    // Let the aborted operations finish so that their handlers release the links.
    n_->ioc.restart();
    n_->ioc.poll();
}

std::uint16_t Servidor::porta_ws() const { return n_->ac_ws.local_endpoint().port(); }

std::uint16_t Servidor::porta_wss() const {
    beast::error_code ec;
    if (!n_->ac_wss.is_open()) return 0;
    return n_->ac_wss.local_endpoint(ec).port();
}

std::string Servidor::url_ws(std::string_view caminho) const {
    auto host = n_->op.host.find(':') != std::string::npos ? "[" + n_->op.host + "]" : n_->op.host;
    return fmt::format("ws://{}:{}{}", host, porta_ws(), caminho);
}

std::string Servidor::url_wss(std::string_view host, std::string_view caminho) const {
    return fmt::format("wss://{}:{}{}", host, porta_wss(), caminho);
}

void Servidor::definir_aceite(Aceite a, unsigned status_recusa) {
    // Stored before the mode, so a request that already sees `recusar` also finds the new status.
    n_->status_recusa = status_recusa;
    n_->aceite = a;
}

// Null when no link was upgraded in time; refused and silent ones are not announced.
ParPtr Servidor::proximo(std::chrono::milliseconds d) { return n_->novos.recv_for(d).value_or(nullptr); }

std::size_t Servidor::conexoes() const { return n_->conexoes.load(); }

}  // namespace ws
