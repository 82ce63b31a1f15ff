// Offline bots and third-person body animation: creation from the arena's spawns (seeds,
// weapons, the team's model, a world without models), wander legs, targets, frozen and
// holding bots, walls and jumps on the arena's walking grid, far bots animated every other
// frame, the death variant by hit direction, the torso fallback chain, the leg clip names,
// the spine pitch and the bot's pose with its hit capsules. The arena, its characters and
// their clips come from the in-process local service.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "mundo/bots.hpp"
#include "mundo/world.hpp"
#include "mundo_teste.hpp"
#include "nucleo/lib.hpp"
#include "pose_teste.hpp"
#include "sessao/online.hpp"

namespace {

using bots::Bot;
constexpr float kDt = 1.0f / 60;
constexpr float kPi = std::numbers::pi_v<float>;

const world::World& arena() {
    static const teste::ArenaTeste a("bots", 64);
    return *a.world;
}
const chara::CharacterModel& body() { return arena().character_models.at(0); }
const anim::Skeleton& skeleton() { return body().skeleton; }
const world::ThirdPersonAnims& anims() { return arena().male_anims; }

std::string playing(const anim::ClipPlayer& p) { return p.current ? p.current->name : ""; }
std::string clip_of(const anim::ClipPlayer& p) {
    return p.current && p.current->binding.clip ? p.current->binding.clip->name : "";
}
glm::vec3 forward(float heading) { return teste::frente(heading); }

void step(Bot& b, float dt = kDt, bool visible = true, float distance = 5) {
    bots::update_bot(b, arena().scene.walk_grid, anims(), &body(), dt, visible, distance);
}

// A bot dropped at `p` facing `heading`, standing on the ground and free to move.
Bot settled(glm::vec3 p, float heading, std::uint64_t number = 0) {
    Bot b = bots::new_bot(number, {p.x, p.y, p.z, heading, 0}, arena());
    b.frozen = true;
    for (int i = 0; i < 40; ++i) step(b);
    EXPECT_TRUE(b.mover.grounded);
    b.frozen = false;
    return b;
}

// ---- Creation -------------------------------------------------------------------------------


TEST(Criacao, NewBotTakesSpawnSeedWeaponAndTeamModel) {
    const world::World& w = arena();
    ASSERT_EQ(w.character_models.size(), 2u);
    const std::string rifle_class = w.weapon_classes.at("103004").class_folder;
    struct Case {
        std::uint64_t number;
        std::int64_t team;
        std::uint64_t model;
        std::string weapon, cls;
    };
    for (const Case& c : std::initializer_list<Case>{{0, 0, 0, "103004", rifle_class},
                                                     {1, 1, 1, "104006", "assultrifle"},   // no class of its own
                                                     {8, 5, 1, "103004", rifle_class},     // past the last model
                                                     {15, -1, 1, "110001", "assultrifle"}}) {   // read as unsigned
        const scene::SpawnPoint spawn{2, 0.5f, -3, 1.25f, c.team};
        const Bot b = bots::new_bot(c.number, spawn, w);
        const auto seed = static_cast<std::uint32_t>(7919 * (c.number + 1));
        EXPECT_LT(glm::distance(b.mover.pos, glm::vec3(2, 0.8f, -3)), 1e-6f) << c.number;
        EXPECT_EQ(b.heading, 1.25f);
        EXPECT_EQ(b.model_index, c.model) << c.number;
        EXPECT_EQ(b.random_state, seed);
        EXPECT_EQ(b.frame_counter, seed);
        EXPECT_EQ(b.weapon_name, c.weapon);
        EXPECT_EQ(b.weapon_class, c.cls) << c.number;
        EXPECT_EQ(b.health, 100);
        EXPECT_EQ(b.action_countdown, 1);
        EXPECT_EQ(b.death_letter, 'A');
        EXPECT_FALSE(b.target || b.hit_source || b.staged_pose || b.frozen || b.holding || b.fire_request);
    }
}

TEST(Criacao, BotsZeroAndOneTakeDifferentFirstTurns) {
    std::vector<float> turns;
    for (std::uint64_t n : {0u, 1u}) {
        Bot b = settled({10, 0, 8}, 0, n);
        b.wander_timer = 0;
        step(b);
        turns.push_back(b.heading);
        EXPECT_LE(std::abs(b.heading), 1.5f);
        EXPECT_GE(b.wander_timer, 1.0f);
        EXPECT_LE(b.wander_timer, 3.0f);
    }
    EXPECT_NE(turns[0], turns[1]);
}

// A world without character models: the spawn's team cannot pick one, and a bot without a
// model still walks but is never animated, posed or killed by a death clip.
TEST(Criacao, WorldWithoutModelsNeverIndexesOne) {
    const world::World empty;
    for (const std::int64_t team : {0, 1, -1}) {
        const Bot b = bots::new_bot(3, {0, 0, 0, 0, team}, empty);
        EXPECT_EQ(b.model_index, 0u);
        EXPECT_EQ(bots::character_of(b, empty), nullptr);
        EXPECT_EQ(b.weapon_class, "assultrifle");
    }
    Bot far = bots::new_bot(0, {10, 0, 8, 0, 0}, arena());
    far.model_index = 7;
    EXPECT_EQ(bots::character_of(far, arena()), nullptr);
    EXPECT_EQ(bots::character_of(bots::new_bot(0, {10, 0, 8, 0, 1}, arena()), arena()), &arena().character_models[1]);

    Bot b = bots::new_bot(0, {10, 0, 8, 0, 0}, empty);
    const glm::vec3 start = b.mover.pos;
    b.wander_timer = 2;
    for (int i = 0; i < 30; ++i)
        bots::update_bot(b, arena().scene.walk_grid, anims(), nullptr, kDt, true, 5);
    EXPECT_GT(glm::distance(start, b.mover.pos), 0.5f);
    EXPECT_TRUE(b.world_matrices.empty() && b.skinning.empty() && b.hit_spheres.empty());
    b.health = 0;
    b.fire_request = true;
    bots::update_bot(b, arena().scene.walk_grid, anims(), nullptr, kDt, true, 5);
    EXPECT_FLOAT_EQ(b.time_dead, kDt);
    EXPECT_FALSE(b.animator.whole_body);
}

// ---- Wander, targets, walls -------------------------------------------------------------------


// A leg turns at most 1.5 rad, lasts 1 to 3 s, walks forward on the running legs and ends
// with 0.4 s of standing on the idle legs.
TEST(Vaguear, LegTurnsWalksForwardThenStands) {
    Bot b = settled({10, 0, 8}, 0.4f);
    b.wander_timer = 0;
    step(b);
    EXPECT_LE(std::abs(b.heading - 0.4f), 1.5f);
    EXPECT_GE(b.wander_timer, 1 - kDt);
    EXPECT_LE(b.wander_timer, 3);
    const glm::vec3 start = b.mover.pos;
    b.wander_timer = 1.0f;   // a short leg keeps the walk inside the open floor
    while (b.wander_timer > 0.45f) {
        step(b);
        if (b.mover.grounded) {
            EXPECT_EQ(playing(b.animator.lower), "Low_Stand_MoveFront.q8a");
        }
    }
    const glm::vec3 walked = b.mover.pos - start;
    EXPECT_GT(glm::length(walked), 2.0f);
    EXPECT_GT(glm::dot(walked, forward(b.heading)), 0.99f * glm::length(walked));
    glm::vec3 last = b.mover.pos;
    while (b.wander_timer > kDt) {
        last = b.mover.pos;
        step(b);
        if (b.wander_timer < 0.4f && b.mover.grounded && b.animator.landing_timer <= 0) {
            EXPECT_EQ(playing(b.animator.lower), "Low_Stand_Idle.q8a");
        }
    }
    EXPECT_LT(glm::distance(last, b.mover.pos), 0.001f);   // stopped before the leg ends
}

TEST(Vaguear, HoldingBotTurnsAndStands) {
    Bot b = settled({10, 0, 8}, 0);
    b.holding = true;
    b.target = glm::vec3(-10, 0, -10);   // a holding bot does not aim at it
    b.wander_timer = 0;
    const glm::vec3 start = b.mover.pos;
    step(b);
    EXPECT_NE(b.heading, 0);
    EXPECT_LE(std::abs(b.heading), 1.5f);
    EXPECT_GE(b.wander_timer, 1 - kDt);
    for (int i = 0; i < 30; ++i) step(b);
    EXPECT_LT(glm::distance(glm::vec2(start.x, start.z), glm::vec2(b.mover.pos.x, b.mover.pos.z)), 0.001f);
}

TEST(Vaguear, FrozenBotWithTargetNeitherTurnsNorWalks) {
    Bot b = settled({10, 0, 8}, 0.3f);
    b.frozen = true;
    b.target = glm::vec3(-10, 0, -10);
    const glm::vec3 start = b.mover.pos;
    for (int i = 0; i < 60; ++i) step(b);
    EXPECT_EQ(b.heading, 0.3f);
    EXPECT_FLOAT_EQ(b.wander_timer, 0.2f);
    EXPECT_LT(glm::distance(start, b.mover.pos), 0.001f);
}

TEST(Vaguear, WalksStraightAtItsTarget) {
    Bot b = settled({10, 0, 8}, 2.0f);
    const glm::vec3 target(2, 0, 2);
    b.target = target;
    const float before = glm::distance(b.mover.pos, target);
    for (int i = 0; i < 45; ++i) {
        step(b);
        const glm::vec3 to = target - b.mover.pos;
        EXPECT_NEAR(b.heading, std::atan2(-to.x, -to.z), 0.05f) << i;   // aimed before this step
        EXPECT_FLOAT_EQ(b.wander_timer, 1);
    }
    EXPECT_LT(glm::distance(b.mover.pos, target), before - 3.5f);
}

// A leg starting from a stand moves little in its first frames while the speed ramps up;
// that is no wall, at any frame rate.
TEST(Vaguear, RampingUpIsNotBeingStuck) {
    for (const float dt : {1.0f / 30, 1.0f / 60, 1.0f / 144}) {
        Bot b = settled({10, 0, 8}, 0.5f);
        b.wander_timer = 2.5f;
        for (float t = 0; t < 0.3f; t += dt) step(b, dt);
        EXPECT_EQ(b.heading, 0.5f) << dt;
        EXPECT_GT(b.wander_timer, 2.0f) << dt;
    }
}

// Walking at a target beyond the east wall: the bot stops at the wall, jumps at once, then
// wanders for a second on a new heading before it aims at the target again.
TEST(Vaguear, StuckAtAWallJumpsWandersThenAimsAgain) {
    const float east = -kPi / 2;
    Bot b = settled({17.5f, 0, 0}, east);
    const glm::vec3 target(30, 1, 0);
    b.target = target;
    int frames = 0;
    while (b.target_timer <= 0.5f && frames++ < 120) step(b);
    ASSERT_LT(frames, 120) << "never stuck";
    EXPECT_NEAR(b.heading, east, 1e-4f);
    EXPECT_EQ(b.wander_timer, 0);
    EXPECT_FLOAT_EQ(b.target_timer, 1);
    EXPECT_GT(b.mover.pos.x, 18.5f);
    EXPECT_LT(b.mover.pos.x, 19.5f - 0.4f);
    EXPECT_EQ(b.mover.jump_t, 0);   // started this frame
    EXPECT_FALSE(b.mover.grounded);

    step(b);   // a new leg, not the target
    EXPECT_GT(std::abs(b.heading - east), 1e-4f);
    EXPECT_GE(b.wander_timer, 1 - kDt);
    while (b.target_timer > kDt / 2) {
        step(b);
        EXPECT_GT(std::abs(b.heading - east), 1e-4f);
    }
    const glm::vec3 to = target - b.mover.pos;
    step(b);
    EXPECT_FLOAT_EQ(b.heading, std::atan2(-to.x, -to.z));
}

// ---- Animation of living bots ---------------------------------------------------------------


// Beyond 30 m a bot animates on frames whose counter was odd, with the time gathered; at
// 30 m and nearer on every frame; unseen never (it still counts its frames).
TEST(Animacao, FarBotsAnimateEveryOtherFrame) {
    struct Case {
        float distance;
        std::uint32_t counter;
        bool visible;
        std::vector<bool> animated;
    };
    for (const Case& c : std::initializer_list<Case>{{10, 2, true, {true, true, true, true}},
                                                     {30, 2, true, {true, true, true, true}},
                                                     {30.5f, 2, true, {false, true, false, true}},
                                                     {200, 3, true, {true, false, true, false}},
                                                     {5, 3, false, {false, false, false, false}}}) {
        Bot b = settled({10, 0, 8}, 0);
        b.frozen = true;
        b.frame_counter = c.counter;
        b.animator.reset();
        b.world_matrices.clear();
        float legs = 0;
        for (std::size_t i = 0; i < c.animated.size(); ++i) {
            step(b, kDt, c.visible, c.distance);
            const bool animated = b.anim_time == 0;
            EXPECT_EQ(animated, c.animated[i]) << c.distance << " frame " << i;
            if (animated) legs = static_cast<float>(i + 1) * kDt;
            if (b.animator.lower.current) {
                EXPECT_NEAR(b.animator.lower.current->time, legs, 1e-5f);
            }
        }
        EXPECT_EQ(b.frame_counter, c.counter + 4);
        EXPECT_EQ(b.world_matrices.empty(), !c.visible);
    }
}

TEST(Animacao, FireRequestPlaysTheShotOnce) {
    Bot b = settled({10, 0, 8}, 0);
    b.frozen = true;
    step(b);
    const std::string idle = b.weapon_class + "/Common/Up_AttackIdle.q8a";
    EXPECT_EQ(playing(b.animator.upper), idle);
    b.fire_request = true;
    step(b);
    EXPECT_FALSE(b.fire_request);
    EXPECT_EQ(playing(b.animator.upper), b.weapon_class + "/Common/Up_Attack.q8a");
    EXPECT_TRUE(b.animator.upper.current->clamp);
    for (int i = 0; i < 30; ++i) step(b);
    EXPECT_EQ(playing(b.animator.upper), idle);
}

// ---- Death ------------------------------------------------------------------------------------


TEST(Morte, DirectionWordsByWhereTheHitCameFrom) {
    const glm::vec3 p(3, 0, -2);
    const float h = 0.7f;
    const glm::vec3 f = forward(h), right(std::cos(h), 0, -std::sin(h));
    auto around = [&](float degrees_to_the_right) {
        const float a = degrees_to_the_right * kPi / 180;
        return p + 4.0f * (std::cos(a) * f + std::sin(a) * right);
    };
    struct Case {
        std::optional<glm::vec3> source;
        std::string_view word;
    };
    for (const Case& c : std::initializer_list<Case>{{std::nullopt, "Front"},
                                                     {around(0), "Front"},
                                                     {around(44.9f), "Front"},
                                                     {around(45.1f), "Left"},
                                                     {around(90), "Left"},   // from the right side
                                                     {around(-45.1f), "Right"},
                                                     {around(-90), "Right"},
                                                     {around(134.9f), "Left"},
                                                     {around(135.1f), "Back"},
                                                     {around(180), "Back"},
                                                     {around(-170), "Back"}})
        EXPECT_EQ(bots::death_direction(p, h, c.source), c.word) << (c.source ? glm::dot(*c.source - p, f) : 0);
}

// On the arena's clips: the side the hit came from picks the file, the letter and the
// random value the variant; an unknown letter falls back to the front death.
TEST(Morte, VariantByDirectionLetterAndRandom) {
    const glm::vec3 p(1, 0, 1);
    const float h = -0.4f;
    const glm::vec3 f = forward(h), right(std::cos(h), 0, -std::sin(h));
    struct Case {
        glm::vec3 source;
        char letter;
        std::uint32_t random;
        std::string_view ending;
    };
    for (const Case& c : std::initializer_list<Case>{{p + 3.0f * f, 'A', 0, "Stand_DeathFrontA1.q8a"},
                                                     {p + 3.0f * f, 'A', 7, "Stand_DeathFrontA2.q8a"},
                                                     {p - 3.0f * f, 'A', 2, "Stand_DeathBackA1.q8a"},
                                                     {p + 3.0f * right, 'A', 1, "Stand_DeathLeftA2.q8a"},
                                                     {p - 3.0f * right, 'B', 5, "Stand_DeathRightB1.q8a"},
                                                     {p - 3.0f * right, 'Z', 1, "Stand_DeathFrontA1.q8a"}}) {
        bots::BodyAnimator a;
        bots::locomotion_clip(a, anims(), skeleton(), 0, 0, false, false, true, "assultrifle", kDt);
        ASSERT_TRUE(a.upper.current);
        bots::death_clip(a, anims(), skeleton(), p, h, c.source, c.letter, c.random);
        EXPECT_TRUE(a.whole_body);
        EXPECT_FALSE(a.upper.current);
        EXPECT_FALSE(a.lower.fading);
        EXPECT_EQ(playing(a.lower), "morte");
        EXPECT_TRUE(clip_of(a.lower).ends_with(c.ending)) << clip_of(a.lower) << " " << c.ending;
        EXPECT_TRUE(a.lower.current->clamp);
    }
}

TEST(Morte, CandidatesHoldOneDigitAtMost) {
    auto clip = [](std::string name) {
        auto c = std::make_shared<anim::Clip>();
        c->name = std::move(name);
        c->duration = 1;
        return anim::SharedClip(c);
    };
    world::ThirdPersonAnims set;
    set.death = {clip("d/Stand_DeathBackA1.q8a"), clip("d/stand_deathfronta1.q8a"), clip("d/STAND_DEATHFRONTA2.Q8A"),
                 clip("d/stand_deathfrontab.q8a"), clip("d/stand_deathfronta12.q8a"), clip("d/stand_deathfronta.q8a")};
    const anim::Skeleton none;
    auto chosen = [&](char letter, std::uint32_t random) {
        bots::BodyAnimator a;
        bots::death_clip(a, set, none, glm::vec3(0), 0, std::nullopt, letter, random);
        EXPECT_TRUE(a.whole_body);
        return clip_of(a.lower);
    };
    std::set<std::string> seen;
    for (std::uint32_t r = 0; r < 9; ++r) seen.insert(chosen('A', r));
    EXPECT_EQ(seen, (std::set<std::string>{"d/stand_deathfronta1.q8a", "d/STAND_DEATHFRONTA2.Q8A", "d/stand_deathfronta.q8a"}));
    EXPECT_EQ(chosen('A', 4), "d/STAND_DEATHFRONTA2.Q8A");   // 4 mod 3 = 1
    EXPECT_EQ(chosen('Q', 0), "d/stand_deathfronta1.q8a");   // the front fallback
    set.death.erase(set.death.begin() + 1);
    EXPECT_EQ(chosen('Q', 0), "d/Stand_DeathBackA1.q8a");    // the first death clip
    set.death.clear();
    EXPECT_EQ(chosen('A', 0), "");                           // both players stay empty
}

// A dead bot plays its death once, seen or not, and does not move; found alive again with
// the death still set, it is cleared and animated normally.
TEST(Morte, DeadBotPlaysItsDeathUnseenAndStandsUpWhenHealed) {
    Bot b = settled({10, 0, 8}, 0);
    b.health = 0;
    b.hit_source = b.mover.pos - 5.0f * forward(0);
    b.wander_timer = 0;
    const std::uint32_t state = b.random_state;
    const glm::vec3 at = b.mover.pos;
    for (int i = 0; i < 3; ++i) step(b, kDt, false, 1000);
    EXPECT_TRUE(b.animator.whole_body);
    EXPECT_TRUE(clip_of(b.animator.lower).find("Stand_DeathBack") != std::string::npos) << clip_of(b.animator.lower);
    EXPECT_FLOAT_EQ(b.animator.lower.current->time, 3 * kDt);   // started once
    EXPECT_FLOAT_EQ(b.time_dead, 3 * kDt);
    EXPECT_EQ(b.random_state, state);
    EXPECT_EQ(b.mover.pos, at);
    EXPECT_EQ(b.world_matrices.size(), skeleton().bone_count());

    b.health = 100;
    b.wander_timer = 0.3f;   // the standing end of a leg
    step(b);
    EXPECT_FALSE(b.animator.whole_body);
    EXPECT_NE(playing(b.animator.lower), "morte");
    EXPECT_EQ(playing(b.animator.upper), b.weapon_class + "/Common/Up_AttackIdle.q8a");

    b.health = -5;
    step(b);
    bots::respawn(b, {-8, 0, 6, 1.0f, 1});
    EXPECT_EQ(b.mover.pos, glm::vec3(-8, 0.3f, 6));
    EXPECT_EQ(b.heading, 1.0f);
    EXPECT_EQ(b.health, 100);
    EXPECT_EQ(b.time_dead, 0);
    EXPECT_FALSE(b.hit_source || b.animator.whole_body || b.animator.lower.current || b.animator.upper.current);
}

// ---- Torso ------------------------------------------------------------------------------------


TEST(Tronco, FallbackChain) {
    using S = std::vector<std::string>;
    struct Case {
        std::string_view name;
        S expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"assultrifle/m4a1/Up_Reload.q8a",
              {"assultrifle/m4a1/Up_ReloadA.q8a", "assultrifle/m4a1/Up_ReloadB.q8a",
               "assultrifle/m4a1/Up_Reload_Right.q8a", "assultrifle/Common/Up_Reload.q8a"}},
             {"handgun/Common/Up_Move_AttackIdle.q8a",
              {"handgun/Common/Up_Move_AttackIdle_Right.q8a", "handgun/Common/Up_Move.q8a",
               "handgun/Common/Up_AttackIdle.q8a", "handgun/Common/Up_AttackIdle_Right.q8a",
               "handgun/Common/Up_Idle.q8a", "assultrifle/Common/Up_Move_AttackIdle.q8a"}},
             {"knife/Common/Up_AttackIdle.q8a",
              {"knife/Common/Up_AttackIdle_Right.q8a", "knife/Common/Up_Idle.q8a",
               "assultrifle/Common/Up_AttackIdle.q8a"}},
             {"knife/Common/Up_AttackStab.q8a", {"knife/Common/Up_Attack_Stab.q8a"}},
             {"Up_Attack.q8a", {"/Up_Attack_A.q8a", "/Up_Attack_Right.q8a", "/Up_Install.q8a"}},
             {"handgun/Up_Reload.q8a", {"handgun/Up_ReloadA.q8a", "handgun/Up_ReloadB.q8a", "handgun/Up_Reload_Right.q8a"}},
             {"c4/Common/Up_Throw.q8a", {}}})
        EXPECT_EQ(bots::torso_fallbacks(c.name), c.expected) << c.name;
}

