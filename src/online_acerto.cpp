// Hit capsules of a posed character.
#include <array>
#include <optional>
#include <string>

#include "anim.hpp"
#include "online.hpp"

namespace online {
namespace {

// The names are views of string literals, which live as long as the program, so the whole table
// can be a compile-time constant.
struct CapsuleRow {
    std::string_view a, b;      // bone names, already sanitised
    float radius;
    std::uint64_t part;
};

// Row order is also the order of the capsules in the output. The last number uses the same
// numbering as `HitParts`: a hand row has part 3, whose default multiplier is 0.6.
constexpr std::array<CapsuleRow, 17> kTemplate{{
    {"Head", "Bone_HeadGearAttach", 0.11f, 0},
    {"Pelvis", "Spine3", 0.17f, 1},
    {"Spine3", "Neck", 0.16f, 1},
    {"L_Clavicle", "L_UpperArm", 0.07f, 1},
    {"R_Clavicle", "R_UpperArm", 0.07f, 1},
    {"L_UpperArm", "L_Forearm", 0.065f, 2},
    {"R_UpperArm", "R_Forearm", 0.065f, 2},
    {"L_Forearm", "L_Hand", 0.055f, 2},
    {"R_Forearm", "R_Hand", 0.055f, 2},
    {"L_Hand", "L_Middle1", 0.05f, 3},
    {"R_Hand", "R_Middle1", 0.05f, 3},
    {"L_Thigh", "L_Calf", 0.095f, 4},
    {"R_Thigh", "R_Calf", 0.095f, 4},
    {"L_Calf", "L_Foot", 0.07f, 4},
    {"R_Calf", "R_Foot", 0.07f, 4},
    {"L_Foot", "L_Toe", 0.06f, 5},
    {"R_Foot", "R_Toe", 0.06f, 5},
}};

// Widens the head row only: 0.11 m becomes 0.242 m.
constexpr float kBigHead = 2.2f;

// The template's bone names as keys of the skeleton's map, made once so that posing a
// character every frame builds no text.
const std::array<std::array<std::string, 2>, kTemplate.size()>& template_keys() {
    // A function-local static: the first call builds it, under the language's own lock, and later
    // calls only return the reference.
    static const auto keys = [] {
        std::array<std::array<std::string, 2>, kTemplate.size()> k;
        for (std::size_t i = 0; i < kTemplate.size(); ++i) k[i] = {std::string(kTemplate[i].a), std::string(kTemplate[i].b)};
        return k;
    }();
    return keys;
}

// The bone's index when the pose reaches it.
std::optional<std::size_t> posed_bone(const anim::Skeleton& skeleton, const std::string& name, std::size_t posed) {
    const auto it = skeleton.index_by_name.find(name);
    // A pose may hold fewer matrices than the skeleton has bones: index 40 with 30 matrices gives
    // none, which keeps the caller's indexing in range.
    if (it == skeleton.index_by_name.end() || it->second >= posed) return std::nullopt;
    return it->second;
}

}  // namespace

// Guards no other data, so relaxed access is enough.
std::atomic<bool> BIGHEAD_MODE{false};

void build_hitboxes(const anim::Skeleton& skeleton, std::span<const glm::mat4> posed, std::vector<Hitbox>& out) {
    out.clear();
    if (skeleton.index_by_name.empty()) return;
    // Read once, so a change of the rule midway cannot affect part of a character.
    const float head = BIGHEAD_MODE.load(std::memory_order_relaxed) ? kBigHead : 1.0f;
    const auto& keys = template_keys();
    for (std::size_t i = 0; i < kTemplate.size(); ++i) {
        const CapsuleRow& row = kTemplate[i];
        const auto a = posed_bone(skeleton, keys[i][0], posed.size());
        const auto b = posed_bone(skeleton, keys[i][1], posed.size());
        if (!a || !b) continue;
        // Column 3 of a bone's matrix is its translation, hence the bone's position.
        out.push_back({row.part, glm::vec3(posed[*a][3]), glm::vec3(posed[*b][3]),
                       row.part == 0 ? row.radius * head : row.radius});
    }
}

}  // namespace online
