// Readable listing of compiled functions (Disassembler.cpp).
#pragma once

#include "sgs/Engine.h"

#include <string>

namespace Brivell::sgs {

std::string disassemble(sgs_Context* C, const sgs_iFunc* f);

} // namespace Brivell::sgs
