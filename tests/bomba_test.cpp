// The bomb mode on the client: the server's bomb messages applied to the record, the own
// player's plant and defuse holds with their messages, the beeps, the sites read from the
// stage configuration, the site markers, and the session's router reaching the modes'
// handlers through the table they install.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fonte_teste.hpp"
#include "modos/bomb.hpp"
#include "modos/modes.hpp"
#include "sessao/online.hpp"

namespace {

using online::BombAction;
using online::BombState;

const std::string kEu = "p1";

lib::Json j(const char* texto) { return *lib::parse_json(texto); }

std::vector<std::string> caminhos(const BombState& s) {
    std::vector<std::string> out;
    for (const auto& x : s.sounds) out.push_back(x.path);
    return out;
}

// A player on `team` standing at the first site of (0, 0, 0) and (20, 0, 0), the round running.
BombState em_jogo() {
    BombState s;
    s.sites = {{0, 0, 0}, {20, 0, 0}};
    s.last_health = 100;
    return s;
}

std::vector<lib::Json> passo(BombState& s, float now, float dt, std::int32_t team, bool holding,
                             bomb::Vec3 pos = {0.5f, 0, 0}, std::int64_t health = 100, bool ground = true) {
    return bomb::update_player(s, now, dt, kEu, team, false, health, pos, ground, holding);
}

}  // namespace

// The message table: what each message leaves in the record, the texts and the sounds.
TEST(Bomba, MessagesOfTheServer) {
    BombState s;
    // "planted" without a position is ignored whole; without "left" the fuse is 42.5 s.
    bomb::handle_message(s, j(R"({"t":"planted","left":10})"), 1, 0, kEu);
    EXPECT_FALSE(s.planted);
    bomb::handle_message(s, j(R"({"t":"planted","pos":[1,2,3]})"), 10, 0, kEu);
    ASSERT_TRUE(s.planted);
    EXPECT_FLOAT_EQ(s.explode_at, 52.5f);
    EXPECT_EQ(s.round_text, "A bomba foi ativada");
    EXPECT_EQ(caminhos(s), (std::vector<std::string>{"sound/weapon/c4/wm_c4_installed.wav",
                                                      "/static/game/snd/mv_ann_bomb_plated.wav"}));
    ASSERT_TRUE(s.sounds[0].pos);
    EXPECT_FALSE(s.sounds[1].pos);

    // Another player's "arm" plays the button; the own one is ignored; "disarm" tracks defusers.
    s.sounds.clear();
    bomb::handle_message(s, j(R"({"t":"arm","id":"p1","on":true})"), 11, 0, kEu);
    EXPECT_TRUE(s.sounds.empty());
    bomb::handle_message(s, j(R"({"t":"arm","id":"p2","on":true})"), 11, 0, kEu);
    ASSERT_EQ(s.sounds.size(), 1u);
    EXPECT_FLOAT_EQ(s.sounds[0].volume, 0.8f);
    bomb::handle_message(s, j(R"({"t":"disarm","id":7,"on":true})"), 11, 0, kEu);
    EXPECT_TRUE(s.defusing.contains("7"));
    bomb::handle_message(s, j(R"({"t":"disarm","id":"7","on":"sim"})"), 11, 0, kEu);
    EXPECT_TRUE(s.defusing.empty());

    // "rend" by type and winner, for a RED player.
    struct Caso {
        const char* msg;
        std::optional<std::string> texto, resultado;
        online::ResultSound som;
    };
    const std::vector<Caso> casos{
        {R"({"t":"rend","type":"alldeath","win":0})", "Time azul foi totalmente derrotado", "VITÓRIA",
         online::ResultSound::Won},
        {R"({"t":"rend","type":"alldeath","win":1})", "Time vermelho foi totalmente derrotado", "DERROTA",
         online::ResultSound::Lost},
        {R"({"t":"rend","type":"timeout","win":1})", "O objetivo foi protegido", "DERROTA", online::ResultSound::Lost},
        {R"({"t":"rend","type":"bombfire","win":0})", "O objetivo foi destruído", "VITÓRIA", online::ResultSound::Won},
        {R"({"t":"rend","type":"uninstall","win":1})", "A bomba foi desarmada", "DERROTA", online::ResultSound::Lost},
        {R"({"t":"rend","type":"timeout"})", "O objetivo foi protegido", "EMPATE", online::ResultSound::None},
        {R"({"t":"rend","type":"timeout","win":1.0})", "O objetivo foi protegido", "EMPATE", online::ResultSound::None},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.msg);
        BombState r;
        r.planted = bomb::Vec3{1, 2, 3};
        bomb::handle_message(r, j(c.msg), 100, 0, kEu);
        EXPECT_FALSE(r.planted);
        EXPECT_TRUE(r.over);
        EXPECT_EQ(r.round_text, c.texto);
        EXPECT_EQ(r.result, c.resultado);
        EXPECT_EQ(r.result_sound, c.som);
        EXPECT_FLOAT_EQ(r.result_until, 105);
    }
    // The explosion is heard half a metre above the bomb; the defuse at it, then its banner.
    BombState e;
    e.planted = bomb::Vec3{1, 2, 3};
    bomb::handle_message(e, j(R"({"t":"rend","type":"bombfire","win":0})"), 1, 0, kEu);
    ASSERT_TRUE(e.sounds[0].pos);
    EXPECT_FLOAT_EQ((*e.sounds[0].pos)[1], 2.5f);
    EXPECT_EQ(e.sounds[1].path, "/static/game/snd/mv_ann_bomb_exploded.wav");

    // "round": the mission by side, shown until 3 s after a start that lies ahead.
    BombState r;
    r.over = true;
    bomb::handle_message(r, j(R"({"t":"round","el":-4})"), 10, 1, kEu);
    EXPECT_FALSE(r.over);
    EXPECT_FLOAT_EQ(r.round_start, 14);
    EXPECT_EQ(r.round_text, "Missão : Domine áreas-alvo");
    EXPECT_FLOAT_EQ(r.round_text_until, 17);
    ASSERT_EQ(r.sounds.size(), 1u);
    EXPECT_TRUE(r.sounds[0].path.starts_with("/static/game/snd/mv_ann_start_mission_"));

    // "game": a bomb only with both a position and a fuse; "end" keeps the text.
    BombState g;
    bomb::handle_message(g, j(R"({"t":"game","game":{"rnd":{"el":5,"bomb":{"pos":[1,2,3]}}}})"), 20, 0, kEu);
    EXPECT_FALSE(g.planted);
    EXPECT_FLOAT_EQ(g.round_start, 15);
    bomb::handle_message(g, j(R"({"t":"game","game":{"rnd":{"over":true,"bomb":{"pos":[1,2,3],"left":8}}}})"), 20, 0,
                         kEu);
    ASSERT_TRUE(g.planted);
    EXPECT_FLOAT_EQ(g.explode_at, 28);
    EXPECT_TRUE(g.over);
    g.round_text = "x";
    bomb::handle_message(g, j(R"({"t":"end"})"), 21, 0, kEu);
    EXPECT_FALSE(g.planted);
    EXPECT_EQ(g.round_text, "x");
}

