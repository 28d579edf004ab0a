// array(), array_sized() and the array methods reached through every array's meta-object.
#include "sgs/Call.h"
#include "sgs/Containers.h"
#include "sgs/Convert.h"
#include "sgs/Heap.h"
#include "sgs/Messages.h"
#include "sgs/Operators.h"
#include "sgs/corelib/Support.h"

#include <algorithm>
#include <cstdlib>

namespace Brivell::sgs::corelib {

namespace {

using Vec = ValueArray;

// Implements the script array type: the array() and array_sized() constructors and the methods
// that registerArrayLib stores on a meta dict, which then becomes the global `array`. Each method
// first resolves its `this` through self, which gives null when sgs_ParseMethod rejects the call.
// Most mutating methods end with returnSelf, so calls can be chained. Values stored in an array
// are acquired, and values taken out are released only after the array no longer holds them.
// Methods whose comparisons or conversions may run script code work on acquired copies, so the
// script cannot free the values in use by changing the array.
Vec* self(sgs_Context* C, const char* name)
{
    void* data = nullptr;
    if (!sgs_ParseMethod(C, &ArrayIface, &data, name))
        return nullptr;
    return static_cast<Vec*>(data);
}

// `this` as a value, for methods that return the array.
int returnSelf(sgs_Context* C)
{
    // The current frame is this native method's. When it has a `this`, that value sits in the slot
    // just below base.
    Frame& f = C->frames.back();
    return returnValue(C, C->stack[size_t(f.base - (f.hasThis ? 1 : 0))]);
}

int arrayCtor(sgs_Context* C)
{
    // called through __call: item 0 is the call's own `this`
    int n = argc(C);
    // With no items the loop does not run and an empty array is returned. Otherwise item 0 is
    // skipped, so array(1, 2) builds [1, 2] from items 1 and 2.
    int first = n > 0 ? 1 : 0;
    std::vector<Value> items;
    for (int i = first; i < n; ++i)
        items.push_back(arg(C, i));
    return returnArray(C, items);
}

int arraySized(sgs_Context* C)
{
    SGSFN("array_sized");
    sgs_Int n;
    if (!sgs_LoadArgs(C, "i", &n))
        return 0;
    if (n < 0) {
        msg(C, SGS_WARNING, "argument 1 (size) must be bigger than or equal to 0");
        return 0;
    }
    // The same cap as resize and reserve, so a size that passes here always fits in 32 bits.
    if (n > 0x7fffffff) {
        msg(C, SGS_WARNING, "argument 1 (size) is too big");
        return 0;
    }
    sgs_VarObj* a = newArray(C, nullptr, 0);
    // Reserving first fixes the capacity at n, and resize then makes all n slots present.
    arrayOf(a).reserve(size_t(n));
    arrayOf(a).resize(size_t(n));
    return returnOwned(C, makeObj(a));
}

int arrayPushMethod(sgs_Context* C)
{
    Vec* a = self(C, "array.push");
    if (!a)
        return 0;
    // Room for every argument is made once, before any push.
    reserveForInsert(*a, size_t(argc(C)));
    for (int i = 0; i < argc(C); ++i) {
        Value v = arg(C, i);
        // The array holds its own reference to each pushed value.
        acquire(v);
        a->push_back(v);
    }
    return returnSelf(C);
}

int pop(sgs_Context* C)
{
    Vec* a = self(C, "array.pop");
    if (!a)
        return 0;
    if (a->empty()) {
        msg(C, SGS_WARNING, "array is empty, cannot pop");
        return 0;
    }
    // The array's reference moves to the return value, so v is neither acquired nor released here.
    Value v = a->back();
    a->pop_back();
    return returnOwned(C, v);
}

int shift(sgs_Context* C)
{
    Vec* a = self(C, "array.shift");
    if (!a)
        return 0;
    if (a->empty()) {
        msg(C, SGS_WARNING, "array is empty, cannot shift");
        return 0;
    }
    Value v = a->front();
    // Erasing the front moves every remaining element down one place.
    a->erase(a->begin());
    return returnOwned(C, v);
}

int unshift(sgs_Context* C)
{
    Vec* a = self(C, "array.unshift");
    if (!a)
        return 0;
    // Arguments are gathered first so they go in with one insert and keep their call order:
    // unshift(1, 2) on [3] gives [1, 2, 3].
    std::vector<Value> items;
    for (int i = 0; i < argc(C); ++i) {
        items.push_back(arg(C, i));
        acquire(items.back());
    }
    reserveForInsert(*a, items.size());
    a->insert(a->begin(), items.data(), items.data() + items.size());
    return returnSelf(C);
}

int insert(sgs_Context* C)
{
    Vec* a = self(C, "array.insert");
    sgs_Int at;
    if (!a || !sgs_LoadArgs(C, "i", &at))
        return 0;
    // Negative positions count from one past the last element. On a 3-element array, -1 becomes 3
    // (append) and -4 becomes 0.
    if (at < 0)
        at += sgs_Int(a->size()) + 1;
    if (at < 0 || at > sgs_Int(a->size())) {
        msg(C, SGS_WARNING, "index out of bounds");
        return 0;
    }
    std::vector<Value> items;
    // The items start at argument 1 because argument 0 is the position.
    for (int i = 1; i < argc(C); ++i) {
        items.push_back(arg(C, i));
        acquire(items.back());
    }
    reserveForInsert(*a, items.size());
    a->insert(a->begin() + at, items.data(), items.data() + items.size());
    return returnSelf(C);
}

int erase(sgs_Context* C)
{
    Vec* a = self(C, "array.erase");
    sgs_Int from, to;
    if (!a || !sgs_LoadArgs(C, "i", &from))
        return 0;
    // to defaults to from, so erase(i) removes one element. The second load only reads an optional
    // int.
    to = from;
    if (!sgs_LoadArgs(C, ">|i", &to))
        return 0;
    sgs_Int n = sgs_Int(a->size());
    // Both bounds are inclusive, and negative ones count from the end. On 5 elements, erase(-3,
    // -1) resolves to 2..4 and removes three items.
    if (from < 0)
        from += n;
    if (to < 0)
        to += n;
    if (from < 0 || from >= n || to < 0 || to >= n) {
        msg(C, SGS_WARNING, "index out of bounds");
        return 0;
    }
    if (from > to) {
        msg(C, SGS_WARNING, "after resolving, index #1 must be smaller or equal than index #2");
        return 0;
    }
    // The removed values are copied out before the erase and released only after it, once the
    // array no longer refers to them.
    std::vector<Value> taken(a->begin() + from, a->begin() + to + 1);
    a->erase(a->begin() + from, a->begin() + to + 1);
    releaseAll(C, taken);
    return returnSelf(C);
}

int part(sgs_Context* C)
{
    Vec* a = self(C, "array.part");
    sgs_Int from, count = INT64_MAX;
    if (!a || !sgs_LoadArgs(C, "i|i", &from, &count))
        return 0;
    if (count < 0) {
        msg(C, SGS_WARNING, "argument 2 (count) cannot be negative");
        return 0;
    }
    sgs_Int n = sgs_Int(a->size());
    if (from < 0)
        from += n;
    std::vector<Value> items;
    if (from < n) {
        // the default count takes everything to the end; from + count may pass the int range, so
        // the distance to the end is compared unsigned
        const bool toEnd = count == INT64_MAX || uint64_t(count) >= uint64_t(n) - uint64_t(from);
        // With 5 elements, part(1, 10) finds 10 >= 4 and copies items 1..4. A start still at or
        // past the end gives an empty array, and the loop clamps a start below 0 to 0.
        const sgs_Int end = toEnd ? n : from + count;
        for (sgs_Int i = std::max<sgs_Int>(from, 0); i < end; ++i)
            items.push_back((*a)[size_t(i)]);
    }
    return returnArray(C, items);
}

int clear(sgs_Context* C)
{
    Vec* a = self(C, "array.clear");
    if (!a)
        return 0;
    // As in erase, the values are released only after the array is emptied.
    std::vector<Value> taken(a->begin(), a->end());
    a->clear(); // the capacity stays
    releaseAll(C, taken);
    return returnSelf(C);
}

int reverse(sgs_Context* C)
{
    Vec* a = self(C, "array.reverse");
    // "." accepts no arguments.
    if (!a || !sgs_LoadArgs(C, "."))
        return 0;
    std::reverse(a->begin(), a->end());
    return returnSelf(C);
}

// The array and the size argument of resize and reserve; null after a warning when either is bad.
Vec* arrayAndSize(sgs_Context* C, const char* function, size_t& size)
{
    Vec* a = self(C, function);
    sgs_Int n;
    if (!a || !sgs_LoadArgs(C, "i", &n))
        return nullptr;
    // Both the negative check and the 0x7fffffff cap give a warning and null, so resize and
    // reserve then return nothing.
    if (n < 0) {
        msg(C, SGS_WARNING, "argument 1 (size) must be bigger than or equal to 0");
        return nullptr;
    }
    if (n > 0x7fffffff) {
        msg(C, SGS_WARNING, "argument 1 (size) is too big");
        return nullptr;
    }
    size = size_t(n);
    return a;
}

int resize(sgs_Context* C)
{
    size_t n = 0;
    Vec* a = arrayAndSize(C, "array.resize", n);
    if (!a)
        return 0;
    // Shrinking releases the dropped tail after the array no longer holds it.
    if (n < a->size()) {
        std::vector<Value> taken(a->begin() + long(n), a->end());
        a->resize(n);
        releaseAll(C, taken);
    } else {
        a->reserve(n); // exactly n when it grows
        a->resize(n);
    }
    return returnSelf(C);
}

int reserve(sgs_Context* C)
{
    size_t n = 0;
    Vec* a = arrayAndSize(C, "array.reserve", n);
    if (!a)
        return 0;
    a->reserve(n);
    return returnSelf(C);
}

// A stable bottom-up merge sort. Comparisons may run script code that answers inconsistently
// (a random or stateful comparator); std::sort and std::stable_sort may then step outside the
// range, while this only ever reads and writes inside its two runs, whatever the answers.
template <typename Items, typename Less> void mergeSort(Items& items, Less less)
{
    // Each pass merges neighbouring runs of `width` items from items into merged and then swaps
    // the two, so items then holds runs twice as long. For 5 items the widths are 1, 2 and 4, and
    // the last run of a pass may be short or empty. The runs cover 0..n-1, so every slot of merged
    // is written in each pass.
    const size_t n = items.size();
    Items merged;
    merged.resize(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                merged[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid)
                merged[k++] = items[i++];
            while (j < hi)
                merged[k++] = items[j++];
        }
        items.swap(merged);
    }
}

// Sorts a copy (the comparison may run script code that changes the array) and stores it back.
template <typename Less> void sortArray(sgs_Context* C, Vec* a, bool rev, Less less)
{
    // The copy's references are acquired, so the values being sorted stay alive even if the
    // comparator empties the array.
    Vec copy = *a;
    for (Value& v : copy)
        acquire(v);
    mergeSort(copy, [&](const Value& x, const Value& y) { return rev ? less(y, x) : less(x, y); });
    // The sorted copy gets the array's capacity and is swapped in. The array then holds the
    // sorted, acquired values, and copy holds the old contents, whose references are released.
    copy.reserve(a->capacity());
    copy.swap(*a);
    releaseAll(C, copy);
}

int sort(sgs_Context* C)
{
    Vec* a = self(C, "array.sort");
    sgs_Bool rev = 0;
    if (!a || !sgs_LoadArgs(C, "|b", &rev))
        return 0;
    // x sorts before y only when compareValues gives -1.
    sortArray(C, a, rev, [C](const Value& x, const Value& y) { return compareValues(C, x, y) == -1; });
    return returnSelf(C);
}

int sortCustom(sgs_Context* C)
{
    Vec* a = self(C, "array.sort_custom");
    sgs_Bool rev = 0;
    // "?p" takes a callable as argument 0, and rev is the optional argument 1.
    if (!a || !sgs_LoadArgs(C, "?p|b", &rev))
        return 0;
    Value fn = arg(C, 0);
    // The comparator is held for the whole sort and released after it.
    acquire(fn);
    sortArray(C, a, rev, [C, fn](const Value& x, const Value& y) {
        Value args[2] = {x, y};
        Value r;
        callValue(C, fn, nullptr, args, 2, &r);
        // The comparator's answer is read as a number. A negative answer puts x before y; 0 or a
        // positive answer does not.
        double d = toReal(r);
        release(C, r);
        return d < 0;
    });
    release(C, fn);
    return returnSelf(C);
}

int sortMapped(sgs_Context* C)
{
    Vec* a = self(C, "array.sort_mapped");
    sgs_SizeVal n = 0;
    sgs_Bool rev = 0;
    // "a" loads argument 0 as an array and puts its size in n.
    if (!a || !sgs_LoadArgs(C, "a|b", &n, &rev))
        return 0;
    // The key array must have exactly one key per element.
    if (size_t(n) != a->size()) {
        msg(C, SGS_WARNING, "array sizes must match");
        return 0;
    }
    const Vec& keys = arrayOf(arg(C, 0).data.O);
    // Each pair holds a key and the element's index. The stable sort keeps equal keys in their
    // original order, so keys [3, 1, 2] give the index order 1, 2, 0.
    std::vector<std::pair<double, size_t>> order(a->size());
    // every value has a real form (null, strings that are no number and objects give 0)
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = {toReal(keys[i]), i};
    mergeSort(
        order, [rev](const auto& x, const auto& y) { return rev ? y.first < x.first : x.first < y.first; });
    Vec sorted;
    sorted.reserve(a->capacity());
    for (const auto& o : order)
        sorted.push_back((*a)[o.second]);
    a->swap(sorted); // same values, new order: no reference counts change
    return returnSelf(C);
}

// Compares a held copy of an element: a comparison metamethod may change the array (and so move
// or free the element) while it runs.
bool elementEquals(sgs_Context* C, Value element, const Value& what, bool strict)
{
    acquire(element);
    // strict uses strictEqual. Otherwise, equal means compareValues gives 0.
    const bool eq = strict ? strictEqual(C, element, what) : compareValues(C, element, what) == 0;
    release(C, element);
    return eq;
}

int find(sgs_Context* C)
{
    Vec* a = self(C, "array.find");
    sgs_Bool strict = 0;
    sgs_Int from = 0;
    Value what;
    if (!a || !sgs_LoadArgs(C, "v|bi", &what, &strict, &from))
        return 0;
    // A negative start is treated as 0. Nothing is returned when no element matches.
    for (size_t i = size_t(std::max<sgs_Int>(from, 0)); i < a->size(); ++i)
        if (elementEquals(C, (*a)[i], what, strict))
            return returnOwned(C, makeInt(sgs_Int(i)));
    return 0;
}

int remove(sgs_Context* C)
{
    Vec* a = self(C, "array.remove");
    sgs_Bool strict = 0, all = 0;
    sgs_Int from = 0;
    Value what;
    if (!a || !sgs_LoadArgs(C, "v|bbi", &what, &strict, &all, &from))
        return 0;
    acquire(what);
    sgs_Int removed = 0;
    for (size_t i = size_t(std::max<sgs_Int>(from, 0)); i < a->size();) {
        // The size is checked again after the comparison because the comparison may have shrunk
        // the array. i advances only when nothing is removed, so the element that moved into slot
        // i is tested next.
        if (elementEquals(C, (*a)[i], what, strict) && i < a->size()) {
            Value v = (*a)[i];
            a->erase(a->begin() + long(i));
            release(C, v);
            ++removed;
            if (!all)
                break;
        } else {
            ++i;
        }
    }
    release(C, what);
    // The number of elements removed: at most 1 unless `all` is set.
    return returnOwned(C, makeInt(removed));
}

int unique(sgs_Context* C)
{
    Vec* a = self(C, "array.unique");
    sgs_Bool strconv = 0;
    if (!a || !sgs_LoadArgs(C, "|b", &strconv))
        return 0;
    // string conversions and comparisons may run script code that changes the array: work on
    // held copies of its elements
    std::vector<Value> items(a->begin(), a->end());
    for (Value& v : items)
        acquire(v);
    std::vector<Value> out;
    // Each element is compared with every value kept so far, so the first of each group of equal
    // values is kept, in order. The work grows with the square of the size.
    for (const Value& e : items) {
        bool dup = false;
        for (const Value& o : out) {
            if (strconv ? toStdString(C, o) == toStdString(C, e)
                        : (o.type == e.type && compareValues(C, o, e) == 0)) {
                dup = true;
                break;
            }
        }
        if (!dup)
            out.push_back(e);
    }
    // The result array is made before the held copies are released.
    const int r = returnOwned(C, makeObj(newArrayGrown(C, out.data(), out.size())));
    releaseAll(C, items);
    return r;
}

int random(sgs_Context* C)
{
    Vec* a = self(C, "array.random");
    sgs_Int n;
    if (!a || !sgs_LoadArgs(C, "i", &n))
        return 0;
    if (n < 0) {
        msg(C, SGS_WARNING, "argument 1 (count) cannot be negative");
        return 0;
    }
    if (n > 0x7fffffff) { // no array holds more
        msg(C, SGS_WARNING, "argument 1 (count) is too big");
        return 0;
    }
    // An empty array with a count of 0 gives an empty result without a warning.
    if (a->empty() && n > 0) {
        msg(C, SGS_WARNING, "array is empty, cannot pick items");
        return 0;
    }
    std::vector<Value> out;
    for (sgs_Int i = 0; i < n; ++i)
        out.push_back((*a)[size_t(std::rand()) % a->size()]);
    return returnArray(C, out);
}

int shuffle(sgs_Context* C)
{
    Vec* a = self(C, "array.shuffle");
    if (!a)
        return 0;
    // Walks down from the end, swapping each slot with one at or below it chosen by std::rand().
    for (size_t i = a->size(); i > 1; --i)
        std::swap((*a)[i - 1], (*a)[size_t(std::rand()) % i]);
    return returnSelf(C);
}

} // namespace

