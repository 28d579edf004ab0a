// The engine object: it owns the world (entities, levels, world maps, NPC classes), the resource
// cache, the script engine with its pool of script threads, and the shared script table `server`,
// and advances the world one step per call of update. The server derives from it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Crc32.h"
#include "core/HashedString.h"
#include "core/Rectangle.h"
#include "core/ResourceManager.h"
#include "engine/EntityRegistry.h"
#include "engine/IServerTableHost.h"
#include "engine/NpcClassRegistry.h"
#include "engine/ScriptThread.h"
#include "level/LevelHost.h"
#include "script/HeldScriptValue.h"
#include "script/ScriptMemberFunctions.h"
#include "sgs/sgscript.h"

namespace Brivell {

class AdvancedLevelObject;
class DrawList;
class Level;
class Overworld;
class Player;
class WarpedPlayers;
class QuarnSpriteExplosion;
class UserTable;

class MorvaEngine : public IServerTableHost, public EntityRegistry, public LevelHost {
public:
    // Finished script threads kept for reuse; forking a context costs more than reusing one.
    static constexpr size_t MaxIdleScriptThreads = 10;

    MorvaEngine();
    // The server never destroys its engine; this frees what the engine itself holds.
    virtual ~MorvaEngine();

    // The server's start-up and main loop.
    virtual int run(int argc, char** argv) = 0;
    // View, drawing and the local player belong to a drawing client; the server keeps these bodies.
    virtual const Rectangle& getViewRect();
    virtual void onLevelLoaded(Level* level);
    virtual void displaySign(Player& player, int32_t signIndex, const std::string& text);
    virtual void spriteExplosionDrawHook(QuarnSpriteExplosion& explosion, DrawList& drawList,
        const IRectangle& view, double x, double y, double depth);
    virtual void drawShadow(DrawList& drawList, const IRectangle& view, double centreX, double bottomY,
        double size, double depth);
    virtual void drawText(const std::string& text, double centreX, double y, double size);
    virtual void clientHook();
    virtual Player* getLocalPlayer();

    // Fills the script engine's globals for the server: script types, constants, the `server`
    // table, the global functions and the standard libraries. Once, before any script runs.
    void init();

    // Calls the script function registered for the event with the arguments, on a pooled thread
    // with no `this`; false, taking no thread, when none is registered.
    bool fireGameEvent(uint32_t eventId, int32_t argc, const sgs_Variable* args);
    [[nodiscard]] bool hasGameEvent(uint32_t eventId) const;
    // Stores the function and returns the one registered before, or null.
    [[nodiscard]] HeldScriptValue registerGameEvent(int32_t eventId, sgs_Variable function);

    // One tick. dt is the elapsed milliseconds since the previous tick / 50, at most 1.0.
    void update(double dt);

    // Script threads. The caller pushes the function, then (for a method) `this`, then argc
    // arguments, and hands the thread to one of the calling operations, which passes it back to
    // the pool or, when the script suspended, to the list resumed every tick. Both return
    // whether the call produced at least one value.
    [[nodiscard]] ScriptThread* acquireScriptThread();
    void releaseScriptThread(ScriptThread* thread);
    bool runScriptCall(ScriptThread* thread, int32_t argc);
    // The same as runScriptCall, and the values the call returned are appended to results, one
    // reference each for the caller; a call that suspended gives none. Returns their number.
    int32_t runScriptCallForResults(ScriptThread* thread, int32_t argc, std::vector<sgs_Variable>& results);
    bool callScriptMethod(sgs_Variable rootThis, uint8_t clientSide, ScriptThread* thread, int32_t argc);
    // Once per tick, after update: each suspended thread runs on until it suspends again or ends.
    void resumeScriptThreads();
    void runScriptFile(const std::string& path);
    // Runs code (source or a compiled chunk) on a pooled thread as if it were the file `name`, so
    // that its messages name it; whether it returned a value.
    bool runNamedCode(const std::string& name, std::string_view code);
    // The host state of the thread that runs on this context; null for contexts not from the pool.
    [[nodiscard]] const ScriptThread* findScriptThread(sgs_Context* context) const;

    // NPC classes: a class file read at the first use of its name, or inline code made a class.
    NpcClass* getNpcClass(const HashedString& name) { return npcClasses.getNpcClass(*this, name); }
    // sourceName names the code in its messages (the class's name when empty).
    NpcClass& getNpcClassForCode(const HashedString& code, std::string_view sourceName = {})
    {
        return npcClasses.getNpcClassForCode(*this, code, sourceName);
    }

    uint8_t getIsServer() const { return isServer; }
    uint8_t getIsClient() const { return isClient; }
    const CrcTable& getCrcTable() const { return crcTable; }
    sgs_Context* getScriptEngine() const { return scriptEngine; }
    MemberScriptTypes& getScriptTypes() { return scriptTypes; }
    ResourceManager& getResourceManager() { return resourceManager; }
    UserTable* getServerTable() const { return serverTable.get(); }
    double getGameCycles() const { return gameCycles; }
    size_t getIdleScriptThreadCount() const { return idleScriptThreads.size(); }
    size_t getRunningScriptThreadCount() const { return runningScriptThreads.size(); }

