/*
 * Implements the scriptable level object. It owns a script object whose data pointer is its
 * AdvancedLevelObject part, dicts for each side, an image loaded on demand, and an animation
 * instance and action array created on first use. Setters mark the properties they change;
 * writeFullState and writeChangedProperties serialise them for a viewer, offering each id to
 * writeObjectProperty before the base class. An object with an owner takes its level and watched
 * levels from that owner. Creation arguments are kept with an acquired reference until
 * destruction.
 */
#include "objects/ScriptableLevelObject.h"

#include "core/AniInstance.h"
#include "core/ByteBuffer.h"
#include "core/Image.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/Player.h"
#include "script/UserTable.h"

namespace Brivell {

namespace {

const HashedString& imageResourceType()
{
    // A function-local static, so the hash is built once, on first use.
    static const HashedString type("image");
    return type;
}

} // namespace

ScriptableLevelObject::ScriptableLevelObject(
    Level* level, double x, double y, uint32_t width, uint32_t height)
    : AdvancedLevelObject(level, x, y, width, height)
{
    MorvaEngine& engine = *getEngine();
    sgs_Context* C = engine.getScriptEngine();
    // The normal depth offset; getDepthOffset replaces it with 0.9 while the object is in flight.
    depthOffset = 0.1;
    // The data pointer is cast to AdvancedLevelObject, the form entityOf expects when member
    // accessors convert it back.
    sgs_CreateObject(
        C, &scriptObject, static_cast<AdvancedLevelObject*>(this), &engine.getScriptTypes().npc.record());
    // A server gets only the server dict and a client gets both, while a process that is neither
    // gets only the client dict.
    if (engine.getIsServer() || engine.getIsClient())
        sgs_CreateDict(C, &serverDict, 0);
    if (!engine.getIsServer())
        sgs_CreateDict(C, &clientDict, 0);
}

ScriptableLevelObject::ScriptableLevelObject(
    Level* level, double x, double y, uint32_t width, uint32_t height, NpcClass* npcClass)
    : ScriptableLevelObject(level, x, y, width, height)
{
    // The delegated constructor has already created the script object and dicts before the class
    // settings are applied.
    this->npcClass = npcClass;
    setImage(HashedString(npcClass->getImage()));
    imagePartFlag = npcClass->getImagePartFlag();
    if (imagePartFlag) {
        const NpcImagePart& part = npcClass->getImagePart();
        imagePart = {part.x, part.y, part.width, part.height};
    }
}

ScriptableLevelObject::~ScriptableLevelObject()
{
    MorvaEngine& engine = *getEngine();
    sgs_Context* C = engine.getScriptEngine();
    // Scripts that still hold the value now see an object without data.
    sgs_SetObjectDataP(&scriptObject, nullptr);
    // Leaves the owner's weapon list before the members it could still reach are torn down.
    if (owner)
        owner->removeWeapon(this);
    if (image)
        engine.getResourceManager().release(image);
    if (aniInstance)
        aniInstance->releaseResources();
    aniInstance.reset();
    clientTable.reset();
    // The loop relies on deletePlayerTable erasing the entry it removes; otherwise begin() never
    // changes and the loop never ends.
    while (!playerTables.empty())
        deletePlayerTable(*playerTables.begin()->first);
    // The action array is released only if getAnis ever created it.
    if (anis)
        sgs_Release(C, anis.get());
    saveTable.reset();
    sgs_Release(C, &scriptObject);
    sgs_Release(C, &serverDict);
    sgs_Release(C, &clientDict);
    // Balances the acquire in addCreationArg.
    for (sgs_Variable& value : creationArgs)
        sgs_Release(C, &value);
}

void ScriptableLevelObject::setImage(const HashedString& newName)
{
    // Setting the same name again neither releases the image nor marks the property.
    if (newName == imageName)
        return;
    imageName = newName;
    if (image)
        getEngine()->getResourceManager().release(image);
    // The new image is acquired lazily by the next getImage call.
    image = nullptr;
    markPropertyChanged(PROP_IMAGE, true);
}

Image* ScriptableLevelObject::getImage()
{
    // An empty name gives null without touching the resource manager. A null result from acquire
    // is retried on every call.
    if (!image && !imageName.text().empty())
        image = static_cast<Image*>(
            getEngine()->getResourceManager().acquire(imageName, imageResourceType(), true));
    return image;
}

void ScriptableLevelObject::setImagePart(uint32_t px, uint32_t py, uint32_t pw, uint32_t ph)
{
    imagePart = {px, py, pw, ph};
    imagePartFlag = 1;
    markPropertyChanged(PROP_IMAGE_PART, true);
}

// A client's property 48 without a part: the whole image again.
void ScriptableLevelObject::clearImagePart()
{
    // Only the flag is cleared; the stored part is kept but no longer used.
    imagePartFlag = 0;
    markPropertyChanged(PROP_IMAGE_PART, true);
}

bool ScriptableLevelObject::setAni(std::string_view spec)
{
    // A rejected spec leaves the action and the change marks untouched.
    if (!getAniInstance()->setAni(spec))
        return false;
    // An explicit ani belongs to no action, so -1 is stored.
    action = -1;
    markPropertyChanged(PROP_ANI, true);
    return true;
}

void ScriptableLevelObject::setAction(int32_t newAction)
{
    if (newAction == action)
        return;
    const bool isDefault = newAction >= 0 && newAction < int32_t(ActionCount);
    if (anis) {
        const sgs_SizeVal length = sgs_ArraySize(*anis);
        // An index inside the script array uses that entry, and a non-string entry leaves the ani
        // as it was. Beyond the array the default ani is used if one exists: with a 2-entry array,
        // action 1 takes entry 1, and action 3 takes the default when 3 < ActionCount.
        if (newAction >= 0 && newAction < length) {
            sgs_Context* C = getEngine()->getScriptEngine();
            sgs_Variable item;
            if (sgs_GetIndex(C, *anis, sgs_MakeInt(newAction), &item, 0) && item.type == SGS_VT_STRING)
                setAni(std::string_view(sgs_GetStringPtrP(&item), size_t(sgs_GetStringSizeP(&item))));
            sgs_Release(C, &item);
        } else if (newAction >= 0 && isDefault) {
            setAni(DEFAULT_ACTION_ANIS[size_t(newAction)]);
        }
    } else if (isDefault) {
        setAni(DEFAULT_ACTION_ANIS[size_t(newAction)]);
    }
    // This must follow setAni, which sets action to -1; writing afterwards keeps the requested
    // action.
    action = newAction;
    markPropertyChanged(PROP_ANI, true);
}

sgs_Variable ScriptableLevelObject::getAnis()
{
    if (!anis) {
        sgs_Context* C = getEngine()->getScriptEngine();
        // The ActionCount default strings are pushed first because sgs_CreateArray takes the
        // array's items from the top of the stack.
        for (std::string_view ani : DEFAULT_ACTION_ANIS)
            sgs_PushStringBuf(C, ani.data(), sgs_SizeVal(ani.size()));
        anis = std::make_unique<sgs_Variable>();
        sgs_CreateArray(C, anis.get(), sgs_SizeVal(ActionCount));
    }
    return *anis;
}

void ScriptableLevelObject::setAnis(sgs_Variable array)
{
    sgs_Context* C = getEngine()->getScriptEngine();
    // The array is emptied and refilled in place, so scripts that hold the old value see the new
    // entries. A value that is not an array leaves it empty.
    const sgs_Variable own = getAnis();
    sgs_ArrayErase(C, own, 0, sgs_ArraySize(own));
    const sgs_SizeVal count = sgs_IsArray(array) ? sgs_ArraySize(array) : 0;
    for (sgs_SizeVal i = 0; i < count; ++i) {
        sgs_Variable item;
        sgs_GetIndex(C, array, sgs_MakeInt(i), &item, 0);
        sgs_PushVariable(C, item);
        sgs_Release(C, &item);
        // Moves the item just pushed into the array, leaving the stack as it was before the
        // iteration.
        sgs_ArrayPush(C, own, 1);
    }
}

void ScriptableLevelObject::addCreationArg(sgs_Variable value)
{
    // The value is acquired so that it outlives the caller's reference; the destructor releases
    // it.
    sgs_Acquire(getEngine()->getScriptEngine(), &value);
    creationArgs.push_back(value);
}

void ScriptableLevelObject::draw(DrawList&, const IRectangle&, double, double, double) { }

// A local object takes no network id.
bool ScriptableLevelObject::needsNetworkId() const { return !isLocal; }

void ScriptableLevelObject::updateAnimation(double dt)
{
    if (aniInstance)
        aniInstance->update(dt);
}

void ScriptableLevelObject::releaseResources()
{
    if (image)
        getEngine()->getResourceManager().release(image);
    image = nullptr;
    if (aniInstance)
        aniInstance->releaseResources();
}

// A weapon watches what its holder watches.
const AdvancedLevelObject::LevelSet& ScriptableLevelObject::updateWatchedLevels(bool force)
{
    return owner ? owner->updateWatchedLevels(force) : AdvancedLevelObject::updateWatchedLevels(force);
}

void ScriptableLevelObject::onEnterLevel() { (void)updateWatchedLevels(true); }

void ScriptableLevelObject::setSolid(bool solid)
{
    // The property is marked only when solidity actually changes.
    if (solid != isSolid())
        markPropertyChanged(PROP_MOVEMENT_FLAGS, true);
    if (solid)
        setFlags(ENTITY_STATUS_SOLID);
    else
        clearFlags(ENTITY_STATUS_SOLID);
}

// A held object lives wherever its owner is.
Level* ScriptableLevelObject::getLevel() const { return owner ? owner->getLevel() : level; }

void ScriptableLevelObject::setVisible(bool visible)
{
    if (visible != isVisible())
        markPropertyChanged(PROP_MOVEMENT_FLAGS, false);
    if (visible)
        setFlags(ENTITY_STATUS_VISIBLE);
    else
        clearFlags(ENTITY_STATUS_VISIBLE);
}

int32_t ScriptableLevelObject::getPushPower() const
{
    return int32_t(getAttributeInt(attributeKeys().pushPower));
}

int32_t ScriptableLevelObject::getPullPower() const
{
    return int32_t(getAttributeInt(attributeKeys().pullPower));
}

int32_t ScriptableLevelObject::getCarryPower() const
{
    return int32_t(getAttributeInt(attributeKeys().carryPower));
}

void ScriptableLevelObject::writeFullState(AdvancedLevelObject* viewer, ByteBuffer& out)
{
    // The layout is: kind byte, 24-bit network id, then level, x, y and size without id bytes,
    // then the class name with a 1-byte length and a zero argument count. All properties changed
    // since time 0 follow, then image, image part and movement flags, each with its id byte.
    out.writeU8(ENTITY_KIND_OBJECT);
    out.writeU24(networkId);
    (void)writeProperty(PROP_LEVEL, out, viewer);
    (void)writeProperty(PROP_X, out, viewer);
    (void)writeProperty(PROP_Y, out, viewer);
    (void)writeProperty(PROP_SIZE, out, viewer);
    const std::string_view className = npcClass ? std::string_view(npcClass->getName().text()) : "";
    out.writeString(className, 1);
    out.writeU8(0); // creation arguments are handed to onCreated, never sent
    writeStateSince(viewer, out, 0.0);
    for (const uint32_t id : {PROP_IMAGE, PROP_IMAGE_PART, PROP_MOVEMENT_FLAGS}) {
        out.writeU8(id);
        (void)writeProperty(id, out, viewer);
    }
}

void ScriptableLevelObject::writeStateSince(AdvancedLevelObject* viewer, ByteBuffer& out, double since)
{
    writeChangedProperties(viewer, out, since);
}

void ScriptableLevelObject::writeChangedProperties(AdvancedLevelObject* viewer, ByteBuffer& out, double since)
{
    for (uint32_t id = 0; id < propertyChangeTimes.size(); ++id) {
        // Only changes strictly later than since are sent, so a property changed exactly at since
        // is skipped.
        if (propertyChangeTimes[id] <= since)
            continue;
        out.writeU8(id);
        (void)writeProperty(id, out, viewer);
    }
    // The per-player table is sent only when there is a viewer and that viewer's table changed
    // after since.
    UserTable* table = viewer ? getPlayerTable(*viewer) : nullptr;
    if (table && table->getLastChangeTime() > since) {
        out.writeU8(PROP_PLAYER_TABLE);
        (void)writeProperty(PROP_PLAYER_TABLE, out, viewer);
    }
}

bool ScriptableLevelObject::hasOwner() const { return owner != nullptr; }

AniInstance* ScriptableLevelObject::getAniInstance()
{
    // The animation instance is created on first access, so objects that never animate hold none.
    if (!aniInstance)
        aniInstance = std::make_unique<AniInstance>(getEngine()->getResourceManager());
    return aniInstance.get();
}

bool ScriptableLevelObject::writeProperty(uint32_t id, ByteBuffer& out, AdvancedLevelObject* viewer)
{
    // An engaged optional means the object-level code handled the id; only an empty one falls
    // through to the base class.
    if (const std::optional<bool> done = writeObjectProperty(*this, id, out, viewer))
        return *done;
    return AdvancedLevelObject::writeProperty(id, out, viewer);
}

bool ScriptableLevelObject::readProperty(uint32_t id, ByteBuffer& in, bool skip)
{
    if (const std::optional<bool> done = readObjectProperty(*this, id, in, skip))
        return *done;
    return AdvancedLevelObject::readProperty(id, in, skip);
}

// Landing after a throw runs the same handling as being thrown, and its result is dropped.
void ScriptableLevelObject::onThrowLanded(AdvancedLevelObject*) { (void)onWasThrown(); }

double ScriptableLevelObject::getDepthOffset() const
{
    return hasFlags(ENTITY_STATUS_IN_FLIGHT) ? 0.9 : depthOffset;
}

} // namespace Brivell
