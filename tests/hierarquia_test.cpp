// The grids' hierarchies against a scan of every triangle: nearest hits of random rays on
// the arena and on the large map, the any-hit test, the body query's candidates and their
// order, triangles added after the build, and panes that stop blocking shots at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <mutex>
#include <thread>

#include <glm/geometric.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grades_teste.hpp"
#include "mundo/physics.hpp"
#include "mundo/scene.hpp"
#include "nucleo/lib.hpp"
#include "pacote_servico.hpp"

using physics::CollisionGrid;
using glm::vec3;

namespace {

// The pack's grids; a model that could not be read would leave a grid empty and every
// comparison trivially equal.
const scene::StageGrids& arena() {
    const auto& g = teste::grades_arena();
    EXPECT_GT(g.walk_grid.triangle_count(), 0u);
    EXPECT_TRUE(g.hit_grid && g.hit_grid->triangle_count() > 0);
    return g;
}

const scene::StageGrids& cidade() {
    const auto& g = teste::grades_cidade();
    EXPECT_GT(g.walk_grid.triangle_count(), 0u);
    return g;
}

struct Acerto {
    std::optional<std::uint64_t> tri;
    float t = 0;
};

// Moller-Trumbore as the cell walk does it; nothing shared with the hierarchy's code.
bool corta(vec3 o, vec3 d, const float* p, float best, float& t) {
    const vec3 a(p[0], p[1], p[2]), e1 = vec3(p[3], p[4], p[5]) - a, e2 = vec3(p[6], p[7], p[8]) - a;
    const vec3 pv = glm::cross(d, e2);
    const float det = glm::dot(e1, pv);
    if (std::fabs(det) < 1e-9f) return false;
    const float inv = 1.0f / det;
    const vec3 tv = o - a;
    const float u = glm::dot(tv, pv) * inv;
    if (u < 0 || u > 1) return false;
    const vec3 q = glm::cross(tv, e1);
    const float v = glm::dot(d, q) * inv;
    if (v < 0 || u + v > 1) return false;
    t = glm::dot(e2, q) * inv;
    return t >= 0 && t <= best;
}

// The grid's triangles as the scan reads them, four at a time: corner a and both edges,
// one array per coordinate, padded with degenerate triangles (never hit).
struct Colunas {
    std::vector<float> v[9];   // a.x a.y a.z, e1.x ..., e2.x ...
    std::size_t n = 0;
    explicit Colunas(const CollisionGrid& g) {
        n = g.triangle_count();
        for (auto& c : v) c.assign((n + 3) / 4 * 4, 0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            const float* p = g.triangles.data() + i * 9;
            for (int k = 0; k < 3; ++k) {
                v[k][i] = p[k];
                v[3 + k][i] = p[3 + k] - p[k];
                v[6 + k][i] = p[6 + k] - p[k];
            }
        }
    }
};

// Every triangle in the order added; a later one at the same distance wins. The arithmetic
// of `corta`, step for step, on four triangles at once where there is SSE.
Acerto varredura(const CollisionGrid& g, const Colunas& c, vec3 o, vec3 d, float m) {
    Acerto r{std::nullopt, m};
#if defined(__SSE2__)
    (void)g;
    auto um = [](float x) { return _mm_set1_ps(x); };
    const __m128 ox = um(o.x), oy = um(o.y), oz = um(o.z), dx = um(d.x), dy = um(d.y), dz = um(d.z);
    const __m128 zero = um(0), one = um(1), eps = um(1e-9f), sinal = um(-0.0f);
    __m128 melhor = um(m);
    __m128i qual = _mm_set1_epi32(-1);
    __m128i idx = _mm_setr_epi32(0, 1, 2, 3);
    for (std::size_t i = 0; i < c.v[0].size(); i += 4, idx = _mm_add_epi32(idx, _mm_set1_epi32(4))) {
        auto ld = [&](int k) { return _mm_loadu_ps(c.v[k].data() + i); };
        const __m128 ax = ld(0), ay = ld(1), az = ld(2), e1x = ld(3), e1y = ld(4), e1z = ld(5), e2x = ld(6),
                     e2y = ld(7), e2z = ld(8);
        const __m128 px = _mm_sub_ps(_mm_mul_ps(dy, e2z), _mm_mul_ps(e2y, dz));
        const __m128 py = _mm_sub_ps(_mm_mul_ps(dz, e2x), _mm_mul_ps(e2z, dx));
        const __m128 pz = _mm_sub_ps(_mm_mul_ps(dx, e2y), _mm_mul_ps(e2x, dy));
        const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
        __m128 ok = _mm_cmpge_ps(_mm_andnot_ps(sinal, det), eps);
        const __m128 inv = _mm_div_ps(one, det);
        const __m128 tx = _mm_sub_ps(ox, ax), ty = _mm_sub_ps(oy, ay), tz = _mm_sub_ps(oz, az);
        const __m128 u = _mm_mul_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(tx, px), _mm_mul_ps(ty, py)), _mm_mul_ps(tz, pz)), inv);
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmple_ps(u, one)));
        const __m128 qx = _mm_sub_ps(_mm_mul_ps(ty, e1z), _mm_mul_ps(e1y, tz));
        const __m128 qy = _mm_sub_ps(_mm_mul_ps(tz, e1x), _mm_mul_ps(e1z, tx));
        const __m128 qz = _mm_sub_ps(_mm_mul_ps(tx, e1y), _mm_mul_ps(e1x, ty));
        const __m128 v = _mm_mul_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, qx), _mm_mul_ps(dy, qy)), _mm_mul_ps(dz, qz)), inv);
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(_mm_add_ps(u, v), one)));
        const __m128 t = _mm_mul_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz)), inv);
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(t, zero), _mm_cmple_ps(t, melhor)));
        melhor = _mm_or_ps(_mm_and_ps(ok, t), _mm_andnot_ps(ok, melhor));
        qual = _mm_or_si128(_mm_and_si128(_mm_castps_si128(ok), idx), _mm_andnot_si128(_mm_castps_si128(ok), qual));
    }
    // Each lane holds its nearest and, at that distance, its last; across lanes the same.
    alignas(16) float ts[4];
    alignas(16) std::int32_t is[4];
    _mm_store_ps(ts, melhor);
    _mm_store_si128(reinterpret_cast<__m128i*>(is), qual);
    for (int k = 0; k < 4; ++k)
        if (is[k] >= 0 && (!r.tri || ts[k] < r.t || (ts[k] == r.t && static_cast<std::uint64_t>(is[k]) * 9 > *r.tri))) {
            r.t = ts[k];
            r.tri = static_cast<std::uint64_t>(is[k]) * 9;
        }
