/*
 * Builds the script member table of Player objects. Each entry maps a name either to an accessor
 * or to a method member, and reading a method member gives the native function. Accessors are
 * called with the context, the script object's data pointer and a get flag. They get the Player
 * back through playerOf and push a value on read. On write, synchronised properties are announced
 * through PlayerWrites, which marks the property, forces it and bumps the force counter. Methods
 * read `this` and their arguments through loadPlayer and return how many values they pushed, 0 or
 * 1. A failed load or an absent result therefore leaves the script with no value rather than
 * false.
 */
#include "objects/PlayerScriptMembers.h"

#include <cstdint>

#include "core/HashedString.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/ScriptGlobals.h"
#include "level/Level.h"
#include "level/Sign.h"
#include "objects/NetProperty.h"
#include "objects/ObjectEvents.h"
#include "objects/ObjectScriptMembers.h"
#include "objects/Player.h"
#include "objects/ScriptMemberSupport.h"
#include "objects/TimerNames.h"
#include "objects/Weapons.h"
#include "script/ScriptTypes.h"

namespace Brivell {

namespace {

// Downcasts without a check, so the pointer must be the data pointer of a player's script object.
// Methods reach this through loadPlayer's exact type check; accessors rely on being called only
// from this table.
Player& playerOf(void* object) { return static_cast<Player&>(entityOf(object)); }

// A position, direction, speed or action that the server sets is forced on the player's own
// client, and the force counter tells the client that its older reports no longer count.
struct PlayerWrites {
    // positionMember announces a write only when setX or setY reports a move. Assigning a player
    // its current position therefore neither forces it on the client nor bumps the counter.
    static constexpr bool OnlyWhenMoved = true;
    static void written(AdvancedLevelObject& entity, uint32_t property)
    {
        auto& player = static_cast<Player&>(entity);
        // The property is marked, then forced, then the counter is bumped; this happens once per
        // announced write. Assigning x and then y makes two accessor calls and so raises the
        // counter twice.
        player.markPropertyChanged(property, true);
        player.forceProperty(property);
        player.bumpForceCounter();
    }
};

// ---- properties ----

template <bool Horizontal, bool Local, int Scale>
constexpr ScriptMemberAccessor playerPosition = positionMember<Horizontal, Local, Scale, PlayerWrites>;

// A read-only value of the player; writes are ignored.
template <auto Push> int readOnlyMember(sgs_Context* C, void* object, int isGet)
{
    // The return value doubles as the count of pushed values: 1 after a push on read, 0 for an
    // ignored write.
    if (isGet)
        Push(C, playerOf(object));
    return isGet;
}

void pushVisible(sgs_Context* C, Player& player) { sgs_PushBool(C, player.isVisible()); }
void pushReading(sgs_Context* C, Player& player)
{
    sgs_PushBool(C, (player.getPlayerFlags() & PLAYER_FLAG_READING) != 0);
}
void pushWeaponCount(sgs_Context* C, Player& player) { sgs_PushInt(C, player.getWeaponCount()); }
void pushUsername(sgs_Context* C, Player& player) { pushText(C, player.getUsername().text()); }
// The jump timer must be strictly positive: a timer at exactly 0 reads as not jumping.
void pushJumping(sgs_Context* C, Player& player) { sgs_PushBool(C, player.getJumpTimer() > 0.0); }
void pushLifting(sgs_Context* C, Player& player)
{
    // Both conditions are needed: a lift timer still running with nothing carried reads false, and
    // so does a carried object once the timer has run out.
    sgs_PushBool(C, player.getCarried() && player.getLiftTimer() > 0.0);
}
void pushCarrying(sgs_Context* C, Player& player) { sgs_PushBool(C, player.getCarried() != nullptr); }
// An animation still waiting to be loaded stands at frame -1, which reads as 0.
void pushAniFrame(sgs_Context* C, Player& player)
{
    const double frame = player.getAniInstance()->getFramePosition();
    // An exact comparison: a frame of 3.5 is pushed as 3.5, and only -1 itself becomes 0.
    sgs_PushReal(C, frame == -1.0 ? 0.0 : frame);
}
void pushUnderTile(sgs_Context* C, Player& player) { sgs_PushInt(C, player.getUnderTile()); }
// Players have no animation array.
void pushAnis(sgs_Context* C, Player&) { sgs_PushNull(C); }
void pushScriptDict(sgs_Context* C, Player& player) { sgs_PushVariable(C, player.getScriptDict()); }
void pushLevel(sgs_Context* C, Player& player)
{
    const Level* level = player.getLevel();
    // A player in no level reads as null.
    sgs_PushVariable(C, level ? level->getScriptObject() : sgs_MakeNull());
}

int actionMember(sgs_Context* C, void* object, int isGet)
{
    Player& player = playerOf(object);
    if (isGet) {
        sgs_PushInt(C, player.getAction());
        return 1;
    }
    // The cast keeps the low 32 bits of the script integer, so writing 4294967297 sets action 1.
    sgs_Variable written = writtenValue(C);
    // The write is announced through PlayerWrites only when setAction returns true.
    if (player.setAction(int32_t(sgs_GetIntP(C, &written))))
        PlayerWrites::written(player, PROP_ACTION);
    return 0;
}

int selectedWeaponIndexMember(sgs_Context* C, void* object, int isGet)
{
    Player& player = playerOf(object);
    if (isGet) {
        sgs_PushInt(C, player.getSelectedWeaponIndex());
        return 1;
    }
    sgs_Variable written = writtenValue(C);
    // Unlike action, this write is not announced through PlayerWrites; only the setter sees it.
    player.setSelectedWeaponIndex(int32_t(sgs_GetIntP(C, &written)));
    return 0;
}

// ---- methods ----

// The player behind a Player method's `this`, with the arguments read; null when either fails.
template <typename... Outputs> Player* loadPlayer(sgs_Context* C, const char* format, Outputs... outputs)
{
    void* object = loadMethodArgs(
        C, getEngine()->getScriptTypes().player.record(), ThisCheck::Exact, format, outputs...);
    // A null result means the load failed, and every caller then returns 0 so that the script gets
    // no value.
    return object ? &playerOf(object) : nullptr;
}

// A method without arguments whose result, if any, the script does not see.
template <auto Action> int actionMethod(sgs_Context* C)
{
    if (Player* player = loadPlayer(C, "@v"))
        (void)(player->*Action)();
    return 0;
}

// A method without arguments that answers true or false.
template <auto Question> int questionMethod(sgs_Context* C)
{
    Player* player = loadPlayer(C, "@v");
    if (!player)
        return 0;
    // The method's own bool is the answer, so for jump the script sees what Player::jump returned.
    sgs_PushBool(C, (player->*Question)());
    return 1;
}

// The weapon's script object; null for no weapon.
int pushWeapon(sgs_Context* C, IWeapon* weapon)
{
    if (!weapon)
        return 0;
    // Pushes the weapon entity's script object, not a wrapper of the IWeapon interface.
    sgs_PushVariable(C, scriptObjectOf(&weapon->getWeaponEntity()));
    return 1;
}

int addWeaponMethod(sgs_Context* C)
{
    char* className = nullptr;
    Player* player = loadPlayer(C, "@vs", &className);
    // addWeapon gets the class name as a HashedString; if it returns null the script receives
    // nothing.
    return player ? pushWeapon(C, player->addWeapon(HashedString(className))) : 0;
}

int hasWeaponMethod(sgs_Context* C)
{
    char* className = nullptr;
    Player* player = loadPlayer(C, "@vs", &className);
    if (!player)
        return 0;
    sgs_PushBool(C, player->hasWeapon(className));
    return 1;
}

// An index beyond 32 bits names no weapon rather than the one its low bits would.
int getWeaponMethod(sgs_Context* C)
{
    sgs_Int index = 0;
    Player* player = loadPlayer(C, "@vi", &index);
    // Without the range test an index of 4294967296 would be cut to 0 and return the first weapon.
    // Negative indices are turned away here as well.
    if (!player || index < 0 || index > INT32_MAX)
        return 0;
    return pushWeapon(C, player->getWeapon(int32_t(index)));
}

int freezeMethod(sgs_Context* C)
{
    double seconds = 0;
    Player* player = loadPlayer(C, "@vr", &seconds);
    if (!player)
        return 0;
    (void)player->setHSpeed(0);
    (void)player->setVSpeed(0);
    // For example, 1.5 seconds becomes 1500 ms; a negative value or NaN becomes 0.
    player->freeze(timerMilliseconds(seconds));
    return 0;
}

int hitPlayersMethod(sgs_Context* C)
{
    // The isOtherPlayer filter skips the caller itself and every entity that is not a player.
    // Nothing is pushed, whatever the hit test finds.
    hitEntitiesMethod(C, getEngine()->getScriptTypes().player.record(), ThisCheck::Exact, isOtherPlayer);
    return 0;
}

// Only a slicing player hits: the area must overlap the sword's reach in front of it.
int testForSlayMethod(sgs_Context* C)
{
    double x = 0, y = 0;
    sgs_Int w = 0, h = 0;
    Player* player = loadPlayer(C, "@vrrii", &x, &y, &w, &h);
    if (!player)
        return 0;
    // reach is read only after testForSlay returns true. The && chain also means testForSlay is
    // never called unless the action is ACTION_SLICE.
    Rectangle reach;
    // The query's width and height are cut to 32 bits like the other int casts here.
    sgs_PushBool(C,
        player->getAction() == ACTION_SLICE && player->testForSlay(reach)
            && intersects(Rectangle(x, y, int32_t(w), int32_t(h)), reach));
    return 1;
}

template <bool Set> int flagMethod(sgs_Context* C)
{
    char* name = nullptr;
    Player* player = loadPlayer(C, "@vs", &name);
    if (!player)
        return 0;
    // Setting stores both the hash and the text; unsetting needs only the hash.
    const HashedString flag(name);
    if (Set)
        player->setFlag(flag.hash(), flag.text());
    else
        player->unsetFlag(flag.hash());
    return 0;
}

int flagSetMethod(sgs_Context* C)
{
    sgs_Variable name;
    Player* player = loadPlayer(C, "@vv", &name);
    // A name that is not a string yields no value at all, not false.
    if (!player || name.type != SGS_VT_STRING)
        return 0;
    sgs_PushBool(C, player->flagSet(sgs_GetStringHashP(&name)));
    return 1;
}

int setRespawnMethod(sgs_Context* C)
{
    double seconds = 0;
    if (Player* player = loadPlayer(C, "@vr", &seconds))
        player->setTimer(respawnTimer(), timerMilliseconds(seconds));
    return 0;
}

// Scripts decide what dropping means; without a handler nothing happens.
int dropItemMethod(sgs_Context* C)
{
    char* text = nullptr;
    Player* player = loadPlayer(C, "@vs", &text);
    MorvaEngine& engine = *getEngine();
    // The arguments are loaded before the handler check, so a bad call and a missing handler end
    // the same way, with no value.
    if (!player || !engine.hasGameEvent(GAME_EVENT_PLAYER_DROP_ITEM))
        return 0;
    // The text is pushed so that the second event argument is a stack item, which keeps it alive
    // while the event runs.
    sgs_PushString(C, text);
    const sgs_Variable args[2] = {player->getScriptObject(), sgs_StackItem(C, -1)};
    (void)engine.fireGameEvent(GAME_EVENT_PLAYER_DROP_ITEM, 2, args);
    return 0;
}

bool isSign(StaticLevelEntity* entity, void*) { return entity->getKind() == ENTITY_KIND_SIGN; }

// A player whose area at (x, y) is blocked reads the first sign there when the player stands at
// or below the sign's bottom edge: the sign's text is shown to it.
int testForSignsMethod(sgs_Context* C)
{
    double x = 0, y = 0;
    Player* player = loadPlayer(C, "@vrr", &x, &y);
    // With no player, or a player in no level, the script gets no value.
    Level* level = player ? player->getLevel() : nullptr;
    if (!level)
        return 0;
    // The area is the player's own size placed at the given point, not at its current position.
    const Rectangle area(x, y, player->getWidth(), player->getHeight());
    bool read = false;
    if (areaBlocked(*level, player, area, uint32_t(player->getLayer()))) {
        Level::StaticGrid* grid = level->getStaticGrid();
        // A level without a static grid finds no sign, so read stays false.
        auto* sign = static_cast<Sign*>(grid ? grid->findFirst(area, true, isSign, nullptr) : nullptr);
        // For a sign at y 32 with height 16, the player's y must be at least 48.
        read = sign && player->getY() >= sign->getY() + sign->getHeight();
        if (read)
            getEngine()->displaySign(*player, -1, sign->text);
    }
    sgs_PushBool(C, read);
    return 1;
}

} // namespace

sgs_Variable playerScriptDict(void* player) { return playerOf(player).getScriptDict(); }

void addPlayerMembers(ScriptMemberTable& table)
{
    // The tile forms scale by 16: writing tileX 3 sets x to 48. The local forms measure from the
    // level's origin. "_U" exposes the player's script dict, and "anis" always reads null.
    table.insert({
        {"addWeapon", methodMember<addWeaponMethod>},
        {"hasWeapon", methodMember<hasWeaponMethod>},
        {"getWeapon", methodMember<getWeaponMethod>},
        {"fireSelectedWeapon", methodMember<actionMethod<&Player::fireSelectedWeapon>>},
        {"grab", methodMember<actionMethod<&Player::grab>>},
        {"slay", methodMember<actionMethod<&Player::slay>>},
        {"pull", methodMember<actionMethod<&Player::pull>>},
        {"stand", methodMember<actionMethod<&Player::stand>>},
        {"jump", methodMember<questionMethod<&Player::jump>>},
        {"frozen", methodMember<questionMethod<&Player::isFrozen>>},
        {"throwCarry", methodMember<actionMethod<&Player::throwCarry>>},
        {"freeze", methodMember<freezeMethod>},
        {"hitPlayers", methodMember<hitPlayersMethod>},
        {"testForSlay", methodMember<testForSlayMethod>},
        {"setFlag", methodMember<flagMethod<true>>},
        {"unsetFlag", methodMember<flagMethod<false>>},
        {"flagSet", methodMember<flagSetMethod>},
        {"setRespawn", methodMember<setRespawnMethod>},
        {"loadFromFile", methodMember<actionMethod<&Player::loadFromFile>>},
        {"saveToFile", methodMember<actionMethod<&Player::saveToFile>>},
        {"dropItem", methodMember<dropItemMethod>},
        {"pushNearObject", methodMember<questionMethod<&Player::pushNearObject>>},
        {"testForSigns", methodMember<testForSignsMethod>},
        {"x", playerPosition<true, false, 1>},
        {"y", playerPosition<false, false, 1>},
        {"tileX", playerPosition<true, false, 16>},
        {"tileY", playerPosition<false, false, 16>},
        {"localX", playerPosition<true, true, 1>},
        {"localY", playerPosition<false, true, 1>},
        {"localTileX", playerPosition<true, true, 16>},
        {"localTileY", playerPosition<false, true, 16>},
        {"hspeed",
            motionMember<&AdvancedLevelObject::getHSpeed, &AdvancedLevelObject::setHSpeed, PROP_HSPEED,
                PlayerWrites>},
        {"vspeed",
            motionMember<&AdvancedLevelObject::getVSpeed, &AdvancedLevelObject::setVSpeed, PROP_VSPEED,
                PlayerWrites>},
        {"dir", dirMember<PlayerWrites>},
        {"width", sizeMember<true>},
        {"height", sizeMember<false>},
        {"action", actionMember},
        {"visible", readOnlyMember<pushVisible>},
        {"reading", readOnlyMember<pushReading>},
        {"selectedWeaponIndex", selectedWeaponIndexMember},
        {"weaponCount", readOnlyMember<pushWeaponCount>},
        {"username", readOnlyMember<pushUsername>},
        {"isJumping", readOnlyMember<pushJumping>},
        {"isLifting", readOnlyMember<pushLifting>},
        {"isCarrying", readOnlyMember<pushCarrying>},
        {"aniFrame", readOnlyMember<pushAniFrame>},
        {"underTile", readOnlyMember<pushUnderTile>},
        {"anis", readOnlyMember<pushAnis>},
        {"_U", readOnlyMember<pushScriptDict>},
        {"level", readOnlyMember<pushLevel>},
    });
}

} // namespace Brivell
