/*
 * Exercises the TVX reader on containers assembled in memory, either from header text written by
 * hand or from the output of the writer in pacote. The helpers lay down magic, header length, JSON
 * header, padding and stream area, and bytes_of hands the result to tvx::is_complete and
 * tvx::parse_model. Writer output can be taken apart with split, changed in its JSON and put
 * together again with rebuild. For sound headers the two functions must agree on where a stream
 * ends, and bad lengths, offsets or counts must end in an error text or a default.
 */
#include "formatos/tvx.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nucleo/lib.hpp"
#include "tvx_escrita.hpp"

namespace {

// A container with this header text and `area` bytes of stream area.
std::vector<std::uint8_t> container(const std::string& header, std::size_t area, std::uint32_t n_override = 0) {
    // The header length sits at offset 4 in the machine's byte order, the header starts at 8, and
    // zeros pad it to a multiple of 4 before the stream area.
    std::vector<std::uint8_t> b = {'T', 'V', 'X', '1', 0, 0, 0, 0};
    // An override of 0 means none, so a stored length of 0 takes an empty header. The length
    // leaves out the padding: a 5-byte header stores 5 and is followed by 3 zeros.
    std::uint32_t n = n_override ? n_override : static_cast<std::uint32_t>(header.size());
    std::memcpy(b.data() + 4, &n, 4);
    b.resize(8 + header.size());
    if (!header.empty()) std::memcpy(b.data() + 8, header.data(), header.size());
    while ((b.size() - 8) % 4) b.push_back(0);
    b.resize(b.size() + area, 0);
    return b;
}

// The span owns nothing, so the string must live until the reader returns. Tests look at the model
// after a temporary string is gone, so the model must hold its own data.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A container with this header and exactly these stream-area bytes.
std::string with_area(const std::string& header, const std::string& area) {
    auto b = container(header, 0);
    return std::string(b.begin(), b.end()) + area;
}

template <class T>
std::string raw(std::initializer_list<T> values) {
    // Callers spell T out because it sets the width: raw<std::int16_t>({0, 0}) gives 4 bytes,
    // where the bare literals would deduce int.
    std::string s(values.size() * sizeof(T), '\0');
    std::memcpy(s.data(), std::data(values), s.size());
    return s;
}

// One triangle part with every stream, so each stream can be cut in turn.
pacote::ParteTvx full_part() {
    pacote::ParteTvx p;
    p.name = "tri";
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 2, 3}};
    p.indices = {0, 1, 2};
    p.normals = std::vector<std::array<float, 3>>{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    p.uv = std::vector<std::array<float, 2>>{{0, 0}, {1, 0}, {0, 1}};
    p.uv2 = std::vector<std::array<float, 2>>{{0.5f, 0.5f}, {1, 1}, {0, 0}};
    p.skin_indices = std::vector<std::array<std::uint16_t, 4>>{{0, 1, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
    p.skin_weights = std::vector<std::array<float, 4>>{{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}};
    return p;
}

// Splits a container into its header document and stream area.
std::pair<lib::Json, std::string> split(const std::string& c) {
    std::uint32_t n;
    std::memcpy(&n, c.data() + 4, 4);
    auto h = lib::parse_json(std::string_view(c).substr(8, n));
    // Rounds the length up to a multiple of 4: n = 5 gives (5 + 3) & ~3 = 8, so the area starts at
    // byte 16, while n = 8 stays 8.
    return {*h, c.substr(8 + ((n + 3) & ~3u))};
}

std::string rebuild(const lib::Json& header, const std::string& area) { return with_area(lib::json_dump(header), area); }

tvx::ModelPart only_part(const std::string& header, const std::string& area) {
    auto m = tvx::parse_model(bytes_of(with_area(header, area)));
    // EXPECT is used because ASSERT needs a function returning void. A failure gives back an empty
    // part, so callers check a vector's size before indexing into it.
    EXPECT_TRUE(m.has_value()) << header << ": " << (m ? "" : m.error());
    if (!m || m->parts.size() != 1) return {};
    return m->parts[0];
}

}  // namespace

// The edge rows sit on exact sums. Four positions of 12 bytes need 48, so 47 fails. Three 16-bit
// indices from offset 2 end at 8, while 32-bit ones end at 14, past both 8 and 13. An si at 16
// takes 8 bytes and ends at 24.
TEST(Completo, TruncationTable) {
    // In the overflow rows wrapped arithmetic would look fine: 1537228672809129302 * 12 is 2^64 +
    // 8, which wraps to 8 and would fit in 64 bytes. A count of 4.0 or an offset of -4 is no valid
    // integer here and leaves nothing to check.
    struct Case { std::string header; std::size_t area; bool complete; };
    for (const auto& c : std::vector<Case>{
             {R"({"parts":[{"nv":4,"pos":0}]})", 48, true},
             {R"({"parts":[{"nv":4,"pos":0}]})", 47, false},
             {R"({"parts":[{"nv":4,"pos":0,"pq":[0]}]})", 24, true},   // quantised: 6 bytes a vertex
             {R"({"parts":[{"nv":4,"pos":0,"pq":null}]})", 24, false},
             {R"({"parts":[{"nv":4.0,"pos":0}]})", 0, true},           // 4.0 is no count
             {R"({"parts":[{"ni":3,"idx":2,"i16":"s"}]})", 8, true},
             {R"({"parts":[{"ni":3,"idx":2,"i16":""}]})", 8, false},
             {R"({"parts":[{"ni":3,"idx":2,"i16":[1]}]})", 13, false},
             {R"({"parts":[{"nv":1,"sw":0,"si":16}]})", 24, true},
             {R"({"parts":[{"nv":1,"sw":0,"si":17}]})", 24, false},
             {R"({"parts":[{"nv":1,"uv":0,"uq":[1],"uv2":4,"u2q":1}]})", 8, true},
             {R"({"parts":[{"nv":1,"nrm":18446744073709551615}]})", 64, false},  // offset overflows
             {R"({"parts":[{"nv":1537228672809129302,"pos":0}]})", 64, false},      // size overflows
             {R"({"parts":[7,{"nv":1,"nrm":-4}]})", 0, true},
             {R"({"parts":{}})", 0, true},
             {R"([1,2])", 0, true},
             {R"({"parts":[)", 100, false},
         }) {
        EXPECT_EQ(tvx::is_complete(container(c.header, c.area)), c.complete) << c.header << " +" << c.area;
    }
}

// Input shorter than the 8-byte prefix, or with another magic, counts as complete because the
// check judges TVX containers alone. With the magic present, the header must lie inside the bytes
// and parse as JSON.
TEST(Completo, HeaderLengthAndOtherFormats) {
    EXPECT_TRUE(tvx::is_complete(std::vector<std::uint8_t>{'T', 'V', 'X', '1', 0, 0, 0}));  // 7 bytes
    EXPECT_TRUE(tvx::is_complete(std::vector<std::uint8_t>(64, 0x89)));                      // not a container
    EXPECT_FALSE(tvx::is_complete(container("{}", 0, 1000)));                                 // length past the end
    auto empty_header = container("", 0);
    EXPECT_FALSE(tvx::is_complete(empty_header));                                             // N = 0: no JSON
    EXPECT_TRUE(tvx::is_complete(container(" {} ", 0)));
}

TEST(Modelo, MagicAndHeaderFailures) {
    struct Case { std::string bytes; std::string error; };
    auto c = [](const std::string& h, std::uint32_t n) {
        auto b = container(h, 0, n);
        return std::string(b.begin(), b.end());
    };
    // The first two strings carry an explicit length because a bare literal would stop at its
    // first zero byte. The last row has the 12 bytes its position needs, so the absent idx is what
    // makes it fail.
    for (const auto& k : std::vector<Case>{
             {std::string("TVX1\0\0\0", 7), "nao e' TVX1"},
             {std::string("TVX2\0\0\0\0{}", 10), "nao e' TVX1"},
             {c("", 0), "TVX cortado"},                 // N = 0: no JSON at all
             {c("{}", 1000), "TVX cortado"},            // header length past the end
             {c("{\"parts\":[}", 0), "TVX cortado"},    // damaged header never shows a parser message
             {c(R"({"parts":[{"nv":1,"pos":0,"idx":0}]})", 0), "TVX cortado"},
             {with_area(R"({"parts":[{"pos":0,"nv":1}]})", std::string(12, '\0')), "parte sem indice"},
         }) {
        auto m = tvx::parse_model(bytes_of(k.bytes));
        ASSERT_FALSE(m.has_value());
        EXPECT_EQ(m.error(), k.error);
    }
}

TEST(Modelo, StreamAreaStartsAfterAlignedHeader) {
    // Headers of 4k+1 .. 4k+4 bytes all put the stream area at the same aligned offset.
    const std::string base = R"({"parts":[{"nv":1,"ni":0,"pos":0,"idx":0}]})";
    // The base header is 43 bytes, so the pads give lengths 43 to 50 and areas starting 44, 48 or
    // 52 bytes after the prefix. Reading from the unpadded end would shift the three distinct
    // floats.
    const std::string area = raw<float>({1.5f, -2, 3});
    for (std::size_t pad = 0; pad < 8; ++pad) {
        auto p = only_part(base + std::string(pad, ' '), area);
        ASSERT_EQ(p.positions.size(), 1u) << pad;
        EXPECT_EQ(p.positions[0], (tvx::Vec3{1.5f, -2, 3})) << pad;
    }
}

TEST(Modelo, EveryStreamIsCheckedAgainstTheEnd) {
    // Each stream moved so that it ends exactly at the last byte reads; one byte further fails,
    // in the completeness test and in the reader alike.
    for (bool quant : {false, true})
        for (bool i16 : {false, true}) {
            auto part = full_part();
            part.quantizar_pos = part.quantizar_uv = quant;
            part.i16 = i16;
            auto [header, area] = split(pacote::escrever_tvx({part}));
            const std::uint64_t nv = 3, ni = 3;
            struct S { const char* key; std::uint64_t size; };
            for (auto s : {S{"pos", nv * (quant ? 6 : 12)}, S{"nrm", nv * 12}, S{"uv", nv * (quant ? 4 : 8)},
                           S{"uv2", nv * (quant ? 4 : 8)}, S{"idx", ni * (i16 ? 2 : 4)}, S{"si", nv * 8},
                           S{"sw", nv * 16}}) {
                for (std::uint64_t extra : {0, 1}) {
                    auto h = header;
                    // Only this offset changes and the others stay where the writer put them, so a
                    // failure comes from this stream. For 36 bytes of positions it is the area
                    // size minus 36, then minus 35.
                    h["parts"][0][s.key] = area.size() - s.size + extra;
                    auto bytes = rebuild(h, area);
                    auto m = tvx::parse_model(bytes_of(bytes));
                    EXPECT_EQ(tvx::is_complete(bytes_of(bytes)), extra == 0) << s.key;
                    EXPECT_EQ(m.has_value(), extra == 0) << s.key << " quant " << quant << " i16 " << i16;
                    if (!m) {
                        EXPECT_EQ(m.error(), "TVX cortado");
                    }
                }
            }
        }
}

TEST(Modelo, QuantisationKeyOfTheWrongKindNeverReadsPastTheEnd) {
    // The completeness test counts 6 bytes a position for any non-null "pq"; the reader reads
    // floats when "pq" is no array and must stop at the end instead.
    for (const char* h : {R"({"parts":[{"nv":2,"pos":0,"pq":5,"idx":12}]})",
                          R"({"parts":[{"nv":2,"pos":0,"pq":[],"uv":4,"uq":"x","idx":8}]})"}) {
        // Twelve bytes satisfy the completeness count in both headers: two positions at 6 bytes,
        // and in the second also two uv pairs at 4 bytes from offset 4. The reader wants 2 * 12 =
        // 24 bytes of positions in the first and 4 + 2 * 8 = 20 for uv in the second. Without ni
        // the index list is empty, so idx itself stays within bounds.
        auto bytes = with_area(h, std::string(12, '\0'));
        EXPECT_TRUE(tvx::is_complete(bytes_of(bytes))) << h;
        auto m = tvx::parse_model(bytes_of(bytes));
        ASSERT_FALSE(m.has_value()) << h;
        EXPECT_EQ(m.error(), "TVX cortado");
    }
}

TEST(Modelo, WriterRoundTripPlainAndQuantised) {
    for (bool quant : {false, true})
        for (bool i16 : {false, true}) {
            auto part = full_part();
            part.quantizar_pos = part.quantizar_uv = quant;
            part.i16 = i16;
            part.extra = {{"tex", "chao.png"}, {"collision", 1}};
            auto bytes = pacote::escrever_tvx({part}, {{"skeleton", {{{"name", "Root"}}}}});
            auto m = tvx::parse_model(bytes_of(bytes));
            ASSERT_TRUE(m.has_value()) << m.error();
            ASSERT_EQ(m->parts.size(), 1u);
            const auto& p = m->parts[0];
            EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{0, 1, 2}));
            // One quantisation step is the extent divided by 65535, and the widest axis of
            // full_part spans 3. Plain floats must come back exactly, hence 0.
            const float tol = quant ? 3.0f / 65535 : 0;
            for (std::size_t v = 0; v < 3; ++v) {
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.positions[v][k], part.positions[v][k], tol);
                for (int k = 0; k < 2; ++k) EXPECT_NEAR((*p.uv)[v][k], (*part.uv)[v][k], tol);
                for (int k = 0; k < 2; ++k) EXPECT_NEAR((*p.uv2)[v][k], (*part.uv2)[v][k], tol);
            }
            EXPECT_EQ(*p.normals, *part.normals);
            EXPECT_EQ(*p.skin_indices, *part.skin_indices);
            EXPECT_EQ(*p.skin_weights, *part.skin_weights);
            EXPECT_EQ(p.tex, "chao.png");
            EXPECT_TRUE(p.collision);
            ASSERT_EQ(m->bones.size(), 1u);
            EXPECT_EQ(m->bones[0].name, "Root");
        }
}

