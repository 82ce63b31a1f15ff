/*
 * Decodes a TVX1 container: the JSON header is parsed first, then streams_fit checks the extents
 * it declares, and then read_part copies each part's streams into vectors. Stream offsets in the
 * header count from stream_base, not from the start of the bytes. JSON fields go through small
 * readers that turn a value of the wrong kind into an absent one, so most such fields fall back to
 * a default instead of failing. The element sizes in streams_fit, charge and read_part describe
 * the same streams and have to change together.
 */
#include "formatos/tvx.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <tuple>

#include "nucleo/lib.hpp"

namespace tvx {
namespace {

// A count or offset: a JSON integer that is not negative; anything else is absent.
std::optional<std::uint64_t> as_count(const lib::Json& part, std::string_view key) {
    auto m = lib::member(part, key);
    if (!m) return std::nullopt;
    // The unsigned test goes first because is_number_integer is also true for unsigned values;
    // read as signed, one above INT64_MAX would turn negative and be dropped. A float such as 3.0
    // is neither kind and counts as absent.
    if (m->is_number_unsigned()) return m->get<std::uint64_t>();
    if (m->is_number_integer()) {
        auto v = m->get<std::int64_t>();
        if (v >= 0) return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

// Numbers count as true when not zero and strings when not empty, so the text "0" is true; null,
// arrays, objects and a missing key are false.
bool truthy(const lib::Json* v) {
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    if (v->is_number_unsigned()) return v->get<std::uint64_t>() != 0;
    if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0;
    return false;
}

// A key holding null counts as missing. read_number_array finds no array there either, so the size
// check and the reader both take the stream as plain floats.
bool present(const lib::Json& part, std::string_view key) {
    auto m = lib::member(part, key);
    return m && !m->is_null();
}

const char* const kCortado = "TVX cortado";

// Needs at least 8 bytes; both public entry points test the size before they get here.
std::uint32_t header_length(std::span<const std::uint8_t> bytes) {
    std::uint32_t n;
    std::memcpy(&n, bytes.data() + 4, 4);  // little-endian hosts only
    return n;
}

// The streams start after the 8 bytes of magic and length plus the header rounded up to a multiple
// of 4: a length of 5 gives 8 + 8 = 16, and so does a length of 8. n is widened before 3 is added,
// so a length near 2^32 does not wrap.
std::uint64_t stream_base(std::uint32_t n) { return 8 + ((static_cast<std::uint64_t>(n) + 3) & ~std::uint64_t{3}); }

// The `count` x `elem` bytes at `at`, or nothing when they reach past the end.
std::optional<std::span<const std::uint8_t>> stream(std::span<const std::uint8_t> bytes, std::uint64_t at,
                                                    std::uint64_t count, std::uint64_t elem) {
    std::uint64_t size, end;
    // Product and sum are checked for overflow before the comparison, since a wrapped end could
    // look small enough to pass. An empty stream still needs `at` to lie within the bytes or
    // exactly at their end.
    if (__builtin_mul_overflow(count, elem, &size) || __builtin_add_overflow(at, size, &end) || end > bytes.size())
        return std::nullopt;
    return bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
}

// Groups a flat stream of `count` elements of N values of type T (read little-endian).
template <class T, std::size_t N>
std::optional<std::vector<std::array<T, N>>> read_groups(std::span<const std::uint8_t> bytes, std::uint64_t at,
                                                         std::uint64_t count) {
    auto s = stream(bytes, at, count, sizeof(T) * N);
    if (!s) return std::nullopt;
    // stream has already bounded count by the bytes present, so a huge declared count fails before
    // this allocation.
    std::vector<std::array<T, N>> out(static_cast<std::size_t>(count));
    if (count) std::memcpy(out.data(), s->data(), s->size());
    return out;
}

template <std::size_t N>
std::vector<std::array<float, N>> group(const std::vector<float>& flat) {
    // The division drops an incomplete last group; dequantize yields nv x N values, so none is
    // left over for read_vectors.
    std::vector<std::array<float, N>> out(flat.size() / N);
    if (!out.empty()) std::memcpy(out.data(), flat.data(), out.size() * N * sizeof(float));
    return out;
}

// A float stream of N components, quantised when `qkey` holds a number array. A quantisation
// key of any other non-null kind makes the completeness test count 16-bit values while the
// floats need twice the bytes: the stream bounds check settles it.
template <std::size_t N>
std::expected<std::vector<std::array<float, N>>, std::string> read_vectors(std::span<const std::uint8_t> bytes,
                                                                           const lib::Json& part, std::uint64_t at,
                                                                           std::uint64_t nv, std::string_view qkey) {
    // An empty array also selects this branch: each minimum and step then counts as 0, and every
    // component decodes to 0.
    if (auto q = read_number_array(part, qkey)) {
        auto flat = dequantize(bytes, at, nv, N, *q);
        if (!flat) return std::unexpected(flat.error());
        return group<N>(*flat);
    }
    auto v = read_groups<float, N>(bytes, at, nv);
    if (!v) return std::unexpected(kCortado);
    return std::move(*v);
}

// A signed JSON integer that fits 64 bits.
std::optional<std::int64_t> as_integer(const lib::Json* m) {
    if (!m) return std::nullopt;
    if (m->is_number_unsigned()) {
        auto u = m->get<std::uint64_t>();
        // A value above INT64_MAX would become negative in the cast, so it is treated as absent.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (m->is_number_integer()) return m->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> as_text(const lib::Json& j, std::string_view key) {
    auto m = lib::member(j, key);
    if (m && m->is_string()) return m->get<std::string>();
    return std::nullopt;
}

// Exactly 16 numbers, else nothing.
std::optional<Mat4> as_matrix(const lib::Json& j, std::string_view key) {
    auto m = lib::member(j, key);
    if (!m || !m->is_array() || m->size() != 16) return std::nullopt;
    Mat4 out{};
    for (std::size_t i = 0; i < 16; ++i) {
        // One wrong element rejects the whole matrix; read_bone then keeps the identity in `local`
        // and leaves `inv` absent.
        if (!(*m)[i].is_number()) return std::nullopt;
        out[i] = static_cast<float>((*m)[i].get<double>());
    }
    return out;
}

const char* const kGrande = "TVX grande demais";

// Streams may share bytes, so a small container could ask for its area decoded many times
// over: the decoded parts together may take at most this much memory.
std::uint64_t decode_budget(std::size_t len) {
    // The two limits meet at a container of 4 MiB: below that the fixed 64 MiB applies, above it
    // 16 times the size.
    return std::max<std::uint64_t>(std::uint64_t{64} << 20, static_cast<std::uint64_t>(len) * 16);
}

// Charges the part's decoded size to `budget`; false when it does not fit.
bool charge(const lib::Json& part, std::uint64_t nv, std::uint64_t ni, std::uint64_t& budget) {
    // Positions cost three floats per vertex in every part. Sizes are those of the decoded data,
    // so quantised vectors are charged as floats and 16-bit indices as 4 bytes. With nv 1000, ni
    // 3000, "nrm" and "uv", a part costs 1000 x 32 + 3000 x 4 = 44000 bytes.
    std::uint64_t per_vertex = 12;
    for (auto [key, size] : {std::pair{"nrm", 12}, {"uv", 8}, {"uv2", 8}, {"si", 8}, {"sw", 16}})
        if (as_count(part, key)) per_vertex += static_cast<std::uint64_t>(size);
    std::uint64_t v, i, total;
    if (__builtin_mul_overflow(nv, per_vertex, &v) || __builtin_mul_overflow(ni, 4, &i) ||
        __builtin_add_overflow(v, i, &total) || total > budget)
        return false;
    budget -= total;
    return true;
}

// Reads one part whose "pos" offset the caller has already found. An undeclared optional stream
// leaves its member empty, but a declared one that does not fit fails the part, and parse_model
// then gives up the whole model.
std::expected<ModelPart, std::string> read_part(std::span<const std::uint8_t> bytes, const lib::Json& part,
                                                std::uint64_t base, std::uint64_t pos, std::uint64_t& budget) {
    ModelPart out;
    const std::uint64_t nv = as_count(part, "nv").value_or(0), ni = as_count(part, "ni").value_or(0);
    // Charged before the first stream is read, so a refused part allocates no vertex or index
    // memory.
    if (!charge(part, nv, ni, budget)) return std::unexpected(kGrande);
    // Offsets are added to the base without overflow: a sum past 64 bits lies past the end.
    auto at = [&](std::uint64_t off) -> std::optional<std::uint64_t> {
        std::uint64_t r;
        if (__builtin_add_overflow(base, off, &r)) return std::nullopt;
        return r;
    };
    auto p = at(pos);
    if (!p) return std::unexpected(kCortado);
    auto positions = read_vectors<3>(bytes, part, *p, nv, "pq");
    if (!positions) return std::unexpected(positions.error());
    out.positions = std::move(*positions);
    // Normals, skin indices and skin weights have no quantised form, so they go straight through
    // read_groups.
    if (auto off = as_count(part, "nrm")) {
        auto a = at(*off);
        auto v = a ? read_groups<float, 3>(bytes, *a, nv) : std::nullopt;
        if (!v) return std::unexpected(kCortado);
        out.normals = std::move(*v);
    }
    for (auto [key, qkey, dest] : {std::tuple{"uv", "uq", &out.uv}, std::tuple{"uv2", "u2q", &out.uv2}}) {
        auto off = as_count(part, key);
        if (!off) continue;
        auto a = at(*off);
        if (!a) return std::unexpected(kCortado);
        auto v = read_vectors<2>(bytes, part, *a, nv, qkey);
        if (!v) return std::unexpected(v.error());
        *dest = std::move(*v);
    }
    // Required even when ni is 0.
    auto idx = as_count(part, "idx");
    if (!idx) return std::unexpected("parte sem indice");
    auto ia = at(*idx);
    if (!ia) return std::unexpected(kCortado);
    // streams_fit picks the index size with the same truthy test; if the two differed, the check
    // would cover another length than the one read here.
    if (truthy(lib::member(part, "i16"))) {
        auto v = read_groups<std::uint16_t, 1>(bytes, *ia, ni);
        if (!v) return std::unexpected(kCortado);
        out.indices.reserve(v->size());
        for (auto [i] : *v) out.indices.push_back(i);
    } else {
        auto s = stream(bytes, *ia, ni, 4);
        if (!s) return std::unexpected(kCortado);
        out.indices.resize(static_cast<std::size_t>(ni));
        if (ni) std::memcpy(out.indices.data(), s->data(), s->size());
    }
    if (auto off = as_count(part, "si")) {
        auto a = at(*off);
        auto v = a ? read_groups<std::uint16_t, 4>(bytes, *a, nv) : std::nullopt;
        if (!v) return std::unexpected(kCortado);
        out.skin_indices = std::move(*v);
    }
    if (auto off = as_count(part, "sw")) {
        auto a = at(*off);
        auto v = a ? read_groups<float, 4>(bytes, *a, nv) : std::nullopt;
        if (!v) return std::unexpected(kCortado);
        out.skin_weights = std::move(*v);
    }
    // A shorter array leaves the remaining channels at 1: [0.5] gives 0.5, 1, 1.
    if (auto c = read_number_array(part, "color"))
        for (std::size_t k = 0; k < 3 && k < c->size(); ++k) out.color[k] = static_cast<float>((*c)[k]);
    out.name = lib::json_str(part, "name");
    out.tex = as_text(part, "tex");
    out.lux = as_text(part, "lux");
    out.rmask = as_text(part, "rmask");
    out.alpha = truthy(lib::member(part, "alpha"));
    // Only a boolean changes the default of true; unlike `alpha` and `collision`, a 0 or an empty
    // string is not taken as false.
    if (auto b = lib::member(part, "blend"); b && b->is_boolean()) out.blend = b->get<bool>();
    out.cull = as_integer(lib::member(part, "cull")).value_or(1);
    out.collision = truthy(lib::member(part, "collision"));
    if (auto cd = lib::member(part, "cd"); cd && cd->is_number()) out.cd = static_cast<float>(cd->get<double>());
    out.bone = as_count(part, "bone");
    return out;
}

// A missing or non-integer parent becomes -1, a root; 4294967295 also ends as -1, because its low
// 32 bits are all set.
ModelBone read_bone(const lib::Json& b) {
    ModelBone out;
    out.name = lib::json_str(b, "name");
    // Only the low 32 bits of the parent count, read as a signed value.
    out.parent = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(as_integer(lib::member(b, "parent")).value_or(-1))));
    if (auto m = as_matrix(b, "local")) out.local = *m;
    out.inv = as_matrix(b, "inv");
    return out;
}

// The bone's index and its name are kept as found; neither is resolved against the bone list here.
BoneRef read_bone_ref(const lib::Json& r) {
    BoneRef out;
    out.name = lib::json_str(r, "name");
    out.bone = as_count(r, "bone");
    out.bone_name = as_text(r, "boneName");
    out.offset = as_matrix(r, "offset");
    return out;
}

// The header document of a container with the right magic; nothing when it reaches past the
// end or is not valid JSON.
std::optional<lib::Json> read_header(std::span<const std::uint8_t> bytes) {
    const std::uint32_t n = header_length(bytes);
    // The subtraction relies on the callers' 8-byte test: with fewer bytes the unsigned difference
    // would wrap and let a large n pass.
    if (bytes.size() - 8 < n) return std::nullopt;
    auto header = lib::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data() + 8), n));
    if (!header) return std::nullopt;
    return std::move(*header);
}

