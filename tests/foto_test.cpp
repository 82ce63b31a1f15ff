// The photo run: its frame-counted timeline driven pass by pass in this process (the real
// window layer under Xvfb, the arena from the in-process local service), and the real
// executable's photo of the arena.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>

#include <sstream>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "formatos/imagem.hpp"
#include "gl_teste.hpp"
#include "laco_teste.hpp"
#include "oficinas_teste.hpp"
#include "pasta_teste.hpp"
#include "rede/content.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"
#include "telas/telas.hpp"

namespace {

namespace fs = std::filesystem;

using teste::Ambiente;

std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.starts_with(prefix)) out.push_back(l);
    return out;
}

// A photo run in this process: the service for the training map, a small hidden window.
struct FotoLaco : ::testing::Test {
    teste::ServicoTeste local{"foto_laco"};
    teste::Pasta pasta{"foto_laco"};
    Ambiente env;
    teste::EsperaOficinas oficinas;   // the screens' loaders write into the service's cache
    std::optional<teste::LacoTeste> t;

    void SetUp() override {
        env.set("KV_WH", "96x64");
        for (const char* k :
             {"KV_TELA", "KV_AUTO", "KV_CLIQUE", "KV_POSE", "KV_DIST", "KV_FX", "KV_SLOT", "KV_SLOT_Q", "KV_VIDRO"})
            env.set(k, std::nullopt);
    }
    void start(fs::path photo, std::string map = "arena") {
        auto cfg = teste::LacoTeste::config();
        cfg.cache_dir = local.cache;
        cfg.map_code = std::move(map);
        cfg.photo = photo.string();
        cfg.bots = 3;
        t.emplace(cfg);
        t->abrir();
    }
    // Idle passes until the run asks to end. Every pass must count a frame: with a match,
    // wait for its world first (`esperar_mundo`), since its load takes what the machine gives.
    void run_to_end() {
        while (!t->c.sair) {
            const std::uint32_t antes = t->s.photo_frames;
            t->evento(plat::Ocioso{});
            if (!t->c.sair && t->s.photo_frames == antes) {
                ADD_FAILURE() << "a pass without a counted frame: the timeline does not run";
                return;
            }
        }
    }
};

// KV_VIDRO: the player placed before the arena's pane at frame 6, eight shots into it at
// frame 120 (with "1" only the placing).
TEST_F(FotoLaco, GlassCheckPlacesAtFrameSixAndShootsAtFrame120) {
    for (const char* value : {"2", "1"}) {
        SCOPED_TRACE(value);
        env.set("KV_VIDRO", value);
        start(pasta.p / "vidro.png");
        ASSERT_TRUE(t->esperar_mundo());
        ::testing::internal::CaptureStderr();
        run_to_end();
        const std::string err = ::testing::internal::GetCapturedStderr();
        const auto placed = lines_starting(err, "vidro: ");
        ASSERT_EQ(placed.size(), 1u) << err;
        EXPECT_NE(placed[0].find(" em Vec3("), std::string::npos) << placed[0];
        std::size_t shot = 0;
        for (const auto& l : lines_starting(err, "vidro "))
            shot += l.find(": dano ") != std::string::npos && l.find(" de ") != std::string::npos;
        EXPECT_EQ(shot, std::string_view(value) == "1" ? 0u : 1u) << err;
        t.reset();
    }
}

