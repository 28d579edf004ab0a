// Tokens to a syntax tree. Nesting is bounded, by a count and by the native stack left, so that
// hostile input cannot exhaust the native stack here; the passes that walk the tree check the
// stack themselves, as its depth may exceed the nesting (operator chains).
#pragma once

#include "sgs/Ast.h"
#include "sgs/Lexer.h"

namespace Brivell::sgs {

// Levels of nesting: statements in statements, brackets, functions, prefix operators, the values
// of assignments. As many brackets as the stock compiler takes; the native stack usually ends
// statements and prefix operators sooner (as it does on the stock engine).
constexpr int MAX_NESTING = 40000;
// Operators or postfix steps in a row: the tree they make is as deep. The stock compiler runs out of
// registers after some 255.
constexpr int MAX_CHAIN = 1024;

struct ParseResult {
    Node* root = nullptr; // the <main> function node
    bool failed = false;
};

// The reserved words, which name no variable, argument or function.
bool isKeyword(const std::string& s);

ParseResult parse(const std::vector<Token>& tokens, NodeArena& arena, std::vector<CompileMessage>& messages);

} // namespace Brivell::sgs
