// One frame of 16 remote players at 60 frames a second, each sending 20 states a second:
// the frame's share of state records decoded and taken as samples, the play-out with its
// timed events, and every body posed (animator, bones, skinning, capsules, hand points) on
// the arena's characters. The goal is 0.25 ms of CPU a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "mundo/bots.hpp"
#include "mundo/world.hpp"
#include "mundo_teste.hpp"
#include "rede/net.hpp"
#include "sessao/online.hpp"

namespace {

constexpr int kPlayers = 16;
constexpr float kDt = 1.0f / 60;

const world::World& arena() {
    static const teste::ArenaTeste a("remotos_bench", 512);
    return *a.world;
}

// The server's record of one sender: kind, sender, stamp, then the client's entries.
net::Bytes record(const std::string& sender, double stamp, const net::StateEntry& e) {
    const net::Bytes body = net::encode_state_message(stamp, {e});
    net::Bytes out{1, static_cast<std::uint8_t>(sender.size())};
    out.insert(out.end(), sender.begin(), sender.end());
    out.insert(out.end(), body.begin() + 1, body.end());
    return out;
}

void BM_RemotePlayersFrame(benchmark::State& st) {
    const world::World& w = arena();
    online::OnlineSession s;
    s.my_id = "eu";
    s.state = online::ClientState::Playing;
    for (int i = 0; i < kPlayers; ++i) {
        online::RemotePlayer p;
        p.id = fmt::format("p{}", i);
        p.team = i % 2;
        s.players.emplace(p.id, std::move(p));
    }
    std::uint64_t frame = 0;
    double stamp = s.t0_ms;
    auto one_frame = [&] {
        const double now_ms = s.t0_ms + static_cast<double>(s.elapsed()) * 1000;
        stamp = std::max(stamp + 1, now_ms);
        // A third of the senders each frame: 20 states a second at 60 frames.
        for (int i = static_cast<int>(frame % 3); i < kPlayers; i += 3) {
            const float t = static_cast<float>(frame) * kDt, a = t * 0.8f + static_cast<float>(i);
            net::StateEntry e;
            e.id = fmt::format("p{}", i);
            e.text = i % 4 == 0 ? "k5" : "103004";
            e.x = 4 * std::cos(a) + static_cast<float>(i % 4) * 3;
            e.z = 4 * std::sin(a) - static_cast<float>(i / 4) * 3;
            e.yaw = a;
            e.b = -1;
            e.flag1 = e.flag2 = true;
            const net::Bytes msg = record(e.id, stamp, e);
            for (const net::StateFrame& f : net::decode_frames(msg)) s.on_frame(f);
        }
        s.update_remote_players(kDt);
        bots::pose_remote_players(s, w, kDt);
        ++frame;
    };
    for (int i = 0; i < 120; ++i) one_frame();
    for (auto _ : st) {
        one_frame();
        benchmark::ClobberMemory();
    }
    std::size_t boxes = 0;
    for (const auto& [id, p] : s.players) boxes += p.hitboxes.size();
    st.counters["capsulas"] = static_cast<double>(boxes);
}

}  // namespace

BENCHMARK(BM_RemotePlayersFrame)->Unit(benchmark::kMicrosecond);
