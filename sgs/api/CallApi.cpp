// Calls from native code, suspension and resumption, and the native-function frame helpers.
#include "sgs/Call.h"
#include "sgs/Context.h"
#include "sgs/Messages.h"

using namespace Brivell::sgs;

namespace {

// The frame of the running native function; null outside one.
Frame* nativeFrame(sgs_Context* C)
{
    // Only the innermost frame counts: while a script frame is on top, the helpers below fail or
    // do nothing even if a native frame lies beneath it.
    return C->frames.empty() || !C->frames.back().native ? nullptr : &C->frames.back();
}

} // namespace

extern "C" {

int sgs_XFCall(sgs_Context* C, int args, int gotthis)
{
    if (args < 0) {
        msg(C, SGS_APIERR, "sgs_XFCall: negative argument count (%d)", args);
        return 0;
    }
    // The function and the optional `this` sit below the arguments, so two arguments with `this`
    // need four stack items.
    int need = args + 1 + (gotthis ? 1 : 0);
    if (sgs_StackSize(C) < need) {
        msg(C, SGS_APIERR, "sgs_XFCall: not enough items in stack (need: %d, got: %d)", need,
            sgs_StackSize(C));
        return 0;
    }
    return callOnStack(C, args, gotthis != 0, -1);
}

int sgs_FCall(sgs_Context* C, int args, int expect, int gotthis)
{
    int n = sgs_XFCall(C, args, gotthis);
    sgs_AdjustStack(C, expect, n);
    return n;
}

int sgs_AdjustStack(sgs_Context* C, int expect, int ret)
{
    // A negative `ret` is an error code and leaves the stack as it is; otherwise the stack changes
    // by expect - ret, so three results with expect 1 drop two items.
    if (ret >= 0)
        sgs_SetDeltaSize(C, expect - ret);
    return ret;
}

SGSBOOL sgs_GlobalCall(sgs_Context* C, const char* name, int args, int expect)
{
    sgs_Variable fn;
    if (!sgs_GetGlobalByName(C, name, &fn))
        return 0;
    // The function goes below the arguments already pushed, giving the order sgs_FCall expects.
    sgs_InsertVariable(C, -args - 1, fn);
    sgs_Release(C, &fn);
    sgs_FCall(C, args, expect, 0);
    // 1 says only that the global was found; the outcome of the call itself is not returned.
    return 1;
}

SGSBOOL sgs_ResumeStateRet(sgs_Context* C, int args, int* outcount)
{
    int n = 0;
    bool ok = resumeContext(C, args, &n);
    if (outcount)
        *outcount = ok ? n : 0;
    return ok;
}

SGSBOOL sgs_ResumeStateExp(sgs_Context* C, int args, int expect)
{
    int n = 0;
    if (!resumeContext(C, args, &n))
        return 0;
    sgs_SetDeltaSize(C, expect - n);
    return 1;
}

SGSBOOL sgs_PauseState(sgs_Context* C) { return pauseContext(C); }

SGSBOOL sgs_Abort(sgs_Context* C) { return abortContext(C); }

SGSBOOL sgs_Method(sgs_Context* C)
{
    Frame* f = nativeFrame(C);
    if (!f || !f->hasThis)
        return 0;
    // While `this` is hidden the offset equals the frame base; moving it down one exposes `this`
    // as item 0, and if it is already exposed the offset stays and 1 is still returned.
    if (C->stackOff == f->base)
        C->stackOff = f->base - 1;
    return 1;
}

SGSBOOL sgs_HideThis(sgs_Context* C)
{
    Frame* f = nativeFrame(C);
    if (!f || C->stackOff != f->base - 1)
        return 0;
    C->stackOff = f->base;
    return 1;
}

SGSBOOL sgs_ForceHideThis(sgs_Context* C)
{
    if (sgs_HideThis(C))
        return 1;
    // Reached when no exposed `this` could be hidden; the base moves with the offset so a later
    // sgs_Method or sgs_HideThis works from the new position.
    Frame* f = nativeFrame(C);
    if (!f || sgs_StackSize(C) < 1)
        return 0;
    // the first argument becomes `this`
    ++C->stackOff;
    f->base = C->stackOff;
    f->hasThis = true;
    return 1;
}

void sgs_FuncName(sgs_Context* C, const char* name)
{
    if (Frame* f = nativeFrame(C))
        f->name = name;
}

SGSBOOL sgs_HasFuncName(sgs_Context* C)
{
    const Frame* f = nativeFrame(C);
    // False outside a native frame as well as when no name was set.
    return f && f->name;
}

int sgs_ObjectArg(sgs_Context* C) { return C->objectArg; }

} // extern "C"
