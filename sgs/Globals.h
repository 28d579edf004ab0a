// Global variables read and written by name, past the interpreter's inline plain-table path
// (Globals.cpp).
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

// A global that the plain table lookup did not find: read through the metamethods of a globals
// table that has them (quietly, as an API read), else the "not found" warning and null. Owned.
Value readGlobalMissed(sgs_Context* C, const Value& name);
// A global written: through the metamethods of a globals table that has them, else a plain set.
void writeGlobal(sgs_Context* C, const Value& name, const Value& v);

} // namespace Brivell::sgs
