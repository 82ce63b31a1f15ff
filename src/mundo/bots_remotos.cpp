// The bodies of the remote players: the same animator and clip choices as the offline bots,
// driven by the interpolated state instead of a mover. Posing writes the bones, the skinning
// matrices, the hand attach points and the hit capsules, so that shots meet the body where
// it is drawn.
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "mundo/bots.hpp"

namespace bots {
namespace {

constexpr float kFirstStep = 0.214452f, kSecondStep = 0.54745203f, kStepCycle = 0.666f;

std::uint32_t death_seed(std::string_view id) {
    std::uint32_t seed = 7;
    for (unsigned char c : id) seed = seed * 31 + c;
    return seed;
}

// The aim of a posed body: an infected looks 0.5 rad lower with both arms raised (lowered
// while a one-shot torso clip, a strike, plays on); a dinosaur keeps its head level.
float aim_pitch(const online::RemotePlayer& p, const anim::Skeleton& k, float yaw, float pitch,
                std::vector<anim::BoneOverride>& overrides) {
    overrides.clear();
    if (p.form) return 0;
    if (!p.infected) return pitch;
    const std::optional<anim::PlayingClip>& up = p.animator.upper.current;
    if (!(up && up->clamp && up->time < up->binding.duration)) overrides = online::arm_raise_overrides(k, yaw);
    return pitch - 0.5f;
}

}  // namespace

void pose_remote_player(online::RemotePlayer& p, float now, const world::ThirdPersonAnims& anims,
                        std::span<const chara::CharacterModel> models, float dt, const WeaponClasses& classes,
                        const std::optional<glm::vec3>& killer, const online::RayCast& ray) {
    const bool replayed = p.drive != online::kDriveNetwork;
    if (p.samples.empty() && !replayed) return;
    if (models.empty()) {
        if (!replayed) (void)p.interpolate(now, dt, ray);
        return;
    }
    const chara::CharacterModel& model = models[std::min(p.model_index, models.size() - 1)];
    const anim::Skeleton& k = model.skeleton;
    BodyAnimator& a = p.animator;
    const glm::vec3 at{p.pos[0], p.pos[1], p.pos[2]};

    if (replayed) {
        // The killcam's pose stands in for the samples for this frame; the live pose and the
        // hit capsules are kept as they were.
        const online::PoseOverride& o = p.pose_override;
        if (!p.samples.empty() && !p.dead) (void)p.interpolate(now, dt, ray);
        const auto kept_pos = p.pos;
        const float kept_yaw = p.yaw, kept_pitch = p.pitch;
        const bool kept_crouch = p.crouched;
        p.pos = o.pos;
        p.yaw = o.yaw;
        p.pitch = o.pitch;
        p.crouched = o.crouched;
        const glm::vec3 here{o.pos[0], o.pos[1], o.pos[2]};
        float ma = o.a, mb = o.b;
        if (o.dead) {
            if (!a.whole_body) death_clip(a, anims, k, here, o.yaw, killer, static_cast<char>(p.death_kind), 7);
            p.fire_pending = false;
            p.pending_action.reset();
            ma = mb = 0;
        } else {
            if (a.whole_body) a.reset();
            if (p.anim_folder.empty()) p.anim_folder = "assultrifle";
            for (const std::string& clip : std::exchange(p.queued_clips, {})) attack_clip(a, anims, clip, true, k);
            p.fire_pending = false;
            p.pending_action.reset();
        }
        p.queued_clips.clear();
        locomotion_clip(a, anims, k, ma, mb, p.drive == 1, o.crouched, true, p.weapon_class, dt);
        std::vector<anim::BoneOverride> overrides;
        const float pitch = aim_pitch(p, k, o.yaw, o.pitch, overrides);
        split_body_pose(a, k, here, o.yaw, pitch, overrides, p.posed_bones);
        anim::skinning_matrices(k, p.posed_bones, p.palette);
        hand_points(model, p.posed_bones, p.right_hand, p.left_hand);
        p.pos = kept_pos;
        p.yaw = kept_yaw;
        p.pitch = kept_pitch;
        p.crouched = kept_crouch;
        return;
    }

    if (p.dead) {
        p.fire_pending = false;
        p.pending_action.reset();
        if (!a.whole_body)
            death_clip(a, anims, k, at, p.yaw, killer, static_cast<char>(p.death_kind), death_seed(p.id));
        locomotion_clip(a, anims, k, 0, 0, false, false, true, p.weapon_class, dt);
    } else {
        if (a.whole_body) {
            a.reset();
            p.killer.reset();
        }
        const net::StateEntry s = p.interpolate(now, dt, ray);
        if (p.anim_folder.empty() || (!s.text.empty() && s.text != p.weapon_text)) {
            p.weapon_text = s.text;
            const auto it = classes.find(lib::to_lower(s.text));
            if (p.form) {
                // A dinosaur's body clips sit in its pack's knife folder, whatever its jaws are called.
                p.weapon_class = p.anim_folder = "knife";
            } else if (it != classes.end() && !it->second.class_folder.empty()) {
                p.weapon_class = p.anim_folder = it->second.class_folder;
            } else {
                p.weapon_class = p.anim_folder = std::string(online::weapon_anim_folder(s.text));
            }
            attack_clip(a, anims, fmt::format("{}/Common/Up_AttackIdle.q8a", p.anim_folder), false, k);
        }
        if (std::exchange(p.fire_pending, false)) p.pending_action = fmt::format("{}/Common/Up_Attack.q8a", p.anim_folder);
        if (p.pending_action) {
            const std::string path = std::move(*p.pending_action);
            p.pending_action.reset();
            attack_clip(a, anims, path, true, k);
            p.current_action = path;
        }
        locomotion_clip(a, anims, k, s.a, s.b, s.flag2, s.flag0, s.flag1, p.weapon_class, dt);

        if (s.flag1 != p.was_grounded) p.sound_events.push_back(static_cast<std::uint8_t>(4 + (s.flag1 ? 1 : 0)));
        p.was_grounded = s.flag1;
        if (s.a * s.a + s.b * s.b >= 0.01f && s.flag2 && s.flag1 && !s.flag0) {
            const float t = p.step_phase + dt;
            const auto low = static_cast<std::uint8_t>(p.frames_drawn & 1);
            if (p.step_phase < kFirstStep && kFirstStep <= t) p.sound_events.push_back(low);
            if (p.step_phase < kSecondStep && kSecondStep <= t) p.sound_events.push_back(low + 2);
            p.step_phase = t >= kStepCycle ? t - kStepCycle : t;
        } else {
            p.step_phase = 0;
        }
        // Drained by the frame's sounds; without an output, only a frame's worth is kept.
        if (p.sound_events.size() > 8) p.sound_events.erase(p.sound_events.begin(), p.sound_events.end() - 8);
    }

    std::vector<anim::BoneOverride> overrides;
    const float pitch = aim_pitch(p, k, p.yaw, p.pitch, overrides);
    split_body_pose(a, k, {p.pos[0], p.pos[1], p.pos[2]}, p.yaw, pitch, overrides, p.posed_bones);
    anim::skinning_matrices(k, p.posed_bones, p.palette);
    online::build_hitboxes(k, p.posed_bones, p.hitboxes);
    hand_points(model, p.posed_bones, p.right_hand, p.left_hand);
}

void pose_remote_players(online::OnlineSession& s, const world::World& w, float dt, const online::RayCast& ray) {
    const float now = s.elapsed();
    // An escape match with the dinosaur models shows the dinosaur side as dinosaurs: the
    // round's T-Rex as the T-Rex, the others as the first kind (the kinds they chose are
    // not told). Their clips are the kind's own.
    const bool dinos = s.mode == "escape" && w.dino_models.size() == online::kDinoKinds.size();
    std::array<world::ThirdPersonAnims, 4> dino_anims;
    if (dinos)
        for (std::size_t k = 0; k < dino_anims.size(); ++k)
            dino_anims[k] = {w.dino_models[k].low_clips, w.dino_models[k].body_clips, w.dino_models[k].death_clips};
    for (auto& [id, p] : s.players) {
        if (dinos && p.team == s.dino.dino_team) {
            const std::uint8_t k = s.dino.trex && *s.dino.trex == id ? online::kTrex : 0;
            // A new form asks for its own idle clip.
            if (p.form != k) p.current_action.reset(), p.anim_folder.clear();
            p.form = k;
            p.model_index = w.dino_models[k].model_index;
            p.weapon_class = "knife";
        } else {
            if (p.form) p.anim_folder.clear();
            p.form.reset();
            p.model_index = w.character_model_index(p.chara, p.team, p.parts).value_or(0);
        }

        std::optional<glm::vec3> killer;
        if (p.killer) {
            if (*p.killer == s.my_id) killer = glm::vec3(s.pos[0], s.pos[1], s.pos[2]);
            else if (auto k = s.players.find(*p.killer); k != s.players.end())
                killer = glm::vec3(k->second.pos[0], k->second.pos[1], k->second.pos[2]);
        }
        const bool female = p.model_index < w.female_flags.size() && w.female_flags[p.model_index] && w.female_anims;
        const world::ThirdPersonAnims& anims = p.form ? dino_anims[*p.form] : female ? *w.female_anims : w.male_anims;
        pose_remote_player(p, now, anims, w.character_models, dt, w.weapon_classes, killer, ray);
    }
}

}  // namespace bots
