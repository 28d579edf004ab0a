// Development runner: runs one script file with every library that is linked in.
// Script output goes to stdout, engine messages to stderr; a compile error exits non-zero.
#include "sgs/sgscript.h"

#include <cstdio>
#include <initializer_list>

extern "C" SGSRESULT sgs_LoadLib_Fmt(sgs_Context* C) __attribute__((weak));
extern "C" SGSRESULT sgs_LoadLib_Math(sgs_Context* C) __attribute__((weak));
extern "C" SGSRESULT sgs_LoadLib_RE(sgs_Context* C) __attribute__((weak));
extern "C" SGSRESULT sgs_LoadLib_String(sgs_Context* C) __attribute__((weak));
extern "C" SGSRESULT sgs_json_module_entry_point(sgs_Context* C) __attribute__((weak));

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sgsrun <script.sgs>\n");
        return 2;
    }
    sgs_Context* C = sgs_CreateEngine();
    for (auto* loader : {sgs_LoadLib_Fmt, sgs_LoadLib_Math, sgs_LoadLib_RE, sgs_LoadLib_String, sgs_json_module_entry_point})
        if (loader)
            loader(C);
    int r = sgs_ExecFile(C, argv[1]);
    std::fflush(stdout);
    sgs_DestroyEngine(C);
    if (r == SGS_ENOTFND) {
        std::fprintf(stderr, "sgsrun: file not found: %s\n", argv[1]);
        return 2;
    }
    return r < 0 ? 1 : 0;
}
