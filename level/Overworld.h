// A world map: levels placed side by side as 1024 x 1024-pixel cells of one area, sharing one
// entity grid so that queries cross level borders. Read from a ".qmap" text file. The engine owns
// world maps and levels; a world map holds pointers to its levels.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/HashedString.h"
#include "core/Resource.h"
#include "level/EntitySpatialGrid.h"

namespace Brivell {

class AbstractLevelEntity;
class Image;
class Level;
class LevelHost;

class Overworld final : public Resource {
public:
    static constexpr int32_t LevelSize = 1024;
    // More levels in a row or column would make grids that exhaust memory.
    static constexpr int32_t MaxLevelsPerSide = 256;

    Overworld(LevelHost* host, HashedString name);
    ~Overworld() override;

    void load() override;
    const HashedString& getType() const override;

    // False only when the file cannot be read, or names a map too large to hold.
    [[nodiscard]] bool loadFromFile(const std::string& path);
    // The same for the file's lines.
    [[nodiscard]] bool loadFromLines(const std::vector<std::string>& lines);

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    const HashedString& getTilesetImage() const { return tilesetImage; }
    EntitySpatialGrid<Level>* getLevelGrid() const { return levelGrid.get(); }
    EntitySpatialGrid<AbstractLevelEntity>* getEntityGrid() const { return entityGrid.get(); }
    const std::map<HashedString, Level*>& getLevelsByName() const { return levelsByName; }

    // Client-side drawing of its levels' tile layers keeps the tileset image it acquired here.
    Image* tilesetImageCache = nullptr;
    uint8_t tilesetImageFailed = 0;

    // Takes a level out of the level grid and the name map, for a level placed again elsewhere.
    void forgetLevel(Level* level);

private:
    void placeLevel(const std::string& levelName, int32_t column, int32_t row);

    LevelHost* host;
    int32_t width = 0;
    int32_t height = 0;
    HashedString tilesetImage {"pics1.png"};
    std::unique_ptr<EntitySpatialGrid<Level>> levelGrid;
    std::unique_ptr<EntitySpatialGrid<AbstractLevelEntity>> entityGrid;
    std::map<HashedString, Level*> levelsByName;
};

// Splits one row of a world map's level list at commas; quoted names keep everything inside the
// quotes ("" for one quote). Appends the names and returns how many.
int32_t parseLevelNamesRow(std::vector<std::string>& out, std::string_view line);

} // namespace Brivell
