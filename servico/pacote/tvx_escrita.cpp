/*
 * Builds simple meshes and serialises lists of mesh parts into one binary string. caixa and
 * grade_de_terreno fill a ParteTvx with vertices, indices and drawing options; escrever_tvx then
 * appends each part's arrays to a shared data area while noting their offsets in a JSON header.
 * Positions and texture coordinates can be stored as 16-bit steps, with the numbers to decode them
 * placed beside the offset. sob_piso works apart from the writer but depends on the terrain grid's
 * spacing and diagonal, so the two must change together.
 */
#include "tvx_escrita.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace pacote {
namespace {

template <class T>
void append_raw(std::string& area, const T* data, std::size_t count) {
    area.append(reinterpret_cast<const char*>(data), count * sizeof(T));  // little-endian hosts only
}

// Appends `v` as i16 values over the range of each component and returns the quantisation
// array (the minimums, then the steps): a value decodes back within half a step.
template <std::size_t N>
lib::Json append_quantised(std::string& area, const std::vector<std::array<float, N>>& v) {
    std::array<double, N> lo, hi;
    lo.fill(std::numeric_limits<double>::max());
    hi.fill(std::numeric_limits<double>::lowest());
    for (const auto& e : v)
        for (std::size_t k = 0; k < N; ++k) {
            lo[k] = std::min(lo[k], double(e[k]));
            hi[k] = std::max(hi[k], double(e[k]));
        }
    lib::Json q = lib::Json::array();
    std::array<double, N> step;
    for (std::size_t k = 0; k < N; ++k) {
        // Without values the limits would still hold their extreme starting numbers, so they
        // become 0.
        if (v.empty()) lo[k] = hi[k] = 0;
        // A component that does not vary gets step 1, which avoids dividing by zero; its values
        // then decode to the minimum exactly.
        step[k] = hi[k] > lo[k] ? (hi[k] - lo[k]) / 65535.0 : 1.0;
        q.push_back(lo[k]);
    }
    for (std::size_t k = 0; k < N; ++k) q.push_back(step[k]);
    for (const auto& e : v)
        for (std::size_t k = 0; k < N; ++k) {
            // Shifts the step number 0..65535 into the i16 range. With values from 0 to 65.535 the
            // step is about 0.001, so 1.0 is step 1000 and is stored as -31768; a reader adds
            // 32768, multiplies by the step and adds the minimum.
            double s = std::clamp(std::round((e[k] - lo[k]) / step[k]), 0.0, 65535.0) - 32768.0;
            auto i = static_cast<std::int16_t>(s);
            append_raw(area, &i, 1);
        }
    return q;
}

template <std::size_t N>
void append_stream(std::string& area, const std::vector<std::array<float, N>>& v, bool quantise,
                        lib::Json& part, const char* key, const char* qkey) {
    // The offset is taken before anything is appended, so it marks the array's start. `qkey` is
    // written only for quantised data, and its presence tells the two encodings apart.
    part[key] = area.size();
    if (quantise) part[qkey] = append_quantised(area, v);
    else if (!v.empty()) append_raw(area, v.front().data(), v.size() * N);
}

}  // namespace

