// The self-test scenarios (KV_TESTE): each scenario's actions land on their match frames,
// the fake match feeds the session's router and stands its players around the own one, the
// nickname styles, and a photo run of a "hud:" scenario.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "formatos/imagem.hpp"
#include "gl_teste.hpp"
#include <glm/geometric.hpp>
#include "inicio/devmodes.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"
#include "treino_teste.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Roteiro : ::testing::Test {
    teste::Pasta pasta{"autoteste"};
    teste::Ambiente env;
    bool destino_local = [this] {
        env.set("KV_DESTINO", "127.0.0.1:1");
        env.set("KV_ACERTO", std::nullopt);
        env.set("KV_SERVER", std::nullopt);   // the fake match points it at a closed port
        return true;
    }();
    std::shared_ptr<teste::RelogioDoTeste> relogio = [] {
        auto r = std::make_shared<teste::RelogioDoTeste>();
        lib::set_relogio(r);
        return r;
    }();
    app::App a = app::App::create(pasta.p, 512, 0, "arena");

    void SetUp() override { teste::treino_vazio(a); }
    void TearDown() override { lib::set_relogio(lib::relogio_real()); }

    // Steps `de` to `ate` of the scenario, one frame of 16 ms each; `olhar` runs after each.
    void passos(std::string_view cenario, std::uint32_t de, std::uint32_t ate,
                const std::function<void(std::uint32_t)>& olhar = {}) {
        for (std::uint32_t n = de; n <= ate; ++n) {
            devmodes::self_test_step(a, cenario, n);
            if (olhar) olhar(n);
            relogio->avancar(16ms);
        }
    }
};

// The first step at which `mudou` holds, checked after every step.
std::optional<std::uint32_t> primeiro(Roteiro& r, std::string_view cenario, std::uint32_t ate,
                                      const std::function<bool()>& mudou) {
    std::optional<std::uint32_t> quando;
    r.passos(cenario, 0, ate, [&](std::uint32_t n) {
        if (!quando && mudou()) quando = n;
    });
    return quando;
}

TEST_F(Roteiro, HudOptionsActAtTheirSteps) {
    struct Caso {
        std::string cenario;
        std::uint32_t passo;
        std::function<bool(const app::App&)> mudou;
    };
    const std::vector<Caso> casos = {
        {"hud:tab", 0, [](const app::App& x) { return x.input.scoreboard_toggle; }},
        {"hud:tabtarde", 150, [](const app::App& x) { return x.input.scoreboard_toggle; }},
        {"hud:esc", 10, [](const app::App& x) { return x.match->esc_menu; }},
        {"hud:radio", 10, [](const app::App& x) { return x.chat.radio_group == std::optional<std::uint8_t>(1); }},
        {"hud:fim", 10, [](const app::App& x) { return x.preview_result.has_value(); }},
        {"hud:fim,fim2", 12, [](const app::App& x) { return x.preview_result && x.preview_result->tab == 2; }},
        {"hud:morto", 225, [](const app::App& x) { return x.match->health == 0 && x.match->dead_time == 1.4f; }},
        {"hud:dano", 232, [](const app::App& x) { return x.canvas.damage_dirs.size() == 3; }},
        {"hud:nade", 230, [](const app::App& x) { return x.match->projectiles.size() == 1; }},
        {"hud:edit", 10, [](const app::App& x) { return x.input.edit_mode && x.input.selected_control == "fire"; }},
        {"hud:opcoes", 10, [](const app::App& x) { return x.match->esc_menu && x.match->options_window.has_value(); }},
    };
    for (const Caso& c : casos) {
        teste::treino_vazio(a);
        a.input = input::InputState{};
        a.chat = chat::ChatState{};
        a.preview_result.reset();
        a.canvas.damage_dirs.clear();
        EXPECT_EQ(primeiro(*this, c.cenario, 240, [&] { return c.mudou(a); }), c.passo) << c.cenario;
    }
    // The grenade rests 2.5 m to the side and 1.5 m behind the player's feet.
    const glm::vec3 q = a.match->player->mover.pos;
    teste::treino_vazio(a);
    passos("hud:nade", 0, 240);
    ASSERT_EQ(a.match->projectiles.size(), 1u);
    EXPECT_EQ(a.match->projectiles[0].pos, q + glm::vec3(2.5f, 0, 1.5f));
    EXPECT_LT(a.match->projectiles[0].speed, 0.15f);
}

