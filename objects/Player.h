// The entity a connected person controls: identity (account name and nickname), its own animation
// with six body colours, an action, a client script table, its script object and dict, flags and
// weapons. Player itself keeps what every player has; the server's players add the rest.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/AniInstance.h"
#include "core/ByteBuffer.h"
#include "level/LevelContentsClient.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/TableCallbacks.h"
#include "sgs/sgscript.h"

namespace Brivell {

class IWeapon;

inline constexpr int32_t ACTION_IDLE = 0;
inline constexpr int32_t ACTION_SLICE = 2;
inline constexpr int32_t ACTION_PULL = 3;
inline constexpr int32_t ACTION_JUMP = 5;
inline constexpr int32_t ACTION_SWIM = 6;
inline constexpr int32_t ACTION_GRAB = 7;
inline constexpr int32_t ACTION_LIFT = 9;

enum PlayerFlags : uint32_t {
    PLAYER_FLAG_CLIENT_MOVED = 1, // the client reported a new position, not yet relayed
    PLAYER_FLAG_WANDER = 8, // each "AI" timer expiry gives random speeds
    PLAYER_FLAG_READING = 16, // a sign was shown to the player
    PLAYER_FLAG_SHOW_NICKNAME = 32,
};

class Player : public AdvancedLevelObject, public IClientTableHost, public LevelContentsClient {
public:
    static constexpr uint32_t ColorCount = 6;
    static constexpr std::array<uint32_t, ColorCount> DefaultColors {
        0x000000FF, 0xFF0000FF, 0xFFFFFFFF, 0xFFAD6BFF, 0x0000FFFF, 0xCE1829FF};

    Player(double x, double y);
    ~Player() override;

    // Operations of the entity interface.
    bool blocksMovement(AbstractLevelEntity* mover) override;
    void onRemoved() override;
    void onAdded() override;
    bool onTimerExpired(const HashedString& name) override;
    void draw(DrawList& drawList, const IRectangle& view, double x, double y, double depth) override;
    void updateAnimation(double dt) override;
    void drawOverlay(DrawList& drawList, const IRectangle& view, double x, double y) override;
    void releaseResources() override;
    void onLeaveLevel() override;
    void onEnterLevel() override;
    // Touches, action handlers, knockback, the place in the grid, timers and what it carries.
    bool update(double dt) override;
    bool onWasHit(const Rectangle& area, AbstractLevelEntity* attacker, double damage) override;
    EntityKind getKind() const override { return ENTITY_KIND_PLAYER; }

    // Operations of the object interface.
    AniInstance* getAniInstance() override { return &aniInstance; }
    void setColor(uint32_t index, uint32_t rgba) override;
    void applyColors() override;
    bool writeProperty(uint32_t id, ByteBuffer& out, AdvancedLevelObject* viewer) override;
    bool readProperty(uint32_t id, ByteBuffer& in, bool skip) override;
    bool setAni(std::string_view spec) override;
    UserTable* getClientTable() override { return clientTable.get(); }
    // A hurt player throws what it carries.
    bool hurt(double dx, double dy, double damage) override;

    // The player operations, in their fixed order.
    virtual void forceProperty(uint32_t id);
    virtual void setUsername(const HashedString& name);
    // Frozen: the "FROZEN" timer runs, a jump or a linear move is under way, or the player dies.
    virtual bool isFrozen() const;
    virtual void freeze(int32_t ms);
    virtual bool setAction(int32_t newAction);
    virtual int32_t getAction() const { return action; }
    virtual void setNickname(std::string_view text);
    virtual const std::string& getNickname() const { return nickname; }
    // Actions (objects/PlayerActions.cpp). A jump needs a jump tile right in front and free
    // landing; a grab lifts what is liftable in front, or holds on to a wall or a blocking entity.
    virtual bool jump();
    virtual bool grab();
    virtual void lift(AdvancedLevelObject* target);
    virtual void slay();
    virtual void pull();
    // Entities the player is about to walk into hear of it, each at most once per 100 ms.
    virtual void checkTouches(double dt);
    // Releases the carried entity at (x, y); an object starts its flight from there.
    virtual bool throwCarriedAt(double atX, double atY, int32_t throwDir);
    virtual void stand();
    virtual void setHead(const HashedString& image);
    virtual bool onActionChange(int32_t newAction);
    virtual void setFlag(uint32_t hash, std::string_view name);
    virtual void unsetFlag(uint32_t hash);
    virtual bool flagSet(uint32_t hash) const;
    virtual void fireSelectedWeapon();
    virtual bool hasWeapon(std::string_view className) const;
    virtual int32_t addWeaponObject(IWeapon* weapon);
    virtual void removeWeapon(IWeapon* weapon);
    virtual IWeapon* addWeapon(const HashedString& className);
    virtual void setSelectedWeaponIndex(int32_t index);
    virtual int32_t getSelectedWeaponIndex() const;
    virtual void onWeaponFired(int32_t index);
    virtual int32_t getWeaponCount() const;
    virtual IWeapon* getWeapon(int32_t index) const;
    virtual ByteBuffer takeChangedProperties();
    virtual ByteBuffer getPropertyBytes(uint32_t id, AdvancedLevelObject* viewer);
    virtual bool loadFromFile();
    virtual bool saveToFile();
    virtual void sendPacket(const ByteBuffer& message, bool unreliable);
    // Data that a client gave (relayed data, a trigger's arguments): see INetworkRelay::sendBulk.
    virtual void sendBulk(const ByteBuffer& message);

