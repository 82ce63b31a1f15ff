// Everything thrown: the own throw when its clip lets go, the flight of grenades, medical
// kits and launcher grenades with gravity, bounces and contact fuses, the pick-up of
// medical kits, and the explosions with their sound, shake, blinding and damage.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

// Metres per second under which a projectile counts as at rest: step_projectile then stops moving
// it and lets its fuse burn.
constexpr float kResting = 0.15f;            // m/s
constexpr float kGravityHalf = 5;            // 10 m/s² as 5 x age²
// kCastPast lengthens the flight ray so that a surface just beyond the step already counts as hit.
// kLift puts the bounce point off the surface, so the next ray does not start inside it.
constexpr float kCastPast = 0.05f, kLift = 0.05f;
// A bounce keeps speed * (kBounceKeep + (cos + 1) * factor), where cos lies between the arc's
// starting direction and the reflected one. At 10 m/s on a floor, cos 0 leaves 10 * (0.165 + 0.1)
// = 2.65 m/s and cos -1 leaves 1.65 m/s.
constexpr float kFloorBounce = 0.1f, kWallBounce = 0.11f, kBounceKeep = 0.165f;
constexpr float kFloor = -60;
constexpr float kThrowCooldown = 0.8f;
constexpr std::uint64_t kDefaultThrowItem = 407001;

using app::interno::kShakeReach;
using app::interno::kGrenadeItem;
using app::interno::kDamageFlash;
constexpr float kSmokeSeconds = 25, kBlastSeconds = 6;
constexpr float kFlashRange = 10, kFlashAmount = 5, kFlashNear = 0.2f;
constexpr float kBodyLift = 0.9f, kHeadLift = 1.5f, kCentreLift = 0.1f, kPertoGranada = 0.3f, kShort = 0.2f;
constexpr float kOwnFactor = 1.2f, kOwnShare = 0.5f;
constexpr const char* kSmokeSound = "sound/weapon/throw/smoke/wm_smoke_explosion.wav";
constexpr const char* kBlastSound = "sound/weapon/throw/k-400/wm_k400_explosion.wav";

constexpr float kKitReach = 0.85f, kKitHeal = 40, kKitDrop = 1.75f, kKitOwnDelay = 0.5f, kKitVolume = 0.8f;
constexpr float kRemoteKitTime = 10, kRemoteKitSpeed = 15;
// A remote player healed by the server took the kit lying within this of it.
constexpr float kRemoteKitReach = 3.0f;
constexpr const char* kKitSound = "sound/weapon/common/change/wm_change_throw.wav";

bool smoke_kind(std::string_view k) { return k == "smoke" || k == "wp"; }

ExplosionParams params_of(const weapon::WeaponDef& w) {
    // Without an explosion kind the weapon's other explosion fields are ignored and the defaults
    // are used whole.
    if (!w.explosion_kind) return grenade_defaults();
    ExplosionParams p;
    p.kind = *w.explosion_kind;
    p.fire_effect = w.fire_effect;
    p.damage = w.explosion_damage;
    p.range = w.explosion_range;
    p.slope = w.explosion_slope;
    p.time = w.explosion_time;
    p.throw_speed = w.throw_speed;
    p.effective_time = w.effective_time;
    p.indicator_distance = w.indicator_distance;
    return p;
}

// JSON has no NaN or infinity, so such a value goes out as null.
lib::Json number(float v) { return std::isfinite(v) ? lib::Json(static_cast<double>(v)) : lib::Json(nullptr); }

// A point of some map: each axis within the bound of a place (NaN is not).
bool in_world(glm::vec3 v) {
    const auto within = [](float c) { return c >= -online::kMaxCoord && c <= online::kMaxCoord; };
    return within(v.x) && within(v.y) && within(v.z);
}

// The share of a blast that reaches a point `l` from its centre.
float share(float l, float range, float slope, float damage) {
    // The fall-off is linear and the slope steepens it, so nothing is left from range / slope
    // outwards. With range 10, slope 2 and damage 100, a point at 2.5 gets (1 - 0.5) * 100 = 50
    // and one at 5 gets 0.
    return std::round(std::max(0.0f, 1 - l / range * slope) * damage);
}

}  // namespace

