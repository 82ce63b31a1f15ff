// The per-frame drawing of the template GUI on a manager whose resources are already in
// place (layouts parsed from small scripts, textures faked in the store): what is drawn,
// which click regions come out, and which fetches are asked, by screen, mode, popup, drawer
// and clock. Texts are read back from the painter's glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "espera_teste.hpp"
#include "fonte_teste.hpp"
#include "formatos/imagem.hpp"
#include "gl_teste.hpp"
#include "grafico/pintor.hpp"
#include "laco_relogio.hpp"
#include "lobby/lobby.hpp"
#include "nucleo/lib.hpp"
#include "relogio_teste.hpp"
#include "servico_teste.hpp"
#include "telas/gui.hpp"
#include "telas/telas.hpp"
#include "treino_teste.hpp"

namespace {

using namespace std::chrono_literals;
using telas::ScreenManager;
using telas::UiFrame;

// Made-up texture handles, one for each picture, so that a quad in the batch can be traced back to
// the picture it was meant to show. The fixture below creates no real textures for them.
constexpr std::uint32_t kBranco = 1, kFundo = 2, kWin = 3, kFrame = 4, kBtn = 5, kBtnP = 6, kWide = 7, kUi = 8;

// ---- Reading texts back -----------------------------------------------------------------

// Each character's glyph sits in its own atlas cell: the cell's corner names the character.
class Leitor {
public:
    // Draws each known character once and notes the corner of its atlas cell. Reading back then
    // works at other sizes too, as long as a character keeps one cell whatever size it is drawn
    // at. A character that is missing from this list reads as "?".
    explicit Leitor(const text::FontCache& fonte) {
        const std::string abc =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,:;!?%()/-+<>#ÓÚÃÇÉ";
        for (std::size_t i = 0; i < abc.size();) {
            // Counts the bytes of one UTF-8 character: continuation bytes have the form 10xxxxxx.
            // "Ó" is two bytes, so n becomes 2 and the next character starts after both.
            std::size_t n = 1;
            while (i + n < abc.size() && (static_cast<unsigned char>(abc[i + n]) & 0xC0) == 0x80) ++n;
            const std::string c = abc.substr(i, n);
            std::vector<gfx::GlyphQuad> g;
            fonte.draw_text(c, 0, 0, 40, {1, 1, 1, 1}, g);
            // A character that yields no quad has no cell to remember and is left out.
            if (!g.empty()) celulas_[{g[0].u_min, g[0].v_min}] = c;
            i += n;
        }
    }
    // The characters (spaces left out) of the glyphs whose centres lie in the rectangle, in
    // drawing order; a shadowed text reads twice.
    std::string ler(const pintor::UiPainter& p, float x, float y, float w, float h) const {
        std::string s;
        for (const auto& g : p.glyphs) {
            // The centre decides, so a glyph that hangs over the edge of the rectangle still
            // belongs to it, and one from a neighbouring line does not.
            const float cx = g.x + g.w / 2, cy = g.y + g.h / 2;
            if (cx < x || cx > x + w || cy < y || cy > y + h) continue;
            auto it = celulas_.find({g.u_min, g.v_min});
            s += it == celulas_.end() ? "?" : it->second;
        }
        return s;
    }
    // The rectangle is far larger than any window used here, so glyphs outside the window are read
    // too.
    std::string tudo(const pintor::UiPainter& p) const { return ler(p, -1e9f, -1e9f, 2e9f, 2e9f); }

private:
    // The key compares floats exactly. This holds because both sides are the corner of the same
    // cell, taken from the same font.
    std::map<std::pair<float, float>, std::string> celulas_;
};

// Made once and shared. It can read painters that use teste::fonte(); the window tests below have
// a font of their own and build their own reader.
const Leitor& leitor() {
    static const Leitor l(teste::fonte());
    return l;
}

// Spaces have no glyph in what is read back, so expected texts are written without them: "Em
// breve" is sought as "Embreve".
bool contem(const std::string& s, std::string_view parte) { return s.find(parte) != std::string::npos; }

// ---- The manager under test ---------------------------------------------------------------

// A screen whose frame the test fills.
struct TelaDeTeste : telas::Screen {
    // Runs in each draw of the screen. While it is empty the screen leaves the frame at its
    // defaults.
    std::function<void(telas::ScreenContext&, UiFrame&)> preencher;
    void draw(telas::ScreenContext& c, UiFrame& f) override {
        if (preencher) preencher(c, f);
    }
    void on_action(telas::ScreenContext&, std::string_view) override {}
};

// One shape: a 16 x 16 piece of the atlas "ui", opaque, stretched to dw x dh. The doubled braces
// are how fmt writes a single one.
std::string peca(float dw, float dh) {
    return fmt::format(R"({{"atlas":"ui","x":0,"y":0,"u":0,"v":0,"w":16,"h":16,"dw":{},"dh":{},"a":255}})", dw, dh);
}
// The shapes go in as ready JSON, separated by commas if there are several. An empty list gives a
// widget that has a place but no picture, which is enough for one that carries text.
std::string widget(std::string_view nome, std::string_view cls, float x, float y, float w, float h,
                   std::string_view pecas = "", std::string_view pai = "") {
    return fmt::format(R"({{"name":"{}","cls":"{}","parent":"{}","x":{},"y":{},"w":{},"h":{},"shapes":[{}]}})", nome,
                       cls, pai, x, y, w, h, pecas);
}

// The menu bar: texts in a column on the right, the gauge and the buttons along the top.
std::string barra_de_menu() {
    // The tests read texts back from these very rectangles, so a widget moved here must be moved
    // there too. The gauge is the one shape at y 60, which is how the account test tells it from
    // the buttons at y 0.
    std::vector<std::string> ws{
        widget("mbNickname", "Static", 600, 100, 400, 30), widget("mbExp", "Static", 600, 140, 400, 30),
        widget("mbGoldKey", "Static", 600, 180, 200, 30), widget("mbGoldValue", "Static", 800, 180, 200, 30),
        widget("mbCashKey", "Static", 600, 220, 200, 30), widget("mbCashValue", "Static", 800, 220, 200, 30),
        widget("mbRankMark", "Static", 600, 260, 40, 40),
        widget("mbExpGage", "Static", 100, 60, 200, 10, peca(200, 10))};
    float x = 100;
    for (const char* b : {"mbProfile", "mbInventory", "mbShop", "mbCommunity", "mbOption", "mbClan", "mbExit"}) {
        ws.push_back(widget(b, "Button", x, 0, 50, 40, peca(50, 40)));
        x += 60;
    }
    return fmt::format("var ready_menubar=[{}];", fmt::join(ws, ","));
}

// Both widgets have pictures and room on the screen, so they would be drawn and clickable if
// nothing hid them.
std::string tela_com_desafio() {
    return fmt::format("var tela=[{},{}];", widget("bcChallengeWin", "Button", 300, 300, 100, 50, peca(100, 50)),
                       widget("bcChallengeWinMin", "Button", 420, 300, 100, 50, peca(100, 50)));
}

// The window covers 312 to 712 across and 284 to 484 down, with its button inside. The second
// window shares the layout but not the parent, to show that opening one window does not draw the
// other.
std::string janela_popup() {
    return fmt::format("var ready_popup=[{},{},{}];", widget("lbJoinWin", "Window", 312, 284, 400, 200, peca(400, 200)),
                       widget("lbJoinOk", "Button", 462, 420, 100, 40, peca(100, 40), "lbJoinWin"),
                       widget("outraJanela", "Window", 0, 0, 200, 200, peca(200, 200)));
}

// A script that does not parse is recorded as a failure, and the test goes on with an empty
// template.
telas::gui::GuiTemplate layout(const std::string& texto) {
    auto t = telas::gui::GuiTemplate::parse(texto);
    EXPECT_TRUE(t) << t.error();
    return t ? std::move(*t) : telas::gui::GuiTemplate{};
}

// The fetches the pool made, as (path, past the cache); every one fails.
struct Pedidos {
    // The fetches run on pool threads while the test counts them, so both sides take the lock.
    std::mutex m;
    std::vector<std::pair<std::string, bool>> feitos;
    // Path and flag must both match: a fetch of the same path with the other flag is not counted.
    std::size_t contar(std::string_view caminho, bool texto) {
        std::lock_guard g(m);
        return static_cast<std::size_t>(std::count(feitos.begin(), feitos.end(), std::pair{std::string(caminho), texto}));
    }
};

// The fetcher shares ownership of the record, so it can go on writing to it for as long as a
// manager holds the fetcher. Without an argument each call gets a record of its own.
telas::Fetcher sem_rede(std::shared_ptr<Pedidos> pedidos = std::make_shared<Pedidos>()) {
    return [pedidos](const std::string& caminho, bool texto) -> std::expected<std::vector<std::uint8_t>, std::string> {
        std::lock_guard g(pedidos->m);
        pedidos->feitos.emplace_back(caminho, texto);
        return std::unexpected(std::string("sem rede no teste"));
    };
}

// Runs the pool until nothing is waiting or in flight.
void esvaziar(ScreenManager& m) {
    // The pump has to run inside the wait: the pool's work moves on with it, and a wait that just
    // looked at the counters could stand still.
    EXPECT_TRUE(teste::esperar_ate([&] {
        m.resources.pump();
        return m.resources.waiting() == 0 && m.resources.in_flight() == 0;
    }));
}

class DesenhoDeTelas : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is global and drives all the times checked below. The manager is a member and
        // exists before SetUp runs, so what counts is that the clock is in place before the first
        // frame.
        lib::set_relogio(relogio_);
        m_.store.white_texture = kBranco;
        auto& t = m_.store.textures;
        // Handle, width and height. The size of "menu_bg" matters to the test of the background,
        // which scales it to the window.
        t["menu_bg"] = {kFundo, 512, 256};
        t["skin/win"] = {kWin, 64, 128};
        t["skin/frame"] = {kFrame, 16, 16};
        t["skin/btn"] = {kBtn, 32, 24};
        t["skin/btn_p"] = {kBtnP, 32, 24};
        t["skin/wide_b"] = {kWide, 32, 24};
        t["ui"] = {kUi, 16, 16};
        m_.layouts_loaded.insert_or_assign("ready_menubar", layout(barra_de_menu()));
        m_.layouts_loaded.insert_or_assign("tela", layout(tela_com_desafio()));
        m_.layouts_loaded.insert_or_assign("ready_popup", layout(janela_popup()));
        auto tela = std::make_unique<TelaDeTeste>();
        // The manager owns the screen; the raw pointer is kept so that a test can change what the
        // screen draws.
        tela_ = tela.get();
        m_.screens[1] = std::move(tela);
        // Screen 1 does not refresh the status document, so frames drawn here queue no
        // "/home.json" of their own.
        m_.current = 1;
    }
    // The clock goes back to the default, so that the next test does not run on this one's.
    void TearDown() override { lib::set_relogio(nullptr); }

    // One frame at W x H; the painter it drew into.
    pintor::UiPainter quadro(float w = 1024, float h = 768) {
        // What a frame produces lands in two places: glyphs and click regions in the painter
        // returned here, textured quads in m_.batch, which the next frame replaces. Read the batch
        // before drawing again.
        pintor::UiPainter p(teste::fonte(), w, h);
        m_.draw(p, w, h);
        return p;
    }
    void preencher(std::function<void(telas::ScreenContext&, UiFrame&)> f) { tela_->preencher = std::move(f); }

    std::shared_ptr<teste::RelogioDoTeste> relogio_ = std::make_shared<teste::RelogioDoTeste>();
    ScreenManager m_ = ScreenManager::create(sem_rede());
    TelaDeTeste* tela_ = nullptr;
};