// Makes a box from its centre `c` and half sizes `h`. Each of the 6 faces has its own 4 vertices,
// 24 in all, because a shared corner could not carry three different flat normals.
ParteTvx caixa(const std::string& nome, std::array<float, 3> c, std::array<float, 3> h, lib::Json extra) {
    ParteTvx p;
    p.name = nome;
    p.normals.emplace();
    p.uv.emplace();
    for (int eixo = 0; eixo < 3; ++eixo)
        for (int lado : {-1, 1}) {
            // Taking the axes in cyclic order makes u cross v point along +e, so the corners below
            // run anticlockwise seen from the positive side.
            const auto e = static_cast<std::size_t>(eixo), u = (e + 1) % 3, v = (e + 2) % 3;
            const auto base = static_cast<std::uint32_t>(p.positions.size());
            for (auto [su, sv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                std::array<float, 3> pos = c;
                pos[e] += static_cast<float>(lado) * h[e];
                pos[u] += static_cast<float>(su) * h[u];
                pos[v] += static_cast<float>(sv) * h[v];
                p.positions.push_back(pos);
                std::array<float, 3> n{0, 0, 0};
                n[e] = static_cast<float>(lado);
                p.normals->push_back(n);
                p.uv->push_back({su > 0 ? 1.f : 0.f, sv > 0 ? 1.f : 0.f});
            }
            // On the negative side the same corners appear clockwise, so the triangles are
            // reversed to keep facing outwards.
            if (lado > 0)
                p.indices.insert(p.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            else
                p.indices.insert(p.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    p.i16 = true;
    p.extra = std::move(extra);
    return p;
}

// Samples `altura` on a square from -meio to meio with `lado` cells per side, which must be above
// 0. With meio 10 and lado 4 the spacing is 5 and there are 25 vertices.
ParteTvx grade_de_terreno(float meio, int lado, float uv_por_celula, const std::function<float(float, float)>& altura,
                          const std::string& textura) {
    ParteTvx p;
    p.name = "terreno";
    p.normals.emplace();
    p.uv.emplace();
    const float passo = 2 * meio / static_cast<float>(lado);
    for (int i = 0; i <= lado; ++i)
        for (int k = 0; k <= lado; ++k) {
            const float x = -meio + passo * static_cast<float>(i), z = -meio + passo * static_cast<float>(k);
            const float y = altura(x, z);
            // The samples lie 1 unit apart, so each difference is directly the slope. At the
            // border they reach 0.5 outside the square, and `altura` must answer there too.
            const float dx = altura(x + 0.5f, z) - altura(x - 0.5f, z), dz = altura(x, z + 0.5f) - altura(x, z - 0.5f);
            const float l = std::sqrt(dx * dx + 1 + dz * dz);
            p.positions.push_back({x, y, z});
            p.normals->push_back({-dx / l, 1 / l, -dz / l});
            p.uv->push_back({static_cast<float>(i) * uv_por_celula, static_cast<float>(k) * uv_por_celula});
        }
    const auto linha = static_cast<std::uint32_t>(lado + 1);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(lado); ++i)
        for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(lado); ++k) {
            // Both triangles share the diagonal from a (i, k) to c (i + 1, k + 1), the split
            // sob_piso counts on.
            const std::uint32_t a = i * linha + k, b = a + 1, c = a + linha + 1, d = a + linha;
            p.indices.insert(p.indices.end(), {a, b, c, a, c, d});   // upward faces
        }
    // 16-bit indices limit the grid to 65536 vertices, so `lado` may be at most 255.
    p.quantizar_pos = p.quantizar_uv = p.i16 = true;
    p.extra = solido(textura);
    return p;
}

// True for points inside a floor rectangle, edges included, and also for some grid vertices just
// outside one. Where a rectangle's corner falls in a cell with neither diagonal end inside that
// rectangle, the end nearer to the corner counts as well; both triangles use both ends, so it
// helps shape the surface there.
bool sob_piso(float x, float z, float meio, int lado, const std::vector<Piso>& pisos) {
    const auto dentro = [](const Piso& l, float px, float pz) { return px >= l.x0 && px <= l.x1 && pz >= l.z0 && pz <= l.z1; };
    if (std::any_of(pisos.begin(), pisos.end(), [&](const Piso& l) { return dentro(l, x, z); })) return true;
    const float passo = 2 * meio / static_cast<float>(lado);
    // The grid line nearest to `v` when `v` lies on one.
    const auto linha = [&](float v) -> std::optional<int> {
        const float f = (v + meio) / passo, r = std::round(f);
        // The tolerance is a thousandth of a cell and absorbs float rounding in the caller's
        // coordinates.
        if (std::fabs(f - r) > 1e-3f) return std::nullopt;
        return static_cast<int>(r);
    };
    const auto i = linha(x), k = linha(z);
    if (!i || !k) return false;
    const auto ponto = [&](int gi, int gk) {
        return std::array<float, 2>{-meio + passo * static_cast<float>(gi), -meio + passo * static_cast<float>(gk)};
    };
    // A cell splits along its diagonal from (i, k) to (i + 1, k + 1).
    for (const Piso& l : pisos)
        for (const float cx : {l.x0, l.x1})
            for (const float cz : {l.z0, l.z1}) {
                const int ci = static_cast<int>(std::floor((cx + meio) / passo));
                const int ck = static_cast<int>(std::floor((cz + meio) / passo));
                const auto a = ponto(ci, ck), c = ponto(ci + 1, ck + 1);
                if (dentro(l, a[0], a[1]) || dentro(l, c[0], c[1])) continue;
                // With spacing 2 and a floor from 0.5 to 1.5 on both axes, the cell runs from (0,
                // 0) to (2, 2): corner (0.5, 0.5) picks (0, 0) and (1.5, 1.5) picks (2, 2). A tie
                // goes to a.
                const bool perto_de_a = std::hypot(a[0] - cx, a[1] - cz) <= std::hypot(c[0] - cx, c[1] - cz);
                if (perto_de_a ? (*i == ci && *k == ck) : (*i == ci + 1 && *k == ck + 1)) return true;
            }
    return false;
}

lib::Json solido(const std::string& textura) { return {{"tex", textura}, {"cull", 2}}; }

// Sixteen numbers column by column, which puts the translation at positions 12 to 14.
lib::Json translacao(std::array<float, 3> t) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1}; }

