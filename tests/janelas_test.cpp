// The in-match windows: the scoreboard's rows and their order for both teams (online from a
// session record, offline from the training match, battle royale's one ranking), the Esc
// menu's click regions and what each click does (leaving goes to the lobby online and to the
// title offline), and the board read back from a real GL context over a training match.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "app/app.hpp"
#include "modos/modes.hpp"
#include "telas/telas.hpp"
#include "espera_teste.hpp"
#include "fonte_teste.hpp"
#include "gl_teste.hpp"
#include "pasta_teste.hpp"
#include "pool_parado.hpp"
#include "servico_teste.hpp"
#include "texto_teste.hpp"
#include "treino_teste.hpp"

namespace {

using app::AppMode;
using app::ScoreboardRow;

struct Linha {
    std::string nick;
    std::int64_t kills, deaths;
    std::uint8_t bars;
    bool me = false, dead = false;
};

void confere(const std::vector<ScoreboardRow>& rows, const std::vector<Linha>& want, std::string_view lado) {
    ASSERT_EQ(rows.size(), want.size()) << lado;
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << lado << " row " << i);
        EXPECT_EQ(rows[i].nick, want[i].nick);
        EXPECT_EQ(rows[i].kills, want[i].kills);
        EXPECT_EQ(rows[i].deaths, want[i].deaths);
        EXPECT_EQ(rows[i].ping_bars, want[i].bars);
        EXPECT_EQ(rows[i].is_me, want[i].me);
        EXPECT_EQ(rows[i].dead, want[i].dead);
    }
}

class Janelas : public ::testing::Test {
protected:
    void SetUp() override {
        amb.set("KV_TOQUE", std::nullopt);
        amb.set("KV_ARMA", std::nullopt);
        a.emplace(app::App::create(pasta.p, 512, 0, "arena"));
    }
    app::App& app() { return *a; }

    online::OnlineSession& sessao(std::string nick) {
        app().mode = AppMode::Online;
        app().session.emplace(online::OnlineSession::create({}, online::Account{std::move(nick), "", ""}, net::Connection{}));
        return *app().session;
    }
    static void jogador(online::OnlineSession& s, std::string id, std::string nome, std::int32_t team,
                        std::optional<std::pair<std::int32_t, std::int32_t>> stats, std::optional<std::int64_t> ping) {
        online::RemotePlayer p;
        p.id = id, p.name = std::move(nome), p.team = team;
        s.players.emplace(id, std::move(p));
        if (stats) s.stats[id] = *stats;
        if (ping) s.pings[id] = *ping;
    }

    teste::Ambiente amb;
    teste::Pasta pasta{"janelas"};
    std::optional<app::App> a;
};

TEST_F(Janelas, OnlineRowsByTeamSortedByKillsThenDeaths) {
    online::OnlineSession& s = sessao("");
    s.my_id = "me", s.team = 0, s.map = "arena", s.kill_target = 100, s.score = {3, 4};
    s.stats["me"] = {5, 2};
    s.pings["me"] = 80;
    jogador(s, "a", "Ana", 0, {{5, 2}}, 50);
    jogador(s, "b", "Bia", 1, {{5, 1}}, 150);
    jogador(s, "c", "Caio", 0, {{7, 9}}, std::nullopt);
    jogador(s, "d", "Dudu", 3, {{5, 1}}, 500);   // an odd team is BLUE; a bot's signal is full
    s.bot_weapons["d"] = "m4a1";
    jogador(s, "e", "Eva", 1, std::nullopt, 250);
    jogador(s, "f", "Fabi", 2, {{5, 3}}, 101);
    s.players["f"].dead = true;

    const app::ScoreboardData d = app::scoreboard_data(app());
    // Ties keep the build order: the players by id, the own row last.
    confere(d.left,
            {{"Caio", 7, 9, 1}, {"Ana", 5, 2, 3}, {"Você", 5, 2, 3, true}, {"Fabi", 5, 3, 2, false, true}}, "RED");
    confere(d.right, {{"Bia", 5, 1, 2}, {"Dudu", 5, 1, 3}, {"Eva", 0, 0, 1}}, "BLUE");
    EXPECT_EQ(d.header, (std::vector<std::string>{"arena", "3 / 100   -   4 / 100", "Seu ping: 80 ms"}));
    EXPECT_EQ(d.red_total, 3);
    EXPECT_EQ(d.blue_total, 4);

    // The own row on the BLUE side, no latency line while the own ping is unknown.
    s.team = 1, s.account.nick = "ze";
    s.pings.erase("me");
    const app::ScoreboardData d2 = app::scoreboard_data(app());
    EXPECT_EQ(d2.left.size(), 3u);
    confere(d2.right, {{"Bia", 5, 1, 2}, {"Dudu", 5, 1, 3}, {"ze", 5, 2, 1, true}, {"Eva", 0, 0, 1}}, "BLUE");
    EXPECT_EQ(d2.header.size(), 2u);
}

