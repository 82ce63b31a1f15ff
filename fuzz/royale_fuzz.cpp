// The battle royale's server messages, one a line (a "*N" line floods N copies, see
// fuzz::repetir), handled by a session in the royale mode, each line followed by a frame of
// the rules and of the flight over a small floor, at a time and a position the line's bytes
// move, by the frame's world drawing of what they set up and by the mode's HUD. The whole
// input is also read as the weapons catalogue whose names label the loot.
#include <string_view>

#include "apoio.hpp"
#include "chao_plano.hpp"
#include "modos/royale.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"
#include "tela.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    std::string_view resto = fuzz::texto(d, n);
    for (const auto& [item, name] : royale::parse_item_names(resto))
        if (name.size() > n) __builtin_trap();
    online::OnlineSession s;
    s.mode = "royale";
    s.my_id = "p1";
    s.map = n % 3 == 0 ? std::string(royale::kMapTableA) : n % 3 == 1 ? std::string(royale::kMapTableB) : "arena";
    s.players["p2"].name = "rui";
    online::RoyaleState& r = s.royale;
    weapon::LoadoutSummary l;
    l.ammo_classes = {"ar"};
    l.first_melee = n % 2 == 0;
    l.hp = 50;
    royale::Vec3 pos{0, 30, 0};
    float now = 0;
    // The catalogue's names label the loot (the service's content, names of a line at most),
    // so that the HUD's cut to a row's width runs on texts of every length.
    for (const auto& [item, name] : royale::parse_item_names(resto))
        if (name.size() <= 200) r.models.item_names.emplace(item, name);
    for (int i = 0; i < 256 && !resto.empty(); ++i) {
        const std::string_view line = fuzz::linha(resto);
        now += 0.5f * static_cast<float>(line.size() % 9);
        fuzz::repetir(line, 4096, [&](std::string_view copia, std::size_t) {
            if (auto m = lib::parse_json(copia)) royale::handle_message(r, s, *m, now);
        });
        const float x = static_cast<float>(line.size() % 11) - 5;
        royale::update_flight(r, pos, {x, 1}, 0.1f, now, line.size() % 4 == 0, line.size() % 5 == 0,
                              [&](royale::Vec3 p) { return royale::probe_ground(r, p, fuzz::chao_plano()); });
        royale::update(r, now, pos, line.size() % 7 == 0, false, l, "103059", line.size() % 3 == 0);
        (void)r.zone_now(now);
        (void)r.plane_pose(now);
        for (const online::PickupPrompt& p : r.prompts) {
            const auto it = r.loot.find(p.id);
            if (it == r.loot.end()) __builtin_trap();
            (void)royale::pickup_detail(r, it->second, p.state, p.cmp);
        }
        // Every loot model counts as loaded on even lines, so both the models and the markers
        // are built; a marker mesh holds whole triangles.
        if (line.size() % 2 == 0)
            for (const auto& [id, e] : r.loot)
                if (auto p = royale::loot_model_path(e)) r.models.handles[*p] = 1;
        r.models.handles["chute"] = 2;
        r.models.handles[std::string(royale::kPlaneModel)] = 3;
        r.models.bounds[std::string(royale::kPlaneModel)] = {-1, -1, -1, 1, 1, 1};
        const auto drawn = royale::build_world_draw_list(r, now, pos, pos);
        if (drawn.size() > r.loot.size() + 2) __builtin_trap();
        for (const auto& m : royale::build_loot_markers(r, now, pos))
            if (m.vertices.size() % 27 != 0) __builtin_trap();
        // The frame empties the queues; what stays is bounded whatever the server says.
        r.outbox.clear();
        r.sounds.clear();
        if (r.loot.size() > royale::kMaxLoot || r.alive.size() > royale::kMaxAlive + 1) __builtin_trap();
        if (r.explosions && r.explosions->size() > royale::kMaxExplosions) __builtin_trap();
        if (r.pickups.size() > royale::kMaxGrants) __builtin_trap();
        for (const auto& [id, e] : r.loot)
            if (id.size() > online::kMaxIdBytes || e.v.size() > online::kMaxCodeBytes) __builtin_trap();
        if (auto p = fuzz::tela()) {
            royale::draw_hud(r, *p, now, pos, static_cast<std::int32_t>(line.size()), l);
            // Two chip lines, four rows of items cut to their width, the prompts and notices.
            if (p->glyphs.size() > 4000) __builtin_trap();
        }
        r.pickups.clear();
        if (r.phases.size() > 7) __builtin_trap();
    }
    return 0;
}
