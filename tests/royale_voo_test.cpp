// The battle royale's flight on a real collision grid, stepped frame by frame on the fake
// clock: riding the plane, the jump, the free fall, the parachute opening by itself or by
// hand, the landing and its message, roofs above the loot passed through, and the rescue of
// a player falling where no ground lies.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "modos/royale.hpp"
#include "mundo/physics.hpp"
#include "sessao/online.hpp"
#include "relogio_teste.hpp"

namespace {

using online::RoyalePhase;
using online::RoyaleState;
using physics::CollisionGrid;
using namespace std::chrono_literals;

// A flat square at height y.
void chao(CollisionGrid& g, float half, float y, float cx = 0, float cz = 0) {
    g.add_triangle({cx - half, y, cz - half}, {cx + half, y, cz - half}, {cx + half, y, cz + half});
    g.add_triangle({cx - half, y, cz - half}, {cx + half, y, cz + half}, {cx - half, y, cz + half});
}

std::vector<std::string> tipos(const RoyaleState& r) {
    std::vector<std::string> out;
    for (const lib::Json& m : r.outbox) out.push_back(lib::json_str(m, "t"));
    return out;
}

// Installs the fake clock before the session reads its origin from it.
std::shared_ptr<teste::RelogioDoTeste> relogio_instalado() {
    auto r = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(r);
    return r;
}

// Frames of 1/60 s on the fake clock, the time read from the session's clock like the frame.
struct Voo {
    std::shared_ptr<teste::RelogioDoTeste> relogio = relogio_instalado();
    online::OnlineSession s;
    CollisionGrid grade{4.0f, 20000};
    RoyaleState& r = s.royale;
    royale::Vec3 pos{0, 0, 0};
    Voo() { chao(grade, 200, 0); }
    ~Voo() { lib::set_relogio(nullptr); }
    float agora() const { return s.elapsed(); }
    // One frame: the clock moves first, then the flight runs at the new time.
    bool quadro(std::array<float, 2> dir = {0, 0}, bool pulo = false, bool usar = false) {
        relogio->avancar(std::chrono::microseconds(16667));
        return royale::update_flight(r, pos, dir, 1.0f / 60, agora(), pulo, usar,
                                     [&](royale::Vec3 p) { return royale::probe_ground(r, p, grade); });
    }
};

}  // namespace

TEST(RoyaleVoo, PlaneJumpFallChuteAndLanding) {
    Voo v;
    v.r.phase = RoyalePhase::Aviao;
    v.r.plane = online::Plane{{0, 100, -60}, {0, 100, 60}, 30};
    v.r.start = 1;   // the flight begins 1 s from now
    EXPECT_TRUE(v.quadro({1, 0}, true));   // a jump before the flight is ignored
    EXPECT_EQ(v.r.phase, RoyalePhase::Aviao);
    EXPECT_EQ(v.pos, (royale::Vec3{0, 97, -60}));
    while (v.agora() < 16) v.quadro();
    EXPECT_NEAR(v.pos[2], 0, 0.1f);   // half way along the line, 3 below it
    EXPECT_FLOAT_EQ(v.pos[1], 97);
    EXPECT_TRUE(v.r.outbox.empty());

    v.quadro({0, 0}, true);
    EXPECT_EQ(v.r.phase, RoyalePhase::Queda);
    EXPECT_EQ(tipos(v.r), (std::vector<std::string>{"brjump"}));
    // The first falling frame probes at once and keeps the ground.
    v.quadro();
    ASSERT_TRUE(v.r.ground);
    EXPECT_FLOAT_EQ(*v.r.ground, 0);
    // A diagonal stick moves at the fall's speed, not faster.
    const royale::Vec3 antes = v.pos;
    v.quadro({1, 1});
    EXPECT_NEAR(std::hypot(v.pos[0] - antes[0], v.pos[2] - antes[2]), 16.0f / 60, 1e-4);
    EXPECT_NEAR(antes[1] - v.pos[1], 22.0f / 60, 1e-4);
    // The parachute opens by itself below 40 above the ground.
    for (int i = 0; i < 2000 && v.r.phase == RoyalePhase::Queda; ++i) v.quadro();
    EXPECT_LT(v.pos[1], 40);
    EXPECT_GT(v.pos[1], 39);
    const float h = v.pos[1];
    v.quadro({0.5f, 0});   // half a stick: half the parachute's speed
    EXPECT_NEAR(h - v.pos[1], 6.5f / 60, 1e-4);
    for (int i = 0; i < 2000 && v.quadro(); ++i) {
    }
    EXPECT_EQ(v.r.phase, RoyalePhase::Fora);
    EXPECT_NEAR(v.pos[1], 0.05f, 1e-4);
    EXPECT_EQ(tipos(v.r), (std::vector<std::string>{"brjump", "brland"}));
    EXPECT_FALSE(v.quadro({1, 0}, true));   // on foot nothing more happens
}

