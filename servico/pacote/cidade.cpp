#include "cidade.hpp"

#include <algorithm>
#include <cmath>

#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "rede/content.hpp"
#include "tvx_escrita.hpp"

namespace pacote {
namespace {

using V3 = std::array<float, 3>;

constexpr int kTerrenoLado = 128;      // cells a side: 2 x 128 x 128 triangles
constexpr float kMeio = 200;           // the field covers -200..200 in x and z
constexpr float kCentroPlano = 90;     // flat within this of the centre
constexpr float kPasso = 3;            // storey height
constexpr int kAndares = 4;
constexpr float kPredios[4] = {-60, -20, 20, 60};   // building centres in x and in z

// Under each building the ground sinks this far below its floor slab: a floor flush on the
// ground would fight it for the same depth and flicker.
constexpr float kCova = 0.3f;

float altura(float x, float z) {
    const float borda = std::clamp((std::max(std::fabs(x), std::fabs(z)) - kCentroPlano) / 40.0f, 0.0f, 1.0f);
    const float colinas = 4 + 3 * std::sin(x * 0.021f) * std::cos(z * 0.017f) + 1.2f * std::sin(x * 0.07f + z * 0.05f);
    bool sob_predio = false;
    for (float bx : kPredios)
        for (float bz : kPredios) sob_predio = sob_predio || (std::fabs(x - bx) < 8 && std::fabs(z - bz) < 8);
    return borda * colinas - (sob_predio ? kCova : 0.0f);
}

// Shared corners over the whole field keep the file small: one vertex per grid point.
ParteTvx terreno() {
    return grade_de_terreno(kMeio, kTerrenoLado, 0.125f, altura, "textures/cidade/terreno.png");
}

// One building's boxes gathered into one part (16-bit indices: it stays under 65,536 corners).
struct Predio {
    ParteTvx p;

    void caixa_de(V3 lo, V3 hi) {
        const ParteTvx c = caixa("", {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2},
                                 {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2});
        const auto base = static_cast<std::uint32_t>(p.positions.size());
        p.positions.insert(p.positions.end(), c.positions.begin(), c.positions.end());
        p.normals->insert(p.normals->end(), c.normals->begin(), c.normals->end());
        p.uv->insert(p.uv->end(), c.uv->begin(), c.uv->end());
        for (auto i : c.indices) p.indices.push_back(base + i);
    }

