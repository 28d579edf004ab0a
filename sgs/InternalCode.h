// The internal code of functions as thread images carry it (InternalCode.cpp); compiled code that
// leaves the engine is the stock chunk format (StockChunk.h) instead.
#pragma once

#include "sgs/Engine.h"

#include <string>

namespace Brivell::sgs {

// The function tree in the form the VM runs, with each function's stock chunk record.
std::string writeInternalCode(const sgs_iFunc* f);
// Reads what writeInternalCode wrote (one reference owned by the caller), or null with the reason.
sgs_iFunc* readInternalCode(sgs_Context* C, const char* buf, size_t size, std::string& error);

} // namespace Brivell::sgs
