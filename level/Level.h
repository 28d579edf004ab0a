// One level of the world: its tile layers, signs and links, the entities in it, the object records
// of its file and its script object. A level stands alone with its own entity grid, or lies in a
// world map at a fixed position and shares the world map's entity grid.
// The entity sets and grids hold pointers only: the engine owns every entity. A level owns its
// layers, links, signs, grids, records and script values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/HashedString.h"
#include "core/Rectangle.h"
#include "level/AbstractLevelEntity.h"
#include "level/EntitySpatialGrid.h"
#include "level/ISpatialMapItem.h"
#include "level/LevelObjectRecords.h"
#include "level/StaticLevelEntity.h"
#include "sgs/sgscript.h"

namespace Brivell {

class AdvancedLevelObject;
class ByteBuffer;
class Image;
class LevelContentsClient;
class LevelHost;
class LevelLink;
class NpcClass;
class Overworld;
class Player;
class Sign;
class Tilemap;

// The tileset of every text level, looked up among the world's files.
inline constexpr const char* TextLevelTileset = "pics1.json";

enum LevelState : uint32_t {
    LEVEL_STATE_NEW = 0, // constructed, file not read
    LEVEL_STATE_FAILED = 1, // the file cannot be read; never read again
    LEVEL_STATE_LOADING = 2, // being read
    LEVEL_STATE_LOADED = 3, // file read, objects not yet created
    LEVEL_STATE_READY = 4, // objects created; the only state in which tile tests look at tiles
};

// The argument of the collision tests: the tile layer, the area to test and the hit it receives.
struct CollisionQuery {
    uint32_t layer = 0;
    Rectangle area;
    Rectangle hit;
};

class Level : public ISpatialMapItem {
public:
    using EntityGrid = EntitySpatialGrid<AbstractLevelEntity>;
    using StaticGrid = EntitySpatialGrid<StaticLevelEntity>;
    using EntityFilter = bool (*)(AbstractLevelEntity* entity, void* context);

    static constexpr uint32_t InitialSize = 256;

    // host may be null (no script values, and the file readers have no resource cache to use).
    Level(LevelHost* host, double x, double y, HashedString name);
    ~Level() override;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    double getX() const override { return x; }
    double getY() const override { return y; }
    int32_t getWidth() const override { return int32_t(width); }
    int32_t getHeight() const override { return int32_t(height); }
    // A level's rectangle changes only through the reader and the world-map placement.
    void setRect(double, double, int32_t, int32_t) override { }

    // Reads filePath: JSON when the name ends in ".lvl", text otherwise. A failed level is never
    // read again; its failure is reported in one console line naming the level and the reason. A
    // file that is there but cannot be opened now leaves the level new, to be read at its next use.
    [[nodiscard]] bool load();
    [[nodiscard]] bool readTextLevel(const std::vector<std::string>& lines);
    [[nodiscard]] bool readJsonLevelText(std::string_view text);

    [[nodiscard]] Tilemap* getLayer(uint32_t index) const;
    // A new layer covers the level and holds TILE_EMPTY everywhere.
    Tilemap* getOrCreateLayer(uint32_t index);
    // Deletes the layer it replaces.
    void setLayer(uint32_t index, std::unique_ptr<Tilemap> layer);

    // Membership; called by the engine's entity registry and by moves between levels.
    void addEntity(AbstractLevelEntity* entity);
    void removeEntity(AbstractLevelEntity* entity);

    // Tiles whose type bit (1 << type) is in mask. A level that is not ready is solid everywhere.
    [[nodiscard]] bool findTileCollision(CollisionQuery& query, uint32_t tileTypeMask);
    [[nodiscard]] bool findTileCollisionHere(CollisionQuery& query, uint32_t tileTypeMask);
    [[nodiscard]] bool findEntityCollision(CollisionQuery& query, EntityFilter filter, void* filterContext);

    // The whole world map for a level of a loaded world map, else the level's own rectangle.
    [[nodiscard]] Rectangle getWorldBounds() const;
    void rebuildGrids();
    // Sets the size in pixels and rebuilds the grids over the new rectangle.
    void setSize(uint32_t newWidth, uint32_t newHeight);
    void placeInOverworld(Overworld* newOverworld, double newX, double newY);
    // Hands an entity that left this level to the neighbouring level of the world map under its
    // top-left point; true when it was moved.
    bool handOverEntity(AbstractLevelEntity* entity);
    // Takes the level out of its world map (its grids and name map, and its entities out of the
    // shared entity grid); the level then stands alone with grids of its own.
    void leaveOverworld();

    // Appends the level's contents as a client receives them: tile layers, signs and local-object
    // records, each list cut to what its count field can hold. False, appending nothing, when
    // they would not fit one message; one console line says so.
    [[nodiscard]] bool writeContents(LevelContentsClient& client, ByteBuffer& out);

