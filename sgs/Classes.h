// Class objects made by `class` statements and their index routers (Classes.cpp).
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

// __getindex / __setindex of class objects: route `obj.x` through "__get_x" / "__set_x".
int mmGetIndexRouter(sgs_Context* C);
int mmSetIndexRouter(sgs_Context* C);
// Makes the class dict `name` (global and symbol), inheriting from the global `baseName` when it is
// a string; owned result.
Value makeClass(sgs_Context* C, const Value& name, const Value& baseName);

} // namespace Brivell::sgs
