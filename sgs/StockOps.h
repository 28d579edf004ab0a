// Out-of-line steps of the instructions only code loaded from stock compiled chunks uses
// (StockOps.cpp); the VM calls them with its registers saved.
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

// A global read by a name held in a register, as a read by a constant name does it; owned.
Value readGlobalNamed(sgs_Context* C, const Value& name);
// A global written by a name held in a register, as a write by a constant name does it.
void writeGlobalNamed(sgs_Context* C, const Value& name, const Value& v);
// A numeric for loop's start: the start, end and step after the counter at stack index `v` become
// numbers of the loop's kind and the counter takes the start; true when the loop runs no step.
bool numForPrep(sgs_Context* C, size_t v, bool real);
// A numeric for loop's step on values of other kinds; true while the counter is inside.
bool numForStep(sgs_Context* C, size_t v, bool real);
// `new`: the class or function at stack index `first`, its arguments up to `last`; the instance
// replaces the class. A function is called on a plain dict, a class's __construct on an instance
// of the class; anything else stays in place, with the error.
void newCall(sgs_Context* C, size_t first, size_t last);

} // namespace Brivell::sgs
