// Main-thread time for all clients' messages together in one tick, and the order in which the
// clients take their turns: those whose messages took least of late first (the time each took,
// fading by a sixteenth a tick), ties in turn round the ring of ids from the first client that the
// last tick's time did not reach. A client the time does not reach falls back until it comes
// first, so clients who keep the time busy cannot starve the others, and one with a few cheap
// messages is not kept waiting behind them.
#pragma once

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Brivell {

class ClientTurns {
public:
    using Duration = std::chrono::nanoseconds;
    static constexpr double Fading = 15.0 / 16.0;

    explicit ClientTurns(Duration perTick)
        : perTick_(perTick)
    {
    }

    // Begins a tick: nothing spent yet, and what each client took of late fades.
    void startTick();
    // The clients with these ids (any order) in the order of this tick's turns.
    [[nodiscard]] std::vector<uint32_t> turnOrder(std::vector<uint32_t> ids);
    void charge(uint32_t id, Duration time);
    // Whether what was spent in this tick is below the given part of its time.
    [[nodiscard]] bool hasTimeLeft(double share = 1.0) const;
    // The walk reached this client with no time left: among equals, its turn comes first next tick.
    void reachedWithoutTime(uint32_t id);
    [[nodiscard]] Duration spent() const { return spent_; }

private:
    Duration perTick_;
    Duration spent_ {};
    std::unordered_map<uint32_t, double> lateSpent_; // nanoseconds, by client
    uint32_t next_ = 0; // the id whose turn comes first among equals
    bool nextSet_ = false; // whether this tick's walk has set next_ already
};

} // namespace Brivell
