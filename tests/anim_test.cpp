// Animation: clip lists, sampling, binding, the clip player's cross-fades, bone blending and
// the pose builders from small fixtures; the pack's clip lists through the in-process local
// service with its "match" filter; and, on Mesa, a two-bone model bent by a clip and the
// pack's characters posed by their clips.
// This file replaces the global allocation functions (to count allocations); g++ then takes
// its own delete calling free for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <limits>
#include <numbers>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "animacoes.hpp"
#include "armas.hpp"
#include "formatos/imagem.hpp"
#include "gl_teste.hpp"
#include "grafico/gfx.hpp"
#include "modelos/anim.hpp"
#include "modelos/chara.hpp"
#include "mundo/bots.hpp"
#include "mundo/weapon.hpp"
#include "personagens.hpp"
#include "pose_teste.hpp"
#include "rede/content.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"

// Every allocation of this program is counted, so a test can tell that posing makes none.
namespace {
std::atomic<std::size_t> allocations{0};
}
// Every plain form goes to malloc and free, so that all of them pair up (the sanitizers
// check that they do).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n) {
    if (void* p = operator new(n, std::nothrow)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using anim::BoneTransform;
using anim::ClipLayer;
using anim::SharedClip;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

lib::Json json(std::string_view text) {
    auto j = lib::parse_json(text);
    EXPECT_TRUE(j) << j.error();
    return j ? *j : lib::Json();
}

SharedClip clip(std::string_view text) {
    auto clips = anim::parse_clips(json(text));
    EXPECT_EQ(clips.size(), 1u);
    return clips.empty() ? nullptr : std::make_shared<const anim::Clip>(std::move(clips[0]));
}

glm::quat about(glm::vec3 axis, float radians) { return glm::angleAxis(radians, glm::normalize(axis)); }

::testing::AssertionResult near(glm::vec3 a, glm::vec3 b, float tol = 1e-4f) {
    if (glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(tol)))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}
// The same orientation (q and -q alike).
::testing::AssertionResult same_turn(glm::quat a, glm::quat b, float tol = 1e-4f) {
    if (std::abs(std::abs(glm::dot(a, b)) - 1) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "dot " << glm::dot(a, b);
}

// Where a posed model's attach point is: its bone's world matrix times the point's offset.
glm::mat4 attach(const chara::SkinnedModel& m, std::span<const glm::mat4> pose, const std::string& point) {
    const auto& a = m.attach_points.at(point);
    return pose[a.bone] * a.offset;
}

// The muzzle of a weapon model in its own space (its "FXDummy").
glm::vec3 muzzle(const chara::SkinnedModel& weapon) {
    const auto fx = weapon::attachment_matrix(weapon, "FXDummy");
    EXPECT_TRUE(fx);
    return fx ? glm::vec3((*fx)[3]) : glm::vec3(0);
}

// Bones (name, parent, local offset); identity rotations, inverse binds from the offsets.
anim::Skeleton skeleton(std::vector<std::tuple<std::string, std::int32_t, glm::vec3>> bones) {
    anim::Skeleton s;
    std::vector<glm::vec3> world;
    for (auto& [name, parent, offset] : bones) {
        const glm::vec3 base = parent >= 0 && static_cast<std::size_t>(parent) < world.size()
                                   ? world[static_cast<std::size_t>(parent)]
                                   : glm::vec3(0);
        world.push_back(base + offset);
        const tvx::Mat4 local{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, offset.x, offset.y, offset.z, 1};
        const glm::vec3 w = world.back();
        const tvx::Mat4 inv{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -w.x, -w.y, -w.z, 1};
        anim::decompose_matrix(s, name, parent, local, inv);
    }
    return s;
}

// ---- Clip lists -------------------------------------------------------------------------------

TEST(Leitura, DocumentsThatAreNoArrayGiveNoClips) {
    for (const char* doc : {R"({"name":"a"})", R"("a")", "null", "3"}) EXPECT_TRUE(anim::parse_clips(json(doc)).empty()) << doc;
    const auto clips = anim::parse_clips(json(R"([1, "x", null, {"name": 5, "tracks": {}}])"));
    ASSERT_EQ(clips.size(), 4u);
    for (const auto& c : clips) {
        EXPECT_EQ(c.name, "");
        EXPECT_TRUE(c.tracks.empty());
        EXPECT_EQ(c.duration, 0);
    }
}

TEST(Leitura, NumberArraysSkipOtherValuesAndDropIncompleteKeys) {
    const auto c = clip(R"([{"name": "Chara/a.q8a", "tracks": [
        {"bone": "L Thigh", "times": [0, "x", 1.5],
         "t": [1, 2, 3, 4, 5, 6, 7], "r": [0, 0, 2, 0, 1, 1], "s": [2, true, 2, 2]},
        7,
        {"bone": 3, "r": [0, 0, 0, 0, 0, 3e39, 0, 0]}]}])");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "Chara/a.q8a");
    ASSERT_EQ(c->tracks.size(), 3u);
    const auto& t = c->tracks[0];
    EXPECT_EQ(t.bone, "L Thigh");
    EXPECT_EQ(t.times, (std::vector<float>{0, 1.5f}));
    ASSERT_EQ(t.translations.size(), 2u);
    EXPECT_TRUE(near(t.translations[1], {4, 5, 6}));
    ASSERT_EQ(t.rotations.size(), 1u);
    EXPECT_TRUE(same_turn(t.rotations[0], glm::quat(0, 0, 0, 1)));   // (0, 0, 2, 0) normalised
    EXPECT_EQ(t.rotations[0].z, 1.0f);
    ASSERT_EQ(t.scales.size(), 1u);
    EXPECT_TRUE(near(t.scales[0], {2, 2, 2}));
    EXPECT_EQ(c->tracks[1].bone, "");   // not an object
    EXPECT_TRUE(c->tracks[1].times.empty());
    // A key of zero length, or one too long for a float, is the identity rather than NaN.
    ASSERT_EQ(c->tracks[2].rotations.size(), 2u);
    for (const auto& q : c->tracks[2].rotations) EXPECT_EQ(q, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(c->duration, 1.5f);
}

TEST(Leitura, DurationIsTheLatestLastKeyFromZero) {
    struct Case {
        const char* tracks;
        float duration;
    };
    for (const auto& c : std::initializer_list<Case>{
             {R"([{"times": [0, 1.2]}, {"times": [0.1, 0.8]}])", 1.2f},
             {R"([{"times": [-3, -1]}])", 0},
             {R"([{"times": []}, {"t": [1, 2, 3]}])", 0},
             {R"([])", 0},
             {R"([{"times": [0, 2, 0.5]}])", 0.5f},   // the last key, not the largest
         }) {
        const auto clips = anim::parse_clips(json(fmt::format(R"([{{"name": "c", "tracks": {}}}])", c.tracks)));
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_FLOAT_EQ(clips[0].duration, c.duration) << c.tracks;
    }
}

// ---- Sampling -----------------------------------------------------------------------------

TEST(Amostra, KeysClampAtTheEndsAndInterpolateBetween) {
    anim::ClipTrack t;
    t.times = {0, 1, 3};
    t.translations = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}};
    struct Case {
        float time, x;
    };
    for (auto c : std::initializer_list<Case>{
             {-1, 0}, {0, 0}, {0.5f, 0.5f}, {1, 1}, {2, 3}, {3, 5}, {9, 5}, {kNan, 0}}) {
        const auto s = anim::sample_track(t, c.time);
        ASSERT_TRUE(s.translation);
        EXPECT_FLOAT_EQ(s.translation->x, c.x) << c.time;
        EXPECT_FALSE(s.rotation);
        EXPECT_FALSE(s.scale);
    }
}

