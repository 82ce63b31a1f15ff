// A font cache on DejaVu Sans for tests that lay out texts without a window: no loader
// thread, made once per process. Header-only.
#pragma once
#include <cstdlib>
#include <optional>

#include "grafico/text.hpp"

namespace teste {

inline const text::FontCache& fonte() {
    static text::FallbackList fallbacks;
    static const std::optional<text::FontCache> cache = [] {
        text::FontSources s;
        s.primary = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
        s.fallbacks = &fallbacks;
        s.start_loader = false;
        return text::FontCache::load(s);
    }();
    if (!cache) std::abort();
    return *cache;
}

}  // namespace teste
