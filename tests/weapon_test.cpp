// Weapon definitions from small catalogue fixtures and from the pack's catalogue, the
// built-ins, recoil extras, the loadout summary, and weapon models built through the local
// service (fixture containers in a pack of their own, then the pack's weapons).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>

#include "armas.hpp"
#include "formatos/imagem.hpp"
#include "gl_teste.hpp"
#include "grafico/gfx.hpp"
#include "mundo/weapon.hpp"
#include "pacote_servico.hpp"
#include "pose_teste.hpp"
#include "rede/content.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"
#include "tvx_escrita.hpp"

namespace {

namespace fs = std::filesystem;
using weapon::WeaponDef;

// A text that does not parse is reported and gives a null Json, so the caller goes on with a
// document that has no weapons instead of reading an empty result. The literal "null" gives the
// same value without a failure.
lib::Json json_da_arma(std::string_view text) {
    auto j = lib::parse_json(text);
    EXPECT_TRUE(j) << j.error();
    return j ? *j : lib::Json();
}

// A catalogue of the given weapon objects.
lib::Json catalogue(std::initializer_list<std::string_view> weapons) {
    // The nested braces make an object with one key, because a two-element list starting with a
    // string is taken as a key and its value. The array is made explicitly, so an empty list of
    // weapons still gives an array and not null.
    lib::Json doc = {{"weapons", lib::Json::array()}};
    for (auto w : weapons) doc["weapons"].push_back(json_da_arma(w));
    return doc;
}

// The definition of one entry, found under "x" unless it names its own "id".
WeaponDef parse_one(std::string_view entry, std::string_view code = "x") {
    // The "id" is filled in after parsing, so the short entries of the tables below can leave it
    // out. An entry with its own "id" other than "x" is found only if the caller passes a matching
    // code.
    lib::Json doc = catalogue({entry});
    if (!doc["weapons"][0].contains("id")) doc["weapons"][0]["id"] = "x";
    auto w = weapon::parse_weapon_def(doc, code);
    EXPECT_TRUE(w) << entry;
    // EXPECT_TRUE does not stop the test, so a failed lookup hands back a default definition and
    // the caller's own checks run on that.
    return w.value_or(WeaponDef{});
}

// ---- Catalogue ------------------------------------------------------------------------------

TEST(Catalogo, FindsByIdKeyResThenItem) {
    // The entries collide on purpose. "M16A2" stands as the first entry's id and as the second
    // one's key, and the second must win: the code is matched against ids in lower case, so an id
    // in capitals is passed over, while key and res match in either case. Item 105003 is a number
    // and is matched by its digits, so "+105003" finds nothing.
    const lib::Json cat = catalogue({R"({"id":"M16A2","name":"capitals"})", R"({"id":"k1","key":"M16A2","name":"by key"})",
                                     R"({"id":"k3","res":"AWP-Res","name":"by res"})", R"({"id":"103004","name":"id"})",
                                     R"({"id":"k9","item":105003,"name":"by item"})"});
    struct Case {
        std::string code;
        std::optional<std::string> name;
    };
    for (const auto& c : std::vector<Case>{{"m16a2", "by key"},
                                           {"M16A2", "by key"},   // an id in capitals never matches
                                           {"awp-res", "by res"},
                                           {"AWP-RES", "by res"},
                                           {"103004", "id"},
                                           {"105003", "by item"},
                                           {"+105003", std::nullopt},
                                           {"nada", std::nullopt}}) {
        auto w = weapon::parse_weapon_def(cat, c.code);
        // Both sides are optionals, so one comparison covers a wrong name, a missing entry and an
        // entry found where none should be.
        EXPECT_EQ(w ? std::optional(w->name) : std::nullopt, c.name) << c.code;
    }
    // The code is the entry's "id", else the code asked for.
    EXPECT_EQ(weapon::parse_weapon_def(cat, "M16A2")->code, "k1");
    // The entry is found through its key "abc", but without an "id" the definition takes the
    // requested spelling, "ABC".
    EXPECT_EQ(weapon::parse_weapon_def(catalogue({R"({"key":"abc"})"}), "ABC")->code, "ABC");
    // Four documents without a usable list: no "weapons" key, "weapons" as an object, an array at
    // the top, and null. Each must end as a failed lookup, not as an exception.
    for (const char* doc : {R"({})", R"({"weapons":{}})", R"([1,2])", "null"})
        EXPECT_FALSE(weapon::parse_weapon_def(json_da_arma(doc), "x")) << doc;
}

// Pins the value each key takes when absent. The tables below lean on these numbers: a row that
// expects damage 20 or delay 0.1 is saying that its entry left them alone.
TEST(Catalogo, DefaultsOfAnEmptyEntry) {
    const WeaponDef w = parse_one(R"({"id":"x"})");
    EXPECT_EQ(w.weapon_type, 1);
    EXPECT_EQ(w.kind, weapon::kPrimary);
    EXPECT_EQ(w.class_name, "assultrifle");
    EXPECT_EQ(w.anim_set, "M4A1");
    EXPECT_FALSE(w.automatic);
    EXPECT_FALSE(w.melee);
    EXPECT_FLOAT_EQ(w.damage, 20);
    EXPECT_FLOAT_EQ(w.delay, 0.1f);
    EXPECT_FLOAT_EQ(w.range, 100);
    EXPECT_FLOAT_EQ(w.dpd, 0.3f);
    EXPECT_FLOAT_EQ(w.helmet, 0.85f);
    EXPECT_EQ(w.pellets, 1u);
    EXPECT_FLOAT_EQ(w.delay2, 1.0f);
    EXPECT_FLOAT_EQ(w.camSync, 1.0f);
    EXPECT_FLOAT_EQ(w.spread_min, 0.5f);
    EXPECT_FLOAT_EQ(w.spread_max, 18);
    EXPECT_FLOAT_EQ(w.size_jump, 6);
    EXPECT_FLOAT_EQ(w.contract_time, 0.4f);
    EXPECT_FLOAT_EQ(w.expand, 6);
    EXPECT_FLOAT_EQ(w.dev, 1.6f);
    EXPECT_FLOAT_EQ(w.v_max, 7);
    EXPECT_FLOAT_EQ(w.h_max, 3.8f);
    EXPECT_FLOAT_EQ(w.v_f, 1);
    EXPECT_FLOAT_EQ(w.v_rt, 1);
    // The second place defaults to 35 while the others are 100. This holds when "mv" is absent; a
    // list with a bad element behaves differently, as the next test shows.
    EXPECT_EQ(w.move_pct, (std::array<float, 4>{100, 35, 100, 100}));
    EXPECT_FALSE(w.has_scope);
    // -1 means that no sub type was given, which keeps 0 free as a real value.
    EXPECT_EQ(w.scope_sub_type, -1);
    EXPECT_EQ(w.max_scope_level, 1u);
    EXPECT_FALSE(w.ext_type);
    EXPECT_FALSE(w.dual_model);
    EXPECT_FALSE(w.explosion_kind);
}

// One entry with a wrong type or range in nearly each key. A bad value must fall back on its own
// and leave its neighbours alone, such as the good 0.9 beside the bad "Min".
TEST(Catalogo, MistypedKeysGiveTheirDefaults) {
    const WeaponDef w = parse_one(
        R"({"type":"2","damage":"9","mag":-3,"max":1.5,"pellets":0,"delay2":-1,"mv":[90,"x",70,null],
            "ch":{"Min":"a","Contracttime":0.9},"rec":{"hCount":2.5},"bolt":"yes","pump":0,"texSwap":{"A/B.Q8I":"c","n":1},
            "FireSound":"Sound/A.WAV"})");
    EXPECT_EQ(w.weapon_type, 1);
    EXPECT_FLOAT_EQ(w.damage, 20);
    // Negative and fractional counts become 0 and are not wrapped or rounded: mag -3 gives 0, and
    // max 1.5 gives a reserve of 0.
    EXPECT_EQ(w.mag, 0u);
    EXPECT_EQ(w.reserve, 0u);
    // Pellets are never below one here: the entry writes 0 and gets 1.
    EXPECT_EQ(w.pellets, 1u);
    EXPECT_FLOAT_EQ(w.delay2, 1.0f);
    // Once the list is there, a bad element becomes 100 whatever its place: "x" stands second and
    // gives 100, not the 35 that a missing list would give. The good 90 and 70 keep their places.
    EXPECT_EQ(w.move_pct, (std::array<float, 4>{90, 100, 70, 100}));
    EXPECT_FLOAT_EQ(w.spread_min, 0.5f);
    EXPECT_FLOAT_EQ(w.contract_time, 0.9f);   // the lower-case spelling when the other is absent
    EXPECT_EQ(w.h_count, 0u);
    EXPECT_FALSE(w.bolt);
    // The key is stored in lower case so that later lookups can ignore case, while the value "c"
    // keeps its text. The pair whose value is the number 1 is dropped.
    EXPECT_EQ(w.tex_swap, (weapon::TexSwap{{"a/b.q8i", "c"}}));
    EXPECT_EQ(w.fire_sound, "sound/a.wav");
}

