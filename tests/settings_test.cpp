// The options file "opcoes.json", the stored option overrides and the touch layout file:
// lenient reads, exact writes, and the views built from them (effective options, launch
// options, touch settings, frame cap).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app.hpp"
#include "pasta_teste.hpp"
#include "opcoes.hpp"
#include "partida.hpp"
#include "toque.hpp"

namespace fs = std::filesystem;

namespace {

// A cache folder of this test process and test.
struct Pasta : teste::Pasta {
    Pasta() : teste::Pasta("settings") {}
};

lib::Json json(std::string_view text) { return *lib::parse_json(text); }

const std::string kDefaultText = R"({"sens":1.0,"leve":false,"mapa":0,"fps30":false,"mao":null,"web":null,"toque":null})";

}  // namespace

TEST(SettingsFile, LenientReadTable) {
    struct Case {
        std::string file;
        float sens;
        bool leve, fps30;
        std::uint32_t mapa;
        std::optional<bool> mao;
    };
    const std::optional<bool> absent;
    for (const auto& c : std::vector<Case>{
             {"", 1.0f, false, false, 0, absent},                                // no file
             {"[1,2]", 1.0f, false, false, 0, absent},
             {"{sens", 1.0f, false, false, 0, absent},
             {R"({"mapa":17})", 1.0f, false, false, 1, absent},
             {R"({"mapa":-1})", 1.0f, false, false, 0, absent},
             {R"({"mapa":2.0})", 1.0f, false, false, 0, absent},
             {R"({"mapa":"3"})", 1.0f, false, false, 0, absent},
             {R"({"sens":"2"})", 1.0f, false, false, 0, absent},
             {R"({"sens":7})", 7.0f, false, false, 0, absent},                  // no clamp on load
             {R"({"sens":0.25,"leve":true,"fps30":1})", 0.25f, true, false, 0, absent},
             {R"({"mao":null})", 1.0f, false, false, 0, absent},
             {R"({"mao":true,"fps30":true})", 1.0f, false, true, 0, true},
             {R"({"mao":"false"})", 1.0f, false, false, 0, absent},
         }) {
        Pasta d;
        if (!c.file.empty()) d.write("opcoes.json", c.file);
        const app::Settings s = app::Settings::load(d.p);
        EXPECT_FLOAT_EQ(s.sens, c.sens) << c.file;
        EXPECT_EQ(s.leve, c.leve) << c.file;
        EXPECT_EQ(s.fps30, c.fps30) << c.file;
        EXPECT_EQ(s.mapa, c.mapa) << c.file;
        EXPECT_EQ(s.mao, c.mao) << c.file;
    }
}

TEST(SettingsFile, DefaultsWriteTheExactDefaultText) {
    Pasta d;
    d.write("opcoes.json", "[1,2]");
    app::App::save_options(app::Settings::load(d.p), d.p);
    EXPECT_EQ(d.read("opcoes.json"), kDefaultText);
}

TEST(SettingsFile, RoundTripKeepsValuesAndDropsUnknownKeys) {
    Pasta d;
    d.write("opcoes.json",
            R"({"extra":1,"toque":{"sens":1.5},"web":{"fov":71.0,"quality":"lite"},"mao":false,"fps30":true,)"
            R"("mapa":15,"leve":true,"sens":1.1})");
    const app::Settings s = app::Settings::load(d.p);
    app::App::save_options(s, d.p);
    // Keys in the fixed order, "sens" widened from single precision.
    EXPECT_EQ(d.read("opcoes.json"),
              R"({"sens":1.100000023841858,"leve":true,"mapa":15,"fps30":true,"mao":false,)"
              R"("web":{"fov":71.0,"quality":"lite"},"toque":{"sens":1.5}})");
    const app::Settings again = app::Settings::load(d.p);
    EXPECT_EQ(again.to_json(), s.to_json());
}

TEST(SettingsFile, NotFiniteSensIsWrittenAsNull) {
    app::Settings s;
    s.sens = std::numeric_limits<float>::infinity();
    EXPECT_EQ(lib::json_dump(s.to_json()).substr(0, 12), R"({"sens":null)");
}

// The file is replaced whole: no temporary file is left beside it, and a folder that cannot
// be written leaves the old file as it was.
TEST(SettingsFile, SaveReplacesTheFileWhole) {
    Pasta d;
    d.write("opcoes.json", R"({"fps30":true})");
    app::Settings s;
    s.mapa = 3;
    app::App::save_options(s, d.p);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.p)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"opcoes.json"});
    EXPECT_EQ(app::Settings::load(d.p).mapa, 3u);

    app::App::save_options(s, d.p / "sem_pasta");   // a failed write is ignored
    EXPECT_FALSE(fs::exists(d.p / "sem_pasta"));
}

