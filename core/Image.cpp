// Image resources and their decoding.
#include "core/Image.h"

#include <SDL.h>
#include <stb_image.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/DataStream.h"
#include "core/Names.h"
#include "core/PngReader.h"
#include "core/ResourceManager.h"

namespace Brivell {

namespace {

// Wraps pixels of width x channels bytes per row in a surface that owns a copy of them.
SDL_Surface* makeSurface(const uint8_t* pixels, int width, int height, int channels)
{
    const size_t pitch = size_t(width) * size_t(channels);
    void* block = SDL_malloc(pitch * size_t(height));
    if (!block)
        return nullptr;
    std::memcpy(block, pixels, pitch * size_t(height));
    // Two-channel images (grey with alpha) match no pixel format with these masks.
    const bool paletted = channels == 1;
    SDL_Surface* surface
        = SDL_CreateRGBSurfaceFrom(block, width, height, 8 * channels, int(pitch), paletted ? 0 : 0x000000FFu,
            paletted ? 0 : 0x0000FF00u, paletted ? 0 : 0x00FF0000u, paletted ? 0 : 0xFF000000u);
    if (!surface) {
        SDL_free(block);
        return nullptr;
    }
    surface->flags &= ~SDL_PREALLOC; // the surface frees the block
    return surface;
}

void freeSurface(SDL_Surface* surface) { SDL_FreeSurface(surface); }

} // namespace

SDL_Surface* decodeImageSurface(IDataStream& stream)
{
    std::vector<uint8_t> bytes(stream.getSize());
    bytes.resize(stream.read(bytes.data(), 1, uint32_t(bytes.size())));

    const PngParse png = parsePngFile(bytes);
    if (png.result == PngParseResult::Failed) {
        consoleLine(ConsoleSource::nobody(), "IMAGE ERROR: %s", png.error.c_str());
        return nullptr;
    }
    if (png.result == PngParseResult::Paletted) {
        const PalettedPng& image = png.image;
        SDL_Surface* surface = makeSurface(image.indices.data(), int(image.width), int(image.height), 1);
        if (surface) {
            SDL_Color colours[256];
            for (uint32_t i = 0; i < image.paletteCount; ++i)
                colours[i] = {image.palette[i].r, image.palette[i].g, image.palette[i].b, image.palette[i].a};
            SDL_SetPaletteColors(surface->format->palette, colours, 0, int(image.paletteCount));
        }
        return surface;
    }

    if (bytes.size() > size_t(INT_MAX)) {
        consoleLine(ConsoleSource::nobody(), "IMAGE ERROR: %s", "too large");
        return nullptr;
    }
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 0);
    if (!pixels) {
        consoleLine(ConsoleSource::nobody(), "IMAGE ERROR: %s", stbi_failure_reason());
        return nullptr;
    }
    SDL_Surface* surface = makeSurface(pixels, width, height, channels);
    stbi_image_free(pixels);
    return surface;
}

SDL_Surface* loadImageSurface(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    FileStream stream(file);
    return decodeImageSurface(stream);
}

std::unique_ptr<Image> Image::create(HashedString name, const std::string& path)
{
    SDL_Surface* surface = loadImageSurface(path);
    if (!surface)
        return nullptr;
    auto image = std::make_unique<Image>(std::move(name));
    image->setSurface(surface);
    return image;
}

Image::~Image()
{
    setBusy(true);
    freeSurface(surface);
    setBusy(false);
    // Scripts that still hold the object see a dead object from now on, never this memory.
    if (scriptObject) {
        scriptObject->data = nullptr;
        sgs_ObjRelease(scriptContext, scriptObject);
    }
}

// The script engine is going away before the image: forget the object without touching it again.
int Image::destructScriptObject(sgs_Context*, sgs_VarObj* object)
{
    if (auto* image = static_cast<Image*>(object->data))
        image->scriptObject = nullptr;
    return 0;
}

sgs_Variable Image::getScriptObject(sgs_Context* C, ResourceManager& manager)
{
    // No members and no operations: scripts can only hold an image and hand it back.
    static sgs_ObjInterface imageInterface = {"Image", destructScriptObject, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (!scriptObject) {
        sgs_Variable object;
        sgs_CreateObject(C, &object, this, &imageInterface);
        scriptContext = sgs_RootContext(C);
        scriptObject = object.data.O; // the creation's reference is the image's own
        (void)manager.acquire(getName(), getType(), false);
    }
    sgs_Variable value;
    sgs_InitObjectPtr(&value, scriptObject);
    return value;
}

void Image::setSurface(SDL_Surface* newSurface)
{
    surface = newSurface;
    width = surface ? surface->w : 0;
    height = surface ? surface->h : 0;
}

void Image::load()
{
    consoleLine(ConsoleSource::nobody(), "REPLACING FILE: %s", getPath().c_str());
    SDL_Surface* loaded = loadImageSurface(getPath());
    if (!loaded)
        return;
    setBusy(true);
    freeSurface(surface);
    setBusy(false);
    setSurface(loaded);
}

const HashedString& Image::getType() const { return names().typeImage; }

} // namespace Brivell
