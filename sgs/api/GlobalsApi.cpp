// Globals, the environment table, the registry, symbols and bulk registration.
#include "sgs/Containers.h"
#include "sgs/Context.h"
#include "sgs/Convert.h"
#include "sgs/Index.h"
#include "sgs/Messages.h"

using namespace Brivell::sgs;

namespace {

// The reserved names resolve before the table lookup, so they shadow any real global of the same
// name. `_F` is null with no frame or in a native frame; otherwise it is the running closure, or
// the plain function when the frame has no closure. The result is acquired, matching a table hit.
bool builtinGlobal(sgs_Context* C, std::string_view name, Value& out)
{
    if (name == "_G")
        out = makeObj(C->globals);
    else if (name == "_R")
        out = makeObj(engineOf(C).registry);
    else if (name == "_T")
        out = makeThread(C);
    else if (name == "_F")
        out = C->frames.empty() || C->frames.back().native ? makeNull()
            : C->frames.back().closure                     ? makeObj(C->frames.back().closure)
                                                           : makeFunc(C->frames.back().func);
    else
        return false;
    acquire(out);
    return true;
}

// A global by name, converted; a missing one converts as null.
template <class Convert> auto convertedGlobal(sgs_Context* C, const char* name, Convert convert)
{
    sgs_Variable v;
    sgs_GetGlobalByName(C, name, &v);
    const auto result = convert(v);
    release(C, v);
    return result;
}

} // namespace

