// Text, JSON and number helpers.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"

namespace lib {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to the length of the
// maximal invalid prefix there (at least 1).
std::size_t utf8_seq(std::string_view s, std::size_t i, std::size_t& bad) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so they
    // fall through to the final return with `bad` at 1.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // The second byte has a narrower range after four lead bytes: E0 and F0 would otherwise
        // admit overlong forms, ED the surrogates, and F4 values above U+10FFFF.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        unsigned char d = b(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (d < l || d > h) return 0;
        // Counts the bytes accepted so far. For E2 82 41, 82 sets `bad` to 2 and 41 fails, so a
        // caller skips two bytes and resumes at 41.
        bad = k + 1;
    }
    return len;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    // from_chars accepts no plus sign, so one is removed here. A second one, or a minus, still
    // fails below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The pointer test refuses trailing text such as "12a"; `ec` reports overflow of T.
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Shortest round-trip digits and decimal exponent of a finite non-zero value:
// value = 0.d1d2d3... x 10^(exp+1), i.e. d1 is at position 10^exp.
template <class F>
void shortest(F v, std::string& digits, int& exp) {
    // Without a precision, to_chars yields the fewest digits that read back to the same value.
    // 1500 becomes "1.5e+03", giving digits "15" and exp 3.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
    auto e = t.find('e');
    std::string_view mant = t.substr(0, e);
    exp = std::stoi(std::string(t.substr(e + 1)));
    digits.clear();
    for (char c : mant)
        if (c >= '0' && c <= '9') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

template <class F>
std::string positional(F v, bool debug) {
    // NaN is handled before the sign is read, so it prints without one. Zero must also leave
    // before `shortest`, and it keeps its sign: "-0".
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string sign = std::signbit(v) ? "-" : "";
    if (v == 0) return sign + (debug ? "0.0" : "0");
    std::string d;
    int exp;
    shortest(std::fabs(v), d, exp);
    // The debug form switches to an exponent outside 1e-4 up to, but not including, 1e16:
    // 0.00001234 has exp -5 and prints "1.234e-5".
    if (debug && (exp < -4 || exp >= 16)) {
        std::string m = d.substr(0, 1);
        if (d.size() > 1) m += "." + d.substr(1);
        return fmt::format("{}{}e{}", sign, m, exp);
    }
    std::string out;
    // For 0.05 the digits are "5" and exp is -2, so one zero goes between the point and the
    // digits.
    if (exp < 0) {
        out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + d;
    } else if (static_cast<std::size_t>(exp) + 1 >= d.size()) {
        // Whole numbers are padded up to the units: "15" with exp 3 gets two zeros, "1500", and
        // the debug form "1500.0".
        out = d + std::string(static_cast<std::size_t>(exp) + 1 - d.size(), '0');
        if (debug) out += ".0";
    } else {
        // The point falls inside the digits: "125" with exp 1 splits after two of them, giving
        // "12.5".
        out = d.substr(0, static_cast<std::size_t>(exp) + 1) + "." + d.substr(static_cast<std::size_t>(exp) + 1);
    }
    return sign + out;
}

// Position of the first "[" or "{" that opens a level beyond `limite`, brackets inside
// strings not counted; one pass with a counter, nothing recursive. On text that is not JSON
// the count may be off, but the parser refuses that text anyway.
std::optional<std::size_t> alem_da_profundidade(std::string_view text, std::size_t limite) {
    std::size_t nivel = 0;
    bool em_texto = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (em_texto) {
            // Skips the escaped character, so the quote in \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') em_texto = false;
        } else if (c == '"') {
            em_texto = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[[" returns position 2, the bracket that opens the third level.
            if (++nivel > limite) return i;
        } else if ((c == ']' || c == '}') && nivel > 0) {
            // The test for a positive level above keeps a stray closing bracket from wrapping the
            // unsigned counter.
            --nivel;
        }
    }
    return std::nullopt;
}

// Builds the document as the parser reads it, in time linear in its size. The parser's own
// builder inserts each key of an insertion-ordered object by a search through the keys
// before it: an object of n keys cost n^2 / 2 comparisons, and a document from outside
// chooses n. Here a key is appended at once; a repeated key (the last value wins, in the
// first one's place, as before) is found through an index built once an object grows.
class Construtor {
public:
    // The finished document, to be taken once sax_parse has returned true.
    Json raiz;

    bool null() { return valor(Json(nullptr)); }
    bool boolean(bool v) { return valor(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return valor(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return valor(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return valor(Json(v)); }
    bool string(std::string& v) { return valor(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return valor(Json(std::move(v))); }
    bool start_object(std::size_t) {
        // `valor` places the empty container in its parent first and leaves its address in
        // `ultimo_`. It also uses up the pending key, before the keys of the new object overwrite
        // it.
        Json* o = valor(Json::object()) ? ultimo_ : nullptr;
        pilha_.push_back(Nivel{o, {}, {}});
        return o != nullptr;
    }
    bool key(std::string& k) {
        // Held until the value arrives, since the parser reports the key and its value in separate
        // calls.
        chave_ = std::move(k);
        return true;
    }
    bool end_object() {
        pilha_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Json* a = valor(Json::array()) ? ultimo_ : nullptr;
        pilha_.push_back(Nivel{a, {}, {}});
        return a != nullptr;
    }
    bool end_array() {
        pilha_.pop_back();
        return true;
    }
    bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception&) {
        // Returning false stops the parser; the position is kept for the message in `parse_json`.
        erro_ = pos;
        return false;
    }
    std::optional<std::size_t> erro() const { return erro_; }

private:
    // Below this many keys a repeated key is looked for by a plain search.
    static constexpr std::size_t kBuscaSimples = 16;
    using Membros = std::vector<std::pair<const std::string, Json>>;
    // One open container. `no` points into its parent's storage and stays valid because values are
    // added only to the innermost level: the parent cannot grow, and so move its elements, until
    // this level is popped.
    struct Nivel {
        Json* no;
        std::unordered_map<std::string, std::size_t> indice;   // key -> position, once built
        bool indexado = false;
    };

    // Puts a value where the parser stands: the root, the end of the open array, or the open
    // object under `chave_`. On return `ultimo_` points at the stored value, which the start
    // handlers rely on.
    bool valor(Json&& v) {
        if (pilha_.empty()) {
            raiz = std::move(v);
            ultimo_ = &raiz;
            return true;
        }
        Nivel& n = pilha_.back();
        if (n.no->is_array()) {
            auto& a = n.no->get_ref<Json::array_t&>();
            a.push_back(std::move(v));
            ultimo_ = &a.back();
            return true;
        }
        // The insertion-ordered object is a vector of pairs underneath. Binding to that vector
        // makes emplace_back a plain append, without the object's own key search.
        Membros& m = n.no->get_ref<Json::object_t&>();
        std::optional<std::size_t> antes;
        // The index is built when a value arrives for an object that already has 16 members;
        // smaller objects do not pay for a hash table.
        if (!n.indexado && m.size() >= kBuscaSimples) {
            for (std::size_t i = 0; i < m.size(); ++i) n.indice.emplace(m[i].first, i);
            n.indexado = true;
        }
        if (n.indexado) {
            if (auto it = n.indice.find(chave_); it != n.indice.end()) antes = it->second;
        } else {
            for (std::size_t i = 0; i < m.size() && !antes; ++i)
                if (m[i].first == chave_) antes = i;
        }
        if (antes) {
            // The member keeps its place and takes the new value: {"a":1,"b":2,"a":3} becomes
            // {"a":3,"b":2}.
            m[*antes].second = std::move(v);
            ultimo_ = &m[*antes].second;
            return true;
        }
        // Must come before the append: the size is still the new member's position, and `chave_`
        // has not been moved out yet.
        if (n.indexado) n.indice.emplace(chave_, m.size());
        m.emplace_back(std::move(chave_), std::move(v));
        ultimo_ = &m.back().second;
        return true;
    }

    std::vector<Nivel> pilha_;
    std::string chave_;
    // Address of the value stored last. It is good just until the next insertion, so the start
    // handlers copy it to the stack at once.
    Json* ultimo_ = nullptr;
    std::optional<std::size_t> erro_;
};

}  // namespace

// ---- JSON ----

std::expected<Json, std::string> parse_json(std::string_view text) {
    // Runs on the raw text before any node is built, so a document nested too deeply costs one
    // scan and no allocation for its levels.
    if (auto pos = alem_da_profundidade(text, JSON_PROFUNDIDADE_MAX))
        return std::unexpected(
            fmt::format("JSON aninhado demais: mais de {} niveis na posicao {}", JSON_PROFUNDIDADE_MAX, *pos));
    try {
        Construtor c;
        if (Json::sax_parse(text, &c)) return std::move(c.raiz);
        if (auto pos = c.erro()) return std::unexpected(fmt::format("JSON invalido na posicao {}", *pos));
        return std::unexpected(std::string("JSON invalido"));
    } catch (const std::exception&) {
        return std::unexpected(std::string("JSON invalido"));
    }
}

// The result points into `j` and lasts as long as that member stays in place. A member whose value
// is JSON null gives a non-null pointer, unlike a missing key.
const Json* member(const Json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// A member of another type counts as missing: the number 5 yields `def`, not "5".
std::string json_str(const Json& j, std::string_view key, std::string_view def) {
    auto m = member(j, key);
    return m && m->is_string() ? m->get<std::string>() : std::string(def);
}

// Strings come out bare, without quotes or escapes, and null as empty text; the rest is written as
// JSON.
std::string json_cell_text(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return json_dump(value);
}

double json_f64(const Json& j, std::string_view key, double def) {
    auto m = member(j, key);
    return m && m->is_number() ? m->get<double>() : def;
}

float json_f32(const Json& j, std::string_view key, float def) {
    auto m = member(j, key);
    return m && m->is_number() ? static_cast<float>(m->get<double>()) : def;
}

// The unsigned case must come first, because is_number_integer is also true for unsigned values
// and a number above INT64_MAX would turn negative. Floating values are refused, even 3.0.
std::optional<std::int64_t> json_int(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

std::int64_t json_i64(const Json& j, std::string_view key, std::int64_t def) {
    auto m = member(j, key);
    return m ? json_int(*m).value_or(def) : def;
}

std::uint64_t json_u64(const Json& j, std::string_view key, std::uint64_t def) {
    auto m = member(j, key);
    if (!m) return def;
    if (m->is_number_unsigned()) return m->get<std::uint64_t>();
    // Reached for signed storage alone; a negative value gives `def` instead of wrapping to a huge
    // number.
    if (m->is_number_integer()) {
        auto i = m->get<std::int64_t>();
        return i >= 0 ? static_cast<std::uint64_t>(i) : def;
    }
    return def;
}

bool json_bool(const Json& j, std::string_view key, bool def) {
    auto m = member(j, key);
    return m && m->is_boolean() ? m->get<bool>() : def;
}

// Entries that do not fit are dropped without a trace, so positions may shift: [1,"2","x",3.5]
// gives 1 and 2. Strings are not trimmed, so " 2" is dropped too.
std::vector<std::int64_t> json_integers(const Json& array) {
    std::vector<std::int64_t> out;
    if (!array.is_array()) return out;
    for (const Json& v : array) {
        if (v.is_number_integer()) {
            if (auto n = json_int(v)) out.push_back(*n);
        } else if (v.is_string()) {
            if (auto n = parse_i64(v.get_ref<const std::string&>())) out.push_back(*n);
        }
    }
    return out;
}

// The result is ordered by name, not by place in the document; members that are not numbers,
// booleans included, are left out.
std::map<std::string, float, std::less<>> json_numbers(const Json& object) {
    std::map<std::string, float, std::less<>> out;
    if (!object.is_object()) return out;
    for (const auto& [name, v] : object.items())
        if (v.is_number()) out[name] = static_cast<float>(v.get<double>());
    return out;
}

std::string json_dump(const Json& j) {
    // One line, with non-ASCII text left as it is. The replace handler writes U+FFFD for invalid
    // UTF-8, where the default handler would throw.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- UTF-8 ----

bool is_utf8(std::string_view bytes) {
    std::size_t bad;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = utf8_seq(bytes, i, bad);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t bad;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = utf8_seq(bytes, i, bad);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // One U+FFFD for the whole invalid prefix. `bad` is at least 1, so the loop always
            // advances.
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

// Returns a view into `s`, so the caller's text must outlive it. Whitespace is the Unicode
// property, which includes U+00A0; an invalid byte counts as text and stops the trimming.
std::string_view trim(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = static_cast<int32_t>(s.size());
    int32_t a = 0;
    while (a < len) {
        int32_t i = a;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        a = i;
    }
    int32_t b = len;
    // Stops at `a`, so text made up of whitespace alone ends as an empty view instead of crossing
    // the first scan.
    while (b > a) {
        int32_t i = b;
        UChar32 c;
        U8_PREV(p, a, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        b = i;
    }
    return s.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
}

std::string to_lower(std::string_view s) {
    std::string out;
    // The root locale keeps the result independent of the machine's language; under Turkish rules
    // "I" would become a dotless i. The byte length may change.
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::u32string utf8_to_u32(std::string_view s) {
    // Declared outside the block because `s` may view it until the end of the function. Valid
    // input is read in place, without a copy.
    std::string ok;
    if (!is_utf8(s)) {
        ok = utf8_lossy(s);
        s = ok;
    }
    std::u32string out;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t len = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < len;) {
        UChar32 c;
        U8_NEXT(p, i, len, c);
        out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // Surrogates and values above U+10FFFF have no UTF-8 form, so U+FFFD is written for them.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Four bits, then six and six: U+20AC gives E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// ---- debug forms ----

std::string debug_str(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out.push_back(ch);
        }
    }
    return out + "\"";
}

std::string debug_opt(const std::optional<std::string>& s) { return s ? "Some(" + debug_str(*s) + ")" : "None"; }

// The float overload is needed: 0.1f prints "0.1", but widened to double first it would print
// 0.10000000149011612.
std::string float_text(float v) { return positional(v, false); }
std::string float_text(double v) { return positional(v, false); }
std::string float_debug(float v) { return positional(v, true); }

// ---- numbers ----

std::optional<std::uint32_t> parse_u32(std::string_view s) { return parse_unsigned<std::uint32_t>(s); }
std::optional<std::uint64_t> parse_u64(std::string_view s) { return parse_unsigned<std::uint64_t>(s); }

std::optional<std::int64_t> parse_i64(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    // The sign is already gone, so this refuses a second one ("--5") as well as a sign standing
    // alone.
    if (!is_digits(s)) return std::nullopt;
    // The minus goes back on before parsing, since the magnitude of INT64_MIN does not fit as a
    // positive number. A plus stays off, because from_chars would refuse it.
    std::string t = neg ? "-" + std::string(s) : std::string(s);
    std::int64_t v{};
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return v;
}

// Consumes `rest` up to and including the piece it returns, skipping those that do not parse. From
// "7,x,,9" the first call gives 7 and leaves "x,,9", the second gives 9, and the third nullopt.
std::optional<std::int64_t> next_list_integer(std::string_view& rest) {
    while (!rest.empty()) {
        auto comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        // Without a comma this was the last piece; emptying `rest` is what ends the loop.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (auto v = parse_i64(trim(piece))) return v;
    }
    return std::nullopt;
}

}  // namespace lib
