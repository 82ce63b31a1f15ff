// The infection mode's server messages, one a line, handled by a session that knows two
// players, each followed by the record's tick at a time the message's bytes move.
#include <string_view>

#include "apoio.hpp"
#include "modos/infection.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    std::string_view resto = fuzz::texto(d, n);
    online::OnlineSession s;
    s.my_id = "p1";
    s.players["p2"].name = "rui";
    s.players["p3"].name = "ana";
    online::InfectionState& z = s.zumbi;
    float now = 0;
    for (int i = 0; i < 64 && !resto.empty(); ++i) {
        const std::size_t fim = resto.find('\n');
        const std::string_view l = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
        now += 0.5f * static_cast<float>(l.size() % 9);
        if (auto m = lib::parse_json(l)) infection::handle_message(z, s, *m, now);
        z.tick(now);
        // The frame takes the queued sounds; the rest is bounded by the room.
        z.sounds.clear();
        if (z.infected.size() > 64 * 64 + 3) __builtin_trap();
    }
    return 0;
}
