// The escape mode's server messages, one a line (a "*N" line floods N copies, see
// fuzz::repetir), handled by a session on the dinosaur side, each line followed by the
// record's tick, the sounds due played, an attack and a touch at a time the line's bytes
// move; a line that is a mission-objects document gives the record its escape points.
#include <string_view>

#include "apoio.hpp"
#include "modos/dino.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    std::string_view resto = fuzz::texto(d, n);
    online::OnlineSession s;
    s.my_id = "p1";
    s.team = static_cast<std::int32_t>(n % 2);
    online::DinoState& st = s.dino;
    st.chosen = static_cast<std::uint8_t>(n % 3);
    float now = 0;
    for (int i = 0; i < 256 && !resto.empty(); ++i) {
        const std::string_view l = fuzz::linha(resto);
        now += 0.5f * static_cast<float>(l.size() % 9);
        if (auto pontos = dino::parse_escape_points(l, "arena"); !pontos.empty()) st.points = std::move(pontos);
        fuzz::repetir(l, 256, [&](std::string_view copia, std::size_t) {
            if (auto m = lib::parse_json(copia)) dino::handle_message(st, s, *m, now);
        });
        st.tick(now);
        (void)st.start_attack(now, static_cast<std::uint8_t>(l.size() % 2));
        (void)dino::touch_escape_point(st, now, s.my_id, {0, 0, static_cast<float>(l.size() % 5)});
        if (st.form && *st.form > dino::TREX) __builtin_trap();
        if (st.chosen > 2) __builtin_trap();
        // The frame plays what is due; nothing waits beyond the bounds of a mode's sounds.
        if (st.sounds.size() > online::kMaxModeSounds) __builtin_trap();
        for (const online::QueuedSound& q : st.sounds)
            if (!(q.at <= now + online::kMaxSoundAhead)) __builtin_trap();
        (void)online::take_due_sounds(st.sounds, now);
    }
    return 0;
}