    // A wall of 2 m panels along x (or z) at the given line: sill, lintel and a pillar per
    // panel leave a window 1.0..2.2 m above the floor; `porta` drops one panel's sill. The
    // lintel stops under the slab above, and a wall along z stops at the inner faces of the
    // walls along x: no block inside another, no face over another.
    void parede(float cx, float cz, bool ao_longo_x, float y0, int porta) {
        for (int i = 0; i < 8; ++i) {
            const float a = -8 + 2.0f * static_cast<float>(i);
            auto painel = [&](float u0, float u1, float v0, float v1) {
                if (ao_longo_x) caixa_de({cx + u0, v0, cz - 0.15f}, {cx + u1, v1, cz + 0.15f});
                else caixa_de({cx - 0.15f, v0, cz + std::max(u0, -7.85f)}, {cx + 0.15f, v1, cz + std::min(u1, 7.85f)});
            };
            if (i != porta) painel(a, a + 2, y0, y0 + 1);
            painel(a, a + 2, y0 + 2.2f, y0 + kPasso - 0.3f);
            painel(a, a + 0.3f, y0 + (i == porta ? 0 : 1), y0 + 2.2f);
        }
    }
};

}  // namespace

ParteTvx predio_da_cidade(float bx, float bz, int n, int andares, const std::string& textura) {
    Predio d;
    d.p.name = "predio_" + std::to_string(n);
    d.p.normals.emplace();
    d.p.uv.emplace();
    // Flights alternate sides (x 4..6 from the centre on even floors, -6..-4 on odd ones) so
    // that each has the full storey above it; each climbs towards -z from z 0 to -6.
    auto lado = [&](int f) { return f % 2 == 0 ? bx + 4 : bx - 6; };
    for (int f = 0; f < andares; ++f) {
        const float y0 = kPasso * static_cast<float>(f);
        // The slab, with an opening over the flight that comes up from the floor below.
        if (f == 0) {
            d.caixa_de({bx - 8, -0.3f, bz - 8}, {bx + 8, 0, bz + 8});
        } else {
            const float xa = lado(f - 1), xb = xa + 2;
            d.caixa_de({bx - 8, y0 - 0.3f, bz - 8}, {xa, y0, bz + 8});
            d.caixa_de({xb, y0 - 0.3f, bz - 8}, {bx + 8, y0, bz + 8});
            d.caixa_de({xa, y0 - 0.3f, bz}, {xb, y0, bz + 8});
            d.caixa_de({xa, y0 - 0.3f, bz - 8}, {xb, y0, bz - 6});
        }
        d.parede(bx, bz - 8, true, y0, -1);
        d.parede(bx, bz + 8, true, y0, f == 0 ? 3 : -1);
        d.parede(bx - 8, bz, false, y0, -1);
        d.parede(bx + 8, bz, false, y0, -1);
        if (f + 1 < andares)
            for (int k = 0; k < 10; ++k)
                d.caixa_de({lado(f), y0, bz - 0.6f * static_cast<float>(k + 1)},
                           {lado(f) + 2, y0 + 0.3f * static_cast<float>(k + 1), bz - 0.6f * static_cast<float>(k)});
    }
    d.caixa_de({bx - 8, kPasso * andares - 0.3f, bz - 8}, {bx + 8, kPasso * andares, bz + 8});   // roof
    d.p.quantizar_pos = d.p.quantizar_uv = d.p.i16 = true;
    d.p.extra = solido(textura);
    return d.p;
}

std::expected<void, std::string> gerar_cidade(const std::filesystem::path& dir) {
    std::vector<ParteTvx> partes{terreno()};
    lib::Json ents = lib::Json::array();
    int n = 0;
    for (float bx : kPredios)
        for (float bz : kPredios) {
            partes.push_back(predio_da_cidade(bx, bz, n, kAndares, "textures/cidade/predio.png"));
            // In front of the door on the +z side, facing it (no rotation: facing -z).
            ents.push_back({{"kind", "respawn"}, {"pos", {bx - 1, 0.1f, bz + 12}}, {"team", n % 2}});
            ++n;
        }
    // The loader's first query for a world model: one copy is enough, later fallbacks
    // are not needed.
    const content::Pairs consulta{{"path", CIDADE_MUNDO}, {"rs", "1"}};
    if (auto r = escrever_asset(dir, "mesh", consulta, escrever_tvx(partes)); !r) return r;
    const lib::Json doc = {{"stage", {{"world", CIDADE_MUNDO}, {"sky", "arena/ceu"}}}, {"entities", ents}};
    if (auto r = escrever_asset(dir, "stage", {{"name", CIDADE_CODIGO}}, doc.dump(1)); !r) return r;
    // The bomb mode's city: the same streets with a side each, RED coming in from the north
    // down the middle street, BLUE near the sites; facing -z needs no rotation, +z the
    // identity one.
    lib::Json lados = lib::Json::array();
    for (float x : {-6.0f, -2.0f, 2.0f, 6.0f}) {
        lados.push_back({{"kind", "respawn"}, {"pos", {x, 0.1f, 80}}, {"team", 0}});
        lados.push_back({{"kind", "respawn"}, {"pos", {x, 0.1f, -60}}, {"team", 1}, {"quat", {0, 0, 0, 1}}});
    }
    const lib::Json bomba = {{"stage", {{"world", CIDADE_MUNDO}, {"sky", "arena/ceu"}}}, {"entities", lados}};
    return escrever_asset(dir, "stage", {{"name", CIDADE_BOMBA}}, bomba.dump(1));
}

}  // namespace pacote
