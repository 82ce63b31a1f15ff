// What the battle royale adds to the 3D scene: the loot's drop models, the plane on its line
// and the canopy over the gliding player as model instances; spinning cards over loot whose
// model is not there, the zone's wall, the next circle and the bombarded area as coloured
// triangles for the markers' blended pass. Nothing here draws.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "modos/royale.hpp"

namespace royale {
namespace {

using online::LootEntry;
using online::RoyalePhase;

constexpr float kTau = 2 * std::numbers::pi_v<float>;
constexpr float kPlaneSize = 34.0f;   // across the plane model's largest side
// The plane once its line is flown: its speed at least, its climb per metre, and how far on
// it is gone.
constexpr float kLeavingSpeed = 40, kLeavingClimb = 0.2f, kLeftSky = 1200;

constexpr marcador::Rgba rgb(float r, float g, float b, float a = 1) { return {r / 255, g / 255, b / 255, a}; }
constexpr marcador::Rgba kZoneWall{0.23f, 0.63f, 1.0f, 0.2f};
constexpr marcador::Rgba kNextZone{1, 1, 1, 0.55f};
constexpr marcador::Rgba kRedZone{1, 0.13f, 0.13f, 0.6f};

marcador::Rgba loot_colour(char kind) {
    switch (kind) {
    case 'a': return rgb(143, 209, 79);
    case 'g': return rgb(255, 94, 94);
    case 'h': return rgb(58, 160, 255);
    case 's': return rgb(187, 187, 187);
    case 'v': return rgb(47, 111, 208);
    case 'w': return rgb(255, 181, 71);
    default: return rgb(255, 255, 255);
    }
}

glm::mat4 rot_y(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return glm::mat4(glm::vec4(c, 0, -s, 0), glm::vec4(0, 1, 0, 0), glm::vec4(s, 0, c, 0), glm::vec4(0, 0, 0, 1));
}

glm::mat4 rot_x(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, c, s, 0), glm::vec4(0, -s, c, 0), glm::vec4(0, 0, 0, 1));
}

glm::mat4 translation(float x, float y, float z) {
    glm::mat4 m(1);
    m[3] = glm::vec4(x, y, z, 1);
    return m;
}

bool near_camera(const LootEntry& e, Vec3 c) {
    return std::fabs(e.p[0] - c[0]) <= kModelReach && std::fabs(e.p[2] - c[2]) <= kModelReach;
}

// A full flat ring of 48 segments, the same triangles `marcador::push_arc` makes for a whole
// circle, from cached angles: a hundred of them a frame would otherwise cost 40,000 sines.
constexpr int kRingSegments = 48;
struct UnitCircle {
    std::array<float, kRingSegments + 1> cos, sin;
};
const UnitCircle& unit_circle() {
    static const UnitCircle u = [] {
        UnitCircle c;
        for (int i = 0; i <= kRingSegments; ++i) {
            const float a = 0.0f + static_cast<float>(i) * kTau / static_cast<float>(kRingSegments);
            c.cos[i] = std::cos(a);
            c.sin[i] = std::sin(a);
        }
        return c;
    }();
    return u;
}

// Room for `floats` more at the end of `v`; where they start. The markers' vertices are
// written in place, a ring or a card at a time.
float* grow(std::vector<float>& v, std::size_t floats) {
    const std::size_t n = v.size();
    v.resize(n + floats);
    return v.data() + n;
}

// One marker vertex (the modes' form: position, 0.5, 0.5, colour); past it.
float* put(float* o, Vec3 p, const marcador::Rgba& c) {
    o[0] = p[0];
    o[1] = p[1];
    o[2] = p[2];
    o[3] = 0.5f;
    o[4] = 0.5f;
    o[5] = c[0];
    o[6] = c[1];
    o[7] = c[2];
    o[8] = c[3];
    return o + 9;
}

void push_full_ring(std::vector<float>& v, Vec3 c, float inner, float outer, const marcador::Rgba& col) {
    const UnitCircle& u = unit_circle();
    const auto point = [&](float r, int i) { return Vec3{c[0] + r * u.cos[i], c[1], c[2] - r * u.sin[i]}; };
    float* o = grow(v, kRingSegments * 6 * 9);
    for (int i = 0; i < kRingSegments; ++i) {
        const Vec3 o0 = point(outer, i), o1 = point(outer, i + 1), i0 = point(inner, i), i1 = point(inner, i + 1);
        for (const Vec3& p : {o0, o1, i1, o0, i1, i0}) o = put(o, p, col);
    }
}

