// Source text to the <main> function: lexer, parser and both code generators in turn. The VM runs
// the internal compiler's code; every function also keeps its record in the stock compiled-chunk
// format, which is what leaves the engine (sgs_Compile, compile_sgs, serialized functions).
#include "sgs/CompileSource.h"

#include "sgs/ChunkEmitter.h"
#include "sgs/Compiler.h"
#include "sgs/Parser.h"
#include "sgs/StockChunk.h"

namespace Brivell::sgs {

sgs_iFunc* compileSource(sgs_Context* C, const char* src, size_t size, const std::string& file,
    std::vector<CompileMessage>& messages, ChunkNeed need)
{
    LexResult lex = tokenize(src, size);
    messages.insert(messages.end(), lex.messages.begin(), lex.messages.end());
    if (lex.failed)
        return nullptr;
    NodeArena arena;
    ParseResult pr = parse(lex.tokens, arena, messages);
    if (pr.failed)
        return nullptr;
    Compiler comp(C, messages, file);
    sgs_iFunc* f = nullptr;
    try {
        f = comp.compileFunction(pr.root, nullptr, "<main>");
    } catch (const CompileError&) {
        return nullptr;
    }
    if (comp.failed()) {
        destroyFunction(C, f);
        return nullptr;
    }
    ChunkCode code;
    std::vector<CompileMessage> chunkMessages;
    if (!emitChunkCode(pr.root, code, chunkMessages)) {
        if (need == ChunkNeed::Required) {
            messages.insert(messages.end(), chunkMessages.begin(), chunkMessages.end());
            destroyFunction(C, f);
            return nullptr;
        }
        return f; // it runs, but cannot be written out
    }
    for (const auto& [node, fn] : comp.made()) {
        auto it = code.places.find(node);
        if (it == code.places.end())
            continue;
        fn->chunk = code.record;
        fn->recordOffset = it->second.first;
        fn->recordSize = it->second.second;
    }
    return f;
}

std::string compileToChunk(sgs_Context* C, const char* src, size_t size, const std::string& file,
    std::vector<CompileMessage>& messages)
{
    sgs_iFunc* f = compileSource(C, src, size, file, messages, ChunkNeed::Required);
    if (!f)
        return {};
    std::string chunk = stockChunkOf(f);
    destroyFunction(C, f);
    return chunk;
}

} // namespace Brivell::sgs
