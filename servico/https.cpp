// The HTTPS listener of the local service (Boost.Beast over OpenSSL, C++20 coroutines).
#include <utility>

// g++ 12 with the sanitizers sees Asio's coroutine frame allocator as mismatched new/delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "animacoes.hpp"
#include "assinatura.hpp"
#include "jogo/jogo.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "servico.hpp"

namespace servico {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

namespace {

// The largest message a game client sends (a state message with its bots is a few hundred
// bytes, a room's settings a few hundred more).
constexpr std::size_t kMaxMensagemDeCliente = 16u << 10;

// One game-server link: its outgoing queue, drained by its writer; the reader feeds the game.
// The queue holds at most `limite` bytes: a peer that does not read is dropped, and so is one
// whose write has waited too long.
struct LigacaoBase {
    // One queued item. With `fechar` set, `dados` and `codigo` are the reason and code of a close
    // frame; otherwise `dados` is a message and `binario` picks its frame type.
    struct Saida {
        bool fechar = false;
        std::string dados;   // the text (or bytes), or the close reason
        std::uint16_t codigo = 1000;
        bool binario = false;
    };
    // `total` is shared by all links and held by reference, so its owner must outlive each of
    // them.
    LigacaoBase(const asio::any_io_executor& ex, std::size_t limite, std::atomic<std::size_t>& total)
        : sinal(ex), limite(limite), total(total) {}
    // Gives back whatever is still counted for this link; after `derrubar` that is zero, so
    // nothing is subtracted twice.
    virtual ~LigacaoBase() { total -= bytes; }
    // Queues an item and wakes the writer; does nothing once the link has been dropped. With a
    // limit of 1000 and 900 bytes waiting, a message of 100 still fits, while one of 101 drops the
    // link. A close is exempt from the limit, so it can be queued behind a full queue.
    void por(Saida s) {
        if (fim) return;
        if (!s.fechar && bytes + s.dados.size() > limite) {
            lib::log(fmt::format("jogo: link derrubado: fila de saida cheia ({} bytes)", bytes));
            derrubar();
            return;
        }
        contar(s);
        fila.push_back(std::move(s));
        sinal.cancel();
    }
    // The queue must not be empty. The bytes stop counting here, before they are sent, so a
    // message being written is in neither `bytes` nor `total`.
    Saida tirar() {
        Saida s = std::move(fila.front());
        fila.pop_front();
        bytes -= s.dados.size();
        total -= s.dados.size();
        return s;
    }
    // The TCP connection closed at once, its queue dropped.
    void derrubar() {
        // `fim` is set before the timer is cancelled, so the woken writer finds an empty queue and
        // a finished link, and returns. Closing the socket makes a pending read or write fail,
        // which ends the reader too.
        fim = true;
        total -= bytes;
        bytes = 0;
        fila.clear();
        fechar_socket();
        sinal.cancel();
    }
    virtual void fechar_socket() = 0;