std::vector<std::string> acoes(const pintor::UiPainter& p) {
    std::vector<std::string> a;
    for (const auto& b : p.hit_boxes) a.push_back(b.action);
    return a;
}
bool tem(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }
// Asks the same lookup a click uses, so where regions overlap the answer is the one that would
// win. An empty string means that no region is there.
std::string acao_em(const pintor::UiPainter& p, float x, float y) {
    const pintor::HitBox* b = pintor::box_at(p.hit_boxes, x, y);
    return b ? b->action : "";
}
// The quads of one texture in the batch.
std::vector<gfx::GlyphQuad> quads_de(const telas::QuadBatch& b, std::uint32_t textura) {
    std::vector<gfx::GlyphQuad> q;
    for (const auto& l : b.batches)
        if (l.texture == textura) q.insert(q.end(), l.quads.begin(), l.quads.end());
    return q;
}
// Alpha is compared too, which tells a dimming layer from a toast's box though both are black.
bool tem_cor(const std::vector<gfx::GlyphQuad>& qs, std::array<float, 4> c) {
    return std::any_of(qs.begin(), qs.end(), [&](const gfx::GlyphQuad& q) {
        return std::abs(q.r - c[0]) < 1e-4f && std::abs(q.g - c[1]) < 1e-4f && std::abs(q.b - c[2]) < 1e-4f &&
               std::abs(q.a - c[3]) < 1e-4f;
    });
}

// ---- Status document ------------------------------------------------------------------------

TEST_F(DesenhoDeTelas, StatusRefreshedEvery15sOnlyOnScreensThatShowIt) {
    struct Caso {
        telas::ScreenId tela;
        std::vector<int> segundos;   // the frames at which "/home.json" is queued
    };
    for (const Caso& c : std::initializer_list<Caso>{{0, {0, 15, 30}}, {2, {0, 15, 30}}, {3, {0, 15, 30}},
                                                    {1, {}}, {4, {}}}) {
        SCOPED_TRACE(int(c.tela));
        auto pedidos = std::make_shared<Pedidos>();
        ScreenManager m = ScreenManager::create(sem_rede(pedidos));
        m.current = c.tela;
        std::vector<int> vistos;
        const lib::Instante inicio = lib::relogio()->agora();
        // One frame a second from 0 to 40. A refresh is seen as a change of status_refreshed_at
        // during the frame, so 0, 15 and 30 are expected and the next would be 45, past the end.
        for (int s = 0; s <= 40; ++s) {
            const auto antes = m.status_refreshed_at;
            pintor::UiPainter p(teste::fonte(), 800, 600);
            m.draw(p, 800, 600);
            if (m.status_refreshed_at != antes) vistos.push_back(s);
            relogio_->avancar(1s);
        }
        EXPECT_EQ(vistos, c.segundos);
        // The requests are made on the pool, so the count is right only once it has run dry.
        esvaziar(m);
        EXPECT_EQ(pedidos->contar("/home.json", true), c.segundos.size());
        if (!c.segundos.empty()) {
            // The fetches fail here, and the interval is kept all the same: it runs from the time
            // of asking, not from an answer.
            EXPECT_EQ(*m.status_refreshed_at, inicio + 30s);
        }
    }
}

// Leaving the home screen does not restart the interval: back after 15 s, at once.
TEST_F(DesenhoDeTelas, StatusRefreshKeptAcrossScreens) {
    m_.current = 0;
    quadro();
    const auto primeiro = m_.status_refreshed_at;
    m_.current = 1;
    // 20 seconds pass away from home, more than the interval of 15. The frame on screen 1 must not
    // refresh, and the first frame back at home must do it at once, at 20 and not at some multiple
    // of 15.
    relogio_->avancar(20s);
    quadro();
    EXPECT_EQ(m_.status_refreshed_at, primeiro);
    m_.current = 0;
    quadro();
    EXPECT_EQ(m_.status_refreshed_at, *primeiro + 20s);
}

