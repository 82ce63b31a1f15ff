// The bomb mode's HUD: the blinking planted bomb, the sites' labels, the own progress bar,
// the hint, the round text and the result banner; and the sites' markers in the world.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "modos/bomb.hpp"
#include "modos/bomb_interno.hpp"

namespace bomb {
namespace {

constexpr pintor::Rgba kLight{0.9f, 0.93f, 0.97f, 1.0f};
constexpr pintor::Rgba kGold{1.0f, 0.82f, 0.48f, 1.0f};
constexpr pintor::Rgba kLoss{1.0f, 0.4f, 0.35f, 1.0f};
constexpr pintor::Rgba kMarker{1.0f, 0.13f, 0.0f, 1.0f};
constexpr pintor::Rgba kBarBack{0, 0, 0, 0.7f};
constexpr pintor::Rgba kBarFill{0.95f, 0.6f, 0.1f, 0.95f};
using bomb::interno::kSiteReach;
// A site's colours: the attackers' target, the defenders' post, where the bomb lies.
constexpr pintor::Rgba kSiteTarget{1.0f, 0.77f, 0.25f, 1.0f};
constexpr pintor::Rgba kSitePost{58 / 255.0f, 176 / 255.0f, 1.0f, 1.0f};
constexpr pintor::Rgba kSitePlanted{1.0f, 74 / 255.0f, 58 / 255.0f, 1.0f};
constexpr float kPlantRadius = 2.0f;   // the plant zone's horizontal reach
constexpr float kTau = 2 * std::numbers::pi_v<float>;
constexpr const char* kPlantHint =
    "Local de alvo para destruir.\nDepois de equipar a bomba\npressione o botão de tiro até\nplantar o explosivo.";
constexpr const char* kDefuseHint = "E  Segure o botão\n \npara desarmar a bomba ";

using bomb::interno::distance;

void lines_centred(pintor::UiPainter& p, std::string_view text, float top, const pintor::Rgba& colour) {
    std::size_t i = 0, line = 0;
    while (i <= text.size()) {
        const std::size_t end = std::min(text.find('\n', i), text.size());
        std::string_view l = text.substr(i, end - i);
        if (l.ends_with('\r')) l.remove_suffix(1);
        p.text_centered(l, p.width / 2, top + static_cast<float>(line) * 15 * p.scale, 12, colour);
        ++line;
        i = end + 1;
    }
}

pintor::Rgba site_colour(bool planted, std::int32_t own_team) {
    return planted ? kSitePlanted : own_team == 1 ? kSitePost : kSiteTarget;
}

pintor::Rgba with_alpha(pintor::Rgba c, float a) {
    c[3] = a;
    return c;
}

void blinking_bomb(const online::BombState& s, pintor::UiPainter& p, float now, const glm::mat4& vp,
                   const LineOfSight& seen) {
    const Vec3& b = *s.planted;
    const glm::vec3 point(b[0], b[1] + 0.06f, b[2]);
    const glm::vec4 clip = vp * glm::vec4(point, 1);
    const float f = (now - (s.explode_at - kFuse)) / kFuse;
    int level = 0;
    for (float step : {0.35f, 0.65f, 0.85f, 0.975f})
        if (step < f) ++level;
    const float rate = 2.0f + 2.0f * static_cast<float>(level);
    const bool lit = static_cast<std::int64_t>(std::floor(rate * now)) % 2 == 0;
    if (!lit || !(clip.w > 0.1f) || (seen && !seen(point))) return;
    const float sx = (clip.x / clip.w * 0.5f + 0.5f) * p.width;
    const float sy = (0.5f - clip.y / clip.w * 0.5f) * p.height;
    if (!(sx > 0 && sx < p.width && sy > 0 && sy < p.height)) return;
    const float half = std::max(1.0f, 0.02145f / clip.w * p.height * 0.5f);
    p.rect(sx - half, sy - half, 2 * half, 2 * half, kMarker);
}

}  // namespace

void draw_hud(const online::BombState& s, pintor::UiPainter& p, float now, const glm::mat4& view_proj,
              std::int32_t own_team, bool dead, Vec3 own_pos, const LineOfSight& line_of_sight) {
    const float W = p.width, H = p.height, u = p.scale;
    if (s.planted) blinking_bomb(s, p, now, view_proj, line_of_sight);
    const std::vector<SiteMarker> markers = site_markers(s);
    for (std::size_t i = 0; i < markers.size(); ++i)
        marcador::place_label(p, view_proj, s.sites[i], markers[i].label, site_colour(markers[i].planted, own_team), own_pos);

    if (s.action != online::BombAction::None) {
        const bool arm = s.action == online::BombAction::Arm;
        const float w = 220 * u, h = 12 * u, x = W / 2 - 110 * u, y = 0.68f * H;
        p.rect(x - 2, y - 2, w + 4, h + 4, kBarBack);
        const float d = arm ? kPlantSeconds : kDefuseSeconds;
        p.rect(x, y, w * std::min(s.progress / d, 1.0f), h, kBarFill);
        p.text_centered(arm ? "Plantando a bomba..." : "Desarmando a bomba...", W / 2, y - 18 * u, 12, kLight);
    }

    if (!dead) {
        if (own_team == 0 && !s.planted && s.c4_selected && plant_site(s.sites, own_pos))
            lines_centred(p, kPlantHint, 0.58f * H, kGold);
        else if (own_team == 1 && s.planted && distance(own_pos, *s.planted) < kSiteReach &&
                 s.action != online::BombAction::Disarm)
            lines_centred(p, kDefuseHint, 0.58f * H, kGold);
    }

    if (s.round_text && now < s.round_text_until) p.text_centered(*s.round_text, W / 2, 0.22f * H, 18, kLight);
    if (s.result && now < s.result_until) p.text_centered(*s.result, W / 2, 0.3f * H, 30, s.result_won ? kGold : kLoss);
}

std::vector<marcador::MarkerMesh> build_site_markers(const online::BombState& s, float now, std::int32_t own_team) {
    const std::vector<SiteMarker> markers = site_markers(s);
    std::vector<float> v;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const Vec3& c = s.sites[i];
        const pintor::Rgba colour = site_colour(markers[i].planted, own_team);
        marcador::push_disc(v, {c[0], c[1] + 0.05f, c[2]}, kPlantRadius - 0.25f, with_alpha(colour, 0.22f));
        marcador::push_ring(v, c, kPlantRadius, 2.2f, with_alpha(colour, 0.16f + 0.06f * std::sin(3 * now)));
        marcador::push_arc(v, {c[0], c[1] + 0.06f, c[2]}, kPlantRadius - 0.35f, kPlantRadius, 0, kTau, with_alpha(colour, 0.9f));
    }
    if (v.empty()) return {};
    std::vector<marcador::MarkerMesh> out(1);
    out[0].vertices = std::move(v);
    return out;
}

}  // namespace bomb
