// Stock instruction words to the VM's instructions. The stock frame keeps closure cells and a value
// stack beside its registers; here both become registers placed after the parameters (a call's
// registers stay one range above them):
//
//   0: this | parameters | cells made at entry | scratch | value stack slots | other stock registers
//
// The value stack's depth is known at every instruction (checked: the same on every path), so each
// PUSH writes a fixed slot and MCONCAT / RETN read a fixed range.
#include "sgs/StockTranslate.h"

#include "sgs/Convert.h"
#include "sgs/StockOpcodes.h"

#include <algorithm>
#include <bitset>
#include <span>

namespace Brivell::sgs {

namespace {

using SO = StockOp;

struct Operand {
    uint16_t idx;
    bool k; // constant
};

[[noreturn]] void bad() { throw StockLoadError {BAD_INSTRUCTIONS}; }

class Translator {
public:
    Translator(sgs_Context* C, const StockRecord& r, sgs_iFunc* f)
        : C_(C)
        , r_(r)
        , f_(f)
        , n_(r.code.size())
        , cc_(f->consts.size())
    {
    }

    void run()
    {
        check();
        flow();
        liveness();
        objects();
        layout();
        emitAll();
    }

private:
    StockWord word(size_t i) const { return {r_.code[i]}; }

    // ---- checks: every operand refers inside the function ----
    void reg(uint32_t x)
    {
        if (x >= 256)
            bad();
        maxReg_ = std::max(maxReg_, int(x));
    }
    void rc(uint32_t x)
    {
        if (x & STOCK_CONST_BIT) {
            if ((x & 0xff) >= cc_)
                bad();
        } else {
            reg(x);
        }
    }
    void target(size_t i, int32_t off)
    {
        const int64_t t = int64_t(i) + 1 + off;
        if (t < 0 || t >= int64_t(n_))
            bad();
    }
    void cell(uint32_t x)
    {
        if (x >= r_.numCells)
            bad();
    }
    const Value& constant(uint32_t field) const { return f_->consts[field & 0xff]; }
    // Whether a register range [first, last] has registers on both sides of the parameters' end
    // (the two sides are apart in the VM's frame).
    bool straddles(uint32_t first, uint32_t last) const
    {
        const uint32_t params = r_.gotThis + r_.numArgs;
        return first < params && last >= params;
    }
    // A register range [first, last] stays on one side of the parameters (it is moved as one).
    void range(uint32_t first, uint32_t last)
    {
        reg(first);
        reg(last);
        if (straddles(first, last))
            bad();
    }
    // The registers a call uses, from its callee: a plain call moves its arguments up one slot,
    // over the one after them, and the results take `expect` slots.
    static uint32_t callEnd(StockWord w)
    {
        const uint32_t f = w.b() & 0xff, m = w.b() >> 8;
        return std::max(w.c() + (m ? 0 : 1), f + std::max(w.a(), 1u) - 1);
    }

    void check()
    {
        for (size_t i = 0; i < n_; ++i) {
            const StockWord w = word(i);
            if (w.op() >= uint32_t(SO::Count))
                bad();
            if (SO(w.op()) == SO::CoTrT || SO(w.op()) == SO::CoTrF)
                threadTests_.push_back(i);
            switch (SO(w.op())) {
            case SO::Nop:
            case SO::Int:
            case SO::RetN:
            case SO::ClsrInfo: break;
            case SO::Push: rc(w.b()); break;
            case SO::Ret1: rc(w.c()); break;
            case SO::Jump: target(i, w.offset()); break;
            case SO::JmpT:
            case SO::JmpF:
            case SO::JmpN:
            case SO::ForJump:
            case SO::YldJmp:
                rc(w.c());
                target(i, w.offset());
                break;
            case SO::Call: {
                const uint32_t f = w.b() & 0xff, m = w.b() >> 8, l = w.c();
                if (f + m > l)
                    bad();
                reg(f);
                reg(callEnd(w));
                // the stock compiler's generated constructors (decltree) overwrite a parameter with
                // the callee and put `this` after it: such a call runs on copies at the frame's top
                if (straddles(f, callEnd(w)))
                    callCopy_ = std::max(callCopy_, int(callEnd(w) - f) + 1);
                break;
            }
            case SO::ForPrep:
                reg(w.a());
                rc(w.b());
                break;
            case SO::ForLoad:
                reg(w.a());
                if (w.b() < STOCK_NO_TARGET)
                    reg(w.b());
                if (w.c() < STOCK_NO_TARGET)
                    reg(w.c());
                break;
            case SO::NForPrep:
            case SO::NForJump:
                range(w.c() & 0xff, (w.c() & 0xff) + 3);
                target(i, w.offset());
                break;
            case SO::LoadConst:
                reg(w.c());
                if (w.e() >= cc_)
                    bad();
                break;
            case SO::GetVar:
                reg(w.a());
                rc(w.b());
                break;
            case SO::SetVar:
                rc(w.b());
                rc(w.c());
                break;
            case SO::GetProp:
            case SO::SetProp:
            case SO::GetIndex:
            case SO::SetIndex:
                reg(w.a());
                rc(w.b());
                rc(w.c());
                break;
            case SO::ArrPush:
                reg(w.a());
                rc(w.c());
                break;
            case SO::MakeClsr: {
                reg(w.a());
                rc(w.b());
                const uint32_t count = w.c(), words = (count + 2) / 3;
                if (count > 255 || !(w.b() & STOCK_CONST_BIT) || constant(w.b()).type != SGS_VT_FUNC
                    || i + words >= n_)
                    bad();
                for (uint32_t j = 0; j < count; ++j) {
                    const StockWord info = word(i + 1 + j / 3);
                    if (SO(info.op()) != SO::ClsrInfo)
                        bad();
                    cell(j % 3 == 0 ? info.a() : j % 3 == 1 ? info.b() : info.c());
                }
                break;
            }
            case SO::GetClsr:
                reg(w.a());
                cell(w.b());
                break;
            case SO::SetClsr:
                cell(w.b());
                rc(w.c());
                break;
            case SO::Set:
            case SO::Negate:
            case SO::BoolInv:
            case SO::Invert:
            case SO::Inc:
            case SO::Dec:
            case SO::CoTrT:
            case SO::CoTrF:
                reg(w.a());
                rc(w.b());
                break;
            case SO::MConcat: reg(w.a()); break;
            case SO::Array:
            case SO::Dict:
            case SO::Map: reg(w.c()); break;
            case SO::Class:
                reg(w.a());
                rc(w.b());
                if (w.c() != w.a())
                    rc(w.c());
                break;
            case SO::New:
                if (w.b() > w.c())
                    bad();
                range(w.b(), w.c());
                break;
            case SO::RSym:
                rc(w.b());
                rc(w.c());
                break;
            case SO::CoAbort:
                rc(w.c());
                // the range scanned starts in the function; the scans of all the function's
                // aborts together are bounded, as the work of translating them is (a race of any
                // width has one)
                if (int64_t(i) + 2 + w.offset() < 0)
                    bad();
                abortScanned_ += abortScan(i).size();
                if (abortScanned_ > MAX_ABORT_SCAN)
                    bad();
                break;
            default: // binary operators and comparisons
                reg(w.a());
                rc(w.b());
                rc(w.c());
                break;
            }
        }
    }

