// The compiler: syntax tree to register bytecode. Statements in Compiler.cpp, expressions in
// CompilerExpr.cpp; the state both halves share is declared here.
#pragma once

#include "sgs/Ast.h"
#include "sgs/Engine.h"
#include "sgs/Lexer.h"

#include <map>
#include <set>
#include <unordered_map>

namespace Brivell::sgs {

struct CompileError { };

constexpr size_t MAX_DEFERS = 256; // deferred statements waiting at once in one function

struct Operand {
    uint16_t idx;
    bool k; // constant
};

struct VarInfo {
    int reg;
    bool cell;
    bool active = true; // locals made by ++/-- start inactive (the name reads the global until then)
};

struct LoopState {
    std::vector<size_t> breaks;
    std::vector<size_t> continues;
    size_t deferDepth;
};

struct FuncState {
    FuncState* parent = nullptr;
    Node* node = nullptr;
    sgs_iFunc* f = nullptr;
    bool isMain = false;
    std::unordered_map<std::string, VarInfo> locals;
    std::set<std::string> globals;
    std::vector<std::string> captured; // `use` names: closure cell index
    int nextReg = 1;
    std::vector<LoopState> loops;
    std::vector<std::vector<Node*>> defers; // per open block
    std::map<std::pair<uint32_t, int64_t>, int> numConsts;
    std::map<sgs_iStr*, int> strConsts;
};

// Whether compiling `e` straight into the register of the plain local `name` could write that
// register while `e` still has to read `name` (`x = y || x`): such a value goes through a temporary.
bool clobbersBeforeRead(const Node* e, const std::string& name);

class Compiler {
public:
    Compiler(sgs_Context* C, std::vector<CompileMessage>& msgs, const std::string& file)
        : C_(C)
        , msgs_(msgs)
        , file_(file)
    {
    }
    sgs_iFunc* compileFunction(Node* fn, FuncState* parent, const std::string& name);
    // Errors inside statements are reported and compiling goes on, so that every error is listed;
    // the result of such a compilation must then be thrown away.
    bool failed() const { return failed_; }
    // Every function compiled, with the syntax node it came from (a node compiled again, as a
    // deferred statement is, appears once per copy).
    const std::vector<std::pair<const Node*, sgs_iFunc*>>& made() const { return made_; }

private:
    // ---- statements (Compiler.cpp) ----
    void scanBody(FuncState& fs, Node* n, bool top);
    void declareLocal(FuncState& fs, const std::string& name, int line);
    void statement(Node* n);
    void block(Node* n, bool newScope);
    void leaveScopes(size_t toDepth);
    void ifStatement(Node* n);
    void loopStatement(Node* n);
    void forStatement(Node* n);
    void foreachStatement(Node* n);
    void numForStatement(Node* n);
    void jumpStatement(Node* n);
    void returnStatement(Node* n);
    void funcStatement(Node* n, bool hoisted);
    void declaration(Node* n);
    void classStatement(Node* n);
    void commandStatement(Node* n);
    size_t condJump(Node* cond, bool when);
    size_t condJumpFalse(Node* cond);
    bool compilesAlike(const Node* n) const;
    bool loopTestAtEnd(Node* cond, Node* step, size_t top, bool repeat);
    void beginLoop();
    void endLoop(size_t continueTarget, size_t breakTarget);

    // ---- expressions (CompilerExpr.cpp) ----
public:
    Operand expr(Node* e);
    void exprTo(Node* e, int dst);
    int exprReg(Node* e);
    void exprDiscard(Node* e);
    int callTo(Node* call, int base, int expect); // returns base
    void assignTo(Node* target, Operand value);
    void storeName(const std::string& name, Operand value, int line);
    void loadName(const std::string& name, int dst, int line);
    void closureOrFunc(Node* fnNode, int dst, const std::string& name);
    void binaryOp(Node* e, int dst);
    void logical(Node* e, int dst);
    void assignExpr(Node* e, int dst);
    void incDec(Node* e, int dst);
    void concat(Node* e, int dst);
    void container(Node* e, int dst);
    void multiSet(Node* e, int dst);
    void multiAssign(Node* e, int dst);
    void newExpr(Node* e, int dst);
    void threadExpr(Node* e, int dst);
    void waitExpr(Node* e, int dst);

    // ---- emission helpers ----
    size_t emit(Op op, int a = 0, int b = 0, int c = 0, uint8_t flags = 0);
    size_t emitRK(Op op, int a, Operand b, Operand c, uint8_t extra = 0);
    size_t emitJump(Op op, int a = 0);
    void patchJump(size_t at, size_t target);
    size_t here() const { return fs_->f->code.size(); }
    int allocTemp(int n = 1);
    void freeTo(int reg) { fs_->nextReg = reg; }
    int constInt(int64_t v);
    int constReal(double v);
    int constStr(const std::string& s);
    int constValue(const Value& v);
    Operand kStr(const std::string& s) { return {uint16_t(constStr(s)), true}; }
    const VarInfo* findLocal(const std::string& name) const;
    int findCaptured(const std::string& name) const;
    [[noreturn]] void error(int line, const std::string& text);
    [[noreturn]] void fatalError(int line, const std::string& text); // compiling stops
    void statementOrError(Node* n, bool hoisted);

    sgs_Context* C_;
    std::vector<CompileMessage>& msgs_;
    std::string file_;
    FuncState* fs_ = nullptr;
    int line_ = 0;
    bool failed_ = false;
    bool fatal_ = false;
    std::vector<std::pair<const Node*, sgs_iFunc*>> made_;
};

} // namespace Brivell::sgs
