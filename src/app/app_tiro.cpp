// One bullet of the game: whom the own shot hits and for how much, what it leaves in the
// world, somebody else's shot seen and heard, breakables with their stages and blasts, and
// the messages a shot builds for the session.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

constexpr float kShotRange = 200;           // the scene's own limit
constexpr float kTracerMiss = 60;           // a tracer into the open
constexpr float kSurfaceReach = 0.5f;       // past a surface, where its terrain kind is read
using app::interno::kHitMarker;
using app::interno::kHitPulse;
using app::interno::kShakeReach;
using app::interno::kDamageFlash;
using app::interno::kWallHit;
constexpr float kHitVolume = 0.8f, kRemoteFireVolume = 0.9f, kWallVolume = 0.45f;
constexpr float kPaneLoss = 0.9f;           // body damage kept per pane passed
// Damage factor of the own shot while `input.auto_fire.scoped` is set. It is applied after the
// minimum of 1, so such a hit can still end below 1.
constexpr float kScopedAuto = 0.7f;
constexpr float kBareRadius = 0.38f, kBareHeight = 1.8f;   // a bot not posed yet
// Heights that split the bare cylinder into parts: a hit at 1.6 is above 1.52 and counts as part
// 0, one at 1.2 as part 1, one at 0.5 as part 4.
constexpr float kBareHead = 1.52f, kBareBody = 0.9f;
constexpr float kMuzzleAhead = 0.8f, kMuzzleSide = 0.08f, kMuzzleDown = 0.08f;
constexpr float kSmokeAlong = 0.5f;
// A sight line shorter than kBlastNear counts as open without a ray, and longer rays stop
// kBlastShort before the aimed point, so a surface touching the body does not shield it.
constexpr float kBlastReach = 5, kBlastDamage = 255, kBlastNear = 0.3f, kBlastShort = 0.2f;
constexpr float kEffectSeconds = 6;
constexpr const char* kHeadHit = "sound/character/action/ch_head_hit_1.wav";
constexpr const char* kBodyHit[2] = {"sound/weapon/common/hit/wm_hit_human_1.wav",
                                     "sound/weapon/common/hit/wm_hit_human_2.wav"};

// The nearest thing the bullet hits. `bot` indexes the match's bots in training only; online it
// stays 0 and the RemoteTarget tells who was hit. Part 0 is the head.
struct Target {
    std::size_t bot = 0;
    float distance = 0;
    std::uint64_t part = 0;
};

// A number of a message: null when it is not finite, else rounded to `step`.
lib::Json number(float v, double step) {
    if (!std::isfinite(v)) return nullptr;
    // Rounding in double keeps the float's long decimal tail out of the message: 1.2345 at step
    // 0.01 is 123.45 steps, rounds to 123 and becomes 1.23.
    return std::round(static_cast<double>(v) / step) * step;
}

lib::Json vector3(glm::vec3 v, double step) { return lib::Json::array({number(v.x, step), number(v.y, step), number(v.z, step)}); }

// The normal of a surface turned toward the shooter.
glm::vec3 facing_shooter(glm::vec3 normal, glm::vec3 dir) { return glm::dot(normal, dir) > 0 ? -normal : normal; }

// Reads a whole decimal integer. std::from_chars rejects a leading "+", so it is skipped by hand:
// "+12" gives 12, while "12a", "+" and an empty text give nothing.
std::optional<std::int64_t> signed_number(std::string_view text) {
    std::int64_t v = 0;
    const char* first = text.data();
    if (!text.empty() && text.front() == '+') ++first;
    auto [p, ec] = std::from_chars(first, text.data() + text.size(), v);
    if (ec != std::errc{} || p != text.data() + text.size() || first == text.data() + text.size()) return std::nullopt;
    return v;
}

// A terrain number as the impact tables index it (beyond 32 bits: no row).
std::int32_t terrain_number(std::uint32_t kind) {
    return kind > static_cast<std::uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(kind);
}

// The camera shake of a blast at `centre` felt by a body at `body`.
void blast_shake(fx::CameraShake& shake, glm::vec3 body, glm::vec3 centre) {
    const float d = glm::distance(body, centre);
    // Written as a negated comparison so that a NaN distance also leaves the shake alone. A blast
    // within reach replaces whatever shake was running.
    if (!(d < kShakeReach)) return;
    // Falls linearly from 1 at the centre to 0 at kShakeReach. Halfway out w is 0.5, which makes
    // the shake values 1.25, 5, 0.2 and 0.5.
    const float w = 1 - d / kShakeReach;
    shake = {true, 5 * w * w, 10 * w, 0.2f, std::max(w, 0.01f), 0};
}

}  // namespace

