// The socket side of the game-server link: the upgrade request, TCP + TLS + WebSocket
// handshake, the network thread and the relay thread. The only client file with Beast.
//
// Every thread owns one io_context and keeps at most one asynchronous read outstanding;
// it runs the context for a few milliseconds at a time and drains its queues between
// runs. Socket receive timeouts are never used: a Beast stream (TLS above all) is
// unusable after a timed-out read. Timeouts are measured on the clock seam.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <thread>

#include "nucleo/aviso.hpp"
#include "rede/net.hpp"
#include "rede/net_tipo.hpp"
#include "rede/net_interno.hpp"
#include "rede/tls.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace net {
namespace {

constexpr auto kConnectTimeout = 5s;
constexpr auto kHandshakeTimeout = 8s;
constexpr auto kSendTimeout = 8s;
constexpr auto kCloseWait = 1s;
constexpr auto kReadRhythm = 4ms;
// Beyond this a message is not even read through: the link fails.
constexpr std::size_t kMaxMessage = 64u << 20;
constexpr std::size_t kReadPiece = 64u << 10;
constexpr std::size_t kMaxLoggedText = 160;
constexpr int kMaxLogged = 12;
constexpr int kRelayAttempts = 9;
// A message begun and not finished within this is a server holding the link: it ends.
constexpr auto kMessageTimeout = 15s;

const char* const kTimeoutText = "tempo esgotado no aperto de mao";

std::atomic<int> g_live{0};
struct Vivo {
    Vivo() { ++g_live; }
    ~Vivo() { --g_live; }
};

// Runs handlers until `done`, until the clock seam reaches `limit` or until `keep_on` says
// no more (a relay replaced while it connects).
bool run_until(asio::io_context& ioc, const bool& done, lib::Instante limit,
               const std::function<bool()>& keep_on = {}) {
    auto clock = lib::relogio();
    while (!done) {
        if (clock->agora() >= limit || (keep_on && !keep_on())) return false;
        if (ioc.stopped()) ioc.restart();
        ioc.run_one_for(2ms);
    }
    return true;
}

// Runs handlers until `done`, however long (used after the socket was closed, when every
// pending operation completes at once).
void finish(asio::io_context& ioc, const bool& done) {
    while (!done) {
        if (ioc.stopped()) ioc.restart();
        if (ioc.run_one_for(100ms) == 0 && ioc.stopped()) break;
    }
}

struct Read {
    beast::error_code ec;
    bool binary = false;
    std::string data;
    std::size_t dropped = 0;   // bytes of a message beyond kMaxServerMessage, read and dropped
};

// Hands an event to the game, counted in its backlog first.
bool deliver(const lib::Canal<NetEvent>::Sender& to, Backlog& backlog, NetEvent e) {
    const std::size_t weight = e.weight;
    backlog.add(weight);
    if (to.send(std::move(e))) return true;
    backlog.take(weight);
    return false;
}

// One WebSocket over plain TCP or TLS, driven from its owner's thread.
class Socket {
public:
    asio::io_context ioc;
    std::shared_ptr<ssl::context> tls_ctx;
    std::optional<Read> result;   // the completed read, until taken
    bool reading = false;
    std::optional<lib::Instante> message_begun;   // first piece of an unfinished message
    std::atomic<bool> woken{false};   // a command was queued: end the read wait now

    virtual ~Socket() = default;
    virtual tcp::socket& tcp_socket() = 0;
    // Starts one read unless one is outstanding.
    virtual void start_read() = 0;
    // Writes one frame and waits for it (the send timeout closes the socket).
    virtual bool write(bool binary, std::string_view data) = 0;
    // Sends a close frame without status code; the outcome is ignored.
    virtual void close_frame() = 0;
    virtual websocket::close_reason reason() const = 0;

    // Runs handlers for at most `d` of real time, returning as soon as the read completed.
    std::optional<Read> wait_read(std::chrono::milliseconds d) {
        start_read();
        auto end = std::chrono::steady_clock::now() + d;
        while (!result && !woken.exchange(false)) {
            auto now = std::chrono::steady_clock::now();
            if (now >= end) break;
            if (ioc.stopped()) ioc.restart();
            ioc.run_one_for(end - now);
        }
        return std::exchange(result, std::nullopt);
    }
    // Closes the TCP socket and lets every pending handler run.
    void drop() {
        beast::error_code ec;
        tcp_socket().close(ec);
        finish(ioc, reading_done_);
    }

protected:
    bool reading_done_ = true;   // mirror of !reading for `finish`
};

template <class Next>
class SocketOf final : public Socket {
public:
    websocket::stream<Next> ws;
    beast::flat_buffer buf;

