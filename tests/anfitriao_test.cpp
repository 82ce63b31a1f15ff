// The bots this client hosts in an online match, stepped by the App's frame on the arena: how
// each is built (spawn point, random stream, team within the world's models), the goal its
// mode gives it by its own team, and in bomb mode the carrier planting at a site, a BLUE bot
// defusing the planted bomb, and the "arm" / "disarm" messages the server judges them by.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "partida_gl_teste.hpp"
#include "relogio_teste.hpp"
#include "sessao/online.hpp"

namespace {

using Vec3 = std::array<float, 3>;

class Anfitriao : public teste::PartidaGl {
protected:
    Anfitriao() : PartidaGl("anfitriao") {}
    ~Anfitriao() override {
        if (relogio) lib::set_relogio(nullptr);
    }
    // From here on the session clock steps with the frames: the holds' repeats follow the
    // clock, and a loaded machine's slow frames must not count.
    void relogio_dos_quadros() {
        relogio = std::make_shared<teste::RelogioDoTeste>();
        lib::set_relogio(relogio);
    }
    void quadro(app::App& a, float dt = 1.0f / 60) {
        PartidaGl::quadro(a, dt);
        if (relogio) relogio->avancar(std::chrono::nanoseconds(static_cast<std::int64_t>(dt * 1e9)));
    }
    std::shared_ptr<teste::RelogioDoTeste> relogio;

    // An online App (own id "p1", RED) in a `modo` match on the arena hosting the bots of
    // `bots` (id and team each); the own player lies dead, so no bot has him for a target.
    std::unique_ptr<app::App> chegada(std::string_view modo, const std::vector<std::pair<std::string, int>>& bots) {
        std::string ents = R"({"id":"p1","name":"ana","team":0})";
        for (const auto& [id, team] : bots)
            ents += fmt::format(R"(,{{"id":"{}","name":"{}","team":{},"bot":true,"owner":"p1"}})", id, id, team);
        auto a = online_na_arena(
            modo,
            fmt::format(R"({{"t":"game","you":"p1","game":{{"map":"arena","mode":"{}","time":5,"ents":[{}]}}}})", modo,
                        ents),
            {});
        a->session->dead = true;
        return a;
    }
    // The "arm" and "disarm" messages sent since the last call.
    std::vector<lib::Json> seguras() {
        std::vector<lib::Json> out;
        while (auto c = saidas.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v))
                if (auto m = lib::parse_json(t->text); m && (lib::json_str(*m, "t") == "arm" || lib::json_str(*m, "t") == "disarm"))
                    out.push_back(*m);
        return out;
    }
    static std::string resumo(const std::vector<lib::Json>& ms) {
        std::string out;
        for (const lib::Json& m : ms)
            out += fmt::format("{} {} {}; ", lib::json_str(m, "t"), lib::json_str(m, "id"), lib::json_bool(m, "on", false));
        return out;
    }
    static glm::vec3 pe(const app::App& a, const std::string& id) { return a.match->hosted_bots.at(id).mover.pos; }
    static Vec3 v3(glm::vec3 p) { return {p.x, p.y, p.z}; }
};

}  // namespace

// The n-th id of the set (from 0) stands at spawn point (n + 1) x 7919 of its team, 0.3 m up,
// its stream seeded n x 7919 + 23757; a team number beyond the world's models is the last.
TEST_F(Anfitriao, EachNewBotAtItsSpawnWithItsSeedAndATeamOfTheWorld) {
    auto ap = chegada("dm", {{"b1", 0}, {"b2", 7}, {"b3", -3}});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    const world::World& w = *a.match->world;
    const auto ultimo = static_cast<std::int32_t>(w.character_models.size()) - 1;
    ASSERT_GE(ultimo, 1);
    // Dead records: the bots are made and not stepped, so they stand as they were made.
    for (const char* id : {"b1", "b2", "b3"}) a.session->players.at(id).dead = true;
    a.match->hosted_bots.clear();
    quadro(a);
    struct Caso {
        std::string id;
        std::uint64_t n;
        std::int32_t time_pedido, time;
    };
    for (const Caso& c : {Caso{"b1", 0, 0, 0}, Caso{"b2", 1, 7, ultimo}, Caso{"b3", 2, -3, 0}}) {
        ASSERT_TRUE(a.match->hosted_bots.contains(c.id)) << c.id;
        const bots::Bot& b = a.match->hosted_bots.at(c.id);
        EXPECT_EQ(b.team, c.time) << c.id;
        EXPECT_EQ(b.random_state, static_cast<std::uint32_t>(c.n * 7919 + 23757)) << c.id;
        const scene::SpawnPoint s = app::pick_team_spawn(false, 0, w.scene, c.time_pedido, (c.n + 1) * 7919);
        EXPECT_LT(glm::distance(b.mover.pos, glm::vec3(s.x, s.y + 0.3f, s.z)), 1e-4f) << c.id;
        EXPECT_FLOAT_EQ(b.heading, s.yaw) << c.id;
    }
}

