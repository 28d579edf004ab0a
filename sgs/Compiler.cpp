// Statements, scopes and functions. Variables are function-scoped: a first pass over each body
// decides which names are locals, which live in cells shared with closures, and which are globals.
#include "sgs/Compiler.h"

#include "sgs/BinaryOperators.h"
#include "sgs/Scope.h"

#include <algorithm>

namespace Brivell::sgs {

// Records the message with a "[line N]" prefix, marks the compile fatal and unwinds by throwing
// CompileError; callers never see it return.
void Compiler::error(int line, const std::string& text)
{
    msgs_.push_back({SGS_ERROR, "[line " + std::to_string(line) + "] " + text});
    fatal_ = true; // code generation stops at its first error
    throw CompileError {};
}

// Sets the fatal flag itself and then reports through error(), which throws.
void Compiler::fatalError(int line, const std::string& text)
{
    fatal_ = true;
    error(line, text);
}

// Compiles one statement of a block, with a hoisted function going through funcStatement. On a
// CompileError the state that enclosing code relies on is saved first: the next free register and
// the counts of open loops and defer levels. A fatal error is rethrown. Otherwise the failure is
// recorded and that state is cut back, so the next statement starts as if the failed one had
// emitted no temporaries, loops or defer levels.
void Compiler::statementOrError(Node* n, bool hoisted)
{
    FuncState& fs = *fs_;
    int saveReg = fs.nextReg;
    size_t loops = fs.loops.size();
    size_t defers = fs.defers.size();
    try {
        if (hoisted)
            funcStatement(n, true);
        else
            statement(n);
    } catch (const CompileError&) {
        if (fatal_)
            throw;
        failed_ = true;
        fs.nextReg = saveReg;
        fs.loops.resize(loops);
        fs.defers.resize(defers);
    }
}

// Builds one function's sgs_iFunc, which starts with one reference, from the syntax node. The
// argument count comes from the node's names and the capture count from its uses. fs_ and line_
// are switched to this function and restored on both the normal and the exception path. On any
// exception the half-built function is destroyed before rethrowing.
sgs_iFunc* Compiler::compileFunction(Node* fn, FuncState* parent, const std::string& name)
{
    FuncState fs;
    fs.parent = parent;
    fs.node = fn;
    fs.isMain = parent == nullptr;
    fs.f = new sgs_iFunc();
    fs.f->refcount = 1;
    fs.f->name = name;
    fs.f->file = file_;
    fs.f->line = fn->line;
    fs.f->numArgs = uint16_t(fn->names.size());
    fs.f->numCaptured = uint16_t(fn->uses.size());
    fs.captured = fn->uses;
    FuncState* saved = fs_;
    int savedLine = line_;
    fs_ = &fs;
    try {
        // All scope conflicts are reported together, then compilation stops as a fatal error.
        Scope sc = scanScope(fn, fs.isMain);
        fs.f->usesThis = sc.usesThis;
        if (!sc.conflicts.empty()) {
            for (const auto& [line, text] : sc.conflicts)
                msgs_.push_back({SGS_ERROR, "[line " + std::to_string(line) + "] " + text});
            fatal_ = true;
            throw CompileError {};
        }
        fs.globals = std::move(sc.globals);
        // Register 0 is given to no local, so locals take registers 1 upward in the order the scan
        // lists them. For example, locals a and b get registers 1 and 2, and then nextReg, numRegs
        // and numLocals are all 3.
        int reg = 1;
        for (const ScopeLocal& l : sc.locals)
            fs.locals[l.name] = {reg++, l.cell, l.active};
        if (reg > 60000)
            fatalError(fn->line, "Max. register count exceeded");
        fs.nextReg = reg;
        fs.f->numRegs = uint16_t(reg);
        fs.f->numLocals = uint16_t(reg);
        line_ = fn->line;
        // Cells for closure-shared locals are created before any body code, so every later access
        // finds them.
        for (auto& [nm, vi] : fs.locals)
            if (vi.cell)
                emit(Op::MakeCell, vi.reg);
        block(fn->a, true);
        // The fall-off-the-end return, with no values, is emitted even when the body already
        // returned.
        emit(Op::Return, 0, 0);
        // hints gets one zero per instruction, so it matches code in length.
        fs.f->hints.assign(fs.f->code.size(), 0);
    } catch (...) {
        fs_ = saved;
        line_ = savedLine;
        destroyFunction(C_, fs.f);
        throw;
    }
    fs_ = saved;
    line_ = savedLine;
    made_.push_back({fn, fs.f});
    return fs.f;
}

// A non-Block body still gets its own defer level when newScope is set, so a `defer` in it runs
// when that statement ends.
void Compiler::block(Node* n, bool newScope)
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
    // Only a function's outermost block has exactly one defer level open, and only there are
    // functions hoisted. A function is hoisted only when it is declared under a single name and
    // its function node captures nothing.
    bool isBody = fs_->defers.size() == 1;
    if (isBody)
        for (Node* k : n->kids)
            if (k->kind == NK::FuncStmt && k->names.size() == 1 && k->a->uses.empty())
                hoisted.push_back(k);
    // moved to the front one by one, each ahead of the previous ones: the first written wins
    for (auto it = hoisted.rbegin(); it != hoisted.rend(); ++it)
        statementOrError(*it, true);
    // The remaining statements follow in source order, and each hoisted one is skipped because it
    // was already compiled.
    for (Node* k : n->kids)
        if (std::find(hoisted.begin(), hoisted.end(), k) == hoisted.end())
            statementOrError(k, false);
    // Emits this block's own deferred statements at its end, then drops its level.
    leaveScopes(fs_->defers.size() - 1);
    fs_->defers.pop_back();
}

