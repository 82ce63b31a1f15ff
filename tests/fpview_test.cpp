// The first-person view driven frame by frame at 60 fps with the pack's weapons, loaded as a
// training match loads them (arms, first-person sets, weapon models): automatic rhythm,
// semi-automatic and burst fire, dry clicks, magazine, shell-by-shell and pump reloads,
// bolt cycles, grenade pin and throw, knife, dual pistols, the extension's launcher and
// blade, sound cues and the KV_FP freeze; the weapon models' own clips moving their parts
// the right way; and, on small hand-made skeletons, the arms palette, the neck, the attach
// matrices, the left-hand grip and the fallback set against hand-computed matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "mundo/fp.hpp"
#include "mundo/world.hpp"
#include "servico_teste.hpp"

namespace {

using fp::FirstPersonView;

constexpr float kDt = 1.0f / 60;
constexpr std::uint64_t kGround = fp::kInputOnGround;
constexpr std::uint64_t kFire = fp::kInputOnGround | fp::kInputFire;

// With the royale's bolt actions: M24, Kar98k, AWM.
const std::vector<std::string> kOthers = {"202003", "103003", "105003", "106001", "103015",
                                          "103020", "202010", "105002", "105068", "105072"};

bool near(const glm::mat4& a, const glm::mat4& b, float eps = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(a[c][r] - b[c][r]) > eps) return false;
    return true;
}

std::string show(const glm::mat4& m) {
    std::string out;
    for (int c = 0; c < 4; ++c) out += fmt::format("({} {} {} {}) ", m[c][0], m[c][1], m[c][2], m[c][3]);
    return out;
}

// A KV_FP value for the length of a test.
struct KvFp {
    explicit KvFp(std::string_view v) { lib::env::set("KV_FP", v); }
    ~KvFp() { lib::env::unset("KV_FP"); }
};

// The training match's world with the other weapons the tests need, loaded once.
class Vista : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        local = new teste::ServicoTeste("fpview");
        auto client = local->cliente();
        const world::CharacterChoice own{"601001", 0, lib::Json()};
        auto w = world::load_match_world(client, "arena", 64, std::string("103004"), std::span(&own, 1), {}, kOthers, own,
                                         std::nullopt);
        if (w) mundo = new world::World(std::move(*w));
        else ADD_FAILURE() << w.error();
    }
    static void TearDownTestSuite() {
        delete mundo;
        delete local;
        mundo = nullptr;
        local = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(mundo);
        ASSERT_TRUE(mundo->arms_model);
        tagrules::set_items({});
        tagrules::set_tuning({});
    }
    void TearDown() override {
        tagrules::set_items({});
        tagrules::set_tuning({});
    }

    static const weapon::WeaponDef& def(std::string_view code) {
        if (mundo->primary.code == code) return mundo->primary;
        for (const auto& e : mundo->kit)
            if (e.def.code == code) return e.def;
        for (const auto& e : mundo->others)
            if (e.def.code == code) return e.def;
        ADD_FAILURE() << "sem arma " << code;
        return mundo->primary;
    }
    static FirstPersonView view(const weapon::WeaponDef& d) {
        auto v = FirstPersonView::create(d);
        v.set_anim_set(mundo->weapon_assets(d));
        EXPECT_TRUE(v.anim_set) << d.code;
        return v;
    }
    static FirstPersonView view(std::string_view code) { return view(def(code)); }

    static inline teste::ServicoTeste* local = nullptr;
    static inline world::World* mundo = nullptr;
};

// A view driven one 60 fps frame at a time, with what each frame gave.
struct Rodada {
    FirstPersonView v;
    const world::World& w;
    std::vector<float> hits;          // clock at every frame whose update reported an attack
    std::vector<float> dry_clicks;
    std::vector<std::string> states;  // each new arms state, in order
    std::vector<std::pair<float, std::string>> sounds;

    Rodada(FirstPersonView view, const world::World& world) : v(std::move(view)), w(world) {}
    bool frame(std::uint64_t input, float dt = kDt) {
        const auto& c = w.camera_offset;
        const bool hit = v.update(w.arms_clips, *w.arms_model, {c[0], c[1], c[2]}, input, dt);
        if (hit) hits.push_back(v.now);
        if (v.dry_click) dry_clicks.push_back(v.now);
        if (states.empty() || states.back() != v.state) states.push_back(v.state);
        for (auto& s : v.due_sounds) sounds.emplace_back(v.now, std::move(s));
        v.due_sounds.clear();
        return hit;
    }
    void run(float seconds, std::uint64_t input) {
        for (int i = 0, n = static_cast<int>(std::lround(seconds * 60)); i < n; ++i) frame(input);
    }
    // Past the draw, looping with the weapon free.
    void ready() {
        frame(kGround);
        while (v.now < v.busy_until) frame(kGround);
        hits.clear();
        states.clear();
        sounds.clear();
    }
    bool played(std::string_view s) const { return std::find(states.begin(), states.end(), s) != states.end(); }
};

// ---- Firing ---------------------------------------------------------------------------------

