// The results screen: the values every tab derives from the record, the tables' lists and
// MVPs, the reward rows, the screen's click regions and layout from fixtures, and the banner
// that names the winning side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>

#include "fonte_teste.hpp"
#include "lobby/results.hpp"
#include "pasta_teste.hpp"
#include "placar_teste.hpp"
#include "relogio_teste.hpp"
#include "sessao/online.hpp"
#include "texto_teste.hpp"

namespace {

using namespace std::chrono_literals;
using partida::MatchResult;
using partida::ScoreRow;

TEST(ResultsDerived, ExpPointsOutcomeAndTexts) {
    struct Caso {
        const char* modo;
        std::array<std::int64_t, 2> placar;
        std::int32_t time;
        std::optional<std::int64_t> exp, point;
        std::int64_t e, p;
        results::Outcome o;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"bomb", {5, 2}, 0, {}, {}, 302, 260, results::Outcome::Win},
             {"dm", {5, 2}, 1, {}, {}, 132, 115, results::Outcome::Loss},
             {"elim", {3, 3}, 1, {}, {}, 3 * 15 + 2 + 80 + 50, 30 + 80 + 50, results::Outcome::Draw},
             {"dm", {5, 2}, 1, 7, {}, 132, 115, results::Outcome::Loss},   // one server value is not enough
             {"dm", {0, 9}, 3, 1250, 320, 1250, 320, results::Outcome::Win},   // team 3 plays as 1
         }) {
        SCOPED_TRACE(c.modo);
        MatchResult r;
        r.mode = c.modo;
        r.score = c.placar;
        ScoreRow eu = teste::linha_placar("me", c.time, 3, true);
        eu.assists = 1;
        eu.missions = 2;
        eu.exp = c.exp;
        eu.point = c.point;
        r.rows = {teste::linha_placar("x", 0, 9), eu};
        const results::Derived d = results::derive(r, 125, r.arrived);
        ASSERT_EQ(d.own, &r.rows[1]);
        EXPECT_EQ(d.outcome, c.o);
        EXPECT_EQ(d.exp, c.e);
        EXPECT_EQ(d.points, c.p);
        EXPECT_EQ(d.duration, "2:05");
    }
    MatchResult sem;
    sem.rows = {teste::linha_placar("x", 0, 9)};
    const results::Derived d = results::derive(sem, 0, sem.arrived + 35500ms);
    EXPECT_EQ(d.own, nullptr);
    EXPECT_EQ(d.exp, 0);
    EXPECT_EQ(d.points, 0);
    EXPECT_EQ(d.duration, "0:00");
    EXPECT_EQ(d.countdown, 1);
    EXPECT_EQ(results::derive(sem, 0, sem.arrived + 40s).countdown, 0);
    EXPECT_EQ(results::derive(sem, 0, sem.arrived - 5s).countdown, 36);
    EXPECT_EQ(results::duration_text(3600), "60:00");

    // A code outside the table stands for itself: elimination and the royale show theirs.
    MatchResult t;
    t.mode = "royale";
    EXPECT_EQ(results::title_text(t), "royale");
    t.rank_result = lib::Json{{"t", "rkres"}, {"plat", "mobile"}};
    EXPECT_EQ(results::title_text(t), "Rankeada · Celular");
    t.rank_result = lib::Json{{"t", "rkres"}, {"plat", 3}};
    EXPECT_EQ(results::title_text(t), "Rankeada · PC");
    t.rank_result.reset();
    t.mode = "bomb";
    EXPECT_EQ(results::title_text(t), "Destruição");
    t.mode = "kconf";
    EXPECT_EQ(results::title_text(t), "Kill Confirmed");
    t.mode = "elim";
    EXPECT_EQ(results::title_text(t), "elim");
    t.mode = "ffa";
    EXPECT_EQ(results::title_text(t), "ffa");
}