TEST_F(FotoLaco, CountedFramesEndInTheCaptureAndItsLines) {
    env.set("KV_CLIQUE", "7");
    env.set("KV_POSE", "rifle");
    const fs::path photo = pasta.p / "foto.png";
    start(photo);
    ASSERT_TRUE(t->esperar_mundo());
    ::testing::internal::CaptureStderr();
    // The synthetic right click: pressed at its frame, released one counted frame later.
    while (t->s.photo_frames < 7 && !t->c.sair) {
        EXPECT_FALSE(t->s.right_held) << t->s.photo_frames;
        t->evento(plat::Ocioso{});
    }
    EXPECT_TRUE(t->s.right_held);
    t->evento(plat::Ocioso{});
    EXPECT_EQ(t->s.photo_frames, 8u);
    EXPECT_FALSE(t->s.right_held);
    run_to_end();
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(t->c.sair);
    EXPECT_EQ(t->s.photo_frames, 240u);
    // Timed are the frames after the fourth counted one, up to the capture.
    EXPECT_EQ(t->s.timed_frames, 235u);
    const auto saved = lines_starting(err, "foto salva: ");
    ASSERT_EQ(saved.size(), 1u) << err;
    EXPECT_TRUE(saved[0].starts_with(fmt::format("foto salva: {} (96x64, ", photo.string()))) << saved[0];
    EXPECT_TRUE(saved[0].ends_with(" desenhos)")) << saved[0];
    EXPECT_TRUE(lines_starting(err, "online: ").empty());
    const auto cpu = lines_starting(err, "CPU por quadro");
    ASSERT_EQ(cpu.size(), 1u);
    EXPECT_TRUE(cpu[0].ends_with(" ms em media (235 quadros)")) << cpu[0];

    auto bytes = lib::read_file(photo);
    ASSERT_TRUE(bytes);
    auto img = imagem::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 96u);
    EXPECT_EQ(img->height, 64u);

    // The frames step the staged bot and pose it; the others stay out of the picture.
    ASSERT_TRUE(t->s.app.match);
    ASSERT_EQ(t->s.app.match->bots.size(), 3u);
    EXPECT_FALSE(t->s.app.match->bots[0].skinning.empty());
    EXPECT_LT(t->s.app.match->bots[1].mover.pos.y, -400);
    EXPECT_LT(t->s.app.match->bots[2].mover.pos.y, -400);
}

TEST_F(FotoLaco, FailedWriteIsLoggedAsAFailure) {
    const fs::path photo = pasta.p / "nao_existe" / "foto.jpg";
    start(photo);
    ASSERT_TRUE(t->esperar_mundo());
    ::testing::internal::CaptureStderr();
    run_to_end();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(t->c.sair);
    EXPECT_TRUE(lines_starting(err, "foto salva").empty()) << err;
    const auto failed = lines_starting(err, "foto NAO salva: ");
    ASSERT_EQ(failed.size(), 1u) << err;
    EXPECT_TRUE(failed[0].starts_with("foto NAO salva: " + photo.string() + ": ")) << failed[0];
    EXPECT_EQ(lines_starting(err, "CPU por quadro").size(), 1u);
    EXPECT_FALSE(fs::exists(photo));
}

