// The first-person view's matrices: the arms' pose and palette with the neck at the view
// origin, the weapon models' attach matrices from the hands' points, the weapon models'
// poses (with the fixed left-hand grip) and palettes; and the set lookups the view shares.
#include <array>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "mundo/fp.hpp"

namespace fp {
namespace {

// A weapon model's bones from `layers`, bones without a valid parent placed by the attach
// matrix alone; `grip` bone (when given) takes the fixed left-hand grip.
void pose_weapon(const anim::Skeleton& skeleton, std::span<const anim::ClipLayer> layers,
                 std::optional<std::uint32_t> grip, bool female, std::vector<glm::mat4>& out) {
    out.clear();
    for (std::size_t l = 0; l < skeleton.bone_count(); ++l) {
        anim::BoneTransform t = anim::blend_bone(skeleton, l, layers);
        // Replaced before the parent is applied, so bones below the grip follow it too.
        if (grip && l == *grip) {
            const Grip g = left_hand_grip(female);
            t.rotation = g.rotation;
            t.translation = g.translation;
        }
        const std::int32_t p = l < skeleton.parents.size() ? skeleton.parents[l] : -1;
        // Parents must come before their children, since only finished matrices can be read from
        // `out`. A bone 3 that names parent 5 is treated as a root.
        const glm::mat4 parent = p >= 0 && static_cast<std::size_t>(p) < l ? out[static_cast<std::size_t>(p)] : glm::mat4(1);
        out.push_back(parent * anim::bone_matrix(t));
    }
}

void palette(const glm::mat4& attach, const anim::Skeleton& skeleton, std::span<const glm::mat4> pose,
             std::vector<glm::mat4>& out) {
    out.clear();
    // The shorter list sets the count, so a skeleton with too few inverse bind matrices gives a
    // shorter palette rather than a read past the end.
    const std::size_t n = std::min(pose.size(), skeleton.inverse_bind.size());
    for (std::size_t m = 0; m < n; ++m) out.push_back(attach * pose[m] * skeleton.inverse_bind[m]);
}

// Whether the weapon's clip leaves "LHandGunDummy" unturned: no track, no rotation keys, or
// one key at the bind rotation.
bool keeps_grip(const anim::PlayingClip& clip, const anim::Skeleton& skeleton, std::uint32_t bone) {
    const anim::ClipTrack* track = clip.binding.track(bone);
    if (!track || track->rotations.empty()) return true;
    // The absolute value is needed because q and -q are the same rotation. A dot of 0.999 allows a
    // turn of about 5 degrees. Two or more keys count as turning, even if they are equal.
    return track->rotations.size() == 1 && std::abs(glm::dot(track->rotations[0], skeleton.bind[bone].rotation)) > 0.999f;
}

}  // namespace

// Extension clips come first, then the ordinary ones; an entry holding a null clip counts as
// missing. The result points into the set's own map, so it must not outlive the set.
const anim::SharedClip* set_clip(const WeaponAnimSet* set, bool extension_on, std::string_view state) {
    if (!set) return nullptr;
    if (extension_on)
        if (auto it = set->ext_arm_clips.find(state); it != set->ext_arm_clips.end() && it->second) return &it->second;
    if (auto it = set->arm_clips.find(state); it != set->arm_clips.end() && it->second) return &it->second;
    return nullptr;
}

float set_reload_length(const WeaponAnimSet* set) {
    const anim::SharedClip* clip = set_clip(set, false, "reload");
    return clip ? (*clip)->duration : 0.0f;
}

// Kept apart from the length, where 0 can mean either a missing clip or one without duration.
bool set_has_reload(const WeaponAnimSet* set) { return set_clip(set, false, "reload") != nullptr; }

glm::mat4 arms_root() {
    constexpr float c = -4.371139e-8f;   // the single-precision cosine of -pi/2
    // Columns, not rows: model +Z becomes +Y and +Y becomes -Z, so a point at height 1.5 on Z ends
    // at 1.5 on Y.
    return glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, c, -1, 0), glm::vec4(0, 1, c, 0), glm::vec4(0, 0, 0, 1));
}

