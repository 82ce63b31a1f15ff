// The local game server's kill confirmed, on a clock the test moves: a tag at every death
// where the dead stood, a kill that scores only once an enemy takes its tag, an own tag taken
// denies it, tags that time out, the tags a joiner is given, and what a hostile client sends
// (another player's name, far or unknown tags, a dead taker, a flood) scoring nothing; the
// scripted players taking tags on their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jogo_teste.hpp"

namespace {

using teste::Partida;
using namespace std::chrono_literals;

Partida confirmado(std::int64_t roteiro = 0, std::int64_t kills = 50) {
    jogo::Config cfg;
    cfg.ocioso = std::chrono::hours(1);
    return Partida({{"mode", "kconf"}, {"roteiro", roteiro}, {"kills", kills}, {"time", 10}}, false, cfg);
}

lib::Json pegar(const std::string& tag, const std::string& por) { return {{"t", "ktake"}, {"id", tag}, {"by", por}}; }

// Bia stands at `onde` and ana kills her: the tag that every player got.
lib::Json matar_bia(Partida& p, glm::vec3 onde) {
    p.em(p.bia, p.id_bia, onde);
    p.enviar(p.ana, p.acerto(p.id_ana, p.id_bia, 300));
    const lib::Json kill = p.caixa.um(p.bia, "kill");
    EXPECT_EQ(kill["score"], lib::Json::array({0, 0}));   // nothing until the tag is taken
    const auto tags = p.caixa.tipo(p.ana, "ktag");
    EXPECT_EQ(tags.size(), 1u);
    return tags.empty() ? lib::Json() : tags[0];
}

}  // namespace

// Ana kills bia: a tag of bia's team where bia stood; ana takes it within reach and scores,
// both get the answer with the score; the tag is gone from a later "game".
TEST(ModoConfirmado, EnemyTagConfirms) {
    Partida p = confirmado();
    const lib::Json tag = matar_bia(p, {3, 0, 0});
    EXPECT_EQ(lib::json_i64(tag, "team"), 1);
    EXPECT_EQ(tag["p"], lib::Json::array({3.0, 0.0, 0.0}));
    const std::string id = lib::json_str(tag, "id");
    p.caixa.de(p.ana);
    p.caixa.de(p.bia);
    p.enviar(p.ana, {{"t", "ingame"}});
    const lib::Json esperada{{"id", id}, {"p", tag["p"]}, {"team", 1}};
    EXPECT_EQ(p.caixa.um(p.ana, "game")["game"]["tags"], lib::Json::array({esperada}));

    p.em(p.ana, p.id_ana, {3.5f, 0.2f, 0.5f});
    p.enviar(p.ana, pegar(id, p.id_ana));
    for (jogo::LinkId l : {p.ana, p.bia}) {
        const lib::Json t = p.caixa.um(l, "ktake");
        EXPECT_EQ(lib::json_str(t, "id"), id);
        EXPECT_EQ(lib::json_str(t, "by"), p.id_ana);
        EXPECT_EQ(t["conf"], true);
        EXPECT_EQ(t["score"], lib::Json::array({1, 0}));
    }
    // Taken once: a second take is told the tag is gone, to the sender alone.
    p.enviar(p.ana, pegar(id, p.id_ana));
    EXPECT_EQ(lib::json_str(p.caixa.um(p.ana, "kgone"), "id"), id);
    EXPECT_TRUE(p.caixa.de(p.bia).empty());
    p.enviar(p.ana, {{"t", "ingame"}});
    EXPECT_EQ(p.caixa.um(p.ana, "game")["game"]["tags"], lib::Json::array());
}

// Bia, up again, takes her own tag: denied, no point; an untaken tag goes after 30 s.
TEST(ModoConfirmado, OwnTagDeniesAndTagsTimeOut) {
    Partida p = confirmado();
    const std::string id = lib::json_str(matar_bia(p, {-4, 0, 2}), "id");
    p.enviar(p.bia, {{"t", "kcskip"}});
    p.passo(3100ms);
    p.em(p.bia, p.id_bia, {-4, 0, 2});
    p.caixa.de(p.ana);
    p.enviar(p.bia, pegar(id, p.id_bia));
    const lib::Json t = p.caixa.um(p.ana, "ktake");
    EXPECT_EQ(t["conf"], false);
    EXPECT_EQ(t["score"], lib::Json::array({0, 0}));

    const std::string outra = lib::json_str(matar_bia(p, {9, 0, 9}), "id");
    p.passo(29s);
    EXPECT_TRUE(p.caixa.tipo(p.ana, "kgone").empty());
    p.passo(1500ms);
    for (jogo::LinkId l : {p.ana, p.bia}) EXPECT_EQ(lib::json_str(p.caixa.um(l, "kgone"), "id"), outra);
}

