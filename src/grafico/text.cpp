/*
 * Turns text into textured quads. Loading parses a primary font and fills the atlas with the usual
 * characters; after that each text is translated, decoded from UTF-8 and looked up character by
 * character, and a character not yet cached is rasterised, placed by the shelf packer and copied
 * into the atlas. Measuring takes the same path, so it too can add glyphs and raise the dirty
 * flag. The only state shared between threads is the fallback list, which the loader builds
 * privately and publishes whole through one atomic pointer.
 */
#include "grafico/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>

#include "grafico/i18n.hpp"
#include "nucleo/lib.hpp"
#include "nucleo/trabalhadores.hpp"

namespace text {

namespace {

constexpr float kLado = static_cast<float>(gfx::kAtlasSide);

// Rasterised up front after ASCII: the accented letters and symbols of the game's texts.
constexpr std::u32string_view kComuns = U"ÁÀÂÃÉÊÍÓÔÕÚÇáàâãéêíóôõúçÑñ°•★♥✓×←→↑↓·";

// Calls `f` with each character of the text; ill-formed bytes come as U+FFFD.
template <class F>
void each_char(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    // `U8_NEXT` works with 32-bit signed indices, so anything past INT32_MAX bytes is left out.
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        // Moves `i` past the character, by at least one byte even on ill-formed input, so the loop
        // ends; `c` is then negative.
        U8_NEXT(p, i, n, c);
        f(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
}

// Copies a rendered FreeType bitmap into rows of one coverage byte.
std::vector<std::uint8_t> coverage_of(const FT_Bitmap& b) {
    const std::uint32_t w = b.width, h = b.rows;
    std::vector<std::uint8_t> out(std::size_t{w} * h, 0);
    // The pitch is the distance in bytes between rows and may exceed the width because of padding,
    // so rows are copied one at a time into the tightly packed output.
    const int pitch = b.pitch;
    for (std::uint32_t y = 0; y < h; ++y) {
        // A negative pitch means the rows go from the bottom up in memory.
        const std::uint8_t* row = pitch >= 0 ? b.buffer + std::ptrdiff_t{pitch} * y
                                             : b.buffer + std::ptrdiff_t{-pitch} * (h - 1 - y);
        std::uint8_t* dst = out.data() + std::size_t{w} * y;
        switch (b.pixel_mode) {
            case FT_PIXEL_MODE_GRAY:
                std::memcpy(dst, row, w);
                break;
            case FT_PIXEL_MODE_MONO:
                // One bit per pixel, highest bit first: pixel 10 is in byte 1 under mask 0x80 >> 2
                // = 0x20. It is widened to 0 or 255 to match the grey coverage.
                for (std::uint32_t x = 0; x < w; ++x) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                break;
            case FT_PIXEL_MODE_BGRA:
                // Only the fourth byte, alpha, is kept: the atlas has one channel, so a coloured
                // glyph becomes a silhouette in the text's colour.
                for (std::uint32_t x = 0; x < w; ++x) dst[x] = row[x * 4 + 3];
                break;
            default:
                break;   // other modes are not asked for: the glyph stays blank
        }
    }
    return out;
}

}  // namespace

// ---- Font ------------------------------------------------------------------------------

struct Font::Impl {
    std::vector<std::uint8_t> bytes;   // FreeType reads the face from these for its whole life
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // The face goes before the library that made it, and `bytes` is freed only after this body has
    // run. Either handle may still be null when parsing stopped early.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because `Impl` is incomplete in the header,
// where `unique_ptr` could not delete it.
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::expected<Font, std::string> Font::parse(std::vector<std::uint8_t> bytes) {
    auto impl = std::make_unique<Impl>();
    // The bytes must be in their final place before the face is opened, since FreeType keeps a
    // pointer into them. Moving a `Font` later moves only the pointer to `Impl`, so that address
    // stays good. Each early return below releases whatever was opened so far.
    impl->bytes = std::move(bytes);
    if (FT_Init_FreeType(&impl->lib) != 0) return std::unexpected(std::string("fonte: FreeType nao iniciou"));
    if (impl->bytes.size() > kMaxFonte) return std::unexpected(std::string("fonte grande demais"));
    if (FT_New_Memory_Face(impl->lib, impl->bytes.data(), static_cast<FT_Long>(impl->bytes.size()), 0,
                           &impl->face) != 0)
        return std::unexpected(std::string("fonte invalida"));
    // A width of 0 means the same as the height. A face that holds only fixed bitmap sizes can
    // fail here.
    if (FT_Set_Pixel_Sizes(impl->face, 0, static_cast<FT_UInt>(kPixels)) != 0)
        return std::unexpected(std::string("fonte sem tamanho de 40 px"));
    return Font(std::move(impl));
}

std::expected<Font, std::string> Font::from_file(const std::filesystem::path& path) {
    auto t = lib::read_file(path, kMaxFonte);
    if (!t) return std::unexpected(fmt::format("fonte ilegivel: {}", path.string()));
    return parse(std::vector<std::uint8_t>(t->begin(), t->end()));
}

std::uint32_t Font::index(char32_t ch) const { return FT_Get_Char_Index(impl_->face, ch); }

Bitmap Font::rasterize(std::uint32_t glyph_index) const {
    Bitmap b;
    FT_Face f = impl_->face;
    // Unhinted: the glyphs are drawn scaled, so the outline's own shape and advance serve best.
    if (FT_Load_Glyph(f, glyph_index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return b;
    // The slot belongs to the face and is overwritten by the next load, so everything needed is
    // copied into `b`.
    const FT_GlyphSlot g = f->glyph;
    b.width = g->bitmap.width;
    b.height = g->bitmap.rows;
    b.xmin = static_cast<float>(g->bitmap_left);
    // `bitmap_top` is the height of the top row above the baseline: a top of 28 with 35 rows gives
    // -7, a glyph that descends 7 pixels.
    b.ymin = static_cast<float>(g->bitmap_top) - static_cast<float>(b.height);
    // The linear advance is 16.16 fixed point and the other 26.6: 1474560 / 65536 and 1440 / 64
    // are both 22.5 pixels.
    b.advance = g->linearHoriAdvance != 0 ? static_cast<float>(g->linearHoriAdvance) / 65536.0f
                                          : static_cast<float>(g->advance.x) / 64.0f;
    // A blank such as the space ends with size 0 but keeps its advance, so it still moves the pen.
    if (b.width > 0 && b.height > 0 && g->bitmap.buffer) b.coverage = coverage_of(g->bitmap);
    else b.width = b.height = 0;
    return b;
}

std::optional<float> Font::ascent() const {
    const FT_Face f = impl_->face;
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
    // An `units_per_EM` of 0 would divide by zero below. As an example, an ascender of 1900 in
    // 2048 units gives 1900 x 40 / 2048, about 37.1 pixels.
    if (!hhea || f->units_per_EM == 0) return std::nullopt;
    return static_cast<float>(hhea->Ascender) * kPixels / static_cast<float>(f->units_per_EM);
}

// ---- Font lists ------------------------------------------------------------------------

FallbackList::~FallbackList() { delete fonts_.load(); }

bool FallbackList::set(std::vector<Font> fonts) {
    auto* novo = new std::vector<Font>(std::move(fonts));
    const std::vector<Font>* nenhum = nullptr;
    // The exchange succeeds only while the pointer is null. Its release half pairs with the
    // acquire in `get`, so a reader that sees the pointer also sees the finished fonts. The loser
    // deletes its own copy, which no reader has seen.
    if (fonts_.compare_exchange_strong(nenhum, novo, std::memory_order_acq_rel, std::memory_order_acquire))
        return true;
    delete novo;
    return false;
}

FallbackList& process_fallbacks() {
    static FallbackList* l = new FallbackList;
    return *l;
}

std::vector<std::filesystem::path> primary_font_paths() {
    return {
        "C:/Windows/Fonts/tahomabd.ttf",
        "C:/Windows/Fonts/tahoma.ttf",
        "C:/Windows/Fonts/arial.ttf",
        "/system/fonts/Roboto-Bold.ttf",
        "/system/fonts/Roboto-Regular.ttf",
        "/system/fonts/DroidSans.ttf",
        // Linux: fonts-dejavu-core, bold first like the game's own first choice.
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    };
}

// Order matters: when several of these fonts map a character, the earliest one that loaded draws
// it.
std::vector<std::filesystem::path> fallback_font_paths() {
    return {
        "C:/Windows/Fonts/msyh.ttc",
        "C:/Windows/Fonts/seguisym.ttf",
        "C:/Windows/Fonts/segoeui.ttf",
        "C:/Windows/Fonts/leelawui.ttf",
        "C:/Windows/Fonts/malgun.ttf",
        "/system/fonts/NotoSansCJK-Regular.ttc",
        "/system/fonts/NotoSansThai-Regular.ttf",
        "/system/fonts/NotoSansSymbols-Regular-Subsetted.ttf",
        "/system/fonts/NotoSansSymbols2-Regular.ttf",
        "/system/fonts/NotoSansArabic-Regular.ttf",
        "/system/fonts/DroidSansFallback.ttf",
        "/system/fonts/NotoColorEmoji.ttf",
        // Linux: DejaVu (fonts-dejavu-core) for what the bold face lacks, then Noto when
        // installed (fonts-noto-cjk, fonts-noto-core).
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
    };
}

void load_fallback_fonts(const std::vector<std::filesystem::path>& paths, FallbackList& list) {
    const auto inicio = lib::relogio()->agora();
    // Filled locally and handed over at the end, so readers see either no list or the complete
    // one.
    std::vector<Font> fonts;
    for (const auto& p : paths)
        if (auto f = Font::from_file(p)) fonts.push_back(std::move(*f));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lib::relogio()->agora() - inicio).count();
    lib::log(fmt::format("fontes reserva: {} em {} ms", fonts.size(), ms));
    list.set(std::move(fonts));
}

// ---- Atlas -----------------------------------------------------------------------------

std::optional<std::array<std::uint32_t, 2>> ShelfPacker::place(std::uint32_t w, std::uint32_t h) {
    // With the cursor at x = 1000, y = 1 and a shelf height of 30, a 40 x 35 glyph would end at
    // 1040, past 1022. It opens a new shelf at (1, 32), leaving x = 42 and height = 35.
    const bool nova = x + w > kLimite;
    const std::uint32_t px = nova ? 1 : x;
    const std::uint32_t py = nova ? y + height + 1 : y;
    // A glyph wider than a whole shelf would run past the atlas' columns: refused like a full atlas.
    if (py + h > kLimite || px + w > kLimite) return std::nullopt;
    // The cursor is written only after the room check, so a refused glyph changes nothing and a
    // smaller one may still fit.
    x = px + w + 1;
    y = py;
    height = nova ? h : std::max(height, h);
    return std::array{px, py};
}

// ---- FontCache -------------------------------------------------------------------------

FontCache::FontCache(Font primary, FallbackList* fallbacks)
    : primary_(std::move(primary)),
      fallbacks_(fallbacks),
      atlas_(std::size_t{gfx::kAtlasSide} * gfx::kAtlasSide, 0) {}

std::optional<FontCache> FontCache::load(const FontSources& sources) {
    std::optional<std::string> bytes;
    for (const auto& p : sources.primary)
        if ((bytes = lib::read_file(p, kMaxFonte))) break;
    if (!bytes) {
        lib::log("texto: nenhuma fonte principal legivel");
        return std::nullopt;
    }
    auto font = Font::parse(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!font) {
        lib::log(fmt::format("texto: {}", font.error()));
        return std::nullopt;
    }
    FallbackList* list = sources.fallbacks ? sources.fallbacks : &process_fallbacks();
    std::optional<FontCache> c(FontCache(std::move(*font), list));
    // Without horizontal metrics the baseline falls back to 32 of the 40 pixels.
    c->ascent_ = c->primary_.ascent().value_or(32.0f);
    // This range includes "?", which `glyph` relies on as its last resort. It is not filtered by
    // `has`, so a character the primary lacks gets that font's glyph 0.
    for (char32_t ch = 32; ch <= 126; ++ch) c->rasterize_glyph(c->primary_, ch);
    // Beyond ASCII only what the primary maps; the rest is left to the fallback fonts.
    for (char32_t ch : kComuns)
        if (c->primary_.has(ch)) c->rasterize_glyph(c->primary_, ch);
    // The application uploads the whole atlas when it makes its GPU resources.
    c->dirty_ = false;
    if (sources.start_loader && !list->get()) {
        try {
            // The paths are copied because the thread may outlive `sources`. The list is captured
            // as a bare pointer, so a caller's own list must outlive the loader.
            trabalhadores::iniciar([paths = sources.fallback, list] { load_fallback_fonts(paths, *list); });
        } catch (const std::system_error& e) {
            lib::fatal(fmt::format("texto: thread das fontes reserva nao criada: {}", e.what()));
        }
    }
    return c;
}

std::optional<GlyphInfo> FontCache::rasterize_glyph(const Font& font, char32_t ch) const {
    const Bitmap b = font.rasterize(font.index(ch));
    const auto pos = shelf_.place(b.width, b.height);
    if (!pos) return std::nullopt;
    const auto [x, y] = *pos;
    // Source rows are `b.width` bytes apart and atlas rows `kAtlasSide` bytes apart. A blank glyph
    // has no rows and copies nothing.
    for (std::uint32_t r = 0; r < b.height; ++r)
        std::memcpy(atlas_.data() + std::size_t{y + r} * gfx::kAtlasSide + x,
                    b.coverage.data() + std::size_t{r} * b.width, b.width);
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    const auto fw = static_cast<float>(b.width), fh = static_cast<float>(b.height);
    // Texture coordinates are fractions of the atlas side: a glyph 20 wide at x = 1 spans 1/1024
    // to 21/1024.
    const GlyphInfo g{{fx / kLado, fy / kLado, (fx + fw) / kLado, (fy + fh) / kLado}, fw, fh, b.xmin, b.ymin, b.advance};
    glyphs_.insert_or_assign(ch, g);
    dirty_ = true;
    return g;
}

// Returned by value, so later insertions into the cache cannot invalidate the result.
std::optional<GlyphInfo> FontCache::glyph(char32_t ch) const {
    if (auto it = glyphs_.find(ch); it != glyphs_.end()) return it->second;
    // Until the fallback list is loaded nothing is recorded: the character is tried again later.
    if (!missing_.contains(ch))
        if (const std::vector<Font>* list = fallbacks_->get()) {
            for (const Font& f : *list) {
                if (!f.has(ch)) continue;
                if (auto g = rasterize_glyph(f, ch)) return g;
                break;   // the atlas is full: no other font would fit either
            }
            // Final, because the list never changes once set: later lookups skip the font search.
            // This is reached when no font maps the character and also when the atlas had no room
            // for it.
            missing_.insert(ch);
        }
    if (auto it = glyphs_.find(U'?'); it != glyphs_.end()) return it->second;
    return std::nullopt;
}

float FontCache::measure(std::string_view text, float size) const {
    const i18n::Translated t = i18n::translate(text);
    float soma = 0;
    each_char(t.view(), [&](char32_t ch) {
        if (auto g = glyph(ch)) soma += g->advance;
    });
    // Advances are stored at 40 pixels: a sum of 100 at size 20 gives 50.
    return soma * size / kPixels;
}

void FontCache::draw_text(std::string_view text, float x, float y, float size, const Rgba& colour,
                          std::vector<gfx::GlyphQuad>& quads) const {
    const i18n::Translated t = i18n::translate(text);
    const float s = size / kPixels;
    // `y` is the top of the line, while glyphs hang from the baseline. At size 20 with an ascent
    // of 32 the baseline is y + 16; a glyph 28 high with `ymin` -7 then has its top at y + 16 - 21
    // x 0.5 = y + 5.5.
    const float baseline = y + ascent_ * s;
    float pen = x;
    // Nothing past the widest screen is drawn: a long text costs its quads up to there only.
    constexpr float kWidestScreen = 16384;
    each_char(t.view(), [&](char32_t ch) {
        // Leaves only the lambda: the remaining characters are still decoded but are neither
        // looked up nor drawn. The limit counts from the start of the text, not from the window's
        // edge.
        if (pen - x > kWidestScreen) return;
        const auto g = glyph(ch);
        if (!g) return;
        if (g->width > 0)
            quads.push_back({g->uv[0], g->uv[1], g->uv[2], g->uv[3], colour[0], colour[1], colour[2], colour[3],
                             pen + g->xmin * s, baseline - (g->height + g->ymin) * s, g->width * s, g->height * s});
        pen += g->advance * s;
    });
}

}  // namespace text
