#include "server/AddressLimits.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Brivell {

AddressLimits::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr))
    , address_(other.address_)
{
}

AddressLimits::Slot& AddressLimits::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        address_ = other.address_;
    }
    return *this;
}

AddressLimits::Slot::~Slot() { release(); }

void AddressLimits::Slot::release()
{
    if (owner_)
        std::exchange(owner_, nullptr)->giveBack(address_);
}

AddressLimits::AddressLimits(size_t perAddress, size_t total)
    : perAddress_(perAddress)
    , totalLimit_(total)
{
}

AddressLimits::Slot AddressLimits::take(const in6_addr& address)
{
    Address key;
    std::memcpy(key.data(), &address, key.size());
    // One IPv6 host commonly has a whole /64 to itself; an IPv4 client (seen IPv4-mapped) has one.
    if (!IN6_IS_ADDR_V4MAPPED(&address))
        std::fill(key.begin() + 8, key.end(), uint8_t(0));
    std::lock_guard guard(lock_);
    size_t& count = counts_[key];
    if (count >= perAddress_ || total_ >= totalLimit_) {
        if (count == 0)
            counts_.erase(key);
        return {};
    }
    ++count;
    ++total_;
    return Slot(this, key);
}

void AddressLimits::giveBack(const Address& address)
{
    std::lock_guard guard(lock_);
    const auto it = counts_.find(address);
    if (it == counts_.end())
        return;
    --total_;
    if (--it->second == 0)
        counts_.erase(it);
}

} // namespace Brivell
