/*
 * Orders clients each tick by time they spent lately, ties taken round a ring of ids from next_,
 * and tracks the tick's spending against a per-tick budget. startTick resets the tick and scales
 * old spending, turnOrder sorts, charge records time, hasTimeLeft tests the budget and
 * reachedWithoutTime marks where the next tick's ties start.
 */
#include "server/ClientTurns.h"

#include <algorithm>
#include <tuple>

namespace Brivell {

void ClientTurns::startTick()
{
    spent_ = {};
    nextSet_ = false;
    // Each tick scales every recorded spending by Fading, weighting recent time against older.
    for (auto& [id, spent] : lateSpent_)
        spent *= Fading;
}

std::vector<uint32_t> ClientTurns::turnOrder(std::vector<uint32_t> ids)
{
    std::unordered_map<uint32_t, double> present; // clients that left are forgotten
    for (const uint32_t id : ids)
        if (const auto found = lateSpent_.find(id); found != lateSpent_.end())
            present.emplace(id, found->second);
    lateSpent_.swap(present);
    const auto lastSpent = [this](uint32_t id) {
        const auto found = lateSpent_.find(id);
        return found == lateSpent_.end() ? 0.0 : found->second;
    };
    // Unsigned distance round the ring from next_.
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
        // With next_ 5 and equal time, id 7 is 2 away while 3 wraps to 4294967294, so 7 goes
        // first.
        return std::make_tuple(lastSpent(a), uint32_t(a - next_))
            < std::make_tuple(lastSpent(b), uint32_t(b - next_));
    });
    // When the time reaches everyone, the next tick's ties still start one further round the ring.
    if (!ids.empty())
        next_ = *std::min_element(ids.begin(), ids.end(), [this](uint32_t a, uint32_t b) {
            // next_ becomes one past the id nearest after the old next_; reachedWithoutTime later
            // in the tick overwrites it.
            return uint32_t(a - next_) < uint32_t(b - next_);
        }) + 1;
    return ids;
}

void ClientTurns::charge(uint32_t id, Duration time)
{
    spent_ += time;
    lateSpent_[id] += double(time.count());
}

bool ClientTurns::hasTimeLeft(double share) const
{
    // share scales the tick's budget: with share 0.5 time is left while less than half is spent.
    return spent_ < std::chrono::duration_cast<Duration>(perTick_ * share);
}

void ClientTurns::reachedWithoutTime(uint32_t id)
{
    // Only the first client reached without time in a tick is kept.
    if (nextSet_)
        return;
    next_ = id;
    nextSet_ = true;
}

} // namespace Brivell