// ---- Free helpers -------------------------------------------------------------------------

float range_falloff(const weapon::WeaponDef& w, float d) {
    // The factor falls linearly up to the weapon's range and is flat beyond it. With range 50 and
    // dpd 0.4, a distance of 25 gives 1 - 0.4 * 0.5 = 0.8, and 50 or more gives 0.6. A weapon
    // without a positive range and dpd loses nothing.
    if (!(w.range > 0 && w.dpd > 0)) return 1;
    float q = d / w.range;
    if (std::isnan(q)) q = 1;
    return 1 - std::min(1.0f, w.dpd) * std::min(1.0f, q);
}

// Casts the ray against each terrain grid and keeps the kind of the nearest hit. When no grid is
// hit within `limit` the answer is kind 1, so callers get a usable row index in that case too.
std::uint32_t surface_kind(const scene::Scene& scene, glm::vec3 o, glm::vec3 d, float limit) {
    std::uint32_t kind = 1;
    std::optional<float> nearest;
    for (const scene::TerrainGrid& g : scene.terrain_grids) {
        const auto h = g.grid.raycast(o, d, limit);
        if (h && (!nearest || h->distance < *nearest)) {
            nearest = h->distance;
            kind = static_cast<std::uint32_t>(g.terrain);
        }
    }
    return kind;
}

// The distance limit is measured to `point` itself, then cover is tested toward two heights above
// it. One open line is enough, so a low obstacle that hides the lower point still lets the blast
// through to the upper one.
bool blast_reaches(glm::vec3 centre, const world::World& world, glm::vec3 point) {
    if (glm::distance(point, centre) > kBlastReach) return false;
    for (const float lift : {1.5f, 1.0f}) {
        const glm::vec3 aim = point + glm::vec3(0, lift, 0);
        const float l = glm::distance(aim, centre);
        // Returning here also keeps the division by `l` below away from zero.
        if (l < kBlastNear) return true;
        if (!world.scene.shot_grid.raycast(centre, (aim - centre) / l, l - kBlastShort)) return true;
    }
    return false;
}

lib::Json shot_message(std::string_view id, std::int64_t ts_ms, glm::vec3 origin, glm::vec3 dir,
                       std::string_view weapon_code) {
    lib::Json m = lib::Json::object();
    m["t"] = "fx";
    m["k"] = "shot";
    m["id"] = id;
    m["ts"] = ts_ms;
    m["o"] = vector3(origin, 0.01);
    m["d"] = vector3(dir, 0.001);
    m["w"] = weapon_code;
    return m;
}

// Damage goes out unrounded, unlike the other numbers of a shot, and becomes null when it is not
// finite. `helm` is sent as 1 or 0 while `head` stays a boolean, and "w" is left out without a
// weapon item.
lib::Json hit_message(std::string_view target, std::string_view from, float damage, bool head, bool helm,
                      std::optional<std::uint64_t> weapon_item) {
    lib::Json m = lib::Json::object();
    m["t"] = "hit";
    m["target"] = target;
    m["from"] = from;
    m["dmg"] = std::isfinite(damage) ? lib::Json(static_cast<double>(damage)) : lib::Json(nullptr);
    m["head"] = head;
    m["helm"] = helm ? 1 : 0;
    if (weapon_item) m["w"] = *weapon_item;
    return m;
}

lib::Json break_message(std::string_view id, float damage, std::string_view from) {
    lib::Json m = lib::Json::object();
    m["t"] = "brk";
    m["id"] = id;
    m["dmg"] = number(damage, 0.01);
    m["from"] = from;
    return m;
}

void send_json(online::OnlineSession& session, lib::Json message) { session.conn.send_json(std::move(message)); }

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(lib::relogio()->parede().time_since_epoch()).count();
}