    template <class... A>
    explicit SocketOf(std::shared_ptr<ssl::context> ctx, A&&... a) : ws(init(std::move(ctx)), std::forward<A>(a)...) {}

    tcp::socket& tcp_socket() override { return beast::get_lowest_layer(ws).socket(); }

    void start_read() override {
        if (reading || result) return;
        reading = true;
        reading_done_ = false;
        dropped_ = 0;
        read_piece();
    }

    bool write(bool binary, std::string_view data) override {
        bool done = false;
        beast::error_code err;
        ws.binary(binary);
        ws.async_write(asio::buffer(data.data(), data.size()), [&](beast::error_code ec, std::size_t) {
            err = ec;
            done = true;
        });
        if (!run_until(ioc, done, lib::relogio()->agora() + kSendTimeout)) {
            beast::error_code ec;
            tcp_socket().close(ec);
            finish(ioc, done);
            return false;
        }
        return !err;
    }

    void close_frame() override {
        bool done = false;
        ws.async_close(websocket::close_reason{}, [&](beast::error_code) { done = true; });
        if (!run_until(ioc, done, lib::relogio()->agora() + kCloseWait)) {
            beast::error_code ec;
            tcp_socket().close(ec);
            finish(ioc, done);
        }
    }

    websocket::close_reason reason() const override { return ws.reason(); }

private:
    // Keeps the TLS context in the base before `ws` is built from the io_context.
    asio::io_context& init(std::shared_ptr<ssl::context> ctx) {
        tls_ctx = std::move(ctx);
        return ioc;
    }

    // One message in pieces: past kMaxServerMessage what came is dropped and the rest read
    // through, so that an oversized message costs the time to read it, never its memory.
    void read_piece() {
        ws.async_read_some(buf, kReadPiece, [this](beast::error_code ec, std::size_t) {
            if (!ec) {
                if (dropped_ > 0 || buf.size() > kMaxServerMessage) {
                    dropped_ += buf.size();
                    buf.consume(buf.size());
                }
                if (!ws.is_message_done()) {
                    if (!message_begun) message_begun = lib::relogio()->agora();
                    return read_piece();
                }
            }
            message_begun.reset();
            reading = false;
            reading_done_ = true;
            result = Read{ec, ws.got_binary(), beast::buffers_to_string(buf.data()), dropped_};
            buf.consume(buf.size());
        });
    }

    std::size_t dropped_ = 0;
};

using PlainSocket = SocketOf<beast::tcp_stream>;
using TlsSocket = SocketOf<beast::ssl_stream<beast::tcp_stream>>;

std::string endpoint_text(const tcp::endpoint& ep) {
    auto a = ep.address();
    if (a.is_v6()) return fmt::format("[{}]:{}", a.to_string(), ep.port());
    return fmt::format("{}:{}", a.to_string(), ep.port());
}

std::expected<std::shared_ptr<ssl::context>, std::string> make_tls_context() {
    try {
        auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
        ctx->set_verify_mode(ssl::verify_peer);
        ctx->set_default_verify_paths();
        if (auto ca = tls::extra_ca()) ctx->load_verify_file(ca->string());
        return ctx;
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("tls: {}", e.what()));
    }
}

// SNI and the certificate's name check for the URL's host.
bool set_peer_name(SSL* ssl, const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return false;
    return SSL_set1_host(ssl, host.c_str()) == 1;
}

std::optional<std::string> first_type(const lib::Json& m) {
    auto* t = lib::member(m, "t");
    if (t && t->is_string()) return t->get<std::string>();
    return std::nullopt;
}

// A text for a log line: at most kMaxLoggedText bytes, cut on a character boundary.
std::string cut_text(const std::string& t) {
    if (t.size() <= kMaxLoggedText) return t;
    std::size_t n = kMaxLoggedText;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    return t.substr(0, n) + "...";
}