TEST_F(Roteiro, TabAndChatTogetherAndPiecesAreNotTrimmed) {
    passos("hud:tab,chat", 0, 9);
    EXPECT_TRUE(a.input.scoreboard_toggle);
    EXPECT_FALSE(a.chat.draft);
    passos("hud:tab,chat", 10, 11);
    ASSERT_TRUE(a.chat.draft);
    EXPECT_EQ(*a.chat.draft, "Boa partida pessoal!");

    a.input = input::InputState{};
    a.chat = chat::ChatState{};
    for (std::string_view nada : {"hud: tab", "hud:tab ", "tab", "hud", "zo", "hud:nicks", "HUD:tab"}) {
        passos(nada, 0, 240);
        EXPECT_FALSE(a.input.scoreboard_toggle) << nada;
        EXPECT_FALSE(a.chat.draft) << nada;
        EXPECT_FALSE(a.match->esc_menu) << nada;
        EXPECT_FALSE(a.session) << nada;
    }
}

TEST_F(Roteiro, KillFeedLinesAndTheHitPulse) {
    std::vector<std::pair<std::uint32_t, std::size_t>> linhas;
    std::size_t antes = 0;
    passos("kill", 0, 240, [&](std::uint32_t n) {
        if (a.match->kill_feed.size() != antes) linhas.emplace_back(n, antes = a.match->kill_feed.size());
    });
    EXPECT_EQ(linhas, (std::vector<std::pair<std::uint32_t, std::size_t>>{{215, 1}, {225, 2}}));
    EXPECT_EQ(a.match->kill_feed.back().text, "Você  >  Bot 1  (HS)");
    EXPECT_EQ(a.match->kill_feed.back().text.size(), 21u);
    EXPECT_EQ(a.canvas.hit_marker, 0.0f);   // no hit effect asked for

    env.set("KV_ACERTO", "1");
    EXPECT_EQ(primeiro(*this, "kill", 240, [&] { return a.canvas.hit_marker == 26.0f; }), 235u);
    // The feed keeps its newest six lines.
    EXPECT_EQ(a.match->kill_feed.size(), 4u);
    passos("kill", 215, 215);
    passos("kill", 225, 225);
    passos("kill", 215, 215);
    EXPECT_EQ(a.match->kill_feed.size(), 6u);
}