// Picks the multiplier by the first rule that fits: a form, then infection, then the victim's
// model, then the team's table. The order matters, because a transformed or infected player still
// has a model and a team that would otherwise decide.
std::optional<float> remote_shot_damage(const online::OnlineSession& session, const world::World& world,
                                        const online::RemotePlayer& victim, std::uint64_t part, float base,
                                        float penetration, float automatic) {
    // The multiplier tables are read at 0 to 5, so a larger part number falls on the last entry
    // instead of past the end.
    const std::size_t k = std::min<std::size_t>(part, 5);
    float factor = 0;
    if (victim.form) {
        const auto& [head, body] = kDinoFactors[std::min<std::size_t>(*victim.form, kDinoFactors.size() - 1)];
        factor = k == 0 ? head : body;
    } else if (victim.infected || std::ranges::find(session.zumbi.infected, victim.id) != session.zumbi.infected.end()) {
        factor = online::kDefaultHitParts[k];
    } else if (victim.model_index < world.hit_multipliers.size()) {
        factor = world.hit_multipliers[victim.model_index][k];
    } else {
        factor = (victim.team >= 1 ? world.blue_multipliers : world.red_multipliers)[k];
    }
    const float x = factor * base;
    // A positive hit is raised to at least 1 before the automatic and pane factors. With x = 0.4
    // it becomes 1, and a scoped automatic shot through one pane then deals 0.7 * 0.9 = 0.63.
    const float y = x > 0 ? std::max(1.0f, x) : x;
    const float dmg = automatic * penetration * y;
    // Only a victim with a form can yield nothing; fire_shot then drops the hit altogether, with
    // no message, marker or sound. For other victims a zero result is returned as damage.
    if (victim.form && !(dmg > 0)) return std::nullopt;
    return dmg;
}

// Decides whether a head hit is cancelled and whether it knocks the helmet off, in that order in
// the result. It changes the victim's entry in the session, so it must run once per hit: a second
// call would already find the helmet lost.
AvoidRoll hit_avoid_roll(const world::World& world, online::OnlineSession& session, const std::string& target,
                         const weapon::WeaponDef& weapon, bool enabled, std::uint32_t seed_number) {
    if (!enabled) return {};
    const auto stats = [&](std::string_view code, const lib::Json& parts) {
        const std::int64_t id = world::character_id(code).value_or(0);
        return chara::spawn_stats(world.character_catalogue, static_cast<std::uint64_t>(std::max<std::int64_t>(id, 0)),
                                  parts);
    };
    const chara::ArmourStats shooter = stats(session.chara, session.parts.value_or(lib::Json()));
    const float t = session.elapsed();
    std::uint32_t x = static_cast<std::uint32_t>(wall_ms()) ^ (seed_number * 0x9e3779b1u);
    // The xorshift steps below would stay at zero forever from a zero seed; setting the lowest bit
    // rules that out.
    x |= 1;
    const auto it = session.players.find(target);
    if (it == session.players.end() || it->second.dead) return {};
    online::RemotePlayer& victim = it->second;
    const chara::ArmourStats own = stats(victim.chara, victim.parts);
    // Inside the window opened by an earlier cancelled hit the head hit is cancelled too, and no
    // helmet is reported since it went with that earlier hit.
    if (t < victim.protected_until) return {true, false};
    if (!own.helmet || victim.helmet_lost) return {};
    // The helmet goes with the first head hit that gets this far, whether or not the roll then
    // cancels the damage.
    victim.helmet_lost = true;
    if (weapon.explosion_kind || weapon.class_name == "throw" || !(own.protect > 0)) return {false, true};
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const float u = static_cast<float>(x % 10000) / 10000.0f;
    // The stronger the shooter's side, the rarer the cancel. With pen 10, weapon helmet 10 and
    // protect 40 the limit is 0.5, so about half the rolls cancel. From a limit of 1 on none does,
    // as `u` stays below 1.
    if (u > (shooter.pen + weapon.helmet) / own.protect) {
        victim.protected_until = t + own.prot_time;
        return {true, true};
    }
    return {false, true};
}

// ---- The own bullet -----------------------------------------------------------------------

void App::add_kill_line(std::string text) {
    Match& m = *match;
    m.kill_feed.push_back({std::move(text), lib::relogio()->agora()});
    // Lines are added at the back, so the ones dropped from the front are the oldest.
    if (m.kill_feed.size() > kKillFeedLines)
        m.kill_feed.erase(m.kill_feed.begin(), m.kill_feed.end() - static_cast<std::ptrdiff_t>(kKillFeedLines));
}

