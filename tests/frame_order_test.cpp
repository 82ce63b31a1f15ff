// The frame tick on the real game window (Xvfb, Mesa): which stages run in which order
// behind the live-match gate, clicks against the last frame's boxes, world arrival, the
// hand-off exit, countdowns, the per-frame options and look factors, and the frame
// statistics with their log line. Frames are called directly with a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "laco_relogio.hpp"
#include "net_apoio.hpp"
#include "pasta_teste.hpp"
#include "servico_teste.hpp"
#include "telas/telas.hpp"
#include "treino_teste.hpp"

using app::Stage;
using namespace std::chrono_literals;

namespace {

class FrameOrder : public teste::LacoComRelogio {
protected:
    FrameOrder() : LacoComRelogio("160x120") {}
    void antes_da_janela() override {
        // Sounds the frame plays are fetched from the local service, before the App exists.
        servico = std::make_unique<teste::ServicoTeste>("frame_order");
        lib::env::unset("KV_TESTE");
    }
    // One frame of dt; the stages that ran.
    std::vector<Stage> frame(float dt = 1.0f / 60) {
        a().stage_trace.emplace();
        a().frame(*t->s.gl->renderer, 160, 120, dt);
        return *std::exchange(a().stage_trace, std::vector<Stage>{});
    }
    void online(online::ClientState state) {
        a().mode = app::AppMode::Online;
        if (!a().match) a().match.emplace();
        a().match->world.emplace();
        a().session.emplace();
        a().session->state = state;
    }

