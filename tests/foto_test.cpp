// The photo run: its frame-counted timeline driven pass by pass in this process (the real
// window layer under Xvfb, the arena from the in-process local service).
#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "imagem.hpp"
#include "laco_teste.hpp"
#include "pasta_teste.hpp"
#include "servico_teste.hpp"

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
    std::optional<teste::LacoTeste> t;

    void SetUp() override {
        env.set("KV_WH", "96x64");
        for (const char* k : {"KV_TELA", "KV_AUTO", "KV_CLIQUE", "KV_POSE", "KV_DIST", "KV_FX", "KV_SLOT", "KV_SLOT_Q"})
            env.set(k, std::nullopt);
    }
    void start(fs::path photo) {
        auto cfg = teste::LacoTeste::config();
        cfg.cache_dir = local.cache;
        cfg.photo = photo.string();
        cfg.bots = 3;
        t.emplace(cfg);
        t->abrir();
    }
    // Idle passes until the run asks to end (the training map may need a while to load),
    // at most `passes`.
    void run_to_end(std::size_t passes = 100000) {
        for (std::size_t i = 0; i < passes && !t->c.sair; ++i) t->evento(plat::Ocioso{});
    }
};

TEST_F(FotoLaco, CountedFramesEndInTheCaptureAndItsLines) {
    env.set("KV_CLIQUE", "7");
    const fs::path photo = pasta.p / "foto.png";
    ::testing::internal::CaptureStderr();
    start(photo);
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
}

TEST_F(FotoLaco, FailedWriteIsLoggedAsAFailure) {
    const fs::path photo = pasta.p / "nao_existe" / "foto.jpg";
    ::testing::internal::CaptureStderr();
    start(photo);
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

// A named start screen opens the gate without any match (the screen itself is not there yet).
TEST_F(FotoLaco, StartScreenRunsTheTimelineWithoutAMatch) {
    env.set("KV_TELA", "salas");
    ::testing::internal::CaptureStderr();
    start(pasta.p / "tela.png");
    EXPECT_FALSE(t->s.app.world);
    run_to_end(300);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(t->c.sair);
    EXPECT_EQ(lines_starting(err, "tela inicial \"salas\": ").size(), 1u) << err;
    EXPECT_EQ(t->s.timed_frames, 0u);   // timing counts match frames only
    EXPECT_TRUE(lines_starting(err, "CPU por quadro")[0].ends_with("0.00 ms em media (0 quadros)"));
    EXPECT_TRUE(fs::exists(pasta.p / "tela.png"));
}

// With auto-play no training match starts: no world, the counter waits and nothing ends.
TEST_F(FotoLaco, GateWaitsWithoutAWorld) {
    env.set("KV_AUTO", "1");
    start(pasta.p / "nunca.png");
    for (int i = 0; i < 300; ++i) t->evento(plat::Ocioso{});
    EXPECT_FALSE(t->s.app.world);
    EXPECT_EQ(t->s.photo_frames, 0u);
    EXPECT_FALSE(t->c.sair);
    EXPECT_FALSE(fs::exists(pasta.p / "nunca.png"));
}

}  // namespace
