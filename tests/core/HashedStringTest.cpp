/*
 * Checks the string key type, whose hash test names call a strided FNV-1a. Equality and
 * unordered-map lookups still compare the full text, and ordered maps sort by hash. The shared
 * name table holds upper-case names and a fixed set of sprite-source attribute names.
 */
#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

#include "core/HashedString.h"
#include "core/Names.h"

using namespace Brivell;

TEST(HashedString, StridedFnv1aKnownAnswers)
{
    struct Case {
        std::string text;
        uint32_t hash;
    };
    // The five-character std::string constructor keeps the zero byte and the "cd" after it, which
    // a plain literal would cut off.
    const Case cases[] = {
        {"", 2166136261u}, {"abc", 0x1A47E90Bu},
        {std::string("ab\0cd", 5), stridedHash("ab")}, // stops at the first zero byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HashedString(c.text).hash(), c.hash);
    }
    EXPECT_EQ(stridedHash(std::string_view()), 2166136261u); // an empty view may hold no pointer
    EXPECT_EQ(HashedString().hash(), 2166136261u);
    // A default-constructed key must equal one built from empty text, in hash and in text alike.
    EXPECT_EQ(HashedString(), HashedString(""));
}

TEST(HashedString, LongTextsAreSampledAtAStride)
{
    // 127 and 128 bytes both sample 64 bytes at stride 2.
    const HashedString a127(std::string(127, 'a'));
    const HashedString a128(std::string(128, 'a'));
    // Both lengths sample the same 64 all-'a' bytes, so the two hashes must match.
    EXPECT_EQ(a127.hash(), a128.hash());

    // Differ only in an unsampled byte (odd index at stride 2): same hash, yet different keys.
    std::string other(200, 'x');
    other[101] = 'y';
    const HashedString base(std::string(200, 'x'));
    const HashedString changed(other);
    EXPECT_EQ(base.hash(), changed.hash());
    EXPECT_NE(base, changed);
    // The two keys share a hash and so a bucket, yet the map keeps two entries because key
    // equality compares the text.
    std::unordered_map<HashedString, int, HashedStringHash> map {{base, 1}, {changed, 2}};
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(changed), 2);
}

TEST(HashedString, CaseMattersAndCopiesKeepTheHash)
{
    EXPECT_NE(HashedString("head"), names().head);
    // A copy carries the stored hash. setText then replaces the text, after which the copy equals
    // the table's "BODY" entry.
    HashedString copy = names().head;
    EXPECT_EQ(copy.hash(), names().head.hash());
    copy.setText("BODY");
    EXPECT_EQ(copy, names().body);
}

TEST(HashedString, OrderedAndHashedMapsAgreeAndOrderFollowsTheHash)
{
    const char* words[] = {"zeta", "alpha", "mid", "HEAD", "level13.nw"};
    std::map<HashedString, int> ordered;
    std::unordered_map<HashedString, int, HashedStringHash> hashed;
    for (int i = 0; i < 5; ++i) {
        ordered[HashedString(words[i])] = i;
        hashed[HashedString(words[i])] = i;
    }
    for (const char* word : words)
        EXPECT_EQ(ordered.at(HashedString(word)), hashed.at(HashedString(word)));
    // Starting from zero lets the first key pass. Each later key needs a hash no smaller than the
    // one before, so iteration follows hash order rather than alphabetical order.
    uint32_t previous = 0;
    for (const auto& [key, value] : ordered) {
        EXPECT_GE(key.hash(), previous);
        previous = key.hash();
    }
    // The hasher functor yields the key's stored hash, the same known answer as for "abc" above.
    EXPECT_EQ(HashedStringHash()(HashedString("abc")), 0x1A47E90Bu);
}

TEST(Names, FixedSpriteSourcesAreTheTwentyFiveAttributeNames)
{
    const auto& sources = fixedSpriteSources();
    // The set holds exactly 25 names. names().custom and a file name such as "sprites.png" are not
    // among them.
    EXPECT_EQ(sources.size(), 25u);
    EXPECT_TRUE(sources.count(HashedString("ATTR10")));
    EXPECT_TRUE(sources.count(HashedString("PARAM1")));
    EXPECT_TRUE(sources.count(names().sprites));
    EXPECT_FALSE(sources.count(names().custom));
    EXPECT_FALSE(sources.count(HashedString("sprites.png")));
    EXPECT_EQ(names().typeTileset.text(), "tileset");
}
