// The local game server's battle royale, on a clock the test moves: the lobby's queue that
// starts a match on the royale's own battle path after its wait (scripted players in the
// places left when the service has them), "game" with the setup and "waiting", the plane's
// round, jumps judged by the server, landings, pickups judged by reach and taken once,
// hits only between players on foot and one's own zone damage, places and the end; the
// clock's forced jumps, supply boxes and bombardments; the scripted players' whole match;
// the queue to "game" over the local service's sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "jogo_teste.hpp"
#include "mapa_royale.hpp"
#include "modos/royale.hpp"
#include "servico.hpp"
#include "ws_cru.hpp"

namespace {

using jogo::LinkId;
using teste::Caixa;
using teste::do_tipo;
using namespace std::chrono_literals;

// Guests on the royale's lobby path that queue ("brq"); once the queue starts the match, each
// on the royale's battle path with his ticket, past "ingame".
struct Fila {
    std::shared_ptr<lib::RelogioFalso> relogio = std::make_shared<lib::RelogioFalso>();
    std::unique_ptr<jogo::Servidor> srv;
    Caixa caixa;
    LinkId proximo = 1;
    struct Jogador {
        LinkId lobby = 0, batalha = 0;
        lib::Json welcome;
        std::string id;
        lib::Json game;
    };
    std::vector<Jogador> js;

    explicit Fila(jogo::Config cfg = {}) {
        lib::set_relogio(relogio);
        cfg.congelamento = 0ms;
        cfg.ocioso = std::chrono::hours(1);
        srv = std::make_unique<jogo::Servidor>(std::move(cfg));
    }
    ~Fila() {
        srv.reset();
        lib::set_relogio(nullptr);
    }
    LinkId abrir(std::string_view caminho) {
        caixa.por(srv->abrir(proximo, caminho));
        return proximo++;
    }
    void enviar(LinkId id, const lib::Json& m) { caixa.por(srv->texto(id, lib::json_dump(m))); }
    void passo(std::chrono::milliseconds d) {
        relogio->avancar(d);
        caixa.por(srv->passo());
    }
    // A guest that queues (with the queue's options of `brq`).
    Jogador& entrar(std::string_view nick, const lib::Json& brq = {{"t", "brq"}}) {
        Jogador j;
        j.lobby = abrir("/br");
        enviar(j.lobby, {{"t", "hello"}, {"nick", nick}, {"login", ""}, {"pw", ""}});
        j.welcome = caixa.tipo(j.lobby, "welcome").at(0);
        enviar(j.lobby, brq);
        js.push_back(j);
        return js.back();
    }
    // Every queued guest follows its "start" to the battle path and gets "game".
    void ir_para_batalha() {
        for (Jogador& j : js) {
            const auto start = caixa.tipo(j.lobby, "start");
            ASSERT_EQ(start.size(), 1u);
            const std::string u = start[0]["battle"]["u"];
            ASSERT_TRUE(u.ends_with("/b8")) << u;
            j.batalha = abrir("/b8");
            enviar(j.batalha, {{"t", "resume"}, {"sid", j.welcome["sid"]}, {"tok", j.welcome["tok"]}, {"bk", start[0]["battle"]["k"]}});
            enviar(j.batalha, {{"t", "ingame"}});
            j.game = caixa.um(j.batalha, "game");
            j.id = lib::json_str(j.game, "you");
        }
    }
    void carregar() {
        for (Jogador& j : js) enviar(j.batalha, {{"t", "loaded"}});
    }
    // Stands at `p` for the server (its state frame).
    void em(const Jogador& j, std::array<float, 3> p) {
        net::StateEntry e;
        e.id = j.id;
        e.text = "301080";
        e.x = p[0], e.y = p[1], e.z = p[2];
        static double t = 1000;
        const net::Bytes b = net::encode_state_message(t += 50, {e});
        caixa.por(srv->binario(j.batalha, std::string(b.begin(), b.end())));
    }
};

std::array<float, 3> v3(const lib::Json& p) { return {p[0].get<float>(), p[1].get<float>(), p[2].get<float>()}; }

lib::Json proprio(const std::string& id, double dano, std::string_view chave = "targ") {
    lib::Json m{{"t", "hit"}};
    m[chave] = id;
    m["from"] = id;
    m["dmg"] = dano;
    m["head"] = false;
    m["helm"] = 0;
    m["w"] = 301080;
    return m;
}

// Queued guests (two, or three) on the royale's battle path, loaded: the plane flies.
struct DoisNoAviao : Fila {
    explicit DoisNoAviao(bool tres = false, jogo::Config cfg = {}) : Fila(std::move(cfg)) {
        entrar("ana");
        entrar("bia");
        if (tres) entrar("cid");
        passo(8s);
        ir_para_batalha();
        carregar();
        passo(10ms);
    }
    Jogador& ana() { return js[0]; }
    Jogador& bia() { return js[1]; }
    // Jumped and landed at the first loot item of `k` (its id and place).
    std::pair<std::string, std::array<float, 3>> pousar_perto(Jogador& j, char k) {
        enviar(j.batalha, {{"t", "brjump"}});
        enviar(j.batalha, {{"t", "brland"}});
        for (const auto& l : j.game["game"]["br"]["loot"])
            if (lib::json_str(l, "k") == std::string(1, k)) {
                em(j, v3(l["p"]));
                return {lib::json_str(l, "id"), v3(l["p"])};
            }
        ADD_FAILURE() << "sem saque " << k;
        return {};
    }
};

}  // namespace