TEST_F(DesenhoDeTelas, UnixTimeFromTheWallClock) {
    quadro();
    // Whole seconds since the epoch, taken from the wall time of the test clock and not from the
    // steady time used for intervals. The test clock stands still between advances, so the two
    // readings agree.
    const auto esperado =
        std::chrono::duration_cast<std::chrono::seconds>(relogio_->parede().time_since_epoch()).count();
    EXPECT_EQ(m_.context.now, esperado);
}

// ---- Menu bar -----------------------------------------------------------------------------

TEST_F(DesenhoDeTelas, MenuBarValuesFromTheAccount) {
    // The last field is the picture of the rank that must be asked for; empty means none.
    struct Caso {
        const char* conta;
        std::string exp, gold, cash, nome;
        float gauge;                       // the drawn share of the gauge
        std::optional<std::string> patente;
    };
    // Kept in a named string because the table holds a bare pointer into it.
    const std::string stats = R"({"name":"Ana","gold":120,"cash":5,"stats":{"exp":1500,"base":1000,"next":2000,"rank":7}})";
    // The share is (exp - base) / (next - base), held between 0 and 1: (1500 - 1000) / (2000 -
    // 1000) = 50%, 900 below the base gives 0%, 2500 above the next gives 100%. When base and next
    // are both 10 the level counts as full. Missing or unfit numbers, such as 1.5 or one past
    // int64, read as 0, and an empty name falls back to the nickname. With the extreme bounds,
    // next - base would overflow int64, and the answer must still be 0%.
    for (const Caso& c : std::initializer_list<Caso>{
             {stats.c_str(), "1500(50%)", "120", "5", "Ana", 0.5f, "/rml/patentes_nativas/7.png"},
             {R"({"stats":{"exp":900,"base":1000,"next":2000}})", "900(0%)", "0", "0", "nick", 0, std::nullopt},
             {R"({"stats":{"exp":2500,"next":2000}})", "2500(100%)", "0", "0", "nick", 1, std::nullopt},
             {R"({"stats":{"exp":5,"base":10,"next":10}})", "5(100%)", "0", "0", "nick", 1, std::nullopt},
             {R"({"stats":{"exp":1,"rank":7.0}})", "1(0%)", "0", "0", "nick", 0, std::nullopt},
             {R"({"name":"","gold":1.5,"cash":18446744073709551615,"stats":{"rank":-3}})", "0(0%)", "0", "0", "nick",
              0, "/rml/patentes_nativas/-3.png"},
             {R"({"stats":{"exp":-9223372036854775807,"base":-9223372036854775807,"next":9223372036854775807}})",
              "-9223372036854775807(0%)", "0", "0", "nick", 0, std::nullopt},
             {R"([1,2])", "0(0%)", "0", "0", "nick", 0, std::nullopt},
         }) {
        SCOPED_TRACE(c.conta);
        // A new manager for each account, so that a rank picture queued by one row is not found by
        // the next.
        ScreenManager m = ScreenManager::create(sem_rede());
        m.store = m_.store;
        m.layouts_loaded = m_.layouts_loaded;
        m.current = 1;
        m.context.nickname = "nick";
        m.context.account = *lib::parse_json(c.conta);
        pintor::UiPainter p(teste::fonte(), 1024, 768);
        m.draw(p, 1024, 768);
        const Leitor& l = leitor();
        EXPECT_TRUE(contem(l.ler(p, 600, 100, 400, 30), c.nome)) << l.ler(p, 600, 100, 400, 30);
        EXPECT_TRUE(contem(l.ler(p, 600, 140, 400, 30), c.exp)) << l.ler(p, 600, 140, 400, 30);
        EXPECT_TRUE(contem(l.ler(p, 600, 180, 200, 30), "GOLD"));
        EXPECT_TRUE(contem(l.ler(p, 800, 180, 200, 30), c.gold)) << l.ler(p, 800, 180, 200, 30);
        EXPECT_TRUE(contem(l.ler(p, 600, 220, 200, 30), "CASH"));
        EXPECT_TRUE(contem(l.ler(p, 800, 220, 200, 30), c.cash)) << l.ler(p, 800, 220, 200, 30);
        float largura = 0;
        // The gauge is cut to its share, possibly in several pieces, so the widths of the quads at
        // y 60 are added up: 50% of 200 is 100.
        for (const auto& q : quads_de(m.batch, kUi))
            if (q.y == 60) largura += q.w;
        EXPECT_NEAR(largura, 200 * c.gauge, 0.01f);
        // 7 and -3 are the ranks that occur in the table. Both are checked in each row, so a
        // picture asked for without cause is caught too; an empty patente equals neither path.
        for (int r : {7, -3}) {
            const std::string caminho = fmt::format("/rml/patentes_nativas/{}.png", r);
            EXPECT_EQ(m.resources.queued(caminho), c.patente == caminho) << caminho;
        }
    }
}

TEST_F(DesenhoDeTelas, MenuBarModes) {
    const std::vector<std::string> secoes{"t:mbProfile", "t:mbInventory", "t:mbShop",
                                          "t:mbCommunity", "t:mbOption", "t:mbClan"};
    struct Caso {
        std::uint8_t modo;
        bool secoes, sair, laterais;
    };
    // Mode 0 shows everything, 2 nothing. Modes 1 and 7 look alike: the sections go, while the
    // exit and the side buttons stay.
    for (const Caso& c : std::initializer_list<Caso>{
             {0, true, true, true}, {1, false, true, true}, {7, false, true, true}, {2, false, false, false}}) {
        SCOPED_TRACE(int(c.modo));
        for (bool gaveta : {false, true}) {
            m_.drawer_open = gaveta;
            preencher([&](telas::ScreenContext&, UiFrame& f) {
                // The mode is set by the screen during the draw, so it holds for this frame and
                // must be given again in the next.
                f.menu_bar_mode = c.modo;
                f.layouts = {"tela"};
                // The challenge windows stay hidden whatever a screen says.
                f.set_flag("bcChallengeWin", 1);
                f.overrides.clickable.insert("bcChallengeWin");
                f.overrides.clickable.insert("bcChallengeWinMin");
            });
            const auto a = acoes(quadro());
            for (const auto& s : secoes) EXPECT_EQ(tem(a, s), c.secoes) << s;
            EXPECT_EQ(tem(a, "t:mbExit"), c.sair);
            EXPECT_EQ(tem(a, "t:ir_rk"), c.laterais);
            EXPECT_EQ(tem(a, "t:tt_tab"), c.laterais);
            // The drawer needs both: in mode 2 it stays away even though drawer_open is true.
            EXPECT_EQ(tem(a, "t:tt_back"), c.laterais && gaveta);
            EXPECT_FALSE(tem(a, "t:bcChallengeWin"));
            EXPECT_FALSE(tem(a, "t:bcChallengeWinMin"));
        }
    }
}

// ---- Side buttons and drawer ----------------------------------------------------------------