// Emits the deferred statements of every scope deeper than `toDepth`, innermost first.
void Compiler::leaveScopes(size_t toDepth)
{
    // Walks the levels from the innermost down to toDepth. For example, with three levels and
    // toDepth 1, level 2 is emitted and then level 1, and level 0 is left alone.
    for (size_t d = fs_->defers.size(); d-- > toDepth;) {
        // The whole stack is copied and restored afterwards because the deferred bodies are
        // compiled while the stack is truncated. A jump or a return inside them must not emit
        // those same defers again.
        std::vector<std::vector<Node*>> saved = fs_->defers;
        std::vector<Node*> list = fs_->defers[d];
        fs_->defers.resize(d); // a deferred statement does not see its own scope's defers
        // Within one level the last `defer` written is emitted first.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            block((*it)->a, true);
        fs_->defers = std::move(saved);
    }
}

void Compiler::statement(Node* n)
{
    // Temporaries used by a statement are released when it ends, so registers are reused from
    // statement to statement.
    int saveReg = fs_->nextReg;
    line_ = n->line;
    switch (n->kind) {
    case NK::Empty: break;
    case NK::Block: block(n, true); break;
    case NK::ExprStmt:
        // Each expression of a comma list frees its temporaries before the next one.
        for (Node* e : n->kids) {
            exprDiscard(e);
            freeTo(saveReg);
        }
        break;
    case NK::If: ifStatement(n); break;
    case NK::While:
    case NK::DoWhile: loopStatement(n); break;
    case NK::For: forStatement(n); break;
    case NK::Foreach: foreachStatement(n); break;
    case NK::NumFor: numForStatement(n); break;
    case NK::Break:
    case NK::Continue: jumpStatement(n); break;
    case NK::Return: returnStatement(n); break;
    case NK::Defer: {
        // The limit counts the pending defers across all open levels of the function, not just the
        // current block.
        size_t pending = 0;
        for (const std::vector<Node*>& d : fs_->defers)
            pending += d.size();
        if (pending >= MAX_DEFERS) {
            msgs_.push_back({SGS_ERROR, "exceeded deferred block limit"});
            fatal_ = true;
            throw CompileError {};
        }
        // Nothing is emitted here. The statement is queued on the innermost level and compiled
        // wherever that scope is left.
        fs_->defers.back().push_back(n);
        break;
    }
    case NK::FuncStmt: funcStatement(n, false); break;
    case NK::Var:
    case NK::Global: declaration(n); break;
    case NK::Class: classStatement(n); break;
    case NK::Command:
    case NK::Include: commandStatement(n); break;
    default: error(n->line, "Invalid expression");
    }
    freeTo(saveReg);
}

