// The HTTPS client of the content service: plain files with a 24-hour file cache, the same
// without cache, and converted assets by endpoint and query with a permanent cache, "404"
// markers, the model-container completeness check, three attempts and a fetch counter.
// Every address is built on the active service domain at the moment of the request.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rede/web.hpp"

namespace content {

using Bytes = std::vector<std::uint8_t>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Converted-asset fetch calls on non-stub clients (hits, downloads, failures); the loading
// screen sets it to 0 and reads it.
extern std::atomic<std::uint32_t> fetch_count;
// Requests (plain, text or asset, cache hits included) that real clients made on the calling
// thread since it started: the frame thread must make none, since each one stalls a frame.
std::uint32_t fetches_on_this_thread();

// Bodies larger than this are refused (the service never sends assets near it).
inline constexpr std::size_t LIMITE_CORPO = 256u << 20;
inline constexpr std::chrono::hours VALIDADE_CACHE{24};

class ContentClient {
public:
    // `new` of the design (a keyword here): creates the cache directory (failures ignored)
    // and the agent. Never fails. An answer longer than `limite_corpo` is dropped with a
    // log line naming its address.
    static ContentClient new_client(const std::filesystem::path& cache_dir, std::size_t limite_corpo = LIMITE_CORPO);
    // A client that answers `get` from the map and "anims" assets from their query; it has
    // no cache folder and writes nothing.
    static ContentClient new_stub(std::map<std::string, Bytes> stub);

    // A plain file by path ("/static/..."), through the 24-hour cache; stale cache on failure.
    std::expected<Bytes, std::string> get(const std::string& path);
    // `get` past a fresh cache file: for a body that came whole but could not be read, which
    // the cache would otherwise give back for a day. The answer replaces the cache file.
    std::expected<Bytes, std::string> get_fresh(const std::string& path);
    // The same without cache or stub.
    std::expected<Bytes, std::string> get_text(const std::string& path);
    // A converted asset by endpoint and the caller's query pairs. Each failed attempt is
    // logged, except for clip lists ("anims"), whose failures only give fewer clips.
    std::expected<Bytes, std::string> get_asset(const std::string& endpoint, const Pairs& pairs);

    // Entries appended by the stub for each clip-list request ("file|match").
    std::vector<std::string> request_log() const;
    const std::filesystem::path& cache_dir() const { return cache_dir_; }
    // The cache file of a plain path: "st_" + path with "/" turned into "_".
    std::filesystem::path cache_file(const std::string& path) const;

    ContentClient(ContentClient&& o) noexcept;
    ContentClient& operator=(ContentClient&& o) noexcept;

private:
    explicit ContentClient(std::filesystem::path dir, std::size_t limite_corpo = LIMITE_CORPO);
    std::filesystem::path cache_dir_;
    std::size_t limite_corpo_;
    // Idle agents: a request borrows one (or makes one) so that loader threads sharing the
    // client fetch in parallel; one agent serves one request at a time.
    std::unique_ptr<std::mutex> agents_m_ = std::make_unique<std::mutex>();
    std::vector<web::Agente> agents_;
    web::Resposta fetch(const std::string& url);
    std::expected<Bytes, std::string> get_cached(const std::string& path, bool past_fresh_cache);
    std::optional<std::map<std::string, Bytes>> stub_;
    mutable std::mutex log_m_;
    std::vector<std::string> log_;
};

// Form encoding: letters, digits and "*-._" stay, blank -> "+", other bytes -> "%XX".
std::string form_encode(std::string_view s);
// The canonical query of an asset: caller pairs, alias "mv", texture "cv", "v"="1", sorted,
// form-encoded. Pack writers name asset files by it.
std::string asset_query(std::string_view endpoint, const Pairs& pairs);
// The two FNV-1a 32-bit hashes over the UTF-16 units of the text, as 16 hex digits.
std::string asset_hash(std::string_view hash_text);
// "https://<active domain>/a/<endpoint>/<hash>?<query>&f=2".
std::string asset_url(std::string_view endpoint, const Pairs& pairs);
// Appends "endpoint\thash\tbytes\n" to the file named by KV_MANIFEST, when set.
void append_manifest(std::string_view endpoint, std::string_view hash, std::size_t bytes);
// The pairs as written in error texts: [("k", "v"), ...].
std::string render_pairs(const Pairs& pairs);

}  // namespace content
