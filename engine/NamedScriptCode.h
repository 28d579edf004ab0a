// Script code under a name of its own ("serverscript.sgs", "Door.npc", "level1.nw:3,4"), so that
// the engine's compile errors and run-time errors say where they are. The engine names compiled
// functions after the file being evaluated but leaves its compile messages nameless ("[line 2]
// ..."); these helpers give both the name through its public interface.
#pragma once

#include <string>
#include <string_view>

#include "sgs/sgscript.h"

namespace Brivell {

// While it lives, the engine's messages that come from no running script (those of a compilation)
// start with "<name>: ". One at a time: the engine's error output is shared by every context.
class CompileMessagesNamed {
public:
    CompileMessagesNamed(sgs_Context* C, std::string_view name);
    ~CompileMessagesNamed();
    CompileMessagesNamed(const CompileMessagesNamed&) = delete;
    CompileMessagesNamed& operator=(const CompileMessagesNamed&) = delete;

private:
    static void write(void* self, sgs_Context* C, const void* text, size_t size);

    sgs_Context* context;
    std::string prefix;
    sgs_OutputFunc savedFunc = nullptr; // put back at the end
    void* savedData = nullptr;
    sgs_OutputFunc outputFunc = nullptr; // where messages go
    void* outputData = nullptr;
};

// Compiles source into a stock chunk, its messages named. False, with chunk untouched, when it
// does not compile.
[[nodiscard]] bool compileNamed(
    sgs_Context* C, std::string_view name, std::string_view source, std::string& chunk);

// Evaluates code (source or a compiled chunk) on C as the file `name`, with its messages named:
// the functions it defines report run-time errors in `name`. The result is sgs_EvalFile's.
int evalNamed(sgs_Context* C, const std::string& name, std::string_view code);

} // namespace Brivell