// Checks the fields worked out from several keys together: the slot from type, className and meta,
// the firing mode from auto and className, and damage and delay with the fallbacks of each slot.
TEST(Catalogo, DerivedKindClassAndFiringMode) {
    struct Case {
        std::string entry;
        std::uint8_t kind;
        std::string class_name, anim_set;
        bool automatic, melee;
        // Rounds per burst; 0 where the weapon has no burst mode.
        std::uint32_t burst;
        float damage, delay;
    };
    // An integer auto decides the firing mode: 0 is automatic, 1 is single, 3 is a burst of three.
    // Without an integer or real number there, SMG and MG are automatic; the real 0.0 is not. A
    // knife starts from 45 and 0.4, and AttackDamageA1 70 beats damage 50. className Throwing
    // moves type 3 to slot 4 and its delay to 1.0 although 0.3 is written. Types out of range are
    // pulled in: 9 gives slot 4 and -2 gives slot 1, both with the rifle's class.
    for (const auto& c : std::vector<Case>{
             {R"({"auto":0})", 1, "assultrifle", "M4A1", true, false, 0, 20, 0.1f},
             {R"({"auto":1,"className":"SMG"})", 1, "assultrifle", "M4A1", false, false, 0, 20, 0.1f},
             {R"({"auto":3,"delay":0.3})", 1, "assultrifle", "M4A1", false, false, 3, 20, 0.3f},
             {R"({"auto":0.0})", 1, "assultrifle", "M4A1", false, false, 0, 20, 0.1f},
             {R"({"className":"SMG"})", 1, "assultrifle", "M4A1", true, false, 0, 20, 0.1f},
             {R"({"className":"MG","auto":null})", 1, "assultrifle", "M4A1", true, false, 0, 20, 0.1f},
             {R"({"type":2,"className":"HandGun","damage":17})", 2, "handgun", "K5", false, false, 0, 17, 0.1f},
             {R"({"type":3})", 3, "knife", "Common", false, true, 0, 45, 0.4f},
             {R"({"type":3,"damage":50,"delay":0.6})", 3, "knife", "Common", false, true, 0, 50, 0.6f},
             {R"({"type":3,"damage":50,"attack":{"AttackDamageA1":70}})", 3, "knife", "Common", false, true, 0, 70, 0.4f},
             {R"({"type":3,"className":"Throwing","delay":0.3})", 4, "throw", "Common", false, false, 0, 20, 1.0f},
             {R"({"type":4,"meta":"WeaponGrenade","damage":90})", 4, "throw", "Common", false, false, 0, 90, 1.0f},
             {R"({"type":4,"meta":"WeaponSmoke"})", 5, "throw", "Common", false, false, 0, 20, 1.0f},
             {R"({"type":5})", 5, "throw", "Common", false, false, 0, 20, 1.0f},
             {R"({"type":9})", 4, "assultrifle", "M4A1", false, false, 0, 20, 0.1f},
             {R"({"type":-2})", 1, "assultrifle", "M4A1", false, false, 0, 20, 0.1f},
         }) {
        // The trace puts the row's JSON into each failure message, since the checks below run for
        // a whole table on the same lines.
        SCOPED_TRACE(c.entry);
        const WeaponDef w = parse_one(c.entry);
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.class_name, c.class_name);
        EXPECT_EQ(w.anim_set, c.anim_set);
        EXPECT_EQ(w.automatic, c.automatic);
        EXPECT_EQ(w.melee, c.melee);
        EXPECT_EQ(w.burst, c.burst);
        EXPECT_FLOAT_EQ(w.damage, c.damage);
        EXPECT_FLOAT_EQ(w.delay, c.delay);
    }
}

// "max" counts the loaded magazine too, so the reserve is the difference: mag 30 and max 120 leave
// 90. With max 20 the difference would be negative, and the unsigned reserve must stop at 0
// instead of wrapping round.
TEST(Catalogo, AmmunitionReloadAndFlags) {
    struct Case {
        std::string entry;
        std::uint32_t mag, reserve, pellets;
        // A pump weapon counts as bolt as well, even when "bolt" is absent. Reloading round by
        // round needs reloadCount 1 and a magazine above one: mag 7 gives it and mag 1 does not,
        // nor does reloadCount 2 with mag 5.
        bool bolt, pump, single;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"mag":30,"max":120})", 30, 90, 1, false, false, false},
             {R"({"mag":30,"max":20})", 30, 0, 1, false, false, false},
             {R"({"pellets":8,"pump":1,"reloadCount":1,"mag":7})", 7, 0, 8, true, true, true},
             {R"({"bolt":true,"reloadCount":1,"mag":1})", 1, 0, 1, true, false, false},
             {R"({"bolt":2,"pump":false,"reloadCount":2,"mag":5})", 5, 0, 1, true, false, false},
         }) {
        SCOPED_TRACE(c.entry);
        const WeaponDef w = parse_one(c.entry);
        EXPECT_EQ(w.mag, c.mag);
        EXPECT_EQ(w.reserve, c.reserve);
        EXPECT_EQ(w.pellets, c.pellets);
        EXPECT_EQ(w.bolt, c.bolt);
        EXPECT_EQ(w.pump, c.pump);
        EXPECT_EQ(w.single_reload, c.single);
    }
}

// The first entry gives little besides its meta and indicator type and shows the defaults; the
// second sets most values and shows which of them are taken.
TEST(Catalogo, ThrownWeaponValues) {
    const WeaponDef smoke = parse_one(R"({"type":4,"meta":"WeaponSmoke","explosion":{"IndicatorType":"DefaultGrenade"}})");
    EXPECT_EQ(smoke.explosion_kind, "smoke");
    EXPECT_FLOAT_EQ(smoke.explosion_range, 7.0f);
    EXPECT_FLOAT_EQ(smoke.throw_speed, 18.5f);
    EXPECT_FLOAT_EQ(smoke.explosion_time, 2);
    // The indicator type DefaultGrenade brings the distance 8 by itself, with no IndicatorDistance
    // in the entry.
    EXPECT_FLOAT_EQ(smoke.indicator_distance, 8.0f);
    const WeaponDef frag = parse_one(
        R"({"type":4,"damage":90,"fireEffect":"Boom","explosion":{"Explosion_Range":5,"Throw_Speed":-1,
            "Explosion_EffectiveSlope":0.9,"EffectiveTime":3,"IndicatorType":"Other","IndicatorDistance":12}})");
    EXPECT_EQ(frag.explosion_kind, "frag");
    // The explosion block holds no damage, so the blast takes the weapon's own 90.
    EXPECT_FLOAT_EQ(frag.explosion_damage, 90);
    EXPECT_FLOAT_EQ(frag.explosion_range, 5);
    // A negative Throw_Speed counts as absent, so -1 gives the default 18.5.
    EXPECT_FLOAT_EQ(frag.throw_speed, 18.5f);
    EXPECT_FLOAT_EQ(frag.explosion_slope, 0.9f);
    EXPECT_FLOAT_EQ(frag.effective_time, 3);
    // The written IndicatorDistance of 12 is ignored because the type is not DefaultGrenade; the
    // result is 0.
    EXPECT_FLOAT_EQ(frag.indicator_distance, 0);
    EXPECT_EQ(frag.fire_effect, "Boom");
    // The meta name alone picks the kind of explosion. The first pair spells out its type so that
    // the list has an element type, and the bare braces after it convert to that.
    for (auto [meta, kind] : {std::pair{"WeaponFlash", "flash"}, {"WeaponWPSmoke", "wp"}, {"WeaponTouchBomb", "touch"},
                              {"WeaponMedicalKit", "medkit"}})
        EXPECT_EQ(parse_one(std::string(R"({"type":5,"meta":")") + meta + "\"}").explosion_kind, kind) << meta;
}

