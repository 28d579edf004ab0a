// The change callbacks of the client tables of objects and players and of the per-player tables
// of objects: each passes a script write on to the entity that sends it to the clients concerned.
#pragma once

#include "script/UserTable.h"
#include "sgs/sgscript.h"

namespace Brivell {

class AdvancedLevelObject;

class IClientTableHost {
public:
    virtual void onClientTableChanged(sgs_Context* context, sgs_Variable key, sgs_Variable value) = 0;

protected:
    ~IClientTableHost() = default;
};

class IPlayerTableHost {
public:
    virtual void onPlayerTableChanged(
        sgs_Context* context, AdvancedLevelObject& player, sgs_Variable key, sgs_Variable value)
        = 0;

protected:
    ~IPlayerTableHost() = default;
};

class ClientTableCallback final : public UserTable::IUserTableCallBack {
public:
    explicit ClientTableCallback(IClientTableHost& host)
        : host(host)
    {
    }
    void onChanged(sgs_Context* context, sgs_Variable key, sgs_Variable value) override
    {
        host.onClientTableChanged(context, key, value);
    }

private:
    IClientTableHost& host;
};

class PlayerTableCallback final : public UserTable::IUserTableCallBack {
public:
    PlayerTableCallback(IPlayerTableHost& host, AdvancedLevelObject& player)
        : host(host)
        , player(player)
    {
    }
    void onChanged(sgs_Context* context, sgs_Variable key, sgs_Variable value) override
    {
        host.onPlayerTableChanged(context, player, key, value);
    }

private:
    IPlayerTableHost& host;
    AdvancedLevelObject& player;
};

} // namespace Brivell
