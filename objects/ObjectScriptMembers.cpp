// The common members' table, and the members that read and write the object's synchronised
// properties; the methods live in ObjectScriptActions.cpp and ObjectScriptQueries.cpp.
#include "objects/ObjectScriptMembers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/AniInstance.h"
#include "core/HashedString.h"
#include "core/Image.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "level/Level.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/NetProperty.h"
#include "objects/ObjectScriptMethods.h"
#include "objects/ScriptMemberSupport.h"
#include "script/UserTable.h"

namespace Brivell {

namespace {

// Read-only members push only on a get and return isGet, so a get yields one value and a write is
// dropped without effect.
int idMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        sgs_PushInt(C, entityOf(object).getNetworkId());
    return isGet;
}

int solidMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    if (isGet) {
        sgs_PushBool(C, entity.isSolid());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    // Any written type is taken and turned into a bool by its truth value.
    entity.setSolid(sgs_GetBoolP(C, &written));
    // Solid is one bit of property 9, beside visible, light and the movement flags, so that whole
    // row is marked for sending.
    entity.markPropertyChanged(PROP_MOVEMENT_FLAGS, true);
    return 0;
}

int drawDepthMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        sgs_PushReal(C, entityOf(object).getDrawDepth());
    return isGet;
}

// True for a level on a world map, false for a standalone one; no level reads false for both.
template <bool OnMap> int mapMember(sgs_Context* C, void* object, int isGet)
{
    // With OnMap true, a level with an overworld reads true and a standalone one false;
    // mapMember<false> gives the reverse, and both read false without a level.
    if (isGet) {
        const Level* level = entityOf(object).getLevel();
        sgs_PushBool(C, level && (level->getOverworld() != nullptr) == OnMap);
    }
    return isGet;
}

int levelNameMember(sgs_Context* C, void* object, int isGet)
{
    if (isGet)
        pushText(C, entityOf(object).getLevelName().text());
    return isGet;
}

int chatMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    if (isGet) {
        pushText(C, entity.getChat());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    // Only strings are taken: a number or null written to chat leaves it as it was and sends
    // nothing.
    if (written.type != SGS_VT_STRING)
        return 0;
    // The length comes from the script string itself, so text with zero bytes inside is kept
    // whole.
    entity.setChat(std::string_view(sgs_GetStringPtrP(&written), sgs_GetStringSizeP(&written)));
    entity.markPropertyChanged(PROP_CHAT, true);
    return 0;
}

// The sprite attributes HEAD, BODY, SHIELD and SWORD of the object's animation.
template <const char* Key, uint32_t Property> int aniAttributeMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    // Each instantiation hashes its key once, on its first call.
    static const HashedString key(Key);
    AniInstance* ani = entity.getAniInstance();
    if (isGet) {
        // Without an animation instance the get reads null.
        if (ani)
            pushText(C, ani->getAttribute(key).text());
        else
            sgs_PushNull(C);
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    // A non-string write, or any write to an object without an animation, stores and sends
    // nothing.
    if (!ani || written.type != SGS_VT_STRING)
        return 0;
    ani->setAttribute(
        key, HashedString(std::string_view(sgs_GetStringPtrP(&written), sgs_GetStringSizeP(&written))));
    // Marked only after a string was stored in an existing animation.
    entity.markPropertyChanged(Property, true);
    return 0;
}

// Named arrays with static storage, since a string literal cannot be a template argument.
constexpr char headKey[] = "HEAD";
constexpr char bodyKey[] = "BODY";
constexpr char shieldKey[] = "SHIELD";
constexpr char swordKey[] = "SWORD";

// The picture of a sprite attribute, which scripts can only hold and hand back; null when the
// attribute is unset or its image cannot be had.
template <const char* Key> int aniImageMember(sgs_Context* C, void* object, int isGet)
{
    // Writes are dropped: scripts can read the picture through this member but have no way to set
    // it.
    if (!isGet)
        return 0;
    static const HashedString key(Key);
    AniInstance* ani = entityOf(object).getAniInstance();
    Image* image = ani ? ani->getAttributeImage(key) : nullptr;
    if (!image) {
        sgs_PushNull(C);
        return 1;
    }
    // The member pushes its own reference and releases the one it was handed.
    sgs_Variable value = image->getScriptObject(C, getEngine()->getResourceManager());
    sgs_PushVariable(C, value);
    sgs_Release(C, &value);
    return 1;
}

