// Source text to the <main> function, one way: lexer, parser, the code generator writing stock
// function records (ChunkEmitter.cpp), then the loader that checks and translates them into the
// VM's instructions (StockChunk.cpp, StockTranslate.cpp). What runs is what a compiled chunk of
// the same source holds, and every function keeps its record to be written out again.
#include "sgs/CompileSource.h"

#include "sgs/ChunkEmitter.h"
#include "sgs/Parser.h"
#include "sgs/StockChunk.h"

namespace Brivell::sgs {

std::string compileToChunk(const char* src, size_t size, std::vector<CompileMessage>& messages)
{
    LexResult lex = tokenize(src, size);
    messages.insert(messages.end(), lex.messages.begin(), lex.messages.end());
    if (lex.failed)
        return {};
    NodeArena arena;
    ParseResult pr = parse(lex.tokens, arena, messages);
    if (pr.failed)
        return {};
    std::string record;
    if (!emitMainRecord(pr.root, record, messages))
        return {};
    return stockChunkOfRecord(record);
}

sgs_iFunc* compileSource(sgs_Context* C, const char* src, size_t size, std::vector<CompileMessage>& messages)
{
    const std::string chunk = compileToChunk(src, size, messages);
    if (chunk.empty())
        return nullptr;
    std::string error;
    sgs_iFunc* f = loadStockChunk(C, chunk.data(), chunk.size(), error);
    if (!f) // the generator wrote what the loader refuses
        messages.push_back({SGS_ERROR, "Failed to read bytecode file (" + error + ")"});
    return f;
}

} // namespace Brivell::sgs
