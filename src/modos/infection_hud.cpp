// The infection mode's banners on screen: the mission, countdown, alpha and last-survivor
// lines, and the round's result.
#include <string>

#include "modos/infection.hpp"

namespace infection {
namespace {

constexpr pintor::Rgba kHighlight{1.0f, 0.23f, 0.19f, 1.0f};
constexpr pintor::Rgba kPlain{0.9f, 0.93f, 0.97f, 1.0f};
constexpr pintor::Rgba kWon{1.0f, 0.82f, 0.48f, 1.0f};
constexpr pintor::Rgba kLost{1.0f, 0.4f, 0.35f, 1.0f};

}  // namespace

void draw_banner(const online::InfectionState& state, pintor::UiPainter& painter, float now) {
    const float s = painter.scale;
    if (state.banner && !state.banner->text.empty() && state.banner->start <= now && now < state.banner->end)
        pintor::draw_centred_text(painter, state.banner->text, 18 * s, 0.22f * painter.height,
                     state.banner->style == 1 ? kHighlight : kPlain);
    if (state.fim && !state.fim->text.empty() && now < state.fim->until)
        pintor::draw_centred_text(painter, state.fim->text, 30 * s, 0.3f * painter.height, state.fim->won ? kWon : kLost);
}

}  // namespace infection
