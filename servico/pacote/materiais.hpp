// The arena's surfaces, painted procedurally so that a map looks like a place: poured
// concrete floors with slab seams, painted walls over a dark skirting, brick blocks, wooden
// crates, diamond-plate metal, tinted glass, a hazy sky, soft light glows and the floor's
// baked light; the dinosaur maps' grass, sand, rock, bark, leaves, ruin stone and exit glow;
// the bomb city's asphalt, bare concrete, window facades in three paints and the sites'
// painted letters.
// The material is chosen by a word of the texture's file name; a name none
// matches keeps the old test pattern (other tests' textures rely on its look).
#pragma once
#include <cstdint>
#include <string_view>

#include "formatos/imagem.hpp"

namespace pacote {

// A `lado` x `lado` RGBA texture for the texture path `nome`; `semente` varies the pattern.
imagem::RgbaImage material(std::string_view nome, std::uint32_t lado, std::uint8_t semente);

}  // namespace pacote
