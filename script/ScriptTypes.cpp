/*
 * Defines the shared parent interface record, with a name and no callbacks, and two tests that map
 * a script value to its native data by comparing interface pointers.
 */
#include "script/ScriptTypes.h"

namespace Brivell {

const sgs_ObjInterface AdvancedLevelObjectScriptInterface = {
    "AdvancedLevelObject",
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
    nullptr,
};

void* scriptObjectData(sgs_Variable value, const sgs_ObjInterface& type)
{
    if (value.type != SGS_VT_OBJECT || value.data.O->iface != &type)
        return nullptr;
    return value.data.O->data;
}

void* derivedScriptObjectData(sgs_Variable value, const sgs_ObjInterface& base)
{
    if (value.type != SGS_VT_OBJECT)
        return nullptr;
    // Walks the parent links from the object's own interface until a null parent, so an object of
    // a derived type matches its base.
    for (const sgs_ObjInterface* type = value.data.O->iface; type; type = type->parent)
        if (type == &base)
            return value.data.O->data;
    return nullptr;
}

} // namespace Brivell
