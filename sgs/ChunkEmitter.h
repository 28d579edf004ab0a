// Code generation: the syntax tree to function records of the stock compiled-chunk format
// (StockOpcodes.h). Every language rule of code generation lives here; the VM runs what
// StockTranslate.cpp makes of these records.
#pragma once

#include "sgs/Ast.h"
#include "sgs/Lexer.h"

#include <string>
#include <vector>

namespace Brivell::sgs {

// Compiles the program's main function into its record, which holds the records of the nested
// functions; false (with the messages) at the first error: a storage conflict, a jump out of no
// loop, or a limit of the format (registers, constants, instructions, jump distances).
bool emitMainRecord(Node* mainFn, std::string& record, std::vector<CompileMessage>& messages);

} // namespace Brivell::sgs
