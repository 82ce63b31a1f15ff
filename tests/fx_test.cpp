// The effects system: reading the catalogue, the layers' timing stepped on the fake clock,
// curves, batches, the weapon effects, and the loader against the local service.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "ambiente_teste.hpp"
#include "espera_teste.hpp"
#include "fx_teste.hpp"
#include "hud/fx.hpp"
#include "pasta_teste.hpp"
#include "rede/content.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"

namespace {

using lib::Json;
using namespace std::chrono_literals;

// Serialises the documents and reads them back through parse_effects, so the tests go through the
// text reader and not a ready-made object. A reading error is recorded with EXPECT and an empty
// catalogue returned, because a function with a return value cannot use ASSERT; a later at() on an
// expected effect would then throw.
fx::LoadedEffects parse(const Json& effects, std::optional<Json> weapons = std::nullopt) {
    // Must outlive the parse_effects call, since the weapons are passed as a string_view into this
    // string.
    const std::string w = weapons ? weapons->dump() : std::string();
    auto r = fx::parse_effects(effects.dump(), weapons ? std::optional<std::string_view>(w) : std::nullopt);
    EXPECT_TRUE(r) << r.error();
    return r ? std::move(*r) : fx::LoadedEffects{};
}

// The three built-ins take indices 0 to 2, so "a" is 3, "b" is 4 and "c" is 5; the tests below
// rely on these numbers. The last two entries are malformed and take no index. "c" carries 2.5 and
// 1.0 to show that numbers written as fractions count neither as a size nor as a flag.
const Json kTex = {{"a", {{"file", "a.png"}, {"w", 128}, {"h", 64}}},
                   {"b", {{"file", "b.png"}, {"noAlpha", 1}}},
                   {"c", {{"file", "c.png"}, {"w", 2.5}, {"noAlpha", 1.0}}},
                   {"sem_arquivo", {{"w", 4}}},
                   {"nao_objeto", 7}};

// One layer of an effect named "e" read with the test textures.
std::optional<fx::EffectLayer> one_layer(const Json& layer) {
    // The effect "e" is entered even when its layer is rejected, so at("e") succeeds and an empty
    // layer list is what tells the caller that the reader dropped the layer.
    const auto l = parse({{"tex", kTex}, {"effects", {{"e", {{"layers", {layer}}}}}}});
    const auto& layers = l.effects.at("e")->layers;
    if (layers.empty()) return std::nullopt;
    return layers.front();
}

// ---- Reading ------------------------------------------------------------------------------

TEST(FxDefinicoes, TexturesInDocumentOrderAfterTheBuiltIns) {
    const auto l = parse({{"tex", kTex}});
    // Three built-ins plus the three usable entries of kTex; the entry without a file and the one
    // that is no object leave no gap in the numbering.
    ASSERT_EQ(l.textures.size(), 6u);
    const std::vector<std::string> names{"_tracer", "_band", "_dot", "a", "b", "c"};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(l.textures[i].name, names[i]);
    EXPECT_EQ(l.textures[3].w, 128u);
    EXPECT_EQ(l.textures[3].h, 64u);
    EXPECT_EQ(l.textures[4].w, 1u);   // missing: 1
    EXPECT_EQ(l.textures[5].w, 1u);   // 2.5 is no unsigned integer
    EXPECT_TRUE(l.textures[0].file.empty());
}

// Each row gives one layer and the texture index, blending and sprite grid it must produce; a row
// without a texture index expects the layer to be dropped. The indices are those of kTex after the
// built-ins.
TEST(FxDefinicoes, LayerKeysByTable) {
    struct Case {
        const char* what;
        Json layer;
        std::optional<std::size_t> tex;
        bool additive;
        std::uint64_t columns;
        std::array<float, 2> cell;
    };
    // In "seq cells", texture "a" is 128 x 64 and the cell 32 x 32: 128 / 32 gives 4 columns, and
    // the cell covers 32 / 128 = 0.25 by 32 / 64 = 0.5 of the texture. A zero cell width falls
    // back to one column over the whole texture. With a first blend element of 1, a third element
    // of 2 makes the layer additive, and so does a texture whose noAlpha is the integer 1; {1, 0}
    // lacks the third element and stays alpha-blended.
    const std::vector<Case> cases{
        {"tex", {{"tex", "a"}}, 3, false, 1, {1, 1}},
        {"unknown tex", {{"tex", "x"}}, std::nullopt, false, 1, {1, 1}},
        {"built-in names are not layer textures", {{"tex", "_dot"}}, std::nullopt, false, 1, {1, 1}},
        {"seq tex wins", {{"tex", "a"}, {"seq", {{"tex", "b"}}}}, 4, false, 1, {1, 1}},
        {"unknown seq tex falls back", {{"tex", "a"}, {"seq", {{"tex", "x"}}}}, 3, false, 1, {1, 1}},
        {"empty seq tex ignored", {{"tex", "a"}, {"seq", {{"tex", ""}}}}, 3, false, 1, {1, 1}},
        {"seq cells", {{"tex", "a"}, {"seq", {{"w", 32}, {"h", 32}}}}, 3, false, 4, {0.25f, 0.5f}},
        {"seq w 0", {{"tex", "a"}, {"seq", {{"w", 0}, {"h", 32}}}}, 3, false, 1, {1, 1}},
        {"blend additive", {{"tex", "a"}, {"blend", {1, 0, 2}}}, 3, true, 1, {1, 1}},
        {"blend on no-alpha", {{"tex", "b"}, {"blend", {1, 5, 6}}}, 4, true, 1, {1, 1}},
        {"blend off", {{"tex", "b"}, {"blend", {0, 5, 2}}}, 4, false, 1, {1, 1}},
        {"noAlpha 1.0 is false", {{"tex", "c"}, {"blend", {1, 5, 6}}}, 5, false, 1, {1, 1}},
        {"short blend reads 0", {{"tex", "a"}, {"blend", {1, 0}}}, 3, false, 1, {1, 1}},
        {"one-element blend", {{"tex", "b"}, {"blend", {1}}}, 4, true, 1, {1, 1}},
        {"empty blend", {{"tex", "b"}, {"blend", Json::array()}}, 4, false, 1, {1, 1}},
        {"fractional blend", {{"tex", "a"}, {"blend", {1.5, 0, 2}}}, 3, false, 1, {1, 1}},
        {"layer not an object", Json(3), std::nullopt, false, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto l = one_layer(c.layer);
        // Compares presence first, so that the checks after the continue can dereference both the
        // layer and the expected index.
        ASSERT_EQ(l.has_value(), c.tex.has_value());
        if (!l) continue;
        EXPECT_EQ(l->tex_index, *c.tex);
        EXPECT_EQ(l->additive, c.additive);
        EXPECT_EQ(l->seq_columns, c.columns);
        EXPECT_FLOAT_EQ(l->seq_cell[0], c.cell[0]);
        EXPECT_FLOAT_EQ(l->seq_cell[1], c.cell[1]);
    }
}

TEST(FxDefinicoes, SequenceAndInfoDefaults) {
    struct Case {
        Json count;
        std::uint64_t want;
    };
    // A count that is zero, fractional, negative or absent becomes 1, so a sequence has at least
    // one frame; 7 is kept as it stands.
    for (const Case& c : std::vector<Case>{{0, 1}, {2.5, 1}, {-3, 1}, {7, 7}, {Json(), 1}}) {
        Json seq = {{"w", 8}, {"h", 8}, {"interval", 0.1}, {"style", 5}};
        // A null in the table stands for leaving the key out, not for writing a null count.
        if (!c.count.is_null()) seq["count"] = c.count;
        const auto l = one_layer({{"tex", "a"}, {"seq", seq}});
        ASSERT_TRUE(l && l->seq);
        EXPECT_EQ(l->seq->count, c.want) << c.count.dump();
        EXPECT_EQ(l->seq->style, 5u);
    }

    // Wrongly typed values fall back one by one without dropping the layer: maxCount 2.5 reads as
    // 0, the text emitAngle as 0, the "x" inside aT as 0 in its place, and a "t" that is no list
    // leaves the curve without times. The type 0x80000002 does not fit a positive 32-bit integer
    // and must come out negative with its low bits intact.
    const auto l = one_layer({{"tex", "a"},
                              {"start", 0.5},
                              {"info",
                               {{"type", 0x80000002LL},
                                {"initCount", -1},
                                {"maxCount", 2.5},
                                {"volatile", 2},
                                {"emitAngle", "x"},
                                {"edy", -1},
                                {"aT", {{"v", {1, "x", 3}}, {"t", 9}}},
                                {"rT", {{"v", 4}}}}}});
    ASSERT_TRUE(l);
    EXPECT_FLOAT_EQ(l->start, 0.5f);
    EXPECT_FLOAT_EQ(l->dur, 0);
    EXPECT_LT(l->info.type, 0);                    // bit 31: rotating
    EXPECT_EQ(l->info.type & 0xFF, 2);             // its low byte still the quad kind
    EXPECT_EQ(l->info.initCount, -1);              // kept negative; acts as unlimited
    EXPECT_EQ(l->info.maxCount, 0);
    EXPECT_TRUE(l->info.is_volatile);
    EXPECT_FLOAT_EQ(l->info.emitAngle, 0);
    EXPECT_FLOAT_EQ(l->info.ed.y, -1);
    ASSERT_TRUE(l->info.aT);
    EXPECT_EQ(l->info.aT->v, (std::vector<float>{1, 0, 3}));
    EXPECT_FALSE(l->info.aT->t);
    EXPECT_FALSE(l->info.rT);                      // "v" is no array
    EXPECT_FALSE(l->info.pt0);
}

TEST(FxDefinicoes, EffectsSoundsAndMissingKeys) {
    // Four entries of which two survive: the second has no "wav" and the third has a number there.
    // The survivors keep their order.
    const Json sounds = {{{"wav", "a.wav"}, {"start", 0.2}}, {{"start", 1}}, {{"wav", 5}}, {{"wav", "b.wav"}}};
    const auto l = parse({{"effects",
                           {{"Fir_Tiro", {{"layers", {{{"tex", "a"}}}}, {"sounds", sounds}}},
                            {"Fir", {{"sounds", sounds}}},
                            {"vazio", 3},
                            {"sem_lista", {{"layers", {{"tex", "a"}}}}}}}});
    // No "tex": every layer is dropped, the effects are still entered.
    ASSERT_EQ(l.effects.size(), 4u);
    // The effect is present although its one layer named a texture, because this document defines
    // none; at() would throw if the effect itself had been dropped.
    EXPECT_TRUE(l.effects.at("Fir_Tiro")->layers.empty());
    EXPECT_TRUE(l.effects.at("Fir_Tiro")->sounds.empty());   // "Fir_" effects keep no sounds
    const auto& fir = l.effects.at("Fir")->sounds;
    ASSERT_EQ(fir.size(), 2u);
    EXPECT_EQ(fir[0].wav, "a.wav");
    EXPECT_FLOAT_EQ(fir[0].start, 0.2f);
    EXPECT_EQ(fir[1].wav, "b.wav");
    EXPECT_TRUE(l.effects.at("vazio")->layers.empty());
    EXPECT_TRUE(l.effects.at("sem_lista")->layers.empty());

    EXPECT_TRUE(parse(Json::object()).effects.empty());
    // Valid JSON of the wrong shape still yields a catalogue, holding just the three built-in
    // textures, whereas the text cut off in the next check is reported as an error.
    EXPECT_EQ(parse(Json::array()).textures.size(), 3u);   // not an object: everything empty
    EXPECT_FALSE(fx::parse_effects("{\"tex\":", std::nullopt));
}

TEST(FxDefinicoes, NameTablesKeepPlaces) {
    // Rows and columns of these tables are looked up by position, as in cat.hit[terrain][col]
    // further down. A bad cell therefore becomes an empty name and a bad row an empty row;
    // removing them would shift the later entries to other places. A table that is no list at all
    // is simply empty.
    const auto l = parse({{"hit", {{"a", 5, "c"}, "x", Json::array()}}, {"hole", 3}});
    ASSERT_EQ(l.hit.size(), 3u);
    EXPECT_EQ(l.hit[0], (std::vector<std::string>{"a", "", "c"}));
    EXPECT_TRUE(l.hit[1].empty());
    EXPECT_TRUE(l.hit[2].empty());
    EXPECT_TRUE(l.hole.empty());
}

TEST(FxDefinicoes, WeaponRecords) {
    // Items 2 to 6 probe manual_cycle: a reloadCount of 1 sets it with a mag of 7 but not with a
    // mag of 1, and bolt sets it as true or as the integer 1 but not as 1.0. The two records of
    // item 1 share a key, so the two lookup tables must settle the duplicate, each in its own way.
    // The trailing 7 is no record and is passed over.
    const Json weapons = {
        {"weapons",
         {{{"item", 1}, {"key", "k"}, {"fireEffect", "primeiro"}, {"classId", 13}, {"tracer", {{"BulletSmokeColor", "ff"}}}},
          {{"item", 1}, {"key", "k"}, {"id", "X"}, {"fireEffect", "segundo"}, {"tracer", "t"}},
          {{"item", 2}, {"reloadCount", 1}, {"mag", 1}},
          {{"item", 3}, {"reloadCount", 1}, {"mag", 7}},
          {{"item", 4}, {"bolt", true}},
          {{"item", 5}, {"bolt", 1}},
          {{"item", 6}, {"bolt", 1.0}},
          7}}};
    const auto l = parse(Json::object(), weapons);
    EXPECT_EQ(l.weapons_by_item.at(1).fireEffect, "segundo");   // the later item wins
    EXPECT_EQ(l.weapons_by_name.at("k").fireEffect, "primeiro"); // the earlier name wins
    EXPECT_EQ(l.weapons_by_name.at("k").classId, 13);
    EXPECT_TRUE(l.weapons_by_name.at("k").tracer);
    // The record that won by item has no classId, and nothing is carried over from the earlier
    // record with the same item: -1 is the default.
    EXPECT_EQ(l.weapons_by_item.at(1).classId, -1);
    EXPECT_FALSE(l.weapons_by_item.at(1).tracer);               // a string is no tracer
    EXPECT_EQ(l.weapons_by_name.count("x"), 0u);                 // names are exact
    for (const auto& [item, manual] : std::vector<std::pair<std::int64_t, bool>>{
             {2, false}, {3, true}, {4, true}, {5, true}, {6, false}})
        EXPECT_EQ(l.weapons_by_item.at(item).manual_cycle, manual) << item;

    // A broken or missing weapons document leaves the tables empty, the effects loaded.
    EXPECT_TRUE(parse({{"effects", {{"e", Json::object()}}}}, Json("x")).weapons_by_item.empty());
    // Broken weapons text does not fail the whole reading, unlike broken effects text.
    const auto broken = fx::parse_effects("{}", std::string_view("{"));
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->weapons_by_name.empty());
}

// ---- Curves, batches, sizes ---------------------------------------------------------------

TEST(FxCurvas, SampleCurveTable) {
    // Positions run from 0 to 1. With times {0, 0.8, 1}, x = 0.4 lies halfway to the second value
    // and gives 5. Without times the values are evenly spaced: x = 0.25 over three values is 0.25
    // x 2 = 0.5 of a step, again 5. Without interpolation the earlier value holds, so 0.75 x 2 =
    // 1.5 picks index 1 and gives 10; had the short list {0, 0.9} been used, the result would be
    // 0. Positions past the end take the last value.
    struct Case {
        std::vector<float> v;
        std::optional<std::vector<float>> t;
        float x;
        bool interpolate;
        float want;
    };
    const std::vector<Case> cases{
        {{0, 10}, std::nullopt, 0.25f, true, 2.5f},
        {{0, 10}, std::nullopt, 0.25f, false, 0},
        {{0, 10, 20}, std::vector<float>{0, 0.8f, 1}, 0.4f, true, 5},
        {{0, 10, 20}, std::vector<float>{0, 0.8f, 1}, 1, true, 20},
        {{0, 10}, std::nullopt, std::nanf(""), true, 0},
        {{0, 10}, std::nullopt, 7, true, 10},
        {{4}, std::vector<float>{}, 0.5f, true, 4},
        // A time list shorter than the values is ignored: evenly spread, no read past it.
        {{0, 10, 20}, std::vector<float>{0}, 0.5f, true, 10},
        {{0, 10, 20}, std::vector<float>{}, 0.25f, true, 5},
        {{0, 10, 20}, std::vector<float>{0, 0.9f}, 0.75f, false, 10},
        {{}, std::nullopt, 0.5f, true, 0},
    };
    for (const Case& c : cases) {
        const std::optional<fx::CurveTable> table = fx::CurveTable{c.v, c.t};
        EXPECT_NEAR(fx::sample_curve(table, c.x, c.interpolate), c.want, 1e-5f) << c.x << " n=" << c.v.size();
    }
    // A curve that was never given samples as 0, the same as one with no values.
    EXPECT_EQ(fx::sample_curve(std::nullopt, 0.5f, true), 0);
}

TEST(FxCurvas, FittedSizes) {
    using P = std::pair<std::uint32_t, std::uint32_t>;
    // The longer side comes down to 512 and the other shrinks in proportion, rounded to nearest:
    // 300 x 512 / 2000 = 76.8 becomes 77. For 4000 x 1 the short side would be 0.128, so it is
    // held at 1 to keep the texture from having no height. Sizes already within 512 stay as they
    // are.
    for (const auto& [in, want] : std::vector<std::pair<P, P>>{
             {{1024, 256}, {512, 128}}, {{600, 600}, {512, 512}}, {{300, 2000}, {77, 512}}, {{512, 512}, {512, 512}},
             {{4000, 1}, {512, 1}}})
        EXPECT_EQ(fx::fitted_size(in.first, in.second), want);
}

TEST(FxLotes, BatchesByTextureAndBlendAlphaFirst) {
    // Six slots with pixels in just two of them: slot 4 plays a texture that has not arrived, and
    // index 9 lies outside the list.
    std::vector<std::optional<imagem::RgbaImage>> tex(6);
    tex[3] = fx::builtin_texture(2);
    tex[5] = fx::builtin_texture(2);
    const auto quad = [](std::size_t t, bool add) {
        fx::ParticleQuad q;
        q.texture = t;
        q.additive = add;
        return q;
    };
    const std::vector<fx::ParticleQuad> quads{quad(5, false), quad(3, true), quad(3, false), quad(4, false),
                                              quad(9, false), quad(5, false)};
    // Batches follow first use, not the texture's index, so 5 comes before 3. Its two quads are
    // merged although others stand between them. The additive quad of texture 3 comes second in
    // the input but moves behind the alpha-blended batches.
    const auto b = fx::build_batches(quads, tex);
    ASSERT_EQ(b.size(), 3u);   // texture 4 has no pixels, 9 is no texture: no batch
    EXPECT_EQ(b[0].texture, 5u);
    EXPECT_FALSE(b[0].additive);
    // Two quads of 6 vertices each, with 9 floats to a vertex; the other tests use the same layout
    // to count quads.
    EXPECT_EQ(b[0].vertices.size(), 2u * 6 * 9);
    EXPECT_EQ(b[1].texture, 3u);
    EXPECT_FALSE(b[1].additive);
    EXPECT_EQ(b[2].texture, 3u);
    EXPECT_TRUE(b[2].additive);
}

TEST(FxLotes, BuiltInTextures) {
    // The indices 0, 1 and 2 match the order of the names "_tracer", "_band" and "_dot" at the
    // head of every catalogue's texture list.
    const auto tracer = fx::builtin_texture(0), band = fx::builtin_texture(1), dot = fx::builtin_texture(2);
    EXPECT_EQ(tracer.width, 64u);
    EXPECT_EQ(tracer.height, 16u);
    EXPECT_EQ(band.width, 4u);
    EXPECT_EQ(band.height, 32u);
    EXPECT_EQ(dot.pixels, (std::vector<std::uint8_t>{255, 255, 255, 255}));
    // Index 3 is the alpha byte of the first RGBA pixel. The product is 7.97, so the expected 7
    // shows that the value is cut, not rounded.
    EXPECT_EQ(band.pixels[3], 7);                       // row 0: (1 - 31/32) x 255
    // The band is 4 pixels wide, so row 16 starts at pixel 64, byte 256, and its alpha is byte
    // 259.
    EXPECT_EQ(band.pixels[(16 * 4) * 4 + 3], 247);      // row 16: (1 - 1/32) x 255
}

// ---- Layers on the clock ------------------------------------------------------------------

// An Effects holding one effect "e" of the given layers (texture 3 with pixels).
fx::Effects with_effect(std::vector<fx::EffectLayer> layers) {
    // Skips the loader by installing a hand-made catalogue. The four names put "t" at index 3, the
    // one layer() uses. Its pixels have to be installed as well: build_batches leaves out quads
    // whose texture has none, and quads() would then count 0 whatever the particles did.
    fx::Effects fx = fx::Effects::create({});
    fx::LoadedEffects l;
    for (const char* n : {"_tracer", "_band", "_dot", "t"}) l.textures.push_back({n, {}, 1, 1});
    l.effects["e"] = std::make_shared<fx::EffectDef>(fx::EffectDef{std::move(layers), {}});
    fx.install(std::move(l));
    fx.install_texture(3, fx::builtin_texture(2));
    return fx;
}

// A plain layer on texture 3, with the counts and particle life the caller wants. Start, duration,
// emission interval and the volatile flag stay at the struct's defaults; tests that need them set
// them on the returned layer before building the effect.
fx::EffectLayer layer(std::int64_t init, std::int64_t max, std::int64_t emit, float obj_life) {
    fx::EffectLayer L;
    L.tex_index = 3;
    L.info.initCount = init;
    L.info.maxCount = max;
    L.info.emitCount = emit;
    L.info.objLife = obj_life;
    L.info.smx = L.info.smy = 1;
    L.info.sf0 = 1;
    L.info.si0 = 0.1f;
    return L;
}

// Recovers the number of drawn particles from the vertex data, 6 vertices of 9 floats per quad. It
// looks at the world list alone, so particles spawned in view space are not counted.
std::size_t quads(const fx::ParticleDrawLists& d) {
    std::size_t n = 0;
    for (const auto& b : d.world) n += b.vertices.size() / (6 * 9);
    return n;
}

// Frames stepped on the fake clock: each frame's dt is the clock's advance.
struct RelogioDeEfeitos : ::testing::Test {
    std::shared_ptr<teste::RelogioDoTeste> clock = std::make_shared<teste::RelogioDoTeste>();
    lib::Instante last;
    void SetUp() override {
        // The clock is shared by the whole process, so TearDown has to take it out again or the
        // next test would inherit it. The starting instant is read after the swap; taken from the
        // previous clock, it would make the first frame's dt meaningless.
        lib::set_relogio(clock);
        last = clock->agora();
    }
    void TearDown() override { lib::set_relogio(nullptr); }
    // Advances the clock first and derives dt from what the clock then shows, remembering that
    // instant for the next call. Mixing in direct calls to update() would leave the effect's age
    // and the clock out of step.
    fx::ParticleDrawLists frame(fx::Effects& fx, std::chrono::milliseconds step) {
        clock->avancar(step);
        const lib::Instante now = lib::relogio()->agora();
        const float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        return fx.update(dt, glm::vec3(0, 0, 5));
    }
};

// Steps of 0.125 s are exact in binary, so four of them add up to exactly 0.5 and the layer starts
// on the fourth frame without a rounding margin. During the first three frames the emitter draws
// nothing, yet it must not be taken for a finished one and removed.
TEST_F(RelogioDeEfeitos, LayerWaitsForItsStartAndStaysAlive) {
    fx::EffectLayer L = layer(2, 0, 0, 10);
    L.start = 0.5f;
    fx::Effects fx = with_effect({L});
    fx.spawn("e", glm::vec3(0), std::nullopt, 1, 5, false, false, false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(quads(frame(fx, 125ms)), 0u) << i;
        EXPECT_EQ(fx.emitter_count(), 1u);
    }
    EXPECT_EQ(quads(frame(fx, 125ms)), 2u);   // age 0.5: started
    ASSERT_EQ(fx.live_emitters().size(), 1u);
    EXPECT_EQ(fx.live_emitters()[0].layers[0].slots.size(), 2u);
}

TEST_F(RelogioDeEfeitos, SlotCountsByTable) {
    struct Case {
        std::int64_t init, max, emit;
        std::size_t slots, first;
    };
    // A given maximum sets the slot count, even below the initial count: 6 initial with a maximum
    // of 4 gives 4. It is capped at 64, as with 100. Without a maximum the larger of the initial
    // and emitted counts applies, so 3 and 5 give 5. All zeros still get one slot, and a negative
    // initial count takes the full 64.
    for (const Case& c : std::vector<Case>{{3, 0, 5, 5, 3}, {3, 100, 0, 64, 3}, {0, 0, 0, 1, 0}, {-1, 0, 0, 64, 64},
                                           {2, 4, 0, 4, 2}, {6, 4, 0, 4, 4}}) {
        fx::Effects fx = with_effect({layer(c.init, c.max, c.emit, 10)});
        fx.spawn("e", glm::vec3(0), std::nullopt, 1, 5, false, false, false);
        frame(fx, 10ms);
        ASSERT_EQ(fx.live_emitters().size(), 1u);
        EXPECT_EQ(fx.live_emitters()[0].layers[0].slots.size(), c.slots) << c.init << "/" << c.max << "/" << c.emit;
    }
}

TEST_F(RelogioDeEfeitos, EmissionEveryIntervalAndRebirthInTheSameFrame) {
    fx::EffectLayer L = layer(0, 4, 1, 10);
    // Two frames of 0.125 s make one interval, so particles appear at 0.25, 0.5, 0.75 and 1.0 s.
    // They live 10 s, so none expires during the test, and the four slots stay full from the
    // eighth frame on.
    L.info.emitInterval = 0.25f;
    fx::Effects fx = with_effect({L});
    fx.spawn("e", glm::vec3(0), std::nullopt, 1, 100, false, false, false);
    // One particle every other frame of 0.125 s, the first when the interval has run once.
    std::vector<std::size_t> seen;
    for (int i = 0; i < 10; ++i) seen.push_back(quads(frame(fx, 125ms)));
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 4}));

    // Emitting every frame, one slot whose particle expires is reborn in that same frame.
    fx::Effects every = with_effect({layer(1, 1, 1, 0.25f)});
    every.spawn("e", glm::vec3(0), std::nullopt, 1, 100, false, false, false);
    // Eight frames make 1 s, several lives of 0.25 s. The count stays at 1 because an expired slot
    // is freed before that frame's emission; the other way round, there would be frames with
    // nothing drawn.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(quads(frame(every, 125ms)), 1u) << i;
}

