// The other players of an online match in the frame: their samples played out and posed,
// their replayed shots, the bots the server gave this client to run, and the test of a ray
// against their hit capsules (the same pose that is drawn).
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "modos/bomb.hpp"
#include "modos/dino.hpp"
#include "modos/modes.hpp"
#include "rede/content.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

constexpr std::size_t kMaxAskedWeapons = 32;   // a match cannot make the client fetch without end
constexpr float kShotReach = 200;

}  // namespace

bool App::is_enemy(const online::RemotePlayer& p) const {
    if (!session) return false;
    // Without sides every other player is an enemy, whatever the team numbers say.
    return partida::free_for_all(session->mode) || p.team != session->team;
}

std::optional<RemoteTarget> App::remote_target(glm::vec3 o, glm::vec3 d, float max_distance, bool enemies,
                                              bool protected_too) const {
    if (!session) return std::nullopt;
    std::optional<RemoteTarget> best;
    const float now = session->elapsed();
    for (const auto& [id, p] : session->players) {
        // A player under spawn protection cannot be hit; one not seen since his spawn is not
        // where his old pose stands.
        if (!p.visible || (enemies && !is_enemy(p)) || (!protected_too && now < p.protected_until)) continue;
        const online::HitResult h = online::ray_hit_remote(p, o, d, max_distance);
        if (h.hit && (!best || h.distance < best->hit.distance)) best = RemoteTarget{id, h};
    }
    return best;
}

scene::SpawnPoint pick_team_spawn(bool escape, std::int32_t dino_team, const scene::Scene& scene, std::int32_t team,
                                  std::uint64_t index) {
    const std::int32_t wanted = escape ? (team != dino_team ? 1 : 0) : team;
    std::vector<const scene::SpawnPoint*> points;
    for (const auto& p : scene.spawns)
        if (p.team == wanted) points.push_back(&p);
    if (points.empty()) {
        scene::SpawnPoint d;
        d.x = scene.default_spawn[0];
        d.y = scene.default_spawn[1];
        d.z = scene.default_spawn[2];
        d.yaw = scene.default_spawn[3];
        d.team = team;
        return d;
    }
    return *points[index % points.size()];
}

