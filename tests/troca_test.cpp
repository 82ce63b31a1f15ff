// The weapon-swap window: its commands, the confirmation into a pending loadout, the catalogue
// of offered weapons and the re-marking of the chosen cards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ambiente_teste.hpp"
#include "espera_teste.hpp"
#include "fonte_teste.hpp"
#include "gl_teste.hpp"
#include "pasta_teste.hpp"
#include "pool_parado.hpp"
#include "grafico/gfx.hpp"
#include "grafico/pintor.hpp"
#include "hud/hud.hpp"
#include "modos/troca.hpp"
#include "nucleo/lib.hpp"

namespace {

using troca::SwapEntry;
using troca::WeaponSwap;

const lib::Json kArmas = lib::Json::parse(R"({"weapons":[
  {"id":"103060","name":"M4 Pack","item":103060,"type":1,"className":"AssaultRifle"},
  {"id":"104001","key":"mp5","name":"MP5","item":104001,"type":1,"className":"SMG"},
  {"id":"202003","name":"Glock","item":202003,"type":2,"className":"HandGun"},
  {"id":"401001","name":"Flashbang","meta":"Flash","item":401001,"type":4,"className":"Throwing"},
  {"id":"402001","name":"Frag","item":402001,"type":4,"className":"Throwing"},
  {"id":"t7","name":"Seven","type":7,"className":"Odd"},
  {"id":"t0","name":"Zero","type":0},
  {"id":"tm2","type":-2},
  {"id":"tf","name":"Half","type":1.5},
  {"id":"neg","name":"Neg","item":-5,"type":2,"className":"HandGun"}
]})");

std::vector<std::string> ids(const std::vector<SwapEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.id);
    return out;
}

// A window whose catalogue has arrived, with two cards per category and these codes in use.
WeaponSwap com_catalogo(troca::CurrentCodes current) {
    WeaponSwap s;
    s.open_flag = true;
    s.current = std::move(current);
    s.categories.emplace();
    for (std::size_t i = 0; i < troca::kCategories; ++i) {
        (*s.categories)[i].push_back({"a" + std::to_string(i), "A", "x", 0});
        (*s.categories)[i].push_back({"B" + std::to_string(i), "B", "x", static_cast<std::int64_t>(i == 0 ? 777 : 0)});
    }
    return s;
}

TEST(TrocaComandos, IdsAndTheirEffects) {
    WeaponSwap s;
    s.open_flag = true;
    EXPECT_FALSE(troca::handle_command(s, "sw"));
    EXPECT_FALSE(troca::handle_command(s, "xw:no"));
    EXPECT_TRUE(troca::handle_command(s, "sw:pn"));
    EXPECT_TRUE(s.is_open());
    struct Caso {
        const char* id;
        std::size_t cat;
        std::uint32_t chosen, first;
    };
    for (const Caso& c : std::initializer_list<Caso>{
             {"sw:c:9:3", 4, 3, 0},        // a category above 4 is 4
             {"sw:c:x:5", 0, 5, 0},        // not a number: category 0
             {"sw:c:+2:7", 2, 7, 0},       // a leading '+' is allowed
             {"sw:c:1:99999999999", 1, 0, 0},   // an overflow reads 0
             {"sw:l:3", 3, 0, 0},          // never below 0
             {"sw:r:3", 3, 0, 1},
             {"sw:r:3:extra", 3, 0, 1},    // more parts than the command takes: nothing
             {"sw:l:3", 3, 0, 0},
         }) {
        EXPECT_TRUE(troca::handle_command(s, c.id)) << c.id;
        EXPECT_EQ(s.chosen[c.cat], c.chosen) << c.id;
        EXPECT_EQ(s.first[c.cat], c.first) << c.id;
    }
    for (const char* fecha : {"sw:fora", "sw:no"}) {
        s.open_flag = true;
        s.dragging = true;
        EXPECT_TRUE(troca::handle_command(s, fecha));
        EXPECT_FALSE(s.is_open()) << fecha;
        EXPECT_FALSE(s.dragging);
        EXPECT_EQ(s.chosen[4], 3u);   // choices stay
    }
}

