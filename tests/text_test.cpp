// The text renderer with the DejaVu fonts of fonts-dejavu-core: shelf packing, the atlas
// filling up, measuring against the drawn quads, the "?" glyph, fallback fonts, and the
// glyphs drawn by the renderer on Mesa under Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "gl_teste.hpp"
#include "grafico/i18n.hpp"
#include "grafico/text.hpp"
#include "nucleo/lib.hpp"
#include "pasta_teste.hpp"

namespace {

namespace fs = std::filesystem;
using text::FontCache;
using text::FontSources;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
const fs::path kSans = kDejaVu / "DejaVuSans.ttf";
const fs::path kBold = kDejaVu / "DejaVuSans-Bold.ttf";
const fs::path kSerif = kDejaVu / "DejaVuSerif.ttf";   // lacks ★ and ✓
constexpr text::Rgba kBrancoTexto{1, 1, 1, 1};

// A font cache that starts no loader: the test fills `fallbacks` itself.
struct Fontes {
    text::FallbackList fallbacks;
    std::optional<FontCache> cache;
    explicit Fontes(fs::path primary = kBold) {
        FontSources s;
        s.primary = {std::move(primary)};
        s.fallbacks = &fallbacks;
        s.start_loader = false;
        cache = FontCache::load(s);
    }
    const FontCache& operator*() const { return *cache; }
    const FontCache* operator->() const { return &*cache; }
    void load_fallbacks(std::vector<fs::path> paths) { text::load_fallback_fonts(paths, fallbacks); }
};

std::vector<gfx::GlyphQuad> quads_of(const FontCache& f, std::string_view s, float x, float y, float size) {
    std::vector<gfx::GlyphQuad> q;
    f.draw_text(s, x, y, size, kBrancoTexto, q);
    return q;
}

// Row and column 0 and the last two of each stay blank.
::testing::AssertionResult empty_edges(std::span<const std::uint8_t> atlas) {
    for (std::uint32_t i = 0; i < gfx::kAtlasSide; ++i)
        for (std::uint32_t edge : {0u, 1022u, 1023u}) {
            if (atlas[std::size_t{edge} * gfx::kAtlasSide + i] != 0) return ::testing::AssertionFailure() << "linha " << edge;
            if (atlas[std::size_t{i} * gfx::kAtlasSide + edge] != 0) return ::testing::AssertionFailure() << "coluna " << edge;
        }
    return ::testing::AssertionSuccess();
}

bool same_uv(const text::GlyphInfo& a, const text::GlyphInfo& b) { return a.uv == b.uv; }

// ---- Shelf packing --------------------------------------------------------------------------

TEST(Prateleira, GlyphsGoInShelvesWithOneEmptyColumnAndRow) {
    struct Passo {
        std::uint32_t w, h;
        std::optional<std::array<std::uint32_t, 2>> at;
    };
    using P = std::array<std::uint32_t, 2>;
    struct Case {
        text::ShelfPacker start;
        std::vector<Passo> steps;
        text::ShelfPacker end;
    };
    for (const auto& c : std::vector<Case>{
             // Side by side; the tallest glyph sets the next shelf; width 0 still moves by one.
             {{}, {{10, 20, P{1, 1}}, {5, 30, P{12, 1}}, {0, 0, P{18, 1}}, {4, 4, P{19, 1}}}, {24, 1, 30}},
             // A glyph exactly as wide as the room left fits; one pixel more opens a shelf.
             {{12, 1, 20}, {{1010, 8, P{12, 1}}}, {1023, 1, 20}},
             {{12, 1, 20}, {{1011, 8, P{1, 22}}}, {1013, 22, 8}},
             // The last rows: a glyph ending on row 1021 fits, one more row does not.
             {{1, 1000, 10}, {{5, 22, P{1, 1000}}, {5, 23, std::nullopt}}, {7, 1000, 22}},
             // A new shelf that would not fit leaves the cursor as it was.
             {{1000, 990, 20}, {{30, 12, std::nullopt}, {20, 30, P{1000, 990}}}, {1021, 990, 30}},
             // Wider than a whole shelf: refused.
             {{}, {{1022, 5, std::nullopt}, {1021, 5, P{1, 1}}}, {1023, 1, 5}},
         }) {
        text::ShelfPacker s = c.start;
        for (const auto& p : c.steps) EXPECT_EQ(s.place(p.w, p.h), p.at) << p.w << "x" << p.h;
        EXPECT_EQ(std::tie(s.x, s.y, s.height), std::tie(c.end.x, c.end.y, c.end.height));
    }
}

// ---- Loading -------------------------------------------------------------------------------

TEST(Carga, TheFirstReadablePrimaryFileIsTaken) {
    const teste::Pasta tmp("text");
    const fs::path lixo = tmp.p / "lixo.ttf";
    ASSERT_TRUE(lib::write_file_atomic(lixo, "isto nao e uma fonte"));
    struct Case {
        std::vector<fs::path> primary;
        bool built;
    };
    for (const auto& c : std::vector<Case>{{{tmp.p / "falta.ttf", kBold, kSerif}, true},
                                           {{tmp.p / "falta.ttf"}, false},
                                           {{}, false},
                                           {{lixo, kBold}, false}}) {   // read but not parsed: the rest is not tried
        text::FallbackList l;
        FontSources s;
        s.primary = c.primary;
        s.fallbacks = &l;
        s.start_loader = false;
        EXPECT_EQ(FontCache::load(s).has_value(), c.built) << c.primary.size();
    }
}

TEST(Carga, AsciiAndTheCommonSetAreRasterisedUpFront) {
    Fontes f;
    ASSERT_TRUE(f.cache);
    EXPECT_EQ(f->cached_glyphs(), 95u + 37u);   // DejaVu Sans Bold maps every one
    EXPECT_FALSE(f->dirty());                   // the first upload takes the whole atlas anyway
    EXPECT_NEAR(f->ascent(), 1901.0f * 40 / 2048, 1e-4);
    const auto a = f->atlas();
    ASSERT_EQ(a.size(), std::size_t{gfx::kAtlasSide} * gfx::kAtlasSide);
    EXPECT_GT(std::count_if(a.begin(), a.end(), [](std::uint8_t v) { return v > 0; }), 10000);
    EXPECT_TRUE(empty_edges(a));

    // The glyph's uv rectangle frames its coverage in the atlas.
    const auto m = f->glyph(U'M');
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->advance, 2608640.0f / 65536, 1e-3);   // DejaVu Sans Bold's 'M' at 40 px
    EXPECT_FLOAT_EQ((m->uv[2] - m->uv[0]) * 1024, m->width);
    EXPECT_FLOAT_EQ((m->uv[3] - m->uv[1]) * 1024, m->height);
}

