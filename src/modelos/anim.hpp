// Skeletal animation: skeletons and the bone-name rule that ties clips, skeletons and
// attachment points together; clips read from the "anims" clip lists, bound to a skeleton
// and sampled one track at a time; the two-slot clip player with cross-fade; and the pose
// builders that blend players' layers into world bone matrices.
// Skeletons and clips are built once on loader threads and read-only afterwards (clips are
// shared by atomic reference count). Binding, players and poses live on the main thread;
// sampling and posing allocate nothing once the output lists have grown.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formatos/tvx.hpp"
#include "nucleo/lib.hpp"

namespace content {
class ContentClient;
}

namespace anim {

// ---- Skeletons ------------------------------------------------------------------------------

// A bone's transform relative to its parent: world = parent x translation x rotation x scale.
struct BoneTransform {
    glm::quat rotation{1, 0, 0, 0};     // unit quaternion (glm stores x, y, z, w)
    glm::vec3 translation{0};
    glm::vec3 scale{1};
};

struct Skeleton {                       // one entry per bone in every list, in index order
    std::vector<std::string> names;     // as the model spells them (not sanitised)
    std::vector<std::int32_t> parents;  // as read; a parent counts only when 0 <= parent < own index
    std::vector<BoneTransform> bind;    // bind pose relative to the parent
    std::vector<glm::mat4> inverse_bind;
    std::vector<bool> lower_body;       // driven by the lower-body clip (legs, pelvis, root)
    std::unordered_map<std::string, std::uint32_t> index_by_name;   // sanitised name; later bone wins

    std::size_t bone_count() const { return names.size(); }
    // The bone of this name, sanitised before the lookup.
    std::optional<std::uint32_t> find(std::string_view name) const;
};

// The one bone-name normaliser: drops '[', ']', '.', ':' and '/', turns every Unicode
// White_Space character into '_', keeps everything else ("L Thigh" -> "L_Thigh").
std::string sanitize_bone_name(std::string_view name);
// True for the ten lower-body bone names, compared exactly ("Pelvis", not "pelvis").
bool is_lower_body_bone(std::string_view name);
// Splits a column-major local matrix into translation, scale (x negated for a mirrored
// basis) and the rotation of the scale-free 3 x 3.
BoneTransform split_matrix(const tvx::Mat4& local);
// Appends a bone (name, parent, bind pose from `local`, inverse bind matrix, lower-body
// flag, name lookup); the new bone's index.
std::uint32_t decompose_matrix(Skeleton& skeleton, std::string name, std::int32_t parent, const tvx::Mat4& local,
                               const tvx::Mat4& inverse_bind);

// ---- Clips ----------------------------------------------------------------------------------

struct ClipTrack {                          // the keys of one bone
    std::string bone;                       // as the document writes it (sanitised only to bind)
    std::vector<float> times;               // seconds, in document order (expected ascending)
    // Key i of any channel belongs to time i; a channel may hold more or fewer keys.
    std::vector<glm::vec3> translations;
    std::vector<glm::quat> rotations;       // unit length
    std::vector<glm::vec3> scales;
};

struct Clip {                               // one named animation
    std::string name;                       // often a path: "Chara/SWAT_Male/3pv/common/Low_Stand_Idle.q8a"
    std::vector<ClipTrack> tracks;
    float duration = 0;                     // largest last key time, from 0
};
using SharedClip = std::shared_ptr<const Clip>;
// Clips under their users' names (actions, states, clip keys); looked up without allocating.
using ClipMap = std::map<std::string, SharedClip, std::less<>>;

struct BoundClip {                          // a clip bound to one skeleton
    std::vector<std::optional<std::uint32_t>> track_of_bone;   // per skeleton bone
    SharedClip clip;
    float duration = 0;
    // The track driving `bone`, or nullptr (also for a bone beyond the binding).
    const ClipTrack* track(std::size_t bone) const;
};

struct TrackSample {                        // a channel without keys gives none
    std::optional<glm::quat> rotation;
    std::optional<glm::vec3> translation;
    std::optional<glm::vec3> scale;
};

// The clips of a clip-list document (a JSON array of {"name", "tracks"}); anything malformed
// gives fewer or emptier clips, never an error. Rotation keys are normalised; a key of zero
// or non-finite length becomes the identity.
std::vector<Clip> parse_clips(const lib::Json& document);
// The clips of one model or pack file from the "anims" endpoint ("file", then "match": the
// service's comma-separated clip-path prefixes, empty for all). A failed fetch or a body
// that is not JSON gives an empty list and logs nothing. Blocks; loader threads.
std::vector<SharedClip> fetch_clips(content::ContentClient& client, const std::string& file, const std::string& match);
// The first clip (list order) whose name ends with `suffix`, both lower-cased (full
// Unicode); empty when none does. Allocates while it compares: call it on state changes,
// not per bone.
SharedClip find_clip_by_suffix(std::span<const SharedClip> clips, std::string_view suffix);
// Which track drives each bone (by sanitised name; a later track for a bone wins).
BoundClip bind_clip(SharedClip clip, const Skeleton& skeleton);
// The track's channels at `time`: clamped to the first and last keys, linear between keys
// (shortest-arc spherical for rotations), found by binary search. Allocates nothing.
TrackSample sample_track(const ClipTrack& track, float time);
// Shortest-arc interpolation from a to b by f; normalised linear above |dot| 0.9995.
glm::quat slerp_shortest(const glm::quat& a, const glm::quat& b, float f);

// ---- Clip player ----------------------------------------------------------------------------

struct PlayingClip {
    std::string name;                       // what the owner started it as (compared byte for byte)
    BoundClip binding;
    float time = 0;                         // unbounded; wrapped or clamped when layers are made
    float speed = 1;
    bool clamp = false;                     // true: one-shot holding its last frame; false: loops
};

struct ClipLayer {                          // one weighted sampling input of a pose
    const BoundClip* binding = nullptr;     // owned by a player; valid until it plays or stops
    float time = 0;                         // already wrapped or clamped into the clip
    float weight = 0;
};

// At most two layers (fading, then current), without allocation.
struct LayerList {
    std::array<ClipLayer, 2> items{};
    std::size_t count = 0;
    std::span<const ClipLayer> view() const { return {items.data(), count}; }
    operator std::span<const ClipLayer>() const { return view(); }
};

// Plays one clip and cross-fades from the previous one.
struct ClipPlayer {
    std::optional<PlayingClip> current;
    std::optional<PlayingClip> fading;
    float fade_elapsed = 0;
    float fade_length = 0;

