// Syntax tree produced by the parser and consumed by the code generator. Nodes live in one arena per
// compilation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Brivell::sgs {

// Node kinds and what their fields hold (fields a kind does not name stay unused).
// clang-format off
enum class NK : uint8_t {
    // ---- expressions ----
    Null,           // the literal null
    True,           // the literal true
    False,          // the literal false
    Int,            // i: the value
    Real,           // r: the value
    Ptr,            // i: the address of a pointer literal
    Str,            // str: the text (also property names and dict keys)
    Name,           // str: the variable; in Var / Global, a: the initial value or null
    This,           // the function's `this`
    Builtin,        // i: a BuiltinName, str: its spelling (_G, _R, _F, _T)
    Keyword,        // str: a keyword where a value belongs (refused when compiled)
    ArrayLit,       // kids: the elements
    DictLit,        // kids: the entries (ExprList each)
    MapLit,         // kids: the entries (ExprList each)
    Function,       // str: name, names: parameters, uses: `use` names, a: body Block, flag: `= expr` form
    Binary,         // str: the operator, a and b: the operands
    Logical,        // str: &&, || or ??, a and b: the operands
    Concat,         // kids: the operands; flag2: parenthesised (takes no further operands)
    Assign,         // str: = or a compound operator (+= ...), a: the target, b: the value
    MultiAssign,    // kids: the targets, a: the call whose results they receive, str: the operator, i: the
                    // line of '(', flag: bracketed again (the list or one of its targets; i: that '(')
    Unary,          // str: -, ! or ~ (+ only as an assignment's target), a: the operand
    PreInc,         // a: the target, flag: the target is a bracketed group, i: the line of its '('
    PreDec,         // a: the target, flag: the target is a bracketed group, i: the line of its '('
    PostInc,        // a: the target, flag: the target is a bracketed group, i: the line of its '('
    PostDec,        // a: the target, flag: the target is a bracketed group, i: the line of its '('
    ErrSup,         // a: the expression whose messages are suppressed (@)
    Prop,           // a: the object, b: the property name (Str); flag2: parenthesised
    Index,          // a: the object, b: the key
    Call,           // a: the callee, kids: the arguments, flag: method call `o.m()` (passes o as `this`)
    CompatCall,     // a: the `this` object, b: the callee (obj!fn(...)), kids: the arguments
    CompatRef,      // a and b: the two sides of an `obj!fn` that no call follows (refused when compiled)
    InlineIf,       // kids: the condition, the value when true, the value when false
    New,            // a: the constructor Call
    Thread,         // a: the Call run in a new thread
    Subthread,      // a: the Call run in a subthread of this context
    Wait,           // i: 0 sync, 1 race; kids: the values waited on
    MultiSetProp,   // a: the object, kids: the entries (ExprList each) written as properties
    MultiSetIndex,  // a: the object, kids: the entries (ExprList each) written as indexes
    ExprList,       // kids: a parenthesised list; as an entry: a: key, b: value, flag: `[key]` form
    Invalid,        // str: the message code generation reports here (a run parsing skipped)
    // ---- statements ----
    Block,          // kids: the statements
    ExprStmt,       // kids: the expressions
    If,             // a: the condition, b: then, c: else or null
    While,          // a: the condition, b: the body
    DoWhile,        // a: the condition, b: the body
    For,            // a: the initialiser (Var or ExprStmt), b: the condition or null, c: the step, d: the body
    Foreach,        // names: key and value variables ("" when absent), a: the iterable, b: the body
    NumFor,         // str: the variable, kids: [start,] end [, step], flag: real counter, a: the body
    Break,          // i: how many loops it leaves (1-255)
    Continue,       // i: how many loops it leaves (1-255)
    Return,         // kids: the values
    Defer,          // a: the statement run when the block ends
    FuncStmt,       // names: the name path (a.b.c), a: the Function
    Var,            // kids: one Name per variable
    Global,         // kids: one Name per variable
    Class,          // str: the name, names: the base class when any, kids: FuncStmt and Global members
    Tree,           // a decltree constructor's body: str: the base class, kids: TreeEntry
    TreeEntry,      // c: the key (Str); a: an attribute's value, or kids: a subnode's arguments and
                    // b: its entries (Block of TreeEntry)
    Command,        // str: print, println or yield; kids: the arguments
    Include,        // kids: the names to include
    Empty,          // `;`
};
// clang-format on

struct Node {
    NK kind;
    int32_t line = 0;
    std::string str;
    int64_t i = 0;
    double r = 0;
    std::vector<Node*> kids;
    Node* a = nullptr;
    Node* b = nullptr;
    Node* c = nullptr;
    Node* d = nullptr;
    std::vector<std::string> names;
    std::vector<std::string> uses;
    bool flag = false;
    bool flag2 = false;
};

// Whether the node is a literal constant.
inline bool isLiteral(const Node* n)
{
    switch (n->kind) {
    case NK::Null:
    case NK::True:
    case NK::False:
    case NK::Int:
    case NK::Real:
    case NK::Str:
    case NK::Ptr: return true;
    default: return false;
    }
}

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