// The plant hold: "on" at once and at each whole second held, "off" on release; damage
// breaks it until the button is let go; outside a site a warning once per press.
TEST(Bomba, PlantHold) {
    BombState s = em_jogo();
    auto m = passo(s, 1, 0.1f, 0, true);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(lib::json_dump(m[0]), R"({"t":"arm","id":"p1","on":true})");
    EXPECT_EQ(s.action, BombAction::Arm);
    std::size_t repeticoes = 0;
    for (int i = 0; i < 34; ++i) repeticoes += passo(s, 1.1f + 0.1f * static_cast<float>(i), 0.1f, 0, true).size();
    EXPECT_EQ(repeticoes, 3u);   // at 1, 2 and 3 s of a 3.5 s hold
    m = passo(s, 5, 0.1f, 0, false);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(lib::json_dump(m[0]), R"({"t":"arm","id":"p1","on":false})");
    EXPECT_FLOAT_EQ(s.progress, 0);

    // Damage: "off" at once, nothing while still held, a new hold after the release.
    passo(s, 6, 0.1f, 0, true);
    m = passo(s, 6.1f, 0.1f, 0, true, {0.5f, 0, 0}, 90);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_FALSE(m[0]["on"].get<bool>());
    EXPECT_TRUE(passo(s, 6.2f, 0.1f, 0, true, {0.5f, 0, 0}, 90).empty());
    passo(s, 6.3f, 0.1f, 0, false, {0.5f, 0, 0}, 90);
    EXPECT_EQ(passo(s, 6.4f, 0.1f, 0, true, {0.5f, 0, 0}, 90).size(), 1u);
    passo(s, 6.5f, 0.1f, 0, false, {0.5f, 0, 0}, 90);

    // 2.5 m from the site: the warning for 2 s, once a press, and nothing sent.
    s.round_text.reset();
    EXPECT_TRUE(passo(s, 7, 0.1f, 0, true, {2.5f, 0, 0}).empty());
    EXPECT_EQ(s.round_text, "A bomba só pode ser instalada no local apropriado");
    EXPECT_FLOAT_EQ(s.round_text_until, 9);
    s.round_text.reset();
    passo(s, 7.1f, 0.1f, 0, true, {2.5f, 0, 0});
    EXPECT_FALSE(s.round_text);
    passo(s, 7.2f, 0.1f, 0, false, {2.5f, 0, 0});
    passo(s, 7.3f, 0.1f, 0, true, {2.5f, 0, 0});
    EXPECT_TRUE(s.round_text);

    // Before the round starts, after it ended, while dead: nothing.
    BombState f = em_jogo();
    f.round_start = 10;
    EXPECT_TRUE(passo(f, 9, 0.1f, 0, true).empty());
    f.over = true;
    EXPECT_TRUE(passo(f, 11, 0.1f, 0, true).empty());
}