std::string close_text(const websocket::close_reason& r) {
    if (r.code == websocket::close_code::none) return "None";
    return fmt::format("{} {}", static_cast<unsigned>(r.code), lib::debug_str(std::string_view(r.reason.data(), r.reason.size())));
}

}  // namespace

// ---- Request and socket --------------------------------------------------------------

std::expected<Request, std::string> handshake_request(std::string_view url) {
    // A blank or a control byte would end the request line or start a header of the
    // address's choosing.
    if (!address_bytes_ok(url)) return std::unexpected(std::string("URL com espaco ou caractere de controle"));
    auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::unexpected(fmt::format("URL invalida: {}", url));
    Request r;
    r.scheme = lib::to_lower(url.substr(0, sep));
    auto rest = url.substr(sep + 3);
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    auto tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (authority.starts_with("[")) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected(fmt::format("URL invalida: {}", url));
        host = authority.substr(0, close + 1);
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::unexpected(fmt::format("URL invalida: {}", url));
            port = after.substr(1);
        }
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host == "[]") return std::unexpected(fmt::format("URL sem host: {}", url));
    r.host_header = std::string(authority);
    r.host = std::string(host);
    while (!r.host.empty() && (r.host.front() == '[' || r.host.front() == ']')) r.host.erase(0, 1);
    while (!r.host.empty() && (r.host.back() == '[' || r.host.back() == ']')) r.host.pop_back();
    if (!port.empty()) {
        auto p = lib::parse_u32(port);
        if (!p || *p > 65535) return std::unexpected(fmt::format("porta invalida na URL: {}", url));
        r.port = static_cast<std::uint16_t>(*p);
    } else {
        r.port = r.scheme == "wss" ? 443 : 80;
    }
    auto fragment = tail.find('#');
    if (fragment != std::string_view::npos) tail = tail.substr(0, fragment);
    r.target = tail.empty() || tail[0] != '/' ? "/" + std::string(tail) : std::string(tail);
    r.user_agent = user_agent();
    r.origin = origin();
    return r;
}

void order_addresses(std::vector<tcp::endpoint>& eps) {
    std::stable_sort(eps.begin(), eps.end(),
                     [](const tcp::endpoint& a, const tcp::endpoint& b) { return a.address().is_v4() && !b.address().is_v4(); });
}

