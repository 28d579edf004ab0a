// What a networked entity asks of the classes built on top of it: the watcher lists of levels and
// the connections of players. The entity calls only through this interface; the owner of levels
// and players installs the implementation (AdvancedLevelObject::setRelay).
#pragma once

namespace Brivell {

class AbstractLevelEntity;
class AdvancedLevelObject;
class ByteBuffer;
class Level;

class INetworkRelay {
public:
    virtual ~INetworkRelay() = default;
    // The entity starts or stops watching the level: introductions and player events.
    virtual void addWatcher(Level& level, AdvancedLevelObject& entity) = 0;
    virtual void removeWatcher(Level& level, AdvancedLevelObject& entity) = 0;
    // Queues the message on the connection of player, an entity of ENTITY_KIND_PLAYER.
    virtual void sendPacket(AbstractLevelEntity& player, const ByteBuffer& message, bool unreliable) = 0;
    // Data that a client gave a script (a trigger's arguments): best effort, behind the rest, and
    // left out for a player whose connection is behind.
    virtual void sendBulk(AbstractLevelEntity& player, const ByteBuffer& message)
    {
        sendPacket(player, message, false);
    }
};

} // namespace Brivell