    // The COTRT / COTRF instructions that the COABORT at i scans (those before it are known once
    // the checks reach it).
    std::span<const size_t> abortScan(size_t i) const
    {
        const size_t from = size_t(std::max<int64_t>(int64_t(i) + 2 + word(i).offset(), 0));
        const auto first = std::lower_bound(threadTests_.begin(), threadTests_.end(), from);
        const auto last = std::lower_bound(first, threadTests_.end(), i);
        return {first, last};
    }

    // ---- control flow: reachable instructions and the value stack depth at each ----
    void flow()
    {
        depth_.assign(n_ + 1, -1);
        std::vector<size_t> work;
        auto reach = [&](size_t to, int d) {
            if (depth_[to] < 0) {
                depth_[to] = d;
                if (to < n_)
                    work.push_back(to);
            } else if (depth_[to] != d) {
                bad();
            }
        };
        if (n_ == 0)
            return;
        reach(0, 0);
        while (!work.empty()) {
            const size_t i = work.back();
            work.pop_back();
            const StockWord w = word(i);
            int d = depth_[i];
            const size_t jumpTo = size_t(int64_t(i) + 1 + w.offset());
            switch (SO(w.op())) {
            case SO::Push: ++d; break;
            case SO::MConcat:
                if (int(w.b()) > d)
                    bad();
                d -= int(w.b());
                break;
            case SO::RetN:
                if (int(w.a()) > d)
                    bad();
                continue;
            case SO::Ret1: continue;
            case SO::Jump: reach(jumpTo, d); continue;
            case SO::JmpT:
            case SO::JmpF:
            case SO::JmpN:
            case SO::ForJump:
            case SO::NForPrep:
            case SO::NForJump:
            case SO::YldJmp: reach(jumpTo, d); break;
            case SO::MakeClsr: reach(i + 1 + (w.c() + 2) / 3, d); continue;
            default: break;
            }
            maxDepth_ = std::max(maxDepth_, d);
            reach(i + 1, d);
        }
    }

