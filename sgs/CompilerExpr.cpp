// Expressions. Temporaries are allocated stack-like above the locals, so a call's callee, `this`
// and arguments are always the topmost live registers.
#include "sgs/Compiler.h"

#include "sgs/BinaryOperators.h"

namespace Brivell::sgs {

namespace {

// Passed as the destination to assignExpr, incDec and multiAssign when the value is not wanted, so
// they skip their final Move; exprTo never checks for it, so it must never reach exprTo.
constexpr int DISCARD = -1;

// Whether `e` names `name` anywhere outside nested function bodies (which cannot reach a plain
// local: a closure captures only cells).
bool mentions(const Node* e, const std::string& name)
{
    // A null child ends the search, and nested function bodies are skipped as a whole.
    if (!e || e->kind == NK::Function)
        return false;
    if (e->kind == NK::Name && e->str == name)
        return true;
    // The fixed children a to d are searched first, then the list children.
    for (const Node* k : {e->a, e->b, e->c, e->d})
        if (mentions(k, name))
            return true;
    for (const Node* k : e->kids)
        if (mentions(k, name))
            return true;
    return false;
}

} // namespace

// A logical operator's left side and the branches of `if` are written to the destination before
// the rest runs, and so is a postfix step's old value; everything else writes its destination
// only after reading all of its operands.
bool clobbersBeforeRead(const Node* e, const std::string& name)
{
    // For example, `x = y || x` is a Logical whose right side mentions `x`, so the result is true:
    // `y` would already sit in x's register before the right side reads `x`. For `x = x + 1` the
    // Binary case falls to the default and gives false, because both operands are read before the
    // sum is written.
    switch (e->kind) {
    case NK::Logical: return clobbersBeforeRead(e->a, name) || mentions(e->b, name);
    // The condition is evaluated into its own temporary before either branch runs, so only the two
    // branches can write the destination early.
    case NK::InlineIf: return clobbersBeforeRead(e->kids[1], name) || clobbersBeforeRead(e->kids[2], name);
    case NK::ErrSup: return clobbersBeforeRead(e->a, name);
    // Earlier list items are discarded into temporaries, so only the last one writes the
    // destination.
    case NK::ExprList: return clobbersBeforeRead(e->kids.back(), name);
    case NK::PostInc:
    // The old value is moved to the destination before the operand is stepped, so any mention of
    // the name is read after that write.
    case NK::PostDec: return mentions(e->a, name);
    default: return false;
    }
}

// Gives an operand usable as an RK argument. Literals become constant-table indices with k set,
// `this` is register 0, and a plain non-cell local returns its own register without a copy.
// Anything else is evaluated into a new temporary, which stays allocated until the caller frees
// it.
Operand Compiler::expr(Node* e)
{
    switch (e->kind) {
    case NK::Null: return {uint16_t(constValue(makeNull())), true};
    case NK::True: return {uint16_t(constValue(makeBool(true))), true};
    case NK::False: return {uint16_t(constValue(makeBool(false))), true};
    case NK::Int: return {uint16_t(constInt(e->i)), true};
    case NK::Real: return {uint16_t(constReal(e->r)), true};
    case NK::Str: return kStr(e->str);
    case NK::Ptr: return {uint16_t(constValue(makePtr(reinterpret_cast<void*>(intptr_t(e->i))))), true};
    case NK::This: return {0, false};
    case NK::Name: {
        const VarInfo* vi = findLocal(e->str);
        // Cell locals, captures and globals fall through to the temporary path, where loadName
        // emits the read.
        if (vi && !vi->cell)
            return {uint16_t(vi->reg), false};
        break;
    }
    case NK::Call:
    case NK::CompatCall: {
        // the result lands in the callee register, which stays allocated as the operand
        int base = allocTemp(2);
        line_ = e->line;
        callTo(e, base, 1);
        return {uint16_t(base), false};
    }
    default: break;
    }
    int t = allocTemp();
    exprTo(e, t);
    return {uint16_t(t), false};
}

// Always returns a register. A constant is copied into a new temporary. The register may belong to
// a local, so callers may read it but must not write it.
int Compiler::exprReg(Node* e)
{
    Operand o = expr(e);
    if (!o.k)
        return o.idx;
    int t = allocTemp();
    emitRK(Op::Move, t, o, {0, false});
    return t;
}

void Compiler::exprDiscard(Node* e)
{
    // No code at all is emitted for these, so a global named in statement position is never read.
    if (isLiteral(e) || e->kind == NK::Name || e->kind == NK::This)
        return; // a lone name or constant is not evaluated
    // Saving and restoring nextReg releases every temporary used by the discarded expression.
    int save = fs_->nextReg;
    line_ = e->line;
    switch (e->kind) {
    case NK::Call:
    // Expecting zero results means the call leaves no register allocated at base.
    case NK::CompatCall: callTo(e, allocTemp(2), 0); break;
    case NK::Assign: assignExpr(e, DISCARD); break;
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec: incDec(e, DISCARD); break;
    case NK::MultiAssign: multiAssign(e, DISCARD); break;
    default: exprTo(e, allocTemp()); break;
    }
    freeTo(save);
}

// Writes the value of `e` into `dst`. On exit, nextReg and line_ are restored, so operand
// temporaries are released and a nested expression does not leave its line for the caller.
void Compiler::exprTo(Node* e, int dst)
{
    int save = fs_->nextReg;
    int savedLine = line_;
    line_ = e->line;
    switch (e->kind) {
    case NK::Null: emit(Op::LoadNull, dst); break;
    case NK::True: emit(Op::LoadBool, dst, 1); break;
    case NK::False: emit(Op::LoadBool, dst, 0); break;
    case NK::Int:
    case NK::Real:
    case NK::Str:
    // expr returns the constant index with k set, and Move copies it into dst.
    case NK::Ptr: emitRK(Op::Move, dst, expr(e), {0, false}); break;
    case NK::This:
        fs_->f->usesThis = true;
        // `this` already lives in register 0, so no move is needed when 0 is the destination.
        if (dst != 0)
            emit(Op::Move, dst, 0);
        break;
    case NK::Name: loadName(e->str, dst, e->line); break;
    case NK::Builtin: emit(Op::Builtin, dst, int(e->i)); break;
    case NK::ArrayLit:
    case NK::DictLit:
    case NK::MapLit: container(e, dst); break;
    case NK::Function: closureOrFunc(e, dst, e->str); break;
    case NK::Binary: binaryOp(e, dst); break;
    case NK::Logical: logical(e, dst); break;
    case NK::Concat: concat(e, dst); break;
    case NK::Assign: assignExpr(e, dst); break;
    case NK::MultiAssign: multiAssign(e, dst); break;
    case NK::Unary: {
        // Any operator text other than "-" and "!" compiles to BitNot.
        Op op = e->str == "-" ? Op::Negate : e->str == "!" ? Op::Not : Op::BitNot;
        emitRK(op, dst, expr(e->a), {0, false});
        break;
    }
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec: incDec(e, dst); break;
    case NK::ErrSup:
        emit(Op::ErrSupInc);
        exprTo(e->a, dst);
        emit(Op::ErrSupDec);
        break;
    case NK::Prop:
    case NK::Index: {
        // The object is forced into a register; the key may stay a constant.
        int obj = exprReg(e->a);
        Operand key = expr(e->b);
        emitRK(e->kind == NK::Prop ? Op::GetProp : Op::GetIndex, dst, {uint16_t(obj), false}, key);
        break;
    }
    case NK::Call:
    case NK::CompatCall: {
        int base = allocTemp(2);
        callTo(e, base, 1);
        emit(Op::Move, dst, base);
        break;
    }
    case NK::InlineIf: {
        // The condition register is released as soon as the jump is emitted, so both branches can
        // reuse it. Both branches write dst, so whichever runs leaves the result there.
        int c = exprReg(e->kids[0]);
        size_t jf = emitJump(Op::JumpIfFalse, c);
        freeTo(save);
        exprTo(e->kids[1], dst);
        size_t je = emitJump(Op::Jump);
        // The false jump lands at the start of the else branch; the end jump lands after it.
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
        // For `(a(), b)`, the call to `a` is compiled with no result and its temporaries are
        // freed; then `b` is loaded into dst.
        for (size_t i = 0; i + 1 < e->kids.size(); ++i) {
            exprDiscard(e->kids[i]);
            freeTo(save);
        }
        exprTo(e->kids.back(), dst);
        break;
    default: error(e->line, "Invalid expression");
    }
    // This restore is skipped when error throws from the default case.
    line_ = savedLine;
    freeTo(save);
}

namespace {

// The built-in a global `_R`, `_F` or `_T` stands for, or -1.
int builtinGlobal(const std::string& name)
{
    // These names are checked only after locals and captures in loadName and storeName, so a local
    // `_R` hides the built-in.
    if (name == "_R")
        return int(BuiltinName::Registry);
    if (name == "_F")
        return int(BuiltinName::Function);
    if (name == "_T")
        return int(BuiltinName::Thread);
    return -1;
}

} // namespace

// Lookup order is: local, then capture, then built-in name, then global. A cell local is read
// through GetCell; a plain local is moved only if it is not already in dst. The line argument is
// ignored.
void Compiler::loadName(const std::string& name, int dst, int)
{
    if (const VarInfo* vi = findLocal(name)) {
        if (vi->cell)
            emit(Op::GetCell, dst, vi->reg);
        else if (vi->reg != dst)
            emit(Op::Move, dst, vi->reg);
        return;
    }
    int ci = findCaptured(name);
    if (ci >= 0) {
        // ci is the position of the name in this function's `captured` list.
        emit(Op::GetClosure, dst, ci);
        return;
    }
    if (int b = builtinGlobal(name); b >= 0) {
        emit(Op::Builtin, dst, b);
        return;
    }
    emitRK(Op::GetGlobal, dst, kStr(name), {0, false});
}

// Uses the same lookup order as loadName. A register value that already is the local's register,
// as when assignExpr compiled straight into it, needs no Move; a constant is always moved.
void Compiler::storeName(const std::string& name, Operand value, int)
{
    if (const VarInfo* vi = findLocal(name)) {
        if (vi->cell)
            emitRK(Op::SetCell, vi->reg, value, {0, false});
        else if (value.k || value.idx != vi->reg)
            emitRK(Op::Move, vi->reg, value, {0, false});
        return;
    }
    int ci = findCaptured(name);
    if (ci >= 0) {
        emitRK(Op::SetClosure, ci, value, {0, false});
        return;
    }
    if (int b = builtinGlobal(name); b >= 0) {
        // Built-in names cannot be stored to. The op with the BUILTIN_ASSIGN offset goes into a
        // fresh temporary, and the value is dropped.
        emit(Op::Builtin, allocTemp(), b + BUILTIN_ASSIGN); // read-only: a warning
        return;
    }
    // SetGlobal's first field is the constant index of the name, not a register.
    emitRK(Op::SetGlobal, constStr(name), value, {0, false});
}

// Compiles the nested function with the current FuncState as its parent and stores the result in
// the constant table.
void Compiler::closureOrFunc(Node* fnNode, int dst, const std::string& name)
{
    sgs_iFunc* child = compileFunction(fnNode, fs_, name);
    Value fv = makeFunc(child);
    int k = constValue(fv);
    release(C_, fv);
    // A function without `use` names is loaded as-is, with no closure object.
    if (fnNode->uses.empty()) {
        emit(Op::LoadFunc, dst, k);
        return;
    }
    // One Capture follows MakeClosure for each `use` name, in order. A first field of 0 takes a
    // cell local's register of this function; 1 takes a slot of this function's own captures. Any
    // other name, a plain local included, reports an error.
    emit(Op::MakeClosure, dst, k, int(fnNode->uses.size()));
    for (const std::string& u : fnNode->uses) {
        if (const VarInfo* vi = findLocal(u); vi && vi->cell)
            emit(Op::Capture, 0, vi->reg);
        else if (int ci = findCaptured(u); ci >= 0)
            emit(Op::Capture, 1, ci);
        else
            error(fnNode->line, "Variable storage redefined: closure -> global");
    }
}

void Compiler::binaryOp(Node* e, int dst)
{
    // Both operands are read before dst is written, which is why a Binary never counts as
    // clobbering.
    Operand a = expr(e->a);
    Operand b = expr(e->b);
    emitRK(findBinaryOperator(e->str)->op, dst, a, b);
}

void Compiler::logical(Node* e, int dst)
{
    // The left value is written to dst first. If the operator's jump is taken, dst keeps that
    // value; otherwise the right side overwrites it.
    exprTo(e->a, dst);
    size_t j = emitJump(findBinaryOperator(e->str)->op, dst);
    exprTo(e->b, dst);
    patchJump(j, here());
}

void Compiler::concat(Node* e, int dst)
{
    int n = int(e->kids.size());
    // Concat reads n consecutive registers. For three parts with base 5, the parts go to 5, 6 and
    // 7, and Concat gets 5 and 3.
    int base = allocTemp(n);
    for (int i = 0; i < n; ++i)
        exprTo(e->kids[size_t(i)], base + i);
    emit(Op::Concat, dst, base, n);
}

void Compiler::container(Node* e, int dst)
{
    if (e->kind == NK::ArrayLit) {
        int n = int(e->kids.size());
        int base = allocTemp(n);
        for (int i = 0; i < n; ++i)
            exprTo(e->kids[size_t(i)], base + i);
        emit(Op::MakeArray, dst, base, n);
        return;
    }
    // Dict and map entries are key/value pairs laid out as k0, v0, k1, v1. Two entries give n = 4,
    // which is the count passed to the op.
    int n = int(e->kids.size()) * 2;
    int base = allocTemp(n);
    for (size_t i = 0; i < e->kids.size(); ++i) {
        Node* pair = e->kids[i];
        exprTo(pair->a, base + int(i) * 2);
        exprTo(pair->b, base + int(i) * 2 + 1);
    }
    emit(e->kind == NK::DictLit ? Op::MakeDict : Op::MakeMap, dst, base, n);
}

void Compiler::multiSet(Node* e, int dst)
{
    // The object is evaluated once. Each pair's key and value temporaries are freed after its
    // store, and the expression's value is the object itself.
    int obj = exprReg(e->a);
    bool prop = e->kind == NK::MultiSetProp;
    for (Node* pair : e->kids) {
        int save = fs_->nextReg;
        // With the pair's flag set, the key is a computed expression; otherwise the key is the
        // text of the name node, used as a string constant.
        Operand key = pair->flag ? expr(pair->a) : kStr(pair->a->str);
        Operand val = expr(pair->b);
        emitRK(prop ? Op::SetProp : Op::SetIndex, obj, key, val);
        freeTo(save);
    }
    if (dst != obj)
        emit(Op::Move, dst, obj);
}

// Writes `value` to an assignment target.
void Compiler::assignTo(Node* target, Operand value)
{
    switch (target->kind) {
    case NK::Name: storeName(target->str, value, target->line); break;
    case NK::Prop:
    case NK::Index: {
        // The object and key are evaluated after the value, so side effects of the right-hand side
        // come first.
        int save = fs_->nextReg;
        int obj = exprReg(target->a);
        Operand key = expr(target->b);
        emitRK(target->kind == NK::Prop ? Op::SetProp : Op::SetIndex, obj, key, value);
        freeTo(save);
        break;
    }
    case NK::Builtin:
        if (BuiltinName(target->i) == BuiltinName::Globals) {
            // SetEnv takes a register, so a constant value is first copied into a temporary.
            int r = value.k ? allocTemp() : value.idx;
            if (value.k)
                emitRK(Op::Move, r, value, {0, false});
            emit(Op::SetEnv, r);
        } else {
            emit(Op::Builtin, allocTemp(), int(target->i) + BUILTIN_ASSIGN);
        }
        break;
    default: error(target->line, "Invalid expression");
    }
}

void Compiler::assignExpr(Node* e, int dst)
{
    Node* target = e->a;
    const std::string& op = e->str;
    const VarInfo* local = target->kind == NK::Name ? findLocal(target->str) : nullptr;
    bool plainLocal = local && !local->cell;
    if (op == "=") {
        // A plain local receives the value straight into its register unless clobbersBeforeRead
        // objects. `x = y || x` therefore goes through a temporary, and storeName moves it into
        // place.
        if (plainLocal && !clobbersBeforeRead(e->b, target->str)) {
            exprTo(e->b, local->reg);
            if (dst != DISCARD && dst != local->reg)
                emit(Op::Move, dst, local->reg);
            return;
        }
        Operand v = expr(e->b);
        assignTo(target, v);
        if (dst != DISCARD)
            emitRK(Op::Move, dst, v, {0, false});
        return;
    }
    // compound: read, compute, write back
    int obj = -1;
    Operand key {0, false};
    int cur;
    if (plainLocal) {
        cur = local->reg;
    } else {
        cur = allocTemp();
        if (target->kind == NK::Prop || target->kind == NK::Index) {
            // The object and key are evaluated once here and reused for the write back.
            obj = exprReg(target->a);
            key = expr(target->b);
            emitRK(target->kind == NK::Prop ? Op::GetProp : Op::GetIndex, cur, {uint16_t(obj), false}, key);
        } else {
            exprTo(target, cur);
        }
    }
    // Dropping the trailing character gives the base operator: "+=" becomes "+", "||=" becomes
    // "||".
    const BinaryOperator* base = findBinaryOperator(std::string_view(op).substr(0, op.size() - 1));
    if (base->kind == OperatorKind::Logical) {
        // The jump tests the current value; when it is taken, no assignment happens. A right side
        // that would clobber the local before reading it goes through temporary t.
        size_t j = emitJump(base->op, cur);
        if (plainLocal && clobbersBeforeRead(e->b, target->str)) {
            int t = allocTemp();
            exprTo(e->b, t);
            emit(Op::Move, cur, t);
        } else {
            exprTo(e->b, cur);
        }
        patchJump(j, here());
    } else if (base->kind == OperatorKind::Concat) {
        // Concat needs two adjacent registers, and cur may be a local that has no free register
        // next to it, so the current value is copied into a fresh pair.
        int pair = allocTemp(2);
        emit(Op::Move, pair, cur);
        exprTo(e->b, pair + 1);
        emit(Op::Concat, cur, pair, 2);
    } else {
        Operand rhs = expr(e->b);
        emitRK(base->op, cur, {uint16_t(cur), false}, rhs);
    }
    // A plain local was already updated in place. A Prop or Index target uses the saved object and
    // key. Names and built-ins go through assignTo.
    if (obj >= 0)
        emitRK(target->kind == NK::Prop ? Op::SetProp : Op::SetIndex, obj, key, {uint16_t(cur), false});
    else if (!plainLocal)
        assignTo(target, {uint16_t(cur), false});
    // The expression's value is the new value.
    if (dst != DISCARD && dst != cur)
        emit(Op::Move, dst, cur);
}

void Compiler::incDec(Node* e, int dst)
{
    bool inc = e->kind == NK::PreInc || e->kind == NK::PostInc;
    bool post = e->kind == NK::PostInc || e->kind == NK::PostDec;
    Op op = inc ? Op::Inc : Op::Dec;
    Node* target = e->a;
    // When the name has an entry in locals that findLocal does not return, and it is neither
    // captured nor declared global, the global's current value is loaded into that slot and the
    // entry is activated.
    if (target->kind == NK::Name && !findLocal(target->str) && findCaptured(target->str) < 0
        && !fs_->globals.count(target->str)) {
        auto it = fs_->locals.find(target->str);
        if (it != fs_->locals.end()) {
            // a write by ++/-- makes the name local from here on, starting from the global's value
            emitRK(Op::GetGlobal, it->second.reg, kStr(target->str), {0, false});
            it->second.active = true;
        }
    }
    const VarInfo* local = target->kind == NK::Name ? findLocal(target->str) : nullptr;
    if (local && !local->cell) {
        // Postfix copies the old value to dst before stepping; prefix copies after.
        if (post && dst != DISCARD)
            emit(Op::Move, dst, local->reg);
        emit(op, local->reg, local->reg);
        if (!post && dst != DISCARD)
            emit(Op::Move, dst, local->reg);
        return;
    }
    int cur = allocTemp();
    // Any other target is read into a temporary, stepped, then written back through assignTo.
    exprTo(target, cur);
    if (post && dst != DISCARD)
        emit(Op::Move, dst, cur);
    emit(op, cur, cur);
    // the write evaluates the object and key expressions of the target again
    assignTo(target, {uint16_t(cur), false});
    if (!post && dst != DISCARD)
        emit(Op::Move, dst, cur);
}

// The layout is: base holds the callee, base+1 holds `this`, and arguments start at base+2. For
// `f(a, b)` with base 4, f goes to 4, a to 6 and b to 7; Call gets 4, 2 and the expected count.
// With one expected result, nextReg ends at 5.
int Compiler::callTo(Node* call, int base, int expect)
{
    uint8_t flags = 0;
    if (call->kind == NK::CompatCall) {
        // In a compat call, `a` supplies `this` and `b` the callee.
        exprTo(call->a, base + 1);
        exprTo(call->b, base);
        flags = FLAG_THIS;
    } else if (call->flag) {
        Node* callee = call->a;
        // For a method call, the object goes to the `this` slot and the property is fetched from
        // it, so the object is evaluated once.
        exprTo(callee->a, base + 1);
        Operand key = expr(callee->b);
        emitRK(Op::GetProp, base, {uint16_t(base + 1), false}, key);
        flags = FLAG_THIS;
    } else {
        exprTo(call->a, base);
    }
    // Releasing temporaries used for the callee makes the arguments start exactly at base+2.
    freeTo(base + 2);
    for (Node* arg : call->kids)
        exprTo(arg, allocTemp());
    line_ = call->line;
    emit(Op::Call, base, int(call->kids.size()), expect, flags);
    freeTo(base);
    // The expected results occupy base up to base+expect-1, so they are allocated again to stay
    // live.
    if (expect > 0)
        allocTemp(expect);
    return base;
}

void Compiler::multiAssign(Node* e, int dst)
{
    int n = int(e->kids.size());
    // At least two registers are needed for the callee and `this` slots even when there is a
    // single target. The n results are assigned to the targets in order, and the expression's
    // value is the first result.
    int base = allocTemp(std::max(2, n));
    callTo(e->a, base, n);
    for (int i = 0; i < n; ++i)
        assignTo(e->kids[size_t(i)], {uint16_t(base + i), false});
    if (dst != DISCARD)
        emit(Op::Move, dst, base);
}

void Compiler::newExpr(Node* e, int dst)
{
    Node* call = e->a;
    // The Call treats base+1 as the callee, base+2 as `this`, and base+3 onward as arguments. Call
    // results are not kept; the value comes from base, which only NewPrep is given.
    int base = allocTemp(3);
    exprTo(call->a, base + 1);
    emit(Op::NewPrep, base);
    for (Node* arg : call->kids)
        exprTo(arg, allocTemp());
    line_ = e->line;
    emit(Op::Call, base + 1, int(call->kids.size()), 0, FLAG_THIS);
    if (dst != base)
        emit(Op::Move, dst, base);
}

void Compiler::threadExpr(Node* e, int dst)
{
    Node* call = e->a;
    // This calls thread_create or subthread_create, held in base, with the target function at
    // base+2 and its `this` at base+3 (null for a plain call) as the first two arguments. That is
    // why the argument count is raised by two.
    int base = allocTemp(4);
    emitRK(
        Op::GetGlobal, base, kStr(e->kind == NK::Thread ? "thread_create" : "subthread_create"), {0, false});
    if (call->kind == NK::CompatCall) {
        exprTo(call->a, base + 3);
        exprTo(call->b, base + 2);
    } else if (call->flag) {
        Node* callee = call->a;
        exprTo(callee->a, base + 3);
        Operand key = expr(callee->b);
        emitRK(Op::GetProp, base + 2, {uint16_t(base + 3), false}, key);
    } else {
        exprTo(call->a, base + 2);
        emit(Op::LoadNull, base + 3);
    }
    freeTo(base + 4);
    for (Node* arg : call->kids)
        exprTo(arg, allocTemp());
    emit(Op::Call, base, int(call->kids.size()) + 2, 1);
    emit(Op::Move, dst, base);
}

void Compiler::waitExpr(Node* e, int dst)
{
    // Counts the waitExpr calls active on this thread. A wait inside another wait's operands is
    // flagged as nested and emits no WaitReset. The catch restores the count when error throws.
    static thread_local int waitDepth = 0;
    bool nested = waitDepth > 0;
    ++waitDepth;
    try {
        if (!nested)
            emit(Op::WaitReset);
        size_t start = here();
        int n = int(e->kids.size());
        // base holds the result, and the operands go to base+1 through base+n.
        int base = allocTemp(n + 1);
        for (int i = 0; i < n; ++i)
            exprTo(e->kids[size_t(i)], base + 1 + i);
        emit(Op::Wait, base, int(e->i), n, nested ? FLAG_WAIT_NESTED : 0);
        // The unconditional jump back to start evaluates the operands again, so the Move after it
        // runs only when Wait passes control beyond the jump.
        patchJump(emitJump(Op::Jump), start);
        emit(Op::Move, dst, base);
    } catch (...) {
        --waitDepth;
        throw;
    }
    --waitDepth;
}

} // namespace Brivell::sgs
