// Small networked entities for tests: an object and a player that use the object and player
// property rows as the real classes will, an engine whose clock a test sets, and a relay that
// records what would have gone to levels and connections.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/AniInstance.h"
#include "core/ByteBuffer.h"
#include "engine/MorvaEngine.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/INetworkRelay.h"
#include "objects/ObjectPropertyRows.h"
#include "objects/PlayerPropertyRows.h"
#include "script/UserTable.h"

namespace Brivell {

// Engine for tests. Constructing one makes it the engine getEngine returns, and destroying any of
// them sets that to null, so with two alive, destroying the newer leaves no current engine even
// though the older still exists.
class TestNetEngine : public MorvaEngine {
public:
    TestNetEngine() { current = this; }
    ~TestNetEngine() override { current = nullptr; }
    int run(int, char**) override { return 0; }
    void onServerTableChanged(sgs_Variable, sgs_Variable) override { }
    // Sets the engine's clock directly; nothing in this class advances it.
    void setGameCycles(double cycles) { gameCycles = cycles; }

    // Inline so the header alone defines it; getEngine in TestNetWorld.cpp reads it.
    static inline TestNetEngine* current = nullptr;
};

// One packet the relay was asked to send, holding a copy of the bytes taken at send time, so later
// changes to the buffer do not alter the record.
struct SentPacket {
    AbstractLevelEntity* to;
    std::vector<uint8_t> bytes;
    bool unreliable;
};

// One addWatcher or removeWatcher call; added tells which, and the list keeps the calls in order.
struct WatcherCall {
    bool added;
    Level* level;
    AdvancedLevelObject* entity;
};

class RecordingRelay : public INetworkRelay {
public:
    // The relay is set for every AdvancedLevelObject at once, so only one relay records at a time,
    // and after the destructor runs, entities have a null relay.
    RecordingRelay() { AdvancedLevelObject::setRelay(this); }
    ~RecordingRelay() override { AdvancedLevelObject::setRelay(nullptr); }
    void addWatcher(Level& level, AdvancedLevelObject& entity) override
    {
        watchers.push_back({true, &level, &entity});
    }
    void removeWatcher(Level& level, AdvancedLevelObject& entity) override
    {
        watchers.push_back({false, &level, &entity});
    }
    void sendPacket(AbstractLevelEntity& player, const ByteBuffer& message, bool unreliable) override
    {
        sent.push_back({&player, {message.data(), message.data() + message.size()}, unreliable});
    }

    std::vector<SentPacket> sent;
    std::vector<WatcherCall> watchers;
};

// Writes the properties changed after since, as the real classes' refresh bodies do.
void writeChangedSince(AdvancedLevelObject& entity, ByteBuffer& out, double since);

// A 32 x 32 object whose property reads and writes try the object rows first and fall back to
// AdvancedLevelObject for ids those rows leave alone.
class TestObject : public AdvancedLevelObject {
public:
    explicit TestObject(Level* level = nullptr, double x = 0, double y = 0)
        : AdvancedLevelObject(level, x, y, 32, 32)
    {
    }

    void draw(DrawList&, const IRectangle&, double, double, double) override { }
    bool update(double) override { return true; }
    EntityKind getKind() const override { return ENTITY_KIND_OBJECT; }
    int32_t getCarryPower() const override { return int32_t(getAttributeInt(attributeKeys().carryPower)); }

    AniInstance* getAniInstance() override
    {
        // Created on first request, so findAniInstance returns null until something asks for the
        // instance.
        if (!ani)
            ani = std::make_unique<AniInstance>(getEngine()->getResourceManager());
        return ani.get();
    }
    UserTable* getClientTable() override
    {
        // Also created on first use, and made without a callback.
        if (!clientTable)
            clientTable = std::make_unique<UserTable>(getEngine()->getScriptEngine(), nullptr);
        return clientTable.get();
    }
    bool setAni(std::string_view spec) override { return getAniInstance()->setAni(spec); }
    bool writeProperty(uint32_t id, ByteBuffer& out, AdvancedLevelObject* viewer) override
    {
        // A filled optional means the object rows took the id and holds their result; nullopt
        // passes the id on to the base class.
        if (const std::optional<bool> done = writeObjectProperty(*this, id, out, viewer))
            return *done;
        return AdvancedLevelObject::writeProperty(id, out, viewer);
    }
    bool readProperty(uint32_t id, ByteBuffer& in, bool skip) override
    {
        if (const std::optional<bool> done = readObjectProperty(*this, id, in, skip))
            return *done;
        return AdvancedLevelObject::readProperty(id, in, skip);
    }
    // Full state here is only the network id, written as three bytes.
    void writeFullState(AdvancedLevelObject*, ByteBuffer& out) override { out.writeU24(networkId); }
    void writeStateSince(AdvancedLevelObject*, ByteBuffer& out, double since) override
    {
        writeChangedSince(*this, out, since);
    }

