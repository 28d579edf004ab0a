// Global variables read and written by name, past the interpreter's inline plain-table path.
#include "sgs/Globals.h"

#include "sgs/Containers.h"
#include "sgs/Heap.h"
#include "sgs/Messages.h"

namespace Brivell::sgs {

Value readGlobalMissed(sgs_Context* C, const Value& name)
{
    Value out = makeNull();
    if (C->globals->mm_enable) {
        Value g = makeObj(C->globals);
        acquire(g); // the lookup may run code that replaces `_G`
        sgs_GetIndex(C, g, name, &out, 0);
        release(C, g);
        return out;
    }
    msg(C, SGS_WARNING, "variable '%s' was not found", name.data.S->bytes());
    return out;
}

void writeGlobal(sgs_Context* C, const Value& name, const Value& v)
{
    if (!C->globals->mm_enable) {
        tableOf(C->globals).set(C, name, v);
        return;
    }
    // held: __setindex may run any code
    Value held = v, g = makeObj(C->globals);
    acquire(held);
    acquire(g);
    sgs_SetIndex(C, g, name, held, 0);
    release(C, held);
    release(C, g);
}

} // namespace Brivell::sgs
