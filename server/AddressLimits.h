// Caps on the connections a listener holds: per remote address (IPv6 addresses by their /64) and
// in all. Thread-safe, so the file server's client threads can give their places back as they end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>

#include "core/Console.h"

namespace Brivell {

class AddressLimits {
public:
    using Address = std::array<uint8_t, 16>;

    // One connection's place; given back when destroyed. Empty (false) when refused.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&& other) noexcept;
        ~Slot();
        explicit operator bool() const { return owner_ != nullptr; }
        // The address the place is counted for (an IPv6 address cut to its /64).
        const Address& address() const { return address_; }

    private:
        friend class AddressLimits;
        Slot(AddressLimits* owner, const Address& address, uint64_t id)
            : owner_(owner)
            , address_(address)
            , id_(id)
        {
        }
        void release();

        AddressLimits* owner_ = nullptr;
        Address address_ {};
        uint64_t id_ = 0;
    };

    AddressLimits(size_t perAddress, size_t total);
    AddressLimits(const AddressLimits&) = delete;
    AddressLimits& operator=(const AddressLimits&) = delete;

    // The address places are counted for: IPv6 addresses by their /64.
    [[nodiscard]] static Address keyOf(const in6_addr& address);
    // The key as the console shows it: an IPv4 client's address, an IPv6 client's /64.
    [[nodiscard]] static std::string describe(const Address& key);

    // A place for one more connection from address, or an empty slot when that address already
    // holds as many as allowed. When every place is taken, a newcomer whose address holds fewer
    // places than the address holding the most takes the oldest place of that address among those
    // that were taken with an evict function: the function is called (under the lock, so it
    // must not take places) and that place counts as given back from then on.
    [[nodiscard]] Slot take(const in6_addr& address, std::function<void()> evict = {});

private:
    struct Holder {
        Address address;
        std::function<void()> evict;
    };

    void giveBack(uint64_t id);
    void giveBackLocked(uint64_t id);

    size_t perAddress_;
    size_t totalLimit_;
    std::mutex lock_;
    std::map<Address, size_t> counts_;
    std::map<uint64_t, Holder> holders_; // by id, so oldest first
    uint64_t nextId_ = 1;
};

// Among places listed oldest first, the one a newcomer from newcomer takes when every place is
// taken: the oldest place that may be freed of the address holding the most, when the
// newcomer's address holds fewer; end otherwise. Whoever keeps reconnecting to hold many places
// so loses them first.
template <typename Places, typename AddressOf, typename MayFree>
auto placeToFree(Places& places, const AddressLimits::Address& newcomer, AddressOf addressOf, MayFree mayFree)
{
    std::map<AddressLimits::Address, size_t> counts;
    size_t most = 0;
    for (const auto& place : places)
        most = std::max(most, ++counts[addressOf(place)]);
    const auto own = counts.find(newcomer);
    if ((own == counts.end() ? 0 : own->second) >= most)
        return places.end();
    return std::find_if(places.begin(), places.end(),
        [&](const auto& place) { return counts[addressOf(place)] == most && mayFree(place); });
}

template <typename Places, typename AddressOf>
auto placeToFree(Places& places, const AddressLimits::Address& newcomer, AddressOf addressOf)
{
    return placeToFree(places, newcomer, addressOf, [](const auto&) { return true; });
}

// The console share of everything the clients of an address (an IPv6 client's /64) print before
// they log in, and of their file connections: reconnecting does not start it anew.
[[nodiscard]] std::shared_ptr<ConsoleShare> addressConsoleShare(const in6_addr& address);

} // namespace Brivell
