// Dicts, maps, iteration utilities and cloning.
#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Index.h"
#include "sgs/Messages.h"
#include "sgs/Operators.h"
#include "sgs/corelib/Support.h"

namespace Brivell::sgs::corelib {

namespace {

// Builds a dict or map from alternating key/value arguments, e.g. dict("a", 1, "b", 2) stores a=1
// and b=2; with an odd count such as 3 it warns and returns nothing.
int makeTable(sgs_Context* C, bool isMap)
{
    if (argc(C) % 2 != 0) {
        msg(C, SGS_WARNING, "function expects 0 or an even number of arguments");
        return 0;
    }
    sgs_VarObj* o = isMap ? newMap(C) : newDict(C);
    Value ov = makeObj(o);
    // i + 1 < argc keeps i on a key that has a value after it; a later pair with the same key is
    // written after an earlier one.
    for (int i = 0; i + 1 < argc(C); i += 2)
        setIndex(C, ov, arg(C, i), arg(C, i + 1), false);
    return returnOwned(C, ov);
}

int dictFn(sgs_Context* C)
{
    SGSFN("dict");
    return makeTable(C, false);
}
int mapFn(sgs_Context* C)
{
    SGSFN("map");
    return makeTable(C, true);
}

int dictSize(sgs_Context* C)
{
    SGSFN("dict_size");
    sgs_SizeVal n;
    // sgs_LoadArgs checks the argument and writes the dict's size to n; on failure nothing is
    // returned.
    if (!sgs_LoadArgs(C, "t.", &n))
        return 0;
    return returnOwned(C, makeInt(n));
}

int mapSize(sgs_Context* C)
{
    SGSFN("map_size");
    sgs_SizeVal n;
    if (!sgs_LoadArgs(C, "h.", &n))
        return 0;
    return returnOwned(C, makeInt(n));
}

int issetFn(sgs_Context* C)
{
    SGSFN("isset");
    if (!expectExactArgs(C, 2))
        return 0;
    Value out;
    // minlev is raised to SGS_ERROR only around the lookup and restored afterwards, so a missing
    // key shows up in the boolean result; out is released because only the found flag is returned.
    int saved = C->minlev;
    C->minlev = SGS_ERROR;
    bool r = getIndex(C, arg(C, 0), arg(C, 1), out, false);
    C->minlev = saved;
    release(C, out);
    return returnOwned(C, makeBool(r));
}

int unsetFn(sgs_Context* C)
{
    SGSFN("unset");
    Value t = arg(C, 0);
    if (!isTable(t)) {
        msg(C, SGS_WARNING, "argument 1 - expected dict / map, got %s", gotName(t));
        return 0;
    }
    // a dict's key is a string: the values without a string form are refused, as the stock reader does
    const bool isMap = t.data.O->iface == &MapIface;
    const Value k = arg(C, 1);
    const bool noStringForm = k.type == SGS_VT_NULL || k.type == SGS_VT_FUNC || k.type == SGS_VT_CFUNC
        || k.type == SGS_VT_PTR || k.type == SGS_VT_THREAD || k.type == SGS_VT_DFUNC;
    // With fewer than two arguments the warning names "nothing" as what was given.
    if (argc(C) < 2 || (!isMap && noStringForm)) {
        msg(C, SGS_WARNING, "argument 2 - expected %s, got %s", isMap ? "any" : "string",
            argc(C) < 2 ? "nothing" : gotName(k));
        return 0;
    }
    sgs_Unset(C, t, k);
    return 0;
}

// arg yields null when no argument is given, so clone() clones null.
int cloneFn(sgs_Context* C) { return returnOwned(C, cloneValue(C, arg(C, 0))); }

// Calls fn(key, value) for every element of an iterable; false (with warnings) if not iterable.
template <typename Fn> bool forEach(sgs_Context* C, int argNo, const Value& v, Fn fn)
{
    // A null iterator means the value cannot be iterated.
    sgs_VarObj* it = newIterator(C, v);
    if (!it) {
        msg(C, SGS_WARNING, "argument %d - expected iterable, got %s", argNo, gotName(v));
        return false;
    }
    Value itv = makeObj(it);
    // getnext with no flags advances; a positive result means a current element exists, and 0 ends
    // the loop.
    while (it->iface->getnext(C, it, 0) > 0) {
        size_t before = C->stack.size();
        int32_t savedOff = C->stackOff;
        // A fresh stack window starting at `before` makes getnext push key and value at before and
        // before + 1; a missing one is read as null.
        C->stackOff = int32_t(before);
        it->iface->getnext(C, it, SGS_GETNEXT_KEY | SGS_GETNEXT_VALUE);
        Value k = C->stack.size() > before ? C->stack[before] : makeNull();
        Value val = C->stack.size() > before + 1 ? C->stack[before + 1] : makeNull();
        // Both are acquired before the stack is trimmed back, so fn receives live values; they are
        // released after fn returns, so fn must acquire anything it keeps.
        acquire(k);
        acquire(val);
        C->stackOff = savedOff;
        trimStack(C, before);
        fn(k, val);
        release(C, k);
        release(C, val);
    }
    release(C, itv);
    return true;
}

// Results collected one value at a time keep the capacity that filling gives them.
int returnGrownArrayOfOwned(sgs_Context* C, std::vector<Value>& items)
{
    // Like returnArrayOfOwned, but through newArrayGrown; the array takes its own references and
    // the caller's are then dropped.
    const Value arr = makeObj(newArrayGrown(C, items.data(), items.size()));
    releaseAll(C, items);
    return returnOwned(C, arr);
}

int getKeysOrValues(sgs_Context* C, bool keys)
{
    std::vector<Value> out;
    bool ok = forEach(C, 1, arg(C, 0), [&](const Value& k, const Value& v) {
        out.push_back(keys ? k : v);
        // Each kept key or value needs its own reference, since forEach releases its copies after
        // the callback.
        acquire(out.back());
    });
    if (!ok)
        return 0;
    return returnGrownArrayOfOwned(C, out);
}

int getKeys(sgs_Context* C)
{
    SGSFN("get_keys");
    return getKeysOrValues(C, true);
}
int getValues(sgs_Context* C)
{
    SGSFN("get_values");
    return getKeysOrValues(C, false);
}

// The names the value's type answers as properties of its own (not data, not methods).
int getProps(sgs_Context* C)
{
    SGSFN("get_props");
    Value v;
    if (!sgs_LoadArgs(C, "v", &v))
        return 0;
    static const std::vector<const char*> none, stringProps {"length"},
        threadProps {"was_aborted", "not_started", "running", "can_resume"},
        arrayProps {"size", "capacity", "first", "last"}, eventProps {"signaled"},
        utf8Props {"string", "offset"};
    // Any other type, such as a dict or a number, yields an empty array.
    const std::vector<const char*>* names = &none;
    if (v.type == SGS_VT_STRING)
        names = &stringProps;
    else if (v.type == SGS_VT_THREAD)
        names = &threadProps;
    else if (v.type == SGS_VT_OBJECT && v.data.O->iface == &ArrayIface)
        names = &arrayProps;
    else if (v.type == SGS_VT_OBJECT && v.data.O->iface == &EventIface)
        names = &eventProps;
    else if (v.type == SGS_VT_OBJECT && std::string_view(v.data.O->iface->name) == "utf8_iterator")
        names = &utf8Props; // the string library's type, known here by its name
    std::vector<Value> out;
    for (const char* n : *names)
        out.push_back(newString(C, n));
    return returnArrayOfOwned(C, out);
}

// Collects the values, not keys, of every argument in order, e.g. arrays [1, 2] and [3] give [1,
// 2, 3]; needs at least two arguments.
int getConcat(sgs_Context* C)
{
    SGSFN("get_concat");
    if (argc(C) < 2) {
        msg(C, SGS_WARNING, "function expects at least 2 arguments, got %d", argc(C));
        return 0;
    }
    std::vector<Value> out;
    for (int i = 0; i < argc(C); ++i)
        if (!forEach(C, i + 1, arg(C, i), [&](const Value&, const Value& v) {
                out.push_back(v);
                acquire(v);
            })) {
            // On the first non-iterable argument the values gathered so far are released and
            // nothing is returned.
            releaseAll(C, out);
            return 0;
        }
    return returnGrownArrayOfOwned(C, out);
}

// Writes every key/value pair of each argument into one new dict or map; later arguments overwrite
// earlier keys, so merging a=1 and then a=2 yields a=2.
int getMergedInto(sgs_Context* C, bool isMap)
{
    if (argc(C) < 2) {
        msg(C, SGS_WARNING, "function expects at least 2 arguments, got %d", argc(C));
        return 0;
    }
    Value t = makeObj(isMap ? newMap(C) : newDict(C));
    for (int i = 0; i < argc(C); ++i)
        if (!forEach(
                C, i + 1, arg(C, i), [&](const Value& k, const Value& v) { setIndex(C, t, k, v, false); })) {
            // On failure the partly filled table is released.
            release(C, t);
            return 0;
        }
    return returnOwned(C, t);
}

int getMerged(sgs_Context* C)
{
    SGSFN("get_merged");
    return getMergedInto(C, false);
}
int getMergedMap(sgs_Context* C)
{
    SGSFN("get_merged_map");
    return getMergedInto(C, true);
}

int getIterator(sgs_Context* C)
{
    SGSFN("get_iterator");
    sgs_VarObj* it = newIterator(C, arg(C, 0));
    if (!it)
        return 0;
    return returnOwned(C, makeObj(it));
}

int iterAdvance(sgs_Context* C)
{
    SGSFN("iter_advance");
    Value it = arg(C, 0);
    // A negative result is a failure, positive means an element was reached and 0 means the end;
    // the last two become true and false.
    int r = sgs_IterAdvance(C, it);
    if (r < 0) {
        msg(C, SGS_WARNING, "failed to advance iterator");
        return 0;
    }
    return returnOwned(C, makeBool(r > 0));
}

int iterGetdata(sgs_Context* C)
{
    SGSFN("iter_getdata");
    // By default only the value is fetched; the two optional booleans choose key and value.
    sgs_Bool key = 0, value = 1;
    if (!sgs_LoadArgs(C, "?*|bb", &key, &value))
        return 0;
    if (!key && !value) {
        msg(C, SGS_WARNING, "no data requested from iterator");
        return 0;
    }
    // Whatever getnext pushes above this mark is the result, so the count returned is the stack
    // growth.
    const size_t before = C->stack.size();
    sgs_VarObj* it = arg(C, 0).data.O;
    if (!it->iface->getnext)
        return 0;
    const int r = it->iface->getnext(C, it, (key ? SGS_GETNEXT_KEY : 0) | (value ? SGS_GETNEXT_VALUE : 0));
    if (r < 0) {
        // no current element: before the first advance or past the end
        trimStack(C, before);
        msg(C, SGS_ERROR, "failed to retrieve data from iterator");
        // One null per requested item keeps the result count equal to that of a success, e.g. two
        // nulls when both key and value were asked for.
        for (int i = 0; i < int(key) + int(value); ++i)
            C->stack.push_back(makeNull());
    }
    return int(C->stack.size() - before);
}

int arrayFilter(sgs_Context* C)
{
    SGSFN("array_filter");
    if (!sgs_LoadArgs(C, "?a|?p"))
        return 0;
    // src's references are taken here and released only after the result array has taken its own,
    // so a callback that changes the source array does not free elements still being tested.
    ValueArray src = arrayOf(arg(C, 0).data.O);
    for (Value& v : src)
        acquire(v);
    Value fn = argc(C) > 1 ? arg(C, 1) : makeNull();
    std::vector<Value> out;
    for (size_t i = 0; i < src.size(); ++i) {
        bool keep;
        if (fn.type != SGS_VT_NULL) {
            // The callback gets the element and its index; without a callback the element's own
            // truth value decides.
            Value args[2] = {src[i], makeInt(sgs_Int(i))};
            Value r;
            callValue(C, fn, nullptr, args, 2, &r);
            keep = toBool(C, r);
            release(C, r);
        } else {
            keep = toBool(C, src[i]);
        }
        if (keep)
            out.push_back(src[i]);
    }
    Value arr = makeObj(newArrayGrown(C, out.data(), out.size()));
    releaseAll(C, src);
    return returnOwned(C, arr);
}

// Replaces each element of the array in place with fn(element, index) and returns the same array.
int arrayProcess(sgs_Context* C)
{
    SGSFN("array_process");
    if (!sgs_LoadArgs(C, "?a?p"))
        return 0;
    Value arr = arg(C, 0), fn = arg(C, 1);
    // The size is read again on each pass because the callback may resize the array.
    for (size_t i = 0; i < arrayOf(arr.data.O).size(); ++i) {
        Value args[2] = {arrayOf(arr.data.O)[i], makeInt(sgs_Int(i))};
        // The element is held during the call, so the callback may overwrite it in the array
        // without freeing the argument.
        acquire(args[0]);
        Value r;
        callValue(C, fn, nullptr, args, 2, &r);
        release(C, args[0]);
        // If the callback shrank the array to i elements or fewer, the result is dropped instead
        // of written.
        if (i < arrayOf(arr.data.O).size())
            assign(C, arrayOf(arr.data.O)[i], r);
        release(C, r);
    }
    return returnValue(C, arr);
}

// Keeps entries for which fn(value, key) is true, or whose value is true when no callback is
// given, copying them into a new table of the same kind.
int tableFilter(sgs_Context* C, bool isMap)
{
    if (!sgs_LoadArgs(C, isMap ? "?h|?p" : "?t|?p"))
        return 0;
    Value fn = argc(C) > 1 ? arg(C, 1) : makeNull();
    Value out = makeObj(isMap ? newMap(C) : newDict(C));
    forEach(C, 1, arg(C, 0), [&](const Value& k, const Value& v) {
        bool keep;
        if (fn.type != SGS_VT_NULL) {
            Value args[2] = {v, k};
            Value r;
            callValue(C, fn, nullptr, args, 2, &r);
            keep = toBool(C, r);
            release(C, r);
        } else {
            keep = toBool(C, v);
        }
        if (keep)
            tableOf(out.data.O).set(C, k, v);
    });
    return returnOwned(C, out);
}

int dictFilter(sgs_Context* C)
{
    SGSFN("dict_filter");
    return tableFilter(C, false);
}
int mapFilter(sgs_Context* C)
{
    SGSFN("map_filter");
    return tableFilter(C, true);
}

// Sets obj[k] = fn(value, key) for every entry of an iterable and returns obj itself.
int mapProcess(sgs_Context* C)
{
    SGSFN("map_process");
    if (!sgs_LoadArgs(C, "?v?p"))
        return 0;
    Value obj = arg(C, 0), fn = arg(C, 1);
    std::vector<std::pair<Value, Value>> pairs;
    // All pairs are gathered with their own references before any write, so no write happens while
    // obj is being iterated.
    if (!forEach(C, 1, obj, [&](const Value& k, const Value& v) {
            acquire(k);
            acquire(v);
            pairs.emplace_back(k, v);
        }))
        return 0;
    for (auto& [k, v] : pairs) {
        Value args[2] = {v, k};
        Value r;
        callValue(C, fn, nullptr, args, 2, &r);
        setIndex(C, obj, k, r, false);
        release(C, r);
        release(C, k);
        release(C, v);
    }
    return returnValue(C, obj);
}

} // namespace

void registerTableLib(sgs_Context* C)
{
    static const sgs_RegFuncConst funcs[] = {
        {"dict", dictFn},
        {"map", mapFn},
        {"dict_size", dictSize},
        {"map_size", mapSize},
        {"isset", issetFn},
        {"unset", unsetFn},
        {"clone", cloneFn},
        {"get_keys", getKeys},
        {"get_values", getValues},
        {"get_props", getProps},
        {"get_concat", getConcat},
        {"get_merged", getMerged},
        {"get_merged_map", getMergedMap},
        {"get_iterator", getIterator},
        {"iter_advance", iterAdvance},
        {"iter_getdata", iterGetdata},
        {"array_filter", arrayFilter},
        {"array_process", arrayProcess},
        {"dict_filter", dictFilter},
        {"map_filter", mapFilter},
        {"map_process", mapProcess},
    };
    sgs_RegFuncConsts(C, funcs, int(sizeof funcs / sizeof funcs[0]));
}

} // namespace Brivell::sgs::corelib