    // Levels and world maps, made on first use and kept for the whole run (engine/LevelLoading.cpp).
    // The level of that name, made when missing; with load, a new level is read at once (from path,
    // or from the file the resource cache finds). Never null: callers check the state.
    [[nodiscard]] Level* getLevel(const HashedString& name, const std::string& path, bool load);
    // The level a client asks to see: a name that is not a level yet becomes one only when its file
    // lies in the world folders (never in the working directory, which holds the configuration,
    // the scripts and the accounts), so that made-up names add nothing; only a canonical name
    // counts ("a/b.nw", not "./b.nw" or "a//b.nw"), and none beginning with "world/", so that one
    // file is one level. Null otherwise.
    [[nodiscard]] Level* getLevelForClient(const HashedString& name);
    // Null when the file exists but cannot be read; a missing file gives an empty world map.
    Overworld* loadOverworld(const HashedString& name, const std::string& path);

    // Moves between levels (engine/Warps.cpp). x and y are world coordinates. Without a level the
    // entity waits under the name until a move brings a level of that name. False only when the
    // entity is removed or held.
    bool moveEntityToLevel(AbstractLevelEntity& entity, const HashedString& levelName, Level* level, double x,
        double y, bool seamless);
    // x and y are relative to the named level, or to the world map for a ".qmap" name.
    void warpEntity(AbstractLevelEntity& entity, const HashedString& name, double x, double y);
    // Message 29 to the players of the levels the entity watches.
    void broadcastSound(const HashedString& sound, AdvancedLevelObject& entity);
    // The player steps of moves; none until the server installs them.
    void setWarpedPlayers(WarpedPlayers* players) { warpedPlayers = players; }

    // The engine as host of its levels.
    ResourceManager& getLevelResources() override;
    sgs_Context* getLevelScriptContext() override;
    sgs_ObjInterface* getLevelScriptType() override;
    Level* findLevel(const HashedString& name) override;
    Level* createLevel(const HashedString& name) override;
    void ensureLevelLoaded(Level& level) override;
    void moveEntityToLevel(AbstractLevelEntity& entity, const HashedString& targetName, Level& target,
        double x, double y, bool betweenNeighbours) override;
    void removeLevelEntity(AbstractLevelEntity& entity) override { removeEntity(&entity); }
    bool hasObjectEvent(AbstractLevelEntity& entity, sgs_Variable name) override;
    void fireObjectEvent(
        AbstractLevelEntity& entity, sgs_Variable name, int32_t argc, const sgs_Variable* args) override;
    // Level objects from level files (engine/LevelObjects.cpp).
    void createLevelObject(Level& level, PendingLevelObject& record) override;
    void fireLevelInit(Level& level) override;

protected:
    CrcTable crcTable {};
    uint8_t isServer = 0;
    uint8_t isClient = 0; // always 0 here: there is no client side in this program
    ResourceManager resourceManager;
    // The resource cache's search directories from this one on are the world's: the working
    // directory, added by the constructor, comes before them.
    size_t worldSearchStart = 0;

private:
    struct DestroyScriptEngine {
        void operator()(sgs_Context* engine) const { sgs_DestroyEngine(engine); }
    };
    // Before every member that holds script values, so that the script engine goes after them.
    std::unique_ptr<sgs_Context, DestroyScriptEngine> ownScriptEngine;

protected:
    sgs_Context* scriptEngine = nullptr;
    std::deque<ScriptThread*> idleScriptThreads; // oldest first
    std::vector<ScriptThread*> runningScriptThreads; // suspended in the middle of a call
    std::unordered_map<int32_t, HeldScriptValue> gameEvents;
    MemberScriptTypes scriptTypes;
    NpcClassRegistry npcClasses;
    std::unordered_map<HashedString, std::unique_ptr<Overworld>, HashedStringHash> overworlds;
    double gcThreshold;
    std::unique_ptr<UserTable> serverTable;
    // Never deleted while the engine runs: entities, links and world maps point at them.
    std::unordered_map<HashedString, std::unique_ptr<Level>, HashedStringHash> levels;
    WarpedPlayers* warpedPlayers = nullptr;
    double gameCycles = 0.0;

private:
    void handOn(ScriptThread* thread);
    // The steps of a move for one entity of a carried chain: leaving, placing, arriving.
    // The class named by the expression of a record's "//object" or "//localObject" line.
    void nameClassByExpression(std::string_view expression, PendingLevelObject& record, bool local);
    bool placeInLevel(AbstractLevelEntity& entity, const HashedString& levelName, Level* level, double x,
        double y, bool seamless);
    void sendLevelsAround(AdvancedLevelObject& player, Level& level);
    void announceLevelChange(AbstractLevelEntity& entity, Level* level, bool seamless);
    void warpInsideLevel(AbstractLevelEntity& entity, Level& level, double x, double y);
    void collectScriptCycles();

    // Every pooled, busy or suspended thread, by its context.
    std::unordered_map<sgs_Context*, std::unique_ptr<ScriptThread>> scriptThreads;
};

} // namespace Brivell