// Names are compared lower-cased in full Unicode, also where an ASCII ending meets a sign
// that lowers to an ASCII letter (the Kelvin sign to "k").
TEST(Tronco, SuffixLookupLowersNamesInFull) {
    std::vector<anim::SharedClip> clips;
    for (const char* n : {"a/Stand_Idle.q8a", "b/\u212A.q8a", "c/\u212Anife/Up_Attack.Q8A", "\u212A"})
        clips.push_back(std::make_shared<const anim::Clip>(anim::Clip{n, {}, 0}));
    struct Case {
        std::string_view suffix;
        int index;   // -1: none
    };
    for (const Case& c : std::initializer_list<Case>{
             {"STAND_idle.q8a", 0}, {"/k.q8a", 1}, {"knife/up_attack.q8a", 2}, {"k", 3}, {"xa/stand_idle.q8a", -1}})
        EXPECT_EQ(bots::find_clip_by_suffix(clips, c.suffix), c.index < 0 ? nullptr : clips[static_cast<std::size_t>(c.index)])
            << c.suffix;
}

// The arena's torso clips: a request plays the first clip of the chain found, under the
// requested name; a chain that finds nothing leaves the torso as it was.
TEST(Tronco, ChainOnTheArenaClips) {
    struct Case {
        std::string_view name, ending;   // empty ending: nothing found
    };
    for (const Case& c : std::initializer_list<Case>{
             {"assultrifle/M4A1/Up_Reload.q8a", "assultrifle/M4A1/Up_Reload.q8a"},
             {"assultrifle3/AUG-X/Up_Reload.q8a", "assultrifle3/Common/Up_Reload.q8a"},
             {"knife/Common/Up_AttackStab.q8a", "knife/Common/Up_Attack_Stab.q8a"},
             {"c4/Common/Up_Attack.q8a", "c4/Common/Up_Install.q8a"},
             {"rocket/Common/Up_AttackIdle.q8a", "assultrifle/Common/Up_AttackIdle.q8a"},
             {"throw/Common/Up_Attack.q8a", ""}}) {
        bots::BodyAnimator a;
        bots::attack_clip(a, anims(), c.name, true, skeleton());
        if (c.ending.empty()) {
            EXPECT_FALSE(a.upper.current) << c.name;
            continue;
        }
        EXPECT_EQ(playing(a.upper), c.name);
        EXPECT_TRUE(clip_of(a.upper).ends_with(c.ending)) << clip_of(a.upper);
    }
}

