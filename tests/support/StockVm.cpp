/*
 * Finds the stock VM at a build-time path and runs programs on it through the shell, writing each
 * program to a temporary file and collecting the VM's standard output, error text and status.
 * isStockChunk checks chunk bytes without running anything.
 */
#include "tests/support/StockVm.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace Brivell::Testing {

namespace fs = std::filesystem;

const fs::path& stockVmPath()
{
    static const fs::path path = SGS_ORACLE;
    return path;
}

bool haveStockVm() { return fs::exists(stockVmPath()); }

bool stockVmRequired()
{
    const char* value = std::getenv("BRIVELL_REQUIRE_STOCK_VM");
    return value && *value && std::string_view(value) != "0";
}

bool isStockChunk(std::string_view bytes)
{
    static constexpr std::string_view header {"SGS\0\1\4\1\x8\x8\1", 10};
    // A chunk is the fixed 10-byte header, then a 4-byte little-endian total size at offset 10; a
    // 100-byte chunk holds 0x64 0 0 0 there.
    if (bytes.size() < 22 || bytes.substr(0, header.size()) != header)
        return false;
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(bytes[10 + i])) << (8 * i); };
    return (byte(0) | byte(1) | byte(2) | byte(3)) == bytes.size();
}

StockVmRun runOnStockVm(std::string_view program)
{
    static std::atomic<int> serial {0};
    std::string name = "stock-vm-";
    // The process id plus a shared counter give each run its own file, even when runs happen in
    // parallel processes or threads.
    name.append(std::to_string(getpid())).append("-").append(std::to_string(serial++)).append(".sgc");
    const fs::path file = fs::temp_directory_path() / name;
    const fs::path errFile = file.string() + ".err";
    std::ofstream(file, std::ios::binary) << program;
    StockVmRun r;
    // appended piece by piece: g++ 12 misreads a chain of + here as overlapping copies
    std::string cmd = "'";
    cmd.append(stockVmPath().string()).append("' '").append(file.string());
    // Paths are single-quoted for the shell, and standard error goes to a file because popen
    // captures only standard output.
    cmd.append("' 2>'").append(errFile.string()).append("'");
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        r.status = pclose(p);
    }
    std::ifstream in(errFile, std::ios::binary);
    std::ostringstream err;
    err << in.rdbuf();
    r.err = err.str();
    fs::remove(file);
    fs::remove(errFile);
    return r;
}

} // namespace Brivell::Testing