// ---- Free helpers -------------------------------------------------------------------------

bool step_projectile(Projectile& p, const physics::CollisionGrid& grid, float dt) {
    // The position comes from the start of the current arc and its age, not from the previous
    // position, so frame length does not bend the path. Speed and dir describe the launch of that
    // arc; what gravity adds while falling is not in them. The result is true once the fuse has
    // run out.
    if (p.speed >= kResting) {
        p.age += dt;
        glm::vec3 next = p.start + p.dir * (p.speed * p.age);
        next.y -= kGravityHalf * p.age * p.age;
        const glm::vec3 seg = next - p.pos;
        const float len = glm::length(seg);
        // Leaving the world bounds or losing a numeric position ends the flight at the last
        // position, before a ray is cast with such coordinates.
        if (!in_world(next) || !in_world(p.pos)) {
            p.speed = 0;
        } else if (len > 1e-5f) {
            const glm::vec3 u = seg / len;
            if (const auto hit = grid.raycast(p.pos, u, len + kCastPast)) {
                // A contact fuse stops here with no time left. The landing branch below then takes
                // dt off as well, so the call reports the explosion in this same step.
                if (p.params.kind == "touch") {
                    p.pos = hit->point;
                    p.speed = 0;
                    p.fuse = 0;
                } else {
                    // The normal is turned against the travel, so that the lift and the reflection
                    // both lead back to the side the projectile came from, whichever way the
                    // surface faces.
                    const glm::vec3 n = glm::dot(hit->normal, seg) > 0 ? -hit->normal : hit->normal;
                    p.pos = hit->point + kLift * n;
                    glm::vec3 r = u - 2 * glm::dot(u, n) * n;
                    const float rl = glm::length(r);
                    // A reflection too short to normalise becomes a zero direction instead of
                    // dividing by almost nothing.
                    r = rl > 1e-6f && std::isfinite(rl) ? r / rl : glm::vec3(0);
                    // A normal with y above 0.5 leans less than 60 degrees from upright, so ramps
                    // up to that tilt bounce like floors and steeper faces like walls.
                    const float f = n.y > 0.5f ? kFloorBounce : kWallBounce;
                    p.speed = kBounceKeep * p.speed + p.speed * (glm::dot(p.dir, r) + 1) * f;
                    p.dir = r;
                    // The bounce begins a new arc: start and age must be reset together with dir
                    // and speed, or the next step would compute a point on the old parabola. What
                    // remained of dt after the hit is not flown.
                    p.start = p.pos;
                    p.age = 0;
                }
            } else {
                p.pos = next;
            }
        }
        // Something that fell out of the map has no ground to stop it. Ending its flight here lets
        // the fuse run, so that it leaves the list in the end.
        if (p.pos.y < kFloor) p.speed = 0;
    }
    // Life counts flight and rest alike, unlike age, which restarts at each bounce. The medical
    // kit pick-up measures its delay for the thrower with it.
    p.life += dt;
    // A speed with no value is no flight either.
    if (p.landed || !(p.speed >= kResting)) {
        p.landed = true;
        // The fuse burns only from landing on: a 2 s fuse after 3 s in the air goes off about 5 s
        // after the throw. Landed is never cleared here, so the countdown does not pause again.
        p.fuse -= dt;
    }
    return p.fuse <= 0;
}