TEST_F(Vista, AutomaticFireKeepsAnEvenRhythmOnThePreviousShotTime) {
    Rodada r{view("103004"), *mundo};
    ASSERT_TRUE(r.v.automatic);
    r.ready();
    r.run(1.0f, kFire);
    // Shot times build on the previous shot, so the rhythm is the interval plus one frame
    // on average (0.0917 s) even though no frame falls on it; counting from the frame time
    // would give one shot every 6 frames (0.1 s).
    ASSERT_GE(r.hits.size(), 10u);
    const float mean = (r.hits.back() - r.hits.front()) / float(r.hits.size() - 1);
    EXPECT_NEAR(mean, 0.075f + kDt, 0.004f);
    for (std::size_t i = 1; i < r.hits.size(); ++i) {
        const float gap = r.hits[i] - r.hits[i - 1];
        EXPECT_TRUE(std::abs(gap - 5 * kDt) < 1e-3f || std::abs(gap - 6 * kDt) < 1e-3f) << gap;
    }
    EXPECT_EQ(r.v.mag_count, 30u - r.hits.size());
    EXPECT_EQ(r.v.reserve_count, 90u);
}

TEST_F(Vista, EmptyMagazineClicksDryOrReloads) {
    // Nothing left at all: one dry click at most every 0.3 s, and no reload.
    Rodada dry{view("103004"), *mundo};
    dry.ready();
    dry.v.mag_count = 0;
    dry.v.reserve_count = 0;
    dry.run(1.0f, kFire);
    ASSERT_EQ(dry.dry_clicks.size(), 4u);
    for (std::size_t i = 1; i < dry.dry_clicks.size(); ++i) {
        const float gap = dry.dry_clicks[i] - dry.dry_clicks[i - 1];
        EXPECT_GT(gap, 0.3f - 1e-4f);
        EXPECT_LT(gap, 0.3f + kDt + 1e-3f);
    }
    EXPECT_TRUE(dry.hits.empty());
    EXPECT_EQ(dry.v.reload_timer, 0);

    // With a reserve, pressing fire starts the reload instead.
    Rodada reload{view("103004"), *mundo};
    reload.ready();
    reload.v.mag_count = 0;
    reload.frame(kFire);
    EXPECT_TRUE(reload.dry_clicks.empty());
    EXPECT_GT(reload.v.reload_timer, 0);
    EXPECT_TRUE(reload.v.reload_started);
}

TEST_F(Vista, SemiAutomaticFiresOncePerPressAndKeepsAnEarlyPress) {
    for (const float tuning : {0.0f, 0.1f}) {
        SCOPED_TRACE(tuning);
        tagrules::set_tuning({{"WeaponFireSpeed", tuning}});
        Rodada r{view("202003"), *mundo};
        ASSERT_FALSE(r.v.automatic);
        r.ready();
        r.run(1.0f, kFire);
        EXPECT_EQ(r.hits.size(), 1u);   // held: nothing more
        // Released for a frame and pressed again while the weapon is still busy: the press
        // waits and fires the moment the interval is over.
        r.hits.clear();
        r.frame(kGround);
        r.frame(kFire);
        ASSERT_EQ(r.hits.size(), 1u);
        const float first = r.hits[0];
        r.frame(kGround);
        r.run(0.5f, kFire);
        ASSERT_EQ(r.hits.size(), 2u);
        const float interval = 0.22f + tuning;
        EXPECT_GE(r.hits[1] - first, interval - 1e-4f);
        EXPECT_LT(r.hits[1] - first, interval + kDt + 1e-4f);
    }
}

TEST_F(Vista, BurstOfThreeFromOnePress) {
    Rodada r{view("103003"), *mundo};
    ASSERT_EQ(r.v.weapon.burst, 3u);
    r.ready();
    r.run(2.0f, kFire);
    ASSERT_EQ(r.hits.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_GE(r.hits[i] - r.hits[i - 1], r.v.fire_delay - 1e-4f);
        EXPECT_LT(r.hits[i] - r.hits[i - 1], r.v.fire_delay + kDt + 1e-4f);
    }
    EXPECT_EQ(r.v.mag_count, 27u);
    // Another press gives another burst.
    r.frame(kGround);
    r.run(1.0f, kFire);
    EXPECT_EQ(r.hits.size(), 6u);

    // Two cartridges left: the burst ends after two, and the empty magazine reloads.
    Rodada two{view("103003"), *mundo};
    two.ready();
    two.v.mag_count = 2;
    two.run(1.0f, kFire);
    EXPECT_EQ(two.hits.size(), 2u);
    EXPECT_EQ(two.v.burst_left, 0u);
    EXPECT_EQ(two.v.mag_count, 0u);
    EXPECT_GT(two.v.reload_timer, 0);
}

// ---- Reloads ----------------------------------------------------------------------------------

