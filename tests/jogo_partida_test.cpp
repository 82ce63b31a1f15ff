// The local game server's match rules without sockets, on a clock the test moves: sides
// never hurt themselves (a free-for-all mode keeps every hit), a kill offers the killcam,
// the end rows list the players the server added, a member whose battle link never comes
// back leaves the match and the room waits again, and the scripted players walk the map's
// floor and shoot only where their line is clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include "jogo/estado.hpp"
#include "jogo_teste.hpp"
#include "jogo/jogo.hpp"
#include "nucleo/lib.hpp"
#include "rede/net.hpp"

using namespace std::chrono_literals;

namespace {

using jogo::Envio;
using jogo::LinkId;

using teste::Caixa;
using teste::Partida;

}  // namespace

// A hit on a team mate changes nothing where there are sides; in a free-for-all mode every
// hit counts; one's own blast always hurts oneself.
TEST(JogoPartida, NoFriendlyFireExceptWhereEveryoneIsAnEnemy) {
    struct Caso {
        const char* modo;
        bool mesmo_time;
        bool fere;
    };
    for (const Caso& c : {Caso{"dm", true, false}, Caso{"dm", false, true}, Caso{"elim", true, false},
                          Caso{"gungame", true, true}}) {
        SCOPED_TRACE(c.modo);
        Partida p({{"mode", c.modo}, {"roteiro", 0}}, c.mesmo_time);
        ASSERT_FALSE(p.id_bia.empty());
        p.caixa.de(p.ana);
        p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 30));
        EXPECT_EQ(p.srv->vida(p.id_bia), c.fere ? 70 : 100);
        EXPECT_EQ(p.caixa.tipo(p.ana, "hp").size(), c.fere ? 1u : 0u);
        p.enviar(p.ana, p.acerto(p.id_ana, p.id_ana, 25));
        EXPECT_EQ(p.srv->vida(p.id_ana), 75);
    }
}

// The kill of another player offers the victim the killcam; a death by one's own hand does
// not. The end rows list the scripted players and the bots beside the players.
TEST(JogoPartida, KillcamFlagAndEveryoneInTheEndRows) {
    Partida p({{"mode", "dm"}, {"roteiro", 1}, {"kills", 1}, {"bots", {1, 0}}}, false);
    p.caixa.de(p.bia);
    p.enviar(p.bia, p.acerto(p.id_bia, p.id_bia, 300));
    auto kills = p.caixa.tipo(p.bia, "kill");
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(lib::json_i64(kills[0], "kc"), 0);
    p.passo(3100ms);   // back in play
    p.caixa.de(p.bia);
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300));
    std::vector<lib::Json> fim;
    for (const auto& m : p.caixa.de(p.bia)) {
        if (lib::json_str(m, "t") == "kill") {
            EXPECT_EQ(lib::json_i64(m, "kc"), 1);
        }
        if (lib::json_str(m, "t") == "end") fim.push_back(m);
    }
    ASSERT_EQ(fim.size(), 1u);
    std::map<std::string, bool> linhas;
    for (const auto& e : fim[0]["ents"]) linhas[lib::json_str(e, "id")] = lib::json_bool(e, "bot", false);
    EXPECT_EQ(linhas.size(), 4u);
    EXPECT_TRUE(linhas.contains(p.id_ana) && linhas.contains(p.id_bia));
    EXPECT_FALSE(linhas.at("r1"));
    EXPECT_TRUE(linhas.at("b1"));
}

