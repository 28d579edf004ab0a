// The entity whose behaviour is written in scripts: objects that level files place, that scripts
// create and that players hold as weapons. Its NPC class's server table holds the functions its
// events call; scripts reach it through its script object of type "Npc", whose data pointer is
// cleared when the object goes, so that values kept by scripts see an object without data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/HashedString.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/ObjectPropertyRows.h"
#include "objects/TableCallbacks.h"
#include "objects/Weapons.h"
#include "sgs/sgscript.h"

namespace Brivell {

class Image;
class NpcClass;
class Player;

// The animation each action shows when the object has made no choice of its own.
inline constexpr size_t ActionCount = 17;
inline constexpr std::array<std::string_view, ActionCount> DEFAULT_ACTION_ANIS = {
    "idle.qani",
    "walk.qani",
    "sword.qani",
    "pull.qani",
    "push.qani",
    "jump.qani",
    "swim.qani",
    "grab.qani",
    "sit.qani",
    "lift.qani",
    "carry.qani",
    "carrystill.qani",
    "hurt.qani",
    "shoot.qani",
    "lava.qani",
    "sleep.qani",
    "dead.qani",
};

class ScriptableLevelObject : public AdvancedLevelObject,
                              public IPlayerTableHost,
                              public IClientTableHost,
                              public IWeapon {
public:
    ScriptableLevelObject(Level* level, double x, double y, uint32_t width, uint32_t height);
    // Callers pass the class's shape as the size.
    ScriptableLevelObject(
        Level* level, double x, double y, uint32_t width, uint32_t height, NpcClass* npcClass);
    ~ScriptableLevelObject() override;

    // Entity operations.
    void setTimer(const HashedString& name, int32_t ms) override;
    void onRemoved() override;
    void onAdded() override;
    bool onTimerExpired(const HashedString& name) override;
    void draw(DrawList& drawList, const IRectangle& view, double x, double y, double depth) override;
    bool needsNetworkId() const override;
    bool update(double dt) override;
    void updateAnimation(double dt) override;
    void releaseResources() override;
    void onEnterLevel() override;
    bool onCreated() override;
    bool onDestroyed() override;
    bool onWasExploded(QuarnExplosion& explosion, const Rectangle& overlap) override;
    bool onPlayerEnters(Player& player) override;
    bool onPlayerLeaves(Player& player) override;
    bool onPlayerTouchesMe(Player& player) override;
    bool onTimeout(bool clientSide) override;
    bool onWasThrown() override;
    bool onWasHit(const Rectangle& area, AbstractLevelEntity* attacker, double damage) override;
    bool onWasGrabbed(Player& player) override;
    bool onWasPelt(AbstractLevelEntity& object, AbstractLevelEntity* thrower) override;
    EntityKind getKind() const override { return ENTITY_KIND_OBJECT; }
    void setSolid(bool solid) override;
    Level* getLevel() const override;
    void setVisible(bool visible) override;
    int32_t getPushPower() const override;
    int32_t getPullPower() const override;
    int32_t getCarryPower() const override;

    // Networked-object operations.
    void writeFullState(AdvancedLevelObject* viewer, ByteBuffer& out) override;
    void writeStateSince(AdvancedLevelObject* viewer, ByteBuffer& out, double since) override;
    void writeChangedProperties(AdvancedLevelObject* viewer, ByteBuffer& out, double since) override;
    bool hasOwner() const override;
    AniInstance* getAniInstance() override;
    void sendPropertyUpdates() override;
    bool writeProperty(uint32_t id, ByteBuffer& out, AdvancedLevelObject* viewer) override;
    bool readProperty(uint32_t id, ByteBuffer& in, bool skip) override;
    bool setAni(std::string_view spec) override;
    UserTable* getClientTable() override;
    bool updateLinearMove(double dt) override;
    UserTable* getSaveVars() override;
    const LevelSet& updateWatchedLevels(bool force) override;
    double markKnown(AdvancedLevelObject& viewer) override;
    bool forgetKnown(AdvancedLevelObject& viewer) override;
    void onThrowLanded(AdvancedLevelObject* thrower) override;
    double getDepthOffset() const override;

    // Table hosts: the object passes script writes on to the clients concerned.
    void onPlayerTableChanged(
        sgs_Context* context, AdvancedLevelObject& player, sgs_Variable key, sgs_Variable value) override;
    void onClientTableChanged(sgs_Context* context, sgs_Variable key, sgs_Variable value) override;

    // The object as a weapon of its holder.
    AdvancedLevelObject& getWeaponEntity() override { return *this; }
    NpcClass* getWeaponClass() const override { return npcClass; }
    const std::string& getWeaponName() const override { return weaponName; }
    int32_t getWeaponIndex() const override { return int32_t(weaponIndex); }
    void setWeaponIndex(int32_t index) override { weaponIndex = uint32_t(index); }
    void setWeaponOwner(Player* holder) override { owner = holder; }
    void setWeaponName(std::string_view text) { weaponName = text; }

    // The event bits of the functions the class table names (keys only; see objectEventMask).
    void enableClassEvents(sgs_Variable table);
    // Runs the class's server function of that name with args (which stay the caller's); false
    // only without a class.
    bool fireScriptEvent(sgs_Variable name, std::span<const sgs_Variable> args);

    void setImage(const HashedString& name);
    // Acquired on first use; null while it cannot be had, tried again at the next call.
    Image* getImage();
    void setImagePart(uint32_t px, uint32_t py, uint32_t pw, uint32_t ph);
    void setAction(int32_t newAction);
    // The object's own animation per action, made from the defaults on first use.
    sgs_Variable getAnis();
    void setAnis(sgs_Variable array);

    // The accessors the object property rows use.
    double getZ() const { return z; }
    void setZ(double v) { z = v; }
    bool isDrawnAsLight() const { return drawAsLight != 0; }
    void setDrawnAsLight(bool on) { drawAsLight = on ? 1 : 0; }
    AniInstance* findAniInstance() { return aniInstance.get(); }
    const std::string& getImage() const { return imageName.text(); }
    void setImage(std::string_view name) { setImage(HashedString(name)); }
    const ImagePart* getImagePart() const { return imagePartFlag ? &imagePart : nullptr; }
    void clearImagePart();
    float getSyncInterval() const { return float(propertySyncTime); }
    void setSyncInterval(float v) { propertySyncTime = v; }
    UserTable* getPlayerTable(AdvancedLevelObject& viewer);

    // The table that scripts write for one player; made on first use.
    UserTable& playerTable(AdvancedLevelObject& player);
    void deletePlayerTable(const AdvancedLevelObject& player);
    // Extra creation arguments, handed once to onCreated; one reference each is taken.
    void addCreationArg(sgs_Variable value);

    sgs_Variable getScriptObject() const { return scriptObject; }
    sgs_Variable getServerDict() const { return serverDict; }
    NpcClass* getNpcClass() const { return npcClass; }
    int32_t getAction() const { return action; }
    double getPropertySyncTime() const { return propertySyncTime; }
    void setPropertySyncTime(double cycles) { propertySyncTime = cycles; }
    bool getCanSuspend() const { return canSuspend != 0; }
    void setCanSuspend(bool on) { canSuspend = on ? 1 : 0; }
    size_t getCreationArgCount() const { return creationArgs.size(); }
    bool getFollowLinks() const { return followLinks != 0; }
    void setFollowLinks(bool on) { followLinks = on ? 1 : 0; }
    bool getCharacterMode() const { return characterMode != 0; }
    void setCharacterMode(bool on) { characterMode = on ? 1 : 0; }
    // The name scripts give the object; its hash is what a search by name compares.
    const HashedString& getName() const { return name; }
    void setName(std::string_view text) { name = HashedString(text); }
    Player* getOwner() const { return owner; }
    int32_t getShadowSize() const { return shadowSize; }
    void setShadowSize(int32_t size) { shadowSize = size; }
    // The object's own store for script code of one side; null on a side the program has not.
    sgs_Variable getClientDict() const { return clientDict; }

protected:
    // The common dispatch of an event with its bit: false without the bit or a class; true when
    // it may run, whether or not the class table holds a function of that name.
    bool dispatchEvent(uint32_t bit, std::string_view function, std::span<const sgs_Variable> args);
    bool scriptsRun() const;
    // The update's steps (objects/ScriptableLevelObjectUpdate.cpp).
    [[nodiscard]] uint32_t tileFlagAt(double px, double py) const;
    void moveBySpeed(double dt);
    void chooseCharacterAction();
    void afterMove();
    void followLink(Level& current);
    void touchPlayers();

    sgs_Variable scriptObject = sgs_MakeNull();
    sgs_Variable serverDict = sgs_MakeNull();
    sgs_Variable clientDict = sgs_MakeNull();
    std::unordered_map<const AdvancedLevelObject*, std::unique_ptr<UserTable>> playerTables;
    NpcClass* npcClass = nullptr;
    std::vector<sgs_Variable> creationArgs;
    uint8_t isLocal = 0;
    HashedString imageName;
    Image* image = nullptr;
    std::unique_ptr<AniInstance> aniInstance;
    double z = 0.0;
    double nextPropertySync = 0.0;
    double propertySyncTime = 1.0;
    uint32_t weaponIndex = 0;
    HashedString name;
    std::string weaponName;
    uint8_t followLinks = 0;
    uint8_t imagePartFlag = 0;
    uint8_t canSuspend = 1;
    uint8_t drawAsLight = 0;
    int32_t shadowSize = -1;
    uint8_t characterMode = 0;
    int32_t action = -1;
    Player* owner = nullptr; // the player holding the object as a weapon
    std::unique_ptr<sgs_Variable> anis;
    std::unique_ptr<UserTable> saveTable;
    std::unique_ptr<UserTable> clientTable;
    ImagePart imagePart;
};

// Deletes the tables that any object keeps for player.
void deletePlayerTablesOf(const AdvancedLevelObject& player);

} // namespace Brivell