// The uploaded model of a piece of loot, if any.
std::optional<std::uint32_t> loot_handle(const RoyaleState& st, const LootEntry& e) {
    const std::string* path = loot_model_ref(e);
    if (!path) return std::nullopt;
    const auto it = st.models.handles.find(*path);
    if (it == st.models.handles.end()) return std::nullopt;
    return it->second;
}

// Loot drawn at most, the nearest to the camera: a server's flood of loot at one spot cannot
// make a frame build megabytes of markers or thousands of model instances.
constexpr std::size_t kMaxLootDrawn = 256;
using LootRef = const std::pair<const std::string, LootEntry>*;

// The loot near the camera whose model is (or is not yet) uploaded: the nearest
// `kMaxLootDrawn` of it, in id order.
std::vector<LootRef> drawn_loot(const RoyaleState& st, Vec3 cam, bool with_model) {
    std::vector<LootRef> out;
    for (const auto& entry : st.loot)
        if (near_camera(entry.second, cam) && loot_handle(st, entry.second).has_value() == with_model)
            out.push_back(&entry);
    if (out.size() > kMaxLootDrawn) {
        const auto d2 = [&](LootRef r) {
            const float dx = r->second.p[0] - cam[0], dz = r->second.p[2] - cam[2];
            return dx * dx + dz * dz;
        };
        const auto nearer = [&](LootRef a, LootRef b) { return d2(a) < d2(b); };
        std::nth_element(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kMaxLootDrawn), out.end(), nearer);
        out.resize(kMaxLootDrawn);
        std::sort(out.begin(), out.end(), [](LootRef a, LootRef b) { return a->first < b->first; });
    }
    return out;
}

// A loot id read as a number, which turns each piece by its own angle; 0 for other texts.
float id_number(const std::string& id) {
    float q = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), q);
    if (ec != std::errc() || end != id.data() + id.size() || !std::isfinite(q)) return 0;
    return q;
}

// How far the plane is along its line: 0 before and at the start, 1 at its end; beyond 1
// after the flight.
float flight_share(float elapsed, float dur) {
    if (!std::isfinite(elapsed) || elapsed < 0) elapsed = 0;
    const float u = elapsed / dur;
    if (std::isnan(u)) return 0;
    return std::max(u, 0.0f);
}

// Where the plane is: on its line during the flight; after it, flying on past the line's
// end at no less than 40 m/s and climbing, until it has left the sky 1200 m on (none then).
std::optional<glm::vec3> plane_place(const online::Plane& p, float elapsed) {
    const glm::vec3 a(p.a[0], p.a[1], p.a[2]), b(p.b[0], p.b[1], p.b[2]);
    const float u = flight_share(elapsed, p.dur);
    if (u <= 1) return a + u * (b - a);
    const glm::vec3 line = b - a;
    const float length = std::sqrt(line.x * line.x + line.y * line.y + line.z * line.z);
    if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
    const float speed = std::max(length / p.dur, kLeavingSpeed);
    const float past = speed * (elapsed - p.dur);
    if (!(past < kLeftSky)) return std::nullopt;
    return b + line / length * past + glm::vec3(0, kLeavingClimb * past, 0);
}

}  // namespace