TEST_F(Roteiro, SlowFramesAreLoggedFromStep31Only) {
    ::testing::internal::CaptureStderr();
    for (std::uint32_t n = 0; n <= 40; ++n) {
        devmodes::self_test_step(a, "hud:lento", n);
        relogio->avancar(n == 20 || n == 34 ? 90ms : 30ms);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lentos;
    std::istringstream in(err);
    for (std::string l; std::getline(in, l);)
        if (l.starts_with("quadro lento")) lentos.push_back(l);
    EXPECT_EQ(lentos, std::vector<std::string>{"quadro lento n 35: 90 ms"});
}

TEST_F(Roteiro, FakeMatchStandsItsPlayersAndTheKillcamReplaysAtOnce) {
    const glm::vec3 q = a.match->player->mover.pos;
    const float h = a.match->player->yaw;
    a.match->bots.assign(3, bots::Bot());
    passos("hud:kc", 0, 19);
    EXPECT_FALSE(a.session);
    const auto processo = [] {
        const char* v = ::getenv("KV_SERVER");
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const std::optional<std::string> antes = processo();
    passos("hud:kc", 20, 20);
    ASSERT_TRUE(a.session);
    // The server address goes through the program's own settings: loader threads read the
    // process environment meanwhile, so that is left alone.
    EXPECT_EQ(lib::env::get("KV_SERVER"), "ws://127.0.0.1:1");
    EXPECT_EQ(processo(), antes);
    EXPECT_TRUE(a.match->bots.empty());
    EXPECT_EQ(a.mode, app::AppMode::Online);
    EXPECT_EQ(a.session->my_id, "me");
    EXPECT_EQ(a.session->mode, "dm");
    passos("hud:kc", 21, 26);
    ASSERT_EQ(a.session->players.size(), 4u);
    EXPECT_EQ(a.session->players.at("e2").name, "敵Inimigo2");
    EXPECT_TRUE(a.session->shots.empty());
    // A step divisible by 9: k fires at the player, through the remote shots' own queue...
    passos("hud:kc", 27, 27);
    const online::RemoteEvent::Shot* tiro = nullptr;
    for (const online::RemoteEvent& ev : a.session->events)
        if (const auto* t = std::get_if<online::RemoteEvent::Shot>(&ev.body); t && t->shooter == "k") tiro = t;
    ASSERT_NE(tiro, nullptr);
    const auto& d = tiro->dir;
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-4);
    // a1 stands 2.5 m to the right and 1 m ahead of the player.
    a.session->update_remote_players(0.5f);
    // ...so that the remote players' frame lights his muzzle, as for every other shooter.
    EXPECT_GT(a.session->players.at("k").shot_flash, 0.0f);
    ASSERT_EQ(a.session->shots.size(), 1u);
    EXPECT_EQ(a.session->shots[0].shooter, "k");
    const auto& a1 = a.session->players.at("a1");
    ASSERT_FALSE(a1.samples.empty());
    const net::StateEntry& e = a1.samples.back().entry;
    EXPECT_NEAR(e.x, q.x + 2.5f * std::cos(h) - std::sin(h), 1e-4);
    EXPECT_NEAR(e.z, q.z - 2.5f * std::sin(h) - std::cos(h), 1e-4);

    passos("hud:kc", 28, 199);
    EXPECT_FALSE(a.session->dead);
    passos("hud:kc", 200, 200);
    // Killed by k with a head shot: the killcam is asked for, with enough of every track, the
    // own one under the id the killcam looks the victim up by.
    EXPECT_TRUE(a.session->killcam.has_value());
    EXPECT_EQ(a.match->spectator.tracks.at("k").size(), 80u);
    EXPECT_EQ(a.match->spectator.tracks.at("me").size(), 80u);
    EXPECT_EQ(a.match->spectator.tracks.at("e2").size(), 80u);

    // The frames: the first accepts the killcam and arms it for later; the next step starts
    // it at once, and the camera looks through k's recorded eyes with k not drawn.
    auto gl = teste::ContextoGl::criar(plat::TipoContexto::Gl21, 64, 48);
    ASSERT_TRUE(gl) << gl.error();
    const auto quadro = [&] {
        a.frame(*(*gl)->r, 64, 48, 0.016f);
        relogio->avancar(16ms);
    };
    quadro();
    ASSERT_TRUE(a.match->spectator.pending) << "the killcam was declined";
    EXPECT_FALSE(a.match->spectator.replaying);
    passos("hud:kc", 201, 201);
    EXPECT_EQ(a.match->spectator.start_time, 0.0f);
    quadro();
    ASSERT_TRUE(a.match->spectator.replaying);
    for (int i = 0; i < 5; ++i) quadro();
    const espectador::Spectator& sp = a.match->spectator;
    ASSERT_TRUE(sp.replaying);
    const auto k = sp.pose_at("k", sp.replay_now);
    ASSERT_TRUE(k);
    EXPECT_LT(glm::distance(a.frame_state.camera.eye, glm::vec3(k->x, k->y + k->eye, k->z)), 1e-3f);
    EXPECT_TRUE(a.frame_state.hidden_players.contains("k"));
}

TEST_F(Roteiro, SpectatingInThirdPersonAndAKillBetweenOthers) {
    passos("hud:espec3", 0, 199);
    ASSERT_TRUE(a.session);
    EXPECT_FALSE(a.session->dead);
    passos("hud:espec3", 200, 200);
    EXPECT_TRUE(a.session->dead);
    EXPECT_EQ(a.session->killed_by, "k");
    EXPECT_NEAR(a.session->died_at, a.session->elapsed() - 5.0f, 0.05);   // one frame has passed
    EXPECT_TRUE(a.match->spectate.third_person);

    a.session.reset();
    teste::treino_vazio(a);
    passos("hud:falso", 0, 99);
    EXPECT_EQ(a.session->mode, "elim");
    const auto antes = a.session->messages.size();
    passos("hud:falso", 100, 100);
    EXPECT_EQ(a.session->messages.size(), antes + 1);
}

// The bomb preview: the App's own bomb record at step 10, shown offline on the match clock
// and seen by the word's team; nothing without a player record.
TEST_F(Roteiro, BombPreviewPlantsOnSiteAAheadAtStep10) {
    ASSERT_TRUE(a.match && a.match->player);
    a.match->match_started = relogio->agora();   // as the world's arrival sets it
    const glm::vec3 q = a.match->player->mover.pos;
    const float h = a.match->player->yaw;
    struct Caso {
        const char* cenario;
        std::int32_t time;
    };
    for (const Caso c : {Caso{"hud:bomba0", 0}, Caso{"hud:bomba1", 1}, Caso{"hud:bomba1,bomba0", 1},
                         Caso{"hud:bomba0,bomba1", 1}}) {
        SCOPED_TRACE(c.cenario);
        a.own_bomb.reset();
        float relogio_no_passo = -1;
        const auto quando = primeiro(*this, c.cenario, 40, [&] {
            if (!a.own_bomb) relogio_no_passo = app::match_clock(a);
            return a.own_bomb.has_value();
        });
        ASSERT_EQ(quando, 10u);
        const online::BombState& b = a.own_bomb->state;
        ASSERT_EQ(b.sites.size(), 2u);
        const std::array<float, 3> site_a{q.x - 6 * std::sin(h), q.y, q.z - 6 * std::cos(h)};
        constexpr std::array<float, 3> de_a_a_b{40, 0, 25};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(b.sites[0][i], site_a[i], 1e-4);
            EXPECT_NEAR(b.sites[1][i], site_a[i] + de_a_a_b[i], 1e-4);
        }
        ASSERT_TRUE(b.planted);
        EXPECT_EQ(*b.planted, b.sites[0]);
        // Planted at step 10, before that frame's 16 ms went by.
        EXPECT_NEAR(b.explode_at, relogio_no_passo + 0.016f + 32, 1e-3);
        EXPECT_TRUE(b.defusing.empty());
        EXPECT_EQ(b.action, online::BombAction::None);
        EXPECT_EQ(a.own_bomb->team, c.time);
        // Offline the overlay draws it with the match clock and the preview's team.
        const auto shown = app::shown_bomb(a);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->state, &b);
        EXPECT_EQ(shown->team, c.time);
        EXPECT_NEAR(shown->now, app::match_clock(a), 1e-4);
        const hud::HudInfo in = app::hud_info(a, weapon::WeaponDef{});
        EXPECT_TRUE(in.bomb_planted);
        EXPECT_NEAR(in.bomb_seconds, b.explode_at - app::match_clock(a), 1e-3);
        EXPECT_GT(in.bomb_seconds, 31.0f);
        EXPECT_LT(in.bomb_seconds, 32.0f);
    }
    // Leaving the match drops it: its times ran on that match's clock.
    a.drop_match();
    EXPECT_FALSE(a.own_bomb);
    EXPECT_FALSE(app::shown_bomb(a));
}

