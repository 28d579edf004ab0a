// Engine services shared by the VM, the C API and the core library.
#pragma once

#include "sgs/Engine.h"
#include "sgs/Function.h"

#include <string>
#include <string_view>
#include <vector>

namespace Brivell::sgs {

// ---- objects (Heap.cpp) ----
sgs_VarObj* newObject(sgs_Context* C, void* data, sgs_ObjInterface* iface, size_t inlineBytes = 0);
void destroyObject(sgs_Context* C, sgs_VarObj* o);
// Runs the `destruct` callback unless it ran already; false when it failed (the message is printed).
bool callDestructor(sgs_Context* C, sgs_VarObj* o);
bool setMetaObject(sgs_Context* C, sgs_VarObj* obj, sgs_VarObj* meta);
sgs_SizeVal collectGarbage(sgs_Context* C);
void walkObjects(sgs_Context* C, sgs_WalkFunc fn, void* ud);

// ---- built-in types (Containers.cpp) ----
extern sgs_ObjInterface ArrayIface;
extern sgs_ObjInterface DictIface;
extern sgs_ObjInterface MapIface;
extern sgs_ObjInterface ClosureIface;
extern sgs_ObjInterface EventIface;
extern sgs_ObjInterface ArrayIterIface;
extern sgs_ObjInterface DictIterIface;

struct IterData {
    sgs_VarObj* source; // owned
    int32_t pos;        // -1 before the first element
    int32_t size;       // container size when the iterator was made
};

// Stored inside the closure object, followed by its cell pointers.
struct ClosureData {
    Value func;
    uint32_t count;
    Cell** cells() { return reinterpret_cast<Cell**>(this + 1); }
};

inline std::vector<Value>& arrayOf(sgs_VarObj* o) { return *static_cast<std::vector<Value>*>(o->data); }
inline HashTable& tableOf(sgs_VarObj* o) { return *static_cast<HashTable*>(o->data); }
inline ClosureData& closureOf(sgs_VarObj* o) { return *static_cast<ClosureData*>(o->data); }
inline bool isArray(const Value& v) { return v.type == SGS_VT_OBJECT && v.data.O->iface == &ArrayIface; }
inline bool isDict(const Value& v) { return v.type == SGS_VT_OBJECT && v.data.O->iface == &DictIface; }
inline bool isMap(const Value& v) { return v.type == SGS_VT_OBJECT && v.data.O->iface == &MapIface; }
inline bool isTable(const Value& v) { return isDict(v) || isMap(v); }

// Whether a dict or map in o's meta chain holds "__get_..." (which 0) or "__set_..." (which 1) keys.
inline bool chainHasRoutedKeys(sgs_VarObj* o, int which)
{
    for (sgs_VarObj* m = o->metaobj; m; m = m->metaobj)
        if ((m->iface == &DictIface || m->iface == &MapIface) && tableOf(m).routedKeys(which) > 0)
            return true;
    return false;
}

sgs_VarObj* newArray(sgs_Context* C, const Value* items, size_t n);
// Capacity as scripts see it: exact for a known count, `max(needed, 2 x capacity)` on growth.
void reserveForInsert(std::vector<Value>& a, size_t added);
// An array as if filled one value at a time from empty.
sgs_VarObj* newArrayGrown(sgs_Context* C, const Value* items, size_t n);
sgs_VarObj* newDict(sgs_Context* C);
sgs_VarObj* newMap(sgs_Context* C);
// Cell slots start empty (null) unless `fill` gives each a new null cell.
sgs_VarObj* newClosure(sgs_Context* C, const Value& func, size_t cells, bool fill);
Cell* newCell(const Value& v);
void destroyCell(sgs_Context* C, Cell* c);
sgs_VarObj* newIterator(sgs_Context* C, const Value& v); // null (with the message) if not iterable

// ---- strings and conversions (Convert.cpp) ----
Value newString(sgs_Context* C, std::string_view s);
bool toBool(sgs_Context* C, const Value& v);
int64_t toInt(const Value& v);
double toReal(const Value& v);
int64_t realToInt(double r);
Value toStringValue(sgs_Context* C, const Value& v); // owned string
std::string toStdString(sgs_Context* C, const Value& v);
std::string realToString(double r);
const char* typeNameOf(const Value& v); // the names used in messages
const char* gotName(const Value& v);    // the same, but objects by interface name (argument errors)
Value typeOfValue(sgs_Context* C, const Value& v);
std::string dumpValue(sgs_Context* C, const Value& v, int depth);
bool parseIntValue(const Value& v, int64_t& out);
bool parseRealValue(const Value& v, double& out);

// ---- VM operations (VMSlowPaths.cpp) ----
enum class ArithOp { Add, Sub, Mul, Div, Mod };
Value arith(sgs_Context* C, ArithOp op, Value a, Value b); // owned result
int compareValues(sgs_Context* C, Value a, Value b);
bool strictEqual(sgs_Context* C, Value a, Value b);
Value negateValue(sgs_Context* C, Value a);
// full read rules; `out` receives an owned value; false (null) when not found
bool getIndex(sgs_Context* C, const Value& obj, const Value& key, Value& out, bool isProp);
bool setIndex(sgs_Context* C, const Value& obj, const Value& key, const Value& val, bool isProp);
// metamethod lookup through the meta chain (borrowed result, null type if missing)
bool findMetaMethod(sgs_Context* C, sgs_VarObj* obj, sgs_iStr* name, Value& out);
Value concatValues(sgs_Context* C, const Value* items, int n);
Value cloneValue(sgs_Context* C, const Value& v);

// ---- calls (Call.cpp) ----
// Calls [callee][this][args...] at the top of the stack; leaves the results there (count returned).
int callOnStack(sgs_Context* C, int args, bool gotThis, int expect);
// Calls fn with `thisv` and args, expecting one result (owned in `out`); false if the call failed.
bool callValue(sgs_Context* C, const Value& fn, const Value* thisv, const Value* args, int argc, Value* out);
// The same, returning the number of results (-1 when nothing was called).
int callValueN(sgs_Context* C, const Value& fn, const Value* thisv, const Value* args, int argc, Value* out);
bool isCallable(const Value& v);
sgs_CFunc noopCFunc();
void execute(sgs_Context* C, size_t entryDepth);
// Pushes a frame for a script callee at stack index `callee` (this at callee+1, args after).
// Native callees run to completion. Returns true when a script frame was pushed.
bool beginCall(sgs_Context* C, int32_t callee, int argc, bool hasThis, int expect);
// Moves n results from `src` to `target`, adjusting to `expect` (-1 = keep all); trims the stack.
int placeResults(sgs_Context* C, int32_t target, int32_t src, int n, int expect);
void trimStack(sgs_Context* C, size_t size);

// Prepares the registers of a script callee whose `this` slot is at `base` and whose `argc`
// arguments are in place: the window is allocated (zeroed memory is null) and every register past
// the arguments is cleared. The stack never shrinks here, so windows are reused call after call.
// `liveEnd` bounds the slots that may still hold values (the caller's window end): everything
// above the innermost script window is null, because returns release their windows.
inline void openWindow(sgs_Context* C, size_t base, int argc, const sgs_iFunc* f, size_t liveEnd = SIZE_MAX)
{
    size_t end = base + f->numRegs;
    size_t oldSize = C->stack.size();
    if (end > oldSize)
        C->stack.resize(end);
    size_t clearEnd = end < oldSize ? end : oldSize;
    if (clearEnd > liveEnd)
        clearEnd = liveEnd;
    for (size_t i = base + 1 + size_t(argc); i < clearEnd; ++i)
        release(C, C->stack[i]);
}

inline void runHook(sgs_Context* C, int event)
{
    if (C->hookFunc) [[unlikely]]
        C->hookFunc(C->hookUd, C, event);
}

// ---- messages (Messages.cpp) ----
int msg(sgs_Context* C, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int msgText(sgs_Context* C, int level, const std::string& text);
// Hands a filtered, prefixed message to the context's message function.
void deliverMessage(sgs_Context* C, int level, const std::string& text);
std::string frameName(sgs_Context* C, const Frame& f);
std::string frameLines(sgs_Context* C);
void writeOutput(sgs_Context* C, const std::string& s, bool err);

// ---- contexts (Context.cpp) ----
sgs_Context* newContext(Engine& E, sgs_Context* from);
void destroyContext(sgs_Context* C);
void destroyEngine(sgs_Context* root);
bool pauseContext(sgs_Context* C);
bool resumeContext(sgs_Context* C, int args, int* outCount);
bool abortContext(sgs_Context* C);

// ---- code loading (Bytecode.cpp) ----
std::string serializeFunction(const sgs_iFunc* f);
bool isBytecode(const char* buf, size_t size);
sgs_iFunc* loadBytecode(sgs_Context* C, const char* buf, size_t size, std::string& error);
// Compiles or loads `buf` and pushes the function; messages printed; SGS_* result.
int pushFunctionFromBuffer(sgs_Context* C, const char* buf, size_t size);
int readScriptFile(sgs_Context* C, const char* path, std::string& out);
std::string disassemble(sgs_Context* C, const sgs_iFunc* f); // Disassembler.cpp

// ---- core library (corelib/) ----
void registerCoreLibrary(sgs_Context* C);
int mmGetIndexRouter(sgs_Context* C);
int funcApply(sgs_Context* C);
int arrayPushMethod(sgs_Context* C); // the VM runs `arr.push(v...)` inline
int threadEndOnMethod(sgs_Context* C);
int threadResumeMethod(sgs_Context* C);
int threadAbortMethod(sgs_Context* C);
Value makeClass(sgs_Context* C, const Value& name, const Value& baseName); // owned dict or null
int mmSetIndexRouter(sgs_Context* C);

struct ApiScope {
    explicit ApiScope(sgs_Context* C) : C(C) { ++C->inApi; }
    ~ApiScope() { --C->inApi; }
    sgs_Context* C;
};

} // namespace Brivell::sgs