// ---- Measuring and drawing ------------------------------------------------------------------

// What measure says is where the pen of the drawn quads goes.
TEST(Medida, MeasureIsWhereThePenOfTheQuadsGoes) {
    Fontes f;
    for (float size : {11.0f, 20.0f, 40.0f, 64.0f})
        for (std::string_view s : {"Matou Bia", "Vida: 100", "ÁÃ çõ★", "Wq|"}) {
            const auto q = quads_of(*f, std::string(s) + "M", 7, 3, size);
            const auto m = f->glyph(U'M');
            ASSERT_FALSE(q.empty());
            EXPECT_NEAR(q.back().x, 7 + f->measure(s, size) + m->xmin * size / 40, 1e-3) << s << " " << size;
            float soma = 0;
            for (char32_t ch : lib::utf8_to_u32(s)) soma += f->glyph(ch)->advance;
            EXPECT_NEAR(f->measure(s, size), soma * size / 40, 1e-3);
        }
    // One quad per visible character, in its colour, with its glyph's uv.
    std::vector<gfx::GlyphQuad> q;
    f->draw_text("Matou Bia", 0, 0, 20, {0.5f, 0.25f, 1, 0.75f}, q);
    ASSERT_EQ(q.size(), 8u);
    EXPECT_EQ(std::tie(q[0].r, q[0].g, q[0].b, q[0].a), std::make_tuple(0.5f, 0.25f, 1.0f, 0.75f));
    EXPECT_EQ((std::array{q[5].u_min, q[5].v_min, q[5].u_max, q[5].v_max}), f->glyph(U'B')->uv);
}

