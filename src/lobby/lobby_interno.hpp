// The colours and text helpers the lobby's page files share; not part of the module's face.
#pragma once
#include <string_view>

#include "grafico/pintor.hpp"

namespace lobby::interno {

inline constexpr pintor::Rgba kRotulo{0.545f, 0.588f, 0.659f, 1};
inline constexpr pintor::Rgba kTexto{0.91f, 0.91f, 0.91f, 1};
inline constexpr pintor::Rgba kOuro{0.94f, 0.77f, 0.35f, 1};
inline constexpr pintor::Rgba kAviso{1.0f, 0.6f, 0.4f, 1};

// Shadow one pixel right and down (unscaled), then the text.
inline void sombra(pintor::UiPainter& p, std::string_view t, float x, float y, float px, const pintor::Rgba& cor) {
    if (t.empty()) return;
    p.text(t, x + 1, y + 1, px, {0, 0, 0, 0.8f});
    p.text(t, x, y, px, cor);
}

inline void sombra_centrada(pintor::UiPainter& p, std::string_view t, float cx, float y, float px,
                            const pintor::Rgba& cor) {
    if (t.empty()) return;
    sombra(p, t, cx - p.measure(t, px) / 2, y, px, cor);
}

}  // namespace lobby::interno
