#include "grafico/icone.hpp"

#include <vector>

#include "formatos/imagem.hpp"

namespace icone {
namespace {

// The icon's PNG bytes, drawn by scripts/gera_icone.py.
constexpr unsigned char kIconPng[] = {
#include "grafico/icone_png.inc"
};

}  // namespace

plat::Icone window_icon() {
    auto img = imagem::decode(std::span(kIconPng, sizeof kIconPng));
    if (!img) return plat::Icone{1, 1, std::vector<std::uint8_t>(4, 0)};
    return plat::Icone{img->width, img->height, std::move(img->pixels)};
}

}  // namespace icone
