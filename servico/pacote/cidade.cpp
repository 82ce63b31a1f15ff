#include "cidade.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "blocos.hpp"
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

std::vector<Piso> pisos() {
    std::vector<Piso> out;
    for (float bx : kPredios)
        for (float bz : kPredios) out.push_back({bx - 8, bz - 8, bx + 8, bz + 8});
    return out;
}

float altura(float x, float z) {
    static const std::vector<Piso> kPisos = pisos();
    const float borda = std::clamp((std::max(std::fabs(x), std::fabs(z)) - kCentroPlano) / 40.0f, 0.0f, 1.0f);
    const float colinas = 4 + 3 * std::sin(x * 0.021f) * std::cos(z * 0.017f) + 1.2f * std::sin(x * 0.07f + z * 0.05f);
    return borda * colinas - (sob_piso(x, z, kMeio, kTerrenoLado, kPisos) ? kCova : 0.0f);
}

// Shared corners over the whole field keep the file small: one vertex per grid point.
ParteTvx terreno() {
    return grade_de_terreno(kMeio, kTerrenoLado, 0.125f, altura, "textures/cidade/terreno.png");
}

// One building's boxes (16-bit indices: it stays under 65,536 corners).
struct Predio {
    Blocos b;

    // A wall of 2 m panels along x (or z) at the given line: sill, lintel and a pillar per
    // panel leave a window 1.0..2.2 m above the floor; `porta` drops one panel's sill. The
    // lintel stops under the slab above, and a wall along z stops at the inner faces of the
    // walls along x: no block inside another, no face over another.
    void parede(float cx, float cz, bool ao_longo_x, float y0, int porta) {
        for (int i = 0; i < 8; ++i) {
            const float a = -8 + 2.0f * static_cast<float>(i);
            auto painel = [&](float u0, float u1, float v0, float v1) {
                if (ao_longo_x) b.caixa_de({cx + u0, v0, cz - 0.15f}, {cx + u1, v1, cz + 0.15f});
                else b.caixa_de({cx - 0.15f, v0, cz + std::max(u0, -7.85f)}, {cx + 0.15f, v1, cz + std::min(u1, 7.85f)});
            };
            if (i != porta) painel(a, a + 2, y0, y0 + 1);
            painel(a, a + 2, y0 + 2.2f, y0 + kPasso - 0.3f);
            painel(a, a + 0.3f, y0 + (i == porta ? 0 : 1), y0 + 2.2f);
        }
    }
};

// ---- Downtown ----

constexpr float kBordaDowntown = 96;    // the brick wall round the map
constexpr float kCelulaRua = 8;         // the asphalt's grid

// Boxes of one material in one part, uv laid on the faces by world position: `u` metres a
// tile across, `v` metres a tile up the walls (a facade's tile is one window of one storey).
Blocos lote(std::string nome, const std::string& textura, float u, float v) {
    return Blocos(std::move(nome), textura, uv_de_fachada(u, v));
}

// The street: one flat grid over the walled square.
ParteTvx asfalto() {
    ParteTvx p;
    p.name = "rua";
    p.normals.emplace();
    p.uv.emplace();
    const int lado = static_cast<int>(2 * kBordaDowntown / kCelulaRua);
    for (int i = 0; i <= lado; ++i)
        for (int k = 0; k <= lado; ++k) {
            const float x = -kBordaDowntown + kCelulaRua * static_cast<float>(i);
            const float z = -kBordaDowntown + kCelulaRua * static_cast<float>(k);
            p.positions.push_back({x, 0, z});
            p.normals->push_back({0, 1, 0});
            p.uv->push_back({x / kCelulaRua, z / kCelulaRua});
        }
    const auto n = static_cast<std::uint32_t>(lado + 1);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(lado); ++i)
        for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(lado); ++k) {
            const std::uint32_t a = i * n + k, b = a + 1, c = a + n + 1, d = a + n;
            p.indices.insert(p.indices.end(), {a, b, c, a, c, d});
        }
    p.i16 = true;
    p.extra = solido("textures/downtown/asfalto.png");
    return p;
}

// A site's letter painted on the street, 6 m across, just above the asphalt.
ParteTvx marca_de_sitio(const V3& sitio, char letra) {
    return caixa(fmt::format("sitio_{}", letra), {sitio[0], 0.015f, sitio[2]}, {3, 0.015f, 3},
                 solido(fmt::format("textures/downtown/alvo_{}.png", static_cast<char>(std::tolower(letra)))));
}

