// Weapon animation sets and their name tables: the first-person tables and pack aliases,
// the weapon state tables with linked borrowing and dual-hand prefixes, clip requests
// grouped by pack (read from the local service's request log), catalogue and fallback
// builds from small catalogues over a fixture pack, the third-person class, and the report
// and sets of the pack's own weapons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "animacoes.hpp"
#include "armas.hpp"
#include "armas_animacoes.hpp"
#include "armas_royale.hpp"
#include "mundo/fp.hpp"
#include "mundo/weapon.hpp"
#include "mundo/world.hpp"
#include "pacote_servico.hpp"
#include "rede/content.hpp"
#include "servico.hpp"
#include "servico_teste.hpp"
#include "sons.hpp"

namespace {

namespace fs = std::filesystem;
using anim::SharedClip;
using Names = std::map<std::string, std::string>;

// A parse failure is reported through EXPECT, which does not stop the test. The caller then gets a
// default-constructed value, so later mismatches in the same test may only follow from the first
// message.
lib::Json json(std::string_view text) {
    auto j = lib::parse_json(text);
    EXPECT_TRUE(j) << j.error();
    return j ? *j : lib::Json();
}

// The clip has a name and a duration but no tracks. That is enough for the name tables, which
// choose by name, and for the knife's attack length, which comes from a duration.
SharedClip clip(std::string name, float duration = 1) {
    auto c = std::make_shared<anim::Clip>();
    c->name = std::move(name);
    c->duration = duration;
    return c;
}

// The order of the names is kept, because several cases list a less suitable clip first to show
// that position alone does not decide.
std::vector<SharedClip> clips(const std::vector<std::string>& names) {
    std::vector<SharedClip> out;
    for (const auto& n : names) out.push_back(clip(n));
    return out;
}

// Each entry's clip name.
Names names(const anim::ClipMap& m) {
    // A null clip is written as "<null>" instead of being dereferenced, so it shows up as a plain
    // mismatch in the comparison.
    Names out;
    for (const auto& [k, c] : m) out[k] = c ? c->name : "<null>";
    return out;
}

// The keys come out in the object's own order, and the tests compare that order. They need
// lib::Json to keep insertion order: "Idle1PV", "LoadMag1PV", "LoadBullet_Male" would come out
// differently if it sorted its keys.
std::vector<std::string> keys(const lib::Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

// ---- First-person name tables ---------------------------------------------------------------

TEST(Classe, ActionsFollowClassFolderAndMeleeRules) {
    // "want" is the whole table, compared as a map, so an action that should not be there fails a
    // case just as a missing one does.
    struct Case {
        std::string cls, folder;
        bool melee;
        std::vector<std::string> clips;
        Names want;
    };
    // Shared prefix of the clip paths. The parts after it are class folder, weapon folder and file
    // name, and the rules under test turn on these three.
    const std::string m = "Chara/SWAT_Male/1pv/";
    for (const auto& c : std::vector<Case>{
             // Letter case does not count; the weapon's own folder comes before "Common".
             {"handgun", "K5", false,
              {m + "handgun/Common/Attack.q8a", m + "Handgun/K5/ATTACK_SEMI.q8a", m + "handgun/Common/Change.q8a",
               m + "handgun/K5/Change.q8a", m + "handgun/Common/AttackIdle.q8a"},
              {{"fire", m + "Handgun/K5/ATTACK_SEMI.q8a"}, {"change", m + "handgun/K5/Change.q8a"},
               {"idle", m + "handgun/Common/AttackIdle.q8a"}}},
             {"assultrifle", "K5", false, {m + "assultrifle/Common/Attack.q8a", m + "assultrifle/K5/Attack.q8a"},
              {{"fire", m + "assultrifle/K5/Attack.q8a"}}},
             // "{}/Reload" only matches inside a longer name.
             {"assultrifle", "K2", false,
              {m + "assultrifle/K2/Reload_Long.q8a", m + "assultrifle/Common/Move_AttackIdle.q8a",
               m + "assultrifle/common/jumpstart_attackidle.q8a"},
              {{"reload", m + "assultrifle/K2/Reload_Long.q8a"}, {"move", m + "assultrifle/Common/Move_AttackIdle.q8a"},
               {"jump", m + "assultrifle/common/jumpstart_attackidle.q8a"}}},
             // A thrown weapon always has "pin"; a melee one fires "Attack_A" whatever its class.
             {"throw", "Common", false,
              {m + "throw/Common/Attack_A.q8a", m + "throw/Common/AttackC.q8a", m + "throw/Common/AttackA.q8a",
               m + "throw/Common/Change.q8a"},
              {{"fire", m + "throw/Common/AttackC.q8a"}, {"pin", m + "throw/Common/AttackA.q8a"},
               {"change", m + "throw/Common/Change.q8a"}}},
             {"throw", "Common", true, {m + "throw/Common/AttackC.q8a", m + "throw/Common/Attack_A.q8a", m + "throw/Common/AttackA.q8a"},
              {{"fire", m + "throw/Common/Attack_A.q8a"}, {"pin", m + "throw/Common/AttackA.q8a"}}},
             {"knife", "Common", true,
              {m + "knife/Common/AttackA.q8a", m + "knife/Common/Attack_A.q8a", m + "knife/Common/Attack_Stab.q8a",
               m + "knife/Common/Attack_B.q8a", m + "knife/Common/Change.q8a"},
              {{"fire", m + "knife/Common/Attack_A.q8a"}, {"stab", m + "knife/Common/Attack_Stab.q8a"},
               {"fireB", m + "knife/Common/Attack_B.q8a"}, {"change", m + "knife/Common/Change.q8a"}}},
             // Another class's clips are never taken.
             {"knife", "Common", true, {m + "handgun/Common/Attack_A.q8a"}, {}},
         }) {
        // Only these three fields differ between cases; the rest of the definition keeps its
        // defaults. A rule that came to depend on another field would need a new column in Case.
        weapon::WeaponDef w;
        w.class_name = c.cls;
        w.anim_set = c.folder;
        w.melee = c.melee;
        const auto list = clips(c.clips);
        EXPECT_EQ(names(fp::class_clip_table(w, list)), c.want) << c.cls << " " << c.folder << " " << c.melee;
    }
}

// The order of the states is checked as well as their names, because the lines below pick them by
// index: 0 is "idle", 3 is "reload" and 9 is "extOn".
TEST(Genero, ThirteenStatesWithMaleAndFemaleSwapped) {
    const auto male = fp::gender_variants(false), female = fp::gender_variants(true);
    std::vector<std::string> states;
    for (const auto& [s, n] : male) states.push_back(s);
    EXPECT_EQ(states, (std::vector<std::string>{"idle", "fire", "secondary", "reload", "change", "bolt", "fireBolt", "master",
                                                "ready", "extOn", "extOff", "extFire", "extReload"}));
    // ASSERT stops the test here, since the checks below index into the list.
    ASSERT_EQ(female.size(), 13u);
    // The candidates are listed by preference: the "1PV" names first, with the arms' own gender
    // before the other, then the plain names. Among the plain names only the own gender appears,
    // so a male never gets "LoadMagFemale" from this list.
    EXPECT_EQ(male[3].second, (std::vector<std::string>{"LoadMag1PV", "LoadMag1PVMale", "LoadMag1PVFemale", "LoadMag",
                                                        "LoadMagMale", "LoadMag_Male"}));
    EXPECT_EQ(female[3].second, (std::vector<std::string>{"LoadMag1PV", "LoadMag1PVFemale", "LoadMag1PVMale", "LoadMag",
                                                          "LoadMagFemale", "LoadMag_Female"}));
    // "Idle" does not follow the reload pattern: it has no gendered "1PV" name, and its gender
    // shows only in the last candidate, "Idle_Female_Right".
    EXPECT_EQ(female[0].second, (std::vector<std::string>{"Idle1PV", "Idle", "Idle_Right", "Idle_Female_Right"}));
    // Extension states do not depend on gender, so both lists hold the same candidates for
    // "extOn".
    EXPECT_EQ(female[9].second, male[9].second);
}

// The whole file name has to match, with letter case ignored. "my_idle.q8a" is passed over
// although it comes first and ends in "idle.q8a", "IDLE.q8a" is taken, and "attack.q8a.old" does
// not count because of its ending.
TEST(Escolha, FourStatesByFileName) {
    const auto list = clips({"W/a/my_idle.q8a", "W/b/IDLE.q8a", "W/idle_closed.q8a", "W/Attack_Closed.q8a", "W/Reload.q8a",
                             "W/Reload_Closed_Female_1PV.q8a", "W/attack_chop.q8a", "W/x/attack.q8a.old"});
    EXPECT_EQ(names(fp::pick_state_clips(list, false)),
              (Names{{"idle", "W/b/IDLE.q8a"}, {"fire", "W/Attack_Closed.q8a"}, {"secondary", "W/attack_chop.q8a"},
                     {"reload", "W/Reload.q8a"}}));
    // The same list gives another reload for female arms: the female closed clip wins over the
    // plain "Reload.q8a" that stands before it. For male arms above, the female clip is left
    // alone.
    EXPECT_EQ(names(fp::pick_state_clips(list, true))["reload"], "W/Reload_Closed_Female_1PV.q8a");
    // A state without a matching file gets no entry at all, rather than an entry with a null clip,
    // so callers can test for presence.
    EXPECT_TRUE(fp::pick_state_clips(clips({"x/my_idle.q8a", "reload_1pv.q8a.bak"}), false).empty());
}

// Action names map onto the smaller set of state names: "stab" becomes "secondary" and "fireB"
// becomes "fire". A name outside the mapping gives "idle", and that includes "secondary" itself,
// so feeding a result back in does not return the same name.
TEST(Evento, CanonicalStateNames) {
    for (auto [state, event] : std::initializer_list<std::pair<const char*, const char*>>{
             {"bolt", "bolt"}, {"fire", "fire"}, {"stab", "secondary"}, {"ready", "ready"}, {"fireB", "fire"},
             {"extOn", "extOn"}, {"change", "change"}, {"master", "master"}, {"extOff", "extOff"}, {"reload", "reload"},
             {"fireBolt", "fireBolt"}, {"secondary", "idle"}, {"pin", "idle"}, {"jump", "idle"}, {"move", "idle"}, {"", "idle"}})
        EXPECT_EQ(fp::state_event_name(state), event) << state;
}

TEST(Alias, TaggedNamesAddFirstPersonEntries) {
    // The cases turn on the tags. "LoadMag(1PV, Male)" yields two new names, with and without
    // "1PV"; "Fire_1PV" and "Idle( Female )" yield one each, the spaces being ignored. The "3PV"
    // entries, "Load_Mag(1PV)" and "Change(1PV)", whose clip is empty, add nothing.
    const lib::Json packs = json(R"J({
        "LoadMag(1PV, Male)": {"anim": "a/lm.q8a", "pack": "p"},
        "Fire_1PV": {"anim": "a/f.q8a", "pack": "p"},
        "Idle( Female )": {"anim": "a/i.q8a", "pack": "p"},
        "Fire_3PV": {"anim": "a/f3.q8a", "pack": "p"},
        "Load_Mag(1PV)": {"anim": "a/u.q8a", "pack": "p"},
        "Reload(3PV, Male)": {"anim": "a/r3.q8a", "pack": "p"},
        "Reload": {"anim": "a/r.q8a", "pack": "p"},
        "Change(1PV)": {"anim": "", "pack": "p"},
        "Reload1PV": {"anim": "a/keep.q8a", "pack": "p"},
        "Reload_1PV": {"anim": "a/other.q8a", "pack": "p"},
        "Swap1PV": {"anim": "a/none.q8a"},
        "Swap_1PV": {"anim": "a/s.q8a", "pack": "p"}})J");
    const lib::Json out = fp::convert_packs_to_1pv(packs);
    // The source keys stay in their places and new names are appended in the order in which their
    // sources appear. "Swap1PV" is not in the added list, because its key already exists and only
    // its value changes.
    auto expected = keys(packs);
    for (const char* k : {"LoadMag1PVMale", "LoadMagMale", "Fire1PV", "IdleFemale"}) expected.push_back(k);
    EXPECT_EQ(keys(out), expected);
    // The new names hold the whole source entry, pack included, so both aliases of one source
    // compare equal to it.
    EXPECT_EQ(out["LoadMag1PVMale"], packs["LoadMag(1PV, Male)"]);
    EXPECT_EQ(out["LoadMagMale"], packs["LoadMag(1PV, Male)"]);
    EXPECT_EQ(out["IdleFemale"]["anim"], "a/i.q8a");
    EXPECT_EQ(out["Reload1PV"]["anim"], "a/keep.q8a");   // a usable entry is never replaced
    EXPECT_EQ(out["Swap1PV"]["anim"], "a/s.q8a");        // an unusable one is, in its place
    // A value that is not an object comes back unchanged instead of raising an error.
    EXPECT_EQ(fp::convert_packs_to_1pv(json("[1]")), json("[1]"));
}

// ---- Weapon state tables ------------------------------------------------------------------

// A state entry of pack "p" with the clip "c/<name>.q8a".
lib::Json state(std::string_view name, std::optional<double> len = std::nullopt) {
    // The clip is named after the state, so the "anim" of a selected entry tells which state it
    // was taken from.
    lib::Json e = {{"anim", fmt::format("c/{}.q8a", name)}, {"pack", "p"}};
    // Without a length the key is left out altogether, which is not the same as a length of 0: the
    // readers of these tables treat a missing "len" as no length given.
    if (len) e["len"] = *len;
    return e;
}

// Later entries keep the order of the argument list, and the borrowing and fallback tests below
// depend on that order.
lib::Json states_of(std::initializer_list<std::string_view> names) {
    lib::Json s = lib::Json::object();
    for (auto n : names) s[std::string(n)] = state(n);
    return s;
}

TEST(Estados, LinkedGunsBorrowTheStatesTheyLack) {
    // "other" is the usual lender. It mixes "Fire" states with "Idle1PV" and "LoadBullet1PV" so
    // that a case shows which kinds of state are borrowed and which are left behind.
    lib::Json anims = {{"chr",
                        {{"own", {{"states", states_of({"Idle1PV", "LoadMag1PV", "LoadBullet_Male"})}}},
                         {"bolt", {{"states", states_of({"Idle1PV", "LoadMag1PV", "LoadBullet_Male"})}}},
                         {"same", {{"states", states_of({"Fire1PV"})}}},
                         {"plain", {{"states", states_of({"Fire1PV", "LoadMag1PV"})}}},
                         {"other", {{"states", states_of({"Fire_3PV", "Idle1PV", "LoadBullet1PV", "Fire1PV", "FireBullet"})}}}}}};
    // The key "L" is present three times on purpose. The search has to go on past elements that
    // cannot lend until it reaches the one whose "chr" is "other".
    const lib::Json weapons = json(R"({"weapons": [
        {"key": "L", "chr": "own"}, {"key": "L"}, {"key": "L", "chr": "other"}, {"key": "S", "chr": "same"},
        {"key": "B", "chr": "other"}]})");
    struct Case {
        std::string entry;
        std::vector<std::string> want;
    };
    // In the first case "own" has three states and no "Fire", so the partner's names starting with
    // "Fire" are appended: "Fire_3PV", "Fire1PV" and "FireBullet". The partner's "Idle1PV" is not
    // taken, as it belongs to neither group that can be borrowed. Types 2 and 3 with a table of
    // their own do not borrow, and neither does a "type" written as 1.0, since it must be an
    // integer.
    for (const auto& c : std::vector<Case>{
             // A rifle without "Fire" states takes the linked table's, in its order, after its own;
             // the first "L" element has the rifle's own "chr" and the second none: both passed over.
             {R"({"type": 1, "chr": "own", "linked": "L"})",
              {"Idle1PV", "LoadMag1PV", "LoadBullet_Male", "Fire_3PV", "Fire1PV", "FireBullet"}},
             // A bolt rifle lacking only "Fire": "LoadBullet1PV" is not borrowed.
             {R"({"type": 1, "chr": "bolt", "bolt": 1, "linked": "B"})",
              {"Idle1PV", "LoadMag1PV", "LoadBullet_Male", "Fire_3PV", "Fire1PV", "FireBullet"}},
             // A bolt gun lacking "LoadBullet" borrows it; a boolean "bolt" does not count.
             {R"({"type": 1, "chr": "plain", "bolt": 1, "linked": "B"})", {"Fire1PV", "LoadMag1PV", "LoadBullet1PV"}},
             {R"({"type": 1, "chr": "plain", "bolt": true, "linked": "B"})", {"Fire1PV", "LoadMag1PV"}},
             {R"({"type": 3, "chr": "own", "linked": "L"})", {"Idle1PV", "LoadMag1PV", "LoadBullet_Male"}},
             {R"({"type": 2, "chr": "own", "linked": ""})", {"Idle1PV", "LoadMag1PV", "LoadBullet_Male"}},
             // A weapon without a table borrows everything it wants from a partner with another "chr".
             {R"({"type": 2, "linked": "S"})", {"Fire1PV"}},
             {R"({"type": 1.0, "chr": "own", "linked": "L"})", {"Idle1PV", "LoadMag1PV", "LoadBullet_Male"}},
         }) {
        // The catalogue is passed by pointer because it may be absent; the null case is checked
        // after the loop.
        const lib::Json table = world::weapon_states(&weapons, anims, json(c.entry));
        EXPECT_EQ(keys(table), c.want) << c.entry;
    }
    // Borrowed entries are copies of the partner's; a missing catalogue borrows nothing.
    const auto borrowed = world::weapon_states(&weapons, anims, json(R"({"type": 1, "chr": "own", "linked": "L"})"));
    // The entry is compared as a whole, so pack and clip path must both come from the lender. A
    // borrowed state therefore plays a clip from the lender's pack.
    EXPECT_EQ(borrowed["Fire1PV"], anims["chr"]["other"]["states"]["Fire1PV"]);
    // Without a catalogue no partner can be looked up, and the weapon keeps exactly its own table.
    EXPECT_EQ(keys(world::weapon_states(nullptr, anims, json(R"({"type": 1, "chr": "own", "linked": "L"})"))),
              (std::vector<std::string>{"Idle1PV", "LoadMag1PV", "LoadBullet_Male"}));
}

