// Window placement, the configuration choice, the icon, and the real game window under Xvfb.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "grafico/icone.hpp"
#include "inicio/laco.hpp"
#include "laco_teste.hpp"
#include "pasta_teste.hpp"
#include "servico_teste.hpp"

namespace {

const std::optional<std::string> no;

TEST(Colocacao, WindowSizeTable) {
    struct Case {
        std::optional<std::string> wh, foto;
        std::uint32_t w, h;
    };
    for (const auto& c : std::vector<Case>{
             {"1600x900", no, 1600, 900},
             {"1600X900", no, 1280, 720},
             {" 1600x900", no, 1280, 720},
             {"1600x900 ", no, 1280, 720},
             {"+1600x+900", no, 1600, 900},
             {no, "800x600", 800, 600},
             {"abc", "800x600", 1280, 720},   // a set but malformed KV_WH does not fall back
             {"", "800x600", 1280, 720},
             {no, "800", 1280, 720},
             {no, no, 1280, 720},
             {"x600", no, 1280, 720},
             {"800x600x2", no, 1280, 720},
             {"4294967296x600", no, 1280, 720},
             {"4294967295x1", no, 4294967295u, 1},
             {"0x600", no, 1, 600},            // a zero side is raised to 1
             {no, "640x0", 640, 1},
         }) {
        auto [w, h] = laco::window_size(c.wh, c.foto);
        EXPECT_EQ(w, c.w) << lib::debug_opt(c.wh) << " " << lib::debug_opt(c.foto);
        EXPECT_EQ(h, c.h) << lib::debug_opt(c.wh) << " " << lib::debug_opt(c.foto);
    }
}

TEST(Colocacao, GeometryTable) {
    struct Case {
        std::string text;
        std::optional<lib::WindowGeometry> g;
    };
    using G = lib::WindowGeometry;
    for (const auto& c : std::vector<Case>{
             {"10,20,800,600,1", G{10, 20, 800, 600, 1}},
             {"10,20,800,600", std::nullopt},
             {"10,20,0,600,1", std::nullopt},
             {"10,20,800,-1,1", std::nullopt},
             {" 10 , 20,, a,800 , 600,2 ", G{10, 20, 800, 600, 2}},
             {"10,20,800,600,258", G{10, 20, 800, 600, 2}},
             {"-5,-7,1,1,0", G{-5, -7, 1, 1, 0}},
             {"4294967295,0,800,600,0", G{-1, 0, 800, 600, 0}},
             {"0,0,4294967296,600,0", G{0, 0, 1, 600, 0}},   // low 32 bits are 0: raised to 1
             {"1,2,3,4,5,6", std::nullopt},
             {"", std::nullopt},
             {"1.5,2,800,600,0", std::nullopt},
         }) {
        auto g = laco::parse_geometry(c.text);
        ASSERT_EQ(g.has_value(), c.g.has_value()) << c.text;
        if (!g) continue;
        EXPECT_EQ(g->x, c.g->x) << c.text;
        EXPECT_EQ(g->y, c.g->y) << c.text;
        EXPECT_EQ(g->width, c.g->width) << c.text;
        EXPECT_EQ(g->height, c.g->height) << c.text;
        EXPECT_EQ(g->state, c.g->state) << c.text;
    }
}

TEST(Colocacao, PlacementReadsTheEnvironment) {
    lib::env::set("KV_WH", "1600x900");
    lib::env::set("KV_FOTO_WH", "800x600");
    lib::env::set("KV_JANELA", "10,20,800,600,1");
    auto p = laco::window_placement();
    EXPECT_EQ(p.width, 1600u);
    EXPECT_EQ(p.height, 900u);
    ASSERT_TRUE(p.geometry);
    EXPECT_EQ(p.geometry->state, 1);
    lib::env::unset("KV_WH");
    lib::env::set("KV_JANELA", "10,20,800");
    p = laco::window_placement();
    EXPECT_EQ(p.width, 800u);
    EXPECT_FALSE(p.geometry);
}

TEST(ConfigGl, ChoiceRule) {
    using C = plat::ConfigGl;
    struct Case {
        std::vector<C> configs;
        std::optional<std::size_t> chosen;
    };
    for (const auto& c : std::vector<Case>{
             {{{4, 24}, {0, 16}, {0, 32}, {0, 24}}, 2},   // 32 counts as 24, beats 16, ties keep the earlier
             {{}, std::nullopt},
             {{{8, 24}}, 0},
             {{{4, 16}, {2, 0}, {2, 24}}, 2},
             {{{0, 24}, {0, 32}}, 0},
             {{{0, 16}, {4, 32}}, 0},
         }) {
        EXPECT_EQ(laco::choose_gl_config(c.configs), c.chosen) << c.configs.size();
    }
}

TEST(Atributos, FromPlacementAndGeometry) {
    laco::WindowPlacement p{1600, 900, std::nullopt};
    auto a = laco::window_attributes(p);
    EXPECT_EQ(a.titulo, "Tarvix");
    EXPECT_TRUE(a.oculta);
    EXPECT_TRUE(a.redimensionavel);
    EXPECT_TRUE(a.decorada);
    EXPECT_EQ(a.largura, 1600u);
    EXPECT_EQ(a.altura, 900u);
    EXPECT_FALSE(a.posicao);
    EXPECT_FALSE(a.maximizada || a.tela_cheia);
    ASSERT_TRUE(a.icone);
    EXPECT_EQ(a.icone->largura, 256u);

    for (std::uint8_t state : {0, 1, 2, 7}) {
        p.geometry = lib::WindowGeometry{10, -20, 800, 600, state};
        a = laco::window_attributes(p);
        ASSERT_TRUE(a.posicao);
        EXPECT_EQ(*a.posicao, (std::pair<std::int32_t, std::int32_t>{10, -20}));
        EXPECT_EQ(a.largura, 800u);
        EXPECT_EQ(a.altura, 600u);
        EXPECT_EQ(a.maximizada, state == 1);
        EXPECT_EQ(a.tela_cheia, state == 2);
    }
}

TEST(Icone, Decodes256SquareWithTransparentCorners) {
    auto i = icone::window_icon();
    ASSERT_EQ(i.largura, 256u);
    ASSERT_EQ(i.altura, 256u);
    ASSERT_EQ(i.rgba.size(), 256u * 256u * 4u);
    auto alpha = [&](std::size_t x, std::size_t y) { return i.rgba[(y * 256 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(255, 255), 0);
    EXPECT_EQ(alpha(128, 128), 255);
}

// The real window: hidden until the first idle pass, then shown with its marker line.
TEST(JanelaReal, ShowsAt800x600AndWritesTheMarker) {
    lib::env::set("KV_WH", "800x600");
    lib::env::unset("KV_JANELA");
    lib::env::unset("KV_DPR");
    ::testing::internal::CaptureStderr();
    teste::LacoTeste t;
    ASSERT_TRUE(t.s.start_window);
    EXPECT_FALSE(t.s.start_window->visivel());
    t.evento(plat::Retomado{});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("GL: profundidade "), std::string::npos) << log;
    EXPECT_NE(log.find(" amostras\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GPU: "), std::string::npos) << log;
    ASSERT_TRUE(t.s.gl);
    ASSERT_TRUE(t.s.gl->renderer);
    EXPECT_FALSE(t.s.waiting_context);
    EXPECT_EQ(t.janela().tamanho_cliente(), (std::pair<std::uint32_t, std::uint32_t>{800, 600}));
    // Hidden frames first (they pay the first frames' costs while the window is not yet
    // up), then one drawn into the shown window: one swapped into a window not yet mapped
    // never reaches the screen.
    std::vector<bool> visible_when_drawn;
    t.s.app.test_layer = [&](app::Quadro2d&) { visible_when_drawn.push_back(t.janela().visivel()); };
    ::testing::internal::CaptureStdout();
    t.evento(plat::Ocioso{});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "KV_VISIVEL\n");
    t.s.app.test_layer = nullptr;
    ASSERT_GE(visible_when_drawn.size(), 2u);
    EXPECT_LE(visible_when_drawn.size(), 5u);
    EXPECT_FALSE(visible_when_drawn.front());
    EXPECT_TRUE(visible_when_drawn.back());
    EXPECT_EQ(std::count(visible_when_drawn.begin(), visible_when_drawn.end(), true), 1);
    EXPECT_TRUE(t.janela().visivel());
    EXPECT_TRUE(t.s.first_show_done);
    const auto primeiros = t.quadros();
    EXPECT_EQ(primeiros, visible_when_drawn.size());
    // The marker is written once.
    ::testing::internal::CaptureStdout();
    t.evento(plat::Ocioso{});
    t.evento(plat::PedidoRedesenho{});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(t.quadros(), primeiros + 1);
}

TEST(JanelaReal, EsContextComesFirst) {
    lib::env::set("KV_WH", "64x48");
    teste::LacoTeste t;
    t.abrir();
    ASSERT_TRUE(t.s.gl->renderer);
    EXPECT_EQ(t.s.gl->renderer->version().rfind("OpenGL ES", 0), 0u) << t.s.gl->renderer->version();
}

// An ES request that fails leaves the desktop GL 2.1 context.
TEST(JanelaReal, FallsBackToGl21WhenEsFails) {
    lib::env::set("KV_WH", "64x48");
    std::vector<plat::TipoContexto> asked;
    auto pedido = [&](plat::Janela& j, plat::TipoContexto tipo) -> std::expected<plat::Contexto, std::string> {
        asked.push_back(tipo);
        if (tipo == plat::TipoContexto::Es20) return std::unexpected(std::string("ES recusado"));
        return plat::criar_contexto(j, tipo);
    };
    teste::LacoTeste t(teste::LacoTeste::config(), pedido);
    EXPECT_EQ(asked, (std::vector{plat::TipoContexto::Es20, plat::TipoContexto::Gl21}));
    t.abrir();
    EXPECT_EQ(t.saida_primeira_exibicao, "KV_VISIVEL\n");
    ASSERT_TRUE(t.s.gl->renderer);
    const std::string v = t.s.gl->renderer->version();
    EXPECT_EQ(v.find("OpenGL ES"), std::string::npos) << v;
    // A desktop version of at least 2.1 (the test command caps Mesa at 2.1).
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(v.c_str(), "%d.%d", &major, &minor), 2) << v;
    EXPECT_GE(major * 10 + minor, 21) << v;
    const auto primeiros = t.quadros();
    t.evento(plat::PedidoRedesenho{});
    EXPECT_EQ(t.quadros(), primeiros + 1);
}

