// How fast a client takes what it is sent: bytes that left the socket's queue per second, measured
// while something waited in it all along (then the client's link, not the server, set the pace),
// and never less than what it took in the last second: a client that stops reading for a moment
// and then takes everything at once keeps up, though the moments in which it waited measure nothing.
#pragma once

#include <cstdint>
#include <optional>

namespace Brivell {

class DrainMeter {
public:
    // A measurement is made of this much time during which the queue never ran empty.
    static constexpr double WindowSeconds = 0.5;
    // Time without a full queue after which the rate is taken to be twice what was measured,
    // so that a link that got faster (or a passing jam) does not hold the client back for good.
    static constexpr double ProbeSeconds = 1.0;
    // Faster than this, the client keeps up with anything the server sends: no rate is known.
    static constexpr double Unbounded = 1024.0 * 1024 * 1024;
    // The least rate a probe starts from: a client that took nothing for a while and then caught up
    // is not held at nothing.
    static constexpr double ProbeFloor = 4096;
    // The time over which what the client took, busy or not, is counted.
    static constexpr double ThroughputSeconds = 1.0;

    // seconds of time in which drained bytes left the queue; busy: the queue held bytes from the
    // start of that time to its end.
    void record(double seconds, uint64_t drained, bool busy);
    // Bytes a second; none until the queue has stayed full for a whole window.
    [[nodiscard]] std::optional<double> bytesPerSecond() const;
    // The last rate measured above nothing (nothing shows a client that stopped, not its link),
    // which probes leave as it is: what may enter the socket at once is sized to it, as a probe's
    // guess that turns out wrong would hold everything queued after it for that long. None once
    // the probes have made the rate unknown.
    [[nodiscard]] std::optional<double> measuredBytesPerSecond() const;

private:
    double rate = -1; // below 0: not known
    double measured = -1;
    double busyTime = 0;
    uint64_t busyBytes = 0;
    double idleTime = 0;
    double throughput = 0; // bytes a second taken in the last whole ThroughputSeconds
    double spanTime = 0;
    uint64_t spanBytes = 0;
};

} // namespace Brivell
