#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <vector>

#include "server/AddressLimits.h"

using namespace Brivell;

namespace {

in6_addr address(const char* text)
{
    in6_addr a {};
    inet_pton(AF_INET6, text, &a);
    return a;
}

} // namespace

TEST(AddressLimits, EachAddressAndEveryoneTogetherAreCapped)
{
    AddressLimits limits(2, 3);
    const in6_addr one = address("::ffff:127.0.0.1"), two = address("::ffff:127.0.0.2"),
                   three = address("::1");
    std::vector<AddressLimits::Slot> held;
    held.push_back(limits.take(one));
    held.push_back(limits.take(one));
    EXPECT_FALSE(limits.take(one)); // the address is full
    held.push_back(limits.take(two));
    EXPECT_FALSE(limits.take(three)); // everyone together is full
    for (const auto& slot : held)
        EXPECT_TRUE(slot);

    held.erase(held.begin()); // one of the first address leaves
    EXPECT_TRUE(limits.take(three));
    AddressLimits::Slot again = limits.take(one);
    ASSERT_TRUE(again);
    AddressLimits::Slot moved = std::move(again); // a moved slot is given back once
    EXPECT_FALSE(limits.take(one));
    moved = AddressLimits::Slot();
    EXPECT_TRUE(limits.take(one));
}

TEST(AddressLimits, IPv6AddressesCountByTheirSixtyFourBitPrefix)
{
    AddressLimits limits(2, 100);
    std::vector<AddressLimits::Slot> held;
    held.push_back(limits.take(address("2001:db8:1:2::1")));
    held.push_back(limits.take(address("2001:db8:1:2:ffff:ffff:ffff:ffff")));
    EXPECT_FALSE(limits.take(address("2001:db8:1:2:1234::9"))); // the same /64 is full
    EXPECT_TRUE(limits.take(address("2001:db8:1:3::1"))); // the next /64 is another host
    // IPv4 clients, seen IPv4-mapped, all share one /64 yet are told apart by their address.
    held.push_back(limits.take(address("::ffff:10.0.0.1")));
    held.push_back(limits.take(address("::ffff:10.0.0.1")));
    EXPECT_FALSE(limits.take(address("::ffff:10.0.0.1")));
    EXPECT_TRUE(limits.take(address("::ffff:10.0.0.2")));
    for (const auto& slot : held)
        EXPECT_TRUE(slot);
}
