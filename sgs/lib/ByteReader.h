// Bounds-checked little-endian reads over serialized bytes. A short read fails and moves nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace Brivell::sgs {

class ByteReader {
public:
    explicit ByteReader(std::string_view bytes)
        : data(bytes)
    {
    }

    // pos never passes data.size(), because every read checks remaining() before it advances, so
    // this subtraction cannot wrap around.
    [[nodiscard]] size_t remaining() const { return data.size() - pos; }
    [[nodiscard]] bool atEnd() const { return pos == data.size(); }

    [[nodiscard]] bool u8(uint8_t& out)
    {
        if (remaining() < 1)
            return false;
        out = uint8_t(data[pos++]);
        return true;
    }
    [[nodiscard]] bool u32(uint32_t& out)
    {
        uint64_t v = 0;
        // le assembles the 4 bytes lowest first, so the bytes 01 00 00 00 give 1, and a short
        // input leaves both pos and out unchanged.
        if (!le(4, v))
            return false;
        out = uint32_t(v);
        return true;
    }
    [[nodiscard]] bool i32(int32_t& out)
    {
        uint32_t v = 0;
        if (!u32(v))
            return false;
        // The cast keeps the 32 bits as they are, so the bytes FF FF FF FF come back as -1.
        out = int32_t(v);
        return true;
    }
    [[nodiscard]] bool i64(int64_t& out)
    {
        uint64_t v = 0;
        if (!le(8, v))
            return false;
        out = int64_t(v);
        return true;
    }
    [[nodiscard]] bool f64(double& out)
    {
        uint64_t v = 0;
        if (!le(8, v))
            return false;
        std::memcpy(&out, &v, sizeof out); // the bits as written, NaN payloads included
        return true;
    }
    [[nodiscard]] bool bytes(size_t n, std::string_view& out)
    {
        if (remaining() < n)
            return false;
        // out views the reader's own bytes without copying them, so those bytes must outlive every
        // view handed out here.
        out = data.substr(pos, n);
        pos += n;
        return true;
    }

private:
    // Only called with n of 4 or 8, which keeps each shift below 64. pos moves only after all n
    // bytes were available.
    bool le(size_t n, uint64_t& out)
    {
        if (remaining() < n)
            return false;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= uint64_t(uint8_t(data[pos + i])) << (8 * i);
        pos += n;
        out = v;
        return true;
    }

    std::string_view data;
    size_t pos = 0;
};

} // namespace Brivell::sgs
