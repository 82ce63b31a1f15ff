// A bomb round that ends in the explosion, played by two clients against the local game
// server on a clock the test moves: RED's client reports its hold at the site as it does in a
// match, both clients take what the server sends (the plant, the beeps, the explosion, the
// round's end and the next round), and each shows its own side's result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jogo_teste.hpp"
#include "modos/bomb.hpp"
#include "modos/modes.hpp"
#include "sessao/online.hpp"

namespace {

using teste::Partida;
using namespace std::chrono_literals;

constexpr bomb::Vec3 kSitioA{0, 0, -6};   // the arena's first bomb site in the pack

// The client of one side, with the mode handlers a match installs.
online::OnlineSession cliente(const std::string& id, std::int32_t time) {
    online::OnlineSession s;
    modes::install_hooks(s);
    s.my_id = id;
    s.team = time;
    s.mode = "bomb";
    s.state = online::ClientState::Playing;
    s.bomb.sites = {kSitioA, {40, 0, 25}};
    return s;
}

bool tocou(const online::BombState& b, const std::string& som) {
    return std::ranges::any_of(b.sounds, [&](const online::BombSound& s) { return s.path == som; });
}

}  // namespace

TEST(BombaClientes, TheExplodedRoundAsBothSidesSeeIt) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    cfg.ocioso = std::chrono::hours(1);
    Partida p({{"mode", "bomb"}, {"roteiro", 0}, {"kills", 5}, {"time", 3}}, false, cfg);
    online::OnlineSession ana = cliente(p.id_ana, 0), bia = cliente(p.id_bia, 1);
    const auto entregar = [&] {
        for (auto& [link, s] : {std::pair{p.ana, &ana}, std::pair{p.bia, &bia}})
            for (const lib::Json& m : p.caixa.de(link)) (void)s->route_message(m);
    };
    const bomb::Vec3 posto{kSitioA[0] + 0.3f, kSitioA[1], kSitioA[2]};
    p.em(p.ana, p.id_ana, {posto[0], posto[1], posto[2]});

    // RED holds fire on the site: its client's messages, every 100 ms, until the server plants.
    for (int i = 0; i < 80 && !ana.bomb.planted; ++i) {
        for (lib::Json& m : bomb::update_player(ana.bomb, ana.elapsed(), 0.1f, ana.my_id, 0, false, 100, posto, true, true))
            p.enviar(p.ana, m);
        p.passo(100ms);
        entregar();
    }
    ASSERT_TRUE(ana.bomb.planted);
    ASSERT_TRUE(bia.bomb.planted);
    EXPECT_EQ(*bia.bomb.planted, *ana.bomb.planted);
    EXPECT_LT(std::abs((*bia.bomb.planted)[0] - posto[0]), 0.01f);
    EXPECT_TRUE(tocou(bia.bomb, bomb::c4_sound("installed")));
    EXPECT_FALSE(ana.bomb.over || bia.bomb.over);
    // The hold ends once the bomb is down: RED lets go.
    (void)bomb::update_player(ana.bomb, ana.elapsed(), 0.1f, ana.my_id, 0, false, 100, posto, true, false);
    EXPECT_EQ(ana.bomb.action, online::BombAction::None);

    // The fuse runs out: both see the explosion over the bomb and the round's end.
    ana.bomb.sounds.clear();
    bia.bomb.sounds.clear();
    for (int i = 0; i < 45 && !bia.bomb.over; ++i) {
        p.passo(1000ms);
        entregar();
    }
    for (online::OnlineSession* s : {&ana, &bia}) {
        const online::BombState& b = s->bomb;
        EXPECT_TRUE(b.over) << s->my_id;
        EXPECT_FALSE(b.planted) << s->my_id;
        EXPECT_TRUE(tocou(b, bomb::c4_sound("explosion"))) << s->my_id;
        EXPECT_TRUE(tocou(b, bomb::announcer_sound("bomb_exploded"))) << s->my_id;
        EXPECT_EQ(b.round_text, "O objetivo foi destruído") << s->my_id;
        EXPECT_EQ(s->score, (std::array<std::int64_t, 2>{1, 0})) << s->my_id;
    }
    EXPECT_EQ(ana.bomb.result, "VITÓRIA");
    EXPECT_EQ(bia.bomb.result, "DERROTA");
    const auto explosao = std::ranges::find_if(bia.bomb.sounds, [](const online::BombSound& s) {
        return s.path == bomb::c4_sound("explosion");
    });
    ASSERT_NE(explosao, bia.bomb.sounds.end());
    ASSERT_TRUE(explosao->pos);
    EXPECT_NEAR((*explosao->pos)[1], posto[1] + 0.5f, 0.01f);

    // The next round: nobody's bomb, nobody's round over.
    p.passo(6500ms);
    entregar();
    for (online::OnlineSession* s : {&ana, &bia}) {
        EXPECT_FALSE(s->bomb.over) << s->my_id;
        EXPECT_EQ(s->round, 2) << s->my_id;
    }
}

// At 5 frames a second each frame's step is capped at 0.1 s while 0.2 s pass: RED's client
// still says "on" again at each second held by the clock, so the server keeps the hold and
// the plant completes.
TEST(BombaClientes, APlantCompletesAtFiveFramesASecond) {
    jogo::Config cfg;
    cfg.pacote = TARVIX_PACOTE_DIR;
    cfg.ocioso = std::chrono::hours(1);
    Partida p({{"mode", "bomb"}, {"roteiro", 0}, {"kills", 5}, {"time", 3}}, false, cfg);
    online::OnlineSession ana = cliente(p.id_ana, 0);
    const bomb::Vec3 posto{kSitioA[0] + 0.3f, kSitioA[1], kSitioA[2]};
    p.em(p.ana, p.id_ana, {posto[0], posto[1], posto[2]});
    std::size_t repetidos = 0;
    for (int i = 0; i < 60 && !ana.bomb.planted; ++i) {
        for (lib::Json& m : bomb::update_player(ana.bomb, ana.elapsed(), 0.1f, ana.my_id, 0, false, 100, posto, true, true)) {
            repetidos += lib::json_bool(m, "on", false);
            p.enviar(p.ana, m);
        }
        p.passo(200ms);
        for (const lib::Json& m : p.caixa.de(p.ana)) (void)ana.route_message(m);
    }
    ASSERT_TRUE(ana.bomb.planted) << repetidos << " vezes \"on\"";
    // The first "on" and one a second after it, until the server's plant time.
    EXPECT_GE(repetidos, 6u);
    EXPECT_LE(repetidos, 7u);
}
