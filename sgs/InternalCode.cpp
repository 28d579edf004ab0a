// The internal code of a function tree, as thread images carry it (a frame's position means
// something only in this form): a 14-byte header ("SGS\0", our own version, int and real sizes,
// flags, total size), then per function its code, constants and stock chunk record. Loading
// checks every length, operand, constant index and jump target, so a damaged image is refused
// instead of run. No other boundary of the engine reads or writes this form.
#include "sgs/InternalCode.h"

#include "sgs/Convert.h"

namespace Brivell::sgs {

namespace {

// A buffer whose first four bytes differ from this is refused with "incompatible version or
// format".
const uint8_t MAGIC[4] = {'S', 'G', 'S', 0};
const uint8_t VERSION[3] = {'B', 'R', 6}; // our own form, never taken for a compiled chunk
// The header is magic (4 bytes), version (3), int size (1), real size (1), flags (1) and the total
// size as u32 at offset 10.
constexpr size_t HEADER_SIZE = 14;
// This bounds the recursion of readFunction, so deeply nested function constants in an image
// cannot exhaust the native stack.
constexpr int MAX_FUNC_DEPTH = 128;

class Writer {
public:
    void u8(uint8_t v) { out.push_back(char(v)); }
    // Integers are copied from memory in host byte order, and Reader reads them the same way, so
    // an image is meant for a machine with the same byte order.
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void raw(const void* p, size_t n)
    {
        if (n)
            out.append(static_cast<const char*>(p), n);
    }
    void str(const std::string& s)
    {
        u32(uint32_t(s.size()));
        out += s;
    }
    std::string out;
};

// Fields are written in exactly the order readFunction reads them. Instructions and their line
// numbers are written as two raw arrays, both with the count written just before. Nested function
// constants are written inline, depth first. A missing chunk record is written as an empty string.
void writeFunction(Writer& w, const sgs_iFunc* f)
{
    w.u16(f->numArgs);
    w.u16(f->numRegs);
    w.u16(f->numLocals);
    w.u16(f->numCaptured);
    w.u8(f->usesThis ? 1 : 0);
    w.u32(uint32_t(f->line));
    w.str(f->name);
    w.u32(uint32_t(f->code.size()));
    w.raw(f->code.data(), f->code.size() * sizeof(Instr));
    w.raw(f->lines.data(), f->lines.size() * sizeof(int32_t));
    w.u32(uint32_t(f->consts.size()));
    for (const Value& k : f->consts) {
        w.u8(uint8_t(k.type));
        switch (k.type) {
        case SGS_VT_BOOL: w.u8(k.data.B ? 1 : 0); break;
        case SGS_VT_INT:
        case SGS_VT_PTR:
        // Real and pointer constants are written through the integer member as 8 raw bytes, as
        // they share its storage.
        case SGS_VT_REAL: w.raw(&k.data.I, 8); break;
        case SGS_VT_STRING: w.str(std::string(strView(k))); break;
        case SGS_VT_FUNC: writeFunction(w, k.data.F); break;
        default: break;
        }
    }
    if (f->chunk)
        w.str(f->chunk->substr(f->recordOffset, f->recordSize));
    else
        w.u32(0);
}

class Reader {
public:
    Reader(const char* p, size_t n)
        : p_(p)
        , end_(p + n)
    {
    }
    // The length is checked before copying, so a truncated buffer makes reads fail instead of
    // running past the end. A zero-length read copies nothing, so an empty vector's data pointer
    // is never used.
    bool raw(void* dst, size_t n)
    {
        if (size_t(end_ - p_) < n)
            return false;
        if (n)
            std::memcpy(dst, p_, n);
        p_ += n;
        return true;
    }
    bool u8(uint8_t& v) { return raw(&v, 1); }
    bool u16(uint16_t& v) { return raw(&v, 2); }
    bool u32(uint32_t& v) { return raw(&v, 4); }
    bool str(std::string& s)
    {
        uint32_t n;
        if (!u32(n) || size_t(end_ - p_) < n)
            return false;
        s.assign(p_, n);
        p_ += n;
        return true;
    }
    size_t remaining() const { return size_t(end_ - p_); }

private:
    const char* p_;
    const char* end_;
};

struct LoadError {
    const char* what;
};

// Kinds come from the operand table: 'r' must be a register, 'k' a constant, and 'c' either one,
// chosen by the instruction's flag. Any other kind is not range-checked here.
bool validOperand(char kind, uint16_t v, bool isConst, const sgs_iFunc* f)
{
    switch (kind) {
    case 'r': return v < f->numRegs;
    case 'k': return v < f->consts.size();
    case 'c': return isConst ? v < f->consts.size() : v < f->numRegs;
    default: return true;
    }
}

bool isStringConst(const sgs_iFunc* f, uint16_t k)
{
    return k < f->consts.size() && f->consts[k].type == SGS_VT_STRING;
}

// Every failure is thrown as a LoadError whose text becomes the load error. A function must end
// with Return and have room for `this` plus its arguments among its locals.
void validate(const sgs_iFunc* f)
{
    const size_t n = f->code.size();
    if (n == 0 || f->code.back().op != Op::Return)
        throw LoadError {"code does not end with a return"};
    if (f->numRegs < f->numLocals || f->numLocals < 1 + f->numArgs)
        throw LoadError {"register count too small"};
    for (size_t i = 0; i < n; ++i) {
        const Instr& ins = f->code[i];
        if (uint8_t(ins.op) >= uint8_t(Op::Count))
            throw LoadError {"invalid instruction"};
        const char* kinds = opOperandKinds(ins.op);
        if (kinds[1] == 'j') {
            // Jumps are relative to the next instruction. At i = 3, a jump of -4 reaches 0, which
            // is accepted, while -5 would reach -1 and is refused.
            int64_t target = int64_t(i) + 1 + ins.jump();
            if (target < 0 || target >= int64_t(n))
                throw LoadError {"jump out of range"};
            if (!validOperand(kinds[0], ins.a, false, f))
                throw LoadError {"invalid operand"};
            continue;
        }
        if (!validOperand(kinds[0], ins.a, false, f) || !validOperand(kinds[1], ins.b, ins.flags & FLAG_BK, f)
            || !validOperand(kinds[2], ins.c, ins.flags & FLAG_CK, f))
            throw LoadError {"invalid operand"};
        auto regRange = [&](size_t first, size_t count) {
            if (first + count > f->numRegs)
                throw LoadError {"register range out of bounds"};
        };
        switch (ins.op) {
        case Op::Call:
        case Op::CallPlain: {
            // Call needs callee, this and b arguments from register a on; CallPlain has no this
            // slot. For a = 4, b = 2 and Call, callEnd is 8, so numRegs must be at least 8. The
            // low byte of c and the part above CALL_SCAN_SHIFT are checked as further ranges.
            const size_t callEnd = ins.a + (ins.op == Op::Call ? 2u : 1u) + ins.b;
            regRange(ins.a, callEnd - ins.a);
            regRange(ins.a, ins.c & 0xffu);
            regRange(callEnd, size_t(ins.c >> CALL_SCAN_SHIFT));
            break;
        }
        case Op::Return: regRange(ins.a, ins.b); break;
        case Op::Concat:
        case Op::MakeArray:
        case Op::MakeDict:
        case Op::MakeMap: regRange(ins.b, ins.c); break;
        case Op::GetClosure:
            if (ins.b >= f->numCaptured)
                throw LoadError {"invalid closure index"};
            break;
        case Op::SetClosure:
            if (ins.a >= f->numCaptured)
                throw LoadError {"invalid closure index"};
            break;
        case Op::GetGlobal:
        case Op::ClassNew:
            if (!isStringConst(f, ins.b))
                throw LoadError {"invalid name constant"};
            break;
        case Op::SetGlobal:
        case Op::RegSymbol:
            if (!isStringConst(f, ins.a))
                throw LoadError {"invalid name constant"};
            break;
        case Op::Builtin:
            if (ins.b >= 2 * BUILTIN_ASSIGN)
                throw LoadError {"invalid builtin"};
            break;
        default: break;
        }
        if (isTest(ins.op) && ins.a > 1)
            throw LoadError {"invalid test"};
        // Some instructions are only valid when a Jump follows them, so one at the end of the
        // code, or followed by anything else, is refused.
        if (takesJumpAfter(ins.op) && (i + 1 >= n || f->code[i + 1].op != Op::Jump))
            throw LoadError {"invalid test"};
        switch (ins.op) {
        // MakeClosure must be followed by exactly as many Capture instructions as the function
        // constant captures. Each capture takes a register (a = 0) or an outer captured cell (a =
        // 1). The loop skips them afterwards, so a Capture met anywhere else is stray.
        case Op::MakeClosure: {
            if (f->consts[ins.b].type != SGS_VT_FUNC || f->consts[ins.b].data.F->numCaptured != ins.c
                || i + ins.c >= n)
                throw LoadError {"invalid closure"};
            for (size_t j = 1; j <= ins.c; ++j) {
                const Instr& cap = f->code[i + j];
                if (cap.op != Op::Capture || cap.a > 1
                    || (cap.a == 0 ? cap.b >= f->numRegs : cap.b >= f->numCaptured))
                    throw LoadError {"invalid capture"};
            }
            i += ins.c;
            break;
        }
        case Op::Capture: throw LoadError {"stray capture"};
        default: break;
        }
    }
}

sgs_iFunc* readFunction(sgs_Context* C, Reader& r, const std::string& file, int depth)
{
    if (depth > MAX_FUNC_DEPTH)
        throw LoadError {"functions nested too deeply"};
    // The function starts with one reference, owned by the caller. On any failure inside the try,
    // destroyFunction frees it together with the constants read so far before the error is
    // rethrown.
    auto* f = new sgs_iFunc();
    f->refcount = 1;
    f->file = file;
    try {
        uint8_t usesThis;
        uint32_t line, ncode, nconst;
        if (!r.u16(f->numArgs) || !r.u16(f->numRegs) || !r.u16(f->numLocals) || !r.u16(f->numCaptured)
            || !r.u8(usesThis) || !r.u32(line) || !r.str(f->name) || !r.u32(ncode))
            throw LoadError {"truncated function header"};
        f->usesThis = usesThis != 0;
        f->line = int32_t(line);
        // Each instruction needs its code and a line number in the data, so a count larger than
        // what remains is refused before resize could allocate it.
        if (ncode > r.remaining() / (sizeof(Instr) + sizeof(int32_t)))
            throw LoadError {"code size exceeds data"};
        f->code.resize(ncode);
        f->lines.resize(ncode);
        if (!r.raw(f->code.data(), ncode * sizeof(Instr)) || !r.raw(f->lines.data(), ncode * sizeof(int32_t))
            || !r.u32(nconst))
            throw LoadError {"truncated code"};
        // Every constant takes at least its type byte, which bounds the reserve below by the
        // remaining data.
        if (nconst > r.remaining())
            throw LoadError {"constant count exceeds data"};
        f->consts.reserve(nconst);
        for (uint32_t i = 0; i < nconst; ++i) {
            uint8_t type;
            if (!r.u8(type))
                throw LoadError {"truncated constant"};
            Value v = makeNull();
            switch (type) {
            case SGS_VT_NULL: break;
            case SGS_VT_BOOL: {
                uint8_t b;
                if (!r.u8(b))
                    throw LoadError {"truncated constant"};
                v = makeBool(b != 0);
                break;
            }
            case SGS_VT_INT:
            case SGS_VT_REAL:
            case SGS_VT_PTR:
                v.type = type;
                if (!r.raw(&v.data.I, 8))
                    throw LoadError {"truncated constant"};
                break;
            case SGS_VT_STRING: {
                std::string s;
                if (!r.str(s))
                    throw LoadError {"truncated string constant"};
                v = newString(C, s);
                break;
            }
            // Nested functions are read recursively with the depth raised, and share the file name
            // of the top function.
            case SGS_VT_FUNC: v = makeFunc(readFunction(C, r, file, depth + 1)); break;
            default: throw LoadError {"invalid constant type"};
            }
            f->consts.push_back(v);
        }
        std::string record;
        if (!r.str(record))
            throw LoadError {"truncated chunk record"};
        if (!record.empty()) {
            f->recordSize = uint32_t(record.size());
            f->chunk = std::make_shared<const std::string>(std::move(record));
        }
        validate(f);
        // Hints start at zero for each instruction and are sized only after validation succeeded.
        f->hints.assign(f->code.size(), 0);
    } catch (...) {
        destroyFunction(C, f);
        throw;
    }
    return f;
}

} // namespace

const char* opName(Op op)
{
    static const char* const names[] = {
#define X(name, kinds) #name,
        SGS_OPCODES(X)
#undef X
    };
    // Opcodes outside the table give "?" instead of reading past it.
    return uint8_t(op) < uint8_t(Op::Count) ? names[uint8_t(op)] : "?";
}

const char* opOperandKinds(Op op)
{
    static const char* const kinds[] = {
#define X(name, k) k,
        SGS_OPCODES(X)
#undef X
    };
    // The kinds string has one letter per operand (a, b, c); unknown opcodes get "---".
    return uint8_t(op) < uint8_t(Op::Count) ? kinds[uint8_t(op)] : "---";
}

std::string writeInternalCode(const sgs_iFunc* f)
{
    Writer w;
    w.raw(MAGIC, 4);
    w.raw(VERSION, 3);
    w.u8(8);
    w.u8(8);
    w.u8(0);
    // The total size is not known yet, so zero is written here and patched at offset 10 once the
    // whole tree is written.
    w.u32(0);
    writeFunction(w, f);
    uint32_t total = uint32_t(w.out.size());
    std::memcpy(w.out.data() + 10, &total, 4);
    return w.out;
}

sgs_iFunc* readInternalCode(sgs_Context* C, const char* buf, size_t size, std::string& error)
{
    if (size < 22 || std::memcmp(buf, MAGIC, 4) != 0 || std::memcmp(buf + 4, VERSION, 3) != 0
        || uint8_t(buf[7]) != 8 || uint8_t(buf[8]) != 8) {
        error = "incompatible version or format";
        return nullptr;
    }
    uint32_t total;
    std::memcpy(&total, buf + 10, 4);
    // The stored total must equal the buffer length exactly, so a cut or padded image is refused
    // before any function is read.
    if (total != size) {
        error = "size mismatch";
        return nullptr;
    }
    Reader r(buf + HEADER_SIZE, size - HEADER_SIZE);
    try {
        sgs_iFunc* f = readFunction(C, r, C->curFile, 0);
        // Bytes left after the top function mean the image does not match its structure, so the
        // function is freed and the load fails.
        if (r.remaining() != 0) {
            destroyFunction(C, f);
            error = "trailing data";
            return nullptr;
        }
        return f;
    } catch (const LoadError& e) {
        error = e.what;
        return nullptr;
    }
}

} // namespace Brivell::sgs