    // ---- liveness of the stock registers, for fusing instructions whose temporary is not read again ----
    using RegSet = std::bitset<256>;
    void operands(size_t i, RegSet& use, RegSet& def) const
    {
        const StockWord w = word(i);
        auto u = [&](uint32_t x) {
            if (!(x & STOCK_CONST_BIT))
                use.set(x & 0xff);
        };
        auto d = [&](uint32_t x) { def.set(x & 0xff); };
        switch (SO(w.op())) {
        case SO::Push: u(w.b()); break;
        case SO::Ret1:
        case SO::JmpT:
        case SO::JmpF:
        case SO::JmpN:
        case SO::ForJump:
        case SO::YldJmp: u(w.c()); break;
        case SO::Call: {
            const uint32_t f = w.b() & 0xff;
            for (uint32_t r = f; r <= w.c(); ++r)
                u(r);
            for (uint32_t r = f; r < f + w.a() && r < 256; ++r)
                d(r);
            break;
        }
        case SO::ForPrep:
            u(w.b());
            d(w.a());
            break;
        case SO::ForLoad:
            u(w.a());
            if (w.b() < STOCK_NO_TARGET)
                d(w.b());
            if (w.c() < STOCK_NO_TARGET)
                d(w.c());
            break;
        case SO::NForPrep:
        case SO::NForJump:
            for (uint32_t r = (w.c() & 0xff); r <= (w.c() & 0xff) + 3; ++r) {
                u(r);
                d(r);
            }
            break;
        case SO::LoadConst:
        case SO::Array:
        case SO::Dict:
        case SO::Map: d(w.c()); break;
        case SO::SetVar:
        case SO::RSym:
            u(w.b());
            u(w.c());
            break;
        case SO::SetProp:
        case SO::SetIndex:
            u(w.a());
            u(w.b());
            u(w.c());
            break;
        case SO::ArrPush:
            u(w.a());
            u(w.c());
            break;
        case SO::SetClsr: u(w.c()); break;
        case SO::GetClsr:
        case SO::MConcat: d(w.a()); break;
        case SO::New:
            for (uint32_t r = w.b(); r <= w.c(); ++r)
                u(r);
            d(w.b());
            break;
        case SO::Class:
            u(w.b());
            if (w.c() != w.a())
                u(w.c());
            d(w.a());
            break;
        case SO::CoTrT:
        case SO::CoTrF: // a write only when the test says so: the old value may stay
            u(w.a());
            u(w.b());
            break;
        case SO::CoAbort:
            u(w.c());
            for (size_t j : abortScan(i))
                u(word(j).b());
            break;
        case SO::Nop:
        case SO::Int:
        case SO::RetN:
        case SO::Jump:
        case SO::ClsrInfo: break;
        default: // one output in A, inputs in B and C
            u(w.b());
            u(w.c());
            d(w.a());
            break;
        }
    }
    std::vector<size_t> successors(size_t i) const
    {
        const StockWord w = word(i);
        const size_t jumpTo = size_t(int64_t(i) + 1 + w.offset());
        switch (SO(w.op())) {
        case SO::Ret1:
        case SO::RetN: return {};
        case SO::Jump: return {jumpTo};
        case SO::JmpT:
        case SO::JmpF:
        case SO::JmpN:
        case SO::ForJump:
        case SO::NForPrep:
        case SO::NForJump:
        case SO::YldJmp: return {i + 1, jumpTo};
        case SO::MakeClsr: return {i + 1 + (w.c() + 2) / 3};
        default: return {i + 1};
        }
    }
    void liveness()
    {
        liveOut_.assign(n_, RegSet());
        jumpTarget_.assign(n_ + 1, false);
        for (size_t i = 0; i < n_; ++i) {
            if (depth_[i] < 0)
                continue;
            const std::vector<size_t> next = successors(i);
            if (next.size() == 2 || SO(word(i).op()) == SO::Jump)
                jumpTarget_[next.back()] = true;
        }
        std::vector<RegSet> use(n_), def(n_), liveIn(n_);
        std::vector<std::vector<size_t>> preds(n_);
        std::vector<size_t> work;
        std::vector<bool> queued(n_, false);
        for (size_t i = 0; i < n_; ++i) {
            if (depth_[i] < 0)
                continue;
            operands(i, use[i], def[i]);
            for (size_t j : successors(i))
                if (j < n_)
                    preds[j].push_back(i);
            work.push_back(i);
            queued[i] = true;
        }
        // sets only grow, so each instruction is taken again at most once per register added
        while (!work.empty()) {
            const size_t i = work.back();
            work.pop_back();
            queued[i] = false;
            RegSet out;
            for (size_t j : successors(i))
                if (j < n_)
                    out |= liveIn[j];
            liveOut_[i] = out;
            const RegSet in = use[i] | (out & ~def[i]);
            if (in == liveIn[i])
                continue;
            liveIn[i] = in;
            for (size_t p : preds[i])
                if (!queued[p]) {
                    queued[p] = true;
                    work.push_back(p);
                }
        }
        if (n_ && depth_[0] >= 0)
            entryLive_ = liveIn[0];
    }
    // ---- which stock registers may hold an object (what the stock frame keeps alive) ----
    // A register written only with plain values (numbers, bools, strings, constants) holds no
    // object; a call's registers keep their values after it, as on the stock engine.
    static bool plainResult(StockWord w)
    {
        switch (SO(w.op())) {
        case SO::LoadConst:
        case SO::MConcat:
        case SO::BoolInv:
        case SO::Invert:
        case SO::Inc:
        case SO::Dec:
        case SO::NForPrep:
        case SO::NForJump: return true;
        case SO::Set: return (w.b() & STOCK_CONST_BIT) != 0;
        default: return SO(w.op()) >= SO::And && SO(w.op()) <= SO::RawCmp;
        }
    }
    void objects()
    {
        objectsIn_.assign(n_, RegSet());
        std::vector<bool> seen(n_, false);
        RegSet entry;
        for (uint32_t r = 0; r < uint32_t(r_.gotThis + r_.numArgs); ++r)
            entry.set(r);
        std::vector<size_t> work;
        auto reach = [&](size_t to, const RegSet& in) {
            if (to >= n_)
                return;
            const RegSet merged = objectsIn_[to] | in;
            if (seen[to] && merged == objectsIn_[to])
                return;
            seen[to] = true;
            objectsIn_[to] = merged;
            work.push_back(to);
        };
        keepsParams_ = true;
        if (n_ && depth_[0] >= 0)
            reach(0, entry);
        while (!work.empty()) {
            const size_t i = work.back();
            work.pop_back();
            const StockWord w = word(i);
            RegSet use, def;
            operands(i, use, def);
            for (uint32_t r = 0; r < uint32_t(r_.gotThis + r_.numArgs); ++r)
                if (def.test(r))
                    keepsParams_ = false;
            RegSet out = objectsIn_[i];
            auto holds = [&](uint32_t x) { return !(x & STOCK_CONST_BIT) && objectsIn_[i].test(x & 0xff); };
            if (SO(w.op()) == SO::Set && !(w.b() & STOCK_CONST_BIT)) {
                out.set(w.a(), holds(w.b()));
            } else if ((SO(w.op()) >= SO::Add && SO(w.op()) <= SO::Mod) || SO(w.op()) == SO::Negate) {
                // only an object's metamethod gives an object
                out.set(w.a(), holds(w.b()) || (SO(w.op()) != SO::Negate && holds(w.c())));
            } else if (SO(w.op()) == SO::CoTrT || SO(w.op()) == SO::CoTrF) {
                // true or unchanged: plain when it was
            } else if (plainResult(w)) {
                out &= ~def;
            } else {
                out |= def;
            }
            for (size_t j : successors(i))
                reach(j, out);
        }
    }
    // How many registers above stock register `last` reach up to the highest one that may hold an
    // object before instruction i (0: none may).
    int scanAbove(size_t i, uint32_t last) const
    {
        const RegSet& in = objectsIn_[i];
        for (uint32_t r = uint32_t(in.size()); r-- > last + 1;)
            if (in.test(r))
                return mapReg(r) - mapReg(last);
        return 0;
    }

