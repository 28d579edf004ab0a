/*
 * Keeps bytes in a vector one longer than the capacity, so a zero always follows the last valid
 * byte. Writes append at the write position and reads take from the read position. Integers are
 * little-endian except for the two big-endian forms, and strings carry a length prefix. Reads
 * never pass size: missing bytes read as zero and strings come back short. Copies start reading at
 * their first byte, and a moved-from buffer is left empty at the minimum capacity so it can still
 * be written to. discardRead lets one buffer serve as a queue.
 */
#include "core/ByteBuffer.h"

#include <algorithm>
#include <cstring>

namespace Brivell {

// This makes 201 zero bytes for a capacity of 200, keeping the trailing zero slot.
ByteBuffer::ByteBuffer()
    : data_(DefaultCapacity + 1, 0)
{
}

ByteBuffer::ByteBuffer(uint8_t type)
    : ByteBuffer()
{
    writeU8(type);
}

ByteBuffer::ByteBuffer(const void* bytes, uint32_t n) { assignBytes(static_cast<const uint8_t*>(bytes), n); }

ByteBuffer::ByteBuffer(const ByteBuffer& other) { assignBytes(other.data_.data(), other.size_); }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this != &other)
        assignBytes(other.data_.data(), other.size_);
    return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::move(other.data_))
    , capacity_(other.capacity_)
    , size_(other.size_)
    , readPos_(other.readPos_)
    , writePos_(other.writePos_)
{
    // The source is given fresh storage, not left with an empty vector, because data_[size_] must
    // stay a valid index.
    other.data_.assign(MinimumCapacity + 1, 0);
    other.capacity_ = MinimumCapacity;
    other.size_ = other.readPos_ = other.writePos_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        data_.swap(other.data_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
        std::swap(readPos_, other.readPos_);
        std::swap(writePos_, other.writePos_);
        // clear frees the storage swapped in from this buffer right away and resets the other
        // buffer's positions.
        other.clear();
    }
    return *this;
}

// A copy holds exactly the source's bytes and starts reading at its first byte.
void ByteBuffer::assignBytes(const uint8_t* bytes, uint32_t n)
{
    // The copy is built before the swap, so bytes can safely point into data_. With n of 0 the
    // capacity becomes 10 with 11 zero bytes.
    std::vector<uint8_t> copy(bytes, bytes + n);
    capacity_ = n == 0 ? MinimumCapacity : n;
    copy.resize(capacity_ + 1, 0);
    data_.swap(copy);
    size_ = writePos_ = n;
    readPos_ = 0;
}

void ByteBuffer::clear()
{
    data_.assign(MinimumCapacity + 1, 0);
    capacity_ = MinimumCapacity;
    size_ = readPos_ = writePos_ = 0;
}

uint32_t ByteBuffer::append(const void* bytes, uint32_t n)
{
    // Grows by about half the size plus what is appended plus 50, so building a message field by
    // field reallocates only a few times; the buffer never fills to its last byte of capacity.
    if (uint64_t(writePos_) + n >= capacity_) {
        // With capacity 200, size and writePos 190, and n of 20, the new capacity is 95 + 190 + 50
        // + 20 = 355.
        capacity_ = size_ / 2 + writePos_ + 50 + n;
        data_.resize(size_t(capacity_) + 1, 0);
    }
    if (n > 0)
        std::memmove(data_.data() + writePos_, bytes, n);
    writePos_ += n;
    size_ = std::max(size_, writePos_);
    // This puts back the zero that follows the data after every write.
    data_[size_] = 0;
    return n;
}

void ByteBuffer::reserve(uint32_t n)
{
    if (uint64_t(writePos_) + n >= capacity_) {
        // The growth is exact, unlike append's. One spare byte keeps a later append of n bytes
        // from reallocating.
        capacity_ = writePos_ + n + 1;
        data_.resize(size_t(capacity_) + 1, 0);
    }
}

ByteBuffer& ByteBuffer::appendBuffer(const ByteBuffer& other)
{
    // Appending to itself may reallocate data_ in the middle of the copy, so the bytes are copied
    // out first.
    if (&other == this) {
        const ByteBuffer copy(other);
        append(copy.data_.data(), copy.size_);
    } else {
        append(other.data_.data(), other.size_);
    }
    return *this;
}

