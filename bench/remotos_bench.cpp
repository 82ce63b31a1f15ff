// One frame of 16 remote players at 60 frames a second, each sending 20 states a second:
// the frame's share of state records decoded and taken as samples, the play-out with its
// timed events, and every body posed (animator, bones, skinning, capsules, hand points) on
// the arena's characters. The goal is 0.25 ms of CPU a frame.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "mundo/world.hpp"
#include "mundo_teste.hpp"
#include "remotos_apoio.hpp"
#include "sessao/online.hpp"

namespace {

constexpr int kPlayers = 16;
constexpr float kDt = 1.0f / 60;

const world::World& arena() {
    static const teste::ArenaTeste a("remotos_bench", 512);
    return *a.world;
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
        bancada::remote_frame(s, w, frame, stamp, kPlayers, 4, kDt);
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
