// The escape mode's HUD: the mission and "Escape!" banner, the round's result, the round-start
// panel naming the own side (a dinosaur's kind and attacks) with its countdown, and the row
// of kinds a dinosaur-side player picks for its next respawn.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "modos/dino.hpp"

namespace dino {
namespace {

// Paints the escape mode's overlay from the DinoState, without changing that state. The banner and
// the result expire by comparing their times with `now`, while the panel stays as long as
// round_started is set. The row of kinds appears for a dinosaur-side player who is dead or waiting
// for the round and is not the T-Rex. Widths, heights and text sizes follow the painter's scale,
// vertical anchors the window's height.
constexpr pintor::Rgba kHighlight{1.0f, 0.23f, 0.19f, 1.0f};
constexpr pintor::Rgba kPlain{0.9f, 0.93f, 0.97f, 1.0f};
constexpr pintor::Rgba kWon{1.0f, 0.82f, 0.48f, 1.0f};
constexpr pintor::Rgba kLost{1.0f, 0.4f, 0.35f, 1.0f};
constexpr pintor::Rgba kPanel{0, 0, 0, 0.55f};
constexpr pintor::Rgba kDinoTitle{1.0f, 0.45f, 0.4f, 1.0f};
constexpr pintor::Rgba kHumanTitle{0.45f, 0.7f, 1.0f, 1.0f};
constexpr pintor::Rgba kDim{0.6f, 0.65f, 0.72f, 1.0f};

}  // namespace

void draw_hud(const online::DinoState& st, pintor::UiPainter& painter, float now, std::int32_t team, bool dead,
              bool is_trex) {
    const float s = painter.scale, W = painter.width, H = painter.height;
    // A banner may be set ahead of its start, so both ends are tested; at `end` itself it is
    // already gone.
    if (st.banner && !st.banner->text.empty() && st.banner->start <= now && now < st.banner->end)
        pintor::draw_centred_text(painter, st.banner->text, 18 * s, 0.22f * H, st.banner->style == 1 ? kHighlight : kPlain);
    if (st.fim && !st.fim->text.empty() && now < st.fim->until)
        pintor::draw_centred_text(painter, st.fim->text, 30 * s, 0.3f * H, st.fim->won ? kWon : kLost);

    const bool dino_side = team == st.dino_team;
    if (st.round_started) {
        const float y0 = 0.08f * H;
        painter.rect(W / 2 - 220 * s, y0, 440 * s, 64 * s, kPanel);
        pintor::draw_centred_text(painter, dino_side ? "DINO TEAM" : "HUMAN TEAM", 16 * s, y0 + 6 * s,
                                  dino_side ? kDinoTitle : kHumanTitle);
        // The default line, also kept for a dinosaur-side player who has no form yet.
        std::string line = "Escape from the dinosaurs!";
        if (dino_side && st.form) {
            // Clamped, so a form number beyond the table shows the last kind instead of reading
            // past the end.
            const DinoKind& k = KINDS[std::min<std::size_t>(*st.form, KINDS.size() - 1)];
            line = fmt::format("{}  —  A: {}   B: {}", k.name, k.attacks[0].label, k.attacks[1].label);
        }
        pintor::draw_centred_text(painter, line, 12 * s, y0 + 26 * s, kPlain);
        // Counts down from five seconds after the banner was set: started at 100, at 102.3 there
        // are 2.7 left, shown as 3. Past the end it stays at 0.
        const float left = std::max(st.round_started_at + 5 - now, 0.0f);
        pintor::draw_centred_text(painter, fmt::format("A rodada começa em {} s.", static_cast<int>(std::ceil(left))), 11 * s,
                     y0 + 44 * s, kDim);
    }

    if (!is_trex && dino_side && (dead || now < st.round_start)) {
        pintor::draw_centred_text(painter, "Escolha um dinossauro que você vai usar no próximo respawn", 12 * s, 0.6f * H, kPlain);
        const float w = 120 * s, h = 30 * s, gap = 8 * s;
        // Offers the first three entries of KINDS. Their ids, dn0 to dn2, carry the index in the
        // table.
        for (std::uint8_t i = 0; i < 3; ++i) {
            const DinoKind& k = KINDS[i];
            // Centres the row: at scale 1 the three buttons and two gaps take 376, so the left
            // edges lie at -188, -60 and 68 from the middle. The last argument marks the current
            // choice.
            painter.button(fmt::format("{}  {} / {}", k.name, k.attacks[0].label, k.attacks[1].label),
                           fmt::format("dn{}", i), W / 2 - 1.5f * w - gap + i * (w + gap), 0.64f * H, w, h,
                           i == st.chosen);
        }
    }
}

}  // namespace dino
