/*
 * Builds hashed addresses for converted assets and fetches them, as well as plain files, over
 * HTTPS with a disk cache in front. A plain file comes from a young cache file, else from the
 * network, else from an old cache file. An asset's cache file is named by the hash in its address,
 * so another query means another file and no age is checked. Network requests pass through fetch,
 * which borrows an agent from a list under a mutex, so threads can share one client. A stub client
 * answers get and get_asset from memory, before a counter, file or connection is touched.
 */
#include "rede/content.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "formatos/tvx.hpp"
#include "nucleo/config.hpp"
#include "nucleo/lib.hpp"
#include "rede/dominios.hpp"

namespace content {

std::atomic<std::uint32_t> fetch_count{0};

namespace {

// Requests of real clients made by this thread, cache hits included: both block it.
thread_local std::uint32_t fetches_here = 0;

Bytes para_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::optional<Bytes> ler(const std::filesystem::path& p) {
    auto t = lib::read_file(p, LIMITE_CORPO);
    if (!t) return std::nullopt;
    return para_bytes(*t);
}

// Fresh: written at most 24 h ago and not in the future.
bool fresco(const std::filesystem::path& p) {
    // The error_code form reports a missing file without throwing, so the caller sees absent and
    // stale alike.
    std::error_code ec;
    auto t = std::filesystem::last_write_time(p, ec);
    if (ec) return false;
    // The file clock may count from another epoch than the wall clock, so its time is converted
    // before the subtraction.
    auto escrito = std::chrono::file_clock::to_sys(t);
    auto idade = lib::relogio()->parede() - escrito;
    // Without the lower bound, a file dated a year ahead, as after the clock was set back, would
    // count as fresh for that year and a day more.
    return idade >= std::chrono::nanoseconds(0) && idade < VALIDADE_CACHE;
}

// Splits the configured comma list and drops empty items: "a,,b," gives a and b.
std::vector<std::string> texturas_cv() {
    std::vector<std::string> r;
    std::string_view s = config::texturas_cv;
    while (!s.empty()) {
        auto v = s.find(',');
        auto item = s.substr(0, v);
        if (!item.empty()) r.emplace_back(item);
        // On the last item v is npos, and v + 1 would wrap to 0: nothing would be removed and the
        // loop would not end.
        if (v == std::string_view::npos) break;
        s.remove_prefix(v + 1);
    }
    return r;
}

}  // namespace

// ---- Addresses -----------------------------------------------------------------------

std::string form_encode(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    // Read as unsigned, since std::isalnum must not be given a negative value. In UTF-8 text, "a
    // b/é" becomes "a+b%2F%C3%A9".
    for (unsigned char c : s) {
        if (std::isalnum(c) && c < 0x80)
            r += static_cast<char>(c);
        else if (c == '*' || c == '-' || c == '.' || c == '_')
            r += static_cast<char>(c);
        else if (c == ' ')
            r += '+';
        else
            r += fmt::format("%{:02X}", c);
    }
    return r;
}

std::string asset_query(std::string_view endpoint, const Pairs& pairs) {
    Pairs w = pairs;
    std::string juntos;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The blank keeps an alias from matching across two values: "du" and "zod" give "du zod",
        // not "duzod".
        if (i) juntos += ' ';
        juntos += pairs[i].second;
    }
    juntos = lib::to_lower(juntos);
    static constexpr std::pair<std::string_view, std::string_view> aliases[] = {
        {"duzod", "wyn1"}, {"showroom", "sr10"}, {"library", "nk5"}};
    // The first alias in table order wins, so at most one mv is added here: values with both
    // "library" and "duzod" get wyn1.
    for (auto [texto, mv] : aliases) {
        if (juntos.find(texto) != std::string::npos) {
            w.emplace_back("mv", mv);
            break;
        }
    }
    if (endpoint == "tex" && !pairs.empty()) {
        auto it = std::find_if(pairs.begin(), pairs.end(), [](auto& p) { return p.first == "path"; });
        if (it != pairs.end()) {
            // Never destroyed: a match load's texture workers may still ask while the process ends.
            static const auto& lista = *new const auto(texturas_cv());
            if (std::find(lista.begin(), lista.end(), it->second) != lista.end()) w.emplace_back("cv", "2");
        }
    }
    w.emplace_back("v", "1");
    // Sorting by key, then value, makes the query and its hash independent of the caller's order:
    // b=2, a=1 and a=1, b=2 both end as a=1&b=2&v=1.
    std::stable_sort(w.begin(), w.end());
    std::string q;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i) q += '&';
        q += form_encode(w[i].first) + "=" + form_encode(w[i].second);
    }
    return q;
}

