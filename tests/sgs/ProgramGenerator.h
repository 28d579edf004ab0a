// Random SGScript programs for the differential test against the stock engine: one seed gives one
// program, the same on every platform, whose output depends on nothing but the engine (no time, no
// addresses, no C rand(), no order of equal sort elements).
// The stock engine's own faults that ours mends on purpose are never generated. Constructs where
// ours still differs by mistake are generated only when their switch is on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Brivell::Testing {

struct GeneratorSwitches {
    bool thisOfIndexCall = true; // o["m"]() and (o.m)(), which pass no `this`
    bool decltree = true; // decltree classes
    bool literalCapacity = true; // the capacity of arrays built from literals
    bool cycleCollection = true; // the count gc_collect() frees after cycles left in a function's registers
    bool stockOnlyStatements = true; // `x = a ++ b;`, `++f();`, `sync;` and other odd stock forms
    bool dottedNumbers = true; // `1.2.3`, `1..2`, which do not compile
    bool arrayDotIndex = true; // `a.1` on an array
    bool unsetNullKey = true; // unset(d, null)
    bool truncatedUnserialize = true; // unserialize() of a cut-off record
    bool sysApplyErrors = true; // sys_apply with bad arguments: named "apply" by stock
    bool compileMessages = true; // exact compile messages of malformed code
    // found by this test:
    bool endedSubthreadState = true; // a subthread its end-event stopped, which keeps its frames
    bool valueAssignment = true; // `f(x) = 1;`, `a + b = 1;`, `-x = 1;`: evaluated, nothing stored
    bool keywordFunctionName = true; // damage that makes `function if(){}`, which does not compile
    bool replaceNullMessage = true; // string_replace(s, "a", null): stock says "expected string"
    bool explicitMinInt = true; // an INT64_MIN count or end given to string_part, string_cut, ...
    bool formatItemZero = true; // string_format's item {0}, the format string itself
    bool utf8OffsetFrom = true; // string_utf8_offset from a negative start or the string's end
    bool longStringDump = true; // dumpvar of a string cut at 512 bytes
    bool deepModeTwo = true; // serialize(v, 2) of data nested 256 deep and more
    bool endOfCodeMessages = true; // compile messages of a construct cut off at the end of the code
};

// The switches by name, as BRIVELL_SGS_DIFF_SWITCHES lists them; false for an unknown name.
bool setGeneratorSwitch(GeneratorSwitches& switches, std::string_view name);
std::vector<std::string> generatorSwitchNames();

struct GeneratedProgram {
    std::string source;
    bool malformed = false; // damaged on purpose: compile messages are compared, not a run
    bool cutShort = false; // damaged by ending in the middle of a construct
};

GeneratedProgram generateProgram(uint64_t seed, const GeneratorSwitches& switches);

} // namespace Brivell::Testing
