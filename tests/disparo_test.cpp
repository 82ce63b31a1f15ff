// Firing in the frame on the real game window (Xvfb, Mesa) with a fake clock: the arena's
// training match arrives as from the loader, then held fire keeps the weapon's rhythm, a
// single-shot weapon fires once per pull, the bullets at a standing bot add up to the
// weapon's numbers until it dies, and the keys pick weapons by slot.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "laco_relogio.hpp"
#include "mundo_teste.hpp"
#include "net_apoio.hpp"

namespace {

constexpr float kDt = 1.0f / 60;
constexpr float kPi = std::numbers::pi_v<float>;

const teste::ArenaTeste& servico_arena() {
    static const teste::ArenaTeste a("disparo", 64);
    return a;
}
const world::World& arena() { return *servico_arena().world; }
// The arena with the catalogue's pistol in the side slot: it brings its dual version.
const world::World& arena_com_dupla() {
    static const world::World w = [] {
        auto client = servico_arena().local.cliente("dupla");
        const std::vector<std::string> weapons(bots::kTrainingWeapons.begin(), bots::kTrainingWeapons.end());
        const std::vector<std::string> kit = {"202003", "m7", "k400"};
        auto loaded = world::load_match_world(client, "arena", 64, std::nullopt, {}, kit, weapons,
                                              {"601001", 0, lib::Json()}, std::nullopt);
        if (!loaded) {
            ADD_FAILURE() << loaded.error();
            std::abort();
        }
        return std::move(*loaded);
    }();
    return w;
}

class Disparo : public teste::LacoComRelogio {
protected:
    Disparo() : LacoComRelogio("160x120") {}
    void antes_da_janela() override {
        (void)arena();   // its service serves the App's sounds too
        lib::env::unset("KV_TESTE");
        lib::env::set("KV_SNDLOG", "");
    }
    void TearDown() override {
        LacoComRelogio::TearDown();
        lib::env::unset("KV_SNDLOG");
    }
    void frame() { a().frame(*t->s.gl->renderer, 160, 120, kDt); }
    // A shot this frame: the firing stage set the flash after the timers lowered it.
    bool shot() const { return t->s.app.match->muzzle_flash_t == 0.06f; }

    // The arena's training match with one bot, standing still 8 m in front of the player,
    // who aims at its chest; the weapon drawn and the bot posed before anything is fired.
    void enter(const world::World& world = arena()) {
        a().mode = app::AppMode::Treino;
        a().bot_count = 1;
        a().account.nick.clear();
        a().match.emplace();
        lib::Canal<app::WorldLoad> canal;
        auto tx = canal.sender();
        a().match->world_loader = std::move(canal);
        frame();   // the load's first frame: its loading screen
        tx.send(world);
        frame();
        app::Match& m = *a().match;
        ASSERT_TRUE(m.world && m.player && m.fp_view);
        ASSERT_EQ(m.bots.size(), 1u);
        bots::Bot& b = m.bots[0];
        b.mover = physics::Mover(glm::vec3(-15, 0, -2));
        b.heading = kPi;
        b.holding = true;
        m.player->mover = physics::Mover(glm::vec3(-15, 0, 6));
        m.player->yaw = 0;
        const glm::vec3 eye = app::eye_point(*m.player);
        m.player->pitch = std::atan2(1.15f - eye.y, 8.0f);
        for (int i = 0; i < 60; ++i) frame();
        ASSERT_FALSE(b.hit_spheres.empty());
    }
};

// Held fire on the automatic rifle: a shot every (delay + one 60th) s, so 5 or 6 frames
// apart at 60 frames a second, each taking a round and leaving a shell; letting go stops it.
TEST_F(Disparo, HeldAutomaticFireKeepsItsRhythm) {
    enter();
    app::Match& m = *a().match;
    m.player->pitch = 1.2f;   // at the sky: nothing is hit
    const std::uint32_t mag = m.fp_view->mag_count;
    a().input.fire_held = true;
    std::vector<int> frames;
    for (int i = 0; i < 90; ++i) {
        frame();
        if (shot()) frames.push_back(i);
    }
    ASSERT_GE(frames.size(), 10u);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const int gap = frames[i] - frames[i - 1];
        EXPECT_TRUE(gap == 5 || gap == 6) << "shot " << i << " after " << gap << " frames";
    }
    EXPECT_EQ(mag - m.fp_view->mag_count, frames.size());
    EXPECT_EQ(m.bots[0].health, 100);

