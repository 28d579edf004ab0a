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

// When every place is taken, a newcomer whose address holds fewer places than the busiest one
// takes the busiest address's oldest place; the busiest address itself, or one as busy, cannot.
TEST(AddressLimits, AFullListenerGivesTheBusiestAddressesOldestPlaceToANewcomer)
{
    AddressLimits limits(3, 5);
    const in6_addr busy = address("::ffff:127.0.0.1"), other = address("::ffff:127.0.0.2"),
                   fresh = address("::ffff:127.0.0.3");
    std::vector<int> evicted;
    std::vector<AddressLimits::Slot> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(limits.take(busy, [&evicted, i] { evicted.push_back(i); }));
    for (int i = 3; i < 5; ++i)
        held.push_back(limits.take(other, [&evicted, i] { evicted.push_back(i); }));
    EXPECT_FALSE(limits.take(busy)); // its own address is full
    AddressLimits::Slot first = limits.take(fresh);
    ASSERT_TRUE(first);
    EXPECT_EQ(evicted, std::vector<int> {0});
    // Now 2, 2 and 1: the newcomer's address holds 1, fewer than 2; the oldest of the busiest
    // addresses goes, which is busy's second place.
    AddressLimits::Slot second = limits.take(fresh);
    ASSERT_TRUE(second);
    EXPECT_EQ(evicted, (std::vector<int> {0, 1}));
    // 1, 2, 2: fresh is now as busy as the busiest and is turned away.
    EXPECT_FALSE(limits.take(fresh));
    EXPECT_EQ(evicted.size(), 2u);

    // An evicted place's slot gives nothing back when it goes; a live one does.
    held.erase(held.begin(), held.begin() + 2);
    EXPECT_FALSE(limits.take(fresh));
    held.pop_back(); // one of other's
    EXPECT_TRUE(limits.take(fresh));
}

TEST(AddressLimits, PlaceToFreeAmongWaitingConnections)
{
    using Address = AddressLimits::Address;
    const Address a {1}, b {2}, c {3};
    std::vector<Address> places {a, b, b, a, b, c};
    const auto same = [](const Address& x) { return x; };
    EXPECT_EQ(placeToFree(places, c, same) - places.begin(), 1); // b's oldest
    EXPECT_EQ(placeToFree(places, Address {9}, same) - places.begin(), 1);
    EXPECT_EQ(placeToFree(places, b, same), places.end());
    places = {a, b};
    EXPECT_EQ(placeToFree(places, c, same) - places.begin(), 0); // one each: the oldest
    EXPECT_EQ(placeToFree(places, a, same), places.end());
    // Only places that may be freed are taken.
    places = {b, a, b, a};
    EXPECT_EQ(placeToFree(places, c, same, [&](const Address& x) { return x == a; }) - places.begin(), 1);
}
