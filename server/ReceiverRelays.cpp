/*
 * Each sender has a balance that refills toward one second's share of the receiver's drain. Each
 * message is charged in full, so a balance may go below zero.
 */
#include "server/ReceiverRelays.h"

#include <algorithm>

namespace Brivell {

bool SenderShares::allows(uint32_t sender, double receiverDrain, Clock::time_point now)
{
    const double perSecond = receiverDrain * ShareOfDrain;
    const auto [it, added] = balances.try_emplace(sender, Balance {perSecond, now});
    Balance& balance = it->second;
    if (!added) {
        const double seconds = std::chrono::duration<double>(now - balance.refilled).count();
        // A drain of 8000 gives 2000 a second, so a balance of -500 is back at 500 after half a
        // second.
        balance.bytes = std::min(perSecond, balance.bytes + seconds * perSecond);
        balance.refilled = now;
    }
    return balance.bytes >= 0;
}

void SenderShares::charge(uint32_t sender, uint64_t bytes)
{
    if (const auto it = balances.find(sender); it != balances.end())
        it->second.bytes -= double(bytes);
}

} // namespace Brivell
