// The camera of a frame and the 3D pass: projection, view and shake against hand values,
// the health-drop trigger, the first-person projection, the eye and view direction of the
// movement stage with its head bob, the instance list over the arena's bots, and whole
// frames on Mesa (both kinds of context) drawing bots and the first-person weapon.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "app/app.hpp"
#include "gl_teste.hpp"
#include "mundo_teste.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"

namespace {

using plat::TipoContexto;
constexpr float kPiCamera = std::numbers::pi_v<float>;
constexpr float kRad = kPiCamera / 180;

const world::World& arena_camera() {
    static const teste::ArenaTeste a("camera", 64);
    return *a.world;
}

void expect_mat(const glm::mat4& got, const glm::mat4& want, float tol = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], tol) << "coluna " << c << " linha " << r;
}

glm::mat4 columns(glm::vec4 a, glm::vec4 b, glm::vec4 c, glm::vec4 d) { return glm::mat4(a, b, c, d); }

// ---- Matrices -----------------------------------------------------------------------------

TEST(CameraMath, WorldProjectionByItsColumns) {
    // 90 degrees: f = 1; 200 x 100: aspect 2.
    expect_mat(app::world_projection(90, 200, 100),
               columns({0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.0001f, -1}, {0, 0, -0.20001f, 0}));
    // A window of height 0 gives aspect w / 1; no size at all gives 1.
    const float f60 = 1.0f / std::tan(30 * kRad);
    EXPECT_NEAR(app::world_projection(60, 200, 0)[0][0], f60 / 200, 1e-6f);
    EXPECT_NEAR(app::world_projection(60, 0, 0)[0][0], f60, 1e-5f);
    EXPECT_NEAR(app::world_projection(60, 0, 0)[1][1], f60, 1e-5f);
    // The own dinosaur's body: the same lens, near 0.1 and far 100.
    expect_mat(app::dinosaur_projection(90, 200, 100),
               columns({0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.002002f, -1}, {0, 0, -0.2002002f, 0}));
}

TEST(CameraMath, ViewFromEyeAndAnyLengthDirection) {
    // Along -z: rows right (1,0,0), up (0,1,0), back (0,0,1); translation minus the eye.
    expect_mat(app::look_at_view({1, 2, 3}, {0, 0, -5}),
               columns({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}));
    // Along +x: right is +z, forward maps to -z.
    const glm::mat4 v = app::look_at_view({0, 1.6f, 0}, {4, 0, 0});
    expect_mat(v, columns({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, -1.6f, 0, 1}));
    // Any direction: the eye goes to the origin and eye + dir onto -z at the direction's length.
    const glm::vec3 eye(3, 1, -2), dir(1, 2, -2);
    const glm::mat4 w = app::look_at_view(eye, dir);
    const glm::vec4 p = w * glm::vec4(eye + dir, 1);
    EXPECT_NEAR(p.x, 0, 1e-5f);
    EXPECT_NEAR(p.y, 0, 1e-5f);
    EXPECT_NEAR(p.z, -3, 1e-5f);
    expect_mat(w, glm::lookAt(eye, eye + dir, glm::vec3(0, 1, 0)));
    // Straight up stays a finite matrix.
    const glm::mat4 up = app::look_at_view({0, 0, 0}, {0, 2, 0});
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(up[c][r]));
}

TEST(CameraMath, ShakeTurnsTheViewUntilItsDuration) {
    const glm::mat4 view = app::look_at_view({1, 2, 3}, {0.3f, -0.1f, -1});
    fx::CameraShake s{true, 2.0f, 2.0f, 0.0f, 0.1f, 0.0f};
    // t = 0: a = 2, theta1 = -2 degrees about x, theta2 = 0.
    expect_mat(app::shake_view(s, view, 0.025f), glm::rotate(glm::mat4(1), -2 * kRad, glm::vec3(1, 0, 0)) * view);
    EXPECT_NEAR(s.elapsed, 0.025f, 1e-7f);
    // t = 0.025: a = 1.5, phi = 0.05 pi.
    const float t1 = -std::cos(0.1f * kPiCamera) * 1.5f, t2 = std::sin(-0.25f * kPiCamera) * 1.5f;
    const glm::mat4 want = glm::rotate(glm::mat4(1), t1 * kRad, glm::vec3(1, 0, 0)) *
                           glm::rotate(glm::mat4(1), t2 * kRad, glm::vec3(0, 0, 1)) * view;
    expect_mat(app::shake_view(s, view, 0.05f), want);
    EXPECT_TRUE(s.active);
    // A zero step changes nothing.
    expect_mat(app::shake_view(s, view, 0), view);
    EXPECT_NEAR(s.elapsed, 0.075f, 1e-6f);
    // The step that reaches the duration is the last shaken one.
    EXPECT_NE(app::shake_view(s, view, 0.025f), view);
    EXPECT_FALSE(s.active);
    expect_mat(app::shake_view(s, view, 0.02f), view);
}