// The left hand is found in two steps: an extension with a left-hand type gives an "ITEMID", and
// the catalogue element with that "item" gives the "chr" of the table. When either step fails the
// weapon's own table is the answer, never an empty one.
TEST(Estados, LeftHandTableOfADualWeapon) {
    const lib::Json anims = {{"chr",
                              {{"right", {{"states", states_of({"Idle1PV"})}}},
                               {"left", {{"states", states_of({"LoadMag1PV_DualGun_Left"})}}}}}};
    const lib::Json weapons = json(R"({"weapons": [{"item": 7, "chr": "left"}]})");
    // Only the first case reaches the left table, after skipping the plain "Dual" extension. The
    // others return the own table: item 8 is not in the catalogue, item 7 is the weapon itself,
    // the text "7" is no number and a valid extension after it is not tried, and "Dual" alone does
    // not name a left hand.
    for (auto [entry, want] : std::initializer_list<std::pair<const char*, const char*>>{
             {R"({"chr": "right", "item": 1, "ext": [{"Type": "Dual"}, {"Type": "DUAL_LEFTHAND", "ITEMID": 7}]})", "LoadMag1PV_DualGun_Left"},
             {R"({"chr": "right", "item": 1, "ext": [{"Type": "dualLeft", "ITEMID": 8}]})", "Idle1PV"},
             {R"({"chr": "right", "item": 7, "ext": [{"Type": "Dual_Left", "ITEMID": 7}]})", "Idle1PV"},
             {R"({"chr": "right", "item": 1, "ext": [{"Type": "Dual_Left", "ITEMID": "7"}, {"Type": "Dual_Left", "ITEMID": 7}]})", "Idle1PV"},
             {R"({"chr": "right", "item": 1, "ext": [{"Type": "Dual", "ITEMID": 7}]})", "Idle1PV"},
         })
        EXPECT_EQ(keys(world::left_hand_states(&weapons, anims, json(entry))), std::vector<std::string>{want}) << entry;
}

