// Hit capsules of a posed character.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <glm/geometric.hpp>

#include "modelos/anim.hpp"
#include "sessao/online.hpp"

namespace online {
namespace {

struct CapsuleRow {
    std::string_view a, b;      // bone names, already sanitised
    float radius;
    std::uint64_t part;
};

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

constexpr float kBigHead = 2.2f;
// A capsule reaching outside this cylinder cannot be hit there, because ray_hit_player drops every
// ray that misses it.
constexpr float kBodyRadius = 0.9f, kBodyHeight = 2.1f;   // the cheap test before the capsules
constexpr float kFlat = 1e-9f;
constexpr float kHeadBand = 0.28f;                         // the top of a body cylinder is its head
constexpr float kThinRadius = 0.25f, kBareRadius = 0.38f;
constexpr float kStandHeight = 1.8f, kCrouchHeight = 1.25f;

// The template's bone names as keys of the skeleton's map, made once so that posing a
// character every frame builds no text.
const std::array<std::array<std::string, 2>, kTemplate.size()>& template_keys() {
    static const auto keys = [] {
        std::array<std::array<std::string, 2>, kTemplate.size()> k;
        for (std::size_t i = 0; i < kTemplate.size(); ++i) k[i] = {std::string(kTemplate[i].a), std::string(kTemplate[i].b)};
        return k;
    }();
    return keys;
}

// The bone's index when the pose reaches it.
std::optional<std::size_t> posed_bone(const anim::Skeleton& skeleton, const std::string& name, std::size_t posed) {
    // The pose may hold fewer matrices than the skeleton has bones, so an index past its end
    // counts as missing.
    const auto it = skeleton.index_by_name.find(name);
    if (it == skeleton.index_by_name.end() || it->second >= posed) return std::nullopt;
    return it->second;
}

}  // namespace

std::atomic<bool> BIGHEAD_MODE{false};

void build_hitboxes(const anim::Skeleton& skeleton, std::span<const glm::mat4> posed, std::vector<Hitbox>& out) {
    out.clear();
    if (skeleton.index_by_name.empty()) return;
    // Read once, so one build never mixes both sizes; a change shows at the next build. The head
    // radius goes from 0.11 to 0.242.
    const float head = BIGHEAD_MODE.load(std::memory_order_relaxed) ? kBigHead : 1.0f;
    const auto& keys = template_keys();
    for (std::size_t i = 0; i < kTemplate.size(); ++i) {
        const CapsuleRow& row = kTemplate[i];
        const auto a = posed_bone(skeleton, keys[i][0], posed.size());
        const auto b = posed_bone(skeleton, keys[i][1], posed.size());
        if (!a || !b) continue;
        // Column 3 of a bone matrix is its translation, the joint's position.
        out.push_back({row.part, glm::vec3(posed[*a][3]), glm::vec3(posed[*b][3]),
                       row.part == 0 ? row.radius * head : row.radius});
    }
}

// Takes the segment point closest to the ray's line and intersects a sphere of radius r there.
// From the origin along +z, with a = (-1,0,5), b = (1,0,5) and r = 0.5: s = 0.5, tc = 5, q = 0,
// distance 4.5.
std::pair<bool, float> ray_capsule(glm::vec3 o, glm::vec3 d, glm::vec3 a, glm::vec3 b, float r) {
    const glm::vec3 seg = b - a, oa = o - a;
    const float k = glm::dot(d, seg);
    const float u = glm::dot(seg, seg) - k * k;
    // u is the squared length of the segment across the ray; near zero the two are parallel or the
    // segment is a point, and a stands in to avoid the division.
    float s = u > kFlat ? (glm::dot(seg, oa) - k * glm::dot(d, oa)) / u : 0.0f;
    s = std::clamp(s, 0.0f, 1.0f);
    const glm::vec3 p = a + s * seg;
    const float tc = glm::dot(d, p - o);
    if (tc < 0) return {false, 0};
    const glm::vec3 off = p - o - tc * d;
    const float q = glm::dot(off, off);
    if (q > r * r) return {false, 0};
    // An origin already within the sphere gives a negative entry, reported as 0.
    return {true, std::max(tc - std::sqrt(r * r - q), 0.0f)};
}

// Returns the distance and the height above the feet. Only the side wall is tested, so a vertical
// ray gives none. With radius 0.38, an origin 5 m away at height 1.7 and a level ray at the axis,
// the result is 4.62 and 1.7.
std::optional<std::pair<float, float>> ray_upright_cylinder(glm::vec3 feet, float radius, float height, glm::vec3 o,
                                                            glm::vec3 d, float max_distance) {
    const float dx = o.x - feet.x, dz = o.z - feet.z;
    const float a = d.x * d.x + d.z * d.z;
    if (a < kFlat) return std::nullopt;
    const float b = 2 * (d.x * dx + d.z * dz);
    const float c = dx * dx + dz * dz - radius * radius;
    const float disc = b * b - 4 * a * c;
    if (disc < 0) return std::nullopt;
    const float root = std::sqrt(disc);
    // The nearer crossing comes first; the farther one serves when the origin is inside or the
    // nearer point falls outside the height.
    for (const float t : {(-b - root) / (2 * a), (-b + root) / (2 * a)}) {
        const float h = o.y + t * d.y - feet.y;
        if (t >= 0 && t <= max_distance && h >= 0 && h <= height) return std::pair{t, h};
    }
    return std::nullopt;
}

HitResult ray_hit_player(std::span<const Hitbox> boxes, glm::vec3 feet, glm::vec3 o, glm::vec3 d, float max_distance) {
    HitResult out;
    if (!ray_upright_cylinder(feet, kBodyRadius, kBodyHeight, o, d, max_distance)) return out;
    for (const Hitbox& box : boxes) {
        const auto [hit, t] = ray_capsule(o, d, box.a, box.b, box.radius);
        // On equal distances the earlier box wins.
        if (!hit || t > max_distance || (out.hit && t >= out.distance)) continue;
        out = {true, t, box.part};
    }
    return out;
}

HitResult ray_hit_remote(const RemotePlayer& p, glm::vec3 o, glm::vec3 d, float max_distance) {
    if (p.dead || p.posed_bones.empty()) return {};
    const glm::vec3 feet(p.pos[0], p.pos[1], p.pos[2]);
    // The part by the height of the accepted point: the top 0.28 m is the head when it counts.
    const auto by_height = [&](float radius, float height, bool head) -> HitResult {
        const auto c = ray_upright_cylinder(feet, radius, height, o, d, max_distance);
        if (!c) return {};
        const float u = c->second;
        // At height 1.8 with the head counted, above 1.52 is part 0, above 0.9 part 1, the rest
        // part 4.
        const std::uint64_t part = head && u > height - kHeadBand ? 0 : u > height / 2 ? 1 : 4;
        return {true, c->first, part};
    };
    if (p.form) {
        const DinoShape& k = kDinoShapes[std::min<std::size_t>(*p.form, kDinoShapes.size() - 1)];
        return by_height(k.radius, k.height, true);
    }
    const float height = p.crouched ? kCrouchHeight : kStandHeight;
    if (!p.hitboxes.empty()) {
        const HitResult h = ray_hit_player(p.hitboxes, feet, o, d, max_distance);
        if (h.hit) return h;
        // A ray that slips between the capsules can still hit this thinner cylinder, but never as
        // a head.
        return by_height(kThinRadius, height, false);
    }
    return by_height(kBareRadius, height, true);
}

float weapon_class_factor(std::string_view class_name, float x) {
    const std::string c = lib::to_lower(class_name);
    if (c == "mg") return 0.7f;
    if (c == "smg" || c == "dualsmg") return 0.8f;
    if (c == "cic" || c == "handgun" || c == "dualhandgun" || c == "assultrifle" || c == "assaultrifle" ||
        c == "assultrifle3")
        return 0.75f;
    if (c == "shotgun" || c == "dualshotgun") return 0.6f;
    // Full factor up to x of about 91.7, then falling: x = 110 gives 0.83. The x > 0 test avoids
    // dividing by zero.
    if (c == "sniper" || c == "sniperrifle") return x > 0 ? std::min(1.0f, 110 / (1.2f * x)) : 1.0f;
    return 1.0f;
}

}  // namespace online
