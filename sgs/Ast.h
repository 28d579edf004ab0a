// Syntax tree produced by the parser and consumed by the compiler. Nodes live in one arena per
// compilation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Brivell::sgs {

enum class NK : uint8_t {
    // expressions
    Null, True, False, Int, Real, Ptr, Str, Name, This, Builtin,
    ArrayLit, DictLit, MapLit, Function,
    Binary, Logical, Concat, Assign, MultiAssign, Unary, PreInc, PreDec, PostInc, PostDec, ErrSup,
    Prop, Index, Call, CompatCall, InlineIf, New, Thread, Subthread, Wait, MultiSetProp, MultiSetIndex,
    ExprList,
    // statements
    Block, ExprStmt, If, While, DoWhile, For, Foreach, NumFor, Break, Continue, Return, Defer,
    FuncStmt, Var, Global, Class, Command, Include, Empty,
};

struct Node {
    NK kind;
    int32_t line = 0;
    std::string str;  // names, operators, string literals
    int64_t i = 0;    // ints, builtin index, loop levels, flags
    double r = 0;
    std::vector<Node*> kids;
    Node* a = nullptr;
    Node* b = nullptr;
    Node* c = nullptr;
    Node* d = nullptr;
    // functions: parameter names, `use` names, name path
    std::vector<std::string> names;
    std::vector<std::string> uses;
    bool flag = false; // Function: short form; Foreach: has key; NumFor: real; Call: method
    bool flag2 = false;
};

class NodeArena {
public:
    Node* make(NK kind, int32_t line)
    {
        nodes_.push_back(std::make_unique<Node>());
        Node* n = nodes_.back().get();
        n->kind = kind;
        n->line = line;
        return n;
    }

private:
    std::vector<std::unique_ptr<Node>> nodes_;
};

} // namespace Brivell::sgs
