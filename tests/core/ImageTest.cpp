/*
 * Exercises loading images into SDL surfaces. Paletted PNGs keep one-byte indices and a palette
 * with tRNS alphas, other one-channel images get a palette of their own, and colour PNGs keep
 * their channel bytes in file order. Broken files give null, with at most one printed error line.
 * Reloading either swaps in new pixels or keeps the old ones. The script object wrapping an image
 * is shared per engine and outlives neither the engine nor the image.
 */
#include "core/Image.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstring>

#include "AssetFixtures.h"
#include "core/Names.h"
#include "core/ResourceManager.h"

using namespace Brivell;
using namespace Brivell::testing;

namespace {

// Runs Image::create with stdout captured so the test log stays quiet. When output is given,
// whatever was printed is stored there for the caller to check.
std::unique_ptr<Image> createQuietly(const std::string& path, std::string* output = nullptr)
{
    ::testing::internal::CaptureStdout();
    std::unique_ptr<Image> image = Image::create(HashedString("test"), path);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (output)
        *output = printed;
    return image;
}

TEST(Image, PalettedPngKeepsItsIndicesAndPalette)
{
    TempDir dir;
    PalettedPngSpec spec = sixteenColours(5, 3);
    // Transparency lists alphas by palette index: index 0 gets 0 and index 1 gets 99. Every index
    // past the list stays at 255, as the loop below expects.
    spec.transparency = {0, 99};
    std::unique_ptr<Image> image = createQuietly(dir.write("p.png", palettedPng(spec)));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getType(), names().typeImage);
    EXPECT_EQ(image->getWidth(), 5);
    EXPECT_EQ(image->getHeight(), 3);
    SDL_Surface* surface = image->getSurface();
    ASSERT_EQ(surface->format->BytesPerPixel, 1);
    // One byte per pixel and a pitch equal to the width of 5 mean rows carry no padding, so the
    // pixel block can be compared directly with the spec's index list.
    ASSERT_EQ(surface->pitch, 5);
    EXPECT_EQ(std::memcmp(surface->pixels, spec.indices.data(), spec.indices.size()), 0);
    const SDL_Palette* palette = surface->format->palette;
    ASSERT_NE(palette, nullptr);
    for (int i = 0; i < 16; ++i) {
        const SDL_Color& c = palette->colors[i];
        EXPECT_EQ(c.r, spec.palette[i].r);
        EXPECT_EQ(c.g, spec.palette[i].g);
        EXPECT_EQ(c.b, spec.palette[i].b);
        EXPECT_EQ(c.a, i == 0 ? 0 : i == 1 ? 99 : 255);
    }
}

// Any one-channel image other than a paletted PNG (a grey JPEG, a grey PGM) gets no colours.
TEST(Image, GreyImageAfterAPalettedPngTakesNoneOfItsColours)
{
    TempDir dir;
    const PalettedPngSpec spec = sixteenColours(4, 4);
    ASSERT_NE(createQuietly(dir.write("p.png", palettedPng(spec))), nullptr);
    // Binary PGM header for 4x4 pixels with a maximum of 255. Pixel i holds i * 10, so the last
    // pixel, index 15, reads 150.
    std::string pgm = "P5\n4 4\n255\n";
    for (int i = 0; i < 16; ++i)
        pgm += char(i * 10);
    std::unique_ptr<Image> grey = createQuietly(dir.write("g.pgm", pgm));
    ASSERT_NE(grey, nullptr);
    ASSERT_EQ(grey->getSurface()->format->BytesPerPixel, 1);
    EXPECT_EQ(static_cast<const uint8_t*>(grey->getSurface()->pixels)[15], 150);
    const SDL_Palette* palette = grey->getSurface()->format->palette;
    ASSERT_NE(palette, nullptr);
    for (int i = 0; i < 16; ++i) {
        const SDL_Color& c = palette->colors[i];
        // Each of the first 16 entries must differ from the earlier PNG's colour at the same
        // index, which catches a palette carried over from the previous load.
        EXPECT_FALSE(c.r == spec.palette[i].r && c.g == spec.palette[i].g && c.b == spec.palette[i].b) << i;
    }
}

TEST(Image, ColourImagesKeepTheirChannelsInFileOrder)
{
    TempDir dir;
    // Two pixels of four bytes each; the three-channel case uses only the first six bytes.
    const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        int channels;
        int bits;
    };
    for (const Case c : {Case {"rgb.png", 3, 24}, Case {"rgba.png", 4, 32}}) {
        SCOPED_TRACE(c.name);
        // stb writes the bytes as given, with a row stride of 2 * channels, so the loaded surface
        // should hold them byte for byte.
        ASSERT_NE(stbi_write_png(dir.file(c.name).c_str(), 2, 1, c.channels, rgba, 2 * c.channels), 0);
        std::unique_ptr<Image> image = createQuietly(dir.file(c.name));
        ASSERT_NE(image, nullptr);
        const SDL_Surface* surface = image->getSurface();
        EXPECT_EQ(surface->format->BitsPerPixel, c.bits);
        EXPECT_EQ(surface->pitch, 2 * c.channels);
        EXPECT_EQ(surface->format->Rmask, 0x000000FFu);
        // Alpha gets a mask only when the file has four channels.
        EXPECT_EQ(surface->format->Amask, c.channels == 4 ? 0xFF000000u : 0u);
        EXPECT_EQ(std::memcmp(surface->pixels, rgba, size_t(2 * c.channels)), 0);
    }
}

