#include "server/PlayerServer.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/MessageTypes.h"
#include "core/Names.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "level/Level.h"
#include "level/LevelLink.h"
#include "objects/ObjectEvents.h"
#include "objects/PlayerPropertyRows.h"
#include "server/Datagrams.h"
#include "server/NetConnection.h"

namespace Brivell {

namespace {

constexpr int32_t TouchGuardMs = 200;
constexpr double TouchReach = 8.0;
// The hurt time runs down by this much per unit of game time.
constexpr double HurtFadePerUnit = 7.5;
constexpr double PeltDamage = 0.5;

double sign(double v) { return v < 0 ? -1.0 : v > 0 ? 1.0 : 0.0; }

} // namespace

PlayerServer::PlayerServer(std::unique_ptr<NetConnection> connection, double x, double y)
    : PlayerClientServer(connection.get(), x, y)
    , ownConnection(std::move(connection))
{
    setLevelName(HashedString(DefaultLevelName));
    const NameConstants& n = names();
    aniInstance.setAttribute(n.head, HashedString("head2.gif"));
    aniInstance.setAttribute(n.body, HashedString("body1.png"));
    aniInstance.setAttribute(n.sword, HashedString("sword1.gif"));
    setAttributeReal(attributeKeys().hearts, 6.0);
    setAttributeInt(attributeKeys().fullHearts, 6);
    markPropertyChanged(PROP_HEARTS, true);
    markPropertyChanged(PROP_FULL_HEARTS, true);
    udpKey = drawUdpKey();
}

PlayerServer::~PlayerServer() = default;

std::optional<double> PlayerServer::drainRate() const
{
    return connection ? connection->drainRate() : std::nullopt;
}

uint64_t PlayerServer::relayBacklogMark() const
{
    const std::optional<double> rate = drainRate();
    if (!rate)
        return maxRelayBacklogMark;
    return std::clamp(uint64_t(*rate * RelayBacklogSeconds),
        std::min(MinRelayBacklogMark, maxRelayBacklogMark), maxRelayBacklogMark);
}

bool PlayerServer::isRelayBacklogged() const
{
    return connection && connection->backlog() > relayBacklogMark();
}

bool PlayerServer::hasRoomForBulk() const
{
    return connection && connection->backlog() + connection->bulkBytes() <= relayBacklogMark();
}

bool PlayerServer::takesBulkOf(uint64_t bytes) const { return connection && connection->takesBulkOf(bytes); }

bool PlayerServer::isStateBehind() const
{
    return connection && connection->backlog() > relayBacklogMark() / 4;
}

// Touches, pushes, action handlers, movement in the grid, the relay of the client's movement,
// timers, what the player carries and, at most once per unit of game time, the marked properties.
// What the client's movement sets off (links, touches, the scripts they run) prints on its account.
bool PlayerServer::update(double dt)
{
    if (!level)
        return false;
    const ConsoleCharge charge(consoleShare.get());
    if (hspeed != 0 || vspeed != 0)
        touchAhead();
    (void)updateLinearMove(dt);
    runActionHandlers(dt);
    (void)updateHurt(dt, true);
    if (hasFlags(ENTITY_STATUS_MOVED)) {
        clearFlags(ENTITY_STATUS_MOVED);
        if (!level->handOverEntity(this)) {
            if (!hasFlags(ENTITY_STATUS_REMOVED))
                if (Level::EntityGrid* grid = level->getEntityGrid())
                    grid->update(this);
            followLink();
        }
    }
    // Scripts read the tile under the middle of the feet, as on a client.
    underTile = getTileAt(uint32_t(getLayer()), x + 16, y + 22);
    if (playerFlags & PLAYER_FLAG_CLIENT_MOVED) {
        clearPlayerFlags(PLAYER_FLAG_CLIENT_MOVED);
        relayClientMove();
    }
    updateTimers(dt);
    updateCarried(dt);
    if (getEngine()->getGameCycles() >= nextPropertySync)
        flushPropertyUpdates();
    return true;
}

// The player's rectangle moved 8 pixels the way it is going.
Rectangle PlayerServer::areaAhead() const
{
    return Rectangle(
        x + sign(hspeed) * TouchReach, y + sign(vspeed) * TouchReach, int32_t(width), int32_t(height));
}

// A player arriving on a link stays until it has moved off every link, so it does not bounce back.
void PlayerServer::followLink()
{
    Level::StaticGrid* links = level->getStaticGrid();
    auto* link = links ? static_cast<LevelLink*>(links->findFirst(areaAhead(), true, isLevelLink, nullptr))
                       : nullptr;
    standOnLink(link);
}

// Entities 8 pixels ahead in the direction of movement hear of the touch, each at most once per
// 200 ms; invisible objects too.
void PlayerServer::touchAhead()
{
    Level::EntityGrid* grid = level->getEntityGrid();
    if (!grid)
        return;
    const HashedString guard("__ptouched" + std::to_string(id));
    std::vector<AbstractLevelEntity*> touched;
    (void)grid->queryIntoList(
        areaAhead(), true, touched,
        [](AbstractLevelEntity* entity, void* self) {
            return entity != self && entity->hasEvent(OBJECT_EVENT_PLAYER_TOUCHES_ME);
        },
        static_cast<AbstractLevelEntity*>(this));
    for (AbstractLevelEntity* entity : touched)
        if (!entity->hasTimer(guard) && entity->onPlayerTouchesMe(*this))
            entity->setTimer(guard, TouchGuardMs);
}

bool PlayerServer::updateHurt(double dt, bool)
{
    if (hurtTimer <= 0)
        return false;
    hurtTimer = std::max(0.0, hurtTimer - HurtFadePerUnit * dt);
    return true;
}

void PlayerServer::onRemoved()
{
    if (carried)
        throwCarry();
    Player::onRemoved();
}

// The attacker is not looked at.
bool PlayerServer::onWasHit(const Rectangle& area, AbstractLevelEntity*, double damage)
{
    (void)hurtFrom(area.x + area.width * 0.5, area.y + area.height * 0.5, damage);
    return true;
}

bool PlayerServer::onWasPelt(AbstractLevelEntity& object, AbstractLevelEntity*)
{
    Rectangle overlap;
    (void)getIntersection(*this, object, overlap);
    return onWasHit(overlap, &object, PeltDamage);
}

// Replaces the Player form: a jump goes on across a level change.
void PlayerServer::onLeaveLevel()
{
    if (level)
        flushPropertyUpdates();
}

void PlayerServer::applyColors()
{
    Player::applyColors();
    markPropertyChanged(PROP_COLORS, true);
}

bool PlayerServer::readProperty(uint32_t id, ByteBuffer& in, bool skip)
{
    return readClientProperty(*this, id, in, skip, [this](uint32_t next, ByteBuffer& buffer, bool skipNext) {
        return Player::readProperty(next, buffer, skipNext);
    });
}

bool PlayerServer::setAction(int32_t newAction)
{
    if (!Player::setAction(newAction))
        return false;
    if (newAction == ACTION_DIE) {
        (void)aniInstance.setAni({});
        stampPropertyChange(PROP_ANI);
    }
    return true;
}

} // namespace Brivell