TEST(CameraMath, HealthDropStartsAShake) {
    struct Caso {
        float last, now;
        bool shakes;
    };
    for (const Caso c : {Caso{100, 99.5f, false}, {100, 99.49f, true}, {0, -30, false}, {50, 60, false}, {1, 0, true}}) {
        fx::CameraShake s;
        float last = c.last;
        EXPECT_EQ(app::health_drop_shake(s, last, c.now), c.shakes) << c.last << " -> " << c.now;
        EXPECT_EQ(s.active, c.shakes);
        EXPECT_EQ(last, c.now);
        if (c.shakes) {
            EXPECT_EQ(s.amplitude, 2.0f);
            EXPECT_EQ(s.frequency, 2.0f);
            EXPECT_EQ(s.duration, 0.1f);
            EXPECT_EQ(s.elapsed, 0.0f);
        }
    }
}

TEST(CameraMath, FirstPersonProjectionWithMirrorAndKick) {
    const glm::mat4 base = columns({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.002002f, -1}, {0, 0, -0.02002002f, 0});
    expect_mat(app::first_person_projection(90, 100, 100, false, 0, 0), base);
    glm::mat4 mirrored = base;
    mirrored[0][0] = -1;
    expect_mat(app::first_person_projection(90, 100, 100, true, 7, 1), mirrored);   // all the kick on the camera
    // A 10 degree kick with half on the camera turns the weapon 5 degrees about x.
    const glm::mat4 k = app::first_person_projection(90, 100, 100, false, 10, 0.5f);
    const float c = std::cos(5 * kRad), s = std::sin(5 * kRad);
    expect_mat(k, columns({1, 0, 0, 0}, {0, c, -1.002002f * s, -s}, {0, -s, -1.002002f * c, -c},
                          {0, 0, -0.02002002f, 0}));
}

// ---- Movement values ----------------------------------------------------------------------

TEST(MovementView, EyeAndForwardWithKickAndCameraShare) {
    physics::LocalPlayer p;
    p.mover.pos = {1, 2, 3};
    p.eye_height = 1.303f;
    p.body_eye = 3.5f;
    EXPECT_EQ(app::eye_point(p), glm::vec3(1, 2 + 1.303f, 3));
    p.body_kind = 1;   // a special body has its own eye
    EXPECT_EQ(app::eye_point(p), glm::vec3(1, 5.5f, 3));

    const glm::vec3 f = app::view_forward(0, 0, 10, 0.5f);
    EXPECT_NEAR(f.x, 0, 1e-6f);
    EXPECT_NEAR(f.y, std::sin(5 * kRad), 1e-6f);
    EXPECT_NEAR(f.z, -std::cos(5 * kRad), 1e-6f);
    const glm::vec3 g = app::view_forward(kPiCamera / 2, 0.2f, 10, 0);   // no share: the pitch alone
    EXPECT_NEAR(g.x, -std::cos(0.2f), 1e-6f);
    EXPECT_NEAR(g.y, std::sin(0.2f), 1e-6f);
    EXPECT_NEAR(g.z, 0, 1e-6f);
}

TEST(MovementView, HeadBobBaseIsTheFirstHeightSeen) {
    std::optional<float> base;
    glm::vec3 eye(0);
    app::head_bob(base, eye, {0.1f, 1.5f, 0.2f}, 0);
    EXPECT_EQ(base, 1.5f);
    EXPECT_NEAR(eye.x, 0.1f, 1e-6f);
    EXPECT_NEAR(eye.y, 0, 1e-6f);
    EXPECT_NEAR(eye.z, 0.2f, 1e-6f);
    eye = glm::vec3(0);
    app::head_bob(base, eye, {0.1f, 1.6f, 0.2f}, kPiCamera / 2);   // turned left: x from z, z from -x
    EXPECT_EQ(base, 1.5f);
    EXPECT_NEAR(eye.x, 0.2f, 1e-6f);
    EXPECT_NEAR(eye.y, 0.1f, 1e-6f);
    EXPECT_NEAR(eye.z, -0.1f, 1e-6f);
}

