#include "grafico/i18n.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"
#include "nucleo/trabalhadores.hpp"
#include "rede/content.hpp"

namespace i18n {

namespace {

constexpr std::string_view kCuringa = "{}";

// True when a nonempty translator is installed; read without the lock as a shortcut (a
// reader that sees it just before a swap looks up in the translator still installed).
std::atomic<bool> g_ativo{false};

struct Slot {
    std::mutex m;
    std::optional<Translator> t;
};
// Never destroyed: a loader thread may still install while the process ends.
Slot& slot() {
    static Slot* s = new Slot;
    return *s;
}

bool continuacao(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the first character of a nonempty text (1 for a stray byte).
std::size_t primeiro_caractere(std::string_view s) {
    std::size_t n = 1;
    while (n < s.size() && continuacao(s[n])) ++n;
    return n;
}

// Segment `i` onwards against text[start..]; `falhou` remembers (segment, start) pairs known
// to fail, so that many wildcards over a long text cost k x n steps instead of n^k. It
// only prunes: the leftmost-first order, and so the captures, stay those of plain backtracking.
bool casar(std::span<const std::string> seg, std::size_t i, std::string_view texto, std::size_t inicio,
           std::vector<std::string_view>& caps, std::vector<char>& falhou) {
    const std::string_view resto = texto.substr(inicio);
    const std::size_t k = seg.size() - i;
    if (k == 0) return resto.empty();
    const std::string& s = seg[i];
    if (k == 1) {
        if (resto.size() <= s.size() || !resto.ends_with(s)) return false;
        caps.push_back(resto.substr(0, resto.size() - s.size()));
        return true;
    }
    char& memo = falhou[i * (texto.size() + 1) + inicio];
    if (memo || resto.empty()) return false;
    for (std::size_t pos = resto.find(s, primeiro_caractere(resto)); pos != std::string_view::npos;
         pos = resto.find(s, pos + 1)) {
        if (pos < resto.size() && continuacao(resto[pos])) continue;   // inside a character
        caps.push_back(resto.substr(0, pos));
        if (casar(seg, i + 1, texto, inicio + pos + s.size(), caps, falhou)) return true;
        caps.pop_back();
    }
    memo = 1;
    return false;
}

// The template with its "{}" filled from the captures in order; missing captures give
// nothing, extra ones are dropped.
std::string preencher(std::string_view modelo, std::span<const std::string_view> caps) {
    std::string out;
    std::size_t c = 0, p = 0;
    for (std::size_t q; (q = modelo.find(kCuringa, p)) != std::string_view::npos; p = q + kCuringa.size()) {
        out.append(modelo.substr(p, q - p));
        if (c < caps.size()) out.append(caps[c]);
        ++c;
    }
    out.append(modelo.substr(p));
    return out;
}

// Leading white space + translation + trailing white space of `texto` around its trimmed form.
std::string envolver(std::string_view texto, std::string_view aparado, std::string_view traducao) {
    const auto antes = static_cast<std::size_t>(aparado.data() - texto.data());
    std::string out(texto.substr(0, antes));
    out.append(traducao);
    out.append(texto.substr(antes + aparado.size()));
    return out;
}

// Trimmed and ASCII lower-cased; nothing for codes that fetch no dictionary.
std::optional<std::string> normalizar_codigo(std::string_view code) {
    std::string c(lib::trim(code));
    for (char& ch : c) {
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return std::nullopt;
        if (ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (c.empty() || c == "pt") return std::nullopt;
    return c;
}

// The members of a dictionary document, or nothing when it is not one JSON object of strings.
std::optional<std::vector<std::pair<std::string, std::string>>> membros(const content::Bytes& corpo) {
    if (corpo.size() > kMaxDicionario) return std::nullopt;
    auto doc = lib::parse_json(std::string_view(reinterpret_cast<const char*>(corpo.data()), corpo.size()));
    if (!doc || !doc->is_object()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(doc->size());
    for (const auto& [nome, valor] : doc->items()) {
        if (!valor.is_string()) return std::nullopt;
        out.emplace_back(nome, valor.get<std::string>());
    }
    return out;
}

}  // namespace

std::size_t TranslatorPattern::literal_length() const {
    std::size_t n = prefix.size();
    for (const auto& s : segments) n += s.size();
    return n;
}

std::optional<std::string> Translator::lookup(std::string_view text) {
    if (text.size() < kMinTexto || text.size() > kMaxTexto || empty()) return std::nullopt;
    if (auto it = cache_.find(text); it != cache_.end()) return it->second;
    std::optional<std::string> resposta;
    const std::string_view t = lib::trim(text);
    if (auto r = lookup_core(t))
        resposta = envolver(text, t, *r);
    else if (text.find('\n') != std::string_view::npos)
        resposta = lookup_lines(text);
    if (cache_.size() > kMaxCache) cache_.clear();
    cache_.emplace(text, resposta);
    return resposta;
}

std::optional<std::string> Translator::lookup_lines(std::string_view text) const {
    std::string out;
    bool alguma = false;
    for (std::size_t p = 0;;) {
        const std::size_t q = text.find('\n', p);
        const std::string_view linha = text.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p);
        const std::string_view t = lib::trim(linha);
        if (auto r = lookup_core(t)) {
            out.append(envolver(linha, t, *r));
            alguma = true;
        } else {
            out.append(linha);
        }
        if (q == std::string_view::npos) break;
        out.push_back('\n');
        p = q + 1;
    }
    if (!alguma) return std::nullopt;
    return out;
}

std::optional<std::string> Translator::lookup_core(std::string_view t) const {
    if (t.empty()) return std::nullopt;
    if (auto it = exact.find(t); it != exact.end()) return it->second;
    std::vector<std::string_view> caps;
    for (const auto& p : patterns) {
        if (!t.starts_with(p.prefix)) continue;
        caps.clear();
        if (match_segments(p.segments, t.substr(p.prefix.size()), caps)) return preencher(p.template_text, caps);
    }
    return std::nullopt;
}

bool Translator::match_segments(std::span<const std::string> segments, std::string_view rest,
                                std::vector<std::string_view>& captures) {
    std::vector<char> falhou;
    if (segments.size() >= 2) falhou.assign(segments.size() * (rest.size() + 1), 0);
    const std::size_t antes = captures.size();
    if (casar(segments, 0, rest, 0, captures, falhou)) return true;
    captures.resize(antes);
    return false;
}

Translator Translator::load(content::ContentClient& client, std::string_view code) {
    auto c = normalizar_codigo(code);
    if (!c) return Translator{};
    auto corpo = client.get("/static/i18n/" + *c + ".json");
    auto m = corpo ? membros(*corpo) : std::nullopt;
    if (!m) {
        lib::log(fmt::format("i18n: sem dicionario {}", *c));
        return Translator{};
    }
    return from_pairs(std::move(*c), *m);
}

Translator Translator::from_pairs(std::string code, std::span<const std::pair<std::string, std::string>> members) {
    Translator t;
    t.language = std::move(code);
    for (const auto& [fonte, traducao] : members) {
        if (traducao.empty() || traducao == fonte) continue;
        std::size_t q = fonte.find(kCuringa);
        if (q == std::string::npos) {
            t.exact.insert_or_assign(fonte, traducao);
            continue;
        }
        TranslatorPattern p;
        p.prefix = fonte.substr(0, q);
        p.template_text = traducao;
        for (std::size_t inicio = q + kCuringa.size();; inicio = q + kCuringa.size()) {
            q = fonte.find(kCuringa, inicio);
            p.segments.push_back(fonte.substr(inicio, q == std::string::npos ? std::string::npos : q - inicio));
            if (q == std::string::npos) break;
        }
        t.patterns.push_back(std::move(p));
    }
    std::stable_sort(t.patterns.begin(), t.patterns.end(), [](const auto& a, const auto& b) {
        return a.literal_length() > b.literal_length();
    });
    return t;
}

void Translator::install(Translator translator) {
    g_ativo.store(!translator.empty());
    Slot& s = slot();
    std::optional<Translator> antigo;
    {
        std::lock_guard g(s.m);
        antigo = std::exchange(s.t, std::move(translator));
    }
    // The old translator and its cache are freed outside the lock.
}

Translated translate(std::string_view text) {
    if (!g_ativo.load()) return Translated(text);
    Slot& s = slot();
    std::lock_guard g(s.m);
    if (!s.t) return Translated(text);
    if (auto r = s.t->lookup(text)) return Translated(text, std::move(*r));
    return Translated(text);
}

Locked lock_installed() {
    Slot& s = slot();
    std::unique_lock g(s.m);
    Translator* t = s.t ? &*s.t : nullptr;
    return Locked(std::move(g), t);
}

void load_dictionary(const std::filesystem::path& cache_dir, std::string code) {
    auto client = content::ContentClient::new_client(cache_dir);
    Translator::install(Translator::load(client, code));
}

std::expected<void, std::string> start_dictionary_loader(std::filesystem::path cache_dir, std::string code) {
    try {
        trabalhadores::iniciar([dir = std::move(cache_dir), c = std::move(code)]() mutable {
            load_dictionary(dir, std::move(c));
        });
    } catch (const std::system_error& e) {
        return std::unexpected(fmt::format("i18n: thread do dicionario nao criada: {}", e.what()));
    }
    return {};
}

}  // namespace i18n
