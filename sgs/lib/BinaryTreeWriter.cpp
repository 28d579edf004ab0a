// Mode 1: every value is written where it appears; a constructor call record takes the keys and
// values before it as its arguments.
#include "sgs/lib/BinaryTreeWriter.h"

#include <cstring>

namespace Brivell::sgs {

void BinaryTreeWriter::writeValue(sgs_Variable value)
{
    std::string name;
    // A symbol is written as its name's string followed by recordSymbol. Together they count as
    // one item in args.
    if (symbolName(value, name)) {
        emitString(name);
        out += recordSymbol;
        args.push_back(0);
        return;
    }
    switch (value.type) {
    case SGS_VT_OBJECT:
        // Objects recurse through their callbacks, so enter bounds the depth and depth is
        // decremented on the way back out.
        if (enter()) {
            if (!writeBuiltin(value, value.data.O))
                runCallback(value.data.O, SGS_ERROR, "cannot serialize object of type '%s'");
            --depth;
        }
        return;
    case SGS_VT_CFUNC:
    case SGS_VT_DFUNC:
        sgs_Msg(C, SGS_ERROR, "serialization mode 1 does not support C function serialization");
        break;
    case SGS_VT_PTR:
        sgs_Msg(C, SGS_ERROR, "serialization mode 1 does not support pointer serialization");
        break;
    case SGS_VT_THREAD:
        sgs_Msg(C, SGS_ERROR, "serialization mode 1 does not support thread serialization");
        break;
    default:
        emitPlain(value);
        // Mode 1 gives values no numbers, so args only counts items: 0 for each written value and
        // -1 for a failed one.
        args.push_back(0);
        return;
    }
    // The -1 keeps the item count right for an enclosing constructor call after a failure.
    fail();
    args.push_back(-1);
}

// The keys and values go first; the constructor takes them as its arguments.
void BinaryTreeWriter::writeContainer(sgs_Variable value, bool isArray, const char* name)
{
    const size_t before = args.size();
    // Arrays write only their values; dicts and maps write a key and a value for each entry. An
    // array of 3 thus gives argc 3, and a dict of 2 entries gives argc 4.
    const bool written = forEachEntry(value, [&](sgs_Variable key, sgs_Variable item) {
        if (!isArray)
            write(key);
        write(item);
    });
    if (written)
        serializeObject(int(args.size() - before), name);
}

void BinaryTreeWriter::serializeObject(int argc, const char* name)
{
    size_t first = 0;
    if (!objectCall(argc, name, first))
        return;
    const size_t length = std::strlen(name);
    // The call record is the marker, argc as 4 bytes, a one-byte name length, then the name ending
    // in NUL. The arguments collapse into a single item for the object.
    out += recordCall;
    putI32(argc);
    out += char(length);
    putName(name, length);
    args.resize(first);
    args.push_back(0);
}

void BinaryTreeWriter::serializeObjIndex(sgs_Variable key, sgs_Variable value, bool isProperty)
{
    write(key);
    write(value);
    out += isProperty ? recordProperty : recordIndex;
    // The key and value items are dropped, which leaves the object's own item on top of args.
    args.resize(args.size() - 2);
}

} // namespace Brivell::sgs