// A victim offered the killcam spawns when it says "kcskip" (never before the usual 3 s), or
// 5 s after that when it never does; a suicide spawns after the 3 s alone.
TEST(JogoPartida, TheKillcamVictimSpawnsOnKcskipOrAfterTheWait) {
    struct Caso {
        const char* nome;
        std::optional<std::chrono::milliseconds> kcskip;   // after the kill
        std::chrono::milliseconds nasce;                   // the spawn comes by then, not 100 ms before
    };
    for (const Caso& c : std::initializer_list<Caso>{{"pula cedo", 1000ms, 3000ms},
                                                     {"assiste tudo", 4800ms, 4800ms},
                                                     {"nunca responde", std::nullopt, 8000ms}}) {
        Partida p({{"mode", "dm"}, {"roteiro", 0}, {"kills", 10}}, false);
        p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300));
        auto kills = p.caixa.tipo(p.bia, "kill");
        ASSERT_EQ(kills.size(), 1u) << c.nome;
        EXPECT_EQ(lib::json_i64(kills[0], "kc"), 1) << c.nome;
        std::chrono::milliseconds t{0};
        auto ate = [&](std::chrono::milliseconds fim) {
            bool nasceu = false;
            while (t < fim) {
                p.passo(50ms);
                t += 50ms;
                if (c.kcskip && t == *c.kcskip) p.enviar(p.bia, {{"t", "kcskip"}});
                for (const auto& m : p.caixa.tipo(p.bia, "spawn")) nasceu = nasceu || lib::json_str(m, "id") == p.id_bia;
            }
            return nasceu;
        };
        EXPECT_FALSE(ate(c.nasce - 100ms)) << c.nome;
        EXPECT_TRUE(ate(c.nasce + 100ms)) << c.nome;
    }
}

// A member whose battle link drops and does not come back leaves the match after the wait;
// once nobody is left the room waits again. One that comes back in time stays.
TEST(JogoPartida, ABattleLinkThatNeverComesBackLeavesTheMatch) {
    // The lobby links say nothing for the whole minute: they must not be closed as idle.
    jogo::Config cfg;
    cfg.ocioso = std::chrono::minutes(5);
    Partida p({{"mode", "dm"}, {"roteiro", 0}}, false, cfg);
    EXPECT_EQ(p.srv->contagens().jogando, 2);
    p.caixa.por(p.srv->fechou(p.bia));
    p.passo(29s);
    EXPECT_EQ(p.srv->contagens().jogando, 2);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "gone").empty());
    p.passo(2s);
    EXPECT_EQ(p.srv->contagens().jogando, 1);
    const auto gone = p.caixa.tipo(p.ana, "gone");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(lib::json_str(gone[0], "id"), p.id_bia);

    p.caixa.por(p.srv->fechou(p.ana));
    p.passo(31s);
    EXPECT_EQ(p.srv->contagens().jogando, 0);
    p.enviar(p.lobby_bia, {{"t", "rooms"}});
    const auto lista = p.caixa.tipo(p.lobby_bia, "rooms");
    ASSERT_EQ(lista.size(), 1u);
    ASSERT_EQ(lista[0]["list"].size(), 1u);
    EXPECT_EQ(lista[0]["list"][0]["state"], "Esperando");
}

// On the arena of the pack the scripted player walks on the floor (on a step when it is on
// one, never through the outer walls) and every shot it fires has a clear line on the map's
// shooting grid to her head or trunk; in the open, near it, it does shoot.
TEST(JogoPartida, ScriptedPlayersWalkTheFloorAndShootOnlyWhatTheySee) {
    auto mapa = jogo::carregar_mapa(TARVIX_PACOTE_DIR, "arena");
    ASSERT_TRUE(mapa) << mapa.error();
    EXPECT_GT(mapa->chao.triangle_count(), 0u);
    EXPECT_GT(mapa->tiro.triangle_count(), 0u);
    EXPECT_FALSE(jogo::carregar_mapa(TARVIX_PACOTE_DIR, "nao_existe"));

    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    Partida p({{"mode", "dm"}, {"roteiro", 1}}, true, cfg);
    // The floor probe: the height of the walking grid under a point, looked for from a
    // metre over its feet (a walkway overhead is not its floor).
    const auto chao = [&](float x, float y, float z) -> std::optional<float> {
        const auto h = mapa->chao.raycast({x, y + 1, z}, {0, -1, 0}, 40);
        if (!h) return std::nullopt;
        return y + 1 - h->distance;
    };
    // The scripted player loops beside its spawn (-14, -18); ana stands first beyond the ramp
    // (x -12..-10, z -12..-8, rising to 3.46 m), which hides her from much of that loop, then
    // in the open.
    const glm::vec3 escondida(-11, 0, -6), aberta(-5, 0, -15);
    std::size_t tiros = 0, quadros = 0, abertos = 0;
    for (int i = 0; i < 400; ++i) {
        const glm::vec3 ana = i < 200 ? escondida : aberta;
        p.em(p.ana, p.id_ana, ana);
        p.passo(50ms);
        for (const net::StateFrame& f : p.caixa.quadros(p.ana)) {
            if (f.sender != "r1") continue;
            for (const net::StateEntry& e : f.entries) {
                ++quadros;
                EXPECT_LT(std::abs(e.x), 19.5f);
                EXPECT_LT(std::abs(e.z), 19.5f);
                const auto y = chao(e.x, e.y, e.z);
                ASSERT_TRUE(y) << e.x << " " << e.z;
                EXPECT_NEAR(e.y, *y, 0.35f) << e.x << " " << e.z;
            }
        }
        for (const auto& m : p.caixa.de(p.ana)) {
            if (lib::json_str(m, "t") != "fx" || lib::json_str(m, "id") != "r1") continue;
            ++tiros;
            const glm::vec3 o(m["o"][0].get<float>(), m["o"][1].get<float>(), m["o"][2].get<float>());
            // Some part of her (head, trunk, legs, a side of the chest) was in a clear line
            // of its gun, by the referee's rule (panes and the surfaces shots pass let it by):
            // what the server counts as seeing her.
            const auto livre = [&](glm::vec3 parte) { return mapa->linha_livre(o, ana + parte); };
            const glm::vec3 lado = glm::normalize(glm::cross(glm::vec3(0, 1, 0), ana - o)) * 0.45f;
            EXPECT_TRUE(livre({0, 1.6f, 0}) || livre({0, 1.1f, 0}) || livre({0, 0.5f, 0}) ||
                        livre(glm::vec3(0, 1.1f, 0) + lado) || livre(glm::vec3(0, 1.1f, 0) - lado))
                << i;
            if (i >= 200) ++abertos;
        }
        if (p.srv->vida(p.id_ana) == 0) p.passo(3100ms);
    }
    EXPECT_GT(quadros, 300u);
    EXPECT_GT(abertos, 0u);
    EXPECT_GE(tiros, abertos);
}