    // A client receives a level's classes through its own player; Player itself has no client.
    void sendNpcClass(NpcClass& npcClass) override;
    std::string_view getNpcClassName(const NpcClass& npcClass) const override;

    // Throws what the player carries from where it is, in the player's direction.
    void throwCarry();
    // Pushes the entity right in front 16 pixels along the player's direction, with the player.
    bool pushNearObject();
    // The sword's reach in the player's direction; false, leaving area alone, for another dir.
    bool testForSlay(Rectangle& area) const;
    // The one-pixel strip along the side the player faces; empty for a direction outside 0 to 3.
    [[nodiscard]] Rectangle getFrontStrip() const;
    // A per-tick handler of an action, called with dt by the update until it removes itself.
    using ActionHandler = void (Player::*)(double dt);
    void addActionHandler(ActionHandler handler);
    // Places the carried entity: along the lift arc, then above the head.
    void updateCarried(double dt);
    void updateJump(double dt);
    void updateSlay(double dt);

    // Raises the force counter (1 to 255) and marks property 55, once per property message.
    void bumpForceCounter();
    void onClientTableChanged(sgs_Context* context, sgs_Variable key, sgs_Variable value) override;

    // The rows of the property table that players share read and write these.
    void storeAction(int32_t newAction) { action = newAction; }
    uint32_t getColor(uint32_t index) const { return bodyColors[index]; }
    uint8_t getForceCounter() const { return forceCounter; }
    void setForceCounter(uint8_t value) { forceCounter = value; }

    const HashedString& getUsername() const { return username; }
    uint32_t getUnderTile() const { return underTile; }
    uint32_t getPlayerFlags() const { return playerFlags; }
    void setPlayerFlags(uint32_t bits) { playerFlags |= bits; }
    void clearPlayerFlags(uint32_t bits) { playerFlags &= ~bits; }
    double getJumpTimer() const { return jumpTimer; }
    double getLiftTimer() const { return liftTimer; }
    const std::vector<ActionHandler>& getActionHandlers() const { return actionHandlers; }
    sgs_Variable getScriptObject() const { return scriptObject; }
    sgs_Variable getScriptDict() const { return scriptDict; }

protected:
    // Scripts that still hold the player's script object then see a player that is gone. Safe to
    // call more than once.
    void detachScriptObject();
    void runActionHandlers(double dt);
    void placeOnLiftArc();
    void removeActionHandler(ActionHandler handler);

    HashedString username;
    std::string nickname;
    AniInstance aniInstance;
    int32_t action = ACTION_IDLE;
    uint32_t underTile = 0;
    uint32_t playerFlags = PLAYER_FLAG_SHOW_NICKNAME;
    double jumpTimer = 0.0;
    double liftTimer = 0.0;
    std::array<uint32_t, ColorCount> bodyColors = DefaultColors;
    uint8_t forceCounter = 0;
    uint32_t jumpDir = 0;
    double jumpStartX = 0.0, jumpStartY = 0.0;
    std::vector<ActionHandler> actionHandlers;
    std::unique_ptr<UserTable> clientTable;
    sgs_Variable scriptObject = sgs_MakeNull();
    sgs_Variable scriptDict = sgs_MakeNull();
};

} // namespace Brivell