TEST(Medida, SpacesMeasureTheirAdvancesAndDrawNothing) {
    Fontes f;
    const auto space = f->glyph(U' ');
    ASSERT_TRUE(space);
    EXPECT_EQ(space->width, 0);
    EXPECT_NEAR(f->measure("    ", 20), 4 * space->advance / 2, 1e-4);
    EXPECT_TRUE(quads_of(*f, "    ", 0, 0, 20).empty());
    EXPECT_EQ(f->measure("", 20), 0);
}

TEST(Medida, TwiceTheSizeIsTwiceAsFarFromTheOrigin) {
    Fontes f;
    const float x = 13, y = 29;
    const auto a = quads_of(*f, "Rodada 2 de 5", x, y, 20);
    const auto b = quads_of(*f, "Rodada 2 de 5", x, y, 40);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_FLOAT_EQ(b[i].x - x, 2 * (a[i].x - x));
        EXPECT_FLOAT_EQ(b[i].y - y, 2 * (a[i].y - y));
        EXPECT_FLOAT_EQ(b[i].w, 2 * a[i].w);
        EXPECT_FLOAT_EQ(b[i].h, 2 * a[i].h);
    }
    EXPECT_FLOAT_EQ(f->measure("Rodada 2 de 5", 40), 2 * f->measure("Rodada 2 de 5", 20));
}

// Both measuring and drawing see the translated text.
TEST(Medida, TextsAreTranslatedBeforeMeasuringAndDrawing) {
    Fontes f;
    const float antes = f->measure("Matou Bia", 20);
    i18n::Translator::install(i18n::Translator::from_pairs("en", std::vector<std::pair<std::string, std::string>>{
                                                                     {"Matou {}", "Killed {}"}}));
    EXPECT_FLOAT_EQ(f->measure("Matou Bia", 20), f->measure("Killed Bia", 20));
    EXPECT_NE(f->measure("Matou Bia", 20), antes);
    EXPECT_EQ(quads_of(*f, "Matou Bia", 0, 0, 20).size(), 9u);   // "KilledBia"
    i18n::Translator::install(i18n::Translator{});
    EXPECT_FLOAT_EQ(f->measure("Matou Bia", 20), antes);
}

// ---- Fallback fonts and the "?" glyph ---------------------------------------------------------

TEST(Reserva, UnknownCharactersDrawAsTheQuestionMark) {
    Fontes f;
    f.load_fallbacks({kSans});
    const auto q = f->glyph(U'?');
    ASSERT_TRUE(q);
    for (char32_t ch : {U'中', U'ก', U'가'}) {
        const auto g = f->glyph(ch);
        ASSERT_TRUE(g);
        EXPECT_TRUE(same_uv(*g, *q));
        EXPECT_TRUE(f->is_missing(ch));
    }
    // In a text too: the middle quad is the "?", and measuring counts its advance.
    const auto quads = quads_of(*f, "a中b", 0, 0, 40);
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ((std::array{quads[1].u_min, quads[1].v_min, quads[1].u_max, quads[1].v_max}), q->uv);
    EXPECT_FLOAT_EQ(f->measure("a中b", 40), f->measure("a?b", 40));
    EXPECT_FALSE(f->dirty());   // nothing was added
    // Ill-formed UTF-8 is one replacement character (which DejaVu Sans draws).
    EXPECT_EQ(quads_of(*f, "a\xff" "b", 0, 0, 40).size(), 3u);
}

