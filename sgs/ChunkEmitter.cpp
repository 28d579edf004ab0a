// Syntax tree to compiled-chunk function records, the one code generator of the engine (the VM runs
// what StockTranslate.cpp makes of these records). The code follows the shapes the stock compiler
// writes (temporaries taken stack-wise above the named locals, calls in consecutive fresh
// registers, locals that closures capture kept only in cells), so the stock VM runs it alike.
#include "sgs/ChunkEmitter.h"

#include "sgs/BinaryOperators.h"
#include "sgs/NativeStack.h"
#include "sgs/Scope.h"
#include "sgs/StockOpcodes.h"
#include "sgs/sgscript.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace Brivell::sgs {

namespace {

using COp = StockOp;

constexpr int DISCARD = -1;

// Codes of Int.
constexpr uint32_t INT_ERRSUP_INC = 1;
constexpr uint32_t INT_ERRSUP_DEC = 2;
constexpr uint32_t INT_RESET_WAIT = 3;

constexpr uint32_t NO_REG = 0x1ff; // a ForLoad field that stores nothing
constexpr int MAX_REGS = 255;
constexpr int MAX_DIRECT_CONST = 255; // higher constants are loaded with LoadConst
constexpr int MAX_CONSTS = 65535;
constexpr int MAX_INSTRS = 65535;
constexpr int MAX_JUMP = 32767;
constexpr int MAX_CONCAT = 511;
constexpr size_t MAX_DEFERS = 256; // deferred statements waiting at once in one function

// Constant type bytes.
constexpr uint8_t K_NULL = 0, K_BOOL = 1, K_INT = 2, K_REAL = 3, K_STRING = 4, K_FUNC = 5, K_PTR = 8;

constexpr uint32_t abc(COp op, uint32_t a, uint32_t b, uint32_t c)
{
    return uint32_t(op) | (a & 0xff) << 6 | (b & 0x1ff) << 14 | (c & 0x1ff) << 23;
}
constexpr uint32_t ce(COp op, uint32_t c, int32_t e)
{
    return uint32_t(op) | (uint32_t(e) & 0x1ffff) << 6 | (c & 0x1ff) << 23;
}

// Ends code generation: the messages of the first error (a function body's storage conflicts are
// listed together).
struct CodeError {
    std::vector<std::string> texts;
};

struct Var {
    int reg = -1; // a register, or
    int cell = -1; // one of the function's own closure cells
    bool active = true;
};

struct Loop {
    std::vector<size_t> breaks;
    std::vector<size_t> continues;
    size_t deferDepth;
    const char* what;
};

struct Fn {
    Node* node = nullptr;
    bool isMain = false;
    bool gotThis = false;
    std::unordered_map<std::string, Var> locals;
    std::set<std::string> globals;
    std::vector<std::string> uses;
    int numCells = 0;
    int firstTemp = 0; // registers below hold `this`, the parameters and the named locals
    int nextReg = 0;
    int maxReg = 0;
    std::vector<uint32_t> code;
    std::vector<int16_t> lines;
    std::string consts;
    int constCount = 0;
    std::map<std::pair<uint8_t, int64_t>, int> numConsts;
    std::map<std::string, int> strConsts;
    std::vector<Loop> loops;
    std::vector<std::vector<Node*>> defers;
    int waitDepth = 0;
};

void put16(std::string& out, uint16_t v)
{
    const char b[2] = {char(v & 0xff), char(v >> 8)};
    out.append(b, 2);
}

void put32(std::string& out, uint32_t v)
{
    const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
    out.append(b, 4);
}

void put64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

class Emitter {
public:
    std::string function(Node* fn, const std::string& name, bool isMain);
    const std::vector<std::string>& reported() const { return reported_; }

private:
    // ---- statements ----
    void block(Node* n, bool newScope);
    void leaveScopes(size_t toDepth);
    void statement(Node* n);
    void ifStatement(Node* n);
    void whileStatement(Node* n);
    void doWhileStatement(Node* n);
    void forStatement(Node* n);
    void foreachStatement(Node* n);
    void numForStatement(Node* n);
    void jumpStatement(Node* n);
    void returnStatement(Node* n);
    void funcStatement(Node* n);
    void declaration(Node* n);
    void classStatement(Node* n);
    void commandStatement(Node* n);
    size_t condJumpFalse(Node* cond);
    void beginLoop(const char* what);
    void endLoop(size_t continueTarget, size_t breakTarget);

    // ---- expressions ----
    int literalConst(Node* e);
    uint32_t operand(Node* e);
    uint32_t operandIn(Node* e, int dst);
    int exprReg(Node* e);
    void exprTo(Node* e, int dst);
    void exprDiscard(Node* e);
    int callTo(Node* call, int expect);
    void checkTarget(Node* target);
    static bool isValueTarget(const Node* target);
    void assignTo(Node* target, uint32_t value);
    void storeName(const std::string& name, uint32_t value);
    void loadName(const std::string& name, int dst);
    uint32_t funcValue(Node* fnNode, const std::string& name, int dst);
    void logical(Node* e, int dst);
    void logicalJump(const std::string& op, int reg, std::vector<size_t>& toEnd);
    void concat(Node* e, int dst);
    void container(Node* e, int dst, bool inPlace = false);
    void treeBody(Node* n);
    void treeEntries(const std::vector<Node*>& entries, int stack, int parent, int node, int ln);
    int methodOf(int obj, const char* name);
    void moveTo(int reg, uint32_t value);
    bool reads(const Node* e, int reg) const;
    void multiSet(Node* e, int dst);
    void assignExpr(Node* e, int dst);
    void incDec(Node* e, int dst);
    int stepRegister(const Node* target) const;
    void multiAssign(Node* e, int dst);
    void newExpr(Node* e, int dst);
    void threadExpr(Node* e, int dst);
    void waitExpr(Node* e, int dst);

    // ---- emission ----
    size_t emit(uint32_t word);
    size_t emitJump(COp op, uint32_t c, const char* what);
    void patchJump(size_t at, size_t target);
    size_t here() const { return fs_->code.size(); }
    int allocTemp(int n = 1);
    void freeTo(int reg) { fs_->nextReg = reg; }
    bool isTemp(int reg) const { return reg >= fs_->firstTemp; }
    int addConst(uint8_t type, const std::string& payload);
    int numConst(uint8_t type, int64_t bits);
    int strConst(const std::string& s);
    uint32_t constOperand(int k);
    uint32_t kStr(const std::string& s) { return constOperand(strConst(s)); }
    uint32_t kNull() { return constOperand(numConst(K_NULL, 0)); }
    const Var* findLocal(const std::string& name) const;
    int findCaptured(const std::string& name) const;
    [[noreturn]] void limit(const std::string& text, bool withLine = true);