TEST(Amostra, ChannelsUseTheShorterOfTheirKeysAndTheTimes) {
    struct Case {
        std::vector<float> times;
        std::vector<glm::vec3> keys;
        float time, x;
    };
    for (const auto& c : std::vector<Case>{
             {{0, 1, 2}, {{0, 0, 0}, {4, 0, 0}}, 1.5f, 4},          // two keys: the second holds
             {{0, 2}, {{0, 0, 0}, {4, 0, 0}, {8, 0, 0}}, 5, 4},     // two times: key 1 at the end
             {{}, {{7, 0, 0}, {9, 0, 0}}, 1, 7},                    // no times: key 0
             {{0, 5}, {{6, 0, 0}}, 3, 6},                           // one key
             {{0, 0.0000005f}, {{1, 0, 0}, {2, 0, 0}}, 0.0000003f, 1},   // keys too close: the earlier
         }) {
        anim::ClipTrack t;
        t.times = c.times;
        t.scales = c.keys;
        const auto s = anim::sample_track(t, c.time);
        ASSERT_TRUE(s.scale);
        EXPECT_FLOAT_EQ(s.scale->x, c.x) << c.time;
    }
}

TEST(Amostra, RotationsTakeTheShorterArc) {
    const glm::quat quarter = about({0, 0, 1}, kPi / 2);
    struct Case {
        glm::quat a, b, half;
    };
    for (const auto& c : std::vector<Case>{
             {glm::quat(1, 0, 0, 0), quarter, about({0, 0, 1}, kPi / 4)},
             {glm::quat(1, 0, 0, 0), -quarter, about({0, 0, 1}, kPi / 4)},   // same turn, signs reversed
             {quarter, -quarter, quarter},                                     // nearly equal: normalised blend
             {glm::quat(1, 0, 0, 0), about({1, 0, 0}, 0.02f), about({1, 0, 0}, 0.01f)},
         }) {
        anim::ClipTrack t;
        t.times = {0, 1};
        t.rotations = {c.a, c.b};
        const auto s = anim::sample_track(t, 0.5f);
        ASSERT_TRUE(s.rotation);
        EXPECT_TRUE(same_turn(*s.rotation, c.half));
        EXPECT_NEAR(glm::length(*s.rotation), 1.0f, 1e-5f);
    }
}

TEST(Amostra, AZeroLengthKeyNeverMakesANanPose) {
    const auto c = clip(R"([{"name": "z", "tracks": [{"bone": "B", "times": [0, 1], "r": [0, 0, 0, 0, 0, 0, 1, 0]}]}])");
    const auto s = skeleton({{"A", -1, {0, 0, 0}}, {"B", 0, {0, 1, 0}}});
    anim::ClipPlayer p;
    p.play("z", anim::bind_clip(c, s), true, 0, 1);
    std::vector<glm::mat4> pose;
    for (float t : {0.0f, 0.5f, 1.0f}) {
        p.advance(t - (p.current ? p.current->time : 0));
        anim::pose_layers(s, glm::mat4(1), p.layers(), pose);
        ASSERT_EQ(pose.size(), 2u);
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) EXPECT_TRUE(std::isfinite(pose[1][col][row])) << t;
    }
    // At the end: a half turn about z.
    EXPECT_TRUE(near(glm::vec3(pose[1] * glm::vec4(1, 0, 0, 1)), {-1, 1, 0}, 1e-4f));
}

// ---- Binding and lookup by suffix ---------------------------------------------------------

TEST(Ligacao, TracksBindBySanitisedNameAndTheLaterWins) {
    const auto s = skeleton({{"Root", -1, {}}, {"L Thigh", 0, {}}, {"Spine1", 0, {}}, {"Head", 2, {}}});
    const auto c = clip(R"([{"name": "c", "tracks": [
        {"bone": "L_Thigh", "times": [0, 2]}, {"bone": "l thigh"}, {"bone": "Spine1"}, {"bone": "Nada"},
        {"bone": "Spine.1"}]}])");
    const auto b = anim::bind_clip(c, s);
    ASSERT_EQ(b.track_of_bone.size(), 4u);
    EXPECT_EQ(b.track_of_bone[0], std::nullopt);
    EXPECT_EQ(b.track_of_bone[1], 0u);   // "L_Thigh" and the skeleton's "L Thigh" both sanitise to L_Thigh
    EXPECT_EQ(b.track_of_bone[2], 4u);   // "Spine.1" comes later than "Spine1"
    EXPECT_EQ(b.track_of_bone[3], std::nullopt);
    EXPECT_EQ(b.duration, 2.0f);
    EXPECT_EQ(b.track(1), &c->tracks[0]);
    EXPECT_EQ(b.track(3), nullptr);
    EXPECT_EQ(b.track(99), nullptr);   // beyond the binding: a skeleton it was not made for
    EXPECT_EQ(anim::bind_clip(nullptr, s).track(1), nullptr);
}

TEST(Sufixo, FirstClipWhoseLowerCasedNameEndsWithTheSuffix) {
    std::vector<SharedClip> clips;
    for (const char* n : {"Chara/SWAT_Male/3pv/assultrifle/Common/Up_AttackIdle.q8a",
                          "Chara/SWAT_Male/3pv/assultrifle/M4A1/Up_AttackIdle.q8a", "Chara/Ä/ÁRVORE.Q8A", ""})
        clips.push_back(std::make_shared<const anim::Clip>(anim::Clip{n, {}, 0}));
    struct Case {
        std::string suffix;
        int index;   // -1: none
    };
    for (const auto& c : std::vector<Case>{
             {"assultrifle/common/UP_ATTACKIDLE.q8a", 0},
             {"Up_AttackIdle.q8a", 0},   // list order decides
             {"m4a1/up_attackidle.q8a", 1},
             {"ä/árvore.q8a", 2},          // full Unicode lower-casing
             {"knife/Common/Up_Attack.q8a", -1},
             {"", 0},
         }) {
        const SharedClip found = bots::find_clip_by_suffix(clips, c.suffix);
        EXPECT_EQ(found, c.index < 0 ? nullptr : clips[static_cast<std::size_t>(c.index)]) << c.suffix;
    }
    EXPECT_EQ(bots::find_clip_by_suffix({}, "x"), nullptr);
}

// ---- Clip player --------------------------------------------------------------------------

class Tocador : public ::testing::Test {
protected:
    anim::Skeleton s = skeleton({{"A", -1, {0, 0, 0}}, {"B", 0, {0, 1, 0}}});
    // A clip of `length` seconds that holds bone B at x = the value.
    anim::BoundClip bound(float value, float length = 1) {
        return anim::bind_clip(clip(fmt::format(R"([{{"name": "c", "tracks": [{{"bone": "B", "times": [0, {}],
            "t": [{}, 0, 0, {}, 0, 0]}}]}}])", length, value, value)),
                               s);
    }
    // (slot name, weight) of each layer, in order.
    static std::vector<std::pair<std::string, float>> weights(const anim::ClipPlayer& p) {
        std::vector<std::pair<std::string, float>> out;
        const anim::LayerList l = p.layers();
        for (std::size_t i = 0; i < l.count; ++i)
            out.emplace_back(l.items[i].binding == &p.current->binding ? p.current->name : p.fading->name, l.items[i].weight);
        return out;
    }
};

TEST_F(Tocador, WithoutAFadeTheOldClipVanishesAtOnce) {
    anim::ClipPlayer p;
    EXPECT_EQ(p.layers().count, 0u);
    p.play("a", bound(1), false, 0, 1);
    p.advance(0.3f);
    p.play("b", bound(2), false, 0, 1);
    EXPECT_FALSE(p.fading);
    EXPECT_EQ(weights(p), (std::vector<std::pair<std::string, float>>{{"b", 1.0f}}));
    p.stop();
    EXPECT_FALSE(p.current);
    EXPECT_EQ(p.layers().count, 0u);
}