namespace {

std::expected<std::unique_ptr<Socket>, std::string> open_socket(const Request& req,
                                                                const std::function<bool()>& keep_on = {}) {
    if (req.scheme != "ws" && req.scheme != "wss")
        return std::unexpected(fmt::format("esquema de URL nao suportado: {}", req.scheme));
    bool tls_on = req.scheme == "wss";
    // KV_DESTINO replaces the name resolution of TLS links only; the host stays for SNI
    // and the certificate check.
    std::optional<tls::Destino> destino;
    if (tls_on) {
        auto d = tls::destino();
        if (!d) return std::unexpected(d.error());
        destino = std::move(*d);
    }
    std::shared_ptr<ssl::context> ctx;
    if (tls_on) {
        auto c = make_tls_context();
        if (!c) return std::unexpected(c.error());
        ctx = std::move(*c);
    }
    std::unique_ptr<Socket> sock;
    if (tls_on)
        sock = std::make_unique<TlsSocket>(ctx, *ctx);
    else
        sock = std::make_unique<PlainSocket>(nullptr);
    auto& ioc = sock->ioc;

    std::string resolve_host = req.host;
    std::uint16_t resolve_port = req.port;
    if (destino) {
        resolve_host = destino->host;
        resolve_port = destino->port;
    }
    std::vector<tcp::endpoint> eps;
    {
        tcp::resolver resolver(ioc);
        beast::error_code ec;
        auto found = resolver.resolve(resolve_host, std::to_string(resolve_port), ec);
        if (ec) return std::unexpected(fmt::format("dns {}: {}", req.host, ec.message()));
        for (const auto& e : found) eps.push_back(e.endpoint());
    }
    order_addresses(eps);

    std::string pending = fmt::format("sem endereco para {}", req.host);
    bool connected = false;
    auto& sock_tcp = sock->tcp_socket();
    for (const auto& ep : eps) {
        beast::error_code ec;
        sock_tcp.open(ep.protocol(), ec);
        if (ec) {
            pending = fmt::format("{}: {}", endpoint_text(ep), ec.message());
            continue;
        }
        bool done = false;
        beast::error_code result;
        sock_tcp.async_connect(ep, [&](beast::error_code e) {
            result = e;
            done = true;
        });
        if (!run_until(ioc, done, lib::relogio()->agora() + kConnectTimeout, keep_on)) {
            sock_tcp.close(ec);
            finish(ioc, done);
            result = asio::error::timed_out;
        }
        if (keep_on && !keep_on()) {
            sock_tcp.close(ec);
            return std::unexpected(std::string("substituido"));
        }
        if (!result) {
            connected = true;
            break;
        }
        sock_tcp.close(ec);
        pending = fmt::format("{}: {}", endpoint_text(ep), result.message());
    }
    if (!connected) return std::unexpected(pending);
    {
        beast::error_code ec;
        sock_tcp.set_option(tcp::no_delay(true), ec);
    }

    // Runs one handshake step under the handshake timeout.
    auto step = [&](auto&& start) -> std::expected<void, std::string> {
        bool done = false;
        beast::error_code result;
        start([&](beast::error_code e) {
            result = e;
            done = true;
        });
        if (!run_until(ioc, done, lib::relogio()->agora() + kHandshakeTimeout, keep_on)) {
            beast::error_code ec;
            sock_tcp.close(ec);
            finish(ioc, done);
            if (keep_on && !keep_on()) return std::unexpected(std::string("substituido"));
            return std::unexpected(kTimeoutText);
        }
        if (result) {
            beast::error_code ec;
            sock_tcp.close(ec);
            return std::unexpected(result.message());
        }
        return {};
    };
    auto decorate = [&req](websocket::request_type& r) {
        r.set(beast::http::field::user_agent, req.user_agent);
        r.set(beast::http::field::origin, req.origin);
    };
    auto configure = [](auto& ws) {
        websocket::stream_base::timeout t{};
        t.handshake_timeout = websocket::stream_base::none();
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws.set_option(t);
        ws.read_message_max(kMaxMessage);
    };

    if (tls_on) {
        auto& ws = static_cast<TlsSocket&>(*sock).ws;
        configure(ws);
        if (!set_peer_name(ws.next_layer().native_handle(), req.host))
            return std::unexpected(fmt::format("tls: nome invalido {}", req.host));
        auto tls = step([&](auto h) { ws.next_layer().async_handshake(ssl::stream_base::client, h); });
        if (!tls) return std::unexpected(tls.error());
        ws.set_option(websocket::stream_base::decorator(decorate));
        auto up = step([&](auto h) { ws.async_handshake(req.host_header, req.target, h); });
        if (!up) return std::unexpected(up.error());
    } else {
        auto& ws = static_cast<PlainSocket&>(*sock).ws;
        configure(ws);
        ws.set_option(websocket::stream_base::decorator(decorate));
        auto up = step([&](auto h) { ws.async_handshake(req.host_header, req.target, h); });
        if (!up) return std::unexpected(up.error());
    }
    return sock;
}

// ---- Network thread --------------------------------------------------------------------

// A message begun longer ago than the limit and still not finished.
bool stalled(const Socket& sock) {
    return sock.message_begun && lib::relogio()->agora() - *sock.message_begun > kMessageTimeout;
}

struct CurrentRelay {
    std::string u;
    Flag run;
};

// An offer waiting for the relay before it to end: one relay thread at a time per link.
struct PendingRelay {
    std::string u;
    std::string url;
};

class Link {
public:
    Link(std::string url, lib::Canal<NetCommand> cmds, lib::Canal<NetEvent>::Sender events,
         std::shared_ptr<RelaySlot> slot, std::shared_ptr<Wake> wake, std::shared_ptr<Backlog> backlog)
        : url_(std::move(url)),
          cmds_(std::move(cmds)),
          events_(std::move(events)),
          slot_(std::move(slot)),
          wake_(std::move(wake)),
          backlog_(std::move(backlog)) {}

    ~Link() {
        {
            std::lock_guard g(wake_->m);
            wake_->fn = nullptr;
        }
        alive_->store(false);   // stops every relay of this link
    }

