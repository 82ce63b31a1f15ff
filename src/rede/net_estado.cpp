// The binary state messages: the client's encoder and the server's decoder. No socket
// code here, so the local service and the tests share it cheaply.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "rede/net.hpp"

namespace net {
namespace {

// Entry count and text lengths each travel in one byte, so none of these limits may exceed 255.
constexpr std::size_t kMaxEntries = 40;
constexpr std::size_t kMaxId = 40;
constexpr std::size_t kMaxText = 255;
// From x to the text selector: five f32, the flag byte, a, b and the selector.
constexpr std::size_t kEntryFixed = 5 * 4 + 4;

// `put` and `Reader::get` copy values straight from and to memory, without swapping bytes.
static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

// The argument's type fixes how many bytes go out, so changing a field's type changes the wire
// format.
template <class T>
void put(Bytes& out, T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

// One length byte, then the text. The cut counts bytes, not characters.
void put_text(Bytes& out, std::string_view s, std::size_t limit) {
    auto n = std::min(s.size(), limit);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// Hundredths as a signed byte, halves away from zero; -128 is never sent.
std::uint8_t hundredths(float v) {
    // NaN has to leave here: `clamp` would let it through, and converting it to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    float r = std::round(v * 100.0f);
    // Clamped before the cast, because an out-of-range conversion is undefined too. 2.0 becomes
    // 200, then 127, and is read back as 1.27; -0.25 becomes -25, sent as 0xE7.
    r = std::clamp(r, -127.0f, 127.0f);
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(r));
}

// A bounds-checked reader over one message.
struct Reader {
    std::span<const std::uint8_t> msg;
    std::size_t pos;

    // The first test keeps the unsigned subtraction from wrapping: `pos` may lie past the end,
    // after a batch length that overshoots or with a caller's large offset.
    bool has(std::size_t n) const { return pos <= msg.size() && msg.size() - pos >= n; }
    template <class T>
    std::optional<T> get() {
        // A failed read leaves `pos` where it was.
        if (!has(sizeof(T))) return std::nullopt;
        T v;
        std::memcpy(&v, msg.data() + pos, sizeof(T));
        pos += sizeof(T);
        return v;
    }
    std::optional<std::string> text() {
        auto n = get<std::uint8_t>();
        if (!n || !has(*n)) return std::nullopt;
        std::string_view raw(reinterpret_cast<const char*>(msg.data() + pos), *n);
        pos += *n;
        return lib::utf8_lossy(raw);
    }
};

std::optional<StateEntry> read_entry(Reader& r) {
    StateEntry e;
    auto id = r.text();
    // This one check covers the 24 bytes up to and including the selector, which is why the reads
    // below dereference without testing. A field added there must be counted in `kEntryFixed`.
    if (!id || !r.has(kEntryFixed)) return std::nullopt;
    e.id = std::move(*id);
    e.x = *r.get<float>();
    e.y = *r.get<float>();
    e.z = *r.get<float>();
    e.yaw = *r.get<float>();
    e.pitch = *r.get<float>();
    auto flags = *r.get<std::uint8_t>();
    e.flag0 = flags & 1;
    e.flag1 = flags & 2;
    e.flag2 = flags & 4;
    e.a = static_cast<float>(*r.get<std::int8_t>()) / 100.0f;
    e.b = static_cast<float>(*r.get<std::int8_t>()) / 100.0f;
    auto selector = *r.get<std::uint8_t>();
    // Selector 0 means a text follows; any other value means a 32-bit unsigned number, kept in
    // decimal form. The encoder writes only 0.
    if (selector == 0) {
        auto t = r.text();
        if (!t) return std::nullopt;
        e.text = std::move(*t);
    } else {
        auto n = r.get<std::uint32_t>();
        if (!n) return std::nullopt;
        e.text = std::to_string(*n);
    }
    return e;
}

double wall_ms() {
    auto since = lib::relogio()->parede().time_since_epoch();
    if (since.count() < 0) return 0;
    return std::chrono::duration<double, std::milli>(since).count();
}

}  // namespace

// The header takes 10 bytes: kind, eight of time, and the count. Entries beyond the fortieth are
// dropped without notice. Unlike a server record, this message names no sender, so
// `decode_frame_record` does not read it.
Bytes encode_state_message(double time, const std::vector<StateEntry>& entries) {
    auto n = std::min(entries.size(), kMaxEntries);
    Bytes out;
    out.reserve(10 + n * 64);
    out.push_back(1);
    put(out, time);
    out.push_back(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const auto& e = entries[i];
        put_text(out, e.id, kMaxId);
        for (float v : {e.x, e.y, e.z, e.yaw, e.pitch}) put(out, v);
        out.push_back(static_cast<std::uint8_t>((e.flag0 ? 1 : 0) | (e.flag1 ? 2 : 0) | (e.flag2 ? 4 : 0)));
        out.push_back(hundredths(e.a));
        out.push_back(hundredths(e.b));
        out.push_back(0);
        put_text(out, e.text, kMaxText);
    }
    return out;
}

// All or nothing: one short entry discards the whole record, including the entries already read.
std::optional<StateFrame> decode_frame_record(std::span<const std::uint8_t> msg, std::size_t offset) {
    Reader r{msg, offset};
    if (!r.has(1)) return std::nullopt;
    r.pos += 1;   // the record's first byte is not read
    StateFrame f;
    auto sender = r.text();
    if (!sender) return std::nullopt;
    f.sender = std::move(*sender);
    auto time = r.get<double>();
    auto count = r.get<std::uint8_t>();
    if (!time || !count) return std::nullopt;
    f.time = *time;
    f.entries.reserve(*count);
    for (unsigned i = 0; i < *count; ++i) {
        auto e = read_entry(r);
        if (!e) return std::nullopt;
        f.entries.push_back(std::move(*e));
    }
    f.arrival = wall_ms();
    return f;
}

std::vector<StateFrame> decode_frames(std::span<const std::uint8_t> msg) {
    std::vector<StateFrame> out;
    if (msg.empty()) return out;
    if (msg[0] == 1) {
        if (auto f = decode_frame_record(msg, 0)) out.push_back(std::move(*f));
        return out;
    }
    // More than two bytes guarantees that the 16-bit count at offset 1 is there, so it is
    // dereferenced untested.
    if (msg[0] != 2 || msg.size() <= 2) return out;
    Reader r{msg, 1};
    auto count = *r.get<std::uint16_t>();
    // Each record follows its own 16-bit length, so the first starts at offset 5; with a length of
    // 30, the next length is read at 35. An invalid record is skipped and the loop goes on, while
    // a missing length ends it, whatever the count promised.
    for (unsigned i = 0; i < count; ++i) {
        auto len = r.get<std::uint16_t>();
        if (!len) break;
        // A record is read against the whole message; its length only places the next one.
        if (auto f = decode_frame_record(msg, r.pos)) out.push_back(std::move(*f));
        r.pos += *len;
    }
    return out;
}

}  // namespace net
