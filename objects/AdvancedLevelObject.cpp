/*
 * Holds the core state of a networked entity: carrying links, speeds, attributes, property change
 * marks and stamps, and the acquaintance maps that record which viewers have seen it and when.
 * introduceTo uses markKnown to get a viewer's last-seen time and compares it with lastChangeTime,
 * which only stamps and forced marks advance, to choose between creation data, a refresh or
 * nothing. markPropertyChanged queues ids and activates the entity so the engine sends them on a
 * later update. Every instance shares one relay pointer set through setRelay; while it is null,
 * packets are skipped but maps are still kept. onRemoved and the destructor both unlink the
 * two-way acquaintance maps.
 */
#include "objects/AdvancedLevelObject.h"

#include <algorithm>

#include "core/ByteBuffer.h"
#include "core/Console.h"
#include "core/MessageTypes.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/ScriptArithmetic.h"
#include "objects/INetworkRelay.h"

namespace Brivell {

namespace {

// Shared by all instances; null until setRelay is called, and every send checks it first.
INetworkRelay* networkRelay = nullptr;

const HashedString& clearChatTimer()
{
    // A function-local static, built once on first use and compared by value in onTimerExpired.
    static const HashedString name("_clearChat");
    return name;
}

} // namespace

const AttributeKeys& attributeKeys()
{
    // Aggregate initialisation fills the members in declaration order, so this list must follow
    // the order of the fields in AttributeKeys.
    static const AttributeKeys keys {
        stridedHash("rupees"),
        stridedHash("bombs"),
        stridedHash("arrows"),
        stridedHash("hearts"),
        stridedHash("fullHearts"),
        stridedHash("glovePower"),
        stridedHash("swordPower"),
        stridedHash("shieldPower"),
        stridedHash("carryPower"),
        stridedHash("pullPower"),
        stridedHash("pushPower"),
    };
    return keys;
}

AdvancedLevelObject::AdvancedLevelObject(Level* level, double x, double y, uint32_t width, uint32_t height)
    : NetworkEntity(level, x, y)
    , width(width)
    , height(height)
{
}

AdvancedLevelObject::~AdvancedLevelObject()
{
    watchedLevels.reset();
    throwFlight.reset();
    linearMove.reset();
    // Runs last so that no other entity's knownBy or knows keeps a pointer to this one after it is
    // destroyed.
    unlinkAcquaintances();
}

void AdvancedLevelObject::setRelay(INetworkRelay* relay) { networkRelay = relay; }

INetworkRelay* AdvancedLevelObject::getRelay() { return networkRelay; }

double AdvancedLevelObject::now() { return getEngine()->getGameCycles(); }

bool AdvancedLevelObject::blocksMovement(AbstractLevelEntity*)
{
    // Only a solid entity that is neither carried nor in a throw flight blocks movers.
    return !carrier && !throwFlight && isSolid();
}

bool AdvancedLevelObject::isNetworkEntity() const { return true; }

bool AdvancedLevelObject::needsNetworkId() const { return true; }

bool AdvancedLevelObject::onTimerExpired(const HashedString& name)
{
    // Any other timer name returns false and leaves the chat unchanged.
    if (!(name == clearChatTimer()))
        return false;
    setChat({});
    return true;
}

void AdvancedLevelObject::drawOverlay(DrawList&, const IRectangle&, double atX, double atY)
{
    // width / 2 is integer division on uint32_t: a width of 33 centres the text 16 pixels in,
    // drawn 16 pixels above the entity.
    if (!chat.empty())
        getEngine()->drawText(chat, atX + width / 2, atY - 16, 9.0);
}

// A carried entity draws above everything of its layer; lower entities draw over higher ones.
double AdvancedLevelObject::getDrawDepth() const
{
    // y / 1000000 orders entities within a layer: on layer 2 at y 480, a carried entity gets
    // 2.90048, and an uncarried one with no offset gets 2.00048.
    if (carrier)
        return layer + 0.9 + y / 1000000;
    return getDepthOffset() + layer + y / 1000000;
}

void AdvancedLevelObject::writeFullState(AdvancedLevelObject*, ByteBuffer&) { }

void AdvancedLevelObject::writeStateSince(AdvancedLevelObject*, ByteBuffer&, double) { }

void AdvancedLevelObject::writeChangedProperties(AdvancedLevelObject*, ByteBuffer&, double) { }

void AdvancedLevelObject::startLinearMove(double vx, double vy, double duration)
{
    // The move starts from the current position with nothing elapsed; activating the entity makes
    // the engine advance it.
    linearMove = std::make_unique<LinearMove>(LinearMove {x, y, 0.0, vx, vy, duration});
    getEngine()->activateEntity(this);
}

bool AdvancedLevelObject::hasOwner() const { return false; }

void AdvancedLevelObject::setColor(uint32_t, uint32_t) { }

void AdvancedLevelObject::applyColors() { }

uint32_t AdvancedLevelObject::getDir() const { return dir; }

void AdvancedLevelObject::setDir(uint32_t newDir) { dir = newDir; }

bool AdvancedLevelObject::setAni(std::string_view) { return false; }

// Keeps both links of a pair and stamps the carrying properties of everyone involved; the new
// state travels in messages of its own, so nothing is marked.
void AdvancedLevelObject::setCarried(AdvancedLevelObject* entity)
{
    // Re-setting the same entity and carrying oneself are both ignored.
    if (entity == carried || entity == this)
        return;
    // Walks up from this entity's carrier. If A carries B and B is asked to carry A, the walk
    // meets A as B's carrier and refuses.
    for (const AdvancedLevelObject* up = entity ? carrier : nullptr; up; up = up->carrier) {
        if (up == entity)
            return;
    }
    // The entity is first released by its old carrier, so it is never carried twice; that call
    // clears both links on the old side.
    if (entity && entity->carrier)
        entity->carrier->setCarried(nullptr);
    // This entity is stamped even when it only drops what it carried.
    stampPropertyChange(PROP_CARRIED);
    if (carried) {
        // The previously carried entity loses its back link before the new one is linked.
        carried->carrier = nullptr;
        carried->stampPropertyChange(PROP_CARRIER);
    }
    carried = entity;
    if (entity) {
        entity->carrier = this;
        entity->stampPropertyChange(PROP_CARRIER);
    }
}

bool AdvancedLevelObject::setHSpeed(double v)
{
    // An unchanged speed returns false and sets no moved flag.
    if (v == hspeed)
        return false;
    setFlags(ENTITY_STATUS_MOVED);
    hspeed = v;
    return true;
}

bool AdvancedLevelObject::setVSpeed(double v)
{
    if (v == vspeed)
        return false;
    setFlags(ENTITY_STATUS_MOVED);
    vspeed = v;
    return true;
}

void AdvancedLevelObject::setChat(std::string_view text) { chat = text; }

UserTable* AdvancedLevelObject::getSaveVars() { return nullptr; }

void AdvancedLevelObject::onThrowLanded(AdvancedLevelObject*) { }

void AdvancedLevelObject::setDepthOffset(double d) { depthOffset = d; }

double AdvancedLevelObject::getDepthOffset() const { return depthOffset; }

void AdvancedLevelObject::setReceivedVelocity(double vx, double vy)
{
    receivedVelocityX = vx;
    receivedVelocityY = vy;
}

void AdvancedLevelObject::setSize(uint32_t newWidth, uint32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    setFlags(ENTITY_STATUS_MOVED);
}

int64_t AdvancedLevelObject::getAttributeInt(uint32_t hash) const
{
    // A missing attribute reads as 0; a bool gives 1 or 0, and a real is truncated by
    // truncateToScriptInt.
    const auto it = attributes.find(hash);
    if (it == attributes.end())
        return 0;
    struct {
        int64_t operator()(bool b) const { return b ? 1 : 0; }
        int64_t operator()(int64_t i) const { return i; }
        int64_t operator()(double d) const { return truncateToScriptInt(d); }
    } asInt;
    return std::visit(asInt, it->second);
}

double AdvancedLevelObject::getAttributeReal(uint32_t hash, double defaultValue) const
{
    const auto it = attributes.find(hash);
    if (it == attributes.end())
        return defaultValue;
    // A missing attribute gives defaultValue; a bool converts to 1.0 or 0.0.
    return std::visit([](auto v) { return double(v); }, it->second);
}

void AdvancedLevelObject::setAttributeInt(uint32_t hash, int64_t value) { attributes[hash] = value; }

void AdvancedLevelObject::setAttributeReal(uint32_t hash, double value) { attributes[hash] = value; }

void AdvancedLevelObject::markPropertyChanged(uint32_t id, bool force)
{
    // One entry per id: marking again keeps the id's first position but overwrites its force flag,
    // so a later unforced mark clears an earlier forced one.
    const auto it = std::find_if(changedProperties.begin(), changedProperties.end(),
        [id](const auto& entry) { return entry.first == id; });
    if (it != changedProperties.end())
        it->second = force;
    else
        changedProperties.emplace_back(uint8_t(id), force);
    getEngine()->activateEntity(this);
}

void AdvancedLevelObject::stampPropertyChange(uint32_t id)
{
    // lastChangeTime advances for any id; the per-id time is kept only for ids up to
    // PropertyIdMax.
    lastChangeTime = now();
    if (id <= PropertyIdMax)
        propertyChangeTimes[id] = lastChangeTime;
}

bool AdvancedLevelObject::isPropertyMarked(uint32_t id) const
{
    return std::any_of(changedProperties.begin(), changedProperties.end(),
        [id](const auto& entry) { return entry.first == id; });
}

double AdvancedLevelObject::getPropertyChangeTime(uint32_t id) const
{
    // Ids beyond the table read as 0.0, which is "never changed".
    return id <= PropertyIdMax ? propertyChangeTimes[id] : 0.0;
}

double AdvancedLevelObject::markKnown(AdvancedLevelObject& viewer)
{
    const double time = now();
    // try_emplace inserts only for a new viewer. A new viewer gets 0.0 and the reverse link; a
    // known one seen at 120, marked at 150, returns 120 and stores 150.
    const auto [it, inserted] = knownBy.try_emplace(&viewer, time);
    if (inserted) {
        viewer.knows.insert(this);
        return 0.0;
    }
    return std::exchange(it->second, time);
}

void AdvancedLevelObject::refreshKnown(AdvancedLevelObject& viewer)
{
    const auto it = knownBy.find(&viewer);
    // Only refreshes an existing acquaintance; it never creates one or touches the viewer's knows.
    if (it != knownBy.end())
        it->second = now();
}

bool AdvancedLevelObject::forgetKnown(AdvancedLevelObject& viewer)
{
    if (knownBy.erase(&viewer) == 0)
        return false;
    // The reverse index is only touched when an entry was actually erased.
    viewer.knows.erase(this);
    return true;
}

double AdvancedLevelObject::getKnownTime(const AdvancedLevelObject& viewer) const
{
    // The map's key is a non-const pointer, so the const viewer is cast only for the lookup.
    const auto it = knownBy.find(const_cast<AdvancedLevelObject*>(&viewer));
    return it == knownBy.end() ? 0.0 : it->second;
}

// First sight: creation data. Seen before: the changes remembered since, when there are any. Only
// forced marks and stamps advance lastChangeTime, so a transient change never reaches late viewers.
// The meeting may remove either side (an object's onPlayerKnown); a removed entity is introduced to
// nobody, since its network id is already free and no removal message would follow.
AdvancedLevelObject::Introduction AdvancedLevelObject::introduceTo(
    AdvancedLevelObject& viewer, ByteBuffer& message)
{
    const double lastSeen = markKnown(viewer);
    if (hasFlags(ENTITY_STATUS_REMOVED) || viewer.hasFlags(ENTITY_STATUS_REMOVED))
        return Introduction::Nothing;
    // 0.0 from markKnown means first sight.
    if (lastSeen <= 0.0) {
        message = ByteBuffer(SERVER_PACKET_ENTITY_CREATE);
        writeFullState(&viewer, message);
        return Introduction::Create;
    }
    // Changed at 100 and last seen at 120 sends nothing; changed at 130 sends a refresh of what
    // changed since 120.
    if (lastChangeTime <= lastSeen)
        return Introduction::Nothing;
    message = ByteBuffer(SERVER_PACKET_ENTITY_REFRESH);
    message.writeU24(networkId);
    writeStateSince(&viewer, message, lastSeen);
    return Introduction::Refresh;
}

void AdvancedLevelObject::sendToKnown(const ByteBuffer& message, bool unreliable)
{
    if (!networkRelay)
        return;
    size_t sent = 0;
    for (const auto& [viewer, time] : knownBy) {
        // Only player viewers receive packets; other viewers stay in knownBy without being sent
        // anything.
        if (viewer->getKind() != ENTITY_KIND_PLAYER)
            continue;
        networkRelay->sendPacket(*viewer, message, unreliable);
        ++sent;
    }
    // One line per send, not per viewer: a level of hundreds of players would print that many.
    if (getKind() == ENTITY_KIND_PLAYER && sent > 0)
        consoleLine(ConsoleSource::charged(), "Send to known: %zu viewers", sent);
}

// The removal notice: player viewers are told, every viewer forgets the entity, the carrying links
// and the watched levels are dropped, and the maps in which the entity is itself a viewer forget it.
void AdvancedLevelObject::onRemoved()
{
    // Built once and sent unchanged to each player viewer.
    ByteBuffer notice(SERVER_PACKET_ENTITY_REMOVED);
    notice.writeU24(networkId);
    for (const auto& [viewer, time] : knownBy) {
        if (viewer->getKind() == ENTITY_KIND_PLAYER && networkRelay)
            networkRelay->sendPacket(*viewer, notice, false);
        // As the receiver, the viewer drops this entity from its own knownBy, and this entity's
        // knows loses the viewer; this entity's own knownBy is cleared by unlinkAcquaintances at
        // the end.
        viewer->forgetKnown(*this);
    }
    if (carrier)
        carrier->setCarried(nullptr);
    if (carried)
        setCarried(nullptr);
    if (watchedLevels) {
        // The set is moved out and the member reset before any removeWatcher call, so the loop
        // walks a local set that those calls cannot change.
        const LevelSet levels = std::move(*watchedLevels);
        watchedLevels.reset();
        if (networkRelay)
            for (Level* level : levels)
                networkRelay->removeWatcher(*level, *this);
    }
    // forgetKnown erases from knows, so the loop needs a local copy; the moved-from set is in a
    // valid but unspecified state, hence the clear.
    const std::unordered_set<AdvancedLevelObject*> holders = std::move(knows);
    knows.clear();
    for (AdvancedLevelObject* holder : holders)
        holder->forgetKnown(*this);
    unlinkAcquaintances(); // whatever an override of forgetKnown left behind
}

void AdvancedLevelObject::unlinkAcquaintances()
{
    // Both directions are cleared: each viewer's reverse index, then each holder's map entry for
    // this entity.
    for (const auto& [viewer, time] : knownBy)
        viewer->knows.erase(this);
    knownBy.clear();
    for (AdvancedLevelObject* holder : knows)
        holder->knownBy.erase(this);
    knows.clear();
}

} // namespace Brivell
