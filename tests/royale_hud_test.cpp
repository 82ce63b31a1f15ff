// The battle royale's HUD drawn with GL and read back: the chips' rectangles (dimmed when
// empty) with the zone's bar, the nearby items' rows with their buttons and hit boxes, the
// more-items strip, the fold, the result panel; and the chips' texts, the countdown through
// the zone's delay, the cut of long names and the result's first line.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fonte_teste.hpp"
#include "gl_teste.hpp"
#include "modos/royale.hpp"

namespace {

using online::PickupState;
using online::RoyalePhase;
using online::RoyaleState;

constexpr std::uint32_t W = 1024, H = 768;   // one unit is one pixel

// Zone: circle 0 until 0, then waits to 60 and moves to 90; a final circle moves 120..150.
RoyaleState em_partida() {
    RoyaleState r;
    r.active = true;
    r.start = 100;
    r.phases = {{0, 0, 500, 1, 0, 0}, {0, 0, 300, 2, 60, 90}, {0, 0, 100, 5, 120, 150}};
    r.alive = {"a", "b", "c"};
    r.vest = 2;
    return r;
}

online::LootEntry item(const std::string& id, char k, const std::string& v) {
    return {.id = id, .v = v, .k = k, .p = {0, 0, 0}, .g = false};
}

std::vector<std::string> textos(const royale::Chip& c) {
    std::vector<std::string> out;
    for (const auto& s : c.spans) out.push_back(s.text);
    return out;
}

// A colour drawn at `alpha` over `under`.
teste::Cor sobre(teste::Cor under, float r, float g, float b, float alpha) {
    const auto mix = [&](int u, float c) { return static_cast<int>(std::lround(c * 255 * alpha + u * (1 - alpha))); };
    return {mix(under.r, r), mix(under.g, g), mix(under.b, b), 255};
}

class RoyaleHud : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = teste::ContextoGl::criar_qualquer(W, H);
        ASSERT_TRUE(made) << made.error();
        ctx = std::move(*made);
    }
    pintor::UiPainter desenhar(const RoyaleState& r, float now, const weapon::LoadoutSummary& l = {}) {
        pintor::UiPainter p(teste::fonte(), W, H);
        royale::draw_hud(r, p, now, {0, 0, 0}, 2, l);
        return p;
    }
    imagem::RgbaImage quadro(const pintor::UiPainter& p) {
        gfx::Renderer& g = *ctx->r;
        g.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        g.draw_shapes(W, H, p.rects);
        g.draw_glyphs(W, H, p.glyphs);
        return ctx->ler();
    }
    static teste::Cor em(const imagem::RgbaImage& img, float x, float y) {
        return teste::pixel(img, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    }
    // Left edge and width of each chip of one line, as the HUD lays them out.
    std::vector<std::pair<float, float>> chips(const std::vector<royale::Chip>& line) {
        pintor::UiPainter m(teste::fonte(), W, H);
        std::vector<float> ws;
        float total = 0;
        for (const auto& c : line) {
            float w = 16 + c.bar;
            for (const auto& s : c.spans) w += m.measure(s.text, 12) + 5;
            ws.push_back(w);
            total += w;
        }
        std::vector<std::pair<float, float>> out;
        float x = (W - (total + 3 * static_cast<float>(line.size() - 1))) / 2;
        for (float w : ws) {
            out.push_back({x, w});
            x += w + 3;
        }
        return out;
    }
    std::unique_ptr<teste::ContextoGl> ctx;
};