TEST(ResultsTables, TeamsRoyaleAndMvp) {
    MatchResult r;
    r.mode = "dm";
    for (int i = 0; i < 10; ++i) r.rows.push_back(teste::linha_placar(std::to_string(i), 0, 20 - i));
    r.rows.push_back(teste::linha_placar("b", 1, 1));
    r.rows.push_back(teste::linha_placar("z", 2, 1));
    // The MVP is chosen among all ten red rows: the tenth has the most damage.
    r.rows[9].dmg = 100000;
    const results::Tables t = results::table_lists(r);
    EXPECT_EQ(t.left.size(), 10u);
    EXPECT_EQ(t.right.size(), 1u);
    EXPECT_EQ(results::mvp(t.left), &r.rows[9]);
    // Equal scores: the later one.
    std::vector<const ScoreRow*> empate{&r.rows[10], &r.rows[11]};
    EXPECT_EQ(results::mvp(empate), &r.rows[11]);
    EXPECT_EQ(results::mvp({}), nullptr);

    MatchResult br;
    br.mode = "royale";
    for (int i = 0; i < 20; ++i) br.rows.push_back(teste::linha_placar(std::to_string(i), 0, 20 - i, i == 17));
    const results::Tables b = results::table_lists(br);
    ASSERT_EQ(b.left.size(), 8u);
    ASSERT_EQ(b.right.size(), 8u);
    EXPECT_EQ(b.right.back(), &br.rows[17]);
    EXPECT_EQ(b.right.front(), &br.rows[8]);
    br.rows.resize(5);
    const results::Tables c = results::table_lists(br);
    EXPECT_EQ(c.left.size(), 5u);
    EXPECT_TRUE(c.right.empty());
}

// The royale and gun game as every other mode: the rows by kills (fewest deaths first among
// equals) whatever places or levels the end message carries; the royale's tables are the
// first sixteen split eight and eight, the gun game's its two sides; the header keeps its
// emblems and scores, and the banner names the side with the higher score.
TEST(ResultsRanking, ModesWithoutSidesKeepTheKillOrderAndTheTeamBanner) {
    struct Caso {
        const char* modo;
        const char* ents;
        std::vector<std::string> ordem;
        std::size_t esquerda, direita;
    };
    const std::vector<Caso> casos{
        {"royale",
         R"([{"id":"a","team":1,"kills":5,"place":4},{"id":"b","team":1,"kills":1,"place":1},
             {"id":"me","team":1,"kills":2,"deaths":1,"place":2},{"id":"c","team":0,"kills":9,"place":3},
             {"id":"d","kills":2,"place":5}])",
         {"c", "a", "d", "me", "b"}, 5, 0},
        {"gungame",
         R"([{"id":"a","team":0,"kills":20,"gg":15},{"id":"b","team":1,"kills":30,"gg":3},
             {"id":"me","team":1,"kills":22,"gg":15}])",
         {"b", "me", "a"}, 1, 2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.modo);
        const lib::Json end{{"t", "end"}, {"score", {40, 12}}, {"ents", lib::Json::parse(c.ents)}};
        MatchResult r = partida::build_match_result(partida::parse_score_rows(end, "me", 1), {}, c.modo, "Airbase");
        std::vector<std::string> ids;
        for (const ScoreRow& row : r.rows) ids.push_back(row.id);
        EXPECT_EQ(ids, c.ordem);
        const results::Tables t = results::table_lists(r);
        EXPECT_EQ(t.left.size(), c.esquerda);
        EXPECT_EQ(t.right.size(), c.direita);
        // The own team lost 12 to 40.
        EXPECT_EQ(results::derive(r, 60, r.arrived).outcome, results::Outcome::Loss);

        teste::Pasta pasta{"resultados_sem_lados"};
        hud::Canvas canvas = hud::Canvas::create(pasta.p);
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        results::draw_results_screen(p, canvas, r, 1280, 720, 60);
        const hud::CanvasQuad* faixa = nullptr;
        for (const auto& q : canvas.quads)
            if (std::abs(q.quad.corners[0][1] - 633.28f) < 1e-3f) faixa = &q;
        ASSERT_TRUE(faixa);
        EXPECT_NEAR(faixa->quad.r * 255, 242, 0.5f);
        EXPECT_NEAR(faixa->quad.g * 255, 61, 0.5f);
        // The two emblems are asked for (drawn once they have come).
        EXPECT_TRUE(canvas.requested.contains("/rml/gen/gen_assets/Bt_teamC_F02/ss_0.png"));
        EXPECT_TRUE(canvas.requested.contains("/rml/gen/gen_assets/Bt_teamC_C02/ss_0.png"));
        for (std::string_view t : {"40", "12", "VITÓRIA", "VERMELHA"}) EXPECT_TRUE(teste::desenhou(p.glyphs, t)) << t;
        for (std::string_view t : {"LUGAR", "Vencedor"}) EXPECT_FALSE(teste::desenhou(p.glyphs, t)) << t;
    }
}