// Hearts never rise above fullHearts.
int heartsMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    const AttributeKeys& keys = attributeKeys();
    if (isGet) {
        // A get with hearts unset reads 0.
        sgs_PushReal(C, entity.getAttributeReal(keys.hearts, 0.0));
        return 1;
    }
    double value = 0;
    // A write that is not a number is dropped without marking anything.
    if (!writtenReal(C, value))
        return 0;
    entity.markPropertyChanged(PROP_HEARTS, true);
    // Clamped only from above: with fullHearts 3, writing 5 stores 3 and writing -1 stores -1;
    // with fullHearts unset it reads as 0, so hearts can never go above 0.
    entity.setAttributeReal(keys.hearts, std::min(value, entity.getAttributeReal(keys.fullHearts, 0.0)));
    return 0;
}

int saveVarsMember(sgs_Context* C, void* object, int isGet)
{
    // The save vars table is pushed on each get; the member has no setter.
    if (isGet)
        pushTable(C, entityOf(object).getSaveVars());
    return isGet;
}

int areaPlayerCountMember(sgs_Context* C, void* object, int isGet)
{
    // Only a get gives a value; a write returns 0 and changes nothing.
    if (!isGet)
        return 0;
    // Null, not 0, when the object is in no level.
    if (const Level* level = entityOf(object).getLevel())
        sgs_PushInt(C, level->getWatchingPlayers());
    else
        sgs_PushNull(C);
    return 1;
}

int movementFlagsMember(sgs_Context* C, void* object, int isGet)
{
    AdvancedLevelObject& entity = entityOf(object);
    if (isGet) {
        sgs_PushInt(C, entity.getMovementFlags());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    // The written value is cut to 8 bits: 258 is stored as 2.
    entity.setMovementFlags(uint8_t(sgs_GetIntP(C, &written)));
    // The flags share property 9 with visible, solid and light, so the same row is marked as for
    // solid.
    entity.markPropertyChanged(PROP_MOVEMENT_FLAGS, true);
    return 0;
}

int isHurtMember(sgs_Context* C, void* object, int isGet)
{
    // Hurt while the hurt timer is above 0; a timer at exactly 0 reads false.
    if (isGet)
        sgs_PushBool(C, entityOf(object).getHurtTimer() > 0.0);
    return isGet;
}

int clientMember(sgs_Context* C, void* object, int isGet)
{
    // Like saveVars, a get pushes the object's client table and a write is ignored.
    if (isGet)
        pushTable(C, entityOf(object).getClientTable());
    return isGet;
}

} // namespace