TEST(TrocaConfirmacao, MessagesPendingLoadoutAndJobs) {
    // Before the catalogue arrives confirming only closes.
    WeaponSwap cedo;
    cedo.open_flag = true;
    auto nada = cedo.pending_loadout();
    EXPECT_FALSE(cedo.is_open());
    EXPECT_FALSE(nada.changed);
    EXPECT_TRUE(nada.messages.empty());
    EXPECT_FALSE(cedo.pending);

    // In use: "A0" (same code in another case), "a1", "b2" and "a3"; the special slot has none.
    WeaponSwap s = com_catalogo({"A0", "a1", "b2", "a3", std::nullopt});
    s.chosen = {1, 0, 1, 0, 5};   // primary B0 (item 777), secondary unchanged, melee B2 = b2, special outside
    auto r = s.pending_loadout();
    EXPECT_FALSE(s.is_open());
    ASSERT_TRUE(r.changed);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].dump(), R"({"t":"equip","item":"777"})");
    ASSERT_TRUE(s.pending);
    EXPECT_EQ((*s.pending)[0]->id, "B0");
    EXPECT_EQ((*s.pending)[2]->id, "B2");
    EXPECT_FALSE((*s.pending)[4]);
    auto jobs = troca::load_jobs(s, false);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].slot, 0);
    EXPECT_EQ(jobs[0].code, "B0");
    EXPECT_EQ(troca::load_jobs(s, true)[0].code, "323001");   // knuckle rooms load the knuckles

    // The special slot has no code in use: its card always counts as changed, item 0 sends
    // the id, but nothing is loaded for it.
    s.chosen = {0, 0, 1, 0, 1};
    r = s.pending_loadout();
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0]["item"], "B4");
    EXPECT_TRUE(troca::load_jobs(s, false).empty());

    // Nothing changed: the earlier pending loadout is cleared, nothing sent. (Special list emptied.)
    (*s.categories)[4].clear();
    r = s.pending_loadout();
    EXPECT_FALSE(r.changed);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_FALSE(s.pending);
}

TEST(TrocaConfirmacao, ArrivalMarksTheChosenCardsFromPendingElseInUse) {
    WeaponSwap s = com_catalogo({"a0", "B1", std::nullopt, "zz", std::nullopt});
    troca::SwapLists lists = *s.categories;
    s.chosen = {1, 1, 1, 1, 1};
    s.first = {3, 3, 3, 3, 3};
    const auto chega = [&] {
        lib::Canal<troca::SwapLists> canal;
        canal.sender().send(lists);
        s.catalogue_rx = std::move(canal);
        s.take_catalogue();
        EXPECT_FALSE(s.catalogue_rx);
    };
    chega();
    EXPECT_EQ(s.chosen, (std::array<std::uint32_t, 5>{0, 1, 0, 0, 0}));   // "b1" folds to "B1"; unknown -> 0
    EXPECT_EQ(s.first, (std::array<std::uint32_t, 5>{}));
    troca::PendingLoadout p;
    p[0] = lists[0][1];
    p[4] = lists[4][1];
    s.pending = p;
    chega();
    EXPECT_EQ(s.chosen, (std::array<std::uint32_t, 5>{1, 0, 0, 0, 1}));
}