// A match that cannot load never opens the gate: the run ends at the failure, with a line
// and a status that say so, and takes no photo.
TEST_F(FotoLaco, FailedLoadEndsTheRunWithItsStatus) {
    const fs::path photo = pasta.p / "sem_mapa.png";
    ::testing::internal::CaptureStderr();
    start(photo, "nao_ha");
    // The failure may already have come with the window's first pass.
    if (!t->c.sair) {
        EXPECT_FALSE(t->esperar_mundo());
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(t->c.sair);
    EXPECT_EQ(t->s.exit_status, 1);
    EXPECT_EQ(t->s.photo_frames, 0u);
    const auto line = lines_starting(err, "foto NAO tirada: ");
    ASSERT_EQ(line.size(), 1u) << err;
    EXPECT_TRUE(line[0].starts_with("foto NAO tirada: " + photo.string() + ": Erro na carga: ")) << line[0];
    EXPECT_TRUE(lines_starting(err, "CPU por quadro").empty());
    EXPECT_FALSE(fs::exists(photo));
}

// A named start screen opens the gate without any match: a template screen shown with its
// demo data, any other name logged as not available.
TEST_F(FotoLaco, StartScreenRunsTheTimelineWithoutAMatch) {
    env.set("KV_TELA", "lista_salas");
    ::testing::internal::CaptureStderr();
    start(pasta.p / "tela.png");
    EXPECT_FALSE(t->s.app.match);
    EXPECT_TRUE(t->s.app.screens->forced_visible);
    EXPECT_EQ(t->s.app.screens->current, telas::kRoomsScreen);
    run_to_end();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(t->c.sair);
    EXPECT_TRUE(lines_starting(err, "tela inicial").empty()) << err;
    EXPECT_EQ(t->s.timed_frames, 0u);   // timing counts match frames only
    EXPECT_TRUE(lines_starting(err, "CPU por quadro")[0].ends_with("0.00 ms em media (0 quadros)"));
    EXPECT_TRUE(fs::exists(pasta.p / "tela.png"));
}

// With auto-play no training match starts: no world, the counter waits and nothing ends.
TEST_F(FotoLaco, GateWaitsWithoutAWorld) {
    env.set("KV_AUTO", "1");
    start(pasta.p / "nunca.png");
    for (int i = 0; i < 300; ++i) t->evento(plat::Ocioso{});
    EXPECT_FALSE(t->s.app.match);
    EXPECT_EQ(t->s.photo_frames, 0u);
    EXPECT_FALSE(t->c.sair);
    EXPECT_FALSE(fs::exists(pasta.p / "nunca.png"));
}

// The staged bot shot down by the player: fire held from the staging on until it falls
// (no scripted death: KV_DIST skips the one of frame 150), so the picture catches the bot in
// the middle of its death, the one its hits chose. The weapon is drawn anew at the staging
// (frames 6 to 41, 0.6 s), so the first round goes at frame 42 and then one every 5.3
// frames (680 a minute). The camera is turned to where the bot stood before it was staged,
// some 6 degrees beside where it stands: the first 19 rounds pass beside it until the
// burst's sideways kick carries the aim onto it at the 20th (frame 138), and five of the next
// ten hit it (22 to 26 each); the fifth, the 29th round, fells it at frame 191. A kill needing
// more than the magazine would wait for a reload, past the photo's capture frame.
TEST_F(FotoLaco, ABotShotDownIsCaughtInItsDeath) {
    env.set("KV_POSE", "rifle");
    env.set("KV_DIST", "4");
    const fs::path photo = pasta.p / "morte.png";
    // Frames 1/60 s apart, however fast the machine draws them: the weapon's rate and the
    // death clip run on the frame times.
    auto clock = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(clock);
    struct Volta {
        ~Volta() { lib::set_relogio(nullptr); }
    } volta;
    start(photo);
    ASSERT_TRUE(t->esperar_mundo());
    std::uint32_t died_at = 0, first_round = 0, rounds_left_at_death = 0;
    while (!t->c.sair) {
        clock->avancar(std::chrono::microseconds(16667));
        t->evento(plat::Ocioso{});
        app::App& a = t->s.app;
        if (!a.match || a.match->bots.empty() || t->s.photo_frames < 6) continue;
        const bots::Bot& b = a.match->bots[0];
        a.input.fire_held = b.health > 0;
        const std::uint32_t rounds = a.match->fp_view ? a.match->fp_view->mag_count : 0;
        if (first_round == 0 && a.match->fp_view && rounds < a.match->loadout[a.match->weapon_index].mag)
            first_round = t->s.photo_frames;
        if (b.health <= 0 && died_at == 0) {
            died_at = t->s.photo_frames;
            rounds_left_at_death = rounds;
        }
    }
    ASSERT_TRUE(t->s.app.match);
    const app::Match& m = *t->s.app.match;
    const bots::Bot& b = m.bots[0];
    ASSERT_GT(died_at, 6u) << "the bot never fell";
    EXPECT_LE(first_round, 42u) << "the weapon is drawn in 36 frames";
    EXPECT_GT(rounds_left_at_death, 0u) << "the bot fell at frame " << died_at << ", after the first magazine";
    EXPECT_LT(died_at, 240u);
    EXPECT_LE(b.health, 0);
    EXPECT_EQ(m.kills, 1u);
    ASSERT_TRUE(b.hit_source);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*b.hit_source)[i], m.player->mover.pos[i], 1e-4f);
    EXPECT_TRUE(b.animator.whole_body);
    ASSERT_TRUE(b.animator.lower.current);
    EXPECT_EQ(b.animator.lower.current->name, "morte");
    EXPECT_GT(b.time_dead, 0);
    EXPECT_TRUE(fs::exists(photo));
    fs::create_directories(fs::path(TARVIX_BUILD_DIR) / "fotos");
    std::error_code ec;
    fs::copy_file(photo, fs::path(TARVIX_BUILD_DIR) / "fotos" / "foto_morte.png", fs::copy_options::overwrite_existing,
                  ec);
}

// A machine drawing ten frames a second: the lone flash of KV_FX=2, lit one frame before the
// capture, is still in the picture.
TEST_F(FotoLaco, TheLoneFlashOutlivesASlowFrame) {
    env.set("KV_POSE", "rifle");
    env.set("KV_DIST", "4");
    env.set("KV_FX", "2");
    auto clock = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(clock);
    struct Volta {
        ~Volta() { lib::set_relogio(nullptr); }
    } volta;
    start(pasta.p / "clarao.png");
    ASSERT_TRUE(t->esperar_mundo());
    while (!t->c.sair) {
        clock->avancar(std::chrono::milliseconds(100));
        t->evento(plat::Ocioso{});
    }
    EXPECT_TRUE(t->s.app.effects.catalogue_loaded());
    EXPECT_EQ(t->s.app.effects.emitter_count(), 1u);
}