TEST_F(DesenhoDeTelas, DrawerRegionsAndEntries) {
    m_.drawer_open = true;
    // The drawer is laid out on a height of 384 units and scaled by the window's height, so u is 2
    // here and the point (300, 370) is the pixel (600, 740).
    const float H = 768, u = H / 384;
    preencher([](telas::ScreenContext&, UiFrame& f) {
        // One item of each sort, to see which of them survive under the open drawer.
        f.items.emplace_back(std::in_place_type<telas::ItemButton>, telas::ItemButton{"it", "X", 0, 0, 50, 50, 0});
        f.items.emplace_back(std::in_place_type<telas::ItemFill>, telas::ItemFill{0, 700, 50, 50, {0.1f, 0.2f, 0.3f, 1}});
        f.items.emplace_back(std::in_place_type<telas::ItemText>, telas::ItemText{"ABC", "w", 0, 200, 200, 50});
    });
    const pintor::UiPainter p = quadro(1024, H);
    const auto a = acoes(p);
    // The regions lie one upon another: backdrop, panel, then entries and the closing cross. Each
    // probe hits a place where one of them is on top.
    EXPECT_EQ(acao_em(p, 1000, 700), "t:tt_back");              // outside the panel
    EXPECT_EQ(acao_em(p, 300 * u, 370 * u), "t:tt_panel");      // in the panel, below the entries
    EXPECT_EQ(acao_em(p, 350 * u, 20 * u), "t:tt_x");
    // The backdrop lies over the side buttons: a click there closes the drawer.
    EXPECT_EQ(acao_em(p, 30 * u, 214 * u), "t:tt_back");
    const char* ids[] = {"home", "eventos", "br",   "rank", "treino",  "cross", "modos",
                         "caixas", "camp",  "passe", "coin", "vip", "premium", "den"};
    // Fourteen entries, 50 high every 54 from 48, three a row: their tops and bottoms, and
    // nothing after the last (its row's free place and the next row are the panel).
    for (int i = 0; i < 14; ++i) {
        // The panel's 260 units hold three columns of 260 / 3 with gaps of 4, and i / 3 is a whole
        // division that gives the row. Entry 13 stands in column 1 of row 4, so its top is at 48 +
        // 4 * 54 = 264.
        const float w = 260.0f / 3, x = 82 + (i % 3) * (w + 4), y = 48 + (i / 3) * 54;
        // One unit inside the top and the bottom edge of an entry 50 high. At 52 the probe falls
        // into the gap of 4 before the next row, where the panel answers.
        for (float dy : {1.0f, 49.0f})
            EXPECT_EQ(acao_em(p, (x + w / 2) * u, (y + dy) * u), fmt::format("t:tt:{}", ids[i])) << i << " " << dy;
        EXPECT_EQ(acao_em(p, (x + w / 2) * u, (y + 52) * u), "t:tt_panel") << i;
    }
    // Place 14 is the free one at the end of the last row; 15 to 17 would be a row more.
    for (int i = 14; i < 18; ++i) {
        const float w = 260.0f / 3, x = 82 + (i % 3) * (w + 4), y = 48 + (i / 3) * 54;
        EXPECT_EQ(acao_em(p, (x + w / 2) * u, (y + 25) * u), "t:tt_panel") << i;
    }
    EXPECT_FALSE(tem(a, "t:ir_inv"));
    EXPECT_FALSE(tem(a, "t:ir_shop"));
    // Under the drawer only the frame's filled rectangles are drawn: no button, no text.
    EXPECT_FALSE(tem(a, "t:it"));
    EXPECT_FALSE(contem(leitor().tudo(p), "ABC")) << leitor().tudo(p);
    EXPECT_TRUE(tem_cor(quads_de(m_.batch, kBranco), {0.1f, 0.2f, 0.3f, 1}));
    // The backdrop is black at 0.55, and the modal flag goes with it.
    EXPECT_TRUE(tem_cor(quads_de(m_.batch, kBranco), {0, 0, 0, 0.55f}));
    EXPECT_TRUE(m_.batch.modal);
    EXPECT_FALSE(quads_de(m_.batch, kWin).empty());   // the panel
    EXPECT_TRUE(contem(leitor().ler(p, 66 * u, 6 * u, 300 * u, 30 * u), "MENU"));

    // The same points with the drawer closed: the side buttons answer again, and where the panel
    // was there is no region at all.
    m_.drawer_open = false;
    const pintor::UiPainter fechada = quadro(1024, H);
    EXPECT_EQ(acao_em(fechada, 30 * u, 170 * u), "t:ir_rk");
    EXPECT_EQ(acao_em(fechada, 30 * u, 214 * u), "t:tt_tab");
    EXPECT_EQ(acao_em(fechada, 300 * u, 370 * u), "");
    EXPECT_TRUE(tem(acoes(fechada), "t:it"));
    EXPECT_TRUE(quads_de(m_.batch, kWin).empty());
    EXPECT_FALSE(m_.batch.modal);
}

TEST_F(DesenhoDeTelas, CrossplayEntryLabelAndSkin) {
    struct Caso {
        const char* conta;
        const char* rotulo;
        bool pressionado;
    };
    // The entry is number 5 of the list, so column 2 and row 1: x = 82 + 2 * (w + 4), y = 48 + 54.
    const float u = 768.0f / 384, w = 260.0f / 3, x = 82 + 2 * (w + 4), y = 48 + 54;
    // The label and the pressed skin turn on with a real true; the number 1 counts as off, as does
    // a missing member.
    for (const Caso& c : std::initializer_list<Caso>{{R"({"cross":true})", "COMPC", true},
                                                    {R"({"cross":1})", "SÓCELULAR", false},
                                                    {R"({})", "SÓCELULAR", false}}) {
        SCOPED_TRACE(c.conta);
        m_.drawer_open = true;
        m_.context.account = *lib::parse_json(c.conta);
        const pintor::UiPainter p = quadro();
        EXPECT_TRUE(contem(leitor().ler(p, x * u, y * u, w * u, 50 * u), c.rotulo)) << leitor().ler(p, x * u, y * u, w * u, 50 * u);
        const auto pressionados = quads_de(m_.batch, kBtnP);
        // Quads from the entry's corner onwards are considered, which leaves out pressed skins
        // above it or to its left. The 0.01 absorbs the rounding of the scaled coordinates.
        const bool entrada = std::any_of(pressionados.begin(), pressionados.end(),
                                         [&](const gfx::GlyphQuad& q) { return q.x >= x * u - 0.01f && q.y >= y * u - 0.01f; });
        EXPECT_EQ(entrada, c.pressionado);
    }
}

// ---- Popup ------------------------------------------------------------------------------------

TEST_F(DesenhoDeTelas, PopupIsModal) {
    // The drawer is open as well, to show that the popup comes before it: none of its regions may
    // remain.
    m_.drawer_open = true;
    telas::Popup pop;
    pop.window = "lbJoinWin";
    // A button of a popup takes clicks when the popup lists it as clickable.
    pop.overrides.clickable.insert("lbJoinOk");
    m_.context.popup = pop;
    preencher([](telas::ScreenContext&, UiFrame& f) {
        f.items.emplace_back(std::in_place_type<telas::ItemButton>, telas::ItemButton{"it", "X", 0, 0, 50, 50, 0});
        f.items.emplace_back(std::in_place_type<telas::ItemClick>, telas::ItemClick{"clique", 0, 100, 50, 50});
        f.items.emplace_back(std::in_place_type<telas::ItemText>, telas::ItemText{"ABC", "", 0, 200, 200, 50});
        f.items.emplace_back(std::in_place_type<telas::ItemFill>, telas::ItemFill{0, 700, 50, 50, {0.1f, 0.2f, 0.3f, 1}});
    });
    const pintor::UiPainter p = quadro();
    const auto a = acoes(p);
    for (const char* fora : {"t:it", "t:clique", "t:ir_rk", "t:tt_tab", "t:tt_back", "t:tt_panel"})
        EXPECT_FALSE(tem(a, fora)) << fora;
    // One region covers the window and catches the clicks that miss the popup's button, in the
    // corner as well as far outside.
    EXPECT_EQ(acao_em(p, 5, 5), "t:modal");
    EXPECT_EQ(acao_em(p, 1000, 700), "t:modal");
    EXPECT_EQ(acao_em(p, 500, 430), "t:lbJoinOk");
    // Only the popup's window of its layout, in batches after everything else.
    ASSERT_FALSE(m_.batch.batches.empty());
    // The last batch uses the atlas of the popup's own pictures, so the popup is drawn over the
    // rest of the frame.
    EXPECT_EQ(m_.batch.batches.back().texture, kUi);
    bool outra = false;
    // The other window would show up as a quad of width 200 at the origin.
    for (const auto& q : m_.batch.batches.back().quads) outra = outra || (q.x == 0 && q.y == 0 && q.w == 200);
    EXPECT_FALSE(outra);
    // Filled rectangles are still drawn and then darkened by a black layer at 0.5, while the
    // buttons and texts of the screen go.
    EXPECT_TRUE(tem_cor(quads_de(m_.batch, kBranco), {0.1f, 0.2f, 0.3f, 1}));
    EXPECT_TRUE(tem_cor(quads_de(m_.batch, kBranco), {0, 0, 0, 0.5f}));
}

