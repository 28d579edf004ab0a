// Coroutines, managed threads, yield, abort and events.
#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Context.h"
#include "sgs/Convert.h"
#include "sgs/Heap.h"
#include "sgs/Messages.h"
#include "sgs/corelib/Support.h"

namespace Brivell::sgs::corelib {

namespace {

// Moves the top n values of T's stack onto C's stack.
int transferResults(sgs_Context* C, sgs_Context* T, int n)
{
    n = std::min<int>(n, int(T->stack.size()));
    size_t first = T->stack.size() - size_t(n);
    for (size_t i = first; i < T->stack.size(); ++i) {
        acquire(T->stack[i]);
        C->stack.push_back(T->stack[i]);
    }
    trimStack(T, first);
    return n;
}

bool isSuspended(sgs_Context* T) { return !T->frames.empty() && T->frames.back().paused; }

// Copies C's arguments from item `from` on to the top of T's stack.
void copyArgs(sgs_Context* C, sgs_Context* T, int from)
{
    for (int i = from; i < argc(C); ++i) {
        Value v = arg(C, i);
        acquire(v);
        T->stack.push_back(v);
    }
}

// A suspended thread's results are what it yielded: the first one, when any, is how long it waits.
void keepWaitTime(sgs_Context* T, int results)
{
    T->subTimeout = results > 0 ? toReal(T->stack[T->stack.size() - size_t(results)]) : 0;
    trimStack(T, T->stack.size() - size_t(results));
}

// Runs [fn][this][args] already on T's stack; a thread that suspends is handed to `owner`, which
// resumes it from sgs_ProcessSubthreads.
void startSubthread(sgs_Context* T, sgs_Context* owner, int args)
{
    T->coStarted = true;
    // Owned only once it suspends: during its first run it is its own topmost context, so a
    // `thread` started then belongs to it, as in the stock engine.
    const int n = callOnStack(T, args, true, -1);
    if (isSuspended(T)) {
        keepWaitTime(T, n);
        ++T->refcount;
        T->owner = owner;
        owner->subthreads.push_back(T);
    } else {
        trimStack(T, 0);
    }
}

// Starts or resumes a coroutine with the arguments from item `from` on.
int resumeCoroutine(sgs_Context* C, sgs_Context* T, int from)
{
    int nargs = argc(C) - from;
    if (T == C) {
        msg(C, SGS_WARNING, "failed to resume coroutine");
        return 0;
    }
    int n = 0;
    if (!T->coStarted && T->coFunc.type != SGS_VT_NULL) {
        T->coStarted = true;
        Value fn = T->coFunc;
        T->coFunc = makeNull();
        T->stack.push_back(fn);
        T->stack.push_back(makeNull());
        copyArgs(C, T, from);
        n = callOnStack(T, nargs, true, -1);
    } else if (isSuspended(T)) {
        copyArgs(C, T, from);
        resumeContext(T, nargs, &n);
    } else {
        msg(C, SGS_WARNING, "coroutine is finished, cannot resume");
        return 0;
    }
    int r = transferResults(C, T, n);
    if (!isSuspended(T))
        trimStack(T, 0);
    return r;
}

int coCreate(sgs_Context* C)
{
    SGSFN("co_create");
    if (!sgs_LoadArgs(C, "?p.", nullptr))
        return 0;
    sgs_Context* T = newContext(engineOf(C), C);
    T->coFunc = arg(C, 0);
    acquire(T->coFunc);
    return returnOwned(C, makeThread(T));
}

// Also the `resume` method of thread values: the thread is `this` or the first argument.
int coResume(sgs_Context* C)
{
    sgs_Method(C);
    SGSFN("co_resume");
    sgs_Context* T;
    if (!sgs_LoadArgs(C, "@y", &T))
        return 0;
    return resumeCoroutine(C, T, 1);
}

int yieldFn(sgs_Context* C)
{
    SGSFN("yield");
    if (!sgs_PauseState(C)) {
        msg(C, SGS_WARNING, "cannot yield with C functions in stack");
        return 0;
    }
    return argc(C);
}

// Runs [fn][this][args] from the current window in a new context owned by `owner`.
int startThread(sgs_Context* C, sgs_Context* owner, const char* name)
{
    sgs_FuncName(C, name);
    if (!sgs_LoadArgs(C, "?pv", nullptr))
        return 0;
    sgs_Context* T = newContext(engineOf(C), C);
    copyArgs(C, T, 0);
    startSubthread(T, owner, argc(C) - 2);
    return returnOwned(C, makeThread(T));
}

int threadCreate(sgs_Context* C) { return startThread(C, topmostContext(C), "thread_create"); }
int subthreadCreate(sgs_Context* C) { return startThread(C, C, "subthread_create"); }

int processThreads(sgs_Context* C)
{
    SGSFN("process_threads");
    sgs_Real dt = 0;
    if (!sgs_LoadArgs(C, "|r", &dt))
        return 0;
    return returnOwned(C, makeInt(sgs_ProcessSubthreads(C, dt)));
}

// Also the `abort` method of thread values: `t.abort(u)` aborts t and u. A suspended thread is
// only marked: it keeps its frames (and stays `running`) until something resumes it, which then
// discards them and returns nothing.
int abortFn(sgs_Context* C)
{
    sgs_Method(C);
    SGSFN("abort");
    if (argc(C) == 0)
        return returnOwned(C, makeBool(abortContext(C)));
    int count = 0;
    for (int i = 0; i < argc(C); ++i) {
        Value v = arg(C, i);
        if (v.type != SGS_VT_THREAD) {
            sgs_ArgErrorExt(C, i, 0, "thread", "");
            return 0;
        }
        count += abortContext(v.data.T) ? 1 : 0;
    }
    return returnOwned(C, makeInt(count));
}

int eventFn(sgs_Context* C)
{
    SGSFN("event");
    sgs_Bool signaled = 0;
    if (!sgs_LoadArgs(C, "|b", &signaled))
        return 0;
    Value ev;
    sgs_CreateEvent(C, &ev);
    *static_cast<bool*>(ev.data.O->data) = signaled != 0;
    return returnOwned(C, ev);
}

int pooledEvent(sgs_Context* C)
{
    SGSFN("pooled_event");
    char* name;
    sgs_Bool signaled = 0;
    if (!sgs_LoadArgs(C, "?ts|b", &name, &signaled))
        return 0;
    // an event already in the pool is returned as it is; the state only starts a new one
    HashTable& pool = tableOf(arg(C, 0).data.O);
    Value k = newString(C, name);
    int32_t at = pool.find(k);
    bool created = at < 0 || pool.entry(at).value.type == SGS_VT_NULL;
    release(C, k);
    Value ev;
    sgs_CreatePooledEvent(C, &ev, arg(C, 0).data.O, name);
    if (created && ev.type == SGS_VT_OBJECT && ev.data.O->iface == &EventIface)
        *static_cast<bool*>(ev.data.O->data) = signaled != 0;
    return returnOwned(C, ev);
}

// Also the `end_on` method of thread values, which sets the end-events of `this`.
int endOnFn(sgs_Context* C)
{
    const bool method = sgs_Method(C);
    SGSFN("end_on");
    sgs_Context* T = C;
    if (method) {
        if (arg(C, 0).type != SGS_VT_THREAD)
            return sgs_ArgErrorExt(C, 0, 1, "thread", "");
        T = arg(C, 0).data.T;
    }
    const int from = method ? 1 : 0;
    sgs_Bool on = 1;
    Value ev = arg(C, from);
    if (ev.type != SGS_VT_OBJECT)
        return sgs_ArgErrorExt(C, from, method, "object", "");
    if (argc(C) > from + 1)
        on = toBool(C, arg(C, from + 1));
    sgs_EndOn(T, ev.data.O, on);
    return 0;
}

} // namespace

void registerThreadLib(sgs_Context* C)
{
    CoreMethods& methods = engineOf(C).coreMethods;
    methods.threadResume = coResume;
    methods.threadAbort = abortFn;
    methods.threadEndOn = endOnFn;
    static const sgs_RegFuncConst funcs[] = {
        {"co_create", coCreate},
        {"co_resume", coResume},
        {"yield", yieldFn},
        {"thread_create", threadCreate},
        {"subthread_create", subthreadCreate},
        {"process_threads", processThreads},
        {"abort", abortFn},
        {"event", eventFn},
        {"pooled_event", pooledEvent},
        {"end_on", endOnFn},
    };
    sgs_RegFuncConsts(C, funcs, int(sizeof funcs / sizeof funcs[0]));
}

} // namespace Brivell::sgs::corelib