    std::deque<Saida> fila;
    // Serves as a wake-up signal rather than a clock: the writer waits on it, and `por` and
    // `derrubar` cancel it.
    asio::steady_timer sinal;
    bool fim = false;
    // Set while the writer is sending and empty while it is idle; `vigiar_escritas` measures a
    // stalled write from it.
    std::optional<std::chrono::steady_clock::time_point> escrevendo_desde;
    std::size_t bytes = 0;
    const std::size_t limite;
    std::atomic<std::size_t>& total;

private:
    void contar(const Saida& s) {
        bytes += s.dados.size();
        total += s.dados.size();
    }
};

template <class Fluxo>
struct Ligacao : LigacaoBase {
    // The base class is initialised first, so the executor is read from `st` before `st` is moved
    // into `ws`.
    Ligacao(Fluxo st, std::size_t limite, std::atomic<std::size_t>& total)
        : LigacaoBase(st.get_executor(), limite, total), ws(std::move(st)) {}
    void fechar_socket() override {
        // The error is dropped because the socket may already be closed, for instance when `jogar`
        // cleans up after `derrubar`.
        boost::system::error_code ec;
        boost::beast::get_lowest_layer(ws).close(ec);
    }
    websocket::stream<Fluxo> ws;
};

// Sends the link's queue one item at a time, as a WebSocket stream allows only one write in
// progress. The shared_ptr taken by value keeps the link alive while this coroutine is suspended,
// even after `jogar` has let go of it.
template <class Fluxo>
asio::awaitable<void> escrever(std::shared_ptr<Ligacao<Fluxo>> l) {
    try {
        for (;;) {
            while (l->fila.empty() && !l->fim) {
                // An expiry that never comes leaves cancel as the way to wake up. The loop then
                // checks the queue again, so a wake-up with nothing to send is harmless.
                l->sinal.expires_at(asio::steady_timer::time_point::max());
                boost::system::error_code ec;
                co_await l->sinal.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            // Leaving the wait with an empty queue means `fim` is set.
            if (l->fila.empty()) co_return;
            // `s` stays in the coroutine frame until the write completes, since asio::buffer only
            // points at its text.
            LigacaoBase::Saida s = l->tirar();
            // Started before the close branch as well, so a peer that never completes the closing
            // handshake is also subject to the time limit.
            l->escrevendo_desde = std::chrono::steady_clock::now();
            if (s.fechar) {
                const websocket::close_reason cr(static_cast<websocket::close_code>(s.codigo), s.dados);
                co_await l->ws.async_close(cr, asio::use_awaitable);
                co_return;
            }
            l->ws.binary(s.binario);
            co_await l->ws.async_write(asio::buffer(s.dados), asio::use_awaitable);
            l->escrevendo_desde.reset();
        }
    } catch (const std::exception&) {
        // The peer went away: the reader sees it too and ends the link.
    }
}

// What a request gets, before the switches' transport faults.
struct Resposta {
    int status = 200;
    std::string corpo;
    std::string tipo = "application/octet-stream";
};

// Checks a request path segment by segment before it is joined to a folder. It refuses
// backslashes, NUL bytes, and segments that are empty, "." or "..", so "/a//b", "/a/" and "/"
// alone all fail. Nothing is percent-decoded here, and the callers open the same undecoded text.
bool seguro(std::string_view caminho) {
    if (caminho.empty() || caminho[0] != '/') return false;
    if (caminho.find('\\') != std::string_view::npos || caminho.find('\0') != std::string_view::npos) return false;
    std::size_t i = 1;
    // The `<=` gives a trailing slash one more round, where the last, empty segment is refused.
    while (i <= caminho.size()) {
        auto fim = caminho.find('/', i);
        if (fim == std::string_view::npos) fim = caminho.size();
        auto seg = caminho.substr(i, fim - i);
        if (seg.empty() || seg == "." || seg == "..") return false;
        i = fim + 1;
    }
    return true;
}

// The comparison is case-sensitive, so ".PNG" falls through to the generic type.
std::string tipo_de(const std::filesystem::path& p) {
    auto e = p.extension().string();
    if (e == ".json") return "application/json";
    if (e == ".txt") return "text/plain; charset=utf-8";
    if (e == ".html") return "text/html; charset=utf-8";
    if (e == ".js") return "text/javascript; charset=utf-8";
    if (e == ".css") return "text/css; charset=utf-8";
    if (e == ".png") return "image/png";
    return "application/octet-stream";
}

// The value of the first pair named `nome` in a form-encoded query; empty when absent.
std::string valor_da_consulta(std::string_view q, std::string_view nome) {
    std::string v(valor_cru(q, nome).value_or(""));
    // Plus signs become spaces before decoding, so an encoded plus survives: "a+b%2Bc" gives "a
    // b+c".
    std::replace(v.begin(), v.end(), '+', ' ');
    return decodifica_pct(v);
}

}  // namespace

// Decodes %XX pairs and copies everything else as it is, including malformed or cut-off escapes:
// "%41%zz%4" gives "A%zz%4". It leaves '+' alone; `valor_da_consulta` handles that for form data.
std::string decodifica_pct(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int a = hex(s[i + 1]), b = hex(s[i + 2]);
            if (a >= 0 && b >= 0) {
                r += static_cast<char>(a * 16 + b);
                i += 2;
                continue;
            }
        }
        r += s[i];
    }
    return r;
}

// Walks the pairs between '&' signs and returns the first exact match, undecoded, as a view into
// `consulta`, whose text must outlive the result. In "a&b=", asking for "b" gives an empty value,
// while "a" gives nullopt because it has no '='.
std::optional<std::string_view> valor_cru(std::string_view consulta, std::string_view nome) {
    while (true) {
        const auto amp = consulta.find('&');
        const auto par = consulta.substr(0, amp);
        const auto igual = par.find('=');
        if (igual != std::string_view::npos && par.substr(0, igual) == nome) return par.substr(igual + 1);
        if (amp == std::string_view::npos) return std::nullopt;
        consulta.remove_prefix(amp + 1);
    }
}