// Field of view and sight image are found by separate walks through the ext list, so they may come
// from different entries: one row takes Scope_Sniper01 from the first entry and the view of 20
// from the second.
TEST(Catalogo, ScopeFromTheExtList) {
    struct Case {
        std::string ext;
        float zoom;
        std::optional<std::string> image;
        bool has_scope;
        std::int32_t sub_type;
        std::uint32_t levels;
        float fov2;
    };
    // FovOnScope beats FovOnZoom, 20 over 45. A negative view still claims the search, so -5 gives
    // 0 and the later 40 is not read. Level 0 becomes 1, and 1e12 stops at the largest 32-bit
    // value. SubScopeType 1.7 is cut to 1, and 1e20 stops at 2147483647. The .q8i ending is
    // removed in either case and repeatedly: Dot.Q8I.q8i gives Dot. ScopeMissing removes the image
    // but keeps has_scope. An empty ScopeType is skipped, and a 3DScope has its own image, sub
    // type 2 and a view of 28.
    for (const auto& c : std::vector<Case>{
             {R"([])", 0, std::nullopt, false, -1, 1, 0},
             {R"([{"FovOnZoom":45}])", 45, std::nullopt, false, -1, 1, 0},
             {R"([{"FovOnZoom":45,"FovOnScope":20,"FovOnScope2":8,"MaxScopeLevel":2}])", 20, std::nullopt, false, -1, 2, 8},
             // The first entry with a non-zero field of view is the scope entry, even a negative one.
             {R"([{"FovOnZoom":-5,"MaxScopeLevel":0},{"FovOnZoom":40}])", 0, std::nullopt, false, -1, 1, 0},
             {R"([{"FovOnScope":25,"MaxScopeLevel":1e12}])", 25, std::nullopt, false, -1, 4294967295u, 0},
             {R"([{"Type":"3DScope"}])", 28, "Scope_G36C", true, 2, 1, 0},
             {R"([{"ScopeType":"Scope_Sniper01.q8i","SubScopeType":1.7},{"FovOnScope":20}])", 20, "Scope_Sniper01", true, 1, 1, 0},
             {R"([{"ScopeType":"Dot.Q8I.q8i","ScopeMissing":false}])", 0, "Dot", true, -1, 1, 0},
             {R"([{"ScopeType":"Dot.q8i","ScopeMissing":true}])", 0, std::nullopt, true, -1, 1, 0},
             {R"([{"ScopeType":"Dot.q8i","ScopeMissing":1,"SubScopeType":1e20}])", 0, std::nullopt, true, 2147483647, 1, 0},
             {R"([{"ScopeType":""},{"Type":"3DScope","FovOnZoom":30}])", 30, "Scope_G36C", true, 2, 1, 0},
         }) {
        SCOPED_TRACE(c.ext);
        // The row holds just the list, so it is wrapped here into a complete entry; parse_one then
        // adds the id.
        const WeaponDef w = parse_one(R"({"ext":)" + c.ext + "}");
        EXPECT_FLOAT_EQ(w.zoom_fov, c.zoom);
        EXPECT_EQ(w.scope_image, c.image);
        EXPECT_EQ(w.has_scope, c.has_scope);
        EXPECT_EQ(w.scope_sub_type, c.sub_type);
        EXPECT_EQ(w.max_scope_level, c.levels);
        EXPECT_FLOAT_EQ(w.fov_on_scope2, c.fov2);
    }
    EXPECT_TRUE(parse_one(R"({"classId":31})").class_id_flag);
    EXPECT_FALSE(parse_one(R"({"classId":6})").class_id_flag);
    EXPECT_TRUE(parse_one(R"({"meta":"WeaponDotLaser"})").laser);
}

// An extension names its item by number, and its values come from the entry with that item. The
// catalogue below joins each weapon to a fitting item, to one of the wrong type, or to none.
TEST(Catalogo, ExtensionsReadTheirItemFromTheCatalogue) {
    const lib::Json cat = catalogue({
        R"({"id":"bayo","item":1,"FireSoundExt":"Snd/Ext.WAV","ext":[{"Type":"Zoom"},{"Type":"Bayonet","ITEMID":301005}]})",
        R"({"id":"bayo_dmg","ext":[{"Type":"bayonet","ITEMID":301006}]})",
        R"({"id":"bayo_none","ext":[{"Type":"Bayonet","ITEMID":301007}]})",
        R"({"id":"gl","ext":[{"Type":"GrenadeLauncher","ITEMID":409001}]})",
        R"({"id":"sg","ext":[{"Type":"ShotgunLauncher","ITEMID":999}]})",
        R"({"id":"sil","ext":[{"Type":"Silencer"},{"Type":"Bayonet","ITEMID":301005}]})",
        R"({"id":"knife","item":301005,"type":3,"range":3.5,"attack":{"AttackDamageA1":70,"AttackTimeA1":0.6}})",
        R"({"id":"knife2","item":301006,"type":3,"damage":44,"range":2.0})",
        R"({"id":"other","item":301007,"type":1,"damage":44})",
        R"({"id":"m203","item":409001,"type":4,"mag":0,"max":4,"throwSpeed":35,"explosion":{"Explosion_Range":5.5}})",
    });
    // The result is read without a check, so a code passed here must be in the catalogue above.
    auto get = [&](const char* code) { return *weapon::parse_weapon_def(cat, code); };
    const WeaponDef bayo = get("bayo");
    // The first ext entry, Zoom, is no extension type and is passed over. Type names match in any
    // case and are stored in lower case.
    EXPECT_EQ(bayo.ext_type, "bayonet");
    EXPECT_EQ(bayo.ext_class, "Knife");
    EXPECT_EQ(bayo.ext_fire_sound, "snd/ext.wav");
    // In the cases below the mode is 0 for a grenade launcher, 1 for a bayonet, and 2 for a
    // shotgun launcher or a silencer.
    EXPECT_EQ(bayo.ext_mode, 1u);
    EXPECT_FLOAT_EQ(bayo.bayonet_damage, 70);
    EXPECT_FLOAT_EQ(bayo.bayonet_time, 0.6f);
    // The knife's range is 3.5 but the bayonet gets 2.5, while the 2.0 of the second knife passes
    // unchanged: the reach is capped.
    EXPECT_FLOAT_EQ(bayo.bayonet_range, 2.5f);
    // The launcher fields are not touched by a bayonet and show their defaults: one round, speed
    // 40, radius 5.
    EXPECT_EQ(bayo.ext_mag, 1u);
    EXPECT_FLOAT_EQ(bayo.ext_throw_speed, 40);
    EXPECT_FLOAT_EQ(bayo.ext_explosion_range, 5);

    const WeaponDef dmg = get("bayo_dmg");
    // This knife has no attack block, so its plain damage of 44 is used and the time falls back to
    // 0.5.
    EXPECT_FLOAT_EQ(dmg.bayonet_damage, 44);
    EXPECT_FLOAT_EQ(dmg.bayonet_time, 0.5f);
    EXPECT_FLOAT_EQ(dmg.bayonet_range, 2.0f);
    const WeaponDef none = get("bayo_none");   // a found item that is no knife
    // Item 301007 has damage 44 but type 1, so nothing is taken from it: 50 and 1.5 are the
    // bayonet's own defaults.
    EXPECT_FLOAT_EQ(none.bayonet_damage, 50);
    EXPECT_FLOAT_EQ(none.bayonet_range, 1.5f);

    const WeaponDef gl = get("gl");
    EXPECT_EQ(gl.ext_class, "Grenade");
    EXPECT_EQ(gl.ext_mode, 0u);
    EXPECT_EQ(gl.ext_mag, 1u);   // at least one
    // The item has mag 0 and max 4. Raising the magazine to one does not take that round from the
    // reserve, which stays 4.
    EXPECT_EQ(gl.ext_reserve, 4u);
    EXPECT_FLOAT_EQ(gl.ext_throw_speed, 35);
    EXPECT_FLOAT_EQ(gl.ext_explosion_range, 5.5f);
    EXPECT_FLOAT_EQ(gl.ext_explosion_slope, 1);

    const WeaponDef sg = get("sg");   // its item is not in the catalogue
    EXPECT_EQ(sg.ext_type, "shotgunlauncher");
    EXPECT_EQ(sg.ext_class, "ShotGun");
    EXPECT_EQ(sg.ext_mode, 2u);
    // With the item unknown, magazine and throw speed become 0 and not the defaults 1 and 40 that
    // the bayonet kept. Type, class and mode still come from the ext entry.
    EXPECT_EQ(sg.ext_mag, 0u);
    EXPECT_FLOAT_EQ(sg.ext_throw_speed, 0);

    const WeaponDef sil = get("sil");   // the first extension entry counts
    EXPECT_EQ(sil.ext_type, "silencer");
    // A silencer has no firing class of its own, and the bayonet listed after it must not supply
    // one.
    EXPECT_FALSE(sil.ext_class);
    EXPECT_EQ(sil.ext_mode, 2u);
}

