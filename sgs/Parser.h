// Tokens to a syntax tree. Nesting is bounded so that hostile input cannot exhaust the native
// stack here or in the code generator that walks the tree.
#pragma once

#include "sgs/Ast.h"
#include "sgs/Lexer.h"

namespace Brivell::sgs {

// Levels of nesting: statements in statements, brackets, functions, prefix operators, the values
// of assignments.
constexpr int MAX_NESTING = 512;
// Operators or postfix steps in a row (with the nesting around them): the tree they make is as deep.
constexpr int MAX_CHAIN = 1024;

struct ParseResult {
    Node* root = nullptr; // the <main> function node
    bool failed = false;
};

// The reserved words, which name no variable, argument or function.
bool isKeyword(const std::string& s);

ParseResult parse(const std::vector<Token>& tokens, NodeArena& arena, std::vector<CompileMessage>& messages);

} // namespace Brivell::sgs