// Emits a jump taken when `cond` is `when`; comparisons test and jump in one step.
size_t Compiler::condJump(Node* cond, bool when)
{
    // Operand registers are freed before the jump is emitted, so the jump itself holds no
    // temporaries.
    int save = fs_->nextReg;
    const BinaryOperator* o = cond->kind == NK::Binary ? findBinaryOperator(cond->str) : nullptr;
    // When the operator has a test form, the comparison is emitted with A set to 1 or 0 to pick
    // the sense. A plain Jump follows it, and the index of that Jump is returned for patching.
    if (o && o->test != Op::Count) {
        Operand a = expr(cond->a);
        Operand b = expr(cond->b);
        line_ = cond->line;
        emitRK(o->test, when ? 1 : 0, a, b);
        freeTo(save);
        return emitJump(Op::Jump);
    }
    // Any other condition is evaluated into a register and tested by a conditional jump.
    int c = exprReg(cond);
    freeTo(save);
    return emitJump(when ? Op::JumpIfTrue : Op::JumpIfFalse, c);
}

size_t Compiler::condJumpFalse(Node* cond) { return condJump(cond, false); }

// Whether compiling `n` again later in the function gives the same code: nothing in it writes or
// defines anything, and none of its names is a local that a later ++/-- may still make active.
bool Compiler::compilesAlike(const Node* n) const
{
    // A missing child, such as an absent loop condition, counts as repeatable.
    if (!n)
        return true;
    switch (n->kind) {
    case NK::Assign:
    case NK::MultiAssign:
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec:
    case NK::Function: return false;
    case NK::Name: {
        auto it = fs_->locals.find(n->str);
        // An inactive local compiles as a non-local now but could compile as a register later, so
        // it breaks the equivalence.
        return it == fs_->locals.end() || it->second.active;
    }
    default: break;
    }
    for (const Node* k : n->kids)
        if (!compilesAlike(k))
            return false;
    return compilesAlike(n->a) && compilesAlike(n->b) && compilesAlike(n->c) && compilesAlike(n->d);
}

// The loop's test repeated at its end, jumping back to `top` while it holds, so a round runs one
// test instead of a test and a jump. `for (...; i < n; ++i)` on a plain local counter and a local
// or constant bound steps, tests and jumps in one instruction. False when the test cannot be
// repeated (the caller then jumps back to the test at the top).
bool Compiler::loopTestAtEnd(Node* cond, Node* step, size_t top, bool repeat)
{
    // With no condition, or one that cannot be repeated, nothing is emitted and false is returned,
    // leaving the step to the caller.
    if (!cond || !repeat)
        return false;
    const BinaryOperator* o = cond->kind == NK::Binary ? findBinaryOperator(cond->str) : nullptr;
    const bool bounded = o && (o->test == Op::TestLt || o->test == Op::TestLte);
    Node* inc = step && step->kids.size() == 1 ? step->kids[0] : nullptr;
    // The fused form needs all of the following: a `<` or `<=` test whose left side is the counter
    // name, a step that is a single ++ on that same name, and a right side that is an int or real
    // literal or a name.
    if (bounded && inc && (inc->kind == NK::PreInc || inc->kind == NK::PostInc) && inc->a->kind == NK::Name
        && cond->a->kind == NK::Name && cond->a->str == inc->a->str
        && (cond->b->kind == NK::Int || cond->b->kind == NK::Real || cond->b->kind == NK::Name)) {
        const VarInfo* counter = findLocal(cond->a->str);
        const VarInfo* bound = cond->b->kind == NK::Name ? findLocal(cond->b->str) : nullptr;
        // The counter and any named bound must be active locals that are not cells, so both are
        // plain registers that the one instruction can read and update.
        if (counter && !counter->cell && (cond->b->kind != NK::Name || (bound && !bound->cell))) {
            Operand b = expr(cond->b); // a register or a constant: no code
            line_ = cond->line;
            emitRK(o->test == Op::TestLt ? Op::CountLt : Op::CountLte, counter->reg, b, {0, false});
            patchJump(emitJump(Op::Jump), top);
            return true;
        }
    }
    // In the general case the step runs first, then the repeated test jumps back to the body's top
    // while it holds.
    statement(step);
    patchJump(condJump(cond, true), top);
    return true;
}

