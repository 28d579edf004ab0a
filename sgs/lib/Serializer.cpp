// What every serialized-value writer shares: the writer stack of the thread, symbols, the depth
// bound and object callbacks. Every writer recurses once per nesting level and stops at a depth
// bound, so a deep chain of containers cannot exhaust the stack.
#include "sgs/lib/Serializer.h"

#include "sgs/lib/BinaryGraphWriter.h"
#include "sgs/lib/BinaryTreeWriter.h"
#include "sgs/lib/SgsonWriter.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace Brivell::sgs {

namespace {

// The innermost writer of this thread; each writer keeps the one it replaced in `outer`, so
// writers form a stack in creation order.
thread_local Serializer* current = nullptr;

// Object record names longer than this are refused in objectCall.
constexpr size_t maxObjectName = 254; // one length byte; 255 is not used

// Values that can be registered symbols and are then written by name.
bool isReference(sgs_Variable v, SerializeMode mode)
{
    // Pointers count as references only in SGSON mode; the binary writers never look them up as
    // symbols.
    switch (v.type) {
    case SGS_VT_OBJECT:
    case SGS_VT_FUNC:
    case SGS_VT_CFUNC:
    case SGS_VT_DFUNC:
    case SGS_VT_THREAD: return true;
    case SGS_VT_PTR: return mode == SerializeMode::Sgson;
    default: return false;
    }
}

} // namespace

std::string_view stringOf(sgs_Variable v) { return {sgs_GetStringPtrP(&v), size_t(sgs_GetStringSizeP(&v))}; }

bool isEvent(const sgs_VarObj* obj)
{
    return obj->iface && obj->iface->name && std::strcmp(obj->iface->name, "event") == 0;
}

const char* typeName(const sgs_VarObj* obj)
{
    return obj->iface && obj->iface->name ? obj->iface->name : "object";
}

std::string realText(double value)
{
    char buf[64];
    // %g keeps six significant digits, e.g. 1e20 gives "1e+20" and 0.1 gives "0.1".
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

std::unique_ptr<Serializer> Serializer::make(sgs_Context* C, SerializeMode mode, const char* tab)
{
    switch (mode) {
    case SerializeMode::BinaryTree: return std::make_unique<BinaryTreeWriter>(C);
    case SerializeMode::BinaryGraph: return std::make_unique<BinaryGraphWriter>(C);
    case SerializeMode::Sgson: break;
    }
    // Every mode other than 1 and 2 gets the SGSON writer.
    return std::make_unique<SgsonWriter>(C, tab);
}

Serializer::Serializer(sgs_Context* C, SerializeMode mode)
    : C(C)
    , mode_(mode)
    , outer(current)
{
    // The constructor pushes this writer and the destructor pops it, so writers must be destroyed
    // in reverse order of creation.
    current = this;
}

Serializer::~Serializer() { current = outer; }

Serializer* Serializer::active() { return current; }

void Serializer::run(sgs_Variable value)
{
    // The finish() call happens only after a clean write; any failure, including a result longer
    // than INT32_MAX bytes, pushes null, so exactly one value is pushed.
    write(value);
    std::string out;
    if (!failed)
        out = finish();
    if (!failed && out.size() > size_t(std::numeric_limits<int32_t>::max())) {
        sgs_Msg(C, SGS_ERROR, "serialized string too long");
        failed = true;
    }
    if (failed)
        sgs_PushNull(C);
    else
        sgs_PushStringBuf(C, out.data(), sgs_SizeVal(out.size()));
}

void Serializer::write(sgs_Variable value)
{
    // After a failure every re-entry still leaves one placeholder item, so the item counts checked
    // by runCallback and objectCall stay consistent.
    if (failed) { // one message is enough; keep the item stack balanced
        failItemsFrom(itemCount());
        return;
    }
    writeValue(value);
}

bool Serializer::symbolName(sgs_Variable value, std::string& name)
{
    if (!isReference(value, mode_))
        return false;
    sgs_Variable symbol = sgs_MakeNull();
    // A missing symbol, or one that is not a string, counts as not found; the fetched symbol is
    // released in both cases.
    if (!sgs_GetSymbol(C, value, &symbol))
        return false;
    const bool found = symbol.type == SGS_VT_STRING;
    if (found)
        name = stringOf(symbol);
    sgs_Release(C, &symbol);
    return found;
}

bool Serializer::enter()
{
    // With a bound of 256, the 256th nested level still enters and the 257th fails; each
    // successful enter must be matched by --depth in the caller.
    if (depth < serializeMaxDepth) {
        ++depth;
        return true;
    }
    sgs_Msg(C, SGS_WARNING, "data nesting too deep (recursive structure?)");
    fail();
    failItemsFrom(itemCount());
    return false;
}

void Serializer::runCallback(sgs_VarObj* obj, int level, const char* missing)
{
    const size_t before = itemCount();
    if (!obj->iface || !obj->iface->serialize) {
        sgs_Msg(C, level, missing, typeName(obj));
        fail();
    } else if (SGS_FAILED(obj->iface->serialize(C, obj)) || itemCount() != before + 1) {
        // Only the first failure is reported.
        if (!failed)
            sgs_Msg(C, SGS_WARNING, "failed to serialize object of type '%s'", typeName(obj));
        fail();
    } else {
        return;
    }
    failItemsFrom(before);
}

bool Serializer::objectCall(int argc, const char* name, size_t& first)
{
    if (std::strlen(name) > maxObjectName) {
        sgs_Msg(C, SGS_APIERR, "sgs_SerializeObject: function name length exceeds 255");
        fail();
        return false;
    }
    const size_t available = itemCount();
    if (argc < 0 || size_t(argc) > available) {
        sgs_Msg(
            C, SGS_APIERR, "sgs_SerializeObject: specified more arguments than there are serialized items");
        fail();
        return false;
    }
    // The arguments are the last `argc` items, e.g. 5 items with argc 2 gives first = 3.
    first = available - size_t(argc);
    return true;
}

} // namespace Brivell::sgs
