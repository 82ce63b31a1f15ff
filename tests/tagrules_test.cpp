// The tag-rule store and item effects, room rules, tag-rule inheritance, the weapon-name
// patterns, the permission tests and loadout resolution; then the pack's tag rules and
// catalogue through the local service.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "mundo/tagrules.hpp"
#include "mundo/weapon.hpp"
#include "rede/content.hpp"
#include "servico_teste.hpp"

namespace {

using tagrules::Codes;
using tagrules::Regras;
using tagrules::RuleWeapon;

// A text that does not parse is recorded as a failure with EXPECT, and the caller goes on with a
// default Json instead of reading an error as a value. The streamed j.error() is evaluated just
// when the check fails, so a good parse does not touch it.
lib::Json json_regras(std::string_view text) {
    auto j = lib::parse_json(text);
    EXPECT_TRUE(j) << j.error();
    return j ? *j : lib::Json();
}

// ---- Store and item effects -----------------------------------------------------------------

TEST(Efeitos, FromItemCodes) {
    // Rows are filled by position, so the order of these fields is the order of the numbers in the
    // table: change, reload, respawn, ammo, spread, damage, move.
    struct Case {
        Codes codes;
        float change, reload, respawn;
        std::uint32_t ammo;
        float spread, damage, move;
    };
    // Codes 7 and 77 together give 0.3 and 77 alone 0.2, so 7 adds 0.1. Code 35 given twice still
    // yields one extra round, the same as a single 35 does in the store test. Unknown codes change
    // nothing, and -31 is not read as 31. Code 36 is a trade: +0.05 damage and -0.05 spread
    // against -0.1 move speed.
    for (const auto& c : std::vector<Case>{
             {{}, 0, 0, 0, 0, 0, 0, 0},
             {{36}, 0, 0, 0, 0, -0.05f, 0.05f, -0.1f},
             {{31, 31}, 0, 0, 0, 0, 0.2f, 0.2f, 0},
             {{7, 77}, 0, 0, 0.3f, 0, 0, 0, 0},
             {{77}, 0, 0, 0.2f, 0, 0, 0, 0},
             {{35, 35}, 0, 0, 0, 1, 0, 0, 0},
             {{26, 27, 78, 169, 170, 32}, 0.5f, 0.25f, 0, 0, -0.2f, 0, 0},
             {{999, -31}, 0, 0, 0, 0, 0, 0, 0},
         }) {
        const auto e = tagrules::compute_item_effects(c.codes);
        EXPECT_FLOAT_EQ(e.change_speed, c.change);
        EXPECT_FLOAT_EQ(e.reload_speed, c.reload);
        EXPECT_FLOAT_EQ(e.respawn_cut, c.respawn);
        EXPECT_EQ(e.extra_ammo, c.ammo);
        // Spread and damage use an absolute tolerance: EXPECT_FLOAT_EQ admits just 4 ULPs, which
        // for small sums of float terms can be less than the rounding of the additions.
        EXPECT_NEAR(e.spread_change, c.spread, 1e-6f);
        EXPECT_NEAR(e.damage_change, c.damage, 1e-6f);
        EXPECT_FLOAT_EQ(e.move_speed_change, c.move);
    }
}

// The factor is the shooter's bonus times the victim's reduction. The shooter's 0.1 counts for
// guns, even for the spelling "assultrifle", but not for "knife", "throw" or "c4". The victim's
// codes still count against a knife. With {30, 79} a rifle gives 1.1 * 0.8 = 0.88 and a knife 0.8;
// a sniper against {207} gives 1.1 * 0.85 = 0.935.
TEST(Efeitos, DamageFactor) {
    tagrules::ItemEffects e;
    e.damage_change = 0.1f;
    struct Case {
        std::string cls;
        Codes victim;
        float factor;
    };
    for (const auto& c : std::vector<Case>{{"AssaultRifle", {30, 79}, 1.1f * 0.8f},
                                           {"knife", {30, 79}, 0.8f},
                                           {"AssaultRifle", {}, 1.1f},
                                           {"assultrifle", {44, 30}, 1.1f * 0.9f},
                                           {"SniperRifle", {207}, 1.1f * 0.85f},
                                           {"throw", {}, 1.0f},
                                           {"c4", {5}, 1.0f}})
        EXPECT_FLOAT_EQ(tagrules::damage_factor(e, c.cls, c.victim), c.factor) << c.cls;
}

// A list entry counts when it is an integer, or a string that is one from its first to its last
// character. So "+35" passes, while " 36" with its space, 3.5, true, null and nested values are
// dropped. The bounds are those of int64: 18446744073709551615 and "9223372036854775808" fall out,
// "-9223372036854775808" stays as INT64_MIN.
TEST(Efeitos, ParsersOfCodesAndTuning) {
    EXPECT_EQ(tagrules::parse_code_list(json_regras(R"([7, "26", 3.5, "+35", " 36", -1, "", "-", true, null, [1], {"a":1},
                                                 18446744073709551615, "9223372036854775808", "-9223372036854775808"])")),
              (Codes{7, 26, 35, -1, INT64_MIN}));
    // An object where an array is expected gives an empty list, not an error.
    EXPECT_TRUE(tagrules::parse_code_list(json_regras(R"({"a":1})")).empty());
    // The comma-separated form is more lenient than the JSON one: the space before 26 is accepted
    // here. Empty pieces and "x" are skipped without ending the list.
    EXPECT_EQ(tagrules::parse_item_list("7, 26,,x,35"), (Codes{7, 26, 35}));
    EXPECT_EQ(tagrules::parse_item_list(""), Codes{});

    // Tuning keeps JSON numbers and nothing else: "FirstShot" is the string "3" and is dropped.
    // The integer "big" is too large for int64 but still a number, which makes the third entry.
    const auto t = tagrules::tuning_from_json(json_regras(R"({"CharaJump": 2, "FirstShot": "3", "x": 1.5, "big": 18446744073709551615})"));
    EXPECT_EQ(t.size(), 3u);
    EXPECT_FLOAT_EQ(t.at("CharaJump"), 2);
    EXPECT_FLOAT_EQ(t.at("x"), 1.5f);
    EXPECT_FALSE(t.contains("FirstShot"));
    EXPECT_TRUE(tagrules::tuning_from_json(json_regras("[1]")).empty());

    // Removal takes out both 7s and keeps the order of the rest; the "x" in "items_off" is no code
    // and has no effect. A null rule and a rule without "items_off" both leave the codes as they
    // were.
    const lib::Json rule = json_regras(R"({"items_off":[7, "x"]})"), empty = json_regras("{}");
    EXPECT_EQ(tagrules::remove_items_off(Codes{7, 26, 7, 35}, &rule), (Codes{26, 35}));
    EXPECT_EQ(tagrules::remove_items_off(Codes{7, 26}, nullptr), (Codes{7, 26}));
    EXPECT_EQ(tagrules::remove_items_off(Codes{7, 26}, &empty), (Codes{7, 26}));
}

// The store is shared by the whole process, so the test empties the tuning and the items at its
// end; values left behind would reach whichever test runs next.
TEST(Loja, StoreHoldsTuningAndEffects) {
    tagrules::set_tuning({{"CharaMoveSpeed", 1.5f}});
    EXPECT_FLOAT_EQ(tagrules::tuning_value("CharaMoveSpeed"), 1.5f);
    EXPECT_FLOAT_EQ(tagrules::tuning_value("charamovespeed"), 0);   // names are case-sensitive
    tagrules::set_tuning({{"FirstShot", 2}});
    EXPECT_FLOAT_EQ(tagrules::tuning_value("CharaMoveSpeed"), 0);   // replaced, not merged
    // An empty set clears the store, and a name that is not there reads as 0, just as the wrongly
    // cased name did above.
    tagrules::set_tuning({});
    EXPECT_FLOAT_EQ(tagrules::tuning_value("FirstShot"), 0);

    // Written on a loader thread while the main thread reads.
    std::thread writer([] { tagrules::set_items(Codes{26, 35}); });
    // The join orders the write before the reads below, so these check that effects set on one
    // thread are seen from another. A store kept per thread would still read 0 here.
    writer.join();
    EXPECT_FLOAT_EQ(tagrules::item_effects().change_speed, 0.5f);
    EXPECT_EQ(tagrules::item_effects().extra_ammo, 1u);
    // Setting an empty list computes the effects afresh, which takes the extra round back to 0
    // instead of leaving the last value.
    tagrules::set_items({});
    EXPECT_EQ(tagrules::item_effects().extra_ammo, 0u);
}

// ---- Room rules -------------------------------------------------------------------------------

TEST(Regras, RoomObject) {
    // In "lock" the value false is what locks a slot: "p" and "k" end up in the list, "s" with
    // true does not. Members the rules do not use, such as "other", are ignored.
    const Regras r = tagrules::parse_room_rules(json_regras(
        R"({"lock":{"p":false,"s":true,"k":false},"sp":"sniper","ban":["ar",3,"mg"],"tag":"t1","mode":"bomb",
            "fun":"moon","obs":{"tp":true,"fc":1,"hp":true},"other":1})"));
    EXPECT_EQ(r.lock, (std::vector<char>{'p', 'k'}));
    EXPECT_EQ(r.sp, "sniper");
    // The number 3 between the banned classes is skipped and the strings around it are kept.
    EXPECT_EQ(r.ban, (std::vector<std::string>{"ar", "mg"}));
    EXPECT_EQ(r.tag, "t1");
    EXPECT_EQ(r.mode, "bomb");
    EXPECT_EQ(r.fun, "moon");
    EXPECT_TRUE(r.obs.tp);
    // An observer flag needs a real true: "fc" is 1 and stays off, and "en", which the object
    // lacks, is off by default.
    EXPECT_FALSE(r.obs.fc);
    EXPECT_FALSE(r.obs.en);
    EXPECT_TRUE(r.obs.hp);
    // Members of the wrong type must not throw. The 0 for slot "t" is not false, so it locks
    // nothing.
    EXPECT_TRUE(tagrules::parse_room_rules(json_regras(R"({"lock":{"t":0},"sp":5,"ban":"ar"})")).lock.empty());
    // A room that is valid JSON but not an object gives the default rules, with no lock, class,
    // ban or tag.
    for (const char* room : {"null", "[1]", R"("sala")"}) {
        const Regras d = tagrules::parse_room_rules(json_regras(room));
        EXPECT_TRUE(d.lock.empty() && d.sp.empty() && d.ban.empty() && d.tag.empty() && !d.obs.tp) << room;
    }
}

TEST(Regras, PageParametersAndLockedSlots) {
    // The parameters are a list of pairs, so a name can come twice. "lock" does, and the first
    // value is the one read: the later "t" does not show up.
    const tagrules::PageParams params = {{"lock", "p,,k, s,"}, {"ban", "ar,smg"}, {"lock", "t"}, {"vazio", ""}};
    // Empty pieces between and after commas are dropped, but pieces are not trimmed: " s" keeps
    // its space and is therefore not the letter "s".
    EXPECT_EQ(tagrules::list_property(params, "lock"), (std::vector<std::string>{"p", "k", " s"}));
    EXPECT_EQ(tagrules::list_property(params, "ban"), (std::vector<std::string>{"ar", "smg"}));
    // A parameter with an empty value and one that is absent give the same empty list.
    EXPECT_TRUE(tagrules::list_property(params, "vazio").empty());
    EXPECT_TRUE(tagrules::list_property(params, "nada").empty());

    // Slots are numbered from 1. With 'p' alone, slot 1 is locked and slot 3 open. With the four
    // letters set, slot 4 is locked too, while 0 and 5 lie outside the numbering and stay open.
    Regras r;
    r.lock = {'p'};
    EXPECT_TRUE(tagrules::slot_locked(r, 1));
    EXPECT_FALSE(tagrules::slot_locked(r, 3));
    r.lock = {'p', 's', 'k', 't'};
    EXPECT_TRUE(tagrules::slot_locked(r, 4));
    EXPECT_FALSE(tagrules::slot_locked(r, 5));
    EXPECT_FALSE(tagrules::slot_locked(r, 0));
}

TEST(Regras, OneLevelOfInheritance) {
    // The entry "texto" is no object and must be stepped over. The id "A" comes twice, and the
    // first one is the one found: the result for "A" holds "X" and no "Z".
    const lib::Json doc = json_regras(R"({"rules":[
        {"id":"A","allow_slots":[1],"X":true},
        {"id":"B","base":"A","allow_slots":[1,3]},
        {"id":"C","base":"B","deny_name":["x"]},
        {"id":"D","base":"nada","Y":1},
        "texto",
        {"id":"A","Z":1}]})");
    // The dumps also pin the order of the keys: those of the base come first, with the rule's own
    // values written over them, then the keys the rule adds. For B this is A's id, allow_slots and
    // X, with id and allow_slots replaced, then "base". C inherits allow_slots from B but not X,
    // which B has only through A.
    EXPECT_EQ(lib::json_dump(*tagrules::resolve_rule(doc, "B")), R"({"id":"B","allow_slots":[1,3],"X":true,"base":"A"})");
    EXPECT_EQ(lib::json_dump(*tagrules::resolve_rule(doc, "C")), R"({"id":"C","base":"B","allow_slots":[1,3],"deny_name":["x"]})");
    // A base that does not exist is no error: the rule comes back as written.
    EXPECT_EQ(lib::json_dump(*tagrules::resolve_rule(doc, "D")), R"({"id":"D","base":"nada","Y":1})");
    EXPECT_EQ(lib::json_dump(*tagrules::resolve_rule(doc, "A")), R"({"id":"A","allow_slots":[1],"X":true})");
    // A missing id, an empty one and "b" in the wrong case find nothing, as does a document whose
    // "rules" is not an array.
    EXPECT_FALSE(tagrules::resolve_rule(doc, "E"));
    EXPECT_FALSE(tagrules::resolve_rule(doc, ""));
    EXPECT_FALSE(tagrules::resolve_rule(doc, "b"));
    EXPECT_FALSE(tagrules::resolve_rule(json_regras(R"({"rules":{}})"), "A"));
    // Entries that are not strings are left out, and a bare string is not taken as a list of one.
    EXPECT_EQ(tagrules::string_list(json_regras(R"({"l":["a",1,"b"]})"), "l"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(tagrules::string_list(json_regras(R"({"l":"a"})"), "l").empty());
}

// ---- Patterns ---------------------------------------------------------------------------------

TEST(Padroes, Table) {
    // Backslashes are doubled for C++, so "\\b" in a row is the pattern \b.
    struct Case {
        std::string pattern, text;
        bool match;
    };
    // The rows fix a small dialect: '^' anchors at the start of the pattern and is literal
    // elsewhere, '?' makes the character before it optional, \b is a word boundary with '_' as a
    // word character, and \s is a space but not a tab. Other signs are literal: "a.c" needs the
    // dot, "x$" needs a dollar, "a*" needs a star. A '?' with nothing before it and a trailing
    // backslash ask nothing of the text.
    for (const auto& c : std::vector<Case>{
             {"^ak", "AK-47", true},
             {"^ak", "AAK", false},
             {"ak", "AAK", true},
             {"\\bm4\\b", "M4 A1", true},
             {"\\bm4\\b", "M4A1", false},
             {"\\bm4\\b", "(m4)", true},
             {"m4a?1", "M41", true},
             {"m4a?1", "m4a1", true},
             {"m4a?1", "m4b1", false},
             {"\\s", "a b", true},
             {"\\s", "a\tb", false},
             {"\\s", "ab", false},
             {"a.c", "abc", false},
             {"a.c", "a.c", true},
             {"a*", "a", false},
             {"a*", "xa*", true},
             {"x$", "x", false},
             {"", "", true},
             {"^", "", true},
             {"^", "qualquer", true},
             {"?a", "a", true},
             {"a\\", "a", true},
             {"\\?", "?", true},
             {"\\^a", "^a", true},
             {"a^", "a^", true},
             {"\\\\", "a\\b", true},
             {"^a?b?c?$", "abc", false},
             {"^a?b?c?$", "$", true},
             {"^a?b?c?", "zzz", true},   // every token optional: matches at the start
             {"\\b", "", false},
             {"\\b", "-", false},
             {"\\b", "a", true},
             {"ÁGUA", "água fria", true},   // case-insensitive beyond ASCII
             {"straße", "STRASSE", false},  // one character is never two
             {"_\\b", "a_", true},
         })
        EXPECT_EQ(tagrules::regex_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Optional tokens that a backtracking matcher would try in every combination: answered at
// once, and a pattern past the length cap matches nothing.
TEST(Padroes, HostilePatternsStayCheap) {
    // The pattern is 241 characters long. Trying each "a?" both ways would mean up to 2^120 paths
    // before giving up on a text without a 'b'.
    std::string pattern, text(200, 'a');
    for (int i = 0; i < 120; ++i) pattern += "a?";
    pattern += "b";
    EXPECT_FALSE(tagrules::regex_match(pattern, text));
    // The same pattern must match once a 'b' is there. This shows that it is within the length
    // cap, so the refusal above came from the matching itself.
    EXPECT_TRUE(tagrules::regex_match(pattern, text + "b"));
    // A pattern of exactly kMaxPattern characters still works. The text of 300 must stay longer
    // than kMaxPattern: with a shorter one the longer pattern would fail for lack of text and say
    // nothing about the cap.
    std::string longest(tagrules::kMaxPattern, 'a'), too_long(tagrules::kMaxPattern + 1, 'a');
    EXPECT_TRUE(tagrules::regex_match(longest, std::string(300, 'a')));
    EXPECT_FALSE(tagrules::regex_match(too_long, std::string(300, 'a')));
}

// ---- Permission -------------------------------------------------------------------------------

RuleWeapon arma(std::string key, std::string name, std::string cls, std::int64_t item, double damage = 30,
                std::vector<std::string> ext = {}, bool builtin = false) {
    // The initialiser follows the field order of RuleWeapon, where the extensions come before item
    // and damage. The helper takes them after the damage so that they can be left out, so keep the
    // two orders in step when either changes.
    return {std::move(key), std::move(name), std::move(cls), std::move(ext), item, damage, builtin};
}

// The thousands give the class and the digits above them the category. For 12103004 the class
// number is 12103004 / 1000 % 1000 = 103, an "ar", and the category 12103004 / 100000 % 100 = 21.
// Several numbers share a class, as 104, 118 and 136 do for "smg". A negative item has no class
// and category -1.
TEST(Permissao, ClassesOfItems) {
    struct Case {
        std::int64_t item;
        std::optional<std::string> cls;
        std::int64_t category;
    };
    for (const auto& c : std::vector<Case>{{103004, "ar", 1},     {139001, "ar", 1},     {104006, "smg", 1},
                                           {118002, "smg", 1},    {136001, "smg", 1},    {105003, "sniper", 1},
                                           {106001, "shotgun", 1}, {135001, "shotgun", 1}, {110001, "mg", 1},
                                           {202003, std::nullopt, 2}, {301001, std::nullopt, 3}, {12103004, "ar", 21},
                                           {-103004, std::nullopt, -1}}) {
        EXPECT_EQ(tagrules::weapon_class_name(c.item), c.cls) << c.item;
        EXPECT_EQ(tagrules::slot_category(c.item), c.category) << c.item;
    }
}

TEST(Permissao, WeaponAgainstATagRule) {
    // smg30 and smg31 lie on either side of a "max" of 30, and lower differs from smg30 in the
    // case of its class alone. The built-in has no class name, but its item puts it in slot 1. The
    // item 0 of zero marks a weapon that no rule reaches.
    const RuleWeapon smg30 = arma("p90", "P90", "SMG", 104008, 30), smg31 = arma("p90", "P90", "SMG", 104008, 31),
                     lower = arma("p90", "P90", "smg", 104008, 30), builtin = arma("k2", "K-2", "", 103004, 27, {}, true),
                     zero = arma("x", "AWP", "SniperRifle", 0), launcher = arma("m203", "M4 M203", "AssaultRifle", 103015, 26, {"Zoom", "GrenadeLauncher"}),
                     knife = arma("m7", "M-7", "Knife", 301001, 60);
    struct Case {
        std::string rule;
        RuleWeapon weapon;
        bool allowed;
    };
    // One qualifying entry of "allow" is enough. Its "cls" must hold the weapon's class, and then
    // a matching "re" lets damage 31 through without a "max". A "max" that is a string sets no
    // limit. In the same way an "allow_slots" that is not an array is ignored, whereas an empty
    // array refuses the built-in.
    for (const auto& c : std::vector<Case>{
             {R"({"allow":[{"cls":["SMG"],"max":30}]})", smg30, true},
             {R"({"allow":[{"cls":["SMG"],"max":30}]})", smg31, false},
             {R"({"allow":[{"cls":["SMG"],"max":30}]})", lower, false},   // classes compare exactly
             {R"({"allow":[{"cls":["SMG"],"re":"^p9"}]})", smg31, true},
             {R"({"allow":[{"cls":["SMG"],"re":"^x"},{"cls":["SMG"],"max":"1"}]})", smg31, true},
             {R"({"allow":[{"re":"p90"}]})", smg30, false},   // no "cls" array never qualifies
             {R"({"allow":[]})", smg30, false},
             {R"({"allow":[]})", builtin, true},              // only slots apply to built-ins
             {R"({"deny_name":["^k-?2"]})", builtin, true},
             {R"({"allow_slots":[]})", builtin, false},
             {R"({"allow_slots":[1]})", builtin, true},
             {R"({"allow_slots":[1.0,3]})", builtin, false},  // numbers with a fraction do not count
             {R"({"allow_slots":[3]})", knife, true},
             {R"({"allow_slots":"3"})", knife, true},
             {R"({"allow_slots":[]})", zero, true},           // item 0 passes everything
             {R"({"deny_name":["awp"]})", zero, true},
             {R"({"deny_name":[5,"p9"]})", smg30, false},
             {R"({"deny_ext":["GrenadeLauncher"]})", launcher, false},
             {R"({"deny_ext":["grenadelauncher"]})", launcher, true},
             {R"({})", launcher, true},
         }) {
        const lib::Json rule = json_regras(c.rule);
        EXPECT_EQ(tagrules::weapon_allowed(&rule, c.weapon), c.allowed) << c.rule << " " << c.weapon.key;
    }
    // No rule at all allows the weapon.
    EXPECT_TRUE(tagrules::weapon_allowed(nullptr, smg31));
}

// The last argument says whether the room's required class is applied to this weapon: with false,
// a rifle passes in a sniper room. Weapons without a class, 202003 and item 0, are refused in a
// sniper room just as other classes are.
TEST(Permissao, RoomClassRestrictions) {
    Regras sniper;
    sniper.sp = "sniper";
    Regras ban;
    ban.ban = {"ar"};
    // The empty pattern matches any name, so this rule refuses each weapon that names are checked
    // for. Line by line below, it shows that a weapon of the room's class must still pass the tag
    // rule.
    const lib::Json deny_all = json_regras(R"({"deny_name":[""]})");
    for (std::int64_t item : {103004, 104006, 106001, 202003, 0})
        EXPECT_FALSE(tagrules::class_allowed(sniper, nullptr, arma("a", "A", "X", item), true)) << item;
    EXPECT_TRUE(tagrules::class_allowed(sniper, nullptr, arma("a", "A", "X", 105003), true));
    EXPECT_TRUE(tagrules::class_allowed(sniper, nullptr, arma("a", "A", "X", 103004), false));
    EXPECT_FALSE(tagrules::class_allowed(sniper, &deny_all, arma("a", "A", "X", 105003), true));
    EXPECT_FALSE(tagrules::class_allowed(ban, nullptr, arma("a", "A", "X", 103004), true));
    // A ban goes by class and not by number: 139001 is an "ar" as well as 103004.
    EXPECT_FALSE(tagrules::class_allowed(ban, nullptr, arma("a", "A", "X", 139001), true));
    EXPECT_TRUE(tagrules::class_allowed(ban, nullptr, arma("a", "A", "X", 105003), true));
}

// ---- Loadout resolution -------------------------------------------------------------------------

// A catalogue of a few weapons by item id, and two built-in codes among the side slots.
const lib::Json& mini_catalogue() {
    // Built on the first call and kept, so the pointers the tests take to it stay valid. The last
    // two entries are bait for the lookup: x1 carries "M16A2" as its key, and another entry has
    // the same text as its id.
    static const lib::Json cat = json_regras(R"({"weapons":[
        {"id":"103004","name":"K-2","className":"AssaultRifle","item":103004,"damage":27},
        {"id":"103003","name":"M16A2","className":"AssaultRifle","item":103003,"damage":30},
        {"id":"139001","name":"SCAR","className":"AssaultRifle","item":139001,"damage":31},
        {"id":"104006","name":"MP5","className":"SMG","item":104006,"damage":22},
        {"id":"105003","name":"AWP-S","className":"SniperRifle","item":105003,"damage":110},
        {"id":"106001","name":"M870","className":"ShotGun","item":106001,"damage":18},
        {"id":"202010","name":"Dual Beretta","className":"DualHandGun","item":202010,"ext":[{"Type":"Dual_Left"}]},
        {"id":"301005","name":"Baioneta","className":"Knife","item":301005},
        {"id":"508001","name":"Fumaca","className":"Throwing","item":508001},
        {"id":"x1","key":"M16A2","name":"by key","className":"AssaultRifle","item":103003},
        {"id":"M16A2","name":"capitals","item":1}]})");
    return cat;
}

// The default side slots are a pistol, a knife, a built-in code and a throwing weapon, in slot
// order; replacements are picked by that position.
tagrules::LoadoutChoice loadout(const Regras& r, const lib::Json* rule, std::string primary,
                                std::vector<std::string> others = {"202010", "301005", "k400", "508001"}) {
    return tagrules::apply_room_loadout(r, rule, &mini_catalogue(), primary, others);
}

TEST(Carga, ResolvingCodes) {
    const auto* cat = &mini_catalogue();
    auto k2 = tagrules::resolve_weapon_def(cat, "k2");   // a built-in wins over the catalogue
    ASSERT_TRUE(k2);
    EXPECT_TRUE(k2->builtin);
    EXPECT_EQ(k2->item, 103004);
    EXPECT_EQ(k2->name, "K-2");
    // The catalogue has a K-2 with the same item, so name and item alone would not tell which one
    // was found. The built-in flag and the empty class name do.
    EXPECT_TRUE(k2->class_name.empty());
    auto dual = tagrules::resolve_weapon_def(cat, "202010");
    ASSERT_TRUE(dual);
    EXPECT_FALSE(dual->builtin);
    EXPECT_EQ(dual->class_name, "DualHandGun");
    EXPECT_EQ(dual->ext_types, (std::vector<std::string>{"Dual_Left"}));
    // Codes are compared without regard to case against the entry's key, so "m16a2" and "M16A2"
    // both reach x1. The key of the result is the entry's id, not the code that was asked.
    EXPECT_EQ(tagrules::resolve_weapon_def(cat, "m16a2")->name, "by key");
    EXPECT_EQ(tagrules::resolve_weapon_def(cat, "M16A2")->key, "x1");   // the capital id is never found
    EXPECT_FALSE(tagrules::resolve_weapon_def(cat, "nada"));
    // Without a catalogue the built-in codes still resolve and the others find nothing.
    EXPECT_FALSE(tagrules::resolve_weapon_def(nullptr, "103004"));
    EXPECT_TRUE(tagrules::resolve_weapon_def(nullptr, "c4"));
}

TEST(Carga, ReplacementsUnderTheRoom) {
    const lib::Json deny_all = json_regras(R"({"deny_name":[""]})");
    const lib::Json knife_only = json_regras(R"({"allow_slots":[3]})");
    const lib::Json no_baioneta = json_regras(R"({"allow_slots":[3],"deny_name":["baioneta"]})");
    // Builds the room from the parts the cases vary. A room with no required class, no ban and no
    // tag counts as having nothing to apply.
    auto rules = [](std::string sp, std::vector<std::string> ban, std::string tag, std::vector<char> lock = {}) {
        Regras r;
        r.sp = std::move(sp);
        r.ban = std::move(ban);
        r.tag = std::move(tag);
        r.lock = std::move(lock);
        return r;
    };
    const std::vector<std::string> asked = {"202010", "301005", "k400", "508001"};
    // The rule is a borrowed pointer to one of the documents above, which must outlive the table.
    struct Case {
        std::string name;
        Regras rules;
        const lib::Json* rule;
        std::string primary;
        std::string want_primary;
        std::vector<std::string> want_others;
    };
    // Without a tag, ban or class the rule passed in is ignored, and so is the lock; that is why
    // the locked cases ban "mg", a class nobody carries. A locked primary gives way to knife
    // 301001 unless the knife slot is locked too. A banned primary goes to the first free class:
    // 103004, then 104006, then 105003. With the four classes banned it stays. Under slot rules
    // the player's own knife 301005 fills the refused slots, or 301001 if that knife is refused as
    // well.
    for (const auto& c : std::vector<Case>{
             {"nothing to apply", rules("", {}, "", {'p'}), &deny_all, "103003", "103003", asked},
             {"knuckle", rules("knuckle", {}, ""), nullptr, "103003", "323001", {"323001", "323001", "323001", "323001"}},
             {"sniper over a rifle", rules("sniper", {}, ""), nullptr, "103003", "105003", asked},
             {"sniper keeps a sniper", rules("sniper", {}, ""), nullptr, "105003", "105003", asked},
             {"shotgun", rules("shotgun", {}, ""), nullptr, "105003", "106001", asked},
             {"locked primary", rules("", {"mg"}, "", {'p'}), nullptr, "103003", "301001", asked},
             {"locked primary and knife", rules("", {"mg"}, "", {'p', 'k'}), nullptr, "103003", "103003", asked},
             {"ban ar", rules("", {"ar"}, ""), nullptr, "103003", "104006", asked},
             {"ban ar, class 39", rules("", {"ar"}, ""), nullptr, "139001", "104006", asked},
             {"ban ar keeps a sniper", rules("", {"ar"}, ""), nullptr, "105003", "105003", asked},
             {"ban ar and smg", rules("", {"ar", "smg"}, ""), nullptr, "104006", "105003", asked},
             {"everything banned", rules("", {"ar", "smg", "sniper", "shotgun"}, ""), nullptr, "103003", "103003", asked},
             {"deny everything", rules("", {}, "t"), &deny_all, "103003", "103004",
              {"202003", "301001", "k400", "508001"}},   // k400 is built-in: deny_name does not reach it
             {"deny everything, ban ar", rules("", {"ar"}, "t"), &deny_all, "103003", "104006",
              {"202003", "301001", "k400", "508001"}},
             {"knife only", rules("", {}, "t"), &knife_only, "103003", "301005", {"301005", "301005", "301005", "301005"}},
             {"knife only, refused knife", rules("", {}, "t"), &no_baioneta, "103003", "301001",
              {"301001", "301001", "301001", "301001"}},
             {"unknown primary", rules("sniper", {}, "t"), &deny_all, "nada", "nada", {"202003", "301001", "k400", "508001"}},
         }) {
        SCOPED_TRACE(c.name);
        const auto got = loadout(c.rules, c.rule, c.primary, asked);
        EXPECT_EQ(got.primary, c.want_primary);
        EXPECT_EQ(got.others, c.want_others);
    }
    // Codes nobody knows stay, but for the knuckle mode.
    Regras knuckle;
    knuckle.sp = "knuckle";
    const lib::Json deny = deny_all;
    // The empty code is treated like an unknown one and keeps its place, so the slots do not
    // shift.
    EXPECT_EQ(loadout(rules("", {}, "t"), &deny, "103003", {"nada", "", "zzz"}).others,
              (std::vector<std::string>{"nada", "", "zzz"}));
    EXPECT_EQ(loadout(knuckle, nullptr, "103003", {"nada"}).others, (std::vector<std::string>{"323001"}));
    // Five other slots: the fifth refused one takes the last replacement too.
    EXPECT_EQ(loadout(rules("", {}, "t"), &deny, "k2", {"103003", "103003", "103003", "103003", "103003"}).others,
              (std::vector<std::string>{"202003", "301001", "407001", "508001", "508001"}));
}

TEST(Carga, FallbackAndPrimaryPieces) {
    const auto* cat = &mini_catalogue();
    // The two resolvers stand for a catalogue that knows the codes and for one that knows none.
    // The pointer captured here is to the static catalogue.
    const tagrules::Resolver resolve = [cat](std::string_view code) { return tagrules::resolve_weapon_def(cat, code); };
    const tagrules::Resolver nothing = [](std::string_view) { return std::optional<RuleWeapon>(); };
    const lib::Json deny_all = json_regras(R"({"deny_name":[""]})");
    Regras ban_ar;
    ban_ar.ban = {"ar"};
    const RuleWeapon m16 = *resolve("103003");
    // Refused: provisionally the K-2, whose class is banned: the first free class.
    EXPECT_EQ(tagrules::fallback_weapon(ban_ar, &deny_all, m16, resolve), "104006");
    // Without a resolver the refused weapon itself is judged.
    EXPECT_EQ(tagrules::fallback_weapon(ban_ar, &deny_all, *resolve("105003"), nothing), "103004");
    EXPECT_EQ(tagrules::fallback_weapon(Regras{}, &deny_all, m16, resolve), "103004");
    // An empty result means the weapon may stay; it is not a failed lookup.
    EXPECT_EQ(tagrules::fallback_weapon(Regras{}, nullptr, m16, resolve), std::nullopt);

    // Sniper mode judges the fallback's weapon: a refused sniper becomes the K-2, which is no sniper.
    Regras sniper;
    sniper.sp = "sniper";
    EXPECT_EQ(tagrules::pick_primary(sniper, &deny_all, *resolve("105003"), {}, resolve), "105003");
    // An allowed sniper in a sniper room needs no change, hence the empty result. The case above
    // returns the same code the player had, but as a replacement.
    EXPECT_EQ(tagrules::pick_primary(sniper, nullptr, *resolve("105003"), {}, resolve), std::nullopt);
    // A refused primary under slot rules takes an allowed knife of the other slots.
    const lib::Json knife_only = json_regras(R"({"allow_slots":[3]})");
    Regras tagged;
    tagged.tag = "t";
    const std::vector<RuleWeapon> others = {*resolve("202010"), *resolve("301005")};
    EXPECT_EQ(tagrules::pick_primary(tagged, &knife_only, m16, others, resolve), "301005");
    // With no side slot to take a knife from, the standard knife 301001 is used.
    EXPECT_EQ(tagrules::pick_primary(tagged, &knife_only, m16, {}, resolve), "301001");
    const auto slots = tagrules::check_slots(tagged, &knife_only, others);
    // One entry for each slot asked: the pistol is outside the allowed slot and takes the knife
    // found next to it, and the knife itself stays, which is the empty entry.
    EXPECT_EQ(slots, (std::vector<std::optional<std::string>>{"301005", std::nullopt}));
}

// ---- The pack's documents -------------------------------------------------------------------------

TEST(Pacote, TagRulesAndLoadoutThroughTheService) {
    teste::ServicoTeste local("tagrules");
    auto client = local.cliente();
    auto bytes = client.get("/static/game/tagrules.json");
    ASSERT_TRUE(bytes) << bytes.error();
    // The view reads the response's bytes in place, so bytes must live until the parse is done.
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(doc) << doc.error();
    auto cat = weapon::fetch_catalog(client);
    ASSERT_TRUE(cat);

    // The pistol rule extends its base: slots from the base, "items_off" its own.
    auto pistol = tagrules::resolve_rule(*doc, "so_pistola");
    ASSERT_TRUE(pistol);
    // The pack's rule must switch off 7 and 77, which leaves 26.
    EXPECT_EQ(tagrules::remove_items_off(Codes{7, 77, 26}, &*pistol), (Codes{26}));
    EXPECT_EQ((*pistol)["allow_slots"], json_regras("[2,3]"));
    EXPECT_TRUE(pistol->contains("nota"));

    Regras room = tagrules::parse_room_rules(json_regras(R"({"tag":"so_pistola"})"));
    const std::vector<std::string> sides = {"202010", "k2_baioneta", "407001", "508001"};
    auto got = tagrules::apply_room_loadout(room, &*pistol, &*cat, "105003", sides);
    // The sniper is refused and the knife slot's bayonet rifle is no melee weapon: the M-7;
    // the dual pistol's name is denied; grenade and smoke are outside the allowed slots.
    EXPECT_EQ(got.primary, "301001");
    EXPECT_EQ(got.others, (std::vector<std::string>{"301001", "301001", "301001", "301001"}));

    auto light = tagrules::resolve_rule(*doc, "sem_awp");
    ASSERT_TRUE(light);
    // The tag in the room must be set for the rule to be applied at all; the rule itself is passed
    // separately.
    room.tag = "sem_awp";
    got = tagrules::apply_room_loadout(room, &*light, &*cat, "103004", std::vector<std::string>{"104006", "m7", "k400", "508002"});
    EXPECT_EQ(got.primary, "103004");   // a light rifle whose name matches the pattern
    // The flash is of no allowed class: the special slot's replacement.
    EXPECT_EQ(got.others, (std::vector<std::string>{"104006", "m7", "k400", "508001"}));
    got = tagrules::apply_room_loadout(room, &*light, &*cat, "105003", std::vector<std::string>{"110001"});
    EXPECT_EQ(got.primary, "103004");
    // The replacement follows the position: 110001 is a machine gun, but it stands in the first
    // side slot and so becomes 202003.
    EXPECT_EQ(got.others, (std::vector<std::string>{"202003"}));
}

}  // namespace
