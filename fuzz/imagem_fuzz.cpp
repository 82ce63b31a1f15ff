// Images as textures, HUD pictures and uploads arrive: PNG, JPEG or WebP told from the
// bytes and decoded to RGBA within the size limits.
#include "apoio.hpp"
#include "formatos/imagem.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    const std::span<const std::uint8_t> b(d, n);
    (void)imagem::formato(b);
    auto img = imagem::decode(b);
    if (img && img->pixels.size() != std::size_t{img->width} * img->height * 4) __builtin_trap();
    return 0;
}
