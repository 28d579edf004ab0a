// Helpers shared by the core library's native functions.
#pragma once

#include "sgs/Containers.h"
#include "sgs/Convert.h"

#include <string_view>
#include <vector>

namespace Brivell::sgs::corelib {

void registerArrayLib(sgs_Context* C);
void registerTableLib(sgs_Context* C);
void registerTypeLib(sgs_Context* C);
void registerFuncLib(sgs_Context* C);
void registerThreadLib(sgs_Context* C);
void registerCodeLib(sgs_Context* C);

// Argument i of the current native window (borrowed; null when missing).
inline Value arg(sgs_Context* C, int i) { return sgs_OptStackItem(C, i); }
inline int argc(sgs_Context* C) { return sgs_StackSize(C); }

// Pushes an owned value and returns 1 (the usual "one result").
inline int returnOwned(sgs_Context* C, const Value& v)
{
    C->stack.push_back(v);
    return 1;
}

inline int returnValue(sgs_Context* C, const Value& v)
{
    sgs_PushVariable(C, v);
    return 1;
}

template <typename Values> void releaseAll(sgs_Context* C, Values& values)
{
    for (Value& v : values)
        release(C, v);
}

// Returns a new array of borrowed values (the array takes its own references).
inline int returnArray(sgs_Context* C, const std::vector<Value>& items)
{
    return returnOwned(C, makeObj(newArray(C, items.data(), items.size())));
}

// The same for values whose references the caller holds: they pass to the array.
inline int returnArrayOfOwned(sgs_Context* C, std::vector<Value>& items)
{
    const Value arr = makeObj(newArray(C, items.data(), items.size()));
    releaseAll(C, items);
    return returnOwned(C, arr);
}

// table[name] = value, where the caller's reference to `value` passes to the table.
inline void setOwnedField(sgs_Context* C, sgs_VarObj* table, std::string_view name, Value value)
{
    Value key = newString(C, name);
    tableOf(table).set(C, key, value);
    release(C, key);
    release(C, value);
}

bool expectExactArgs(sgs_Context* C, int n);

} // namespace Brivell::sgs::corelib