void Compiler::ifStatement(Node* n)
{
    // an unbraced branch is no block of its own: a `defer` in it belongs to the enclosing block
    size_t jf = condJumpFalse(n->a);
    block(n->b, false);
    if (n->c) {
        size_t je = emitJump(Op::Jump);
        patchJump(jf, here());
        block(n->c, false);
        patchJump(je, here());
    } else {
        patchJump(jf, here());
    }
}

// The current defer depth is recorded so that break and continue emit the defers of every scope
// opened inside the loop.
void Compiler::beginLoop() { fs_->loops.push_back({{}, {}, fs_->defers.size()}); }

// Resolves every break and continue jump collected for the innermost loop, once its targets are
// known.
void Compiler::endLoop(size_t continueTarget, size_t breakTarget)
{
    LoopState ls = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    for (size_t j : ls.continues)
        patchJump(j, continueTarget);
    for (size_t j : ls.breaks)
        patchJump(j, breakTarget);
}

void Compiler::loopStatement(Node* n)
{
    int save = fs_->nextReg;
    beginLoop();
    size_t start = here();
    if (n->kind == NK::While) {
        // Repeatability is decided before the condition is compiled, because compiling can change
        // which locals are active.
        const bool repeat = compilesAlike(n->a);
        size_t jf = condJumpFalse(n->a);
        size_t top = here();
        block(n->b, true);
        size_t cont = here();
        // If the test cannot be repeated, the body jumps back to the top test, and `continue`
        // targets that top test as well.
        if (!repeat) {
            patchJump(emitJump(Op::Jump), start);
            cont = start;
        } else {
            // Otherwise the end-of-body test jumps straight back to the body's first instruction,
            // and `continue` lands on this test.
            patchJump(condJump(n->a, true), top);
        }
        patchJump(jf, here());
        endLoop(cont, here());
        return;
    }
    // A do-while body runs once before any test. `continue` goes to the condition, whose true jump
    // leads back to the body start.
    block(n->b, true);
    size_t cont = here();
    int c = exprReg(n->a);
    size_t jt = emitJump(Op::JumpIfTrue, c);
    patchJump(jt, start);
    freeTo(save);
    endLoop(cont, here());
}

void Compiler::forStatement(Node* n)
{
    int save = fs_->nextReg;
    // The initializer runs once, before the loop is opened, so a break or continue inside it does
    // not belong to this loop.
    statement(n->a);
    beginLoop();
    size_t start = here();
    const bool repeat = compilesAlike(n->b);
    // SIZE_MAX marks that there is no condition, so there is no exit jump to patch and only a
    // break leaves the loop.
    size_t jf = SIZE_MAX;
    if (n->b)
        jf = condJumpFalse(n->b);
    size_t top = here();
    block(n->d, true);
    // `continue` lands on the step-and-test code after the body.
    size_t cont = here();
    if (!loopTestAtEnd(n->b, n->c, top, repeat)) {
        statement(n->c);
        patchJump(emitJump(Op::Jump), start);
    }
    if (jf != SIZE_MAX)
        patchJump(jf, here());
    endLoop(cont, here());
    freeTo(save);
}

void Compiler::foreachStatement(Node* n)
{
    int save = fs_->nextReg;
    // The iterator register is allocated before the source expression, and everything above it is
    // freed after IterInit, so only the iterator stays live through the loop.
    int it = allocTemp();
    int src = exprReg(n->a);
    emit(Op::IterInit, it, src);
    freeTo(it + 1);
    beginLoop();
    size_t start = here();
    // The exit jump taken from the IterNext instruction is patched to the instruction after the
    // loop.
    size_t jn = emitJump(Op::IterNext, it);
    for (int which = 0; which < 2; ++which) {
        // names[0] receives the key through IterKey and names[1] the value through IterValue. An
        // empty name means that part is not stored.
        const std::string& name = n->names[size_t(which)];
        if (name.empty())
            continue;
        Op op = which == 0 ? Op::IterKey : Op::IterValue;
        const VarInfo* vi = findLocal(name);
        // A plain local is written directly. Anything else, such as a cell, a capture or a global,
        // goes through a temporary and storeName.
        if (vi && !vi->cell) {
            emit(op, vi->reg, it);
        } else {
            int t = allocTemp();
            emit(op, t, it);
            storeName(name, {uint16_t(t), false}, n->line);
            freeTo(t);
        }
    }
    block(n->b, true);
    patchJump(emitJump(Op::Jump), start);
    patchJump(jn, here());
    // `continue` restarts at IterNext.
    endLoop(start, here());
    freeTo(save);
}

