// How the pack paints its characters and weapons, as the maps are painted: the kind of
// surface is chosen by a word of the texture's name, its tint is given. Characters: vests
// with webbing straps and pouches, trousers with knee pads and cargo pockets, gloves, boots
// with laces and soles, skin with hair, helmets, a beret with its badge, goggles, ghillie
// shreds, the team band, rags. Weapons: matte polymer with panel lines and worn edges, wood
// stocks, steel blades, gold and silver finishes, brass knuckles, the claw's skin and nails,
// the medkit's cross, the C4's wrapped blocks, grenade cans. Deterministic.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "formatos/imagem.hpp"

namespace pacote {

// A `lado` x `lado` texture for the character texture `nome` in the tint `cor`.
imagem::RgbaImage pintar_personagem(std::string_view nome, std::uint32_t lado, std::array<int, 3> cor);
// The same for a weapon texture.
imagem::RgbaImage pintar_arma(std::string_view nome, std::uint32_t lado, std::array<int, 3> cor);

}  // namespace pacote
