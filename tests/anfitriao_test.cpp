// The bots this client hosts in an online match, stepped by the App's frame on the arena: how
// each is built (spawn point, random stream, team within the world's models), the goal its
// mode gives it by its own team, and in bomb mode the carrier planting at a site, a BLUE bot
// defusing the planted bomb, and the "arm" / "disarm" messages the server judges them by.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "app/app.hpp"
#include "partida_gl_teste.hpp"
#include "modos/dino.hpp"
#include "mundo/weapon.hpp"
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

// A hosted bot's shot shows on the host's own screen as any other player's: his muzzle
// flashes at the weapon in his hand, his torso plays the fire clip and the minimap gives
// him away.
TEST_F(Anfitriao, AHostedBotsShotIsSeenOnTheHostsScreen) {
    auto ap = chegada("dm", {{"b1", 1}});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    for (int i = 0; i < 2000 && !a.effects.catalogue_loaded(); ++i) {
        quadro(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(a.effects.catalogue_loaded());
    quadro(a);
    ASSERT_TRUE(a.match->hosted_bots.contains("b1"));
    // An enemy of the bot's 3 m ahead of him, where he walks, until the bot fires at him.
    online::RemotePlayer& alvo = a.session->players["p2"];
    alvo.id = "p2";
    alvo.team = 0;
    alvo.visible = true;
    const auto atirou = [&] {
        while (auto c = saidas.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v))
                if (auto m = lib::parse_json(t->text); m && lib::json_str(*m, "k") == "shot" && lib::json_str(*m, "id") == "b1")
                    return true;
        return false;
    };
    // The own player, alive, watches from 6 m behind the bot: farther than his target, the
    // camera near enough for the flash.
    a.session->dead = false;
    bool disparo = false;
    for (int i = 0; i < 600 && !disparo; ++i) {
        const bots::Bot& b = a.match->hosted_bots.at("b1");
        const glm::vec3 frente(-std::sin(b.heading), 0, -std::cos(b.heading));
        const glm::vec3 ali = b.mover.pos + 3.0f * frente;
        alvo.pos = {ali.x, ali.y, ali.z};
        a.match->player->mover.pos = b.mover.pos - 6.0f * frente;
        quadro(a);
        disparo = atirou();
    }
    ASSERT_TRUE(disparo);
    quadro(a);
    const online::RemotePlayer& bot = a.session->players.at("b1");
    EXPECT_FLOAT_EQ(bot.shot_flash, 0.06f);
    const std::string clipe = fmt::format("{}/Common/Up_Attack.q8a", bot.anim_folder);
    EXPECT_EQ(bot.current_action, clipe);
    EXPECT_TRUE(bot.animator.upper.current && bot.animator.upper.current->name == clipe);
    // The flash, born this frame at the muzzle of the rifle in his right hand.
    const glm::vec3 mao(bot.right_hand[3]);
    EXPECT_TRUE(std::ranges::any_of(a.effects.live_emitters(), [&](const fx::Emitter& e) {
        return e.age < 0.02f && glm::distance(e.tr.position, mao) < 1.0f;
    }));
    const auto mapa = app::minimap_block(a);
    ASSERT_TRUE(mapa);
    EXPECT_TRUE(std::ranges::any_of(mapa->enemies, [](const hud::MinimapEnemy& e) { return e.name == "b1" && e.revealed; }));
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

// ---- The bots' fight ------------------------------------------------------------------------

// A bot's bullet: a third and a bit (0.35) of the weapon's damage at that distance, rounded
// before the part's factor, 0.9 of it for each pane of glass on the way except in the head,
// never below 0.35 when it does anything, nothing when it does nothing.
TEST(DanoDeBot, ShareOfTheWeaponPartPanesAndFalloff) {
    weapon::WeaponDef w;
    w.damage = 40;
    struct Caso {
        const char* nome;
        float alcance, queda, distancia, parte;
        std::uint32_t vidros;
        bool cabeca;
        float dano;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"corpo", 0, 0, 10, 1, 0, false, 14},
             {"parte", 0, 0, 10, 1.5f, 0, false, 21},
             {"dois vidros", 0, 0, 10, 1, 2, false, 14 * 0.81f},
             {"cabeca atras do vidro", 0, 0, 10, 2, 2, true, 28},
             {"queda pela distancia", 100, 0.5f, 50, 1, 0, false, 30 * 0.35f},
             {"queda arredondada", 100, 0.35f, 10, 1, 0, false, 39 * 0.35f},
             {"menos que um", 0, 0, 10, 0.0125f, 0, false, 0.35f},
             {"nada", 0, 0, 10, 0, 0, false, 0},
         }) {
        w.range = c.alcance;
        w.dpd = c.queda;
        EXPECT_FLOAT_EQ(app::hosted_bot_damage(w, c.distancia, c.parte, c.vidros, c.cabeca), c.dano) << c.nome;
    }
}

