// How often one source may do something: at most Limit times within any WindowSeconds, what is
// refused counted, and the count reported at most once a minute. Console shares, relay notices
// and the UDP key guard keep their rates with it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Brivell {

template <size_t Limit, int64_t WindowSeconds> class RateWindow {
    static_assert(Limit > 0 && WindowSeconds > 0);

public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration Window = std::chrono::seconds(WindowSeconds);
    static constexpr Clock::duration ReportInterval = std::chrono::minutes(1);

    // Takes a place for one event now: false, and the event counted as refused, when Limit
    // events took one within the window already.
    [[nodiscard]] bool take(Clock::time_point now)
    {
        // With the ring full, next_ is the oldest of the last Limit events taken.
        if (count_ == Limit && now - taken_[next_] < Window) {
            if (refused_++ == 0)
                firstRefused_ = now;
            return false;
        }
        taken_[next_] = now;
        next_ = (next_ + 1) % Limit;
        if (count_ < Limit)
            ++count_;
        return true;
    }

    // The events refused since the last report when a report is due (a ReportInterval after the
    // first of them, or at once when final), and 0 otherwise. Each is reported once.
    [[nodiscard]] uint64_t takeRefused(Clock::time_point now, bool final)
    {
        if (refused_ == 0 || (!final && now - firstRefused_ < ReportInterval))
            return 0;
        const uint64_t reported = refused_;
        refused_ = 0;
        return reported;
    }

    // Nothing taken within the window and nothing refused left to report: forgetting it now
    // changes nothing.
    [[nodiscard]] bool isIdle(Clock::time_point now) const
    {
        if (refused_ > 0)
            return false;
        const size_t newest = (next_ + Limit - 1) % Limit;
        return count_ == 0 || now - taken_[newest] >= Window;
    }

private:
    std::array<Clock::time_point, Limit> taken_ {};
    size_t count_ = 0;
    size_t next_ = 0;
    uint64_t refused_ = 0;
    Clock::time_point firstRefused_ {};
};

// Whether a line about one client may be printed now: once a minute at most.
using OncePerMinute = RateWindow<1, 60>;

} // namespace Brivell
