// What a player needs of the scriptable objects made from NPC classes: the weapons it holds and the
// classes of the objects it meets. The scriptable objects install the implementation
// (setNpcClassServices); until then no weapon can be made and no object has a class.
#pragma once

#include <cstdint>
#include <string>

#include "core/HashedString.h"

namespace Brivell {

class AdvancedLevelObject;
class NpcClass;
class Player;

// A weapon as its holder sees it: a scriptable object of a class, held outside every level.
class IWeapon {
public:
    virtual AdvancedLevelObject& getWeaponEntity() = 0;
    // Null for a weapon without a class.
    virtual NpcClass* getWeaponClass() const = 0;
    virtual const std::string& getWeaponName() const = 0;
    virtual int32_t getWeaponIndex() const = 0;
    virtual void setWeaponIndex(int32_t index) = 0;
    // The holder; null when the weapon has none (any more).
    virtual void setWeaponOwner(Player* owner) = 0;

protected:
    ~IWeapon() = default;
};

class INpcClassServices {
public:
    virtual ~INpcClassServices() = default;
    // The class of a networked object; null for players and objects without one.
    virtual NpcClass* getObjectClass(AdvancedLevelObject& object) = 0;
    // A new weapon of the class, held (in no level), with the class's weapon name, handed to the
    // engine deferred; null when the class does not exist or cannot be loaded.
    virtual IWeapon* makeWeapon(const HashedString& className) = 0;
    // Runs the class's server function "onWeaponFired" with the weapon as this and holder as its
    // argument, when the class has one and scripts run.
    virtual void fireWeapon(IWeapon& weapon, Player& holder) = 0;
};

void setNpcClassServices(INpcClassServices* services);
[[nodiscard]] INpcClassServices* getNpcClassServices();

} // namespace Brivell