    a().input.fire_held = false;
    const std::uint32_t left = m.fp_view->mag_count;
    for (int i = 0; i < 30; ++i) {
        frame();
        EXPECT_FALSE(shot());
    }
    EXPECT_EQ(m.fp_view->mag_count, left);
    EXPECT_TRUE(m.shell_timers.empty());   // every shell has landed
}

// KV_TESTE=mira: each shot logs its angle from the camera's centre, its spread and kick.
TEST_F(Disparo, AimCheckLogsEveryShot) {
    apoio::LogTemp log;
    enter();
    a().match->player->pitch = 1.2f;
    lib::env::set("KV_TESTE", "mira");
    a().input.fire_held = true;
    int shots = 0;
    for (int i = 0; i < 30; ++i) {
        frame();
        shots += shot();
    }
    lib::env::unset("KV_TESTE");
    const auto lines = log.linhas("mira: tiro ");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(shots));
    EXPECT_TRUE(lines[0].starts_with("mira: tiro 1 a ")) << lines[0];
    EXPECT_NE(lines[0].find(" graus do centro da camera (desvio "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("); ponto do laser depois do tiro a "), std::string::npos) << lines[0];
}

// The pistol (slot key 2) fires once per pull however long the button is held.
TEST_F(Disparo, SingleShotWeaponFiresOncePerPull) {
    enter();
    app::Match& m = *a().match;
    m.player->pitch = 1.2f;
    a().input.slot_pick = 2;
    frame();
    ASSERT_EQ(a().current_weapon_def()->kind, weapon::kSecondary);
    EXPECT_FALSE(a().current_weapon_def()->automatic);
    for (int i = 0; i < 60; ++i) frame();   // drawn
    int shots = 0;
    for (int pull = 0; pull < 2; ++pull) {
        a().input.fire_held = true;
        for (int i = 0; i < 40; ++i) {
            frame();
            shots += shot();
        }
        a().input.fire_held = false;
        for (int i = 0; i < 20; ++i) frame();
    }
    EXPECT_EQ(shots, 2);
    a().input.slot_pick = 1;
    frame();
    EXPECT_EQ(a().current_weapon_def()->kind, weapon::kPrimary);
}

