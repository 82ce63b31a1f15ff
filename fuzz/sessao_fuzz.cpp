// Server messages through the online session's router: one message per line, all through
// one session, so that later messages meet the state earlier ones left (a welcome, rooms,
// a battle hand-over, a whole match). Bounded queues and checked addresses must hold
// whatever arrives, and so must the session's bounds on rosters, lists and names.
// A line "#N" puts the session in state N (lobby, room, starting, loading, playing...), a
// line "#c reason" closes its link, so that every message meets every state; relay offers
// ("srly") go through the relay address rule beside the session's link, and each line's type
// as the link reads it before parsing must agree with the parse.
#include <cmath>
#include <string_view>

#include "apoio.hpp"
#include "nucleo/lib.hpp"
#include "rede/net.hpp"
#include "rede/net_tipo.hpp"
#include "sessao/online.hpp"
#include "sessao/partida.hpp"

namespace {

std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// A relay the link would dial: on the main link's own host and port, and nothing in its
// address that could bend the request.
void relay_offer(const lib::Json& m) {
    static const std::string main_url = "wss://jogo.kv2.tarvix.test/b1?cc=1";
    const std::string u = lib::json_str(m, "u"), k = lib::json_str(m, "k");
    const std::string url = net::relay_url(main_url, u, k);
    if (!net::relay_allowed(main_url, url)) return;
    const auto r = fuzz::endereco(url), base = fuzz::endereco(main_url);
    if (r.esquema != base.esquema || lib::to_lower(r.autoridade) != base.autoridade || !net::address_bytes_ok(url) ||
        r.alvo.find("/../") != std::string_view::npos)
        __builtin_trap();
}

// The type the link reads off a text before parsing it never says other than the parse: the
// same type, no type, or nothing claimed; a batch's list found there is the parse's array.
void tipo_concorda(const net::TipoLido& lido, const lib::Json& m) {
    const lib::Json* t = lib::member(m, "t");
    const bool tem = t && t->is_string();
    if (lido.estado == net::TipoLido::Estado::Tipo && (!tem || t->get_ref<const std::string&>() != lido.tipo))
        __builtin_trap();
    if (lido.estado == net::TipoLido::Estado::SemTipo && tem) __builtin_trap();
    const lib::Json* l = lib::member(m, "l");
    if (!lido.lote.empty() && lido.estado != net::TipoLido::Estado::Ilegivel && (!l || !l->is_array())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    auto s = online::OnlineSession::create({}, online::Account{"ana", "", ""}, net::Connection{});
    std::string_view resto = fuzz::texto(d, n);
    for (int i = 0; i < 64 && !resto.empty(); ++i) {
        const std::size_t fim = resto.find('\n');
        const std::string_view linha = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
        if (linha.starts_with("#c")) {
            s.on_closed(std::string(linha.substr(2)));
            continue;
        }
        if (linha.size() == 2 && linha[0] == '#' && linha[1] >= '0' && linha[1] <= '6') {
            s.state = static_cast<online::ClientState>(linha[1] - '0');
            continue;
        }
        const net::TipoLido lido = net::ler_tipo(linha);
        (void)net::recusa_previa(linha);
        auto m = lib::parse_json(linha);
        if (!m) continue;
        tipo_concorda(lido, *m);
        if (lib::json_str(*m, "t") == "srly") relay_offer(*m);
        const online::SessionAction a = s.route_message(std::move(*m));
        // A server leads the client only to a battle server of the service (or back to its lobby).
        if (auto* b = std::get_if<online::action::Battle>(&a))
            if (!partida::check_server_url(b->target.address, true) && b->target.address != net::server_url())
                __builtin_trap();
        // Texts as their place shows them, hosted bots within a room (the room the match began
        // in; a later "room" may name a smaller one).
        if (s.own_bots.size() > online::kMaxSenders || chars(s.fail_text) > 300 || chars(s.error) > 300)
            __builtin_trap();
        for (const auto& c : s.chat_lines)
            if (chars(c.text) > 80 || chars(c.nick) > 32) __builtin_trap();
        for (const auto& [id, p] : s.players)
            if (chars(p.name) > 32) __builtin_trap();
        if (s.ui_queue.size() > 256) __builtin_trap();
        // The breakables' queue keeps a "game"'s states whole beside its bound.
        if (s.damage_taken.size() > online::kMaxQueued || s.breaks.size() > online::kMaxQueued + online::kMaxBreakables ||
            s.deaths.size() > online::kMaxQueued || s.events.size() > online::kMaxQueued ||
            s.extras.size() > online::kMaxResults || s.chat_lines.size() > online::kChatLines ||
            s.messages.size() > online::kMessageRing)
            __builtin_trap();
        // Rosters within the room (players and bots each up to its size) over the whole match,
        // the senders followed within their bound, lists within a screen.
        if (s.players.size() >= online::kMaxRoster || s.stats.size() > online::kMaxStats ||
            s.last_sent.size() > online::kMaxSenders || s.delays.size() > online::kMaxSenders ||
            s.netstat.size() > online::kMaxSenders ||
            s.rooms.size() > online::kMaxRoomList || s.pings.size() > 2 * online::kMaxSenders ||
            s.my_id.size() > 64 || s.map.size() > 32 || s.account.nick.size() > 128)
            __builtin_trap();
        // Every real the session keeps of a message is a number within its place's bounds.
        for (const auto& g : s.grenades) {
            float v2 = 0;
            for (int k = 0; k < 3; ++k) {
                if (!(std::abs(g.p[k]) <= online::kMaxCoord)) __builtin_trap();
                v2 += g.v[k] * g.v[k];
            }
            if (!(v2 <= online::kMaxThrowSpeed * online::kMaxThrowSpeed)) __builtin_trap();
        }
        for (const auto& e : s.events)
            if (const auto* shot = std::get_if<online::RemoteEvent::Shot>(&e.body))
                for (int k = 0; k < 3; ++k)
                    if (!(std::abs(shot->origin[k]) <= online::kMaxCoord) || !std::isfinite(shot->dir[k])) __builtin_trap();
        for (const auto& [id, p] : s.players)
            if (!std::isfinite(p.hp)) __builtin_trap();
        for (const auto& b : s.breaks)
            if (!std::isfinite(b.damage)) __builtin_trap();
        for (const auto& [k, v] : s.tuning)
            if (!std::isfinite(v)) __builtin_trap();
    }
    return 0;
}