// A shot runs to its end before the idle comes back with a 0.1 s fade; the idle is not
// restarted while it loops, and standing and moving idles swap at once.
TEST(Tronco, OneShotFinishesBeforeTheIdleReturns) {
    bots::BodyAnimator a;
    auto legs = [&](float forward, float dt) {
        bots::locomotion_clip(a, anims(), skeleton(), 0, forward, true, false, true, "handgun", dt);
    };
    legs(0, kDt);
    EXPECT_EQ(playing(a.upper), "handgun/Common/Up_AttackIdle.q8a");
    legs(0, 0.5f);
    EXPECT_FLOAT_EQ(a.upper.current->time, kDt + 0.5f);   // not restarted

    bots::attack_clip(a, anims(), "handgun/Common/Up_Attack.q8a", true, skeleton());
    const float length = a.upper.current->binding.duration;
    ASSERT_GT(length, 0.1f);
    legs(0, length / 2);
    EXPECT_EQ(playing(a.upper), "handgun/Common/Up_Attack.q8a");
    legs(-1, length / 2);   // reaches its length: the moving idle takes over next
    EXPECT_EQ(playing(a.upper), "handgun/Common/Up_Attack.q8a");
    legs(-1, 0.01f);
    EXPECT_EQ(playing(a.upper), "handgun/Common/Up_Move_AttackIdle.q8a");
    ASSERT_TRUE(a.upper.fading);
    EXPECT_EQ(a.upper.fading->name, "handgun/Common/Up_Attack.q8a");
    EXPECT_FLOAT_EQ(a.upper.fade_length, 0.1f);
    legs(0, kDt);
    EXPECT_EQ(playing(a.upper), "handgun/Common/Up_AttackIdle.q8a");
    EXPECT_EQ(a.upper.fading->name, "handgun/Common/Up_Move_AttackIdle.q8a");
}