// Training keeps the two sides: the player on RED with his kill and death counters, each
// bot on its team's side counting nothing; the header's score line holds the player's
// counters against targets of 0, and so do the totals.
TEST_F(Janelas, TrainingBotsCountNothingAndTheSidesKeepTheirColumns) {
    teste::treino_vazio(app());
    app().account.nick = "ze";
    app().map_name = "arena";
    app::Match& m = *app().match;
    m.kills = 4, m.deaths = 2;
    for (const auto& [team, health] : std::vector<std::pair<std::int32_t, float>>{{1, 0}, {0, 50}, {1, 100}}) {
        bots::Bot b;
        b.team = team, b.health = health;
        m.bots.push_back(std::move(b));
    }
    app::ScoreboardData d = app::scoreboard_data(app());
    confere(d.left, {{"ze", 4, 2, 3, true}, {"Bot 2", 0, 0, 3}}, "RED");
    confere(d.right, {{"Bot 1", 0, 0, 3, false, true}, {"Bot 3", 0, 0, 3}}, "BLUE");
    for (const auto* lado : {&d.left, &d.right})
        for (const ScoreboardRow& r : *lado) EXPECT_EQ(r.rank, 0) << r.nick;
    EXPECT_EQ(d.header, (std::vector<std::string>{"arena", "4 / 0   -   2 / 0"}));
    EXPECT_EQ(d.red_total, 4);
    EXPECT_EQ(d.blue_total, 2);

    // Dead and nameless: "Você", faded.
    app().account.nick.clear();
    m.health = 0;
    d = app::scoreboard_data(app());
    EXPECT_EQ(d.left[0].nick, "Você");
    EXPECT_TRUE(d.left[0].dead);

    // Fifteen bots on BLUE: the board shows that side's first eight, the player alone on RED.
    m.bots.resize(15);
    for (bots::Bot& b : m.bots) b.team = 1, b.health = 100;
    d = app::scoreboard_data(app());
    EXPECT_EQ(d.left.size(), 1u);
    EXPECT_EQ(d.right.size(), 15u);
    EXPECT_EQ(d.right.front().nick, "Bot 1");
}

// Only the royale has one ranking: gun game keeps its RED and BLUE columns and its score
// line, as every mode but the royale does.
TEST_F(Janelas, GunGameKeepsItsSidesAndTheScoreLine) {
    online::OnlineSession& s = sessao("eu");
    s.mode = "gungame", s.my_id = "me", s.team = 0, s.map = "arena", s.kill_target = 16, s.score = {5, 7};
    s.stats["me"] = {2, 1};
    jogador(s, "a", "Ana", 1, {{9, 0}}, 10);
    jogador(s, "b", "Bia", 0, {{4, 0}}, 10);
    const app::ScoreboardData d = app::scoreboard_data(app());
    confere(d.left, {{"Bia", 4, 0, 3}, {"eu", 2, 1, 1, true}}, "RED");
    confere(d.right, {{"Ana", 9, 0, 3}}, "BLUE");
    EXPECT_EQ(d.header.at(1), "5 / 16   -   7 / 16");
    EXPECT_EQ(d.red_total, 5);
    EXPECT_EQ(d.blue_total, 7);
}

