// A painter for the fuzz targets that draw a HUD: its texts laid out on DejaVu Sans (the
// font the test machines have; none found, no HUD is drawn), without a window.
#pragma once
#include <optional>

#include "grafico/pintor.hpp"
#include "grafico/text.hpp"

namespace fuzz {

inline const text::FontCache* fonte() {
    static text::FallbackList reservas;
    static const std::optional<text::FontCache> cache = [] {
        text::FontSources s;
        s.primary = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
        s.fallback = {};
        s.fallbacks = &reservas;
        s.start_loader = false;
        reservas.set({});   // no fallback font: a glyph none has is drawn as "?"
        return text::FontCache::load(s);
    }();
    return cache ? &*cache : nullptr;
}

// A 1280 x 720 frame's painter, or none without the font.
inline std::optional<pintor::UiPainter> tela() {
    const text::FontCache* f = fonte();
    if (!f) return std::nullopt;
    return pintor::UiPainter(*f, 1280, 720);
}

}  // namespace fuzz
