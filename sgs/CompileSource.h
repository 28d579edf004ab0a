// Compiles source text (CompileSource.cpp); the compiler itself is in Compiler.h.
#pragma once

#include "sgs/Function.h"
#include "sgs/Lexer.h"

#include <string>
#include <vector>

namespace Brivell::sgs {

// Compiles source text into the <main> function (one new reference), or returns null when the
// compilation failed. Every problem found is appended to `messages`.
sgs_iFunc* compileSource(sgs_Context* C, const char* src, size_t size, const std::string& file,
    std::vector<CompileMessage>& messages);

// Compiles source text into a compiled chunk (ChunkFormat.h); empty when the compilation failed.
std::string compileToChunk(sgs_Context* C, const char* src, size_t size, const std::string& file,
    std::vector<CompileMessage>& messages);

} // namespace Brivell::sgs
