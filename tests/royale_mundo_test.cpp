// What the battle royale adds to the 3D scene: drop models placed and turned by their ids,
// markers for loot whose model is not there (and only those), the plane along its line at
// its size, the canopy only under the parachute, the zone's wall and rings by the match's
// time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "modos/royale.hpp"

namespace {

using online::LootEntry;
using online::RoyalePhase;
using online::RoyaleState;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::size_t kFloats = 9;   // a marker vertex

void pos_loot(RoyaleState& r, const std::string& id, char k, const std::string& v, float x, float y, float z) {
    LootEntry e;
    e.id = id;
    e.k = k;
    e.v = v;
    e.p = {x, y, z};
    r.loot[id] = e;
}

std::string caminho(char k, const std::string& v) {
    LootEntry e;
    e.k = k;
    e.v = v;
    return royale::loot_model_path(e).value();
}

glm::vec3 aplicar(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1)); }

// The colours of a marker mesh's vertices that lie above `y`, as (r, g, b) bytes.
std::set<std::array<int, 3>> cores_acima(const std::vector<float>& v, float y) {
    std::set<std::array<int, 3>> out;
    for (std::size_t i = 0; i + kFloats <= v.size(); i += kFloats)
        if (v[i + 1] > y)
            out.insert({static_cast<int>(std::lround(v[i + 5] * 255)), static_cast<int>(std::lround(v[i + 6] * 255)),
                        static_cast<int>(std::lround(v[i + 7] * 255))});
    return out;
}

}  // namespace

