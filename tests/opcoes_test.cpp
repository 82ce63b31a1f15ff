// The in-game option object: defaults, the merge of its sources with the normalised view
// values, the options window's edits (`set_option`, `toggle_left_hand`) and the comparison
// that keeps only what the player changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lobby/opcoes.hpp"

namespace {

// Dereferences the parse result unchecked, so each caller must pass valid JSON; the tests for
// malformed text hand it to the option functions as a JSON string instead.
lib::Json json_das_opcoes(std::string_view text) { return *lib::parse_json(text); }

// Collects keys in iteration order, so comparing two results checks the order of the members as
// well as their names.
std::vector<std::string> keys(const lib::Json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

}  // namespace

TEST(GameOptions, DefaultsInTheirFixedOrder) {
    const lib::Json d = opcoes::default_options();
    EXPECT_EQ(keys(d), (std::vector<std::string>{"crosshair", "hitEffect", "fov", "sens", "invert", "blood", "bgmOn",
                                                 "bgm", "sfxOn", "sfx", "allyName", "minimap", "bulletSmoke",
                                                 "bulletTrace", "terrainFx", "quality", "fpsCap", "voiceOn",
                                                 "volVoice", "voiceKey", "binds", "leftHand", "showFps"}));
    // Comparing the dumped text pins what a value comparison could let through: the key order and
    // whether a number is an integer or a float, since 70 and 70.0 print differently.
    EXPECT_EQ(lib::json_dump(d),
              R"({"crosshair":0,"hitEffect":false,"fov":70,"sens":0.5,"invert":false,"blood":true,"bgmOn":true,)"
              R"("bgm":60,"sfxOn":true,"sfx":100,"allyName":true,"minimap":0,"bulletSmoke":true,)"
              R"("bulletTrace":true,"terrainFx":true,"quality":"auto","fpsCap":0,"voiceOn":true,"volVoice":100,)"
              R"("voiceKey":"KeyN","binds":null,"leftHand":false,"showFps":false})");

    // With no sources the effective object differs only by "fov" written as a float.
    const lib::Json e = opcoes::effective_options(nullptr, nullptr);
    EXPECT_TRUE(e["fov"].is_number_float());
    EXPECT_TRUE(e["sens"].is_number_float());
    lib::Json want = d;
    // Assigning to an existing key leaves it in its place, so the text comparison below still
    // checks the whole key order.
    want["fov"] = 70.0;
    EXPECT_EQ(lib::json_dump(e), lib::json_dump(want));
}

TEST(GameOptions, EffectiveViewValuesAreNormalised) {
    struct Case {
        std::string key;
        lib::Json value;
        double want;
    };
    // "fov" is clamped to 35..80 and "sens" to 0.1..3, so 100 gives 80 and -5 gives 35. Zero,
    // null, a boolean and text that gives no finite number take the default (70 or 0.5) instead of
    // the lower limit: 0 gives 70, not 35. Numeric text counts, even with a leading "+", but a
    // leading space rejects it.
    for (const auto& c : std::vector<Case>{
             {"fov", "55.5", 55.5},  {"fov", "+55", 55}, {"fov", " 55", 70},   {"fov", "abc", 70},
             {"fov", "1e400", 70},   {"fov", "inf", 70}, {"fov", 100, 80},     {"fov", 20, 35},
             {"fov", 0, 70},         {"fov", -5, 35},    {"fov", 0.0, 70},     {"fov", true, 70},
             {"fov", nullptr, 70},   {"sens", 5, 3},     {"sens", -1, 0.1},    {"sens", 0, 0.5},
             {"sens", "0.25", 0.25}, {"sens", "", 0.5},  {"sens", 1u, 1},
         }) {
        // The value goes in as a stored override with no hand-off, so the result comes from the
        // defaults and this one key.
        const lib::Json e = opcoes::effective_options(nullptr, lib::Json{{c.key, c.value}});
        EXPECT_TRUE(e[c.key].is_number_float()) << c.key << " " << c.value.dump();
        EXPECT_DOUBLE_EQ(e[c.key].get<double>(), c.want) << c.key << " " << c.value.dump();
    }
}

TEST(GameOptions, SourcesOverlayInOrder) {
    // A hand-off given as text is parsed; the stored overrides win whatever the types; keys
    // the defaults lack come after "showFps", hand-off keys first.
    const lib::Json e = opcoes::effective_options(R"({"fov":50,"zeta":1,"sfx":10,"quality":"lite"})",
                                                  lib::Json{{"sfx", "x"}, {"alfa", 2}, {"zeta", false}});
    EXPECT_EQ(e["fov"].get<double>(), 50.0);
    EXPECT_EQ(e["sfx"], "x");
    EXPECT_EQ(e["quality"], "lite");
    // The override replaces the hand-off's 1 without moving the key, which is why "zeta" still
    // precedes "alfa" below although the overrides list "alfa" first.
    EXPECT_EQ(e["zeta"], false);
    // The 23 defaults plus "zeta" and "alfa".
    EXPECT_EQ(e.size(), 25u);
    const auto k = keys(e);
    EXPECT_EQ(std::vector<std::string>(k.end() - 3, k.end()), (std::vector<std::string>{"showFps", "zeta", "alfa"}));

    const lib::Json defaults = opcoes::effective_options(nullptr, nullptr);
    // A source that does not end up as an object is skipped whole. The last entry shows that text
    // is parsed only once: it decodes to the string "{}", which is not parsed again into an
    // object.
    for (const lib::Json& ignored : {lib::Json("[1]"), lib::Json("nao json"), lib::Json(5), lib::Json(true),
                                     json_das_opcoes("[1,2]"), lib::Json("\"{}\"")})
        EXPECT_EQ(opcoes::effective_options(ignored, ignored), defaults) << ignored.dump();
    EXPECT_EQ(opcoes::options_object(json_das_opcoes(R"({"a":1})")), json_das_opcoes(R"({"a":1})"));
    EXPECT_TRUE(opcoes::options_object(lib::Json("{\"a\":")).is_null());
}

TEST(GameOptions, SetOptionNormalisesTheScaleOptions) {
    struct Case {
        std::string key;
        lib::Json value;
        double want;
    };
    // "sens" is rounded to hundredths and kept in 0.1..3; "fov", "bgm" and "sfx" are rounded to
    // whole numbers and kept in 35..80, 0..100 and 0..100. Positive halves go up, so 2.5 gives 3.
    // Unlike in `effective_options`, text is not read as a number: it counts as 0 and then meets
    // the lower limit, so "70" gives a "fov" of 35.
    for (const auto& c : std::vector<Case>{
             {"sens", 0.123, 0.12}, {"sens", 0.5, 0.5},     {"sens", 0.05, 0.1},  {"sens", 3.004, 3},
             {"sens", "1", 0.1},     {"sens", 2u, 2},      {"fov", 60.5, 61},
             {"fov", 60.4, 60},     {"fov", 90, 80},        {"fov", -60.5, 35},   {"fov", "70", 35},
             {"fov", 71u, 71},      {"bgm", 100.4, 100},    {"bgm", 2.5, 3},      {"bgm", nullptr, 0},
             {"sfx", -3, 0},        {"sfx", -0.4, 0},       {"sfx", 250, 100},    {"sfx", 99.5, 100},
         }) {
        // A fresh object for each case, because every `set_option` call rewrites all four scale
        // options and an earlier case would otherwise carry over.
        lib::Json o = opcoes::effective_options(nullptr, nullptr);
        opcoes::set_option(o, c.key, c.value);
        ASSERT_TRUE(o[c.key].is_number_float()) << c.key << " " << c.value.dump();
        EXPECT_NEAR(o[c.key].get<double>(), c.want, 1e-12) << c.key << " " << c.value.dump();
    }
}

TEST(GameOptions, SetOptionWritesInPlaceAndNormalisesEveryCall) {
    lib::Json o = opcoes::default_options();
    // The edited key is not a scale option, yet the call also rewrites "sens", "fov", "bgm" and
    // "sfx", as the float checks below show.
    opcoes::set_option(o, "quality", "alto");
    EXPECT_EQ(keys(o), keys(opcoes::default_options()));
    EXPECT_EQ(o["quality"], "alto");
    EXPECT_EQ(lib::json_dump(o["bgm"]), "60.0");   // the integer default became a float
    EXPECT_EQ(lib::json_dump(o["fov"]), "70.0");
    opcoes::set_option(o, "novo", 1);
    EXPECT_EQ(keys(o).back(), "novo");

    // Absent scale options are added with their fallbacks; a non-object becomes an object.
    for (lib::Json start : {lib::Json::object(), lib::Json(nullptr), json_das_opcoes("[1]")}) {
        opcoes::set_option(start, "x", true);
        // An absent scale option counts as 0 before clamping, so "sens" becomes 0.1 and "fov" 35,
        // not the defaults 0.5 and 70. The edited key is written first, and the missing ones
        // follow in this fixed order.
        EXPECT_EQ(lib::json_dump(start), R"({"x":true,"sens":0.1,"fov":35.0,"bgm":0.0,"sfx":0.0})") << start.dump();
    }
}

TEST(GameOptions, ToggleLeftHand) {
    // Only the boolean true counts as on. The text "true" and the number 1 count as off, so
    // toggling them gives true.
    for (const auto& [before, after] : std::vector<std::pair<std::string, bool>>{
             {"{}", true}, {R"({"leftHand":false})", true}, {R"({"leftHand":true})", false},
             {R"({"leftHand":"true"})", true}, {R"({"leftHand":1})", true}}) {
        lib::Json o = json_das_opcoes(before);
        opcoes::toggle_left_hand(o);
        EXPECT_EQ(o["leftHand"], after) << before;
        EXPECT_TRUE(o["fov"].is_number_float()) << before;   // through set_option
    }
}

TEST(GameOptions, DiffKeepsOnlyWhatChanged) {
    const lib::Json cur = json_das_opcoes(R"({"fov":70,"sens":0.5,"quality":"auto","binds":null,"list":[1,{"a":1,"b":2}],)"
                               R"("flag":true,"n":1,"neg":-1,"text":"1"})");
    struct Case {
        std::string edited, diff;
    };
    // Top-level numbers are compared by value with a small tolerance: 0.5000000005 equals 0.5,
    // while 0.500000002 is a change. Inside arrays an integer and a float differ, so 1.0 against 1
    // keeps the whole list. Types are not converted, so 1 is not true. Keys missing from the
    // edited object are not reported, and a new key is kept even when its value is null.
    for (const auto& c : std::vector<Case>{
             {R"({"fov":70.0,"sens":0.5000000005})", "{}"},
             {R"({"sens":0.501})", R"({"sens":0.501})"},
             {R"({"sens":0.500000002})", R"({"sens":0.500000002})"},
             {R"({"quality":"alto","novo":false})", R"({"quality":"alto","novo":false})"},
             {R"({"quality":"auto","binds":null,"flag":true,"text":"1"})", "{}"},
             {R"({"novo":null})", R"({"novo":null})"},
             {R"({"list":[1,{"b":2,"a":1}]})", "{}"},                       // key order does not count
             {R"({"list":[1.0,{"a":1,"b":2}]})", R"({"list":[1.0,{"a":1,"b":2}]})"},
             {R"({"list":[1,{"a":1,"b":2.0}]})", R"({"list":[1,{"a":1,"b":2.0}]})"},
             {R"({"list":[1]})", R"({"list":[1]})"},
             {R"({"flag":1,"text":1,"n":true})", R"({"flag":1,"text":1,"n":true})"},
             {R"({"neg":-1.0,"n":1.0})", "{}"},
             {R"({"text":"x","fov":71.0,"binds":{}})", R"({"text":"x","fov":71.0,"binds":{}})"},   // edited order
         })
        EXPECT_EQ(lib::json_dump(opcoes::options_diff(cur, json_das_opcoes(c.edited))), c.diff) << c.edited;

    // An edited value that is not an object yields no changes, whereas a current value that is not
    // an object acts as an empty one, so every edited key is kept.
    EXPECT_EQ(opcoes::options_diff(cur, json_das_opcoes("[1]")), lib::Json::object());
    EXPECT_EQ(opcoes::options_diff(nullptr, json_das_opcoes(R"({"a":1,"b":2})")), json_das_opcoes(R"({"a":1,"b":2})"));
    // Inside arrays a signed and an unsigned integer of one value are the same number.
    lib::Json signed_one{{"v", lib::Json::array({lib::Json(std::int64_t{1})})}};
    EXPECT_EQ(opcoes::options_diff(json_das_opcoes(R"({"v":[1]})"), signed_one), lib::Json::object());
    EXPECT_EQ(opcoes::options_diff(json_das_opcoes(R"({"v":[1]})"), lib::Json{{"v", lib::Json::array({-1})}}).size(), 1u);
}

// The options window's round: edit a copy of the effective object, store the difference as
// overrides, and the next effective object holds the edit.
TEST(GameOptions, WindowEditRoundTrip) {
    const lib::Json launch = json_das_opcoes(R"({"fov":60,"quality":"lite"})");
    lib::Json stored = json_das_opcoes(R"({"sfx":40})");
    // "fov" comes from the hand-off as 60 and "sfx" from the overrides as 40; this object is the
    // baseline for the comparison.
    const lib::Json effective = opcoes::effective_options(launch, stored);
    lib::Json edited = effective;
    opcoes::set_option(edited, "fov", 71);
    opcoes::toggle_left_hand(edited);
    const lib::Json diff = opcoes::options_diff(effective, edited);
    // "bgm" and "sfx" became floats of the same value: not a change.
    EXPECT_EQ(lib::json_dump(diff), R"({"fov":71.0,"leftHand":true})");
    // Merged key by key, so the earlier "sfx" override survives; replacing the whole object with
    // the difference would lose it.
    for (const auto& [k, v] : diff.items()) stored[k] = v;
    const lib::Json again = opcoes::effective_options(launch, stored);
    // The stored 71 now wins over the hand-off's 60, which is still passed in unchanged.
    EXPECT_EQ(again["fov"].get<double>(), 71.0);
    EXPECT_EQ(again["leftHand"], true);
    EXPECT_EQ(again["quality"], "lite");
    EXPECT_EQ(opcoes::options_diff(again, edited), lib::Json::object());
}

TEST(GameOptions, FrameCounterStoredBooleanFirstThenTheHandOff) {
    struct Caso {
        const char *stored, *handed;
        bool want;
    };
    // A stored boolean decides, even when it is false. Any other stored value is passed over, so 5
    // leaves the choice to the hand-off, which may be an object or text holding one. If neither
    // gives a boolean, as with "sim" or null, the counter is off.
    for (const Caso& c : std::vector<Caso>{{R"({"showFps":false})", R"({"showFps":true})", false},
                                           {R"({"showFps":true})", R"({})", true},
                                           {R"({"showFps":5})", R"({"showFps":true})", true},
                                           {R"({})", R"("{\"showFps\":true}")", true},
                                           {R"({})", R"({"showFps":"sim"})", false},
                                           {"null", "null", false}})
        EXPECT_EQ(opcoes::show_fps(lib::Json::parse(c.stored), lib::Json::parse(c.handed)), c.want)
            << c.stored << " / " << c.handed;
}