// Every stream of every part object ends within the bytes (sizes as the header declares them).
bool streams_fit(const lib::Json& header, std::span<const std::uint8_t> bytes) {
    auto parts = lib::member(header, "parts");
    if (!parts || !parts->is_array()) return true;
    const std::uint64_t base = stream_base(header_length(bytes));
    const std::uint64_t len = bytes.size();
    for (const auto& part : *parts) {
        if (!part.is_object()) continue;
        const std::uint64_t nv = as_count(part, "nv").value_or(0), ni = as_count(part, "ni").value_or(0);
        struct Stream { const char* key; std::uint64_t count, elem; };
        // Sizes are as stored, not as decoded: a quantised component takes 2 bytes, so a position
        // takes 6 instead of 12. With a 5-byte header the base is 16, and ten float positions at
        // offset 0 end at 16 + 120 = 136.
        const Stream streams[] = {
            {"pos", nv, present(part, "pq") ? 6u : 12u}, {"nrm", nv, 12},
            {"uv", nv, present(part, "uq") ? 4u : 8u},   {"uv2", nv, present(part, "u2q") ? 4u : 8u},
            {"idx", ni, truthy(lib::member(part, "i16")) ? 2u : 4u},
            {"si", nv, 8},                                 {"sw", nv, 16}};
        for (const auto& s : streams) {
            auto off = as_count(part, s.key);
            // A missing "pos" or "idx" is not judged here: parse_model skips a part without the
            // first, and read_part rejects one without the second.
            if (!off) continue;
            std::uint64_t size, end;
            if (__builtin_mul_overflow(s.count, s.elem, &size) || __builtin_add_overflow(base, *off, &end) ||
                __builtin_add_overflow(end, size, &end) || end > len)
                return false;
        }
    }
    return true;
}

}  // namespace