void Compiler::numForStatement(Node* n)
{
    int save = fs_->nextReg;
    // Three consecutive registers hold the counter at cnt, the limit at cnt+1 and the step at
    // cnt+2.
    int cnt = allocTemp(3);
    size_t nv = n->kids.size();
    Op conv = n->flag ? Op::ToReal : Op::ToInt;
    Operand zero {uint16_t(constInt(0)), true};
    Operand one {uint16_t(constInt(1)), true};
    // With one value, the loop counts from 0 up to that value. For example, `for i : 5` starts
    // with 0, 5 and 1 in the three registers.
    if (nv == 1) {
        emitRK(Op::Move, cnt, zero, {0, false});
        exprTo(n->kids[0], cnt + 1);
    } else {
        exprTo(n->kids[0], cnt);
        exprTo(n->kids[1], cnt + 1);
    }
    if (nv == 3)
        exprTo(n->kids[2], cnt + 2);
    else
        emitRK(Op::Move, cnt + 2, one, {0, false});
    // All three registers are converted to real when the node's flag is set, and to int otherwise.
    for (int i = 0; i < 3; ++i)
        emit(conv, cnt + i, cnt + i);
    // the variable gets the counter at entry and after every step, so after the loop it holds the
    // value that ended it
    storeName(n->str, {uint16_t(cnt), false}, n->line);
    beginLoop();
    size_t start = here();
    // ForCheck is patched to jump past the loop. After each step the code jumps back to this
    // check.
    size_t jd = emitJump(Op::ForCheck, cnt);
    block(n->a, true);
    // `continue` goes to the increment, so the step is never skipped.
    size_t cont = here();
    emitRK(Op::Add, cnt, {uint16_t(cnt), false}, {uint16_t(cnt + 2), false});
    storeName(n->str, {uint16_t(cnt), false}, n->line);
    patchJump(emitJump(Op::Jump), start);
    patchJump(jd, here());
    endLoop(cont, here());
    freeTo(save);
}

void Compiler::jumpStatement(Node* n)
{
    bool isBreak = n->kind == NK::Break;
    // Level 1 names the innermost loop. Level k picks the k-th loop counted outward, indexed from
    // the end of the loop stack.
    size_t level = size_t(n->i);
    if (fs_->loops.empty())
        error(n->line,
            isBreak ? "Attempted to break while not in a loop" : "Attempted to continue while not in a loop");
    if (level > fs_->loops.size())
        error(n->line, isBreak ? "Break level too high" : "Continue level too high");
    LoopState& ls = fs_->loops[fs_->loops.size() - level];
    // Defers of scopes opened inside the target loop are emitted before the jump leaves them.
    leaveScopes(ls.deferDepth);
    size_t j = emitJump(Op::Jump);
    (isBreak ? ls.breaks : ls.continues).push_back(j);
}

void Compiler::returnStatement(Node* n)
{
    size_t count = n->kids.size();
    bool anyDefer = false;
    for (const auto& d : fs_->defers)
        anyDefer = anyDefer || !d.empty();
    // With one value and no pending defers, a value already in a register is returned from that
    // register without copying.
    if (count == 1 && !anyDefer) {
        Operand o = expr(n->kids[0]);
        if (!o.k) {
            leaveScopes(0);
            emit(Op::Return, o.idx, 1);
            return;
        }
    }
    // Otherwise the values are copied into consecutive temporaries. The defers are emitted after
    // the values are computed and before the Return, so the deferred code runs after the return
    // expressions are evaluated.
    int base = allocTemp(int(count));
    for (size_t i = 0; i < count; ++i)
        exprTo(n->kids[i], base + int(i));
    leaveScopes(0);
    emit(Op::Return, base, int(count));
}

