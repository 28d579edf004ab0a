#include <gtest/gtest.h>

#include <vector>

#include "sgs/PodVector.h"

namespace {

using Brivell::sgs::PodVector;

std::vector<int> items(const PodVector<int>& v) { return {v.begin(), v.end()}; }

TEST(PodVector, GrowsAsAVectorDoesAndKeepsItsItems)
{
    PodVector<int> v;
    v.reserve(3);
    EXPECT_EQ(v.capacity(), 3u); // exact when asked
    for (int i = 0; i < 6; ++i)
        v.push_back(i);
    EXPECT_EQ(v.capacity(), 6u); // doubles the size when full
    v.push_back(v[0]); // an item of its own buffer, while it grows
    EXPECT_EQ(v.capacity(), 12u);
    const int more[] = {7, 8, 9, 10, 11, 12, 13, 14};
    v.insert(v.begin() + 1, more, more + 8); // more than the size: exactly what is needed
    EXPECT_EQ(v.capacity(), 15u);
    EXPECT_EQ(items(v), (std::vector<int> {0, 7, 8, 9, 10, 11, 12, 13, 14, 1, 2, 3, 4, 5, 0}));
    v.erase(v.begin() + 2, v.begin() + 9);
    v.erase(v.begin());
    EXPECT_EQ(items(v), (std::vector<int> {7, 1, 2, 3, 4, 5, 0}));
    v.resize(9); // new items read as zero
    EXPECT_EQ(items(v), (std::vector<int> {7, 1, 2, 3, 4, 5, 0, 0, 0}));
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.capacity(), 15u); // clearing keeps the storage
}

TEST(PodVector, CopiesAndMovesOwnTheirStorage)
{
    PodVector<int> a;
    for (int i = 0; i < 5; ++i)
        a.push_back(i);
    PodVector<int> b = a;
    b[0] = 9;
    EXPECT_EQ(items(a), (std::vector<int> {0, 1, 2, 3, 4}));
    EXPECT_EQ(b.capacity(), 5u);
    PodVector<int> c = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(items(c), (std::vector<int> {9, 1, 2, 3, 4}));
    a = c;
    c = PodVector<int>();
    EXPECT_EQ(items(a), (std::vector<int> {9, 1, 2, 3, 4}));
    EXPECT_TRUE(c.empty());
}

} // namespace
