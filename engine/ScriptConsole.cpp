#include "engine/ScriptConsole.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/Console.h"

namespace Brivell {

namespace {

// Text of a line not yet ended, per script context and stream: a script prints a line in pieces
// (print's arguments, then println's line feed) and another context may print in between.
class PartialLines {
public:
    // A longer unfinished line goes out as it is, so a script printing without line feeds holds
    // no more than this.
    static constexpr size_t MaxPartialBytes = 4096;
    // Unfinished lines kept at once; one more sends out the oldest context's first.
    static constexpr size_t MaxPartials = 64;

    void write(sgs_Context* C, ConsoleStream stream, std::string_view text)
    {
        std::string complete;
        {
            std::lock_guard guard(lock_);
            const auto key = std::make_pair(C, stream);
            auto held = partials_.find(key);
            if (held == partials_.end()) {
                if (partials_.size() >= MaxPartials) {
                    Console::process().write(
                        ConsoleSource::charged(), partials_.begin()->first.second, partials_.begin()->second);
                    partials_.erase(partials_.begin());
                }
                held = partials_.emplace(key, std::string()).first;
            }
            std::string& partial = held->second;
            partial.append(text);
            const size_t end = partial.rfind('\n');
            if (end != std::string::npos) {
                complete = partial.substr(0, end + 1);
                partial.erase(0, end + 1);
            }
            if (partial.size() > MaxPartialBytes)
                complete += std::exchange(partial, std::string()) + '\n';
            if (partial.empty())
                partials_.erase(held);
        }
        // Complete lines of one piece are judged together: an engine message comes whole, with
        // the lines of the calls that led to it.
        if (!complete.empty())
            Console::process().write(ConsoleSource::charged(), stream, complete);
    }

private:
    std::mutex lock_;
    std::map<std::pair<sgs_Context*, ConsoleStream>, std::string> partials_;
};

PartialLines& partialLines()
{
    // Never destroyed: engines may print until the process ends.
    static PartialLines* const lines = new PartialLines();
    return *lines;
}

void writeOut(void*, sgs_Context* C, const void* text, size_t size)
{
    partialLines().write(C, ConsoleStream::Out, std::string_view(static_cast<const char*>(text), size));
}

void writeErr(void*, sgs_Context* C, const void* text, size_t size)
{
    partialLines().write(C, ConsoleStream::Err, std::string_view(static_cast<const char*>(text), size));
}

} // namespace

void printScriptOutputOnConsole(sgs_Context* C)
{
    sgs_SetOutputFunc(C, writeOut, nullptr);
    sgs_SetErrOutputFunc(C, writeErr, nullptr);
}

} // namespace Brivell
