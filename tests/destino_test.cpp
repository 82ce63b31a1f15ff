// KV_DESTINO across both kinds of service connection (HTTPS content, WSS links): a set value
// that does not parse fails every connection with an error naming the setting, and no
// connection is tried. Every address here is a 127.0.0.1 literal: a client that ignored the
// setting would connect to the listener below, never resolve a name.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "rede/net.hpp"
#include "rede/web.hpp"
#include "support/net_apoio.hpp"

namespace {

using namespace std::chrono_literals;

// A TCP listener on 127.0.0.1 that accepts and at once closes, counting connections: a
// client that reaches it gets a failed handshake at once.
struct Ouvinte {
    int fd = -1;
    std::uint16_t porta = 0;
    std::atomic<int> conexoes{0};
    std::atomic<bool> parar{false};
    std::thread t;

    Ouvinte() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
            ADD_FAILURE() << "sem ouvinte em 127.0.0.1";
            return;
        }
        porta = ntohs(a.sin_port);
        t = std::thread([this] {
            while (!parar) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const int c = ::accept(fd, nullptr, nullptr);
                if (c < 0) continue;
                ++conexoes;
                ::close(c);
            }
        });
    }
    ~Ouvinte() {
        parar = true;
        if (t.joinable()) t.join();
        if (fd >= 0) ::close(fd);
    }
};

// Malformed values: each must fail before any connection.
const std::vector<std::string>& malformados() {
    static const std::vector<std::string> v = {
        "",                  // empty
        "127.0.0.1",         // no port
        "127.0.0.1:",        // empty port
        "127.0.0.1:0",       // port 0
        "127.0.0.1:65536",   // beyond 65535
        "127.0.0.1:abc",     // letters
        "localhost:443",     // a name would be resolved
        "kv1.tarvix.test:443",
        "::1:443",           // IPv6 without brackets
        "[::1]",             // brackets, no port
        "\xff:443",          // not UTF-8 text
    };
    return v;
}

void esperar_fim_das_threads() {
    const auto fim = std::chrono::steady_clock::now() + 10s;
    while (net::live_threads() > 0 && std::chrono::steady_clock::now() < fim) std::this_thread::sleep_for(5ms);
}

}  // namespace

TEST(Destino, MalformedFailsEveryHttpsRequestWithoutConnecting) {
    Ouvinte ouvinte;
    teste::Ambiente env;
    web::Agente agente(web::Opcoes{.conectar = 5s, .total = 10s});
    const std::string url = fmt::format("https://127.0.0.1:{}/static/game/weapons.json", ouvinte.porta);
    for (const auto& valor : malformados()) {
        SCOPED_TRACE(valor);
        env.set("KV_DESTINO", valor);
        const auto r = agente.get(url);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.erro.starts_with("KV_DESTINO invalido (")) << r.erro;
        EXPECT_EQ(ouvinte.conexoes, 0);
    }
    // The listener does see a client that connects: a valid destination reaches it.
    env.set("KV_DESTINO", fmt::format("127.0.0.1:{}", ouvinte.porta));
    const auto r = agente.get("https://127.0.0.1:1/static/game/weapons.json");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.erro.starts_with("KV_DESTINO")) << r.erro;
    EXPECT_EQ(ouvinte.conexoes, 1);
}

TEST(Destino, MalformedFailsEveryWssLinkWithoutConnecting) {
    Ouvinte ouvinte;
    teste::Ambiente env;
    apoio::LogTemp log;
    const std::string url = fmt::format("wss://127.0.0.1:{}/ws", ouvinte.porta);
    for (const auto& valor : malformados()) {
        SCOPED_TRACE(valor);
        env.set("KV_DESTINO", valor);
        auto c = net::connect(url, net::hello_message("a", "b", "c"));
        const auto motivo = apoio::motivo_fechou(c);
        ASSERT_TRUE(motivo);
        EXPECT_TRUE(motivo->starts_with("conexao: KV_DESTINO invalido (")) << *motivo;
        EXPECT_EQ(ouvinte.conexoes, 0);
    }
    EXPECT_EQ(log.linhas("net: falhou KV_DESTINO invalido (").size(), malformados().size());
    env.set("KV_DESTINO", fmt::format("127.0.0.1:{}", ouvinte.porta));
    {
        auto c = net::connect("wss://127.0.0.1:1/ws", net::hello_message("a", "b", "c"));
        const auto motivo = apoio::motivo_fechou(c);
        ASSERT_TRUE(motivo);
        EXPECT_FALSE(motivo->starts_with("conexao: KV_DESTINO")) << *motivo;
    }
    EXPECT_EQ(ouvinte.conexoes, 1);
    esperar_fim_das_threads();
}
