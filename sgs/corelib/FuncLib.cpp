// Functions, arguments, meta-objects, classes, messages, symbols and the collector.
#include "sgs/Call.h"
#include "sgs/Classes.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Heap.h"
#include "sgs/Messages.h"
#include "sgs/corelib/Support.h"

#include <cerrno>
#include <cstring>

namespace Brivell::sgs::corelib {

namespace {

// The script frame that called the running native function.
Frame* callerFrame(sgs_Context* C)
{
    // Gives scripts access to the calling function's arguments, meta-objects and classes, message
    // reporting and filtering, error codes, symbols and the collector. Functions that inspect a
    // caller go through callerFrame, which looks one frame below the running native function and
    // accepts only a script frame. pcall installs pcallMsg as the context's message function for
    // the length of the call, with its PcallState on the native stack, and restores the previous
    // function afterwards. The reporting functions clear the name set by SGSFN before they emit.
    if (C->frames.size() < 2)
        return nullptr;
    // frames.back() is this native function's own frame, so the caller is the frame below it. A
    // native caller gives null.
    Frame& f = C->frames[C->frames.size() - 2];
    return f.native ? nullptr : &f;
}

std::vector<Value> frameArgs(sgs_Context* C, Frame& f)
{
    std::vector<Value> out;
    // Named arguments come from the slots after base, at most as many as the function declares,
    // and captured ones are unwrapped from their cells. Arguments beyond the declared ones come
    // from extraArgs, so a two-parameter function called with three gives two stack values and
    // then one extra.
    int named = std::min<int>(f.argc, f.func->numArgs);
    for (int i = 0; i < named; ++i) {
        Value v = C->stack[size_t(f.base + 1 + i)];
        if (v.type == VT_CELL)
            v = static_cast<Cell*>(v.data.P)->value;
        out.push_back(v);
    }
    for (const Value& v : f.extraArgs)
        out.push_back(v);
    return out;
}

int vaGetArgs(sgs_Context* C)
{
    SGSFN("va_get_args");
    Frame* f = callerFrame(C);
    if (!f) {
        msg(C, SGS_WARNING, "not called from function");
        return 0;
    }
    std::vector<Value> args = frameArgs(C, *f);
    return returnArray(C, args);
}

int vaGetArg(sgs_Context* C)
{
    SGSFN("va_get_arg");
    sgs_Int i;
    if (!sgs_LoadArgs(C, "i", &i))
        return 0;
    Frame* f = callerFrame(C);
    if (!f) {
        msg(C, SGS_WARNING, "not called from function");
        return 0;
    }
    std::vector<Value> args = frameArgs(C, *f);
    if (i < 0 || size_t(i) >= args.size()) {
        msg(C, SGS_WARNING, "argument ID out of bounds");
        return 0;
    }
    return returnValue(C, args[size_t(i)]);
}

int vaArgCount(sgs_Context* C)
{
    SGSFN("va_arg_count");
    Frame* f = callerFrame(C);
    if (!f) {
        msg(C, SGS_WARNING, "not called from function");
        return 0;
    }
    // The count of arguments the caller passed, read from the frame.
    return returnOwned(C, makeInt(f->argc));
}

int metaobjSet(sgs_Context* C)
{
    SGSFN("metaobj_set");
    sgs_VarObj* obj;
    if (!sgs_LoadArgs(C, "*", &obj))
        return 0;
    Value m = arg(C, 1);
    // Null clears the meta-object. Anything other than null or an object is an argument error.
    if (m.type != SGS_VT_NULL && m.type != SGS_VT_OBJECT) {
        sgs_ArgErrorExt(C, 1, 0, "object or null", "");
        return 0;
    }
    // setMetaObject refuses a chain that would lead back to the object.
    if (!setMetaObject(C, obj, m.type == SGS_VT_OBJECT ? m.data.O : nullptr)) {
        msg(C, SGS_WARNING, "loop detected");
        return 0;
    }
    return returnValue(C, arg(C, 0));
}

int metaobjGet(sgs_Context* C)
{
    SGSFN("metaobj_get");
    sgs_VarObj* obj;
    if (!sgs_LoadArgs(C, "*", &obj))
        return 0;
    if (!obj->metaobj)
        return 0;
    return returnValue(C, makeObj(obj->metaobj));
}

int metamethodsEnable(sgs_Context* C)
{
    SGSFN("metamethods_enable");
    sgs_VarObj* obj;
    sgs_Bool on;
    if (!sgs_LoadArgs(C, "*b", &obj, &on))
        return 0;
    obj->mm_enable = on ? 1 : 0;
    // Returns the object so calls can be chained.
    return returnValue(C, arg(C, 0));
}

int metamethodsTest(sgs_Context* C)
{
    SGSFN("metamethods_test");
    sgs_VarObj* obj;
    if (!sgs_LoadArgs(C, "*", &obj))
        return 0;
    return returnOwned(C, makeBool(obj->mm_enable));
}

int classFn(sgs_Context* C)
{
    SGSFN("class");
    sgs_VarObj *obj, *meta;
    if (!sgs_LoadArgs(C, "**", &obj, &meta))
        return 0;
    if (!setMetaObject(C, obj, meta)) {
        msg(C, SGS_WARNING, "loop detected");
        return 0;
    }
    // Unlike metaobj_set, class needs an object as the meta-object and always turns metamethods
    // on.
    obj->mm_enable = 1;
    return returnValue(C, arg(C, 0));
}

// Holds the message function and user data in place before pcall, the optional handler, and a flag
// that is set while the handler runs.
struct PcallState {
    sgs_MsgFunc prevFunc;
    void* prevUd;
    Value handler;
    bool inHandler = false;
};

void pcallMsg(void* ud, sgs_Context* C, int level, const char* text)
{
    auto* st = static_cast<PcallState*>(ud);
    // Messages raised by the handler itself go straight to the previous function, swapped in only
    // for that delivery, so the handler is not re-entered.
    if (st->inHandler) {
        C->msgFunc = st->prevFunc;
        C->msgUd = st->prevUd;
        deliverMessage(C, level, text);
        C->msgFunc = pcallMsg;
        C->msgUd = st;
        return;
    }
    // With no handler, every message raised during the call is dropped.
    if (st->handler.type == SGS_VT_NULL)
        return;
    st->inHandler = true;
    Value args[2] = {makeInt(level), newString(C, text)};
    Value r;
    callValue(C, st->handler, nullptr, args, 2, &r);
    release(C, args[1]);
    st->inHandler = false;
    // The handler's result, read as an integer, is the level to report at. A positive level
    // forwards the original text to the previous function; 0 or less drops the message.
    int64_t newLevel = toInt(r);
    release(C, r);
    if (newLevel > 0) {
        // the text was filtered and prefixed already
        C->msgFunc = st->prevFunc;
        C->msgUd = st->prevUd;
        deliverMessage(C, int(newLevel), text);
        C->msgFunc = pcallMsg;
        C->msgUd = st;
    }
}

int pcallFn(sgs_Context* C)
{
    SGSFN("pcall");
    if (!sgs_LoadArgs(C, "?p|?p"))
        return 0;
    // The handler is argument 1 when given, else null.
    PcallState st {C->msgFunc, C->msgUd, argc(C) > 1 ? arg(C, 1) : makeNull()};
    acquire(st.handler);
    C->msgFunc = pcallMsg;
    C->msgUd = &st;
    Value fn = arg(C, 0);
    acquire(fn);
    Value r;
    // The called function's result is discarded, and pcall itself returns nothing.
    callValue(C, fn, nullptr, nullptr, 0, &r);
    release(C, r);
    release(C, fn);
    C->msgFunc = st.prevFunc;
    C->msgUd = st.prevUd;
    release(C, st.handler);
    return 0;
}

int assertFn(sgs_Context* C)
{
    SGSFN("assert");
    char* text = nullptr;
    // "?v" lets argument 0 be any value. The optional string is added to the error text.
    if (!sgs_LoadArgs(C, "?v|s", &text))
        return 0;
    if (!toBool(C, arg(C, 0))) {
        sgs_FuncName(C, nullptr);
        if (text)
            msg(C, SGS_ERROR, "assertion failed: %s", text);
        else
            msg(C, SGS_ERROR, "assertion failed");
    }
    return 0;
}

int sysMsg(sgs_Context* C)
{
    SGSFN("sys_msg");
    sgs_Int level;
    char* text;
    if (!sgs_LoadArgs(C, "is", &level, &text))
        return 0;
    sgs_FuncName(C, nullptr);
    msg(C, int(level), "%s", text);
    return 0;
}

int levelMsg(sgs_Context* C, int level, const char* name)
{
    SGSFN(name);
    char* text;
    if (!sgs_LoadArgs(C, "s", &text))
        return 0;
    sgs_FuncName(C, nullptr);
    msg(C, level, "%s", text);
    return 0;
}

int infoFn(sgs_Context* C) { return levelMsg(C, SGS_INFO, "INFO"); }
int warningFn(sgs_Context* C) { return levelMsg(C, SGS_WARNING, "WARNING"); }
int errorFn(sgs_Context* C) { return levelMsg(C, SGS_ERROR, "ERROR"); }

int sysReplevel(sgs_Context* C)
{
    SGSFN("sys_replevel");
    sgs_Int level;
    if (argc(C) == 0)
        return returnOwned(C, makeInt(C->minlev));
    if (!sgs_LoadArgs(C, "i", &level))
        return 0;
    C->minlev = int(level);
    return 0;
}

int sysBacktrace(sgs_Context* C)
{
    SGSFN("sys_backtrace");
    sgs_Bool asString = 0;
    if (!sgs_LoadArgs(C, "|b", &asString))
        return 0;
    if (asString)
        return returnOwned(C, newString(C, frameLines(C)));
    std::vector<Value> items;
    // The last frame, sys_backtrace's own, is left out.
    for (size_t i = 0; i + 1 < C->frames.size(); ++i) {
        const Frame& f = C->frames[i];
        sgs_VarObj* d = newDict(C);
        setOwnedField(C, d, "func", newString(C, frameName(C, f)));
        if (f.native) {
            setOwnedField(C, d, "line", makeNull());
        } else {
            // pc points past the current instruction, so the index is one less: pc at code + 5
            // reads entry 4 of lines. At the start of the code, or past the end of the table, the
            // function's own line is used.
            size_t at = f.pc > f.func->code.data() ? size_t(f.pc - f.func->code.data()) - 1 : 0;
            setOwnedField(
                C, d, "line", makeInt(at < f.func->lines.size() ? f.func->lines[at] : f.func->line));
        }
        setOwnedField(C, d, "file",
            newString(C,
                f.native                   ? "[C code]"
                    : f.func->file.empty() ? "<buffer>"
                                           : f.func->file));
        items.push_back(makeObj(d));
    }
    return returnArrayOfOwned(C, items);
}

int sysStat(sgs_Context* C)
{
    SGSFN("sys_stat");
    sgs_Int what;
    if (!sgs_LoadArgs(C, "i", &what))
        return 0;
    return returnOwned(C, makeInt(sgs_Stat(C, int(what))));
}

int errnoFn(sgs_Context* C)
{
    SGSFN("errno");
    sgs_Bool asString = 0;
    if (!sgs_LoadArgs(C, "|b", &asString))
        return 0;
    // Reports the errno value stored in the context, not the C library's current errno.
    if (asString)
        return returnOwned(C, newString(C, std::strerror(C->errnoValue)));
    return returnOwned(C, makeInt(C->errnoValue));
}

int errnoString(sgs_Context* C)
{
    SGSFN("errno_string");
    sgs_Int code;
    if (!sgs_LoadArgs(C, "i", &code))
        return 0;
    return returnOwned(C, newString(C, std::strerror(int(code))));
}

int errnoValue(sgs_Context* C)
{
    SGSFN("errno_value");
    char* name;
    if (!sgs_LoadArgs(C, "s", &name))
        return 0;
    static const std::pair<const char*, int> names[] = {
        {"E2BIG", E2BIG},
        {"EACCES", EACCES},
        {"EAGAIN", EAGAIN},
        {"EBADF", EBADF},
        {"EBUSY", EBUSY},
        {"ECHILD", ECHILD},
        {"EDEADLK", EDEADLK},
        {"EDOM", EDOM},
        {"EEXIST", EEXIST},
        {"EFAULT", EFAULT},
        {"EFBIG", EFBIG},
        {"EINTR", EINTR},
        {"EINVAL", EINVAL},
        {"EIO", EIO},
        {"EISDIR", EISDIR},
        {"EMFILE", EMFILE},
        {"EMLINK", EMLINK},
        {"ENAMETOOLONG", ENAMETOOLONG},
        {"ENFILE", ENFILE},
        {"ENODEV", ENODEV},
        {"ENOENT", ENOENT},
        {"ENOEXEC", ENOEXEC},
        {"ENOLCK", ENOLCK},
        {"ENOMEM", ENOMEM},
        {"ENOSPC", ENOSPC},
        {"ENOSYS", ENOSYS},
        {"ENOTDIR", ENOTDIR},
        {"ENOTEMPTY", ENOTEMPTY},
        {"ENOTTY", ENOTTY},
        {"ENXIO", ENXIO},
        {"EPERM", EPERM},
        {"EPIPE", EPIPE},
        {"ERANGE", ERANGE},
        {"EROFS", EROFS},
        {"ESPIPE", ESPIPE},
        {"ESRCH", ESRCH},
        {"EXDEV", EXDEV},
    };
    // The name must match exactly. An unknown name is reported at error level.
    for (const auto& [n, v] : names)
        if (std::strcmp(n, name) == 0)
            return returnOwned(C, makeInt(v));
    sgs_FuncName(C, nullptr);
    msg(C, SGS_ERROR, "this errno value is unsupported");
    return 0;
}

int symRegister(sgs_Context* C)
{
    SGSFN("sym_register");
    char* name;
    Value v;
    if (!sgs_LoadArgs(C, "sv", &name, &v))
        return 0;
    // The symbol is registered with an empty prefix, so its key is the name alone.
    sgs_RegSymbol(C, "", name, v);
    return 0;
}

int symGet(sgs_Context* C)
{
    SGSFN("sym_get");
    Value key;
    if (!sgs_LoadArgs(C, "v", &key))
        return 0;
    Value out;
    if (!sgs_GetSymbol(C, key, &out)) {
        msg(C, SGS_WARNING, "symbol not found");
        return 0;
    }
    return returnOwned(C, out);
}

int gcCollect(sgs_Context* C) { return returnOwned(C, makeInt(collectGarbage(C))); }

// The value whose holders are sought, each distinct holder, and the count of references found.
struct ParentSearch {
    Value target;
    std::vector<Value> parents; // each once, in the order found
    sgs_Int references = 0;
};

void collectParent(void* ud, sgs_Context*, sgs_Variable* parent, sgs_Variable* child)
{
    auto* search = static_cast<ParentSearch*>(ud);
    // A reference matches only when both its type and its pointer equal the target's.
    if (child->type != search->target.type || child->data.P != search->target.data.P)
        return;
    ++search->references;
    // Every reported reference is counted, but each parent is listed only once, compared by type
    // and pointer.
    for (const Value& p : search->parents)
        if (p.type == parent->type && p.data.P == parent->data.P)
            return;
    search->parents.push_back(*parent);
}

// Returns the parents of an object or thread and the number of references they hold to it.
int gcFindParents(sgs_Context* C)
{
    SGSFN("gc_findparents");
    ParentSearch search;
    if (!sgs_LoadArgs(C, "v", &search.target))
        return 0;
    // Only objects and threads are searched. Any other value gives an empty array and 0.
    if (search.target.type == SGS_VT_OBJECT || search.target.type == SGS_VT_THREAD)
        walkObjects(C, collectParent, &search);
    // Returns two values: the parents array, then the reference count.
    C->stack.push_back(makeObj(newArray(C, search.parents.data(), search.parents.size())));
    C->stack.push_back(makeInt(search.references));
    return 2;
}

} // namespace

void registerFuncLib(sgs_Context* C)
{
    static const sgs_RegFuncConst funcs[] = {
        {"va_get_args", vaGetArgs},
        {"va_get_arg", vaGetArg},
        {"va_arg_count", vaArgCount},
        {"sys_apply", applyToArgs},
        {"metaobj_set", metaobjSet},
        {"metaobj_get", metaobjGet},
        {"metamethods_enable", metamethodsEnable},
        {"metamethods_test", metamethodsTest},
        {"class", classFn},
        {"mm_getindex_router", mmGetIndexRouter},
        {"mm_setindex_router", mmSetIndexRouter},
        {"pcall", pcallFn},
        {"assert", assertFn},
        {"sys_msg", sysMsg},
        {"INFO", infoFn},
        {"WARNING", warningFn},
        {"ERROR", errorFn},
        {"sys_replevel", sysReplevel},
        {"sys_backtrace", sysBacktrace},
        {"sys_stat", sysStat},
        {"errno", errnoFn},
        {"errno_string", errnoString},
        {"errno_value", errnoValue},
        {"sym_register", symRegister},
        {"sym_get", symGet},
        {"gc_collect", gcCollect},
        {"gc_findparents", gcFindParents},
    };
    sgs_RegFuncConsts(C, funcs, int(sizeof funcs / sizeof funcs[0]));
}

} // namespace Brivell::sgs::corelib