    std::unique_ptr<teste::ServicoTeste> servico;
};

const std::vector<Stage> kMenu = {Stage::ScreenOutbox, Stage::InputSnapshot, Stage::FrameOptions, Stage::Timers,
                                  Stage::Camera,       Stage::Effects,       Stage::ModelIntake,  Stage::RenderPass,
                                  Stage::Overlay};

std::vector<Stage> live_frame(Stage step, bool session) {
    std::vector<Stage> v;
    if (session) v.push_back(Stage::SessionPump);
    for (Stage s : {Stage::ScreenOutbox, Stage::InputSnapshot, Stage::FrameOptions, Stage::MatchControls, Stage::Timers,
                    step, Stage::WeaponSelection, Stage::AimZoom, Stage::LoadoutChanges, Stage::Movement, Stage::Firing,
                    Stage::Melee, Stage::Throwing, Stage::Killcam, Stage::BotsAndRemotes, Stage::ModeTicks,
                    Stage::SpectatorRecording, Stage::SpectatedView, Stage::Camera, Stage::Effects, Stage::ModelIntake,
                    Stage::RenderPass, Stage::Overlay})
        v.push_back(s);
    return v;
}

TEST_F(FrameOrder, MenuFrameRunsOnlyTheStagesOfEveryFrame) {
    EXPECT_EQ(frame(), kMenu);
    EXPECT_EQ(frame(0), kMenu);
}

TEST_F(FrameOrder, TrainingRunsTheGameplayBlockInOrder) {
    teste::treino_vazio(a());
    EXPECT_EQ(frame(), live_frame(Stage::TrainingCombat, false));
}

TEST_F(FrameOrder, OnlineGameplayOnlyWhilePlayingWithoutResult) {
    online(online::ClientState::Loading);
    std::vector<Stage> loading = kMenu;
    loading.insert(loading.begin(), Stage::SessionPump);
    EXPECT_EQ(frame(), loading);
    a().session->state = online::ClientState::Playing;
    EXPECT_EQ(frame(), live_frame(Stage::OnlineStep, true));
    a().session->result = online::MatchResult{};
    EXPECT_EQ(frame(), loading);   // the world is still loaded
    a().session->result.reset();
    a().session->mode = "escape";
    const auto escape = frame();
    EXPECT_NE(std::find(escape.begin(), escape.end(), Stage::EscapeForms), escape.end());
}

TEST_F(FrameOrder, GatedStagesRunWhenTheirInputIsThere) {
    a().launch = app::HandoffLink{};
    a().pending_clicks.push_back({1, 1});
    a().match.emplace();
    a().match->world_loader.emplace();
    const auto s = frame();
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(std::vector<Stage>(s.begin(), s.begin() + 4),
              (std::vector<Stage>{Stage::HandoffWatchdog, Stage::Clicks, Stage::ScreenOutbox, Stage::WorldArrival}));
    EXPECT_TRUE(a().pending_clicks.empty());
    EXPECT_TRUE(a().match->world_loader.has_value());   // a loader gone without a result: still loading
}

// A click recorded in one frame acts in the next, against the boxes of the frame that
// drew it; the overlay then records this frame's boxes.
TEST_F(FrameOrder, ClickActsAgainstTheLastFramesBoxes) {
    a().hit_boxes = {{0, 0, 50, 50, "treino"}, {40, 40, 50, 50, "online"}};
    a().pending_clicks = {{45, 45}};   // in both: the last drawn wins
    frame();
    EXPECT_EQ(a().mode, app::AppMode::Online);
    EXPECT_TRUE(a().hit_boxes.empty());
    a().pending_clicks = {{10, 10}};
    frame();
    EXPECT_EQ(a().mode, app::AppMode::Online);   // no box any more
}

TEST_F(FrameOrder, ScreenOutboxBecomesCommands) {
    a().screens->context.outbox = {telas::Outbox::Treino};
    frame();
    EXPECT_EQ(a().mode, app::AppMode::Treino);
    EXPECT_EQ(a().status_text, "Carregando arena...");
    ASSERT_TRUE(a().match->world_loader.has_value());   // the training match is loading
    EXPECT_TRUE(a().match->world_loader->recv().has_value());
}

TEST_F(FrameOrder, WorldArrivalAndLoadFailure) {
    online(online::ClientState::Loading);
    a().match->world.reset();
    lib::Canal<app::WorldLoad> canal;
    auto tx = canal.sender();
    a().match->world_loader = std::move(canal);
    frame();
    EXPECT_TRUE(a().match->world_loader.has_value());   // still loading
    world::World w;
    w.scene.default_spawn = {3, 4, 5, 1.5f};
    tx.send(std::move(w));
    const auto s = frame();
    EXPECT_FALSE(a().match->world_loader.has_value());
    ASSERT_TRUE(a().match->world && a().match->player);
    EXPECT_EQ(a().session->state, online::ClientState::Playing);
    EXPECT_FLOAT_EQ(a().match->player->yaw, 1.5f);
    EXPECT_NE(std::find(s.begin(), s.end(), Stage::Movement), s.end());   // played from the next stage on

    lib::Canal<app::WorldLoad> falha;
    falha.sender().send(std::unexpected(std::string("mapa ausente")));
    a().match->world_loader = std::move(falha);
    frame();
    EXPECT_EQ(a().load_error, "Erro na carga: mapa ausente");
}

TEST_F(FrameOrder, HandOffExitDeadlineDeletesTheFile) {
    const teste::Pasta pasta("frame_order");
    const auto& dir = pasta.p;
    ASSERT_TRUE(lib::write_file_atomic(dir / "partida.json", R"({"url":"https://x.test/p"})"));
    a().apply_launch_params(dir / "partida.json", dir);   // the data folder's own file
    ASSERT_TRUE(a().launch);
    a().dispatch_command("menu");   // with a hand-off: only the exit, 0.3 s later
    frame();
    EXPECT_FALSE(a().exit_requested);
    relogio->avancar(300ms);
    frame();
    EXPECT_TRUE(a().exit_requested);
    EXPECT_FALSE(std::filesystem::exists(dir / "partida.json"));
}

// The file a hand-off child deletes at its exit: its launcher's own in the data folder (a
// second launcher's numbered one too), never a file of another name or folder.
TEST(HandOffFile, OnlyALaunchersOwnFileIsDeleted) {
    const teste::Pasta pasta("frame_order_proprio");
    const auto& dir = pasta.p;
    std::filesystem::create_directories(dir / "outra");
    struct Caso {
        std::filesystem::path dado;
        bool apagado;
    };
    for (const Caso& c : std::initializer_list<Caso>{{dir / "partida.json", true},
                                                     {dir / "partida-2.json", true},
                                                     {dir / "partida-p4242.json", true},
                                                     {dir / "partida-.json", false},
                                                     {dir / "partida-2x.json", false},
                                                     {dir / "partidas.json", false},
                                                     {dir / "outra" / "partida.json", false}}) {
        SCOPED_TRACE(c.dado.string());
        ASSERT_TRUE(lib::write_file_atomic(c.dado, "{}"));
        EXPECT_EQ(app::own_handoff_file(c.dado, dir).has_value(), c.apagado);
    }
}

TEST_F(FrameOrder, CountdownsAndShellTimers) {
    a().match.emplace();
    a().match->hit_marker_t = 0.12f;
    a().match->muzzle_flash_t = 0.06f;
    a().match->damage_flash_t = 0.3f;
    a().match->shell_timers = {0.05f, 0.02f, 0.5f};
    frame(0);   // a zero step keeps every countdown
    EXPECT_EQ(a().match->hit_marker_t, 0.12f);
    EXPECT_EQ(a().match->shell_timers.size(), 3u);
    frame(0.1f);
    EXPECT_NEAR(a().match->hit_marker_t, 0.02f, 1e-6f);
    EXPECT_EQ(a().match->muzzle_flash_t, 0.0f);   // never below 0
    EXPECT_NEAR(a().match->damage_flash_t, 0.2f, 1e-6f);
    ASSERT_EQ(a().match->shell_timers.size(), 1u);   // both expired timers gone in one frame
    EXPECT_NEAR(a().match->shell_timers[0], 0.4f, 1e-6f);
}

TEST_F(FrameOrder, EscMenuOpensInALiveMatchAndClosesWhenItEnds) {
    teste::treino_vazio(a());
    a().input.menu_tap = true;
    frame();
    EXPECT_TRUE(a().match->esc_menu);
    a().match->options_window = opcoes::OptionsWindowState{};
    // Blocked input: movement of this frame is dropped.
    a().input.key_event(plat::Codigo::KeyW, true);
    frame(0.1f);
    EXPECT_EQ(a().frame_state.snap.forward, 0.0f);
    EXPECT_TRUE(a().match->options_window.has_value());
    online(online::ClientState::Playing);
    a().session->result = online::MatchResult{};
    a().match->weapon_swap.open_flag = true;
    frame();
    EXPECT_FALSE(a().match->esc_menu);
    EXPECT_FALSE(a().match->options_window.has_value());
    EXPECT_FALSE(a().match->weapon_swap.is_open());
}

TEST_F(FrameOrder, OptionsReachTheHudEffectsAndLook) {
    a().settings.web = lib::Json{{"crosshair", 2}, {"minimap", 1}, {"bulletSmoke", false}, {"bulletTrace", true},
                                 {"terrainFx", false}, {"hitEffect", true}, {"fov", 50}, {"sens", 2}, {"invert", true}};
    a().settings.sens = 1.5f;
    frame();
    EXPECT_EQ(a().canvas.crosshair, 2);
    EXPECT_TRUE(a().canvas.minimap);
    EXPECT_TRUE(a().canvas.hit_effect);
    EXPECT_TRUE(a().effects.smoke_off);
    EXPECT_TRUE(a().effects.terrain_fx_off);
    EXPECT_TRUE(a().input.invert_y);
    EXPECT_FLOAT_EQ(a().frame_state.camera.fov, 50);
    // base = (current fov / option fov) x option sens x setting sens
    EXPECT_FLOAT_EQ(a().input.mouse_factor, 70.0f / 50 * 2 * 1.5f * 0.005f);
    EXPECT_FLOAT_EQ(a().input.touch_factor, 70.0f / 50 * 2 * 1.5f * 0.0085f);
    a().settings.web = lib::Json{{"crosshair", 1.5}, {"minimap", true}, {"bulletTrace", false}};
    frame();
    EXPECT_EQ(a().canvas.crosshair, 0);
    EXPECT_FALSE(a().canvas.minimap);
    EXPECT_TRUE(a().effects.smoke_off);
    EXPECT_FALSE(a().effects.terrain_fx_off);
}

// Zoomed, touch look takes the scope sensitivity for a sniper-class weapon and the aiming
// one for a rifle; unzoomed the plain touch sensitivity.
TEST_F(FrameOrder, TouchLookFactorFollowsTheZoom) {
    a().settings.toque = lib::Json{{"sens", 2}, {"adsSens", 3}, {"scopeSens", 5}};
    weapon::WeaponDef sniper;
    sniper.kind = weapon::kPrimary;
    sniper.item = 105001;
    sniper.zoom_fov = 20;
    weapon::WeaponDef rifle = sniper;
    rifle.item = 103001;
    a().match.emplace();
    a().match->loadout = {sniper, rifle};
    const float base = 0.5f * 0.0085f;   // fov ratio 1, option sens 0.5, setting sens 1
    frame();
    EXPECT_FLOAT_EQ(a().input.touch_factor, base * 2);
    a().match->recoil.zoom_level = 1;
    frame();
    EXPECT_FLOAT_EQ(a().input.touch_factor, base * 5);
    a().match->weapon_index = 1;
    frame();
    EXPECT_FLOAT_EQ(a().input.touch_factor, base * 3);
}

// Only the ground speed makes the own body a moving one for the spread: falling straight
// down is not moving, drifting sideways through the air is.
TEST_F(FrameOrder, FallingIsNotMoving) {
    teste::treino_vazio(a());
    struct Caso {
        float vy;
        glm::vec3 vel;
        bool moving;
    };
    for (const Caso c : {Caso{-8, {0, 0, 0}, false}, Caso{0, {2, 0, 0}, true}, Caso{-8, {0, 0, 1.5f}, true}}) {
        physics::Mover& m = a().match->player->mover;
        m.vy = c.vy;
        m.vel = c.vel;
        frame();
        EXPECT_EQ(a().frame_state.view.moving, c.moving) << c.vy << " " << c.vel.x << " " << c.vel.z;
    }
}

TEST_F(FrameOrder, HandKeyFlipsTheStoredChoice) {
    teste::treino_vazio(a());
    a().input.hand_tap = true;
    frame();
    EXPECT_EQ(a().settings.mao, true);
    ASSERT_TRUE(a().chat.toast);
    EXPECT_EQ(a().chat.toast->first, "Mão esquerda");
    EXPECT_EQ(app::Settings::load(a().cache_dir).mao, true);
    a().input.hand_tap = true;
    frame();
    EXPECT_EQ(a().chat.toast->first, "Mão direita");
}

TEST(FrameStats, LineFormat) {
    EXPECT_EQ(app::stats_line(59.8f, 412, 1280, 720), "fps 59.8 | desenhos 412 | 1280x720");
    EXPECT_EQ(app::stats_line(0, 0, 1, 1), "fps 0.0 | desenhos 0 | 1x1");
    EXPECT_EQ(app::stats_line(143.96f, 7, 800, 600), "fps 144.0 | desenhos 7 | 800x600");
}

// Frames counted over half-second windows; every fourth window writes the line.
TEST_F(FrameOrder, StatisticsWindowsAndTheirLogLine) {
    apoio::LogTemp log;
    a().fps_window_start = relogio->agora();
    a().frame_count = 0;
    a().fps_windows = 0;
    int lines_seen = 0;
    for (int i = 1; i <= 120; ++i) {   // two seconds at 60 frames per second
        relogio->avancar(std::chrono::microseconds(16667));
        frame();
        if (i == 30) {
            EXPECT_NEAR(a().fps, 60.0f, 0.01f);
            EXPECT_EQ(a().frame_count, 0u);
            EXPECT_EQ(a().fps_windows, 1);
        }
        const int now = static_cast<int>(log.linhas("fps ").size());
        if (now != lines_seen) {
            EXPECT_EQ(i, 120);   // the first line after the fourth window
            lines_seen = now;
        }
    }
    EXPECT_EQ(log.linhas("fps "), std::vector<std::string>{"fps 60.0 | desenhos " +
                                                          std::to_string(t->s.gl->renderer->draw_calls) + " | 160x120"});
    // A long pause closes the window with the frames over the whole pause.
    relogio->avancar(3s);
    frame();
    EXPECT_NEAR(a().fps, 1.0f / 3.0f, 1e-4f);
}

}  // namespace