TEST(Estados, SelectionByGenderHandAndReloadFallback) {
    // "want" is a list and not a map, because the order of the selected states is part of the
    // result: it follows the state list of gender_variants, with a fallback reload at the end.
    struct Case {
        lib::Json table;
        std::string hand;
        bool female;
        std::vector<std::pair<std::string, std::string>> want;   // state, anim
    };
    lib::Json no_pack = states_of({"Idle1PV", "Idle"});
    // "Idle1PV" is normally preferred to "Idle". Blanking its pack makes it unusable, so the
    // selection has to move on to the second name.
    no_pack["Idle1PV"]["pack"] = "";
    // In the reload fallback case, four names are passed over before "LoadMagazine_Long": the
    // left-hand, ready, third-person and master ones. "LoadMagX" would also do but comes later.
    // The result lists "ready" before "reload", which shows that the fallback is added after the
    // regular states.
    for (const auto& c : std::vector<Case>{
             {states_of({"Idle", "LoadMag(1PV, Male)", "LoadMag(1PV, Female)", "FireBullet1PV", "ExtensionActivate"}), "", false,
              {{"idle", "c/Idle.q8a"}, {"reload", "c/LoadMag(1PV, Male).q8a"}, {"fireBolt", "c/FireBullet1PV.q8a"},
               {"extOn", "c/ExtensionActivate.q8a"}}},
             {states_of({"LoadMag(1PV, Male)", "LoadMag(1PV, Female)"}), "", true, {{"reload", "c/LoadMag(1PV, Female).q8a"}}},
             // The hand's dual-gun states come first.
             {states_of({"LoadMag1PV", "LoadMag1PV_DualGun_Right", "Change1PV", "Change1PV_DualGun_Right"}), "Right", false,
              {{"reload", "c/LoadMag1PV_DualGun_Right.q8a"}, {"change", "c/Change1PV_DualGun_Right.q8a"}}},
             {states_of({"LoadMag1PV", "LoadMag3PV_DualGun_Left"}), "Left", false, {{"reload", "c/LoadMag3PV_DualGun_Left.q8a"}}},
             {states_of({"LoadMag1PV", "LoadMag1PV_DualGun_Right"}), "", false, {{"reload", "c/LoadMag1PV.q8a"}}},
             // An entry without a pack is passed over for the next candidate.
             {no_pack, "", false, {{"idle", "c/Idle.q8a"}}},
             // No reload candidate: the first plain "LoadMag" state.
             {states_of({"LoadMag_Left", "LoadMagReady", "LoadMag3PV", "LoadMagMaster1", "LoadMagazine_Long", "LoadMagX"}), "", false,
              {{"ready", "c/LoadMagReady.q8a"}, {"reload", "c/LoadMagazine_Long.q8a"}}},
             {states_of({"LoadMag_Left", "LoadMag_Ready"}), "", false, {}},
         }) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& [s, e] : world::select_state_entries(c.table, c.hand, c.female)) got.emplace_back(s, e["anim"]);
        EXPECT_EQ(got, c.want) << c.table.dump() << " " << c.hand;
    }
    // The fallback reload carries no length.
    lib::Json long_reload = {{"LoadMagazine", state("LoadMagazine", 2.0)}};
    // "LoadMagazine" is not among the reload candidates, so this table reaches "reload" only
    // through the fallback.
    const auto selected = world::select_state_entries(long_reload, "", false);
    ASSERT_EQ(selected.size(), 1u);
    // The source entry has a length of 2, so its absence here means that the fallback dropped it,
    // not that the data lacked one.
    EXPECT_FALSE(selected[0].second.contains("len"));
}

TEST(Estados, SoundCuesOfWellFormedElements) {
    lib::Json table = {{"Fire1PV", state("Fire1PV", 0.1)}, {"Idle1PV", state("Idle1PV", 2)}, {"Change1PV", state("Change1PV")}};
    // A cue counts when it starts with a number followed by a text. Of these five elements the
    // first and the last qualify; the extra "c" in the last is ignored. The others have a text for
    // a time, no sound, or are no array.
    table["Fire1PV"]["snd"] = json(R"([[0.25, "Sound/Weapon/TIRO.wav"], ["x", 1], [0.5], 3, [1, "b", "c"]])");
    // The only cue of "Idle1PV" is malformed, so the state is left out of the result although it
    // has a length of 2.
    table["Idle1PV"]["snd"] = json(R"([["late", 1]])");
    table["Change1PV"]["snd"] = json(R"([[0, "Draw.WAV"]])");
    const auto sounds = world::state_sounds(table, "", false);
    // "fire" and "change" remain. ASSERT guards the lookups that follow.
    ASSERT_EQ(sounds.size(), 2u);
    const auto& fire = sounds.at("fire");
    EXPECT_FLOAT_EQ(fire.len, 0.1f);
    ASSERT_EQ(fire.cues.size(), 2u);
    EXPECT_FLOAT_EQ(fire.cues[0].time, 0.25f);
    // Sound names are lower-cased on the way in, so they can be compared directly with a list of
    // lower-case names.
    EXPECT_EQ(fire.cues[0].sound, "sound/weapon/tiro.wav");
    EXPECT_EQ(fire.cues[1].sound, "b");
    // "Change1PV" has a cue but no "len". The state is kept and its length reads as 0.
    EXPECT_FLOAT_EQ(sounds.at("change").len, 0);
}

// ---- A fixture pack through the local service ----------------------------------------------

constexpr const char* kArms = "Teste/Bracos.q8AnimPack";
// A second pack that holds a clip with the same path as one in the first, so a test can tell
// whether clips are looked up per pack or by path alone.
constexpr const char* kOther = "Teste/Outro.q8AnimPack";
// Paths under this prefix split as "Chara", "SWAT_Male", "1pv", "fuzil", then the weapon folder.
// Part 3 is the class folder and part 4 the weapon folder, which the catalogue builds read back.
const std::string kM = "Chara/SWAT_Male/1pv/fuzil/";

// One service and one pack directory serve the whole suite, while each test starts with an empty
// request log and an unused cache directory. The request counts depend on both: a leftover log
// would raise them and a leftover cache would lower them.
class PacoteDeAnimacoes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's directory.
        dir_ = fs::temp_directory_path() / ("tarvix_weaponanim_" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left behind, so that only
        // the packs written below are served.
        fs::remove_all(dir_);
        // Writes one pack. Each clip gets a single track on the bone "Body" with two equal
        // rotation keys, at 0 and at its length, so the last key time sets the duration and the
        // pose never moves. The lambda must return void for ASSERT_TRUE to compile.
        auto pack = [](const std::string& file, const std::vector<std::pair<std::string, double>>& list) {
            lib::Json doc = lib::Json::array();
            for (const auto& [name, len] : list)
                doc.push_back({{"name", name}, {"tracks", {{{"bone", "Body"}, {"times", {0, len}}, {"r", {0, 0, 0, 1, 0, 0, 0, 1}}}}}});
            // The pack is stored whole, under an empty "match". The tests also ask for it with a
            // list of clip paths and still receive the clips from this one document.
            auto ok = pacote::escrever_asset(dir_, "anims", {{"file", file}, {"match", ""}}, lib::json_dump(doc));
            ASSERT_TRUE(ok) << ok.error();
        };
        std::vector<std::pair<std::string, double>> arms;
        for (const char* n : {"F1/Idle.q8a", "F1/Move.q8a", "F1/Attack.q8a", "Common/Attack2.q8a", "F1/LoadBullet.q8a",
                              "F1/LeftIdle.q8a", "F1/LeftAttack.q8a", "F1/RightAttack.q8a", "F1/Activate.q8a",
                              "F1/Grenade_Attack.q8a"})
            arms.emplace_back(kM + n, 1);
        // This name differs from the others in separators, letter case and length. The length of 2
        // lets a test confirm that it got this very clip.
        arms.emplace_back("Chara\\SWAT_Male\\1pv\\fuzil\\F1\\RELOAD.q8a", 2);
        pack(kArms, arms);
        pack(kOther, {{kM + "F1/Idle.q8a", 3}});
        // The pack holds both "Fire.q8a" and "Attack.q8a". The state table names the first while
        // the fallback search by file name finds the second, so the clip chosen for "fire" reveals
        // which way a set was built.
        pack("W/Arma.q8AnimPack", {{"W/Arma/Idle.q8a", 2}, {"W/Arma/Fire.q8a", 0.1}, {"W/Arma/Reload.q8a", 2.4},
                                   {"W/Arma/Reload_Closed_Female_1PV.q8a", 2.5}, {"W/Arma/Attack.q8a", 0.1}});
        pack("W/Esq.q8AnimPack", {{"W/Esq/Idle.q8a", 2}, {"W/Esq/Reload.q8a", 2.6}});
        auto s = servico::Servico::iniciar({.pacote = dir_});
        ASSERT_TRUE(s) << s.error();
        srv_ = std::move(*s);
    }
    static void TearDownTestSuite() {
        // The service is shut down before the directory it serves is deleted.
        srv_.reset();
        fs::remove_all(dir_);
    }
    void SetUp() override {
        static int n = 0;
        // The client is pointed at this suite's service before each test, because the suite
        // further down points it at a service of its own.
        srv_->apontar_cliente();
        srv_->limpar_pedidos();
        // The counter gives every test a new cache path. Clients made within one test share that
        // path, so a second load in the same test can be answered without a request.
        cache_ = dir_ / ("cache" + std::to_string(n++));
    }
    // Built on demand from the path chosen in SetUp, so it must not be called before SetUp has
    // run.
    content::ContentClient client() const { return content::ContentClient::new_client(cache_); }
    // The decoded "match" texts of the "anims" requests for a pack file, in order.
    static std::vector<std::string> matches(const std::string& file) {
        std::vector<std::string> out;
        // The file name is encoded the way it appears in the request, so that both can be compared
        // as text without decoding the request first.
        const std::string enc = content::form_encode(file);
        for (const auto& p : srv_->pedidos()) {
            // The trailing "&" makes the file name match to its end; otherwise a pack whose name
            // merely begins the same way would be counted too.
            if (!p.alvo.starts_with("/a/anims/") || p.alvo.find("file=" + enc + "&") == std::string::npos) continue;
            // Every such request is expected to carry "match=".
            const auto at = p.alvo.find("match=");
            // When "match" is the last parameter there is no "&" after it and "end" is npos. The
            // length computed below is then larger than what remains, and substr stops at the end
            // of the text.
            const auto end = p.alvo.find('&', at);
            // The 6 is the length of "match=".
            out.push_back(servico::decodifica_pct(p.alvo.substr(at + 6, end - at - 6)));
        }
        return out;
    }

    static inline fs::path dir_;
    static inline std::unique_ptr<servico::Servico> srv_;
    fs::path cache_;
};

