// The infection mode's server messages, one a line (a "*N" line floods N copies, see
// fuzz::repetir), handled by a session that knows two players; after each line a frame: the
// record's tick at a time the line's bytes move, the sounds due played (taken out), and the
// banner drawn. What the record keeps stays within its bounds whatever the lines say.
#include <string_view>

#include "apoio.hpp"
#include "modos/infection.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"
#include "tela.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    std::string_view resto = fuzz::texto(d, n);
    online::OnlineSession s;
    s.my_id = "p1";
    s.players["p2"].name = "rui";
    s.players["p3"].name = "ana";
    online::InfectionState& z = s.zumbi;
    float now = 0;
    for (int i = 0; i < 256 && !resto.empty(); ++i) {
        const std::string_view l = fuzz::linha(resto);
        now += 0.5f * static_cast<float>(l.size() % 9);
        fuzz::repetir(l, 2048, [&](std::string_view copia, std::size_t) {
            if (auto m = lib::parse_json(copia)) infection::handle_message(z, s, *m, now);
        });
        z.tick(now);
        if (z.sounds.size() > online::kMaxModeSounds) __builtin_trap();
        for (const online::QueuedSound& q : z.sounds)
            if (!(q.at <= now + online::kMaxSoundAhead)) __builtin_trap();
        for (const online::QueuedSound& q : online::take_due_sounds(z.sounds, now))
            if (q.at > now) __builtin_trap();
        // The known players, and a roster of ids that name nobody.
        if (z.infected.size() > s.players.size() + 1 + online::kMaxRoster) __builtin_trap();
        if (z.human_chara.size() > s.players.size()) __builtin_trap();
        for (const std::string& id : z.infected)
            if (id.size() > online::kMaxIdBytes) __builtin_trap();
        if (auto p = fuzz::tela()) {
            infection::draw_banner(z, *p, now);
            // The banner's line and the result's: a few hundred glyphs with their shadows.
            if (p->glyphs.size() > 1000) __builtin_trap();
        }
    }
    return 0;
}
