// The "image" resource: a picture file decoded into a surface held in memory. Paletted PNG
// files keep their palette and their pixel indices; everything else is decoded to 8-bit
// channels in the file's order (24 or 32 bits per pixel for colour images).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Resource.h"
#include "sgs/sgscript.h"

struct SDL_Surface;
class IDataStream;

namespace Brivell {
class ResourceManager;
}

namespace Brivell {

class Image : public Resource {
public:
    explicit Image(HashedString name)
        : Resource(std::move(name))
    {
    }
    ~Image() override;

    // Decodes path now; null when it cannot be read or decoded. The manager sets the path.
    [[nodiscard]] static std::unique_ptr<Image> create(HashedString name, const std::string& path);

    // Rereads the file; a failed reread keeps what the image held.
    void load() override;
    const HashedString& getType() const override;

    // The image as an opaque script value, with one reference for the caller. The first call
    // makes it and takes one cache reference that is never given back: an image scripts have
    // seen stays cached for the rest of the run.
    [[nodiscard]] sgs_Variable getScriptObject(sgs_Context* C, ResourceManager& manager);

    SDL_Surface* getSurface() const { return surface; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }

private:
    void setSurface(SDL_Surface* newSurface);

    static int destructScriptObject(sgs_Context* C, sgs_VarObj* object);

    SDL_Surface* surface = nullptr;
    // The script object and the context it lives in; the image holds one reference to it.
    sgs_Context* scriptContext = nullptr;
    sgs_VarObj* scriptObject = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Reads a plain file (never an archive member) and decodes it; null on failure.
[[nodiscard]] SDL_Surface* loadImageSurface(const std::string& path);
// Prints "IMAGE ERROR: " with the decoder's text when the bytes are not a decodable image.
[[nodiscard]] SDL_Surface* decodeImageSurface(IDataStream& stream);

} // namespace Brivell