// In domination a bot heads for the zone its own team must take, whatever its record's team
// field says later, and keeps that goal while it fights.
TEST_F(Anfitriao, TheZoneGoalComesFromTheBotsOwnTeamAlsoInAFight) {
    auto ap = chegada("dom", {{"b1", 0}});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    ASSERT_TRUE(a.match->hosted_bots.contains("b1"));
    const glm::vec3 b1 = pe(a, "b1");
    online::DomZone nossa, deles;
    nossa.owner = 0;
    nossa.x = b1.x + 10, nossa.y = b1.y, nossa.z = b1.z;
    deles.owner = 1;
    deles.x = b1.x - 30, deles.y = b1.y, deles.z = b1.z;
    a.session->modos.zones = {nossa, deles};
    a.session->modos.active = true;
    // Its record now names the other team: the bot is still RED.
    a.session->players.at("b1").team = 1;
    // An enemy in plain view, 6 m away.
    online::RemotePlayer& inimigo = a.session->players["p2"];
    inimigo.id = "p2";
    inimigo.team = 1;
    inimigo.visible = true;
    for (int i = 0; i < 20; ++i) {
        const glm::vec3 agora = pe(a, "b1");
        inimigo.pos = {agora.x, agora.y, agora.z + 6};
        quadro(a);
    }
    const bots::Bot& b = a.match->hosted_bots.at("b1");
    ASSERT_TRUE(b.target);
    EXPECT_LE(glm::distance(glm::vec2(b.target->x, b.target->z), glm::vec2(deles.x, deles.z)), deles.r)
        << "goal " << b.target->x << " " << b.target->z;
}

// The carrier (the living RED bot of the smallest id, bytewise) on a site with nobody in view
// plants: one "arm" on, again at each whole second held, standing still; the other RED bot
// does nothing. The bomb down, the hold ends with "on" false; killed while planting, it lets
// go once.
TEST_F(Anfitriao, TheCarrierPlantsOnASiteAndTellsTheServer) {
    auto ap = chegada("bomb", {{"b2", 0}, {"b10", 0}});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    ASSERT_TRUE(a.match->hosted_bots.contains("b10"));
    relogio_dos_quadros();
    const glm::vec3 sitio = pe(a, "b10");
    a.session->bomb.sites = {v3(sitio), v3(sitio + glm::vec3(25, 0, 0))};
    (void)seguras();
    a.match->hosted_bots.at("b10").mover.pos = sitio;
    for (int i = 0; i < 75; ++i) quadro(a);   // 1.25 s
    const std::vector<lib::Json> m = seguras();
    ASSERT_EQ(m.size(), 2u) << resumo(m);
    for (const lib::Json& x : m) {
        EXPECT_EQ(lib::json_str(x, "t"), "arm");
        EXPECT_EQ(lib::json_str(x, "id"), "b10");
        EXPECT_TRUE(lib::json_bool(x, "on", false));
    }
    EXPECT_LT(glm::distance(pe(a, "b10"), sitio), 0.3f);
    EXPECT_FALSE(a.match->hosted_bots.at("b10").target);

    // Planted: the carrier stops acting and says so.
    a.session->bomb.planted = v3(sitio);
    quadro(a);
    EXPECT_EQ(resumo(seguras()), "arm b10 false; ");

    // A new round: planting again, then killed on the site.
    a.session->bomb.planted.reset();
    for (int i = 0; i < 5; ++i) quadro(a);
    EXPECT_EQ(resumo(seguras()), "arm b10 true; ");
    a.session->players.at("b10").dead = true;
    for (int i = 0; i < 30; ++i) quadro(a);
    EXPECT_EQ(resumo(seguras()), "arm b10 false; ");
}