#else
    (void)c;
    float t = 0;
    for (std::size_t k = 0; k + 9 <= g.triangles.size(); k += 9)
        if (corta(o, d, g.triangles.data() + k, r.t, t)) {
            r.t = t;
            r.tri = k;
        }
#endif
    return r;
}

struct Raio {
    vec3 o, d;
    float m;
};

// Origins over the grid's extent, directions all round; one ray in eight straight down
// over a few metres (the body's probes), one in eight short (its wall tests).
std::vector<Raio> raios(const CollisionGrid& g, std::size_t n, unsigned semente) {
    vec3 lo(1e30f), hi(-1e30f);
    for (std::size_t k = 0; k + 6 <= g.boxes.size(); k += 6) {
        if (g.boxes[k + 1] < -1000) continue;
        lo = glm::min(lo, vec3(g.boxes[k], g.boxes[k + 1], g.boxes[k + 2]));
        hi = glm::max(hi, vec3(g.boxes[k + 3], g.boxes[k + 4], g.boxes[k + 5]));
    }
    lo = glm::max(lo, vec3(-250, -30, -250));
    hi = glm::min(hi, vec3(250, 30, 250));
    std::mt19937 rng(semente);
    std::uniform_real_distribution<float> u(0, 1), s(-1, 1);
    std::vector<Raio> out;
    while (out.size() < n) {
        const vec3 o = lo + (hi - lo) * vec3(u(rng), u(rng), u(rng));
        const std::size_t i = out.size();
        if (i % 8 == 0) {
            out.push_back({o, {0, -1, 0}, 1 + 4 * u(rng)});
            continue;
        }
        vec3 d(s(rng), s(rng), s(rng));
        if (glm::length(d) < 0.1f) continue;
        out.push_back({o, glm::normalize(d), i % 8 == 1 ? 0.15f * u(rng) : 200.0f});
    }
    return out;
}