// The queue: nothing before its wait; then "start" to the royale's battle path, where the
// ticket is good (and on no other path), "game" with the setup, "waiting" before the flight,
// and the queue's room in no room list. Alone, without scripted players, one waits on.
TEST(ModoRoyale, TheQueueStartsAMatchOnItsOwnBattlePath) {
    Fila f;
    f.entrar("ana");
    f.entrar("bia");
    f.passo(7s);
    EXPECT_TRUE(f.caixa.tipo(f.js[0].lobby, "start").empty());
    const LinkId olhando = f.abrir("/ws");
    f.enviar(olhando, {{"t", "hello"}, {"nick", "cid"}, {"login", ""}, {"pw", ""}});
    f.enviar(olhando, {{"t", "rooms"}});
    EXPECT_TRUE(f.caixa.tipo(olhando, "rooms").at(0)["list"].empty());
    f.enviar(olhando, {{"t", "join"}, {"id", 1}});
    EXPECT_EQ(f.caixa.tipo(olhando, "error").size(), 1u);
    f.passo(1s);

    // A royale ticket on another battle path is refused.
    const auto start = f.caixa.tipo(f.js[0].lobby, "start");
    ASSERT_EQ(start.size(), 1u);
    const LinkId errado = f.abrir("/b1");
    f.enviar(errado, {{"t", "resume"}, {"sid", f.js[0].welcome["sid"]}, {"tok", f.js[0].welcome["tok"]}, {"bk", start[0]["battle"]["k"]}});
    EXPECT_EQ(f.caixa.fechou[errado], 4003);
    f.caixa.msgs[f.js[0].lobby] = start;

    f.ir_para_batalha();
    for (const auto& j : f.js) {
        const lib::Json& g = j.game["game"];
        EXPECT_EQ(lib::json_str(g, "mode"), "royale");
        EXPECT_EQ(lib::json_str(g, "map"), pacote::ROYALE_MAPA);
        EXPECT_GE(lib::json_i64(g, "waiting"), 1);
        const lib::Json& br = g["br"];
        EXPECT_GE(br["loot"].size(), 40u);
        EXPECT_EQ(br["plane"]["dur"], 30.0);
        EXPECT_EQ(br["zc"].size(), 3u);
        EXPECT_TRUE(br["zs"].is_number_unsigned());
        EXPECT_EQ(lib::json_str(br["drop"], j.id), "plane");
        EXPECT_EQ(g["ents"].size(), 2u);
        for (const auto& e : g["ents"]) EXPECT_EQ(e["dead"], false);
    }
    // The round starts the flight with the same setup; a later "game" shows the clock.
    f.carregar();
    const auto round = f.caixa.um(f.js[1].batalha, "round");
    EXPECT_EQ(round["br"]["zs"], f.js[1].game["game"]["br"]["zs"]);
    EXPECT_LE(round["el"].get<double>(), 0.0);
    f.passo(5s);
    f.enviar(f.js[1].batalha, {{"t", "ingame"}});
    const auto de_novo = f.caixa.um(f.js[1].batalha, "game")["game"];
    EXPECT_EQ(lib::json_i64(de_novo, "waiting"), 0);
    EXPECT_NEAR(de_novo["rnd"]["el"].get<double>(), 5.0, 0.1);

    Fila so;
    so.entrar("eva");
    so.passo(60s);
    EXPECT_TRUE(so.caixa.tipo(so.js[0].lobby, "start").empty());
}

// A full queue starts at once; the next guest queues for another match.
TEST(ModoRoyale, AFullQueueStartsAtOnceAndTheNextQueuesAgain) {
    jogo::Config cfg;
    cfg.royale_lugares = 2;
    Fila f(cfg);
    f.entrar("ana");
    f.entrar("bia");
    f.entrar("cid");
    f.enviar(f.js[2].lobby, {{"t", "brq"}});
    EXPECT_EQ(f.caixa.tipo(f.js[0].lobby, "start").size(), 1u);
    EXPECT_EQ(f.caixa.tipo(f.js[1].lobby, "start").size(), 1u);
    EXPECT_TRUE(f.caixa.tipo(f.js[2].lobby, "start").empty());
    EXPECT_EQ(f.srv->salas(), 2u);
}