TEST(RoyaleMundo, LootModelsAndMarkers) {
    RoyaleState r;
    r.start = std::numeric_limits<float>::infinity();
    pos_loot(r, "abc", 'a', "ar", 1, 2, 3);
    pos_loot(r, "7", 'a', "ar", 5, 0, 5);
    pos_loot(r, "w", 'w', "103016", 0, 0, 0);
    pos_loot(r, "longe", 'a', "ar", 80.5f, 0, 0);
    // Nothing uploaded: every near piece shows its marker (a card of 2 triangles and a ring
    // of 48 segments), none a model.
    EXPECT_TRUE(royale::build_world_draw_list(r, 0, {0, 0, 0}, {0, 0, 0}).empty());
    auto marcas = royale::build_loot_markers(r, 0, {0, 0, 0});
    ASSERT_EQ(marcas.size(), 1u);
    EXPECT_EQ(marcas[0].kind, 2u);
    EXPECT_FALSE(marcas[0].flag);
    EXPECT_EQ(marcas[0].vertices.size(), 3 * (2 + 96) * 3 * kFloats);
    EXPECT_EQ(cores_acima(marcas[0].vertices, 0.3f),
              (std::set<std::array<int, 3>>{{143, 209, 79}, {255, 181, 71}}));

    // The ammunition model arrives: its two pieces are drawn, their markers go; the weapon
    // without a drop model keeps its orange marker.
    r.models.handles[caminho('a', "ar")] = 9;
    const auto lista = royale::build_world_draw_list(r, 0, {0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(lista.size(), 2u);
    marcas = royale::build_loot_markers(r, 0, {0, 0, 0});
    ASSERT_EQ(marcas.size(), 1u);
    EXPECT_EQ(marcas[0].vertices.size(), (2 + 96) * 3 * kFloats);
    EXPECT_EQ(cores_acima(marcas[0].vertices, 0.3f), (std::set<std::array<int, 3>>{{255, 181, 71}}));
    // "abc" is no number: yaw 0, 0.02 above its place; "7" turns by fmod(16.793, 2 pi).
    for (const royale::RoyaleInstance& i : lista) {
        EXPECT_EQ(i.model, 9u);
        const glm::vec3 o = aplicar(i.world, {0, 0, 0});
        const glm::vec3 x = aplicar(i.world, {1, 0, 0}) - o;
        if (o.x < 2) {
            EXPECT_NEAR(glm::distance(o, glm::vec3(1, 2.02f, 3)), 0, 1e-5f);
            EXPECT_NEAR(glm::distance(x, glm::vec3(1, 0, 0)), 0, 1e-5f);
        } else {
            EXPECT_NEAR(glm::distance(o, glm::vec3(5, 0.02f, 5)), 0, 1e-5f);
            const float yaw = 4.2266f;
            EXPECT_NEAR(glm::distance(x, glm::vec3(std::cos(yaw), 0, -std::sin(yaw))), 0, 1e-3f);
        }
    }
    // A marker's ground ring is the full arc of the markers' geometry, vertex for vertex.
    RoyaleState so;
    pos_loot(so, "1", 'g', "", 1, 2, 3);
    const auto um = royale::build_loot_markers(so, 0.7f, {0, 0, 0});
    ASSERT_EQ(um.size(), 1u);
    std::vector<float> arco;
    marcador::push_arc(arco, {1, 2.05f, 3}, 0.3f, 0.42f, 0, 2 * kPi, {1, 94.0f / 255, 94.0f / 255, 0.5f});
    EXPECT_EQ(std::vector<float>(um[0].vertices.begin() + 6 * kFloats, um[0].vertices.end()), arco);
    // The square follows the camera, not the player.
    EXPECT_EQ(royale::build_world_draw_list(r, 0, {1, 0, 0}, {0, 0, 0}).size(), 3u);
}

TEST(RoyaleMundo, PlaneAlongItsLine) {
    RoyaleState r;
    r.plane = online::Plane{{0, 100, 0}, {200, 100, 0}, 40};
    r.start = 10;
    const std::string aviao(royale::kPlaneModel);
    r.models.handles[aviao] = 4;
    // No box measured yet: not drawn.
    EXPECT_TRUE(royale::build_world_draw_list(r, 30, {0, 0, 0}, {0, 0, 0}).empty());
    // A model 10 x 4 x 17 with its box away from the origin: drawn 2 times its size.
    r.models.bounds[aviao] = {1, 2, 3, 11, 6, 20};
    const glm::vec3 m(6, 4, 11.5f);
    const auto meio = royale::build_world_draw_list(r, 30, {0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(meio.size(), 1u);
    EXPECT_EQ(meio[0].model, 4u);
    const glm::mat4& w = meio[0].world;
    // Half-way: the box's centre at the middle of the line.
    EXPECT_NEAR(glm::distance(aplicar(w, m), glm::vec3(100, 100, 0)), 0, 1e-3f);
    for (const glm::vec3 eixo : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)})
        EXPECT_NEAR(glm::length(aplicar(w, m + eixo) - aplicar(w, m)), 2, 1e-4f);
    // The composition: heading along the line (yaw = atan2(dx, dz)), half a turn about y
    // and a quarter turn about x, the model's centre first.
    glm::mat4 esperada = glm::translate(glm::mat4(1), glm::vec3(100, 100, 0));
    esperada = glm::rotate(esperada, std::atan2(200.0f, 0.0f), glm::vec3(0, 1, 0));
    esperada = glm::scale(esperada, glm::vec3(2));
    esperada = glm::rotate(esperada, kPi, glm::vec3(0, 1, 0));
    esperada = glm::rotate(esperada, -kPi / 2, glm::vec3(1, 0, 0));
    esperada = glm::translate(esperada, -m);
    for (int c = 0; c < 4; ++c)
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(w[c][l], esperada[c][l], 1e-3f) << c << l;
    // The model's up (z, as the pack's models) ends up; its x points along the flight.
    EXPECT_NEAR(glm::normalize(aplicar(w, m + glm::vec3(0, 0, 1)) - aplicar(w, m)).y, 1, 1e-4f);
    // Before the flight at a, at its end at b; then on past b (at 40 m/s, this line being
    // slower), climbing 1 m in 5, and out of the sky 1200 m on; while the match waits
    // (start infinite) at a.
    const auto centro = [&](float t) { return aplicar(royale::build_world_draw_list(r, t, {}, {})[0].world, m); };
    EXPECT_NEAR(glm::distance(centro(0), glm::vec3(0, 100, 0)), 0, 1e-3f);
    EXPECT_NEAR(glm::distance(centro(50), glm::vec3(200, 100, 0)), 0, 1e-3f);
    EXPECT_NEAR(glm::distance(centro(55), glm::vec3(400, 140, 0)), 0, 1e-2f);
    EXPECT_EQ(royale::build_world_draw_list(r, 79.9f, {}, {}).size(), 1u);
    EXPECT_TRUE(royale::build_world_draw_list(r, 80.1f, {}, {}).empty());
    EXPECT_TRUE(royale::build_world_draw_list(r, 500, {}, {}).empty());
    r.start = std::numeric_limits<float>::infinity();
    EXPECT_NEAR(glm::distance(centro(30), glm::vec3(0, 100, 0)), 0, 1e-3f);
    r.plane.reset();
    EXPECT_TRUE(royale::build_world_draw_list(r, 30, {0, 0, 0}, {0, 0, 0}).empty());
}

TEST(RoyaleMundo, CanopyOnlyUnderTheParachute) {
    RoyaleState r;
    r.models.handles["chute"] = 3;
    for (RoyalePhase ph : {RoyalePhase::Fora, RoyalePhase::Aviao, RoyalePhase::Queda}) {
        r.phase = ph;
        EXPECT_TRUE(royale::build_world_draw_list(r, 1, {0, 0, 0}, {5, 50, 5}).empty());
    }
    r.phase = RoyalePhase::Para;
    const float t = 1.2f;
    const auto l = royale::build_world_draw_list(r, t, {0, 0, 0}, {5, 50, 5});
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].model, 3u);
    EXPECT_NEAR(glm::distance(aplicar(l[0].world, {0, 0, 0}), glm::vec3(5, 51.45f, 5)), 0, 1e-4f);
    // Swaying about x only: the model's up tilts in the y/z plane by 0.05 sin(1.3 t).
    const glm::vec3 up = aplicar(l[0].world, {0, 1, 0}) - glm::vec3(5, 51.45f, 5);
    EXPECT_NEAR(up.x, 0, 1e-6f);
    EXPECT_NEAR(std::atan2(up.z, up.y), 0.05f * std::sin(1.3f * t), 1e-5f);
}

