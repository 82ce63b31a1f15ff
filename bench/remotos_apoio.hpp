// The remote players' share of a bench frame: a third of the senders each frame (20 states
// a second at 60 frames), each circling its own spot of a grid, their records decoded and
// taken as samples, then the play-out and every body posed on the world's characters.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "mundo/bots.hpp"
#include "mundo/world.hpp"
#include "rede/net.hpp"
#include "sessao/online.hpp"

namespace bancada {

// The server's record of one sender: kind, sender, stamp, then the client's entries.
inline net::Bytes record(const std::string& sender, double stamp, const net::StateEntry& e) {
    const net::Bytes body = net::encode_state_message(stamp, {e});
    net::Bytes out;
    out.reserve(2 + sender.size() + body.size());
    out.push_back(1);
    out.push_back(static_cast<std::uint8_t>(sender.size()));
    out.insert(out.end(), sender.begin(), sender.end());
    out.insert(out.end(), body.begin() + 1, body.end());
    return out;
}

// Players "p0".."p<players-1>", `por_linha` spots to a row 3 apart; `stamp` is the last
// record's stamp, carried from frame to frame.
inline void remote_frame(online::OnlineSession& s, const world::World& w, std::uint64_t frame, double& stamp,
                         int players, int por_linha, float dt) {
    const double now_ms = s.t0_ms + static_cast<double>(s.elapsed()) * 1000;
    stamp = std::max(stamp + 1, now_ms);
    for (int i = static_cast<int>(frame % 3); i < players; i += 3) {
        const float t = static_cast<float>(frame) * dt, a = t * 0.8f + static_cast<float>(i);
        net::StateEntry e;
        e.id = fmt::format("p{}", i);
        e.text = i % 4 == 0 ? "k5" : "103004";
        e.x = 4 * std::cos(a) + static_cast<float>(i % por_linha) * 3;
        e.z = 4 * std::sin(a) - static_cast<float>(i / por_linha) * 3;
        e.yaw = a;
        e.b = -1;
        e.flag1 = e.flag2 = true;
        const net::Bytes msg = record(e.id, stamp, e);
        for (const net::StateFrame& f : net::decode_frames(msg)) s.on_frame(f);
    }
    s.update_remote_players(dt);
    bots::pose_remote_players(s, w, dt, app::world_raycast(w));
}

}  // namespace bancada
