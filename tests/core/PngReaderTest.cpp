/*
 * Tests the paletted PNG parser. It returns palette indices plus a palette built from PLTE colours
 * and tRNS alphas. Its results must agree with stb_image across bit depths, filters and
 * interlacing, and malformed paletted files must fail with the general decoder's error texts.
 * Anything not paletted is reported as NotPaletted and left to the general decoder. Fixtures build
 * whole PNGs from a spec, while chunks() assembles hand-picked chunk lists.
 */
#include "core/PngReader.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>

#include "AssetFixtures.h"

using namespace Brivell;
using namespace Brivell::testing;

namespace {

// Shortens the calls below; the parser takes the whole file from memory.
PngParse parse(const std::vector<uint8_t>& bytes) { return parsePngFile(bytes); }

// The general decoder expands palettes to colours: ours, expanded the same way, must agree.
TEST(PngReader, IndicesAndPaletteMatchTheGeneralDecoder)
{
    struct Case {
        uint8_t depth;
        bool interlaced;
        uint8_t filter;
        uint32_t width, height;
    };
    // Cases cover filter types 0 to 4, depths 1, 2, 4 and 8, and Adam7 interlacing down to 1x1 and
    // 3x2 images, where some passes hold no pixels.
    const Case cases[] = {
        {8, false, 0, 13, 7},
        {8, false, 1, 13, 7},
        {8, false, 2, 13, 7},
        {8, false, 3, 13, 7},
        {8, false, 4, 13, 7},
        {4, false, 4, 13, 7},
        {2, false, 3, 9, 5},
        {1, false, 1, 17, 3},
        {8, true, 4, 13, 11},
        {4, true, 2, 5, 9},
        {1, true, 0, 3, 2},
        {8, true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << "depth " << int(c.depth) << " interlaced " << c.interlaced << " filter " << int(c.filter));
        PalettedPngSpec spec = sixteenColours(c.width, c.height);
        spec.depth = c.depth;
        spec.interlaced = c.interlaced;
        spec.filter = c.filter;
        // Masking keeps each index within the depth. At depth 2, (1 << 2) - 1 = 3 keeps indices 0
        // to 3, so every index fits its packed bits.
        for (uint8_t& index : spec.indices)
            index &= uint8_t((1u << c.depth) - 1);
        spec.transparency = {0, 128};
        const std::vector<uint8_t> png = palettedPng(spec);

        const PngParse ours = parse(png);
        ASSERT_EQ(ours.result, PngParseResult::Paletted) << ours.error;
        EXPECT_EQ(ours.image.indices, spec.indices);
        int w = 0, h = 0, n = 0;
        // stb expands the palette to the four requested RGBA channels, so pixel i starts at byte 4
        // * i.
        stbi_uc* reference = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(uint32_t(w), c.width);
        ASSERT_EQ(uint32_t(h), c.height);
        for (size_t i = 0; i < ours.image.indices.size(); ++i) {
            // Looking up each of our indices in our own palette must reproduce stb's colour, which
            // checks indices and palette together.
            const PngColour& colour = ours.image.palette[ours.image.indices[i]];
            const uint8_t expected[4] = {colour.r, colour.g, colour.b, colour.a};
            ASSERT_EQ(std::memcmp(reference + 4 * i, expected, 4), 0) << "pixel " << i;
        }
        stbi_image_free(reference);
    }
}

TEST(PngReader, PaletteTakesPlteColoursAndTrnsAlphas)
{
    PalettedPngSpec spec = sixteenColours(4, 4);
    // Three tRNS entries give indices 0, 1 and 2 the alphas 0, 10 and 20 (i * 10); the rest stay
    // at 255.
    spec.transparency = {0, 10, 20};
    const PngParse png = parse(palettedPng(spec));
    ASSERT_EQ(png.result, PngParseResult::Paletted);
    EXPECT_EQ(png.image.paletteCount, 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        const PngColour& c = png.image.palette[i];
        EXPECT_EQ(c.r, spec.palette[i].r);
        EXPECT_EQ(c.g, spec.palette[i].g);
        EXPECT_EQ(c.b, spec.palette[i].b);
        EXPECT_EQ(c.a, i < 3 ? i * 10 : 255);
    }
}

std::vector<uint8_t> chunks(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& list)
{
    // The eight-byte PNG signature; appendChunk then adds each listed chunk in order.
    std::vector<uint8_t> png {137, 80, 78, 71, 13, 10, 26, 10};
    for (const auto& [type, data] : list)
        appendChunk(png, type, data);
    return png;
}

TEST(PngReader, MalformedPalettedFilesFailWithTheDecodersTexts)
{
    const PalettedPngSpec spec = sixteenColours(4, 4);
    const std::vector<uint8_t> good = palettedPng(spec);
    // Bytes 16 to 28 are IHDR's 13 data bytes, after 8 signature bytes and IHDR's 4 length and 4
    // type bytes.
    const std::vector<uint8_t> ihdr(good.begin() + 16, good.begin() + 29);
    const std::vector<uint8_t> plte(48, 7);
    const std::vector<uint8_t> idat = palettedImageData(spec);
    // The compressed stream below overwrites this copy.
    std::vector<uint8_t> badFilter = spec.indices; // rows with filter byte 9
    {
        std::vector<uint8_t> raw;
        for (int y = 0; y < 4; ++y) {
            // Filter type 9 lies outside the valid 0 to 4. Each row's four index bytes follow as
            // zeros, giving 20 raw bytes in all.
            raw.push_back(9);
            raw.insert(raw.end(), 4, 0);
        }
        uLongf size = compressBound(uLong(raw.size()));
        badFilter.assign(size, 0);
        compress(badFilter.data(), &size, raw.data(), uLong(raw.size()));
        badFilter.resize(size);
    }
    std::vector<uint8_t> truncated = good;
    // Dropping 20 bytes removes the 12-byte IEND chunk and the last 8 bytes of the chunk before
    // it, so reading runs out of data.
    truncated.resize(truncated.size() - 20);

    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {chunks({{"IHDR", ihdr}, {"PLTE", std::vector<uint8_t>(47)}}), "invalid PLTE"},
        {chunks({{"IHDR", ihdr}, {"PLTE", std::vector<uint8_t>(771)}}), "invalid PLTE"},
        {chunks({{"IHDR", ihdr}, {"tRNS", {1}}}), "tRNS before PLTE"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"tRNS", std::vector<uint8_t>(17)}}), "bad tRNS len"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", idat}, {"tRNS", {1}}}), "tRNS after IDAT"},
        {chunks({{"IHDR", ihdr}, {"IDAT", idat}, {"IEND", {}}}), "no PLTE"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IEND", {}}}), "no IDAT"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", {0x78, 0x9C, 0x63}}, {"IEND", {}}}),
            "not enough pixels"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", badFilter}, {"IEND", {}}}), "invalid filter"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", idat}, {"ABCD", {}}}), "ABCD PNG chunk not known"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", {0x78, 0x02, 0}}, {"IEND", {}}}),
            "bad zlib header"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", {0x78, 0x01}}, {"IEND", {}}}), "bad zlib header"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", {0x78, 0x20, 0}}, {"IEND", {}}}), "no preset dict"},
        {chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", {0x77, 0x09, 0}}, {"IEND", {}}}),
            "bad compression"},
        {chunks({{"IHDR", ihdr}, {"IHDR", ihdr}}), "multiple IHDR"},
        {truncated, "outofdata"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const PngParse png = parse(c.bytes);
        ASSERT_EQ(png.result, PngParseResult::Failed);
        EXPECT_EQ(png.error, c.error);
    }

    std::vector<uint8_t> huge = ihdr;
    // IHDR's first byte is the top byte of the big-endian width, so 0x7F gives a width near 2^31.
    huge[0] = 0x7F; // width far beyond any side the decoders accept
    EXPECT_EQ(parse(chunks({{"IHDR", huge}})).error, "too large");
    // Byte 8 of IHDR data is the bit depth. 16 is a PNG depth but not for colour type 3, while 3
    // is no PNG depth at all.
    const std::pair<uint8_t, const char*> depths[] = {{16, "bad ctype"}, {3, "1/2/4/8/16-bit only"}};
    for (const auto& [depth, error] : depths) {
        std::vector<uint8_t> badDepth = ihdr;
        badDepth[8] = depth;
        EXPECT_EQ(parse(chunks({{"IHDR", badDepth}})).error, error) << int(depth);
    }
}