TEST_F(Vista, MagazineReloadMovesTheReserveWithItsCuesAndTheLeftHand) {
    Rodada r{view("103004"), *mundo};
    const auto& preload = r.v.preload_sounds;
    EXPECT_NE(std::find(preload.begin(), preload.end(), "sound/weapon/common/wm_magin.wav"), preload.end());
    r.ready();
    r.v.mag_count = 12;
    r.v.reserve_count = 10;
    r.frame(fp::kInputOnGround | fp::kInputReload);
    const float start = r.v.now;
    // The arms' clip (2.0 s) is slowed to the weapon's reload time (2.4 s).
    EXPECT_NEAR(r.v.reload_timer, 2.4f - kDt, 1e-4f);
    EXPECT_EQ(r.v.state, "reload");
    ASSERT_TRUE(r.v.weapon_player.current);
    EXPECT_EQ(r.v.weapon_player.current->name, "reload");
    EXPECT_EQ(r.v.pending_action_clip, "assultrifle/K2/Up_Reload.q8a");
    EXPECT_TRUE(r.v.weapon_in_left_hand);   // the K-2 changes magazines in the left hand

    // Fire does nothing meanwhile; the cartridges move at the end.
    r.run(2.3f, kFire);
    EXPECT_TRUE(r.hits.empty());
    EXPECT_EQ(r.v.mag_count, 12u);
    EXPECT_TRUE(r.v.weapon_in_left_hand);
    r.run(0.1f, kGround);
    EXPECT_EQ(r.v.mag_count, 22u);
    EXPECT_EQ(r.v.reserve_count, 0u);
    EXPECT_EQ(r.v.reload_timer, 0);
    EXPECT_FALSE(r.v.weapon_in_left_hand);
    EXPECT_EQ(r.v.weapon_player.current->name, "idle");   // back in the right hand, the model idles

    // The catalogue's cues at 0.35 s and 1.55 s, on the clip's time.
    ASSERT_EQ(r.sounds.size(), 2u);
    EXPECT_EQ(r.sounds[0].second, "sound/weapon/common/wm_magout.wav");
    EXPECT_EQ(r.sounds[1].second, "sound/weapon/common/wm_magin.wav");
    EXPECT_NEAR(r.sounds[0].first - start, 0.35f, kDt + 1e-3f);
    EXPECT_NEAR(r.sounds[1].first - start, 1.55f, kDt + 1e-3f);

    // A full magazine or an empty reserve has nothing to reload.
    r.frame(fp::kInputOnGround | fp::kInputReload);
    EXPECT_EQ(r.v.reload_timer, 0);
}

TEST_F(Vista, ShellByShellReloadEndsWithThePump) {
    struct Case {
        std::uint32_t mag, reserve;
        std::uint32_t want_mag, want_reserve;
        std::size_t shells;
    };
    for (const auto& c : {Case{0, 3, 3, 0, 3}, Case{5, 10, 7, 8, 2}}) {
        SCOPED_TRACE(c.mag);
        Rodada r{view("106001"), *mundo};
        ASSERT_TRUE(r.v.weapon.single_reload && r.v.weapon.pump && r.v.weapon.magReady);
        r.ready();
        r.v.mag_count = c.mag;
        r.v.reserve_count = c.reserve;
        r.frame(fp::kInputOnGround | fp::kInputReload);
        EXPECT_EQ(r.v.state, "ready");
        EXPECT_TRUE(r.v.shell_reload);
        // One shell each half second after the ready step.
        std::vector<std::uint32_t> counts{r.v.mag_count};
        while (r.v.shell_reload) {
            r.frame(kGround);
            if (r.v.mag_count != counts.back()) counts.push_back(r.v.mag_count);
        }
        EXPECT_EQ(counts.size(), c.shells + 1);
        EXPECT_EQ(r.v.mag_count, c.want_mag);
        EXPECT_EQ(r.v.reserve_count, c.want_reserve);
        EXPECT_EQ(r.v.state, "bolt");   // the pump, from empty or after the ready step
        EXPECT_FALSE(r.v.pump_pending);
        EXPECT_GT(r.v.busy_until, r.v.now);
        EXPECT_EQ(r.states, (std::vector<std::string>{"ready", "reload", "bolt"}));
        r.run(1.0f, kGround);
        EXPECT_EQ(r.v.state, "idle");
    }
}

TEST_F(Vista, FireCutsAShellReloadShort) {
    // With a ready step the pump is pending: it comes first, then the shot. Without, the
    // shot goes at once.
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready);
        weapon::WeaponDef d = def("106001");
        d.magReady = ready;
        Rodada r{view(d), *mundo};
        r.ready();
        r.v.mag_count = 2;
        r.frame(fp::kInputOnGround | fp::kInputReload);
        while (r.v.mag_count < 4) r.frame(kGround);
        r.frame(kFire);
        const float pressed = r.v.now;
        EXPECT_FALSE(r.v.shell_reload);
        if (ready) {
            EXPECT_TRUE(r.hits.empty());
            EXPECT_EQ(r.v.state, "bolt");
            r.run(1.0f, kFire);
            ASSERT_EQ(r.hits.size(), 1u);
            EXPECT_NEAR(r.hits[0] - pressed, 0.6f, kDt + 1e-3f);   // the pump's length
        } else {
            ASSERT_EQ(r.hits.size(), 1u);
            EXPECT_EQ(r.hits[0], pressed);
        }
        EXPECT_EQ(r.v.mag_count, 3u);
    }
}

