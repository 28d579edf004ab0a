/*
 * Counts connection places per address key and in total under one mutex. take returns a Slot
 * carrying the owner and an id; destroying or reassigning the Slot hands the id to giveBack. When
 * the total is reached, placeToFree picks a victim among holders, which are ordered by id, limited
 * to those with an evict function.
 */
#include "server/AddressLimits.h"

#include <arpa/inet.h>
#include <cstring>
#include <utility>

namespace Brivell {

AddressLimits::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr))
    , address_(other.address_)
    , id_(other.id_)
{
}

AddressLimits::Slot& AddressLimits::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        // The slot's own place goes back before it takes over the other's.
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        address_ = other.address_;
        id_ = other.id_;
    }
    return *this;
}

AddressLimits::Slot::~Slot() { release(); }

void AddressLimits::Slot::release()
{
    // owner_ is cleared before giveBack, so a second release does nothing.
    if (owner_)
        std::exchange(owner_, nullptr)->giveBack(id_);
}

AddressLimits::AddressLimits(size_t perAddress, size_t total)
    : perAddress_(perAddress)
    , totalLimit_(total)
{
}

AddressLimits::Address AddressLimits::keyOf(const in6_addr& address)
{
    Address key;
    std::memcpy(key.data(), &address, key.size());
    // One IPv6 host commonly has a whole /64 to itself; an IPv4 client (seen IPv4-mapped) has one.
    if (!IN6_IS_ADDR_V4MAPPED(&address))
        std::fill(key.begin() + 8, key.end(), uint8_t(0));
    return key;
}

std::string AddressLimits::describe(const Address& key)
{
    in6_addr address;
    std::memcpy(&address, key.data(), key.size());
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address, text, sizeof text);
    // Only the keys cut to their first 8 bytes get "/64".
    return IN6_IS_ADDR_V4MAPPED(&address) ? text : std::string(text) + "/64";
}

AddressLimits::Slot AddressLimits::take(const in6_addr& address, std::function<void()> evict)
{
    const Address key = keyOf(address);
    std::lock_guard guard(lock_);
    const auto count = counts_.find(key);
    // The per-address cap comes first: an address at its limit is refused even when eviction could
    // free a place.
    if (count != counts_.end() && count->second >= perAddress_)
        return {};
    if (holders_.size() >= totalLimit_) {
        const auto victim = placeToFree(
            holders_, key, [](const auto& entry) { return entry.second.address; },
            [](const auto& entry) { return bool(entry.second.evict); });
        // No victim when the newcomer's address already holds as many as any other, or when none
        // of the most-holding address's places has an evict function.
        if (victim == holders_.end())
            return {};
        victim->second.evict();
        // The lock is already held, hence the locked variant; the victim's Slot later finds its id
        // gone and gives back nothing.
        giveBackLocked(victim->first);
    }
    // Ids only grow, so holders_ in id order lists places oldest first.
    const uint64_t id = nextId_++;
    holders_.emplace(id, Holder {key, std::move(evict)});
    // operator[] starts a new key's count at 0.
    ++counts_[key];
    return Slot(this, key, id);
}

void AddressLimits::giveBack(uint64_t id)
{
    std::lock_guard guard(lock_);
    giveBackLocked(id);
}

void AddressLimits::giveBackLocked(uint64_t id)
{
    const auto holder = holders_.find(id);
    if (holder == holders_.end())
        return; // evicted before
    const auto count = counts_.find(holder->second.address);
    // Every holder's key has a count, as take raises it with each holder; at zero the key goes, so
    // counts_ lists only addresses holding places.
    if (--count->second == 0)
        counts_.erase(count);
    holders_.erase(holder);
}

std::shared_ptr<ConsoleShare> addressConsoleShare(const in6_addr& address)
{
    const std::string shown = AddressLimits::describe(AddressLimits::keyOf(address));
    // Both names come from the described key, so the clients of one IPv4 address or one /64 pass
    // the same name.
    return Console::process().share("address " + shown, "address " + shown);
}

} // namespace Brivell
