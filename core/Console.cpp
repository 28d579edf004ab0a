#include "core/Console.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace Brivell {

namespace {

// The share that the calling thread's lines are charged to; none outside a ConsoleCharge.
thread_local ConsoleShare* chargedShare = nullptr;

} // namespace

ConsoleSource ConsoleSource::charged() { return ConsoleSource(chargedShare); }

ConsoleCharge::ConsoleCharge(ConsoleShare* share)
    : previous_(chargedShare)
{
    chargedShare = share;
}

ConsoleCharge::~ConsoleCharge() { chargedShare = previous_; }

Console::Console(int outFd, int errFd)
    : fds_ {outFd, errFd}
{
}

Console& Console::process()
{
    // Never destroyed: detached threads may print while the process exits.
    static Console* const console = new Console(STDOUT_FILENO, STDERR_FILENO);
    return *console;
}

void Console::write(ConsoleSource source, ConsoleStream stream, std::string_view text, Clock::time_point now)
{
    std::string withFeed;
    if (text.empty() || text.back() != '\n') {
        withFeed.reserve(text.size() + 1);
        withFeed.append(text).push_back('\n');
        text = withFeed;
    }
    std::lock_guard guard(lock_);
    if (source.share() && !source.share()->window_.take(now))
        return;
    writeLocked(stream, text);
}

// Under the lock, so that a line longer than a pipe writes atomically stays whole too.
void Console::writeLocked(ConsoleStream stream, std::string_view text)
{
    const int fd = fds_[stream == ConsoleStream::Out ? 0 : 1];
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a console that cannot be written loses the text, as a closed one would
        text.remove_prefix(size_t(n));
    }
}

std::shared_ptr<ConsoleShare> Console::share(const std::string& key, std::string label)
{
    std::lock_guard guard(lock_);
    if (const auto found = shares_.find(key); found != shares_.end())
        return found->second;
    if (shares_.size() >= MaxShares)
        sweepLocked(Clock::now());
    if (shares_.size() >= MaxShares) {
        if (!crowd_)
            crowd_ = std::make_shared<ConsoleShare>("clients beyond the console's count of shares");
        return crowd_;
    }
    return shares_.emplace(key, std::make_shared<ConsoleShare>(std::move(label))).first->second;
}

void Console::relabel(ConsoleShare& share, std::string label)
{
    std::lock_guard guard(lock_);
    share.label_ = std::move(label);
}

void Console::reportLeftOut(ConsoleShare& share, bool final, Clock::time_point now)
{
    std::lock_guard guard(lock_);
    reportLocked(share, final, now);
}

void Console::reportLeftOut(Clock::time_point now)
{
    std::lock_guard guard(lock_);
    sweepLocked(now);
    if (crowd_)
        reportLocked(*crowd_, false, now);
}

void Console::reportAllLeftOut()
{
    std::lock_guard guard(lock_);
    const Clock::time_point now = Clock::now();
    for (const auto& [key, share] : shares_)
        reportLocked(*share, true, now);
    if (crowd_)
        reportLocked(*crowd_, true, now);
}

void Console::reportLocked(ConsoleShare& share, bool final, Clock::time_point now)
{
    const uint64_t leftOut = share.window_.takeRefused(now, final);
    if (leftOut == 0)
        return;
    char line[160];
    const int n = std::snprintf(line, sizeof line, "Left out %llu console lines caused by %s\n",
        static_cast<unsigned long long>(leftOut), share.label_.c_str());
    writeLocked(ConsoleStream::Out, std::string_view(line, std::min(size_t(n), sizeof line - 1)));
}

// A share is forgotten only when nobody holds it (nobody can take it without the lock) and
// forgetting it changes nothing: nothing in its window, nothing left to report.
void Console::sweepLocked(Clock::time_point now)
{
    for (auto it = shares_.begin(); it != shares_.end();) {
        reportLocked(*it->second, false, now);
        if (it->second.use_count() == 1 && it->second->window_.isIdle(now))
            it = shares_.erase(it);
        else
            ++it;
    }
}

void consoleLine(ConsoleSource source, const char* format, ...)
{
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small - 1, format, args);
    va_end(args);
    std::string text;
    if (n >= 0 && size_t(n) < sizeof small - 1) {
        small[n] = '\n';
        text.assign(small, size_t(n) + 1);
    } else if (n >= 0) {
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.back() = '\n';
    }
    va_end(again);
    Console::process().write(source, ConsoleStream::Out, text);
}

} // namespace Brivell
