/*
 * Merges many boxes into the arrays of a single part, so they share one material. The constructor
 * creates the normal and texture coordinate arrays that each added box then appends to, and the
 * optional mapping replaces the box's own coordinates.
 */
#include "blocos.hpp"

namespace pacote {

Blocos::Blocos(std::string nome, const std::string& textura, Mapa mapa) : uv(std::move(mapa)) {
    p.name = std::move(nome);
    p.normals.emplace();
    p.uv.emplace();
    p.extra = solido(textura);
}

void Blocos::caixa_de(V3 lo, V3 hi) {
    const ParteTvx c = caixa("", {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2},
                             {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2});
    // Taken before the insertion: the box's indices count from 0 and must be shifted past the
    // corners already stored.
    const auto base = static_cast<std::uint32_t>(p.positions.size());
    p.positions.insert(p.positions.end(), c.positions.begin(), c.positions.end());
    p.normals->insert(p.normals->end(), c.normals->begin(), c.normals->end());
    if (uv)
        for (std::size_t i = 0; i < c.positions.size(); ++i) p.uv->push_back(uv(c.positions[i], (*c.normals)[i], lo));
    else
        p.uv->insert(p.uv->end(), c.uv->begin(), c.uv->end());
    for (auto i : c.indices) p.indices.push_back(base + i);
}

void Blocos::caixa_em(float x, float z, float y0, V3 meia) {
    caixa_de({x - meia[0], y0, z - meia[2]}, {x + meia[0], y0 + 2 * meia[1], z + meia[2]});
}

Blocos::Mapa uv_de_fachada(float lu, float lv) {
    return [lu, lv](const Blocos::V3& v, const Blocos::V3& n, const Blocos::V3& lo) -> std::array<float, 2> {
        if (n[1] != 0) return {v[0] / lu, v[2] / lu};
        // The second coordinate is negative going up: with lu = 4 and lv = 3, a corner at x = 8, 6
        // metres above the foot, gets (2, -2).
        return {(n[0] != 0 ? v[2] : v[0]) / lu, -(v[1] - lo[1]) / lv};
    };
}

Blocos::Mapa uv_por_metro(float ladrilho) {
    return [ladrilho](const Blocos::V3& v, const Blocos::V3& n, const Blocos::V3&) -> std::array<float, 2> {
        // The two axes across the face.
        const float a = n[0] != 0 ? v[2] : v[0], b = n[1] != 0 ? v[2] : v[1];
        return {a / ladrilho, -b / ladrilho};
    };
}

}  // namespace pacote
