#include "level/Level.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/Console.h"
#include "core/ConsoleText.h"
#include "core/DataStream.h"
#include "core/FileAccess.h"
#include "core/Image.h"
#include "core/ResourceManager.h"
#include "core/TextHelpers.h"
#include "level/LevelHost.h"
#include "level/LevelLink.h"
#include "level/Overworld.h"
#include "level/Sign.h"
#include "level/Tilemap.h"

namespace Brivell {

Level::Level(LevelHost* host, double x, double y, HashedString name)
    : host(host)
    , x(x)
    , y(y)
    , name(std::move(name))
    , entityGrid(std::make_unique<EntityGrid>(x, y, int32_t(width), int32_t(height)))
    , staticGrid(std::make_unique<StaticGrid>(x, y, int32_t(width), int32_t(height)))
{
    sgs_Context* C = host ? host->getLevelScriptContext() : nullptr;
    if (!C)
        return;
    sgs_CreateObject(C, &scriptObject, this, host->getLevelScriptType());
    sgs_CreateDict(C, &scriptDict, 0);
    sgs_Variable fileData;
    sgs_CreateDict(C, &fileData, 0);
    sgs_SetProperty(C, scriptDict, "$_fileData", fileData);
    sgs_Release(C, &fileData);
}

Level::~Level()
{
    leaveOverworld();
    if (tilesetImageCache)
        host->getLevelResources().release(tilesetImageCache);
    sgs_Context* C = host ? host->getLevelScriptContext() : nullptr;
    if (!C)
        return;
    for (PendingLevelObject& record : pendingObjects)
        releaseScriptValues(record.extraArguments);
    for (LocalObjectRecord& record : localObjects)
        releaseScriptValues(record.extraArguments);
    // Scripts may still hold the level's object: it must not lead back to a freed level.
    sgs_SetObjectDataP(&scriptObject, nullptr);
    sgs_Release(C, &scriptObject);
    sgs_Release(C, &scriptDict);
}

void Level::releaseScriptValues(std::vector<sgs_Variable>& values)
{
    for (sgs_Variable& value : values)
        sgs_Release(host->getLevelScriptContext(), &value);
    values.clear();
}

bool Level::load()
{
    if (state == LEVEL_STATE_FAILED)
        return false;
    state = LEVEL_STATE_LOADING;
    const std::string& levelName = name.text();
    bool read = false;
    int openError = 0;
    readFailure.clear();
    if (filePath.empty()) {
        readFailure = "no file of that name in the world's folders";
    } else if (levelName.size() >= 4 && levelName.ends_with(".lvl")) {
        read = readJsonLevelText(FileAccess::getInstance().readFile(filePath, openError));
    } else {
        std::vector<std::string> lines;
        openError = readLines(filePath, lines) ? 0 : errno;
        read = openError == 0 && readTextLevel(lines);
        if (lines.empty() && !read)
            readFailure = "its file cannot be read or is empty";
    }
    // A file that is there but cannot be opened now (no descriptor left, say) is no reason to
    // keep the level empty for the whole run: it is read again when next used.
    if (!read && openError != 0 && !isNoSuchFile(openError)) {
        state = LEVEL_STATE_NEW;
        consoleLine(ConsoleSource::nobody(),
            "Level %s cannot be read now: %s; it is read again when next used",
            printable(levelName, MaxShownNameBytes).c_str(), std::strerror(openError));
        return false;
    }
    state = read ? LEVEL_STATE_LOADED : LEVEL_STATE_FAILED;
    // Otherwise a player who walks onto a link to it just stays put, with nothing said.
    if (!read && !readFailure.empty())
        consoleLine(ConsoleSource::nobody(), "Level %s cannot be read: %s",
            printable(levelName, MaxShownNameBytes).c_str(), readFailure.c_str());
    return read;
}

Tilemap* Level::getLayer(uint32_t index) const
{
    if (index == 0)
        return layer0;
    const auto it = layers.find(index);
    return it == layers.end() ? nullptr : it->second.get();
}

Tilemap* Level::getOrCreateLayer(uint32_t index)
{
    if (Tilemap* layer = getLayer(index))
        return layer;
    auto layer
        = std::make_unique<Tilemap>(this, getX(), getY(), width / TILE_SIZE, height / TILE_SIZE, index);
    layer->fill(TILE_EMPTY);
    Tilemap* made = layer.get();
    setLayer(index, std::move(layer));
    return made;
}

void Level::setLayer(uint32_t index, std::unique_ptr<Tilemap> layer)
{
    if (index == 0)
        layer0 = layer.get();
    layers[index] = std::move(layer);
}

Level::EntityGrid* Level::getEntityGrid() const
{
    if (overworld)
        return overworld->getEntityGrid();
    return entityGrid.get();
}

void Level::addEntity(AbstractLevelEntity* entity)
{
    entities.insert(entity);
    if (entity->getKind() == ENTITY_KIND_PLAYER)
        players.insert(entity);
    if (entity->hasFlags(ENTITY_STATUS_REMOVED))
        return;
    if (EntityGrid* grid = getEntityGrid())
        grid->insert(entity);
}

void Level::removeEntity(AbstractLevelEntity* entity)
{
    // Only the grid in use can hold it; a removed entity was never put there.
    if (EntityGrid* grid = getEntityGrid(); grid && entities.contains(entity))
        grid->remove(entity);
    entities.erase(entity);
    players.erase(entity);
}

namespace {

struct CellBox {
    int64_t col0 = INT64_MAX;
    int64_t row0 = INT64_MAX;
    int64_t col1 = INT64_MIN; // inclusive
    int64_t row1 = INT64_MIN;

