// The layer of a player that carries its weapons, flags, save table, selected weapon and the
// lower-cased account name used to find it by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "objects/Player.h"

namespace Brivell {

class NetConnection;

class PlayerClientServer : public Player {
public:
    PlayerClientServer(NetConnection* connection, double x, double y);
    ~PlayerClientServer() override;

    // Damage: hearts fall by it; when they run out, a script takes the death over, or the player
    // dies for five seconds and stands up again with full hearts (objects/PlayerDamage.cpp).
    bool onWasExploded(QuarnExplosion& explosion, const Rectangle& overlap) override;
    bool onTimerExpired(const HashedString& name) override;
    bool hurt(double dx, double dy, double damage) override;
    UserTable* getSaveVars() override { return saveTable.get(); }
    void setUsername(const HashedString& name) override;
    void setFlag(uint32_t hash, std::string_view name) override;
    void unsetFlag(uint32_t hash) override;
    bool flagSet(uint32_t hash) const override;
    bool hasWeapon(std::string_view className) const override;
    int32_t addWeaponObject(IWeapon* weapon) override;
    void removeWeapon(IWeapon* weapon) override;
    IWeapon* addWeapon(const HashedString& className) override;
    void setSelectedWeaponIndex(int32_t index) override { selectedWeaponIndex = index; }
    int32_t getSelectedWeaponIndex() const override { return selectedWeaponIndex; }
    void onWeaponFired(int32_t index) override;
    int32_t getWeaponCount() const override { return int32_t(weapons.size()); }
    IWeapon* getWeapon(int32_t index) const override;

    NetConnection* getConnection() const { return connection; }
    const std::unordered_map<uint32_t, std::string>& getFlags() const { return flags; }
    const HashedString& getLowerUsername() const { return lowerUsername; }
    double getNextPropertySync() const { return nextPropertySync; }

protected:
    NetConnection* connection;
    std::vector<IWeapon*> weapons;
    std::unique_ptr<UserTable> saveTable;
    std::unordered_map<uint32_t, std::string> flags;
    int32_t selectedWeaponIndex = 0;
    double nextPropertySync = 0.0;
    HashedString lowerUsername;
};

// A weapon removed earlier in the tick is still listed until the end of the tick; it is neither
// fired nor saved, or a destroyed weapon would act again or come back at the next login.
[[nodiscard]] bool isLiveWeapon(IWeapon& weapon);

} // namespace Brivell