// The status document: live counts, the running event, and a ranking that finished matches
// fill (experience, then kills); the lobby's player list shows each account's rank.
TEST(JogoPartida, StatusDocumentRanksWhatFinishedMatchesGave) {
    jogo::Config cfg;
    cfg.evento = "Noite do Faca";
    Partida p({{"mode", "dm"}, {"roteiro", 0}, {"kills", 1}}, false, cfg);
    lib::Json doc = p.srv->documento_de_status();
    EXPECT_EQ(doc["online"], 2);
    EXPECT_EQ(doc["playing"], 2);
    EXPECT_EQ(doc["rooms"], 1);
    EXPECT_EQ(doc["top"], lib::Json::array());
    EXPECT_EQ(doc["event"], (lib::Json{{"name", "Noite do Faca"}}));
    EXPECT_EQ(doc["asia"], 0);
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300));
    ASSERT_EQ(p.caixa.tipo(p.ana, "end").size(), 1u);
    doc = p.srv->documento_de_status();
    ASSERT_EQ(doc["top"].size(), 2u);
    EXPECT_EQ(doc["top"][0], (lib::Json{{"nick", "ana"}, {"exp", 60}, {"kills", 1}}));
    EXPECT_EQ(doc["top"][1], (lib::Json{{"nick", "bia"}, {"exp", 50}, {"kills", 0}}));
    // No event configured: no event member.
    jogo::Config sem;
    sem.evento.clear();
    EXPECT_FALSE(jogo::Servidor(sem).documento_de_status().contains("event"));
}

namespace {

// The end of a match tells each player what it gave: the reward item in "evres" first, then
// every human row with its experience and gold (kills and the team's result).
TEST(JogoPartida, EndRowsCarryExpGoldAndTheRewardComesFirst) {
    Partida p({{"mode", "dm"}, {"roteiro", 0}, {"kills", 1}}, false);
    p.caixa.de(p.ana);
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300));
    const std::vector<lib::Json> msgs = p.caixa.de(p.ana);
    std::optional<std::size_t> ev, fim;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        if (lib::json_str(msgs[i], "t") == "evres") ev = i;
        if (lib::json_str(msgs[i], "t") == "end") fim = i;
    }
    ASSERT_TRUE(ev && fim);
    EXPECT_LT(*ev, *fim);
    const lib::Json& premio = msgs[*ev]["rewards"].at(0);
    EXPECT_EQ(premio["item"], 1600006);
    EXPECT_EQ(premio["days"], 1);
    EXPECT_FALSE(lib::json_str(msgs[*ev], "next").empty());
    const lib::Json& end = msgs[*fim];
    const auto score = end["score"];
    for (const lib::Json& e : end["ents"]) {
        const std::string id = lib::json_str(e, "id");
        if (id != p.id_ana && id != p.id_bia) continue;
        const std::int64_t k = lib::json_i64(e, "kills");
        const std::size_t lado = lib::json_i64(e, "team") == 1 ? 1 : 0;
        const std::int64_t s0 = score[lado].get<std::int64_t>(), s1 = score[lado ^ 1].get<std::int64_t>();
        EXPECT_EQ(lib::json_i64(e, "exp"), 50 + 10 * k) << id;
        EXPECT_EQ(lib::json_i64(e, "point"), 5 * k + (s0 == s1 ? 50 : s0 > s1 ? 80 : 20)) << id;
    }
}

}  // namespace