    // Register x (a stock register operand) is read again after instruction i.
    bool readAfter(size_t i, uint32_t x) const { return liveOut_[i].test(x & 0xff); }

    // ---- registers ----
    void layout()
    {
        const int params = 1 + r_.numArgs; // internal: `this` and the parameters
        cellBase_ = params;
        scratch_ = cellBase_ + (r_.numCells - r_.inCells);
        stackBase_ = scratch_ + 1;
        const int stockRegs = std::max(int(r_.gotThis) + r_.numArgs + r_.numTmp, maxReg_ + 1);
        const int total = mapReg(uint32_t(std::max(stockRegs - 1, 0))) + 1;
        callCopyBase_ = std::max({total, stackBase_ + maxDepth_, 1});
        const int regs = callCopyBase_ + callCopy_;
        if (regs > 0xffff)
            bad();
        f_->numArgs = r_.numArgs;
        f_->numRegs = uint16_t(regs);
        // registers that may be read before anything writes them start null; the rest may keep what
        // an earlier call left there (plain values: returns release references)
        int locals = scratch_;
        for (uint32_t r = 0; r < 256; ++r)
            if (entryLive_.test(r))
                locals = std::max(locals, mapReg(r) + 1);
        f_->numLocals = uint16_t(std::min(locals, regs));
        f_->numCaptured = r_.inCells;
        f_->usesThis = r_.gotThis != 0;
        f_->inPlaceArgs = keepsParams_ ? int16_t(r_.numArgs) : int16_t(-1);
        f_->plainInPlaceArgs = keepsParams_ && !f_->usesThis ? int16_t(r_.numArgs) : int16_t(-1);
    }
    int mapReg(uint32_t r) const
    {
        const uint32_t params = r_.gotThis + r_.numArgs;
        const int shift = r_.gotThis ? 0 : 1;
        return r < params ? int(r) + shift : int(r) + shift + (stackBase_ + maxDepth_ - (1 + r_.numArgs));
    }
    Operand opnd(uint32_t field) const
    {
        if (field & STOCK_CONST_BIT)
            return {uint16_t(field & 0xff), true};
        return {uint16_t(mapReg(field)), false};
    }
    int cellReg(uint32_t c) const { return cellBase_ + int(c - r_.inCells); }

    // ---- emission ----
    size_t emit(Op op, int a = 0, int b = 0, int c = 0, uint8_t flags = 0)
    {
        f_->code.push_back(Instr {op, flags, uint16_t(a), uint16_t(b), uint16_t(c)});
        f_->lines.push_back(line_);
        return f_->code.size() - 1;
    }
    void emitJump(Op op, int a, size_t stockTarget, uint8_t flags = 0)
    {
        const size_t at = emit(op, a, 0, 0, flags);
        fixups_.push_back({at, stockTarget});
    }
    // An instruction whose B and C are register-or-constant operands.
    void emitRK(Op op, int a, Operand b, Operand c = {0, false})
    {
        emit(op, a, b.idx, c.idx, uint8_t((b.k ? FLAG_BK : 0) | (c.k ? FLAG_CK : 0)));
    }
    // A register holding the operand: constants go through the scratch register.
    int inReg(Operand o)
    {
        if (!o.k)
            return o.idx;
        emitRK(Op::Move, scratch_, o);
        return scratch_;
    }
    // Arithmetic in its register-register or register-constant form where the operands allow.
    void emitArith(Op op, int a, Operand b, Operand c)
    {
        if (!b.k)
            emit(operandForm(op, c.k), a, b.idx, c.idx);
        else
            emitRK(op, a, b, c);
    }

