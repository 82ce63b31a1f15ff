// The escape mode on the client: the server's escape messages applied to the record and the
// session (sides, forms, banners, result, scores), the tick, the attacks' timing, the escape
// points (document and reach), the router reaching the handler, and the HUD's pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fonte_teste.hpp"
#include "texto_teste.hpp"
#include "modos/dino.hpp"
#include "modos/modes.hpp"
#include "sessao/online.hpp"

namespace {

using online::DinoState;

lib::Json j(const char* texto) { return *lib::parse_json(texto); }

// The own player "eu" on team 1 of an escape match.
struct Fuga {
    online::OnlineSession s;
    DinoState d;
    Fuga() {
        s.mode = "escape";
        s.my_id = "eu";
        s.team = 1;
    }
    void msg(const std::string& texto, float now) { dino::handle_message(d, s, j(texto.c_str()), now); }
    std::string banner(float now) const {
        return d.banner && d.banner->start <= now && now < d.banner->end ? d.banner->text : std::string();
    }
    std::vector<std::pair<std::string, float>> sons() const {
        std::vector<std::pair<std::string, float>> out;
        for (const auto& q : d.sounds) out.emplace_back(q.path, q.at);
        return out;
    }
};

std::optional<std::uint8_t> dino_swap(std::uint8_t k) { return std::optional<std::uint8_t>{k}; }
const std::optional<std::optional<std::uint8_t>> kHumano = std::optional<std::uint8_t>{};

}  // namespace

// The kind table: four entries, the T-Rex last with the lowest health and no jump.
TEST(Fuga, KindTable) {
    ASSERT_EQ(dino::KINDS.size(), 4u);
    EXPECT_EQ(dino::KINDS[dino::TREX].name, "T-Rex");
    EXPECT_EQ(dino::KINDS[dino::TREX].hp, 100u);
    EXPECT_FALSE(dino::KINDS[dino::TREX].can_jump);
    EXPECT_EQ(dino::KINDS[1].attacks[0].kind, dino::AttackKind::Ray);
    EXPECT_EQ(dino::KINDS[2].attacks[1].kind, dino::AttackKind::Burst);
    for (const auto& k : dino::KINDS) {
        EXPECT_TRUE(k.model.starts_with("Chara/") && k.model.ends_with(".Q8S")) << k.model;
        EXPECT_TRUE(k.clip_pack.ends_with(".q8AnimPack")) << k.clip_pack;
    }
    EXPECT_EQ(dino::mission_sound_paths(),
              (std::vector<std::string>{"/static/game/snd/mv_ann_mission_success.wav",
                                        "/static/game/snd/mv_ann_mission_fail.wav",
                                        "/static/game/snd/mv_ann_start_mission_1.wav",
                                        "/static/game/snd/mv_ann_start_mission_2.wav",
                                        "/static/game/snd/mv_ann_start_mission_3.wav"}));
}

// Forms by side: the T-Rex on the dinosaur side whatever was chosen, the chosen kind for the
// others, a T-Rex named on the human side stays human; health given only to a dinosaur.
TEST(Fuga, FormsBySideAndTrex) {
    struct Caso {
        const char* nome;
        std::int32_t team;
        const char* esc;
        std::uint8_t chosen;
        std::optional<std::uint8_t> form;
        std::int64_t hp;
    };
    const Caso casos[] = {
        {"trex", 0, R"({"dino":0,"trex":"eu"})", 2, 3, 100},
        {"escolhido", 0, R"({"dino":0,"trex":"outro"})", 1, 1, 250},
        {"sem trex", 0, R"({"dino":0,"trex":null})", 2, 2, 200},
        {"trex humano", 1, R"({"dino":0,"trex":"eu"})", 0, std::nullopt, 77},
        {"trex numero", 0, R"({"dino":0,"trex":5})", 0, 0, 350},
    };
    for (const Caso& c : casos) {
        Fuga t;
        t.s.team = c.team;
        t.s.hp = 77;
        t.d.chosen = c.chosen;
        t.msg(fmt::format(R"({{"t":"round","el":0,"esc":{}}})", c.esc), 1);
        EXPECT_EQ(t.d.form, c.form) << c.nome;
        EXPECT_EQ(t.s.hp, c.hp) << c.nome;
        if (c.form) EXPECT_EQ(t.d.swap, dino_swap(*c.form)) << c.nome;
        else EXPECT_EQ(t.d.swap, kHumano) << c.nome;
    }
}

