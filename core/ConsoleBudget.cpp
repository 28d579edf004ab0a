#include "core/ConsoleBudget.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Brivell {

namespace {

// The allowance that the lines of this thread are charged to; none outside a ConsoleCharge.
thread_local ConsoleAllowance* charged = nullptr;

// One charged stream. A line is judged when its first byte is written and kept or left out whole,
// however the stream cuts it into writes. The stream's own lock guards these fields: the C library
// holds it around every call of write below.
struct ChargedConsole {
    int fd;
    bool midLine = false;
    bool shown = true;
};

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a console that cannot be written loses the text, as a closed one would
        data += n;
        size -= size_t(n);
    }
}

ssize_t writeCharged(void* cookie, const char* data, size_t size)
{
    auto& console = *static_cast<ChargedConsole*>(cookie);
    size_t at = 0;
    while (at < size) {
        if (!console.midLine) {
            console.shown = !charged || charged->admitLine(ConsoleAllowance::Clock::now());
            console.midLine = true;
        }
        const void* newline = std::memchr(data + at, '\n', size - at);
        const size_t end = newline ? size_t(static_cast<const char*>(newline) - data) + 1 : size;
        if (console.shown)
            writeAll(console.fd, data + at, end - at);
        console.midLine = newline == nullptr;
        at = end;
    }
    return ssize_t(size);
}

int closeCharged(void* cookie)
{
    delete static_cast<ChargedConsole*>(cookie);
    return 0;
}

} // namespace

bool ConsoleAllowance::admitLine(Clock::time_point now)
{
    // With the ring full, next_ is the oldest of the last MaxLines lines printed.
    if (count_ == MaxLines && now - printed_[next_] < Window) {
        if (leftOut_++ == 0)
            firstLeftOut_ = now;
        return false;
    }
    printed_[next_] = now;
    next_ = (next_ + 1) % MaxLines;
    if (count_ < MaxLines)
        ++count_;
    return true;
}

uint64_t ConsoleAllowance::takeLeftOut(Clock::time_point now, bool final)
{
    if (leftOut_ == 0 || (!final && now - firstLeftOut_ < ReportInterval))
        return 0;
    const uint64_t reported = leftOut_;
    leftOut_ = 0;
    return reported;
}

ConsoleCharge::ConsoleCharge(ConsoleAllowance& allowance)
    : previous_(charged)
{
    charged = &allowance;
}

ConsoleCharge::~ConsoleCharge() { charged = previous_; }

FILE* openChargedConsole(int fd)
{
    auto* console = new ChargedConsole {fd};
    const cookie_io_functions_t functions {nullptr, writeCharged, nullptr, closeCharged};
    FILE* stream = fopencookie(console, "w", functions);
    if (!stream)
        delete console;
    return stream;
}

bool chargeConsoleLines()
{
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* out = openChargedConsole(STDOUT_FILENO);
    FILE* err = openChargedConsole(STDERR_FILENO);
    if (!out || !err || std::setvbuf(out, nullptr, _IOLBF, BUFSIZ) != 0
        || std::setvbuf(err, nullptr, _IONBF, 0) != 0) {
        for (FILE* stream : {out, err})
            if (stream)
                std::fclose(stream);
        return false;
    }
    // The standard streams stay open, unused: the descriptors are the charged streams' now.
    stdout = out;
    stderr = err;
    return true;
}

} // namespace Brivell