TEST_F(Janelas, BattleRoyaleRanksEveryoneAndKeepsTheOwnRowInSight) {
    struct Caso {
        std::size_t outros;
        std::int32_t proprios;   // own kills
        std::size_t esquerda, direita, posicao_propria;
    };
    // 20 others with 1..20 kills; the own row lands last unless it ranks high.
    for (const Caso& c : std::vector<Caso>{{20, 0, 8, 8, 15}, {20, 15, 8, 8, 6}, {5, 3, 6, 0, 3}, {10, 0, 8, 3, 10}}) {
        SCOPED_TRACE(testing::Message() << c.outros << " others, " << c.proprios << " kills");
        online::OnlineSession& s = sessao("eu");
        s.mode = "royale", s.my_id = "me";
        s.stats["me"] = {c.proprios, 0};
        for (std::size_t i = 0; i < c.outros; ++i)
            jogador(s, fmt::format("p{:02}", i), fmt::format("P{}", i), static_cast<std::int32_t>(i % 2),
                    {{static_cast<std::int32_t>(i + 1), 0}}, 10);
        const app::ScoreboardData d = app::scoreboard_data(app());
        EXPECT_EQ(d.left.size(), c.esquerda);
        EXPECT_EQ(d.right.size(), c.direita);
        std::vector<ScoreboardRow> all = d.left;
        all.insert(all.end(), d.right.begin(), d.right.end());
        const auto me = std::find_if(all.begin(), all.end(), [](const ScoreboardRow& r) { return r.is_me; });
        ASSERT_NE(me, all.end());
        EXPECT_EQ(static_cast<std::size_t>(me - all.begin()), c.posicao_propria);
        EXPECT_EQ(all.front().kills, static_cast<std::int64_t>(c.outros));
    }
}

// The royale ranks its rows, but its header is the score line as in every mode.
TEST_F(Janelas, TheRoyaleHeaderIsTheScoreLine) {
    online::OnlineSession& s = sessao("eu");
    s.mode = "royale", s.my_id = "me", s.map = "ilha", s.kill_target = 0, s.score = {3, 0};
    s.stats["me"] = {4, 0};
    modes::install_hooks(s);
    online::RoyaleState& r = s.royale;
    r.own_id = "me";
    r.alive.insert("me");
    for (std::size_t i = 0; i < 7; ++i) {
        const std::string id = fmt::format("p{}", i);
        jogador(s, id, fmt::format("P{}", i), 0, {{static_cast<std::int32_t>(i % 3), 0}}, 10);
        r.alive.insert(id);
    }
    r.entrants = 8;
    for (const bool fora : {false, true}) {
        if (fora) s.route_message(*lib::parse_json(R"({"t":"kill","victim":"me","killer":"p1"})"));
        ASSERT_EQ(r.ended, fora);
        const app::ScoreboardData d = app::scoreboard_data(app());
        EXPECT_EQ(d.left.front().nick, "eu");   // first by kills
        ASSERT_GE(d.header.size(), 2u);
        EXPECT_EQ(d.header[0], "ilha");
        EXPECT_EQ(d.header[1], "3 / 0   -   0 / 0");
        EXPECT_EQ(d.red_total, 3);
        EXPECT_EQ(d.blue_total, 0);
    }
}

// The status bar's record: the team scores are the session's RED and BLUE in every mode
// (training: the own kills and deaths), and the round is the server's, else the score goal.
TEST_F(Janelas, TheHudsScoresAreBothSidesInEveryMode) {
    teste::treino_vazio(app());
    app::Match& m = *app().match;
    m.kills = 6, m.deaths = 2;
    bots::Bot lider;
    lider.team = 1;
    m.bots.push_back(std::move(lider));
    hud::HudInfo in = app::hud_info(app(), *app().current_weapon_def());
    EXPECT_EQ(in.red_score, 6);
    EXPECT_EQ(in.blue_score, 2);
    EXPECT_EQ(in.round, 0);
    for (const char* modo : {"dm", "gungame", "royale"}) {
        SCOPED_TRACE(modo);
        online::OnlineSession& s = sessao("eu");
        s.mode = modo, s.my_id = "me", s.score = {11, 4}, s.kill_target = 30;
        s.stats["me"] = {3, 1};
        jogador(s, "a", "Ana", 1, {{9, 0}}, 10);
        in = app::hud_info(app(), *app().current_weapon_def());
        EXPECT_EQ(in.red_score, 11);
        EXPECT_EQ(in.blue_score, 4);
        EXPECT_EQ(in.round, 30);
        EXPECT_FALSE(in.round_prefix);
        EXPECT_EQ(in.kills, 3u);
    }
}

