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
    // no instruction writes `this` or a parameter: called in place, the caller's registers holding
    // them still do after the call
    bool keepsParams = false;
    // keepsParams, and `this` is never read: a plain call may run in place with the callee's slot
    // as the `this` register
    bool plainInPlace = false;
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
