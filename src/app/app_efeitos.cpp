// The effects stage of the frame: the laser sight, the muzzle flashes and shells of the own
// weapon and of the bots, the effects update with its particle lists, and the effect sounds.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include "app/app.hpp"
#include "modos/modes.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

constexpr float kLaserReach = 400;
constexpr float kFlashReach = 40;
constexpr float kFlashEpsilon = 0.0001f;
constexpr float kViewFlashSeconds = 1.5f;
constexpr float kShellAlong = 0.35f;
using app::interno::kDegToRad;
using app::interno::kGrenadeItem;
constexpr const char* kGrenadeName = "k400";
const glm::vec3 kBotMuzzle(0, 0, 0.6f);

// Replaces the shooter's last seen timer; whether it was re-armed since (a shot).
bool flash_due(std::map<std::string, float, std::less<>>& seen, const std::string& key, float timer) {
    const auto it = seen.find(key);
    const std::optional<float> previous = it == seen.end() ? std::nullopt : std::optional(it->second);
    seen.insert_or_assign(key, timer);
    return timer > previous.value_or(0) + kFlashEpsilon;
}

struct Flash {
    glm::vec3 pos{0}, dir{0};
    std::string effect;
};

}  // namespace

// Step 1: where the laser sight shows, when the weapon in hand has one and it is aimed.
void App::aim_laser() {
    effects.laser_target.reset();
    Match& m = *match;
    const weapon::WeaponDef* w = current_weapon_def();
    if (!m.world || !m.player || !w || !w->laser || !own_alive() || m.spectate.active) return;
    if (!weapon::dot_sight_up(*w, m.recoil.zoom_level != 0, m.special_aim)) return;
    const glm::vec3 eye = frame_state.camera.eye;
    glm::vec3 origin = eye, dir;
    if (m.fp_view && m.fp_view->reload_timer > 0 && effects.muzzle) {
        const glm::mat4 to_world = glm::inverse(frame_state.camera.view);
        origin = glm::vec3(to_world * glm::vec4(effects.muzzle->origin, 1));
        dir = glm::vec3(to_world * glm::vec4(effects.muzzle->axes[1], 0));
        const float l = glm::length(dir);
        dir = l > 0 ? dir / l : glm::vec3(0);
    } else {
        const float p = m.player->pitch + m.recoil.v_kick * kDegToRad;
        const float yaw = m.player->yaw;
        dir = {-std::sin(yaw) * std::cos(p), std::sin(p), -std::cos(yaw) * std::cos(p)};
    }
    const bool hit = m.world->scene.shot_grid.raycast(origin, dir, kLaserReach).has_value() ||
                     ray_hit_players(origin, dir, kLaserReach);
    if (hit) effects.laser_target = origin + dir;
}

