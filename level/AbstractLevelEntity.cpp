/*
 * Implements the base entity's shared state and its default behaviour. Position setters report
 * whether the value changed and raise ENTITY_STATUS_MOVED when it did. Status and event bits are
 * plain bitmasks, combined with OR, cleared with AND-NOT and tested for any overlap. Timers are a
 * map of milliseconds left, which updateTimers counts down and whose expiry goes to
 * onTimerExpired. Every hook and script event entry point here does nothing, and each bool one
 * returns false.
 */
#include "level/AbstractLevelEntity.h"

#include "level/Level.h"

namespace Brivell {

AbstractLevelEntity::AbstractLevelEntity(Level* level, double x, double y)
    : x(x)
    , y(y)
{
    // During construction this virtual call reaches this class's setLevel, not a subclass
    // override; it also copies the level's name when the level is not null.
    setLevel(level);
    // This is an assignment, so any bits set before it are replaced by exactly solid and visible.
    statusFlags = ENTITY_STATUS_SOLID | ENTITY_STATUS_VISIBLE;
}

AbstractLevelEntity::~AbstractLevelEntity() = default;

// Setting a name that already exists replaces its remaining time rather than adding to it.
void AbstractLevelEntity::setTimer(const HashedString& name, int32_t ms) { timers[name] = ms; }

bool AbstractLevelEntity::hasTimer(const HashedString& name) const { return timers.contains(name); }

void AbstractLevelEntity::removeTimer(const HashedString& name) { timers.erase(name); }

double AbstractLevelEntity::getTimer(const HashedString& name) const
{
    const auto it = timers.find(name);
    // A missing timer reads as 0.0, the same value an expired one would have reached.
    return it == timers.end() ? 0.0 : it->second;
}

bool AbstractLevelEntity::hasTimers() const { return !timers.empty(); }

// dt is the tick step (elapsed milliseconds / 50). The expiry hook may set or remove any timer,
// so after it the walk looks up the next name anew; a timer the hook sets again under the same
// name is therefore not counted down twice in one walk.
void AbstractLevelEntity::updateTimers(double dt)
{
    auto it = timers.begin();
    while (it != timers.end()) {
        // For example, with dt 1.0 each walk removes 50 ms, so a timer set to 120 reads 70, then
        // 20, then -30 and expires on the third walk.
        it->second -= dt * 50.0;
        if (it->second > 0.0) {
            ++it;
            continue;
        }
        const HashedString name = it->first;
        // The timer is erased before the hook runs, so the hook can set a timer under the same
        // name again without it being erased afterwards.
        timers.erase(it);
        onTimerExpired(name);
        // The walk goes on from the first name ordered after the expired one, so timers already
        // passed in this walk are not visited again.
        it = timers.upper_bound(name);
    }
}

// The default ignores the mover and blocks whenever the entity is solid.
bool AbstractLevelEntity::blocksMovement(AbstractLevelEntity*) { return isSolid(); }

void AbstractLevelEntity::enableEvents(uint32_t bits) { eventMask |= bits; }

bool AbstractLevelEntity::hasEvent(uint32_t bits) const { return (eventMask & bits) != 0; }

void AbstractLevelEntity::setFlags(uint32_t bits) { statusFlags |= bits; }

void AbstractLevelEntity::clearFlags(uint32_t bits) { statusFlags &= ~bits; }

bool AbstractLevelEntity::hasFlags(uint32_t bits) const { return (statusFlags & bits) != 0; }

bool AbstractLevelEntity::isNetworkEntity() const { return false; }

void AbstractLevelEntity::emptyHook() { }

void AbstractLevelEntity::onRemoved() { }

void AbstractLevelEntity::onAdded() { }

bool AbstractLevelEntity::onTimerExpired(const HashedString&) { return false; }

bool AbstractLevelEntity::needsNetworkId() const { return false; }

void AbstractLevelEntity::updateAnimation(double) { }

void AbstractLevelEntity::drawOverlay(DrawList&, const IRectangle&, double, double) { }

void AbstractLevelEntity::releaseResources() { }

void AbstractLevelEntity::onLeaveLevel() { }

void AbstractLevelEntity::onEnterLevel() { }

bool AbstractLevelEntity::onWasExploded(QuarnExplosion&, const Rectangle&) { return false; }

bool AbstractLevelEntity::onCreated() { return false; }

bool AbstractLevelEntity::onDestroyed() { return false; }

bool AbstractLevelEntity::onPlayerEnters(Player&) { return false; }

bool AbstractLevelEntity::onPlayerLeaves(Player&) { return false; }

bool AbstractLevelEntity::onPlayerTouchesMe(Player&) { return false; }

bool AbstractLevelEntity::onTimeout(bool) { return false; }

bool AbstractLevelEntity::onWasThrown() { return false; }

bool AbstractLevelEntity::onWasHit(const Rectangle&, AbstractLevelEntity*, double) { return false; }

bool AbstractLevelEntity::onWasGrabbed(Player&) { return false; }

bool AbstractLevelEntity::onSpareEvent() { return false; }

bool AbstractLevelEntity::onWasPelt(AbstractLevelEntity&, AbstractLevelEntity*) { return false; }

// A NaN differs from every x, itself included, so it always counts as a move.
bool AbstractLevelEntity::setX(double newX)
{
    if (newX == x)
        return false;
    // Only this setter sets the flag; nothing in this class clears it.
    setFlags(ENTITY_STATUS_MOVED);
    x = newX;
    return true;
}

bool AbstractLevelEntity::setY(double newY)
{
    if (newY == y)
        return false;
    setFlags(ENTITY_STATUS_MOVED);
    y = newY;
    return true;
}

void AbstractLevelEntity::setSolid(bool solid)
{
    if (solid)
        setFlags(ENTITY_STATUS_SOLID);
    else
        clearFlags(ENTITY_STATUS_SOLID);
}

bool AbstractLevelEntity::isSolid() const { return hasFlags(ENTITY_STATUS_SOLID); }

void AbstractLevelEntity::setLevelName(const HashedString& name) { levelName = name; }

const HashedString& AbstractLevelEntity::getLevelName() const { return levelName; }

// The name stays when the level goes: an entity waiting for a level is kept under that name.
void AbstractLevelEntity::setLevel(Level* newLevel)
{
    level = newLevel;
    if (newLevel)
        levelName = newLevel->getName();
}

Level* AbstractLevelEntity::getLevel() const { return level; }

void AbstractLevelEntity::setVisible(bool visible)
{
    if (visible)
        setFlags(ENTITY_STATUS_VISIBLE);
    else
        clearFlags(ENTITY_STATUS_VISIBLE);
}

int32_t AbstractLevelEntity::getPushPower() const { return 0; }

int32_t AbstractLevelEntity::getPullPower() const { return 0; }

int32_t AbstractLevelEntity::getCarryPower() const { return 0; }

bool AbstractLevelEntity::isVisible() const { return hasFlags(ENTITY_STATUS_VISIBLE); }

double AbstractLevelEntity::getDrawDepth() const { return 0.0; }

} // namespace Brivell