TEST_F(Tocador, ACrossFadeFallsLinearlyAndEnds) {
    anim::ClipPlayer p;
    p.play("a", bound(1), false, 0, 1);
    p.advance(0.5f);
    p.play("b", bound(2), false, 0.25f, 1);   // binary fractions: the sums are exact
    struct Step {
        float dt;
        std::vector<std::pair<std::string, float>> layers;
    };
    for (const auto& st : std::vector<Step>{{0, {{"a", 1}, {"b", 0}}},
                                            {0.0625f, {{"a", 0.75f}, {"b", 0.25f}}},
                                            {0.125f, {{"a", 0.25f}, {"b", 0.75f}}},
                                            {0.0625f, {{"b", 1}}}}) {
        p.advance(st.dt);
        const auto w = weights(p);
        ASSERT_EQ(w.size(), st.layers.size());
        for (std::size_t i = 0; i < w.size(); ++i) {
            EXPECT_EQ(w[i].first, st.layers[i].first);
            EXPECT_NEAR(w[i].second, st.layers[i].second, 1e-5f);
        }
    }
    EXPECT_EQ(p.current->time, 0.25f);
    EXPECT_FLOAT_EQ(p.current->binding.duration, 1);
}

TEST_F(Tocador, RestartsAndRepeatedCrossFades) {
    anim::ClipPlayer p;
    // A, then B with a fade, then A again before that fade ends: B fades out from A's new
    // start and the earlier fading copy of A is gone.
    p.play("A", bound(1), false, 0, 1);
    p.play("B", bound(2), false, 0.2f, 1);
    p.advance(0.1f);
    p.play("A", bound(1), false, 0.2f, 1);
    ASSERT_TRUE(p.fading);
    EXPECT_EQ(p.fading->name, "B");
    EXPECT_FLOAT_EQ(p.fading->time, 0.1f);
    EXPECT_EQ(p.fade_elapsed, 0);
    EXPECT_EQ(p.current->name, "A");
    // The current clip again: from 0 without a fade, and a fading copy of it is dropped.
    p.play("B", bound(2), false, 0.2f, 1);   // A fades, B current
    p.advance(0.05f);
    p.play("A", bound(1), false, 0.2f, 1);   // B fades, A current
    p.advance(0.05f);
    p.play("A", bound(1), true, 0.2f, 2);
    EXPECT_EQ(p.current->time, 0);
    EXPECT_TRUE(p.current->clamp);
    EXPECT_EQ(p.current->speed, 2);
    ASSERT_TRUE(p.fading);
    EXPECT_EQ(p.fading->name, "B");   // another clip keeps fading
    p.play("B", bound(2), false, 0, 1);
    EXPECT_FALSE(p.fading);           // no fade: the fading B was the new name
}

TEST_F(Tocador, LayerTimesLoopOrHold) {
    struct Case {
        float length, time;
        bool clamp;
        float layer;
    };
    for (const auto& c : std::initializer_list<Case>{{1, 2.25f, false, 0.25f},
                                                     {1, -0.25f, false, 0.75f},
                                                     {1, 2.25f, true, 1.0f},
                                                     {1, -1, true, 0},
                                                     {0, 5, false, 0},
                                                     {0, 5, true, 0}}) {
        anim::ClipPlayer p;
        p.play("c", bound(1, c.length), c.clamp, 0, 1);
        p.advance(c.time);
        const auto l = p.layers();
        ASSERT_EQ(l.count, 1u);
        EXPECT_NEAR(l.items[0].time, c.layer, 1e-5f) << c.time << " " << c.clamp;
    }
}

// ---- Blending and poses -------------------------------------------------------------------

class MisturaDeAnimacao : public ::testing::Test {
protected:
    // Bone "B" rests at (0, 1, 0), turned a quarter about z, scale 1.
    anim::Skeleton s = [] {
        auto k = skeleton({{"A", -1, {0, 0, 0}}, {"B", 0, {0, 1, 0}}, {"C", 1, {0, 1, 0}}});
        k.bind[1].rotation = about({0, 0, 1}, kPi / 2);
        return k;
    }();
    SharedClip moves(glm::vec3 t, const char* bone = "B") {
        return clip(fmt::format(R"([{{"name": "m", "tracks": [{{"bone": "{}", "times": [0], "t": [{}, {}, {}],
            "r": [0, 0, 0, 1], "s": [2, 2, 2]}}]}}])", bone, t.x, t.y, t.z));
    }
};

TEST_F(MisturaDeAnimacao, WeightsShareTranslationsAndTheRestGoesToTheBindPose) {
    const auto x = anim::bind_clip(moves({1, 0, 0}), s), y = anim::bind_clip(moves({0, 1, 0}), s);
    struct Case {
        std::vector<ClipLayer> layers;
        glm::vec3 translation, scale;
        float turn;   // radians about z left of the bind's quarter turn
    };
    for (const auto& c : std::vector<Case>{
             {{{&x, 0, 0.3f}, {&y, 0, 0.7f}}, {0.3f, 0.7f, 0}, {2, 2, 2}, 0},
             {{{&x, 0, 0.25f}}, {0.25f, 0.75f, 0}, {1.25f, 1.25f, 1.25f}, 0.75f * kPi / 2},
             {{{&x, 0, 1}, {&y, 0, 1}}, {0.5f, 0.5f, 0}, {2, 2, 2}, 0},   // weights summing to 2
             {{{&x, 0, 0}, {&y, 0, -1}}, {0, 1, 0}, {1, 1, 1}, kPi / 2},   // nothing counts: the bind pose
             {{}, {0, 1, 0}, {1, 1, 1}, kPi / 2},
         }) {
        const BoneTransform b = anim::blend_bone(s, 1, c.layers);
        EXPECT_TRUE(near(b.translation, c.translation));
        EXPECT_TRUE(near(b.scale, c.scale));
        EXPECT_TRUE(same_turn(b.rotation, about({0, 0, 1}, c.turn))) << c.turn;
    }
}

TEST_F(MisturaDeAnimacao, OnlyLayersWithATrackCountForBlendBoneLayers) {
    const auto x = anim::bind_clip(moves({1, 0, 0}), s), other = anim::bind_clip(moves({0, 0, 9}, "C"), s);
    const std::vector<ClipLayer> layers = {{&other, 0, 0.5f}, {&x, 0, 0.5f}};
    // blend_bone: the layer without a track samples the bind pose with its weight.
    EXPECT_TRUE(near(anim::blend_bone(s, 1, layers).translation, {0.5f, 0.5f, 0}));
    EXPECT_TRUE(near(anim::blend_bone_layers(s, 1, layers).translation, {0.5f, 0.5f, 0}));   // x alone, at 0.5
    const std::vector<ClipLayer> full = {{&other, 0, 1}, {&x, 0, 1}};
    EXPECT_TRUE(near(anim::blend_bone(s, 1, full).translation, {0.5f, 0.5f, 0}));
    EXPECT_TRUE(near(anim::blend_bone_layers(s, 1, full).translation, {1, 0, 0}));
    EXPECT_TRUE(near(anim::blend_bone_layers(s, 0, full).translation, {0, 0, 0}));   // no track at all: bind
}

TEST(Pose, ParentsThatAreNotEarlierBonesMeanTheRoot) {
    anim::Skeleton s = skeleton({{"A", -1, {1, 0, 0}}, {"B", 0, {0, 1, 0}}, {"C", 2, {0, 0, 1}}, {"D", 9, {0, 0, 2}}});
    s.parents = {-1, 0, 2, 9};
    const glm::mat4 root = glm::translate(glm::mat4(1), {10, 0, 0});
    std::vector<glm::mat4> pose;
    anim::pose_layers(s, root, {}, pose);
    ASSERT_EQ(pose.size(), 4u);
    const glm::vec3 at[] = {{11, 0, 0}, {11, 1, 0}, {10, 0, 1}, {10, 0, 2}};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(near(glm::vec3(pose[i][3]), at[i])) << i;
}