// A stored value q decodes as minimum + (q + 32768) * step, and pq lists three minimums, then
// three steps. So -32768 gives the minimum, 0 gives 32768 * 0.001 = 32.768 and 32767 gives 65535 *
// 0.001 = 65.535.
TEST(Modelo, QuantisedDecodeEnds) {
    auto p = only_part(R"({"parts":[{"nv":2,"pos":0,"pq":[0,0,0,0.001,0.001,0.001],"idx":0}]})",
                       raw<std::int16_t>({-32768, -32768, -32768, 0, 0, 32767}));
    ASSERT_EQ(p.positions.size(), 2u);
    EXPECT_EQ(p.positions[0], (tvx::Vec3{0, 0, 0}));
    EXPECT_FLOAT_EQ(p.positions[1][0], 32.768f);
    EXPECT_FLOAT_EQ(p.positions[1][2], 65.535f);
    // A short quantisation array decodes the missing minimums and steps as 0.
    auto d = tvx::dequantize(bytes_of(raw<std::int16_t>({0, 0})), 0, 1, 2, std::vector<double>{1, 2, 0.5});
    ASSERT_TRUE(d.has_value());
    // The minimums are 1 and 2 and the first step is 0.5, so the first component is 1 + 32768 *
    // 0.5 = 16385. The absent second step leaves 2.
    EXPECT_EQ(*d, (std::vector<float>{16385, 2}));
    EXPECT_FALSE(tvx::dequantize(bytes_of(raw<std::int16_t>({0})), 0, 1, 2, {}).has_value());
}