TEST_F(Vista, BoltAndPumpCyclesFollowTheShot) {
    struct Case {
        std::string code, cycle;
        bool left_hand;
    };
    for (const auto& c : {Case{"105003", "bolt", true}, Case{"106001", "fireBolt", false}, Case{"105002", "bolt", true},
                          Case{"105068", "bolt", true}, Case{"105072", "bolt", true}}) {
        SCOPED_TRACE(c.code);
        Rodada r{view(c.code), *mundo};
        r.ready();
        r.frame(kFire);
        ASSERT_EQ(r.hits.size(), 1u);
        const float shot = r.v.now;
        EXPECT_EQ(r.v.bolt_state, c.cycle);
        EXPECT_NEAR(r.v.bolt_timer, 0.15f - kDt, 1e-4f);   // after the arms' shot clip
        bool left = false;
        while (r.v.now < shot + 0.5f) {
            r.frame(kGround);
            if (r.v.state == c.cycle) left = left || r.v.weapon_in_left_hand;
        }
        EXPECT_TRUE(r.played(c.cycle));
        EXPECT_EQ(left, c.left_hand);   // the AWP's bolt is worked by the left hand
        EXPECT_TRUE(r.v.leave_scope);
        EXPECT_TRUE(r.v.bolt_event);
        EXPECT_NEAR(r.v.bolt_end - shot, 0.15f + (c.cycle == "bolt" ? 1.1f : 0.6f), kDt + 1e-3f);
        EXPECT_GE(r.v.busy_until - shot, r.v.weapon.delay - 1e-4f);
    }
}

// ---- Grenade, knife, dual ---------------------------------------------------------------------

TEST_F(Vista, GrenadeIsThrownOnRelease) {
    Rodada r{view("k400"), *mundo};
    // A press and release while the view is still drawing throws nothing.
    r.frame(kFire);
    r.frame(kFire);
    r.frame(kGround);
    EXPECT_FALSE(r.v.pin_pulled);
    EXPECT_EQ(r.v.mag_count, 1u);
    r.ready();

    r.run(1.0f, kFire);
    EXPECT_TRUE(r.hits.empty());
    EXPECT_TRUE(r.v.pin_pulled);
    EXPECT_EQ(r.v.state, "pin");
    EXPECT_EQ(r.v.pending_action_clip, "throw/Common/Up_AttackA.q8a");
    EXPECT_TRUE(r.frame(kGround));
    EXPECT_EQ(r.v.mag_count, 0u);
    EXPECT_EQ(r.v.state, "fire");
    EXPECT_EQ(r.v.pending_action_clip, "throw/Common/Up_AttackC.q8a");
    // Nothing left to pull.
    r.run(2.0f, kFire);
    r.run(0.1f, kGround);
    EXPECT_EQ(r.hits.size(), 1u);
    EXPECT_FALSE(r.v.pin_pulled);
}

TEST_F(Vista, BombIsPlantedWhileAllowed) {
    const auto c4 = weapon::builtin_equipment("c4");
    ASSERT_TRUE(c4);
    Rodada r{view(*c4), *mundo};
    r.ready();
    // Held fire does nothing by itself: the frame says where planting is allowed.
    r.run(0.5f, kFire);
    EXPECT_EQ(r.v.state, "idle");
    EXPECT_FALSE(r.v.pending_action_clip);
    r.v.plant_allowed = true;
    r.frame(kGround);
    EXPECT_EQ(r.v.state, "fire");
    EXPECT_EQ(r.v.pending_action_clip, "c4/Common/Up_Install.q8a");
    // The install clip holds past its end while planting stays allowed, and never fires.
    r.run(4.0f, kFire);
    EXPECT_EQ(r.v.state, "fire");
    EXPECT_TRUE(r.hits.empty());
    EXPECT_EQ(r.v.mag_count, 1u);
    r.v.plant_allowed = false;
    r.frame(kGround);
    r.frame(kGround);
    EXPECT_EQ(r.v.state, "idle");
}

TEST_F(Vista, ExtraAmmoGoesToThrowablesOnly) {
    tagrules::set_items(std::vector<std::int64_t>{35});
    EXPECT_EQ(FirstPersonView::create(def("k400")).mag_count, 2u);
    EXPECT_EQ(FirstPersonView::create(def("103004")).mag_count, 30u);
}

TEST_F(Vista, KnifeWaitsForItsDelayAndItsClip) {
    Rodada r{view("m7"), *mundo};
    ASSERT_GT(r.v.anim_set->knife_attack_length, r.v.weapon.delay);
    r.ready();
    r.run(2.0f, kFire);
    ASSERT_GE(r.hits.size(), 3u);
    const float g = r.v.anim_set->knife_attack_length;
    for (std::size_t i = 1; i < r.hits.size(); ++i) {
        EXPECT_GE(r.hits[i] - r.hits[i - 1], g - 1e-4f);
        EXPECT_LT(r.hits[i] - r.hits[i - 1], g + kDt + 1e-4f);
    }
    EXPECT_EQ(r.v.pending_action_clip, "knife/Common/Up_Attack.q8a");
    EXPECT_FALSE(r.v.melee_hit);

    // The secondary attack stabs and waits "delay2".
    r.run(1.0f, kGround);
    r.hits.clear();
    EXPECT_TRUE(r.frame(fp::kInputOnGround | fp::kInputSecondary));
    EXPECT_TRUE(r.v.secondary_attack);
    EXPECT_EQ(r.v.state, "stab");
    EXPECT_EQ(r.v.pending_action_clip, "knife/Common/Up_AttackStab.q8a");
    r.run(0.9f, fp::kInputOnGround | fp::kInputSecondary);
    EXPECT_EQ(r.hits.size(), 1u);
    r.run(0.2f, fp::kInputOnGround | fp::kInputSecondary);
    EXPECT_EQ(r.hits.size(), 2u);
}