TEST(Sinal, PingBars) {
    for (const auto& [ms, bars] : std::vector<std::pair<std::optional<std::int64_t>, int>>{
             {std::nullopt, 1}, {0, 3}, {100, 3}, {101, 2}, {200, 2}, {201, 1}, {-5, 3}})
        EXPECT_EQ(app::ping_bars(ms), bars) << (ms ? *ms : -1);
}

// ---- The Esc menu -------------------------------------------------------------------------

class MenuEsc : public Janelas {
protected:
    std::vector<app::HitBox> caixas() {
        pintor::UiPainter p(teste::fonte(), 1280, 720);
        app::draw_esc_menu(app().canvas, p);
        return p.hit_boxes;
    }
    // A click through the regions drawn this frame, as the App takes it in the next.
    void clicar(float x, float y) {
        const auto boxes = caixas();
        if (const app::HitBox* b = pintor::box_at(boxes, x, y)) app().dispatch_command(b->action);
    }
};

TEST_F(MenuEsc, RegionsOnAWideWindow) {
    // s = 0.9375, x0 = 160: the reference rectangles in window pixels.
    auto boxes = caixas();
    ASSERT_EQ(boxes.size(), 3u);
    const std::vector<app::HitBox> want{{524.6875f, 315, 67.5f, 61.875f, "esc_opcoes"},
                                        {689.6875f, 315, 67.5f, 61.875f, "sair_jogo"},
                                        {600.625f, 405.9375f, 84.375f, 32.8125f, "esc_cancel"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(boxes[i].action, want[i].action);
        EXPECT_FLOAT_EQ(boxes[i].x, want[i].x);
        EXPECT_FLOAT_EQ(boxes[i].y, want[i].y);
        EXPECT_FLOAT_EQ(boxes[i].w, want[i].w);
        EXPECT_FLOAT_EQ(boxes[i].h, want[i].h);
    }
    // Touch mode adds the layout editor's button below the panel.
    amb.set("KV_TOQUE", "1");
    boxes = caixas();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].action, "ed:open");
}

TEST_F(MenuEsc, ClicksInTraining) {
    struct Caso {
        float x, y;
        bool menu, janela, partida;
        AppMode modo;
    };
    const std::vector<Caso> casos{
        {558, 345, true, true, true, AppMode::Treino},     // options: the window opens over the menu
        {640, 345, true, false, true, AppMode::Treino},    // report: drawn only
        {642, 420, false, false, true, AppMode::Treino},   // cancel: back to the match
        {723, 345, false, false, false, AppMode::Menu},    // exit: the title menu, no match
        {100, 100, true, false, true, AppMode::Treino},    // outside the panel
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        teste::treino_vazio(app());
        app().match->esc_menu = true;
        clicar(c.x, c.y);
        EXPECT_EQ(app().mode, c.modo);
        ASSERT_EQ(app().match.has_value(), c.partida);
        if (!app().match) continue;
        EXPECT_EQ(app().match->esc_menu, c.menu);
        EXPECT_EQ(app().match->options_window.has_value(), c.janela);
    }
}

TEST_F(MenuEsc, LeavingOnlineGoesBackToTheLobbyServer) {
    teste::ServicoTeste servico("janelas");
    online::OnlineSession& s = sessao("ana");
    s.state = online::ClientState::Playing;
    teste::treino_vazio(app());
    app().mode = AppMode::Online;
    app().match->esc_menu = true;
    clicar(723, 345);
    EXPECT_FALSE(app().match);
    EXPECT_EQ(app().mode, AppMode::Online);
    ASSERT_TRUE(app().session);
    EXPECT_EQ(app().session->state, online::ClientState::Connecting);
    EXPECT_FALSE(app().session->room);
}

