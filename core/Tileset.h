// The "tileset" resource: the picture that holds a level's tiles, its size in tiles and the
// type of every tile, read from a small JSON file (possibly a zip member).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Resource.h"

namespace Brivell {

class Tileset : public Resource {
public:
    explicit Tileset(HashedString name)
        : Resource(std::move(name))
    {
    }

    // Null when the file is missing or not valid JSON; missing or mistyped keys give empty values.
    [[nodiscard]] static std::unique_ptr<Tileset> create(HashedString name, const std::string& path);
    [[nodiscard]] static std::unique_ptr<Tileset> parse(HashedString name, std::string_view json);

    const HashedString& getType() const override;

    const std::string& getDefaultImage() const { return defaultImage; }
    int32_t getHCount() const { return hcount; }
    int32_t getVCount() const { return vcount; }
    // Row by row: entry row x hcount + column. Nothing ties its length to hcount x vcount.
    const std::vector<uint32_t>& getDefaultTileTypes() const { return defaultTileTypes; }

private:
    std::string defaultImage;
    int32_t hcount = 0;
    int32_t vcount = 0;
    std::vector<uint32_t> defaultTileTypes;
};

} // namespace Brivell
