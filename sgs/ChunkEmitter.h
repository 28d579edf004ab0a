// Code generation for the stock compiled-chunk format (StockOpcodes.h), from the same syntax tree the
// internal compiler reads. It runs on programs that compiled without errors; its own errors are
// the format's limits (registers, constants, instructions, jump distances).
#pragma once

#include "sgs/Ast.h"
#include "sgs/Lexer.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Brivell::sgs {

// The record of the main function, which holds the records of the nested functions, and where in
// it the record of every Function node compiled lies (offset, size).
struct ChunkCode {
    std::shared_ptr<const std::string> record;
    std::unordered_map<const Node*, std::pair<uint32_t, uint32_t>> places;
};

// Compiles the program's main function; false (with the messages) when a limit of the format was
// exceeded.
bool emitChunkCode(Node* mainFn, ChunkCode& code, std::vector<CompileMessage>& messages);

} // namespace Brivell::sgs