    bool empty() const { return col0 > col1; }
    void add(int64_t c0, int64_t r0, int64_t c1, int64_t r1) // half-open; empty ranges add nothing
    {
        if (c0 >= c1 || r0 >= r1)
            return;
        col0 = std::min(col0, c0);
        row0 = std::min(row0, r0);
        col1 = std::max(col1, c1 - 1);
        row1 = std::max(row1, r1 - 1);
    }
};

bool isFinite(const IRectangle& area) { return std::isfinite(area.getX()) && std::isfinite(area.getY()); }

// floor and ceil of a cell coordinate, held in a range where every sum below stays exact.
int64_t cellIndex(double value)
{
    constexpr double Limit = 1e15;
    return int64_t(std::clamp(value, -Limit, Limit));
}

} // namespace

bool Level::findTileCollision(CollisionQuery& query, uint32_t tileTypeMask)
{
    if (!isFinite(query.area))
        return false;
    if (!overworld || contains(*this, query.area))
        return findTileCollisionHere(query, tileTypeMask);
    EntitySpatialGrid<Level>* levelGrid = overworld->getLevelGrid();
    if (!levelGrid)
        return false;
    std::unordered_set<Level*> touched;
    levelGrid->queryIntoSet(query.area, false, touched, nullptr, nullptr);
    for (Level* level : touched) {
        if (level->findTileCollisionHere(query, tileTypeMask))
            return true;
    }
    return false;
}

// Only the cells inside the layer are visited; the cells of the area outside it read as type 0
// and join the hit box as whole bands, so the cost is bounded by the layer, not by the area.
bool Level::findTileCollisionHere(CollisionQuery& query, uint32_t tileTypeMask)
{
    if (!isFinite(query.area))
        return false;
    if (state != LEVEL_STATE_READY) {
        query.hit.setRect(getX(), getY(), getWidth(), getHeight());
        return true;
    }
    const Tilemap* layer = getLayer(query.layer);
    if (!layer)
        return false;
    const Rectangle& area = query.area;
    const double relX = area.getX() - layer->getX();
    const double relY = area.getY() - layer->getY();
    const int64_t col0 = cellIndex(std::floor(relX * 0.0625));
    const int64_t col1 = cellIndex(std::ceil((relX + area.getWidth()) * 0.0625));
    const int64_t row0 = cellIndex(std::floor(relY * 0.0625));
    const int64_t row1 = cellIndex(std::ceil((relY + area.getHeight()) * 0.0625));
    if (col0 >= col1 || row0 >= row1)
        return false;

    const auto counts = [tileTypeMask](uint32_t tile) {
        const uint32_t bit = 1u << (tileType(tile) % 32);
        return bit != 0x80000000u && (tileTypeMask & bit) != 0;
    };
    const int64_t columns = layer->getWidthTiles();
    const int64_t rows = layer->getHeightTiles();
    CellBox box;
    if (counts(0)) {
        box.add(col0, row0, col1, std::min(row1, int64_t(0))); // above
        box.add(col0, std::max(row0, rows), col1, row1); // below
        box.add(col0, row0, std::min(col1, int64_t(0)), row1); // left
        box.add(std::max(col0, columns), row0, col1, row1); // right
    }
    const int64_t c0 = std::max(col0, int64_t(0));
    const int64_t c1 = std::min(col1, columns);
    const int64_t r0 = std::max(row0, int64_t(0));
    const int64_t r1 = std::min(row1, rows);
    const std::vector<uint32_t>& tiles = layer->getTiles();
    for (int64_t r = r0; r < r1; ++r) {
        const uint32_t* row = tiles.data() + r * columns;
        for (int64_t c = c0; c < c1; ++c) {
            if (counts(row[c]))
                box.add(c, r, c + 1, r + 1);
        }
    }
    if (box.empty())
        return false;
    const double minX = layer->getX() + 16.0 * double(box.col0);
    const double minY = layer->getY() + 16.0 * double(box.row0);
    const double maxX = layer->getX() + 16.0 * double(box.col1 + 1);
    const double maxY = layer->getY() + 16.0 * double(box.row1 + 1);
    query.hit.setRect(minX, minY, truncateToInt32(maxX - minX), truncateToInt32(maxY - minY));
    return true;
}

bool Level::findEntityCollision(CollisionQuery& query, EntityFilter filter, void* filterContext)
{
    EntityGrid* grid = getEntityGrid();
    if (!grid)
        return false;
    std::vector<AbstractLevelEntity*> found;
    grid->queryIntoList(query.area, true, found, filter, filterContext);
    for (AbstractLevelEntity* entity : found) {
        if (intersects(*entity, query.area)) {
            query.hit.setRect(entity->getX(), entity->getY(), entity->getWidth(), entity->getHeight());
            return true;
        }
    }
    return false;
}

bool isOtherBlockingEntity(AbstractLevelEntity* entity, void* self)
{
    auto* mover = static_cast<AbstractLevelEntity*>(self);
    return entity != mover && entity->blocksMovement(mover);
}

Rectangle Level::getWorldBounds() const
{
    if (overworld && overworld->isLoaded())
        return Rectangle(0, 0, overworld->getWidth(), overworld->getHeight());
    return Rectangle(getX(), getY(), getWidth(), getHeight());
}

// A level in a world map is found there by its rectangle, so its cell follows the new size.
void Level::setSize(uint32_t newWidth, uint32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    rebuildGrids();
    if (EntitySpatialGrid<Level>* levelGrid = overworld ? overworld->getLevelGrid() : nullptr)
        levelGrid->update(this);
}

// The old grids go with everything in them; the signs and links, and the entities of a standalone
// level, are put into the new grids, so that none is left in the level but outside every grid.
void Level::rebuildGrids()
{
    if (entityGrid) {
        for (AbstractLevelEntity* entity : entities)
            entityGrid->remove(entity);
    }
    for (const auto& link : links)
        staticGrid->remove(link.get());
    for (const auto& sign : signs)
        staticGrid->remove(sign.get());
    staticGrid = std::make_unique<StaticGrid>(x, y, int32_t(width), int32_t(height));
    for (const auto& link : links)
        staticGrid->insert(link.get());
    for (const auto& sign : signs)
        staticGrid->insert(sign.get());
    entityGrid.reset();
    if (overworld)
        return;
    entityGrid = std::make_unique<EntityGrid>(x, y, int32_t(width), int32_t(height));
    for (AbstractLevelEntity* entity : entities) {
        if (!entity->hasFlags(ENTITY_STATUS_REMOVED))
            entityGrid->insert(entity);
    }
}

void Level::leaveOverworld()
{
    if (!overworld)
        return;
    overworld->forgetLevel(this);
    if (EntityGrid* shared = overworld->getEntityGrid()) {
        for (AbstractLevelEntity* entity : entities)
            shared->remove(entity);
    }
    overworld = nullptr;
    rebuildGrids();
}

void Level::placeInOverworld(Overworld* newOverworld, double newX, double newY)
{
    // A level placed again (a name repeated in a map, or named by a second map) first leaves the
    // map that holds it, so that no grid keeps pointers to what it no longer holds.
    leaveOverworld();
    const double dx = newX - x;
    const double dy = newY - y;
    x = newX;
    y = newY;
    overworld = newOverworld;
    rebuildGrids();
    const bool shift = state != LEVEL_STATE_NEW;

    EntityGrid* shared = getEntityGrid();
    for (AbstractLevelEntity* entity : entities) {
        if (shift) {
            entity->setX(entity->getX() + dx);
            entity->setY(entity->getY() + dy);
        }
        if (shared && !entity->hasFlags(ENTITY_STATUS_REMOVED))
            shared->insert(entity);
    }
    if (shift) {
        for (auto& [index, layer] : layers) {
            layer->setX(layer->getX() + dx);
            layer->setY(layer->getY() + dy);
        }
    }
    // Edge links lead off a standalone level; inside a world map its neighbours lie there.
    std::erase_if(links, [this](const std::unique_ptr<LevelLink>& link) {
        if (!link->isEdge())
            return false;
        staticGrid->remove(link.get());
        return true;
    });
    for (const auto& link : links) {
        if (shift) {
            link->moveBy(dx, dy);
            staticGrid->update(link.get());
        }
    }
    for (const auto& sign : signs) {
        if (shift) {
            sign->moveBy(dx, dy);
            staticGrid->update(sign.get());
        }
    }
    if (shift) {
        for (LocalObjectRecord& record : localObjects) {
            record.x += dx;
            record.y += dy;
        }
    }
}

bool Level::handOverEntity(AbstractLevelEntity* entity)
{
    if (!overworld || !host || intersects(*entity, *this))
        return false;
    EntitySpatialGrid<Level>* levelGrid = overworld->getLevelGrid();
    Level* target = levelGrid ? levelGrid->itemAt(entity->getX(), entity->getY()) : nullptr;
    if (!target || target == this)
        return false;
    host->moveEntityToLevel(*entity, target->getName(), *target, entity->getX(), entity->getY(), true);
    return true;
}

// The list is taken whole first: records are handled in file order, each one released after.
void Level::createObjects()
{
    if (!host)
        return;
    std::vector<PendingLevelObject> records = std::move(pendingObjects);
    pendingObjects.clear();
    for (PendingLevelObject& record : records) {
        host->createLevelObject(*this, record);
        if (host->getLevelScriptContext())
            releaseScriptValues(record.extraArguments);
    }
    host->fireLevelInit(*this);
}

void Level::fireObjectEvent(
    AbstractLevelEntity* except, sgs_Variable eventName, int32_t argc, const sgs_Variable* args)
{
    if (!host)
        return;
    // Handlers may add or remove entities: the walk goes over a copy.
    std::vector<AbstractLevelEntity*> snapshot;
    for (AbstractLevelEntity* entity : entities) {
        if (entity->getKind() == ENTITY_KIND_OBJECT && entity != except
            && host->hasObjectEvent(*entity, eventName))
            snapshot.push_back(entity);
    }
    for (AbstractLevelEntity* entity : snapshot) {
        if (!entity->hasFlags(ENTITY_STATUS_REMOVED))
            host->fireObjectEvent(*entity, eventName, argc, args);
    }
}

sgs_Variable Level::getFileData() const
{
    sgs_Variable data = sgs_MakeNull();
    sgs_Context* C = host ? host->getLevelScriptContext() : nullptr;
    if (!C || scriptDict.type == SGS_VT_NULL)
        return data;
    sgs_Variable key;
    sgs_InitString(C, &key, "$_fileData");
    sgs_GetIndex(C, scriptDict, key, &data, 1);
    sgs_Release(C, &key);
    return data;
}

void Level::addLink(std::unique_ptr<LevelLink> link)
{
    staticGrid->insert(link.get());
    links.push_back(std::move(link));
}

void Level::addSign(std::unique_ptr<Sign> sign)
{
    staticGrid->insert(sign.get());
    signs.push_back(std::move(sign));
}

} // namespace Brivell