// The primary font is not asked after loading; a character outside the first set waits
// for the fallback list, and a common-set character the primary lacks is left to it.
TEST(Reserva, CharactersOutsideTheFirstSetComeFromTheFallbackList) {
    Fontes f(kSerif);
    ASSERT_TRUE(f.cache);
    EXPECT_EQ(f->cached_glyphs(), 95u + 35u);   // no ★ nor ✓ in DejaVu Serif
    const auto q = *f->glyph(U'?');
    for (char32_t ch : {U'ж', U'★'}) {
        EXPECT_TRUE(same_uv(*f->glyph(ch), q));
        EXPECT_FALSE(f->is_missing(ch));   // tried again once the list is there
    }
    EXPECT_FALSE(f->take_dirty());

    f.load_fallbacks({kSerif, kSans});   // ж from DejaVu Serif, the first that maps it; ★ from DejaVu Sans
    for (char32_t ch : {U'ж', U'★'}) {
        const auto g = f->glyph(ch);
        ASSERT_TRUE(g);
        EXPECT_FALSE(same_uv(*g, q));
        EXPECT_GT(g->width, 0);
        EXPECT_FALSE(f->is_missing(ch));
        EXPECT_TRUE(f->take_dirty());
        EXPECT_TRUE(same_uv(*f->glyph(ch), *g));   // cached: the atlas does not grow
        EXPECT_FALSE(f->take_dirty());
    }
    auto serif = text::Font::from_file(kSerif);
    ASSERT_TRUE(serif);
    EXPECT_NEAR(f->glyph(U'ж')->advance, serif->rasterize(serif->index(U'ж')).advance, 1e-4);
}

// Filled to the last shelf, the atlas refuses the next glyph: it becomes "?" for good and
// nothing of the atlas changes.
TEST(Reserva, AFullAtlasTurnsNewCharactersIntoQuestionMarks) {
    Fontes f;
    f.load_fallbacks({kSans});
    const auto sans = text::Font::from_file(kSans);
    ASSERT_TRUE(sans);
    const auto q = *f->glyph(U'?');
    std::vector<std::uint8_t> antes;
    text::ShelfPacker shelf;
    char32_t ch = 0x100;
    for (; ch < 0x10000; ++ch) {
        if (!sans->has(ch) || sans->rasterize(sans->index(ch)).width == 0) continue;
        if (f->shelf().y > 900) {   // near the bottom: keep what the refused call must not change
            antes.assign(f->atlas().begin(), f->atlas().end());
            shelf = f->shelf();
            (void)f->take_dirty();
        }
        if (same_uv(*f->glyph(ch), q)) break;
    }
    ASSERT_LT(ch, 0x10000u) << "o atlas nao encheu";
    ASSERT_FALSE(antes.empty());
    EXPECT_GT(f->cached_glyphs(), 500u);
    EXPECT_TRUE(f->is_missing(ch));
    EXPECT_FALSE(f->dirty());
    EXPECT_TRUE(std::equal(antes.begin(), antes.end(), f->atlas().begin()));
    EXPECT_EQ(std::tie(f->shelf().x, f->shelf().y, f->shelf().height), std::tie(shelf.x, shelf.y, shelf.height));
    EXPECT_TRUE(same_uv(*f->glyph(ch), q));   // from then on, from the missing set
    EXPECT_TRUE(empty_edges(antes));
}