TEST(TrocaCatalogo, InUseThenOwnedByCategoryWithoutDuplicates) {
    const troca::CurrentCodes atuais{"103060", "202003", "m7", "k400", std::nullopt};
    const std::vector<std::string> donos{"103060", "mp5", "401001", "402001", "t7", "t0", "tm2", "tf",
                                         "neg", "c4", "desconhecida", "202003"};
    const tagrules::Regras livre;
    const auto l = troca::build_catalogue(&kArmas, nullptr, livre, atuais, donos);
    EXPECT_EQ(ids(l[0]), (std::vector<std::string>{"103060", "104001", "t0", "tm2", "tf"}));
    EXPECT_EQ(ids(l[1]), (std::vector<std::string>{"202003", "neg"}));
    ASSERT_EQ(l[2].size(), 1u);
    EXPECT_EQ(l[2][0].label, "Arma Branca");              // built-in knife, labelled by slot
    ASSERT_EQ(l[3].size(), 3u);
    EXPECT_EQ(l[3][1].id, "402001");
    EXPECT_EQ(l[3][2].id, "t7");                          // type 7 -> category 3
    EXPECT_EQ(l[3][2].label, "Granada");
    EXPECT_EQ(ids(l[4]), (std::vector<std::string>{"401001"}));   // a flash goes to the special row
    EXPECT_EQ(l[0][1].label, "SMG");
    EXPECT_EQ(l[0][1].item, 104001);
    EXPECT_EQ(l[0][3].name, "tm2");                       // no name: the code
    EXPECT_EQ(l[1][1].item, -5);

    // Matching the catalogue is exact; a banned class leaves the primary row.
    tagrules::Regras sem_smg;
    sem_smg.ban = {"smg"};
    const auto b = troca::build_catalogue(&kArmas, nullptr, sem_smg, atuais, std::vector<std::string>{"MP5", "mp5"});
    EXPECT_EQ(ids(b[0]), (std::vector<std::string>{"103060"}));

    // Without the catalogue only built-ins remain.
    const auto sem = troca::build_catalogue(nullptr, nullptr, livre, atuais, donos);
    EXPECT_TRUE(sem[0].empty());
    EXPECT_EQ(sem[2].size(), 1u);
    EXPECT_EQ(sem[3].size(), 1u);
}

TEST(TrocaCatalogo, LabelsBySlotAndClass) {
    EXPECT_EQ(troca::slot_label(0), "Assault Rifle");
    EXPECT_EQ(troca::slot_label(5), "Arma Especial");
    EXPECT_EQ(troca::slot_label(9), "Arma Especial");
    EXPECT_EQ(troca::class_label("RocketLauncher", 1), "Lança Míssil");
    EXPECT_EQ(troca::class_label("", 2), "Pistola");
    EXPECT_EQ(troca::class_label("x", 3), "Arma Branca");
    EXPECT_EQ(troca::class_label("x", 9), "Granada");
    EXPECT_TRUE(troca::same_code("M4A1", "m4a1"));
    EXPECT_FALSE(troca::same_code("m4a1", "m4a"));
}

TEST(TrocaRolagem, WheelAndDragMoveWholeCardsWithinTheRow) {
    WeaponSwap s;
    s.open_flag = true;
    s.strips[1] = {100, 50, 300, 40};
    s.largest[1] = 3;
    s.card_step = 50;
    EXPECT_FALSE(troca::row_at(s, 99, 60));
    EXPECT_EQ(troca::row_at(s, 400, 90), 1u);   // edges count
    troca::wheel_scroll(s, 200, 60, -1);
    troca::wheel_scroll(s, 200, 60, -1);
    EXPECT_EQ(s.first[1], 2u);
    troca::wheel_scroll(s, 200, 60, 1);
    EXPECT_EQ(s.first[1], 1u);
    troca::drag_scroll(s, 7, 10, 10);            // outside every row: nothing
    EXPECT_FALSE(s.dragging);
    troca::drag_scroll(s, 7, 350, 60);
    ASSERT_TRUE(s.dragging);
    troca::drag_scroll(s, 7, 320, 60);           // 30 px: less than a card
    EXPECT_EQ(s.first[1], 1u);
    troca::drag_scroll(s, 7, 290, 60);           // 60 px left in all: one card on
    EXPECT_EQ(s.first[1], 2u);
    EXPECT_FLOAT_EQ(s.drag_rest, -10);
    troca::drag_scroll(s, 7, 100, 60);           // far: clamped to the largest
    EXPECT_EQ(s.first[1], 3u);
    troca::drag_scroll(s, 7, 400, 60);
    EXPECT_EQ(s.first[1], 0u);
    s.close();
    EXPECT_FALSE(s.dragging);
}