// Rows of the picture in which at least `share` of the pixels are within 3 of `cor`.
std::uint32_t rows_of(const imagem::RgbaImage& img, teste::Cor cor, float share) {
    std::uint32_t rows = 0;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        std::uint32_t n = 0;
        for (std::uint32_t x = 0; x < img.width; ++x) n += teste::perto(teste::pixel(img, x, y), cor, 3) ? 1 : 0;
        rows += static_cast<float>(n) >= share * static_cast<float>(img.width) ? 1 : 0;
    }
    return rows;
}

// A training match started by the launcher's hand-off begins loading before the window
// exists. Even when its world is ready before the first frame, that frame is the loading
// screen: the world is taken in only from the next one, the frame thread fetched nothing
// before it, and the picture read back is the screen (its black backdrop and its bar), with
// nowhere the sky colour of a world pass.
TEST_F(FotoLaco, FirstFrameOfALoadIsTheLoadingScreen) {
    constexpr std::uint32_t W = 320, H = 240;
    env.set("KV_WH", fmt::format("{}x{}", W, H));
    pasta.write("partida.json", lib::json_dump(lib::Json{{"url", "http://127.0.0.1:1/jogo?map=arena&mode=dm"},
                                                         {"dev", "d-1"},
                                                         {"lang", "pt"}}));
    const std::uint32_t fetches = content::fetches_on_this_thread();
    auto cfg = teste::LacoTeste::config();
    cfg.cache_dir = local.cache;
    cfg.handoff = pasta.p / "partida.json";
    cfg.bots = 3;
    t.emplace(cfg);
    app::App& a = t->s.app;
    ASSERT_EQ(a.mode, app::AppMode::Treino);
    ASSERT_TRUE(a.match && a.match->world_loader);
    // The load finishes before the window's first frame, handed back as the loader left it.
    auto chegou = a.match->world_loader->recv();
    ASSERT_TRUE(chegou && chegou->has_value());
    lib::Canal<app::WorldLoad> canal;
    canal.sender().send(std::move(*chegou));
    a.match->world_loader = std::move(canal);
    t->evento(plat::Retomado{});
    ASSERT_TRUE(t->s.gl && t->s.gl->renderer);
    gfx::Renderer& r = *t->s.gl->renderer;

    // The first frame, drawn as the window's first pass draws it, read back before its swap.
    a.frame(r, W, H, 0);
    EXPECT_EQ(content::fetches_on_this_thread(), fetches) << "the frame thread fetched before its first frame";
    EXPECT_FALSE(a.match->world);
    EXPECT_TRUE(a.match->world_loader);
    EXPECT_TRUE(a.loading.active);
    const imagem::RgbaImage img = r.read_pixels(W, H);
    EXPECT_EQ(rows_of(img, {115, 140, 166}, 0.01f), 0u) << "the sky colour shows";
    // The bar's frame: a row across most of the width, above and below its well.
    EXPECT_GE(rows_of(img, {58, 67, 82}, 0.8f), 1u) << "no progress bar";
    // Until the map's picture arrives the screen's backdrop is black.
    if (!a.canvas.images.contains(carga::picture_name("arena", 0))) {
        EXPECT_TRUE(teste::perto(teste::pixel(img, 4, 4), {0, 0, 0}, 1));
    }
    fs::create_directories(fs::path(TARVIX_BUILD_DIR) / "fotos");
    (void)laco::write_photo(fs::path(TARVIX_BUILD_DIR) / "fotos" / "primeiro_quadro_carga.png", img);

    // The next frame takes the world in.
    a.frame(r, W, H, 0);
    EXPECT_TRUE(a.match->world);
    EXPECT_FALSE(a.match->world_loader);
    EXPECT_EQ(content::fetches_on_this_thread(), fetches);
}

}  // namespace

// ---- The real executable --------------------------------------------------------------

// One "tarvix --foto <map> <file>" in a child process against the in-process service: its
// log (standard error) goes to a file beside the photo.
struct Foto {
    int status = -1;
    std::string log;
    imagem::RgbaImage img;

    std::optional<std::string> line(std::string_view prefix) const {
        auto l = lines_starting(log, prefix);
        if (l.empty()) return std::nullopt;
        return l.front();
    }
    const std::uint8_t* px(std::uint32_t x, std::uint32_t y) const {
        return img.pixels.data() + (std::size_t{y} * img.width + x) * 4;
    }
};

