// What one receiver holds for the others' relays: the latest of each piece of state that waits
// for it while it is behind, and the bytes each sender may still pass on to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/ByteBuffer.h"

namespace Brivell {

// Messages that each say the whole latest state of one thing (a player's position, an entry of the
// shared table): per key only the newest waits, so what waits is bounded by the things, not by how
// often they change.
template <typename Key> class LatestMessages {
public:
    void put(const Key& key, const ByteBuffer& message)
    {
        const auto [it, added] = waiting.try_emplace(key, message);
        if (!added) {
            heldBytes -= it->second.size();
            it->second = message;
        }
        heldBytes += message.size();
    }
    void forget(const Key& key)
    {
        if (const auto it = waiting.find(key); it != waiting.end()) {
            heldBytes -= it->second.size();
            waiting.erase(it);
        }
    }
    [[nodiscard]] bool empty() const { return waiting.empty(); }
    [[nodiscard]] uint64_t bytes() const { return heldBytes; }
    // Every waiting message, emptying the store.
    [[nodiscard]] std::vector<ByteBuffer> take()
    {
        std::vector<ByteBuffer> messages;
        messages.reserve(waiting.size());
        for (auto& [key, message] : waiting)
            messages.push_back(std::move(message));
        waiting.clear();
        heldBytes = 0;
        return messages;
    }

private:
    std::map<Key, ByteBuffer> waiting;
    uint64_t heldBytes = 0;
};

// What each sender may pass on to one receiver: a share of the receiver's drain, refilled
// continuously up to a second's worth, so that one sender's relays cannot take the receiver's whole
// link. A message goes while the sender's balance is not below zero and is charged whole, so that
// one larger than a second's share still goes, as seldom as the share allows.
class SenderShares {
public:
    using Clock = std::chrono::steady_clock;
    // The share of the receiver's drain that one sender may use.
    static constexpr double ShareOfDrain = 0.25;

    [[nodiscard]] bool allows(uint32_t sender, double receiverDrain, Clock::time_point now);
    void charge(uint32_t sender, uint64_t bytes);
    // A sender that left (its id may be given again).
    void forget(uint32_t sender) { balances.erase(sender); }

private:
    struct Balance {
        double bytes;
        Clock::time_point refilled;
    };
    std::unordered_map<uint32_t, Balance> balances;
};

} // namespace Brivell
