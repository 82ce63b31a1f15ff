// Domination, kill confirmed and gun game: server messages, one a line, each followed by a
// frame of the rules (tag reports, the own zone, a bot's goal, a zone spawn on a small floor)
// and the world markers, at positions and teams the message's bytes choose.
#include <string_view>

#include "apoio.hpp"
#include "chao_plano.hpp"
#include "modos/modes.hpp"
#include "nucleo/lib.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    std::string_view resto = fuzz::texto(d, n);
    online::ModesState s;
    modes::SpawnRandom r{static_cast<std::uint32_t>(n) | 1};
    const auto nome = [](const std::string& id) { return id == "p1" ? std::string("eu") : std::string(); };
    float now = 0;
    for (int i = 0; i < 64 && !resto.empty(); ++i) {
        const std::string_view l = fuzz::linha(resto);
        now += 0.25f * static_cast<float>(l.size() % 9);
        const auto team = static_cast<std::int32_t>(l.size() % 2);
        if (auto m = lib::parse_json(l)) {
            const auto lines = s.handle_message(*m, now, "p1", team, nome);
            if (lines.size() > 1000) __builtin_trap();
        }
        if (s.zones.size() > 16 || s.tags.size() > 512 || s.gg.size() > 64) __builtin_trap();
        const float x = static_cast<float>(l.size() % 11) - 5;
        modes::ground_tags(s, fuzz::chao_plano());
        const auto out = modes::update(s, now, team, {{"p1", {x, 0, 0}, l.size() % 5 == 0}, {"b1", {0, 0, x}}});
        if (out.size() > s.tags.size()) __builtin_trap();
        if (s.zone_status && s.zone_fraction > 1) __builtin_trap();
        (void)modes::bot_goal_point(s, team, {x, 0, x}, std::string(l.substr(0, 8)));
        (void)modes::zone_spawn_point(s, team, 0, {{x, 0, 0}}, fuzz::chao_plano(), r);
        (void)modes::build_world_markers(s, now, team);
    }
    return 0;
}