constexpr std::uint32_t kW = 640, kH = 360;

Foto run_photo(const teste::ServicoTeste& local, const fs::path& dir, const std::string& name,
               const std::vector<std::string>& extra_env, std::string map = "arena") {
    const fs::path photo = dir / (name + ".png");
    const fs::path log = dir / (name + ".log");
    std::vector<std::string> env;
    for (auto& kv : lib::env::snapshot())
        if (kv.rfind("KV_", 0) != 0) env.push_back(kv);
    // Only the service's own switches from this process: the run reads no other KV_ value.
    for (const char* k : {"KV_DESTINO", "KV_CA", "KV_CHAVE_LISTA"})
        if (auto v = lib::env::get(k)) env.push_back(std::string(k) + "=" + *v);
    env.push_back("KV_CACHE=" + (local.cache / "executavel").string());
    env.push_back(fmt::format("KV_FOTO_WH={}x{}", kW, kH));
    env.push_back("KV_FOTO_TESTE=1");
    for (const auto& e : extra_env) env.push_back(e);
    std::vector<char*> envp;
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string exe = TARVIX_EXE, opt = "--foto", file = photo.string();
    char* argv[] = {exe.data(), opt.data(), map.data(), file.data(), nullptr};

    Foto f;
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return f;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd, 2);
        ::close(fd);
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(fd);
    if (pid < 0) return f;
    // A run that never captures is stopped after a generous while.
    int status = 0;
    for (int i = 0; i < 1200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(100000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    f.log = lib::read_file(log).value_or("");
    if (auto bytes = lib::read_file(photo)) {
        auto img = imagem::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (img) f.img = std::move(*img);
    }
    return f;
}

// FNV-1a 64 of a row, as the run logs the window's top row.
std::uint64_t row_digest(const imagem::RgbaImage& img, std::uint32_t y) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < std::size_t{img.width} * 4; ++i)
        h = (h ^ img.pixels[std::size_t{y} * img.width * 4 + i]) * 0x100000001b3ull;
    return h;
}

// The first two unsigned decimals after the prefix ("foto cena: N instancias, M ...").
std::pair<std::uint64_t, std::uint64_t> two_numbers(const std::optional<std::string>& line, std::string_view prefix) {
    std::uint64_t n[2] = {0, 0};
    if (!line || !line->starts_with(prefix)) return {0, 0};
    std::string_view rest = std::string_view(*line).substr(prefix.size());
    for (auto& v : n) {
        const auto start = rest.find_first_of("0123456789");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = std::min(rest.find_first_not_of("0123456789"), rest.size());
        v = lib::parse_u64(rest.substr(0, end)).value_or(0);
        rest.remove_prefix(end);
    }
    return {n[0], n[1]};
}

// N of "foto salva: <file> (WxH, N desenhos)"; 0 without the line.
std::uint64_t draw_calls(const std::optional<std::string>& saved) {
    if (!saved) return 0;
    const auto comma = saved->rfind(", ");
    const auto end = saved->rfind(" desenhos)");
    if (comma == std::string::npos || end == std::string::npos || end < comma) return 0;
    return lib::parse_u64(std::string_view(*saved).substr(comma + 2, end - comma - 2)).value_or(0);
}

