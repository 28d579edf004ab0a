// Development runner: runs one script file with every library the server loads.
// Script output goes to stdout, engine messages to stderr; a compile error or a run stopped by an
// error exits non-zero.
#include "sgs/AllocatorSettings.h"
#include "sgs/sgscript.h"

#include <cstdio>
#include <initializer_list>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sgsrun <script.sgs>\n");
        return 2;
    }
    Brivell::sgs::keepFreedMemory();
    sgs_Context* C = sgs_CreateEngine();
    for (auto* loader :
        {sgs_LoadLib_Fmt, sgs_LoadLib_Math, sgs_LoadLib_RE, sgs_LoadLib_String, sgs_json_module_entry_point})
        loader(C);
    int r = sgs_ExecFile(C, argv[1]);
    const bool aborted = sgs_Cntl(C, SGS_CNTL_GET_ABORT, 0) != 0;
    std::fflush(stdout);
    sgs_DestroyEngine(C);
    if (r == SGS_ENOTFND) {
        std::fprintf(stderr, "sgsrun: file not found: %s\n", argv[1]);
        return 2;
    }
    return r < 0 || aborted ? 1 : 0;
}
