// A bare WebSocket client over plain TCP to 127.0.0.1 for the game server's abuse tests and
// benchmarks: it sends text frames as fast as asked and reads only when told, so it can be
// the client that never reads. Header-only, POSIX sockets.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace teste {

class WsCru {
public:
    // Connects and upgrades `caminho`; `rcvbuf` > 0 shrinks the receive buffer first (a
    // client that does not read then stops the server's writes sooner).
    static std::optional<WsCru> abrir(std::uint16_t porta, std::string_view caminho = "/ws", int rcvbuf = 0) {
        WsCru c;
        c.fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (c.fd_ < 0) return std::nullopt;
        if (rcvbuf > 0) ::setsockopt(c.fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        const int um = 1;
        ::setsockopt(c.fd_, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(porta);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return std::nullopt;
        std::string pedido = "GET ";
        pedido.append(caminho);
        pedido +=
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (!c.tudo(pedido)) return std::nullopt;
        // The answer's head, byte by byte up to its blank line: nothing of a frame is taken.
        std::string cabeca;
        char ch = 0;
        while (!cabeca.ends_with("\r\n\r\n")) {
            if (!c.esperar(std::chrono::seconds(10)) || ::recv(c.fd_, &ch, 1, 0) != 1) return std::nullopt;
            cabeca.push_back(ch);
        }
        if (!cabeca.starts_with("HTTP/1.1 101")) return std::nullopt;
        return c;
    }

    WsCru(WsCru&& o) noexcept
        : fd_(std::exchange(o.fd_, -1)), buf_(std::move(o.buf_)), respondeu_(o.respondeu_) {}
    WsCru& operator=(WsCru&& o) noexcept {
        std::swap(fd_, o.fd_);
        std::swap(buf_, o.buf_);
        std::swap(respondeu_, o.respondeu_);
        return *this;
    }
    ~WsCru() {
        if (fd_ >= 0) ::close(fd_);
    }

    // One text frame (masked, as a client's must be); false once the connection is gone.
    bool enviar(std::string_view texto) {
        std::string f;
        f.push_back(static_cast<char>(0x81));
        if (texto.size() < 126) {
            f.push_back(static_cast<char>(0x80 | texto.size()));
        } else if (texto.size() < 65536) {
            f.push_back(static_cast<char>(0x80 | 126));
            f.push_back(static_cast<char>(texto.size() >> 8));
            f.push_back(static_cast<char>(texto.size() & 0xFF));
        } else {
            f.push_back(static_cast<char>(0x80 | 127));
            for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((texto.size() >> (8 * i)) & 0xFF));
        }
        f.append(4, '\0');   // a mask of zeros leaves the payload as it is
        f.append(texto);
        return tudo(f);
    }

    // The next text message (its fragments joined), waiting at most `d` for each piece; none
    // on a close, a drop or the time running out.
    std::optional<std::string> ler(std::chrono::milliseconds d) {
        std::optional<std::string> partes;   // a text message begun, not finished
        for (;;) {
            if (!ter(2, d)) return std::nullopt;
            const auto b0 = static_cast<unsigned char>(buf_[0]), b1 = static_cast<unsigned char>(buf_[1]);
            std::size_t cab = 2, n = b1 & 0x7F;
            if (n == 126 || n == 127) {
                const std::size_t extra = n == 126 ? 2 : 8;
                if (!ter(2 + extra, d)) return std::nullopt;
                n = 0;
                for (std::size_t i = 0; i < extra; ++i) n = n << 8 | static_cast<unsigned char>(buf_[2 + i]);
                cab += extra;
            }
            if (!ter(cab + n, d)) return std::nullopt;
            std::string carga = buf_.substr(cab, n);
            buf_.erase(0, cab + n);
            const unsigned op = b0 & 0x0F;
            const bool fim = (b0 & 0x80) != 0;
            if (op == 0x8) return std::nullopt;
            if (op == 0x1) partes = std::move(carga);
            else if (op == 0x0 && partes) *partes += carga;
            else continue;
            if (fim) return partes;
        }
    }

    // Waits until the server has closed the connection, reading and dropping whatever comes
    // before; a close frame is answered, as a client does, and the connection's end awaited.
    bool fechado(std::chrono::milliseconds d) {
        const auto fim = std::chrono::steady_clock::now() + d;
        char b[65536];
        while (std::chrono::steady_clock::now() < fim) {
            if (!esperar(std::chrono::milliseconds(50))) continue;
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) {
                // Its end answered with this side's, as the server waits for it.
                ::shutdown(fd_, SHUT_RDWR);
                return true;
            }
            buf_.append(b, static_cast<std::size_t>(n));
            // Whole frames taken off the front; a close frame answered once.
            for (;;) {
                if (buf_.size() < 2) break;
                std::size_t cab = 2, tam = static_cast<unsigned char>(buf_[1]) & 0x7F;
                if (tam == 126 || tam == 127) {
                    const std::size_t extra = tam == 126 ? 2 : 8;
                    if (buf_.size() < 2 + extra) break;
                    tam = 0;
                    for (std::size_t i = 0; i < extra; ++i) tam = tam << 8 | static_cast<unsigned char>(buf_[2 + i]);
                    cab += extra;
                }
                if (buf_.size() < cab + tam) break;
                const bool fecha = (static_cast<unsigned char>(buf_[0]) & 0x0F) == 0x8;
                buf_.erase(0, cab + tam);
                if (fecha && !respondeu_) {
                    respondeu_ = true;
                    (void)tudo(std::string_view("\x88\x80\0\0\0\0", 6));
                }
            }
        }
        return false;
    }

private:
    WsCru() = default;

    bool tudo(std::string_view s) {
        while (!s.empty()) {
            const ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            s.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool esperar(std::chrono::milliseconds d) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(d.count())) > 0;
    }
    bool ter(std::size_t n, std::chrono::milliseconds d) {
        char b[65536];
        while (buf_.size() < n) {
            if (!esperar(d)) return false;
            const ssize_t r = ::recv(fd_, b, sizeof b, 0);
            if (r <= 0) return false;
            buf_.append(b, static_cast<std::size_t>(r));
        }
        return true;
    }

    int fd_ = -1;
    std::string buf_;
    bool respondeu_ = false;
};

}  // namespace teste