TEST(Modelo, IndexWidths) {
    struct Case { std::string i16; std::string area; std::vector<std::uint32_t> want; };
    // Both areas hold 8 bytes, so a wrong width would pass the bounds check and show up in the
    // numbers: on a little-endian machine 70000 read as 16-bit values gives 4464, then 1.
    const std::string u32 = raw<std::uint32_t>({70000, 65535});
    const std::string u16 = raw<std::uint16_t>({65535, 7, 0, 0});
    // True, a non-zero number and a non-empty string select 16-bit indices. An array does not,
    // even with something in it, as [1] shows.
    for (const auto& c : std::vector<Case>{
             {"true", u16, {65535, 7}}, {"\"s\"", u16, {65535, 7}}, {"2", u16, {65535, 7}},
             {"\"\"", u32, {70000, 65535}}, {"0", u32, {70000, 65535}}, {"false", u32, {70000, 65535}},
             {"null", u32, {70000, 65535}}, {"[]", u32, {70000, 65535}}, {"[1]", u32, {70000, 65535}},
             {"{}", u32, {70000, 65535}}}) {
        auto p = only_part(R"({"parts":[{"nv":0,"ni":2,"pos":0,"idx":0,"i16":)" + c.i16 + "}]}", c.area);
        EXPECT_EQ(p.indices, c.want) << c.i16;
    }
}

