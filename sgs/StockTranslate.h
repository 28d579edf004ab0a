// The code of one stock function record turned into the VM's instructions (StockTranslate.cpp).
#pragma once

#include "sgs/Function.h"

#include <cstdint>
#include <vector>

namespace Brivell::sgs {

// The parts of a function record the translation reads.
struct StockRecord {
    uint8_t gotThis = 0;
    uint8_t numArgs = 0;
    uint8_t numTmp = 0;
    uint8_t numCells = 0; // closure cells the function works with
    uint8_t inCells = 0; // of which come from the closure object
    std::vector<int32_t> lines;
    std::vector<uint32_t> code;
};

// A chunk the loader refuses, with the stock loader's message.
struct StockLoadError {
    const char* what;
};

constexpr const char* BAD_INSTRUCTIONS = "data error (expected fn. instructions)";

// Fills the code, lines and frame sizes of `f`, whose constants are the record's. Throws
// StockLoadError for code that refers outside its function.
void translateStock(sgs_Context* C, const StockRecord& r, sgs_iFunc* f);

} // namespace Brivell::sgs