// With scripted players the places left are theirs once the wait ran out.
TEST(ModoRoyale, ScriptedPlayersFillThePlacesLeft) {
    jogo::Config cfg;
    cfg.roteirizados = 3;
    cfg.royale_lugares = 5;
    Fila f(cfg);
    f.entrar("ana");
    f.passo(8s);
    f.ir_para_batalha();
    const lib::Json& g = f.js[0].game["game"];
    EXPECT_EQ(g["ents"].size(), 5u);
    EXPECT_EQ(g["br"]["arm"].size(), 5u);
}

// A queue asks for its scripted players ("roteiro": how many of the places left are theirs)
// whatever the service's setting: those who asked alike share a queue, and a guest who did
// not ask gets the service's. Nobody waits in another's queue.
TEST(ModoRoyale, EachQueueGetsTheScriptedPlayersItAskedFor) {
    jogo::Config cfg;
    cfg.roteirizados = 3;
    cfg.royale_lugares = 5;
    Fila f(cfg);
    f.entrar("ana", {{"t", "brq"}, {"roteiro", 0}});
    f.entrar("bia", {{"t", "brq"}, {"roteiro", 0}});
    f.entrar("cid");
    f.entrar("dan", {{"t", "brq"}, {"roteiro", 1}});
    f.entrar("eva", {{"t", "brq"}, {"roteiro", 20}});   // more than the places left: those
    f.passo(8s);
    f.ir_para_batalha();
    // By guest: the players of his match, scripted ones included.
    const std::vector<std::size_t> esperados{2, 2, 5, 2, 5};
    for (std::size_t i = 0; i < f.js.size(); ++i)
        EXPECT_EQ(f.js[i].game["game"]["ents"].size(), esperados[i]) << i;
    EXPECT_EQ(f.srv->salas(), 4u);
}