TEST(FotoExecutavel, ArenaWithBotsAndTheWeaponInHand) {
    teste::ServicoTeste local("foto_exe");
    teste::Pasta pasta("foto_exe");
    // The same camera 4 m from the first bot, once with three bots staged in a row, once with
    // that bot alone (the others leave the picture).
    const Foto trio = run_photo(local, pasta.p, "trio", {"KV_POSE=rifle:fire,ak:reload,mg:crouch", "KV_DIST=4"});
    const Foto solo = run_photo(local, pasta.p, "solo", {"KV_POSE=rifle:fire", "KV_DIST=4"});

    for (const Foto* f : {&trio, &solo}) {
        EXPECT_EQ(f->status, 0) << f->log;
        ASSERT_EQ(f->img.width, kW) << f->log;
        ASSERT_EQ(f->img.height, kH);
        ASSERT_TRUE(f->line("foto salva: ")) << f->log;
        // The photo's first row is the window's top row, read apart from the photo.
        EXPECT_EQ(f->line("foto topo: "), fmt::format("foto topo: {:016x}", row_digest(f->img, 0)));
        EXPECT_TRUE(f->line("pose 0 103004:fire ucls "));
        EXPECT_TRUE(f->line("CPU por quadro"));
        // The arena, not the clear colour of an empty frame.
        std::size_t clear = 0;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                const auto* p = f->px(x, y);
                if (std::abs(p[0] - 115) <= 3 && std::abs(p[1] - 140) <= 3 && std::abs(p[2] - 166) <= 3) ++clear;
            }
        EXPECT_LT(clear, std::size_t{kW} * kH / 20);
        for (std::uint32_t x = 0; x < kW; ++x) EXPECT_EQ(f->px(x, kH / 2)[3], 255);   // opaque
    }

    // Each staged bot is a body and the weapon in its hand among the characters drawn, and
    // the pass draws them: two more bots, more draw calls. The first-person layer holds the
    // arms and the weapon in hand.
    const auto [trio_instances, trio_fp] = two_numbers(trio.line("foto cena: "), "foto cena: ");
    const auto [solo_instances, solo_fp] = two_numbers(solo.line("foto cena: "), "foto cena: ");
    EXPECT_GE(solo_instances, 2u) << solo.log;
    EXPECT_EQ(trio_instances, solo_instances + 4) << trio.log;
    EXPECT_GE(trio_fp, 2u);
    EXPECT_GE(solo_fp, 2u);
    const auto saved = [&](const Foto& f, const std::string& name) {
        return f.line(fmt::format("foto salva: {} ({}x{}, ", (pasta.p / name).string(), kW, kH));
    };
    EXPECT_GE(draw_calls(saved(trio, "trio.png")), draw_calls(saved(solo, "solo.png")) + 4) << trio.log << solo.log;

    // Kept for the eye (and the README's picture).
    fs::create_directories(fs::path(TARVIX_BUILD_DIR) / "fotos");
    std::error_code ec;
    fs::copy_file(pasta.p / "trio.png", fs::path(TARVIX_BUILD_DIR) / "fotos" / "foto_arena.png",
                  fs::copy_options::overwrite_existing, ec);
}

// Pixels (of every third row and column) whose colour differs by more than a little.
std::size_t differing(const Foto& a, const Foto& b, std::uint32_t x0 = 0, std::uint32_t y0 = 0,
                      std::uint32_t x1 = kW, std::uint32_t y1 = kH) {
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < y1; y += 3)
        for (std::uint32_t x = x0; x < x1; x += 3) {
            const auto *p = a.px(x, y), *q = b.px(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30) ++n;
        }
    return n;
}

// Every template screen photographed by the program itself from its preview command: the
// run ends with its picture, which holds the screen drawn. A screen stuck on "Carregando..."
// is told by the run itself and by its picture, which then equals the one of a screen whose
// layout the service refuses.
TEST(FotoExecutavel, EveryTemplateScreenFromItsPreviewCommand) {
    teste::ServicoTeste local("foto_telas");
    teste::Pasta pasta("foto_telas");
    // First, before any run keeps the layout in the file cache: the menu bar refused, so that
    // every screen waits.
    local.servico->regra({.caminho = "/static/v37/screens/ready_menubar.js", .status = 500});
    const Foto esperando = run_photo(local, pasta.p, "esperando", {"KV_TELA=loja"});
    local.servico->limpar_regras();
    ASSERT_EQ(esperando.img.width, kW) << esperando.log;
    EXPECT_EQ(esperando.line("foto gui: "), "foto gui: esperando") << esperando.log;

    for (const char* tela : {"home", "hub:tab1", "servidores", "canais", "lista_salas:lbSlot1", "inv", "loja"}) {
        SCOPED_TRACE(tela);
        std::string nome = tela;
        std::replace(nome.begin(), nome.end(), ':', '_');
        const Foto f = run_photo(local, pasta.p, nome, {std::string("KV_TELA=") + tela});
        EXPECT_EQ(f.status, 0) << f.log;
        ASSERT_EQ(f.img.width, kW) << f.log;
        EXPECT_TRUE(f.line("foto salva: ")) << f.log;
        EXPECT_FALSE(f.line("tela inicial")) << f.log;
        EXPECT_EQ(f.line("foto gui: "), "foto gui: pronta") << f.log;
        // The screen's windows, menu bar and texts cover much of what the waiting frame
        // leaves as the tinted background.
        EXPECT_GT(differing(f, esperando), std::size_t{kW / 3} * (kH / 3) / 5) << f.log;
    }
}

