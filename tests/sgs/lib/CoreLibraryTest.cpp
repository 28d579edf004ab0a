#include "tests/sgs/lib/ScriptHarness.h"

using namespace Brivell::sgs;

TEST(CoreLibrary, TimeRandomAndHashing)
{
    expectScripts({
        {"t = ftime(); println(typeof(t), ftime() >= t);", "realtrue\n"},
        {"srand(5); a = rand(); b = randf(); srand(5); println(a == rand(), b == randf(), a >= 0 && a <= RAND_MAX, b >= 0 && b <= 1);",
         "truetruetruetrue\n"},
        {"println(hash_fnv(\"\"), \" \", hash_fnv(\"a\"), \" \", hash_fnv(\"a\", true), \" \", hash_fnv(\"foobar\", true));",
         "2166136261 3826002220 e40c292c bf9cf968\n"},
        {"println(hash_fnv());", "Warning: hash_fnv(): argument 1 - expected string, got nothing\nnull\n"},
        {"println(srand(\"x\"));", "Warning: srand(): argument 1 - expected int, got string\nnull\n"},
    });
}

TEST(CoreLibrary, GarbageCollection)
{
    expectScripts({
        {"function make(){ a = {}; b = {a = a}; a.b = b; } make(); make(); println(gc_collect() >= 4);", "true\n"},
    });
}
