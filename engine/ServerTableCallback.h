// Passes every script write to the shared table `server` on to the engine, which tells the players.
#pragma once

#include "engine/IServerTableHost.h"
#include "script/UserTable.h"

namespace Brivell {

class ServerTableCallback : public UserTable::IUserTableCallBack {
public:
    explicit ServerTableCallback(IServerTableHost* host)
        : host(host)
    {
    }
    void onChanged(sgs_Context*, sgs_Variable key, sgs_Variable value) override
    {
        host->onServerTableChanged(key, value);
    }

private:
    IServerTableHost* host;
};

} // namespace Brivell