// ---- The board on screen ------------------------------------------------------------------

using teste::PoolParado;

hud::CanvasImage imagem_solida(std::string nome, teste::Cor c, std::uint32_t w, std::uint32_t h) {
    hud::CanvasImage img{std::move(nome), w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i)
        img.pixels.insert(img.pixels.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b), 255});
    return img;
}

void pintar(hud::CanvasImage& img, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, teste::Cor c) {
    for (std::uint32_t j = y; j < y + h; ++j)
        for (std::uint32_t i = x; i < x + w; ++i) {
            std::uint8_t* p = &img.pixels[(std::size_t{j} * img.width + i) * 4];
            p[0] = std::uint8_t(c.r), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.b);
        }
}

TEST_F(Janelas, TheBoardOverATrainingMatchShowsEachRowInItsPlace) {
    constexpr std::uint32_t W = 1024, H = 768;   // sx = sy = 1: reference pixels are window pixels
    constexpr teste::Cor kPlaca{40, 40, 40}, kBarras{0, 220, 0}, kNivel0{220, 0, 220}, kNivel1{0, 0, 230};
    auto made = teste::ContextoGl::criar_qualquer(W, H);
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<teste::ContextoGl> ctx = std::move(*made);
    gfx::set_display_scale(1);
    PoolParado parado;
    hud::Canvas c = hud::Canvas::create(pasta.p, parado.pool);
    hud::CanvasImage placa = imagem_solida("oficial/fx/score.png", kPlaca, 800, 576);
    pintar(placa, 783, 155, 17, 14, kBarras);
    c.image_tx.send(std::move(placa));
    hud::CanvasImage niveis = imagem_solida("/static/v37/atlas/level_icon.png", {0, 0, 0}, 240, 240);
    pintar(niveis, 0, 0, 22, 22, kNivel0);
    pintar(niveis, 24, 0, 22, 22, kNivel1);
    c.image_tx.send(std::move(niveis));

    // The first flush uploads the pictures; the frame's quads come after.
    gfx::Renderer& r = *ctx->r;
    r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
    c.flush(r, W, H);
    const teste::Cor fundo = teste::pixel(ctx->ler(), 5, 5);

    teste::treino_vazio(app());
    app().map_name = "arena";
    for (int i = 0; i < 3; ++i) {
        bots::Bot b;
        b.team = 1;
        app().match->bots.push_back(std::move(b));
    }
    app().match->kills = 1;
    app::ScoreboardData d = app::scoreboard_data(app());
    ASSERT_EQ(d.left.size(), 1u);
    ASSERT_EQ(d.right.size(), 3u);
    d.right[1].rank = 1;   // the second bot's row shows the second level icon

    pintor::UiPainter p(teste::fonte(), W, H);
    // Texts laid before the board (a mode's banner), inside it and beside it: the board
    // leaves them as they are, drawn over its picture like every text.
    p.text("NIVEL 2/16", 400, 120, 20, {0.1f, 0.2f, 0.3f, 1});
    p.text("fora", 10, 10, 20, {0.3f, 0.2f, 0.1f, 1});
    const auto marcados = [&](float r) {
        return std::ranges::count_if(p.glyphs, [&](const gfx::GlyphQuad& g) { return g.r == r; });
    };
    const auto dentro = marcados(0.1f), fora = marcados(0.3f);
    ASSERT_GT(dentro, 0);
    app::draw_scoreboard(c, p, d);
    EXPECT_EQ(marcados(0.1f), dentro);
    EXPECT_EQ(marcados(0.3f), fora);
    r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
    r.draw_shapes(W, H, p.rects);
    c.flush(r, W, H);
    r.draw_glyphs(W, H, p.glyphs);
    const auto img = ctx->ler();
    const float ox = (W - 776) / 2.0f, oy = (H - 576) / 2.0f;
    const auto em = [&](float x, float y) {
        return teste::pixel(img, static_cast<std::uint32_t>(ox + x), static_cast<std::uint32_t>(oy + y));
    };
    const auto linha = [](int i) { return 117 + 26.125f * static_cast<float>(i); };
    EXPECT_FALSE(teste::perto(em(390, 20), fundo, 4));   // the board
    EXPECT_TRUE(teste::perto(teste::pixel(img, 5, 5), fundo, 2));
    // RED's column: the player alone; BLUE's: the three bots, the second with the other icon.
    EXPECT_TRUE(teste::perto(em(60, linha(0) + 13), kNivel0, 2));
    EXPECT_FALSE(teste::perto(em(60, linha(1) + 13), kNivel0, 30));
    EXPECT_TRUE(teste::perto(em(375 + 60, linha(0) + 13), kNivel0, 2));
    EXPECT_TRUE(teste::perto(em(375 + 60, linha(1) + 13), kNivel1, 2));
    EXPECT_TRUE(teste::perto(em(375 + 60, linha(2) + 13), kNivel0, 2));
    EXPECT_FALSE(teste::perto(em(375 + 60, linha(3) + 13), kNivel0, 30));
    // Full signal: three bars, 17 pixels wide from x 355.
    EXPECT_TRUE(teste::perto(em(355 + 15, linha(0) + 13), kBarras, 2));
    EXPECT_TRUE(teste::perto(em(375 + 355 + 15, linha(2) + 13), kBarras, 2));
}