    void emitAll()
    {
        f_->code.reserve(n_ + 8);
        start_.assign(n_ + 1, 0);
        line_ = f_->line;
        for (int c = r_.inCells; c < r_.numCells; ++c)
            emit(Op::MakeCell, cellReg(uint32_t(c)));
        for (size_t i = 0; i < n_;) {
            start_[i] = f_->code.size();
            if (depth_[i] < 0) { // never runs
                ++i;
                continue;
            }
            line_ = r_.lines[i];
            size_t used = fuse(i);
            if (!used) {
                translate(i);
                used = 1;
            }
            for (size_t k = 1; k < used; ++k)
                start_[i + k] = start_[i];
            i += used;
        }
        start_[n_] = f_->code.size();
        // running past the end returns nothing
        emit(Op::Return, 0, 0);
        for (const auto& [at, to] : fixups_)
            f_->code[at].setJump(int32_t(int64_t(start_[to]) - int64_t(at) - 1));
        f_->hints.assign(f_->code.size(), 0);
    }

    // A comparison into a temporary that only the conditional jump after it reads.
    struct TestPair {
        Op op;
        Operand b, c;
        int exitWhen; // the comparison's result that takes the jump
        size_t exit;
    };
    bool testPair(size_t at, TestPair& t) const
    {
        if (at + 1 >= n_ || depth_[at + 1] < 0 || jumpTarget_[at + 1])
            return false;
        const StockWord cmp = word(at), j = word(at + 1);
        static const Op tests[] = {Op::TestLt, Op::TestGte, Op::TestGt, Op::TestLte};
        switch (SO(cmp.op())) {
        case SO::Lt:
        case SO::Gte:
        case SO::Gt:
        case SO::Lte: t.op = tests[cmp.op() - uint32_t(SO::Lt)]; break;
        case SO::Eq: t.op = Op::TestEq; break;
        case SO::Neq: t.op = Op::TestNeq; break;
        default: return false;
        }
        if ((SO(j.op()) != SO::JmpT && SO(j.op()) != SO::JmpF) || j.c() != cmp.a()
            || readAfter(at + 1, cmp.a()))
            return false;
        t.b = opnd(cmp.b());
        t.c = opnd(cmp.c());
        t.exitWhen = SO(j.op()) == SO::JmpT ? 1 : 0;
        t.exit = size_t(int64_t(at) + 2 + j.offset());
        return true;
    }
    // Jumps to stock instruction `to` when the comparison gives `when`.
    void emitTest(const TestPair& t, int when, size_t to)
    {
        if (!t.b.k)
            emit(operandForm(t.op, t.c.k), when, t.b.idx, t.c.idx);
        else
            emitRK(t.op, when, t.b, t.c);
        emitJump(Op::Jump, 0, to);
    }