std::vector<std::string> acoes(const pintor::UiPainter& p) {
    std::vector<std::string> out;
    for (const auto& b : p.hit_boxes) out.push_back(b.action);
    return out;
}

bool tem(const std::vector<std::string>& v, std::string_view a) { return std::ranges::find(v, a) != v.end(); }

TEST(TrocaJanela, NothingUntilTheCatalogueThenRowsCardsArrowsAndButtons) {
    teste::Ambiente amb;
    amb.set("KV_TOQUE", std::nullopt);
    teste::Pasta pasta("troca_janela");
    hud::Canvas canvas = hud::Canvas::create(pasta.p);
    WeaponSwap s;
    s.open_flag = true;
    {
        pintor::UiPainter p(teste::fonte(), 1280, 800);
        troca::draw_screen(s, p, canvas);
        EXPECT_TRUE(p.hit_boxes.empty());
        EXPECT_TRUE(p.rects.empty());
    }
    // Twelve primaries (more than a strip holds), one secondary, nothing else.
    troca::SwapLists lists;
    for (int i = 0; i < 12; ++i) lists[0].push_back({"p" + std::to_string(i), "Arma " + std::to_string(i), "SMG", 0});
    lists[1].push_back({"k5", "K5", "Pistola", 0});
    s.current = {"p2", "k5", std::nullopt, std::nullopt, std::nullopt};
    lib::Canal<troca::SwapLists> canal;
    canal.sender().send(lists);
    s.catalogue_rx = std::move(canal);
    s.first[0] = 4;   // reset by the arrival

    const float v = gfx::display_scale();
    pintor::UiPainter p(teste::fonte(), 1280 * v, 800 * v);
    p.glyphs.push_back({0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 4, 4});   // a HUD text outside the panel: dimmed
    troca::draw_screen(s, p, canvas);
    ASSERT_TRUE(s.categories);
    EXPECT_EQ(s.chosen[0], 2u);
    EXPECT_EQ(s.first[0], 0u);
    EXPECT_NEAR(p.glyphs.front().r, 0.333f, 1e-4f);
    const auto a = acoes(p);
    ASSERT_GE(a.size(), 6u);
    EXPECT_EQ(a[0], "sw:fora");
    EXPECT_EQ(a[1], "sw:pn");
    EXPECT_EQ(a[2], "sw:no");
    EXPECT_EQ(a[a.size() - 2], "sw:ok");
    EXPECT_EQ(a.back(), "sw:no");
    EXPECT_TRUE(tem(a, "sw:c:0:0"));
    EXPECT_TRUE(tem(a, "sw:c:1:0"));
    EXPECT_TRUE(tem(a, "sw:r:0"));
    EXPECT_FALSE(tem(a, "sw:l:0"));
    EXPECT_FALSE(tem(a, "sw:c:0:11"));
    EXPECT_FALSE(tem(a, "sw:r:1"));
    // Regular layout on 1280 x 800: cards 140 wide, the strip holds five.
    const std::size_t n = static_cast<std::size_t>(std::ranges::count_if(a, [](const std::string& x) { return x.starts_with("sw:c:0:"); }));
    EXPECT_EQ(n, 12u - static_cast<std::size_t>(s.largest[0]));
    EXPECT_GT(s.strips[4].w, 0);
    EXPECT_FLOAT_EQ(s.card_step, 146 * v);

    // Beyond the end: the next frame clamps back to the largest first card.
    s.first[0] = 50;
    pintor::UiPainter q(teste::fonte(), 1280 * v, 800 * v);
    troca::draw_screen(s, q, canvas);
    EXPECT_EQ(s.first[0], static_cast<std::uint32_t>(s.largest[0]));
    const auto b = acoes(q);
    EXPECT_TRUE(tem(b, "sw:l:0"));
    EXPECT_FALSE(tem(b, "sw:r:0"));
    EXPECT_TRUE(tem(b, "sw:c:0:11"));
}