TEST(JanelaRealDeathTest, BothContextRequestsFailingIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    lib::env::set("KV_WH", "64x48");
    auto recusa = [](plat::Janela&, plat::TipoContexto t) -> std::expected<plat::Contexto, std::string> {
        return std::unexpected(std::string(t == plat::TipoContexto::Es20 ? "primeiro" : "segundo"));
    };
    // The child runs the test anew in a process of its own and dies there: a cache folder it
    // cannot make leaves nothing behind.
    auto cfg = teste::LacoTeste::config();
    cfg.cache_dir = "/proc/self/sem_cache";
    EXPECT_DEATH(teste::LacoTeste(cfg, recusa), "sem contexto GL: segundo");
}

TEST(JanelaReal, MissingGlFunctionsLeaveNoRenderer) {
    auto gl = gfx::Gl::load([](const char*) -> void* { return nullptr; });
    ASSERT_FALSE(gl);
    EXPECT_EQ(gl.error(), "funcao GL ausente: glClearColor");
}

// A photo run draws at every idle pass, never shows its window nor writes the marker.
TEST(JanelaReal, PhotoRunStaysHiddenAndDrawsOnIdle) {
    teste::ServicoTeste servico("foto_oculta");   // the training match loads from it
    lib::env::set("KV_WH", "64x48");
    for (bool tela : {false, true}) {
        if (tela) lib::env::set("KV_TELA", "loja");
        else lib::env::unset("KV_TELA");
        lib::env::unset("KV_AUTO");
        auto cfg = teste::LacoTeste::config();
        cfg.photo = "foto.png";
        teste::LacoTeste t(cfg);
        EXPECT_TRUE(t.s.photo_mode);
        // Without a named start screen the photo run starts loading a training match.
        EXPECT_EQ(t.s.app.mode == app::AppMode::Treino, !tela);
        EXPECT_EQ(t.s.app.match && t.s.app.match->world_loader, !tela);
        EXPECT_EQ(t.s.start_screen, tela ? std::optional<std::string>("loja") : std::nullopt);
        t.abrir();
        EXPECT_EQ(t.saida_primeira_exibicao, "");
        EXPECT_FALSE(t.janela().visivel());
        EXPECT_EQ(t.quadros(), 1u);
        t.evento(plat::PedidoRedesenho{});
        EXPECT_EQ(t.quadros(), 1u);
        t.evento(plat::Ocioso{});
        EXPECT_EQ(t.quadros(), 2u);
        EXPECT_FALSE(t.s.cursor_grabbed);
        // The loader ends before the service.
        if (t.s.app.match && t.s.app.match->world_loader) t.s.app.match->world_loader->recv();
    }
    lib::env::unset("KV_TELA");
}