// Head and body are two separate targets, each with its own cover test and rounded share, and
// their sum is the damage. With a blast at the feet, range 10, slope 1, damage 100 and no cover,
// the head at 1.4 gets 86 and the body at 0.8 gets 92, so factor 1 gives 178.
float grenade_damage_at(glm::vec3 c, float range, float slope, float damage, const physics::CollisionGrid& grid,
                        glm::vec3 feet, float factor) {
    const glm::vec3 body = feet + glm::vec3(0, kBodyLift, 0);
    // The body point decides whether the target is in range at all, even for the head. The negated
    // test also turns a NaN distance into no damage.
    if (!(glm::distance(body, c) <= range)) return 0;
    // Rays start slightly above the blast, so that the floor it lies on does not cover everything.
    const glm::vec3 from = c + glm::vec3(0, kCentreLift, 0);
    // A point within 0.3 is never hidden, which also keeps the division by l away from zero and
    // the ray length positive. The ray stops 0.2 short, so geometry right at the target does not
    // count as cover.
    const auto hidden = [&](glm::vec3 to, float l) { return l > kPertoGranada && grid.raycast(from, (to - from) / l, l - kShort); };

    float result = 0;
    const glm::vec3 head = feet + glm::vec3(0, kHeadLift, 0);
    const float g = glm::distance(head, from);
    if (!hidden(head, g)) result = share(g, range, slope, damage) * factor;
    const float l = glm::distance(body, from);
    if (hidden(body, l)) return result;
    return result + factor * share(l, range, slope, damage);
}

// ---- Explosions ---------------------------------------------------------------------------

