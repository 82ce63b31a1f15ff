// The training fight and the own weapon's reach: the bots' sight of the player and their
// fire, the player's damage, death and respawn, the bots' respawns; aim and zoom with the
// eased field of view; the melee strike when its delay runs out.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "app/app_teste.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

// The bots' side of the fight.
constexpr float kTargetHeight = 1.4f;        // the player's point the bots aim at
using app::interno::kBotEye;
using app::interno::kSightRecheck;
using app::interno::kMuzzleFlash;
using app::interno::kDamageFlash;
using app::interno::kZoomOut;
using app::interno::kHitMarker;
using app::interno::kHitPulse;
using app::interno::kWallHit;
constexpr float kSightRange = 45, kReaction = 0.6f;
constexpr float kApproach = 10;              // beyond it a fighting bot walks at the player
constexpr float kCloseFight = 12;            // within it every bot that sees the player fights him
constexpr std::size_t kFarFighters = 2;      // beyond it, only the nearest this many
constexpr std::size_t kCrowd = 3;            // a far fighter walks in only while fewer are near
constexpr float kKeepOff = kCloseFight + 3;  // bots nearer a protected player walk out to beyond it
constexpr float kKeepOffMargin = 2;
constexpr float kFireMin = 0.5f, kFireMax = 40;
constexpr float kShotGap = 0.35f, kShotGapSpread = 0.5f, kHitChance = 0.15f, kBotDamage = 1.2f;
constexpr float kBotRespawn = 3.0f, kPlayerRespawn = 3.0f;
constexpr std::size_t kDamageDirs = 4;   // the newest damage directions kept
constexpr float kDeathVolume = 0.9f;

// Zoom.
constexpr float kEaseTime = 0.15f, kPlainZoom = 45, kZoomVolume = 0.6f;
constexpr float kFallWidening = 8, kChuteWidening = 4;   // degrees added to the view
constexpr const char* kZoomIn = "sound/weapon/common/zoom/wm_zoom_in.wav";

// Melee.
constexpr float kBareReach = 1.5f, kSkin = 0.38f, kLow = 0.2f, kHigh = 1.8f;
constexpr float kCone = 0.81915206f;         // cos 35 degrees
constexpr float kConeFrom = 0.8f;            // nearer, only what is behind is missed
constexpr float kMeleeHitVolume = 0.9f, kVolumeParedeCombate = 0.6f;
constexpr const char* kMeleeHit = "sound/weapon/common/hit/wm_hit_human_1.wav";

float draw(std::uint32_t x) { return static_cast<float>(x % 10000) / 10000.0f; }

scene::SpawnPoint spawn_at(std::pair<glm::vec3, float> p) {
    scene::SpawnPoint s;
    s.x = p.first.x;
    s.y = p.first.y;
    s.z = p.first.z;
    s.yaw = p.second;
    s.team = 1;
    return s;
}

}  // namespace

// ---- The training fight -----------------------------------------------------------------

void App::log_combat(std::string_view what) {
    if (combat_log) combat_log->emplace_back(what);
}

