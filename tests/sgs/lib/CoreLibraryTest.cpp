#include "tests/sgs/lib/ScriptHarness.h"

using namespace Brivell::sgs;

TEST(CoreLibrary, TimeRandomAndHashing)
{
    expectScripts({
        {"t = ftime(); println(typeof(t), ftime() >= t);", "realtrue\n"},
        {"srand(5); a = rand(); b = randf(); srand(5); println(a == rand(), b == randf(), a >= 0 && a <= "
         "RAND_MAX, b >= 0 && b <= 1);",
            "truetruetruetrue\n"},
        {"println(hash_fnv(\"\"), \" \", hash_fnv(\"a\"), \" \", hash_fnv(\"a\", true), \" \", "
         "hash_fnv(\"foobar\", true));",
            "2166136261 3826002220 e40c292c bf9cf968\n"},
        {"println(hash_fnv());", "Warning: hash_fnv(): argument 1 - expected string, got nothing\nnull\n"},
        {"println(srand(\"x\"));", "Warning: srand(): argument 1 - expected int, got string\nnull\n"},
    });
}

TEST(CoreLibrary, GarbageCollection)
{
    expectScripts({
        {"function make(){ a = {}; b = {a = a}; a.b = b; } make(); make(); println(gc_collect() >= 4);",
            "true\n"},
        // parents: the two containers and the thread whose stack holds `o`; `a` holds it twice
        {"o = {}; a = [o, o]; d = {x = o}; (p, n) = gc_findparents(o);"
         "println(p.size, \" \", n - p.size >= 1, p.find(a) !== null, p.find(d) !== null, p.find(_T) !== "
         "null);",
            "3 truetruetruetrue\n"},
        {"global g = []; x = {g = g}; (p, n) = gc_findparents(g); println(p.find(_G) !== null, p.find(x) !== "
         "null);",
            "truetrue\n"},
        // a shared closure cell makes its value a child of every closure using it
        {"function mk() { var v = {}; return [function() use(v) { return v; }, function() use(v) { return v; "
         "}, v]; }"
         "q = mk(); p = gc_findparents(q[2]); println(p.find(q[0]) !== null, p.find(q[1]) !== null, "
         "p.find(q) !== null);",
            "truetruetrue\n"},
        {"m = {}; c = class({}, m); println(gc_findparents(m).find(c) !== null, gc_findparents(5).size);",
            "true0\n"},
        // parents in marking order: depth first from the stack, bottom to top; the stack holds `p`
        // three times (its variable, the call's register and the argument the call runs with), as on
        // the stock engine
        {"p = {}; q = { child = p }; p.back = q; (a, n) = gc_findparents(p);"
         "println(a.size, a[0] === _T, a[1] === q, n);",
            "2truetrue4\n"},
        {"x = {}; b = {v = x}; c = [x]; d = {w = x}; a = gc_findparents(x);"
         "println(a.size, a[0] === _T, a[1] === b, a[2] === c, a[3] === d);",
            "4truetruetruetrue\n"},
    });
}
