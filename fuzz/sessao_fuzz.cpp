// Server messages through the online session's router: one message per line, all through
// one session, so that later messages meet the state earlier ones left (a welcome, rooms,
// a battle hand-over, a whole match). Bounded queues and checked addresses must hold
// whatever arrives, and so must the session's bounds on rosters, lists and names.
#include <string_view>

#include "apoio.hpp"
#include "nucleo/lib.hpp"
#include "rede/net.hpp"
#include "sessao/online.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    auto s = online::OnlineSession::create({}, online::Account{"ana", "", ""}, net::Connection{});
    std::string_view resto = fuzz::texto(d, n);
    for (int i = 0; i < 64 && !resto.empty(); ++i) {
        const std::size_t fim = resto.find('\n');
        const std::string_view linha = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
        auto m = lib::parse_json(linha);
        if (!m) continue;
        (void)s.route_message(std::move(*m));
        if (s.ui_queue.size() > 256) __builtin_trap();
        if (s.damage_taken.size() > online::kMaxQueued || s.breaks.size() > online::kMaxQueued ||
            s.deaths.size() > online::kMaxQueued || s.events.size() > online::kMaxQueued ||
            s.extras.size() > online::kMaxResults || s.chat_lines.size() > online::kChatLines ||
            s.messages.size() > online::kMessageRing)
            __builtin_trap();
        // Rosters within the room (players and bots each up to its size), lists within a screen.
        if (s.players.size() > 2 * online::kMaxSenders || s.stats.size() > online::kMaxStats ||
            s.rooms.size() > online::kMaxRoomList || s.pings.size() > 2 * online::kMaxSenders ||
            s.my_id.size() > 64 || s.map.size() > 32 || s.account.nick.size() > 128)
            __builtin_trap();
    }
    return 0;
}