TEST(Image, FilesThatAreNotImagesFail)
{
    TempDir dir;
    const uint8_t greyAlpha[4] = {1, 2, 3, 4};
    // Two channels, grey plus alpha, make a valid PNG that Image::create must still refuse.
    ASSERT_NE(stbi_write_png(dir.file("ga.png").c_str(), 2, 1, 2, greyAlpha, 4), 0);
    std::string output;
    EXPECT_EQ(createQuietly(dir.file("ga.png"), &output), nullptr);
    EXPECT_EQ(output, ""); // no pixel format fits grey with alpha; nothing is printed
    EXPECT_EQ(createQuietly(dir.file("missing.png"), &output), nullptr);
    EXPECT_EQ(output, "");
    // Text that is not an image makes the decoder give a reason. The output starts with the prefix
    // and is longer than the prefix plus its newline.
    EXPECT_EQ(createQuietly(dir.write("text.png", "hello"), &output), nullptr);
    EXPECT_EQ(output.rfind("IMAGE ERROR: ", 0), 0u);
    EXPECT_GT(output.size(), std::strlen("IMAGE ERROR: \n"));
    std::vector<uint8_t> badPalette = palettedPng(sixteenColours(2, 2));
    // Offset 33 is where the chunk after IHDR starts: 8 signature bytes plus 25 for IHDR's length,
    // type, 13 data bytes and CRC. Adding 3 reaches the low byte of that chunk's length field. 47
    // is not a multiple of three.
    badPalette[33 + 3] = 47; // PLTE length 47
    EXPECT_EQ(createQuietly(dir.write("bad.png", badPalette), &output), nullptr);
    EXPECT_EQ(output, "IMAGE ERROR: invalid PLTE\n");
}

TEST(Image, ReloadReplacesThePixelsOrKeepsThemOnFailure)
{
    TempDir dir;
    const std::string path = dir.write("r.png", palettedPng(sixteenColours(4, 4)));
    std::unique_ptr<Image> image = createQuietly(path);
    ASSERT_NE(image, nullptr);
    // load() below rereads the file at this path.
    image->setPath(path);

    dir.write("r.png", "garbage");
    ::testing::internal::CaptureStdout();
    // On failure the output starts with the replace notice followed by the error, and the old
    // 4-pixel width survives.
    image->load();
    EXPECT_EQ(
        ::testing::internal::GetCapturedStdout().rfind("REPLACING FILE: " + path + "\nIMAGE ERROR: ", 0), 0u);
    EXPECT_EQ(image->getWidth(), 4);

    dir.write("r.png", palettedPng(sixteenColours(6, 2)));
    ::testing::internal::CaptureStdout();
    // A good file prints only the notice and swaps in the 6x2 pixels. isBusy is false once load
    // returns.
    image->load();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "REPLACING FILE: " + path + "\n");
    EXPECT_EQ(image->getWidth(), 6);
    EXPECT_EQ(image->getHeight(), 2);
    EXPECT_FALSE(image->isBusy());
}

} // namespace

TEST(Image, ScriptObjectKeepsTheImageCachedAndNeverOutlivesEitherSide)
{
    // Runs the same scenario twice: once tearing down the script engine before the resource
    // manager, and once the other way round.
    for (const bool engineGoesFirst : {true, false}) {
        SCOPED_TRACE(engineGoesFirst ? "script engine destroyed first" : "image destroyed first");
        TempDir dir;
        dir.write("p.png", palettedPng(sixteenColours(2, 2)));
        auto manager = std::make_unique<ResourceManager>();
        manager->addSearchDirectory(dir.path());
        auto* image = static_cast<Image*>(manager->acquire(HashedString("p.png"), names().typeImage, false));
        ASSERT_NE(image, nullptr);
        sgs_Context* C = sgs_CreateEngine();

        // Two calls on one engine return the same object. The count of 2 is the manager's acquire
        // plus one reference taken by the first call only.
        sgs_Variable first = image->getScriptObject(C, *manager);
        sgs_Variable second = image->getScriptObject(C, *manager);
        ASSERT_EQ(first.type, uint32_t(SGS_VT_OBJECT));
        EXPECT_EQ(first.data.O, second.data.O);
        EXPECT_STREQ(first.data.O->iface->name, "Image");
        EXPECT_EQ(image->getReferences(), 2); // the first call's reference only
        sgs_Release(C, &second);
        // Once the script's second handle and the manager's own reference are released, the
        // remaining reference belongs to the script object.
        manager->release(image);
        EXPECT_EQ(image->getReferences(), 1);

        if (engineGoesFirst) {
            sgs_Release(C, &first);
            sgs_DestroyEngine(C);
            manager.reset();
        } else {
            manager.reset(); // frees the image: the object a script still holds turns dead
            // With the image freed first, the script object's data pointer reads null.
            EXPECT_EQ(first.data.O->data, nullptr);
            sgs_Release(C, &first);
            sgs_DestroyEngine(C);
        }
    }
}