namespace {

// The match of `p`'s room ends: ana's head shot on bia (a kill), with the room's goal at one
// kill or one round.
void acabar(Partida& p) {
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300, true));
    ASSERT_EQ(p.caixa.tipo(p.ana, "end").size(), 1u);
}

// Ana, the host, starts the room on `lobby_ana` (refused: an error); then each player follows
// its "start" to a new battle link and loads; the new links.
std::pair<LinkId, LinkId> seguir_start(Partida& p, LinkId lobby_ana, LinkId lobby_bia) {
    p.caixa.de(lobby_ana);
    p.caixa.de(lobby_bia);
    p.enviar(lobby_ana, {{"t", "start"}});
    std::map<LinkId, std::vector<lib::Json>> recebido{{lobby_ana, p.caixa.de(lobby_ana)}, {lobby_bia, p.caixa.de(lobby_bia)}};
    for (const lib::Json& m : recebido[lobby_ana]) EXPECT_NE(lib::json_str(m, "t"), "error") << m;
    std::pair<LinkId, LinkId> novos;
    for (auto [lobby, welcome, novo] : {std::tuple{lobby_ana, p.boas_vindas[p.lobby_ana], &novos.first},
                                        std::tuple{lobby_bia, p.boas_vindas[p.lobby_bia], &novos.second}}) {
        std::vector<lib::Json> start;
        for (const lib::Json& m : recebido[lobby])
            if (lib::json_str(m, "t") == "start") start.push_back(m);
        EXPECT_EQ(start.size(), 1u);
        if (start.empty()) continue;
        *novo = p.abrir("/b1");
        p.enviar(*novo, {{"t", "resume"}, {"sid", welcome["sid"]}, {"tok", welcome["tok"]}, {"bk", start[0]["battle"]["k"]}});
        p.enviar(*novo, {{"t", "ingame"}});
        EXPECT_EQ(p.caixa.tipo(*novo, "game").size(), 1u);
    }
    p.enviar(novos.first, {{"t", "loaded"}});
    p.enviar(novos.second, {{"t", "loaded"}});
    return novos;
}

}  // namespace

// A room starts its next match whenever its host asks once the last one is over, whatever
// became of the members' battle links: closed with the game (a launcher's match), still open
// on the results, or left for the lobby; at once or 40 s later (past the wait a dropped link
// has in a running match). The new match plays: both spawn, a hit counts, and a minute later
// both are still in it.
TEST(JogoPartida, ANewMatchStartsAnyTimeAfterTheLastWhateverBecameOfTheLinks) {
    enum class Links { fechados, abertos, no_lobby };
    struct Caso {
        const char* modo;
        Links links;
        std::chrono::milliseconds espera;
    };
    for (const Caso& c : std::initializer_list<Caso>{{"dm", Links::fechados, 40000ms},
                                                     {"dm", Links::abertos, 5000ms},
                                                     {"dm", Links::no_lobby, 40000ms},
                                                     {"bomb", Links::fechados, 40000ms},
                                                     {"bomb", Links::abertos, 40000ms}}) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.modo, static_cast<int>(c.links), c.espera.count()));
        jogo::Config cfg;
        cfg.ocioso = std::chrono::minutes(10);
        Partida p({{"mode", c.modo}, {"roteiro", 0}, {"kills", 1}}, false, cfg);
        acabar(p);
        LinkId lobby_ana = p.lobby_ana, lobby_bia = p.lobby_bia;
        if (c.links != Links::abertos) {
            p.caixa.por(p.srv->fechou(p.ana));
            p.caixa.por(p.srv->fechou(p.bia));
        }
        if (c.links == Links::no_lobby)
            for (auto [lobby, welcome] : {std::pair{&lobby_ana, p.boas_vindas[p.lobby_ana]},
                                          std::pair{&lobby_bia, p.boas_vindas[p.lobby_bia]}}) {
                *lobby = p.abrir();
                p.enviar(*lobby, {{"t", "resume"}, {"sid", welcome["sid"]}, {"tok", welcome["tok"]}});
            }
        p.passo(c.espera);
        const auto [ana, bia] = seguir_start(p, lobby_ana, lobby_bia);
        p.passo(10ms);
        std::size_t nasceram = 0;
        for (const auto& m : p.caixa.tipo(ana, "spawn")) nasceram += lib::json_str(m, "id") == p.id_ana || lib::json_str(m, "id") == p.id_bia;
        EXPECT_EQ(nasceram, 2u);
        p.passo(60s);
        EXPECT_EQ(p.srv->contagens().jogando, 2);
        ASSERT_EQ(p.srv->vida(p.id_bia), 100);
        p.enviar(ana, p.acerto(p.id_ana, p.id_bia, 30));
        EXPECT_EQ(p.srv->vida(p.id_bia), 70);
        EXPECT_TRUE(p.caixa.tipo(ana, "gone").empty());
    }
}

