/*
 * Gives script code its view of a server-side NPC, a ScriptableLevelObject: the methods and
 * properties of the Npc script type, and the messages some of them send to clients. Every entry
 * point first turns its script `this` or object pointer back into the native NPC through the Npc
 * type record, and does nothing when that fails. Changes that clients must see are flagged with
 * markPropertyChanged, while triggers, leaps and local removals are sent at once through the
 * relay. Changes of size also move the NPC to its new grid cells so later area queries find it.
 * registerNpcMembers ties each name to its handler.
 */
#include "objects/NpcScriptMembers.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/ByteBuffer.h"
#include "core/HashedString.h"
#include "core/Image.h"
#include "core/MessageTypes.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "level/QuarnExplosion.h"
#include "objects/INetworkRelay.h"
#include "objects/NetProperty.h"
#include "objects/ObjectEvents.h"
#include "objects/Player.h"
#include "objects/ScriptMemberSupport.h"
#include "objects/ScriptableLevelObject.h"
#include "script/ScriptTypes.h"
#include "script/SerializedValue.h"

namespace Brivell {

namespace {

// The pointer must be the native object of an Npc script object; the cast is only as good as that
// record check made by the callers.
ScriptableLevelObject& npcOf(void* object) { return static_cast<ScriptableLevelObject&>(entityOf(object)); }

// The Npc type record that loadNpc and methodThis check `this` against.
const sgs_ObjInterface& npcRecord() { return getEngine()->getScriptTypes().npc.record(); }

// The player behind value when it is exactly a player's script object with its native object.
AdvancedLevelObject* playerOf(sgs_Variable value)
{
    // A null from scriptObjectData, when value is not a player's script object, comes back as
    // null, so callers can use the result directly as the found-or-not test.
    return static_cast<AdvancedLevelObject*>(
        scriptObjectData(value, getEngine()->getScriptTypes().player.record()));
}

// The NPC behind an Npc method's `this`, with the arguments read; null when either fails.
template <typename... Outputs>
ScriptableLevelObject* loadNpc(sgs_Context* C, const char* format, Outputs... outputs)
{
    // ThisCheck::Exact means `this` must be the Npc record itself; the format string's leading
    // "@v" stands for that `this`.
    void* object = loadMethodArgs(C, npcRecord(), ThisCheck::Exact, format, outputs...);
    return object ? &npcOf(object) : nullptr;
}

// Methods that read no arguments act only when called as a method of an NPC.
ScriptableLevelObject* methodThis(sgs_Context* C)
{
    // Without this test, item 0 of a plain call would be an ordinary argument and could be taken
    // as the NPC.
    if (!sgs_Method(C))
        return nullptr;
    void* object = scriptObjectData(sgs_OptStackItem(C, 0), npcRecord());
    return object ? &npcOf(object) : nullptr;
}

// Decides which class table and per-object dictionary a script sees, so client-side and
// server-side code of the same NPC keep separate stores.
NpcStores npcStores(sgs_Context* C, void* object)
{
    const ScriptableLevelObject& npc = npcOf(object);
    const bool clientSide = runsClientSide(C);
    const NpcClass* npcClass = npc.getNpcClass();
    // An NPC without a class gets a null class table but still gets its own dictionary.
    sgs_Variable classTable = sgs_MakeNull();
    if (npcClass)
        classTable = clientSide ? npcClass->getClientTable() : npcClass->getServerTable();
    return {classTable, clientSide ? npc.getClientDict() : npc.getServerDict()};
}

// How a message travels: the game's own by TCP or, where the client allows, by UDP; or as bulk.
enum class Delivery : uint8_t { Reliable, Unreliable, Bulk };

void send(INetworkRelay& relay, AbstractLevelEntity& player, const ByteBuffer& message, Delivery delivery)
{
    // Bulk ignores the reliable or unreliable choice; only the two packet kinds pass the flag on
    // to sendPacket.
    if (delivery == Delivery::Bulk)
        relay.sendBulk(player, message);
    else
        relay.sendPacket(player, message, delivery == Delivery::Unreliable);
}

void sendToWatchers(ScriptableLevelObject& npc, const ByteBuffer& message, Delivery delivery)
{
    // With no relay set there is nobody to send to, so nothing goes out and no error is raised.
    INetworkRelay* relay = AdvancedLevelObject::getRelay();
    if (!relay)
        return;
    // The levels come from updateWatchedLevels(false), and each player in each of them gets the
    // message once per level that lists them.
    for (Level* level : npc.updateWatchedLevels(false))
        for (AbstractLevelEntity* player : level->getPlayers())
            send(*relay, *player, message, delivery);
}

void sendTo(AbstractLevelEntity& player, const ByteBuffer& message, Delivery delivery)
{
    if (INetworkRelay* relay = AdvancedLevelObject::getRelay())
        send(*relay, player, message, delivery);
}

// A new size or shape is looked up in the right cells from now on.
void updateGridPlace(ScriptableLevelObject& npc)
{
    Level* level = npc.getLevel();
    // A held or removed NPC is not placed in the grid here; only an NPC in a level, neither held
    // nor removed, is re-placed.
    if (!level || npc.hasFlags(ENTITY_STATUS_HELD | ENTITY_STATUS_REMOVED))
        return;
    if (Level::EntityGrid* grid = level->getEntityGrid())
        grid->update(&npc);
}

// ---- methods without arguments ----

template <void (*Act)(ScriptableLevelObject&)> int plainMethod(sgs_Context* C)
{
    // A call that is not a method of an NPC does nothing and still returns normally.
    if (ScriptableLevelObject* npc = methodThis(C))
        Act(*npc);
    // Zero results: these methods push nothing onto the script stack.
    return 0;
}

void hide(ScriptableLevelObject& npc)
{
    // Hiding also drops solidity, so a hidden NPC no longer blocks movement; show restores both
    // together.
    npc.setVisible(false);
    npc.setSolid(false);
}

void show(ScriptableLevelObject& npc)
{
    npc.setVisible(true);
    npc.setSolid(true);
}

template <int Tenths> void drawDepth(ScriptableLevelObject& npc)
{
    // Tenths keeps the depth as a whole template argument: drawOverPlayer gives 9/10 = 0.9, sent
    // as the signed two-byte number 900 under the scale of 1000, and drawUnderPlayer gives 0.
    npc.setDepthOffset(Tenths / 10.0);
    npc.markPropertyChanged(PROP_DEPTH_OFFSET, true);
}

void drawAsLight(ScriptableLevelObject& npc) { npc.setDrawnAsLight(true); }

void dontBlock(ScriptableLevelObject& npc) { npc.setSolid(false); }

void destroy(ScriptableLevelObject& npc) { getEngine()->removeEntity(&npc); }

// setImage takes no declared arguments, so the name is read by hand from stack item 1.
int setImageMethod(sgs_Context* C)
{
    ScriptableLevelObject* npc = methodThis(C);
    const sgs_Variable name = sgs_OptStackItem(C, 1);
    // A missing or non-string name leaves the image unchanged.
    if (npc && name.type == SGS_VT_STRING)
        npc->setImage(HashedString(textOf(name)));
    return 0;
}

// ---- methods ----

int setImagePartMethod(sgs_Context* C)
{
    char* name = nullptr;
    sgs_Int x = 0, y = 0, w = 0, h = 0;
    ScriptableLevelObject* npc = loadNpc(C, "@vsiiii", &name, &x, &y, &w, &h);
    if (!npc)
        return 0;
    // The image is set before its part, so the part rectangle applies to the newly named image.
    npc->setImage(HashedString(name));
    npc->setImagePart(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
    return 0;
}

// A burst of leaps at a point of a level: on the server and on the watching clients. A point that
// is not finite places nothing.
int putLeapsMethod(sgs_Context* C)
{
    sgs_Int kind = 0;
    double x = 0, y = 0;
    ScriptableLevelObject* npc = loadNpc(C, "@virr", &kind, &x, &y);
    // Without an NPC, or when the NPC is in no level, there is nowhere to place the burst.
    Level* level = npc ? npc->getLevel() : nullptr;
    if (!level || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    (void)getEngine()->addEntity(new QuarnSpriteExplosion(level, x, y, uint32_t(kind)), true);
    // The message carries the level name with a one-byte length, both coordinates as truncated u24
    // values and the kind as a single byte.
    ByteBuffer message(SERVER_PACKET_LEAPS);
    message.writeString(level->getName().text(), 1);
    message.writeU24(uint32_t(truncatedCoordinate(x)));
    message.writeU24(uint32_t(truncatedCoordinate(y)));
    message.writeU8(uint8_t(kind));
    // Leaps are only a visual effect, so they go by the unreliable path where the client allows
    // it.
    sendToWatchers(*npc, message, Delivery::Unreliable);
    return 0;
}

int setShadowSizeMethod(sgs_Context* C)
{
    sgs_Int size = 0;
    if (ScriptableLevelObject* npc = loadNpc(C, "@vi", &size))
        npc->setShadowSize(int32_t(size));
    return 0;
}

// The first argument is kept for old scripts and has no effect; clients learn of nothing.
int setShapeMethod(sgs_Context* C)
{
    sgs_Int shape = 0, w = 0, h = 0;
    ScriptableLevelObject* npc = loadNpc(C, "@viii", &shape, &w, &h);
    if (!npc)
        return 0;
    // The size is stored but PROP_SIZE is not flagged, which is why clients learn of nothing.
    npc->setSize(uint32_t(w), uint32_t(h));
    updateGridPlace(*npc);
    return 0;
}

int playSoundMethod(sgs_Context* C)
{
    char* name = nullptr;
    if (ScriptableLevelObject* npc = loadNpc(C, "@vs", &name))
        getEngine()->broadcastSound(HashedString(name), *npc);
    return 0;
}

int testForPlayerMethod(sgs_Context* C)
{
    double x = 0, y = 0;
    sgs_Int w = -1, h = -1;
    // Width and height are optional; when omitted, queryArea receives -1 for each.
    ScriptableLevelObject* npc = loadNpc(C, "@vrr|ii", &x, &y, &w, &h);
    Level* level = npc ? npc->getLevel() : nullptr;
    if (!level)
        return 0;
    Level::EntityGrid* grid = level->getEntityGrid();
    AbstractLevelEntity* found = grid
        ? grid->findFirst(queryArea(*npc, x, y, w, h), true, isOtherPlayer, filterContext(npc))
        : nullptr;
    // On success exactly one value is pushed: the found player's script object, or null when no
    // other player lies in the area.
    sgs_PushVariable(C, found ? scriptObjectOf(found) : sgs_MakeNull());
    return 1;
}

// One argument of message 20: its serialised bytes after a u24 length, or the length 0 alone when
// it does not serialise or its bytes do not fit the length.
void writeTriggerArgument(sgs_Context* C, ByteBuffer& message, sgs_Variable value)
{
    const std::optional<std::string> bytes = serializeScriptValue(C, value);
    // An empty or failed serialisation, and one longer than 0xFFFFFF bytes, all fall back to
    // writing a zero length.
    if (bytes && !bytes->empty() && bytes->size() <= 0xFFFFFF) {
        message.writeU24(uint32_t(bytes->size()));
        message.append(bytes->data(), uint32_t(bytes->size()));
    } else {
        message.writeU24(0);
    }
}

// Message 20 with the event name and the stack items from first on, the last first. A weapon's
// event goes to its holder; any other object's to player or, without one, to every watcher. More
// arguments than the count byte holds send nothing.
void sendTrigger(sgs_Context* C, ScriptableLevelObject& npc, AdvancedLevelObject* player, const char* name,
    sgs_StkIdx first)
{
    // Stack item 0 is `this`, then the fixed arguments; with trigger("ev", a, b) the stack is
    // this, "ev", a, b, first is 2 and count is 2.
    const sgs_StkIdx count = sgs_StackSize(C) - first;
    // The count goes out as one byte, so 256 or more arguments would not fit; the message is
    // dropped instead of cut short.
    if (count > 255)
        return;
    Player* owner = npc.getOwner();
    ByteBuffer message(SERVER_PACKET_TRIGGER);
    if (owner) {
        // The header tells clients how to find the object: 1 then a u16 weapon index for an owned
        // weapon, or 0 then the u24 network id.
        message.writeU8(1);
        message.writeU16(uint16_t(npc.getWeaponIndex()));
    } else {
        message.writeU8(0);
        message.writeU24(npc.getNetworkId());
    }
    message.writeString(name, 1);
    message.writeU8(uint8_t(count));
    // Walks the stack from the top down, so in the example above b is written before a.
    for (sgs_StkIdx item = sgs_StackSize(C) - 1; item >= first; --item)
        writeTriggerArgument(C, message, sgs_StackItem(C, item));
    // The arguments may be whatever a client gave a script.
    if (owner)
        sendTo(*owner, message, Delivery::Bulk);
    else if (player)
        sendTo(*player, message, Delivery::Bulk);
    else
        sendToWatchers(npc, message, Delivery::Bulk);
}

int triggerMethod(sgs_Context* C)
{
    char* name = nullptr;
    if (ScriptableLevelObject* npc = loadNpc(C, "@vs", &name))
        sendTrigger(C, *npc, nullptr, name, 2);
    return 0;
}

int triggerPlayerMethod(sgs_Context* C)
{
    sgs_Variable target = sgs_MakeNull();
    char* name = nullptr;
    ScriptableLevelObject* npc = loadNpc(C, "@vvs", &target, &name);
    AdvancedLevelObject* player = npc ? playerOf(target) : nullptr;
    // Nothing is sent unless the target is a player; triggerPlayer's arguments start at index 3,
    // after `this`, the target and the name.
    if (player)
        sendTrigger(C, *npc, player, name, 3);
    return 0;
}

int playerVarsMethod(sgs_Context* C)
{
    sgs_Variable target = sgs_MakeNull();
    ScriptableLevelObject* npc = loadNpc(C, "@vv", &target);
    AdvancedLevelObject* player = npc ? playerOf(target) : nullptr;
    if (!player)
        return 0;
    // Pushes the NPC's own table kept for that player, so one NPC keeps separate data for each
    // player.
    pushTable(C, &npc->playerTable(*player));
    return 1;
}

// The object becomes a 32 by 32 solid character that picks its animation from its action.
int enableCharacterMethod(sgs_Context* C)
{
    ScriptableLevelObject* npc = loadNpc(C, "@v");
    if (!npc)
        return 0;
    npc->setCharacterMode(true);
    // The new size and solidity are flagged for clients and then used to re-place the NPC in the
    // grid, in that order, so grid queries see 32 by 32.
    npc->setSize(32, 32);
    npc->setSolid(true);
    npc->markPropertyChanged(PROP_SIZE, true);
    npc->markPropertyChanged(PROP_MOVEMENT_FLAGS, true);
    updateGridPlace(*npc);
    npc->setAction(ACTION_IDLE);
    // Activation puts the NPC in the engine's set of updated entities so its action can drive its
    // animation.
    getEngine()->activateEntity(npc);
    return 0;
}

// The clients drop their copy; the object stays in the world on the server.
int destroyLocalMethod(sgs_Context* C)
{
    sgs_Variable target = sgs_MakeNull();
    ScriptableLevelObject* npc = loadNpc(C, "@v|v", &target);
    if (!npc)
        return 0;
    ByteBuffer message(SERVER_PACKET_ENTITY_REMOVED);
    // Only the network id is sent; the server keeps its copy untouched.
    message.writeU24(npc->getNetworkId());
    // A target that is not a player, or no target at all, sends the removal to every watcher
    // instead.
    if (AdvancedLevelObject* player = playerOf(target))
        sendTo(*player, message, Delivery::Reliable);
    else
        sendToWatchers(*npc, message, Delivery::Reliable);
    return 0;
}

// Drawing belongs to clients: the arguments are read and nothing is done.
int drawMethod(sgs_Context* C)
{
    double x = 0, y = 0, z = 0;
    (void)loadNpc(C, "@vrr|r", &x, &y, &z);
    return 0;
}

// ---- properties ----

int zMember(sgs_Context* C, void* object, int isGet)
{
    ScriptableLevelObject& npc = npcOf(object);
    if (isGet) {
        sgs_PushReal(C, npc.getZ());
        return 1;
    }
    double value = 0;
    // A written value that writtenReal rejects leaves z unchanged and unflagged.
    if (!writtenReal(C, value))
        return 0;
    npc.setZ(value);
    npc.markPropertyChanged(PROP_Z, true);
    return 0;
}

// Carried by anyone (carryPower -1) or by nobody (0).
int canCarryMember(sgs_Context* C, void* object, int isGet)
{
    ScriptableLevelObject& npc = npcOf(object);
    if (isGet) {
        // Any negative carry power reads as true, and zero or any positive value as false.
        sgs_PushBool(C, npc.getCarryPower() < 0);
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    // Writing maps true to -1 and false to 0, so any other carry power set through carryPower
    // reads back through this flag only by its sign.
    npc.setAttributeInt(attributeKeys().carryPower, sgs_GetBoolP(C, &written) ? -1 : 0);
    npc.markPropertyChanged(PROP_CARRY_POWER, true);
    return 0;
}

int imageMember(sgs_Context* C, void* object, int isGet)
{
    if (!isGet)
        return 0;
    Image* image = npcOf(object).getImage();
    if (!image) {
        sgs_PushNull(C);
        return 1;
    }
    // The image's script object is pushed and the local reference released afterwards.
    sgs_Variable value = image->getScriptObject(C, getEngine()->getResourceManager());
    sgs_PushVariable(C, value);
    sgs_Release(C, &value);
    return 1;
}

int imageNameMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        pushText(C, std::as_const(npcOf(object)).getImage());
    // Returning isGet gives one result on read and none on write, where the write is ignored.
    return isGet;
}

// Only a string names the object.
int nameMember(sgs_Context* C, void* object, int isGet)
{
    ScriptableLevelObject& npc = npcOf(object);
    if (isGet) {
        pushText(C, npc.getName().text());
        return 1;
    }
    const sgs_Variable written = writtenValue(C);
    // A non-string write is ignored, and the new name is not flagged for clients.
    if (written.type == SGS_VT_STRING)
        npc.setName(textOf(written));
    return 0;
}

// Seconds left of the side's timeout; 0 when it is not set.
int timeoutMember(sgs_Context* C, void* object, int isGet)
{
    if (!isGet)
        return 0;
    const ScriptableLevelObject& npc = npcOf(object);
    // The timer is the one scriptTimerName picks for the calling side; 1500 ms left reads as 1.5.
    const HashedString timer = scriptTimerName(C, nullptr);
    sgs_PushReal(C, npc.hasTimer(timer) ? npc.getTimer(timer) / 1000.0 : 0.0);
    return 1;
}

int visibleMember(sgs_Context* C, void* object, int isGet)
{
    ScriptableLevelObject& npc = npcOf(object);
    if (isGet) {
        sgs_PushBool(C, npc.isVisible());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    // Visibility travels in the movement-flags property, so that property is flagged.
    npc.setVisible(sgs_GetBoolP(C, &written));
    npc.markPropertyChanged(PROP_MOVEMENT_FLAGS, true);
    return 0;
}

// A truth value of the object that clients are not told of.
template <bool (ScriptableLevelObject::*Get)() const, void (ScriptableLevelObject::*Set)(bool)>
int flagMember(sgs_Context* C, void* object, int isGet)
{
    ScriptableLevelObject& npc = npcOf(object);
    if (isGet) {
        sgs_PushBool(C, (npc.*Get)());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    (npc.*Set)(sgs_GetBoolP(C, &written));
    return 0;
}

int blockingTilesMember(sgs_Context* C, void* object, int isGet)
{
    ScriptableLevelObject& npc = npcOf(object);
    if (isGet) {
        sgs_PushInt(C, npc.getBlockingTiles());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    // The written value is cast to an unsigned mask without a range check.
    npc.setBlockingTiles(uint32_t(sgs_GetIntP(C, &written)));
    return 0;
}

// Milliseconds to scripts, cycles of 50 ms inside, in single precision as the wire carries it.
int propertySyncTimeMember(sgs_Context* C, void* object, int isGet)
{
    ScriptableLevelObject& npc = npcOf(object);
    if (isGet) {
        // Stored as cycles, read back as milliseconds: a write of 125 gives 2.5 cycles, which
        // reads as 125.
        sgs_PushReal(C, double(float(npc.getPropertySyncTime())) * 50.0);
        return 1;
    }
    double ms = 0;
    if (!writtenReal(C, ms))
        return 0;
    const float cycles = float(ms) / 50.0f;
    // NaN, or a value too large for a float, gives a non-finite cycle count and is rejected
    // without change.
    if (!std::isfinite(cycles))
        return 0;
    npc.setPropertySyncTime(cycles);
    npc.markPropertyChanged(PROP_FORCE_COUNTER, true);
    return 0;
}

int classNameMember(sgs_Context* C, void* object, int isGet)
{
    if (!isGet)
        return 0;
    const NpcClass* npcClass = npcOf(object).getNpcClass();
    // An NPC without a class reads an empty name.
    pushText(C, npcClass ? npcClass->getName().text() : std::string());
    return 1;
}

int weaponNameMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        pushText(C, npcOf(object).getWeaponName());
    return isGet;
}

int playerMember(sgs_Context* C, void* object, int isGet)
{
    if (!isGet)
        return 0;
    const Player* owner = npcOf(object).getOwner();
    sgs_PushVariable(C, owner ? owner->getScriptObject() : sgs_MakeNull());
    return 1;
}

int isLocalMember(sgs_Context* C, void* object, int isGet)
{
    // Network id 0 marks an object clients have no copy of.
    if (isGet)
        sgs_PushBool(C, npcOf(object).getNetworkId() == 0);
    return isGet;
}

int anisMember(sgs_Context* C, void* object, int isGet)
{
    ScriptableLevelObject& npc = npcOf(object);
    if (isGet) {
        sgs_PushVariable(C, npc.getAnis());
        return 1;
    }
    const sgs_Variable written = writtenValue(C);
    // Only an array replaces the animation list; other values are ignored.
    if (sgs_IsArray(written))
        npc.setAnis(written);
    return 0;
}

int actionMember(sgs_Context* C, void* object, int isGet)
{
    ScriptableLevelObject& npc = npcOf(object);
    if (isGet) {
        sgs_PushInt(C, npc.getAction());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    // The integer is narrowed to 32 bits before it becomes the action.
    npc.setAction(int32_t(sgs_GetIntP(C, &written)));
    return 0;
}

int levelMember(sgs_Context* C, void* object, int isGet)
{
    if (!isGet)
        return 0;
    const Level* level = npcOf(object).getLevel();
    // Null when the NPC is in no level.
    sgs_PushVariable(C, level ? level->getScriptObject() : sgs_MakeNull());
    return 1;
}

} // namespace

void registerNpcMembers(MemberScriptType& type)
{
    using Npc = ScriptableLevelObject;
    using Keys = AttributeKeys;
    // npcStores is handed over so each side's code of an NPC sees its own class table and
    // dictionary.
    registerNpcScriptType(type, npcStores);
    // draw and drawDefault share one handler, and carryPower, pushPower and pullPower each tie an
    // attribute key to the property that is flagged on write.
    type.members().insert({
        {"hide", methodMember<plainMethod<hide>>},
        {"show", methodMember<plainMethod<show>>},
        {"drawOverPlayer", methodMember<plainMethod<drawDepth<9>>>},
        {"drawUnderPlayer", methodMember<plainMethod<drawDepth<0>>>},
        {"drawaslight", methodMember<plainMethod<drawAsLight>>},
        {"dontBlock", methodMember<plainMethod<dontBlock>>},
        {"setImage", methodMember<setImageMethod>},
        {"setImagePart", methodMember<setImagePartMethod>},
        {"destroy", methodMember<plainMethod<destroy>>},
        {"putLeaps", methodMember<putLeapsMethod>},
        {"setShadowSize", methodMember<setShadowSizeMethod>},
        {"setShape", methodMember<setShapeMethod>},
        {"playSound", methodMember<playSoundMethod>},
        {"testForPlayer", methodMember<testForPlayerMethod>},
        {"trigger", methodMember<triggerMethod>},
        {"triggerPlayer", methodMember<triggerPlayerMethod>},
        {"playerVars", methodMember<playerVarsMethod>},
        {"enableCharacter", methodMember<enableCharacterMethod>},
        {"destroyLocal", methodMember<destroyLocalMethod>},
        {"draw", methodMember<drawMethod>},
        {"drawDefault", methodMember<drawMethod>},
        {"z", zMember},
        {"canCarry", canCarryMember},
        {"width", sizeMember<true>},
        {"height", sizeMember<false>},
        {"image", imageMember},
        {"imageName", imageNameMember},
        {"name", nameMember},
        {"timeout", timeoutMember},
        {"visible", visibleMember},
        {"canSuspend", flagMember<&Npc::getCanSuspend, &Npc::setCanSuspend>},
        {"blockingTiles", blockingTilesMember},
        {"propertySyncTime", propertySyncTimeMember},
        {"className", classNameMember},
        {"weaponName", weaponNameMember},
        {"player", playerMember},
        {"isLocal", isLocalMember},
        {"anis", anisMember},
        {"action", actionMember},
        {"carryPower", attributeMember<&Keys::carryPower, PROP_CARRY_POWER>},
        {"pushPower", attributeMember<&Keys::pushPower, PROP_PUSH_POWER>},
        {"pullPower", attributeMember<&Keys::pullPower, PROP_PULL_POWER>},
        {"followLinks", flagMember<&Npc::getFollowLinks, &Npc::setFollowLinks>},
        {"level", levelMember},
    });
}

} // namespace Brivell
