// Sizes of the images that level files name for their objects, measured from the file headers
// (PNG and GIF) without decoding, and remembered for the whole run.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Brivell {

class ResourceManager;

struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// Image name, exactly as a level file gives it -> its size; (0, 0) for an image that could not be
// measured. Main thread only; never cleared.
std::map<std::string, ImageSize>& imageSizeCache();

// (0, 0) when the image is not found or cannot be measured; a missing file is not remembered.
[[nodiscard]] ImageSize getImageSize(const ResourceManager& resources, const std::string& name);
// Reads the size from the header of a PNG or GIF file on disk.
[[nodiscard]] bool readImageSize(const std::string& path, ImageSize& size);

} // namespace Brivell
