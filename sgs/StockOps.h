// Out-of-line steps of the instructions only code loaded from stock compiled chunks uses
// (StockOps.cpp); the VM calls them with its registers saved.
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

// Registers by stack index: any of these may run code that moves the stack.
// R[a] = the global named by R[b], read as a read by a constant name does it.
void getGlobalNamed(sgs_Context* C, size_t a, size_t b);
// The global named by R[a] = v, written as a write by a constant name does it.
void setGlobalNamed(sgs_Context* C, size_t a, Value v);
// The symbol named by R[a] = R[b] (nothing when R[a] is no string).
void regSymbolNamed(sgs_Context* C, size_t a, size_t b);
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
