// Binary state messages from the game server all the way into the remote players: decoded,
// taken as samples (records bounded by the room, rings by their size, play times rising per
// player) and played out, with the ray of the walk-on step answering from the input.
#include "apoio.hpp"
#include "rede/net.hpp"
#include "sessao/online.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::span<const std::uint8_t> msg(d, n);
    online::OnlineSession s;
    s.my_id = "eu";
    s.room = lib::Json{{"players", "1/6"}};
    const float parede = n > 0 ? static_cast<float>(d[0]) / 16 : 1.0f;
    const online::RayCast ray = [&](glm::vec3, glm::vec3, float) -> std::optional<float> { return parede; };
    for (int volta = 0; volta < 2; ++volta) {
        for (net::StateFrame& f : net::decode_frames(msg)) {
            f.time += volta * 50;
            s.on_frame(f);
        }
        s.update_remote_players(1.0f / 60);
        if (s.players.size() >= s.room_size()) __builtin_trap();
        for (auto& [id, p] : s.players) {
            if (p.samples.size() > online::kMaxSamples) __builtin_trap();
            for (std::size_t k = 1; k < p.samples.size(); ++k)
                if (!(p.samples[k - 1].time < p.samples[k].time)) __builtin_trap();
            if (p.samples.empty()) continue;
            for (float t : {0.0f, p.samples.back().time, p.samples.back().time + 0.15f, 1e9f})
                (void)p.interpolate(t, 1.0f / 60, ray);
            (void)online::weapon_anim_folder(p.samples.back().entry.text);
        }
    }
    return 0;
}
