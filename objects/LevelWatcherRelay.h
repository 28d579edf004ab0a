// The network relay of a running world: levels introduce their watchers, and messages go out
// through the players' own connections.
#pragma once

#include "objects/INetworkRelay.h"

namespace Brivell {

class LevelWatcherRelay final : public INetworkRelay {
public:
    void addWatcher(Level& level, AdvancedLevelObject& entity) override;
    void removeWatcher(Level& level, AdvancedLevelObject& entity) override;
    void sendPacket(AbstractLevelEntity& player, const ByteBuffer& message, bool unreliable) override;
    void sendBulk(AbstractLevelEntity& player, const ByteBuffer& message) override;
};

} // namespace Brivell