std::vector<ParteTvx> partes_do_downtown() {
    // Kerbs and roofs in one part: seen from above (the minimap) the roofs are a floor that
    // stands high, not something overhead.
    Blocos concreto = lote("concreto", "textures/downtown/concreto_calcada.png", 4, 4);
    std::array<Blocos, 3> fachadas{lote("fachadas_1", "textures/downtown/fachada_1.png", 4, kPasso),
                                   lote("fachadas_2", "textures/downtown/fachada_2.png", 4, kPasso),
                                   lote("fachadas_3", "textures/downtown/fachada_3.png", 4, kPasso)};
    Blocos muro = lote("muro", "textures/downtown/tijolo_muro.png", 4, 4);
    Blocos caixas = lote("caixotes", "textures/downtown/caixa_madeira.png", 1.2f, 1.2f);
    Blocos barreiras = lote("barreiras", "textures/downtown/concreto_barreira.png", 2, 2);
    Blocos carros = lote("carros", "textures/downtown/metal_carro.png", 2, 2);

    // Closed blocks of two to six storeys on the city's street plan, each on its kerb.
    constexpr int kAndaresDe[16] = {4, 2, 5, 3, 3, 6, 2, 4, 5, 3, 4, 2, 2, 4, 3, 5};
    int n = 0;
    for (float bx : kPredios)
        for (float bz : kPredios) {
            concreto.caixa_de({bx - 10, 0, bz - 10}, {bx + 10, 0.15f, bz + 10});
            const float alto = 0.15f + kPasso * static_cast<float>(kAndaresDe[n]);
            fachadas[static_cast<std::size_t>(n) % 3].caixa_de({bx - 8, 0.15f, bz - 8}, {bx + 8, alto, bz + 8});
            concreto.caixa_de({bx - 8.3f, alto, bz - 8.3f}, {bx + 8.3f, alto + 0.5f, bz + 8.3f});
            ++n;
        }
    // The wall round the edge: nobody walks off the map.
    const float b = kBordaDowntown;
    muro.caixa_de({-b - 1, 0, b}, {b + 1, 6, b + 1});
    muro.caixa_de({-b - 1, 0, -b - 1}, {b + 1, 6, -b});
    muro.caixa_de({b, 0, -b}, {b + 1, 6, b});
    muro.caixa_de({-b - 1, 0, -b}, {-b, 6, b});

    // Cover at each site and along the ways there.
    const auto caixote = [&](float x, float z, float y0 = 0) { caixas.caixa_de({x - 0.6f, y0, z - 0.6f}, {x + 0.6f, y0 + 1.2f, z + 0.6f}); };
    const auto barreira = [&](float x, float z, bool ao_longo_x) {
        if (ao_longo_x) barreiras.caixa_de({x - 1.5f, 0, z - 0.3f}, {x + 1.5f, 1.0f, z + 0.3f});
        else barreiras.caixa_de({x - 0.3f, 0, z - 1.5f}, {x + 0.3f, 1.0f, z + 1.5f});
    };
    const auto carro = [&](float x, float z, bool ao_longo_x) {
        const float a = ao_longo_x ? 2.2f : 0.9f, c = ao_longo_x ? 0.9f : 2.2f;
        carros.caixa_de({x - a, 0, z - c}, {x + a, 0.9f, z + c});
        carros.caixa_de({x - a * 0.55f, 0.9f, z - c * 0.7f}, {x + a * 0.55f, 1.45f, z + c * 0.7f});
    };
    const auto& [a, bb] = SITIOS_DA_CIDADE;
    caixote(a[0] + 5, a[2] + 3);
    caixote(a[0] + 6.2f, a[2] + 3);
    caixote(a[0] + 5.6f, a[2] + 3, 1.2f);
    caixote(a[0] - 6, a[2] - 4);
    barreira(a[0], a[2] + 8, true);
    barreira(a[0] - 7, a[2] + 7, true);
    carro(a[0] + 7, a[2] - 7, false);
    caixote(bb[0] + 4, bb[2] - 5);
    caixote(bb[0] + 4, bb[2] - 6.2f);
    caixote(bb[0] - 5, bb[2] + 4);
    barreira(bb[0] + 8, bb[2], false);
    barreira(bb[0] + 7, bb[2] - 7, false);
    carro(bb[0] - 6, bb[2] - 6, true);
    // Parked along the main street and the cross streets.
    for (const auto& [x, z, ao_longo_x] : {std::tuple{-9.0f, 40.0f, false}, {9.0f, 22.0f, false}, {-9.0f, -8.0f, false},
                                          {40.0f, 9.0f, true}, {-70.0f, -9.0f, true}, {-31.0f, 40.0f, false}})
        carro(x, z, ao_longo_x);
    barreira(0, 46, true);
    barreira(-6, 30, true);
    barreira(6, 14, true);

    std::vector<ParteTvx> partes{asfalto(), std::move(concreto.p)};
    for (Blocos& f : fachadas) partes.push_back(std::move(f.p));
    for (Blocos* l : {&muro, &caixas, &barreiras, &carros}) partes.push_back(std::move(l->p));
    partes.push_back(marca_de_sitio(a, 'A'));
    partes.push_back(marca_de_sitio(bb, 'B'));
    return partes;
}

}  // namespace