// ---- The App's instances and first-person layer -------------------------------------------

// A training match on the arena: the player at a spawn facing -z, handles chosen by the test.
struct PartidaDaCamera {
    teste::Pasta pasta{"camera"};
    app::App a = app::App::create(pasta.p, 64, 0, "arena");

    PartidaDaCamera() {
        a.mode = app::AppMode::Treino;
        a.match.emplace();
        a.match->world = arena_camera();
        physics::LocalPlayer p;
        p.mover = physics::Mover({0, 0, 10});
        a.match->player = std::move(p);
        a.frame_state.view.eye = {0, 1.648f, 10};
        a.frame_state.view.forward = {0, 0, -1};
        look(a.frame_state.view.eye, a.frame_state.view.forward);
    }
    void look(glm::vec3 eye, glm::vec3 dir) {
        a.frame_state.frustum = gfx::frustum_planes(app::world_projection(70, 160, 120) * app::look_at_view(eye, dir));
    }
    bots::Bot bot(glm::vec3 pos, std::string weapon, std::uint64_t model = 0) {
        bots::Bot b = bots::new_bot(0, {pos.x, pos.y, pos.z, 0, 1}, *a.match->world);
        b.mover.pos = pos;
        b.weapon_name = std::move(weapon);
        bots::bot_pose(b, a.match->world->character_models.at(0));
        b.model_index = model;
        b.right_hand = glm::translate(glm::mat4(1), pos + glm::vec3(0.3f, 1, 0));
        b.left_hand = glm::translate(glm::mat4(1), pos + glm::vec3(-0.3f, 1, 0));
        return b;
    }
};

TEST(RenderInstances, BotsCulledWithModelsAndWeaponFallbacks) {
    PartidaDaCamera m;
    app::App& a = m.a;
    a.match->world_model_ids = {100};
    a.match->weapon_models = {{"103004", "k-2", 7}, {"m4a1", "", 8}, {"sem_modelo", "", std::nullopt}};
    a.match->second_hand_models = {{"103004", 9}};
    weapon::WeaponDef bow;
    bow.code = "arco01";
    bow.model = "Bow/arco.q8s";
    a.match->loadout = {bow};
    a.match->weapon_models.emplace_back("arco01", "", 11);

    a.match->bots.push_back(m.bot({0, 0, 4}, "103004"));         // in front: body, weapon, companion
    a.match->bots.push_back(m.bot({0, 0, 16}, "103004"));        // behind the camera: culled
    a.match->bots.push_back(m.bot({2, 0, 2}, "999999", 5));      // model index out of range; m4a1 stands in
    a.match->bots.push_back(m.bot({-2, 0, 2}, "ARCO01"));        // a bow: at the left hand
    a.match->bots.push_back(m.bot({1, 0, 0}, "sem_modelo"));     // an entry without a handle: no weapon
    a.match->bots.back().skinning.clear();                      // not posed yet: skipped whole
    a.match->bots.push_back(m.bot({-1, 0, 0}, "K-2"));           // by alternate name, lower-cased

    const auto inst = a.instance_list();
    std::vector<std::uint32_t> models;
    for (const auto& i : inst) models.push_back(i.model);
    // The companion is looked up under the bot's own name, lower-cased: none for "k-2".
    EXPECT_EQ(models, (std::vector<std::uint32_t>{100, 7, 9, 8, 100, 11, 100, 7}));
    ASSERT_EQ(inst.size(), 8u);
    EXPECT_EQ(inst[0].bones.size(), a.match->bots[0].skinning.size());
    EXPECT_EQ(inst[0].bone_count, a.match->bots[0].skinning.size());
    EXPECT_EQ(inst[1].bones, std::vector<glm::mat4>{a.match->bots[0].right_hand});
    EXPECT_EQ(inst[2].bones, std::vector<glm::mat4>{a.match->bots[0].left_hand});
    EXPECT_EQ(inst[3].bones, std::vector<glm::mat4>{a.match->bots[2].right_hand});
    EXPECT_EQ(inst[5].bones, std::vector<glm::mat4>{a.match->bots[3].left_hand});

    // Turned around, only the bot behind is in view.
    m.look(a.frame_state.view.eye, {0, 0, 1});
    const auto back = a.instance_list();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].bones.size(), a.match->bots[1].skinning.size());
    // Without "m4a1" an unknown weapon draws nothing; outside a match nothing at all.
    a.match->weapon_models.erase(a.match->weapon_models.begin() + 1);
    m.look(a.frame_state.view.eye, {0, 0, -1});
    EXPECT_EQ(a.instance_list().size(), 7u);
    a.mode = app::AppMode::Menu;
    EXPECT_TRUE(a.instance_list().empty());
}

