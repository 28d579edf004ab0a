// Object lifetime: creation, destruction, meta-objects and the cycle collector (Heap.cpp).
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

sgs_VarObj* newObject(sgs_Context* C, void* data, sgs_ObjInterface* iface, size_t inlineBytes = 0);
void destroyObject(sgs_Context* C, sgs_VarObj* o);
// Runs the `destruct` callback unless it ran already; false when it failed (the message is printed).
bool callDestructor(sgs_Context* C, sgs_VarObj* o);
bool setMetaObject(sgs_Context* C, sgs_VarObj* obj, sgs_VarObj* meta);
sgs_SizeVal collectGarbage(sgs_Context* C);
void walkObjects(sgs_Context* C, sgs_WalkFunc fn, void* ud);

} // namespace Brivell::sgs