// Under a popup the screen draws no text of its own, neither beside the popup's window nor
// under it; the popup's texts are drawn.
TEST_F(DesenhoDeTelas, PopupHidesTheScreensTexts) {
    const auto ler = [](const pintor::UiPainter& p) { return leitor().tudo(p); };
    preencher([](telas::ScreenContext&, UiFrame& f) {
        // The first text ends at x 200, left of the popup's window, which begins at 312. The
        // second lies within the window's rectangle, so a check of overlap alone would not be
        // enough to hide both.
        f.items.emplace_back(std::in_place_type<telas::ItemText>, telas::ItemText{"ABC", "w", 0, 200, 200, 50});
        f.items.emplace_back(std::in_place_type<telas::ItemText>, telas::ItemText{"XYZ", "w", 400, 300, 200, 50});
    });
    // First without a popup: both texts must be readable, or their absence below would prove
    // nothing.
    const pintor::UiPainter aberta_nao = quadro();
    EXPECT_TRUE(contem(ler(aberta_nao), "ABC") && contem(ler(aberta_nao), "XYZ")) << ler(aberta_nao);

    telas::Popup pop;
    pop.window = "lbJoinWin";
    pop.overrides.texts["lbJoinOk"] = {"OK", "w"};
    m_.context.popup = pop;
    const pintor::UiPainter p = quadro();
    const std::string texto = ler(p);
    EXPECT_FALSE(contem(texto, "ABC")) << texto;   // beside the window
    EXPECT_FALSE(contem(texto, "XYZ")) << texto;   // under it
    EXPECT_TRUE(contem(texto, "OK")) << texto;     // the popup's own
}

TEST_F(DesenhoDeTelas, PopupLayoutMissing) {
    // The window is missing but the popup is open: clicks are held back all the same, and the
    // layout is asked for.
    m_.layouts_loaded.erase("ready_popup");
    m_.context.popup = telas::Popup{"lbJoinWin", {}, "", "", ""};
    const pintor::UiPainter p = quadro();
    EXPECT_EQ(acao_em(p, 500, 430), "t:modal");
    EXPECT_TRUE(m_.resources.queued("/static/v37/screens/ready_popup.js"));
}

// ---- Toast -----------------------------------------------------------------------------------

TEST_F(DesenhoDeTelas, ToastFor2Point4Seconds) {
    struct Caso {
        std::chrono::milliseconds idade;
        bool visto;
    };
    // The end is exclusive: at 2390 ms the toast is still there, at 2400 ms it is gone. A negative
    // age is a toast stamped later than now, and it is shown too.
    for (const Caso& c : std::initializer_list<Caso>{{0ms, true}, {2390ms, true}, {2400ms, false}, {-5000ms, true}}) {
        SCOPED_TRACE(c.idade.count());
        // The age is made by setting the stamp back and not by moving the clock, so the cases do
        // not add up.
        m_.context.toast = {"Em breve", relogio_->agora() - c.idade};
        const pintor::UiPainter p = quadro();
        EXPECT_EQ(tem_cor(quads_de(m_.batch, kBranco), {0, 0, 0, 0.8f}), c.visto);
        EXPECT_EQ(contem(leitor().ler(p, 0, 768 * 0.8f, 1024, 28), "Embreve"), c.visto);
    }
}

TEST_F(DesenhoDeTelas, LongToastCutToTheWindow) {
    m_.context.toast = {std::string(300, 'W'), relogio_->agora()};
    quadro(640, 480);
    const auto q = quads_de(m_.batch, kBranco);
    // The box is found by its exact colour, black at 0.8, which passes unchanged from the drawing
    // into the quad.
    auto caixa = std::find_if(q.begin(), q.end(), [](const gfx::GlyphQuad& g) { return g.a == 0.8f && g.r == 0; });
    ASSERT_NE(caixa, q.end());
    // The text is far wider than the window, so the box stops 10 short of each side: 640 - 2 * 10
    // = 620.
    EXPECT_FLOAT_EQ(caixa->w, 620);
    EXPECT_FLOAT_EQ(caixa->x, 10);
    EXPECT_FLOAT_EQ(caixa->y, 480 * 0.8f);
}

// ---- Waiting --------------------------------------------------------------------------------

TEST_F(DesenhoDeTelas, WaitsForBackgroundLayoutsAndAtlases) {
    struct Caso {
        const char* falta;
        bool espera;
    };
    // The background, the menu bar's layout and the atlas it uses hold the screen back. The skins
    // do not: a frame without them is drawn anyway. The empty name is the case where nothing is
    // missing.
    for (const Caso& c : std::initializer_list<Caso>{{"", false},
                                                    {"menu_bg", true},
                                                    {"ui", true},
                                                    {"ready_menubar", true},
                                                    {"skin/btn", false},
                                                    {"skin/win", false}}) {
        SCOPED_TRACE(c.falta);
        ScreenManager m = ScreenManager::create(sem_rede());
        m.store = m_.store;
        m.layouts_loaded = m_.layouts_loaded;
        // The same name is erased from textures and layouts. It exists in one of them at the most,
        // and erasing a name that is not there does nothing.
        m.store.textures.erase(c.falta);
        m.layouts_loaded.erase(c.falta);
        m.current = 1;
        pintor::UiPainter p(teste::fonte(), 1024, 768);
        m.draw(p, 1024, 768);
        EXPECT_EQ(contem(leitor().tudo(p), "Carregando..."), c.espera);
        // While waiting there is nothing to click, so a press cannot reach a button that is not
        // yet drawn.
        EXPECT_EQ(p.hit_boxes.empty(), c.espera);
        // The background and its tint are drawn while waiting too.
        EXPECT_TRUE(tem_cor(quads_de(m.batch, kBranco), {0.02f, 0.03f, 0.045f, 0.9f}));
        EXPECT_EQ(quads_de(m.batch, kFundo).size(), std::string_view(c.falta) == "menu_bg" ? 0u : 1u);
    }
}

TEST_F(DesenhoDeTelas, FirstFrameAsksForWhatItNeeds) {
    auto pedidos = std::make_shared<Pedidos>();
    ScreenManager m = ScreenManager::create(sem_rede(pedidos));
    m.current = 2;
    pintor::UiPainter p(teste::fonte(), 800, 600);
    m.draw(p, 800, 600);
    EXPECT_TRUE(contem(leitor().tudo(p), "Carregando..."));
    // Afterwards each fetch has failed and none is pending, yet queued() must still be true below:
    // it tells that a path was asked for, not that it is on its way.
    esvaziar(m);
    EXPECT_EQ(pedidos->contar("/home.json", true), 1u);
    for (const char* c : {"/static/v37/atlas/menu_bg.png", "/static/v37/screens/ready_menubar.js",
                          "/static/v37/skin/win.png", "/static/v37/skin/frame.png", "/static/v37/skin/btn.png",
                          "/static/v37/skin/btn_p.png", "/static/v37/skin/wide_b.png"})
        EXPECT_TRUE(m.resources.queued(c)) << c;
}