// The hit and shot messages of `id` among those sent since the last call.
struct Fogo {
    std::vector<lib::Json> acertos, tiros;
};
Fogo fogo_de(lib::Canal<net::NetCommand>& saidas, const std::string& id) {
    Fogo f;
    while (auto c = saidas.try_recv())
        if (auto* t = std::get_if<net::NetCommand::Text>(&c->v))
            if (auto m = lib::parse_json(t->text)) {
                const std::string tipo = lib::json_str(*m, "t");
                if (tipo == "hit" && lib::json_str(*m, "from") == id) f.acertos.push_back(*m);
                if (tipo == "fx" && lib::json_str(*m, "k") == "shot" && lib::json_str(*m, "id") == id) f.tiros.push_back(*m);
            }
    return f;
}

// A bot's gun on an enemy 10 m off in the open: each hit is its share of the rifle's damage
// by the part table of the enemy's model, or of his team when the world has none for it.
// Enemies are taken up to 45 m away, no farther.
TEST_F(Anfitriao, BotGunDamageByThePartTableAndItsReach) {
    auto ap = chegada("dm", {{"b1", 0}});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    world::World& w = *a.match->world;
    w.scene.shot_grid = physics::CollisionGrid{4.0f, 400};   // nothing in the way
    ASSERT_FALSE(w.hit_multipliers.empty());
    const world::HitMultipliers do_modelo{2, 1.5f, 1.5f, 1.5f, 0.5f, 0.5f};
    w.blue_multipliers = {3, 2.5f, 2.5f, 2.5f, 0.75f, 0.75f};
    quadro(a);
    online::RemotePlayer& inimigo = a.session->players["p2"];
    inimigo.id = "p2";
    inimigo.team = 1;
    const auto diante = [&](float longe) {
        const glm::vec3 b = pe(a, "b1");
        inimigo.pos = {b.x, b.y, b.z - longe};
        inimigo.visible = true;
        inimigo.dead = false;
        inimigo.hp = 100;
        if (inimigo.posed_bones.empty()) inimigo.posed_bones.assign(1, glm::mat4(1));
        inimigo.hitboxes.clear();
    };
    // The built-in M4A1 at about 10 m: 25 before the part's factor.
    const weapon::WeaponDef m4 = *weapon::builtin_rifle("m4a1");
    ASSERT_EQ(std::round(m4.damage * app::range_falloff(m4, 10)), 25);
    struct Caso {
        bool modelos;                  // the world has its models' tables (else: none)
        std::array<float, 3> partes;   // head, body, legs
    };
    const std::size_t modelos = w.hit_multipliers.size();
    for (const Caso& c : {Caso{true, {2, 1.5f, 0.5f}}, Caso{false, {3, 2.5f, 0.75f}}}) {
        SCOPED_TRACE(c.modelos);
        w.hit_multipliers.assign(c.modelos ? modelos : 0, do_modelo);
        (void)fogo_de(saidas, "b1");
        std::vector<lib::Json> acertos;
        for (int i = 0; i < 600 && acertos.size() < 6; ++i) {
            diante(10);
            quadro(a);
            for (lib::Json& m : fogo_de(saidas, "b1").acertos) acertos.push_back(std::move(m));
        }
        ASSERT_GE(acertos.size(), 3u);
        for (const lib::Json& m : acertos) {
            EXPECT_EQ(lib::json_str(m, "target"), "p2");
            EXPECT_EQ(lib::json_i64(m, "w"), static_cast<std::int64_t>(m4.item));
            const float d = lib::json_f32(m, "dmg");
            if (lib::json_bool(m, "head", false)) {
                EXPECT_FLOAT_EQ(d, 25 * c.partes[0] * 0.35f);
                EXPECT_EQ(lib::json_i64(m, "helm"), 1);
            } else {
                EXPECT_TRUE(std::abs(d - 25 * c.partes[1] * 0.35f) < 1e-3f || std::abs(d - 25 * c.partes[2] * 0.35f) < 1e-3f) << d;
            }
        }
    }
    // The reach: shots at 44.9 m, none at 45 m.
    for (const auto& [longe, atira] : {std::pair{44.9f, true}, std::pair{45.0f, false}}) {
        SCOPED_TRACE(longe);
        (void)fogo_de(saidas, "b1");
        std::size_t tiros = 0;
        for (int i = 0; i < 120; ++i) {
            diante(longe);
            quadro(a);
            tiros += fogo_de(saidas, "b1").tiros.size();
        }
        EXPECT_EQ(tiros > 0, atira);
    }
}