// The output is "TVX1", the header's length, the JSON header, padding, then the data area. Offsets
// in the header count from the start of the data area, not of the file.
std::string escrever_tvx(const std::vector<ParteTvx>& partes, const lib::Json& cabecalho) {
    std::string area;
    lib::Json header = lib::Json::object();
    lib::Json parts = lib::Json::array();
    for (const auto& p : partes) {
        lib::Json j = lib::Json::object();
        j["name"] = p.name;
        j["nv"] = p.positions.size();
        j["ni"] = p.indices.size();
        append_stream(area, p.positions, p.quantizar_pos, j, "pos", "pq");
        if (p.normals) append_stream(area, *p.normals, false, j, "nrm", "");
        if (p.uv) append_stream(area, *p.uv, p.quantizar_uv, j, "uv", "uq");
        if (p.uv2) append_stream(area, *p.uv2, p.quantizar_uv, j, "uv2", "u2q");
        j["idx"] = area.size();
        if (p.i16) {
            j["i16"] = true;
            for (auto i : p.indices) {
                // Keeps the low 16 bits only, so `i16` suits parts with at most 65536 vertices.
                auto s = static_cast<std::uint16_t>(i);
                append_raw(area, &s, 1);
            }
        } else if (!p.indices.empty()) {
            append_raw(area, p.indices.data(), p.indices.size());
        }
        if (p.skin_indices) {
            j["si"] = area.size();
            for (const auto& s : *p.skin_indices) append_raw(area, s.data(), 4);
        }
        if (p.skin_weights) {
            j["sw"] = area.size();
            for (const auto& s : *p.skin_weights) append_raw(area, s.data(), 4);
        }
        // Copied after the computed fields, so an extra key with the same name replaces one of
        // them.
        for (const auto& [k, v] : p.extra.items()) j[k] = v;
        parts.push_back(std::move(j));
    }
    header["parts"] = std::move(parts);
    for (const auto& [k, v] : cabecalho.items())
        if (k != "parts") header[k] = v;
    std::string text = lib::json_dump(header);
    std::string out = "TVX1";
    auto n = static_cast<std::uint32_t>(text.size());
    append_raw(out, &n, 1);
    out += text;
    // Pads the text to a multiple of 4 so the data area starts aligned. The stored length leaves
    // the spaces out: for 101 bytes of text a reader must skip 3 more, and the area begins at byte
    // 112.
    out.append((4 - text.size() % 4) % 4, ' ');
    out += area;
    return out;
}

}  // namespace pacote