// The defuse hold: only BLUE, near the bomb, on the ground; jumping ends it.
TEST(Bomba, DefuseHold) {
    BombState s = em_jogo();
    s.planted = bomb::Vec3{0, 0, 0};
    s.explode_at = 100;
    s.next_beep = 50;   // no beeps in this test
    EXPECT_TRUE(passo(s, 1, 0.1f, 0, true).empty());                    // RED cannot defuse
    EXPECT_TRUE(passo(s, 1, 0.1f, 1, true, {2.1f, 0, 0}).empty());      // out of reach
    auto m = passo(s, 1.1f, 0.1f, 1, true, {1.5f, 0, 0});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(lib::json_dump(m[0]), R"({"t":"disarm","id":"p1","on":true})");
    EXPECT_EQ(s.round_text, "A bomba está sendo desarmada");
    EXPECT_TRUE(passo(s, 1.15f, 0.05f, 1, true, {1.5f, 0, 0}).empty());
    EXPECT_EQ(caminhos(s), std::vector<std::string>(1, "sound/weapon/c4/wm_c4_take.wav"));   // at once
    m = passo(s, 1.2f, 0.1f, 1, true, {1.5f, 0, 0}, 100, false);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_FALSE(m[0]["on"].get<bool>());
}

// The beeps follow the fuse: none from the past for a late joiner, "count_e" last, 3.8 s
// before the explosion; several in one frame when the frame is long.
TEST(Bomba, BeepSchedule) {
    const auto& t = bomb::beep_schedule();
    EXPECT_FLOAT_EQ(t.front(), 0);
    EXPECT_FLOAT_EQ(t.back(), 38.7f);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));

    BombState s;
    s.planted = bomb::Vec3{0, 0, 0};
    s.explode_at = 42.5f;   // planted at 0
    s.round_start = 1000;   // no hold
    bomb::update_player(s, 20, 0.016f, kEu, 0, false, 100, {}, true, false);
    EXPECT_TRUE(s.sounds.empty());
    EXPECT_EQ(s.next_beep, 16u);   // 19.8 s lies more than 0.05 s in the past: 20.76 s is next
    bomb::update_player(s, 20.8f, 0.8f, kEu, 0, false, 100, {}, true, false);
    EXPECT_EQ(caminhos(s), std::vector<std::string>(1, "sound/weapon/c4/wm_c4_count_a.wav"));
    s.sounds.clear();
    bomb::update_player(s, 38.7f, 17.9f, kEu, 0, false, 100, {}, true, false);
    ASSERT_FALSE(s.sounds.empty());
    EXPECT_EQ(s.sounds.back().path, "sound/weapon/c4/wm_c4_count_e.wav");
    EXPECT_EQ(s.next_beep, 50u);
    EXPECT_FLOAT_EQ(s.sounds.back().volume, 0.9f);
}

// Sites from the stage configuration, the bomb maps, the markers and the result announcement.
TEST(Bomba, SitesMapsMarkersAndAnnouncement) {
    const std::string doc = R"({"Outro":{"bombA":[9,9,9]},"DownTown":{"bombB":[1,"x",3],"bombA":[1,2]}})";
    const auto sitios = bomb::parse_bomb_sites(doc, "downtown");
    ASSERT_EQ(sitios.size(), 1u);
    EXPECT_EQ(sitios[0], (bomb::Vec3{1, 0, 3}));
    EXPECT_TRUE(bomb::parse_bomb_sites("nao json", "downtown").empty());
    EXPECT_TRUE(bomb::parse_bomb_sites("[1]", "downtown").empty());
    EXPECT_TRUE(bomb::parse_bomb_sites(doc, "downtow").empty());
    EXPECT_TRUE(bomb::map_allows_bomb("DOWNTOWN"));
    EXPECT_TRUE(bomb::map_allows_bomb("arena"));
    EXPECT_FALSE(bomb::map_allows_bomb("patio"));
    EXPECT_EQ(bomb::sound_paths().size(), 15u);

    BombState s;
    s.sites = sitios;
    auto m = bomb::site_markers(s);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].label, "A");
    s.sites.push_back({10, 0, 0});
    s.planted = bomb::Vec3{11, 0, 1};
    m = bomb::site_markers(s);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].label, "B");
    EXPECT_FALSE(m[0].planted);
    EXPECT_TRUE(m[1].planted);

    BombState r;
    r.round_start = 1000;
    bomb::handle_message(r, j(R"({"t":"rend","type":"timeout","win":0})"), 10, 0, kEu);
    r.sounds.clear();
    bomb::update_player(r, 14.9f, 0.1f, kEu, 0, false, 100, {}, true, false);
    EXPECT_TRUE(r.sounds.empty());
    bomb::update_player(r, 15, 0.1f, kEu, 0, false, 100, {}, true, false);
    EXPECT_EQ(caminhos(r), std::vector<std::string>(1, "/static/game/snd/mv_ann_mission_success.wav"));
}