// A kind chosen mid-round ("dn1") takes effect at the next own spawn; other players' spawns
// change nothing.
TEST(Fuga, ChosenKindAtNextSpawn) {
    Fuga t;
    t.s.team = 0;
    t.msg(R"({"t":"round","el":0,"esc":{"dino":0,"trex":"x"}})", 1);
    EXPECT_EQ(t.d.form, 0);
    EXPECT_EQ(t.s.hp, 350);
    t.d.swap.reset();
    t.d.chosen = 1;
    t.msg(R"({"t":"spawn","id":"x"})", 2);
    EXPECT_EQ(t.d.form, 0);
    EXPECT_FALSE(t.d.swap);
    t.msg(R"({"t":"spawn","id":"eu"})", 3);
    EXPECT_EQ(t.d.form, 1);
    EXPECT_EQ(t.s.hp, 250);
    EXPECT_EQ(t.d.swap, dino_swap(1));
}

// The round-start banner: the side's text from the round's start, the announcement queued then,
// the panel raised now and gone after 5 s; "game" joining a running round shows nothing.
TEST(Fuga, RoundBannerPanelAndGame) {
    Fuga t;
    t.msg(R"({"t":"round","el":-3,"esc":{"dino":0,"trex":"x"}})", 10);
    EXPECT_EQ(t.banner(12.9f), "");
    EXPECT_EQ(t.banner(13.0f), "Escape from the dinosaurs!");
    EXPECT_EQ(t.banner(16.0f), "");
    ASSERT_EQ(t.d.sounds.size(), 1u);
    EXPECT_TRUE(t.d.sounds[0].path.starts_with("/static/game/snd/mv_ann_start_mission_"));
    EXPECT_FLOAT_EQ(t.d.sounds[0].at, 13.0f);
    EXPECT_FLOAT_EQ(t.d.round_start, 13.0f);
    EXPECT_TRUE(t.d.round_started);
    t.d.tick(15.0f);
    EXPECT_TRUE(t.d.round_started);
    t.d.tick(15.01f);
    EXPECT_FALSE(t.d.round_started);

    Fuga dinossauro;
    dinossauro.s.team = 0;
    dinossauro.msg(R"({"t":"round","el":1,"esc":{"dino":0}})", 5);
    EXPECT_EQ(dinossauro.banner(5), "Stop the human from escaping!");
    EXPECT_FLOAT_EQ(dinossauro.d.round_start, 4.0f);

    // "game": el 30 applies the form quietly; el 2 raises the banner; the choice, the
    // pending form change and the loaded points survive.
    Fuga g;
    g.s.team = 0;
    g.d.chosen = 2;
    g.d.points = {{1, 2, 3}};
    g.d.next_attack = 99;
    g.msg(R"({"t":"game","game":{"rnd":{"el":30,"esc":{"dino":0,"trex":"y"}}}})", 40);
    EXPECT_EQ(g.d.form, 2);
    EXPECT_EQ(g.s.hp, 200);
    EXPECT_FALSE(g.d.banner);
    EXPECT_TRUE(g.d.sounds.empty());
    EXPECT_EQ(g.d.points.size(), 1u);
    EXPECT_FLOAT_EQ(g.d.next_attack, 0);
    EXPECT_FLOAT_EQ(g.d.round_start, 10);
    EXPECT_EQ(g.d.trex, "y");
    g.msg(R"({"t":"game","game":{"rnd":{"el":2}}})", 50);
    EXPECT_EQ(g.banner(50), "Stop the human from escaping!");
    EXPECT_EQ(g.d.swap, dino_swap(2));   // dino_team read as 0 again: still the dinosaur side
    EXPECT_EQ(g.d.points.size(), 1u);
}

