// Full (trusted) readers. Every index, count and length is still checked: trusted bytes can be
// damaged bytes, and a damaged file must not take the process with it.
#include "sgs/lib/Unserializer.h"

#include "sgs/Containers.h"
#include "sgs/Context.h"
#include "sgs/Function.h"
#include "sgs/StockChunk.h"
#include "sgs/lib/ByteReader.h"
#include "sgs/lib/DataReader.h"
#include "sgs/lib/Materializer.h"
#include "sgs/lib/ThreadImage.h"

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace Brivell::sgs {

namespace {

// Serialized code does not carry its file name.
void markAnonymousFile(sgs_iFunc* f)
{
    // Recurses into the function constants so that nested functions get the same name.
    f->file = "<anonymous>";
    for (const Value& c : f->consts)
        if (c.type == SGS_VT_FUNC)
            markAnonymousFile(c.data.F);
}

} // namespace

namespace {

constexpr uint8_t plainFunc = 5;
constexpr size_t cellRecordSize = 13; // `<` + u32 + 2 x i32, one per closure cell
constexpr size_t frameRecordSize = 45; // the fixed part of one frame of a thread's stack record

const DataLimits trustedLimits {std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max(),
    std::numeric_limits<size_t>::max(), size_t(std::numeric_limits<int32_t>::max()),
    std::numeric_limits<size_t>::max()};

// Reader failures carry the source line as the location number of the message.
struct Failure {
    DataError kind;
    int location;
};

// Reads one buffer in one of two modes. Mode 1 is a stack machine in which each record works on
// the top values. Mode 2 is a value list in which each record appends at most one entry and can
// refer only to earlier entries by index. The reader owns every value it makes until its
// destructor runs, so run pushes the borrowed result before that.
class TrustedReader {
public:
    TrustedReader(sgs_Context* C, std::string_view bytes)
        : C(C)
        , in(bytes)
    {
    }
    // Releases each entry's value and any cell holder it has. Only one of list and stack is ever
    // filled, depending on the mode.
    ~TrustedReader()
    {
        for (Entry& e : list) {
            sgs_Release(C, &e.value);
            sgs_Release(C, &e.cellHolder);
        }
        for (sgs_Variable& v : stack)
            sgs_Release(C, &v);
    }
    TrustedReader(const TrustedReader&) = delete;
    TrustedReader& operator=(const TrustedReader&) = delete;

    bool run(int mode)
    {
        // Any mode other than 1 is read as mode 2.
        const bool ok = mode == 1 ? runMode1() : runMode2();
        if (!ok) {
            // Failures of kind None have already warned or are meant to stay silent, so only the
            // two data errors warn here. Null is pushed in every failing case.
            if (failure.kind == DataError::Incomplete)
                sgs_Msg(C, SGS_WARNING, "failed to unserialize: incomplete data [L%d]", failure.location);
            else if (failure.kind == DataError::BadData)
                sgs_Msg(C, SGS_WARNING, "failed to unserialize: error in data [L%d]", failure.location);
            sgs_PushNull(C);
            return false;
        }
        sgs_PushVariable(C, result);
        return true;
    }

private:
    // A value list entry; closure cells remember where they were first placed so that later
    // closures share that same cell.
    struct Entry {
        sgs_Variable value;
        bool isCell = false;
        int32_t cellCount = -1; // closures: their number of cells
        int32_t placedIn = -1;
        uint32_t placedAt = 0;
        sgs_Variable cellHolder = sgs_MakeNull(); // a cell a thread's stack holds before any closure
        bool madeThread = false; // a thread this reader made: its records may fill it once
        bool threadFilled = false;
        bool threadOwned = false; // it ran under another thread when written
    };

    bool fail(DataError kind, int location)
    {
        failure = {kind, location};
        return false;
    }
    bool silentFail() { return fail(DataError::None, 0); }

    // A record of fixed size is complete before its fields are checked, as the stock reader does.
    bool need(size_t bytes, int location)
    {
        // Checks that the fixed fields of a record are all present first, so a short record
        // reports Incomplete before any index in it can be judged BadData.
        return in.remaining() >= bytes || fail(DataError::Incomplete, location);
    }

    bool index(int32_t& out, int location)
    {
        if (!in.i32(out))
            return fail(DataError::Incomplete, location);
        // Only entries already read are valid, so every reference points backwards.
        if (out < 0 || size_t(out) >= list.size())
            return fail(DataError::BadData, location);
        return true;
    }
    void append(sgs_Variable owned) { list.push_back({owned}); }

    // Type 5 is a function given as a length-prefixed stock chunk, and every other type goes
    // through readPlainPayload. A chunk that is not stock leaves f null and reports the preset
    // "incomplete data".
    bool plain()
    {
        uint8_t type = 0;
        if (!in.u8(type))
            return fail(DataError::Incomplete, __LINE__);
        sgs_Variable v = sgs_MakeNull();
        if (type == plainFunc) {
            uint32_t size = 0;
            std::string_view code;
            if (!in.u32(size) || !in.bytes(size, code)) {
                sgs_Msg(C, SGS_WARNING, "failed to unserialize function: incomplete data");
                return silentFail();
            }
            sgs_iFunc* f = nullptr;
            std::string error = "incomplete data";
            if (isStockChunk(code.data(), code.size()))
                f = loadStockChunk(C, code.data(), code.size(), error);
            if (!f) {
                sgs_Msg(C, SGS_WARNING, "failed to unserialize function: %s", error.c_str());
                return silentFail();
            }
            v = makeFunc(f);
            markAnonymousFile(f);
            // Recorded so that installFrameCode replaces code only in functions that this read
            // made.
            loadedFunctions.insert(f);
        } else {
            DataNode node;
            const DataError e = readPlainPayload(in, type, trustedLimits, node);
            if (e != DataError::None)
                return fail(e, __LINE__);
            plainValue(C, node, v);
        }
        if (mode2)
            append(v);
        else
            stack.push_back(v);
        return true;
    }

    bool symbolOf(sgs_Variable name, sgs_Variable& out)
    {
        // Maps name to a registered symbol. On failure it warns, quoting the name only in mode 2
        // when it is a string, and then fails silently so that run adds no second message.
        if (sgs_GetSymbol(C, name, &out))
            return true;
        if (name.type == SGS_VT_STRING && mode2)
            sgs_Msg(C, SGS_WARNING, "failed to unserialize: could not map name (%s) to symbol [L%d]",
                sgs_GetStringPtrP(&name), __LINE__);
        else
            sgs_Msg(C, SGS_WARNING, "failed to unserialize: could not map name to symbol [L%d]", __LINE__);
        return silentFail();
    }

    // Calls the global constructor with `argc` values already pushed; stores its one result.
    bool construct(const std::string& name, int argc, sgs_Variable& out, bool needObject)
    {
        // c_str would cut a name that holds a NUL, so such a name is refused. On any failure, the
        // argc arguments already pushed are popped.
        if (name.find('\0') != std::string::npos || !sgs_GlobalCall(C, name.c_str(), argc, 1)) {
            sgs_Pop(C, argc);
            sgs_Msg(C, SGS_WARNING, "failed to unserialize: could not create object from function [L%d]",
                __LINE__);
            return silentFail();
        }
        sgs_StoreVariable(C, &out);
        if (needObject && out.type != SGS_VT_OBJECT) {
            sgs_Release(C, &out);
            sgs_Msg(C, SGS_WARNING, "failed to unserialize: could not create object from function [L%d]",
                __LINE__);
            return silentFail();
        }
        return true;
    }

    // Reads tagged records until the bytes run out, and the last R record decides the result.
    // After the loop, owned threads that no p record gave an owner are adopted by the topmost
    // context.
    bool runMode2()
    {
        mode2 = true;
        bool haveResult = false;
        while (!in.atEnd()) {
            uint8_t tag = 0;
            if (!in.u8(tag))
                return fail(DataError::Incomplete, __LINE__);
            bool ok = false;
            switch (tag) {
            case 'P': ok = plain(); break;
            case 'S': ok = symbol2(); break;
            case 'O': ok = object2(); break;
            case '[':
            case '.': ok = index2(tag == '.'); break;
            case 'Q': ok = closure2(); break;
            case 'f': ok = closureFunc2(); break;
            case 'C': ok = cell2(); break;
            case '<': ok = cellPut2(); break;
            case 'T': ok = thread2(); break;
            case 'g': ok = threadGlobals2(); break;
            case 's': ok = threadStack2(); break;
            case 'p': ok = threadOwner2(); break;
            case 'R': {
                int32_t r = 0;
                // index sets a failure when it fails itself. A cell entry leaves no failure set,
                // so BadData is set below.
                ok = index(r, __LINE__) && !list[size_t(r)].isCell;
                if (ok) {
                    result = list[size_t(r)].value;
                    haveResult = true;
                } else if (failure.kind == DataError::None) {
                    ok = fail(DataError::BadData, __LINE__);
                }
                break;
            }
            default: ok = fail(DataError::BadData, __LINE__); break;
            }
            if (!ok)
                return false;
        }
        if (!haveResult)
            return silentFail(); // no result record: null without a message
        // threads whose owner was not written go to the context that processes threads here
        for (Entry& e : list)
            if (e.madeThread && e.threadOwned && !e.value.data.T->owner)
                adoptThread(e.value.data.T, topmostContext(C));
        return true;
    }

    bool symbol2()
    {
        int32_t name = 0;
        if (!index(name, __LINE__))
            return false;
        sgs_Variable v = sgs_MakeNull();
        if (!symbolOf(list[size_t(name)].value, v))
            return false;
        append(v);
        return true;
    }

    bool object2()
    {
        // Holds argc, the name length, the metamethod flag and the meta index, then the argument
        // indices, the name and a zero byte. argc is checked against the remaining bytes / 4
        // before the vector is sized, so a huge count fails without a huge allocation.
        int32_t argc = 0, meta = 0;
        uint8_t nameLength = 0, metamethods = 0;
        if (!in.i32(argc) || !in.u8(nameLength) || !in.u8(metamethods) || !in.i32(meta))
            return fail(DataError::Incomplete, __LINE__);
        if (argc < 0)
            return fail(DataError::BadData, __LINE__);
        if (size_t(argc) > in.remaining() / 4)
            return fail(DataError::Incomplete, __LINE__);
        std::vector<int32_t> argIndices(static_cast<size_t>(argc));
        for (int32_t& a : argIndices)
            if (!index(a, __LINE__))
                return false;
        std::string_view name, terminator;
        if (!in.bytes(nameLength, name) || !in.bytes(1, terminator))
            return fail(DataError::Incomplete, __LINE__);
        // A meta of -1 means no metaobject; any other value must be a valid index.
        if (terminator[0] != 0 || (meta != -1 && (meta < 0 || size_t(meta) >= list.size())))
            return fail(DataError::BadData, __LINE__);
        for (const int32_t a : argIndices)
            sgs_PushVariable(C, list[size_t(a)].value);
        sgs_Variable obj;
        if (!construct(std::string(name), argc, obj, true))
            return false;
        // The object goes into the list before the meta checks, so the destructor still releases
        // it if a check below fails.
        append(obj);
        sgs_ObjSetMetaMethodEnable(obj.data.O, metamethods != 0);
        if (meta == -1) {
            sgs_ObjSetMetaObj(C, obj.data.O, nullptr);
            return true;
        }
        const sgs_Variable& m = list[size_t(meta)].value;
        // The metaobject must be an object, and not the new object itself.
        if (m.type != SGS_VT_OBJECT || m.data.O == obj.data.O)
            return fail(DataError::BadData, __LINE__);
        sgs_ObjSetMetaObj(C, obj.data.O, m.data.O);
        return true;
    }

    bool index2(bool isProperty)
    {
        int32_t target = 0, key = 0, value = 0;
        // Checks for 12 bytes first because the record holds three 4-byte indices.
        if (!need(12, __LINE__) || !index(target, __LINE__) || !index(key, __LINE__)
            || !index(value, __LINE__))
            return false;
        sgs_SetIndex(
            C, list[size_t(target)].value, list[size_t(key)].value, list[size_t(value)].value, isProperty);
        return true;
    }

    bool closure2()
    {
        int32_t cells = 0;
        if (!in.i32(cells))
            return fail(DataError::Incomplete, __LINE__);
        // Each cell needs a 13-byte < record later, so a count above the remaining bytes / 13 is
        // refused at once.
        if (cells < 0 || size_t(cells) > in.remaining() / cellRecordSize)
            return fail(DataError::BadData, __LINE__);
        sgs_Variable closure;
        sgs_CreateClosure(C, &closure, sgs_MakeNull(), cells);
        append(closure);
        list.back().cellCount = cells;
        return true;
    }

    bool closureFunc2()
    {
        int32_t closure = 0, func = 0;
        if (!need(8, __LINE__) || !index(closure, __LINE__) || !index(func, __LINE__))
            return false;
        // Only entries made by Q have cellCount set, so only they can take a function.
        if (list[size_t(closure)].cellCount < 0
            || !sgs_ClosureSetFunc(C, list[size_t(closure)].value, list[size_t(func)].value))
            return fail(DataError::BadData, __LINE__);
        return true;
    }

    bool cell2()
    {
        int32_t value = 0;
        if (!index(value, __LINE__))
            return false;
        // The cell entry takes its own reference, separate from the one held by the value's entry.
        sgs_Variable v = list[size_t(value)].value;
        sgs_Acquire(C, &v);
        append(v);
        list.back().isCell = true;
        return true;
    }

    bool cellPut2()
    {
        uint32_t number = 0;
        int32_t closure = 0, cell = 0;
        if (!in.u32(number))
            return fail(DataError::Incomplete, __LINE__);
        if (!index(closure, __LINE__) || !index(cell, __LINE__))
            return false;
        Entry& c = list[size_t(cell)];
        const Entry& target = list[size_t(closure)];
        // The slot number must be below the target closure's cell count.
        if (!c.isCell || target.cellCount < 0 || number >= uint32_t(target.cellCount))
            return fail(DataError::BadData, __LINE__);
        bool ok = false;
        // A cell that a thread stack has already given a holder is shared from that holder's slot
        // 0. A cell that has not been placed yet goes into this closure, and its place is
        // remembered. For example, "< 0 3 7" places cell 7 into closure 3, and a later "< 2 5 7"
        // shares closure 3's slot 0 into closure 5's slot 2.
        if (c.cellHolder.type != SGS_VT_NULL) {
            ok = sgs_ClosureShareCell(C, target.value, int(number), c.cellHolder, 0);
        } else if (c.placedIn < 0) {
            ok = sgs_ClosureSetCell(C, target.value, int(number), c.value);
            c.placedIn = closure;
            c.placedAt = number;
        } else {
            ok = sgs_ClosureShareCell(
                C, target.value, int(number), list[size_t(c.placedIn)].value, int(c.placedAt));
        }
        return ok || fail(DataError::BadData, __LINE__);
    }

    // The cell a value list entry stands for, made when no closure placed it yet.
    Cell* cellOf(Entry& e)
    {
        // A placed cell is the placing closure's own cell. An unplaced cell gets a one-cell
        // holder, and later < records share it from that holder.
        if (e.cellHolder.type == SGS_VT_NULL && e.placedIn >= 0)
            return closureOf(list[size_t(e.placedIn)].value.data.O).cells()[e.placedAt];
        if (e.cellHolder.type == SGS_VT_NULL) {
            sgs_CreateClosure(C, &e.cellHolder, sgs_MakeNull(), 1);
            sgs_ClosureSetCell(C, e.cellHolder, 0, e.value);
        }
        return closureOf(e.cellHolder.data.O).cells()[0];
    }

    // A value of a thread's stack: entries that are cells stay cells (captured variables).
    bool slot(Value& out, int location)
    {
        int32_t i = 0;
        if (!index(i, location))
            return false;
        Entry& e = list[size_t(i)];
        out = e.isCell ? makeCell(cellOf(e)) : e.value;
        return true;
    }

    // A thread this reader made whose contents have not been read yet.
    bool emptyThread(int32_t& i, int location)
    {
        if (!index(i, location))
            return false;
        const Entry& e = list[size_t(i)];
        // g and s records may target only a thread made by T whose s record has not yet succeeded.
        return (e.madeThread && !e.threadFilled) || fail(DataError::BadData, location);
    }

    // Makes the context from the scalars at once, and its stack and frames come later in an s
    // record.
    bool thread2()
    {
        ThreadImage image;
        if (!in.i32(image.minlev) || !in.i32(image.apilev) || !in.i32(image.errnoValue)
            || !in.i32(image.flags) || !in.f64(image.subTimeout) || !in.f64(image.waitTimer)
            || !in.f64(image.subAccum) || !in.i32(image.numRetVals))
            return fail(DataError::Incomplete, __LINE__);
        append(makeThread(newThreadFor(C, image)));
        list.back().madeThread = true;
        // Only the owned bit is kept here; the owner itself comes from a p record or from the
        // adoption at the end of runMode2.
        list.back().threadOwned = image.flags & threadFlagOwned;
        return true;
    }

    bool threadGlobals2()
    {
        int32_t thread = 0, globals = 0;
        if (!need(8, __LINE__) || !emptyThread(thread, __LINE__) || !index(globals, __LINE__))
            return false;
        return setThreadGlobals(list[size_t(thread)].value.data.T, list[size_t(globals)].value)
            || fail(DataError::BadData, __LINE__);
    }

    bool threadStack2()
    {
        int32_t stackSize = 0, frameCount = 0, thread = 0;
        ThreadImage image;
        if (!in.i32(stackSize) || !in.i32(image.stackOff) || !in.i32(frameCount))
            return fail(DataError::Incomplete, __LINE__);
        // The counts are bounded by the remaining bytes, at 4 per stack index and 45 per fixed
        // frame part, so a damaged count fails before anything is resized.
        if (stackSize < 0 || frameCount < 0 || size_t(stackSize) > in.remaining() / 4
            || size_t(frameCount) > in.remaining() / frameRecordSize)
            return fail(DataError::BadData, __LINE__);
        if (!emptyThread(thread, __LINE__))
            return false;
        // The slots come in order: the stack, then coFunc, then for each frame its fixed fields,
        // extra arguments and code.
        image.stack.resize(size_t(stackSize));
        for (Value& v : image.stack)
            if (!slot(v, __LINE__))
                return false;
        if (!slot(image.coFunc, __LINE__))
            return false;
        image.frames.resize(size_t(frameCount));
        for (FrameImage& f : image.frames) {
            int32_t extra = 0;
            if (!in.i32(f.pc) || !in.i32(f.codeSize) || !in.i32(f.constCount) || !in.i32(f.retTarget)
                || !in.i32(f.expect) || !in.i32(f.argc) || !in.i32(f.errsup) || !in.i32(f.resultReg)
                || !in.i32(f.resultCount) || !in.u8(f.flags) || !in.i32(extra))
                return fail(DataError::Incomplete, __LINE__);
            if (extra < 0 || size_t(extra) > in.remaining() / 4)
                return fail(DataError::BadData, __LINE__);
            f.extraArgs.resize(size_t(extra));
            for (Value& v : f.extraArgs)
                if (!slot(v, __LINE__))
                    return false;
            uint32_t codeSize = 0;
            std::string_view code;
            if (!in.u32(codeSize) || !in.bytes(codeSize, code))
                return fail(DataError::Incomplete, __LINE__);
            f.code.assign(code);
            // The frame's function is read from its callee slot. An out-of-range retTarget leaves
            // the default value, and restoreThread then refuses the frame.
            if (f.retTarget >= 0 && f.retTarget < stackSize)
                f.function = image.stack[size_t(f.retTarget)];
        }
        int32_t events = 0;
        if (!in.i32(events))
            return fail(DataError::Incomplete, __LINE__);
        if (events < 0 || size_t(events) > in.remaining() / 4)
            return fail(DataError::BadData, __LINE__);
        image.endEvents.resize(size_t(events));
        for (Value& v : image.endEvents)
            if (!slot(v, __LINE__))
                return false;
        Entry& e = list[size_t(thread)];
        // The code goes in before restoreThread because framesFit compares the sizes against each
        // function's current code. Only functions loaded by this read may be given new code.
        if (!installFrameCode(C, image, [&](sgs_iFunc* f) { return loadedFunctions.count(f) > 0; })
            || !restoreThread(e.value.data.T, image))
            return fail(DataError::BadData, __LINE__);
        e.threadFilled = true;
        return true;
    }

    bool threadOwner2()
    {
        int32_t thread = 0, owner = 0;
        if (!need(8, __LINE__) || !index(thread, __LINE__) || !index(owner, __LINE__))
            return false;
        const Entry &t = list[size_t(thread)], &o = list[size_t(owner)];
        // Only threads made by this read can be given an owner, and the owner must be a thread
        // value. adoptThread refuses a thread that already has an owner, and it refuses a cycle.
        return (t.madeThread && o.value.type == SGS_VT_THREAD && adoptThread(t.value.data.T, o.value.data.T))
            || fail(DataError::BadData, __LINE__);
    }

    // The value left on top at the end is the result, and an empty stack gives null without a
    // message.
    bool runMode1()
    {
        while (!in.atEnd()) {
            uint8_t tag = 0;
            if (!in.u8(tag))
                return fail(DataError::Incomplete, __LINE__);
            bool ok = false;
            switch (tag) {
            case 'P': ok = plain(); break;
            case 'C': ok = call1(); break;
            case 'S': ok = symbol1(); break;
            case '[':
            case '.': ok = index1(tag == '.'); break;
            default: ok = fail(DataError::BadData, __LINE__); break;
            }
            if (!ok)
                return false;
        }
        if (stack.empty())
            return silentFail();
        result = stack.back();
        return true;
    }

    bool call1()
    {
        int32_t argc = 0;
        uint8_t nameLength = 0;
        std::string_view name, terminator;
        if (!in.i32(argc) || !in.u8(nameLength) || !in.bytes(nameLength, name) || !in.bytes(1, terminator))
            return fail(DataError::Incomplete, __LINE__);
        // argc may not exceed the stack size, so a call takes only values that were already read.
        if (terminator[0] != 0 || argc < 0 || size_t(argc) > stack.size())
            return fail(DataError::BadData, __LINE__);
        const size_t first = stack.size() - size_t(argc);
        // The arguments are pushed first and only then released and dropped. For example, the
        // stack a b c with argc 2 becomes a obj.
        for (size_t i = first; i < stack.size(); ++i)
            sgs_PushVariable(C, stack[i]);
        for (size_t i = first; i < stack.size(); ++i)
            sgs_Release(C, &stack[i]);
        stack.resize(first);
        sgs_Variable obj;
        if (!construct(std::string(name), argc, obj, false))
            return false;
        stack.push_back(obj);
        return true;
    }

    // Replaces the name on top of the stack with its symbol.
    bool symbol1()
    {
        if (stack.empty())
            return fail(DataError::BadData, __LINE__);
        sgs_Variable v = sgs_MakeNull();
        if (!symbolOf(stack.back(), v))
            return false;
        sgs_Release(C, &stack.back());
        stack.back() = v;
        return true;
    }

    bool index1(bool isProperty)
    {
        // Needs a target, a key and a value on top. Afterwards the key and value are dropped and
        // the target stays, so t k v becomes t.
        if (stack.size() < 3)
            return fail(DataError::BadData, __LINE__);
        const size_t n = stack.size();
        sgs_SetIndex(C, stack[n - 3], stack[n - 2], stack[n - 1], isProperty);
        sgs_Release(C, &stack[n - 1]);
        sgs_Release(C, &stack[n - 2]);
        stack.resize(n - 2);
        return true;
    }

    sgs_Context* C;
    ByteReader in;
    bool mode2 = false;
    std::vector<Entry> list; // mode 2 value list (owned)
    std::unordered_set<sgs_iFunc*> loadedFunctions; // made by this read: nothing runs them yet
    std::vector<sgs_Variable> stack; // mode 1 stack (owned)
    sgs_Variable result = sgs_MakeNull(); // borrowed from the list or the stack
    Failure failure {DataError::None, 0};
};

} // namespace

// The reader exists only for this call: the result, or null on failure, is pushed onto C before
// the reader's own values are released.
bool unserializeTrusted(sgs_Context* C, std::string_view bytes, int mode)
{
    return TrustedReader(C, bytes).run(mode);
}

} // namespace Brivell::sgs