// Jumps: only once the plane flies, at the plane's place whatever the client says, told to
// everyone, once. Pickups: within reach, on foot, once; a swap drops the old item; a
// medical kit heals; armour levels in "arm".
TEST(ModoRoyale, JumpsLandingsAndPickupsAreJudgedByTheServer) {
    DoisNoAviao m;
    m.passo(3s);
    m.caixa.de(m.ana().batalha);
    m.enviar(m.ana().batalha, {{"t", "brjump"}, {"p", {0, 0, 0}}});
    const auto salto = m.caixa.um(m.bia().batalha, "brjump");
    EXPECT_EQ(lib::json_str(salto, "id"), m.ana().id);
    const lib::Json& plane = m.ana().game["game"]["br"]["plane"];
    const auto a = v3(plane["a"]), b = v3(plane["b"]), p = v3(salto["p"]);
    const float u = 3.0f / 30.0f;
    EXPECT_NEAR(p[0], a[0] + (b[0] - a[0]) * u, 0.5f);
    EXPECT_NEAR(p[1], a[1] - 3, 0.01f);
    m.enviar(m.ana().batalha, {{"t", "brjump"}});
    EXPECT_TRUE(m.caixa.tipo(m.bia().batalha, "brjump").empty());
    // A reload mid-fall keeps her falling, Bia in the plane.
    m.enviar(m.ana().batalha, {{"t", "ingame"}});
    const auto drop = m.caixa.um(m.ana().batalha, "game")["game"]["br"]["drop"];
    EXPECT_EQ(lib::json_str(drop, m.ana().id), "air");
    EXPECT_EQ(lib::json_str(drop, m.bia().id), "plane");

    // Falling: no pickup yet. The loot is drawn at random: a helmet, else a vest (one of
    // the two lies among sixty items all but always).
    std::string tipo;
    const auto [capacete, onde] = [&] {
        for (const char* k : {"h", "v"})
            for (const auto& l : m.ana().game["game"]["br"]["loot"])
                if (lib::json_str(l, "k") == k) {
                    tipo = k;
                    return std::pair{lib::json_str(l, "id"), v3(l["p"])};
                }
        return std::pair{std::string(), std::array<float, 3>{}};
    }();
    ASSERT_FALSE(capacete.empty());
    m.em(m.ana(), onde);
    m.enviar(m.ana().batalha, {{"t", "brpick"}, {"id", capacete}});
    EXPECT_TRUE(m.caixa.tipo(m.bia().batalha, "brpick").empty());
    m.enviar(m.ana().batalha, {{"t", "brland"}});

    // From afar: nothing; near: taken, told to all; a second time: nothing.
    m.em(m.ana(), {onde[0] + 3.6f, onde[1], onde[2]});
    m.enviar(m.ana().batalha, {{"t", "brpick"}, {"id", capacete}});
    EXPECT_TRUE(m.caixa.tipo(m.bia().batalha, "brpick").empty());
    m.em(m.ana(), {onde[0] + 2.5f, onde[1] + 2.0f, onde[2]});
    m.enviar(m.ana().batalha, {{"t", "brpick"}, {"id", capacete}});
    const auto pego = m.caixa.um(m.bia().batalha, "brpick");
    EXPECT_EQ(lib::json_str(pego, "id"), capacete);
    EXPECT_EQ(lib::json_str(pego, "by"), m.ana().id);
    EXPECT_EQ(lib::json_str(pego, "k"), tipo);
    EXPECT_EQ(pego["arm"][tipo == "h" ? 0 : 1], pego["v"]);
    EXPECT_TRUE(pego["add"].empty());
    m.passo(200ms);
    m.enviar(m.ana().batalha, {{"t", "brpick"}, {"id", capacete}});
    EXPECT_TRUE(m.caixa.tipo(m.bia().batalha, "brpick").empty());

    // Bia, landed on the same spot, cannot take it either; two primaries: the first is dropped.
    m.enviar(m.bia().batalha, {{"t", "brjump"}});
    m.enviar(m.bia().batalha, {{"t", "brland"}});
    m.em(m.bia(), onde);
    m.caixa.de(m.ana().batalha);
    m.enviar(m.bia().batalha, {{"t", "brpick"}, {"id", capacete}});
    EXPECT_TRUE(m.caixa.tipo(m.ana().batalha, "brpick").empty());
    std::vector<std::pair<std::string, std::array<float, 3>>> primarias;
    for (const auto& l : m.ana().game["game"]["br"]["loot"])
        if (lib::json_str(l, "k") == "w" && l["v"].get<std::int64_t>() / 100'000 % 100 == 1)
            primarias.emplace_back(lib::json_str(l, "id"), v3(l["p"]));
    ASSERT_GE(primarias.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        m.passo(200ms);
        m.em(m.ana(), primarias[i].second);
        m.enviar(m.ana().batalha, {{"t", "brpick"}, {"id", primarias[i].first}});
    }
    const auto trocas = m.caixa.tipo(m.bia().batalha, "brpick");
    ASSERT_EQ(trocas.size(), 2u);
    EXPECT_TRUE(trocas[0]["add"].empty());
    ASSERT_EQ(trocas[1]["add"].size(), 1u);
    EXPECT_EQ(lib::json_str(trocas[1]["add"][0], "k"), "w");

    // An oversized or non-text id is not even looked up.
    m.passo(200ms);
    m.enviar(m.ana().batalha, {{"t", "brpick"}, {"id", std::string(5000, 'l')}});
    m.enviar(m.ana().batalha, {{"t", "brpick"}, {"id", 7}});
    EXPECT_TRUE(m.caixa.tipo(m.bia().batalha, "brpick").empty());
}

// Hits: none while either is in the plane; one's own zone damage ("targ" or "target") takes
// one's own health only; a kill places the dead second of two and ends the match with the
// winner first.
TEST(ModoRoyale, OwnZoneDamageHitsOnFootAndThePlacesAtTheEnd) {
    DoisNoAviao m;
    m.enviar(m.ana().batalha, {{"t", "hit"}, {"target", m.bia().id}, {"from", m.ana().id}, {"dmg", 50}, {"head", false}, {"helm", 0}});
    EXPECT_TRUE(m.caixa.tipo(m.bia().batalha, "hp").empty());
    m.pousar_perto(m.ana(), 'h');
    m.pousar_perto(m.bia(), 'v');

    m.enviar(m.bia().batalha, proprio(m.bia().id, 5));
    auto hp = m.caixa.um(m.ana().batalha, "hp");
    EXPECT_EQ(lib::json_str(hp, "id"), m.bia().id);
    EXPECT_EQ(hp["hp"], 95);
    m.enviar(m.bia().batalha, proprio(m.bia().id, 5, "target"));
    EXPECT_EQ(m.caixa.um(m.ana().batalha, "hp")["hp"], 90);
    // Bia cannot pass her zone damage on to Ana in Ana's name.
    lib::Json falso = proprio(m.ana().id, 50);
    m.enviar(m.bia().batalha, falso);
    EXPECT_TRUE(m.caixa.tipo(m.ana().batalha, "hp").empty());
    EXPECT_EQ(m.srv->vida(m.ana().id), 100);

    for (int i = 0; i < 2; ++i)
        m.enviar(m.ana().batalha, {{"t", "hit"}, {"target", m.bia().id}, {"from", m.ana().id}, {"dmg", 60}, {"head", false}, {"helm", 0}, {"w", 301080}});
    const auto visto = m.caixa.de(m.ana().batalha);
    ASSERT_EQ(do_tipo(visto, "kill").size(), 1u);
    const auto rend = do_tipo(visto, "rend");
    ASSERT_EQ(rend.size(), 1u);
    EXPECT_EQ(lib::json_str(rend[0], "winner"), m.ana().id);
    const auto fim = do_tipo(visto, "end");
    ASSERT_EQ(fim.size(), 1u);
    ASSERT_EQ(fim[0]["ents"].size(), 2u);
    EXPECT_EQ(lib::json_str(fim[0]["ents"][0], "id"), m.ana().id);
    EXPECT_EQ(fim[0]["ents"][0]["place"], 1);
    EXPECT_EQ(fim[0]["ents"][1]["place"], 2);
    // No respawn in a royale.
    m.enviar(m.bia().batalha, {{"t", "kcskip"}});
    m.passo(20s);
    EXPECT_TRUE(m.caixa.tipo(m.ana().batalha, "spawn").empty());
}

// "brland" counts only near the ground under the player: said high in the air it waits for a
// place near the ground (no pickup and no hit before), which then lands him.
TEST(ModoRoyale, ALandingCountsOnlyNearTheGround) {
    DoisNoAviao m;
    m.passo(3s);
    auto [saque, onde] = m.pousar_perto(m.bia(), 'w');
    m.enviar(m.ana().batalha, {{"t", "brjump"}});
    m.enviar(m.ana().batalha, {{"t", "brland"}});
    const auto acerto = [&] {
        m.caixa.de(m.bia().batalha);
        m.enviar(m.ana().batalha,
                 {{"t", "hit"}, {"target", m.bia().id}, {"from", m.ana().id}, {"dmg", 20}, {"head", false}, {"helm", 0}, {"w", 301080}});
        return !m.caixa.tipo(m.bia().batalha, "hp").empty();
    };
    EXPECT_FALSE(acerto());
    m.em(m.ana(), {onde[0], 40, onde[2]});
    m.enviar(m.ana().batalha, {{"t", "brland"}});
    EXPECT_FALSE(acerto());
    m.passo(2s);
    m.em(m.ana(), {onde[0], 0.05f, onde[2] + 1});
    EXPECT_TRUE(acerto());
}

// The clock: a player still in the plane at its end is dropped at its last point; the
// supply box's notice and the box inside the zone; a bombardment inside the zone while three
// stand; players who leave are placed, the last one standing wins.
TEST(ModoRoyale, ForcedJumpSupplyBoxBombardmentAndLeaversPlaced) {
    DoisNoAviao m(true);
    m.passo(31500ms);
    const auto salto = m.caixa.tipo(m.ana().batalha, "brjump");
    ASSERT_EQ(salto.size(), 3u);
    const auto b = v3(m.ana().game["game"]["br"]["plane"]["b"]);
    EXPECT_NEAR(v3(salto[0]["p"])[0], b[0], 0.01f);
    // Zone time 0 is 20 s after the flight; the box's notice 15 s before zone time 45.
    m.passo(30s);
    EXPECT_TRUE(m.caixa.tipo(m.ana().batalha, "brnote").empty());
    m.passo(20s);
    const auto aviso = m.caixa.de(m.ana().batalha);
    EXPECT_EQ(lib::json_str(do_tipo(aviso, "brnote").at(0), "k"), "box_pre");
    // Zone time 30: the bombardment, its area inside the zone, the clients' defaults.
    const auto red = do_tipo(aviso, "brred");
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0]["r"], 50.0);
    EXPECT_EQ(red[0]["n"], 25);
    EXPECT_EQ(red[0]["in"], 7.0);
    EXPECT_TRUE(red[0]["seed"].is_number_integer());
    // Inside the first circle: the map's zone radius plus its margin, or the derived table's half.
    const auto zc = m.ana().game["game"]["br"]["zc"];
    const float raio0 = std::max(zc[2].get<float>() + 25, 2.3f * zc[2].get<float>() / 2);
    EXPECT_LT(std::hypot(red[0]["c"][0].get<float>() - zc[0].get<float>(), red[0]["c"][1].get<float>() - zc[1].get<float>()),
              raio0);
    m.passo(15s);
    const auto caixa = m.caixa.um(m.bia().batalha, "brloot");
    EXPECT_EQ(caixa["add"].size(), 4u);
    EXPECT_EQ(caixa["box"].size(), 3u);
    EXPECT_LT(std::hypot(caixa["box"][0].get<float>() - zc[0].get<float>(), caixa["box"][2].get<float>() - zc[1].get<float>()), raio0);

    m.enviar(m.bia().batalha, {{"t", "leavegame"}});
    EXPECT_TRUE(m.caixa.tipo(m.ana().batalha, "rend").empty());
    m.enviar(m.js[2].batalha, {{"t", "leavegame"}});
    const auto visto = m.caixa.de(m.ana().batalha);
    EXPECT_EQ(do_tipo(visto, "gone").size(), 1u);
    EXPECT_EQ(lib::json_str(do_tipo(visto, "rend").at(0), "winner"), m.ana().id);
    const auto fim = do_tipo(visto, "end").at(0);
    ASSERT_EQ(fim["ents"].size(), 1u);   // the rows are of those still in the match
    EXPECT_EQ(fim["ents"][0]["place"], 1);
}