TEST(Pose, UpperAndLowerSetsAndTheirFallbacks) {
    // Pelvis is lower body, Spine1 is not; each set moves its own bones by 1 along x or z.
    const auto s = skeleton({{"Pelvis", -1, {0, 1, 0}}, {"Spine1", 0, {0, 0.5f, 0}}});
    const auto low = anim::bind_clip(clip(R"([{"name": "l", "tracks": [{"bone": "Pelvis", "t": [1, 1, 0]},
                                                                      {"bone": "Spine1", "t": [1, 0.5, 0]}]}])"), s);
    const auto up = anim::bind_clip(clip(R"([{"name": "u", "tracks": [{"bone": "Pelvis", "t": [0, 1, 1]},
                                                                     {"bone": "Spine1", "t": [0, 0.5, 1]}]}])"), s);
    const std::vector<ClipLayer> lower = {{&low, 0, 1}}, upper = {{&up, 0, 1}};
    struct Case {
        std::vector<ClipLayer> lower, upper;
        glm::vec3 pelvis, spine;
    };
    std::vector<glm::mat4> pose;
    for (const auto& c : std::vector<Case>{{lower, upper, {1, 1, 0}, {1, 1.5f, 1}},
                                           {lower, {}, {1, 1, 0}, {2, 1.5f, 0}},
                                           {{}, upper, {0, 1, 1}, {0, 1.5f, 2}},
                                           {{}, {}, {0, 1, 0}, {0, 1.5f, 0}}}) {
        anim::pose_upper_lower(s, glm::mat4(1), c.lower, c.upper, {}, pose);
        EXPECT_TRUE(near(glm::vec3(pose[0][3]), c.pelvis));
        EXPECT_TRUE(near(glm::vec3(pose[1][3]), c.spine));
    }
    // The unblended builder makes the same choices from bindings and times.
    struct Direct {
        const anim::BoundClip *lower, *upper;
        glm::vec3 pelvis, spine;
    };
    for (const auto& c : std::vector<Direct>{{&low, &up, {1, 1, 0}, {1, 1.5f, 1}},
                                             {&low, nullptr, {1, 1, 0}, {2, 1.5f, 0}},
                                             {nullptr, &up, {0, 1, 1}, {0, 1.5f, 2}},
                                             {nullptr, nullptr, {0, 1, 0}, {0, 1.5f, 0}}}) {
        anim::pose_clip(s, glm::mat4(1), c.lower, 0, c.upper, 0, {}, pose);
        EXPECT_TRUE(near(glm::vec3(pose[0][3]), c.pelvis));
        EXPECT_TRUE(near(glm::vec3(pose[1][3]), c.spine));
    }
}

// An override turns its bone and every descendant about the bone's world position; only the
// first entry for a bone counts. The output list keeps its storage from frame to frame.
TEST(Pose, OverridesTurnABoneAndItsDescendants) {
    const auto s = skeleton({{"Root", -1, {0, 0, 0}}, {"Pelvis", 0, {0, 1, 0}}, {"Spine1", 1, {0, 1, 0}},
                             {"Spine2", 2, {0, 1, 0}}, {"Head", 3, {0, 1, 0}}, {"L Thigh", 1, {-1, 0, 0}}});
    const glm::quat quarter = about({0, 0, 1}, kPi / 2);
    const std::vector<anim::BoneOverride> overrides = {{3, quarter}, {3, about({1, 0, 0}, 1)}};
    std::vector<glm::mat4> pose;
    anim::pose_upper_lower(s, glm::mat4(1), {}, {}, overrides, pose);
    const glm::mat4* storage = pose.data();
    ASSERT_EQ(pose.size(), 6u);
    EXPECT_TRUE(near(glm::vec3(pose[2][3]), {0, 2, 0}));
    EXPECT_TRUE(near(glm::vec3(pose[3][3]), {0, 3, 0}));    // turned about its own position
    EXPECT_TRUE(near(glm::vec3(pose[4][3]), {-1, 3, 0}));   // the head follows: +y turned to -x
    EXPECT_TRUE(near(glm::vec3(pose[5][3]), {-1, 1, 0}));   // another branch stays
    anim::pose_clip(s, glm::mat4(1), nullptr, 0, nullptr, 0, overrides, pose);
    EXPECT_TRUE(near(glm::vec3(pose[4][3]), {-1, 3, 0}));
    EXPECT_EQ(pose.data(), storage);

    std::vector<glm::mat4> skin;
    anim::skinning_matrices(s, pose, skin);
    ASSERT_EQ(skin.size(), 6u);
    // Bone 5 is in its bind pose: its skinning matrix is the identity.
    EXPECT_TRUE(near(glm::vec3(skin[5] * glm::vec4(-1, 1, 0, 1)), {-1, 1, 0}));
    EXPECT_TRUE(near(glm::vec3(skin[4] * glm::vec4(0, 4, 0, 1)), {-1, 3, 0}));
}

// Once the output lists have grown, a frame of two cross-fading players, their layers, the
// pose and the skinning matrices allocates nothing.
TEST(Pose, AFrameAllocatesNothingOnceTheListsHaveGrown) {
    const auto s = skeleton({{"Root", -1, {}}, {"Pelvis", 0, {0, 1, 0}}, {"L Thigh", 1, {-0.1f, 0, 0}},
                             {"Spine1", 1, {0, 0.2f, 0}}, {"Head", 3, {0, 0.5f, 0}}});
    const auto walk = clip(R"([{"name": "w", "tracks": [{"bone": "L Thigh", "times": [0, 0.5, 1],
        "r": [0, 0, 0, 1, 0.2, 0, 0, 0.98, 0, 0, 0, 1]}, {"bone": "Pelvis", "times": [0, 1], "t": [0, 1, 0, 0, 0.9, 0]}]}])");
    const auto aim = clip(R"([{"name": "a", "tracks": [{"bone": "Spine1", "times": [0, 2],
        "r": [0, 0, 0, 1, 0, 0.3, 0, 0.95], "s": [1, 1, 1, 2, 2, 2]}]}])");
    anim::ClipPlayer legs, torso;
    legs.play("a", anim::bind_clip(aim, s), false, 0, 1);
    legs.play("w", anim::bind_clip(walk, s), false, 100, 1);
    torso.play("w", anim::bind_clip(walk, s), false, 0, 1);
    torso.play("a", anim::bind_clip(aim, s), true, 100, 1.5f);
    const std::vector<anim::BoneOverride> spine = {{3, about({1, 0, 0}, 0.1f)}};
    std::vector<glm::mat4> pose, skin;
    auto frame = [&] {
        legs.advance(0.016f);
        torso.advance(0.016f);
        anim::pose_upper_lower(s, glm::mat4(1), legs.layers(), torso.layers(), spine, pose);
        anim::skinning_matrices(s, pose, skin);
        anim::pose_layers(s, glm::mat4(1), torso.layers(), pose);
        anim::pose_clip(s, glm::mat4(1), &legs.current->binding, 0.3f, nullptr, 0, spine, pose);
    };
    const std::size_t start = allocations.load();
    frame();
    EXPECT_GT(allocations.load() - start, 0u);   // the lists grow: the counter sees it
    const std::size_t before = allocations.load();
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(allocations.load() - before, 0u);
    ASSERT_EQ(legs.layers().count, 2u);   // still cross-fading
    EXPECT_EQ(skin.size(), 5u);
}

// ---- The pack's clip lists through the local service ------------------------------------

class ServicoDeAnimacao : public ::testing::Test {
protected:
    static void SetUpTestSuite() { local = new teste::ServicoTeste("anim"); }
    static void TearDownTestSuite() {
        delete local;
        local = nullptr;
    }
    static std::vector<std::string> names(const std::vector<SharedClip>& clips) {
        std::vector<std::string> out;
        for (const auto& c : clips) out.push_back(c->name);
        return out;
    }
    static inline teste::ServicoTeste* local = nullptr;
};

TEST_F(ServicoDeAnimacao, TheMatchTextChoosesClipsOfThePack) {
    auto client = local->cliente("filtro");
    local->servico->limpar_pedidos();
    const std::string common = pacote::pacote_animacoes("SWAT_Male", "Common");
    struct Case {
        std::string file, match;
        std::size_t count;
        std::string every;   // each name contains it (lower case)
    };
    for (const auto& c : std::vector<Case>{
             {common, "", 48, "chara/swat_male/3pv/common/"},
             {common, "3pv/common/low_", 36, "/3pv/common/low_"},
             {common, "3pv/common/death/stand_", 12, "/death/stand_death"},
             {common, "3pv/common/death/stand_deathfronta1.q8a,,3pv/common/low_jumpend.q8a", 2, "/3pv/common/"},
             {common, "chara/swat_male/3pv/common/low_jumpstart.q8a", 1, "low_jumpstart"},
             {common, "1pv/", 0, ""},
             {pacote::pacote_animacoes("SWAT_Female", "Assault"), "1pv/assultrifle/m4a1/", 2, "swat_female/1pv/assultrifle/m4a1/"},
             {"SWAT_Male/Chara_SWAT_Male_Nada.q8AnimPack", "3pv/", 0, ""},
         }) {
        const auto clips = anim::fetch_clips(client, c.file, c.match);
        EXPECT_EQ(clips.size(), c.count) << c.file << " " << c.match;
        for (const auto& n : names(clips)) EXPECT_NE(lib::to_lower(n).find(c.every), std::string::npos) << n;
    }
    EXPECT_EQ(local->servico->contar("/a/anims/"), 8u);
}