namespace {

using app::interno::kBotEye;
using app::interno::kSightRecheck;
constexpr float kAimLift = 1.3f, kTargetRange = 45, kNear = 0.5f;
constexpr float kEngageWander = 0.6f, kAimBeforeShot = 0.6f, kBotShare = 0.35f, kPaneShare = 0.9f;
constexpr float kHoldDistance = 8;
constexpr float kKnifeReach = 1.5f, kKnifeRise = 1.5f, kKnifeCooldown = 0.5f;
// An infected bot's claw: no gun, it runs at its target and strikes within reach.
constexpr float kClawDamage = 40, kClawReach = 1.6f, kClawCooldown = 0.5f;
constexpr std::uint64_t kClawItem = 323010;
constexpr float kOwnRadius = 0.38f, kOwnStand = 1.8f, kOwnCrouch = 1.25f, kHeadBand = 0.28f;
constexpr float kDefuseReach = 2;

using Vec3 = std::array<float, 3>;

// 0 .. 0.9999 from the bot's random stream.
float sortear(std::uint32_t& state) { return static_cast<float>(bots::next_random(state) % 10000) / 10000.0f; }

// The weapon a hosted bot carries: by its code in the world's lists, else the built-in one.
weapon::WeaponDef hosted_weapon(const world::World& w, std::string code) {
    if (const auto r = w.replacements.find(lib::to_lower(code)); r != w.replacements.end()) code = r->second;
    for (const auto* list : {&w.others, &w.kit})
        for (const world::WeaponEntry& e : *list)
            if (e.def.name == code || std::to_string(e.def.item) == code) return e.def;
    if (w.primary.name == code || std::to_string(w.primary.item) == code) return w.primary;
    if (auto b = weapon::builtin_rifle(code)) return *b;
    return weapon::builtin_rifle("m4a1").value_or(weapon::WeaponDef{});
}

lib::Json arm_message(std::string_view type, const std::string& id, bool on) {
    return lib::Json{{"t", type}, {"id", id}, {"on", on}};
}

// The bomb for one living hosted bot: the carrier takes it to its site and plants it there
// when no enemy is in view, a BLUE bot goes to the planted bomb and defuses it; everyone
// else, and everyone outside a round in play, has no bomb goal. The server hears each start
// and stop, and the "on" again at each whole second held, as it hears the own player's.
void bomb_step(online::OnlineSession& s, const std::string& id, bots::Bot& b, HostedFight& f, std::int32_t rule_team,
               bool carrier, bool has_target, float dt) {
    const online::BombState& bs = s.bomb;
    const Vec3 at{b.mover.pos.x, b.mover.pos.y, b.mover.pos.z};
    std::optional<glm::vec3> goal;
    bool acting = false, defuser = false;
    if (!bs.over && s.elapsed() >= bs.round_start) {
        if (carrier && rule_team == 0 && !bs.planted) {
            if (bs.sites.empty()) {
                b.target.reset();
                f.acting = false;
                f.acting_for = 0;
                if (f.arm_sent) {
                    f.arm_sent = false;
                    send_json(s, arm_message("arm", id, false));
                }
                return;
            }
            std::size_t bytes = 0;
            for (const char c : id) bytes += static_cast<unsigned char>(c);
            const Vec3& chosen = bs.sites[bytes % bs.sites.size()];
            if (bomb::plant_site(bs.sites, at) && !has_target) acting = true;
            else goal = glm::vec3(chosen[0], chosen[1], chosen[2]);
        } else if (rule_team == 1 && bs.planted) {
            defuser = true;
            const glm::vec3 bomb((*bs.planted)[0], (*bs.planted)[1], (*bs.planted)[2]);
            if (!has_target && glm::distance(b.mover.pos, bomb) < kDefuseReach) acting = true;
            else goal = bomb;
        }
    }
    b.target = goal;
    f.acting = acting;
    const std::string_view type = defuser || rule_team != 0 ? "disarm" : "arm";
    if (acting != f.arm_sent) {
        f.arm_sent = acting;
        f.acting_for = acting ? dt : 0;
        f.acting_since = s.elapsed() - dt;
        send_json(s, arm_message(type, id, acting));
    } else if (acting && bomb::hold_repeat_due(f.acting_for, f.acting_since, s.elapsed())) {
        send_json(s, arm_message(type, id, true));
    }
}

}  // namespace

float hosted_bot_damage(const weapon::WeaponDef& weapon, float d, float part_factor, std::uint32_t panes, bool head) {
    const float wall_factor = head ? 1.0f : std::pow(kPaneShare, static_cast<float>(panes));
    const float base = std::round(weapon.damage * range_falloff(weapon, d)) * part_factor;
    return wall_factor * (base > 0 && base < 1 ? kBotShare : base * kBotShare);
}