    double getZ() const { return z; }
    void setZ(double v) { z = v; }
    bool isDrawnAsLight() const { return light; }
    void setDrawnAsLight(bool v) { light = v; }
    AniInstance* findAniInstance() { return ani.get(); }
    const std::string& getImage() const { return image; }
    void setImage(std::string_view v) { image = v; }
    // Points into this object, so it reflects later setImagePart calls and is null after
    // clearImagePart.
    const ImagePart* getImagePart() const { return part ? &*part : nullptr; }
    void setImagePart(uint32_t px, uint32_t py, uint32_t pw, uint32_t ph)
    {
        part = ImagePart {px, py, pw, ph};
    }
    void clearImagePart() { part.reset(); }
    float getSyncInterval() const { return syncInterval; }
    void setSyncInterval(float v) { syncInterval = v; }
    // Looks up without creating: a viewer with no table gives null.
    UserTable* getPlayerTable(AdvancedLevelObject& viewer)
    {
        const auto it = playerTables.find(&viewer);
        return it == playerTables.end() ? nullptr : it->second.get();
    }

    // Test access to the state that only the movement code changes.
    void fly() { throwFlight = std::make_unique<ThrowFlight>(); }
    void setHurt(double timer, double kx, double ky)
    {
        hurtTimer = timer;
        knockbackX = kx;
        knockbackY = ky;
    }
    // Copies the move into a new heap object, replacing any move already held.
    void setLinearMove(LinearMove move) { linearMove = std::make_unique<LinearMove>(move); }
    void setPhysics(double g, double terminal)
    {
        gravity = g;
        terminalVelocity = terminal;
    }

    double z = 0;
    bool light = false;
    std::string image;
    std::optional<ImagePart> part;
    float syncInterval = 0;
    std::unique_ptr<AniInstance> ani;
    std::unique_ptr<UserTable> clientTable;
    std::unordered_map<AdvancedLevelObject*, std::unique_ptr<UserTable>> playerTables;
};

// A 32 x 32 player-kind entity using the player rows. Its AniInstance is built in the constructor
// from getEngine(), so an engine must already be current when one is made.
class TestPlayer : public AdvancedLevelObject {
public:
    explicit TestPlayer(Level* level = nullptr, double x = 0, double y = 0)
        : AdvancedLevelObject(level, x, y, 32, 32)
        , ani(getEngine()->getResourceManager())
    {
    }

    void draw(DrawList&, const IRectangle&, double, double, double) override { }
    bool update(double) override { return true; }
    EntityKind getKind() const override { return ENTITY_KIND_PLAYER; }
    AniInstance* getAniInstance() override { return &ani; }
    UserTable* getClientTable() override { return nullptr; }
    void setColor(uint32_t index, uint32_t rgba) override
    {
        // Indices past the six slots are ignored.
        if (index < colors.size())
            colors[index] = rgba;
    }
    // Only counts calls, so a test can check how often colors were applied.
    void applyColors() override { ++colorApplications; }
    bool writeProperty(uint32_t id, ByteBuffer& out, AdvancedLevelObject* viewer) override
    {
        if (const std::optional<bool> done = writePlayerProperty(*this, id, out))
            return *done;
        return AdvancedLevelObject::writeProperty(id, out, viewer);
    }
    bool readProperty(uint32_t id, ByteBuffer& in, bool skip) override
    {
        if (const std::optional<bool> done = readPlayerProperty(*this, id, in, skip))
            return *done;
        return AdvancedLevelObject::readProperty(id, in, skip);
    }
    // What the server reads from this player's own client.
    bool readFromClient(uint32_t id, ByteBuffer& in, bool skip)
    {
        // The lambda gives readClientProperty a way to read an id through this player's full
        // readProperty, with its own buffer and skip flag.
        return readClientProperty(
            *this, id, in, skip, [this](uint32_t next, ByteBuffer& buffer, bool skipNext) {
                return readProperty(next, buffer, skipNext);
            });
    }

    int32_t getAction() const { return action; }
    void storeAction(int32_t v) { action = v; }
    // Counts each change and returns false for every action.
    bool onActionChange(int32_t)
    {
        ++actionChanges;
        return false;
    }
    const std::string& getNickname() const { return nickname; }
    void setNickname(std::string_view v) { nickname = v; }
    // No range check here, unlike setColor: index must be below 6.
    uint32_t getColor(uint32_t index) const { return colors[index]; }
    uint8_t getForceCounter() const { return forceCounter; }
    void setForceCounter(uint8_t v) { forceCounter = v; }

    AniInstance ani;
    int32_t action = 0;
    int actionChanges = 0;
    int colorApplications = 0;
    std::string nickname;
    std::array<uint32_t, 6> colors {0x000000FF, 0xFF0000FF, 0xFFFFFFFF, 0xFFAD6BFF, 0x0000FFFF, 0xCE1829FF};
    uint8_t forceCounter = 0;
};

// The bytes a writer appends for one property; nullopt when it writes nothing.
std::optional<std::vector<uint8_t>> propertyBytes(
    AdvancedLevelObject& entity, uint32_t id, AdvancedLevelObject* viewer = nullptr);

// Copies the buffer's bytes from data() through data() + size().
std::vector<uint8_t> bytesOf(const ByteBuffer& buffer);

// A script global as text.
std::string globalText(sgs_Context* C, const char* name);

} // namespace Brivell
