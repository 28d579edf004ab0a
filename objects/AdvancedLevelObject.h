// The network-synchronised entity: everything in a level that clients see move and change.
// Invariants: carrier and carried link both ways; a viewer is in this entity's acquaintance map
// (knownBy) exactly when this entity is in the viewer's reverse index (knows), so a removal finds
// every map that holds the removed entity without a sweep of the world.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/Rectangle.h"
#include "level/NetworkEntity.h"
#include "objects/NetProperty.h"

namespace Brivell {

class LevelLink;

class AniInstance;
class ByteBuffer;
class INetworkRelay;
class Level;
class UserTable;

// Hashes of the numeric attribute names (every byte hashed: the names are short).
struct AttributeKeys {
    uint32_t rupees, bombs, arrows, hearts, fullHearts, glovePower, swordPower, shieldPower;
    uint32_t carryPower, pullPower, pushPower;
};
const AttributeKeys& attributeKeys();

struct LinearMove {
    double startX = 0, startY = 0;
    double elapsed = 0;
    double vx = 0, vy = 0;
    double duration = 0;
};

struct ThrowFlight {
    uint32_t thrower = 0;
    double altitude = 0;
    double dir = 0;
    double startX = 0, startY = 0;
};

class AdvancedLevelObject : public NetworkEntity {
public:
    using AttributeValue = std::variant<bool, int64_t, double>;
    using LevelSet = std::unordered_set<Level*>;
    // Entity blocking tiles: TILE_BLOCKING + TILE_THROW_THROUGH + TILE_JUMP + TILE_BED_HEAD.
    static constexpr uint32_t DefaultBlockingTiles = 2086;
    // A thrown entity flies over TILE_THROW_THROUGH: TILE_BLOCKING + TILE_JUMP + TILE_BED_HEAD.
    static constexpr uint32_t ThrowBlockingTiles = 2082;

    // Registers nothing: the engine adds the entity and gives it its network id.
    AdvancedLevelObject(Level* level, double x, double y, uint32_t width, uint32_t height);
    ~AdvancedLevelObject() override;

    // Operations of the entity interface defined here.
    int32_t getWidth() const override { return int32_t(width); }
    int32_t getHeight() const override { return int32_t(height); }
    // The size that moves, bounds and collision areas use: an unknown size (-1, which clients
    // receive as 0xFFFF) counts as 0 there, never as four billion pixels.
    int32_t solidWidth() const { return std::max(getWidth(), 0); }
    int32_t solidHeight() const { return std::max(getHeight(), 0); }
    bool blocksMovement(AbstractLevelEntity* mover) override;
    bool isNetworkEntity() const override;
    void onRemoved() override;
    bool onTimerExpired(const HashedString& name) override;
    bool needsNetworkId() const override;
    void drawOverlay(DrawList& drawList, const IRectangle& view, double x, double y) override;
    double getDrawDepth() const override;

