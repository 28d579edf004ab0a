// What a player does: jump, grab, lift, throw, slay, pull, push and touch, the per-tick handlers
// that carry a jump or a sword swing out, the lift arc of a carried entity and the player's update.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/Ani.h"
#include "core/MessageTypes.h"
#include "core/Names.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "level/Level.h"
#include "objects/ObjectEvents.h"
#include "objects/Player.h"
#include "objects/PlayerPropertyRows.h"
#include "objects/PropertyCodec.h"
#include "objects/TimerNames.h"

namespace Brivell {

namespace {

// Name of the timer that freeze sets; while it runs, isFrozen is true and slay refuses to start.
const HashedString& frozenTimer()
{
    static const HashedString name("FROZEN");
    return name;
}

// Timer set after a sword hit lands; while it runs updateSlay does nothing, and slay clears it so
// a new swing can hit at once.
const HashedString& hitTargetTimer()
{
    static const HashedString name("_hitTarget");
    return name;
}

// Timer put on every entity that updateSlay considers, so the same swing does not hit one entity
// again on the ticks that follow.
const HashedString& blockSlaysTimer()
{
    static const HashedString name("_blockSlays");
    return name;
}

// Tile mask that the strip in front of the player must match for jump to start.
constexpr uint32_t TileJump = 32;
// Every tile type but TILE_NON_BLOCKING (type 0) stops a push.
constexpr uint32_t PushBlockingTiles = ~1u;
// A jump runs its timer from 90 down by 15 per time unit; a lift arc from 90 down by 20.
constexpr double JumpTime = 90.0;
// At dt = 1 per tick a jump lasts 90 / 15 = 6 ticks, and a lift arc 90 / 20 = 4.5 ticks.
constexpr double JumpFallSpeed = 15.0;
constexpr double LiftTime = 90.0;
constexpr double LiftFallSpeed = 20.0;
constexpr int32_t LiftFreezeMs = 200;
constexpr int32_t ThrowFreezeMs = 50;
constexpr int32_t SlayFreezeMs = 275;
// Length of blockPeltTimer after a throw.
constexpr int32_t ThrowPeltBlockMs = 500;
// One sword hit per 300 ms, and each entity at most once per 100 ms.
constexpr int32_t HitTargetMs = 300;
constexpr int32_t BlockSlaysMs = 100;
constexpr int32_t TouchGuardMs = 100;
// One grid step of tileFloor: the distance that both the player and the pushed entity move
// linearly.
constexpr double PushDistance = 16.0;

struct Offset {
    double x, y;
};

// Unit vectors by direction (0 up, 1 left, 2 down, 3 right); none outside 0 to 3.
Offset unitVector(uint32_t dir)
{
    static constexpr Offset units[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    return dir < 4 ? units[dir] : Offset {0, 0};
}

// Where a jump lands, relative to its start, by direction; none outside 0 to 3.
Offset jumpLanding(uint32_t dir)
{
    // Jumping right from (100, 50) lands at (180, 82); a jump down covers 112, a jump up 80.
    static constexpr Offset landings[4] = {{0, -80}, {-80, 32}, {0, 112}, {80, 32}};
    return dir < 4 ? landings[dir] : Offset {0, 0};
}

// Rounds down to a multiple of 16 with floor, so 37 gives 32 and -5 gives -16.
double tileFloor(double v) { return std::floor(v / 16) * 16; }

// Grid filter for the sword; the player comes in as the context pointer and is excluded.
bool isSlayTarget(AbstractLevelEntity* entity, void* player)
{
    return entity != player && entity->isNetworkEntity() && entity->isVisible();
}

// Push power 0 means never pushed; -1 means pushed by anyone; otherwise the player's glovePower
// must be at least that value.
bool isPushableBy(AbstractLevelEntity* entity, void* self)
{
    auto* player = static_cast<Player*>(self);
    if (entity == player || !entity->isNetworkEntity() || !entity->blocksMovement(player))
        return false;
    const int64_t pushPower = entity->getPushPower();
    if (pushPower == 0)
        return false;
    return pushPower == -1 || player->getAttributeInt(attributeKeys().glovePower) >= pushPower;
}

bool isTouchCandidate(AbstractLevelEntity* entity, void* player)
{
    return entity != player && entity->hasEvent(OBJECT_EVENT_PLAYER_TOUCHES_ME);
}

// Adapts isLiftableBy to the grid's filter signature.
bool liftFilter(AbstractLevelEntity* entity, void* player)
{
    return isLiftableBy(*entity, *static_cast<Player*>(player));
}

// An empty area (a direction outside 0 to 3) finds no tile, whatever state the level is in.
bool findTile(Level& level, CollisionQuery& query, uint32_t mask)
{
    return query.area.getWidth() > 0 && query.area.getHeight() > 0 && level.findTileCollision(query, mask);
}

} // namespace

bool Player::isFrozen() const
{
    // Frozen covers four states: the FROZEN timer, a running jump, dying, or a linear move such as
    // a push.
    return hasTimer(frozenTimer()) || jumpTimer > 0 || action == ACTION_DIE || linearMove;
}

void Player::freeze(int32_t ms) { setTimer(frozenTimer(), ms); }

// A strip one unit thick just outside the edge the player faces. Facing down at y = 100 with
// height 32, it lies at y = 132 with the player's width. Any other dir gives a zero rectangle,
// which findTile and grab reject.
Rectangle Player::getFrontStrip() const
{
    const int32_t w = getWidth();
    const int32_t h = getHeight();
    switch (dir) {
    case 0: return Rectangle(x, y - 1, w, 1);
    case 1: return Rectangle(x - 1, y, 1, h);
    case 2: return Rectangle(x, y + h, w, 1);
    case 3: return Rectangle(x + w, y, 1, h);
    default: return Rectangle(0, 0, 0, 0);
    }
}

// The sword area, snapped to the 16 grid. Facing right from (37, 50): tileFloor(53) = 48 and
// tileFloor(58) = 48, giving (48, 48, 40, 20). Returns false for dir outside 0 to 3.
bool Player::testForSlay(Rectangle& area) const
{
    switch (dir) {
    case 0: area.setRect(tileFloor(x + 8), tileFloor(y - 24), 20, 40); return true;
    case 1: area.setRect(tileFloor(x - 24), tileFloor(y + 8), 40, 20); return true;
    case 2: area.setRect(tileFloor(x + 8), tileFloor(y + 16), 20, 40); return true;
    case 3: area.setRect(tileFloor(x + 16), tileFloor(y + 8), 40, 20); return true;
    default: return false;
    }
}

// Duplicates are ignored, so a repeated jump or slay still runs its handler once per tick.
void Player::addActionHandler(ActionHandler handler)
{
    if (std::find(actionHandlers.begin(), actionHandlers.end(), handler) == actionHandlers.end())
        actionHandlers.push_back(handler);
}

void Player::removeActionHandler(ActionHandler handler) { std::erase(actionHandlers, handler); }

// A handler may remove itself (or another): each runs only while it is still listed.
void Player::runActionHandlers(double dt)
{
    if (actionHandlers.empty())
        return;
    // Iterates over a copy, so a handler added during the walk first runs on the next tick.
    const std::vector<ActionHandler> handlers = actionHandlers;
    for (ActionHandler handler : handlers)
        if (std::find(actionHandlers.begin(), actionHandlers.end(), handler) != actionHandlers.end())
            (this->*handler)(dt);
}

bool Player::jump()
{
    if (!level)
        return false;
    CollisionQuery query;
    query.area = getFrontStrip();
    if (!findTile(*level, query, TileJump))
        return false;
    const Offset landing = jumpLanding(dir);
    // The landing box has the player's own size, moved by jumpLanding.
    query.area.setRect(x + landing.x, y + landing.y, getWidth(), getHeight());
    if (level->findEntityCollision(query, isOtherBlockingEntity, this)
        || level->findTileCollision(query, DefaultBlockingTiles))
        return false;
    (void)setHSpeed(0);
    (void)setVSpeed(0);
    (void)setAction(ACTION_JUMP);
    // jumpTimer above 0 keeps the player frozen for the whole jump; start position and direction
    // are fixed for updateJump.
    jumpTimer = JumpTime;
    jumpDir = dir;
    jumpStartX = x;
    jumpStartY = y;
    addActionHandler(&Player::updateJump);
    return true;
}

// The position is interpolated from the start by the fraction done. At dt = 1, the timer goes from
// 90 to 75, done = 1/6, and a right jump moves 80/6 ≈ 13.3 in x. At timer 0, done is 1, so the
// player sits exactly on the landing. The handler removes itself on the next tick.
void Player::updateJump(double dt)
{
    if (jumpTimer <= 0) {
        removeActionHandler(&Player::updateJump);
        return;
    }
    jumpTimer = std::max(0.0, jumpTimer - JumpFallSpeed * dt);
    const double done = (JumpTime - jumpTimer) / JumpTime;
    const Offset landing = jumpLanding(jumpDir);
    setX(jumpStartX + landing.x * done);
    setY(jumpStartY + landing.y * done);
}

// Returns false only without a level, while swimming, or when nothing blocks in front. Otherwise
// it lifts a liftable entity in the probe area or takes the grab pose; either way it returns true.
bool Player::grab()
{
    if (!level || action == ACTION_SWIM)
        return false;
    // Anything carried is dropped in place first, so at most one entity is carried.
    throwCarry();
    CollisionQuery query;
    query.layer = uint32_t(layer);
    query.area = getFrontStrip();
    if (query.area.getWidth() == 0
        || (!level->findEntityCollision(query, isOtherBlockingEntity, this)
            && !level->findTileCollision(query, DefaultBlockingTiles)))
        return false;
    Rectangle area(0, 0, 0, 0);
    switch (dir) {
    case 0: area.setRect(x + 8, y - 1, 16, 16); break;
    case 1: area.setRect(x - 1, y + 8, 1, 16); break;
    case 2: area.setRect(x + 8, y + getHeight(), 16, 1); break;
    case 3: area.setRect(x + getWidth(), y + 8, 1, 16); break;
    default: break;
    }
    Level::EntityGrid* grid = level->getEntityGrid();
    AbstractLevelEntity* found = grid ? grid->findFirst(area, true, liftFilter, this) : nullptr;
    if (found) {
        // liftFilter only accepts entities that dynamic_cast to AdvancedLevelObject, so the cast
        // matches the found type.
        lift(static_cast<AdvancedLevelObject*>(found));
    } else {
        (void)setAction(ACTION_GRAB);
        (void)setHSpeed(0);
        (void)setVSpeed(0);
    }
    return true;
}

// liftTimer makes updateCarried swing the target along the arc; throwCarry first drops any earlier
// carry. Only ENTITY_KIND_OBJECT targets get onWasGrabbed.
void Player::lift(AdvancedLevelObject* target)
{
    throwCarry();
    (void)setHSpeed(0);
    (void)setVSpeed(0);
    (void)setAction(ACTION_LIFT);
    freeze(LiftFreezeMs);
    liftTimer = LiftTime;
    setCarried(target);
    if (target && target->getKind() == ENTITY_KIND_OBJECT)
        (void)target->onWasGrabbed(*this);
}

bool Player::throwCarriedAt(double atX, double atY, int32_t throwDir)
{
    if (!carried || !level)
        return false;
    AdvancedLevelObject* thrown = carried;
    // carried is cleared before the throw, so updateCarried no longer moves the thrown entity.
    setCarried(nullptr);
    stampPropertyChange(PROP_CARRIED);
    liftTimer = 0;
    thrown->setX(atX);
    thrown->setY(atY);
    setTimer(blockPeltTimer(), ThrowPeltBlockMs);
    if (thrown->getKind() == ENTITY_KIND_OBJECT)
        thrown->startThrow(this, atX, atY, throwDir);
    (void)setHSpeed(0);
    (void)setVSpeed(0);
    freeze(ThrowFreezeMs);
    return true;
}

// Drops the carried entity where it currently is, facing the player's dir; used by grab, lift,
// slay and hurt.
void Player::throwCarry()
{
    if (carried)
        (void)throwCarriedAt(carried->getX(), carried->getY(), int32_t(dir));
}

void Player::slay()
{
    // The 275 ms freeze of a previous swing also blocks this check, so swings never overlap.
    if (isFrozen() || action == ACTION_SWIM)
        return;
    throwCarry();
    (void)setHSpeed(0);
    (void)setVSpeed(0);
    removeTimer(hitTargetTimer());
    (void)setAction(ACTION_SLICE);
    // updateSlay runs every tick for as long as the action stays ACTION_SLICE.
    addActionHandler(&Player::updateSlay);
    freeze(SlayFreezeMs);
}

void Player::updateSlay(double)
{
    if (!level)
        return;
    if (action != ACTION_SLICE) {
        removeActionHandler(&Player::updateSlay);
        return;
    }
    Rectangle area;
    Level::EntityGrid* grid = level->getEntityGrid();
    // With hitTargetTimer running, at most one hit lands per 300 ms.
    if (hasTimer(hitTargetTimer()) || !testForSlay(area) || !grid)
        return;
    std::vector<AbstractLevelEntity*> targets;
    (void)grid->queryIntoList(area, true, targets, isSlayTarget, this);
    const double swordPower = getAttributeReal(attributeKeys().swordPower, 0.0);
    for (AbstractLevelEntity* target : targets) {
        // Removed earlier in this walk by another hit's event: still allocated, no longer in play.
        if (target->hasFlags(ENTITY_STATUS_REMOVED) || target->hasTimer(blockSlaysTimer()))
            continue;
        // The timer is set before the overlap test, so candidates that turn out not to overlap are
        // skipped for 100 ms as well.
        target->setTimer(blockSlaysTimer(), BlockSlaysMs);
        if (!intersects(*target, area))
            continue;
        Rectangle overlap;
        (void)getIntersection(*target, area, overlap);
        // The first target that accepts the hit ends the walk; later targets wait for a later
        // tick.
        if (target->onWasHit(overlap, this, swordPower)) {
            setTimer(hitTargetTimer(), HitTargetMs);
            break;
        }
    }
}

void Player::pull()
{
    // Pulling is only entered from the grab pose.
    if (action == ACTION_GRAB)
        (void)setAction(ACTION_PULL);
}

void Player::stand()
{
    (void)setHSpeed(0);
    (void)setVSpeed(0);
    (void)setAction(ACTION_IDLE);
}

// Facing right (dir 3) with the target at (64, 32), the free spot is checked at (80, 32). Other
// blocking entities are tested with the target as context so it does not block itself. On success
// the packet is sent, then both move 16 and the engine activates the target.
bool Player::pushNearObject()
{
    Level::EntityGrid* grid = level ? level->getEntityGrid() : nullptr;
    if (!grid)
        return false;
    auto* target
        = static_cast<AdvancedLevelObject*>(grid->findFirst(getFrontStrip(), true, isPushableBy, this));
    if (!target)
        return false;
    const Offset unit = unitVector(dir);
    CollisionQuery query;
    query.layer = uint32_t(layer);
    query.area.setRect(target->getX() + unit.x * PushDistance, target->getY() + unit.y * PushDistance,
        target->getWidth(), target->getHeight());
    if (level->findEntityCollision(query, isOtherBlockingEntity, target)
        || level->findTileCollision(query, PushBlockingTiles))
        return false;
    // The packet carries the target's network id, the direction and the player's position as
    // 24-bit field integers.
    ByteBuffer message(SERVER_PACKET_NPC_CLASS);
    message.writeU8(0);
    message.writeU24(target->getNetworkId());
    message.writeU8(dir);
    message.writeU24(uint32_t(toFieldInteger(x)));
    message.writeU24(uint32_t(toFieldInteger(y)));
    sendPacket(message, false);
    target->startLinearMove(unit.x, unit.y, PushDistance);
    startLinearMove(unit.x, unit.y, PushDistance);
    getEngine()->activateEntity(target);
    return true;
}

// Checks where this tick's speed takes the player: with hspeed 2 and dt 0.5, the area is x + 1. A
// standing player touches nothing.
void Player::checkTouches(double dt)
{
    Level::EntityGrid* grid = level ? level->getEntityGrid() : nullptr;
    if ((hspeed == 0 && vspeed == 0) || !grid)
        return;
    // The guard name includes this player's id, so each entity reacts to a given player at most
    // once per 100 ms. It is only set when onPlayerTouchesMe returns true.
    const HashedString guard("__ptouched" + std::to_string(id));
    const Rectangle area(x + dt * hspeed, y + dt * vspeed, getWidth(), getHeight());
    std::vector<AbstractLevelEntity*> touched;
    (void)grid->queryIntoList(area, true, touched, isTouchCandidate, this);
    for (AbstractLevelEntity* entity : touched) {
        // Objects that are invisible and do not block are not touched.
        if (entity->getKind() == ENTITY_KIND_OBJECT && !entity->isVisible() && !entity->blocksMovement(this))
            continue;
        if (!entity->hasTimer(guard) && entity->onPlayerTouchesMe(*this))
            entity->setTimer(guard, TouchGuardMs);
    }
}

bool Player::hurt(double dx, double dy, double damage)
{
    if (!AdvancedLevelObject::hurt(dx, dy, damage))
        return false;
    // A hurt refused by the base costs nothing; an accepted one drops the carried entity.
    throwCarry();
    return true;
}

bool Player::update(double dt)
{
    if (!level)
        return false;
    // Order within a tick: touches, action handlers, linear move or knockback, grid update,
    // timers, then the carried entity last, so it follows the player's final position.
    checkTouches(dt);
    runActionHandlers(dt);
    if (!updateLinearMove(dt))
        (void)updateHurt(dt, false);
    if (hasFlags(ENTITY_STATUS_MOVED)) {
        clearFlags(ENTITY_STATUS_MOVED);
        // The grid is updated only when handOverEntity returns false and the player is not
        // removed.
        if (!level->handOverEntity(this) && !hasFlags(ENTITY_STATUS_REMOVED))
            if (Level::EntityGrid* grid = level->getEntityGrid())
                grid->update(this);
    }
    updateTimers(dt);
    if (level)
        underTile = getTileAt(uint32_t(layer), x + 16, y + 22);
    updateCarried(dt);
    return true;
}

// During the lift the entity swings along an arc from in front of the player up to its head,
// following the HEAD sprite of the current frame; a frame without one leaves it where it is.
// Once the lift is over it is held above the head.
void Player::updateCarried(double dt)
{
    if (!carried)
        return;
    if (liftTimer > 0) {
        liftTimer = std::max(0.0, liftTimer - LiftFallSpeed * dt);
        placeOnLiftArc();
    }
    if (liftTimer <= 0) {
        // Held centred over x + 16: with a carried width of 16 and the player at (100, 50), it
        // sits at x = 108, just above y.
        carried->setX(x + 16 - carried->getWidth() / 2);
        carried->setY(y - carried->getHeight());
    }
    // The carried entity's own level holds it in its grid (normally the player's).
    if (Level* carriedLevel = carried->getLevel(); carriedLevel && !carried->hasFlags(ENTITY_STATUS_REMOVED))
        if (Level::EntityGrid* grid = carriedLevel->getEntityGrid())
            grid->update(carried);
}

void Player::placeOnLiftArc()
{
    Ani* ani = aniInstance.getAni();
    const double frame = aniInstance.getFramePosition();
    // Without an ani, with dir above 3, or with the frame out of range, the carried entity stays
    // where it is.
    if (!ani || dir > 3 || frame < 0 || size_t(frame) >= ani->getFrames().size())
        return;
    const AniPlacement* head = nullptr;
    for (const AniPlacement& placement : ani->getFrames()[size_t(frame)].placements[dir]) {
        const AniSprite* sprite = ani->findSprite(placement.spriteIndex);
        if (sprite && sprite->source == names().head) {
            head = &placement;
            break;
        }
    }
    if (!head)
        return;
    constexpr float Degrees = std::numbers::pi_v<float> / 180.0f;
    // l falls from 90 to 0, so 90 - l rises from 0 to 90 degrees. Facing right, the offset goes
    // from (32, 16) to (0, -16). Facing left, it starts at -32 in x. Facing down, oy goes from 32
    // to -16. Facing up, it goes from -20 to -16.
    const float l = float(liftTimer);
    float ox = 0;
    float oy = 0;
    switch (dir) {
    case 3:
        ox = std::cos((90 - l) * Degrees) * 32;
        oy = 16 - std::sin((90 - l) * Degrees) * 32;
        break;
    case 1:
        ox = std::cos((270 - l) * Degrees) * 32;
        oy = 16 - std::sin((90 - l) * Degrees) * 32;
        break;
    case 2: oy = 32 - std::sin((90 - l) * Degrees) * 48; break;
    default: oy = -std::sin(l * Degrees) * 4 - 16; break;
    }
    carried->setX(x + ox + 16 - carried->getWidth() / 2);
    carried->setY(y + oy + head->y + 16 - carried->getHeight());
}

} // namespace Brivell