// One player and four scripted ones on the fake clock: they jump, land, take loot, fight;
// the match ends with five distinct places. They hold the knife until they pick up a gun,
// and then that gun.
// Once the zone has closed (4.5 min), Ana takes the zone's damage as her client would report
// it (she stands where the last circle may well not be), so that the last scripted player
// standing wins.
static void partida_roteirizada(jogo::Config cfg, bool ana_na_zona = false) {
    cfg.roteirizados = 4;
    cfg.royale_lugares = 5;
    Fila f(cfg);
    f.entrar("ana");
    f.passo(8s);
    f.ir_para_batalha();
    f.carregar();
    std::set<std::string> saltaram, pegaram;
    std::map<std::string, std::set<std::string>> nas_maos;   // scripted id -> weapons its frames carried
    std::optional<lib::Json> fim;
    bool fora = false;
    for (int i = 0; i < 20 * 60 * 15 && !fim; ++i) {
        f.passo(50ms);
        // Ana jumps at once and stands still at the zone's first centre.
        if (i == 1) {
            f.enviar(f.js[0].batalha, {{"t", "brjump"}});
            f.enviar(f.js[0].batalha, {{"t", "brland"}});
        }
        if (i % 20 == 0 && !fora) f.em(f.js[0], {0, 0, 0});
        if (ana_na_zona && i > 20 * 270 && i % 20 == 0 && !fora) f.enviar(f.js[0].batalha, proprio(f.js[0].id, 10));
        for (const auto& m : f.caixa.de(f.js[0].batalha)) {
            const std::string t = lib::json_str(m, "t");
            if (t == "brjump") saltaram.insert(lib::json_str(m, "id"));
            if (t == "brpick") pegaram.insert(lib::json_str(m, "by"));
            if (t == "kill" && lib::json_str(m, "victim") == f.js[0].id) fora = true;
            if (t == "end") fim = m;
        }
        for (const net::StateFrame& q : f.caixa.quadros(f.js[0].batalha))
            for (const net::StateEntry& e : q.entries)
                if (e.id.starts_with("r")) nas_maos[e.id].insert(e.text);
        f.caixa.binarios.clear();
    }
    ASSERT_TRUE(fim);
    EXPECT_EQ(saltaram.size(), 5u);
    EXPECT_GE(pegaram.size(), 2u);
    std::size_t armados = 0;
    for (const auto& [id, armas] : nas_maos) {
        EXPECT_TRUE(armas.contains("301080")) << id;
        armados += armas.size() > 1;
    }
    EXPECT_GE(armados, 1u);
    std::set<std::int64_t> lugares;
    for (const auto& e : (*fim)["ents"]) lugares.insert(lib::json_i64(e, "place"));
    EXPECT_EQ(lugares, (std::set<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST(ModoRoyale, TheScriptedPlayersPlayAWholeMatch) { partida_roteirizada({}, true); }

// The same on the royale map's geometry (read from the pack): they come down on its ground,
// walk its floors, pick and fight.
TEST(ModoRoyale, TheScriptedPlayersPlayAWholeMatchOnTheRoyaleMap) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    partida_roteirizada(cfg, true);
}

// The royale map's loot, read from the pack's stage configuration: its own spots (every floor
// of its buildings, hangars, streets, the open), the seven kinds mixed, armour of levels 1 to
// 4, its own zone; off the spots only the rifles and their rounds under the flight's first
// seconds.
TEST(ModoRoyale, TheRoyaleMapLaysItsLootOnItsSpots) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    DoisNoAviao m(false, cfg);
    const lib::Json& br = m.ana().game["game"]["br"];
    const auto spots = pacote::saque_royale(pacote::ROYALE_MAPA);
    const auto a = v3(br["plane"]["a"]), b = v3(br["plane"]["b"]);
    const float dur = br["plane"]["dur"].get<float>();
    // Horizontal distance from the flight's first five seconds over the ground.
    const auto do_inicio_do_voo = [&](std::array<float, 3> p) {
        const float ux = (b[0] - a[0]) / dur * 5, uz = (b[2] - a[2]) / dur * 5;
        const float t = std::clamp(((p[0] - a[0]) * ux + (p[2] - a[2]) * uz) / (ux * ux + uz * uz), 0.0f, 1.0f);
        return std::hypot(p[0] - a[0] - ux * t, p[2] - a[2] - uz * t);
    };
    std::set<std::string> tipos;
    std::size_t armas_longas = 0, fora_dos_lugares = 0;
    for (const auto& l : br["loot"]) {
        const auto p = v3(l["p"]);
        const bool num_lugar = std::any_of(spots.begin(), spots.end(), [&](const auto& s) {
            return std::hypot(s[0] - p[0], s[2] - p[2]) < 0.01f && std::abs(s[1] - p[1]) < 0.01f;
        });
        if (!num_lugar) {
            ++fora_dos_lugares;
            const std::string k = lib::json_str(l, "k");
            EXPECT_TRUE(k == "w" ? l["v"].get<std::int64_t>() / 1000 == 103 : k == "a" && l["v"] == "ar") << l.dump();
            EXPECT_LT(do_inicio_do_voo(p), 1.0f) << l.dump();
        }
        const std::string k = lib::json_str(l, "k");
        tipos.insert(k);
        if (k == "h" || k == "v") {
            EXPECT_GE(l["v"].get<std::int64_t>(), 1);
            EXPECT_LE(l["v"].get<std::int64_t>(), 4);
        }
        if (k == "w" && l["v"].get<std::int64_t>() / 1000 != 202) ++armas_longas;
    }
    EXPECT_EQ(tipos, (std::set<std::string>{"w", "a", "g", "s", "h", "v", "m"}));
    EXPECT_GE(br["loot"].size(), 120u);
    EXPECT_GE(armas_longas, 20u);
    EXPECT_LE(fora_dos_lugares * 4, br["loot"].size());
    EXPECT_EQ(br["zc"], lib::Json((*pacote::zona_royale(pacote::ROYALE_MAPA))));
}

// The royale map has no wall at its edge: the plane's ends lie far enough inside it that one
// who jumps there and steers outwards all the way down (free fall from 150 to the parachute
// at 40 at 16 across for 22 down, then 6 across for 6.5 down) still lands on the field.
TEST(ModoRoyale, WhoeverJumpsLandsOnTheField) {
    constexpr float kDeriva = (150.0f - 40.0f) / 22.0f * 16.0f + 40.0f / 6.5f * 6.0f;
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    for (int i = 0; i < 6; ++i) {
        DoisNoAviao m(false, cfg);
        const lib::Json& aviao = m.ana().game["game"]["br"]["plane"];
        for (const char* ponta : {"a", "b"}) {
            const auto p = v3(aviao[ponta]);
            SCOPED_TRACE(testing::Message() << ponta << " " << p[0] << ", " << p[2]);
            EXPECT_LE(std::abs(p[0]) + kDeriva, pacote::ROYALE_MEIO);
            EXPECT_LE(std::abs(p[2]) + kDeriva, pacote::ROYALE_MEIO);
        }
        // Still a flight across the zone's first circle: from inside it through its middle
        // to the other side.
        const auto zc = *pacote::zona_royale(pacote::ROYALE_MAPA);
        const auto a = v3(aviao["a"]), b = v3(aviao["b"]);
        for (const auto& p : {a, b}) EXPECT_LT(std::hypot(p[0] - zc[0], p[2] - zc[1]), zc[2]);
        EXPECT_GT(std::hypot(a[0] - b[0], a[2] - b[2]), 0.6f * zc[2]);
        const float ab = std::hypot(b[0] - a[0], b[2] - a[2]);
        EXPECT_LT(std::abs((b[0] - a[0]) * (zc[1] - a[2]) - (b[2] - a[2]) * (zc[0] - a[0])) / ab, 1.0f);
    }
}

// A newcomer who jumps as soon as the plane flies and steers nowhere comes down inside the
// zone's first circle (and inside the circle it first shrinks to), within reach of a gun:
// the flight as his game plays it, over the server's own copy of the royale map.
TEST(ModoRoyale, AJumpAtOnceLandsInsideTheZoneByAGun) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    const auto mapa = jogo::carregar_mapa(TARVIX_PACOTE_DIR, pacote::ROYALE_MAPA);
    ASSERT_TRUE(mapa) << mapa.error();
    for (int i = 0; i < 4; ++i) {
        DoisNoAviao m(false, cfg);
        online::RoyaleState r;
        royale::setup_match(r, m.ana().game["game"]["br"], pacote::ROYALE_MAPA, m.ana().id);
        ASSERT_EQ(r.phase, online::RoyalePhase::Aviao);
        r.start = 0;
        royale::Vec3 pos{};
        const auto chao = [&](royale::Vec3 q) { return royale::probe_ground(r, q, mapa->chao); };
        constexpr float dt = 1.0f / 60;
        float agora = 0;
        for (int k = 0; k < 60 * 60 && r.phase != online::RoyalePhase::Fora; ++k, agora += dt)
            royale::update_flight(r, pos, {0, 0}, dt, agora, k == 0, false, chao);
        ASSERT_EQ(r.phase, online::RoyalePhase::Fora);
        SCOPED_TRACE(testing::Message() << "pousou em " << pos[0] << ", " << pos[1] << ", " << pos[2]);
        const auto zona = r.zone_at(0);
        ASSERT_TRUE(zona && zona->nx);
        EXPECT_LT(std::hypot(pos[0] - zona->c[0], pos[2] - zona->c[1]), zona->r);
        EXPECT_LT(std::hypot(pos[0] - (*zona->nx)[0], pos[2] - (*zona->nx)[1]), (*zona->nx)[2]);
        // A gun to pick up where he stands: the pickup's reach of his game.
        EXPECT_TRUE(std::any_of(r.loot.begin(), r.loot.end(), [&](const auto& l) {
            const online::LootEntry& e = l.second;
            return e.k == 'w' && std::hypot(e.p[0] - pos[0], e.p[2] - pos[2]) < 3.0f && std::abs(e.p[1] - pos[1]) < 2.5f;
        }));
    }
}