bool is_complete(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "TVX1", 4) != 0) return true;
    auto header = read_header(bytes);
    return header && streams_fit(*header, bytes);
}

std::expected<Model, std::string> parse_model(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "TVX1", 4) != 0) return std::unexpected("nao e' TVX1");
    // One header parse serves the completeness test and the reader.
    auto header = read_header(bytes);
    if (!header || !streams_fit(*header, bytes)) return std::unexpected(kCortado);
    const std::uint64_t base = stream_base(header_length(bytes));
    Model model;
    // One budget serves the whole model. Each read_part call lowers it, so parts that share stream
    // bytes still pay separately.
    std::uint64_t budget = decode_budget(bytes.size());
    if (auto parts = lib::member(*header, "parts"); parts && parts->is_array()) {
        for (const auto& part : *parts) {
            if (!part.is_object()) continue;
            auto pos = as_count(part, "pos");
            // Such a part is left out before its "idx" is looked at, so lacking indices is no
            // error for it and it costs no budget.
            if (!pos) continue;
            auto p = read_part(bytes, part, base, *pos, budget);
            if (!p) return std::unexpected(p.error());
            model.parts.push_back(std::move(*p));
        }
    }
    // One bone is added per array element, whatever it holds, so places in `bones` stay equal to
    // the header's indices.
    if (auto sk = lib::member(*header, "skeleton"); sk && sk->is_array())
        for (const auto& b : *sk) model.bones.push_back(read_bone(b));
    if (auto refs = lib::member(*header, "boneRefs"); refs && refs->is_array())
        for (const auto& r : *refs) model.bone_refs.push_back(read_bone_ref(r));
    // Moved last, because the pointers from lib::member used above point into this document.
    model.header = std::move(*header);
    return model;
}