    Fn* fs_ = nullptr;
    int line_ = 0;
    std::vector<const char*> jumpWhat_; // per instruction of the current function: a jump's construct
    std::vector<std::string> reported_; // errors that fail the compilation without ending it
};

// ---- functions ----

std::string Emitter::function(Node* fn, const std::string& name, bool isMain)
{
    Fn fs;
    fs.node = fn;
    fs.isMain = isMain;
    fs.uses = fn->uses;
    Scope sc = scanScope(fn, isMain);
    if (!sc.conflicts.empty()) {
        CodeError e;
        for (const auto& [line, text] : sc.conflicts)
            e.texts.push_back("[line " + std::to_string(line) + "] " + text);
        throw e;
    }
    fs.gotThis = sc.usesThis;
    fs.globals = std::move(sc.globals);
    fs.numCells = int(fn->uses.size());
    int reg = fs.gotThis ? 1 : 0;
    std::vector<std::pair<int, int>> paramCells; // cell, register
    for (size_t i = 0; i < sc.locals.size(); ++i) {
        const ScopeLocal& l = sc.locals[i];
        Var v;
        v.active = l.active;
        const bool param = i < fn->names.size();
        if (l.cell)
            v.cell = fs.numCells++;
        if (param || !l.cell)
            v.reg = reg++;
        if (param && l.cell)
            paramCells.push_back({v.cell, v.reg});
        if (l.cell)
            v.reg = -1;
        fs.locals[l.name] = v;
    }
    Fn* saved = fs_;
    std::vector<const char*> savedWhat = std::move(jumpWhat_);
    int savedLine = line_;
    fs_ = &fs;
    jumpWhat_.clear();
    try {
        if (fs.numCells > 255) {
            line_ = -1; // reported without a line, as the stock compiler reports it
            limit("Max. closure count exceeded");
        }
        fs.firstTemp = fs.nextReg = fs.maxReg = reg;
        line_ = 0; // the prefix that copies captured parameters into their cells
        for (const auto& [cell, r] : paramCells)
            emit(abc(COp::SetClsr, 0, uint32_t(cell), uint32_t(r)));
        line_ = fn->line;
        block(fn->a, true);
        // a decltree constructor ends on the decltree's line
        const bool tree = fn->a && fn->a->kids.size() == 1 && fn->a->kids[0]->kind == NK::Tree;
        line_ = tree ? fn->line : 0;
        emit(abc(COp::RetN, 0, 0, 0));
        if (fs.maxReg > MAX_REGS)
            throw CodeError {{"Max. register count exceeded"}};
        if (fs.code.size() > size_t(MAX_INSTRS)) {
            line_ = fn->line;
            limit("Max. instruction count exceeded");
        }
    } catch (...) {
        fs_ = saved;
        jumpWhat_ = std::move(savedWhat);
        line_ = savedLine;
        throw;
    }
    fs_ = saved;
    jumpWhat_ = std::move(savedWhat);
    line_ = savedLine;

    const int numArgs = int(fn->names.size());
    const std::string shown = name == "<anonymous function>" ? std::string() : name;
    std::string out;
    out.reserve(19 + 2 * fs.lines.size() + shown.size() + fs.consts.size() + 4 * fs.code.size());
    put16(out, uint16_t(fs.constCount));
    put16(out, uint16_t(fs.code.size()));
    out.push_back(char(fs.gotThis ? 1 : 0));
    out.push_back(char(numArgs));
    out.push_back(char(fs.maxReg - numArgs - (fs.gotThis ? 1 : 0)));
    out.push_back(char(fs.numCells));
    out.push_back(char(fn->uses.size()));
    put16(out, uint16_t(isMain ? 0 : int16_t(fn->line)));
    for (int16_t l : fs.lines)
        put16(out, uint16_t(l));
    put32(out, uint32_t(shown.size()));
    out += shown;
    out += fs.consts;
    for (uint32_t w : fs.code)
        put32(out, w);
    put32(out, 0); // no debug variable info
    return out;
}

// ---- statements ----

void Emitter::block(Node* n, bool newScope)
{
    if (n->kind != NK::Block) {
        if (newScope)
            fs_->defers.emplace_back();
        statement(n);
        if (newScope) {
            leaveScopes(fs_->defers.size() - 1);
            fs_->defers.pop_back();
        }
        return;
    }
    fs_->defers.emplace_back();
    std::vector<Node*> hoisted;
    if (fs_->defers.size() == 1)
        for (Node* k : n->kids)
            if (k->kind == NK::FuncStmt && k->names.size() == 1 && k->a->uses.empty())
                hoisted.push_back(k);
    // moved to the front one by one, each ahead of the previous ones: the first written wins
    for (auto it = hoisted.rbegin(); it != hoisted.rend(); ++it)
        statement(*it);
    for (Node* k : n->kids)
        if (std::find(hoisted.begin(), hoisted.end(), k) == hoisted.end())
            statement(k);
    leaveScopes(fs_->defers.size() - 1);
    fs_->defers.pop_back();
}

void Emitter::leaveScopes(size_t toDepth)
{
    for (size_t d = fs_->defers.size(); d-- > toDepth;) {
        std::vector<std::vector<Node*>> saved = fs_->defers;
        std::vector<Node*> list = fs_->defers[d];
        fs_->defers.resize(d);
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            block((*it)->a, true);
        fs_->defers = std::move(saved);
    }
}

void Emitter::statement(Node* n)
{
    int saveReg = fs_->nextReg;
    line_ = n->line;
    if (nativeStackShort())
        limit("Max. nesting depth exceeded");
    switch (n->kind) {
    case NK::Empty: break;
    case NK::Block: block(n, true); break;
    case NK::ExprStmt:
        for (Node* e : n->kids) {
            exprDiscard(e);
            freeTo(saveReg);
        }
        break;
    case NK::If: ifStatement(n); break;
    case NK::While: whileStatement(n); break;
    case NK::DoWhile: doWhileStatement(n); break;
    case NK::For: forStatement(n); break;
    case NK::Foreach: foreachStatement(n); break;
    case NK::NumFor: numForStatement(n); break;
    case NK::Break:
    case NK::Continue: jumpStatement(n); break;
    case NK::Return: returnStatement(n); break;
    case NK::Defer: {
        size_t pending = 0;
        for (const std::vector<Node*>& d : fs_->defers)
            pending += d.size();
        if (pending >= MAX_DEFERS) {
            // reported for each defer past the limit; code generation goes on
            reported_.push_back("exceeded deferred block limit");
            break;
        }
        fs_->defers.back().push_back(n);
        break;
    }
    case NK::FuncStmt: funcStatement(n); break;
    case NK::Var:
    case NK::Global: declaration(n); break;
    case NK::Class: classStatement(n); break;
    case NK::Tree: treeBody(n); break;
    case NK::Command:
    case NK::Include: commandStatement(n); break;
    default: limit("Invalid expression");
    }
    freeTo(saveReg);
}

size_t Emitter::condJumpFalse(Node* cond)
{
    int save = fs_->nextReg;
    uint32_t c = operand(cond);
    freeTo(save);
    return emitJump(COp::JmpF, c, nullptr);
}

void Emitter::ifStatement(Node* n)
{
    size_t jf = condJumpFalse(n->a);
    jumpWhat_[jf] = "if/else; reduce size of construct";
    block(n->b, false);
    if (n->c) {
        size_t je = emitJump(COp::Jump, 0, "if/else; reduce size of construct");
        patchJump(jf, here());
        block(n->c, false);
        patchJump(je, here());
    } else {
        patchJump(jf, here());
    }
}

void Emitter::beginLoop(const char* what) { fs_->loops.push_back({{}, {}, fs_->defers.size(), what}); }

void Emitter::endLoop(size_t continueTarget, size_t breakTarget)
{
    Loop ls = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    for (size_t j : ls.continues)
        patchJump(j, continueTarget);
    for (size_t j : ls.breaks)
        patchJump(j, breakTarget);
}

void Emitter::whileStatement(Node* n)
{
    const char* what = "while; reduce size of loop";
    beginLoop(what);
    size_t start = here();
    size_t jf = condJumpFalse(n->a);
    jumpWhat_[jf] = what;
    block(n->b, true);
    patchJump(emitJump(COp::Jump, 0, what), start);
    patchJump(jf, here());
    endLoop(start, here());
}

void Emitter::doWhileStatement(Node* n)
{
    const char* what = "do/while; reduce size of loop";
    int save = fs_->nextReg;
    beginLoop(what);
    size_t start = here();
    block(n->b, true);
    size_t cont = here();
    uint32_t c = operand(n->a);
    patchJump(emitJump(COp::JmpT, c, what), start);
    freeTo(save);
    endLoop(cont, here());
}

void Emitter::forStatement(Node* n)
{
    const char* what = "for; reduce size of loop";
    int save = fs_->nextReg;
    statement(n->a);
    beginLoop(what);
    size_t start = here();
    size_t jf = SIZE_MAX;
    if (n->b) {
        jf = condJumpFalse(n->b);
        jumpWhat_[jf] = what;
    }
    block(n->d, true);
    size_t cont = here();
    statement(n->c);
    patchJump(emitJump(COp::Jump, 0, what), start);
    if (jf != SIZE_MAX)
        patchJump(jf, here());
    endLoop(cont, here());
    freeTo(save);
}

void Emitter::foreachStatement(Node* n)
{
    const char* what = "foreach; reduce size of loop";
    int save = fs_->nextReg;
    int it = allocTemp();
    uint32_t src = operand(n->a);
    emit(abc(COp::ForPrep, uint32_t(it), src, 0));
    freeTo(it + 1);
    beginLoop(what);
    size_t start = here();
    size_t jn = emitJump(COp::ForJump, uint32_t(it), what);
    uint32_t fields[2] = {NO_REG, NO_REG};
    int temps[2] = {-1, -1};
    for (int which = 0; which < 2; ++which) {
        const std::string& name = n->names[size_t(which)];
        if (name.empty())
            continue;
        const Var* v = findLocal(name);
        if (v && v->reg >= 0) {
            fields[which] = uint32_t(v->reg);
        } else {
            temps[which] = allocTemp();
            fields[which] = uint32_t(temps[which]);
        }
    }
    emit(abc(COp::ForLoad, uint32_t(it), fields[0], fields[1]));
    for (int which = 0; which < 2; ++which)
        if (temps[which] >= 0)
            storeName(n->names[size_t(which)], uint32_t(temps[which]));
    freeTo(it + 1);
    block(n->b, true);
    patchJump(emitJump(COp::Jump, 0, what), start);
    patchJump(jn, here());
    endLoop(start, here());
    freeTo(save);
}

// The counter lives in four temporaries v..v+3 (value, start, end, step): the loop instructions
// keep v current, and the variable receives it at every round and once more when the loop ends.
void Emitter::numForStatement(Node* n)
{
    const char* what = "numeric for; reduce size of loop";
    int save = fs_->nextReg;
    int v = allocTemp(4);
    size_t nv = n->kids.size();
    if (nv == 1) {
        emit(abc(COp::Set, uint32_t(v + 1), constOperand(numConst(K_INT, 0)), 0));
        exprTo(n->kids[0], v + 2);
    } else {
        exprTo(n->kids[0], v + 1);
        exprTo(n->kids[1], v + 2);
    }
    if (nv == 3)
        exprTo(n->kids[2], v + 3);
    else
        emit(abc(COp::Set, uint32_t(v + 3), constOperand(numConst(K_INT, 1)), 0));
    const uint32_t field = uint32_t(v) | (n->flag ? STOCK_CONST_BIT : 0);
    size_t prep = emitJump(COp::NForPrep, field, what);
    beginLoop(what);
    size_t top = here();
    storeName(n->str, uint32_t(v));
    block(n->a, true);
    size_t cont = here();
    patchJump(emitJump(COp::NForJump, field, what), top);
    patchJump(prep, here());
    storeName(n->str, uint32_t(v));
    endLoop(cont, here());
    freeTo(save);
}

void Emitter::jumpStatement(Node* n)
{
    bool isBreak = n->kind == NK::Break;
    const size_t level = size_t(n->i);
    if (fs_->loops.empty())
        limit(
            isBreak ? "Attempted to break while not in a loop" : "Attempted to continue while not in a loop");
    if (level > fs_->loops.size())
        limit(isBreak ? "Break level too high" : "Continue level too high");
    Loop& ls = fs_->loops[fs_->loops.size() - level];
    leaveScopes(ls.deferDepth);
    size_t j = emitJump(COp::Jump, 0, "break/continue; reduce size of loops");
    (isBreak ? ls.breaks : ls.continues).push_back(j);
}

void Emitter::returnStatement(Node* n)
{
    size_t count = n->kids.size();
    bool anyDefer = false;
    for (const auto& d : fs_->defers)
        anyDefer = anyDefer || !d.empty();
    if (count == 0) {
        leaveScopes(0);
        emit(abc(COp::RetN, 0, 0, 0));
        return;
    }
    if (count == 1) {
        uint32_t o = operand(n->kids[0]);
        if (anyDefer && !(o & STOCK_CONST_BIT) && !isTemp(int(o))) {
            // the value is taken before the deferred statements run
            int t = allocTemp();
            emit(abc(COp::Set, uint32_t(t), o, 0));
            o = uint32_t(t);
        }
        leaveScopes(0);
        emit(abc(COp::Ret1, 0, 0, o));
        return;
    }
    if (count > 255)
        limit("Max. returned value count exceeded");
    for (Node* k : n->kids) {
        int save = fs_->nextReg;
        emit(abc(COp::Push, 0, operand(k), 0));
        freeTo(save);
    }
    leaveScopes(0);
    emit(abc(COp::RetN, uint32_t(count), 0, 0));
}

void Emitter::funcStatement(Node* n)
{
    line_ = n->line;
    const std::vector<std::string>& path = n->names;
    std::string full;
    for (const std::string& s : path)
        full += (full.empty() ? "" : ".") + s;
    int save = fs_->nextReg;
    uint32_t f = funcValue(n->a, full, -1);
    if (path.size() == 1) {
        if (fs_->isMain && !findLocal(path[0]))
            emit(abc(COp::SetVar, 0, kStr(path[0]), f));
        else
            storeName(path[0], f);
    } else {
        int obj = allocTemp();
        loadName(path[0], obj);
        for (size_t i = 1; i + 1 < path.size(); ++i)
            emit(abc(COp::GetProp, uint32_t(obj), uint32_t(obj), kStr(path[i])));
        emit(abc(COp::SetProp, uint32_t(obj), kStr(path.back()), f));
    }
    if (fs_->isMain)
        emit(abc(COp::RSym, 0, kStr(full), f));
    freeTo(save);
}

void Emitter::declaration(Node* n)
{
    for (Node* item : n->kids) {
        line_ = item->line;
        if (!item->a)
            continue;
        int save = fs_->nextReg;
        const Var* v = n->kind == NK::Var ? findLocal(item->str) : nullptr;
        if (v && v->reg >= 0) {
            exprTo(item->a, v->reg);
        } else {
            uint32_t value = operand(item->a);
            if (n->kind == NK::Global)
                emit(abc(COp::SetVar, 0, kStr(item->str), value));
            else
                storeName(item->str, value);
        }
        freeTo(save);
    }
}

void Emitter::classStatement(Node* n)
{
    int cls = allocTemp();
    uint32_t name = kStr(n->str);
    uint32_t base = n->names.empty() ? uint32_t(cls) : kStr(n->names[0]);
    emit(abc(COp::Class, uint32_t(cls), name, base));
    emit(abc(COp::SetVar, 0, name, uint32_t(cls)));
    for (Node* m : n->kids) {
        int save = fs_->nextReg;
        if (m->kind == NK::Global) {
            for (Node* item : m->kids) {
                line_ = item->line;
                uint32_t v = item->a ? operand(item->a) : kNull();
                emit(abc(COp::SetIndex, uint32_t(cls), kStr(item->str), v));
                freeTo(save);
            }
        } else {
            line_ = m->line;
            std::string full = n->str + "." + m->names[0];
            uint32_t f = funcValue(m->a, full, -1);
            emit(abc(COp::SetIndex, uint32_t(cls), kStr(m->names[0]), f));
            emit(abc(COp::RSym, 0, kStr(full), f));
        }
        freeTo(save);
    }
}

// A decltree constructor, as the stock compiler writes it: the base constructor is looked up once
// and called when present, with the constructor's parameter register holding it and then the
// stack of parent nodes (an array); the parent and the node being closed have a register each.
// What the compiler adds carries the decltree's line, the values and arguments their own.
void Emitter::treeBody(Node* n)
{
    const int ln = n->line;
    const int stack = findLocal("#root")->reg;
    const int parent = allocTemp(), node = allocTemp();
    line_ = ln;
    emit(abc(COp::GetVar, uint32_t(parent), kStr(n->str), 0));
    emit(abc(COp::Int, 0, 0, INT_ERRSUP_INC));
    emit(abc(COp::GetProp, uint32_t(stack), uint32_t(parent), kStr("__construct")));
    emit(abc(COp::Int, 0, 0, INT_ERRSUP_DEC));
    freeTo(node + 1); // what a constant past the direct ones took
    // the constants in the stock order
    numConst(K_NULL, 0);
    for (const char* method : {"pop", "__set_attrib", "__add_child", "__close_node"})
        strConst(method);
    size_t absent = emitJump(COp::JmpN, uint32_t(stack), nullptr);
    emit(abc(COp::Set, uint32_t(parent), 0, 0));
    emit(abc(COp::Call, 0, uint32_t(stack) | STOCK_CONST_BIT, uint32_t(parent)));
    patchJump(absent, here());
    emit(ce(COp::Array, uint32_t(stack), 0));
    emit(abc(COp::Set, uint32_t(parent), kNull(), 0));
    freeTo(node + 1);
    treeEntries(n->kids, stack, parent, node, ln);
}

void Emitter::treeEntries(const std::vector<Node*>& entries, int stack, int parent, int node, int ln)
{
    for (Node* e : entries) {
        const int save = fs_->nextReg;
        line_ = ln;
        // __set_attrib(parent, key, value) or __add_child(parent, key, arguments...)
        const int f = methodOf(0, e->a ? "__set_attrib" : "__add_child");
        moveTo(allocTemp(), 0);
        moveTo(allocTemp(), uint32_t(parent));
        exprTo(e->c, allocTemp());
        for (Node* v : e->a ? std::vector<Node*> {e->a} : e->kids)
            exprTo(v, allocTemp());
        emit(abc(COp::Call, e->a ? 0 : 1, uint32_t(f) | STOCK_CONST_BIT, uint32_t(fs_->nextReg - 1)));
        freeTo(save);
        if (e->a)
            continue;
        moveTo(node, uint32_t(f));
        emit(abc(COp::ArrPush, uint32_t(stack), 0, uint32_t(parent)));
        moveTo(parent, uint32_t(node));
        treeEntries(e->b->kids, stack, parent, node, ln);
        line_ = ln;
        moveTo(node, uint32_t(parent));
        int pop = methodOf(stack, "pop");
        moveTo(allocTemp(), uint32_t(stack));
        emit(abc(COp::Call, 1, uint32_t(pop) | STOCK_CONST_BIT, uint32_t(fs_->nextReg - 1)));
        moveTo(parent, uint32_t(pop));
        freeTo(save);
        // __close_node(parent, node) when the object has it
        emit(abc(COp::Int, 0, 0, INT_ERRSUP_INC));
        const int close = methodOf(0, "__close_node");
        emit(abc(COp::Int, 0, 0, INT_ERRSUP_DEC));
        size_t absent = emitJump(COp::JmpN, uint32_t(close), nullptr);
        moveTo(allocTemp(), 0);
        moveTo(allocTemp(), uint32_t(parent));
        moveTo(allocTemp(), uint32_t(node));
        emit(abc(COp::Call, 1, uint32_t(close) | STOCK_CONST_BIT, uint32_t(fs_->nextReg - 1)));
        patchJump(absent, here());
        freeTo(save);
    }
}

// A new temporary holding obj.name.
int Emitter::methodOf(int obj, const char* name)
{
    const int f = allocTemp();
    emit(abc(COp::GetProp, uint32_t(f), uint32_t(obj), kStr(name)));
    freeTo(f + 1);
    return f;
}

void Emitter::moveTo(int reg, uint32_t value) { emit(abc(COp::Set, uint32_t(reg), value, 0)); }

void Emitter::commandStatement(Node* n)
{
    if (n->kind == NK::Include) {
        for (Node* item : n->kids) {
            int base = allocTemp(2);
            emit(abc(COp::GetVar, uint32_t(base), kStr("include"), 0));
            exprTo(item, base + 1);
            emit(abc(COp::Call, 0, uint32_t(base), uint32_t(base + 1)));
            freeTo(base);
        }
        return;
    }
    int base = allocTemp();
    emit(abc(COp::GetVar, uint32_t(base), kStr(n->str), 0));
    for (Node* item : n->kids) {
        int r = allocTemp();
        exprTo(item, r);
        freeTo(r + 1);
    }
    emit(abc(COp::Call, 0, uint32_t(base), uint32_t(fs_->nextReg - 1)));
    freeTo(base);
}

// ---- expressions ----

int Emitter::literalConst(Node* e)
{
    switch (e->kind) {
    case NK::True: return numConst(K_BOOL, 1);
    case NK::False: return numConst(K_BOOL, 0);
    case NK::Int: return numConst(K_INT, e->i);
    case NK::Real: {
        int64_t bits;
        std::memcpy(&bits, &e->r, sizeof bits);
        return numConst(K_REAL, bits);
    }
    case NK::Ptr: return numConst(K_PTR, e->i);
    case NK::Str: return strConst(e->str);
    default: return numConst(K_NULL, 0);
    }
}

uint32_t Emitter::operand(Node* e)
{
    if (isLiteral(e))
        return constOperand(literalConst(e));
    switch (e->kind) {
    case NK::This: return 0;
    case NK::Name: {
        const Var* v = findLocal(e->str);
        if (v && v->reg >= 0)
            return uint32_t(v->reg);
        break;
    }
    case NK::Call:
    case NK::CompatCall: {
        line_ = e->line;
        return uint32_t(callTo(e, 1));
    }
    default: break;
    }
    int t = allocTemp();
    exprTo(e, t);
    return uint32_t(t);
}

// The operand of `e`, computed into `dst` (a temporary about to take the result) where it needs code:
// a chain of operators, properties or indexes then takes no register per level.
uint32_t Emitter::operandIn(Node* e, int dst)
{
    if (!isTemp(dst) || isLiteral(e) || e->kind == NK::This || e->kind == NK::Call
        || e->kind == NK::CompatCall)
        return operand(e);
    if (e->kind == NK::Name)
        if (const Var* v = findLocal(e->str); v && v->reg >= 0)
            return uint32_t(v->reg);
    exprTo(e, dst);
    return uint32_t(dst);
}

int Emitter::exprReg(Node* e)
{
    uint32_t o = operand(e);
    if (!(o & STOCK_CONST_BIT))
        return int(o);
    int t = allocTemp();
    emit(abc(COp::Set, uint32_t(t), o, 0));
    return t;
}

void Emitter::exprDiscard(Node* e)
{
    if (isLiteral(e) || e->kind == NK::Name || e->kind == NK::This || e->kind == NK::Keyword)
        return; // a lone name or constant is not evaluated
    int save = fs_->nextReg;
    line_ = e->line;
    switch (e->kind) {
    case NK::Call:
    case NK::CompatCall: callTo(e, 0); break;
    case NK::Assign: assignExpr(e, DISCARD); break;
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec: incDec(e, DISCARD); break;
    case NK::MultiAssign: multiAssign(e, DISCARD); break;
    // what a bracketed list or `@` holds is not used either
    case NK::ExprList:
        for (Node* k : e->kids)
            exprDiscard(k);
        break;
    case NK::ErrSup:
        emit(abc(COp::Int, 0, 0, INT_ERRSUP_INC));
        exprDiscard(e->a);
        emit(abc(COp::Int, 0, 0, INT_ERRSUP_DEC));
        break;
    default: exprTo(e, allocTemp()); break;
    }
    freeTo(save);
}

void Emitter::exprTo(Node* e, int dst)
{
    int save = fs_->nextReg;
    int savedLine = line_;
    line_ = e->line;
    // operator chains make the tree deeper than the parser's nesting
    if (nativeStackShort())
        limit("Max. nesting depth exceeded");
    const bool steps
        = e->kind == NK::PostInc || e->kind == NK::PostDec || e->kind == NK::PreInc || e->kind == NK::PreDec;
    if ((e->kind == NK::Logical || steps) && !isTemp(dst)) {
        // the right side may read the local the left side would already have overwritten; a step
        // writes its target after its value is known, and the target's object and key may read it
        int t = allocTemp();
        exprTo(e, t);
        emit(abc(COp::Set, uint32_t(dst), uint32_t(t), 0));
        line_ = savedLine;
        freeTo(save);
        return;
    }
    switch (e->kind) {
    case NK::Null:
    case NK::True:
    case NK::False:
    case NK::Int:
    case NK::Real:
    case NK::Str:
    case NK::Ptr: {
        const int k = literalConst(e);
        if (k <= MAX_DIRECT_CONST)
            emit(abc(COp::Set, uint32_t(dst), uint32_t(k) | STOCK_CONST_BIT, 0));
        else
            emit(ce(COp::LoadConst, uint32_t(dst), k));
        break;
    }
    case NK::This:
        if (dst != 0)
            emit(abc(COp::Set, uint32_t(dst), 0, 0));
        break;
    case NK::Name: loadName(e->str, dst); break;
    case NK::Builtin: emit(abc(COp::GetVar, uint32_t(dst), kStr("_G"), 0)); break;
    case NK::Keyword: limit("Cannot read from specified keyword");
    case NK::ArrayLit:
    case NK::DictLit:
    case NK::MapLit: container(e, dst); break;
    case NK::Function: funcValue(e, e->str, dst); break;
    case NK::Binary: {
        uint32_t a = operandIn(e->a, dst);
        uint32_t b = operand(e->b);
        line_ = e->line;
        const COp op = findBinaryOperator(e->str)->op;
        // `a ? b` means nothing: refused once its operands are read (stock compiles an operation
        // that leaves an unreliable value)
        if (op == COp::Set)
            limit("Invalid expression");
        emit(abc(op, uint32_t(dst), a, b));
        break;
    }
    case NK::Logical: logical(e, dst); break;
    case NK::Concat: concat(e, dst); break;
    case NK::Assign: assignExpr(e, dst); break;
    case NK::MultiAssign: multiAssign(e, dst); break;
    case NK::Unary: {
        if (e->str == "+") { // kept only as an assignment's target
            exprTo(e->a, dst);
            break;
        }
        COp op = e->str == "-" ? COp::Negate : e->str == "!" ? COp::BoolInv : COp::Invert;
        uint32_t a = operandIn(e->a, dst);
        line_ = e->line;
        emit(abc(op, uint32_t(dst), a, 0));
        break;
    }
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec: incDec(e, dst); break;
    case NK::ErrSup:
        emit(abc(COp::Int, 0, 0, INT_ERRSUP_INC));
        exprTo(e->a, dst);
        emit(abc(COp::Int, 0, 0, INT_ERRSUP_DEC));
        break;
    case NK::Prop:
    case NK::Index: {
        const uint32_t o = operandIn(e->a, dst);
        int obj = int(o);
        if (o & STOCK_CONST_BIT) {
            obj = isTemp(dst) ? dst : allocTemp();
            emit(abc(COp::Set, uint32_t(obj), o, 0));
        }
        uint32_t key = operand(e->b);
        line_ = e->line;
        emit(abc(e->kind == NK::Prop ? COp::GetProp : COp::GetIndex, uint32_t(dst), uint32_t(obj), key));
        break;
    }
    case NK::Call:
    case NK::CompatCall: {
        int base = callTo(e, 1);
        emit(abc(COp::Set, uint32_t(dst), uint32_t(base), 0));
        break;
    }
    case NK::InlineIf: {
        uint32_t c = operand(e->kids[0]);
        size_t jf = emitJump(COp::JmpF, c, nullptr);
        freeTo(save);
        exprTo(e->kids[1], dst);
        size_t je = emitJump(COp::Jump, 0, nullptr);
        patchJump(jf, here());
        exprTo(e->kids[2], dst);
        patchJump(je, here());
        break;
    }
    case NK::New: newExpr(e, dst); break;
    case NK::Thread:
    case NK::Subthread: threadExpr(e, dst); break;
    case NK::Wait: waitExpr(e, dst); break;
    case NK::MultiSetProp:
    case NK::MultiSetIndex: multiSet(e, dst); break;
    case NK::ExprList:
        if (e->kids.empty())
            limit("Empty expression found");
        for (size_t i = 0; i + 1 < e->kids.size(); ++i) {
            exprTo(e->kids[i], allocTemp()); // read, though only the last is the value
            freeTo(save);
        }
        exprTo(e->kids.back(), dst);
        break;
    case NK::Invalid: throw CodeError {{e->str}};
    default: limit("Invalid expression");
    }
    line_ = savedLine;
    freeTo(save);
}

void Emitter::loadName(const std::string& name, int dst)
{
    if (const Var* v = findLocal(name)) {
        if (v->reg < 0)
            emit(abc(COp::GetClsr, uint32_t(dst), uint32_t(v->cell), 0));
        else if (v->reg != dst)
            emit(abc(COp::Set, uint32_t(dst), uint32_t(v->reg), 0));
        return;
    }
    int ci = findCaptured(name);
    if (ci >= 0) {
        emit(abc(COp::GetClsr, uint32_t(dst), uint32_t(ci), 0));
        return;
    }
    emit(abc(COp::GetVar, uint32_t(dst), kStr(name), 0));
}

void Emitter::storeName(const std::string& name, uint32_t value)
{
    if (const Var* v = findLocal(name)) {
        if (v->reg < 0)
            emit(abc(COp::SetClsr, 0, uint32_t(v->cell), value));
        else if (value != uint32_t(v->reg))
            emit(abc(COp::Set, uint32_t(v->reg), value, 0));
        return;
    }
    int ci = findCaptured(name);
    if (ci >= 0) {
        emit(abc(COp::SetClsr, 0, uint32_t(ci), value));
        return;
    }
    emit(abc(COp::SetVar, 0, kStr(name), value));
}

// A function value: the constant itself, or a closure made into `dst` (a new temporary when -1).
// With `dst` given the value always ends there.
uint32_t Emitter::funcValue(Node* fnNode, const std::string& name, int dst)
{
    std::string record = function(fnNode, name, false);
    uint32_t f = constOperand(addConst(K_FUNC, record));
    if (fnNode->uses.empty()) {
        if (dst >= 0) {
            emit(abc(COp::Set, uint32_t(dst), f, 0));
            return uint32_t(dst);
        }
        return f;
    }
    if (dst < 0)
        dst = allocTemp();
    std::vector<uint32_t> cells;
    for (const std::string& u : fnNode->uses) {
        if (const Var* v = findLocal(u); v && v->reg < 0) {
            cells.push_back(uint32_t(v->cell));
        } else if (const int ci = findCaptured(u); ci >= 0) {
            cells.push_back(uint32_t(ci));
        } else {
            line_ = fnNode->line;
            limit("Variable storage redefined: closure -> global");
        }
    }
    emit(abc(COp::MakeClsr, uint32_t(dst), f, uint32_t(cells.size())));
    for (size_t i = 0; i < cells.size(); i += 3)
        emit(abc(COp::ClsrInfo, cells[i], i + 1 < cells.size() ? cells[i + 1] : 0,
            i + 2 < cells.size() ? cells[i + 2] : 0));
    return uint32_t(dst);
}

// The jump that skips the right side of `op` while `reg` holds the left side's value.
void Emitter::logicalJump(const std::string& op, int reg, std::vector<size_t>& toEnd)
{
    if (op == "&&") {
        toEnd.push_back(emitJump(COp::JmpF, uint32_t(reg), nullptr));
    } else if (op == "||") {
        toEnd.push_back(emitJump(COp::JmpT, uint32_t(reg), nullptr));
    } else { // ??: the right side only for null
        size_t jn = emitJump(COp::JmpN, uint32_t(reg), nullptr);
        toEnd.push_back(emitJump(COp::Jump, 0, nullptr));
        patchJump(jn, here());
    }
}

void Emitter::logical(Node* e, int dst)
{
    exprTo(e->a, dst);
    std::vector<size_t> toEnd;
    logicalJump(e->str, dst, toEnd);
    exprTo(e->b, dst);
    for (size_t j : toEnd)
        patchJump(j, here());
}

void Emitter::concat(Node* e, int dst)
{
    if (e->kids.size() > size_t(MAX_CONCAT))
        limit("Max. concatenation count exceeded");
    for (Node* k : e->kids) {
        int save = fs_->nextReg;
        uint32_t o = operand(k);
        emit(abc(COp::Push, 0, o, 0));
        freeTo(save);
    }
    line_ = e->line;
    emit(abc(COp::MConcat, uint32_t(dst), uint32_t(e->kids.size()), 0));
}

// Containers are built in a temporary, so that their elements still see the old value of a local
// they are assigned to; an assignment whose literal does not read the local builds it in place.
void Emitter::container(Node* e, int dst, bool inPlace)
{
    int t = isTemp(dst) || inPlace ? dst : allocTemp();
    if (e->kind == NK::ArrayLit) {
        emit(ce(COp::Array, uint32_t(t), int32_t(e->kids.size())));
        for (Node* k : e->kids) {
            int save = fs_->nextReg;
            uint32_t v = operand(k);
            emit(abc(COp::ArrPush, uint32_t(t), 0, v));
            freeTo(save);
        }
    } else {
        emit(abc(e->kind == NK::DictLit ? COp::Dict : COp::Map, 0, 0, uint32_t(t)));
        for (Node* pair : e->kids) {
            int save = fs_->nextReg;
            uint32_t k = operand(pair->a);
            uint32_t v = operand(pair->b);
            emit(abc(COp::SetIndex, uint32_t(t), k, v));
            freeTo(save);
        }
    }
    line_ = e->line;
    if (t != dst)
        emit(abc(COp::Set, uint32_t(dst), uint32_t(t), 0));
}

// Whether code for `e` may read register `reg` (a local's): a name of it, or `this` in register 0.
bool Emitter::reads(const Node* e, int reg) const
{
    if (!e || e->kind == NK::Function)
        return false;
    if (nativeStackShort()) // too deep to look: taken as read, which is always safe
        return true;
    if (e->kind == NK::This)
        return reg == 0;
    if (e->kind == NK::Name)
        if (const Var* v = findLocal(e->str); v && v->reg == reg)
            return true;
    for (const Node* k : {e->a, e->b, e->c, e->d})
        if (reads(k, reg))
            return true;
    for (const Node* k : e->kids)
        if (reads(k, reg))
            return true;
    return false;
}

void Emitter::multiSet(Node* e, int dst)
{
    int obj = exprReg(e->a);
    bool prop = e->kind == NK::MultiSetProp;
    for (Node* pair : e->kids) {
        int save = fs_->nextReg;
        uint32_t key = pair->flag ? operand(pair->a) : kStr(pair->a->str);
        uint32_t val = operand(pair->b);
        emit(abc(prop ? COp::SetProp : COp::SetIndex, uint32_t(obj), key, val));
        freeTo(save);
    }
    if (dst != obj)
        emit(abc(COp::Set, uint32_t(dst), uint32_t(obj), 0));
}

// Names, properties, indexes and `_G` are written; constants, keywords and multi-set expressions
// are refused; any other expression is a value, evaluated where its write would be and dropped.
void Emitter::checkTarget(Node* target)
{
    const char* text = nullptr;
    switch (target->kind) {
    case NK::Prop:
    case NK::Index:
        if (isLiteral(target->a))
            text = target->kind == NK::Prop ? "Cannot set property of a constant"
                                            : "Cannot set indexed value of a constant";
        break;
    case NK::This:
    case NK::Null:
    case NK::True:
    case NK::False:
    case NK::Keyword: text = "Cannot write to reserved keywords"; break;
    case NK::MultiSetProp: text = "Cannot write to multi-property-set expression"; break;
    case NK::MultiSetIndex: text = "Cannot write to multi-index-set expression"; break;
    case NK::Int:
    case NK::Real:
    case NK::Str:
    case NK::Ptr:
    case NK::ArrayLit:
    case NK::DictLit:
    case NK::MapLit:
    case NK::Function: text = "Cannot write to constants"; break;
    default: break;
    }
    if (text) {
        line_ = target->line;
        limit(text);
    }
}

bool Emitter::isValueTarget(const Node* target)
{
    return target->kind != NK::Name && target->kind != NK::Prop && target->kind != NK::Index
        && target->kind != NK::Builtin;
}

void Emitter::assignTo(Node* target, uint32_t value)
{
    checkTarget(target);
    switch (target->kind) {
    case NK::Name: storeName(target->str, value); break;
    case NK::Prop:
    case NK::Index: {
        int save = fs_->nextReg;
        int obj = exprReg(target->a);
        uint32_t key = operand(target->b);
        emit(abc(target->kind == NK::Prop ? COp::SetProp : COp::SetIndex, uint32_t(obj), key, value));
        freeTo(save);
        break;
    }
    case NK::Builtin: emit(abc(COp::SetVar, 0, kStr("_G"), value)); break;
    default: exprDiscard(target); // `++f()`, `a + b = 1`: the write evaluates the value again
    }
}

void Emitter::assignExpr(Node* e, int dst)
{
    Node* target = e->a;
    const std::string& op = e->str;
    const Var* local = target->kind == NK::Name ? findLocal(target->str) : nullptr;
    const bool plainLocal = local && local->reg >= 0;
    if (op == "=") {
        if (plainLocal) {
            const int reg = local->reg;
            const NK k = e->b->kind;
            if ((k == NK::ArrayLit || k == NK::DictLit || k == NK::MapLit) && !reads(e->b, reg)) {
                const int save = fs_->nextReg, savedLine = line_;
                line_ = e->b->line;
                container(e->b, reg, true);
                line_ = savedLine;
                freeTo(save);
            } else {
                exprTo(e->b, reg);
            }
            if (dst != DISCARD && dst != reg)
                emit(abc(COp::Set, uint32_t(dst), uint32_t(reg), 0));
            return;
        }
        uint32_t v = operand(e->b);
        assignTo(target, v);
        if (dst != DISCARD && isValueTarget(target))
            exprTo(target, dst); // a value stores nothing: the assignment gives what it reads again
        else if (dst != DISCARD)
            emit(abc(COp::Set, uint32_t(dst), v, 0));
        return;
    }
    // compound: read, compute, write back; the target's object and key are evaluated once
    int obj = -1;
    uint32_t key = 0;
    int cur;
    if (plainLocal) {
        cur = local->reg;
    } else {
        cur = allocTemp();
        if (target->kind == NK::Prop || target->kind == NK::Index) {
            obj = exprReg(target->a);
            key = operand(target->b);
            emit(abc(
                target->kind == NK::Prop ? COp::GetProp : COp::GetIndex, uint32_t(cur), uint32_t(obj), key));
        } else {
            exprTo(target, cur);
        }
    }
    const std::string_view baseText = std::string_view(op).substr(0, op.size() - 1);
    const BinaryOperator* base = findBinaryOperator(baseText);
    if (base->kind == OperatorKind::Logical) {
        std::vector<size_t> toEnd;
        logicalJump(std::string(baseText), cur, toEnd);
        if (plainLocal) {
            int t = allocTemp();
            exprTo(e->b, t);
            emit(abc(COp::Set, uint32_t(cur), uint32_t(t), 0));
        } else {
            exprTo(e->b, cur);
        }
        for (size_t j : toEnd)
            patchJump(j, here());
    } else if (base->kind == OperatorKind::Concat) {
        emit(abc(COp::Push, 0, uint32_t(cur), 0));
        int save = fs_->nextReg;
        emit(abc(COp::Push, 0, operand(e->b), 0));
        freeTo(save);
        line_ = e->line;
        emit(abc(COp::MConcat, uint32_t(cur), 2, 0));
    } else {
        uint32_t rhs = operand(e->b);
        line_ = e->line;
        emit(abc(base->op, uint32_t(cur), uint32_t(cur), rhs));
    }
    if (obj >= 0) {
        checkTarget(target);
        emit(abc(target->kind == NK::Prop ? COp::SetProp : COp::SetIndex, uint32_t(obj), key, uint32_t(cur)));
    } else if (!plainLocal) {
        assignTo(target, uint32_t(cur));
    }
    if (isValueTarget(target) && base->kind != OperatorKind::Concat)
        exprTo(target, cur); // the result is what the target reads now, used or not
    if (dst != DISCARD && dst != cur)
        emit(abc(COp::Set, uint32_t(dst), uint32_t(cur), 0));
}

void Emitter::incDec(Node* e, int dst)
{
    bool inc = e->kind == NK::PreInc || e->kind == NK::PostInc;
    bool post = e->kind == NK::PostInc || e->kind == NK::PostDec;
    COp op = inc ? COp::Inc : COp::Dec;
    Node* target = e->a;
    // a bracketed group is refused once its value is compiled (a name's read cannot fail)
    const auto refuseGroup = [&] {
        if (e->flag) {
            line_ = int(e->i);
            limit("Expression writes only allowed with function call reads");
        }
    };
    if (target->kind == NK::Name)
        refuseGroup();
    if (target->kind == NK::Name && !findLocal(target->str) && findCaptured(target->str) < 0
        && !fs_->globals.count(target->str)) {
        auto it = fs_->locals.find(target->str);
        if (it != fs_->locals.end() && it->second.reg >= 0) {
            // a write by ++/-- makes the name local from here on, starting from the global's value
            emit(abc(COp::GetVar, uint32_t(it->second.reg), kStr(target->str), 0));
            it->second.active = true;
        }
    }
    const Var* local = target->kind == NK::Name ? findLocal(target->str) : nullptr;
    if (local && local->reg >= 0) {
        const uint32_t reg = uint32_t(local->reg);
        if (post && dst != DISCARD)
            emit(abc(COp::Set, uint32_t(dst), reg, 0));
        emit(abc(op, reg, reg, 0));
        if (!post && dst != DISCARD)
            emit(abc(COp::Set, uint32_t(dst), reg, 0));
        return;
    }
    // a step of a step or quiet read of a local (`++n ++ b`, `@n ++ b`) reads it where it is: the
    // step changes the local, and the write steps it once more
    int cur = target->kind == NK::Name ? -1 : stepRegister(target);
    if (cur >= 0)
        exprDiscard(target);
    else
        exprTo(target, cur = allocTemp());
    if (post && dst != DISCARD)
        emit(abc(COp::Set, uint32_t(dst), uint32_t(cur), 0));
    line_ = e->line;
    emit(abc(op, uint32_t(cur), uint32_t(cur), 0));
    refuseGroup();
    // the write evaluates the object and key expressions of the target again
    assignTo(target, uint32_t(cur));
    if (!post && dst != DISCARD)
        emit(abc(COp::Set, uint32_t(dst), uint32_t(cur), 0));
}

// The local register a value target's read leaves its value in: a step or quiet read of a local
// (or of such a step); -1 for the rest.
int Emitter::stepRegister(const Node* target) const
{
    switch (target->kind) {
    case NK::Name:
        if (const Var* v = findLocal(target->str); v && v->reg >= 0)
            return v->reg;
        return -1;
    case NK::PreInc:
    case NK::PreDec:
    case NK::ErrSup: return stepRegister(target->a);
    default: return -1;
    }
}

// Callee, `this` (method calls) and arguments in consecutive fresh registers; the results replace
// them from the first. Returns that first register, which stays allocated with the results.
int Emitter::callTo(Node* call, int expect)
{
    if (expect > MAX_REGS) // the results take a register each
        throw CodeError {{"Max. register count exceeded"}};
    const bool method = call->kind == NK::CompatCall || call->flag;
    int base = allocTemp(method ? 2 : 1);
    if (call->kind == NK::CompatCall) {
        exprTo(call->a, base + 1);
        exprTo(call->b, base);
    } else if (call->flag) {
        Node* callee = call->a;
        exprTo(callee->a, base + 1);
        uint32_t key = operand(callee->b);
        line_ = callee->line;
        emit(abc(COp::GetProp, uint32_t(base), uint32_t(base + 1), key));
        freeTo(base + 2);
    } else {
        exprTo(call->a, base);
    }
    for (Node* arg : call->kids) {
        int r = allocTemp();
        exprTo(arg, r);
        freeTo(r + 1);
    }
    line_ = call->line;
    emit(abc(COp::Call, uint32_t(expect), uint32_t(base) | (method ? STOCK_CONST_BIT : 0),
        uint32_t(fs_->nextReg - 1)));
    freeTo(base);
    allocTemp(std::max(expect, 1));
    return base;
}

void Emitter::multiAssign(Node* e, int dst)
{
    const bool call = e->a->kind == NK::Call || e->a->kind == NK::CompatCall;
    if (e->str != "=" || !call || e->flag) {
        // refused before anything is compiled when no call gives the values; else once what is
        // read is: a compound write reads its targets first, then (but `&&=`, `||=`, `??=`) the value
        if (e->str != "=") {
            if (e->kids.empty()) {
                line_ = int(e->i);
                limit("Empty expression found");
            }
            for (Node* t : e->kids)
                exprDiscard(t);
        }
        const bool logical = e->str == "&&=" || e->str == "||=" || e->str == "\?\?=";
        if (e->str == "=" ? call : !logical)
            exprDiscard(e->a);
        line_ = e->str == "=" && !e->flag ? e->line : int(e->i);
        limit(e->str == "=" && e->a->kind == NK::InlineIf
                ? "'if' pseudo-function cannot be used as input for expression writes with multiple outputs"
                : "Expression writes only allowed with function call reads");
    }
    int n = int(e->kids.size());
    int base = callTo(e->a, n);
    for (int i = 0; i < n; ++i)
        assignTo(e->kids[size_t(i)], uint32_t(base + i));
    if (dst != DISCARD)
        emit(abc(COp::Set, uint32_t(dst), uint32_t(base), 0));
}

void Emitter::newExpr(Node* e, int dst)
{
    Node* call = e->a;
    int base = allocTemp();
    exprTo(call->a, base);
    for (Node* arg : call->kids) {
        int r = allocTemp();
        exprTo(arg, r);
        freeTo(r + 1);
    }
    line_ = e->line;
    emit(abc(COp::New, 0, uint32_t(base), uint32_t(fs_->nextReg - 1)));
    if (dst != base)
        emit(abc(COp::Set, uint32_t(dst), uint32_t(base), 0));
}

// thread_create / subthread_create (function, this, arguments...)
void Emitter::threadExpr(Node* e, int dst)
{
    Node* call = e->a;
    int base = allocTemp(3);
    emit(abc(
        COp::GetVar, uint32_t(base), kStr(e->kind == NK::Thread ? "thread_create" : "subthread_create"), 0));
    if (call->kind == NK::CompatCall) {
        exprTo(call->a, base + 2);
        exprTo(call->b, base + 1);
    } else if (call->flag) {
        Node* callee = call->a;
        exprTo(callee->a, base + 2);
        uint32_t key = operand(callee->b);
        emit(abc(COp::GetProp, uint32_t(base + 1), uint32_t(base + 2), key));
        freeTo(base + 3);
    } else {
        exprTo(call->a, base + 1);
        emit(abc(COp::Set, uint32_t(base + 2), kNull(), 0));
    }
    for (Node* arg : call->kids) {
        int r = allocTemp();
        exprTo(arg, r);
        freeTo(r + 1);
    }
    emit(abc(COp::Call, 1, uint32_t(base), uint32_t(fs_->nextReg - 1)));
    emit(abc(COp::Set, uint32_t(dst), uint32_t(base), 0));
}

// sync (B 0) waits for every value, race (B 1) for the first; only the outermost one suspends,
// and on resume it evaluates its values again from the start.
void Emitter::waitExpr(Node* e, int dst)
{
    const char* what = "sync/race; reduce size of construct";
    const bool nested = fs_->waitDepth > 0;
    const bool race = e->i != 0;
    ++fs_->waitDepth;
    if (!nested)
        emit(abc(COp::Int, 0, 0, INT_RESET_WAIT));
    int flag = allocTemp();
    size_t start = here();
    emit(abc(COp::Set, uint32_t(flag), constOperand(numConst(K_BOOL, race ? 0 : 1)), 0));
    for (Node* k : e->kids) // each value keeps its register until the abort below looks at it
        emit(abc(race ? COp::CoTrT : COp::CoTrF, uint32_t(flag), operand(k), 0));
    if (race)
        patchJump(emitJump(COp::CoAbort, uint32_t(flag), what), start);
    if (!nested)
        patchJump(emitJump(COp::YldJmp, uint32_t(flag), what), start);
    emit(abc(COp::Set, uint32_t(dst), uint32_t(flag), 0));
    --fs_->waitDepth;
}

// ---- emission ----

size_t Emitter::emit(uint32_t word)
{
    fs_->code.push_back(word);
    fs_->lines.push_back(int16_t(uint16_t(uint32_t(line_))));
    jumpWhat_.push_back(nullptr);
    return fs_->code.size() - 1;
}

size_t Emitter::emitJump(COp op, uint32_t c, const char* what)
{
    size_t at = emit(ce(op, c, 0));
    jumpWhat_[at] = what;
    return at;
}

void Emitter::patchJump(size_t at, size_t target)
{
    const int64_t off = int64_t(target) - int64_t(at) - 1;
    if (off < -MAX_JUMP || off > MAX_JUMP) {
        const char* what = jumpWhat_[at] ? jumpWhat_[at] : "expression; reduce size of construct";
        limit(std::string("Max. jump limit exceeded @ ") + what);
    }
    uint32_t& w = fs_->code[at];
    w = (w & ~(0x1ffffu << 6)) | (uint32_t(int32_t(off)) & 0x1ffff) << 6;
}

int Emitter::allocTemp(int n)
{
    int r = fs_->nextReg;
    fs_->nextReg += n;
    if (fs_->nextReg > MAX_REGS)
        throw CodeError {{"Max. register count exceeded"}};
    fs_->maxReg = std::max(fs_->maxReg, fs_->nextReg);
    return r;
}

int Emitter::addConst(uint8_t type, const std::string& payload)
{
    if (fs_->constCount >= MAX_CONSTS)
        limit("Maximum number of constants exceeded");
    fs_->consts.push_back(char(type));
    fs_->consts += payload;
    return fs_->constCount++;
}

int Emitter::numConst(uint8_t type, int64_t bits)
{
    auto key = std::make_pair(type, bits);
    auto it = fs_->numConsts.find(key);
    if (it != fs_->numConsts.end())
        return it->second;
    std::string payload;
    if (type == K_BOOL)
        payload.push_back(char(bits ? 1 : 0));
    else if (type != K_NULL)
        put64(payload, uint64_t(bits));
    int k = addConst(type, payload);
    fs_->numConsts[key] = k;
    return k;
}

int Emitter::strConst(const std::string& s)
{
    auto it = fs_->strConsts.find(s);
    if (it != fs_->strConsts.end())
        return it->second;
    if (s.size() > 0x7fffffff)
        limit("Maximum number of constants exceeded");
    std::string payload;
    put32(payload, uint32_t(s.size()));
    payload += s;
    int k = addConst(K_STRING, payload);
    fs_->strConsts[s] = k;
    return k;
}

// A constant as an operand: direct up to index 255, else loaded into a temporary.
uint32_t Emitter::constOperand(int k)
{
    if (k <= MAX_DIRECT_CONST)
        return uint32_t(k) | STOCK_CONST_BIT;
    int t = allocTemp();
    emit(ce(COp::LoadConst, uint32_t(t), k));
    return uint32_t(t);
}

const Var* Emitter::findLocal(const std::string& name) const
{
    auto it = fs_->locals.find(name);
    if (it == fs_->locals.end() || !it->second.active)
        return nullptr;
    return &it->second;
}

int Emitter::findCaptured(const std::string& name) const
{
    for (size_t i = 0; i < fs_->uses.size(); ++i)
        if (fs_->uses[i] == name)
            return int(i);
    return -1;
}

void Emitter::limit(const std::string& text, bool withLine)
{
    throw CodeError {{withLine ? "[line " + std::to_string(line_) + "] " + text : text}};
}

} // namespace

bool emitMainRecord(Node* mainFn, std::string& record, std::vector<CompileMessage>& messages)
{
    Emitter em;
    std::vector<std::string> texts;
    try {
        record = em.function(mainFn, "<main>", true);
    } catch (const CodeError& e) {
        texts = e.texts;
    }
    texts.insert(texts.begin(), em.reported().begin(), em.reported().end());
    for (const std::string& text : texts)
        messages.push_back({SGS_ERROR, text});
    return texts.empty();
}

} // namespace Brivell::sgs