// A newcomer jumps once he has read the prompt, often seconds into the flight and at a low
// frame rate: within the flight's first five seconds he still comes down inside the zone's
// first circle within reach of a gun, and the gun is one he takes (his hands hold the knife).
TEST(ModoRoyale, AJumpSecondsLateStillLandsByAGun) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    const auto mapa = jogo::carregar_mapa(TARVIX_PACOTE_DIR, pacote::ROYALE_MAPA);
    ASSERT_TRUE(mapa) << mapa.error();
    weapon::LoadoutSummary faca;
    faca.first_melee = true;
    faca.hp = faca.max_hp = 100;
    for (int i = 0; i < 4; ++i) {
        DoisNoAviao m(false, cfg);
        for (const float atraso : {0.4f, 1.0f, 1.7f, 2.5f, 3.3f, 4.2f, 4.9f}) {
            online::RoyaleState r;
            royale::setup_match(r, m.ana().game["game"]["br"], pacote::ROYALE_MAPA, m.ana().id);
            r.start = 0;
            royale::Vec3 pos{};
            const auto chao = [&](royale::Vec3 q) { return royale::probe_ground(r, q, mapa->chao); };
            constexpr float dt = 1.0f / 8;
            float agora = 0;
            bool saltou = false;
            for (int k = 0; k < 8 * 90 && r.phase != online::RoyalePhase::Fora; ++k, agora += dt) {
                const bool salto = !saltou && agora >= atraso;
                saltou = saltou || salto;
                royale::update_flight(r, pos, {0, 0}, dt, agora, salto, false, chao);
            }
            ASSERT_EQ(r.phase, online::RoyalePhase::Fora);
            SCOPED_TRACE(testing::Message() << "salto aos " << atraso << " s, pousou em " << pos[0] << ", " << pos[1]
                                            << ", " << pos[2]);
            const auto zona = r.zone_at(0);
            ASSERT_TRUE(zona);
            EXPECT_LT(std::hypot(pos[0] - zona->c[0], pos[2] - zona->c[1]), zona->r);
            EXPECT_TRUE(std::any_of(r.loot.begin(), r.loot.end(), [&](const auto& l) {
                const online::LootEntry& e = l.second;
                return e.k == 'w' && std::hypot(e.p[0] - pos[0], e.p[2] - pos[2]) <= 3.0f &&
                       std::abs(e.p[1] - pos[1]) <= 2.5f &&
                       royale::pickup_state(r, e, faca).first == online::PickupState::Take;
            }));
        }
    }
}

