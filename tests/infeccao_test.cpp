// The infection mode on the client: the server's infection messages applied to the record and
// the session (own and remote infections, the last survivor, the result), the countdown and
// its announcements as time passes, the banners drawn, and the router reaching the handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fonte_teste.hpp"
#include "modos/infection.hpp"
#include "modos/modes.hpp"
#include "sessao/online.hpp"

namespace {

using online::InfectionState;
using online::InfectionSwap;

lib::Json j(const char* texto) { return *lib::parse_json(texto); }

// The own player "eu" and two remote humans, "a" (Ana) and "b" (Beto), in a zombie match.
struct Partida {
    online::OnlineSession s;
    InfectionState z;
    Partida() {
        s.mode = "zombie";
        s.my_id = "eu";
        s.team = 1;
        for (const auto& [id, nome] : {std::pair{"a", "Ana"}, std::pair{"b", "Beto"}}) {
            online::RemotePlayer p;
            p.id = id;
            p.name = nome;
            p.chara = "600001";
            p.team = 1;
            p.visible = true;
            s.players[id] = p;
        }
    }
    void msg(const char* texto, float now) { infection::handle_message(z, s, j(texto), now); }
    std::string banner(float now) const {
        return z.banner && z.banner->start <= now && now < z.banner->end ? z.banner->text : std::string();
    }
    std::vector<std::string> sons() const {
        std::vector<std::string> out;
        for (const auto& q : z.sounds) out.push_back(q.path);
        return out;
    }
};

const std::string kGrito = std::string(infection::kScream);

}  // namespace

// Own infections: an alpha (team 0, 2000, the claw, a respawn, the banner and the scream), a
// later plain one keeps the alpha; "spawn" restores the health only while infected.
TEST(Infeccao, OwnPlayerInfected) {
    Partida t;
    t.msg(R"({"t":"spawn","id":"eu"})", 1);
    EXPECT_EQ(t.s.hp, 100);
    t.msg(R"({"t":"zinf","ids":["eu"],"alpha":true})", 20);
    EXPECT_TRUE(t.z.me_infected && t.z.me_alpha && t.z.infection_started);
    EXPECT_EQ(t.s.team, 0);
    EXPECT_EQ(t.s.hp, 2000);
    EXPECT_TRUE(t.s.respawn_pending);
    EXPECT_EQ(t.z.swap, InfectionSwap::Zombie);
    EXPECT_EQ(t.banner(20), "VOCÊ É O INFECTADO ALFA!");
    EXPECT_EQ(t.z.banner->style, 1);
    EXPECT_EQ(t.sons(), std::vector<std::string>{kGrito});
    EXPECT_TRUE(std::isinf(t.z.infection_at));

    t.s.hp = 1;
    t.msg(R"({"t":"zinf","ids":["eu"]})", 21);
    EXPECT_TRUE(t.z.me_alpha);
    EXPECT_EQ(t.s.hp, 2000);
    t.s.hp = 5;
    t.msg(R"({"t":"spawn","id":"eu"})", 22);
    EXPECT_EQ(t.s.hp, 2000);

    // The claw is among the match's weapons once, whatever the number of messages.
    EXPECT_EQ(std::ranges::count(t.s.preload, std::string(infection::kClaw)), 1);
}

// Remote infections: zombie bodies by the id's bytes, the first human body kept across two
// infections and given back by "round"; the alpha banner joins the nicks; an unknown id only
// enters the set; "alpha" 1 counts as true, false or absent gives no banner and no sound.
TEST(Infeccao, RemotePlayersAndUnknownIds) {
    Partida t;
    t.msg(R"({"t":"round","el":0})", 0);
    t.z.sounds.clear();
    t.msg(R"({"t":"zinf","ids":["x"],"alpha":false})", 3);
    EXPECT_TRUE(t.z.infected.contains("x"));
    EXPECT_FALSE(t.z.infection_started);
    EXPECT_TRUE(t.sons().empty());
    EXPECT_NE(t.banner(3), "Infectado alfa: ");

    t.msg(R"({"t":"zinf","ids":["a","b",7],"alpha":1})", 16);
    const auto& a = t.s.players.at("a");
    EXPECT_EQ(a.team, 0);
    EXPECT_TRUE(a.infected);
    EXPECT_FALSE(a.visible);
    EXPECT_EQ(a.chara, "602059");            // 'a' = 97, 97 mod 4 = 1
    EXPECT_EQ(t.s.players.at("b").chara, "602060");
    EXPECT_EQ(t.banner(16), "Infectado alfa: Ana, Beto");
    EXPECT_EQ(t.sons(), std::vector<std::string>{kGrito});
    EXPECT_EQ(t.s.team, 1);
    EXPECT_FALSE(t.z.me_infected);

    t.msg(R"({"t":"zinf","ids":["a"]})", 17);
    EXPECT_EQ(t.z.human_chara.at("a"), "600001");

    t.msg(R"({"t":"round","el":0})", 40);
    EXPECT_EQ(t.s.players.at("a").chara, "600001");
    EXPECT_EQ(t.s.players.at("a").team, 1);
    EXPECT_FALSE(t.s.players.at("b").infected);
    EXPECT_TRUE(t.z.infected.empty() && t.z.human_chara.empty());
}