// A thrown object is drawn with the own throwable of its kind, else the first throwable;
// a launcher's grenade (kind 0) and one whose stand-in has no model are not drawn.
TEST(RenderInstances, ProjectilesByTheirKind) {
    PartidaDaCamera m;
    app::App& a = m.a;
    const auto arma = [](std::string cls, std::uint8_t kind, std::uint64_t item) {
        weapon::WeaponDef w;
        w.class_name = std::move(cls);
        w.kind = kind;
        w.item = item;
        return w;
    };
    a.match->loadout = {arma("assultrifle", 1, 103004), arma("throw", 4, 407001), arma("throw", 5, 508001),
                        arma("throw", 5, 508002)};
    struct Caso {
        const char* nome;
        std::vector<std::optional<std::uint32_t>> modelos;   // per loadout slot
        std::uint8_t kind;
        std::optional<std::uint32_t> desenho;
    };
    const Caso casos[] = {
        {"granada", {1, 21, 22, 23}, 4, 21},
        {"fumaca: o primeiro do tipo", {1, 21, 22, 23}, 5, 22},
        {"do lancador", {1, 21, 22, 23}, 0, std::nullopt},
        {"tipo sem arma: o primeiro arremessavel", {1, 21, 22, 23}, 6, 21},
        {"o do tipo sem modelo: o primeiro arremessavel", {1, 21, std::nullopt, 23}, 5, 21},
        {"nenhum modelo", {1, std::nullopt, std::nullopt, 23}, 5, std::nullopt},
    };
    for (const Caso& c : casos) {
        a.match->loadout_models = c.modelos;
        app::Projectile p;
        p.kind = c.kind;
        p.item = 999;   // the item names no loadout weapon: the kind alone decides
        p.pos = {1, 2, 3};
        a.match->projectiles = {p};
        const auto inst = a.instance_list();
        ASSERT_EQ(inst.size(), c.desenho ? 1u : 0u) << c.nome;
        if (!c.desenho) continue;
        EXPECT_EQ(inst[0].model, *c.desenho) << c.nome;
        EXPECT_EQ(inst[0].bones, std::vector<glm::mat4>{glm::translate(glm::mat4(1), p.pos)}) << c.nome;
    }
}

// A training bot under spawn protection blinks at 4 Hz on the match clock, as a protected
// player does; once its protection is over it is drawn in every frame.
TEST(RenderInstances, AProtectedBotBlinksAtFourHertz) {
    const auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    PartidaDaCamera m;
    app::App& a = m.a;
    a.match->world_model_ids = {100};
    a.match->match_started = relogio->agora();
    a.match->bots.push_back(m.bot({0, 0, 4}, "sem_modelo"));
    a.match->bots.back().protect_t = 2;
    std::vector<std::size_t> vistos;
    for (int oitavo = 0; oitavo < 4; ++oitavo) {
        relogio->avancar(std::chrono::milliseconds(oitavo == 0 ? 10 : 125));
        vistos.push_back(a.instance_list().size());
    }
    EXPECT_EQ(vistos, (std::vector<std::size_t>{1, 0, 1, 0}));
    a.match->bots.back().protect_t = 0;
    EXPECT_EQ(a.instance_list().size(), 1u);
    lib::set_relogio(nullptr);
}

