// Object lifetime: reference counts free most objects at once; the cycle collector finds the rest by
// trial deletion, so an object the host still holds is never freed.
#include "sgs/Heap.h"

#include "sgs/Containers.h"
#include "sgs/Context.h"
#include "sgs/Messages.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace Brivell::sgs {

sgs_VarObj* newObject(sgs_Context* C, void* data, sgs_ObjInterface* iface, size_t inlineBytes)
{
    Engine& E = engineOf(C);
    auto* o = static_cast<sgs_VarObj*>(std::calloc(1, sizeof(sgs_VarObj) + inlineBytes));
    if (!o)
        throw std::bad_alloc();
    o->refcount = 1;
    o->appsize = uint32_t(inlineBytes);
    o->data = inlineBytes ? static_cast<void*>(o + 1) : data;
    o->iface = iface;
    o->next = E.objects;
    if (E.objects)
        E.objects->prev = o;
    E.objects = o;
    ++E.objectCount;
    ++E.numAllocs;
    E.objectBytes += sizeof(sgs_VarObj) + inlineBytes;
    return o;
}

bool callDestructor(sgs_Context* C, sgs_VarObj* o)
{
    if (o->destroyed)
        return true;
    o->destroyed = 1;
    if (!o->iface || !o->iface->destruct)
        return true;
    int saved = C->inApi;
    C->inApi = 0;
    bool ok = o->iface->destruct(C, o) >= 0;
    C->inApi = saved;
    if (!ok)
        msg(C, SGS_ERROR, "failed to call the destructor");
    return ok;
}

namespace {

void unlinkAndFree(Engine& E, sgs_VarObj* o)
{
    if (o->prev)
        o->prev->next = o->next;
    else
        E.objects = o->next;
    if (o->next)
        o->next->prev = o->prev;
    --E.objectCount;
    ++E.numFrees;
    E.objectBytes -= sizeof(sgs_VarObj) + o->appsize;
    std::free(o);
}

// The destructor may have run early (sgs_ObjCallDtor); the meta-object is released only here.
void runDestructor(sgs_Context* C, sgs_VarObj* o)
{
    callDestructor(C, o);
    if (sgs_VarObj* meta = o->metaobj) {
        o->metaobj = nullptr;
        Value mv = makeObj(meta);
        release(C, mv);
    }
}

} // namespace

void destroyObject(sgs_Context* C, sgs_VarObj* o)
{
    Engine& E = engineOf(C);
    o->refcount = 1; // keep alive while the destructor runs
    runDestructor(C, o);
    if (--o->refcount > 0)
        return; // resurrected by its destructor: the collector will see it again
    unlinkAndFree(E, o);
}

bool setMetaObject(sgs_Context* C, sgs_VarObj* obj, sgs_VarObj* meta)
{
    for (sgs_VarObj* m = meta; m; m = m->metaobj)
        if (m == obj)
            return false;
    if (meta)
        ++meta->refcount;
    if (sgs_VarObj* old = obj->metaobj) {
        obj->metaobj = nullptr;
        Value ov = makeObj(old);
        release(C, ov);
    }
    obj->metaobj = meta;
    return true;
}

void destroyPayload(sgs_Context* C, Value& slot)
{
    const Value v = slot;
    slot.type = SGS_VT_NULL;
    slot.data.I = 0;
    switch (v.type) {
    case SGS_VT_STRING: engineOf(C).strings.destroy(v.data.S); break;
    case SGS_VT_FUNC: destroyFunction(C, v.data.F); break;
    case SGS_VT_OBJECT: {
        Engine& E = engineOf(C);
        sgs_VarObj* o = v.data.O;
        if (E.gcRunning && o->destroyed)
            break;
        if (E.destroyDepth > 0) {
            E.pendingDestroy.push_back(o);
            break;
        }
        ++E.destroyDepth;
        destroyObject(C, o);
        while (!E.pendingDestroy.empty()) {
            sgs_VarObj* next = E.pendingDestroy.back();
            E.pendingDestroy.pop_back();
            if (!(E.gcRunning && next->destroyed))
                destroyObject(C, next);
        }
        --E.destroyDepth;
        break;
    }
    case SGS_VT_THREAD: destroyContext(v.data.T); break;
    case VT_CELL: destroyCell(C, static_cast<Cell*>(v.data.P)); break;
    default: break;
    }
}