    void run(lib::Json first) {
        auto req = handshake_request(url_);
        if (!req) {
            deliver(events_, *backlog_, closed(req.error()));
            return;
        }
        lib::log(fmt::format("net: conectando {} ({})", url_, first_type(first).value_or("?")));
        auto sock = open_socket(*req);
        if (!sock) {
            lib::log(fmt::format("net: falhou {}", sock.error()));
            deliver(events_, *backlog_, closed("conexao: " + sock.error()));
            return;
        }
        sock_ = std::move(*sock);
        {
            std::lock_guard g(wake_->m);
            wake_->fn = [s = sock_.get()] {
                s->woken = true;
                asio::post(s->ioc, [] {});
            };
        }
        lib::log("net: conectado");
        if (!sock_->write(false, lib::json_dump(first))) {
            deliver(events_, *backlog_, closed("envio"));
            return;
        }
        for (;;) {
            // While the game has not taken what came, the socket is left unread.
            if (backlog_->full()) {
                std::this_thread::sleep_for(kReadRhythm);
            } else if (auto r = sock_->wait_read(kReadRhythm)) {
                if (!handle(*r)) return;
            }
            if (stalled(*sock_)) {
                const std::string why = fmt::format("mensagem incompleta por mais de {} s", kMessageTimeout.count());
                lib::log("net: erro " + why);
                deliver(events_, *backlog_, closed(why));
                return;
            }
            start_pending_relay();
            if (!write_phase()) return;
        }
    }

private:
    static NetEvent closed(std::string reason) { return NetEvent{NetEvent::Closed{std::move(reason)}}; }

    // False when the link has ended.
    bool handle(Read& r) {
        if (r.ec == websocket::error::closed) {
            auto why = sock_->reason();
            lib::log(fmt::format("net: fechou {}", close_text(why)));
            deliver(events_, *backlog_, closed(why.code == websocket::close_code::none ? std::string() : std::string(why.reason.data(), why.reason.size())));
            return false;
        }
        if (r.ec) {
            lib::log(fmt::format("net: erro {}", r.ec.message()));
            deliver(events_, *backlog_, closed(r.ec.message()));
            return false;
        }
        if (r.dropped > 0) {
            refused(fmt::format("mensagem de {} bytes (maximo {})", r.dropped, kMaxServerMessage));
            return true;
        }
        if (r.binary) {
            auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(r.data.data()), r.data.size());
            auto frames = decode_frames(bytes);
            const std::size_t share = r.data.size() / std::max<std::size_t>(frames.size(), 1) + 1;
            for (auto& f : frames) deliver(events_, *backlog_, NetEvent{NetEvent::Frame{std::move(f)}, share});
            return true;
        }
        // A message beyond its type's bound is refused before the parser builds a tree of it.
        if (auto why = recusa_previa(r.data)) {
            recusas_.registrar(fmt::format("net: recusada antes de ler: {}", *why));
            return true;
        }
        auto parsed = lib::parse_json(r.data);
        if (!parsed) return true;
        auto& msg = *parsed;
        auto t = first_type(msg);
        if (logged_ < kMaxLogged && t != "pg") {
            ++logged_;
            lib::log(fmt::format("net: <- {} {}", t.value_or("?"), log_detail(msg, t)));
        }
        if (t == "pg") {
            auto* s = lib::member(msg, "s");
            lib::Json po = lib::Json::object();
            po["t"] = "po";
            po["s"] = s ? *s : lib::Json(nullptr);
            sock_->write(false, lib::json_dump(po));
            return true;
        }
        if (t == "sts") {
            auto* l = lib::member(msg, "l");
            if (!l || !l->is_array()) return true;
            if (l->size() > kMaxBatch) {
                refused(fmt::format("lote de {} mensagens (maximo {})", l->size(), kMaxBatch));
                return true;
            }
            const std::size_t share = r.data.size() / std::max<std::size_t>(l->size(), 1) + 1;
            for (auto& e : *l) deliver(events_, *backlog_, NetEvent{NetEvent::Message{std::move(e)}, share});
            return true;
        }
        if (t == "srly") {
            offer_relay(msg);
            return true;
        }
        return deliver(events_, *backlog_, NetEvent{NetEvent::Message{std::move(msg)}, r.data.size()});
    }