void App::explode_grenade(glm::vec3 point, bool own, const ExplosionParams& params, std::uint64_t item) {
    if (!match) return;
    Match& m = *match;
    // Until the effect catalogue holds the explosion's effect it is heard instead of seen.
    std::string effect = params.fire_effect;
    // An explosion that names no effect borrows the one of the standard grenade, if that is known.
    if (effect.empty())
        if (auto k400 = effects.weapon_effects(kGrenadeItem, "k400")) effect = k400->fireEffect;
    const auto& catalogue = effects.catalogue();
    if (catalogue && !effect.empty() && catalogue->effects.contains(effect))
        effects.spawn(effect, point, glm::vec3(0, 1, 0), 1, smoke_kind(params.kind) ? kSmokeSeconds : kBlastSeconds,
                      true, false, false);
    else if (mixer.has_output())
        mixer.play(smoke_kind(params.kind) ? kSmokeSound : kBlastSound, audio::SoundPos::at(point), 1.0f);
    log_combat(fmt::format("explosao {} {:.2f} {:.2f} {:.2f}", params.kind, point.x, point.y, point.z));
    if (smoke_kind(params.kind)) return;

    if (m.player) {
        const float d = glm::distance(m.player->mover.pos, point);
        if (d < kShakeReach) {
            // The weight w falls from 1 at the blast to 0 at 30 m. At 15 m it is 0.5, which makes
            // the first two shake values 5 * 0.25 = 1.25 and 10 * 0.5 = 5. The lower bound of 0.01
            // keeps the last time value above zero.
            const float w = 1 - d / kShakeReach;
            effects.shake = {true, 5 * w * w, 10 * w, 0.2f, std::max(w, 0.01f), 0};
        }
    }

    if (params.kind == "flash") {
        if (!m.world || !m.player || !own_alive()) return;
        const glm::vec3 eye = eye_point(*m.player);
        const float d = glm::distance(eye, point);
        const float range = params.range > 0 ? params.range : kFlashRange;
        if (!(d <= range)) return;
        // A wall between eye and flash prevents the blinding. Within 0.2 the ray is skipped, since
        // its length would be zero or negative.
        if (d > kFlashNear && m.world->scene.shot_grid.raycast(eye, (point - eye) / d, d - kFlashNear)) return;
        const float base = (1 - d / range) * (params.effective_time > 0 ? params.effective_time : kFlashAmount);
        const glm::vec3 view = view_forward(m.player->yaw, m.player->pitch, 0, 0);
        const float facing = d > 0 ? glm::dot(view, (point - eye) / d) : 0.0f;
        // Looking away still leaves 40 percent. With range 10 and strength 5, a flash at 5 m has
        // base 2.5: facing it gives 2.5, having it to the side or behind gives 1.
        const float amount = (std::max(0.0f, facing) * 0.6f + 0.4f) * base;
        if (amount > 0) m.blast_shake = {amount, amount};
        return;
    }

    if (!own || !m.world) return;
    const world::World& w = *m.world;
    // The built-in grenade supplies damage, item and range wherever the thrown one carries none.
    // The slope is taken from params in any case.
    weapon::WeaponDef k400 = weapon::builtin_equipment("k400").value_or(weapon::WeaponDef{});
    if (params.damage > 0) k400.damage = params.damage;
    if (item > 0) k400.item = item;
    const float range = params.range > 0 ? params.range : k400.range;
    const physics::CollisionGrid& grid = w.scene.hit_grid ? *w.scene.hit_grid : w.scene.shot_grid;
    const auto damage_at = [&](glm::vec3 feet, float factor) {
        return grenade_damage_at(point, range, params.slope, k400.damage, grid, feet, factor);
    };

    // Breakables lose strength linearly with distance, without slope, rounding or a cover test:
    // damage 100 and range 10 give 60 at 4 m. They are only noted here and struck at the very end,
    // after players and bots.
    std::vector<std::pair<std::size_t, float>> broken;
    for (std::size_t i = 0; i < w.scene.breakables.size(); ++i) {
        const float d = glm::distance(w.scene.breakables[i].centre, point);
        if (d < range) broken.emplace_back(i, (1 - d / range) * k400.damage);
    }

    if (mode == AppMode::Treino) {
        const std::optional<glm::vec3> source = m.player ? std::optional(m.player->mover.pos) : std::nullopt;
        // Kills are gathered and announced after all damage has been dealt, so the log shows every
        // hit of the blast before the deaths it caused.
        std::vector<std::size_t> killed;
        for (std::size_t i = 0; i < m.bots.size(); ++i) {
            bots::Bot& b = m.bots[i];
            if (b.state != 1 || !(b.health > 0)) continue;
            const float d = damage_at(b.mover.pos, w.blue_multipliers[1]);
            if (!(d > 0)) continue;
            b.hit_source = source;
            b.death_letter = 'B';
            b.health -= d;
            log_combat(fmt::format("granada voce em bot {} {:.1f}", i + 1, d));
            if (b.health <= 0) {
                b.time_dead = 0;
                killed.push_back(i);
            }
        }
        if (m.player) {
            // The own grenade costs its thrower 1.2 * 0.5 = 0.6 of the blast, so a computed 100
            // takes 60 health.
            const float d = damage_at(m.player->mover.pos, kOwnFactor) * kOwnShare;
            if (d > 0) {
                m.health -= d;
                m.damage_flash_t = kDamageFlash;
                log_combat(fmt::format("granada voce em voce {:.1f}", d));
            }
        }
        for (const std::size_t i : killed) {
            ++m.kills;
            add_kill_line(fmt::format("Você  >  Bot {}  (granada)", i + 1));
            log_combat(fmt::format("morte bot {}", i + 1));
        }
    } else if (session) {
        for (const auto& [id, p] : session->players) {
            if (p.dead || !p.visible || !is_enemy(p)) continue;
            // The factor comes from the first source that fits: the player's form, with its index
            // held to the last table entry, then the multipliers of the player's model, then the
            // default.
            float factor = online::kDefaultHitParts[1];
            if (p.form) factor = kDinoFactors[std::min<std::size_t>(*p.form, kDinoFactors.size() - 1)].second;
            else if (p.model_index < w.hit_multipliers.size()) factor = w.hit_multipliers[p.model_index][1];
            const float d = damage_at(glm::vec3(p.pos[0], p.pos[1], p.pos[2]), factor);
            if (!(d > 0)) continue;
            // Online no health is changed here; a hit is only reported to the session, and no
            // longer once the match has its result.
            if (!session->result) send_json(*session, hit_message(id, session->my_id, d, false, false, k400.item));
            log_combat(fmt::format("granada voce em {} {:.1f}", id, d));
        }
        if (m.player && own_alive()) {
            const float d = damage_at(m.player->mover.pos, kOwnFactor) * kOwnShare;
            if (d > 0) send_json(*session, hit_message(session->my_id, session->my_id, d, false, false, k400.item));
        }
    }
    for (const auto& [index, damage] : broken) hit_breakable(index, damage);
}

// ---- The throwing stage -------------------------------------------------------------------