void destroyFunction(sgs_Context* C, sgs_iFunc* f)
{
    for (Value& k : f->consts)
        release(C, k);
    delete f;
}

// ---- cycle collection ----

namespace {

enum class GCPhase { Count, Mark, Walk };
thread_local GCPhase gcPhase = GCPhase::Count;

// sgs_WalkObjects: the references of the object or context being expanded are gathered here
thread_local std::vector<Value>* walkChildren = nullptr;

void visitValue(sgs_Context* C, const Value& v);

void visitObject(sgs_Context* C, sgs_VarObj* o)
{
    if (gcPhase == GCPhase::Walk) {
        walkChildren->push_back(makeObj(o));
        return;
    }
    if (gcPhase == GCPhase::Count) {
        ++o->gc_internal;
        return;
    }
    if (o->gc_mark)
        return;
    o->gc_mark = 1;
    engineOf(C).markStack.push_back(o); // traced by drainMarks: no recursion on long chains
}

void drainMarks(sgs_Context* C)
{
    std::vector<sgs_VarObj*>& work = engineOf(C).markStack;
    while (!work.empty()) {
        sgs_VarObj* o = work.back();
        work.pop_back();
        if (o->metaobj)
            visitObject(C, o->metaobj);
        if (o->iface && o->iface->gcmark && !o->destroyed)
            o->iface->gcmark(C, o);
    }
}

void visitValue(sgs_Context* C, const Value& v)
{
    if (v.type == SGS_VT_OBJECT) {
        visitObject(C, v.data.O);
    } else if (gcPhase == GCPhase::Walk) {
        if (v.type == SGS_VT_THREAD)
            walkChildren->push_back(v);
        else if (v.type == VT_CELL) // every closure sharing a cell references its value
            visitValue(C, static_cast<Cell*>(v.data.P)->value);
    } else if (v.type == VT_CELL) {
        Cell* cell = static_cast<Cell*>(v.data.P);
        // a cell shared by several closures holds its value once
        int32_t epoch = engineOf(C).gcEpoch * 2 + (gcPhase == GCPhase::Mark ? 1 : 0);
        if (cell->gcEpoch == epoch)
            return;
        cell->gcEpoch = epoch;
        visitValue(C, cell->value);
    } else if (v.type == SGS_VT_FUNC && gcPhase == GCPhase::Mark) {
        for (const Value& k : v.data.F->consts)
            visitValue(C, k);
    } else if (v.type == SGS_VT_THREAD && gcPhase == GCPhase::Mark) {
        // thread contents are roots while the thread lives (contexts are not objects)
    }
}

void markContextRoots(sgs_Context* T)
{
    for (const Value& v : T->stack)
        visitValue(T, v);
    for (const Frame& f : T->frames) {
        for (const Value& v : f.extraArgs)
            visitValue(T, v);
        if (f.closure)
            visitObject(T, f.closure);
        if (f.callObj)
            visitObject(T, f.callObj);
    }
    if (T->globals)
        visitObject(T, T->globals);
    for (sgs_VarObj* e : T->endEvents)
        visitObject(T, e);
    visitValue(T, T->coFunc);
    for (sgs_Context* sub : T->subthreads)
        visitValue(T, makeThread(sub));
}

// References of one object, in marking order: its own (gcmark), then its meta-object.
std::vector<Value> objectChildren(sgs_Context* C, sgs_VarObj* o)
{
    std::vector<Value> children;
    if (o->destroyed)
        return children;
    walkChildren = &children;
    if (o->iface && o->iface->gcmark)
        o->iface->gcmark(C, o);
    if (o->metaobj)
        children.push_back(makeObj(o->metaobj));
    return children;
}

std::vector<Value> contextChildren(sgs_Context* T)
{
    std::vector<Value> children;
    walkChildren = &children;
    markContextRoots(T);
    return children;
}

// Reports every reference below `parent` depth first: an object's own references right after it
// is first reached. The path is kept on the heap, so long chains do not recurse.
void walkFrom(sgs_Context* C, sgs_WalkFunc fn, void* ud, Value parent, std::vector<Value> children)
{
    struct Step {
        Value parent;
        std::vector<Value> children;
        size_t next;
    };
    std::vector<Step> path;
    path.push_back({parent, std::move(children), 0});
    while (!path.empty()) {
        Step& top = path.back();
        if (top.next == top.children.size()) {
            path.pop_back();
            continue;
        }
        Value from = top.parent, child = top.children[top.next++];
        fn(ud, C, &from, &child);
        if (child.type == SGS_VT_OBJECT && !child.data.O->gc_mark) {
            child.data.O->gc_mark = 1;
            path.push_back({child, objectChildren(C, child.data.O), 0});
        }
    }
}

} // namespace