TEST_F(Vista, DualPistolsAlternateHandsStartingLeft) {
    Rodada r{view("202010"), *mundo};
    ASSERT_TRUE(r.v.weapon.dual_model);
    r.ready();
    ASSERT_TRUE(r.v.left_arms_player.current);
    EXPECT_EQ(r.v.left_arms_player.current->name, "idle");
    EXPECT_FALSE(r.v.left_weapon_palette.empty());
    // The left model hangs on the left hand's point.
    const auto& point = mundo->arms_model->attach_points.at("WeaponPointDummyLeft");
    const glm::mat4 shift = glm::translate(glm::mat4(1), -r.v.neck_position);
    EXPECT_TRUE(near(r.v.left_weapon_attach, shift * r.v.arms_pose[point.bone] * point.offset, 1e-4f));

    r.frame(kFire);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.v.left_arms_player.current->name, "fire");
    EXPECT_EQ(r.v.left_weapon_player.current->name, "fire");
    EXPECT_NE(r.v.state, "fire");   // the right arm stays
    r.frame(kGround);
    for (int i = 0; i < 30 && r.hits.size() < 2; ++i) r.frame(kFire);
    ASSERT_EQ(r.hits.size(), 2u);
    EXPECT_EQ(r.v.state, "fire");
    EXPECT_EQ(r.v.left_weapon_player.current->name, "idle");
}

// ---- Extension ----------------------------------------------------------------------------------

TEST_F(Vista, LauncherLoadsOnceAndFiresItsGrenades) {
    Rodada r{view("103015"), *mundo};
    ASSERT_EQ(r.v.weapon.ext_mode, 0u);
    r.ready();
    EXPECT_TRUE(r.v.toggle_extension(mundo->arms_model->skeleton));
    EXPECT_TRUE(r.v.extension_on);
    EXPECT_EQ(r.v.state, "extOn");
    EXPECT_EQ(r.v.launcher_count, 1u);
    EXPECT_EQ(r.v.launcher_spare, 3u);
    EXPECT_FALSE(r.v.toggle_extension(mundo->arms_model->skeleton));   // busy switching

    // Held: a grenade, a second later a reload of 2.5 s, then the next grenade.
    int fired = 0;
    std::vector<float> times;
    for (int i = 0; i < 6 * 60; ++i) {
        r.frame(kFire);
        if (r.v.launcher_fired) times.push_back(r.v.now), ++fired;
    }
    ASSERT_EQ(fired, 2);
    EXPECT_NEAR(times[1] - times[0], 3.5f, 2 * kDt + 1e-3f);
    EXPECT_TRUE(r.hits.empty());      // launcher grenades are no shots of the gun
    EXPECT_EQ(r.v.mag_count, 30u);
    EXPECT_EQ(r.v.launcher_spare, 1u);   // reloaded twice: after each grenade
    EXPECT_EQ(r.v.launcher_count, 1u);

    // Off and on again: the launcher is not loaded a second time.
    r.run(3.0f, kGround);
    const auto count = r.v.launcher_count, spare = r.v.launcher_spare;
    EXPECT_TRUE(r.v.toggle_extension(mundo->arms_model->skeleton));
    EXPECT_FALSE(r.v.extension_on);
    r.run(0.5f, kGround);
    EXPECT_TRUE(r.v.toggle_extension(mundo->arms_model->skeleton));
    EXPECT_EQ(r.v.launcher_count, count);
    EXPECT_EQ(r.v.launcher_spare, spare);
}

TEST_F(Vista, BayonetStabsWithTheExtensionOn) {
    Rodada r{view("103020"), *mundo};
    ASSERT_EQ(r.v.weapon.ext_mode, 1u);
    r.ready();
    ASSERT_TRUE(r.v.toggle_extension(mundo->arms_model->skeleton));
    r.run(0.5f, kGround);
    r.hits.clear();
    r.run(1.0f, kFire);
    ASSERT_EQ(r.hits.size(), 2u);
    EXPECT_NEAR(r.hits[1] - r.hits[0], r.v.weapon.bayonet_time, kDt + 1e-4f);
    // The blade's values for the hit test; the magazine is untouched.
    r.run(1.0f, kGround);
    r.frame(kFire);
    EXPECT_TRUE(r.v.melee_hit);
    EXPECT_FLOAT_EQ(r.v.melee_damage, 70);
    EXPECT_FLOAT_EQ(r.v.melee_range, 2.0f);
    EXPECT_EQ(r.v.mag_count, 30u);
    ASSERT_TRUE(r.v.arms_player.current);
    EXPECT_NE(r.v.arms_player.current->binding.clip->name.find("Attack_Bayonet"), std::string::npos);
    r.frame(kGround);
    EXPECT_FALSE(r.v.melee_hit);   // one frame's event
}

// ---- KV_FP --------------------------------------------------------------------------------------