    // Watchers, defined with the networked entities they introduce (objects/LevelWatchers.cpp).
    // An entity that starts watching fires the player-enters events and is introduced to the
    // level's networked entities and they to it; one that stops fires the player-leaves events.
    void addWatcher(AdvancedLevelObject& entity);
    void removeWatcher(AdvancedLevelObject& entity);
    // A client-side object made by a script, sent to one client; the level keeps nothing of it.
    void sendLocalObject(Player& player, double atX, double atY, NpcClass& npcClass,
        const std::vector<sgs_Variable>& extraArguments);

    // Turns the records of the level's file into objects, in file order, then fires the level's
    // init event (also for a level without objects). The pending list is empty afterwards.
    void createObjects();
    // Calls the event on every scripted object of the level but except whose class defines it.
    void fireObjectEvent(
        AbstractLevelEntity* except, sgs_Variable name, int32_t argc, const sgs_Variable* args);
    // The dict under "$_fileData", with one reference for the caller; null when there is none.
    [[nodiscard]] sgs_Variable getFileData() const;

    LevelHost* getHost() const { return host; }
    LevelState getState() const { return state; }
    void setState(LevelState newState) { state = newState; }
    const HashedString& getName() const { return name; }
    const std::string& getFilePath() const { return filePath; }
    void setFilePath(std::string path) { filePath = std::move(path); }
    const HashedString& getTilesetImage() const { return tilesetImage; }
    void setTilesetImage(HashedString image) { tilesetImage = std::move(image); }
    Overworld* getOverworld() const { return overworld; }
    uint32_t getWatchingPlayers() const { return watchingPlayers; }
    void setWatchingPlayers(uint32_t count) { watchingPlayers = count; }

    const std::unordered_map<uint32_t, std::unique_ptr<Tilemap>>& getLayers() const { return layers; }
    const std::vector<std::unique_ptr<LevelLink>>& getLinks() const { return links; }
    const std::vector<std::unique_ptr<Sign>>& getSigns() const { return signs; }
    const std::unordered_set<AbstractLevelEntity*>& getEntities() const { return entities; }
    const std::unordered_set<AbstractLevelEntity*>& getPlayers() const { return players; }
    std::vector<PendingLevelObject>& getPendingObjects() { return pendingObjects; }
    std::vector<LocalObjectRecord>& getLocalObjects() { return localObjects; }
    // The world map's shared grid while the level lies in one, else the level's own; may be null.
    EntityGrid* getEntityGrid() const;
    StaticGrid* getStaticGrid() const { return staticGrid.get(); }
    sgs_Variable getScriptObject() const { return scriptObject; }
    sgs_Variable getScriptDict() const { return scriptDict; }

    // Appended by the readers (and by scripts for local objects); the level owns them from then on.
    void addLink(std::unique_ptr<LevelLink> link);
    void addSign(std::unique_ptr<Sign> sign);

    // Client-side drawing of the tile layers keeps the tileset image it acquired here.
    Image* tilesetImageCache = nullptr;
    uint8_t tilesetImageFailed = 0;

private:
    void releaseScriptValues(std::vector<sgs_Variable>& values);

    LevelHost* host;
    LevelState state = LEVEL_STATE_NEW;
    std::vector<PendingLevelObject> pendingObjects;
    Overworld* overworld = nullptr;
    std::vector<LocalObjectRecord> localObjects;
    double x;
    double y;
    uint32_t width = InitialSize;
    uint32_t height = InitialSize;
    uint32_t watchingPlayers = 0;
    std::string filePath;
    // Why the last read failed, for load's console line; empty when the reader reported it itself.
    std::string readFailure;
    HashedString name;
    HashedString tilesetImage;
    Tilemap* layer0 = nullptr;
    std::unique_ptr<EntityGrid> entityGrid; // null while the level lies in a world map
    std::unique_ptr<StaticGrid> staticGrid;
    std::unordered_set<AbstractLevelEntity*> players;
    std::unordered_set<AbstractLevelEntity*> entities;
    std::unordered_map<uint32_t, std::unique_ptr<Tilemap>> layers;
    std::vector<std::unique_ptr<LevelLink>> links;
    std::vector<std::unique_ptr<Sign>> signs;
    sgs_Variable scriptObject = sgs_MakeNull();
    sgs_Variable scriptDict = sgs_MakeNull();
};

// A JSON level's tile token as a tile word, before the tileset's types are applied.
[[nodiscard]] uint32_t decodeTileToken(std::string_view token);

// The usual entity filter: another entity that blocks self's movement. context is self.
[[nodiscard]] bool isOtherBlockingEntity(AbstractLevelEntity* entity, void* self);

} // namespace Brivell
