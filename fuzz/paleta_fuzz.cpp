// The nick palette "/static/game/nickpalette.json" as the HUD asset loader reads it: a JSON
// array of colour texts, each read by the palette colour parser, at most the palette's
// colours kept.
#include <cmath>

#include "apoio.hpp"
#include "hud/hud.hpp"

namespace {

bool canal_valido(float v) { return std::isfinite(v) && v >= 0 && v <= 1; }

bool cor_valida(const hud::Rgba& c) { return canal_valido(c[0]) && canal_valido(c[1]) && canal_valido(c[2]) && c[3] == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
    // The colour parser straight on the bytes too: it also takes names typed elsewhere.
    if (auto c = hud::parse_palette_colour(fuzz::texto(d, n)); c && !cor_valida(*c)) __builtin_trap();
    auto paleta = hud::parse_nick_palette(std::span<const std::uint8_t>(d, n));
    if (!paleta) return 0;
    if (paleta->size() > hud::PALETTE_MAX_COLOURS) __builtin_trap();
    for (const auto& c : *paleta)
        if (!cor_valida(c)) __builtin_trap();
    return 0;
}
