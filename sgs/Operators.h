// Out-of-line operations of the VM: mixed-type arithmetic, comparison, metamethod lookup,
// concatenation and cloning (Operators.cpp).
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

enum class ArithOp { Add, Sub, Mul, Div, Mod };
Value arith(sgs_Context* C, ArithOp op, Value a, Value b); // owned result
int compareValues(sgs_Context* C, Value a, Value b);
bool strictEqual(sgs_Context* C, Value a, Value b);
Value negateValue(sgs_Context* C, Value a);
// the entries of the meta-object chain alone (borrowed result, null type if missing): how
// __getindex, __setindex and the routers' accessors are found; other metamethods are read with
// readMetaMethod (Index.h)
bool findInMetaChain(sgs_Context* C, sgs_VarObj* obj, sgs_iStr* name, Value& out);
Value concatValues(sgs_Context* C, const Value* items, int n);
// concatValues for parts none of which is an object (no conversion runs code)
Value concatPlainValues(sgs_Context* C, const Value* items, int n);
Value cloneValue(sgs_Context* C, const Value& v);

} // namespace Brivell::sgs