// The left hand is the entry whose item the ext list names; model, swaps and character are read
// from there. The type is accepted as Dual_Left in any case and as DualLeftHand.
TEST(Catalogo, DualWeaponsTakeTheirLeftHand) {
    const lib::Json cat = catalogue({
        R"({"id":"dual","item":10,"model":"R.q8s","chr":"right","texSwap":{"a":"b"},"ext":[{"Type":"Dual_Left","ITEMID":11}]})",
        R"({"id":"left","item":11,"model":"L.q8s","chr":"left"})",
        R"({"id":"same_model","item":12,"model":"R.q8s","texSwap":{"a":"b"},"ext":[{"Type":"DualLeftHand","ITEMID":13}]})",
        R"({"id":"left_same","item":13,"model":"R.q8s","chr":"lefty"})",
        R"({"id":"own","item":14,"model":"O.q8s","chr":"own","texSwap":{"x":"y"},"ext":[{"Type":"dual_left","ITEMID":14}]})",
        R"({"id":"missing","item":15,"model":"M.q8s","ext":[{"Type":"Dual_Left","ITEMID":99}]})",
        R"({"id":"left_swap","item":16,"model":"R.q8s","ext":[{"Type":"Dual_Left","ITEMID":17}]})",
        R"({"id":"l17","item":17,"model":5,"texSwap":{"c":"d"}})",
        R"({"id":"single","item":18,"model":"S.q8s"})",
    });
    struct Case {
        std::string code;
        // No value means that the weapon is not dual. An empty string means that it is, but that
        // the left entry gave no usable model, as with the number 5 in l17.
        std::optional<std::string> model;
        weapon::TexSwap swaps;
        std::string chr;
    };
    // A different left model brings its own swaps, so "dual" ends with none. In same_model both
    // hands use R.q8s and the left has no swaps, so the right hand's a to b is taken over. When
    // item 99 is not found, the weapon's own model M.q8s serves for the left hand. An entry may
    // also name itself.
    for (const auto& c : std::vector<Case>{{"dual", "L.q8s", {}, "left"},
                                           {"same_model", "R.q8s", {{"a", "b"}}, "lefty"},
                                           {"own", "O.q8s", {{"x", "y"}}, "own"},
                                           {"missing", "M.q8s", {}, ""},
                                           {"left_swap", "", {{"c", "d"}}, ""},
                                           {"single", std::nullopt, {}, ""}}) {
        SCOPED_TRACE(c.code);
        const WeaponDef w = *weapon::parse_weapon_def(cat, c.code);
        EXPECT_EQ(w.dual_model, c.model);
        EXPECT_EQ(w.dual_tex_swap, c.swaps);
        EXPECT_EQ(w.dual_chr, c.chr);
    }
}

// ---- Built-ins and recoil extras ------------------------------------------------------------

TEST(Embutidas, RiflesAndEquipment) {
    // Codes match exactly: "M4A1" finds nothing although "m4a1" does. Rifles and equipment are
    // separate sets, and each must refuse a code of the other.
    EXPECT_FALSE(weapon::builtin_rifle("M4A1"));
    EXPECT_FALSE(weapon::builtin_rifle("k5"));
    EXPECT_FALSE(weapon::builtin_equipment("k6"));
    EXPECT_FALSE(weapon::builtin_equipment("m4a1"));
    struct Case {
        std::string code;
        std::uint64_t item;
        std::string name, class_name, anim_set;
        std::uint8_t kind;
        float damage, zoom;
        std::uint32_t mag, reserve;
    };
    for (const auto& c : std::vector<Case>{{"m4a1", 103060, "M4A1", "assultrifle", "M4A1", 1, 26, 45, 30, 90},
                                           {"k2", 103004, "K-2", "assultrifle", "K2", 1, 27, 0, 30, 90},
                                           {"ak47", 103119, "AK-47 Elite", "assultrifle", "AK47", 1, 33, 30, 30, 90},
                                           {"aug", 103036, "AUG A3", "assultrifle3", "AUG-A3", 1, 28, 30, 30, 120},
                                           {"k400", 407001, "K-400", "throw", "Common", 4, 90, 0, 1, 0},
                                           {"k5", 202003, "K-5", "handgun", "K5", 2, 17, 50, 15, 45},
                                           {"m7", 301001, "M-7", "knife", "Common", 3, 60, 0, 0, 0},
                                           {"c4", 0, "C4", "c4", "Common", 6, 0, 0, 1, 0}}) {
        SCOPED_TRACE(c.code);
        // The rifles are asked first and the equipment after. The refusals above show that the
        // sets tested do not answer for each other, so the order does not decide the result.
        auto w = weapon::builtin_rifle(c.code);
        if (!w) w = weapon::builtin_equipment(c.code);
        // ASSERT ends the test here, since the lines below read through the optional.
        ASSERT_TRUE(w);
        EXPECT_EQ(w->code, c.code);
        EXPECT_EQ(w->item, c.item);
        EXPECT_EQ(w->name, c.name);
        EXPECT_EQ(w->class_name, c.class_name);
        EXPECT_EQ(w->anim_set, c.anim_set);
        EXPECT_EQ(w->kind, c.kind);
        EXPECT_FLOAT_EQ(w->damage, c.damage);
        EXPECT_FLOAT_EQ(w->zoom_fov, c.zoom);
        EXPECT_EQ(w->mag, c.mag);
        EXPECT_EQ(w->reserve, c.reserve);
        // Built-ins carry type 0, whereas a catalogue entry without a type gets 1, so this field
        // tells the two sources apart.
        EXPECT_EQ(w->weapon_type, 0);
        EXPECT_FLOAT_EQ(w->v_f, 1);
        EXPECT_FLOAT_EQ(w->h_rt, 1);
        EXPECT_FLOAT_EQ(w->helmet, 0.85f);
    }
    const WeaponDef aug = *weapon::builtin_rifle("aug");
    EXPECT_EQ(aug.scope_image, "Dotsight_SG550");
    EXPECT_TRUE(aug.has_scope);
    EXPECT_FALSE(aug.magLeft);
    EXPECT_EQ(aug.fire_sound, "sound/weapon/assaultrifle/aug-a3/wm_aug_fire.wav");
    EXPECT_EQ(weapon::builtin_rifle("ak47")->reload_sound, "sound/weapon/assaultrifle/ak-47/wm_ak47_reload.wav");
    EXPECT_TRUE(weapon::builtin_rifle("m4a1")->automatic);
    EXPECT_TRUE(weapon::builtin_equipment("m7")->melee);
    const WeaponDef k400 = *weapon::builtin_equipment("k400");
    EXPECT_EQ(k400.explosion_kind, "frag");
    EXPECT_FLOAT_EQ(k400.explosion_time, 0.9f);
    EXPECT_FLOAT_EQ(k400.indicator_distance, 8);
    // The K-5 has a zoom of 50 but no sight, so its sub type must stay at the -1 that means none.
    EXPECT_EQ(weapon::builtin_equipment("k5")->scope_sub_type, -1);
}

