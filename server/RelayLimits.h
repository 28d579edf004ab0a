// What bounds the messages one client has passed on to others: a byte budget per second, the
// latest state properties waiting for a receiver that is behind, and console notices at most once
// a minute.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/RateWindow.h"

namespace Brivell {

using RelayClock = std::chrono::steady_clock;

// Bytes a sender may pass on, refilled continuously at a rate per second up to one second's worth.
class ByteRateBudget {
public:
    // Takes bytes from the budget; false (and nothing taken) when they are not there.
    [[nodiscard]] bool take(uint64_t bytes, uint64_t perSecond, RelayClock::time_point now);

private:
    double available = -1; // below 0: not started, full at the first use
    RelayClock::time_point refilled;
};

// One forwarded property of a client: its id and its value as the property codec writes it.
struct ForwardedValue {
    uint8_t id;
    ByteBuffer value;
};

// Forwarded properties of other players waiting for a receiver whose output is behind: per sender
// and property only the latest value, so what waits is bounded by the players and properties, and
// the receiver's view of the others is right once they have gone.
class WaitingProperties {
public:
    // value: the property's encoded value, without its id.
    void put(uint32_t senderNetId, uint8_t id, const uint8_t* value, uint32_t size);
    // A sender that left: nothing of it may reach anyone afterwards (its id may be given again).
    void forget(uint32_t senderNetId);
    [[nodiscard]] bool empty() const { return senders.empty(); }
    [[nodiscard]] uint64_t bytes() const { return heldBytes; }
    [[nodiscard]] bool holds(uint32_t senderNetId) const { return senders.contains(senderNetId); }
    [[nodiscard]] std::vector<uint32_t> senderIds() const;
    // The size of the sender's message 7; 0 when nothing of it waits.
    [[nodiscard]] uint32_t messageSize(uint32_t senderNetId) const;
    // The sender's message 7, taken out of the store.
    [[nodiscard]] ByteBuffer takeMessage(uint32_t senderNetId);
    // One message 7 per sender, emptying the store.
    [[nodiscard]] std::vector<ByteBuffer> takeMessages();

private:
    std::map<uint32_t, std::map<uint8_t, std::vector<uint8_t>>> senders;
    uint64_t heldBytes = 0;
};

} // namespace Brivell
