// The binary state messages: golden bytes of the encoder, the decoder's bounds and repairs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rede/net.hpp"
#include "support/net_apoio.hpp"

using apoio::Escritor;

namespace {

// Only id and text are filled in. Every other field keeps the default of StateEntry, so the golden
// test gets flags 0x05 without clearing flag1 itself.
net::StateEntry entrada(std::string id, std::string text = {}) {
    net::StateEntry e;
    e.id = std::move(id);
    e.text = std::move(text);
    return e;
}

// The view borrows the vector's storage, so it must be made again after the vector grows, as the
// batch test does after adding its stray byte.
std::span<const std::uint8_t> span(const net::Bytes& b) { return {b.data(), b.size()}; }

}  // namespace

TEST(StateEncode, GoldenBytesOfOneEntry) {
    net::StateEntry e = entrada("p1", "ak");
    e.x = 1.0f;
    e.y = -2.0f;
    e.z = 0.5f;
    e.yaw = 0.0f;
    e.pitch = 1.5f;
    e.flag0 = true;
    e.flag2 = true;
    e.a = 0.5f;
    e.b = -1.0f;
    auto got = net::encode_state_message(1000.0, {e});
    // Multi-byte numbers are little-endian. The flags byte holds flag0 as 1 and flag2 as 4, giving
    // 0x05, and the small values travel as hundredths in one signed byte: 0.5 becomes 50 and -1.0
    // becomes -100.
    net::Bytes want = {
        0x01,                                            // kind
        0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x8F, 0x40,  // 1000.0
        0x01,                                            // count
        0x02, 'p', '1',                                  // id
        0x00, 0x00, 0x80, 0x3F,                          // x 1.0
        0x00, 0x00, 0x00, 0xC0,                          // y -2.0
        0x00, 0x00, 0x00, 0x3F,                          // z 0.5
        0x00, 0x00, 0x00, 0x00,                          // yaw 0
        0x00, 0x00, 0xC0, 0x3F,                          // pitch 1.5
        0x05,                                            // flags 0 and 2
        50, static_cast<std::uint8_t>(-100),             // a, b
        0x00, 0x02, 'a', 'k'};                           // selector, text
    EXPECT_EQ(got, want);
}

