// The scope pass: the first declaration of a name decides its storage for the whole body.
#include "sgs/Scope.h"

#include "sgs/NativeStack.h"

#include <algorithm>
#include <map>

namespace Brivell::sgs {

namespace {

enum class Storage : uint8_t { Local, Global, Captured };

struct ScanInfo {
    std::vector<std::string> order; // locals in order of declaration
    std::map<std::string, Storage> storage;
    std::set<std::string> cells; // names the closures written directly in this body capture
    std::set<std::string> incNames;
    std::vector<std::pair<int, std::string>> conflicts; // every one is reported
    bool isMain = false;
    bool usesThis = false;
    bool tooDeep = false;
};

void conflict(ScanInfo& si, int line, const std::string& text) { si.conflicts.push_back({line, text}); }

// A chain of operators makes the tree deeper than the parser's nesting: the walk stops, once
// reported, where the native stack runs short. Looking every few levels below the first few is
// enough, as the reserve holds many of these small frames.
bool lookAtStack(int depth) { return depth >= 32 && (depth & 7) == 0; }
bool stackShort(ScanInfo& si, const Node* n)
{
    if (!nativeStackShort())
        return false;
    if (!si.tooDeep)
        conflict(si, n->line, "Max. nesting depth exceeded");
    si.tooDeep = true;
    return true;
}

// The first declaration of a name decides its storage: a local unless it is known already.
void declareLocal(ScanInfo& si, const std::string& name)
{
    if (si.storage.emplace(name, Storage::Local).second)
        si.order.push_back(name);
}

void declareGlobal(ScanInfo& si, const std::string& name, int line)
{
    auto it = si.storage.find(name);
    if (si.cells.count(name) || (it != si.storage.end() && it->second == Storage::Captured))
        conflict(si, line, "Variable storage redefined: closure -> global");
    else if (it != si.storage.end() && it->second == Storage::Local)
        conflict(si, line, "Variable storage redefined: local -> global");
    else
        si.storage[name] = Storage::Global;
}

// What the closures written directly in this body capture (not those nested deeper).
void scanCells(ScanInfo& si, Node* n, int depth = 0)
{
    if (!n || (lookAtStack(depth) && stackShort(si, n)))
        return;
    if (n->kind == NK::Function) {
        si.cells.insert(n->uses.begin(), n->uses.end());
        return;
    }
    for (Node* k : {n->a, n->b, n->c, n->d})
        scanCells(si, k, depth + 1);
    for (Node* k : n->kids)
        scanCells(si, k, depth + 1);
}

// Walks the body in source order.
void scanNode(ScanInfo& si, Node* n, int depth = 0)
{
    if (!n || (lookAtStack(depth) && stackShort(si, n)))
        return;
    switch (n->kind) {
    case NK::Function: return;
    case NK::This: si.usesThis = true; return;
    case NK::Tree: si.usesThis = true; break;
    case NK::Var:
        for (Node* item : n->kids) {
            auto it = si.storage.find(item->str);
            if (it != si.storage.end() && it->second == Storage::Global)
                conflict(si, item->line, "Variable storage redefined: global -> local");
            else
                declareLocal(si, item->str);
            scanNode(si, item->a, depth + 1);
        }
        return;
    case NK::Global:
        for (Node* item : n->kids) {
            declareGlobal(si, item->str, item->line);
            scanNode(si, item->a, depth + 1);
        }
        return;
    case NK::Class:
        // the class name is a global; its `global` items are members only
        declareGlobal(si, n->str, n->line);
        for (Node* m : n->kids)
            if (m->kind == NK::Global)
                for (Node* item : m->kids)
                    scanNode(si, item->a, depth + 1);
        return;
    case NK::Assign:
        if (n->a->kind == NK::Name)
            declareLocal(si, n->a->str);
        break;
    case NK::MultiAssign:
        for (Node* t : n->kids)
            if (t->kind == NK::Name)
                declareLocal(si, t->str);
        break;
    case NK::Foreach:
    case NK::NumFor: {
        const bool each = n->kind == NK::Foreach;
        for (const std::string& s : each ? n->names : std::vector<std::string> {n->str}) {
            if (s.empty())
                continue;
            auto it = si.storage.find(s);
            if (it != si.storage.end() && it->second == Storage::Global)
                conflict(si, n->line,
                    std::string("Variable storage redefined (")
                        + (each ? "foreach key variable" : "numeric for index variable")
                        + " cannot be global): global -> local");
            else
                declareLocal(si, s);
        }
        break;
    }
    case NK::PreInc:
    case NK::PreDec:
    case NK::PostInc:
    case NK::PostDec:
        if (n->a->kind == NK::Name)
            si.incNames.insert(n->a->str);
        break;
    case NK::FuncStmt:
        // at the top level a named function is a global, inside a function a local, unless known;
        // a name a closure of this body captures (`function f() use(f)`) is a cell either way
        if (n->names.size() == 1 && !si.storage.count(n->names[0])) {
            if (si.isMain && !si.cells.count(n->names[0]))
                si.storage[n->names[0]] = Storage::Global;
            else
                declareLocal(si, n->names[0]);
        }
        return;
    default: break;
    }
    for (Node* k : {n->a, n->b, n->c, n->d})
        scanNode(si, k, depth + 1);
    for (Node* k : n->kids)
        scanNode(si, k, depth + 1);
}

} // namespace

Scope scanScope(Node* fn, bool isMain)
{
    ScanInfo si;
    si.isMain = isMain;
    for (const std::string& u : fn->uses)
        si.storage[u] = Storage::Captured;
    for (const std::string& p : fn->names)
        si.storage[p] = Storage::Local;
    si.storage["_G"] = Storage::Global; // `_G` is the globals table in every function
    scanCells(si, fn->a);
    scanNode(si, fn->a);
    Scope sc;
    sc.usesThis = si.usesThis;
    sc.conflicts = std::move(si.conflicts);
    for (const auto& [name, storage] : si.storage)
        if (storage == Storage::Global)
            sc.globals.insert(name);
    std::set<std::string> taken;
    auto add = [&](const std::string& name, bool cell, bool active) {
        if (sc.globals.count(name) || taken.count(name)
            || std::find(fn->uses.begin(), fn->uses.end(), name) != fn->uses.end())
            return;
        taken.insert(name);
        sc.locals.push_back({name, cell, active});
    };
    for (const std::string& p : fn->names) {
        taken.insert(p);
        sc.locals.push_back({p, si.cells.count(p) > 0, true});
    }
    for (const std::string& l : si.order)
        add(l, si.cells.count(l) > 0, true);
    for (const std::string& c : si.cells)
        add(c, true, true);
    if (!isMain)
        for (const std::string& n : si.incNames)
            add(n, false, false);
    return sc;
}

} // namespace Brivell::sgs
