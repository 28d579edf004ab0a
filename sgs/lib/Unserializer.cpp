// Full (trusted) readers. Every index, count and length is still checked: trusted bytes can be
// damaged bytes, and a damaged file must not take the process with it.
#include "sgs/lib/Unserializer.h"

#include "sgs/Function.h"
#include "sgs/lib/ByteReader.h"
#include "sgs/lib/DataReader.h"
#include "sgs/lib/Materializer.h"

#include <limits>
#include <string>
#include <vector>

namespace Brivell::sgs {

namespace {

// Serialized code does not carry its file name.
void markAnonymousFile(sgs_iFunc* f)
{
    f->file = "<anonymous>";
    for (const Value& c : f->consts)
        if (c.type == SGS_VT_FUNC)
            markAnonymousFile(c.data.F);
}

} // namespace

namespace {

constexpr uint8_t plainFunc = 5;
constexpr size_t cellRecordSize = 13; // `<` + u32 + 2 x i32, one per closure cell

const DataLimits trustedLimits {std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max(),
    std::numeric_limits<size_t>::max(), size_t(std::numeric_limits<int32_t>::max()),
    std::numeric_limits<size_t>::max()};

// Reader failures carry the source line as the location number of the message.
struct Failure {
    DataError kind;
    int location;
};

class TrustedReader {
public:
    TrustedReader(sgs_Context* C, std::string_view bytes)
        : C(C)
        , in(bytes)
    {
    }
    ~TrustedReader()
    {
        for (Entry& e : list)
            sgs_Release(C, &e.value);
        for (sgs_Variable& v : stack)
            sgs_Release(C, &v);
    }
    TrustedReader(const TrustedReader&) = delete;
    TrustedReader& operator=(const TrustedReader&) = delete;

    bool run(int mode)
    {
        const bool ok = mode == 1 ? runMode1() : runMode2();
        if (!ok) {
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
    };

    bool fail(DataError kind, int location)
    {
        failure = {kind, location};
        return false;
    }
    bool silentFail() { return fail(DataError::None, 0); }

    bool index(int32_t& out, int location)
    {
        if (!in.i32(out))
            return fail(DataError::Incomplete, location);
        if (out < 0 || size_t(out) >= list.size())
            return fail(DataError::BadData, location);
        return true;
    }
    void append(sgs_Variable owned) { list.push_back({owned}); }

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
            if (SGS_FAILED(sgs_PushSGSFunctionBuf(C, code.data(), code.size()))) {
                sgs_Msg(C, SGS_WARNING, "failed to unserialize function: %s", "invalid bytecode");
                return silentFail();
            }
            sgs_StoreVariable(C, &v);
            markAnonymousFile(v.data.F);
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
            case 'R': {
                int32_t r = 0;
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
        return haveResult || silentFail(); // no result record: null without a message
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
        if (terminator[0] != 0 || (meta != -1 && (meta < 0 || size_t(meta) >= list.size())))
            return fail(DataError::BadData, __LINE__);
        for (const int32_t a : argIndices)
            sgs_PushVariable(C, list[size_t(a)].value);
        sgs_Variable obj;
        if (!construct(std::string(name), argc, obj, true))
            return false;
        append(obj);
        sgs_ObjSetMetaMethodEnable(obj.data.O, metamethods != 0);
        if (meta == -1) {
            sgs_ObjSetMetaObj(C, obj.data.O, nullptr);
            return true;
        }
        const sgs_Variable& m = list[size_t(meta)].value;
        if (m.type != SGS_VT_OBJECT || m.data.O == obj.data.O)
            return fail(DataError::BadData, __LINE__);
        sgs_ObjSetMetaObj(C, obj.data.O, m.data.O);
        return true;
    }

    bool index2(bool isProperty)
    {
        int32_t target = 0, key = 0, value = 0;
        if (!index(target, __LINE__) || !index(key, __LINE__) || !index(value, __LINE__))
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
        if (!index(closure, __LINE__) || !index(func, __LINE__))
            return false;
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
        if (!c.isCell || target.cellCount < 0 || number >= uint32_t(target.cellCount))
            return fail(DataError::BadData, __LINE__);
        bool ok = false;
        if (c.placedIn < 0) {
            ok = sgs_ClosureSetCell(C, target.value, int(number), c.value);
            c.placedIn = closure;
            c.placedAt = number;
        } else {
            ok = sgs_ClosureShareCell(
                C, target.value, int(number), list[size_t(c.placedIn)].value, int(c.placedAt));
        }
        return ok || fail(DataError::BadData, __LINE__);
    }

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
        if (terminator[0] != 0 || argc < 0 || size_t(argc) > stack.size())
            return fail(DataError::BadData, __LINE__);
        const size_t first = stack.size() - size_t(argc);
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
    std::vector<sgs_Variable> stack; // mode 1 stack (owned)
    sgs_Variable result = sgs_MakeNull(); // borrowed from the list or the stack
    Failure failure {DataError::None, 0};
};

} // namespace

bool unserializeTrusted(sgs_Context* C, std::string_view bytes, int mode)
{
    return TrustedReader(C, bytes).run(mode);
}

} // namespace Brivell::sgs