TEST_F(DesenhoDeTelas, BackgroundCoversTheWindow) {
    const pintor::UiPainter p = quadro(800, 600);
    const auto q = quads_de(m_.batch, kFundo);
    ASSERT_EQ(q.size(), 1u);
    // 512 x 256 into 800 x 600: k = 600 / 256.
    const float k = 600.0f / 256;
    EXPECT_FLOAT_EQ(q[0].w, 512 * k);
    EXPECT_FLOAT_EQ(q[0].h, 600);
    EXPECT_FLOAT_EQ(q[0].x, (800 - 512 * k) * 0.5f);
    EXPECT_FLOAT_EQ(q[0].y, 0);
    // A screen can switch the background off for its frame.
    preencher([](telas::ScreenContext&, UiFrame& f) { f.background = false; });
    quadro(800, 600);
    EXPECT_TRUE(quads_de(m_.batch, kFundo).empty());
}

// ---- The options window's layout --------------------------------------------------------------

TEST_F(DesenhoDeTelas, PopupLayoutByItself) {
    m_.layouts_loaded.insert_or_assign(
        "popup_option", layout(fmt::format("var popup_option=[{}];", widget("opClose", "Button", 900, 20, 60, 40, peca(60, 40)))));
    UiFrame f;
    f.overrides.clickable.insert("opClose");
    f.items.emplace_back(std::in_place_type<telas::ItemClick>, telas::ItemClick{"item", 0, 0, 10, 10});
    // One second old, so within the 2.4 seconds in which a toast is shown.
    m_.context.toast = {"Salvo", relogio_->agora() - 1s};
    pintor::UiPainter p(teste::fonte(), 1024, 768);
    m_.draw_popup_layout(p, 1024, 768, "popup_option", std::move(f));
    // Regions from this layout carry the prefix "op:", while an item of the frame keeps "t:" and
    // lies above the region that catches the rest.
    EXPECT_EQ(acao_em(p, 500, 300), "op:modal");
    EXPECT_EQ(acao_em(p, 930, 40), "op:opClose");
    EXPECT_EQ(acao_em(p, 5, 5), "t:item");
    // The dimming is a rectangle of the painter here, not a quad of the batch, and it must be the
    // first one so that the rest lies over it.
    ASSERT_FALSE(p.rects.empty());
    EXPECT_FLOAT_EQ(p.rects[0].a, 0.5f);
    EXPECT_TRUE(contem(leitor().tudo(p), "Salvo"));
    EXPECT_FALSE(contem(leitor().tudo(p), "Carregando"));
    // The layout stands alone: no side buttons and no background, since something else has already
    // been drawn beneath it.
    EXPECT_FALSE(tem(acoes(p), "t:ir_rk"));
    EXPECT_TRUE(quads_de(m_.batch, kFundo).empty());

    // Before the layout (or a skin it needs) has arrived: dimmed, waiting, all clicks "op:modal".
    const auto opcoes = m_.layouts_loaded.find("popup_option")->second;
    const auto moldura = m_.store.textures.find("skin/frame")->second;
    for (const char* falta : {"popup_option", "skin/frame"}) {
        SCOPED_TRACE(falta);
        // Both are restored before one is taken away, so each round lacks a single thing.
        m_.layouts_loaded.insert_or_assign("popup_option", opcoes);
        m_.store.textures.insert_or_assign("skin/frame", moldura);
        m_.layouts_loaded.erase(falta);
        m_.store.textures.erase(falta);
        pintor::UiPainter q(teste::fonte(), 1024, 768);
        m_.draw_popup_layout(q, 1024, 768, "popup_option", UiFrame{});
        EXPECT_EQ(acoes(q), std::vector<std::string>{"op:modal"});
        EXPECT_TRUE(contem(leitor().tudo(q), "Carregando..."));
        EXPECT_FALSE(contem(leitor().tudo(q), "Salvo"));
        // The batch must be empty, with no quads left over from the complete window drawn before.
        EXPECT_TRUE(m_.batch.batches.empty());
    }
    EXPECT_TRUE(m_.resources.queued("/static/v37/screens/popup_option.js"));
    EXPECT_TRUE(m_.resources.queued("/static/v37/skin/frame.png"));
}

}  // namespace

// ---- On the game window, against the local service ------------------------------------------