TEST(JanelaReal, DisplayScaleFromKvDpr) {
    lib::env::set("KV_WH", "64x48");
    teste::LacoTeste t;
    t.abrir();
    EXPECT_EQ(t.s.app.input.scale, 1.0f);   // the window's own under X11
    for (auto [dpr, input, global] : {std::tuple{"2", 2.0f, 2.0f}, {"0.25", 0.25f, 0.5f}, {"x", 1.0f, 1.0f}}) {
        lib::env::set("KV_DPR", dpr);
        t.evento(plat::PedidoRedesenho{});
        EXPECT_EQ(t.s.app.input.scale, input) << dpr;
        EXPECT_EQ(gfx::display_scale(), global) << dpr;
    }
    lib::env::unset("KV_DPR");
}

// Suspend gives the context back and drops the window; the next resume builds a new
// window from the kept placement.
TEST(JanelaReal, SuspendAndResumeRebuildTheWindow) {
    lib::env::set("KV_WH", "320x200");
    teste::LacoTeste t;
    t.abrir();
    const auto primeiros = t.quadros();
    SDL_Event e{};
    e.type = SDL_APP_DIDENTERBACKGROUND;
    t.sdl(e);
    EXPECT_FALSE(t.s.gl);
    EXPECT_TRUE(t.s.waiting_context);
    t.evento(plat::PedidoRedesenho{});   // nothing to draw on
    EXPECT_EQ(t.quadros(), primeiros);
    e.type = SDL_APP_DIDENTERFOREGROUND;
    t.sdl(e);
    ASSERT_TRUE(t.s.gl);
    EXPECT_TRUE(t.s.gl->renderer);
    EXPECT_EQ(t.janela().tamanho_cliente(), (std::pair<std::uint32_t, std::uint32_t>{320, 200}));
    t.evento(plat::PedidoRedesenho{});
    EXPECT_EQ(t.quadros(), primeiros + 1);
}

