// The text renderer. Characters are rasterised once at 40 pixels (FreeType) into one
// 1024 x 1024 one-channel atlas packed in shelves; a text becomes a list of `GlyphQuad`
// that the renderer draws in one call. Every text is translated (`i18n::translate`) before
// it is measured or drawn, so both always agree.
// Fonts: a primary font read when the `FontCache` is built, with ASCII and the common
// accented letters and symbols rasterised up front; fallback fonts read by a one-shot
// background thread into a process-wide list set once. A character that no font has is
// drawn as "?".
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "grafico/gfx.hpp"

namespace text {

// Pixel size glyphs are rasterised at; drawing scales by size / kPixels.
inline constexpr float kPixels = 40.0f;
// Font files larger than this are not read.
inline constexpr std::size_t kMaxFonte = 64u << 20;

// One character's bitmap at 40 pixels, as the rasteriser gives it.
struct Bitmap {
    std::uint32_t width = 0, height = 0;
    float xmin = 0;                       // left edge from the pen
    float ymin = 0;                       // bottom edge above the baseline (negative: descends)
    float advance = 0;                    // pen advance
    std::vector<std::uint8_t> coverage;   // width x height, rows from the top
};

// One parsed font (first face of a collection, sized at 40 pixels). Each font owns its
// FreeType library and face, so fonts parsed on different threads share nothing; a font
// is used by one thread at a time.
class Font {
public:
    static std::expected<Font, std::string> parse(std::vector<std::uint8_t> bytes);
    // Reads (at most kMaxFonte bytes) and parses the file.
    static std::expected<Font, std::string> from_file(const std::filesystem::path& path);
    // The glyph index of a character; 0 when the character map lacks it.
    std::uint32_t index(char32_t ch) const;
    bool has(char32_t ch) const { return index(ch) != 0; }
    Bitmap rasterize(std::uint32_t glyph_index) const;
    // The ascent in pixels at 40 pixels, when the font carries horizontal line metrics.
    std::optional<float> ascent() const;

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A font list that goes once from "not loaded" to loaded and never changes after.
class FallbackList {
public:
    FallbackList() = default;
    FallbackList(const FallbackList&) = delete;
    FallbackList& operator=(const FallbackList&) = delete;
    ~FallbackList();
    // The fonts, or nullptr while not loaded. Lock-free.
    const std::vector<Font>* get() const { return fonts_.load(std::memory_order_acquire); }
    // Sets the list unless it was set already (then `fonts` are dropped); true when this call set it.
    bool set(std::vector<Font> fonts);

private:
    std::atomic<const std::vector<Font>*> fonts_{nullptr};
};
// The process's fallback list (never destroyed: a loader thread may outlive main).
FallbackList& process_fallbacks();

// The primary-font files in the order tried: the game's own list, then Linux paths.
std::vector<std::filesystem::path> primary_font_paths();
// The fallback-font files in list order: the game's own list, then Linux paths.
std::vector<std::filesystem::path> fallback_font_paths();

// Where a `FontCache` takes its fonts from.
struct FontSources {
    std::vector<std::filesystem::path> primary = primary_font_paths();
    std::vector<std::filesystem::path> fallback = fallback_font_paths();
    FallbackList* fallbacks = nullptr;   // nullptr: the process's list
    bool start_loader = true;            // start the loader thread when the list is not loaded
};

// Body of the fallback-font thread: parses each file in order (skipping what cannot be
// read or parsed), logs "fontes reserva: <n> em <ms> ms" and sets `list` (an empty list
// counts; if it was set meanwhile, these fonts are dropped).
void load_fallback_fonts(const std::vector<std::filesystem::path>& paths, FallbackList& list);

// The shelf cursor of the atlas: glyphs go left to right with one empty column between
// them; a glyph that does not fit opens a shelf one row below the tallest of the previous.
// Row and column 0 and the last two rows and columns are never used.
struct ShelfPacker {
    static constexpr std::uint32_t kLimite = 1022;
    std::uint32_t x = 1, y = 1, height = 0;
    // Top-left of a w x h glyph and the cursor moved past it; nothing (cursor unchanged)
    // when it does not fit.
    std::optional<std::array<std::uint32_t, 2>> place(std::uint32_t w, std::uint32_t h);
};

struct GlyphInfo {                       // one cached glyph, sizes at 40 pixels
    std::array<float, 4> uv{};           // u_min, v_min, u_max, v_max in the atlas
    float width = 0, height = 0;         // bitmap size
    float xmin = 0, ymin = 0;            // as in `Bitmap`
    float advance = 0;
};

using Rgba = std::array<float, 4>;

// Main thread only. Lookups are `const` (the cache and atlas fill in behind them) and are
// not thread-safe.
class FontCache {
public:
    // Reads the first readable primary file and parses it; nothing when none is readable or
    // that one does not parse. Rasterises ASCII and the common accented set, then starts
    // the fallback loader when the list is not loaded yet.
    static std::optional<FontCache> load(const FontSources& sources = {});

    // The glyph of a character: cached, else from the first fallback font that maps it, else
    // the glyph of "?" (nothing when "?" itself is absent).
    std::optional<GlyphInfo> glyph(char32_t ch) const;
    // Width in pixels of the translated text at `size` pixels (sum of advances, no kerning).
    float measure(std::string_view text, float size) const;
    // Appends the quads of the translated text with the line's top-left at (x, y); blank
    // glyphs add no quad, characters without glyph are skipped.
    void draw_text(std::string_view text, float x, float y, float size, const Rgba& colour,
                   std::vector<gfx::GlyphQuad>& quads) const;

    // The coverage bitmap (kAtlasSide x kAtlasSide, one byte a pixel, rows from the top).
    std::span<const std::uint8_t> atlas() const { return atlas_; }
    // Glyphs were added since the flag was last taken.
    bool dirty() const { return dirty_; }
    // Reads and clears the flag (the overlay does so before uploading).
    bool take_dirty() const { return std::exchange(dirty_, false); }
    float ascent() const { return ascent_; }
    const ShelfPacker& shelf() const { return shelf_; }
    bool is_missing(char32_t ch) const { return missing_.contains(ch); }
    std::size_t cached_glyphs() const { return glyphs_.size(); }

private:
    FontCache(Font primary, FallbackList* fallbacks);
    // Rasterises one character of `font` into the atlas and the glyph cache; nothing when
    // the atlas has no room for it.
    std::optional<GlyphInfo> rasterize_glyph(const Font& font, char32_t ch) const;

    Font primary_;
    FallbackList* fallbacks_;
    mutable std::unordered_map<char32_t, GlyphInfo> glyphs_;
    mutable std::vector<std::uint8_t> atlas_;
    mutable std::unordered_set<char32_t> missing_;
    float ascent_ = 32.0f;
    mutable ShelfPacker shelf_;
    mutable bool dirty_ = false;
};

}  // namespace text