// "round", the countdown and the round's end: "Sobreviva!" for 3 s, nothing until 10 s, then
// 5 to 1 one a second; an alpha stops it; "zlast" once a round; "rend" and its announcement
// 5 s later; "round" makes the own zombie human again.
TEST(Infeccao, RoundCountdownLastSurvivorAndResult) {
    Partida t;
    t.msg(R"({"t":"round","el":0})", 100);
    EXPECT_EQ(t.banner(100), "Sobreviva! Infecção em 15 s");
    ASSERT_EQ(t.z.sounds.size(), 1u);
    EXPECT_EQ(t.z.sounds[0].path, "/static/game/snd/mv_ann_start_mission_2.wav");   // 100000 mod 3 + 1
    std::vector<std::string> vistos;
    for (float now = 100; now < 115; now += 0.25f) {
        t.z.tick(now);
        const std::string b = t.banner(now);
        if (vistos.empty() || vistos.back() != b) vistos.push_back(b);
    }
    EXPECT_EQ(vistos, (std::vector<std::string>{"Sobreviva! Infecção em 15 s", "", "Infecção em 5", "Infecção em 4",
                                                 "Infecção em 3", "Infecção em 2", "Infecção em 1"}));

    // Joined 12 s into a round: the countdown starts at 3; an alpha infection ends it.
    Partida u;
    u.msg(R"({"t":"round","el":12})", 50);
    u.z.tick(50);
    EXPECT_EQ(u.banner(50), "Infecção em 3");
    u.msg(R"({"t":"zinf","ids":["eu"],"alpha":true})", 50.5f);
    u.z.tick(51.5f);
    EXPECT_EQ(u.banner(51.5f), "VOCÊ É O INFECTADO ALFA!");

    // The own player: last survivor once; the second "zlast" of the round changes nothing.
    t.msg(R"({"t":"zlast","id":"eu"})", 130);
    EXPECT_TRUE(t.z.refill);
    EXPECT_EQ(t.banner(130), "ÚLTIMO SOBREVIVENTE! +50% de dano");
    t.msg(R"({"t":"zlast","id":"a"})", 131);
    EXPECT_EQ(t.z.last_survivor, "eu");
    EXPECT_EQ(t.banner(131), "ÚLTIMO SOBREVIVENTE! +50% de dano");

    t.z.sounds.clear();
    t.msg(R"({"t":"rend","win":1})", 200);
    EXPECT_EQ(t.banner(200), "Os humanos sobreviveram!");
    ASSERT_TRUE(t.z.fim);
    EXPECT_EQ(t.z.fim->text, "VITÓRIA");
    t.z.tick(204.9f);
    EXPECT_TRUE(t.z.sounds.empty());
    t.z.tick(205);
    EXPECT_EQ(t.sons(), std::vector<std::string>{"/static/game/snd/mv_ann_mission_success.wav"});

    // The next round: a remote last survivor with its nick; the infected own player goes back.
    t.msg(R"({"t":"round","el":0})", 206);
    EXPECT_FALSE(t.z.fim);
    EXPECT_TRUE(t.z.refill);   // only the frame takes it
    t.msg(R"({"t":"zinf","ids":["eu"],"alpha":true})", 221);
    t.msg(R"({"t":"zlast","id":"b"})", 222);
    EXPECT_EQ(t.banner(222), "Último sobrevivente: Beto");
    t.msg(R"({"t":"rend","win":0})", 230);
    EXPECT_EQ(t.banner(230), "Todos foram infectados!");
    EXPECT_EQ(t.z.fim->text, "VITÓRIA");
    t.msg(R"({"t":"round","el":0})", 240);
    EXPECT_FALSE(t.z.me_infected || t.z.me_alpha);
    EXPECT_EQ(t.z.swap, InfectionSwap::Human);
    EXPECT_EQ(t.s.team, 1);

    // Without "win": a draw, no announcement; "end" clears the banners.
    t.msg(R"({"t":"rend"})", 300);
    EXPECT_EQ(t.banner(300), "Os humanos sobreviveram!");
    EXPECT_EQ(t.z.fim->text, "EMPATE");
    EXPECT_FALSE(t.z.result_sound);
    t.msg(R"({"t":"rend","win":0})", 301);
    EXPECT_EQ(t.z.fim->text, "DERROTA");
    t.msg(R"({"t":"end"})", 302);
    EXPECT_FALSE(t.z.fim || t.z.banner || t.z.result_sound);
}

