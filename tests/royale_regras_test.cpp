// The battle royale's frame rules: loot in reach (taken by itself, prompted, focused, asked
// for at most once per 1.5 s an id), zone damage reported once a second outside the ring,
// the bombardment played in its order with its damage and sounds; the pick-up rule and the
// loot texts; the offline scenario around the player.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "modos/royale.hpp"

namespace {

using online::LootEntry;
using online::PickupState;
using online::RoyalePhase;
using online::RoyaleState;

weapon::LoadoutSummary rifle_e_pistola() {
    weapon::LoadoutSummary l;
    l.ammo_classes = {"ar", "hg"};
    l.throwables = {407001};
    l.first_item = 103059;
    l.handgun_item = 202007;
    l.first_melee = false;
    l.hp = 100;
    return l;
}

LootEntry item_do_saque(const char* id, char k, const char* v, royale::Vec3 p = {0, 0, 0}) {
    return {.id = id, .v = v, .k = k, .p = p, .g = false};
}

// An active match started long ago with its zone far around the player.
RoyaleState em_jogo() {
    RoyaleState r;
    royale::setup_match(r, *lib::parse_json(R"({"zc":[0,0,1000],"zs":3})"), "arena", "eu");
    r.start = 0;
    return r;
}

std::vector<std::string> enviados(RoyaleState& r) {
    std::vector<std::string> out;
    for (const lib::Json& m : r.outbox) out.push_back(lib::json_dump(m));
    r.outbox.clear();
    return out;
}

std::string pick(const char* id) { return std::string(R"({"t":"brpick","id":")") + id + "\"}"; }

}  // namespace

TEST(RoyaleRegras, PickupRuleTable) {
    RoyaleState r;
    r.helmet = 1;
    r.vest = 2;
    const weapon::LoadoutSummary l = rifle_e_pistola();
    struct Case { char k; const char* v; PickupState state; std::int32_t cmp; const char* detail; };
    for (const Case& c : std::initializer_list<Case>{
             {'a', "ar", PickupState::Take, 0, "+2 pentes"},
             {'a', "sr", PickupState::Full, 0, "+2 pentes"},
             {'h', "2", PickupState::Swap, 1, "Lv2 + (seu Lv1)"},
             {'v', "2", PickupState::Full, 0, "Lv2 = (seu Lv2)"},
             {'v', "1", PickupState::Full, -1, "Lv1 - (seu Lv2)"},
             {'m', "0", PickupState::Full, 0, "+40 HP"},
             {'w', "202007", PickupState::Full, 0, "Troca a sua pistola"},
             {'w', "202002", PickupState::Swap, 0, "Troca a sua pistola"},
             {'w', "103059", PickupState::Full, 0, "Arma primária"},
             {'w', "104004", PickupState::Swap, 0, "Troca a sua primária"},
             {'g', "407001", PickupState::Full, 0, "+1"},
             {'s', "508001", PickupState::Take, 0, "+1"},
             // Values read as signed decimals: a sign, digits only; anything else reads 0.
             {'h', "+2", PickupState::Swap, 1, "Lv+2 + (seu Lv1)"},
             {'h', "1x", PickupState::Full, -1, "Lv1x - (seu Lv1)"},
             {'v', "99999999999999999999", PickupState::Full, -1, "Lv99999999999999999999 - (seu Lv2)"},
             {'w', "+202007", PickupState::Full, 0, "Troca a sua pistola"},
             {'w', "-", PickupState::Swap, 0, "Troca a sua primária"},
             {'g', "+407001", PickupState::Full, 0, "+1"},
             {'g', "-407001", PickupState::Take, 0, "+1"},
             {'z', "407001", PickupState::Full, 0, "+1"},
             {'z', "1", PickupState::Take, 0, "+1"},
         }) {
        const LootEntry e = item_do_saque("x", c.k, c.v);
        const auto [state, cmp] = royale::pickup_state(r, e, l);
        EXPECT_EQ(state, c.state) << c.k << c.v;
        EXPECT_EQ(cmp, c.cmp) << c.k << c.v;
        EXPECT_EQ(royale::pickup_detail(r, e, state, cmp), c.detail) << c.k << c.v;
    }
    // Wearing nothing: take, and the detail ends after the sign.
    r.helmet = 0;
    const LootEntry capacete = item_do_saque("x", 'h', "2");
    EXPECT_EQ(royale::pickup_state(r, capacete, l), std::pair(PickupState::Take, 1));
    EXPECT_EQ(royale::pickup_detail(r, capacete, PickupState::Take, 1), "Lv2 +");
    // A knife first: any rifle is taken; a hurt player takes a medical kit.
    weapon::LoadoutSummary faca = l;
    faca.first_melee = true;
    faca.hp = 99.5f;
    EXPECT_EQ(royale::pickup_state(r, item_do_saque("x", 'w', "103059"), faca).first, PickupState::Take);
    EXPECT_EQ(royale::pickup_state(r, item_do_saque("x", 'm', "0"), faca).first, PickupState::Take);
}

