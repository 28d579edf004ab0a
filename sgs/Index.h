// Property and index access with the full read and write rules (Index.cpp).
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

// `out` receives an owned value; false (null) when not found
bool getIndex(sgs_Context* C, const Value& obj, const Value& key, Value& out, bool isProp);
bool setIndex(sgs_Context* C, const Value& obj, const Value& key, const Value& val, bool isProp);

// Reads the metamethod `name` of `obj` into `out` (owned) as an index read of its meta-object,
// with every rule of a read: a class's own entries, then what its base's __getindex answers, then
// the base's entries, and so on up the chain. __getindex and __setindex themselves, and the
// routers' accessors, are found with findInMetaChain (Operators.h).
bool readMetaMethod(sgs_Context* C, sgs_VarObj* obj, sgs_iStr* name, Value& out);
// Calls the metamethod `name` of the object `self` (metamethods enabled) with `this` = self; the
// owned first result in `out`. False when there is none or the call failed.
bool callMetaMethod(
    sgs_Context* C, sgs_iStr* name, const Value& self, const Value* args, int argc, Value& out);

} // namespace Brivell::sgs
