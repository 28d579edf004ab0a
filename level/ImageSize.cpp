/*
 * Measures PNG and GIF images from a few header bytes, without decoding, and caches sizes by name
 * for the run. getImageSize checks the cache, resolves the name through the resource manager, then
 * calls readImageSize.
 */
#include "level/ImageSize.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/DataStream.h"
#include "core/ResourceManager.h"

namespace Brivell {

std::map<std::string, ImageSize>& imageSizeCache()
{
    static std::map<std::string, ImageSize> cache;
    return cache;
}

ImageSize getImageSize(const ResourceManager& resources, const std::string& name)
{
    auto& cache = imageSizeCache();
    if (const auto it = cache.find(name); it != cache.end())
        return it->second;
    std::string path;
    if (!resources.findFile(name, &path))
        return {};
    ImageSize size;
    if (!readImageSize(path, size))
        size = {};
    // Images that could not be measured are cached as (0, 0), so a bad file is not opened again.
    cache[name] = size;
    return size;
}

namespace {

// Returns the bytes read, or 0 if the seek fails; callers compare this with count.
size_t readAt(FILE* file, long offset, uint8_t* bytes, size_t count)
{
    if (std::fseek(file, offset, SEEK_SET) != 0)
        return 0;
    return std::fread(bytes, 1, count, file);
}

} // namespace

bool readImageSize(const std::string& path, ImageSize& size)
{
    static constexpr uint8_t PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // fclose runs on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> file(openRegularFile(path.c_str(), "rb"), fclose);
    if (!file)
        return false;
    uint8_t head[8];
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    uint8_t b[8];
    // Offset 16 skips the 8-byte signature and the first chunk's 4-byte length and 4-byte type.
    if (got == 8 && std::memcmp(head, PngSignature, 8) == 0) {
        // IHDR's width and height, big-endian.
        if (readAt(file.get(), 16, b, 8) < 8)
            return false;
        size.width = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        size.height = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
        return true;
    }
    // Offset 6 follows the 6-byte version header; only "GIF" is checked.
    if (got >= 3 && std::memcmp(head, "GIF", 3) == 0) {
        // The logical screen's width and height, little-endian.
        if (readAt(file.get(), 6, b, 4) < 4)
            return false;
        size.width = uint32_t(b[0]) | uint32_t(b[1]) << 8;
        size.height = uint32_t(b[2]) | uint32_t(b[3]) << 8;
        return true;
    }
    // Leaves size untouched; getImageSize resets it to (0, 0).
    return false;
}

} // namespace Brivell