TEST_F(PacoteDeAnimacoes, NamedClipsAskOncePerPack) {
    auto c = client();
    const std::vector<world::ClipRequest> requests = {
        {"idle", kArms, kM + "F1/Idle.q8a"},
        {"idle2", kOther, "chara/swat_male/1pv/fuzil/f1/idle.q8a"},          // another pack: a load of its own
        {"again", kArms, "CHARA/SWAT_MALE/1PV/FUZIL/F1/IDLE.Q8A"},          // once in the match text
        {"reload", kArms, kM + "F1/reload.q8a"},                            // the clip's name uses "\"
        {"back", kArms, "Chara\\SWAT_Male\\1pv\\fuzil\\F1\\RELOAD.q8a"},   // a request's "\" never matches
        {"nopack", "", kM + "F1/Idle.q8a"},
        {"missing", "Teste/Nada.q8AnimPack", "x/y.q8a"},
        {"absent", kArms, kM + "F1/Nao.q8a"},
        {"twice", kArms, kM + "F1/Move.q8a"},
        {"twice", kOther, kM + "F1/Idle.q8a"},                              // the later request of a name wins
    };
    // Ten requests lead to three loads: one for each of the two fixture packs and one for the pack
    // that does not exist. The request with an empty pack asks for nothing, and requests that find
    // no clip leave no entry in the result.
    const auto got = world::load_named_clips(c, requests);
    EXPECT_EQ(names(got), (Names{{"idle", kM + "F1/Idle.q8a"},
                                 {"idle2", kM + "F1/Idle.q8a"},
                                 {"again", kM + "F1/Idle.q8a"},
                                 {"reload", "Chara\\SWAT_Male\\1pv\\fuzil\\F1\\RELOAD.q8a"},
                                 {"twice", kM + "F1/Idle.q8a"}}));
    // These compare pointers, not clip contents. The two "Idle" clips have the same name, so only
    // identity shows that each request was answered from its own pack.
    EXPECT_EQ(got.at("idle"), got.at("again"));   // shared, not copied
    EXPECT_NE(got.at("idle"), got.at("idle2"));
    EXPECT_EQ(got.at("twice"), got.at("idle2"));
    EXPECT_FLOAT_EQ(got.at("reload")->duration, 2);

    // The pack that does not exist is asked for too, which makes the third request.
    EXPECT_EQ(srv_->contar("/a/anims/"), 3u);
    const auto arms = matches(kArms);
    ASSERT_EQ(arms.size(), 1u);
    // The match text holds each lower-cased path once, in the order of first use. Separators are
    // not unified here: the request written with "\" is sent as its own item, although it finds
    // nothing, while the "/" form finds the clip whose name has "\".
    EXPECT_EQ(arms[0], "chara/swat_male/1pv/fuzil/f1/idle.q8a,chara/swat_male/1pv/fuzil/f1/reload.q8a,"
                       "chara\\swat_male\\1pv\\fuzil\\f1\\reload.q8a,chara/swat_male/1pv/fuzil/f1/nao.q8a,"
                       "chara/swat_male/1pv/fuzil/f1/move.q8a");
    // Two requests go to this pack, "idle2" and the second "twice". Their paths differ only in
    // letter case, so one item is sent.
    EXPECT_EQ(matches(kOther), std::vector<std::string>{"chara/swat_male/1pv/fuzil/f1/idle.q8a"});
    // A pack that cannot be loaded gives an empty list rather than an error.
    EXPECT_TRUE(world::load_clip_pack(c, "Teste/Nada.q8AnimPack", "").empty());
}

TEST(Pedidos, ClipTablesTurnIntoRequests) {
    const auto r = world::clip_table_requests(json(R"({"A": ["p", "x/a"], "B": [1, "x/b"], "C": "p", "D": ["p"]})"));
    // Every member yields a request, even a malformed one, with empty text for the parts it lacks.
    // A name without a usable clip therefore remains visible, and the folder lookup of a catalogue
    // build relies on that.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{r[0].name, r[0].pack, r[0].anim}), (std::vector<std::string>{"A", "p", "x/a"}));
    EXPECT_EQ((std::vector<std::string>{r[1].pack, r[1].anim, r[2].pack, r[2].anim, r[3].pack, r[3].anim}),
              (std::vector<std::string>{"", "x/b", "", "", "p", ""}));
    // Parts are counted from 0 after splitting at "/". "x/a" has part 0 "x" and part 1 "a", so
    // part 2 does not exist, which differs from an empty part.
    EXPECT_EQ(world::request_path_part(r, "A", 1), "a");
    EXPECT_EQ(world::request_path_part(r, "A", 2), std::nullopt);
    EXPECT_EQ(world::request_path_part(r, "Z", 0), std::nullopt);
    // "a//b/" splits into four parts: "a", "", "b", "". The doubled and the trailing slash each
    // leave an empty part that exists, at indexes 1 and 3.
    const std::vector<world::ClipRequest> empty_parts = {{"E", "p", "a//b/"}};
    EXPECT_EQ(world::request_path_part(empty_parts, "E", 1), "");
    EXPECT_EQ(world::request_path_part(empty_parts, "E", 3), "");
    EXPECT_TRUE(world::clip_table_requests(json("[1]")).empty());
}

// Small catalogues over the fixture pack.
lib::Json small_weapons() {
    // Each weapon opens one route through the build. "r1" has arm tables and states; "d1" finds
    // its left hand in "d1l" through item 22; "g1" shares the arm tables of "R1" but has no "chr"
    // and so no states; "f1" has an empty "anims"; and "k1" names a set that small_anims does not
    // contain.
    return json(R"({"weapons": [
        {"id": "r1", "key": "R1", "anims": "R1", "chr": "R1", "className": "AssaultRifle", "type": 1, "model": "W/Arma.q8s", "pump": 1},
        {"id": "d1", "anims": "D1", "chr": "D1R", "type": 2, "model": "W/Arma.q8s", "item": 21,
         "ext": [{"Type": "Dual_Left", "ITEMID": 22}]},
        {"id": "d1l", "chr": "D1L", "type": 2, "item": 22, "model": "W/Esq.q8s"},
        {"id": "g1", "anims": "R1", "type": 1, "model": "W/Arma.q8s", "ext": [{"Type": "GrenadeLauncher", "ITEMID": 99}]},
        {"id": "f1", "anims": "", "type": 1, "model": "W/Arma.Q8S"},
        {"id": "k1", "anims": "K1", "type": 3, "className": "Knife", "model": "W/Faca.q8s"}]})");
}