namespace {

// The next message of type `t` a socket client gets (batches opened), skipping others.
std::optional<lib::Json> proxima(teste::WsCru& c, std::string_view t) {
    for (int i = 0; i < 100; ++i) {
        auto texto = c.ler(10s);
        if (!texto) return std::nullopt;
        auto j = lib::parse_json(*texto);
        if (!j) continue;
        if (lib::json_str(*j, "t") == t) return *j;
        if (lib::json_str(*j, "t") == "sts")
            for (const auto& x : (*j)["l"])
                if (lib::json_str(x, "t") == t) return x;
    }
    return std::nullopt;
}

}  // namespace

// Two socket clients on the local service (127.0.0.1): the royale's lobby path, the queue,
// "start" to the royale's battle path, its welcome and "game" with the setup and "waiting".
TEST(ModoRoyale, TwoSocketClientsQueueAndGetTheirGame) {
    servico::Opcoes op;
    op.jogo.royale_espera = 1s;
    auto srv = servico::Servico::iniciar(op);
    ASSERT_TRUE(srv) << srv.error();
    std::vector<teste::WsCru> lobbies;
    std::vector<lib::Json> boas_vindas;
    for (const char* nick : {"ana", "bia"}) {
        auto c = teste::WsCru::abrir((*srv)->porta_http(), "/br");
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->enviar(lib::json_dump({{"t", "hello"}, {"nick", nick}, {"login", ""}, {"pw", ""}})));
        auto w = proxima(*c, "welcome");
        ASSERT_TRUE(w);
        boas_vindas.push_back(*w);
        ASSERT_TRUE(c->enviar(R"({"t":"brq"})"));
        lobbies.push_back(std::move(*c));
    }
    for (std::size_t i = 0; i < lobbies.size(); ++i) {
        const auto start = proxima(lobbies[i], "start");
        ASSERT_TRUE(start);
        const std::string u = (*start)["battle"]["u"];
        EXPECT_TRUE(u.ends_with("/b8")) << u;
        auto b = teste::WsCru::abrir((*srv)->porta_http(), "/b8");
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->enviar(lib::json_dump({{"t", "resume"}, {"sid", boas_vindas[i]["sid"]}, {"tok", boas_vindas[i]["tok"]},
                                              {"bk", (*start)["battle"]["k"]}})));
        ASSERT_TRUE(proxima(*b, "welcome"));
        ASSERT_TRUE(b->enviar(R"({"t":"ingame"})"));
        const auto game = proxima(*b, "game");
        ASSERT_TRUE(game);
        EXPECT_EQ(lib::json_str((*game)["game"], "mode"), "royale");
        EXPECT_GE(lib::json_i64((*game)["game"], "waiting"), 1);
        EXPECT_FALSE((*game)["game"]["br"]["loot"].empty());
        EXPECT_EQ((*game)["game"]["ents"].size(), 2u);
    }
}