// The result: a draw without or with a fractional "win", a win and a loss with their
// announcements 5 s later, "end" clearing everything.
TEST(Fuga, ResultAndEnd) {
    struct Caso {
        const char* msg;
        const char* texto;
        bool won;
        const char* som;
    };
    const Caso casos[] = {
        {R"({"t":"rend"})", "EMPATE", false, nullptr},
        {R"({"t":"rend","win":1.5})", "EMPATE", false, nullptr},
        {R"({"t":"rend","win":1})", "VITÓRIA", true, "/static/game/snd/mv_ann_mission_success.wav"},
        {R"({"t":"rend","win":0})", "DERROTA", false, "/static/game/snd/mv_ann_mission_fail.wav"},
    };
    for (const Caso& c : casos) {
        Fuga t;
        t.msg(c.msg, 20);
        ASSERT_TRUE(t.d.fim) << c.msg;
        EXPECT_EQ(t.d.fim->text, c.texto);
        EXPECT_EQ(t.d.fim->won, c.won);
        EXPECT_FLOAT_EQ(t.d.fim->until, 25);
        t.d.tick(24.9f);
        EXPECT_TRUE(t.d.sounds.empty());
        t.d.tick(25);
        if (c.som) {
            ASSERT_EQ(t.d.sounds.size(), 1u) << c.msg;
            EXPECT_EQ(t.d.sounds[0].path, c.som);
        } else {
            EXPECT_TRUE(t.d.sounds.empty()) << c.msg;
        }
    }
    Fuga t;
    t.msg(R"({"t":"round","el":0})", 1);
    t.msg(R"({"t":"rend","win":1})", 2);
    t.msg(R"({"t":"end"})", 3);
    EXPECT_FALSE(t.d.fim || t.d.banner || t.d.result_sound || t.d.round_started);
}

// Scores from "touch" and "escscore"; "Escape!" only for the own touch; a malformed score
// changes nothing; unknown and non-text types are ignored.
TEST(Fuga, ScoresAndEscapeBanner) {
    Fuga t;
    t.msg(R"({"t":"touch","id":"outro","score":[5,1]})", 1);
    EXPECT_EQ(t.s.score, (std::array<std::int64_t, 2>{5, 1}));
    EXPECT_FALSE(t.d.banner);
    t.msg(R"({"t":"touch","id":"eu","score":[10]})", 2);
    EXPECT_EQ(t.s.score, (std::array<std::int64_t, 2>{10, 0}));
    EXPECT_EQ(t.banner(3.9f), "Escape!");
    EXPECT_EQ(t.banner(4.0f), "");
    t.msg(R"({"t":"escscore","score":"7"})", 5);
    EXPECT_EQ(t.s.score, (std::array<std::int64_t, 2>{10, 0}));
    t.msg(R"({"t":"escscore","score":[3,"x",9]})", 5);
    EXPECT_EQ(t.s.score, (std::array<std::int64_t, 2>{3, 0}));
    t.msg(R"({"t":7,"score":[1,1]})", 5);
    t.msg(R"({"t":"zinf","score":[1,1]})", 5);
    t.msg(R"([1,2])", 5);
    EXPECT_EQ(t.s.score, (std::array<std::int64_t, 2>{3, 0}));
}

// Attack timing: kind 2's B at 10 (cooldown 0.8 + 0.4, swing 0.6, hit after 0.2), the ray's
// hit after 0.05, nothing without a form or before the round begins.
TEST(Fuga, AttackTiming) {
    DinoState d;
    EXPECT_FALSE(d.start_attack(1, 0));
    d.form = 2;
    ASSERT_TRUE(d.start_attack(10, 1));
    EXPECT_FLOAT_EQ(d.next_attack, 11.2f);
    EXPECT_EQ(d.swing, (std::pair<std::uint8_t, float>{1, 10.6f}));
    EXPECT_EQ(d.pending_hit, (std::pair<float, std::uint8_t>{10.2f, 1}));
    EXPECT_FALSE(d.start_attack(11.1f, 0));
    EXPECT_TRUE(d.start_attack(11.2f, 0));
    d.form = 1;
    d.next_attack = 0;
    ASSERT_TRUE(d.start_attack(20, 0));
    EXPECT_FLOAT_EQ(d.pending_hit->first, 20.05f);
    d.next_attack = 0;
    d.round_start = 30;
    EXPECT_FALSE(d.start_attack(29.9f, 0));
    EXPECT_TRUE(d.start_attack(30, 0));
}

