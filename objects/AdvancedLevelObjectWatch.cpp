// The levels an entity watches and the batched property message to the players located in them.
#include "objects/AdvancedLevelObject.h"

#include "core/ByteBuffer.h"
#include "core/MessageTypes.h"
#include "level/Level.h"
#include "level/Overworld.h"
#include "objects/INetworkRelay.h"

namespace Brivell {

namespace {

// How far around its level an entity watches: two world-map levels to each side, one above and below.
constexpr double ViewMarginX = 1500;
constexpr double ViewMarginY = 1000;

} // namespace

Rectangle AdvancedLevelObject::getViewRect() const
{
    if (!level)
        return Rectangle(x, y, int32_t(width), int32_t(height));
    const double left = level->getX() - ViewMarginX;
    const double top = level->getY() - ViewMarginY;
    const double right = level->getX() + level->getWidth() + ViewMarginX;
    const double bottom = level->getY() + level->getHeight() + ViewMarginY;
    return Rectangle(left, top, truncateToInt32(right - left), truncateToInt32(bottom - top));
}

// A forced call recomputes the set and tells only the levels that differ. The new set is in place
// before any level hears of it: a level's watcher events run scripts that may ask for it again.
const AdvancedLevelObject::LevelSet& AdvancedLevelObject::updateWatchedLevels(bool force)
{
    INetworkRelay* relay = getRelay();
    if (!level || hasFlags(ENTITY_STATUS_HELD | ENTITY_STATUS_REMOVED)) {
        // Leaving the watchers here keeps a removed or held entity from counting as watching.
        const std::unique_ptr<LevelSet> old = std::exchange(watchedLevels, std::make_unique<LevelSet>());
        if (old && relay)
            for (Level* gone : *old)
                relay->removeWatcher(*gone, *this);
        return *watchedLevels;
    }
    if (!force && watchedLevels)
        return *watchedLevels;

    auto current = std::make_unique<LevelSet>();
    Overworld* overworld = level->getOverworld();
    if (overworld && overworld->getLevelGrid())
        overworld->getLevelGrid()->queryIntoSet(getViewRect(), false, *current, nullptr, nullptr);
    else
        current->insert(level);

    const std::unique_ptr<LevelSet> old = std::exchange(watchedLevels, std::move(current));
    if (!relay)
        return *watchedLevels;
    const LevelSet added = *watchedLevels; // a copy: the events may replace the set again
    if (old)
        for (Level* gone : *old)
            if (!added.contains(gone))
                relay->removeWatcher(*gone, *this);
    for (Level* arrived : added) {
        // Removed by an event meanwhile (an onPlayerKnown that destroys the object): the removal
        // notice has dropped the set and left its levels, and no further level may hold it.
        if (hasFlags(ENTITY_STATUS_REMOVED))
            break;
        if (!old || !old->contains(arrived))
            relay->addWatcher(*arrived, *this);
    }
    if (!watchedLevels)
        watchedLevels = std::make_unique<LevelSet>();
    return *watchedLevels;
}

// The message is built once and queued unchanged for every receiver.
void AdvancedLevelObject::writeChangedPropertyList(ByteBuffer& message)
{
    const double time = now();
    for (const auto& [id, force] : changedProperties) {
        message.writeU8(id);
        (void)writeProperty(id, message, nullptr);
        if (force) {
            lastChangeTime = time;
            propertyChangeTimes[id] = time;
        }
    }
    changedProperties.clear();
}

void AdvancedLevelObject::sendPropertyUpdates()
{
    ByteBuffer message(SERVER_PACKET_PROPERTIES);
    message.writeU24(networkId);
    writeChangedPropertyList(message);
    INetworkRelay* relay = getRelay();
    if (!relay)
        return;
    for (Level* watched : updateWatchedLevels(false))
        for (AbstractLevelEntity* player : watched->getPlayers())
            relay->sendPacket(*player, message, false);
}

} // namespace Brivell