// Runs f(i) for i in [0, n) on a few threads; each grid is copied per thread (queries
// change the grid's stamps).
template <class F>
void em_paralelo(std::size_t n, F f) {
    const unsigned k = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> ts;
    for (unsigned w = 0; w < k; ++w)
        ts.emplace_back([&, w] { f(n * w / k, n * (w + 1) / k); });
    for (auto& t : ts) t.join();
}

// 100,000 rays: the same nearest hit as the scan (distance within 1e-4, the same triangle
// unless the other lies at the same distance) and the same answer from the any-hit tests.
void compara(const CollisionGrid& grade, unsigned semente) {
    ASSERT_GT(grade.triangle_count(), 0u);
    const auto rs = raios(grade, 100000, semente);
    const Colunas colunas(grade);
    std::vector<std::string> erros;
    std::mutex m;
    std::size_t acertos = 0;
    em_paralelo(rs.size(), [&](std::size_t a, std::size_t b) {
        const CollisionGrid g = grade;
        std::vector<std::string> meus;
        std::size_t n = 0;
        for (std::size_t i = a; i < b; ++i) {
            const Raio& r = rs[i];
            const Acerto want = varredura(g, colunas, r.o, r.d, r.m);
            const auto got = g.raycast(r.o, r.d, r.m);
            const bool blocked = g.blocked(r.o, r.d, r.m);
            bool ok = got.has_value() == want.tri.has_value() && blocked == got.has_value();
            // Two rays in one walk answer as both walked apart: a second origin just above
            // (knee and chest) or anywhere else on the map.
            const glm::vec3 o2 = i % 2 ? rs[(i + 1) % rs.size()].o : r.o + glm::vec3(0, 0.55f, 0);
            ok = ok && g.blocked_either(r.o, o2, r.d, r.m) == (blocked || g.blocked(o2, r.d, r.m));
            if (ok && got) {
                float t = 0;
                ok = std::fabs(got->distance - want.t) <= 1e-4f &&
                     (got->triangle == *want.tri ||
                      (corta(r.o, r.d, g.triangles.data() + got->triangle, r.m, t) && std::fabs(t - want.t) <= 1e-4f));
                ++n;
            }
            if (!ok && meus.size() < 5)
                meus.push_back("raio " + std::to_string(i) + ": " +
                               (got ? std::to_string(got->triangle) + " a " + std::to_string(got->distance) : "nada") +
                               " em vez de " +
                               (want.tri ? std::to_string(*want.tri) + " a " + std::to_string(want.t) : "nada") +
                               (blocked ? " (bloqueado)" : ""));
        }
        std::lock_guard l(m);
        erros.insert(erros.end(), meus.begin(), meus.end());
        acertos += n;
    });
    EXPECT_TRUE(erros.empty()) << erros.size() << " diferentes, por exemplo " << (erros.empty() ? "" : erros[0]);
    EXPECT_GT(acertos, rs.size() / 10);   // the rays meet geometry, not only empty space
}

