// The call records of a context.
#pragma once

#include "sgs/Function.h"

#include <cstddef>
#include <vector>

namespace Brivell::sgs {

constexpr int MAX_CALL_DEPTH = 200;

struct Frame {
    sgs_iFunc* func = nullptr; // script frame (borrowed: the callee value keeps it alive)
    sgs_VarObj* closure = nullptr; // closure object of the running function, if any
    sgs_CFunc cfunc = nullptr; // native frame
    sgs_VarObj* callObj = nullptr; // object `call` callback frame
    const Instr* pc = nullptr; // script: next instruction
    int32_t base = 0; // script: stack index of register 0 (`this`); native: first argument
    int32_t refEnd = 0; // script: slots from here up hold no references (a callee's window may end
                        // below its caller's)
    int32_t retTarget = 0; // stack index where the results go
    int32_t keepEnd = 0; // script called by script: a return keeps the slots below (in place, the
                         // caller's registers through the arguments; on copies, the caller's end)
    int32_t expect = 0; // results wanted by the caller, -1 = all
    int32_t argc = 0;
    int32_t errsup = 0; // `@` suppression counter
    int32_t resultReg = 0; // paused frame: where the resume values go (register)
    int32_t resultCount = 0; //   and how many the suspended call expected
    const char* name = nullptr; // native: name given by sgs_FuncName
    bool native = false;
    bool hasThis = false; // native: the call passed a `this`
    bool paused = false;
    bool aborted = false;
    bool entry = false; // entered from native code: execution returns to it
    bool waitPending = false; // paused in sync/race: re-evaluate on resume
    std::vector<Value> extraArgs; // script: arguments beyond the named parameters
};

// A stack of call records whose storage outlives the records: a popped record stays in place for
// the next call, so pushing a script frame writes its fields and nothing else, and popping one
// only steps back. Pointers to records stay valid until a push grows the storage.
class FrameStack {
public:
    FrameStack() = default;
    FrameStack(const FrameStack& other) { *this = other; }
    FrameStack& operator=(const FrameStack& other)
    {
        if (this != &other) {
            records_.assign(other.begin(), other.end());
            count_ = other.count_;
        }
        return *this;
    }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Frame* data() { return records_.data(); }
    const Frame* data() const { return records_.data(); }
    Frame* begin() { return records_.data(); }
    Frame* end() { return records_.data() + count_; }
    const Frame* begin() const { return records_.data(); }
    const Frame* end() const { return records_.data() + count_; }
    Frame& operator[](size_t i) { return records_[i]; }
    const Frame& operator[](size_t i) const { return records_[i]; }
    Frame& front() { return records_[0]; }
    Frame& back() { return records_[count_ - 1]; }
    const Frame& back() const { return records_[count_ - 1]; }

    // A record with every field at its default.
    Frame& emplace_back()
    {
        Frame& f = pushRecord();
        f = Frame {};
        return f;
    }
    // A record whose fields the caller sets, all but `extraArgs`, which is empty.
    [[gnu::always_inline]] Frame& pushRecord()
    {
        if (count_ == records_.size()) [[unlikely]]
            records_.emplace_back();
        return records_[count_++];
    }
    // The caller has released the record's extra arguments.
    [[gnu::always_inline]] void pop_back()
    {
        Frame& f = records_[--count_];
        if (!f.extraArgs.empty()) [[unlikely]]
            f.extraArgs.clear();
    }

private:
    std::vector<Frame> records_;
    size_t count_ = 0;
};

} // namespace Brivell::sgs
