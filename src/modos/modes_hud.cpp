// The HUD of gun game, domination and kill confirmed: the level panel, the zone row with its
// capture bars and objectives, the zone labels over the world, the own zone's status and the
// short status texts.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "modos/modes.hpp"
#include "modos/modes_interno.hpp"

namespace modes {
namespace {

using pintor::Rgba;

using modes::interno::rgb;
constexpr Rgba kLight{0.9f, 0.93f, 0.97f, 1.0f};
constexpr Rgba kGold = rgb(255, 210, 122), kGreyBlue = rgb(170, 180, 196);
using modes::interno::kFriendly;
using modes::interno::kEnemy;
using modes::interno::kNeutral;
constexpr Rgba kBlink = rgb(255, 211, 74);
constexpr Rgba kContestedText{1.0f, 0.827f, 0.29f, 1.0f};

// The colour is taken by value, so the shared constants stay as they are.
Rgba alpha(Rgba c, float a) {
    c[3] = a;
    return c;
}

// A black copy at 0.8 one pixel right and down, then the text; `px` in pixels.
void shadowed(pintor::UiPainter& p, std::string_view t, float x, float y, float px, const Rgba& c) {
    p.text(t, x + 1, y + 1, px, {0, 0, 0, 0.8f});
    p.text(t, x, y, px, c);
}

void shadowed_centred(pintor::UiPainter& p, std::string_view t, float cx, float y, float px, const Rgba& c) {
    shadowed(p, t, cx - p.measure(t, px) / 2, y, px, c);
}

// Own team is tested first, then a negative owner means nobody holds the zone; what remains is the
// enemy.
Rgba owner_colour(std::int64_t owner, std::int32_t own_team) {
    return owner == own_team ? kFriendly : owner < 0 ? kNeutral : kEnemy;
}

// The capture bar's share and side: from the owner's end of the scale to the progress.
std::pair<float, bool> capture_share(const online::DomZone& z, std::int32_t own_team) {
    // Progress runs from -1 (held by team 0) through 0 (nobody) to 1 (held by team 1), and the
    // base is the owner's end of it.
    const float base = z.owner == 0 ? -1.0f : z.owner == 1 ? 1.0f : 0.0f;
    const float d = z.progress - base;
    // An owned zone has 2 units to travel, a free one 1. Owned by team 0 at progress -0.5, d is
    // 0.5 and the share 0.25, moving towards team 1, so it is friendly when own_team is 1.
    // build_world_markers repeats this sum for its arc, and the two must agree.
    return {std::min(std::abs(d) / (z.owner >= 0 ? 2.0f : 1.0f), 1.0f), (d >= 0) == (own_team == 1)};
}

void gungame_panel(const online::ModesState& s, pintor::UiPainter& p, float Y) {
    const float W = p.width, u = p.scale;
    const std::size_t n = s.gg.size();
    // Levels count from zero, so the text shows i + 1: level 0 of 20 reads "1/20".
    const std::uint64_t i = s.own_level;
    const std::string a = "NÍVEL ";
    const std::string b = fmt::format("{}/{}", i + 1, n);
    const std::string c = fmt::format(" · {}", level_weapon_name(s, i));
    // On the last level there is no next weapon to name, so the victory condition takes its place.
    const std::string d = i + 1 < n ? fmt::format("   próxima: {}", level_weapon_name(s, i + 1))
                                    : std::string("   kill de faca = vitória");
    const float big = 13 * u, small = 11 * u;
    // The pieces are measured at the sizes they are drawn at, because each starts where the
    // previous one ends. The 24 units added to the width are 12 of padding at either side.
    const float wa = p.measure(a, big), wb = p.measure(b, big), wc = p.measure(c, big);
    const float width = wa + wb + wc + p.measure(d, small) + 24 * u;
    const float x = (W - width) / 2;
    // The dark fill is inset by one unit on all sides, which leaves the gold rectangle showing as
    // a border.
    p.rect(x, Y, width, 24 * u, alpha(kGold, 0.53f));
    p.rect(x + u, Y + u, width - 2 * u, 22 * u, {0, 0, 0, 0.67f});
    float at = x + 12 * u;
    shadowed(p, a, at, Y + 5 * u, big, kLight);
    at += wa;
    shadowed(p, b, at, Y + 5 * u, big, kGold);
    at += wb;
    shadowed(p, c, at, Y + 5 * u, big, kLight);
    at += wc;
    // The smaller text starts 1.5 units lower so that its middle roughly lines up with the larger
    // text.
    shadowed(p, d, at, Y + 6.5f * u, small, kGreyBlue);
}

void zone_row(const online::ModesState& s, pintor::UiPainter& p, float now, float Y, const glm::mat4& vp,
              std::int32_t own_team, Vec3 own) {
    const float W = p.width, u = p.scale;
    const float k = static_cast<float>(s.zones.size());
    const float box_w = 38 * u, box_h = 26 * u, gap = 8 * u;
    // k boxes have k - 1 gaps: three zones take 3 * 38 + 2 * 8 = 130 units, so the row starts 65
    // units left of the middle.
    float left = (W - ((k - 1) * gap + box_w * k)) / 2;
    // The parity flips every quarter of a second, giving two flashes a second, in step for all
    // contested zones.
    const bool blink_on = static_cast<std::int64_t>(std::floor(4 * now)) % 2 != 0;
    for (const online::DomZone& z : s.zones) {
        const Rgba c = owner_colour(z.owner, own_team);
        p.rect(left, Y, box_w, box_h, z.contested && blink_on ? kBlink : c);
        p.rect(left + 2 * u, Y + 2 * u, box_w - 4 * u, box_h - 4 * u, {0, 0, 0, 0.6f});
        shadowed_centred(p, z.name, left + box_w / 2, Y + 4 * u, 13 * u, c);
        const auto [share, friendly] = capture_share(z, own_team);
        // A full bar is 34 units, the box width less the 2-unit frame at either side.
        p.rect(left + 2 * u, Y + 21 * u, share * 34 * u, 3 * u, friendly ? kFriendly : kEnemy);
        left += box_w + gap;
    }

    std::string capture, defend;
    for (const online::DomZone& z : s.zones) {
        // Neutral zones go to the capture list together with the enemy's; only zones of the own
        // team are to be defended.
        std::string& list = z.owner == own_team ? defend : capture;
        if (!list.empty()) list += ' ';
        list += z.name;
    }
    if (!capture.empty()) capture = "CAPTURE: " + capture;
    if (!defend.empty()) defend = "DEFENDA: " + defend;
    // The separator appears only between two non-empty lists. Its width is measured like theirs,
    // so the strip stays centred in either case.
    const std::string sep = !capture.empty() && !defend.empty() ? " · " : "";
    const float px = 11 * u;
    const float wc = p.measure(capture, px), ws = p.measure(sep, px), wd = p.measure(defend, px);
    const float width = wc + ws + wd + 16 * u;
    const float x = (W - width) / 2;
    p.rect(x, Y + 30 * u, width, 16 * u, {0, 0, 0, 0.53f});
    shadowed(p, capture, x + 8 * u, Y + 32 * u, px, kEnemy);
    shadowed(p, sep, x + 8 * u + wc, Y + 32 * u, px, kLight);
    shadowed(p, defend, x + 8 * u + wc + ws, Y + 32 * u, px, kFriendly);

    // The labels have their own loop after the row and the objectives, so they are drawn later
    // than both.
    for (const online::DomZone& z : s.zones)
        marcador::place_label(p, vp, {z.x, z.y, z.z}, z.name, owner_colour(z.owner, own_team), own);
}

}  // namespace

std::string level_weapon_name(const online::ModesState& s, std::uint64_t level) {
    // The check guards the index below, so a level past the end of the list gives an empty name
    // instead of an invalid read.
    if (level >= s.gg.size()) return {};
    const auto it = s.weapon_names.find(s.gg[level]);
    return it == s.weapon_names.end() ? std::string() : it->second;
}

void draw_outlined_text(pintor::UiPainter& p, const std::string& text, float x, float y, float size,
                        const pintor::Rgba& colour) {
    marcador::outlined_text(p, text, x, y, p.scale * size, colour);
}

void draw_hud(const online::ModesState& s, pintor::UiPainter& p, float now, const glm::mat4& view_proj,
              std::int32_t own_team, Vec3 own_pos) {
    const float W = p.width, H = p.height, u = p.scale;
    // The panels start at a fixed share of the height: on a 1080-pixel window, 129.375 pixels
    // down.
    const float Y = H * 92 / 768;
    if (!s.gg.empty()) gungame_panel(s, p, Y);
    if (!s.zones.empty()) zone_row(s, p, now, Y, view_proj, own_team, own_pos);

    // `update` sets this text together with the contested flag and the fraction; those two mean
    // something only while the text is present.
    if (s.zone_status) {
        shadowed_centred(p, *s.zone_status, W / 2, 0.3f * H, 16 * u, s.zone_contested ? kContestedText : kLight);
        // A negative fraction is the mark for "no bar", used when the zone is contested or already
        // owned.
        if (s.zone_fraction >= 0) {
            const float x = W / 2 - 100 * u, y = 0.3f * H + 26 * u;
            p.rect(x - u, y - u, 202 * u, 8 * u, {1, 1, 1, 0.38f});
            p.rect(x, y, 200 * u, 6 * u, {0, 0, 0, 0.53f});
            p.rect(x, y, s.zone_fraction * 200 * u, 6 * u, kFriendly);
        }
    }

    if (s.status_text && now < s.status_until) {
        std::string_view text = *s.status_text;
        std::size_t line = 0;
        // Splits the text at newlines without copying it. The body runs at least once, so a text
        // with no newline is still drawn; "a\r\nb" gives "a" and "b", and an empty line still
        // takes up its 20 units.
        while (true) {
            const std::size_t end = text.find('\n');
            std::string_view l = text.substr(0, end);
            if (l.ends_with('\r')) l.remove_suffix(1);
            shadowed_centred(p, l, W / 2, 0.22f * H + 20 * u * static_cast<float>(line), 16 * u, kLight);
            ++line;
            // The exit must come before the prefix is removed: npos + 1 wraps to 0, which would
            // remove nothing and repeat the last line forever.
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
    }
}

}  // namespace modes