// What the match world, the weapon sets and the bots will ask: each body's packs with the
// third- and first-person prefix lists, and the clips they look up by suffix.
TEST_F(ServicoDeAnimacao, LaterRequestsFindTheirClips) {
    auto client = local->cliente("pedidos");
    for (const std::string corpo : {"SWAT_Male", "SWAT_Female"}) {
        std::vector<SharedClip> lower, death, upper, arms;
        const auto pack = [&](const char* kind) { return pacote::pacote_animacoes(corpo, kind); };
        lower = anim::fetch_clips(client, pack("Common"), "3pv/common/low_");
        death = anim::fetch_clips(client, pack("Common"), "3pv/common/death/stand_");
        struct Pack {
            const char* kind;
            const char* folders;
        };
        for (const auto& p : {Pack{"Assault", "{0}/assultrifle/common/,{0}/assultrifle/m4a1/,{0}/assultrifle/k2/,{0}/assultrifle/ak47/"},
                              Pack{"Assault3", "{0}/assultrifle3/common/,{0}/assultrifle3/aug-a3/"},
                              Pack{"HandGun", "{0}/handgun/common/,{0}/handgun/k5/"}, Pack{"Knife", "{0}/knife/common/"},
                              Pack{"Throw", "{0}/throw/common/"}, Pack{"C4", "{0}/c4/common/"}}) {
            const auto third = anim::fetch_clips(client, pack(p.kind), fmt::format(fmt::runtime(p.folders), "3pv"));
            const auto first = anim::fetch_clips(client, pack(p.kind), fmt::format(fmt::runtime(p.folders), "1pv"));
            EXPECT_FALSE(third.empty()) << p.kind;
            EXPECT_FALSE(first.empty()) << p.kind;
            upper.insert(upper.end(), third.begin(), third.end());
            arms.insert(arms.end(), first.begin(), first.end());
        }
        for (const auto& n : names(upper)) EXPECT_NE(n.find("/3pv/"), std::string::npos) << n;
        for (const auto& n : names(arms)) EXPECT_NE(n.find("/1pv/"), std::string::npos) << n;
        struct Lookup {
            const std::vector<SharedClip>* list;
            const char* suffix;
        };
        for (const auto& l : std::initializer_list<Lookup>{
                 {&lower, "Low_Stand_Idle.q8a"},        {&lower, "Low_Sit_Idle.q8a"},
                 {&lower, "Low_Stand_MoveFront.q8a"},   {&lower, "Low_Sit_WalkBackLeft.q8a"},
                 {&lower, "Low_Stand_WalkRight.q8a"},   {&lower, "Low_JumpStart.q8a"},
                 {&lower, "Low_JumpEnd.q8a"},           {&death, "Stand_DeathFrontA1.q8a"},
                 {&death, "stand_deathlefta2.q8a"},     {&death, "Stand_DeathBackB1.q8a"},
                 {&upper, "assultrifle/Common/Up_AttackIdle.q8a"},
                 {&upper, "assultrifle/Common/Up_Move_AttackIdle.q8a"},
                 {&upper, "assultrifle/M4A1/Up_Reload.q8a"}, {&upper, "handgun/Common/Up_Attack.q8a"},
                 {&upper, "knife/Common/Up_Attack.q8a"},  {&upper, "knife/Common/Up_Attack_Stab.q8a"},
                 {&upper, "throw/Common/Up_AttackA.q8a"}, {&upper, "throw/Common/Up_AttackC.q8a"},
                 {&upper, "c4/Common/Up_Install.q8a"},    {&upper, "assultrifle3/Common/Up_AttackIdle.q8a"},
                 {&arms, "assultrifle/Common/AttackIdle.q8a"}, {&arms, "assultrifle/Common/Move_AttackIdle.q8a"},
                 {&arms, "assultrifle/Common/Attack.q8a"},     {&arms, "assultrifle/M4A1/Reload.q8a"},
                 {&arms, "assultrifle/AK47/Change.q8a"},       {&arms, "assultrifle/Common/JumpStart_AttackIdle.q8a"},
                 {&arms, "handgun/K5/Reload.q8a"},             {&arms, "knife/Common/Attack_A.q8a"},
                 {&arms, "knife/Common/Attack_Stab.q8a"},      {&arms, "throw/Common/AttackA.q8a"},
                 {&arms, "throw/Common/Change.q8a"},           {&arms, "c4/Common/Install.q8a"},
                 {&arms, "c4/Common/Idle.q8a"},                {&arms, "c4/Common/JumpStart.q8a"},
             })
            EXPECT_TRUE(bots::find_clip_by_suffix(*l.list, l.suffix)) << corpo << " " << l.suffix;
        // Class and weapon folders are components 3 and 4 of a clip path.
        const auto reload = bots::find_clip_by_suffix(arms, "assultrifle/M4A1/Reload.q8a");
        ASSERT_TRUE(reload);
        EXPECT_EQ(reload->name, "Chara/" + corpo + "/1pv/assultrifle/M4A1/Reload.q8a");
    }
}

// Every track of every clip names a bone of the body it is made for, and its rotation keys
// are unit quaternions.
TEST_F(ServicoDeAnimacao, PackClipsBindToThePacksCharacters) {
    auto client = local->cliente("ossos");
    auto catalogue = chara::fetch_catalogue(client);
    ASSERT_TRUE(catalogue) << catalogue.error();
    for (auto [corpo, id] : {std::pair{"SWAT_Male", 601001u}, {"SWAT_Female", 601005u}}) {
        auto body = chara::build_character(client, *catalogue, id, false, 512, "1", nullptr);
        ASSERT_TRUE(body) << body.error();
        for (const char* kind : {"Common", "Assault", "Assault3", "HandGun", "Knife", "Throw", "C4"}) {
            const auto clips = anim::fetch_clips(client, pacote::pacote_animacoes(corpo, kind), "");
            EXPECT_FALSE(clips.empty()) << kind;
            for (const auto& c : clips) {
                EXPECT_GT(c->duration, 0) << c->name;
                const auto b = anim::bind_clip(c, body->skeleton);
                std::size_t bound = 0;
                for (const auto& t : b.track_of_bone) bound += t.has_value();
                EXPECT_EQ(bound, c->tracks.size()) << c->name;
                for (const auto& t : c->tracks) {
                    EXPECT_NE(t.bone, "Root") << c->name;
                    for (const auto& q : t.rotations) EXPECT_NEAR(glm::length(q), 1.0f, 1e-4f) << c->name;
                }
            }
        }
    }
}

