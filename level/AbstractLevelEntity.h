// Base of everything that lives, moves or acts in a level and is updated by the engine.
// The whole entity hierarchy shares one ordered list of virtual operations: every subclass keeps
// the order below, and the operations added by subclasses follow these 58.
#pragma once

#include <cstdint>
#include <map>

#include "core/HashedString.h"
#include "core/Rectangle.h"
#include "level/EntityKind.h"
#include "level/EntityStatusFlags.h"
#include "level/ISpatialMapItem.h"
#include "level/RefCounter.h"

namespace Brivell {

class DrawList;
class Level;
class Player;
class QuarnExplosion;

class AbstractLevelEntity : public ISpatialMapItem, public RefCounter {
public:
    // Named countdown timers, milliseconds left, in ascending hash order.
    using TimerMap = std::map<HashedString, double>;

    // Does not register the entity: its creator hands it to the engine.
    AbstractLevelEntity(Level* level, double x, double y);
    ~AbstractLevelEntity() override;

    double getX() const override { return x; }
    double getY() const override { return y; }
    // Entities move through setX and setY only.
    void setRect(double, double, int32_t, int32_t) override { }

    virtual void setTimer(const HashedString& name, int32_t ms);
    virtual bool hasTimer(const HashedString& name) const;
    virtual void removeTimer(const HashedString& name);
    virtual double getTimer(const HashedString& name) const;
    virtual bool hasTimers() const;
    virtual void updateTimers(double dt);
    virtual bool blocksMovement(AbstractLevelEntity* mover);
    virtual void enableEvents(uint32_t bits);
    virtual bool hasEvent(uint32_t bits) const;
    virtual void setFlags(uint32_t bits);
    virtual void clearFlags(uint32_t bits);
    virtual bool hasFlags(uint32_t bits) const;
    virtual bool isNetworkEntity() const;
    // Nothing calls the two spare slots; they keep the positions the hierarchy relies on.
    virtual void emptyHook();
    virtual void onRemoved();
    virtual void onAdded();
    virtual bool onTimerExpired(const HashedString& name);
    virtual void draw(DrawList& drawList, const IRectangle& view, double x, double y, double depth) = 0;
    virtual bool needsNetworkId() const;
    // Returning false takes the entity off the engine's update list.
    virtual bool update(double dt) = 0;
    virtual void updateAnimation(double dt);
    virtual void drawOverlay(DrawList& drawList, const IRectangle& view, double x, double y);
    virtual void releaseResources();
    virtual void onLeaveLevel();
    virtual void onEnterLevel();
    // Script event entry points; the base reports that no script handled the event.
    virtual bool onWasExploded(QuarnExplosion& explosion, const Rectangle& overlap);
    virtual bool onCreated();
    virtual bool onDestroyed();
    virtual bool onPlayerEnters(Player& player);
    virtual bool onPlayerLeaves(Player& player);
    virtual bool onPlayerTouchesMe(Player& player);
    virtual bool onTimeout(bool clientSide);
    virtual bool onWasThrown();
    virtual bool onWasHit(const Rectangle& area, AbstractLevelEntity* attacker, double damage);
    virtual bool onWasGrabbed(Player& player);
    virtual bool onSpareEvent();
    virtual bool onWasPelt(AbstractLevelEntity& object, AbstractLevelEntity* thrower);
    virtual EntityKind getKind() const = 0;
    virtual bool setX(double newX);
    virtual bool setY(double newY);
    virtual void setSolid(bool solid);
    virtual bool isSolid() const;
    virtual void setLevelName(const HashedString& name);
    virtual const HashedString& getLevelName() const;
    virtual void setLevel(Level* newLevel);
    virtual Level* getLevel() const;
    virtual void setVisible(bool visible);
    virtual int32_t getPushPower() const;
    virtual int32_t getPullPower() const;
    virtual int32_t getCarryPower() const;
    virtual bool isVisible() const;
    virtual double getDrawDepth() const;

    int32_t getId() const { return id; }
    void setId(int32_t newId) { id = newId; }
    uint32_t getStatusFlags() const { return statusFlags; }
    uint32_t getEventMask() const { return eventMask; }
    const TimerMap& getTimers() const { return timers; }

protected:
    Level* level = nullptr;
    HashedString levelName;
    uint32_t statusFlags = 0;
    uint32_t eventMask = 0;
    int32_t id = -1;
    double x = 0;
    double y = 0;
    TimerMap timers;
};

} // namespace Brivell
