// Whether a painter drew a given text: its glyphs, one after another anywhere in the frame's
// glyph list, as the test font lays the text out (the atlas cell of each character, whatever
// the size or place). Header-only.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "fonte_teste.hpp"
#include "grafico/gfx.hpp"

namespace teste {

inline bool desenhou(std::span<const gfx::GlyphQuad> glifos, std::string_view texto) {
    std::vector<gfx::GlyphQuad> ref;
    fonte().draw_text(texto, 0, 0, 12, {1, 1, 1, 1}, ref);
    if (ref.empty() || ref.size() > glifos.size()) return false;
    const auto mesma = [](const gfx::GlyphQuad& a, const gfx::GlyphQuad& b) {
        return a.u_min == b.u_min && a.v_min == b.v_min && a.u_max == b.u_max && a.v_max == b.v_max;
    };
    for (std::size_t i = 0; i + ref.size() <= glifos.size(); ++i) {
        std::size_t k = 0;
        while (k < ref.size() && mesma(glifos[i + k], ref[k])) ++k;
        if (k == ref.size()) return true;
    }
    return false;
}

}  // namespace teste