namespace {

// The colour in which the waiting text must show up among the pixels read back.
constexpr teste::Cor kTextoDeEspera{230, 237, 247};

// The pack's pictures by the handles the store gave them, to tell what colour a quad's
// texel should put on screen.
using Imagens = std::map<std::uint32_t, imagem::RgbaImage>;

// The store's key tells the file: "skin/btn" is btn.png in the skin folder, other names are files
// of the atlas folder. A picture that cannot be read is left out, and quads that use it are then
// not checked.
Imagens imagens_da_loja(const telas::TextureStore& s) {
    Imagens im;
    const std::filesystem::path pacote = std::filesystem::path(TARVIX_PACOTE_DIR) / "static/v37";
    for (const auto& [chave, t] : s.textures) {
        const std::filesystem::path arq = chave.starts_with("skin/") ? pacote / "skin" / (chave.substr(5) + ".png")
                                                                   : pacote / "atlas" / (chave + ".png");
        auto bytes = lib::read_file(arq);
        if (!bytes) continue;
        auto img = imagem::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (img) im.emplace(t.handle, std::move(*img));
    }
    // The white texture has no file, so a single white pixel stands in for it; solid fills are
    // checked through it.
    if (s.white_texture) im.emplace(*s.white_texture, imagem::RgbaImage{{255, 255, 255, 255}, 1, 1});
    return im;
}

// The colour at the centre of pixel (x, y) when the topmost quad there is opaque and samples
// a plain, opaque patch of its picture; nothing otherwise (edges, blends, unknown pictures).
std::optional<teste::Cor> previsto(const std::vector<app::LoteGui>& lotes, const Imagens& im, std::uint32_t x,
                                   std::uint32_t y) {
    // The centre of the pixel, half a unit in from its corner, is the point for which the colour
    // is worked out.
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const gfx::GlyphQuad* topo = nullptr;
    std::uint32_t textura = 0;
    // Later quads cover earlier ones, so the last hit is the topmost. The right and lower edges
    // are exclusive, so two quads that touch do not both claim the pixel.
    for (const auto& l : lotes)
        for (const auto& q : l.quads)
            if (px >= q.x && px < q.x + q.w && py >= q.y && py < q.y + q.h) topo = &q, textura = l.texture;
    // A tint below full alpha lets the quads beneath shine through, and then one quad does not
    // decide the colour.
    if (!topo || topo->a < 1) return std::nullopt;
    auto it = im.find(textura);
    if (it == im.end()) return std::nullopt;
    const imagem::RgbaImage& img = it->second;
    const gfx::GlyphQuad& q = *topo;
    // The place within the quad is carried over to the same share of its texture rectangle.
    const float u = q.u_min + (q.u_max - q.u_min) * (px - q.x) / q.w;
    const float v = q.v_min + (q.v_max - q.v_min) * (py - q.y) / q.h;
    const auto largura = static_cast<float>(img.width), altura = static_cast<float>(img.height);
    // Texels a pixel spans, so that filtering cannot reach past the patch checked.
    const int rx = static_cast<int>(std::ceil(std::abs(q.u_max - q.u_min) * largura / q.w)) + 1;
    // A quad that shows 64 texels over 32 pixels has 2 texels to a pixel, so the patch reaches 3
    // texels each way.
    const int ry = static_cast<int>(std::ceil(std::abs(q.v_max - q.v_min) * altura / q.h)) + 1;
    const int tx = static_cast<int>(u * largura), ty = static_cast<int>(v * altura);
    // Close to the picture's border the patch cannot be checked, and there is no prediction. The
    // white picture is the exception: one texel wide, it is the same everywhere, so the quad's own
    // colour is the answer.
    if (tx - rx < 0 || ty - ry < 0 || tx + rx >= static_cast<int>(img.width) || ty + ry >= static_cast<int>(img.height))
        return img.width == 1 ? std::optional(teste::Cor{static_cast<int>(255 * q.r), static_cast<int>(255 * q.g),
                                                         static_cast<int>(255 * q.b)})
                              : std::nullopt;
    const auto texel = [&](int i, int j) {
        // Rows of RGBA bytes, four to a texel.
        const std::size_t at = (static_cast<std::size_t>(j) * img.width + static_cast<std::size_t>(i)) * 4;
        return std::array<int, 4>{img.pixels[at], img.pixels[at + 1], img.pixels[at + 2], img.pixels[at + 3]};
    };
    const auto c = texel(tx, ty);
    // The patch counts as plain when its texels are fully opaque and within 3 of the middle one in
    // each channel. Whatever the filter mixes then comes out near that colour.
    for (int j = ty - ry; j <= ty + ry; ++j)
        for (int i = tx - rx; i <= tx + rx; ++i) {
            const auto o = texel(i, j);
            if (o[3] != 255) return std::nullopt;
            for (int k = 0; k < 3; ++k)
                if (std::abs(o[k] - c[k]) > 3) return std::nullopt;
        }
    // The tint multiplies the texel, channel by channel.
    return teste::Cor{static_cast<int>(std::lround(c[0] * q.r)), static_cast<int>(std::lround(c[1] * q.g)),
                      static_cast<int>(std::lround(c[2] * q.b))};
}

// The margin of 2 pixels keeps the soft rims of the glyphs out of the comparison as well.
bool sob_texto(const std::vector<gfx::GlyphQuad>& glifos, float x, float y) {
    return std::any_of(glifos.begin(), glifos.end(), [&](const gfx::GlyphQuad& g) {
        return x >= g.x - 2 && x <= g.x + g.w + 2 && y >= g.y - 2 && y <= g.y + g.h + 2;
    });
}

// Every quad's centre whose colour can be told, checked on the read-back; how many were.
std::size_t conferir_quads(const imagem::RgbaImage& img, const std::vector<app::LoteGui>& lotes,
                           const std::vector<gfx::GlyphQuad>& glifos, const Imagens& im) {
    // The number of checks is returned so that a test can demand a minimum; if quads were skipped
    // one after another, the test would otherwise pass without having compared anything.
    std::size_t conferidos = 0;
    for (const auto& l : lotes)
        for (const auto& q : l.quads) {
            const float cx = q.x + q.w / 2, cy = q.y + q.h / 2;
            if (cx < 0 || cy < 0 || cx >= static_cast<float>(img.width) || cy >= static_cast<float>(img.height)) continue;
            if (sob_texto(glifos, cx, cy)) continue;
            const auto x = static_cast<std::uint32_t>(cx), y = static_cast<std::uint32_t>(cy);
            const auto esperado = previsto(lotes, im, x, y);
            if (!esperado) continue;
            ++conferidos;
            // 12 steps of a channel are allowed for filtering and rounding.
            EXPECT_TRUE(teste::perto(teste::pixel(img, x, y), *esperado, 12)) << "quad em " << x << "," << y;
        }
    return conferidos;
}

// Glyphs (not their shadows) with at least one pixel of their colour on screen.
double glifos_legiveis(const imagem::RgbaImage& img, const std::vector<gfx::GlyphQuad>& glifos) {
    std::size_t vistos = 0, total = 0;
    for (const auto& g : glifos) {
        // A shadow is told by its dark colour, with the three channels adding up to less than 0.3.
        // Glyphs under one pixel in size are left out too.
        if (g.r + g.g + g.b < 0.3f || g.w < 1 || g.h < 1) continue;
        ++total;
        const teste::Cor cor{static_cast<int>(g.r * 255), static_cast<int>(g.g * 255), static_cast<int>(g.b * 255)};
        bool visto = false;
        // The search stops at the first fitting pixel and is clipped to the picture, since a glyph
        // may stick out of the window.
        for (auto y = static_cast<std::uint32_t>(std::max(g.y, 0.0f)); !visto && y < std::min<float>(g.y + g.h, img.height); ++y)
            for (auto x = static_cast<std::uint32_t>(std::max(g.x, 0.0f)); !visto && x < std::min<float>(g.x + g.w, img.width); ++x) {
                const teste::Cor p = teste::pixel(img, x, y);
                // The wide tolerance of 40 is for the smoothed strokes of small text, which seldom
                // reach the full colour.
                visto = std::abs(p.r - cor.r) <= 40 && std::abs(p.g - cor.g) <= 40 && std::abs(p.b - cor.b) <= 40;
            }
        if (visto) ++vistos;
    }
    // Without glyphs the share is 0, so a blank screen fails a check for more than 0.9.
    return total == 0 ? 0 : static_cast<double>(vistos) / static_cast<double>(total);
}

// The lobby page with the texts a room list shows, the menu bar over it.
struct TelaDoSalao : telas::Screen {
    void draw(telas::ScreenContext&, UiFrame& f) override {
        f.layouts = {"ready_phaselobby"};
        f.set_text("lbServer", "Servidor Brasil 1", "");
        f.set_text("lbPing", "32 ms", "c");
        for (int i = 1; i <= 10; ++i) {
            // The formatted strings are temporaries, so the frame is given ownership of them; the
            // literals above live on by themselves.
            f.set_text_owned(fmt::format("lbSlotTitle{}", i), fmt::format("Sala {} - todos contra todos", i), "");
            f.set_text_owned(fmt::format("lbSlotMap{}", i), "arena", "c");
            f.overrides.clickable.insert(fmt::format("lbSlot{}", i));
        }
    }
    void on_action(telas::ScreenContext&, std::string_view) override {}
};

class NaJanela : public teste::LacoComRelogio, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    // The size goes into the name handed to the base, so the two sizes do not share one.
    NaJanela() : LacoComRelogio(fmt::format("{}x{}", GetParam().first, GetParam().second)) {}
    void antes_da_janela() override { srv_ = std::make_unique<teste::ServicoTeste>("telas_desenho"); }

    std::uint32_t W() const { return static_cast<std::uint32_t>(GetParam().first); }
    std::uint32_t H() const { return static_cast<std::uint32_t>(GetParam().second); }
    gfx::Renderer& r() { return *t->s.gl->renderer; }
    // One frame 16 ms after the last, with what its overlay drew.
    imagem::RgbaImage quadro() {
        // The test clock moves by hand, 16 ms a frame, so what depends on it does not vary with
        // the speed of the machine.
        relogio->avancar(16ms);
        a().frame(r(), W(), H(), 1.0f / 60);
        return r().read_pixels(W(), H());
    }
    void capturar() {
        // The layer is called while the frame is being drawn, when painter and batches exist; what
        // the checks need is copied out. The reader is built on the first call, because the App's
        // font is known only then.
        a().test_layer = [this](app::Quadro2d& q) {
            glifos_ = q.painter.glyphs;
            lotes_ = q.gui_batches;
            if (!leitor_) leitor_.emplace(*q.painter.font);
            texto_ = leitor_->tudo(q.painter);
        };
    }
    // Frames until `pronto`, in real time with a bound (the fetches run on the pool).
    bool quadros_ate(const std::function<bool()>& pronto) {
        // The condition draws a frame each time it is asked, and that is what moves the loading
        // on. The bound is in real time because the service and the pool do not follow the test
        // clock.
        return teste::esperar_ate([&] {
            quadro();
            return pronto();
        });
    }

