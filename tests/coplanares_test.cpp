// No two surfaces of a map of the pack lie in one plane, facing the same way, over each
// other: such pairs fight for the same depth and flicker as the view moves (a floor slab
// on a terrain of the same height, a wall's top flush with a roof). Every map loaded the way
// the game loads it from the local service, its drawn triangles (each breakable at its
// first stage) grouped by plane and compared within each plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "carga.hpp"
#include "mundo/scene.hpp"
#include "servico_teste.hpp"

namespace {

using V2 = std::array<float, 2>;

struct Tri {
    glm::vec3 a, b, c;
};

// The area two triangles of one plane have in common, in the plane's projection on the two
// axes its normal leans least on (the polygon of one clipped by the other).
float area_comum(const std::array<V2, 3>& p, std::array<V2, 3> q) {
    const auto cruz = [](V2 o, V2 a, V2 b) { return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]); };
    if (cruz(q[0], q[1], q[2]) < 0) std::swap(q[1], q[2]);
    std::vector<V2> poli(p.begin(), p.end());
    if (cruz(poli[0], poli[1], poli[2]) < 0) std::swap(poli[1], poli[2]);
    for (int e = 0; e < 3 && !poli.empty(); ++e) {
        const V2 a = q[static_cast<std::size_t>(e)], b = q[static_cast<std::size_t>((e + 1) % 3)];
        std::vector<V2> out;
        for (std::size_t i = 0; i < poli.size(); ++i) {
            const V2 s = poli[i], t = poli[(i + 1) % poli.size()];
            const float ds = cruz(a, b, s), dt = cruz(a, b, t);
            if (ds >= 0) out.push_back(s);
            if ((ds >= 0) != (dt >= 0)) {
                const float u = ds / (ds - dt);
                out.push_back({s[0] + u * (t[0] - s[0]), s[1] + u * (t[1] - s[1])});
            }
        }
        poli = std::move(out);
    }
    float area = 0;
    for (std::size_t i = 1; i + 1 < poli.size(); ++i) area += cruz(poli[0], poli[i], poli[i + 1]) / 2;
    return std::fabs(area);
}

// The drawn triangles of a scene: every mesh but a breakable's later stages.
std::vector<Tri> triangulos(const scene::Scene& s) {
    std::vector<Tri> out;
    for (const malha::RenderMesh& m : s.meshes) {
        if (m.visibility != 0 && (m.visibility - 1) % 256 != 0) continue;
        const auto v = [&](std::uint16_t i) {
            const std::size_t k = std::size_t{i} * 10;
            return glm::vec3(m.vertices[k], m.vertices[k + 1], m.vertices[k + 2]);
        };
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3)
            out.push_back({v(m.indices[i]), v(m.indices[i + 1]), v(m.indices[i + 2])});
    }
    return out;
}

struct Sobreposicao {
    glm::vec3 onde;
    float area;
};

