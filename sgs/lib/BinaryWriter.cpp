// Records the two binary formats share.
#include "sgs/lib/BinaryWriter.h"

#include <cstring>
#include <limits>

namespace Brivell::sgs {

namespace {

// These tags follow recordPlain and give the kind of the plain value.
constexpr char plainNull = 0, plainBool = 1, plainInt = 2, plainReal = 3, plainString = 4, plainFunc = 5;

} // namespace

void BinaryWriter::failItemsFrom(size_t count)
{
    // Everything from count onward is discarded and replaced by one -1, so a failed compound
    // leaves exactly one item.
    args.resize(count);
    args.push_back(-1);
}

void BinaryWriter::emitPlain(sgs_Variable value)
{
    // A string is recordPlain, plainString, a 4-byte length and then the raw bytes.
    if (value.type == SGS_VT_STRING) {
        emitString(stringOf(value));
        return;
    }
    out += recordPlain;
    switch (value.type) {
    case SGS_VT_NULL: out += plainNull; return;
    case SGS_VT_BOOL:
        out += plainBool;
        out += char(value.data.B ? 1 : 0);
        return;
    case SGS_VT_INT:
        out += plainInt;
        // An int is stored as its 64-bit two's-complement bits, so -1 becomes eight 0xFF bytes.
        putU64(uint64_t(value.data.I));
        return;
    case SGS_VT_REAL:
        out += plainReal;
        putF64(value.data.R);
        return;
    case SGS_VT_FUNC: {
        char* code = nullptr;
        size_t size = 0;
        // Bytecode longer than a uint32 can hold cannot fit the 4-byte length, so it is treated as
        // a failure. The buffer is freed on both paths.
        if (SGS_FAILED(sgs_FuncToBytecode(C, value, &code, &size))
            || size > std::numeric_limits<uint32_t>::max()) {
            sgs_Free(C, code);
            sgs_Msg(C, SGS_WARNING, "failed to serialize function");
            fail();
            return;
        }
        out += plainFunc;
        putU32(uint32_t(size));
        out.append(code, size);
        sgs_Free(C, code);
        return;
    }
    default: return;
    }
}

void BinaryWriter::emitString(std::string_view text)
{
    out += recordPlain;
    out += plainString;
    putU32(uint32_t(text.size()));
    out += text;
}

bool BinaryWriter::writeBuiltin(sgs_Variable value, sgs_VarObj* obj)
{
    const bool isArray = sgs_IsArray(value);
    // Arrays, dicts and maps go to the mode's writeContainer under their constructor name. Events
    // are written as their state and then an "event" call with 1 argument. Any other object gives
    // false, so the caller runs its serialize callback.
    if (isArray || sgs_IsDict(value) || sgs_IsMap(value)) {
        writeContainer(value, isArray, isArray ? "array" : sgs_IsDict(value) ? "dict" : "map");
        return true;
    }
    if (isEvent(obj)) {
        write(sgs_MakeBool(sgs_EventState(C, value, SGS_QUERY)));
        serializeObject(1, "event");
        return true;
    }
    return false;
}

void BinaryWriter::putU32(uint32_t v)
{
    // Bytes are written low first whatever the host order, so 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

void BinaryWriter::putF64(double v)
{
    uint64_t bits = 0;
    // memcpy takes the double's bit pattern without breaking aliasing rules. NaN payloads and
    // signed zero are kept.
    std::memcpy(&bits, &v, sizeof bits);
    putU64(bits);
}

void BinaryWriter::putU64(uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

void BinaryWriter::putName(const char* name, size_t length)
{
    out.append(name, length);
    // The name ends with a NUL after its bytes, even though callers also write its length.
    out += '\0';
}

int32_t BinaryWriter::pop()
{
    // args must not be empty here; each caller pops an item that a write just pushed.
    const int32_t index = args.back();
    args.pop_back();
    return index;
}

} // namespace Brivell::sgs
