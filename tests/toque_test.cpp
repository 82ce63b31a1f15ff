// The touch layout: lenient reading (every value checked and clamped, anything wrong
// ignored) and writing back over the object it was read from, so that the file keeps
// the keys this program does not know; the controls' icons; fingers on the controls.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "entrada/input.hpp"
#include "entrada/toque.hpp"
#include "laco_teste.hpp"
#include "pasta_teste.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"

namespace {

lib::Json json(std::string_view text) { return *lib::parse_json(text); }

toque::TouchLayout read(std::string_view text) {
    const lib::Json j = json(text);
    return toque::TouchLayout::from_json(&j);
}

lib::Json wide(float v) { return static_cast<double>(v); }

// Each option read from a one-key source and written back.
TEST(TouchLayout, OptionValuesReadAndWritten) {
    struct Case {
        std::string source, key;
        lib::Json written;
    };
    for (const auto& c : std::vector<Case>{
             {"{}", "alpha", wide(0.55f)},
             {R"({"alpha":5})", "alpha", 1.0},
             {R"({"alpha":0})", "alpha", wide(0.2f)},
             {R"({"alpha":"0.5"})", "alpha", wide(0.55f)},
             {R"({"alpha":0.7})", "alpha", wide(0.7f)},
             {R"({"leftFire":false})", "leftFire", false},
             {R"({"leftFire":0})", "leftFire", true},
             {R"({"gyro":"on"})", "gyro", "on"},
             {R"({"gyro":"ads"})", "gyro", "ads"},
             {R"({"gyro":"ADS"})", "gyro", "off"},
             {R"({"gyro":true})", "gyro", "off"},
             {R"({"gyroSens":0})", "gyroSens", 1.0},
             {R"({"gyroSens":-2})", "gyroSens", 1.0},
             {R"({"gyroSens":0.1})", "gyroSens", wide(0.3f)},
             {R"({"gyroSens":20})", "gyroSens", 10.0},
             {R"({"gyroSens":2.5})", "gyroSens", 2.5},
             {R"({"gyroInvX":true})", "gyroInvX", true},
             {R"({"gyroInvY":1})", "gyroInvY", false},
             {R"({"stickMode":"fixed"})", "stickMode", "fixed"},
             {R"({"stickMode":"Fixed"})", "stickMode", "float"},
             {R"({"walkZone":0.1})", "walkZone", wide(0.3f)},
             {R"({"walkZone":2})", "walkZone", wide(0.9f)},
             {R"({"crouchStand":false})", "crouchStand", false},
             {R"({"crouchStand":0})", "crouchStand", true},
             {R"({"aimDrag":false})", "aimDrag", false},
             {R"({"aimDrag":null})", "aimDrag", true},
             {R"({"fireAim":"right"})", "fireAim", "right"},
             {R"({"fireAim":"none"})", "fireAim", "none"},
             {R"({"fireAim":"x"})", "fireAim", "both"},
             {R"({"fireAim":false})", "fireAim", "none"},   // older files
             {R"({"fireAim":true})", "fireAim", "both"},
             {R"({"fireAim":0})", "fireAim", "both"},
             {R"({"fireMode":"ads"})", "fireMode", "ads"},
             {R"({"fireMode":"x","adsFire":true})", "fireMode", "hip"},
             {R"({"fireMode":1,"adsFire":true})", "fireMode", "ads"},
             {R"({"adsFire":true})", "fireMode", "ads"},
             {R"({"adsFire":"true"})", "fireMode", "hip"},
             {R"({"sniperMode":"tap"})", "sniperMode", "tap"},
             {R"({"sniperMode":"hip"})", "sniperMode", "hip"},
             {R"({"sniperMode":"TAP"})", "sniperMode", "release"},
             {R"({"auto":true})", "auto", true},
             {R"({"auto":1})", "auto", false},
         }) {
        const lib::Json out = read(c.source).to_json();
        EXPECT_EQ(out[c.key], c.written) << c.source;
    }
}

TEST(TouchLayout, ControlRectanglesAndHiddenControls) {
    const auto l = read(R"({"btn":{"fire":{"x":-1,"y":2,"s":0.01},"aim":{"x":0.5,"y":0.5},"jump":{"x":1,"y":0,"s":1},)"
                        R"("run":{"x":"0.5","y":0.5,"s":0.1},"crouch":7,"qualquer":{"x":0.25,"y":0.75,"s":0.2}},)"
                        R"("hide":{"aim":true,"jump":false,"run":1,"chat":"true","fire":true}})");
    EXPECT_EQ(l.btn, (std::map<std::string, toque::ControlRect>{{"fire", {0, 1, 0.04f}},
                                                                 {"jump", {1, 0, 0.5f}},
                                                                 {"qualquer", {0.25f, 0.75f, 0.2f}}}));
    EXPECT_EQ(l.hide, (std::set<std::string>{"aim", "fire"}));
    for (const std::string bad : {R"({"btn":[1],"hide":["aim"]})", R"({"btn":"x","hide":true})"}) {
        const auto d = read(bad);
        EXPECT_TRUE(d.btn.empty()) << bad;
        EXPECT_TRUE(d.hide.empty()) << bad;
    }
}

TEST(TouchLayout, SourcesThatAreNoObjectGiveTheDefaults) {
    const lib::Json defaults = toque::TouchLayout::from_json(nullptr).to_json();
    for (const lib::Json& src : {lib::Json(5), lib::Json(nullptr), lib::Json("nao json"), lib::Json("[1]"), json("[1]"),
                                 lib::Json(true)}) {
        const auto l = toque::TouchLayout::from_json(&src);
        EXPECT_TRUE(l.source.is_null()) << src.dump();
        EXPECT_EQ(l.to_json(), defaults) << src.dump();
    }
    // A text holding an object is read as that object.
    const lib::Json text = R"({"alpha":5,"zz":[1]})";
    const auto l = toque::TouchLayout::from_json(&text);
    EXPECT_FLOAT_EQ(l.alpha, 1.0f);
    EXPECT_EQ(l.source, json(R"({"alpha":5,"zz":[1]})"));
}

TEST(TouchLayout, DefaultsWithOneMovedControlWriteTheExactText) {
    auto l = toque::TouchLayout::from_json(nullptr);
    l.btn["fire"] = {0.9f, 0.5f, 0.24f};
    EXPECT_EQ(lib::json_dump(l.to_json()),
              R"({"btn":{"fire":{"x":0.8999999761581421,"y":0.5,"s":0.23999999463558197}},"hide":{},)"
              R"("alpha":0.550000011920929,"leftFire":true,"gyro":"off","gyroSens":1.0,"gyroInvX":false,)"
              R"("gyroInvY":false,"stickMode":"float","walkZone":0.6000000238418579,"crouchStand":true,)"
              R"("fireAim":"both","aimDrag":true,"fireMode":"hip","sniperMode":"release","auto":false})");
}

// The file "toque_lay.json" read, edited and written back: unknown keys stay where they
// were, rectangles the layout no longer holds stay in "btn", "hide" is rebuilt, "adsFire"
// is left alone, and reading what was written gives the same layout.
TEST(TouchLayout, FileRoundTripKeepsUnknownKeys) {
    teste::Pasta d("toque");
    d.write("toque_lay.json",
            R"({"zz":1,"alpha":0.3,"btn":{"old":{"x":0.1,"y":0.2,"s":0.3},"fire":{"x":0.5,"y":0.5,"s":0.2,"k":1}},)"
            R"("novo":{"a":[1,2]},"hide":{"aim":true,"x":false},"adsFire":true,"fim":"z"})");
    const auto text = lib::read_file(d.p / "toque_lay.json");
    ASSERT_TRUE(text);
    const lib::Json src = json(*text);
    auto l = toque::TouchLayout::from_json(&src);
    EXPECT_EQ(l.fireMode, toque::FireMode::Ads);
    l.btn.erase("old");                 // a control reset in the editor
    l.btn["fire"] = {0.9f, 0.5f, 0.24f};
    l.hide = {"jump"};
    l.fireMode = toque::FireMode::Hip;
    ASSERT_TRUE(lib::write_file_atomic(d.p / "toque_lay.json", lib::json_dump(l.to_json())));

    EXPECT_EQ(d.read("toque_lay.json"),
              R"({"zz":1,"alpha":0.30000001192092896,"btn":{"old":{"x":0.1,"y":0.2,"s":0.3},)"
              R"("fire":{"x":0.8999999761581421,"y":0.5,"s":0.23999999463558197}},"novo":{"a":[1,2]},)"
              R"("hide":{"jump":true},"adsFire":true,"fim":"z","leftFire":true,"gyro":"off","gyroSens":1.0,)"
              R"("gyroInvX":false,"gyroInvY":false,"stickMode":"float","walkZone":0.6000000238418579,)"
              R"("crouchStand":true,"fireAim":"both","aimDrag":true,"fireMode":"hip","sniperMode":"release",)"
              R"("auto":false})");
    const lib::Json again_src = json(d.read("toque_lay.json"));
    const auto again = toque::TouchLayout::from_json(&again_src);
    EXPECT_EQ(again.fireMode, toque::FireMode::Hip);   // "fireMode" now decides over "adsFire"
    EXPECT_EQ(again.hide, std::set<std::string>{"jump"});
    EXPECT_EQ(again.btn.at("old"), (toque::ControlRect{0.1f, 0.2f, 0.3f}));   // the kept one is read again
    // From then on a read and a write change nothing.
    const lib::Json settled = again.to_json();
    EXPECT_EQ(toque::TouchLayout::from_json(&settled).to_json(), settled);
}

// ---- Control icons ------------------------------------------------------------------------

TEST(ControlIcons, PathsBecomePolylines) {
    const auto menu = toque::parse_path("M5 7h14M5 12h14M5 17h14");
    ASSERT_EQ(menu.size(), 3u);
    for (const auto& l : menu) EXPECT_EQ(l.size(), 2u);
    EXPECT_EQ(menu[2][1], (toque::Point{19, 17}));

    const auto fire = toque::parse_path("M12 2.5c2.2 2 3.2 4.8 3.2 7.6V19H8.8v-8.9C8.8 7.3 9.8 4.5 12 2.5z");
    ASSERT_EQ(fire.size(), 1u);
    EXPECT_EQ(fire[0].back(), (toque::Point{12, 2.5f}));   // z closes back to the start
    EXPECT_TRUE(toque::parse_path("M3 4").empty());          // a lone move draws nothing
    EXPECT_TRUE(toque::parse_path("").empty());

    const auto arc = toque::parse_path("M19 12a7 7 0 1 1-2.05-4.95");
    ASSERT_EQ(arc.size(), 1u);
    ASSERT_EQ(arc[0].size(), 25u);
    EXPECT_NEAR(arc[0].back()[0], 16.95f, 1e-3f);
    EXPECT_NEAR(arc[0].back()[1], 7.05f, 1e-3f);

    // "-.9-.6" holds two numbers; an incomplete group and unknown letters are dropped.
    const auto rel = toque::parse_path("M10 10l-.9-.6 5Q1 1 2 2L1 1");
    ASSERT_EQ(rel.size(), 1u);
    ASSERT_EQ(rel[0].size(), 3u);
    EXPECT_NEAR(rel[0][1][0], 9.1f, 1e-5f);
    EXPECT_NEAR(rel[0][1][1], 9.4f, 1e-5f);
    EXPECT_EQ(rel[0][2], (toque::Point{1, 1}));
}

TEST(ControlIcons, OutlinesAndRings) {
    const auto alpha = [](const std::vector<std::uint8_t>& px, std::uint32_t n, std::uint32_t i, std::uint32_t j) {
        return px[(std::size_t{j} * n + i) * 4 + 3];
    };
    const auto aim = toque::button_outline("aim", 96);
    ASSERT_TRUE(aim);
    ASSERT_EQ(aim->size(), 96u * 96 * 4);
    EXPECT_EQ(alpha(*aim, 96, 48, 48), 255);   // the filled centre dot
    EXPECT_EQ(alpha(*aim, 96, 1, 1), 0);
    const auto stk = toque::button_outline("stk", 96);
    ASSERT_TRUE(stk);
    EXPECT_EQ(alpha(*stk, 96, 48, 48), 0);     // an empty circle
    EXPECT_EQ(alpha(*stk, 96, 48 + 16, 48), 255);
    EXPECT_EQ(toque::button_outline("fireL", 24), toque::button_outline("fire", 24));
    EXPECT_FALSE(toque::button_outline("nada", 96));
    for (std::string_view n : input::kControls) EXPECT_TRUE(toque::icon_shapes(n)) << n;

    const auto ring = toque::ring_image(128, 0.1f);
    // Pixel centres near r = 0.5 and r = 0.95 on the middle row, and a corner.
    EXPECT_EQ(alpha(ring, 128, 64 + 31, 64), 0);
    EXPECT_EQ(alpha(ring, 128, 64 + 60, 64), 255);
    EXPECT_EQ(alpha(ring, 128, 0, 0), 0);
}

// ---- Fingers --------------------------------------------------------------------------------

struct Dedos : ::testing::Test {
    input::InputState s;
    void SetUp() override {
        s.screen_w = 1000;
        s.screen_h = 500;
    }
    // The pixel centre of a control at its built-in place.
    glm::vec2 centro(std::string_view n) const {
        const auto r = s.control_rect(n);
        return {r.x * s.screen_w, r.y * s.screen_h};
    }
};

TEST_F(Dedos, FloatingStickFollowsAndSecondLeftFingerLooks) {
    const float R = 0.13f * 500;
    s.touch_down(1, 100, 300);
    ASSERT_EQ(s.fingers.at(1).kind, input::Finger::Kind::Stick);
    s.touch_move(1, 100 + 3 * R, 300);
    EXPECT_NEAR(s.stick.x, 1, 1e-5f);
    EXPECT_NEAR(s.fingers.at(1).origin.x, 100 + 2 * R, 1e-3f);   // R behind the finger
    s.touch_down(2, 200, 200);                                    // left half, stick taken
    EXPECT_EQ(s.fingers.at(2).kind, input::Finger::Kind::Look);
    s.touch_move(2, 230, 190);
    EXPECT_EQ(s.touch_delta, glm::vec2(30, -10));
    s.touch_up(1);
    EXPECT_EQ(s.stick, glm::vec2(0));
    s.touch_down(3, 50, 400);                                     // a new origin
    EXPECT_EQ(s.fingers.at(3).origin, glm::vec2(50, 400));
    s.touch_down(4, 900, 100);                                    // right half, no control
    EXPECT_EQ(s.fingers.at(4).kind, input::Finger::Kind::Look);
    // Lifts that never came do not pile up: ten fingers at most, the eleventh ignored.
    for (std::uint64_t id = 10; id < 30; ++id) s.touch_down(id, 900, 100);
    EXPECT_EQ(s.fingers.size(), 10u);
    s.touch_up(4);
    s.touch_down(40, 900, 100);
    EXPECT_TRUE(s.fingers.contains(40));
}

TEST_F(Dedos, FixedStickAndRunSwipe) {
    s.layout.stickMode = toque::StickMode::Fixed;
    const glm::vec2 c = centro("stk");
    const float R = std::round(0.3f * 500) / 2;
    s.touch_down(1, c.x, c.y);
    ASSERT_EQ(s.fingers.at(1).kind, input::Finger::Kind::Stick);
    s.touch_move(1, c.x, c.y - 1.8f * R);                         // clamped to R; an upward swipe
    EXPECT_NEAR(s.stick.y, -1, 1e-5f);
    EXPECT_TRUE(s.run_lock);
    s.touch_down(2, 50, 50);                                      // no floating stick in fixed mode
    EXPECT_EQ(s.fingers.at(2).kind, input::Finger::Kind::Look);
}

TEST_F(Dedos, ButtonsActAndHeldFireShoots) {
    struct Case {
        std::string_view control;
        bool input::InputState::* flag;
    };
    for (const Case& c : {Case{"jump", &input::InputState::jump_pressed}, Case{"reload", &input::InputState::reload_tap},
                          Case{"swap", &input::InputState::swap_tap}, Case{"menu", &input::InputState::menu_tap},
                          Case{"crouch", &input::InputState::crouch_toggle}, Case{"run", &input::InputState::run_lock}}) {
        const glm::vec2 p = centro(c.control);
        s.touch_down(9, p.x, p.y);
        EXPECT_TRUE(s.*c.flag) << c.control;
        EXPECT_EQ(s.fingers.at(9).control, c.control);
        s.touch_up(9);
        s.*c.flag = false;
    }
    const glm::vec2 f = centro("fire");
    s.touch_down(1, f.x, f.y);
    EXPECT_TRUE(s.snapshot().fire);
    // The match does not offer "aim" now: a touch there holds nothing.
    const glm::vec2 a = centro("aim");
    s.touch_down(2, a.x, a.y);
    EXPECT_NE(s.fingers.at(2).kind, input::Finger::Kind::Control);
    s.touch_up(1);
    EXPECT_FALSE(s.snapshot().fire);
}

TEST_F(Dedos, FireTurnsTheViewOnlyPastTheThreshold) {
    const glm::vec2 f = centro("fire");
    s.touch_down(1, f.x, f.y);
    s.touch_move(1, f.x + 9, f.y);
    EXPECT_EQ(s.touch_delta, glm::vec2(0));
    s.touch_move(1, f.x + 11, f.y);
    EXPECT_EQ(s.touch_delta, glm::vec2(11, 0));                  // measured from the touch-down
    s.layout.fireAim = toque::FireAim::None;
    s.touch_move(1, f.x + 40, f.y);
    EXPECT_EQ(s.touch_delta, glm::vec2(11, 0));
}

TEST_F(Dedos, ScopedReleaseShootsWhenTheLastFireFingerLifts) {
    s.scoped_weapon = true;
    const glm::vec2 f = centro("fire"), l = centro("fireL");
    s.touch_down(1, f.x, f.y);
    EXPECT_TRUE(s.aim_toggle);
    EXPECT_TRUE(s.sniper_release_pending);
    s.touch_down(2, l.x, l.y);
    s.touch_up(1);
    EXPECT_FALSE(s.fire_pulse_start);                            // "fireL" still holds
    s.touch_up(2);
    EXPECT_TRUE(s.fire_pulse_start);
    EXPECT_FALSE(s.sniper_release_pending);
}

// "fireMode" "ads": fire on a weapon that can aim aims while it is held (fire then shoots from
// the sights) and lifting the last fire finger stops aiming; already aiming, fire only fires.
// From the hip, or with a weapon that cannot aim, fire never aims.
TEST_F(Dedos, AdsFireAimsWhileFireIsHeld) {
    struct Caso {
        const char* nome;
        toque::FireMode modo;
        bool pode_mirar, ja_mirando;
        bool mira, solta;   // aim toggled at the press, at the lift
    };
    for (const Caso& c : {Caso{"ads", toque::FireMode::Ads, true, false, true, true},
                          Caso{"ads ja mirando", toque::FireMode::Ads, true, true, false, false},
                          Caso{"ads sem mira", toque::FireMode::Ads, false, false, false, false},
                          Caso{"quadril", toque::FireMode::Hip, true, false, false, false}}) {
        SCOPED_TRACE(c.nome);
        const glm::vec2 f = centro("fire"), l = centro("fireL");
        s.touch_up(1);
        s.touch_up(2);
        s.aim_toggle = false;
        s.layout.fireMode = c.modo;
        s.aim_available = c.pode_mirar;
        s.aiming = c.ja_mirando;
        s.touch_down(1, f.x, f.y);
        // The frame's snapshot: fire held, the sights toggled, which the frame then does.
        const input::InputSnapshot apertou = s.snapshot();
        EXPECT_TRUE(apertou.fire);
        EXPECT_EQ(apertou.aim_toggle, c.mira);
        if (apertou.aim_toggle) s.aiming = !s.aiming;
        // A second fire finger lifting last keeps the sights up until it does.
        s.touch_down(2, l.x, l.y);
        s.touch_up(1);
        EXPECT_FALSE(s.snapshot().aim_toggle);
        s.touch_up(2);
        EXPECT_EQ(s.snapshot().aim_toggle, c.solta);
    }
}

TEST_F(Dedos, EditorDragsAndClampsToTheEdges) {
    s.edit_mode = true;
    const glm::vec2 j = centro("jump");
    s.touch_down(1, j.x, j.y);
    EXPECT_EQ(s.selected_control, "jump");
    EXPECT_TRUE(s.fingers.empty());
    s.touch_move(1, 1000, 0);
    EXPECT_EQ(s.layout.btn.at("jump"), (toque::ControlRect{0.98f, 0.02f, 0.14f}));
    s.touch_up(1);
    EXPECT_FALSE(s.drag_control);
    EXPECT_EQ(s.selected_control, "jump");
    s.resize_selected_control(0.5f);
    EXPECT_FLOAT_EQ(s.layout.btn.at("jump").s, 0.34f);
    s.layout.hide.insert("jump");
    EXPECT_TRUE(s.reset_selected_control());
    EXPECT_FALSE(s.layout.btn.contains("jump"));
    // Every control shows in the editor, hidden ones marked; "stk" follows the stick mode.
    const auto views = input::touch_controls(s);
    EXPECT_EQ(views.size(), input::kControls.size() - 1);
    s.exclusion_rects.push_back({0, 0, 1000, 500});
    s.touch_down(2, 500, 250);
    EXPECT_FALSE(s.drag_control);
}

TEST_F(Dedos, AutomaticFireWaitsOnANewTarget) {
    teste::Ambiente env;
    env.set("KV_TOQUE", "");
    s.layout.auto_fire = true;
    EXPECT_FALSE(s.fire_button_state(1.0f, 0, false, true, true));
    s.target_under_crosshair = true;
    EXPECT_FALSE(s.fire_button_state(1.0f, 0.5f, false, true, true));   // released at 1.27
    EXPECT_FALSE(s.fire_button_state(1.2f, 0.5f, false, true, true));
    EXPECT_TRUE(s.fire_button_state(1.3f, 0.5f, false, true, true));
    // Semi-automatic: every other frame.
    EXPECT_TRUE(s.fire_button_state(1.4f, 0.5f, false, false, true));
    EXPECT_FALSE(s.fire_button_state(1.5f, 0.5f, false, false, true));
    // A held fire control has priority; a melee weapon never fires this way.
    s.fingers[1] = input::Finger{.id = 1, .kind = input::Finger::Kind::Control, .control = "fire"};
    EXPECT_FALSE(s.fire_button_state(2.0f, 0.5f, false, true, true));
    s.fingers.clear();
    EXPECT_TRUE(s.fire_button_state(2.1f, 0.5f, true, true, true));
    EXPECT_FALSE(s.fire_button_state(2.2f, 0.5f, true, true, false));
    env.set("KV_TOQUE", std::nullopt);
    EXPECT_FALSE(s.fire_button_state(3.0f, 0.5f, true, true, true));
}

// ---- A training match played by fingers alone ---------------------------------------------

constexpr float kPiF = 3.1415927f;

float wrap(float a) {
    while (a > kPiF) a -= 2 * kPiF;
    while (a < -kPiF) a += 2 * kPiF;
    return a;
}

// The arena from the in-process service in a 320 x 200 window on the fake clock, touch mode
// on, one bot; every input comes as SDL finger events through the window loop.
struct DedosNaPartida : ::testing::Test {
    teste::ServicoTeste local{"dedos_partida"};
    teste::Ambiente env;
    std::shared_ptr<teste::RelogioDoTeste> relogio = std::make_shared<teste::RelogioDoTeste>();
    std::optional<teste::LacoTeste> t;