TEST(RoyaleVoo, UseOpensTheChuteOnce) {
    Voo v;
    v.r.phase = RoyalePhase::Queda;
    v.pos = {0, 300, 0};
    v.quadro({0, 0}, false, true);
    EXPECT_EQ(v.r.phase, RoyalePhase::Para);
    v.quadro({0, 0}, true, true);   // in the parachute jump and use do nothing more
    EXPECT_EQ(v.r.phase, RoyalePhase::Para);
    EXPECT_TRUE(v.r.outbox.empty());
}

TEST(RoyaleVoo, RoofAboveTheLootIsPassed) {
    Voo v;
    chao(v.grade, 20, 50);   // a roof 50 above the loot on the ground
    v.r.loot["l"] = {.id = "l", .v = "1", .k = 'm', .p = {3, 0, 3}};
    EXPECT_NEAR(royale::probe_ground(v.r, {0, 120, 0}, v.grade).value_or(-1), 0.0f, 1e-4);
    // A lower roof (within 45 of the loot) is ground.
    chao(v.grade, 20, 30);
    EXPECT_NEAR(royale::probe_ground(v.r, {0, 120, 0}, v.grade).value_or(-1), 30.0f, 1e-4);
    // Without loot the first surface is the ground.
    v.r.loot.clear();
    EXPECT_NEAR(royale::probe_ground(v.r, {0, 120, 0}, v.grade).value_or(-1), 50.0f, 1e-4);
    // Nothing below: none.
    EXPECT_EQ(royale::probe_ground(v.r, {500, 120, 500}, v.grade), std::nullopt);
    // Nine roofs above the ceiling: the eighth cast still hits one, so no ground.
    Voo w;
    w.r.loot["l"] = {.id = "l", .v = "1", .k = 'm', .p = {0, 0, 0}};
    for (int i = 0; i < 9; ++i) chao(w.grade, 10, 100 + 10 * i);
    EXPECT_EQ(royale::probe_ground(w.r, {0, 500, 0}, w.grade), std::nullopt);
}

TEST(RoyaleVoo, FallWithoutGroundIsRescued) {
    Voo v;
    v.r.phase = RoyalePhase::Queda;
    v.r.plane = online::Plane{{0, 100, 0}, {10, 100, 0}, 30};
    v.r.loot["l"] = {.id = "l", .v = "1", .k = 'm', .p = {5, 0, 5}};
    v.pos = {1000, 61, 1000};   // far outside the map: the probe never finds ground
    v.quadro();
    EXPECT_FALSE(v.r.ground);
    EXPECT_LT(v.pos[1], 61);
    EXPECT_EQ(v.pos[0], 1000);
    for (int i = 0; i < 10; ++i) v.quadro();
    // More than 40 below the line's start: 60 above the nearest loot item, still falling.
    EXPECT_NEAR(v.pos[0], 5, 1e-3);
    EXPECT_NEAR(v.pos[1], 60, 1);
    EXPECT_NE(v.r.phase, RoyalePhase::Fora);
    for (int i = 0; i < 2000 && v.quadro(); ++i) {
    }
    EXPECT_NEAR(v.pos[1], 0.05f, 1e-4);
}

// Riding the plane the eye is outside its hull (drawn 34 across, centred 3 above the seat):
// behind it along the view and above it, never far below it; out of the plane there is none.
TEST(RoyaleVoo, TheRidersEyeIsOutsideThePlane) {
    RoyaleState r;
    r.plane = online::Plane{{0, 150, 0}, {300, 150, 0}, 30};
    r.phase = RoyalePhase::Aviao;
    const royale::Vec3 assento{100, 147, 0};
    const glm::vec3 centro(100, 150, 0);
    for (const glm::vec3 olhar : {glm::vec3(1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 1, 0), glm::vec3(0.6f, -0.8f, 0),
                                  glm::vec3(0, 0, 0)}) {
        const auto olho = royale::plane_view_eye(r, assento, {olhar.x, olhar.y, olhar.z});
        ASSERT_TRUE(olho);
        const glm::vec3 e((*olho)[0], (*olho)[1], (*olho)[2]);
        // Never inside it (looking straight up, 10 m under its belly); else well clear of
        // its whole size, with the plane ahead of the eye.
        EXPECT_GE(glm::length(e - centro), 10 - 1e-3f) << olhar.x << " " << olhar.y;
        EXPECT_GE(e.y, centro.y - 10);
        if (olhar.y > -0.9f && olhar.y < 0.7f) {
            EXPECT_GT(glm::length(e - centro), 17 + 5) << olhar.x << " " << olhar.y;
            if (glm::length(olhar) > 0) {
                EXPECT_GT(glm::dot(glm::normalize(olhar), centro - e), 30);
            }
        }
    }
    for (RoyalePhase f : {RoyalePhase::Fora, RoyalePhase::Queda, RoyalePhase::Para}) {
        r.phase = f;
        EXPECT_FALSE(royale::plane_view_eye(r, assento, {1, 0, 0}));
    }
    r.phase = RoyalePhase::Aviao;
    r.plane.reset();
    EXPECT_FALSE(royale::plane_view_eye(r, assento, {1, 0, 0}));
}