// The pack's models are z-up: under the body's root matrix (model +z to world +y, turned by
// the heading) a character stands on its feet and faces the heading; under the arms' root
// matrix the first-person arms reach forward below the view. Every class's hold, in both
// views, puts the weapon points in the model's axes, so a held weapon model (barrel along
// its +y, top along +z) points its muzzle along the facing, or down -z of the view, top up;
// in first person the weapon is raised just below and right of the eye.
TEST_F(ServicoDeAnimacao, PosedModelsStandUpAndHoldTheirWeaponsForward) {
    auto client = local->cliente("convencao");
    auto catalogue = chara::fetch_catalogue(client);
    ASSERT_TRUE(catalogue) << catalogue.error();
    auto rifle = weapon::build_weapon_model(client, pacote::ARMA_K2, {}, 512);
    auto pistol = weapon::build_weapon_model(client, pacote::ARMA_BERETTA_R, {}, 512);
    ASSERT_TRUE(rifle && pistol);
    // Made z-up: the grip at the origin, the muzzle ahead along +y and a little up.
    EXPECT_TRUE(near(muzzle(*rifle), {0, pacote::COMPRIMENTO_FUZIL, 0.04f}));
    EXPECT_GT(muzzle(*pistol).y, 0.1f);

    struct Classe {
        const char* kind;
        const char* folder;
        const char* first_idle;
        const chara::SkinnedModel* weapon;   // held in the right hand, when it has a muzzle
    };
    const Classe classes[] = {{"Assault", "assultrifle", "AttackIdle.q8a", &*rifle},
                              {"Assault3", "assultrifle3", "AttackIdle.q8a", &*rifle},
                              {"HandGun", "handgun", "AttackIdle.q8a", &*pistol},
                              {"Knife", "knife", "AttackIdle.q8a", nullptr},
                              {"Throw", "throw", "AttackIdle.q8a", nullptr},
                              {"C4", "c4", "Idle.q8a", nullptr}};
    std::vector<glm::mat4> pose;
    for (auto [corpo, id] : {std::pair{"SWAT_Male", 601001u}, {"SWAT_Female", 601005u}}) {
        auto body = chara::build_character(client, *catalogue, id, false, 512, "1", nullptr);
        auto arms = chara::build_character(client, *catalogue, id, false, 512, "0", nullptr);
        ASSERT_TRUE(body && arms);
        const auto& k = body->skeleton;
        auto at = [&](const char* bone) { return glm::vec3(pose[k.find(bone).value()][3]); };
        const auto legs = bots::find_clip_by_suffix(
            anim::fetch_clips(client, pacote::pacote_animacoes(corpo, "Common"), "3pv/common/low_"), "Low_Stand_Idle.q8a");
        ASSERT_TRUE(legs);
        const auto legs_bound = anim::bind_clip(legs, k);

        // A weapon point whose axes are the weapon's: +y along `ahead`, +z up.
        auto expect_forward = [&](const glm::mat4& point, glm::vec3 ahead, const std::string& what) {
            EXPECT_GT(glm::dot(glm::normalize(glm::vec3(point[1])), ahead), 0.95f) << what;
            EXPECT_GT(glm::normalize(glm::vec3(point[2])).y, 0.9f) << what;
        };
        for (const float heading : {0.0f, 2.0f}) {
            const glm::mat4 root = teste::raiz_corpo({1, 0.5f, -3}, heading);
            const glm::vec3 ahead = teste::frente(heading);
            anim::pose_clip(k, root, nullptr, 0, nullptr, 0, {}, pose);   // the bind pose
            EXPECT_GT(at("Head").y, at("Pelvis").y + 0.5f) << corpo;
            EXPECT_GT(at("Pelvis").y, at("R Foot").y + 0.7f) << corpo;
            EXPECT_NEAR(at("R Foot").y, 0.5f + 0.08f * (id == 601005u ? 0.94f : 1.0f), 1e-4f) << corpo;
            EXPECT_GT(glm::dot(at("R Toe") - at("R Foot"), ahead), 0.1f) << corpo;   // toes ahead
            EXPECT_GT(glm::dot(at("R Hand") - at("L Hand"), glm::cross(ahead, glm::vec3(0, 1, 0))), 1.0f) << corpo;

            for (const Classe& c : classes) {
                const auto clips = anim::fetch_clips(client, pacote::pacote_animacoes(corpo, c.kind), "3pv/");
                for (const char* file : {"Up_AttackIdle.q8a", "Up_Move_AttackIdle.q8a"}) {
                    const auto torso = bots::find_clip_by_suffix(clips, fmt::format("{}/Common/{}", c.folder, file));
                    ASSERT_TRUE(torso) << c.folder << " " << file;
                    const auto bound = anim::bind_clip(torso, k);
                    for (const float t : {0.0f, 0.3f, 0.55f}) {
                        anim::pose_clip(k, root, &legs_bound, t, &bound, t, {}, pose);
                        const std::string what = fmt::format("{} {} {} {} at {}", corpo, heading, c.folder, file, t);
                        EXPECT_GT(at("Head").y, at("Pelvis").y + 0.5f) << what;
                        const glm::mat4 right = attach(*body, pose, "WeaponPointDummyRight");
                        expect_forward(right, ahead, what + " right");
                        expect_forward(attach(*body, pose, "WeaponPointDummyLeft"), ahead, what + " left");
                        // In front of the chest, at about its height.
                        const glm::vec3 grip(right[3]);
                        EXPECT_GT(glm::dot(grip - at("Spine3"), ahead), 0.15f) << what;
                        EXPECT_NEAR(grip.y, at("Spine3").y, 0.35f) << what;
                        if (!c.weapon) continue;
                        const glm::vec3 tip(right * glm::vec4(muzzle(*c.weapon), 1));
                        EXPECT_GT(glm::dot(glm::normalize(tip - grip), ahead), 0.95f) << what;
                    }
                }
            }
        }

        // First person: the arms' root, the eye (the neck moved by the character's camera
        // offset) at the view's origin; the weapon raised before it.
        const auto& ka = arms->skeleton;
        glm::vec3 camera(0);
        for (const auto& c : (*catalogue)["charas"])
            if (c["id"] == id)
                for (int i = 0; i < 3; ++i) camera[i] = c["fpsCam"][static_cast<std::size_t>(i)].get<float>();
        for (const Classe& c : classes) {
            const auto clips = anim::fetch_clips(client, pacote::pacote_animacoes(corpo, c.kind), "1pv/");
            for (const std::string& file : {std::string(c.first_idle), std::string("Change.q8a")}) {
                const auto held = bots::find_clip_by_suffix(clips, fmt::format("{}/Common/{}", c.folder, file));
                ASSERT_TRUE(held) << c.folder << " " << file;
                const auto bound = anim::bind_clip(held, ka);
                // The draw starts below the view: only its end is the hold.
                for (const float t : file == "Change.q8a" ? std::vector<float>{held->duration} : std::vector<float>{0, 0.7f}) {
                    anim::pose_clip(ka, teste::raiz_bracos(), nullptr, 0, &bound, t, {}, pose);
                    const glm::vec3 neck(pose[ka.find("Neck").value()][3]);
                    EXPECT_GT(neck.y, 1.3f);
                    const glm::mat4 view = glm::translate(glm::mat4(1), -(neck + camera));
                    const glm::mat4 right = view * attach(*arms, pose, "WeaponPointDummyRight");
                    const std::string what = fmt::format("{} 1pv {} {} at {}", corpo, c.folder, file, t);
                    expect_forward(right, {0, 0, -1}, what + " right");
                    expect_forward(view * attach(*arms, pose, "WeaponPointDummyLeft"), {0, 0, -1}, what + " left");
                    const glm::vec3 grip(right[3]);
                    // A little ahead of the eye, below it and to the right.
                    EXPECT_LT(grip.z, -0.27f) << what;
                    EXPECT_GT(grip.z, -0.52f) << what;
                    EXPECT_LT(grip.y, -0.12f) << what;
                    EXPECT_GT(grip.y, -0.33f) << what;
                    EXPECT_GT(grip.x, 0.05f) << what;
                    EXPECT_LT(grip.x, 0.22f) << what;
                    if (!c.weapon) continue;
                    const glm::vec3 tip(right * glm::vec4(muzzle(*c.weapon), 1));
                    EXPECT_GT(glm::dot(glm::normalize(tip - grip), glm::vec3(0, 0, -1)), 0.95f) << what;
                }
            }
        }
    }
}

