// Class objects and their index routers: reading `obj.x` of a class instance calls the "__get_x"
// entry of its meta chain when there is one, writing calls "__set_x".
#include "sgs/Classes.h"

#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Heap.h"
#include "sgs/Messages.h"
#include "sgs/Operators.h"

namespace Brivell::sgs {

namespace {

int routerCall(sgs_Context* C, const char* prefix, bool set)
{
    if (!sgs_Method(C))
        return 0;
    sgs_FuncName(C, set ? "mm_setindex_router" : "mm_getindex_router"); // errors of the call name it
    Value self = sgs_OptStackItem(C, 0);
    Value key = sgs_OptStackItem(C, 1);
    if (self.type != SGS_VT_OBJECT || key.type != SGS_VT_STRING || key.data.S->size >= 250)
        return 0;
    Value name = newString(C, std::string(prefix) + std::string(strView(key)));
    Value fn;
    bool found = findInMetaChain(C, self.data.O, name.data.S, fn);
    release(C, name);
    if (!found)
        return 0;
    Value val = sgs_OptStackItem(C, 2);
    Value out;
    acquire(fn);
    callValue(C, fn, &self, set ? &val : nullptr, set ? 1 : 0, &out);
    release(C, fn);
    if (set) {
        release(C, out);
        return 0;
    }
    C->stack.push_back(out);
    return 1;
}

} // namespace

int mmGetIndexRouter(sgs_Context* C) { return routerCall(C, "__get_", false); }
int mmSetIndexRouter(sgs_Context* C) { return routerCall(C, "__set_", true); }

Value makeClass(sgs_Context* C, const Value& name, const Value& baseName)
{
    sgs_VarObj* cls = newDict(C);
    Value cv = makeObj(cls);
    HashTable& t = tableOf(cls);
    auto put = [&](const char* k, const Value& v) {
        Value ks = newString(C, k);
        t.set(C, ks, v);
        release(C, ks);
    };
    put("__name", name);
    put("__inherit", baseName);
    put("__getindex", makeCFunc(mmGetIndexRouter));
    put("__setindex", makeCFunc(mmSetIndexRouter));
    sgs_RegSymbol(C, "", name.data.S->bytes(), cv);
    if (baseName.type == SGS_VT_STRING) {
        Value base;
        if (!sgs_GetGlobal(C, baseName, &base) || base.type != SGS_VT_OBJECT) {
            msg(C, SGS_ERROR, "Class '%s' cannot inherit from '%s' - no such global object",
                name.data.S->bytes(), baseName.data.S->bytes());
        } else {
            setMetaObject(C, cls, base.data.O);
            cls->mm_enable = 1;
            // a hook defined further up the chain is found too; it runs on the direct base
            Value fn = makeNull();
            if (sgs_GetIndex(C, base, makeStr(engineOf(C).sInherited), &fn, 1)) {
                Value r;
                callValue(C, fn, &base, &name, 1, &r);
                release(C, r);
            }
            release(C, fn);
        }
        release(C, base);
    }
    tableOf(C->globals).set(C, name, cv);
    return cv;
}

} // namespace Brivell::sgs
