// The world markers of domination and kill confirmed, as coloured triangles for the
// renderer's blended pass.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "modos/modes.hpp"
#include "modos/modes_interno.hpp"

namespace modes {
namespace {

constexpr float kTau = 2 * std::numbers::pi_v<float>;
// Used only for the reservation below; the shapes themselves use the constant in marcador.cpp. A
// difference between the two would change the capacity reserved, not the picture.
constexpr int kSegments = 48;

using modes::interno::rgb;
using modes::interno::kFriendly;
using modes::interno::kEnemy;
using modes::interno::kNeutral;
constexpr Rgba kTagBlue = rgb(58, 139, 255);

Rgba with_alpha(Rgba c, float a) {
    c[3] = a;
    return c;
}

// Tag colours follow the team number alone, unlike the zone colours, which depend on the viewer's
// team.
Rgba tag_colour(std::int32_t team) { return team < 0 ? kNeutral : team == 0 ? kEnemy : kTagBlue; }

}  // namespace

std::vector<MarkerMesh> build_world_markers(const online::ModesState& s, float now, std::int32_t own_team) {
    // A tag's card and ring; a zone's disc, wall, rim and arc: the whole list at once.
    constexpr std::size_t kTri = 3 * 9, kPerTag = (2 + 2 * kSegments) * kTri, kPerZone = 7 * kSegments * kTri;
    std::vector<float> v;
    // A tag needs 2 + 96 triangles, 2646 floats. A zone needs 48 for the disc and up to 96 each
    // for wall, rim and arc: 336 triangles, 9072 floats.
    v.reserve(s.tags.size() * kPerTag + s.zones.size() * kPerZone);
    for (const auto& [id, t] : s.tags) {
        const Rgba c = tag_colour(t.team);
        // The card's middle bobs between 0.67 and 0.83 above the tag.
        const Vec3 mid{t.x, t.y + 0.75f + 0.08f * std::sin(4 * now), t.z};
        const float theta = 3 * now;
        // Half the card's width as a horizontal vector turning with theta; adding and subtracting
        // it gives a card 0.3 wide and 0.42 high.
        const Vec3 right{0.15f * std::cos(theta), 0, -0.15f * std::sin(theta)};
        const float half = 0.21f;
        const Vec3 lt{mid[0] - right[0], mid[1] + half, mid[2] - right[2]};
        const Vec3 rt{mid[0] + right[0], mid[1] + half, mid[2] + right[2]};
        const Vec3 lb{mid[0] - right[0], mid[1] - half, mid[2] - right[2]};
        const Vec3 rb{mid[0] + right[0], mid[1] - half, mid[2] + right[2]};
        push_triangle(v, lt, rt, rb, c);
        push_triangle(v, lt, rb, lb, c);
        push_arc(v, {t.x, t.y + 0.05f, t.z}, 0.35f, 0.5f, 0, kTau, with_alpha(c, 0.55f));
    }
    for (const online::DomZone& z : s.zones) {
        const Rgba c = z.owner == own_team ? kFriendly : z.owner < 0 ? kNeutral : kEnemy;
        // Disc, rim and arc overlap in radius, so they are lifted by 0.05, 0.06 and 0.07 to keep
        // them from lying in one plane.
        marcador::push_disc(v, {z.x, z.y + 0.05f, z.z}, z.r - 0.25f, with_alpha(c, 0.198f));
        // The wall's opacity pulses between 0.081 and 0.171.
        push_ring(v, {z.x, z.y, z.z}, z.r, 2.6f, with_alpha(c, (0.14f + 0.05f * std::sin(2 * now)) * 0.9f));
        push_arc(v, {z.x, z.y + 0.06f, z.z}, z.r - 0.4f, z.r, 0, kTau, with_alpha(c, 0.9f));
        const float base = z.owner == 0 ? -1.0f : z.owner == 1 ? 1.0f : 0.0f;
        const float d = z.progress - base;
        const float fraction = std::min(std::abs(d) / (z.owner >= 0 ? 2.0f : 1.0f), 1.0f);
        // push_arc emits at least one segment, so without this test a zone at rest would still get
        // a sliver.
        if (fraction > 0.01f) {
            const Rgba arc = (d >= 0) == (own_team == 1) ? kFriendly : kEnemy;
            // The arc starts on the -z side of the zone and grows with the angle; a fraction of
            // 0.25 covers a quarter turn.
            push_arc(v, {z.x, z.y + 0.07f, z.z}, z.r - 0.6f, z.r - 0.3f, std::numbers::pi_v<float> / 2,
                     fraction * kTau, with_alpha(arc, 0.9f));
        }
    }
    if (v.empty()) return {};
    return {MarkerMesh{std::move(v), 2, false}};
}

}  // namespace modes
