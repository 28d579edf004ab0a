// The console's share of one client. Lines that the main thread prints while it works for a client
// (its messages, the scripts they run, its player's update) are charged to that client: past
// MaxLines within Window they are counted instead of printed, and what was left out is reported
// at most once per ReportInterval, so that no client can fill the operator's console or disk.
// Lines of other threads, and lines printed while no client is charged, always go out.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Brivell {

class ConsoleAllowance {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t MaxLines = 20;
    static constexpr Clock::duration Window = std::chrono::seconds(10);
    static constexpr Clock::duration ReportInterval = std::chrono::minutes(1);

    // Whether one more line may be printed now; one that may not is counted as left out.
    [[nodiscard]] bool admitLine(Clock::time_point now);
    // The lines left out since the last report when a report is due (a ReportInterval after the
    // first of them, or at once when final: the client leaves), and 0 otherwise. Each is reported
    // once.
    [[nodiscard]] uint64_t takeLeftOut(Clock::time_point now, bool final);

private:
    // The times of the last MaxLines lines printed, oldest at next_.
    std::array<Clock::time_point, MaxLines> printed_ {};
    size_t count_ = 0;
    size_t next_ = 0;
    uint64_t leftOut_ = 0;
    Clock::time_point firstLeftOut_ {};
};

// While it lives, the lines the calling thread writes to a charged console stream are charged to
// the allowance (a nested charge takes over until it ends).
class ConsoleCharge {
public:
    explicit ConsoleCharge(ConsoleAllowance& allowance);
    ~ConsoleCharge();
    ConsoleCharge(const ConsoleCharge&) = delete;
    ConsoleCharge& operator=(const ConsoleCharge&) = delete;

private:
    ConsoleAllowance* previous_;
};

// A stream writing to fd that leaves out, whole, each line begun while the writing thread's charge
// is spent. Null when it cannot be made.
[[nodiscard]] FILE* openChargedConsole(int fd);

// Standard output (line-buffered) and standard error (unbuffered) become charged console streams;
// false, leaving both as they were, when that is not possible.
[[nodiscard]] bool chargeConsoleLines();

} // namespace Brivell