// Steps 2 to 6: effects prepared, the own muzzle, and the flashes of the bots.
void App::spawn_muzzle_effects() {
    Match& m = *match;
    const world::World& w = *m.world;
    const weapon::WeaponDef* in_hand = current_weapon_def();
    const std::optional<fx::WeaponFx> own =
        in_hand ? effects.weapon_effects(static_cast<std::int64_t>(in_hand->item), in_hand->code) : std::nullopt;
    if (own) effects.prepare(own->fireEffect);
    effects.prepare_weapon_effects();
    if (auto g = effects.weapon_effects(kGrenadeItem, kGrenadeName)) effects.prepare(g->fireEffect);

    // The own weapon: its model's muzzle point carried into the view.
    const std::optional<world::WeaponModel>* model = nullptr;
    if (m.weapon_index == 0) model = &w.primary_model;
    else if (m.weapon_index - 1 < w.kit.size()) model = &w.kit[m.weapon_index - 1].model;
    const std::optional<glm::mat4> dummy = model && *model ? find_fx_dummy(**model) : std::nullopt;
    if (dummy) {
        glm::vec3 shell_point(0);
        std::optional<glm::vec3> muzzle;   // this frame's, in view space
        if (m.fp_view) {
            const glm::mat4 M = mat4_mul(m.fp_view->weapon_attach, *dummy);
            shell_point = glm::vec3(m.fp_view->weapon_attach * glm::vec4(kShellAlong * glm::vec3((*dummy)[3]), 1));
            // A hand-cycled weapon ejects its shell at the cycle, when the view flags it.
            effects.muzzle = fx::MuzzleFrame{{glm::vec3(M[0]), glm::vec3(M[1]), glm::vec3(M[2])}, glm::vec3(M[3])};
            muzzle = glm::vec3(M[3]);
            if (std::exchange(m.fp_view->bolt_event, false)) effects.spawn_ballistic_particle(shell_point);
        }
        const bool due = flash_due(effects.flash_times, "me", m.muzzle_flash_t);
        const bool gun = in_hand && in_hand->class_name != "c4" && in_hand->class_name != "throw" && !in_hand->melee;
        if (due && gun) {
            if (const auto fire = keep_fire_effect(own, *in_hand); fire && muzzle) {
                const float s = std::clamp(glm::length(*muzzle) / 0.83f, 0.5f, 1.0f) * 0.5f;
                effects.spawn(fire->fireEffect, *muzzle, std::nullopt, s, kViewFlashSeconds, true, true, true);
            }
            if (!own || !own->manual_cycle) effects.spawn_ballistic_particle(shell_point);
        }
    }

    // The bots: their weapon's fire effect at their muzzle, else the primary's.
    std::vector<Flash> flashes;
    std::string fallback;
    if (auto p = effects.weapon_effects(static_cast<std::int64_t>(w.primary.item), w.primary.code)) fallback = p->fireEffect;
    const std::optional<glm::mat4> primary_dummy = w.primary_model ? find_fx_dummy(*w.primary_model) : std::nullopt;
    const glm::vec3 offset = primary_dummy ? glm::vec3((*primary_dummy)[3]) : kBotMuzzle;
    for (std::size_t i = 0; i < m.bots.size(); ++i) {
        const bots::Bot& b = m.bots[i];
        if (!flash_due(effects.flash_times, "b" + std::to_string(i), b.muzzle_flash_t)) continue;
        const auto set = effects.weapon_effects(lib::parse_i64(b.weapon_name).value_or(0), b.weapon_name);
        const std::string name = set && !set->fireEffect.empty() ? set->fireEffect : fallback;
        flashes.push_back({glm::vec3(b.right_hand * glm::vec4(offset, 1)),
                           {-std::sin(b.heading), 0, -std::cos(b.heading)}, name});
    }
    // The other players: at the muzzle of the weapon in their hand, along their aim. One not
    // drawn this frame (the killcam's killer, the watched player) shows no flash either.
    if (session)
        for (const auto& [id, p] : session->players) {
            // Its timer is followed while hidden, so that a shot fired then flashes nowhere later.
            const bool due = flash_due(effects.flash_times, id, p.shot_flash);
            if (p.palette.empty() || frame_state.hidden_players.contains(id) || !due) continue;
            const auto set = effects.weapon_effects(lib::parse_i64(p.weapon_text).value_or(0), p.weapon_text);
            const std::string name = set && !set->fireEffect.empty() ? set->fireEffect : fallback;
            const glm::vec3 at(p.right_hand * glm::vec4(muzzle_attachment(p.weapon_text), 1));
            flashes.push_back({at,
                               {-std::cos(p.pitch) * std::sin(p.yaw), std::sin(p.pitch), -std::cos(p.pitch) * std::cos(p.yaw)},
                               name});
        }

    const glm::vec3 eye = frame_state.camera.eye;
    for (const Flash& f : flashes) {
        if (!(glm::distance(f.pos, eye) < kFlashReach) || f.effect.empty()) continue;
        effects.prepare(f.effect);
        effects.spawn(f.effect, f.pos, f.dir, 1.0f, kViewFlashSeconds, false, false, false);
    }
}

// 26. Effects: the particle lists of this frame; their sounds played or dropped.
void App::stage_effects(float dt) {
    trace(Stage::Effects);
    if (live_match()) {
        aim_laser();
        if (match->world && effects.catalogue_loaded()) spawn_muzzle_effects();
        frame_state.particles = effects.update(dt, frame_state.camera.eye);
        // Domination's zones, kill confirmed's tags and the royale's loot and rings join the world.
        frame_state.mode_markers.clear();
        if (session && session->modos.active)
            for (modes::MarkerMesh& mesh : modes::build_world_markers(session->modos, session->elapsed(), session->team))
                frame_state.mode_markers.push_back(std::move(mesh.vertices));
        royale_markers();
    } else {
        effects.laser_target.reset();
        frame_state.particles = {};
    }
    for (fx::FxSoundRequest& s : std::exchange(effects.sound_requests, {}))
        if (mixer.has_output())
            mixer.play(s.wav, s.at ? audio::SoundPos::at(*s.at) : audio::SoundPos::flat(), 1.0f);
    // The bomb's model is uploaded here once the bomb mode loads it.
}

}  // namespace app