// Resolves one own bullet: announces it, finds the wall, finds the nearest target in front of that
// wall, collects the breakables on the way, then applies or sends the damage. Training changes
// bots directly, while online play only sends messages and predicts the outcome.
void App::fire_shot(glm::vec3 o, glm::vec3 d) {
    if (!match || !match->world) return;
    Match& m = *match;
    const world::World& w = *m.world;
    const weapon::WeaponDef weapon = *current_weapon_def();
    const bool training = mode == AppMode::Treino;

    if (!training && session) send_json(*session, shot_message(session->my_id, wall_ms(), o, d, weapon.code));
    log_combat(fmt::format("tiro voce {:.3f} {:.3f} {:.3f}", d.x, d.y, d.z));

    const scene::SceneRayHit ray = w.scene.raycast(o, d);
    // The distance to the wall limits the target search, so nobody behind a solid surface can be
    // hit.
    const float limit = ray.hit ? ray.hit->distance : kShotRange;

    std::optional<Target> target;
    if (training) {
        for (std::size_t i = 0; i < m.bots.size(); ++i) {
            const bots::Bot& b = m.bots[i];
            // A bot under spawn protection cannot be hurt, as a protected player cannot.
            if (b.state != 1 || !(b.health > 0) || b.world_matrices.empty() || b.protect_t > 0) continue;
            online::HitResult h;
            if (!b.hit_spheres.empty()) {
                h = online::ray_hit_player(b.hit_spheres, b.mover.pos, o, d, limit);
            } else if (auto c = online::ray_upright_cylinder(b.mover.pos, kBareRadius, kBareHeight, o, d, limit)) {
                h = {true, c->first, c->second > kBareHead ? 0u : c->second > kBareBody ? 1u : 4u};
            }
            // Bots are tested in list order, so a later one replaces the target only when it is
            // strictly nearer.
            if (h.hit && (!target || h.distance < target->distance)) target = Target{i, h.distance, h.part};
        }
    }
    // Online the remote players are the targets, tested against the capsules of the pose
    // drawn this frame.
    std::optional<RemoteTarget> remote;
    if (!training && session) {
        remote = remote_target(o, d, limit, true);
        if (remote) target = Target{0, remote->hit.distance, remote->hit.part};
    }

    // The panes before the target (every one without a target) weaken the bullet; the
    // breakables among them, or the one that stopped a missed bullet, take their share.
    std::vector<std::pair<std::size_t, float>> broken;
    std::uint32_t panes = 0;
    for (const scene::PassHit& p : ray.passed) {
        if (target && !(p.distance < target->distance)) continue;
        ++panes;
        // Only the index and damage are noted here. The breakables are damaged at the end, because
        // an explosion in training can kill bots and must not come before the bullet's own hit.
        if (auto b = w.scene.breakable_at(p.triangle)) broken.emplace_back(*b, weapon.damage * range_falloff(weapon, p.distance));
    }
    if (!target && ray.hit)
        if (auto b = w.scene.breakable_at(ray.hit->triangle))
            broken.emplace_back(*b, weapon.damage * range_falloff(weapon, ray.hit->distance));

    if (target) {
        std::optional<float> estimate;
        const bool head = target->part == 0;
        const float base = std::round(weapon.damage * range_falloff(weapon, target->distance));
        // A head hit ignores the panes. For the body each one keeps 0.9, so two panes leave 0.81
        // of the damage.
        const float penetration = head ? 1.0f : std::pow(kPaneLoss, static_cast<float>(panes));
        const float automatic = input.auto_fire.scoped ? kScopedAuto : 1.0f;

        if (remote) {
            // The server takes the sent damage as it stands: the item factor and the
            // headhunter rule are the local estimate's, never the message's.
            const auto p = session->players.find(remote->id);
            if (p == session->players.end()) {
                remote.reset();
            } else {
                const std::optional<float> dmg =
                    remote_shot_damage(*session, w, p->second, target->part, base, penetration, automatic);
                if (!dmg) {
                    // The body hit counts for nothing, but the panes were still struck and take
                    // their damage before leaving.
                    for (const auto& [index, damage] : broken) hit_breakable(index, damage);
                    return;
                }
                const AvoidRoll roll = hit_avoid_roll(w, *session, remote->id, weapon, head, frame_count);
                // A cancelled hit is still sent, with damage 0, so that the message can carry the
                // lost helmet.
                const float sent = roll.cancelled ? 0.0f : *dmg;
                if (!session->result)
                    send_json(*session, hit_message(remote->id, session->my_id, sent, head, roll.helmet, weapon.item));
                log_combat(fmt::format("acerto voce em {} {:.1f}", remote->id, sent));
                // Used only by predict_kill below. The weapon class factor is skipped for the
                // head, and the item factor comes in here because the sent value leaves it out.
                estimate = sent * (head ? 1.0f : online::weapon_class_factor(weapon.class_name, weapon.damage)) *
                           tagrules::damage_factor(tagrules::item_effects(), weapon.class_name, {});
            }
        } else {
        const float x = w.blue_multipliers[std::min<std::size_t>(target->part, 5)] * base;
        const float y = x > 0 ? std::max(1.0f, x) : x;
        float dmg = tagrules::damage_factor(tagrules::item_effects(), weapon.class_name, {}) * automatic * penetration * y;
        if (m.rules.sp == "headhunter" && !head && dmg > 0) dmg = 1;
        bots::Bot& b = m.bots[target->bot];
        b.hit_source = m.player ? std::optional(m.player->mover.pos) : std::nullopt;
        b.death_letter = head ? 'H' : 'A';
        // Only bots with health above 0 can become the target, so the branch below counts each
        // death by bullet once.
        b.health -= dmg;
        log_combat(fmt::format("acerto voce em bot {} {:.1f}", target->bot + 1, dmg));
        if (b.health <= 0) {
            b.time_dead = 0;
            log_combat(fmt::format("morte bot {}", target->bot + 1));
            ++m.kills;
            add_kill_line(fmt::format("{}  >  Bot {}{}", account.nick.empty() ? "Você" : account.nick, target->bot + 1,
                                      head ? "  (HS)" : ""));
        }
        }

        m.hit_marker_t = kHitMarker;
        if (canvas.hit_effect || lib::env::get("KV_ACERTO")) canvas.hit_marker = kHitPulse;
        // Left for spawn_bullet_impact, which takes it as the end of the tracer and clears it. A
        // missed bullet writes nothing here.
        effects.impact_distance = target->distance;
        if (mixer.has_output())
            mixer.play(head ? kHeadHit : kBodyHit[frame_count % 2], audio::SoundPos::at(o + d * target->distance),
                       kHitVolume);
        if (remote && estimate) session->predict_kill(remote->id, *estimate, head);
    }

    for (const auto& [index, damage] : broken) hit_breakable(index, damage);
}