using namespace Brivell::sgs;

extern "C" {

int sgs_ProcessSubthreads(sgs_Context* C, sgs_Real dt)
{
    C->waitTimer += dt;
    std::vector<sgs_Context*> subs = C->subthreads;
    for (size_t i = subs.size(); i-- > 0;) {
        sgs_Context* T = subs[i];
        ++T->refcount;
        sgs_ProcessSubthreads(T, dt);
        T->subTimeout -= dt;
        T->subAccum += dt;
        bool ended = false;
        for (sgs_VarObj* e : T->endEvents)
            ended = ended || toBool(T, makeObj(e));
        if (ended) {
            // only marked, as abort() does: the thread keeps its frames until it is resumed or freed
            abortContext(T);
        } else if (T->subTimeout <= 0 && corelib::isSuspended(T)) {
            T->stack.push_back(makeReal(T->subAccum));
            T->subAccum = 0;
            int n = 0;
            resumeContext(T, 1, &n);
            if (corelib::isSuspended(T))
                corelib::keepWaitTime(T, n);
        }
        if (!corelib::isSuspended(T) || T->abortSuspended) {
            if (T->frames.empty())
                trimStack(T, 0);
            auto& list = C->subthreads;
            for (size_t j = 0; j < list.size(); ++j)
                if (list[j] == T) {
                    list.erase(list.begin() + long(j));
                    T->owner = nullptr;
                    Value tv = makeThread(T);
                    release(C, tv);
                    break;
                }
        }
        Value tv = makeThread(T);
        release(C, tv);
    }
    return int(C->subthreads.size());
}

void sgs_CreateSubthread(sgs_Context* owner, sgs_Context* C, sgs_Variable* out, int args, int gotthis)
{
    if (!gotthis)
        sgs_InsertVariable(C, -args - 1, makeNull());
    sgs_Context* T = newContext(engineOf(C), C);
    size_t first = C->stack.size() - size_t(args) - 2;
    for (size_t i = first; i < C->stack.size(); ++i) {
        acquire(C->stack[i]);
        T->stack.push_back(C->stack[i]);
    }
    trimStack(C, first);
    corelib::startSubthread(T, owner, args);
    if (out)
        *out = makeThread(T);
    else
        C->stack.push_back(makeThread(T));
}

SGSBOOL sgs_EndOn(sgs_Context* C, sgs_VarObj* event, int enable)
{
    auto& list = C->endEvents;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == event) {
            if (!enable) {
                list.erase(list.begin() + long(i));
                sgs_ObjRelease(C, event);
            }
            return 1;
        }
    if (enable) {
        ++event->refcount;
        list.push_back(event);
    }
    return 1;
}

