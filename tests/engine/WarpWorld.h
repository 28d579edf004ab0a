// An engine with levels for tests of level loading and moves: the sample world plus a folder of a
// test's own files, networked entities the engine owns, and records of what players and clients
// would have been told.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/ByteBuffer.h"
#include "engine/WarpedPlayers.h"
#include "level/Level.h"
#include "objects/AdvancedLevelObject.h"
#include "objects/INetworkRelay.h"
#include "tests/engine/TestEngine.h"
#include "tests/support/PlainNetObject.h"

namespace Brivell {

// A plain networked entity that counts level leaves and enters and records pelts and landed
// throws, so warp tests can see which hooks ran.
class WarpEntity : public Testing::PlainNetObject {
public:
    WarpEntity(EntityKind kind, Level* level, double x, double y, uint32_t size = 32)
        : PlainNetObject(kind, level, x, y, size)
    {
    }

    void onLeaveLevel() override { ++leaves; }
    void onEnterLevel() override { ++enters; }
    // Each pelt is recorded with its thrower; peltAccepted decides what goes back to the caller.
    bool onWasPelt(AbstractLevelEntity& object, AbstractLevelEntity* thrower) override
    {
        pelts.push_back({&object, thrower});
        return peltAccepted;
    }
    // The comma expression stores the thrower and counts the landing in one statement.
    void onThrowLanded(AdvancedLevelObject* thrower) override { landedThrower = thrower, ++landings; }

    // Test access to the carrying links without the refusals of setCarried.
    void linkCarried(WarpEntity& other)
    {
        carried = &other;
        other.carrier = this;
    }

    int leaves = 0;
    int enters = 0;
    bool peltAccepted = true;
    std::vector<std::pair<AbstractLevelEntity*, AbstractLevelEntity*>> pelts;
    AdvancedLevelObject* landedThrower = nullptr;
    int landings = 0;
};

struct SentMessage {
    AbstractLevelEntity* to;
    std::vector<uint8_t> bytes;
    bool unreliable;
};

// Becomes the relay of AdvancedLevelObject for its lifetime and keeps every packet sent; its
// destructor clears the relay. The tests declare it before the engine, so it is destroyed after
// the engine.
class MessageLog : public INetworkRelay {
public:
    MessageLog() { AdvancedLevelObject::setRelay(this); }
    ~MessageLog() override { AdvancedLevelObject::setRelay(nullptr); }
    void addWatcher(Level&, AdvancedLevelObject&) override { }
    void removeWatcher(Level&, AdvancedLevelObject&) override { }
    void sendPacket(AbstractLevelEntity& player, const ByteBuffer& message, bool unreliable) override
    {
        // The bytes are copied into a vector, so the record stays valid after the sender's buffer
        // is gone.
        sent.push_back({&player, {message.data(), message.data() + message.size()}, unreliable});
    }
    // Returns the packets sent to one player, in the order they were sent.
    std::vector<SentMessage> to(const AbstractLevelEntity& player) const
    {
        std::vector<SentMessage> found;
        for (const SentMessage& message : sent)
            if (message.to == &player)
                found.push_back(message);
        return found;
    }

    std::vector<SentMessage> sent;
};

// Records the level sends, forced positions and client-move clears the engine asks for, in place
// of telling real players.
class PlayerStepLog : public WarpedPlayers {
public:
    void sendLevel(AdvancedLevelObject& player, Level& level) override
    {
        levelsSent.push_back({&player, level.getName().text()});
    }
    void forcePosition(AdvancedLevelObject&) override { ++forced; }
    void clearMovedByClient(AdvancedLevelObject&) override { ++cleared; }

    std::vector<std::pair<AdvancedLevelObject*, std::string>> levelsSent;
    int forced = 0;
    int cleared = 0;
};

class WarpEngine : public TestEngine {
public:
    // Files a test writes go to a folder of this process, searched after the sample world.
    WarpEngine()
        : folder(testing::TempDir() + "/warp-world-" + std::to_string(getpid()))
    {
        init();
        std::filesystem::create_directories(folder);
        // The folder is created first, since canonical requires an existing path.
        folder = std::filesystem::canonical(folder).string();
        resourceManager.addSearchDirectory(BRIVELL_SOURCE_DIR "/sample/world");
        resourceManager.addSearchDirectory(folder);
        // playerSteps is a member already constructed when the body runs, so its address can be
        // given here.
        setWarpedPlayers(&playerSteps);
    }
    ~WarpEngine() override
    {
        // Entities the test added through add or owned are removed first.
        for (AbstractLevelEntity* entity : owned)
            removeEntity(entity);
        // The objects that level files made.
        for (const auto& [name, level] : levels) {
            // A copy is walked so that removals do not touch the container being iterated, and
            // entities already flagged as removed are not removed twice.
            const std::vector<AbstractLevelEntity*> left(
                level->getEntities().begin(), level->getEntities().end());
            for (AbstractLevelEntity* entity : left)
                if (!entity->hasFlags(ENTITY_STATUS_REMOVED))
                    removeEntity(entity);
        }
        // Entities flagged as removed are deleted in one pass after all removals.
        deleteRemovedEntities();
        std::filesystem::remove_all(folder);
    }

    void writeFile(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a level reads it.
        std::ofstream(folder + "/" + name) << text;
    }
    // A level whose file is only its first line: 1024 x 1024 pixels, read and ready.
    Level& readyLevel(const std::string& name)
    {
        writeFile(name, "QLEVNW01\n");
        return *getLevel(name, {}, true);
    }
    WarpEntity& add(EntityKind kind, Level* level, double x, double y, uint32_t size = 32)
    {
        auto* entity = new WarpEntity(kind, level, x, y, size);
        // EXPECT rather than ASSERT, since this function returns a value; the entity is kept in
        // owned for the destructor.
        EXPECT_TRUE(addEntity(entity, false));
        owned.push_back(entity);
        return *entity;
    }
    size_t waitingUnder(const std::string& name) const
    {
        const auto it = levelWaiters.find(HashedString(name));
        // A name with no entry counts as zero waiters.
        return it == levelWaiters.end() ? 0 : it->second.size();
    }
    size_t levelCount() const { return levels.size(); }

    std::string folder;
    PlayerStepLog playerSteps;
    std::vector<AbstractLevelEntity*> owned;
};

} // namespace Brivell