// Held fire at the bot's chest until it dies: every shot takes a round and plays the gun;
// every hit takes 25 (26 at 8 m, rounded) times the factor of the part it met and plays a
// hit; the death comes at 0, with the kill line, and later bullets do nothing to it.
TEST_F(Disparo, BulletsAtAStandingBotAddUpToTheWeaponsNumbers) {
    apoio::LogTemp log;
    enter();
    app::Match& m = *a().match;
    bots::Bot& b = m.bots[0];
    const world::HitMultipliers& parts = m.world->blue_multipliers;
    std::set<float> per_part;
    for (float f : parts) per_part.insert(25 * f);

    const std::uint32_t mag = m.fp_view->mag_count;
    a().input.fire_held = true;
    int shots = 0, hits = 0, frames = 0;
    float total = 0;
    while (b.health > 0 && frames++ < 300) {
        const float before = b.health;
        frame();
        if (!shot()) {
            EXPECT_EQ(b.health, before);
            continue;
        }
        ++shots;
        const float drop = before - b.health;
        if (drop == 0) continue;
        ++hits;
        total += drop;
        EXPECT_TRUE(per_part.contains(drop)) << "a hit took " << drop;
        EXPECT_FLOAT_EQ(m.hit_marker_t, 0.12f);
    }
    ASSERT_LE(b.health, 0) << shots << " shots, " << hits << " hits";
    EXPECT_GE(hits, 1);
    EXPECT_FLOAT_EQ(100 - b.health, total);
    EXPECT_EQ(mag - m.fp_view->mag_count, static_cast<std::uint32_t>(shots));
    EXPECT_EQ(m.kills, 1u);
    ASSERT_EQ(m.kill_feed.size(), 1u);
    EXPECT_TRUE(m.kill_feed[0].text.starts_with("Você  >  Bot 1")) << m.kill_feed[0].text;   // "  (HS)" when the last was

    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FLOAT_EQ(100 - b.health, total);
    EXPECT_TRUE(b.animator.whole_body);   // its death plays
    EXPECT_GT(b.time_dead, 0);

    int fire_sounds = 0, hit_sounds = 0;
    for (const std::string& l : log.linhas("som-play")) {
        fire_sounds += l.find("wm_m4a1_fire.wav") != std::string::npos;
        hit_sounds += l.find("wm_hit_human_") != std::string::npos || l.find("ch_head_hit_1") != std::string::npos;
    }
    EXPECT_GE(fire_sounds, shots);
    EXPECT_EQ(hit_sounds, hits);
}

// A shotgun's pull sends every pellet through the shot in the same frame: eight bullets,
// eight wall hits heard, one round and one shell.
TEST_F(Disparo, ShotgunPelletsAllLeaveInOneFrame) {
    apoio::LogTemp log;
    enter();
    app::Match& m = *a().match;
    const weapon::WeaponDef* shotgun = nullptr;
    for (const auto& e : m.world->others)
        if (e.def.code == "106001") shotgun = &e.def;
    ASSERT_TRUE(shotgun);
    ASSERT_EQ(shotgun->pellets, 8u);
    m.loadout[0] = *shotgun;
    m.loadout_ammo[0] = {shotgun->mag, shotgun->reserve};
    m.weapon_index = UINT32_MAX;
    a().switch_weapon(0);
    m.player->yaw = kPi / 2;   // at the side wall, 4.5 m away, past the bot
    m.player->pitch = 0;
    for (int i = 0; i < 90; ++i) frame();
    const std::size_t before = log.linhas("som-play").size();
    a().input.fire_held = true;
    int frames = 0;
    while (!shot() && frames++ < 60) frame();
    a().input.fire_held = false;
    ASSERT_TRUE(shot());
    const auto lines = log.linhas("som-play");
    int walls = 0, guns = 0;
    for (std::size_t i = before; i < lines.size(); ++i) {
        walls += lines[i].find("wm_hit_concrete_") != std::string::npos;
        guns += lines[i].find("wm_m870_fire.wav") != std::string::npos;
    }
    EXPECT_EQ(walls, 8);
    EXPECT_EQ(guns, 1);
    EXPECT_EQ(m.fp_view->mag_count, shotgun->mag - 1);
    EXPECT_EQ(m.shell_timers.size(), 1u);
    EXPECT_EQ(m.bots[0].health, 100);
}

// B on the pistol takes its dual version into the slot; B again changes nothing while the
// dual is in hand; its empty magazine gives the pistol back.
TEST_F(Disparo, ExtensionKeyTakesTheDualWeapon) {
    enter(arena_com_dupla());
    app::Match& m = *a().match;
    a().input.slot_pick = 2;
    frame();
    const std::string pistol = a().current_weapon_def()->name;
    ASSERT_EQ(pistol, "K-5");
    EXPECT_TRUE(a().input.extension_available);
    a().input.extension_pressed = true;
    frame();
    EXPECT_EQ(a().current_weapon_def()->name, "Dual Beretta");
    ASSERT_TRUE(m.pending_weapon);
    EXPECT_EQ(m.pending_weapon->def.name, pistol);
    a().input.extension_pressed = true;
    frame();
    EXPECT_EQ(a().current_weapon_def()->name, "Dual Beretta");
    m.fp_view->mag_count = 0;
    m.fp_view->reserve_count = 0;
    frame();
    EXPECT_EQ(a().current_weapon_def()->name, pistol);
    EXPECT_FALSE(m.pending_weapon);
}

