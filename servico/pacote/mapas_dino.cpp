#include "mapas_dino.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include <nlohmann/json.hpp>

#include "blocos.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"
#include "rede/content.hpp"
#include "tvx_escrita.hpp"

namespace pacote {
namespace {

using V3 = std::array<float, 3>;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBorda = 48;          // the cliffs' inner faces
constexpr float kAltoPenhasco = 14;
constexpr float kRaioSaidas = 34;
constexpr int kSementeCanion = 7;     // the canyon's cliffs, which its walls reach back to

// Boxes of one material gathered in one part, uv laid on the faces by world position (one
// texture tile every `ladrilho` metres), so big and small boxes show the same grain.
struct Lote : Blocos {
    Lote(std::string nome, const std::string& textura, float ladrilho = 4)
        : Blocos(std::move(nome), textura, uv_por_metro(ladrilho)) {}
};

// The floor: a grid over the whole square, flat inside and rising towards the cliffs.
ParteTvx chao(const std::string& textura, float ondulacao) {
    ParteTvx p;
    p.name = "chao";
    p.normals.emplace();
    p.uv.emplace();
    constexpr int kLado = 50;
    constexpr float kMeio = 52;
    const auto altura = [&](float x, float z) {
        const float r = std::max(std::abs(x), std::abs(z));
        return std::clamp((r - 42) / 6, 0.0f, 1.0f) * 3 + ondulacao * 0.25f * std::sin(x * 0.3f) * std::sin(z * 0.27f) *
                                                           std::clamp((r - 40) / 4, 0.0f, 1.0f);
    };
    const float passo = 2 * kMeio / kLado;
    for (int i = 0; i <= kLado; ++i)
        for (int k = 0; k <= kLado; ++k) {
            const float x = -kMeio + passo * static_cast<float>(i), z = -kMeio + passo * static_cast<float>(k);
            const float dx = altura(x + 0.5f, z) - altura(x - 0.5f, z), dz = altura(x, z + 0.5f) - altura(x, z - 0.5f);
            const float l = std::sqrt(dx * dx + 1 + dz * dz);
            p.positions.push_back({x, altura(x, z), z});
            p.normals->push_back({-dx / l, 1 / l, -dz / l});
            p.uv->push_back({x / 4, z / 4});
        }
    constexpr auto lado = static_cast<std::uint32_t>(kLado + 1);
    for (std::uint32_t i = 0; i < kLado; ++i)
        for (std::uint32_t k = 0; k < kLado; ++k) {
            const std::uint32_t a = i * lado + k, b = a + 1, c = a + lado + 1, d = a + lado;
            p.indices.insert(p.indices.end(), {a, b, c, a, c, d});
        }
    p.i16 = true;
    p.extra = solido(textura);
    return p;
}

float hash(int x, int s) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(s) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

struct Mapa {
    std::string codigo;
    std::vector<V3> saidas;
    std::vector<ParteTvx> partes;
};

// Whether (x, z) lies clear of the exits, the spawns across the middle and other things.
bool livre(const Mapa& m, float x, float z, float folga) {
    if (std::abs(z) < 10 && std::abs(x) < 14) return false;
    return std::none_of(m.saidas.begin(), m.saidas.end(), [&](const V3& s) { return std::hypot(s[0] - x, s[2] - z) < folga; });
}

// How deep into the square a cliff's slab reaches past the border: side 0 along +z, 1 along
// -z, 2 along +x, 3 along -x, slab `i` of twelve from the low end.
float fundo_penhasco(int lado, int i, int semente) { return 1.5f * hash(lado * 17 + i, semente + 1); }

// The inner face of the cliff behind (x or z) `t` on side `lado`.
float face_do_penhasco(int lado, float t, int semente) {
    const int i = std::clamp(static_cast<int>(std::floor((t + kBorda) / 8)), 0, 11);
    return kBorda - fundo_penhasco(lado, i, semente);
}

// The ring of cliffs: uneven slabs of rock along the four sides, 8 m each. Slabs butt, none
// inside another (two faces in one place flicker): those along x run on into the corners,
// those along z stop at their inner faces.
void penhascos(Lote& rocha, int semente) {
    constexpr float b = kBorda + 6;
    for (int lado = 0; lado < 4; ++lado)
        for (int i = 0; i < 12; ++i) {
            float t0 = -kBorda + 8.0f * static_cast<float>(i), t1 = t0 + 8;
            if (lado < 2) {
                if (i == 0) t0 = -b;
                if (i == 11) t1 = b;
            } else {
                const float canto = lado == 2 ? kBorda : -kBorda;
                if (i == 0) t0 = -face_do_penhasco(1, canto, semente);
                if (i == 11) t1 = face_do_penhasco(0, canto, semente);
            }
            const float alto = kAltoPenhasco * (0.75f + 0.4f * hash(lado * 31 + i, semente));
            const float a = kBorda - fundo_penhasco(lado, i, semente);
            if (lado == 0) rocha.caixa_de({t0, -1, a}, {t1, alto, b});
            if (lado == 1) rocha.caixa_de({t0, -1, -b}, {t1, alto, -a});
            if (lado == 2) rocha.caixa_de({a, -1, t0}, {b, alto, t1});
            if (lado == 3) rocha.caixa_de({-b, -1, t0}, {-a, alto, t1});
        }
}

// A gate over each exit: four posts, a lintel frame and a glowing pad to stand on.
void portoes(Mapa& m) {
    Lote metal("portao", "textures/dino/portao_metal.png", 2), pad("portal", "textures/dino/portal.png", 3);
    for (const V3& s : m.saidas) {
        for (float dx : {-1.6f, 1.4f})
            for (float dz : {-1.6f, 1.4f}) metal.caixa_de({s[0] + dx, s[1], s[2] + dz}, {s[0] + dx + 0.2f, s[1] + 3.4f, s[2] + dz + 0.2f});
        metal.caixa_de({s[0] - 1.7f, s[1] + 3.4f, s[2] - 1.7f}, {s[0] + 1.7f, s[1] + 3.7f, s[2] - 1.4f});
        metal.caixa_de({s[0] - 1.7f, s[1] + 3.4f, s[2] + 1.4f}, {s[0] + 1.7f, s[1] + 3.7f, s[2] + 1.7f});
        metal.caixa_de({s[0] - 1.7f, s[1] + 3.4f, s[2] - 1.4f}, {s[0] - 1.4f, s[1] + 3.7f, s[2] + 1.4f});
        metal.caixa_de({s[0] + 1.4f, s[1] + 3.4f, s[2] - 1.4f}, {s[0] + 1.7f, s[1] + 3.7f, s[2] + 1.4f});
        pad.caixa_de({s[0] - 1.4f, s[1] - 0.05f, s[2] - 1.4f}, {s[0] + 1.4f, s[1] + 0.04f, s[2] + 1.4f});
    }
    m.partes.push_back(std::move(metal.p));
    m.partes.push_back(std::move(pad.p));
}

// A tree: a trunk and a crown of two leafy blocks.
void arvore(Lote& casca, Lote& folhas, float x, float z, float k) {
    casca.caixa_em(x, z, 0, {0.25f * k, 2.2f * k, 0.25f * k});
    folhas.caixa_em(x, z, 3.2f * k, {1.8f * k, 0.9f * k, 1.8f * k});
    folhas.caixa_em(x + 0.3f * k, z - 0.2f * k, 4.6f * k, {1.1f * k, 0.7f * k, 1.1f * k});
}

void floresta(Mapa& m, int quantas, int semente, float raio_min) {
    Lote casca("troncos", "textures/dino/casca.png", 2), folhas("copas", "textures/dino/folhas.png", 3);
    int postas = 0;
    for (int i = 0; postas < quantas && i < quantas * 8; ++i) {
        const float a = hash(i, semente) * 2 * kPi, r = raio_min + (43 - raio_min) * std::sqrt(hash(i, semente + 1));
        const float x = r * std::cos(a), z = r * std::sin(a);
        if (!livre(m, x, z, 6)) continue;
        arvore(casca, folhas, x, z, 0.8f + 0.5f * hash(i, semente + 2));
        ++postas;
    }
    m.partes.push_back(std::move(casca.p));
    m.partes.push_back(std::move(folhas.p));
}

void pedregulhos(Mapa& m, Lote& rocha, int quantos, int semente) {
    for (int i = 0; i < quantos; ++i) {
        const float x = (hash(i, semente) - 0.5f) * 80, z = (hash(i, semente + 1) - 0.5f) * 80;
        if (!livre(m, x, z, 6)) continue;
        const float k = 0.6f + 1.2f * hash(i, semente + 2);
        // Feet a few centimetres apart in depth, and the top stone a little back from the
        // lower one's side: boulders that meet put no two faces in one place.
        rocha.caixa_em(x, z, -0.2f - 0.02f * static_cast<float>(i), {1.2f * k, 0.7f * k, 0.9f * k});
        rocha.caixa_em(x + 0.4f * k, z + 0.25f * k, 0.8f * k, {0.7f * k, 0.5f * k, 0.6f * k});
    }
}

std::vector<V3> anel(float inicio) {
    std::vector<V3> s;
    for (int i = 0; i < 6; ++i) {
        const float a = inicio + static_cast<float>(i) * kPi / 3;
        s.push_back({std::round(kRaioSaidas * std::cos(a) * 10) / 10, 0, std::round(kRaioSaidas * std::sin(a) * 10) / 10});
    }
    return s;
}

Mapa vale() {
    Mapa m{"DinoValley", anel(kPi / 6), {}};
    m.partes.push_back(chao("textures/dino/grama.png", 1));
    Lote rocha("rochas", "textures/dino/rocha.png", 6);
    penhascos(rocha, 3);
    pedregulhos(m, rocha, 14, 5);
    m.partes.push_back(std::move(rocha.p));
    floresta(m, 34, 11, 12);
    portoes(m);
    return m;
}

Mapa canion() {
    Mapa m{"DinoCanyon", {{0, 0, 38}, {0, 0, -38}, {10.5f, 0, 19}, {-10.5f, 0, 19}, {10.5f, 0, -19}, {-10.5f, 0, -19}}, {}};
    m.partes.push_back(chao("textures/dino/areia.png", 0));
    Lote rocha("paredoes", "textures/dino/rocha_canion.png", 6);
    penhascos(rocha, kSementeCanion);
    // The walls of the canyon: a corridor 26 m wide with an alcove at each side exit. Each
    // 8 m of wall butts on the next and reaches back to the cliffs' inner faces, in two
    // halves where two cliff slabs meet behind it.
    for (float lado : {-1.0f, 1.0f})
        for (int i = 0; i < 11; ++i) {
            const float z = -44 + 8.0f * static_cast<float>(i) + 4;
            const bool nicho = std::abs(std::abs(z) - 19) < 4.5f;
            const float dentro = nicho ? 15.5f : 13 + 1.5f * hash(i, lado > 0 ? 3 : 4);
            const float alto = 10 + 4 * hash(i, lado > 0 ? 5 : 6);
            for (const float metade : {-2.0f, 2.0f}) {
                const float fundo = face_do_penhasco(lado > 0 ? 2 : 3, z + metade, kSementeCanion);
                const float z0 = z + metade - 2, z1 = z + metade + 2;
                if (lado > 0) rocha.caixa_de({dentro, -1, z0}, {fundo, alto, z1});
                else rocha.caixa_de({-fundo, -1, z0}, {-dentro, alto, z1});
            }
        }
    // A mesa in the middle (between the two sides' spawns), boulders along the floor.
    rocha.caixa_de({-3, -0.5f, -2.5f}, {3, 2.6f, 2.5f});
    rocha.caixa_de({-2, 2.6f, -1.8f}, {2.2f, 3.6f, 1.6f});
    for (int i = 0; i < 10; ++i) {
        const float x = (hash(i, 21) - 0.5f) * 20, z = (hash(i, 22) - 0.5f) * 76;
        if (!livre(m, x, z, 5)) continue;
        const float k = 0.6f + hash(i, 23);
        rocha.caixa_em(x, z, -0.2f - 0.02f * static_cast<float>(i), {1.0f * k, 0.8f * k, 1.3f * k});   // feet apart, as in the valley
    }
    m.partes.push_back(std::move(rocha.p));
    // Dry scrub: a few bare trunks.
    Lote casca("galhos", "textures/dino/casca.png", 2);
    for (int i = 0; i < 8; ++i) {
        const float x = (hash(i, 31) - 0.5f) * 22, z = (hash(i, 32) - 0.5f) * 80;
        if (livre(m, x, z, 5)) casca.caixa_em(x, z, 0, {0.15f, 1.2f + hash(i, 33), 0.15f});
    }
    m.partes.push_back(std::move(casca.p));
    portoes(m);
    return m;
}

Mapa templo() {
    Mapa m{"DinoTemple", anel(0), {}};
    m.partes.push_back(chao("textures/dino/pedra_piso.png", 0.5f));
    Lote pedra("ruinas", "textures/dino/pedra.png", 3), rocha("rochas", "textures/dino/rocha.png", 6);
    penhascos(rocha, 13);
    m.partes.push_back(std::move(rocha.p));
    // The pyramid: three tiers on the middle line, a flight of 0.3 m steps up its north and
    // south faces to the top.
    // The middle tier's faces stand a few centimetres into a step, not flush with one.
    const float tiers[][3] = {{5, 0, 4.05f}, {3.5f, 1.5f, 2.85f}, {2, 3, 1.6f}};
    for (const auto& t : tiers) pedra.caixa_de({-t[0], t[1] - 0.2f, -t[2]}, {t[0], t[1] + 1.5f, t[2]});
    for (float lado : {-1.0f, 1.0f})
        for (int k = 0; k < 15; ++k) {
            const float y = 0.3f * static_cast<float>(k + 1), z0 = 6.1f - 0.3f * static_cast<float>(k + 1), z1 = z0 + 0.3f;
            // Their feet a little deeper than the tiers', which they run into.
            pedra.caixa_de({-1.2f, -0.25f, lado > 0 ? z0 : -z1}, {1.2f, y, lado > 0 ? z1 : -z0});
        }
    // Avenues of pillars, some broken, and stretches of fallen wall.
    for (float x : {-20.0f, -14.0f, 14.0f, 20.0f})
        for (int i = 0; i < 6; ++i) {
            const float z = -25 + 10.0f * static_cast<float>(i);
            if (!livre(m, x, z, 5)) continue;
            // Set 10 cm into the pavement: a tree or a wall that meets one has its foot at 0.
            const float alto = 2.5f + 2.5f * hash(i + static_cast<int>(x), 41);
            pedra.caixa_de({x - 0.6f, -0.1f, z - 0.6f}, {x + 0.6f, alto, z + 0.6f});
        }
    for (int i = 0; i < 8; ++i) {
        const float a = hash(i, 51) * 2 * kPi, r = 24 + 14 * hash(i, 52);
        const float x = r * std::cos(a), z = r * std::sin(a);
        if (!livre(m, x, z, 7)) continue;
        if (i % 2) pedra.caixa_em(x, z, 0, {3, 0.6f + hash(i, 53), 0.4f});
        else pedra.caixa_em(x, z, 0, {0.4f, 0.6f + hash(i, 53), 3});
    }
    m.partes.push_back(std::move(pedra.p));
    floresta(m, 18, 61, 28);
    portoes(m);
    return m;
}

std::vector<Mapa> mapas() { return {vale(), canion(), templo()}; }

}  // namespace

std::vector<std::array<float, 3>> saidas_dino(std::string_view mapa) {
    for (Mapa& m : mapas())
        if (m.codigo == mapa) return m.saidas;
    return {};
}

std::expected<void, std::string> gerar_mapas_dino(const std::filesystem::path& dir) {
    lib::Json objetos = lib::Json::object();
    for (Mapa& m : mapas()) {
        const std::string mundo = "mapas/dino/" + m.codigo;
        // The loader's first query, and the plain one the minimap writer reads.
        const std::string bytes = escrever_tvx(m.partes);
        for (const content::Pairs& q : {content::Pairs{{"path", mundo}, {"rs", "1"}}, content::Pairs{{"path", mundo}}})
            if (auto r = escrever_asset(dir, "mesh", q, bytes); !r) return r;
        lib::Json ents = lib::Json::array();
        for (int i = 0; i < 8; ++i) {
            const float x = -10.5f + 3.0f * static_cast<float>(i);
            // Facing each other across the middle: -z needs no rotation, +z the identity one.
            ents.push_back({{"kind", "respawn"}, {"pos", {x, 0.1f, 7}}, {"team", 0}});
            ents.push_back({{"kind", "respawn"}, {"pos", {x, 0.1f, -7}}, {"team", 1}, {"quat", {0, 0, 0, 1}}});
        }
        const lib::Json doc = {{"stage", {{"world", mundo}, {"sky", "arena/ceu"}}}, {"entities", ents}};
        if (auto r = escrever_asset(dir, "stage", {{"name", m.codigo}}, doc.dump(1)); !r) return r;
        lib::Json lista = lib::Json::array();
        // Centimetres, written as the numbers they are (no float noise, no "-0").
        const auto cm = [](float v) { return std::round(static_cast<double>(v) * 100) / 100 + 0.0; };
        for (const V3& s : m.saidas) lista.push_back({{"type", "escape"}, {"pos", {cm(s[0]), cm(s[1]), cm(s[2])}}});
        objetos[m.codigo] = std::move(lista);
    }
    std::error_code ec;
    std::filesystem::create_directories(dir / "static" / "game", ec);
    return lib::write_file_atomic(dir / "static" / "game" / "mission_objs.json", objetos.dump(1));
}

}  // namespace pacote