    // What the link dropped whole, logged the first time only: a server repeating it must
    // not fill the log.
    void refused(const std::string& what) {
        if (refused_logged_) return;
        refused_logged_ = true;
        lib::log(fmt::format("net: recusada {} (so a primeira e registrada)", what));
    }

    // Chat texts stay out of the log: they may carry an account-link code.
    static std::string log_detail(const lib::Json& msg, const std::optional<std::string>& t) {
        auto* text = lib::member(msg, "text");
        if (text && text->is_string() && t != "chat") return cut_text(text->get_ref<const std::string&>());
        auto* sid = lib::member(msg, "sid");
        if (sid && sid->is_string()) return "sid";
        return {};
    }

    void offer_relay(const lib::Json& msg) {
        auto u = lib::json_str(msg, "u");
        auto* k = lib::member(msg, "k");
        if (u.empty() || !k || !k->is_string() || k->get_ref<const std::string&>().empty()) return;
        if (relay_ && relay_->u == u && relay_->run->load()) return;
        if (pending_ && pending_->u == u) return;
        auto rurl = relay_url(url_, u, k->get_ref<const std::string&>());
        if (!relay_allowed(url_, rurl)) {
            // A server offering relays elsewhere keeps doing it: the first refusal is enough.
            if (!relay_refused_logged_) lib::log("srly: recusado, endereco fora do servidor desta ligacao");
            relay_refused_logged_ = true;
            return;
        }
        if (relay_) relay_->run->store(false);
        relay_.reset();
        // The newest offer replaces any that still waits.
        pending_ = PendingRelay{std::move(u), std::move(rurl)};
        start_pending_relay();
    }

    // Starts the waiting offer once no relay thread of this link runs any more: a replaced
    // relay ends at its next check, within a connect step at most.
    void start_pending_relay() {
        if (!pending_ || (relay_ended_ && !relay_ended_->load())) return;
        relay_ = CurrentRelay{std::move(pending_->u), std::make_shared<std::atomic<bool>>(true)};
        relay_ended_ = std::make_shared<std::atomic<bool>>(false);
        RelayArgs args{events_, backlog_, std::move(pending_->url), slot_, relay_->run, alive_, relay_ended_};
        pending_.reset();
        try {
            std::thread(relay_thread, std::move(args)).detach();
        } catch (const std::exception& e) {
            lib::fatal(fmt::format("srly: thread nao criada: {}", e.what()));
        }
    }

    bool write_phase() {
        while (auto c = cmds_.try_recv()) {
            if (std::holds_alternative<NetCommand::Close>(c->v)) {
                sock_->close_frame();
                return false;
            }
            bool ok = std::visit(
                [&](auto& v) -> bool {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, NetCommand::Text>) return sock_->write(false, v.text);
                    else if constexpr (std::is_same_v<V, NetCommand::Binary>)
                        return sock_->write(true, std::string_view(reinterpret_cast<const char*>(v.bytes.data()),
                                                                   v.bytes.size()));
                    else return true;
                },
                c->v);
            if (!ok) {
                deliver(events_, *backlog_, closed("envio"));
                return false;
            }
        }
        if (cmds_.fechado()) {
            sock_->close_frame();
            return false;
        }
        return true;
    }

    std::string url_;
    lib::Canal<NetCommand> cmds_;
    lib::Canal<NetEvent>::Sender events_;
    std::shared_ptr<RelaySlot> slot_;
    std::shared_ptr<Wake> wake_;
    std::shared_ptr<Backlog> backlog_;
    Flag alive_ = std::make_shared<std::atomic<bool>>(true);
    std::optional<CurrentRelay> relay_;
    std::optional<PendingRelay> pending_;
    Flag relay_ended_;   // set by the last relay thread started, at its very end
    std::unique_ptr<Socket> sock_;
    int logged_ = 0;
    bool refused_logged_ = false;
    bool relay_refused_logged_ = false;
    aviso::Repetido recusas_;   // a flood of refused messages logs a line a second
};

bool flags_up(const RelayArgs& a) { return a.run->load() && a.link_alive->load(); }

