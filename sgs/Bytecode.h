// Code loading: compiled-code blobs, written and checked on load (Bytecode.cpp).
#pragma once

#include "sgs/Engine.h"

#include <string>

namespace Brivell::sgs {

std::string serializeFunction(const sgs_iFunc* f);
bool isBytecode(const char* buf, size_t size);
sgs_iFunc* loadBytecode(sgs_Context* C, const char* buf, size_t size, std::string& error);

} // namespace Brivell::sgs