TEST(Embutidas, RecoilExtrasReplaceAllSevenFields) {
    struct Case {
        std::string extras;
        float v_f, h_f, dev_f;
        std::uint32_t h_count;
        bool one_h;
        float v_rt, h_rt;
    };
    // The base is filled with values that are not defaults, 0.25, 9, true and 3, so a field reset
    // to its default can be told from a field left alone.
    WeaponDef base = *weapon::builtin_rifle("k2");   // item 103004
    base.v_f = base.h_f = base.dev_f = 0.25f;
    base.ext_h_count = 9;
    base.one_h = true;
    base.v_rt = base.h_rt = 3;
    // An entry for the item resets the fields it does not mention: with just vF 0.5, the base's
    // 0.25 in h_f becomes 1. A zero vRt counts as absent and gives 1, but hRt -1.5 is kept. hCount
    // is read inside "ext" alone, so the outer 3 gives 0, and a negative one gives 0 as well. oneH
    // accepts 1 and true.
    for (const auto& c : std::vector<Case>{
             {R"({"103004":{"ext":{"vF":0.5},"vRt":0}})", 0.5f, 1, 1, 0, false, 1, 1},
             {R"({"103004":{"ext":{"hF":0.4,"devF":0.3,"hCount":2},"oneH":1,"vRt":2,"hRt":-1.5}})", 1, 0.4f, 0.3f, 2, true, 2, -1.5f},
             {R"({"103004":{"ext":5,"oneH":true,"hCount":3}})", 1, 1, 1, 0, true, 1, 1},
             {R"({"103004":{"ext":{"hCount":-2},"oneH":0}})", 1, 1, 1, 0, false, 1, 1},
             // No entry for the item: nothing changes.
             {R"({"103060":{"ext":{"vF":0.5}}})", 0.25f, 0.25f, 0.25f, 9, true, 3, 3},
             {"null", 0.25f, 0.25f, 0.25f, 9, true, 3, 3},
         }) {
        SCOPED_TRACE(c.extras);
        // Each row starts from a fresh copy, because the call changes the definition in place.
        WeaponDef w = base;
        weapon::apply_recoil_extra(w, json_da_arma(c.extras));
        EXPECT_FLOAT_EQ(w.v_f, c.v_f);
        EXPECT_FLOAT_EQ(w.h_f, c.h_f);
        EXPECT_FLOAT_EQ(w.dev_f, c.dev_f);
        EXPECT_EQ(w.ext_h_count, c.h_count);
        EXPECT_EQ(w.one_h, c.one_h);
        EXPECT_FLOAT_EQ(w.v_rt, c.v_rt);
        EXPECT_FLOAT_EQ(w.h_rt, c.h_rt);
    }
}

// ---- Loadout summary --------------------------------------------------------------------------

TEST(Resumo, AmmunitionClassesAndThrowables) {
    // Sets the fields in which the sample weapons differ: item, slot, class and melee. The rest
    // stay at the defaults of WeaponDef.
    auto def = [](std::uint64_t item, std::uint8_t kind, const char* cls, bool melee = false) {
        WeaponDef w;
        w.item = item;
        w.kind = kind;
        w.class_name = cls;
        w.melee = melee;
        return w;
    };
    const WeaponDef aug = def(103036, 1, "assultrifle3"), k5 = def(202003, 2, "handgun"), k400 = def(407001, 4, "throw"),
                    knife = def(301001, 3, "knife", true), smoke = def(508001, 5, "throw"), mg = def(110001, 1, "assultrifle"),
                    c4 = def(0, 6, "c4");
    struct Case {
        std::vector<WeaponDef> loadout;
        std::vector<std::string> classes;
        std::vector<std::uint64_t> throwables;
        std::uint64_t first, handgun;
        bool first_melee;
    };
    // Classes follow the order of the loadout: pistol before rifle gives hg, ar. Knives add no
    // class, though one in first place still gives first_item and sets first_melee. The C4 is
    // listed among the throwables with its item 0. Without a pistol handgun_item is 0, and an
    // empty loadout counts as melee first.
    for (const auto& c : std::vector<Case>{
             {{aug, k5, k400}, {"ar", "hg"}, {407001}, 103036, 202003, false},
             {{knife, k5}, {"hg"}, {}, 301001, 202003, true},
             {{k5, aug, smoke, c4}, {"hg", "ar"}, {508001, 0}, 202003, 202003, false},
             {{mg, knife, k400}, {"ar"}, {407001}, 110001, 0, false},
             {{knife, k400}, {}, {407001}, 301001, 0, true},
             {{}, {}, {}, 0, 0, true},
         }) {
        // The 75 is the current health and is passed through; max_hp stays 100 whatever was given.
        const auto s = weapon::loadout_classes(c.loadout, 75);
        EXPECT_EQ(s.ammo_classes, c.classes);
        EXPECT_EQ(s.throwables, c.throwables);
        EXPECT_EQ(s.first_item, c.first);
        EXPECT_EQ(s.handgun_item, c.handgun);
        EXPECT_EQ(s.first_melee, c.first_melee);
        EXPECT_FLOAT_EQ(s.hp, 75);
        EXPECT_FLOAT_EQ(s.max_hp, 100);
    }
    // The class comes from the item number alone, with no definition at hand. Item 203001 has
    // none, although the pistol 202003 in the table above gives hg.
    EXPECT_EQ(weapon::ammo_class(105003), "sr");
    EXPECT_EQ(weapon::ammo_class(106001), "sg");
    EXPECT_EQ(weapon::ammo_class(104008), "smg");
    EXPECT_FALSE(weapon::ammo_class(203001));
}

// ---- Models from fixture containers -------------------------------------------------------------

glm::vec3 position(const chara::SkinnedSubMesh& m, std::size_t v) {
    // A vertex is 16 floats in a row, so vertex v starts at v * 16 with its position. The caller
    // must pass a v below the vertex count, as nothing is checked here.
    return {m.vertices[v * 16], m.vertices[v * 16 + 1], m.vertices[v * 16 + 2]};
}
// The normal takes the three floats after the position, at offsets 3 to 5.
glm::vec3 normal(const chara::SkinnedSubMesh& m, std::size_t v) {
    return {m.vertices[v * 16 + 3], m.vertices[v * 16 + 4], m.vertices[v * 16 + 5]};
}

// Compares each component within 1e-5, because the expected points are themselves products of
// float matrices. A failure prints the index of the component.
void expect_near(glm::vec3 a, glm::vec3 b) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << k;
}

// Writes the 16 numbers in GLM's memory order, column after column, so a translation stands at
// places 12 to 14. A reader taking them row by row would get the transpose.
lib::Json matrix_json(const glm::mat4& m) {
    lib::Json out = lib::Json::array();
    for (int i = 0; i < 16; ++i) out.push_back(glm::value_ptr(m)[i]);
    return out;
}

// The turn acts first and the lift by 1 after it: the point (1, 0, 0) goes to (0, 0, -1) and then
// to (0, 1, -1). Turn and lift together let the tests notice a missing body matrix or one applied
// in the wrong order.
const glm::mat4 kBody = glm::translate(glm::mat4(1), {0, 1, 0}) * glm::rotate(glm::mat4(1), glm::radians(90.0f), {0, 1, 0});

// A one-triangle part; `extra` gives its further keys.
pacote::ParteTvx triangle(const std::string& name, lib::Json extra) {
    pacote::ParteTvx p;
    p.name = name;
    // The first corner is the origin, so after baking it lands exactly on the translation of the
    // part's bone; the tests use this to read where a bone was put.
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    p.indices = {0, 1, 2};
    p.normals = std::vector<std::array<float, 3>>(3, {0, 0, 1});
    p.uv = std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {0, 1}};
    p.extra = std::move(extra);
    return p;
}

// Five parts, each for one rule of the model builder: a plain part, one on a bone, a collision
// part, one with missing data, and one too large. The three that survive keep this order, and the
// tests index them by it.
std::string fixture_model() {
    std::vector<pacote::ParteTvx> parts;
    // The texture path uses backslashes and capitals, while the swap table in the test uses
    // slashes and lower case; the swap works only if both are brought to one form. The colour has
    // one value above the upper limit and one below zero.
    parts.push_back(triangle("body", {{"tex", "Weapon\\Teste\\Corpo.Q8I"}, {"color", {5.0, 0.5, -1}}}));
    // Bone numbers count within the container, where Mag is 1. The built skeleton puts a root in
    // front, so the sub-mesh refers to bone 2.
    parts.push_back(triangle("mag", {{"tex", "Weapon\\Teste\\Corpo.Q8I"}, {"color", {5.0, 0.5, -1}}, {"bone", 1}}));
    parts.push_back(triangle("col", {{"tex", "x.q8i"}, {"collision", true}}));
    // Bone 7 is beyond the four bones of the header, and the light map is never written to the
    // fixture pack; neither may make the build fail.
    auto lit = triangle("lit", {{"tex", "Weapon/Teste/Cano.q8i"}, {"lux", "Weapon/Teste/Luz.q8i"}, {"bone", 7}, {"alpha", true}});
    lit.normals.reset();
    lit.uv.reset();
    lit.indices = {0, 1, 2, 0, 1, 9, 2, 1, 0};   // the middle triangle names a vertex that is not there
    parts.push_back(std::move(lit));
    pacote::ParteTvx huge;
    huge.name = "huge";
    // 65536 positions is one more than a 16-bit count can hold, and the built indices are 16-bit.
    huge.positions.assign(65536, {0, 0, 0});
    huge.indices = {0, 1, 2};
    parts.push_back(std::move(huge));
    // Loop is bone 3 and names 3 as its parent. Following that link would never end, so the
    // builder has to hang it from the root instead.
    const lib::Json header = {
        {"bodyMtx", matrix_json(kBody)},
        {"skeleton",
         {{{"name", "Body"}, {"parent", -1}, {"local", matrix_json(glm::mat4(1))}},
          {{"name", "Mag"}, {"parent", 0}, {"local", matrix_json(glm::translate(glm::mat4(1), {0.1f, -0.05f, 0}))}},
          {{"name", "FXDummy"}, {"parent", 0}, {"local", matrix_json(glm::translate(glm::mat4(1), {0.7f, 0.04f, 0}))}},
          {{"name", "Loop"}, {"parent", 3}, {"local", matrix_json(glm::translate(glm::mat4(1), {0, 0, 1}))}}}}};
    return pacote::escrever_tvx(parts, header);
}