// ---- Legs -------------------------------------------------------------------------------------


TEST(Pernas, MoveClipNames) {
    struct Case {
        float strafe, forward;
        bool running, crouched;
        std::string_view name;
    };
    for (const Case& c : std::initializer_list<Case>{{0, -1, true, false, "Low_Stand_MoveFront.q8a"},
                                                     {0, 1, true, false, "Low_Stand_MoveBack.q8a"},
                                                     {0.2f, -0.2f, false, false, "Low_Stand_WalkFront.q8a"},
                                                     {1, 0, true, false, "Low_Stand_MoveRight.q8a"},
                                                     {-1, 0, false, true, "Low_Sit_WalkLeft.q8a"},
                                                     {0.5f, -0.5f, true, true, "Low_Sit_MoveFrontRight.q8a"},
                                                     {-0.5f, -0.5f, true, false, "Low_Stand_MoveFrontLeft.q8a"},
                                                     {0.5f, 0.5f, false, false, "Low_Stand_WalkBackRight.q8a"},
                                                     {-0.4f, 0.9f, false, true, "Low_Sit_WalkBackLeft.q8a"},
                                                     {0.3f, 0.3f, true, false, "Low_Stand_MoveFront.q8a"}})
        EXPECT_EQ(bots::move_clip_name(c.strafe, c.forward, c.running, c.crouched), c.name)
            << c.strafe << " " << c.forward;
}

