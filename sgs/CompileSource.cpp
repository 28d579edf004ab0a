// Source text to the <main> function: lexer, parser and compiler in turn.
#include "sgs/CompileSource.h"

#include "sgs/ChunkEmitter.h"
#include "sgs/Compiler.h"
#include "sgs/Parser.h"

namespace Brivell::sgs {

sgs_iFunc* compileSource(sgs_Context* C, const char* src, size_t size, const std::string& file,
    std::vector<CompileMessage>& messages)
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
    try {
        sgs_iFunc* f = comp.compileFunction(pr.root, nullptr, "<main>");
        if (comp.failed()) {
            destroyFunction(C, f);
            return nullptr;
        }
        return f;
    } catch (const CompileError&) {
        return nullptr;
    }
}

std::string compileToChunk(sgs_Context* C, const char* src, size_t size, const std::string& file,
    std::vector<CompileMessage>& messages)
{
    LexResult lex = tokenize(src, size);
    messages.insert(messages.end(), lex.messages.begin(), lex.messages.end());
    if (lex.failed)
        return {};
    NodeArena arena;
    ParseResult pr = parse(lex.tokens, arena, messages);
    if (pr.failed)
        return {};
    Compiler comp(C, messages, file);
    try {
        sgs_iFunc* f = comp.compileFunction(pr.root, nullptr, "<main>");
        destroyFunction(C, f);
        if (comp.failed())
            return {};
    } catch (const CompileError&) {
        return {};
    }
    ChunkCode code;
    if (!emitChunkCode(pr.root, code, messages))
        return {};
    return chunkFromRecord(*code.record);
}

} // namespace Brivell::sgs
