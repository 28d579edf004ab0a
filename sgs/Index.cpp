// Property and index access with the full read/write rules: own data, interface callbacks, the
// meta-object chain and its __getindex/__setindex metamethods, and the failure warnings.
#include "sgs/Index.h"

#include "sgs/Call.h"
#include "sgs/Classes.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Messages.h"
#include "sgs/Operators.h"

namespace Brivell::sgs {

namespace {

// Found means `out` holds an owned value. NotFound lets the caller go on to the meta-object or
// warn. Failed means a message was already printed, so the caller neither searches further nor
// adds a not-found warning.
enum class Lookup { Found, NotFound, Failed };

// Calls an interface's getindex or setindex in a window of its own holding the key (and the value
// for a write). What the callback pushes stays on the stack for the caller to read and trim.
int callIndexCallback(
    sgs_Context* C, sgs_VarObj* o, sgs_ObjCallback callback, bool isProp, const Value& key, const Value* val)
{
    // The window starts at the current top, so the callback sees the key as its argument 0 (and
    // the value as argument 1). `stackOff`, `objectArg` and `inApi` are saved first and restored
    // after the call in every case, so the caller's frame is unchanged whatever the callback
    // returns.
    int32_t savedOff = C->stackOff;
    C->stackOff = int32_t(C->stack.size());
    sgs_PushVariable(C, key);
    if (val)
        sgs_PushVariable(C, *val);
    int savedArg = C->objectArg;
    C->objectArg = isProp ? 1 : 0;
    int saved = C->inApi;
    C->inApi = 0;
    int r = callback(C, o);
    C->inApi = saved;
    C->objectArg = savedArg;
    C->stackOff = savedOff;
    return r;
}

// A read counts as found only when the result code is not negative and the callback pushed
// something above the key. The stack then holds at least `before + 2` values, and the topmost is
// taken as the result. A destroyed object or one without `getindex` is simply NotFound.
Lookup customGet(sgs_Context* C, sgs_VarObj* o, const Value& key, bool isProp, Value& out)
{
    if (!o->iface || !o->iface->getindex || o->destroyed)
        return Lookup::NotFound;
    size_t before = C->stack.size();
    int r = callIndexCallback(C, o, o->iface->getindex, isProp, key, nullptr);
    bool ok = r >= 0 && C->stack.size() > before + 1;
    if (ok) {
        // The result is acquired before trimStack releases the window, so `out` stays valid after
        // the trim.
        out = C->stack.back();
        acquire(out);
    }
    trimStack(C, before);
    if (ok)
        return Lookup::Found;
    if (r == SGS_EINPROC) {
        msg(C, SGS_ERROR, "%s read process interrupted, possibly by infinite recursion",
            isProp ? "Property" : "Index");
        return Lookup::Failed;
    }
    return Lookup::NotFound;
}

// Built-in containers are answered here without callbacks. A dict looks up non-string keys by
// their string form, so `d[5]` finds the entry stored under "5", while a map uses the key as it
// is. Arrays answer only size/capacity/first/last as properties and integer-converted indices in
// [0, size). Closures answer `apply`, events answer `signaled`, and every other interface goes to
// customGet.
Lookup ownLookup(sgs_Context* C, sgs_VarObj* o, const Value& key, bool isProp, Value& out)
{
    if (o->iface == &DictIface || o->iface == &MapIface) {
        HashTable& t = tableOf(o);
        int32_t i;
        if (key.type == SGS_VT_STRING || o->iface == &MapIface) {
            i = t.find(key);
        } else {
            Value ks = toStringValue(C, key);
            i = t.find(ks);
            release(C, ks);
        }
        if (i < 0)
            return Lookup::NotFound;
        out = t.entry(i).value;
        acquire(out);
        return Lookup::Found;
    }
    if (o->iface == &ArrayIface) {
        ValueArray& a = arrayOf(o);
        if (isProp && key.type == SGS_VT_STRING) {
            std::string_view k = strView(key);
            if (k == "size" || k == "capacity") {
                out = makeInt(int64_t(k == "size" ? a.size() : a.capacity()));
                return Lookup::Found;
            }
            if (k == "first" || k == "last") {
                if (a.empty()) {
                    msg(C, SGS_WARNING, "array is empty, cannot get %s item",
                        k == "first" ? "first" : "last");
                    return Lookup::Failed;
                }
                out = k == "first" ? a.front() : a.back();
                acquire(out);
                return Lookup::Found;
            }
            return Lookup::NotFound;
        }
        if (isProp) // `a.1` is a property like any other: not an element
            return Lookup::NotFound;
        int64_t i = toInt(key);
        // A negative index is refused here rather than counted from the end: for a 3-element
        // array, -1 fails.
        if (i < 0 || uint64_t(i) >= a.size()) {
            msg(C, SGS_WARNING, "array index out of bounds");
            msg(C, SGS_WARNING, "Index out of bounds");
            return Lookup::Failed;
        }
        out = a[size_t(i)];
        acquire(out);
        return Lookup::Found;
    }
    if (o->iface == &ClosureIface) {
        if (isProp && key.type == SGS_VT_STRING && strView(key) == "apply") {
            out = makeCFunc(funcApply);
            return Lookup::Found;
        }
        return Lookup::NotFound;
    }
    if (o->iface == &EventIface) {
        if (isProp && key.type == SGS_VT_STRING && strView(key) == "signaled") {
            out = makeBool(*static_cast<bool*>(o->data));
            return Lookup::Found;
        }
        return Lookup::NotFound;
    }
    return customGet(C, o, key, isProp, out);
}

// Calls the __get_<key> / __set_<key> function of the router metamethods, when there is one.
bool routeAccessor(sgs_Context* C, sgs_VarObj* o, const Value& key, int which, const Value* val, Value* out)
{
    // Only string keys shorter than 250 bytes are routed; any other key is left to the normal read
    // or write.
    if (key.type != SGS_VT_STRING || key.data.S->size >= 256 - 6)
        return false;
    // This check avoids building and interning the "__get_"/"__set_" name when no dict or map in
    // the chain has such keys.
    if (!chainHasRoutedKeys(o, which))
        return false;
    std::string name = (which == 0 ? "__get_" : "__set_") + std::string(strView(key));
    Value nm = newString(C, name);
    Value fn;
    bool found = findInMetaChain(C, o, nm.data.S, fn);
    release(C, nm);
    if (!found)
        return false;
    // A routed entry that cannot be called still counts as handled: the error is printed and a
    // read yields null.
    if (fn.type != SGS_VT_FUNC && fn.type != SGS_VT_CFUNC && fn.type != SGS_VT_OBJECT) {
        // the router is the innermost function when this call fails: its name leads the message
        msg(C, SGS_ERROR, "%s(): Variable of type '%s' cannot be called",
            which == 0 ? "mm_getindex_router" : "mm_setindex_router", typeNameOf(fn));
        if (out)
            *out = makeNull();
        return true;
    }
    Value self = makeObj(o);
    acquire(fn);
    Value tmp;
    // For a write there is no caller slot, so the result lands in `tmp` and is released at once.
    bool ok = callValue(C, fn, &self, val, val ? 1 : 0, out ? out : &tmp);
    if (!out)
        release(C, tmp);
    release(C, fn);
    return ok;
}

// The read order for one level is: own data; then, with metamethods enabled, the chain's
// __getindex; then the same steps on the meta-object. The router form tries the `__get_<key>`
// accessor. Any other __getindex counts as found when it returns at least one value. Recursion
// stops after depth 64 and returns NotFound, which keeps a cyclic meta chain from looping.
Lookup objectLookup(sgs_Context* C, sgs_VarObj* o, const Value& key, bool isProp, Value& out, int depth)
{
    Lookup r = ownLookup(C, o, key, isProp, out);
    if (r != Lookup::NotFound || !o->metaobj || depth > 64)
        return r;
    if (o->mm_enable) {
        Value fn;
        if (findInMetaChain(C, o, engineOf(C).sGetIndex, fn)) {
            if (fn.type == SGS_VT_CFUNC && fn.data.C == mmGetIndexRouter) {
                if (routeAccessor(C, o, key, 0, nullptr, &out))
                    return Lookup::Found;
            } else {
                Value self = makeObj(o);
                acquire(fn);
                int n = callValueN(C, fn, &self, &key, 1, &out);
                release(C, fn);
                if (n >= 1)
                    return Lookup::Found;
                // `out` is released before the lookup moves to the meta-object, which writes it
                // again.
                release(C, out);
            }
        }
    }
    return objectLookup(C, o->metaobj, key, isProp, out, depth + 1);
}

void notFoundWarning(sgs_Context* C, const Value& key, bool isProp)
{
    // When warnings are filtered out, this returns before the key is converted to text.
    if (!sgs_IsMsgVisible(C, SGS_WARNING))
        return;
    std::string k = toStdString(C, key);
    if (isProp)
        msg(C, SGS_WARNING, "Readable property not found: \"%s\"", k.c_str());
    else
        msg(C, SGS_WARNING, "Cannot find readable value by index: \"%s\"", k.c_str());
}

// A thread counts as started once it has run (`coStarted`) or still has frames. `not_started` and
// `can_resume` also require a coroutine function to be set. The method names return the engine's
// core C functions, which take the thread as `this`. Unknown names return false so the caller
// prints its property warning.
bool threadProperty(sgs_Context* T, std::string_view k, Value& out)
{
    bool started = T->coStarted || !T->frames.empty();
    const CoreMethods& methods = engineOf(T).coreMethods;
    if (k == "was_aborted") // also right after an abort, before anything resumes the thread
        out = makeBool(
            T->lastAborted || T->abortSuspended || (!T->frames.empty() && T->frames.back().aborted));
    else if (k == "not_started")
        out = makeBool(!started && T->coFunc.type != SGS_VT_NULL);
    else if (k == "running")
        out = makeBool(!T->frames.empty());
    else if (k == "can_resume")
        out = makeBool((!started && T->coFunc.type != SGS_VT_NULL) || !T->frames.empty());
    else if (k == "end_on")
        out = makeCFunc(methods.threadEndOn);
    else if (k == "resume")
        out = makeCFunc(methods.threadResume);
    else if (k == "abort")
        out = makeCFunc(methods.threadAbort);
    else
        return false;
    return true;
}

} // namespace

// The lookup starts at the meta-object, not at `obj`, and uses index rules (isProp false). A name
// found anywhere up the chain is returned owned; otherwise `out` is reset to null.
bool readMetaMethod(sgs_Context* C, sgs_VarObj* obj, sgs_iStr* name, Value& out)
{
    sgs_VarObj* meta = obj->metaobj;
    if (!meta)
        return false;
    // The stock engine looks a name up only while it exists as a string; we keep ours interned, so
    // one that nothing else holds is no key anywhere and asks no __getindex. It always holds the
    // two it reads itself.
    const Engine& E = engineOf(C);
    if (name->refcount <= 1 && name != E.sConstruct && name != E.sCall)
        return false;
    out = makeNull();
    if (objectLookup(C, meta, makeStr(name), false, out, 0) == Lookup::Found)
        return true;
    out = makeNull();
    return false;
}

// `self` must be an object value, because its object pointer is read unchecked. With metamethods
// disabled the method reports "none" without any lookup.
bool callMetaMethod(
    sgs_Context* C, sgs_iStr* name, const Value& self, const Value* args, int argc, Value& out)
{
    sgs_VarObj* o = self.data.O;
    if (!o->mm_enable)
        return false;
    Value fn;
    if (!readMetaMethod(C, o, name, fn))
        return false;
    bool ok = callValue(C, fn, &self, args, argc, &out);
    release(C, fn);
    return ok;
}

// On every false return `out` is null. For objects, a Failed lookup already printed its message,
// so only NotFound adds the generic warning.
bool getIndex(sgs_Context* C, const Value& obj, const Value& key, Value& out, bool isProp)
{
    out = makeNull();
    if (obj.type == SGS_VT_OBJECT) {
        Lookup r = objectLookup(C, obj.data.O, key, isProp, out, 0);
        if (r == Lookup::Found)
            return true;
        if (r == Lookup::NotFound)
            notFoundWarning(C, key, isProp);
        out = makeNull();
        return false;
    }
    // String indices count from the end when negative. For "abc"[-1], i = -1 passes the check
    // against -3, becomes 2, and yields the byte of 'c' as an integer. Any index outside [-len,
    // len) is out of bounds.
    if (obj.type == SGS_VT_STRING && !isProp) {
        int64_t i;
        if (!parseIntValue(key, i)) {
            msg(C, SGS_WARNING, "Expected integer as string index");
            return false;
        }
        int64_t len = obj.data.S->size;
        if (i < -len || i >= len) {
            msg(C, SGS_WARNING, "String index out of bounds");
            return false;
        }
        if (i < 0)
            i += len;
        out = makeInt(uint8_t(obj.data.S->bytes()[i]));
        return true;
    }
    if (!isProp) {
        msg(C, SGS_WARNING, "Cannot index variable of type '%s'", typeNameOf(obj));
        return false;
    }
    // Non-object values have a fixed set of properties: string `length`, `first` and `last`,
    // `apply` on functions, and the thread state names.
    if (key.type == SGS_VT_STRING) {
        std::string_view k = strView(key);
        if (obj.type == SGS_VT_STRING) {
            sgs_iStr* s = obj.data.S;
            if (k == "length") {
                out = makeInt(s->size);
                return true;
            }
            if (k == "first" || k == "last") {
                if (s->size == 0) {
                    msg(C, SGS_WARNING, "cannot get %s character of empty string",
                        k == "first" ? "first" : "last");
                    return false;
                }
                out = makeInt(uint8_t(k == "first" ? s->bytes()[0] : s->bytes()[s->size - 1]));
                return true;
            }
        } else if ((obj.type == SGS_VT_FUNC || obj.type == SGS_VT_CFUNC) && k == "apply") {
            out = makeCFunc(funcApply);
            return true;
        } else if (obj.type == SGS_VT_THREAD && threadProperty(obj.data.T, k, out)) {
            return true;
        }
        msg(C, SGS_WARNING, "Property '%.*s' not found on object of type '%s'", int(k.size()), k.data(),
            typeNameOf(obj));
    }
    msg(C, SGS_WARNING, "Property of type '%s' not found on object of type '%s'", typeNameOf(key),
        typeNameOf(obj));
    return false;
}

namespace {

// This is the last step of a write. Property keys other than strings and integers are refused
// before the callback runs. The stack is trimmed before the result code is examined, and each
// negative code is turned into its own warning. An object without `setindex`, or one already
// destroyed, gets the not-found warning.
bool customSet(sgs_Context* C, sgs_VarObj* o, const Value& key, const Value& val, bool isProp)
{
    const char* kind = isProp ? "Property" : "Index";
    const auto notFound = [&] {
        std::string k = toStdString(C, key);
        if (isProp)
            msg(C, SGS_WARNING, "Writable property not found: \"%s\"", k.c_str());
        else
            msg(C, SGS_WARNING, "Cannot find writable value by index: \"%s\"", k.c_str());
    };
    if (!o->iface || !o->iface->setindex || o->destroyed) {
        notFound();
        return false;
    }
    if (isProp && key.type != SGS_VT_STRING && key.type != SGS_VT_INT) {
        msg(C, SGS_WARNING, "Invalid value type used for property write");
        return false;
    }
    size_t before = C->stack.size();
    int r = callIndexCallback(C, o, o->iface->setindex, isProp, key, &val);
    trimStack(C, before);
    if (r >= 0)
        return true;
    switch (r) {
    case SGS_ENOTFND: notFound(); break;
    case SGS_EINVAL:
        msg(C, SGS_WARNING, "Invalid value type used for %s write", isProp ? "property" : "index");
        break;
    case SGS_EBOUNDS: msg(C, SGS_WARNING, "Index out of bounds"); break;
    case SGS_ENOTSUP:
        msg(C, SGS_WARNING, "%s write operation not supported on the given variable type", kind);
        break;
    case SGS_EINPROC:
        msg(C, SGS_ERROR, "%s write process interrupted, possibly by infinite recursion", kind);
        break;
    default: msg(C, SGS_WARNING, "Unknown error on %s write", isProp ? "property" : "index"); break;
    }
    return false;
}

// This mirrors ownLookup so that reads find what writes stored. A dict stores string keys directly
// and refuses null, functions, pointers and threads as keys. Other keys are stored under their
// string form, e.g. 5 under "5". Maps accept any key. Arrays take only `first`/`last` as
// properties and in-range integer-converted indices. Events accept `signaled` as a boolean.
bool ownSet(sgs_Context* C, sgs_VarObj* o, const Value& key, const Value& val, bool isProp)
{
    if (o->iface == &DictIface) {
        if (key.type == SGS_VT_STRING) {
            tableOf(o).set(C, key, val);
            return true;
        }
        if (key.type == SGS_VT_NULL || key.type == SGS_VT_FUNC || key.type == SGS_VT_CFUNC
            || key.type == SGS_VT_PTR || key.type == SGS_VT_THREAD || key.type == SGS_VT_DFUNC) {
            msg(C, SGS_WARNING, "Invalid value type used for %s write", isProp ? "property" : "index");
            return false;
        }
        Value ks = toStringValue(C, key);
        tableOf(o).set(C, ks, val);
        release(C, ks);
        return true;
    }
    if (o->iface == &MapIface) {
        tableOf(o).set(C, key, val);
        return true;
    }
    if (o->iface == &ArrayIface) {
        ValueArray& a = arrayOf(o);
        if (isProp && key.type == SGS_VT_STRING) {
            std::string_view k = strView(key);
            if (k == "first" || k == "last") {
                if (a.empty()) {
                    msg(C, SGS_WARNING, "array is empty, cannot set %s item",
                        k == "first" ? "first" : "last");
                    return false;
                }
                assign(C, k == "first" ? a.front() : a.back(), val);
                return true;
            }
            msg(C, SGS_WARNING, "Writable property not found: \"%.*s\"", int(k.size()), k.data());
            return false;
        }
        if (isProp && key.type == SGS_VT_INT) {
            msg(C, SGS_WARNING, "Writable property not found: \"%lld\"", static_cast<long long>(key.data.I));
            return false;
        }
        if (isProp) {
            msg(C, SGS_WARNING, "Invalid value type used for property write");
            return false;
        }
        int64_t i = toInt(key);
        if (i < 0 || uint64_t(i) >= a.size()) {
            msg(C, SGS_WARNING, "array index out of bounds");
            msg(C, SGS_WARNING, "Index out of bounds");
            return false;
        }
        assign(C, a[size_t(i)], val);
        return true;
    }
    // The property is stored through toBool, so any value is reduced to a truthy flag.
    if (o->iface == &EventIface && isProp && key.type == SGS_VT_STRING && strView(key) == "signaled") {
        *static_cast<bool*>(o->data) = toBool(C, val);
        return true;
    }
    return customSet(C, o, key, val, isProp);
}

} // namespace

bool setIndex(sgs_Context* C, const Value& obj, const Value& key, const Value& val, bool isProp)
{
    if (obj.type != SGS_VT_OBJECT) {
        msg(C, SGS_WARNING, "%s write operation not supported on the given variable type",
            isProp ? "Property" : "Index");
        return false;
    }
    sgs_VarObj* o = obj.data.O;
    // `in_setindex` makes writes to the same object from inside its own __setindex skip the
    // metamethod and go straight to ownSet; without it such writes would recurse.
    if (o->metaobj && o->mm_enable && !o->in_setindex) {
        Value fn;
        if (findInMetaChain(C, o, engineOf(C).sSetIndex, fn)) {
            if (fn.type == SGS_VT_CFUNC && fn.data.C == mmSetIndexRouter) {
                // the router never reports the write as handled: the value is stored as well
                o->in_setindex = 1;
                routeAccessor(C, o, key, 1, &val, nullptr);
                o->in_setindex = 0;
            } else {
                // A custom __setindex gets (key, value) with `this` = the object. Only a truthy
                // result counts as handled; a failed call or a falsy result falls through to
                // ownSet.
                Value args[2] = {key, val};
                Value r;
                acquire(fn);
                // The extra reference keeps the object alive while script code runs, even if the
                // call drops every other reference. Releasing the copy `self` afterwards undoes
                // it.
                ++o->refcount;
                o->in_setindex = 1;
                bool called = callValue(C, fn, &obj, args, 2, &r);
                o->in_setindex = 0;
                release(C, fn);
                bool handled = called && toBool(C, r);
                release(C, r);
                Value self = obj;
                release(C, self);
                if (handled)
                    return true;
            }
        }
    }
    return ownSet(C, o, key, val, isProp);
}

} // namespace Brivell::sgs
