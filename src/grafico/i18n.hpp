// Translation of the Portuguese texts the client draws. A dictionary fetched from the
// content service ("/static/i18n/<code>.json") becomes a `Translator`: exact entries, then
// "{}" pattern entries tried longest literal first, then the text line by line. One
// translator is installed process-wide behind a mutex; every measured or drawn text goes
// through `i18n::translate`, which answers from the translator's per-text cache.
#pragma once
#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace content {
class ContentClient;
}

namespace i18n {

// Texts outside this many bytes are never looked up (nor cached).
inline constexpr std::size_t kMinTexto = 2, kMaxTexto = 400;
// A store into a cache already holding more entries than this empties it first.
inline constexpr std::size_t kMaxCache = 20'000;
// Dictionary documents larger than this are refused as unusable.
inline constexpr std::size_t kMaxDicionario = 16u << 20;

// A source text with "{}" wildcards: prefix, then one literal segment after each "{}".
struct TranslatorPattern {
    std::string prefix;                  // before the first "{}"
    std::vector<std::string> segments;   // after each "{}" up to the next one or the end
    std::string template_text;           // the translation; each "{}" takes one capture
    // Bytes of prefix plus segments: patterns are tried longest first.
    std::size_t literal_length() const;
};

// Byte-keyed map that finds by string_view without building a string.
struct HashTexto {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using MapaTexto = std::unordered_map<std::string, V, HashTexto, std::equal_to<>>;

class Translator {
public:
    std::string language = "pt";               // normalised code; "pt" when empty
    std::vector<TranslatorPattern> patterns;   // longest literal first
    MapaTexto<std::string> exact;

    // No exact entry and no pattern: texts are never looked up.
    bool empty() const { return exact.empty() && patterns.empty(); }

    // The cached lookup (exact/patterns on the trimmed text, keeping its outer white space,
    // else line by line); misses are cached too. Not thread-safe: the installed translator
    // is only reached under the process-wide lock (`i18n::translate`, `i18n::lock_installed`).
    std::optional<std::string> lookup(std::string_view text);
    // Exact entry, then the first matching pattern; no cache.
    std::optional<std::string> lookup_core(std::string_view t) const;
    // Matches `rest` (what follows a pattern's prefix) against the segments, appending one
    // non-empty capture per segment; each capture is as short as the rest of the pattern
    // allows and the last segment must end the text. On failure `captures` is as given.
    static bool match_segments(std::span<const std::string> segments, std::string_view rest,
                               std::vector<std::string_view>& captures);

    // Normalises the code (trimmed, ASCII lower case; empty, "pt" or anything but ASCII
    // letters gives the empty translator without fetching), fetches and parses the
    // dictionary. Never fails: a missing or unusable dictionary logs
    // "i18n: sem dicionario <code>" and gives the empty translator. Blocks on the network.
    static Translator load(content::ContentClient& client, std::string_view code);
    // Members in order; empty translations and translations equal to their source skipped.
    static Translator from_pairs(std::string code, std::span<const std::pair<std::string, std::string>> members);
    // Makes it the process-wide translator, dropping the previous one and its cache.
    static void install(Translator translator);

    std::size_t cache_size() const { return cache_.size(); }

private:
    MapaTexto<std::optional<std::string>> cache_;   // untrimmed text -> answer (or known miss)
    std::optional<std::string> lookup_lines(std::string_view text) const;
};

// The text as it is shown: the caller's own text, untouched, or its translation.
class Translated {
public:
    explicit Translated(std::string_view original) : original_(original) {}
    Translated(std::string_view original, std::string translation)
        : original_(original), translation_(std::move(translation)) {}
    std::string_view view() const { return translation_ ? std::string_view(*translation_) : original_; }
    operator std::string_view() const { return view(); }
    bool translated() const { return translation_.has_value(); }

private:
    std::string_view original_;
    std::optional<std::string> translation_;
};

// The translation of `text` by the installed translator, or `text` itself (no copy) when
// none is installed, it is empty, or nothing matches. Any thread; takes the lock only when
// a non-empty translator is installed.
Translated translate(std::string_view text);

// The installed translator held under the process-wide lock, for drawers that look up
// several texts in a row. Converts to false when none was ever installed.
class Locked {
public:
    explicit operator bool() const { return t_ != nullptr; }
    Translator& operator*() const { return *t_; }
    Translator* operator->() const { return t_; }

private:
    friend Locked lock_installed();
    Locked(std::unique_lock<std::mutex> g, Translator* t) : g_(std::move(g)), t_(t) {}
    std::unique_lock<std::mutex> g_;
    Translator* t_;
};
Locked lock_installed();

// The dictionary loader's body: a content client on `cache_dir`, `Translator::load` with
// `code`, then `Translator::install` with the result (empty included). Blocks on the network.
void load_dictionary(const std::filesystem::path& cache_dir, std::string code);
// Starts `load_dictionary` on a one-shot detached thread; the error when the thread
// cannot be created (the application ends on it).
std::expected<void, std::string> start_dictionary_loader(std::filesystem::path cache_dir, std::string code);

}  // namespace i18n
