/*
 * Builds skeletons bone by bone and answers name lookups on them. decompose_matrix() appends to
 * the parallel lists together, so one index addresses the same bone in each. Names are sanitised
 * both when stored in the lookup and when searched, which lets differently spelled names meet.
 */
#include "modelos/anim.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <unicode/uchar.h>

#include "nucleo/lib.hpp"

namespace anim {

std::optional<std::uint32_t> Skeleton::find(std::string_view name) const {
    auto it = index_by_name.find(sanitize_bone_name(name));
    if (it == index_by_name.end()) return std::nullopt;
    return it->second;
}

std::string sanitize_bone_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char32_t c : lib::utf8_to_u32(name)) {
        if (c == U'[' || c == U']' || c == U'.' || c == U':' || c == U'/') continue;
        if (u_isUWhiteSpace(static_cast<UChar32>(c)))
            out.push_back('_');
        else
            lib::append_utf8(out, c);
    }
    return out;
}

bool is_lower_body_bone(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kLower = {"Root",   "Pelvis", "L Thigh", "R Thigh", "L Calf",
                                                                "R Calf", "L Foot", "R Foot",  "L Toe",   "R Toe"};
    return std::find(kLower.begin(), kLower.end(), name) != kLower.end();
}

BoneTransform split_matrix(const tvx::Mat4& local) {
    const glm::mat4 m = glm::make_mat4(local.data());
    glm::mat3 basis(m);
    BoneTransform t;
    t.translation = glm::vec3(m[3]);
    t.scale = glm::vec3(glm::length(basis[0]), glm::length(basis[1]), glm::length(basis[2]));
    // A quaternion cannot hold a reflection. Negating x makes the division below flip the first
    // column, so a mirrored basis such as diag(-2, 1, 1) gives scale (-2, 1, 1) and an identity
    // rotation.
    if (glm::determinant(basis) < 0) t.scale.x = -t.scale.x;
    // A collapsed axis keeps its zero column rather than turning the rotation into NaN.
    for (int c = 0; c < 3; ++c)
        if (t.scale[c] != 0) basis[c] /= t.scale[c];
    t.rotation = glm::quat_cast(basis);
    return t;
}

std::uint32_t decompose_matrix(Skeleton& skeleton, std::string name, std::int32_t parent, const tvx::Mat4& local,
                               const tvx::Mat4& inverse_bind) {
    // Taken before the name is appended, so it equals the new bone's position.
    const auto index = static_cast<std::uint32_t>(skeleton.names.size());
    skeleton.lower_body.push_back(is_lower_body_bone(name));
    skeleton.index_by_name.insert_or_assign(sanitize_bone_name(name), index);
    // The move empties the name, so the lower-body test and the lookup key have to be computed
    // first.
    skeleton.names.push_back(std::move(name));
    skeleton.parents.push_back(parent);
    skeleton.bind.push_back(split_matrix(local));
    skeleton.inverse_bind.push_back(glm::make_mat4(inverse_bind.data()));
    return index;
}

}  // namespace anim
