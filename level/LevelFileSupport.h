// What both level readers share: the tileset held while a file is read, the tile alphabet and the
// default tile types.
#pragma once

#include <cstdint>
#include <string>

#include "core/Names.h"
#include "core/ResourceManager.h"
#include "core/Tileset.h"

namespace Brivell {

// Acquired from the cache (loaded at once when not cached) and given back when the reader ends.
class HeldTileset {
public:
    HeldTileset(ResourceManager& resources, const std::string& name)
        : resources(resources)
        , tileset(static_cast<Tileset*>(resources.acquire(HashedString(name), names().typeTileset, false)))
    {
    }
    ~HeldTileset()
    {
        if (tileset)
            resources.release(tileset);
    }
    HeldTileset(const HeldTileset&) = delete;
    HeldTileset& operator=(const HeldTileset&) = delete;

    const Tileset* get() const { return tileset; }

    // The tileset's type of the cell, 0 for an index outside its list.
    uint32_t typeAt(int64_t index) const
    {
        const auto& types = tileset->getDefaultTileTypes();
        return index >= 0 && uint64_t(index) < types.size() ? types[size_t(index)] : 0;
    }

private:
    ResourceManager& resources;
    Tileset* tileset;
};

// Position in "A-Za-z0-9+/", or -1.
constexpr int32_t tileCharValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Layer indices travel in one byte to clients; others make no layer.
constexpr int64_t MaxLayerIndex = 255;

} // namespace Brivell