// Methods go through methodMember; the rest are get/set functions called with isGet set for a read
// and clear for a write.
void addAdvancedLevelObjectMembers(ScriptMemberTable& table)
{
    using Keys = AttributeKeys;
    using namespace objectMethods;
    // Several names share one function: the Colour and Color spellings, setCoat with setShirt, and
    // testForNPC and testForNPCs with testForObject and testForObjects.
    table.insert({
        {"hurt", methodMember<hurt>},
        {"hitObjects", methodMember<hitObjects>},
        {"setAni", methodMember<setAni>},
        {"setAniAttribs", methodMember<setAniAttribs>},
        {"hurtPlayer", methodMember<hurtPlayer>},
        {"createObject", methodMember<createObject>},
        {"createLocalObject", methodMember<createLocalObject>},
        {"createExplosion", methodMember<createExplosion>},
        {"warp", methodMember<warp>},
        {"setTimer", methodMember<setTimer>},
        {"removeTimer", methodMember<removeTimer>},
        {"isBlocked", methodMember<isBlocked>},
        {"isBlocked2", methodMember<isBlocked2>},
        {"isOnPlayer", methodMember<isOnPlayer>},
        {"setShirtColour", methodMember<setShirtColour>},
        {"setShirtColor", methodMember<setShirtColour>},
        {"setCoatColour", methodMember<setShirtColour>},
        {"setCoatColor", methodMember<setShirtColour>},
        {"setSleeveColour", methodMember<setSleeveColour>},
        {"setSleeveColor", methodMember<setSleeveColour>},
        {"setSkinColour", methodMember<setSkinColour>},
        {"setSkinColor", methodMember<setSkinColour>},
        {"setShoesColour", methodMember<setShoesColour>},
        {"setShoesColor", methodMember<setShoesColour>},
        {"setBeltColour", methodMember<setBeltColour>},
        {"setBeltColor", methodMember<setBeltColour>},
        {"getTile", methodMember<getTile>},
        {"setTile", methodMember<setTile>},
        {"findObjectByName", methodMember<findObjectByName>},
        {"canSee", methodMember<canSee>},
        {"testForPlayers", methodMember<testForPlayers>},
        {"sameArea", methodMember<sameArea>},
        {"testForObject", methodMember<testForObject>},
        {"testForNPC", methodMember<testForObject>},
        {"testForObjects", methodMember<testForObjects>},
        {"testForNPCs", methodMember<testForObjects>},
        {"id", idMember},
        {"solid", solidMember},
        {"x", positionMember<true, false, 1>},
        {"y", positionMember<false, false, 1>},
        {"tileX", positionMember<true, false, 16>},
        {"tileY", positionMember<false, false, 16>},
        {"localX", positionMember<true, true, 1>},
        {"localY", positionMember<false, true, 1>},
        {"localTileX", positionMember<true, true, 16>},
        {"localTileY", positionMember<false, true, 16>},
        {"drawDepth", drawDepthMember},
        {"dir", dirMember<>},
        {"hspeed",
            motionMember<&AdvancedLevelObject::getHSpeed, &AdvancedLevelObject::setHSpeed, PROP_HSPEED>},
        {"vspeed",
            motionMember<&AdvancedLevelObject::getVSpeed, &AdvancedLevelObject::setVSpeed, PROP_VSPEED>},
        {"gravity",
            motionMember<&AdvancedLevelObject::getGravity, &AdvancedLevelObject::setGravity, PROP_GRAVITY>},
        {"terminalVelocity",
            motionMember<&AdvancedLevelObject::getTerminalVelocity, &AdvancedLevelObject::setTerminalVelocity,
                PROP_TERMINAL_VELOCITY>},
        {"singleLevel", mapMember<false>},
        {"isOnMap", mapMember<true>},
        {"levelName", levelNameMember},
        {"chat", chatMember},
        {"head", aniAttributeMember<headKey, PROP_HEAD>},
        {"headImage", aniImageMember<headKey>},
        {"body", aniAttributeMember<bodyKey, PROP_BODY>},
        {"shield", aniAttributeMember<shieldKey, PROP_SHIELD>},
        {"shieldImage", aniImageMember<shieldKey>},
        {"sword", aniAttributeMember<swordKey, PROP_SWORD>},
        {"swordImage", aniImageMember<swordKey>},
        {"rupees", attributeMember<&Keys::rupees, PROP_RUPEES>},
        {"bombs", attributeMember<&Keys::bombs, PROP_BOMBS>},
        {"arrows", attributeMember<&Keys::arrows, PROP_ARROWS>},
        {"hearts", heartsMember},
        {"fullHearts", attributeMember<&Keys::fullHearts, PROP_FULL_HEARTS>},
        {"swordPower", attributeMember<&Keys::swordPower, PROP_SWORD_POWER>},
        {"shieldPower", attributeMember<&Keys::shieldPower, PROP_SHIELD_POWER>},
        {"glovePower", attributeMember<&Keys::glovePower, PROP_GLOVE_POWER>},
        {"saveVars", saveVarsMember},
        {"areaplayerCount", areaPlayerCountMember},
        {"movementFlags", movementFlagsMember},
        {"isHurt", isHurtMember},
        {"client", clientMember},
    });
}

} // namespace Brivell