void sgs_CreateEvent(sgs_Context* C, sgs_Variable* out)
{
    sgs_VarObj* o = newObject(C, nullptr, &EventIface, sizeof(bool));
    if (out)
        *out = makeObj(o);
    else
        C->stack.push_back(makeObj(o));
}

void sgs_CreatePooledEvent(sgs_Context* C, sgs_Variable* out, sgs_VarObj* dict, const char* name)
{
    Value d = makeObj(dict);
    Value k = newString(C, name);
    Value ev = makeNull();
    int32_t at = isTable(d) ? tableOf(dict).find(k) : -1;
    if (at >= 0) {
        ev = tableOf(dict).entry(at).value;
        acquire(ev);
    }
    if (ev.type == SGS_VT_NULL) {
        sgs_CreateEvent(C, &ev);
        if (isTable(d))
            tableOf(dict).set(C, k, ev);
    }
    release(C, k);
    if (out)
        *out = ev;
    else
        C->stack.push_back(ev);
}

SGSBOOL sgs_EventState(sgs_Context* C, sgs_Variable evt, int state)
{
    if (evt.type != SGS_VT_OBJECT || evt.data.O->iface != &EventIface) {
        msg(C, SGS_APIERR, "sgs_EventState: specified variable is not of 'event' type");
        return 0;
    }
    bool& b = *static_cast<bool*>(evt.data.O->data);
    bool old = b;
    if (state != SGS_QUERY)
        b = state != 0;
    return old;
}

} // extern "C"