TEST_F(Vista, KvFpFreezesTheViewInsideItsState) {
    struct Case {
        std::string value, state;
        float at;
        bool frozen;
        std::uint32_t mag;
    };
    for (const auto& c : {Case{"reload:0.5", "reload", 0.5f, true, 29}, Case{"change:0.3", "change", 0.3f, true, 30},
                          Case{"fire:0.05", "fire", 0.05f, true, 29}, Case{"nada:1", "idle", 0, false, 30}}) {
        SCOPED_TRACE(c.value);
        const KvFp kv(c.value);
        Rodada r{view("103004"), *mundo};
        r.run(3.0f, kGround);
        EXPECT_EQ(r.v.mag_count, c.mag);
        ASSERT_TRUE(r.v.arms_player.current);
        EXPECT_EQ(r.v.arms_player.current->name, c.state);
        const float before = r.v.now;
        r.frame(kGround);
        if (!c.frozen) {
            EXPECT_GT(r.v.now, before);
            continue;
        }
        EXPECT_EQ(r.v.now, before);
        const auto& p = *r.v.arms_player.current;
        EXPECT_GE(p.time, c.at * p.speed - 1e-5f);
        EXPECT_LT(p.time, (c.at + kDt) * p.speed + 1e-5f);
    }
}

// ---- The weapon models' own clips ----------------------------------------------------------

// Magazines drop under the gun, bolts and pumps slide back toward the stock: in the weapon
// model's axes (barrel +y, top +z), whatever the body matrix of the model, and measured from
// the gun's "Body" (a gun handed to the left hand moves as a whole).
TEST_F(Vista, WeaponClipsMoveTheirPartsTheRightWay) {
    struct Case {
        std::string code, bone;
        std::uint64_t input;
        float at;          // seconds after the input
        glm::vec3 way;
    };
    for (const auto& c : {Case{"103004", "Mag", fp::kInputReload, 1.2f, {0, 0, -1}},
                          Case{"105003", "Bolt", fp::kInputFire, 0.7f, {0, -1, 0}},
                          Case{"106001", "Pump", fp::kInputFire, 0.45f, {0, -1, 0}}}) {
        SCOPED_TRACE(c.code);
        Rodada r{view(c.code), *mundo};
        r.ready();
        r.v.mag_count = 5;   // room for a reload, cartridges for a shot
        r.frame(kGround | c.input);
        r.run(c.at, kGround);
        const anim::Skeleton& s = *r.v.anim_set->skeleton;
        const auto b = s.find(c.bone), body = s.find("Body");
        ASSERT_TRUE(b && body);
        const glm::vec3 bind(s.inverse_bind[*body] * glm::inverse(s.inverse_bind[*b])[3]);
        const glm::vec3 from_body = glm::vec3(glm::inverse(r.v.weapon_pose[*body]) * r.v.weapon_pose[*b][3]) - bind;
        const glm::vec3 moved = glm::mat3(glm::inverse(s.inverse_bind[*body])) * from_body;
        EXPECT_GT(glm::length(moved), 0.03f);
        EXPECT_GT(glm::dot(glm::normalize(moved), c.way), 0.99f) << moved.x << " " << moved.y << " " << moved.z;
    }
}

// ---- Poses on hand-made skeletons ----------------------------------------------------------

// Bones (name, parent, local offset) with identity rotations; inverse binds from the offsets
// unless the bone's parent is invalid (then its own offset).
anim::Skeleton skeleton(std::vector<std::tuple<std::string, std::int32_t, glm::vec3>> bones) {
    anim::Skeleton s;
    std::vector<glm::vec3> world;
    for (auto& [name, parent, offset] : bones) {
        const bool valid = parent >= 0 && static_cast<std::size_t>(parent) < world.size();
        world.push_back((valid ? world[static_cast<std::size_t>(parent)] : glm::vec3(0)) + offset);
        const glm::vec3 w = world.back();
        anim::decompose_matrix(s, name, parent, tvx::Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, offset.x, offset.y, offset.z, 1},
                               tvx::Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -w.x, -w.y, -w.z, 1});
    }
    return s;
}

glm::mat4 columns(std::array<float, 16> v) { return glm::make_mat4(v.data()); }

anim::SharedClip clip(std::string name, float duration, std::vector<anim::ClipTrack> tracks = {}) {
    anim::Clip c;
    c.name = std::move(name);
    c.tracks = std::move(tracks);
    c.duration = duration;
    return std::make_shared<const anim::Clip>(std::move(c));
}

struct Bancada {
    chara::SkinnedModel arms;
    std::shared_ptr<fp::WeaponAnimSet> set = std::make_shared<fp::WeaponAnimSet>();
    weapon::WeaponDef weapon;
    glm::vec3 offset{0.01f, 0.2f, -0.03f};