// The state behind `Servico`, used from two sides. One thread runs `io` and with it all the
// coroutines; `ligacoes`, `caminhos` and `proximo_link` belong to that thread and have no lock.
// Callers' threads reach `regras`, `log`, `ids` and `acoes` under `m`.
struct Servico::Impl {
    Opcoes op;
    certificados::Certificados certs;
    ChaveListaPtr chave;
    mutable std::mutex m;
    std::vector<Regra> regras;
    std::vector<Pedido> log;
    std::vector<std::uint64_t> ids;   // beside `log`
    // Not reset when the log is cleared, so an answer still pending from before cannot match a
    // newer entry.
    std::uint64_t proximo_id = 0;
    mutable std::deque<std::string> acoes;   // for the lobby page, under `m`
    // Bytes waiting in the game links' outgoing queues (read from any thread).
    std::atomic<std::size_t> bytes_na_fila{0};
    asio::ssl::context ssl{asio::ssl::context::tls_server};
    std::uint16_t porta = 0;
    // Declared after what sessions use, so pending sessions die before it.
    asio::io_context io;
    std::optional<tcp::acceptor> aceitador;
    std::optional<tcp::acceptor> aceitador_http;
    std::uint16_t porta_http = 0;
    std::thread fio;

    std::optional<Regra> regra_de(const std::string& host, const std::string& caminho) const {
        std::lock_guard g(m);
        for (auto it = regras.rbegin(); it != regras.rend(); ++it) {
            if (!it->host.empty() && it->host != host) continue;
            if (!it->caminho.empty()) {
                if (it->caminho.ends_with("*")) {
                    if (!caminho.starts_with(std::string_view(it->caminho).substr(0, it->caminho.size() - 1)))
                        continue;
                } else if (it->caminho != caminho) {
                    continue;
                }
            }
            return *it;
        }
        return std::nullopt;
    }

    // Logged on arrival, so a request answered late never lands in a later test's log;
    // the status is filled in when the answer goes out (if the entry is still there).
    std::uint64_t anotar(Pedido p) {
        std::lock_guard g(m);
        log.push_back(std::move(p));
        ids.push_back(++proximo_id);
        return proximo_id;
    }
    void responder_status(std::uint64_t id, int status) {
        std::lock_guard g(m);
        // Searches from the newest entry back, where a request still being answered usually is; no
        // match means the log was cleared meanwhile.
        for (std::size_t i = ids.size(); i-- > 0;)
            if (ids[i] == id) {
                log[i].status = status;
                return;
            }
    }

    Resposta arquivo(const std::filesystem::path& p) const {
        auto dados = lib::read_file(p);
        if (!dados) return {404, "nao encontrado\n", "text/plain; charset=utf-8"};
        return {200, std::move(*dados), tipo_de(p)};
    }

    // Builds the signed list from the rule's data or the pack's file. The version is replaced
    // before signing, so the signature covers the bytes actually sent. Data that is not a JSON
    // object keeps its version.
    Resposta lista(const std::optional<Regra>& r) const {
        std::string dados;
        if (r && r->lista_dados) {
            dados = *r->lista_dados;
        } else {
            auto t = lib::read_file(op.pacote / "static" / "dominios_dados.json");
            if (!t) return {404, "sem lista\n", "text/plain; charset=utf-8"};
            dados = *t;
        }
        if (r && r->versao_lista) {
            auto j = lib::parse_json(dados);
            if (j && j->is_object()) {
                (*j)["v"] = *r->versao_lista;
                dados = lib::json_dump(*j);
            }
        }
        return {200, documento_assinado(*chave, dados, r && r->assinatura_ruim), "application/json"};
    }

    // The status document, live from the game server. Every native client is a PC one, and
    // the service has one region: the others count nobody.
    Resposta status() const {
        return {200, lib::json_dump(servidor_jogo->documento_de_status()), "application/json"};
    }

    Resposta asset(std::string_view caminho, std::string_view consulta) const {
        // caminho = "/a/<endpoint>/<hash>"
        auto resto = caminho.substr(3);
        // Splits at the last slash: "/a/anims/abc" gives endpoint "anims" and hash "abc". The
        // endpoint is checked after decoding, because "%2F" turns into a slash only then.
        auto barra = resto.rfind('/');
        if (barra == std::string_view::npos) return {400, "endereco invalido\n"};
        std::string endpoint = decodifica_pct(resto.substr(0, barra));
        std::string hash(resto.substr(barra + 1));
        if (endpoint.empty() || endpoint.find('/') != std::string::npos || endpoint == "." || endpoint == ".." ||
            endpoint.find('\\') != std::string::npos || endpoint.find('\0') != std::string::npos)
            return {400, "endpoint invalido\n"};
        if (!consulta.ends_with("&f=2")) return {400, "falta f=2\n"};
        // Drops the four characters of "&f=2", which the hash does not cover: "file=x&f=2" leaves
        // "file=x".
        std::string q(consulta.substr(0, consulta.size() - 4));
        if (hash != hash_asset(endpoint + "?" + q)) return {400, "hash nao confere\n"};
        // The allowed characters include no slash, so `q` can name only a single entry inside the
        // endpoint's folder.
        for (char c : q) {
            bool ok = std::isalnum(static_cast<unsigned char>(c)) || std::string_view("*-._+%=&").find(c) !=
                                                                            std::string_view::npos;
            if (!ok) return {400, "consulta invalida\n"};
        }
        auto pasta = op.pacote / "a" / endpoint;
        // A file may be stored under its query text or under its hash. Queries above 200
        // characters are looked up by hash alone; "." and ".." pass the character check, so they
        // are excluded here.
        if (q.size() <= 200 && q != "." && q != "..") {
            auto r = arquivo(pasta / q);
            if (r.status == 200) return r;
        }
        auto r = arquivo(pasta / hash);
        if (r.status == 200 || endpoint != "anims") return r;
        return clipes_escolhidos(q);
    }