// A small value is scaled by 100, rounded, then held to -127..127. 0.125 gives 12.5 and so 13,
// while -1.28 gives -128 and is held at -127. NaN has no scaled value and goes out as 0.
TEST(StateEncode, SmallValuesRoundHalfAwayAndClamp) {
    struct Case { float v; std::int8_t want; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (auto c : std::initializer_list<Case>{{0.125f, 13}, {-0.125f, -13}, {2.0f, 127}, {-5.0f, -127},
                                              {nan, 0}, {1.27f, 127}, {-1.28f, -127}, {inf, 127},
                                              {-inf, -127}, {0.004f, 0}, {-0.006f, -1}}) {
        net::StateEntry e = entrada("i");
        e.a = c.v;
        // The negated value goes into b, so each case also checks the opposite sign and the byte
        // next to a.
        e.b = -c.v;
        auto m = net::encode_state_message(0, {e});
        // kind, time, count, id (2), five floats, flags: a sits at 10 + 2 + 20 + 1.
        ASSERT_EQ(m.size(), 10u + 2 + 20 + 1 + 2 + 2);
        EXPECT_EQ(static_cast<std::int8_t>(m[33]), c.want) << c.v;
        // NaN stays NaN when negated, so 0 is expected again. For the rest the sign simply flips,
        // which fits the byte because -128 is never an expected value.
        std::int8_t neg = std::isnan(c.v) ? 0 : static_cast<std::int8_t>(-c.want);
        EXPECT_EQ(static_cast<std::int8_t>(m[34]), neg) << c.v;
    }
}

TEST(StateEncode, LimitsOnCountIdAndText) {
    // With no entries only the header remains: one kind byte, eight of time and one of count.
    EXPECT_EQ(net::encode_state_message(5, {}).size(), 10u);
    // One entry more than the limit of 40. The extra one is left out of both the count byte and
    // the body, so the two still agree.
    std::vector<net::StateEntry> many(41, entrada("x"));
    auto m = net::encode_state_message(0, many);
    EXPECT_EQ(m[9], 40);
    EXPECT_EQ(m.size(), 10u + 40 * (2 + 20 + 1 + 2 + 2));

    std::string id(41, 'a');
    std::string text(300, 'b');
    auto one = net::encode_state_message(0, {entrada(id, text)});
    EXPECT_EQ(one[10], 40);
    // The 41-byte id is cut to 40 and the 300-byte text to 255, the most its one-byte length can
    // state.
    EXPECT_EQ(one.size(), 10u + 1 + 40 + 20 + 3 + 1 + 1 + 255);
    EXPECT_EQ(one[10 + 1 + 40 + 23], 0);     // selector
    EXPECT_EQ(one[10 + 1 + 40 + 24], 255);   // text length
}

TEST(StateDecode, RoundTripThroughServerRecord) {
    net::StateEntry e = entrada("bot-3", "rifle");
    e.x = 10.25f;
    e.y = 0;
    e.z = -3;
    e.yaw = 3.0f;
    e.pitch = -0.5f;
    e.a = -0.37f;
    e.b = 1.27f;
    e.flag1 = true;
    auto client = net::encode_state_message(99.5, {e, entrada("b")});
    // A server record is the client's layout with a sender after the kind byte.
    Escritor w;
    // Skips the client's own kind byte, since the record has already written one ahead of the
    // sender.
    w.u8(1).texto("srv").bytes(net::Bytes(client.begin() + 1, client.end()));
    auto frames = net::decode_frames(span(w.b));
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = frames[0];
    EXPECT_EQ(f.sender, "srv");
    EXPECT_EQ(f.time, 99.5);
    // The arrival time is not among the bytes written above, so the test can only bound it from
    // below.
    EXPECT_GT(f.arrival, 1.6e12);
    ASSERT_EQ(f.entries.size(), 2u);
    const auto& g = f.entries[0];
    EXPECT_EQ(g.id, "bot-3");
    EXPECT_EQ(g.text, "rifle");
    EXPECT_FLOAT_EQ(g.x, 10.25f);
    EXPECT_FLOAT_EQ(g.z, -3.0f);
    EXPECT_FLOAT_EQ(g.yaw, 3.0f);
    EXPECT_FLOAT_EQ(g.pitch, -0.5f);
    // a and b come back from hundredths, so they match only because -0.37 and 1.27 are whole
    // hundredths within the range; 1.27 is the largest that survives.
    EXPECT_FLOAT_EQ(g.a, -0.37f);
    EXPECT_FLOAT_EQ(g.b, 1.27f);
    EXPECT_FALSE(g.flag0);
    EXPECT_TRUE(g.flag1);
    EXPECT_FALSE(g.flag2);
    EXPECT_EQ(f.entries[1].id, "b");
}

TEST(StateDecode, NumberSelectorFlagsAndRepair) {
    Escritor w;
    w.u8(1).texto("s\xff").f64(1).u8(3);
    // Selector 1 is followed by a four-byte little-endian number in place of a text: 87 D6 12 00
    // reads as 0x0012D687, which is 1234567 and is returned as decimal text. Flags 0xFB have bit 2
    // clear and all the others set.
    w.entrada("n", 1, 0xFB, -1, 1, 1).u8(0x87).u8(0xD6).u8(0x12).u8(0x00);   // 1234567
    // Selector 7 is read as a number too, and zero gives the text "0", not an empty one.
    w.entrada("z", 1, 0, 0, 0, 7).u32(0);
    w.entrada("\xe2\x82", 1, 0, 0, 0, 0).texto("ok\xc3");   // cut multi-byte characters
    auto frames = net::decode_frames(span(w.b));
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = frames[0];
    EXPECT_EQ(f.sender, "s\xef\xbf\xbd");
    ASSERT_EQ(f.entries.size(), 3u);
    EXPECT_EQ(f.entries[0].text, "1234567");
    // Flag bits above 2 are ignored.
    EXPECT_TRUE(f.entries[0].flag0);
    EXPECT_TRUE(f.entries[0].flag1);
    EXPECT_FALSE(f.entries[0].flag2);
    EXPECT_FLOAT_EQ(f.entries[0].a, -0.01f);
    EXPECT_EQ(f.entries[1].text, "0");
    // The two bytes left of a three-byte character become one replacement character, not one each.
    EXPECT_EQ(f.entries[2].id, "\xef\xbf\xbd");
    EXPECT_EQ(f.entries[2].text, "ok\xef\xbf\xbd");
}

TEST(StateDecode, ShortRecordsAreDroppedWhole) {
    auto whole = apoio::frame_simples("s", 1, "p", "abc");
    // Every proper prefix of a kind-1 message yields nothing.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        net::Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_TRUE(net::decode_frames(span(cut)).empty()) << n;
    }
    EXPECT_EQ(net::decode_frames(span(whole)).size(), 1u);
    // No entries is a valid frame.
    Escritor empty;
    empty.u8(1).texto("s").f64(2).u8(0);
    ASSERT_EQ(net::decode_frames(span(empty.b)).size(), 1u);
    // The second message is a batch whose two-byte count is cut after its first byte.
    for (net::Bytes other : {net::Bytes{3, 0, 0}, net::Bytes{2, 1}, net::Bytes{0}})
        EXPECT_TRUE(net::decode_frames(span(other)).empty());
}