// The legs through a jump on the arena's clips: jump start in the air, jump end for 0.22 s
// after landing while standing, the move clip at once when landing on the move, the
// crouched idle; a slight input (0.08) moves on the default "Front" words.
TEST(Pernas, LegsThroughJumpLandingAndStances) {
    bots::BodyAnimator a;
    struct Step {
        float strafe, forward;
        bool crouched, ground;
        std::string_view legs;
    };
    const std::vector<Step> steps = {{0, 0, false, true, "Low_Stand_Idle.q8a"},
                                     {0, 0, false, false, "Low_JumpStart.q8a"},
                                     {0, 0, false, true, "Low_JumpEnd.q8a"},
                                     {0, 0, false, true, "Low_JumpEnd.q8a"},   // 0.22 s not over yet
                                     {0, 0, false, false, "Low_JumpStart.q8a"},
                                     {0, -1, false, true, "Low_Stand_WalkFront.q8a"},
                                     {0, 0, true, true, "Low_JumpEnd.q8a"},     // still within 0.22 s
                                     {0, 0, true, true, "Low_Sit_Idle.q8a"},
                                     {0.2f, -0.2f, false, true, "Low_Stand_WalkFront.q8a"}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        bots::locomotion_clip(a, anims(), skeleton(), s.strafe, s.forward, false, s.crouched, s.ground, "assultrifle", 0.1f);
        EXPECT_EQ(playing(a.lower), s.legs) << i;
        EXPECT_TRUE(clip_of(a.lower).ends_with(s.legs)) << i;
    }
}

