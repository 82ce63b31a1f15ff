// Skeletons and the bone-name rule that ties clips, skeletons and attachment points
// together. A `Skeleton` is built once on a loader thread and read-only afterwards; poses
// refer to its bones by index. Pure functions, safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "tvx.hpp"

namespace anim {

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

}  // namespace anim
