// The out-of-line steps of loaded code's own instructions.
#include "sgs/StockOps.h"

#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Globals.h"
#include "sgs/Heap.h"
#include "sgs/Index.h"
#include "sgs/Messages.h"
#include "sgs/Operators.h"

#include <vector>

namespace Brivell::sgs {

namespace {

// Returns a value the caller owns one reference to. The names _G, _R and _T read the globals
// table, the engine registry and the thread. _F reads the current frame's closure, or its plain
// function when the frame has none. Any other string is looked up in the globals table.
Value readGlobalNamed(sgs_Context* C, const Value& name)
{
    Value out = makeNull();
    // A name that is no string reads null, with no lookup and no message.
    if (name.type != SGS_VT_STRING)
        return out;
    const std::string_view s = strView(name);
    if (s == "_G" || s == "_R" || s == "_T" || s == "_F") {
        const Frame& fr = C->frames.back();
        out = s == "_G"  ? makeObj(C->globals)
            : s == "_R"  ? makeObj(engineOf(C).registry)
            : s == "_T"  ? makeThread(C)
            : fr.closure ? makeObj(fr.closure)
                         : makeFunc(fr.func);
        // The built-ins are acquired just like a found table entry, so the caller releases the
        // result the same way in every case.
        acquire(out);
        return out;
    }
    HashTable& g = tableOf(C->globals);
    if (const int32_t i = g.find(name); i >= 0) {
        out = g.entry(i).value;
        acquire(out);
        return out;
    }
    return readGlobalMissed(C, name);
}

void writeGlobalNamed(sgs_Context* C, const Value& name, const Value& v)
{
    if (name.type != SGS_VT_STRING)
        return;
    const std::string_view s = strView(name);
    if (s == "_G") {
        // The new table's count is raised before the old globals are released. Assigning the
        // current globals to _G again goes +1 then -1, so the table is never freed in between.
        if (isTable(v)) {
            ++v.data.O->refcount;
            Value old = makeObj(C->globals);
            C->globals = v.data.O;
            release(C, old);
        } else {
            msg(C, SGS_ERROR, "_G only accepts 'map'/'dict' values");
        }
    } else if (s == "_R" || s == "_T" || s == "_F") {
        // _R, _T and _F cannot be assigned: a warning, and no write.
        msg(C, SGS_WARNING, "cannot change %s", name.data.S->bytes());
    } else {
        writeGlobal(C, name, v);
    }
}

} // namespace

void getGlobalNamed(sgs_Context* C, size_t a, size_t b)
{
    // The name is copied and held across the read, which may run code that moves the stack; R[a]
    // is found by index only afterwards.
    Value name = C->stack[b];
    acquire(name);
    Value v = readGlobalNamed(C, name);
    release(C, name);
    replace(C, C->stack[a], v);
}

void setGlobalNamed(sgs_Context* C, size_t a, Value v)
{
    // Both the name and the value are held for the write, because a write may run code that frees
    // what the stack slots referenced.
    Value name = C->stack[a];
    acquire(name);
    acquire(v);
    writeGlobalNamed(C, name, v);
    release(C, v);
    release(C, name);
}

void regSymbolNamed(sgs_Context* C, size_t a, size_t b)
{
    if (C->stack[a].type == SGS_VT_STRING)
        sgs_RegSymbol(C, "", C->stack[a].data.S->bytes(), C->stack[b]);
}

bool numForPrep(sgs_Context* C, size_t v, bool real)
{
    // Start, end and step (v+1..v+3) are converted first, so the comparisons below read the union
    // member that matches the loop's kind.
    for (size_t i = 1; i <= 3; ++i) {
        Value& slot = C->stack[v + i];
        const Value n = real ? makeReal(toReal(slot)) : makeInt(toInt(slot));
        replace(C, C->stack[v + i], n);
    }
    const Value* r = C->stack.data() + v;
    bool empty;
    // With a step of 0 or more, the loop is empty when end <= start (start 5, end 5, step 1). With
    // a negative step, it is empty when end >= start (start 1, end 3, step -1).
    if (real)
        empty = r[3].data.R >= 0 ? r[2].data.R <= r[1].data.R : r[2].data.R >= r[1].data.R;
    else
        empty = r[3].data.I >= 0 ? r[2].data.I <= r[1].data.I : r[2].data.I >= r[1].data.I;
    // r points into the stack, so the start is copied out before replace writes the counter slot.
    const Value start = r[1];
    replace(C, C->stack[v], start);
    return empty;
}

bool numForStep(sgs_Context* C, size_t v, bool real)
{
    for (size_t i = 1; i <= 3; ++i) {
        Value& slot = C->stack[v + i];
        // Only slots of another kind are converted, since the loop body may have stored other
        // values there.
        if (slot.type != (real ? SGS_VT_REAL : SGS_VT_INT)) {
            const Value n = real ? makeReal(toReal(slot)) : makeInt(toInt(slot));
            replace(C, C->stack[v + i], n);
        }
    }
    Value* r = C->stack.data() + v;
    bool inside;
    if (real) {
        r[1].data.R += r[3].data.R;
        inside = r[3].data.R >= 0 ? r[2].data.R > r[1].data.R : r[2].data.R < r[1].data.R;
    } else {
        // The addition goes through unsigned types, so an overflow wraps instead of being
        // undefined.
        r[1].data.I = int64_t(uint64_t(r[1].data.I) + uint64_t(r[3].data.I));
        // The test uses strict comparisons, like the prep. From 0 to 5 with step 2, the counter 2
        // and 4 are inside and 6 ends the loop.
        inside = r[3].data.I >= 0 ? r[2].data.I > r[1].data.I : r[2].data.I < r[1].data.I;
    }
    const Value cur = r[1];
    replace(C, C->stack[v], cur);
    return inside;
}

void newCall(sgs_Context* C, size_t first, size_t last)
{
    const Value cls = C->stack[first];
    if (cls.type != SGS_VT_FUNC && cls.type != SGS_VT_CFUNC && cls.type != SGS_VT_OBJECT) {
        msg(C, SGS_ERROR, "new: expected object");
        return;
    }
    sgs_VarObj* inst = newDict(C);
    Value iv = makeObj(inst);
    acquire(iv);
    Value fn = cls;
    // For an object, the instance takes it as its metaobject and __construct is looked up. Without
    // one, the bare instance replaces the class and nothing is called.
    bool haveFn = cls.type != SGS_VT_OBJECT;
    if (haveFn) {
        acquire(fn);
    } else {
        setMetaObject(C, inst, cls.data.O);
        inst->mm_enable = 1;
        haveFn = readMetaMethod(C, inst, engineOf(C).sConstruct, fn);
    }
    if (haveFn) {
        // copies: the call may move the stack
        std::vector<Value> args(C->stack.begin() + long(first) + 1, C->stack.begin() + long(last) + 1);
        for (Value& a : args)
            acquire(a);
        callValueN(C, fn, &iv, args.data(), int(args.size()), nullptr);
        release(C, fn);
        for (Value& a : args)
            release(C, a);
    }
    // The instance replaces the class whatever the call did, even when it raised an error.
    replace(C, C->stack[first], iv);
    release(C, iv);
}

} // namespace Brivell::sgs