// The body query gives what the cells give once filtered by box, in the same order; the
// grouped ground probes give what single casts give.
void compara_corpo(const CollisionGrid& grade, unsigned semente) {
    const CollisionGrid& g = grade;
    const auto rs = raios(g, 3000, semente);
    std::vector<std::uint64_t> got, want;
    std::size_t nao_vazios = 0;
    for (const Raio& r : rs) {
        const vec3 p = r.o;
        const vec3 lo(p.x - 0.95f, p.y + 0.4f, p.z - 0.95f), hi(p.x + 0.95f, p.y + 1.515f, p.z + 0.95f);
        got.clear();
        want.clear();
        g.overlapping(lo, hi, {p.x - 0.975f, p.z - 0.975f}, got);
        g.gather(p.x - 0.975f, p.z - 0.975f, p.x + 0.975f, p.z + 0.975f, want);
        std::erase_if(want, [&](std::uint64_t off) {
            const float* b = g.boxes.data() + off / 9 * 6;
            return !(b[0] <= hi.x && b[3] >= lo.x && b[1] <= hi.y && b[4] >= lo.y && b[2] <= hi.z && b[5] >= lo.z);
        });
        ASSERT_EQ(got, want) << p.x << " " << p.y << " " << p.z;
        nao_vazios += !want.empty();
        // The five ground probes in one go answer as five casts.
        const glm::vec2 spots[5] = {{p.x, p.z}, {p.x + 0.285f, p.z}, {p.x - 0.285f, p.z}, {p.x, p.z + 0.285f},
                                    {p.x, p.z - 0.285f}};
        std::optional<physics::RayHit> juntos[5];
        g.raycast_down(spots, p.y + 0.4f, 3.4f + r.m, juntos, got);
        for (int k = 0; k < 5; ++k) {
            const auto so = g.raycast({spots[k].x, p.y + 0.4f, spots[k].y}, {0, -1, 0}, 3.4f + r.m);
            ASSERT_EQ(juntos[k].has_value(), so.has_value()) << k;
            if (so) {
                EXPECT_EQ(juntos[k]->triangle, so->triangle);
                EXPECT_EQ(juntos[k]->distance, so->distance);
                EXPECT_EQ(juntos[k]->normal, so->normal);
            }
        }
    }
    EXPECT_GT(nao_vazios, 0u);
}

// Bodies walked, jumping and crouching through the same inputs on the grid and on a copy
// answered by the cells alone end every step in the same state.
void caminha_igual(const CollisionGrid& grade, const std::vector<vec3>& partidas, unsigned semente) {
    CollisionGrid celulas = grade;
    celulas.cells_only = true;
    std::mt19937 rng(semente);
    std::uniform_real_distribution<float> u(-1, 1);
    const float passos[] = {1.0f / 60, 1.0f / 60, 1.0f / 30, 0.1f};
    std::size_t no_chao = 0;
    for (const vec3 p : partidas) {
        physics::Mover a(p), b(p);
        vec3 desejo(0);
        for (int i = 0; i < 900; ++i) {
            if (i % 40 == 0) desejo = vec3(u(rng), 0, u(rng));
            if (i % 97 == 50) {
                EXPECT_EQ(a.start_jump(0), b.start_jump(0));
            }
            a.crouching = b.crouching = i % 300 > 250;
            const float dt = passos[static_cast<std::size_t>(i / 7) % 4];
            a.step(grade, desejo, 6.695f, dt, 0.2f);
            b.step(celulas, desejo, 6.695f, dt, 0.2f);
            ASSERT_EQ(a.pos, b.pos) << "de " << p.x << " " << p.y << " " << p.z << ", passo " << i;
            ASSERT_EQ(a.vel, b.vel) << i;
            ASSERT_EQ(a.vy, b.vy) << i;
            ASSERT_EQ(a.grounded, b.grounded) << i;
            ASSERT_EQ(a.sliding, b.sliding) << i;
            ASSERT_EQ(a.on_slope, b.on_slope) << i;
            no_chao += a.grounded;
        }
    }
    EXPECT_GT(no_chao, partidas.size() * 300);   // they walked, not only fell
}

}  // namespace

TEST(Hierarquia, ArenaGivesTheScansNearestHits) {
    const auto& a = arena();
    compara(a.shot_grid, 1);
    compara(a.walk_grid, 2);
    ASSERT_TRUE(a.hit_grid);
    compara(*a.hit_grid, 3);
}

TEST(Hierarquia, LargeMapGivesTheScansNearestHits) {
    const auto& c = cidade();
    EXPECT_GE(c.shot_grid.triangle_count(), 100000u);
    compara(c.shot_grid, 4);
}