TEST(TrocaJanela, EllipsizeKeepsAtLeastOneCharacter) {
    pintor::UiPainter p(teste::fonte(), 800, 600);
    EXPECT_EQ(troca::ellipsize(p, "curto", 11, 1000, 1), "curto");
    const std::string cut = troca::ellipsize(p, "A arma escolhida entra no próximo respawn", 11, 60, 1);
    EXPECT_TRUE(cut.ends_with("…"));
    EXPECT_LE(p.measure(cut, 11), 60);
    EXPECT_EQ(troca::ellipsize(p, "ómega", 11, 1, 1), "ó…");
}

// ---- The window read back from GL ---------------------------------------------------------

using teste::Cor;
using teste::perto;
using teste::pixel;

using teste::PoolParado;

// The icon of primary i: a solid colour of its own.
Cor icone(int i) { return {40 + 16 * i, 230, 250 - 16 * i}; }

class TrocaJanelaGl : public ::testing::Test {
protected:
    static constexpr std::uint32_t W = 1280, H = 800;   // regular layout: cards 140 x 92, five a row
    teste::Ambiente amb;
    teste::Pasta pasta{"troca_janela_gl"};
    PoolParado parado;
    std::unique_ptr<teste::ContextoGl> ctx;
    hud::Canvas c = hud::Canvas::create(pasta.p, parado.pool);
    WeaponSwap s;
    Cor fundo;

    void SetUp() override {
        amb.set("KV_TOQUE", std::nullopt);
        auto made = teste::ContextoGl::criar_qualquer(W, H);
        ASSERT_TRUE(made) << made.error();
        ctx = std::move(*made);
        gfx::set_display_scale(1);
        for (auto& g : hud::generated_textures()) c.image_tx.send(std::move(g));
        for (int i = 0; i < 12; ++i) {
            hud::CanvasImage img{fmt::format("/rml/items/{}.png", 103001 + i), 4, 4, {}};
            for (int k = 0; k < 16; ++k)
                img.pixels.insert(img.pixels.end(), {std::uint8_t(icone(i).r), std::uint8_t(icone(i).g),
                                                     std::uint8_t(icone(i).b), 255});
            c.image_tx.send(std::move(img));
        }
        fundo = quadro();
        // Twelve primaries with icons, the third in use; a secondary without an item.
        troca::SwapLists lists;
        for (int i = 0; i < 12; ++i)
            lists[0].push_back({fmt::format("p{}", i), fmt::format("Arma {}", i), "SMG", 103001 + i});
        lists[1].push_back({"k5", "K5", "Pistola", 0});
        s.open_flag = true;
        s.current = {"p2", "k5", std::nullopt, std::nullopt, std::nullopt};
        lib::Canal<troca::SwapLists> canal;
        canal.sender().send(std::move(lists));
        s.catalogue_rx = std::move(canal);
    }
    // One overlay frame with the window drawn (or only the cleared world); the top-left pixel.
    Cor quadro(bool janela = false) {
        gfx::Renderer& r = *ctx->r;
        pintor::UiPainter p(teste::fonte(), W, H);
        if (janela) troca::draw_screen(s, p, c);
        r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
        r.draw_shapes(W, H, p.rects);
        c.flush(r, W, H);
        r.draw_glyphs(W, H, p.glyphs);
        return pixel(ctx->ler(), 2, 2);
    }
    // Card slot `pos` of row `row` as drawn: its icon's centre and a point of its body left of it.
    struct Ponto {
        std::uint32_t x, y;
    };
    Ponto centro_do_icone(std::size_t row, std::size_t pos) const {
        const troca::Rect& st = s.strips[row];
        const float cw = s.card_step - 6, box = st.h - (1.2f * 11 + 3) - 3;
        return {static_cast<std::uint32_t>(st.x + static_cast<float>(pos) * s.card_step + cw / 2),
                static_cast<std::uint32_t>(st.y + 3 + box / 2)};
    }
    Ponto corpo(std::size_t row, std::size_t pos) const {
        const troca::Rect& st = s.strips[row];
        return {static_cast<std::uint32_t>(st.x + static_cast<float>(pos) * s.card_step + 3),
                static_cast<std::uint32_t>(st.y + st.h / 2)};
    }
    // The primaries shown from the first card slot on, by their icons' colours.
    std::vector<int> mostradas() const {
        const auto img = ctx->ler();
        std::vector<int> out;
        for (std::size_t pos = 0; pos < 5; ++pos) {
            const auto [x, y] = centro_do_icone(0, pos);
            int achada = -1;
            for (int i = 0; i < 12; ++i)
                if (perto(pixel(img, x, y), icone(i), 3)) achada = i;
            out.push_back(achada);
        }
        return out;
    }
    // The chosen card is warm (red above blue), the others cool.
    bool escolhida(std::size_t row, std::size_t pos) const {
        const auto [x, y] = corpo(row, pos);
        const Cor c = pixel(ctx->ler(), x, y);
        return c.r > c.b + 6;
    }
};