TEST(RoyaleHudTextos, ZoneChipThroughTheDelayMovesAndFinalZone) {
    RoyaleState r = em_partida();
    // Before the match starts there is no zone chip.
    r.start = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(royale::zone_chip(r, 0, {0, 0, 0}));
    r = em_partida();
    // zt = -12: the first wait (60 s) and the 12 s still to come: 1:12, its bar over 60 s.
    auto c = royale::zone_chip(r, 88, {0, 0, 0});
    ASSERT_TRUE(c);
    EXPECT_EQ(textos(*c), (std::vector<std::string>{"Campo magnético", "1:12"}));
    EXPECT_EQ(c->bar, 95);
    EXPECT_FLOAT_EQ(c->fraction, 72.0f / 60);
    // The plane's flight and the delay push the zone's clock back.
    r.plane = online::Plane{{0, 0, 0}, {1, 0, 0}, 30};
    r.zone_delay = 10;
    EXPECT_EQ(textos(*royale::zone_chip(r, 128, {0, 0, 0}))[1], "1:12");
    r = em_partida();
    // Moving (zt 75): 15 s of a 30 s move.
    c = royale::zone_chip(r, 175, {0, 0, 0});
    EXPECT_EQ(textos(*c), (std::vector<std::string>{"Zona fechando", "0:15"}));
    EXPECT_FLOAT_EQ(c->fraction, 0.5f);
    // Waiting for the second move (zt 100): 20 s of the 30 s wait after the first move.
    c = royale::zone_chip(r, 200, {0, 0, 0});
    EXPECT_EQ(textos(*c)[1], "0:20");
    EXPECT_FLOAT_EQ(c->fraction, 20.0f / 30);
    // The final zone: one span, no bar; outside it on foot, the damage in red.
    c = royale::zone_chip(r, 255, {0, 0, 0});
    EXPECT_EQ(textos(*c), (std::vector<std::string>{"Zona final"}));
    EXPECT_EQ(c->bar, 0);
    c = royale::zone_chip(r, 255, {200, 0, 0});
    EXPECT_EQ(textos(*c), (std::vector<std::string>{"Zona final", "FORA DA ZONA -5/s"}));
    EXPECT_EQ(c->spans[0].colour[0], 1.0f);
    // Out of the ring but still in the air: not outside.
    r.phase = RoyalePhase::Queda;
    EXPECT_EQ(royale::zone_chip(r, 255, {200, 0, 0})->spans.size(), 1u);
}

TEST(RoyaleHudTextos, ChipsClockResultAndCut) {
    RoyaleState r = em_partida();
    weapon::LoadoutSummary l;
    l.throwables = {407001, 508001, 407001};
    auto linhas = royale::hud_chips(r, 88, {0, 0, 0}, 4, l);
    ASSERT_EQ(linhas[0].size(), 3u);
    EXPECT_EQ(textos(linhas[0][1]), (std::vector<std::string>{"Sobrevivente", "3"}));
    EXPECT_EQ(textos(linhas[0][2]), (std::vector<std::string>{"Kill", "4"}));
    ASSERT_EQ(linhas[1].size(), 4u);
    EXPECT_EQ(textos(linhas[1][0]), (std::vector<std::string>{"Capacete", "Lv0"}));
    EXPECT_TRUE(linhas[1][0].dim);
    EXPECT_FALSE(linhas[1][1].dim);
    EXPECT_EQ(textos(linhas[1][2]), (std::vector<std::string>{"4", "Granada", "2"}));
    EXPECT_EQ(textos(linhas[1][3]), (std::vector<std::string>{"5", "Smoke", "1"}));
    l.throwables.clear();
    linhas = royale::hud_chips(r, 88, {0, 0, 0}, 0, l);
    EXPECT_TRUE(linhas[1][2].dim);
    EXPECT_TRUE(linhas[1][3].dim);

    EXPECT_EQ(royale::clock_text(72), "1:12");
    EXPECT_EQ(royale::clock_text(0.9f), "0:00");
    EXPECT_EQ(royale::clock_text(std::nanf("")), "0:00");
    EXPECT_TRUE(royale::clock_text(1e30f).starts_with("2147483647:"));
    EXPECT_EQ(royale::result_title(1, 0), "VENCEDOR!  #1 / 1");
    EXPECT_EQ(royale::result_title(2, 2), "#2 / 2");
    EXPECT_EQ(royale::result_title(5, 3), "#5 / 5");

    pintor::UiPainter m(teste::fonte(), W, H);
    const auto largura = [&](std::string_view t) { return m.measure(t, 12); };
    const std::string longo = "Fuzil de Assalto Comprido Mark II";
    const std::string cortado = royale::cut_to_width(longo, largura, 116);
    EXPECT_LE(largura(cortado), 116);
    EXPECT_TRUE(longo.starts_with(cortado));
    EXPECT_GT(largura(longo.substr(0, cortado.size() + 1)), 116);
    EXPECT_EQ(royale::cut_to_width("AKM", largura, 1), "AKM");
    EXPECT_EQ(royale::cut_to_width("AK47", largura, 1), "AK4");
    EXPECT_EQ(royale::cut_to_width("ÇÃÕÉÍ", largura, 1), "ÇÃÕ");   // whole characters, never bytes
    EXPECT_EQ(royale::cut_to_width("Rifle", largura, 116), "Rifle");
}