    std::unique_ptr<teste::ServicoTeste> srv_;
    std::vector<gfx::GlyphQuad> glifos_;
    std::vector<app::LoteGui> lotes_;
    std::string texto_;
    std::optional<Leitor> leitor_;   // on the App's own font
};

TEST_P(NaJanela, WaitsThenDrawsTheLayoutFromTheService) {
    // The delay must be in place before the first frame, or the layouts could arrive before the
    // waiting text has been seen.
    srv_->servico->regra({.caminho = "/static/v37/screens/*", .atraso_ms = 600});
    telas::ScreenManager& m = *a().screens;
    m.forced_visible = true;
    // The test's screen takes the place of the current one, so the page shown does not depend on
    // what the App would draw there.
    m.screens[m.current] = std::make_unique<TelaDoSalao>();
    m.context.nickname = "Tarvix";
    m.context.account = *lib::parse_json(R"({"gold":1200,"cash":35,"stats":{"exp":1500,"rank":3}})");
    capturar();

    imagem::RgbaImage img = quadro();
    img = quadro();   // the waiting text's glyphs are in the atlas from the second frame on
    ASSERT_TRUE(contem(texto_, "Carregando...")) << "the layouts are held back for 600 ms: " << texto_;
    // Looks for the waiting text's colour in the pixels under its glyphs, so a text that was only
    // recorded and not shown is caught.
    int claros = 0;
    for (const auto& g : glifos_)
        for (auto y = static_cast<std::uint32_t>(g.y); y < static_cast<std::uint32_t>(g.y + g.h); ++y)
            for (auto x = static_cast<std::uint32_t>(g.x); x < static_cast<std::uint32_t>(g.x + g.w); ++x)
                if (teste::perto(teste::pixel(img, x, y), kTextoDeEspera, 30)) ++claros;
    EXPECT_GT(claros, 10);

    // Everything arrives: the page, the menu bar, their atlas, the skins of the side buttons.
    ASSERT_TRUE(quadros_ate([&] {
        // Waiting for the text to vanish is not enough: the skins do not hold the screen back and
        // may arrive later.
        return !contem(texto_, "Carregando") && a().lobby_skins.loaded && m.store.texture("skin/wide_b") &&
               m.store.texture("skin/btn_p");
    })) << texto_;
    // The lobby must use the very handles of the store, not textures loaded a second time.
    for (std::size_t i = 0; i < lobby::kLobbySkins.size(); ++i)
        EXPECT_EQ(a().lobby_skins.textures[i], m.store.texture(fmt::format("skin/{}", lobby::kLobbySkins[i].name))->handle);
    // New texts have come in, so as above one more frame goes by before the pixels are read.
    quadro();
    img = quadro();
    EXPECT_TRUE(contem(texto_, "ServidorBrasil1"));
    EXPECT_TRUE(contem(texto_, "RANKEAD")) << texto_;   // shortened to its button
    EXPECT_TRUE(contem(texto_, "1200"));
    const Imagens im = imagens_da_loja(m.store);
    // Makes sure that the page's atlas was found among the pictures. Without it most of the quads
    // would have no prediction.
    ASSERT_TRUE(im.contains(m.store.texture("gui_comum")->handle));
    EXPECT_GT(conferir_quads(img, lotes_, glifos_, im), 30u);
    EXPECT_GT(glifos_legiveis(img, glifos_), 0.9);
    // The side button is placed in units of 1/384 of the height: at 600 high the point (30, 170)
    // is the pixel (46.9, 265.6).
    EXPECT_EQ(pintor::box_at(a().hit_boxes, 30.0f * H() / 384, 170.0f * H() / 384)->action, "t:ir_rk");

    // The README's pictures, into the folder TARVIX_FOTOS_GUI names: the page, then the
    // drawer open over it.
    if (auto pasta = lib::env::get("TARVIX_FOTOS_GUI"); pasta && W() == 800) {
        // An ASSERT in here leaves the lambda and not the test, which goes on after the failure is
        // recorded.
        const auto gravar = [&](const imagem::RgbaImage& foto, const char* nome) {
            auto png = imagem::encode_png(foto);
            ASSERT_TRUE(png) << png.error();
            ASSERT_TRUE(lib::write_file_atomic(std::filesystem::path(*pasta) / nome, *png));
        };
        gravar(img, "gui_salao.png");
        m.drawer_open = true;
        // One frame goes by before the picture is taken, for the glyphs the drawer adds.
        quadro();
        gravar(quadro(), "gui_gaveta.png");
        m.drawer_open = false;
    }

    // A GPU re-creation drops the lobby skins; the next menu frame takes them again.
    a().recreate_gpu_resources(r());
    EXPECT_FALSE(a().lobby_skins.loaded);
    quadro();
    EXPECT_TRUE(a().lobby_skins.loaded);
}

TEST_P(NaJanela, OptionsWindowOverAMatchFrame) {
    telas::ScreenManager& m = *a().screens;
    // Out of a match the window's layout and what it needs are fetched ahead.
    ASSERT_TRUE(quadros_ate([&] {
        const auto l = m.layouts_loaded.find("popup_option");
        if (l == m.layouts_loaded.end()) return false;
        for (const auto& at : l->second.atlases())
            if (!m.store.texture(at)) return false;
        return m.store.texture("skin/btn") && m.store.texture("skin/frame") && m.store.texture("skin/wide_b");
    }));
    teste::treino_vazio(a());
    capturar();
    quadro();
    // The match without the window, kept to compare the dimming with.
    const imagem::RgbaImage antes = quadro();
    a().match->esc_menu = true;
    // The control page: its gauges and steppers carry no text over their centres.
    opcoes::OptionsWindowState janela;
    janela.section = 4;
    a().match->options_window = janela;
    // The first frame brings the window's glyphs into the atlas, the second is the one compared.
    quadro();
    const imagem::RgbaImage img = quadro();
    EXPECT_FALSE(contem(texto_, "Carregando"));
    ASSERT_FALSE(lotes_.empty());
    // Beside the window the match frame, dimmed by half.
    const std::uint32_t x = 2, y = H() / 2;
    const teste::Cor c = teste::pixel(antes, x, y);
    // Black at 0.5 over the match halves each channel: 100 becomes 50, give or take 3.
    EXPECT_TRUE(teste::perto(teste::pixel(img, x, y), {c.r / 2, c.g / 2, c.b / 2}, 3));
    EXPECT_EQ(pintor::box_at(a().hit_boxes, 2, static_cast<float>(y))->action, "op:modal");
    // Only the open page's widgets are drawn: the game page's switch takes no click.
    EXPECT_GT(conferir_quads(img, lotes_, glifos_, imagens_da_loja(m.store)), 12u);
    // A widget of another page must not leave its click region behind, where it would react
    // without being seen. The button of the open page shows that regions are made at all.
    EXPECT_TRUE(std::none_of(a().hit_boxes.begin(), a().hit_boxes.end(),
                             [](const auto& b) { return b.action == "op:opPlayHit"; }));
    EXPECT_TRUE(std::any_of(a().hit_boxes.begin(), a().hit_boxes.end(),
                            [](const auto& b) { return b.action == "op:opControlFovNext"; }));
}

// Both sizes are 4:3; at 384 high a layout unit is exactly one pixel, at 600 it is 1.5625, so
// whole and broken scales are both covered. The size names the case, as in "800x600".
INSTANTIATE_TEST_SUITE_P(Tamanhos, NaJanela, ::testing::Values(std::pair{800, 600}, std::pair{512, 384}),
                         [](const auto& i) { return fmt::format("{}x{}", i.param.first, i.param.second); });

}  // namespace