// In the escape mode a dinosaur bot bites a human within its bite's reach, with no weapon,
// as the T-Rex when it is the round's, else as the first kind, and plays the bite on the
// others' games ("fx" "up"); it bites again after the bite's pause and 0.4 s more. A human
// bot runs for the nearest exit and tells the server when it reaches one.
TEST_F(Anfitriao, DinosaurBotsBiteAndHumanBotsTouchTheExits) {
    auto ap = chegada("escape", {{"b1", 0}, {"b2", 0}, {"b3", 1}});
    app::App& a = *ap;
    ASSERT_TRUE(a.match->world && a.match->player) << a.load_error;
    a.session->dino.dino_team = 0;
    a.session->dino.trex = "b1";
    a.session->dino.round_start = 0;
    quadro(a);
    online::RemotePlayer& humano = a.session->players["p2"];
    humano.id = "p2";
    humano.team = 1;
    for (const auto& [bot, tipo] : {std::pair{"b1", dino::TREX}, std::pair{"b2", std::uint8_t{0}}}) {
        SCOPED_TRACE(bot);
        const dino::DinoAttack& mordida = dino::KINDS[tipo].attacks[1];
        std::vector<int> quadros;
        for (int i = 0; i < 300 && quadros.size() < 2; ++i) {
            const glm::vec3 b = pe(a, bot);
            humano.pos = {b.x, b.y, b.z - 1.0f};
            humano.visible = true;
            humano.dead = false;
            quadro(a);
            std::vector<lib::Json> enviadas;
            while (auto c = saidas.try_recv())
                if (auto* t = std::get_if<net::NetCommand::Text>(&c->v))
                    if (auto m = lib::parse_json(t->text)) enviadas.push_back(*m);
            for (std::size_t k = 0; k < enviadas.size(); ++k) {
                const lib::Json& m = enviadas[k];
                if (lib::json_str(m, "t") != "hit" || lib::json_str(m, "from") != bot) continue;
                EXPECT_EQ(lib::json_str(m, "target"), "p2");
                EXPECT_FLOAT_EQ(lib::json_f32(m, "dmg"), mordida.damage);
                EXPECT_FALSE(lib::member(m, "w"));
                ASSERT_LT(k + 1, enviadas.size());
                EXPECT_EQ(lib::json_str(enviadas[k + 1], "k"), "up");
                EXPECT_EQ(lib::json_str(enviadas[k + 1], "a"), mordida.up_clip);
                quadros.push_back(i);
            }
        }
        ASSERT_EQ(quadros.size(), 2u);
        EXPECT_NEAR((quadros[1] - quadros[0]) / 60.0f, mordida.cooldown + 0.4f, 2.0f / 60);
    }

    // b3, a human, at an exit 1 m away: one "touch" in its name, then none for a while.
    a.session->players.erase("p2");
    const glm::vec3 b3 = pe(a, "b3");
    a.session->dino.points = {dino::Vec3{b3.x + 1, b3.y, b3.z}, dino::Vec3{b3.x + 40, b3.y, b3.z}};
    std::vector<lib::Json> toques;
    for (int i = 0; i < 30; ++i) {
        quadro(a);
        while (auto c = saidas.try_recv())
            if (auto* t = std::get_if<net::NetCommand::Text>(&c->v))
                if (auto m = lib::parse_json(t->text); m && lib::json_str(*m, "t") == "touch") toques.push_back(*m);
    }
    ASSERT_EQ(toques.size(), 1u);
    EXPECT_EQ(lib::json_str(toques[0], "id"), "b3");
    ASSERT_TRUE(a.match->hosted_bots.at("b3").target);
    EXPECT_LT(glm::distance(*a.match->hosted_bots.at("b3").target, glm::vec3(b3.x + 1, b3.y, b3.z)), 1e-4f);
}

}  // namespace
