// Class files: any lines give a class record or a refusal, and every code block, wrapped as the
// body of the class, goes through the compiler (never run: fuzzed code may loop forever).
#include <cstddef>
#include <cstdint>

#include "engine/GetEngine.h"
#include "engine/MorvaEngine.h"
#include "engine/NpcClass.h"
#include "tests/fuzz/LevelFuzzHost.h"
#include "tests/fuzz/ScriptFuzzSupport.h"

using namespace Brivell;

using Brivell::Fuzz::discard;

namespace {

class FuzzEngine : public MorvaEngine {
public:
    FuzzEngine()
    {
        sgs_SetErrOutputFunc(scriptEngine, discard, nullptr);
        sgs_SetOutputFunc(scriptEngine, discard, nullptr);
    }
    int run(int, char**) override { return 0; }
    void onServerTableChanged(sgs_Variable, sgs_Variable) override { }
};

FuzzEngine& fuzzEngine()
{
    static FuzzEngine engine;
    return engine;
}

} // namespace

// The engine library links the networked objects, which reach their engine through this.
MorvaEngine* Brivell::getEngine() { return &fuzzEngine(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEngine& engine = fuzzEngine();
    NpcClass npcClass("Fuzz");
    std::vector<NpcClassSource> sources;
    if (!npcClass.readLines(fuzzLines(std::string_view(reinterpret_cast<const char*>(data), size)), sources))
        return 0;
    for (const NpcClassSource& source : sources) {
        if (!source.text.empty() && source.text.back() != '\n')
            __builtin_trap(); // every line of a block ends with its line feed
        (void)npcClass.compileClientCode(engine, source.text, false);
    }
    return 0;
}
