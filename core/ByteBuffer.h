// Growable byte buffer with separate read and write positions: every message is built in one and
// every received message is read from one. Invariant: readPos and writePos never exceed size, and
// the byte after the last valid byte is always 0. This class alone knows the wire byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Brivell {

class ByteBuffer {
public:
    static constexpr uint32_t DefaultCapacity = 200;
    static constexpr uint32_t MinimumCapacity = 10;

    ByteBuffer();
    explicit ByteBuffer(uint8_t type);
    ByteBuffer(const void* bytes, uint32_t n);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    void clear();

    uint32_t append(const void* bytes, uint32_t n);
    // Makes room for n more bytes at once, for a message whose size is known before it is built.
    void reserve(uint32_t n);
    ByteBuffer& appendBuffer(const ByteBuffer& other);

    void writeU8(uint32_t v);
    void writeU16(uint32_t v);
    void writeU24(uint32_t v);
    void writeU32(uint32_t v);
    void writeU32BE(uint32_t v);
    void writeU64BE(uint64_t v);
    // Length of the given width (1, 2 or 3 bytes) then the bytes; a longer text is cut to the
    // largest length the field can hold, so the length always matches what follows.
    void writeString(std::string_view text, int width);

    // Copies up to n bytes (fewer at the end of the data) and returns how many were copied.
    uint32_t read(void* destination, uint32_t n);
    uint8_t readU8();
    uint16_t readU16();
    int16_t readS16();
    uint32_t readU24();
    int32_t readS24();
    uint32_t readU32();
    uint32_t readU32BE();
    uint64_t readU64BE();
    std::string readString(int width);
    std::string readRest();

    // Moves the read position (clamped to size); with it a reader can look ahead and come back.
    void setReadPos(uint32_t position);
    // Drops the bytes already read from the front, so a buffer used as a queue stays small.
    void discardRead();

    const uint8_t* data() const { return data_.data(); }
    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t readPos() const { return readPos_; }
    uint32_t writePos() const { return writePos_; }
    uint32_t bytesLeft() const { return size_ - readPos_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_.data()), size_}; }

private:
    void assignBytes(const uint8_t* bytes, uint32_t n);
    uint32_t readUnsigned(int width);

    std::vector<uint8_t> data_; // capacity_ + 1 bytes
    uint32_t capacity_ = DefaultCapacity;
    uint32_t size_ = 0;
    uint32_t readPos_ = 0;
    uint32_t writePos_ = 0;
};

} // namespace Brivell