// Between a round's end and the next round nothing counts: no damage, no kill, no score.
TEST(JogoPartida, NothingCountsBetweenARoundsEndAndTheNextRound) {
    for (const char* modo : {"bomb", "elim"}) {
        SCOPED_TRACE(modo);
        jogo::Config cfg;
        cfg.rodada = std::chrono::seconds(5);
        cfg.ocioso = std::chrono::minutes(10);
        Partida p({{"mode", modo}, {"roteiro", 0}, {"kills", 3}}, false, cfg);
        // Face to face in the open, so that only the round decides.
        p.em(p.ana, p.id_ana, {0, 0, 0});
        p.em(p.bia, p.id_bia, {0, 0, 3});
        p.passo(5100ms);
        ASSERT_EQ(p.caixa.tipo(p.ana, "rend").size(), 1u);
        p.caixa.de(p.ana);
        p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300, true));
        EXPECT_EQ(p.srv->vida(p.id_bia), 100);
        EXPECT_TRUE(p.caixa.tipo(p.ana, "kill").empty());
        p.passo(6100ms);
        ASSERT_EQ(p.caixa.tipo(p.ana, "round").size(), 1u);
        p.em(p.ana, p.id_ana, {0, 0, 0});
        p.em(p.bia, p.id_bia, {0, 0, 3});
        p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 30));
        EXPECT_EQ(p.srv->vida(p.id_bia), 70);
    }
}

// Between a round's end and the next round the scripted players stand where they are: they
// walk and shoot again only when the next round opens.
TEST(JogoPartida, ScriptedPlayersStandStillBetweenRounds) {
    jogo::Config cfg;
    cfg.rodada = std::chrono::seconds(5);
    cfg.ocioso = std::chrono::minutes(10);
    // r1 shoots at ana all round: drawn from the clock, its aim killed her before the round's
    // time in about one run of twenty, the round ended there and no frame of r1 came after
    // it. A fixed seed plays the one match, in which she lives to the round's end.
    cfg.semente_roteiros = 7;
    Partida p({{"mode", "bomb"}, {"roteiro", 1}, {"kills", 3}}, false, cfg);
    // Where r1 stood in the frames of each stretch: the round, then the break.
    const auto trecho = [&](int passos) {
        std::vector<glm::vec3> onde;
        for (int i = 0; i < passos; ++i) {
            p.em(p.ana, p.id_ana, {0, 0, 0});
            p.passo(50ms);
            for (const net::StateFrame& f : p.caixa.quadros(p.ana))
                if (f.sender == "r1")
                    for (const net::StateEntry& e : f.entries) onde.emplace_back(e.x, e.y, e.z);
        }
        return onde;
    };
    const auto andou = [](const std::vector<glm::vec3>& v) {
        float mais = 0;
        for (const glm::vec3& q : v) mais = std::max(mais, glm::distance(q, v.front()));
        return mais;
    };
    const std::vector<glm::vec3> rodada = trecho(98);
    ASSERT_FALSE(rodada.empty());
    EXPECT_GT(andou(rodada), 1.0f);
    p.passo(200ms);
    const std::vector<lib::Json> na_rodada = p.caixa.de(p.ana);
    const auto fins = teste::do_tipo(na_rodada, "rend");
    ASSERT_EQ(fins.size(), 1u);
    ASSERT_EQ(lib::json_str(fins[0], "type"), "timeout") << fins[0];
    // It did shoot in the round: its silence in the break is the break's.
    EXPECT_TRUE(std::ranges::any_of(teste::do_tipo(na_rodada, "fx"),
                                    [](const lib::Json& m) { return lib::json_str(m, "id") == "r1"; }));
    const std::vector<glm::vec3> pausa = trecho(100);
    ASSERT_FALSE(pausa.empty());
    EXPECT_LT(andou(pausa), 0.05f);
    for (const lib::Json& m : p.caixa.de(p.ana))
        EXPECT_FALSE(lib::json_str(m, "t") == "fx" && lib::json_str(m, "id") == "r1") << m;
}