// Head shots beyond the kills show 100% (the percentage would overflow its conversion).
TEST(ResultsRanking, HeadShotsBeyondTheKillsShowAHundredPercent) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const lib::Json end{{"t", "end"},
                        {"score", {0, 0}},
                        {"ents", {{{"id", "me"}, {"team", 0}, {"kills", 3}, {"heads", kMax}}, {{"id", "b"}, {"team", 1}, {"kills", 1}}}}};
    MatchResult r = partida::build_match_result(partida::parse_score_rows(end, "me", 0), {}, "dm", "arena");
    r.tab = 1;
    teste::Pasta pasta{"resultados_limite"};
    hud::Canvas canvas = hud::Canvas::create(pasta.p);
    pintor::UiPainter p(teste::fonte(), 1280, 720);
    results::draw_results_screen(p, canvas, r, 1280, 720, 60);
    EXPECT_TRUE(teste::desenhou(p.glyphs, "Headshots (100%)"));
}

TEST(ResultsRewards, CardsIconsAndItems) {
    EXPECT_EQ(results::row_card("3512345"), 3412345);
    EXPECT_EQ(results::row_card("12x"), std::nullopt);
    EXPECT_EQ(results::row_card("+7"), 7);
    EXPECT_EQ(results::row_card(""), std::nullopt);
    EXPECT_EQ(results::row_card("+"), std::nullopt);
    struct Caso {
        lib::Json item;
        std::int64_t id;
    };
    for (const Caso& c : std::initializer_list<Caso>{{1703300, 1703037},
                                                    {1703302, 1703302},
                                                    {1600201, 1600006},
                                                    {"abc", 0},
                                                    {"1707301", 1707037},
                                                    {1730300, 1730037},
                                                    {1702300, 1702300},
                                                    {1.5, 0}})
        EXPECT_EQ(results::reward_display_id(lib::Json{{"item", c.item}}), c.id) << c.item.dump();

    const std::optional<lib::Json> rk = lib::Json{{"rewards", {{{"item", 1}}, {{"item", 2}}}}};
    const std::optional<lib::Json> ev = lib::Json{{"rewards", "nada"}};
    const std::optional<lib::Json> ev2 = lib::Json{{"rewards", {{{"item", 3}}}}};
    EXPECT_EQ(results::reward_items(rk, ev).size(), 2u);
    const auto todos = results::reward_items(rk, ev2);
    ASSERT_EQ(todos.size(), 3u);
    EXPECT_EQ((*todos[2])["item"], 3);
    EXPECT_TRUE(results::reward_items(std::nullopt, std::nullopt).empty());
}

struct Tela {
    std::shared_ptr<teste::RelogioDoTeste> rel = std::make_shared<teste::RelogioDoTeste>();
    teste::Pasta pasta{"resultados"};
    hud::Canvas canvas = hud::Canvas::create(pasta.p);
    Tela() { lib::set_relogio(rel); }
    ~Tela() { lib::set_relogio(nullptr); }
};

std::vector<std::string> acoes(const pintor::UiPainter& p) {
    std::vector<std::string> v;
    for (const auto& b : p.hit_boxes) v.push_back(b.action);
    return v;
}

TEST(ResultsScreen, RegionsTransformAndTabs) {
    Tela t;
    MatchResult r = partida::demo_end_message();
    {
        pintor::UiPainter p(teste::fonte(), 1920, 1080);
        results::draw_results_screen(p, t.canvas, r, 1920, 1080, 125);
        EXPECT_EQ(acoes(p), (std::vector<std::string>{"rs_aba0", "rs_aba1", "rs_aba2", "voltar_sala"}));
        EXPECT_FLOAT_EQ(p.hit_boxes[3].x, 1016 * 1.5f);
        EXPECT_FLOAT_EQ(p.hit_boxes[3].w, 220 * 1.5f);
    }
    const auto tr = results::transform_for(1280, 1024);
    EXPECT_FLOAT_EQ(tr.s, 1);
    EXPECT_FLOAT_EQ(tr.oy, 152);
    EXPECT_FLOAT_EQ(results::transform_for(640, 360).t, 1);

    // Every tab draws a different body; a tab past the third draws the rewards with no tab lit.
    std::vector<std::size_t> quads;
    for (std::uint64_t aba : {0u, 1u, 2u, 7u}) {
        r.tab = aba;
        t.canvas.quads.clear();
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        results::draw_results_screen(p, t.canvas, r, 1280, 720, 125);
        quads.push_back(t.canvas.quads.size());
        std::size_t acesas = 0;   // tabs filled by the gradient's cyan
        for (const auto& q : t.canvas.quads)
            if (std::abs(q.quad.r - (63 + (26 - 63) * 0.0625f) / 255) < 1e-3 && q.quad.corners[0][1] < 60) ++acesas;
        EXPECT_EQ(acesas, aba <= 2 ? 1u : 0u) << aba;
    }
    EXPECT_NE(quads[0], quads[1]);
    EXPECT_NE(quads[1], quads[2]);
    EXPECT_EQ(quads[2], quads[3] + 7);   // the lit tab: 8 bands and 4 sides, an unlit one 1 and 4

    // Score 3 : 3 gives the grey banner.
    r.score = {3, 3};
    t.canvas.quads.clear();
    pintor::UiPainter p(teste::fonte(), 1280, 720);
    results::draw_results_screen(p, t.canvas, r, 1280, 720, 1);
    bool cinza = false;
    for (const auto& q : t.canvas.quads)
        cinza |= std::abs(q.quad.r - 123.0f / 255) < 1e-4 && std::abs(q.quad.corners[0][1] - 633.28f) < 1e-3;
    EXPECT_TRUE(cinza);
}