TEST(Modelo, PartKeysFallBackToDefaults) {
    struct Case {
        std::string keys;
        tvx::Vec3 color;
        bool blend, alpha;
        std::int64_t cull;
        std::optional<std::uint64_t> bone;
    };
    // Colour drops entries that are no numbers before taking three, so the row with "x" gives 0.2,
    // 0.3, 0.4, and missing ones stay 1. blend stays on for 0 and "" but goes off for false, while
    // alpha goes on for "a" and 1. cull and bone need integers: 2.5 falls back to 1 and 3.0 to no
    // bone.
    for (const auto& c : std::vector<Case>{
             {"", {1, 1, 1}, true, false, 1, {}},
             {R"("color":[0.5])", {0.5f, 1, 1}, true, false, 1, {}},
             {R"("color":["x",0.2,0.3,0.4])", {0.2f, 0.3f, 0.4f}, true, false, 1, {}},
             {R"("blend":0,"alpha":"a")", {1, 1, 1}, true, true, 1, {}},
             {R"("blend":false,"alpha":1)", {1, 1, 1}, false, true, 1, {}},
             {R"("blend":"","alpha":[])", {1, 1, 1}, true, false, 1, {}},
             {R"("cull":2.5,"bone":-1)", {1, 1, 1}, true, false, 1, {}},
             {R"("cull":-1,"bone":3)", {1, 1, 1}, true, false, -1, 3},
             {R"("cull":3,"bone":3.0)", {1, 1, 1}, true, false, 3, {}},
         }) {
        std::string sep = c.keys.empty() ? "" : ",";
        auto p = only_part(R"({"parts":[{"pos":0,"idx":0)" + sep + c.keys + "}]}", "");
        EXPECT_EQ(p.color, c.color) << c.keys;
        EXPECT_EQ(p.blend, c.blend) << c.keys;
        EXPECT_EQ(p.alpha, c.alpha) << c.keys;
        EXPECT_EQ(p.cull, c.cull) << c.keys;
        EXPECT_EQ(p.bone, c.bone) << c.keys;
    }
    auto p = only_part(R"({"parts":[{"pos":0,"idx":0,"name":"n","tex":"t","lux":5,"rmask":"r","cd":90.5}]})", "");
    EXPECT_EQ(p.name, "n");
    EXPECT_EQ(p.tex, "t");
    EXPECT_EQ(p.lux, std::nullopt);
    EXPECT_EQ(p.rmask, "r");
    EXPECT_FLOAT_EQ(p.cd, 90.5f);
    EXPECT_FALSE(p.normals || p.uv || p.uv2 || p.skin_indices || p.skin_weights);
}

