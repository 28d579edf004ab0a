// The hash of the engine's own tables (interned strings, dict and map keys): SipHash-1-3 under a
// key drawn once per process. Scripts take keys from clients, and an unkeyed hash lets a client
// pick thousands of keys that share one slot; under a secret key nobody can.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Brivell::sgs {

struct HashKey {
    uint64_t k0;
    uint64_t k1;
};

// SipHash-1-3 of the bytes under the key (64 bits).
[[nodiscard]] uint64_t sipHash13(const HashKey& key, const void* bytes, size_t size);

// The process's key, drawn from the system's random source on first use.
[[nodiscard]] const HashKey& processHashKey();

// Table hashes: every byte counts, zero bytes included.
[[nodiscard]] uint32_t keyedHash(const void* bytes, size_t size);
// The same for one 64-bit value (an int, a real's bits, a pointer).
[[nodiscard]] uint32_t keyedHash(uint64_t value);

} // namespace Brivell::sgs