// Entering a running infection: the record starts over (its swap kept), the listed zombies
// are infected and the own player is not sent to a spawn point.
TEST(Infeccao, GameJoinsARunningInfection) {
    Partida t;
    t.z.swap = InfectionSwap::Human;
    t.z.last_survivor = "a";
    t.msg(R"({"t":"game","game":{"rnd":{"el":4,"zom":true},"ents":[{"id":"eu","team":0},{"id":"a","team":0},
              {"id":"b","team":1},{"id":"c","team":"0"}]}})",
          10);
    EXPECT_TRUE(t.z.infection_started && t.z.me_infected);
    EXPECT_FALSE(t.z.last_survivor);
    EXPECT_FALSE(t.s.respawn_pending);
    EXPECT_EQ(t.z.infected, (std::set<std::string>{"a", "eu"}));
    EXPECT_EQ(t.z.swap, InfectionSwap::Zombie);

    Partida u;
    u.z.swap = InfectionSwap::Human;
    u.msg(R"({"t":"game","game":{"rnd":{"el":4}}})", 10);
    EXPECT_FLOAT_EQ(u.z.infection_at, 21);
    EXPECT_EQ(u.z.swap, InfectionSwap::Human);
    EXPECT_FALSE(u.z.infection_started);
}

// The router calls the installed handler only in the zombie mode.
TEST(Infeccao, RouterReachesTheHandlerInItsMode) {
    Partida t;
    modes::install_hooks(t.s);
    t.s.mode = "dm";
    (void)t.s.route_message(j(R"({"t":"zinf","ids":["a"],"alpha":true})"));
    EXPECT_FALSE(t.s.players.at("a").infected);
    t.s.mode = "zombie";
    (void)t.s.route_message(j(R"({"t":"zinf","ids":["a"],"alpha":true})"));
    EXPECT_TRUE(t.s.players.at("a").infected);
    EXPECT_TRUE(t.s.zumbi.infection_started);
}

// The banner at 0.22 of the height in the highlight colour with its shadow first, and the
// result at 0.3 in gold when won.
TEST(Infeccao, BannersDrawn) {
    Partida t;
    t.msg(R"({"t":"zinf","ids":["eu"],"alpha":true})", 1);
    pintor::UiPainter p(teste::fonte(), 800, 600);
    infection::draw_banner(t.z, p, 1.5f);
    ASSERT_FALSE(p.glyphs.empty());
    EXPECT_FLOAT_EQ(p.glyphs.front().a, 0.8f);
    EXPECT_FLOAT_EQ(p.glyphs.back().r, 1.0f);
    EXPECT_FLOAT_EQ(p.glyphs.back().g, 0.23f);
    pintor::UiPainter vazio(teste::fonte(), 800, 600);
    infection::draw_banner(t.z, vazio, 4.1f);
    EXPECT_TRUE(vazio.glyphs.empty());

    t.s.team = 0;
    t.msg(R"({"t":"rend","win":0})", 10);
    pintor::UiPainter fim(teste::fonte(), 800, 600);
    infection::draw_banner(t.z, fim, 14);
    ASSERT_FALSE(fim.glyphs.empty());
    EXPECT_FLOAT_EQ(fim.glyphs.back().g, 0.82f);
    EXPECT_GT(fim.glyphs.back().y, 0.28f * 600);
}
