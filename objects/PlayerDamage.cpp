// A player's hearts: what a hurt costs, death when they run out, and standing up again.
#include <algorithm>

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/ScriptGlobals.h"
#include "objects/PlayerClientServer.h"
#include "objects/PlayerPropertyRows.h"
#include "objects/TimerNames.h"

namespace Brivell {

const HashedString& respawnTimer()
{
    static const HashedString name("_respawn");
    return name;
}

namespace {

constexpr int32_t RespawnMs = 5000;
constexpr double ExplosionDamage = 1.0;

} // namespace

// A dying player takes no damage. The knockback and its short invulnerability come first; a hurt
// refused by them costs nothing.
bool PlayerClientServer::hurt(double dx, double dy, double damage)
{
    if (action == ACTION_DIE)
        return true;
    if (!AdvancedLevelObject::hurt(dx, dy, damage))
        return false;
    throwCarry();
    MorvaEngine* engine = getEngine();
    if (!engine->getIsServer() && !engine->getIsClient())
        return true;
    markPropertyChanged(PROP_HURT, true);
    const AttributeKeys& keys = attributeKeys();
    const double hearts = getAttributeReal(keys.hearts, 0.0);
    if (hearts > damage) {
        setAttributeReal(keys.hearts, std::min(hearts - damage, getAttributeReal(keys.fullHearts, 0.0)));
        markPropertyChanged(PROP_HEARTS, true);
        return true;
    }
    if (hearts <= 0.0)
        return true;
    setAttributeReal(keys.hearts, 0.0);
    markPropertyChanged(PROP_HEARTS, true);
    if (engine->fireGameEvent(GAME_EVENT_PLAYER_DIES, 1, &scriptObject))
        return true;
    setAttributeReal(keys.hearts, getAttributeReal(keys.fullHearts, 0.0));
    (void)setAction(ACTION_DIE);
    (void)setHSpeed(0);
    (void)setVSpeed(0);
    for (uint32_t id : {PROP_HSPEED, PROP_VSPEED, PROP_ACTION, PROP_HEARTS})
        markPropertyChanged(id, true);
    setTimer(respawnTimer(), RespawnMs);
    return true;
}

// Hurt away from the middle of the blast's overlap. True either way, so that one explosion hits
// the player once.
bool PlayerClientServer::onWasExploded(QuarnExplosion&, const Rectangle& overlap)
{
    MorvaEngine* engine = getEngine();
    if (engine->getIsServer() || engine->getIsClient())
        (void)hurtFrom(overlap.x + overlap.width * 0.5, overlap.y + overlap.height * 0.5, ExplosionDamage);
    return true;
}

bool PlayerClientServer::onTimerExpired(const HashedString& name)
{
    if (name != respawnTimer())
        return Player::onTimerExpired(name);
    if (!getEngine()->fireGameEvent(GAME_EVENT_PLAYER_RESPAWN, 1, &scriptObject)) {
        (void)setAction(ACTION_IDLE);
        markPropertyChanged(PROP_ACTION, true);
    }
    return true;
}

} // namespace Brivell
