// Domination, kill confirmed and gun game: server messages, one a line (a "*N" line floods N
// copies, see fuzz::repetir), each line followed by a frame: tags set on a small floor, the
// rules (tag reports, the own zone), a bot's goal, a zone spawn, the world markers and the
// HUD, at positions and teams the line's bytes choose. The record, the feed lines of each
// message, the ground probes and what the HUD draws stay within their bounds.
#include <array>
#include <set>
#include <string_view>

#include <glm/mat4x4.hpp>

#include "apoio.hpp"
#include "chao_plano.hpp"
#include "modos/modes.hpp"
#include "nucleo/lib.hpp"
#include "tela.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    std::string_view resto = fuzz::texto(d, n);
    online::ModesState s;
    modes::SpawnRandom r{static_cast<std::uint32_t>(n) | 1};
    const auto nome = [](const std::string& id) { return id == "p1" ? std::string("eu") : std::string(); };
    float now = 0;
    for (int i = 0; i < 256 && !resto.empty(); ++i) {
        const std::string_view l = fuzz::linha(resto);
        now += 0.25f * static_cast<float>(l.size() % 9);
        const auto team = static_cast<std::int32_t>(l.size() % 2);
        fuzz::repetir(l, 2048, [&](std::string_view copia, std::size_t) {
            if (auto m = lib::parse_json(copia)) {
                const auto lines = s.handle_message(*m, now, "p1", team, nome);
                if (lines.size() > online::kMaxFeedLines) __builtin_trap();
            }
        });
        if (s.zones.size() > online::kMaxZones || s.tags.size() > online::kMaxTags || s.gg.size() > online::kMaxLevels)
            __builtin_trap();
        for (const auto& [id, t] : s.tags)
            if (id.size() > online::kMaxIdBytes) __builtin_trap();
        // Spots no probe has seen yet: a frame probes a few of them, the rest wait.
        std::set<std::array<float, 3>> novos;
        for (const auto& [id, t] : s.tags)
            if (!t.grounded && !s.ground_at.contains({t.x, t.y, t.z})) novos.insert({t.x, t.y, t.z});
        const float x = static_cast<float>(l.size() % 11) - 5;
        modes::ground_tags(s, fuzz::chao_plano());
        std::size_t sondados = 0;
        for (const auto& spot : novos) sondados += s.ground_at.contains(spot) ? 1 : 0;
        if (sondados > online::kProbesPerFrame) __builtin_trap();
        if (s.ground_at.size() > online::kMaxGroundCache) __builtin_trap();
        const auto out = modes::update(s, now, team, {{"p1", {x, 0, 0}, l.size() % 5 == 0}, {"b1", {0, 0, x}}});
        if (out.size() > s.tags.size()) __builtin_trap();
        if (s.zone_status && s.zone_fraction > 1) __builtin_trap();
        (void)modes::bot_goal_point(s, team, {x, 0, x}, std::string(l.substr(0, 8)));
        (void)modes::zone_spawn_point(s, team, 0, {{x, 0, 0}}, fuzz::chao_plano(), r);
        (void)modes::build_world_markers(s, now, team);
        if (auto p = fuzz::tela()) {
            modes::draw_hud(s, *p, now, glm::mat4(1), team, {x, 0, 0});
            // Per zone its box, label and distance; the objectives, the level panel, the
            // status lines: names are short, so the whole HUD is a few thousand glyphs.
            if (p->glyphs.size() > 20000) __builtin_trap();
        }
    }
    return 0;
}