TEST(RoyaleRegras, LootLabels) {
    RoyaleState r;
    r.models.item_names[103059] = "Rifle X";
    struct Case { char k; const char* v; const char* label; };
    for (const Case& c : std::initializer_list<Case>{{'a', "smg", "Munição SMG"}, {'a', "ar", "Munição Rifle"},
                                                     {'a', "sr", "Munição Sniper"}, {'a', "sg", "Munição Shotgun"},
                                                     {'a', "hg", "Munição Pistola"}, {'g', "1", "Granada"},
                                                     {'h', "3", "Capacete Militar Lv3"}, {'s', "1", "Smoke"},
                                                     {'v', "1", "Colete Militar Lv1"}, {'w', "+103059", "Rifle X"},
                                                     {'w', "999", "Arma"}, {'m', "", "Kit Médico"},
                                                     {'z', "1", "Kit Médico"}, {'w', "abc", "Arma"}})
        EXPECT_EQ(royale::pickup_label(r, c.k, c.v), c.label) << c.k << c.v;
}

TEST(RoyaleRegras, LootInReach) {
    RoyaleState r = em_jogo();
    const weapon::LoadoutSummary l = rifle_e_pistola();
    // Ammunition 2.9 away and 2.4 below: asked for at once, again 1.5 s later while there.
    r.loot["a"] = item_do_saque("a", 'a', "ar", {2.9f, -2.4f, 0});
    r.loot["longe"] = item_do_saque("longe", 'a', "ar", {3.1f, 0, 0});
    r.loot["alto"] = item_do_saque("alto", 'a', "ar", {0, 2.6f, 0});
    royale::update(r, 10, {0, 0, 0}, false, false, l, "103059", false);
    EXPECT_EQ(enviados(r), (std::vector<std::string>{pick("a")}));
    for (float t = 10.1f; t < 12; t += 0.1f) royale::update(r, t, {0, 0, 0}, false, false, l, "103059", false);
    EXPECT_EQ(enviados(r), (std::vector<std::string>{pick("a")}));
    EXPECT_TRUE(r.prompts.empty());

    // Prompts: state 2 after the others, nearer first; the focus taken while use is held.
    r.loot.clear();
    r.loot["cheio"] = item_do_saque("cheio", 'w', "103059", {1, 0, 0});
    r.loot["troca"] = item_do_saque("troca", 'w', "104004", {2.5f, 0, 0});
    r.loot["kit"] = item_do_saque("kit", 'm', "0", {0, 0, 2});
    weapon::LoadoutSummary ferido = l;
    ferido.hp = 50;
    royale::update(r, 20, {0, 0, 0}, false, false, ferido, "103059", false);
    ASSERT_EQ(r.prompts.size(), 3u);
    EXPECT_EQ(r.prompts[0].id, "kit");
    EXPECT_EQ(r.prompts[1].id, "troca");
    EXPECT_EQ(r.prompts[2].id, "cheio");
    EXPECT_EQ(r.focus, "kit");
    EXPECT_TRUE(r.outbox.empty());
    royale::update(r, 20.1f, {0, 0, 0}, false, false, ferido, "103059", true);
    EXPECT_EQ(enviados(r), (std::vector<std::string>{pick("kit")}));

    // Everything in reach full: no focus, the use key sends nothing.
    r.loot.erase("kit");
    r.loot.erase("troca");
    royale::update(r, 30, {0, 0, 0}, false, false, l, "103059", true);
    EXPECT_EQ(r.prompts.size(), 1u);
    EXPECT_FALSE(r.focus);
    EXPECT_TRUE(r.outbox.empty());

    // Falling, dead or after the end: nothing in reach.
    r.loot["a"] = item_do_saque("a", 'a', "ar");
    for (int caso = 0; caso < 3; ++caso) {
        r.phase = caso == 0 ? RoyalePhase::Queda : RoyalePhase::Fora;
        royale::update(r, 40, {0, 0, 0}, caso == 1, caso == 2, l, "103059", true);
        EXPECT_TRUE(r.prompts.empty()) << caso;
        EXPECT_TRUE(r.outbox.empty()) << caso;
    }
    // A pick-up from the HUD's button with an empty id asks for the empty id.
    r.request_pickup("", 50);
    EXPECT_EQ(enviados(r), (std::vector<std::string>{pick("")}));
}