TEST_F(Roteiro, BombPreviewNeedsAPlayerRecordAndItsWord) {
    passos("hud:tab,chat", 0, 40);
    EXPECT_FALSE(a.own_bomb);
    a.match->player.reset();
    passos("hud:bomba0,bomba1", 0, 40);
    EXPECT_FALSE(a.own_bomb);
    EXPECT_FALSE(app::shown_bomb(a));
}

TEST_F(Roteiro, ZoomAndScopeStepOnce) {
    weapon::WeaponDef w;
    w.code = "sniper";
    w.zoom_fov = 20;
    w.fov_on_scope2 = 10;
    w.max_scope_level = 2;
    a.match->loadout = {w};
    a.match->weapon_index = 0;
    EXPECT_EQ(primeiro(*this, "zoom", 100, [&] { return a.match->recoil.zoom_level == 1; }), 60u);
    passos("zoom", 60, 60);
    EXPECT_EQ(a.match->recoil.zoom_level, 2u);
    passos("zoom", 60, 60);
    EXPECT_EQ(a.match->recoil.zoom_level, 0u);

    EXPECT_EQ(primeiro(*this, "scope", 30, [&] { return a.match->loadout[0].has_scope; }), 20u);
    EXPECT_EQ(a.match->loadout[0].scope_image, "Dotsight_SG550");
    EXPECT_EQ(a.match->loadout[0].scope_sub_type, 2);
    // A weapon of the thrown class never zooms, whatever its code; the class decides. Nor does
    // a melee weapon, whose aim is its other strike, even with a zoom.
    struct Caso {
        const char* codigo;
        const char* classe;
        bool melee;
        std::uint32_t nivel;
    };
    for (const Caso c : {Caso{"k400", "throw", false, 0}, Caso{"throw", "assultrifle", false, 1},
                         Caso{"faca", "knife", true, 0}}) {
        a.match->loadout[0].code = c.codigo;
        a.match->loadout[0].class_name = c.classe;
        a.match->loadout[0].melee = c.melee;
        a.match->recoil.zoom_level = 0;
        passos("zoom", 60, 60);
        EXPECT_EQ(a.match->recoil.zoom_level, c.nivel) << c.codigo << " " << c.classe;
    }
}

