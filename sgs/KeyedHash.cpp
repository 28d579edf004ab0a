/*
 * Computes SipHash-1-3: the key seeds four state words, each whole 8-byte word is absorbed with
 * one round, and a final word holds the length in its top byte over the leftover bytes before
 * three finishing rounds. Table hashes use one key per process, drawn on first use, and fold the
 * 64-bit result to 32 bits.
 */
#include "sgs/KeyedHash.h"

#include <bit>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace Brivell::sgs {

namespace {

// bits must lie in 1..63 or one shift reaches 64; the calls here use only 13, 16, 17, 21 and 32.
constexpr uint64_t rotl(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
    uint64_t v0, v1, v2, v3;

    explicit SipState(const HashKey& key)
        : v0(key.k0 ^ 0x736f6d6570736575ULL)
        , v1(key.k1 ^ 0x646f72616e646f6dULL)
        , v2(key.k0 ^ 0x6c7967656e657261ULL)
        , v3(key.k1 ^ 0x7465646279746573ULL)
    {
    }
    void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13) ^ v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = rotl(v1, 17) ^ v2;
        v2 = rotl(v2, 32);
    }
    // One compression round per 8-byte word.
    void absorb(uint64_t word)
    {
        v3 ^= word;
        round();
        v0 ^= word;
    }
    // Three finalisation rounds.
    uint64_t finish()
    {
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// n bytes (at most 8) as a little-endian number.
uint64_t loadLittleEndian(const unsigned char* p, size_t n)
{
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

// Xors the high half into the low half so all 64 bits affect the 32-bit table hash.
uint32_t fold(uint64_t h) { return uint32_t(h) ^ uint32_t(h >> 32); }

HashKey drawKey()
{
    HashKey key {};
    // getrandom can return fewer bytes or -1; anything short of the full 16-byte key falls back.
    if (getrandom(&key, sizeof key, 0) != ssize_t(sizeof key)) {
        std::random_device device; // the kernel call failed: the library's own source
        key.k0 = uint64_t(device()) << 32 | device();
        key.k1 = uint64_t(device()) << 32 | device();
    }
    return key;
}

} // namespace

uint64_t sipHash13(const HashKey& key, const void* bytes, size_t size)
{
    SipState s(key);
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Rounds size down to a multiple of 8: size 13 gives 8 whole bytes and a 5-byte tail.
    const size_t whole = size & ~size_t(7);
    for (size_t i = 0; i < whole; i += 8)
        s.absorb(loadLittleEndian(p + i, 8));
    const uint64_t tail = size > whole ? loadLittleEndian(p + whole, size - whole) : 0; // p may be null
    // Only the low 8 bits of the length survive the shift: size 13 puts 13 in bits 56–63, with the
    // 5 tail bytes below it.
    s.absorb(uint64_t(size) << 56 | tail);
    return s.finish();
}

const HashKey& processHashKey()
{
    // A function-local static is initialised once, on the first call, even with concurrent
    // callers, so every hash in the process shares this key.
    static const HashKey key = drawKey();
    return key;
}

uint32_t keyedHash(const void* bytes, size_t size) { return fold(sipHash13(processHashKey(), bytes, size)); }

// Gives the same value as keyedHash over the value's 8 bytes in little-endian order: one whole
// word, then the length-8 final word with an empty tail.
uint32_t keyedHash(uint64_t value)
{
    SipState s(processHashKey());
    s.absorb(value);
    s.absorb(uint64_t(8) << 56);
    return fold(s.finish());
}

} // namespace Brivell::sgs