    // A clip list asked with a "match" the pack has no file for: the pack's whole list of
    // that file, filtered as the service does.
    Resposta clipes_escolhidos(std::string_view q) const {
        // The pack keeps the complete list under an empty "match", so the path is built with that
        // value and the requested one is applied as a filter afterwards.
        const std::string arquivo_pedido = valor_da_consulta(q, "file");
        const std::string match = valor_da_consulta(q, "match");
        auto todos = lib::read_file(op.pacote / pacote::caminho_asset("anims", {{"file", arquivo_pedido}, {"match", ""}}));
        if (!todos) return {404, "nao encontrado\n", "text/plain; charset=utf-8"};
        auto lista = lib::parse_json(*todos);
        if (!lista) return {500, "lista de clipes invalida\n", "text/plain; charset=utf-8"};
        return {200, lib::json_dump(pacote::filtrar_clipes(*lista, match)), "application/json"};
    }

    // Picks the answer by path, first match wins: the fixed addresses come before the "/lobby/"
    // and "/a/" prefixes, and the pack's files are the fallback. The switches for delay, refusal,
    // forced status, padding and cutting are applied by `atender`, and only the list looks at `r`.
    Resposta responder(const std::string& host, std::string_view alvo, const std::optional<Regra>& r) const {
        auto q = alvo.find('?');
        std::string_view caminho = alvo.substr(0, q);
        std::string_view consulta = q == std::string_view::npos ? std::string_view{} : alvo.substr(q + 1);
        (void)host;
        if (caminho == "/static/dominios.json") return lista(r);
        if (caminho == "/home.json") return status();
        if (caminho == "/" || caminho == "/jogo") return arquivo(op.lobby / (caminho == "/" ? "index.html" : "jogo.html"));
        if (caminho == "/lobby/acao") {
            // Each GET takes one action off the queue, oldest first, and gets an empty body when
            // none is waiting. `acoes` is mutable because this happens in a const method.
            std::lock_guard g(m);
            std::string a;
            if (!acoes.empty()) {
                a = std::move(acoes.front());
                acoes.pop_front();
            }
            return {200, std::move(a), "text/plain; charset=utf-8"};
        }
        if (caminho == "/lobby/visivel" || caminho == "/lobby/aviso") return {204, "", "text/plain; charset=utf-8"};
        if (caminho.starts_with("/lobby/")) {
            if (!seguro(caminho)) return {400, "caminho invalido\n"};
            return arquivo(op.lobby / std::filesystem::path(std::string(caminho.substr(7))));
        }
        if (caminho.starts_with("/a/")) return asset(caminho, consulta);
        if (!seguro(caminho)) return {400, "caminho invalido\n"};
        // The leading slash is removed because joining an absolute path would replace `op.pacote`
        // instead of extending it.
        return arquivo(op.pacote / std::filesystem::path(std::string(caminho.substr(1))));
    }

    // Expects a lower-case name without a port, as `atender` prepares it. For "*.kv1.tarvix.test"
    // the name must end in ".kv1.tarvix.test" with something before it, so "x.kv1.tarvix.test" and
    // "a.b.kv1.tarvix.test" both match.
    static bool host_conhecido(const std::string& h) {
        if (h == "127.0.0.1") return true;
        for (auto n : certificados::NOMES) {
            if (n.starts_with("*.")) {
                if (h.ends_with(n.substr(1)) && h.size() > n.size() - 1) return true;
            } else if (h == n) {
                return true;
            }
        }
        return false;
    }

    // How a connection's requests ended: in order (the caller may then close the TLS layer),
    // dropped by a switch, or with a WebSocket upgrade for the game server.
    struct Desfecho {
        bool ordem = false;
        std::optional<http::request<http::string_body>> upgrade;
    };

    // ---- The game server's links (service thread only) ----
    std::unique_ptr<jogo::Servidor> servidor_jogo = std::make_unique<jogo::Servidor>();
    // `ligacoes` and `caminhos` hold the same ids and must change together: `derrubar_jogo` walks
    // one and looks up the other with `at`.
    std::map<jogo::LinkId, std::shared_ptr<LigacaoBase>> ligacoes;
    std::map<jogo::LinkId, std::string> caminhos;
    jogo::LinkId proximo_link = 0;