// The rows of "end" as the session reads them, on the scores tab: each row's assists between
// its kills and deaths, its objectives in their column, its level's icon.
TEST(ResultsScreen, TheEndRowsAssistsObjectivesAndLevelInTheirCells) {
    Tela t;
    online::OnlineSession s;
    s.my_id = "me";
    s.team = 1;
    s.mode = "dm";
    s.state = online::ClientState::Playing;
    s.route_message(*lib::parse_json(
        R"({"t":"end","score":[3,9],"ents":[{"id":"me","name":"Eu","team":1,"kills":7,"assists":13,"deaths":5,)"
        R"("missions":47,"rank":23},{"id":"x","name":"Outro","team":0,"kills":2,"assists":0,"deaths":8,"missions":0,"rank":0}]})"));
    ASSERT_TRUE(s.result);
    constexpr std::string_view kNiveis = "/static/v37/atlas/level_icon.png";
    t.canvas.images[std::string(kNiveis)] = {1, 240, 240};
    pintor::UiPainter p(teste::fonte(), 1280, 720);
    results::draw_results_screen(p, t.canvas, *s.result, 1280, 720, 60);
    EXPECT_TRUE(teste::desenhou(p.glyphs, "7 / 13 / 5"));
    EXPECT_TRUE(teste::desenhou(p.glyphs, "2 / 0 / 8"));
    EXPECT_TRUE(teste::desenhou(p.glyphs, "47"));
    // Level 23: the atlas cell of column 3, row 2 (24 pixels a cell), on the own row and in
    // the own summary beside the table; level 0 the first.
    std::vector<std::pair<float, float>> celulas;
    for (const auto& q : t.canvas.quads)
        if (q.name == kNiveis) celulas.emplace_back(q.quad.u_min * 240, q.quad.v_min * 240);
    std::ranges::sort(celulas);
    EXPECT_EQ(celulas, (std::vector<std::pair<float, float>>{{0, 0}, {72, 48}, {72, 48}}));
}

