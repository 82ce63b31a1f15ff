// Movement and view in the frame: the own body walks, the spread follows the stance, and the
// eye and view direction that every later stage of the frame reads are fixed here, with the
// first-person weapon advanced and its sounds played.
#include <cmath>
#include <numbers>

#include "app.hpp"

namespace app {

glm::vec3 eye_point(const physics::LocalPlayer& p) {
    const float h = p.body_kind == 2 ? p.eye_height : p.body_eye;
    return p.mover.pos + glm::vec3(0, h, 0);
}

glm::vec3 view_forward(float yaw, float pitch, float kick, float cam_sync) {
    const float p = pitch + kick * std::numbers::pi_v<float> / 180.0f * cam_sync;
    return {-std::sin(yaw) * std::cos(p), std::sin(p), -std::cos(yaw) * std::cos(p)};
}

void head_bob(std::optional<float>& base, glm::vec3& eye, glm::vec3 bone, float yaw) {
    if (!base) base = bone.y;
    const float c = std::cos(yaw), s = std::sin(yaw);
    eye.x += bone.x * c + bone.z * s;
    eye.y += bone.y - *base;
    eye.z += bone.z * c - bone.x * s;
}

bool App::own_alive() const {
    if (mode == AppMode::Treino || !session) return health > 0;
    return !own_dead;
}

// 16. The own player's movement and view. The damage flash is lowered once a frame by the
// timers stage.
void App::stage_movement(float dt) {
    trace(Stage::Movement);
    FrameView v;
    const weapon::WeaponDef* weapon = current_weapon_def();
    const bool alive = own_alive();

    if (player) {
        // The royale plane and parachute arrive with the royale mode; until then every
        // living player walks.
        if (alive && world) {
            if (weapon) {
                // A weapon without "mv" percentages keeps the body's, rather than standing still.
                if (weapon->move_pct != std::array<float, 4>{0, 0, 0, 0}) player->move_pct = weapon->move_pct;
                player->firing = snap.fire && !weapon->melee && weapon->class_name != "throw";
            } else {
                player->firing = false;
            }
            player->scoped = recoil.zoom_level != 0;
            physics::move_player(*player, snap, world->scene.walk_grid, dt, tagrules::move_tuning());
        }
        const physics::Mover& m = player->mover;
        v.moving = m.vel.x * m.vel.x + m.vy * m.vy + m.vel.z * m.vel.z > 0.05f;
        if (snap.look_active) recoil.return_phase = 0;
        if (weapon) {
            const aim::Stance stance{m.crouching, v.moving, m.grounded, damage_flash_t > 0};
            player->yaw += aim::update_spread(recoil, *weapon, stance, snap.fire, player->yaw, dt);
        }
        v.eye = eye_point(*player);
        v.forward = view_forward(player->yaw, player->pitch, recoil.v_kick, weapon ? weapon->camSync : 0.0f);
        footsteps_audible = alive && (snap.strafe != 0 || snap.forward != 0) && !snap.walk;
        was_grounded = m.grounded ? 1 : 0;
    }

    if (!fp_view) {
        v.fire_sound = weapon ? weapon->fire_sound : std::string();
        view = std::move(v);
        return;
    }

    // The own dinosaur forms arrive with the escape mode: the weapon view always runs here.
    if (world && world->arms_model) {
        std::uint64_t in = 0;
        if (snap.strafe * snap.strafe + snap.forward * snap.forward > 0) in |= fp::kInputMoving;
        if (!player || player->mover.grounded) in |= fp::kInputOnGround;
        if (alive && snap.fire) in |= fp::kInputFire;
        if (alive && snap.aim_toggle) in |= fp::kInputSecondary;
        if (snap.reload) in |= fp::kInputReload;
        const auto& off = world->camera_offset;
        v.attack_due = fp_view->update(world->arms_clips, *world->arms_model, {off[0], off[1], off[2]}, in, dt);

        if (mixer.has_output()) {
            for (const std::string& name : std::exchange(fp_view->preload_sounds, {})) mixer.preload(name);
            for (const std::string& name : std::exchange(fp_view->due_sounds, {}))
                if (alive) mixer.play(name, audio::SoundPos::flat(), 1.0f);
        }
        // The upper-body clip and the attack tag go to the session's link and the killcam
        // recorder, which arrive with the online match.

        if (fp_view->neck_found && alive && player) head_bob(bob_base, v.eye, fp_view->neck_position, player->yaw);
    }

    if (weapon) {
        const bool ext = fp_view->extension_on && weapon->ext_type && !weapon->ext_fire_sound.empty();
        v.fire_sound = ext ? weapon->ext_fire_sound : weapon->fire_sound;
    }
    view = std::move(v);
}

}  // namespace app
