// Boxes of one material gathered into one part: the maps' buildings, rocks and cover are
// made of them. Each corner's texture coordinates come from a mapping of its position, its
// face's normal and its box's low corner (none keeps each face's own 0..1).
#pragma once
#include <array>
#include <functional>
#include <string>

#include "tvx_escrita.hpp"

namespace pacote {

struct Blocos {
    using V3 = std::array<float, 3>;
    using Mapa = std::function<std::array<float, 2>(const V3& pos, const V3& normal, const V3& lo)>;

    ParteTvx p;
    Mapa uv;

    // An empty part named `nome`, a solid of `textura`.
    Blocos(std::string nome, const std::string& textura, Mapa mapa = {});
    // A box from `lo` to `hi`.
    void caixa_de(V3 lo, V3 hi);
    // A box standing on y0 at (x, z), `meia` its half sizes.
    void caixa_em(float x, float z, float y0, V3 meia);
};

// The mapping of a texture tile every `lu` metres across a face and `lv` metres up a wall
// from the box's foot; on tops and bottoms the tile follows x and z.
Blocos::Mapa uv_de_fachada(float lu, float lv);
// The mapping of one tile every `ladrilho` metres on the two axes across each face.
Blocos::Mapa uv_por_metro(float ladrilho);

}  // namespace pacote
