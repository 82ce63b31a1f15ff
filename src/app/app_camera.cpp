// The camera of a frame (projection, view, shake, culling planes) and the 3D pass: the
// world with the posed characters, the particles and the first-person layer on top.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "app/app.hpp"
#include "grafico/gfx.hpp"
#include "modos/royale.hpp"
#include "sessao/partida.hpp"
#include "app/app_interno.hpp"

namespace app {
namespace {

using app::interno::kDegToRad;

float focal(float fov) { return 1.0f / std::tan(fov * kDegToRad * 0.5f); }
float aspect_of(std::uint32_t w, std::uint32_t h) {
    return static_cast<float>(std::max(w, 1u)) / static_cast<float>(std::max(h, 1u));
}

// A character is culled by the 2 x 2 x 2 box standing on its feet.
bool body_visible(const gfx::Frustum& planes, glm::vec3 p) {
    return gfx::box_in_frustum(planes, {p.x - 1, p.y, p.z - 1}, {p.x + 1, p.y + 2, p.z + 1});
}

// The eye within a body's width of the feet's vertical, between the feet and the head.
bool eye_in_body(glm::vec3 eye, glm::vec3 feet) {
    constexpr float kHalfWidth = 0.45f, kHeight = 1.9f;
    const float dx = eye.x - feet.x, dz = eye.z - feet.z;
    return dx * dx + dz * dz < kHalfWidth * kHalfWidth && eye.y > feet.y - 0.1f && eye.y < feet.y + kHeight;
}

gfx::SkinnedInstance single(std::uint32_t model, const glm::mat4& m) { return {model, {m}, 1}; }
gfx::SkinnedInstance posed(std::uint32_t model, const std::vector<glm::mat4>& bones) {
    return {model, bones, static_cast<std::uint32_t>(bones.size())};
}

}  // namespace

glm::mat4 world_projection(float fov, std::uint32_t w, std::uint32_t h) {
    const float f = focal(fov);
    glm::mat4 p(0);
    p[0][0] = f / aspect_of(w, h);
    p[1][1] = f;
    p[2][2] = -1.0001f;
    p[2][3] = -1;
    p[3][2] = -0.20001f;
    return p;
}

glm::mat4 first_person_projection(float fov, std::uint32_t w, std::uint32_t h, bool mirror, float kick,
                                  float cam_sync) {
    const float f = focal(fov);
    glm::mat4 p(0);
    p[0][0] = (mirror ? -f : f) / aspect_of(w, h);
    p[1][1] = f;
    p[2][2] = -1.002002f;
    p[2][3] = -1;
    p[3][2] = -0.02002002f;
    // The weapon shows the part of the kick that the camera does not follow.
    return glm::rotate(p, kick * (1 - cam_sync) * kDegToRad, glm::vec3(1, 0, 0));
}

glm::mat4 dinosaur_projection(float fov, std::uint32_t w, std::uint32_t h) {
    glm::mat4 p = world_projection(fov, w, h);
    p[2][2] = -1.002002f;
    p[3][2] = -0.2002002f;
    return p;
}

glm::mat4 look_at_view(glm::vec3 eye, glm::vec3 dir) {
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    const glm::vec3 d = len > 0 && std::isfinite(len) ? dir / len : glm::vec3(0, 0, -1);
    glm::vec3 right(-d.z, 0, d.x);
    const float rl = std::sqrt(right.x * right.x + right.z * right.z);
    // Straight up or down has no horizontal right: keep x rather than a NaN view.
    right = rl > 1e-6f ? right / rl : glm::vec3(1, 0, 0);
    const glm::vec3 up = glm::cross(right, d);
    glm::mat4 v(1);
    for (int i = 0; i < 3; ++i) {
        v[i][0] = right[i];
        v[i][1] = up[i];
        v[i][2] = -d[i];
    }
    v[3][0] = -glm::dot(right, eye);
    v[3][1] = -glm::dot(up, eye);
    v[3][2] = glm::dot(d, eye);
    return v;
}

glm::mat4 shake_view(fx::CameraShake& s, const glm::mat4& view, float dt) {
    if (!s.active || !(dt > 0)) return view;
    if (!(s.duration > 0)) {
        s.active = false;
        return view;
    }
    const float t = s.elapsed;
    const float a = (s.duration - t) * s.amplitude / s.duration;
    const float phi = t * std::numbers::pi_v<float> * s.frequency + s.phase;
    const float t1 = -std::cos(2 * phi) * a, t2 = std::sin(-5 * phi) * a;
    const glm::mat4 rx = glm::rotate(glm::mat4(1), t1 * kDegToRad, glm::vec3(1, 0, 0));
    const glm::mat4 rz = glm::rotate(glm::mat4(1), t2 * kDegToRad, glm::vec3(0, 0, 1));
    s.elapsed += dt;
    if (s.duration <= s.elapsed) s.active = false;
    return rx * rz * view;
}

bool health_drop_shake(fx::CameraShake& shake, float& last_seen, float current) {
    const bool start = last_seen > 0 && current < last_seen - 0.5f;
    if (start) shake = {true, 2.0f, 2.0f, 0.0f, 0.1f, 0.0f};
    last_seen = current;
    return start;
}

// 25. The camera: the frame's eye in a live match, the menu camera otherwise; then the
// health-drop shake trigger (no laser sight runs before it yet).
void App::stage_camera(std::uint32_t w, std::uint32_t h, bool live, float dt) {
    trace(Stage::Camera);
    FrameState& f = frame_state;
    Camera c;
    if (live) {
        const espectador::SpectateTarget& spectate = match->spectate;
        c.eye = f.view.eye;
        c.dir = f.view.forward;
        c.fov = spectate.active && spectate.third_person ? 45.0f : match->recoil.fov_current;
    } else {
        c.eye = {0, 2, 0};
        c.dir = {0, 0, -1};
        c.fov = f.frame_launch.fov;
    }
    c.proj = world_projection(c.fov, w, h);
    c.view = look_at_view(c.eye, c.dir);
    if (live) c.view = shake_view(effects.shake, c.view, dt);
    f.camera = c;
    f.view_proj = c.proj * c.view;
    f.frustum = gfx::frustum_planes(f.view_proj);

    mixer.listener_pos = c.eye;
    const float yaw = live && match->player ? match->player->yaw : 0.0f;
    mixer.listener_right = glm::vec3(std::cos(yaw), 0, -std::sin(yaw));
    // Dead, the ears go with the borrowed eyes (the killer's, the watched player's).
    if (live && !own_alive()) {
        const glm::vec3 right(-c.dir.z, 0, c.dir.x);
        const float n = glm::length(right);
        mixer.listener_right = n > 1e-6f ? right / n : glm::vec3(0);
    }

    // Online the server keeps the own health; the training health is the match's.
    if (live) {
        const bool online = mode != AppMode::Treino && session;
        const float health = online ? static_cast<float>(session->hp) : match->health;
        health_drop_shake(effects.shake, effects.last_own_health, health);
    }
    start_local_royale();
}

std::vector<gfx::SkinnedInstance> App::instance_list() const {
    std::vector<gfx::SkinnedInstance> out;
    if (!live_match()) return out;
    const Match& m = *match;
    const world::World& world = *m.world;
    if (session) royale_instances(out);
    for (const Projectile& p : m.projectiles) {
        // A launcher's grenade has no model of its own.
        if (p.kind == 0) continue;
        // The own throwable of the projectile's kind, else the first throwable.
        std::optional<std::size_t> same, first;
        for (std::size_t i = 0; i < m.loadout.size() && !same; ++i) {
            if (m.loadout[i].class_name != "throw") continue;
            if (!first) first = i;
            if (m.loadout[i].kind == p.kind) same = i;
        }
        auto handle_of = [&](std::optional<std::size_t> i) {
            return i && *i < m.loadout_models.size() ? m.loadout_models[*i] : std::nullopt;
        };
        std::optional<std::uint32_t> model = handle_of(same);
        if (!model) model = handle_of(first);
        if (model) out.push_back(single(*model, glm::translate(glm::mat4(1), p.pos)));
    }
    // The planted C4 lies on its side where it was planted.
    if (session && session->bomb.planted && m.c4_model) {
        const auto& q = *session->bomb.planted;
        const glm::mat4 lying = glm::rotate(glm::translate(glm::mat4(1), glm::vec3(q[0], q[1], q[2])),
                                            -glm::half_pi<float>(), glm::vec3(1, 0, 0));
        out.push_back(single(*m.c4_model, lying));
    }

    const gfx::Frustum& planes = frame_state.frustum;
    // A weapon no entry names is drawn as the rifle.
    auto weapon_model = [&](std::string_view name) -> std::optional<std::uint32_t> {
        const WeaponModelEntry* e = find_weapon_model(m, name);
        if (!e) e = find_weapon_model(m, "m4a1");
        return e ? std::get<2>(*e) : std::nullopt;
    };
    auto is_bow = [&](std::string_view name) {
        auto named = [&](const weapon::WeaponDef& d) { return is_bow_named(d, name); };
        if (std::ranges::any_of(m.loadout, named)) return true;
        return named(world.primary) || std::ranges::any_of(world.kit, named, &world::WeaponEntry::def) ||
               std::ranges::any_of(world.others, named, &world::WeaponEntry::def);
    };
    const float match_time = match_clock(*this);
    for (const bots::Bot& b : m.bots) {
        if (b.skinning.empty() || !body_visible(planes, b.mover.pos)) continue;
        // A training bot under spawn protection blinks at 4 Hz, as a protected player does.
        if (b.protect_t > 0 && static_cast<std::int64_t>(std::floor(match_time * 8)) % 2 != 0) continue;
        if (b.model_index < m.world_model_ids.size())
            out.push_back(posed(m.world_model_ids[b.model_index], b.skinning));
        const std::string name = lib::to_lower(b.weapon_name);
        if (const auto model = weapon_model(name))
            out.push_back(single(*model, is_bow(b.weapon_name) ? b.left_hand : b.right_hand));
        if (const auto it = m.second_hand_models.find(name); it != m.second_hand_models.end())
            out.push_back(single(it->second, b.left_hand));
    }
    if (!session) return out;
    // A weapon no model was loaded for: the own knife, grenade or pistol for those classes,
    // the rifle for the rest.
    auto remote_weapon_model = [&](const online::RemotePlayer& p) -> std::optional<std::uint32_t> {
        if (const WeaponModelEntry* e = find_weapon_model(m, p.weapon_text)) return std::get<2>(*e);
        const std::string& cls = p.weapon_class;
        if (cls == "knife" || cls == "throw" || cls == "handgun") {
            for (std::size_t i = 0; i < m.loadout.size(); ++i)
                if (m.loadout[i].class_name == cls) return i < m.loadout_models.size() ? m.loadout_models[i] : std::nullopt;
            return std::nullopt;
        }
        const WeaponModelEntry* rifle = find_weapon_model(m, "m4a1");
        return rifle ? std::get<2>(*rifle) : std::nullopt;
    };
    const float clock = session->elapsed();
    const std::set<std::string>& hidden = frame_state.hidden_players;
    const glm::vec3 eye = frame_state.camera.eye;
    const bool royale = session->mode == "royale";
    // A posed body with the weapon in its hand, seen and not hidden.
    auto add_player = [&](const std::string& id, const online::RemotePlayer& p) {
        // A replayed body stands where the recording puts it.
        const auto& at = p.drive != online::kDriveNetwork ? p.pose_override.pos : p.pos;
        const glm::vec3 feet(at[0], at[1], at[2]);
        if (p.palette.empty() || hidden.contains(id) || !body_visible(planes, feet)) return;
        // Never a body around the eye, whose inside would fill the view; nor those riding the
        // royale's plane, who sit inside its hull (at one seat, where a jumper starts his fall).
        if (eye_in_body(eye, feet) || (royale && royale::riding_plane(session->royale, clock, at))) return;
        // Under spawn protection a player blinks at 4 Hz.
        if (clock < p.protected_until && static_cast<std::int64_t>(std::floor(clock * 8)) % 2 != 0) return;
        if (p.model_index < m.world_model_ids.size()) out.push_back(posed(m.world_model_ids[p.model_index], p.palette));
        // A dinosaur has no hands to hold one (nor the attach points).
        if (p.no_weapon()) return;
        const std::string name = lib::to_lower(p.weapon_text);
        const auto model = remote_weapon_model(p);
        if (model) out.push_back(single(*model, is_bow(p.weapon_text) ? p.left_hand : p.right_hand));
        if (const auto it = m.second_hand_models.find(name); model && it != m.second_hand_models.end())
            out.push_back(single(it->second, p.left_hand));
    };
    for (const auto& [id, p] : session->players)
        if (p.visible) add_player(id, p);
    // The own body inside a killcam replay, in the form and with the weapon it had.
    if (const auto& actor = m.spectator.own_actor; m.spectator.replaying && actor) add_player(actor->id, *actor);
    return out;
}

std::optional<FirstPersonLayer> App::spectated_layer(std::uint32_t w, std::uint32_t h) const {
    const Match& m = *match;
    const SpectatedView& sv = *m.fp_view_second;
    const fp::FirstPersonView& v = sv.view;
    if (!m.arms_model || v.arms_palette.empty()) return std::nullopt;
    FirstPersonLayer l;
    l.mirror = false;
    l.proj = first_person_projection(frame_state.camera.fov, w, h, false, 0, 1);
    std::uint32_t arms = *m.arms_model;
    if (sv.tag == 1)
        if (const auto it = m.arms_models_by_character.find(sv.model_index); it != m.arms_models_by_character.end())
            arms = it->second.handle;
    l.instances.push_back(posed(arms, v.arms_palette));
    // The model of the weapon the view's key names (the watched player's own text), else the
    // rifle's.
    const WeaponModelEntry* e = find_weapon_model(m, spectated_key_weapon(sv.key));
    if (!e) e = find_weapon_model(m, "m4a1");
    if (const std::optional<std::uint32_t> model = e ? std::get<2>(*e) : std::nullopt)
        l.instances.push_back(v.weapon_palette.empty() ? single(*model, v.weapon_attach) : posed(*model, v.weapon_palette));
    return l;
}

std::optional<FirstPersonLayer> App::dinosaur_layer(std::uint8_t kind, const dino::DinoViewPose& pose, std::uint32_t w,
                                                    std::uint32_t h) const {
    const Match& m = *match;
    if (!m.world || kind >= m.world->dino_models.size()) return std::nullopt;
    const std::size_t index = m.world->dino_models[kind].model_index;
    if (index >= m.world_model_ids.size()) return std::nullopt;
    FirstPersonLayer l;
    l.proj = dinosaur_projection(frame_state.camera.fov, w, h);
    l.instances.push_back(posed(m.world_model_ids[index], pose.palette));
    return l;
}

std::optional<FirstPersonLayer> App::first_person_layer(std::uint32_t w, std::uint32_t h) const {
    if (!match) return std::nullopt;
    if (!own_alive()) {
        if (const auto& wd = match->watched_dino; wd && !wd->pose.palette.empty())
            return dinosaur_layer(wd->kind, wd->pose, w, h);
        if (match->fp_view_second) return spectated_layer(w, h);
        return std::nullopt;
    }
    const Match& m = *match;
    // Riding the plane the view is from outside it: no arms, no weapon.
    if (in_plane()) return std::nullopt;
    // The own dinosaur: its posed model alone, in camera space; a dinosaur that cannot be drawn
    // shows nothing rather than a soldier's arms and gun.
    if (own_dinosaur()) {
        if (m.dino_pose.palette.empty()) return std::nullopt;
        return dinosaur_layer(*session->dino.form, m.dino_pose, w, h);
    }
    if (!m.fp_view || m.fp_view->arms_palette.empty() || !m.player) return std::nullopt;
    const weapon::WeaponDef* weapon = current_weapon_def();
    if (m.recoil.zoom_level != 0 && weapon && weapon->has_scope) return std::nullopt;

    FirstPersonLayer l;
    l.mirror = settings.mao.value_or(launch_options().leftHand);
    // Outside the loadout the whole kick stays on the camera.
    const float cam_sync = m.weapon_index < m.loadout.size() ? m.loadout[m.weapon_index].camSync : 1.0f;
    l.proj = first_person_projection(frame_state.camera.fov, w, h, l.mirror, m.recoil.v_kick, cam_sync);
    const fp::FirstPersonView& v = *m.fp_view;
    if (m.arms_model) l.instances.push_back(posed(*m.arms_model, v.arms_palette));
    std::optional<std::uint32_t> model;
    if (m.weapon_index < m.loadout_models.size()) model = m.loadout_models[m.weapon_index];
    if (!model && m.weapon_index == 0) model = m.default_weapon_model;
    if (model) l.instances.push_back(v.weapon_palette.empty() ? single(*model, v.weapon_attach) : posed(*model, v.weapon_palette));
    if (weapon) {
        if (const auto it = m.second_hand_models.find(lib::to_lower(weapon->code)); it != m.second_hand_models.end())
            l.instances.push_back(v.left_weapon_palette.empty() ? single(it->second, v.left_weapon_attach)
                                                                : posed(it->second, v.left_weapon_palette));
    }
    return l;
}

// 28. The 3D pass: the world with the characters, its particles, then the first-person
// layer; outside a live match the world pass alone, from the menu camera, with no characters
// (the screens and the loading screen cover it with their own backgrounds).
void App::stage_render_pass(gfx::Renderer& r, std::uint32_t w, std::uint32_t h) {
    trace(Stage::RenderPass);
    FrameState& f = frame_state;
    const bool live = live_match();
    std::vector<gfx::SkinnedInstance> instances;
    if (live) {
        instances = instance_list();
        const auto& breakables = match->world->scene.breakables;
        if (r.visibility.size() == breakables.size())
            for (std::size_t i = 0; i < breakables.size(); ++i)
                r.visibility[i] = static_cast<std::uint8_t>(breakables[i].stage);
    }
    r.draw_world(w, h, f.camera.eye, f.camera.view, f.camera.proj, instances);
    if (!live) return;
    r.draw_particles(f.view_proj, f.particles.world, effects.textures());
    for (const std::vector<float>& mesh : f.mode_markers) r.draw_marker_triangles(f.view_proj, mesh);
    if (auto fp = first_person_layer(w, h)) {
        f.fp_proj = fp->proj;
        r.draw_first_person(f.fp_proj, fp->instances, fp->mirror);
        r.draw_particles(f.fp_proj, f.particles.view, effects.textures());
    }
}

}  // namespace app
