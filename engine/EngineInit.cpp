// Engine initialisation for the server: everything scripts rely on, before the first one runs.
#include "engine/MorvaEngine.h"
#include "engine/ScriptGlobals.h"
#include "objects/LevelScriptMethods.h"
#include "objects/NpcScriptMembers.h"
#include "objects/ObjectScriptMembers.h"
#include "objects/PlayerScriptMembers.h"
#include "objects/ScriptableObjectServices.h"
#include "script/UserTable.h"

namespace Brivell {

void MorvaEngine::init()
{
    // Set first, before any script type or global is registered.
    isServer = 1;
    setNpcClassServices(&scriptableObjectServices());
    registerNpcMembers(scriptTypes.npc);
    // The NPC and player types each get their own members first, then the same advanced
    // level-object members.
    addAdvancedLevelObjectMembers(scriptTypes.npc.members());
    registerPlayerScriptType(scriptTypes.player, playerScriptDict);
    addPlayerMembers(scriptTypes.player.members());
    addAdvancedLevelObjectMembers(scriptTypes.player.members());
    registerLevelScriptType(scriptTypes.level);
    addLevelScriptMethods(scriptTypes.level.members());
    sgs_json_module_entry_point(scriptEngine);
    registerScriptConstants(scriptEngine);
    // serverTable must already exist: its script object becomes the global "server".
    sgs_SetGlobalByName(scriptEngine, "server", serverTable->getScriptObject());
    registerScriptGlobalFunctions(scriptEngine);
    // The string, format, regular-expression and math libraries are loaded last, after the
    // engine's own constants, globals and functions.
    sgs_LoadLib_String(scriptEngine);
    sgs_LoadLib_Fmt(scriptEngine);
    sgs_LoadLib_RE(scriptEngine);
    sgs_LoadLib_Math(scriptEngine);
}

} // namespace Brivell