// ---- Effective options and what is read from them ----

TEST(EffectiveOptions, DefaultsAndNormalisedViewValues) {
    const lib::Json e = opcoes::effective_options(nullptr, nullptr);
    EXPECT_EQ(e.size(), 23u);
    EXPECT_EQ(e.begin().key(), "crosshair");
    EXPECT_TRUE(e["fov"].is_number_float());
    EXPECT_EQ(e["fov"].get<double>(), 70.0);
    EXPECT_EQ(e["sens"].get<double>(), 0.5);
    EXPECT_EQ(e["sfx"], 100u);

    struct Case {
        lib::Json value;
        double fov;
    };
    for (const auto& c : std::vector<Case>{{"55.5", 55.5}, {"abc", 70}, {" 55", 70}, {100, 80}, {20, 35}, {0, 70}})
        EXPECT_EQ(opcoes::effective_options(nullptr, lib::Json{{"fov", c.value}})["fov"].get<double>(), c.fov)
            << c.value.dump();
    for (auto [v, want] : std::vector<std::pair<double, double>>{{5, 3}, {-1, 0.1}, {0, 0.5}})
        EXPECT_EQ(opcoes::effective_options(nullptr, lib::Json{{"sens", v}})["sens"].get<double>(), want) << v;
}

TEST(EffectiveOptions, SourcesOverlayInOrder) {
    // A hand-off given as text is parsed; the stored overrides win; new keys come last.
    const lib::Json e =
        opcoes::effective_options(R"({"fov":50,"zeta":1,"sfx":10})", lib::Json{{"sfx", "x"}, {"alfa", 2}});
    EXPECT_EQ(e["fov"].get<double>(), 50.0);
    EXPECT_EQ(e["sfx"], "x");
    std::vector<std::string> tail;
    for (auto it = e.begin(); it != e.end(); ++it) tail.push_back(it.key());
    EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()), (std::vector<std::string>{"showFps", "zeta", "alfa"}));
    EXPECT_EQ(opcoes::effective_options("[1]", "nao json"), opcoes::effective_options(nullptr, nullptr));
}

TEST(EffectiveOptions, DiffComparesNumbersLoosely) {
    const lib::Json cur{{"fov", 70}, {"sens", 0.5}, {"quality", "auto"}};
    EXPECT_EQ(opcoes::options_diff(cur, lib::Json{{"fov", 70.0}, {"sens", 0.5 + 5e-10}}), lib::Json::object());
    EXPECT_EQ(opcoes::options_diff(cur, lib::Json{{"sens", 0.51}, {"quality", "alto"}, {"novo", false}}),
              (lib::Json{{"sens", 0.51}, {"quality", "alto"}, {"novo", false}}));
}

TEST(EffectiveOptions, EffectsVolume) {
    struct Case {
        std::string opts;
        float volume;
    };
    for (const auto& c : std::vector<Case>{{R"({"sfxOn":false,"sfx":80})", 0},
                                           {R"({"sfx":50})", 0.275f},
                                           {R"({})", 0.55f},
                                           {R"({"sfx":"50"})", 0.55f},
                                           {R"({"sfxOn":"no","sfx":20})", 0.11f}})
        EXPECT_NEAR(app::effects_volume(json(c.opts)), c.volume, 1e-6f) << c.opts;
}

TEST(LaunchOptions, ViewAndTouchValues) {
    struct Case {
        std::string opts, touch;
        float fov, sens, touch_sens;
        bool invert;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"fov":"0"})", "{}", 70, 0.5f, 1, false},
             {R"({"fov":200,"sens":0.05,"invert":true})", "{}", 80, 0.1f, 1, true},
             {R"({"fov":" 60 ","sens":"2"})", R"({"sens":"0.7"})", 60, 2, 0.7f, false},
             {R"({"invert":1})", R"({"sens":-2})", 70, 0.5f, 1, false},
             {R"("{\"fov\":40}")", R"("{\"sens\":3}")", 40, 0.5f, 3, false},
         }) {
        const auto lo = partida::options_from_launch(json(c.opts), json(c.touch));
        EXPECT_FLOAT_EQ(lo.fov, c.fov) << c.opts;
        EXPECT_FLOAT_EQ(lo.sens, c.sens) << c.opts;
        EXPECT_FLOAT_EQ(lo.touch_sens, c.touch_sens) << c.touch;
        EXPECT_EQ(lo.invert, c.invert) << c.opts;
    }
}

