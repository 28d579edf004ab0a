/*
 * Builds the base player and gives it what every player has: an animation with six body colours,
 * an "AI" timer, a client table, and a script object and dict that are released when the player
 * goes. Timers it does not know go to the base object first, then to the player-timer game event.
 * Drawing adds a landing shadow while jumping and blinks the body while hurt. Property reads and
 * writes try the shared player rows before the base object. Flag, weapon, file and network
 * operations are empty defaults here.
 */
#include "objects/Player.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "core/MessageTypes.h"
#include "core/Names.h"
#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "engine/ScriptGlobals.h"
#include "level/Level.h"
#include "objects/ForceCounter.h"
#include "objects/ObjectEvents.h"
#include "objects/PlayerPropertyRows.h"
#include "objects/ScriptableLevelObject.h"
#include "objects/Weapons.h"
#include "script/SerializedValue.h"

namespace Brivell {

namespace {

// A function-local static, so the name is hashed once and the reference stays valid for
// onTimerExpired to compare against.
const HashedString& hideNickTimer()
{
    static const HashedString name("HIDE_NICK");
    return name;
}

const HashedString& aiTimer()
{
    static const HashedString name("AI");
    return name;
}

// The delay before the first "AI" expiry, in the same units as the later 4000 to 7999 delays.
constexpr int32_t FirstAiDelay = 2000;

// Where a jump that started at (x, y) lands, relative to its start, by direction.
constexpr double JumpLandingDy[4] = {-80, 32, 112, 32};

} // namespace

Player::Player(double x, double y)
    : AdvancedLevelObject(nullptr, x, y, 32, 32)
    , aniInstance(getEngine()->getResourceManager())
{
    // action is -1 while onActionChange runs, so the handler sees a change away from no action;
    // inside the constructor the call reaches Player's own onActionChange, never a derived one.
    action = -1;
    (void)onActionChange(ACTION_IDLE);
    action = ACTION_IDLE;
    movementFlags = 2; // sliding along walls
    dir = 2;
    setFlags(ENTITY_STATUS_WANTS_UPDATE);
    depthOffset = 0.1;
    // After the first expiry the timer is set again only while PLAYER_FLAG_WANDER is on, so
    // clearing the flag ends the cycle.
    setTimer(aiTimer(), FirstAiDelay);
    applyColors();
    enableEvents(OBJECT_EVENT_WAS_PELT); // thrown objects in flight hit only such entities
    MorvaEngine* engine = getEngine();
    sgs_Context* C = engine->getScriptEngine();
    clientTable = std::make_unique<UserTable>(C, std::make_unique<ClientTableCallback>(*this));
    // Stored as AdvancedLevelObject* because loadThis casts the data back to that type; with
    // several bases, a Player* passed through void* would not be adjusted.
    sgs_CreateObject(
        C, &scriptObject, static_cast<AdvancedLevelObject*>(this), &engine->getScriptTypes().player.record());
    sgs_CreateDict(C, &scriptDict, 0);
}

Player::~Player()
{
    deletePlayerTablesOf(*this); // tables made for the player after its removal
    detachScriptObject();
    sgs_Context* C = getEngine()->getScriptEngine();
    sgs_Release(C, &scriptDict);
    clientTable.reset();
}

// Objects keep tables for players they never met: those go with the player too, or a later player
// at the same address would receive them.
void Player::onRemoved()
{
    deletePlayerTablesOf(*this);
    AdvancedLevelObject::onRemoved();
}

void Player::detachScriptObject()
{
    // Guard that lets the destructor call this after it has already run.
    if (scriptObject.type == SGS_VT_NULL)
        return;
    // Clearing the data first means scripts still holding the object get null from loadThis, so
    // the common methods do nothing.
    sgs_SetObjectDataP(&scriptObject, nullptr);
    sgs_Release(getEngine()->getScriptEngine(), &scriptObject);
    scriptObject = sgs_MakeNull();
}

bool Player::blocksMovement(AbstractLevelEntity*)
{
    // A carried or flying player never blocks.
    if (carrier || throwFlight)
        return false;
    // Hurt or dying players can be walked through.
    return isSolid() && hurtTimer <= 0 && action != ACTION_DIE;
}

void Player::onAdded() { onEnterLevel(); }

bool Player::onTimerExpired(const HashedString& name)
{
    if (name == hideNickTimer()) {
        clearPlayerFlags(PLAYER_FLAG_SHOW_NICKNAME);
        return true;
    }
    if (name == aiTimer()) {
        // Each speed is rand() % 10 - 5, so -5 to 4; the next expiry comes 4000 to 7999 later.
        if (playerFlags & PLAYER_FLAG_WANDER) {
            (void)setHSpeed(std::rand() % 10 - 5);
            (void)setVSpeed(std::rand() % 10 - 5);
            setTimer(aiTimer(), std::rand() % 4000 + 4000);
        }
        return true;
    }
    // Returns false only when neither the base object nor a player-timer event handler takes the
    // name.
    if (AdvancedLevelObject::onTimerExpired(name))
        return true;
    MorvaEngine* engine = getEngine();
    if (!engine->hasGameEvent(GAME_EVENT_PLAYER_TIMER))
        return false;
    sgs_Context* C = engine->getScriptEngine();
    // args[0] is only borrowed; just the new string in args[1] is released afterwards.
    sgs_Variable args[2] = {scriptObject, sgs_MakeNull()};
    sgs_InitStringBuf(C, &args[1], name.c_str(), sgs_SizeVal(name.text().size()));
    (void)engine->fireGameEvent(GAME_EVENT_PLAYER_TIMER, 2, args);
    sgs_Release(C, &args[1]);
    return true;
}

// Client drawing: the landing shadow of a jump, then the body (blinking while hurt) and its shadow.
void Player::draw(DrawList& drawList, const IRectangle& view, double atX, double atY, double depth)
{
    // No shadow during the first part of a direction-0 jump (timer above 16). Example: jumpDir 1,
    // jumpStartY 100, height 32 gives landingY 100 + 32 + 32 = 164.
    if (jumpTimer > 0 && !(jumpDir == 0 && jumpTimer > 16)) {
        const double landingY = jumpStartY + JumpLandingDy[jumpDir & 3] + height;
        // Only direction 2 keeps the start x; the others follow the current x.
        const double centreX = (jumpDir == 2 ? jumpStartX : x) + width / 2.0;
        getEngine()->drawShadow(drawList, view, centreX, landingY, width, depth);
    }
    // The floor of half the cycle count decides: cycles 0 and 1 give 0 (hidden), 2 and 3 give 1
    // (shown), so the body blinks every two cycles.
    const bool blinkedOut = hurtTimer > 0 && int64_t(getEngine()->getGameCycles() * 0.5) % 2 == 0;
    if (!blinkedOut)
        aniInstance.draw(drawList, atX, atY, int(dir), depth, true, false);
    // The shadow is drawn even while the body is blinked out.
    aniInstance.draw(drawList, atX, atY, int(dir), layer + 0.01, false, true);
}

void Player::updateAnimation(double dt) { aniInstance.update(dt); }

void Player::drawOverlay(DrawList& drawList, const IRectangle& view, double atX, double atY)
{
    AdvancedLevelObject::drawOverlay(drawList, view, atX, atY);
    if ((playerFlags & PLAYER_FLAG_SHOW_NICKNAME) && !nickname.empty())
        getEngine()->drawText(nickname, atX + width / 2, atY + 48, 9.0);
}

void Player::releaseResources() { aniInstance.releaseResources(); }

void Player::onLeaveLevel() { jumpTimer = 0; }

void Player::onEnterLevel()
{
    if (!level)
        return;
    getEngine()->activateEntity(this);
    (void)updateWatchedLevels(true);
}

bool Player::onWasHit(const Rectangle&, AbstractLevelEntity*, double) { return true; }

void Player::setColor(uint32_t index, uint32_t rgba)
{
    // Indexes of 6 or more are ignored.
    if (index < ColorCount)
        bodyColors[index] = rgba;
}

void Player::applyColors()
{
    aniInstance.setBodyColoursOn(true);
    for (uint32_t i = 0; i < ColorCount; ++i) {
        const uint32_t c = bodyColors[i];
        // RGBA unpacks high byte first: 0xFF0000FF becomes {255, 0, 0, 255}.
        aniInstance.setBodyColour(int(i), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
}

bool Player::writeProperty(uint32_t id, ByteBuffer& out, AdvancedLevelObject* viewer)
{
    // An empty optional means the id is not a player row, so the base object handles it.
    if (const std::optional<bool> done = writePlayerProperty(*this, id, out))
        return *done;
    return AdvancedLevelObject::writeProperty(id, out, viewer);
}

bool Player::readProperty(uint32_t id, ByteBuffer& in, bool skip)
{
    if (const std::optional<bool> done = readPlayerProperty(*this, id, in, skip))
        return *done;
    return AdvancedLevelObject::readProperty(id, in, skip);
}

// An animation set directly ends the action, so that setting the old action again counts.
bool Player::setAni(std::string_view spec)
{
    action = -1;
    return aniInstance.setAni(spec);
}

void Player::forceProperty(uint32_t) { }

void Player::setUsername(const HashedString& name) { username = name; }

bool Player::setAction(int32_t newAction)
{
    // Setting the current action again calls no handler and returns false.
    if (newAction == action)
        return false;
    (void)onActionChange(newAction);
    action = newAction;
    // Dying stops all movement at once.
    if (newAction == ACTION_DIE) {
        (void)setHSpeed(0);
        (void)setVSpeed(0);
    }
    return true;
}

void Player::setNickname(std::string_view text) { nickname = text; }

void Player::setHead(const HashedString& image)
{
    aniInstance.setAttribute(names().head, image);
    markPropertyChanged(PROP_HEAD, true);
}

bool Player::onActionChange(int32_t) { return false; }

// With these defaults no flag is ever set, no weapon is held and the selected index is always 0.
void Player::setFlag(uint32_t, std::string_view) { }

void Player::unsetFlag(uint32_t) { }

bool Player::flagSet(uint32_t) const { return false; }

// With the default index and handler this does nothing.
void Player::fireSelectedWeapon() { onWeaponFired(getSelectedWeaponIndex()); }

bool Player::hasWeapon(std::string_view) const { return false; }

int32_t Player::addWeaponObject(IWeapon*) { return -1; }

void Player::removeWeapon(IWeapon*) { }

IWeapon* Player::addWeapon(const HashedString&) { return nullptr; }

void Player::setSelectedWeaponIndex(int32_t) { }

int32_t Player::getSelectedWeaponIndex() const { return 0; }

void Player::onWeaponFired(int32_t) { }

int32_t Player::getWeaponCount() const { return 0; }

IWeapon* Player::getWeapon(int32_t) const { return nullptr; }

ByteBuffer Player::takeChangedProperties()
{
    ByteBuffer out;
    // Each changed id is followed by its bytes as seen by no particular viewer; the list is
    // cleared afterwards, so each change is sent once.
    for (const auto& [id, force] : changedProperties) {
        out.writeU8(id);
        out.appendBuffer(getPropertyBytes(id, nullptr));
    }
    changedProperties.clear();
    return out;
}

ByteBuffer Player::getPropertyBytes(uint32_t id, AdvancedLevelObject* viewer)
{
    ByteBuffer out;
    out.reserve(200);
    (void)writeProperty(id, out, viewer);
    return out;
}

bool Player::loadFromFile() { return false; }

bool Player::saveToFile() { return false; }

void Player::sendPacket(const ByteBuffer&, bool) { }

void Player::sendBulk(const ByteBuffer&) { }

void Player::sendNpcClass(NpcClass&) { }

std::string_view Player::getNpcClassName(const NpcClass& npcClass) const { return npcClass.getName().text(); }

void Player::bumpForceCounter() { Brivell::bumpForceCounter(*this, forceCounter); }

// Message 34 goes to every player in the levels this player watches, itself included; later
// viewers get the table through property 57, whose change time is stamped either way.
void Player::onClientTableChanged(sgs_Context*, sgs_Variable key, sgs_Variable value)
{
    // Keys that are not strings are dropped without stamping the property.
    if (key.type != SGS_VT_STRING)
        return;
    sgs_Context* C = getEngine()->getScriptEngine();
    ByteBuffer message(SERVER_PACKET_CLIENT_TABLE);
    message.writeU24(networkId);
    message.writeString(std::string_view(sgs_GetStringPtrP(&key), size_t(sgs_GetStringSizeP(&key))), 1);
    // A value that fails to serialize sends no message, but the change is still stamped below.
    if (const std::optional<std::string> bytes = serializeScriptValue(C, value)) {
        message.append(bytes->data(), uint32_t(bytes->size()));
        for (Level* watched : updateWatchedLevels(false))
            for (AbstractLevelEntity* player : watched->getPlayers())
                static_cast<Player*>(player)->sendPacket(message, false);
    }
    stampPropertyChange(PROP_CLIENT_TABLE);
}

} // namespace Brivell
