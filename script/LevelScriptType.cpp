// The script type "Level", whose data pointer is the level. The engine owns every level.
#include "script/ScriptTypes.h"

namespace Brivell {

namespace {

int destroyNothing(sgs_Context*, sgs_VarObj*) { return SGS_SUCCESS; }

} // namespace

// FIXME: the read and write callbacks (methods, properties and the level's script dict).
sgs_ObjInterface LevelScriptInterface = {
    "Level",
    destroyNothing,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace Brivell