// Three entries are skipped without failing the model: the 7, the part with no pos and the one
// whose pos is 2.0. The kept parts close up to indices 0 and 1.
TEST(Modelo, SkippedPartsAndCounts) {
    auto m = tvx::parse_model(bytes_of(with_area(
        R"({"parts":[7,{"name":"sem pos"},{"pos":2.0,"idx":0},{"name":"a","nv":3.0,"pos":0,"idx":0},{"name":"b","pos":0,"idx":0}]})",
        "")));
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->parts.size(), 2u);
    EXPECT_EQ(m->parts[0].name, "a");
    EXPECT_TRUE(m->parts[0].positions.empty());  // "nv" 3.0 is no count
    EXPECT_EQ(m->parts[1].name, "b");
    // A header that is no object gives an empty model.
    auto e = tvx::parse_model(bytes_of(with_area("[1]", "")));
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->parts.empty() && e->bones.empty() && e->bone_refs.empty());
}

// Entries that are no objects keep their place with default values. Dropping them would shift the
// positions that parent and bone refer to.
TEST(Modelo, BonesAndBoneRefs) {
    // The matrices differ only in length: 16 numbers are accepted, while 15 give an identity local
    // and no inv. The 4, 5, 6 sit at indices 12 to 14.
    std::string m16 = "[1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1]", m15 = "[1,0,0,0,0,1,0,0,0,0,1,0,4,5,6]";
    auto m = tvx::parse_model(bytes_of(with_area(
        R"({"skeleton":[7,{"name":"Pelvis","parent":0,"local":)" + m16 + R"(,"inv":)" + m16 +
            R"(},{"parent":4294967295,"local":)" + m15 + R"(,"inv":)" + m15 +
            R"(},{"parent":4294967299},{"parent":"1"}],"boneRefs":[{"name":"mao","bone":1,"boneName":"Pelvis","offset":)" +
            m16 + R"(},3],"bodyMtx":1})",
        "")));
    ASSERT_TRUE(m.has_value()) << m.error();
    ASSERT_EQ(m->bones.size(), 5u);
    const tvx::Mat4 id{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(m->bones[0].name, "");
    EXPECT_EQ(m->bones[0].parent, -1);
    EXPECT_EQ(m->bones[0].local, id);
    EXPECT_EQ(m->bones[1].parent, 0);
    EXPECT_EQ(m->bones[1].local[13], 5);
    ASSERT_TRUE(m->bones[1].inv.has_value());
    EXPECT_EQ(m->bones[2].parent, -1);        // low 32 bits of 4294967295
    EXPECT_EQ(m->bones[2].local, id);         // 15 numbers: identity
    EXPECT_FALSE(m->bones[2].inv.has_value());
    EXPECT_EQ(m->bones[3].parent, 3);         // low 32 bits of 2^32 + 3
    EXPECT_EQ(m->bones[4].parent, -1);
    ASSERT_EQ(m->bone_refs.size(), 2u);
    EXPECT_EQ(m->bone_refs[0].name, "mao");
    EXPECT_EQ(m->bone_refs[0].bone, 1u);
    EXPECT_EQ(m->bone_refs[0].bone_name, "Pelvis");
    EXPECT_EQ((*m->bone_refs[0].offset)[12], 4);
    EXPECT_EQ(m->bone_refs[1].name, "");
    EXPECT_FALSE(m->bone_refs[1].bone || m->bone_refs[1].bone_name || m->bone_refs[1].offset);
    EXPECT_EQ(lib::json_i64(m->header, "bodyMtx"), 1);
}

// Entries that are no numbers are left out and the rest move up. An empty array gives an empty
// list, whereas a missing key, a value that is no array or a document that is no object gives
// nullopt.
TEST(Modelo, NumberArrays) {
    auto j = *lib::parse_json(R"({"a":[1,"x",-2,0.5,18446744073709551615,null],"b":[],"c":3})");
    EXPECT_EQ(tvx::read_number_array(j, "a"), (std::vector<double>{1, -2, 0.5, 18446744073709551615.0}));
    EXPECT_EQ(tvx::read_number_array(j, "b"), std::vector<double>{});
    EXPECT_EQ(tvx::read_number_array(j, "c"), std::nullopt);
    EXPECT_EQ(tvx::read_number_array(j, "d"), std::nullopt);
    EXPECT_EQ(tvx::read_number_array(lib::Json::array(), "a"), std::nullopt);
}

TEST(Modelo, SharedStreamsCannotMultiplyMemory) {
    // 300 parts decoding the same 1 MiB of positions would need 300 MiB.
    const std::uint64_t nv = (1u << 20) / 12;
    // nv is 1048576 / 12 = 87381, so the area holds 1048572 bytes. Each part starts at offset 0
    // and fits on its own, which is why is_complete accepts the bytes; the refusal depends on the
    // parts taken together.
    lib::Json parts = lib::Json::array();
    for (int i = 0; i < 300; ++i) parts.push_back({{"nv", nv}, {"pos", 0}, {"idx", 0}});
    auto bytes = with_area(lib::json_dump({{"parts", parts}}), std::string(nv * 12, '\0'));
    EXPECT_TRUE(tvx::is_complete(bytes_of(bytes)));
    auto m = tvx::parse_model(bytes_of(bytes));
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), "TVX grande demais");
    parts.erase(parts.begin() + 10, parts.end());  // ten copies fit
    EXPECT_TRUE(tvx::parse_model(bytes_of(with_area(lib::json_dump({{"parts", parts}}), std::string(nv * 12, '\0')))));
}