// The mission-objects document: the map's key in any case, only escape objects with three
// numbers, the first matching key only, malformed documents empty.
TEST(Fuga, EscapePointsDocument) {
    const std::string doc = R"({"outro":[{"type":"escape","pos":[9,9,9]}],
        "DinoValley":[{"type":"escape","pos":[1,2,3,4]},{"type":"spawn","pos":[0,0,0]},
                      {"type":"escape","pos":[5,6]},{"type":"escape","pos":[7.5,"8",9]},"x",
                      {"type":"escape","pos":[-1,0.5,2]}],
        "dinovalley":[{"type":"escape","pos":[0,0,0]}]})";
    EXPECT_EQ(dino::parse_escape_points(doc, "dinovalley"),
              (std::vector<dino::Vec3>{{1, 2, 3}, {-1, 0.5f, 2}}));
    EXPECT_TRUE(dino::parse_escape_points(doc, "dinovalle").empty());
    EXPECT_TRUE(dino::parse_escape_points(R"({"a":{"type":"escape"}})", "a").empty());
    EXPECT_TRUE(dino::parse_escape_points("[1]", "a").empty());
    EXPECT_TRUE(dino::parse_escape_points("{", "a").empty());
}

// The reach of an escape point (3 m across, 2.5 m up or down), once per 10 s a player, the
// cooldown forgotten at "round", nothing before the round begins.
TEST(Fuga, EscapePointReach) {
    Fuga t;
    t.d.points = {{0, 10, 0}};
    EXPECT_FALSE(dino::touch_escape_point(t.d, 1, "eu", {3.01f, 10, 0}));
    EXPECT_FALSE(dino::touch_escape_point(t.d, 1, "eu", {0, 12.6f, 0}));
    const auto m = dino::touch_escape_point(t.d, 1, "eu", {3.0f, 7.5f, 0});
    ASSERT_TRUE(m);
    EXPECT_EQ(lib::json_dump(*m), R"({"t":"touch","id":"eu","p":[3.0,7.5,0.0]})");
    EXPECT_FALSE(dino::touch_escape_point(t.d, 10.9f, "eu", {0, 10, 0}));
    EXPECT_TRUE(dino::touch_escape_point(t.d, 10.9f, "bot", {0, 10, 0}));
    EXPECT_TRUE(dino::touch_escape_point(t.d, 11, "eu", {0, 10, 0}));
    t.msg(R"({"t":"round","el":-2})", 12);
    EXPECT_TRUE(t.d.touch_next.empty());
    EXPECT_EQ(t.d.points.size(), 1u);
    EXPECT_FALSE(dino::touch_escape_point(t.d, 13, "eu", {0, 10, 0}));
    EXPECT_TRUE(dino::touch_escape_point(t.d, 14, "eu", {0, 10, 0}));
    t.d.touch_next.clear();
    const auto nan = dino::touch_escape_point(t.d, 30, "eu", {0, 10, std::nanf("")});
    EXPECT_FALSE(nan);   // a NaN position is near nothing
}

// The router calls the installed handler only in the escape mode, with the record moved
// back afterwards.
TEST(Fuga, RouterReachesTheHandlerInItsMode) {
    Fuga t;
    modes::install_hooks(t.s);
    t.s.mode = "dm";
    (void)t.s.route_message(j(R"({"t":"escscore","score":[4,4]})"));
    EXPECT_EQ(t.s.score, (std::array<std::int64_t, 2>{0, 0}));
    t.s.mode = "escape";
    t.s.dino.chosen = 2;
    t.s.team = 0;
    (void)t.s.route_message(j(R"({"t":"round","n":1,"el":0,"score":[0,0],"esc":{"dino":0,"trex":"z"}})"));
    EXPECT_EQ(t.s.dino.form, 2);
    EXPECT_EQ(t.s.dino.chosen, 2);
    EXPECT_EQ(t.s.hp, 200);
    (void)t.s.route_message(j(R"({"t":"escscore","score":[4,5]})"));
    EXPECT_EQ(t.s.score, (std::array<std::int64_t, 2>{4, 5}));
}