// The fixture pack and its service are made once for the suite. Each test gets its own cache
// directory and a cleared request log, so the request counts checked below are the test's own.
class Modelos : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's
        // directory; the removal after it clears what an earlier run with the same id left.
        dir_ = fs::temp_directory_path() / ("tarvix_armas_fixture_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        auto write = [](const std::string& endpoint, const content::Pairs& pairs, const std::string& bytes) {
            auto ok = pacote::escrever_asset(dir_, endpoint, pairs, bytes);
            ASSERT_TRUE(ok) << ok.error();
        };
        write("weapon", {{"path", "W/fixture.q8s"}}, fixture_model());
        // Takes one number off a valid matrix, so the length is the only thing wrong with it.
        lib::Json fifteen = matrix_json(kBody);
        fifteen.erase(15);
        write("weapon", {{"path", "W/quinze.q8s"}}, pacote::escrever_tvx({triangle("t", {})}, {{"bodyMtx", fifteen}}));
        write("mesh", {{"path", "W/loot.q8s"}}, pacote::escrever_tvx({triangle("t", {{"bone", 0}, {"tex", "L.png"}})}));
        // The name is right but the rest is no container, so the file is fetched successfully and
        // fails when it is parsed.
        write("weapon", {{"path", "W/quebrado.q8s"}}, "TVX1 quebrado");
        imagem::RgbaImage img{std::vector<std::uint8_t>(4 * 4 * 4, 200), 4, 4};
        const auto png = *imagem::encode_png(img);
        // This texture is stored under the sized query alone and the next one under the plain path
        // alone, so both the first request and the fallback are exercised.
        write("tex", {{"path", "Weapon/Teste/Troca.q8i"}, {"s", "256"}}, png);
        write("tex", {{"path", "Weapon/Teste/Cano.q8i"}}, png);   // only without the size
        write("tex", {{"path", "L.png"}}, png);
        auto s = servico::Servico::iniciar({.pacote = dir_});
        ASSERT_TRUE(s) << s.error();
        srv_ = std::move(*s);
        srv_->apontar_cliente();
    }
    static void TearDownTestSuite() {
        // The service goes first, since it was started on the directory that is then deleted.
        srv_.reset();
        fs::remove_all(dir_);
    }
    void SetUp() override {
        // Static because the framework builds a new fixture object for each test; a plain member
        // would start at 0 each time and the tests would share one cache.
        static int n = 0;
        cache_ = dir_ / ("cache" + std::to_string(n++));
        srv_->limpar_pedidos();
    }
    std::size_t requests(const std::string& prefix) const { return srv_->contar(prefix); }

    // Static members, since they must outlive the fixture object of a single test and be reachable
    // from the suite's static set-up.
    static inline fs::path dir_;
    static inline std::unique_ptr<servico::Servico> srv_;
    fs::path cache_;
};