ParteTvx predio_da_cidade(float bx, float bz, int n, int andares, const std::string& textura) {
    Predio d{Blocos("predio_" + std::to_string(n), textura)};
    // Flights alternate sides (x 4..6 from the centre on even floors, -6..-4 on odd ones) so
    // that each has the full storey above it; each climbs towards -z from z 0 to -6.
    auto lado = [&](int f) { return f % 2 == 0 ? bx + 4 : bx - 6; };
    for (int f = 0; f < andares; ++f) {
        const float y0 = kPasso * static_cast<float>(f);
        // The slab, with an opening over the flight that comes up from the floor below.
        if (f == 0) {
            d.b.caixa_de({bx - 8, -0.3f, bz - 8}, {bx + 8, 0, bz + 8});
        } else {
            const float xa = lado(f - 1), xb = xa + 2;
            d.b.caixa_de({bx - 8, y0 - 0.3f, bz - 8}, {xa, y0, bz + 8});
            d.b.caixa_de({xb, y0 - 0.3f, bz - 8}, {bx + 8, y0, bz + 8});
            d.b.caixa_de({xa, y0 - 0.3f, bz}, {xb, y0, bz + 8});
            d.b.caixa_de({xa, y0 - 0.3f, bz - 8}, {xb, y0, bz - 6});
        }
        d.parede(bx, bz - 8, true, y0, -1);
        d.parede(bx, bz + 8, true, y0, f == 0 ? 3 : -1);
        d.parede(bx - 8, bz, false, y0, -1);
        d.parede(bx + 8, bz, false, y0, -1);
        if (f + 1 < andares)
            for (int k = 0; k < 10; ++k)
                d.b.caixa_de({lado(f), y0, bz - 0.6f * static_cast<float>(k + 1)},
                           {lado(f) + 2, y0 + 0.3f * static_cast<float>(k + 1), bz - 0.6f * static_cast<float>(k)});
    }
    d.b.caixa_de({bx - 8, kPasso * andares - 0.3f, bz - 8}, {bx + 8, kPasso * andares, bz + 8});   // roof
    d.b.p.quantizar_pos = d.b.p.quantizar_uv = d.b.p.i16 = true;
    return std::move(d.b.p);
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
    // identity one. Its own light model, served for the loader's first query and for the
    // plain one the minimap writer reads.
    const std::string downtown = escrever_tvx(partes_do_downtown());
    for (const content::Pairs& q : {content::Pairs{{"path", DOWNTOWN_MUNDO}, {"rs", "1"}}, content::Pairs{{"path", DOWNTOWN_MUNDO}}})
        if (auto r = escrever_asset(dir, "mesh", q, downtown); !r) return r;
    lib::Json lados = lib::Json::array();
    for (float x : {-6.0f, -2.0f, 2.0f, 6.0f}) {
        lados.push_back({{"kind", "respawn"}, {"pos", {x, 0.1f, 80}}, {"team", 0}});
        lados.push_back({{"kind", "respawn"}, {"pos", {x, 0.1f, -60}}, {"team", 1}, {"quat", {0, 0, 0, 1}}});
    }
    const lib::Json bomba = {{"stage", {{"world", DOWNTOWN_MUNDO}, {"sky", "arena/ceu"}}}, {"entities", lados}};
    return escrever_asset(dir, "stage", {{"name", CIDADE_BOMBA}}, bomba.dump(1));
}

}  // namespace pacote