TEST(RoyaleRegras, ZoneDamageOncePerSecond) {
    RoyaleState r = em_jogo();
    r.zone_delay = 2;
    const weapon::LoadoutSummary l = rifle_e_pistola();
    const royale::Vec3 fora{5000, 0, 0};
    royale::update(r, 1.9f, fora, false, false, l, "103059", false);   // before zone time 0
    EXPECT_TRUE(r.outbox.empty());
    std::vector<std::string> todos;
    std::vector<float> quando;
    for (float t = 2.0f; t < 6.0f; t += 0.05f) {
        royale::update(r, t, fora, false, false, l, "103059", false);
        for (auto& m : enviados(r)) {
            todos.push_back(m);
            quando.push_back(t - 2);
        }
    }
    // In 4 s of zone time: the first report once a whole second has passed, then one a
    // second, never faster.
    ASSERT_EQ(todos.size(), 3u);
    EXPECT_NEAR(quando[0], 1, 0.051f);
    for (std::size_t i = 1; i < quando.size(); ++i) EXPECT_GE(quando[i] - quando[i - 1], 0.999f);
    EXPECT_EQ(todos[0], R"({"t":"hit","targ":"eu","from":"eu","dmg":1.0,"head":false,"helm":0,"w":103059})");
    // Inside the ring, falling, or waiting for players: nothing.
    royale::update(r, 10, {0, 0, 0}, false, false, l, "103059", false);
    r.phase = RoyalePhase::Para;
    royale::update(r, 20, fora, false, false, l, "103059", false);
    r.phase = RoyalePhase::Fora;
    r.start = std::numeric_limits<float>::infinity();
    royale::update(r, 30, fora, false, false, l, "103059", false);
    EXPECT_TRUE(r.outbox.empty());
}

