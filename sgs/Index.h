// Property and index access with the full read and write rules (Index.cpp).
#pragma once

#include "sgs/Engine.h"

namespace Brivell::sgs {

// `out` receives an owned value; false (null) when not found
bool getIndex(sgs_Context* C, const Value& obj, const Value& key, Value& out, bool isProp);
bool setIndex(sgs_Context* C, const Value& obj, const Value& key, const Value& val, bool isProp);

} // namespace Brivell::sgs