// The cards of the first row carry their icons in order, the card in use is the chosen one,
// and the arrow, the wheel and a finger scroll the row by whole cards, clamped at its end.
TEST_F(TrocaJanelaGl, CardsAndScrollingAsDrawn) {
    quadro(true);   // the catalogue arrives; every picture is already there
    ASSERT_TRUE(s.categories);
    ASSERT_FLOAT_EQ(s.card_step, 146);
    // The match behind is dimmed by the backdrop.
    const Cor atras = quadro(true);
    EXPECT_TRUE(perto(atras, {fundo.r / 3, fundo.g / 3, fundo.b / 3}, 3)) << atras.r << " " << fundo.r;
    EXPECT_EQ(mostradas(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(escolhida(0, 1));
    EXPECT_TRUE(escolhida(0, 2));
    // The secondary's card has no picture: its body shows at the icon's place; it is chosen.
    {
        const auto [x, y] = centro_do_icone(1, 0);
        const Cor k = pixel(ctx->ler(), x, y);
        EXPECT_TRUE(k.r < 80 && k.g < 80 && k.b < 80) << k.r << "," << k.g << "," << k.b;
        EXPECT_TRUE(escolhida(1, 0));
    }

    // The right arrow: one card on; the chosen card moves with its weapon.
    EXPECT_TRUE(troca::handle_command(s, "sw:r:0"));
    quadro(true);
    EXPECT_EQ(mostradas(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(escolhida(0, 1));
    EXPECT_FALSE(escolhida(0, 2));

    // A finger dragged two cards and a bit to the left: two cards on.
    const troca::Rect st = s.strips[0];
    const float y = st.y + st.h / 2;
    troca::drag_scroll(s, 3, st.x + 400, y);
    troca::drag_scroll(s, 3, st.x + 400 - 2 * 146 - 20, y);
    quadro(true);
    EXPECT_EQ(mostradas(), (std::vector<int>{3, 4, 5, 6, 7}));

    // The wheel: forward for a negative delta, back otherwise.
    troca::wheel_scroll(s, st.x + 10, y, -1);
    quadro(true);
    EXPECT_EQ(mostradas(), (std::vector<int>{4, 5, 6, 7, 8}));
    troca::wheel_scroll(s, st.x + 10, y, 1);
    troca::wheel_scroll(s, st.x + 10, y, 1);
    quadro(true);
    EXPECT_EQ(mostradas(), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_TRUE(escolhida(0, 0));

    // Far beyond the end: the last five.
    for (int i = 0; i < 20; ++i) troca::handle_command(s, "sw:r:0");
    quadro(true);
    EXPECT_EQ(mostradas(), (std::vector<int>{7, 8, 9, 10, 11}));
    EXPECT_EQ(s.first[0], 7u);
}

}  // namespace