TEST(Hierarquia, BodyCandidatesComeInTheCellsOrder) {
    compara_corpo(arena().walk_grid, 5);
    compara_corpo(cidade().walk_grid, 6);
}

TEST(Hierarquia, TrianglesAddedAfterTheBuildAreHitAtOnce) {
    // A floor, built; then walls one after another in front of the ray, some in a small
    // tail and, once they outnumber a quarter of the floor, in a rebuilt hierarchy.
    CollisionGrid g(4.0f, 400);
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 20; ++k) {
            const float x = static_cast<float>(i) * 2 - 20, z = static_cast<float>(k) * 2 - 20;
            g.add_triangle({x, 0, z}, {x, 0, z + 2}, {x + 2, 0, z + 2});
            g.add_triangle({x, 0, z}, {x + 2, 0, z + 2}, {x + 2, 0, z});
        }
    g.prepare();
    for (int n = 0; n < 300; ++n) {
        const float z = 15.0f - static_cast<float>(n) * 0.05f;
        g.add_triangle({-1, 0, z}, {1, 0, z}, {0, 3, z});
        const auto h = g.raycast({0, 1, -19}, {0, 0, 1}, 100);
        ASSERT_TRUE(h) << n;
        EXPECT_EQ(h->triangle, g.triangles.size() - 9) << n;
        EXPECT_NEAR(h->distance, z + 19, 1e-4) << n;
    }
    compara(g, 7);
}

TEST(Hierarquia, BrokenPaneStopsBlockingShotsAtOnce) {
    // A wall at z = -6 and a glass pane at z = -3 in front of it, whose broken stage is empty.
    scene::Scene s;
    auto quadrado = [](float z) {
        return std::vector<scene::Triangle>{{{-1, 0, z}, {1, 0, z}, {1, 2, z}}, {{-1, 0, z}, {1, 2, z}, {-1, 2, z}}};
    };
    for (const auto& t : quadrado(-6)) s.shot_grid.add_triangle(t.a, t.b, t.c);
    scene::Breakable b;
    b.shot_range = scene::GridRange{s.shot_grid.triangles.size(), 0};
    for (const auto& t : quadrado(-3)) s.shot_grid.add_triangle(t.a, t.b, t.c);
    b.shot_range->end = s.shot_grid.triangles.size();
    b.glass = true;
    b.health = 1;
    b.stages.resize(2);
    b.stages[0].solid_triangles = quadrado(-3);
    b.placed.resize(2);
    s.breakables.push_back(std::move(b));
    s.shot_grid.prepare();

    const vec3 eye(0, 1, 0), ahead(0, 0, -1);
    struct Case {
        int stage;
        float distance;
    };
    for (auto c : std::initializer_list<Case>{{0, 3}, {1, 6}, {0, 3}, {1, 6}}) {
        s.set_breakable_stage(0, static_cast<std::uint32_t>(c.stage));
        const auto h = s.shot_grid.raycast(eye, ahead, 200);
        ASSERT_TRUE(h) << c.stage;
        EXPECT_NEAR(h->distance, c.distance, 1e-4) << c.stage;
        EXPECT_TRUE(s.shot_grid.blocked(eye, ahead, c.distance + 0.01f));
        EXPECT_EQ(s.shot_grid.blocked(eye, ahead, 4), c.stage == 0) << c.stage;
    }
}

TEST(Hierarquia, BodiesMoveAsOnTheCellsAlone) {
    std::vector<vec3> arena_partidas;
    for (const auto& s : pacote::spawns_arena()) arena_partidas.push_back({s.x, s.y, s.z});
    caminha_igual(arena().walk_grid, arena_partidas, 8);
    std::vector<vec3> cidade_partidas;
    for (float x : {-60.0f, -20.0f, 0.0f, 25.0f, 70.0f})
        for (float z : {-45.0f, 0.0f, 35.0f}) cidade_partidas.push_back({x, 3, z});
    caminha_igual(cidade().walk_grid, cidade_partidas, 9);
}