std::string asset_hash(std::string_view texto) {
    std::uint32_t h1 = 0x811C9DC5u, h2 = config::fnv_base2;
    auto unidade = [&](std::uint32_t u) {
        // Xor comes before multiply, and the wrap at 32 bits is part of the result. The two runs
        // differ only in their start value.
        h1 = (h1 ^ u) * 16777619u;
        h2 = (h2 ^ u) * 16777619u;
    };
    for (char32_t c : lib::utf8_to_u32(texto)) {
        if (c >= 0x10000) {
            // A code point above 0xFFFF goes in as its surrogate pair: for 0x1F600 the rest is
            // 0xF600, which gives 0xD83D and then 0xDE00.
            unidade(0xD800u + ((c - 0x10000u) >> 10));
            unidade(0xDC00u + ((c - 0x10000u) & 0x3FFu));
        } else {
            unidade(c);
        }
    }
    return fmt::format("{:08x}{:08x}", h1, h2);
}

std::string asset_url(std::string_view endpoint, const Pairs& pairs) {
    std::string q = asset_query(endpoint, pairs);
    // The hash covers the endpoint and the encoded query but neither the domain nor "&f=2", so
    // cached assets stay valid when the active domain changes.
    std::string hash = asset_hash(std::string(endpoint) + "?" + q);
    return fmt::format("https://{}/a/{}/{}?{}&f=2", dominios::active_domain(), endpoint, hash, q);
}

void append_manifest(std::string_view endpoint, std::string_view hash, std::size_t bytes) {
    auto nome = lib::env::get("KV_MANIFEST");
    if (!nome) return;
    std::ofstream f(*nome, std::ios::app | std::ios::binary);
    if (!f) return;
    f << fmt::format("{}\t{}\t{}\n", endpoint, hash, bytes);
}

std::string render_pairs(const Pairs& pairs) {
    std::string r = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) r += ", ";
        r += "(" + lib::debug_str(pairs[i].first) + ", " + lib::debug_str(pairs[i].second) + ")";
    }
    return r + "]";
}

// ---- Client --------------------------------------------------------------------------

ContentClient::ContentClient(std::filesystem::path dir, std::size_t limite_corpo)
    : cache_dir_(std::move(dir)), limite_corpo_(limite_corpo) {
    std::error_code ec;
    // A stub passes an empty path and gets no folder.
    if (!cache_dir_.empty()) std::filesystem::create_directories(cache_dir_, ec);
}

// Written by hand because log_m_ cannot move. agents_m_ moves along with the agents, which leaves
// the source with a null pointer: no request may be running on it during the move, and none may be
// made through it afterwards.
ContentClient::ContentClient(ContentClient&& o) noexcept
    : cache_dir_(std::move(o.cache_dir_)), limite_corpo_(o.limite_corpo_), agents_m_(std::move(o.agents_m_)),
      agents_(std::move(o.agents_)), stub_(std::move(o.stub_)) {
    std::lock_guard g(o.log_m_);
    log_ = std::move(o.log_);
}

