// The operator's console: standard output and standard error. Each line is judged once, whole,
// against the share of whoever caused it, and written with one write(2) under one lock, so that
// lines of different threads never mix and a line is either shown whole or counted as left out.
// What a client can print is bounded by its share; the lines of nobody always go out.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/RateWindow.h"

namespace Brivell {

// One source's share of the console (a player's account, a client address): MaxLines within
// 10 s; lines past that are counted, and the count is said in one line a minute at most.
class ConsoleShare {
public:
    static constexpr size_t MaxLines = 20;
    using Window = RateWindow<MaxLines, 10>;

    explicit ConsoleShare(std::string label)
        : label_(std::move(label))
    {
    }

private:
    friend class Console;
    Window window_; // both under the console's lock
    std::string label_; // names the source in the left-out line: "player 3", "address ::1"
};

enum class ConsoleStream { Out, Err };

// Who a line is charged to: a share, or nobody.
class ConsoleSource {
public:
    explicit ConsoleSource(ConsoleShare* share)
        : share_(share)
    {
    }
    [[nodiscard]] static ConsoleSource nobody() { return ConsoleSource(nullptr); }
    // Whoever is charged on the calling thread now: nobody outside a ConsoleCharge.
    [[nodiscard]] static ConsoleSource charged();
    ConsoleShare* share() const { return share_; }

private:
    ConsoleShare* share_;
};

// While it lives, the calling thread's lines that say ConsoleSource::charged() are charged to
// share (null: nobody). A nested charge takes over until it ends.
class ConsoleCharge {
public:
    explicit ConsoleCharge(ConsoleShare* share);
    ~ConsoleCharge();
    ConsoleCharge(const ConsoleCharge&) = delete;
    ConsoleCharge& operator=(const ConsoleCharge&) = delete;

private:
    ConsoleShare* previous_;
};

class Console {
public:
    using Clock = ConsoleShare::Window::Clock;
    // Shares kept at once. A source that comes back finds its share as it left it, unless it was
    // idle; once this many are in use or busy, further sources share one.
    static constexpr size_t MaxShares = 4096;

    Console(int outFd, int errFd);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The process's console, on descriptors 1 and 2.
    [[nodiscard]] static Console& process();

    // Writes text to the stream, or counts it as one line left out when its source's share is
    // spent. text is whole lines; a line feed is added when the last has none.
    void write(ConsoleSource source, ConsoleStream stream, std::string_view text,
        Clock::time_point now = Clock::now());

    // The share kept under key ("account:hero"), made with label when there is none.
    [[nodiscard]] std::shared_ptr<ConsoleShare> share(const std::string& key, std::string label);
    // The name the left-out line gives the share's source from now on.
    void relabel(ConsoleShare& share, std::string label);
    // One line on standard output, never left out, saying how many of the share's lines were
    // left out when a report is due (final: at once, as its source leaves).
    void reportLeftOut(ConsoleShare& share, bool final, Clock::time_point now = Clock::now());
    // Reports every share whose report is due; shares that nobody holds and that are idle are
    // forgotten.
    void reportLeftOut(Clock::time_point now = Clock::now());
    // Reports what every share left out, due or not: nothing may be left unsaid as the process ends.
    void reportAllLeftOut();

private:
    void writeLocked(ConsoleStream stream, std::string_view text);
    void reportLocked(ConsoleShare& share, bool final, Clock::time_point now);
    void sweepLocked(Clock::time_point now);

    std::mutex lock_;
    int fds_[2];
    std::map<std::string, std::shared_ptr<ConsoleShare>> shares_;
    std::shared_ptr<ConsoleShare> crowd_; // for sources that find every place taken
};

// printf into one line (the line feed is added) on the process's standard output.
void consoleLine(ConsoleSource source, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace Brivell
