// Turns a checked value graph into script values on the stack.
#pragma once

#include "sgs/lib/DataGraph.h"
#include "sgs/sgscript.h"

namespace Brivell::sgs {

// An owned script value for a plain node (null, bool, int, real, string).
void plainValue(sgs_Context* C, const DataNode& node, sgs_Variable& out);

// Replays the graph and pushes its result. Dicts are clones of `proto` when one is given.
// False, with nothing pushed, when a named constructor (trusted SGSON only) cannot be called.
[[nodiscard]] bool materialize(sgs_Context* C, const DataGraph& graph, const sgs_Variable* proto = nullptr);

} // namespace Brivell::sgs