    // Hands the game's messages to the links' queues. A recipient that has already left is
    // skipped. `por` may drop a link but never erases it from the map; `jogar` does that.
    void distribuir(std::vector<jogo::Envio> envios) {
        for (jogo::Envio& e : envios) {
            auto it = ligacoes.find(e.para);
            if (it == ligacoes.end()) continue;
            it->second->por({e.fechar, std::move(e.texto), e.codigo, e.binario});
        }
    }

    // Runs one game link from upgrade to cleanup. After the handshake it registers the link,
    // starts the writer, and feeds each incoming message to the game, whose replies go out through
    // `distribuir`. Any exception in the loop, from the read or from the game, ends the link.
    template <class Fluxo>
    asio::awaitable<void> jogar(Fluxo st, http::request<http::string_body> req) {
        auto l = std::make_shared<Ligacao<Fluxo>>(std::move(st), op.fila_max, bytes_na_fila);
        websocket::stream_base::timeout t{};
        t.handshake_timeout = std::chrono::seconds(30);
        // Beast neither closes quiet links nor pings by itself here; `manter_vivos` and
        // `vigiar_escritas` do the periodic work.
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        l->ws.set_option(t);
        l->ws.read_message_max(kMaxMensagemDeCliente);
        try {
            co_await l->ws.async_accept(req, asio::use_awaitable);
        } catch (const std::exception&) {
            co_return;
        }
        // Taken after the handshake, so a failed upgrade leaves no entry behind. Ids start at 1
        // and only increase.
        const jogo::LinkId id = ++proximo_link;
        std::string caminho(req.target());
        const std::size_t q = caminho.find('?');
        const std::string consulta = q == std::string::npos ? std::string() : caminho.substr(q + 1);
        // Without a '?', `q` is npos and min keeps the whole path; "/x?y=1" leaves "/x", with
        // "y=1" already copied to `consulta`.
        caminho.resize(std::min(caminho.size(), q));
        // Registered before `abrir` is called, since `distribuir` would discard the game's first
        // messages to an id it cannot find.
        ligacoes[id] = l;
        caminhos[id] = caminho;
        asio::co_spawn(io, escrever(l), asio::detached);
        boost::system::error_code ec;
        // This fails if the peer has already disconnected; the game then gets an empty address.
        const auto ponta = boost::beast::get_lowest_layer(l->ws).remote_endpoint(ec);
        distribuir(servidor_jogo->abrir(id, caminho, consulta, ec ? std::string() : ponta.address().to_string()));
        boost::beast::flat_buffer buf;
        try {
            for (;;) {
                co_await l->ws.async_read(buf, asio::use_awaitable);
                const std::string dados = boost::beast::buffers_to_string(buf.data());
                if (l->ws.got_text()) distribuir(servidor_jogo->texto(id, dados));
                else distribuir(servidor_jogo->binario(id, dados));
                // async_read appends to the buffer, so without this the next message would arrive
                // joined to this one.
                buf.consume(buf.size());
            }
        } catch (const std::exception&) {
        }
        // Removed before `fechou` is called, so anything the game still addresses to this id is
        // discarded. The local `l` keeps the link itself alive until the end.
        ligacoes.erase(id);
        caminhos.erase(id);
        // The peer is gone: what was still queued for it goes now, not when a write fails.
        l->derrubar();
        distribuir(servidor_jogo->fechou(id));
    }

    // Runs the game's `tique` at a fixed pause; the next wait starts only after the messages have
    // been queued.
    asio::awaitable<void> manter_vivos(std::chrono::milliseconds intervalo) {
        asio::steady_timer t(io);
        for (;;) {
            t.expires_after(intervalo);
            boost::system::error_code ec;
            co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            distribuir(servidor_jogo->tique());
        }
    }

    // A link whose write waits beyond `escrita_max` (a peer that stopped reading with its
    // socket's buffers full) is dropped.
    asio::awaitable<void> vigiar_escritas() {
        asio::steady_timer t(io);
        for (;;) {
            // Checks at least once a second, and more often for shorter limits. With a limit of
            // 200 ms a stalled write is dropped about 200 to 400 ms after it began; with 10 s,
            // after 10 to 11 s.
            t.expires_after(std::min<std::chrono::steady_clock::duration>(op.escrita_max, std::chrono::seconds(1)));
            boost::system::error_code ec;
            co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            const auto agora = std::chrono::steady_clock::now();
            for (auto& [id, l] : ligacoes) {
                // Dropped links stay in the map until their reader ends, so `fim` keeps them from
                // being logged and dropped again. As `derrubar` erases nothing from the map, the
                // loop's iterators stay valid.
                if (l->fim || !l->escrevendo_desde || agora - *l->escrevendo_desde < op.escrita_max) continue;
                lib::log(fmt::format("jogo: link {} derrubado: o outro lado nao le", id));
                l->derrubar();
            }
        }
    }

