// When a redraw draws a frame and with which time step: the frame cap, the 0.1 s clamp and
// the first shown frame, on the real window with a fake clock.
#include <gtest/gtest.h>

#include <chrono>

#include "laco_teste.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"

namespace {

using namespace std::chrono_literals;

class Ritmo : public ::testing::Test {
protected:
    void SetUp() override {
        lib::set_relogio(relogio);
        lib::env::set("KV_WH", "160x120");
        t = std::make_unique<teste::LacoTeste>();
        // A countdown the frame lowers by its time step tells which step it was given.
        t->s.app.match.emplace();
        t->s.app.match->hit_marker_t = 1;
        t->abrir();
    }
    void TearDown() override {
        t.reset();
        lib::set_relogio(nullptr);
    }
    // Moves the clock, asks for a redraw, and tells whether a frame was drawn (its step in
    // `passo`).
    bool redesenho_apos(std::chrono::nanoseconds d) {
        relogio->avancar(d);
        app::App& a = t->s.app;
        const auto antes = t->quadros();
        a.match->hit_marker_t = 1;
        t->evento(plat::PedidoRedesenho{});
        const bool desenhou = t->quadros() == antes + 1;
        if (desenhou) passo = 1 - a.match->hit_marker_t;
        return desenhou;
    }

    float passo = -1;

    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
    std::unique_ptr<teste::LacoTeste> t;
};

// On a clock that stands still the first hidden frame is quick, so one hidden frame and
// the shown one, both with a step of 0.
TEST_F(Ritmo, FirstShownFrameHasStepZero) {
    EXPECT_EQ(t->saida_primeira_exibicao, "KV_VISIVEL\n");
    EXPECT_EQ(t->quadros(), 2u);
    EXPECT_EQ(t->s.app.match->hit_marker_t, 1.0f);
}

TEST_F(Ritmo, Cap60SkipsAt14msAndDrawsAt15ms) {
    t->s.app.settings.web = lib::Json{{"fpsCap", 60}};
    ASSERT_TRUE(redesenho_apos(20ms));
    EXPECT_FALSE(redesenho_apos(14ms));
    EXPECT_TRUE(redesenho_apos(1ms));   // a skipped redraw keeps the last-frame time
    EXPECT_NEAR(passo, 0.015f, 1e-5f);
}

TEST_F(Ritmo, Fps30SettingCapsAt30) {
    t->s.app.settings.fps30 = true;
    ASSERT_TRUE(redesenho_apos(40ms));
    EXPECT_FALSE(redesenho_apos(31ms));
    EXPECT_TRUE(redesenho_apos(1ms));
}

TEST_F(Ritmo, NoCapDrawsEveryRedraw) {
    ASSERT_TRUE(redesenho_apos(1ms));
    EXPECT_TRUE(redesenho_apos(1ms));
    EXPECT_NEAR(passo, 0.001f, 1e-6f);
    EXPECT_TRUE(redesenho_apos(0ms));
}

TEST_F(Ritmo, StepIsClampedToATenthOfASecond) {
    EXPECT_TRUE(redesenho_apos(2s));
    EXPECT_FLOAT_EQ(passo, 0.1f);
    EXPECT_TRUE(redesenho_apos(50ms));
    EXPECT_NEAR(passo, 0.05f, 1e-6f);
}

// The first regular frame measures from the moment the loop state was built.
TEST_F(Ritmo, FirstRegularFrameMeasuresFromStart) {
    EXPECT_TRUE(redesenho_apos(30ms));
    EXPECT_NEAR(passo, 0.03f, 1e-6f);
}

TEST_F(Ritmo, NothingIsDrawnWithoutAWindow) {
    SDL_Event e{};
    e.type = SDL_APP_DIDENTERBACKGROUND;
    t->sdl(e);
    EXPECT_FALSE(redesenho_apos(1s));
    t->evento(plat::Ocioso{});
    EXPECT_TRUE(t->c.polling);
}

// The cap from the stored option overrides (whole numbers only), else the "fps30" setting.
TEST(CapDoJogo, RateTable) {
    struct Case {
        lib::Json fps_cap;   // null: absent
        bool fps30;
        bool on;
        float rate;
    };
    // The App goes first: what it still writes on its way out lands in the folder, not after it.
    const teste::Pasta pasta("cap");
    app::App a = app::App::create(pasta.p, 512, 0, "arena");
    for (const auto& c : std::vector<Case>{
             {60, false, true, 60},
             {60, true, true, 60},
             {144.0, false, false, 30},   // a float is no candidate
             {0, false, false, 30},
             {-5, false, false, 30},
             {59.5, false, false, 30},
             {"60", false, false, 30},
             {nullptr, false, false, 30},
             {nullptr, true, true, 30},
             {0, true, true, 30},
         }) {
        a.settings.web = lib::Json::object();
        if (!c.fps_cap.is_null()) a.settings.web["fpsCap"] = c.fps_cap;
        a.settings.fps30 = c.fps30;
        auto [on, rate] = a.fps_cap();
        EXPECT_EQ(on, c.on) << c.fps_cap.dump() << " " << c.fps30;
        EXPECT_EQ(rate, c.rate) << c.fps_cap.dump();
    }
}

}  // namespace