// ---- Pose -------------------------------------------------------------------------------------


TEST(Pose, SpinePitchSteps) {
    const float h = 0.6f;
    const glm::vec3 axis(std::cos(h), 0, -std::sin(h));
    struct Case {
        std::vector<std::string> bones;
        float pitch;
        std::vector<std::uint64_t> overridden;
        float each;
    };
    for (const Case& c : std::initializer_list<Case>{{{"Pelvis", "Spine1", "Spine2", "Spine3"}, 0.3f, {1, 2, 3}, 0.1f},
                                                     {{"Spine3", "Spine2"}, -0.3f, {1, 0}, -0.15f},
                                                     {{"Pelvis", "Neck"}, 0.3f, {}, 0},
                                                     {{"Spine1", "Spine2", "Spine3"}, 0, {}, 0}}) {
        anim::Skeleton k;
        for (const auto& b : c.bones) k.index_by_name[b] = static_cast<std::uint32_t>(k.index_by_name.size());
        std::vector<anim::BoneOverride> out{{9, glm::quat(1, 0, 0, 0)}};   // the caller's stay first
        bots::spine_overrides(k, h, c.pitch, out);
        ASSERT_EQ(out.size(), c.overridden.size() + 1) << c.pitch;
        for (std::size_t i = 0; i < c.overridden.size(); ++i) {
            EXPECT_EQ(out[i + 1].bone, c.overridden[i]);
            const glm::quat want = glm::angleAxis(c.each, axis);
            EXPECT_NEAR(std::abs(glm::dot(out[i + 1].rotation, want)), 1, 1e-6f) << i;
        }
    }
}