    explicit Bancada(bool neck = true, bool right_point = true, bool left_point = false) {
        std::vector<std::tuple<std::string, std::int32_t, glm::vec3>> bones = {{"Root", -1, {0, 0, 1}},
                                                                             {"R Hand", 0, {0.2f, 0.4f, 0.3f}},
                                                                             {"L Hand", 0, {-0.2f, 0.4f, 0.3f}}};
        if (neck) bones.emplace_back("Neck", 0, glm::vec3(0, 0.1f, 0.5f));
        arms.skeleton = skeleton(bones);
        const glm::mat4 o = glm::translate(glm::mat4(1), {0, 0.05f, 0});
        if (right_point) arms.attach_points["WeaponPointDummyRight"] = {1, o};
        if (left_point) arms.attach_points["WeaponPointDummyLeft"] = {2, o};
        // "Solto" names itself as parent: it is placed by the attach matrix alone.
        set->skeleton = std::make_shared<anim::Skeleton>(
            skeleton({{"Body", -1, {0, 0, 0}}, {"LHandGunDummy", 0, {0.3f, 0, 0}}, {"Solto", 2, {0, 0.1f, 0}}}));
        weapon.class_name = "assultrifle";
        weapon.mag = 30;
        weapon.reserve = 30;
        weapon.delay = 0.1f;
    }
    FirstPersonView start() {
        auto v = FirstPersonView::create(weapon);
        v.set_anim_set(set);
        return v;
    }
    void frame(FirstPersonView& v, std::uint64_t input = kGround) { v.update({}, arms, offset, input, kDt); }
};

TEST(Pose, ArmsPaletteAndAttachMatricesByHand) {
    const float c = -4.371139e-8f;
    EXPECT_TRUE(near(fp::arms_root(), columns({1, 0, 0, 0, 0, c, -1, 0, 0, 1, c, 0, 0, 0, 0, 1}), 0));

    Bancada b;
    auto v = b.start();
    b.frame(v);
    // The neck at model (0, 0.1, 1.5) is view (0, 1.5, -0.1); with the offset it goes to the origin.
    ASSERT_TRUE(v.neck_found);
    EXPECT_NEAR(glm::distance(v.neck_position, glm::vec3(0.01f, 1.7f, -0.13f)), 0, 1e-5f);
    // Every bind-pose bone's palette is the root rotation moved by -(offset + neck).
    const glm::mat4 palette = columns({1, 0, 0, 0, 0, c, -1, 0, 0, 1, c, 0, -0.01f, -1.7f, 0.13f, 1});
    ASSERT_EQ(v.arms_palette.size(), 4u);
    for (const auto& m : v.arms_palette) EXPECT_TRUE(near(m, palette)) << show(m);
    // The right hand's point: model (0.2, 0.45, 1.3), view (0.2, 1.3, -0.45), moved.
    const glm::mat4 attach = columns({1, 0, 0, 0, 0, c, -1, 0, 0, 1, c, 0, 0.19f, -0.4f, -0.32f, 1});
    EXPECT_TRUE(near(v.weapon_attach, attach)) << show(v.weapon_attach);
    // The weapon in its bind pose: each palette entry is the attach matrix, but the bone
    // without a valid parent, placed at its own offset under the attach matrix (its inverse
    // bind assumed the root).
    ASSERT_EQ(v.weapon_palette.size(), 3u);
    EXPECT_TRUE(near(v.weapon_palette[0], attach));
    EXPECT_TRUE(near(v.weapon_palette[1], attach));
    EXPECT_TRUE(near(v.weapon_palette[2], attach)) << show(v.weapon_palette[2]);
    EXPECT_TRUE(near(v.weapon_pose[2], glm::translate(glm::mat4(1), {0, 0.1f, 0})));
    EXPECT_TRUE(v.left_weapon_palette.empty());   // not a dual weapon
}

TEST(Pose, WithoutNeckOrPointTheFallbacksHold) {
    const float c = -4.371139e-8f;
    // No "Neck": the neck is taken 1.5 up, so the arms sit 1.5 lower than a neck at the origin would.
    Bancada b(false, false);
    auto v = b.start();
    v.neck_position = {7, 7, 7};
    b.frame(v);
    EXPECT_FALSE(v.neck_found);
    EXPECT_EQ(v.neck_position, glm::vec3(7, 7, 7));
    const glm::mat4 palette = columns({1, 0, 0, 0, 0, c, -1, 0, 0, 1, c, 0, -0.01f, -1.7f, 0.03f, 1});
    for (const auto& m : v.arms_palette) EXPECT_TRUE(near(m, palette)) << show(m);
    // No "WeaponPointDummyRight": the weapon stays where it was (identity at first).
    EXPECT_TRUE(near(v.weapon_attach, glm::mat4(1), 0));
    EXPECT_TRUE(near(v.weapon_palette[1], glm::mat4(1), 0));
}

