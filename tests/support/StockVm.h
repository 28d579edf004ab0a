// The stock script engine's command-line VM, to check that compiled chunks we write load and run
// where the game's clients run them. It lives beside the project (../shared/sgscript/oracle/sgsvm,
// or where the CMake setting BRIVELL_SGS_ORACLE points); a user's clone has none, and tests that
// need it are skipped, saying so. CI, where it is always there, sets BRIVELL_REQUIRE_STOCK_VM: a
// missing VM then fails those tests instead of passing them by unnoticed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Brivell::Testing {

const std::filesystem::path& stockVmPath();
bool haveStockVm();
// Whether the environment variable BRIVELL_REQUIRE_STOCK_VM is set (to anything but empty or 0).
bool stockVmRequired();

// In a test (or its SetUp), where the stock VM is missing: skips the test, or fails it when the VM
// is required. Expands GoogleTest's macros, so the test file includes gtest.
#define SKIP_OR_FAIL_WITHOUT_STOCK_VM()                                                                 \
    do {                                                                                                \
        if (!::Brivell::Testing::haveStockVm()) {                                                       \
            if (::Brivell::Testing::stockVmRequired())                                                  \
                GTEST_FAIL() << "the stock VM is not at " << ::Brivell::Testing::stockVmPath().string() \
                             << " and BRIVELL_REQUIRE_STOCK_VM is set";                                 \
            GTEST_SKIP() << "the stock VM is not at " << ::Brivell::Testing::stockVmPath().string();    \
        }                                                                                               \
    } while (false)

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