// The native start screens "opcoes" and "codigo" against the bare menu (an account with its
// session, so the title menu): the quick options' rows where the title menu's buttons were;
// the link-code page with the sample code in its first four boxes only. The account file
// keeps its session.
TEST(FotoExecutavel, QuickOptionsAndLinkCodeStartScreens) {
    teste::ServicoTeste local("foto_menus");
    teste::Pasta pasta("foto_menus");
    const fs::path cache = local.cache / "executavel";
    fs::create_directories(cache);
    online::Account{"Tester", "tok-foto", "d-foto"}.save(cache);
    const Foto menu = run_photo(local, pasta.p, "menu", {"KV_TELA=nenhuma"});
    const Foto opcoes = run_photo(local, pasta.p, "opcoes", {"KV_TELA=opcoes"});
    const Foto codigo = run_photo(local, pasta.p, "codigo", {"KV_TELA=codigo"});
    for (const Foto* f : {&menu, &opcoes, &codigo}) {
        EXPECT_EQ(f->status, 0) << f->log;
        ASSERT_EQ(f->img.width, kW) << f->log;
    }
    EXPECT_TRUE(menu.line("tela inicial \"nenhuma\"")) << menu.log;
    EXPECT_FALSE(opcoes.line("tela inicial")) << opcoes.log;
    EXPECT_FALSE(codigo.line("tela inicial")) << codigo.log;
    EXPECT_EQ(online::Account::load(cache).tok, "tok-foto");

    // 640 x 360: scale 1. Outside every panel (the left band) the three are alike.
    EXPECT_EQ(differing(opcoes, menu, 0, 0, 90, kH), 0u);
    EXPECT_EQ(differing(codigo, menu, 0, 0, 90, kH), 0u);
    // The quick options: window (120, 51, 400, 258), its four rows from y 95 to 231; the
    // title menu's panel is (170, 49, 300, 262).
    EXPECT_GT(differing(opcoes, menu, 120, 95, 520, 231), std::size_t{400 / 3} * (136 / 3) / 8);
    // The link-code page: window (100, 49, 440, 262); box i of the code at (202 + 30 i, 121),
    // 26 pixels square, the code's characters in gold.
    EXPECT_GT(differing(codigo, menu, 100, 49, 540, 311), std::size_t{440 / 3} * (262 / 3) / 8);
    const auto dourado = [&](std::uint32_t caixa) {
        std::size_t n = 0;
        for (std::uint32_t y = 124; y < 144; ++y)
            for (std::uint32_t x = 205 + 30 * caixa; x < 225 + 30 * caixa; ++x) {
                const auto* p = codigo.px(x, y);
                if (p[0] > 180 && p[1] > 140 && p[2] < 130 && p[0] > p[2] + 80) ++n;
            }
        return n;
    };
    for (std::uint32_t i = 0; i < 8; ++i) {
        if (i < 4)
            EXPECT_GT(dourado(i), 8u) << i << codigo.log;
        else
            EXPECT_EQ(dourado(i), 0u) << i;
    }
}

// The results screen's preview photographed by the program: the blue winner's banner across
// the bottom and the slate background above it, the start-screen command known.
TEST(FotoExecutavel, ResultsPreviewFromItsStartCommand) {
    teste::ServicoTeste local("foto_resultado");
    teste::Pasta pasta("foto_resultado");
    const Foto f = run_photo(local, pasta.p, "resultado", {"KV_TELA=resultado"});
    EXPECT_EQ(f.status, 0) << f.log;
    ASSERT_EQ(f.img.width, kW) << f.log;
    EXPECT_FALSE(f.line("tela inicial")) << f.log;
    // 640 x 360 is half the reference: the banner spans y 308..356 at x 30..625.
    const std::uint8_t* faixa = f.px(100, 345);
    EXPECT_GT(faixa[2], 200) << f.log;   // (42, 147, 248)
    EXPECT_LT(faixa[0], 90) << f.log;
    const std::uint8_t* fundo = f.px(5, 200);
    EXPECT_LT(std::abs(int(fundo[0]) - int(fundo[2])), 60) << f.log;
}