// The banner names the winning side by its colour, as the room and the board do, whatever the
// own team and in every mode; a draw says so alone.
TEST(ResultsBanner, TheBannerNamesTheWinningSideNeverTheOwnResult) {
    struct Caso {
        const char* modo;
        std::array<std::int64_t, 2> placar;
        std::int32_t meu_time;
        std::vector<std::string> ditos, calados;
    };
    const std::vector<Caso> casos{
        {"dm", {10, 4}, 0, {"VITÓRIA", "VERMELHA"}, {"DERROTA", "AZUL", "VENCEU"}},
        {"dm", {10, 4}, 1, {"VITÓRIA", "VERMELHA"}, {"DERROTA", "AZUL", "VENCEU"}},
        {"bomb", {2, 5}, 0, {"VITÓRIA", "AZUL"}, {"DERROTA", "VERMELHA", "VENCEU"}},
        {"zombie", {3, 1}, 0, {"VITÓRIA", "VERMELHA"}, {"ZUMBIS", "HUMANOS", "DERROTA"}},
        {"zombie", {1, 3}, 0, {"VITÓRIA", "AZUL"}, {"ZUMBIS", "HUMANOS", "DERROTA"}},
        {"elim", {2, 2}, 1, {"EMPATE"}, {"VITÓRIA", "DERROTA", "VERMELHA"}},
        {"royale", {0, 0}, 1, {"EMPATE"}, {"VITÓRIA", "LUGAR", "FIM DE PARTIDA", "Vencedor"}},
        {"gungame", {1, 6}, 0, {"VITÓRIA", "AZUL"}, {"DERROTA", "VERMELHA", "Vencedor"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.modo << " " << c.placar[0] << ":" << c.placar[1] << " team " << c.meu_time);
        MatchResult r;
        r.mode = c.modo;
        r.score = c.placar;
        r.rows = {teste::linha_placar("a", 0, 4), teste::linha_placar("me", c.meu_time, 2, true), teste::linha_placar("b", 1, 1)};
        Tela t;
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        results::draw_results_screen(p, t.canvas, r, 1280, 720, 60);
        for (const std::string& d : c.ditos) EXPECT_TRUE(teste::desenhou(p.glyphs, d)) << d;
        for (const std::string& d : c.calados) EXPECT_FALSE(teste::desenhou(p.glyphs, d)) << d;
    }
}

// The infection's tables: each row under the side it ended on, the zombies' under the red
// side's strip, as its colour names them.
TEST(ResultsBanner, InfectionRowsStandUnderTheSideTheyEndedOn) {
    const lib::Json end{{"t", "end"},
                        {"score", {1, 2}},
                        {"ents", lib::Json::parse(R"([{"id":"z1","team":0,"kills":3},{"id":"h1","team":1,"kills":1},
                                                      {"id":"me","team":0,"kills":2},{"id":"h2","team":1}])")}};
    const MatchResult r = partida::build_match_result(partida::parse_score_rows(end, "me", 0), {}, "zombie", "arena");
    const results::Tables tabelas = results::table_lists(r);
    ASSERT_EQ(tabelas.left.size(), 2u);
    ASSERT_EQ(tabelas.right.size(), 2u);
    for (const ScoreRow* z : tabelas.left) EXPECT_EQ(z->team, 0) << z->id;
    Tela t;
    pintor::UiPainter p(teste::fonte(), 1280, 720);
    results::draw_results_screen(p, t.canvas, r, 1280, 720, 60);
    bool vermelha = false;   // the zombies' header strip
    for (const auto& q : t.canvas.quads)
        vermelha |= std::abs(q.quad.corners[0][0] - 14) < 1e-3f && std::abs(q.quad.corners[0][1] - 262) < 1e-3f &&
                    std::abs(q.quad.r * 255 - 226) < 0.5f && std::abs(q.quad.g * 255 - 37) < 0.5f;
    EXPECT_TRUE(vermelha);
}

// A royale of five rows fills the left table; the right one is drawn empty, its frame and
// header only. Both strips stand where every mode's do.
TEST(ResultsRanking, AShortRoyaleLeavesTheRightTableEmpty) {
    for (const std::size_t n : {5u, 12u}) {
        SCOPED_TRACE(n);
        MatchResult r;
        r.mode = "royale";
        for (std::size_t i = 0; i < n; ++i) r.rows.push_back(teste::linha_placar(std::to_string(i), 1, 10 - static_cast<std::int64_t>(i), i == 2));
        Tela t;
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        results::draw_results_screen(p, t.canvas, r, 1280, 720, 60);
        std::vector<float> molduras;   // the tables' header strips, 30 high at y 262
        for (const auto& q : t.canvas.quads)
            if (std::abs(q.quad.corners[0][1] - 262) < 1e-3f && std::abs(q.quad.corners[2][1] - 292) < 1e-3f)
                molduras.push_back(q.quad.corners[0][0]);
        EXPECT_EQ(molduras, (std::vector<float>{14, 654}));
    }
}

// The tabs are the same in every mode: the objective column, one MVP a table, the outcome
// card of the own side, names cut one character at a time (no "…") and the MVP's name whole.
TEST(ResultsTabs, EveryModeShowsTheSameTabs) {
    for (const char* modo : {"dm", "royale", "gungame"}) {
        SCOPED_TRACE(modo);
        MatchResult r;
        r.mode = modo;
        r.score = {4, 4};
        for (int i = 0; i < 10; ++i) r.rows.push_back(teste::linha_placar(std::to_string(i), i % 2, 20 - i, i == 3));
        r.rows[0].name = std::string(40, 'W');
        struct Aba {
            std::uint64_t aba;
            std::vector<std::string> ditos, calados;
        };
        for (const Aba& a : {Aba{0, {"Objetivo"}, {"Nível", "\u2026"}},
                             Aba{1, {"MVP VERMELHO", "MVP AZUL", r.rows[0].name}, {"MVP DA PARTIDA"}},
                             Aba{2, {"Empate"}, {"Colocação"}}}) {
            SCOPED_TRACE(a.aba);
            r.tab = a.aba;
            Tela t;
            pintor::UiPainter p(teste::fonte(), 1280, 720);
            results::draw_results_screen(p, t.canvas, r, 1280, 720, 60);
            for (const std::string& d : a.ditos) EXPECT_TRUE(teste::desenhou(p.glyphs, d)) << d;
            for (const std::string& d : a.calados) EXPECT_FALSE(teste::desenhou(p.glyphs, d)) << d;
        }
    }
}

}  // namespace