// Every board, the royale's ranking included, is the picture's rectangle (0, 0, 776, 576)
// with both totals right-aligned at x 370 and 745: whatever the picture holds below it
// stays unseen.
TEST_F(Janelas, TheBoardIsThePicturesFirstRectangleWithBothTotals) {
    constexpr std::uint32_t W = 1024, H = 768;
    constexpr teste::Cor kPrimeiro{200, 40, 40}, kAbaixo{40, 40, 200};
    auto made = teste::ContextoGl::criar_qualquer(W, H);
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<teste::ContextoGl> ctx = std::move(*made);
    gfx::set_display_scale(1);
    gfx::Renderer& r = *ctx->r;
    PoolParado parado;
    hud::Canvas c = hud::Canvas::create(pasta.p, parado.pool);
    hud::CanvasImage placa = imagem_solida("oficial/fx/score.png", kPrimeiro, 808, 1152);
    pintar(placa, 0, 576, 808, 576, kAbaixo);
    c.image_tx.send(std::move(placa));
    r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
    c.flush(r, W, H);
    for (const char* modo : {"dm", "gungame", "royale"}) {
        SCOPED_TRACE(modo);
        online::OnlineSession& s = sessao("eu");
        s.mode = modo, s.my_id = "me", s.score = {4321, 8765};
        jogador(s, "a", "Ana", 1, {{3, 1}}, 10);
        const app::ScoreboardData d = app::scoreboard_data(app());
        pintor::UiPainter p(teste::fonte(), W, H);
        app::draw_scoreboard(c, p, d);
        EXPECT_TRUE(teste::desenhou(p.glyphs, "4321"));
        EXPECT_TRUE(teste::desenhou(p.glyphs, "8765"));
        // The right edge of each total's own letters lies at its column's end.
        const auto borda = [&](float de, float ate) {
            float direita = 0;
            for (const gfx::GlyphQuad& g : p.glyphs)
                if (g.r > 0.5f && g.x >= (W - 776) / 2.0f + de && g.x + g.w <= (W - 776) / 2.0f + ate &&
                    g.y < (H - 576) / 2.0f + 112)
                    direita = std::max(direita, g.x + g.w);
            return direita - (W - 776) / 2.0f;
        };
        EXPECT_NEAR(borda(250, 380), 370, 3);
        EXPECT_NEAR(borda(625, 755), 745, 3);
        EXPECT_FALSE(teste::desenhou(p.glyphs, "Classificação"));
        r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        c.flush(r, W, H);
        const teste::Cor meio = teste::pixel(ctx->ler(), W / 2, H / 2);
        EXPECT_GT(meio.r, meio.b) << meio.r << " " << meio.g << " " << meio.b;
    }
}

}  // namespace