TEST_F(RelogioDeEfeitos, VolatileSlotsLiveOnceAndTheEmitterFinishes) {
    fx::EffectLayer L = layer(0, 4, 1, 0.25f);
    // Without this flag a freed slot would be filled again for as long as the layer runs, here 1
    // s, and the total would pass 8.
    L.info.is_volatile = true;
    L.dur = 1;
    fx::Effects fx = with_effect({L});
    fx.spawn("e", glm::vec3(0), std::nullopt, 1, 100, false, false, false);
    std::size_t total = 0;
    // The limit of 30 frames keeps an emitter that never finishes from hanging the test; the count
    // check below then fails instead.
    for (int i = 0; i < 30 && fx.emitter_count() > 0; ++i) total += quads(frame(fx, 100ms));
    EXPECT_EQ(fx.emitter_count(), 0u);   // removed once stopped and empty, long before its 100 s
    EXPECT_EQ(total, 4u * 2);            // four slots, each drawn for two frames of its life
}

TEST_F(RelogioDeEfeitos, DurationEndsAnEmitterWithItsParticles) {
    // The particle would live 100 s, but the emitter is given 0.35 s: it still draws at 0.1, 0.2
    // and 0.3 s, and at 0.4 s it goes together with the particle.
    fx::Effects fx = with_effect({layer(1, 1, 0, 100)});
    fx.spawn("e", glm::vec3(0), std::nullopt, 1, 0.35f, false, false, false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(quads(frame(fx, 100ms)), 1u);
    EXPECT_EQ(quads(frame(fx, 100ms)), 0u);
    EXPECT_EQ(fx.emitter_count(), 0u);
}

TEST_F(RelogioDeEfeitos, SpriteFramesLoopOrHold) {
    // Style 1 starts over after the last of the four frames, style 0 stays on it. The texture
    // offset is the frame number times 0.25, so frame 3 reads 0.75 and the next frame either 0 or
    // 0.75 again.
    for (const auto& [style, want] : std::vector<std::pair<std::uint32_t, std::vector<float>>>{
             {1, {0.25f, 0.5f, 0.75f, 0, 0.25f, 0.5f}}, {0, {0.25f, 0.5f, 0.75f, 0.75f, 0.75f, 0.75f}}}) {
        fx::EffectLayer L = layer(1, 1, 0, 100);
        L.seq = fx::SpriteSequence{4, 0, style, 4, 4, 0.1f};
        L.seq_columns = 4;
        L.seq_cell = {0.25f, 1};
        fx::Effects fx = with_effect({L});
        fx.spawn("e", glm::vec3(0), std::nullopt, 1, 100, false, false, false);
        // Puts the following samples in the middle of the 0.1 s intervals, at 0.15, 0.25 and so
        // on, where float rounding cannot tip a sample into the neighbouring frame.
        frame(fx, 50ms);   // age 0.05: frame 0
        std::vector<float> u0;
        for (int i = 0; i < 6; ++i) {
            const auto d = frame(fx, 100ms);
            ASSERT_EQ(d.world.size(), 1u);
            // Float 3 of the first vertex is the horizontal texture coordinate, which shows the
            // sprite frame being drawn.
            u0.push_back(d.world[0].vertices[3]);
        }
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(u0[i], want[i], 1e-5f) << style << " " << i;
    }
}

TEST_F(RelogioDeEfeitos, SoundsFallDueInOrderWithOrWithoutPosition) {
    fx::Effects fx = with_effect({layer(1, 1, 0, 100)});
    // Works on a copy, because the catalogue is installed whole: the new effect is added beside
    // "e", and the texture list keeps index 3 valid.
    auto l = *fx.catalogue();
    l.effects["som"] = std::make_shared<fx::EffectDef>(
        fx::EffectDef{{layer(1, 1, 0, 100)}, {{"a.wav", 0.15f}, {"b.wav", 0.05f}, {"c.wav", 0.3f}}});
    fx.install(std::move(l));
    fx.spawn("som", glm::vec3(1, 2, 3), std::nullopt, 1, 10, false, false, false);
    fx.spawn("som", glm::vec3(0), std::nullopt, 1, 10, false, true, false);
    frame(fx, 100ms);
    EXPECT_TRUE(fx.sound_requests.empty());   // "b" waits behind "a"
    frame(fx, 100ms);
    // At 0.2 s both "a" (0.15) and "b" (0.05) are due for each of the two emitters, which makes
    // four requests, grouped by emitter; "c" at 0.3 is still waiting.
    ASSERT_EQ(fx.sound_requests.size(), 4u);
    EXPECT_EQ(fx.sound_requests[0].wav, "a.wav");
    EXPECT_EQ(fx.sound_requests[1].wav, "b.wav");
    EXPECT_EQ(fx.sound_requests[0].at, glm::vec3(1, 2, 3));
    EXPECT_FALSE(fx.sound_requests[2].at);    // view space: without position
}

// ---- Spawning and the weapon effects ------------------------------------------------------

TEST(FxSistema, EmitterLimitsAndPriority) {
    // Ordinary spawns stop at 40 emitters and the other five are ignored. With the priority flag,
    // the sixth argument, the limit is 96 in total, so 56 of the next 60 get in. Nothing already
    // running is thrown out to make room.
    fx::Effects fx = with_effect({layer(1, 1, 0, 100)});
    for (int i = 0; i < 45; ++i) fx.spawn("e", glm::vec3(0), std::nullopt, 1, 100, false, false, false);
    EXPECT_EQ(fx.emitter_count(), 40u);
    for (int i = 0; i < 60; ++i) fx.spawn("e", glm::vec3(0), std::nullopt, 1, 100, true, false, false);
    EXPECT_EQ(fx.emitter_count(), 96u);
    fx.spawn("nao_existe", glm::vec3(0), std::nullopt, 1, 100, true, false, false);
    EXPECT_EQ(fx.emitter_count(), 96u);
}

TEST(FxSistema, DirectionTurnsLocalUp) {
    fx::Effects fx = with_effect({layer(1, 1, 0, 100)});
    // Covers the awkward directions: straight down, where the cross product with up is zero and
    // gives no turning axis, so a fixed one is needed; a vector of length 2, which must be
    // normalised; and up itself, which must leave the basis unturned.
    for (const glm::vec3 d : {glm::vec3(0, -1, 0), glm::vec3(0, 0, 2), glm::vec3(0, 1, 0)})
        fx.spawn("e", glm::vec3(0), d, 1, 100, false, false, false);
    const auto& e = fx.live_emitters();
    EXPECT_LT(glm::distance(e[0].tr.basis[1], glm::vec3(0, -1, 0)), 1e-5f);
    EXPECT_LT(glm::distance(e[0].tr.basis[0], glm::vec3(-1, 0, 0)), 1e-5f);   // half turn about -z
    EXPECT_LT(glm::distance(e[1].tr.basis[1], glm::vec3(0, 0, 1)), 1e-5f);
    EXPECT_LT(glm::distance(e[2].tr.basis[0], glm::vec3(1, 0, 0)), 1e-5f);
}

TEST(FxArmas, ImpactColumnsRowsAndSwitches) {
    struct Case {
        std::int64_t class_id;
        bool first;
        std::uint8_t kind;
        std::int32_t terrain;
        const char* want;
    };
    // The expected name carries the table row and then the column. The row is the terrain: a
    // negative one falls back to row 0, while 500, beyond the table, spawns nothing. The column
    // depends on class, kind and the first flag: class 7 with kind 2 gets column 0 when first and
    // 1 otherwise, and with kind 1 it gets column 2.
    for (const Case& c : std::vector<Case>{{13, false, 1, 2, "hit2_1"},
                                           {7, true, 2, 2, "hit2_0"},
                                           {7, false, 2, 2, "hit2_1"},
                                           {7, false, 1, 2, "hit2_2"},
                                           {39, false, 1, -3, "hit0_2"},
                                           {6, false, 1, 11, "hit11_5"},
                                           {1, false, 1, 500, nullptr}}) {
        fx::Effects fx = fx::Effects::create({});
        fx.install(teste::catalogo_fx());
        fx.spawn_impact(glm::vec3(1, 2, 3), glm::vec3(0, 0, 1), c.class_id, c.first, c.kind, c.terrain);
        const auto hits = teste::emissores(fx, "hit");
        ASSERT_EQ(hits.size(), c.want ? 1u : 0u) << c.class_id;
        if (c.want) {
            EXPECT_EQ(hits[0]->name, c.want);
        }
    }
    // A row shorter than the column drops that table's effect only.
    auto l = teste::catalogo_fx();
    // Leaves columns 0 and 1 in row 4 of the hole table, short of the column class 30 needs. The
    // hit table is untouched, so each lookup has to check its own row's length.
    l.hole[4].resize(2);
    fx::Effects fx = fx::Effects::create({});
    fx.install(std::move(l));
    fx.spawn_impact(glm::vec3(0), glm::vec3(0, 1, 0), 30, false, 1, 4);
    EXPECT_EQ(teste::emissores(fx, "hit").size(), 1u);
    EXPECT_TRUE(teste::emissores(fx, "hole").empty());
    // With the switch on, an otherwise valid impact adds neither hit nor hole, so the count stays
    // at the single hit from before.
    fx.terrain_fx_off = true;
    fx.spawn_impact(glm::vec3(0), glm::vec3(0, 1, 0), 1, false, 1, 2);
    EXPECT_EQ(fx.emitter_count(), 1u);
}

TEST(FxArmas, SmokeLineColourAndSizes) {
    struct Case {
        Json colour;
        float r, g, b, a;
    };
    // Every smoke line's alpha is multiplied by this factor, also when the colour text has no
    // alpha pair.
    const float k = 0.75f;
    // Colours are read as pairs of bytes, and a pair that is missing or no hex number counts as
    // full, 1. "ff000080" has alpha 0x80 = 128, so 128 / 255 x 0.75 = 0.376. A pair such as "+f"
    // is accepted as 15. The accented letter takes two bytes in UTF-8: in "00ééff00" each one
    // fills a pair of its own, in "0é0ff0" the pair boundary falls inside it, and the affected
    // pairs read as 1.
    for (const Case& c : std::vector<Case>{{"ff000080", 1, 0, 0, 128 / 255.0f * k},
                                           {"ff0000", 1, 0, 0, k},
                                           {"zz0000ff", 1, 0, 0, k},
                                           {"+f00+f+f", 15 / 255.0f, 0, 15 / 255.0f, 15 / 255.0f * k},
                                           {"00ééff00", 0, 1, 1, k},   // whole characters, no number
                                           {"0é0ff0", 1, 1, 1, k}}) {  // pairs cut through one
        fx::Effects fx = fx::Effects::create({});
        fx.spawn_bullet_smoke(Json{{"BulletSmokeColor", c.colour}}, glm::vec3(0), glm::vec3(0, 0, -10));
        ASSERT_EQ(fx.streak_count(), 1u) << c.colour;
        const fx::Streak& s = fx.live_streaks()[0];
        EXPECT_NEAR(s.r, c.r, 1e-5f) << c.colour;
        EXPECT_NEAR(s.g, c.g, 1e-5f) << c.colour;
        EXPECT_NEAR(s.b, c.b, 1e-5f) << c.colour;
        EXPECT_NEAR(s.alpha, c.a, 1e-5f) << c.colour;
    }
    fx::Effects fx = fx::Effects::create({});
    fx.spawn_bullet_smoke(Json{{"BulletSmokeColor", "ffffffff"}, {"BulletSmokeThickness", 1}}, glm::vec3(0),
                          glm::vec3(0, 0, -10));
    ASSERT_EQ(fx.streak_count(), 1u);
    EXPECT_FLOAT_EQ(fx.live_streaks()[0].width, 0.15f);
    EXPECT_FLOAT_EQ(fx.live_streaks()[0].total, 0.12f);
    EXPECT_FLOAT_EQ(fx.live_streaks()[0].tail_speed, 45);
    // Three calls that must add nothing: a line just 0.4 long, a colour that is a number instead
    // of text, and a valid line with smoke switched off. The final count is still the one streak
    // made above.
    fx.spawn_bullet_smoke(Json{{"BulletSmokeColor", "ffffffff"}}, glm::vec3(0), glm::vec3(0, 0, -0.4f));
    fx.spawn_bullet_smoke(Json{{"BulletSmokeColor", 5}}, glm::vec3(0), glm::vec3(0, 0, -10));
    fx.smoke_off = true;
    fx.spawn_bullet_smoke(Json{{"BulletSmokeColor", "ffffffff"}}, glm::vec3(0), glm::vec3(0, 0, -10));
    EXPECT_EQ(fx.streak_count(), 1u);
}

// No update() runs during the trail part, so streaks do not age and streak_count() is the number
// made so far. All calls share one TrailState, which carries the last point and the progress
// towards the next streak between calls.
TEST(FxArmas, TrailsCasingsAndWeaponLookup) {
    fx::Effects fx = fx::Effects::create({});
    fx::TrailState trail;
    for (int i = 0; i < 9; ++i) fx.add_trail_point(trail, glm::vec3(0, 0, -0.5f * static_cast<float>(i)), 0.01f);
    EXPECT_EQ(fx.streak_count(), 3u);    // every third call
    for (int i = 0; i < 9; ++i) fx.add_trail_point(trail, glm::vec3(0, 0, -4), 0.01f);
    EXPECT_EQ(fx.streak_count(), 3u);    // nothing while it rests
    fx.add_trail_point(trail, glm::vec3(0, 0, -6), 0.03f);
    ASSERT_EQ(fx.streak_count(), 4u);
    EXPECT_EQ(fx.live_streaks()[3].origin, glm::vec3(0, 0, -4));   // from where it stood
    EXPECT_EQ(fx.live_streaks()[0].origin, glm::vec3(0));

    fx.spawn_ballistic_particle(glm::vec3(0.1f, -0.1f, -0.3f));
    // Halfway through its 0.6 s life the casing is drawn in the view list with built-in texture 2,
    // the dot. No catalogue is installed at this point, so the built-in pixels must be there from
    // creation.
    const auto d = fx.update(0.3f, glm::vec3(0));
    ASSERT_EQ(d.view.size(), 1u);
    EXPECT_EQ(d.view[0].texture, 2u);
    fx.update(0.31f, glm::vec3(0));
    EXPECT_EQ(fx.casing_count(), 0u);    // 0.6 s

    EXPECT_FALSE(fx.weapon_effects(103004, "k2"));   // no catalogue yet
    auto l = teste::catalogo_fx();
    // Adds a name entry that competes with the item entry for 103004. The item number is tried
    // first and gives "fogo"; item 1 is not in the table, so the lookup falls back to the name,
    // and with neither known the result is empty.
    l.weapons_by_name["k2"] = fx::WeaponFx{"por_nome", nullptr, 9, false};
    fx.install(std::move(l));
    EXPECT_EQ(fx.weapon_effects(103004, "K2")->fireEffect, "fogo");
    EXPECT_EQ(fx.weapon_effects(1, "K2")->fireEffect, "por_nome");   // by the lower-cased name
    EXPECT_FALSE(fx.weapon_effects(1, "m4"));
}

// ---- The loader against the local service -------------------------------------------------

struct FxCarga : teste::ServicoDaSuite {};

// Starts the loader and polls until the catalogue is in place; what the loader delivers is taken
// in by poll_loader(), so waiting without calling it would never end the wait. A timeout is
// recorded but the object is still returned, so callers that dereference the catalogue should
// check it first.
fx::Effects loaded_effects(const std::filesystem::path& cache) {
    fx::Effects fx = fx::Effects::create(cache);
    fx.start_loader();
    EXPECT_TRUE(teste::esperar_ate([&] {
        fx.poll_loader();
        return fx.catalogue_loaded();
    }));
    return fx;
}

TEST_F(FxCarga, PackCatalogueAndTexturesOnDemand) {
    teste::Pasta pasta{"fx_carga"};
    fx::Effects fx = loaded_effects(pasta.p);
    ASSERT_TRUE(fx.catalogue_loaded());
    const auto& cat = *fx.catalogue();
    EXPECT_GT(cat.textures.size(), fx::BUILTIN_TEXTURES);
    EXPECT_EQ(fx.textures().size(), cat.textures.size());
    EXPECT_EQ(srv_->contar("/static/game/fx/tex/"), 0u);   // nothing fetched before it is needed
    // The pack covers the arena's terrains in every column, and its guns have their effects.
    for (const int terrain : {1, 2, 5, 11, 17})
        for (std::size_t col = 0; col < 6; ++col) {
            // Both sizes are asserted before indexing, because a pack with a shorter table would
            // otherwise read past the end instead of failing with a message.
            ASSERT_GT(cat.hit.size(), static_cast<std::size_t>(terrain));
            ASSERT_GT(cat.hit[terrain].size(), col);
            EXPECT_TRUE(cat.effects.contains(cat.hit[terrain][col])) << terrain << "/" << col;
        }
    const auto rifle = fx.weapon_effects(103004, "K2");
    ASSERT_TRUE(rifle);
    EXPECT_TRUE(cat.effects.contains(rifle->fireEffect));
    EXPECT_TRUE(rifle->tracer);
    EXPECT_EQ(fx.weapon_effects(407001, "k400")->fireEffect, "Explosion_Grenade");
    EXPECT_TRUE(fx.weapon_effects(105003, "awp")->manual_cycle);

    // The second call comes while the first request may still be under way. It must not queue the
    // texture again, which the request count at the end confirms.
    fx.prepare("Explosion_Grenade");
    fx.prepare("Explosion_Grenade");
    const auto& layers = cat.effects.at("Explosion_Grenade")->layers;
    ASSERT_FALSE(layers.empty());
    const std::size_t tex = layers[0].tex_index;
    EXPECT_TRUE(teste::esperar_ate([&] {
        fx.poll_loader();
        return fx.textures()[tex].has_value();
    }));
    EXPECT_EQ(fx.textures()[tex]->width, 256u);
    EXPECT_EQ(srv_->contar("/static/game/fx/tex/" + cat.textures[tex].file), 1u);   // once
}

TEST_F(FxCarga, MissingTextureAndMissingCatalogue) {
    teste::Pasta pasta{"fx_falta"};
    srv_->regra({.caminho = "/static/game/fx/tex/furo.png", .status = 404});
    // The two halves of the test use separate cache folders, so the documents stored by this
    // successful load cannot stand in for the catalogue that is refused later.
    fx::Effects fx = loaded_effects(pasta.p / "a");
    fx.prepare("Hole_Concreto");
    const std::size_t tex = fx.catalogue()->effects.at("Hole_Concreto")->layers.at(0).tex_index;
    // The delivery without pixels is installed like any other; a later request would pass
    // through the same queue after it.
    fx.prepare("Hit_Concreto");
    const std::size_t after = fx.catalogue()->effects.at("Hit_Concreto")->layers.at(0).tex_index;
    EXPECT_TRUE(teste::esperar_ate([&] {
        fx.poll_loader();
        return fx.textures()[after].has_value();
    }));
    fx.prepare("Hole_Concreto");
    EXPECT_FALSE(fx.textures()[tex]);
    EXPECT_EQ(srv_->contar("/static/game/fx/tex/furo.png"), 1u);   // a failed texture is not asked again

    // Clears the request log so that the weapons.json count below covers the second loader alone.
    srv_->limpar_pedidos();
    srv_->regra({.caminho = "/static/game/fx/effects.json", .status = 404});
    ::testing::internal::CaptureStderr();
    fx::Effects none = fx::Effects::create(pasta.p / "b");
    none.start_loader();
    EXPECT_TRUE(teste::esperar_ate([&] {
        none.poll_loader();
        return none.catalogue_error().has_value();
    }));
    // Read after the error has reached catalogue_error(), and before the checks, so that stderr is
    // restored even if one of them fails.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(none.catalogue_loaded());
    EXPECT_NE(log.find("fx: "), std::string::npos) << log;
    // The weapons are not requested once the effects document has failed.
    EXPECT_EQ(srv_->contar("/static/game/weapons.json"), 0u);
    // Spawning without a catalogue is a quiet no-op, even with priority, so callers need not check
    // whether loading succeeded.
    none.spawn("Hit_Concreto", glm::vec3(0), std::nullopt, 1, 1, true, false, false);
    EXPECT_EQ(none.emitter_count(), 0u);
}

}  // namespace