TEST_F(RoyaleHud, ChipRectanglesDimmedChipsAndZoneBar) {
    RoyaleState r = em_partida();
    weapon::LoadoutSummary l;
    l.throwables = {407001};
    const float now = 175;   // the first move, half done
    const auto img = quadro(desenhar(r, now, l));
    const teste::Cor fundo = em(img, 2, 2);
    const teste::Cor borda = sobre(fundo, 0.03f, 0.03f, 0.035f, 1);
    const teste::Cor cheio = sobre(borda, 0.11f, 0.13f, 0.16f, 0.9f);
    const teste::Cor borda_dim = sobre(fundo, 0.03f, 0.03f, 0.035f, 0.5f);
    const teste::Cor cheio_dim = sobre(borda_dim, 0.11f, 0.13f, 0.16f, 0.45f);

    const auto linhas = royale::hud_chips(r, now, {0, 0, 0}, 2, l);
    const auto l1 = chips(linhas[0]), l2 = chips(linhas[1]);
    // Line 1 at y 84: the chips' outer edge and their fill, nothing left of the first one.
    EXPECT_TRUE(teste::perto(em(img, l1[0].first + 0.5f, 84.5f), borda, 3));
    EXPECT_TRUE(teste::perto(em(img, l1[0].first + 3, 84 + 20), cheio, 3));
    EXPECT_TRUE(teste::perto(em(img, l1[0].first - 2, 84 + 11), fundo, 3));
    EXPECT_TRUE(teste::perto(em(img, l1[2].first + l1[2].second - 3, 84 + 20), cheio, 3));
    EXPECT_TRUE(teste::perto(em(img, l1[2].first + l1[2].second + 2, 84 + 11), fundo, 3));
    // The zone's bar, half full: blue on its left, black on its right.
    const float bx = l1[0].first + l1[0].second - 8 - 95 + 5, by = 84 + 8.5f + 2.5f;
    EXPECT_TRUE(teste::perto(em(img, bx + 10, by), {71, 140, 217, 255}, 3));
    EXPECT_TRUE(teste::perto(em(img, bx + 80, by), {0, 0, 0, 255}, 3));
    // Line 2 at y 109: no helmet (dimmed), vest 2, one grenade, no smoke (dimmed).
    EXPECT_TRUE(teste::perto(em(img, l2[0].first + 3, 109 + 20), cheio_dim, 3));
    EXPECT_TRUE(teste::perto(em(img, l2[1].first + 3, 109 + 20), cheio, 3));
    EXPECT_TRUE(teste::perto(em(img, l2[2].first + 3, 109 + 20), cheio, 3));
    EXPECT_TRUE(teste::perto(em(img, l2[3].first + 3, 109 + 20), cheio_dim, 3));

    // Inactive: nothing at all.
    r.active = false;
    const auto vazio = desenhar(r, now, l);
    EXPECT_TRUE(vazio.rects.empty());
    EXPECT_TRUE(vazio.glyphs.empty());
}