TEST(Pose, LeftHandGripIsFixedUnlessTheClipTurnsIt) {
    const glm::quat bind(1, 0, 0, 0);
    const glm::quat turned = glm::angleAxis(0.5f, glm::vec3(0, 0, 1));
    struct Case {
        bool female;
        std::vector<glm::quat> keys;   // "LHandGunDummy" rotation keys of the weapon's reload clip
        bool fixed;
    };
    for (const auto& k : {Case{false, {}, true}, Case{true, {}, true}, Case{false, {bind}, true},
                          Case{false, {turned}, false}, Case{false, {bind, turned}, false}}) {
        SCOPED_TRACE(fmt::format("{} {}", k.female, k.keys.size()));
        Bancada b(true, true, true);
        b.weapon.magLeft = true;
        b.weapon.reloadTime = 1;
        b.set->female = k.female;
        b.set->arm_clips["reload"] = clip("bracos/reload", 1);
        std::vector<anim::ClipTrack> tracks;
        if (!k.keys.empty()) {
            anim::ClipTrack t;
            t.bone = "LHandGunDummy";
            for (std::size_t i = 0; i < k.keys.size(); ++i) t.times.push_back(float(i));
            t.rotations = k.keys;
            tracks.push_back(t);
        }
        b.set->weapon_clips["reload"] = clip("arma/reload", 1, tracks);
        auto v = b.start();
        b.frame(v);
        while (v.now < v.ready_at) b.frame(v);
        v.mag_count = 10;
        b.frame(v, fp::kInputOnGround | fp::kInputReload);
        ASSERT_TRUE(v.weapon_in_left_hand);
        // The weapon hangs on the left hand's point, which mirrors the right one.
        const float c = -4.371139e-8f;
        EXPECT_TRUE(near(v.weapon_attach, columns({1, 0, 0, 0, 0, c, -1, 0, 0, 1, c, 0, -0.21f, -0.4f, -0.32f, 1})))
            << show(v.weapon_attach);
        glm::mat4 want;
        if (k.fixed) {
            // By hand: the normalised grip quaternion as a rotation, after the translation.
            const glm::quat q = k.female ? glm::quat(0.919f, -0.234f, 0.104f, -0.298f) : glm::quat(0.897f, -0.123f, 0.255f, -0.339f);
            const glm::vec3 t = k.female ? glm::vec3(-0.028f, -0.013f, 0.024f) : glm::vec3(-0.007f, -0.023f, 0.037f);
            want = glm::translate(glm::mat4(1), t) * glm::mat4_cast(glm::normalize(q));
        } else {
            const auto layers = v.weapon_player.layers();
            want = anim::bone_matrix(anim::blend_bone(*b.set->skeleton, 1, layers));
        }
        EXPECT_TRUE(near(v.weapon_pose[1], want)) << show(v.weapon_pose[1]);
        if (k.fixed && !k.female) {
            // The male grip written out: the normalised quaternion's rotation columns.
            const glm::mat4 male = columns({0.63999f, -0.67111f, -0.37419f, 0, 0.54561f, 0.73982f, -0.39368f, 0, 0.54103f,
                                            0.04779f, 0.83964f, 0, -0.007f, -0.023f, 0.037f, 1});
            EXPECT_TRUE(near(v.weapon_pose[1], male, 1e-4f)) << show(v.weapon_pose[1]);
        }
        EXPECT_TRUE(near(v.weapon_palette[1], v.weapon_attach * v.weapon_pose[1] * b.set->skeleton->inverse_bind[1]));
    }
}

TEST(Pose, WithoutASetTheClassTableTakesOver) {
    Bancada b;
    b.weapon.anim_set = "K2";
    const std::string m = "Chara/SWAT_Male/1pv/assultrifle/";
    for (const bool with_change : {true, false}) {
        SCOPED_TRACE(with_change);
        const auto idle = clip(m + "Common/AttackIdle.q8a", 2), change = clip(m + "K2/Change.q8a", 0.7f);
        const std::vector<anim::SharedClip> clips = with_change ? std::vector{idle, change} : std::vector{idle};
        auto v = FirstPersonView::create(b.weapon);
        v.update(clips, b.arms, b.offset, kGround, kDt);
        ASSERT_TRUE(v.anim_set);
        EXPECT_FALSE(v.anim_set->in_catalogue);
        ASSERT_TRUE(v.arms_player.current);
        EXPECT_EQ(v.arms_player.current->name, with_change ? "change" : "idle");
        EXPECT_TRUE(v.weapon_pose.empty());
        EXPECT_TRUE(v.weapon_palette.empty());
        // Without a draw clip the draw lasts 0.5 s.
        EXPECT_NEAR(v.ready_at, kDt + (with_change ? 0.7f : 0.5f), 1e-5f);
    }
}

TEST(Criacao, KvFpAndTheWeaponsNumbers) {
    weapon::WeaponDef w;
    w.mag = 0;
    w.delay = 0;
    w.reserve = 5;
    struct Case {
        std::optional<std::string> kv;
        std::optional<std::string> state;
        float time;
    };
    for (const auto& c : {Case{std::nullopt, std::nullopt, 0}, Case{"reload:0.5", "reload", 0.5f}, Case{"pin", "pin", 0},
                          Case{"fire:x", "fire", 0}, Case{"bolt:+1.25", "bolt", 1.25f}, Case{":2", "", 2}}) {
        if (c.kv) lib::env::set("KV_FP", *c.kv);
        const auto v = FirstPersonView::create(w);
        lib::env::unset("KV_FP");
        EXPECT_EQ(v.debug_state.value_or("<nada>"), c.state.value_or("<nada>")) << c.kv.value_or("");
        EXPECT_FLOAT_EQ(v.debug_time, c.time);
        EXPECT_EQ(v.mag_size, 1u);
        EXPECT_EQ(v.mag_count, 1u);
        EXPECT_EQ(v.reserve_count, 5u);
        EXPECT_FLOAT_EQ(v.fire_delay, 0.01f);
        EXPECT_TRUE(v.draw_pending);
        EXPECT_EQ(v.bolt_timer, -1);
    }
}

}  // namespace