// A clip list that cannot be fetched gives no clips and no log line, whatever the fault; other
// converted assets still log each failed attempt.
TEST_F(ServicoDeAnimacao, AFailedClipListIsEmptyAndLogsNothing) {
    const std::string common = pacote::pacote_animacoes("SWAT_Male", "Common");
    struct Case {
        const char* what;
        servico::Regra rule;
    };
    for (const auto& c : std::initializer_list<Case>{{"500", {.caminho = "/a/anims/*", .status = 500}},
                                                     {"cut", {.caminho = "/a/anims/*", .cortar = true}},
                                                     {"refused", {.caminho = "/a/anims/*", .recusar = true}}}) {
        local->servico->limpar_regras();
        local->servico->limpar_pedidos();
        local->servico->regra(c.rule);
        auto client = local->cliente(std::string("falha_") + c.what);
        ::testing::internal::CaptureStderr();
        const auto clips = anim::fetch_clips(client, common, "3pv/common/low_");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(clips.empty()) << c.what;
        EXPECT_EQ(local->servico->contar("/a/anims/"), 3u) << c.what;
        EXPECT_EQ(err.find("asset anims"), std::string::npos) << c.what << ": " << err;
    }
    local->servico->limpar_regras();
    local->servico->regra({.caminho = "/a/skinned/*", .status = 500});
    auto client = local->cliente("falha_skinned");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(client.get_asset("skinned", {{"path", "x"}}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("asset skinned"), std::string::npos);
    local->servico->limpar_regras();
}

TEST(Stub, ClipListsOfTheOfflineStubNameTheirMatchPieces) {
    auto client = content::ContentClient::new_stub({});
    const auto clips = anim::fetch_clips(client, "Dino/Raptor/Raptor.q8AnimPack", "3pv/,1pv/");
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]->name, "3pv/");
    EXPECT_EQ(clips[1]->name, "1pv/");
    EXPECT_EQ(client.request_log(), (std::vector<std::string>{"Dino/Raptor/Raptor.q8AnimPack|3pv/,1pv/"}));
}

// ---- On Mesa ----------------------------------------------------------------------------------

class DesenhoDeAnimacao : public ::testing::TestWithParam<plat::TipoContexto> {
protected:
    void open(std::uint32_t w, std::uint32_t h) {
        auto c = teste::ContextoGl::criar(GetParam(), w, h);
        ASSERT_TRUE(c) << c.error();
        ctx = std::move(*c);
    }
    gfx::Renderer& r() { return *ctx->r; }
    // The frame, also written as build/fotos/<name>_<context>.png for the eye.
    imagem::RgbaImage photo(const std::string& name) {
        auto img = ctx->ler();
        auto png = imagem::encode_png(img);
        EXPECT_TRUE(png) << png.error();
        const fs::path file = fs::path(TARVIX_BUILD_DIR) / "fotos" / (name + "_" + teste::nome_contexto(GetParam()) + ".png");
        fs::create_directories(file.parent_path());
        if (png) {
            EXPECT_TRUE(lib::write_file_atomic(file, *png));
        }
        return img;
    }
    // The pixel where `p` lands through `vp` on a w x h frame.
    static std::pair<std::uint32_t, std::uint32_t> project(const glm::mat4& vp, glm::vec3 p, std::uint32_t w,
                                                           std::uint32_t h) {
        const glm::vec4 c = vp * glm::vec4(p, 1);
        return {static_cast<std::uint32_t>((c.x / c.w + 1) / 2 * float(w)),
                static_cast<std::uint32_t>((1 - c.y / c.w) / 2 * float(h))};
    }
    std::unique_ptr<teste::ContextoGl> ctx;
};

// A bar of two bones, the lower half on "Base" and the upper on "Ponta" (whose joint is at
// y 0.5); a clip turns "Ponta" a quarter about z over one second. Drawn with an orthographic
// view of [-1.2, 1.2] on both axes.
TEST_P(DesenhoDeAnimacao, ATwoBoneBarBentByAClip) {
    constexpr std::uint32_t W = 120, H = 120;
    open(W, H);
    chara::SkinnedModel bar;
    bar.skeleton = skeleton({{"Base", -1, {0, 0, 0}}, {"Ponta", 0, {0, 0.5f, 0}}});
    chara::SkinnedSubMesh mesh;
    for (auto [y0, y1, slot] : {std::tuple{0.0f, 0.5f, 0.0f}, {0.5f, 1.0f, 1.0f}}) {
        const auto base = static_cast<std::uint16_t>(mesh.vertices.size() / chara::kSkinnedFloats);
        for (auto [x, y] : {std::pair{-0.06f, y0}, {0.06f, y0}, {0.06f, y1}, {-0.06f, y1}})
            mesh.vertices.insert(mesh.vertices.end(), {x, y, 0, 0, 0, 1, 0, 0, slot, 0, 0, 0, 1, 0, 0, 0});
        for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(static_cast<std::uint16_t>(base + i));
    }
    mesh.palette = {0, 1};
    bar.sub_meshes.push_back(mesh);
    bar.materials.push_back({});
    const std::uint32_t model = r().upload_skinned_model(bar);

    const auto bend = clip(R"([{"name": "dobra", "tracks": [{"bone": "Ponta", "times": [0, 1],
        "r": [0, 0, 0, 1, 0, 0, 0.7071068, 0.7071068]}]}])");
    anim::ClipPlayer player;
    player.play("dobra", anim::bind_clip(bend, bar.skeleton), true, 0, 1);
    const glm::mat4 mvp = glm::ortho(-1.2f, 1.2f, -1.2f, 1.2f, -1.0f, 1.0f);
    auto shown = [&](const imagem::RgbaImage& img, float x, float y) {
        const auto px = static_cast<std::uint32_t>((x / 1.2f + 1) / 2 * W);
        const auto py = static_cast<std::uint32_t>((1 - y / 1.2f) / 2 * H);
        return !static_cast<bool>(teste::perto(teste::pixel(img, px, py), {115, 140, 166}, 2));
    };
    struct Case {
        float time;
        std::vector<std::pair<float, float>> lit, clear;
    };
    std::vector<glm::mat4> pose, skin;
    float played = 0;
    for (const auto& c : std::vector<Case>{
             {0, {{0, 0.25f}, {0, 0.8f}}, {{-0.3f, 0.5f}, {-0.21f, 0.71f}}},
             {0.5f, {{0, 0.25f}, {-0.21f, 0.71f}}, {{0, 0.8f}, {-0.3f, 0.5f}}},   // 45 degrees
             {1.0f, {{0, 0.25f}, {-0.3f, 0.5f}}, {{0, 0.8f}, {-0.21f, 0.71f}}},   // along -x
             {3.0f, {{0, 0.25f}, {-0.3f, 0.5f}}, {{0, 0.8f}}},                    // held
         }) {
        player.advance(c.time - played);
        played = c.time;
        anim::pose_layers(bar.skeleton, glm::mat4(1), player.layers(), pose);
        anim::skinning_matrices(bar.skeleton, pose, skin);
        const gfx::SkinnedInstance instance{model, skin, static_cast<std::uint32_t>(skin.size())};
        r().draw_world(W, H, glm::vec3(0), glm::mat4(1), mvp, std::span(&instance, 1));
        const auto img = ctx->ler();
        for (auto [x, y] : c.lit) EXPECT_TRUE(shown(img, x, y)) << c.time << ": " << x << "," << y;
        for (auto [x, y] : c.clear) EXPECT_FALSE(shown(img, x, y)) << c.time << ": " << x << "," << y;
    }
}