// Draws what the own bullet leaves behind: smoke, wall mark and pane marks. It relies on fire_shot
// having run first for the same bullet, since that is where the target's distance comes from.
void App::spawn_bullet_impact(glm::vec3 o, glm::vec3 d) {
    if (!match || !match->world) return;
    const scene::Scene& scene = match->world->scene;
    const weapon::WeaponDef weapon = *current_weapon_def();
    // Taking the value and emptying it in one step keeps this hit from shortening the tracer of
    // the next bullet.
    const std::optional<float> target = std::exchange(effects.impact_distance, std::nullopt);

    const scene::SceneRayHit ray = scene.raycast(o, d);
    const bool wall = !target && ray.hit;
    // The tracer ends at the target if there was one, else at the wall, else after a fixed length.
    // A body stops the bullet, so with a target the wall gets no mark and panes beyond it get none
    // either.
    const float end = target ? *target : ray.hit ? ray.hit->distance : kTracerMiss;

    const std::optional<fx::WeaponFx> set = effects.weapon_effects(static_cast<std::int64_t>(weapon.item), weapon.code);
    const std::int64_t class_id = set ? set->classId : -1;
    if (set && set->tracer) {
        // Horizontal right of the shot: looking along (0, 0, -1) it is (1, 0, 0), which puts the
        // muzzle at (0.08, -0.08, -0.8) from the eye. Straight up or down the length is 0 and the
        // sideways offset is dropped.
        glm::vec3 side(-d.z, 0, d.x);
        const float l = glm::length(side);
        side = l > 0 ? side / l : glm::vec3(0);
        const glm::vec3 muzzle = o + kMuzzleAhead * d + kMuzzleSide * side + glm::vec3(0, -kMuzzleDown, 0);
        effects.spawn_bullet_smoke(*set->tracer, muzzle, o + end * d);
    }
    if (wall) {
        const physics::RayHit& h = *ray.hit;
        effects.spawn_impact(h.point, facing_shooter(h.normal, d), class_id, weapon.melee, weapon.kind,
                             terrain_number(surface_kind(scene, o, d, h.distance + kSurfaceReach)));
        if (mixer.has_output()) mixer.play(kWallHit[frame_count % 2], audio::SoundPos::at(h.point), kWallVolume);
    }
    for (const scene::PassHit& p : ray.passed)
        if (p.distance < end)
            effects.spawn_impact(p.point, facing_shooter(p.normal, d), class_id, weapon.melee, weapon.kind,
                                 terrain_number(surface_kind(scene, o, d, p.distance + kSurfaceReach)));
}