namespace {

// The explosion data of another player's throw: the own loadout's weapon of that item,
// else of that slot kind, else the built-in grenade; the item's effect set may name another
// explosion; an announced medical kit is one whatever the data says.
ExplosionParams remote_throw_params(const std::vector<weapon::WeaponDef>& loadout, const fx::Effects& effects,
                                    const online::GrenadeThrow& t) {
    ExplosionParams params = grenade_defaults();
    // A weapon of the same item without an explosion kind does not count as a match, so the search
    // by slot kind can still find a usable one.
    const auto by_item = std::find_if(loadout.begin(), loadout.end(), [&](const weapon::WeaponDef& w) {
        return w.explosion_kind && static_cast<std::int64_t>(w.item) == t.item;
    });
    const auto by_kind = std::find_if(loadout.begin(), loadout.end(),
                                      [&](const weapon::WeaponDef& w) { return w.explosion_kind && w.kind == t.slot; });
    if (by_item != loadout.end()) params = params_of(*by_item);
    else if (by_kind != loadout.end()) params = params_of(*by_kind);
    // A thrown item's fire effect is its explosion.
    if (auto fx = effects.weapon_effects(t.item, std::to_string(t.item)); fx && !fx->fireEffect.empty()) {
        const std::string& e = fx->fireEffect;
        // Only an effect that differs from the matched weapon's changes the kind, so a contact
        // fuse with its usual effect stays "touch". Damage, range and time remain those of the
        // match.
        if (e != params.fire_effect) {
            params.fire_effect = e;
            if (e.starts_with("Exp_Fl")) params.kind = "flash";
            else if (e.starts_with("Exp_Sm") || e.starts_with("Exp_WPSm")) params.kind = "smoke";
            else params.kind = "frag";
        }
    }
    // This must follow the effect step, which can turn a matched kit into another kind. A match
    // that is still a kit keeps its own values.
    if (t.medical && params.kind != "medkit") {
        params = ExplosionParams{};
        params.kind = "medkit";
        params.damage = kKitHeal;
        params.range = kKitReach;
        params.time = kRemoteKitTime;
        params.throw_speed = kRemoteKitSpeed;
    }
    return params;
}

}  // namespace

std::size_t take_remote_throws(std::vector<Projectile>& list, const std::deque<online::GrenadeThrow>& throws,
                               const online::OnlineSession& session, const std::vector<weapon::WeaponDef>& loadout,
                               const fx::Effects& effects) {
    std::size_t dropped = 0;
    for (const online::GrenadeThrow& t : throws) {
        // Room for kOwnProjectiles is kept free, because the own throw is added without a limit
        // check. Adding on the left side avoids the unsigned wrap that a subtraction could bring.
        if (list.size() + kOwnProjectiles >= kMaxProjectiles) {
            ++dropped;
            continue;
        }
        Projectile p;
        p.params = remote_throw_params(loadout, effects, t);
        p.pos = p.start = glm::vec3(t.p[0], t.p[1], t.p[2]);
        const glm::vec3 v(t.v[0], t.v[1], t.v[2]);
        p.speed = glm::length(v);
        // The lower bound keeps a zero velocity from dividing by zero: direction and speed are
        // then 0 and the projectile lands on its first step.
        p.dir = v / std::max(0.001f, p.speed);
        p.fuse = p.params.time;
        // A negative item becomes 0 before the unsigned cast, and explode_grenade takes 0 as no
        // item.
        p.item = static_cast<std::uint64_t>(std::max<std::int64_t>(0, t.item));
        const auto thrower = session.players.find(t.from);
        // In "royale" each thrower is hostile, as is one the session does not know; otherwise the
        // team decides.
        p.hostile = session.mode == "royale" || thrower == session.players.end() || thrower->second.team != session.team;
        p.kind = t.slot;
        list.push_back(std::move(p));
    }
    return dropped;
}