extern "C" {

// Writes the table directly, unlike `sgs_SetGlobal`, which goes through `setIndex`.
void sgs_SetGlobalByName(sgs_Context* C, const char* name, sgs_Variable var)
{
    Value k = newString(C, name);
    tableOf(C->globals).set(C, k, var);
    release(C, k);
}

// `out` is nulled first, so a miss leaves null and returns 0. A hit is acquired, and the caller
// must release it.
SGSBOOL sgs_GetGlobal(sgs_Context* C, sgs_Variable key, sgs_Variable* out)
{
    *out = makeNull();
    if (key.type == SGS_VT_STRING && builtinGlobal(C, strView(key), *out))
        return 1;
    HashTable& g = tableOf(C->globals);
    int32_t i = g.find(key);
    if (i < 0)
        return 0;
    *out = g.entry(i).value;
    acquire(*out);
    return 1;
}

SGSBOOL sgs_GetGlobalByName(sgs_Context* C, const char* name, sgs_Variable* out)
{
    Value k = newString(C, name);
    SGSBOOL r = sgs_GetGlobal(C, k, out);
    release(C, k);
    return r;
}

SGSBOOL sgs_SetGlobal(sgs_Context* C, sgs_Variable key, sgs_Variable var)
{
    ApiScope api(C);
    return setIndex(C, makeObj(C->globals), key, var, false);
}

// Pushes even on a miss, which leaves a null item. The acquired reference moves onto the stack.
SGSBOOL sgs_PushGlobalByName(sgs_Context* C, const char* name)
{
    sgs_Variable v;
    SGSBOOL r = sgs_GetGlobalByName(C, name, &v);
    C->stack.push_back(v);
    return r;
}

sgs_Bool sgs_GlobalBool(sgs_Context* C, const char* name)
{
    return convertedGlobal(C, name, [C](const Value& v) { return toBool(C, v); });
}

sgs_Int sgs_GlobalInt(sgs_Context* C, const char* name) { return convertedGlobal(C, name, toInt); }

sgs_Real sgs_GlobalReal(sgs_Context* C, const char* name) { return convertedGlobal(C, name, toReal); }

// Leaves the global on the stack, converted in place at the top. The returned bytes live while
// that item remains, and the caller must pop it.
char* sgs_GlobalString(sgs_Context* C, const char* name)
{
    sgs_PushGlobalByName(C, name);
    return sgs_ToString(C, -1);
}

void sgs_GetEnv(sgs_Context* C, sgs_Variable* out)
{
    *out = makeObj(C->globals);
    acquire(*out);
}

void sgs_PushEnv(sgs_Context* C) { sgs_PushObjectPtr(C, C->globals); }

// Only dicts and maps pass `isTable`. The new reference is taken before the old one is released,
// so setting the current globals again does not free them.
void sgs_SetEnv(sgs_Context* C, sgs_Variable var)
{
    if (!isTable(var)) {
        msg(C, SGS_APIERR, "sgs_SetEnv: argument not dict/map");
        return;
    }
    ++var.data.O->refcount;
    Value old = makeObj(C->globals);
    C->globals = var.data.O;
    release(C, old);
}

// No reference is taken here, unlike `sgs_GetEnv`.
sgs_Variable sgs_Registry(sgs_Context* C, int which)
{
    Engine& E = engineOf(C);
    switch (which) {
    case SGS_REG_ROOT: return makeObj(E.registry);
    case SGS_REG_SYM: return makeObj(E.symbols);
    case SGS_REG_INC: return makeObj(E.includes);
    default: msg(C, SGS_APIERR, "sgs_Registry: invalid subtype (%d)", which); return makeNull();
    }
}

// Registers the pair both ways, name to value and value to name, so `sgs_GetSymbol` can look up
// either. With prefix "math." and name "sin", the key is "math.sin". An empty combined name
// registers nothing.
void sgs_RegSymbol(sgs_Context* C, const char* prefix, const char* name, sgs_Variable var)
{
    std::string full = std::string(prefix ? prefix : "") + (name ? name : "");
    if (full.empty())
        return;
    Value k = newString(C, full);
    HashTable& t = tableOf(engineOf(C).symbols);
    t.set(C, k, var);
    t.set(C, var, k);
    release(C, k);
}

SGSBOOL sgs_GetSymbol(sgs_Context* C, sgs_Variable key, sgs_Variable* out)
{
    HashTable& t = tableOf(engineOf(C).symbols);
    int32_t i = t.find(key);
    if (i < 0) {
        *out = makeNull();
        return 0;
    }
    *out = t.entry(i).value;
    acquire(*out);
    return 1;
}

// Stops at `size` or at the first entry with a null name. A negative size runs no entries. Symbols
// are registered only with a non-null prefix, and `sgs_RegFuncConsts` passes "", so it registers
// bare names.
void sgs_RegFuncConstsExt(sgs_Context* C, const sgs_RegFuncConst* list, int size, const char* prefix)
{
    for (int i = 0; i < size && list[i].name; ++i) {
        Value f = makeCFunc(list[i].value);
        sgs_SetGlobalByName(C, list[i].name, f);
        if (prefix)
            sgs_RegSymbol(C, prefix, list[i].name, f);
    }
}

void sgs_RegFuncConsts(sgs_Context* C, const sgs_RegFuncConst* list, int size)
{
    sgs_RegFuncConstsExt(C, list, size, "");
}

// Integer and real constants are set as globals only. They get no symbol entries.
void sgs_RegIntConsts(sgs_Context* C, const sgs_RegIntConst* list, int size)
{
    for (int i = 0; i < size && list[i].name; ++i)
        sgs_SetGlobalByName(C, list[i].name, makeInt(list[i].value));
}

void sgs_RegRealConsts(sgs_Context* C, const sgs_RegRealConst* list, int size)
{
    for (int i = 0; i < size && list[i].name; ++i)
        sgs_SetGlobalByName(C, list[i].name, makeReal(list[i].value));
}

// The same lists, stored as properties of `var` instead of as globals.
void sgs_StoreFuncConsts(
    sgs_Context* C, sgs_Variable var, const sgs_RegFuncConst* list, int size, const char* prefix)
{
    for (int i = 0; i < size && list[i].name; ++i) {
        Value f = makeCFunc(list[i].value);
        sgs_SetProperty(C, var, list[i].name, f);
        if (prefix)
            sgs_RegSymbol(C, prefix, list[i].name, f);
    }
}

void sgs_StoreIntConsts(sgs_Context* C, sgs_Variable var, const sgs_RegIntConst* list, int size)
{
    for (int i = 0; i < size && list[i].name; ++i)
        sgs_SetProperty(C, var, list[i].name, makeInt(list[i].value));
}

void sgs_StoreRealConsts(sgs_Context* C, sgs_Variable var, const sgs_RegRealConst* list, int size)
{
    for (int i = 0; i < size && list[i].name; ++i)
        sgs_SetProperty(C, var, list[i].name, makeReal(list[i].value));
}

} // extern "C"