lib::Json small_anims() {
    // The states of "R1" use tagged names such as "Fire_1PV" and "LoadMag(1PV, Male)", so a build
    // finds them only after the alias step has added the plain names.
    const std::string a = kArms;
    lib::Json anims = json(R"J({"chr": {
        "R1": {"states": {
            "Idle1PV": {"anim": "W/Arma/Idle.q8a", "pack": "W/Arma.q8AnimPack", "len": 2},
            "Fire_1PV": {"anim": "W/Arma/Fire.q8a", "pack": "W/Arma.q8AnimPack", "len": 0.1, "snd": [[0.25, "Sound/Tiro.WAV"]]},
            "LoadMag(1PV, Male)": {"anim": "W/Arma/Reload.q8a", "pack": "W/Arma.q8AnimPack", "len": 2.4},
            "LoadMag(1PV, Female)": {"anim": "W/Arma/Reload_Closed_Female_1PV.q8a", "pack": "W/Arma.q8AnimPack", "len": 2.5}}},
        "D1R": {"states": {
            "Idle1PV": {"anim": "W/Arma/Idle.q8a", "pack": "W/Arma.q8AnimPack"},
            "LoadMag1PV": {"anim": "W/Arma/Reload.q8a", "pack": "W/Arma.q8AnimPack"},
            "LoadMag1PV_DualGun_Right": {"anim": "W/Arma/Reload_Closed_Female_1PV.q8a", "pack": "W/Arma.q8AnimPack", "len": 3}}},
        "D1L": {"states": {
            "Idle1PV": {"anim": "W/Esq/Idle.q8a", "pack": "W/Esq.q8AnimPack"},
            "LoadMag1PV_DualGun_Left": {"anim": "W/Esq/Reload.q8a", "pack": "W/Esq.q8AnimPack", "len": 2.6}}}}})J");
    // The arm tables hold [pack, path] pairs. Building them with lib::Json::array keeps each one a
    // two-element array inside the nested initialiser lists.
    auto pair = [&](const std::string& path) { return lib::Json::array({a, kM + path}); };
    // "R1" has arm tables for the male body only and "D1" for the female body only. Builds that
    // ask for the other body show that the existing tables are then used.
    anims["charaAnims"]["R1"]["SWAT_Male"]["1pv"]["AttackIdle"] = {
        {"RightIdle", pair("F1/Idle.q8a")}, {"Move", pair("F1/Move.q8a")}, {"LoadBullet", pair("F1/LoadBullet.q8a")},
        {"LoadMagazine", lib::Json::array({"", "Chara/SWAT_Male/1pv/fuzil"})},   // names a request, too short a path
        {"Attack", pair("F1/Attack.q8a")}, {"Attack2", pair("Common/Attack2.q8a")}};
    // "Attack" is present here as well as under "AttackIdle". The two must end up in different
    // clip maps, the extension's and the main arms'.
    anims["charaAnims"]["R1"]["SWAT_Male"]["1pv"]["Grenade"] = {{"Attack", pair("F1/Grenade_Attack.q8a")},
                                                               {"ExtensionActivate", pair("F1/Activate.q8a")}};
    anims["charaAnims"]["D1"]["SWAT_Female"]["1pv"]["AttackIdle"] = {
        {"RightIdle", pair("F1/Idle.q8a")},       {"LeftIdle", pair("F1/LeftIdle.q8a")}, {"LeftAttack", pair("F1/LeftAttack.q8a")},
        {"RightAttack", pair("F1/RightAttack.q8a")}, {"Attack2", pair("Common/Attack2.q8a")}};
    return anims;
}