TEST(RenderInstances, FirstPersonLayerByZoomScopeAndHand) {
    PartidaDaCamera m;
    app::App& a = m.a;
    weapon::WeaponDef rifle = arena_camera().primary;
    rifle.camSync = 0.25f;
    rifle.has_scope = true;
    a.match->loadout = {rifle};
    a.match->loadout_models = {std::nullopt};
    a.match->fp_view = fp::FirstPersonView::create(rifle);
    a.match->fp_view->arms_palette = {glm::mat4(1), glm::mat4(2)};
    a.match->fp_view->weapon_attach = glm::translate(glm::mat4(1), {0.1f, -0.2f, -0.3f});
    a.match->arms_model = 3;
    a.match->default_weapon_model = 4;
    a.match->second_hand_models[lib::to_lower(rifle.code)] = 5;
    a.match->recoil.v_kick = 8;
    a.frame_state.camera.fov = 70;

    auto layer = a.first_person_layer(160, 120);
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->mirror);
    expect_mat(layer->proj, app::first_person_projection(70, 160, 120, false, 8, 0.25f));
    ASSERT_EQ(layer->instances.size(), 3u);
    EXPECT_EQ(layer->instances[0].model, 3u);
    EXPECT_EQ(layer->instances[0].bone_count, 2u);
    EXPECT_EQ(layer->instances[1].model, 4u);   // slot 0 without a model of its own
    EXPECT_EQ(layer->instances[1].bones, std::vector<glm::mat4>{a.match->fp_view->weapon_attach});
    EXPECT_EQ(layer->instances[2].model, 5u);

    // Zoomed through a scope nothing is drawn; zoomed without one the layer stays.
    a.match->recoil.zoom_level = 1;
    EXPECT_FALSE(a.first_person_layer(160, 120));
    a.match->loadout[0].has_scope = false;
    EXPECT_TRUE(a.first_person_layer(160, 120));

    // The left hand from the settings, else from the options.
    a.settings.mao = true;
    EXPECT_TRUE(a.first_person_layer(160, 120)->mirror);
    EXPECT_LT(a.first_person_layer(160, 120)->proj[0][0], 0);
    a.settings.mao.reset();
    a.settings.web = lib::Json{{"leftHand", true}};
    EXPECT_TRUE(a.first_person_layer(160, 120)->mirror);

    // Outside the loadout the whole kick stays on the camera; dead, no layer.
    a.match->weapon_index = 3;
    a.settings.web = lib::Json::object();
    expect_mat(a.first_person_layer(160, 120)->proj, app::first_person_projection(70, 160, 120, false, 8, 1));
    a.match->health = 0;
    EXPECT_FALSE(a.first_person_layer(160, 120));
}

// An own dinosaur that cannot be drawn (here the match has no dinosaur models) shows nothing in
// first person: never the soldier's arms and gun in its place.
TEST(RenderInstances, AnOwnDinosaurThatCannotBeDrawnShowsNothing) {
    PartidaDaCamera m;
    app::App& a = m.a;
    const weapon::WeaponDef rifle = arena_camera().primary;
    a.match->loadout = {rifle};
    a.match->loadout_models = {4};
    a.match->fp_view = fp::FirstPersonView::create(rifle);
    a.match->fp_view->arms_palette = {glm::mat4(1)};
    a.match->arms_model = 3;
    a.frame_state.camera.fov = 70;
    ASSERT_TRUE(a.first_person_layer(160, 120));
    a.session.emplace();
    a.session->mode = "escape";
    ASSERT_TRUE(a.first_person_layer(160, 120)) << "a soldier of the escape mode";
    a.session->dino.form = 0;
    ASSERT_TRUE(a.match->world->dino_models.empty());
    EXPECT_FALSE(a.first_person_layer(160, 120));
    a.session.reset();
}

// Dead, the watched player's view: his weapon by the name his key carries, else the rifle
// "m4a1" (never the own weapon's model); without the default arms model, nothing.
TEST(RenderInstances, TheWatchedWeaponByItsNameElseTheRifle) {
    PartidaDaCamera m;
    app::App& a = m.a;
    a.match->health = 0;
    a.match->arms_model = 3;
    a.match->default_weapon_model = 4;
    a.match->weapon_models = {{"K-2", "103004", 7}, {"m4a1", "", 8}};
    a.frame_state.camera.fov = 70;
    const auto vendo = [&](std::string chave) {
        app::SpectatedView sv{fp::FirstPersonView::create(arena_camera().primary), std::move(chave), {}, 0, 0};
        sv.view.arms_palette = {glm::mat4(1), glm::mat4(2)};
        a.match->fp_view_second = std::move(sv);
        std::vector<std::uint32_t> modelos;
        if (const auto l = a.first_person_layer(160, 120))
            for (const auto& i : l->instances) modelos.push_back(i.model);
        return modelos;
    };
    EXPECT_EQ(vendo(app::spectated_key("p2", "103004", false)), (std::vector<std::uint32_t>{3, 7}));
    EXPECT_EQ(vendo(app::spectated_key("p2", "k-2", false)), (std::vector<std::uint32_t>{3, 7}));
    EXPECT_EQ(vendo(app::spectated_key("p2", "desconhecida", false)), (std::vector<std::uint32_t>{3, 8}));
    a.match->weapon_models.pop_back();
    EXPECT_EQ(vendo(app::spectated_key("p2", "desconhecida", false)), (std::vector<std::uint32_t>{3}));
    a.match->arms_model.reset();
    EXPECT_TRUE(vendo(app::spectated_key("p2", "103004", false)).empty());
}

