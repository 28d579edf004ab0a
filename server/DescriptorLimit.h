// The process's descriptor limit: files, sockets and pipes it may hold open at once.
#pragma once

#include <cstdint>

namespace Brivell {

// Raises the soft limit to the hard one, so that the server is not held to the usual 1,024 when the
// system allows more; the limit in force afterwards.
uint64_t raiseDescriptorLimit();
// The soft limit in force.
[[nodiscard]] uint64_t descriptorLimit();

// An accept() that fails for lack of descriptors or memory leaves the connection in the listener's
// backlog. The listener says so on the console at most once a minute, so a shortage that lasts
// cannot flood it.
class AcceptFailureReport {
public:
    static constexpr int64_t IntervalSeconds = 60;

    explicit AcceptFailureReport(const char* listener)
        : listener_(listener)
    {
    }
    // True when error is such a shortage (EMFILE, ENFILE, ENOBUFS, ENOMEM); its line when due.
    bool report(int error);

private:
    const char* listener_;
    int64_t nextLine_ = 0; // seconds of the monotonic clock
};

} // namespace Brivell
