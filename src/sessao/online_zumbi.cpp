// The infection record's own steps: infecting one player and the per-frame countdown.
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "sessao/online.hpp"

namespace online {

namespace {

std::string announcer(std::string_view name) { return fmt::format("/static/game/snd/mv_ann_{}.wav", name); }

}  // namespace

std::string zombie_chara(const std::string& id) {
    std::uint32_t sum = 0;
    for (const char c : id) sum += static_cast<unsigned char>(c);
    return std::to_string(602058u + sum % 4u);
}

void InfectionState::infect(OnlineSession& session, const std::string& id, bool alpha) {
    // The own player and the known ones always count; ids that name nobody only while the
    // set has room for a roster of them.
    const bool known = id == session.my_id || session.players.contains(id);
    if (known || infected.size() < kMaxRoster) infected.insert(id);
    if (id == session.my_id) {
        me_infected = true;
        me_alpha = me_alpha || alpha;
        swap = InfectionSwap::Zombie;
        session.team = 0;
        session.dead = false;
        session.respawn_pending = true;   // the frame puts the new zombie on a spawn point
        session.hp = me_alpha ? 2000 : 1000;
        return;
    }
    const auto it = session.players.find(id);
    if (it == session.players.end()) return;
    RemotePlayer& p = it->second;
    human_chara.try_emplace(id, p.chara);
    p.chara = zombie_chara(id);
    p.infected = true;
    p.team = 0;
    p.dead = false;
    p.forget_samples();   // the remote update reloads it as the zombie body
}

void InfectionState::tick(float now) {
    const float left = std::ceil(infection_at - now);
    if (!infection_started && left > 0 && left <= 5) {
        const auto a = static_cast<std::int32_t>(left);
        if (a != countdown_shown) {
            countdown_shown = a;
            banner = Banner{fmt::format("Infecção em {}", a), now, now + 1, 0};
        }
    }
    if (result_sound && now >= result_sound->first) {
        const bool won = result_sound->second;
        result_sound.reset();
        queue_sound(sounds, {announcer(won ? "mission_success" : "mission_fail"), now}, now);
    }
}

}  // namespace online
