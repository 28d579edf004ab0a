/*
 * Checks ByteBuffer from both ends. Writers put multi-byte fields low byte first unless they are
 * named BE, and writeString puts a little-endian length field of the given width before the text.
 * Readers sign-extend S24 and S16 values, read missing bytes as zero and stop the read position at
 * size(). The tests also cover growth, which keeps a zero byte just past the data, and copies,
 * which restart reading at byte 0. The rest are clear, discardRead and reserve.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ByteBuffer.h"

using namespace Brivell;

namespace {
// Copies exactly the size() written bytes, so the zero byte kept past the end never takes part in
// a comparison.
std::vector<uint8_t> bytesOf(const ByteBuffer& b) { return {b.data(), b.data() + b.size()}; }
} // namespace

TEST(ByteBuffer, WritersProduceLittleAndBigEndianFields)
{
    // A buffer built from one uint8_t already holds that byte.
    ByteBuffer msg(uint8_t(7));
    EXPECT_EQ(bytesOf(msg), (std::vector<uint8_t> {7}));
    // 70000 is 0x011170, so the three bytes go out lowest first: 0x70, 0x11, 0x01.
    msg.writeU24(70000);
    EXPECT_EQ(bytesOf(msg), (std::vector<uint8_t> {7, 0x70, 0x11, 0x01}));

    struct Case {
        void (*write)(ByteBuffer&);
        std::vector<uint8_t> bytes;
    };
    // Each write goes into a fresh buffer. writeU24 and writeU8 keep only the low 3 or 1 bytes of
    // their argument, and writeString with width 2 writes the length 2 as two bytes before the
    // text.
    const Case cases[] = {
        {[](ByteBuffer& b) { b.writeU24(uint32_t(-1)); }, {0xFF, 0xFF, 0xFF}},
        {[](ByteBuffer& b) { b.writeU16(0x1234); }, {0x34, 0x12}},
        {[](ByteBuffer& b) { b.writeU32(0x01020304); }, {4, 3, 2, 1}},
        {[](ByteBuffer& b) { b.writeU32BE(0x01020304); }, {1, 2, 3, 4}},
        {[](ByteBuffer& b) { b.writeU64BE(0x0102030405060708ull); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {[](ByteBuffer& b) { b.writeString("hi", 2); }, {2, 0, 'h', 'i'}},
        {[](ByteBuffer& b) { b.writeU8(0x1FF); }, {0xFF}},
    };
    for (const Case& c : cases) {
        ByteBuffer b;
        c.write(b);
        EXPECT_EQ(bytesOf(b), c.bytes);
    }
}

TEST(ByteBuffer, ReadersSignExtendAndZeroFillShortReads)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t s24;
        uint32_t u24;
    };
    // All-ones reads as -1 signed but 16777215 unsigned. A single byte or no byte at all reads as
    // if the missing high bytes were zero.
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF}, -1, 16777215},
        {{0x70, 0x11, 0x01}, 70000, 70000},
        {{0x2A}, 42, 42},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        ByteBuffer a(c.bytes.data(), uint32_t(c.bytes.size()));
        // b reads the same bytes with its own read position, so the two reads below do not disturb
        // each other.
        ByteBuffer b(a);
        EXPECT_EQ(a.readS24(), c.s24);
        EXPECT_EQ(b.readU24(), c.u24);
        EXPECT_EQ(a.readPos(), a.size());
    }
    const uint8_t one[] = {0x2A};
    ByteBuffer b(one, 1);
    // A two-byte read of a one-byte buffer yields 42 and advances only to the end, not past it.
    EXPECT_EQ(b.readU16(), 42);
    EXPECT_EQ(b.readPos(), 1u);
    EXPECT_EQ(b.readU8(), 0);
    EXPECT_EQ(b.readU64BE(), 0u);

    // FE FF little-endian is 0xFFFE, which sign-extends to -2. The next four bytes read big-endian
    // give 0x100.
    const uint8_t neg[] = {0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00};
    ByteBuffer c(neg, sizeof neg);
    EXPECT_EQ(c.readS16(), -2);
    EXPECT_EQ(c.readU32BE(), 0x00000100u);
}

TEST(ByteBuffer, TextsAreCutToWhatRemainsAndToWhatTheirFieldCanSay)
{
    // The length byte promises 10 but only 4 follow. The read returns what remains and ends at
    // size().
    const uint8_t promised[] = {10, 'a', 'b', 'c', 'd'};
    ByteBuffer in(promised, sizeof promised);
    EXPECT_EQ(in.readString(1), "abcd");
    EXPECT_EQ(in.readPos(), in.size());

    ByteBuffer out;
    // A one-byte length field can say at most 255, so the text is cut to 255 and the buffer holds
    // 256 bytes.
    out.writeString(std::string(300, 'x'), 1);
    EXPECT_EQ(out.size(), 1u + 255u);
    EXPECT_EQ(out.readString(1), std::string(255, 'x'));

    ByteBuffer wide;
    // A two-byte field caps the 70000 characters at 65535, and exactly that many follow the
    // length.
    wide.writeString(std::string(70000, 'y'), 2);
    EXPECT_EQ(wide.readU16(), 65535);
    EXPECT_EQ(wide.readRest().size(), 65535u);
}

TEST(ByteBuffer, AppendingGrowsKeepsTheTerminatorAndDoublesItself)
{
    ByteBuffer b;
    EXPECT_EQ(b.capacity(), ByteBuffer::DefaultCapacity);
    for (int i = 0; i < 1000; ++i) {
        b.writeU8(uint32_t('a' + i % 26));
        // After every append the byte at size() is zero and writePos stays below capacity, so
        // there is always room for that zero byte.
        ASSERT_EQ(b.data()[b.size()], 0);
        ASSERT_LT(b.writePos(), b.capacity());
    }
    ByteBuffer self;
    self.writeString("ab", 1);
    // Appending a buffer to itself doubles its three bytes exactly once. appendBuffer returns the
    // buffer, which lets the second call chain.
    self.appendBuffer(self).appendBuffer(ByteBuffer(uint8_t(9)));
    EXPECT_EQ(bytesOf(self), (std::vector<uint8_t> {2, 'a', 'b', 2, 'a', 'b', 9}));
}

TEST(ByteBuffer, CopiesStartReadingAtTheFirstByteAndClearEmpties)
{
    ByteBuffer b;
    b.writeU16(0x0201);
    b.writeU8(3);
    EXPECT_EQ(b.readU8(), 1);
    // The copy reads from byte 0 even though b had already read one byte. Its capacity is exactly
    // the 3 written bytes.
    ByteBuffer copy(b);
    EXPECT_EQ(copy.readPos(), 0u);
    EXPECT_EQ(copy.writePos(), 3u);
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(copy.readU8(), 1);
    ByteBuffer assigned;
    assigned = b;
    EXPECT_EQ(assigned.readRest(), std::string("\1\2\3", 3));

    // clear empties the buffer and shrinks its capacity to MinimumCapacity, the same as a buffer
    // built from nullptr and 0.
    b.clear();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.capacity(), ByteBuffer::MinimumCapacity);
    EXPECT_EQ(ByteBuffer(nullptr, 0).capacity(), ByteBuffer::MinimumCapacity);
}

TEST(ByteBuffer, DiscardReadKeepsTheUnreadTail)
{
    ByteBuffer b;
    b.writeU24(0x030201);
    b.writeU8(4);
    // discardRead drops the two bytes before the read position and moves the remaining 3 and 4 to
    // the front, keeping the zero byte after them.
    b.setReadPos(2);
    b.discardRead();
    EXPECT_EQ(bytesOf(b), (std::vector<uint8_t> {3, 4}));
    EXPECT_EQ(b.writePos(), 2u);
    EXPECT_EQ(b.data()[b.size()], 0);
    // A read position past the data is held at size(), here 2.
    b.setReadPos(100);
    EXPECT_EQ(b.readPos(), 2u);
    b.writeU8(5);
    EXPECT_EQ(bytesOf(b), (std::vector<uint8_t> {3, 4, 5}));
}

TEST(ByteBuffer, ReservedRoomTakesTheBytesWithoutMovingThem)
{
    ByteBuffer buffer(uint8_t(4));
    // With room reserved, the 100000 bytes written after the first byte leave the data pointer
    // where it was.
    buffer.reserve(100000);
    const uint8_t* before = buffer.data();
    for (uint32_t i = 0; i < 25000; ++i)
        buffer.writeU32(i);
    EXPECT_EQ(buffer.data(), before);
    EXPECT_EQ(buffer.size(), 100001u);
    buffer.setReadPos(1);
    EXPECT_EQ(buffer.readU32(), 0u);
    // The value i sits at offset 1 + 4*i, so the last one starts at 99997.
    buffer.setReadPos(1 + 4 * 24999);
    EXPECT_EQ(buffer.readU32(), 24999u);
}