// ---- Other shooters -----------------------------------------------------------------------

void App::show_remote_shot(glm::vec3 o, glm::vec3 d, std::string_view name, std::optional<glm::vec3> muzzle) {
    // The direction should be about one unit long. A squared length under 0.5, as from an empty
    // vector, would give a meaningless ray.
    if (!match || !match->world || glm::dot(d, d) < 0.5f) return;
    const world::World& w = *match->world;
    const std::string key = lib::to_lower(name);

    // The first match wins: the world's other weapons, its kit, the primary, then the built-in
    // rifles. The name is compared in lower case.
    std::optional<weapon::WeaponDef> def;
    for (const auto* list : {&w.others, &w.kit})
        for (const world::WeaponEntry& e : *list)
            if (!def && weapon_name_matches(key, e.def)) def = e.def;
    if (!def && weapon_name_matches(key, w.primary)) def = w.primary;
    if (!def) def = weapon::builtin_rifle(key);

    // Sound registered under the name first, then the definition's own, and only then
    // load_weapon_assets, so that call is reached only when the first two have nothing.
    std::string sound;
    if (auto it = w.fire_sounds.find(key); it != w.fire_sounds.end()) sound = it->second;
    else if (def && !def->fire_sound.empty()) sound = def->fire_sound;
    else sound = load_weapon_assets(name);
    if (mixer.has_output() && !sound.empty()) mixer.play(sound, audio::SoundPos::at(o), kRemoteFireVolume);

    // Without a definition the name itself may be an item number; a name that is no number looks
    // the effects up as item 0 with the lower-case name.
    const std::optional<fx::WeaponFx> set =
        def ? effects.weapon_effects(static_cast<std::int64_t>(def->item), def->code)
            : effects.weapon_effects(signed_number(name).value_or(0), key);
    const std::int64_t class_id = set ? set->classId : -1;
    const std::uint8_t kind = def ? def->kind : 1;

    const scene::Scene& scene = w.scene;
    const scene::SceneRayHit ray = scene.raycast(o, d);
    const float end = ray.hit ? ray.hit->distance : kTracerMiss;
    for (const scene::PassHit& p : ray.passed)
        effects.spawn_impact(p.point, facing_shooter(p.normal, d), class_id, false, kind,
                             terrain_number(surface_kind(scene, o, d, p.distance + kSurfaceReach)));
    if (set && set->tracer) {
        const glm::vec3 start = muzzle.value_or(o + kMuzzleAhead * d), stop = o + end * d;
        // A muzzle given by the caller can lie at or beyond the wall the ray hit. Smoke is drawn
        // only when its end is more than 0.5 ahead of the start along the shot, so it never runs
        // backwards.
        if (glm::dot(stop - start, d) > kSmokeAlong) effects.spawn_bullet_smoke(*set->tracer, start, stop);
    }
    if (ray.hit) {
        const physics::RayHit& h = *ray.hit;
        effects.spawn_impact(h.point, facing_shooter(h.normal, d), class_id, false, kind,
                             terrain_number(surface_kind(scene, o, d, h.distance + kSurfaceReach)));
        if (mixer.has_output()) mixer.play(kWallHit[frame_count % 2], audio::SoundPos::at(h.point), kWallVolume);
    }
}

// Answers only whether somebody is in the line of fire, so the bot loop stops at the first hit
// instead of looking for the nearest. Without a session only living, posed bots of team 1 count
// there.
bool App::ray_hit_players(glm::vec3 o, glm::vec3 d, float max_distance) const {
    if (!match) return false;
    if (!session) {
        for (const bots::Bot& b : match->bots)
            if (b.team == 1 && b.health > 0 && !b.world_matrices.empty() &&
                online::ray_hit_player(b.hit_spheres, b.mover.pos, o, d, max_distance).hit)
                return true;
    }
    return remote_target(o, d, max_distance, true, true).has_value();
}

