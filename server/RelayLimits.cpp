#include "server/RelayLimits.h"

#include <algorithm>

#include "core/MessageTypes.h"

namespace Brivell {

bool OncePerMinute::take(RelayClock::time_point now)
{
    if (last && now - *last < std::chrono::minutes(1))
        return false;
    last = now;
    return true;
}

bool ByteRateBudget::take(uint64_t bytes, uint64_t perSecond, RelayClock::time_point now)
{
    const double capacity = double(perSecond);
    if (available < 0) {
        available = capacity;
    } else {
        const double seconds = std::chrono::duration<double>(now - refilled).count();
        available = std::min(capacity, available + seconds * capacity);
    }
    refilled = now;
    if (double(bytes) > available)
        return false;
    available -= double(bytes);
    return true;
}

void WaitingProperties::put(uint32_t senderNetId, uint8_t id, const uint8_t* value, uint32_t size)
{
    std::vector<uint8_t>& held = senders[senderNetId][id];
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

std::vector<ByteBuffer> WaitingProperties::takeMessages()
{
    std::vector<ByteBuffer> messages;
    for (const auto& [netId, values] : senders) {
        ByteBuffer& message = messages.emplace_back(SERVER_PACKET_PROPERTIES);
        message.writeU24(netId);
        for (const auto& [id, value] : values) {
            message.writeU8(id);
            message.append(value.data(), uint32_t(value.size()));
        }
    }
    senders.clear();
    heldBytes = 0;
    return messages;
}

} // namespace Brivell