anim::Skeleton one_bone() {
    // "Body" is the bone that the fixture clips have tracks for, and both matrices are the
    // identity, so one bone is all the builds in these tests need.
    anim::Skeleton s;
    anim::decompose_matrix(s, "Body", -1, tvx::Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                           tvx::Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    return s;
}

TEST_F(PacoteDeAnimacoes, CatalogueBuildFromTheArmTablesAndStates) {
    auto c = client();
    const lib::Json weapons = small_weapons(), anims = small_anims();
    // The weapon is looked up by its "key" here; other tests find the same element by its "id".
    const auto def = weapon::parse_weapon_def(weapons, "R1");
    ASSERT_TRUE(def);
    const anim::Skeleton skeleton = one_bone();
    // Both turns share one client and its cache, which matters for the request count after the
    // loop.
    for (const bool female : {false, true}) {
        SCOPED_TRACE(female);
        // Only "SWAT_Male" has tables: the female arms use them and stay female.
        const auto set = world::build_weapon_anim_set(c, &weapons, &anims, *def, &skeleton, nullptr, {}, {},
                                                      female ? "SWAT_Female" : "SWAT_Male");
        EXPECT_TRUE(set->in_catalogue);
        EXPECT_EQ(set->female, female);
        // "reload" and "bolt" both play the "LoadBullet" clip. The "LoadMagazine" entry has an
        // empty pack, so no clip can be loaded for it.
        EXPECT_EQ(names(set->arm_clips), (Names{{"idle", kM + "F1/Idle.q8a"},
                                                {"move", kM + "F1/Move.q8a"},
                                                {"fire", kM + "F1/Attack.q8a"},
                                                {"fireB", kM + "Common/Attack2.q8a"},
                                                {"reload", kM + "F1/LoadBullet.q8a"},
                                                {"bolt", kM + "F1/LoadBullet.q8a"}}));
        // The "RightIdle" path is "Chara/SWAT_Male/1pv/fuzil/F1/Idle.q8a", whose part 3 is
        // "fuzil".
        EXPECT_EQ(set->class_folder, "fuzil");   // from "RightIdle"
        // The "LoadMagazine" path has parts 0 to 3 only, so there is no part 4 to name the weapon
        // folder and "Common" stands in. The "F1" of the other entries is not consulted.
        EXPECT_EQ(set->anim_folder, "Common");   // "LoadMagazine" decides though it is short
        // The weapon's reload follows the gender that was asked for, although the arms come from
        // the male tables in both turns.
        EXPECT_EQ(names(set->weapon_clips),
                  (Names{{"idle", "W/Arma/Idle.q8a"},
                         {"fire", "W/Arma/Fire.q8a"},
                         {"reload", female ? "W/Arma/Reload_Closed_Female_1PV.q8a" : "W/Arma/Reload.q8a"}}));
        // The lengths come from the "len" of the chosen states, so the female turn must give 2.5,
        // the length of its own reload state, and not 2.4.
        EXPECT_EQ(set->state_lengths,
                  (fp::StateLengths{{"idle", 2}, {"fire", 0.1f}, {"reload", female ? 2.5f : 2.4f}}));
        ASSERT_EQ(set->state_sounds.size(), 1u);
        EXPECT_EQ(set->state_sounds.at("fire").cues.at(0).sound, "sound/tiro.wav");
        EXPECT_TRUE(set->no_bolt_cycle);   // a pump weapon without "FireBullet" states
        ASSERT_TRUE(set->skeleton);
        // The set holds a skeleton object of its own, not a pointer to the one the caller passed
        // in.
        EXPECT_NE(set->skeleton.get(), &skeleton);
        EXPECT_TRUE(set->ext_arm_clips.empty());
        EXPECT_TRUE(set->left_arm_clips.empty());
        EXPECT_EQ(set->knife_attack_length, 0);
    }
    // One request per pack: the arms, then the weapon's states.
    EXPECT_EQ(srv_->contar("/a/anims/"), 3u);

    // The launcher's table fills the extension's arm clips.
    const auto launcher = weapon::parse_weapon_def(weapons, "g1");
    ASSERT_TRUE(launcher && launcher->ext_class);
    // "g1" is built without any skeleton; the arm clips do not depend on one.
    const auto g = world::build_weapon_anim_set(c, &weapons, &anims, *launcher, nullptr, nullptr, {}, {}, "SWAT_Male");
    // The "Attack" of the "Grenade" table becomes the extension's "fire", apart from the main
    // "fire" of the same set.
    EXPECT_EQ(names(g->ext_arm_clips), (Names{{"fire", kM + "F1/Grenade_Attack.q8a"}, {"extOn", kM + "F1/Activate.q8a"}}));
    EXPECT_TRUE(g->weapon_clips.empty());   // no state table
    EXPECT_FALSE(g->no_bolt_cycle);
}

TEST_F(PacoteDeAnimacoes, DualWeaponsTakeLeftHandClipsAndHandPrefixes) {
    auto c = client();
    const lib::Json weapons = small_weapons(), anims = small_anims();
    const auto def = weapon::parse_weapon_def(weapons, "d1");
    // The left model comes from the element with item 22, reached through the weapon's "Dual_Left"
    // extension. Without it the build would have no left hand to fill.
    ASSERT_TRUE(def && def->dual_model);
    const anim::Skeleton skeleton = one_bone();
    // The male body is asked for, but "D1" has tables for the female body only, so those are used.
    const auto set = world::build_weapon_anim_set(c, &weapons, &anims, *def, &skeleton, &skeleton, {}, {}, "SWAT_Male");
    // The right hand's entries fill the main arm clips: "RightAttack" becomes "fire". The table
    // does have an "Attack2", which in a single weapon would become "fireB".
    EXPECT_EQ(names(set->arm_clips), (Names{{"idle", kM + "F1/Idle.q8a"}, {"fire", kM + "F1/RightAttack.q8a"}}));   // no "fireB"
    EXPECT_EQ(names(set->left_arm_clips), (Names{{"idle", kM + "F1/LeftIdle.q8a"}, {"fire", kM + "F1/LeftAttack.q8a"}}));
    EXPECT_EQ(set->class_folder, "fuzil");
    // "D1" has no "LoadMagazine" entry, so the attack path is the one that decides, and its part 4
    // is "F1".
    EXPECT_EQ(set->anim_folder, "F1");   // from "RightAttack"
    EXPECT_EQ(names(set->weapon_clips),
              (Names{{"idle", "W/Arma/Idle.q8a"}, {"reload", "W/Arma/Reload_Closed_Female_1PV.q8a"}}));   // "_DualGun_Right"
    // "Idle1PV" has no "len" in this table, so it gets a clip but no length entry.
    EXPECT_EQ(set->state_lengths, (fp::StateLengths{{"reload", 3}}));
    // The left weapon takes its states from the table of "D1L", with the "_DualGun_Left" reload,
    // and its clips from a different pack than the right one.
    EXPECT_EQ(names(set->left_weapon_clips), (Names{{"idle", "W/Esq/Idle.q8a"}, {"reload", "W/Esq/Reload.q8a"}}));
    EXPECT_EQ(set->left_state_lengths, (fp::StateLengths{{"reload", 2.6f}}));
    ASSERT_TRUE(set->left_skeleton);

    // Without the left model's skeleton the left weapon plays nothing.
    const auto no_left = world::build_weapon_anim_set(c, &weapons, &anims, *def, &skeleton, nullptr, {}, {}, "SWAT_Male");
    EXPECT_TRUE(no_left->left_weapon_clips.empty());
    // Only the weapon's clips depend on the left skeleton; both left arm clips are still there.
    EXPECT_EQ(names(no_left->left_arm_clips).size(), 2u);
}

TEST_F(PacoteDeAnimacoes, FallbackBuildFromClassAndModelPack) {
    auto c = client();
    const lib::Json weapons = small_weapons(), anims = small_anims();
    const anim::Skeleton skeleton = one_bone();
    const std::string a = "Chara/SWAT_Male/1pv/";
    // The list stands for arm clips loaded beforehand, with two classes mixed. A rifle must not
    // pick up the knife clips, nor the knife the rifle clips.
    const auto arms = clips({a + "assultrifle/Common/AttackIdle.q8a", a + "assultrifle/M4A1/Reload.q8a",
                             a + "knife/Common/Attack_A.q8a", a + "knife/Common/AttackIdle.q8a"});
    // The only use of this list here is the knife's attack length. The 0.7 differs from the
    // default duration of 1, so the result can be traced to this clip.
    const std::vector<SharedClip> torso = {clip("Chara/SWAT_Male/3pv/knife/Common/Up_Attack.q8a", 0.7f)};

    // An entry with an empty "anims", and a weapon the catalogue describes without the
    // animation catalogue: both fall back.
    const auto f1 = weapon::parse_weapon_def(weapons, "f1");
    const auto r1 = weapon::parse_weapon_def(weapons, "r1");
    ASSERT_TRUE(f1 && r1);
    for (const auto& [def, doc] : {std::pair{*f1, &anims}, {*r1, static_cast<const lib::Json*>(nullptr)}}) {
        SCOPED_TRACE(def.code);
        // The two turns reach the fallback by different routes, through the weapon entry and
        // through the missing document, and must give the same result.
        const auto set = world::build_weapon_anim_set(c, &weapons, doc, def, &skeleton, nullptr, arms, torso, "SWAT_Male");
        EXPECT_FALSE(set->in_catalogue);
        EXPECT_EQ(names(set->arm_clips), (Names{{"idle", a + "assultrifle/Common/AttackIdle.q8a"},
                                                {"reload", a + "assultrifle/M4A1/Reload.q8a"}}));
        // Here "fire" is "Attack.q8a", found by its file name. The catalogue build of the same
        // model takes "Fire.q8a", because its state table says so.
        EXPECT_EQ(names(set->weapon_clips), (Names{{"idle", "W/Arma/Idle.q8a"},
                                                   {"fire", "W/Arma/Attack.q8a"},
                                                   {"reload", "W/Arma/Reload.q8a"}}));
        // Folders, lengths and the bolt setting are read from the catalogue tables, so a fallback
        // set leaves them at their empty values.
        EXPECT_TRUE(set->class_folder.empty());
        EXPECT_TRUE(set->anim_folder.empty());
        EXPECT_TRUE(set->state_lengths.empty());
        EXPECT_FALSE(set->no_bolt_cycle);
        EXPECT_EQ(set->knife_attack_length, 0);
    }
    // ".Q8S" becomes ".q8AnimPack", the whole pack asked once (then from the cache).
    EXPECT_EQ(matches("W/Arma.q8AnimPack"), std::vector<std::string>{""});

    // Without a model skeleton no pack is asked for; a knife gets its attack length.
    srv_->limpar_pedidos();
    const auto knife = weapon::parse_weapon_def(weapons, "k1");
    ASSERT_TRUE(knife && knife->melee);
    // The female body is asked for although the clips in the list are under "SWAT_Male": the
    // fallback matches class and file name and does not look at the body folder.
    const auto k = world::build_weapon_anim_set(c, &weapons, &anims, *knife, nullptr, nullptr, arms, torso, "SWAT_Female");
    EXPECT_EQ(names(k->arm_clips), (Names{{"idle", a + "knife/Common/AttackIdle.q8a"}, {"fire", a + "knife/Common/Attack_A.q8a"}}));
    EXPECT_TRUE(k->weapon_clips.empty());
    EXPECT_FALSE(k->skeleton);
    // This is the duration of the "Up_Attack" clip in the third-person list, not of the
    // first-person attack, which lasts 1.
    EXPECT_FLOAT_EQ(k->knife_attack_length, 0.7f);
    EXPECT_TRUE(k->female);
    EXPECT_EQ(srv_->contar("/a/anims/"), 0u);
}

// ---- Third-person class and packs -----------------------------------------------------------

TEST(TerceiraPessoa, NamesClassAndPacksOfACode) {
    const lib::Json weapons = json(R"({"weapons": [
        {"id": "x1", "key": "Alpha", "res": "BRAVO-1", "anims": "S", "type": 1, "className": "AssaultRifle"},
        {"id": "bravo-1", "anims": "S"}]})");
    const lib::Json anims = json(R"({"charaAnims": {"S": {
        "SWAT_Female": {"1pv": {"AttackIdle": {
            "RightIdle": ["p", "Chara/SWAT_Female/1pv/cls/W/Idle.q8a"],
            "LoadMagazine": "not a pair",
            "Attack": ["p", "Chara/SWAT_Female/1pv/cls/W9/Attack.q8a"]}},
                        "3pv": {"AttackIdle_Left": {
            "Idle": ["P1", "Chara/SWAT_Female/3pv/A.q8a"], "Move": ["P2", "Chara/SWAT_Female/3pv/B.q8a"],
            "Again": ["P1", "chara/swat_female/3pv/a.Q8A"], "Other": ["P1", "Chara/SWAT_Female/3pv/C.q8a"],
            "NoPack": ["", "x"], "Bad": 3}}},
        "SWAT_Male": {"3pv": {"AttackIdle": {"Idle": [1, "y"]}}}}}})");
    // Found by "res" in other letter case, before the later element whose "id" is that text.
    const auto info = world::weapon_3pv_info(weapons, anims, "Bravo-1");
    ASSERT_TRUE(info);
    // The names are lower-cased and free of repeats: "bravo-1" appears once, although it is both
    // the code asked for and the element's "res".
    EXPECT_EQ(info->names, (std::vector<std::string>{"bravo-1", "x1", "alpha"}));
    EXPECT_EQ(info->cls.class_folder, "cls");
    EXPECT_EQ(info->cls.anim_folder, "W9");   // "LoadMagazine" is no pair: "Attack" decides
    EXPECT_EQ(info->cls.anim_class, "assultrifle");
    EXPECT_TRUE(info->male_requests.empty());   // its only entry has no text pack
    // Paths are grouped by pack in order of first use and joined with commas. "Again" repeats the
    // first path in other letter case and is dropped, and entries without a usable pack or pair
    // add nothing.
    EXPECT_EQ(info->female_requests, (world::PackRequests{{"P1", "chara/swat_female/3pv/a.q8a,chara/swat_female/3pv/c.q8a"},
                                                          {"P2", "chara/swat_female/3pv/b.q8a"}}));
    // An unknown code gives no result, and so does a set that has no body tables. A set with an
    // empty "3pv" table is enough for a result, as the loop below shows.
    EXPECT_FALSE(world::weapon_3pv_info(weapons, anims, "zz"));
    EXPECT_FALSE(world::weapon_3pv_info(weapons, json(R"({"charaAnims": {"S": {}}})"), "x1"));

    // The class by "type" and "className"; a set without first-person tables.
    struct Case {
        // "type" is kept as JSON text so that the cases can use whole numbers, fractions and
        // quoted text alike.
        std::string type, class_name, want;
    };
    // Type 4 or above means "throw" and overrides the class name, as 5 with "Knife" shows; the
    // class name can also lead there, as 1 with "Throwing" does. 2 and 3 give "handgun" and
    // "knife". Everything else, including 0, -2, 2.5 and the quoted "2", falls to "assultrifle".
    for (const auto& c : std::vector<Case>{{"5", "Knife", "throw"},   {"1", "Throwing", "throw"}, {"2", "HandGun", "handgun"},
                                           {"3", "Knife", "knife"},   {"0", "", "assultrifle"},   {"-2", "", "assultrifle"},
                                           {"2.5", "", "assultrifle"}, {"\"2\"", "", "assultrifle"}, {"4", "", "throw"}}) {
        // Doubled braces are literal braces for fmt; only the two single pairs are filled in.
        const lib::Json w = json(fmt::format(R"({{"weapons": [{{"id": "t", "anims": "S", "type": {}, "className": "{}"}}]}})",
                                             c.type, c.class_name));
        const auto i = world::weapon_3pv_info(w, json(R"({"charaAnims": {"S": {"SWAT_Male": {"3pv": {}}}}})"), "T");
        ASSERT_TRUE(i) << c.type;
        EXPECT_EQ(i->cls.anim_class, c.want) << c.type << " " << c.class_name;
        // With no first-person tables to read a path from, the class folder is the lower-cased
        // "className" and the weapon folder is "Common".
        EXPECT_EQ(i->cls.class_folder, lib::to_lower(c.class_name));
        EXPECT_EQ(i->cls.anim_folder, "Common");
    }
    EXPECT_EQ(world::entry_path_part(json(R"({"a": ["p", "x/y/z"]})"), "a", 2), "z");
    // A single text is not a [pack, path] pair, so there is no path to split, even for part 0.
    EXPECT_EQ(world::entry_path_part(json(R"({"a": ["x/y/z"]})"), "a", 0), std::nullopt);
}

// ---- The pack's weapons ---------------------------------------------------------------------

