// The infection mode on the client: the server's infection messages applied to the
// session's `InfectionState` and the mode's banners. The server decides every infection and
// every round's end; the client shows what it was told and swaps its own loadout through the
// record's `swap` and `refill`. Main thread only.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "grafico/pintor.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

namespace infection {

inline constexpr std::string_view kClaw = "323010";
inline constexpr std::array<std::string_view, 4> kZombieCharas{"602058", "602059", "602060", "602061"};
inline constexpr float kCountdown = 15;   // seconds from a round's start to the infection
inline constexpr std::string_view kScream = "sound/ambient/madness/madness_girlscream_ambient_ver1.wav";

// "/static/game/snd/mv_ann_{name}.wav".
std::string announcer_sound(std::string_view name);
// One message while the session plays the infection mode, at the session's time, or at `now`.
void handle_message(online::InfectionState& state, online::OnlineSession& session, const lib::Json& message);
void handle_message(online::InfectionState& state, online::OnlineSession& session, const lib::Json& message,
                    float now);
// `banner` = (text, from, from + duration, style).
void set_banner(online::InfectionState& state, std::string text, float from, float duration, std::uint8_t style);
// The mission / countdown / alpha / last-survivor banner and the round's result.
void draw_banner(const online::InfectionState& state, pintor::UiPainter& painter, float now);

}  // namespace infection