// The HUD's pieces: the human panel without kind buttons; a dinosaur's kind line; the kind
// row for a dead dinosaur (chosen one highlighted), never for the T-Rex; the panel gone after
// 5 s while the round still lies ahead keeps the buttons.
TEST(Fuga, HudPieces) {
    Fuga humano;
    humano.msg(R"({"t":"round","el":0,"esc":{"dino":0}})", 1);
    pintor::UiPainter p(teste::fonte(), 800, 600);
    dino::draw_hud(humano.d, p, 1.5f, humano.s.team, false, false);
    EXPECT_TRUE(p.hit_boxes.empty());
    ASSERT_FALSE(p.rects.empty());
    // The mode's own names, as it has always spelled them.
    EXPECT_TRUE(teste::desenhou(p.glyphs, "HUMAN TEAM"));
    EXPECT_TRUE(teste::desenhou(p.glyphs, "Escape from the dinosaurs!"));
    EXPECT_TRUE(teste::desenhou(p.glyphs, "A rodada começa em 5 s."));
    EXPECT_FALSE(teste::desenhou(p.glyphs, "DINO TEAM"));

    Fuga d;
    d.s.team = 0;
    d.d.chosen = 1;
    d.msg(R"({"t":"round","el":-8,"esc":{"dino":0,"trex":"z"}})", 1);
    d.d.form = 0;
    pintor::UiPainter q1(teste::fonte(), 800, 600);
    dino::draw_hud(d.d, q1, 1.5f, 0, false, false);
    EXPECT_TRUE(teste::desenhou(q1.glyphs, "DINO TEAM"));
    const dino::DinoKind& k = dino::KINDS[0];
    EXPECT_TRUE(teste::desenhou(q1.glyphs, fmt::format("{}  —  A: {}   B: {}", k.name, k.attacks[0].label,
                                                        k.attacks[1].label)));
    EXPECT_TRUE(teste::desenhou(q1.glyphs, "Escolha um dinossauro que você vai usar no próximo respawn"));
    pintor::UiPainter q(teste::fonte(), 800, 600);
    dino::draw_hud(d.d, q, 7, 0, false, false);   // round starts at 9
    d.d.tick(7);   // the panel's 6 s are over
    EXPECT_TRUE(teste::desenhou(q.glyphs, "DINO TEAM"));
    pintor::UiPainter q2(teste::fonte(), 800, 600);
    dino::draw_hud(d.d, q2, 7, 0, false, false);
    EXPECT_FALSE(teste::desenhou(q2.glyphs, "DINO TEAM"));
    ASSERT_EQ(q2.hit_boxes.size(), 3u);
    EXPECT_EQ(q2.hit_boxes[0].action, "dn0");
    EXPECT_EQ(q2.hit_boxes[2].action, "dn2");
    const float s = q2.scale;
    EXPECT_NEAR(q2.hit_boxes[1].x, 400 - 60 * s, 0.01f);
    EXPECT_NEAR(q2.hit_boxes[1].y, 0.64f * 600, 0.01f);
    pintor::UiPainter q3(teste::fonte(), 800, 600);
    dino::draw_hud(d.d, q3, 9.5f, 0, false, false);
    EXPECT_TRUE(q3.hit_boxes.empty());
    pintor::UiPainter q4(teste::fonte(), 800, 600);
    dino::draw_hud(d.d, q4, 9.5f, 0, true, false);
    EXPECT_EQ(q4.hit_boxes.size(), 3u);
    pintor::UiPainter q5(teste::fonte(), 800, 600);
    dino::draw_hud(d.d, q5, 9.5f, 0, true, true);
    EXPECT_TRUE(q5.hit_boxes.empty());
}