TEST_F(Roteiro, NicknameStylesCycleOnlyWithNicks) {
    env.set("KV_TESTE", "hud:nicks");
    using Estilo = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(devmodes::test_nick_style(0), Estilo(7, 0));
    EXPECT_EQ(devmodes::test_nick_style(1), Estilo(0, 0x08020E02));
    EXPECT_EQ(devmodes::test_nick_style(2), Estilo(3, 5));
    EXPECT_EQ(devmodes::test_nick_style(3), Estilo(0, 0));
    EXPECT_EQ(devmodes::test_nick_style(6), Estilo(3, 5));
    env.set("KV_TESTE", "zoom");
    EXPECT_EQ(devmodes::test_nick_style(0), std::nullopt);
    env.set("KV_TESTE", std::nullopt);
    EXPECT_EQ(devmodes::test_nick_style(0), std::nullopt);
}

// ---- A photo of a scenario ----

std::optional<imagem::RgbaImage> foto(const teste::ServicoTeste& local, const fs::path& dir, const std::string& nome,
                                      const std::string& teste_kv, std::string& log_out) {
    const fs::path png = dir / (nome + ".png"), log = dir / (nome + ".log");
    std::vector<std::string> env;
    for (auto& kv : lib::env::snapshot())
        if (kv.rfind("KV_", 0) != 0) env.push_back(kv);
    for (const char* k : {"KV_DESTINO", "KV_CA", "KV_CHAVE_LISTA"})
        if (auto v = lib::env::get(k)) env.push_back(std::string(k) + "=" + *v);
    env.push_back("KV_CACHE=" + (local.cache / "executavel").string());
    env.push_back("KV_FOTO_WH=640x360");
    env.push_back("KV_FOTO_TESTE=1");
    env.push_back("KV_BOTS=0");
    // One seed for every photo: the same spawn point and view, so that two photos differ by
    // what their scenarios draw and not by where the player happened to start.
    env.push_back("KV_SEMENTE=1");
    if (!teste_kv.empty()) env.push_back("KV_TESTE=" + teste_kv);
    std::vector<char*> envp;
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string exe = TARVIX_EXE, opt = "--foto", mapa = "arena", arquivo = png.string();
    char* argv[] = {exe.data(), opt.data(), mapa.data(), arquivo.data(), nullptr};
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd, 2);
        ::close(fd);
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(fd);
    // The photo run ends itself once the picture is written (or the match failed to load),
    // however long a loaded machine takes to get there; a run that hangs is ended with the
    // test by its own timeout.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    log_out = lib::read_file(log).value_or("");
    const auto bytes = lib::read_file(png);
    if (!bytes) return std::nullopt;
    auto img = imagem::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!img) return std::nullopt;
    return std::move(*img);
}

