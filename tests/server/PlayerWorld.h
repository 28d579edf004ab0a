// Server players on real connections over loopback, in a real level of the server engine, with
// stand-in NPC classes and weapons; what each client receives is read with the test client.
#pragma once

#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "core/HashedString.h"
#include "core/MessageTypes.h"
#include "engine/GetEngine.h"
#include "engine/NpcClass.h"
#include "level/Level.h"
#include "objects/Weapons.h"
#include "script/UserTable.h"
#include "server/MorvaServer.h"
#include "server/NetConnection.h"
#include "server/PlayerServer.h"
#include "tests/support/PlainNetObject.h"
#include "tests/support/TestClient.h"

namespace Brivell::Testing {

// A class as a class file of these lines (after the signature) makes it.
inline std::unique_ptr<NpcClass> makeClass(const char* name, std::vector<std::string> lines)
{
    auto made = std::make_unique<NpcClass>(HashedString(name));
    std::vector<NpcClassSource> sources;
    lines.insert(lines.begin(), "NPC001");
    EXPECT_TRUE(made->readLines(lines, sources));
    made->setLoaded();
    return made;
}

// A networked object that counts the player events it hears and may have a class.
class WorldObject : public PlainNetObject {
public:
    WorldObject(Level* level, double x, double y)
        : PlainNetObject(ENTITY_KIND_OBJECT, level, x, y, 16)
    {
    }
    void writeFullState(AdvancedLevelObject*, ByteBuffer& out) override
    {
        out.writeU8(ENTITY_KIND_OBJECT);
        out.writeU24(networkId);
    }
    void writeStateSince(AdvancedLevelObject*, ByteBuffer& out, double) override { out.writeU8(0xEE); }
    bool onPlayerEnters(Player&) override { return ++enters, true; }
    bool onPlayerLeaves(Player&) override { return ++leaves, true; }
    bool onPlayerTouchesMe(Player&) override { return ++touches, true; }
    void events(uint32_t bits) { enableEvents(bits); }

    NpcClass* npcClass = nullptr;
    int enters = 0, leaves = 0, touches = 0;
};

class FakeWeapon : public WorldObject, public IWeapon {
public:
    explicit FakeWeapon(NpcClass* of)
        : WorldObject(nullptr, 0, 0)
        , saveVars(getEngine()->getScriptEngine(), nullptr)
    {
        npcClass = of;
        setFlags(ENTITY_STATUS_HELD);
    }
    ~FakeWeapon() override
    {
        if (owner)
            owner->removeWeapon(this);
    }
    UserTable* getSaveVars() override { return &saveVars; }
    AdvancedLevelObject& getWeaponEntity() override { return *this; }
    NpcClass* getWeaponClass() const override { return npcClass; }
    const std::string& getWeaponName() const override { return weaponName; }
    int32_t getWeaponIndex() const override { return index; }
    void setWeaponIndex(int32_t i) override { index = i; }
    void setWeaponOwner(Player* p) override { owner = p; }

    UserTable saveVars;
    std::string weaponName = "Sword of Test";
    int32_t index = -1;
    Player* owner = nullptr;
};

class FakeClassServices : public INpcClassServices {
public:
    FakeClassServices() { setNpcClassServices(this); }
    ~FakeClassServices() override { setNpcClassServices(nullptr); }
    NpcClass* getObjectClass(AdvancedLevelObject& object) override
    {
        auto* world = dynamic_cast<WorldObject*>(&object);
        return world ? world->npcClass : nullptr;
    }
    IWeapon* makeWeapon(const HashedString& className) override
    {
        const auto it = classes.find(className.text());
        if (it == classes.end())
            return nullptr;
        auto* weapon = new FakeWeapon(it->second.get());
        if (!getEngine()->addEntity(weapon, true))
            return nullptr;
        return weapon;
    }
    void fireWeapon(IWeapon& weapon, Player& holder) override { fired.emplace_back(&weapon, &holder); }

    std::map<std::string, std::unique_ptr<NpcClass>, std::less<>> classes;
    std::vector<std::pair<IWeapon*, Player*>> fired;
};

// One client of the world: its player on the server side and its test client on the other.
struct Seat {
    std::unique_ptr<TestClient> client;
    NetConnection* connection = nullptr; // the player's own
    PlayerServer* player = nullptr;
};

class PlayerWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = static_cast<MorvaServer*>(getEngine());
        engine->update(1.0); // as the server's first tick does: 0.0 is the time of "never"
        listener = createTcpSocket();
        ASSERT_TRUE(bindAndListen(listener, 0));
    }
    void TearDown() override
    {
        for (Seat& seat : seats)
            if (seat.player)
                engine->removeEntity(seat.player);
        engine->getJoinedPlayers().clear();
        for (AbstractLevelEntity* entity : extras)
            engine->removeEntity(entity);
        engine->deleteRemovedEntities();
        engine->update(0); // pending additions of weapons made by the tests
        engine->deleteRemovedEntities();
        closeSocket(listener);
    }

    // A player on a fresh connection, not yet in the engine (as a login makes it).
    Seat& unlistedSeat(double x = 32, double y = 32)
    {
        Seat& s = seats.emplace_back();
        s.client = std::make_unique<TestClient>(localPort(listener));
        const SocketHandle accepted = accept(listener, nullptr, nullptr);
        EXPECT_NE(accepted, InvalidSocket);
        (void)setNonBlocking(accepted);
        auto connection = std::make_unique<NetConnection>(accepted);
        s.connection = connection.get();
        s.player = new PlayerServer(std::move(connection), x, y);
        return s;
    }

    // A player on a fresh connection; in level when given (it then watches the level).
    Seat& seat(Level* level = nullptr, double x = 32, double y = 32)
    {
        Seat& s = unlistedSeat(x, y);
        if (level)
            s.player->setLevel(level);
        EXPECT_TRUE(engine->addEntity(s.player, false));
        return s;
    }

    Level& level(const char* name, double x = 0, double y = 0)
    {
        Level& made = levels.emplace_back(nullptr, x, y, HashedString(name));
        made.setState(LEVEL_STATE_READY);
        made.rebuildGrids();
        return made;
    }

    WorldObject* object(Level& level, double x, double y)
    {
        auto* o = new WorldObject(&level, x, y);
        extras.push_back(o);
        EXPECT_TRUE(engine->addEntity(o, false));
        return o;
    }

    // Everything the client has been sent so far, message by message.
    static std::vector<Bytes> received(Seat& s)
    {
        s.connection->flush();
        std::vector<Bytes> messages;
        while (auto m = s.client->receive(std::chrono::milliseconds(150)))
            messages.push_back(std::move(*m));
        return messages;
    }
    static std::vector<uint8_t> types(const std::vector<Bytes>& messages)
    {
        std::vector<uint8_t> t;
        for (const Bytes& m : messages)
            t.push_back(m.empty() ? 0xFF : m[0]);
        return t;
    }
    static std::vector<Bytes> ofType(const std::vector<Bytes>& messages, uint8_t type)
    {
        std::vector<Bytes> out;
        for (const Bytes& m : messages)
            if (!m.empty() && m[0] == type)
                out.push_back(m);
        return out;
    }
    static uint32_t u24At(const Bytes& m, size_t at) { return m[at] | m[at + 1] << 8 | m[at + 2] << 16; }

    MorvaServer* engine = nullptr;
    SocketHandle listener = InvalidSocket;
    std::deque<Level> levels; // outlive the players, which leave them in TearDown
    std::deque<Seat> seats;
    std::vector<AbstractLevelEntity*> extras;
};

} // namespace Brivell::Testing