ContentClient& ContentClient::operator=(ContentClient&& o) noexcept {
    if (this == &o) return *this;
    cache_dir_ = std::move(o.cache_dir_);
    limite_corpo_ = o.limite_corpo_;
    agents_m_ = std::move(o.agents_m_);
    agents_ = std::move(o.agents_);
    stub_ = std::move(o.stub_);
    // Both logs are locked in one step, so two assignments in opposite directions cannot deadlock.
    std::scoped_lock g(log_m_, o.log_m_);
    log_ = std::move(o.log_);
    return *this;
}

web::Resposta ContentClient::fetch(const std::string& url) {
    std::optional<web::Agente> agent;
    {
        // The lock covers only the taking of an agent. Held over the request, it would make the
        // threads fetch one after another.
        std::lock_guard g(*agents_m_);
        if (!agents_.empty()) {
            agent.emplace(std::move(agents_.back()));
            agents_.pop_back();
        }
    }
    if (!agent)
        agent.emplace(web::Opcoes{.conectar = std::chrono::seconds(30), .total = std::chrono::milliseconds(0),
                                  .limite_corpo = limite_corpo_});
    auto r = agent->get(url);
    // Every caller turns the failure into its default, most without a line of their own.
    if (r.excedeu) lib::log(fmt::format("conteudo: {}: {}; resposta descartada", url, r.erro));
    // The agent goes back after a failed request too. A new one is made only when none is idle, so
    // the list grows no longer than the peak of simultaneous requests.
    std::lock_guard g(*agents_m_);
    agents_.push_back(std::move(*agent));
    return r;
}

ContentClient ContentClient::new_client(const std::filesystem::path& cache_dir, std::size_t limite_corpo) {
    return ContentClient(cache_dir, limite_corpo);
}

ContentClient ContentClient::new_stub(std::map<std::string, Bytes> stub) {
    ContentClient c{std::filesystem::path{}};
    // The optional being set is what marks a stub, so even an empty map makes one.
    c.stub_ = std::move(stub);
    return c;
}

std::vector<std::string> ContentClient::request_log() const {
    std::lock_guard g(log_m_);
    return log_;
}

std::filesystem::path ContentClient::cache_file(const std::string& path) const {
    // "/static/a.json" becomes "st__static_a.json", one flat name that needs no subfolder.
    std::string nome = path;
    std::replace(nome.begin(), nome.end(), '/', '_');
    return cache_dir_ / ("st_" + nome);
}

std::uint32_t fetches_on_this_thread() { return fetches_here; }

std::expected<Bytes, std::string> ContentClient::get(const std::string& path) { return get_cached(path, false); }

std::expected<Bytes, std::string> ContentClient::get_fresh(const std::string& path) { return get_cached(path, true); }

std::expected<Bytes, std::string> ContentClient::get_cached(const std::string& path, bool past_fresh_cache) {
    if (stub_) {
        auto it = stub_->find(path);
        if (it == stub_->end()) return std::unexpected(fmt::format("{} (stub)", path));
        return it->second;
    }
    ++fetches_here;
    auto arq = cache_file(path);
    // A fresh file that cannot be read is no error: control falls through to the network.
    if (!past_fresh_cache && fresco(arq))
        if (auto b = ler(arq)) return std::move(*b);
    auto r = fetch("https://" + dominios::active_domain() + path);
    if (r.ok) {
        // Replaced through a unique temporary name: concurrent loaders never tear it.
        (void)lib::write_file_atomic(arq, r.corpo);
        return para_bytes(r.corpo);
    }
    // A failure flagged leitura is reported at once. Other failures first try the cache file
    // whatever its age, since old content beats none.
    if (r.leitura) return std::unexpected(r.erro);
    if (auto b = ler(arq)) return std::move(*b);
    return std::unexpected(fmt::format("{}: {}", path, r.erro));
}

std::expected<Bytes, std::string> ContentClient::get_text(const std::string& path) {
    ++fetches_here;
    auto r = fetch("https://" + dominios::active_domain() + path);
    if (!r.ok) return std::unexpected(r.erro);
    return para_bytes(r.corpo);
}

