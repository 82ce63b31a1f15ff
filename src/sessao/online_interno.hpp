// The value readers every handler of the session's messages shares (the lenient rules: a
// missing key reads as null, a mistyped one as the handler's default). Internal to the
// online module's files.
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nucleo/lib.hpp"
#include "sessao/online.hpp"

namespace online::leitura {

inline const lib::Json& nulo() {
    static const lib::Json n;
    return n;
}

inline const lib::Json& at(const lib::Json& m, std::string_view key) {
    const lib::Json* v = lib::member(m, key);
    return v ? *v : nulo();
}

inline std::optional<std::string> string_of(const lib::Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
}

// A JSON integer that fits 64 signed bits; anything else none.
inline std::optional<std::int64_t> integer_of(const lib::Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    return std::nullopt;
}

// The integer rule: anything but such an integer reads 0.
inline std::int64_t integer(const lib::Json& v) { return integer_of(v).value_or(0); }

// A JSON number as a float through the one reader; `def` for anything it refuses (a value
// beyond a float's range counts as no number).
inline float number(const lib::Json& v, float def = 0) { return float_in(v).value_or(def); }

inline bool flag(const lib::Json& v) { return v.is_boolean() && v.get<bool>(); }

// What a server text keeps of itself, in characters, by where it is shown: the chat line,
// a name (the kill feed, the tags, the chat), a failure or error notice.
inline constexpr std::size_t kChatChars = 80;
inline constexpr std::size_t kNameChars = 32;
inline constexpr std::size_t kNoticeChars = 300;

// The first `n` characters of a UTF-8 text (cut on a character boundary).
inline std::string cut_chars(std::string s, std::size_t n) {
    std::size_t i = 0, chars = 0;
    while (i < s.size() && chars < n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    s.resize(i);
    return s;
}

// The score rule: an array "score" sets both team scores (a missing element 0); anything
// else leaves them.
template <class Session>
void score_rule(Session& s, const lib::Json& m) {
    const lib::Json& sc = at(m, "score");
    if (!sc.is_array()) return;
    s.score[0] = sc.size() > 0 ? integer(sc[0]) : 0;
    s.score[1] = sc.size() > 1 ? integer(sc[1]) : 0;
}

}  // namespace online::leitura