TEST(RoyaleRegras, BombardmentInListOrder) {
    RoyaleState r = em_jogo();
    const weapon::LoadoutSummary l = rifle_e_pistola();
    r.red_zone.shown = true;
    r.explosions = std::vector<online::Explosion>{{5, 10, 0}, {3, 9.95f, 0}, {4, 5, 0}, {6, 0, 0}};
    royale::update(r, 4.9f, {0, 0, 0}, false, false, l, "0", false);
    EXPECT_TRUE(r.sounds.empty());   // the first one holds back the others
    royale::update(r, 5.0f, {0, 0, 0}, false, false, l, "0", false);
    EXPECT_EQ(r.sounds.size(), 3u);
    // 10 away deals nothing; 9.95 rounds to 0 and is still reported; 5 away deals 40.
    EXPECT_EQ(enviados(r), (std::vector<std::string>{
                               R"({"t":"hit","targ":"eu","from":"eu","dmg":0.0,"head":false,"helm":0,"w":0})",
                               R"({"t":"hit","targ":"eu","from":"eu","dmg":40.0,"head":false,"helm":0,"w":0})"}));
    EXPECT_TRUE(r.red_zone.shown);
    r.phase = RoyalePhase::Queda;   // falling: the sound plays, no damage
    royale::update(r, 6.0f, {0, 0, 0}, false, false, l, "0", false);
    EXPECT_EQ(r.sounds.size(), 4u);
    EXPECT_EQ(r.sounds.back(), royale::kExplosionSound);
    EXPECT_TRUE(r.outbox.empty());
    EXPECT_FALSE(r.explosions);
    EXPECT_FALSE(r.red_zone.shown);
}

TEST(RoyaleRegras, NoticesExpire) {
    RoyaleState r = em_jogo();
    r.note = "n";
    r.note_until = 5;
    r.banner = "b";
    r.banner_until = 3;
    royale::update(r, 4, {0, 0, 0}, false, false, rifle_e_pistola(), "", false);
    EXPECT_FALSE(r.banner);
    EXPECT_EQ(r.note, "n");
    royale::update(r, 5.01f, {0, 0, 0}, false, false, rifle_e_pistola(), "", false);
    EXPECT_FALSE(r.note);
    r.active = false;   // an inactive record is left alone
    r.note = "x";
    royale::update(r, 100, {0, 0, 0}, false, false, rifle_e_pistola(), "", false);
    EXPECT_EQ(r.note, "x");
}

TEST(RoyaleRegras, LocalScenario) {
    RoyaleState r;
    royale::run_local_scenario(r, {10, 2, 20}, {0, -0.3f, -2}, 100);   // facing -z
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.own_id, "a");
    EXPECT_EQ(r.phase, RoyalePhase::Fora);
    EXPECT_EQ(r.helmet, 2);
    EXPECT_EQ(r.vest, 0);
    EXPECT_FLOAT_EQ(r.start, 80);
    EXPECT_EQ(r.alive, royale::local_alive_set());
    EXPECT_EQ(r.entrants, 20u);
    EXPECT_EQ(r.banner, "Pegou Capacete Militar Lv2");
    EXPECT_FLOAT_EQ(r.phases[0].radius, 550);
    EXPECT_FLOAT_EQ(r.phases[0].x, 10);
    ASSERT_EQ(r.loot.size(), 14u);
    // Rows 1.2, 1.9 and 2.6 ahead, spread 1.95 to each side in steps of 0.3.
    for (int n = 1; n <= 14; ++n) {
        const LootEntry& e = r.loot.at(std::to_string(n));
        const float ahead = 20 - e.p[2], side = e.p[0] - 10;
        EXPECT_NEAR(ahead, ((n - 1) % 3) * 0.7f + 1.2f, 1e-4) << n;
        EXPECT_NEAR(side, ((n - 1) - 6.5f) * 0.3f, 1e-4) << n;
        EXPECT_FLOAT_EQ(e.p[1], 2);
    }
    EXPECT_EQ(r.loot.at("7").v, "ar");
    EXPECT_EQ(r.loot.at("13").k, 'h');
    // The zone begins 15 s after the call, then waits its first 180 s.
    EXPECT_NEAR(r.zone_now(100)->left, 15 + 180, 1e-3);
    ASSERT_TRUE(r.plane);
    EXPECT_FLOAT_EQ(r.plane->a[1], 38);
    EXPECT_NEAR(r.plane->a[2], 20 - 90, 1e-3);
    // A zero view direction: everything on the player's x and z.
    RoyaleState z;
    royale::run_local_scenario(z, {1, 0, 1}, {0, 1, 0}, 0);
    for (const auto& [id, e] : z.loot) EXPECT_EQ((std::array<float, 2>{e.p[0], e.p[2]}), (std::array<float, 2>{1, 1}));
}
