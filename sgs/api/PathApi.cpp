// Multi-step access: each letter of a path reads one key from the argument list and takes one
// property or index step.
#include "sgs/Context.h"
#include "sgs/Convert.h"
#include "sgs/Index.h"
#include "sgs/Messages.h"

#include <cstdarg>
#include <cstring>

using namespace Brivell::sgs;

namespace {

struct Step {
    Value key; // owned
    bool isProp;
};

// Reads the key of one path letter; false (with a message) for an unknown letter.
bool readStep(sgs_Context* C, const char* fn, char letter, va_list& args, Step& out)
{
    switch (letter) {
    case 'o': out = {makeInt(va_arg(args, sgs_Int)), true}; return true;
    case 'i': out = {makeInt(va_arg(args, sgs_Int)), false}; return true;
    case 'p':
    case 'k': out = {newString(C, va_arg(args, const char*)), letter == 'p'}; return true;
    case 's':
    case 'n': {
        sgs_SizeVal size = va_arg(args, sgs_SizeVal);
        const char* buf = va_arg(args, const char*);
        if (size < 0) {
            msg(C, SGS_APIERR, "%s: negative key size (%d)", fn, size);
            return false;
        }
        out = {newString(C, std::string_view(buf, size_t(size))), letter == 's'};
        return true;
    }
    default: msg(C, SGS_APIERR, "%s: invalid path letter '%c'", fn, letter); return false;
    }
}

// Follows `steps` letters of `path` from `start`; `cur` receives the owned value reached.
bool walkPath(sgs_Context* C, const char* fn, const Value& start, const char* path, size_t steps,
    va_list& args, Value& cur)
{
    cur = start;
    acquire(cur);
    for (size_t i = 0; i < steps; ++i) {
        Step s;
        if (!readStep(C, fn, path[i], args, s)) {
            release(C, cur);
            return false;
        }
        Value next;
        bool ok = getIndex(C, cur, s.key, next, s.isProp);
        release(C, s.key);
        release(C, cur);
        cur = next;
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

extern "C" {

SGSBOOL sgs_PushPath(sgs_Context* C, sgs_Variable var, const char* path, ...)
{
    ApiScope api(C);
    va_list args;
    va_start(args, path);
    Value out;
    bool ok = walkPath(C, "sgs_PushPath", var, path, std::strlen(path), args, out);
    va_end(args);
    C->stack.push_back(ok ? out : makeNull());
    return ok;
}

SGSBOOL sgs_StorePath(sgs_Context* C, sgs_Variable var, sgs_Variable value, const char* path, ...)
{
    ApiScope api(C);
    size_t len = std::strlen(path);
    if (len == 0) {
        msg(C, SGS_APIERR, "sgs_StorePath: empty path");
        return 0;
    }
    va_list args;
    va_start(args, path);
    Value target;
    bool ok = walkPath(C, "sgs_StorePath", var, path, len - 1, args, target);
    Step last;
    ok = ok && readStep(C, "sgs_StorePath", path[len - 1], args, last);
    va_end(args);
    if (ok) {
        ok = setIndex(C, target, last.key, value, last.isProp);
        release(C, last.key);
    }
    release(C, target);
    return ok;
}

} // extern "C"
