/*
 * Keeps a networked player's weapons, flags, save table and lower-cased name. Weapons come through
 * a process-wide services pointer that setNpcClassServices installs. addWeapon asks it for a
 * weapon, makes this player the owner and appends it. onWeaponFired hands a listed, live weapon
 * that has a class back to the same services. The destructor detaches every weapon and removes its
 * entity from the engine.
 */
#include "objects/PlayerClientServer.h"

#include <algorithm>

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "objects/Weapons.h"

namespace Brivell {

namespace {

// Null until setNpcClassServices is called; while null, addWeapon returns null and onWeaponFired
// does nothing.
INpcClassServices* npcClassServices = nullptr;

} // namespace

void setNpcClassServices(INpcClassServices* services) { npcClassServices = services; }

INpcClassServices* getNpcClassServices() { return npcClassServices; }

bool isLiveWeapon(IWeapon& weapon) { return !weapon.getWeaponEntity().hasFlags(ENTITY_STATUS_REMOVED); }

PlayerClientServer::PlayerClientServer(NetConnection* connection, double x, double y)
    : Player(x, y)
    , connection(connection)
    , saveTable(std::make_unique<UserTable>(getEngine()->getScriptEngine(), nullptr))
{
}

// Scripts that run while the weapons go (their onDestroyed) must meet neither a half-destroyed
// player nor a list being walked: the script object is detached and the list moved out first.
PlayerClientServer::~PlayerClientServer()
{
    detachScriptObject();
    const std::vector<IWeapon*> held = std::move(weapons);
    weapons.clear();
    MorvaEngine* engine = getEngine();
    for (IWeapon* weapon : held) {
        // The owner is cleared first, so the weapon does not point back at the player being
        // destroyed.
        weapon->setWeaponOwner(nullptr);
        AdvancedLevelObject& entity = weapon->getWeaponEntity();
        // Entities already removed are skipped, so none is removed twice.
        if (!entity.hasFlags(ENTITY_STATUS_REMOVED))
            engine->removeEntity(&entity);
    }
    saveTable.reset();
}

void PlayerClientServer::setUsername(const HashedString& name)
{
    Player::setUsername(name);
    std::string lower(name.text());
    // Only ASCII letters change, so "BoB" becomes "bob" and other bytes stay as they are.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    lowerUsername = HashedString(lower);
}

// Keyed by hash; setting an existing hash replaces its stored name.
void PlayerClientServer::setFlag(uint32_t hash, std::string_view name) { flags[hash] = name; }

void PlayerClientServer::unsetFlag(uint32_t hash) { flags.erase(hash); }

bool PlayerClientServer::flagSet(uint32_t hash) const { return flags.contains(hash); }

bool PlayerClientServer::hasWeapon(std::string_view className) const
{
    // Matches by the hash of the class name; weapons without a class never match.
    const uint32_t hash = stridedHash(className);
    return std::any_of(weapons.begin(), weapons.end(), [hash](IWeapon* weapon) {
        const NpcClass* npcClass = weapon->getWeaponClass();
        return npcClass && npcClass->getName().hash() == hash;
    });
}

int32_t PlayerClientServer::addWeaponObject(IWeapon* weapon)
{
    // The new weapon's index is its position at append time: with 3 weapons listed, it gets 3.
    const int32_t index = int32_t(weapons.size());
    weapon->setWeaponIndex(index);
    weapons.push_back(weapon);
    return index;
}

// The weapons behind move up; their indices stay as they were, as clients know them.
void PlayerClientServer::removeWeapon(IWeapon* weapon)
{
    const auto it = std::find(weapons.begin(), weapons.end(), weapon);
    if (it != weapons.end())
        weapons.erase(it);
}

IWeapon* PlayerClientServer::addWeapon(const HashedString& className)
{
    INpcClassServices* services = getNpcClassServices();
    IWeapon* weapon = services ? services->makeWeapon(className) : nullptr;
    if (!weapon)
        return nullptr;
    weapon->setWeaponOwner(this);
    (void)addWeaponObject(weapon);
    return weapon;
}

void PlayerClientServer::onWeaponFired(int32_t index)
{
    IWeapon* weapon = getWeapon(index);
    INpcClassServices* services = getNpcClassServices();
    // Nothing happens for an out-of-range index, missing services, a weapon without a class, or a
    // removed weapon entity.
    if (!weapon || !services || !weapon->getWeaponClass() || !isLiveWeapon(*weapon))
        return;
    services->fireWeapon(*weapon, *this);
}

IWeapon* PlayerClientServer::getWeapon(int32_t index) const
{
    // getWeapon looks up by position in the list; negative and past-the-end indices give null.
    if (index < 0 || index >= int32_t(weapons.size()))
        return nullptr;
    return weapons[size_t(index)];
}

} // namespace Brivell