// A hostile client: a take in another player's name, for a tag out of reach, for an unknown
// or overlong id, with ids of the wrong type, while dead, or a flood of them scores nothing
// (the one valid take of the flood once).
TEST(ModoConfirmado, HostileTakesScoreNothing) {
    Partida p = confirmado();
    const std::string id = lib::json_str(matar_bia(p, {0, 0, 0}), "id");
    p.em(p.ana, p.id_ana, {0, 0, 0});
    p.caixa.de(p.ana);
    p.caixa.de(p.bia);
    // Bia (dead) in ana's name, bia for herself while dead.
    p.enviar(p.bia, pegar(id, p.id_ana));
    p.enviar(p.bia, pegar(id, p.id_bia));
    p.enviar(p.bia, {{"t", "ktake"}, {"id", 7}, {"by", p.id_bia}});
    p.enviar(p.bia, {{"t", "ktake"}, {"id", id}, {"by", {{"x", 1}}}});
    p.enviar(p.bia, pegar(std::string(5000, 'k'), p.id_bia));
    EXPECT_TRUE(p.caixa.tipo(p.ana, "ktake").empty());
    EXPECT_TRUE(p.caixa.tipo(p.bia, "ktake").empty());
    EXPECT_TRUE(p.caixa.tipo(p.bia, "kgone").empty());
    // Ana out of reach, above the tag beyond the height, then an unknown tag.
    p.em(p.ana, p.id_ana, {6, 0, 0});
    p.enviar(p.ana, pegar(id, p.id_ana));
    p.em(p.ana, p.id_ana, {0, 4, 0});
    p.enviar(p.ana, pegar(id, p.id_ana));
    p.enviar(p.ana, pegar("k999", p.id_ana));
    EXPECT_TRUE(p.caixa.tipo(p.bia, "ktake").empty());
    EXPECT_EQ(lib::json_str(p.caixa.um(p.ana, "kgone"), "id"), "k999");
    // In reach, a flood: one point.
    p.em(p.ana, p.id_ana, {0, 0, 0});
    for (int i = 0; i < 150; ++i) p.enviar(p.ana, pegar(id, p.id_ana));
    const auto tomadas = p.caixa.tipo(p.bia, "ktake");
    ASSERT_EQ(tomadas.size(), 1u);
    EXPECT_EQ(tomadas[0]["score"], lib::Json::array({1, 0}));
}

// The scripted players walk to the tags of the fallen and take them: a scripted player killed
// by ana has its tag denied by its team mate (or itself, up again) or taken by nobody else.
TEST(ModoConfirmado, ScriptedPlayersTakeTags) {
    // Both scripted players on BLUE, against ana: r1's mate is a scripted player.
    jogo::Config cfg;
    cfg.ocioso = std::chrono::hours(1);
    Partida p({{"mode", "kconf"}, {"roteiro", 2}, {"roteiro_time", 1}, {"kills", 50}, {"time", 10}}, false, cfg);
    p.em(p.ana, p.id_ana, {60, 0, 60});
    p.em(p.bia, p.id_bia, {60, 0, 62});
    p.passo(500ms);
    p.enviar(p.ana, p.acerto(p.id_ana, "r1", 300));
    const auto tags = p.caixa.tipo(p.ana, "ktag");
    ASSERT_EQ(tags.size(), 1u);
    bool negada = false;
    for (int i = 0; i < 30 * 20 && !negada; ++i) {
        p.passo(50ms);
        for (const auto& t : p.caixa.tipo(p.ana, "ktake"))
            negada = negada || (t["conf"] == false && lib::json_str(t, "by").starts_with("r"));
        p.caixa.de(p.bia);
    }
    EXPECT_TRUE(negada);
}
