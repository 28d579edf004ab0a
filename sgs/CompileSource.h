// Compiles source text (CompileSource.cpp); the compilers themselves are in Compiler.h and
// ChunkEmitter.h.
#pragma once

#include "sgs/Function.h"
#include "sgs/Lexer.h"

#include <string>
#include <vector>

namespace Brivell::sgs {

// Whether a program the stock chunk format cannot hold (ChunkEmitter.h) fails the compilation
// (Required: it is compiled to be written out) or runs without its chunk (Optional).
enum class ChunkNeed : uint8_t { Optional, Required };

// Compiles source text into the <main> function (one new reference), or returns null when the
// compilation failed. Every problem found is appended to `messages`.
sgs_iFunc* compileSource(sgs_Context* C, const char* src, size_t size, const std::string& file,
    std::vector<CompileMessage>& messages, ChunkNeed need = ChunkNeed::Optional);

// Compiles source text into a stock compiled chunk; empty when the compilation failed.
std::string compileToChunk(sgs_Context* C, const char* src, size_t size, const std::string& file,
    std::vector<CompileMessage>& messages);

} // namespace Brivell::sgs