// The general decoder does not verify the zlib stream's Adler-32 trailer; neither do we.
TEST(PngReader, AWrongZlibChecksumIsReadAsTheGeneralDecoderReadsIt)
{
    const PalettedPngSpec spec = sixteenColours(5, 3);
    std::vector<uint8_t> idat = palettedImageData(spec);
    // Flipping the final byte spoils the checksum but leaves the compressed pixel data intact.
    idat.back() ^= 0xFF; // last byte of the Adler-32
    // PLTE is rebuilt from the spec's colours alone, so this file has no tRNS chunk.
    std::vector<uint8_t> plte;
    for (const Rgba& c : spec.palette)
        plte.insert(plte.end(), {c.r, c.g, c.b});
    const std::vector<uint8_t> good = palettedPng(spec);
    const std::vector<uint8_t> ihdr(good.begin() + 16, good.begin() + 29);
    const std::vector<uint8_t> png = chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", idat}, {"IEND", {}}});

    int w = 0, h = 0, n = 0;
    stbi_uc* reference = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
    ASSERT_NE(reference, nullptr);
    stbi_image_free(reference);
    const PngParse ours = parse(png);
    ASSERT_EQ(ours.result, PngParseResult::Paletted) << ours.error;
    EXPECT_EQ(ours.image.indices, spec.indices);
}