TEST(Modelo, RandomHeadersNeverReadOutside) {
    // Random counts and offsets around the area's size: every outcome is a model or a failure
    // text (the sanitiser build checks that no read leaves the bytes).
    auto [header, area] = split(pacote::escrever_tvx({full_part()}));
    // The fixed starting value makes a run repeatable. It must not be 0, because shifts and
    // exclusive ors keep a zero state at zero.
    std::uint32_t x = 0x9E3779B9;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // About a third of these keys get a value from 0 to area.size() + 7, so offsets fall inside,
    // at and just past the end.
    const char* keys[] = {"nv", "ni", "pos", "nrm", "uv", "uv2", "idx", "si", "sw"};
    for (int i = 0; i < 3000; ++i) {
        auto h = header;
        auto& p = h["parts"][0];
        for (const char* k : keys)
            if (next() % 3 == 0) p[k] = next() % (area.size() + 8);
        // The number 3 is a pq on which completeness test and reader differ; the array is too
        // short to hold all minimums and steps.
        if (next() % 4 == 0) p["pq"] = next() % 2 ? lib::Json(3) : lib::Json::array({0, 0});
        if (next() % 4 == 0) p["i16"] = next() % 2 == 0;
        auto bytes = rebuild(h, area.substr(0, area.size() - next() % 8));
        auto m = tvx::parse_model(bytes_of(bytes));
        if (m) {
            // p still refers into h, so nv is the count this round wrote, the writer's 3 or a
            // random one.
            for (const auto& part : m->parts) EXPECT_EQ(part.positions.size(), lib::json_u64(p, "nv"));
        } else {
            EXPECT_TRUE(m.error() == "TVX cortado" || m.error() == "parte sem indice") << m.error();
        }
    }
}
