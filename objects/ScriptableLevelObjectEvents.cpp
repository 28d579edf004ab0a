// The object's script events: the bits its class's server table enables, their dispatch to the
// class's functions, and the script timers that turn into events.
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/ObjectEvents.h"
#include "objects/ScriptableLevelObject.h"

namespace Brivell {

namespace {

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

} // namespace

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
    if (functionName.type != SGS_VT_STRING)
        return true;
    (void)callClassFunction(engine, npcClass->getServerTable(),
        std::string_view(sgs_GetStringPtrP(&functionName), size_t(sgs_GetStringSizeP(&functionName))),
        scriptObject, args);
    return true;
}

void ScriptableLevelObject::onAdded()
{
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
    if (!dispatchEvent(OBJECT_EVENT_CREATED, "onCreated", creationArgs))
        return false;
    sgs_Context* C = getEngine()->getScriptEngine();
    for (sgs_Variable& value : creationArgs)
        sgs_Release(C, &value);
    creationArgs.clear();
    return true;
}

bool ScriptableLevelObject::onDestroyed() { return dispatchEvent(OBJECT_EVENT_DESTROYED, "onDestroyed", {}); }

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
    const std::optional<ScriptTimer> timer = scriptTimer(timerName.text());
    if (!timer)
        return false;
    sgs_Context* C = getEngine()->getScriptEngine();
    sgs_Variable ownName;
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
    if (!hasOwner())
        getEngine()->activateEntity(this);
}

// Timers and property sending; a timer's script that removed the object ends the update at once.
bool ScriptableLevelObject::update(double dt)
{
    Level* current = getLevel();
    if (current && !hasFlags(ENTITY_STATUS_HELD)) {
        updateTimers(dt);
        if (hasFlags(ENTITY_STATUS_REMOVED))
            return false;
    }
    if (!changedProperties.empty()) {
        if (now() < nextPropertySync)
            return true;
        sendPropertyUpdates();
        nextPropertySync = now() + propertySyncTime;
    }
    if (throwFlight || hurtTimer > 0.0)
        return true;
    if (current && current->getWatchingPlayers() == 0 && canSuspend) {
        setFlags(ENTITY_STATUS_ASLEEP);
        return false;
    }
    return hasTimers() || hspeed != 0.0 || vspeed != 0.0 || gravity != 0.0 || linearMove;
}

} // namespace Brivell
