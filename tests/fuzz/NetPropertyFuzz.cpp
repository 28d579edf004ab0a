// Feeds property messages as a client would send them to the readers of objects and players and
// to the filter in front of a player's reader, then writes every property of the result. The first
// byte picks the reader and whether ids are read as forced (skipped).
#include <cstddef>
#include <cstdint>

#include "../objects/TestNetWorld.h"

using namespace Brivell;

namespace {

TestNetEngine& engine()
{
    static TestNetEngine* instance = new TestNetEngine; // lives for the whole run
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    TestNetEngine& e = engine();
    auto* object = new TestObject;
    auto* player = new TestPlayer;
    auto* other = new TestObject; // a carry target the player knows
    for (AbstractLevelEntity* entity : {static_cast<AbstractLevelEntity*>(object),
             static_cast<AbstractLevelEntity*>(player), static_cast<AbstractLevelEntity*>(other)})
        if (!e.addEntity(entity, false))
            return 0;
    other->setAttributeInt(attributeKeys().carryPower, -1);
    other->markKnown(*player);

    const uint8_t mode = data[0];
    ByteBuffer in(data + 1, uint32_t(size - 1));
    while (in.bytesLeft() > 0) {
        const uint32_t id = in.readU8();
        const bool skip = (mode & 4) != 0 && id % 3 == 0;
        bool read = false;
        switch (mode % 3) {
        case 0: read = object->readProperty(id, in, skip); break;
        case 1: read = player->readProperty(id, in, skip); break;
        default: read = player->readFromClient(id, in, skip); break;
        }
        if (!read)
            break;
    }
    ByteBuffer out;
    for (uint32_t id = 0; id <= PropertyIdMax; ++id) {
        (void)object->writeProperty(id, out, player);
        (void)player->writeProperty(id, out, nullptr);
    }
    for (AbstractLevelEntity* entity : {static_cast<AbstractLevelEntity*>(object),
             static_cast<AbstractLevelEntity*>(player), static_cast<AbstractLevelEntity*>(other)})
        e.removeEntity(entity);
    e.deleteRemovedEntities();
    return 0;
}