// ---- Views of the App over the settings and the hand-off ----

class SettingsApp : public ::testing::Test {
protected:
    Pasta d;
    app::App a = app::App::create(d.p, 512, 0, "arena");
    void handoff(const std::string& text) {
        d.write("partida.json", text);
        a.apply_launch_params(d.p / "partida.json");
        ASSERT_TRUE(a.launch.has_value());
    }
};

TEST_F(SettingsApp, TouchSettingsOverlayTheHandOff) {
    EXPECT_EQ(a.settings_json(), lib::Json::object());
    handoff(R"({"url":"https://x.test/p","touch":"{\"sens\":2,\"adsSens\":1}"})");
    a.settings.toque = lib::Json{{"sens", 1.5}, {"scopeSens", 3}};
    EXPECT_EQ(lib::json_dump(a.settings_json()), R"({"sens":1.5,"adsSens":1,"scopeSens":3})");
}

TEST_F(SettingsApp, FrameCapFromOverridesThenHandOffThenFps30) {
    handoff(R"({"url":"https://x.test/p","opts":{"fpsCap":90}})");
    EXPECT_EQ(a.fps_cap(), (std::pair<bool, float>{true, 90}));
    a.settings.web = lib::Json{{"fpsCap", 60}};
    EXPECT_EQ(a.fps_cap(), (std::pair<bool, float>{true, 60}));
    a.settings.web = lib::Json{{"fpsCap", 60.0}};   // a float falls through to the hand-off
    EXPECT_EQ(a.fps_cap(), (std::pair<bool, float>{true, 90}));
    a.settings.web = lib::Json{{"fpsCap", 0}};
    a.settings.fps30 = true;
    EXPECT_EQ(a.fps_cap(), (std::pair<bool, float>{true, 30}));
}

// ---- Touch layout file ----

TEST(TouchLayoutFile, LenientRead) {
    const lib::Json text = R"({"alpha":5,"btn":{"fire":{"x":-1,"y":2,"s":0.01},"aim":{"x":0.5,"y":0.5}},)"
                           R"("hide":{"aim":true,"jump":false,"run":1},"gyroSens":0.1,"fireAim":false,)"
                           R"("fireMode":1,"adsFire":true,"walkZone":0.95,"sniperMode":"tap"})";
    const auto l = toque::TouchLayout::from_json(&text);
    EXPECT_FLOAT_EQ(l.alpha, 1.0f);
    ASSERT_EQ(l.btn.size(), 1u);
    EXPECT_EQ(l.btn.at("fire"), (toque::ControlRect{0, 1, 0.04f}));
    EXPECT_EQ(l.hide, std::set<std::string>{"aim"});
    EXPECT_FLOAT_EQ(l.gyroSens, 0.3f);
    EXPECT_EQ(l.fireAim, toque::FireAim::None);
    EXPECT_EQ(l.fireMode, toque::FireMode::Ads);
    EXPECT_FLOAT_EQ(l.walkZone, 0.9f);
    EXPECT_EQ(l.sniperMode, toque::SniperMode::Tap);

    const lib::Json number = 5;
    const auto d = toque::TouchLayout::from_json(&number);
    EXPECT_FLOAT_EQ(d.alpha, 0.55f);
    EXPECT_TRUE(d.source.is_null());
    const lib::Json zero = json(R"({"gyroSens":0})");
    EXPECT_FLOAT_EQ(toque::TouchLayout::from_json(&zero).gyroSens, 1.0f);
}

TEST(TouchLayoutFile, WriteKeepsUnknownKeysAndWidensNumbers) {
    const lib::Json src = json(R"({"zz":1,"alpha":0.3,"adsFire":true})");
    auto l = toque::TouchLayout::from_json(&src);
    l.alpha = 0.55f;
    l.btn["fire"] = {0.9f, 0.5f, 0.24f};
    EXPECT_EQ(lib::json_dump(l.to_json()),
              R"({"zz":1,"alpha":0.550000011920929,"adsFire":true,)"
              R"("btn":{"fire":{"x":0.8999999761581421,"y":0.5,"s":0.23999999463558197}},"hide":{},)"
              R"("leftFire":true,"gyro":"off","gyroSens":1.0,"gyroInvX":false,"gyroInvY":false,)"
              R"("stickMode":"float","walkZone":0.6000000238418579,"crouchStand":true,"fireAim":"both",)"
              R"("aimDrag":true,"fireMode":"ads","sniperMode":"release","auto":false})");
}