// KV_FX: the ten impact shots, the grenade blast ahead of the eye and the muzzle flash are
// in the photo (the same staging without it has no effect alive); "2" gives the flash alone.
TEST(FotoExecutavel, ImpactsBlastAndMuzzleFlashWithKvFx) {
    teste::ServicoTeste local("foto_exe_fx");
    teste::Pasta pasta("foto_exe_fx");
    const std::vector<std::string> staging{"KV_POSE=rifle:fire,ak:reload,mg:crouch", "KV_DIST=4"};
    const auto with = [&](const char* fx) {
        auto env = staging;
        if (fx) env.push_back(fx);
        return env;
    };
    const Foto plain = run_photo(local, pasta.p, "sem_fx", with(nullptr));
    const Foto full = run_photo(local, pasta.p, "com_fx", with("KV_FX=1"));
    const Foto flash = run_photo(local, pasta.p, "clarao", with("KV_FX=2"));
    for (const Foto* f : {&plain, &full, &flash}) {
        EXPECT_EQ(f->status, 0) << f->log;
        ASSERT_EQ(f->img.width, kW) << f->log;
        EXPECT_NE(f->line("foto efeitos: ").value_or("").find("catalogo sim"), std::string::npos) << f->log;
    }
    for (const Foto* f : {&full, &flash})
        EXPECT_TRUE(f->line("foto efeitos: ").value_or("").ends_with(", 0 texturas a caminho")) << f->log;
    const auto emitters = [](const Foto& f) { return two_numbers(f.line("foto efeitos: "), "foto efeitos: "); };
    EXPECT_EQ(emitters(plain).first, 0u) << plain.log;
    EXPECT_EQ(emitters(flash).first, 1u) << flash.log;        // the flash in the view
    EXPECT_GE(emitters(full).first, 12u) << full.log;         // impacts with their holes, the blast, the flash
    EXPECT_GE(emitters(full).second, 1u) << full.log;         // smoke lines behind the shots
    EXPECT_GT(draw_calls(full.line("foto salva: ")), draw_calls(plain.line("foto salva: ")));

    // The blast and the impacts change much of the picture; the bots' poses alone do not.
    std::size_t changed = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const auto* a = plain.px(x, y);
            const auto* b = full.px(x, y);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60) ++changed;
        }
    EXPECT_GT(changed, std::size_t{kW} * kH / 25);

    // Kept for the eye (and the README's picture).
    fs::create_directories(fs::path(TARVIX_BUILD_DIR) / "fotos");
    std::error_code ec;
    fs::copy_file(pasta.p / "com_fx.png", fs::path(TARVIX_BUILD_DIR) / "fotos" / "foto_arena_fx.png",
                  fs::copy_options::overwrite_existing, ec);
}

// Effect textures the service sends late are waited for, the scene standing still meanwhile:
// the impacts, the blast and the flash are in the photo with every texture they asked for.
TEST(FotoExecutavel, LateEffectTexturesAreWaitedForWithTheSceneStill) {
    teste::ServicoTeste local("foto_exe_fx_lento");
    teste::Pasta pasta("foto_exe_fx_lento");
    // Each texture a second late: a photo that waited a few frames only, or let the scene age
    // while it waited, would show them missing or their effects gone.
    local.servico->regra({.caminho = "/static/game/fx/tex/*", .atraso_ms = 1000});
    const Foto f = run_photo(local, pasta.p, "lento", {"KV_POSE=rifle:fire,ak:reload,mg:crouch", "KV_DIST=4", "KV_FX=1"});
    EXPECT_EQ(f.status, 0) << f.log;
    const std::string efeitos = f.line("foto efeitos: ").value_or("");
    EXPECT_TRUE(efeitos.ends_with("catalogo sim, 0 texturas a caminho")) << f.log;
    EXPECT_GE(two_numbers(efeitos, "foto efeitos: ").first, 12u) << f.log;
    EXPECT_GT(local.servico->contar("/static/game/fx/tex/"), 1u);
}

// A photo of a map the service does not have ends on its own, with a non-zero status.
TEST(FotoExecutavel, MissingMapEndsWithItsStatus) {
    teste::ServicoTeste local("foto_exe_sem_mapa");
    teste::Pasta pasta("foto_exe_sem_mapa");
    const Foto f = run_photo(local, pasta.p, "sem_mapa", {}, "nao_ha");
    EXPECT_EQ(f.status, 1) << f.log;
    const auto line = f.line("foto NAO tirada: ");
    ASSERT_TRUE(line) << f.log;
    EXPECT_TRUE(line->starts_with("foto NAO tirada: " + (pasta.p / "sem_mapa.png").string() + ": Erro na carga: "))
        << *line;
    EXPECT_FALSE(fs::exists(pasta.p / "sem_mapa.png"));
}