// The general decoder stops at IEND's type without reading its length or CRC.
TEST(PngReader, AFileCutOffAfterTheEndChunksTypeIsRead)
{
    const PalettedPngSpec spec = sixteenColours(5, 3);
    const std::vector<uint8_t> good = palettedPng(spec);
    // Cutting the last 4 bytes drops IEND's CRC.
    std::vector<uint8_t> withoutCrc(good.begin(), good.end() - 4);
    std::vector<uint8_t> badLength = good;
    // The last 12 bytes are IEND's length, type and CRC, so size - 12 is the top byte of its
    // length.
    badLength[badLength.size() - 12] = 0xFD; // IEND's length, now far beyond the file
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c : {Case {"without CRC", withoutCrc}, Case {"bad length", badLength}}) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0, n = 0;
        stbi_uc* reference = stbi_load_from_memory(c.bytes.data(), int(c.bytes.size()), &w, &h, &n, 4);
        ASSERT_NE(reference, nullptr);
        stbi_image_free(reference);
        const PngParse ours = parse(c.bytes);
        ASSERT_EQ(ours.result, PngParseResult::Paletted) << ours.error;
        EXPECT_EQ(ours.image.indices, spec.indices);
    }
}

TEST(PngReader, LeavesEverythingButPalettedPngsToTheGeneralDecoder)
{
    std::vector<uint8_t> rgb = palettedPng(sixteenColours(2, 2));
    // IHDR data byte 9, at file offset 25, is the colour type; 2 is truecolour RGB.
    rgb[16 + 9] = 2; // colour type 2
    EXPECT_EQ(parse(rgb).result, PngParseResult::NotPaletted);
    // A GIF signature and empty input are not PNGs at all, and they also go to the general
    // decoder.
    EXPECT_EQ(parse({'G', 'I', 'F', '8', '9', 'a'}).result, PngParseResult::NotPaletted);
    EXPECT_EQ(parse({}).result, PngParseResult::NotPaletted);
}

} // namespace