void ByteBuffer::writeU8(uint32_t v)
{
    const uint8_t b = uint8_t(v);
    append(&b, 1);
}

void ByteBuffer::writeU16(uint32_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    append(b, sizeof b);
}

void ByteBuffer::writeU24(uint32_t v)
{
    const uint8_t b[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    append(b, sizeof b);
}

void ByteBuffer::writeU32(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    append(b, sizeof b);
}

void ByteBuffer::writeU32BE(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    append(b, sizeof b);
}

void ByteBuffer::writeU64BE(uint64_t v)
{
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(v >> (56 - 8 * i));
    append(b, sizeof b);
}

void ByteBuffer::writeString(std::string_view text, int width)
{
    // Any width other than 1 or 2 is treated as 3. A 300-byte text with width 1 writes the length
    // 255 followed by 255 bytes.
    const uint32_t maxLength = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFF;
    const uint32_t length = uint32_t(std::min<size_t>(text.size(), maxLength));
    if (width == 1)
        writeU8(length);
    else if (width == 2)
        writeU16(length);
    else
        writeU24(length);
    append(text.data(), length);
}

uint32_t ByteBuffer::read(void* destination, uint32_t n)
{
    // The count is clamped to what is left, so reading at the end copies nothing and leaves
    // destination unchanged.
    const uint32_t k = std::min(n, size_ - readPos_);
    if (k > 0)
        std::memcpy(destination, data_.data() + readPos_, k);
    readPos_ += k;
    return k;
}

// Little-endian unsigned of 1 to 4 bytes; bytes past the end count as 0.
uint32_t ByteBuffer::readUnsigned(int width)
{
    uint8_t b[4] = {};
    read(b, uint32_t(width));
    // Only width bytes are read, and the rest stay zero. The bytes 0x34 0x12 with width 2 give
    // 0x1234.
    return b[0] | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint8_t ByteBuffer::readU8() { return uint8_t(readUnsigned(1)); }
uint16_t ByteBuffer::readU16() { return uint16_t(readUnsigned(2)); }
int16_t ByteBuffer::readS16() { return int16_t(readU16()); }
uint32_t ByteBuffer::readU24() { return readUnsigned(3); }
// The value 0xFFFFFF becomes 0xFFFFFF00 and then -1.
int32_t ByteBuffer::readS24() { return int32_t(readU24() << 8) >> 8; } // sign-extend bit 23
uint32_t ByteBuffer::readU32() { return readUnsigned(4); }

uint32_t ByteBuffer::readU32BE()
{
    uint8_t b[4] = {};
    read(b, sizeof b);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

uint64_t ByteBuffer::readU64BE()
{
    uint8_t b[8] = {};
    read(b, sizeof b);
    uint64_t v = 0;
    for (uint8_t byte : b)
        v = v << 8 | byte;
    return v;
}

std::string ByteBuffer::readString(int width)
{
    const uint32_t length = readUnsigned(width);
    // A declared length of 10 with only 4 bytes left returns those 4 and leaves the read position
    // at the end.
    const uint32_t k = std::min(length, size_ - readPos_);
    std::string text(reinterpret_cast<const char*>(data_.data()) + readPos_, k);
    readPos_ += k;
    return text;
}

std::string ByteBuffer::readRest()
{
    std::string rest(reinterpret_cast<const char*>(data_.data()) + readPos_, size_ - readPos_);
    readPos_ = size_;
    return rest;
}

void ByteBuffer::setReadPos(uint32_t position) { readPos_ = std::min(position, size_); }

void ByteBuffer::discardRead()
{
    if (readPos_ == 0)
        return;
    // With size 50 and readPos 20, the last 30 bytes move to the front and size and writePos
    // become 30.
    std::memmove(data_.data(), data_.data() + readPos_, size_ - readPos_);
    size_ -= readPos_;
    writePos_ = writePos_ > readPos_ ? writePos_ - readPos_ : 0;
    readPos_ = 0;
    data_[size_] = 0;
}

} // namespace Brivell
