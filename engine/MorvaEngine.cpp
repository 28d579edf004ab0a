#include "engine/MorvaEngine.h"

#include "engine/GcThreshold.h"
#include "engine/ScriptConsole.h"
#include "engine/ServerTableCallback.h"
#include "level/Level.h"
#include "level/Overworld.h"
#include "script/UserTable.h"

namespace Brivell {

// The resource cache (and its loader thread) comes first, then the script engine; the rest in
// this order.
MorvaEngine::MorvaEngine()
    : ownScriptEngine(sgs_CreateEngine())
    , scriptEngine(ownScriptEngine.get())
    , gcThreshold(InitialGcThreshold)
{
    printScriptOutputOnConsole(scriptEngine);
    // Names are looked up in the working directory before the world directories the server adds.
    resourceManager.addSearchDirectory(".");
    worldSearchStart = resourceManager.getSearchDirectories().size();
    serverTable = std::make_unique<UserTable>(scriptEngine, std::make_unique<ServerTableCallback>(this));
    crcTable = makeCrcTable();
}

// Levels go before world maps: each leaves its map, which then holds nothing to let go.
MorvaEngine::~MorvaEngine()
{
    levels.clear();
    overworlds.clear();
}

const Rectangle& MorvaEngine::getViewRect()
{
    static const Rectangle none;
    return none;
}

void MorvaEngine::onLevelLoaded(Level*) { }

void MorvaEngine::displaySign(Player&, int32_t, const std::string&) { }

void MorvaEngine::spriteExplosionDrawHook(
    QuarnSpriteExplosion&, DrawList&, const IRectangle&, double, double, double)
{
}

void MorvaEngine::drawShadow(DrawList&, const IRectangle&, double, double, double, double) { }

void MorvaEngine::drawText(const std::string&, double, double, double) { }

void MorvaEngine::clientHook() { }

Player* MorvaEngine::getLocalPlayer() { return nullptr; }

void MorvaEngine::update(double dt)
{
    sgs_SetGlobalByName(scriptEngine, "GAME_DELTA", sgs_MakeReal(dt));
    updateEntities(dt);
    gameCycles += dt;
    sgs_SetGlobalByName(scriptEngine, "GAME_CYCLES", sgs_MakeReal(gameCycles));
    resourceManager.sweepExpired();
    collectScriptCycles();
}

void MorvaEngine::collectScriptCycles()
{
    const int64_t liveObjects = sgs_Stat(scriptEngine, SGS_STAT_OBJCOUNT);
    if (const std::optional<double> next = gcThresholdAfterCollection(liveObjects, gcThreshold)) {
        sgs_GCExecute(scriptEngine);
        gcThreshold = *next;
    }
}

} // namespace Brivell