    // The forms that fuse stock instruction i with the next ones; how many were used (0: none).
    size_t fuse(size_t i)
    {
        const StockWord w = word(i);
        TestPair t;
        const bool nextRuns = i + 1 < n_ && depth_[i + 1] >= 0 && !jumpTarget_[i + 1];
        // a loop's step and its jump back to the test: the test moves to the loop's end (a counted
        // step where the counter is incremented in place and compared)
        if (SO(w.op()) == SO::Inc && w.a() == w.b() && nextRuns && SO(word(i + 1).op()) == SO::Jump) {
            const size_t top = size_t(int64_t(i) + 2 + word(i + 1).offset());
            const StockWord cmp = word(top);
            if (testPair(top, t) && t.exitWhen == 0 && cmp.b() == w.a()
                && (SO(cmp.op()) == SO::Lt || SO(cmp.op()) == SO::Lte)) {
                emitRK(SO(cmp.op()) == SO::Lt ? Op::CountLt : Op::CountLte, mapReg(w.a()), t.c);
                emitJump(Op::Jump, 0, top + 2);
                if (t.exit != i + 2)
                    emitJump(Op::Jump, 0, t.exit);
                return 2;
            }
        }
        if (SO(w.op()) == SO::Jump) {
            const size_t top = size_t(int64_t(i) + 1 + w.offset());
            if (top != i && testPair(top, t)) {
                emitTest(t, 1 - t.exitWhen, top + 2);
                if (t.exit != i + 1)
                    emitJump(Op::Jump, 0, t.exit);
                return 1;
            }
        }
        if (testPair(i, t)) {
            emitTest(t, t.exitWhen, t.exit);
            return 2;
        }
        // a compound assignment's write and its read back of the value, which nothing uses: the
        // write does the read only where it can have an effect
        if ((SO(w.op()) == SO::SetProp || SO(w.op()) == SO::SetIndex) && nextRuns) {
            const StockWord get = word(i + 1);
            const SO read = SO(w.op()) == SO::SetProp ? SO::GetProp : SO::GetIndex;
            if (SO(get.op()) == read && get.b() == w.a() && get.c() == w.b() && !readAfter(i + 1, get.a())) {
                const Operand key = opnd(w.b()), value = opnd(w.c());
                emit(SO(w.op()) == SO::SetProp ? Op::SetProp : Op::SetIndex, mapReg(w.a()), key.idx,
                    value.idx, uint8_t((key.k ? FLAG_BK : 0) | (value.k ? FLAG_CK : 0) | FLAG_REREAD));
                return 2;
            }
        }
        if (SO(w.op()) == SO::ForLoad)
            return fuseForLoad(i);
        // a result computed into a temporary and then copied to its place is computed there
        const int out = pureOutput(w);
        if (nextRuns && out >= 0) {
            const StockWord set = word(i + 1);
            if (SO(set.op()) == SO::Set && set.b() == uint32_t(out) && set.a() != uint32_t(out)
                && !readAfter(i + 1, uint32_t(out))) {
                outOverride_ = int(set.a());
                translate(i);
                outOverride_ = -1;
                return 2;
            }
        }
        return 0;
    }
    // The register of an instruction's only effect on registers, its result (-1: none such).
    static int pureOutput(StockWord w)
    {
        switch (SO(w.op())) {
        case SO::GetVar:
        case SO::GetProp:
        case SO::GetIndex:
        case SO::GetClsr:
        case SO::MakeClsr:
        case SO::Set:
        case SO::MConcat:
        case SO::Negate:
        case SO::BoolInv:
        case SO::Invert:
        case SO::Inc:
        case SO::Dec: return int(w.a());
        case SO::LoadConst:
        case SO::Array:
        case SO::Dict:
        case SO::Map: return int(w.c());
        default: return SO(w.op()) >= SO::Add && SO(w.op()) <= SO::RawCmp ? int(w.a()) : -1;
        }
    }
    // The key and value of a foreach step stored straight into the variables the next SETs copy
    // them to.
    size_t fuseForLoad(size_t i)
    {
        const StockWord w = word(i);
        const int key = w.b() < STOCK_NO_TARGET ? int(w.b()) : -1;
        const int value = w.c() < STOCK_NO_TARGET ? int(w.c()) : -1;
        int keyTo = key, valueTo = value;
        size_t used = 1;
        for (size_t j = i + 1; j < i + 3 && j < n_ && depth_[j] >= 0 && !jumpTarget_[j]; ++j) {
            const StockWord set = word(j);
            const int src = int(set.b()), dst = int(set.a());
            if (SO(set.op()) != SO::Set || (set.b() & STOCK_CONST_BIT) || dst == int(w.a()) || dst == key
                || dst == value || dst == keyTo || dst == valueTo || readAfter(j, uint32_t(src)))
                break;
            if (src == key && keyTo == key)
                keyTo = dst;
            else if (src == value && valueTo == value)
                valueTo = dst;
            else
                break;
            used = j - i + 1;
        }
        if (used == 1)
            return 0;
        const int it = mapReg(w.a());
        if (key >= 0)
            emit(Op::IterKey, mapReg(uint32_t(keyTo)), it);
        if (value >= 0)
            emit(Op::IterValue, mapReg(uint32_t(valueTo)), it);
        return used;
    }
    // The register an instruction's result in A goes to.
    int outReg(uint32_t a) const { return mapReg(outOverride_ >= 0 ? uint32_t(outOverride_) : a); }