// An empty grenade slot is skipped by the wheel and refused by its key.
TEST_F(Disparo, EmptyGrenadeIsNotSelectable) {
    enter();
    app::Match& m = *a().match;
    std::optional<std::uint32_t> grenade;
    for (std::uint32_t i = 0; i < m.loadout.size(); ++i)
        if (m.loadout[i].class_name == "throw" && !grenade) grenade = i;
    ASSERT_TRUE(grenade);
    ASSERT_EQ(*grenade, 3u);
    m.loadout_ammo[*grenade] = {0, 0};
    a().input.slot_pick = m.loadout[*grenade].kind;
    frame();
    EXPECT_EQ(m.weapon_index, 0u);
    EXPECT_FALSE(a().input.slot_available[m.loadout[*grenade].kind]);
    a().switch_weapon(2);
    a().input.cycle_steps = 1;
    frame();
    EXPECT_EQ(m.weapon_index, *grenade + 1 < m.loadout.size() ? *grenade + 1 : 0u);
}

// Slot keys pick the first weapon of their category; the knife's key again goes back to the
// weapon before it; Q goes back too; the wheel walks the selectable weapons in order.
TEST_F(Disparo, SlotKeysPreviousWeaponAndTheWheel) {
    enter();
    app::Match& m = *a().match;
    const auto kind = [&] { return a().current_weapon_def()->kind; };
    ASSERT_GE(m.loadout.size(), 3u);
    a().input.slot_pick = 3;
    frame();
    EXPECT_EQ(kind(), weapon::kMelee);
    a().input.slot_pick = 3;
    frame();
    EXPECT_EQ(kind(), weapon::kPrimary);
    a().input.slot_pick = 1;
    frame();
    EXPECT_EQ(kind(), weapon::kPrimary);   // the primary's key on the primary: nothing
    a().input.slot_pick = 2;
    frame();
    a().input.previous_pressed = true;
    frame();
    EXPECT_EQ(kind(), weapon::kPrimary);
    a().input.cycle_steps = 1;
    frame();
    EXPECT_EQ(m.weapon_index, 1u);
    a().input.cycle_steps = -2;
    frame();
    EXPECT_EQ(m.weapon_index, static_cast<std::uint32_t>(m.loadout.size() - 1));
    EXPECT_TRUE(a().input.slot_available[weapon::kPrimary]);
    EXPECT_TRUE(a().input.slot_available[weapon::kMelee]);
    EXPECT_FALSE(a().input.slot_available[0]);
}

// A weapon appended later (a picked-up handgun beside the one the loadout had) comes in the
// wheel where its slot puts it, after the slot's first weapon, not last.
TEST_F(Disparo, TheWheelWalksInSlotOrderAfterAnAppend) {
    enter();
    app::Match& m = *a().match;
    std::optional<std::uint32_t> lateral;
    for (std::uint32_t i = 0; i < m.loadout.size(); ++i)
        if (m.loadout[i].kind == weapon::kSecondary && !lateral) lateral = i;
    ASSERT_TRUE(lateral);
    ASSERT_LT(*lateral + 1, m.loadout.size());
    ASSERT_GT(m.loadout[*lateral + 1].kind, weapon::kSecondary);
    const auto nova = static_cast<std::uint32_t>(m.loadout.size());
    m.loadout.push_back(m.loadout[*lateral]);
    m.loadout_models.push_back(std::nullopt);
    m.loadout_ammo.push_back(m.loadout_ammo[*lateral]);
    struct Passo {
        std::int8_t passos;
        std::uint32_t esperado;
    };
    a().switch_weapon(*lateral);
    for (const Passo p : {Passo{1, nova}, Passo{1, *lateral + 1}, Passo{-1, nova}, Passo{-1, *lateral}}) {
        a().input.cycle_steps = p.passos;
        frame();
        EXPECT_EQ(m.weapon_index, p.esperado) << int(p.passos);
    }
}

