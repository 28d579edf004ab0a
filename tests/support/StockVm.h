// The stock script engine's command-line VM, to check that compiled chunks we write load and run
// where the game's clients run them. It lives beside the project (../shared/sgscript/oracle/sgsvm,
// or where the CMake setting BRIVELL_SGS_ORACLE points); a user's clone has none, and tests that
// need it are skipped, saying so.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Brivell::Testing {

const std::filesystem::path& stockVmPath();
bool haveStockVm();

struct StockVmRun {
    std::string out; // standard output
    std::string err; // standard error
    int status = -1; // as pclose gives it
};

// Whether bytes are a compiled chunk the stock loader takes: its header (version 1.4.1, 8-byte
// numbers, little-endian) and a size field that counts them all.
bool isStockChunk(std::string_view bytes);

// Runs a program (compiled chunk or source) on the stock VM.
StockVmRun runOnStockVm(std::string_view program);

} // namespace Brivell::Testing
