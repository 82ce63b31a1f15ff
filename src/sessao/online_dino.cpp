// The escape record's own steps: the form taken at a spawn, the per-frame tick and the start
// of an attack.
#include <fmt/format.h>

#include "sessao/online.hpp"

namespace online {

void DinoState::apply_form(OnlineSession& session) {
    // The side comes first: a T-Rex named on the human side stays human.
    if (session.team != dino_team) {
        form.reset();
        swap = std::optional<std::uint8_t>{};
        return;
    }
    const std::uint8_t kind = trex && *trex == session.my_id ? kTrex : std::min<std::uint8_t>(chosen, 2);
    form = kind;
    swap = std::optional<std::uint8_t>{kind};
    session.hp = static_cast<std::int64_t>(kDinoKinds[kind].hp);
}

void DinoState::tick(float now) {
    if (points_rx)
        if (auto delivered = points_rx->try_recv()) {
            points = std::move(*delivered);
            points_rx.reset();
        }
    if (result_sound && now >= result_sound->first) {
        const bool won = result_sound->second;
        result_sound.reset();
        queue_sound(sounds, {fmt::format("/static/game/snd/mv_ann_{}.wav", won ? "mission_success" : "mission_fail"), now},
                    now);
    }
    if (round_started && now - round_started_at > 5) round_started = false;
}

bool DinoState::start_attack(float now, std::uint8_t which) {
    if (!form || now < next_attack || now < round_start) return false;
    const DinoAttack& a = kDinoKinds[std::min<std::size_t>(*form, kDinoKinds.size() - 1)].attacks[which ? 1 : 0];
    next_attack = now + a.cooldown + 0.4f;
    swing = std::pair{static_cast<std::uint8_t>(which ? 1 : 0), now + 0.6f};
    pending_hit = std::pair{now + (a.kind == AttackKind::Ray ? 0.05f : 0.2f), static_cast<std::uint8_t>(which ? 1 : 0)};
    return true;
}

}  // namespace online