class Armas : public ::testing::Test {
protected:
    // The service is held through a raw pointer so that it is destroyed in TearDownTestSuite, and
    // not at some point during program exit.
    static void SetUpTestSuite() { local = new teste::ServicoTeste("weaponanim"); }
    static void TearDownTestSuite() {
        delete local;
        local = nullptr;
    }
    // This resets only the client's target and the request log. Each test asks for a client under
    // a name of its own, so the tests do not share one.
    void SetUp() override {
        local->servico->apontar_cliente();
        local->servico->limpar_pedidos();
    }
    static inline teste::ServicoTeste* local = nullptr;
};

TEST_F(Armas, ReportShowsHowEachWeaponResolves) {
    auto c = local->cliente("relatorio");
    // "103004" is given twice and "nada" is unknown. The report must have one entry for the first
    // and an error entry for the second.
    const std::vector<std::string> codes = {"103004", "202010", "103015", "301001", "nada", "103004"};
    const lib::Json report = world::setup_character_weapon_anims(c, codes);
    EXPECT_EQ(keys(report), (std::vector<std::string>{"103004", "202010", "103015", "301001", "nada"}));
    EXPECT_EQ(report["nada"], json(R"({"erro": "fora do catalogo"})"));

    const lib::Json& k2 = report["103004"];
    // This plain rifle has none of the optional parts, so the left-hand keys "la", "lmodel" and
    // "lw" and the extension key "x1m" are absent rather than empty.
    EXPECT_EQ(keys(k2), (std::vector<std::string>{"name", "cls", "anim", "ucls3", "uanim3", "wcls", "model", "slot", "cat", "a1m",
                                                  "a1f", "wm", "wf"}));
    EXPECT_EQ(k2["name"], "K-2");
    EXPECT_EQ(k2["cls"], "assultrifle");
    EXPECT_EQ(k2["anim"], "K2");
    EXPECT_EQ(k2["ucls3"], "assultrifle");
    EXPECT_EQ(k2["uanim3"], "K2");
    EXPECT_EQ(k2["wcls"], "assultrifle");
    EXPECT_EQ(k2["model"], pacote::ARMA_K2);
    EXPECT_EQ(k2["slot"], 1);
    EXPECT_EQ(k2["cat"], true);
    // Clip names are lower-cased in the report. The sets themselves keep the spelling of the pack,
    // as the later tests that compare names show.
    EXPECT_EQ(k2["a1m"]["reload"], "chara/swat_male/1pv/assultrifle/k2/reload.q8a");
    EXPECT_EQ(k2["a1f"]["idle"], "chara/swat_female/1pv/assultrifle/common/attackidle.q8a");
    EXPECT_EQ(k2["wm"]["reload"], "weapon/k-2/k-2/reload_closed_male_1pv.q8a");
    EXPECT_EQ(k2["wf"]["reload"], "weapon/k-2/k-2/reload_closed_female_1pv.q8a");
    EXPECT_EQ(k2["wm"]["change"], "weapon/k-2/k-2/change.q8a");

    const lib::Json& dual = report["202010"];
    EXPECT_EQ(dual["cls"], "handgun");
    EXPECT_EQ(dual["anim"], "DualBeretta");
    EXPECT_EQ(dual["slot"], 2);
    // The whole object is compared, so a left-hand action beyond these four would fail as well.
    EXPECT_EQ(dual["la"], json(R"({"fire": "chara/swat_male/1pv/handgun/dualberetta/attack_left.q8a",
                                  "idle": "chara/swat_male/1pv/handgun/dualberetta/idle_left.q8a",
                                  "jump": "chara/swat_male/1pv/handgun/dualberetta/jumpstart_left.q8a",
                                  "move": "chara/swat_male/1pv/handgun/dualberetta/move_left.q8a"})"));
    EXPECT_EQ(dual["lmodel"], pacote::ARMA_BERETTA_L);
    // Each hand's model has its own reload clip: "beretta_l" for the left and "beretta_r" for the
    // right.
    EXPECT_EQ(dual["lw"]["reload"], "weapon/beretta/beretta_l/reload.q8a");
    EXPECT_EQ(dual["wm"]["reload"], "weapon/beretta/beretta_r/reload.q8a");
    EXPECT_FALSE(dual["a1m"].contains("fireB"));

    const lib::Json& launcher = report["103015"];
    // The extension shows in two places: the arms' action is "fire" in the extension's own table,
    // while the weapon's is a separate state, "extFire".
    EXPECT_EQ(launcher["x1m"]["fire"], "chara/swat_male/1pv/assultrifle/m203/attack.q8a");
    EXPECT_EQ(launcher["wm"]["extFire"], "weapon/m4a1_m203/m4a1_m203/attack_ext.q8a");

    const lib::Json& knife = report["301001"];
    // The knife has no animation set, so the two classes read from the tables are empty. "wcls"
    // comes from the weapon's own entry and is still filled.
    EXPECT_EQ(knife["cat"], false);
    EXPECT_EQ(knife["cls"], "");
    EXPECT_EQ(knife["ucls3"], "");
    EXPECT_EQ(knife["wcls"], "knife");
    EXPECT_FALSE(knife.contains("a1m"));
}

TEST_F(Armas, WeaponTablesFillTheCacheWithTorsoPacks) {
    auto c = local->cliente("tabelas");
    const std::vector<std::string> codes = {"103004", "K2_Baioneta", "nada"};
    // The unknown code does not keep the others from being loaded.
    world::load_weapon_tables(c, codes);
    // One pack per body; the bayonet rifle shares the K-2's set and finds it in the cache.
    EXPECT_EQ(local->servico->contar("/a/anims/"), 2u);
    const auto info = world::weapon_3pv_info(*weapon::fetch_catalog(c), *world::fetch_weapon_anims(c), "k2_baioneta");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->names, (std::vector<std::string>{"k2_baioneta", "103020"}));
    ASSERT_EQ(info->female_requests.size(), 1u);
    EXPECT_EQ(info->female_requests[0].first, pacote::pacote_animacoes("SWAT_Female", "Assault"));
    // This asks for the same pack and the same match text that load_weapon_tables used, so it is
    // answered from the cache. A difference in the match text would raise the request count
    // checked below.
    const auto torso = world::load_clip_pack(c, info->female_requests[0].first, info->female_requests[0].second);
    EXPECT_EQ(torso.size(), 4u);
    for (const auto& t : torso) EXPECT_NE(t->name.find("SWAT_Female/3pv/assultrifle/"), std::string::npos) << t->name;
    EXPECT_EQ(local->servico->contar("/a/anims/"), 2u);
}

// Every set of the pack resolves on the weapon models it is built for: the weapon clips
// drive bones of the model, the cues name sounds the pack has.
TEST_F(Armas, PackSetsPlayOnTheirModels) {
    auto c = local->cliente("conjuntos");
    const auto weapons = weapon::fetch_catalog(c);
    const auto anims = world::fetch_weapon_anims(c);
    ASSERT_TRUE(weapons && anims);
    std::set<std::string> sounds;
    for (const auto& s : pacote::sons_pacote()) sounds.insert(s.nome);

    // Both lists are lower limits: the loop checks that each name is present and accepts further
    // ones. The fallback test at the end compares exactly.
    struct Case {
        std::string code;
        std::vector<std::string> arm_actions, weapon_states;
    };
    for (const auto& k : std::vector<Case>{
             {"103004", {"idle", "move", "fire", "reload", "change", "jump"}, {"idle", "fire", "reload", "change"}},
             {"105003", {"idle", "fire", "reload", "bolt"}, {"idle", "fire", "reload", "bolt", "change"}},
             {"106001", {"idle", "fire", "reload", "bolt", "fireBolt", "ready"}, {"idle", "fire", "fireBolt", "bolt", "ready"}},
             {"103015", {"idle", "fire", "extOn", "extOff"}, {"idle", "fire", "reload", "extOn", "extOff", "extFire", "extReload"}},
             {"202010", {"idle", "move", "fire", "reload", "change", "jump"}, {"idle", "fire", "reload", "change"}},
             {"103020", {"idle", "fire", "reload"}, {"idle", "fire", "reload", "change"}},
         }) {
        SCOPED_TRACE(k.code);
        const auto def = weapon::parse_weapon_def(*weapons, k.code);
        ASSERT_TRUE(def);
        auto model = weapon::build_weapon_model(c, def->model, def->tex_swap, 64);
        ASSERT_TRUE(model) << model.error();
        // Stays empty for weapons with one model, and the builds below then get a null left
        // skeleton.
        std::optional<chara::SkinnedModel> left;
        if (def->dual_model) {
            auto l = weapon::build_weapon_model(c, *def->dual_model, def->dual_tex_swap, 64);
            ASSERT_TRUE(l) << l.error();
            left = std::move(*l);
        }
        for (const char* folder : {"SWAT_Male", "SWAT_Female"}) {
            // The lists for the fallback are empty, so the arm clips can only come from the
            // catalogue tables.
            const auto set = world::build_weapon_anim_set(c, &*weapons, &*anims, *def, &model->skeleton,
                                                          left ? &left->skeleton : nullptr, {}, {}, folder);
            EXPECT_TRUE(set->in_catalogue);
            for (const auto& a : k.arm_actions) EXPECT_TRUE(set->arm_clips.contains(a)) << folder << " " << a;
            for (const auto& s : k.weapon_states) EXPECT_TRUE(set->weapon_clips.contains(s)) << folder << " " << s;
            // Arms of one body must not be given clips of the other, which would happen if the
            // build had to use the other body's tables.
            for (const auto& [name, cl] : set->arm_clips)
                EXPECT_NE(cl->name.find(std::string("Chara/") + folder + "/1pv/"), std::string::npos) << cl->name;
            // Compares the number of bones that received a track with the number of tracks. If one
            // of three tracks names a bone the model lacks, 2 bones are bound and the check fails.
            // A clip without tracks is rejected first, since 0 bones and 0 tracks would otherwise
            // count as equal.
            auto binds_fully = [](const SharedClip& cl, const anim::Skeleton& sk) {
                const auto b = anim::bind_clip(cl, sk);
                const auto bound = std::count_if(b.track_of_bone.begin(), b.track_of_bone.end(), [](const auto& t) { return t.has_value(); });
                return !cl->tracks.empty() && static_cast<std::size_t>(bound) == cl->tracks.size();
            };
            for (const auto& [name, cl] : set->weapon_clips) EXPECT_TRUE(binds_fully(cl, model->skeleton)) << cl->name;
            // For a weapon with one model this map is empty, so the left skeleton is not touched
            // when "left" has no value.
            for (const auto& [name, cl] : set->left_weapon_clips) EXPECT_TRUE(binds_fully(cl, left->skeleton)) << cl->name;
            for (const auto& [name, s] : set->state_sounds)
                for (const auto& cue : s.cues) EXPECT_TRUE(sounds.contains(cue.sound)) << cue.sound;
            EXPECT_EQ(set->no_bolt_cycle, false);
            if (def->dual_model) {
                EXPECT_EQ(names(set->left_weapon_clips).size(), 4u);
                EXPECT_EQ(set->left_arm_clips.size(), 4u);
            }
        }
    }
    // The bayonet rifle fires with the K-2's borrowed state and stabs with its blade table.
    const auto bayonet = weapon::parse_weapon_def(*weapons, "103020");
    // No skeleton is passed, yet the state clips are loaded: in a catalogue build the main
    // weapon's clips do not need one, unlike those of the fallback and of the left hand.
    const auto set = world::build_weapon_anim_set(c, &*weapons, &*anims, *bayonet, nullptr, nullptr, {}, {}, "SWAT_Male");
    EXPECT_EQ(set->weapon_clips.at("fire")->name, pacote::clipe_arma(pacote::ARMA_K2, "Attack.q8a"));
    EXPECT_EQ(set->ext_arm_clips.at("fire")->name, "Chara/SWAT_Male/1pv/assultrifle/K2/Attack_Bayonet.q8a");
}