void walkObjects(sgs_Context* C, sgs_WalkFunc fn, void* ud)
{
    Engine& E = engineOf(C);
    if (E.gcRunning)
        return;
    E.gcRunning = true; // no collection while the graph is reported
    const GCPhase savedPhase = gcPhase;
    std::vector<Value>* savedChildren = walkChildren;
    gcPhase = GCPhase::Walk;
    // the mark bits say "already reached"; a collection clears them before it marks
    for (sgs_VarObj* o = E.objects; o; o = o->next)
        o->gc_mark = 0;
    auto walkObject = [&](sgs_VarObj* o) {
        if (o && !o->gc_mark) {
            o->gc_mark = 1;
            walkFrom(C, fn, ud, makeObj(o), objectChildren(C, o));
        }
    };
    for (sgs_VarObj* root : {E.arrayMeta, E.registry, E.symbols, E.includes})
        walkObject(root);
    // contexts from the oldest (the root) on
    sgs_Context* last = E.contexts;
    while (last && last->nextContext)
        last = last->nextContext;
    for (sgs_Context* T = last; T; T = T->prevContext)
        walkFrom(C, fn, ud, makeThread(T), contextChildren(T));
    // objects only the host holds
    for (sgs_VarObj* o = E.objects; o; o = o->next)
        walkObject(o);
    gcPhase = savedPhase;
    walkChildren = savedChildren;
    E.gcRunning = false;
}

sgs_SizeVal collectGarbage(sgs_Context* C)
{
    Engine& E = engineOf(C);
    if (E.gcRunning)
        return 0;
    E.gcRunning = true;
    ++E.gcEpoch;
    // 1. count references held inside the object graph
    for (sgs_VarObj* o = E.objects; o; o = o->next) {
        o->gc_internal = 0;
        o->gc_mark = 0;
    }
    gcPhase = GCPhase::Count;
    for (sgs_VarObj* o = E.objects; o; o = o->next) {
        if (o->metaobj)
            ++o->metaobj->gc_internal;
        if (o->iface && o->iface->gcmark && !o->destroyed)
            o->iface->gcmark(C, o);
    }
    // 2. mark from the roots: engine tables, contexts, and every object held from outside the graph
    gcPhase = GCPhase::Mark;
    for (sgs_VarObj* root : {E.registry, E.symbols, E.includes, E.arrayMeta})
        if (root)
            visitObject(C, root);
    for (sgs_Context* T = E.contexts; T; T = T->nextContext)
        markContextRoots(T);
    for (sgs_VarObj* o = E.objects; o; o = o->next)
        if (o->refcount > o->gc_internal)
            visitObject(C, o);
    drainMarks(C);
    // 3. destroy every unmarked object: all destructors before any memory is released
    std::vector<sgs_VarObj*> garbage;
    for (sgs_VarObj* o = E.objects; o; o = o->next)
        if (!o->gc_mark) {
            garbage.push_back(o);
            ++o->refcount;
        }
    for (sgs_VarObj* o : garbage)
        runDestructor(C, o);
    sgs_SizeVal freed = 0;
    for (sgs_VarObj* o : garbage) {
        if (--o->refcount <= 0) {
            unlinkAndFree(E, o);
            ++freed;
        }
    }
    E.gcRunning = false;
    return freed;
}

} // namespace Brivell::sgs

extern "C" void sgs_WalkObjects(sgs_Context* C, sgs_WalkFunc fn, void* ud)
{
    if (fn)
        Brivell::sgs::walkObjects(C, fn, ud);
}

extern "C" void sgs_GCMark(sgs_Context* C, sgs_Variable* var)
{
    if (var)
        Brivell::sgs::visitValue(C, *var);
}

extern "C" void sgs_ObjGCMark(sgs_Context* C, sgs_VarObj* obj)
{
    if (obj)
        Brivell::sgs::visitObject(C, obj);
}
