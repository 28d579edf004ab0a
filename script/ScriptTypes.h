// The game's script types and what they share: the interface records with their parent links, the
// tests of a script object's type, and the protocol of native methods.
// Every native object that scripts see owns one script object of its type whose data pointer is the
// object itself; a script object whose data pointer is null has lost its object and counts as absent.
#pragma once

#include "sgs/sgscript.h"

namespace Brivell {

// The common parent of "Player" and "Npc" (whose records belong to their member types, one per
// script engine); no object ever has it as its own type. The data pointer of both is the
// AdvancedLevelObject part of the object, so common members need not know which.
extern const sgs_ObjInterface AdvancedLevelObjectScriptInterface;

// The native object behind value when it is a script object of exactly this type; null otherwise.
[[nodiscard]] void* scriptObjectData(sgs_Variable value, const sgs_ObjInterface& type);
// The same for a script object of this type or of one whose chain of parents reaches it.
[[nodiscard]] void* derivedScriptObjectData(sgs_Variable value, const sgs_ObjInterface& base);

enum class ThisCheck {
    Exact, // `this` must be of the method's own type
    Derived, // `this` may also be of a type derived from it
};

// Reads a native method's arguments and returns the native object behind `this`, or null when the
// arguments do not load (the argument reader warns) or `this` is wrong or gone (silently); the
// method then returns no value and changes nothing. A method call makes `this` argument 0; a plain
// call's first argument is taken as `this`. format starts with "@v", whose output is `this`.
template <typename... Outputs>
[[nodiscard]] void* loadMethodArgs(
    sgs_Context* C, const sgs_ObjInterface& type, ThisCheck check, const char* format, Outputs... outputs)
{
    sgs_Method(C);
    sgs_Variable self;
    if (!sgs_LoadArgs(C, format, &self, outputs...))
        return nullptr;
    return check == ThisCheck::Exact ? scriptObjectData(self, type) : derivedScriptObjectData(self, type);
}

} // namespace Brivell