    // Operations this class adds, in their fixed order.
    // Creation data (message 16) and the body of a refresh (message 17) for viewer.
    virtual void writeFullState(AdvancedLevelObject* viewer, ByteBuffer& out);
    virtual void writeStateSince(AdvancedLevelObject* viewer, ByteBuffer& out, double since);
    virtual void writeChangedProperties(AdvancedLevelObject* viewer, ByteBuffer& out, double since);
    virtual void startLinearMove(double vx, double vy, double duration);
    virtual bool hasOwner() const;
    virtual AniInstance* getAniInstance() = 0;
    virtual void setColor(uint32_t index, uint32_t rgba);
    virtual void applyColors();
    virtual void sendPropertyUpdates();
    // Appends the value of property id (never the id byte); false, appending nothing, for an id
    // the class chain does not write. The viewer matters only for per-viewer properties.
    virtual bool writeProperty(uint32_t id, ByteBuffer& out, AdvancedLevelObject* viewer);
    // Consumes the value of property id and, unless skip is set, applies it; false, consuming
    // nothing, for an id the class chain does not read.
    virtual bool readProperty(uint32_t id, ByteBuffer& in, bool skip);
    virtual uint32_t getDir() const;
    virtual void setDir(uint32_t newDir);
    virtual bool setAni(std::string_view spec);
    virtual UserTable* getClientTable() = 0;
    // Refuses this entity itself and every entity that carries it, directly or further up: a
    // carrying cycle would make moves of the chain go round for ever.
    virtual void setCarried(AdvancedLevelObject* entity);
    // Advance the linear move and the hurt knockback; false when there is none to advance.
    virtual bool updateLinearMove(double dt);
    // Standing on a link (null: on none) warps once, when the entity was on no link before.
    void standOnLink(const LevelLink* link);
    virtual bool updateHurt(double dt, bool applyKnockback);
    virtual bool setHSpeed(double v);
    virtual bool setVSpeed(double v);
    // Starts a knockback along (dx, dy); false while still knocked back or invulnerable.
    virtual bool hurt(double dx, double dy, double damage);
    virtual void setChat(std::string_view text);
    virtual UserTable* getSaveVars();
    // The levels whose players receive the entity's changes; only a forced call recomputes them.
    virtual const LevelSet& updateWatchedLevels(bool force);
    virtual void sendToKnown(const ByteBuffer& message, bool unreliable);
    // Acquaintance: the game-cycle time at which a viewer last saw this entity, 0.0 for never.
    virtual double markKnown(AdvancedLevelObject& viewer);
    virtual void refreshKnown(AdvancedLevelObject& viewer);
    virtual bool forgetKnown(AdvancedLevelObject& viewer);
    virtual double getKnownTime(const AdvancedLevelObject& viewer) const;
    virtual void onThrowLanded(AdvancedLevelObject* thrower);
    virtual void setDepthOffset(double d);
    virtual double getDepthOffset() const;

    // The acquaintance rule, applied when a viewer meets this entity in a level it starts to watch:
    // the viewer is stamped as knowing the entity now, and message receives what it must be sent.
    enum class Introduction { Create, Refresh, Nothing };
    Introduction introduceTo(AdvancedLevelObject& viewer, ByteBuffer& message);

    // Marks id to go out with the next property message; force also remembers the change for
    // viewers that arrive later. The engine updates the entity, which then sends, next tick.
    void markPropertyChanged(uint32_t id, bool force);
    // Remembers a change for later viewers without any message.
    void stampPropertyChange(uint32_t id);
    [[nodiscard]] bool isPropertyMarked(uint32_t id) const;
    [[nodiscard]] double getPropertyChangeTime(uint32_t id) const;
    // The area whose levels the entity watches.
    [[nodiscard]] Rectangle getViewRect() const;

    // Movement (objects/Movement.cpp, objects/MovementTimed.cpp). Positions are world pixels, dt
    // is in time units of 50 ms and speeds are pixels per time unit.
    // Moves by speed x dt, stopped by the world's bounds, blocking tiles and blocking entities;
    // with sliding, a purely horizontal or vertical move into a corner slides round it.
    void moveWithCollision(double dt, double hspeed, double vspeed, bool sliding);
    // The tile word of the layer under the point, 0 when there is none.
    [[nodiscard]] uint32_t getTileAt(uint32_t layerIndex, double pointX, double pointY) const;
    void startThrow(AbstractLevelEntity* thrower, double fromX, double fromY, int32_t throwDir);
    void updateThrowFlight(double dt);
    // Hurt away from the point, towards the entity's centre.
    bool hurtFrom(double pointX, double pointY, double damage);

    [[nodiscard]] int64_t getAttributeInt(uint32_t hash) const;
    [[nodiscard]] double getAttributeReal(uint32_t hash, double defaultValue) const;
    void setAttributeInt(uint32_t hash, int64_t value);
    void setAttributeReal(uint32_t hash, double value);

