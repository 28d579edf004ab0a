/*
 * Counts open-file descriptors and held bytes against fixed bounds under one mutex, and wakes
 * threads waiting for room. takeDescriptor hands out a DescriptorHold that gives its descriptor
 * back when destroyed or overwritten. holdBytes refuses anything past the bound, while settleBytes
 * records a client's new total even beyond it. Every give-back bumps givenBack_, which waitForRoom
 * watches.
 */
#include "server/FileServerBudget.h"

#include <utility>

namespace Brivell {

FileServerBudget::FileServerBudget(size_t descriptors, uint64_t bytes)
    : descriptors_(descriptors)
    , bytes_(bytes)
{
}

DescriptorHold::DescriptorHold(DescriptorHold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr))
{
}

DescriptorHold& DescriptorHold::operator=(DescriptorHold&& other) noexcept
{
    // Without this check, a self-move would give back the descriptor it still keeps, and it would
    // be counted back twice later.
    if (this != &other) {
        if (budget_)
            budget_->giveBackDescriptor();
        budget_ = std::exchange(other.budget_, nullptr);
    }
    return *this;
}

DescriptorHold::~DescriptorHold()
{
    if (budget_)
        budget_->giveBackDescriptor();
}

DescriptorHold FileServerBudget::takeDescriptor()
{
    std::lock_guard guard(lock_);
    if (descriptorsTaken_ >= descriptors_)
        return {};
    ++descriptorsTaken_;
    return DescriptorHold(this);
}

void FileServerBudget::giveBackDescriptor()
{
    {
        std::lock_guard guard(lock_);
        --descriptorsTaken_;
        ++givenBack_;
        // givenBack_ still changes, but no one is waiting, so there is no one to notify.
        if (waiting_ == 0)
            return;
    }
    roomMade_.notify_all();
}

bool FileServerBudget::holdBytes(uint64_t n)
{
    std::lock_guard guard(lock_);
    if (bytesHeld_ + n > bytes_)
        return false;
    bytesHeld_ += n;
    return true;
}

void FileServerBudget::settleBytes(uint64_t before, uint64_t now)
{
    if (before == now)
        return;
    {
        std::lock_guard guard(lock_);
        // For example, before 1000 and now 1200 adds 200, even past bytes_.
        bytesHeld_ = bytesHeld_ - before + now;
        // Growth frees nothing, so no waiter is woken.
        if (now > before)
            return;
        ++givenBack_;
        if (waiting_ == 0)
            return;
    }
    roomMade_.notify_all();
}

void FileServerBudget::waitForRoom(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock_);
    // Spurious wake-ups are ignored until givenBack_ changes; a timeout also returns, so callers
    // must try again either way.
    const uint64_t seen = givenBack_;
    ++waiting_;
    roomMade_.wait_for(guard, timeout, [&] { return givenBack_ != seen; });
    --waiting_;
}

} // namespace Brivell