Grip left_hand_grip(bool female) {
    // The rounded components are not quite of unit length, hence the normalize; the constructor
    // takes w first.
    if (female) return {glm::normalize(glm::quat(0.919f, -0.234f, 0.104f, -0.298f)), {-0.028f, -0.013f, 0.024f}};
    return {glm::normalize(glm::quat(0.897f, -0.123f, 0.255f, -0.339f)), {-0.007f, -0.023f, 0.037f}};
}

// The order matters: the arms' pose gives the neck, the neck gives the shift, and the shift enters
// the attach matrices that place the weapon models.
void FirstPersonView::pose(const chara::SkinnedModel& arms, glm::vec3 offset) {
    const anim::Skeleton& skeleton = arms.skeleton;
    const glm::mat4 root = arms_root();
    if (!left_arms_player.current && !left_arms_player.fading) {
        anim::pose_upper_lower(skeleton, root, {}, arms_player.layers(), {}, arms_pose);
    } else {
        // Each arm follows only the clips that animate it.
        const anim::LayerList right = arms_player.layers(), left = left_arms_player.layers();
        // Room for two layers from each player; the copy loops do not check the bound, so a player
        // that yields more needs a larger array.
        std::array<anim::ClipLayer, 4> all{};
        std::size_t n = 0;
        for (const auto& l : right.view()) all[n++] = l;
        for (const auto& l : left.view()) all[n++] = l;
        anim::pose_layers(skeleton, root, std::span<const anim::ClipLayer>(all.data(), n), arms_pose);
    }

    glm::vec3 neck = kNeckFallback;
    if (const auto b = skeleton.find("Neck"); b && *b < arms_pose.size()) {
        neck = glm::vec3(arms_pose[*b][3]);
        neck_found = true;
        neck_position = offset + neck;
    } else {
        // neck_position keeps its last value here, so neck_found must be checked before it is
        // used.
        neck_found = false;
    }
    // The neck itself lands at -offset: with the neck at height 1.5 and an offset of 0.1 up,
    // everything moves down by 1.6 and the neck ends at -0.1.
    const glm::mat4 shift = glm::translate(glm::mat4(1), -(offset + neck));
    palette(shift, skeleton, arms_pose, arms_palette);

    auto attach = [&](const char* name) -> std::optional<glm::mat4> {
        const auto it = arms.attach_points.find(name);
        // Without the point or its bone there is no matrix, and weapon_attach keeps the one from
        // the frame before.
        if (it == arms.attach_points.end() || it->second.bone >= arms_pose.size()) return std::nullopt;
        return shift * arms_pose[it->second.bone] * it->second.offset;
    };
    if (auto m = attach(weapon_in_left_hand ? "WeaponPointDummyLeft" : "WeaponPointDummyRight")) weapon_attach = *m;

    // Emptied first, so a set without a skeleton leaves no weapon from an earlier frame to be
    // drawn.
    weapon_pose.clear();
    weapon_palette.clear();
    left_weapon_pose.clear();
    left_weapon_palette.clear();
    const WeaponAnimSet* set = anim_set.get();
    if (set && set->skeleton) {
        const anim::Skeleton& ws = *set->skeleton;
        std::optional<std::uint32_t> grip;
        // The fixed grip applies only while the left hand holds the weapon and the clip does not
        // turn the dummy itself; otherwise the clip's own motion stands.
        if (weapon_in_left_hand && weapon_player.current)
            if (const auto k = ws.find("LHandGunDummy"); k && keeps_grip(*weapon_player.current, ws, *k)) grip = k;
        pose_weapon(ws, weapon_player.layers(), grip, set->female, weapon_pose);
        palette(weapon_attach, ws, weapon_pose, weapon_palette);
    }
    if (dual() && set && set->left_skeleton) {
        if (auto m = attach("WeaponPointDummyLeft"))
            left_weapon_attach = *m;
        else if (auto r = attach("WeaponPointDummyRight"))
            left_weapon_attach = *r;
        pose_weapon(*set->left_skeleton, left_weapon_player.layers(), std::nullopt, false, left_weapon_pose);
        palette(left_weapon_attach, *set->left_skeleton, left_weapon_pose, left_weapon_palette);
    }
}

}  // namespace fp
