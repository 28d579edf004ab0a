// Paletted PNG reader: chunks, zlib inflation, row filters, bit unpacking and Adam7 interlacing.
// Failure texts are those the general decoder gives for the same faults, so the log reads alike.
#include "core/PngReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace Brivell {

namespace {

constexpr uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint8_t ColourTypePalette = 3;
// The general decoder refuses larger sides, and an image above 2^28 pixels would need over a
// gigabyte at four bytes per pixel once drawn.
constexpr uint32_t MaxSide = 1u << 24;
constexpr uint64_t MaxPixels = uint64_t(1) << 28;
constexpr size_t InflateChunk = 65536;

uint32_t readU32BE(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool chunkIs(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t depth = 0;
    bool interlaced = false;
};

// One pass of the image: its size in pixels and where its pixels land in the whole image.
struct Pass {
    uint32_t width, height;
    uint32_t x0, y0, dx, dy;
};

std::vector<Pass> passesOf(const Header& h)
{
    if (!h.interlaced)
        return {{h.width, h.height, 0, 0, 1, 1}};
    // Adam7: start column and row, then column and row steps, per pass.
    static constexpr uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr uint32_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<Pass> passes;
    for (int i = 0; i < 7; ++i) {
        const uint32_t w = h.width > x0[i] ? (h.width - x0[i] + dx[i] - 1) / dx[i] : 0;
        const uint32_t hh = h.height > y0[i] ? (h.height - y0[i] + dy[i] - 1) / dy[i] : 0;
        if (w && hh)
            passes.push_back({w, hh, x0[i], y0[i], dx[i], dy[i]});
    }
    return passes;
}

uint64_t rowBytes(uint32_t width, uint8_t depth) { return (uint64_t(width) * depth + 7) / 8; }

// Inflates at most limit bytes; a short result is the caller's to judge. The zlib header is
// checked as the general decoder checks it, and like that decoder the Adler-32 trailer is not,
// so a file it shows is not refused here.
const char* inflateData(const std::vector<uint8_t>& compressed, size_t limit, std::vector<uint8_t>& out)
{
    if (compressed.size() < 3 || (compressed[0] * 256 + compressed[1]) % 31 != 0)
        return "bad zlib header";
    if (compressed[1] & 32)
        return "no preset dict";
    if ((compressed[0] & 15) != 8)
        return "bad compression";
    z_stream zs {};
    if (inflateInit2(&zs, -15) != Z_OK) // raw deflate: the header is read above, the trailer never
        return "outofmem";
    zs.next_in = const_cast<Bytef*>(compressed.data() + 2);
    zs.avail_in = uInt(compressed.size() - 2);
    int status = Z_OK;
    while (status == Z_OK && out.size() < limit) {
        const size_t before = out.size();
        const size_t step = std::min(InflateChunk, limit - before);
        out.resize(before + step);
        zs.next_out = out.data() + before;
        zs.avail_out = uInt(step);
        status = inflate(&zs, Z_NO_FLUSH);
        out.resize(before + (step - zs.avail_out));
        if (status == Z_BUF_ERROR && zs.avail_in == 0)
            break; // the data ends early
    }
    inflateEnd(&zs);
    return status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR ? nullptr : "bad zlib data";
}

uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Undoes the row filters of one pass in place; raw holds a filter byte before every row.
// Palette pixels are at most one byte, so the filter's byte distance is always 1.
const char* unfilter(uint8_t* raw, uint32_t rows, size_t stride)
{
    const uint8_t* previous = nullptr;
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = raw + y * (stride + 1);
        const uint8_t filter = row[0];
        uint8_t* line = row + 1;
        for (size_t i = 0; i < stride; ++i) {
            const int left = i ? line[i - 1] : 0;
            const int up = previous ? previous[i] : 0;
            const int upLeft = previous && i ? previous[i - 1] : 0;
            switch (filter) {
            case 0: break;
            case 1: line[i] = uint8_t(line[i] + left); break;
            case 2: line[i] = uint8_t(line[i] + up); break;
            case 3: line[i] = uint8_t(line[i] + (left + up) / 2); break;
            case 4: line[i] = uint8_t(line[i] + paeth(left, up, upLeft)); break;
            default: return "invalid filter";
            }
        }
        previous = line;
    }
    return nullptr;
}

PngParse fail(std::string text)
{
    PngParse parse;
    parse.result = PngParseResult::Failed;
    parse.error = std::move(text);
    return parse;
}

const char* readHeader(const uint8_t* data, uint32_t length, Header& h)
{
    if (length != 13)
        return "bad IHDR len";
    h.width = readU32BE(data);
    h.height = readU32BE(data + 4);
    h.depth = data[8];
    if (h.width > MaxSide || h.height > MaxSide)
        return "too large";
    if (h.depth != 1 && h.depth != 2 && h.depth != 4 && h.depth != 8 && h.depth != 16)
        return "1/2/4/8/16-bit only";
    if (h.depth == 16)
        return "bad ctype"; // 16-bit palettes do not exist
    if (data[10])
        return "bad comp method";
    if (data[11])
        return "bad filter method";
    if (data[12] > 1)
        return "bad interlace method";
    h.interlaced = data[12] == 1;
    if (!h.width || !h.height)
        return "0-pixel image";
    if (uint64_t(h.width) * h.height > MaxPixels)
        return "too large";
    return nullptr;
}

const char* decodePixels(const Header& h, const std::vector<uint8_t>& compressed, PalettedPng& image)
{
    const std::vector<Pass> passes = passesOf(h);
    uint64_t expected = 0;
    for (const Pass& p : passes)
        expected += (rowBytes(p.width, h.depth) + 1) * p.height;
    std::vector<uint8_t> raw;
    if (const char* error = inflateData(compressed, size_t(expected), raw))
        return error;
    if (raw.size() < expected)
        return "not enough pixels";

    image.width = h.width;
    image.height = h.height;
    image.indices.assign(size_t(h.width) * h.height, 0);
    const unsigned mask = (1u << h.depth) - 1;
    uint8_t* passData = raw.data();
    for (const Pass& p : passes) {
        const size_t stride = size_t(rowBytes(p.width, h.depth));
        if (const char* error = unfilter(passData, p.height, stride))
            return error;
        for (uint32_t y = 0; y < p.height; ++y) {
            const uint8_t* line = passData + y * (stride + 1) + 1;
            uint8_t* out = image.indices.data() + size_t(p.y0 + y * p.dy) * h.width;
            for (uint32_t x = 0; x < p.width; ++x) {
                // Samples narrower than a byte are packed from the most significant bit.
                const size_t bit = size_t(x) * h.depth;
                const unsigned shift = 8 - h.depth - unsigned(bit % 8);
                out[p.x0 + x * p.dx] = uint8_t((line[bit / 8] >> shift) & mask);
            }
        }
        passData += (stride + 1) * p.height;
    }
    return nullptr;
}

} // namespace

