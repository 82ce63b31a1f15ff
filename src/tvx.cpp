/*
 * Tells whether a model container holds all the bytes its header promises, without reading the
 * streams themselves. The header length leads to the JSON header, whose parts give offsets and
 * element counts; each stream's end is computed from these and compared with the buffer size.
 */
#include "tvx.hpp"

#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#include "lib.hpp"

namespace tvx {
namespace {

// A count or offset: a JSON integer that is not negative; anything else is absent.
std::optional<std::uint64_t> as_count(const lib::Json& part, std::string_view key) {
    auto m = lib::member(part, key);
    if (!m) return std::nullopt;
    // Unsigned is tested first because `is_number_integer` accepts it too, and a value above the
    // signed range would come out negative there.
    if (m->is_number_unsigned()) return m->get<std::uint64_t>();
    if (m->is_number_integer()) {
        auto v = m->get<std::int64_t>();
        if (v >= 0) return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

// Non-empty text is true, even "0"; arrays and objects are false.
bool truthy(const lib::Json* v) {
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    if (v->is_number_unsigned()) return v->get<std::uint64_t>() != 0;
    if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0;
    return false;
}

bool present(const lib::Json& part, std::string_view key) {
    auto m = lib::member(part, key);
    return m && !m->is_null();
}

}  // namespace

bool is_complete(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "TVX1", 4) != 0) return true;
    std::uint32_t n;
    std::memcpy(&n, bytes.data() + 4, 4);  // little-endian hosts only
    // Subtracting cannot wrap, as at least 8 bytes are present.
    if (bytes.size() - 8 < n) return false;
    auto header = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data() + 8), n));
    if (!header) return false;
    auto parts = lib::member(*header, "parts");
    if (!parts || !parts->is_array()) return true;
    // Streams start after the header rounded up to 4 bytes: a header of 13 puts them at 24.
    const std::uint64_t base = 8 + ((static_cast<std::uint64_t>(n) + 3) & ~std::uint64_t{3});
    const std::uint64_t len = bytes.size();
    for (const auto& part : *parts) {
        if (!part.is_object()) continue;
        // A missing count is 0, which leaves only the stream's offset to check.
        const std::uint64_t nv = as_count(part, "nv").value_or(0), ni = as_count(part, "ni").value_or(0);
        struct Stream { const char* key; std::uint64_t count, elem; };
        const Stream streams[] = {
            {"pos", nv, present(part, "pq") ? 6u : 12u}, {"nrm", nv, 12},
            {"uv", nv, present(part, "uq") ? 4u : 8u},   {"uv2", nv, present(part, "u2q") ? 4u : 8u},
            {"idx", ni, truthy(lib::member(part, "i16")) ? 2u : 4u},
            {"si", nv, 8},                                 {"sw", nv, 16}};
        for (const auto& s : streams) {
            auto off = as_count(part, s.key);
            if (!off) continue;
            std::uint64_t size, end;
            // A wrapped sum could look small enough to pass, so overflow counts as incomplete.
            // Ending exactly at the buffer's end is fine: base 24, offset 0 and ten 12-byte
            // positions need 144 bytes.
            if (__builtin_mul_overflow(s.count, s.elem, &size) || __builtin_add_overflow(base, *off, &end) ||
                __builtin_add_overflow(end, size, &end) || end > len)
                return false;
        }
    }
    return true;
}

}  // namespace tvx
