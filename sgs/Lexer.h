// Source bytes to tokens. Problems are collected as compile messages; the token list always ends
// with an End token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Brivell::sgs {

// Error: a malformed token the parser reports when it reaches it (text: the message)
enum class Tok : uint8_t { End, Ident, Int, Real, Ptr, String, Op, Punct, Error };

struct Token {
    Tok kind;
    int32_t line;
    std::string text; // identifier, operator, string contents, the punctuation character, or a message
    int64_t i = 0;
    double r = 0;
};

struct CompileMessage {
    int level;
    std::string text;
};

struct LexResult {
    std::vector<Token> tokens;
    std::vector<CompileMessage> messages;
    bool failed = false;
};

LexResult tokenize(const char* src, size_t size);

} // namespace Brivell::sgs
