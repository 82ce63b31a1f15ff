// The frame's small queries: index wrapping, selectable slots, the stable slot order, the
// bow test, due sounds, and the ray queries against the arena's walls.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.hpp"
#include "mundo_teste.hpp"

namespace {

const world::World& arena() {
    static const teste::ArenaTeste a("consultas", 64);
    return *a.world;
}

weapon::WeaponDef def(std::string code, std::uint8_t kind, std::string cls = "assultrifle") {
    weapon::WeaponDef w;
    w.code = std::move(code);
    w.kind = kind;
    w.class_name = std::move(cls);
    return w;
}

}  // namespace

TEST(Consultas, WrapIndexIsEuclidean) {
    struct Caso {
        std::int32_t v, n, r;
    };
    for (const Caso c : {Caso{-1, 5, 4}, {7, 5, 2}, {0, 5, 0}, {5, 5, 0}, {-10, 5, 0}, {-6, 5, 4}, {3, 1, 0}})
        EXPECT_EQ(app::wrap_index(c.v, c.n), c.r) << c.v << " mod " << c.n;
}

// Empty grenades are skipped; the slot in hand reads its own magazine, and a magazine that
// cannot be read counts as full.
TEST(Consultas, SelectableSlotsSkipEmptyThrownWeapons) {
    const std::vector<weapon::WeaponDef> l = {def("m4a1", 1), def("frag", 4, "throw"), def("smoke", 5, "throw"),
                                              def("flash", 6, "throw"), def("knife", 3, "knife")};
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ammo = {{30, 90}, {0, 0}, {1, 0}};
    // In hand: the rifle. frag is empty, smoke has one, flash has no ammunition record.
    EXPECT_EQ(app::selectable_slots(l, 0, 30u, ammo), (std::vector<std::uint32_t>{0, 2, 3, 4}));
    // In hand: frag with one in the view, whatever its stored record says.
    EXPECT_EQ(app::selectable_slots(l, 1, 1u, ammo), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(app::selectable_slots(l, 2, 0u, ammo), (std::vector<std::uint32_t>{0, 3, 4}));
    EXPECT_EQ(app::selectable_slots(l, 1, std::nullopt, ammo), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(Consultas, SlotOrderIsStable) {
    const std::vector<weapon::WeaponDef> l = {def("b", 2), def("a", 1), def("c", 2), def("d", 1)};
    std::vector<std::uint32_t> slots = {0, 1, 2, 3};
    app::order_slots_by_number(slots, l);
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{1, 3, 0, 2}));
}

TEST(Consultas, BowByCodeOrItemNumber) {
    weapon::WeaponDef bow = def("Arco01", 1);
    bow.model = "Bow/arco.q8s";
    bow.item = 107001;
    EXPECT_TRUE(app::is_bow_named(bow, "arco01"));
    EXPECT_TRUE(app::is_bow_named(bow, "ARCO01"));
    EXPECT_TRUE(app::is_bow_named(bow, "107001"));
    EXPECT_FALSE(app::is_bow_named(bow, "107002"));
    EXPECT_FALSE(app::is_bow_named(bow, "arco"));
    bow.model = "bow/arco.q8s";   // the folder's case counts
    EXPECT_FALSE(app::is_bow_named(bow, "arco01"));
}

TEST(Consultas, Mat4MulIsColumnByColumn) {
    const glm::mat4 a = glm::translate(glm::rotate(glm::mat4(1), 0.3f, glm::vec3(0, 1, 0)), glm::vec3(1, 2, 3));
    const glm::mat4 b = glm::scale(glm::rotate(glm::mat4(1), -1.1f, glm::vec3(1, 0, 0)), glm::vec3(2, 1, 0.5f));
    const glm::mat4 got = app::mat4_mul(a, b), want = a * b;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-6f);
    EXPECT_NE(app::mat4_mul(a, b), app::mat4_mul(b, a));
}

TEST(Consultas, DueSoundsLeaveTheLaterOnesInOrder) {
    std::vector<app::DueSound> list = {{"a.wav", 1.0f}, {"tarde.wav", 3.0f}, {"b.wav", 2.0f}, {"depois.wav", 2.5f}};
    EXPECT_EQ(app::take_due_sounds(list, 2.0f), (std::vector<std::string>{"a.wav", "b.wav"}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, "tarde.wav");
    EXPECT_EQ(list[1].first, "depois.wav");
    EXPECT_TRUE(app::take_due_sounds(list, 2.4f).empty());
}

TEST(Consultas, TextsAndRooms) {
    std::vector<std::string> texts;
    app::collect_text(texts, "um");
    app::collect_text(texts, "dois");
    EXPECT_EQ(texts, (std::vector<std::string>{"um", "dois"}));

    const std::vector<lib::Json> rooms = {{{"n", "a"}, {"pw", true}}, {{"n", "b"}}, {{"n", "c"}, {"pw", false}},
                                          {{"n", "d"}, {"pw", 1}},    {{"n", "e"}}, lib::Json("nao objeto")};
    EXPECT_EQ(app::all_rooms(rooms).size(), rooms.size());
    auto open = app::open_rooms(rooms, 3);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ((*open[0])["n"], "b");
    EXPECT_EQ((*open[1])["n"], "c");
    EXPECT_EQ((*open[2])["n"], "d");   // only a true "pw" hides a room
    EXPECT_EQ(app::open_rooms(rooms, 0).size(), 0u);
    EXPECT_EQ(app::open_rooms(rooms, 99).size(), 5u);
}

// The arena's west wall stands from x = -20 to -19.5.
TEST(Consultas, RayQueriesOnTheArena) {
    const world::World& w = arena();
    EXPECT_TRUE(app::clear_line(w, {-19.48f, 1, 5}, {-19.52f, 1, 5}));   // 0.04 apart, through the wall face
    EXPECT_FALSE(app::clear_line(w, {-18, 1, 5}, {-21, 1, 5}));
    EXPECT_TRUE(app::clear_line(w, {-15, 1, 5}, {-17, 1, 6}));
    // The limit stops 0.05 short of the target: a target on the wall's face is in sight.
    EXPECT_TRUE(app::clear_line(w, {-15, 1, 5}, {-19.5f, 1, 5}));

    const auto hit = app::world_raycast(w, {-15, 1, 5}, {-1, 0, 0}, 10);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    EXPECT_FALSE(app::world_raycast(w, {-15, 1, 5}, {-1, 0, 0}, 4.4f));

    EXPECT_NEAR(app::ground_probe(w, {0, 5, 0}).value_or(-99), 0.0f, 1e-3f);
    EXPECT_NEAR(app::ground_probe(w, {6, 5, -10}).value_or(-99), 0.3f, 1e-3f);   // the low step
    EXPECT_FALSE(app::ground_probe(w, {1000, 5, 1000}));
}