// The red default runs with a rifle while a second one lies dead, both posed by the pack's
// clips through the local service under the body's root matrix, the K-2 in the runner's
// right weapon point; written as a photo for the eye.
TEST_P(DesenhoDeAnimacao, PackCharactersPosedByTheirClips) {
    constexpr std::uint32_t W = 320, H = 240;
    open(W, H);
    const teste::ServicoTeste local("anim_gl");
    auto client = local.cliente();
    auto catalogue = chara::fetch_catalogue(client);
    ASSERT_TRUE(catalogue) << catalogue.error();
    auto body = chara::build_character(client, *catalogue, 601001, false, 512, "1", nullptr);
    ASSERT_TRUE(body) << body.error();
    auto rifle = weapon::build_weapon_model(client, pacote::ARMA_K2, {}, 512);
    ASSERT_TRUE(rifle) << rifle.error();
    const std::uint32_t model = r().upload_skinned_model(*body), gun = r().upload_skinned_model(*rifle);
    const auto& k = body->skeleton;
    const auto lower = anim::fetch_clips(client, pacote::pacote_animacoes("SWAT_Male", "Common"), "");
    const auto upper = anim::fetch_clips(client, pacote::pacote_animacoes("SWAT_Male", "Assault"), "3pv/");
    const auto run = bots::find_clip_by_suffix(lower, "Low_Stand_MoveFront.q8a");
    const auto aim = bots::find_clip_by_suffix(upper, "assultrifle/Common/Up_AttackIdle.q8a");
    const auto death = bots::find_clip_by_suffix(lower, "Stand_DeathFrontA1.q8a");
    ASSERT_TRUE(run && aim && death);

    anim::ClipPlayer legs, torso, dead;
    legs.play("corre", anim::bind_clip(run, k), false, 0, 1);
    torso.play("mira", anim::bind_clip(aim, k), false, 0, 1);
    dead.play("morte", anim::bind_clip(death, k), true, 0, 1);
    legs.advance(0.175f);   // a quarter of the stride: legs apart
    dead.advance(5);
    std::vector<glm::mat4> pose, skin_runner, skin_dead;
    anim::pose_upper_lower(k, teste::raiz_corpo({0.7f, 0, 0}), legs.layers(), torso.layers(), {}, pose);
    anim::skinning_matrices(k, pose, skin_runner);
    // The rifle in its bind pose: every bone's matrix is the hand's.
    const glm::mat4 hand = attach(*body, pose, "WeaponPointDummyRight");
    const std::vector<glm::mat4> skin_rifle(rifle->skeleton.bone_count(), hand);
    anim::pose_upper_lower(k, teste::raiz_corpo({-0.7f, 0, 0}), dead.layers(), {}, {}, pose);
    anim::skinning_matrices(k, pose, skin_dead);

    const glm::vec3 eye(2.2f, 1.5f, -2.6f);
    const glm::mat4 view = glm::lookAt(eye, glm::vec3(0, 0.8f, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), float(W) / H, 0.1f, 100.0f);
    const std::vector<gfx::SkinnedInstance> both = {{model, skin_runner, static_cast<std::uint32_t>(skin_runner.size())},
                                                    {model, skin_dead, static_cast<std::uint32_t>(skin_dead.size())},
                                                    {gun, skin_rifle, static_cast<std::uint32_t>(skin_rifle.size())}};
    r().draw_world(W, H, eye, view, projection, both);
    const auto img = photo("animacao");

    auto reddish = [&](glm::vec3 p) {
        const auto [x, y] = project(projection * view, p, W, H);
        const teste::Cor c = teste::pixel(img, x, y);
        return c.r > c.b + 40;
    };
    EXPECT_TRUE(reddish({0.7f, 1.25f, 0}));   // the runner's vest
    // The rifle's barrel (a pixel or two thick here) shows ahead of the runner.
    for (const float share : {0.6f, 0.75f, 0.9f}) {
        const glm::vec3 barrel(hand * glm::vec4(muzzle(*rifle) * share, 1));
        EXPECT_LT(barrel.z, -0.4f);
        const auto [bx, by] = project(projection * view, barrel, W, H);
        bool shown = false;
        for (std::uint32_t y = by - 1; y <= by + 1; ++y)
            for (std::uint32_t x = bx - 1; x <= bx + 1; ++x)
                shown = shown || !teste::perto(teste::pixel(img, x, y), {115, 140, 166}, 8);
        EXPECT_TRUE(shown) << share;
    }
    // The dead body's chest no longer stands where it stood, and the vest lies low behind it.
    EXPECT_FALSE(reddish({-0.7f, 1.25f, 0}));
    const glm::vec3 chest = glm::vec3(skin_dead[k.find("Spine2").value()] * glm::vec4(0, 0, 1.27f, 1));
    EXPECT_LT(chest.y, 0.6f);
    EXPECT_GT(chest.z, 0.5f);   // fell backwards, away from a hit from the front
}

// The first-person arms of the red default posed by the rifle hold under the arms' root
// matrix, the neck (with the camera offset) at the view's origin, the K-2 in the right
// weapon point: drawn by the first-person pass, the rifle reaches from the lower right
// toward the middle of the view; written as a photo for the eye.
TEST_P(DesenhoDeAnimacao, FirstPersonArmsHoldTheRifleForward) {
    constexpr std::uint32_t W = 320, H = 240;
    open(W, H);
    const teste::ServicoTeste local("anim_fp");
    auto client = local.cliente();
    auto catalogue = chara::fetch_catalogue(client);
    ASSERT_TRUE(catalogue) << catalogue.error();
    auto arms = chara::build_character(client, *catalogue, 601001, false, 512, "0", nullptr);
    auto rifle = weapon::build_weapon_model(client, pacote::ARMA_K2, {}, 512);
    ASSERT_TRUE(arms && rifle);
    const auto held = bots::find_clip_by_suffix(
        anim::fetch_clips(client, pacote::pacote_animacoes("SWAT_Male", "Assault"), "1pv/"), "assultrifle/Common/AttackIdle.q8a");
    ASSERT_TRUE(held);
    const auto& k = arms->skeleton;
    const auto bound = anim::bind_clip(held, k);
    std::vector<glm::mat4> pose, skin;
    anim::pose_clip(k, teste::raiz_bracos(), nullptr, 0, &bound, 0.5f, {}, pose);
    // The character's camera offset from the neck, as the catalogue gives it.
    const auto& cam = (*catalogue)["charas"][0]["fpsCam"];
    ASSERT_EQ(cam.size(), 3u);
    const glm::vec3 offset(cam[0].get<float>(), cam[1].get<float>(), cam[2].get<float>());
    const glm::mat4 to_view = glm::translate(glm::mat4(1), -(offset + glm::vec3(pose[k.find("Neck").value()][3])));
    anim::skinning_matrices(k, pose, skin);
    for (auto& m : skin) m = to_view * m;
    const glm::mat4 hand = to_view * attach(*arms, pose, "WeaponPointDummyRight");

    const glm::mat4 projection = glm::perspective(glm::radians(90.0f), float(W) / H, 0.05f, 100.0f);
    const std::vector<gfx::SkinnedInstance> drawn = {
        {r().upload_skinned_model(*arms), skin, static_cast<std::uint32_t>(skin.size())},
        {r().upload_skinned_model(*rifle), std::vector<glm::mat4>(rifle->skeleton.bone_count(), hand),
         static_cast<std::uint32_t>(rifle->skeleton.bone_count())}};
    r().draw_world(W, H, glm::vec3(0), glm::mat4(1), projection, {});
    r().draw_first_person(projection, drawn, false);
    const auto img = photo("primeira_pessoa");

    auto covered = [&](glm::vec3 p) {
        const auto [x, y] = project(projection, p, W, H);
        return !teste::perto(teste::pixel(img, x, y), {115, 140, 166}, 8);
    };
    const glm::vec3 grip(hand[3]), tip(hand * glm::vec4(muzzle(*rifle), 1));
    const auto [gx, gy] = project(projection, grip, W, H);
    const auto [tx, ty] = project(projection, tip, W, H);
    // The muzzle is farther into the view than the grip: nearer the middle, higher up.
    EXPECT_LT(tip.z, grip.z - 0.6f);
    EXPECT_LT(std::abs(int(tx) - int(W / 2)), std::abs(int(gx) - int(W / 2)));
    EXPECT_LT(ty, gy);
    EXPECT_GT(ty, H / 2);   // still below the middle, where the aim is
    EXPECT_TRUE(covered(grip + (tip - grip) * 0.8f));   // the barrel
    EXPECT_TRUE(teste::perto(teste::pixel(img, W / 2, 8), {115, 140, 166}, 1));   // the top stays clear
}

INSTANTIATE_TEST_SUITE_P(Contextos, DesenhoDeAnimacao, ::testing::Values(plat::TipoContexto::Es20, plat::TipoContexto::Gl21),
                         [](const auto& info) { return teste::nome_contexto(info.param); });

}  // namespace
