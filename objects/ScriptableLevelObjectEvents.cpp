// The object's script events: the bits its class's server table enables, their dispatch to the
// class's functions, and the script timers that turn into events.
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/ObjectEvents.h"
#include "objects/Player.h"
#include "objects/ScriptableLevelObject.h"

namespace Brivell {

namespace {

// Built once on first use as a function-local static, so each expiry compares against the same
// HashedString instead of constructing a new one.
const HashedString& clientTimeoutName()
{
    static const HashedString name(ClientTimeoutTimer);
    return name;
}

const HashedString& serverTimeoutName()
{
    static const HashedString name(ServerTimeoutTimer);
    return name;
}

// The script object through which scripts see an entity; null for entities without one.
sgs_Variable scriptObjectOf(AbstractLevelEntity* entity)
{
    // A Player is tried before a ScriptableLevelObject; an entity of any other type yields null,
    // which callers then pass on as a null script argument.
    if (auto* player = dynamic_cast<Player*>(entity))
        return player->getScriptObject();
    if (auto* object = dynamic_cast<ScriptableLevelObject*>(entity))
        return object->getScriptObject();
    return sgs_MakeNull();
}

} // namespace

// On an engine that is neither server nor client, the dispatchers still report an event as handled
// but run no script function.
bool ScriptableLevelObject::scriptsRun() const
{
    const MorvaEngine& engine = *getEngine();
    return engine.getIsServer() || engine.getIsClient();
}

void ScriptableLevelObject::enableClassEvents(sgs_Variable table)
{
    enableEvents(objectEventMask(getEngine()->getScriptEngine(), table));
}

bool ScriptableLevelObject::dispatchEvent(
    uint32_t bit, std::string_view function, std::span<const sgs_Variable> args)
{
    if (!hasEvent(bit) || !npcClass)
        return false;
    // Past this point the result no longer depends on the call: whether the function exists, runs
    // or fails, the event counts as dispatched.
    if (!scriptsRun())
        return true;
    (void)callClassFunction(*getEngine(), npcClass->getServerTable(), function, scriptObject, args);
    return true;
}

bool ScriptableLevelObject::fireScriptEvent(sgs_Variable functionName, std::span<const sgs_Variable> args)
{
    if (!npcClass)
        return false;
    if (!scriptsRun())
        return true;
    MorvaEngine& engine = *getEngine();
    // A name that is not a string is dropped without a call but still reported true, just like a
    // string naming no function.
    if (functionName.type != SGS_VT_STRING)
        return true;
    (void)callClassFunction(engine, npcClass->getServerTable(),
        std::string_view(sgs_GetStringPtrP(&functionName), size_t(sgs_GetStringSizeP(&functionName))),
        scriptObject, args);
    return true;
}

void ScriptableLevelObject::onAdded()
{
    // Event bits are taken from the class's server table before onCreated checks them, so that the
    // created event can fire at all; without a class or running scripts no bits are enabled here.
    if (npcClass && scriptsRun())
        enableClassEvents(npcClass->getServerTable());
    (void)onCreated();
    onEnterLevel();
}

void ScriptableLevelObject::onRemoved()
{
    (void)onDestroyed();
    AdvancedLevelObject::onRemoved();
}

// The creation arguments go to the first dispatch only; without the event they stay until the
// object is deleted.
bool ScriptableLevelObject::onCreated()
{
    // The arguments are released only after a dispatch that returned true, so a false result
    // leaves their references in creationArgs.
    if (!dispatchEvent(OBJECT_EVENT_CREATED, "onCreated", creationArgs))
        return false;
    sgs_Context* C = getEngine()->getScriptEngine();
    // Each value holds the reference addCreationArg took; clearing the vector afterwards means a
    // second onCreated passes no arguments.
    for (sgs_Variable& value : creationArgs)
        sgs_Release(C, &value);
    creationArgs.clear();
    return true;
}

bool ScriptableLevelObject::onDestroyed() { return dispatchEvent(OBJECT_EVENT_DESTROYED, "onDestroyed", {}); }

bool ScriptableLevelObject::onPlayerEnters(Player& player)
{
    const sgs_Variable argument = player.getScriptObject();
    return dispatchEvent(OBJECT_EVENT_PLAYER_ENTERS, "onPlayerEnters", {&argument, 1});
}

bool ScriptableLevelObject::onPlayerLeaves(Player& player)
{
    const sgs_Variable argument = player.getScriptObject();
    return dispatchEvent(OBJECT_EVENT_PLAYER_LEAVES, "onPlayerLeaves", {&argument, 1});
}

bool ScriptableLevelObject::onPlayerTouchesMe(Player& player)
{
    const sgs_Variable argument = player.getScriptObject();
    return dispatchEvent(OBJECT_EVENT_PLAYER_TOUCHES_ME, "onPlayerTouchesMe", {&argument, 1});
}

bool ScriptableLevelObject::onWasGrabbed(Player& player)
{
    const sgs_Variable argument = player.getScriptObject();
    return dispatchEvent(OBJECT_EVENT_WAS_GRABBED, "onWasGrabbed", {&argument, 1});
}

// A player attacker is passed first; an attacking object is not passed at all.
bool ScriptableLevelObject::onWasHit(const Rectangle& area, AbstractLevelEntity* attacker, double damage)
{
    // Damage comes first, then the centre of the hit area: for x 10, width 4, y 20, height 6, the
    // centre is (12, 23).
    const sgs_Variable centre[] = {sgs_MakeReal(damage), sgs_MakeReal(area.x + area.width * 0.5),
        sgs_MakeReal(area.y + area.height * 0.5)};
    if (attacker && attacker->getKind() == ENTITY_KIND_PLAYER) {
        const sgs_Variable withAttacker[] = {scriptObjectOf(attacker), centre[0], centre[1], centre[2]};
        return dispatchEvent(OBJECT_EVENT_WAS_HIT, "onWasHit", withAttacker);
    }
    return dispatchEvent(OBJECT_EVENT_WAS_HIT, "onWasHit", centre);
}

bool ScriptableLevelObject::onWasExploded(QuarnExplosion&, const Rectangle& overlap)
{
    // The first argument is always 1.0, in the slot where onWasHit passes damage; the centre of
    // the overlap follows in the same way.
    const sgs_Variable args[] = {sgs_MakeReal(1.0), sgs_MakeReal(overlap.x + overlap.width * 0.5),
        sgs_MakeReal(overlap.y + overlap.height * 0.5)};
    return dispatchEvent(OBJECT_EVENT_WAS_EXPLODED, "onWasExploded", args);
}

bool ScriptableLevelObject::onWasPelt(AbstractLevelEntity& object, AbstractLevelEntity* thrower)
{
    // There are always two arguments; a thrower that is not a player, or no thrower, is passed as
    // null, so the slot stays in place.
    const bool byPlayer = thrower && thrower->getKind() == ENTITY_KIND_PLAYER;
    const sgs_Variable args[]
        = {scriptObjectOf(&object), byPlayer ? scriptObjectOf(thrower) : sgs_MakeNull()};
    return dispatchEvent(OBJECT_EVENT_WAS_PELT, "onWasPelt", args);
}

// The viewer hears onPlayerKnown before it is stored; when the event removed the viewer or the
// object, nothing is stored, or the map would keep an entity deleted at the end of the tick.
double ScriptableLevelObject::markKnown(AdvancedLevelObject& viewer)
{
    // A known time of zero limits the event to a viewer the object does not yet know, so it fires
    // once before the base call records the viewer.
    if (hasEvent(OBJECT_EVENT_PLAYER_KNOWN) && viewer.getKind() == ENTITY_KIND_PLAYER && npcClass
        && scriptsRun() && getKnownTime(viewer) == 0.0) {
        const sgs_Variable argument = scriptObjectOf(&viewer);
        (void)callClassFunction(
            *getEngine(), npcClass->getServerTable(), "onPlayerKnown", scriptObject, {&argument, 1});
        if (hasFlags(ENTITY_STATUS_REMOVED) || viewer.hasFlags(ENTITY_STATUS_REMOVED))
            return 0.0;
    }
    return AdvancedLevelObject::markKnown(viewer);
}

bool ScriptableLevelObject::onWasThrown()
{
    return dispatchEvent(OBJECT_EVENT_WAS_THROWN, "onWasThrown", {});
}

// Reported true only when a function ran; the client side's table is never made on the server.
bool ScriptableLevelObject::onTimeout(bool clientSide)
{
    if (!hasEvent(OBJECT_EVENT_TIMEOUT) || !npcClass)
        return false;
    const sgs_Variable table = clientSide ? npcClass->getClientTable() : npcClass->getServerTable();
    return callClassFunction(*getEngine(), table, "onTimeout", scriptObject, {}, clientSide ? 1 : 0);
}

bool ScriptableLevelObject::onTimerExpired(const HashedString& timerName)
{
    (void)AdvancedLevelObject::onTimerExpired(timerName);
    if (timerName == clientTimeoutName())
        return onTimeout(true);
    if (timerName == serverTimeoutName())
        return onTimeout(false);
    if (!hasEvent(OBJECT_EVENT_TIMER) || !npcClass)
        return false;
    // A name from which scriptTimer yields no timer ends here without any call.
    const std::optional<ScriptTimer> timer = scriptTimer(timerName.text());
    if (!timer)
        return false;
    sgs_Context* C = getEngine()->getScriptEngine();
    sgs_Variable ownName;
    // The timer's own name is copied into a new script string, passed as the only argument and
    // released after the call returns.
    sgs_InitStringBuf(C, &ownName, timer->name.data(), sgs_SizeVal(timer->name.size()));
    const sgs_Variable table = timer->clientSide ? npcClass->getClientTable() : npcClass->getServerTable();
    const bool ran = callClassFunction(
        *getEngine(), table, "onTimer", scriptObject, {&ownName, 1}, timer->clientSide ? 1 : 0);
    sgs_Release(C, &ownName);
    return ran;
}

void ScriptableLevelObject::setTimer(const HashedString& timerName, int32_t ms)
{
    AdvancedLevelObject::setTimer(timerName, ms);
    // An object that has an owner is not activated here; any other object is handed to the engine
    // so that its update, which counts timers down, runs.
    if (!hasOwner())
        getEngine()->activateEntity(this);
}

} // namespace Brivell