// 19. The own throw, re-equipping after it, other players' throws, every projectile's
// flight, the medical kits' pick-ups (online: the server heals), then the explosions of this
// frame.
void App::stage_throwing(float dt) {
    trace(Stage::Throwing);
    Match& m = *match;
    const FrameView& v = frame_state.view;

    // A negative throw_t means that no throw is pending. The release happens in the one frame
    // where the countdown crosses zero, and a player who died before then throws nothing.
    if (m.throw_t >= 0 && (m.throw_t -= dt) < 0) {
        m.throw_t = -1;
        if (own_alive()) {
            const weapon::WeaponDef weapon = *current_weapon_def();
            ExplosionParams params = params_of(weapon);
            params.throw_speed += tagrules::tuning_value("ThrowSpeed");
            params.time = std::max(0.0f, params.time + tagrules::tuning_value("BombTime"));
            // Slot kind 5 is kept and anything else goes out as 4, so the message and the local
            // projectile agree.
            const std::uint8_t kind = weapon.kind == 5 ? 5 : 4;
            if (mode != AppMode::Treino && session) {
                lib::Json msg = lib::Json::object();
                msg["t"] = "fx";
                msg["k"] = "nade";
                msg["id"] = session->my_id;
                msg["p"] = lib::Json::array({number(v.eye.x), number(v.eye.y), number(v.eye.z)});
                const glm::vec3 vel = v.forward * params.throw_speed;
                msg["v"] = lib::Json::array({number(vel.x), number(vel.y), number(vel.z)});
                msg["wi"] = weapon.item < 1 ? kDefaultThrowItem : weapon.item;
                msg["sl"] = kind;
                msg["med"] = params.kind == "medkit";
                send_json(*session, std::move(msg));
            }
            Projectile p;
            p.pos = p.start = v.eye;
            p.dir = v.forward;
            p.speed = params.throw_speed;
            p.fuse = params.time;
            // Speed and fuse are read above before params is moved away, and the network message
            // is built earlier still.
            p.params = std::move(params);
            p.item = weapon.item;
            p.own = true;
            p.kind = kind;
            m.projectiles.push_back(std::move(p));
            log_combat("granada lancada");
            m.throw_cooldown = kThrowCooldown;
        }
    }

    if (session) {
        // The exchange empties the session's queue, so each throw is taken over once, whether it
        // was accepted or dropped.
        const std::size_t dropped =
            take_remote_throws(m.projectiles, std::exchange(session->grenades, {}), *session, m.loadout, effects);
        // The flag is set only when something was dropped, since && skips the exchange otherwise.
        if (dropped > 0 && !std::exchange(m.throws_refused_logged, true))
            lib::log(fmt::format("granadas: lista cheia ({} no ar), {} lancamentos de outros jogadores ignorados "
                                 "(so a primeira vez e registrada)",
                                 m.projectiles.size(), dropped));
    }

    // Once the cooldown after a throw ends, a throwing weapon with nothing left gives way to
    // weapon 0.
    if (m.throw_cooldown >= 0 && (m.throw_cooldown -= dt) < 0) {
        m.throw_cooldown = -1;
        if (current_weapon_def()->class_name == "throw" && m.fp_view && m.fp_view->mag_count == 0) switch_weapon(0);
    }

    // A blast holds copies, because its projectile is erased before the explosion is carried out.
    struct Blast {
        ExplosionParams params;
        glm::vec3 pos;
        bool own;
        std::uint64_t item;
    };
    std::vector<Blast> blasts;
    if (m.world) {
        const scene::Scene& s = m.world->scene;
        const physics::CollisionGrid& grid = s.hit_grid ? *s.hit_grid : s.shot_grid;
        for (Projectile& p : m.projectiles) {
            // Read before the step, so the trail also gets the point where the flight ends.
            const bool flying = p.speed >= kResting;
            const bool due = step_projectile(p, grid, dt);
            if (flying) {
                fx::TrailState trail{p.trail_time, p.trail_prev};
                effects.add_trail_point(trail, p.pos, dt);
                p.trail_time = trail.elapsed;
                p.trail_prev = trail.last;
            }
            // A kit whose time has run out does not explode; it just leaves the list below.
            if (due && p.params.kind != "medkit") blasts.push_back({p.params, p.pos, p.own, p.item});
        }
    }
    std::erase_if(m.projectiles, [](const Projectile& p) { return p.fuse <= 0; });

    // Another player healed by the server took the kit nearest to it; the bots this client
    // runs pick theirs up here.
    if (session) {
        for (const std::string& id : std::exchange(session->heals, {})) {
            const auto pl = session->players.find(id);
            // The own player and the hosted bots lose their kit from the list in the pick-up
            // below. Handling their heals here too would remove a second one.
            if (id == session->my_id || m.hosted_bots.contains(id) || pl == session->players.end()) continue;
            const glm::vec3 at(pl->second.pos[0], pl->second.pos[1], pl->second.pos[2]);
            auto nearest = m.projectiles.end();
            float best = kRemoteKitReach;
            for (auto it = m.projectiles.begin(); it != m.projectiles.end(); ++it) {
                const float d = glm::distance(it->pos, at);
                if (it->params.kind == "medkit" && d < best) {
                    best = d;
                    nearest = it;
                }
            }
            if (nearest != m.projectiles.end()) m.projectiles.erase(nearest);
        }
    }
    // Medical kits: the own player, then the hosted bots that are hurt, pick them up (online
    // the server heals on "heal").
    const bool online_match = mode != AppMode::Treino && session;
    struct Candidate {
        std::optional<std::string> bot;   // none: the own player
        glm::vec3 feet;
    };
    // Only the living who are hurt may take a kit, so at full health one walks over it. The own
    // player stands first and therefore wins when a bot reaches the same kit.
    std::vector<Candidate> candidates;
    if (m.player && (online_match ? !session->dead && session->hp >= 1 && session->hp <= 99
                                  : m.health > 0 && m.health < 100))
        candidates.push_back({std::nullopt, m.player->mover.pos});
    if (online_match)
        for (const auto& [id, b] : m.hosted_bots)
            if (const auto r = session->players.find(id);
                r != session->players.end() && !r->second.dead && r->second.hp > 0 && r->second.hp < 100)
                candidates.push_back({id, b.mover.pos});
    for (auto it = m.projectiles.begin(); !candidates.empty() && it != m.projectiles.end();) {
        const Projectile& p = *it;
        if (p.params.kind != "medkit") {
            ++it;
            continue;
        }
        const float r = p.params.range > 0 ? p.params.range : kKitReach;
        const auto taker = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
            // A thrower cannot take back the own kit during its first half second, when it is
            // still leaving the hand. Hosted bots are not held up by this.
            if (!c.bot && p.own && p.life < kKitOwnDelay) return false;
            const glm::vec3 d = c.feet - p.pos;
            const float flat = d.x * d.x + d.z * d.z;
            // The reach is compared with squared distances, so 0.85 means about 0.92 m. The second
            // test takes a kit up to 1.75 above the feet if it is close enough on the ground
            // plane.
            return glm::dot(d, d) < r || (d.y <= 0 && d.y >= -kKitDrop && flat < r);
        });
        if (taker == candidates.end()) {
            ++it;
            continue;
        }
        const float heal = p.params.damage > 0 ? p.params.damage : kKitHeal;
        // Online this only asks for the healing, and the computed amount serves the toast alone.
        // In training the health rises at once and stops at 100: 80 plus 40 gives 100.
        if (online_match) send_json(*session, lib::Json{{"t", "heal"}, {"target", taker->bot.value_or(session->my_id)}});
        else m.health = std::min(100.0f, m.health + heal);
        if (mixer.has_output()) mixer.play(kKitSound, audio::SoundPos::at(p.pos), kKitVolume);
        if (!taker->bot) chat.show_toast(fmt::format("+{} HP", lib::float_text(heal)));
        // Both erasures come last, since p refers into the projectiles and taker into the
        // candidates. Removing the taker limits each one to a single kit per frame.
        it = m.projectiles.erase(it);
        candidates.erase(taker);
    }

    // Explosions come after the pick-ups, so healing counts first: in training, 20 health plus a
    // kit of 40 survives a blast of 50 with 10 left.
    for (const Blast& b : blasts) explode_grenade(b.pos, b.own, b.params, b.item);
}

}  // namespace app