// The whole run in this process: a close request waiting in the queue ends the loop after
// its first pass, which has shown the window.
TEST(JanelaReal, RunEndsWhenTheWindowIsClosed) {
    lib::env::set("KV_WH", "64x48");
    auto laco = plat::Laco::criar();
    ASSERT_TRUE(laco) << laco.error();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(laco::run(std::move(*laco), teste::LacoTeste::config()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "KV_VISIVEL\n");
}

// The real executable writes the marker on standard output once its window shows.
TEST(Executavel, ArenaOpensTheWindowAndWritesTheMarker) {
    const teste::Pasta pasta("janela_exe");
    const std::string cache = (pasta.p / "cache").string();
    std::vector<std::string> env;
    for (auto& kv : lib::env::snapshot())
        if (kv.rfind("KV_", 0) != 0) env.push_back(kv);
    env.push_back("KV_WH=800x600");
    env.push_back("KV_CACHE=" + cache);
    std::vector<char*> envp;
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    char arena[] = "arena";
    char exe[] = TARVIX_EXE;
    char* argv[] = {exe, arena, nullptr};

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(exe, argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The game runs until it is closed: stop it once its first line is in (or after 20 s).
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) == 1 && ::read(out[0], &c, 1) == 1)
        line += c;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    EXPECT_EQ(line, "KV_VISIVEL\n");
}

}  // namespace
