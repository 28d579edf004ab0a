// Compiled chunks in the stock engine's format (header "SGS\0" 1.4.1): recognised, checked in full
// and translated at load into the form the VM runs (StockChunk.cpp, StockTranslate.cpp).
#pragma once

#include "sgs/Engine.h"

#include <string>
#include <string_view>

namespace Brivell::sgs {

// Functions inside functions that a chunk may hold (what the loader reads recursively); the compiler
// refuses sources that nest them deeper.
constexpr int MAX_FUNCTION_NESTING = 64;

// The buffer is a compiled chunk (else it is source text): at least 22 bytes starting with the
// magic, the version and the int and real sizes.
bool isStockChunk(const char* buf, size_t size);
// The function of a recognised chunk (one reference owned by the caller), or null with the stock
// loader's message (e.g. "data error (fn. data size mismatch)") in `error`. Loaded functions take
// the context's current file name.
sgs_iFunc* loadStockChunk(sgs_Context* C, const char* buf, size_t size, std::string& error);
// A function loaded from a chunk written out again: the stock header and its record as it came.
// Empty for a function that was not loaded from a chunk.
std::string stockChunkOf(const sgs_iFunc* f);
// The chunk of a main function record: the stock header, then the record.
std::string stockChunkOfRecord(std::string_view record);

} // namespace Brivell::sgs