// The numbers close up over a skipped entry: [1, "x", 2] gives 1, 2, which in a quantisation array
// shifts the later values. An empty array gives an empty vector, not an absent one.
std::optional<std::vector<double>> read_number_array(const lib::Json& value, std::string_view key) {
    auto m = lib::member(value, key);
    if (!m || !m->is_array()) return std::nullopt;
    std::vector<double> out;
    for (const auto& e : *m) {
        if (e.is_number_unsigned()) out.push_back(static_cast<double>(e.get<std::uint64_t>()));
        else if (e.is_number_integer()) out.push_back(static_cast<double>(e.get<std::int64_t>()));
        else if (e.is_number()) out.push_back(e.get<double>());
    }
    return out;
}

// The values are interleaved by vertex, and k picks the component. With 3 components, value 4 is
// the second component of the second vertex: k is 1, its minimum is q[1] and its step q[4].
std::expected<std::vector<float>, std::string> dequantize(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                                                          std::uint64_t count, std::uint32_t components,
                                                          std::span<const double> q) {
    std::uint64_t values;
    if (components == 0 || __builtin_mul_overflow(count, components, &values)) return std::unexpected(kCortado);
    auto s = stream(bytes, offset, values, 2);
    if (!s) return std::unexpected(kCortado);
    auto at = [&](std::size_t i) { return i < q.size() ? q[i] : 0.0; };
    std::vector<float> out(static_cast<std::size_t>(values));
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t v;
        // Copied byte by byte because the offset comes from the header and need not be even.
        std::memcpy(&v, s->data() + 2 * i, 2);
        const std::size_t k = i % components;
        // A stored -32768 gives the minimum and 32767 the minimum plus 65535 steps. With minimum
        // -1 and step 0.5, a stored -32766 gives 2 x 0.5 - 1 = 0. The sum stays in double until
        // the final cast.
        out[i] = static_cast<float>((static_cast<double>(v) + 32768.0) * at(components + k) + at(k));
    }
    return out;
}

}  // namespace tvx
