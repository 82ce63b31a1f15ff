// The bomb mode's outside bytes: the stage configuration's sites for a map (first line: the
// map code, second: the document), then bomb messages, one a line, each followed by a frame
// of the own player's rules at a position, health and hold the message's bytes choose.
#include <cmath>
#include <string_view>

#include "apoio.hpp"
#include "modos/bomb.hpp"
#include "nucleo/lib.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    std::string_view resto = fuzz::texto(d, n);
    const std::string_view mapa = fuzz::linha(resto);
    online::BombState s;
    s.sites = bomb::parse_bomb_sites(fuzz::linha(resto), mapa);
    if (s.sites.size() > 2) __builtin_trap();
    (void)bomb::map_allows_bomb(mapa);
    float now = 0;
    for (int i = 0; i < 64 && !resto.empty(); ++i) {
        const std::string_view l = fuzz::linha(resto);
        now += 0.25f * static_cast<float>(l.size() % 9);
        if (auto m = lib::parse_json(l)) bomb::handle_message(s, *m, now, static_cast<std::int32_t>(l.size() % 3), "p1");
        const bomb::Vec3 pos = s.sites.empty() ? bomb::Vec3{} : s.sites[l.size() % s.sites.size()];
        const auto out = bomb::update_player(s, now, 0.1f, "p1", static_cast<std::int32_t>(l.size() % 2), l.size() % 7 == 0,
                                             100 - static_cast<std::int64_t>(l.size() % 5), pos, true, l.size() % 4 != 0);
        if (out.size() > 3 || s.next_beep > bomb::kBeeps + 1) __builtin_trap();
        (void)bomb::site_markers(s);
        s.sounds.clear();
    }
    return 0;
}
