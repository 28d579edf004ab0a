// Compiles source text (CompileSource.cpp): the code generator is ChunkEmitter.h, the form the VM
// runs comes from StockChunk.h.
#pragma once

#include "sgs/Function.h"
#include "sgs/Lexer.h"

#include <string>
#include <vector>

namespace Brivell::sgs {

// Compiles source text into a stock compiled chunk; empty when the compilation failed (a program
// past the format's limits fails). Every problem found is appended to `messages`.
std::string compileToChunk(const char* src, size_t size, std::vector<CompileMessage>& messages);

// Compiles source text into the <main> function (one new reference, functions taking the
// context's current file name), or returns null when the compilation failed.
sgs_iFunc* compileSource(sgs_Context* C, const char* src, size_t size, std::vector<CompileMessage>& messages);

} // namespace Brivell::sgs