// Same-facing triangles of one plane (within a centimetre and a thousandth of a turn)
// that share more than `minima` square metres.
std::vector<Sobreposicao> sobrepostos(const std::vector<Tri>& tris, float minima) {
    struct Plano {
        glm::vec3 n;
        float d;
        std::size_t i;
    };
    using Chave = std::tuple<int, int, int, long>;
    std::map<Chave, std::vector<Plano>> planos;
    for (std::size_t i = 0; i < tris.size(); ++i) {
        const Tri& t = tris[i];
        const glm::vec3 c = glm::cross(t.b - t.a, t.c - t.a);
        const float l = glm::length(c);
        if (!(l > 1e-5f)) continue;
        const glm::vec3 n = c / l;
        const float d = glm::dot(n, t.a);
        planos[{static_cast<int>(std::lround(n.x * 500)), static_cast<int>(std::lround(n.y * 500)),
                static_cast<int>(std::lround(n.z * 500)), std::lround(d * 50)}]
            .push_back({n, d, i});
    }
    std::vector<Sobreposicao> out;
    std::set<std::pair<std::size_t, std::size_t>> vistos;
    for (const auto& [chave, lista] : planos) {
        // This plane's triangles with those of the next distance step (a plane on the edge
        // of a step); within it, a grid of 2 m cells by the projected boxes.
        std::vector<Plano> todos = lista;
        auto viz = chave;
        std::get<3>(viz) += 1;
        if (const auto it = planos.find(viz); it != planos.end()) todos.insert(todos.end(), it->second.begin(), it->second.end());
        if (todos.size() < 2) continue;
        const glm::vec3 n = todos.front().n;
        const int eixo = std::fabs(n.x) > std::fabs(n.y) ? (std::fabs(n.x) > std::fabs(n.z) ? 0 : 2)
                                                        : (std::fabs(n.y) > std::fabs(n.z) ? 1 : 2);
        const int u = (eixo + 1) % 3, w = (eixo + 2) % 3;
        const auto proj = [&](const Tri& t) {
            return std::array<V2, 3>{V2{t.a[u], t.a[w]}, V2{t.b[u], t.b[w]}, V2{t.c[u], t.c[w]}};
        };
        std::map<std::pair<int, int>, std::vector<std::size_t>> grade;
        for (std::size_t k = 0; k < todos.size(); ++k) {
            const auto p = proj(tris[todos[k].i]);
            const auto [x0, x1] = std::minmax({p[0][0], p[1][0], p[2][0]});
            const auto [y0, y1] = std::minmax({p[0][1], p[1][1], p[2][1]});
            for (int gx = static_cast<int>(std::floor(x0 / 2)); gx <= static_cast<int>(std::floor(x1 / 2)); ++gx)
                for (int gy = static_cast<int>(std::floor(y0 / 2)); gy <= static_cast<int>(std::floor(y1 / 2)); ++gy)
                    grade[{gx, gy}].push_back(k);
        }
        for (const auto& [celula, ks] : grade)
            for (std::size_t a = 0; a < ks.size(); ++a)
                for (std::size_t b = a + 1; b < ks.size(); ++b) {
                    const std::size_t i = todos[ks[a]].i, j = todos[ks[b]].i;
                    if (i == j || std::fabs(todos[ks[a]].d - todos[ks[b]].d) > 0.01f) continue;
                    if (!vistos.insert(std::minmax(i, j)).second) continue;
                    const float area = area_comum(proj(tris[i]), proj(tris[j]));
                    if (area > minima) out.push_back({(tris[i].a + tris[i].b + tris[i].c) / 3.0f, area});
                }
    }
    return out;
}

}  // namespace

// The check itself, on a few triangles: flush and overlapping, flush and side by side,
// facing apart, a centimetre and more apart.
TEST(Coplanares, TheCheckFindsOverlapsAndOnlyThem) {
    const Tri chao{{0, 0, 0}, {0, 0, 4}, {4, 0, 0}};
    struct Caso {
        const char* nome;
        Tri outro;
        std::size_t achados;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"sobre ele", {{1, 0, 1}, {1, 0, 3}, {3, 0, 1}}, 1},
             {"ao lado", {{4, 0, 0}, {0, 0, 4}, {4, 0, 4}}, 0},
             {"virado para baixo", {{1, 0, 1}, {3, 0, 1}, {1, 0, 3}}, 0},
             {"2 cm acima", {{1, 0.02f, 1}, {1, 0.02f, 3}, {3, 0.02f, 1}}, 0},
             {"de pé", {{1, 0, 1}, {1, 2, 1}, {3, 0, 1}}, 0}}) {
        EXPECT_EQ(sobrepostos({chao, c.outro}, 1e-3f).size(), c.achados) << c.nome;
    }
}

// Every map of the pack, the terrain under the floors of cidade and Airbase, the cliffs'
// butting slabs on the dinosaur maps and the props standing on steps included.
TEST(Coplanares, NoTwoSurfacesOfAPackMapLieOverEachOther) {
    teste::ServicoTeste srv("coplanares");
    auto cliente = srv.cliente();
    for (const char* mapa : pacote::MAPAS_DO_PACOTE) {
        SCOPED_TRACE(mapa);
        auto cena = scene::load_stage(cliente, mapa, 16, [](std::string) {});
        ASSERT_TRUE(cena) << cena.error();
        const auto achados = sobrepostos(triangulos(*cena), 1e-3f);
        std::string onde;
        for (std::size_t i = 0; i < std::min<std::size_t>(achados.size(), 8); ++i)
            onde += fmt::format(" ({:.2f}, {:.2f}, {:.2f}) {:.3f} m²", achados[i].onde.x, achados[i].onde.y,
                                achados[i].onde.z, achados[i].area);
        EXPECT_TRUE(achados.empty()) << achados.size() << " pares sobrepostos:" << onde;
    }
}