TEST_F(Modelos, RootBoneBakedPartsSwapsAndSharedMaterials) {
    auto client = content::ContentClient::new_client(cache_);
    // The first key names a texture that the model does not use and must change nothing; the
    // second one matches the body and the magazine.
    const weapon::TexSwap swaps = {{"weapon/teste/outra.q8i", "nao"}, {"weapon/teste/corpo.q8i", "Weapon/Teste/Troca.q8i"}};
    auto m = weapon::build_weapon_model(client, "W/fixture.q8s", swaps, 256);
    ASSERT_TRUE(m) << m.error();

    // The root carries the body matrix; the container's bones hang under it, a bone whose
    // parent is not below its own index from the root too.
    const auto& sk = m->skeleton;
    // The added root takes index 0 and moves the container's bones up by one: parent 0 of Mag
    // becomes 1, and the self-parented Loop gets 0.
    EXPECT_EQ(sk.names, (std::vector<std::string>{"arma", "Body", "Mag", "FXDummy", "Loop"}));
    EXPECT_EQ(sk.parents, (std::vector<std::int32_t>{-1, 0, 1, 1, 0}));
    // The bone's world matrix is the body matrix times its local one. The stored inverse must undo
    // both, so that a vertex baked in the bind pose returns to the bone's own space.
    const glm::mat4 mag_world = kBody * glm::translate(glm::mat4(1), {0.1f, -0.05f, 0});
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(glm::value_ptr(sk.inverse_bind[0])[i], glm::value_ptr(glm::inverse(kBody))[i], 1e-5f);
        EXPECT_NEAR(glm::value_ptr(sk.inverse_bind[2])[i], glm::value_ptr(glm::inverse(mag_world))[i], 1e-5f);
    }

    // Collision and oversized parts are left out; the others are one single-bone sub-mesh each.
    ASSERT_EQ(m->sub_meshes.size(), 3u);
    // A part without a bone is tied to the root, index 0, and not to the container's bone Body,
    // which is index 1.
    EXPECT_EQ(m->sub_meshes[0].palette, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(m->sub_meshes[1].palette, (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(m->sub_meshes[2].palette, (std::vector<std::uint16_t>{0}));   // bone 7 does not exist: the body
    expect_near(position(m->sub_meshes[0], 1), glm::vec3(kBody * glm::vec4(1, 0, 0, 1)));
    // The origin corner lands on the magazine bone: (0.1, -0.05, 0) is turned to (0, -0.05, -0.1)
    // and lifted to (0, 0.95, -0.1).
    expect_near(position(m->sub_meshes[1], 0), glm::vec3(mag_world * glm::vec4(0, 0, 0, 1)));
    // The 0 in the fourth place keeps the lift out: a normal is only turned, here from (0, 0, 1)
    // to (1, 0, 0).
    expect_near(normal(m->sub_meshes[0], 0), glm::vec3(kBody * glm::vec4(0, 0, 1, 0)));
    expect_near(normal(m->sub_meshes[2], 0), {0, 1, 0});   // no normals: up
    EXPECT_EQ(m->sub_meshes[0].vertices.size(), 3u * 16);
    // Floats 8 to 15 tie the vertex wholly to the first entry of its palette: four indices of 0,
    // then the weight 1 and three empty weights.
    EXPECT_EQ(std::vector<float>(m->sub_meshes[0].vertices.begin() + 8, m->sub_meshes[0].vertices.begin() + 16),
              (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(m->sub_meshes[2].indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 0}));   // whole triangles only

    // Both parts with the swapped texture share one material; colour 5.0 is stored as 4000.
    ASSERT_EQ(m->materials.size(), 2u);
    EXPECT_EQ(m->sub_meshes[0].material, m->sub_meshes[1].material);
    const auto& shared = m->materials[m->sub_meshes[0].material];
    EXPECT_EQ(shared.tex, "Weapon/Teste/Troca.q8i");
    // Colours are kept in thousandths and held between 0 and 4000: 0.5 gives 500, 5.0 stops at
    // 4000 and -1 becomes 0.
    EXPECT_EQ(shared.color, (std::array<std::uint16_t, 3>{4000, 500, 0}));
    const auto& lit = m->materials[m->sub_meshes[2].material];
    // The material still names its light map although that texture could not be fetched, so a name
    // in a material does not promise an entry in the texture map.
    EXPECT_EQ(lit.lux, "Weapon/Teste/Luz.q8i");
    EXPECT_TRUE(lit.alpha && lit.blend);

    // Textures: sized when there, else plain; a missing one (the light map) is left out.
    EXPECT_EQ(m->textures.size(), 2u);
    EXPECT_TRUE(m->textures.contains("Weapon/Teste/Troca.q8i"));
    EXPECT_TRUE(m->textures.contains("Weapon/Teste/Cano.q8i"));
    EXPECT_EQ(requests("/a/tex/"), 5u);   // Troca sized; Cano sized, plain; Luz sized, plain

    // The muzzle: FXDummy's bind-pose world matrix.
    ASSERT_TRUE(m->attach_points.contains("FXDummy"));
    // With the bone at (0.7, 0.04, 0), the body matrix puts the muzzle at (0, 1.04, -0.7). A name
    // that is not there gives an empty result, checked below.
    const glm::mat4 fx = *weapon::attachment_matrix(*m, "FXDummy");
    expect_near(glm::vec3(fx[3]), glm::vec3(kBody * glm::vec4(0.7f, 0.04f, 0, 1)));
    EXPECT_FALSE(weapon::attachment_matrix(*m, "Nada"));
}

TEST_F(Modelos, WithoutSwapsTheTextureKeepsItsOwnName) {
    auto client = content::ContentClient::new_client(cache_);
    auto m = weapon::build_weapon_model(client, "W/fixture.q8s", {}, 256);
    ASSERT_TRUE(m) << m.error();
    // The path is brought to one form just for looking up a swap. When nothing matches, the
    // material keeps the container's spelling, backslashes and capitals included.
    EXPECT_EQ(m->materials[0].tex, "Weapon\\Teste\\Corpo.Q8I");
    // The fixture pack has no such texture. The build succeeds all the same and leaves it out of
    // the map.
    EXPECT_FALSE(m->textures.contains("Weapon\\Teste\\Corpo.Q8I"));
}

TEST_F(Modelos, BodyMatrixOfFifteenNumbersIsTheIdentity) {
    auto client = content::ContentClient::new_client(cache_);
    auto m = weapon::build_weapon_model(client, "W/quinze.q8s", {}, 256);
    ASSERT_TRUE(m) << m.error();
    // The container has no skeleton, so the root is the only bone.
    EXPECT_EQ(m->skeleton.bone_count(), 1u);
    EXPECT_EQ(m->skeleton.inverse_bind[0], glm::mat4(1));
    // The point stays where the part has it; the fifteen numbers of kBody, had they been used,
    // would have moved it.
    expect_near(position(m->sub_meshes[0], 1), {1, 0, 0});
    EXPECT_TRUE(m->attach_points.empty());
}

TEST_F(Modelos, FailuresAreTheFetchOrParseError) {
    auto client = content::ContentClient::new_client(cache_);
    auto missing = weapon::build_weapon_model(client, "W/nao_existe.q8s", {}, 256);
    ASSERT_FALSE(missing);
    // The status of the failed fetch must reach the caller in the message, and below it the
    // parser's word for a container that ends too soon, so the two causes can be told apart.
    EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();
    auto broken = weapon::build_weapon_model(client, "W/quebrado.q8s", {}, 256);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("cortado"), std::string::npos) << broken.error();
}

TEST_F(Modelos, PlainModelsThroughTheMeshEndpoint) {
    auto client = content::ContentClient::new_client(cache_);
    auto m = weapon::load_weapon_model(client, "W/loot.q8s", 256);
    ASSERT_TRUE(m) << m.error();
    // A model from the mesh endpoint gets a single root named obj, where the weapon endpoint's
    // models start with arma.
    EXPECT_EQ(m->skeleton.names, (std::vector<std::string>{"obj"}));
    ASSERT_EQ(m->sub_meshes.size(), 1u);
    EXPECT_EQ(m->sub_meshes[0].palette, (std::vector<std::uint16_t>{0}));
    EXPECT_TRUE(m->textures.contains("L.png"));
    EXPECT_TRUE(m->attach_points.empty());
    // The first query carried ("rs", "1") and failed; the path alone answered.
    EXPECT_EQ(requests("/a/mesh/"), 2u);
    EXPECT_FALSE(weapon::load_weapon_model(client, "W/nao_existe.q8s", 256));
}

// ---- The pack's weapons --------------------------------------------------------------------------

class PacoteDeArmas : public ::testing::Test {
protected:
    // The order of these two members matters: they are initialised from top to bottom, and the
    // client is obtained from the service. Both are new for each test, so request counts start
    // from zero.
    teste::ServicoTeste local{"armas"};
    content::ContentClient client = local.cliente();
};

TEST_F(PacoteDeArmas, CatalogueAndExtrasThroughTheService) {
    auto cat = weapon::fetch_catalog(client);
    ASSERT_TRUE(cat);
    const lib::Json extras = weapon::fetch_recoil_extra(client);
    ASSERT_TRUE(extras.is_object());

    // Every training weapon and every side-slot or replacement code is there, by item id.
    for (const char* code : {"103004", "104006", "103003", "105003", "106001", "104008", "103015", "110001", "202003",
                             "301001", "407001", "508001", "323001"})
        EXPECT_TRUE(weapon::parse_weapon_def(*cat, code)) << code;
    // The built-ins stand in for what the catalogue lacks.
    for (const char* code : {"m4a1", "ak47", "aug", "k400", "k5", "m7", "c4"}) {
        // Both halves are needed: the code must be absent from the catalogue, or the built-in
        // would not be what stands in, and one of the two built-in sets must know it.
        EXPECT_FALSE(weapon::parse_weapon_def(*cat, code)) << code;
        EXPECT_TRUE(weapon::builtin_rifle(code) || weapon::builtin_equipment(code)) << code;
    }

    WeaponDef awp = *weapon::parse_weapon_def(*cat, "awp");
    // The extras go on after parsing because they overwrite fields of a finished definition; oneH
    // and vRt are checked below.
    weapon::apply_recoil_extra(awp, extras);
    EXPECT_TRUE(awp.bolt);
    EXPECT_EQ(awp.max_scope_level, 2u);
    EXPECT_FLOAT_EQ(awp.zoom_fov, 20);
    EXPECT_FLOAT_EQ(awp.fov_on_scope2, 8);
    EXPECT_EQ(awp.scope_image, "Scope_Sniper01");
    EXPECT_FLOAT_EQ(awp.contract_time, 0.9f);
    EXPECT_TRUE(awp.one_h);
    EXPECT_FLOAT_EQ(awp.v_rt, 2);
    const WeaponDef shotgun = *weapon::parse_weapon_def(*cat, "106001");
    // The pack's shotgun shows the same rule as the fixtures above: a pump weapon also counts as
    // bolt.
    EXPECT_TRUE(shotgun.pump && shotgun.bolt && shotgun.single_reload && shotgun.magReady);
    EXPECT_EQ(shotgun.pellets, 8u);
    EXPECT_EQ(weapon::parse_weapon_def(*cat, "103003")->burst, 3u);
    const WeaponDef launcher = *weapon::parse_weapon_def(*cat, "103015");
    EXPECT_EQ(launcher.ext_class, "Grenade");
    EXPECT_EQ(launcher.ext_reserve, 3u);
    const WeaponDef bayonet = *weapon::parse_weapon_def(*cat, "k2_baioneta");
    EXPECT_EQ(bayonet.ext_mode, 1u);
    EXPECT_FLOAT_EQ(bayonet.bayonet_damage, 70);
    const WeaponDef dual = *weapon::parse_weapon_def(*cat, "dual_beretta");
    EXPECT_EQ(dual.dual_model, "Weapon/Beretta/Beretta_L.q8s");
    EXPECT_EQ(dual.kind, weapon::kSecondary);
    for (auto [code, kind] : {std::pair{"508001", "smoke"}, {"508002", "flash"}, {"508003", "medkit"}}) {
        const WeaponDef w = *weapon::parse_weapon_def(*cat, code);
        EXPECT_EQ(w.kind, weapon::kSpecial) << code;
        EXPECT_EQ(w.explosion_kind, kind) << code;
    }
    EXPECT_EQ(weapon::parse_weapon_def(*cat, "407001")->kind, weapon::kThrowable);
    EXPECT_TRUE(weapon::parse_weapon_def(*cat, "301001")->melee);
}

TEST_F(PacoteDeArmas, WeaponModelsWithTheirMuzzle) {
    auto k2 = weapon::build_weapon_model(client, pacote::ARMA_K2, {}, 512);
    ASSERT_TRUE(k2) << k2.error();
    // Made along +x and stood up z-up by the body matrix: the muzzle lies ahead, along +y,
    // a little above the grip.
    const glm::mat4 fx = *weapon::attachment_matrix(*k2, "FXDummy");
    expect_near(glm::vec3(fx[3]), {0, pacote::COMPRIMENTO_FUZIL, 0.04f});
    EXPECT_TRUE(k2->skeleton.find("LHandGunDummy"));
    EXPECT_TRUE(k2->skeleton.find("Mag"));
    // A material must name a texture and that texture must have been loaded; the name, or a dash,
    // is printed on failure.
    for (const auto& mat : k2->materials) EXPECT_TRUE(mat.tex && k2->textures.contains(*mat.tex)) << mat.tex.value_or("-");
    EXPECT_EQ(k2->textures.begin()->second.width, 64u);   // the sized answer

    EXPECT_TRUE(weapon::build_weapon_model(client, pacote::ARMA_AWP, {}, 512)->skeleton.find("Bolt"));
    EXPECT_TRUE(weapon::build_weapon_model(client, pacote::ARMA_M870, {}, 512)->skeleton.find("Pump"));

    // The dual pistol's right hand takes its catalogue swap; the skin variant comes with cv=2.
    auto cat = *weapon::fetch_catalog(client);
    const WeaponDef dual = *weapon::parse_weapon_def(cat, "dual_beretta");
    auto right = weapon::build_weapon_model(client, dual.model, dual.tex_swap, 512);
    ASSERT_TRUE(right) << right.error();
    std::set<std::string> names;
    for (const auto& mat : right->materials) names.insert(mat.tex.value_or(""));
    EXPECT_TRUE(names.contains("Weapon/Beretta/Beretta_Prata.q8i"));
    EXPECT_TRUE(right->textures.contains("Weapon/Beretta/Beretta_Prata.q8i"));
    auto gold = weapon::build_weapon_model(client, pacote::ARMA_AUG_OURO, {}, 512);
    ASSERT_TRUE(gold) << gold.error();
    // The five are the K-2, the two built for Bolt and Pump, the right-hand pistol and the gold
    // AUG. The count has to stand before the knife is built, which would add another request.
    EXPECT_EQ(local.servico->contar("/a/weapon/"), 5u);
    // The query must have been answered with 200 and not merely sent, so a refused cv=2 followed
    // by some fallback would not pass.
    bool cv = false;
    for (const auto& p : local.servico->pedidos()) cv = cv || (p.alvo.find("cv=2") != std::string::npos && p.status == 200);
    EXPECT_TRUE(cv);

    auto knife = weapon::build_weapon_model(client, pacote::ARMA_FACA, {}, 512);
    ASSERT_TRUE(knife) << knife.error();
    EXPECT_FALSE(knife->attach_points.contains("FXDummy"));
    auto loot = weapon::load_weapon_model(client, pacote::LOOT_MUNICAO, 512);
    ASSERT_TRUE(loot) << loot.error();
    EXPECT_EQ(loot->textures.size(), 1u);
    // The knife is held like the guns, its blade ahead along +y; the loot box is a world
    // model, y-up, standing on y = 0.
    auto bounds = [](const chara::SkinnedModel& m) {
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (const auto& s : m.sub_meshes)
            for (std::size_t i = 0; i + chara::kSkinnedFloats <= s.vertices.size(); i += chara::kSkinnedFloats) {
                lo = glm::min(lo, glm::make_vec3(&s.vertices[i]));
                hi = glm::max(hi, glm::make_vec3(&s.vertices[i]));
            }
        return std::pair{lo, hi};
    };
    const auto [knife_lo, knife_hi] = bounds(*knife);
    EXPECT_GT(knife_hi.y, 0.2f);
    EXPECT_GT(knife_lo.y, -0.1f);
    EXPECT_LT(knife_hi.z - knife_lo.z, 0.05f);   // the blade's width, upright
    const auto [loot_lo, loot_hi] = bounds(*loot);
    EXPECT_NEAR(loot_lo.y, 0, 1e-5f);
    EXPECT_NEAR(loot_hi.y, 0.24f, 1e-5f);
}

// ---- Upload and draw, on Mesa in both kinds of context -------------------------------------------

class DesenhoDeArma : public ::testing::TestWithParam<plat::TipoContexto> {
protected:
    static constexpr std::uint32_t W = 320, H = 160;
    void SetUp() override {
        auto c = teste::ContextoGl::criar(GetParam(), W, H);
        ASSERT_TRUE(c) << c.error();
        ctx = std::move(*c);
    }
    std::unique_ptr<teste::ContextoGl> ctx;
};

// The pack's K-2 seen from its right side in the bind pose: the baked parts sit where the
// body matrix put them (barrel along +y, top along +z), so every bone matrix set to the
// root matrix of a body facing -z draws the whole rifle level, barrel along -z.
TEST_P(DesenhoDeArma, RifleSeenFromTheSide) {
    // Static, so the model is built once and shared by both kinds of context. The service lives
    // just inside the lambda; the finished model does not need it afterwards.
    static const auto k2 = [] {
        const teste::ServicoTeste local("armas_gl");
        auto client = local.cliente();
        return weapon::build_weapon_model(client, pacote::ARMA_K2, {}, 512);
    }();
    ASSERT_TRUE(k2) << k2.error();
    gfx::Renderer& r = *ctx->r;
    const std::uint32_t model = r.upload_skinned_model(*k2);
    // The eye stands 0.9 to the right, level with the point it looks at. With 60 degrees of height
    // that shows about 1.04 units from top to bottom at the rifle and, at twice the width, 2.08
    // across.
    const glm::vec3 eye(0.9f, 0.02f, -0.28f);
    const glm::mat4 view = glm::lookAt(eye, glm::vec3(0, 0.02f, -0.28f), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), float(W) / H, 0.05f, 10.0f);
    // One matrix per bone, all the same: the vertices are already baked in the bind pose, so a
    // single shared matrix moves the rifle as one rigid piece.
    const gfx::SkinnedInstance instance{model, std::vector<glm::mat4>(k2->skeleton.bone_count(), teste::raiz_corpo()),
                                        static_cast<std::uint32_t>(k2->skeleton.bone_count())};
    r.draw_world(W, H, eye, view, projection, std::span(&instance, 1));
    // Nothing but the rifle is in the scene, so the count must be one draw per sub-mesh.
    EXPECT_EQ(r.draw_calls, k2->sub_meshes.size());
    const auto img = ctx->ler();
    auto png = imagem::encode_png(img);
    ASSERT_TRUE(png) << png.error();
    // The name of the context is part of the file name, so the second run does not overwrite the
    // first one's picture.
    const fs::path file = fs::path(TARVIX_BUILD_DIR) / "fotos" / ("arma_k2_" + teste::nome_contexto(GetParam()) + ".png");
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(lib::write_file_atomic(file, *png));
    // From stock to muzzle the rifle covers some pixel of nearly half the columns; the top
    // row shows only the clear colour.
    std::uint32_t columns = 0;
    // Counts columns and not pixels, which measures the length of the rifle whatever its height.
    // The inner loop stops at the first pixel that differs from the background by more than the
    // tolerance of 8.
    for (std::uint32_t x = 0; x < W; ++x) {
        bool covered = false;
        for (std::uint32_t y = 0; y < H && !covered; ++y)
            covered = !teste::perto(teste::pixel(img, x, y), {115, 140, 166}, 8);
        columns += covered;
    }
    // With 320 columns the limits are 128 and 256, or about 0.83 to 1.66 units at the rifle's
    // distance. A rifle seen end on would fall below them, and one far too large would go above.
    EXPECT_GT(columns, W * 2 / 5);
    EXPECT_LT(columns, W * 4 / 5);
    EXPECT_TRUE(teste::perto(teste::pixel(img, W / 2, 4), {115, 140, 166}, 1));
}

// Runs the same drawing under both kinds of context, with the name of the context as the test's
// suffix.
INSTANTIATE_TEST_SUITE_P(Contextos, DesenhoDeArma, ::testing::Values(plat::TipoContexto::Es20, plat::TipoContexto::Gl21),
                         [](const auto& info) { return teste::nome_contexto(info.param); });

}  // namespace
