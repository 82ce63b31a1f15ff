// The bomb mode's outside bytes: the stage configuration's sites for a map (first line: the
// map code, second: the document), then bomb messages, one a line (a "*N" line floods N
// copies, see fuzz::repetir), each line followed by a frame: the own player's rules at a
// position, health and hold the line's bytes choose, the site markers and the HUD. The
// sounds, the defusers and the fuse stay within their bounds.
#include <cmath>
#include <string_view>

#include <glm/mat4x4.hpp>

#include "apoio.hpp"
#include "modos/bomb.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"
#include "tela.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    std::string_view resto = fuzz::texto(d, n);
    const std::string_view mapa = fuzz::linha(resto);
    online::BombState s;
    s.sites = bomb::parse_bomb_sites(fuzz::linha(resto), mapa);
    if (s.sites.size() > 2) __builtin_trap();
    (void)bomb::map_allows_bomb(mapa);
    float now = 0;
    for (int i = 0; i < 256 && !resto.empty(); ++i) {
        const std::string_view l = fuzz::linha(resto);
        now += 0.25f * static_cast<float>(l.size() % 9);
        const auto team = static_cast<std::int32_t>(l.size() % 3);
        fuzz::repetir(l, 2048, [&](std::string_view copia, std::size_t) {
            if (auto m = lib::parse_json(copia)) bomb::handle_message(s, *m, now, team, "p1");
        });
        if (s.sounds.size() > online::kMaxModeSounds || s.defusing.size() > online::kMaxRoster) __builtin_trap();
        // A planted bomb goes off within the longest fuse a clock shows.
        if (s.planted && !(s.explode_at - now <= 600.0f)) __builtin_trap();
        const bomb::Vec3 pos = s.sites.empty() ? bomb::Vec3{} : s.sites[l.size() % s.sites.size()];
        const auto out = bomb::update_player(s, now, 0.1f, "p1", static_cast<std::int32_t>(l.size() % 2), l.size() % 7 == 0,
                                             100 - static_cast<std::int64_t>(l.size() % 5), pos, true, l.size() % 4 != 0);
        if (out.size() > 3 || s.next_beep > bomb::kBeeps + 1) __builtin_trap();
        (void)bomb::site_markers(s);
        if (auto p = fuzz::tela()) {
            bomb::draw_hud(s, *p, now, glm::mat4(1), static_cast<std::int32_t>(l.size() % 2), false, pos,
                           [](glm::vec3) { return true; });
            if (p->glyphs.size() > 1000) __builtin_trap();
        }
        // The frame plays them.
        if (s.sounds.size() > online::kMaxModeSounds) __builtin_trap();
        s.sounds.clear();
    }
    return 0;
}