TEST(Reserva, TheLoaderThreadSetsTheListOnceAndLogs) {
    const teste::Pasta tmp("text");
    const fs::path log = tmp.p / "log.txt";
    lib::open_log_file(log);
    const fs::path lixo = tmp.p / "lixo.ttf";
    ASSERT_TRUE(lib::write_file_atomic(lixo, "isto nao e uma fonte"));

    text::FallbackList l;
    FontSources s;
    s.primary = {kBold};
    s.fallback = {tmp.p / "falta.ttf", lixo, kSans};
    s.fallbacks = &l;
    const auto f = FontCache::load(s);
    ASSERT_TRUE(f);
    // A real wait: the thread reads and parses the files.
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!l.get() && std::chrono::steady_clock::now() < fim) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(l.get());
    EXPECT_EQ(l.get()->size(), 1u);
    EXPECT_FALSE(same_uv(*f->glyph(U'ж'), *f->glyph(U'?')));

    std::vector<text::Font> outra;
    outra.push_back(std::move(*text::Font::from_file(kSerif)));
    EXPECT_FALSE(l.set(std::move(outra)));
    EXPECT_EQ(l.get()->size(), 1u);

    lib::open_log_file(tmp.p / "fim.txt");
    std::ifstream in(log);
    std::vector<std::string> linhas;
    for (std::string x; std::getline(in, x);)
        if (x.starts_with("fontes reserva: ")) linhas.push_back(x);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_TRUE(linhas[0].starts_with("fontes reserva: 1 em ") && linhas[0].ends_with(" ms")) << linhas[0];
}

// ---- On Mesa, in both kinds of context --------------------------------------------------------

class DesenhoDeTexto : public ::testing::TestWithParam<plat::TipoContexto> {};

// "Matou {}" drawn white in DejaVu: coverage inside every glyph quad, background elsewhere.
TEST_P(DesenhoDeTexto, GlyphsShowWhereTheirQuadsAre) {
    constexpr std::uint32_t W = 320, H = 64;
    auto c = teste::ContextoGl::criar(GetParam(), W, H);
    ASSERT_TRUE(c) << c.error();
    gfx::Renderer& r = *(*c)->r;
    Fontes f;
    ASSERT_TRUE(r.upload_font_atlas(f->atlas()));
    r.draw_world(W, H, glm::vec3(0), glm::mat4(1), glm::mat4(1), {});
    const teste::Cor fundo = teste::pixel((*c)->ler(), 0, 0);

    const auto quads = quads_of(*f, "Matou {}", 10, 12, 32);
    ASSERT_EQ(quads.size(), 7u);
    r.draw_glyphs(W, H, quads);
    EXPECT_EQ(r.draw_calls, 1u);
    const auto img = (*c)->ler();

    auto png = imagem::encode_png(img);
    ASSERT_TRUE(png) << png.error();
    const fs::path foto = fs::path(TARVIX_BUILD_DIR) / "fotos" / ("texto_" + teste::nome_contexto(GetParam()) + ".png");
    fs::create_directories(foto.parent_path());
    ASSERT_TRUE(lib::write_file_atomic(foto, *png));

    auto aceso = [&](std::uint32_t x, std::uint32_t y) { return !teste::perto(teste::pixel(img, x, y), fundo, 8); };
    for (const auto& q : quads) {
        int n = 0, total = 0;
        for (auto y = static_cast<std::uint32_t>(q.y); y < q.y + q.h; ++y)
            for (auto x = static_cast<std::uint32_t>(q.x); x < q.x + q.w; ++x, ++total) n += aceso(x, y);
        EXPECT_GT(n, total / 10) << "quad em " << q.x;
    }
    // Nothing lit outside the quads (one pixel of filtering around them allowed).
    auto dentro = [&](std::uint32_t x, std::uint32_t y) {
        for (const auto& q : quads)
            if (x + 1 >= q.x && x <= q.x + q.w + 1 && y + 1 >= q.y && y <= q.y + q.h + 1) return true;
        return false;
    };
    int fora = 0;
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            if (!dentro(x, y)) fora += aceso(x, y);
    EXPECT_EQ(fora, 0);
    // The text ends where it measures.
    const float fim = 10 + f->measure("Matou {}", 32);
    for (std::uint32_t y = 0; y < H; ++y)
        for (auto x = static_cast<std::uint32_t>(fim) + 2; x < W; ++x) ASSERT_FALSE(aceso(x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Contextos, DesenhoDeTexto, ::testing::Values(plat::TipoContexto::Es20, plat::TipoContexto::Gl21),
                         [](const auto& info) { return teste::nome_contexto(info.param); });

}  // namespace