namespace {

// ---- Live-match controls ------------------------------------------------------------------

TEST_F(Janelas, TheSwapWindowOpensOnItsButtonAndAgainWhenItsItemsArrive) {
    auto made = teste::ContextoGl::criar_qualquer(160, 120);
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<teste::ContextoGl> ctx = std::move(*made);
    teste::treino_vazio(app());
    app().fonts.reset();   // no HUD: only the frame's stages matter
    const auto frame = [&] { app().frame(*ctx->r, 160, 120, 1.0f / 60); };
    troca::WeaponSwap& swap = app().match->weapon_swap;

    // Open, the window holds the input; the account's items arriving open it again with
    // their count (and a fresh catalogue).
    app().input.held_keys.insert(plat::Codigo::KeyW);
    app().open_weapon_swap();
    EXPECT_TRUE(swap.is_open());
    EXPECT_EQ(swap.owned_count, 0u);
    EXPECT_TRUE(app().input.held_keys.empty());
    ASSERT_EQ(swap.current[0], app().match->world->primary.code);
    frame();
    EXPECT_TRUE(app().input.input_blocked);
    app().screens->context.account = lib::Json::parse(R"({"owned":{"202003":1}})");
    frame();
    EXPECT_TRUE(swap.is_open());
    EXPECT_EQ(swap.owned_count, 1u);
    EXPECT_TRUE(swap.catalogue_rx.has_value());

    // The swap button opens it, but not under the Esc menu.
    swap.close();
    frame();
    EXPECT_FALSE(app().input.input_blocked);
    app().match->esc_menu = true;
    app().input.arms_tap = true;
    frame();
    EXPECT_FALSE(swap.is_open());
    EXPECT_FALSE(app().input.arms_tap);
    app().match->esc_menu = false;
    app().input.arms_tap = true;
    frame();
    EXPECT_TRUE(swap.is_open());
}

TEST_F(Janelas, TrainingInstallsTheConfirmedPrimaryOnceItIsLoaded) {
    teste::ServicoTeste servico{"troca_treino"};
    auto made = teste::ContextoGl::criar_qualquer(160, 120);
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<teste::ContextoGl> ctx = std::move(*made);
    teste::treino_vazio(app());
    app().fonts.reset();
    app().match->world->primary = *weapon::builtin_rifle("m4a1");
    app().enter_world();
    const auto frame = [&] { app().frame(*ctx->r, 160, 120, 1.0f / 60); };
    app::Match& m = *app().match;
    ASSERT_EQ(m.loadout.front().code, "m4a1");
    troca::WeaponSwap& swap = m.weapon_swap;
    swap.open_flag = true;
    swap.current[0] = "M4A1";
    swap.categories.emplace();
    (*swap.categories)[0] = {{"m4a1", "M4A1", "Assault Rifle", 0}, {"ak47", "AK-47", "Assault Rifle", 0}};
    swap.chosen[0] = 1;
    app().dispatch_command("sw:ok");
    EXPECT_FALSE(swap.is_open());
    EXPECT_TRUE(swap.apply_now);
    EXPECT_TRUE(swap.weapons_rx.has_value());
    EXPECT_EQ(m.loadout.front().code, "m4a1");   // nothing changes before the weapon is loaded
    ASSERT_TRUE(teste::esperar_ate(
        [&] {
            frame();
            return !swap.apply_now;
        },
        std::chrono::seconds(60)));
    EXPECT_FALSE(swap.pending);
    ASSERT_FALSE(m.loadout.empty());
    EXPECT_EQ(m.loadout.front().code, "ak47");
    EXPECT_EQ(app().current_weapon_def()->code, "ak47");
    EXPECT_EQ(m.loadout.size(), m.loadout_models.size());
    EXPECT_EQ(m.loadout.size(), m.loadout_ammo.size());

    // While the own loadout is set aside for another form, a new choice is dropped.
    m.human_loadout.emplace();
    swap.open_flag = true;
    swap.current[0] = "ak47";
    swap.chosen[0] = 0;
    app().dispatch_command("sw:ok");
    ASSERT_TRUE(swap.apply_now);
    ASSERT_TRUE(teste::esperar_ate(
        [&] {
            frame();
            return !swap.apply_now;
        },
        std::chrono::seconds(60)));
    EXPECT_FALSE(swap.pending);
    EXPECT_EQ(m.loadout.front().code, "ak47");
}

}  // namespace