TEST(RoteiroFoto, TheScoreboardOfHudTabIsInThePhoto) {
    teste::ServicoTeste local("autoteste_foto");
    teste::Pasta pasta("autoteste_foto");
    std::string log_sem, log_com;
    const auto sem = foto(local, pasta.p, "sem", "", log_sem);
    const auto com = foto(local, pasta.p, "com", "hud:tab", log_com);
    ASSERT_TRUE(sem) << log_sem;
    ASSERT_TRUE(com) << log_com;
    ASSERT_EQ(sem->width, com->width);
    ASSERT_EQ(sem->height, com->height);
    // The open scoreboard, a translucent panel, covers the middle of the screen: about half
    // of its pixels change, where two photos of one scenario differ in under 1 in 100.
    std::size_t diferentes = 0, total = 0;
    for (std::uint32_t y = sem->height / 4; y < 3 * sem->height / 4; ++y)
        for (std::uint32_t x = sem->width / 4; x < 3 * sem->width / 4; ++x, ++total) {
            const std::size_t i = (std::size_t{y} * sem->width + x) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(int(sem->pixels[i + c]) - int(com->pixels[i + c]));
            diferentes += d > 8;
        }
    EXPECT_GT(diferentes, total / 3) << diferentes << " de " << total << "\n" << log_com;
}

// The bomb preview offline: the planted bomb's countdown box under the score, where a
// training match draws nothing.
TEST(RoteiroFoto, TheBombPreviewCountdownIsInThePhoto) {
    teste::ServicoTeste local("autoteste_bomba");
    teste::Pasta pasta("autoteste_bomba");
    std::string log_sem, log_com;
    const auto sem = foto(local, pasta.p, "sem", "", log_sem);
    const auto com = foto(local, pasta.p, "com", "hud:bomba0", log_com);
    ASSERT_TRUE(sem) << log_sem;
    ASSERT_TRUE(com) << log_com;
    ASSERT_EQ(sem->width, com->width);
    ASSERT_EQ(sem->height, com->height);
    std::size_t diferentes = 0, total = 0;
    for (std::uint32_t y = sem->height / 8; y < sem->height / 4; ++y)
        for (std::uint32_t x = 2 * sem->width / 5; x < 3 * sem->width / 5; ++x, ++total) {
            const std::size_t i = (std::size_t{y} * sem->width + x) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(int(sem->pixels[i + c]) - int(com->pixels[i + c]));
            diferentes += d > 24;
        }
    EXPECT_GT(diferentes, total / 4) << diferentes << " de " << total << "\n" << log_com;
}

}  // namespace