// The bots the server named this client's: each new one at a spawn point of its team, the
// ones the server respawned put back, the living ones walking to their mode's goal, hunting
// the nearest enemy they see and shooting it (the server is told of each hit), and in bomb
// mode carrying, planting and defusing the bomb. Their states go out with the own one and
// into their own remote records, which draw them and take the shots.
void App::step_hosted_bots(float dt, std::vector<net::StateEntry>& out) {
    Match& m = *match;
    online::OnlineSession& s = *session;
    const world::World& w = *m.world;
    std::erase_if(m.hosted_bots, [&](const auto& e) { return !s.own_bots.contains(e.first); });
    std::erase_if(m.hosted_fight, [&](const auto& e) { return !s.own_bots.contains(e.first); });
    if (w.character_models.empty()) return;
    const bool escape = s.mode == "escape", zombie = s.mode == "zombie";
    const auto last_model = static_cast<std::int32_t>(w.character_models.size() - 1);

    // The n-th id visited (counting from 0) spawns at point (n + 1) x 7919 of its team.
    std::uint64_t k = 0;
    for (const std::string& id : s.own_bots) {
        const std::uint64_t n = k++;
        if (m.hosted_bots.contains(id)) continue;
        const auto rec = s.players.find(id);
        const std::int32_t team = rec != s.players.end() ? rec->second.team : 1;
        bots::Bot b = bots::new_bot(n, pick_team_spawn(escape, s.dino.dino_team, w.scene, team, (n + 1) * 7919), w);
        // The team picks the body among the world's models: a number beyond them is the last.
        b.team = std::clamp(team, 0, last_model);
        b.random_state = static_cast<std::uint32_t>(n * 7919 + 23757);
        m.hosted_bots.emplace(id, std::move(b));
        m.hosted_fight[id] = HostedFight{};
    }
    for (const std::string& id : std::exchange(s.bot_respawns, {}))
        if (const auto it = m.hosted_bots.find(id); it != m.hosted_bots.end())
            bots::respawn(it->second,
                          pick_team_spawn(escape, s.dino.dino_team, w.scene, it->second.team, it->second.random_state));

    const float now = s.elapsed();
    const float own_height = m.player && m.player->mover.crouching ? kOwnCrouch : kOwnStand;
    const bool bomb_mode = s.mode == "bomb";
    // One bomb among the bots: the living RED one of the smallest id carries it.
    std::optional<std::string> carrier;
    for (const std::string& id : s.own_bots)
        if (const auto r = s.players.find(id); r != s.players.end() && r->second.team == 0 && !r->second.dead) {
            carrier = id;
            break;
        }

    for (auto& [id, b] : m.hosted_bots) {
        const auto rec = s.players.find(id);
        HostedFight& f = m.hosted_fight[id];
        if (rec != s.players.end() && rec->second.dead) {
            // A bot killed on the site lets go of the bomb.
            if (f.arm_sent) {
                f.arm_sent = false;
                send_json(s, arm_message(b.team != 0 ? "disarm" : "arm", id, false));
            }
            f.acting = false;
            f.acting_for = 0;
            continue;
        }
        f.cooldown -= dt;

        bots::update_bot(b, w.scene.walk_grid, w.male_anims, nullptr, dt, false, 999);
        const std::int32_t rule_team = (escape || zombie) ? (rec != s.players.end() ? rec->second.team : 1) : b.team;
        const Vec3 at{b.mover.pos.x, b.mover.pos.y, b.mover.pos.z};
        const bool dinosaur = escape && rule_team == s.dino.dino_team;

        // The mode's goal: the humans of the escape mode run for the nearest exit and report
        // reaching it; domination and kill confirmed send a bot to its zone or a tag.
        if (escape) {
            b.target.reset();
            if (!dinosaur) {
                if (!s.dino.points.empty()) {
                    const auto nearest = std::ranges::min_element(s.dino.points, {}, [&](const dino::Vec3& q) {
                        return glm::distance(b.mover.pos, glm::vec3(q[0], q[1], q[2]));
                    });
                    b.target = glm::vec3((*nearest)[0], (*nearest)[1], (*nearest)[2]);
                }
                if (auto touch = dino::touch_escape_point(s.dino, now, id, at)) send_json(s, std::move(*touch));
            }
        } else if (!zombie) {
            b.target.reset();
            if (const auto goal = modes::bot_goal_point(s.modos, rule_team, at, id))
                b.target = glm::vec3((*goal)[0], (*goal)[1], (*goal)[2]);
        }

        // The nearest enemy within reach, the own player first.
        std::optional<std::string> target;
        glm::vec3 target_feet(0);
        float best = kTargetRange;
        if (m.player && rule_team != s.team && !s.dead) {
            const float d = glm::distance(b.mover.pos, m.player->mover.pos);
            if (d < best) {
                best = d;
                target = s.my_id;
                target_feet = m.player->mover.pos;
            }
        }
        for (const auto& [pid, p] : s.players) {
            if (p.team == rule_team || p.dead || !p.visible || s.own_bots.contains(pid)) continue;
            const glm::vec3 feet(p.pos[0], p.pos[1], p.pos[2]);
            const float d = glm::distance(b.mover.pos, feet);
            if (d < best) {
                best = d;
                target = pid;
                target_feet = feet;
            }
        }
        const glm::vec3 eye = b.mover.pos + glm::vec3(0, kBotEye, 0);
        const glm::vec3 aim = target_feet + glm::vec3(0, kAimLift, 0);
        const float dist = glm::distance(aim, eye);
        const glm::vec3 dir = dist > 0 ? (aim - eye) / dist : glm::vec3(0, 0, -1);
        f.sight_timer -= dt;
        if (f.sight_timer <= 0) {
            f.sight_timer = kSightRecheck;
            f.sight = target && dist > kNear && !w.scene.shot_grid.raycast(eye, dir, dist);
        }
        // An infected bot and a dinosaur keep after their target out of sight; the others
        // fight what they see.
        const bool pursuer = (zombie && rule_team == 0) || dinosaur;
        if (!f.sight && !pursuer) target.reset();

        const std::string code = s.bot_weapons.contains(id) ? s.bot_weapons.at(id) : std::string("m4a1");
        const weapon::WeaponDef weapon = hosted_weapon(w, code);
        const bool melee = weapon.melee || weapon.class_name == "knife";

        if (bomb_mode) bomb_step(s, id, b, f, rule_team, carrier && *carrier == id, target.has_value(), dt);

        // A gun stops closing in at a fighting distance: walking into the target it would
        // circle him too close to ever take aim. A bot planting or defusing stands still.
        const bool hold = f.acting || (target && !melee && !pursuer && glm::distance(target_feet, b.mover.pos) < kHoldDistance);
        if (hold != f.held) b.holding = f.held = hold;
        if (!target) {
            f.aim = 0;
            f.pitch *= 0.9f;
        } else {
            b.heading = std::atan2(-(aim - eye).x, -(aim - eye).z);
            b.wander_timer = std::max(b.wander_timer, kEngageWander);
            const glm::vec3 flat = target_feet - b.mover.pos;
            const float across = glm::length(glm::vec2(flat.x, flat.z)), rise = std::abs(flat.y);
            const auto send_hit = [&](const std::string& victim, float dmg, bool head) {
                if (s.result) return;
                send_json(s, hit_message(victim, id, dmg, head, head, weapon.item));
                log_combat(fmt::format("bot {} em {} {:.1f}", id, victim, dmg));
            };
            if (dinosaur) {
                // The T-Rex bites as the T-Rex, every other dinosaur bot as the first kind.
                const dino::DinoKind& k = dino::KINDS[s.dino.trex && *s.dino.trex == id ? dino::TREX : 0];
                const dino::DinoAttack& bite = k.attacks[1];
                if (f.cooldown <= 0 && across < bite.range && rise < kKnifeRise) {
                    f.cooldown = bite.cooldown + 0.4f;
                    b.muzzle_flash_t = 0;
                    if (!s.result) {
                        send_json(s, hit_message(*target, id, bite.damage, false, false, std::nullopt));
                        send_json(s, lib::Json{{"t", "fx"}, {"k", "up"}, {"id", id}, {"a", std::string(bite.up_clip)},
                                               {"ts", wall_ms()}});
                        if (rec != s.players.end()) rec->second.current_action = std::string(bite.up_clip);
                        log_combat(fmt::format("bot {} mordida em {}", id, *target));
                    }
                }
            } else if (pursuer) {
                if (f.cooldown <= 0 && across < kClawReach && rise < kKnifeRise) {
                    f.cooldown = kClawCooldown;
                    b.muzzle_flash_t = 0;
                    if (!s.result) {
                        send_json(s, hit_message(*target, id, kClawDamage, false, false, kClawItem));
                        log_combat(fmt::format("bot {} garra em {}", id, *target));
                    }
                }
            } else if (melee) {
                if (f.cooldown <= 0 && across < std::max(weapon.range, kKnifeReach) && rise < kKnifeRise) {
                    f.cooldown = std::max(weapon.delay, kKnifeCooldown);
                    b.muzzle_flash_t = 0;
                    send_hit(*target, weapon.damage, false);
                }
            } else {
                f.pitch = std::asin(std::clamp(dir.y, -1.0f, 1.0f));
                f.aim += dt;
                if (f.aim > kAimBeforeShot && dist > kNear && f.cooldown <= 0) {
                    const float u1 = sortear(b.random_state), u2 = sortear(b.random_state), u3 = sortear(b.random_state),
                                u4 = sortear(b.random_state);
                    f.cooldown = 0.25f + 0.4f * u1;
                    b.muzzle_flash_t = 0.06f;
                    const float spread = 0.06f + 0.002f * std::min(dist, 30.0f);
                    const glm::vec3 shot = glm::normalize(dir + spread * glm::vec3(u2 - 0.5f, u3 - 0.5f, u4 - 0.5f));
                    send_json(s, shot_message(id, wall_ms(), eye, shot, code));
                    // Replayed here as another player's shot is: the muzzle, the fire clip,
                    // the minimap mark, the tracer and the sound.
                    s.queue_remote_event(id, {eye.x, eye.y, eye.z}, {shot.x, shot.y, shot.z}, code);

                    const scene::SceneRayHit wall = w.scene.raycast(eye, shot);
                    const float limit = wall.hit ? wall.hit->distance : kShotReach;
                    std::optional<std::pair<std::string, float>> hit;   // victim, part factor
                    float hit_t = 0;
                    std::uint64_t hit_part = 0;
                    if (rule_team != s.team && !s.dead && m.player && now >= s.protect_until) {
                        if (auto c = online::ray_upright_cylinder(m.player->mover.pos, kOwnRadius, own_height, eye,
                                                                  shot, limit)) {
                            hit_part = c->second > own_height - kHeadBand ? 0 : c->second > own_height / 2 ? 1 : 4;
                            const auto& table = s.team < 1 ? w.red_multipliers : w.blue_multipliers;
                            hit = std::pair(s.my_id, table[hit_part]);
                            hit_t = c->first;
                        }
                    }
                    for (const auto& [pid, p] : s.players) {
                        if (p.team == rule_team || p.dead || !p.visible || s.own_bots.contains(pid) ||
                            now < p.protected_until)
                            continue;
                        const online::HitResult h = online::ray_hit_remote(p, eye, shot, limit);
                        if (!h.hit || (hit && !(h.distance < hit_t))) continue;
                        const std::size_t part = std::min<std::size_t>(h.part, 5);
                        const float factor = p.model_index < w.hit_multipliers.size()
                                                 ? w.hit_multipliers[p.model_index][part]
                                                 : (p.team < 1 ? w.red_multipliers : w.blue_multipliers)[part];
                        hit = std::pair(pid, factor);
                        hit_t = h.distance;
                        hit_part = h.part;
                    }
                    if (hit) {
                        const bool head = hit_part == 0;
                        std::uint32_t panes = 0;
                        for (const scene::PassHit& p : wall.passed) panes += p.distance < hit_t ? 1 : 0;
                        const float value = hosted_bot_damage(weapon, hit_t, hit->second, panes, head);
                        if (value > 0) send_hit(hit->first, value, head);
                    }
                }
            }
        }

        net::StateEntry e;
        e.id = id;
        e.text = code;
        e.b = glm::length(b.mover.vel) > 0.3f ? -1.0f : 0.0f;
        e.x = b.mover.pos.x;
        e.y = b.mover.pos.y;
        e.z = b.mover.pos.z;
        e.yaw = b.heading;
        e.pitch = f.pitch;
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
    bots::pose_remote_players(s, *match->world, dt, world_raycast(*match->world));
    for (const auto& [id, p] : s.players)
        if (p.visible && !p.no_weapon() && !p.weapon_text.empty()) ask_remote_weapon(p.weapon_text);
    show_others_shots(std::exchange(s.shots, {}));
}

std::size_t App::count_flagged_remote_players() const {
    if (!session) return 0;
    return static_cast<std::size_t>(std::ranges::count_if(
        session->players, [](const auto& e) { return e.second.visible && !e.second.palette.empty(); }));
}

void App::ask_remote_weapon(const std::string& weapon) {
    Match& m = *match;
    const std::string key = lib::to_lower(weapon);
    // What the 3D pass finds is not asked for: the same lookup decides both.
    if (m.weapons_asked.contains(key) || m.weapons_asked.size() >= kMaxAskedWeapons || find_weapon_model(m, key)) return;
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