std::expected<Bytes, std::string> ContentClient::get_asset(const std::string& endpoint, const Pairs& pairs) {
    if (stub_) {
        if (endpoint != "anims") return std::unexpected(fmt::format("{} (stub)", endpoint));
        std::string file, match;
        bool tem_file = false, tem_match = false;
        // With repeated keys the first "file" and the first "match" count.
        for (auto& [k, v] : pairs) {
            if (k == "file" && !tem_file) file = v, tem_file = true;
            if (k == "match" && !tem_match) match = v, tem_match = true;
        }
        {
            std::lock_guard g(log_m_);
            log_.push_back(fmt::format("{}|{}", file, match));
        }
        // One clip without tracks for each name in match: "run,,idle" gives two entries, run and
        // idle, and an empty match gives [].
        lib::Json arr = lib::Json::array();
        std::string_view resto = match;
        while (true) {
            auto v = resto.find(',');
            auto peca = resto.substr(0, v);
            if (!peca.empty()) arr.push_back({{"name", std::string(peca)}, {"tracks", lib::Json::array()}});
            if (v == std::string_view::npos) break;
            resto.remove_prefix(v + 1);
        }
        return para_bytes(lib::json_dump(arr));
    }
    // The destructor counts the call on every way out below, so the counter rises when a call
    // ends, not when it starts. Relaxed order is enough because no other data depends on the
    // number.
    struct Conta {
        ~Conta() { fetch_count.fetch_add(1, std::memory_order_relaxed); }
    } conta;
    ++fetches_here;

    std::string url = asset_url(endpoint, pairs);
    // form_encode turns "?" and "/" inside the query into %3F and %2F, so searching from the end
    // finds the real separators and the hash lies between them.
    auto q = url.rfind('?');
    auto barra = url.rfind('/', q);
    std::string hash = url.substr(barra + 1, q - barra - 1);
    auto arq = cache_dir_ / (endpoint + "_" + hash);
    auto marca = cache_dir_ / (endpoint + "_" + hash + ".404");

    if (auto b = ler(arq)) {
        // Cached bytes are checked again. An incomplete file is removed and downloaded anew, where
        // keeping it would fail each later call in the same way.
        if (tvx::is_complete(*b)) {
            append_manifest(endpoint, hash, b->size());
            return std::move(*b);
        }
        std::error_code ec;
        std::filesystem::remove(arq, ec);
    }
    // The marker is asked only after the asset file, so a file present wins over it. It has no age
    // check: while it exists, the answer stays 404.
    std::error_code ec;
    if (std::filesystem::exists(marca, ec))
        return std::unexpected(fmt::format("{} {}: 404 (cache)", endpoint, render_pairs(pairs)));

    std::string erro;
    // The attempts follow each other without a pause. Only a complete body or a 404 ends them
    // early, and erro keeps the text of the latest failure.
    for (int tentativa = 0; tentativa < 3; ++tentativa) {
        auto r = fetch(url);
        if (r.ok) {
            Bytes b = para_bytes(r.corpo);
            // Checked before writing, so a body cut short never enters the permanent cache.
            if (tvx::is_complete(b)) {
                (void)lib::write_file_atomic(arq, r.corpo);
                append_manifest(endpoint, hash, b.size());
                return b;
            }
            erro = fmt::format("cortado ({} bytes)", b.size());
        } else if (r.status == 404) {
            (void)lib::write_file_atomic(marca, "");
            return std::unexpected(fmt::format("{} {}: 404", endpoint, render_pairs(pairs)));
        } else if (r.leitura) {
            erro = fmt::format("leitura: {}", r.erro);
        } else {
            erro = r.erro;
        }
        // Clip lists fail quietly: every caller falls back to fewer clips (the bind pose),
        // and the loaders ask for packs that a character or weapon may not have.
        if (endpoint != "anims") lib::log(fmt::format("asset {} {}: {}", endpoint, render_pairs(pairs), erro));
    }
    return std::unexpected(fmt::format("{} {}: {}", endpoint, render_pairs(pairs), erro));
}

}  // namespace content