    // Starts `binding` from 0. A different clip playing with fade > 0 fades out over `fade`
    // seconds (replacing whatever was fading); otherwise the old one vanishes at once, and a
    // fading clip of the same name is dropped. Restarting the current name never fades.
    void play(std::string name, BoundClip binding, bool clamp, float fade, float speed);
    void stop();                            // both slots empty at once
    void advance(float dt);                 // times and the fade; a finished fade is dropped
    LayerList layers() const;               // fading (1 - a) first, then current (a)
};

// The animation state of one body seen from outside (a bot or a remote player). It lives
// here, below both, so that the session's player records can hold one.
struct BodyAnimator {
    ClipPlayer lower;           // legs; also the whole-body death clip
    ClipPlayer upper;           // torso and arms: weapon idle, attack, reload
    float landing_timer = 0;    // seconds left of the landing clip
    bool airborne = false;      // off the ground at the previous update
    bool whole_body = false;    // a death clip on `lower` drives every bone

    // Both players empty, the timer 0 and both flags cleared (a respawn).
    void reset();
};

// ---- Poses ----------------------------------------------------------------------------------

struct BoneOverride {                       // an extra world-space rotation of one bone
    std::uint64_t bone = 0;
    glm::quat rotation{1, 0, 0, 0};
};

// A bone's matrix relative to its parent: translation x rotation x scale.
glm::mat4 bone_matrix(const BoneTransform& t);
// One bone blended from the layers toward the bind pose: each layer samples its track (the
// bind transform where it has none) and missing weight below 1 goes to the bind pose;
// weights above 1 average translations and scales.
BoneTransform blend_bone(const Skeleton& skeleton, std::size_t bone, std::span<const ClipLayer> layers);
// The same from only the layers with a track for the bone (none: the bind transform).
BoneTransform blend_bone_layers(const Skeleton& skeleton, std::size_t bone, std::span<const ClipLayer> layers);

// The pose builders clear `out` and fill one world matrix per bone, parents before children
// (a parent index that is negative or not below the bone's own counts as the root matrix).
// Every binding must have been made for `skeleton`.

// Every bone from one layer set (`blend_bone_layers`); no overrides.
void pose_layers(const Skeleton& skeleton, const glm::mat4& root, std::span<const ClipLayer> layers,
                 std::vector<glm::mat4>& out);
// Lower-body bones from `lower`, the rest from `upper` (`blend_bone`); an empty set gives
// way to the other. The first override of a bone rotates it and its descendants about the
// bone's world position.
void pose_upper_lower(const Skeleton& skeleton, const glm::mat4& root, std::span<const ClipLayer> lower,
                      std::span<const ClipLayer> upper, std::span<const BoneOverride> overrides,
                      std::vector<glm::mat4>& out);
// Unblended: lower-body bones sample `lower` at `lower_time`, the rest `upper` at
// `upper_time` (a missing binding gives way to the other; both missing: bind pose).
void pose_clip(const Skeleton& skeleton, const glm::mat4& root, const BoundClip* lower, float lower_time,
               const BoundClip* upper, float upper_time, std::span<const BoneOverride> overrides,
               std::vector<glm::mat4>& out);
// Skinning matrices for the renderer: world[i] x inverse bind[i], for every bone the pose
// and the skeleton both have.
void skinning_matrices(const Skeleton& skeleton, std::span<const glm::mat4> world, std::vector<glm::mat4>& out);

}  // namespace anim
