// Movement and view in the frame: the own body walks, the spread follows the stance, and the
// eye and view direction that every later stage of the frame reads are fixed here, with the
// first-person weapon advanced and its sounds played.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "app/app.hpp"

namespace app {

glm::vec3 eye_point(const physics::LocalPlayer& p) {
    const float h = p.body_kind == 2 ? p.eye_height : p.body_eye;
    return p.mover.pos + glm::vec3(0, h, 0);
}

namespace {

// The eye kept under whatever lies above the body, clear of it by more than the near plane.
glm::vec3 eye_under_cover(const physics::CollisionGrid& grid, glm::vec3 feet, glm::vec3 eye) {
    // The body's spheres reach this high; above them nothing keeps the eye out of surfaces.
    constexpr float kBodyTop = 1.515f;
    // What the eye keeps between itself and a surface above it: more than the view's near plane.
    constexpr float kClear = 0.25f;
    const glm::vec3 from(eye.x, feet.y + kBodyTop, eye.z);
    const float reach = eye.y + kClear - from.y;
    if (!(reach > 0)) return eye;
    if (const auto hit = grid.raycast(from, glm::vec3(0, 1, 0), reach))
        eye.y = std::min(eye.y, from.y + std::max(hit->distance - kClear, 0.0f));
    return eye;
}

}  // namespace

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

std::uint64_t view_input_flags(const input::InputSnapshot& snap, bool grounded, bool alive) {
    std::uint64_t in = 0;
    if (snap.strafe * snap.strafe + snap.forward * snap.forward > 0) in |= fp::kInputMoving;
    if (grounded) in |= fp::kInputOnGround;
    if (alive && snap.fire) in |= fp::kInputFire;
    if (alive && snap.aim_toggle) in |= fp::kInputSecondary;
    if (snap.reload) in |= fp::kInputReload;
    if (snap.swap) in |= fp::kInputSwap;
    if (snap.scoreboard) in |= fp::kInputScoreboard;
    if (snap.aim_toggle) in |= fp::kInputAimToggle;
    return in;
}

bool App::own_alive() const {
    if (mode == AppMode::Treino || !session) return match && match->health > 0;
    // Online the server decides: its word is read at once, so that a death that arrives in
    // this frame's pump stops the stages of the same frame.
    return !session->dead;
}

// 16. The own player's movement and view. The damage flash is lowered once a frame by the
// timers stage.
void App::stage_movement(float dt) {
    trace(Stage::Movement);
    Match& m = *match;
    const input::InputSnapshot& snap = frame_state.snap;
    FrameView v;
    const weapon::WeaponDef* weapon = current_weapon_def();
    const bool alive = own_alive();

    if (m.player) {
        physics::LocalPlayer& player = *m.player;
        if (alive && m.world && royale_flight(player, snap, dt)) {
            // The plane, the fall or the parachute moved the body instead of the walk.
        } else if (alive && m.world) {
            if (weapon) {
                // A weapon without "mv" percentages keeps the body's, rather than standing still.
                if (weapon->move_pct != std::array<float, 4>{0, 0, 0, 0}) player.move_pct = weapon->move_pct;
                player.firing = snap.fire && !weapon->melee && weapon->class_name != "throw";
            } else {
                player.firing = false;
            }
            player.scoped = m.recoil.zoom_level != 0;
            physics::move_player(player, snap, m.world->scene.walk_grid, dt, tagrules::move_tuning());
        }
        const physics::Mover& mover = player.mover;
        // Only the ground speed widens the spread: a body falling straight down is not moving.
        v.moving = mover.vel.x * mover.vel.x + mover.vel.z * mover.vel.z > 0.05f;
        if (snap.look_active) m.recoil.return_phase = 0;
        if (weapon) {
            const aim::Stance stance{mover.crouching, v.moving, mover.grounded, m.damage_flash_t > 0};
            player.yaw += aim::update_spread(m.recoil, *weapon, stance, snap.fire, player.yaw, dt);
        }
        v.eye = eye_point(player);
        // A dinosaur's eye stands far above its body: under a tree's crown or a ledge its body
        // passes, it stays below them instead of looking out from inside.
        if (m.world && player.body_kind != 2) v.eye = eye_under_cover(m.world->scene.walk_grid, player.mover.pos, v.eye);
        v.forward = view_forward(player.yaw, player.pitch, m.recoil.v_kick, weapon ? weapon->camSync : 0.0f);
        if (const auto outside = alive ? plane_eye(v.forward) : std::nullopt) v.eye = *outside;
        frame_state.footsteps_audible = alive && (snap.strafe != 0 || snap.forward != 0) && !snap.walk;
    }

    if (!m.fp_view) {
        v.fire_sound = weapon ? weapon->fire_sound : std::string();
        frame_state.view = std::move(v);
        return;
    }
    fp::FirstPersonView& fp_view = *m.fp_view;

    // A dinosaur form has no weapon in hand: its jaws and claws are the escape stage's, and
    // the knife standing in for them neither sounds nor shows as an attack.
    const bool dinosaur = own_dinosaur();
    if (m.world && m.world->arms_model && !dinosaur) {
        const world::World& w = *m.world;
        const std::uint64_t in = view_input_flags(snap, !m.player || m.player->mover.grounded, alive);
        const auto& off = w.camera_offset;
        // A dead player's weapon stands as it was: a reload, a draw or a throw under way does
        // not go on (nor fill the magazine) before the spawn gives him a fresh view.
        if (alive) v.attack_due = fp_view.update(w.arms_clips, *w.arms_model, {off[0], off[1], off[2]}, in, dt);

        if (mixer.has_output()) {
            for (const std::string& name : std::exchange(fp_view.preload_sounds, {})) mixer.preload(name);
            for (const std::string& name : std::exchange(fp_view.due_sounds, {}))
                if (alive) mixer.play(name, audio::SoundPos::flat(), 1.0f);
        }
        // Others see the upper-body clip (a throw, a C4 set down), and so does the own
        // avatar in a killcam replay; a shot shows as the attack clip of its class.
        const bool online = session && mode != AppMode::Treino;
        bool up_sent = false;
        if (auto clip = std::exchange(fp_view.pending_action_clip, std::nullopt); clip && online) {
            m.spectator.record_tagged_event(session->elapsed(), session->my_id, *clip);
            lib::Json up = lib::Json::object();
            up["t"] = "fx";
            up["k"] = "up";
            up["id"] = session->my_id;
            up["a"] = std::move(*clip);
            up["ts"] = static_cast<std::int64_t>(wall_ms());
            send_json(*session, std::move(up));
            up_sent = true;
        }
        if (online && v.attack_due && !up_sent)
            m.spectator.record_tagged_event(session->elapsed(), session->my_id,
                                            fmt::format("{}/Common/Up_Attack.q8a", weapon_class_folder(w, session->weapon)));

        if (fp_view.neck_found && alive && m.player) head_bob(m.bob_base, v.eye, fp_view.neck_position, m.player->yaw);
    }

    if (weapon) {
        const bool ext = fp_view.extension_on && weapon->ext_type && !weapon->ext_fire_sound.empty();
        v.fire_sound = ext ? weapon->ext_fire_sound : weapon->fire_sound;
    }
    frame_state.view = std::move(v);
}

}  // namespace app
