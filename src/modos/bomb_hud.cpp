// The bomb mode's HUD: the blinking planted bomb, the own progress bar, the hint, the round
// text and the result banner.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "modos/bomb.hpp"
#include "modos/bomb_interno.hpp"

namespace bomb {
namespace {

// Draws one frame of the bomb mode's overlay from the session's bomb state and keeps nothing
// between calls. draw_hud decides what applies and in which order: the planted bomb's marker, the
// progress bar of a running action, a hint for a living player, then the two timed texts. The
// blinking, the progress and the expiry of texts come from the state and the clock passed in, and
// the layout from the painter's size and scale.
constexpr pintor::Rgba kLight{0.9f, 0.93f, 0.97f, 1.0f};
constexpr pintor::Rgba kGold{1.0f, 0.82f, 0.48f, 1.0f};
constexpr pintor::Rgba kLoss{1.0f, 0.4f, 0.35f, 1.0f};
constexpr pintor::Rgba kMarker{1.0f, 0.13f, 0.0f, 1.0f};
constexpr pintor::Rgba kBarBack{0, 0, 0, 0.7f};
constexpr pintor::Rgba kBarFill{0.95f, 0.6f, 0.1f, 0.95f};
using bomb::interno::kSiteReach;
constexpr const char* kPlantHint =
    "Local de alvo para destruir.\nDepois de equipar a bomba\npressione o botão de tiro até\nplantar o explosivo.";
constexpr const char* kDefuseHint = "E  Segure o botão\n \npara desarmar a bomba ";

using bomb::interno::distance;

void lines_centred(pintor::UiPainter& p, std::string_view text, float top, const pintor::Rgba& colour) {
    std::size_t i = 0, line = 0;
    // The `<=` lets an empty text, or one ending in a newline, still give its last empty row.
    // Without a further newline `end` is clamped to the size, so `end + 1` ends the loop.
    while (i <= text.size()) {
        const std::size_t end = std::min(text.find('\n', i), text.size());
        std::string_view l = text.substr(i, end - i);
        if (l.ends_with('\r')) l.remove_suffix(1);
        p.text_centered(l, p.width / 2, top + static_cast<float>(line) * 15 * p.scale, 12, colour);
        ++line;
        i = end + 1;
    }
}

void blinking_bomb(const online::BombState& s, pintor::UiPainter& p, float now, const glm::mat4& vp,
                   const LineOfSight& seen) {
    // Read without a check: draw_hud calls this only once `planted` is set.
    const Vec3& b = *s.planted;
    const glm::vec3 point(b[0], b[1] + 0.06f, b[2]);
    const glm::vec4 clip = vp * glm::vec4(point, 1);
    // The burnt share of the fuse: 0 with kFuse seconds left, 1 at explode_at.
    const float f = (now - (s.explode_at - kFuse)) / kFuse;
    int level = 0;
    for (float step : {0.35f, 0.65f, 0.85f, 0.975f})
        if (step < f) ++level;
    // The half-periods per second: at f = 0.7 two thresholds are passed, so the rate is 6 and the
    // marker changes between lit and dark six times a second.
    const float rate = 2.0f + 2.0f * static_cast<float>(level);
    const bool lit = static_cast<std::int64_t>(std::floor(rate * now)) % 2 == 0;
    // The depth test must precede the divisions by clip.w; written negated, it also rejects NaN.
    // An unset line-of-sight test counts as visible.
    if (!lit || !(clip.w > 0.1f) || (seen && !seen(point))) return;
    // Maps -1..1 to pixels, with y flipped because the screen grows downwards: 0.5 across a width
    // of 1280 gives 960.
    const float sx = (clip.x / clip.w * 0.5f + 0.5f) * p.width;
    const float sy = (0.5f - clip.y / clip.w * 0.5f) * p.height;
    if (!(sx > 0 && sx < p.width && sy > 0 && sy < p.height)) return;
    // The size shrinks with depth but stays at two pixels or more: at height 1080 and w = 5 `half`
    // is about 2.3, at w = 20 it would be 0.58 and becomes 1.
    const float half = std::max(1.0f, 0.02145f / clip.w * p.height * 0.5f);
    p.rect(sx - half, sy - half, 2 * half, 2 * half, kMarker);
}

}  // namespace

void draw_hud(const online::BombState& s, pintor::UiPainter& p, float now, const glm::mat4& view_proj,
              std::int32_t own_team, bool dead, Vec3 own_pos, const LineOfSight& line_of_sight) {
    const float W = p.width, H = p.height, u = p.scale;
    if (s.planted) blinking_bomb(s, p, now, view_proj, line_of_sight);

    if (s.action != online::BombAction::None) {
        const bool arm = s.action == online::BombAction::Arm;
        const float w = 220 * u, h = 12 * u, x = W / 2 - 110 * u, y = 0.68f * H;
        p.rect(x - 2, y - 2, w + 4, h + 4, kBarBack);
        const float d = arm ? kPlantSeconds : kDefuseSeconds;
        // Capped so that a progress beyond the action's duration does not run out of the frame.
        p.rect(x, y, w * std::min(s.progress / d, 1.0f), h, kBarFill);
        p.text_centered(arm ? "Plantando a bomba..." : "Desarmando a bomba...", W / 2, y - 18 * u, 12, kLight);
    }

    if (!dead) {
        // Team 0 gets the planting hint, team 1 the defusing one; the latter goes once disarming
        // starts, when the bar takes over.
        if (own_team == 0 && !s.planted && s.c4_selected && plant_site(s.sites, own_pos))
            lines_centred(p, kPlantHint, 0.58f * H, kGold);
        else if (own_team == 1 && s.planted && distance(own_pos, *s.planted) < kSiteReach &&
                 s.action != online::BombAction::Disarm)
            lines_centred(p, kDefuseHint, 0.58f * H, kGold);
    }

    if (s.round_text && now < s.round_text_until) p.text_centered(*s.round_text, W / 2, 0.22f * H, 18, kLight);
    if (s.result && now < s.result_until) p.text_centered(*s.result, W / 2, 0.3f * H, 30, s.result_won ? kGold : kLoss);
}

}  // namespace bomb
