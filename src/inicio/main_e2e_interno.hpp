// What the end-to-end runs share inside the program: their folder and pace, the debug forms
// of their lines, and one pump of a test client.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

namespace main::interno {

inline const std::filesystem::path kPastaRun = "cache_e2e";
inline constexpr auto kPausaRodada = std::chrono::milliseconds(16);
// How often a run sends its player's state while it walks or waits.
inline constexpr auto kIntervaloEstado = std::chrono::milliseconds(66);

// A battle server the local server hands out: on this machine, or a TLS address that
// KV_DESTINO sends to this machine.
bool batalha_local(std::string_view address);
// Whether the pump's leave is the first for the session's match end (the pump hands one
// back every frame while the end's result is held); always for a leave without a result.
bool primeiro_fim(const online::OnlineSession& s);
// Debug form of a client state: the variant name, a failure with its text.
std::string estado_texto(const online::OnlineSession& s);
std::int64_t segundos_desde(lib::Instante t0);
// Seconds since 1970 modulo 100000, for logins no earlier run used.
std::uint64_t numero_de_login();
// {"t": t}.
lib::Json msg(std::string_view t);
// 1 minus the "team" of the room's first member; 1 when that is no whole number.
std::int64_t time_oposto(const lib::Json& room);
// {"t":"set","team":team} then {"t":"set","ready":true}.
void time_e_pronto(online::OnlineSession& s, std::int64_t team);

// What a run asks the test server for in its room (the "room" of "create") or its royale
// queue ("brq"), whatever the server's own defaults: how many scripted players (none where
// the run's clients play each other), and a round's length in seconds where the run must
// see a round or the match end.
inline void pedir_roteiros(lib::Json& opcoes, std::int64_t quantos) { opcoes["roteiro"] = quantos; }
inline void pedir_rodada(lib::Json& sala, std::int64_t segundos) { sala["rodada"] = segundos; }
// The create message of `s` for `mapa` with no scripted players in its room.
lib::Json sala_sem_roteiros(const online::OnlineSession& s, const std::string& mapa);

// One pump of a run's client `nome`: a battle hand-over is followed only to this machine, a
// match start is loaded at once (`ao_comecar` then reports it), a failure ends the run
// (false) and a server error is reported once.
template <class Relata, class AoComecar>
bool bombear_cliente(online::OnlineSession& s, std::string_view nome, const Relata& relata, const AoComecar& ao_comecar) {
    online::SessionAction acao = s.pump();
    if (auto* batalha = std::get_if<online::action::Battle>(&acao)) {
        const online::BattleTarget& alvo = batalha->target;
        relata(fmt::format("{} start -> {} (bilhete {})", nome, alvo.address, alvo.ticket.has_value()));
        if (!batalha_local(alvo.address)) {
            relata(fmt::format("{} FALHOU: servidor de batalha fora desta maquina: {}", nome, alvo.address));
            return false;
        }
        s.switch_server(alvo.address, alvo.ticket);
    } else if (auto* inicio = std::get_if<online::action::Start>(&acao)) {
        s.state = online::ClientState::Playing;
        s.conn.send_json(msg("loaded"));
        ao_comecar(*inicio);
    } else if (std::holds_alternative<online::action::Leave>(acao)) {
        if (primeiro_fim(s)) relata(fmt::format("{} fim", nome));
    }
    if (s.state == online::ClientState::Fail) {
        relata(fmt::format("{} FALHOU: {}", nome, s.fail_text));
        return false;
    }
    if (!s.error.empty()) {
        relata(fmt::format("{} erro do servidor: {}", nome, s.error));
        s.error.clear();
    }
    return true;
}
}  // namespace main::interno
