/*
 * Reads the process's open-descriptor soft limit with getrlimit and lifts it to the hard limit
 * when it can; reports descriptor or memory shortages at accept at most once a minute.
 */
#include "server/DescriptorLimit.h"
#include "core/Console.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace Brivell {

uint64_t raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        // On failure the old soft limit is put back, so the value returned is the one actually in
        // force.
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            limit.rlim_cur = before;
    }
    return uint64_t(limit.rlim_cur);
}

uint64_t descriptorLimit()
{
    rlimit limit {};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? uint64_t(limit.rlim_cur) : 0;
}

bool AcceptFailureReport::report(int error)
{
    if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM)
        return false;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // nextLine_ starts at 0, so the first shortage is reported at once.
    if (now >= nextLine_) {
        nextLine_ = now + IntervalSeconds;
        consoleLine(ConsoleSource::nobody(),
            "%s cannot accept connections: %s; they wait (said once a minute)", listener_, strerror(error));
    }
    return true;
}

} // namespace Brivell