    static void setRelay(INetworkRelay* relay);
    static INetworkRelay* getRelay();

    uint32_t getNetworkId() const { return networkId; }
    double getLastChangeTime() const { return lastChangeTime; }
    const std::vector<std::pair<uint8_t, bool>>& getChangedProperties() const { return changedProperties; }
    const std::unordered_map<AdvancedLevelObject*, double>& getKnownBy() const { return knownBy; }
    const std::unordered_set<AdvancedLevelObject*>& getKnows() const { return knows; }
    const LevelSet* getWatchedLevels() const { return watchedLevels.get(); }
    AdvancedLevelObject* getCarrier() const { return carrier; }
    AdvancedLevelObject* getCarried() const { return carried; }
    const LinearMove* getLinearMove() const { return linearMove.get(); }
    const std::string& getChat() const { return chat; }
    double getHSpeed() const { return hspeed; }
    double getVSpeed() const { return vspeed; }
    double getGravity() const { return gravity; }
    double getTerminalVelocity() const { return terminalVelocity; }
    void setGravity(double v) { gravity = v; }
    void setTerminalVelocity(double v) { terminalVelocity = v; }
    double getHurtTimer() const { return hurtTimer; }
    double getKnockbackX() const { return knockbackX; }
    double getKnockbackY() const { return knockbackY; }
    double getReceivedVelocityX() const { return receivedVelocityX; }
    double getReceivedVelocityY() const { return receivedVelocityY; }
    void setReceivedVelocity(double vx, double vy);
    uint8_t getMovementFlags() const { return movementFlags; }
    void setMovementFlags(uint8_t flags) { movementFlags = flags; }
    int32_t getLayer() const { return layer; }
    void setLayer(int32_t newLayer) { layer = newLayer; }
    uint32_t getBlockingTiles() const { return blockingTiles; }
    void setBlockingTiles(uint32_t tiles) { blockingTiles = tiles; }
    // Size in pixels; the grid holding the entity learns of it through the moved flag.
    void setSize(uint32_t newWidth, uint32_t newHeight);
    const ThrowFlight* getThrowFlight() const { return throwFlight.get(); }

protected:
    // The game-cycle clock: every change and acquaintance time is read from it.
    static double now();
    // Appends every marked property as id and value, stamps the forced ones and clears the marks.
    void writeChangedPropertyList(ByteBuffer& message);
    // Forgets this entity in every map that holds it and in every map it holds.
    void unlinkAcquaintances();

    double lastChangeTime = 0.0;
    // Marked since the last property message, in marking order, with the force flag.
    std::vector<std::pair<uint8_t, bool>> changedProperties;
    std::array<double, PropertyIdCount> propertyChangeTimes {};
    std::unordered_map<uint32_t, AttributeValue> attributes;
    std::unique_ptr<LinearMove> linearMove;
    double hurtTimer = 0.0;
    double knockbackX = 0.0, knockbackY = 0.0;
    double receivedVelocityX = 0.0, receivedVelocityY = 0.0;
    uint8_t movementFlags = 0;
    double hspeed = 0.0, vspeed = 0.0;
    double gravity = 0.0, terminalVelocity = 0.0;
    uint32_t width, height;
    uint32_t dir = 0;
    int32_t layer = 0;
    double depthOffset = 0.0;
    uint32_t blockingTiles = DefaultBlockingTiles;
    std::string chat;
    std::unique_ptr<ThrowFlight> throwFlight;
    AdvancedLevelObject* carrier = nullptr;
    AdvancedLevelObject* carried = nullptr;
    std::unique_ptr<LevelSet> watchedLevels;
    // Each viewer that knows this entity, with the time it last saw it.
    std::unordered_map<AdvancedLevelObject*, double> knownBy;
    // The reverse index: the entities whose knownBy holds this one.
    std::unordered_set<AdvancedLevelObject*> knows;
};

} // namespace Brivell