    void SetUp() override {
        lib::set_relogio(relogio);
        env.set("KV_WH", "320x200");
        env.set("KV_TOQUE", "");
        env.set("KV_SEMENTE", "7");
        auto cfg = teste::LacoTeste::config();
        cfg.cache_dir = local.cache;
        cfg.bots = 1;
        t.emplace(cfg);
        t->abrir();
    }
    void TearDown() override {
        t.reset();
        lib::set_relogio(nullptr);
    }
    app::App& a() { return t->s.app; }
    const physics::LocalPlayer& jogador() { return *a().match->player; }

    void dedo(Uint32 tipo, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = tipo;
        e.tfinger.windowID = SDL_GetWindowID(t->janela().sdl());
        e.tfinger.fingerId = id;
        e.tfinger.x = x / 320;
        e.tfinger.y = y / 200;
        t->sdl(e);
    }
    void quadro() {
        relogio->avancar(std::chrono::microseconds(16667));
        t->evento(plat::PedidoRedesenho{});
    }
    void quadros(int n) {
        for (int i = 0; i < n; ++i) quadro();
    }
};

TEST_F(DedosNaPartida, WalkLookAndShootABot) {
    // The title menu's training button, tapped.
    quadros(2);
    const auto botao = std::ranges::find(a().hit_boxes, std::string("treino"), &app::HitBox::action);
    ASSERT_NE(botao, a().hit_boxes.end());
    const float bx = botao->x + botao->w / 2, by = botao->y + botao->h / 2;
    dedo(SDL_FINGERDOWN, 9, bx, by);
    relogio->avancar(std::chrono::milliseconds(100));
    dedo(SDL_FINGERUP, 9, bx, by);
    quadro();
    ASSERT_TRUE(t->esperar_mundo());
    quadros(3);
    ASSERT_TRUE(a().live_match());
    ASSERT_EQ(a().match->bots.size(), 1u);

    // A drag up on the left half walks forward; releasing stops.
    const glm::vec3 antes = jogador().mover.pos;
    const float yaw0 = jogador().yaw;
    dedo(SDL_FINGERDOWN, 1, 60, 150);
    dedo(SDL_FINGERMOTION, 1, 60, 130);
    quadros(60);
    const glm::vec3 andou = jogador().mover.pos - antes;
    EXPECT_GT(std::hypot(andou.x, andou.z), 1.0f);
    const glm::vec2 frente(-std::sin(yaw0), -std::cos(yaw0));
    EXPECT_GT(glm::dot(glm::vec2(andou.x, andou.z), frente), 0.8f * std::hypot(andou.x, andou.z));

    // Two fingers at once: the stick still walks while a finger on the right half turns.
    dedo(SDL_FINGERDOWN, 2, 200, 60);
    dedo(SDL_FINGERMOTION, 2, 240, 60);
    const glm::vec3 meio = jogador().mover.pos;
    quadro();
    EXPECT_LT(jogador().yaw, yaw0);   // a drag to the right turns right
    quadros(10);
    EXPECT_GT(glm::length(jogador().mover.pos - meio), 0.1f);
    dedo(SDL_FINGERUP, 1, 60, 130);
    dedo(SDL_FINGERUP, 2, 240, 60);
    quadro();
    EXPECT_EQ(a().input.stick, glm::vec2(0));
    EXPECT_TRUE(a().input.fingers.empty());

    // The bot stands a few metres away, off to the left; a look finger turns onto it by the
    // player's own view, and the fire control held shoots until it falls.
    bots::Bot& bot = a().match->bots[0];
    const physics::LocalPlayer& p = jogador();
    const glm::vec2 lado(-std::cos(p.yaw), std::sin(p.yaw));
    const glm::vec2 fr(-std::sin(p.yaw), -std::cos(p.yaw));
    const glm::vec2 alvo = glm::vec2(p.mover.pos.x, p.mover.pos.z) + 4.0f * fr + 2.5f * lado;
    bot.mover.pos = glm::vec3(alvo.x, p.mover.pos.y, alvo.y);
    const std::uint32_t pente = a().match->fp_view ? a().match->fp_view->mag_count : 0;
    ASSERT_GT(pente, 0u);

    glm::vec2 olhar(200, 100);
    dedo(SDL_FINGERDOWN, 3, olhar.x, olhar.y);
    bool atirando = false;
    for (int i = 0; i < 900 && a().match->kills == 0; ++i) {
        const physics::LocalPlayer& eu = jogador();
        const glm::vec3 olho = eu.mover.pos + glm::vec3(0, eu.eye_height, 0);
        const glm::vec3 d = bot.mover.pos + glm::vec3(0, 1.1f, 0) - olho;
        const float yaw_erro = wrap(std::atan2(-d.x, -d.z) - eu.yaw);
        const float pitch_erro = std::atan2(d.y, std::hypot(d.x, d.z)) - eu.pitch;
        const float px = std::max(a().input.scale, 0.5f) / std::max(a().input.touch_factor, 1e-6f);
        olhar += glm::vec2(-yaw_erro, -pitch_erro) * px * 0.5f;
        dedo(SDL_FINGERMOTION, 3, olhar.x, olhar.y);
        const bool na_mira = std::abs(yaw_erro) < 0.05f && std::abs(pitch_erro) < 0.1f;
        if (na_mira != atirando) {
            dedo(na_mira ? SDL_FINGERDOWN : SDL_FINGERUP, 4, 0.86f * 320, 0.62f * 200);
            atirando = na_mira;
        }
        quadro();
    }
    EXPECT_EQ(a().match->kills, 1u);
    EXPECT_LE(bot.health, 0);
    ASSERT_TRUE(a().match->fp_view);
    EXPECT_LT(a().match->fp_view->mag_count, pente);
}

}  // namespace