void registerArrayLib(sgs_Context* C)
{
    Engine& E = engineOf(C);
    E.coreMethods.arrayPush = arrayPushMethod;
    static const sgs_RegFuncConst methods[] = {
        {"push", arrayPushMethod},
        {"pop", pop},
        {"shift", shift},
        {"unshift", unshift},
        {"insert", insert},
        {"erase", erase},
        {"part", part},
        {"clear", clear},
        {"reverse", reverse},
        {"resize", resize},
        {"reserve", reserve},
        {"sort", sort},
        {"sort_custom", sortCustom},
        {"sort_mapped", sortMapped},
        {"find", find},
        {"remove", remove},
        {"unique", unique},
        {"random", random},
        {"shuffle", shuffle},
    };
    // The global `array` is this meta dict itself. The methods are stored on it, and its own
    // metaobject, callMeta, holds __call, so calling array(...) reaches arrayCtor.
    sgs_VarObj* meta = newDict(C);
    sgs_VarObj* callMeta = newDict(C);
    Value callKey = newString(C, "__call");
    tableOf(callMeta).set(C, callKey, makeCFunc(arrayCtor));
    release(C, callKey);
    setMetaObject(C, meta, callMeta);
    Value cm = makeObj(callMeta);
    release(C, cm);
    // Metamethods must be on for meta's metaobject, and so the __call, to be used.
    meta->mm_enable = 1;
    Value mv = makeObj(meta);
    // The registered names carry the "array." prefix.
    sgs_StoreFuncConsts(C, mv, methods, int(sizeof methods / sizeof methods[0]), "array.");
    E.arrayMeta = meta;
    sgs_SetGlobalByName(C, "array", mv);
    sgs_RegSymbol(C, "", "array", mv);
    static const sgs_RegFuncConst funcs[] = {{"array_sized", arraySized}};
    sgs_RegFuncConsts(C, funcs, 1);
}

} // namespace Brivell::sgs::corelib
