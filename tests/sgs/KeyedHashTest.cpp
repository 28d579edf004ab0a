#include "sgs/KeyedHash.h"
#include "sgs/Value.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/sgs/EngineFixture.h"

using namespace Brivell;
using namespace Brivell::sgs;

namespace {

// Published SipHash-1-3 outputs: the zero key, and the key the bytes
// 29 23 be 84 e1 6c d6 ae 52 90 49 f1 f1 bb e9 eb make (k0, k1 read little-endian).
TEST(KeyedHash, SipHash13MatchesReferenceOutputs)
{
    const std::string counting = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const struct {
        HashKey key;
        std::string bytes;
        uint64_t hash;
    } cases[] = {
        {{0, 0}, "a", 0x407448d2b89b1813ULL},
        {{0, 0}, "abcdefgh", 0x3f7b849c0b8e35eaULL},
        {{0, 0}, "abcdefghijklmno", 0x1fd27a29b0e9dc7aULL},
        {{0, 0}, counting, 0x4883c49a2c009c1dULL},
        {{0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL}, "a", 0xd6300bc9f7cc0e73ULL},
        {{0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL}, "abcdefgh", 0xfd3011ff3947e7f4ULL},
        {{0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL}, "abcdefghijklmno", 0x2d206ad17faa7e20ULL},
        {{0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL}, counting, 0x9f5bb4237f61907fULL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sipHash13(c.key, c.bytes.data(), c.bytes.size()), c.hash) << c.bytes.size();
}

class ScriptStrings : public Testing::EngineFixture {
protected:
    // The engine's table hash of a script string holding the bytes.
    uint32_t tableHash(const std::string& bytes)
    {
        sgs_Variable v;
        sgs_InitStringBuf(C, &v, bytes.data(), sgs_SizeVal(bytes.size()));
        const uint32_t hash = strHash(v.data.S);
        sgs_Release(C, &v);
        return hash;
    }
};

// What the host's name hash cannot tell apart (it stops at a zero byte and samples long texts),
// the table hash does: a client cannot send thousands of keys that share one slot.
TEST_F(ScriptStrings, KeysTheHostHashConfusesHashApart)
{
    std::set<uint32_t> zeroPrefixed;
    const int count = 45000;
    for (int i = 0; i < count; ++i) {
        std::string key = std::to_string(i);
        key.insert(key.begin(), '\0');
        zeroPrefixed.insert(tableHash(key));
    }
    // 45,000 random 32-bit values share one by chance about once in four runs
    EXPECT_GE(zeroPrefixed.size(), size_t(count - 4));

    for (const size_t size : {40, 41, 127, 1000, 100000}) { // interned and not
        std::string a(size, 'x');
        std::string b = a;
        b[1] = 'y'; // a stride of two or more never reads byte 1 of the longer ones
        if (size >= 127) {
            EXPECT_EQ(stridedHash(a.data(), a.size()), stridedHash(b.data(), b.size()));
        }
        EXPECT_NE(tableHash(a), tableHash(b)) << size;
    }
    EXPECT_EQ(stridedHash("ab\0c", 4), stridedHash("ab\0d", 4));
    EXPECT_NE(tableHash(std::string("ab\0c", 4)), tableHash(std::string("ab\0d", 4)));
}

// The host reads names by its own hash (strided FNV-1a), whatever the tables use.
TEST_F(ScriptStrings, HostHashOfAStringIsTheNameHash)
{
    const struct {
        std::string text;
        uint32_t hash;
    } cases[] = {
        {"", 2166136261u},
        {"abc", 0x1A47E90Bu},
        {std::string("abc\0d", 5), 0x1A47E90Bu},
        {std::string(300, 'q'), stridedHash(std::string(300, 'q').data(), 300)},
    };
    for (const auto& c : cases) {
        sgs_Variable v;
        sgs_InitStringBuf(C, &v, c.text.data(), sgs_SizeVal(c.text.size()));
        EXPECT_EQ(sgs_GetStringHashP(&v), c.hash) << c.text;
        EXPECT_EQ(sgs_GetStringHashP(&v), c.hash) << c.text; // kept
        sgs_Release(C, &v);
    }
    sgs_Variable number = sgs_MakeInt(5);
    EXPECT_EQ(sgs_GetStringHashP(&number), 0u);
}

// Dicts and maps keep working with keys of every kind under the keyed hash.
TEST_F(ScriptStrings, TablesFindEveryKey)
{
    ASSERT_EQ(sgs_ExecString(C, R"(
        global d = {}, m = map();
        for (var i = 0; i < 5000; ++i) { d["\x00" $ i] = i; m[i] = i; m[i + 0.5] = -i; }
        global ok = true;
        for (var i = 0; i < 5000; ++i)
            ok = ok && d["\x00" $ i] === i && m[i] === i && m[i + 0.5] === -i;
        m[-0.0] = "zero"; ok = ok && m[0.0] === "zero" && dict_size(d) == 5000 && map_size(m) == 10001;
    )"),
        SGS_SUCCESS)
        << io.err;
    sgs_Variable ok;
    ASSERT_TRUE(sgs_GetGlobalByName(C, "ok", &ok));
    EXPECT_TRUE(sgs_GetBoolP(C, &ok)) << io.err;
}

} // namespace