TEST_F(RoyaleHud, NearbyItemsRowsButtonsStripAndFold) {
    RoyaleState r = em_partida();
    r.helmet = 1;
    for (const auto& e : {item("l1", 'w', "103059"), item("l2", 'h', "2"), item("l3", 'm', "0"), item("l5", 'a', "ar"),
                          item("l6", 'g', "407001")})
        r.loot[e.id] = e;
    // Six within reach; the fourth ("l4") is gone from the loot: its slot stays empty.
    r.prompts = {{"l1", 0, PickupState::Take}, {"l2", 1, PickupState::Swap}, {"l3", 0, PickupState::Full},
                 {"l4", 0, PickupState::Take}, {"l5", 0, PickupState::Take}, {"l6", 0, PickupState::Full}};
    r.focus = "l1";
    const float x = W - 264, y0 = 0.34f * H;
    auto p = desenhar(r, 500);
    std::vector<std::string> acoes;
    for (const auto& b : p.hit_boxes) acoes.push_back(b.action);
    EXPECT_EQ(acoes, (std::vector<std::string>{"brfold", "brpick:l1", "brpick:l2"}));
    EXPECT_FLOAT_EQ(p.hit_boxes[0].x, x);
    EXPECT_FLOAT_EQ(p.hit_boxes[0].y, y0);
    EXPECT_FLOAT_EQ(p.hit_boxes[0].w, 250);
    EXPECT_FLOAT_EQ(p.hit_boxes[0].h, 24);
    EXPECT_FLOAT_EQ(p.hit_boxes[2].y, y0 + 24 + 46);
    EXPECT_FLOAT_EQ(p.hit_boxes[2].h, 46);

    auto img = quadro(p);
    const teste::Cor fundo = em(img, 2, 2);
    const auto botao = [&](int linha) { return em(img, x + 186 + 4, y0 + 24 + 46 * linha + 9 + 4); };
    EXPECT_TRUE(teste::perto(botao(0), sobre(fundo, 0.2f, 0.35f, 0.6f, 1), 3));     // PEGAR
    EXPECT_TRUE(teste::perto(botao(1), sobre(fundo, 0.6f, 0.4f, 0.1f, 1), 3));      // TROCAR
    EXPECT_TRUE(teste::perto(botao(2), sobre(fundo, 0.16f, 0.18f, 0.22f, 1), 3));   // CHEIO
    EXPECT_TRUE(teste::perto(botao(3), fundo, 3));                                    // no entry
    // The header, a row's background and the strip with "+ 2 mais".
    EXPECT_TRUE(teste::perto(em(img, x + 3, y0 + 3), sobre(sobre(fundo, 0.03f, 0.03f, 0.035f, 1), 0.16f, 0.19f, 0.24f, 0.95f), 3));
    EXPECT_TRUE(teste::perto(em(img, x + 100, y0 + 24 + 3), sobre(fundo, 0.09f, 0.11f, 0.14f, 0.93f), 3));
    const float faixa = y0 + 24 + 184;
    EXPECT_TRUE(teste::perto(em(img, x + 3, faixa + 3), sobre(fundo, 0.04f, 0.05f, 0.06f, 0.95f), 3));
    EXPECT_TRUE(teste::perto(em(img, x + 3, faixa + 16), fundo, 3));

    // Folded: the header alone, still counting six, and its hit box.
    r.loot_folded = true;
    p = desenhar(r, 500);
    ASSERT_EQ(p.hit_boxes.size(), 1u);
    EXPECT_EQ(p.hit_boxes[0].action, "brfold");
    img = quadro(p);
    EXPECT_TRUE(teste::perto(botao(0), fundo, 3));
    EXPECT_TRUE(teste::perto(em(img, x + 3, faixa + 3), fundo, 3));

    // In the air, after the match or with nothing in reach: no list.
    r.loot_folded = false;
    for (auto fase : {RoyalePhase::Queda, RoyalePhase::Para}) {
        r.phase = fase;
        EXPECT_TRUE(desenhar(r, 500).hit_boxes.empty());
    }
    r.phase = RoyalePhase::Fora;
    r.ended = true;
    EXPECT_TRUE(desenhar(r, 500).hit_boxes.empty());
}

