// The other players of an online match in the frame: their samples played out and posed,
// their replayed shots, the bots the server gave this client to run, and the test of a ray
// against their hit capsules (the same pose that is drawn).
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "rede/content.hpp"

namespace app {
namespace {

// Modes where every other player is an enemy, whatever the team numbers say.
bool free_for_all(std::string_view mode) { return mode == "gungame" || mode == "royale" || mode == "ffa"; }

constexpr std::size_t kMaxAskedWeapons = 32;   // a match cannot make the client fetch without end
constexpr float kMoving = 0.1f;    // of a full stride in a frame counts as walking

scene::SpawnPoint spawn_point(std::pair<glm::vec3, float> p, std::int32_t team) {
    scene::SpawnPoint s;
    s.x = p.first.x;
    s.y = p.first.y;
    s.z = p.first.z;
    s.yaw = p.second;
    s.team = team;
    return s;
}

}  // namespace

bool App::is_enemy(const online::RemotePlayer& p) const {
    if (!session) return false;
    return free_for_all(session->mode) || p.team != session->team;
}

std::optional<RemoteTarget> App::remote_target(glm::vec3 o, glm::vec3 d, float max_distance, bool enemies) const {
    if (!session) return std::nullopt;
    std::optional<RemoteTarget> best;
    for (const auto& [id, p] : session->players) {
        if (p.dead || !p.visible || p.hitboxes.empty() || (enemies && !is_enemy(p))) continue;
        const glm::vec3 feet(p.pos[0], p.pos[1], p.pos[2]);
        const online::HitResult h = online::ray_hit_player(p.hitboxes, feet, o, d, max_distance);
        if (h.hit && (!best || h.distance < best->hit.distance)) best = RemoteTarget{id, h};
    }
    return best;
}

// The bots the server named this client's: each new one at a spawn point of its team, the
// ones the server respawned put back, the rest wandering the walk grid. Their states go out
// with the own one and into their own remote records, which draw them and take the shots.
void App::step_hosted_bots(float dt, std::vector<net::StateEntry>& out) {
    Match& m = *match;
    online::OnlineSession& s = *session;
    const world::World& w = *m.world;
    std::erase_if(m.hosted_bots, [&](const auto& e) { return !s.own_bots.contains(e.first); });
    if (w.character_models.empty()) return;

    const std::deque<std::string> respawns = std::exchange(s.bot_respawns, {});
    std::uint64_t number = m.hosted_bots.size();
    for (const std::string& id : s.own_bots) {
        const auto rec = s.players.find(id);
        const std::int32_t team = rec != s.players.end() ? rec->second.team : 1;
        auto it = m.hosted_bots.find(id);
        if (it == m.hosted_bots.end()) {
            bots::Bot b = bots::new_bot(number++, spawn_point(choose_spawn_point(team), team), w);
            b.team = team;
            it = m.hosted_bots.emplace(id, std::move(b)).first;
        } else if (std::ranges::find(respawns, id) != respawns.end()) {
            bots::respawn(it->second, spawn_point(choose_spawn_point(team), team));
        }
        if (rec != s.players.end() && rec->second.dead) continue;

        bots::Bot& b = it->second;
        const glm::vec3 before = b.mover.pos;
        // Drawn through its remote record: the bot itself is neither animated nor posed here.
        bots::update_bot(b, w.scene.walk_grid, w.male_anims, nullptr, dt, false, 0);
        const glm::vec3 walked = b.mover.pos - before;
        const bool moving = glm::length(glm::vec2(walked.x, walked.z)) > kMoving * bots::kBotSpeed * dt;

        net::StateEntry e;
        e.id = id;
        if (const auto wpn = s.bot_weapons.find(id); wpn != s.bot_weapons.end()) e.text = wpn->second;
        e.b = moving ? -1.0f : 0.0f;
        e.x = b.mover.pos.x;
        e.y = b.mover.pos.y;
        e.z = b.mover.pos.z;
        e.yaw = b.heading;
        e.flag1 = b.mover.grounded;
        e.flag2 = true;
        s.apply_remote_state(e);
        out.push_back(std::move(e));
    }
}

// The remote players' frame: due events, poses, and the shots they made replayed here.
void App::step_remote_players(float dt) {
    online::OnlineSession& s = *session;
    s.update_remote_players(dt);
    bots::pose_remote_players(s, *match->world, dt);
    for (const auto& [id, p] : s.players)
        if (p.visible && !p.weapon_text.empty()) ask_remote_weapon(p.weapon_text);
    const std::vector<online::RemoteShot> shots = std::exchange(s.shots, {});
    for (const online::RemoteShot& shot : shots) {
        std::optional<glm::vec3> muzzle;
        if (const auto p = s.players.find(shot.shooter); p != s.players.end() && !p->second.palette.empty())
            muzzle = glm::vec3(p->second.right_hand[3]);
        show_remote_shot({shot.origin[0], shot.origin[1], shot.origin[2]}, {shot.dir[0], shot.dir[1], shot.dir[2]},
                         shot.weapon, muzzle);
    }
}

std::size_t App::count_flagged_remote_players() const {
    if (!session) return 0;
    return static_cast<std::size_t>(std::ranges::count_if(
        session->players, [](const auto& e) { return e.second.visible && !e.second.palette.empty(); }));
}

void App::ask_remote_weapon(const std::string& weapon) {
    Match& m = *match;
    const std::string key = lib::to_lower(weapon);
    if (m.weapons_asked.contains(key) || m.weapons_asked.size() >= kMaxAskedWeapons) return;
    for (const auto& e : m.weapon_models)
        if (std::get<0>(e) == key || std::get<1>(e) == key || lib::to_lower(std::get<0>(e)) == key) return;
    if (!m.weapon_arrivals) m.weapon_arrivals.emplace();
    m.weapons_asked.insert(key);
    // The model is read and decoded on a worker, never in the frame.
    const bool queued = hud::image_pool()->enviar(
        [tx = m.weapon_arrivals->sender(), dir = cache_dir, limit = max_texture, key]() mutable {
            auto client = content::ContentClient::new_client(dir);
            tx.send({key, world::load_swap_weapon(client, key, limit, {}, {}, "")});
        });
    if (!queued) m.weapons_asked.erase(key);   // a full queue: asked again on a later frame
}

void App::take_remote_weapons(gfx::Renderer& r) {
    Match& m = *match;
    if (!m.weapon_arrivals) return;
    while (auto got = m.weapon_arrivals->try_recv()) {
        auto& [key, weapon] = *got;
        if (!weapon || !weapon->model) {
            lib::log(fmt::format("arma de jogador remoto sem modelo: {}", key));
            continue;
        }
        const std::uint32_t h = r.upload_skinned_model(*weapon->model);
        m.weapon_models.emplace_back(key, std::to_string(weapon->def.item), h);
        m.weapon_models.emplace_back(lib::to_lower(weapon->def.name), lib::to_lower(weapon->def.code), h);
    }
}

}  // namespace app