// The router: the bomb handler sees its types in every mode, "game" before the general
// handler; a session without the table installed leaves the record alone; a mode handler
// gets its record moved out while it runs.
TEST(Bomba, RouterReachesTheModesThroughTheirTable) {
    online::OnlineSession s;
    s.mode = "dm";
    (void)s.route_message(j(R"({"t":"planted","pos":[1,2,3]})"));
    EXPECT_FALSE(s.bomb.planted);
    modes::install_hooks(s);
    (void)s.route_message(j(R"({"t":"planted","pos":[1,2,3]})"));
    EXPECT_TRUE(s.bomb.planted);
    (void)s.route_message(j(R"({"t":"rend","type":"timeout","win":1,"score":[0,1]})"));
    EXPECT_TRUE(s.bomb.over);
    EXPECT_EQ(s.score[1], 1);

    bool fora = false;
    s.zumbi.me_alpha = true;
    s.hooks.infection = [&](online::InfectionState& z, online::OnlineSession& sess, const lib::Json&) {
        fora = z.me_alpha && !sess.zumbi.me_alpha;
        z.refill = true;
    };
    (void)s.route_message(j(R"({"t":"zlast","id":"x"})"));
    EXPECT_FALSE(fora);   // not its mode
    s.mode = "zombie";
    (void)s.route_message(j(R"({"t":"zlast","id":"x"})"));
    EXPECT_TRUE(fora);
    EXPECT_TRUE(s.zumbi.refill && s.zumbi.me_alpha);
}

// The HUD: the progress bar by the assumed plant time, the hint only inside a site with the C4
// in hand, the blinking bomb only where it can be seen, the banner's colour by the result.
TEST(Bomba, HudBarHintMarkerAndBanner) {
    constexpr float W = 1024, H = 768;
    const glm::mat4 vp(1);   // clip space = world: the point (0, 0.06, 0.5) lies mid-screen
    const auto desenhar = [&](const BombState& s, float now, std::int32_t team, bomb::Vec3 pos, bool visivel) {
        pintor::UiPainter p(teste::fonte(), W, H);
        bomb::draw_hud(s, p, now, vp, team, false, pos, [&](glm::vec3) { return visivel; });
        return p;
    };
    BombState s = em_jogo();
    s.action = BombAction::Arm;
    s.progress = 2.75f;
    s.c4_selected = true;
    auto p = desenhar(s, 0, 0, {0.5f, 0, 0}, true);
    ASSERT_GE(p.rects.size(), 2u);
    EXPECT_FLOAT_EQ(p.rects[1].w, p.rects[0].w * 0.5f - 2.0f);   // half of 5.5 s, the frame 4 px wider
    EXPECT_FLOAT_EQ(p.rects[1].y, 0.68f * H);
    const std::size_t com_dica = p.glyphs.size();
    s.c4_selected = false;
    EXPECT_LT(desenhar(s, 0, 0, {0.5f, 0, 0}, true).glyphs.size(), com_dica);

    // The planted bomb at z 0.5 (w 1): lit at even steps of 2 a second early in the fuse.
    BombState b;
    b.planted = bomb::Vec3{0, 0, 0};
    b.explode_at = 42.5f;
    const auto quadrados = [&](float now, bool visivel) { return desenhar(b, now, 1, {9, 0, 9}, visivel).rects.size(); };
    EXPECT_EQ(quadrados(0.1f, true), 1u);
    EXPECT_EQ(quadrados(0.6f, true), 0u);
    EXPECT_EQ(quadrados(0.1f, false), 0u);
    EXPECT_EQ(quadrados(41.55f, true), 0u);   // ten changes a second at the end: 415 is odd
    EXPECT_EQ(quadrados(41.65f, true), 1u);

    BombState r;
    bomb::handle_message(r, j(R"({"t":"rend","type":"timeout","win":1})"), 1, 1, kEu);
    auto banner = desenhar(r, 2, 1, {}, true);
    ASSERT_FALSE(banner.glyphs.empty());
    EXPECT_FLOAT_EQ(banner.glyphs.back().g, 0.82f);   // gold: won
    EXPECT_TRUE(desenhar(r, 7, 1, {}, true).glyphs.empty());
}