// A game tells of medical kits picked up by its own player or the bots it runs; a "heal" of
// anyone else is not believed. A kit never brings a zombie's health down to a soldier's.
TEST(JogoPartida, AKitHealsOnlyTheSenderOrItsBotsAndNeverLowersHealth) {
    jogo::Config cfg;
    cfg.ocioso = std::chrono::minutes(10);
    Partida p({{"mode", "dm"}, {"roteiro", 0}, {"kills", 30}}, false, cfg);
    p.em(p.ana, p.id_ana, {0, 0, 0});
    p.em(p.bia, p.id_bia, {0, 0, 3});
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 30));
    p.enviar(p.bia, p.acerto(p.id_bia, p.id_ana, 30));
    ASSERT_EQ(p.srv->vida(p.id_bia), 70);
    ASSERT_EQ(p.srv->vida(p.id_ana), 70);
    p.enviar(p.ana, {{"t", "heal"}, {"target", p.id_bia}});
    EXPECT_EQ(p.srv->vida(p.id_bia), 70);
    p.enviar(p.ana, {{"t", "heal"}, {"target", p.id_ana}});
    EXPECT_EQ(p.srv->vida(p.id_ana), 100);

    Partida z({{"mode", "zombie"}, {"roteiro", 0}, {"kills", 3}}, false, cfg);
    z.passo(std::chrono::seconds(16));   // the countdown picks the alpha
    std::string zumbi;
    for (const lib::Json& m : z.caixa.tipo(z.ana, "zinf"))
        if (m["ids"].is_array() && !m["ids"].empty()) zumbi = m["ids"][0].get<std::string>();
    ASSERT_FALSE(zumbi.empty());
    const LinkId dele = zumbi == z.id_ana ? z.ana : z.bia;
    const auto antes = z.srv->vida(zumbi);
    ASSERT_TRUE(antes && *antes > 100);
    z.enviar(dele, {{"t", "heal"}, {"target", zumbi}});
    EXPECT_EQ(z.srv->vida(zumbi), antes);
}