// On the arena's body: a pitch turns the head by the whole pitch about the body's right
// axis and leaves the legs alone; a death ignores pitch and overrides.
TEST(Pose, PitchBendsTheSpineOnly) {
    bots::BodyAnimator a;
    bots::locomotion_clip(a, anims(), skeleton(), 0, 0, false, false, true, "assultrifle", 0.3f);
    const glm::vec3 p(2, 0, 3);
    const float h = 0.6f;
    std::vector<glm::mat4> flat, bent;
    bots::split_body_pose(a, skeleton(), p, h, 0, {}, flat);
    bots::split_body_pose(a, skeleton(), p, h, 0.3f, {}, bent);
    ASSERT_EQ(flat.size(), skeleton().bone_count());
    const glm::mat3 turn = glm::mat3_cast(glm::angleAxis(0.3f, glm::vec3(std::cos(h), 0, -std::sin(h))));
    const std::uint32_t head = *skeleton().find("Head"), thigh = *skeleton().find("L Thigh");
    const glm::mat3 want = turn * glm::mat3(flat[head]), got(bent[head]);
    for (int c = 0; c < 3; ++c) EXPECT_LT(glm::distance(want[c], got[c]), 1e-4f) << c;
    EXPECT_EQ(flat[thigh], bent[thigh]);
    EXPECT_EQ(bots::body_root(p, h), teste::raiz_corpo(p, h));

    bots::death_clip(a, anims(), skeleton(), p, h, std::nullopt, 'A', 0);
    const anim::BoneOverride twist{head, glm::angleAxis(1.0f, glm::vec3(0, 1, 0))};
    bots::split_body_pose(a, skeleton(), p, h, 0, {}, flat);
    bots::split_body_pose(a, skeleton(), p, h, 0.3f, std::span(&twist, 1), bent);
    EXPECT_EQ(flat, bent);
}