void Compiler::funcStatement(Node* n, bool)
{
    line_ = n->line;
    const std::vector<std::string>& path = n->names;
    std::string full;
    // The name path is joined with dots, for example {"a","b","c"} becomes "a.b.c", and this full
    // name labels the function and its symbol.
    for (const std::string& s : path)
        full += (full.empty() ? "" : ".") + s;
    int save = fs_->nextReg;
    int t = allocTemp();
    closureOrFunc(n->a, t, full);
    if (path.size() == 1) {
        // In the main function a single name that is not an active local becomes a global.
        // Otherwise storeName picks the storage.
        if (fs_->isMain && !findLocal(path[0]))
            emitRK(Op::SetGlobal, constStr(path[0]), {uint16_t(t), false}, {0, false});
        else
            storeName(path[0], {uint16_t(t), false}, n->line);
    } else {
        // For a dotted path the first name is loaded, each middle name is read as a property, and
        // the last one is set. For example, "a.b.c" loads a, reads b and sets c on it.
        int obj = allocTemp();
        loadName(path[0], obj, n->line);
        for (size_t i = 1; i + 1 < path.size(); ++i)
            emitRK(Op::GetProp, obj, {uint16_t(obj), false}, kStr(path[i]));
        emitRK(Op::SetProp, obj, kStr(path.back()), {uint16_t(t), false});
    }
    // Only the main function registers functions as symbols.
    if (fs_->isMain)
        emit(Op::RegSymbol, constStr(full), t);
    freeTo(save);
}

void Compiler::declaration(Node* n)
{
    for (Node* item : n->kids) {
        line_ = item->line;
        // A declaration without an initializer emits nothing.
        if (!item->a)
            continue;
        int save = fs_->nextReg;
        const VarInfo* vi = n->kind == NK::Var ? findLocal(item->str) : nullptr;
        // The value is compiled straight into the variable's register only for a plain register
        // local and only when clobbersBeforeRead reports false. Otherwise it is built in a
        // separate operand and stored afterwards.
        if (vi && !vi->cell && !clobbersBeforeRead(item->a, item->str)) {
            exprTo(item->a, vi->reg);
        } else {
            Operand v = expr(item->a);
            if (n->kind == NK::Global)
                emitRK(Op::SetGlobal, constStr(item->str), v, {0, false});
            else
                storeName(item->str, v, item->line);
        }
        freeTo(save);
    }
}

void Compiler::classStatement(Node* n)
{
    int cls = allocTemp();
    // A class without a base passes a null constant, and one with a base passes the base's name as
    // a string constant.
    Operand base = n->names.empty() ? Operand {uint16_t(constValue(makeNull())), true} : kStr(n->names[0]);
    emitRK(Op::ClassNew, cls, kStr(n->str), base);
    for (Node* m : n->kids) {
        int t = allocTemp();
        // Members of kind Global become properties set to their initializer, or to null when there
        // is none. Every other member is a method. It is set as a property and also registered as
        // the symbol "Class.method".
        if (m->kind == NK::Global) {
            for (Node* item : m->kids) {
                line_ = item->line;
                if (item->a)
                    exprTo(item->a, t);
                else
                    emit(Op::LoadNull, t);
                emitRK(Op::SetProp, cls, kStr(item->str), {uint16_t(t), false});
            }
        } else {
            line_ = m->line;
            std::string full = n->str + "." + m->names[0];
            closureOrFunc(m->a, t, full);
            emitRK(Op::SetProp, cls, kStr(m->names[0]), {uint16_t(t), false});
            emit(Op::RegSymbol, constStr(full), t);
        }
        // Each member's temporary is freed. The class register itself is released by statement().
        freeTo(t);
    }
}

void Compiler::commandStatement(Node* n)
{
    if (n->kind == NK::Include) {
        for (Node* item : n->kids) {
            // Two registers are reserved at base with the function loaded into the first, and the
            // argument goes to the next register allocated after them. Each include item makes a
            // separate one-argument call.
            int base = allocTemp(2);
            emitRK(Op::GetGlobal, base, kStr("include"), {0, false});
            exprTo(item, allocTemp());
            emit(Op::Call, base, 1, 0);
            freeTo(base);
        }
        return;
    }
    // A command calls the global of that name with every item as an argument, using the same
    // register layout as include.
    int base = allocTemp(2);
    emitRK(Op::GetGlobal, base, kStr(n->str), {0, false});
    for (Node* item : n->kids)
        exprTo(item, allocTemp());
    emit(Op::Call, base, int(n->kids.size()), 0);
    freeTo(base);
}