// The rows of "end" and the roster of "game" carry each account's level (the one its
// experience reached, "up" when this match raised it), its assists (a hurt before another's
// kill) and its objectives (a tag taken); the players the server adds have theirs too.
TEST(JogoPartida, RowsAndRosterCarryLevelAssistsAndObjectives) {
    jogo::Config cfg;
    cfg.ocioso = std::chrono::minutes(30);
    // A long match: ana's hundred kills lift her to level 2.
    Partida p({{"mode", "dm"}, {"roteiro", 0}, {"kills", 100}, {"bots", {1, 0}}}, false, cfg);
    // bia hurt by ana, then killed by ana's bot: ana's assist.
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 30));
    p.enviar(p.ana, p.acerto("b1", p.id_bia, 300, true));
    p.enviar(p.bia, {{"t", "kcskip"}});
    p.passo(3100ms);
    for (int i = 0; i < 100; ++i) {
        p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300, true));
        p.enviar(p.bia, {{"t", "kcskip"}});
        p.passo(3100ms);
    }
    const auto fim = p.caixa.tipo(p.bia, "end");
    ASSERT_EQ(fim.size(), 1u);
    std::map<std::string, lib::Json> linhas;
    for (const lib::Json& e : fim[0]["ents"]) linhas[lib::json_str(e, "id")] = e;
    EXPECT_EQ(lib::json_i64(linhas[p.id_ana], "kills"), 100);
    EXPECT_EQ(lib::json_i64(linhas[p.id_ana], "assists"), 1);
    EXPECT_EQ(lib::json_i64(linhas[p.id_ana], "rank"), 2);
    EXPECT_TRUE(lib::json_bool(linhas[p.id_ana], "up", false));
    EXPECT_EQ(lib::json_i64(linhas[p.id_ana], "exp"), 50 + 10 * 100 + 2);
    EXPECT_EQ(lib::json_i64(linhas[p.id_bia], "rank"), 1);
    EXPECT_FALSE(lib::json_bool(linhas[p.id_bia], "up", true));
    EXPECT_EQ(lib::json_i64(linhas["b1"], "kills"), 1);
    EXPECT_TRUE(linhas["b1"].contains("exp") && linhas["b1"].contains("point"));

    // The next match's roster shows the level; a tag taken in kill confirmed is an objective.
    p.enviar(p.lobby_ana, {{"t", "create"}, {"room", {{"mode", "kconf"}, {"map", "arena"}, {"roteiro", 0}, {"kills", 1}}}});
    const std::int64_t sala = lib::json_i64(p.caixa.tipo(p.lobby_ana, "room").at(0)["room"], "id");
    p.enviar(p.lobby_bia, {{"t", "join"}, {"id", sala}});
    const auto [ana, bia] = seguir_start(p, p.lobby_ana, p.lobby_bia);
    p.passo(10ms);
    p.enviar(ana, {{"t", "ingame"}});
    for (const lib::Json& e : p.caixa.um(ana, "game")["game"]["ents"])
        EXPECT_EQ(lib::json_i64(e, "rank"), lib::json_str(e, "id") == p.id_ana ? 2 : 1) << e;
    p.em(bia, p.id_bia, {3, 0, 3});
    p.enviar(ana, p.acerto(p.id_ana, p.id_bia, 300, true));
    const auto tag = p.caixa.um(ana, "ktag");
    p.em(ana, p.id_ana, {3, 0, 3});
    p.enviar(ana, {{"t", "ktake"}, {"id", tag["id"]}, {"by", p.id_ana}});
    const auto fim2 = p.caixa.tipo(ana, "end");
    ASSERT_EQ(fim2.size(), 1u);
    for (const lib::Json& e : fim2[0]["ents"])
        if (lib::json_str(e, "id") == p.id_ana) {
            EXPECT_EQ(lib::json_i64(e, "missions"), 1);
            EXPECT_EQ(lib::json_i64(e, "exp"), 50 + 10 + 40);
        }
}

// A room may ask for its own round length in seconds ("rodada", ten at the least) instead of
// its minutes, as a test run that must see a match's end does: the match ends once it is
// over, and the room shows it. A length that is no whole number leaves the minutes.
TEST(JogoPartida, TheRoomsOwnRoundLengthEndsTheMatch) {
    struct Caso {
        lib::Json rodada;
        std::chrono::seconds dura;
        lib::Json mostrada;
    };
    for (const Caso& c : {Caso{25, 25s, 25}, Caso{3, 10s, 10}, Caso{lib::Json(), 60s, lib::Json()},
                          Caso{"30", 60s, lib::Json()}, Caso{0, 60s, lib::Json()}}) {
        SCOPED_TRACE(c.rodada.dump());
        jogo::Config cfg;
        cfg.ocioso = std::chrono::minutes(10);
        lib::Json sala{{"mode", "dm"}, {"roteiro", 0}, {"time", 1}};
        if (!c.rodada.is_null()) sala["rodada"] = c.rodada;
        Partida p(sala, false, cfg);
        p.enviar(p.lobby_ana, {{"t", "set"}, {"ready", true}});
        const auto salas = p.caixa.tipo(p.lobby_ana, "room");
        ASSERT_FALSE(salas.empty());
        EXPECT_EQ(salas.back()["room"]["rodada"], c.mostrada);
        p.passo(c.dura - 1s);
        EXPECT_TRUE(p.caixa.tipo(p.ana, "end").empty());
        p.passo(2s);
        EXPECT_EQ(p.caixa.tipo(p.ana, "end").size(), 1u);
    }
}
