// Helpers shared by the script libraries.
#include "sgs/lib/LibSupport.h"

namespace Brivell::sgs {

// Each type tag maps to a fixed name; objects are the one case that looks further, at their
// interface.
const char* messageTypeName(sgs_Variable v)
{
    switch (v.type) {
    case SGS_VT_NULL: return "null";
    case SGS_VT_BOOL: return "bool";
    case SGS_VT_INT: return "int";
    case SGS_VT_REAL: return "real";
    case SGS_VT_STRING: return "string";
    case SGS_VT_FUNC: return "function";
    case SGS_VT_CFUNC: return "C function";
    case SGS_VT_OBJECT: {
        const sgs_ObjInterface* iface = sgs_GetObjectIfaceP(&v);
        // The interface's own name is used when both the interface and its name are non-null, else
        // the generic "object".
        return iface && iface->name ? iface->name : "object";
    }
    case SGS_VT_PTR: return "ptr";
    case SGS_VT_THREAD: return "thread";
    default: return "C function w/ data";
    }
}

std::string stringForm(sgs_Context* C, sgs_Variable v)
{
    // The copy is pushed and converted on the stack, so the caller's variable keeps its type; the
    // pop then removes it again.
    sgs_PushVariable(C, v);
    sgs_SizeVal size = 0;
    const char* text = sgs_ToStringBuf(C, -1, &size);
    // A null buffer gives an empty string, and the engine's size is used, so embedded zero bytes
    // are kept.
    std::string out = text ? std::string(text, size_t(size)) : std::string();
    sgs_Pop(C, 1);
    return out;
}

} // namespace Brivell::sgs