PngParse parsePngFile(std::span<const uint8_t> data)
{
    // Only a PNG whose first chunk declares colour type 3 is ours; the first chunk is IHDR,
    // 8 + 8 bytes in, and its colour type byte is the tenth of its data.
    if (data.size() < 8 + 8 + 13 || std::memcmp(data.data(), PngSignature, 8) != 0
        || !chunkIs(data.data() + 12, "IHDR") || data[16 + 9] != ColourTypePalette)
        return {};

    PngParse parse;
    PalettedPng& image = parse.image;
    Header header;
    bool haveHeader = false;
    std::vector<uint8_t> compressed;
    size_t pos = 8;
    for (;;) {
        if (data.size() - pos < 8)
            return fail("outofdata");
        const uint32_t length = readU32BE(data.data() + pos);
        const uint8_t* type = data.data() + pos + 4;
        pos += 8;
        // The image ends at IEND's type, as in the general decoder, which reads neither its
        // length nor its CRC: a file cut off after that still shows.
        if (chunkIs(type, "IEND")) {
            if (compressed.empty())
                return fail("no IDAT");
            if (const char* error = decodePixels(header, compressed, image))
                return fail(error);
            parse.result = PngParseResult::Paletted;
            return parse;
        }
        // The chunk's data and its CRC must both be there.
        if (length > data.size() - pos || data.size() - pos - length < 4)
            return fail("outofdata");
        const uint8_t* body = data.data() + pos;
        pos += size_t(length) + 4;

        if (chunkIs(type, "IHDR")) {
            if (haveHeader)
                return fail("multiple IHDR");
            if (const char* error = readHeader(body, length, header))
                return fail(error);
            haveHeader = true;
        } else if (chunkIs(type, "PLTE")) {
            if (length > 256 * 3 || length % 3)
                return fail("invalid PLTE");
            image.paletteCount = length / 3;
            for (uint32_t i = 0; i < image.paletteCount; ++i)
                image.palette[i] = {body[3 * i], body[3 * i + 1], body[3 * i + 2], 255};
        } else if (chunkIs(type, "tRNS")) {
            if (!compressed.empty())
                return fail("tRNS after IDAT");
            if (image.paletteCount == 0)
                return fail("tRNS before PLTE");
            if (length > image.paletteCount)
                return fail("bad tRNS len");
            for (uint32_t i = 0; i < length; ++i)
                image.palette[i].a = body[i];
        } else if (chunkIs(type, "IDAT")) {
            if (image.paletteCount == 0)
                return fail("no PLTE");
            if (compressed.size() + length > std::numeric_limits<uInt>::max())
                return fail("too large");
            compressed.insert(compressed.end(), body, body + length);
        } else if (!(type[0] & 0x20)) {
            // An unknown critical chunk, named in the text as the general decoder names it.
            return fail(std::string(reinterpret_cast<const char*>(type), 4) + " PNG chunk not known");
        }
    }
}

} // namespace Brivell
