// The clip player and the pose builders.
#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "modelos/anim.hpp"

namespace anim {
namespace {

// The layer's time inside a clip of duration d: looped or clamped; 0 for an empty clip.
float layer_time(const PlayingClip& p) {
    const float d = p.binding.duration;
    // The negated test also catches a NaN duration, and it keeps std::fmod below from getting a
    // zero divisor.
    if (!(d > 0)) return 0;
    if (p.clamp) return std::clamp(p.time, 0.0f, d);
    float t = std::fmod(p.time, d);
    // std::fmod keeps the sign of its first argument, so a clip running backwards needs shifting
    // into range: with d = 2, a time of -0.5 becomes 1.5.
    if (t < 0) t += std::abs(d);
    return t;
}

// The bind transform with the channels the track has, sampled at t.
BoneTransform sampled(const BoneTransform& bind, const ClipTrack* track, float t) {
    BoneTransform s = bind;
    if (!track) return s;
    const TrackSample k = sample_track(*track, t);
    if (k.rotation) s.rotation = *k.rotation;
    if (k.translation) s.translation = *k.translation;
    if (k.scale) s.scale = *k.scale;
    return s;
}

// Folds the layers into one running average. With tracked_only a layer lacking a track for this
// bone drops out and leaves its share to the others; without it, such a layer counts as the bind
// pose at its full weight.
BoneTransform blend(const Skeleton& skeleton, std::size_t bone, std::span<const ClipLayer> layers, bool tracked_only) {
    const BoneTransform& bind = skeleton.bind[bone];
    BoneTransform out{glm::quat(1, 0, 0, 0), glm::vec3(0), glm::vec3(0)};
    float total = 0;
    for (const ClipLayer& layer : layers) {
        const float w = layer.weight;
        if (!(w > 0) || !layer.binding) continue;
        const ClipTrack* track = layer.binding->track(bone);
        if (tracked_only && !track) continue;
        const BoneTransform s = sampled(bind, track, layer.time);
        // The first counted layer sets the rotation outright, because the identity it starts from
        // is not a pose to mix with.
        if (total == 0) {
            out.rotation = s.rotation;
            out.translation = w * s.translation;
            out.scale = w * s.scale;
        } else {
            // Weights 1, 1 and 2 give fractions 1/2 and then 2/4, so each layer ends with its
            // proportional share. The rotation therefore needs no division by total at the end,
            // unlike the translation and scale sums.
            out.rotation = slerp_shortest(out.rotation, s.rotation, w / (total + w));
            out.translation += w * s.translation;
            out.scale += w * s.scale;
        }
        total += w;
    }
    if (total <= 0) return bind;
    // Weights that fall short of 1 are topped up with the bind pose: a single layer of 0.25 leaves
    // 0.75 to it. The sums already carry their weights, so adding the rest makes them a full
    // average.
    if (total < 1) {
        const float rest = 1 - total;
        out.rotation = slerp_shortest(out.rotation, bind.rotation, rest);
        out.translation += rest * bind.translation;
        out.scale += rest * bind.scale;
    } else {
        out.translation /= total;
        out.scale /= total;
    }
    return out;
}

// Appends bone i's world matrix: its parent's (or the root) x local, then its first
// override as a rotation about the bone's own world position.
void place(const Skeleton& skeleton, std::size_t i, const glm::mat4& root, const BoneTransform& local,
           std::span<const BoneOverride> overrides, std::vector<glm::mat4>& out) {
    const std::int32_t p = i < skeleton.parents.size() ? skeleton.parents[i] : -1;
    // The caller must place bones in index order into an empty vector, so that out[p] exists. A
    // parent index that does not come before its child falls back to the root.
    const glm::mat4& parent = p >= 0 && static_cast<std::size_t>(p) < i ? out[static_cast<std::size_t>(p)] : root;
    glm::mat4 world = parent * bone_matrix(local);
    for (const BoneOverride& o : overrides) {
        if (o.bone != i) continue;
        const glm::vec3 pos(world[3]);
        const glm::mat3 r = glm::mat3_cast(o.rotation);
        glm::mat4 about(r);
        // This translation leaves the bone's position fixed: r * pos + (pos - r * pos) = pos.
        // Children start from the stored matrix, so they inherit the override.
        about[3] = glm::vec4(pos - r * pos, 1.0f);
        world = about * world;
        break;
    }
    out.push_back(world);
}

}  // namespace

// ---- Player ----

void ClipPlayer::play(std::string name, BoundClip binding, bool clamp, float fade, float speed) {
    std::optional<PlayingClip> old = std::move(current);
    current.reset();
    // A first clip, a fade that is not positive, or a restart of the same name cuts straight in. A
    // fading clip of the same name is dropped then, while one of another name goes on fading.
    if (!old || !(fade > 0) || old->name == name) {
        if (fading && fading->name == name) fading.reset();
    } else {
        // This replaces a clip that was still fading, so at most two are mixed.
        fading = std::move(old);
        fade_elapsed = 0;
        fade_length = fade;
    }
    current = PlayingClip{std::move(name), std::move(binding), 0, speed, clamp};
}

void ClipPlayer::stop() {
    current.reset();
    fading.reset();
}

// Times grow unbounded here; layer_time wraps or clamps them when the layers are read. Once the
// fade has run its length the old clip goes, and layers() then gives the current one weight 1.
void ClipPlayer::advance(float dt) {
    if (current) current->time += current->speed * dt;
    if (fading) {
        fading->time += fading->speed * dt;
        fade_elapsed += dt;
        if (fade_elapsed >= fade_length) fading.reset();
    }
}

void BodyAnimator::reset() {
    lower.stop();
    upper.stop();
    landing_timer = 0;
    airborne = false;
    whole_body = false;
}

// The returned layers point at the bindings inside this player, so use them before the next play,
// stop or advance. At 0.1 s into a 0.4 s fade the old clip weighs 0.75 and the new one 0.25.
LayerList ClipPlayer::layers() const {
    float a = 1;
    if (fading && fade_length > 0) a = std::clamp(fade_elapsed / fade_length, 0.0f, 1.0f);
    LayerList out;
    if (fading) out.items[out.count++] = {&fading->binding, layer_time(*fading), 1 - a};
    if (current) out.items[out.count++] = {&current->binding, layer_time(*current), fading ? a : 1.0f};
    return out;
}

// ---- Poses ----

// T x R x S, built directly.
glm::mat4 bone_matrix(const BoneTransform& t) {
    const glm::mat3 r = glm::mat3_cast(t.rotation);
    glm::mat4 m(1.0f);
    // Scaling the columns of the rotation gives R x S, so the scale acts along the bone's own axes
    // before it is turned.
    for (int c = 0; c < 3; ++c) m[c] = glm::vec4(r[c] * t.scale[c], 0.0f);
    m[3] = glm::vec4(t.translation, 1.0f);
    return m;
}

BoneTransform blend_bone(const Skeleton& skeleton, std::size_t bone, std::span<const ClipLayer> layers) {
    return blend(skeleton, bone, layers, false);
}

BoneTransform blend_bone_layers(const Skeleton& skeleton, std::size_t bone, std::span<const ClipLayer> layers) {
    return blend(skeleton, bone, layers, true);
}

void pose_layers(const Skeleton& skeleton, const glm::mat4& root, std::span<const ClipLayer> layers,
                 std::vector<glm::mat4>& out) {
    out.clear();
    for (std::size_t i = 0; i < skeleton.bind.size(); ++i)
        place(skeleton, i, root, blend_bone_layers(skeleton, i, layers), {}, out);
}

void pose_upper_lower(const Skeleton& skeleton, const glm::mat4& root, std::span<const ClipLayer> lower,
                      std::span<const ClipLayer> upper, std::span<const BoneOverride> overrides,
                      std::vector<glm::mat4>& out) {
    // The second test sees the result of the first, so one given list serves both halves; with
    // both empty, each bone falls to its bind pose.
    if (lower.empty()) lower = upper;
    if (upper.empty()) upper = lower;
    out.clear();
    for (std::size_t i = 0; i < skeleton.bind.size(); ++i) {
        // Bones beyond the end of lower_body count as upper body.
        const bool low = i < skeleton.lower_body.size() && skeleton.lower_body[i];
        place(skeleton, i, root, blend_bone(skeleton, i, low ? lower : upper), overrides, out);
    }
}

void pose_clip(const Skeleton& skeleton, const glm::mat4& root, const BoundClip* lower, float lower_time,
               const BoundClip* upper, float upper_time, std::span<const BoneOverride> overrides,
               std::vector<glm::mat4>& out) {
    // The time moves along with the clip, or the borrowed clip would be sampled at the other
    // half's time.
    if (!lower) {
        lower = upper;
        lower_time = upper_time;
    }
    if (!upper) {
        upper = lower;
        upper_time = lower_time;
    }
    out.clear();
    for (std::size_t i = 0; i < skeleton.bind.size(); ++i) {
        const bool low = i < skeleton.lower_body.size() && skeleton.lower_body[i];
        const BoundClip* b = low ? lower : upper;
        const ClipTrack* track = b ? b->track(i) : nullptr;
        // The times reach the sampler as passed, without the looping or clamping of layer_time.
        // With neither clip given, the track is null and the bind pose results.
        place(skeleton, i, root, sampled(skeleton.bind[i], track, low ? lower_time : upper_time), overrides, out);
    }
}

void skinning_matrices(const Skeleton& skeleton, std::span<const glm::mat4> world, std::vector<glm::mat4>& out) {
    out.clear();
    const std::size_t n = std::min(world.size(), skeleton.inverse_bind.size());
    // The inverse bind takes a vertex from the bind pose into the bone's space, and the world
    // matrix then carries it to the current pose.
    for (std::size_t i = 0; i < n; ++i) out.push_back(world[i] * skeleton.inverse_bind[i]);
}

}  // namespace anim
