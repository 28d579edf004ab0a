// A compiled script function: code, constants, line table and the sizes a frame needs.
#pragma once

#include "sgs/Opcodes.h"
#include "sgs/Value.h"

#include <memory>
#include <string>
#include <vector>

struct sgs_iFunc {
    int32_t refcount = 0;
    uint16_t numArgs = 0; // named parameters, in registers 1..numArgs
    uint16_t numRegs = 1; // register 0 is `this`
    // `this`, the parameters and every register that may be read before it is written come first
    // and start null; the temporaries above them are always written before they are read, so a call
    // leaves them as it finds them
    uint16_t numLocals = 1;
    uint16_t numCaptured = 0; // closure cells expected from a `use` list
    bool usesThis = false;
    // The most arguments a call may pass and run in place (-1: none may); a call with more runs on
    // copies. A call with `this`: no instruction writes `this` or a parameter, so the caller's
    // registers holding them still do after the call. A plain call: also, `this` is never read, so
    // the callee's slot serves as the `this` register.
    int16_t inPlaceArgs = -1;
    int16_t plainInPlaceArgs = -1;
    int32_t line = 0;
    std::vector<Brivell::sgs::Instr> code;
    std::vector<int32_t> lines; // source line of each instruction
    std::vector<Brivell::sgs::Value> consts; // owned references (strings, nested functions)
    std::vector<int32_t> hints; // per instruction: last hash-table slot found (a cache)
    std::string name;
    std::string file;
    // The compiled chunk the function came from (source compiles to one), and where this function's
    // record lies in it (written out again as it came)
    std::shared_ptr<const std::string> chunk;
    uint32_t recordOffset = 0;
    uint32_t recordSize = 0;
};

namespace Brivell::sgs {

// Releases the constants and deletes the function (its count reached zero).
void destroyFunction(sgs_Context* C, sgs_iFunc* f);

} // namespace Brivell::sgs
