// The battle royale's server messages, one a line, handled by a session in the royale mode,
// each followed by a frame of the rules and of the flight over a small floor, at a time and a
// position the message's bytes move, and by the frame's world drawing of what they set up.
// The whole input is also read as the weapons catalogue whose names label the loot.
#include <string_view>

#include "apoio.hpp"
#include "chao_plano.hpp"
#include "modos/royale.hpp"
#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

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
    for (int i = 0; i < 64 && !resto.empty(); ++i) {
        const std::string_view line = fuzz::linha(resto);
        now += 0.5f * static_cast<float>(line.size() % 9);
        if (auto m = lib::parse_json(line)) royale::handle_message(r, s, *m, now);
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
        if (r.pickups.size() > royale::kMaxLoot) __builtin_trap();
        if (r.phases.size() > 7) __builtin_trap();
    }
    return 0;
}