TEST(RoyaleMundo, ZoneWallAndRings) {
    RoyaleState r;
    royale::setup_match(r, *lib::parse_json(R"({"zc":[10,20,100],"zd":20,"zs":5,"plane":{"a":[0,0,0],"b":[1,0,0],"dur":30}})"),
                        "cidade", "eu");
    const std::size_t parede = 48 * 2 * 3, anel = 48 * 2 * 3;
    // While the match waits, no wall and no ring; the bombarded area still shows.
    r.start = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(royale::build_loot_markers(r, 0, {0, 7, 0}).empty());
    r.red_zone = online::RedZone{true, 3, 4, 50};
    auto m = royale::build_loot_markers(r, 0, {0, 7, 0});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].vertices.size(), anel * kFloats);
    EXPECT_FLOAT_EQ(m[0].vertices[1], 6);   // one below the camera
    r.red_zone.shown = false;

    // During the wait after the flight (zone time < 0) the wall is drawn for zone time 0:
    // 40 below to 40 above the camera, around the first circle; the next circle's ring 1.2
    // below the camera.
    r.start = 0;
    m = royale::build_loot_markers(r, 10, {0, 7, 0});
    ASSERT_EQ(m.size(), 1u);
    const auto z0 = r.zone_at(0).value();
    ASSERT_TRUE(z0.nx);
    EXPECT_EQ(m[0].vertices.size(), (parede + anel) * kFloats);
    float lo = 1e9f, hi = -1e9f;
    for (std::size_t i = 0; i < parede * kFloats; i += kFloats) {
        lo = std::min(lo, m[0].vertices[i + 1]);
        hi = std::max(hi, m[0].vertices[i + 1]);
        EXPECT_NEAR(std::hypot(m[0].vertices[i] - z0.c[0], m[0].vertices[i + 2] - z0.c[1]), z0.r, 1e-2f);
        EXPECT_NEAR(m[0].vertices[i + 8], 0.2f, 1e-6f);
    }
    EXPECT_FLOAT_EQ(lo, -33);
    EXPECT_FLOAT_EQ(hi, 47);
    EXPECT_FLOAT_EQ(m[0].vertices[parede * kFloats + 1], 5.8f);
    EXPECT_EQ(royale::build_loot_markers(r, 49, {0, 7, 0})[0].vertices, m[0].vertices);
    // Later the circle it draws is the zone at its own time.
    const float t = 30 + 20 + 200;
    const auto zt = r.zone_at(200).value();
    m = royale::build_loot_markers(r, t, {0, 7, 0});
    EXPECT_NEAR(std::hypot(m[0].vertices[0] - zt.c[0], m[0].vertices[2] - zt.c[1]), zt.r, 1e-2f);
}