// A bot's pose: skinning matrices, the 17 hit capsules (wider heads in a "bighead" room,
// a row left out when its bone is missing) and the weapon points of the hands.
TEST(Pose, BotPoseFillsSkinningCapsulesAndHands) {
    Bot b = settled({10, 0, 8}, 0.2f);
    const chara::CharacterModel& m = body();
    bots::bot_pose(b, m);
    const std::size_t n = m.skeleton.bone_count();
    ASSERT_EQ(b.world_matrices.size(), n);
    ASSERT_EQ(b.skinning.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(b.skinning[i], b.world_matrices[i] * m.skeleton.inverse_bind[i]);
    std::vector<std::uint64_t> parts;
    for (const auto& c : b.hit_spheres) parts.push_back(c.part);
    EXPECT_EQ(parts, (std::vector<std::uint64_t>{0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 5, 5}));
    EXPECT_FLOAT_EQ(b.hit_spheres[0].radius, 0.11f);
    EXPECT_EQ(b.hit_spheres[0].a, glm::vec3(b.world_matrices[*m.skeleton.find("Head")][3]));
    EXPECT_GT(b.hit_spheres[0].a.y, b.mover.pos.y + 1.3f);   // standing: the head is up
    online::BIGHEAD_MODE = true;
    bots::bot_pose(b, m);
    online::BIGHEAD_MODE = false;
    EXPECT_FLOAT_EQ(b.hit_spheres[0].radius, 0.242f);
    EXPECT_FLOAT_EQ(b.hit_spheres[1].radius, 0.17f);

    const auto& right = m.attach_points.at("WeaponPointDummyRight");
    EXPECT_EQ(b.right_hand, b.world_matrices[right.bone] * right.offset);
    const auto left = m.attach_points.find("WeaponPointDummyLeft");
    const auto& l = left != m.attach_points.end() ? left->second : right;
    EXPECT_EQ(b.left_hand, b.world_matrices[l.bone] * l.offset);

    chara::CharacterModel bare = m;
    bare.attach_points.clear();
    bare.skeleton.index_by_name.erase("L_Middle1");
    b.right_hand = b.left_hand = glm::mat4(2);
    bots::bot_pose(b, bare);
    EXPECT_EQ(b.right_hand, glm::mat4(2));
    EXPECT_EQ(b.left_hand, glm::mat4(2));
    EXPECT_EQ(b.hit_spheres.size(), 16u);
}

}  // namespace
