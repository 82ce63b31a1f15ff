// The game-server link's hot paths: state messages encoded and decoded (entries per
// second), and the time from `send_json` until the local service has the message, over
// loopback wss.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstring>

#include "certificados.hpp"
#include "rede/net.hpp"
#include "ws.hpp"

using namespace std::chrono_literals;

namespace {

// Builds n entries that differ in id, x and z, so entry 2 is "jogador-2" at x 2, z -2. The other
// fields set here are the same in each entry.
std::vector<net::StateEntry> entradas(std::size_t n) {
    std::vector<net::StateEntry> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto& e = v[i];
        e.id = fmt::format("jogador-{}", i);
        e.text = "k5";
        e.x = static_cast<float>(i);
        e.y = 1.5f;
        e.z = -static_cast<float>(i);
        e.yaw = 0.3f;
        e.pitch = -0.1f;
        e.a = 0.25f;
        e.b = -1.0f;
        e.flag1 = true;
    }
    return v;
}

// The server's kind-1 record for the client's message: a sender after the kind byte.
net::Bytes como_servidor(const net::Bytes& cliente) {
    // The five header bytes take the place of the client's single kind byte, hence size + 4: a
    // 50-byte message becomes 54, five of header and 49 copied from offset 1. The input must hold
    // at least its kind byte, since size() - 1 would wrap around on an empty one.
    net::Bytes b(cliente.size() + 4);
    // Kind 1, then the sender's length, 3, then its three letters; the length must change with the
    // name.
    const std::uint8_t cabeca[] = {1, 3, 's', 'r', 'v'};
    std::memcpy(b.data(), cabeca, sizeof cabeca);
    std::memcpy(b.data() + sizeof cabeca, cliente.data() + 1, cliente.size() - 1);
    return b;
}

}  // namespace

static void BM_StateEncode(benchmark::State& st) {
    // Built before the loop, so that only the encoding is timed.
    auto v = entradas(static_cast<std::size_t>(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(net::encode_state_message(1.0, v));
    // Items are entries, not messages: 10 iterations at Arg(40) count as 400, which keeps the
    // rates of the three sizes comparable.
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_StateEncode)->Arg(1)->Arg(16)->Arg(40);

static void BM_StateDecode(benchmark::State& st) {
    // Encoded and given its server header once, outside the timing; the loop decodes the same
    // bytes each time.
    auto msg = como_servidor(net::encode_state_message(1.0, entradas(static_cast<std::size_t>(st.range(0)))));
    for (auto _ : st) benchmark::DoNotOptimize(net::decode_frames(msg));
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_StateDecode)->Arg(1)->Arg(16)->Arg(40);

static void BM_StateEncodeDecode(benchmark::State& st) {
    auto v = entradas(static_cast<std::size_t>(st.range(0)));
    for (auto _ : st) {
        // The header rewrite, with its own buffer and copies, is inside the timing here, so this
        // costs more than encode plus decode alone.
        auto frames = net::decode_frames(como_servidor(net::encode_state_message(1.0, v)));
        benchmark::DoNotOptimize(frames);
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations()) * st.range(0));
}
BENCHMARK(BM_StateEncodeDecode)->Arg(40);

// From `send_json` on the game's side to the service holding the message. The network
// thread drains its queue between reads of at most 4 ms, which bounds this from above.
static void BM_SendJsonToServiceWss(benchmark::State& st) {
    auto certs = certificados::gerar();
    if (!certs) {
        st.SkipWithError(certs.error().c_str());
        return;
    }
    ws::Opcoes op;
    op.certs = *certs;
    auto s = ws::Servidor::iniciar(op);
    if (!s) {
        st.SkipWithError(s.error().c_str());
        return;
    }
    lib::env::set("KV_DESTINO", fmt::format("127.0.0.1:{}", (*s)->porta_wss()));
    lib::env::set("KV_CA", certs->ca_pem.string());
    {
        auto c = net::connect((*s)->url_wss(certificados::HOST_JOGO), net::hello_message("a", "b", "c"));
        // The first message is taken here, before the loop; left in the queue, it would answer the
        // first timed wait and put each later one a message behind.
        auto par = (*s)->proximo(10s);
        if (!par || !par->receber(10s)) {
            st.SkipWithError("sem link");
            return;
        }
        lib::Json m = {{"t", "mv"}, {"x", 1.5}, {"y", 2}, {"n", "abc"}};
        // One message is in flight at a time, so an iteration measures the one-way delay and not
        // the throughput.
        for (auto _ : st) {
            c.send_json(m);
            if (!par->receber(5s)) {
                st.SkipWithError("mensagem perdida");
                break;
            }
        }
        c.close();
        // Gives the network threads up to 5 s to end before the variables are unset and the
        // certificates removed below.
        auto fim = std::chrono::steady_clock::now() + 5s;
        while (net::live_threads() > 0 && std::chrono::steady_clock::now() < fim) std::this_thread::sleep_for(1ms);
    }
    lib::env::unset("KV_DESTINO");
    lib::env::unset("KV_CA");
    certificados::remover(*certs);
}
// Wall time, because the iteration is mostly spent waiting on other threads, which this thread's
// CPU time would not show.
BENCHMARK(BM_SendJsonToServiceWss)->UseRealTime()->Unit(benchmark::kMicrosecond);

// From `send_state` until the service's relay endpoint has the message (loopback ws).
static void BM_SendStateViaRelay(benchmark::State& st) {
    auto s = ws::Servidor::iniciar({});
    if (!s) {
        st.SkipWithError(s.error().c_str());
        return;
    }
    {
        auto c = net::connect((*s)->url_ws(), net::hello_message("a", "b", "c"));
        auto par = (*s)->proximo(10s);
        if (!par || !par->receber(10s)) {
            st.SkipWithError("sem link");
            return;
        }
        // Announces the relay endpoint to the client; the next link the service accepts is then
        // taken as the relay's.
        par->enviar_json(lib::Json{{"t", "srly"}, {"u", "/rly"}, {"k", "chave-relay"}});
        auto relay = (*s)->proximo(10s);
        auto fim = std::chrono::steady_clock::now() + 10s;
        bool pronto = false;
        // The service can hold the relay link before the client has stored its sender, so the loop
        // polls that field under its mutex until it is set. A null relay link ends the loop at
        // once, with pronto still false.
        while (relay && !pronto && std::chrono::steady_clock::now() < fim) {
            std::lock_guard g(c.relay->m);
            pronto = c.relay->sender.has_value();
        }
        if (!pronto) {
            st.SkipWithError("sem relay");
            return;
        }
        auto v = entradas(8);
        for (auto _ : st) {
            c.send_state(1.0, v);
            // Read from the relay link and not from par, so a state sent over the main link would
            // count as lost.
            if (!relay->receber(5s)) {
                st.SkipWithError("estado perdido");
                break;
            }
        }
        c.close();
        auto ate = std::chrono::steady_clock::now() + 5s;
        while (net::live_threads() > 0 && std::chrono::steady_clock::now() < ate) std::this_thread::sleep_for(1ms);
    }
}
BENCHMARK(BM_SendStateViaRelay)->UseRealTime()->Unit(benchmark::kMicrosecond);
