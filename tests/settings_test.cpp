// The options file "opcoes.json" and the stored option overrides: lenient reads, exact
// writes, and the App's views built from them (effects volume, touch settings, frame cap).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "pasta_teste.hpp"

namespace fs = std::filesystem;

namespace {

// A cache folder of this test process and test.
struct Pasta : teste::Pasta {
    Pasta() : teste::Pasta("settings") {}
};

lib::Json json(std::string_view text) { return *lib::parse_json(text); }

const std::string kDefaultText = R"({"sens":1.0,"leve":false,"mapa":0,"fps30":false,"mao":null,"web":null,"toque":null})";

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

// ---- What the App reads from the effective options ----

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

}  // namespace