// One connected relay session; true when the relay is to stop for good.
bool relay_session(RelayArgs& a, Socket& sock) {
    lib::Canal<Bytes> queue;
    {
        std::lock_guard g(a.slot->m);
        a.slot->sender = queue.sender();
        a.slot->wake = [&sock] {
            sock.woken = true;
            asio::post(sock.ioc, [] {});
        };
        a.slot->owner = &queue;
    }
    lib::log("srly: conectado");
    bool stop = false;
    for (;;) {
        if (!flags_up(a)) {
            sock.close_frame();
            stop = true;
            break;
        }
        if (a.backlog->full()) {
            std::this_thread::sleep_for(kReadRhythm);
        } else if (auto r = sock.wait_read(kReadRhythm)) {
            if (r->ec == websocket::error::closed) {
                auto why = sock.reason();
                lib::log(fmt::format("srly: fechou {}", close_text(why)));
                auto code = static_cast<unsigned>(why.code);
                stop = code == 4001 || code == 4003;
                break;
            }
            if (r->ec) {
                lib::log(fmt::format("srly: erro {}", r->ec.message()));
                break;
            }
            // An oversized message was read through and dropped.
            if (r->binary && r->dropped == 0) {
                auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(r->data.data()), r->data.size());
                auto frames = decode_frames(bytes);
                const std::size_t share = r->data.size() / std::max<std::size_t>(frames.size(), 1) + 1;
                for (auto& f : frames) deliver(a.events, *a.backlog, NetEvent{NetEvent::Frame{std::move(f)}, share});
            }
        }
        if (stalled(sock)) {
            lib::log(fmt::format("srly: erro mensagem incompleta por mais de {} s", kMessageTimeout.count()));
            break;
        }
        bool failed = false;
        while (auto b = queue.try_recv()) {
            if (!sock.write(true, std::string_view(reinterpret_cast<const char*>(b->data()), b->size()))) {
                failed = true;
                break;
            }
        }
        if (failed) break;
    }
    {
        // A newer relay may already have published its own sender; leave that one alone.
        std::lock_guard g(a.slot->m);
        if (a.slot->owner == &queue) {
            a.slot->sender.reset();
            a.slot->wake = nullptr;
            a.slot->owner = nullptr;
        }
    }
    sock.drop();
    return stop;
}

}  // namespace

// ---- Public operations -----------------------------------------------------------------

Connection connect(std::string url, lib::Json first) {
    Connection c;
    lib::Canal<NetCommand> cmds;
    c.out = cmds.sender();
    try {
        std::thread([url = std::move(url), first = std::move(first), cmds = std::move(cmds),
                     events = c.in.sender(), slot = c.relay, wake = c.wake, backlog = c.backlog]() mutable {
            Vivo vivo;
            Link link(std::move(url), std::move(cmds), std::move(events), std::move(slot), std::move(wake),
                      std::move(backlog));
            link.run(std::move(first));
        }).detach();
    } catch (const std::exception& e) {
        lib::fatal(fmt::format("net: thread nao criada: {}", e.what()));
    }
    return c;
}

int live_threads() { return g_live.load(); }

void relay_thread(RelayArgs a) {
    // Told last, once this thread no longer counts as live: the link starts the next relay then.
    struct Fim {
        Flag ended;
        ~Fim() {
            if (ended) ended->store(true);
        }
    } fim{a.ended};
    Vivo vivo;
    for (int attempt = 1;; ++attempt) {
        if (!flags_up(a)) break;
        bool stop = false;
        auto req = handshake_request(a.url);
        std::expected<std::unique_ptr<Socket>, std::string> sock = std::unexpected(std::string());
        if (req)
            sock = open_socket(*req, [&a] { return flags_up(a); });
        else
            sock = std::unexpected(req.error());
        if (!sock && !flags_up(a)) break;   // replaced or the link ended while connecting
        if (!sock)
            lib::log(fmt::format("srly: falhou {}", sock.error()));
        else
            stop = relay_session(a, **sock);
        if (attempt == kRelayAttempts || stop) break;
        auto clock = lib::relogio();
        bool up = true;
        for (int i = 0; i < attempt * 15 && (up = flags_up(a)); ++i) clock->dormir(100ms);
        if (!up) break;
    }
    a.run->store(false);
}

}  // namespace net
