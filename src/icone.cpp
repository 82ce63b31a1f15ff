/*
 * Decodes the PNG built into the program into RGBA pixels for the window's icon.
 */
#include "icone.hpp"

#include <stb_image.h>

#include <vector>

namespace icone {
namespace {

// The icon's PNG bytes, drawn by scripts/gera_icone.py.
constexpr unsigned char kIconPng[] = {
#include "icone_png.inc"
};

}  // namespace

plat::Icone window_icon() {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(kIconPng, sizeof kIconPng, &w, &h, &n, 4);
    if (!px || w <= 0 || h <= 0) {
        if (px) stbi_image_free(px);
        // A failed decode yields one transparent pixel, so callers have no error to handle.
        return plat::Icone{1, 1, std::vector<std::uint8_t>(4, 0)};
    }
    // The pixels are copied before stb's buffer is freed.
    plat::Icone icon{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                     std::vector<std::uint8_t>(px, px + std::size_t(w) * std::size_t(h) * 4)};
    stbi_image_free(px);
    return icon;
}

}  // namespace icone