    void translate(size_t i)
    {
        const StockWord w = word(i);
        const size_t jumpTo = size_t(int64_t(i) + 1 + w.offset());
        const int d = depth_[i];
        switch (SO(w.op())) {
        case SO::Nop:
        case SO::ClsrInfo: break;
        case SO::Push: emitRK(Op::Move, stackBase_ + d, opnd(w.b())); break;
        case SO::Int:
            if (w.c() == 1)
                emit(Op::ErrSupInc);
            else if (w.c() == 2)
                emit(Op::ErrSupDec);
            else if (w.c() == 3)
                emit(Op::WaitReset);
            break;
        case SO::Ret1: emit(Op::Return, inReg(opnd(w.c())), 1); break;
        case SO::RetN: emit(Op::Return, stackBase_ + d - int(w.a()), int(w.a())); break;
        case SO::Jump: emitJump(Op::Jump, 0, jumpTo); break;
        case SO::JmpT:
        case SO::JmpF: {
            const bool onTrue = SO(w.op()) == SO::JmpT;
            const Operand c = opnd(w.c());
            if (c.k) {
                if (toBool(C_, constant(w.c())) == onTrue)
                    emitJump(Op::Jump, 0, jumpTo);
            } else {
                emitJump(onTrue ? Op::JumpIfTrue : Op::JumpIfFalse, c.idx, jumpTo);
            }
            break;
        }
        case SO::JmpN: {
            const Operand c = opnd(w.c());
            if (c.k) {
                if (constant(w.c()).type == SGS_VT_NULL)
                    emitJump(Op::Jump, 0, jumpTo);
            } else {
                emitJump(Op::JumpIfNull, c.idx, jumpTo);
            }
            break;
        }
        case SO::Call: {
            const uint32_t f = w.b() & 0xff, m = w.b() >> 8;
            const int args = int(w.c() - f - m);
            const bool copy = straddles(f, callEnd(w));
            const int at = copy ? callCopyBase_ : mapReg(f);
            for (uint32_t r = f; copy && r <= w.c(); ++r)
                emit(Op::Move, at + int(r - f), mapReg(r));
            const int scan = copy ? 0 : scanAbove(i, w.c());
            const uint8_t clean = !copy && scan == 0 ? FLAG_CLEAN_ABOVE : 0;
            const int expectScan = int(w.a()) | (scan > 0xff ? 0 : scan << CALL_SCAN_SHIFT);
            if (m)
                emit(Op::Call, at, args, expectScan, FLAG_THIS | clean);
            else
                emit(Op::CallPlain, at, args, expectScan, clean);
            for (uint32_t r = 0; copy && r < w.a(); ++r)
                emit(Op::Move, mapReg(f + r), at + int(r));
            break;
        }
        case SO::ForPrep: {
            const int src = inReg(opnd(w.b()));
            emit(Op::IterInit, mapReg(w.a()), src);
            break;
        }
        case SO::ForLoad: {
            const int it = mapReg(w.a());
            if (w.b() < STOCK_NO_TARGET)
                emit(Op::IterKey, mapReg(w.b()), it);
            if (w.c() < STOCK_NO_TARGET)
                emit(Op::IterValue, mapReg(w.c()), it);
            if (w.b() >= STOCK_NO_TARGET && w.c() >= STOCK_NO_TARGET)
                emit(Op::IterNext, it, 0, 0); // advances only
            break;
        }
        case SO::ForJump: emitJump(Op::IterNext, inReg(opnd(w.c())), jumpTo); break;
        case SO::NForPrep:
        case SO::NForJump:
            emitJump(SO(w.op()) == SO::NForPrep ? Op::NumForPrep : Op::NumForStep, mapReg(w.c() & 0xff),
                jumpTo, (w.c() & STOCK_CONST_BIT) ? FLAG_REAL : 0);
            break;
        case SO::LoadConst: emit(Op::Move, outReg(w.c()), int(w.e()), 0, FLAG_BK); break;
        case SO::GetVar: {
            const int a = outReg(w.a());
            if (!(w.b() & STOCK_CONST_BIT)) {
                emit(Op::GetGlobalNamed, a, mapReg(w.b()));
                break;
            }
            const Value& name = constant(w.b());
            if (name.type != SGS_VT_STRING)
                emit(Op::LoadNull, a); // a name that is no string reads nothing
            else if (int b = builtinName(name); b >= 0)
                emit(Op::Builtin, a, b);
            else
                emit(Op::GetGlobal, a, int(w.b() & 0xff));
            break;
        }
        case SO::SetVar: {
            if (!(w.b() & STOCK_CONST_BIT)) {
                emitRK(Op::SetGlobalNamed, mapReg(w.b()), opnd(w.c()));
                break;
            }
            const Value& name = constant(w.b());
            if (name.type != SGS_VT_STRING)
                break;
            const int b = builtinName(name);
            if (b == int(BuiltinName::Globals))
                emit(Op::SetEnv, inReg(opnd(w.c())));
            else if (b >= 0)
                emit(Op::Builtin, scratch_, b + BUILTIN_ASSIGN);
            else
                emitRK(Op::SetGlobal, int(w.b() & 0xff), opnd(w.c()));
            break;
        }
        case SO::GetProp:
        case SO::GetIndex: {
            const int obj = inReg(opnd(w.b()));
            emitRK(SO(w.op()) == SO::GetProp ? Op::GetProp : Op::GetIndex, outReg(w.a()),
                {uint16_t(obj), false}, opnd(w.c()));
            break;
        }
        case SO::SetProp:
        case SO::SetIndex:
            emitRK(SO(w.op()) == SO::SetProp ? Op::SetProp : Op::SetIndex, mapReg(w.a()), opnd(w.b()),
                opnd(w.c()));
            break;
        case SO::ArrPush: emitRK(Op::ArrPush, mapReg(w.a()), opnd(w.c())); break;
        case SO::MakeClsr: {
            const uint32_t count = w.c();
            emit(Op::MakeClosure, outReg(w.a()), int(w.b() & 0xff), int(count));
            for (uint32_t j = 0; j < count; ++j) {
                const StockWord info = word(i + 1 + j / 3);
                const uint32_t c = j % 3 == 0 ? info.a() : j % 3 == 1 ? info.b() : info.c();
                if (c < r_.inCells)
                    emit(Op::Capture, 1, int(c));
                else
                    emit(Op::Capture, 0, cellReg(c));
            }
            break;
        }
        case SO::GetClsr:
            if (w.b() < r_.inCells)
                emit(Op::GetClosure, outReg(w.a()), int(w.b()));
            else
                emit(Op::GetCell, outReg(w.a()), cellReg(w.b()));
            break;
        case SO::SetClsr:
            if (w.b() < r_.inCells)
                emitRK(Op::SetClosure, int(w.b()), opnd(w.c()));
            else
                emitRK(Op::SetCell, cellReg(w.b()), opnd(w.c()));
            break;
        case SO::Set: {
            const Operand b = opnd(w.b());
            const int a = outReg(w.a());
            if (b.k || b.idx != a)
                emitRK(Op::Move, a, b);
            break;
        }
        case SO::MConcat: {
            const int count = int(w.b());
            if (count == 1)
                emit(Op::Move, outReg(w.a()), stackBase_ + d - 1);
            else
                emit(Op::Concat, outReg(w.a()), stackBase_ + d - count, count);
            break;
        }
        case SO::Negate: emitRK(Op::Negate, outReg(w.a()), opnd(w.b())); break;
        case SO::BoolInv: emitRK(Op::Not, outReg(w.a()), opnd(w.b())); break;
        case SO::Invert: emitRK(Op::BitNot, outReg(w.a()), opnd(w.b())); break;
        case SO::Inc: emitRK(Op::Inc, outReg(w.a()), opnd(w.b())); break;
        case SO::Dec: emitRK(Op::Dec, outReg(w.a()), opnd(w.b())); break;
        case SO::Add: emitArith(Op::Add, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Sub: emitArith(Op::Sub, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Mul: emitArith(Op::Mul, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Div: emitArith(Op::Div, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Mod: emitArith(Op::Mod, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::And: emitRK(Op::BitAnd, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Or: emitRK(Op::BitOr, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Xor: emitRK(Op::BitXor, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Lsh: emitRK(Op::Shl, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Rsh: emitRK(Op::Shr, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::SEq: emitRK(Op::StrictEq, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::SNeq: emitRK(Op::StrictNeq, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Eq: emitRK(Op::Eq, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Neq: emitRK(Op::Neq, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Lt: emitRK(Op::Lt, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Gte: emitRK(Op::Gte, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Gt: emitRK(Op::Gt, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::Lte: emitRK(Op::Lte, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        case SO::RawCmp: emitRK(Op::Cmp3, outReg(w.a()), opnd(w.b()), opnd(w.c())); break;
        // the element count the compiler writes is the capacity, as the stock engine makes it
        case SO::Array: emit(Op::MakeArrayCap, outReg(w.c()), int(std::min(w.e(), 0xffffu))); break;
        case SO::Dict: emit(Op::MakeDict, outReg(w.c()), 0, 0); break;
        case SO::Map: emit(Op::MakeMap, outReg(w.c()), 0, 0); break;
        case SO::Class: {
            Operand base = opnd(w.c());
            if (w.c() == w.a()) { // no base class
                emit(Op::LoadNull, scratch_);
                base = {uint16_t(scratch_), false};
            }
            emitRK(Op::ClassNew, mapReg(w.a()), opnd(w.b()), base);
            break;
        }
        case SO::New: emit(Op::NewCall, mapReg(w.b()), mapReg(w.c())); break;
        case SO::RSym: {
            const Operand name = opnd(w.b());
            if (name.k && constant(w.b()).type != SGS_VT_STRING)
                break; // registers nothing
            const int value = inReg(opnd(w.c()));
            emit(name.k ? Op::RegSymbol : Op::RegSymbolNamed, name.idx, value);
            break;
        }
        case SO::CoTrT: emitRK(Op::WaitDoneIf, mapReg(w.a()), opnd(w.b())); break;
        case SO::CoTrF: emitRK(Op::WaitNotDoneIf, mapReg(w.a()), opnd(w.b())); break;
        case SO::CoAbort: {
            // the threads to abort are the register operands of the COTRT / COTRF words scanned
            std::vector<int> regs;
            for (size_t j : abortScan(i))
                if (!(word(j).b() & STOCK_CONST_BIT))
                    regs.push_back(mapReg(word(j).b()));
            const int flag = inReg(opnd(w.c()));
            emit(Op::AbortIf, flag, int(regs.size()));
            for (int r : regs)
                emit(Op::Capture, 0, r);
            break;
        }
        case SO::YldJmp: emitJump(Op::YieldIfNot, inReg(opnd(w.c())), jumpTo); break;
        default: bad();
        }
    }

    // _G, _R, _F, _T read as globals are the built-ins.
    static int builtinName(const Value& name)
    {
        const std::string_view s = strView(name);
        if (s == "_G")
            return int(BuiltinName::Globals);
        if (s == "_R")
            return int(BuiltinName::Registry);
        if (s == "_F")
            return int(BuiltinName::Function);
        if (s == "_T")
            return int(BuiltinName::Thread);
        return -1;
    }

    sgs_Context* C_;
    const StockRecord& r_;
    sgs_iFunc* f_;
    const size_t n_;
    const size_t cc_;
    int maxReg_ = -1;
    std::vector<int> depth_; // value stack depth at each instruction; -1: never runs
    std::vector<std::bitset<256>> liveOut_; // stock registers read later, after each instruction
    std::vector<bool> jumpTarget_;
    std::vector<size_t> threadTests_; // where the COTRT / COTRF instructions are
    static constexpr size_t MAX_ABORT_SCAN = size_t(1) << 18;
    size_t abortScanned_ = 0; // thread tests the aborts checked so far scan, together
    std::bitset<256> entryLive_; // stock registers that may be read before they are written
    std::vector<std::bitset<256>> objectsIn_; // stock registers that may hold an object, before each
    bool keepsParams_ = true;
    int maxDepth_ = 0;
    int cellBase_ = 0, scratch_ = 0, stackBase_ = 0;
    int callCopy_ = 0, callCopyBase_ = 0; // registers for calls run on copies, and where they start
    std::vector<size_t> start_; // stock instruction -> first instruction made from it
    std::vector<std::pair<size_t, size_t>> fixups_; // jump at -> stock target
    int32_t line_ = 0;
    int outOverride_ = -1; // a stock register taking the result in A instead (fused copy)
};

} // namespace

void translateStock(sgs_Context* C, const StockRecord& r, sgs_iFunc* f) { Translator(C, r, f).run(); }

} // namespace Brivell::sgs