// ---- emission helpers ----

size_t Compiler::emit(Op op, int a, int b, int c, uint8_t flags)
{
    // The current line_ is appended with every instruction, so code and lines always have the same
    // length.
    Instr ins {op, flags, uint16_t(a), uint16_t(b), uint16_t(c)};
    fs_->f->code.push_back(ins);
    fs_->f->lines.push_back(line_);
    return fs_->f->code.size() - 1;
}

size_t Compiler::emitRK(Op op, int a, Operand b, Operand c, uint8_t extra)
{
    // The flags mark which operands are constants. When B is a register, operandForm chooses the
    // opcode variant according to whether C is a constant.
    uint8_t flags = uint8_t(extra | (b.k ? FLAG_BK : 0) | (c.k ? FLAG_CK : 0));
    return emit(b.k ? op : operandForm(op, c.k), a, b.idx, c.idx, flags);
}

size_t Compiler::emitJump(Op op, int a) { return emit(op, a, 0, 0); }

void Compiler::patchJump(size_t at, size_t target)
{
    // The offset counts from the instruction after the jump. A jump at 10 with target 4 stores -7,
    // and one with target 11 stores 0.
    fs_->f->code[at].setJump(int32_t(int64_t(target) - int64_t(at) - 1));
}

int Compiler::allocTemp(int n)
{
    // Reserves n consecutive registers and returns the first. numRegs keeps the highest count ever
    // reached, because temporaries are freed and reused.
    int r = fs_->nextReg;
    fs_->nextReg += n;
    if (fs_->nextReg > 60000)
        fatalError(line_, "Max. register count exceeded");
    if (fs_->nextReg > fs_->f->numRegs)
        fs_->f->numRegs = uint16_t(fs_->nextReg);
    return r;
}

int Compiler::constValue(const Value& v)
{
    // Constants are appended without deduplication here, and the table takes its own reference to
    // each value.
    if (fs_->f->consts.size() >= 65535)
        fatalError(line_, "Maximum number of constants exceeded");
    acquire(v);
    fs_->f->consts.push_back(v);
    return int(fs_->f->consts.size() - 1);
}

int Compiler::constInt(int64_t v)
{
    // Integers and reals share one cache keyed by type and 64-bit value, so 1 and 1.0 get separate
    // entries.
    auto key = std::make_pair(uint32_t(SGS_VT_INT), v);
    auto it = fs_->numConsts.find(key);
    if (it != fs_->numConsts.end())
        return it->second;
    int k = constValue(makeInt(v));
    fs_->numConsts[key] = k;
    return k;
}

int Compiler::constReal(double v)
{
    int64_t bits;
    // Reals are keyed by their bit pattern, so 0.0 and -0.0 stay separate constants.
    std::memcpy(&bits, &v, sizeof bits);
    auto key = std::make_pair(uint32_t(SGS_VT_REAL), bits);
    auto it = fs_->numConsts.find(key);
    if (it != fs_->numConsts.end())
        return it->second;
    int k = constValue(makeReal(v));
    fs_->numConsts[key] = k;
    return k;
}

int Compiler::constStr(const std::string& s)
{
    // The value made from the interned string is released on both paths. On the first use this
    // happens after constValue has taken the table's own reference.
    sgs_iStr* str = engineOf(C_).strings.intern(s.data(), s.size());
    auto it = fs_->strConsts.find(str);
    if (it != fs_->strConsts.end()) {
        Value v = makeStr(str);
        release(C_, v);
        return it->second;
    }
    Value v = makeStr(str);
    int k = constValue(v);
    release(C_, v);
    fs_->strConsts[str] = k;
    return k;
}

const VarInfo* Compiler::findLocal(const std::string& name) const
{
    auto it = fs_->locals.find(name);
    // An inactive local is reported as absent, so callers treat it like a non-local name.
    if (it == fs_->locals.end() || !it->second.active)
        return nullptr;
    return &it->second;
}

int Compiler::findCaptured(const std::string& name) const
{
    // The index in the capture list, searched linearly, or -1 when the name is not captured.
    for (size_t i = 0; i < fs_->captured.size(); ++i)
        if (fs_->captured[i] == name)
            return int(i);
    return -1;
}

} // namespace Brivell::sgs