    // The matches' clocks: respawns and time limits, often enough for a timer shown in seconds.
    asio::awaitable<void> passos_das_partidas() {
        asio::steady_timer t(io);
        for (;;) {
            t.expires_after(std::chrono::milliseconds(50));
            boost::system::error_code ec;
            co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            // A failure here must not stop the clock of every match.
            try {
                distribuir(servidor_jogo->passo());
            } catch (const std::exception& e) {
                lib::log(fmt::format("jogo: passo falhou: {}", e.what()));
            }
        }
    }

    // Answers requests on one connection until it ends or upgrades.
    template <class Fluxo>
    asio::awaitable<Desfecho> atender(Fluxo& st) {
        boost::system::error_code ec;
        auto& sock = boost::beast::get_lowest_layer(st);
        // Kept across requests because a read may already have taken in the start of the next one.
        // The parser, by contrast, handles a single message and is made anew each time.
        boost::beast::flat_buffer buf;
        for (;;) {
            http::request_parser<http::string_body> parser;
            // A body above 1 MiB makes the read throw, which ends the session without an answer.
            parser.body_limit(1 << 20);
            co_await http::async_read(st, buf, parser, asio::use_awaitable);
            auto req = parser.release();
            std::string host(req[http::field::host]);
            // Cuts off the port: "kv1.tarvix.test:8443" becomes "kv1.tarvix.test". A bracketed
            // IPv6 address is left whole, so its own colons are not mistaken for a port.
            if (auto c = host.rfind(':'); c != std::string::npos && host.find(']') == std::string::npos)
                host.resize(c);
            host = lib::to_lower(host);
            std::string alvo(req.target());
            std::string caminho = alvo.substr(0, alvo.find('?'));
            // The rule is fixed here, before any delay, so clearing or adding rules during the
            // wait does not change this answer.
            auto r = regra_de(host, caminho);
            const auto id = anotar({host, alvo, 0});
            if (r && r->atraso_ms > 0) {
                asio::steady_timer t(st.get_executor());
                t.expires_after(std::chrono::milliseconds(r->atraso_ms));
                co_await t.async_wait(asio::use_awaitable);
            }
            // Checked after the delay, so the two switches combine. No status is filled in, and
            // the log entry stays at 0.
            if (r && r->recusar) {
                sock.close(ec);
                co_return Desfecho{};
            }
            // A rule with a status takes precedence over the upgrade, so a refused WebSocket can
            // be simulated. Otherwise the request moves out to `jogar`, which performs the
            // handshake.
            if (websocket::is_upgrade(req) && host_conhecido(host) && req.method() == http::verb::get &&
                !(r && r->status != 0)) {
                responder_status(id, 101);
                co_return Desfecho{false, std::move(req)};
            }
            Resposta resp;
            // The order sets which answer wins: an unknown host gets 421 even when a rule forces a
            // status, and a method other than GET gets 405.
            if (!host_conhecido(host))
                resp = {421, "host desconhecido\n", "text/plain; charset=utf-8"};
            else if (req.method() != http::verb::get)
                resp = {405, "so GET\n", "text/plain; charset=utf-8"};
            else if (r && r->status != 0)
                resp = {r->status, fmt::format("status {}\n", r->status), "text/plain; charset=utf-8"};
            else
                resp = responder(host, alvo, r);
            // The padding goes after the finished body, outside any signed text, and JSON allows
            // trailing spaces.
            if (r && r->excesso > 0) resp.corpo.append(r->excesso, ' ');
            // Recorded before sending, so a client that has received its answer already finds the
            // status in the log.
            responder_status(id, resp.status);
            if (r && r->cortar) {
                // Announces the full length but sends half the body, then closes: for 101 bytes,
                // 50 go out. The response is written by hand because prepare_payload would set a
                // length that matches the body.
                std::string bruto = fmt::format(
                    "HTTP/1.1 {} OK\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                    resp.status, resp.tipo, resp.corpo.size());
                bruto.append(resp.corpo, 0, resp.corpo.size() / 2);
                co_await asio::async_write(st, asio::buffer(bruto), asio::use_awaitable);
                sock.close(ec);
                co_return Desfecho{};
            }
            http::response<http::string_body> res{static_cast<http::status>(resp.status), req.version()};
            res.set(http::field::server, "servico_local");
            res.set(http::field::content_type, resp.tipo);
            // The demo lobby must be fetched anew, never from a browser's cache.
            if (resp.tipo.starts_with("text/")) res.set(http::field::cache_control, "no-store");
            res.keep_alive(req.keep_alive());
            res.body() = std::move(resp.corpo);
            // Sets Content-Length from the body, so the body has to be assigned first.
            res.prepare_payload();
            co_await http::async_write(st, res, asio::use_awaitable);
            if (!req.keep_alive()) co_return Desfecho{true, {}};
        }
    }

    // One TLS connection: handshake, requests, then either an orderly TLS shutdown or a hand-over
    // to the game. The upgrade is run outside the try block, once `atender` has finished with the
    // stream, and `jogar` takes the stream over by move.
    asio::awaitable<void> sessao(tcp::socket sock) {
        boost::system::error_code ec;
        sock.set_option(tcp::no_delay(true), ec);
        asio::ssl::stream<tcp::socket> st(std::move(sock), ssl);
        std::optional<http::request<http::string_body>> upgrade;
        try {
            co_await st.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
            Desfecho d = co_await atender(st);
            if (d.ordem) co_await st.async_shutdown(asio::use_awaitable);
            upgrade = std::move(d.upgrade);
        } catch (const std::exception&) {
            // The peer went away or spoke nonsense: the session just ends.
        }
        if (upgrade) co_return co_await jogar(std::move(st), std::move(*upgrade));
        st.next_layer().close(ec);
    }

    // The same session without TLS. Shutting down only the sending side signals the end of the
    // answers before the socket is closed.
    asio::awaitable<void> sessao_http(tcp::socket sock) {
        boost::system::error_code ec;
        sock.set_option(tcp::no_delay(true), ec);
        std::optional<http::request<http::string_body>> upgrade;
        try {
            Desfecho d = co_await atender(sock);
            if (d.ordem) sock.shutdown(tcp::socket::shutdown_send, ec);
            upgrade = std::move(d.upgrade);
        } catch (const std::exception&) {
        }
        if (upgrade) co_return co_await jogar(std::move(sock), std::move(*upgrade));
        sock.close(ec);
    }

    // Each connection runs as its own coroutine, so a slow one does not hold up the next accept. A
    // failed accept is retried unless the acceptor itself has been closed.
    asio::awaitable<void> aceitar(tcp::acceptor& a, bool tls) {
        for (;;) {
            try {
                tcp::socket s = co_await a.async_accept(asio::use_awaitable);
                if (tls) asio::co_spawn(io, sessao(std::move(s)), asio::detached);
                else asio::co_spawn(io, sessao_http(std::move(s)), asio::detached);
            } catch (const std::exception&) {
                if (!a.is_open()) co_return;
            }
        }
    }

    // Listens on the loopback address only. Port 0 lets the system choose a free one, which is why
    // `iniciar` reads the port back. The reuse option must be set before bind to have an effect.
    static tcp::acceptor abrir(asio::io_context& io, std::uint16_t porta) {
        tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), porta);
        tcp::acceptor a(io);
        a.open(ep.protocol());
        a.set_option(tcp::acceptor::reuse_address(true));
        a.bind(ep);
        a.listen();
        return a;
    }
};