// ---- Whole frames on Mesa -------------------------------------------------------------------

class CameraFrame : public ::testing::TestWithParam<TipoContexto> {
protected:
    static constexpr std::uint32_t W = 160, H = 120;
    void SetUp() override {
        auto c = teste::ContextoGl::criar(GetParam(), W, H);
        ASSERT_TRUE(c) << c.error();
        ctx = std::move(*c);
        gfx::Renderer& r = *ctx->r;
        app::App& a = m.a;
        const world::World& w = *a.match->world;
        a.match->world_model_ids = {r.upload_skinned_model(w.character_models.at(0))};
        ASSERT_TRUE(w.arms_model && w.primary_model);
        a.match->arms_model = r.upload_skinned_model(*w.arms_model);
        a.match->loadout = {w.primary};
        a.match->loadout_models = {r.upload_skinned_model(*w.primary_model)};
        a.match->fp_view = fp::FirstPersonView::create(w.primary);
        a.match->fp_view->set_anim_set(w.weapon_assets(w.primary));
        a.match->bots.push_back(m.bot({0, 0, 5}, std::string(bots::kTrainingWeapons[0])));
        // The draw calls counted are the 3D pass's: without fonts the HUD draws nothing, so
        // its pictures arriving from frame to frame do not move the counts.
        a.fonts.reset();
    }
    std::uint32_t frame() {
        m.a.frame(*ctx->r, W, H, 1.0f / 60);
        return ctx->r->draw_calls;
    }

    std::unique_ptr<teste::ContextoGl> ctx;
    PartidaDaCamera m;
};

TEST_P(CameraFrame, MovementCameraAndThePassAgree) {
    app::App& a = m.a;
    a.match->recoil.v_kick = 6;
    const std::uint32_t with_bot = frame();
    // The movement stage's eye and direction are the camera's.
    EXPECT_EQ(a.frame_state.camera.eye, a.frame_state.view.eye);
    expect_mat(a.frame_state.camera.view, app::look_at_view(a.frame_state.view.eye, a.frame_state.view.forward));
    expect_mat(a.frame_state.view_proj,
               app::world_projection(a.match->recoil.fov_current, W, H) * a.frame_state.camera.view, 1e-4f);
    const float sync = a.match->loadout[0].camSync;
    expect_mat(a.frame_state.fp_proj,
               app::first_person_projection(a.frame_state.camera.fov, W, H, false, a.match->recoil.v_kick, sync));
    ASSERT_TRUE(a.match->bob_base);
    EXPECT_TRUE(a.match->fp_view->due_sounds.empty() || !a.mixer.has_output());
    EXPECT_EQ(a.frame_state.view.fire_sound, a.match->loadout[0].fire_sound);
    const float base = *a.match->bob_base;

    // The bot out of view: fewer draw calls, the first-person layer still drawn.
    a.match->bots[0] = m.bot({0, 0, 16}, std::string(bots::kTrainingWeapons[0]));
    const std::uint32_t without_bot = frame();
    EXPECT_LT(without_bot, with_bot);
    // A new weapon view bobs against the first base.
    a.match->fp_view = fp::FirstPersonView::create(a.match->loadout[0]);
    a.match->fp_view->set_anim_set(a.match->world->weapon_assets(a.match->loadout[0]));
    frame();
    EXPECT_EQ(*a.match->bob_base, base);

    // Zoomed through a scope: the bot alone.
    a.match->bots[0] = m.bot({0, 0, 5}, std::string(bots::kTrainingWeapons[0]));
    a.match->loadout[0].has_scope = true;
    a.match->loadout[0].zoom_fov = 30;
    a.match->recoil.zoom_level = 1;
    const std::uint32_t scoped = frame();
    EXPECT_EQ(scoped, with_bot - without_bot);

    // A health drop shakes the next frame's view.
    a.match->recoil.zoom_level = 0;
    a.match->health = 80;
    frame();
    EXPECT_TRUE(a.effects.shake.active);
    frame();
    EXPECT_GT(glm::length(glm::vec3(a.frame_state.camera.view[2]) -
                          glm::vec3(app::look_at_view(a.frame_state.view.eye, a.frame_state.view.forward)[2])), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Contextos, CameraFrame, ::testing::Values(TipoContexto::Es20, TipoContexto::Gl21),
                         [](const auto& info) { return teste::nome_contexto(info.param); });

}  // namespace