// At 5 frames a second each frame's step is capped at 0.1 s while 0.2 s pass: the planting
// bot's "on" still goes again at each second held by the clock, as the server needs it.
TEST_F(Anfitriao, TheCarriersHoldIsPacedByTheClockAtFiveFramesASecond) {
    auto ap = chegada("bomb", {{"b1", 0}});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    const glm::vec3 sitio = pe(a, "b1");
    a.session->bomb.sites = {v3(sitio), v3(sitio + glm::vec3(25, 0, 0))};
    (void)seguras();
    const auto relogio = std::make_shared<teste::RelogioDoTeste>();
    lib::set_relogio(relogio);
    for (int i = 0; i < 15; ++i) {   // 3 s by the clock
        a.match->hosted_bots.at("b1").mover.pos = sitio;
        quadro(a, 0.1f);
        relogio->avancar(std::chrono::milliseconds(200));
    }
    lib::set_relogio(nullptr);
    EXPECT_EQ(resumo(seguras()), "arm b1 true; arm b1 true; arm b1 true; ");
}

// On a site with an enemy in view the carrier keeps going for its chosen site (by the sum of
// its id's bytes) and does not plant; without sites it lets go of a hold and has no goal;
// outside a round in play nobody acts.
TEST_F(Anfitriao, TheCarrierDoesNotPlantInAFightNorWithoutSitesNorAfterTheRound) {
    auto ap = chegada("bomb", {{"b1", 0}});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    const glm::vec3 sitio = pe(a, "b1");
    const glm::vec3 outro = sitio + glm::vec3(25, 0, 0);
    online::RemotePlayer& inimigo = a.session->players["p2"];
    inimigo.id = "p2";
    inimigo.team = 1;
    inimigo.visible = true;
    // The bot sees him (its sight is looked again every 0.15 s) before the sites are known.
    for (int i = 0; i < 12; ++i) {
        a.match->hosted_bots.at("b1").mover.pos = sitio;
        inimigo.pos = {sitio.x + 5, sitio.y, sitio.z};
        quadro(a);
    }
    a.session->bomb.sites = {v3(sitio), v3(outro)};   // "b1": 98 + 49 = 147, site 1
    (void)seguras();
    for (int i = 0; i < 30; ++i) {
        a.match->hosted_bots.at("b1").mover.pos = sitio;
        inimigo.pos = {sitio.x + 5, sitio.y, sitio.z};   // toward the other site, in the open
        quadro(a);
    }
    EXPECT_EQ(resumo(seguras()), "");
    ASSERT_TRUE(a.match->hosted_bots.at("b1").target);
    EXPECT_LT(glm::distance(*a.match->hosted_bots.at("b1").target, outro), 1e-4f);

    // Out of sight it plants; the sites gone, it lets go and has no goal.
    a.session->players.erase("p2");
    for (int i = 0; i < 20; ++i) quadro(a);
    EXPECT_EQ(resumo(seguras()), "arm b1 true; ");
    a.session->bomb.sites.clear();
    for (int i = 0; i < 20; ++i) quadro(a);
    EXPECT_EQ(resumo(seguras()), "arm b1 false; ");
    EXPECT_FALSE(a.match->hosted_bots.at("b1").target);

    // The round over: no goal and no hold, even on a site.
    a.session->bomb.sites = {v3(sitio), v3(outro)};
    a.session->bomb.over = true;
    for (int i = 0; i < 20; ++i) {
        a.match->hosted_bots.at("b1").mover.pos = sitio;
        quadro(a);
    }
    EXPECT_EQ(resumo(seguras()), "");
    EXPECT_FALSE(a.match->hosted_bots.at("b1").target);
}

// A BLUE bot goes to the planted bomb and, within 2 m of it with nobody in view, defuses it
// with "disarm"; a RED bot never sends "disarm".
TEST_F(Anfitriao, ABlueBotDefusesThePlantedBomb) {
    auto ap = chegada("bomb", {{"b1", 1}, {"b2", 0}});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    quadro(a);
    relogio_dos_quadros();
    const glm::vec3 bomba = pe(a, "b1") + glm::vec3(0, 0, 12);
    a.session->bomb.sites = {v3(bomba)};
    a.session->bomb.planted = v3(bomba);
    (void)seguras();
    quadro(a);
    ASSERT_TRUE(a.match->hosted_bots.at("b1").target);
    EXPECT_LT(glm::distance(*a.match->hosted_bots.at("b1").target, bomba), 1e-4f);
    EXPECT_EQ(resumo(seguras()), "");

    for (int i = 0; i < 10; ++i) {
        a.match->hosted_bots.at("b1").mover.pos = bomba + glm::vec3(1.2f, 0, 0);
        quadro(a);
    }
    EXPECT_EQ(resumo(seguras()), "disarm b1 true; ");
    EXPECT_FALSE(a.match->hosted_bots.at("b1").target);
}