// The crosshair's gates: the scope picture, melee and death hide it, a sniper weapon only
// shows it zoomed, and a dot sight hides it wherever its dot shows (the extension key's
// special aim brings it back at the hip).
TEST_F(Disparo, CrosshairGivesWayToScopesDeathAndTheDotSight) {
    enter();
    app::Match& m = *a().match;
    weapon::WeaponDef base = *a().current_weapon_def();
    base.laser = false, base.has_scope = false, base.melee = false, base.bolt = false, base.pump = false;
    struct Caso {
        const char* nome;
        bool laser, melee, sniper;
        std::int32_t scope_kind;   // -1: no scope
        bool zoomed, special_aim, spectating, scope_drawn, dead, esperado;
    };
    const Caso casos[] = {
        {"fuzil simples", false, false, false, -1, false, false, false, false, false, true},
        {"imagem da luneta", false, false, false, 1, true, false, false, true, false, false},
        {"faca", false, true, false, -1, false, false, false, false, false, false},
        {"morto", false, false, false, -1, false, false, false, false, true, false},
        {"sniper no quadril", false, false, true, 1, false, false, false, false, false, false},
        {"sniper com zoom sem imagem", false, false, true, 1, true, false, false, false, false, true},
        {"ponto no quadril", true, false, false, -1, false, false, false, false, false, false},
        {"ponto com mira especial", true, false, false, -1, false, true, false, false, false, true},
        {"ponto com zoom sem luneta", true, false, false, -1, true, false, false, false, false, false},
        {"ponto com luneta 5", true, false, false, 5, true, false, false, false, false, false},
        {"ponto com luneta 2", true, false, false, 2, true, false, false, false, false, true},
        {"ponto assistindo outro", true, false, false, -1, false, false, true, false, false, true},
    };
    for (const Caso& c : casos) {
        weapon::WeaponDef w = base;
        w.laser = c.laser, w.melee = c.melee, w.bolt = c.sniper;
        if (c.sniper) w.zoom_fov = 20;
        w.has_scope = c.scope_kind >= 0;
        w.scope_sub_type = c.scope_kind;
        m.recoil.zoom_level = c.zoomed ? 1 : 0;
        m.special_aim = c.special_aim;
        m.spectate.active = c.spectating;
        EXPECT_EQ(app::crosshair_shown(a(), w, c.scope_drawn, c.dead), c.esperado) << c.nome;
    }
    m.spectate.active = false;
    m.recoil.zoom_level = 0;
    m.special_aim = false;
}

// The own footstep sounds played since `desde` lines of the log: "direito", "esquerdo",
// "pulo" or "pouso" each.
std::vector<std::string> passos(const apoio::LogTemp& log, std::size_t& desde) {
    const auto linhas = log.linhas("som-play ");
    std::vector<std::string> out;
    for (std::size_t i = desde; i < linhas.size(); ++i) {
        const std::string& l = linhas[i];
        if (l.find("ch_concrete_right_") != std::string::npos) out.emplace_back("direito");
        else if (l.find("ch_concrete_left_") != std::string::npos) out.emplace_back("esquerdo");
        else if (l.find("ch_concrete_jumpend.wav") != std::string::npos) out.emplace_back("pouso");
        else if (l.find("ch_concrete_jump.wav") != std::string::npos) out.emplace_back("pulo");
    }
    desde = linhas.size();
    return out;
}

