// Small files for the asset tests, made by the tests themselves: a temporary directory and
// paletted PNG files written with zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace Brivell::testing {

// Owns a freshly made, uniquely named directory under the system temporary path and removes it
// with all its contents on destruction. Copying is deleted so only one object ever removes it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brivell-assets-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place and returns the buffer it was given.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        // Removal errors are swallowed so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Writes bytes to name (below the directory), making folders on the way.
    std::string write(std::string_view name, std::string_view bytes) const
    {
        const std::string target = file(name);
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        // The stream is a temporary, so the file is closed and flushed at the end of this
        // statement, before write returns the path.
        std::ofstream(target, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return target;
    }
    std::string write(std::string_view name, const std::vector<uint8_t>& bytes) const
    {
        return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

private:
    std::string path_;
};

struct Rgba {
    uint8_t r, g, b, a;
};

// Describes a colour-type-3 PNG. depth is bits per index, and indices hold one entry per pixel,
// row by row.
struct PalettedPngSpec {
    uint32_t width = 4, height = 4;
    uint8_t depth = 8;
    std::vector<Rgba> palette; // PLTE takes r, g, b
    std::vector<uint8_t> transparency; // tRNS bytes, none when empty
    std::vector<uint8_t> indices; // width x height
    bool interlaced = false;
    uint8_t filter = 0; // the filter type used on every row
};

// Big-endian, as PNG requires: 13 becomes 00 00 00 0D.
inline void appendU32BE(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// A chunk is its length, its four-letter type, its data and a CRC-32 over type plus data. The
// length counts the data only.
inline void appendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data)
{
    appendU32BE(png, uint32_t(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    appendU32BE(png, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// The PNG row filters: 1 predicts from the byte to the left, 2 from the byte above, 3 from their
// floored average, and 4 by Paeth, with ties going to left and then up. Filter 0 or any other
// value predicts 0, so bytes pass through unchanged.
inline uint8_t predict(uint8_t filter, int left, int up, int upLeft)
{
    switch (filter) {
    case 1: return uint8_t(left);
    case 2: return uint8_t(up);
    case 3: return uint8_t((left + up) / 2);
    case 4: {
        const int p = left + up - upLeft;
        const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
        return uint8_t(pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft);
    }
    default: return 0;
    }
}

// Packs, filters and compresses the indices of every pass (one pass unless interlaced).
inline std::vector<uint8_t> palettedImageData(const PalettedPngSpec& s)
{
    struct Pass {
        uint32_t x0, y0, dx, dy;
    };
    // Without interlacing one pass covers every pixel. With it the seven Adam7 passes are used,
    // each given as start x, start y, step x and step y.
    std::vector<Pass> passes {{0, 0, 1, 1}};
    if (s.interlaced)
        passes = {
            {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::vector<uint8_t> raw;
    for (const Pass& p : passes) {
        // Pixel count of the pass, rounded up. For width 4 the first pass gets (4-0+7)/8 = 1, and
        // the second, starting at x 4, is empty and skipped.
        const uint32_t w = s.width > p.x0 ? (s.width - p.x0 + p.dx - 1) / p.dx : 0;
        const uint32_t h = s.height > p.y0 ? (s.height - p.y0 + p.dy - 1) / p.dy : 0;
        if (!w || !h)
            continue;
        // Bytes per row, rounded up: 3 pixels at depth 4 make 12 bits, so 2 bytes.
        const size_t stride = (size_t(w) * s.depth + 7) / 8;
        // The row above starts as zeros in every pass, because each pass is filtered as an image
        // of its own.
        std::vector<uint8_t> previous(stride, 0);
        for (uint32_t y = 0; y < h; ++y) {
            std::vector<uint8_t> row(stride, 0);
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t index = s.indices[(p.y0 + y * p.dy) * s.width + p.x0 + x * p.dx];
                const size_t bit = size_t(x) * s.depth;
                // The first pixel goes into the highest bits: at depth 4, pixel 0 is shifted left
                // by 4 and pixel 1 by 0.
                row[bit / 8] |= uint8_t(index << (8 - s.depth - bit % 8));
            }
            raw.push_back(s.filter);
            for (size_t i = 0; i < stride; ++i) {
                // Neighbours are bytes of the unfiltered rows. One byte back serves as the left
                // neighbour because no pixel here exceeds 8 bits.
                const int left = i ? row[i - 1] : 0, up = y ? previous[i] : 0,
                          upLeft = i && y ? previous[i - 1] : 0;
                // Stores the residual modulo 256, which a decoder adds back to its own prediction.
                raw.push_back(uint8_t(row[i] - predict(s.filter, left, up, upLeft)));
            }
            previous = row;
        }
    }
    // compressBound gives room for the worst case, and compress writes the length it actually used
    // back into size.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), uLong(raw.size()));
    packed.resize(size);
    return packed;
}

inline std::vector<uint8_t> palettedPng(const PalettedPngSpec& s)
{
    // The standard eight-byte PNG signature.
    std::vector<uint8_t> png {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> header;
    appendU32BE(header, s.width);
    appendU32BE(header, s.height);
    // Bit depth, colour type 3 (palette), compression 0, filter method 0 and the interlace flag.
    header.insert(header.end(), {s.depth, 3, 0, 0, uint8_t(s.interlaced ? 1 : 0)});
    appendChunk(png, "IHDR", header);
    std::vector<uint8_t> plte;
    // PLTE stores three bytes per entry, so alpha reaches the file only through tRNS.
    for (const Rgba& c : s.palette)
        plte.insert(plte.end(), {c.r, c.g, c.b});
    appendChunk(png, "PLTE", plte);
    if (!s.transparency.empty())
        appendChunk(png, "tRNS", s.transparency);
    appendChunk(png, "IDAT", palettedImageData(s));
    appendChunk(png, "IEND", {});
    return png;
}

// A 16-colour image whose pixel i holds index i % 16.
inline PalettedPngSpec sixteenColours(uint32_t width, uint32_t height)
{
    // Keeps the default depth of 8. A 40 × 1 image gets indices 0 to 15, 0 to 15, then 0 to 7.
    PalettedPngSpec s;
    s.width = width;
    s.height = height;
    for (int i = 0; i < 16; ++i)
        s.palette.push_back({uint8_t(i * 16), uint8_t(255 - i), uint8_t(i), 255});
    for (uint32_t i = 0; i < width * height; ++i)
        s.indices.push_back(uint8_t(i % 16));
    return s;
}

} // namespace Brivell::testing
