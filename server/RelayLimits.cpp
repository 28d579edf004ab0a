/*
 * The byte budget refills by the time that has passed. The waiting store keeps only the newest
 * encoded value per sender and property, with a running byte total, and turns what waits for a
 * sender into one properties message.
 */
#include "server/RelayLimits.h"

#include <algorithm>

#include "core/MessageTypes.h"

namespace Brivell {

bool ByteRateBudget::take(uint64_t bytes, uint64_t perSecond, RelayClock::time_point now)
{
    const double capacity = double(perSecond);
    // The first use starts full, so a budget of 1000 a second takes 1000 bytes at once.
    if (available < 0) {
        available = capacity;
    } else {
        const double seconds = std::chrono::duration<double>(now - refilled).count();
        available = std::min(capacity, available + seconds * capacity);
    }
    refilled = now;
    // A refusal takes nothing but still moves the refill time, so the time before it has already
    // been counted.
    if (double(bytes) > available)
        return false;
    available -= double(bytes);
    return true;
}

void WaitingProperties::put(uint32_t senderNetId, uint8_t id, const uint8_t* value, uint32_t size)
{
    std::vector<uint8_t>& held = senders[senderNetId][id];
    // The total swaps the old size for the new one: replacing 10 held bytes with 4 lowers it by 6.
    heldBytes = heldBytes - held.size() + size;
    held.assign(value, value + size);
}

void WaitingProperties::forget(uint32_t senderNetId)
{
    const auto sender = senders.find(senderNetId);
    if (sender == senders.end())
        return;
    for (const auto& [id, value] : sender->second)
        heldBytes -= value.size();
    senders.erase(sender);
}

std::vector<uint32_t> WaitingProperties::senderIds() const
{
    std::vector<uint32_t> ids;
    ids.reserve(senders.size());
    for (const auto& [netId, values] : senders)
        ids.push_back(netId);
    return ids;
}

uint32_t WaitingProperties::messageSize(uint32_t senderNetId) const
{
    const auto sender = senders.find(senderNetId);
    if (sender == senders.end())
        return 0;
    // The size starts at four bytes for what precedes the values, the three-byte sender id among
    // them; each property then adds one id byte plus its value.
    uint32_t size = 4;
    for (const auto& [id, value] : sender->second)
        size += 1 + uint32_t(value.size());
    return size;
}

ByteBuffer WaitingProperties::takeMessage(uint32_t senderNetId)
{
    ByteBuffer message(SERVER_PACKET_PROPERTIES);
    message.writeU24(senderNetId);
    if (const auto sender = senders.find(senderNetId); sender != senders.end()) {
        for (const auto& [id, value] : sender->second) {
            message.writeU8(id);
            message.append(value.data(), uint32_t(value.size()));
        }
        forget(senderNetId);
    }
    return message;
}

std::vector<ByteBuffer> WaitingProperties::takeMessages()
{
    std::vector<ByteBuffer> messages;
    // The ids are copied first because takeMessage erases the sender from the map being walked.
    for (const uint32_t netId : senderIds())
        messages.push_back(takeMessage(netId));
    return messages;
}

} // namespace Brivell