// The own steps: walking, the right foot 0.214 s into each 0.666 s cycle and the left 0.547 s
// in; none standing or with the walk key held. A jump sounds as the feet leave the ground and
// its landing as they touch it again, once each.
TEST_F(Disparo, OwnStepsJumpAndLandingSounds) {
    apoio::LogTemp log;
    enter();
    a().match->player->yaw = kPi;   // away from the bot, along the open floor
    std::size_t visto = 0;
    for (int i = 0; i < 30; ++i) frame();   // settled on the floor (its landing heard)
    (void)passos(log, visto);
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(passos(log, visto), std::vector<std::string>{});

    // Two cycles of 40 frames (0.667 s) walking: right, left, right, left; the first right at
    // frame 13 (0.2167 s), the left at frame 33 (0.55 s).
    a().input.key_event(plat::Codigo::KeyW, true);
    std::vector<std::pair<int, std::string>> quando;
    for (int i = 1; i <= 80; ++i) {
        frame();
        for (std::string& p : passos(log, visto)) quando.emplace_back(i, std::move(p));
    }
    ASSERT_EQ(quando.size(), 4u);
    EXPECT_EQ(quando[0], (std::pair<int, std::string>{13, "direito"}));
    EXPECT_EQ(quando[1], (std::pair<int, std::string>{33, "esquerdo"}));
    EXPECT_EQ(quando[2].second, "direito");
    EXPECT_EQ(quando[3].second, "esquerdo");

    a().input.key_event(plat::Codigo::ShiftLeft, true);
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(passos(log, visto), std::vector<std::string>{});
    a().input.key_event(plat::Codigo::ShiftLeft, false);
    a().input.key_event(plat::Codigo::KeyW, false);
    for (int i = 0; i < 10; ++i) frame();
    (void)passos(log, visto);

    a().input.key_event(plat::Codigo::Space, true);
    frame();
    a().input.key_event(plat::Codigo::Space, false);
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_EQ(passos(log, visto), (std::vector<std::string>{"pulo", "pouso"}));
    EXPECT_TRUE(a().match->player->mover.grounded);
}

// A weapon with a laser sight puts its dot where the aim line first meets the map or a player
// within 400 m, one metre along the line from the eye; past 400 m, for a dead player or a
// weapon without one there is none.
TEST_F(Disparo, TheLaserDotWhereTheAimLineMeetsSomethingWithin400m) {
    enter();
    app::Match& m = *a().match;
    m.player->pitch = 0;
    m.player->yaw = kPi;   // away from the bot
    physics::CollisionGrid& grade = m.world->scene.shot_grid;
    grade = physics::CollisionGrid{4.0f, 400};
    frame();
    const glm::vec3 olho = a().frame_state.camera.eye;
    const glm::vec3 frente(0, 0, 1);
    struct Caso {
        const char* nome;
        float parede;   // how far the wall stands (0: none)
        bool laser, vivo, ponto;
    };
    for (const Caso& c : {Caso{"parede a 399", 399, true, true, true}, Caso{"parede a 401", 401, true, true, false},
                          Caso{"sem laser", 399, false, true, false}, Caso{"morto", 399, true, false, false},
                          Caso{"nada na frente", 0, true, true, false}}) {
        SCOPED_TRACE(c.nome);
        grade = physics::CollisionGrid{4.0f, 400};
        if (c.parede > 0) {
            const glm::vec3 p = olho + frente * c.parede;
            ASSERT_TRUE(grade.add_triangle(p + glm::vec3(-20, -20, 0), p + glm::vec3(20, -20, 0), p + glm::vec3(20, 20, 0)));
            ASSERT_TRUE(grade.add_triangle(p + glm::vec3(-20, -20, 0), p + glm::vec3(20, 20, 0), p + glm::vec3(-20, 20, 0)));
        }
        m.loadout[m.weapon_index].laser = c.laser;
        m.health = c.vivo ? 100 : 0;
        frame();
        const auto& ponto = a().effects.laser_target;
        ASSERT_EQ(ponto.has_value(), c.ponto);
        if (ponto) {
            EXPECT_NEAR(glm::distance(*ponto, olho), 1, 1e-3f);
            EXPECT_GT(ponto->z, olho.z + 0.99f);
        }
    }
}

}  // namespace