Servico::Servico(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Stops the loop and joins its thread before anything is destroyed, as the coroutines use `Impl`
// through raw pointers and references. The certificate folder goes last, when nothing is being
// served any more.
Servico::~Servico() {
    if (!impl_) return;
    asio::post(impl_->io, [i = impl_.get()] {
        boost::system::error_code ec;
        i->aceitador->close(ec);
        i->aceitador_http->close(ec);
    });
    impl_->io.stop();
    if (impl_->fio.joinable()) impl_->fio.join();
    certificados::remover(impl_->certs);
}

// Builds everything before the thread starts, so the set-up needs no locks. Until a `Servico`
// exists no destructor removes the certificate folder, hence the explicit `remover` on the failure
// paths after `gerar`.
std::expected<std::unique_ptr<Servico>, std::string> Servico::iniciar(Opcoes op) {
    auto impl = std::make_unique<Impl>();
    impl->op = std::move(op);
    auto c = certificados::gerar();
    if (!c) return std::unexpected(c.error());
    impl->certs = std::move(*c);
    impl->chave = gerar_chave_lista();
    if (!impl->chave) {
        certificados::remover(impl->certs);
        return std::unexpected("servico: falha ao gerar a chave da lista");
    }
    try {
        impl->ssl.use_certificate_chain(asio::buffer(impl->certs.cert_texto));
        impl->ssl.use_private_key(asio::buffer(impl->certs.chave_texto), asio::ssl::context::pem);
        impl->aceitador.emplace(Impl::abrir(impl->io, impl->op.porta));
        impl->porta = impl->aceitador->local_endpoint().port();
        impl->aceitador_http.emplace(Impl::abrir(impl->io, impl->op.porta_http));
        impl->porta_http = impl->aceitador_http->local_endpoint().port();
    } catch (const std::exception& e) {
        certificados::remover(impl->certs);
        return std::unexpected(fmt::format("servico: {}", e.what()));
    }
    // The game server sells what the pack's goods document offers, at its prices.
    if (impl->op.jogo.bens.empty())
        if (auto bens = lib::read_file(impl->op.pacote / "goods.json")) impl->op.jogo.bens = std::move(*bens);
    if (impl->op.jogo.pacote.empty()) impl->op.jogo.pacote = impl->op.pacote;
    // Replaces the default-built game server now that its options are complete; it has to happen
    // before a coroutine can use it.
    impl->servidor_jogo = std::make_unique<jogo::Servidor>(impl->op.jogo);
    asio::co_spawn(impl->io, impl->manter_vivos(impl->op.intervalo_pg), asio::detached);
    asio::co_spawn(impl->io, impl->passos_das_partidas(), asio::detached);
    asio::co_spawn(impl->io, impl->vigiar_escritas(), asio::detached);
    asio::co_spawn(impl->io, impl->aceitar(*impl->aceitador, true), asio::detached);
    asio::co_spawn(impl->io, impl->aceitar(*impl->aceitador_http, false), asio::detached);
    // The coroutines queued above first run here. The raw pointer stays valid because moving the
    // unique_ptr leaves the object in place, and the destructor joins the thread before freeing
    // it.
    impl->fio = std::thread([i = impl.get()] { i->io.run(); });
    return std::unique_ptr<Servico>(new Servico(std::move(impl)));
}

std::uint16_t Servico::porta() const { return impl_->porta; }
std::uint16_t Servico::porta_http() const { return impl_->porta_http; }
std::string Servico::endereco_lobby() const { return fmt::format("http://127.0.0.1:{}/", impl_->porta_http); }

// Queued until the lobby page asks for "/lobby/acao", which takes one action per request.
void Servico::acao_lobby(std::string acao) {
    std::lock_guard g(impl_->m);
    impl_->acoes.push_back(std::move(acao));
}
const certificados::Certificados& Servico::certs() const { return impl_->certs; }
std::string Servico::chave_publica_hex() const { return servico::chave_publica_hex(*impl_->chave); }
std::string Servico::assinar_lista(const std::string& dados, bool ruim) const {
    return documento_assinado(*impl_->chave, dados, ruim);
}

// Points the client at the TLS port, not the plain one. The CA path is valid only while the
// service lives, since the destructor deletes its folder.
void Servico::apontar_cliente() const {
    lib::env::set("KV_DESTINO", fmt::format("127.0.0.1:{}", impl_->porta));
    lib::env::set("KV_CA", impl_->certs.ca_pem.string());
    lib::env::set("KV_CHAVE_LISTA", chave_publica_hex());
}

const ::jogo::Servidor& Servico::jogo() const { return *impl_->servidor_jogo; }

// An atomic read, so it needs no lock; a message already handed to a write is not included.
std::size_t Servico::bytes_na_fila_do_jogo() const { return impl_->bytes_na_fila.load(); }

// Posted to the service thread because the link maps have no lock, so the links are not yet closed
// when this returns. Each close is queued behind the messages already waiting, with code 1001
// (going away). An empty prefix matches every link.
void Servico::derrubar_jogo(std::string prefixo) {
    asio::post(impl_->io, [i = impl_.get(), prefixo = std::move(prefixo)] {
        for (auto& [id, caminho] : i->caminhos)
            if (caminho.starts_with(prefixo)) i->ligacoes.at(id)->por({true, "servidor reiniciou", 1001});
    });
}

void Servico::regra(Regra r) {
    std::lock_guard g(impl_->m);
    impl_->regras.push_back(std::move(r));
}
void Servico::limpar_regras() {
    std::lock_guard g(impl_->m);
    impl_->regras.clear();
}
// Returns a copy, so the caller can inspect it while new requests are being logged.
std::vector<Pedido> Servico::pedidos() const {
    std::lock_guard g(impl_->m);
    return impl_->log;
}
void Servico::limpar_pedidos() {
    std::lock_guard g(impl_->m);
    impl_->log.clear();
    // Cleared together with the log, because `responder_status` uses a position in `ids` as an
    // index into `log`.
    impl_->ids.clear();
}
// Compares against the whole target, query included: "/a/" counts every asset request, and "/x?y="
// only those whose query starts that way.
std::size_t Servico::contar(const std::string& prefixo) const {
    std::lock_guard g(impl_->m);
    std::size_t n = 0;
    for (auto& p : impl_->log) n += p.alvo.starts_with(prefixo);
    return n;
}

}  // namespace servico