TEST(StateDecode, BatchesKeepOrderAndSkipBadRecords) {
    auto rec = [](std::string sender) {
        auto b = apoio::frame_simples(sender, 7, "p", "t");
        return b;   // a kind-1 message is a record whose first byte is not read
    };
    auto r1 = rec("um"), r3 = rec("tres");
    Escritor bad;   // declares a sender longer than the rest of the message
    // Records are read against the whole message, so 250 must also exceed the bytes of the good
    // record that follows in the batch.
    bad.u8(0).u8(250).u8('x');
    {
        Escritor w;
        w.u8(2).u16(3);
        // Each record is preceded by its two-byte length. That length is what lets the decoder
        // step over the bad record and still find the third.
        for (const auto* r : {&r1, &bad.b, &r3}) w.u16(static_cast<std::uint16_t>(r->size())).bytes(*r);
        auto frames = net::decode_frames(span(w.b));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].sender, "um");
        EXPECT_EQ(frames[1].sender, "tres");
    }
    {
        Escritor w;   // count 5 but only two records
        w.u8(2).u16(5);
        for (const auto* r : {&r1, &r3}) w.u16(static_cast<std::uint16_t>(r->size())).bytes(*r);
        // Running out of bytes before the count is reached ends the batch but keeps the records
        // already decoded.
        EXPECT_EQ(net::decode_frames(span(w.b)).size(), 2u);
        w.u8(9);   // one stray byte where a length should be
        EXPECT_EQ(net::decode_frames(span(w.b)).size(), 2u);
    }
    {
        // A record is read against the whole message: a short declared length only moves
        // the next record's start.
        Escritor w;
        // The declared length is 3 although r1 is longer, and the record still decodes in full.
        w.u8(2).u16(1).u16(3).bytes(r1);
        EXPECT_EQ(net::decode_frames(span(w.b)).size(), 1u);
        // Offset 5 is where the record starts: one kind byte, two of count and two of length.
        auto f = net::decode_frame_record(span(w.b), 5);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->sender, "um");
        // An offset at the very end leaves nothing to read and gives an empty result.
        EXPECT_FALSE(net::decode_frame_record(span(w.b), w.b.size()));
    }
}
