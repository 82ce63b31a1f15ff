#include "mapa_royale.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "blocos.hpp"
#include "cidade.hpp"
#include "desenho.hpp"
#include "hud.hpp"
#include "minimapa.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "rede/content.hpp"
#include "tvx_escrita.hpp"

namespace pacote {
namespace {

using V3 = std::array<float, 3>;

constexpr int kTerrenoLado = 128;      // cells a side: 2 x 128 x 128 triangles
constexpr float kTransicao = 60;       // from a flat place to the hills
constexpr float kPasso = 3;            // storey height of the city's buildings

// A flat place (y 0) and what stands on it.
struct Lugar {
    float x0, z0, x1, z1;
};
constexpr Lugar kLugares[] = {
    {-440, -340, -120, -170},   // airbase
    {-75, -75, 75, 75},         // town
    {215, 5, 345, 135},         // village
    {-125, 240, 45, 340},       // farm
    {195, -335, 325, -225},     // outpost
};

struct Casa {
    float x, z;
    int andares;
};
constexpr Casa kCasas[] = {
    {-180, -210, 4},                                                 // the control tower
    {-40, -40, 2}, {0, -40, 2}, {40, -40, 2}, {-40, 0, 2}, {0, 0, 2}, {40, 0, 2}, {-40, 40, 2}, {0, 40, 2}, {40, 40, 2},
    {250, 40, 2}, {310, 40, 2}, {250, 100, 2}, {310, 100, 2},
    {-85, 285, 2}, {-35, 285, 2},
    {230, -290, 3}, {290, -290, 2},
};

// Hangars and the barn: open to +z, a floor slab, walls on three sides and a roof.
struct Hangar {
    float x, z, meia_x, meia_z, altura;
};
constexpr Hangar kHangares[] = {
    {-390, -215, 14, 11, 9}, {-330, -215, 14, 11, 9}, {-270, -215, 14, 11, 9}, {10, 290, 10, 8, 7}};

// The runway, a strip along x.
constexpr float kPistaX0 = -420, kPistaX1 = -135, kPistaZ0 = -322, kPistaZ1 = -282;

// Under every floor of its own (a building's or hangar's slab) the terrain sinks this far,
// so that no floor lies flush on it: two surfaces at one height fight for the same depth and
// flicker, and from the plane at any distance.
constexpr float kCova = 0.3f;

std::vector<Piso> pisos() {
    std::vector<Piso> out;
    for (const Casa& c : kCasas) out.push_back({c.x - 8, c.z - 8, c.x + 8, c.z + 8});
    for (const Hangar& h : kHangares) out.push_back({h.x - h.meia_x, h.z - h.meia_z, h.x + h.meia_x, h.z + h.meia_z});
    return out;
}

float suave(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// 1 on a flat place, falling to 0 over the transition around it.
float plano(float x, float z) {
    float w = 0;
    for (const Lugar& l : kLugares) {
        const float dx = std::max({l.x0 - x, 0.0f, x - l.x1}), dz = std::max({l.z0 - z, 0.0f, z - l.z1});
        w = std::max(w, 1 - suave(0, kTransicao, std::hypot(dx, dz)));
    }
    return w;
}

// A small deterministic generator for the open ground's crates and loot.
struct Sorteio {
    std::uint32_t s;
    float operator()() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
};

// Points on the open ground, away from the flat places and inside the ridge.
std::vector<std::array<float, 2>> campo_aberto(std::uint32_t semente, int n) {
    Sorteio r{semente};
    std::vector<std::array<float, 2>> out;
    while (static_cast<int>(out.size()) < n) {
        const float x = -420 + 840 * r(), z = -420 + 840 * r();
        if (plano(x, z) > 0) continue;
        out.push_back({x, z});
    }
    return out;
}

// The height of the terrain's triangles at (x, z) (between grid points the mesh is flat, not
// the smooth field): where loot and crates stand.
float terreno_em(float x, float z) {
    const float passo = 2 * ROYALE_MEIO / kTerrenoLado;
    const float fi = (x + ROYALE_MEIO) / passo, fk = (z + ROYALE_MEIO) / passo;
    const int i = std::clamp(static_cast<int>(std::floor(fi)), 0, kTerrenoLado - 1);
    const int k = std::clamp(static_cast<int>(std::floor(fk)), 0, kTerrenoLado - 1);
    const float u = fi - static_cast<float>(i), v = fk - static_cast<float>(k);
    const auto h = [&](int di, int dk) {
        return altura_royale(-ROYALE_MEIO + passo * static_cast<float>(i + di), -ROYALE_MEIO + passo * static_cast<float>(k + dk));
    };
    const float a = h(0, 0), b = h(0, 1), c = h(1, 1), d = h(1, 0);
    // The cell's two triangles (a, b, c) and (a, c, d), split along its diagonal.
    return v >= u ? a + v * (b - a) + u * (c - b) : a + u * (d - a) + v * (c - d);
}

ParteTvx terreno() {
    return grade_de_terreno(ROYALE_MEIO, kTerrenoLado, 0.25f, altura_royale, "textures/airbase/grama.png");
}

// A part of boxes made ready to write: quantised, 16-bit indices while they fit.
ParteTvx pronto(Blocos& b) {
    b.p.quantizar_pos = b.p.quantizar_uv = true;
    b.p.i16 = b.p.positions.size() < 65536;
    return std::move(b.p);
}

ParteTvx hangares() {
    Blocos b("hangares", "textures/airbase/metal_hangar.png");
    for (const Hangar& h : kHangares) {
        const float x0 = h.x - h.meia_x, x1 = h.x + h.meia_x, z0 = h.z - h.meia_z, z1 = h.z + h.meia_z;
        // Each block butts against the next, none inside another: overlapping blocks would
        // put two faces in one place.
        b.caixa_de({x0, -0.3f, z0}, {x1, 0, z1});                               // floor
        b.caixa_de({x0, 0, z0}, {x1, h.altura, z0 + 0.4f});                     // back wall
        b.caixa_de({x0, 0, z0 + 0.4f}, {x0 + 0.4f, h.altura, z1});              // sides
        b.caixa_de({x1 - 0.4f, 0, z0 + 0.4f}, {x1, h.altura, z1});
        b.caixa_de({x0 + 0.4f, h.altura - 1.5f, z1 - 0.4f}, {x1 - 0.4f, h.altura, z1});   // the lintel over the open front
        b.caixa_de({x0 - 0.5f, h.altura, z0 - 0.5f}, {x1 + 0.5f, h.altura + 0.4f, z1 + 0.5f});   // roof
        // Shelves of crates inside to climb and hide behind.
        b.caixa_de({x0 + 1.5f, 0, z0 + 1.5f}, {x0 + 5.5f, 1.2f, z0 + 3.0f});
        b.caixa_de({x1 - 5.5f, 0, z0 + 1.5f}, {x1 - 1.5f, 2.4f, z0 + 3.0f});
    }
    return pronto(b);
}

ParteTvx pista() {
    Blocos b("pista", "textures/airbase/chao_pista.png");
    b.caixa_de({kPistaX0, -0.2f, kPistaZ0}, {kPistaX1, 0.02f, kPistaZ1});
    b.caixa_de({kPistaX1 - 40, -0.2f, kPistaZ1}, {kPistaX1 - 25, 0.02f, -225});   // the taxiway to the hangars
    return pronto(b);
}

// Crates and low walls on the open ground and in the streets: cover on the way in.
ParteTvx caixotes() {
    Blocos b("caixotes", "textures/patio/caixa.png");
    for (const auto& [x, z] : campo_aberto(7, 60)) {
        const float y = terreno_em(x, z);
        b.caixa_de({x - 0.8f, y - 0.5f, z - 0.8f}, {x + 0.8f, y + 1.2f, z + 0.8f});
    }
    for (const Lugar& l : kLugares)
        for (float t : {0.2f, 0.8f}) {
            const float x = l.x0 + (l.x1 - l.x0) * t, z = l.z1 - 4;
            b.caixa_de({x - 3, 0, z - 0.3f}, {x + 3, 1.1f, z + 0.3f});
        }
    return pronto(b);
}

}  // namespace

float altura_royale(float x, float z) {
    const float colinas = 13 + 7 * std::sin(x * 0.011f + 0.7f) * std::cos(z * 0.013f) + 4 * std::sin(x * 0.031f + z * 0.023f) +
                          2 * std::cos(z * 0.05f - x * 0.02f);
    const float borda = 30 * suave(380, 490, std::max(std::fabs(x), std::fabs(z)));
    static const std::vector<Piso> kPisos = pisos();
    return (colinas + borda) * (1 - plano(x, z)) - (sob_piso(x, z, ROYALE_MEIO, kTerrenoLado, kPisos) ? kCova : 0.0f);
}

std::vector<std::array<float, 3>> saque_royale(std::string_view mapa) {
    std::vector<std::array<float, 3>> out;
    if (mapa != ROYALE_MAPA) return out;
    // Every floor of every building, clear of the flights and their openings (x 4..6 each
    // side of the centre), and in front of its door.
    for (const Casa& c : kCasas) {
        for (int f = 0; f < c.andares; ++f) {
            const float y = kPasso * static_cast<float>(f);
            out.push_back({c.x - 2, y, c.z + 5});
            out.push_back({c.x + 1.5f, y, c.z - 3});
        }
        out.push_back({c.x + 3, terreno_em(c.x + 3, c.z + 11), c.z + 11});
    }
    for (const Hangar& h : kHangares) {
        out.push_back({h.x - h.meia_x / 2, 0, h.z});
        out.push_back({h.x + h.meia_x / 2, 0, h.z + h.meia_z / 2});
        out.push_back({h.x, 0, h.z - h.meia_z / 2});
    }
    for (float x = kPistaX0 + 30; x < kPistaX1; x += 60) out.push_back({x, 0.02f, (kPistaZ0 + kPistaZ1) / 2});
    for (const auto& [x, z] : campo_aberto(11, 40)) out.push_back({x, terreno_em(x, z), z});
    return out;
}

std::optional<std::array<float, 3>> zona_royale(std::string_view mapa) {
    if (mapa != ROYALE_MAPA) return std::nullopt;
    return std::array<float, 3>{0, 0, 320};
}

std::expected<void, std::string> gerar_mapa_royale(const std::filesystem::path& dir) {
    std::vector<ParteTvx> partes{terreno(), pista(), hangares(), caixotes()};
    int n = 0;
    for (const Casa& c : kCasas) partes.push_back(predio_da_cidade(c.x, c.z, n++, c.andares, "textures/airbase/parede.png"));
    const content::Pairs consulta{{"path", ROYALE_MUNDO}, {"rs", "1"}};
    if (auto r = escrever_asset(dir, "mesh", consulta, escrever_tvx(partes)); !r) return r;
    // Spawns (a royale starts in the plane; these serve a reload on foot) in the town's
    // streets, facing -z.
    lib::Json ents = lib::Json::array();
    for (int i = 0; i < 16; ++i) {
        const float x = -58 + 8 * static_cast<float>(i % 8), z = i < 8 ? -20.0f : 20.0f;
        ents.push_back({{"kind", "respawn"}, {"pos", {x, 0.1f, z}}, {"team", i % 2}});
    }
    const lib::Json doc = {{"stage", {{"world", ROYALE_MUNDO}, {"sky", "arena/ceu"}}}, {"entities", ents}};
    if (auto r = escrever_asset(dir, "stage", {{"name", ROYALE_MAPA}}, doc.dump(1)); !r) return r;
    // The game server reads the first circle and the loot spots from the stage configuration.
    const auto arquivo = dir / caminho_asset("stagecfg", {});
    lib::Json cfg = lib::Json::object();
    if (auto texto = lib::read_file(arquivo))
        if (auto j = lib::parse_json(*texto); j && j->is_object()) cfg = std::move(*j);
    lib::Json lugares = lib::Json::array();
    for (const auto& p : saque_royale(ROYALE_MAPA)) lugares.push_back({p[0], p[1], p[2]});
    const auto zc = *zona_royale(ROYALE_MAPA);
    cfg[ROYALE_MAPA] = {{"royale", {{"zc", {zc[0], zc[1], zc[2]}}, {"loot", std::move(lugares)}}}};
    return escrever_asset(dir, "stagecfg", {}, cfg.dump());
}

std::expected<void, std::string> gerar_minimapa_royale(const std::filesystem::path& dir) {
    // Half a pixel a metre, painted from the layout: hills greener and lighter as they rise,
    // the flat places sand, the runway dark, buildings grey with a dark edge.
    constexpr float r = 0.5f;
    const int lado = static_cast<int>(2 * ROYALE_MEIO * r) + 2 * MINIMAPA_MARGEM;
    const float cx = MINIMAPA_MARGEM + r * ROYALE_MEIO, cy = cx;
    desenho::Tela t(lado, lado);
    const auto dentro = [](float x, float z, float x0, float z0, float x1, float z1) {
        return x >= x0 && x <= x1 && z >= z0 && z <= z1;
    };
    for (int j = 0; j < lado; ++j)
        for (int i = 0; i < lado; ++i) {
            const float x = (cx - (static_cast<float>(i) + 0.5f)) / r, z = (cy - (static_cast<float>(j) + 0.5f)) / r;
            if (std::fabs(x) > ROYALE_MEIO || std::fabs(z) > ROYALE_MEIO) continue;
            const float h = altura_royale(x, z), w = plano(x, z);
            desenho::Cor c = desenho::mistura(desenho::rgb(70, 112, 60), desenho::rgb(168, 176, 120), std::min(h / 40, 1.0f));
            c = desenho::mistura(c, desenho::rgb(176, 160, 120), w);
            if (dentro(x, z, kPistaX0, kPistaZ0, kPistaX1, kPistaZ1)) c = desenho::rgb(52, 54, 58);
            for (const Casa& k : kCasas) {
                if (dentro(x, z, k.x - 8, k.z - 8, k.x + 8, k.z + 8)) c = desenho::rgb(150, 150, 156);
                if (dentro(x, z, k.x - 8, k.z - 8, k.x + 8, k.z + 8) && !dentro(x, z, k.x - 6, k.z - 6, k.x + 6, k.z + 6))
                    c = desenho::rgb(40, 42, 48);
            }
            for (const Hangar& g : kHangares)
                if (dentro(x, z, g.x - g.meia_x, g.z - g.meia_z, g.x + g.meia_x, g.z + g.meia_z)) c = desenho::rgb(112, 120, 132);
            t.px[static_cast<std::size_t>(j) * static_cast<std::size_t>(lado) + static_cast<std::size_t>(i)] = {c.r, c.g, c.b, 1};
        }
    if (auto ok = escrever_png(dir, std::string("static/game/hud/minimap/") + ROYALE_MAPA + ".png", t); !ok) return ok;
    const auto manifesto = dir / "static" / "game" / "hud" / "minimap" / "minfo.json";
    lib::Json minfo = lib::Json::object();
    if (auto texto = lib::read_file(manifesto))
        if (auto doc = lib::parse_json(*texto); doc && doc->is_object()) minfo = std::move(*doc);
    minfo[ROYALE_MAPA] = {{"imgs", {ROYALE_MAPA}}, {"baked", r * 100}, {"scale", 100}, {"cx", cx}, {"cy", cy}};
    return lib::write_file_atomic(manifesto, minfo.dump(1));
}

}  // namespace pacote