// Every detail line is cut as the name is: measured at the name's size 12 against 116 units,
// it loses characters from its end (no "…", never below three), and is drawn at 11, never
// smaller. "Troca a sua primária" is too long for that measure.
TEST_F(RoyaleHud, DetailLinesAreCutAtTheNamesMeasure) {
    const float x = W - 264, y0 = 0.34f * H;
    const struct {
        char k;
        const char* v;
        PickupState estado;
        const char* texto;
    } casos[] = {{'w', "103059", PickupState::Swap, "Troca a sua primária"},
                 {'w', "202001", PickupState::Take, "Troca a sua pistola"},
                 {'v', "3", PickupState::Take, "Lv3 + (seu Lv2)"},
                 {'m', "0", PickupState::Take, "+40 HP"}};
    const pintor::UiPainter medidor(teste::fonte(), W, H);
    bool algum_cortado = false;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        RoyaleState r = em_partida();
        r.loot["l1"] = item("l1", c.k, c.v);
        r.prompts = {{"l1", 1, c.estado}};
        const auto p = desenhar(r, 500);
        // The detail line's own glyphs (not their black shadows), in its band of the row.
        std::vector<gfx::GlyphQuad> linha;
        for (const auto& g : p.glyphs)
            if (g.y >= y0 + 24 + 22 && g.y < y0 + 24 + 44 && g.x >= x + 69 && g.x < x + 186 && g.r + g.g + g.b > 0.3f)
                linha.push_back(g);
        std::u32string letras = lib::utf8_to_u32(c.texto);
        const auto texto = [&] {
            std::string t;
            for (char32_t l : letras) lib::append_utf8(t, l);
            return t;
        };
        while (letras.size() >= 4 && medidor.measure(texto(), 12) > 116) letras.pop_back();
        algum_cortado |= texto() != c.texto;
        pintor::UiPainter m(teste::fonte(), W, H);
        m.text(texto(), 0, 0, 11, {1, 1, 1, 1});
        ASSERT_EQ(linha.size(), m.glyphs.size());
        for (std::size_t i = 0; i < linha.size(); ++i) {
            EXPECT_EQ(linha[i].u_min, m.glyphs[i].u_min) << i;
            EXPECT_NEAR(linha[i].h, m.glyphs[i].h, 0.01f) << i;   // size 11
        }
    }
    EXPECT_TRUE(algum_cortado);
}

TEST_F(RoyaleHud, ResultPanelPromptsAndNotices) {
    RoyaleState r = em_partida();
    // The plane before the flight starts: no jump prompt; from the start on, one.
    r.phase = RoyalePhase::Aviao;
    const std::size_t antes = desenhar(r, 99).glyphs.size();
    EXPECT_GT(desenhar(r, 100).glyphs.size(), antes);
    // A note shows until its time, then nothing.
    r.phase = RoyalePhase::Fora;
    const std::size_t base = desenhar(r, 100).glyphs.size();
    r.note = "Pegou Granada";
    r.note_until = 101;
    EXPECT_GT(desenhar(r, 100).glyphs.size(), base);
    EXPECT_EQ(desenhar(r, 101).glyphs.size(), base);

    // The result panel replaces the note.
    r.ended = true;
    r.rank = 1;
    r.players = 0;
    r.survived = 125.7f;
    const auto img = quadro(desenhar(r, 100));
    const teste::Cor fundo = em(img, 2, 2);
    const float px = W / 2.0f - 180, py = 0.28f * H;
    EXPECT_TRUE(teste::perto(em(img, px + 0.5f, py + 60), sobre(fundo, 0.03f, 0.03f, 0.035f, 1), 3));
    EXPECT_TRUE(teste::perto(em(img, px + 3, py + 110), sobre(sobre(fundo, 0.03f, 0.03f, 0.035f, 1), 0.11f, 0.13f, 0.16f, 0.92f), 3));
    EXPECT_TRUE(teste::perto(em(img, px - 3, py + 60), fundo, 3));
    EXPECT_TRUE(teste::perto(em(img, px + 363, py + 60), fundo, 3));
}

}  // namespace
