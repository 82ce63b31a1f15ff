// The touch layout: lenient reading (every value checked and clamped, anything wrong
// ignored) and writing back over the object it was read from, so that the file keeps
// the keys this program does not know.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pasta_teste.hpp"
#include "toque.hpp"

namespace {

lib::Json json(std::string_view text) { return *lib::parse_json(text); }

toque::TouchLayout read(std::string_view text) {
    const lib::Json j = json(text);
    return toque::TouchLayout::from_json(&j);
}

lib::Json wide(float v) { return static_cast<double>(v); }

}  // namespace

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
