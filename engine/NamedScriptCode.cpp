#include "engine/NamedScriptCode.h"

#include <cstring>
#include <optional>

#include "core/Console.h"

namespace Brivell {

namespace {

// The code that evalNamed hands the engine's file loader under its name; every other file goes
// to the loader that was there before.
struct NamedFile {
    const std::string& name;
    std::string_view code;
    sgs_ScriptFSFunc savedFunc;
    void* savedData;
};

SGSRESULT serveNamedFile(void* data, sgs_Context* C, int op, sgs_ScriptFSData* request)
{
    const NamedFile& file = *static_cast<const NamedFile*>(data);
    const bool ours = op == SGS_SFS_FILE_READ || op == SGS_SFS_FILE_CLOSE
        ? request->userhandle == &file
        : request->filename && file.name == request->filename;
    if (!ours)
        return file.savedFunc(file.savedData, C, op, request);
    switch (op) {
    case SGS_SFS_FILE_EXISTS: return SGS_SUCCESS;
    case SGS_SFS_FILE_OPEN:
        request->userhandle = const_cast<NamedFile*>(&file);
        request->size = file.code.size();
        return SGS_SUCCESS;
    case SGS_SFS_FILE_READ:
        if (!file.code.empty())
            std::memcpy(request->output, file.code.data(), file.code.size());
        return SGS_SUCCESS;
    case SGS_SFS_FILE_CLOSE: return SGS_SUCCESS;
    default: return SGS_ENOTSUP;
    }
}

} // namespace

CompileMessagesNamed::CompileMessagesNamed(sgs_Context* C, std::string_view name)
    : context(C)
    , prefix(std::string(name) + ": ")
{
    sgs_GetErrOutputFunc(C, &savedFunc, &savedData);
    outputFunc = savedFunc;
    outputData = savedData;
    // Code compiled while named code runs (a class made by the server script) carries its own
    // name alone.
    if (outputFunc == write) {
        const auto& outer = *static_cast<const CompileMessagesNamed*>(outputData);
        outputFunc = outer.outputFunc;
        outputData = outer.outputData;
    }
    sgs_SetErrOutputFunc(C, write, this);
}

CompileMessagesNamed::~CompileMessagesNamed() { sgs_SetErrOutputFunc(context, savedFunc, savedData); }

// A message of running code starts with its frame lines ("- ..."); a compilation's has none.
void CompileMessagesNamed::write(void* self, sgs_Context* C, const void* text, size_t size)
{
    const auto& named = *static_cast<const CompileMessagesNamed*>(self);
    std::string message(static_cast<const char*>(text), size);
    const bool isRunTimeMessage = message.starts_with("- ");
    if (!isRunTimeMessage)
        message.insert(0, named.prefix);
    // A compilation's messages are about the world's own code, reported once per run: no client's
    // share may hide them.
    std::optional<ConsoleCharge> worldCode;
    if (!isRunTimeMessage)
        worldCode.emplace(nullptr);
    if (named.outputFunc == SGSOUTPUTFN_DEFAULT)
        Console::process().write(ConsoleSource::charged(), ConsoleStream::Err, message);
    else if (named.outputFunc)
        named.outputFunc(named.outputData, C, message.data(), message.size());
}

bool compileNamed(sgs_Context* C, std::string_view name, std::string_view source, std::string& chunk)
{
    const CompileMessagesNamed named(C, name);
    char* compiled = nullptr;
    size_t size = 0;
    if (SGS_FAILED(sgs_Compile(C, source.data(), source.size(), &compiled, &size)))
        return false;
    chunk.assign(compiled, size);
    sgs_Free(C, compiled);
    return true;
}

int evalNamed(sgs_Context* C, const std::string& name, std::string_view code)
{
    NamedFile file {name, code, nullptr, nullptr};
    sgs_GetScriptFSFunc(C, &file.savedFunc, &file.savedData);
    sgs_SetScriptFSFunc(C, serveNamedFile, &file);
    int result;
    {
        const CompileMessagesNamed named(C, name);
        result = sgs_EvalFile(C, name.c_str());
    }
    sgs_SetScriptFSFunc(C, file.savedFunc, file.savedData);
    return result;
}

} // namespace Brivell