// Every royale weapon of its own has its own arm set: its folder's reload and draw (in first
// and third person), not its class's; a bolt action has its bolt, in the arms, on its model
// and with its cue, as the AWP has.
TEST_F(Armas, RoyaleWeaponsHaveTheirOwnSetsAndBoltActionsTheirBolt) {
    auto c = local->cliente("royale");
    const auto weapons = weapon::fetch_catalog(c);
    const auto anims = world::fetch_weapon_anims(c);
    ASSERT_TRUE(weapons && anims);
    // Counts the bolt actions met in the loop. The final check fails if none were met, in which
    // case the bolt checks would have passed without testing anything.
    std::size_t ferrolhos = 0;
    for (const pacote::ArmaRoyale& a : pacote::ARMAS_ROYALE) {
        // Weapons that the catalogue already had are skipped; the expectations below hold for
        // those that got a set of their own.
        if (pacote::ja_no_catalogo(a.item)) continue;
        SCOPED_TRACE(a.pasta);
        const auto def = weapon::parse_weapon_def(*weapons, std::to_string(a.item));
        ASSERT_TRUE(def);
        const bool ferrolho = pacote::tem_ferrolho(a);
        ferrolhos += ferrolho;
        EXPECT_EQ(def->bolt, ferrolho);
        auto model = weapon::build_weapon_model(c, def->model, def->tex_swap, 64);
        ASSERT_TRUE(model) << model.error();
        // The slashes on both sides make the folder match as a whole: "/K2/" is not found in a
        // path that has "/K2X/".
        const std::string pasta = fmt::format("/{}/", a.pasta);
        for (const char* folder : {"SWAT_Male", "SWAT_Female"}) {
            const auto set = world::build_weapon_anim_set(c, &*weapons, &*anims, *def, &model->skeleton, nullptr, {}, {},
                                                          folder);
            EXPECT_TRUE(set->in_catalogue) << folder;
            EXPECT_EQ(set->anim_folder, a.pasta) << folder;
            for (const char* acao : {"reload", "change"}) {
                // ASSERT comes first because the next line looks the action up with at(), which
                // throws when it is missing.
                ASSERT_TRUE(set->arm_clips.contains(acao)) << folder << " " << acao;
                EXPECT_NE(set->arm_clips.at(acao)->name.find(pasta), std::string::npos) << set->arm_clips.at(acao)->name;
            }
            // Equality works in both directions: a bolt action must have the clip, and any other
            // weapon must not.
            EXPECT_EQ(set->arm_clips.contains("bolt"), ferrolho) << folder;
            EXPECT_EQ(set->weapon_clips.contains("bolt"), ferrolho) << folder;
            EXPECT_FALSE(set->no_bolt_cycle);
            if (!ferrolho) continue;
            EXPECT_EQ(set->arm_clips.at("bolt")->name, fmt::format("Chara/{}/1pv/assultrifle/{}/LoadBullet.q8a", folder, a.pasta));
            EXPECT_EQ(set->weapon_clips.at("bolt")->name, pacote::clipe_arma(def->model, "LoadBullet.q8a"));
            ASSERT_TRUE(set->state_sounds.contains("bolt"));
            // Cue names are lower-cased when the states are read, so the expected name is
            // lower-cased before the comparison.
            EXPECT_EQ(set->state_sounds.at("bolt").cues.at(0).sound, lib::to_lower(pacote::SONS_CUES[3]));
        }
        const auto info = world::weapon_3pv_info(*weapons, *anims, std::to_string(a.item));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->cls.anim_folder, a.pasta);
        const auto torso = world::load_clip_pack(c, info->male_requests.at(0).first, info->male_requests.at(0).second);
        // The folder ends in "/", so this looks for a clip directly inside the weapon's own folder
        // whose name starts with "Up_Reload".
        EXPECT_TRUE(std::ranges::any_of(torso, [&](const SharedClip& t) { return t->name.find(pasta + "Up_Reload") != std::string::npos; }));
    }
    EXPECT_EQ(ferrolhos, 3u);   // M24, Kar98k, AWM
}

// Weapons without a set fall back to their class over the arms' clips and the pack beside
// their model.
TEST_F(Armas, PackWeaponsWithoutASetFallBack) {
    auto c = local->cliente("reserva");
    const auto weapons = weapon::fetch_catalog(c);
    const auto anims = world::fetch_weapon_anims(c);
    ASSERT_TRUE(weapons && anims);
    std::vector<SharedClip> arms, torso;
    // The clips of five packs are pooled, so that the fallback has to pick the right class out of
    // a mixed list. The path prefix in each request separates first-person clips from third-person
    // ones.
    for (const char* kind : {"Assault", "Assault3", "HandGun", "Knife", "Throw"}) {
        const std::string pack = pacote::pacote_animacoes("SWAT_Female", kind);
        for (auto& cl : world::load_clip_pack(c, pack, "chara/swat_female/1pv/")) arms.push_back(cl);
        for (auto& cl : world::load_clip_pack(c, pack, "chara/swat_female/3pv/")) torso.push_back(cl);
    }
    // The definition is optional because the lookup can fail; ASSERT_TRUE below stops the test
    // before it is used. One case comes from builtin_rifle and not from the catalogue.
    struct Case {
        std::optional<weapon::WeaponDef> def;
        std::vector<std::string> arm_actions, weapon_states;
    };
    for (const auto& k : std::vector<Case>{
             {weapon::parse_weapon_def(*weapons, "104006"), {"idle", "move", "fire", "reload", "change", "jump"}, {"idle", "fire", "reload"}},
             {weapon::parse_weapon_def(*weapons, "202003"), {"idle", "move", "fire", "reload", "change", "jump"}, {"idle", "fire", "reload"}},
             {weapon::builtin_rifle("aug"), {"idle", "move", "fire", "reload", "change", "jump"}, {"idle", "fire", "reload"}},
             {weapon::parse_weapon_def(*weapons, "301001"), {"idle", "move", "fire", "stab", "fireB", "change", "jump"},
              {"idle", "fire", "secondary"}},
             {weapon::parse_weapon_def(*weapons, "407001"), {"idle", "move", "fire", "change", "jump", "pin"}, {"idle", "fire"}},
         }) {
        ASSERT_TRUE(k.def);
        SCOPED_TRACE(k.def->code);
        auto model = weapon::build_weapon_model(c, k.def->model, k.def->tex_swap, 64);
        ASSERT_TRUE(model) << model.error();
        const auto set = world::build_weapon_anim_set(c, &*weapons, &*anims, *k.def, &model->skeleton, nullptr, arms, torso,
                                                      "SWAT_Female");
        // Both catalogues are passed in here, so the fallback is due to these weapons having no
        // set, not to a missing document.
        EXPECT_FALSE(set->in_catalogue);
        std::vector<std::string> got_arms, got_states;
        for (const auto& [a, cl] : set->arm_clips) got_arms.push_back(a);
        for (const auto& [s, cl] : set->weapon_clips) got_states.push_back(s);
        // The clip maps are read in key order, while the expected lists are written in a readable
        // order, so the latter are sorted before the comparison.
        auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        EXPECT_EQ(got_arms, sorted(k.arm_actions));
        EXPECT_EQ(got_states, sorted(k.weapon_states));
        // Holds in both directions: a melee weapon must have found an attack length among the
        // third-person clips, and any other weapon must have none.
        EXPECT_EQ(set->knife_attack_length > 0, k.def->melee);
        // The knife and the thrown weapon have no reload. Where there is one, the female body must
        // get the female closed clip and not the plain one.
        if (set->weapon_clips.contains("reload")) {
            EXPECT_NE(set->weapon_clips.at("reload")->name.find("Reload_Closed_Female_1PV"), std::string::npos);
        }
    }
}

}  // namespace