// The offline combat step: every living enemy bot checks its sight of the player every
// 0.15 s (its action countdown paces it). Not every bot in sight fights him: those near him
// do, and of the others only the nearest two, so that a newcomer meets a few at a time
// rather than the whole field at once; a far fighter walks at him while few are near. While
// he is protected nobody walks at him and those near walk away. A bot that starts fighting
// waits a reaction time before its first shot.
void App::bots_hunt(float dt) {
    Match& m = *match;
    const world::World& w = *m.world;
    const bool player_alive = m.player && m.health > 0;
    const glm::vec3 feet = m.player ? m.player->mover.pos : glm::vec3(0);
    const auto in_play = [](const bots::Bot& b) { return b.state == 1 && b.team == 1 && b.health > 0 && !b.staged_pose; };
    for (bots::Bot& b : m.bots) {
        b.next_shot = std::max(0.0f, b.next_shot - dt);
        if (!in_play(b) || b.action_countdown > 0) continue;
        b.action_countdown = kSightRecheck;
        b.in_sight = false;
        if (player_alive && glm::distance(b.mover.pos, feet) < kSightRange) {
            const glm::vec3 eye = b.mover.pos + glm::vec3(0, kBotEye, 0);
            const glm::vec3 aim = feet + glm::vec3(0, kTargetHeight, 0);
            const float d = glm::distance(eye, aim);
            b.in_sight = d > kFireMin && !w.scene.shot_grid.raycast(eye, (aim - eye) / d, d);
        }
    }

    std::size_t near = 0;
    std::vector<std::pair<float, bots::Bot*>> far;
    for (bots::Bot& b : m.bots) {
        if (!in_play(b) || !b.in_sight || !player_alive) continue;
        const float d = glm::distance(b.mover.pos, feet);
        if (d <= kCloseFight) ++near;
        else far.emplace_back(d, &b);
    }
    std::stable_sort(far.begin(), far.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    if (far.size() > kFarFighters) far.resize(kFarFighters);
    for (bots::Bot& b : m.bots) {
        if (!in_play(b)) continue;
        const float d = glm::distance(b.mover.pos, feet);
        const bool far_fighter = std::ranges::any_of(far, [&](const auto& f) { return f.second == &b; });
        const bool fights = player_alive && b.in_sight && (d <= kCloseFight || far_fighter);
        if (fights && !b.sees_player) b.next_shot = std::max(b.next_shot, kReaction);
        b.sees_player = fights;
        // A protected player is shot at, not walked at, and the bots near him make room: his
        // protection must not end with them around him.
        const bool protected_player = m.protect_t > 0 && player_alive;
        if (protected_player && d < kKeepOff) {
            glm::vec3 away(b.mover.pos.x - feet.x, 0, b.mover.pos.z - feet.z);
            const float len = glm::length(away);
            away = len > 1e-3f ? away / len : glm::vec3(1, 0, 0);
            b.target = feet + away * (kKeepOff + kKeepOffMargin);
        } else if (far_fighter && !protected_player && near < kCrowd && d > kApproach) {
            b.target = feet;
        } else {
            b.target.reset();
        }
    }
}

// The living bodies of the fight stand apart: the player's and every bot's that is neither
// dead nor held in place by a test or a photo.
void App::keep_bodies_apart() {
    Match& m = *match;
    std::vector<physics::Mover*> bodies;
    if (m.player && m.health > 0) bodies.push_back(&m.player->mover);
    for (bots::Bot& b : m.bots)
        if (b.health > 0 && !b.frozen && !b.staged_pose) bodies.push_back(&b.mover);
    bots::keep_apart(bodies, m.world->scene.walk_grid);
}

void App::respawn_player(std::int32_t team) {
    Match& m = *match;
    const auto [pos, yaw] = choose_spawn_point(team);
    m.player = spawn_reset(pos, yaw);
    m.health = 100;
    m.dead_time = 0;
    m.protect_t = kTrainingProtection;
    reset_round_state();
    reequip();
    log_combat(fmt::format("renasce voce {:.2f} {:.2f} {:.2f}", pos.x, pos.y, pos.z));
}

// 11a. Training combat: the bots' fire, the player's damage, death and respawn.
void App::stage_training_combat(float dt) {
    trace(Stage::TrainingCombat);
    Match& m = *match;
    if (!m.player || !m.world) return;
    const world::World& w = *m.world;
    bots_hunt(dt);

    struct Shot {
        glm::vec3 origin, dir;
        std::string weapon;
    };
    std::vector<Shot> shots;
    std::vector<glm::vec3> hits;
    std::vector<std::size_t> back;
    float total = 0;
    m.protect_t = std::max(0.0f, m.protect_t - dt);
    const bool shielded = m.protect_t > 0;
    const glm::vec3 target = m.player->mover.pos + glm::vec3(0, kTargetHeight, 0);
    const weapon::WeaponDef& gun = w.primary;
    for (std::size_t i = 0; i < m.bots.size(); ++i) {
        bots::Bot& b = m.bots[i];
        b.protect_t = std::max(0.0f, b.protect_t - dt);
        if (!(b.health > 0)) {
            // A staged bot of the photo and pose modes stays as the scene left it.
            if (b.time_dead > kBotRespawn && !b.staged_pose) back.push_back(i);
            continue;
        }
        if (!b.sees_player || !(m.health > 0) || b.next_shot > 0 || b.protect_t > 0) continue;
        const glm::vec3 muzzle = b.mover.pos + glm::vec3(0, kBotEye, 0);
        const glm::vec3 to = target - muzzle;
        const float d = glm::length(to);
        if (d < kFireMin || d > kFireMax) continue;
        const glm::vec3 dir = to / d;
        if (w.scene.shot_grid.raycast(muzzle, dir, d)) continue;
        b.heading = std::atan2(-to.x, -to.z);
        b.next_shot = draw(bots::next_random(b.random_state)) * kShotGapSpread + kShotGap;
        b.muzzle_flash_t = kMuzzleFlash;
        b.fire_request = true;
        shots.push_back({muzzle, dir, b.weapon_name});
        log_combat(fmt::format("tiro bot {} {:.2f}", i + 1, d));
        if (!(draw(bots::next_random(b.random_state)) < kHitChance)) continue;
        // The announced protection: the shot is seen and heard, and does nothing.
        if (shielded) continue;
        float dmg = std::round(range_falloff(gun, d) * gun.damage) * kBotDamage;
        if (dmg > 0 && dmg < 1) dmg = 1;
        total += dmg;
        hits.push_back(muzzle);
        log_combat(fmt::format("acerto bot {} em voce {:.1f}", i + 1, dmg));
    }

    if (m.health > 0) {
        for (const glm::vec3& from : hits) {
            canvas.damage_dirs.push_back({std::atan2(from.x - m.player->mover.pos.x, from.z - m.player->mover.pos.z), 255});
            if (canvas.damage_dirs.size() > kDamageDirs) canvas.damage_dirs.erase(canvas.damage_dirs.begin());
        }
    }
    for (const Shot& s : shots) show_remote_shot(s.origin, s.dir, s.weapon, std::nullopt);
    for (const std::size_t i : back) {
        bots::Bot& b = m.bots[i];
        const scene::SpawnPoint p = spawn_at(choose_spawn_point(1));
        bots::respawn(b, p);
        b.next_shot = 0;
        b.protect_t = kBotProtection;
        b.in_sight = b.sees_player = false;
        b.target.reset();
        log_combat(fmt::format("renasce bot {} {:.2f} {:.2f} {:.2f}", i + 1, p.x, p.y, p.z));
    }

    if (m.health > 0 && total > 0 && !lib::env::get("KV_FP")) {
        m.health -= total;
        m.damage_flash_t = kDamageFlash;
        if (m.health <= 0) {
            m.dead_time = 0;
            ++m.deaths;
            add_kill_line("Bot  >  Você");
            log_combat("morte voce");
            if (mixer.has_output())
                mixer.play(w.arms_folder == "SWAT_Female" ? "sound/voice/woman/death/wv_hit_death.wav"
                                                          : "sound/voice/man/death/mv_hit_death.wav",
                           audio::SoundPos::flat(), kDeathVolume);
        }
    }

    if (m.health <= 0) {
        m.dead_time += dt;
        if (m.dead_time > (1 - tagrules::item_effects().respawn_cut) * kPlayerRespawn) respawn_player(0);
    }
}

// ---- Aim and zoom -----------------------------------------------------------------------

void step_zoom(aim::RecoilState& r, const weapon::WeaponDef& w, std::uint32_t slot) {
    if (w.max_scope_level >= 2 && w.fov_on_scope2 > 0) r.zoom_level = (r.zoom_level + 1) % (w.max_scope_level + 1);
    else r.zoom_level = r.zoom_level == 0 ? 1 : 0;
    r.loadout_index = slot;
}

// 14. What the weapon in hand allows, the zoom levels and the eased field of view, the
// respawn the server ordered and the round freeze. The swap window's loader comes with the
// swap window.
void App::stage_aim_zoom(float dt) {
    trace(Stage::AimZoom);
    Match& m = *match;
    const weapon::WeaponDef& w = *current_weapon_def();
    const bool dead = !own_alive();
    aim::RecoilState& r = m.recoil;

    // Online the match situation limits the input: no shot from the royale plane or under
    // its parachute, and a player setting the bomb crouches.
    if (session) {
        input::InputSnapshot& snap = frame_state.snap;
        if (session->mode == "royale" && session->royale.phase != online::RoyalePhase::Fora) {
            snap.fire = false;
            snap.reload = false;
        }
        if (session->bomb.action == online::BombAction::Arm) snap.crouch = true;
    }
    // A dinosaur form always has its second attack on the aim input.
    input.aim_available = (w.zoom_fov > 0 && w.code != "throw") || w.melee || (session && session->dino.form);
    input.scoped_weapon = scope_weapon(w);
    input.magazine_loaded = !m.fp_view || m.fp_view->mag_count > 0;

    const bool idle = !m.fp_view || (m.fp_view->now >= m.fp_view->busy_until && m.fp_view->reload_timer <= 0);
    const auto zoom_sound = [&](bool in) {
        if (mixer.has_output()) mixer.play(in ? kZoomIn : kZoomOut, audio::SoundPos::flat(), kZoomVolume);
    };
    if (frame_state.snap.aim_toggle && !dead && idle && !w.melee && w.code != "throw" && w.zoom_fov > 0) {
        step_zoom(r, w, m.weapon_index);
        zoom_sound(r.zoom_level > 0);
    } else if (r.zoom_level > 0 && (m.weapon_index != r.loadout_index || dead)) {
        r.zoom_level = 0;
        zoom_sound(false);
    }

    float target = frame_state.frame_launch.fov;
    // The royale fall widens the view, the parachute a little less.
    if (session && session->mode == "royale") {
        if (session->royale.phase == online::RoyalePhase::Queda) target += kFallWidening;
        else if (session->royale.phase == online::RoyalePhase::Para) target += kChuteWidening;
    }
    if (r.zoom_level == 1) target = w.zoom_fov > 0 ? w.zoom_fov : kPlainZoom;
    else if (r.zoom_level >= 2) target = w.fov_on_scope2 > 0 ? w.fov_on_scope2 : w.zoom_fov > 0 ? w.zoom_fov : kPlainZoom;
    if (std::abs(target - r.fov_target) > 0.001f) {
        r.fov_start = r.fov_current;
        r.fov_target = target;
        r.fov_ease = 0;
    }
    if (r.fov_ease < kEaseTime) {
        r.fov_ease = std::min(kEaseTime, r.fov_ease + dt);
        r.fov_current = r.fov_start + (r.fov_target - r.fov_start) *
                                          std::sin(r.fov_ease / kEaseTime * std::numbers::pi_v<float> / 2);
    }
    // The developer self-test's stage (KV_TESTE) sees this frame's zoom.
    if (m.world) run_self_test(*this);

    if (!session) return;
    online::OnlineSession& s = *session;
    if (std::exchange(s.respawn_pending, false)) {
        // A loadout picked in the swap window is installed with this life.
        if (match->weapon_swap.pending) match->weapon_swap.apply_now = true;
        respawn_player(s.team);
    }
    // Before the round's play the player may look around, nothing more.
    if (s.elapsed() < s.round_start) {
        input::InputSnapshot& snap = frame_state.snap;
        snap.strafe = 0;
        snap.forward = 0;
        snap.fire = false;
        snap.reload = false;
        snap.jump = false;
    }
}

// ---- Melee ------------------------------------------------------------------------------

std::optional<float> melee_cylinder(glm::vec3 eye, glm::vec3 forward, float reach, glm::vec3 feet,
                                    const physics::CollisionGrid& grid) {
    const glm::vec3 p(feet.x, std::clamp(eye.y, feet.y + kLow, feet.y + kHigh), feet.z);
    const glm::vec2 flat(p.x - eye.x, p.z - eye.z);
    const float hd = glm::length(flat);
    if (hd < 0.001f) return std::nullopt;
    const float d = glm::distance(eye, p);
    if (d > reach + kSkin) return std::nullopt;
    const float h = std::max(1e-6f, glm::length(glm::vec2(forward.x, forward.z)));
    const float c = glm::dot(flat, glm::vec2(forward.x, forward.z)) / (hd * h);
    if (c < (hd >= kConeFrom ? kCone : 0.0f)) return std::nullopt;
    if (grid.raycast(eye, (p - eye) / d, d)) return std::nullopt;
    return std::max(0.0f, d - kSkin);
}

// 18. A melee strike lands when its delay runs out: the nearest enemy in reach in front of
// the player is hurt, else the wall in front is marked. Online the remote players are the
// candidates once they exist.
void App::stage_melee(float dt) {
    trace(Stage::Melee);
    Match& m = *match;
    if (!(m.strike_t >= 0)) return;
    m.strike_t -= dt;
    if (!(m.strike_t < 0) ) return;
    m.strike_t = -1;
    if (!own_alive() || !m.world) return;

    weapon::WeaponDef weapon = *current_weapon_def();
    if (std::exchange(m.strike_kind, 0) == 1) {
        weapon.damage = m.strike_damage;
        weapon.range = m.strike_range;
    }
    const float reach = weapon.range > 0 ? weapon.range : kBareReach;
    const glm::vec3 eye = frame_state.view.eye, fwd = frame_state.view.forward;
    const world::World& w = *m.world;

    std::optional<std::size_t> best;
    std::optional<std::string> best_remote;
    float best_d = 0;
    bool head = false;
    if (mode != AppMode::Treino && session) {
        const float now = session->elapsed();
        for (const auto& [id, p] : session->players) {
            if (!is_enemy(p) || p.dead || p.posed_bones.empty() || now < p.protected_until) continue;
            std::optional<std::pair<float, bool>> c;
            if (const online::HitResult h = online::ray_hit_remote(p, eye, fwd, reach); h.hit)
                c = std::pair(h.distance, h.part == 0);
            else if (auto d = melee_cylinder(eye, fwd, reach, glm::vec3(p.pos[0], p.pos[1], p.pos[2]), w.scene.shot_grid))
                c = std::pair(*d, false);
            if (c && (!best_remote || c->first < best_d)) {
                best_remote = id;
                best_d = c->first;
                head = c->second;
            }
        }
    }
    // A dinosaur's part that a blade cannot hurt takes nothing: the strike goes on to the wall.
    float factor = 1;
    if (best_remote) {
        const auto it = session->players.find(*best_remote);
        if (it == session->players.end()) return;
        if (it->second.form) {
            const auto& [h, b] = kDinoFactors[std::min<std::size_t>(*it->second.form, kDinoFactors.size() - 1)];
            factor = head ? h : b;
        }
    }
    if (best_remote && factor > 0) {
        const AvoidRoll roll = hit_avoid_roll(w, *session, *best_remote, weapon, head, frame_count);
        const float dmg = roll.cancelled ? 0.0f : (head ? 1.5f : 1.0f) * weapon.damage * factor;
        if (!session->result)
            send_json(*session, hit_message(*best_remote, session->my_id, dmg, head, roll.helmet, weapon.item));
        log_combat(fmt::format("faca voce em {} {:.1f}", *best_remote, dmg));
        m.hit_marker_t = kHitMarker;
        if (canvas.hit_effect || lib::env::get("KV_ACERTO")) canvas.hit_marker = kHitPulse;
        if (mixer.has_output()) mixer.play(kMeleeHit, audio::SoundPos::flat(), kMeleeHitVolume);
        return;
    }
    if (mode == AppMode::Treino) {
        for (std::size_t i = 0; i < m.bots.size(); ++i) {
            const bots::Bot& b = m.bots[i];
            if (b.team != 1 || !(b.health > 0) || b.protect_t > 0) continue;
            std::optional<std::pair<float, bool>> c;
            if (!b.hit_spheres.empty()) {
                const online::HitResult h = online::ray_hit_player(b.hit_spheres, b.mover.pos, eye, fwd, reach);
                if (h.hit) c = std::pair(h.distance, h.part == 0);
            } else if (auto d = melee_cylinder(eye, fwd, reach, b.mover.pos, w.scene.shot_grid)) {
                c = std::pair(*d, false);
            }
            if (c && (!best || c->first < best_d)) {
                best = i;
                best_d = c->first;
                head = c->second;
            }
        }
    }

    if (best) {
        bots::Bot& b = m.bots[*best];
        b.hit_source = m.player ? std::optional(m.player->mover.pos) : std::nullopt;
        b.death_letter = head ? 'H' : 'A';
        float dmg = (head ? 1.5f : 1.0f) * weapon.damage;
        if (m.rules.sp == "headhunter" && !head && dmg > 0) dmg = 1;
        b.health -= dmg;
        log_combat(fmt::format("faca voce em bot {} {:.1f}", *best + 1, dmg));
        if (b.health <= 0) {
            b.time_dead = 0;
            ++m.kills;
            add_kill_line(fmt::format("Você  >  Bot {}  (faca)", *best + 1));
            log_combat(fmt::format("morte bot {}", *best + 1));
        }
        m.hit_marker_t = kHitMarker;
        if (canvas.hit_effect || lib::env::get("KV_ACERTO")) canvas.hit_marker = kHitPulse;
        if (mixer.has_output()) mixer.play(kMeleeHit, audio::SoundPos::flat(), kMeleeHitVolume);
        return;
    }

    const auto wall = w.scene.shot_grid.raycast(eye, fwd, reach);
    if (!wall) return;
    const glm::vec3 n = glm::dot(wall->normal, fwd) > 0 ? -wall->normal : wall->normal;
    const auto set = effects.weapon_effects(static_cast<std::int64_t>(weapon.item), weapon.code);
    effects.spawn_impact(wall->point, n, set ? set->classId : -1, true, weapon.kind, 1);
    if (mixer.has_output()) mixer.play(kWallHit[frame_count % 2], audio::SoundPos::at(wall->point), kVolumeParedeCombate);
}

}  // namespace app