// ---- Breakables ---------------------------------------------------------------------------

void App::hit_breakable(std::size_t index, float damage) {
    if (!match || !match->world) return;
    const auto& list = match->world->scene.breakables;
    // The negated comparison also turns away a NaN damage. A breakable whose damage has reached
    // its health takes no more, so a second hit from the same bullet does nothing.
    if (index >= list.size() || !(damage > 0) || list[index].damage >= list[index].health) return;
    const scene::Breakable& b = list[index];
    // Online the local scene is not touched: the hit is only reported, and not even that once the
    // match has a result.
    if (mode != AppMode::Treino && session) {
        if (!session->result) send_json(*session, break_message(b.id, damage, session->my_id));
        return;
    }
    // The second argument is the accumulated total, not this hit's share: 30 already taken plus a
    // hit of 20 passes 50.
    break_breakable(index, b.damage + damage, true);
}

// Sets a breakable's total damage and plays what follows. With `by_me` false it still shows
// effects and shakes the camera but hurts nobody; damage is dealt only for the player's own
// blasts.
void App::break_breakable(std::size_t index, float total, bool by_me) {
    if (!match || !match->world) return;
    Match& m = *match;
    world::World& w = *m.world;
    // One large hit can enter several stages at once, and each of them gets its own effect and, if
    // it explodes, its own blast.
    const std::vector<std::uint32_t> entered = w.scene.damage_breakable(index, total);
    for (const std::uint32_t k : entered) {
        const scene::Breakable& b = w.scene.breakables[index];
        const scene::BreakStage& stage = b.stages[k];
        if (stage.fx) {
            effects.prepare(*stage.fx);
            effects.spawn(*stage.fx, b.centre, glm::vec3(0, 1, 0), 1, kEffectSeconds, true, false, false);
        }
        if (!stage.exp) continue;
        if (m.player) blast_shake(effects.shake, m.player->mover.pos, b.centre);
        if (by_me) {
            const std::optional<glm::vec3> source = m.player ? std::optional(m.player->mover.pos) : std::nullopt;
            if (mode == AppMode::Treino) {
                std::vector<std::size_t> killed;
                for (std::size_t i = 0; i < m.bots.size(); ++i) {
                    bots::Bot& bot = m.bots[i];
                    if (!(bot.health > 0) || !blast_reaches(b.centre, w, bot.mover.pos)) continue;
                    bot.hit_source = source;
                    bot.death_letter = 'B';
                    bot.health -= kBlastDamage;
                    if (bot.health <= 0) {
                        bot.time_dead = 0;
                        // Bots in another state take the damage too but do not count as kills. The
                        // kill lines are added after the loop.
                        if (bot.state == 1) killed.push_back(i);
                    }
                }
                if (m.player && blast_reaches(b.centre, w, m.player->mover.pos)) {
                    m.health -= kBlastDamage;
                    m.damage_flash_t = kDamageFlash;
                }
                for (const std::size_t i : killed) {
                    ++m.kills;
                    add_kill_line(fmt::format("Você  >  Bot {}", i + 1));
                }
            } else if (session && !session->result) {
                // Whoever the blast reaches, on either side.
                const std::uint64_t item = current_weapon_def()->item;
                for (const auto& [id, p] : session->players) {
                    if (p.dead || !p.visible || !blast_reaches(b.centre, w, glm::vec3(p.pos[0], p.pos[1], p.pos[2])))
                        continue;
                    send_json(*session, hit_message(id, session->my_id, kBlastDamage, false, false, item));
                    log_combat(fmt::format("explosao voce em {}", id));
                }
                // The shooter is not spared: the own hit is sent with the same id as target and
                // sender. In training the same blast lowers `m.health` directly.
                if (m.player && own_alive() && blast_reaches(b.centre, w, m.player->mover.pos))
                    send_json(*session, hit_message(session->my_id, session->my_id, kBlastDamage, false, false, item));
            }
        }
        lib::log(fmt::format("quebravel {} explodiu (meu: {})", index, by_me));
    }
}

}  // namespace app