std::vector<RoyaleInstance> build_world_draw_list(const RoyaleState& st, float t, Vec3 cam, Vec3 own) {
    std::vector<RoyaleInstance> out;
    for (const LootRef entry : drawn_loot(st, cam, true)) {
        const auto& [id, e] = *entry;
        const float yaw = std::fmod(id_number(id) * 2.399f, kTau);
        out.push_back({*loot_handle(st, e), translation(e.p[0], e.p[1] + 0.02f, e.p[2]) * rot_y(yaw)});
    }

    const auto& handles = st.models.handles;
    const std::string plane_name(kPlaneModel);
    const auto plane = handles.find(plane_name);
    const auto box = st.models.bounds.find(plane_name);
    const auto at = st.plane ? plane_place(*st.plane, t - st.start) : std::nullopt;
    if (plane != handles.end() && box != st.models.bounds.end() && at) {
        const online::Plane& p = *st.plane;
        const glm::vec3 a(p.a[0], p.a[1], p.a[2]), b(p.b[0], p.b[1], p.b[2]);
        const float yaw = std::atan2(b.x - a.x, b.z - a.z);
        const online::ModelBounds& m = box->second;
        const float extent = std::max({m[3] - m[0], m[4] - m[1], m[5] - m[2], 0.001f});
        const float s = kPlaneSize / extent;
        const glm::mat4 scale(glm::vec4(s, 0, 0, 0), glm::vec4(0, s, 0, 0), glm::vec4(0, 0, s, 0), glm::vec4(0, 0, 0, 1));
        const glm::mat4 centre = translation(-(m[0] + m[3]) / 2, -(m[1] + m[4]) / 2, -(m[2] + m[5]) / 2);
        out.push_back({plane->second, translation(at->x, at->y, at->z) * rot_y(yaw) * scale *
                                          rot_y(std::numbers::pi_v<float>) * rot_x(-std::numbers::pi_v<float> / 2) *
                                          centre});
    }

    if (st.phase == RoyalePhase::Para)
        if (const auto chute = handles.find(std::string(kChuteModel)); chute != handles.end())
            out.push_back({chute->second,
                           translation(own[0], own[1] + 1.45f, own[2]) * rot_x(0.05f * std::sin(1.3f * t))});
    return out;
}

std::vector<marcador::MarkerMesh> build_loot_markers(const RoyaleState& st, float t, Vec3 cam) {
    std::vector<float> v;
    // A card and a ring of every marker, and three rings or walls of 48 segments.
    constexpr std::size_t kMarkerFloats = (2 + 2 * kRingSegments) * 3 * 9, kRingFloats = 2 * 48 * 3 * 9;
    const std::vector<LootRef> shown = drawn_loot(st, cam, false);
    v.reserve(shown.size() * kMarkerFloats + 3 * kRingFloats);
    for (const auto* entry : shown) {
        const std::string& id = entry->first;
        const LootEntry& e = entry->second;
        const marcador::Rgba c = loot_colour(e.k);
        const float x = e.p[0], y = e.p[1], z = e.p[2];
        const float h = 0.6f + 0.06f * std::sin(3 * t + x);
        const float phi = 2 * t + static_cast<float>(id.size());
        const float dx = 0.22f * std::cos(phi), dz = 0.22f * std::sin(phi);
        const Vec3 a{x - dx, y + h + 0.22f, z + dz}, b{x + dx, y + h + 0.22f, z - dz};
        const Vec3 cc{x + dx, y + h - 0.22f, z - dz}, d{x - dx, y + h - 0.22f, z + dz};
        float* o = grow(v, 6 * 9);
        for (const Vec3& p : {a, b, cc, a, cc, d}) o = put(o, p, c);
        push_full_ring(v, {x, y + 0.05f, z}, 0.3f, 0.42f, {c[0], c[1], c[2], 0.5f});
    }

    if (std::isfinite(st.start)) {
        const float flight = st.plane ? st.plane->dur : 0;
        const float zt = std::max(t - st.start - flight - st.zone_delay, 0.0f);
        if (const auto zone = st.zone_at(zt)) {
            marcador::push_ring(v, {zone->c[0], cam[1] - 40, zone->c[1]}, zone->r, 80, kZoneWall);
            if (zone->nx) {
                const auto& n = *zone->nx;
                marcador::push_arc(v, {n[0], cam[1] - 1.2f, n[1]}, n[2] - 0.3f, n[2], 0, kTau, kNextZone);
            }
        }
    }

    if (st.red_zone.shown) {
        const online::RedZone& r = st.red_zone;
        marcador::push_arc(v, {r.x, cam[1] - 1, r.z}, r.r - 0.4f, r.r, 0, kTau, kRedZone);
    }

    std::vector<marcador::MarkerMesh> out;
    if (!v.empty()) out.push_back({std::move(v), 2, false});
    return out;
}

}  // namespace royale
