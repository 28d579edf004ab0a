// Caps on the connections a listener holds: per remote address (IPv6 addresses by their /64) and
// in all. Thread-safe, so the file server's client threads can give their places back as they end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <netinet/in.h>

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

    private:
        friend class AddressLimits;
        Slot(AddressLimits* owner, const Address& address)
            : owner_(owner)
            , address_(address)
        {
        }
        void release();

        AddressLimits* owner_ = nullptr;
        Address address_ {};
    };

    AddressLimits(size_t perAddress, size_t total);
    AddressLimits(const AddressLimits&) = delete;
    AddressLimits& operator=(const AddressLimits&) = delete;

    // A place for one more connection from address, or an empty slot when that address or
    // everyone together already holds as many as allowed.
    [[nodiscard]] Slot take(const in6_addr& address);

private:
    void giveBack(const Address& address);

    size_t perAddress_;
    size_t totalLimit_;
    std::mutex lock_;
    std::map<Address, size_t> counts_;
    size_t total_ = 0;
};

} // namespace Brivell
